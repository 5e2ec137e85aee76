#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_sdk_decode.h"
#include "qvf/message/qvf_sdk_requests.h"
#include "qvf/message/qvf_user_msg.h"

#include <cstring>

IKvSdkSender::~IKvSdkSender() = default;

namespace {

const int kLoginReq = 54001;
const int kLoginRsp = 54003;
const int kTalkInvite = 54305;
const int kMeetingInvite = 54405;

// A task of the dispatcher as the sender of a message in its own name: the router delivers.
class CTaskAsSender {
public:
    explicit CTaskAsSender(IOrxTask *task) : m_pTask(task) {}
    short GetTaskType() const { return m_pTask->GetTaskType(); }
    short GetTaskID() const { return m_pTask->GetTaskID(); }
    int SendOrxMessage(COrxMsg *msg, bool append)
    {
        int16_t index = 0;
        return CDispatcherCenter::LazyInstance()->RouteOrxMessage(msg, index, append, m_pTask);
    }

private:
    IOrxTask *m_pTask;
};

// A carried text as a log line may show it: secrets masked, length capped.
COrxString LogText(const char *json) { return QVF_MSG::RedactJsonText(json, static_cast<unsigned>(std::strlen(json))); }

} // namespace

CKvPlayerSdk::CKvPlayerSdk(IKvSdkSender *sender) : m_pSender(sender), m_pfnCallback(nullptr), m_pCallbackUser(nullptr)
{
}

CKvPlayerSdk::~CKvPlayerSdk() {}

void CKvPlayerSdk::SetCBFunc(PFN_KVSDK_MSG_CALLBACK callback, void *user)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_pfnCallback = callback;
    m_pCallbackUser = user;
}

CUserBaseInfo CKvPlayerSdk::GetUserBaseInfo() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_userInfo;
}

void CKvPlayerSdk::SetUserBaseInfo(const CUserBaseInfo &info)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_userInfo = info;
}

void CKvPlayerSdk::OnMsgCallBack(long msgType, long seqNo, const char *json)
{
    if (!json)
        json = "";
    switch (msgType) {
    case kLoginRsp:
        OnLoginReply(json);
        break;
    case kTalkInvite:
    case kMeetingInvite:
        OnInvitation(msgType, json);
        break;
    case CCmMsgCtrlRsp::kMsgType:
        OnCmCtrlReply(json);
        break;
    default:
        break;
    }
    if (!QVF_MSG::ReachesHost(static_cast<int>(msgType)))
        return;
    PFN_KVSDK_MSG_CALLBACK callback;
    void *user;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        callback = m_pfnCallback;
        user = m_pCallbackUser;
    }
    if (!callback)
        return;
    std::string copy(json);
    callback(msgType, seqNo, &copy[0], user);
}

// A login that the server accepted: keep who we are and tell the gateway the token.
void CKvPlayerSdk::OnLoginReply(const char *json)
{
    CUserRegisterRsp rsp;
    if (DecodeJsonToMsg(rsp, COrxString(json)) != 0 || rsp.nResultCode != 0) {
        ORX_LOG(ORX_LOG_RUN, LOG_GRADE_ERROR, "json to CUserRegisterRsp  or  regist Failed, %d", kLoginRsp);
        return;
    }
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_userInfo.m_strUserDomainCode = rsp.strUserDomainCode.c_str();
        m_userInfo.m_strUserDomainName = rsp.strUserDomainName.c_str();
        m_userInfo.m_strUserTokenID = rsp.strUserTokenID.c_str();
    }
    if (!m_pSender)
        return;
    CQvfConnectionControl control;
    control.strParam = rsp.strUserTokenID;
    if (SendLocalRequest(m_pSender, control) != 0)
        ORX_LOG(ORX_LOG_RUN, LOG_GRADE_ERROR, "Send CQvfConnectionControl Failed, %d", CQvfConnectionControl::kMsgType);
}

// The server's invitation is acknowledged at once; one that does not decode is not.
void CKvPlayerSdk::OnInvitation(long msgType, const char *json)
{
    const bool talk = msgType == kTalkInvite;
    int answerType = 0;
    COrxString answer;
    if (QVF_MSG::InvitationAnswer(static_cast<int>(msgType), COrxString(json), answerType, answer) != 0) {
        ORX_LOG(ORX_LOG_RUN, LOG_GRADE_ERROR, talk ? "json to CInviteUserJoinTalkback failed"
                                                   : "json to CNotifyInviteUserJoinMeeting failed");
        return;
    }
    SendNetworkMessageWithNoReply(answerType, 0, answer.c_str());
    ORX_LOG(ORX_LOG_RUN, LOG_GRADE_INFO, talk ? "send CInviteUserJoinTalkbackRsp to qel"
                                              : "send CNotifyInviteUserJoinMeetingRsp to qel");
}

// A crypto device that no user is bound to yet is bound to the logged-in user.
void CKvPlayerSdk::OnCmCtrlReply(const char *json)
{
    CCmMsgCtrlRsp rsp;
    if (DecodeJsonToMsg(rsp, COrxString(json)) != 0 || rsp.m_nCtrlId != QVF_CM_QUERY_BOUND_USER ||
        rsp.m_strParam.length() != 0 || !m_pSender)
        return;
    CCmMsgCtrlReq bind;
    bind.m_nCtrlId = QVF_CM_BIND_USER;
    bind.m_strParam = GetUserBaseInfo().m_strUserID.c_str();
    SendLocalRequest(m_pSender, bind);
}

long CKvPlayerSdk::SendNetworkMessage(long msgType, long seqNo, const char *json)
{
    if (!json)
        json = "";
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "SendNetworkMessage, msg type: %d, seq no: %d, content: %s",
            static_cast<int>(msgType), static_cast<int>(seqNo), LogText(json).c_str());
    if (msgType == kLoginReq) {
        // The gateway connects to the login's server before the login arrives.
        CUserRegisterReq login;
        if (DecodeJsonToMsg(login, COrxString(json)) != 0) {
            ORX_LOG(ORX_LOG_RUN, LOG_GRADE_ERROR, "JsonToOrxMsg to CQvfConnectServer Failed, %d", kLoginReq);
        } else if (m_pSender) {
            CQvfConnectServer connect;
            connect.m_strServerIP = login.strServerIP;
            connect.m_nServerPort = login.nServerPort;
            if (SendLocalRequest(m_pSender, connect) != 0) {
                ORX_LOG(ORX_LOG_RUN, LOG_GRADE_ERROR, "Send CQvfConnectServer Failed, %d", kLoginReq);
                return -1;
            }
        }
    }
    if (!m_pSender)
        return 0;
    return SendCarrier(msgType, seqNo, json, false);
}

long CKvPlayerSdk::SendNetworkMessageWithNoReply(long msgType, long seqNo, const char *json)
{
    if (!json)
        json = "";
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "SendNetworkMessageWithNoReply, msg type: %d, seq no: %d, content: %s",
            static_cast<int>(msgType), static_cast<int>(seqNo), LogText(json).c_str());
    return SendCarrier(msgType, seqNo, json, true);
}

long CKvPlayerSdk::SendCarrier(long msgType, long seqNo, const char *json, bool notify)
{
    CKvCommonMsg carrier;
    carrier.m_strBody = json;
    carrier.m_nMsgType = static_cast<int32_t>(msgType);
    carrier.m_nSeqNo = static_cast<int32_t>(seqNo);
    carrier.m_nSender = 1;
    carrier.m_bNotify = notify;
    if (!m_pSender || SendTypedMsg(m_pSender, carrier, QVF_MSG::ServiceAddr(QVF_TASK_SERVER_GATEWAY)) != 0) {
        ORX_LOG(ORX_LOG_RUN, LOG_GRADE_ERROR, "Send kvpCommonMsg Fail.Type:%d", static_cast<int>(msgType));
        return -1;
    }
    return 0;
}

void CKvPlayerSdk::AddPlaySession(int session)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_setPlaySessions.insert(session);
}

void CKvPlayerSdk::RemovePlaySession(int session)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_setPlaySessions.erase(session);
}

void CKvPlayerSdk::SetAudioOutputDevices(const std::vector<std::string> &devices)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_lstAudioDevices = devices;
}

int CKvPlayerSdk::SetPlayProperty(int property, int session, int value, intptr_t parameter)
{
    if (!m_pSender || QVF_MSG::PlayPropertyMsgType(property) == 0)
        return -1;
    std::vector<int> sessions;
    std::vector<std::string> devices;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (session == -1)
            sessions.assign(m_setPlaySessions.begin(), m_setPlaySessions.end());
        else
            sessions.push_back(session);
        devices = m_lstAudioDevices;
    }
    int rc = 0;
    for (int s : sessions) {
        if (SendPlayProperty(m_pSender, property, s, value, parameter, devices) != 0)
            rc = -1;
    }
    return rc;
}

int CKvPlayerSdk::ReportGps(const CGpsInfo &gps)
{
    ORX_LOG_INFO("Report Gps");
    const CReportGpsReq report = QVF_MSG::MakeReportGpsReq(gps, GetUserBaseInfo().m_strUserTokenID);
    if (!m_pSender)
        return 0;
    if (SendLocalRequest(m_pSender, report) != 0) {
        ORX_LOG(ORX_LOG_RUN, LOG_GRADE_ERROR, "Send CQvfGateway Failed, %d", CReportGpsReq::kMsgType);
        return -1;
    }
    return 0;
}

void CKvPlayerSdk::SendCaptureNotify(void *pointer, int chainId)
{
    IOrxTask *chain = CDispatcherCenter::LazyInstance()->GetOrxTask(QVF_TASK_CAPTURE_CHAIN, static_cast<short>(chainId));
    if (!chain)
        return;
    CCaptureNotifyReq notice;
    notice.m_nFlag = 1;
    notice.m_nParam.m_ptr = pointer;
    notice.m_nExtra = 0;
    CTaskAsSender sender(chain);
    SendTypedMsgAsService(&sender, notice, QVF_MSG::ByTypeAddr());
}
