#include "qvf/lib/common/service_base.h"

CServiceBase::CServiceBase() : m_nServiceFlags(0), m_nIdleIntervalMs(10), m_nIdleSince(0), m_nWaitAfterIdleMs(10) {}

CServiceBase::~CServiceBase() {}

void CServiceBase::RequestStop()
{
    m_nServiceFlags.fetch_or(SERVICE_FLAG_STOP, std::memory_order_acq_rel);
    InterruptWait();
}

int CServiceBase::Exit()
{
    RequestStop();
    return COrxMqThreadTask::Exit();
}

int CServiceBase::Exit_i()
{
    RequestStop();
    return COrxMqThreadTask::Exit_i();
}

int CServiceBase::SyncExit()
{
    RequestStop();
    return COrxMqThreadTask::SyncExit();
}

// Counted from the start of the idle step, not from this call: a message posted while the step
// ran, before it came to wait, ends the wait at once instead of sitting out the whole wait.
bool CServiceBase::IdleWait(unsigned int ms)
{
    return WaitForPost(m_nIdleSince, ms, true) || IsStopping();
}

// The wait is the queue's own: a post signals only a consumer that sleeps, under the lock it
// takes anyway, so a busy service costs its producers no wake-up at all.
int CServiceBase::OnRun()
{
    for (;;) {
        const uint64_t seen = QueuePostCount();
        m_nIdleSince = seen;
        m_nWaitAfterIdleMs = m_nIdleIntervalMs.load();
        if (!IsStopping())
            OnIdle();
        COrxMsgBlock block;
        if (TakeLeftBlock(block)) {
            if (ProcessMessage(block) != 0 || IsExitRequested())
                break;
            continue;
        }
        // Nothing queued: wait for a post at most the idle interval or the step's own wait. The
        // stop request is followed by the exit block, which ends the wait.
        WaitForPost(seen, m_nWaitAfterIdleMs, false);
    }
    return 0;
}
