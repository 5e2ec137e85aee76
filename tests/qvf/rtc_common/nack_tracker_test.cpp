// The audio loss tracker: what it asks for after each packet, for reordering, gaps, the
// consumer's position, the 51-packet window, jumps beyond it and sequence-number wrap; and its
// own operations (threshold, sample rate, received and decoded positions, the rtt-filtered
// list, list limit, restart).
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

// One tracker operation and, for 'M', the list it must give.
struct TrackerOp {
    char op;      // R received, D decoded, M MissingList, L SetListLimit, S SetSampleRate, X Restart
    int64_t a;    // sequence number, rtt, limit or rate
    uint32_t ts;  // timestamp
    std::vector<uint16_t> list;
};

TrackerOp Recv(uint16_t seq, uint32_t ts) { return {'R', seq, ts, {}}; }
TrackerOp Dec(uint16_t seq, uint32_t ts) { return {'D', seq, ts, {}}; }
TrackerOp Missing(int64_t rtt, std::vector<uint16_t> list) { return {'M', rtt, 0, list}; }
TrackerOp Do(char op, int64_t a = 0) { return {op, a, 0, {}}; }

const uint32_t kUnknown = NackTracker::UNKNOWN_TIMESTAMP;

TEST(NackTracker, OperationsKeepListTimesAndLimitAsScripted)
{
    struct TrackerCase {
        const char *name;
        int32_t threshold;
        std::vector<TrackerOp> ops;
        size_t count;  // entries at the end
    };
    // 960 RTP units a packet at 16 kHz: 60 ms a packet.
    const std::vector<TrackerCase> cases = {
        {"threshold 2: a gap is missing only once two newer numbers passed it", 2,
         {Recv(10, 9600), Recv(14, 13440), Missing(0, {11}), Recv(15, 14400), Missing(0, {11, 12})}, 3},
        {"the list leaves out what plays within the rtt", 2,
         {Recv(10, 9600), Recv(15, 14400), Missing(59, {11, 12}), Missing(60, {12}), Missing(120, {})}, 4},
        {"decoding the same number again moves every time 10 ms closer", 2,
         {Recv(10, 9600), Recv(15, 14400), Dec(10, 9600), Missing(59, {11, 12}), Dec(10, 9600),
          Missing(50, {12}), Missing(49, {11, 12}), Dec(10, 9600), Dec(10, 9600), Dec(10, 9600), Dec(10, 9600),
          Dec(10, 9600), Missing(0, {12}), Dec(11, 10560), Missing(0, {12})},
         3},
        {"an unknown decoded timestamp is estimated from the last packet received", 2,
         {Recv(10, 9600), Recv(14, 13440), Dec(12, kUnknown), Recv(16, 15360), Missing(59, {13}), Missing(60, {})}, 2},
        {"a limit trims the oldest", 2,
         {Recv(0, 0), Recv(100, 96000), Do('L', 50), Missing(0, Range(50, 97)), Do('L', 0), Do('L', 501)}, 50},
        {"48 kHz: 960 units are 20 ms", 2,
         {Do('S', 48000), Recv(10, 9600), Recv(14, 13440), Missing(19, {11}), Missing(20, {}), Do('S', 500),
          Recv(17, 16320), Missing(39, {12, 13})},
         5},
        {"Restart keeps threshold and limit and forgets the rest", 3,
         {Do('S', 48000), Do('L', 5), Recv(0, 0), Recv(9, 8640), Do('X'), Recv(0, 0), Recv(20, 19200),
          Missing(899, {15, 16})},
         5},
        {"an estimate behind the playout point is not listed", 2,
         {Recv(10, 9600), Recv(11, 10560), Recv(15, 11520), Dec(11, kUnknown), Missing(-31, {12}), Missing(0, {})},
         3},
        {"an old packet only leaves the list", 2,
         {Recv(10, 9600), Recv(15, 14400), Recv(12, 11520), Recv(9, 8640), Missing(0, {11}), Recv(11, 10560),
          Missing(0, {})},
         2},
        {"a jump of half the range keeps only the last limit numbers", 2,
         {Do('L', 20), Recv(0, 0), Recv(32768, 32768u * 960), Missing(0, Range(32748, 32765))}, 20},
    };
    for (const TrackerCase &c : cases) {
        NackTracker tracker(c.threshold);
        for (size_t i = 0; i < c.ops.size(); ++i) {
            const TrackerOp &op = c.ops[i];
            const uint16_t seq = static_cast<uint16_t>(op.a);
            switch (op.op) {
            case 'R': tracker.OnReceived(seq, op.ts); break;
            case 'D': tracker.OnDecoded(seq, op.ts); break;
            case 'M': EXPECT_EQ(tracker.MissingList(op.a), op.list) << c.name << ", step " << i; break;
            case 'L': tracker.SetListLimit(static_cast<int>(op.a)); break;
            case 'S': tracker.SetSampleRate(static_cast<int>(op.a)); break;
            case 'X': tracker.Restart(); break;
            }
        }
        EXPECT_EQ(tracker.MissingCount(), c.count) << c.name;
    }
}

} // namespace
