// Elements per second from one producer thread to one consumer thread through CQvfQueue,
// beside a mutex-and-condition-variable queue as the yardstick. The consumer polls the
// lock-free queue as the RTC source drains it, and waits on the yardstick's condition.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "splicer/qvf_queue.h"

namespace {

const intptr_t kElementsPerRound = 1000000;

class LockedQueue {
public:
    void Push(void *element)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(element);
        if (m_queue.size() == 1)
            m_ready.notify_one();
    }
    void *Take()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_queue.empty(); });
        void *element = m_queue.front();
        m_queue.pop_front();
        return element;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<void *> m_queue;
};

void BM_QvfQueue(benchmark::State &state)
{
    CQvfQueue *queue = new CQvfQueue();
    queue->Init(nullptr);
    intptr_t sum = 0;
    for (auto _ : state) {
        std::thread producer([queue] {
            for (intptr_t n = 1; n <= kElementsPerRound; ++n) {
                while (!queue->TryEnqueue(reinterpret_cast<void *>(n)))
                    std::this_thread::yield();
            }
        });
        void *element = nullptr;
        for (intptr_t got = 0; got < kElementsPerRound;) {
            if (queue->TryDequeue(element)) {
                sum += reinterpret_cast<intptr_t>(element);
                ++got;
            }
        }
        producer.join();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kElementsPerRound);
    queue->Release();
}

void BM_MutexConditionQueue(benchmark::State &state)
{
    LockedQueue queue;
    intptr_t sum = 0;
    for (auto _ : state) {
        std::thread producer([&queue] {
            for (intptr_t n = 1; n <= kElementsPerRound; ++n)
                queue.Push(reinterpret_cast<void *>(n));
        });
        for (intptr_t got = 0; got < kElementsPerRound; ++got)
            sum += reinterpret_cast<intptr_t>(queue.Take());
        producer.join();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kElementsPerRound);
}

BENCHMARK(BM_QvfQueue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MutexConditionQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
