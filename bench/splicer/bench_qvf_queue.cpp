// Elements from one producer thread to one consumer thread through CQvfQueue, beside a textbook
// single-producer single-consumer ring (a power-of-two array with room for a whole round, as
// CQvfQueue grows to hold one; a head and a tail index each on its own cache line,
// acquire/release) with the same polling: the consumer spins on the take as the RTC source
// drains, the producer yields while the queue refuses. Both run
// in alternating rounds of one benchmark; counters give ns per element of each side and the
// ratio (ours / ring).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "splicer/qvf_queue.h"

#include "bench_pair.h"

namespace {

const intptr_t kElementsPerRound = 1000000;

class TextbookRing {
public:
    bool TryEnqueue(void *element)
    {
        const size_t tail = m_tail.load(std::memory_order_relaxed);
        if (tail - m_head.load(std::memory_order_acquire) == SLOTS)
            return false;
        m_slots[tail & (SLOTS - 1)] = element;
        m_tail.store(tail + 1, std::memory_order_release);
        return true;
    }
    bool TryDequeue(void *&element)
    {
        const size_t head = m_head.load(std::memory_order_relaxed);
        if (head == m_tail.load(std::memory_order_acquire))
            return false;
        element = m_slots[head & (SLOTS - 1)];
        m_head.store(head + 1, std::memory_order_release);
        return true;
    }

private:
    enum : size_t { SLOTS = size_t(1) << 20 };
    static_assert(SLOTS >= size_t(kElementsPerRound), "a round fits");
    alignas(64) std::atomic<size_t> m_head{0};
    alignas(64) std::atomic<size_t> m_tail{0};
    alignas(64) void *m_slots[SLOTS];
};

// One round: kElementsPerRound elements through the queue; the consumer is the caller.
template <class Queue>
intptr_t Round(Queue &queue)
{
    std::thread producer([&queue] {
        for (intptr_t n = 1; n <= kElementsPerRound; ++n) {
            while (!queue.TryEnqueue(reinterpret_cast<void *>(n)))
                std::this_thread::yield();
        }
    });
    intptr_t sum = 0;
    void *element = nullptr;
    for (intptr_t got = 0; got < kElementsPerRound;) {
        if (queue.TryDequeue(element)) {
            sum += reinterpret_cast<intptr_t>(element);
            ++got;
        }
    }
    producer.join();
    return sum;
}

void BM_QvfQueue_VsRing(benchmark::State &state)
{
    CQvfQueue *queue = new CQvfQueue();
    queue->Init(nullptr);
    auto *ring = new TextbookRing;
    intptr_t sum = Round(*queue) + Round(*ring);  // warm
    orxbench::CPair time;
    for (auto _ : state) {
        double t0 = orxbench::Now();
        sum += Round(*queue);
        double t1 = orxbench::Now();
        sum += Round(*ring);
        double t2 = orxbench::Now();
        time.Add(t1 - t0, t2 - t1);
    }
    benchmark::DoNotOptimize(sum);
    const double n = static_cast<double>(state.iterations()) * kElementsPerRound;
    state.SetItemsProcessed(static_cast<int64_t>(n) * 2);
    time.Report(state, "element_ns", n, 1e9);
    delete ring;
    queue->Release();
}

BENCHMARK(BM_QvfQueue_VsRing)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
