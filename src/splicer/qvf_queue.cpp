// The packet queue between the RTC service and an RTC source.
#include "splicer/qvf_queue.h"

CQvfQueue::CQvfQueue() : m_pCore(nullptr), m_pfnRelease(nullptr), m_nValue(-1), m_pfnWake(nullptr), m_pWakeTarget(nullptr)
{
}

CQvfQueue::~CQvfQueue() { Uninit(); }

void CQvfQueue::Destructor()
{
    // The core must go here while the object is whole; the destructor's own Uninit then finds no
    // core and returns.
    Uninit();
    RcObject::Destructor();
}

bool CQvfQueue::Init(QvfElementRelease release)
{
    // A second Init keeps the core and its elements and only replaces the release function.
    if (!m_pCore)
        m_pCore = new Core();
    m_pfnRelease = release;
    return true;
}

void CQvfQueue::Uninit()
{
    if (!m_pCore)
        return;
    QvfElementRelease release = m_pfnRelease;
    m_pCore->Drain([release](void *element) {
        if (release)
            release(element);
    });
    delete m_pCore;
    m_pCore = nullptr;
}

bool CQvfQueue::TryDequeue(void *&element) { return m_pCore && m_pCore->TryDequeue(element); }

bool CQvfQueue::TryEnqueue(void *element)
{
    // The element is in the queue before the wake runs, so a woken consumer can find it.
    if (!m_pCore || !m_pCore->TryEnqueue(element))
        return false;
    std::lock_guard<std::mutex> lock(m_wakeLock);
    if (m_pfnWake)
        m_pfnWake(m_pWakeTarget);
    return true;
}

void CQvfQueue::SetWake(QvfQueueWake wake, void *consumer)
{
    // Waits for a wake in progress. A wake must not call SetWake itself, as this mutex is not
    // recursive.
    std::lock_guard<std::mutex> lock(m_wakeLock);
    m_pfnWake = wake;
    m_pWakeTarget = wake ? consumer : nullptr;
}

size_t CQvfQueue::BlockCount() const { return m_pCore ? m_pCore->BlockCount() : 0; }

size_t CQvfQueue::LargestBlockSlots() const { return m_pCore ? m_pCore->LargestBlockSlots() : 0; }
