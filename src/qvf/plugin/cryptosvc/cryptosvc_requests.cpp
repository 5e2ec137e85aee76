// The request handlers. The device's start, stop and control, call sessions, instant messages
// and the key-server and peer carriers are served elsewhere as they come; until then each
// request gets the answer of a device that is not started, and what a request hands over (a
// frame's user data, a data block) is given back or released here.
#include "qvf/plugin/cryptosvc/cryptosvc.h"

#include "orx/log/orx_log.h"
#include "qvf/lib/common/rc_alloc.h"

namespace {

typedef void (*ReleaseFn)(void *);

void GiveBack(const CQvfLocalPtr &release, const CQvfLocalPtr &user)
{
    if (release.m_ptr)
        reinterpret_cast<ReleaseFn>(release.m_ptr)(user.m_ptr);
}

void ReleaseBlock(const CQvfLocalPtr &data)
{
    if (data.m_ptr && RcIsBlock(data.m_ptr))
        RcRelease(data.m_ptr);
}

} // namespace

int CCryptosvc::OnOrxService(CCmMsgInitReq &req, const COrxMsgAddr &source)
{
    // The password is never logged.
    ORX_LOG_INFO("[%p] CCmMsgInitReq dev type %d, user %s", static_cast<void *>(this), req.m_nDevType,
                 req.m_strUserId.c_str());
    WipeOrxString(req.m_strText);
    return SendNotifyMessageA(source, CM_REPLY_INIT, CM_RESULT_GENERIC, COrxString("start "), 0, COrxString());
}

int CCryptosvc::OnOrxService(CCmMsgExitReq &, const COrxMsgAddr &source)
{
    return SendNotifyMessageA(source, CM_REPLY_EXIT, CM_RESULT_INVALID_STATE, COrxString("stop "), 0, COrxString());
}

int CCryptosvc::OnOrxService(CCmMsgCtrlReq &req, const COrxMsgAddr &source)
{
    return SendNotifyMessageA(source, CM_REPLY_CTRL, CM_RESULT_INVALID_STATE, COrxString(),
                              static_cast<unsigned int>(req.m_nCtrlId), COrxString());
}

int CCryptosvc::OnOrxService(CCmChangePwdReq &req, const COrxMsgAddr &source)
{
    WipeOrxString(req.m_strOldPwd);
    WipeOrxString(req.m_strNewPwd);
    return SendNotifyMessageA(source, CM_REPLY_CHANGE_PWD, CM_RESULT_INVALID_STATE, COrxString(), 0, COrxString());
}

int CCryptosvc::OnOrxService(QVF_GW::CCmErrorReportMsg &req, const COrxMsgAddr &)
{
    ORX_LOG_INFO("[%p] CCmErrorReportMsg %d, error %d", static_cast<void *>(this), req.nSession, req.nResult);
    return 0;
}

int CCryptosvc::OnOrxService(CCmMsgStartSessionReq &req, const COrxMsgAddr &source)
{
    return SendNotifyMessageA(source, CM_REPLY_START_SESSION, CM_RESULT_INVALID_STATE, COrxString("start session "),
                              static_cast<unsigned int>(req.m_nSessionId), COrxString());
}

int CCryptosvc::OnOrxService(CCmMsgStopSessionReq &req, const COrxMsgAddr &source)
{
    return SendNotifyMessageA(source, CM_REPLY_STOP_SESSION, CM_RESULT_INVALID_PARAM, COrxString("stop session "),
                              req.m_nSessionId, COrxString());
}

// No session exists: the frame goes back to its sender through its release function.
int CCryptosvc::OnOrxService(CCmMsgEncryptReq &req, const COrxMsgAddr &)
{
    ORX_LOG_WARNING("[%p] CCmMsgEncryptReq for session %u without session", static_cast<void *>(this),
                    req.m_nCryptoSessionID);
    GiveBack(req.m_pfnRelease, req.m_pUserData);
    return 0;
}

int CCryptosvc::OnOrxService(CCmMsgDecryptReq &req, const COrxMsgAddr &)
{
    ORX_LOG_WARNING("[%p] CCmMsgDecryptReq for session %u without session", static_cast<void *>(this),
                    req.m_nCryptoSessionID);
    GiveBack(req.m_pfnRelease, req.m_pUserData);
    return 0;
}

int CCryptosvc::OnOrxService(CCmMsgProcessIMReq &req, const COrxMsgAddr &)
{
    ORX_LOG_WARNING("[%p] CCmMsgProcessIMReq %d for session %d not served", static_cast<void *>(this),
                    req.m_nSeqNo, req.m_nCmSessionId);
    return 0;
}

int CCryptosvc::OnOrxService(QVF_GW::CCmMsgRawData &req, const COrxMsgAddr &)
{
    ORX_LOG_WARNING("[%p] CCmMsgRawData of %d bytes dropped: no device", static_cast<void *>(this), req.nDataLen);
    ReleaseBlock(req.data);
    return 0;
}

int CCryptosvc::OnOrxService(CQvfTrans2PeerMsg &req, const COrxMsgAddr &)
{
    ORX_LOG_WARNING("[%p] CQvfTrans2PeerMsg of %u bytes dropped: no device", static_cast<void *>(this),
                    req.m_nDataLen);
    ReleaseBlock(req.m_pData);
    return 0;
}
