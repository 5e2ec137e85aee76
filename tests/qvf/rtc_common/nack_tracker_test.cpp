// The audio loss tracker: what it asks for after each packet, for reordering, gaps, the
// consumer's position, the 51-packet window, jumps beyond it and sequence-number wrap.
#include "qvf/rtc_common/nack_tracker.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Step {
    uint16_t seq;
    int32_t played;                // the consumer's position, -1 unknown
    std::vector<uint16_t> nack;    // asked for after this packet
};

std::vector<uint16_t> Range(uint16_t from, uint16_t to)
{
    std::vector<uint16_t> r;
    for (uint16_t n = from; n <= to; ++n)
        r.push_back(n);
    return r;
}

std::vector<uint16_t> Join(std::vector<uint16_t> a, const std::vector<uint16_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    const char *name;
    std::vector<Step> steps;
};

TEST(NackTracker, AsksOnlyForGapsBeyondTheReorderMarginBeforeTheirPlayout)
{
    const std::vector<Case> cases = {
        {"in order", {{0, -1, {}}, {1, -1, {}}, {2, -1, {}}, {3, -1, {}}}},
        {"reordered by one", {{0, -1, {}}, {1, -1, {}}, {3, -1, {}}, {2, -1, {}}, {4, -1, {}}}},
        {"reordered by two", {{0, -1, {}}, {1, -1, {}}, {4, -1, {}}, {2, -1, {}}, {3, -1, {}}, {5, -1, {}}}},
        {"gap of three asks for the oldest at once, later ones as they fall behind",
         {{0, -1, {}}, {1, -1, {}}, {5, -1, {2}}, {6, -1, {2, 3}}, {2, -1, {3}}, {7, -1, {3, 4}}, {3, -1, {4}},
          {4, -1, {}}}},
        {"numbers the consumer passed are no longer asked for",
         {{0, -1, {}}, {1, -1, {}}, {6, -1, {2, 3}}, {7, 3, {4}}, {8, 6, {}}}},
        {"missing numbers leave the 51-packet window",
         {{0, -1, {}}, {5, -1, {1, 2}}, {50, -1, Join(Range(1, 4), Range(6, 47))},
          {57, -1, Join(Range(6, 49), Range(51, 54))}}},
        {"a jump beyond the window starts over without asking",
         {{0, -1, {}}, {5, -1, {1, 2}}, {57, -1, {}}, {58, -1, {}}, {62, -1, {59}}}},
        {"a half-range jump starts over", {{0, -1, {}}, {32767, -1, {}}, {32768, -1, {}}, {1, -1, {}}}},
        {"wrap", {{65534, -1, {}}, {65535, -1, {}}, {3, -1, {0}}, {4, -1, {0, 1}}}},
    };
    for (const Case &c : cases) {
        NackTracker tracker;
        size_t i = 0;
        const uint16_t first = c.steps.front().seq;
        for (const Step &s : c.steps) {
            uint32_t ts = static_cast<uint16_t>(s.seq - first) * 960u;  // 960 units a packet
            EXPECT_EQ(tracker.OnPacket(s.seq, ts, s.played), s.nack)
                << c.name << ", step " << i;
            ++i;
        }
    }
}

TEST(NackTracker, NumbersWhosePlayoutIsTooCloseAreDropped)
{
    NackTracker tracker;
    tracker.OnPacket(0, 0, -1);
    // 960 units a packet at 16 units a ms: 1 is due 60 ms after 0. The consumer standing at 0
    // takes 10 ms off every missing number with each packet.
    EXPECT_EQ(tracker.OnPacket(5, 5 * 960, 0), (std::vector<uint16_t>{1, 2}));  // 50 ms left for 1
    EXPECT_EQ(tracker.OnPacket(5, 5 * 960, 0), (std::vector<uint16_t>{1, 2}));  // 40
    EXPECT_EQ(tracker.OnPacket(5, 5 * 960, 0), (std::vector<uint16_t>{1, 2}));  // 30
    EXPECT_EQ(tracker.OnPacket(5, 5 * 960, 0), (std::vector<uint16_t>{2}));     // 20: too close
    EXPECT_EQ(tracker.GetTimestampStep(), 960u);
    tracker.OnPacket(5, 5 * 960, 0);
    tracker.OnPacket(5, 5 * 960, 0);
    EXPECT_EQ(tracker.MissingCount(), 3u);  // 1 ran out of time and left the map
}

} // namespace
