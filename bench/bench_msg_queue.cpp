// Blocks per second from 1, 4 and 8 producer threads to one consumer through the two task
// queues, beside a plain mutex-and-condition-variable queue as the yardstick.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/event/orx_event.h"
#include "orx/msg/orx_msg_queue.h"

namespace {

// 200000 divides evenly by 1, 4 and 8 producers (25000 each for 8), so the division in BM_Queue
// drops no blocks.
const int kBlocksPerRound = 200000;

COrxMsgBlock Block(intptr_t n)
{
    // The number itself travels in the data pointer, so a post allocates nothing and the consumer
    // has nothing to free; it casts the pointer back and adds it up.
    return COrxMsgBlock(EN_ASYNC_CTRL_MSG_BLOCK, 45000, reinterpret_cast<void *>(n), nullptr);
}

// The yardstick: one lock per post and per take.
class PlainQueue {
public:
    int EncodeMessage(const COrxMsgBlock &b, bool)
    {
        std::lock_guard<std::mutex> lock(m_);
        q_.push_back(b);
        // Signalling only when the queue goes from empty to one block is enough for a single
        // consumer, which rechecks the queue under the lock before it sleeps. With several
        // consumers waiting, a second block could leave one of them asleep.
        if (q_.size() == 1)
            cv_.notify_one();
        return int(q_.size());
    }
    void Take(COrxMsgBlock &b)
    {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [this] { return !q_.empty(); });
        b = q_.front();
        q_.pop_front();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<COrxMsgBlock> q_;
};

struct PlainKind {
    typedef PlainQueue Queue;
    static void Consume(Queue &q, int n, intptr_t &sum)
    {
        COrxMsgBlock b;
        for (int i = 0; i < n; ++i) {
            q.Take(b);
            sum += reinterpret_cast<intptr_t>(b.GetData());
        }
    }
};

struct CondiKind {
    typedef COrxCondiMessageQueue Queue;
    static void Consume(Queue &q, int n, intptr_t &sum)
    {
        COrxMsgBlock b;
        for (int i = 0; i < n; ++i) {
            q.DecodeMessage(b);
            sum += reinterpret_cast<intptr_t>(b.GetData());
        }
    }
};

// The reactor task's way: wait on the wake-up event, reset it, drain the backlog.
struct PipeKind {
    typedef COrxPipeMessageQueue Queue;
    static void Consume(Queue &q, int n, intptr_t &sum)
    {
        ORX_EVENT ev = q.GetEventHandle();
        COrxMsgBlock b;
        int got = 0;
        while (got < n) {
            OrxWaitForEvent(ev, -1);
            // The reset has to come before the drain: done afterwards, it could wipe out the
            // signal for a block posted just after the last take, and the next wait might never
            // return.
            OrxResetEvent(ev);
            for (;;) {
                int left = q.DecodeMessage(b);
                // A negative result means no block was taken, so b is not counted. Zero means b
                // was the last one: it is counted first, then the loop goes back to waiting.
                if (left < 0)
                    break;
                sum += reinterpret_cast<intptr_t>(b.GetData());
                ++got;
                if (left == 0)
                    break;
            }
        }
    }
};

template <class Kind>
void BM_Queue(benchmark::State &state)
{
    const int producers = int(state.range(0));
    const int per_producer = kBlocksPerRound / producers;
    const int total = per_producer * producers;
    typename Kind::Queue q;
    intptr_t sum = 0;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
            threads.emplace_back([&q, per_producer] {
                for (int i = 0; i < per_producer; ++i)
                    while (q.EncodeMessage(Block(1), true) < 0)
                        std::this_thread::yield(); // ring full: keep the block, try again
            });
        // Consuming comes before the joins because producers facing a full ring retry until there
        // is room; joining first could wait forever. Taking exactly total blocks also leaves q
        // empty for the next iteration.
        Kind::Consume(q, total, sum);
        for (auto &t : threads)
            t.join();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * total);
}

// Memory a condition queue holds: per queue, heap bytes allocated (virtual) and pages made
// resident, for a fresh idle queue (arg 0) and for one that held arg blocks and was drained.
long ResidentBytes()
{
    long pages = 0, resident = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

void BM_QueueMemory(benchmark::State &state)
{
    const int queues = 50;
    const long blocks = state.range(0);
    for (auto _ : state) {
        struct mallinfo2 m0 = mallinfo2();
        long r0 = ResidentBytes();
        // The queues live until the end of the iteration, so both second readings are taken while
        // they still hold their memory.
        std::vector<std::unique_ptr<COrxCondiMessageQueue>> qs;
        for (int i = 0; i < queues; ++i) {
            qs.emplace_back(new COrxCondiMessageQueue);
            COrxMsgBlock b;
            for (long n = 0; n < blocks; ++n)
                qs.back()->EncodeMessage(Block(n), true);
            while (qs.back()->TryDecodeMessage(b)) {
            }
        }
        struct mallinfo2 m1 = mallinfo2();
        long r1 = ResidentBytes();
        // Large allocations may be mapped separately and are counted in hblkhd, not in uordblks,
        // so both are summed.
        state.counters["heap_bytes_per_queue"] =
            double((m1.uordblks + m1.hblkhd) - (m0.uordblks + m0.hblkhd)) / queues;
        state.counters["resident_bytes_per_queue"] = double(r1 - r0) / queues;
    }
}

} // namespace

// Wall time sets the rate because the producers' work runs on threads that the benchmark thread's
// CPU time leaves out.
BENCHMARK_TEMPLATE(BM_Queue, PlainKind)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Queue, CondiKind)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Queue, PipeKind)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// One iteration only: a second would reuse heap pages already resident from the first, and would
// overwrite its counters.
BENCHMARK(BM_QueueMemory)->Arg(0)->Arg(300000)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
