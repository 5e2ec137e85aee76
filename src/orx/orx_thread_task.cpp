#include "orx/orx_thread_task.h"

#include <ace/Guard_T.h>
#include <ace/OS_Memory.h>
#include <ace/OS_NS_sys_time.h>
#include <ace/OS_NS_unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "orx/codec/orx_codec/orx_list.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/base/orx_node_state.h"
#include "orx/msg/orx_connect_info.h"
#include "orx/msg/orx_ctrl_notice.h"
#include "orx/base/orx_clock.h"
#include "orx/log/orx_log_agent.h"
#include "orx/base/orx_mem_alloc.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_impl.h"
#include "orx/log/orx_log_rate.h"
#include "platform/thread/orx_thread_id.h"
#include "orx/base/orx_thread_spawn.h"
#include "orx/service/task_timer_driver.h"

namespace {

typedef COrxReadGuard ReadGuard;
typedef COrxWriteGuard WriteGuard;

const uint32_t SYNC_EXIT_TIMEOUT = 6;

} // namespace

COrxThreadTask::COrxThreadTask()
    : m_registTimer(this), m_nThreadID(0), m_nTickCount(0), m_nRoundRobinIndex(0),
      m_nCurTime(OrxNow()), m_bCurTimeStale(false), m_bExitRequested(false), m_bExitCounted(false), m_bLogPending(false)
{
}

std::atomic<int> COrxThreadTask::s_nExitingThreads(0);

bool COrxThreadTask::WaitForExitingThreads(unsigned int timeoutMsec)
{
    const int64_t end = static_cast<int64_t>(ACE_OS::gettimeofday().msec()) + timeoutMsec;
    while (s_nExitingThreads.load() > 0) {
        if (static_cast<int64_t>(ACE_OS::gettimeofday().msec()) >= end)
            return false;
        ACE_OS::sleep(ACE_Time_Value(0, 1000));
    }
    return true;
}

COrxThreadTask::~COrxThreadTask() {}

unsigned long COrxThreadTask::GetTaskThreadID()
{
    ACE_Guard<ACE_Thread_Mutex> g(m_threadIdMutex);
    return m_nThreadID;
}

void COrxThreadTask::SetTaskThreadID(unsigned long id)
{
    ACE_Guard<ACE_Thread_Mutex> g(m_threadIdMutex);
    m_nThreadID = id;
}

bool COrxThreadTask::IsOwnThread() { return GetTaskThreadID() == OrxGetCurrentThreadId(); }

// ---------------------------------------------------------------- thread

std::atomic<int> COrxThreadTask::s_nLiveThreads(0);

int COrxThreadTask::Init()
{
    size_t stack = OnGetThreadSatckSize();
    // A plain detached thread: ACE's thread bookkeeping (its manager and adapters) recycles
    // per-thread records while a detached thread is still finishing, and a task thread ends
    // on its own at any time.
    s_nLiveThreads.fetch_add(1, std::memory_order_acq_rel);
    if (OrxSpawnDetachedThread(&COrxThreadTask::ThreadFunction, this, stack) != 0) {
        s_nLiveThreads.fetch_sub(1, std::memory_order_acq_rel);
        return -1;
    }
    return 0;
}

void *COrxThreadTask::ThreadFunction(void *arg)
{
    COrxThreadTask *task = static_cast<COrxThreadTask *>(arg);
    task->SetTaskThreadID(OrxGetCurrentThreadId());
    InitOrxLogAgent();
    OrxLogAgentSetPendingFlag(&task->m_bLogPending);

    // Which message types does the task serve?
    auto *types = new (std::nothrow) ORX_CODEC::COrxList<int>;
    if (types) {
        COrxMsg *query = ORX::NewOrxMsg(1);
        if (query) {
            query->SetMsgType(ORX_MSG_TYPE_QUERY);
            query->SetLocalPtr(types);
            task->OnOrxServiceMessage(query);
            ORX::FreeOrxMsg(query);
            if (!types->empty())
                CDispatcherCenter::LazyInstance()->RegMsgType(*types, task, true);
        }
    }

    const int initRc = task->OnInit();
    OrxLogAgentFlushStatements();
    if (initRc == 0)
        task->OnRun();
    // Nobody takes from the queue any more: later posts fail and stay with their senders.
    task->Deactivate();
    task->FreeLeftBlocks();
    // The task may still be in the table (the node exits, or the loop ended without OnExit),
    // and another thread may be inside its Exit: both end before the task is deleted. That
    // Exit finds the queue closed or its exit message freed above, so it does not wait on us.
    CDispatcherCenter::LazyInstance()->LeaveBeforeDelete(task);

    ExitOrxLogAgent();
    if (CTaskTimerDriver *driver = CTaskTimerDriver::Instance())
        driver->UnRegist(task);
    // Not from the log daemon itself: it has left already, and a line would make a new daemon
    // that no thread ever runs or frees.
    if (!dynamic_cast<COrxLogImpl *>(task))
        ORX_LOG_INFO("ThreadFunction delete task[%p] ID[%d] Type[%d]", static_cast<void *>(task),
                     task->GetTaskID(), task->GetTaskType());
    bool counted = task->m_bExitCounted;
    delete task;
    delete types;
    if (counted)
        s_nExitingThreads.fetch_sub(1);
    s_nLiveThreads.fetch_sub(1, std::memory_order_acq_rel);
    return nullptr;
}

// ---------------------------------------------------------------- hooks

int COrxThreadTask::OnInit()
{
    if (CTaskTimerDriver *driver = CTaskTimerDriver::Instance())
        driver->Regist(this);
    m_timerManager.SetTimer(&m_registTimer, 1, true);
    RegistedToMinitor();
    return 0;
}

int COrxThreadTask::OnExit()
{
    CancelRegistTimer();
    UnRegistedToMinitor();
    LeaveDispatcher();
    return 0;
}

void COrxThreadTask::LeaveDispatcher()
{
    // While the node exits the dispatcher unregisters every task itself; the monitor leaves.
    if (COrxNodeState::IsExiting() && GetTaskType() != ORX_MONITOR_TASK_TYPE)
        return;
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    WriteGuard g(d->GetRWLock());
    // Only our own entry: a task whose registration was refused must not remove the holder.
    if (d->FindOrxTask(GetTaskType(), GetTaskID()) == this)
        d->UnRegistOrxTask_i(GetTaskType(), GetTaskID());
}

int COrxThreadTask::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    switch (msg->GetMsgType()) {
    case EN_TASK_EXIT_MSG:
        // Counted before whoever sent the exit learns that it was handled: the node stops its
        // log only once such threads are through.
        if (!m_bExitCounted) {
            m_bExitCounted = true;
            s_nExitingThreads.fetch_add(1);
        }
        OnExit();
        return -1;
    case EN_TIMER_TICK_MSG: {
        bool reload = m_nTickCount % 10 == 0;
        if (reload)
            m_nCurTime = OrxNow();
        else
            m_nCurTime = GetCurTime() + 1;
        m_bCurTimeStale = false;
        OrxLogAgentOnTick(reload, m_nCurTime);
        m_timerManager.Expire();
        ++m_nTickCount;
        return 0;
    }
    case EN_GARBAGE_RECLAIM_MSG:
        GarbageReclaim();
        return 0;
    case EN_LOG_PARA_CHANGE_MSG:
        OrxLogAgentChangeLogPara(msg->GetData());
        return 0;
    case EN_CONNECTED_MSG:
    case EN_DISCONNECTED_MSG:
        OrxDeliverConnectNotice(*this, msg);
        return 0;
    case EN_CONFIGURE_CHANGE_MSG:
        OrxDeliverConfigureChange(*this, msg);
        return 0;
    case EN_MINITOR_REG_ACK_MSG:
        CancelRegistTimer();
        return 0;
    case EN_MINITOR_HB_REQ_MSG:
        OnMinitorHBReq();
        return 0;
    default:
        ORX_LOG_WARNING("%p unknow ctrl msg type:%d, task type:%d, task id:%d", static_cast<void *>(this),
                        static_cast<int>(msg->GetMsgType()), GetTaskType(), GetTaskID());
        return 0;
    }
}

void COrxThreadTask::GarbageReclaim() { ::GarbageReclaim(); }

int64_t COrxThreadTask::GetCurTime() const
{
    if (m_bCurTimeStale) {
        m_nCurTime = OrxNow();
        m_bCurTimeStale = false;
    }
    return m_nCurTime;
}

void COrxThreadTask::FreeLeftBlocks()
{
    COrxMsgBlock block;
    while (TakeLeftBlock(block))
        FreeLeftBlock(block);
}

void COrxThreadTask::FreeLeftBlock(const COrxMsgBlock &block)
{
    switch (block.GetBlockType()) {
    case EN_ORX_MSG_BLOCK: {
        COrxMsg *msg = block.GetOrxMsg();
        ORX::FreeOrxMsg(msg);
        return;
    }
    case EN_SYNC_CTRL_MSG_BLOCK: {
        // Its sender need not wait for the time-out.
        CSyncMsgMng *mng = CSyncMsgMng::LazyInstance();
        if (mng->AcquireCtrlMsg(block.GetSyncMsgID()))
            mng->ReleaseCtrlMsg(block.GetSyncMsgID());
        return;
    }
    case EN_ASYNC_CTRL_MSG_BLOCK:
        break;
    default:
        return;
    }
    void *data = block.GetData();
    switch (block.GetMsgType()) {
    case EN_LOG_PARA_CHANGE_MSG:
        OrxFreeLogConfigChangeList(data);
        break;
    case EN_LOG_TEXT_MSG:
        ACE_OS::free(data);
        break;
    case EN_CONNECTED_MSG:
    case EN_DISCONNECTED_MSG: {
        auto *info = static_cast<COrxConnectInfo *>(data);
        ORX::OrxFreeMsg(info);
        break;
    }
    case EN_CONFIGURE_CHANGE_MSG:
        if (data)
            OrxFreeConfigureChange(static_cast<CConfigureChangeMessage *>(data));
        break;
    case EN_MINITOR_REG_MSG:
    case EN_MINITOR_HB_RSP_MSG:
    case EN_MINITOR_UNREG_MSG:
        delete static_cast<COrxTypeIDPair *>(data);
        break;
    default:
        break;  // no data, or data its sender keeps (the monitor's ack, service codes)
    }
}

bool COrxThreadTask::WantsTimerTick()
{
    return m_timerManager.HasTimers() || m_bLogPending.load(std::memory_order_relaxed);
}

int COrxThreadTask::ProcessMessage(COrxMsgBlock &block)
{
    if (!block.IsTimerTick() && !m_timerManager.HasTimers()) {
        // Not ticked while nothing is scheduled: the cached time comes from the clock, read
        // when first asked for (the clock costs as much as a short block on some machines).
        m_bCurTimeStale = true;
        OrxLogAgentOnBlock();
    }
    // The log lines of a block go out together once it is handled (before a synchronous
    // sender is let go, so it finds them posted).
    switch (block.GetBlockType()) {
    case EN_ORX_MSG_BLOCK: {
        COrxMsg *msg = block.GetOrxMsg();
        OnOrxServiceMessage(msg);
        ORX::FreeOrxMsg(msg);  // the task owns every message it received
        OrxLogAgentFlushStatements();
        return 0;
    }
    case EN_ASYNC_CTRL_MSG_BLOCK: {
        CAsyncCtrlMsg msg(static_cast<uint32_t>(block.GetMsgType()), block.GetData(), block.GetReservedPtr());
        int rc = OnCtrlMsg(&msg);
        OrxLogAgentFlushStatements();
        return rc;
    }
    case EN_SYNC_CTRL_MSG_BLOCK: {
        CSyncMsgMng *mng = CSyncMsgMng::LazyInstance();
        CSynchCtrlMsg *sync = mng->AcquireCtrlMsg(block.GetSyncMsgID());
        if (!sync)
            return 0;  // the sender gave up
        CAsyncCtrlMsg msg(sync->GetMsgType(), sync->GetData(), block.GetReservedPtr());
        int rc = OnCtrlMsg(&msg);
        OrxLogAgentFlushStatements();
        mng->ReleaseCtrlMsg(block.GetSyncMsgID());
        return rc;
    }
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- posting into the task

void COrxThreadTask::LogRefusedPost(const char *what, int code)
{
    // Posts come from every thread, and a peer can make them come fast (a flood of connect
    // notices, say): a queue that refuses says so once a second, with the count.
    const int err = OrxGetLastError();
    uint64_t held = 0;
    if (m_refusedLines.Admit(OrxLogNowMs(), held))
        ORX_LOG_WARNING("%p Failed to encode %s, errno:%d, task type:%d, task id:%d, msg type:%d (%llu such lines "
                        "held back)",
                        static_cast<void *>(this), what, err, GetTaskType(), GetTaskID(), code,
                        static_cast<unsigned long long>(held));
}

int COrxThreadTask::PostOrxMessage(COrxMsg *msg, bool append)
{
    COrxMsgBlock block = COrxMsgBlock::FromMsg(msg);
    if (EncodeMessage(block, append) == -1) {
        LogRefusedPost("ORX message", msg ? msg->GetMsgType() : 0);
        return -1;
    }
    return 0;
}

int COrxThreadTask::PostOrxMessage(CAsyncCtrlMsg *msg, bool append)
{
    COrxMsgBlock block = COrxMsgBlock::FromCtrlMsg(*msg);
    if (EncodeMessage(block, append) == -1) {
        LogRefusedPost("ctrl message", static_cast<int>(msg->GetMsgType()));
        return -1;
    }
    return 0;
}

int COrxThreadTask::PostOrxMessage_i(CAsyncCtrlMsg *msg)
{
    COrxMsgBlock block = COrxMsgBlock::FromCtrlMsg(*msg);
    if (EncodeMessage_i(block, true) == -1) {
        LogRefusedPost("ctrl message", static_cast<int>(msg->GetMsgType()));
        return -1;
    }
    return 0;
}

int COrxThreadTask::PostOrxMessage(CSynchCtrlMsg *msg, bool append) { return PostOrxMessageImpl(msg, append, false); }

int COrxThreadTask::PostOrxMessage_i(CSynchCtrlMsg *msg) { return PostOrxMessageImpl(msg, true, true); }

int COrxThreadTask::PostOrxMessageImpl(CSynchCtrlMsg *msg, bool append, bool locked, bool *pReleased)
{
    if (pReleased)
        *pReleased = false;
    if (IsOwnThread()) {
        // A task never waits for itself.
        CAsyncCtrlMsg inline_msg(msg->GetMsgType(), msg->GetData(), msg->GetReservedPtr());
        OnCtrlMsg(&inline_msg);
        return 0;
    }
    const uint32_t code = msg->GetMsgType();
    CSyncMsgMng *mng = CSyncMsgMng::LazyInstance();
    uint32_t id = mng->RegSyncMsg(*msg);
    COrxMsgBlock block = COrxMsgBlock::FromSyncId(id, msg->GetReservedPtr());
    int rc = locked ? EncodeMessage_i(block, append) : EncodeMessage(block, append);
    if (rc == -1) {
        mng->UnregSyncMsg(id);
        LogRefusedPost("sync ctrl message", static_cast<int>(code));
        return -1;
    }
    if (locked) {
        // After the exit nothing takes from the queue: later posts fail and stay with their
        // senders instead of being admitted and lost.
        if (code == EN_TASK_EXIT_MSG)
            Deactivate_i();
        MsgQueMutexRelease();
    }
    msg->wait();
    // After an exit message the task may be gone: only the registry and the message remain.
    if (locked && code != EN_TASK_EXIT_MSG)
        MsgQueMutexAcquire();
    else if (locked && pReleased)
        *pReleased = true;
    return mng->FinishSyncMsg(id, *msg);
}

// ---------------------------------------------------------------- exit

void COrxThreadTask::HandleOwnExit()
{
    CAsyncCtrlMsg exit_msg(EN_TASK_EXIT_MSG);
    OnCtrlMsg(&exit_msg);
    m_bExitRequested = true;
}

int COrxThreadTask::ExitImpl()
{
    const bool exiting = COrxNodeState::IsExiting();
    if (exiting && IsOwnThread()) {
        // Handled here rather than under the queue mutex: OnExit takes the dispatcher's lock,
        // which ranks before any queue mutex.
        HandleOwnExit();
        return 0;
    }
    MsgQueMutexAcquire();
    if (exiting) {
        CSynchCtrlMsg msg(EN_TASK_EXIT_MSG, nullptr, nullptr, SYNC_EXIT_TIMEOUT);
        bool released = false;
        int rc = PostOrxMessageImpl(&msg, true, true, &released);
        if (!released)
            MsgQueMutexRelease();  // a refused post comes back with the mutex held
        return rc == 0 ? 0 : -1;
    }
    CAsyncCtrlMsg msg(EN_TASK_EXIT_MSG);
    int rc = PostOrxMessage_i(&msg);
    Deactivate_i();
    MsgQueMutexRelease();
    return rc;
}

int COrxThreadTask::Exit() { return ExitImpl(); }

int COrxThreadTask::Exit_i() { return ExitImpl(); }

int COrxThreadTask::SyncExit()
{
    if (IsOwnThread()) {
        MsgQueMutexAcquire();
        Deactivate_i();
        MsgQueMutexRelease();
        HandleOwnExit();
        return 0;
    }
    CSynchCtrlMsg msg(EN_TASK_EXIT_MSG, nullptr, nullptr, SYNC_EXIT_TIMEOUT);
    CSyncMsgMng *mng = CSyncMsgMng::LazyInstance();
    MsgQueMutexAcquire();
    uint32_t id = mng->RegSyncMsg(msg);
    COrxMsgBlock block = COrxMsgBlock::FromSyncId(id, nullptr);
    int rc = EncodeMessage_i(block, true);
    Deactivate_i();
    MsgQueMutexRelease();
    if (rc == -1) {
        mng->UnregSyncMsg(id);
        ORX_LOG_WARNING("%p Failed to encode sync ctrl message, errno:%d, task type:%d, task id:%d",
                        static_cast<void *>(this), OrxGetLastError(), GetTaskType(), GetTaskID());
        return -1;
    }
    msg.wait();
    return mng->FinishSyncMsg(id, msg);
}

// ---------------------------------------------------------------- timers

int COrxThreadTask::SetTimer(COrxServiceTimerHandler *handler, unsigned int ticks, bool repeat)
{
    return m_timerManager.SetTimer(handler, ticks, repeat);
}

int COrxThreadTask::CancelTimer(COrxServiceTimerHandler *handler) { return m_timerManager.CancelTimer(handler); }

void COrxThreadTask::ResetTimerInterval(COrxServiceTimerHandler *handler, unsigned int ticks)
{
    m_timerManager.ResetInterval(handler, ticks);
}

int COrxThreadTask::OnTimeOut(COrxServiceTimerHandlerUpCaller<COrxThreadTask> *timer)
{
    (void)timer;
    RegistedToMinitor();
    return 0;
}

// ---------------------------------------------------------------- monitor

void COrxThreadTask::SendToMinitor(uint32_t code, bool append, const char *failText, bool warning)
{
    auto *pair = new (std::nothrow) COrxTypeIDPair(GetTaskType(), GetTaskID());
    if (!pair)
        return;
    CAsyncCtrlMsg msg(code, pair);
    if (SendOrxMessage(&msg, COrxTypeIDPair(ORX_MONITOR_TASK_TYPE, ORX_MONITOR_TASK_ID), append) != 0) {
        if (warning)
            ORX_LOG_WARNING("%p %s, task type:%d, task id:%d", static_cast<void *>(this), failText, GetTaskType(),
                            GetTaskID());
        else
            ORX_LOG_INFO("%p %s, task type:%d, task id:%d.", static_cast<void *>(this), failText, GetTaskType(),
                         GetTaskID());
        delete pair;
    }
}

void COrxThreadTask::RegistedToMinitor()
{
    if (GetTaskType() == ORX_MONITOR_TASK_TYPE || GetTaskType() == ORX_LOG_TASK_TYPE)
        return;
    SendToMinitor(EN_MINITOR_REG_MSG, true, "send regist task msg to minitor failed", false);
}

void COrxThreadTask::UnRegistedToMinitor()
{
    if (GetTaskType() == ORX_MONITOR_TASK_TYPE || GetTaskType() == ORX_LOG_TASK_TYPE)
        return;
    SendToMinitor(EN_MINITOR_UNREG_MSG, true, "send unregist task msg to minitor failed", false);
}

void COrxThreadTask::OnMinitorHBReq()
{
    SendToMinitor(EN_MINITOR_HB_RSP_MSG, false, "send EN_MINITOR_HB_RSP_MSG to minitor thread failed", true);
}

// ---------------------------------------------------------------- sending to other tasks

int COrxThreadTask::SendOrxMessage(COrxMsg *msg, bool append)
{
    return CDispatcherCenter::LazyInstance()->RouteOrxMessage(msg, m_nRoundRobinIndex, append, this);
}

int COrxThreadTask::SendBroadcastOrxMessage(COrxMsg *msg, bool append)
{
    return CDispatcherCenter::LazyInstance()->BroadcastOrxMessage(msg, append, this);
}

int COrxThreadTask::SendOrxMessage(CAsyncCtrlMsg *msg, const COrxTypeIDPair &pair, bool append)
{
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    ReadGuard g(d->GetRWLock());
    return d->PostCtrlMsgToTask(msg, pair.m_nTaskType, pair.m_nTaskID, append) == 0 ? 0 : -1;
}

int COrxThreadTask::SendOrxMessage(CAsyncCtrlMsg *msg, short type, int16_t &index, bool append)
{
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    ReadGuard g(d->GetRWLock());
    return d->PostCtrlMsgToTypeTask(msg, type, index, append) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------- message-queue task

int COrxMqThreadTask::OnRun()
{
    for (;;) {
        COrxMsgBlock block;
        m_nItemsInMQ = m_queue.DecodeMessage(block);
        OnIdle();
        if (ProcessMessage(block) != 0 || IsExitRequested())
            break;
    }
    return 0;
}
