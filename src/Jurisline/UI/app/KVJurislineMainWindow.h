// KVJurislineMainWindow: the client's main window for one round of the run loop. A frameless
// window with a title bar drawn from the local appearance settings (KVLocalConfig) over the
// start page in a KVWebView. It answers the page's network test, update notice, window-size
// command and web login itself, registers the logged-in user at the media server through the SDK
// and hosts the settings dialog over a veil; it gives the meeting centre its invitation notice
// (KVNoticeWidget). SDK messages reach receiveSdkDatagram through the dispatch centre. GUI
// thread only.
#ifndef JURISLINE_UI_APP_KVJURISLINEMAINWINDOW_H_
#define JURISLINE_UI_APP_KVJURISLINEMAINWINDOW_H_

#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/UI/app/KVLoginSession.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QUrl>

class KVDownloader;
class KVMeetingCheck;
class KVPlaybackWidget;
class KVWebView;
class QCloseEvent;
class QNetworkAccessManager;
class QNetworkReply;

namespace Ui {
class KVJurislineMainWindow;
}

// A recording download the playback window asked for, kept until the SDK's list answers it.
struct KVRecordDownloadRequest {
    QString strMeetingID;
    QString strDomainCode;
    // The file the recordings are written to (each further recording gets "-<record id>" before
    // ".mp4"); its folder lies inside the home or the client's download folder.
    QString strSaveDirectory;
    // Record ids as decimal texts; empty: every recording.
    QList<QString> lstRecord;
};

class KVJurislineMainWindow : public QMainWindow, public KVLoginSessionHost {
    Q_OBJECT
public:
    explicit KVJurislineMainWindow(QWidget *parent = nullptr);
    ~KVJurislineMainWindow() override;

    // {"req": req, "sessionID": a fresh session number, "msg": the indented JSON text of msg}
    // to the page through csToJs.
    void sendToPage(int req, const QJsonObject &msg) override;
    // A notice of the tray icon; in the top window where the desktop has no tray (kvShowNotice).
    void showTrayMessage(QString title, QString text, int msecs) override;
    // The rest of what the login session asks of its window.
    void emitLoginStatus(bool status) override { emit loginStatus(status); }
    void closePlaybackWindow() override;
    void replaceDownloader() override;
    void showWindow() override { show(); }

    // The page's view; none when no start page is configured.
    KVWebView *webView() const { return m_pWebView; }
    KVDownloader *downloader() const { return m_pDownloader; }
    KVPlaybackWidget *playbackWidget() const { return m_pPlaybackWidget; }

signals:
    void csToJs(QString javaScript);
    void loginStatus(bool bStatus);

public slots:
    void showNormalAndMaximized();
    void popupSetting();
    void popupLogout();
    void autoCheck();
    void finished(QNetworkReply *reply);
    void receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram);
    void onWebMsg(int nReqCode, QString strMsg);
    void onStartMeeting();
    void onStartMeetingPer(QString strServiceCode, int nPer);
    void startMeeting();
    void startMeetingPer();
    void onMeetingWindowInfoRsp();
    void onGetUserInfoRsp(QString strServiceCode, KVUserList userList);
    void onJoinMeeting();
    void onStartMeetingRecord(QString &strUrl, QString &strTitle);
    void onStartPlaybackMeeting(KVMeetingInfo meetingInfo);
    void onGetServiceUserInfo(QString strServiceCode, KVUserList userList);
    void onShowDownload();
    void onUserLogout(QString &strUserId, QString &strDomainCode);
    void onLoginStatus(bool bStatus);
    void onPlaybackClosed();
    // The start page's download request (100703): the save dialog, then downloadMeeting.
    void onPageRecordDownload(QString &strMeetingID, QString &strDomainCode, QString &strSaveDirectory,
                              QList<QString> &lstRecord);
    void downloadMeeting(QString &strMeetingID, QString &strDomainCode, QString &strSaveDirectroy,
                         QList<QString> &lstRecord);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void initTitleBar();
    void initConnections();
    void initWebView();
    void netTest(const QString &strMsg);
    void clientUpdate(const QString &strMsg);
    void windowSize(const QString &strMsg);
    void webLogin(const QString &strMsg);
    // Shows the device check centred on the window (a start follows only in start mode).
    void openMeetingCheck(bool startMode);
    // Playback and downloads (KVJurislineMainWindowRecords.cpp).
    void ensurePlaybackWidget();
    void onMeetingRecordAnswer(int nSession, const QByteArray &datagram);

    Ui::KVJurislineMainWindow *ui = nullptr;
    QNetworkAccessManager *m_pNetworkManager = nullptr;
    QUrl m_urlNetTest;
    // The video-service address the last web login took from its page, "host:port".
    QString m_strWmtFromPage;
    QString m_strDownloadDir;
    KVDownloader *m_pDownloader = nullptr;
    KVRecordDownloadRequest m_downloadRequest;
    QMap<int, KVRecordDownloadRequest> m_mapSessionDownload;
    KVPlaybackWidget *m_pPlaybackWidget = nullptr;
    // Guarded: the check deletes itself when the window system closes it; the next opening makes it anew.
    QPointer<KVMeetingCheck> m_pMeetingCheck;
    KVWebView *m_pWebView = nullptr;
    // Registration, connection state, server logout and the teardown they share.
    KVLoginSession m_loginSession{this};
};

#endif // JURISLINE_UI_APP_KVJURISLINEMAINWINDOW_H_
