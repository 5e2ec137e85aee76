/*
 * Passes message blocks from many producers to one consumer, which is woken through a condition
 * variable or through an event or function. Both queues let the ring's Admit accept or refuse a
 * block under the queue's mutex, and EncodeMessage signals once that mutex is released. A counter
 * of producers still signalling holds back destruction, and replacement of the wake-up target,
 * until they have left. The condition queue drains a second ring without locking, whereas the pipe
 * queue locks for each block.
 */
#include "orx/msg/orx_msg_queue.h"

#include <ace/Guard_T.h>
#include <ace/Condition_Attributes.h>
#include <ace/Monotonic_Time_Policy.h>
#include <ace/OS_Memory.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "orx/log/orx_log.h"

// ---- ring ----

struct COrxMsgBlockRing::Chunk {
    Chunk *prev;
    Chunk *next;
    COrxMsgBlock blocks[CHUNK_BLOCKS];
};

COrxMsgBlockRing::COrxMsgBlockRing()
    : m_pHead(nullptr), m_pTail(nullptr), m_nHead(0), m_nTail(0), m_nCount(0), m_nChunks(0), m_pSpare(nullptr),
      m_nSpares(0)
{
    m_pHead = m_pTail = Obtain();
    if (!m_pHead) {
        ORX_LOG_ERROR("%p cannot allocate a message ring of %d blocks", static_cast<void *>(this), int(CHUNK_BLOCKS));
        return;
    }
    m_pHead->prev = m_pHead->next = nullptr;
}

COrxMsgBlockRing::~COrxMsgBlockRing()
{
    for (Chunk *c = m_pHead; c;) {
        Chunk *next = c->next;
        ACE_OS::free(c);
        c = next;
    }
    for (Chunk *c = m_pSpare; c;) {
        Chunk *next = c->next;
        ACE_OS::free(c);
        c = next;
    }
}

int32_t COrxMsgBlockRing::GetCapacity() const
{
    int64_t room = int64_t(m_nChunks) * CHUNK_BLOCKS;
    return room > ORX_MSG_QUEUE_CAPACITY ? int32_t(ORX_MSG_QUEUE_CAPACITY) : int32_t(room);
}

// The links of the chunk returned are stale or uninitialised; the caller must set both.
COrxMsgBlockRing::Chunk *COrxMsgBlockRing::Obtain()
{
    if (m_pSpare) {
        Chunk *c = m_pSpare;
        m_pSpare = c->next;
        --m_nSpares;
        return c;
    }
    auto *c = static_cast<Chunk *>(ACE_OS::malloc(sizeof(Chunk)));
    if (!c) {
        ORX_LOG_ERROR("%p cannot grow a message ring past %d blocks", static_cast<void *>(this), int(m_nCount));
        return nullptr;
    }
    ++m_nChunks;
    return c;
}

void COrxMsgBlockRing::Recycle(Chunk *chunk)
{
    if (m_nSpares < SPARE_CHUNKS) {
        chunk->next = m_pSpare;
        m_pSpare = chunk;
        ++m_nSpares;
        return;
    }
    ACE_OS::free(chunk);
    --m_nChunks;
}

int COrxMsgBlockRing::Append(const COrxMsgBlock &block)
{
    if (!m_pHead || m_nCount >= ORX_MSG_QUEUE_CAPACITY)
        return -1;
    if (m_nTail == CHUNK_BLOCKS) {
        Chunk *c = Obtain();
        if (!c)
            return -1;
        c->prev = m_pTail;
        c->next = nullptr;
        m_pTail->next = c;
        m_pTail = c;
        m_nTail = 0;
    }
    m_pTail->blocks[m_nTail++] = block;
    return ++m_nCount;
}

int COrxMsgBlockRing::Insert(const COrxMsgBlock &block)
{
    if (!m_pHead || m_nCount >= ORX_MSG_QUEUE_CAPACITY)
        return -1;
    // An empty ring has both indexes at 0; appending uses the chunk at hand instead of linking
    // another in front.
    if (m_nCount == 0)
        return Append(block);
    if (m_nHead == 0) {
        Chunk *c = Obtain();
        if (!c)
            return -1;
        c->prev = nullptr;
        c->next = m_pHead;
        m_pHead->prev = c;
        m_pHead = c;
        // Filling runs from the back: the first block inserted goes to slot 255, the next to 254,
        // so the latest one inserted is taken first.
        m_nHead = CHUNK_BLOCKS;
    }
    m_pHead->blocks[--m_nHead] = block;
    return ++m_nCount;
}

bool COrxMsgBlockRing::Take(COrxMsgBlock &block)
{
    if (m_nCount == 0)
        return false;
    block = m_pHead->blocks[m_nHead++];
    if (m_nHead == CHUNK_BLOCKS && m_pHead != m_pTail) {
        Chunk *done = m_pHead;
        m_pHead = done->next;
        m_pHead->prev = nullptr;
        // The next chunk's first block is at 0: Append fills from there, and Insert links a chunk
        // in front only when index 0 is in use.
        m_nHead = 0;
        Recycle(done);
    }
    if (--m_nCount == 0)
        m_nHead = m_nTail = 0;  // one chunk left: start it again from its front
    return true;
}

// An ordinary block is still admitted at a count of 102400 and makes it 102401, which leaves 9
// places for synchronous blocks. Timer ticks pass the active check but meet the ordinary limit
// like other asynchronous blocks.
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

namespace {

// The condition's timed waits count on the monotonic clock: a clock set back never stretches them.
const ACE_Condition_Attributes &MonotonicCondition()
{
    static const ACE_Condition_Attributes_T<ACE_Monotonic_Time_Policy> attributes;
    return attributes;
}

} // namespace

COrxCondiMessageQueue::COrxCondiMessageQueue()
    : m_cond(m_mutex, MonotonicCondition()), m_bActive(true), m_bSleeping(false), m_pWrite(&m_ringA), m_pRead(&m_ringB)
{
}

COrxCondiMessageQueue::~COrxCondiMessageQueue()
{
    // A producer may still be signalling a block the consumer has already handled.
    while (m_nWaking.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

// With append false the block goes ahead of the write ring only; the batch the consumer has
// already swapped in is still taken first.
int COrxCondiMessageQueue::EncodeMessage(const COrxMsgBlock &block, bool append)
{
    // The consumer is signalled after the mutex is let go, so it does not wake only to block
    // on it. Once it can see the block it may handle an exit message and destroy the queue:
    // the waker is counted under the mutex and the destructor waits until it has left.
    int rc;
    bool wake;
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
        rc = m_pWrite->Admit(block, append, m_bActive);
        // Writers are serialized by the mutex, so a plain load and store suffice; the atomic is
        // there for PostCount, which reads without the mutex.
        if (rc > 0)
            m_nPosts.store(m_nPosts.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        wake = rc > 0 && m_bSleeping;
        if (wake) {
            m_bSleeping = false;
            m_nWaking.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (wake) {
        m_cond.signal();
        m_nWaking.fetch_sub(1, std::memory_order_release);
    }
    return rc;
}

int COrxCondiMessageQueue::EncodeMessage_i(const COrxMsgBlock &block, bool append)
{
    int rc = m_pWrite->Admit(block, append, m_bActive);
    if (rc > 0)
        m_nPosts.store(m_nPosts.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // Only a consumer asleep is woken, once: it drains all. A busy one finds the block when
    // its read ring runs dry, and the condition's line stays with the consumer. The caller
    // holds the mutex, so this signal is sent under it.
    if (rc > 0 && m_bSleeping) {
        m_bSleeping = false;
        m_cond.signal();
    }
    return rc;
}

// The read ring belongs to the consumer, so only the swap needs the mutex. With three blocks
// posted, the first call swaps and returns 2, then 1 and 0 follow without locking. A 0 says the
// batch is used up, not that the write ring is empty.
int COrxCondiMessageQueue::DecodeMessage(COrxMsgBlock &block)
{
    if (m_pRead->IsEmpty()) {
        ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
        // A loop, since the wait can return without a block: spuriously, or after Interrupt or
        // Wake has signalled.
        while (m_pWrite->IsEmpty()) {
            m_bSleeping = true;
            m_cond.wait();
        }
        m_bSleeping = false;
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

// The caller should read PostCount before it last looks for blocks: a post made in between then
// differs from since, and the call returns at once. True does not promise a block, as Wake and
// Interrupt can end the wait too.
bool COrxCondiMessageQueue::WaitForPost(uint64_t since, unsigned ms, bool interruptible)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    ACE_Time_Value deadline(now);
    // The deadline is absolute, so early wake-ups do not lengthen the wait; 2500 ms becomes 2 s
    // plus 500000 us.
    deadline += ACE_Time_Value(0, static_cast<suseconds_t>(ms % 1000) * 1000) + ACE_Time_Value(ms / 1000);
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    for (;;) {
        if (m_nPosts.load(std::memory_order_relaxed) != since || (interruptible && m_bInterrupted)) {
            m_bSleeping = false;
            return true;
        }
        m_bSleeping = true;
        if (m_cond.wait(&deadline) == -1 && errno == ETIME) {
            m_bSleeping = false;
            // A post may slip in between the time-out and getting the mutex back, so the
            // conditions are tested once more.
            return m_nPosts.load(std::memory_order_relaxed) != since || (interruptible && m_bInterrupted);
        }
    }
}

// The post count stays as it is, so a DecodeMessage or a wait that is not interruptible wakes,
// finds nothing new and sleeps again.
void COrxCondiMessageQueue::Interrupt()
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    m_bInterrupted = true;
    if (m_bSleeping) {
        m_bSleeping = false;
        m_cond.signal();
    }
}

void COrxCondiMessageQueue::Wake()
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    m_nPosts.store(m_nPosts.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (m_bSleeping) {
        m_bSleeping = false;
        m_cond.signal();
    }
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
    // Wakers must be gone first, since one may still be about to set the event closed below.
    WaitForWakers();
    OrxCloseEvent(m_ownEvent);
}

bool COrxPipeMessageQueue::Signal(WakeupFn fn, void *target, ORX_EVENT event)
{
    bool ok = fn ? fn(target) : OrxSetEvent(event) == 0;
    if (!ok) {
        std::printf("SetEvent failed (%d)\n", errno);
        std::fflush(stdout);
    }
    return ok;
}

void COrxPipeMessageQueue::WaitForWakers()
{
    while (m_nWaking.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

int COrxPipeMessageQueue::EncodeMessage(const COrxMsgBlock &block, bool append)
{
    // The wake-up is sent after the mutex is let go, so the consumer never finds it held. The
    // target is read under the mutex; whoever replaces or closes it waits for such wakers
    // (WaitForWakers), as does the destructor.
    WakeupFn fn;
    void *target;
    ORX_EVENT event;
    int rc;
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
        rc = m_ring.Admit(block, append, m_bActive);
        // Only the step from empty to one block signals; a post that makes the count 2 does not.
        // The consumer therefore has to empty the ring before it can count on another signal.
        if (rc != 1)
            return rc;
        fn = m_pfnWakeup;
        target = m_pWakeupTarget;
        event = m_event;
        // Counted while the mutex is held, so whoever locks next and replaces the target is sure
        // to see this producer.
        m_nWaking.fetch_add(1, std::memory_order_relaxed);
    }
    const bool ok = Signal(fn, target, event);
    m_nWaking.fetch_sub(1, std::memory_order_release);
    return ok ? rc : -1;
}

// A wake-up function is called here with the mutex held, so it must not lock this queue.
int COrxPipeMessageQueue::EncodeMessage_i(const COrxMsgBlock &block, bool append)
{
    int rc = m_ring.Admit(block, append, m_bActive);
    if (rc == 1 && !Wake())
        return -1;
    return rc;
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
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
        m_pfnWakeup = nullptr;
        m_pWakeupTarget = nullptr;
        m_event = event ? event : m_ownEvent;
        // The signal for blocks already waiting went to the previous target, and later posts will
        // not repeat it, so the new one is signalled here.
        if (!m_ring.IsEmpty())
            Wake();
    }
    WaitForWakers();  // none signals the one replaced once this returns
}

void COrxPipeMessageQueue::SetWakeup(WakeupFn fn, void *target)
{
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
        m_pfnWakeup = fn;
        m_pWakeupTarget = fn ? target : nullptr;
        m_event = m_ownEvent;
        if (!m_ring.IsEmpty())
            Wake();
    }
    // Waits with the mutex released, after the new target is in place. Once this returns, no
    // producer is still calling the replaced function or using its target.
    WaitForWakers();
}
