#include "orx/msg/orx_msg_queue.h"

#include <ace/Guard_T.h>
#include <ace/OS_Memory.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "orx/log/orx_log.h"

// ---- ring ----

namespace {
// A fresh ring holds this many blocks; it doubles as needed up to ORX_MSG_QUEUE_CAPACITY.
const int32_t kRingInitial = 64;
// A drained ring larger than this goes back to this size, so a burst does not keep its memory
// (two rings of it stay under 1 MB); smaller rings only rewind, so steady traffic does not
// allocate.
const int32_t kRingKeep = 16384;
}  // namespace

COrxMsgBlockRing::COrxMsgBlockRing() : m_nHead(0), m_nTail(0), m_nCount(0), m_nCapacity(kRingInitial)
{
    m_pBlocks = static_cast<COrxMsgBlock *>(ACE_OS::malloc(sizeof(COrxMsgBlock) * m_nCapacity));
    if (!m_pBlocks)
        ORX_LOG_ERROR("%p cannot allocate a message ring of %d blocks", static_cast<void *>(this), int(m_nCapacity));
}

COrxMsgBlockRing::~COrxMsgBlockRing()
{
    ACE_OS::free(m_pBlocks);
}

bool COrxMsgBlockRing::Reserve()
{
    if (!m_pBlocks || m_nCount >= ORX_MSG_QUEUE_CAPACITY)
        return false;
    if (m_nCount < m_nCapacity)
        return true;
    int32_t capacity = m_nCapacity * 2 > ORX_MSG_QUEUE_CAPACITY ? ORX_MSG_QUEUE_CAPACITY : m_nCapacity * 2;
    auto *blocks = static_cast<COrxMsgBlock *>(ACE_OS::malloc(sizeof(COrxMsgBlock) * capacity));
    if (!blocks) {
        ORX_LOG_ERROR("%p cannot grow a message ring to %d blocks", static_cast<void *>(this), int(capacity));
        return false;
    }
    // The ring is full, so its blocks run from the head round to just before it.
    int32_t first = m_nCapacity - m_nHead;
    std::memcpy(blocks, m_pBlocks + m_nHead, sizeof(COrxMsgBlock) * first);
    std::memcpy(blocks + first, m_pBlocks, sizeof(COrxMsgBlock) * m_nHead);
    ACE_OS::free(m_pBlocks);
    m_pBlocks = blocks;
    m_nCapacity = capacity;
    m_nHead = 0;
    m_nTail = m_nCount == capacity ? 0 : m_nCount;
    return true;
}

int COrxMsgBlockRing::Append(const COrxMsgBlock &block)
{
    if (!Reserve())
        return -1;
    m_pBlocks[m_nTail] = block;
    if (++m_nTail == m_nCapacity)
        m_nTail = 0;
    return ++m_nCount;
}

int COrxMsgBlockRing::Insert(const COrxMsgBlock &block)
{
    if (!Reserve())
        return -1;
    if (--m_nHead < 0)
        m_nHead = m_nCapacity - 1;
    m_pBlocks[m_nHead] = block;
    return ++m_nCount;
}

bool COrxMsgBlockRing::Take(COrxMsgBlock &block)
{
    if (m_nCount == 0)
        return false;
    block = m_pBlocks[m_nHead];
    if (++m_nHead == m_nCapacity)
        m_nHead = 0;
    if (--m_nCount == 0)
        Rewind();
    return true;
}

void COrxMsgBlockRing::Rewind()
{
    m_nHead = m_nTail = 0;
    if (m_nCapacity <= kRingKeep)
        return;
    // A failed allocation keeps the large ring; it still works.
    auto *blocks = static_cast<COrxMsgBlock *>(ACE_OS::malloc(sizeof(COrxMsgBlock) * kRingKeep));
    if (!blocks)
        return;
    ACE_OS::free(m_pBlocks);
    m_pBlocks = blocks;
    m_nCapacity = kRingKeep;
}

int COrxMsgBlockRing::Admit(const COrxMsgBlock &block, bool append, bool active)
{
    if (!active && !block.IsTimerTick())
        return -1;
    if (block.m_nBlockType == EN_SYNC_CTRL_MSG_BLOCK) {
        if (m_nCount >= ORX_MSG_QUEUE_CAPACITY)
            return -1;
    } else if (m_nCount > ORX_MSG_QUEUE_ORDINARY_LIMIT) {
        return -1;
    }
    return append ? Append(block) : Insert(block);
}

// ---- condition queue ----

COrxCondiMessageQueue::COrxCondiMessageQueue()
    : m_cond(m_mutex), m_bActive(true), m_pWrite(&m_rings[0]), m_pRead(&m_rings[1])
{
}

COrxCondiMessageQueue::~COrxCondiMessageQueue() = default;

int COrxCondiMessageQueue::EncodeMessage(const COrxMsgBlock &block, bool append)
{
    // Signalled under the mutex: once the consumer can see the block it may handle an exit
    // message and destroy the queue, condition included.
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    int rc = m_pWrite->Admit(block, append, m_bActive);
    // Only the first block of an empty write ring wakes the consumer, which drains all.
    if (rc == 1)
        m_cond.signal();
    return rc;
}

int COrxCondiMessageQueue::EncodeMessage_i(const COrxMsgBlock &block, bool append)
{
    int rc = m_pWrite->Admit(block, append, m_bActive);
    if (rc == 1)
        m_cond.signal();
    return rc;
}

int COrxCondiMessageQueue::DecodeMessage(COrxMsgBlock &block)
{
    if (m_pRead->IsEmpty()) {
        ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
        while (m_pWrite->IsEmpty())
            m_cond.wait();
        COrxMsgBlockRing *full = m_pWrite;
        m_pWrite = m_pRead;
        m_pRead = full;
    }
    m_pRead->Take(block);
    return m_pRead->GetCount();
}

bool COrxCondiMessageQueue::TryDecodeMessage(COrxMsgBlock &block)
{
    if (m_pRead->IsEmpty()) {
        ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
        if (m_pWrite->IsEmpty())
            return false;
        COrxMsgBlockRing *full = m_pWrite;
        m_pWrite = m_pRead;
        m_pRead = full;
    }
    return m_pRead->Take(block);
}

void COrxCondiMessageQueue::Deactivate()
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    m_bActive = false;
}

bool COrxCondiMessageQueue::IsActive()
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    return m_bActive;
}

// ---- pipe queue ----

COrxPipeMessageQueue::COrxPipeMessageQueue()
    : m_ownEvent(nullptr), m_event(nullptr), m_pfnWakeup(nullptr), m_pWakeupTarget(nullptr), m_bActive(true)
{
    m_ownEvent = OrxCreateEvent(true, false);
    if (!m_ownEvent)
        ORX_LOG_ERROR("%p cannot create the queue's wake-up event, errno:%d", static_cast<void *>(this), errno);
    m_event = m_ownEvent;
}

COrxPipeMessageQueue::~COrxPipeMessageQueue()
{
    OrxCloseEvent(m_ownEvent);
}

bool COrxPipeMessageQueue::Wake()
{
    bool ok = m_pfnWakeup ? m_pfnWakeup(m_pWakeupTarget) : OrxSetEvent(m_event) == 0;
    if (!ok) {
        std::printf("SetEvent failed (%d)\n", errno);
        std::fflush(stdout);
    }
    return ok;
}

int COrxPipeMessageQueue::Store(const COrxMsgBlock &block, bool append)
{
    int rc = m_ring.Admit(block, append, m_bActive);
    if (rc == 1 && !Wake())
        return -1;
    return rc;
}

int COrxPipeMessageQueue::EncodeMessage(const COrxMsgBlock &block, bool append)
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    return Store(block, append);
}

int COrxPipeMessageQueue::EncodeMessage_i(const COrxMsgBlock &block, bool append)
{
    return Store(block, append);
}

int COrxPipeMessageQueue::DecodeMessage(COrxMsgBlock &block)
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    if (!m_ring.Take(block))
        return -1;
    return m_ring.GetCount();
}

void COrxPipeMessageQueue::Deactivate()
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    m_bActive = false;
}

bool COrxPipeMessageQueue::IsActive()
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    return m_bActive;
}

ORX_EVENT COrxPipeMessageQueue::GetEventHandle()
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    return m_pfnWakeup ? nullptr : m_event;
}

void COrxPipeMessageQueue::SetEventHandle(ORX_EVENT event)
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    m_pfnWakeup = nullptr;
    m_pWakeupTarget = nullptr;
    m_event = event ? event : m_ownEvent;
    if (!m_ring.IsEmpty())
        Wake();
}

void COrxPipeMessageQueue::SetWakeup(WakeupFn fn, void *target)
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    m_pfnWakeup = fn;
    m_pWakeupTarget = fn ? target : nullptr;
    m_event = m_ownEvent;
    if (!m_ring.IsEmpty())
        Wake();
}
