// The millisecond timer task: intervals counted in 4 ms ticks, the tick thread's schedule
// catching up after a stall without skipping, ticks piled up behind a busy task, the end of
// the thread at OnExit, and a pipe that cannot be opened.
#include "orx/service/orx_msec_timer_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_tasks.h"

using namespace orx_test;

namespace {

class CCountingTimer : public COrxServiceTimerHandler {
public:
    int OnTimeOut() override
    {
        ++fired;
        return 0;
    }
    std::atomic<int> fired{0};
};

class CMsecTask : public CMsecTimerTask<COrxReactorThreadTask> {
public:
    CMsecTask(std::atomic<bool> *destroyed, bool failPipe = false) : m_pDestroyed(destroyed), m_bFailPipe(failPipe) {}
    ~CMsecTask() override { m_pDestroyed->store(true); }
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        if (RunClosure(msg))
            return 0;
        return CMsecTimerTask<COrxReactorThreadTask>::OnCtrlMsg(msg);
    }
    // What OnExit leaves behind, written where the test reads it after the task is gone.
    struct ExitSeen {
        bool thread = true;
        bool inject = true;
        int fired = -1;
        std::atomic<int> *watched = nullptr;
    };
    int OnExit() override
    {
        int rc = CMsecTimerTask<COrxReactorThreadTask>::OnExit();
        if (exitSeen) {
            exitSeen->thread = IsMsecTickThreadRunning();
            exitSeen->inject = InjectMsecTicks(1);
            exitSeen->fired = exitSeen->watched ? exitSeen->watched->load() : -1;
        }
        return rc;
    }
    ExitSeen *exitSeen = nullptr;

protected:
    int OpenNotifyPipe(ACE_Pipe &pipe) override
    {
        if (!m_bFailPipe)
            return CMsecTimerTask<COrxReactorThreadTask>::OpenNotifyPipe(pipe);
        errno = EMFILE;
        return -1;
    }

private:
    std::atomic<bool> *m_pDestroyed;
    bool m_bFailPipe;
};

// A started task with its tick thread off; ended and awaited by the destructor.
struct HandTicked {
    HandTicked()
    {
        ManualDriver();
        task = new CMsecTask(&destroyed);
        task->EnableMsecTickThread(false);
        started = CDispatcherCenter::LazyInstance()->RegistOrxTask(task, 24, 0, true) == 0;
    }
    ~HandTicked()
    {
        task->SyncExit();
        WaitFor([&] { return destroyed.load(); });
    }
    std::atomic<bool> destroyed{false};
    CMsecTask *task = nullptr;
    bool started = false;
};

} // namespace

TEST(MsecTimer, IntervalsCountFourMillisecondTicks)
{
    struct Case {
        unsigned interval;
        unsigned ticks;
        int fired;
    } cases[] = {
        {1, 25, 25},   // every 4 ms tick
        {25, 25, 1},   // every 100 ms
        {25, 100, 4},  // 400 ms
        {25, 24, 0},
    };
    for (const Case &c : cases) {
        HandTicked t;
        ASSERT_TRUE(t.started);
        CCountingTimer timer, marker;
        ASSERT_EQ(0, RunOn(t.task, [&] {
            t.task->SetMsecTimer(&timer, c.interval, true);
            t.task->SetMsecTimer(&marker, 1, true);
        }));
        ASSERT_TRUE(t.task->InjectMsecTicks(c.ticks));
        ASSERT_TRUE(WaitFor([&] { return marker.fired.load() == static_cast<int>(c.ticks); }));
        EXPECT_EQ(c.fired, timer.fired.load()) << "interval " << c.interval << ", ticks " << c.ticks;
        RunOn(t.task, [&] {
            t.task->CancelMsecTimer(&timer);
            t.task->CancelMsecTimer(&marker);
        });
    }
}

TEST(MsecTimer, ScheduleCatchesUpAfterAStallOneMillisecondApartAndSkipsNoTick)
{
    // The thread's loop on a hand clock (microseconds): write, then wait what the schedule says.
    CMsecTickSchedule schedule(0);
    int64_t now = schedule.FirstDueUs();
    std::vector<int64_t> writes;
    std::vector<int64_t> waits;
    while (now <= 300000) {
        writes.push_back(now);
        if (now == 40000)
            now += 100000;  // the thread is held up for 100 ms after this write
        int64_t wait = schedule.WaitAfterTickUs(now);
        waits.push_back(wait);
        now += wait;
    }
    // Every 4 ms tick up to 300 ms was written: none skipped, none added.
    EXPECT_EQ(75u, writes.size());
    EXPECT_EQ(300000, writes.back());
    // Before the stall, 4 ms apart; after it, the 25 that fell due (and those that come due
    // meanwhile) follow 1 ms apart until the schedule is met again, then 4 ms apart.
    EXPECT_EQ(4000, waits[0]);
    EXPECT_EQ(1000, waits[10]);
    int oneMs = 0;
    for (int64_t w : waits)
        oneMs += w == 1000;
    EXPECT_EQ(33, oneMs);
    EXPECT_EQ(4000, waits.back());
}

TEST(MsecTimer, TicksPiledUpBehindABusyTaskAreEachExpired)
{
    HandTicked t;
    ASSERT_TRUE(t.started);
    CCountingTimer timer;
    ASSERT_EQ(0, RunOn(t.task, [&] { t.task->SetMsecTimer(&timer, 1, true); }));
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    ASSERT_EQ(0, PostRun(t.task, [&] {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return release; });
    }));
    ASSERT_TRUE(t.task->InjectMsecTicks(25));  // 100 ms of ticks while the task is stalled
    EXPECT_EQ(0, timer.fired.load());
    {
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(WaitFor([&] { return timer.fired.load() == 25; }));
    RunOn(t.task, [&] { t.task->CancelMsecTimer(&timer); });
    EXPECT_EQ(25, timer.fired.load());
}

TEST(MsecTimer, AfterOnExitNoTickComesAndTheThreadHasEnded)
{
    ManualDriver();
    std::atomic<bool> destroyed(false);
    auto *task = new CMsecTask(&destroyed);
    ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(task, 25, 0, true));
    CCountingTimer timer;
    ASSERT_EQ(0, RunOn(task, [&] { task->SetMsecTimer(&timer, 1, true); }));
    ASSERT_TRUE(WaitFor([&] { return timer.fired.load() >= 3; }, 5000));
    EXPECT_TRUE(task->IsMsecTickThreadRunning());
    CMsecTask::ExitSeen seen;
    seen.watched = &timer.fired;
    ASSERT_EQ(0, RunOn(task, [&] { task->exitSeen = &seen; }));
    EXPECT_EQ(0, task->SyncExit());
    ASSERT_TRUE(WaitFor([&] { return destroyed.load(); }));
    EXPECT_FALSE(seen.thread);  // joined in OnExit
    EXPECT_FALSE(seen.inject);  // the pipe is closed
    EXPECT_EQ(seen.fired, timer.fired.load());
}

TEST(MsecTimer, APipeThatCannotOpenFailsTheStartWithoutAThread)
{
    ManualDriver();
    orxtest::LogCapture log;
    std::atomic<bool> destroyed(false);
    CMsecTask task(&destroyed, true);
    EXPECT_EQ(-1, task.OnInit());
    EXPECT_FALSE(task.IsMsecTickThreadRunning());
    EXPECT_FALSE(task.InjectMsecTicks(1));
    EXPECT_NE(std::string::npos, log.Lines().find("cann't open pipe, last error code:24"));
}
