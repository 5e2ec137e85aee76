// The dispatcher alone: a send (make a message, route it by full address under the read lock,
// the receiver frees it) to one of 1/100/1,000/10,000 registered tasks, and the cost of a
// registration, with tasks laid out as nodes lay them out (every task type has task id 1).
// Per-send p50/p99 come from timing single sends; the plain peer does the same allocation
// and a std::unordered_map lookup. The parallel send has 1, 2, 4 and 8 threads each send to
// their own sink through the same dispatcher: its time per send at 8 threads against 1 shows
// what the shared lock costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <unordered_map>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/msg/orx_msg.h"

namespace {

// Frees what it receives: the cost measured is the lookup and the hand-over.
class CSinkTask : public IOrxTask {
public:
    int PostOrxMessage(COrxMsg *msg, bool) override
    {
        ORX::FreeOrxMsg(msg);
        return 0;
    }
    int SetTimer(COrxServiceTimerHandler *, unsigned int, bool) override { return -1; }
    int CancelTimer(COrxServiceTimerHandler *) override { return -1; }
    void ResetTimerInterval(COrxServiceTimerHandler *, unsigned int) override {}
};

struct Lat {
    std::vector<double> ns;
    void Report(benchmark::State &state)
    {
        if (ns.empty())
            return;
        std::sort(ns.begin(), ns.end());
        state.counters["p50_ns"] = ns[ns.size() / 2];
        state.counters["p99_ns"] = ns[ns.size() * 99 / 100];
    }
};

template <class F>
void Timed(Lat &lat, F f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    auto t1 = std::chrono::steady_clock::now();
    if (lat.ns.size() < 1000000)
        lat.ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
}

void BM_Dispatch_SendByAddress(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    std::unique_ptr<CDispatcherCenter> d(CDispatcherCenter::create());
    std::vector<std::unique_ptr<CSinkTask>> tasks;
    for (int i = 0; i < n; ++i) {
        tasks.emplace_back(new CSinkTask);
        d->RegistOrxTask(tasks.back().get(), static_cast<short>(100 + i), 1, false);
    }
    // The first task registered: chains put the newest first, so it is the deepest one.
    const short target = 100;
    Lat lat;
    for (auto _ : state) {
        Timed(lat, [&] {
            COrxMsg *msg = ORX::NewOrxMsg(4);
            COrxReadGuard g(d->GetRWLock());
            if (d->PostOrxMsgToTask(msg, target, 1, true) != 0)
                ORX::FreeOrxMsg(msg);
        });
    }
    lat.Report(state);

}

void BM_Plain_SendByKey(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    std::unordered_map<uint32_t, std::unique_ptr<CSinkTask>> table;
    for (int i = 0; i < n; ++i)
        table[static_cast<uint32_t>(100 + i) << 16 | 1u].reset(new CSinkTask);
    const uint32_t target = 100u << 16 | 1u;
    Lat lat;
    for (auto _ : state) {
        Timed(lat, [&] {
            COrxMsg *msg = ORX::NewOrxMsg(4);
            auto it = table.find(target);
            it->second->PostOrxMessage(msg, true);
        });
    }
    lat.Report(state);
}

// Registers n tasks (type 100.., id 1); time per registration.
void BM_Dispatch_Register(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<CSinkTask>> tasks;
    for (int i = 0; i < n; ++i)
        tasks.emplace_back(new CSinkTask);
    for (auto _ : state) {
        std::unique_ptr<CDispatcherCenter> d(CDispatcherCenter::create());
        for (int i = 0; i < n; ++i)
            d->RegistOrxTask(tasks[i].get(), static_cast<short>(100 + i), 1, false);
        state.PauseTiming();
        d.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Each thread sends to its own sink (type 200 + thread index) by full address.
CDispatcherCenter *g_parallel = nullptr;
std::vector<std::unique_ptr<CSinkTask>> g_parallelSinks;

void BM_Dispatch_ParallelSend(benchmark::State &state)
{
    if (state.thread_index() == 0) {
        g_parallel = CDispatcherCenter::create();
        g_parallelSinks.clear();
        for (int i = 0; i < state.threads(); ++i) {
            g_parallelSinks.emplace_back(new CSinkTask);
            g_parallel->RegistOrxTask(g_parallelSinks.back().get(), static_cast<short>(200 + i), 1, false);
        }
    }
    const short type = static_cast<short>(200 + state.thread_index());
    for (auto _ : state) {
        COrxMsg *msg = ORX::NewOrxMsg(4);
        COrxReadGuard g(g_parallel->GetRWLock());
        if (g_parallel->PostOrxMsgToTask(msg, type, 1, true) != 0)
            ORX::FreeOrxMsg(msg);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        delete g_parallel;
        g_parallel = nullptr;
        g_parallelSinks.clear();
    }
}

}  // namespace

BENCHMARK(BM_Dispatch_ParallelSend)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_Plain_SendByKey)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_Dispatch_SendByAddress)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_Dispatch_Register)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
