/*
 * Speaks the shake-hand at both ends of the long connection. The client sends a request, and an
 * acceptable answer makes the server's node type and id its own task type and id, the address by
 * which the dispatcher then finds it. The server side only records what the peer claims. Each
 * reader takes a frame cut from the stream and frees it before returning.
 */
#include "orx/protocol/otp/orx_otp_service.h"

#include "orx/log/orx_log_rate.h"

namespace {

// Gives 0:0 without an application manager. CheckClaim refuses zero claims first, so that can't
// match a peer.
void OwnNode(short &type, short &id)
{
    COrxAppManager *app = COrxAppManager::Instance();
    type = app ? app->GetNodeType() : 0;
    id = app ? app->GetNodeID() : 0;
}

} // namespace

// Returns 0 both for a partial frame and for an accepted peer, -1 for a bad frame, a refusal or an
// unusable identity.
int CClientOtpService::OnShakeHandAckProc(char *buffer, int length, int &count)
{
    m_bAccepted = false;
    COrxMsg *msg = nullptr;
    if (ORX::OrxCutMsgFrame(buffer, length, count, msg) != 0)
        return -1;
    if (!msg)
        return 0; // not whole yet
    const COrxMsgAddr &src = msg->GetSrcMsgAddr();
    const int ack = ORX_OTP::ReadShakeHandAck(*msg);
    short ownType, ownID;
    OwnNode(ownType, ownID);
    if (ack == 1 && ORX_OTP::CheckClaim(src.m_nNodeType, src.m_nNodeID, ownType, ownID) == 0) {
        SetTaskType(src.m_nNodeType);
        SetTaskID(src.m_nNodeID);
        m_bAccepted = true;
    } else if (ack == 1 || ack == -1) {
        ORX_LOG_WARNING("connect passed, type:%d, id:%d", src.m_nNodeType, src.m_nNodeID);
    } else {
        ORX_LOG_WARNING("shakehand refused, type:%d, id:%d", src.m_nNodeType, src.m_nNodeID);
    }
    // Freed after the logging, because src refers into the message.
    ORX::FreeOrxMsg(msg);
    return m_bAccepted ? 0 : -1;
}

// The destination is 0:0 because the server's identity is learned only from its answer. On 0 the
// caller owns block, allocated with new[].
int CClientOtpService::OnCreateShakeHandMsg(char *&block, uint32_t &length)
{
    COrxMsg *msg = ORX_OTP::MakeControlMsg(ORX_OTP::MSG_SHAKEHAND_REQ, 0, 0);
    if (!msg)
        return -1;
    length = static_cast<uint32_t>(msg->GetTotalLen());
    block = new (std::nothrow) char[length];
    if (block) {
        msg->HtonHeader();
        std::memcpy(block, msg->GetWirePtr(), length);
    }
    ORX::FreeOrxMsg(msg);
    return block ? 0 : -1;
}

// The quit notice goes out before the services are wound down, and a failed send does not hold up
// the exit.
int CClientOtpService::OnExit()
{
    if (IsConnected()) {
        COrxMsg *quit = ORX_OTP::MakeControlMsg(ORX_OTP::MSG_QUIT, GetTaskType(), GetTaskID());
        if (quit) {
            const uint32_t len = static_cast<uint32_t>(quit->GetTotalLen());
            quit->HtonHeader();
            SendDirect(quit->GetWirePtr(), len);
            ORX::FreeOrxMsg(quit);
        }
    }
    OnQuitService();
    return COrxOtpService<CClientLongConnectService>::OnExit();
}

// Returns 0 even for a zero claim or a wrong message type; the claim fields then hold a 0, which
// CheckClaim refuses.
int CServerOrxOtpService::OnShakeHandReqProc(char *buffer, int length, int &count)
{
    COrxMsg *msg = nullptr;
    if (ORX::OrxCutMsgFrame(buffer, length, count, msg) != 0)
        return -1;
    if (!msg)
        return 0;
    if (msg->GetMsgType() == ORX_OTP::MSG_SHAKEHAND_REQ) {
        m_nClaimType = msg->GetSrcMsgAddr().m_nNodeType;
        m_nClaimID = msg->GetSrcMsgAddr().m_nNodeID;
        if (m_nClaimType == 0 || m_nClaimID == 0)
            ORX_LOG_PEER(ORX_LOG_WARNING, "type id error, type:%d, id:%d", m_nClaimType, m_nClaimID);
    } else {
        m_nClaimType = 0;
        m_nClaimID = 0;
        ORX_LOG_PEER(ORX_LOG_WARNING, "type id error, type:%d, id:%d", msg->GetSrcMsgAddr().m_nNodeType,
                        msg->GetSrcMsgAddr().m_nNodeID);
    }
    ORX::FreeOrxMsg(msg);
    return 0;
}
