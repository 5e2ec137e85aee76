/*
 * Relays messages between local services and a remote server. OnOrxServiceMessage decodes a local
 * message by table and calls its OnOrxService overload, which sends a frame and mostly keeps a
 * pending session under an internal number. OnKvpMessage does the same for server frames, whose
 * handlers find the session, restore the requester's number and reply. A session without an answer
 * ends by time-out with an error reply. A tick keeps the registration alive, and status changes go
 * to the subscribed addresses. Maps and flags are shared without a lock, so all of it has to run
 * on one thread.
 */
#include "qvf/plugin/relaygw/relaygw.h"

#include "orx/codec/orx_codec/orx_list.h"
#include "orx/base/orx_node_state.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_mask.h"
#include "orx/orx_thread_task.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_types.h"
#include "qvf/message/qvf_user_msg.h"

#include <cinttypes>
#include <cstring>
#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <new>

namespace {

// System property of the common library that lets the carrier lines show whole bodies instead of
// their first 512 bytes; off unless someone debugging sets it. Secrets stay masked either way.
const int kFullBodyProperty = 137;
// Keep-alive ticks without an answer before the reconnect requests begin.
const int32_t kFirstReconnectTick = 3;

// Texts of CDeliveryErrorMsg: the first goes with result -1 when the request was not sent, the
// second with -2 when it was sent and no answer came in time.
const char *const kDeliveryFailed = "delivery req msg to server failed";
const char *const kDeliveryTimeOut = "delivery req msg to server timer out";

// What a log line shows of a carried text: the redacted text, cut at the log cap unless the debug
// switch asks for the whole body.
COrxString BodyForLog(const CKvCommonMsg &msg)
{
    const unsigned len = msg.m_strBody.length();
    char head[32];
    // The prefix gives the full length, so a reader of the log can tell that a body was cut.
    std::snprintf(head, sizeof head, "len:%u ", len);
    COrxString text(head);
    const bool whole = tbasic_get_system_property(kFullBodyProperty) != 0;
    // With the switch on, the limit is the body's length but never less than the cap: a 2000-byte
    // body gets 2000, a 100-byte one keeps the cap.
    text += QVF_MSG::RedactCarriedText(msg.m_nMsgType, msg.m_strBody.c_str(), len,
                                       whole ? std::max(len, QVF_MSG::kLogTextCap) : QVF_MSG::kLogTextCap);
    return text;
}

} // namespace

// ------------------------------------------------------------------------------ dispatch tables

struct CRelaygw::SLocalEntry {
    // Compared with the message's type. The first match wins, so a type listed twice would reach
    // only its first decoder.
    int type;
    int (CRelaygw::*decode)(COrxMsg *msg);
};

// The server side's row: its decoder gets the raw frame body and the id of the connection that
// brought it, which the handlers need to tell the server's link from a side connection.
struct CRelaygw::SServerEntry {
    uint32_t type;
    int (CRelaygw::*decode)(const char *body, uint32_t length, uint32_t handleId);
};

// In the order the types are advertised (35 is not: it reaches the gateway by address only).
const CRelaygw::SLocalEntry CRelaygw::s_localTable[] = {
    {45033, &CRelaygw::DecodeLocal<QVF_GW::CStartRecordByUrlReq>},
    {45034, &CRelaygw::DecodeLocal<QVF_GW::CStopRecordByIdReq>},
    {QVF_MSG_KV_COMMON, &CRelaygw::DecodeLocal<CKvCommonMsg>},
    {45356, &CRelaygw::DecodeLocal<CQvfConnectServer>},
    {45357, &CRelaygw::DecodeLocal<QVF_GW::CQvfDisconnectServer>},
    {45004, &CRelaygw::DecodeLocal<CStartPlayReq>},
    {45369, &CRelaygw::DecodeLocal<QVF_GW::CQvfConfigServerConnection>},
    {45399, &CRelaygw::DecodeLocal<CQvfConnectionControl>},
    {45054, &CRelaygw::DecodeLocal<CDownloadFRBlackListReq>},
    {45409, &CRelaygw::DecodeLocal<QVF_GW::CQvfRegistOcx>},
    {55013, &CRelaygw::DecodeLocal<QVF_GW::CSDKGetFaceRecPersonPicInfoReq>},
    {55043, &CRelaygw::DecodeLocal<QVF_GW::CSDKDownloadSnapReq>},
    {55021, &CRelaygw::DecodeLocal<QVF_GW::CSDKAddFaceRecPersonPicInfoReq>},
    {55029, &CRelaygw::DecodeLocal<QVF_GW::CSDKModFaceRecPersonPicInfoReq>},
    {54262, &CRelaygw::DecodeLocal<CReportGpsReq>},
    {45436, &CRelaygw::DecodeLocal<QVF_GW::CCmMsgRawData>},
    {45441, &CRelaygw::DecodeLocal<CCmGetCallIdReq>},
    {45451, &CRelaygw::DecodeLocal<QVF_GW::CCmKeyServerReq>},
    {45443, &CRelaygw::DecodeLocal<QVF_GW::CCmAddUserReq>},
};

// Frame types may share a record and so a handler: both call-id answers reach one, and the
// add-user and modify-picture answers reach another, which tells them apart by the type kept in
// the pending session.
const CRelaygw::SServerEntry CRelaygw::s_serverTable[] = {
    {QVF_GW::GW_KVP_COMMON, &CRelaygw::DecodeServer<CKvCommonMsg>},
    {QVF_GW::GW_KVP_DYNAMIC_URL_RSP, &CRelaygw::DecodeServer<QVF_GW::CGetDynamicUrlSTCRsp>},
    {QVF_GW::GW_KVP_PLAYBACK_RSP, &CRelaygw::DecodeServer<QVF_GW::CPlaybackSTCRsp>},
    {QVF_GW::GW_KVP_START_MOBILE_RECORD_RSP, &CRelaygw::DecodeServer<QVF_GW::CStartMobileRecordRsp>},
    {QVF_GW::GW_KVP_STOP_MOBILE_RECORD_RSP, &CRelaygw::DecodeServer<QVF_GW::CStopMobileRecordRsp>},
    {QVF_GW::GW_KVP_START_RECORD_RSP, &CRelaygw::DecodeServer<QVF_GW::CStartRecordRsp>},
    {QVF_GW::GW_KVP_STOP_RECORD_RSP, &CRelaygw::DecodeServer<QVF_GW::CStopRecordRsp>},
    {QVF_GW::GW_KVP_KEY_SERVER_DATA, &CRelaygw::DecodeServer<QVF_GW::CKeyServerRawData>},
    {QVF_GW::GW_KVP_CREATE_CALL_ID_RSP, &CRelaygw::DecodeServer<QVF_GW::CEncryptCallIDRsp>},
    {QVF_GW::GW_KVP_GET_CALL_ID_RSP, &CRelaygw::DecodeServer<QVF_GW::CEncryptCallIDRsp>},
    {QVF_GW::GW_KVP_ADD_USER_OWK_RSP, &CRelaygw::DecodeServer<QVF_GW::CResultSessionRsp>},
    {QVF_GW::GW_KVP_BLACK_LIST_RSP, &CRelaygw::DecodeServer<QVF_GW::CQVFGetFaceFeatureCodeRsp>},
    {QVF_GW::GW_KVP_GET_PIC_RSP, &CRelaygw::DecodeServer<QVF_GW::CSDKGetFaceRecPersonPicInfoRsp>},
    {QVF_GW::GW_KVP_ADD_PIC_RSP, &CRelaygw::DecodeServer<QVF_GW::CSDKAddFaceRecPersonPicInfoRsp>},
    {QVF_GW::GW_KVP_MOD_PIC_RSP, &CRelaygw::DecodeServer<QVF_GW::CResultSessionRsp>},
    {QVF_GW::GW_KVP_SNAP_RSP, &CRelaygw::DecodeServer<QVF_GW::CSDKDownloadSnapRsp>},
};

int CRelaygw::LocalTypeCount() { return static_cast<int>(sizeof s_localTable / sizeof s_localTable[0]); }
// The index must lie in 0..LocalTypeCount() - 1, as it is used unchecked. QVF_MSG_KV_COMMON is
// counted here although OnOrxServiceMessage leaves it out of the types it lists.
int CRelaygw::LocalType(int index) { return s_localTable[index].type; }

// Overload resolution on T picks the OnOrxService handler, so a new local message needs a table
// row and an overload for its record. The handler gets the sender's address along with the record,
// as replies go there.
template <class T>
int CRelaygw::DecodeLocal(COrxMsg *msg)
{
    return QVF_MSG::DecodeOrxMsgAndCall<T>(msg, [&](T &rec) { return OnOrxService(rec, msg->GetSrcMsgAddr()); });
}

// Gives -1 before any handler runs when the body does not decode. OnKvpMessage reads -1 in just
// that sense, so an OnKvpService overload must report its own failures with another value, such as
// -2.
template <class T>
int CRelaygw::DecodeServer(const char *body, uint32_t length, uint32_t handleId)
{
    T rec;
    if (QVF_MSG::DecodeBinary(rec, body, length) != 0)
        return -1;
    return OnKvpService(rec, handleId);
}

// ------------------------------------------------------------------------------ lifecycle

CRelaygw::CRelaygw()
    : m_bRegistered(false), m_bOnlineNotified(false), m_nHandleID(-1), m_bEnableLongConnect(false),
      m_nLongConnectInterval(5), m_nMsgTimeOut(15), m_nKeepAliveTimeOut(1800), m_nInternalSeqNo(0),
      m_strUserTokenID("-1"), m_nTimeOutCount(0), m_pWaitRegisterTimer(new CWaitRegisterTimerHandler(this))
{
}

CRelaygw::~CRelaygw()
{
    ORX_LOG_INFO("CRelaygw::~CRelaygw");
    // The handler was built with a pointer to this object and may still be known to the timer, so
    // it is cancelled before it is deleted.
    if (m_pWaitRegisterTimer) {
        CancelTimer(m_pWaitRegisterTimer);
        delete m_pWaitRegisterTimer;
        m_pWaitRegisterTimer = nullptr;
    }
    // Sessions still pending when the task never ran its exit.
    FreeSessions();
}

// Each value is written twice, into m_kvpSettings and through the service's setter. OnConnected,
// EnableLongConnect and the CQvfConfigServerConnection handler change both in the same way; a
// change to one alone would let the kept copy drift from what the service uses.
void CRelaygw::ApplyStartSettings()
{
    m_kvpSettings.hbInterval = START_HB_INTERVAL;
    m_kvpSettings.maxLostHB = START_MAX_LOST_HB;
    m_kvpSettings.maxReconnect = START_MAX_RECONNECT;
    m_kvpSettings.reconnectInterval = START_RECONNECT_INTERVAL;
    m_kvpSettings.connectTimeout = START_CONNECT_TIMEOUT;
    SetHBInterval(START_HB_INTERVAL);
    SetMaxLostHB(START_MAX_LOST_HB);
    SetMaxReconnectNum(START_MAX_RECONNECT);
    SetReconnectTimeValue(START_RECONNECT_INTERVAL);
    SetConnectTimeoutValue(START_CONNECT_TIMEOUT);
}

int CRelaygw::OnInit()
{
    ORX_LOG_INFO("CRelaygw::OnInit[%p]", static_cast<void *>(this));
    if (CKvpClientService::OnInit() != 0) {
        ORX_LOG_ERROR("service oninit failed");
        return -1;
    }
    ApplyStartSettings();
    // Started last, once the service's own init has succeeded, so a failed OnInit leaves no timer
    // running.
    SetTimer(m_pWaitRegisterTimer, KEEP_ALIVE_TICKS, true);
    return 0;
}

// Pending sessions are cancelled and freed here, on the task's thread, so that no timer of
// the task still points at one (the sessions would otherwise outlive their map).
int CRelaygw::OnExit()
{
    FreeSessions();
    // Cancelled but not deleted: the handler stays with the object until the destructor frees it.
    if (m_pWaitRegisterTimer)
        CancelTimer(m_pWaitRegisterTimer);
    return CKvpClientService::OnExit();
}

// Ends the pending sessions of both maps without answering their requesters. The maps are empty
// afterwards, so the destructor's call after OnExit finds nothing to free twice.
void CRelaygw::FreeSessions()
{
    for (auto &entry : m_mapCommonMsgSession) {
        if (entry.second->IsValidTimerHandler())
            CancelTimer(entry.second);
        delete entry.second;
    }
    m_mapCommonMsgSession.clear();
    for (auto &entry : m_mapOwkMsgSession) {
        if (entry.second->IsValidTimerHandler())
            CancelTimer(entry.second);
        delete entry.second;
    }
    m_mapOwkMsgSession.clear();
}

int CRelaygw::OnConnected(const PROT_COMM::COrxIpAddr &addr)
{
    ORX_LOG_INFO("OnConnected %s:%d", addr.GetAddr().c_str(), addr.GetPort());
    // The same fifth of the keep-alive time that OnKeepAliveTick takes as its limit: the initial
    // 1800 gives 360 attempts. It is set again at each connect and so replaces a number that
    // CQvfConfigServerConnection gave before.
    m_kvpSettings.maxReconnect = m_nKeepAliveTimeOut / 5;
    SetMaxReconnectNum(static_cast<uint32_t>(m_kvpSettings.maxReconnect));
    // Only the server's own link follows the long-connect setting. Here it is applied to the fresh
    // connection without a message to the server.
    if (addr == m_serverAddr)
        EnableLongConnect(m_serverAddr, false);
    return 0;
}

int CRelaygw::OnConnectFailed(const PROT_COMM::COrxIpAddr &addr)
{
    ORX_LOG_ERROR("OnConnectFailed, Addr[%s:%d]", addr.GetAddr().c_str(), addr.GetPort());
    tbaisc_printf(TBASIC_TRACE_LEVEL, "OnConnectFailed, Addr[%s:%d]", addr.GetAddr().c_str(), addr.GetPort());
    return -1;
}

// Moves the miss counter forward only: 0, 1 or 2 become 3, while a higher count stays, so repeated
// drops do not put off the offline limit. Without a registration the counter is left alone.
void CRelaygw::OnNetworkError(CKvpHandler *handler)
{
    ORX_LOG_INFO("OnNetworkError CKvpHandler[%p] tick[%u]", static_cast<void *>(handler), TuGetTickCount());
    // The link is gone, so a keep-alive on it can only go unanswered: the next tick already
    // asks for the registration back and tells the subscribers the client is reconnecting
    // (within one tick of the drop rather than three, so a person sees it in seconds).
    if (m_nTimeOutCount < kFirstReconnectTick && m_bRegistered)
        m_nTimeOutCount = kFirstReconnectTick;
    CKvpClientService::OnNetworkError(handler);
}

int CRelaygw::DisConnect(uint32_t handleId) { return CKvpClientService::DisConnect(handleId); }

// Applies m_bEnableLongConnect to the connection of addr and, when announce is set, tells the
// server. Without a connection nothing happens here; OnConnected calls again once the server's
// link is up, so a setting made earlier is not lost.
void CRelaygw::EnableLongConnect(const PROT_COMM::COrxIpAddr &addr, bool announce)
{
    CKvpHandler *handler = GetHandlerByIpaddr(addr);
    if (!handler)
        return;
    // While long connect is on the interval is -1, else START_HB_INTERVAL. It goes to the kept
    // copy, the service and the live handler, so that the present link and the stored settings
    // agree.
    const int16_t interval = m_bEnableLongConnect ? -1 : START_HB_INTERVAL;
    m_kvpSettings.hbInterval = interval;
    SetHBInterval(interval);
    handler->SetHBInterval(interval);
    if (!announce)
        return;
    QVF_GW::CEnableLongConnectMsg msg;
    msg.nEnable = m_bEnableLongConnect ? 1 : 0;
    msg.nInterval = m_bEnableLongConnect ? m_nLongConnectInterval : 5000;
    std::string frame;
    // The send is tried only if the encoding worked. A failure of either is logged and nothing
    // more: the interval set above stays in force.
    if (QVF_GW::EncodeKvpFrame(msg, QVF_GW::GW_KVP_ENABLE_LONG_CONNECT, frame) != 0 ||
        SendFrameByHandle(frame, handler->GetHandleID()) != 0) {
        ORX_LOG_ERROR("[%p]Chain:send CEnableLongConnectMsg to server failed! enable long connect %d, interval %d "
                      "server addr %s",
                      static_cast<void *>(this), msg.nEnable, msg.nInterval, addr.GetAddr().c_str());
        tbaisc_printf(TBASIC_TRACE_LEVEL,
                      "[%p]Chain:send CEnableLongConnectMsg to server failed! enable long connect %d, interval %d "
                      "server addr %s",
                      static_cast<void *>(this), msg.nEnable, msg.nInterval, addr.GetAddr().c_str());
    }
}

// ------------------------------------------------------------------------------ dispatch

int CRelaygw::OnOrxServiceMessage(COrxMsg *msg)
{
    // A type query brings a list in its local pointer, which is filled from the table. A query
    // without a list is treated like any other message and looked up below.
    if (msg->GetMsgType() == ORX_MSG_TYPE_QUERY && msg->GetLocalPtr()) {
        auto *list = static_cast<ORX_CODEC::COrxList<int> *>(msg->GetLocalPtr());
        for (const SLocalEntry &e : s_localTable)
            if (e.type != QVF_MSG_KV_COMMON)
                list->push_back(e.type);
        return 0;
    }
    // The decoder's result is the method's result. An unknown type is logged and counts as
    // handled.
    for (const SLocalEntry &e : s_localTable)
        if (e.type == msg->GetMsgType())
            return (this->*e.decode)(msg);
    QVF_MSG::LogUnknownOrxMsg(msg);
    return 0;
}

// Returns 0 in every case, so a body that does not decode, an unknown type or a handler's failure
// ends here and is not passed to the caller.
int CRelaygw::OnKvpMessage(uint32_t type, const char *body, uint32_t length, uint32_t handleId)
{
    for (const SServerEntry &e : s_serverTable) {
        if (e.type != type)
            continue;
        // -1 is a body that did not decode; the handlers' own failures are other values.
        int rc = (this->*e.decode)(body, length, handleId);
        if (rc == -1)
            ORX_LOG_INFO("decode error, message type:%d", static_cast<int>(type));
        return 0;
    }
    ORX_LOG_INFO("cann't process, may be message type error, message type:%d", static_cast<int>(type));
    return 0;
}

// ------------------------------------------------------------------------------ push

int CRelaygw::BroadcastPushMessage(const CKvCommonMsg &msg)
{
    // The iterator moves on only after a delivery. A failed send erases the address and goes on
    // with the one that erase returns, so a subscriber is dropped at its first failure and the
    // others still get the message.
    for (auto it = m_ocxAddrList.begin(); it != m_ocxAddrList.end();) {
        ORX_LOG_INFO("Push broadcast msg,Addr:%d-%d-%d-%d", it->GetNodeType(), it->GetNodeID(), it->GetTaskType(),
                     it->GetTaskID());
        if (SendOrxMsg(msg, *it) == 0) {
            ++it;
            continue;
        }
        ORX_LOG_ERROR("BroadcastPushMessage failed, msg type: %d", QVF_MSG_KV_COMMON);
        ORX_LOG_INFO("gateway remove ocx ServiceID %d", it->GetTaskID());
        it = m_ocxAddrList.erase(it);
    }
    return 0;
}

// Makes addr the current m_ocxAddr even if it is listed already, so the latest caller becomes the
// fallback for record answers and the receiver of black-list reports. The list holds an address
// once, so that a push does not reach it twice.
void CRelaygw::AddOcxService(const COrxMsgAddr &addr)
{
    m_ocxAddr = addr;
    for (const COrxMsgAddr &a : m_ocxAddrList)
        if (a == addr)
            return;
    ORX_LOG_INFO("gateway add ocx ServiceID %d", addr.GetTaskID());
    m_ocxAddrList.push_back(addr);
}

// A nonzero nRegist subscribes the sender to pushes, 0 takes it off the list. One erase is enough,
// because AddOcxService keeps entries unique; an address not listed is no error. m_ocxAddr keeps
// its value when an address leaves.
int CRelaygw::OnOrxService(const QVF_GW::CQvfRegistOcx &msg, const COrxMsgAddr &src)
{
    if (msg.nRegist != 0) {
        AddOcxService(src);
        return 0;
    }
    for (auto it = m_ocxAddrList.begin(); it != m_ocxAddrList.end(); ++it) {
        if (*it == src) {
            m_ocxAddrList.erase(it);
            break;
        }
    }
    return 0;
}

// ------------------------------------------------------------------------------ connection

int CRelaygw::OnOrxService(const CQvfConnectServer &msg, const COrxMsgAddr &src)
{
    // A running registration belongs to the former connection, so the counter and flags are reset
    // and that connection is closed before the address changes.
    if (m_bRegistered) {
        NotifyConnectStatus(STATUS_ONLINE);
        m_nTimeOutCount = 0;
        m_bRegistered = false;
        m_bOnlineNotified = false;
        DisConnect(static_cast<uint32_t>(m_nHandleID));
    }
    // Only the address is stored; this handler does not open the link itself. The sender is
    // subscribed as well, so that status pushes reach it.
    m_serverAddr = PROT_COMM::COrxIpAddr(msg.m_strServerIP, static_cast<uint16_t>(msg.m_nServerPort));
    AddOcxService(src);
    tbaisc_printf(TBASIC_TRACE_LEVEL, "Chain:Receive connect server req,ipaddr %s, port %d", m_serverAddr.GetAddr().c_str(),
                  m_serverAddr.GetPort());
    ORX_LOG_INFO("Chain:Receive connect server req,ipaddr %s, port %d", m_serverAddr.GetAddr().c_str(),
                 m_serverAddr.GetPort());
    return 0;
}

// Ends the registration without a status push to the subscribers. The server address is kept, so
// HasServerAddr still holds and a common message sent afterwards still has a target.
int CRelaygw::OnOrxService(const QVF_GW::CQvfDisconnectServer &, const COrxMsgAddr &)
{
    m_nTimeOutCount = 0;
    m_bRegistered = false;
    m_bOnlineNotified = false;
    DisConnect(static_cast<uint32_t>(m_nHandleID));
    ORX_LOG_INFO("Chain:CQvfDisconnectServer");
    return 0;
}

// The reconnect number given here lasts until the next OnConnected, which computes it anew from
// the keep-alive time; the lost-heartbeat number is not touched there.
int CRelaygw::OnOrxService(const QVF_GW::CQvfConfigServerConnection &msg, const COrxMsgAddr &)
{
    m_kvpSettings.maxLostHB = static_cast<int16_t>(msg.nMaxLostHB);
    m_kvpSettings.maxReconnect = msg.nMaxReconnectNum;
    SetMaxLostHB(static_cast<int16_t>(msg.nMaxLostHB));
    SetMaxReconnectNum(static_cast<uint32_t>(msg.nMaxReconnectNum));
    tbaisc_printf(TBASIC_TRACE_LEVEL, "Chain:configure Server connection: %d. %d", msg.nMaxLostHB, msg.nMaxReconnectNum);
    ORX_LOG_INFO("Chain:configure Server connection: %d. %d", msg.nMaxLostHB, msg.nMaxReconnectNum);
    return 0;
}

int CRelaygw::OnOrxService(const CQvfConnectionControl &msg, const COrxMsgAddr &)
{
    // Code 0 carries the user's token: the line shows its length only.
    char param[48];
    if (msg.m_nControl == 0)
        std::snprintf(param, sizeof param, "<token, %u bytes>", msg.strParam.length());
    // param is filled for code 0 only and chosen for code 0 only, so it is not read before it has
    // been written.
    const char *shown = msg.m_nControl == 0 ? param : msg.strParam.c_str();
    tbaisc_printf(TBASIC_TRACE_LEVEL, "Chain::CQvfConnectionControl: %d, strParam: %s, nParam: %d", msg.m_nControl,
                  shown, msg.nParam);
    ORX_LOG_INFO("Chain::CQvfConnectionControl: %d, strParam: %s, nParam: %d", msg.m_nControl, shown, msg.nParam);
    switch (msg.m_nControl) {
    // A token that is not empty marks the client as registered, which lets OnKeepAliveTick start
    // sending. An empty one clears the mark but does not close the connection.
    case 0:
        m_strUserTokenID = msg.strParam;
        m_bRegistered = msg.strParam.length() != 0;
        break;
    // 1 turns long connect on and 2 turns it off; nParam is stored in both cases. While
    // unregistered the choice is just kept, and OnConnected applies it when the server's link
    // comes up.
    case 1:
    case 2:
        m_bEnableLongConnect = msg.m_nControl == 1;
        m_nLongConnectInterval = msg.nParam;
        if (m_bRegistered)
            EnableLongConnect(m_serverAddr, true);
        break;
    // Sends a keep-alive at once, between ticks. The miss counter is not raised for it, but an
    // answer clears the counter as usual.
    case 3:
        if (m_bRegistered)
            SendKeepAlive();
        break;
    // Goes out with the keep-alives from now on, until this code or a GPS report replaces it. An
    // empty text leaves the field out of the request.
    case 4:
        m_strUserInfo = msg.strParam;
        break;
    default:
        break;
    }
    return 0;
}

// A report counts only while registered and only with the current token, so one that belongs to an
// earlier login is passed over. Nothing is sent here: the encoded position replaces m_strUserInfo
// and travels with the next keep-alive. If encoding fails or gives an empty text, the former info
// stays.
int CRelaygw::OnOrxService(const CReportGpsReq &msg, const COrxMsgAddr &)
{
    ORX_LOG_INFO("Report gps info.");
    if (!m_bRegistered || !(msg.m_strUserTokenID == m_strUserTokenID) || !msg.m_stGpsInfo.IsPresent())
        return 0;
    COrxString text;
    if (EncodeMsgToJson(msg.m_stGpsInfo.Get(), text) == 0 && text.length() != 0)
        m_strUserInfo = text;
    return 0;
}

// ------------------------------------------------------------------------------ registration

void CRelaygw::DropRegistration()
{
    // The flags are cleared before the link is closed. With m_bRegistered false, neither
    // OnNetworkError nor the tick reacts to the lost link, so closing on purpose cannot set off
    // the reconnect requests. Subscribers are not told here; callers that want that call
    // NotifyConnectStatus afterwards.
    m_nTimeOutCount = 0;
    m_bRegistered = false;
    m_bOnlineNotified = false;
    DisConnect(static_cast<uint32_t>(m_nHandleID));
}

// Takes from a server message what concerns the gateway's own state; passing the message on is
// left to OnKvpService. Types not listed change nothing.
void CRelaygw::OnUserRegisterMsg(const CKvCommonMsg &msg)
{
    switch (msg.m_nMsgType) {
    case QVF_GW::GW_USER_REGISTER_RSP: {
        ORX_LOG_INFO("receive CUserRegisterRsp, msg type=%d, tick=%u", msg.m_nMsgType, TuGetTickCount());
        CUserRegisterRsp rsp;
        // A server timeout of 600 is stored as 720, which makes the tick limit 144. A refused
        // login, an unreadable body or an absent timeout keeps the former value. The login does
        // not set m_bRegistered: that waits for the token in control code 0.
        if (DecodeJsonToMsg(rsp, msg.m_strBody) == 0 && rsp.nResultCode == 0 && rsp.nUserTimeout.IsPresent())
            m_nKeepAliveTimeOut = static_cast<int32_t>(rsp.nUserTimeout.Get()) + 120;
        break;
    }
    // The unregister answer and the kickout both end the registration without a status push.
    // OnKvpService still passes the message itself to its requester or, when its number is
    // negative, to the subscribers.
    case 54007:
        ORX_LOG_INFO("receive CUserUnRegisterRsp, msg type=%d, tick=%u", msg.m_nMsgType, TuGetTickCount());
        DropRegistration();
        break;
    case 54021:
        ORX_LOG_INFO("receive CNotifyUserKickout, msg type=%d, tick=%u", msg.m_nMsgType, TuGetTickCount());
        DropRegistration();
        break;
    case QVF_GW::GW_USER_KEEP_ALIVE_RSP: {
        QVF_GW::CUserKeepAliveRsp rsp;
        if (DecodeJsonToMsg(rsp, msg.m_strBody) != 0)
            break;
        ORX_LOG_INFO("receive CUserKeepAliveRsp, msg type=%d, ResultCode=%d, tick=%u", msg.m_nMsgType,
                     rsp.nResultCode, TuGetTickCount());
        // An answer that decodes shows that the server is reachable, so the misses are cleared
        // before the result is looked at. A nonzero result then ends the registration and reports
        // offline.
        m_nTimeOutCount = 0;
        if (rsp.nResultCode != 0) {
            DropRegistration();
            NotifyConnectStatus(STATUS_OFFLINE);
        }
        break;
    }
    case QVF_GW::GW_USER_RECONNECT_RSP: {
        ORX_LOG_INFO("receive CUserReconnectRsp, msg type=%d", msg.m_nMsgType);
        QVF_GW::CUserReconnectRsp rsp;
        if (DecodeJsonToMsg(rsp, msg.m_strBody) != 0)
            break;
        if (rsp.nResultCode == 0) {
            // Keeps subscribers from hearing "online" twice for one recovery. OnKeepAliveTick
            // clears the flag with each reconnect request, so the first good answer after an
            // outage is reported and a second one is not.
            if (!m_bOnlineNotified) {
                NotifyConnectStatus(STATUS_ONLINE);
                m_bOnlineNotified = true;
            }
            m_nTimeOutCount = 0;
            m_bRegistered = true;
        } else {
            // A refusal ends the cycle: with m_bRegistered false the tick sends no more requests
            // until a new token arrives through control code 0.
            DropRegistration();
            NotifyConnectStatus(STATUS_OFFLINE);
        }
        break;
    }
    default:
        break;
    }
}

// Sends straight to the server without a pending session or timer. A lost answer shows only in
// m_nTimeOutCount, which keeps rising until an answer clears it.
int CRelaygw::SendKeepAlive()
{
    QVF_GW::CUserKeepAliveReq req;
    req.strUserTokenID = m_strUserTokenID;
    if (m_strUserInfo.length() != 0)
        req.strUserInfo = m_strUserInfo;
    CKvCommonMsg msg;
    if (EncodeMsgToJson(req, msg.m_strBody) != 0)
        return -1;
    msg.m_nMsgType = QVF_GW::GW_USER_KEEP_ALIVE_REQ;
    // A fixed number is enough, as OnKvpService takes the answer by its message type before it
    // looks at sequence numbers. So it cannot be mistaken for the answer to a relayed request
    // numbered 1.
    msg.m_nSeqNo = 1;
    msg.m_nSender = -1;
    msg.m_bNotify = false;
    return SendToServer(msg, QVF_GW::GW_KVP_COMMON);
}

// Asks the server to take the client back by its token alone, without the user info. As with the
// keep-alive, the answer is found by type, and no session waits for it.
int CRelaygw::SendReconnect()
{
    QVF_GW::CUserReconnectReq req;
    req.strUserTokenID = m_strUserTokenID;
    CKvCommonMsg msg;
    if (EncodeMsgToJson(req, msg.m_strBody) != 0)
        return -1;
    msg.m_nMsgType = QVF_GW::GW_USER_RECONNECT_REQ;
    msg.m_nSeqNo = 1;
    msg.m_nSender = -1;
    msg.m_bNotify = false;
    return SendToServer(msg, QVF_GW::GW_KVP_COMMON);
}

// Pushes the status to the subscribers as a common message made up here, in the same form as a
// notice from the server. If the text cannot be encoded, no push goes out.
void CRelaygw::NotifyConnectStatus(int status)
{
    QVF_GW::CQvfNotifyConnectStatus notice;
    notice.m_nConnectStatus = status;
    CKvCommonMsg msg;
    if (EncodeMsgToJson(notice, msg.m_strBody) != 0)
        return;
    msg.m_nMsgType = QVF_GW::GW_NOTIFY_CONNECT_STATUS;
    // Negative, as there is no request behind it; OnKvpService treats negative numbers from the
    // server as notices in the same way.
    msg.m_nSeqNo = -1;
    msg.m_nSender = -1;
    msg.m_bNotify = false;
    BroadcastPushMessage(msg);
}

// One step of the registration watch; it does nothing while unregistered. With the initial 1800
// the limit is 360: counts 0 to 2 send keep-alives, 3 to 359 send reconnect requests and report
// reconnecting, and 360 drops the registration and reports offline. A keep-alive answer or an
// accepted reconnect sets the count back to 0.
int CRelaygw::OnKeepAliveTick()
{
    if (!m_bRegistered)
        return 0;
    const int32_t limit = m_nKeepAliveTimeOut / 5;
    if (m_nTimeOutCount < kFirstReconnectTick) {
        ORX_LOG_INFO("Send keepalive msg, m_nTimeOutCount=%d, tick=%u", m_nTimeOutCount, TuGetTickCount());
        SendKeepAlive();
    } else if (m_nTimeOutCount < limit) {
        ORX_LOG_INFO("Send reconnect msg, m_nTimeOutCount=%d, tick=%u", m_nTimeOutCount, TuGetTickCount());
        SendReconnect();
        m_bOnlineNotified = false;
        NotifyConnectStatus(STATUS_RECONNECTING);
    } else if (m_nTimeOutCount == limit) {
        ORX_LOG_ERROR("Keepalive time out, m_nTimeOutCount=%d, tick=%u", m_nTimeOutCount, TuGetTickCount());
        DropRegistration();
        NotifyConnectStatus(STATUS_OFFLINE);
    }
    // Raised whatever the sends returned, so a request that could not be sent counts as one
    // without an answer.
    ++m_nTimeOutCount;
    return 0;
}

// ------------------------------------------------------------------------------ common relay

bool CRelaygw::HasServerAddr() const { return m_serverAddr.GetAddr().length() != 0 && m_serverAddr.GetPort() != 0; }

// Looks the connection up by the server's address on each call, so it follows a reconnect. Without
// an address or a live connection the answer is false, and CloseIfSide then treats the handle as a
// side connection.
bool CRelaygw::IsServerConnection(uint32_t handleId) const
{
    if (!HasServerAddr())
        return false;
    CKvpHandler *handler = GetHandlerByIpaddr(m_serverAddr);
    return handler && handler->GetHandleID() == handleId;
}

// Relays a local request to the server. The sequence number is exchanged for an internal one, and
// once the request is out a session remembers the original number, the sender and the address.
// OnKvpService uses the session to return the answer, OnCommonSessionTimeOut to report that none
// came.
int CRelaygw::OnOrxService(const CKvCommonMsg &req, const COrxMsgAddr &src)
{
    // Filled in at the start because two paths below send it. It carries the requester's own
    // sequence number, not the internal one, so that the requester can match it to its request.
    CDeliveryErrorMsg error;
    error.m_nSender = req.m_nSender;
    error.m_nReqMsgType = req.m_nMsgType;
    error.m_nReqMsgSeqNo = req.m_nSeqNo;
    error.m_nResultCode = -1;
    error.m_strResultDesc = kDeliveryFailed;
    if (!HasServerAddr()) {
        ORX_LOG_ERROR("QVF server addr is NULL,ignore msg:%d", req.m_nMsgType);
        if (SendOrxMsg(error, src) != 0)
            ORX_LOG_ERROR("Chain:send delivery error msg failed!");
        return -1;
    }
    CKvCommonMsg msg = req;
    // Local services number their requests independently: two of them may both send 5, which
    // become, say, 41 and 42 here and stay apart in the map. A notice keeps its number, as no
    // answer is awaited.
    if (!msg.m_bNotify)
        msg.m_nSeqNo = ++m_nInternalSeqNo;
    const COrxString body = BodyForLog(msg);
    ORX_LOG_INFO("SendKvpMsg msg type %d, seq no %d, internal seq no: %d, body: %s", msg.m_nMsgType, req.m_nSeqNo,
                 msg.m_nSeqNo, body.c_str());
    // A failed send returns before a session exists, so the requester gets this one error and no
    // time-out report later.
    if (SendToServer(msg, QVF_GW::GW_KVP_COMMON) != 0) {
        ORX_LOG_INFO("SendKvpMsg failed, msg type %d, seq no %d, internal seq no: %d, body: %s", msg.m_nMsgType,
                     req.m_nSeqNo, msg.m_nSeqNo, body.c_str());
        tbaisc_printf(TBASIC_TRACE_LEVEL, "SendKvpMsg failed, msg type %d, seq no %d, internal seq no: %d, body: %s",
                      msg.m_nMsgType, req.m_nSeqNo, msg.m_nSeqNo, body.c_str());
        if (SendOrxMsg(error, src) != 0) {
            ORX_LOG_ERROR("Chain:send delivery error msg failed!");
            tbaisc_printf(TBASIC_TRACE_LEVEL, "Chain:send delivery error msg failed!");
        }
        return -1;
    }
    ORX_LOG_INFO("SendKvpMsg succeed, is notify %d, tick %u, msg type %d, seq no %d, internal seq no: %d, body: %s",
                 msg.m_bNotify ? 1 : 0, TuGetTickCount(), msg.m_nMsgType, req.m_nSeqNo, msg.m_nSeqNo, body.c_str());
    if (msg.m_bNotify)
        return 0;
    auto *session = new (std::nothrow) CKvCommonMsgSession(this);
    if (!session)
        return 0;
    session->m_nMsgType = msg.m_nMsgType;
    session->m_nSeqNo = req.m_nSeqNo;
    session->m_nSender = req.m_nSender;
    // The map key is kept in the session too, so that the time-out can find its own entry.
    session->m_nInternalSeqNo = msg.m_nSeqNo;
    session->m_srcAddr = src;
    // A login may take LOGIN_TIMEOUT_TICKS; other requests get m_nMsgTimeOut, which starts at 15.
    const unsigned ticks = msg.m_nMsgType == QVF_GW::GW_USER_REGISTER_REQ ? unsigned(LOGIN_TIMEOUT_TICKS)
                                                                          : static_cast<unsigned>(m_nMsgTimeOut);
    SetTimer(session, ticks, false);
    // A wrapped counter could meet a number still pending: the older session gives way.
    auto old = m_mapCommonMsgSession.find(msg.m_nSeqNo);
    if (old != m_mapCommonMsgSession.end()) {
        if (old->second->IsValidTimerHandler())
            CancelTimer(old->second);
        delete old->second;
        m_mapCommonMsgSession.erase(old);
    }
    m_mapCommonMsgSession[msg.m_nSeqNo] = session;
    return 0;
}

int CRelaygw::OnKvpService(const CKvCommonMsg &rsp, uint32_t handleId)
{
    // Only the server may answer, notify or name the connection to close.
    if (!IsServerConnection(handleId)) {
        ORX_LOG_INFO("ignore CKvCommonMsg from a side connection, HandleID[%u], msg type[%d]", handleId,
                     rsp.m_nMsgType);
        return 0;
    }
    ORX_LOG_INFO("receive CKvCommonMsg, Tick[%u] HandleID[%u], msg type[%d], seq no[%d], is notify[%d] msg body: %s",
                 TuGetTickCount(), handleId, rsp.m_nMsgType, rsp.m_nSeqNo, rsp.m_bNotify ? 1 : 0,
                 BodyForLog(rsp).c_str());
    // Stored only after the check above, so the DisConnect calls on m_nHandleID are aimed at the
    // server's link and not at a side connection.
    m_nHandleID = static_cast<int32_t>(handleId);
    // The gateway itself asked, so there is no requester to pass the answer to. One that arrives
    // after the registration has ended is ignored, and so cannot report offline a second time.
    if (rsp.m_nMsgType == QVF_GW::GW_USER_KEEP_ALIVE_RSP) {
        if (m_bRegistered)
            OnUserRegisterMsg(rsp);
        return 0;
    }
    // Unlike a keep-alive answer, this one is also pushed to the subscribers. After the
    // registration has been dropped, a late success is ignored and does not bring it back.
    if (rsp.m_nMsgType == QVF_GW::GW_USER_RECONNECT_RSP) {
        if (m_bRegistered) {
            OnUserRegisterMsg(rsp);
            BroadcastPushMessage(rsp);
        }
        return 0;
    }
    // The gateway's own state comes first, so a login's timeout is taken over before the requester
    // hears the result.
    OnUserRegisterMsg(rsp);
    auto it = m_mapCommonMsgSession.find(rsp.m_nSeqNo);
    if (it == m_mapCommonMsgSession.end()) {
        ORX_LOG_INFO("no MsgSeqNo found kvp msg rsp,type:%d", rsp.m_nMsgType);
        // Without a session, a negative number means a notice from the server, which goes to the
        // subscribers with sender -1. A number of 0 or more is an answer nobody waits for any
        // more, usually since its session timed out, and is only logged.
        if (rsp.m_nSeqNo < 0) {
            CKvCommonMsg notice = rsp;
            notice.m_nSender = -1;
            BroadcastPushMessage(notice);
        } else {
            ORX_LOG_ERROR("Chain:rev msg from server timeout msg type %d seq no %d", rsp.m_nMsgType, rsp.m_nSeqNo);
            tbaisc_printf(TBASIC_TRACE_LEVEL, "Chain:rev msg from server timeout msg type %d seq no %d",
                          rsp.m_nMsgType, rsp.m_nSeqNo);
        }
        return 0;
    }
    CKvCommonMsgSession *session = it->second;
    // Leaves the map at once, so a second answer with the same number finds no session and is not
    // delivered twice.
    m_mapCommonMsgSession.erase(it);
    CKvCommonMsg answer = rsp;
    // The requester gets its own numbers back: a request sent as 5 and relayed as 42 is answered
    // as 5.
    answer.m_nSeqNo = session->m_nSeqNo;
    answer.m_nSender = session->m_nSender;
    if (SendOrxMsg(answer, session->m_srcAddr) != 0) {
        ORX_LOG_ERROR("Chain:send rsp to jni task failed, msg type %d seq no %d ", answer.m_nMsgType,
                      answer.m_nSeqNo);
        tbaisc_printf(TBASIC_TRACE_LEVEL, "Chain:send rsp to jni task failed, msg type %d seq no %d ",
                      answer.m_nMsgType, answer.m_nSeqNo);
    } else {
        ORX_LOG_INFO("Chain:send rsp to jni task, msg type %d seq no %d ", answer.m_nMsgType, answer.m_nSeqNo);
        tbaisc_printf(TBASIC_TRACE_LEVEL, "Chain:send rsp to jni taskd, msg type %d seq no %d ", answer.m_nMsgType,
                      answer.m_nSeqNo);
    }
    // Cancelled before the delete, or the timer would fire on freed memory. The session ends
    // whether or not the reply got through; delivery is not tried again.
    if (session->IsValidTimerHandler())
        CancelTimer(session);
    delete session;
    return 0;
}

// Tells the requester that no answer came, then takes the session out of the map and deletes it.
// The caller must not touch the session after the call.
int CRelaygw::OnCommonSessionTimeOut(CKvCommonMsgSession *session)
{
    CDeliveryErrorMsg error;
    error.m_nSender = session->m_nSender;
    error.m_nReqMsgType = session->m_nMsgType;
    error.m_nReqMsgSeqNo = session->m_nSeqNo;
    // -2 means that the request went out and stayed unanswered; the -1 of the relay means that it
    // was not sent.
    error.m_nResultCode = -2;
    error.m_strResultDesc = kDeliveryTimeOut;
    tbaisc_printf(TBASIC_TRACE_LEVEL, "CKvCommonMsg OnTimeOut, msg type: %d, seq no: %d", session->m_nMsgType,
                  session->m_nSeqNo);
    ORX_LOG_ERROR("CKvCommonMsg OnTimeOut, msg type: %d, seq no: %d", session->m_nMsgType, session->m_nSeqNo);
    if (SendOrxMsg(error, session->m_srcAddr) != 0) {
        ORX_LOG_ERROR("send CDeliveryErrorMsg to src failed");
        tbaisc_printf(TBASIC_TRACE_LEVEL, "send CDeliveryErrorMsg to src failed");
    }
    // Erased only if the entry is still this session, since after a wrap of the counter a newer
    // one could hold the same number.
    auto it = m_mapCommonMsgSession.find(session->m_nInternalSeqNo);
    if (it != m_mapCommonMsgSession.end() && it->second == session)
        m_mapCommonMsgSession.erase(it);
    if (session->IsValidTimerHandler())
        CancelTimer(session);
    delete session;
    return 0;
}

// ------------------------------------------------------------------------------ binary relays

// Owk sessions ------------------------------------------------------------------------------

void CRelaygw::CreateOwkSession(int32_t internalSeqNo, int32_t session, int32_t type, const COrxMsgAddr &src,
                                int32_t param, const COrxString &text)
{
    // Remembers a binary request. internalSeqNo is the map key and, except for type 45446, also
    // the number sent to the server. session is the requester's own number and goes back in the
    // reply. type tells the answer handlers and the time-out which reply is due. param and text
    // hold what that reply needs from the request, such as the allocation flag or the picture's
    // name.
    auto *owk = new (std::nothrow) COwkMsgSession(this);
    if (!owk)
        return;
    owk->m_srcAddr = src;
    owk->m_nInternalSeqNo = internalSeqNo;
    owk->m_nSessionID = session;
    owk->m_nMsgType = type;
    owk->m_nParam = param;
    owk->m_strText = text;
    // A wrapped counter could meet a number still pending: the older session gives way.
    if (COwkMsgSession *old = TakeOwkSession(internalSeqNo))
        delete old;
    SetTimer(owk, static_cast<unsigned>(m_nMsgTimeOut), false);
    m_mapOwkMsgSession[internalSeqNo] = owk;
}

// Takes the session out of the map, stops its timer and hands it to the caller, who has to delete
// it. An unknown number gives null. Handlers that expect one type look into the map first, because
// a session taken out cannot be answered by anyone else.
CRelaygw::COwkMsgSession *CRelaygw::TakeOwkSession(int32_t internalSeqNo)
{
    auto it = m_mapOwkMsgSession.find(internalSeqNo);
    if (it == m_mapOwkMsgSession.end())
        return nullptr;
    COwkMsgSession *owk = it->second;
    m_mapOwkMsgSession.erase(it);
    if (owk->IsValidTimerHandler())
        CancelTimer(owk);
    return owk;
}

// Answers the requester with result -1 in the reply record that belongs to the request's type,
// then deletes the session. A new type passed to CreateOwkSession needs a case here, or its
// requester hears nothing when the server stays silent.
int CRelaygw::OnOwkSessionTimeOut(COwkMsgSession *session)
{
    ORX_LOG_ERROR("owk msg time out, SessionID[%d], ReqType[%d]", session->m_nInternalSeqNo, session->m_nMsgType);
    auto it = m_mapOwkMsgSession.find(session->m_nInternalSeqNo);
    if (it != m_mapOwkMsgSession.end() && it->second == session)
        m_mapOwkMsgSession.erase(it);
    if (session->IsValidTimerHandler())
        CancelTimer(session);
    const COrxMsgAddr &to = session->m_srcAddr;
    switch (session->m_nMsgType) {
    // Both share one record and differ by the reply type: 55013 is answered as 55015 and 55043 as
    // 55041, the same types that AnswerPictureFile is called with when an answer does come.
    case 55013:
    case 55043: {
        QVF_GW::CSDKPicFileRsp rsp;
        rsp.nResultCode = -1;
        rsp.strResultDescribe = "msg time out";
        rsp.nSession = -1;
        SendOrxMsg(rsp, to, session->m_nMsgType == 55013 ? 55015 : 55041);
        break;
    }
    case 55021: {
        QVF_GW::CSDKAddFaceRecPersonPicInfoRsp rsp;
        rsp.nResultCode = -1;
        rsp.strResultDescribe = "msg time out";
        SendOrxMsg(rsp, to);
        break;
    }
    case 55029: {
        QVF_GW::CResultSessionRsp rsp;
        rsp.nResultCode = -1;
        rsp.strResultDescribe = "msg time out";
        SendOrxMsg(rsp, to);
        break;
    }
    // m_nParam holds the request's allocation flag, which goes back so that the requester knows
    // which kind of call-id request failed.
    case 45441: {
        CCmGetCallIdRsp rsp;
        rsp.m_nSessionId = static_cast<uint32_t>(session->m_nSessionID);
        rsp.m_nAlloc = static_cast<uint32_t>(session->m_nParam);
        rsp.m_nResultCode = -1;
        rsp.m_strResultDescribe = "send owk msg timeout";
        SendOrxMsg(rsp, to);
        break;
    }
    case 45443: {
        QVF_GW::CCmAddUserRsp rsp;
        rsp.nSession = session->m_nSessionID;
        rsp.nResult = -1;
        rsp.strDescribe = "send owk msg timeout";
        SendOrxMsg(rsp, to);
        break;
    }
    // For 45446 the report's session is the -1 that was stored as the parameter, as that request
    // has no number of its own. For 45451 the requester's session and parameter come back, under
    // reply type 45452.
    case 45446:
    case 45451: {
        QVF_GW::CCmErrorReportMsg rsp;
        if (session->m_nMsgType == 45446) {
            rsp.nSession = session->m_nParam;
            rsp.nParam = 0;
        } else {
            rsp.nSession = session->m_nSessionID;
            rsp.nParam = session->m_nParam;
        }
        rsp.nResult = -1;
        rsp.strDescribe = "send owk msg timeout";
        SendOrxMsg(rsp, to, session->m_nMsgType == 45446 ? 45446 : 45452);
        break;
    }
    default:
        break;
    }
    delete session;
    return 0;
}

// Side connections, requesters --------------------------------------------------------------

void CRelaygw::CloseIfSide(uint32_t handleId)
{
    // An answer may arrive on a connection to another address, which has served its purpose by
    // then. The server's own link stays open.
    if (!IsServerConnection(handleId))
        DisConnect(handleId);
}

namespace {
// Requesters kept per kind; the oldest session gives way beyond this.
const size_t kMaxKeptRequesters = 1024;
} // namespace

void CRelaygw::KeepRequester(std::map<int32_t, COrxMsgAddr> &map, int32_t session, const COrxMsgAddr &addr)
{
    // A repeated session number takes the newer address. The map is ordered by number, so the
    // entry dropped when a 1025th comes in is the one with the lowest number, which is the oldest
    // as long as numbers rise. Its answer then goes to the fallback of TakeRequester.
    map[session] = addr;
    if (map.size() > kMaxKeptRequesters)
        map.erase(map.begin());
}

// Good for one answer: the entry goes as it is read, and a further answer with the same session is
// sent to the fallback.
COrxMsgAddr CRelaygw::TakeRequester(std::map<int32_t, COrxMsgAddr> &map, int32_t session, const COrxMsgAddr &fallback)
{
    auto it = map.find(session);
    if (it == map.end())
        return fallback;
    COrxMsgAddr addr = it->second;
    map.erase(it);
    return addr;
}

// Play by service URL -----------------------------------------------------------------------

int CRelaygw::OnOrxService(const CStartPlayReq &req, const COrxMsgAddr &src)
{
    ORX_LOG_INFO("Start Play by ServiceUrl Req,Session:%d", req.m_nServiceSessionID);
    const PROT_COMM::COrxIpAddr target(req.m_strServerIP, static_cast<uint16_t>(req.m_nServerPort));
    // Live play asks the given address for a dynamic URL. The requester is noted before the send;
    // if the send fails, the note is taken back and the requester gets result -1 at once.
    if (req.m_nPlayType == QVF_PLAY_RTSP_REALPLAY_SERVICEURL) {
        // The latest player also serves as the fallback address when an answer's session is not in
        // the map.
        m_playReqAddr = src;
        KeepRequester(m_mapPlayReq, req.m_nServiceSessionID, src);
        QVF_GW::CGetDynamicUrlCTSReq kvp;
        QVF_MSG::ParseServiceUrl(req.m_strUrl, kvp.serviceUrl);
        kvp.nSession = req.m_nServiceSessionID;
        int rc = SendToAddr(kvp, QVF_GW::GW_KVP_DYNAMIC_URL_REQ, target);
        if (rc != 0) {
            ORX_LOG_ERROR("send get dynamic url failed!");
            TakeRequester(m_mapPlayReq, req.m_nServiceSessionID, src);
            QVF_GW::CGetDynamicUrlSTCRsp rsp;
            rsp.nResultCode = -1;
            rsp.strResultDescribe = "Send GetDynamicUrl Msg to QEL Fail";
            rsp.nSession = req.m_nServiceSessionID;
            SendOrxMsg(rsp, src);
        }
        return rc;
    }
    // A download (6) asks for a recording's URL as playback (2) does.
    if (req.m_nPlayType == QVF_PLAY_RTSP_PLAYBACK_SERVICEURL || req.m_nPlayType == QVF_PLAY_RTSPFETCH_SERVICEURL) {
        m_playReqAddr = src;
        KeepRequester(m_mapPlayReq, req.m_nServiceSessionID, src);
        QVF_GW::CPlaybackCTSReq kvp;
        // For a recording the request's URL field is passed on as the domain code, and m_nRecordID
        // names the recording.
        kvp.serviceUrl.strDomainCode = req.m_strUrl;
        kvp.unRecordId = static_cast<uint32_t>(req.m_nRecordID);
        kvp.nSession = req.m_nServiceSessionID;
        int rc = SendToAddr(kvp, QVF_GW::GW_KVP_PLAYBACK_REQ, target);
        if (rc != 0) {
            ORX_LOG_ERROR("send play back cts req to server failed!");
            TakeRequester(m_mapPlayReq, req.m_nServiceSessionID, src);
            QVF_GW::CPlaybackSTCRsp rsp;
            rsp.nResultCode = -1;
            rsp.strResultDescribe = "Send Get PlayBack Url Msg to QEL Fail";
            rsp.nSession = req.m_nServiceSessionID;
            SendOrxMsg(rsp, src);
        }
        return rc;
    }
    ORX_LOG_ERROR("Wrong play type:%d", req.m_nPlayType);
    return 0;
}

int CRelaygw::OnKvpService(const QVF_GW::CGetDynamicUrlSTCRsp &rsp, uint32_t handleId)
{
    ORX_LOG_INFO("DynamicUrl Rsp,Session:%d", rsp.nSession);
    CloseIfSide(handleId);
    // The requester's own session number was sent to the server, so the answer can go on unchanged
    // and only the address has to be looked up.
    if (SendOrxMsg(rsp, TakeRequester(m_mapPlayReq, rsp.nSession, m_playReqAddr)) != 0) {
        ORX_LOG_ERROR("Send DynamicUrl Rsp Fail,Session:%d", rsp.nSession);
        // Not -1, which OnKvpMessage would log as a body that did not decode.
        return -2;
    }
    return 0;
}

int CRelaygw::OnKvpService(const QVF_GW::CPlaybackSTCRsp &rsp, uint32_t handleId)
{
    ORX_LOG_INFO("Playback STC Rsp,Session:%d", rsp.nSession);
    CloseIfSide(handleId);
    if (SendOrxMsg(rsp, TakeRequester(m_mapPlayReq, rsp.nSession, m_playReqAddr)) != 0) {
        ORX_LOG_ERROR("Send Playback  STC Rsp Fail,Session:%d", rsp.nSession);
        return -2;
    }
    return 0;
}

// Recording ---------------------------------------------------------------------------------

int CRelaygw::OnOrxService(const QVF_GW::CStartRecordByUrlReq &req, const COrxMsgAddr &src)
{
    // Only the two log lines use the masked URL; the request to the server carries the full one.
    const COrxString url = LogMaskedUrl(req.strUrl);
    ORX_LOG_INFO("Chain:qvf gateway Start record By url Req, Session:%d, url: %s, duration %d, server ip %s, port %d",
                 req.nSessionID, url.c_str(), req.nDuration, req.strServerIP.c_str(), req.nServerPort);
    tbaisc_printf(TBASIC_TRACE_LEVEL,
                  "Chain:qvf gateway Start record By url Req, Session:%d, url: %s, duration %d, server ip %s, port %d",
                  req.nSessionID, url.c_str(), req.nDuration, req.strServerIP.c_str(), req.nServerPort);
    const PROT_COMM::COrxIpAddr target(req.strServerIP, static_cast<uint16_t>(req.nServerPort));
    // Besides being subscribed to pushes, the sender becomes m_ocxAddr, which the answer falls
    // back to if its session is not in the map.
    AddOcxService(src);
    KeepRequester(m_mapRecordReq, req.nSessionID, src);
    QVF_GW::CStartRecordByUrlKvpReq kvp;
    kvp.nSession = req.nSessionID;
    kvp.strUrl = req.strUrl;
    kvp.nDuration = req.nDuration;
    if (SendToAddr(kvp, QVF_GW::GW_KVP_START_RECORD_REQ, target) != 0) {
        ORX_LOG_ERROR("Chain:send record req to server failed!");
        tbaisc_printf(TBASIC_TRACE_LEVEL, "Chain:send record req to server failed!");
        // The failure is answered right here, so the note is taken back; otherwise it would stay
        // in the map with no answer to remove it.
        TakeRequester(m_mapRecordReq, req.nSessionID, src);
        QVF_GW::CStartRecordRsp rsp;
        rsp.nSession = req.nSessionID;
        rsp.nResult = -1;
        rsp.nRecordID = -1;
        SendOrxMsg(rsp, src);
    }
    return 0;
}

int CRelaygw::OnOrxService(const QVF_GW::CStopRecordByIdReq &req, const COrxMsgAddr &src)
{
    ORX_LOG_INFO("Chain:qvf gateway stop record by record id, Session:%d, domain: %s, record id %d, server ip %s, "
                 "port %d",
                 req.nSessionID, req.strUrl.c_str(), req.nDuration, req.strServerIP.c_str(), req.nServerPort);
    tbaisc_printf(TBASIC_TRACE_LEVEL,
                  "Chain:qvf gateway stop record by record id, Session:%d, domain: %s, record id %d, server ip %s, "
                  "port %d",
                  req.nSessionID, req.strUrl.c_str(), req.nDuration, req.strServerIP.c_str(), req.nServerPort);
    const PROT_COMM::COrxIpAddr target(req.strServerIP, static_cast<uint16_t>(req.nServerPort));
    AddOcxService(src);
    KeepRequester(m_mapRecordReq, req.nSessionID, src);
    QVF_GW::CStopRecordByIdKvpReq kvp;
    kvp.nSession = req.nSessionID;
    // The request's fields carry other things than their names say: strUrl holds the domain code
    // and nDuration the record id.
    kvp.strDomainCode = req.strUrl;
    kvp.nRecordID = req.nDuration;
    if (SendToAddr(kvp, QVF_GW::GW_KVP_STOP_RECORD_REQ, target) != 0) {
        ORX_LOG_ERROR("Chain:send stop record req to server failed!");
        tbaisc_printf(TBASIC_TRACE_LEVEL, "Chain:send stop record req to server failed!");
        TakeRequester(m_mapRecordReq, req.nSessionID, src);
        QVF_GW::CStopRecordRsp rsp;
        rsp.nSession = req.nSessionID;
        rsp.nResult = -1;
        SendOrxMsg(rsp, src);
    }
    return 0;
}

int CRelaygw::OnKvpService(const QVF_GW::CStartRecordRsp &answer, uint32_t handleId)
{
    ORX_LOG_INFO("Chain:start record Rsp,Session:%d, result %d, domain code %s, record id %d", answer.nSession,
                 answer.nResult, answer.strDomainCode.c_str(), answer.nRecordID);
    tbaisc_printf(TBASIC_TRACE_LEVEL, "Chain:start record Rsp,Session:%d, result %d, domain code %s, record id %d",
                  answer.nSession, answer.nResult, answer.strDomainCode.c_str(), answer.nRecordID);
    // A copy, as the answer is const. A result of -1 is passed on with record id 0, whatever id
    // the server put in.
    QVF_GW::CStartRecordRsp rsp = answer;
    if (rsp.nResult == -1)
        rsp.nRecordID = 0;
    CloseIfSide(handleId);
    if (SendOrxMsg(rsp, TakeRequester(m_mapRecordReq, rsp.nSession, m_ocxAddr)) != 0) {
        ORX_LOG_ERROR("Chain:start record Rsp Fail,Session:%d", rsp.nSession);
        tbaisc_printf(TBASIC_TRACE_LEVEL, "Chain:start record Rsp Fail,Session:%d", rsp.nSession);
        return -2;
    }
    return 0;
}

int CRelaygw::OnKvpService(const QVF_GW::CStopRecordRsp &answer, uint32_t handleId)
{
    ORX_LOG_INFO("Chain:stop record Rsp,Session:%d, result %d", answer.nSession, answer.nResult);
    tbaisc_printf(TBASIC_TRACE_LEVEL, "Chain:stop record Rsp,Session:%d, result %d", answer.nSession, answer.nResult);
    CloseIfSide(handleId);
    if (SendOrxMsg(answer, TakeRequester(m_mapRecordReq, answer.nSession, m_ocxAddr)) != 0) {
        ORX_LOG_ERROR("Chain:stop record Rsp Fail,Session:%d", answer.nSession);
        tbaisc_printf(TBASIC_TRACE_LEVEL, "Chain:stop record Rsp Fail,Session:%d", answer.nSession);
        return -2;
    }
    return 0;
}

// Nobody waits for this answer or for the stop answer below: the result is logged, and the
// connection is closed unless it is the server's.
int CRelaygw::OnKvpService(const QVF_GW::CStartMobileRecordRsp &answer, uint32_t handleId)
{
    ORX_LOG_ERROR("Chain:receive  CStartMobileRecordRsp result code is %d", answer.nResultCode);
    tbaisc_printf(TBASIC_TRACE_LEVEL, "Chain:receive  CStartMobileRecordRsp result code is %d", answer.nResultCode);
    CloseIfSide(handleId);
    return 0;
}

int CRelaygw::OnKvpService(const QVF_GW::CStopMobileRecordRsp &answer, uint32_t handleId)
{
    ORX_LOG_ERROR("Chain:receive  CStopMobileRecordRsp result code is %d", answer.nResultCode);
    tbaisc_printf(TBASIC_TRACE_LEVEL, "Chain:receive  CStopMobileRecordRsp result code is %d", answer.nResultCode);
    CloseIfSide(handleId);
    return 0;
}

// Key server --------------------------------------------------------------------------------

int CRelaygw::OnOrxService(const QVF_GW::CCmMsgRawData &req, const COrxMsgAddr &src)
{
    const PROT_COMM::COrxIpAddr target(req.strHost, static_cast<uint16_t>(req.nPort));
    // The tests below run in a fixed order: null and blocks that are not live are ruled out before
    // RcGetSize is called, and the length is known to be positive before its cast to unsigned,
    // where a negative one would look huge.
    void *block = req.data.m_ptr;
    // The block is the crypto module's and comes to us: only a live block's own bytes are read.
    const bool hasData = block && req.nDataLen > 0 && RcIsBlock(block) &&
                         static_cast<uint32_t>(req.nDataLen) <= RcGetSize(block);
    int rc = -1;
    if (hasData) {
        QVF_GW::CKeyServerRawData kvp;
        kvp.strText = req.strText;
        kvp.strData.assign(static_cast<const char *>(block), static_cast<unsigned>(req.nDataLen));
        rc = SendToAddr(kvp, QVF_GW::GW_KVP_KEY_SERVER_DATA_REQ, target);
    }
    // Released on the way out whether or not anything was sent, since the block came to us with
    // the message. The bytes were copied into the frame record before. RcIsBlock is asked again
    // because hasData may be false for a live block, for example when the length is 0.
    if (block && RcIsBlock(block))
        RcRelease(block);
    if (rc == 0) {
        // This request carries no number to the server, so the internal one serves as the map key
        // only, and the answer is matched by the type 45446. The -1 is what the time-out reports
        // as the session.
        ++m_nInternalSeqNo;
        CreateOwkSession(m_nInternalSeqNo, 0, 45446, src, -1, COrxString());
        return 0;
    }
    // A delivery that failed says so: the crypto module ignores a report with result 0.
    QVF_GW::CCmErrorReportMsg error;
    error.nSession = -1;
    error.nResult = -1;
    SendOrxMsg(error, src);
    return 0;
}

int CRelaygw::OnOrxService(const CCmGetCallIdReq &req, const COrxMsgAddr &src)
{
    // 45441: session, user id, peer id, key-server host, key-server port, allocation flag.
    const PROT_COMM::COrxIpAddr target(req.m_strCmUserId, static_cast<uint16_t>(req.m_nDevType));
    // Taken before the send because the number travels in the request. If the send fails the
    // number is used up, which leaves a gap and nothing else.
    const int32_t internal = ++m_nInternalSeqNo;
    int rc;
    // A nonzero flag asks for a new call id, for which the requester's own id is enough; 0 asks
    // for an existing one, which needs the peer's id too. Both answers come back to the same
    // handler.
    if (req.m_nAlloc != 0) {
        QVF_GW::CEncryptCreateCallIDReq kvp;
        kvp.nSession = internal;
        kvp.strSelfId = req.m_strSelfId;
        rc = SendToAddr(kvp, QVF_GW::GW_KVP_CREATE_CALL_ID_REQ, target);
    } else {
        QVF_GW::CEncryptGetCallIDReq kvp;
        kvp.nSession = internal;
        kvp.strSelfId = req.m_strSelfId;
        kvp.strPeerId = req.m_strPeerId;
        rc = SendToAddr(kvp, QVF_GW::GW_KVP_GET_CALL_ID_REQ, target);
    }
    if (rc == 0) {
        CreateOwkSession(internal, req.m_nSessionId, 45441, src, req.m_nAlloc, COrxString());
        return 0;
    }
    // No session was made, so the reply goes out here, with the requester's number and flag as in
    // the time-out case. Only the text differs.
    CCmGetCallIdRsp rsp;
    rsp.m_nSessionId = static_cast<uint32_t>(req.m_nSessionId);
    rsp.m_nAlloc = static_cast<uint32_t>(req.m_nAlloc);
    rsp.m_nResultCode = -1;
    rsp.m_strResultDescribe = "send owk msg failed";
    SendOrxMsg(rsp, src);
    return 0;
}

int CRelaygw::OnOrxService(const QVF_GW::CCmKeyServerReq &req, const COrxMsgAddr &src)
{
    const PROT_COMM::COrxIpAddr target(req.strHost, static_cast<uint16_t>(req.nPort));
    const int32_t internal = ++m_nInternalSeqNo;
    QVF_GW::CKeyServerKvpReq kvp;
    kvp.nSession = internal;
    // The parameter goes to the server and is kept in the session as well, so that the error
    // report 45452 can return it.
    kvp.nParam3 = req.nParam;
    if (SendToAddr(kvp, QVF_GW::GW_KVP_KEY_SERVER_REQ, target) == 0) {
        CreateOwkSession(internal, req.nSession, 45451, src, req.nParam, COrxString());
        return 0;
    }
    QVF_GW::CCmErrorReportMsg rsp;
    rsp.nSession = req.nSession;
    rsp.nParam = req.nParam;
    rsp.nResult = -1;
    rsp.strDescribe = "send owk msg failed";
    SendOrxMsg(rsp, src, 45452);
    return 0;
}

int CRelaygw::OnOrxService(const QVF_GW::CCmAddUserReq &req, const COrxMsgAddr &src)
{
    const PROT_COMM::COrxIpAddr target(req.strHost, static_cast<uint16_t>(req.nPort));
    const int32_t internal = ++m_nInternalSeqNo;
    QVF_GW::CEncryptAddUserOWKReq kvp;
    kvp.nSession = internal;
    kvp.strUserId = req.strUserId;
    if (SendToAddr(kvp, QVF_GW::GW_KVP_ADD_USER_OWK_REQ, target) == 0) {
        // The answer comes in a record that modified pictures use too; the type 45443 kept here is
        // what leads its handler to reply with CCmAddUserRsp.
        CreateOwkSession(internal, req.nSession, 45443, src, 0, COrxString());
        return 0;
    }
    QVF_GW::CCmAddUserRsp rsp;
    rsp.nSession = req.nSession;
    rsp.nResult = -1;
    rsp.strDescribe = "send owk msg failed";
    SendOrxMsg(rsp, src);
    return 0;
}

int CRelaygw::OnKvpService(const QVF_GW::CKeyServerRawData &answer, uint32_t)
{
    // The answer has no session number, so the first pending 45446 request, the one with the
    // lowest internal number, counts as answered and will not time out. If none is pending, the
    // data is still passed on.
    for (auto it = m_mapOwkMsgSession.begin(); it != m_mapOwkMsgSession.end(); ++it) {
        if (it->second->m_nMsgType != 45446)
            continue;
        // The loop must end here, because the entry that the iterator points at has just been
        // erased.
        delete TakeOwkSession(it->first);
        break;
    }
    QVF_GW::CCmMsgRawData data;
    data.strText = answer.strText;
    // An answer without data still goes on, with a null block and length 0, so its text is not
    // lost.
    void *block = nullptr;
    if (answer.strData.length() != 0) {
        block = RcAllocWithContext(nullptr, answer.strData.length());
        if (!block) {
            ORX_LOG_ERROR("no memory for key server data of %u bytes", answer.strData.length());
            return 0;
        }
        std::memcpy(block, answer.strData.c_str(), answer.strData.length());
    }
    // The receiver gets the block only through a successful send. If the send fails it is still
    // ours, and the release below keeps it from leaking.
    data.data.m_ptr = block;
    data.nDataLen = static_cast<int32_t>(answer.strData.length());
    // The crypto module takes the block over with the message.
    if (SendOrxMsg(data, QVF_MSG::ServiceAddr(QVF_TASK_CRYPTO)) != 0 && block)
        RcRelease(block);
    return 0;
}

int CRelaygw::OnKvpService(const QVF_GW::CEncryptCallIDRsp &answer, uint32_t)
{
    auto it = m_mapOwkMsgSession.find(answer.nSession);
    // The type is checked before the session is taken, so an answer that carries another request's
    // number leaves that request pending.
    if (it == m_mapOwkMsgSession.end() || it->second->m_nMsgType != 45441) {
        ORX_LOG_ERROR("can not find CEncryptGetCallIDRsp SessionID[%d]", answer.nSession);
        return -2;
    }
    COwkMsgSession *owk = TakeOwkSession(answer.nSession);
    CCmGetCallIdRsp rsp;
    rsp.m_nSessionId = static_cast<uint32_t>(owk->m_nSessionID);
    // The server's code and text are passed on as they are, failures included; only the session
    // number and the flag come from the pending request.
    rsp.m_nResultCode = answer.nResultCode;
    rsp.m_strResultDescribe = answer.strResultDescribe;
    rsp.m_nCallId = static_cast<uint32_t>(answer.nCallId);
    rsp.m_nAlloc = static_cast<uint32_t>(owk->m_nParam);
    SendOrxMsg(rsp, owk->m_srcAddr);
    delete owk;
    return 0;
}

// 5111 (add user) and 55030 (modify face picture) share the layout.
int CRelaygw::OnKvpService(const QVF_GW::CResultSessionRsp &answer, uint32_t)
{
    auto it = m_mapOwkMsgSession.find(answer.nSession);
    // 0 stands for "no session". It equals neither accepted type, so the one test below refuses
    // both an unknown number and a request of another kind.
    const int32_t kind = it == m_mapOwkMsgSession.end() ? 0 : it->second->m_nMsgType;
    if (kind != 45443 && kind != 55029) {
        ORX_LOG_ERROR("can not find CEncryptAddUserOWKRsp SessionID[%d]", answer.nSession);
        return -2;
    }
    COwkMsgSession *owk = TakeOwkSession(answer.nSession);
    if (kind == 45443) {
        if (answer.nResultCode != 0)
            ORX_LOG_INFO("Add user failed, result code:%d", answer.nResultCode);
        else
            ORX_LOG_INFO("Add user success");
        QVF_GW::CCmAddUserRsp rsp;
        rsp.nSession = owk->m_nSessionID;
        rsp.nResult = answer.nResultCode;
        rsp.strDescribe = answer.strResultDescribe;
        SendOrxMsg(rsp, owk->m_srcAddr);
    } else {
        // The requester expects the server's own layout here, so the answer is copied and just the
        // internal session number is exchanged for the requester's.
        QVF_GW::CResultSessionRsp rsp = answer;
        rsp.nSession = owk->m_nSessionID;
        SendOrxMsg(rsp, owk->m_srcAddr);
    }
    delete owk;
    return 0;
}

// Face pictures and snapshots ---------------------------------------------------------------

namespace {

// A picture name part may not leave lib/image: no separators, no "..", no control bytes.
bool SafeName(const COrxString &name)
{
    // Built from pointer and length, so a zero byte inside the name stays in the string and is
    // refused below as a control byte, rather than ending the check early.
    const std::string s(name.c_str(), name.length());
    if (s.empty() || s.find("..") != std::string::npos)
        return false;
    // Read as unsigned, so the bytes of a multi-byte UTF-8 name, 0x80 and above, are not negative
    // and do not count as control bytes.
    for (unsigned char c : s)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

} // namespace

// Writes one picture below the work root and returns its full path. An empty string stands for
// failure, which AnswerPictureFile turns into result -1. A file of the same name is overwritten.
COrxString CRelaygw::WritePicture(const char *prefix, const COrxString &name, const COrxString &picture)
{
    const std::string root = COrxNodeState::WorkRoot();
    if (root.empty())
        return COrxString();
    // Both directory levels are made on each call. The results of mkdir are not looked at, since
    // it also fails for a directory that exists; if one is really missing, fopen fails.
    const std::string dir = root + "/lib/image";
    ::mkdir((root + "/lib").c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    // File names stay within 127 bytes; the name part gives way so that ".jpg" stays.
    char file[128];
    // 127 bytes less the prefix and ".jpg": "piccode_" leaves 115 bytes for the name and "warn_"
    // leaves 118. A longer name is cut at the end.
    const int room = static_cast<int>(sizeof file) - 1 - static_cast<int>(std::strlen(prefix)) - 4;
    const int keep = static_cast<int>(name.length()) < room ? static_cast<int>(name.length()) : room;
    std::snprintf(file, sizeof file, "%s%.*s.jpg", prefix, keep, name.c_str());
    const std::string path = dir + "/" + file;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return COrxString();
    const bool ok = std::fwrite(picture.c_str(), 1, picture.length(), f) == picture.length();
    // fclose writes out what is still buffered, so a full disk may show only here. It stands first
    // in the test so that the file is closed even when fwrite fell short. A partial file is
    // removed.
    if (std::fclose(f) != 0 || !ok) {
        std::remove(path.c_str());
        return COrxString();
    }
    return COrxString(path.c_str());
}

int CRelaygw::OnOrxService(const QVF_GW::CSDKGetFaceRecPersonPicInfoReq &req, const COrxMsgAddr &src)
{
    // The name part for the file written later: code "abc" with type 2 gives "abc_2", which ends
    // up as piccode_abc_2.jpg.
    char text[128];
    std::snprintf(text, sizeof text, "%.*s_%d", static_cast<int>(req.PicCode.length()), req.PicCode.c_str(),
                  req.PicType);
    QVF_GW::CSDKPicFileRsp fail;
    fail.nResultCode = -1;
    fail.nSession = -1;
    // Checked before anything is sent, because the code becomes part of a file name when the
    // answer comes.
    if (!SafeName(req.PicCode)) {
        ORX_LOG_ERROR("refused picture code of %u bytes: not a plain name", req.PicCode.length());
        fail.strResultDescribe = "picture code not valid";
        SendOrxMsg(fail, src, 55015);
        return -1;
    }
    QVF_GW::CSDKGetFaceRecPersonPicInfoReq kvp = req;
    // The copy goes out with the internal number, while the requester's own number waits in the
    // session for the reply.
    kvp.nSession = ++m_nInternalSeqNo;
    ORX_LOG_INFO("CSDKGetFaceRecPersonPicInfoReq SessionID %u, PicCode: %s, PicType: %d",
                 static_cast<unsigned>(kvp.nSession), req.PicCode.c_str(), req.PicType);
    if (SendToServer(kvp, QVF_GW::GW_KVP_GET_PIC_REQ) != 0) {
        fail.strResultDescribe = "send owk msg failed";
        SendOrxMsg(fail, src, 55015);
        return -1;
    }
    CreateOwkSession(kvp.nSession, req.nSession, 55013, src, 0, COrxString(text));
    return 0;
}

int CRelaygw::OnOrxService(const QVF_GW::CSDKDownloadSnapReq &req, const COrxMsgAddr &src)
{
    char text[128];
    // Record 17 with type 2 gives "17_2", later the file warn_17_2.jpg. Both parts are numbers, so
    // the name check made for picture codes is not needed.
    std::snprintf(text, sizeof text, "%d_%d", req.nRecordID, req.PicType);
    QVF_GW::CSDKDownloadSnapReq kvp = req;
    kvp.nSession = ++m_nInternalSeqNo;
    ORX_LOG_INFO("CSDKDownloadSnapReq SessionID %u, nRecordID: %d, PicType: %d", static_cast<unsigned>(kvp.nSession),
                 req.nRecordID, req.PicType);
    if (SendToServer(kvp, QVF_GW::GW_KVP_SNAP_REQ) != 0) {
        QVF_GW::CSDKPicFileRsp fail;
        fail.nResultCode = -1;
        fail.nSession = -1;
        fail.strResultDescribe = "send owk msg failed";
        SendOrxMsg(fail, src, 55041);
        return -1;
    }
    CreateOwkSession(kvp.nSession, req.nSession, 55043, src, 0, COrxString(text));
    return 0;
}

namespace {

// The whole file into out: 0, -1 when it cannot be opened, -2 when it cannot be read whole.
int ReadWholeFile(const COrxString &path, COrxString &out)
{
    // An empty path counts as a file that cannot be opened. out is written only when 0 is
    // returned, so after a failure it holds what it held before.
    FILE *f = path.length() ? std::fopen(path.c_str(), "rb") : nullptr;
    if (!f)
        return -1;
    std::string data;
    // Read in pieces of 64 KiB. The loop stops once the size has passed the cap, so an oversized
    // file costs at most one piece more than the cap in memory.
    char buf[65536];
    size_t n;
    // Pictures are small; a file past the Kvp frame cap could never be sent.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && data.size() <= 10485760)
        data.append(buf, n);
    // fread gives 0 both at the end and on an error, and ferror tells the two apart. A file of
    // exactly 10485760 bytes still passes.
    const bool bad = std::ferror(f) || data.size() > 10485760;
    std::fclose(f);
    if (bad)
        return -2;
    out.assign(data.data(), static_cast<unsigned>(data.size()));
    return 0;
}

} // namespace

int CRelaygw::OnOrxService(const QVF_GW::CSDKAddFaceRecPersonPicInfoReq &req, const COrxMsgAddr &src)
{
    QVF_GW::CSDKAddFaceRecPersonPicInfoRsp fail;
    fail.nResultCode = -1;
    QVF_GW::CSDKFaceRecPersonPicKvpReq kvp;
    // The number is taken in advance but counted only after the file has been read, so a bad path
    // uses none up. Nothing between here and the increment may take a number, or two requests
    // would share one.
    kvp.nSession = m_nInternalSeqNo + 1;
    kvp.strIdentity1 = req.strIdentity1;
    kvp.strIdentity2 = req.strIdentity2;
    kvp.PerCode = req.PerCode;
    kvp.PicCode = req.PicCode;
    kvp.nIsHeadPortrait = req.nIsHeadPortrait;
    int rc = ReadWholeFile(req.PicPath, kvp.strPicture);
    // Adding needs the picture, so either failure ends the request; the modification below goes on
    // when the file cannot be opened.
    if (rc != 0) {
        if (rc == -2)
            ORX_LOG_ERROR("AllocBuffer failed when send CSDKAddFaceRecPersonPicInfoReq");
        fail.strResultDescribe = rc == -1 ? "file path not valid" : "alloc memory failed";
        SendOrxMsg(fail, src);
        return -1;
    }
    ++m_nInternalSeqNo;
    ORX_LOG_INFO("CSDKAddFaceRecPersonPicInfoReq SessionID %u, PerCode: %s, PicCode: %s, nIsHeadPortrait: %d, "
                 "PicPath: %s",
                 static_cast<unsigned>(kvp.nSession), req.PerCode.c_str(), req.PicCode.c_str(), req.nIsHeadPortrait,
                 req.PicPath.c_str());
    if (SendToServer(kvp, QVF_GW::GW_KVP_ADD_PIC_REQ) != 0) {
        fail.strResultDescribe = "send owk msg failed";
        SendOrxMsg(fail, src);
        return -1;
    }
    CreateOwkSession(kvp.nSession, req.nSession, 55021, src, 0, req.PicCode);
    return 0;
}

int CRelaygw::OnOrxService(const QVF_GW::CSDKModFaceRecPersonPicInfoReq &req, const COrxMsgAddr &src)
{
    QVF_GW::CResultSessionRsp fail;
    fail.nResultCode = -1;
    QVF_GW::CSDKFaceRecPersonPicKvpReq kvp;
    kvp.nSession = m_nInternalSeqNo + 1;
    kvp.strIdentity1 = req.strIdentity1;
    kvp.strIdentity2 = req.strIdentity2;
    kvp.PicCode = req.PicCode;
    kvp.nIsHeadPortrait = req.nIsHeadPortrait;
    // Without a readable file the modification goes out with an empty picture.
    if (ReadWholeFile(req.PicPath, kvp.strPicture) == -2) {
        ORX_LOG_ERROR("AllocBuffer failed when send CSDKModFaceRecPersonPicInfoReq");
        fail.strResultDescribe = "alloc memory failed";
        SendOrxMsg(fail, src);
        return -1;
    }
    ++m_nInternalSeqNo;
    ORX_LOG_INFO("CSDKModFaceRecPersonPicInfoReq SessionID %u, PicCode: %s, nIsHeadPortrait: %d, PicPath: %s",
                 static_cast<unsigned>(kvp.nSession), req.PicCode.c_str(), req.nIsHeadPortrait, req.PicPath.c_str());
    if (SendToServer(kvp, QVF_GW::GW_KVP_MOD_PIC_REQ) != 0) {
        fail.strResultDescribe = "send owk msg failed";
        SendOrxMsg(fail, src);
        return -1;
    }
    // The answer arrives as CResultSessionRsp, whose handler accepts this type next to the
    // add-user type 45443.
    CreateOwkSession(kvp.nSession, req.nSession, 55029, src, 0, COrxString());
    return 0;
}

// A picture answer of the server: written under lib/image and answered to the requester as a file path.
template <class A>
int CRelaygw::AnswerPictureFile(const A &answer, const char *name, int owkType, const char *prefix, int replyType)
{
    // Shared by the two picture answers; name serves the log only. The pending session must be of
    // owkType, so an answer of one kind cannot use up a request of the other. A record used as A
    // has to offer the session, result, description and picture fields read below.
    auto it = m_mapOwkMsgSession.find(answer.nSession);
    if (it == m_mapOwkMsgSession.end() || it->second->m_nMsgType != owkType) {
        ORX_LOG_ERROR("can not find %s SessionID[%d]", name, answer.nSession);
        return -2;
    }
    COwkMsgSession *owk = TakeOwkSession(answer.nSession);
    QVF_GW::CSDKPicFileRsp rsp;
    rsp.nResultCode = answer.nResultCode;
    rsp.strResultDescribe = answer.strResultDescribe;
    rsp.nSession = owk->m_nSessionID;
    // A failed result keeps the server's code and text and writes nothing. A good result without a
    // picture is passed on with an empty path. Only a failed write turns a good result into -1.
    if (answer.nResultCode == 0 && answer.strPicture.length() != 0) {
        rsp.strFilePath = WritePicture(prefix, owk->m_strText, answer.strPicture);
        if (rsp.strFilePath.length() == 0) {
            rsp.nResultCode = -1;
            rsp.strResultDescribe = "can not write file";
        }
    }
    SendOrxMsg(rsp, owk->m_srcAddr, replyType);
    delete owk;
    return 0;
}

int CRelaygw::OnKvpService(const QVF_GW::CSDKGetFaceRecPersonPicInfoRsp &answer, uint32_t)
{
    // The prefix keeps these files apart from the snapshots, which go to the same directory under
    // "warn_".
    return AnswerPictureFile(answer, "CSDKGetFaceRecPersonPicInfoRsp", 55013, "piccode_", 55015);
}

int CRelaygw::OnKvpService(const QVF_GW::CSDKDownloadSnapRsp &answer, uint32_t)
{
    return AnswerPictureFile(answer, "CSDKDownloadSnapRsp", 55043, "warn_", 55041);
}

int CRelaygw::OnKvpService(const QVF_GW::CSDKAddFaceRecPersonPicInfoRsp &answer, uint32_t)
{
    auto it = m_mapOwkMsgSession.find(answer.nSession);
    if (it == m_mapOwkMsgSession.end() || it->second->m_nMsgType != 55021) {
        ORX_LOG_ERROR("can not find CSDKAddFaceRecPersonPicInfoRsp SessionID[%d]", answer.nSession);
        return -2;
    }
    COwkMsgSession *owk = TakeOwkSession(answer.nSession);
    QVF_GW::CSDKAddFaceRecPersonPicInfoRsp rsp = answer;
    // All other fields are passed on as the server sent them; the requester does not know the
    // internal number and gets its own back.
    rsp.nSession = owk->m_nSessionID;
    SendOrxMsg(rsp, owk->m_srcAddr);
    delete owk;
    return 0;
}

// Black list --------------------------------------------------------------------------------

int CRelaygw::OnOrxService(const CDownloadFRBlackListReq &req, const COrxMsgAddr &)
{
    ORX_LOG_INFO("CDownloadFRBlackListReq SessionID %u, GroupCode: %s, path: %s", req.m_nSessionID,
                 req.m_strGroupCode.c_str(), req.m_strPath.c_str());
    QVF_GW::CDownloadBlackListKvpReq kvp;
    // The requester's own number goes to the server here, not an internal one. No timed session is
    // made either: the target path waits in m_mapFaceFeature under this number.
    kvp.nSession = static_cast<int32_t>(req.m_nSessionID);
    kvp.strGroupCode = req.m_strGroupCode;
    if (SendToServer(kvp, QVF_GW::GW_KVP_BLACK_LIST_REQ) != 0) {
        QVF_GW::CDownloadFRBlackListRsp rsp;
        rsp.nSession = static_cast<int32_t>(req.m_nSessionID);
        rsp.strFilePath = req.m_strPath;
        rsp.nResult = -1;
        rsp.strDescribe = "send owk msg failed";
        SendOrxMsg(rsp, COrxMsgAddr(0, 0, 0, 0));
        return 0;
    }
    // Noted only once the request is out. A number used again takes the newer path.
    m_mapFaceFeature[static_cast<int32_t>(req.m_nSessionID)] = req.m_strPath;
    return 0;
}

namespace {

// Appends the lowest byte first whatever the machine's byte order: 258 (0x102) gives 02 01 00 00.
void PutLe32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The feature file: "1.0.0" in 8 bytes, then per face picture code, person code and feature,
// each as a little-endian length and its bytes.
std::string FeatureFile(const QVF_GW::CQVFGetFaceFeatureCodeRsp &answer)
{
    // The explicit length keeps the three zero bytes of padding; without it the string would end
    // after the five characters of "1.0.0".
    std::string out("1.0.0\0\0\0", 8);
    for (const QVF_GW::CFaceFeatureCodeEle &face : answer.faces.items) {
        // The order of the three parts is the file's layout. An empty part is written as length 0
        // with no bytes, so a reader can still step from part to part. Codes of 4 and 6 bytes with
        // a feature of 512 take 8 + 10 + 516 = 534 bytes.
        for (const COrxString *part : {&face.strPicCode, &face.strPerCode, &face.strFeature}) {
            PutLe32(out, part->length());
            out.append(part->c_str(), part->length());
        }
    }
    return out;
}

} // namespace

int CRelaygw::OnKvpService(const QVF_GW::CQVFGetFaceFeatureCodeRsp &answer, uint32_t)
{
    ORX_LOG_INFO("CQVFGetFaceFeatureCodeRsp, Session:%d", answer.nSession);
    // An answer whose number has no path stored was not asked for here, and it ends without a
    // reply.
    auto it = m_mapFaceFeature.find(answer.nSession);
    if (it == m_mapFaceFeature.end())
        return 0;
    QVF_GW::CDownloadFRBlackListRsp rsp;
    rsp.nSession = answer.nSession;
    rsp.strFilePath = it->second;
    rsp.nResult = answer.nResultCode;
    rsp.strDescribe = answer.strResultDescribe;
    // When the server reports a failure, the file is not opened, so one already at that path keeps
    // its contents. The server's code and text go on as they are.
    if (answer.nResultCode == 0) {
        const std::string file = FeatureFile(answer);
        FILE *f = std::fopen(it->second.c_str(), "wb");
        const bool ok = f && std::fwrite(file.data(), 1, file.size(), f) == file.size();
        // Clearing f marks a failed close, so the test below covers open, write and close
        // together. The stream is ended by fclose in either case and is not used again.
        if (f && std::fclose(f) != 0)
            f = nullptr;
        if (!ok || !f) {
            rsp.nResult = -1;
            rsp.strDescribe = "can not write file";
        }
    }
    // The report goes to m_ocxAddr, the address that AddOcxService took last; only the path was
    // stored with the request.
    if (SendOrxMsg(rsp, m_ocxAddr) != 0) {
        ORX_LOG_ERROR("Send CQVFGetFaceFeatureCodeRsp failed, Session:%d", answer.nSession);
        return -2;
    }
    return 0;
}
