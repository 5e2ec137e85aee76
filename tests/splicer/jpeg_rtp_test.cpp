// RTP/JPEG pictures rebuilt: GStreamer's jpegenc pictures packetised by rtpjpegpay (in-band
// tables, several fragments each) must decode, by ffmpeg, to exactly the pixels of the
// pictures jpegenc wrote; the Q below 128 path gives a picture ffmpeg decodes at the size the
// header says; broken fragment chains are refused.
#include "splicer/jpeg_rtp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "splicer/frame_recorder.h"
#include "splicer/splice.h"
#include "support/orx_test_workroot.h"

namespace {

bool RunQuiet(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<uint8_t> ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string &path, const std::vector<uint8_t> &data)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
}

std::vector<uint8_t> DecodeRaw(const orxtest::TempDir &dir, const std::string &jpg)
{
    const std::string raw = dir / "decoded.yuv";
    if (!RunQuiet("ffmpeg -hide_banner -loglevel error -nostdin -y -i " + jpg + " -f rawvideo -pix_fmt yuv420p " + raw))
        return {};
    return ReadAll(raw);
}

TEST(RtpJpeg, GstreamerPicturesRebuildToTheirOwnPixels)
{
    orxtest::TempDir dir("rtpjpeg");
    ASSERT_TRUE(RunQuiet("gst-launch-1.0 -q videotestsrc num-buffers=3 pattern=smpte ! video/x-raw,format=I420,width=320,height=240 "
                    "! jpegenc ! tee name=t t. ! queue ! multifilesink location=" + dir / "orig_%d.jpg" +
                    " t. ! queue ! rtpjpegpay mtu=700 ! rtpstreampay ! filesink location=" + dir / "rtp.bin"));
    // RFC 4571 framing: a 16-bit length before each packet.
    const std::vector<uint8_t> stream = ReadAll(dir / "rtp.bin");
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> pictures;  // by time stamp, in order
    std::vector<uint32_t> order;
    for (size_t pos = 0; pos + 2 <= stream.size();) {
        const size_t len = static_cast<size_t>(stream[pos]) << 8 | stream[pos + 1];
        pos += 2;
        ASSERT_LE(pos + len, stream.size());
        ASSERT_GE(len, 12u);
        const uint8_t *p = stream.data() + pos;
        const uint32_t ts = static_cast<uint32_t>(p[4]) << 24 | p[5] << 16 | p[6] << 8 | p[7];
        const size_t head = 12 + 4 * (p[0] & 0x0F);
        if (!pictures.count(ts))
            order.push_back(ts);
        pictures[ts].emplace_back(p + head, p + len);
        pos += len;
    }
    ASSERT_EQ(3u, order.size());
    // The same packets through the splicer of the stream type give the same pictures.
    CSplice *splice = CSpliceFactory::CreateSplice(11);
    ASSERT_NE(nullptr, splice);
    splicertest::FrameRecorder rec(40);
    splice->SetFrameHandler(&rec);
    splice->SetMediaHead(40);
    for (size_t pos = 0; pos + 2 <= stream.size();) {
        const size_t len = static_cast<size_t>(stream[pos]) << 8 | stream[pos + 1];
        EXPECT_EQ(0, splice->Recive(stream.data() + pos + 2, static_cast<uint32_t>(len)));
        pos += 2 + len;
    }
    EXPECT_EQ(0, splice->Flush());
    CSpliceFactory::ReleaseSplice(splice);
    ASSERT_EQ(3u, rec.frames.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const auto &packets = pictures[order[i]];
        EXPECT_GT(packets.size(), 1u) << "one picture in several fragments";
        std::vector<CRtpJpegPayload> payloads;
        for (const auto &pk : packets)
            payloads.push_back({pk.data(), pk.size()});
        std::vector<uint8_t> jpg;
        ASSERT_EQ(0, RtpJpegBuildPicture(payloads, jpg)) << i;
        WriteAll(dir / "rebuilt.jpg", jpg);
        const std::vector<uint8_t> ours = DecodeRaw(dir, dir / "rebuilt.jpg");
        const std::vector<uint8_t> theirs = DecodeRaw(dir, dir / ("orig_" + std::to_string(i) + ".jpg"));
        ASSERT_EQ(320u * 240 * 3 / 2, theirs.size());
        EXPECT_TRUE(ours == theirs) << "picture " << i;
        EXPECT_EQ(order[i], rec.frames[i].timestamp);
        EXPECT_TRUE(rec.frames[i].data == jpg) << "spliced picture " << i;

        // A lost middle fragment or a first fragment missing is refused.
        std::vector<CRtpJpegPayload> gap = payloads;
        gap.erase(gap.begin() + 1);
        if (gap.size() > 1) {
            EXPECT_EQ(-1, RtpJpegBuildPicture(gap, jpg));
        }
        std::vector<CRtpJpegPayload> tail(payloads.begin() + 1, payloads.end());
        EXPECT_EQ(-1, RtpJpegBuildPicture(tail, jpg));
    }
}

TEST(RtpJpeg, StandardTablesAndBadHeaders)
{
    orxtest::TempDir dir("rtpjpegq");
    // Q 50 type 1, 16x16: one blank macroblock (DC 0 luma x4, chroma x2, all EOB) in standard tables.
    // Each block: DC category 0 (luma "00", chroma "00") then EOB (luma "1010", chroma "00").
    // Luma: 4 x "001010" = 24 bits; chroma: 2 x "0000" = 8 bits -> 0x28 0xA2 0x8A 0x00.
    std::vector<uint8_t> pk = {0, 0, 0, 0, 1, 50, 2, 2, 0x28, 0xA2, 0x8A, 0x00};
    std::vector<uint8_t> jpg;
    ASSERT_EQ(0, RtpJpegBuildPicture({{pk.data(), pk.size()}}, jpg));
    WriteAll(dir / "q.jpg", jpg);
    const std::vector<uint8_t> raw = DecodeRaw(dir, dir / "q.jpg");
    ASSERT_EQ(16u * 16 * 3 / 2, raw.size());
    EXPECT_NEAR(128, raw[0], 2);  // DC 0: mid grey

    struct Case {
        const char *what;
        std::vector<uint8_t> payload;
    };
    const Case cases[] = {
        {"short", {0, 0, 0, 0, 1, 50, 2}},
        {"offset not 0", {0, 0, 0, 8, 1, 50, 2, 2, 0}},
        {"type 2", {0, 0, 0, 0, 2, 50, 2, 2, 0}},
        {"Q 0", {0, 0, 0, 0, 1, 0, 2, 2, 0}},
        {"zero width", {0, 0, 0, 0, 1, 50, 0, 2, 0}},
        {"in-band tables cut", {0, 0, 0, 0, 1, 255, 2, 2, 0, 0, 0, 128, 1, 2, 3}},
        {"restart header cut", {0, 0, 0, 0, 65, 50, 2, 2, 0, 4}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(-1, RtpJpegBuildPicture({{c.payload.data(), c.payload.size()}}, jpg)) << c.what;
}

}  // namespace
