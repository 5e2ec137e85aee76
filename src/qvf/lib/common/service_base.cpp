#include "qvf/lib/common/service_base.h"

#include <chrono>

CServiceBase::CServiceBase() : m_nServiceFlags(0), m_nIdleIntervalMs(10), m_nWakeSeq(0) {}

CServiceBase::~CServiceBase() {}

void CServiceBase::RequestStop()
{
    m_nServiceFlags.fetch_or(SERVICE_FLAG_STOP, std::memory_order_acq_rel);
    Wake();
}

void CServiceBase::Wake()
{
    {
        std::lock_guard<std::mutex> g(m_wakeMutex);
        ++m_nWakeSeq;
    }
    m_wakeCond.notify_all();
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

// The queue answers the write ring's new count on success and -1 on refusal: every admitted
// block wakes the idle wait.
int CServiceBase::EncodeMessage(COrxMsgBlock &block, bool append)
{
    int rc = COrxMqThreadTask::EncodeMessage(block, append);
    if (rc != -1)
        Wake();
    return rc;
}

int CServiceBase::EncodeMessage_i(COrxMsgBlock &block, bool append)
{
    // The caller holds the queue mutex; the wake mutex ranks below it and is never held while
    // the queue mutex is taken.
    int rc = COrxMqThreadTask::EncodeMessage_i(block, append);
    if (rc != -1)
        Wake();
    return rc;
}

bool CServiceBase::IdleWait(unsigned int ms)
{
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    uint64_t seen = m_nWakeSeq;
    return m_wakeCond.wait_for(lock, std::chrono::milliseconds(ms),
                               [&] { return m_nWakeSeq != seen || IsStopping(); });
}

int CServiceBase::OnRun()
{
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> g(m_wakeMutex);
            seen = m_nWakeSeq;
        }
        if (!IsStopping())
            OnIdle();
        COrxMsgBlock block;
        if (TakeLeftBlock(block)) {
            if (ProcessMessage(block) != 0 || IsExitRequested())
                break;
            continue;
        }
        // Nothing queued: wait for a post (or the stop request) at most the idle interval.
        std::unique_lock<std::mutex> lock(m_wakeMutex);
        m_wakeCond.wait_for(lock, std::chrono::milliseconds(m_nIdleIntervalMs.load()),
                            [&] { return m_nWakeSeq != seen; });
    }
    return 0;
}
