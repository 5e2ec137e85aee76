// Message-queue tasks: message traffic between tasks, ticks and the cached time, the monitor
// protocol, control codes, synchronous posts and the ways a task ends.
#include "orx/orx_thread_task.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define ORX_TEST_HAS_LSAN 1
#else
#define ORX_TEST_HAS_LSAN 0
#endif

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "support/orx_test_tasks.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/msg/orx_connect_info.h"

using namespace orx_test;

namespace {

CDispatcherCenter *Dispatcher() { return CDispatcherCenter::LazyInstance(); }

// Under the leak sanitizer: no block is unreachable now. Elsewhere true.
bool LeakCheckIsQuiet()
{
#if ORX_TEST_HAS_LSAN
    return __lsan_do_recoverable_leak_check() == 0;
#else
    return true;
#endif
}

// Starts a probe task under (type, id) and waits until its thread is past OnInit.
CProbeMqTask *StartProbe(ProbeHooks &hooks, short type, short id = 0)
{
    // The wrapper stays in the hooks: the task's thread may still be inside it.
    auto ready = std::make_shared<std::atomic<bool>>(false);
    auto previous = hooks.onInit;
    hooks.onInit = [ready, previous] {
        int rc = previous ? previous() : 0;
        ready->store(true);
        return rc;
    };
    auto *task = new CProbeMqTask(&hooks);
    if (Dispatcher()->RegistOrxTask(task, type, id, true) != 0) {
        delete task;
        return nullptr;
    }
    WaitFor([&] { return ready->load(); });
    return task;
}

} // namespace

TEST(ThreadTask, HundredThousandMessagesBetweenTwoTasksFreedOnceEach)
{
    ManualDriver();
    TestNode();
    const int N = 100000;
    ProbeHooks ha, hb;
    std::atomic<int> replies(0), outOfOrder(0), refused(0);
    int expected = 0;
    CProbeMqTask *b = nullptr;
    hb.onMsg = [&](COrxMsg *msg) {
        if (BodyInt(msg) != expected++)
            ++outOfOrder;
        // Answer to the sender's full address.
        COrxMsg *reply = MakeMsg(3002, msg->GetSrcMsgAddr(), BodyInt(msg));
        if (b->SendOrxMessage(reply, true) != 0) {
            ++refused;
            ORX::FreeOrxMsg(reply);
        }
        return 0;
    };
    ha.onMsg = [&](COrxMsg *) {
        ++replies;
        return 0;
    };
    CProbeMqTask *a = StartProbe(ha, 31, 1);
    b = StartProbe(hb, 32, 1);
    ASSERT_TRUE(a && b);

    ASSERT_EQ(0, PostRun(a, [&] {
        for (int i = 0; i < N; ++i) {
            COrxMsg *msg = MakeMsg(3001, COrxMsgAddr(1831, 1, 32, 1), i);
            msg->SetSrcMsgAddr(COrxMsgAddr(1831, 1, 31, 1));
            if (a->SendOrxMessage(msg, true) != 0) {
                ++refused;
                ORX::FreeOrxMsg(msg);
            }
        }
    }));
    EXPECT_TRUE(WaitFor([&] { return replies.load() == N; }, 60000)) << replies.load();
    EXPECT_EQ(0, refused.load());
    EXPECT_EQ(0, outOfOrder.load());
    EXPECT_EQ(N, hb.msgs.load());
    EXPECT_EQ(0, EndTask(a, ha));
    EXPECT_EQ(0, EndTask(b, hb));
}

TEST(ThreadTask, TicksAdvanceTheCachedTimeAndReloadItEveryTenth)
{
    CTaskTimerDriver *driver = ManualDriver();
    ProbeHooks hooks;
    CProbeMqTask *task = StartProbe(hooks, 33);
    ASSERT_NE(nullptr, task);
    auto tickAndRead = [&] {
        driver->Tick();
        int64_t t = 0;
        RunOn(task, [&] { t = task->GetCurTime(); });
        return t;
    };
    int64_t first = tickAndRead();
    EXPECT_NEAR(static_cast<double>(::time(nullptr)), static_cast<double>(first), 2.0);
    for (int i = 2; i <= 10; ++i)
        EXPECT_EQ(first + (i - 1), tickAndRead());
    int64_t eleventh = tickAndRead();  // reloaded from the clock
    EXPECT_NEAR(static_cast<double>(::time(nullptr)), static_cast<double>(eleventh), 2.0);
    EXPECT_LT(eleventh, first + 9);
    EXPECT_EQ(0, EndTask(task, hooks));
}

TEST(ThreadTask, MonitorRegistrationRetriesUntilAcknowledged)
{
    CTaskTimerDriver *driver = ManualDriver();
    auto monitor = std::make_unique<CFakeTask>();
    ASSERT_EQ(0, Dispatcher()->RegistOrxTask(monitor.get(), 10, 1, false));
    ProbeHooks hooks;
    CProbeMqTask *task = StartProbe(hooks, 34, 7);
    ASSERT_NE(nullptr, task);
    auto barrier = [&] { RunOn(task, [] {}); };
    EXPECT_EQ((std::vector<uint32_t>{26}), monitor->Ctrls());
    driver->Tick();
    barrier();
    driver->Tick();
    barrier();
    EXPECT_EQ((std::vector<uint32_t>{26, 26, 26}), monitor->Ctrls());
    CAsyncCtrlMsg ack(EN_MINITOR_REG_ACK_MSG);
    ASSERT_EQ(0, task->PostOrxMessage(&ack, false));
    CAsyncCtrlMsg hb(EN_MINITOR_HB_REQ_MSG);
    ASSERT_EQ(0, task->PostOrxMessage(&hb, false));
    barrier();
    driver->Tick();
    driver->Tick();
    barrier();
    EXPECT_EQ((std::vector<uint32_t>{26, 26, 26, 29}), monitor->Ctrls());
    EXPECT_FALSE(monitor->appends.back());  // the heartbeat answer goes to the front
    EXPECT_TRUE(monitor->pairs.back() == COrxTypeIDPair(34, 7));
    EXPECT_EQ(0, EndTask(task, hooks));
    EXPECT_EQ((std::vector<uint32_t>{26, 26, 26, 29, 34}), monitor->Ctrls());

    // Types 0 and 10 never register, but they answer heartbeats.
    ProbeHooks hooks10;
    CProbeMqTask *quiet = StartProbe(hooks10, 10, 2);
    ASSERT_NE(nullptr, quiet);
    driver->Tick();
    ASSERT_EQ(0, quiet->PostOrxMessage(&hb, false));
    RunOn(quiet, [] {});
    EXPECT_EQ(0, EndTask(quiet, hooks10));
    EXPECT_EQ((std::vector<uint32_t>{26, 26, 26, 29, 34, 29}), monitor->Ctrls());
    Dispatcher()->UnRegistOrxTask(10, 1, false);
}

// A task with nothing scheduled sleeps through ticks and reads the clock for what it handles;
// one with a timer is ticked until the timer is done.
TEST(ThreadTask, OnlyTasksWithATimerAreTicked)
{
    CTaskTimerDriver *driver = ManualDriver();
    ProbeHooks hooks;
    std::atomic<int> ticks(0);
    hooks.onCtrl = [&](CAsyncCtrlMsg *msg) {
        if (msg->GetMsgType() == EN_TIMER_TICK_MSG)
            ++ticks;
        return -2;
    };
    CProbeMqTask *task = StartProbe(hooks, 43);
    ASSERT_NE(nullptr, task);
    auto barrier = [&] { RunOn(task, [] {}); };
    driver->Tick();  // the monitor registration is still being retried
    barrier();
    EXPECT_EQ(1, ticks.load());
    EXPECT_TRUE(task->WantsTimerTick());

    CAsyncCtrlMsg ack(EN_MINITOR_REG_ACK_MSG);
    ASSERT_EQ(0, task->PostOrxMessage(&ack, true));
    barrier();
    EXPECT_FALSE(task->WantsTimerTick());
    for (int i = 0; i < 3; ++i)
        driver->Tick();
    barrier();
    EXPECT_EQ(1, ticks.load());
    int64_t now = 0;
    RunOn(task, [&] { now = task->GetCurTime(); });
    EXPECT_NEAR(static_cast<double>(::time(nullptr)), static_cast<double>(now), 2.0);

    struct CFired : COrxServiceTimerHandler {
        std::atomic<int> n{0};
        int OnTimeOut() override
        {
            ++n;
            return 0;
        }
    } timer;
    RunOn(task, [&] { task->GetTimerManager().SetTimer(&timer, 2, false); });
    EXPECT_TRUE(task->WantsTimerTick());
    driver->Tick();
    driver->Tick();
    barrier();
    EXPECT_EQ(1, timer.n.load());
    EXPECT_EQ(3, ticks.load());
    EXPECT_FALSE(task->WantsTimerTick());  // the one-shot timer is done
    driver->Tick();
    barrier();
    EXPECT_EQ(3, ticks.load());
    EXPECT_EQ(0, EndTask(task, hooks));
}

TEST(ThreadTask, TypeQueryBindsAtStartAndFailedInitRemovesTheTask)
{
    ManualDriver();
    ProbeHooks hooks;
    hooks.types = {7001, 7002};
    CProbeMqTask *task = StartProbe(hooks, 35);
    ASSERT_NE(nullptr, task);
    int16_t index = 0;
    COrxMsg *msg = MakeMsg(7002, COrxMsgAddr(0, 0, 0, 0));
    ASSERT_EQ(0, Dispatcher()->SendOrxMessageByMsgType(msg, index, true));
    EXPECT_TRUE(WaitFor([&] { return hooks.msgs.load() == 1; }));
    EXPECT_EQ(0, EndTask(task, hooks));
    msg = MakeMsg(7002, COrxMsgAddr(0, 0, 0, 0));
    EXPECT_EQ(-1, Dispatcher()->SendOrxMessageByMsgType(msg, index, true));  // unbound on exit
    ORX::FreeOrxMsg(msg);

    std::atomic<bool> destroyed(false);
    ProbeHooks failing;
    failing.destroyed = &destroyed;
    failing.onInit = [] { return -1; };
    auto *bad = new CProbeMqTask(&failing);
    ASSERT_EQ(0, Dispatcher()->RegistOrxTask(bad, 36, 1, true));
    EXPECT_TRUE(WaitFor([&] { return destroyed.load(); }));
    EXPECT_EQ(nullptr, Dispatcher()->GetOrxTask(36, 1));
    EXPECT_EQ(0, failing.exits.load());
}

TEST(ThreadTask, ControlCodesAndTheEndOfTheRunLoop)
{
    ManualDriver();
    ProbeHooks hooks;
    std::atomic<bool> destroyed(false);
    hooks.destroyed = &destroyed;
    int connectedPort = 0;
    hooks.onCtrl = [&](CAsyncCtrlMsg *msg) {
        if (msg->GetMsgType() == 45600)
            return 1;  // any non-zero result ends a message-queue task
        return -2;
    };
    CProbeMqTask *task = StartProbe(hooks, 37);
    ASSERT_NE(nullptr, task);
    const COrxTypeIDPair key = task->GetTypeIDPair();
    COrxConnectInfo info;
    info.m_nRemotePort = 99;
    CAsyncCtrlMsg connected(EN_CONNECTED_MSG, ORX::OrxClone(&info));  // freed by the task
    ASSERT_EQ(0, task->PostOrxMessage(&connected, true));
    CAsyncCtrlMsg none(EN_CONFIGURE_CHANGE_MSG), unknown(4444), reclaim(EN_GARBAGE_RECLAIM_MSG);
    ASSERT_EQ(0, task->PostOrxMessage(&none, true));
    ASSERT_EQ(0, task->PostOrxMessage(&unknown, true));
    ASSERT_EQ(0, task->PostOrxMessage(&reclaim, true));
    RunOn(task, [&] { connectedPort = 1; });
    EXPECT_EQ(1, connectedPort);
    EXPECT_FALSE(destroyed.load());
    // Ending by a handler's result skips OnExit, so the task leaves the dispatcher first.
    EXPECT_EQ(task, Dispatcher()->UnRegistOrxTask(key.m_nTaskType, key.m_nTaskID, false));
    CAsyncCtrlMsg end(45600);
    ASSERT_EQ(0, task->PostOrxMessage(&end, true));
    EXPECT_TRUE(WaitFor([&] { return destroyed.load(); }));
    EXPECT_EQ(0, hooks.exits.load());
}

TEST(ThreadTask, SynchronousPostsAndGivingUp)
{
    ManualDriver();
    ProbeHooks hooks;
    std::atomic<int> handled(0);
    hooks.onCtrl = [&](CAsyncCtrlMsg *msg) {
        if (msg->GetMsgType() != 45700)
            return -2;
        ++handled;
        return 0;
    };
    CProbeMqTask *task = StartProbe(hooks, 38);
    ASSERT_NE(nullptr, task);
    CSynchCtrlMsg sync(45700, nullptr, nullptr, 5);
    EXPECT_EQ(0, task->PostOrxMessage(&sync, true));
    EXPECT_EQ(1, handled.load());

    // The receiver is busy: a time-out of 0 gives up at once, and the receiver that finds
    // the message later does not handle it.
    std::atomic<bool> release(false);
    ASSERT_EQ(0, PostRun(task, [&] { WaitFor([&] { return release.load(); }); }));
    {
        CSynchCtrlMsg quick(45700, nullptr, nullptr, 0);
        EXPECT_EQ(-1, task->PostOrxMessage(&quick, true));
    }
    release = true;
    RunOn(task, [] {});
    EXPECT_EQ(1, handled.load());

    // From the task's own thread a synchronous post runs inline.
    RunOn(task, [&] {
        CSynchCtrlMsg own(45700, nullptr, nullptr, 5);
        EXPECT_EQ(0, task->PostOrxMessage(&own, true));
    });
    EXPECT_EQ(2, handled.load());
    EXPECT_EQ(0, EndTask(task, hooks));
}

TEST(ThreadTask, ExitDeactivatesTheQueueButTicksStillEnter)
{
    CTaskTimerDriver *driver = ManualDriver();
    ProbeHooks hooks;
    std::atomic<bool> destroyed(false);
    hooks.destroyed = &destroyed;
    CProbeMqTask *task = StartProbe(hooks, 39);
    ASSERT_NE(nullptr, task);
    std::atomic<bool> release(false);
    ASSERT_EQ(0, PostRun(task, [&] { WaitFor([&] { return release.load(); }); }));
    EXPECT_EQ(0, task->Exit());
    COrxMsg *msg = MakeMsg(1, COrxMsgAddr(0, 0, 0, 0));
    EXPECT_EQ(-1, task->PostOrxMessage(msg, true));  // refused: still the caller's
    ORX::FreeOrxMsg(msg);
    CAsyncCtrlMsg other(45800);
    EXPECT_EQ(-1, task->PostOrxMessage(&other, true));
    CAsyncCtrlMsg tick(EN_TIMER_TICK_MSG);
    EXPECT_EQ(0, task->PostOrxMessage(&tick, false));
    (void)driver;
    release = true;
    EXPECT_TRUE(WaitFor([&] { return destroyed.load(); }));
    EXPECT_EQ(1, hooks.exits.load());
}

TEST(ThreadTask, SyncExitFromItsOwnThreadEndsTheTask)
{
    ManualDriver();
    ProbeHooks hooks;
    std::atomic<bool> destroyed(false);
    hooks.destroyed = &destroyed;
    CProbeMqTask *task = StartProbe(hooks, 40);
    ASSERT_NE(nullptr, task);
    std::atomic<int> rc(-5);
    ASSERT_EQ(0, PostRun(task, [&] { rc = task->SyncExit(); }));
    EXPECT_TRUE(WaitFor([&] { return destroyed.load(); }));
    EXPECT_EQ(0, rc.load());
    EXPECT_EQ(1, hooks.exits.load());
    EXPECT_EQ(nullptr, Dispatcher()->GetOrxTask(40, 1));
}

// Checked by the leak sanitizer: before, the message and the notice were never freed.
TEST(ThreadTask, BlocksLeftInTheQueueWhenTheLoopEndsAreFreed)
{
    ManualDriver();
    ProbeHooks hooks;
    std::atomic<bool> destroyed(false);
    hooks.destroyed = &destroyed;
    hooks.onCtrl = [](CAsyncCtrlMsg *msg) { return msg->GetMsgType() == 45610 ? 1 : -2; };
    CProbeMqTask *task = StartProbe(hooks, 41);
    ASSERT_NE(nullptr, task);
    const COrxTypeIDPair key = task->GetTypeIDPair();
    std::atomic<bool> entered(false), release(false);
    ASSERT_EQ(0, PostRun(task, [&] {
        entered = true;
        WaitFor([&] { return release.load(); });
    }));
    ASSERT_TRUE(WaitFor([&] { return entered.load(); }));

    // Behind the busy handler: a message and a connect notice; in front of them the code
    // that ends the loop.
    ASSERT_EQ(0, task->PostOrxMessage(MakeMsg(1, COrxMsgAddr(0, 0, 0, 0)), true));
    COrxConnectInfo info;
    info.m_strRemoteAddr = "127.0.0.1";
    CAsyncCtrlMsg connected(EN_CONNECTED_MSG, ORX::OrxClone(&info));
    ASSERT_EQ(0, task->PostOrxMessage(&connected, true));
    EXPECT_EQ(task, Dispatcher()->UnRegistOrxTask(key.m_nTaskType, key.m_nTaskID, false));
    CAsyncCtrlMsg end(45610);
    ASSERT_EQ(0, task->PostOrxMessage(&end, false));
    release = true;

    EXPECT_TRUE(WaitFor([&] { return destroyed.load(); }));
    EXPECT_EQ(0, hooks.msgs.load());
    EXPECT_TRUE(LeakCheckIsQuiet());
}

TEST(ThreadTask, ExitWhileTheNodeExitsClosesTheQueueAtOnce)
{
    ManualDriver();
    ProbeHooks hooks;
    std::atomic<bool> destroyed(false);
    hooks.destroyed = &destroyed;
    CProbeMqTask *task = StartProbe(hooks, 42);
    ASSERT_NE(nullptr, task);
    const COrxTypeIDPair key = task->GetTypeIDPair();
    EXPECT_EQ(task, Dispatcher()->UnRegistOrxTask(key.m_nTaskType, key.m_nTaskID, false));
    std::atomic<bool> entered(false), release(false);
    ASSERT_EQ(0, PostRun(task, [&] {
        entered = true;
        WaitFor([&] { return release.load(); });
    }));
    ASSERT_TRUE(WaitFor([&] { return entered.load(); }));

    // An exiting node of its own; never destroyed (its destructor closes ACE's singletons),
    // and kept reachable for the leak checker.
    COrxAppManager *previous = COrxAppManager::Instance();
    static COrxAppManager *exiting = new COrxAppManager;
    exiting->SetAppExited();
    COrxAppManager::Instance(exiting);
    std::atomic<int> exitResult(-5);
    std::thread exiter([&] { exitResult = task->Exit(); });  // waits for the busy task
    ASSERT_TRUE(WaitFor([] { return CSyncMsgMng::LazyInstance()->GetRegisteredCount() > 0; }));

    // Behind the exit nothing is taken any more: the post is refused and stays ours.
    COrxMsg *late = MakeMsg(1, COrxMsgAddr(0, 0, 0, 0));
    if (task->PostOrxMessage(late, true) == 0)
        ADD_FAILURE() << "a post after the exit was admitted";
    else
        ORX::FreeOrxMsg(late);
    release = true;
    exiter.join();
    EXPECT_EQ(0, exitResult.load());
    EXPECT_TRUE(WaitFor([&] { return destroyed.load(); }));
    EXPECT_EQ(0, hooks.msgs.load());
    COrxAppManager::Instance(previous);
}

// A task whose own exit is under way when the dispatcher takes it out of the table and calls its
// Exit (a released chain's services while the node stops): the task's thread ends inside that
// call and must not delete the task until the call is through.
TEST(ThreadTask, ATaskEndingOnItsOwnOutlivesTheDispatchersExitCallOnIt)
{
    ManualDriver();
    ProbeHooks hooks;
    std::atomic<bool> destroyed(false), exitHandled(false), release(false);
    hooks.destroyed = &destroyed;
    hooks.onCtrl = [&](CAsyncCtrlMsg *msg) {
        if (msg->GetMsgType() == EN_TASK_EXIT_MSG) {
            exitHandled = true;
            WaitFor([&] { return release.load(); });
        }
        return -2;
    };
    CProbeMqTask *task = StartProbe(hooks, 38);
    ASSERT_NE(nullptr, task);
    const COrxTypeIDPair key = task->GetTypeIDPair();
    ASSERT_EQ(0, task->Exit());
    ASSERT_TRUE(WaitFor([&] { return exitHandled.load(); }));

    // Inside the dispatcher's call the task's thread is let go; it either deletes the task (the
    // fault: the call goes on on freed memory) or waits until the call returns.
    hooks.beforeExit = [&] {
        release = true;
        WaitFor([&] { return destroyed.load() || Dispatcher()->GetTasksWaitingToLeave() > 0; });
        EXPECT_FALSE(destroyed.load()) << "deleted under a running Exit";
    };
    EXPECT_EQ(task, Dispatcher()->UnRegistOrxTask(key.m_nTaskType, key.m_nTaskID, true));
    EXPECT_TRUE(WaitFor([&] { return destroyed.load(); }));
    EXPECT_EQ(1, hooks.exits.load());
    EXPECT_EQ(0, Dispatcher()->GetTasksWaitingToLeave());
    EXPECT_EQ(CDispatcherCenter::NOT_REGISTERED, Dispatcher()->ExitRegisteredTask(task));  // not touched
}

// A task that handles its exit while the node exits leaves the dispatcher's exit to remove it,
// but it is deleted on its own thread: the table must not keep the freed task.
TEST(ThreadTask, ATaskEndingWhileTheNodeExitsLeavesNoEntryBehind)
{
    ManualDriver();
    ProbeHooks hooks;
    std::atomic<bool> destroyed(false), exitHandled(false), release(false);
    hooks.destroyed = &destroyed;
    hooks.onCtrl = [&](CAsyncCtrlMsg *msg) {
        if (msg->GetMsgType() == EN_TASK_EXIT_MSG) {
            exitHandled = true;
            WaitFor([&] { return release.load(); });
        }
        return -2;
    };
    CProbeMqTask *task = StartProbe(hooks, 39);
    ASSERT_NE(nullptr, task);
    const COrxTypeIDPair key = task->GetTypeIDPair();
    ASSERT_EQ(0, task->Exit());
    ASSERT_TRUE(WaitFor([&] { return exitHandled.load(); }));

    COrxAppManager *previous = COrxAppManager::Instance();
    static COrxAppManager *exiting = new COrxAppManager;  // see ExitWhileTheNodeExitsClosesTheQueueAtOnce
    exiting->SetAppExited();
    COrxAppManager::Instance(exiting);
    release = true;
    EXPECT_TRUE(WaitFor([&] { return destroyed.load(); }));
    COrxAppManager::Instance(previous);
    EXPECT_EQ(nullptr, Dispatcher()->GetOrxTask(key.m_nTaskType, key.m_nTaskID));
}
