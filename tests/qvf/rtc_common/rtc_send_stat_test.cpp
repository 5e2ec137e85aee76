// The QoS record, the share division and the stream-report ring, on hand-given times.
#include "qvf/rtc_common/rtc_send_stat.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds traffic, reports and encoded bodies to the send statistics and checks the computed
// numbers. Times are plain arguments counted from this base, so no clock is involved. A
// CRtcSendStat must be stamped by a first Compute before a later one can close a period, and the
// helper below does both to give the share test comparable records. The report history is filled
// with explicit arrival times, which decide whether a report is still fresh, and the body decoders
// are given whole, cut and oversized input.
const int64_t kT0 = 100000;

// A record past its stamping call, with one period of traffic computed at kT0 + 4000.
void FillPeriod(CRtcSendStat &r, int bytes, int32_t weight)
{
    r.Compute(kT0);
    r.OnBacklog(false, kT0);  // busy the whole period
    r.SetEncoderWeight(weight);
    // Ten packets of equal size. For 4000 bytes over 4000 ms the send rate and the acknowledged
    // rate both come to 8000 bits a second.
    for (int i = 0; i < 10; ++i)
        r.OnOutput(bytes / 10, 0);
    r.OnAcked(bytes);
    // A failed ASSERT only leaves this helper. The calling test goes on.
    ASSERT_TRUE(r.Compute(kT0 + 4000));
}

CRtcStreamStat Report(int number, int time, int upR, int dnRe)
{
    CRtcStreamStat s;
    s.number = number;
    s.time = time;
    s.upR = upR;
    // Consecutive reports therefore differ by 1 in dnI, which gives the history test a known
    // difference.
    s.dnI = number;
    s.dnRe = dnRe;
    return s;
}

// Writes each word with its most significant byte first, so 4 becomes 0, 0, 0, 4.
std::vector<uint8_t> Be(const std::vector<uint32_t> &words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(static_cast<uint8_t>(w >> s));
    return out;
}

} // namespace

TEST(RtcSendStat, FirstCallStampsAndAPeriodNeedsMoreThanTwoSeconds)
{
    CRtcSendStat r;
    EXPECT_FALSE(r.Compute(kT0));
    EXPECT_EQ(r.Latest(), nullptr);
    r.OnOutput(1000, 0);
    // Exactly 2000 ms is not enough. The refused call keeps the 1000 bytes already counted and the
    // start of the period.
    EXPECT_FALSE(r.Compute(kT0 + 2000));
    r.OnOutput(1000, 2);  // a retransmission
    r.OnOutput(40, -1);   // acknowledgement-only output: a packet, no bytes
    r.AddEncoded(500);
    r.AddEncoded(500);
    ASSERT_TRUE(r.Compute(kT0 + 4000));
    const RtcQosEntry *e = r.Latest();
    ASSERT_NE(e, nullptr);
    // Both 1000-byte outputs over the full 4000 ms give 4000 bits a second.
    EXPECT_EQ(e->v[RTC_QOS_SEND_RATE], 2000 * 8000 / 4000);
    // Shares are in 1/256: 1000 of 2000 bytes is 128. By packets it is one of three, 85 after
    // truncation.
    EXPECT_EQ(e->v[RTC_QOS_RETRANS_BYTES], 128);
    EXPECT_EQ(e->v[RTC_QOS_PACKETS], 3);
    EXPECT_EQ(e->v[RTC_QOS_RETRANS_PACKETS], 256 / 3);
    EXPECT_EQ(e->v[RTC_QOS_ENCODED_RATE], 1000 * 8000 / 4000);
    EXPECT_EQ(e->v[RTC_QOS_FRAME_RATE], 0);  // 2 frames in 4 s
    // No backlog change reported: the whole period counts as idle (from the stamping call).
    EXPECT_EQ(e->v[RTC_QOS_IDLE], 256);
    // Nothing sent in the next period: shares are 0, not a division by zero.
    ASSERT_TRUE(r.Compute(kT0 + 6001));
    // This period lasted 2001 ms, just over the minimum.
    EXPECT_EQ(r.Latest()->v[RTC_QOS_RETRANS_BYTES], 0);
    EXPECT_EQ(r.Latest()->v[RTC_QOS_RETRANS_PACKETS], 0);
    EXPECT_EQ(r.Latest()->v[RTC_QOS_PACKETS], 0);
    // The two refused calls added no entry.
    EXPECT_EQ(r.EntryCount(), 2);
}

TEST(RtcSendStat, AcknowledgedRateLeavesOutIdleTimeOrUsesTcpSendTime)
{
    CRtcSendStat udp;
    udp.Compute(kT0);
    udp.OnBacklog(false, kT0 + 1000);  // 1000 ms idle, then busy to the end
    udp.OnAcked(3000);
    ASSERT_TRUE(udp.Compute(kT0 + 4000));
    // The divisor is the 3000 ms with a backlog, not the whole period, giving 8000. The idle share
    // is 64 of 256.
    EXPECT_EQ(udp.Latest()->v[RTC_QOS_ACKED_RATE], 3000 * 8000 / 3000);
    EXPECT_EQ(udp.Latest()->v[RTC_QOS_IDLE], 1000 * 256 / 4000);

    CRtcSendStat tcp;
    tcp.Compute(kT0);
    tcp.OnTcpSend(1000, 500);
    ASSERT_TRUE(tcp.Compute(kT0 + 4000));
    // With TCP the 500 ms spent sending are the divisor, giving 16000, and the remaining 3500 ms
    // count as idle, 224 of 256.
    EXPECT_EQ(tcp.Latest()->v[RTC_QOS_ACKED_RATE], 1000 * 8000 / 500);
    EXPECT_EQ(tcp.Latest()->v[RTC_QOS_IDLE], 3500 * 256 / 4000);
}

TEST(RtcSendStat, EncoderWeightsSplitRatesOrLeaveThemWhole)
{
    struct Case {
        int32_t a, b;
        float shareA, shareB;
    } cases[] = {{3, 1, 0.75f, 0.25f}, {0, 0, 1.0f, 1.0f}};
    // Weights 3 and 1 turn 8000 into 6000 and 2000, and 10 packets into 7 after truncation. When
    // the weights add up to 0, each record keeps a share of 1.
    for (const Case &c : cases) {
        CRtcSendStat a, b, fresh;
        FillPeriod(a, 4000, c.a);
        FillPeriod(b, 4000, c.b);
        // Rewrites the latest entry of each record in place, so the checks below read the divided
        // values.
        CRtcSendStat::DivideShares({&a, &b, &fresh});
        EXPECT_FLOAT_EQ(a.GetShare(), c.shareA);
        EXPECT_FLOAT_EQ(b.GetShare(), c.shareB);
        EXPECT_EQ(a.Latest()->v[RTC_QOS_SEND_RATE], static_cast<int>(8000 * c.shareA));
        EXPECT_EQ(b.Latest()->v[RTC_QOS_SEND_RATE], static_cast<int>(8000 * c.shareB));
        EXPECT_EQ(a.Latest()->v[RTC_QOS_PACKETS], static_cast<int>(10 * c.shareA));
        EXPECT_EQ(b.Latest()->v[RTC_QOS_ACKED_RATE], static_cast<int>(8000 * c.shareB));
        EXPECT_EQ(fresh.Latest(), nullptr);  // a record without entry adds nothing
    }
}

TEST(RtcStatHistory, DifferencesNeedThreeFreshReports)
{
    CRtcStatHistory h;
    uint32_t out[6];
    h.Push(Report(1, 1000, 100, 0), kT0);
    h.Push(Report(2, 3000, 300, 0), kT0 + 2000);
    h.Differences(kT0 + 2000, 1.0f, out);
    // The array was never initialised, so this also shows that a refusal writes zeros.
    EXPECT_EQ(out[0], 0u);  // fewer than 3 reports
    h.Push(Report(3, 5000, 700, 2), kT0 + 4000);
    h.Differences(kT0 + 4000, 0.5f, out);
    // The difference is between the last two reports, 5000 - 3000. The share scales upR, while the
    // time, out[2] and out[5] stay whole.
    EXPECT_EQ(out[0], 2000u);
    EXPECT_EQ(out[1], 200u);  // (700 - 300) x share
    EXPECT_EQ(out[2], 1u);
    EXPECT_EQ(out[5], 2u);
    h.Differences(kT0 + 4000 + 4999, 1.0f, out);
    EXPECT_EQ(out[0], 2000u);  // the latest is still fresh
    // A report aged 5000 ms is stale, one aged 4999 is not.
    h.Differences(kT0 + 4000 + 5000, 1.0f, out);
    for (uint32_t v : out)
        EXPECT_EQ(v, 0u);
}

TEST(RtcStatHistory, RemoteLossLevelCountsFreshHighRetransmissions)
{
    // Three reports of 4 give level 3, next to each other or not, a single 5 gives 5 by itself,
    // and 3 does not count.
    struct Case {
        std::vector<int> dnRe;  // one report a second, the last at kT0 + 10000
        int level;
    } cases[] = {
        {{4, 4, 4}, 3}, {{0, 5, 0}, 5}, {{4, 0, 4, 0, 4}, 3}, {{3, 3, 3}, 0},
        {{5, 4, 4, 0, 0, 0, 0, 0, 0}, 0},  // older than 5000 ms: not counted
    };
    for (const Case &c : cases) {
        CRtcStatHistory h;
        int n = static_cast<int>(c.dnRe.size());
        // Reports arrive a second apart, ending at the query time. With nine of them the first
        // three are 8000, 7000 and 6000 ms old.
        for (int i = 0; i < n; ++i)
            h.Push(Report(i, i * 1000, 0, c.dnRe[i]), kT0 + 10000 - (n - 1 - i) * 1000);
        EXPECT_EQ(h.RemoteLossLevel(kT0 + 10000), c.level) << c.dnRe.size();
    }
}

TEST(RtcStreamStatBody, ShortBodiesAreRefusedWholeOnes)
{
    // The length-prefixed uuid that starts both kinds of body.
    std::vector<uint8_t> body = Be({4});
    body.insert(body.end(), {'u', 'u', 'i', 'd'});
    std::vector<uint8_t> words = Be({9, 100, 2, 3, 4, 7, 1234});
    std::vector<uint8_t> full = body;
    full.insert(full.end(), words.begin(), words.end());
    std::vector<uint8_t> tail = Be({5000});
    full.insert(full.end(), tail.begin(), tail.end());
    CRtcStreamStat s;
    ASSERT_TRUE(RtcDecodeStreamStat(full.data(), static_cast<uint32_t>(full.size()), s));
    EXPECT_EQ(s.uuid, "uuid");
    EXPECT_EQ(s.upR, 100);
    EXPECT_EQ(s.dnRe, 7);
    EXPECT_EQ(s.number, 1234);
    EXPECT_EQ(s.time, 5000);
    // Nothing at all, a cut inside the length word, a body ending right after the uuid, and one
    // byte short of the end.
    for (size_t cut : {size_t(0), size_t(3), size_t(8), full.size() - 1}) {
        CRtcStreamStat t;
        EXPECT_FALSE(RtcDecodeStreamStat(full.data(), static_cast<uint32_t>(cut), t)) << cut;
    }
    // The claimed length far exceeds the 8 bytes that follow, and adding 16 or more to it would
    // wrap a 32-bit sum.
    std::vector<uint8_t> huge = Be({0xFFFFFFF0u, 1, 2});
    EXPECT_FALSE(RtcDecodeStreamStat(huge.data(), static_cast<uint32_t>(huge.size()), s));
    RtcStreamCtrlBody ctrl;
    std::vector<uint8_t> c = body;
    std::vector<uint8_t> cw = Be({7, 1, 2, 3});
    c.insert(c.end(), cw.begin(), cw.end());
    ASSERT_TRUE(RtcDecodeStreamCtrlBody(c.data(), static_cast<uint32_t>(c.size()), ctrl));
    EXPECT_EQ(ctrl.session, 7u);
    EXPECT_EQ(ctrl.lParam, 3u);
    // One byte short of the 24 is refused here as well.
    EXPECT_FALSE(RtcDecodeStreamCtrlBody(c.data(), static_cast<uint32_t>(c.size() - 1), ctrl));
}
