/*
 * Turns requests from local tasks into UDP datagrams for LAN peers and turns their replies, or
 * their silence, back into platform messages. Local messages enter through OnOrxServiceMessage,
 * datagrams through OnRecvUDPMsg, and OnTimeOut repeats searches, probes viewed devices and checks
 * waiting requests. The three share the address sets, the per-device tick maps and m_uiAddr, the
 * receiver of reports and notices. OnInit has to succeed first, because the senders use m_pHandler
 * without a check. The timer does not run from the start: a find or view request sets it, and
 * OnExit cancels it.
 */
#include "qvf/plugin/broadcast/broadcast_client.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "orx/configure/orx_configure.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "qvf/lib/common/public_function.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/broadcast/udp_socket_handler.h"

namespace {

const int kTraceLevel = 48;
const char *const kAllHosts = "255.255.255.255";
const char *const kFakeIPFile = "fake_lan_ip.txt";

// The arguments are evaluated twice, once for each output, so they must have no side effects; a
// tick read in the call may differ between the two. The do/while makes the macro one statement,
// usable in an unbraced if.
#define BCS_TRACE_LOG(fmt, ...)                           \
    do {                                                  \
        tbaisc_printf(kTraceLevel, fmt, ##__VA_ARGS__);   \
        ORX_LOG_INFO(fmt, ##__VA_ARGS__);                 \
    } while (0)

// inet_pton takes only the full four-part decimal form, so host names, "10.1" and text with blanks
// around it are refused.
bool IsDottedIPv4(const std::string &text)
{
    in_addr a;
    return ::inet_pton(AF_INET, text.c_str(), &a) == 1;
}

} // namespace

// Until the first find request, m_uiAddr is this node with task 0,0. A view request does not
// change it, so notices for a device viewed before any search go to that address.
CBroadcastClientService::CBroadcastClientService()
    : m_nBroadcastPort(QVF_BROADCAST_DEFAULT_LISTEN_PORT),
      m_nAppType(0),
      m_nSearchTick(0),
      m_nSearchInterval(SEARCH_INTERVAL_START),
      m_nRefreshTick(0),
      m_pHandler(nullptr),
      m_uiAddr(COrxMsgAddr().GetNodeType(), COrxMsgAddr().GetNodeID(), 0, 0)
{
    m_setBroadcastIP.insert(kAllHosts);
    if (COrxConfigure *conf = COrxConfigure::LazyInstance()) {
        int value = 0;
        // A failed lookup leaves the application type at 0.
        if (conf->GetOrxProfileInt("QVF_BROADCAST_APP_TYPE", value) == 0)
            m_nAppType = value;
    }
}

CBroadcastClientService::~CBroadcastClientService()
{
    // Covers a service destroyed without OnExit; OnExit clears the pointer, so the handler is not
    // released twice.
    if (m_pHandler) {
        m_pHandler->ReleaseServiceHandler();
        m_pHandler = nullptr;
    }
}

int CBroadcastClientService::OnInit()
{
    if (CMsecTimerTask<COrxService>::OnInit() != 0)
        return -1;
    // Each failure is named and fails the start: everything later expects a registered handler.
    int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0) {
        ORX_LOG_ERROR("CBroadcastClientService failed to create the socket");
        return -1;
    }
    int on = 1;
    if (::setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        ORX_LOG_ERROR("CBroadcastClientService failed to allow broadcast on the socket");
        ::close(sock);
        return -1;
    }
    // Up to here a failure closes the socket by hand. Once the handler exists, the error path
    // below releases the handler instead and does not close the descriptor itself.
    m_pHandler = CBroadcastClientHandler::Create(this, sock);
    if (!m_pHandler) {
        ORX_LOG_ERROR("CBroadcastClientService failed to create the socket handler");
        ::close(sock);
        return -1;
    }
    if (RegistHandler(m_pHandler, ORX_READ_MASK) != 0) {
        ORX_LOG_ERROR("CBroadcastClientService failed to watch the socket");
        m_pHandler->ReleaseServiceHandler();
        m_pHandler = nullptr;
        return -1;
    }
    return 0;
}

int CBroadcastClientService::OnExit()
{
    // The order matters: the timer stops first because OnTimeOut uses m_pHandler, and the handler
    // leaves the reactor before its reference is released.
    CancelMsecTimer(this);
    if (m_pHandler) {
        UnRegistHandler(m_pHandler, ORX_ALL_EVENTS_MASK);
        m_pHandler->ReleaseServiceHandler();
        m_pHandler = nullptr;
    }
    return CMsecTimerTask<COrxService>::OnExit();
}

int CBroadcastClientService::OnOrxServiceMessage(COrxMsg *msg)
{
    const COrxMsgAddr from = msg->GetSrcMsgAddr();
    // The type list and the OnOrxService overloads belong together: a new message needs an entry
    // here and an overload that the lambda can pick.
    return QVF_MSG::ServeOrxMsg<CSetCaptureNameReq, CSetBroadcastIPInfo, CQvfFindCaptureDeviceReq,
                                CQvfFindCaptureDeviceRsp, CQvfStopFindCaptureDeviceReq, CQvfViewCaptureDeviceReq,
                                CQvfStopViewCaptureDeviceReq, CQvfLanUDPPublishStopped, CQvfPublishInitNotify,
                                CQvfCommonUDPMsg, CQvfTrans2PeerMsg>(
        msg, [&](auto &rec) { return OnOrxService(rec, from); });
}

// An address on this node; a default-constructed COrxMsgAddr supplies the node type and ID.
COrxMsgAddr CBroadcastClientService::Here(short taskType, short taskId) const
{
    const COrxMsgAddr self;
    return COrxMsgAddr(self.GetNodeType(), self.GetNodeID(), taskType, taskId);
}

template <class T> int CBroadcastClientService::Send(const T &rec, const COrxMsgAddr &to)
{
    return SendTypedMsg(this, rec, to);
}

void CBroadcastClientService::RestartTimer()
{
    // Cancelling first avoids a second timer when requests follow one another; it also starts the
    // wait of 50 ticks anew.
    CancelMsecTimer(this);
    SetMsecTimer(this, TIMER_TICKS, true);
}

void CBroadcastClientService::SendFind(const CQvfFindCaptureDeviceReq &req, const COrxString &ip)
{
    // Sent with false, so no waiting request is kept: a search may bring many replies or none, and
    // the reply branch in OnRecvUDPMsg does not look for one.
    SendUDPRequest(m_pHandler, EN_QVF_FIND_LAN_CAPTURE_DEVICE_REQ, req, ip,
                   static_cast<uint16_t>(m_nBroadcastPort), false);
}

void CBroadcastClientService::GetAdapterIPs(std::map<COrxString, COrxString> &out)
{
    std::vector<WinIPInfo> adapters;
    CPublicFunction::GetLocalIP(adapters);
    for (const WinIPInfo &adapter : adapters)
        for (const WinIPAddr &addr : adapter.lstAddr)
            if (addr.bUsable)
                out[COrxString(addr.strIP.c_str())] = COrxString(addr.strBroadcast.c_str());
}

// The local set is rebuilt from scratch, but the broadcast set only grows here: the subnet of an
// adapter that has gone stays in it until CSetBroadcastIPInfo clears the set.
void CBroadcastClientService::RefreshLocalIP()
{
    std::map<COrxString, COrxString> adapters;
    GetAdapterIPs(adapters);
    std::set<COrxString> local;
    for (const auto &entry : adapters) {
        m_setBroadcastIP.insert(entry.second);
        local.insert(entry.first);
        // Compares with the previous set, which is why the swap comes last; an address is logged
        // when it appears and not at each refresh.
        if (m_setLocalIP.count(entry.first) == 0)
            BCS_TRACE_LOG("bc local ip %s, broadcast ip %s", entry.first.c_str(), entry.second.c_str());
    }
    // Configured addresses count as this machine's own even when no adapter carries them.
    local.insert(m_setConfigLocalIP.begin(), m_setConfigLocalIP.end());
    m_setLocalIP.swap(local);
}

void CBroadcastClientService::FillSearch(CQvfFindCaptureDeviceReq &req) const
{
    req.m_nAppType = m_nAppType;
    req.m_strCaptureName = m_strCaptureName;
    req.m_strCaptureInfo = m_strCaptureInfo;
    // Tells the peers whether the capture chain manager, task 1, is present in the dispatcher
    // here.
    req.m_nHasCapture =
        CDispatcherCenter::LazyInstance()->GetOrxTask(QVF_CAPTURE_CHAIN_MANAGER_TYPE, 1) != nullptr ? 1 : 0;
}

// ---------------------------------------------------------------- platform messages

int CBroadcastClientService::OnOrxService(CSetCaptureNameReq &rec, const COrxMsgAddr &)
{
    BCS_TRACE_LOG("CBroadcastClientService receive CSetCaptureNameReq from local server, name: %s, info: %s, tick[%u]",
                  rec.m_strName.c_str(), rec.m_strInfo.c_str(), TuGetTickCount());
    // Nothing is sent now; the new name and info go out with the next search pass, which fills its
    // request from these members.
    m_strCaptureName = rec.m_strName;
    m_strCaptureInfo = rec.m_strInfo;
    return 0;
}

int CBroadcastClientService::OnOrxService(CSetBroadcastIPInfo &rec, const COrxMsgAddr &)
{
    BCS_TRACE_LOG("CBroadcastClientService receive CSetBroadcastIPInfo from ui, port[%d], tick[%u]", rec.m_nPort,
                  TuGetTickCount());
    // Port 0 means no change, so the port in use stays.
    if (rec.m_nPort != 0)
        m_nBroadcastPort = rec.m_nPort;
    // The message replaces both configured sets instead of adding to them. Adapter subnets dropped
    // here return with the next RefreshLocalIP, which also brings the new configured addresses
    // into m_setLocalIP.
    m_setBroadcastIP.clear();
    m_setBroadcastIP.insert(kAllHosts);
    m_setBroadcastIP.insert(rec.m_lstIP2.begin(), rec.m_lstIP2.end());
    m_setConfigLocalIP.clear();
    m_setConfigLocalIP.insert(rec.m_lstIP1.begin(), rec.m_lstIP1.end());
    // The broadcast server service on this node gets the same settings.
    Send(rec, Here(QVF_BROADCAST_SERVER_SERVICE_TYPE, 1));
    return 0;
}

int CBroadcastClientService::OnOrxService(CQvfFindCaptureDeviceReq &rec, const COrxMsgAddr &from)
{
    const uint32_t now = TuGetTickCount();
    BCS_TRACE_LOG("[%p] CBroadcastClientService receive CQvfFindCaptureDeviceReq from ui, tick[%u]",
                  static_cast<void *>(this), now);
    // Comes before the sending loop, so that the subnet broadcast addresses found now are already
    // part of this first pass.
    RefreshLocalIP();
    m_nRefreshTick = now;
    // A nonzero tick marks the search as running for OnTimeOut. A repeated find request restarts
    // the gaps at 500 ms and moves the reports to its sender.
    m_nSearchTick = now;
    m_uiAddr = from;
    m_nSearchInterval = SEARCH_INTERVAL_START;
    // Overwrites the application type, name, info and capture flag in the received request with
    // this service's own values before it goes out.
    FillSearch(rec);
    for (const COrxString &ip : m_setBroadcastIP)
        SendFind(rec, ip);
    // Extra search addresses for networks where broadcasts do not pass; only dotted IPv4 lines,
    // and only so many, go out.
    std::ifstream file(kFakeIPFile);
    std::string line;
    // The limit counts lines read, blank and rejected ones included. If the file cannot be opened,
    // getline fails at once and the loop does nothing.
    for (unsigned n = 0; n < FAKE_IP_MAX_LINES && std::getline(file, line); ++n) {
        // getline strips only the line feed, so a file with CRLF ends would otherwise fail the
        // address check.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (line.size() > FAKE_IP_MAX_LINE || !IsDottedIPv4(line)) {
            ORX_LOG_WARNING("CBroadcastClientService skips a line of %s that is no IPv4 address", kFakeIPFile);
            continue;
        }
        SendFind(rec, COrxString(line.c_str()));
    }
    RestartTimer();
    return 0;
}

void CBroadcastClientService::RefreshIfStale(uint32_t now)
{
    // The unsigned difference survives a wrap of the tick counter: a refresh at 4294967096 seen at
    // 200 gives 400. An empty set is refreshed on each call, whatever its age.
    if (m_setLocalIP.empty() || now - m_nRefreshTick > LOCAL_IP_REFRESH) {
        m_nRefreshTick = now;
        RefreshLocalIP();
    }
}

void CBroadcastClientService::OnDeviceReport(CQvfFindCaptureDeviceRsp &rsp, uint32_t now)
{
    BCS_TRACE_LOG("CBroadcastClientService receive CQvfFindCaptureDeviceRsp from the device[%s,%s] capture state %d, "
                  "send to ui, tick[%u]",
                  rsp.m_strIP.c_str(), rsp.m_strName.c_str(), rsp.m_nCaptureState, now);
    Send(rsp, m_uiAddr);
}

int CBroadcastClientService::OnOrxService(CQvfFindCaptureDeviceRsp &rec, const COrxMsgAddr &)
{
    const uint32_t now = TuGetTickCount();
    RefreshIfStale(now);
    // The local server also hears this machine's own searches.
    if (m_setLocalIP.count(rec.m_strIP) != 0)
        return 0;
    OnDeviceReport(rec, now);
    return 0;
}

int CBroadcastClientService::OnOrxService(CQvfStopFindCaptureDeviceReq &, const COrxMsgAddr &)
{
    // Tick 0 means no search to OnTimeOut. The timer itself runs on, since probes and waiting
    // requests still depend on it.
    m_nSearchTick = 0;
    m_nSearchInterval = SEARCH_INTERVAL_START;
    return 0;
}

int CBroadcastClientService::OnOrxService(CQvfViewCaptureDeviceReq &rec, const COrxMsgAddr &)
{
    const uint32_t now = TuGetTickCount();
    BCS_TRACE_LOG("CBroadcastClientService receive CQvfViewCaptureDeviceReq from ui, ip %s, tick[%u]",
                  rec.m_strIP.c_str(), now);
    RestartTimer();
    // Sent with true, so the request waits until its reply removes it or CheckRequestTimeOut gives
    // it up.
    SendUDPRequest(m_pHandler, EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ, rec, rec.m_strIP,
                   static_cast<uint16_t>(m_nBroadcastPort), true);
    // Both maps get the same key together, which OnTimeOut relies on. Starting at now puts the
    // first probe about a second away and counts the silence from this request.
    m_mapAliveTick[rec.m_strIP] = now;
    m_mapProbeTick[rec.m_strIP] = now;
    return 0;
}

int CBroadcastClientService::OnOrxService(CQvfStopViewCaptureDeviceReq &rec, const COrxMsgAddr &)
{
    BCS_TRACE_LOG("CBroadcastClientService receive CQvfStopViewCaptureDeviceReq from udp source, tick[%u]",
                  TuGetTickCount());
    // A device that is not being viewed gets no stop datagram.
    if (m_mapAliveTick.count(rec.m_strIP) == 0)
        return 0;
    SendUDPRequest(m_pHandler, EN_QVF_STOP_VIEW_LAN_CAPTURE_DEVICE_REQ, rec, rec.m_strIP,
                   static_cast<uint16_t>(m_nBroadcastPort), true);
    // Removing both entries ends the probes and the not-alive notices for this device.
    m_mapAliveTick.erase(rec.m_strIP);
    m_mapProbeTick.erase(rec.m_strIP);
    return 0;
}

int CBroadcastClientService::OnOrxService(CQvfLanUDPPublishStopped &rec, const COrxMsgAddr &)
{
    // m_strSessionID holds the peer's IP here: it is a key of the same maps and the datagram's
    // destination below. With m_bActive set, only the viewing state is dropped and the peer is not
    // told.
    if (rec.m_bActive) {
        m_mapAliveTick.erase(rec.m_strSessionID);
        m_mapProbeTick.erase(rec.m_strSessionID);
        return 0;
    }
    BCS_TRACE_LOG("CBroadcastClientService receive CQvfLanUDPPublishStopped from publish, send to remote server[%s], "
                  "tick[%u]",
                  rec.m_strSessionID.c_str(), TuGetTickCount());
    SendUDPRequest(m_pHandler, EN_QVF_PUBLISH_STOPPED_NOTIFY_REQ, rec, rec.m_strSessionID,
                   static_cast<uint16_t>(m_nBroadcastPort), true);
    return 0;
}

int CBroadcastClientService::OnOrxService(CQvfPublishInitNotify &rec, const COrxMsgAddr &)
{
    BCS_TRACE_LOG("CBroadcastClientService receive CQvfPublishInitNotify from udp publish, send to %s, tick[%u]",
                  rec.m_strIP.c_str(), TuGetTickCount());
    SendUDPRequest(m_pHandler, EN_QVF_PUBLISH_INIT_NOTIFY_REQ, rec, rec.m_strIP,
                   static_cast<uint16_t>(m_nBroadcastPort), true);
    return 0;
}

int CBroadcastClientService::OnOrxService(CQvfCommonUDPMsg &rec, const COrxMsgAddr &)
{
    // The content is the users' text: it stays out of the log.
    BCS_TRACE_LOG("CBroadcastClientService send CQvfCommonUDPMsg to %s, type %d, seqno %d, length %u, tick[%u]",
                  rec.m_strIP.c_str(), static_cast<int>(rec.m_nMsgType), static_cast<int>(rec.m_nSeqNo),
                  static_cast<unsigned>(rec.m_strContent.size()), TuGetTickCount());
    SendUDPRequest(m_pHandler, EN_QVF_COMMON_UDP_MSG_REQ, rec, rec.m_strIP, static_cast<uint16_t>(m_nBroadcastPort),
                   true);
    return 0;
}

int CBroadcastClientService::OnOrxService(CQvfTrans2PeerMsg &rec, const COrxMsgAddr &)
{
    BCS_TRACE_LOG("CBroadcastClientService send CQvfTrans2PeerMsg to %s, type %u, sid %u, tick[%u]",
                  rec.m_strPeerAddr.c_str(), rec.m_nCmd, rec.m_nSessionId, TuGetTickCount());
    CQvfCommonRawUDPMsg raw;
    raw.m_strIP = rec.m_strPeerAddr;
    raw.m_nCmd = rec.m_nCmd;
    raw.m_nSessionId = rec.m_nSessionId;
    // A null pointer or a length of 0 skips the copy step, and the message still goes out with its
    // command and session ID.
    if (rec.m_pData.m_ptr && rec.m_nDataLen > 0)
        raw.m_data.Assign(rec.m_pData.m_ptr, rec.m_nDataLen);
    // The block must still be alive while raw is built and sent, so its release comes after this
    // call.
    SendUDPRequest(m_pHandler, EN_QVF_COMMON_RAW_UDP_MSG_REQ, raw, rec.m_strPeerAddr,
                   static_cast<uint16_t>(m_nBroadcastPort), true);
    // The sender handed its reference over with the message.
    if (rec.m_pData.m_ptr)
        RcRelease(rec.m_pData.m_ptr);
    // Cleared so that the released pointer cannot be used or released again through the message.
    rec.m_pData.m_ptr = nullptr;
    return 0;
}

// ---------------------------------------------------------------- datagrams

int CBroadcastClientService::OnRecvUDPMsg(const char *data, uint32_t length, const COrxString &ip, uint16_t)
{
    CUDPMsgHeader header;
    // Runs before anything else reads the datagram: the type switch and DecodeUDPBody depend on
    // the header it fills.
    switch (CheckUDPDatagram(data, length, header)) {
    case UDP_CHECK_OK:
        break;
    case UDP_CHECK_TOO_SHORT:
        ORX_LOG_ERROR("broadcast client failed to read udp msg length[%d].", static_cast<int>(length));
        return -1;
    case UDP_CHECK_TOO_LONG:
    case UDP_CHECK_LENGTH_MISMATCH:
        ORX_LOG_ERROR("broadcast client udp msg len %d != real len %d", static_cast<int>(header.m_nTotalLen),
                      static_cast<int>(length));
        return -1;
    }
    const uint32_t now = TuGetTickCount();
    switch (header.m_nType) {
    case EN_QVF_FIND_LAN_CAPTURE_DEVICE_RSP: {
        CQvfFindCaptureDeviceRsp rsp;
        if (DecodeUDPBody(data, header, rsp)) {
            // The sender's address from the socket replaces whatever the body carries, so the
            // report names the machine that really answered.
            rsp.m_strIP = ip;
            RefreshIfStale(now);
            OnDeviceReport(rsp, now);
        }
        break;
    }
    case EN_QVF_VIEW_LAN_CAPTURE_DEVICE_RSP: {
        CQvfViewCaptureDeviceRsp rsp;
        // Decoding comes first, so a broken reply leaves the request waiting for a good one or its
        // time-out. A late or repeated reply finds nothing waiting and is ignored.
        if (DecodeUDPBody(data, header, rsp) && RemoveWaitingRequest(EN_QVF_VIEW_LAN_CAPTURE_DEVICE_REQ, ip)) {
            rsp.m_strIP = ip;
            BCS_TRACE_LOG("CBroadcastClientService receive CQvfViewCaptureDeviceRsp from the device[%s] will be "
                          "viewed, tick[%u]",
                          ip.c_str(), now);
        }
        break;
    }
    case EN_QVF_STOP_VIEW_LAN_CAPTURE_DEVICE_RSP:
    case EN_QVF_PUBLISH_STOPPED_NOTIFY_RSP:
    case EN_QVF_PUBLISH_INIT_NOTIFY_RSP:
    case EN_QVF_COMMON_UDP_MSG_RSP:
    case EN_QVF_COMMON_RAW_UDP_MSG_RSP:
        // These replies are plain acknowledgements: the body is not decoded, and the type is
        // mapped back to the request it answers.
        RemoveWaitingRequest(QVF_MSG::LanWaitingRequestOf(header.m_nType), ip);
        break;
    case EN_QVF_LAN_KEEP_ALIVE_RSP: {
        // Looked up with find and not with [], so a late answer from a device no longer viewed
        // does not put it back into the map.
        auto it = m_mapAliveTick.find(ip);
        if (it != m_mapAliveTick.end())
            it->second = now;
        break;
    }
    default:
        ORX_LOG_WARNING("Unknown msg type %d", static_cast<int>(header.m_nType));
        return -1;
    }
    return 0;
}

int CBroadcastClientService::OnTimeOut()
{
    const uint32_t now = TuGetTickCount();
    CheckRequestTimeOut(m_pHandler);
    // m_nTimeOut is in seconds and the ticks are in milliseconds: 5 would give 5000.
    const uint32_t silent = static_cast<uint32_t>(m_nTimeOut) * 1000u;
    for (auto &probe : m_mapProbeTick) {
        // Tested once per timer call, so the real gap is 1000 ms plus up to one timer period.
        if (now - probe.second >= PROBE_INTERVAL) {
            probe.second = now;
            // Needs no waiting request: an answer is noticed through m_mapAliveTick, and a missing
            // one through the silence test below.
            SendUDPRequest(m_pHandler, EN_QVF_LAN_KEEP_ALIVE_REQ, probe.first, static_cast<uint16_t>(m_nBroadcastPort),
                           false);
        }
        // The entry exists because both maps are filled and erased together. Were it missing, []
        // would create it with tick 0 and the device could be reported at once.
        uint32_t &alive = m_mapAliveTick[probe.first];
        if (now - alive >= silent) {
            // Restarts the silence period, so the notice comes once per period and not at each
            // timer call. The probes go on, and a device that answers again stops the notices.
            alive = now;
            ORX_LOG_INFO("send CQvfCaptureDeviceNotAliveNotify to ui, ip %s", probe.first.c_str());
            CQvfCaptureDeviceNotAliveNotify notice;
            notice.m_strIP = probe.first;
            Send(notice, m_uiAddr);
        }
    }
    if (m_nSearchTick != 0 && now - m_nSearchTick >= m_nSearchInterval) {
        m_nSearchTick = now;
        // Starting from 500 ms, the gaps run 500, 1000, 1500 and so on; after nine repeats the gap
        // is 5000 ms, and the tenth is capped there.
        m_nSearchInterval += SEARCH_INTERVAL_STEP;
        if (m_nSearchInterval > SEARCH_INTERVAL_MAX)
            m_nSearchInterval = SEARCH_INTERVAL_MAX;
        CQvfFindCaptureDeviceReq req;
        // Filled anew for each pass, so a changed capture name or a capture chain started
        // meanwhile shows in the next one.
        FillSearch(req);
        for (const COrxString &ip : m_setBroadcastIP)
            SendFind(req, ip);
    }
    return 0;
}

// Only logs: no request is repeated here and the user's task is not told. A viewed device that
// stays silent is reported by OnTimeOut instead.
void CBroadcastClientService::OnRequestTimeOut(uint32_t type, const COrxString &ip, uint16_t port)
{
    const char *name = QVF_MSG::LanRequestName(type);
    tbaisc_printf(kTraceLevel, "OnRequestTimeOut %s[%u] send to %s:%d", name, type, ip.c_str(), port);
    ORX_LOG_WARNING("OnRequestTimeOut %s[%u] send to %s:%d", name, type, ip.c_str(), port);
}

COrxService *CBroadcastClientFactory::CreateOrxService()
{
    auto *service = new (std::nothrow) CBroadcastClientService;
    if (!service)
        return nullptr;
    // The task ID is counted up only after a successful allocation, so the first service made gets
    // ID 1 and a failure uses none up.
    service->SetTaskType(QVF_BROADCAST_CLIENT_SERVICE_TYPE);
    service->SetTaskID(++m_nCount);
    return service;
}
