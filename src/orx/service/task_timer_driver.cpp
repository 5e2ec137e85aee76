/*
 * Sends a periodic tick message to registered tasks from one background thread. Regist queues a
 * request and writes a byte to a pipe; Run wakes on that byte or at its deadline, applies the
 * queue to the task array and then ticks. UnRegist applies the queue itself on the caller's
 * thread, so it can promise an immediate end of ticks. Two mutexes split the state, one for the
 * queue and one for the array; where both are needed, the task mutex is taken first.
 */
#include "orx/service/task_timer_driver.h"

#include <ace/OS_NS_unistd.h>
#include <ace/Guard_T.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <unistd.h>

#include "orx/msg/orx_ctrl_msg.h"
#include "orx/log/orx_log.h"
#include "orx/msg/orx_task.h"
#include "orx/base/orx_thread_spawn.h"

namespace {
const uint32_t TASK_GROW_STEP = 64;
}

CTaskTimerDriver *CTaskTimerDriver::s_pInstance = nullptr;

// The acquire load pairs with the release store in the setter, so a thread that sees the pointer
// also sees the constructed driver.
CTaskTimerDriver *CTaskTimerDriver::Instance() { return __atomic_load_n(&s_pInstance, __ATOMIC_ACQUIRE); }

void CTaskTimerDriver::Instance(CTaskTimerDriver *driver) { __atomic_store_n(&s_pInstance, driver, __ATOMIC_RELEASE); }

// A period of 0 becomes 1000 ms. If the first array cannot be allocated, capacity stays 0 and the
// first AddTask tries again, since count 0 equals capacity 0.
CTaskTimerDriver::CTaskTimerDriver(EMode mode, unsigned int periodMsec)
    : m_eMode(mode), m_nPeriodMsec(periodMsec ? periodMsec : 1000), m_pFirst(nullptr), m_pLast(nullptr),
      m_nReqCount(0), m_bPipeOpen(false), m_hEvent(WSA_INVALID_EVENT),
      m_ppTasks(new (std::nothrow) IOrxTask *[TASK_GROW_STEP]()), m_nCapacity(m_ppTasks ? TASK_GROW_STEP : 0),
      m_nCount(0), m_bStarted(false), m_bStop(false), m_running(0), m_stopped(0), m_nTicks(0)
{
    if (m_eMode == MANUAL_TICKS)
        return;
    // The pipe exists before the first Regist, so no request is written into nothing.
    if (m_pipe.open(65535) != 0) {
        ORX_LOG_ERROR("timer driver cann't open pipe, errno:%d", errno);
        return;
    }
    m_bPipeOpen = true;
    // A blocking write end would stall callers of Regist once the pipe is full.
    int fl = ::fcntl(m_pipe.write_handle(), F_GETFL);
    if (fl >= 0)
        ::fcntl(m_pipe.write_handle(), F_SETFL, fl | O_NONBLOCK);
    m_hEvent = WSACreateEvent();
    if (m_hEvent == WSA_INVALID_EVENT ||
        WSAEventSelect(m_pipe.read_handle(), m_hEvent, FD_READ | FD_CLOSE) != 0)
        ORX_LOG_ERROR("timer driver cann't select its pipe, errno:%d", errno);
}

CTaskTimerDriver::~CTaskTimerDriver()
{
    // The thread must be gone before the list, event and pipe it uses are released. Requests still
    // queued are freed without being applied.
    Stop();
    while (m_pFirst) {
        Request *req = m_pFirst;
        m_pFirst = req->m_pNext;
        delete req;
    }
    if (m_hEvent != WSA_INVALID_EVENT)
        WSACloseEvent(m_hEvent);
    if (m_bPipeOpen)
        m_pipe.close();
}

void CTaskTimerDriver::Enqueue(Request *req)
{
    ACE_Guard<ACE_Thread_Mutex> g(m_reqMutex);
    if (m_pLast)
        m_pLast->m_pNext = req;
    else
        m_pFirst = req;
    m_pLast = req;
    ++m_nReqCount;
}

void CTaskTimerDriver::Wake()
{
    char byte = 1;
    ssize_t n;
    do {
        n = ::write(m_pipe.write_handle(), &byte, 1);
    } while (n < 0 && errno == EINTR);
    // A full pipe already holds a wake-up; the request waits for it.
}

// In thread mode, 0 means the request is queued, not that the task is in the array; a later
// failure to grow the array is only logged.
int CTaskTimerDriver::Regist(IOrxTask *task)
{
    if (!task)
        return -1;
    if (m_eMode == MANUAL_TICKS) {
        ACE_Guard<ACE_Thread_Mutex> g(m_taskMutex);
        ProcessRequestsLocked();
        AddTask(task);
        return 0;
    }
    Request *req = new (std::nothrow) Request(true, task);
    if (!req)
        return -1;
    // Queue first, wake second: the other order could let the thread use up the byte and find no
    // request.
    Enqueue(req);
    Wake();
    return 0;
}

int CTaskTimerDriver::UnRegist(IOrxTask *task)
{
    if (!task)
        return -1;
    // Under the task mutex that every tick holds: once this returns no tick reaches the task.
    // Its pending registrations go first, so none of them adds it back later.
    ACE_Guard<ACE_Thread_Mutex> g(m_taskMutex);
    // If Regist(A) is still queued here, this adds A to the array and RemoveTask then takes it
    // out.
    ProcessRequestsLocked();
    RemoveTask(task);
    return 0;
}

void CTaskTimerDriver::AddTask(IOrxTask *task)
{
    // With 64 tasks in 64 slots, the next one allocates 128 and copies 64 pointers. If that fails,
    // the old array stays in use unchanged.
    if (m_nCount == m_nCapacity) {
        uint32_t cap = m_nCapacity + TASK_GROW_STEP;
        std::unique_ptr<IOrxTask *[]> grown(new (std::nothrow) IOrxTask *[cap]());
        if (!grown) {
            ORX_LOG_ERROR("timer driver cann't grow to %u tasks, task %p not ticked", cap, static_cast<void *>(task));
            return;
        }
        if (m_nCount)
            std::memcpy(grown.get(), m_ppTasks.get(), m_nCount * sizeof(IOrxTask *));
        m_ppTasks = std::move(grown);
        m_nCapacity = cap;
    }
    m_ppTasks[m_nCount] = task;
    task->SetTimerDriverSlot(static_cast<int32_t>(m_nCount));
    ++m_nCount;
}

void CTaskTimerDriver::RemoveTask(IOrxTask *task)
{
    int32_t slot = task->GetTimerDriverSlot();
    // A task that is not in the array, or whose slot number is out of date, is left alone.
    if (slot < 0 || static_cast<uint32_t>(slot) >= m_nCount || m_ppTasks[slot] != task)
        return;
    // The last task fills the gap, so removal needs no search but changes the order. Removing B
    // from A, B, C, D moves D to slot 1 and clears slot 3; removing D moves nothing.
    --m_nCount;
    if (static_cast<uint32_t>(slot) < m_nCount) {
        m_ppTasks[slot] = m_ppTasks[m_nCount];
        m_ppTasks[slot]->SetTimerDriverSlot(slot);
    }
    m_ppTasks[m_nCount] = nullptr;
    task->SetTimerDriverSlot(-1);
}

void CTaskTimerDriver::ProcessRequests()
{
    ACE_Guard<ACE_Thread_Mutex> g(m_taskMutex);
    ProcessRequestsLocked();
}

void CTaskTimerDriver::ProcessRequestsLocked()
{
    Request *req;
    {
        // Only detaching the list needs this lock, so threads calling Regist don't wait while the
        // requests are applied.
        ACE_Guard<ACE_Thread_Mutex> g(m_reqMutex);
        req = m_pFirst;
        m_pFirst = m_pLast = nullptr;
        m_nReqCount = 0;
    }
    while (req) {
        Request *next = req->m_pNext;
        if (req->m_bRegist)
            AddTask(req->m_pTask);
        else
            RemoveTask(req->m_pTask);
        delete req;
        req = next;
    }
}

void CTaskTimerDriver::Tick()
{
    ACE_Guard<ACE_Thread_Mutex> g(m_taskMutex);
    for (uint32_t i = 0; i < m_nCount; ++i) {
        IOrxTask *task = m_ppTasks[i];
        if (!task->WantsTimerTick())
            continue;
        CAsyncCtrlMsg tick(EN_TIMER_TICK_MSG);
        task->PostOrxMessage(&tick, false);
    }
    // Counts rounds, not messages: a round in which no task wanted a tick still adds one.
    m_nTicks.fetch_add(1);
}

uint32_t CTaskTimerDriver::GetTaskCount()
{
    ACE_Guard<ACE_Thread_Mutex> g(m_taskMutex);
    return m_nCount;
}

void CTaskTimerDriver::DrainWakeUps()
{
    // The event is reset before the bytes are read. A byte arriving in between signals it again,
    // at worst causing one needless wake-up.
    WSANETWORKEVENTS ne;
    WSAEnumNetworkEvents(m_pipe.read_handle(), m_hEvent, &ne);
    char buf[256];
    while (::read(m_pipe.read_handle(), buf, sizeof buf) > 0) {
    }
}

void *CTaskTimerDriver::ThreadFunction(void *arg)
{
    static_cast<CTaskTimerDriver *>(arg)->Run();
    return nullptr;
}

int CTaskTimerDriver::Start()
{
    if (m_eMode == MANUAL_TICKS || !m_bPipeOpen || m_hEvent == WSA_INVALID_EVENT)
        return -1;
    if (m_bStarted.exchange(true))
        return 0;
    if (OrxSpawnDetachedThread(&CTaskTimerDriver::ThreadFunction, this, 0) != 0) {
        // Lets a later Start try again, and keeps Stop from waiting for a thread that never ran.
        m_bStarted.store(false);
        return -1;
    }
    // Returns once the thread runs its loop: a process that ends right away must not find the
    // thread still inside ACE's start-up.
    m_running.wait();
    return 0;
}

void CTaskTimerDriver::Run()
{
    m_running.signal();
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(m_nPeriodMsec);
    auto deadline = Clock::now() + period;
    while (!m_bStop.load()) {
        auto now = Clock::now();
        unsigned long waitMs = 0;
        // The cast drops the fraction, so 250.7 ms left gives 250 + 1 = 251. Without the extra one
        // the loop would wake early and spin through the last fraction with waits of 0.
        if (deadline > now)
            waitMs = static_cast<unsigned long>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
        unsigned long r = WaitForMultipleObjectsEx(1, &m_hEvent, false, waitMs, false);
        if (r == WAIT_OBJECT_0)
            DrainWakeUps();
        // Requests are looked at on every wake-up, so one whose byte could not be written
        // waits at most for the next tick.
        ProcessRequests();
        if (m_bStop.load())
            break;
        // A deadline, not a quiet second: registration traffic never holds a tick back.
        now = Clock::now();
        if (now >= deadline) {
            Tick();
            // Counting from the old deadline avoids drift: due at 5000 and sent at 5003, the next
            // is due at 6000. If it is sent at 7200 instead, 6000 has passed and the next is due
            // at 8200.
            deadline += period;
            if (deadline <= now)
                deadline = now + period;  // fell behind: no burst of ticks
        }
    }
    m_stopped.signal();
}

void CTaskTimerDriver::Stop()
{
    // A driver that was not started returns without setting the stop flag, so it can still be
    // started. A second caller waits for the same thread to end.
    if (!m_bStarted.load() || m_bStop.exchange(true)) {
        if (m_bStarted.load())
            m_stopped.wait();
        return;
    }
    Wake();
    m_stopped.wait();
}
