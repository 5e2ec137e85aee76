// CQvfQueue: the packet queue between the RTC service (producer, its network threads) and an
// RTC source (consumer, its service thread). The RTC source creates one per medium, passes
// its address in its start request and drains it when woken; the service pushes one element
// per received media packet. Elements are pointers (reference-counted packet blocks): a
// successful TryEnqueue hands the element to the queue, TryDequeue to the consumer; elements
// left when the queue goes are passed to the release function given to Init.
//
// The queue is a reference-counted object (RcObject of the common library) so that either
// side may let go first. Next to the elements it carries one 32-bit value the consumer writes
// and the producer reads (for audio, the sequence number of the last packet the jitter buffer
// took); -1 until first set.
//
// The consumer may hang a wake on the queue (SetWake): every successful push calls it on the
// producer's thread, so the consumer sleeps until there is work instead of polling. Clearing it
// (SetWake(nullptr, nullptr)) returns once no call of the old wake runs any more, so the
// consumer clears it before it goes while the producer may still hold the queue.
//
// Threads: one producer and one consumer at a time (see CSpscQueue); Init and Uninit run while
// neither side pushes or takes, and the last Release runs Uninit.
#ifndef SPLICER_QVF_QUEUE_H_
#define SPLICER_QVF_QUEUE_H_

#include <atomic>
#include <cstdint>
#include <mutex>

#include "qvf/lib/common/rc_alloc.h"
#include "splicer/splicer_export.h"
#include "splicer/spsc_queue.h"

// Releases one element left in the queue (RcRelease fits).
typedef int32_t (*QvfElementRelease)(void *element);
// Tells the consumer an element came (any thread; keep it short, it runs under the queue's wake lock).
typedef void (*QvfQueueWake)(void *consumer);

class SPLICER_API CQvfQueue : public RcObject {
public:
    CQvfQueue();

    // Creates the queue core (blocks of 16 up to 1024 slots) and keeps release for the
    // elements left at the end; true once the core exists. Out of memory throws
    // std::bad_alloc.
    bool Init(QvfElementRelease release);
    // Passes every element left to the release function (when set) and frees the core.
    void Uninit();
    // Consumer: the oldest element; false when empty or before Init / after Uninit.
    bool TryDequeue(void *&element);
    // Producer: appends, then calls the wake; false before Init / after Uninit or when no block
    // can be had.
    bool TryEnqueue(void *element);
    // Consumer: the wake every push calls from now on (nullptr: none).
    void SetWake(QvfQueueWake wake, void *consumer);
    int32_t GetValue() const { return m_nValue.load(std::memory_order_acquire); }
    // Replaces the value in one atomic exchange; returns the old one.
    int32_t SetValue(int32_t value) { return m_nValue.exchange(value, std::memory_order_acq_rel); }

    // Producer side: blocks in the ring and slots of the largest (0 without a core).
    size_t BlockCount() const;
    size_t LargestBlockSlots() const;

protected:
    ~CQvfQueue() override;
    // The last Release: Uninit, then the base's own step.
    void Destructor() override;

private:
    typedef CSpscQueue<void *, 16, 1024> Core;

    Core *m_pCore;
    QvfElementRelease m_pfnRelease;
    std::atomic<int32_t> m_nValue;
    std::mutex m_wakeLock;  // guards the two below; held while the wake runs
    QvfQueueWake m_pfnWake;
    void *m_pWakeTarget;
};

#endif // SPLICER_QVF_QUEUE_H_
