// The publisher's RTP packing: the NAL-size and fragment table for H.264 and HEVC, markers and
// sequence numbers across a frame, leading bytes, the audio path; and the packets of ffmpeg-made
// H.264 and HEVC streams through GStreamer's depayloaders (read from an RFC 4571 stream file),
// which must give back every NAL unit of the source.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qvf/plugin/streampub/rtp_packetizer_h264.h"
#include "support/orx_test_media.h"

namespace {

// Feeds single NAL units, audio and whole encoded streams to CRtpPacketizerH264 and checks the
// packets that come out. A Packer owns the packetizer and gives it a CSink; during a PackVideo or
// PackAudio call the sink hands out space, gets the finished packet back and stores a copy as a
// Packet, so results can be read as soon as the call returns. Nal and Frame build predictable
// Annex B input. Two tests compare bytes with numbers worked out by hand; the last sends the
// packets through a GStreamer pipeline and compares the units that NalUnits splits out of both
// streams.
struct Packet {
    std::vector<uint8_t> bytes;
    uint16_t seq;
    bool Marker() const { return bytes[1] & 0x80; }
    uint8_t PayloadType() const { return bytes[1] & 0x7F; }
};

// Keeps every packet; builds them in its own buffer as the publisher builds them in messages.
class CSink : public IRtpPacketSink {
public:
    // Refilled with 0xEE for each packet, so a byte that is never written shows up instead of
    // passing as a zero. The same vector is used again on the next request, which is why the
    // callback has to copy.
    uint8_t *PacketSpace(size_t length) override
    {
        room.assign(length, 0xEE);
        return room.data();
    }
    void OnRtpCallback(const uint8_t *packet, uint32_t length, uint16_t seq, uint32_t, uint32_t, void *) override
    {
        EXPECT_EQ(packet, room.data());
        EXPECT_EQ(length, room.size());
        packets.push_back(Packet{std::vector<uint8_t>(packet, packet + length), seq});
    }
    std::vector<uint8_t> room;
    std::vector<Packet> packets;
};

// The packetizer is given up through Release, not delete. The destructor body runs before the
// members are destroyed, so the sink still exists at that moment.
struct Packer {
    Packer(bool hevc = false)
    {
        p = new CRtpPacketizerH264;
        p->SetHevc(hevc);
        p->SetSink(&sink);
    }
    ~Packer() { p->Release(); }
    CRtpPacketizerH264 *p;
    CSink sink;
};

// Needs n of at least 1, because the first byte is written without a check. The filler counts from
// 0x40 to 0x7F, so a lost or swapped piece shows in the rebuilt unit.
std::vector<uint8_t> Nal(size_t n, uint8_t first, uint8_t second = 0x01)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(0x40 + i % 0x40);  // never a start code
    v[0] = first;
    if (n > 1)
        v[1] = second;
    return v;
}

// The result grows out of lead, so bytes passed there stand before the first start code.
std::vector<uint8_t> Frame(const std::vector<std::vector<uint8_t>> &nals, std::vector<uint8_t> lead = {})
{
    for (const auto &n : nals) {
        lead.insert(lead.end(), {0, 0, 0, 1});
        lead.insert(lead.end(), n.begin(), n.end());
    }
    return lead;
}

TEST(RtpPacketizerH264, NalSizesGiveWholePacketsOrFragments)
{
    struct Case {
        const char *name;
        bool hevc;
        size_t nal;
        std::vector<size_t> packetSizes;
        std::vector<size_t> payloads;  // fragment payload bytes (none for a whole packet)
    };
    // A whole packet is the 12-byte RTP header plus the unit: 12 + 1399 = 1411. From 1400 bytes on
    // the unit is cut, and its own header bytes are left out of the payload. H.264: 3000 - 1 =
    // 2999 = 1386 + 1386 + 227, with 14 bytes before each piece. HEVC: 3000 - 2 = 2998 = 1397 +
    // 1397 + 204, with 15 bytes before each, so a full packet is 1412 bytes and not 1400.
    const Case cases[] = {
        {"h264 1399 whole", false, 1399, {1411}, {}},
        {"h264 1400 fragmented", false, 1400, {1400, 27}, {1386, 13}},
        {"h264 3000", false, 3000, {1400, 1400, 241}, {1386, 1386, 227}},
        {"hevc 1399 whole", true, 1399, {1411}, {}},
        {"hevc 3000", true, 3000, {1412, 1412, 219}, {1397, 1397, 204}},
    };
    for (const Case &c : cases) {
        Packer k(c.hevc);
        const std::vector<uint8_t> nal = Nal(c.nal, c.hevc ? 0x26 : 0x65);  // IDR slices
        const std::vector<uint8_t> frame = Frame({nal});
        k.p->PackVideo(frame.data(), frame.size(), 1234567, true);
        const auto &out = k.sink.packets;
        ASSERT_EQ(out.size(), c.packetSizes.size()) << c.name;
        std::vector<uint8_t> rebuilt;
        for (size_t i = 0; i < out.size(); ++i) {
            const auto &b = out[i].bytes;
            EXPECT_EQ(b.size(), c.packetSizes[i]) << c.name << " packet " << i;
            EXPECT_EQ(b[0], 0x80) << c.name;
            EXPECT_EQ(out[i].PayloadType(), 96) << c.name;
            EXPECT_EQ(out[i].Marker(), i + 1 == out.size()) << c.name << " packet " << i;
            EXPECT_EQ(out[i].seq, i) << c.name;
            // 1234567 is 0x0012D687, high byte first.
            EXPECT_EQ((std::vector<uint8_t>(b.begin() + 4, b.begin() + 12)),
                      (std::vector<uint8_t>{0x00, 0x12, 0xD6, 0x87, 0, 0, 0, 0}))
                << c.name << ": time stamp as given, SSRC 0";
            if (c.payloads.empty()) {
                rebuilt.assign(b.begin() + 12, b.end());
                continue;
            }
            const size_t fuHead = c.hevc ? 14 : 13;
            const uint8_t type = c.hevc ? 19 : 5;
            // Start bit on the first fragment, end bit on the last, neither in between: 0x85,
            // 0x05, 0x45 for the three H.264 fragments.
            const uint8_t se = (i == 0 ? 0x80 : 0) | (i + 1 == out.size() ? 0x40 : 0);
            if (c.hevc) {
                // Type 49 takes the place of type 19 in bits 1 to 6: 49 << 1 is 0x62.
                EXPECT_EQ(b[12], 0x62) << c.name;
                EXPECT_EQ(b[13], 0x01) << c.name;
            } else {
                // The top three bits of the unit's header stay and type 28 fills the rest, giving
                // 0x7C.
                EXPECT_EQ(b[12], (0x65 & 0xE0) | 28) << c.name;
            }
            EXPECT_EQ(b[fuHead], se | type) << c.name << " packet " << i;
            EXPECT_EQ(b.size() - fuHead - 1, c.payloads[i]) << c.name;
            rebuilt.insert(rebuilt.end(), b.begin() + fuHead + 1, b.end());
        }
        // Fragments carry the unit's header only in their own header bytes, so the rebuilt payload
        // starts after it.
        const size_t skip = c.payloads.empty() ? 0 : (c.hevc ? 2 : 1);
        EXPECT_EQ(rebuilt, std::vector<uint8_t>(nal.begin() + skip, nal.end())) << c.name;
    }
}

TEST(RtpPacketizerH264, EveryNalEndsWithAMarkerAndNumbersRunOnAcrossFramesAndMedia)
{
    Packer k;
    k.p->SetAudioPayloadType(8);
    const std::vector<uint8_t> frame = Frame({Nal(20, 0x67), Nal(8, 0x68), Nal(2000, 0x65)}, {0xAB, 0xCD, 0x00});
    k.p->PackVideo(frame.data(), frame.size(), 90000, true);
    const std::vector<uint8_t> audio(160, 0xD5);
    k.p->PackAudio(audio.data(), audio.size(), 8000);
    const std::vector<uint8_t> next = Frame({Nal(50, 0x41)});
    k.p->PackVideo(next.data(), next.size(), 93600, false);

    const auto &out = k.sink.packets;
    ASSERT_EQ(out.size(), 6u);
    // SPS, PPS, two IDR fragments, the audio packet, the next frame.
    const std::vector<bool> markers = {true, true, false, true, true, true};
    // Audio counts on its own from 0, and video goes on from 3 to 4 across it. The 2000-byte unit
    // makes two fragments, 1386 + 613 payload bytes, and the first of them is the one packet
    // without a marker.
    const std::vector<uint16_t> seqs = {0, 1, 2, 3, 0, 4};
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].Marker(), markers[i]) << i;
        EXPECT_EQ(out[i].seq, seqs[i]) << i;
        EXPECT_EQ(out[i].bytes[2] << 8 | out[i].bytes[3], seqs[i]) << i;
    }
    EXPECT_EQ(out[0].bytes[12], 0x67) << "bytes before the first start code are dropped";
    EXPECT_EQ(out[0].bytes.size(), 32u);
    EXPECT_EQ(out[4].bytes.size(), 172u) << "audio: 12-byte header, no extension";
    EXPECT_EQ(out[4].PayloadType(), 8);
    EXPECT_EQ(out[4].bytes[0], 0x80);
}

// ---------------------------------------------------------------- GStreamer depayloaders

std::vector<std::vector<uint8_t>> NalUnits(const std::string &bytes)
{
    // Splits at three-byte start codes. A four-byte code is found by its last three bytes, and its
    // extra zero is trimmed off the unit before: 00 00 00 01 67 00 00 00 01 68 gives 67 and 68.
    // Bytes before the first code are ignored; with no code the list is empty.
    std::vector<std::vector<uint8_t>> units;
    const auto *d = reinterpret_cast<const uint8_t *>(bytes.data());
    const size_t n = bytes.size();
    size_t start = std::string::npos;
    for (size_t i = 0; i + 3 <= n;) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            if (start != std::string::npos) {
                // A NAL unit does not end in a zero byte, so zeros here are padding or belong to
                // the next start code.
                size_t end = i;
                while (end > start && d[end - 1] == 0)
                    --end;
                units.emplace_back(d + start, d + end);
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    // The last unit runs to the end of the data; a start code with nothing after it adds no unit.
    if (start != std::string::npos && start < n)
        units.emplace_back(d + start, d + n);
    return units;
}

TEST(RtpPacketizerH264, GstreamerDepayloadersGiveBackTheSourceStream)
{
    if (!orxtest::HaveProgram("ffmpeg") || !orxtest::HaveProgram("gst-launch-1.0"))
        GTEST_SKIP() << "ffmpeg or GStreamer is not installed (bash scripts/deps.sh)";
    const std::string dir = ::testing::TempDir() + "rtppack_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    struct Case {
        bool hevc;
        const char *encoder;
        const char *name;
    };
    const Case cases[] = {
        {false, "-c:v libx264 -bf 0 -g 25 -f h264", "H264"},
        {true, "-c:v libx265 -x265-params bframes=0:keyint=25:log-level=error -f hevc", "H265"},
    };
    for (const Case &c : cases) {
        const std::string src = dir + "/src." + c.name;
        ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=640x360:rate=25:duration=1 "
                                         "-pix_fmt yuv420p -b:v 2M " +
                                         std::string(c.encoder) + " " + src + " >/dev/null 2>&1"))
            << c.name;
        const std::string stream = orxtest::ReadFileBytes(src);
        Packer k(c.hevc);
        // The whole stream as one frame: the split is the same at every start code.
        k.p->PackVideo(reinterpret_cast<const uint8_t *>(stream.data()), stream.size(), 0, true);
        std::string framed;
        // Each packet is preceded by its length in 16 bits, high byte first: 1400 becomes 05 78.
        for (const Packet &p : k.sink.packets) {
            framed.push_back(static_cast<char>(p.bytes.size() >> 8));
            framed.push_back(static_cast<char>(p.bytes.size()));
            framed.append(p.bytes.begin(), p.bytes.end());
        }
        const std::string rtp = dir + "/packets.rtp", out = dir + "/out." + c.name;
        {
            FILE *f = std::fopen(rtp.c_str(), "wb");
            ASSERT_TRUE(f);
            std::fwrite(framed.data(), 1, framed.size(), f);
            std::fclose(f);
        }
        const std::string depay = c.hevc ? "rtph265depay ! video/x-h265" : "rtph264depay ! video/x-h264";
        // The file carries no stream description, so the caps supply it, and payload has to be the
        // packetizer's 96. The byte-stream output puts start codes back for NalUnits to find.
        const std::string cmd = "gst-launch-1.0 -q filesrc location=" + rtp +
                                " ! application/x-rtp-stream ! rtpstreamdepay ! application/x-rtp,media=video,"
                                "clock-rate=90000,payload=96,encoding-name=" +
                                c.name + " ! " + depay + ",stream-format=byte-stream,alignment=nal ! filesink location=" +
                                out + " >/dev/null 2>&1";
        ASSERT_EQ(0, orxtest::RunCommand(cmd)) << c.name;
        const auto want = NalUnits(stream), got = NalUnits(orxtest::ReadFileBytes(out));
        // One second at 25 frames gives at least 25 picture units plus parameter sets, so two
        // empty or cut-off lists cannot pass as equal.
        EXPECT_GT(want.size(), 25u) << c.name;
        EXPECT_TRUE(want == got) << c.name << ": " << want.size() << " units in, " << got.size() << " out";
    }
    std::filesystem::remove_all(dir);
}

} // namespace
