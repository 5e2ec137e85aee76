// The OTP layer over both ends of the long connection: it cuts platform-message frames out of
// the stream, speaks the shake-hand, sends heartbeats, hands received messages to the local
// tasks and exchanges the lists of message types each node's tasks serve (type 30), so a task
// may send by message type alone to a type served on the other node.
//
// A peer's list binds only types no local task serves, is never announced on to any node, and
// leaves the dispatcher with the connection. During the shake-hand nothing a peer sends reaches
// a local task, and after it shake-hand messages have no effect.
#ifndef ORX_PROTOCOL_OTP_ORX_OTP_SERVICE_H_
#define ORX_PROTOCOL_OTP_ORX_OTP_SERVICE_H_

#include <cstring>
#include <new>
#include <vector>

#include "orx/base/orx_export.h"
#include "orx/codec/orx_codec/orx_list.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_rate.h"
#include "orx/msg/orx_msg.h"
#include "orx/orx_appmanager.h"
#include "orx/protocol/long_connect/orx_long_connect_service.h"
#include "orx/protocol/long_connect/orx_msg_frame.h"
#include "orx/protocol/orx_peer_limits.h"
#include "orx/protocol/otp/otp_wire.h"

template <class T>
class COrxOtpService : public T {
public:
    enum { DELAY_REG_TICKS = 2 };

    COrxOtpService() : m_regTimer(this) {}

    int OnGetMessage(char *buffer, int length, int &count) override
    {
        COrxMsg *msg = nullptr;
        if (ORX::OrxCutMsgFrame(buffer, length, count, msg) != 0)
            return -1;
        if (msg)
            ProcessOrxMessage(msg);
        return 0;
    }

    // The delayed registration step: join the listeners and send the peer our exported types.
    void OnDelayRegTimer()
    {
        CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
        {
            COrxDispatcherWriteGuard g(d->GetRWLock());
            d->AddRegMsgTypeListener(this);
        }
        ORX_CODEC::COrxList<int> list;
        d->GetRegMsgTypeList(list);
        if (list.empty())
            return;
        std::vector<int32_t> types(list.begin(), list.end());
        COrxMsg *msg = ORX_OTP::MakeTypeList(types, this->GetTaskID());
        if (!msg)
            return;
        const uint32_t len = static_cast<uint32_t>(msg->GetTotalLen());
        msg->HtonHeader();
        const int rc = this->SendDirect(msg->GetWirePtr(), len);
        ORX::FreeOrxMsg(msg);
        // Until it is out, sends by type to this node would find nothing here: try again.
        if (rc != 0 && this->IsConnected() && m_regTimer.IsInValidTimerHandler())
            this->SetTimer(&m_regTimer, DELAY_REG_TICKS, false);
    }

protected:
    int OnShakeHandSuccess(ACE_HANDLE socket) override
    {
        if (T::OnShakeHandSuccess(socket) != 0)
            return -1;
        if (m_regTimer.IsInValidTimerHandler())
            this->SetTimer(&m_regTimer, DELAY_REG_TICKS, false);
        return 0;
    }

    int SendHeartbeat() override
    {
        COrxMsg *msg = ORX_OTP::MakeControlMsg(ORX_OTP::MSG_HEARTBEAT, this->GetTaskType(), this->GetTaskID());
        int rc = -1;
        if (msg && this->m_pMessageHandler) {
            const uint32_t len = static_cast<uint32_t>(msg->GetTotalLen());
            msg->HtonHeader();
            rc = this->m_pMessageHandler->SendHandlerMessage(msg->GetWirePtr(), len) == CLongConnectHandler::SEND_REFUSED
                     ? -1
                     : 0;
        }
        ORX::FreeOrxMsg(msg);
        if (rc != 0)
            ORX_LOG_PEER(ORX_LOG_ERROR, "Failed to send heartbead to %d.", this->GetTaskType());
        return rc;
    }

    void OnQuitService() override
    {
        if (m_regTimer.IsValidTimerHandler())
            this->CancelTimer(&m_regTimer);
    }

    // One message read from an established connection.
    virtual void ProcessOrxMessage(COrxMsg *msg)
    {
        switch (msg->GetMsgType()) {
        case ORX_OTP::MSG_SHAKEHAND_REQ:
        case ORX_OTP::MSG_SHAKEHAND_ACK:
        case ORX_OTP::MSG_HEARTBEAT:
        case ORX_OTP::MSG_QUIT:
            break;
        case ORX_OTP::MSG_REG_TYPES:
            BindPeerTypes(msg);
            break;
        default:
            if (this->SendOrxMessage(msg) == 0)
                return;
            // The peer chooses the targets: one line a second for this peer, with the count.
            {
                const COrxMsgAddr &s = msg->GetSrcMsgAddr();
                const COrxMsgAddr &t = msg->GetDesMsgAddr();
                ORX_LOG_PEER(ORX_LOG_INFO, "service message failed, source address %d:%d:%d:%d; target addres %d:%d:%d:%d",
                             s.m_nNodeType, s.m_nNodeID, s.m_nTaskType, s.m_nTaskID, t.m_nNodeType, t.m_nNodeID,
                             t.m_nTaskType, t.m_nTaskID);
            }
            break;
        }
        ORX::FreeOrxMsg(msg);
    }

    void BindPeerTypes(const COrxMsg *msg)
    {
        std::vector<int32_t> types;
        ORX_OTP::ParseTypeList(msg->GetMessageBodyPtr(), msg->GetBodyLen(), types);
        if (types.empty())
            return;
        CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
        const size_t cap = COrxPeerLimits::MaxPeerMsgTypes();
        size_t local = 0, over = 0;
        int32_t firstLocal = 0;
        {
            COrxDispatcherWriteGuard g(d->GetRWLock());
            // Only while registered for the peer: a list must not outlive the connection.
            if (d->FindOrxTask(this->GetTaskType(), this->GetTaskID()) != this)
                return;
            for (size_t i = 0; i < types.size(); ++i) {
                // All peers together bind no more than the node's cap.
                if (d->GetRemoteBindingCount_i() >= cap) {
                    over = types.size() - i;
                    break;
                }
                if (d->BindRemoteMsgType_i(types[i], this) != 0 && local++ == 0)
                    firstLocal = types[i];
            }
        }
        // One line per list, not one per type: the peer chooses how many there are (and how
        // often it connects to send one).
        if (local)
            ORX_LOG_PEER(ORX_LOG_WARNING, "%zu message types of node %d:%d not bound (the first %d): local tasks serve them",
                         local, this->GetTaskType(), this->GetTaskID(), firstLocal);
        if (over)
            ORX_LOG_PEER(ORX_LOG_WARNING, "node %d:%d: %zu message types not bound, all peers hold the cap of %zu",
                         this->GetTaskType(), this->GetTaskID(), over, cap);
    }

    CLongConnectTimer<COrxOtpService<T>, &COrxOtpService<T>::OnDelayRegTimer> m_regTimer;
};

class ORX_API CClientOtpService : public COrxOtpService<CClientLongConnectService> {
public:
    CClientOtpService() : m_bAccepted(false) {}
    int OnExit() override;

protected:
    int OnShakeHandAckProc(char *buffer, int length, int &count) override;
    int OnCreateShakeHandMsg(char *&block, uint32_t &length) override;

private:
    bool m_bAccepted;
};

class ORX_API CServerOrxOtpService : public COrxOtpService<COrxServerLongConnectService> {
protected:
    int OnShakeHandReqProc(char *buffer, int length, int &count) override;
};

#endif
