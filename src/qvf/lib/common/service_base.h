// CServiceBase: the common library's service thread, the kernel's message-queue task
// (COrxMqThreadTask: Init, Exit, PostOrxMessage in three forms, SendOrxMessage, timers, the
// OnInit/OnExit/OnCtrlMsg/OnOrxServiceMessage hooks) with an idle step.
//
// The one thread of the service runs every handler. Between messages, and also while the queue
// is empty, it calls OnIdle; after an OnIdle with nothing queued it waits for a post for at most
// the idle interval (10 ms unless SetIdleInterval changes it), so OnIdle runs at least that often.
// An OnIdle that knows when it next has work says so with WaitAfterIdle: the thread then sleeps
// until that time or a post, instead of waking every interval to look. Where what the idle step
// watches changes on another thread, that thread calls WakeIdle, so the step need not poll it.
//
// Flag word: GetServiceFlags, readable from any thread. SERVICE_FLAG_STOP is set by Exit,
// Exit_i and SyncExit before the exit is queued: an OnIdle that loops or waits checks
// IsStopping (or waits with IdleWait) and returns at once; OnIdle is not called again after it.
//
// SendOrxMessage (message, append) -> 0 when delivered (the receiver owns the message);
// otherwise the caller still owns it and frees it.
#ifndef QVF_LIB_COMMON_SERVICE_BASE_H_
#define QVF_LIB_COMMON_SERVICE_BASE_H_

#include <atomic>
#include <cstdint>

#include "orx/orx_thread_task.h"
#include "qvf/lib/common/common_export.h"

class QVF_COMMON_API CServiceBase : public COrxMqThreadTask {
public:
    enum { SERVICE_FLAG_STOP = 0x1 };

    CServiceBase();
    ~CServiceBase() override;

    int Exit() override;
    int Exit_i() override;
    int SyncExit() override;

    uint32_t GetServiceFlags() const { return m_nServiceFlags.load(std::memory_order_acquire); }
    bool IsStopping() const { return (GetServiceFlags() & SERVICE_FLAG_STOP) != 0; }
    // Longest wait for a post after an OnIdle that found the queue empty (ms, at least 1).
    void SetIdleInterval(unsigned int ms) { m_nIdleIntervalMs.store(ms ? ms : 1); }
    // Own thread: the wait the last idle step asked for (the idle interval when it asked for none).
    unsigned int GetWaitAfterIdle() const { return m_nWaitAfterIdleMs; }
    // Any thread: the idle step runs again soon, whatever wait it asked for (as a post would end
    // the wait, without a message).
    void WakeIdle() { WakeWait(); }

protected:
    int OnRun() override;
    // Waits up to ms; returns early (true) when the service is stopping or a message arrived
    // since the current OnIdle began (so also at once when one came before the call).
    bool IdleWait(unsigned int ms);
    // From OnIdle: with nothing queued, wait at most ms for a post before the next OnIdle, in
    // place of the idle interval (this step only; 0: call OnIdle again at once).
    void WaitAfterIdle(unsigned int ms) { m_nWaitAfterIdleMs = ms; }

private:
    void RequestStop();

    std::atomic<uint32_t> m_nServiceFlags;
    std::atomic<unsigned int> m_nIdleIntervalMs;
    uint64_t m_nIdleSince;  // the queue's post count when the current OnIdle began (own thread)
    unsigned int m_nWaitAfterIdleMs;  // own thread
};

#endif
