// The talk-back operations and the capture hand-over that talk-backs, meetings and the trunk
// speech share. Each member builds one request from its arguments and the logged-in user and
// hands it to the gateway under the caller's number. Starting and agreeing to join take the
// capture over: the request then waits (ProcessSendServiceMsg) until the chain runs, and the
// chain's reply carries the caller's number back.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include "orx/log/orx_log.h"
#include "qvf/message/qvf_talkback_msg.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk_internal.h"
#include "qvf/sdk/kvplayer_sdk/sdk_request.h"

// Checks who holds the capture before a new operation takes it. The mask has one bit for each
// allowed operation: for an operation numbered 3 the bit is 1 << 3 = 8, and a mask without it
// brings the log line. The check returns nothing, so the caller goes on in either case.
void CKvPlayerSdk::ClaimCapture(const char *name, unsigned allowedMask)
{
    // An operation left over from a capture that no longer runs would look like a conflict, so it
    // is cleared first.
    if (!IsCaptureStarted(-1))
        m_eOperationType.store(SDK_OPERATION_NONE);
    const int op = m_eOperationType.load();
    if (op != SDK_OPERATION_NONE && (allowedMask & (1u << op)) == 0)
        ORX_LOG_ERROR("%s: Capture is running in some other function,Please stop first.Operatype:%d", name, op);
}

// Hands the capture to an operation whose request the caller has already stored. Returns 0 once
// the capture start is under way, which does not yet mean that the request was sent. Without a
// need for capture the result is that of sending the request directly.
int CKvPlayerSdk::TakeCaptureFor(int seqNo, SDK_OPERATION_TYPE op, CCapParameters params, int needCapture)
{
    if (!needCapture) {
        // ProcessSendServiceMsg is given only the number, so the operation has to be stored before
        // the call.
        m_eOperationType.store(op);
        return ProcessSendServiceMsg(seqNo);
    }
    if (GetCapturePublish() == 0) {
        StopCapture(-1);
        // Cleared together with the stop, so that the value saved below is NONE. A failed start
        // then does not bring back an operation whose capture has just been stopped.
        m_eOperationType.store(SDK_OPERATION_NONE);
    }
    params.m_nSeqNo = seqNo;
    // The operation holds the capture before the chain can answer, so that its start reply
    // (on the SDK task's thread) finds the request to send.
    const int before = m_eOperationType.exchange(op);
    if (StartCaptureIFDispatch(params, 1) == 0)
        return 0;
    // The former operation goes back first, which is why the error reply gets the failed operation
    // as an argument. The caller sees the failure twice, as -1 and as a reply under its number.
    m_eOperationType.store(before);
    ProcessServiceErrorRsp(seqNo, op, kvsdk::kCodeCaptureStart, "start capture fail.");
    return -1;
}

// Stops the capture only if one of the two given operations holds it, so that leaving a talk-back
// does not cut off a capture that serves something else.
void CKvPlayerSdk::ReleaseCaptureOf(int ownOp1, int ownOp2)
{
    int op = m_eOperationType.load();
    // The exchange succeeds only if the operation is still the one just read. If another thread
    // has changed it in between, the capture belongs to someone else and keeps running.
    if ((op == ownOp1 || op == ownOp2) && m_eOperationType.compare_exchange_strong(op, SDK_OPERATION_NONE))
        StopCapture(-1);
}

void CKvPlayerSdk::ClearServerMediaAddr()
{
    // The play session lock is recursive, so a caller that already holds it can come through here.
    std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
    m_bServerMediaAddrSet = false;
}

namespace {

void LogTalkback(const char *name, const CTalkBackInfo &info)
{
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s:%s-%d", name, info.m_strDomainCode.c_str(), info.m_nID);
}

// Fits any request that names its talk-back by strDomainCode and nTalkbackID. Requests with other
// field names, such as strTalkbackDomainCode, are filled in by hand.
template <class T>
void FillRef(T &req, const CTalkBackInfo &info)
{
    req.strDomainCode = info.m_strDomainCode.c_str();
    req.nTalkbackID = static_cast<uint32_t>(info.m_nID);
}

// Keeps the order of the list, and an empty list gives an empty result.
std::vector<CToUserRef> ToUsers(const std::list<CToUserInfo> &users)
{
    std::vector<CToUserRef> out;
    for (const CToUserInfo &u : users) {
        CToUserRef ref;
        ref.strToUserDomainCode = u.m_strDomainCode.c_str();
        ref.strToUserID = u.m_strUserID.c_str();
        ref.strToUserName = u.m_strUserName.c_str();
        out.push_back(ref);
    }
    return out;
}

} // namespace

// Starts a talk-back in three steps: check the capture, store the parameters, then take the
// capture over. The create request is not built here but later from the stored parameters.
int CKvPlayerSdk::StartTalking(int seqNo, CTalkParams params)
{
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s:%s-%s", "CKvPlayerSdk::StartTalking", params.m_strDomainCode.c_str(),
            params.m_strTalkbackName.c_str());
    ClaimCapture("StartTalk", 1u << SDK_OPERATION_START_TALKBACK);
    // Stored before TakeCaptureFor, because without capture the request goes out inside that call,
    // and with capture the chain's reply may ask for it on another thread.
    StorePendingTalk(params);
    CCapParameters capture;
    {
        // The settings are copied under the lock, which is released before the capture calls, so
        // those run without m_mutex held.
        std::lock_guard<std::mutex> g(m_mutex);
        capture = m_talkCapParams;
    }
    return TakeCaptureFor(seqNo, SDK_OPERATION_START_TALKBACK, capture, params.m_nNeedCapture);
}

// Answers an invitation to a talk-back. A refusal goes straight to the server and leaves the
// capture and any stored request alone. Any other value of isAgree agrees and takes the same path
// as StartTalking.
int CKvPlayerSdk::JudgeJoinTalking(int seqNo, const CJoinTalkBackInfo &info, int isAgree, int voiceIntercom)
{
    const char *name = "CKvPlayerSdk::JudgeJoinTalking";
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s:%s-%d", name, info.m_strDomainCode.c_str(), info.m_nTalkbackID);
    if (isAgree == 0) {
        const CUserBaseInfo user = GetUserBaseInfo();
        CJoinTalkbackReq req;
        req.nIsAgree = 0;
        req.strUserDomainCode = user.m_strUserDomainCode.c_str();
        req.strUserTokenID = user.m_strUserTokenID.c_str();
        req.strTalkbackDomainCode = info.m_strDomainCode.c_str();
        req.nTalkbackID = static_cast<uint32_t>(info.m_nTalkbackID);
        req.nVoiceIntercom = static_cast<uint32_t>(voiceIntercom);
        return kvsdk::SendServerRequest(*this, seqNo, req);
    }
    ClaimCapture(name, 1u << SDK_OPERATION_JOIN_TALKBACK);
    // As in StartTalking, the answer must be stored before the capture is taken over, since it may
    // be sent from within that call.
    StorePendingJoinTalk(info, voiceIntercom);
    CCapParameters capture;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        capture = m_talkCapParams;
    }
    return TakeCaptureFor(seqNo, SDK_OPERATION_JOIN_TALKBACK, capture, info.m_nNeedCapture);
}

// Leaves a talk-back: the local capture and media address are given up first, then the server is
// told. The result speaks only for the request, so after -1 the local side has still been
// released.
int CKvPlayerSdk::QuitTalking(int seqNo, const CTalkBackInfo &info)
{
    // The operation is logged before the release, which may set it to NONE.
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s:%s-%d-type:%d", "CKvPlayerSdk::QuitTalking",
            info.m_strDomainCode.c_str(), info.m_nID, m_eOperationType.load());
    ReleaseCaptureOf(SDK_OPERATION_START_TALKBACK, SDK_OPERATION_JOIN_TALKBACK);
    ClearServerMediaAddr();
    const CUserBaseInfo user = GetUserBaseInfo();
    CQuitTalkbackReq req;
    req.strUserDomainCode = user.m_strUserDomainCode.c_str();
    req.strUserTokenID = user.m_strUserTokenID.c_str();
    req.strUserName = user.m_strUserName.c_str();
    req.strTalkbackDomainCode = info.m_strDomainCode.c_str();
    req.nTalkbackID = static_cast<uint32_t>(info.m_nID);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

// The logged-in user goes in as the inviter, and all invited users travel in one request.
int CKvPlayerSdk::InviteUserTalkBack(int seqNo, const CTalkBackInfo &info, std::list<CToUserInfo> users)
{
    LogTalkback("CKvPlayerSdk::InviteUserTalkBack", info);
    const CUserBaseInfo user = GetUserBaseInfo();
    CInviteUserTalkbackReq req;
    req.strTalkbackDomainCode = info.m_strDomainCode.c_str();
    req.strFromUserDomainCode = user.m_strUserDomainCode.c_str();
    req.strFromUserTokenID = user.m_strUserTokenID.c_str();
    req.strFromUserName = user.m_strUserName.c_str();
    req.nTalkbackID = static_cast<uint32_t>(info.m_nID);
    req.listToUser = ToUsers(users);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

// Removes one user from a talk-back in the name of the logged-in user. Null texts are sent as
// empty ones.
int CKvPlayerSdk::KickTalkbackUser(int seqNo, const CTalkBackInfo &info, const char *kickUserDomainCode,
                                   const char *kickUserId)
{
    LogTalkback("CKvPlayerSdk::KickTalkbackUser", info);
    const CUserBaseInfo user = GetUserBaseInfo();
    CKickTalkbackUserReq req;
    req.strTalkbackDomainCode = info.m_strDomainCode.c_str();
    req.strFromUserDomainCode = user.m_strUserDomainCode.c_str();
    req.strFromUserTokenID = user.m_strUserTokenID.c_str();
    req.strFromUserName = user.m_strUserName.c_str();
    req.nTalkbackID = static_cast<uint32_t>(info.m_nID);
    req.strKickUserDomainCode = kvsdk::TextArg(kickUserDomainCode);
    req.strKickUserID = kvsdk::TextArg(kickUserId);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

// Unlike the operations that act for a user, this request and the two below name only the
// talk-back and carry no token.
int CKvPlayerSdk::GetTalkbackInfo(int seqNo, const CTalkBackInfo &info)
{
    LogTalkback("CKvPlayerSdk::GetTalkbackInfo", info);
    CGetTalkbackInfoReq req;
    FillRef(req, info);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::DelTalkbackInfo(int seqNo, const CTalkBackInfo &info)
{
    LogTalkback("CKvPlayerSdk::DelTalkbackInfo", info);
    CDelTalkbackInfoReq req;
    FillRef(req, info);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::GetTalkBackRecord(int seqNo, const CTalkBackInfo &info)
{
    LogTalkback("CKvPlayerSdk::GetTalkBackRecord", info);
    CGetTalkbackRecordInfoReq req;
    FillRef(req, info);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

// Turns the observing of a talk-back's state on or off for the logged-in user. The enable value is
// passed on unchecked.
int CKvPlayerSdk::SetTalkBackListen(int seqNo, const CTalkBackInfo &info, int enable)
{
    LogTalkback("CKvPlayerSdk::SetTalkBackListen", info);
    const CUserBaseInfo user = GetUserBaseInfo();
    CTalkbackStateObserverReq req;
    req.strUserDomainCode = user.m_strUserDomainCode.c_str();
    req.strUserTokenID = user.m_strUserTokenID.c_str();
    req.strDomainCode = info.m_strDomainCode.c_str();
    req.nTalkbackID = static_cast<uint32_t>(info.m_nID);
    req.nEnable = static_cast<uint32_t>(enable);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

// Sets the right to speak for several users at once.
int CKvPlayerSdk::SetTalkBackSpeak(int seqNo, const CTalkBackInfo &info, std::list<CUserSpeaker> speakers)
{
    LogTalkback("CKvPlayerSdk::SetTalkBackSpeak", info);
    const CUserBaseInfo user = GetUserBaseInfo();
    CTalkbackSpeakSetReq req;
    req.strUserDomainCode = user.m_strUserDomainCode.c_str();
    req.strUserTokenID = user.m_strUserTokenID.c_str();
    req.strUserName = user.m_strUserName.c_str();
    req.strDomainCode = info.m_strDomainCode.c_str();
    req.nTalkbackID = static_cast<uint32_t>(info.m_nID);
    // Each entry carries its own flag, so one request can allow some users and silence others.
    for (const CUserSpeaker &s : speakers) {
        CSpeakerRef ref;
        ref.strUserDomainCode = s.m_strDomainCode.c_str();
        ref.strUserID = s.m_strUserID.c_str();
        ref.nSetSpeak = static_cast<uint32_t>(s.m_nSetSpeak);
        req.listUser.push_back(ref);
    }
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::SetTalkBackSpeakPTT(int, const CTalkBackInfo &info, int)
{
    LogTalkback("CKvPlayerSdk::SetTalkBackSpeakPTT", info);
    return 0;
}
