/*
 * Answers LAN peers that search for or view this machine's capture and turns their datagrams into
 * messages for local services. A datagram passes the length checks, is marked as new or repeated
 * from the map of seen ids, and goes by type to a method that replies over UDP and, where needed,
 * forwards a typed message. Messages from local services set the capture name, port and UI address
 * those methods use. The socket opens only when a name arrives or the port changes, while the
 * timer set in OnInit prunes the map and reports silent viewers.
 */
#include "qvf/plugin/broadcast/broadcast_server.h"

#include <unistd.h>

#include <cstring>
#include <iterator>
#include <new>

#include "orx/configure/orx_configure.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "orx/orx_comm_func.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/broadcast/udp_socket_handler.h"

namespace {

const int kTraceLevel = 48;

// The same line to the trace and to the platform log at INFO.
#define BSS_TRACE_LOG(fmt, ...)                           \
    do {                                                  \
        tbaisc_printf(kTraceLevel, fmt, ##__VA_ARGS__);   \
        ORX_LOG_INFO(fmt, ##__VA_ARGS__);                 \
    } while (0)

} // namespace

// Until a UI registers, its address is this node with task type and id 0.
CBroadcastServerService::CBroadcastServerService()
    : m_strBindIP("0.0.0.0"),
      m_nListenPort(QVF_BROADCAST_DEFAULT_LISTEN_PORT),
      m_nAppType(0),
      m_bCaptureStarted(false),
      m_pHandler(nullptr),
      m_uiAddr(COrxMsgAddr().GetNodeType(), COrxMsgAddr().GetNodeID(), 0, 0)
{
    if (COrxConfigure *conf = COrxConfigure::LazyInstance()) {
        int value = 0;
        // A key that cannot be read leaves its default in place: port 4985, application type 0.
        if (conf->GetOrxProfileInt("QVF_BROADCAST_LISTEN_PORT", value) == 0)
            m_nListenPort = value;
        if (conf->GetOrxProfileInt("QVF_BROADCAST_APP_TYPE", value) == 0)
            m_nAppType = value;
    }
}

CBroadcastServerService::~CBroadcastServerService()
{
    // Covers destruction without OnExit; after OnExit the handler is already null and this does
    // nothing.
    CloseSocket();
}

int CBroadcastServerService::OnInit()
{
    if (CMsecTimerTask<COrxService>::OnInit() != 0)
        return -1;
    // Ages the repetition map from the start: searches alone must not grow it without bound.
    SetMsecTimer(this, TIMER_TICKS, true);
    return 0;
}

int CBroadcastServerService::OnExit()
{
    // Undoes OnInit in reverse: the timer and the socket go while the base task is still up.
    CancelMsecTimer(this);
    CloseSocket();
    return CMsecTimerTask<COrxService>::OnExit();
}

int CBroadcastServerService::OnOrxServiceMessage(COrxMsg *msg)
{
    const COrxMsgAddr from = msg->GetSrcMsgAddr();
    // ServeOrxMsg decodes the message into one of the listed record types, and overload resolution
    // picks the matching OnOrxService. A new message therefore needs both an entry in this list
    // and an overload.
    return QVF_MSG::ServeOrxMsg<CQvfRegistUIToBroadcastServer, CSetCaptureNameReq, CSetBroadcastIPInfo,
                                CLanPublishStateNotify, CQvfLanUDPPublishStopped>(
        msg, [&](auto &rec) { return OnOrxService(rec, from); });
}

// Builds an address on this node: a default COrxMsgAddr supplies the local node type and id.
COrxMsgAddr CBroadcastServerService::Here(short taskType, short taskId) const
{
    const COrxMsgAddr self;
    return COrxMsgAddr(self.GetNodeType(), self.GetNodeID(), taskType, taskId);
}

// A result of 0 means the message was sent; OnRawMsg depends on this to know whether it still
// holds its block.
template <class T> int CBroadcastServerService::Send(const T &rec, const COrxMsgAddr &to)
{
    return SendTypedMsg(this, rec, to);
}

// Expects that no handler is held, since it overwrites m_pHandler. Each failure leaves the pointer
// null, so a later name or port message can try again.
int CBroadcastServerService::OpenSocket()
{
    ACE_HANDLE sock = ORX::OpenPort(m_strBindIP, static_cast<uint16_t>(m_nListenPort));
    if (sock == ACE_INVALID_HANDLE) {
        ORX_LOG_ERROR("[%p] CBroadcastServerService Failed to open the socket(%s:%d)!", static_cast<void *>(this),
                      m_strBindIP.c_str(), m_nListenPort);
        return -1;
    }
    m_pHandler = CBroadcastServerHandler::Create(this, sock);
    // No handler took over the descriptor, so it is closed directly; once a handler exists, a
    // failure releases the handler instead.
    if (!m_pHandler) {
        ::close(sock);
        return -1;
    }
    if (RegistHandler(m_pHandler, ORX_READ_MASK) != 0) {
        ORX_LOG_ERROR("[%p] CBroadcastServerService Failed to watch the socket(%s:%d)!", static_cast<void *>(this),
                      m_strBindIP.c_str(), m_nListenPort);
        m_pHandler->ReleaseServiceHandler();
        m_pHandler = nullptr;
        return -1;
    }
    return 0;
}

// Does nothing without a socket, so OnExit, the destructor and a port change can all call it in
// turn.
void CBroadcastServerService::CloseSocket()
{
    if (!m_pHandler)
        return;
    // The handler leaves the reactor before it is released, so no event can reach it afterwards.
    // The null pointer then marks the socket as closed for OpenSocket's callers.
    UnRegistHandler(m_pHandler, ORX_ALL_EVENTS_MASK);
    m_pHandler->ReleaseServiceHandler();
    m_pHandler = nullptr;
}

// A viewer outranks the start flag: with one present the state is 2 even if no start notice came.
// State 1 needs both the flag and an existing capture-chain manager task, so a flag still set
// after the manager is gone gives 0.
int32_t CBroadcastServerService::CaptureState() const
{
    if (!m_setViewer.empty())
        return 2;
    if (m_bCaptureStarted &&
        CDispatcherCenter::LazyInstance()->GetOrxTask(QVF_CAPTURE_CHAIN_MANAGER_TYPE, 1) != nullptr)
        return 1;
    return 0;
}

// ---------------------------------------------------------------- platform messages

int CBroadcastServerService::OnOrxService(CQvfRegistUIToBroadcastServer &, const COrxMsgAddr &from)
{
    BSS_TRACE_LOG("CBroadcastServerService receive CQvfRegistUIToBroadcastServer from ui, tick[%u]",
                  TuGetTickCount());
    // A later registration replaces the earlier one, so common messages and silence reports go to
    // the UI that registered last.
    m_uiAddr = from;
    return 0;
}

int CBroadcastServerService::OnOrxService(CSetCaptureNameReq &rec, const COrxMsgAddr &)
{
    BSS_TRACE_LOG("CBroadcastServerService receive CSetCaptureNameReq from ui, name: %s, info: %s, tick[%u]",
                  rec.m_strName.c_str(), rec.m_strInfo.c_str(), TuGetTickCount());
    m_strCaptureName = rec.m_strName;
    m_strCaptureInfo = rec.m_strInfo;
    // The first non-empty name opens the socket; later ones only change what searches are told. If
    // opening fails, the name stays stored but is not passed to the client, and the next non-empty
    // name tries again. An empty name leaves an open socket alone, but OnFindReq then ignores
    // searches.
    if (!m_strCaptureName.empty() && !m_pHandler && OpenSocket() != 0)
        return -1;
    Send(rec, Here(QVF_BROADCAST_CLIENT_SERVICE_TYPE, 1));
    return 0;
}

int CBroadcastServerService::OnOrxService(CSetBroadcastIPInfo &rec, const COrxMsgAddr &)
{
    ORX_LOG_INFO("CBroadcastServerService receive CSetBroadcastIPInfo from client, port[%d], tick[%u]", rec.m_nPort,
                 TuGetTickCount());
    // Zero or the current port means no change. A move from 4985 to 5000 stores 5000, closes the
    // old socket and opens the new one, even if no capture name is set yet. If opening fails, 5000
    // is kept and the next non-empty name opens it.
    if (rec.m_nPort != 0 && rec.m_nPort != m_nListenPort) {
        m_nListenPort = rec.m_nPort;
        CloseSocket();
        if (OpenSocket() != 0)
            return -1;
    }
    return 0;
}

int CBroadcastServerService::OnOrxService(CLanPublishStateNotify &rec, const COrxMsgAddr &)
{
    // Affects only the state that searches are answered with, and only while there is no viewer.
    m_bCaptureStarted = rec.m_bStarted;
    return 0;
}

int CBroadcastServerService::OnOrxService(CQvfLanUDPPublishStopped &rec, const COrxMsgAddr &)
{
    // The viewer set and the tick map hold the same addresses, so they are cleared together; a
    // tick left behind would keep raising silence reports for a viewer that is gone. A record with
    // m_bActive set changes nothing.
    if (!rec.m_bActive) {
        m_setViewer.clear();
        m_mapAliveTick.clear();
    }
    return 0;
}

// ---------------------------------------------------------------- datagrams

namespace {

template <class R>
bool DecodeBody(const char *data, const CUDPMsgHeader &header, R &rec)
{
    return DecodeUDPBody(data, header, rec);
}

} // namespace

// A body that does not decode runs no handler and gets no reply, yet its id is recorded like the
// others, so further copies count as repetitions.
int CBroadcastServerService::OnRecvUDPMsg(const char *data, uint32_t length, const COrxString &ip, uint16_t port)
{
    CUDPMsgHeader header;
    switch (CheckUDPDatagram(data, length, header)) {
    case UDP_CHECK_OK:
        break;
    case UDP_CHECK_TOO_SHORT:
        ORX_LOG_ERROR("[%p] broadcast server failed to read udp msg length[%d].", static_cast<void *>(this),
                      static_cast<int>(length));
        return -1;
    case UDP_CHECK_TOO_LONG:
    case UDP_CHECK_LENGTH_MISMATCH:
        ORX_LOG_ERROR("[%p] broadcast server udp msg len %d != real len %d", static_cast<void *>(this),
                      static_cast<int>(header.m_nTotalLen), static_cast<int>(length));
        return -1;
    }
    // Must come before the dispatch: replies go out under the id stored here, and without this
    // step they would carry that of an earlier request.
    SetRecvMsgId(header.m_nMsgId);
    const RecvKey key(ip, header.m_nMsgId);
    // Looked up before the id is recorded at the end, or every first copy would look like a
    // repetition. Id 7 from two peers makes two keys; the sender's port plays no part.
    const bool repeat = m_mapRecvMsg.count(key) != 0;

    switch (header.m_nType) {
    case EN_QVF_FIND_LAN_CAPTURE_DEVICE_REQ: {
        CQvfFindCaptureDeviceReq req;
        if (DecodeBody(data, header, req))
            OnFindReq(req, ip, port, repeat);
        break;
    }
    case EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ: {
        CQvfViewCaptureDeviceReq req;
        if (DecodeBody(data, header, req)) {
            // The address seen by the socket replaces whatever the body carried, so the record
            // agrees with the address the reply goes to. The cases below that set m_strIP do the
            // same.
            req.m_strIP = ip;
            OnViewReq(req, ip, port, repeat);
        }
        break;
    }
    case EN_QVF_STOP_VIEW_LAN_CAPTURE_DEVICE_REQ: {
        CQvfStopViewCaptureDeviceReq req;
        if (DecodeBody(data, header, req)) {
            req.m_strIP = ip;
            OnStopViewReq(req, ip, port, repeat);
        }
        break;
    }
    case EN_QVF_PUBLISH_STOPPED_NOTIFY_REQ: {
        CQvfLanUDPStreamStopped req;
        if (DecodeBody(data, header, req)) {
            // The sender's address serves as the session id, and the active flag is set here; both
            // override what the peer sent.
            req.m_strSessionID = ip;
            req.m_bActive = true;
            OnStreamStopped(req, ip, port, repeat);
        }
        break;
    }
    // Needs neither a decoded body nor the repeat flag, since every probe is answered and counts
    // as a sign of life.
    case EN_QVF_LAN_KEEP_ALIVE_REQ:
        OnKeepAlive(ip, port);
        break;
    case EN_QVF_PUBLISH_INIT_NOTIFY_REQ: {
        CQvfPublishInitNotify req;
        if (DecodeBody(data, header, req)) {
            req.m_strIP = ip;
            OnPublishInit(req, ip, port, repeat);
        }
        break;
    }
    case EN_QVF_COMMON_UDP_MSG_REQ: {
        CQvfCommonUDPMsg req;
        if (DecodeBody(data, header, req)) {
            req.m_strIP = ip;
            OnCommonMsg(req, ip, port, repeat);
        }
        break;
    }
    case EN_QVF_COMMON_RAW_UDP_MSG_REQ: {
        CQvfCommonRawUDPMsg req;
        if (DecodeBody(data, header, req)) {
            req.m_strIP = ip;
            OnRawMsg(req, ip, port, repeat);
        }
        break;
    }
    default:
        // Leaves before RecordRecvMsg, so an unknown type gets no reply and takes no room in the
        // map.
        ORX_LOG_WARNING("Unknown msg type %u", header.m_nType);
        return -1;
    }
    // Repetitions are recorded too, which renews their tick: an id stays known as long as copies
    // keep coming.
    RecordRecvMsg(key, TuGetTickCount());
    return 0;
}

// Keeps the map and the list in step: every map entry holds the iterator of its own key in the
// list. A known key gets the new tick and moves to the back, so the front is the entry unseen for
// longest.
void CBroadcastServerService::RecordRecvMsg(const RecvKey &key, uint32_t now)
{
    auto it = m_mapRecvMsg.find(key);
    if (it != m_mapRecvMsg.end()) {
        it->second.m_nTick = now;
        // Splicing moves the node without copying it, so the iterator stored in the entry stays
        // valid.
        m_lstRecvOrder.splice(m_lstRecvOrder.end(), m_lstRecvOrder, it->second.m_order);
        return;
    }
    // Full: the oldest entry makes room, so no sender grows the map without bound.
    while (m_mapRecvMsg.size() >= MAX_RECV_ENTRIES && !m_lstRecvOrder.empty())
        EraseRecvMsg(m_mapRecvMsg.find(m_lstRecvOrder.front()));
    CRecvEntry entry;
    entry.m_nTick = now;
    // The list node is made first because the map entry needs its iterator. With 4096 entries the
    // loop above has removed one, so the map goes from 4095 back to 4096.
    entry.m_order = m_lstRecvOrder.insert(m_lstRecvOrder.end(), key);
    m_mapRecvMsg.emplace(key, entry);
}

// An end iterator is ignored. The eviction loop in RecordRecvMsg makes progress because each
// listed key is also in the map, so both must change together.
void CBroadcastServerService::EraseRecvMsg(std::map<RecvKey, CRecvEntry>::iterator it)
{
    if (it == m_mapRecvMsg.end())
        return;
    // The list goes first: the iterator it needs lives in the map entry and is lost with it.
    m_lstRecvOrder.erase(it->second.m_order);
    m_mapRecvMsg.erase(it);
}

void CBroadcastServerService::OnFindReq(CQvfFindCaptureDeviceReq &req, const COrxString &ip, uint16_t port,
                                        bool repeat)
{
    // Without a name there is no device to be found, so the search stays unanswered.
    if (m_strCaptureName.empty())
        return;
    const uint32_t now = TuGetTickCount();
    BSS_TRACE_LOG("[%p] CBroadcastServerService receive CQvfFindCaptureDeviceReq from [%s,%s] AppType[%d] "
                  "MyAppType[%d], tick[%u] RepeatMsg[%d]",
                  static_cast<void *>(this), ip.c_str(), req.m_strCaptureName.c_str(), req.m_nAppType, m_nAppType,
                  now, repeat ? 1 : 0);
    // A peer of another application type gets no answer: a server of type 0 stays invisible to a
    // search of type 1.
    if (req.m_nAppType != m_nAppType)
        return;
    CQvfFindCaptureDeviceRsp rsp;
    rsp.m_strName = m_strCaptureName;
    rsp.m_strInfo = m_strCaptureInfo;
    rsp.m_nCaptureState = CaptureState();
    BSS_TRACE_LOG("CBroadcastServerService send CQvfFindCaptureDeviceRsp[%s] to remote client[%s], tick[%u]",
                  m_strCaptureName.c_str(), ip.c_str(), now);
    SendUDPReply(m_pHandler, EN_QVF_FIND_LAN_CAPTURE_DEVICE_RSP, rsp, ip, port);
    // A searcher that names a capture of its own is a device too. It is presented to the local
    // client as if it had answered a search, so a single search lets both sides find each other.
    if (req.m_strCaptureName.empty())
        return;
    CQvfFindCaptureDeviceRsp peer;
    peer.m_strIP = ip;
    peer.m_strName = req.m_strCaptureName;
    peer.m_strInfo = req.m_strCaptureInfo;
    peer.m_nCaptureState = req.m_nHasCapture;
    ORX_LOG_INFO("CBroadcastServerService send CQvfFindCaptureDeviceRsp[%s,%s] to local client, tick[%u]", ip.c_str(),
                 req.m_strCaptureName.c_str(), now);
    Send(peer, Here(QVF_BROADCAST_CLIENT_SERVICE_TYPE, 1));
}

void CBroadcastServerService::OnViewReq(CQvfViewCaptureDeviceReq &req, const COrxString &ip, uint16_t port,
                                        bool repeat)
{
    const uint32_t now = TuGetTickCount();
    BSS_TRACE_LOG("CBroadcastServerService receive CQvfViewCaptureDeviceReq from remote client[%s] publish port "
                  "%d,%d, kcp %d,%d, tick[%u] RepeatMsg[%d]",
                  ip.c_str(), req.m_nAudioPort, req.m_nVideoPort, req.m_nAudioConv, req.m_nVideoConv, now,
                  repeat ? 1 : 0);
    // Unlike the state in a search reply, this depends only on whether the manager task exists;
    // the start flag plays no part.
    const bool capture = CDispatcherCenter::LazyInstance()->GetOrxTask(QVF_CAPTURE_CHAIN_MANAGER_TYPE, 1) != nullptr;
    CQvfViewCaptureDeviceRsp rsp;
    rsp.m_nResult = capture ? 0 : -1;
    rsp.m_strText = capture ? "ok" : "capture not start";
    BSS_TRACE_LOG("CBroadcastServerService send CQvfViewCaptureDeviceRsp to remote client[%s], tick[%u]", ip.c_str(),
                  now);
    SendUDPReply(m_pHandler, EN_QVF_VIEW_LAN_CAPTURE_DEVICE_RSP, rsp, ip, port);
    if (!capture)
        return;
    // Both tables are filled together, because OnKeepAlive refreshes only addresses that are
    // already present. A repetition renews the tick but does not ask for publishing again.
    m_setViewer.insert(ip);
    m_mapAliveTick[ip] = now;
    if (repeat)
        return;
    // Restarts the interval, so the next expiry comes a full 1000 ticks after this request instead
    // of part way through the running one.
    CancelMsecTimer(this);
    SetMsecTimer(this, TIMER_TICKS, true);
    CPublishToLanViewerReq pub;
    pub.m_strViewerIP = ip;
    pub.m_nAudioPort = req.m_nAudioPort;
    pub.m_nAudioConv = req.m_nAudioConv;
    pub.m_nVideoPort = req.m_nVideoPort;
    pub.m_nVideoConv = req.m_nVideoConv;
    // The viewer already has its reply by now, so a failed send shows only in the log.
    const int ret = Send(pub, Here(QVF_UDP_SOURCE_SERVICE_TYPE, 1));
    BSS_TRACE_LOG("CBroadcastServerService send CPublishToLanViewerReq to udp source, ret[%d] tick[%u] %s:%d:%d, "
                  "kcp: %d,%d",
                  ret, now, ip.c_str(), req.m_nAudioPort, req.m_nVideoPort, req.m_nAudioConv, req.m_nVideoConv);
}

void CBroadcastServerService::OnStopViewReq(CQvfStopViewCaptureDeviceReq &req, const COrxString &ip, uint16_t port,
                                            bool repeat)
{
    const uint32_t now = TuGetTickCount();
    BSS_TRACE_LOG("CBroadcastServerService receive CQvfStopViewCaptureDeviceReq from remote client[%s], tick[%u] "
                  "RepeatMsg[%d]",
                  ip.c_str(), now, repeat ? 1 : 0);
    // A repetition comes after the first copy removed the viewer; it is answered again so that a
    // peer whose first reply was lost stops resending.
    if (repeat) {
        SendUDPReply(m_pHandler, EN_QVF_STOP_VIEW_LAN_CAPTURE_DEVICE_RSP, ip, port);
        return;
    }
    // A first stop from an address that is not viewing changes nothing and gets no reply here.
    if (m_setViewer.count(ip) == 0)
        return;
    // Both tables drop the address, so the timer no longer reports this viewer as silent.
    m_mapAliveTick.erase(ip);
    m_setViewer.erase(ip);
    SendUDPReply(m_pHandler, EN_QVF_STOP_VIEW_LAN_CAPTURE_DEVICE_RSP, ip, port);
    CStopPublishToLanViewerReq stop;
    stop.m_strViewerIP = ip;
    stop.m_nAudioPort = req.m_nAudioPort;
    const int ret = Send(stop, Here(QVF_UDP_SOURCE_SERVICE_TYPE, 1));
    tbaisc_printf(kTraceLevel, "CBroadcastServerService send CStopPublishToLanViewerReq to udp source, ret[%d] tick[%u] %s",
                  ret, now, ip.c_str());
    ORX_LOG_INFO("CBroadcastServerService send CStopPublishToLanViewerReq udp source, ret[%d] tick[%u] %s", ret, now,
                 ip.c_str());
}

void CBroadcastServerService::OnStreamStopped(CQvfLanUDPStreamStopped &req, const COrxString &ip, uint16_t port,
                                              bool repeat)
{
    BSS_TRACE_LOG("CBroadcastServerService receive CQvfLanUDPStreamStopped from remote client[%s], send to ui, "
                  "tick[%u] RepeatMsg[%d]",
                  ip.c_str(), TuGetTickCount(), repeat ? 1 : 0);
    SendUDPReply(m_pHandler, EN_QVF_PUBLISH_STOPPED_NOTIFY_RSP, ip, port);
    if (repeat)
        return;
    // The record carries the session id and active flag filled in by OnRecvUDPMsg, so both
    // services know the stream by the sender's address.
    Send(req, Here(QVF_UDP_SOURCE_SERVICE_TYPE, 1));
    Send(req, Here(QVF_BROADCAST_CLIENT_SERVICE_TYPE, 1));
}

void CBroadcastServerService::OnKeepAlive(const COrxString &ip, uint16_t port)
{
    // Only a current viewer's tick is refreshed. A probe from another address is answered but adds
    // no entry, so probes alone neither create viewers nor grow the map.
    auto it = m_mapAliveTick.find(ip);
    if (it != m_mapAliveTick.end())
        it->second = TuGetTickCount();
    SendUDPReply(m_pHandler, EN_QVF_LAN_KEEP_ALIVE_RSP, ip, port);
}

void CBroadcastServerService::OnPublishInit(CQvfPublishInitNotify &req, const COrxString &ip, uint16_t port,
                                            bool repeat)
{
    BSS_TRACE_LOG("CBroadcastServerService receive CQvfPublishInitNotify from remote client[%s], send to local udp "
                  "source service, tick[%u] RepeatMsg[%d]",
                  ip.c_str(), TuGetTickCount(), repeat ? 1 : 0);
    SendUDPReply(m_pHandler, EN_QVF_PUBLISH_INIT_NOTIFY_RSP, ip, port);
    // A copy sent because the first reply was lost gets only the reply again.
    if (!repeat)
        Send(req, Here(QVF_UDP_SOURCE_SERVICE_TYPE, 1));
}

void CBroadcastServerService::OnCommonMsg(CQvfCommonUDPMsg &req, const COrxString &ip, uint16_t port, bool repeat)
{
    BSS_TRACE_LOG("CBroadcastServerService receive CQvfCommonUDPMsg from remote client[%s], msgtype %d, seqno %d, "
                  "send to ui, tick[%u] RepeatMsg[%d]",
                  ip.c_str(), static_cast<int>(req.m_nMsgType), static_cast<int>(req.m_nSeqNo), TuGetTickCount(),
                  repeat ? 1 : 0);
    SendUDPReply(m_pHandler, EN_QVF_COMMON_UDP_MSG_RSP, ip, port);
    if (!repeat)
        Send(req, m_uiAddr);
}

void CBroadcastServerService::OnRawMsg(CQvfCommonRawUDPMsg &req, const COrxString &ip, uint16_t port, bool repeat)
{
    BSS_TRACE_LOG("CBroadcastServerService receive CQvfCommonRawUDPMsg from remote client[%s], msgtype %u, seqno %u, "
                  "send to ui, tick[%u] RepeatMsg[%d]",
                  ip.c_str(), req.m_nCmd, req.m_nSessionId, TuGetTickCount(), repeat ? 1 : 0);
    SendUDPReply(m_pHandler, EN_QVF_COMMON_RAW_UDP_MSG_RSP, ip, port);
    if (repeat)
        return;
    CQvfTrans2PeerMsg out;
    // The crypto-module service checks the sender against its running sessions.
    out.m_strPeerAddr = ip;
    out.m_nCmd = req.m_nCmd;
    out.m_nSessionId = req.m_nSessionId;
    // The payload travels as a pointer, so it is copied into a counted block that can outlive req,
    // which ends with its case in OnRecvUDPMsg.
    void *block = nullptr;
    if (req.m_data.Length() > 0) {
        block = RcAllocWithContext(nullptr, req.m_data.Length());
        // The length is written only together with a filled block; an empty payload leaves the
        // pointer null.
        if (block) {
            std::memcpy(block, req.m_data.Data(), req.m_data.Length());
            out.m_nDataLen = req.m_data.Length();
        }
    }
    out.m_pData.m_ptr = block;
    // After a successful send the reference travels with the message and is not released here.
    // After a failed one this method still holds it and must give it back, or the block would
    // leak.
    if (Send(out, Here(QVF_CRYPTO_MODULE_SERVICE_TYPE, 1)) != 0 && block)
        RcRelease(block);
}

int CBroadcastServerService::OnTimeOut()
{
    const uint32_t now = TuGetTickCount();
    // With a time-out of 15 s this gives 15 * 1000 + 2000 = 17000 ms, used both for seen ids and
    // for silent viewers.
    const uint32_t limit = static_cast<uint32_t>(m_nTimeOut) * 1000u + 2000u;
    for (auto it = m_mapRecvMsg.begin(); it != m_mapRecvMsg.end();) {
        // Taken before the erase, which invalidates the iterator of the removed entry only.
        auto next = std::next(it);
        // Unsigned subtraction keeps the age right when the tick counter wraps: a tick stored 1000
        // before the wrap and a now of 500 give 1500, so the entry stays.
        if (now - it->second.m_nTick > limit)
            EraseRecvMsg(it);
        it = next;
    }
    for (auto &viewer : m_mapAliveTick) {
        if (now - viewer.second <= limit)
            continue;
        // Restarting the tick spaces out the reports. With expiries 4 s apart and no probe, the
        // age is 16 s at the fourth expiry, still within the limit, so the next report comes at
        // the fifth, after about 20 s.
        viewer.second = now;
        tbaisc_printf(kTraceLevel, "viewer %s is not alive, send to ui", viewer.first.c_str());
        ORX_LOG_WARNING("viewer %s is not alive, send to ui", viewer.first.c_str());
        CQvfViewerNotAliveNotify notice;
        notice.m_strIP = viewer.first;
        // Only a notice: the viewer stays in both tables, and the UDP source is not told from
        // here.
        Send(notice, m_uiAddr);
    }
    return 0;
}

COrxService *CBroadcastServerFactory::CreateOrxService()
{
    auto *service = new (std::nothrow) CBroadcastServerService;
    if (!service)
        return nullptr;
    service->SetTaskType(QVF_BROADCAST_SERVER_SERVICE_TYPE);
    // The count is raised before use, so the first service gets id 1. A failed allocation returns
    // earlier and uses up no id.
    service->SetTaskID(++m_nCount);
    return service;
}
