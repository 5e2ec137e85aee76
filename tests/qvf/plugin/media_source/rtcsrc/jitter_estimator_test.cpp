// The video jitter estimator on a clock driven by hand: frame delays from time stamps and
// arrival times (wraps, reordering), the estimate's low-frame-rate rules, the round-trip
// filter's cap, and the play cache it gives a 10 fps stream with big key frames.
#include "qvf/plugin/media_source/rtcsrc/jitter_estimator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "qvf/plugin/media_source/rtcsrc/rtcsrc_cache.h"

namespace {

class HandClock : public Clock {
public:
    int64_t NowMicros() override { return us; }
    int64_t NowMillis() override { return us / 1000; }
    int64_t us = 1000000;
};

}  // namespace

TEST(FrameDelayMeter, DelaysFollowTimeStampsAcrossWrapsAndRefuseReorderedFrames)
{
    struct Step {
        uint32_t ts;
        int64_t nowMs;
        bool accepted;
        int64_t delay;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"first frame 0, 33 ms of time stamps arriving after 40 ms gives 7",
         {{90000, 5000, true, 0}, {93000, 5040, true, 7}}},
        {"an older time stamp without a wrap is refused and changes nothing",
         {{90000, 5000, true, 0}, {89000, 5010, false, 0}, {93000, 5040, true, 7}}},
        {"a wrap from 0xFFFFFF00 to 256 is 512 ticks, about 6 ms",
         {{0xFFFFFF00u, 5000, true, 0}, {256, 5006, true, 0}}},
    };
    for (const Case &c : cases) {
        FrameDelayMeter meter;
        meter.ResetDelay(4000);
        for (const Step &s : c.steps) {
            int64_t delay = -1;
            EXPECT_EQ(s.accepted, meter.ComputeDelay(s.ts, s.nowMs, delay)) << c.name;
            EXPECT_EQ(s.delay, delay) << c.name;
        }
    }
    FrameDelayMeter wrapped;
    int64_t delay = 0;
    wrapped.ComputeDelay(0xFFFFFF00u, 100, delay);
    wrapped.ComputeDelay(256, 200, delay);
    EXPECT_EQ(6, wrapped.m_nLastTsDiffMs);
    EXPECT_EQ(1, wrapped.m_nWraps);
}

namespace {

// Feeds frames of alternating sizes at the given interval (µs), arriving on time.
void FeedFrames(VCMJitterEstimator &est, HandClock &clock, int frames, int64_t intervalUs)
{
    for (int i = 0; i < frames; ++i) {
        clock.us += intervalUs;
        est.AddFrameSample(i % 3, i % 2 ? 1200 : 900);
    }
}

}  // namespace

TEST(VCMJitterEstimator, EstimateFollowsTheLowFrameRateRules)
{
    struct Case {
        const char *name;
        int64_t intervalUs;  // 0: a single frame, no interval yet
        double factor;       // share of the unscaled estimate, -1 = truncated unscaled
    } cases[] = {
        {"no interval yet: unscaled", 0, -1},
        {"3 fps: 0", 333333, 0.0},
        {"7.5 fps: half", 133333, 0.5},
        {"30 fps: all", 33333, 1.0},
    };
    for (const Case &c : cases) {
        HandClock clock;
        VCMJitterEstimator est(&clock);
        if (c.intervalUs == 0)
            est.AddFrameSample(5, 1000);
        else
            FeedFrames(est, clock, 40, c.intervalUs);
        double unscaled = est.UnscaledMs();
        EXPECT_GE(unscaled, 11.0) << c.name;
        EXPECT_LE(unscaled, 10010.0) << c.name;
        int expected = c.factor < 0 ? static_cast<int>(unscaled) : static_cast<int>(c.factor * unscaled + 0.5);
        EXPECT_EQ(expected, est.EstimateMs(0.0)) << c.name;
    }
}

TEST(VCMJitterEstimator, ZeroSizedFramesChangeNothingAndJitterRaisesTheEstimate)
{
    HandClock clock;
    VCMJitterEstimator calm(&clock), rough(&clock);
    for (int i = 0; i < 60; ++i) {
        clock.us += 33333;
        calm.AddFrameSample(0, 1000);
        rough.AddFrameSample(i % 2 ? 60 : -60, 1000);
    }
    double mean = calm.MeanFrameSize(), noise = calm.NoiseVar(), slope = calm.Slope();
    calm.AddFrameSample(500, 0);
    EXPECT_EQ(mean, calm.MeanFrameSize());
    EXPECT_EQ(noise, calm.NoiseVar());
    EXPECT_EQ(slope, calm.Slope());
    EXPECT_GT(rough.EstimateMs(0.0), calm.EstimateMs(0.0) + 50);
}

TEST(RoundTripFilter, SamplesAreCappedAndZeroIsIgnoredUntilTheFirstSample)
{
    RoundTripFilter rtt;
    rtt.Update(0);
    EXPECT_EQ(0, rtt.PeakRtt());
    rtt.Update(5000);
    EXPECT_EQ(3000, rtt.PeakRtt());
    EXPECT_DOUBLE_EQ(3000.0, rtt.MeanRtt());
}

// A 10 fps meeting stream (90 kHz stamps) through the delay meter, the estimator and the play
// cache choice (frames path, clock cache 200, maximum 1000), as the source runs them: on a
// clean link the frame-size share of big key frames stays a few ms, so the cache rests at its
// floor; only real jitter raises it, and never past the maximum.
TEST(VCMJitterEstimator, ATenFpsStreamOnACleanLinkKeepsTheCacheAtItsFloor)
{
    struct Case {
        const char *name;
        uint32_t keySize;      // every 30th frame; the others 1500 bytes
        int stalled;           // frames 1 to this of every ten wait for the next one's time
        int minCache, maxCache;
    } cases[] = {
        {"clean, 60 KB key frames", 60000, 0, 200, 200},
        {"clean, 200 KB key frames", 200000, 0, 200, 200},
        {"a 100 ms stall a second", 60000, 1, 200, 200},
        {"a 400 ms stall a second", 60000, 4, 250, 1000},
    };
    for (const Case &c : cases) {
        HandClock clock;
        VCMJitterEstimator est(&clock);
        FrameDelayMeter meter;
        meter.ResetDelay(clock.NowMillis());
        RtcsrcCacheInputs in;
        in.initCache = 200;
        in.maxCache = 1000;
        int cache = 0, largestEstimate = 0;
        const int64_t start = clock.us;
        for (int i = 0; i < 300; ++i) {
            const uint32_t size = i % 30 == 0 ? c.keySize : 1500;
            // Sent every 100 ms; a key frame takes its bytes' time at 100 Mbit/s on the way.
            const int sentAt = i % 10 >= 1 && i % 10 <= c.stalled ? i - i % 10 + c.stalled + 1 : i;
            clock.us = start + sentAt * 100000LL + size * 8 / 100;
            int64_t delay = 0;
            ASSERT_TRUE(meter.ComputeDelay(static_cast<uint32_t>(1000 + i * 9000), clock.NowMillis(), delay));
            est.AddFrameSample(delay, size);
            const int estimate = est.EstimateMs(0.0);
            largestEstimate = i >= 30 ? std::max(largestEstimate, estimate) : largestEstimate;
            const RtcsrcCacheChoice choice = RtcsrcChoosePlayCache(estimate, in);
            if (choice.announce)
                in.lastResetCache = choice.cache;
            cache = choice.cache;
        }
        EXPECT_GE(cache, c.minCache) << c.name << " (largest estimate " << largestEstimate << ")";
        EXPECT_LE(cache, c.maxCache) << c.name << " (largest estimate " << largestEstimate << ")";
        if (c.stalled == 0) {
            EXPECT_LT(largestEstimate, 40) << c.name;
        }
    }
}
