// Sends racing registration, unregistration and task exit. Senders reach tasks without the
// dispatcher's shared lock, so what must hold is that no task is used once it has left the
// table: a task that is posted to after its unregistration returned, or that is left or
// destroyed while a sender is still inside it, counts a fault (and the sanitizer builds see
// the object freed right after). Senders linger inside a task whose unregistration or exit
// has begun, so the race is met on every run, not only by chance. Bounded by rounds and by
// time.
#include "orx/dispatcher/dispatcher_center.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "support/orx_test_tasks.h"

using namespace orx_test;

namespace {

enum { CHURN_TYPE = 9100, EXIT_TYPE = 9101, CHURN_MSG = 91001, IDS = 8 };

// What a sender found inside a task: faults, and how often it held a task that was leaving.
struct RaceCount {
    std::atomic<int> faults{0};
    std::atomic<int> overlaps{0};
};

// A sender inside a task whose leaving has begun holds on for a while: if the leaving (the
// unregistration, or the exit) completed meanwhile, the dispatcher let go of a task in use.
// leaving and left belong to the task; the check reads them only while the sender is inside.
inline void HoldWhileLeaving(const std::atomic<bool> &leaving, const std::atomic<bool> &left, RaceCount *count)
{
    if (!leaving.load())
        return;
    ++count->overlaps;
    for (int i = 0; i < 200 && !left.load(); ++i)
        std::this_thread::yield();
    if (left.load())
        ++count->faults;
}

// Gives a sender the chance to be inside task before its leaving starts (bounded).
template <class Task>
void AwaitSenderInside(const Task &task)
{
    for (int i = 0; i < 2000 && task.inside.load() == 0; ++i)
        std::this_thread::yield();
}

// A task without a thread that knows when it has left the table.
class CGuardedTask : public IOrxTask {
public:
    explicit CGuardedTask(RaceCount *count) : m_pCount(count) {}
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

    std::atomic<bool> leaving{false};  // its unregistration is about to start
    std::atomic<bool> left{false};     // its unregistration returned
    std::atomic<int> inside{0};        // senders inside PostOrxMessage
    std::atomic<int> posts{0};

private:
    void Touch()
    {
        ++inside;
        if (left.load())
            ++m_pCount->faults;
        HoldWhileLeaving(leaving, left, m_pCount);
        ++posts;
        --inside;
    }
    RaceCount *m_pCount;
};

// A thread task that ends on its own; a sender inside it while it exits holds on, and the
// task counts a fault when it is destroyed with a sender still inside.
class CExitingTask : public CProbeMqTask {
public:
    CExitingTask(ProbeHooks *hooks, RaceCount *count) : CProbeMqTask(hooks), m_pCount(count) {}
    ~CExitingTask() override
    {
        left = true;
        if (inside.load() != 0)
            ++m_pCount->faults;
    }
    using CProbeMqTask::PostOrxMessage;
    int PostOrxMessage(COrxMsg *msg, bool append) override
    {
        ++inside;
        HoldWhileLeaving(leaving, left, m_pCount);
        const int rc = CProbeMqTask::PostOrxMessage(msg, append);
        --inside;
        return rc;
    }

    std::atomic<bool> leaving{false};  // its exit is about to be asked
    std::atomic<bool> left{false};     // it is being destroyed
    std::atomic<int> inside{0};

private:
    RaceCount *m_pCount;
};

struct Deadline {
    std::chrono::steady_clock::time_point end;
    explicit Deadline(int ms) : end(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
    bool Passed() const { return std::chrono::steady_clock::now() > end; }
};

// Rounds go on for the given time, and past it (up to the hard limit) until a sender was met
// inside a leaving task at least once.
bool KeepGoing(const Deadline &soft, const Deadline &hard, const RaceCount &count)
{
    if (hard.Passed())
        return false;
    return !soft.Passed() || count.overlaps.load() == 0;
}

} // namespace

TEST(DispatcherStress, SendsNeverReachATaskThatLeftTheTable)
{
    ManualDriver();
    TestNode();
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    RaceCount churned, exited;
    std::atomic<bool> stop(false);
    std::atomic<long> sent(0);
    const Deadline deadline(1500), hardDeadline(20000);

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
        for (unsigned round = 0; KeepGoing(deadline, hardDeadline, churned) && round < 20000; ++round) {
            const short id = static_cast<short>(base + round % (IDS / 2));
            auto task = std::make_unique<CGuardedTask>(&churned);
            if (d->RegistOrxTask(task.get(), CHURN_TYPE, id, false) != 0)
                continue;
            ORX_CODEC::COrxList<int> types;
            types.push_back(CHURN_MSG);
            d->RegMsgType(types, task.get(), (round & 1) != 0);
            if (round % 3 == 0)
                std::this_thread::yield();
            task->leaving = true;
            AwaitSenderInside(*task);
            ASSERT_EQ(task.get(), d->UnRegistOrxTask(CHURN_TYPE, id, false));
            if (task->inside.load() != 0)
                ++churned.faults;
            task->left = true;
            // Freed at once: the sanitizer builds report any sender still inside it.
        }
    };

    // Thread tasks that end on their own: they leave the table from their own thread and
    // delete themselves.
    auto exiter = [&] {
        for (int round = 0; KeepGoing(deadline, hardDeadline, exited) && round < 200; ++round) {
            ProbeHooks hooks;
            auto *task = new CExitingTask(&hooks, &exited);
            if (d->RegistOrxTask(task, EXIT_TYPE, 0, true) != 0) {
                delete task;
                continue;
            }
            task->leaving = true;
            AwaitSenderInside(*task);
            task->Exit();
            // The task's own thread competes with every sender for the cores: on a small,
            // loaded machine its exit can take long, which is not what this test looks at.
            ASSERT_TRUE(WaitFor([&] { return hooks.gone.load(); }, 60000));
        }
    };

    // The senders spin: as many as leave the churners and the exiting tasks' threads a core of
    // their own share, up to four.
    const int senders = std::clamp(UsableCores() - 3, 1, 4);
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s)
        threads.emplace_back(sender, s * 7);
    std::thread c1(churn, 1), c2(churn, 1 + IDS / 2), ex(exiter);
    c1.join();
    c2.join();
    ex.join();
    stop = true;
    for (auto &t : threads)
        t.join();

    EXPECT_EQ(0, churned.faults.load());
    EXPECT_EQ(0, exited.faults.load());
    EXPECT_GT(sent.load(), 0);
    // The race was met: senders held tasks whose unregistration or exit was under way.
    EXPECT_GT(churned.overlaps.load(), 0);
    EXPECT_GT(exited.overlaps.load(), 0);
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
