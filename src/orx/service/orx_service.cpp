/*
 * Lets a service act like a task without a thread: posting, timers and handler registration are
 * passed to its container, and the calls that return a result give -1 while it has none. A service
 * ends in stages. Exit posts a message through the container, OnCtrlMsg answers it with OnExit,
 * which takes the service out of the dispatcher under the write lock and starts the delete timer,
 * and OnTimeOut frees the object. The destructor then makes the container forget it.
 */
#include "orx/service/orx_service.h"

#include <ace/Guard_T.h>

#include "orx/base/orx_heap.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/base/orx_node_state.h"
#include "orx/msg/orx_connect_info.h"
#include "orx/msg/orx_ctrl_notice.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_rate.h"
#include "orx/msg/orx_msg.h"
#include "orx/orx_thread_task.h"

namespace {

const int SERVICE_DELETE_TICKS = 10;
const int SERVICE_SYNC_EXIT_TIMEOUT = 6;

} // namespace

COrxService::COrxService() : m_deleteTimer(this), m_pContainer(nullptr) {}

COrxService::~COrxService()
{
    if (m_pContainer) {
        // The timer is a member, so an entry left in a timer manager would point into freed
        // memory. When the destructor runs from OnTimeOut there is nothing to cancel: a one-shot
        // handler is unscheduled before its callback.
        if (m_deleteTimer.IsValidTimerHandler())
            m_pContainer->OrxServiceCancelTimer(&m_deleteTimer);
        m_pContainer->OnServiceDestroy(this);
    }
}

// ---------------------------------------------------------------- forwarding

int COrxService::PostOrxMessage(CSynchCtrlMsg *msg, bool append)
{
    return m_pContainer ? m_pContainer->ForwardServiceOrxMessage(this, msg, append) : -1;
}

int COrxService::PostOrxMessage(CAsyncCtrlMsg *msg, bool append)
{
    return m_pContainer ? m_pContainer->ForwardServiceOrxMessage(this, msg, append) : -1;
}

int COrxService::PostOrxMessage(COrxMsg *msg, bool append)
{
    return m_pContainer ? m_pContainer->ForwardServiceOrxMessage(this, msg, append) : -1;
}

int COrxService::SetTimer(COrxServiceTimerHandler *handler, unsigned int ticks, bool repeat)
{
    return m_pContainer ? m_pContainer->OrxServiceSetTimer(handler, ticks, repeat) : -1;
}

int COrxService::CancelTimer(COrxServiceTimerHandler *handler)
{
    return m_pContainer ? m_pContainer->OrxServiceCancelTimer(handler) : -1;
}

void COrxService::ResetTimerInterval(COrxServiceTimerHandler *handler, unsigned int ticks)
{
    if (m_pContainer)
        m_pContainer->OrxServiceResetTimerInterval(handler, ticks);
}

int COrxService::RegistHandler(CServiceHandler *handler, unsigned long mask)
{
    return m_pContainer ? m_pContainer->OrxServiceRegistHandler(handler, mask) : -1;
}

int COrxService::UnRegistHandler(CServiceHandler *handler, unsigned long mask)
{
    return m_pContainer ? m_pContainer->OrxServiceUnRegistHandler(handler, mask) : -1;
}

int COrxService::SendOrxMessage(COrxMsg *msg, bool append)
{
    return m_pContainer ? m_pContainer->OrxServiceSendOrxMsg(msg, append) : -1;
}

int COrxService::SendOrxMessage(CAsyncCtrlMsg *msg, const COrxTypeIDPair &pair, bool append)
{
    return m_pContainer ? m_pContainer->OrxServiceSendOrxMsg(msg, pair, append) : -1;
}

int COrxService::SendOrxMessage(CAsyncCtrlMsg *msg, short type, int16_t &index, bool append)
{
    return m_pContainer ? m_pContainer->OrxServiceSendOrxMsg(msg, type, index, append) : -1;
}

// ---------------------------------------------------------------- exit

int COrxService::Exit()
{
    // While the node exits, the caller waits for the container's thread, and any failure comes
    // back as -1. Otherwise the request is only posted, so 0 does not yet mean that the service
    // has left.
    if (COrxNodeState::IsExiting()) {
        // Passes through the container's thread; the service's own handler only logs it.
        CSynchCtrlMsg msg(EN_TASK_EXIT_MSG, nullptr, nullptr, SERVICE_SYNC_EXIT_TIMEOUT);
        return PostOrxMessage(&msg, true) == 0 ? 0 : -1;
    }
    CAsyncCtrlMsg msg(EN_SERVICE_EXIT_MSG);
    return PostOrxMessage(&msg, true);
}

int COrxService::Exit_i() { return Exit(); }

int COrxService::OnExit()
{
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    {
        // OnQuit_i needs the lock so that its lookups and removals are one step. The container's
        // OnServiceExit also runs under it; the timer is set only after the lock is released.
        COrxDispatcherWriteGuard g(d->GetRWLock());
        OnQuit_i();
    }
    // A further exit message can arrive during the wait; the timer already running is then left
    // alone, so the delete is not put off.
    if (!COrxNodeState::IsExiting() && m_deleteTimer.IsInValidTimerHandler())
        SetTimer(&m_deleteTimer, SERVICE_DELETE_TICKS, false);
    return 0;
}

int COrxService::OnQuit_i()
{
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    const COrxTypeIDPair pair = GetTypeIDPair();
    d->RemoveRegMsgTypeListener(this);
    d->UnRegMsgType(pair);
    // Only our own entry: a service refused for a taken (type, id) must not remove the holder.
    if (d->FindOrxTask(pair.m_nTaskType, pair.m_nTaskID) == this)
        d->UnRegistOrxTask_i(pair.m_nTaskType, pair.m_nTaskID);
    if (d->FindDetachedTask(pair) == this)
        d->RemoveDetachedTask(pair);
    // Also while the node exits: the container then frees it without stopping it again.
    if (m_pContainer)
        m_pContainer->OnServiceExit(this);
    return 0;
}

int COrxService::OnTimeOut(COrxServiceTimerHandlerUpCaller<COrxService> *timer)
{
    (void)timer;
    // Needs a service made with new. The timer whose callback this is dies with it, so nothing
    // after this line may touch a member.
    delete this;
    // Services die in bursts (a crowd of connections that went): the heap goes back.
    OrxHeapNoteRelease();
    return 0;
}

// ---------------------------------------------------------------- control messages

int COrxService::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    switch (msg->GetMsgType()) {
    case EN_GARBAGE_RECLAIM_MSG:
        break;
    case EN_LOG_PARA_CHANGE_MSG:
        OrxFreeLogConfigChangeList(msg->GetData());
        break;
    case EN_CONNECTED_MSG:
    case EN_DISCONNECTED_MSG:
        OrxDeliverConnectNotice(*this, msg);
        break;
    case EN_CONFIGURE_CHANGE_MSG:
        OrxDeliverConfigureChange(*this, msg);
        break;
    case EN_SERVICE_EXIT_MSG:
        // One per connection of the accepting services: peers can make many.
        ORX_LOG_PEER(ORX_LOG_WARNING, "%p recv EN_SERVICE_EXIT_MSG ctrl msg, service type_id:%d_%d exit",
                     static_cast<void *>(this), GetTaskType(), GetTaskID());
        // Virtual: a subclass's override runs here and has to reach this class's version for the
        // service to leave the dispatcher and be deleted.
        OnExit();
        break;
    default:
        ORX_LOG_INFO("%p unknow ctrl msg type:%d, service type_id:%d_%d", static_cast<void *>(this),
                     static_cast<int>(msg->GetMsgType()), GetTaskType(), GetTaskID());
        break;
    }
    return 0;
}
