// The audio mixer kit: sums the 10 ms frames of several sources into one frame at one rate.
//
// AudioFrame: up to 7680 16-bit samples (samples per channel x channels), a rate, a channel
// count and a muted flag; a muted frame reads as the shared zero block.
// AudioMixer::Source: what a mixer pulls; GetAudioFrameWithInfo fills (or mutes) one frame of
// rate / 100 samples per channel.
// OutputRateCalculator: picks the mixing rate from the sources' preferred rates; the mixer
// owns it.
// AudioMixerImpl: made by Create, reference-counted (AddRef/Release, or AudioMixerRef). Mix
// asks every source once for a frame at the calculator's rate, adds the samples of the frames
// that carry that rate and length into a 32-bit sum (muted, errored and mismatched frames
// count as silence; nothing is resampled) and writes the sum through the limiter: below
// kLimiterKnee the samples pass unchanged, above it they bend smoothly toward full scale, and
// without the limiter they are clipped. The same input always gives the same output.
//
// Threads: AddSource, RemoveSource and Mix may be called from any thread; one lock of the
// mixer's own orders them, and Mix calls the sources under it (after RemoveSource returns
// the mixer no longer calls that source). Mix allocates nothing.
//
// The kit lives in its own namespace: Debian's webrtc-audio-processing already defines
// webrtc::AudioFrame, and two classes of one name in one process break the one-definition rule.
#ifndef PLATFORM_AUDIOMIX_AUDIO_MIXER_H_
#define PLATFORM_AUDIOMIX_AUDIO_MIXER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace audiomix {

class AudioFrame {
public:
    static constexpr size_t kMaxDataSizeSamples = 7680;
    enum SpeechType { kNormalSpeech = 0, kUndefined = 4 };

    AudioFrame();

    // Copies samplesPerChannel x channels samples (null data: zeros) and clears the muted flag.
    // False (the frame unchanged) when they do not fit.
    bool UpdateFrame(const int16_t *data, size_t samplesPerChannel, int sampleRateHz, SpeechType speechType,
                     size_t numChannels);
    void Mute() { m_bMuted = true; }
    bool muted() const { return m_bMuted; }
    // The samples; the zero block while muted.
    const int16_t *data() const { return m_bMuted ? ZeroBlock() : m_data; }
    // Writable samples; a muted frame is zeroed and unmuted first.
    int16_t *mutable_data();

    size_t samples_per_channel_ = 0;
    int sample_rate_hz_ = 0;
    size_t num_channels_ = 0;
    SpeechType speech_type_ = kUndefined;

    // kMaxDataSizeSamples zeros, shared by every muted frame.
    static const int16_t *ZeroBlock();

private:
    int16_t m_data[kMaxDataSizeSamples];
    bool m_bMuted = true;
};

class AudioMixer {
public:
    class Source {
    public:
        enum class AudioFrameInfo { kNormal = 0, kMuted = 1, kError = 2 };
        virtual ~Source() {}
        // One frame at sampleRateHz (rate / 100 samples per channel), or marked muted.
        virtual AudioFrameInfo GetAudioFrameWithInfo(int sampleRateHz, AudioFrame *frame) = 0;
        virtual int Ssrc() const = 0;
        virtual int PreferredSampleRate() const = 0;
    };
};

class OutputRateCalculator {
public:
    virtual ~OutputRateCalculator() {}
    virtual int CalculateOutputRate(const std::vector<int> &preferredSampleRates) = 0;
};

class AudioMixerImpl : public AudioMixer {
public:
    static constexpr int kLimiterKnee = 24576;  // |sample| up to here passes unchanged
    static constexpr size_t kMaxSources = 64;   // room reserved so that adding never moves Mix's table

    // A mixer with one reference (the caller's); null without a calculator.
    static AudioMixerImpl *Create(std::unique_ptr<OutputRateCalculator> calculator, bool useLimiter);

    void AddRef() const { m_nRefs.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one deletes the mixer.
    void Release() const;

    // False when the source is null, already added, or the table is full.
    bool AddSource(Source *source);
    void RemoveSource(Source *source);
    // One 10 ms frame of numChannels (1 or 2; a mono mix copied to each) into frame; the
    // frame comes back muted when no source gave sound.
    void Mix(size_t numChannels, AudioFrame *frame);

    // The rate of the last Mix (0 before the first).
    int OutputRate() const { return m_nLastRate.load(std::memory_order_relaxed); }

    // The limiter's mapping of one 32-bit sum.
    static int16_t Limit(int32_t sum);

private:
    AudioMixerImpl(std::unique_ptr<OutputRateCalculator> calculator, bool useLimiter);
    ~AudioMixerImpl() = default;

    mutable std::atomic<int> m_nRefs{1};
    std::mutex m_lock;
    // Guarded by m_lock.
    std::unique_ptr<OutputRateCalculator> m_pCalculator;
    std::vector<Source *> m_sources;
    std::vector<int> m_rates;
    AudioFrame m_sourceFrame;
    int32_t m_sum[AudioFrame::kMaxDataSizeSamples];
    const bool m_bUseLimiter;
    std::atomic<int> m_nLastRate{0};
};

// Holds one reference to a mixer.
class AudioMixerRef {
public:
    AudioMixerRef() = default;
    // Takes over the reference Create gave.
    explicit AudioMixerRef(AudioMixerImpl *adopted) : m_p(adopted) {}
    ~AudioMixerRef() { reset(); }
    AudioMixerRef(const AudioMixerRef &) = delete;
    AudioMixerRef &operator=(const AudioMixerRef &) = delete;
    void reset(AudioMixerImpl *adopted = nullptr)
    {
        if (m_p)
            m_p->Release();
        m_p = adopted;
    }
    AudioMixerImpl *get() const { return m_p; }
    AudioMixerImpl *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    AudioMixerImpl *m_p = nullptr;
};

}  // namespace audiomix

#endif  // PLATFORM_AUDIOMIX_AUDIO_MIXER_H_
