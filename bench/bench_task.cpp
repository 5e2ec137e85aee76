// Message traffic between tasks: ping-pong latency and one-way throughput between two
// message-queue tasks and into a reactor task, beside a plain mutex/condition-variable queue
// between two threads.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/orx_appmanager.h"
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

// A task whose message handler is a closure; it exits by SyncExit.
template <class Base>
class CBenchTask : public Base {
public:
    std::function<void(CBenchTask *, COrxMsg *)> onMsg;
    std::atomic<bool> gone{false};

    ~CBenchTask() override { gone = true; }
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
    task->SyncExit();
    while (!task->gone.load())
        std::this_thread::yield();
}

// Ping-pong: the benchmark thread sends a ping to A, A and B play `rounds` exchanges, and the
// last pong wakes the benchmark thread.
template <class BaseB>
void PingPong(benchmark::State &state)
{
    Counter done;
    typedef CBenchTask<COrxMqThreadTask> TaskA;
    typedef CBenchTask<BaseB> TaskB;
    TaskA *a = Start<COrxMqThreadTask>(8100, [&](TaskA *self, COrxMsg *msg) {
        int left = Value(msg);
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

struct PlainQueue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<int> items;
    void Push(int v)
    {
        {
            std::lock_guard<std::mutex> g(m);
            items.push_back(v);
        }
        cv.notify_one();
    }
    int Pop()
    {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return !items.empty(); });
        int v = items.front();
        items.pop_front();
        return v;
    }
};

void BM_PlainQueue_PingPong(benchmark::State &state)
{
    PlainQueue toA, toB;
    Counter done;
    std::thread a([&] {
        for (;;) {
            int left = toA.Pop();
            if (left < 0)
                return;
            if (left == 0)
                done.Add();
            else
                toB.Push(left - 1);
        }
    });
    std::thread b([&] {
        for (;;) {
            int v = toB.Pop();
            if (v < 0)
                return;
            toA.Push(v);
        }
    });
    long runs = 0;
    for (auto _ : state) {
        toA.Push(BATCH);
        done.WaitFor(++runs);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
    state.counters["round_trip_ns"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * BATCH,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    toA.Push(-1);
    toB.Push(-1);
    a.join();
    b.join();
}

void BM_PlainQueue_OneWay(benchmark::State &state)
{
    PlainQueue q;
    Counter done;
    std::thread consumer([&] {
        long n = 0;
        for (;;) {
            if (q.Pop() < 0)
                return;
            if (++n % BATCH == 0)
                done.Add();
        }
    });
    long runs = 0;
    for (auto _ : state) {
        for (int i = 0; i < BATCH; ++i)
            q.Push(i);
        done.WaitFor(++runs);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
    q.Push(-1);
    consumer.join();
}

} // namespace

BENCHMARK(BM_PlainQueue_PingPong)->UseRealTime();
BENCHMARK(BM_MqTasks_PingPong)->UseRealTime();
BENCHMARK(BM_MqToReactor_PingPong)->UseRealTime();
BENCHMARK(BM_PlainQueue_OneWay)->UseRealTime();
BENCHMARK(BM_MqTasks_OneWay)->UseRealTime();
BENCHMARK(BM_MqToReactor_OneWay)->UseRealTime();

BENCHMARK_MAIN();
