// Media helpers against real FFmpeg tools: G.711 against ffmpeg's pcm_alaw/pcm_mulaw over every
// code and sample, SPS sizes against ffprobe on streams ffmpeg makes, truncated SPS refused,
// bit reading bounds, volume saturation and adapters.
#include "qvf/lib/common/public_function.h"

#include <gtest/gtest.h>

#include "qvf/lib/common/bit_vector.h"
#include "qvf/lib/common/g711.h"
#include "qvf/lib/common/media_test_util.h"
#include "support/orx_test_workroot.h"

using commontest::Capture;
using commontest::ReadBytes;
using commontest::ReadPcm;
using commontest::RunQuiet;
using commontest::WriteRaw;

namespace {

// Reference data comes from the command-line tools and is compared with the library's own result.
// For G.711 the whole input range is written to a file, converted by ffmpeg and matched value by
// value. For H.264, ffmpeg encodes short streams, FirstSps cuts out the parameter set, and the
// parsed size and rate are held against ffprobe. The bit reader, volume and adapter tests use
// fixed inputs with known answers instead. The tests share no state beyond this command prefix.
const char *kFfmpeg = "ffmpeg -hide_banner -loglevel error -nostdin -y";

// The first SPS NAL unit (without start code) of an Annex B stream.
std::vector<uint8_t> FirstSps(const std::vector<uint8_t> &annexB)
{
    std::vector<size_t> starts;  // first byte after each start code
    // A four-byte start code matches on its last three bytes; its leading zero is left at the end
    // of the NAL unit before it.
    for (size_t i = 0; i + 3 <= annexB.size(); ++i)
        if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1)
            starts.push_back(i + 3);
    for (size_t k = 0; k < starts.size(); ++k) {
        // The low five bits of the header byte are the NAL unit type, and 7 is an SPS: 0x67 & 0x1f
        // = 7.
        if ((annexB[starts[k]] & 0x1f) != 7)
            continue;
        // The recorded position lies after the next start code, so its three bytes are taken off
        // again.
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : annexB.size();
        // A NAL unit cannot end in a zero byte, so zeros here are padding or belong to a longer
        // start code.
        while (end > starts[k] && annexB[end - 1] == 0)
            --end;
        return std::vector<uint8_t>(annexB.begin() + starts[k], annexB.begin() + end);
    }
    return {};
}

}  // namespace

TEST(G711, DecodingMatchesFfmpegForEveryCode)
{
    orxtest::TempDir dir;
    std::vector<uint8_t> codes(256);
    for (int i = 0; i < 256; ++i)
        codes[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(WriteRaw(dir / "codes.raw", codes));
    for (const char *law : {"alaw", "mulaw"}) {
        std::string out = dir / (std::string(law) + ".s16");
        ASSERT_TRUE(RunQuiet(std::string(kFfmpeg) + " -f " + law + " -ar 8000 -ac 1 -i " + (dir / "codes.raw") +
                        " -f s16le " + out));
        std::vector<int16_t> ref = ReadPcm(out);
        ASSERT_EQ(256u, ref.size()) << law;
        int mismatches = 0;
        for (int i = 0; i < 256; ++i) {
            uint8_t c = static_cast<uint8_t>(i);
            int16_t mine = law[0] == 'a' ? G711Transcode::alaw2linear(c) : G711Transcode::ulaw2linear(c);
            // The counter moves only on a mismatch. The first five are printed and the rest only
            // counted, so a wrong table does not flood the log.
            if (mine != ref[i] && mismatches++ < 5)
                ADD_FAILURE() << law << " code " << i << ": " << mine << " vs " << ref[i];
        }
        EXPECT_EQ(0, mismatches) << law;
    }
}

TEST(G711, EncodingMatchesFfmpegForEverySample)
{
    orxtest::TempDir dir;
    std::vector<int16_t> samples(65536);
    // Index 0 is -32768 and index 65535 is 32767, so each 16-bit value occurs once and the index
    // leads back to the sample.
    for (int i = 0; i < 65536; ++i)
        samples[i] = static_cast<int16_t>(i - 32768);
    ASSERT_TRUE(WriteRaw(dir / "samples.s16", samples));
    for (const char *law : {"alaw", "mulaw"}) {
        std::string out = dir / (std::string(law) + ".raw");
        ASSERT_TRUE(RunQuiet(std::string(kFfmpeg) + " -f s16le -ar 8000 -ac 1 -i " + (dir / "samples.s16") +
                        " -c:a pcm_" + law + " -f " + law + " " + out));
        std::vector<uint8_t> ref = ReadBytes(out);
        ASSERT_EQ(65536u, ref.size()) << law;
        int mismatches = 0;
        for (int i = 0; i < 65536; ++i) {
            uint8_t mine = law[0] == 'a' ? G711Transcode::linear2alaw(samples[i]) : G711Transcode::linear2ulaw(samples[i]);
            if (mine != ref[i] && mismatches++ < 5)
                ADD_FAILURE() << law << " sample " << samples[i] << ": " << int(mine) << " vs " << int(ref[i]);
        }
        EXPECT_EQ(0, mismatches) << law;
    }
}

TEST(H264Sps, SizesAndFrameRateMatchFfprobeOnStreamsFfmpegMakes)
{
    // The sizes exercise cropping. 1080 lines are no multiple of 16, so 1088 are coded and 8
    // cropped; 322x242 is coded as 336x256, and 4:4:4 counts its crop in single samples where
    // 4:2:0 counts in pairs. The interlaced case is the one where frame_mbs_only is off, which
    // changes how the height is worked out.
    struct Case {
        const char *name;
        const char *source;  // lavfi testsrc arguments
        const char *codec;   // encoder arguments
        bool frameMbsOnly;
    } cases[] = {
        {"baseline", "size=352x288:rate=25", "-profile:v baseline -pix_fmt yuv420p", true},
        {"high", "size=640x360:rate=30", "-profile:v high -pix_fmt yuv420p", true},
        {"cropped1080", "size=1920x1080:rate=25", "-profile:v high -pix_fmt yuv420p", true},
        {"interlaced", "size=720x576:rate=25", "-profile:v high -pix_fmt yuv420p -flags +ildct+ilme -x264-params interlaced=1:tff=1", false},
        {"odd444", "size=322x242:rate=15", "-profile:v high444 -pix_fmt yuv444p", true},
    };
    orxtest::TempDir dir;
    for (const Case &c : cases) {
        std::string file = dir / (std::string(c.name) + ".h264");
        ASSERT_TRUE(RunQuiet(std::string(kFfmpeg) + " -f lavfi -i testsrc=" + c.source + " -frames:v 2 -c:v libx264 -preset veryfast " +
                        c.codec + " -f h264 " + file))
            << c.name;
        std::string probe = Capture("ffprobe -v error -select_streams v:0 -show_entries stream=width,height,r_frame_rate "
                                    "-of csv=p=0 " + file);
        int pw = 0, ph = 0, num = 0, den = 1;
        // ffprobe prints the rate as a fraction such as 25/1. All four numbers must be read, or
        // the comparisons below would run on the defaults.
        ASSERT_EQ(4, sscanf(probe.c_str(), "%d,%d,%d/%d", &pw, &ph, &num, &den)) << c.name << ": " << probe;
        std::vector<uint8_t> sps = FirstSps(ReadBytes(file));
        ASSERT_FALSE(sps.empty()) << c.name;
        H264SpsInfo info;
        ASSERT_TRUE(CPublicFunction::H264DecodeSeqParameterSet(sps.data(), static_cast<int>(sps.size()), info)) << c.name;
        EXPECT_EQ(pw, info.nWidth) << c.name;
        EXPECT_EQ(ph, info.nHeight) << c.name;
        // Adding half the denominator rounds to the nearest whole rate: 25/1 stays 25, and
        // 30000/1001 would give 30500 / 1001 = 30.
        EXPECT_EQ((num + den / 2) / den, info.nFrameRate) << c.name;
        EXPECT_EQ(c.frameMbsOnly, info.bFrameMbsOnly) << c.name;
        int w = 0, h = 0, fps = 0;
        // Also without the NAL header byte.
        ASSERT_TRUE(CPublicFunction::H264DecodeSeqParameterSet(sps.data() + 1, static_cast<int>(sps.size() - 1), w, h, fps));
        EXPECT_EQ(pw, w) << c.name;
        EXPECT_EQ(ph, h) << c.name;

        // Cut short: refused, outputs untouched; no prefix reads past its end (sanitizers).
        for (size_t cut : {size_t(4), size_t(6), sps.size() / 2}) {
            // No valid result is negative, so a -1 that survives shows the refused call did not
            // write its output.
            int tw = -1, th = -1, tf = -1;
            EXPECT_FALSE(CPublicFunction::H264DecodeSeqParameterSet(sps.data(), static_cast<int>(cut), tw, th, tf))
                << c.name << " cut at " << cut;
            EXPECT_EQ(-1, tw);
        }
        for (size_t len = 0; len < sps.size(); ++len) {
            // Each prefix gets a vector of exactly its own length, so a read past the end leaves
            // the buffer where a sanitizer can see it. The result is ignored, since a long prefix
            // may still parse.
            std::vector<uint8_t> prefix(sps.begin(), sps.begin() + len);
            CPublicFunction::H264DecodeSeqParameterSet(prefix.data(), static_cast<int>(len), info);
        }
    }
}

TEST(H264Sps, EmulationBytesAreRemovedAndBadArgumentsRefused)
{
    // A baseline 16x16 SPS built by hand: profile 66, constraints 0, level 0, so the two zero
    // bytes are followed by an emulation byte 03; then sps_id 0, log2_max_frame_num-4 0, poc
    // type 2, 0 refs, no gaps, 1x1 macroblocks, frame_mbs_only, no crop, no VUI, stop bit.
    const uint8_t escaped[] = {0x67, 0x42, 0x00, 0x00, 0x03, 0xdd, 0xc4};
    int w = 0, h = 0, fps = -1;
    ASSERT_TRUE(CPublicFunction::H264DecodeSeqParameterSet(escaped, sizeof(escaped), w, h, fps));
    // The size is stored as macroblocks minus one, so a coded 0 means (0 + 1) * 16 = 16 pixels.
    EXPECT_EQ(16, w);
    EXPECT_EQ(16, h);
    // Without VUI there is no timing, and the rate is reported as 0. Starting from -1 shows that
    // the call wrote it.
    EXPECT_EQ(0, fps);
    EXPECT_FALSE(CPublicFunction::H264DecodeSeqParameterSet(nullptr, 10, w, h, fps));
    EXPECT_FALSE(CPublicFunction::H264DecodeSeqParameterSet(escaped, -1, w, h, fps));
    // One byte over the limit is the smallest size that must be refused for length.
    std::vector<uint8_t> huge(CPublicFunction::MAX_SPS_BYTES + 1, 0xff);
    EXPECT_FALSE(CPublicFunction::H264DecodeSeqParameterSet(huge.data(), static_cast<int>(huge.size()), w, h, fps));
}

TEST(BitVector, ReadsMostSignificantFirstAndNeverPastItsCount)
{
    const uint8_t data[] = {0xa5, 0x3c};  // 1010 0101 0011 1100
    BitVector bv(data, 2, 10);            // 10 0101001 1
    EXPECT_EQ(0x2u, bv.getBits(2));
    EXPECT_EQ(0x29u, bv.getBits(7));
    EXPECT_EQ(1u, bv.numBitsRemaining());
    // Two bits are asked for and one is left. The read returns 0 rather than a partial value, sets
    // the overrun flag and moves the position to the end, which is 10.
    EXPECT_EQ(0u, bv.getBits(2));  // would cross the end
    EXPECT_TRUE(bv.Overrun());
    EXPECT_EQ(10u, bv.curBitIndex());

    // Exp-Golomb: 1 -> 0, 010 -> 1, 011 -> 2 (se -1), 00100 -> 3 (se 2), then a code cut short.
    const uint8_t golomb[] = {0xa6, 0x42};  // 1 010 011 0 | 0100 0010
    BitVector g(golomb, 0, 16);
    EXPECT_EQ(0u, g.getExpGolomb());
    EXPECT_EQ(1u, g.getExpGolomb());
    // Signed codes alternate in sign: an odd code k means (k + 1) / 2 and an even one -k / 2, so 2
    // becomes -1 and 3 becomes 2.
    EXPECT_EQ(-1, g.getSignedExpGolomb());
    EXPECT_EQ(2, g.getSignedExpGolomb());
    EXPECT_FALSE(g.Overrun());
    // 12 of the 16 bits are used. Two leading zeros call for two value bits after the 1, and only
    // one remains.
    EXPECT_EQ(0u, g.getExpGolomb());  // 0010: a code whose value bits are missing
    EXPECT_TRUE(g.Overrun());
}

TEST(AudioVolume, SamplesAreScaledAndSaturated)
{
    // A volume of 256 leaves a sample as it is. 20000 * 512 / 256 = 40000 is clipped to 32767, and
    // -3 * 128 / 256 = -1.5 must become -1, so the result is cut toward zero; a plain right shift
    // would give -2.
    struct Case {
        int16_t in;
        int volume;
        int16_t out;
    } cases[] = {{1000, 256, 1000}, {1000, 128, 500}, {20000, 512, 32767}, {-20000, 512, -32768},
                 {-3, 128, -1},     {32767, 0, 0},    {-32768, 256, -32768}};
    for (const Case &c : cases) {
        int16_t buf[2] = {c.in, c.in};
        // The length is in bytes, so 4 covers both samples. Source and destination are the same
        // buffer, which the method has to allow.
        CPublicFunction::ModifyAudioDataVolume(reinterpret_cast<uint8_t *>(buf), 4, reinterpret_cast<uint8_t *>(buf),
                                               c.volume);  // in place
        EXPECT_EQ(c.out, buf[0]) << c.in << " * " << c.volume;
        EXPECT_EQ(c.out, buf[1]);
    }
}

TEST(LocalIP, LoopbackIsListedAndNotUsable)
{
    std::vector<WinIPInfo> adapters;
    ASSERT_TRUE(CPublicFunction::GetLocalIP(adapters));
    bool sawLoopback = false;
    for (const WinIPInfo &a : adapters)
        for (const WinIPAddr &addr : a.lstAddr)
            if (addr.strIP == "127.0.0.1") {
                // The checks inside this branch run only if the address is found; the flag makes
                // the test fail when it is not listed.
                sawLoopback = true;
                EXPECT_FALSE(addr.bUsable);
                // Loopback normally has an 8-bit prefix, so the broadcast address sets the other
                // 24 bits.
                EXPECT_EQ("127.255.255.255", addr.strBroadcast);
            }
    EXPECT_TRUE(sawLoopback);
}
