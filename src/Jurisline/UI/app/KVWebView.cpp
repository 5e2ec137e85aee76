/*
 * Runs embedded web pages in a Qt WebEngine view and carries JSON envelopes between their scripts
 * and the client. A page's call enters through the bridge object, which checks the page's origin;
 * the view then reads the envelope, picks a handler by request code, and the handler emits a
 * signal or stores data in the meeting centre for others to fetch. Traffic to the page ends in one
 * function that logs the masked text and runs it as script. Around this sit three asynchronous
 * jobs: loading a page once the login cookie is stored, reloading after the renderer dies, and
 * saving downloads. The download list is shared by all views, while the origin, cookie wait and
 * reload delay belong to each view.
 */
#include "Jurisline/UI/app/KVWebView.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVWebEnvelope.h"
#include "Jurisline/Model/KVWebMeetingMsg.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "Jurisline/UI/app/KVWebViewRequests.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QUrlQuery>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <algorithm>

// Keyed by the URL text: onWebDownload adds an entry just before accepting, and
// onWebDownloadStateChanged removes it on completion, cancellation or interruption. While an entry
// stands, another request for the same URL is ignored.
QStringList KVWebView::lstDownloadUrl;

namespace {

// Marks a download item once a view has looked at it, so the other views leave it.
const char kDownloadSeen[] = "kvDownloadSeen";

// The origin of a URL as compared: scheme, host and port (local files: the scheme alone).
QString originOf(const QUrl &url)
{
    // Local files have no host or port to compare, so two different files count as the same
    // origin.
    if (url.isLocalFile() || url.scheme() == QLatin1String("file"))
        return QStringLiteral("file://");
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded);
}

// The name a download proposes: the base name of the query's "fileName", never a folder part.
QString proposedFileName(const QUrl &url)
{
    // Decoding comes before the cut so that encoded separators are seen as well:
    // "..%2Fdocs%5Creport.pdf" decodes to "../docs\report.pdf", the last separator is the
    // backslash, and "report.pdf" is left. Both kinds of slash count on every platform.
    QString name = QUrlQuery(url).queryItemValue(QStringLiteral("fileName"), QUrl::FullyDecoded);
    const int cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    // These two hold no separator, so they pass the cut above, yet they name folders. They become
    // an empty name, which onWebDownload takes as a reason to leave the download alone, just as it
    // does when the query has no "fileName".
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name.clear();
    return name;
}

QString itemPath(const QWebEngineDownloadItem *item)
{
    return item->downloadDirectory() + QLatin1Char('/') + item->downloadFileName();
}

} // namespace

// ---- KVWebBridge ----

KVWebBridge::KVWebBridge(KVWebView *view) : QObject(view), m_view(view) {}

// The origin is checked on each call, not once at load, because the page can navigate elsewhere
// while the channel object stays registered.
void KVWebBridge::dataMsg_j2c(const QVariant &arguments)
{
    if (!m_view->pageInOrigin()) {
        // Only the two origins are logged, so paths and query values of the foreign page stay out
        // of the log.
        KV_LOG(KV_LOG_WARNING, "dataMsg_j2c dropped: page %s is outside origin %s",
               originOf(m_view->page()->url()).toUtf8().constData(),
               m_view->m_origin.isEmpty() ? "(none)" : originOf(m_view->m_origin).toUtf8().constData());
        // The acknowledgement is sent by the view's own dataMsg_j2c, so a message dropped here
        // gets no answer at all.
        return;
    }
    m_view->dataMsg_j2c(arguments);
}

// ---- KVWebView ----

KVWebView::KVWebView(QWidget *parent) : QWebEngineView(parent)
{
    init();
}

KVWebView::KVWebView(const QString &tag, QWidget *parent) : QWebEngineView(parent)
{
    init();
    strViewTag = tag;
}

// Shared by both constructors and run once per view. The channel is attached to the page that
// exists now; a page installed later with setPage would not have it.
void KVWebView::init()
{
    pWebChannel = new QWebChannel(this);
    pWebChannel->registerObject(QStringLiteral("QtWebObj"), new KVWebBridge(this));
    page()->setWebChannel(pWebChannel);
    settings()->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    // The profile emits this signal, not the page, so every view on the same profile hears of each
    // download, whichever page started it. The mark set in onWebDownload sorts that out.
    connect(page()->profile(), &QWebEngineProfile::downloadRequested, this, &KVWebView::onWebDownload);
    connect(this, &QWebEngineView::renderProcessTerminated, this, &KVWebView::onRenderReopen);
    connect(this, &QWebEngineView::loadStarted, this, &KVWebView::onLoadStarted);
    connect(this, &QWebEngineView::loadFinished, this, &KVWebView::onLoadFinished);
    connect(this, &QWebEngineView::loadProgress, this, &KVWebView::onLoadProgress);
    // Being single-shot, the timer gives one reload per start, and starting it again while it runs
    // replaces the pending reload instead of adding a second.
    m_reloadTimer.setSingleShot(true);
    m_reloadTimer.setTimerType(Qt::PreciseTimer); // never sooner than scheduled
    connect(&m_reloadTimer, &QTimer::timeout, this, [this] { reload(); });
    m_nextReloadMs = kvIntervalMs(KVInterval::WebRendererReload);
    m_cookieWaitTimer.setSingleShot(true);
    m_cookieWaitTimer.setInterval(kvIntervalDefaultMs(KVInterval::WebCookieStoreWait));
}

// The timers and the cookie watch are stopped first, while the members their handlers use still
// exist; the base class would cut those connections only after the members are gone.
// registeredObjects() returns a copy, so deregistering inside the loop does not disturb the
// iteration.
KVWebView::~KVWebView()
{
    m_reloadTimer.stop();
    endCookieWait();
    const QHash<QString, QObject *> objects = pWebChannel->registeredObjects();
    for (QObject *o : objects)
        pWebChannel->deregisterObject(o);
}

// Returns false without a log line when there is no login cookie, and with one when the URL is not
// allowed to have it. In both cases `cookie` is left untouched.
bool KVWebView::sessionCookieFor(const QUrl &url, const char *what, QNetworkCookie &cookie) const
{
    const KVMineInfo *mine = KVMineInfo::instance();
    if (mine->sessionCookie.value().isEmpty())
        return false;
    if (!kvSessionCookieAllowed(url, QUrl(mine->qelHttpUrl()))) {
        KV_LOG(KV_LOG_INFO, "%s on %s is not on the integration server: no session cookie", what,
               kvPageTextForLog(url.host()).toUtf8().constData());
        return false;
    }
    // No domain is set on the cookie; loadWithSessionCookie gives the store the page's origin
    // along with it. HttpOnly keeps the value from being read by the page's scripts.
    cookie = QNetworkCookie(QByteArrayLiteral("JSESSIONID"), mine->sessionCookie.value());
    cookie.setHttpOnly(true);
    cookie.setPath(QStringLiteral("/"));
    return true;
}

// Three outcomes: no cookie is due and the page loads at once; the store reports the cookie in
// time and the page loads then; or the bound passes first and the page may load twice. Both
// handlers below keep `what` as a bare pointer, so it must outlive the wait, as a string literal
// does.
void KVWebView::loadWithSessionCookie(const QUrl &url, const char *what)
{
    endCookieWait(); // a newer page replaces one still waiting
    // Set before any load, so the new page's first messages already match. While the cookie is
    // awaited the old page is still shown, and its messages are dropped if its origin differs.
    setPageOrigin(url);
    QNetworkCookie cookie;
    if (!sessionCookieFor(url, what, cookie)) {
        load(url);
        return;
    }
    QWebEngineCookieStore *store = page()->profile()->cookieStore();
    m_cookieWaitUrl = url;
    const QString host = url.host();
    // The watch is in place before setCookie is called, so the report cannot be missed. The signal
    // fires for other cookies of the profile too, hence the match on name, value and domain;
    // comparing the value keeps an earlier login's cookie of the same name from ending the wait.
    m_cookieWatch = connect(store, &QWebEngineCookieStore::cookieAdded, this,
                            [this, cookie, host, what](const QNetworkCookie &c) {
        // The store may report a domain with a leading dot: ".example.org" is compared as
        // "example.org".
        QString domain = c.domain();
        if (domain.startsWith(QLatin1Char('.')))
            domain.remove(0, 1);
        if (c.name() != cookie.name() || c.value() != cookie.value() ||
            domain.compare(host, Qt::CaseInsensitive) != 0)
            return;
        // Copied first, because endCookieWait clears both members.
        const QUrl target = m_cookieWaitUrl;
        const QUrl loadedEarly = m_cookieLoadedEarly;
        endCookieWait();
        // An empty early address means the timer has not fired, so this is the first and only
        // load.
        if (loadedEarly.isEmpty()) {
            load(target);
            return;
        }
        // The page was asked for before the store said it holds the login; ask again so it ends
        // logged in, unless another page has replaced it since.
        if (page()->requestedUrl() != loadedEarly)
            return;
        KV_LOG(KV_LOG_INFO, "%s: the cookie store reported the session cookie late; loading the page again", what);
        load(target);
    });
    // A slow store must not leave the page blank: past the bound the page loads, and loads again
    // once the store reports the cookie.
    m_cookieWaitTimer.disconnect(this);
    // The previous call's handler is removed just above because it holds that call's `what`; left
    // connected, it would make one timeout load the page twice.
    connect(&m_cookieWaitTimer, &QTimer::timeout, this, [this, what] {
        KV_LOG(KV_LOG_WARNING,
               "%s: the cookie store did not report the session cookie within %d ms; loading now and again once it does",
               what, m_cookieWaitTimer.interval());
        // endCookieWait is deliberately not called here: the watch and the target URL must survive
        // for the second load. If the store stays silent, they remain until the next
        // loadWithSessionCookie or the view's destruction.
        load(m_cookieWaitUrl);
        // The address as the page keeps it, to tell later whether another page replaced this one.
        m_cookieLoadedEarly = page()->requestedUrl().isEmpty() ? m_cookieWaitUrl : page()->requestedUrl();
    });
    m_cookieWaitTimer.start();
    // Comes last, when both the watch and the timer are ready for the answer. The store gets only
    // the origin part of the URL.
    store->setCookie(cookie, url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                          QUrl::RemoveUserInfo));
}

void KVWebView::setCookieStoreWaitMs(int ms)
{
    // Negative values count as 0. With 0 the timeout still comes through the event loop, so
    // setCookie has been called before the page loads.
    m_cookieWaitTimer.setInterval(std::max(0, ms));
}

// The one place that ends a wait, whether by success, a newer page or destruction. With nothing
// waiting it has no effect, so callers need not check first.
void KVWebView::endCookieWait()
{
    m_cookieWaitTimer.stop();
    disconnect(m_cookieWatch);
    m_cookieWaitUrl.clear();
    m_cookieLoadedEarly.clear();
}

void KVWebView::setPageOrigin(const QUrl &url)
{
    m_origin = url;
}

bool KVWebView::pageInOrigin() const
{
    return !m_origin.isEmpty() && originOf(page()->url()) == originOf(m_origin);
}

// Does not check the origin itself; KVWebBridge has done so before calling. The handler runs to
// its end before the acknowledgement is considered, and its outcome is not consulted, so an
// acknowledgement means the envelope was received, not that the request succeeded.
void KVWebView::dataMsg_j2c(QVariant arguments)
{
    const QByteArray text = arguments.toString().toUtf8();
    // The receipt is one log line whatever the page sent.
    QByteArray logged = kvMaskSecrets(text);
    logged.replace('\r', ' ').replace('\n', ' ');
    KV_LOG(KV_LOG_INFO, "dataMsg_j2c: %s", logged.constData());
    KV_LOG(lcJurislineWeb, "dataMsg_j2c: %s", logged.constData());

    KVPageEnvelope env;
    switch (kvReadPageEnvelope(text, env)) {
    // These three results return before the acknowledgement, so the page hears nothing back.
    case KVEnvelopeResult::ParseError:
        KV_LOG(KV_LOG_ERROR, "dataMsg_j2c paser error.");
        return;
    case KVEnvelopeResult::Empty:
        KV_LOG(KV_LOG_ERROR, "Js to Cs error, empty content.");
        return;
    case KVEnvelopeResult::Dropped:
        return;
    case KVEnvelopeResult::Ok:
        break;
    }

    switch (env.req) {
    case KVPageMsg::kNetTest:
    case KVPageMsg::kClientUpdate:
    case KVPageMsg::kWindowSize:
    case KVPageMsg::kLogin:
        // The code travels with the payload, so one signal serves all four requests and the
        // receiver tells them apart.
        emit mainWebMsg(env.req, env.msg);
        break;
    case KVPageMsg::kMeetingWindowInfo:
        onMeetWindowInfoRsp(env.msg);
        break;
    case KVPageMsg::kOpenUrl:
        onOpenUrl(env.msg);
        break;
    case KVPageMsg::kUserRoles:
        onGetUserInfoRsp(env.msg);
        break;
    case KVPageMsg::kUserLogout:
        onUserLogout(env.msg);
        break;
    case KVPageMsg::kStartMeeting:
        onStartMeet(env.msg);
        break;
    case KVPageMsg::kQuitMeeting:
        onQuitMeeting(env.msg);
        break;
    case KVPageMsg::kJoinMeeting:
        onJoinMeeting(env.msg);
        break;
    case KVPageMsg::kStartPermissionAnswer:
        onGetStartMeetingPer(env.msg);
        break;
    case KVPageMsg::kSpeechBroadcast:
        onSpeechTranscriberBroadcastMsg(env.msg);
        break;
    case KVPageMsg::kMediaPlay:
        onAudioPlay(env.msg);
        break;
    case KVPageMsg::kWebLog:
        onWebLogMsg(env.msg);
        break;
    case KVPageMsg::kMessageBox:
        onMessageBoxNotify(env.msg);
        break;
    case KVPageMsg::kRecordPlay:
    case KVPageMsg::kWatchPlay:
    case KVPageMsg::kOpenRecordWindow:
    case KVPageMsg::kRecordDownload:
    case KVPageMsg::kNewWatchPlay:
        onMeetingRecordMsg(env.req, env.msg);
        break;
    case KVPageMsg::kDeviceList:
        emit deviceListInfo(env.msg);
        break;
    // An unknown code starts no handler but still reaches the acknowledgement check below.
    default:
        break;
    }

    // The acknowledgement is written here as one JSON object: it needs no second check.
    if (kvPageEnvelopeWantsAck(env))
        runInPage(kvAckEnvelope(env.req, env.sessionID, currentPlaySession()).toUtf8());
}

// Takes text from any caller, so it is checked first: an empty script means it was refused, and
// the masked text is logged beside the error. Otherwise the original text goes along for the log
// and the checked script is what runs.
void KVWebView::dataMsg_c2j(QString strData)
{
    const QByteArray script = kvClientEnvelopeScript(strData);
    if (script.isEmpty()) {
        const QByteArray logged = kvMaskSecrets(strData.toUtf8());
        KV_LOG(KV_LOG_INFO, "dataMsg_c2j: %s", logged.constData());
        KV_LOG(KV_LOG_ERROR, "dataMsg_c2j: not one JSON object, not sent to the page.");
        return;
    }
    runInPage(strData.toUtf8(), script);
}

// Without a script the envelope is pasted in as the argument: {"req":1} runs as
// dataMsg_c2j({"req":1}); with no escaping. That is why such text must be a JSON object built by
// the view. The call is asynchronous and its result is not read.
void KVWebView::runInPage(const QByteArray &envelopeText, const QByteArray &script)
{
    const QByteArray logged = kvMaskSecrets(envelopeText);
    KV_LOG(KV_LOG_INFO, "dataMsg_c2j: %s", logged.constData());
    KV_LOG(lcJurislineWeb, "dataMsg_c2j: %s", logged.constData());
    page()->runJavaScript(QString::fromUtf8(script.isEmpty() ? "dataMsg_c2j(" + envelopeText + ");" : script));
}

void KVWebView::sendToPage(int req, const QJsonObject &payload)
{
    runInPage(kvClientEnvelope(req, currentPlaySession(), payload).toUtf8());
}

// `line` is the caller's __LINE__, so the log points to the handler that failed and not to this
// shared function. Callers return at once on false.
bool KVWebView::parsePayload(const QString &strMsg, QJsonObject &obj, const char *what, int line)
{
    QString error;
    if (kvParsePageText(strMsg.toUtf8(), obj, error))
        return true;
    CKvPlayerSdk::instance()->QvfLog(1, KV_LOG_ERROR, ", %s,%d: %s paser error.", kvNoPathFileName(__FILE__), line,
                                     what);
    return false;
}

// ---- page requests ----

void KVWebView::onMeetWindowInfoRsp(QString strMsg)
{
    QJsonObject o;
    if (!parsePayload(strMsg, o, "get meeting window info rsp", __LINE__))
        return;
    // Stored before the signal, which has no arguments: receivers have to fetch the data from the
    // meeting centre.
    KVMeetingCenter::instance()->setMeetingWindowInfo(o);
    emit meetingWindowInfoRsp();
}

void KVWebView::onOpenUrl(QString strMsg)
{
    QJsonObject o;
    if (!parsePayload(strMsg, o, "open url", __LINE__))
        return;
    KVPageOpenUrl req;
    req.parse(o);
    // A page names only web addresses and the client's own non-executable files: the desktop's
    // handler could otherwise be made to start a program.
    QString refusal;
    const QUrl target = kvPageOpenTarget(req.nType, req.strUrlPath, kvPageOpenableFolders(), &refusal);
    if (target.isEmpty()) {
        // Parsed only for the log line, so that user info can be removed; text that is no valid
        // URL is logged as sent, after the same clean-up and masking.
        const QUrl shown(req.strUrlPath, QUrl::TolerantMode);
        KV_LOG(KV_LOG_ERROR, "open url refused (%s): type:%d url:%s", refusal.toUtf8().constData(), req.nType,
               kvMaskedUrl(kvPageTextForLog(shown.isValid() ? shown.toString(QUrl::RemoveUserInfo) : req.strUrlPath))
                   .constData());
        return;
    }
    QDesktopServices::openUrl(target);
}

void KVWebView::onGetUserInfoRsp(QString strMsg)
{
    QJsonObject o;
    if (!parsePayload(strMsg, o, "get user info", __LINE__))
        return;
    KVPageUserInfoRsp rsp;
    rsp.parse(o);
    emit getUserInfoRsp(rsp.strServiceCode, rsp.lstUser);
}

void KVWebView::onUserLogout(QString strMsg)
{
    QJsonObject o;
    if (!parsePayload(strMsg, o, "user logout", __LINE__))
        return;
    KVPageUserLogout req;
    req.parse(o);
    // The signal takes non-const references to fields of the local `req`, so it needs direct
    // connections: Qt cannot queue such arguments, and they are gone once this handler returns.
    // The same holds for the record and watch signals in onMeetingRecordMsg.
    emit userLogout(req.strUserCode, req.strDomainCode);
}

void KVWebView::onStartMeet(QString strMsg)
{
    QJsonObject o;
    if (!parsePayload(strMsg, o, "start meet", __LINE__))
        return;
    // The same order as for the window info: webStartMeeting carries nothing, so the request must
    // be in the centre first.
    KVMeetingCenter::instance()->setWebStartMeeting(o);
    emit webStartMeeting();
}

void KVWebView::onQuitMeeting(QString strMsg)
{
    QJsonObject o;
    if (!parsePayload(strMsg, o, "quit meeting", __LINE__))
        return;
    KVPageQuitMeeting req;
    req.parse(o);
    emit quitMeeting(req.strServiceCode, req.strMeetingID, req.nCode);
}

void KVWebView::onJoinMeeting(QString strMsg)
{
    QJsonObject o;
    if (!parsePayload(strMsg, o, "start meet", __LINE__))
        return;
    KVMeetingCenter::instance()->setWebJoinMeeting(o);
    emit joinMeeting();
}

void KVWebView::onGetStartMeetingPer(QString strMsg)
{
    QJsonObject o;
    if (!parsePayload(strMsg, o, "get start meeting permission", __LINE__))
        return;
    KVPageStartMeetingPer req;
    req.parse(o);
    emit startMeetingPer(req.strServiceCode, req.nCode);
}

void KVWebView::onSpeechTranscriberBroadcastMsg(QString strMsg)
{
    // The payload is not parsed here. It is wrapped in a new envelope and emitted for others to
    // pass on, not run in this page.
    emit sigSpeechTranscriberBroadcastToJs(kvClientEnvelope(KVPageMsg::kSpeechBroadcast, currentPlaySession(), strMsg));
}

void KVWebView::onAudioPlay(QString strMsg)
{
    QJsonObject o;
    if (!parsePayload(strMsg, o, "audio play", __LINE__))
        return;
    KVPageAudioPlay req;
    req.parse(o);
    emit mediaPlay(req.nIsControl, req.strUrl, req.strContent, req.nState);
}

void KVWebView::onWebLogMsg(QString strMsg)
{
    QJsonObject o;
    if (!parsePayload(strMsg, o, "web log", __LINE__))
        return;
    KVPageLog req;
    req.parse(o);
    // The page's type is used directly as the log level, so values such as 0 or 4 are dropped
    // without a trace.
    if (req.nType < 1 || req.nType > 3)
        return;
    // One page line stays one log line.
    KV_LOG(req.nType, "[j2clog]%s", kvPageTextForLog(req.strContent).toUtf8().constData());
}

void KVWebView::onMessageBoxNotify(QString strMsg)
{
    QJsonObject o;
    if (!parsePayload(strMsg, o, "message box", __LINE__))
        return;
    KVPageMessageBox req;
    req.parse(o);
    // The type picks both the kind of box and the log level; outside 1 to 3 there is neither box
    // nor log line.
    if (req.nType < 1 || req.nType > 3)
        return;
    KVMessageBox::showMessage(nullptr, req.strTitle, req.strInformation, req.nType, 5000, 1);
    KV_LOG(req.nType, "[j2cmsgBox]%s", kvPageTextForLog(req.strLog).toUtf8().constData());
}

void KVWebView::onMeetingRecordMsg(int nReqType, QString strMsg)
{
    // A public slot can be called with any code, so the range is checked here too. It relies on
    // the record codes lying between these two bounds, and the default branch below takes whatever
    // the named cases leave: a new code inside the range would be treated as kNewWatchPlay unless
    // it gets its own case.
    if (nReqType < KVPageMsg::kRecordPlay || nReqType > KVPageMsg::kNewWatchPlay)
        return;
    QJsonObject o;
    if (!parsePayload(strMsg, o, "start monitor", __LINE__))
        return;
    switch (nReqType) {
    case KVPageMsg::kRecordPlay: {
        KVWebMeetingRecordPlay r;
        r.parse(o);
        emit recordClickRecordPlay(r.strMeetingID, r.strMeetingDomainCode, r.strRecordID, r.strTitle);
        break;
    }
    case KVPageMsg::kWatchPlay: {
        KVWebMeetingWatchPlay r;
        r.parse(o);
        emit meetingWatch(r.strMeetingID, r.strMeetingDomainCode, r.strTitle);
        break;
    }
    case KVPageMsg::kOpenRecordWindow: {
        KVWebOpenMeetingRecordWnd r;
        r.parse(o);
        emit meetingRecordWnd(r.strUrl, r.strTitle);
        break;
    }
    case KVPageMsg::kRecordDownload: {
        KVWebMeetingRecordDownload r;
        r.parse(o);
        // The page's folder only where the user may keep files; else the client's own folder.
        r.strSaveDirectory = kvPageSaveDirectory(r.strSaveDirectory, QDir::homePath(), kvClientDownloadDir());
        // The folder field was overwritten above, so receivers see only the checked folder and not
        // the one the page asked for.
        emit meetingRecordDownload(r.strMeetingID, r.strMeetingDomainCode, r.strSaveDirectory, r.lstRecord);
        break;
    }
    default: {
        KVWebMeetingNewWatchPlay r;
        r.parse(o);
        // Stops before the meeting centre is touched, so a refused request leaves its calling
        // users as they were.
        if (r.strMeetingDomainCode.isEmpty()) {
            KV_LOG(KV_LOG_ERROR, "start watch failed. error:meeting domaincode is empty!");
            KVMessageBox::showMessage(nullptr, tr("Tip"), tr("Meeting start watch failed."), 5000, 1);
            return;
        }
        // Set before observeMeeting, so the list is already in place when that call runs.
        KVMeetingCenter::instance()->setCallingUsers(r.lstUser);
        KVMeetingCenter::instance()->observeMeeting(r.strMeetingID, r.strMeetingDomainCode);
        break;
    }
    }
}

// ---- messages to the page ----

void KVWebView::onRecordStatus(QString strServiceCode, QString strMeetID, QString strDomainCode, QString strRecordID,
                               int status)
{
    KV_LOG(KV_LOG_INFO, "onRecordStatus recordID:%s", strRecordID.toUtf8().constData());
    // A JSON object, not joined text, so that quotes or backslashes in a value are escaped when it
    // is written out; runInPage adds no escaping of its own.
    QJsonObject payload;
    payload.insert(QStringLiteral("serviceCode"), strServiceCode);
    payload.insert(QStringLiteral("meetingID"), strMeetID);
    payload.insert(QStringLiteral("domainCode"), strDomainCode);
    payload.insert(QStringLiteral("recordID"), strRecordID);
    payload.insert(QStringLiteral("status"), status);
    sendToPage(KVPageMsg::kRecordStatus, payload);
}

void KVWebView::onMediaPlayState(QString strServiceCode, int nState)
{
    QJsonObject payload;
    payload.insert(QStringLiteral("serviceCode"), strServiceCode);
    payload.insert(QStringLiteral("state"), nState);
    sendToPage(KVPageMsg::kMediaPlayState, payload);
}

void KVWebView::onDeviceListInfoReq()
{
    const KVUserInfo &me = KVMineInfo::instance()->userInfo();
    QJsonObject payload;
    payload.insert(QStringLiteral("userDomainCode"), me.strDomainCode);
    payload.insert(QStringLiteral("userCode"), me.strUserID);
    sendToPage(KVPageMsg::kDeviceListRequest, payload);
}

void KVWebView::onDeviceListInfo(QString strMsg)
{
    // Uses the same signal as a kDeviceList message from the page, so receivers cannot tell the
    // two sources apart.
    emit deviceListInfo(strMsg);
}

// ---- loading, renderer, downloads ----

void KVWebView::onLoadStarted()
{
    KV_LOG(KV_LOG_INFO, "webview load start url:%s", kvMaskedUrl(url().toString()).constData());
}

void KVWebView::onLoadProgress(int progress)
{
    KV_LOG(KV_LOG_INFO, "webview load progress url:%s progress:%d", kvMaskedUrl(url().toString()).constData(), progress);
}

void KVWebView::onLoadFinished(bool bResult)
{
    KV_LOG(KV_LOG_INFO, "webview load finished url:%s result:%d", kvMaskedUrl(url().toString()).constData(),
           bResult ? 1 : 0);
    // A page that loaded resets the renderer's reload back-off.
    if (bResult)
        m_nextReloadMs = kvIntervalMs(KVInterval::WebRendererReload);
}

void KVWebView::onRenderReopen(QWebEnginePage::RenderProcessTerminationStatus terminationStatus, int exitCode)
{
    // The status is only logged; whatever it is, a reload is scheduled.
    KV_LOG(KV_LOG_INFO, "QWebEngine onRenderReopen: Status:%d exitCode:%d", static_cast<int>(terminationStatus),
           exitCode);
    // A renderer that keeps dying before its page loads is reloaded at doubling intervals.
    m_reloadTimer.start(m_nextReloadMs);
    // The timer has already started with the old value, so this sets the wait for the next
    // failure. From 300 ms with a 30 s cap the waits run 300, 600, 1200, 2400, 4800, 9600, 19200,
    // then 30000, since 38400 exceeds the cap.
    m_nextReloadMs = std::min(m_nextReloadMs * 2, kvIntervalMs(KVInterval::WebRendererReloadCap));
}

void KVWebView::onWebDownload(QWebEngineDownloadItem *item)
{
    if (!item || item->property(kDownloadSeen).toBool())
        return;
    // Marked before the first early return and before the dialog, whose event loop lets other code
    // run. An item that is not accepted is discarded by the engine, so each return below refuses
    // the download.
    item->setProperty(kDownloadSeen, true);
    const QString url = item->url().toString();
    if (lstDownloadUrl.contains(url))
        return;
    const QString fileName = proposedFileName(item->url());
    if (fileName.isEmpty())
        return;
    KV_LOG(lcJurislineWeb, "strFileName: %s", fileName.toUtf8().constData());
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Open Directory"),
                                     QCoreApplication::applicationDirPath() + QLatin1Char('/') + fileName,
                                     tr("Text File (*.*)"));
    if (path.isEmpty())
        return;
    // The dialog's loop may have let the engine drop the request meanwhile.
    if (item->state() != QWebEngineDownloadItem::DownloadRequested || lstDownloadUrl.contains(url))
        return;
    // Connected before accept(), so no change of state is missed.
    connect(item, &QWebEngineDownloadItem::finished, this, &KVWebView::onWebDownloadFinished);
    connect(item, &QWebEngineDownloadItem::downloadProgress, this, &KVWebView::onWebDownloadProgress);
    connect(item, &QWebEngineDownloadItem::stateChanged, this, &KVWebView::onWebDownloadStateChanged);
    KV_LOG(KV_LOG_INFO, "download url:%s path:%s strFileName:%s", kvMaskedUrl(url).constData(),
           path.toUtf8().constData(), fileName.toUtf8().constData());
    const QFileInfo target(path);
    // The engine takes the folder and file name only until the item is accepted.
    item->setDownloadDirectory(target.absolutePath());
    item->setDownloadFileName(target.fileName());
    // Listed before accept(), because onWebDownloadStateChanged ignores items whose URL is not in
    // the list.
    lstDownloadUrl.append(url);
    item->accept();
}

void KVWebView::onWebDownloadFinished()
{
    // Only a trace; the list entry and the user's message are handled in
    // onWebDownloadStateChanged.
    KV_LOG(lcJurislineWeb, "WebDownloadWork::on_finished");
}

void KVWebView::onWebDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    // bytesTotal is -1 when the size is unknown.
    KV_LOG(lcJurislineWeb, "WebDownloadWork::on_downloadProgress bytesReceived: %lld   bytesTotal: %lld", bytesReceived,
           bytesTotal);
}

void KVWebView::onWebDownloadStateChanged(QWebEngineDownloadItem::DownloadState state)
{
    // sender() is null when the slot is called directly and not through a signal, so there is no
    // item to report.
    auto *item = qobject_cast<QWebEngineDownloadItem *>(sender());
    if (!item)
        return;
    const QString url = item->url().toString();
    if (!lstDownloadUrl.contains(url))
        return;
    QString text;
    switch (state) {
    case QWebEngineDownloadItem::DownloadCompleted:
        text = tr("\"%1\" download completed!");
        break;
    case QWebEngineDownloadItem::DownloadCancelled:
        text = tr("\"%1\" download Cancelled!");
        break;
    case QWebEngineDownloadItem::DownloadInterrupted:
        text = tr("\"%1\" download Interrupted!");
        break;
    default:
        // Requested and in-progress states are not an end: the URL stays listed and nothing is
        // shown.
        return;
    }
    // Removed before the message is shown, so the same URL can be downloaded again, and a later
    // state change without a new entry shows no second message.
    lstDownloadUrl.removeAll(url);
    KVMessageBox::showMessage(nullptr, tr("Information"), text.arg(itemPath(item)), 5000, 1);
}
