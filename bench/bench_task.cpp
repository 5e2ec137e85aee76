// Message traffic between tasks: ping-pong latency (with the p50/p99 of single exchanges) and
// one-way throughput between two message-queue tasks and into a reactor task, fan-in from 1, 4
// and 8 producer threads into one task, the send half alone, and the CPU that 1,000 idle tasks
// burn. The yardstick is a plain unbounded mutex/condition-variable queue between threads that
// does the same work per message as the kernel: one message allocated by the sender and freed
// by the receiver. Each benchmark runs ours and the yardstick in alternating rounds in one
// process, warmed, and reports both and their ratio (ours / plain); "loaded" runs keep every
// core busy with spinning threads meanwhile.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/orx_appmanager.h"
#include "orx/orx_monitor.h"
#include "orx/service/task_timer_driver.h"
#include "orx/orx_reactor_thread_task.h"
#include "orx/orx_thread_task.h"

#include "bench_pair.h"
#include "bench_node.h"

namespace {

enum { PING = 8001, PONG = 8002, DATA = 8003, BATCH = 1000 };

using orxbench::Node;

// Waits for a count to reach a target.
struct Counter {
    std::mutex m;
    std::condition_variable cv;
    long n = 0;
    void Add()
    {
        std::lock_guard<std::mutex> g(m);
        ++n;
        cv.notify_one();
    }
    void WaitFor(long target)
    {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return n >= target; });
    }
};

COrxMsg *NewMsg(int type, short taskType, short taskId, int value)
{
    COrxMsg *msg = ORX::NewOrxMsg(sizeof value);
    msg->SetMsgType(type);
    msg->SetDesMsgAddr(COrxMsgAddr(1831, 1, taskType, taskId));
    std::memcpy(msg->GetMessageBodyPtr(), &value, sizeof value);
    return msg;
}

int Value(const COrxMsg *msg)
{
    int v;
    std::memcpy(&v, msg->GetMessageBodyPtr(), sizeof v);
    return v;
}

// Single exchanges: the time between two arrivals at the same end is one round trip.
struct Lat {
    std::vector<double> ns;
    std::chrono::steady_clock::time_point last;
    bool started = false;
    void Arrived()
    {
        auto now = std::chrono::steady_clock::now();
        if (started && ns.size() < 2000000)
            ns.push_back(std::chrono::duration<double, std::nano>(now - last).count());
        last = now;
        started = true;
    }
    void Restart() { started = false; }
    void Report(benchmark::State &state)
    {
        if (ns.empty())
            return;
        std::sort(ns.begin(), ns.end());
        state.counters["p50_ns"] = ns[ns.size() / 2];
        state.counters["p99_ns"] = ns[ns.size() * 99 / 100];
    }
};

// A task whose message handler is a closure; it exits by SyncExit.
template <class Base>
class CBenchTask : public Base {
public:
    std::function<void(CBenchTask *, COrxMsg *)> onMsg;
    // Outlives the task: its thread deletes it.
    std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);

    ~CBenchTask() override { *gone = true; }
    int OnOrxServiceMessage(COrxMsg *msg) override
    {
        if (msg->GetMsgType() != ORX_MSG_TYPE_QUERY && onMsg)
            onMsg(this, msg);
        return 0;
    }
};

template <class Base>
CBenchTask<Base> *Start(short type, std::function<void(CBenchTask<Base> *, COrxMsg *)> fn)
{
    Node();
    auto *task = new CBenchTask<Base>;
    task->onMsg = std::move(fn);
    if (CDispatcherCenter::LazyInstance()->RegistOrxTask(task, type, 1, true) != 0) {
        delete task;
        return nullptr;
    }
    return task;
}

template <class Task>
void Stop(Task *task)
{
    std::shared_ptr<std::atomic<bool>> gone = task->gone;
    task->SyncExit();
    while (!gone->load())
        std::this_thread::yield();
}

// Busy threads that keep every core occupied while a benchmark runs ("loaded").
class CLoad {
public:
    explicit CLoad(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] {
                volatile unsigned long x = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    for (int k = 0; k < 10000; ++k)
                        x = x + static_cast<unsigned long>(k);
            });
    }
    ~CLoad()
    {
        m_stop = true;
        for (auto &t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

int LoadThreads(benchmark::State &state)
{
    return state.range(0) ? static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) : 0;
}

// The CPU clock of the thread that first calls Mark.
struct ThreadClock {
    std::atomic<bool> set{false};
    clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
    void Mark()
    {
        if (!set.load(std::memory_order_acquire)) {
            clock = orxbench::CpuClockOf(pthread_self());
            set.store(true, std::memory_order_release);
        }
    }
    double Cpu() const { return set.load(std::memory_order_acquire) ? orxbench::ClockSeconds(clock) : 0.0; }
};

// ---------------------------------------------------------------- placement

// Where the two ends of a ping-pong run: 0 where the scheduler puts them, 1 each end on a
// core of its own (the first two the process may use), 2 both ends on the first. With two
// cores free the scheduler may keep one pair on one core (a wake-up then costs a switch) and
// spread the other (a wake-up then costs an interrupt to the other core): pinned, ours and the
// peer pay the same kind of wake-up.
int g_place = 0;

void PinEnd(int end)
{
    if (g_place == 0)
        return;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    const int want = g_place == 1 ? end : 0;
    for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        if (seen++ == want) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            return;
        }
    }
}

// ---------------------------------------------------------------- plain queue

// Unbounded; carries messages made as the kernel makes them, so both sides allocate and free
// one message per hop.
struct PlainQueue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<COrxMsg *> items;
    void Push(COrxMsg *msg)
    {
        {
            std::lock_guard<std::mutex> g(m);
            items.push_back(msg);
        }
        cv.notify_one();
    }
    COrxMsg *Pop()
    {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return !items.empty(); });
        COrxMsg *msg = items.front();
        items.pop_front();
        return msg;
    }
};

// ---------------------------------------------------------------- ping-pong

// A and B play BATCH exchanges once kicked; the last pong wakes the benchmark thread. One
// side is two tasks (A a message-queue task, B of the kind under test), the other two plain
// threads with a mutex/condition-variable queue each.
template <class BaseB>
class CTaskPingPong {
public:
    typedef CBenchTask<COrxMqThreadTask> TaskA;
    typedef CBenchTask<BaseB> TaskB;
    Counter done;
    Lat lat;
    ThreadClock clockA, clockB;
    TaskA *a = nullptr;
    TaskB *b = nullptr;
    long runs = 0;
    std::atomic<bool> pinnedA{false}, pinnedB{false};

    CTaskPingPong()
    {
        a = Start<COrxMqThreadTask>(8100, [this](TaskA *self, COrxMsg *msg) {
            if (!pinnedA.exchange(true))
                PinEnd(0);
            clockA.Mark();
            int left = Value(msg);
            if (left == BATCH)
                lat.Restart();  // the kick from the benchmark thread
            lat.Arrived();
            if (left == 0) {
                done.Add();
                return;
            }
            COrxMsg *ping = NewMsg(PING, 8101, 1, left - 1);
            if (self->SendOrxMessage(ping, true) != 0)
                ORX::FreeOrxMsg(ping);
        });
        b = Start<BaseB>(8101, [this](TaskB *self, COrxMsg *msg) {
            if (!pinnedB.exchange(true))
                PinEnd(1);
            clockB.Mark();
            COrxMsg *pong = NewMsg(PONG, 8100, 1, Value(msg));
            if (self->SendOrxMessage(pong, true) != 0)
                ORX::FreeOrxMsg(pong);
        });
    }
    ~CTaskPingPong()
    {
        Stop(b);
        Stop(a);
    }
    void Round()
    {
        COrxMsg *kick = NewMsg(PONG, 8100, 1, BATCH);
        if (a->PostOrxMessage(kick, true) != 0)
            ORX::FreeOrxMsg(kick);
        done.WaitFor(++runs);
    }
    double Cpu() const { return clockA.Cpu() + clockB.Cpu(); }
};

class CPlainPingPong {
public:
    PlainQueue toA, toB;
    Counter done;
    Lat lat;
    ThreadClock clockA, clockB;
    long runs = 0;
    std::thread a, b;

    CPlainPingPong()
    {
        a = std::thread([this] {
            PinEnd(0);
            clockA.Mark();
            for (;;) {
                COrxMsg *msg = toA.Pop();
                int left = Value(msg);
                ORX::FreeOrxMsg(msg);
                if (left < 0)
                    return;
                if (left == BATCH)
                    lat.Restart();
                lat.Arrived();
                if (left == 0)
                    done.Add();
                else
                    toB.Push(NewMsg(PING, 8101, 1, left - 1));
            }
        });
        b = std::thread([this] {
            PinEnd(1);
            clockB.Mark();
            for (;;) {
                COrxMsg *msg = toB.Pop();
                int v = Value(msg);
                ORX::FreeOrxMsg(msg);
                if (v < 0)
                    return;
                toA.Push(NewMsg(PONG, 8100, 1, v));
            }
        });
    }
    ~CPlainPingPong()
    {
        toA.Push(NewMsg(PONG, 8100, 1, -1));
        toB.Push(NewMsg(PING, 8101, 1, -1));
        a.join();
        b.join();
    }
    void Round()
    {
        toA.Push(NewMsg(PONG, 8100, 1, BATCH));
        done.WaitFor(++runs);
    }
    double Cpu() const { return clockA.Cpu() + clockB.Cpu(); }
};

// Counters: rt_* the round trip (mean, p50, p99) in ns, cpu_* the CPU of both ends per round
// trip in ns; *_ratio ours / plain threads. range(0): 1 with every core kept busy; range(1):
// the placement of the ends (g_place).
template <class BaseB>
void PingPong(benchmark::State &state)
{
    g_place = state.range(1);
    CLoad load(LoadThreads(state));
    CTaskPingPong<BaseB> ours;
    CPlainPingPong peer;
    ours.Round();  // warm: threads running, rings and allocator primed
    peer.Round();
    orxbench::CPair time, cpu;
    orxbench::CPairSamples rt;
    for (auto _ : state) {
        double c0 = ours.Cpu(), t0 = orxbench::Now();
        ours.lat.ns.clear();
        ours.Round();
        double t1 = orxbench::Now(), c1 = ours.Cpu();
        double p0 = peer.Cpu();
        peer.lat.ns.clear();
        peer.Round();
        double t2 = orxbench::Now(), p1 = peer.Cpu();
        time.Add(t1 - t0, t2 - t1);
        cpu.Add(c1 - c0, p1 - p0);
        rt.ours.insert(rt.ours.end(), ours.lat.ns.begin(), ours.lat.ns.end());
        rt.peer.insert(rt.peer.end(), peer.lat.ns.begin(), peer.lat.ns.end());
    }
    const double n = static_cast<double>(state.iterations()) * BATCH;
    state.SetItemsProcessed(static_cast<int64_t>(n) * 2);
    time.Report(state, "rt_ns", n, 1e9);
    cpu.Report(state, "cpu_ns", n, 1e9);
    rt.Report(state, "rt", 1.0);
}

// ---------------------------------------------------------------- one way

// A producer sends BATCH messages to a consumer, which counts them.
template <class BaseB>
class CTaskOneWay {
public:
    typedef CBenchTask<COrxMqThreadTask> TaskA;
    typedef CBenchTask<BaseB> TaskB;
    Counter done;
    ThreadClock clockA, clockB;
    long received = 0, runs = 0;
    TaskA *a = nullptr;
    TaskB *b = nullptr;

    CTaskOneWay()
    {
        b = Start<BaseB>(8103, [this](TaskB *, COrxMsg *) {
            clockB.Mark();
            if (++received % BATCH == 0)
                done.Add();
        });
        a = Start<COrxMqThreadTask>(8102, [this](TaskA *self, COrxMsg *) {
            clockA.Mark();
            for (int i = 0; i < BATCH; ++i) {
                COrxMsg *msg = NewMsg(DATA, 8103, 1, i);
                if (self->SendOrxMessage(msg, true) != 0)
                    ORX::FreeOrxMsg(msg);
            }
        });
    }
    ~CTaskOneWay()
    {
        Stop(a);
        Stop(b);
    }
    void Round()
    {
        COrxMsg *kick = NewMsg(DATA, 8102, 1, 0);
        if (a->PostOrxMessage(kick, true) != 0)
            ORX::FreeOrxMsg(kick);
        done.WaitFor(++runs);
    }
    double Cpu() const { return clockA.Cpu() + clockB.Cpu(); }
};

class CPlainOneWay {
public:
    PlainQueue kick, q;
    Counter done;
    ThreadClock clockA, clockB;
    long runs = 0;
    std::thread producer, consumer;

    CPlainOneWay()
    {
        consumer = std::thread([this] {
            clockB.Mark();
            long n = 0;
            for (;;) {
                COrxMsg *msg = q.Pop();
                int v = Value(msg);
                ORX::FreeOrxMsg(msg);
                if (v < 0)
                    return;
                if (++n % BATCH == 0)
                    done.Add();
            }
        });
        producer = std::thread([this] {
            clockA.Mark();
            for (;;) {
                COrxMsg *msg = kick.Pop();
                int v = Value(msg);
                ORX::FreeOrxMsg(msg);
                if (v < 0)
                    return;
                for (int i = 0; i < BATCH; ++i)
                    q.Push(NewMsg(DATA, 8103, 1, i));
            }
        });
    }
    ~CPlainOneWay()
    {
        kick.Push(NewMsg(DATA, 8102, 1, -1));
        producer.join();
        q.Push(NewMsg(DATA, 8103, 1, -1));
        consumer.join();
    }
    void Round()
    {
        kick.Push(NewMsg(DATA, 8102, 1, 0));
        done.WaitFor(++runs);
    }
    double Cpu() const { return clockA.Cpu() + clockB.Cpu(); }
};

// Counters: time_ns and cpu_ns (producer and consumer together) per message.
template <class BaseB>
void OneWay(benchmark::State &state)
{
    CLoad load(LoadThreads(state));
    CTaskOneWay<BaseB> ours;
    CPlainOneWay peer;
    ours.Round();
    peer.Round();
    orxbench::CPair time, cpu;
    for (auto _ : state) {
        double c0 = ours.Cpu(), t0 = orxbench::Now();
        ours.Round();
        double t1 = orxbench::Now(), c1 = ours.Cpu();
        double p0 = peer.Cpu();
        peer.Round();
        double t2 = orxbench::Now(), p1 = peer.Cpu();
        time.Add(t1 - t0, t2 - t1);
        cpu.Add(c1 - c0, p1 - p0);
    }
    const double n = static_cast<double>(state.iterations()) * BATCH;
    state.SetItemsProcessed(static_cast<int64_t>(n) * 2);
    time.Report(state, "time_ns", n, 1e9);
    cpu.Report(state, "cpu_ns", n, 1e9);
}

void BM_MqTasks_PingPong(benchmark::State &state) { PingPong<COrxMqThreadTask>(state); }
void BM_MqToReactor_PingPong(benchmark::State &state) { PingPong<COrxReactorThreadTask>(state); }
void BM_MqTasks_OneWay(benchmark::State &state) { OneWay<COrxMqThreadTask>(state); }
void BM_MqToReactor_OneWay(benchmark::State &state) { OneWay<COrxReactorThreadTask>(state); }

// ---------------------------------------------------------------- fan-in

enum { FAN_IN_MSGS = 40000 };

// Sends through the dispatcher's router from a thread that is not a task; a refused post (the
// queue at its cap) is tried again.
void RouteUntilTaken(short type, int value)
{
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    int16_t index = 0;
    COrxMsg *msg = NewMsg(DATA, type, 1, value);
    while (d->RouteOrxMessage(msg, index, true) != 0)
        std::this_thread::yield();
}

// range(0) producer threads send FAN_IN_MSGS messages in all to one task, then as many to one
// plain thread through a mutex/condition-variable queue. Counters: time_ns per message.
void BM_Task_FanIn(benchmark::State &state)
{
    const int producers = static_cast<int>(state.range(0));
    Counter doneOurs, donePeer;
    long received = 0;
    typedef CBenchTask<COrxMqThreadTask> Task;
    Task *sink = Start<COrxMqThreadTask>(8104, [&](Task *, COrxMsg *) {
        if (++received % FAN_IN_MSGS == 0)
            doneOurs.Add();
    });
    PlainQueue q;
    std::thread consumer([&] {
        long n = 0;
        for (;;) {
            COrxMsg *msg = q.Pop();
            int v = Value(msg);
            ORX::FreeOrxMsg(msg);
            if (v < 0)
                return;
            if (++n % FAN_IN_MSGS == 0)
                donePeer.Add();
        }
    });
    auto fan = [producers](const std::function<void(int)> &send) {
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
            threads.emplace_back([&] {
                for (int i = 0; i < FAN_IN_MSGS / producers; ++i)
                    send(i);
            });
        for (auto &t : threads)
            t.join();
    };
    long runs = 0;
    orxbench::CPair time;
    for (auto _ : state) {
        ++runs;
        double t0 = orxbench::Now();
        fan([](int i) { RouteUntilTaken(8104, i); });
        doneOurs.WaitFor(runs);
        double t1 = orxbench::Now();
        fan([&q](int i) { q.Push(NewMsg(DATA, 8104, 1, i)); });
        donePeer.WaitFor(runs);
        double t2 = orxbench::Now();
        time.Add(t1 - t0, t2 - t1);
    }
    const double n = static_cast<double>(state.iterations()) * FAN_IN_MSGS;
    state.SetItemsProcessed(static_cast<int64_t>(n) * 2);
    time.Report(state, "time_ns", n, 1e9);
    q.Push(NewMsg(DATA, 8104, 1, -1));
    consumer.join();
    Stop(sink);
}

// ---------------------------------------------------------------- the send half

// Sends from the benchmark thread (message made, routed and queued) while the receiver drains
// on its own thread: 1,000 into a task, then 1,000 into a plain queue. Counters: time_ns per
// send.
void BM_Task_SendHalf(benchmark::State &state)
{
    typedef CBenchTask<COrxMqThreadTask> Task;
    Task *sink = Start<COrxMqThreadTask>(8105, [](Task *, COrxMsg *) {});
    PlainQueue q;
    std::thread consumer([&] {
        for (;;) {
            COrxMsg *msg = q.Pop();
            int v = Value(msg);
            ORX::FreeOrxMsg(msg);
            if (v < 0)
                return;
        }
    });
    int i = 0;
    orxbench::CPair time;
    for (auto _ : state) {
        double t0 = orxbench::Now();
        for (int k = 0; k < BATCH; ++k)
            RouteUntilTaken(8105, ++i);
        double t1 = orxbench::Now();
        for (int k = 0; k < BATCH; ++k)
            q.Push(NewMsg(DATA, 8105, 1, ++i));
        double t2 = orxbench::Now();
        time.Add(t1 - t0, t2 - t1);
    }
    const double n = static_cast<double>(state.iterations()) * BATCH;
    state.SetItemsProcessed(static_cast<int64_t>(n) * 2);
    time.Report(state, "time_ns", n, 1e9);
    q.Push(NewMsg(DATA, 8105, 1, -1));
    consumer.join();
    Stop(sink);
}

// ---------------------------------------------------------------- idle tasks

double CpuSeconds(long *switches)
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    *switches = ru.ru_nvcsw + ru.ru_nivcsw;
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// 1,000 message-queue tasks that do nothing on a node with its monitor and a timer driver
// ticking once a second: the share of one core the process burns, and its context switches
// a second, over five seconds once the tasks have settled.
void BM_Idle1000Tasks_Cpu(benchmark::State &state)
{
    Node();
    CTaskTimerDriver *driver = CTaskTimerDriver::Instance();
    if (!driver) {
        driver = new CTaskTimerDriver(CTaskTimerDriver::THREAD_TICKS, 1000);
        CTaskTimerDriver::Instance(driver);
        driver->Start();
    }
    RegistOrxMonitor();
    typedef CBenchTask<COrxMqThreadTask> Task;
    std::vector<Task *> tasks;
    for (int i = 0; i < 1000; ++i) {
        Task *t = Start<COrxMqThreadTask>(static_cast<short>(9000 + i), nullptr);
        if (t)
            tasks.push_back(t);
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    for (auto _ : state) {
        long sw0, sw1;
        double c0 = CpuSeconds(&sw0);
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        double c1 = CpuSeconds(&sw1);
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.counters["cpu_percent"] = (c1 - c0) / wall * 100.0;
        state.counters["switches_per_s"] = static_cast<double>(sw1 - sw0) / wall;
    }
    state.counters["tasks"] = static_cast<double>(tasks.size());
    for (Task *t : tasks)
        Stop(t);
}

} // namespace

// range(0): 0 unloaded, 1 with every core kept busy by spinning threads.
// place: 0 as the scheduler puts the ends, 1 an end a core, 2 both ends on one core.
static void Placements(benchmark::internal::Benchmark *b)
{
    b->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({0, 2})->ArgNames({"loaded", "place"})->UseRealTime();
}
BENCHMARK(BM_MqTasks_PingPong)->Apply(Placements);
BENCHMARK(BM_MqToReactor_PingPong)->Apply(Placements);
BENCHMARK(BM_MqTasks_OneWay)->Arg(0)->Arg(1)->ArgName("loaded")->UseRealTime();
BENCHMARK(BM_MqToReactor_OneWay)->Arg(0)->Arg(1)->ArgName("loaded")->UseRealTime();
BENCHMARK(BM_Task_FanIn)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Task_SendHalf)->UseRealTime();
BENCHMARK(BM_Idle1000Tasks_Cpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
