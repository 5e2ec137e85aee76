// The common library's service thread: the idle step with an empty queue, a post or a wake
// ending the idle wait at once, exit ending an idle step that sleeps, and sending to other tasks.
#include "qvf/lib/common/service_base.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "orx/dispatcher/dispatcher_center.h"
#include "qvf/lib/common/public_function.h"
#include "support/orx_test_tasks.h"

using namespace orx_test;

namespace {

typedef CProbeTask<CServiceBase> CProbeService;

// An idle step like the decode services': it loops until the base's stop flag is set.
class CSleepingService : public CProbeService {
public:
    explicit CSleepingService(ProbeHooks *hooks) : CProbeService(hooks) {}
    void OnIdle() override
    {
        inIdle.store(true);
        while (!IsStopping())
            CPublicFunction::Sleep(1);
        idleEnded.store(true);
    }
    std::atomic<bool> inIdle{false};
    std::atomic<bool> idleEnded{false};
};

template <class Task>
Task *Start(Task *task, ProbeHooks &hooks, short type, short id)
{
    auto ready = std::make_shared<std::atomic<bool>>(false);
    hooks.onInit = [ready] {
        ready->store(true);
        return 0;
    };
    if (CDispatcherCenter::LazyInstance()->RegistOrxTask(task, type, id, true) != 0) {
        delete task;
        return nullptr;
    }
    WaitFor([&] { return ready->load(); });
    return task;
}

// An idle step that waits with IdleWait far longer than any test and counts how its waits end.
class CWaitingService : public CProbeService {
public:
    explicit CWaitingService(ProbeHooks *hooks) : CProbeService(hooks) {}
    void OnIdle() override
    {
        CProbeService::OnIdle();
        if (IsStopping())
            return;
        if (beforeWait) {
            auto step = std::move(beforeWait);
            beforeWait = nullptr;
            step();
        }
        waiting.store(true);
        const bool early = IdleWait(600000);
        waiting.store(false);
        (early ? earlyEnds : lateEnds).fetch_add(1);
    }
    std::function<void()> beforeWait;  // set before the service starts; runs once, on its thread
    std::atomic<bool> waiting{false};
    std::atomic<int> earlyEnds{0};
    std::atomic<int> lateEnds{0};
};

// The body of the last message handled goes to got.
void KeepLastBody(ProbeHooks &hooks, std::atomic<int> &got)
{
    hooks.onMsg = [&got](COrxMsg *msg) {
        got.store(BodyInt(msg));
        return 0;
    };
}

}  // namespace

TEST(ServiceBase, IdleWaitEndsAtOnceOnAPostAndOnTheStop)
{
    ManualDriver();
    TestNode();
    for (bool sync : {true, false}) {
        ProbeHooks hooks;
        std::atomic<int> got(0);
        KeepLastBody(hooks, got);
        CWaitingService *svc = Start(new CWaitingService(&hooks), hooks, 47, sync ? 1 : 2);
        ASSERT_NE(nullptr, svc);
        ASSERT_TRUE(WaitFor([&] { return svc->waiting.load(); }));
        ASSERT_EQ(0, svc->PostOrxMessage(MakeMsg(3101, COrxMsgAddr(1831, 1, 47, sync ? 1 : 2), 5), true));
        EXPECT_TRUE(WaitFor([&] { return got.load() == 5; }, 20000));
        ASSERT_TRUE(WaitFor([&] { return svc->waiting.load(); }, 20000)); // waiting again
        EXPECT_GE(svc->earlyEnds.load(), 1);
        EXPECT_EQ(0, svc->lateEnds.load());
        if (sync) {
            EXPECT_EQ(0, EndTask(svc, hooks));
        } else {
            EXPECT_EQ(0, svc->Exit());
            EXPECT_TRUE(WaitFor([&] { return hooks.gone.load(); }, 20000));
        }
        EXPECT_EQ(1, hooks.exits.load());
    }
}

// The post lands while the idle step runs, before it comes to wait: the wait still ends at once.
TEST(ServiceBase, APostBeforeTheIdleWaitBeginsEndsItAtOnce)
{
    ManualDriver();
    TestNode();
    ProbeHooks hooks;
    std::atomic<int> got(0);
    KeepLastBody(hooks, got);
    CWaitingService *svc = new CWaitingService(&hooks);
    svc->beforeWait = [svc] {
        svc->PostOrxMessage(MakeMsg(3101, COrxMsgAddr(1831, 1, 48, 1), 7), true);
    };
    ASSERT_EQ(svc, Start(svc, hooks, 48, 1));
    EXPECT_TRUE(WaitFor([&] { return got.load() == 7; }, 20000));
    EXPECT_GE(svc->earlyEnds.load(), 1);
    EXPECT_EQ(0, svc->lateEnds.load());
    EXPECT_EQ(0, EndTask(svc, hooks));
}

TEST(ServiceBase, OnIdleRunsWhileTheQueueIsEmpty)
{
    ManualDriver();
    TestNode();
    ProbeHooks hooks;
    CProbeService *svc = Start(new CProbeService(&hooks), hooks, 41, 1);
    ASSERT_NE(nullptr, svc);
    svc->SetIdleInterval(1);
    // Nothing is posted: the idle step still comes round again and again.
    EXPECT_TRUE(WaitFor([&] { return hooks.idles.load() >= 5; }));
    EXPECT_EQ(0, hooks.msgs.load());
    EXPECT_EQ(0u, svc->GetServiceFlags());
    EXPECT_EQ(0, EndTask(svc, hooks));
    EXPECT_EQ(1, hooks.exits.load());
}

TEST(ServiceBase, APostEndsTheIdleWaitAtOnce)
{
    ManualDriver();
    TestNode();
    ProbeHooks hooks;
    std::atomic<int> got(0);
    KeepLastBody(hooks, got);
    CProbeService *svc = Start(new CProbeService(&hooks), hooks, 46, 1);
    ASSERT_NE(nullptr, svc);
    // The idle steps run; then an idle wait far longer than the test may last: only the
    // post's wake-up gets the messages handled in time (after the first message at the
    // latest, every wait is the long one).
    ASSERT_TRUE(WaitFor([&] { return hooks.idles.load() >= 2; }));
    svc->SetIdleInterval(600000);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(0, svc->PostOrxMessage(MakeMsg(3101, COrxMsgAddr(1831, 1, 46, 1), i), true));
        EXPECT_TRUE(WaitFor([&] { return got.load() == i; }, 20000)) << i;
    }
    EXPECT_EQ(0, EndTask(svc, hooks));
}

// The idle step's own wait replaces the interval, for that step: here no wait at all for five
// steps under an interval far longer than the test, then the long wait, which a post ends.
TEST(ServiceBase, TheIdleStepsOwnWaitReplacesTheInterval)
{
    class CPacedService : public CProbeService {
    public:
        using CProbeService::CProbeService;
        void OnIdle() override
        {
            CProbeService::OnIdle();
            if (++steps < 5)
                WaitAfterIdle(0);
        }
        int steps = 0;
    };
    ManualDriver();
    TestNode();
    ProbeHooks hooks;
    std::atomic<int> got(0);
    KeepLastBody(hooks, got);
    CPacedService *svc = new CPacedService(&hooks);
    svc->SetIdleInterval(600000);
    ASSERT_EQ(svc, Start(svc, hooks, 49, 1));
    EXPECT_TRUE(WaitFor([&] { return hooks.idles.load() >= 5; }, 20000));
    ASSERT_EQ(0, svc->PostOrxMessage(MakeMsg(3101, COrxMsgAddr(1831, 1, 49, 1), 9), true));
    EXPECT_TRUE(WaitFor([&] { return got.load() == 9; }, 20000));
    // Another thread's wake ends the long wait without a message, once per wake.
    for (int i = 0; i < 2; ++i) {
        const int idles = hooks.idles.load();
        svc->WakeIdle();
        EXPECT_TRUE(WaitFor([&] { return hooks.idles.load() > idles; }, 20000));
    }
    EXPECT_EQ(9, got.load());
    EXPECT_EQ(0, EndTask(svc, hooks));
}

TEST(ServiceBase, ExitEndsAnIdleStepThatSleepsUntilTheStopFlag)
{
    ManualDriver();
    TestNode();
    for (bool sync : {true, false}) {
        ProbeHooks hooks;
        CSleepingService *svc = Start(new CSleepingService(&hooks), hooks, 42, sync ? 1 : 2);
        ASSERT_NE(nullptr, svc);
        ASSERT_TRUE(WaitFor([&] { return svc->inIdle.load(); }));
        EXPECT_FALSE(svc->idleEnded.load());
        if (sync) {
            EXPECT_EQ(0, EndTask(svc, hooks));
        } else {
            EXPECT_EQ(0, svc->Exit());
            EXPECT_TRUE(WaitFor([&] { return hooks.gone.load(); }));
        }
        EXPECT_EQ(1, hooks.exits.load());
    }
}

TEST(ServiceBase, SendOrxMessageGivesZeroWhenTakenAndLeavesARefusedMessageWithTheCaller)
{
    ManualDriver();
    TestNode();
    ProbeHooks ha, hb;
    std::atomic<int> got(-1);
    hb.onMsg = [&](COrxMsg *msg) {
        got.store(BodyInt(msg));
        return 0;
    };
    CProbeService *a = Start(new CProbeService(&ha), ha, 43, 1);
    CProbeService *b = Start(new CProbeService(&hb), hb, 44, 1);
    ASSERT_TRUE(a && b);
    COrxMsg *msg = MakeMsg(3101, COrxMsgAddr(1831, 1, 44, 1), 77);
    EXPECT_EQ(0, a->SendOrxMessage(msg, true));
    EXPECT_TRUE(WaitFor([&] { return got.load() == 77; }));
    COrxMsg *lost = MakeMsg(3101, COrxMsgAddr(1831, 1, 45, 9), 78);
    EXPECT_NE(0, a->SendOrxMessage(lost, true));
    ORX::FreeOrxMsg(lost);  // still the caller's
    EXPECT_EQ(0, EndTask(a, ha));
    EXPECT_EQ(0, EndTask(b, hb));
}
