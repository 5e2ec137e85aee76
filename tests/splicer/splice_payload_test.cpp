// The HEVC, vendor (HK), program-stream and transport-stream splicers with hand-made packets:
// frame bounds and kinds, refused packets, the stream head, PES gathering through PAT and PMT,
// continuity breaks, adaptation fields, large PES packets and the end-of-stream flush.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "splicer/frame_recorder.h"
#include "splicer/hevcsplice.h"
#include "splicer/pssplice.h"
#include "splicer/tssplice.h"
#include "support/orx_test_logcapture.h"

using namespace splicertest;

namespace {

// Each test makes one splicer by numeric code, feeds it packets of sequence number, time stamp,
// marker and payload, and compares the time stamp, kind and bytes the recorder received. The
// recorder is registered as frame handler before the first packet and declared ahead of the
// holder, so it is destroyed after it. Frames come out during a later Feed or during Flush, so
// tests add a closing packet or flush before they count. The transport-stream tests build their
// payloads with TsPacket, Pat, Pmt and Join.
struct Fixture {
    explicit Fixture(uint32_t code) : holder(code) { holder->SetFrameHandler(&rec); }
    FrameRecorder rec;
    SpliceHolder holder;
    int Feed(const Pkt &p) { return splicertest::Feed(holder.splice, p); }
};

// ---------------------------------------------------------------- HEVC

TEST(HevcSplice, FrameClosesWhenTheTimeStampChangesAndKeepsItsOwn)
{
    Fixture f(10);
    f.Feed({1, 1000, false, {0x40, 0x01, 0xAA}});  // VPS
    f.Feed({2, 1000, true, {0x26, 0x01, 0xBB}});   // IDR
    // Packet 2 carried the marker, yet nothing is out: only the new time stamp of the next packet
    // closes the frame.
    EXPECT_TRUE(f.rec.frames.empty());
    f.Feed({3, 4600, true, {0x02, 0x01, 0xCC}});
    ASSERT_EQ(1u, f.rec.frames.size());
    EXPECT_EQ(1000u, f.rec.frames[0].timestamp);
    EXPECT_EQ(2u, f.rec.frames[0].kind);
    // Each unit gets its own four-byte start code: 00000001 4001aa, then 00000001 2601bb.
    EXPECT_EQ("000000014001aa000000012601bb", Hex(f.rec.frames[0].data));
    // The end of the stream hands on the frame still accumulating.
    f.holder->Flush();
    ASSERT_EQ(2u, f.rec.frames.size());
    EXPECT_EQ(4600u, f.rec.frames[1].timestamp);
    EXPECT_EQ(3u, f.rec.frames[1].kind);
}

// The units before the first slice decide: a VPS makes 2, else an IRAP slice 1, else 3, also
// behind SEI units and delimiters.
TEST(HevcSplice, KindsFollowTheUnitsUpToTheFirstSlice)
{
    struct Case {
        // The unit type is bits 1 to 6 of this byte: 0x40 >> 1 is 32 (VPS), 0x26 >> 1 is 19 (IDR),
        // 0x52 >> 1 is 41.
        std::vector<unsigned char> headers;  // first header byte of each unit, one packet each
        uint32_t kind;
    } cases[] = {
        {{0x40}, 2},                          // VPS
        {{0x26}, 1},                          // IDR_W_RADL
        {{0x02}, 3},                          // TRAIL_R
        {{0x2A}, 1},                          // CRA
        {{0x52}, 3},                          // reserved 41
        {{0x4E, 0x26}, 1},                    // prefix SEI, IDR
        {{0x4E, 0x40, 0x42, 0x44, 0x26}, 2},  // SEI, VPS, SPS, PPS, IDR
        {{0x4E, 0x02}, 3},                    // SEI, TRAIL_R
        {{0x46, 0x02}, 3},                    // delimiter, TRAIL_R
        {{0x42, 0x44, 0x26}, 1},              // SPS, PPS, IDR
    };
    for (const Case &c : cases) {
        Fixture f(10);
        uint16_t seq = 1;
        // All units share time stamp 10, so they form one frame; the marker sits on the last one
        // only.
        for (size_t i = 0; i < c.headers.size(); ++i)
            f.Feed({seq++, 10, i + 1 == c.headers.size(), {c.headers[i], 0x01, 0x11}});
        // Closes the frame under test. Its own frame stays inside because there is no flush, hence
        // exactly one below.
        f.Feed({seq, 20, true, {0x02, 0x01, 0x22}});
        ASSERT_EQ(1u, f.rec.frames.size());
        EXPECT_EQ(c.kind, f.rec.frames[0].kind) << Hex(f.rec.frames[0].data);
    }
}

TEST(HevcSplice, FragmentsAndAggregatesAreRebuilt)
{
    Fixture f(10);
    // Aggregation packet: VPS and SPS, each with its 16-bit size.
    f.Feed({1, 10, false, {0x60, 0x01, 0x00, 0x03, 0x40, 0x01, 0x0C, 0x00, 0x03, 0x42, 0x01, 0x0D}});
    // Fragmented IDR: S (0x93), middle, E (0x53).
    f.Feed({2, 10, false, {0x62, 0x01, 0x93, 0xA1}});
    // Header 0x13 has neither S nor E set; its low six bits still name type 19, and only A2 is
    // added to the unit.
    f.Feed({3, 10, false, {0x62, 0x01, 0x13, 0xA2}});
    f.Feed({4, 10, true, {0x62, 0x01, 0x53, 0xA3}});
    f.Feed({5, 20, true, {0x02, 0x01, 0x00}});
    ASSERT_EQ(1u, f.rec.frames.size());
    EXPECT_EQ(2u, f.rec.frames[0].kind);
    // The fragment header pair 62 01 is replaced by 26 01, since type 19 << 1 is 0x26. The start
    // code comes once, with the S fragment, so A1 A2 A3 lie back to back.
    EXPECT_EQ("0000000140010c0000000142010d000000012601a1a2a3", Hex(f.rec.frames[0].data));
}

// Each payload breaks one rule. 0xD3 sets S and E together; 0x27 has the low bit that is the top
// of the layer id; a second byte of 0x00 leaves the temporal id field at zero; 0x64 >> 1 is 50 and
// 0x66 >> 1 is 51.
TEST(HevcSplice, MalformedPacketsAreRefused)
{
    orxtest::LogCapture logs;
    struct Case {
        std::vector<unsigned char> payload;
        const char *log;
    } cases[] = {
        {{0x26, 0x01}, "Too short RTP/HEVC packet"},
        {{0x62, 0x01, 0xD3, 0x00}, "Illegal combination of S and E bit"},
        {{0x62, 0x01, 0x93}, "Too short RTP/HEVC packet, got 0 bytes of NAL unit type 49"},
        {{0x27, 0x01, 0x00}, "Multi-layer HEVC coding"},
        {{0x26, 0x00, 0x00}, "Illegal temporal ID"},
        {{0x64, 0x01, 0x00}, "PACI packets"},
        {{0x66, 0x01, 0x00}, "Unsupported (HEVC) NAL type (51)"},
    };
    for (const Case &c : cases) {
        Fixture f(10);
        logs.Take();
        f.Feed({1, 10, true, c.payload});
        // A new time stamp would hand on whatever the refused packet had left behind, so an empty
        // list proves that nothing was stored.
        f.Feed({2, 20, true, {0x02, 0x01, 0x00}});
        EXPECT_TRUE(f.rec.frames.empty()) << c.log;
        EXPECT_NE(std::string::npos, logs.Lines().find(c.log)) << c.log;
    }
}

TEST(HevcSplice, FrameBeyondTheBufferIsDroppedAndReported)
{
    Fixture f(10);
    std::vector<unsigned char> big(60000, 0x55);
    big[0] = 0x26;
    big[1] = 0x01;
    uint16_t seq = 1;
    // One packet more than the quotient already exceeds the buffer. The second extra one arrives
    // after the overflow and must not report another drop.
    const uint32_t packets = CRtp2HevcSplice::ACC_BUFFER_BYTES / 60000 + 2;
    for (uint32_t i = 0; i < packets; ++i)
        f.Feed({seq++, 10, false, big});
    // The drop is reported while time stamp 10 is still arriving, and once for the whole frame.
    EXPECT_EQ("D", f.rec.events);
    f.Feed({seq++, 20, true, {0x26, 0x01, 0x01}});
    f.Feed({seq++, 30, true, {0x02, 0x01, 0x02}});
    ASSERT_EQ(1u, f.rec.frames.size());  // the overflowing frame is gone, the next one is whole
    EXPECT_EQ(20u, f.rec.frames[0].timestamp);
    EXPECT_EQ("000000012601" "01", Hex(f.rec.frames[0].data));
}

// ---------------------------------------------------------------- vendor stream and PS

TEST(HkSplice, FirstFrameIsTheStreamHeadAndKindsFollowTheType)
{
    struct Case {
        uint32_t code;
        std::vector<unsigned char> payload;
        uint32_t kind;
    } cases[] = {{4, {0x00, 0x04, 0x00, 0x00, 9}, 1}, {4, {0x01, 0, 0, 0, 9}, 1}, {4, {0x02, 0, 0, 0}, 3},
                 {2, {0x02, 0, 0, 0}, 1}};
    for (const Case &c : cases) {
        Fixture f(c.code);
        Pkt head{1, 0, true, std::vector<unsigned char>(40, 7)};
        f.Feed(head);
        Pkt again{2, 0, true, {1, 2, 3}};
        again.ssrc = 2300;
        f.Feed(again);  // a second stream head is refused
        f.Feed({3, 3600, true, c.payload});
        f.Feed({4, 7200, true, {0x02, 0, 0, 0}});
        f.holder->Flush();
        // At least two, because the checks below index frames 0 and 1; the frame of the last
        // packet is not examined.
        ASSERT_GE(f.rec.frames.size(), 2u) << c.code;
        EXPECT_EQ(4u, f.rec.frames[0].kind);
        EXPECT_EQ(40u, f.rec.frames[0].data.size());
        EXPECT_EQ(c.kind, f.rec.frames[1].kind) << c.code;
        // The payload comes through unchanged, with no start code and no bytes of the refused
        // packet 2 in front.
        EXPECT_EQ(c.payload, f.rec.frames[1].data);
    }
}

TEST(PsSplice, PayloadsOfOneTimeStampAreJoined)
{
    Fixture f(5);
    f.Feed({1, 100, false, {0x00, 0x00, 0x01, 0xBA}});
    f.Feed({2, 100, false, {0x11}});
    f.Feed({3, 100, true, {0x22, 0x33}});
    f.Feed({4, 200, true, {0x00, 0x00, 0x01, 0xBA}});
    // Shorter than its header: refused.
    const unsigned char shortPacket[8] = {0x80, 0x60, 0, 5, 0, 0, 1, 44};
    // Eight bytes cannot hold the 12-byte RTP header. The refusal still returns 0, and its time
    // stamp (1 * 256 + 44 = 300) must not show up as a third frame.
    EXPECT_EQ(0, f.holder->Recive(shortPacket, sizeof shortPacket));
    f.holder->Flush();
    ASSERT_EQ(2u, f.rec.frames.size());
    EXPECT_EQ(1u, f.rec.frames[0].kind);
    EXPECT_EQ("000001ba112233", Hex(f.rec.frames[0].data));
}

// ---------------------------------------------------------------- transport stream

typedef std::vector<unsigned char> Ts;

// Builds one 188-byte packet. The pid must fit 13 bits, or its high part would spill into the flag
// bits beside it. An adaptation of 0 or more is the field's length and switches the control bits
// from 0x10 to 0x30; -1 means no field. The counter is cut to four bits here, so callers may keep
// counting past 15.
Ts TsPacket(uint16_t pid, bool unitStart, uint8_t cc, const Ts &payload, int adaptation = -1)
{
    Ts p = {0x47, static_cast<unsigned char>((unitStart ? 0x40 : 0) | (pid >> 8)), static_cast<unsigned char>(pid),
            static_cast<unsigned char>((adaptation >= 0 ? 0x30 : 0x10) | (cc & 0x0F))};
    if (adaptation >= 0) {
        p.push_back(static_cast<unsigned char>(adaptation));
        p.insert(p.end(), static_cast<size_t>(adaptation), 0xFF);
    }
    p.insert(p.end(), payload.begin(), payload.end());
    // Short payloads are filled up with 0xAB and longer ones cut off, so a packet without
    // adaptation field always adds 184 payload bytes, filling included.
    p.resize(188, 0xAB);
    return p;
}

// The leading 0x00 is the pointer field. Section length 0x0D covers 5 header bytes, 4 for the one
// program and 4 of CRC, which here come from the 0xAB filling. For pid 0x1000 the last two bytes
// are F0 00.
Ts Pat(uint16_t pmtPid)
{
    return TsPacket(0, true, 0, {0x00, 0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01,
                                 static_cast<unsigned char>(0xE0 | pmtPid >> 8), static_cast<unsigned char>(pmtPid)});
}

// Section length 0x17 is 23: 9 header bytes, 5 for the video entry (stream type 0x1B), 5 for the
// audio entry (0x0F) and 4 of CRC from the filling. The PCR pid is fixed at 0x100, the video pid
// the tests use.
Ts Pmt(uint16_t pmtPid, uint16_t videoPid, uint16_t audioPid)
{
    return TsPacket(pmtPid, true, 0,
                    {0x00, 0x02, 0xB0, 0x17, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0, 0x00, 0x1B,
                     static_cast<unsigned char>(0xE0 | videoPid >> 8), static_cast<unsigned char>(videoPid), 0xF0, 0x00,
                     0x0F, static_cast<unsigned char>(0xE0 | audioPid >> 8), static_cast<unsigned char>(audioPid), 0xF0,
                     0x00});
}

Ts Join(const std::vector<Ts> &packets)
{
    Ts out;
    for (const Ts &p : packets)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(TsSplice, PesIsGatheredThroughPatAndPmtAndHandedOnAtTheNextStart)
{
    Fixture f(7);
    std::vector<Ts> first = {Pat(0x1000), Pmt(0x1000, 0x100, 0x101), TsPacket(0x100, true, 0, {0, 0, 1, 0xE0})};
    for (uint8_t cc = 1; cc <= 4; ++cc)
        first.push_back(TsPacket(0x100, false, cc, {cc}));
    f.Feed({1, 0, true, Join(first)});
    // Five packets are gathered, but the end of a PES packet is known only when the next one
    // starts on the same pid.
    EXPECT_TRUE(f.rec.frames.empty());
    f.Feed({2, 0, true, Join({TsPacket(0x100, true, 5, {0, 0, 1, 0xE0}), TsPacket(0x101, true, 0, {0, 0, 1, 0xC0})})});
    ASSERT_EQ(1u, f.rec.frames.size());
    EXPECT_EQ(2u, f.rec.frames[0].kind);
    EXPECT_EQ(0u, f.rec.frames[0].timestamp);
    // One start packet and four followers of 184 bytes each, 920 in all; the tables and the audio
    // pid add nothing.
    EXPECT_EQ(5u * 184, f.rec.frames[0].data.size());
    EXPECT_EQ("000001e0", Hex(Bytes(f.rec.frames[0].data.begin(), f.rec.frames[0].data.begin() + 4)));
    f.holder->Flush();  // both PES packets still gathering
    // The first frame plus one video and one audio PES, which shows that each pid gathers on its
    // own.
    ASSERT_EQ(3u, f.rec.frames.size());
    EXPECT_EQ(0.0f, f.holder->CalculateLost());
}

TEST(TsSplice, ContinuityBreakDropsThePartialPes)
{
    Fixture f(7);
    f.Feed({1, 0, true,
            Join({Pat(0x1000), Pmt(0x1000, 0x100, 0x101), TsPacket(0x100, true, 3, {1}), TsPacket(0x100, false, 4, {2}),
                  TsPacket(0x100, false, 6, {3}), TsPacket(0x100, false, 7, {4})})});
    f.Feed({2, 0, true, Join({TsPacket(0x100, true, 8, {5}), TsPacket(0x100, true, 9, {6})})});
    // Counter 5 is missing, so the PES begun at 3 is dropped. Counter 7 follows 6 but cannot
    // resume it without a unit start. The start at 9 hands on the one from 8 and stays inside
    // itself.
    ASSERT_EQ(1u, f.rec.frames.size());  // only the PES that started at counter 8
    EXPECT_EQ(5, f.rec.frames[0].data[0]);
}

TEST(TsSplice, AdaptationFieldAndLargePes)
{
    Fixture f(7);
    // The adaptation field takes 1 length byte and 10 more, leaving 188 - 4 - 11 = 173 payload
    // bytes in this packet.
    std::vector<Ts> packets = {Pat(0x1000), Pmt(0x1000, 0x100, 0x101), TsPacket(0x100, true, 0, {9}, 10)};
    f.Feed({1, 0, true, Join(packets)});
    // 70 000 bytes of PES: gathered whole, beyond the first 64 KiB buffer.
    uint8_t cc = 1;
    uint16_t seq = 2;
    const size_t rest = 70000 - 173;
    for (size_t sent = 0; sent < rest; sent += 184 * 7) {
        std::vector<Ts> batch;
        for (int i = 0; i < 7; ++i)
            batch.push_back(TsPacket(0x100, false, cc++, {}));
        f.Feed({seq++, 0, true, Join(batch)});
    }
    f.Feed({seq++, 0, true, TsPacket(0x100, true, cc, {1})});
    ASSERT_EQ(1u, f.rec.frames.size());
    const size_t packetsAfter = (rest + 184 * 7 - 1) / (184 * 7) * 7;
    // The loop sends whole batches of 1288 bytes: 69827 needs 55 of them, so 385 packets give
    // 70840 bytes and the frame has 71013.
    EXPECT_EQ(173 + packetsAfter * 184, f.rec.frames[0].data.size());
    EXPECT_GT(f.rec.frames[0].data.size(), 70000u);
    // The payload byte 9 comes first, so the length byte and the 0xFF bytes of the adaptation
    // field were skipped.
    EXPECT_EQ(9, f.rec.frames[0].data[0]);
}

TEST(TsSplice, PatWithoutItsPmtIsLogged)
{
    orxtest::LogCapture logs;
    Fixture f(7);
    // The PAT is the last packet of this payload, so no PMT can follow it there.
    f.Feed({1, 0, true, Join({TsPacket(0x100, true, 0, {1}), Pat(0x1000)})});
    EXPECT_NE(std::string::npos, logs.Lines().find("pmt does not follow pat"));
    f.Feed({2, 0, true, Join({Pmt(0x1000, 0x100, 0x101), TsPacket(0x100, true, 1, {1}), TsPacket(0x100, true, 2, {2})})});
    // Without a PMT that was read, pid 0x100 is unknown; otherwise the second unit start would
    // have handed on the first.
    EXPECT_TRUE(f.rec.frames.empty());  // the PMT alone is not read
}

} // namespace
