#include "qvf/plugin/relaygw/relaygw.h"

#include "orx/codec/orx_codec/orx_list.h"
#include "orx/log/orx_log.h"
#include "orx/orx_thread_task.h"
#include "platform/common/tbasic.h"
#include "qvf/message/qvf_user_msg.h"

#include <cinttypes>
#include <cstdio>
#include <new>

namespace {

// System property of the common library that lets the carrier lines show whole bodies
// (tokens included); off unless someone debugging sets it.
const int kFullBodyProperty = 137;

const char *const kDeliveryFailed = "delivery req msg to server failed";
const char *const kDeliveryTimeOut = "delivery req msg to server timer out";

// What a log line shows of a carried text: the redacted text, or the whole body behind the
// debug switch.
COrxString BodyForLog(const CKvCommonMsg &msg)
{
    if (tbasic_get_system_property(kFullBodyProperty) != 0)
        return msg.m_strBody;
    char head[32];
    std::snprintf(head, sizeof head, "len:%u ", msg.m_strBody.length());
    COrxString text(head);
    text += QVF_MSG::RedactJsonText(msg.m_strBody.c_str(), msg.m_strBody.length());
    return text;
}

} // namespace

// ------------------------------------------------------------------------------ dispatch tables

struct CRelaygw::SLocalEntry {
    int type;
    int (CRelaygw::*decode)(COrxMsg *msg);
};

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
int CRelaygw::LocalType(int index) { return s_localTable[index].type; }

template <class T>
int CRelaygw::DecodeLocal(COrxMsg *msg)
{
    T rec;
    if (QVF_MSG::DecodeOrxMsgBody(msg, rec) != 0) {
        ORX_LOG_WARNING("decode msg error,  msg type:%d", msg->GetMsgType());
        return -1;
    }
    return OnOrxService(rec, msg->GetSrcMsgAddr());
}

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
    if (m_pWaitRegisterTimer) {
        CancelTimer(m_pWaitRegisterTimer);
        delete m_pWaitRegisterTimer;
        m_pWaitRegisterTimer = nullptr;
    }
    // Sessions still pending when the task never ran its exit.
    FreeSessions();
}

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
    SetTimer(m_pWaitRegisterTimer, KEEP_ALIVE_TICKS, true);
    return 0;
}

// Pending sessions are cancelled and freed here, on the task's thread, so that no timer of
// the task still points at one (the sessions would otherwise outlive their map).
int CRelaygw::OnExit()
{
    FreeSessions();
    if (m_pWaitRegisterTimer)
        CancelTimer(m_pWaitRegisterTimer);
    return CKvpClientService::OnExit();
}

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
    m_kvpSettings.maxReconnect = m_nKeepAliveTimeOut / 5;
    SetMaxReconnectNum(static_cast<uint32_t>(m_kvpSettings.maxReconnect));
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

void CRelaygw::OnNetworkError(CKvpHandler *handler)
{
    ORX_LOG_INFO("OnNetworkError CKvpHandler[%p] tick[%u]", static_cast<void *>(handler), TuGetTickCount());
    if (m_nTimeOutCount == 0 && m_bRegistered)
        m_nTimeOutCount = 1;
    CKvpClientService::OnNetworkError(handler);
}

int CRelaygw::DisConnect(uint32_t handleId) { return CKvpClientService::DisConnect(handleId); }

void CRelaygw::EnableLongConnect(const PROT_COMM::COrxIpAddr &addr, bool announce)
{
    CKvpHandler *handler = GetHandlerByIpaddr(addr);
    if (!handler)
        return;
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
    if (msg->GetMsgType() == ORX_MSG_TYPE_QUERY && msg->GetLocalPtr()) {
        auto *list = static_cast<ORX_CODEC::COrxList<int> *>(msg->GetLocalPtr());
        for (const SLocalEntry &e : s_localTable)
            if (e.type != QVF_MSG_KV_COMMON)
                list->push_back(e.type);
        return 0;
    }
    for (const SLocalEntry &e : s_localTable)
        if (e.type == msg->GetMsgType())
            return (this->*e.decode)(msg);
    const COrxMsgAddr &src = msg->GetSrcMsgAddr();
    ORX_LOG_WARNING("unknow msg type:%d, src[%d:%d:%d:%d]", msg->GetMsgType(), src.GetNodeType(), src.GetNodeID(),
                    src.GetTaskType(), src.GetTaskID());
    return 0;
}

int CRelaygw::OnKvpMessage(uint32_t type, const char *body, uint32_t length, uint32_t handleId)
{
    for (const SServerEntry &e : s_serverTable) {
        if (e.type != type)
            continue;
        int rc = (this->*e.decode)(body, length, handleId);
        // A decoding failure is the only -1 the server handlers give.
        if (rc != 0)
            ORX_LOG_INFO("decode error, message type:%d", static_cast<int>(type));
        return 0;
    }
    ORX_LOG_INFO("cann't process, may be message type error, message type:%d", static_cast<int>(type));
    return 0;
}

// ------------------------------------------------------------------------------ push

int CRelaygw::BroadcastPushMessage(const CKvCommonMsg &msg)
{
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

void CRelaygw::AddOcxService(const COrxMsgAddr &addr)
{
    m_ocxAddr = addr;
    for (const COrxMsgAddr &a : m_ocxAddrList)
        if (a == addr)
            return;
    ORX_LOG_INFO("gateway add ocx ServiceID %d", addr.GetTaskID());
    m_ocxAddrList.push_back(addr);
}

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
    if (m_bRegistered) {
        NotifyConnectStatus(STATUS_ONLINE);
        m_nTimeOutCount = 0;
        m_bRegistered = false;
        m_bOnlineNotified = false;
        DisConnect(static_cast<uint32_t>(m_nHandleID));
    }
    m_serverAddr = PROT_COMM::COrxIpAddr(msg.m_strServerIP, static_cast<uint16_t>(msg.m_nServerPort));
    AddOcxService(src);
    tbaisc_printf(TBASIC_TRACE_LEVEL, "Chain:Receive connect server req,ipaddr %s, port %d", m_serverAddr.GetAddr().c_str(),
                  m_serverAddr.GetPort());
    ORX_LOG_INFO("Chain:Receive connect server req,ipaddr %s, port %d", m_serverAddr.GetAddr().c_str(),
                 m_serverAddr.GetPort());
    return 0;
}

int CRelaygw::OnOrxService(const QVF_GW::CQvfDisconnectServer &, const COrxMsgAddr &)
{
    m_nTimeOutCount = 0;
    m_bRegistered = false;
    m_bOnlineNotified = false;
    DisConnect(static_cast<uint32_t>(m_nHandleID));
    ORX_LOG_INFO("Chain:CQvfDisconnectServer");
    return 0;
}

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
    const char *shown = msg.m_nControl == 0 ? param : msg.strParam.c_str();
    tbaisc_printf(TBASIC_TRACE_LEVEL, "Chain::CQvfConnectionControl: %d, strParam: %s, nParam: %d", msg.m_nControl,
                  shown, msg.nParam);
    ORX_LOG_INFO("Chain::CQvfConnectionControl: %d, strParam: %s, nParam: %d", msg.m_nControl, shown, msg.nParam);
    switch (msg.m_nControl) {
    case 0:
        m_strUserTokenID = msg.strParam;
        m_bRegistered = msg.strParam.length() != 0;
        break;
    case 1:
    case 2:
        m_bEnableLongConnect = msg.m_nControl == 1;
        m_nLongConnectInterval = msg.nParam;
        if (m_bRegistered)
            EnableLongConnect(m_serverAddr, true);
        break;
    case 3:
        if (m_bRegistered)
            SendKeepAlive();
        break;
    case 4:
        m_strUserInfo = msg.strParam;
        break;
    default:
        break;
    }
    return 0;
}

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
    m_nTimeOutCount = 0;
    m_bRegistered = false;
    m_bOnlineNotified = false;
    DisConnect(static_cast<uint32_t>(m_nHandleID));
}

void CRelaygw::OnUserRegisterMsg(const CKvCommonMsg &msg)
{
    switch (msg.m_nMsgType) {
    case QVF_GW::GW_USER_REGISTER_RSP: {
        ORX_LOG_INFO("receive CUserRegisterRsp, msg type=%d, tick=%u", msg.m_nMsgType, TuGetTickCount());
        CUserRegisterRsp rsp;
        if (DecodeJsonToMsg(rsp, msg.m_strBody) == 0 && rsp.nResultCode == 0 && rsp.nUserTimeout.IsPresent())
            m_nKeepAliveTimeOut = static_cast<int32_t>(rsp.nUserTimeout.Get()) + 120;
        break;
    }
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
            if (!m_bOnlineNotified) {
                NotifyConnectStatus(STATUS_ONLINE);
                m_bOnlineNotified = true;
            }
            m_nTimeOutCount = 0;
            m_bRegistered = true;
        } else {
            DropRegistration();
            NotifyConnectStatus(STATUS_OFFLINE);
        }
        break;
    }
    default:
        break;
    }
}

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
    msg.m_nSeqNo = 1;
    msg.m_nSender = -1;
    msg.m_bNotify = false;
    return SendToServer(msg, QVF_GW::GW_KVP_COMMON);
}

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

void CRelaygw::NotifyConnectStatus(int status)
{
    QVF_GW::CQvfNotifyConnectStatus notice;
    notice.m_nConnectStatus = status;
    CKvCommonMsg msg;
    if (EncodeMsgToJson(notice, msg.m_strBody) != 0)
        return;
    msg.m_nMsgType = QVF_GW::GW_NOTIFY_CONNECT_STATUS;
    msg.m_nSeqNo = -1;
    msg.m_nSender = -1;
    msg.m_bNotify = false;
    BroadcastPushMessage(msg);
}

int CRelaygw::OnKeepAliveTick()
{
    if (!m_bRegistered)
        return 0;
    const int32_t limit = m_nKeepAliveTimeOut / 5;
    if (m_nTimeOutCount < 3) {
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
    ++m_nTimeOutCount;
    return 0;
}

// ------------------------------------------------------------------------------ common relay

bool CRelaygw::HasServerAddr() const { return m_serverAddr.GetAddr().length() != 0 && m_serverAddr.GetPort() != 0; }

bool CRelaygw::IsServerConnection(uint32_t handleId) const
{
    if (!HasServerAddr())
        return false;
    CKvpHandler *handler = GetHandlerByIpaddr(m_serverAddr);
    return handler && handler->GetHandleID() == handleId;
}

int CRelaygw::OnOrxService(const CKvCommonMsg &req, const COrxMsgAddr &src)
{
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
    if (!msg.m_bNotify)
        msg.m_nSeqNo = ++m_nInternalSeqNo;
    const COrxString body = BodyForLog(msg);
    ORX_LOG_INFO("SendKvpMsg msg type %d, seq no %d, internal seq no: %d, body: %s", msg.m_nMsgType, req.m_nSeqNo,
                 msg.m_nSeqNo, body.c_str());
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
    session->m_nInternalSeqNo = msg.m_nSeqNo;
    session->m_srcAddr = src;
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
    m_nHandleID = static_cast<int32_t>(handleId);
    if (rsp.m_nMsgType == QVF_GW::GW_USER_KEEP_ALIVE_RSP) {
        if (m_bRegistered)
            OnUserRegisterMsg(rsp);
        return 0;
    }
    if (rsp.m_nMsgType == QVF_GW::GW_USER_RECONNECT_RSP) {
        if (m_bRegistered) {
            OnUserRegisterMsg(rsp);
            BroadcastPushMessage(rsp);
        }
        return 0;
    }
    OnUserRegisterMsg(rsp);
    auto it = m_mapCommonMsgSession.find(rsp.m_nSeqNo);
    if (it == m_mapCommonMsgSession.end()) {
        ORX_LOG_INFO("no MsgSeqNo found kvp msg rsp,type:%d", rsp.m_nMsgType);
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
    m_mapCommonMsgSession.erase(it);
    CKvCommonMsg answer = rsp;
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
    if (session->IsValidTimerHandler())
        CancelTimer(session);
    delete session;
    return 0;
}

int CRelaygw::OnCommonSessionTimeOut(CKvCommonMsgSession *session)
{
    CDeliveryErrorMsg error;
    error.m_nSender = session->m_nSender;
    error.m_nReqMsgType = session->m_nMsgType;
    error.m_nReqMsgSeqNo = session->m_nSeqNo;
    error.m_nResultCode = -2;
    error.m_strResultDesc = kDeliveryTimeOut;
    tbaisc_printf(TBASIC_TRACE_LEVEL, "CKvCommonMsg OnTimeOut, msg type: %d, seq no: %d", session->m_nMsgType,
                  session->m_nSeqNo);
    ORX_LOG_ERROR("CKvCommonMsg OnTimeOut, msg type: %d, seq no: %d", session->m_nMsgType, session->m_nSeqNo);
    if (SendOrxMsg(error, session->m_srcAddr) != 0) {
        ORX_LOG_ERROR("send CDeliveryErrorMsg to src failed");
        tbaisc_printf(TBASIC_TRACE_LEVEL, "send CDeliveryErrorMsg to src failed");
    }
    auto it = m_mapCommonMsgSession.find(session->m_nInternalSeqNo);
    if (it != m_mapCommonMsgSession.end() && it->second == session)
        m_mapCommonMsgSession.erase(it);
    if (session->IsValidTimerHandler())
        CancelTimer(session);
    delete session;
    return 0;
}

int CRelaygw::OnOwkSessionTimeOut(COwkMsgSession *session)
{
    auto it = m_mapOwkMsgSession.find(session->m_nInternalSeqNo);
    if (it != m_mapOwkMsgSession.end() && it->second == session)
        m_mapOwkMsgSession.erase(it);
    delete session;
    return 0;
}

// ------------------------------------------------------------------------------ binary relays

int CRelaygw::NotRelayed(int type)
{
    ORX_LOG_INFO("gateway relay of msg type:%d is not available", type);
    return 0;
}

int CRelaygw::OnOrxService(const QVF_GW::CStartRecordByUrlReq &msg, const COrxMsgAddr &)
{
    return NotRelayed(msg.kMsgType);
}
int CRelaygw::OnOrxService(const QVF_GW::CStopRecordByIdReq &msg, const COrxMsgAddr &)
{
    return NotRelayed(msg.kMsgType);
}
int CRelaygw::OnOrxService(const CStartPlayReq &msg, const COrxMsgAddr &) { return NotRelayed(msg.kMsgType); }
int CRelaygw::OnOrxService(const CDownloadFRBlackListReq &msg, const COrxMsgAddr &)
{
    return NotRelayed(msg.kMsgType);
}
int CRelaygw::OnOrxService(const QVF_GW::CSDKGetFaceRecPersonPicInfoReq &msg, const COrxMsgAddr &)
{
    return NotRelayed(msg.kMsgType);
}
int CRelaygw::OnOrxService(const QVF_GW::CSDKDownloadSnapReq &msg, const COrxMsgAddr &)
{
    return NotRelayed(msg.kMsgType);
}
int CRelaygw::OnOrxService(const QVF_GW::CSDKAddFaceRecPersonPicInfoReq &msg, const COrxMsgAddr &)
{
    return NotRelayed(msg.kMsgType);
}
int CRelaygw::OnOrxService(const QVF_GW::CSDKModFaceRecPersonPicInfoReq &msg, const COrxMsgAddr &)
{
    return NotRelayed(msg.kMsgType);
}
int CRelaygw::OnOrxService(const QVF_GW::CCmMsgRawData &msg, const COrxMsgAddr &)
{
    return NotRelayed(msg.kMsgType);
}
int CRelaygw::OnOrxService(const CCmGetCallIdReq &msg, const COrxMsgAddr &) { return NotRelayed(msg.kMsgType); }
int CRelaygw::OnOrxService(const QVF_GW::CCmKeyServerReq &msg, const COrxMsgAddr &)
{
    return NotRelayed(msg.kMsgType);
}
int CRelaygw::OnOrxService(const QVF_GW::CCmAddUserReq &msg, const COrxMsgAddr &)
{
    return NotRelayed(msg.kMsgType);
}

int CRelaygw::OnKvpService(const QVF_GW::CGetDynamicUrlSTCRsp &, uint32_t)
{
    return NotRelayed(QVF_GW::GW_KVP_DYNAMIC_URL_RSP);
}
int CRelaygw::OnKvpService(const QVF_GW::CPlaybackSTCRsp &, uint32_t) { return NotRelayed(QVF_GW::GW_KVP_PLAYBACK_RSP); }
int CRelaygw::OnKvpService(const QVF_GW::CStartMobileRecordRsp &, uint32_t)
{
    return NotRelayed(QVF_GW::GW_KVP_START_MOBILE_RECORD_RSP);
}
int CRelaygw::OnKvpService(const QVF_GW::CStopMobileRecordRsp &, uint32_t)
{
    return NotRelayed(QVF_GW::GW_KVP_STOP_MOBILE_RECORD_RSP);
}
int CRelaygw::OnKvpService(const QVF_GW::CStartRecordRsp &, uint32_t)
{
    return NotRelayed(QVF_GW::GW_KVP_START_RECORD_RSP);
}
int CRelaygw::OnKvpService(const QVF_GW::CStopRecordRsp &, uint32_t) { return NotRelayed(QVF_GW::GW_KVP_STOP_RECORD_RSP); }
int CRelaygw::OnKvpService(const QVF_GW::CKeyServerRawData &, uint32_t)
{
    return NotRelayed(QVF_GW::GW_KVP_KEY_SERVER_DATA);
}
int CRelaygw::OnKvpService(const QVF_GW::CEncryptCallIDRsp &, uint32_t)
{
    return NotRelayed(QVF_GW::GW_KVP_GET_CALL_ID_RSP);
}
int CRelaygw::OnKvpService(const QVF_GW::CResultSessionRsp &, uint32_t)
{
    return NotRelayed(QVF_GW::GW_KVP_ADD_USER_OWK_RSP);
}
int CRelaygw::OnKvpService(const QVF_GW::CQVFGetFaceFeatureCodeRsp &, uint32_t)
{
    return NotRelayed(QVF_GW::GW_KVP_BLACK_LIST_RSP);
}
int CRelaygw::OnKvpService(const QVF_GW::CSDKGetFaceRecPersonPicInfoRsp &, uint32_t)
{
    return NotRelayed(QVF_GW::GW_KVP_GET_PIC_RSP);
}
int CRelaygw::OnKvpService(const QVF_GW::CSDKAddFaceRecPersonPicInfoRsp &, uint32_t)
{
    return NotRelayed(QVF_GW::GW_KVP_ADD_PIC_RSP);
}
int CRelaygw::OnKvpService(const QVF_GW::CSDKDownloadSnapRsp &, uint32_t) { return NotRelayed(QVF_GW::GW_KVP_SNAP_RSP); }
