// Sends racing registration, unregistration and task exit. Senders reach tasks without the
// dispatcher's shared lock, so what must hold is that no task is used once it has left the
// table: a task that is posted to after its unregistration returned counts a fault (and the
// sanitizer builds see the object freed right after). Bounded by rounds and by time.
#include "orx/dispatcher/dispatcher_center.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "support/orx_test_tasks.h"

using namespace orx_test;

namespace {

enum { CHURN_TYPE = 9100, EXIT_TYPE = 9101, CHURN_MSG = 91001, IDS = 8 };

// A task without a thread that knows when it has left the table.
class CGuardedTask : public IOrxTask {
public:
    explicit CGuardedTask(std::atomic<int> *faults) : m_pFaults(faults) {}
    int PostOrxMessage(COrxMsg *msg, bool) override
    {
        Touch();
        ORX::FreeOrxMsg(msg);
        return 0;
    }
    int PostOrxMessage(CAsyncCtrlMsg *, bool) override
    {
        Touch();
        return 0;
    }
    int SetTimer(COrxServiceTimerHandler *, unsigned int, bool) override { return 0; }
    int CancelTimer(COrxServiceTimerHandler *) override { return 0; }
    void ResetTimerInterval(COrxServiceTimerHandler *, unsigned int) override {}

    std::atomic<bool> left{false};
    std::atomic<int> posts{0};

private:
    void Touch()
    {
        if (left.load())
            ++*m_pFaults;
        ++posts;
    }
    std::atomic<int> *m_pFaults;
};

struct Deadline {
    std::chrono::steady_clock::time_point end;
    explicit Deadline(int ms) : end(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
    bool Passed() const { return std::chrono::steady_clock::now() > end; }
};

} // namespace

TEST(DispatcherStress, SendsNeverReachATaskThatLeftTheTable)
{
    ManualDriver();
    TestNode();
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    std::atomic<int> faults(0);
    std::atomic<bool> stop(false);
    std::atomic<long> sent(0);
    const Deadline deadline(1500);

    // Senders: by full address, by task type round robin, by message type, control messages.
    auto sender = [&](int seed) {
        int16_t index = 0;
        for (unsigned i = static_cast<unsigned>(seed); !stop.load(); ++i) {
            const short id = static_cast<short>(1 + i % IDS);
            COrxMsg *msg = nullptr;
            switch (i % 4) {
            case 0:
                msg = MakeMsg(CHURN_MSG, COrxMsgAddr(1831, 1, CHURN_TYPE, id));
                break;
            case 1:
                msg = MakeMsg(CHURN_MSG, COrxMsgAddr(1831, 1, (i & 8) ? EXIT_TYPE : CHURN_TYPE, 0));
                break;
            case 2:
                msg = MakeMsg(CHURN_MSG, COrxMsgAddr(0, 0, 0, 0));
                break;
            default: {
                CAsyncCtrlMsg ctrl(45990);
                COrxReadGuard g(d->GetRWLock());
                d->PostCtrlMsgToTask(&ctrl, CHURN_TYPE, id, true);
                continue;
            }
            }
            if (d->RouteOrxMessage(msg, index, true) != 0)
                ORX::FreeOrxMsg(msg);
            ++sent;
        }
    };

    // Registration and unregistration of thread-less tasks, each bound to the message type.
    auto churn = [&](short base) {
        for (unsigned round = 0; !deadline.Passed() && round < 20000; ++round) {
            const short id = static_cast<short>(base + round % (IDS / 2));
            auto task = std::make_unique<CGuardedTask>(&faults);
            if (d->RegistOrxTask(task.get(), CHURN_TYPE, id, false) != 0)
                continue;
            ORX_CODEC::COrxList<int> types;
            types.push_back(CHURN_MSG);
            d->RegMsgType(types, task.get(), (round & 1) != 0);
            if (round % 3 == 0)
                std::this_thread::yield();
            ASSERT_EQ(task.get(), d->UnRegistOrxTask(CHURN_TYPE, id, false));
            task->left = true;
            // Freed at once: the sanitizer builds report any sender still inside it.
        }
    };

    // Thread tasks that end on their own: they leave the table from their own thread and
    // delete themselves.
    auto exiter = [&] {
        for (int round = 0; !deadline.Passed() && round < 200; ++round) {
            ProbeHooks hooks;
            auto *task = new CProbeMqTask(&hooks);
            if (d->RegistOrxTask(task, EXIT_TYPE, 0, true) != 0) {
                delete task;
                continue;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            task->Exit();
            ASSERT_TRUE(WaitFor([&] { return hooks.gone.load(); }));
        }
    };

    std::vector<std::thread> threads;
    for (int s = 0; s < 4; ++s)
        threads.emplace_back(sender, s * 7);
    std::thread c1(churn, 1), c2(churn, 1 + IDS / 2), ex(exiter);
    c1.join();
    c2.join();
    ex.join();
    stop = true;
    for (auto &t : threads)
        t.join();

    EXPECT_EQ(0, faults.load());
    EXPECT_GT(sent.load(), 0);
    std::vector<IOrxTask *> left;
    d->GetOrxTaskListByType(left, CHURN_TYPE);
    EXPECT_TRUE(left.empty());
    d->GetOrxTaskListByType(left, EXIT_TYPE);
    EXPECT_TRUE(left.empty());
}

// The read lock taken twice on one thread (the lock analysis does not model nesting).
NO_THREAD_SAFETY_ANALYSIS void NestedRead(COrxRWLock &lock, const long &shared)
{
    COrxReadGuard outer(lock);
    long seen = shared;
    COrxReadGuard inner(lock);
    EXPECT_EQ(seen, shared);
}

// Writers on one thread while readers nest on others: the lock lets a reader in again while
// a writer waits, and every writer gets through.
TEST(DispatcherStress, NestedReadsAndWritersMakeProgress)
{
    COrxRWLock lock;
    std::atomic<bool> stop(false);
    long shared = 0;
    std::atomic<long> reads(0);
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                NestedRead(lock, shared);
                ++reads;
            }
        });
    }
    for (int w = 0; w < 2000; ++w) {
        COrxWriteGuard g(lock);
        ++shared;
    }
    stop = true;
    for (auto &t : readers)
        t.join();
    EXPECT_EQ(2000, shared);
}
