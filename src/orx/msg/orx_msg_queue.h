// The queues through which every task receives its input: platform messages, asynchronous
// and synchronous control messages, as COrxMsgBlock entries copied by value.
//
// Both queues: any number of producers, exactly one consumer (the task's own thread), a
// ring of fixed-size chunks that starts with one, links more as blocks wait (up to
// ORX_MSG_QUEUE_CAPACITY) and gives them back as it drains, keeping a few spare. Nothing is
// ever copied to grow, so a producer holding the lock never moves a burst's blocks. Ordinary blocks are refused
// once the ring holds more than ORX_MSG_QUEUE_ORDINARY_LIMIT, so the last places stay free
// for synchronous blocks. A deactivated queue admits only timer ticks (kind 2, code 5).
// Encode's bool: true appends at the tail, false puts the block in front of all waiting.
#ifndef ORX_MSG_ORX_MSG_QUEUE_H_
#define ORX_MSG_ORX_MSG_QUEUE_H_

#include "orx/base/orx_export.h"

#include <ace/Condition_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "platform/event/orx_event.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/msg/orx_msg.h"

enum {
    ORX_MSG_QUEUE_CAPACITY = 102410,
    ORX_MSG_QUEUE_ORDINARY_LIMIT = 102400
};

// Block kinds.
enum {
    EN_ORX_MSG_BLOCK = 1,        // pointer: the COrxMsg
    EN_ASYNC_CTRL_MSG_BLOCK = 2, // code: control code; pointer: data; reserved passed on
    EN_SYNC_CTRL_MSG_BLOCK = 3   // code: id in CSyncMsgMng; reserved passed on
};

struct ORX_API COrxMsgBlock {
    COrxMsgBlock() : m_nBlockType(0), m_nMsgType(0), m_pData(nullptr), m_pReserved(nullptr) {}
    COrxMsgBlock(int32_t kind, int32_t code, void *data, void *reserved)
        : m_nBlockType(kind), m_nMsgType(code), m_pData(data), m_pReserved(reserved)
    {
    }

    static COrxMsgBlock FromMsg(COrxMsg *msg) { return COrxMsgBlock(EN_ORX_MSG_BLOCK, 0, msg, nullptr); }
    static COrxMsgBlock FromCtrlMsg(const CAsyncCtrlMsg &msg)
    {
        return COrxMsgBlock(EN_ASYNC_CTRL_MSG_BLOCK, static_cast<int32_t>(msg.GetMsgType()), msg.GetData(),
                            msg.GetReservedPtr());
    }
    static COrxMsgBlock FromSyncId(uint32_t id, void *reserved)
    {
        return COrxMsgBlock(EN_SYNC_CTRL_MSG_BLOCK, static_cast<int32_t>(id), nullptr, reserved);
    }

    int32_t GetBlockType() const { return m_nBlockType; }
    int32_t GetMsgType() const { return m_nMsgType; }
    void *GetData() const { return m_pData; }
    void *GetReservedPtr() const { return m_pReserved; }
    COrxMsg *GetOrxMsg() const { return static_cast<COrxMsg *>(m_pData); }
    uint32_t GetSyncMsgID() const { return static_cast<uint32_t>(m_nMsgType); }
    bool IsTimerTick() const { return m_nBlockType == EN_ASYNC_CTRL_MSG_BLOCK && m_nMsgType == EN_TIMER_TICK_MSG; }

    int32_t m_nBlockType;
    int32_t m_nMsgType;
    void *m_pData;
    void *m_pReserved;
};

static_assert(std::is_trivially_copyable<COrxMsgBlock>::value, "blocks are copied by value into raw ring memory");

// The ring of blocks; not locked, the queues lock around it. Blocks live in a list of chunks
// of CHUNK_BLOCKS; emptied chunks are kept as spares up to a bound, the rest freed.
class ORX_API COrxMsgBlockRing {
public:
    enum { CHUNK_BLOCKS = 256, SPARE_CHUNKS = 64 };

    COrxMsgBlockRing();
    ~COrxMsgBlockRing();
    COrxMsgBlockRing(const COrxMsgBlockRing &) = delete;
    COrxMsgBlockRing &operator=(const COrxMsgBlockRing &) = delete;

    bool IsValid() const { return m_pHead != nullptr; }
    int32_t GetCount() const { return m_nCount; }
    bool IsEmpty() const { return m_nCount == 0; }

    // Blocks it has room for before it must allocate (never above the cap).
    int32_t GetCapacity() const;
    // New count, or -1 when full (or the ring could not be allocated or grown).
    int Append(const COrxMsgBlock &block);
    int Insert(const COrxMsgBlock &block);
    // Copies the head block out; false when empty.
    bool Take(COrxMsgBlock &block);

    // The queues' admission: active flag, capacity by kind, then append or insert.
    int Admit(const COrxMsgBlock &block, bool append, bool active);

private:
    struct Chunk;

    // A spare chunk or a new one; null when memory is short.
    Chunk *Obtain();
    // An emptied chunk: kept as a spare while there are few, freed otherwise.
    void Recycle(Chunk *chunk);

    Chunk *m_pHead;    // holds the first block
    Chunk *m_pTail;    // holds the last block
    int32_t m_nHead;   // the first block's index in m_pHead
    int32_t m_nTail;   // one past the last block's index in m_pTail
    int32_t m_nCount;
    int32_t m_nChunks; // chunks held, spares included
    Chunk *m_pSpare;   // spare chunks, linked through next
    int32_t m_nSpares;
};

// The plain message-queue task's queue: the consumer sleeps on a condition. Producers fill
// the write ring under the mutex; the consumer empties the read ring without it and swaps
// the two when its ring is empty, taking a whole batch with one lock.
class ORX_API COrxCondiMessageQueue {
public:
    COrxCondiMessageQueue();
    ~COrxCondiMessageQueue();
    COrxCondiMessageQueue(const COrxCondiMessageQueue &) = delete;
    COrxCondiMessageQueue &operator=(const COrxCondiMessageQueue &) = delete;

    void Acquire() { m_mutex.acquire(); }
    void Release() { m_mutex.release(); }

    // The write ring's new count, or -1 (refused: the caller keeps what the block points to).
    int EncodeMessage(const COrxMsgBlock &block, bool append);
    // The same for a caller that holds the mutex (Acquire).
    int EncodeMessage_i(const COrxMsgBlock &block, bool append);
    // Consumer only: the next block, waiting as long as needed. Returns the blocks still
    // in the read ring.
    int DecodeMessage(COrxMsgBlock &block);
    // Consumer only: the next block without waiting; false when none is left.
    bool TryDecodeMessage(COrxMsgBlock &block);
    // Consumer only: blocks left of the batch the last take came from (posts since then wait
    // for the next batch).
    int32_t BatchLeft() const { return m_pRead->GetCount(); }
    // Blocks admitted and wake-ups so far; a starting point for WaitForPost.
    uint64_t PostCount() const { return m_nPosts.load(std::memory_order_relaxed); }
    // Consumer only: waits at most ms (monotonic) until a block is admitted after PostCount
    // gave `since`, or, when interruptible, until Interrupt has been called. A producer
    // signals only a consumer that sleeps, as for DecodeMessage. False when the time ran out.
    bool WaitForPost(uint64_t since, unsigned ms, bool interruptible);
    // Ends interruptible waits, the one under way and every later one, at once.
    void Interrupt();
    // Any thread: counts as a post without a block, so the consumer's WaitForPost returns (a
    // state it reads changed on another thread). A DecodeMessage sleeper sleeps on.
    void Wake();

    void Deactivate();
    void Deactivate_i() { m_bActive = false; }
    bool IsActive();

private:
    // Producers touch the lock's lines and the write ring; the consumer empties the read ring
    // without the lock. Each ring has lines of its own, so the consumer taking blocks never
    // steals the line a producer is about to lock or fill.
    ACE_Thread_Mutex m_mutex;
    ACE_Condition_Thread_Mutex m_cond;
    bool m_bActive;
    bool m_bSleeping;  // the consumer waits on the condition and no producer has woken it yet
    std::atomic<int> m_nWaking{0};  // producers signalling after they let the mutex go
    std::atomic<uint64_t> m_nPosts{0};  // written under the mutex
    bool m_bInterrupted = false;
    COrxMsgBlockRing *m_pWrite;
    alignas(64) COrxMsgBlockRing m_ringA;
    alignas(64) COrxMsgBlockRing m_ringB;
    alignas(64) COrxMsgBlockRing *m_pRead;
};

// The reactor task's queue: the consumer sleeps in the reactor's wait, so the queue sets a
// wake-up event when the ring goes from empty to one block. The queue makes a manual-reset
// event of its own at construction, so a block posted before the consumer runs is never
// lost: a consumer that starts waiting later finds the event already set. A reactor that
// waits on event objects of another kind sets its own wake-up instead (SetWakeup); blocks
// already waiting then signal it at once.
class ORX_API COrxPipeMessageQueue {
public:
    // Signals the consumer's wake-up object; true on success (errno set otherwise).
    typedef bool (*WakeupFn)(void *target);

    COrxPipeMessageQueue();
    ~COrxPipeMessageQueue();
    COrxPipeMessageQueue(const COrxPipeMessageQueue &) = delete;
    COrxPipeMessageQueue &operator=(const COrxPipeMessageQueue &) = delete;

    void Acquire() { m_mutex.acquire(); }
    void Release() { m_mutex.release(); }

    // The ring's new count, or -1: refused, or the wake-up signal failed ("SetEvent failed"
    // on standard output; the block then stays queued).
    int EncodeMessage(const COrxMsgBlock &block, bool append);
    int EncodeMessage_i(const COrxMsgBlock &block, bool append);
    // One block without waiting: the blocks left, or -1 when the ring was empty.
    int DecodeMessage(COrxMsgBlock &block);

    void Deactivate();
    void Deactivate_i() { m_bActive = false; }
    bool IsActive();

    // The event the queue signals: its own unless another was set; null while a wake-up
    // function is set. The queue closes only its own event.
    ORX_EVENT GetEventHandle();
    // Signals the caller's event instead (it stays the caller's); null goes back to the
    // queue's own.
    void SetEventHandle(ORX_EVENT event);
    // Calls fn(target) instead of setting an event; a null fn goes back to the own event.
    void SetWakeup(WakeupFn fn, void *target);

private:
    bool Wake() { return Signal(m_pfnWakeup, m_pWakeupTarget, m_event); }
    static bool Signal(WakeupFn fn, void *target, ORX_EVENT event);
    // Until no producer is still signalling a target it read under the mutex.
    void WaitForWakers();

    ACE_Thread_Mutex m_mutex;
    COrxMsgBlockRing m_ring;
    ORX_EVENT m_ownEvent;
    ORX_EVENT m_event;
    WakeupFn m_pfnWakeup;
    void *m_pWakeupTarget;
    bool m_bActive;
    std::atomic<int> m_nWaking{0};  // producers signalling after they let the mutex go
    std::atomic<uint64_t> m_nPosts{0};  // written under the mutex
    bool m_bInterrupted = false;
};

#endif
