// The rate limit of log lines that peers cause: one line per interval, the rest counted and
// reported with the next line let through. Time is given by hand.
#include "orx/log/orx_log_rate.h"

#include <gtest/gtest.h>

#include <vector>

TEST(LogRateLimit, OneLinePerIntervalAndTheHeldBackCountWithTheNext)
{
    COrxLogRateLimit limit(1000);
    struct Step {
        int64_t nowMs;
        bool admitted;
        uint64_t suppressed;  // when admitted
    };
    const std::vector<Step> steps = {
        {5000, true, 0},                                    // the first line goes out
        {5001, false, 0}, {5500, false, 0}, {5999, false, 0}, // a flood within the second
        {6000, true, 3},                                    // a second later: it says 3
        {6400, false, 0},
        {9000, true, 1},
        {20000, true, 0},                                   // quiet time: nothing to report
    };
    for (const Step &s : steps) {
        uint64_t suppressed = 99;
        EXPECT_EQ(limit.Admit(s.nowMs, suppressed), s.admitted) << s.nowMs;
        if (s.admitted) {
            EXPECT_EQ(suppressed, s.suppressed) << s.nowMs;
        }
    }
}
