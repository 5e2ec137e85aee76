// KVMediaPlayer: the small player of a hearing's audio announcements. Stand-in of the media
// player: it keeps what the page asked to play (control flag, address, text, state), shows
// itself for a request with an address unless the state is 3 (stop), and plays nothing. Made by
// the meeting window as its child window. GUI thread.
#ifndef JURISLINE_UI_KVMEDIAPLAYER_H_
#define JURISLINE_UI_KVMEDIAPLAYER_H_

#include <QString>
#include <QWidget>

class KVMediaPlayer : public QWidget {
    Q_OBJECT
public:
    explicit KVMediaPlayer(QWidget *parent = nullptr);

    // state: 1 play, 2 pause, 3 stop. An empty address does nothing.
    void playMedia(bool control, QString url, QString content, int state);

    bool isControl() const { return m_bControl; }
    QString url() const { return m_strUrl; }
    QString content() const { return m_strContent; }
    int state() const { return m_nState; }

signals:
    void sigMediaPlayState(QString strServiceCode, int nState);

private:
    bool m_bControl = false;
    QString m_strUrl;
    QString m_strContent;
    int m_nState = 0;
};

#endif // JURISLINE_UI_KVMEDIAPLAYER_H_
