// A lock-free queue for one producer thread and one consumer thread, of any element type.
//
// Elements live in blocks of power-of-two slot counts that form a ring. A block holds at most
// slots - 1 elements (front == tail means empty). When the tail block is full the producer
// moves on to the next block if the consumer has emptied and left it, and otherwise links a
// new block in after the tail block: twice the largest block so far, up to MaxSlots slots.
// Blocks are freed only with the queue, so a burst leaves its capacity in place; push and
// take are constant time and allocation-free except when every block is full.
//
// Threads: TryEnqueue on one producer thread at a time, TryDequeue on one consumer thread at
// a time; the two may run at once. The producer writes only tail indices and links, the
// consumer only front indices and the front block; each keeps a private copy of the other's
// index so that it re-reads it only when its copy says full or empty. An element is written
// before the tail index that publishes it (release store, acquire load), and read before
// the front index that frees its slot. Construction, Drain and destruction run while neither
// side pushes or takes.
#ifndef SPLICER_SPSC_QUEUE_H_
#define SPLICER_SPSC_QUEUE_H_

#include <atomic>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

template <class T, size_t FirstSlots = 16, size_t MaxSlots = 1024>
class CSpscQueue {
    static_assert(FirstSlots >= 2 && (FirstSlots & (FirstSlots - 1)) == 0,
                  "block sizes are powers of two");
    static_assert(MaxSlots >= FirstSlots && (MaxSlots & (MaxSlots - 1)) == 0,
                  "block sizes are powers of two");
    static_assert(std::is_nothrow_move_constructible<T>::value,
                  "a push must not fail half-way through a slot");

public:
    // Throws std::bad_alloc when the first block cannot be had.
    CSpscQueue() : m_nLargestSlots(FirstSlots), m_nBlockCount(1)
    {
        Block *first = MakeBlock(FirstSlots);
        if (!first)
            throw std::bad_alloc();
        first->next.store(first, std::memory_order_relaxed);
        m_frontBlock.store(first, std::memory_order_relaxed);
        m_tailBlock.store(first, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }

    // Destroys the elements still queued (Drain first to hand them to their owner).
    ~CSpscQueue()
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        Drain([](T &&) {});
        Block *first = m_frontBlock.load(std::memory_order_relaxed);
        Block *block = first;
        do {
            Block *next = block->next.load(std::memory_order_relaxed);
            FreeBlock(block);
            block = next;
        } while (block != first);
    }

    CSpscQueue(const CSpscQueue &) = delete;
    CSpscQueue &operator=(const CSpscQueue &) = delete;

    // Producer: appends; false when every block is full and a new one cannot be had (the
    // element is then left with the caller).
    bool TryEnqueue(T &&element) { return Push(std::move(element)); }
    bool TryEnqueue(const T &element)
    {
        T copy(element);
        return Push(std::move(copy));
    }

    // Consumer: takes the oldest element; false when the queue is empty.
    bool TryDequeue(T &out)
    {
        Block *front = m_frontBlock.load(std::memory_order_relaxed);
        const size_t index = front->front.load(std::memory_order_relaxed);
        if (index != front->localTail ||
            index != (front->localTail = front->tail.load(std::memory_order_acquire))) {
            Take(front, index, out);
            return true;
        }
        if (front == m_tailBlock.load(std::memory_order_acquire))
            return false;
        // The producer has moved past this block: whatever it wrote here is visible now.
        front->localTail = front->tail.load(std::memory_order_acquire);
        if (index != front->localTail) {
            Take(front, index, out);
            return true;
        }
        // The next block holds at least one element: the producer wrote one before it made
        // that block (or a later one) the tail block.
        Block *next = front->next.load(std::memory_order_acquire);
        const size_t nextIndex = next->front.load(std::memory_order_relaxed);
        next->localTail = next->tail.load(std::memory_order_acquire);
        m_frontBlock.store(next, std::memory_order_release);
        Take(next, nextIndex, out);
        return true;
    }

    // Takes every element left and passes each to release (consumer side, or when neither
    // side runs). T must be default-constructible here.
    template <class Release>
    void Drain(Release release)
    {
        T element;
        while (TryDequeue(element))
            release(std::move(element));
    }

    // Producer side (or when neither side runs): blocks in the ring and slots of the largest.
    size_t BlockCount() const { return m_nBlockCount; }
    size_t LargestBlockSlots() const { return m_nLargestSlots; }

private:
    struct Block {
        // Consumer's cache line: its index and its copy of the producer's.
        alignas(64) std::atomic<size_t> front;
        size_t localTail;
        // Producer's cache line.
        alignas(64) std::atomic<size_t> tail;
        size_t localFront;
        alignas(64) std::atomic<Block *> next;
        unsigned char *slots;
        size_t sizeMask;
        void *raw; // what the allocator returned

        T *Slot(size_t index)
        {
            return std::launder(reinterpret_cast<T *>(slots + index * sizeof(T)));
        }
    };

    static constexpr size_t SlotOffset()
    {
        return (sizeof(Block) + alignof(T) - 1) / alignof(T) * alignof(T);
    }

    static Block *MakeBlock(size_t slots) noexcept
    {
        void *raw = ::operator new(SlotOffset() + slots * sizeof(T), std::align_val_t(64),
                                   std::nothrow);
        if (!raw)
            return nullptr;
        Block *block = new (raw) Block();
        block->front.store(0, std::memory_order_relaxed);
        block->localTail = 0;
        block->tail.store(0, std::memory_order_relaxed);
        block->localFront = 0;
        block->next.store(nullptr, std::memory_order_relaxed);
        block->slots = static_cast<unsigned char *>(raw) + SlotOffset();
        block->sizeMask = slots - 1;
        block->raw = raw;
        return block;
    }

    static void FreeBlock(Block *block)
    {
        void *raw = block->raw;
        block->~Block();
        ::operator delete(raw, std::align_val_t(64));
    }

    bool Push(T &&element)
    {
        Block *tail = m_tailBlock.load(std::memory_order_relaxed);
        const size_t index = tail->tail.load(std::memory_order_relaxed);
        const size_t next = (index + 1) & tail->sizeMask;
        if (next != tail->localFront ||
            next != (tail->localFront = tail->front.load(std::memory_order_acquire))) {
            Put(tail, index, std::move(element));
            return true;
        }
        // The front block never lies behind the tail block, so a next block that is not the
        // front block has been emptied and left by the consumer.
        Block *after = tail->next.load(std::memory_order_relaxed);
        if (after != m_frontBlock.load(std::memory_order_acquire)) {
            after->localFront = after->front.load(std::memory_order_acquire);
            Put(after, after->tail.load(std::memory_order_relaxed), std::move(element));
            m_tailBlock.store(after, std::memory_order_release);
            return true;
        }
        const size_t slots = m_nLargestSlots < MaxSlots ? m_nLargestSlots * 2 : MaxSlots;
        Block *block = MakeBlock(slots);
        if (!block)
            return false;
        Put(block, 0, std::move(element));
        block->localFront = 0;
        block->next.store(after, std::memory_order_relaxed);
        tail->next.store(block, std::memory_order_release);
        m_nLargestSlots = slots;
        ++m_nBlockCount;
        m_tailBlock.store(block, std::memory_order_release);
        return true;
    }

    // Writes the element, then publishes it with the tail index.
    static void Put(Block *block, size_t index, T &&element)
    {
        new (block->Slot(index)) T(std::move(element));
        block->tail.store((index + 1) & block->sizeMask, std::memory_order_release);
    }

    // Reads the element, then frees its slot with the front index.
    static void Take(Block *block, size_t index, T &out)
    {
        T *slot = block->Slot(index);
        out = std::move(*slot);
        slot->~T();
        block->front.store((index + 1) & block->sizeMask, std::memory_order_release);
    }

    alignas(64) std::atomic<Block *> m_frontBlock; // consumer's
    alignas(64) std::atomic<Block *> m_tailBlock;   // producer's, with the two below
    size_t m_nLargestSlots;
    size_t m_nBlockCount;
};

#endif // SPLICER_SPSC_QUEUE_H_
