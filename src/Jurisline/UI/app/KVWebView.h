// KVWebView: the browser view every embedded page of the client lives in, with its script bridge.
// The page calls dataMsg_j2c on the channel object "QtWebObj" with an envelope {"req", "sessionID",
// "msg"}; the view checks it, dispatches it by code and acknowledges it with 100601. The client
// talks to the page with dataMsg_c2j, which runs the page's function of that name.
//
// Only a small bridge object is published as "QtWebObj" (its one invokable is dataMsg_j2c), so a
// page reaches none of the view's other slots. The host names the origin it loads with
// setPageOrigin; messages from a page whose current origin differs (or before any origin is set)
// are logged and dropped. A renderer that dies is reloaded, 300 ms after a good load and at
// doubling intervals (up to 30 s) while loads keep failing to complete. Downloads go through one
// view for every URL: the first live view asks where to save, the others leave it.
#ifndef JURISLINE_UI_APP_KVWEBVIEW_H_
#define JURISLINE_UI_APP_KVWEBVIEW_H_

#include "Jurisline/Model/KVParseInterface.h"
#include "Jurisline/Model/KVUserInfo.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWebEngineDownloadItem>
#include <QWebEnginePage>
#include <QWebEngineView>

class QNetworkCookie;
class QWebChannel;
class KVWebView;

// The object a page sees as "QtWebObj".
class KVWebBridge : public QObject {
    Q_OBJECT
public:
    explicit KVWebBridge(KVWebView *view);
    Q_INVOKABLE void dataMsg_j2c(const QVariant &arguments);

private:
    KVWebView *m_view;
};

class KVWebView : public QWebEngineView {
    Q_OBJECT
public:
    explicit KVWebView(QWidget *parent = nullptr);
    explicit KVWebView(const QString &tag, QWidget *parent = nullptr);
    ~KVWebView() override;
    // The wait of the renderer reload now due (ms), or -1 when none is.
    int pendingReloadMs() const { return m_reloadTimer.isActive() ? m_reloadTimer.interval() : -1; }

    // The origin (scheme, host, port) of the pages this view's host loads; any URL of it will do.
    void setPageOrigin(const QUrl &url);
    QUrl pageOrigin() const { return m_origin; }
    // Loads url as the host's page (its origin becomes the page origin). A logged-in user's page on
    // the integration server first gets the login's "JSESSIONID" (HttpOnly, path "/") in this
    // view's profile; elsewhere it gets none, with a log line naming it as `what` ("side page",
    // "record page"). The cookie store takes a cookie asynchronously, so the load waits until the
    // store reports the cookie added, or at most a bound (logged); a page loaded at the bound is
    // loaded again once the store reports the cookie, unless another page has replaced it.
    void loadWithSessionCookie(const QUrl &url, const char *what);
    // That bound in ms (0: load at once); by default the interval WebCookieStoreWait, unscaled,
    // so a shrunken interval scale does not make a page load twice.
    void setCookieStoreWaitMs(int ms);

    // The URLs whose downloads a view has accepted and that have not ended yet (GUI thread).
    static QStringList lstDownloadUrl;

    QWebChannel *pWebChannel = nullptr;
    QString strViewTag;

public slots:
    void dataMsg_j2c(QVariant arguments);
    void dataMsg_c2j(QString strData);

    // Page requests.
    void onStartMeet(QString strMsg);
    void onGetUserInfoRsp(QString strMsg);
    void onUserLogout(QString strMsg);
    void onMeetWindowInfoRsp(QString strMsg);
    void onOpenUrl(QString strMsg);
    void onQuitMeeting(QString strMsg);
    void onJoinMeeting(QString strMsg);
    void onSpeechTranscriberBroadcastMsg(QString strMsg);
    void onWebLogMsg(QString strMsg);
    void onMessageBoxNotify(QString strMsg);
    void onMeetingRecordMsg(int nReqType, QString strMsg);
    void onGetStartMeetingPer(QString strMsg);
    void onAudioPlay(QString strMsg);
    // Messages other objects make the view send.
    void onRecordStatus(QString strServiceCode, QString strMeetID, QString strDomainCode, QString strRecordID,
                        int status);
    void onMediaPlayState(QString strServiceCode, int nState);
    void onDeviceListInfoReq();
    void onDeviceListInfo(QString strMsg);

    void onLoadStarted();
    void onLoadProgress(int progress);
    void onLoadFinished(bool bResult);
    void onWebDownload(QWebEngineDownloadItem *item);
    void onWebDownloadFinished();
    void onWebDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void onWebDownloadStateChanged(QWebEngineDownloadItem::DownloadState state);
    void onRenderReopen(QWebEnginePage::RenderProcessTerminationStatus terminationStatus, int exitCode);

signals:
    void quitMeeting(QString strServiceCode, QString strMeetingID, int nCode);
    void webMsg(QString, int, QString);
    void mainWebMsg(int, QString);
    void webStartMeeting();
    void getUserInfoRsp(QString, KVUserList);
    void meetingWindowInfoRsp();
    void loginUserInfo(KVWebLoginUserInfo);
    void joinMeeting();
    void sigSpeechTranscriberBroadcastToJs(QString);
    void meetingRecordWnd(QString &strUrl, QString &strTitle);
    void recordClickRecordPlay(QString &strMeetingID, QString &strMeetingDomainCode, QString &strRecordID,
                               QString &strTitle);
    void meetingWatch(QString &strMeetingID, QString &strMeetingDomainCode, QString &strTitle);
    void meetingRecordDownload(QString &strMeetingID, QString &strDomainCode, QString &strSaveDirectory,
                               QList<QString> &lstRecord);
    void userLogout(QString &strUserId, QString &strDomainCode);
    void startMeetingPer(QString strServiceCode, int nPer);
    void mediaPlay(int isControl, QString strUrl, QString strContent, int nState);
    void deviceListInfo(QString strMsg);

private:
    friend class KVWebBridge;
    void init();
    // Whether the page now shown lies in the host's origin.
    bool pageInOrigin() const;
    void sendToPage(int req, const QJsonObject &payload);
    // Logs a client envelope and runs it in the page; an envelope the view wrote itself (one JSON
    // object) goes without script, anything else with the script its check made.
    void runInPage(const QByteArray &envelopeText, const QByteArray &script = QByteArray());
    // Parses a handler's payload; logs line (with file and line) and returns false when it is not JSON.
    bool parsePayload(const QString &strMsg, QJsonObject &obj, const char *what, int line);

    // The login's cookie for url, or none (false) when the page gets none.
    bool sessionCookieFor(const QUrl &url, const char *what, QNetworkCookie &cookie) const;
    void endCookieWait();

    QUrl m_origin;
    QTimer m_reloadTimer;
    // A load waiting for the cookie store: the URL, and the store's signal watched for it; once
    // the bound has passed, the address the page was loaded at without the store's word.
    QUrl m_cookieWaitUrl;
    QUrl m_cookieLoadedEarly;
    QTimer m_cookieWaitTimer; // its interval is the bound
    QMetaObject::Connection m_cookieWatch;
    int m_nextReloadMs = 0;
};

#endif // JURISLINE_UI_APP_KVWEBVIEW_H_
