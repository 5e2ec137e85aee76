// The audio mixer kit: 10 ms mono mixes at the calculator's rate, the int32 sum and its
// limiter, muted and mismatched frames as silence, and adding and removing sources.
#include "platform/audiomix/audio_mixer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using audiomix::AudioFrame;
using audiomix::AudioMixer;
using audiomix::AudioMixerImpl;
using audiomix::AudioMixerRef;

namespace {

// Feeds AudioMixerImpl stub sources with known output, so that the mixed samples can be predicted.
// A FixedRate handed over at creation settles the output rate, and a Mix call then pulls frames
// from the registered ConstSource objects and writes the result into the caller's AudioFrame. The
// sources are registered by raw pointer and stay owned by the test, which afterwards reads from
// them how often, and for what rate, they were asked.
class FixedRate : public audiomix::OutputRateCalculator {
public:
    explicit FixedRate(int rate) : m_rate(rate) {}
    int CalculateOutputRate(const std::vector<int> &) override { return m_rate; }

private:
    int m_rate;
};

// Hands out a constant sample (or a muted frame, or another rate) and counts its calls.
class ConstSource : public AudioMixer::Source {
public:
    ConstSource(int16_t value, int rate = 16000) : value(value), rate(rate) {}
    AudioFrameInfo GetAudioFrameWithInfo(int sampleRateHz, AudioFrame *frame) override
    {
        ++calls;
        asked = sampleRateHz;
        if (muted) {
            frame->Mute();
            return AudioFrameInfo::kMuted;
        }
        // Ten milliseconds of samples: 16000 gives 160, 48000 gives 480. The source answers at its
        // own rate whatever was asked, which is how a test produces a mismatched frame.
        std::vector<int16_t> s(static_cast<size_t>(rate / 100), value);
        frame->UpdateFrame(s.data(), s.size(), rate, AudioFrame::kNormalSpeech, 1);
        return AudioFrameInfo::kNormal;
    }
    int Ssrc() const override { return 1; }
    int PreferredSampleRate() const override { return rate; }

    int16_t value;
    int rate;
    bool muted = false;
    int calls = 0;
    int asked = 0;
};

AudioMixerRef MakeMixer(int rate, bool limiter = true)
{
    return AudioMixerRef(AudioMixerImpl::Create(std::make_unique<FixedRate>(rate), limiter));
}

TEST(AudioMixerKit, SumsTheSourcesAtTheCalculatorsRateIntoTenMilliseconds)
{
    AudioMixerRef mixer = MakeMixer(16000);
    ConstSource a(1000), b(-300), other(5000, 48000);
    ASSERT_TRUE(mixer->AddSource(&a));
    ASSERT_TRUE(mixer->AddSource(&b));
    ASSERT_TRUE(mixer->AddSource(&other));  // another rate: asked, but never resampled nor summed
    // A second registration of the same source is refused; counted twice, it would raise the sum
    // below from 700 to 1700.
    EXPECT_FALSE(mixer->AddSource(&a));
    AudioFrame out;
    mixer->Mix(1, &out);
    EXPECT_EQ(160u, out.samples_per_channel_);
    EXPECT_EQ(16000, out.sample_rate_hz_);
    EXPECT_EQ(1u, out.num_channels_);
    ASSERT_FALSE(out.muted());
    // 1000 - 300 = 700. With the 48000 Hz source summed in, it would be 5700.
    for (size_t i = 0; i < 160; ++i)
        ASSERT_EQ(700, out.data()[i]) << i;
    EXPECT_EQ(16000, other.asked);
    EXPECT_EQ(1, other.calls);

    mixer->RemoveSource(&b);
    mixer->Mix(1, &out);
    EXPECT_EQ(1000, out.data()[0]);
    // The count stays at one from the first mix, so a removed source is no longer asked at all.
    EXPECT_EQ(1, b.calls);
}

TEST(AudioMixerKit, AllMutedGivesAMutedFrameThatReadsAsZeros)
{
    AudioMixerRef mixer = MakeMixer(48000);
    ConstSource a(1000, 48000);
    a.muted = true;
    mixer->AddSource(&a);
    AudioFrame out;
    // Leaves a nonzero sample in the output frame, so a mix that did not touch the frame could not
    // pass for a muted one.
    out.UpdateFrame(nullptr, 480, 48000, AudioFrame::kNormalSpeech, 1);
    out.mutable_data()[0] = 123;
    mixer->Mix(1, &out);
    EXPECT_TRUE(out.muted());
    EXPECT_EQ(480u, out.samples_per_channel_);
    EXPECT_EQ(AudioFrame::ZeroBlock(), out.data());
    EXPECT_EQ(1, a.calls);  // a muted source is still asked
    AudioMixerRef empty = MakeMixer(16000);
    empty->Mix(1, &out);
    EXPECT_TRUE(out.muted());
}

TEST(AudioMixerKit, LimiterPassesBelowTheKneeAndBendsLoudSumsWithoutWrapping)
{
    struct Case {
        int32_t sum;
        bool exact;
    };
    // 24576 is the largest sum here that must come back unchanged. 65534 is twice 32767, the most
    // that two sources can reach.
    const Case cases[] = {{0, true}, {24576, true}, {-24576, true}, {24577, false}, {40000, false},
                          {65534, false}, {-65534, false}, {1 << 20, false}};
    int16_t last = 0;
    for (const Case &c : cases) {
        const int16_t y = AudioMixerImpl::Limit(c.sum);
        if (c.exact) {
            EXPECT_EQ(c.sum, y) << c.sum;
            continue;
        }
        // A plain cast to 16 bits would turn 40000 into -25536, so a flipped sign reveals
        // wrapping.
        EXPECT_EQ(c.sum > 0, y > 0) << c.sum;
        EXPECT_GT(std::abs(int(y)), AudioMixerImpl::kLimiterKnee - 1) << c.sum;
        EXPECT_LT(std::abs(int(y)), 32767) << c.sum;
        if (c.sum > 0) {
            EXPECT_GE(y, last) << c.sum;  // monotonic
            last = y;
        }
    }
    // Two loud sources: limited with the limiter, clipped without it; never wrapped.
    ConstSource a(30000), b(30000);
    AudioFrame out;
    for (bool limiter : {true, false}) {
        AudioMixerRef mixer = MakeMixer(16000, limiter);
        mixer->AddSource(&a);
        mixer->AddSource(&b);
        mixer->Mix(1, &out);
        // 30000 + 30000 = 60000, which would wrap to -5536 in 16 bits.
        EXPECT_EQ(limiter ? AudioMixerImpl::Limit(60000) : 32767, out.data()[5]);
    }
}

TEST(AudioMixerKit, StereoOutputCarriesTheMonoMixOnBothChannelsAndReferencesCount)
{
    AudioMixerImpl *raw = AudioMixerImpl::Create(std::make_unique<FixedRate>(8000), true);
    ASSERT_NE(nullptr, raw);
    EXPECT_EQ(nullptr, AudioMixerImpl::Create(nullptr, true));
    raw->AddRef();
    AudioMixerRef ref(raw);
    raw->Release();  // the first reference; the holder keeps it alive
    ConstSource a(-7, 8000);
    ref->AddSource(&a);
    AudioFrame out;
    ref->Mix(2, &out);
    EXPECT_EQ(2u, out.num_channels_);
    EXPECT_EQ(80u, out.samples_per_channel_);
    EXPECT_EQ(-7, out.data()[0]);
    // 80 samples on two channels make 160 interleaved values, so index 159 is the second channel's
    // last one.
    EXPECT_EQ(-7, out.data()[159]);
}

}  // namespace
