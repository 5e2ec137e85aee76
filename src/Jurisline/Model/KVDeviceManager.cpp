/*
 * Posts requests about devices, channels, groups and recording to the server over HTTP, turns the
 * answers into signals, log lines and message boxes, and keeps a map of the streams being
 * recorded. A request goes out through post(), which keeps it in a pending map, or through
 * postUnkept(), which keeps at most a session number. Both send a fresh wire number, by which
 * finished() and answer() join the reply to its request. finished() picks the table entry by URL,
 * and answer() runs the steps that entry describes. The recording map is fed by the recording
 * list, single status answers and the SDK's notices. After releaseNetwork() nothing more is sent.
 */
#include "Jurisline/Model/KVDeviceManager.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/SDK/KVRecordNotify.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkReply>

#include <iterator>
#include <utility>

namespace {

const int kFailureBoxMs = 5000;
const int kSuccessBoxMs = 2000;
// The boxes' place: the bottom right of the screen.
const int kBoxPosition = 1;
// Only a stream recorded with this type is stopped from here.
const int kStoppableRecordType = 2;

} // namespace

// What an operation writes and shows; nullptr: nothing.
struct KVDeviceManager::Texts {
    const char *httpLog;
    // Box texts are looked up by tr() in notice(), so the table marks them with QT_TR_NOOP to have
    // them collected for translation.
    const char *httpBox;
    // A network error sets the reply's result code and description.
    bool httpSetsResult;
    // For an answer that was read but has a result code other than 0; its "%s" takes the server's
    // description, where httpLog takes Qt's error string.
    const char *errorLog;
    const char *errorBox;
    // The box of result code -2, when it has its own.
    const char *timeoutBox;
    const char *successBox;
};

// One operation of the answer table.
template <class Request, class Response>
struct KVDeviceManager::Operation {
    // The table fills these members by position, so a member added or moved here shifts the values
    // of every entry in buildRoutes().
    Texts texts;
    // nullptr: no pending map (the answer carries the session kept for its wire number).
    PendingMap<Request> KVDeviceManager::*pending;
    // Fields of the pending request the reply takes before reading.
    void (*copy)(const Request &, Response &);
    // The request pointer is null when the operation has no pending map, so a handler used there
    // must not read it. It points to a local copy in answer() and is valid only during the call.
    void (KVDeviceManager::*success)(const Request *, Response &);
    // The success work runs after every parsed answer, whatever its result code.
    bool successWhatever;
    // nullptr for operations that nobody is told about by signal. Otherwise it is emitted after
    // failures too, so receivers have to look at nResultCode.
    void (KVDeviceManager::*signal)(Response &);
    // A successful listing asks for the recorded streams.
    bool followWithRecordingList;
};

// Hides the request and response types of one operation behind a plain function, so that
// operations of different types fit in one table.
struct KVDeviceManager::Route {
    // A function and not a stored URL: the address is worked out when an answer is matched, not
    // when the table is built.
    QUrl (*url)();
    std::function<void(QNetworkReply *, int)> handle;
};

KVDeviceManager *KVDeviceManager::instance()
{
    // Built on the first call. That call has to come after the QCoreApplication exists, because
    // the constructor connects aboutToQuit only when it finds one, and without it the network
    // manager would live on until static destruction.
    static KVDeviceManager manager;
    return &manager;
}

KVDeviceManager::KVDeviceManager() : m_networkManager(new QNetworkAccessManager)
{
    // One handler serves every reply of this manager; finished() tells the operations apart by
    // URL.
    connect(m_networkManager.get(), &QNetworkAccessManager::finished, this, &KVDeviceManager::finished);
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this,
            &KVDeviceManager::receiveSdkDatagram);
    // No network object outlives the application: replies still running go with their manager.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &KVDeviceManager::releaseNetwork);
    buildRoutes();
}

// Defined here because destroying m_routes needs the complete Route type, which only this source
// file has.
KVDeviceManager::~KVDeviceManager() = default;

void KVDeviceManager::releaseNetwork()
{
    // Requests still waiting are forgotten, as their answers can no longer come.
    m_mapDeviceListReq.clear();
    m_mapChannelListReq.clear();
    m_mapDeviceAddReq.clear();
    m_mapDeviceDelReq.clear();
    m_mapRecordStatusReq.clear();
    m_mapDeviceParamReq.clear();
    m_mapDeviceParamModReq.clear();
    m_mapChannelBasicParamModReq.clear();
    m_mapGroupListReq.clear();
    m_mapGroupChannelListReq.clear();
    m_unkeptSession.clear();
    // This is final, as only the constructor creates a manager. From here on post() returns -1 and
    // postUnkept() returns without sending, and both test the pointer for that reason.
    m_networkManager.reset();
}

// ---- posting ----

namespace {

// An answer beyond the readers' cap is not buffered to its end: the transfer is stopped (as soon
// as its announced length shows it) and ends as a network error.
void capAnswer(QNetworkReply *reply)
{
    // Without a Content-Length header the value reads as 0 and passes here; the progress check
    // below then has to catch the answer. The reply is also the context object, so both
    // connections end with it.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kKVIPCReplyMaxBytes)
            reply->abort();
    });
    // Counts the bytes that really arrived, which covers answers with no announced length or a
    // wrong one. abort() makes the reply finish with an error, so answer() takes its network error
    // branch and parses nothing.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kKVIPCReplyMaxBytes)
            reply->abort();
    });
}

} // namespace

// Returns the wire number, not the caller's session, or -1 when the network is already released.
// Requests with a negative session never replace each other, so several of them can wait side by
// side.
template <class Request>
int KVDeviceManager::post(PendingMap<Request> &map, Request &request, const QUrl &url)
{
    if (!m_networkManager)
        return -1;
    // The newest request of an explicit session is the one its answer belongs to.
    if (request.nRequestSession >= 0)
        for (auto it = map.begin(); it != map.end();)
            it = it->nRequestSession == request.nRequestSession ? map.erase(it) : std::next(it);
    // The number is changed in a copy, so that the map keeps the caller's own session. With
    // session 7 and a next number of 120, 120 goes over the wire and map[120] holds the request
    // with 7; the answer to 120 then leaves with nSession 7.
    Request wire(request);
    wire.nRequestSession = currentPlaySession();
    map.insert(wire.nRequestSession, request);
    capAnswer(kvPostRequest(m_networkManager.get(), wire, url));
    return wire.nRequestSession;
}

// For requests whose fields are not needed again when the answer comes. The wire number is written
// into the caller's request, because some callers use it afterwards to drop the session entry made
// here.
void KVDeviceManager::postUnkept(KVCommonRequest &request, const QUrl &url, int emitted)
{
    if (!m_networkManager)
        return;
    request.nRequestSession = currentPlaySession();
    // The entry maps the wire number to the session the answer shall carry. Without an entry
    // answer() uses the wire number itself.
    if (emitted != request.nRequestSession)
        m_unkeptSession.insert(request.nRequestSession, emitted);
    capAnswer(kvPostRequest(m_networkManager.get(), request, url));
}

void KVDeviceManager::requestDeviceList(KVIPCDeviceListRequest &request)
{
    post(m_mapDeviceListReq, request, KVIPCRequestUrl::domainDeviceList());
}

void KVDeviceManager::requestChannelList(KVIPCChannelListRequest &request)
{
    post(m_mapChannelListReq, request, KVIPCRequestUrl::channelListByName());
}

void KVDeviceManager::requestDeviceAdd(KVIPCDeviceAddRequest &request)
{
    post(m_mapDeviceAddReq, request, KVIPCRequestUrl::addDevice());
}

void KVDeviceManager::requestDeviceDel(KVIPCDeviceDelRequest &request)
{
    post(m_mapDeviceDelReq, request, KVIPCRequestUrl::delDevice());
}

void KVDeviceManager::requestDeviceSupportTyps(int nSession)
{
    KVIPCSupportDeviceTypeRequest request;
    // A negative session: the answer carries the wire number itself.
    postUnkept(request, KVIPCRequestUrl::deviceTypeList(), nSession);
    // postUnkept() has just stored -1 for this wire number; with the entry gone, answer() falls
    // back to the wire number.
    if (nSession < 0)
        m_unkeptSession.remove(request.nRequestSession);
}

void KVDeviceManager::requestDeviceSupportTyps()
{
    requestDeviceSupportTyps(-1);
}

void KVDeviceManager::requestDeviceRecordingList(int nSession)
{
    KVIPCRecordingListRequest request;
    // Unlike the type list, a session of -1 stays stored here, so the result signal of such a
    // listing carries -1 and not the wire number.
    postUnkept(request, KVIPCRequestUrl::recordingDeviceList(), nSession);
}

void KVDeviceManager::requestDeviceRecordingList()
{
    requestDeviceRecordingList(-1);
}

void KVDeviceManager::requestDeviceRecordStatus(KVIPCRecordStatusRequest &request)
{
    post(m_mapRecordStatusReq, request, KVIPCRequestUrl::recordingStatus());
}

void KVDeviceManager::requestDeviceParamInfo(KVIPCDeviceParamRequest &request)
{
    post(m_mapDeviceParamReq, request, KVIPCRequestUrl::getDeviceParam());
}

void KVDeviceManager::requestDeviceParamMod(KVIPCDeviceParamModRequest &request)
{
    post(m_mapDeviceParamModReq, request, KVIPCRequestUrl::setDeviceParam());
}

void KVDeviceManager::requestChannelBasicParamMod(KVIPCChannelBasicParamModRequest &request)
{
    post(m_mapChannelBasicParamModReq, request, KVIPCRequestUrl::setVideoChannelBasicParam());
}

void KVDeviceManager::requestStartStorage(KVDeviceChannelInfo channel)
{
    // Only the first stream: the server records a channel once.
    if (!channel.streamList.isEmpty())
        requestStartStorage(channel.streamList.first().serviceUrl);
}

void KVDeviceManager::requestStartStorage(KVServiceUrl url)
{
    KVIPCStartStorageReq request;
    request.serviceUrlList.append(url);
    postUnkept(request, KVIPCRequestUrl::startStorage(), -1);
    m_unkeptSession.remove(request.nRequestSession); // no signal carries it
}

void KVDeviceManager::requestStopStorage(KVDeviceChannelInfo channel)
{
    for (const KVChannelStreamInfo &stream : std::as_const(channel.streamList)) {
        // Streams not known as recorded are skipped silently; there is no record id to stop them
        // by.
        const auto it = m_mapRecordInfo.constFind(stream.serviceUrl);
        if (it == m_mapRecordInfo.constEnd())
            continue;
        if (it->nRecordType == kStoppableRecordType)
            requestStopStorage(stream.serviceUrl, it->nRecordID);
        else
            KV_LOG(KV_LOG_ERROR, "WMT Don't stop the record type.");
    }
}

void KVDeviceManager::requestStopStorage(KVServiceUrl url, int nRecordID)
{
    KVIPCStopStorageReq request;
    request.strDomainCode = KVMineInfo::instance()->strQELDomainCode;
    request.serviceUrl = url;
    request.strRecordID = QString::number(nRecordID);
    // A negative id means "look it up". The stored id is written as unsigned, since large ids are
    // held as negative ints: a stored -1294967296 goes out as 3000000000. If the stream is not in
    // the map, the negative number is sent as it is.
    const auto it = m_mapRecordInfo.constFind(url);
    if (nRecordID < 0 && it != m_mapRecordInfo.constEnd())
        request.strRecordID = QString::number(uint(it->nRecordID));
    postUnkept(request, KVIPCRequestUrl::stopStorage(), -1);
    m_unkeptSession.remove(request.nRequestSession);
}

void KVDeviceManager::requestStopStorage(KVServiceUrl url)
{
    requestStopStorage(url, -1);
}

void KVDeviceManager::requestGroupList(KVIPCGroupListRequest &request)
{
    post(m_mapGroupListReq, request, KVIPCRequestUrl::groupList());
}

void KVDeviceManager::requestGroupChannelList(KVIPCGroupChannelListRequest &request)
{
    const int wire = post(m_mapGroupChannelListReq, request, KVIPCRequestUrl::channelByGroup());
    // Logs -1 when the network was already released and nothing was sent.
    KV_LOG(lcJurislineDevices, "KVIPCGroupChannelListRequest:%d", wire);
}

// ---- answers ----

void KVDeviceManager::logError(const char *format, const QString &text)
{
    if (!format)
        return;
    // The table's formats are fixed texts of one "%s"; the outside text only fills it.
    const QByteArray line = QByteArray(", %s,%d: ") + format;
    // The finished format takes three values: file name, line and text. The line is that of this
    // call for every operation, so only the table's format tells which operation failed. The UTF-8
    // temporary lives until the call returns.
    CKvPlayerSdk::instance()->QvfLog(1, KV_LOG_ERROR, line.constData(), kvNoPathFileName(__FILE__), __LINE__,
                                     text.toUtf8().constData());
}

void KVDeviceManager::notice(const char *text, int timeoutMs)
{
    // Does nothing for operations without a text, or as long as no shower has been set.
    if (text && m_noticeShower)
        m_noticeShower(tr("Information"), tr(text), timeoutMs, kBoxPosition);
}

// Handles one reply in a fixed order: find the request, fill the response from it, parse or record
// the network error, do the operation's own work, show the box, emit the signal. Boxes and the
// signal therefore come after the recording map is up to date.
template <class Request, class Response>
void KVDeviceManager::answer(const Operation<Request, Response> &op, QNetworkReply *reply, int wire)
{
    Response response;
    Request kept;
    const Request *request = nullptr;
    if (op.pending) {
        PendingMap<Request> &map = this->*op.pending;
        // No entry means that a newer request of the same session replaced this one or that the
        // maps were cleared; the answer is dropped without log, box or signal.
        const auto it = map.find(wire);
        if (it == map.end())
            return;
        // Copied and erased before any handler or slot runs, because a slot may post a new request
        // and change the map.
        kept = it.value();
        map.erase(it);
        request = &kept;
        response.nSession = kept.nRequestSession;
        // Done before the error check, so that even after a network error the signal still says
        // which domain, device or page was asked for.
        if (op.copy)
            op.copy(kept, response);
    } else {
        // take() also removes the entry, so the session map does not grow with each answer.
        response.nSession = m_unkeptSession.contains(wire) ? m_unkeptSession.take(wire) : wire;
    }

    const Texts &t = op.texts;
    if (reply->error() != QNetworkReply::NoError) {
        logError(t.httpLog, reply->errorString());
        notice(t.httpBox, kFailureBoxMs);
        if (t.httpSetsResult) {
            // Qt's error codes are not 0, so the check at the end does not ask for the recording
            // list after a failed listing.
            response.nResultCode = int(reply->error());
            response.strResultDescribe = reply->errorString();
        }
    } else {
        // Reads one byte past the cap, so that a body that is too long still shows as too long
        // instead of being cut to an allowed length.
        response.parse(reply->read(kKVIPCReplyMaxBytes + 1));
        if (op.successWhatever && op.success)
            (this->*op.success)(request, response);
        if (response.nResultCode != 0) {
            logError(t.errorLog, response.strResultDescribe);
            // Code -2 gets its own box only where the table names one, which is the case for
            // adding a device; elsewhere it is shown like any other failure.
            notice(t.timeoutBox && response.nResultCode == -2 ? t.timeoutBox : t.errorBox, kFailureBoxMs);
        } else {
            if (!op.successWhatever && op.success)
                (this->*op.success)(request, response);
            notice(t.successBox, kSuccessBoxMs);
        }
    }
    if (op.signal)
        emit(this->*op.signal)(response);
    // Asked only after the signal has gone out, so directly connected receivers have the new list
    // before the recording states for it are requested.
    if (op.followWithRecordingList && response.nResultCode == 0)
        requestDeviceRecordingList(-1);
}

void KVDeviceManager::finished(QNetworkReply *reply)
{
    // Deleted later and not at once: the reply is still emitting its signal and is read by the
    // handler below.
    reply->deleteLater();
    const int wire = kvReplySession(reply);
    const QUrl url = reply->request().url();
    // The first entry with an equal URL wins and the loop ends there. A reply whose URL is in no
    // entry is only deleted.
    for (const Route &route : m_routes) {
        if (url == route.url()) {
            route.handle(reply, wire);
            return;
        }
    }
}

void KVDeviceManager::buildRoutes()
{
    using M = KVDeviceManager;
    // The type of op carries the request and response types, from which the right answer() is
    // instantiated. op is captured by value, because the table outlives this function.
    auto route = [this](QUrl (*url)(), auto op) {
        m_routes.push_back({url, [this, op](QNetworkReply *reply, int wire) { answer(op, reply, wire); }});
    };
    // Read each entry in this order: network error log, its box, whether it sets the result,
    // result error log, its box, time-out box, success box; then pending map, copy step, success
    // work, "whatever" flag, signal, follow-up listing.
    route(KVIPCRequestUrl::domainDeviceList,
          Operation<KVIPCDeviceListRequest, KVIPCDeviceListResponse>{
              {"domain device list get http error: %s", QT_TR_NOOP("domain device list get failed."), true,
               "domain device list get error: %s", QT_TR_NOOP("domain device list get failed."), nullptr, nullptr},
              &M::m_mapDeviceListReq,
              [](const KVIPCDeviceListRequest &q, KVIPCDeviceListResponse &r) { r.strDomainCode = q.strDomainCode; },
              nullptr, false, &M::deviceListResult, true});
    route(KVIPCRequestUrl::channelListByName,
          Operation<KVIPCChannelListRequest, KVIPCChannelListResponse>{
              {"channel list get by name http error: %s", QT_TR_NOOP("channel list get by name failed."), true,
               "channel list get by name error: %s", QT_TR_NOOP("channel list get by name failed."), nullptr,
               nullptr},
              &M::m_mapChannelListReq,
              [](const KVIPCChannelListRequest &q, KVIPCChannelListResponse &r) { r.strDomainCode = q.strDomainCode; },
              nullptr, false, &M::channelListResult, true});
    route(KVIPCRequestUrl::addDevice,
          Operation<KVIPCDeviceAddRequest, KVIPCDeviceAddResponse>{
              {"Domain device add error: %s", QT_TR_NOOP("Domain device add failed."), true,
               "Domain device add error: %s", QT_TR_NOOP("Domain device add failed."),
               QT_TR_NOOP("Domain device add time out."), nullptr},
              &M::m_mapDeviceAddReq,
              [](const KVIPCDeviceAddRequest &q, KVIPCDeviceAddResponse &r) {
                  // The response's device starts from what was sent, and parsing comes after it.
                  r.device.strDomainCode = q.strDomainCode;
                  r.device.strDeviceIP = q.strIP;
                  r.device.nDevicePort = q.nPort;
                  r.device.strDeviceName = q.strDeviceName;
                  // The request's device type goes into nProtocolType, not into nDevFormType.
                  r.device.nProtocolType = q.nDeviceType;
              },
              &M::completeAddedDevice, false, &M::deviceAddResult, false});
    route(KVIPCRequestUrl::delDevice,
          Operation<KVIPCDeviceDelRequest, KVIPCDeviceDelResponse>{
              {"Domain device del http error: %s", QT_TR_NOOP("Domain device delete failed."), true,
               "Domain device del error: %s", QT_TR_NOOP("Domain device del failed."), nullptr, nullptr},
              &M::m_mapDeviceDelReq,
              [](const KVIPCDeviceDelRequest &q, KVIPCDeviceDelResponse &r) {
                  r.strDomainCode = q.strDomainCode;
                  r.strDeviceCode = q.strDeviceCode;
              },
              nullptr, false, &M::deviceDelResult, false});
    route(KVIPCRequestUrl::deviceTypeList,
          Operation<KVIPCSupportDeviceTypeRequest, KVIPCSupportDeviceTypeResponse>{
              {"device type list get http error: %s", QT_TR_NOOP("device type list get failed."), true,
               "device type list get error: %s", QT_TR_NOOP("device type list get failed."), nullptr, nullptr},
              nullptr, nullptr, nullptr, false, &M::deviceSupportTypesResult, false});
    // No box texts: this listing is also sent unasked after each successful device or channel
    // listing, so its failures only go to the log.
    route(KVIPCRequestUrl::recordingDeviceList,
          Operation<KVIPCRecordingListRequest, KVIPCRecordingListResponse>{
              {"recording device list get http error: %s", nullptr, true, "recording device list get error: %s",
               nullptr, nullptr, nullptr},
              nullptr, nullptr, &M::recordingListAnswered, false, &M::deviceRecordingListResult, false});
    // The flag is true here: recordStatusAnswered() runs for any parsed answer and decides by
    // m_nIsRecording. A result code other than 0 gives neither a log line nor a box, only the
    // signal.
    route(KVIPCRequestUrl::recordingStatus,
          Operation<KVIPCRecordStatusRequest, KVIPCRecordStatusResponse>{
              {"recording status get http error: %s", nullptr, true, nullptr, nullptr, nullptr, nullptr},
              &M::m_mapRecordStatusReq, nullptr, &M::recordStatusAnswered, true, &M::deviceRecordStatusResult,
              false});
    route(KVIPCRequestUrl::getDeviceParam,
          Operation<KVIPCDeviceParamRequest, KVIPCDeviceParamResponse>{
              {"device para get http error: %s", QT_TR_NOOP("domain device para get failed."), true,
               "device para get error: %s", QT_TR_NOOP("device para get failed."), nullptr, nullptr},
              &M::m_mapDeviceParamReq,
              [](const KVIPCDeviceParamRequest &q, KVIPCDeviceParamResponse &r) { r.device = q.device; },
              &M::paramRead, false, &M::deviceParamInfoResult, false});
    route(KVIPCRequestUrl::setDeviceParam,
          Operation<KVIPCDeviceParamModRequest, KVIPCDeviceParamModResponse>{
              {"device para set http error: %s", QT_TR_NOOP("device para set failed."), false,
               "device para set error: %s", QT_TR_NOOP("device para set failed."), nullptr, nullptr},
              &M::m_mapDeviceParamModReq, nullptr, &M::paramChanged, false, &M::deviceParamModResult, false});
    route(KVIPCRequestUrl::setVideoChannelBasicParam,
          Operation<KVIPCChannelBasicParamModRequest, KVIPCChannelBasicParamModResponse>{
              {"video channel basic para set http error: %s", QT_TR_NOOP("video channel basic para set failed."),
               false, "video channel basic para set error: %s", QT_TR_NOOP("video channel basic para set failed."),
               nullptr, nullptr},
              &M::m_mapChannelBasicParamModReq,
              [](const KVIPCChannelBasicParamModRequest &q, KVIPCChannelBasicParamModResponse &r) {
                  r.channel = q.channel;
              },
              &M::channelChanged, false, &M::channelBasicParamModResult, false});
    // Without signal and success work, the outcome shows only in boxes and the log. The recording
    // map does not change here; it waits for the SDK's notice, a status answer or the next
    // listing.
    route(KVIPCRequestUrl::startStorage,
          Operation<KVIPCStartStorageReq, KVIPCStartStorageRsp>{
              {"ipc start storage http error: %s", QT_TR_NOOP("ipc start storage failed."), false,
               "ipc start storage error: %s", QT_TR_NOOP("ipc start storage failed."), nullptr,
               QT_TR_NOOP("ipc start storage succeed.")},
              nullptr, nullptr, nullptr, false, nullptr, false});
    route(KVIPCRequestUrl::stopStorage,
          Operation<KVIPCStopStorageReq, KVIPCStopStorageRsp>{
              {"ipc stop storage http error: %s", QT_TR_NOOP("ipc stop storage failed."), false,
               "ipc stop storage error: %s", QT_TR_NOOP("ipc stop storage failed."), nullptr,
               QT_TR_NOOP("ipc stop storage succeed.")},
              nullptr, nullptr, nullptr, false, nullptr, false});
    route(KVIPCRequestUrl::groupList,
          Operation<KVIPCGroupListRequest, KVIPCGroupListResponse>{
              {"channel group list http error: %s", nullptr, true, "channel group list error: %s", nullptr, nullptr,
               nullptr},
              &M::m_mapGroupListReq, nullptr, nullptr, false, &M::channelGroupListResult, false});
    route(KVIPCRequestUrl::channelByGroup,
          Operation<KVIPCGroupChannelListRequest, KVIPCGroupChannelListResponse>{
              {"group channel list http error: %s", nullptr, true, "group channel list error: %s", nullptr, nullptr,
               nullptr},
              &M::m_mapGroupChannelListReq,
              [](const KVIPCGroupChannelListRequest &q, KVIPCGroupChannelListResponse &r) {
                  r.domainCode = q.domainCode;
                  r.groupCode = q.groupCode;
                  // Page and size travel along so that the receiver can tell which part of the
                  // group this answer holds.
                  r.nPage = q.nPage;
                  r.nSize = q.nSize;
              },
              nullptr, false, &M::groupChannelListResult, false});
}

// ---- the operations' own work ----

void KVDeviceManager::completeAddedDevice(const KVIPCDeviceAddRequest *, KVIPCDeviceAddResponse &response)
{
    // Hands the codes down the tree, device to channel to stream. Each channel has to be filled
    // before its streams, which copy from it; the stream's own code stays as read.
    KVDeviceInfo &device = response.device;
    for (KVDeviceChannelInfo &channel : device.channelList) {
        channel.strDomainCode = device.strDomainCode;
        channel.strDeviceCode = device.strDeviceCode;
        channel.nOnlineState = device.nOnlineState;
        for (KVChannelStreamInfo &stream : channel.streamList) {
            stream.serviceUrl.strDomainCode = channel.strDomainCode;
            stream.serviceUrl.strDeviceCode = channel.strDeviceCode;
            stream.serviceUrl.strChannelCode = channel.strChannelCode;
        }
    }
}

// Runs whatever the result code. A stream reported as not recording is announced only if the map
// knows it, so a query about an idle stream stays silent.
void KVDeviceManager::recordStatusAnswered(const KVIPCRecordStatusRequest *request,
                                           KVIPCRecordStatusResponse &response)
{
    const KVServiceUrl &url = request->serviceUrl;
    if (response.m_nIsRecording != 0) {
        setRecording(url, response.m_nRecordID, response.m_nRecordType);
        emit deviceRecordStatusChanged(url, true);
    } else if (m_mapRecordInfo.contains(url)) {
        // Kept: the listing or the server's notice settles it.
        emit deviceRecordStatusChanged(url, false);
    }
}

void KVDeviceManager::recordingListAnswered(const KVIPCRecordingListRequest *, KVIPCRecordingListResponse &response)
{
    // A working copy, because matched entries are taken out below while the response still goes to
    // its signal with the full listing.
    QMap<KVServiceUrl, KVStreamRecordInfo> listed = response.recordingMap;
    // The keys are copied first, since the loop removes entries from the map it would otherwise be
    // walking.
    const QList<KVServiceUrl> known = m_mapRecordInfo.keys();
    for (const KVServiceUrl &url : known) {
        const auto it = listed.find(url);
        // Example: the map knows A and B, the listing has B with a new id and C. A is removed and
        // reported as stopped, B is updated and reported as recording, and C is left over for the
        // second loop, which adds it.
        if (it == listed.end()) {
            m_mapRecordInfo.remove(url);
            emit deviceRecordStatusChanged(url, false);
            continue;
        }
        // An unchanged id and type raises no signal, so repeated listings do not notify receivers
        // again.
        if (m_mapRecordInfo.value(url) != it.value()) {
            m_mapRecordInfo[url] = it.value();
            emit deviceRecordStatusChanged(url, true);
        }
        listed.erase(it);
    }
    for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
        m_mapRecordInfo[it.key()] = it.value();
        emit deviceRecordStatusChanged(it.key(), true);
    }
}

void KVDeviceManager::paramRead(const KVIPCDeviceParamRequest *, KVIPCDeviceParamResponse &response)
{
    emit deviceInfoChanged(response.device);
}

void KVDeviceManager::paramChanged(const KVIPCDeviceParamModRequest *request, KVIPCDeviceParamModResponse &)
{
    // The answer is not used here: once the server accepts the change, the device as it was sent
    // counts as the new state and is announced.
    KVDeviceInfo sent(request->device);
    emit deviceInfoChanged(sent);
}

void KVDeviceManager::channelChanged(const KVIPCChannelBasicParamModRequest *request,
                                     KVIPCChannelBasicParamModResponse &)
{
    KVDeviceChannelInfo sent(request->channel);
    emit channelInfoChanged(sent);
}

void KVDeviceManager::setRecording(const KVServiceUrl &url, int recordID, int recordType)
{
    // Creates the entry, with id and type -1, when the stream is new; both fields are then
    // overwritten, so new and known streams take the same path. The caller emits the signal.
    KVStreamRecordInfo &record = m_mapRecordInfo[url];
    record.nRecordID = recordID;
    record.nRecordType = recordType;
}

void KVDeviceManager::receiveSdkDatagram(int nMsgType, int, QByteArray datagram)
{
    if (nMsgType == KVSdkMsg::kRecordingNotify) {
        const KVDeviceRecordNotify notify(datagram);
        // A notice that names no device (unreadable, or without an address) is nobody's stream.
        if (notify.serviceUrl.strDeviceCode.isEmpty())
            return;
        if (notify.nIsRecording != 0) {
            setRecording(notify.serviceUrl, notify.unRecordID, notify.nRecordType);
            emit deviceRecordStatusChanged(notify.serviceUrl, true);
        } else {
            // Removing an unknown stream does nothing, but the stop is still announced, unlike in
            // recordStatusAnswered().
            m_mapRecordInfo.remove(notify.serviceUrl);
            emit deviceRecordStatusChanged(notify.serviceUrl, false);
        }
    } else if (nMsgType == KVSdkMsg::kAlarmNotify) {
        KVAlarmNotify alarm(datagram);
        // An alarm without a device code is dropped, as no device could be matched to it.
        if (!alarm.strDeviceCode.isEmpty())
            emit deviceAlarmNotify(alarm);
    }
}
