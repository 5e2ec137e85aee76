// The request handlers: the device's start, stop and control, password change and the
// gateway's error reports; the device's results turned into replies and state changes; the
// idle keep-alive and key-expiry notice.
#include "qvf/plugin/cryptosvc/cryptosvc.h"

#include "orx/log/orx_log.h"
#include "orx/orx_appmanager.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/lib/common/rc_alloc.h"

// ---------------------------------------------------------------- start, stop, control

bool CCryptosvc::IsRepeatedInit(const CCmMsgInitReq &req) const
{
    // A start that failed (a refused login among them) is tried again, not called repeated.
    if (!m_pManager || GetCmState() < 0)
        return false;
    // The ports are compared after the same narrowing to 16 bits that the start handler applies
    // when it stores them.
    return m_pManager->GetUserId() == req.m_strUserId && m_pManager->GetDeviceType() == req.m_nDevType &&
           m_pManager->GetPassword() == req.m_strText && m_nStartFlags == static_cast<uint32_t>(req.m_nParam) &&
           m_strKdcHost == req.m_strKdcServer && m_nKdcPort == static_cast<uint16_t>(req.m_nKdcPort) &&
           m_strDcmHost == req.m_strDcmServer && m_nDcmPort == static_cast<uint16_t>(req.m_nDcmPort);
}

// Makes a transaction for the code and hands it to the device. On 0 the transaction is left for
// OnDeviceNotify to finish; on any other result it is already removed, and the caller must tell
// the requester.
int CCryptosvc::IssueCommand(unsigned int code, unsigned int value, const COrxMsgAddr &requester)
{
    CCmTransaction *t = AllocateTransaction(code, value, 0);
    if (!t)
        return CM_RESULT_INVALID_PARAM;
    // Taken before the write: a local device can answer inside PerformTransaction, and
    // OnDeviceNotify then removes the transaction, so t must not be read afterwards.
    const uint16_t seq = t->m_nSeq;
    const int r = PerformTransaction(t, requester);
    if (r != 0)
        RemoveTransaction(seq);  // also when no manager was there to write it
    return r;
}

int CCryptosvc::OnOrxService(CCmMsgInitReq &req, const COrxMsgAddr &source)
{
    // The password is never logged.
    ORX_LOG_INFO("recv CCmMsgInitReq UserId %s, KdcServer %s:%d, DcmServer %s:%d, DevType %d, DevFd %d, DevPath %s",
                 req.m_strUserId.c_str(), req.m_strKdcServer.c_str(), req.m_nKdcPort, req.m_strDcmServer.c_str(),
                 req.m_nDcmPort, req.m_nDevType, req.m_nDevFd, req.m_strDevPath.c_str());
    // Stays the result when the same start is already in force: the requester is told so, and the
    // running device, its state and its transactions are left alone.
    int r = CM_RESULT_REPEATED;
    if (!IsRepeatedInit(req)) {
        // The old device and its waiting transactions go before the new manager comes, so that no
        // answer is matched to a request made to the device before it.
        SetDeviceManager(nullptr);
        RemoveAllTransaction();
        m_pManager = new CCmManager(this);
        m_strKdcHost = req.m_strKdcServer;
        m_nKdcPort = static_cast<uint16_t>(req.m_nKdcPort);
        // Kept for later: on a network device the login is issued by OnConnected, which has no
        // request at hand and answers to this address.
        m_requester = source;
        m_nStartFlags = static_cast<uint32_t>(req.m_nParam);
        if (req.m_nDevType == 1) {
            m_strDcmHost = req.m_strDcmServer;
            m_nDcmPort = static_cast<uint16_t>(req.m_nDcmPort);
            r = m_pManager->Init(1, req.m_strUserId, req.m_strText, req.m_strDcmServer, req.m_nDcmPort);
            // No login is issued here for a network device, as it needs the connection first. The
            // state -1 on failure also lets an identical request try again, since IsRepeatedInit
            // turns down negative states.
            SetCmState(r == 0 ? 2 : -1);
        } else {
            r = m_pManager->Init(req.m_nDevType, req.m_strUserId, req.m_strText, req.m_strDevPath, req.m_nDevFd);
            if (r == 0) {
                // The local device answers inside the login, whose handling moves the state on
                // (offline: 5 and the start reply; online: the network authentication).
                SetCmState(2);
                r = IssueCommand(0xCE02, 0, source);
            }
            if (r != 0)
                SetCmState(-1);
        }
    }
    // Wiped only now because both the comparison and Init read it; the repeated start passes here
    // too.
    WipeOrxString(req.m_strText);
    // A result of 0 means only that the start is under way; its reply comes from the login or
    // network authentication answer.
    if (r != 0)
        SendNotifyMessageA(source, CM_REPLY_INIT, r, COrxString(), 0, COrxString());
    return 0;
}

int CCryptosvc::OnOrxService(CCmMsgExitReq &req, const COrxMsgAddr &source)
{
    ORX_LOG_INFO("recv CCmMsgExitReq UserId %s, DevType %d", req.m_strUserId.c_str(), req.m_nDevType);
    if (m_pManager) {
        // The device is closed while the manager is still there, since its type is read from it.
        // Without a manager the exit still clears the state and is answered as a success.
        CloseDevice(static_cast<unsigned char>(m_pManager->GetDeviceType()));
        SetDeviceManager(nullptr);
    }
    SetCmState(0);
    RemoveAllTransaction();
    SendNotifyMessageA(source, CM_REPLY_EXIT, CM_RESULT_SUCCESS, COrxString(), 0, COrxString());
    return 0;
}

unsigned int CCryptosvc::CtrlCommand(int ctrlId)
{
    // Indexed by control id less one, in the same order as the texts in CtrlText: id 3 gives entry
    // 2, 0xCE05, and "enter LOWPWR mode ". The two tables must change together. The result 0 marks
    // an unknown id.
    static const unsigned int kCommands[] = {0xCE0F, 0xBB01, 0xCE05, 0xCE01, 0xBB05, 0xDD04, 0xDD05, 0xDD06};
    return ctrlId >= 1 && ctrlId <= 8 ? kCommands[ctrlId - 1] : 0;
}

const char *CCryptosvc::CtrlText(int ctrlId)
{
    static const char *const kTexts[] = {"reset passwd ",     "upgrade passwd ", "enter LOWPWR mode ",
                                         "leave LOWPWR mode ", "self destruct ",  "bind user ",
                                         "unbind user ",      "query bind user "};
    return ctrlId >= 1 && ctrlId <= 8 ? kTexts[ctrlId - 1] : "";
}

int CCryptosvc::OnOrxService(CCmMsgCtrlReq &req, const COrxMsgAddr &source)
{
    const int id = req.m_nCtrlId;
    const unsigned int code = CtrlCommand(id);
    // An unknown id is dropped without a reply.
    if (!code)
        return 0;
    // The id travels as the transaction's value, and OnDeviceNotify puts it back into the reply,
    // which tells the requester which control was answered.
    const unsigned int number = static_cast<unsigned int>(id);
    int r = 0;
    // Low power can be entered only from state 4 up. The other ids go straight to IssueCommand,
    // which fails by itself when there is no manager.
    if (id == 3 && (!m_pManager || GetCmState() < 4))
        r = CM_RESULT_INVALID_STATE;
    else
        r = IssueCommand(code, number, source);
    if (id == 4) {
        // The wake-up's answer brings no reply: it is given now.
        SetCmState(r == 0 ? 4 : -1);
        r = r == 0 ? 0 : CM_RESULT_GENERIC;
    } else if (r == 0) {
        return 0;  // the device's answer brings the reply
    } else if (id >= 5) {
        // Ids 5 to 8 report one general failure, while 1 to 3 keep the exact code: id 3 in state 2
        // is answered with CM_RESULT_INVALID_STATE.
        r = CM_RESULT_GENERIC;
    }
    SendNotifyMessageA(source, CM_REPLY_CTRL, r, COrxString(CtrlText(id)), number, COrxString());
    return 0;
}

int CCryptosvc::OnOrxService(CCmChangePwdReq &req, const COrxMsgAddr &source)
{
    int r = CM_RESULT_INVALID_PARAM;
    if (CCmTransaction *t = AllocateTransaction(0xCE03, 0, 0)) {
        // Both passwords must be in the transaction before it is performed, as it may be gone when
        // the call returns. The request's own copies are wiped below on success and failure alike.
        t->m_strFirst = req.m_strOldPwd;
        t->m_strSecond = req.m_strNewPwd;
        const uint16_t seq = t->m_nSeq;
        r = PerformTransaction(t, source);
        if (r != 0)
            RemoveTransaction(seq);
    }
    WipeOrxString(req.m_strOldPwd);
    WipeOrxString(req.m_strNewPwd);
    if (r != 0)
        SendNotifyMessageA(source, CM_REPLY_CHANGE_PWD, r, COrxString(), 0, COrxString());
    return 0;
}

int CCryptosvc::OnOrxService(QVF_GW::CCmErrorReportMsg &req, const COrxMsgAddr &)
{
    ORX_LOG_INFO("[%p] CCmErrorReportMsg %d, error %d, state %d", static_cast<void *>(this), req.nSession,
                 req.nResult, GetCmState());
    if (req.nResult == 0)
        return 0;
    // Up to state 2, failed and stopped states included, the error goes to whoever asked for the
    // start, with the session number as it came.
    if (GetCmState() <= 2) {
        SendNotifyMessageA(m_requester, CM_REPLY_ERROR_REPORT, req.nResult, COrxString(),
                           static_cast<unsigned int>(req.nSession), COrxString());
        return 0;
    }
    // A started device: what waits on the key server (network authentication, key
    // application) would wait for ever; its requesters get the failure now.
    while (CCmTransaction *t = FindKeyServerWait()) {
        // Everything the reply needs is copied first, because the transaction is removed before
        // the reply is sent. That removal also ends the loop: each pass takes one waiting
        // transaction away.
        const COrxMsgAddr requester = t->m_requester;
        const bool start = t->m_nMajorType == 1;
        const unsigned int session = t->m_nSessionId;
        const uint16_t seq = t->m_nSeq;
        if (m_pManager && m_pManager->GetCurrentSeq() == seq)
            m_pManager->SetCurrentSeq(0);
        RemoveTransaction(seq);
        if (start)
            SendNotifyMessageA(requester, CM_REPLY_INIT, req.nResult, COrxString("network auth rsp "), 0,
                               COrxString());
        else
            SendNotifyMessageA(requester, CM_REPLY_START_SESSION, req.nResult, COrxString("apply key "), session,
                               COrxString());
    }
    return 0;
}

CCmTransaction *CCryptosvc::FindKeyServerWait()
{
    // Waiting starts (type 1) are handed out before key applications (type 3), which are looked
    // for only when no start is left.
    if (CCmTransaction *t = FindTransaction(1, 0))
        return t;
    return FindTransaction(3, 0);
}

// ---------------------------------------------------------------- device results

int CCryptosvc::OnDeviceNotify(unsigned short seq, unsigned int code, int r, unsigned int number, COrxString text)
{
    ORX_LOG_INFO("%s cmd %x, rst %d", "CCryptosvc::OnDeviceNotify", code, r);
    tbaisc_printf(kCmTraceLevel, "%s cmd %x, rst %d", "CCryptosvc::OnDeviceNotify", code, r);
    // The answer's sequence number finds the transaction by default; the codes whose answer comes
    // another way search again by type below. Where none is found, no reply is sent from the cases
    // that test t.
    CCmTransaction *t = GetTransaction(seq);
    switch (code) {
    case 0xBB15:
        t = FindTransaction(4, 0);
        // fall through
    case 0xBB12:
    case 0xCE1F:
    case 0xDD14:
    case 0xDD15:
    case 0xDD16:
        if (t)
            SendNotifyMessageA(t->m_requester, CM_REPLY_CTRL, r, COrxString(), static_cast<unsigned int>(t->m_nValue),
                               code == 0xDD16 ? text : COrxString());
        break;
    case 0xCE15:
        // Here 255 is the success value: 255 is answered with 0, and anything else, 0 included,
        // with CM_RESULT_GENERIC.
        if (t)
            SendNotifyMessageA(t->m_requester, CM_REPLY_CTRL, r == 255 ? 0 : CM_RESULT_GENERIC, COrxString(),
                               static_cast<unsigned int>(t->m_nValue), COrxString());
        break;
    case 0xCE12:
        if (t) {
            const COrxMsgAddr requester = t->m_requester;
            // The device's refusal is a positive result byte, which the start reply's codes
            // would read as a success ("repeated initialization"): it goes out as a failure.
            int reply = r > 0 ? CM_RESULT_VERIFY_FAILED : r;
            bool send = true;
            if (r != 0) {
                // A good login splits on bit 0 of the start flags. When set, the device is
                // offline, goes to state 5 and is reported at once; otherwise network
                // authentication follows, and a reply is sent here only if that command could not
                // be issued.
                SetCmState(-1);
            } else if (m_nStartFlags & 1) {
                SetCmState(5);
            } else {
                // The start reply comes with the network authentication's answer.
                reply = IssueCommand(0xEE00, 0, requester);
                send = reply != 0;
            }
            if (send)
                SendNotifyMessageA(requester, CM_REPLY_INIT, reply, COrxString(), 0, COrxString());
        }
        break;
    case 0xEE12:
        // This answer is matched to the waiting start by type, not by its sequence number.
        t = FindTransaction(1, 0);
        if (t) {
            const COrxMsgAddr requester = t->m_requester;
            SetCmState(r == 0 ? 4 : -1);
            // The answer to this command, 0xCE11, sets the block size. Its own result is not
            // awaited or checked, so the start reply does not depend on it.
            if (r == 0)
                IssueCommand(0xCE01, 0, requester);
            SendNotifyMessageA(requester, CM_REPLY_INIT, r > 0 ? CM_RESULT_AUTH_FAILED : r,
                               COrxString("network auth rsp "), 0, COrxString());
        }
        break;
    case 0xCE13:
        if (t)
            SendNotifyMessageA(t->m_requester, CM_REPLY_CHANGE_PWD, r, COrxString(), 0, COrxString());
        break;
    case 0xCE14:
        if (t)
            SendNotifyMessageA(t->m_requester, CM_REPLY_STOP_SESSION, r, COrxString("release key "), number,
                               COrxString());
        break;
    case 0xEE14:
        // Found by session number, so that several key applications can wait side by side. If the
        // session has gone meanwhile, the requester gets CM_RESULT_INVALID_PARAM even when the key
        // server agreed.
        t = FindTransaction(3, number);
        if (t) {
            int reply = r;
            if (CCmSession *session = GetSession(number))
                session->m_nState = r == 0 ? 3 : -1;
            else
                reply = CM_RESULT_INVALID_PARAM;
            SendNotifyMessageA(t->m_requester, CM_REPLY_START_SESSION, reply, COrxString("apply key "), number,
                               COrxString());
        }
        break;
    case 0xCC12:
    case 0xCC22:
        OnOfflineTalkResult(code, r, number);
        break;
    case 0xCE11:
        // Network devices get 10000 whatever the number; others need at least 0x900, so 0x8FF
        // gives 4000. No transaction is needed, and none of the commands that lead here gets a
        // reply from this case.
        if (m_pManager)
            m_nBlockSize = m_pManager->GetDeviceType() == 1 || number >= 0x900 ? 10000u : 4000u;
        break;
    default:
        break;
    }
    // Common end for the answered transaction, after the cases above have read it. The manager's
    // current number is cleared only when it is this one's, so the mark of another command stays.
    if (t) {
        const uint16_t tseq = t->m_nSeq;
        if (GetTransaction(tseq) == t) {
            if (m_pManager && m_pManager->GetCurrentSeq() == tseq)
                m_pManager->SetCurrentSeq(0);
            RemoveTransaction(tseq);
        }
    }
    return 0;
}

// ---------------------------------------------------------------- idle duties

void CCryptosvc::OnIdleDevice()
{
    const int64_t now = tbasic_get_system_time_millis();
    // Zero means no access yet, so a real time is kept apart from it by its lowest bit; masking
    // that bit off shifts the time by at most 1 ms.
    if (m_pManager && GetCmState() >= 4 && m_nLastAccess != 0 &&
        now - (m_nLastAccess & ~int64_t(1)) >= kCmKeepAliveMs) {
        COrxAppManager *app = COrxAppManager::Instance();
        // The service names itself as requester, with zeros for the node when there is no
        // application manager.
        const COrxMsgAddr self(app ? app->GetNodeType() : 0, app ? app->GetNodeID() : 0,
                               static_cast<short>(GetTaskType()), 0);
        IssueCommand(0xCE01, 0, self);  // its answer brings no reply
        m_nLastConnect = now | 1;
    }
    if (m_nKeyTime != 0 && now - m_nKeyTime >= kCmKeyLifeMs) {
        ORX_LOG_INFO("[%p] key expired", static_cast<void *>(this));
        SendReply(CCmKeyExpiredNotfy(), m_requester);
        // Zero stands for no key time, so the notice goes out once and not on every later idle
        // step.
        m_nKeyTime = 0;
    }
}
