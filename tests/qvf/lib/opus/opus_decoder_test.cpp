// COpusDecoder against Opus packets that ffmpeg (libopus) encodes in the test: a 440 Hz tone in
// 120 ms frames, decoded at the rates and channel counts the decoder takes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/opus/opus_decoder.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_opus.h"

namespace {

// Crossings of zero from below per second: the tone's frequency.
double RisingCrossingsPerSecond(const std::vector<int16_t> &mono, int rate)
{
    int crossings = 0;
    for (size_t i = 1; i < mono.size(); ++i)
        if (mono[i - 1] < 0 && mono[i] >= 0)
            ++crossings;
    return crossings * static_cast<double>(rate) / static_cast<double>(mono.size());
}

TEST(OpusDecoder, DecodesToneAtEveryRateAndChannelCount)
{
    if (!orxtest::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed (bash scripts/deps.sh)";
    struct Case {
        int rate, channels;
    } cases[] = {{48000, 2}, {48000, 1}, {16000, 1}, {8000, 2}, {24000, 1}, {12000, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch");
        const auto packets = orxtest::OpusToneClip(c.channels, 0.6, 120);
        ASSERT_GE(packets.size(), 5u);
        COpusDecoder decoder;
        ASSERT_TRUE(decoder.Init(12, 0, c.rate, c.channels, false));
        std::vector<int16_t> left;  // the first channel
        for (const auto &packet : packets) {
            unsigned char *pcm = nullptr;
            int bytes = 0, channels = 0;
            ASSERT_TRUE(decoder.Decode(packet.data(), static_cast<unsigned>(packet.size()), &pcm, &bytes, &channels));
            ASSERT_NE(nullptr, pcm);
            EXPECT_TRUE(RcIsBlock(pcm));
            EXPECT_EQ(c.channels, channels);
            // 120 ms a packet, whatever the output rate.
            EXPECT_EQ(c.rate * 12 / 100 * c.channels * 2, bytes);
            EXPECT_LE(bytes, decoder.BlockSize());
            const auto *samples = reinterpret_cast<const int16_t *>(pcm);
            for (int i = 0; i < bytes / 2; i += c.channels)
                left.push_back(samples[i]);
            decoder.FreeBuffer(pcm);
        }
        // Leave the encoder's start-up and the padded last packet out: 0.1 s to 0.5 s is the tone.
        ASSERT_GE(left.size(), static_cast<size_t>(c.rate / 2));
        const std::vector<int16_t> steady(left.begin() + c.rate / 10, left.begin() + c.rate / 2);
        EXPECT_NEAR(440.0, RisingCrossingsPerSecond(steady, c.rate), 10.0);
        int peak = 0;
        for (int16_t s : steady)
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        EXPECT_GT(peak, 2000);  // lavfi's sine is at 1/8 of full scale: about 4096
    }
}

TEST(OpusDecoder, RefusesWhatItCannotDecode)
{
    orxtest::LogCapture log;
    {
        // 44.1 kHz is no Opus rate: Init fails and every Decode after it, without a buffer.
        COpusDecoder decoder;
        EXPECT_FALSE(decoder.Init(12, 0, 44100, 2, false));
        EXPECT_NE(std::string::npos, log.Take().find("failed to create decoder: "));
        const unsigned char packet[] = {0xFC, 0xFF, 0xFE};
        unsigned char *pcm = reinterpret_cast<unsigned char *>(&decoder);  // must be cleared
        int bytes = -1, channels = -1;
        EXPECT_FALSE(decoder.Decode(packet, sizeof packet, &pcm, &bytes, &channels));
        EXPECT_EQ(nullptr, pcm);
        decoder.FreeBuffer(pcm);
        EXPECT_FALSE(decoder.Init(12, 0, 48000, 3, false));
    }
    {
        // A packet that libopus refuses: false, no buffer, the line, and the state decodes on.
        COpusDecoder decoder;
        ASSERT_TRUE(decoder.Init(12, 0, 48000, 2, false));
        const unsigned char bad[] = {0x03, 0x00};  // code 3 with a count of no frames
        unsigned char *pcm = nullptr;
        int bytes = 0, channels = 0;
        EXPECT_FALSE(decoder.Decode(bad, sizeof bad, &pcm, &bytes, &channels));
        EXPECT_EQ(nullptr, pcm);
        EXPECT_NE(std::string::npos, log.Take().find("decoder failed: "));
        // A 20 ms silence frame (CELT, config 31, mono) still decodes after it.
        const unsigned char silence[] = {0xF8, 0xFF, 0xFE};
        ASSERT_TRUE(decoder.Decode(silence, sizeof silence, &pcm, &bytes, &channels));
        EXPECT_EQ(960 * 2 * 2, bytes);
        decoder.FreeBuffer(pcm);
        // UnInit, then Init again on the same object.
        decoder.UnInit();
        EXPECT_FALSE(decoder.Decode(silence, sizeof silence, &pcm, &bytes, &channels));
        ASSERT_TRUE(decoder.Init(12, 0, 16000, 1, false));
        ASSERT_TRUE(decoder.Decode(silence, sizeof silence, &pcm, &bytes, &channels));
        EXPECT_EQ(320 * 2, bytes);
        EXPECT_EQ(1, channels);
        decoder.FreeBuffer(pcm);
    }
    IAdecode *base = new COpusDecoder;  // the interface's destructor frees the state
    EXPECT_TRUE(base->Init(12, 0, 8000, 1, false));
    delete base;
}

} // namespace
