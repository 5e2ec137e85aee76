// CAACDecoder and CG711Decoder against ffmpeg's own decoding of the same bytes (the same
// libavcodec, and ffmpeg's pcm_alaw / pcm_mulaw), and COpusDecoder against libopus as ffmpeg
// drives it; then the decoders' edges: payload limits, laws, failed Init, the dump folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/mediautil/media_codes.h"
#include "qvf/plugin/adecode/aac_decoder.h"
#include "qvf/plugin/adecode/g711_decoder.h"
#include "qvf/lib/opus/opus_decoder.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_opus.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_audio.h"

using qvftest::Bytes;

namespace {

// Decodes every payload and joins the PCM; false at the first failure.
bool DecodeAll(IAdecode &decoder, const std::vector<Bytes> &payloads, std::string &pcm, int &channels)
{
    // Each output buffer belongs to the caller until FreeBuffer, so it is copied and given back
    // before the next payload. The channel count left at the end is that of the last payload;
    // after a failure, pcm keeps what was decoded before it.
    for (const Bytes &p : payloads) {
        unsigned char *out = nullptr;
        int bytes = 0;
        if (!decoder.Decode(p.data(), static_cast<unsigned>(p.size()), &out, &bytes, &channels))
            return false;
        pcm.append(reinterpret_cast<const char *>(out), static_cast<size_t>(bytes));
        decoder.FreeBuffer(out);
    }
    return true;
}

int MaxDifference(const std::string &a, const std::string &b)
{
    // Looks at the common length only, counted in 16-bit samples, so that neither buffer is read
    // past its end. A caller who cares about missing or surplus output must compare the sizes as
    // well.
    return qvftest::MaxSampleDifference(reinterpret_cast<const int16_t *>(a.data()),
                                        reinterpret_cast<const int16_t *>(b.data()), std::min(a.size(), b.size()) / 2);
}

class AudioDecoders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the tests of this fixture need no
        // check of their own.
        if (!orxtest::HaveProgram("ffmpeg"))
            GTEST_SKIP() << "ffmpeg is not installed (bash scripts/deps.sh)";
    }
    orxtest::TempDir dir{"adecode"};
};

TEST_F(AudioDecoders, AacAccessUnitsAndAdtsFramesDecodeAsFfmpegDoes)
{
    struct Case {
        int rate, channels;
    } cases[] = {{44100, 2}, {48000, 1}, {16000, 1}, {8000, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch");
        // The rate alone keeps the names apart, as no two cases share one; a case that repeats a
        // rate would overwrite the file.
        const std::string file = dir / ("tone_" + std::to_string(c.rate) + ".aac");
        ASSERT_TRUE(qvftest::AacToneFile(file, c.rate, c.channels, 0.5));
        const std::string reference = qvftest::FfmpegPcm(file);
        const std::vector<Bytes> adts = qvftest::SplitAdts(orxtest::ReadFileBytes(file));
        ASSERT_GE(adts.size(), 5u);
        std::vector<Bytes> units;
        // Without the ADTS header a unit no longer says its rate and channels, so the decoder
        // depends on the values given to Init.
        for (const Bytes &f : adts)
            units.push_back(qvftest::AdtsPayload(f));

        // Type 1: raw access units, as the RTP payload carries them, configured by rate and channels.
        // Type 13: the ADTS frames of a transport stream, through the table's row.
        struct Way {
            int type;
            const std::vector<Bytes> *payloads;
        } ways[] = {{AUDIO_TYPE_AAC, &units}, {AUDIO_TYPE_AAC_TS, &adts}};
        for (const Way &w : ways) {
            SCOPED_TRACE("type " + std::to_string(w.type));
            const StMediaTypeInfo &row = MediaTypeInfoOf(w.type, MEDIA_TYPE_AUDIO);
            ASSERT_EQ(AV_CODEC_ID_AAC, row.codecId);
            CAACDecoder decoder;
            // Both ways start from the same encoded file, so one reference serves for both and a
            // fresh decoder is used for each.
            ASSERT_TRUE(decoder.Init(w.type, row.codecId, c.rate, c.channels, false));
            std::string pcm;
            int channels = 0;
            ASSERT_TRUE(DecodeAll(decoder, *w.payloads, pcm, channels));
            EXPECT_EQ(c.channels, channels);
            EXPECT_EQ(reference.size(), pcm.size());
            EXPECT_LE(MaxDifference(reference, pcm), 1);
        }
    }
}

TEST_F(AudioDecoders, AacRefusesWhatItCannotDecode)
{
    orxtest::LogCapture log(LOG_GRADE_INFO);
    const unsigned char junk[] = {0x12, 0x34, 0x56};
    // A pointer that is not null and never followed: the check for nullptr below passes only if a
    // failing Decode overwrites it.
    unsigned char *pcm = reinterpret_cast<unsigned char *>(&log);  // must be cleared
    int bytes = 0, channels = 0;
    {
        // No codec (a type without a row's codec): Init fails, and every Decode after it.
        CAACDecoder decoder;
        EXPECT_FALSE(decoder.Init(AUDIO_TYPE_AAC, AV_CODEC_ID_NONE, 8000, 1, false));
        EXPECT_NE(std::string::npos, log.Take().find("avcodec_find_decoder failed, AVCodecID 0"));
        EXPECT_FALSE(decoder.Decode(junk, sizeof junk, &pcm, &bytes, &channels));
        EXPECT_EQ(nullptr, pcm);
        // FreeBuffer is given the null of the failed Decode, so it has to accept one.
        decoder.FreeBuffer(pcm);
    }
    {
        // A payload that is no AAC: false and no buffer; the decoder goes on with the next one.
        const std::string file = dir / "tone.aac";
        ASSERT_TRUE(qvftest::AacToneFile(file, 16000, 1, 0.2));
        const auto adts = qvftest::SplitAdts(orxtest::ReadFileBytes(file));
        ASSERT_GE(adts.size(), 2u);
        CAACDecoder decoder;
        ASSERT_TRUE(decoder.Init(AUDIO_TYPE_AAC_TS, AV_CODEC_ID_AAC, 16000, 1, false));
        std::vector<unsigned char> bad(64, 0xFF);
        // Set to a non-null value again, since the pointer was cleared by the check above.
        pcm = reinterpret_cast<unsigned char *>(&log);
        EXPECT_FALSE(decoder.Decode(bad.data(), static_cast<unsigned>(bad.size()), &pcm, &bytes, &channels));
        EXPECT_EQ(nullptr, pcm);
        ASSERT_TRUE(decoder.Decode(adts[1].data(), static_cast<unsigned>(adts[1].size()), &pcm, &bytes, &channels));
        // One AAC frame gives 1024 samples, here mono with 2 bytes each. Its success right after
        // the bad payload shows that the failure did not spoil the decoder.
        EXPECT_EQ(1024 * 2, bytes);
        decoder.FreeBuffer(pcm);
        // A null payload is refused even with a length that is not zero.
        EXPECT_FALSE(decoder.Decode(nullptr, 10, &pcm, &bytes, &channels));
        // UnInit, then Init again on the same object.
        decoder.UnInit();
        // After UnInit the same bytes that decoded a moment ago must fail, and the Init that
        // follows must make them decode again.
        EXPECT_FALSE(decoder.Decode(adts[1].data(), static_cast<unsigned>(adts[1].size()), &pcm, &bytes, &channels));
        ASSERT_TRUE(decoder.Init(AUDIO_TYPE_AAC_TS, AV_CODEC_ID_AAC, 16000, 1, false));
        ASSERT_TRUE(decoder.Decode(adts[1].data(), static_cast<unsigned>(adts[1].size()), &pcm, &bytes, &channels));
        decoder.FreeBuffer(pcm);
    }
}

TEST_F(AudioDecoders, AacDumpsItsInputOnlyIntoAnExistingFolder)
{
    const std::string file = dir / "tone.aac";
    ASSERT_TRUE(qvftest::AacToneFile(file, 16000, 1, 0.2));
    const auto adts = qvftest::SplitAdts(orxtest::ReadFileBytes(file));
    ASSERT_GE(adts.size(), 3u);
    ASSERT_EQ(0, ::chdir(dir.Path().c_str()));  // this test case runs in a process of its own
    CAACDecoder decoder;
    ASSERT_TRUE(decoder.Init(AUDIO_TYPE_AAC_TS, AV_CODEC_ID_AAC, 16000, 1, true));
    std::string pcm;
    int channels = 0;
    ASSERT_TRUE(DecodeAll(decoder, {adts[0]}, pcm, channels));  // no folder: decodes, writes nothing
    // The folder appears after Init and after the first payload, so the decoder has to look for it
    // again while it is running.
    ASSERT_TRUE(orxtest::MakeDirs(dir / "QVF_SAVE_AUDIO"));
    ASSERT_TRUE(DecodeAll(decoder, {adts[1], adts[2]}, pcm, channels));
    char name[64];
    std::snprintf(name, sizeof name, "QVF_SAVE_AUDIO/0x%" PRIXPTR ".aac", reinterpret_cast<uintptr_t>(&decoder));
    // The first frame is left out, as it was decoded before the folder existed. The decoder is
    // still open when the file is read, so each payload has to reach the file without waiting for
    // UnInit.
    std::string expected(adts[1].begin(), adts[1].end());
    expected.append(adts[2].begin(), adts[2].end());
    EXPECT_EQ(expected, orxtest::ReadFileBytes(dir / name));
}

TEST_F(AudioDecoders, G711EveryCodeDecodesAsFfmpegDoes)
{
    // One payload holding each byte value once, so that the whole code table of a law is compared
    // in one go.
    std::string codes;
    for (int i = 0; i < 256; ++i)
        codes.push_back(static_cast<char>(i));
    const std::string file = dir / "codes.raw";
    {
        FILE *f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fwrite(codes.data(), 1, codes.size(), f);
        std::fclose(f);
    }
    // Law 2 is A-law; 3, and any other law, µ-law.
    struct Case {
        int law;
        const char *format;
    } cases[] = {{AUDIO_TYPE_G711A, "alaw"}, {AUDIO_TYPE_G711U, "mulaw"}, {7, "mulaw"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.law);
        // Raw bytes have no header, so ffmpeg must be told the law, the rate and the channel
        // count.
        const std::string reference = qvftest::FfmpegPcm(file, std::string("-f ") + c.format + " -ar 8000 -ac 1");
        // 256 codes become 256 samples of 2 bytes.
        ASSERT_EQ(512u, reference.size());
        CG711Decoder decoder;
        // Two channels are asked for on purpose; the check below expects 1 all the same.
        ASSERT_TRUE(decoder.Init(c.law, 0, 8000, 2, false));
        std::string pcm;
        int channels = 0;
        ASSERT_TRUE(DecodeAll(decoder, {Bytes(codes.begin(), codes.end())}, pcm, channels));
        EXPECT_EQ(1, channels);  // always mono
        // G.711 maps each code to one fixed value, so the match is exact, without the tolerance
        // the AAC tests need.
        EXPECT_EQ(reference, pcm);
    }
}

// Needs no ffmpeg and so stays outside the fixture, which would skip it where the program is
// missing. The limit is inclusive: 4096 bytes decode to 8192, and 4097 are refused whole, not cut
// to size.
TEST(G711Decoder, TakesAtMost4096BytesAPayload)
{
    orxtest::LogCapture log(LOG_GRADE_INFO);
    CG711Decoder decoder;
    ASSERT_TRUE(decoder.Init(AUDIO_TYPE_G711A, 0, 8000, 1, false));
    struct Case {
        size_t bytes;
        bool ok;
    } cases[] = {{160, true}, {1, true}, {4096, true}, {4097, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::vector<unsigned char> payload(c.bytes, 0xD5);
        // Starts as a non-null pointer in each round, so that the refused payload has to clear it.
        unsigned char *pcm = reinterpret_cast<unsigned char *>(&log);
        int bytes = 0, channels = 0;
        EXPECT_EQ(c.ok, decoder.Decode(payload.data(), static_cast<unsigned>(payload.size()), &pcm, &bytes, &channels));
        if (c.ok) {
            ASSERT_NE(nullptr, pcm);
            // The buffer must come from the reference-counted allocator, not merely be some
            // memory.
            EXPECT_TRUE(RcIsBlock(pcm));
            EXPECT_EQ(static_cast<int>(c.bytes * 2), bytes);
        } else {
            EXPECT_EQ(nullptr, pcm);
            EXPECT_NE(std::string::npos, log.Take().find("Error Audio Data in G711A!"));
        }
        // Runs for the refused payload as well, with a null pointer.
        decoder.FreeBuffer(pcm);
    }
}

TEST_F(AudioDecoders, OpusEqualsLibopusAfterThePreSkip)
{
    const std::string file = dir / "tone.ogg";
    ASSERT_TRUE(orxtest::OpusToneFile(file, 2, 0.5, 20));
    int preSkip = -1;
    const auto packets = orxtest::OpusPacketsOf(file, &preSkip);
    ASSERT_GE(packets.size(), 20u);
    ASSERT_GT(preSkip, 0);
    const std::string reference = qvftest::FfmpegPcm(file, "-c:a libopus");
    ASSERT_GT(reference.size(), 48000u);
    COpusDecoder decoder;
    ASSERT_TRUE(decoder.Init(AUDIO_TYPE_OPUS, 0, 48000, 2, false));
    std::string pcm;
    int channels = 0;
    // The decoder is given bare packets and not the pre-skip, so its output still holds those
    // leading samples, which ffmpeg leaves out.
    ASSERT_TRUE(DecodeAll(decoder, packets, pcm, channels));
    EXPECT_EQ(2, channels);
    // A stereo sample pair takes 4 bytes, so a pre-skip of 312 would be 1248 bytes. The check
    // comes first because substr throws when the start lies beyond the end.
    ASSERT_GT(pcm.size(), static_cast<size_t>(preSkip) * 4);
    const std::string played = pcm.substr(static_cast<size_t>(preSkip) * 4);
    EXPECT_LE(reference.size(), played.size());  // ffmpeg also trims the padded end
    // Exact equality is possible because both sides decode with libopus; the surplus at the end is
    // cut off before comparing.
    EXPECT_EQ(reference, played.substr(0, reference.size()));
}

}  // namespace
