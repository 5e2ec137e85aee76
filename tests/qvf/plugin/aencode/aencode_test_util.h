// Shared pieces of the audio encode tests: tones, a handler that keeps what encoders produce,
// and the check that decoded audio is the input tone.
#ifndef TESTS_QVF_PLUGIN_AENCODE_AENCODE_TEST_UTIL_H_
#define TESTS_QVF_PLUGIN_AENCODE_AENCODE_TEST_UTIL_H_

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "qvf/lib/common/rc_alloc.h"
#include "qvf/plugin/aencode/audio_encoder/audio_encoder_base.h"

namespace aenctest {

// Interleaved 16-bit samples of a sine (the same in every channel).
inline std::vector<int16_t> Tone(int rate, int channels, double seconds, double freq = 440.0, double amp = 8000.0)
{
    const size_t frames = static_cast<size_t>(rate * seconds);
    std::vector<int16_t> out(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(std::lround(amp * std::sin(2 * M_PI * freq * static_cast<double>(i) / rate)));
        for (int c = 0; c < channels; ++c)
            out[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = v;
    }
    return out;
}

inline std::string Bytes(const std::vector<int16_t> &pcm)
{
    return std::string(reinterpret_cast<const char *>(pcm.data()), pcm.size() * 2);
}

struct Frame {
    std::string payload;
    unsigned timeStampMs;
    unsigned energy;
    size_t afterChunk;  // index of the Encode call that produced it
};

// Keeps every frame's payload (behind the reserve) and releases the block.
class Collector : public IAudioFrameHandler {
public:
    explicit Collector(int reserve) : m_reserve(reserve) {}
    int OnAudioEncDataCB(char *block, unsigned length, unsigned ts, unsigned energy) override
    {
        if (RcGetSize(block) < static_cast<uint32_t>(m_reserve) + length)
            ++badBlocks;
        frames.push_back({std::string(block + m_reserve, length), ts, energy, chunk});
        RcRelease(block);
        return 0;
    }
    std::vector<Frame> frames;
    size_t chunk = 0;
    int badBlocks = 0;

private:
    int m_reserve;
};

// Feeds pcm in chunks of chunkBytes, the n-th stamped firstMs + n * stepMs.
inline void FeedChunks(CAudioEncBase &enc, Collector &sink, const std::string &pcm, size_t chunkBytes,
                       unsigned firstMs, unsigned stepMs, unsigned energy = 5)
{
    for (size_t at = 0, n = 0; at < pcm.size(); at += chunkBytes, ++n) {
        sink.chunk = n;
        const size_t len = std::min(chunkBytes, pcm.size() - at);
        enc.Encode(pcm.data() + at, static_cast<unsigned>(len), firstMs + static_cast<unsigned>(n) * stepMs, energy);
    }
}

// The best normalised correlation of the decoded channel 0 with the tone, over lags up to
// maxLag samples, on a window past the codecs' start-up.
inline double ToneCorrelation(const std::vector<int16_t> &decoded, int channels, const std::vector<int16_t> &tone,
                              int toneChannels, size_t skip, size_t window, size_t maxLag)
{
    double best = 0;
    for (size_t lag = 0; lag <= maxLag; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = skip; i < skip + window; ++i) {
            const size_t di = (i + lag) * static_cast<size_t>(channels);
            const size_t ti = i * static_cast<size_t>(toneChannels);
            if (di >= decoded.size() || ti >= tone.size())
                return best;
            const double x = decoded[di], y = tone[ti];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        if (xx > 0 && yy > 0)
            best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

}  // namespace aenctest

#endif  // TESTS_QVF_PLUGIN_AENCODE_AENCODE_TEST_UTIL_H_
