// Resampling over libswresample: a tone keeps its frequency and its duration across rates and
// channel counts; bad formats are refused.
#include "qvf/lib/avcommon/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// A generated sine goes through CResample in 10 ms blocks, and the collected output is checked for
// length and pitch. Tone writes the same value to each channel of an interleaved frame, at an
// amplitude of 10000 that stays well inside 16 bits, and Frequency measures the result on the
// first channel. audio_resample depends on a successful audio_resample_init: an object whose init
// was refused must answer -1.
std::vector<int16_t> Tone(int rate, int channels, double hz, double seconds)
{
    size_t n = static_cast<size_t>(rate * seconds);
    std::vector<int16_t> out(n * channels);
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * hz * i / rate));
    return out;
}

// Frequency from rising zero crossings of the first channel, skipping the filter's start.
double Frequency(const std::vector<int16_t> &pcm, int rate, int channels)
{
    size_t frames = pcm.size() / channels;
    size_t skip = frames / 10;
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = skip + 1; i < frames; ++i) {
        if (pcm[(i - 1) * channels] < 0 && pcm[i * channels] >= 0) {
            if (crossings++ == 0)
                first = i;
            last = i;
        }
    }
    // N rising crossings enclose N - 1 periods. At 16000 Hz, 101 crossings spread over 1600
    // samples give 100 * 16000 / 1600 = 1000 Hz. Fewer than two crossings span no period and give
    // 0.
    return crossings > 1 ? (crossings - 1) * double(rate) / double(last - first) : 0;
}

}  // namespace

TEST(Resample, ToneKeepsItsFrequency)
{
    struct Case {
        int inRate, inChannels, outRate, outChannels;
        double hz;
    } cases[] = {{48000, 1, 16000, 1, 1000}, {44100, 2, 8000, 1, 440}, {16000, 1, 48000, 2, 1500}};
    for (const Case &c : cases) {
        CResample rs;
        ASSERT_TRUE(rs.audio_resample_init(c.outChannels, c.inChannels, c.outRate, c.inRate));
        std::vector<int16_t> in = Tone(c.inRate, c.inChannels, c.hz, 1.0);
        std::vector<int16_t> out;
        const int block = c.inRate / 100;  // 10 ms at a time, as the capture path feeds it
        for (size_t off = 0; off + block * c.inChannels <= in.size(); off += block * c.inChannels) {
            // The buffer is sized for the most one call may deliver; only the n frames really
            // returned are kept.
            std::vector<int16_t> part(rs.GetMaxOutSamples(block) * c.outChannels);
            int n = rs.audio_resample(part.data(), in.data() + off, block);
            ASSERT_GE(n, 0);
            out.insert(out.end(), part.begin(), part.begin() + n * c.outChannels);
        }
        double frames = double(out.size()) / c.outChannels;
        // The resampler is never flushed, so its filter may still hold a few samples at the end.
        // At 16000 Hz the 2 % allows 320 frames.
        EXPECT_NEAR(c.outRate, frames, c.outRate * 0.02) << c.inRate << "->" << c.outRate;
        EXPECT_NEAR(c.hz, Frequency(out, c.outRate, c.outChannels), c.hz * 0.01) << c.inRate << "->" << c.outRate;
    }
    CResample bad;
    // The arguments run output channels, input channels, output rate, input rate: three output
    // channels are refused here, and a 1000 Hz input below.
    EXPECT_FALSE(bad.audio_resample_init(3, 1, 16000, 48000));
    EXPECT_FALSE(bad.audio_resample_init(1, 1, 16000, 1000));
    int16_t x[10] = {};
    EXPECT_EQ(-1, bad.audio_resample(x, x, 10));
}
