// CDropFrameRate as one table: which capture times pass from one rate to another, and the
// limiter's answers to an output rate of 0, a long gap and a time before the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvf/plugin/vencode/drop_frame_rate.h"
#include "support/orx_test_logcapture.h"

namespace {

std::vector<int> Passed(CDropFrameRate &limiter, const std::vector<int> &times)
{
    std::vector<int> out;
    for (int t : times)
        if (!limiter.IsDropFrame(t))
            out.push_back(t);
    return out;
}

std::vector<int> Every(int stepMs, int untilMs, int from = 0)
{
    std::vector<int> out;
    for (int t = from; t <= untilMs; t += stepMs)
        out.push_back(t);
    return out;
}

TEST(DropFrameRate, KeepsTheOutputRateByCaptureTime)
{
    struct Case {
        const char *name;
        int in, out;
        std::vector<int> times;
        std::vector<int> passed;
        int initResult;
    };
    const Case cases[] = {
        {"25 to 15", 25, 15, Every(40, 400), {0, 80, 160, 200, 280, 320, 400}, 0},
        {"15 to 25 drops nothing", 15, 25, Every(66, 660), Every(66, 660), 0},
        {"same rate drops nothing", 25, 25, Every(40, 400), Every(40, 400), 0},
        {"output 0 drops nothing", 25, 0, Every(40, 400), Every(40, 400), -1},
        // k-th frame of a window at k x 1000 / 6 ms: output + 1 a second at most.
        {"25 to 5", 25, 5, Every(40, 1000), {0, 200, 360, 520, 680, 840, 1000}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CDropFrameRate limiter;
        EXPECT_EQ(limiter.Init(c.in, c.out), c.initResult);
        EXPECT_EQ(Passed(limiter, c.times), c.passed);
    }
}

TEST(DropFrameRate, ThirtyToFifteenKeepsSixteenASecondOverMinutes)
{
    CDropFrameRate limiter;
    ASSERT_EQ(limiter.Init(30, 15), 0);
    // 33/34 ms steps of a 30 fps camera for two minutes, across the 32-bit wrap of the clock.
    int kept = 0, n = 0;
    for (int64_t t = 4294967295LL - 60000; n < 3600; ++n, t += (n % 3 == 0) ? 34 : 33)
        kept += limiter.IsDropFrame(static_cast<int32_t>(static_cast<uint32_t>(t))) ? 0 : 1;
    // 16 in every window of 1033 ms and a bit: between 15 and 17 a second.
    EXPECT_GE(kept, 1800);
    EXPECT_LE(kept, 2040);
}

TEST(DropFrameRate, OutputChangesGapsAndEarlyTimes)
{
    orxtest::LogCapture log(LOG_GRADE_INFO);
    CDropFrameRate limiter;
    ASSERT_EQ(limiter.Init(25, 10), 0);
    EXPECT_TRUE(limiter.IsActive());
    EXPECT_FALSE(limiter.IsDropFrame(1000));
    EXPECT_TRUE(limiter.IsDropFrame(1040));
    // A time before the window start is dropped while the window holds frames.
    EXPECT_TRUE(limiter.IsDropFrame(900));
    // 2.5 s later: logged, and a new window starts with this frame.
    EXPECT_FALSE(limiter.IsDropFrame(3500));
    EXPECT_NE(log.Lines().find("drop frame time offset is large than 2s"), std::string::npos);
    EXPECT_TRUE(limiter.IsDropFrame(3540));

    EXPECT_EQ(limiter.SetOutputFps(0), -1);
    EXPECT_FALSE(limiter.IsActive());
    EXPECT_FALSE(limiter.IsDropFrame(3580));
    EXPECT_NE(log.Lines().find("encode video output fps 0"), std::string::npos);

    EXPECT_EQ(limiter.SetOutputFps(12), 0);
    EXPECT_TRUE(limiter.IsActive());
    EXPECT_NE(log.Lines().find("encode video drop framerate init successfully, org_input 25, output 12"),
              std::string::npos);
    EXPECT_EQ(limiter.SetOutputFps(30), 0);
    EXPECT_FALSE(limiter.IsActive());
}

}  // namespace
