// Message traffic between tasks: ping-pong latency (with the p50/p99 of single exchanges) and
// one-way throughput between two message-queue tasks and into a reactor task, fan-in from 1, 4
// and 8 producer threads into one task, the send half alone, and the CPU that 1,000 idle tasks
// burn. The yardstick is a plain unbounded mutex/condition-variable queue between threads that
// does the same work per message as the kernel: one message allocated by the sender and freed
// by the receiver.
#include <benchmark/benchmark.h>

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

namespace {

enum { PING = 8001, PONG = 8002, DATA = 8003, BATCH = 1000 };

COrxAppManager *Node()
{
    static COrxAppManager *app = [] {
        auto *a = new COrxAppManager;
        a->SetNodeType(1831);
        a->SetNodeID(1);
        COrxAppManager::Instance(a);
        return a;
    }();
    return app;
}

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

// Ping-pong: the benchmark thread sends a ping to A, A and B play `rounds` exchanges, and the
// last pong wakes the benchmark thread.
template <class BaseB>
void PingPong(benchmark::State &state)
{
    Counter done;
    Lat lat;
    typedef CBenchTask<COrxMqThreadTask> TaskA;
    typedef CBenchTask<BaseB> TaskB;
    TaskA *a = Start<COrxMqThreadTask>(8100, [&](TaskA *self, COrxMsg *msg) {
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
    TaskB *b = Start<BaseB>(8101, [&](TaskB *self, COrxMsg *msg) {
        COrxMsg *pong = NewMsg(PONG, 8100, 1, Value(msg));
        if (self->SendOrxMessage(pong, true) != 0)
            ORX::FreeOrxMsg(pong);
    });
    long runs = 0;
    for (auto _ : state) {
        COrxMsg *kick = NewMsg(PONG, 8100, 1, BATCH);
        if (a->PostOrxMessage(kick, true) != 0)
            ORX::FreeOrxMsg(kick);
        done.WaitFor(++runs);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
    state.counters["round_trip_ns"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * BATCH,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    Stop(b);
    Stop(a);
    lat.Report(state);
}

// One way: A sends BATCH messages to B, which counts them.
template <class BaseB>
void OneWay(benchmark::State &state)
{
    Counter done;
    typedef CBenchTask<COrxMqThreadTask> TaskA;
    typedef CBenchTask<BaseB> TaskB;
    long received = 0;
    TaskB *b = Start<BaseB>(8103, [&](TaskB *, COrxMsg *) {
        if (++received % BATCH == 0)
            done.Add();
    });
    TaskA *a = Start<COrxMqThreadTask>(8102, [&](TaskA *self, COrxMsg *) {
        for (int i = 0; i < BATCH; ++i) {
            COrxMsg *msg = NewMsg(DATA, 8103, 1, i);
            if (self->SendOrxMessage(msg, true) != 0)
                ORX::FreeOrxMsg(msg);
        }
    });
    long runs = 0;
    for (auto _ : state) {
        COrxMsg *kick = NewMsg(DATA, 8102, 1, 0);
        if (a->PostOrxMessage(kick, true) != 0)
            ORX::FreeOrxMsg(kick);
        done.WaitFor(++runs);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
    Stop(a);
    Stop(b);
}

void BM_MqTasks_PingPong(benchmark::State &state) { PingPong<COrxMqThreadTask>(state); }
void BM_MqToReactor_PingPong(benchmark::State &state) { PingPong<COrxReactorThreadTask>(state); }
void BM_MqTasks_OneWay(benchmark::State &state) { OneWay<COrxMqThreadTask>(state); }
void BM_MqToReactor_OneWay(benchmark::State &state) { OneWay<COrxReactorThreadTask>(state); }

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

void BM_PlainQueue_PingPong(benchmark::State &state)
{
    PlainQueue toA, toB;
    Counter done;
    Lat lat;
    std::thread a([&] {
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
    std::thread b([&] {
        for (;;) {
            COrxMsg *msg = toB.Pop();
            int v = Value(msg);
            ORX::FreeOrxMsg(msg);
            if (v < 0)
                return;
            toA.Push(NewMsg(PONG, 8100, 1, v));
        }
    });
    long runs = 0;
    for (auto _ : state) {
        toA.Push(NewMsg(PONG, 8100, 1, BATCH));
        done.WaitFor(++runs);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
    state.counters["round_trip_ns"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * BATCH,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    toA.Push(NewMsg(PONG, 8100, 1, -1));
    toB.Push(NewMsg(PING, 8101, 1, -1));
    a.join();
    b.join();
    lat.Report(state);
}

void BM_PlainQueue_OneWay(benchmark::State &state)
{
    PlainQueue q;
    Counter done;
    std::thread consumer([&] {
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
    long runs = 0;
    for (auto _ : state) {
        for (int i = 0; i < BATCH; ++i)
            q.Push(NewMsg(DATA, 8103, 1, i));
        done.WaitFor(++runs);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
    q.Push(NewMsg(DATA, 8103, 1, -1));
    consumer.join();
}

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

// range(0) producer threads send FAN_IN_MSGS messages in all to one task.
void BM_Task_FanIn(benchmark::State &state)
{
    const int producers = static_cast<int>(state.range(0));
    Counter done;
    long received = 0;
    typedef CBenchTask<COrxMqThreadTask> Task;
    Task *sink = Start<COrxMqThreadTask>(8104, [&](Task *, COrxMsg *) {
        if (++received % FAN_IN_MSGS == 0)
            done.Add();
    });
    long runs = 0;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
            threads.emplace_back([&] {
                for (int i = 0; i < FAN_IN_MSGS / producers; ++i)
                    RouteUntilTaken(8104, i);
            });
        for (auto &t : threads)
            t.join();
        done.WaitFor(++runs);
    }
    state.SetItemsProcessed(state.iterations() * FAN_IN_MSGS);
    Stop(sink);
}

void BM_PlainQueue_FanIn(benchmark::State &state)
{
    const int producers = static_cast<int>(state.range(0));
    PlainQueue q;
    Counter done;
    std::thread consumer([&] {
        long n = 0;
        for (;;) {
            COrxMsg *msg = q.Pop();
            int v = Value(msg);
            ORX::FreeOrxMsg(msg);
            if (v < 0)
                return;
            if (++n % FAN_IN_MSGS == 0)
                done.Add();
        }
    });
    long runs = 0;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
            threads.emplace_back([&] {
                for (int i = 0; i < FAN_IN_MSGS / producers; ++i)
                    q.Push(NewMsg(DATA, 8104, 1, i));
            });
        for (auto &t : threads)
            t.join();
        done.WaitFor(++runs);
    }
    state.SetItemsProcessed(state.iterations() * FAN_IN_MSGS);
    q.Push(NewMsg(DATA, 8104, 1, -1));
    consumer.join();
}

// ---------------------------------------------------------------- the send half

// One send per iteration from the benchmark thread (message made, routed and queued) while
// the receiver drains on its own thread.
void BM_Task_SendHalf(benchmark::State &state)
{
    typedef CBenchTask<COrxMqThreadTask> Task;
    Task *sink = Start<COrxMqThreadTask>(8105, [](Task *, COrxMsg *) {});
    int i = 0;
    for (auto _ : state)
        RouteUntilTaken(8105, ++i);
    state.SetItemsProcessed(state.iterations());
    Stop(sink);
}

void BM_PlainQueue_SendHalf(benchmark::State &state)
{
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
    for (auto _ : state)
        q.Push(NewMsg(DATA, 8105, 1, ++i));
    state.SetItemsProcessed(state.iterations());
    q.Push(NewMsg(DATA, 8105, 1, -1));
    consumer.join();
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

BENCHMARK(BM_PlainQueue_PingPong)->UseRealTime();
BENCHMARK(BM_MqTasks_PingPong)->UseRealTime();
BENCHMARK(BM_MqToReactor_PingPong)->UseRealTime();
BENCHMARK(BM_PlainQueue_OneWay)->UseRealTime();
BENCHMARK(BM_MqTasks_OneWay)->UseRealTime();
BENCHMARK(BM_MqToReactor_OneWay)->UseRealTime();
BENCHMARK(BM_PlainQueue_FanIn)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Task_FanIn)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainQueue_SendHalf);
BENCHMARK(BM_Task_SendHalf);
BENCHMARK(BM_Idle1000Tasks_Cpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
