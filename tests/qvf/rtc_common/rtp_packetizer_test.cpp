// The RTP packetizers: packet sizes and headers at the single-packet/fragment boundary for
// H.264, HEVC and the encrypted stream, flags per packet, the audio extension, sequence
// numbers that count per medium and wrap, and Annex-B frames split at their start codes.
#include "qvf/rtc_common/rtp_packetizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs units, frames and audio through the packetizers and inspects the finished RTP packets byte
// by byte. Make builds a packetizer, a Pack call hands each packet to Collect, and Collect stores
// a copy with the sequence number, timestamp, flags and frame pointer that came with it, so
// everything can be checked after the call returns. Sequence numbers run on inside a packetizer,
// so tests that rely on them start with a new one. A packetizer is given back with Release.
struct Packet {
    std::vector<uint8_t> bytes;
    uint16_t seq;
    uint32_t ts;
    uint32_t flags;
    void *frame;
    bool Marker() const { return (bytes[1] & 0x80) != 0; }
    // The header holds the number with its high byte first.
    uint16_t HeaderSeq() const { return static_cast<uint16_t>((bytes[2] << 8) | bytes[3]); }
};

struct Collect : IRtpPackerCallback {
    std::vector<Packet> packets;
    void OnRtpCallback(const uint8_t *packet, uint32_t length, uint16_t seq, uint32_t ts, uint32_t flags,
                       void *frame) override
    {
        // The bytes are copied, so the checks do not depend on what the packetizer does with its
        // buffer after the callback.
        packets.push_back({std::vector<uint8_t>(packet, packet + length), seq, ts, flags, frame});
    }
    std::vector<size_t> Sizes() const
    {
        std::vector<size_t> s;
        for (const Packet &p : packets)
            s.push_back(p.bytes.size());
        return s;
    }
    std::vector<uint32_t> Flags() const
    {
        std::vector<uint32_t> f;
        for (const Packet &p : packets)
            f.push_back(p.flags);
        return f;
    }
};

// Neighbouring bytes differ by 7 and the pattern repeats only after 256 bytes, so a lost or
// shifted byte shows on reassembly. n must be at least 1, because the first byte is replaced by
// the header.
std::vector<uint8_t> Unit(size_t n, uint8_t header)
{
    std::vector<uint8_t> u(n);
    for (size_t i = 0; i < n; ++i)
        u[i] = static_cast<uint8_t>(i * 7 + 3);
    u[0] = header;
    return u;
}

// The caller owns the result and must call Release on it.
template <class P> P *Make(uint32_t videoType, uint32_t audioType = 12)
{
    P *p = new P(0, videoType, audioType);
    p->SetSSRC(0x11223344);
    return p;
}

struct SizeCase {
    const char *name;
    bool hevc;
    bool cm;
    size_t n;
    bool key;
    // Whole packets, with the 12-byte RTP header included.
    std::vector<size_t> sizes;
    // In the low bits 1 marks the first packet of a unit and 2 the last, so 3 is a unit in one
    // packet and 0 a middle fragment. 0x0200 appears on video and 0x1000 on key units.
    std::vector<uint32_t> flags;
};

TEST(RtpPacketizer, UnitsBecomePacketsOfTheRightSizesAndFlags)
{
    // Up to 959 bytes a unit stays whole: 959 + 12 = 971. An H.264 fragment has 14 bytes in front
    // and carries up to 946. For 960 bytes the NAL header is dropped, leaving 959, so 946 go first
    // and 13 remain, 27 with headers. HEVC has 15 bytes in front and carries up to 957: 960 less
    // two header bytes is 958, so the second packet holds a single byte, 16 in all. The encrypted
    // stream drops nothing, so its second fragment has 14 data bytes, 28 in all.
    const std::vector<SizeCase> cases = {
        {"h264 959: one packet", false, false, 959, false, {971}, {0x0203}},
        {"h264 959 key", false, false, 959, true, {971}, {0x1203}},
        {"h264 960: FU-A 960 + 27", false, false, 960, false, {960, 27}, {0x0201, 0x0202}},
        {"h264 2000 key: three fragments", false, false, 2000, true, {960, 960, 121}, {0x1201, 0x1200, 0x1202}},
        {"hevc 960: FU 972 + 16", true, false, 960, false, {972, 16}, {0x0201, 0x0202}},
        {"cm 959: 0x81 byte in front", false, true, 959, true, {972}, {0x1203}},
        {"cm 960: every byte in fragments", false, true, 960, true, {960, 28}, {0x1201, 0x1202}},
    };
    for (const SizeCase &c : cases) {
        // Video type 10 selects HEVC and 1 H.264. Both branches convert to the base pointer.
        CRtpPacketizer *p = c.cm ? Make<CCMPacketizer>(c.hevc ? 10 : 1) : Make<CRtpPacketizer>(c.hevc ? 10 : 1);
        Collect out;
        std::vector<uint8_t> unit = Unit(c.n, c.hevc ? 0x26 : 0x65);
        // Only its address matters: the packetizer has to hand it through unchanged with each
        // packet.
        int frame = 0;
        // The last argument says that this unit ends its frame, which is what puts the marker on
        // its final packet.
        p->PackNalUnit(unit.data(), unit.size(), 9000, c.key, &out, &frame, true);
        EXPECT_EQ(out.Sizes(), c.sizes) << c.name;
        EXPECT_EQ(out.Flags(), c.flags) << c.name;
        for (size_t i = 0; i < out.packets.size(); ++i) {
            const Packet &pk = out.packets[i];
            EXPECT_EQ(pk.Marker(), i + 1 == out.packets.size()) << c.name << " packet " << i;
            EXPECT_EQ(pk.bytes[0], 0x80) << c.name;
            EXPECT_EQ(pk.bytes[1] & 0x7f, 96) << c.name;
            // A new packetizer counts from 0, so the index is also the expected number.
            EXPECT_EQ(pk.HeaderSeq(), i) << c.name;
            EXPECT_EQ(pk.frame, &frame) << c.name;
        }
        p->Release();
    }
}

TEST(RtpPacketizer, FragmentHeadersCarryTheUnitAndReassembleIt)
{
    // H.264 FU-A: indicator from the NAL header's NRI, type 28; S and E bits; header not repeated.
    CRtpPacketizer *h264 = Make<CRtpPacketizer>(1);
    Collect out;
    std::vector<uint8_t> unit = Unit(2000, 0x65);
    h264->PackNalUnit(unit.data(), unit.size(), 1, false, &out, nullptr, true);
    ASSERT_EQ(out.packets.size(), 3u);
    // The NAL header is rebuilt from two places: the top three bits of the indicator 0x7C give
    // 0x60, the low five bits of the FU header 0x85 give 5, together 0x65.
    std::vector<uint8_t> joined = {static_cast<uint8_t>((out.packets[0].bytes[12] & 0xE0) | (out.packets[0].bytes[13] & 0x1F))};
    // Type 5 with the start bit, with neither bit, and with the end bit.
    const uint8_t fuHeaders[] = {0x85, 0x05, 0x45};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out.packets[i].bytes[12], (0x65 & 0xE0) | 28);
        EXPECT_EQ(out.packets[i].bytes[13], fuHeaders[i]);
        // Data begins after 12 bytes of RTP header and the two fragment bytes.
        joined.insert(joined.end(), out.packets[i].bytes.begin() + 14, out.packets[i].bytes.end());
    }
    EXPECT_EQ(joined, unit);
    h264->Release();

    // HEVC FU: payload header 0x62 0x01, FU header = NAL type with S/E; two header bytes dropped.
    CRtpPacketizer *hevc = Make<CRtpPacketizer>(10);
    Collect hout;
    std::vector<uint8_t> hunit = Unit(960, 0x26);  // type 19 (IDR)
    hevc->PackNalUnit(hunit.data(), hunit.size(), 1, true, &hout, nullptr, true);
    ASSERT_EQ(hout.packets.size(), 2u);
    EXPECT_EQ(hout.packets[0].bytes[12], 0x62);
    EXPECT_EQ(hout.packets[0].bytes[13], 0x01);
    EXPECT_EQ(hout.packets[0].bytes[14], 0x80 | 19);
    EXPECT_EQ(hout.packets[1].bytes[14], 0x40 | 19);
    // The second packet carries just one data byte, so this checks all of its data.
    EXPECT_EQ(hout.packets[1].bytes.back(), hunit.back());
    hevc->Release();

    // The encrypted stream: 0x81 / 0x01 before a whole unit, 0x9C / 0x1C with 0x80, 0x00, 0x40
    // before fragments, which together hold every byte.
    CRtpPacketizer *cm = Make<CCMPacketizer>(1);
    Collect cout;
    std::vector<uint8_t> small = Unit(100, 0x41);
    cm->PackNalUnit(small.data(), small.size(), 1, false, &cout, nullptr, true);
    std::vector<uint8_t> big = Unit(2000, 0x41);
    // Goes through PackVideoFrame, which on this packetizer does not look for start codes: the
    // buffer has none and is still sent, as one unit.
    cm->PackVideoFrame(big.data(), big.size(), 2, true, &cout, nullptr);
    // One packet for the small unit and three for the big one: 946, 946 and 108 bytes.
    ASSERT_EQ(cout.packets.size(), 4u);
    EXPECT_EQ(cout.packets[0].bytes[12], 0x01);
    std::vector<uint8_t> cjoined;
    const uint8_t cmHeaders[] = {0x80, 0x00, 0x40};
    for (size_t i = 1; i < 4; ++i) {
        // 0x9C because this frame is a key frame. The small unit above was not, hence its 0x01.
        EXPECT_EQ(cout.packets[i].bytes[12], 0x9C);
        EXPECT_EQ(cout.packets[i].bytes[13], cmHeaders[i - 1]);
        cjoined.insert(cjoined.end(), cout.packets[i].bytes.begin() + 14, cout.packets[i].bytes.end());
    }
    EXPECT_EQ(cjoined, big);
    cm->Release();
}

TEST(RtpPacketizer, AudioCarriesTheExtensionWordAndSequencesCountPerMediumAndWrap)
{
    CRtpPacketizer *p = Make<CRtpPacketizer>(1, 12);
    Collect out;
    std::vector<uint8_t> pcm(40, 0xAB);
    // The next video packet uses this number itself, so the wrap comes with the second one.
    p->SetVideoSeq(65535);
    std::vector<uint8_t> unit = Unit(50, 0x41);
    p->PackNalUnit(unit.data(), unit.size(), 5, false, &out, nullptr, false);
    p->PackAudioFrame(pcm.data(), pcm.size(), 160, true, &out, nullptr, 0x0A0B0C0D);
    p->PackNalUnit(unit.data(), unit.size(), 5, false, &out, nullptr, true);
    p->PackAudioFrame(pcm.data(), pcm.size(), 320, false, &out, nullptr, 7);
    ASSERT_EQ(out.packets.size(), 4u);
    EXPECT_EQ(out.packets[0].seq, 65535);
    EXPECT_FALSE(out.packets[0].Marker());  // not the last unit of its frame
    EXPECT_EQ(out.packets[2].seq, 0);       // wrapped
    EXPECT_EQ(out.packets[1].seq, 0);       // audio counts on its own
    EXPECT_EQ(out.packets[3].seq, 1);
    const Packet &a = out.packets[1];
    // 12 bytes of RTP header and 8 of extension come before the samples.
    ASSERT_EQ(a.bytes.size(), 20u + pcm.size());
    EXPECT_EQ(a.bytes[0], 0x90);            // extension bit
    EXPECT_EQ(a.bytes[1], 0x80 | 97);       // marker, payload type of audio type 12
    // The extension's identifier, its length of one 32-bit word, then the value passed to
    // PackAudioFrame with its high byte first.
    EXPECT_EQ(std::vector<uint8_t>(a.bytes.begin() + 12, a.bytes.begin() + 20),
              (std::vector<uint8_t>{0xFF, 0xEE, 0x00, 0x01, 0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(a.flags, 0x1103u);
    // The 0x1000 bit is gone because the fourth argument was false this time. 0x0100 stands where
    // video has 0x0200.
    EXPECT_EQ(out.packets[3].flags, 0x0103u);
    EXPECT_EQ(a.bytes[8], 0x11);            // SSRC
    p->Release();

    struct Pt {
        uint32_t audioType;
        int pt;
    };
    // The marker bit is set in each case, so audio type 2 gives 0x88, for example.
    for (const Pt &c : {Pt{1, 97}, Pt{12, 97}, Pt{2, 8}, Pt{3, 0}, Pt{9, 12}}) {
        CRtpPacketizer *q = Make<CCMPacketizer>(1, c.audioType);
        Collect o;
        q->PackAudioFrame(pcm.data(), pcm.size(), 1, true, &o, nullptr, 0);
        ASSERT_EQ(o.packets.size(), 1u);
        EXPECT_EQ(o.packets[0].bytes[1], 0x80 | c.pt) << c.audioType;
        EXPECT_EQ(o.packets[0].bytes.size(), 12u + pcm.size()) << "no extension on the encrypted stream";
        q->Release();
    }
}

TEST(RtpPacketizer, AnnexBFramesAreSplitAtThreeAndFourByteStartCodes)
{
    CRtpPacketizer *p = Make<CRtpPacketizer>(1);
    Collect out;
    // The codes mix both lengths, and the zeros in front of each must not end up in the unit
    // before it.
    std::vector<uint8_t> frame = {0xEE, 0xEE,                    // before the first start code: skipped
                                  0, 0, 0, 1, 0x67, 1, 2, 3,     // SPS
                                  0, 0, 1, 0x68, 4, 5,           // PPS
                                  0, 0, 0, 1, 0x65, 6, 7, 8, 9}; // IDR slice
    // The frame is marked as key and holds three units, each small enough for one packet.
    p->PackVideoFrame(frame.data(), frame.size(), 3000, true, &out, nullptr);
    ASSERT_EQ(out.packets.size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(out.packets[0].bytes.begin() + 12, out.packets[0].bytes.end()),
              (std::vector<uint8_t>{0x67, 1, 2, 3}));
    EXPECT_EQ(std::vector<uint8_t>(out.packets[1].bytes.begin() + 12, out.packets[1].bytes.end()),
              (std::vector<uint8_t>{0x68, 4, 5}));
    EXPECT_EQ(std::vector<uint8_t>(out.packets[2].bytes.begin() + 12, out.packets[2].bytes.end()),
              (std::vector<uint8_t>{0x65, 6, 7, 8, 9}));
    // All three units belong to one frame, so only the last carries the marker and they share a
    // timestamp.
    EXPECT_FALSE(out.packets[0].Marker());
    EXPECT_FALSE(out.packets[1].Marker());
    EXPECT_TRUE(out.packets[2].Marker());
    for (const Packet &pk : out.packets)
        EXPECT_EQ(pk.ts, 3000u);
    Collect none;
    // Two zeros followed by 2 are not a start code, so nothing is found and the callback is not
    // called.
    std::vector<uint8_t> garbage = {1, 2, 3, 0, 0, 2};
    p->PackVideoFrame(garbage.data(), garbage.size(), 1, false, &none, nullptr);
    EXPECT_TRUE(none.packets.empty());
    p->Release();
}

} // namespace
