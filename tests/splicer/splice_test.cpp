// The splice core and the H.264 / CM splicers over hand-built packet sequences: reordering,
// loss, duplicates, wraps, padding and size limits, cache overflow by play priority, mobile
// mode, frame kinds (also behind SEI units), the continuity check and the end-of-stream flush; the loss statistics;
// the factory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "splicer/cmsplice.h"
#include "splicer/frame_recorder.h"
#include "splicer/h264splice.h"
#include "splicer/hevcsplice.h"
#include "splicer/pssplice.h"
#include "splicer/tssplice.h"
#include "support/orx_test_logcapture.h"

namespace {

using splicertest::Bytes;
using splicertest::Feed;
using splicertest::FrameRecorder;
using splicertest::Hex;
using splicertest::Pkt;
using splicertest::SpliceHolder;

// NAL units: an IDR slice with first_mb_in_slice 0 and slice_type 7, a P slice (slice_type
// 0), parameter sets of 10 and 4 bytes, an access unit delimiter, an SEI unit.
const Bytes kIdr = {0x65, 0x88, 0x84, 0x21};
// After the header, 0xE0 begins with the bits 111: two one-bit Exp-Golomb zeros give
// first_mb_in_slice 0 and slice_type 0. A second byte of 0x40 (010) would give first_mb_in_slice
// 1, a later slice of the same picture.
const Bytes kP = {0x41, 0xE0, 0x12};
const Bytes kSps = {0x67, 0x42, 0x00, 0x1E, 0x95, 0xA8, 0x28, 0x0F, 0x68, 0x40};
const Bytes kPps = {0x68, 0xCE, 0x38, 0x80};
const Bytes kAud = {0x09, 0xF0};
// Type 6, then payload type 5, size 2, the two bytes AB CD and the stop bit 0x80.
const Bytes kSei = {0x06, 0x05, 0x02, 0xAB, 0xCD, 0x80};

// Puts the two fragment bytes before the data. With indicator 0x7C and header 0x85 the receiver
// rebuilds the unit header as (0x7C & 0xE0) | 5 = 0x65; 0x80 in the header marks the first
// fragment and 0x40 the last.
Bytes FuA(unsigned char indicator, unsigned char header, Bytes data)
{
    data.insert(data.begin(), {indicator, header});
    return data;
}

// Type 24 packet: each unit follows its size in two bytes, high byte first, so kSps is led by 00
// 0A. A unit must stay below 65536 bytes for its size to fit.
Bytes StapA(const std::vector<Bytes> &units)
{
    Bytes b = {0x18};
    for (const Bytes &u : units) {
        b.push_back(static_cast<unsigned char>(u.size() >> 8));
        b.push_back(static_cast<unsigned char>(u.size()));
        b.insert(b.end(), u.begin(), u.end());
    }
    return b;
}

// Two bytes are written without a check, so size must be at least 2; the rest stays zero.
Bytes PSliceOf(size_t size)
{
    Bytes b(size, 0);
    b[0] = 0x41;
    b[1] = 0xE0;
    return b;
}

// The number of padding bytes and the count in the last one are set apart, so a packet can claim
// more padding than it carries.
Pkt Padded(Pkt p, int padding, int lastByte)
{
    p.padding = padding;
    p.padValue = lastByte;
    return p;
}

Pkt Version(Pkt p, int version)
{
    p.version = version;
    return p;
}

Pkt Ssrc(Pkt p, uint32_t ssrc)
{
    p.ssrc = ssrc;
    return p;
}

// One row of the table. The leading members are given in braces in declaration order; the options
// behind them are set by name afterwards, so reordering the leading members would break the rows.
struct SpliceCase {
    const char *name;
    std::vector<Pkt> packets;
    // "." after each packet, "|" where the flush starts; "ts:kind" per frame, "D" per drop.
    std::string events;
    std::vector<std::string> hex = {}; // frame bytes in order (checked when given)
    const char *log = nullptr;         // a line that must appear
    // Counted from 0; -1 means that each packet must return 0, also one that is refused without an
    // error.
    int failAt = -1;                   // the packet whose Recive returns -1
    // -1 leaves the count unchecked.
    int lost = -1;                     // lost packets once the window is closed
    uint32_t code = 1;
    // As the cases show, 0 hands an incomplete frame on and 1 drops it.
    int priority = 0;
    bool mobile = false;
    bool ignoreDupTs = true;
    // Given to both the splicer and the recorder, which must agree on it.
    uint32_t mediaHead = 0;
    int flushResult = 0;
    size_t firstFrameLength = 0; // checked when not 0
};

std::vector<SpliceCase> Cases()
{
    std::vector<SpliceCase> cases;
    SpliceCase c;

    // A fresh SpliceCase is assigned for each row, which puts options set for the row before back
    // to their defaults. Here the frame comes out before the fourth dot: the marker packet arrived
    // first, but only packet 4 with its new time stamp closes it.
    c = SpliceCase{"reordered FU-A fragments are joined in sequence order",
                   {{3, 100, true, FuA(0x7C, 0x45, {0xCC})},
                    {1, 100, false, FuA(0x7C, 0x85, {0x88, 0xAA})},
                    {2, 100, false, FuA(0x7C, 0x05, {0xBB})},
                    {4, 200, true, kP}},
                   ". . . 100:1 . | 200:3",
                   {"0000000165" "88aabbcc", "0000000141e012"}};
    c.lost = 0;
    cases.push_back(c);

    // The second packet differs in content and length, so the expected bytes show which of the two
    // was kept.
    c = SpliceCase{"a duplicate sequence number keeps the stored packet",
                   {{1, 100, true, kIdr},
                    {1, 100, true, {0x65, 0x88, 0xFF, 0xFF, 0xFF}},
                    {2, 200, true, kP}},
                   ". . 100:1 . | 200:3",
                   {"0000000165888421", "0000000141e012"}};
    cases.push_back(c);

    // Plain numeric order would put 0 and 1 ahead of 65534 and begin the frame with middle and end
    // fragments.
    c = SpliceCase{"sequence numbers 65534 to 1 inside one frame",
                   {{65534, 100, false, FuA(0x7C, 0x85, {0x88})},
                    {65535, 100, false, FuA(0x7C, 0x05, {0x01})},
                    {0, 100, false, FuA(0x7C, 0x05, {0x02})},
                    {1, 100, true, FuA(0x7C, 0x45, {0x03})},
                    {2, 200, true, kP}},
                   ". . . . 100:1 . | 200:3",
                   {"000000016588010203", "0000000141e012"}};
    c.lost = 0;
    cases.push_back(c);

    // (a - b) mod 65536 >= 30000 would put 1 before 32769 and 32769 before 1.
    c = SpliceCase{"sequence numbers half the number space apart keep one order",
                   {{32769, 100, false, {0x41, 0xE0, 1}},
                    {12405, 100, false, {0x41, 0x40, 2}},
                    {1, 100, false, {0x41, 0x40, 3}}},
                   ". . . | 100:3",
                   {"0000000141400300000001414002" "0000000141e001"}};
    // Sequence number 1 arrived last and comes out first, then 12405 and 32769, so the order does
    // not depend on arrival.
    cases.push_back(c);

    // The difference modulo 2^32 is 0x20, a small step forward. The older frame goes out as soon
    // as it arrives, although the newer one was stored first.
    c = SpliceCase{"time stamp 0xFFFFFFF0 is older than 0x10",
                   {{2, 0x10, true, kP}, {1, 0xFFFFFFF0u, true, kIdr}},
                   ". 4294967280:1 . | 16:3"};
    cases.push_back(c);

    // In packet 2 five bytes of padding claim to be 200, more than the packet holds. Its refusal
    // leaves a hole at sequence number 2, so the frame at 100 waits for the flush and a D marks
    // the gap before 200.
    c = SpliceCase{"padding: a count of 200 is cut off, one reaching into the header refused",
                   {Padded({1, 100, true, kIdr}, 200, 200),
                    Padded({2, 100, true, {}}, 5, 200),
                    {3, 200, true, kP}},
                   ". . . | 100:1 D 200:3",
                   {"0000000165888421", "0000000141e012"},
                   "Rtp PacketLength Error,valid pack len: 0,rtp head len: 12"};
    cases.push_back(c);

    // The refused packet still returns 0 but leaves a gap, hence the D. The bytes are not compared
    // here, only the length with the four-byte start code.
    c = SpliceCase{"a payload of 1 MiB is taken, one byte more is refused",
                   {{1, 100, true, PSliceOf(1048576)},
                    {2, 200, true, PSliceOf(1048577)},
                    {3, 300, true, kP}},
                   ". . . | 100:3 D 300:3",
                   {},
                   "alloc size:1048577 too big"};
    c.firstFrameLength = 4 + 1048576;
    cases.push_back(c);

    c = SpliceCase{"version 1 returns -1 and is not counted",
                   {{1, 100, true, kIdr}, {3, 200, true, kP}, Version({9, 150, true, kP}, 1)},
                   ". . . | 100:1 D 200:3",
                   {},
                   "illegal rtp version:1"};
    c.failAt = 2;
    // Numbers 1 to 3 span three packets and two came. Had number 9 been counted, the span would be
    // nine and the loss six.
    c.lost = 1;
    cases.push_back(c);

    // Number 3, the end fragment, is missing. With a cache of three time stamps, the packet at 400
    // brings a fourth and forces a decision on the frame at 100.
    const std::vector<Pkt> lastFragmentLost = {{1, 100, false, FuA(0x7C, 0x85, {0x88})},
                                               {2, 100, false, FuA(0x7C, 0x05, {0x01})},
                                               {4, 200, true, kP},
                                               {5, 300, true, kP},
                                               {6, 400, true, kP}};
    c = SpliceCase{"cache overflow with play priority 0 hands the incomplete frame on",
                   lastFragmentLost, ". . . . 100:1 . | D 200:3 300:3 400:3",
                   {"00000001658801"}};
    c.lost = 1;
    cases.push_back(c);

    // The D comes at the overflow. The flush reports no second one for the same gap, unlike with
    // priority 0, where the D stands before 200.
    c = SpliceCase{"cache overflow with play priority 1 drops the incomplete frame",
                   lastFragmentLost, ". . . . D . | 200:3 300:3 400:3", {},
                   "Can not splice this Frame from rtp,rtp timestamp:100"};
    c.priority = 1;
    cases.push_back(c);

    // The first frame is out before its own dot, without waiting for a new time stamp. The
    // fragment at 200 vanishes with no D when the source changes, and the jump from 1 to 3 is not
    // reported either.
    c = SpliceCase{"mobile mode hands a complete frame on at once; a new SSRC clears the store",
                   {{1, 100, true, kIdr},
                    {2, 200, false, FuA(0x7C, 0x85, {0x88})},
                    Ssrc({3, 300, true, kP}, 0x55667788)},
                   "100:1 . . 300:3 . |"};
    c.mobile = true;
    cases.push_back(c);

    // The second packet carries 100 as well, but its frame is expected with 200, so the handler
    // gets two different time stamps.
    c = SpliceCase{"without ignoring duplicate time stamps a marker closes the frame",
                   {{1, 100, true, kP}, {2, 100, true, kP}}, ". 100:3 . | 200:3"};
    c.ignoreDupTs = false;
    cases.push_back(c);

    // The frame at 100 is held back while 101 to 104 are missing and goes out when the fourth time
    // stamp overfills the cache.
    c = SpliceCase{"a gap between handed-on frames is logged and flagged; both go out",
                   {{100, 100, true, kIdr}, {105, 200, true, kP}, {106, 300, true, kP},
                    {107, 400, true, kP}},
                   ". . . 100:1 . | D 200:3 300:3 400:3", {},
                   "seq not continuous, last:100, new:105, TimeStamp:200"};
    cases.push_back(c);

    c = SpliceCase{"STAP-A gives SPS, start code, PPS; delimiters add nothing; media head kept",
                   {{1, 100, false, kAud},
                    {2, 100, false, StapA({kSps, kPps})},
                    {3, 100, true, kIdr},
                    {4, 200, true, StapA({kAud, kP})}},
                   ". . . 100:2 . | 200:3",
                   {"00000001" "6742001e95a8280f6840" "00000001" "68ce3880" "00000001" "65888421",
                    "0000000141e012"}};
    // The expected bytes begin at the start code, not at the 40 reserved bytes.
    c.mediaHead = 40;
    cases.push_back(c);

    // x264 leads its first access unit with an SEI unit: the kind reads past it.
    c = SpliceCase{"SEI, SPS, PPS and IDR make a key frame with parameter sets",
                   {{1, 100, false, kSei},
                    {2, 100, false, kSps},
                    {3, 100, false, kPps},
                    {4, 100, true, kIdr},
                    {5, 200, true, kP}},
                   ". . . . 100:2 . | 200:3",
                   {"00000001" "060502abcd80" "00000001" "6742001e95a8280f6840" "00000001" "68ce3880"
                    "00000001" "65888421",
                    "0000000141e012"}};
    cases.push_back(c);

    // The last packet holds SEI and P slice in one aggregate, so the kind must be found past the
    // first unit there too.
    c = SpliceCase{"an SEI unit before an IDR slice is a key frame, before a P slice not",
                   {{1, 100, false, kSei},
                    {2, 100, true, kIdr},
                    {3, 200, false, kSei},
                    {4, 200, true, kP},
                    {5, 300, true, StapA({kSei, kP})}},
                   ". . . 100:1 . 200:3 . | 300:3"};
    cases.push_back(c);

    // 0x9C is the fragment type 28 with the top bit set, which gives kind 1; 0x1C without it gives
    // 3. The header bytes are not part of the frame: the single unit 81 C1 leaves only c1.
    c = SpliceCase{"CM: no start codes, the key mark from the top bit of the unit",
                   {{1, 100, false, FuA(0x9C, 0x85, {0xA1})},
                    {2, 100, true, FuA(0x9C, 0x45, {0xA2})},
                    {3, 200, false, FuA(0x1C, 0x85, {0xB1})},
                    {4, 200, true, FuA(0x1C, 0x45, {0xB2})},
                    {5, 300, true, {0x81, 0xC1}}},
                   ". . 100:1 . . 200:3 . | 300:1",
                   {"a1a2", "b1b2", "c1"}};
    c.code = 18;
    cases.push_back(c);

    // Number 2 follows 1 directly, so the first frame goes out at once, and only the unfinished
    // fragment is left for the flush to judge.
    c = SpliceCase{"the flush drops an incomplete last frame with play priority 1",
                   {{1, 100, true, kIdr}, {2, 200, false, FuA(0x7C, 0x85, {0x88})}},
                   ". 100:1 . | D", {}, "Can not splice this Frame from rtp,rtp timestamp:200"};
    c.priority = 1;
    cases.push_back(c);

    c = SpliceCase{"a frame buffer that cannot be had fails the packet and the flush",
                   {{1, 100, true, kIdr}, {2, 200, true, kP}}, ". . |", {},
                   "Splice Rtp to Frame error,!Error Timestamp is:100"};
    // A head 16 bytes short of 4 GiB cannot be reserved. The buffer is needed only when packet
    // index 1 closes the frame at 100, so that packet fails and not the first.
    c.mediaHead = 0xFFFFFFF0u;
    c.failAt = 1;
    c.flushResult = -1;
    cases.push_back(c);
    return cases;
}

TEST(SpliceTable, PacketSequencesGiveTheExpectedFrames)
{
    orxtest::LogCapture log;
    // Lets the info-level lines through that the cases search for.
    OrxLogGateGet()->SetGrade(ORX_LOG_RUN, LOG_GRADE_INFO);
    for (const SpliceCase &c : Cases()) {
        SCOPED_TRACE(c.name);
        // Drops what earlier cases logged, so that a line of theirs cannot satisfy this one.
        log.Take();
        SpliceHolder splice(c.code);
        ASSERT_NE(splice.splice, nullptr);
        FrameRecorder rec(c.mediaHead);
        splice->SetFrameHandler(&rec);
        splice->SetPlayPriority(c.priority);
        // The cases are written for this limit: a fourth time stamp in the store forces the oldest
        // frame out.
        splice->SetMaxSpliceCacheCount(3);
        splice->SetIsMobile(c.mobile);
        splice->SetIgnoreDupTs(c.ignoreDupTs);
        splice->SetMediaHead(c.mediaHead);
        for (size_t i = 0; i < c.packets.size(); ++i) {
            EXPECT_EQ(Feed(splice.splice, c.packets[i]), int(i) == c.failAt ? -1 : 0) << i;
            // Written after Feed returns, so a frame handed on during a packet stands before that
            // packet's dot.
            rec.Event(".");
        }
        rec.Event("|");
        EXPECT_EQ(splice->Flush(), c.flushResult);
        EXPECT_EQ(rec.events, c.events);
        // Stops at the shorter list; a missing frame has already shown up in the event comparison.
        for (size_t i = 0; i < c.hex.size() && i < rec.frames.size(); ++i)
            EXPECT_EQ(Hex(rec.frames[i].data), c.hex[i]) << "frame " << i;
        if (c.firstFrameLength) {
            ASSERT_FALSE(rec.frames.empty());
            EXPECT_EQ(rec.frames[0].data.size(), c.firstFrameLength);
        }
        if (c.log) {
            EXPECT_NE(log.Lines().find(c.log), std::string::npos) << log.Lines();
        }
        // Closes the loss window, which these short sequences do not fill; the count below is read
        // only after that.
        splice->ClearSpliceBuff();
        if (c.lost >= 0) {
            EXPECT_EQ(splice->GetLostPacketNum(), uint32_t(c.lost));
        }
    }
}

TEST(SpliceTable, ClearingTheStoreFreesItAndSkipsTheNextContinuityCheck)
{
    SpliceHolder splice(1);
    FrameRecorder rec;
    splice->SetFrameHandler(&rec);
    Feed(splice.splice, {1, 100, true, kIdr});
    Feed(splice.splice, {2, 200, true, kP});
    Feed(splice.splice, {3, 300, false, FuA(0x7C, 0x85, {0x88})});
    splice->ClearSpliceBuff();
    Feed(splice.splice, {50, 400, true, kIdr});
    EXPECT_EQ(splice->Flush(), 0);
    // The fragment at 300 leaves no event, and the jump from 3 to 50 gives no D because clearing
    // forgot the last sequence number.
    EXPECT_EQ(rec.events, "100:1 200:3 400:1");
}

// 200 packets in order over sequence numbers 0..249, every fifth one missing.
void FeedLossyWindow(CSplice *splice, uint16_t base)
{
    for (int n = 0; n < 250; ++n) {
        // The numbers left out are 2, 7, up to 247: fifty in all. The first and last of the 250
        // are sent, so the span is complete; the cast lets base + n wrap.
        if (n % 5 != 2)
            Feed(splice, {static_cast<uint16_t>(base + n), uint32_t(1000 + n), true, kP});
    }
}

TEST(SpliceLoss, TheFirstWindowCountsItsSpanAndTheSixtiethCallStartsAfresh)
{
    SpliceHolder splice(1);
    FeedLossyWindow(splice.splice, 0);
    // Span 0 to 249 is 250 expected packets, and 200 came.
    EXPECT_EQ(splice->GetLostPacketNum(), 50u);
    for (int call = 1; call <= 60; ++call)
        EXPECT_FLOAT_EQ(splice->CalculateLost(), 20.0f) << call;
    // 50 of 250 gave 20 percent for sixty calls; then the counters were cleared, so this call has
    // nothing to divide by and returns 0.
    EXPECT_EQ(splice->CalculateLost(), 0.0f);
    EXPECT_EQ(splice->GetLostPacketNum(), 0u);
    // The window state stays: the next window counts from the last one's back (249).
    FeedLossyWindow(splice.splice, 250);
    // 499 - 249 gives 250 expected packets, again with 200 received.
    EXPECT_EQ(splice->GetLostPacketNum(), 50u);
    EXPECT_FLOAT_EQ(splice->CalculateLost(), 20.0f);
}

TEST(SpliceLoss, AWindowFarBehindTheLastCountsItsPacketsAndNoLoss)
{
    SpliceHolder splice(1);
    FeedLossyWindow(splice.splice, 40000); // back 40249, 50 lost
    // Back 20249: 20000 behind, read as a step backwards.
    for (int n = 0; n < 200; ++n)
        Feed(splice.splice, {static_cast<uint16_t>(20050 + n), uint32_t(5000 + n), true, kP});
    EXPECT_EQ(splice->GetLostPacketNum(), 50u);
    // The second window adds its 200 packets to the 250 expected and nothing to the lost. Read as
    // a step forward, 20249 - 40249 would be 45536 modulo 65536 and count tens of thousands as
    // lost.
    EXPECT_FLOAT_EQ(splice->CalculateLost(), 50.0f / 450.0f * 100.0f);
}

TEST(SpliceLoss, NoExpectedPacketsOrANegativeCountGiveZero)
{
    SpliceHolder splice(1);
    // Nothing was fed, so the expected count is zero and must not be used as a divisor.
    EXPECT_EQ(splice->CalculateLost(), 0.0f);
    // A duplicate inside the first window: span 3, 4 packets, lost -1.
    for (uint16_t seq : {1, 2, 2, 3})
        Feed(splice.splice, {seq, uint32_t(seq * 10), true, kP});
    splice->ClearSpliceBuff();
    // The count is unsigned, so -1 has to be held at 0 rather than appear as 4294967295.
    EXPECT_EQ(splice->GetLostPacketNum(), 0u);
    EXPECT_EQ(splice->CalculateLost(), 0.0f);
}

TEST(SpliceFactory, CodesPickThePayloadTypeAndReleaseNullsThePointer)
{
    // Codes without a splicer of their own, such as 0 and 1000, fall back to H.264; 17 and 19
    // enclose the CM code 18.
    for (uint32_t code : {0u, 1u, 11u, 17u, 19u, 1000u}) {
        SpliceHolder s(code);
        EXPECT_NE(dynamic_cast<CRtp2H264Splice *>(s.splice), nullptr) << code;
        // A cast to the H.264 type would also succeed for a class derived from it, so the CM type
        // is ruled out separately.
        EXPECT_EQ(dynamic_cast<CRtp2CMSplice *>(s.splice), nullptr) << code;
    }
    SpliceHolder cm(18);
    EXPECT_NE(dynamic_cast<CRtp2CMSplice *>(cm.splice), nullptr);
    for (uint32_t code : {2u, 3u, 4u, 8u}) {
        SpliceHolder hk(code);
        EXPECT_NE(dynamic_cast<CRtp2HKSplice *>(hk.splice), nullptr) << code;
    }
    for (uint32_t code : {5u, 6u}) {
        SpliceHolder ps(code);
        EXPECT_NE(dynamic_cast<CRtp2PSSplice *>(ps.splice), nullptr) << code;
        // Same idea as above: codes 5 and 6 must give the plain program-stream type, not the HK
        // one.
        EXPECT_EQ(dynamic_cast<CRtp2HKSplice *>(ps.splice), nullptr) << code;
    }
    for (uint32_t code : {7u, 9u}) {
        SpliceHolder ts(code);
        EXPECT_NE(dynamic_cast<CRtp2TSSplice *>(ts.splice), nullptr) << code;
    }
    SpliceHolder hevc(10);
    EXPECT_NE(dynamic_cast<CRtp2HevcSplice *>(hevc.splice), nullptr);

    CSplice *none = nullptr;
    // Releasing a null pointer must be accepted and leave it null.
    CSpliceFactory::ReleaseSplice(none);
    EXPECT_EQ(none, nullptr);
    // Without a handler completed frames are freed (the sanitizer build sees a leak).
    CSplice *s = CSpliceFactory::CreateSplice(1);
    Feed(s, {1, 100, true, kIdr});
    Feed(s, {2, 200, true, kP});
    // This frame is still in the store at release, so the splicer has to free stored packets as
    // well as completed frames.
    Feed(s, {3, 300, false, kP});
    CSpliceFactory::ReleaseSplice(s);
    EXPECT_EQ(s, nullptr);
}

} // namespace
