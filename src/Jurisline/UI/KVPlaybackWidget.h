// KVPlaybackWidget: the recording and playback window. Stand-in of the playback code: it shows
// the server's record page in a web view of its own (with the web session cookie when the page
// lies on the integration server's host) and passes the page's download request on as
// meetingRecordDownload; for a meeting it asks the SDK for the recordings. It plays nothing: a
// live play only keeps its address and tip. Top-level when made without a parent; closing it
// emits playbackClosed. GUI thread.
#ifndef JURISLINE_UI_KVPLAYBACKWIDGET_H_
#define JURISLINE_UI_KVPLAYBACKWIDGET_H_

#include "Jurisline/Model/KVMeetingInterface.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

class KVWebView;
class QLabel;

class KVPlaybackWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVPlaybackWidget(QWidget *parent = nullptr);

    // Shows the title and loads strUrl in a new web view of the window.
    void openRecordPage(QString strUrl, QString strTitle);
    // Shows "Meeting:<title>" and asks the SDK for the meeting's recordings.
    void setMeetingInfo(KVMeetingInfo meeting);
    // The window without its record list and speed button, for a live play.
    void hideListAndScale() { m_bListShown = false; }
    bool listShown() const { return m_bListShown; }
    // 0 stopped, 1 playing.
    int playState() const { return m_nPlayState; }
    void playRealUrl(QString url, QString tip);
    QString liveUrl() const { return m_strLiveUrl; }
    QString liveTip() const { return m_strLiveTip; }

    QString recordPageUrl() const { return m_strUrl; }
    QString recordPageTitle() const { return m_strTitle; }
    KVMeetingInfo meetingInfo() const { return m_meeting; }
    KVWebView *webView() const { return m_pWebView; }
    QString titleText() const;


signals:
    void playbackClosed();
    void meetingRecordDownload(QString &strMeetingID, QString &strDomainCode, QString &strSaveDirectory,
                               QList<QString> &lstRecord);
    void sigClose();

public slots:
    void onClickRecordList(QString &strMeetingID, QString &strMeetingDomainCode, QString &strRecordID,
                           QString &strTitle);
    void onStartMeetingWatch(QString &strMeetingID, QString &strMeetingDomainCode, QString &strTitle);
    void onMeetingRecordDownload(QString &strMeetingID, QString &strDomainCode, QString &strSaveDirectory,
                                 QList<QString> &lstRecord);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showTitle(const QString &text);

    QString m_strUrl;
    QString m_strTitle;
    KVMeetingInfo m_meeting;
    QLabel *m_pTitle = nullptr;
    QWidget *m_pBody = nullptr;
    KVWebView *m_pWebView = nullptr;
    bool m_bListShown = true;
    int m_nPlayState = 0;
    QString m_strLiveUrl;
    QString m_strLiveTip;
};

#endif // JURISLINE_UI_KVPLAYBACKWIDGET_H_
