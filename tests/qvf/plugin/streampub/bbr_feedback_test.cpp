// The BBR publisher's feedback parser as one table of datagrams (sizes, header words, chunk kinds,
// invalid symbols, cut runs, deltas past the end), the conversion into arrival times across the
// 24-bit reference wrap, and the pacer on a manual clock: intervals from rate and size, the
// 200 ms escape from a full window, the queue order of first sends and retransmissions and the
// sender's answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/streampub/bbr_feedback.h"
#include "qvf/plugin/streampub/bbr_paced_sender.h"

namespace {

void Put16(std::vector<uint8_t> &v, uint16_t x)
{
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}

// A feedback datagram: header fields, then chunks and delta bytes; the length word is the size
// unless lengthAdjust moves it.
std::vector<uint8_t> Feedback(uint16_t base, uint16_t count, uint32_t reference, const std::vector<uint16_t> &chunks,
                              const std::vector<uint8_t> &deltas, int lengthAdjust = 0, uint32_t magic = 0xB15B,
                              int32_t feedbackTime = 400)
{
    std::vector<uint8_t> v(4, 0);
    Put16(v, static_cast<uint16_t>(magic >> 16));
    Put16(v, static_cast<uint16_t>(magic));
    Put16(v, static_cast<uint16_t>(static_cast<uint32_t>(feedbackTime) >> 16));
    Put16(v, static_cast<uint16_t>(feedbackTime));
    Put16(v, base);
    Put16(v, count);
    v.push_back(static_cast<uint8_t>(reference >> 16));
    v.push_back(static_cast<uint8_t>(reference >> 8));
    v.push_back(static_cast<uint8_t>(reference));
    v.push_back(9);
    for (uint16_t c : chunks)
        Put16(v, c);
    v.insert(v.end(), deltas.begin(), deltas.end());
    const uint32_t len = static_cast<uint32_t>(static_cast<int>(v.size()) + lengthAdjust);
    v[0] = static_cast<uint8_t>(len >> 24);
    v[1] = static_cast<uint8_t>(len >> 16);
    v[2] = static_cast<uint8_t>(len >> 8);
    v[3] = static_cast<uint8_t>(len);
    return v;
}

struct Got {
    uint16_t seq;
    int16_t delta;
    bool operator==(const Got &o) const { return seq == o.seq && delta == o.delta; }
};

TEST(TransportFeedbackParse, TableOfDatagrams)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        bool ok;
        std::vector<Got> received;
    };
    std::vector<uint8_t> tooShort = Feedback(1, 1, 0, {0x2001}, {4});
    tooShort.resize(21);
    tooShort[3] = 21;
    const Case cases[] = {
        {"run of one received, one-byte delta", Feedback(100, 1, 0, {0x2001}, {4}), true, {{100, 4}}},
        {"21 bytes", tooShort, false, {}},
        {"length word one more than the size", Feedback(100, 1, 0, {0x2001}, {4}, 1), false, {}},
        {"wrong magic", Feedback(100, 1, 0, {0x2001}, {4}, 0, 0xB15C), false, {}},
        {"status count 0", Feedback(100, 0, 0, {0x2001}, {4}), false, {}},
        {"run cut to the statuses left",
         Feedback(65534, 3, 0, {0x2064}, {1, 2, 3}),
         true,
         {{65534, 1}, {65535, 2}, {0, 3}}},
        {"run of large deltas, signed", Feedback(7, 2, 0, {0x4002}, {0xFF, 0xF0, 0x01, 0x00}), true, {{7, -16}, {8, 256}}},
        {"two-bit vector: 1, 0, 2 then cut",
         Feedback(10, 3, 0, {0xC000 | 1 << 12 | 0 << 10 | 2 << 8}, {5, 0x00, 0x07}),
         true,
         {{10, 5}, {12, 7}}},
        {"two-bit vector with symbol 3", Feedback(10, 2, 0, {0xC000 | 1 << 12 | 3 << 10}, {5}), false, {}},
        {"one-bit vector over fourteen, then a run",
         Feedback(20, 16, 0, {0x8000 | 0x2001, 0x2002}, {1, 2, 3, 4}),
         true,
         {{20, 1}, {33, 2}, {34, 3}, {35, 4}}},
        {"delta past the end", Feedback(100, 2, 0, {0x2002}, {4}), false, {}},
        {"chunks past the end", Feedback(100, 30, 0, {0x200A}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), false, {}},
        {"run-length of not-received symbols has no deltas", Feedback(5, 4, 0, {0x0003, 0x2001}, {9}), true, {{8, 9}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TransportFeedback fb;
        EXPECT_EQ(fb.Parse(c.bytes.data(), c.bytes.size()), c.ok);
        if (!c.ok)
            continue;
        std::vector<Got> got;
        for (const auto &r : fb.m_received)
            got.push_back({r.seq, r.delta});
        EXPECT_EQ(got, c.received);
        EXPECT_EQ(fb.m_nFeedbackTime, 400);
        EXPECT_EQ(fb.m_nFeedbackCount, 9);
    }
}

TEST(TransportFeedbackTimeline, ArrivalTimesAndTheReferenceWrapMovesForward)
{
    CFeedbackTimeline timeline;
    timeline.Reset();
    TransportFeedback fb;
    auto bytes = Feedback(1, 3, 0x7FFFFF, {0x2003}, {4, 8, 2});  // 1, 3, 3.5 ms after the reference
    ASSERT_TRUE(fb.Parse(bytes.data(), bytes.size()));
    EXPECT_EQ(fb.m_nReferenceTime, 0x7FFFFF);
    auto packets = timeline.GetPacketFeedbackVector(fb, 50000);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].m_nArrivalMs, 50001);
    EXPECT_EQ(packets[1].m_nArrivalMs, 50003);
    EXPECT_EQ(packets[2].m_nArrivalMs, 50003);  // 3.5 ms, whole milliseconds
    EXPECT_EQ(packets[0].m_nFeedbackMs, 50100);  // 400 × 250 µs
    EXPECT_EQ(packets[2].m_nSeq, 3);
    // 7F FF FF -> 80 00 00 (signed: -2^23) is the next 64 ms step, not 2^24 steps back.
    bytes = Feedback(4, 1, 0x800000, {0x2001}, {0});
    ASSERT_TRUE(fb.Parse(bytes.data(), bytes.size()));
    EXPECT_EQ(fb.m_nReferenceTime, -0x800000);
    packets = timeline.GetPacketFeedbackVector(fb, 99999);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(timeline.GetTimeBaseMs(), 50064);
    EXPECT_EQ(packets[0].m_nArrivalMs, 50064);
    // And back across the wrap by one step.
    bytes = Feedback(5, 1, 0x7FFFFF, {0x2001}, {0});
    ASSERT_TRUE(fb.Parse(bytes.data(), bytes.size()));
    timeline.GetPacketFeedbackVector(fb, 0);
    EXPECT_EQ(timeline.GetTimeBaseMs(), 50000);
}

// ---------------------------------------------------------------- pacer

class FeedbackTime : public SystemClock {
public:
    int64_t TimeInMicroseconds() const override { return ms * 1000; }
    int64_t TimeInMilliseconds() const override { return ms; }
    int64_t ms = 1000000;
};

class Sender : public PacketSender {
public:
    int TimeToSendPacket(uint32_t, uint16_t seq, int64_t, bool appLimited, bool retransmission,
                         const PacedPacketInfo &info) override
    {
        EXPECT_EQ(info.probe_cluster_id, -1);
        sent.push_back(seq);
        retrans.push_back(retransmission);
        limited.push_back(appLimited);
        if (!answers.empty()) {
            const int a = answers.front();
            answers.erase(answers.begin());
            return a;
        }
        return SENT;
    }
    size_t TimeToSendPadding(size_t, const PacedPacketInfo &) override { return 0; }
    std::vector<uint16_t> sent;
    std::vector<bool> retrans, limited;
    std::vector<int> answers;
};

TEST(BbrPacedSender, IntervalFollowsRateAndSize)
{
    FeedbackTime clock;
    Sender sender;
    BbrPacedSender pacer(&clock, &sender);
    pacer.SetPacingRates(100000, 1000000);
    pacer.InsertPacket(2, 0, 1, 5, 1250, false);
    pacer.InsertPacket(2, 0, 2, 5, 1250, false);
    pacer.Process();
    EXPECT_EQ(sender.sent, (std::vector<uint16_t>{1}));
    EXPECT_EQ(pacer.GetOutstandingBytes(), 1250u);
    EXPECT_EQ(pacer.TimeUntilNextProcess(), 100);  // 1250 bytes at 100 kbit/s
    clock.ms += 60;
    EXPECT_EQ(pacer.TimeUntilNextProcess(), 40);
    clock.ms += 40;
    pacer.Process();
    EXPECT_EQ(sender.sent, (std::vector<uint16_t>{1, 2}));
    // Nothing left: the pacer is application-limited and looks again in 1 ms.
    pacer.Process();
    EXPECT_TRUE(pacer.IsAppLimited());
    EXPECT_EQ(pacer.TimeUntilNextProcess(), 1);
    pacer.OnBytesAcked(5000);
    EXPECT_EQ(pacer.GetOutstandingBytes(), 0u);
    EXPECT_FALSE(pacer.IsAppLimited());
    // Intervals that do not divide evenly: 1000 bytes at 3 Mbit/s is 2.67 ms, rounded to 3; the
    // carried error takes a millisecond off now and then (rounding alone would wait 87 ms).
    pacer.SetPacingRates(3000000, 1000000);
    for (uint16_t s = 10; s < 40; ++s)
        pacer.InsertPacket(2, 0, s, 5, 1000, false);
    int64_t waited = 0;
    for (int i = 0; i < 29; ++i) {
        pacer.Process();
        const int64_t wait = pacer.TimeUntilNextProcess();
        waited += wait;
        clock.ms += wait;
    }
    EXPECT_GE(waited, 77);
    EXPECT_LE(waited, 80);
}

TEST(BbrPacedSender, FullWindowWaitsUntilTwoHundredMilliseconds)
{
    FeedbackTime clock;
    Sender sender;
    BbrPacedSender pacer(&clock, &sender);
    pacer.SetPacingRates(10000000, 3000);
    for (uint16_t s = 1; s <= 3; ++s)
        pacer.InsertPacket(2, 0, s, 5, 1400, false);
    pacer.Process();
    clock.ms += 2;
    pacer.Process();
    EXPECT_EQ(sender.sent.size(), 2u);
    clock.ms += 2;
    pacer.Process();  // 2800 + 1400 > 3000
    EXPECT_EQ(sender.sent.size(), 2u);
    // Held back by the window, not by the application: what goes next measures the path.
    EXPECT_FALSE(pacer.IsAppLimited());
    clock.ms += 197;  // 199 ms since the last send
    pacer.Process();
    EXPECT_EQ(sender.sent.size(), 2u);
    clock.ms += 1;
    pacer.Process();
    EXPECT_EQ(sender.sent, (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_FALSE(sender.limited.back());
    // A queue that ran dry does mark the next packet, until an acknowledgement.
    pacer.Process();
    EXPECT_TRUE(pacer.IsAppLimited());
    pacer.SetPacingRates(10000000, 100000);
    pacer.InsertPacket(2, 0, 4, 5, 100, false);
    clock.ms += 1;
    pacer.Process();
    EXPECT_EQ(sender.sent.back(), 4);
    EXPECT_TRUE(sender.limited.back());
}

// A process thread that wakes late (a busy machine) must not lower the rate: each send is timed
// from when the one before was due. A pause (nothing queued) starts the schedule again, so the
// time spent idle is not sent in a burst afterwards.
TEST(BbrPacedSender, LateWakeUpsKeepTheRateAndAPauseStartsAfresh)
{
    struct Case {
        int64_t lateMs;
        int64_t sentBy;  // the 50th send, ms after the first
    } cases[] = {{0, 98}, {1, 99}, {3, 101}, {12, 98 + 25 * 12}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lateMs);
        FeedbackTime clock;
        Sender sender;
        BbrPacedSender pacer(&clock, &sender);
        pacer.SetPacingRates(4000000, 10000000);  // 1000 bytes every 2 ms
        for (uint16_t s = 1; s <= 50; ++s)
            pacer.InsertPacket(2, 0, s, 5, 1000, false);
        const int64_t start = clock.ms;
        pacer.Process();
        int64_t last = start;
        while (sender.sent.size() < 50) {
            clock.ms += pacer.TimeUntilNextProcess() + (sender.sent.size() % 2 ? c.lateMs : 0);
            pacer.Process();
            last = clock.ms;
        }
        // Late on every other wake-up (25 times): made up each time, only the last lateness
        // shows; beyond the 10 ms bound each restarts the schedule (the rate a late thread
        // gave before: 25 x 12 ms lost).
        EXPECT_EQ(last - start, c.sentBy);
        // Idle for 50 ms, then two packets: the second waits its interval.
        pacer.Process();
        clock.ms += 50;
        pacer.InsertPacket(2, 0, 51, 5, 1000, false);
        pacer.InsertPacket(2, 0, 52, 5, 1000, false);
        pacer.Process();
        EXPECT_EQ(sender.sent.back(), 51);
        EXPECT_EQ(pacer.TimeUntilNextProcess(), 2);
    }
}

TEST(BbrPacedSender, RemovedPacketsLeaveTheQueue)
{
    FeedbackTime clock;
    Sender sender;
    BbrPacedSender pacer(&clock, &sender);
    pacer.SetPacingRates(100000000, 100000000);
    for (uint16_t s = 1; s <= 5; ++s)
        pacer.InsertPacket(2, 0, s, 100, 500, false);
    pacer.InsertPacket(2, 0, 3, 100, 500, true);  // already queued: not twice
    EXPECT_EQ(pacer.RemovePackets({2, 4, 9}), 2u);
    EXPECT_EQ(pacer.RemovePackets({}), 0u);
    std::vector<uint16_t> order;
    for (const auto &e : pacer.GetQueue())
        order.push_back(e.seq);
    EXPECT_EQ(order, (std::vector<uint16_t>{1, 3, 5}));
    for (int i = 0; i < 3; ++i) {
        pacer.Process();
        clock.ms += 1;
    }
    EXPECT_EQ(sender.sent, (std::vector<uint16_t>{1, 3, 5}));
}

TEST(BbrPacedSender, QueueOrderAndSenderAnswers)
{
    FeedbackTime clock;
    Sender sender;
    BbrPacedSender pacer(&clock, &sender);
    pacer.SetPacingRates(100000000, 100000000);
    pacer.InsertPacket(2, 0, 10, 100, 500, false);
    pacer.InsertPacket(2, 0, 12, 100, 500, false);
    pacer.InsertPacket(2, 0, 13, 140, 500, false);
    pacer.InsertPacket(2, 0, 5, 40, 500, false);       // a first send goes last whatever its time
    pacer.InsertPacket(2, 0, 11, 100, 500, true);      // before 12 (same time, later sequence)
    pacer.InsertPacket(2, 0, 11, 100, 500, true);      // already queued
    pacer.InsertPacket(2, 0, 65535, 100, 500, true);   // before 10: 65535 precedes 10 across the wrap
    pacer.InsertPacket(2, 0, 9, -1, 500, true);        // no capture time: now, after all of them
    std::vector<uint16_t> order;
    for (const auto &e : pacer.GetQueue())
        order.push_back(e.seq);
    EXPECT_EQ(order, (std::vector<uint16_t>{65535, 10, 11, 12, 13, 5, 9}));
    // Unknown packets are dropped and the next is tried; "stop" keeps the packet for later.
    sender.answers = {PacketSender::UNKNOWN, PacketSender::UNKNOWN, PacketSender::SENT};
    pacer.Process();
    EXPECT_EQ(sender.sent, (std::vector<uint16_t>{65535, 10, 11}));
    EXPECT_EQ(pacer.GetOutstandingBytes(), 500u);
    sender.answers = {PacketSender::STOP};
    clock.ms += 10;
    pacer.Process();
    EXPECT_EQ(pacer.GetQueue().front().seq, 12);
    pacer.Process();
    EXPECT_EQ(sender.sent.back(), 12);
    EXPECT_EQ(pacer.GetQueue().front().seq, 13);
}

} // namespace
