// The SDK task's idle routine on a clock moved by hand and a desktop lock set by the test: the
// meeting keep-alive every 5 s while a meeting holds the capture (also with the task running
// under a flood of messages), the lock check at once and then once a second with the video
// capture restarted after an unlock, and the multi-record playback clock while it runs.
#include "qvf/sdk/kvplayer_sdk/sdk_task.h"

#include "orx/dispatcher/dispatcher_center.h"
#include "platform/desklock/desk_lock.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_media_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_hex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The lock probe is a plain function pointer with no user pointer, so its answer and its read
// count live in globals. They are atomic because the running task below reads the lock from its
// own thread.
std::atomic<int> g_locked{0};
std::atomic<int> g_lockReads{0};
int ReadLock()
{
    ++g_lockReads;
    return g_locked.load();
}

// The third argument of SetCaptureProperty is not recorded.
struct PropertyCall {
    int property, value, capture;
};

// The facade as the idle routine sees it: keep-alives and capture properties recorded.
class IdleSdk : public CKvPlayerSdk {
public:
    // Counts instead of sending. The counter is atomic because in the last test the task's thread
    // raises it while the test thread reads it.
    void SendMeetingKeepAlive() override { ++keepAlives; }
    bool SetCaptureProperty(int property, int value, intptr_t, int captureId) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_props.push_back({property, value, captureId});
        return true;
    }
    void OnMsgCallBack(long, long, const char *) override { ++callbacks; }
    std::vector<PropertyCall> Props()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_props;
    }
    std::atomic<int> keepAlives{0};
    std::atomic<int> callbacks{0};

private:
    std::mutex m_mutex;
    std::vector<PropertyCall> m_props;
};

// Replaces the two playback hooks with counters. Plain ints are enough, as this task is only
// driven by direct OnIdle calls on the test thread.
class CountingTask : public CTTask {
public:
    int clocks = 0, schedules = 0;

protected:
    void OnPlaybackClock() override { ++clocks; }
    void OnPlaybackSchedule() override { ++schedules; }
};

// Clock source and lock probe are process-wide, so each test swaps them in and puts the previous
// ones back. The destructor body runs before the members are destroyed, so the task lets go of the
// SDK, and the clock is no longer the source, while both still exist.
struct IdleFixture : public ::testing::Test {
    IdleFixture()
    {
        g_locked = 0;
        g_lockReads = 0;
        m_prevClock = TuSetClockSource(&clock);
        m_prevProbe = DeskLockSetProbe(&ReadLock);
        task.SetSdk(&sdk);
    }
    ~IdleFixture() override
    {
        task.SetSdk(nullptr);
        DeskLockSetProbe(m_prevProbe);
        TuSetClockSource(m_prevClock);
    }
    // Passes of the idle routine every step ms for ms.
    void Run(int ms, int step = 20)
    {
        // The clock moves before each pass, so Run(1000) makes 50 passes and the last one sees
        // exactly 1000 ms. A span that is no multiple of the step overshoots.
        for (int t = 0; t < ms; t += step) {
            clock.AdvanceMs(step);
            task.OnIdle();
        }
    }

    CManualClockSource clock{1000000};
    IdleSdk sdk;
    CountingTask task;

private:
    ITuClockSource *m_prevClock;
    DeskLockProbe m_prevProbe;
};

TEST_F(IdleFixture, KeepAliveEveryFiveSecondsWhileAMeetingHoldsTheCapture)
{
    task.OnIdle();
    Run(20000);
    EXPECT_EQ(sdk.keepAlives, 0); // no meeting

    sdk.SetCurrentServiceType(SDK_OPERATION_START_MEETING);
    // The clock stands still between passes, so the meeting starts at the instant of the last pass
    // without one. 249 passes reach 4980 ms with nothing sent; the next one lands on 5000 ms.
    Run(4980);
    EXPECT_EQ(sdk.keepAlives, 0);
    Run(20);
    EXPECT_EQ(sdk.keepAlives, 1);
    // Passes far apart still send one keep-alive per pass that finds the period over.
    Run(15000, 1000);
    // Fifteen passes of 1000 ms find the period over at 10, 15 and 20 s, which adds three to the
    // first.
    EXPECT_EQ(sdk.keepAlives, 4);

    // Another operation starts the count afresh.
    sdk.SetCurrentServiceType(SDK_OPERATION_JOIN_TALKBACK);
    // Had the old count gone on through these 3000 ms, a keep-alive would fall due 2000 ms into
    // the next run and break the expectation of 4.
    Run(3000);
    sdk.SetCurrentServiceType(SDK_OPERATION_JOIN_MEETING);
    Run(4980);
    EXPECT_EQ(sdk.keepAlives, 4);
    Run(20);
    EXPECT_EQ(sdk.keepAlives, 5);
}

TEST_F(IdleFixture, LockCheckedAtOnceThenEverySecondAndAnUnlockRestartsTheVideo)
{
    orxtest::LogCapture log(LOG_GRADE_INFO);
    task.OnIdle();
    EXPECT_EQ(g_lockReads, 1);
    Run(980);
    EXPECT_EQ(g_lockReads, 1);
    Run(20);
    EXPECT_EQ(g_lockReads, 2);

    CCapParameters video;
    // Media 3 stands for a capture with video, and 1 further down for one without.
    video.m_nCaptureMedia = 3;
    sdk.SetCurrentCaptureParams(video);
    g_locked = 1;
    // One second holds exactly one lock check, on its last pass, so each Run(1000) here notices
    // one change.
    Run(1000);
    EXPECT_TRUE(task.DesktopLocked());
    EXPECT_TRUE(sdk.Props().empty()); // a lock alone changes only the state
    g_locked = 0;
    Run(1000);
    EXPECT_FALSE(task.DesktopLocked());
    const std::vector<PropertyCall> props = sdk.Props();
    // The restart is two writes of property 5, first 0 and then 1; the order matters as much as
    // the count.
    ASSERT_EQ(props.size(), 2u);
    EXPECT_EQ(props[0].property, 5);
    EXPECT_EQ(props[0].value, 0);
    EXPECT_EQ(props[0].capture, 1);
    EXPECT_EQ(props[1].property, 5);
    EXPECT_EQ(props[1].value, 1);
    const std::string lines = log.Lines();
    EXPECT_NE(lines.find("Desktop lock state 1"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Desktop lock state 0"), std::string::npos) << lines;

    // Without video in the capture an unlock restarts nothing.
    CCapParameters audio;
    audio.m_nCaptureMedia = 1;
    sdk.SetCurrentCaptureParams(audio);
    g_locked = 1;
    Run(1000);
    g_locked = 0;
    Run(1000);
    // Still the two calls of the first unlock.
    EXPECT_EQ(sdk.Props().size(), 2u);
}

TEST_F(IdleFixture, PlaybackClockRunsWhilePlayingAndNotPaused)
{
    task.OnIdle();
    Run(1000);
    EXPECT_EQ(task.clocks, 0);
    task.SetPlaybackState(true, false);
    Run(1000);
    // Over 50 passes, ten clock calls and two schedule calls come to one per 100 ms and one per
    // 500 ms. Pausing must freeze both counts.
    EXPECT_EQ(task.clocks, 10);
    EXPECT_EQ(task.schedules, 2);
    task.SetPlaybackState(true, true);
    Run(1000);
    EXPECT_EQ(task.clocks, 10);
    EXPECT_EQ(task.schedules, 2);
}

TEST_F(IdleFixture, ConvertersTurnGbkIntoUtf8AndBack)
{
    // Written as byte escapes, so the test does not depend on the source file's encoding. The
    // ASCII tail is the same in both.
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87 ok"; // two Chinese characters
    const std::string gbk = "\xD6\xD0\xCE\xC4 ok";
    EXPECT_EQ(task.GbkToUtf8(gbk), utf8);
    EXPECT_EQ(task.Utf8ToGbk(utf8), gbk);
    EXPECT_EQ(task.GbkToUtf8(""), "");
}

TEST(SdkIdleRunning, KeepAliveKeepsItsPeriodUnderAFloodOfMessages)
{
    orx_test::ManualDriver();
    orx_test::TestNode();
    CManualClockSource clock(5000000);
    // Installed before the task starts, so its thread never measures a period on the real clock.
    ITuClockSource *prevClock = TuSetClockSource(&clock);
    DeskLockProbe prevProbe = DeskLockSetProbe(&ReadLock);
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();

    auto *task = new CTTask;
    IdleSdk sdk;
    sdk.SetCurrentServiceType(SDK_OPERATION_START_MEETING);
    task->SetSdk(&sdk);
    ASSERT_EQ(task->RegistTask(CTTask::SDK_TASK_TYPE, CTTask::SDK_TASK_ID), 0);

    CStartPlayRsp rsp;
    const std::string body = orxtest::FromHex(orxtest::BodyHex(rsp));
    std::atomic<bool> flooding{true};
    std::atomic<int> sent{0};
    std::thread flood([&] {
        while (flooding) {
            COrxMsg *m = QVF_MSG::NewRecordMsg(body.size(), 45005, QVF_TASK_PLAY_CHAIN, 1,
                                               QVF_MSG::ServiceAddr(CTTask::SDK_TASK_TYPE, CTTask::SDK_TASK_ID));
            std::memcpy(m->GetMessageBodyPtr(), body.data(), body.size());
            int16_t index = 0;
            // A message that was routed is no longer the sender's; only a refused one is freed
            // here.
            if (d->RouteOrxMessage(m, index, true) == 0)
                ++sent;
            else
                ORX::FreeOrxMsg(m);
        }
    });
    // Callbacks prove the task is already working through the flood before the clock first moves.
    ASSERT_TRUE(orx_test::WaitFor([&] { return sdk.callbacks > 100; }));
    for (int round = 1; round <= 3; ++round) {
        clock.AdvanceMs(4990);
        const int before = sdk.callbacks;
        // Real time passes and over 200 more messages are handled while the clock stands at 4990
        // ms of the period, so a keep-alive tied to message count or real time would show up as
        // one too many.
        ASSERT_TRUE(orx_test::WaitFor([&] { return sdk.callbacks > before + 200; }));
        EXPECT_EQ(sdk.keepAlives, round - 1);
        clock.AdvanceMs(10);
        ASSERT_TRUE(orx_test::WaitFor([&] { return sdk.keepAlives == round; })) << round;
    }
    // The flood thread uses locals by reference, so it is joined first. The task's thread must
    // then be gone before the clock and the SDK on this stack are, and the task is not deleted
    // here because its thread does that.
    flooding = false;
    flood.join();

    EXPECT_EQ(task->SyncExit(), 0);
    EXPECT_TRUE(COrxThreadTask::WaitForExitingThreads(5000));
    DeskLockSetProbe(prevProbe);
    TuSetClockSource(prevClock);
}

} // namespace
