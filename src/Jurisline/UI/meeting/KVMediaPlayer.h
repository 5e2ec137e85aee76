// KVMediaPlayer: the small floating window that plays a hearing's audio announcement and shows
// its text. The page's 100402 request reaches playMedia through the meeting window: command 1
// plays (a new URL starts once loaded, the same URL resumes), 2 pauses, 3 stops and hides. In
// control mode the window reports the playback state (1 playing, 2 paused, 3 stopped) through
// sigMediaPlayState with the meeting's service code, and the user may pause and resume. One
// QMediaPlayer, made by the first window and never deleted, plays for every window. The meeting
// window owns the window (its child); a close from the window system only stops and hides it.
// GUI thread only.
#ifndef JURISLINE_UI_MEETING_KVMEDIAPLAYER_H_
#define JURISLINE_UI_MEETING_KVMEDIAPLAYER_H_

#include <QMediaPlayer>
#include <QSlider>
#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

// The announcement's progress: shown, never moved by the mouse.
class KVMediaSlider : public QSlider {
    Q_OBJECT
public:
    explicit KVMediaSlider(QWidget *parent = nullptr);

signals:
    void sigSliderPressed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class KVMediaPlayer : public QWidget {
    Q_OBJECT
public:
    explicit KVMediaPlayer(QWidget *parent = nullptr);
    ~KVMediaPlayer() override;

    // state: 1 play, 2 pause, 3 stop. An empty address does nothing.
    void playMedia(bool control, QString url, QString content, int state);

    bool isControl() const { return m_bControl; }
    QString url() const { return m_strUrl; }
    QString content() const { return m_strContent; }
    int state() const { return m_nCommand; }
    // The player every window uses (made by the first window).
    static QMediaPlayer *sharedPlayer();
    // "mm:ss" below an hour, "hh:mm:ss" from an hour on.
    static QString timeText(qint64 ms);

signals:
    void sigMediaPlayState(QString strServiceCode, int nState);

public slots:
    void onMediaClose();
    void onPlay();
    void onSliderMoved(int nValue);
    void onSliderPressed();
    void stateChang(QMediaPlayer::State state);
    void mediaStatusChanged(QMediaPlayer::MediaStatus status);
    void updateDuration(qint64 duration);
    void updatePosition(qint64 position);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildForm();
    void showPlayIcons(bool playing);
    void report(int state);

    QLabel *m_pContent = nullptr;
    QLabel *m_pCurTime = nullptr;
    QLabel *m_pEndTime = nullptr;
    QToolButton *m_pPlay = nullptr;
    KVMediaSlider *m_pSlider = nullptr;
    bool m_bControl = false;
    QString m_strUrl;
    QString m_strContent;
    int m_nCommand = 0;
    qint64 m_nDuration = 0;
    // Set while a new URL replaces the one playing: the stop that causes is no end.
    bool m_bReplacing = false;
};

#endif // JURISLINE_UI_MEETING_KVMEDIAPLAYER_H_
