// The presentation clocks' rules as tables of frames on a replaced tick clock: anchoring, spacing,
// wraps, lateness, re-anchoring, cache changes and their notice, play speed, and video following
// the audio reference.
#include "qvf/lib/common/stream_clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "qvf/lib/common/tbasic.h"

namespace {

class CNotifyRecorder : public INotifyAdjustStream {
public:
    void OnAdjustStream(int cache, int old, int extra) override { calls.push_back({cache, old, extra}); }
    struct Call {
        int cache, old, extra;
    };
    std::vector<Call> calls;
};

// One frame: advance the tick clock by advanceMs, then hand in ts; the expected play tick is
// relative to the test's start tick, with the lateness figures.
struct Frame {
    int advanceMs;
    uint32_t ts;
    uint32_t pts;
    int late;
    int absLate;
};

class StreamClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pOld = TuSetClockSource(&source);
        source.SetTickMs(1000000);
        start = TuGetTickCount();
        clock.SetSample(8000, 90000);
        clock.SetCacheTime(200, 400, 30);
        clock.SetNotify(&notify);
    }
    void TearDown() override { TuSetClockSource(m_pOld); }

    void RunVideo(const std::vector<Frame> &frames)
    {
        for (size_t i = 0; i < frames.size(); ++i) {
            source.AdvanceMs(frames[i].advanceMs);
            int late = 0, absLate = 0;
            uint32_t pts = clock.GetVideoPTS(frames[i].ts, TuGetTickCount(), nullptr, &late, &absLate);
            EXPECT_EQ(frames[i].pts, pts - start) << "frame " << i;
            EXPECT_EQ(frames[i].late, late) << "frame " << i;
            EXPECT_EQ(frames[i].absLate, absLate) << "frame " << i;
        }
    }

    CManualClockSource source;
    CStreamClock clock{7};
    CNotifyRecorder notify;
    uint32_t start = 0;

private:
    ITuClockSource *m_pOld = nullptr;
};

}  // namespace

TEST_F(StreamClockTest, RealTimeFramesAnchorSpaceAndReanchor)
{
    RunVideo({
        {0, 90000, 0, 0, -200},          // first frame: now (it plays at now + cache)
        {40, 93600, 40, 0, -200},        // 40 ms of stamps, 40 ms later: on schedule
        {100, 97200, 80, 60, -140},      // arrived 60 ms behind schedule
        {0, 100800, 120, 20, -180},      // an early one
        {1500, 104400, 1640, 0, -250},   // > 1000 ms late: re-anchored at now, cache 250
        {40, 108000, 1680, 0, -250},
    });
    ASSERT_EQ(1u, notify.calls.size());
    EXPECT_EQ(250, notify.calls[0].cache);
    EXPECT_EQ(200, notify.calls[0].old);
    EXPECT_EQ(30, notify.calls[0].extra);
    EXPECT_EQ(250, clock.GetCacheTime());
    EXPECT_EQ(1, clock.GetVideoTimeInfo().nResets);
}

// A meeting stream whose first frame came slow (it waited for the encoder's start): the frames
// after it arrive ahead of its line. The RTC clock moves its line to the fastest frame, so a
// frame's tick is its arrival; a plain clock keeps the stall in every frame's delay. A cache
// change moves no tick.
TEST_F(StreamClockTest, AnRtcLineFollowsTheFastestFrameNotASlowFirstOne)
{
    CStreamClock &plain = clock;
    CRtcStreamClock rtc(7);
    rtc.SetSample(8000, 90000);
    rtc.SetCacheTime(200, 400, 30);
    struct Arrival {
        int advanceMs;
        uint32_t ts;
        Frame rtc, other;  // expected play tick and lateness on each clock (advance and ts unused)
    } rows[] = {
        {0, 0, {0, 0, 0, 0, 0}, {0, 0, 0, 0, -200}},                // the slow first frame
        {10, 9000, {0, 0, 10, 0, 0}, {0, 0, 100, -90, -290}},       // 100 ms of stamps 10 ms later
        {100, 18000, {0, 0, 110, 0, 0}, {0, 0, 200, -90, -290}},    // on the new line
        {130, 27000, {0, 0, 210, 30, 30}, {0, 0, 300, -60, -260}},  // 30 ms late: the line stays
        {70, 36000, {0, 0, 310, 0, 0}, {0, 0, 400, -90, -290}},     // back on it
        {95, 45000, {0, 0, 405, 0, 0}, {0, 0, 500, -95, -295}},     // 5 ms faster: followed
    };
    for (const Arrival &r : rows) {
        SCOPED_TRACE(r.ts);
        source.AdvanceMs(r.advanceMs);
        const uint32_t now = TuGetTickCount();
        int late = 0, absLate = 0;
        EXPECT_EQ(r.rtc.pts, rtc.GetVideoPTS(r.ts, now, nullptr, &late, &absLate) - start);
        EXPECT_EQ(r.rtc.late, late);
        EXPECT_EQ(r.rtc.absLate, absLate);
        EXPECT_EQ(r.other.pts, plain.GetVideoPTS(r.ts, now, nullptr, &late, &absLate) - start);
        EXPECT_EQ(r.other.late, late);
        EXPECT_EQ(r.other.absLate, absLate);
    }
    EXPECT_EQ(0, rtc.GetVideoTimeInfo().nResets);
    EXPECT_EQ(300, rtc.AdjustCacheTime(300));
    source.AdvanceMs(100);
    EXPECT_EQ(505u, rtc.GetVideoPTS(54000, TuGetTickCount()) - start);  // on its line, not 100 later
}

TEST_F(StreamClockTest, EarlyBeyondTheCheckAndTimeStampJumpsReanchor)
{
    RunVideo({
        {0, 0, 0, 0, -200},
        {0, 90000 * 2, 0, 0, -200},           // 2 s of stamps at once: > 1000 ms early
        {10, 90000 * 2 + 900, 10, 0, -200},
        {0, 90000 * 20, 10, 0, -200},         // a 18 s jump
    });
    EXPECT_TRUE(notify.calls.empty());
    EXPECT_EQ(2, clock.GetVideoTimeInfo().nResets);
}

TEST_F(StreamClockTest, TimeStampWrapKeepsTheOrder)
{
    uint32_t nearEnd = 0xffffffffu - 1800;  // 20 ms before the wrap
    RunVideo({
        {0, nearEnd, 0, 0, -200},
        {40, nearEnd + 3600, 40, 0, -200},  // wrapped to a small value
    });
    uint64_t ts64 = 0;
    clock.GetVideoPTS(nearEnd + 7200, TuGetTickCount(), &ts64);
    EXPECT_EQ(uint64_t(nearEnd) + 7200, ts64);
}

TEST_F(StreamClockTest, PlaybackStreamsKeepLateAndReorderedFramesOnTheirSchedule)
{
    clock.SetRealTime(false);
    RunVideo({
        {0, 0, 0, 0, -200},
        {3000, 3600, 40, 2960, 2760},    // badly late, still at its place
        {0, 90000 * 12, 3000, 0, -200},  // a 12 s jump re-anchors
        {40, 90000 * 12 + 3600, 3040, 0, -200},
        {40, 90000 * 12 - 3600 * 3, 2880, 200, 0},   // reordered 160 ms back: on its line
        {0, 90000 * 12 + 7200, 3080, 0, -200},
        {40, 90000 * 4, 3120, 0, -200},  // 8 s back, a new range seeked: re-anchors
        {40, 90000 * 4 + 3600, 3160, 0, -200},
    });
    EXPECT_TRUE(notify.calls.empty());
}

TEST_F(StreamClockTest, CacheChangesClampKeepTheAnchorsAndNotify)
{
    RunVideo({{0, 0, 0, 0, -200}});
    struct Case {
        int asked;
        int inForce;
    } cases[] = {{300, 300}, {1000, 400}, {50, 200}, {200, 200}};
    for (const Case &c : cases)
        EXPECT_EQ(c.inForce, clock.AdjustCacheTime(c.asked));
    ASSERT_EQ(3u, notify.calls.size());  // the last one changed nothing
    EXPECT_EQ(400, notify.calls[1].cache);
    EXPECT_EQ(300, notify.calls[1].old);
    clock.AdjustCacheTime(300);
    RunVideo({{40, 3600, 40, 0, -300}});  // the anchor stays; the caller adds the larger cache

    // A CResetStreamReq's values: that time stamp's tick is that tick.
    clock.ResetStream(250, 7200, start + 1000);
    RunVideo({{0, 10800, 1040, -1000, -1250}});
}

TEST_F(StreamClockTest, PlaySpeedScalesTheSpacing)
{
    clock.SetPlaySpeed(2.0);
    RunVideo({
        {0, 0, 0, 0, -200},
        {20, 3600, 20, 0, -200},  // 40 ms of stamps in 20 ms
    });
    clock.SetPlaySpeed(0);  // ignored
    EXPECT_EQ(2.0, clock.GetPlaySpeed());
}

TEST_F(StreamClockTest, AudioAndVideoAnchorSeparatelyAndResetsRestart)
{
    uint32_t now = TuGetTickCount();
    EXPECT_EQ(now, clock.GetAudioPTS(16000, now));
    EXPECT_EQ(now + 40, clock.GetAudioPTS(16320, now));  // 320 samples at 8 kHz = 40 ms
    EXPECT_EQ(now + 30, clock.GetVideoPTS(5, now + 30));  // its own anchor
    source.AdvanceMs(1);
    clock.ResetFirstFrame();
    EXPECT_EQ(now + 1, clock.GetAudioPTS(99999, now + 1));
    clock.AdjustCacheTime(300);
    clock.ResetAll();
    EXPECT_EQ(200, clock.GetCacheTime());
    EXPECT_EQ(0, clock.GetAudioTimeInfo().nResets);
}

TEST_F(StreamClockTest, VideoFollowsTheAudioReferenceOfTheSharedTimingInfo)
{
    CSharedTimingInfo *timing = new CSharedTimingInfo(7);
    uint32_t value = 0, tick = 0;
    EXPECT_FALSE(timing->GetAudioReference(value, tick));
    // The renderer plays audio of media time 5000 ms now.
    uint32_t now = TuGetTickCount();
    timing->PublishAudioReference(clock.ToMediaMs(40000, false), now);  // 40000 samples at 8 kHz
    ASSERT_TRUE(timing->GetAudioReference(value, tick));
    EXPECT_EQ(5000u, value);
    EXPECT_EQ(now, tick);
    CRtcStreamClock rtc(7);
    EXPECT_TRUE(rtc.IsRtcStream());
    struct Case {
        uint64_t videoTs64;
        int32_t offset;
    } cases[] = {{90 * 5000, 0}, {90 * 5120, 120}, {90 * 4900, -100}};
    for (const Case &c : cases)
        EXPECT_EQ(now + static_cast<uint32_t>(c.offset), rtc.GetVideoPlayTick(c.videoTs64, value, tick, now));
    timing->PublishAudioReference(1, 0);  // a tick of 0 still counts as published
    EXPECT_TRUE(timing->GetAudioReference(value, tick));
    EXPECT_EQ(1u, tick);
    timing->Release();
}

TEST_F(StreamClockTest, NetEqResetSetsItsValues)
{
    clock.SetNetEqResetStream(350, true, true);
    EXPECT_TRUE(clock.IsUseNetEq());
    EXPECT_TRUE(clock.IsNetEqReset());
    EXPECT_EQ(350, clock.GetCacheTime());
    CStreamClock plain(3);
    EXPECT_FALSE(plain.IsRtcStream());
    EXPECT_EQ(3, plain.GetSessionID());
}
