// One tick of a task's timer manager with many armed timers, beside a std::priority_queue of
// the same deadlines doing the same work: a peek when nothing is due, and pop-and-push of the
// due ones when a share of the timers fires on every tick. Both run in one program so a loaded
// machine weighs on both sides alike.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <vector>

#include "orx/service/orx_timer.h"

namespace {

class CNullHandler : public COrxServiceTimerHandler {
public:
    int OnTimeOut() override
    {
        ++fired;
        return 0;
    }
    uint64_t fired = 0;
};

struct Deadline {
    uint64_t due;
    uint64_t seq;
    uint32_t interval;
    bool operator>(const Deadline &o) const { return due != o.due ? due > o.due : seq > o.seq; }
};
using PeerQueue = std::priority_queue<Deadline, std::vector<Deadline>, std::greater<Deadline>>;

// Interval of timer i: far beyond the run when nothing is to fire, else spread over 1..spread.
uint32_t IntervalOf(int64_t i, int64_t spread) { return spread ? static_cast<uint32_t>(1 + i % spread) : 1u << 30; }

void BM_TimerManagerTick(benchmark::State &state)
{
    const int64_t n = state.range(0), spread = state.range(1);
    COrxServiceTimerManager m;
    std::vector<std::unique_ptr<CNullHandler>> hs;
    hs.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        hs.emplace_back(new CNullHandler);
        m.SetTimer(hs.back().get(), IntervalOf(i, spread), true);
    }
    for (auto _ : state)
        m.Expire();
    uint64_t fired = 0;
    for (auto &h : hs)
        fired += h->fired;
    state.counters["fired/tick"] = static_cast<double>(fired) / static_cast<double>(state.iterations());
}

void BM_PriorityQueueTick(benchmark::State &state)
{
    const int64_t n = state.range(0), spread = state.range(1);
    std::vector<Deadline> init;
    init.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        init.push_back({IntervalOf(i, spread), static_cast<uint64_t>(i), IntervalOf(i, spread)});
    PeerQueue q(std::greater<Deadline>(), std::move(init));
    uint64_t now = 0, fired = 0;
    for (auto _ : state) {
        ++now;
        while (!q.empty() && q.top().due <= now) {
            Deadline d = q.top();
            q.pop();
            d.due = now + d.interval;
            q.push(d);
            ++fired;
        }
        benchmark::DoNotOptimize(fired);
    }
    state.counters["fired/tick"] = static_cast<double>(fired) / static_cast<double>(state.iterations());
}

} // namespace

// {timers, spread}: spread 0 arms every timer far out (a tick is a peek); 1000 spreads the
// intervals over 1..1000 ticks, so about 730 of 100,000 fire on each tick. The two sides of each size run one after the other.
BENCHMARK(BM_TimerManagerTick)->Args({100000, 0});
BENCHMARK(BM_PriorityQueueTick)->Args({100000, 0});
BENCHMARK(BM_TimerManagerTick)->Args({100000, 1000});
BENCHMARK(BM_PriorityQueueTick)->Args({100000, 1000});
BENCHMARK(BM_TimerManagerTick)->Args({1000, 0});
BENCHMARK(BM_PriorityQueueTick)->Args({1000, 0});

BENCHMARK_MAIN();
