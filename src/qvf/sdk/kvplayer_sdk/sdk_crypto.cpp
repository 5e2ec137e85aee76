// The crypto-module operations of the facade: open and close the module, bind the device to the
// logged-in user, the device controls, text and file encryption, call ids and the encryption
// sessions that the capture and the play sessions share (one start-session per call id, one
// stop-session when its last user is gone).
//
// The encryption-session table is guarded by the play-session lock; the host callback is never
// called with it held.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include "orx/log/orx_log.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/message/qvf_sdk_requests.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk_internal.h"

namespace {

// Folds a missing sender and a refused send into one logged -1. A 0 means only that the request
// was handed over; the module's own answer comes later through OnMsgCallBack. The log text is
// passed as an argument to "%s", so a percent sign in it is never read as a format.
template <class Sender, class T>
int SendCm(Sender *sender, const T &rec, const char *failLog)
{
    if (!sender || SendLocalRequest(sender, rec) != 0) {
        ORX_LOG_ERROR("%s", failLog);
        return -1;
    }
    return 0;
}

} // namespace

// Sends the open request; whether the module really opened is learned in OnCmInitReply. Device
// type, user and key server are stored before the send because UninitCm, GetEncryptCallID and
// MadeUpCmInit read them later, the last one while a reply is being handled. They stay stored when
// the send fails.
int CKvPlayerSdk::InitCm(const CInitCmInfo &info)
{
    ORX_LOG_INFO("Init cm,devPath:%s", info.m_strDevPath.c_str());
    m_nCmDevType.store(info.m_nDevType);
    // Device type 1 opens under the account the caller gives; every other type uses the logged-in
    // user's id, so the user information must be filled in before this call.
    const std::string userId = info.m_nDevType == 1 ? info.m_strAccount : GetUserBaseInfo().m_strUserID;
    {
        // The lock covers just the copies and is released before the request goes out, so nothing
        // is sent with m_mutex held.
        std::lock_guard<std::mutex> g(m_mutex);
        m_strCmUserId = userId;
        m_strKdcServerIp = info.m_strKdcServerIp;
        m_nKdcServerPort = info.m_nKdcServerPort;
    }
    CCmMsgInitReq r;
    r.m_nDevType = info.m_nDevType;
    r.m_strUserId = userId.c_str();
    r.m_strText = info.m_strPassword.c_str();
    r.m_strDevPath = info.m_strDevPath.c_str();
    r.m_nDevFd = info.m_nDevFd;
    r.m_strKdcServer = info.m_strKdcServerIp.c_str();
    r.m_nKdcPort = info.m_nKdcServerPort;
    r.m_strDcmServer = info.m_strDcmServerIp.c_str();
    r.m_nDcmPort = info.m_nDcmServerPort;
    r.m_nParam = info.m_nOption;
    if (SendCm(m_pSender, r, "Send cm init msg req fail.") != 0)
        return -1;
    ORX_LOG_INFO("Send cm init msg req success.");
    return 0;
}

// Closes the module under the type and user of the last InitCm. m_bCmReady is not touched here:
// OnMsgCallBack clears it when the exit reply arrives, so encryption requests are still accepted
// until then.
int CKvPlayerSdk::UninitCm()
{
    ORX_LOG_INFO("Uninit cm");
    CCmMsgExitReq r;
    r.m_nDevType = m_nCmDevType.load();
    {
        std::lock_guard<std::mutex> g(m_mutex);
        r.m_strUserId = m_strCmUserId.c_str();
    }
    if (SendCm(m_pSender, r, "Send cm Uninit msg req fail.") != 0)
        return -1;
    ORX_LOG_INFO("Send cm Uninit msg req success.");
    return 0;
}

// seqNo travels as the request's session id and comes back in the reply, where OnCallIdReply
// compares it with the capture's m_nSeqNo and then with the play sessions' m_nUrlSeqNo. A caller
// must therefore pass the number stored in one of those two, or the answer finds no user. A null
// peer is sent as empty text.
int CKvPlayerSdk::GetEncryptCallID(int seqNo, int alloc, const char *peer)
{
    ORX_LOG_INFO("GetEncryptCallID,nAlloc:%d", alloc);
    CCmGetCallIdReq r;
    r.m_nSessionId = seqNo;
    r.m_strSelfId = GetUserBaseInfo().m_strUserID.c_str();
    r.m_strPeerId = peer ? peer : "";
    {
        // The gateway reads the key server from these two fields.
        std::lock_guard<std::mutex> g(m_mutex);
        r.m_strCmUserId = m_strKdcServerIp.c_str();
        r.m_nDevType = m_nKdcServerPort;
    }
    r.m_nAlloc = alloc;
    if (SendCm(m_pSender, r, "Send GetEncryptCallID msg req fail.") != 0)
        return -1;
    ORX_LOG_INFO("Send GetEncryptCallID msg req success.");
    return 0;
}

// A null password goes out as empty text instead of stopping the request, and 0 tells only that
// the request was sent, not that the password changed.
int CKvPlayerSdk::ChangeCmPasswd(const char *oldPassword, const char *newPassword)
{
    ORX_LOG_INFO("Change passwd.");
    CCmChangePwdReq r;
    r.m_nSessionId = 0;
    r.m_strOldPwd = oldPassword ? oldPassword : "";
    r.m_strNewPwd = newPassword ? newPassword : "";
    return SendCm(m_pSender, r, "Send CM Change passwd fail.");
}

// Serves the controls that carry no parameter. Binding needs the user id as well, so OnCmCtrlReply
// builds that request itself.
int CKvPlayerSdk::SendCmCtrl(int ctrlId)
{
    CCmMsgCtrlReq r;
    r.m_nCtrlId = ctrlId;
    return SendCm(m_pSender, r, "Send CM ctrl msg fail.");
}

int CKvPlayerSdk::CmResetPasswd()
{
    ORX_LOG_INFO("Cm ResetPasswd.");
    return SendCmCtrl(QVF_CM_RESET_PWD);
}

int CKvPlayerSdk::UpdateCmExpiredSecretKey()
{
    ORX_LOG_INFO("Update Cm ExpiredSecretKey.");
    return SendCmCtrl(QVF_CM_UPGRADE_PWD);
}

int CKvPlayerSdk::CmSelfDestruct()
{
    ORX_LOG_INFO("Cm SelfDestruct.");
    return SendCmCtrl(QVF_CM_SELF_DESTRUCT);
}

int CKvPlayerSdk::UnbindCmUser()
{
    ORX_LOG_INFO("Unbind Cm User.");
    return SendCmCtrl(QVF_CM_UNBIND_USER);
}

// The answer does more than inform: OnCmCtrlReply binds the logged-in user when the device has
// none, so a plain query can change the binding.
int CKvPlayerSdk::QueryCmBindUser()
{
    ORX_LOG_INFO("Query Cm Bind User.");
    return SendCmCtrl(QVF_CM_QUERY_BOUND_USER);
}

// Binding starts with a query so that a device held by another user is reported and not bound
// over. The chain is query, empty answer, bind request, result 0, module ready.
int CKvPlayerSdk::BindCmUser()
{
    ORX_LOG_INFO("Bind Cm User.");
    return QueryCmBindUser();
}

// Refused with -1, and nothing is sent, until OnCmCtrlReply has seen the device bound to the
// logged-in user and set m_bCmReady.
int CKvPlayerSdk::EncryptDecryptData(int id, SDKCMD_ENCRYPT_TYPE type, const char *text)
{
    ORX_LOG_INFO("EncryptDecryptData,cmd:%d", type);
    if (!m_bCmReady.load()) {
        ORX_LOG_ERROR("Env is not encrypt.");
        return -1;
    }
    return SendCm(m_pSender, QVF_MSG::MakeProcessTextReq(type, id, text ? text : ""), "Send encrypt data msg fail.");
}

// Waits for the same binding as EncryptDecryptData. Only the two paths are sent, a null one as
// empty text; no file is opened here.
int CKvPlayerSdk::EncryptDecryptFile(int id, SDKCMD_ENCRYPT_TYPE type, const char *src, const char *dest)
{
    ORX_LOG_INFO("EncryptDecryptFile,cmd:%d", type);
    if (!m_bCmReady.load()) {
        ORX_LOG_ERROR("Env is not encrypt.");
        return -1;
    }
    return SendCm(m_pSender, QVF_MSG::MakeProcessFileReq(type, id, src ? src : "", dest ? dest : ""),
                  "Send encrypt data msg fail.");
}

// Returns a copy made under the lock, so it may be out of date once the caller reads it. Call ids
// whose start reply has not come yet are included; IsEncryptSessionStarted tells them apart.
std::vector<int> CKvPlayerSdk::GetEncryptCallIds() const
{
    std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
    std::vector<int> ids;
    for (const auto &e : m_mapEncryptSessions)
        ids.push_back(e.first);
    return ids;
}

// False covers two cases: a call id not in the table, and one whose start-session is still
// unanswered.
bool CKvPlayerSdk::IsEncryptSessionStarted(int callId) const
{
    std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
    auto it = m_mapEncryptSessions.find(callId);
    return it != m_mapEncryptSessions.end() && it->second.started;
}

// Takes a user off a call id: capture drops the capture's share, a session other than -1 drops
// that play session, and (false, -1) only ends an entry that has no users left. An unknown call id
// is ignored, so the stop and failure paths can call it without asking whether the session was
// encrypted. The lock is recursive, so callers may already hold it.
void CKvPlayerSdk::DelEncryptSession(int callId, bool capture, int session)
{
    std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
    auto it = m_mapEncryptSessions.find(callId);
    if (it == m_mapEncryptSessions.end())
        return;
    if (capture)
        it->second.capture = false;
    if (session != -1)
        it->second.sessions.remove(session);
    // With the capture and sessions 7 and 9 on one call id, dropping 7 and then the capture
    // returns here both times; only dropping 9 goes on to send the stop.
    if (it->second.capture || !it->second.sessions.empty())
        return;
    CCmMsgStopSessionReq r;
    r.m_nSessionId = static_cast<uint32_t>(callId);
    if (m_pSender)
        SendLocalRequest(m_pSender, r);
    // The entry goes without waiting for the stop's answer, so the same call id, if it is given
    // out again, begins with a new start-session.
    m_mapEncryptSessions.erase(it);
}

// Builds an init reply from the type and user that InitCm kept, and queues it in out for delivery
// after the locks are released. It takes m_mutex, which is not recursive, so the caller must not
// hold it.
void CKvPlayerSdk::MadeUpCmInit(int code, const char *text, std::vector<SHostMsg> &out)
{
    CCmMsgInitRsp r;
    r.m_nDevType = m_nCmDevType.load();
    {
        std::lock_guard<std::mutex> g(m_mutex);
        r.m_strUserId = m_strCmUserId.c_str();
    }
    r.m_strResultDescribe = text;
    r.m_nResultCode = code;
    COrxString json;
    EncodeMsgToJson(r, json);
    out.push_back({CCmMsgInitRsp::kMsgType, -1, std::string(json.c_str(), json.length())});
}

// The module opened (0) or was open already (1): bind it; the host hears the binding instead.
bool CKvPlayerSdk::OnCmInitReply(const char *json)
{
    CCmMsgInitRsp rsp;
    // An unreadable reply, or any result other than 0 and 1, goes to the host unchanged, and no
    // binding is tried.
    if (DecodeJsonToMsg(rsp, COrxString(json)) != 0 || (rsp.m_nResultCode != 0 && rsp.m_nResultCode != 1))
        return true;
    BindCmUser();
    return false;
}

// The device's bound user: none binds the logged-in user; the logged-in user makes the module
// ready; another user is reported. The bind answer settles it likewise.
void CKvPlayerSdk::OnCmCtrlReply(const char *json, std::vector<SHostMsg> &out)
{
    CCmMsgCtrlRsp rsp;
    if (DecodeJsonToMsg(rsp, COrxString(json)) != 0)
        return;
    const std::string me = GetUserBaseInfo().m_strUserID;
    if (rsp.m_nCtrlId == QVF_CM_QUERY_BOUND_USER) {
        if (rsp.m_strParam.length() == 0) {
            if (!m_pSender)
                return;
            CCmMsgCtrlReq bind;
            bind.m_nCtrlId = QVF_CM_BIND_USER;
            bind.m_strParam = me.c_str();
            // Only a failed send is reported now; after a successful one the host hears the
            // outcome from the bind answer below.
            if (SendLocalRequest(m_pSender, bind) != 0)
                MadeUpCmInit(kvsdk::kCodeCmSend, "Send msg to cm service fail.", out);
        } else if (me == rsp.m_strParam.c_str()) {
            // Set before the success message is queued, so a host that encrypts as soon as it gets
            // that message is not refused.
            m_bCmReady.store(true);
            MadeUpCmInit(0, "Success.", out);
        } else {
            MadeUpCmInit(kvsdk::kCodeCmBound, "Cm user has binded.", out);
        }
    } else if (rsp.m_nCtrlId == QVF_CM_BIND_USER) {
        // For the bind answer the result code decides, not the returned user. Replies to other
        // controls change nothing here.
        if (rsp.m_nResultCode == 0) {
            m_bCmReady.store(true);
            MadeUpCmInit(0, "Success.", out);
        } else {
            MadeUpCmInit(kvsdk::kCodeCmBound, "Cm user has binded.", out);
        }
    }
}

// Gives the call id to whoever asked for it, trying the capture first and the play sessions after.
// Each joins an encryption session already in the table or asks the module to start one. Failures
// of the capture go through ProcessServiceErrorRsp, those of a play session become made-up start
// replies in out.
void CKvPlayerSdk::OnCallIdReply(long seqNo, const char *json, std::vector<SHostMsg> &out)
{
    CCmGetCallIdRsp rsp;
    if (DecodeJsonToMsg(rsp, COrxString(json)) != 0)
        return;
    const int request = static_cast<int>(rsp.m_nSessionId);
    const int callId = static_cast<int>(rsp.m_nCallId);
    const CCapParameters cap = GetCurrentCaptureParams();
    const std::string me = GetUserBaseInfo().m_strUserID;
    ORX_LOG_INFO("capture id %d-----%d", cap.m_nSeqNo, request);
    // A sequence number of -1 means the capture has no request; without that test a reply carrying
    // -1 would match an idle capture.
    if (cap.m_nEncrypt != 0 && cap.m_nSeqNo != -1 && cap.m_nSeqNo == request) {
        const int op = m_eOperationType.load();
        if (rsp.m_nResultCode != 0) {
            ProcessServiceErrorRsp(request, op, rsp.m_nResultCode, rsp.m_strResultDescribe.c_str());
            return;
        }
        int previous;
        {
            // m_mutex is released before DelEncryptSession takes the play-session lock.
            // OnMediaAddrReply takes the two in the order play-session lock, then m_mutex, so
            // nesting them the other way round here could deadlock.
            std::lock_guard<std::mutex> g(m_mutex);
            // For the capture, -1 stands for no call id, while play sessions use 0. With 12 stored
            // and 15 arriving, entry 12 loses the capture and is stopped if no play session uses
            // it.
            previous = m_CurCapParams.m_encrypt.m_nEncryptCallID;
            m_CurCapParams.m_encrypt.m_nEncryptCallID = callId;
        }
        // A second answer with another call id releases the first.
        if (previous != -1 && previous != callId)
            DelEncryptSession(previous, true, -1);
        // Carries the failure out of the locked block, so that the error is processed after the
        // play-session lock is released.
        bool sendFailed = false;
        {
            std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
            auto it = m_mapEncryptSessions.find(callId);
            if (it != m_mapEncryptSessions.end()) {
                // Play sessions may already have opened this call id, so the capture joins them
                // without a second start-session. If the entry is not started yet,
                // OnStartSessionReply starts the capture later.
                it->second.capture = true;
                if (it->second.started)
                    StartCaptureIfGetAddr();
                return;
            }
            CCmMsgStartSessionReq r;
            r.m_nSessionId = callId;
            r.m_strUserId = me.c_str();
            r.m_strPeerId = cap.m_encrypt.m_strPeerID.c_str();
            r.m_nParam1 = cap.m_encrypt.m_nSessionValue1;
            r.m_nNetworkMode = cap.m_encrypt.m_nNetworkMode;
            r.m_nCallType = static_cast<uint32_t>(cap.m_encrypt.m_nCallType);
            r.m_strPeerAddr = cap.m_encrypt.m_strPeerAddr.c_str();
            r.m_nParam2 = cap.m_encrypt.m_nSessionValue2;
            if (m_pSender && SendLocalRequest(m_pSender, r) == 0) {
                ORX_LOG_INFO("Send Cm StartSession Req msg req success.");
                // The entry is made only after the request was accepted; a failed send thus leaves
                // nothing waiting for a reply that will not come.
                SEncryptSession &e = m_mapEncryptSessions[callId];
                e = SEncryptSession();
                e.capture = true;
            } else {
                ORX_LOG_ERROR("Send Cm StartSession Req msg req fail.");
                sendFailed = true;
            }
        }
        if (sendFailed) {
            ProcessServiceErrorRsp(request, op, kvsdk::kCodeModuleCommunicate, "moudle communicate Fail.");
            return;
        }
    }

    std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
    // The table is keyed by session id, so the request number has to be searched for; the first
    // match wins.
    auto s = m_mapPlaySessions.begin();
    while (s != m_mapPlaySessions.end() && s->second.m_nUrlSeqNo != request)
        ++s;
    if (s == m_mapPlaySessions.end())
        return;
    // Copied because the id is still needed for the made-up reply after RemoveSessionLocked has
    // ended the session.
    const int id = s->first;
    const int previous = s->second.m_nEncryptCallID;
    if (previous != 0) {
        // A repeated answer: the session is already on its way (or on another call id, which
        // it leaves first).
        if (previous == callId)
            return;
        DelEncryptSession(previous, false, id);
    }
    s->second.m_nEncryptCallID = callId;
    // No encryption entry lists this session at this point, so removing it from the play table is
    // enough.
    if (rsp.m_nResultCode != 0) {
        RemoveSessionLocked(id);
        out.push_back({CStartPlayRsp::kMsgType, seqNo,
                       kvsdk::MadeUpStartPlayRsp(id, kvsdk::kCodeDecryptSession, "Start Denrypt Session Fail.")});
        return;
    }
    auto e = m_mapEncryptSessions.find(callId);
    if (e != m_mapEncryptSessions.end()) {
        // Listed before the play is started, so that on failure DelEncryptSession can take it off
        // again and stop the encryption session if it was the last user. While the entry is not
        // started, the session just waits in the list.
        e->second.sessions.push_back(id);
        if (e->second.started && !StartPlayUrl(s->second)) {
            // The host waits for a start reply: it gets the failure one.
            RemoveSessionLocked(id);
            DelEncryptSession(callId, false, id);
            out.push_back({CStartPlayRsp::kMsgType, seqNo,
                           kvsdk::MadeUpStartPlayRsp(id, kvsdk::kCodeModuleCommunicate, "moudle communicate Fail.")});
        }
        return;
    }
    // Unlike the capture's request, which is filled from its own encryption parameters, a play
    // session's uses fixed values and names no peer.
    CCmMsgStartSessionReq r;
    r.m_nSessionId = callId;
    r.m_strUserId = me.c_str();
    r.m_nParam1 = 0;
    r.m_nNetworkMode = 1;
    r.m_nCallType = 1;
    r.m_nParam2 = 0;
    if (m_pSender && SendLocalRequest(m_pSender, r) == 0) {
        ORX_LOG_INFO("Send Cm StartSession Req msg req success.");
        SEncryptSession &entry = m_mapEncryptSessions[callId];
        entry = SEncryptSession();
        entry.sessions.push_back(id);
    } else {
        ORX_LOG_ERROR("Send Cm StartSession Req msg req fail.");
        // The host waits for a start reply: it gets the failure one.
        RemoveSessionLocked(id);
        out.push_back({CStartPlayRsp::kMsgType, seqNo,
                       kvsdk::MadeUpStartPlayRsp(id, kvsdk::kCodeDecryptSession, "Start Denrypt Session Fail.")});
    }
}

// One answer settles every user of the call id: success starts the capture and all waiting plays,
// failure ends the plays with made-up start replies and reports the capture's error.
void CKvPlayerSdk::OnStartSessionReply(long seqNo, const char *json, std::vector<SHostMsg> &out)
{
    CCmMsgStartSessionRsp rsp;
    if (DecodeJsonToMsg(rsp, COrxString(json)) != 0)
        return;
    const int callId = static_cast<int>(rsp.m_nCallId);
    bool captureFailed = false;
    {
        std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
        // The entry may be gone because its last user left while the start was under way; the late
        // answer is then ignored.
        auto it = m_mapEncryptSessions.find(callId);
        if (it == m_mapEncryptSessions.end())
            return;
        SEncryptSession &e = it->second;
        if (rsp.m_nResultCode == 0) {
            // Set before any user is started; from now on OnCallIdReply starts newcomers at once
            // instead of leaving them to wait.
            e.started = true;
            if (e.capture)
                StartCaptureIfGetAddr();
            // Puts off DelEncryptSession until the loop is over, because it may erase the entry
            // whose list is being walked.
            bool dropped = false;
            for (auto id = e.sessions.begin(); id != e.sessions.end();) {
                auto s = m_mapPlaySessions.find(*id);
                if (s == m_mapPlaySessions.end()) {
                    // A session that ended in the meantime is dropped without a message. erase
                    // returns the next element, so the loop steps forward itself only for sessions
                    // it keeps.
                    id = e.sessions.erase(id);
                    continue;
                }
                if (!StartPlayUrl(s->second)) {
                    // The host waits for a start reply: it gets the failure one.
                    RemoveSessionLocked(*id);
                    out.push_back({CStartPlayRsp::kMsgType, seqNo,
                                   kvsdk::MadeUpStartPlayRsp(*id, kvsdk::kCodeModuleCommunicate,
                                                             "moudle communicate Fail.")});
                    // Erased last, since the removal and the made-up reply above still read the id
                    // from this element.
                    id = e.sessions.erase(id);
                    dropped = true;
                    continue;
                }
                ++id;
            }
            // An encryption session that lost every user to a failed start ends.
            if (dropped)
                DelEncryptSession(callId, false, -1);
            return;
        }
        // Copied out because the entry is erased before the capture's failure is reported.
        captureFailed = e.capture;
        for (int id : e.sessions) {
            if (!m_mapPlaySessions.count(id))
                continue;
            RemoveSessionLocked(id);
            out.push_back({CStartPlayRsp::kMsgType, seqNo,
                           kvsdk::MadeUpStartPlayRsp(id, kvsdk::kCodeDecryptSession, "Start Denrypt Session Fail.")});
        }
        // Erased directly, not through DelEncryptSession, so no stop-session is sent for a session
        // that failed to start.
        m_mapEncryptSessions.erase(it);
    }
    // Runs after the play-session lock is released, as in OnCallIdReply.
    if (captureFailed)
        ProcessServiceErrorRsp(GetCurrentCaptureParams().m_nSeqNo, m_eOperationType.load(), rsp.m_nResultCode,
                               rsp.m_strResultDescribe.c_str());
}
