// The process's tick source: a thread that posts the timer tick (control code 5) to every
// registered task that wants it (IOrxTask::WantsTimerTick) once a period (a second on a node),
// at the front of each queue. Tasks count these ticks in their timer managers; an idle task
// with no timer scheduled is not woken.
//
// Registration requests travel to the driver thread through a list and a socket pair; the
// driver keeps a deadline, so a burst of requests never delays a tick.
//
// A driver made with manual ticks has no thread: requests are handled at once and ticks go out
// only when Tick() is called, so tests drive time by hand.
#ifndef ORX_SERVICE_TASK_TIMER_DRIVER_H_
#define ORX_SERVICE_TASK_TIMER_DRIVER_H_

#include "orx/base/orx_export.h"

#include <ace/Manual_Event.h>
#include <ace/Pipe.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/wsa_event/wsa_event.h"

class IOrxTask;

class ORX_API CTaskTimerDriver {
public:
    enum EMode { THREAD_TICKS, MANUAL_TICKS };

    explicit CTaskTimerDriver(EMode mode = THREAD_TICKS, unsigned int periodMsec = 1000);
    ~CTaskTimerDriver();
    CTaskTimerDriver(const CTaskTimerDriver &) = delete;
    CTaskTimerDriver &operator=(const CTaskTimerDriver &) = delete;

    // The driver the application manager (or a test) made; null before.
    static CTaskTimerDriver *Instance();
    static void Instance(CTaskTimerDriver *driver);

    // Asks for the task to be ticked; returns at once. -1 when the request cannot be made.
    int Regist(IOrxTask *task);
    // Stops ticking the task; returns once no further tick will reach it. Not from the driver
    // thread itself.
    int UnRegist(IOrxTask *task);

    // Spawns the driver thread (detached, through ACE's thread manager). 0 or -1.
    int Start();
    // The driver thread's entry (argument: the driver). Returns only after Stop().
    static void *ThreadFunction(void *arg);
    // Ends the driver thread and waits for it; for tests and orderly teardown.
    void Stop();

    // One tick to every registered task now (manual mode; in thread mode it is the thread's).
    void Tick();

    bool IsManual() const { return m_eMode == MANUAL_TICKS; }
    unsigned int GetPeriodMsec() const { return m_nPeriodMsec; }
    // Tasks currently ticked, and ticks sent so far.
    uint32_t GetTaskCount();
    uint64_t GetTickCount() const { return m_nTicks.load(); }

private:
    struct Request {
        Request(bool regist, IOrxTask *task) : m_bRegist(regist), m_pTask(task), m_pNext(nullptr) {}
        bool m_bRegist;
        IOrxTask *m_pTask;
        Request *m_pNext;
    };

    void Run();
    void Wake();
    void DrainWakeUps();
    void ProcessRequests();
    void ProcessRequestsLocked();
    void AddTask(IOrxTask *task);
    void RemoveTask(IOrxTask *task);
    void Enqueue(Request *req);

    static CTaskTimerDriver *s_pInstance;

    const EMode m_eMode;
    const unsigned int m_nPeriodMsec;

    ACE_Thread_Mutex m_reqMutex;
    Request *m_pFirst;
    Request *m_pLast;
    uint32_t m_nReqCount;

    ACE_Pipe m_pipe;
    bool m_bPipeOpen;
    WSAEVENT m_hEvent;

    // The task array. Every tick and every change holds the mutex, so an unregistered task
    // is never ticked again; requests are applied in the order they were made.
    ACE_Thread_Mutex m_taskMutex;
    std::unique_ptr<IOrxTask *[]> m_ppTasks;  // m_nCount ticked tasks, room for m_nCapacity
    uint32_t m_nCapacity;
    uint32_t m_nCount;

    std::atomic<bool> m_bStarted;
    std::atomic<bool> m_bStop;
    ACE_Manual_Event m_running;
    ACE_Manual_Event m_stopped;
    std::atomic<uint64_t> m_nTicks;
};

#endif
