// The screen source's arithmetic: region check and alignment, frame rates and intervals, the
// magnifier's source rectangle and the pacing schedule of the capture loop.
#include "qvf/plugin/vcap_screen/capture_rules.h"

#include <gtest/gtest.h>

namespace {

using vcapscreen::SRegion;

TEST(VcapScreenRules, RegionsOfA1366By768ScreenFitAlignAndKeepTheirOrigin)
{
    struct Case {
        const char *name;
        SRegion in;
        bool fits;
        SRegion out;  // after alignment
    };
    const Case cases[] = {
        {"whole screen", {0, 0, 1366, 768}, true, {0, 0, 1344, 768}},
        {"no area", {0, 0, 0, 0}, false, {0, 0, 1344, 768}},
        {"no height", {5, 5, 100, 0}, false, {0, 0, 1344, 768}},
        {"one pixel too wide", {1, 0, 1366, 768}, false, {0, 0, 1344, 768}},
        {"one pixel too high", {0, 1, 1366, 768}, false, {0, 0, 1344, 768}},
        {"small", {0, 0, 20, 20}, true, {0, 0, 16, 16}},
        {"below sixteen", {3, 4, 7, 1}, true, {3, 4, 16, 16}},
        {"origin kept", {100, 50, 200, 100}, true, {100, 50, 176, 80}},
        {"multiples stay", {0, 0, 1280, 720}, true, {0, 0, 1280, 720}},
        {"sum wraps", {0xFFFFFFF0u, 0, 0x20, 16}, false, {0, 0, 1344, 768}},
        {"negative width", {0, 0, 0xFFFFFFFFu, 16}, false, {0, 0, 1344, 768}},
    };
    for (const Case &c : cases) {
        SRegion r = c.in;
        EXPECT_EQ(vcapscreen::FitRegion(1366, 768, &r), c.fits) << c.name;
        r.width = vcapscreen::AlignRegionSize(r.width);
        r.height = vcapscreen::AlignRegionSize(r.height);
        EXPECT_EQ(r.x, c.out.x) << c.name;
        EXPECT_EQ(r.y, c.out.y) << c.name;
        EXPECT_EQ(r.width, c.out.width) << c.name;
        EXPECT_EQ(r.height, c.out.height) << c.name;
    }
    EXPECT_EQ(vcapscreen::AlignDown16(1080), 1056);
    EXPECT_EQ(vcapscreen::AlignDown16(1050), 1024);
    EXPECT_EQ(vcapscreen::AlignDown16(1920), 1920);
    EXPECT_EQ(vcapscreen::PadUp16(1366), 1376);
    EXPECT_EQ(vcapscreen::PadUp16(700), 704);
    EXPECT_EQ(vcapscreen::PadUp16(1008), 1008);
}

TEST(VcapScreenRules, RatesAboveThirtyAreThirtyAndZeroIsTen)
{
    const struct {
        uint32_t rate, stored, interval;
    } cases[] = {{60, 30, 33}, {30, 30, 33}, {12, 12, 83}, {10, 10, 100}, {7, 7, 142},
                 {3, 3, 333},  {1, 1, 1000}, {0, 10, 100}};
    for (const auto &c : cases) {
        EXPECT_EQ(vcapscreen::ClampFrameRate(c.rate), c.stored) << c.rate;
        EXPECT_EQ(vcapscreen::IntervalMs(c.rate), c.interval) << c.rate;
    }
}

TEST(VcapScreenRules, MagnifierSourceIsTheAlignedRegionOrTheAlignedScreenAtItsRightEdge)
{
    struct Case {
        int32_t x, y, w, h;
        vcapscreen::SSourceRect out;
    };
    const Case cases[] = {
        {0, 0, 1344, 768, {0, 0, 1344, 768}},
        {0, 0, 20, 20, {0, 0, 16, 16}},      // aligns to 0, raised to 16
        {0, 0, 0, 768, {22, 0, 1344, 768}},  // no width: the whole screen
        {0, 0, 1366, 768, {0, 0, 1344, 768}},
        {10, 0, 1366, 768, {22, 0, 1344, 768}},  // leaves the screen
        {100, 200, 333, 100, {100, 200, 304, 80}},
    };
    for (const Case &c : cases) {
        const vcapscreen::SSourceRect r = vcapscreen::MagSourceRect(c.x, c.y, c.w, c.h, 1366, 768);
        EXPECT_EQ(r.x, c.out.x) << c.x << "," << c.y << " " << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.out.y);
        EXPECT_EQ(r.width, c.out.width);
        EXPECT_EQ(r.height, c.out.height);
    }
}

// Frame n of a run is due at start + n * interval; the wait never exceeds one interval. A round
// that ends past the next frame's due time takes that frame at once on the same schedule; a run a
// whole interval behind is not caught up but started over at once. Times in ms here, in us to the
// pacer.
TEST(VcapScreenRules, PacerKeepsTheScheduleAndStartsOverWhenBehind)
{
    const auto us = [](int64_t ms) { return ms * 1000; };
    vcapscreen::CCapturePacer pacer;
    pacer.Start(us(1000));
    struct Round {
        int64_t begin;  // at the head of the round
        bool newRun;
        int64_t end;    // after the frame
        int64_t wait;
        uint32_t index;  // frames taken in the run
    };
    const Round rounds[] = {
        {1000, false, 1030, 70, 1},   // due at 1100
        {1100, false, 1100, 100, 2},  // due at 1200: a full interval
        {1200, false, 1290, 10, 3},   // late but not behind
        {1300, false, 1350, 50, 4},
        {1400, false, 1500, 0, 5},    // frame 5 due at 1500, the round ended on it: at once
        {1500, false, 1640, 0, 6},    // frame 6 due at 1600, 40 late: at once, the same run
        {1640, false, 1650, 50, 7},   // back on the schedule: frame 7 due at 1700
        {1700, false, 1900, 0, 8},    // frame 8 due at 1800, a whole interval behind
        {1900, true, 1910, 90, 1},    // a new run begins at once, at 1900
        {2000, false, 2005, 95, 2},
        {2100, false, 2000, 100, 3},  // a clock that stood still: at most one interval
    };
    for (const Round &r : rounds) {
        EXPECT_EQ(pacer.BeginRound(us(r.begin)), r.newRun) << r.begin;
        EXPECT_EQ(pacer.EndRound(us(r.end), us(100)), us(r.wait)) << r.begin;
        EXPECT_EQ(pacer.FrameIndex(), r.index) << r.begin;
    }
    EXPECT_EQ(1900u, pacer.StartTick());
    // By the rate: rounds that take no time end 30 frames exactly one second later (whole 33 ms
    // intervals gave 30.3 a second), each wait at most one interval.
    pacer.Start(us(5000));
    int64_t now = us(5000);
    for (int n = 0; n < 30; ++n) {
        EXPECT_FALSE(pacer.BeginRound(now));
        now += pacer.EndRoundAtRate(now, 30);
    }
    EXPECT_EQ(us(6000), now);
    EXPECT_EQ(33334, pacer.EndRoundAtRate(us(5100), 30));
    // Rounds of 20 ms whose every fifth is 15 ms longer still take 30 frames a second: such a
    // round ends past the next frame's due time, and a whole interval's wait after it dropped a
    // frame each time (75 in three seconds).
    pacer.Start(us(10000));
    now = us(10000);
    int frames = 0;
    for (int round = 0; now < us(13000); ++round) {
        pacer.BeginRound(now);
        now += us(20 + (round % 5 == 4 ? 15 : 0));
        ++frames;
        now += pacer.EndRoundAtRate(now, 30);
    }
    EXPECT_EQ(90, frames);
}

}  // namespace
