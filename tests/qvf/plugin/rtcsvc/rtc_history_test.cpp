// The sent-packet history behind NACK requests (100 entries, resend no sooner than the asked
// minimum, the common clock driven by hand) and the NACK request body.
#include "qvf/plugin/rtcsvc/rtc_history.h"

#include <gtest/gtest.h>

#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/rtcsvc/rtc_classes.h"

namespace {

uint8_t *Sent(uint16_t seq)
{
    uint8_t rtp[12] = {0x80, 97, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq)};
    return RtcNewMediaBuffer(RTC_PKT_AUDIO, rtp, sizeof rtp, 0, 0x1103);
}

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override { m_pOld = TuSetClockSource(&clock); }
    void TearDown() override { TuSetClockSource(m_pOld); }
    CManualClockSource clock{5000000LL * 1000};
    ITuClockSource *m_pOld = nullptr;
};

TEST_F(HistoryTest, KeepsTheLastHundredAndResendsNoSoonerThanAsked)
{
    CRtcPacketHistory history;
    for (uint32_t n = 65500; n < 65500 + 150; ++n) {  // wraps past 65535
        uint8_t *b = Sent(static_cast<uint16_t>(n));
        history.Store(b);
        RtcReleaseBuffer(b);
    }
    EXPECT_EQ(history.Get(static_cast<uint16_t>(65500 + 49), 40), nullptr);  // overwritten
    uint8_t *got = history.Get(static_cast<uint16_t>(65500 + 50), 40);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(RtcRecordOf<RtcMediaRecord>(got)->seq, static_cast<uint16_t>(65500 + 50));
    ASSERT_NE(history.Get(20, 40), nullptr);    // never resent: at once
    clock.AdvanceMs(39);
    EXPECT_EQ(history.Get(20, 40), nullptr);    // resent 39 ms ago
    EXPECT_NE(history.Get(20, 0), nullptr);     // no minimum
    clock.AdvanceMs(40);
    EXPECT_NE(history.Get(20, 40), nullptr);    // 40 ms after the last resend
    EXPECT_EQ(history.Get(60000, 40), nullptr);  // never sent
}

TEST(NackBody, RoundTripsAndKeepsWhatATruncatedBodyHolds)
{
    RtcNackRequest req;
    req.uuid = "client-uuid";
    req.session = 7;
    req.seqs = {3, 65535, 0};
    std::vector<uint8_t> body = RtcEncodeNackBody(req);
    RtcNackRequest back;
    ASSERT_TRUE(RtcDecodeNackBody(body.data(), static_cast<uint32_t>(body.size()), back));
    EXPECT_EQ(back.uuid, "client-uuid");
    EXPECT_EQ(back.session, 7u);
    EXPECT_EQ(back.seqs, req.seqs);

    EXPECT_FALSE(RtcDecodeNackBody(body.data(), static_cast<uint32_t>(body.size() - 1), back));
    EXPECT_EQ(back.seqs, (std::vector<uint16_t>{3, 65535}));
    // A count far beyond the body allocates nothing more than the body holds.
    RtcPut32(body.data() + 4 + req.uuid.size() + 4, 0xFFFFFFFFu);
    EXPECT_FALSE(RtcDecodeNackBody(body.data(), static_cast<uint32_t>(body.size()), back));
    EXPECT_EQ(back.seqs.size(), 3u);
    uint8_t shortUuid[8] = {0, 0, 0, 100, 'a'};
    EXPECT_FALSE(RtcDecodeNackBody(shortUuid, sizeof shortUuid, back));
    EXPECT_FALSE(RtcDecodeNackBody(nullptr, 0, back));
}

} // namespace
