/*
 * Adds 10 ms mono frames from the registered sources into a 32-bit sum and writes it out as 16-bit
 * samples, mono or duplicated to stereo. Mix is one pass under m_lock: gather the preferred rates,
 * let the calculator choose, pull a frame from each source through the shared m_sourceFrame, then
 * limit or clip. Muting is a flag on the frame, so the samples are not cleared until mutable_data
 * is called. Sources are held as plain pointers and must stay alive until RemoveSource returns.
 */
#include "platform/audiomix/audio_mixer.h"

#include <algorithm>
#include <cstring>

namespace audiomix {

namespace {

const int16_t kZeros[AudioFrame::kMaxDataSizeSamples] = {};

constexpr int32_t kFullScale = 32767;

}  // namespace

// ---------------------------------------------------------------- frame

AudioFrame::AudioFrame() { std::memset(m_data, 0, sizeof m_data); }

const int16_t *AudioFrame::ZeroBlock() { return kZeros; }

bool AudioFrame::UpdateFrame(const int16_t *data, size_t samplesPerChannel, int sampleRateHz, SpeechType speechType,
                             size_t numChannels)
{
    const size_t total = samplesPerChannel * numChannels;
    if (numChannels == 0 || total > kMaxDataSizeSamples)
        return false;
    if (data)
        std::memcpy(m_data, data, total * sizeof(int16_t));
    else
        std::memset(m_data, 0, total * sizeof(int16_t));
    samples_per_channel_ = samplesPerChannel;
    sample_rate_hz_ = sampleRateHz;
    speech_type_ = speechType;
    num_channels_ = numChannels;
    m_bMuted = false;
    return true;
}

int16_t *AudioFrame::mutable_data()
{
    if (m_bMuted) {
        // Mute leaves old samples in m_data, so they are cleared before a caller can overwrite
        // just part of the buffer.
        std::memset(m_data, 0, sizeof m_data);
        m_bMuted = false;
    }
    return m_data;
}

// ---------------------------------------------------------------- mixer

AudioMixerImpl *AudioMixerImpl::Create(std::unique_ptr<OutputRateCalculator> calculator, bool useLimiter)
{
    if (!calculator)
        return nullptr;
    return new AudioMixerImpl(std::move(calculator), useLimiter);
}

AudioMixerImpl::AudioMixerImpl(std::unique_ptr<OutputRateCalculator> calculator, bool useLimiter)
    : m_pCalculator(std::move(calculator)), m_bUseLimiter(useLimiter)
{
    m_sources.reserve(kMaxSources);
    m_rates.reserve(kMaxSources);
    std::memset(m_sum, 0, sizeof m_sum);
}

void AudioMixerImpl::Release() const
{
    // acq_rel makes the other owners' earlier writes visible to the thread that deletes.
    if (m_nRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

bool AudioMixerImpl::AddSource(Source *source)
{
    if (!source)
        return false;
    std::lock_guard<std::mutex> g(m_lock);
    // A duplicate is refused because it would be pulled and added twice per Mix.
    if (m_sources.size() >= kMaxSources || std::find(m_sources.begin(), m_sources.end(), source) != m_sources.end())
        return false;
    m_sources.push_back(source);
    return true;
}

void AudioMixerImpl::RemoveSource(Source *source)
{
    // Waits for a running Mix. The mutex is not recursive, so a source must not call this from its
    // own callbacks.
    std::lock_guard<std::mutex> g(m_lock);
    m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), source), m_sources.end());
}

int16_t AudioMixerImpl::Limit(int32_t sum)
{
    // Negated in 64 bits because -INT32_MIN does not fit in 32.
    const int64_t magnitude = sum < 0 ? -int64_t(sum) : int64_t(sum);
    if (magnitude <= kLimiterKnee)
        return static_cast<int16_t>(sum);
    // Above the knee: knee + room * over / (room + over), slope 1 at the knee and never
    // reaching full scale, so loud sums keep their shape instead of being cut flat.
    const int64_t room = kFullScale - kLimiterKnee;
    const int64_t over = magnitude - kLimiterKnee;
    // With room 8191, a sum of 32767 has over 8191 and gives 24576 + 4095 = 28671. The product can
    // exceed 32 bits, hence int64_t.
    const int64_t bent = kLimiterKnee + room * over / (room + over);
    return static_cast<int16_t>(sum < 0 ? -bent : bent);
}

void AudioMixerImpl::Mix(size_t numChannels, AudioFrame *frame)
{
    if (!frame)
        return;
    if (numChannels < 1 || numChannels > 2)
        numChannels = 1;
    std::lock_guard<std::mutex> g(m_lock);
    m_rates.clear();
    for (Source *s : m_sources)
        m_rates.push_back(s->PreferredSampleRate());
    const int rate = m_pCalculator->CalculateOutputRate(m_rates);
    m_nLastRate.store(rate, std::memory_order_relaxed);
    // 10 ms worth: 48000 Hz gives 480 samples per channel. A rate below 100 gives 0 and takes the
    // muted exit.
    const size_t n = rate > 0 ? static_cast<size_t>(rate / 100) : 0;
    // The size check also keeps n within m_sum, which has kMaxDataSizeSamples entries.
    if (n == 0 || n * numChannels > AudioFrame::kMaxDataSizeSamples) {
        frame->samples_per_channel_ = 0;
        frame->num_channels_ = numChannels;
        frame->sample_rate_hz_ = rate;
        frame->Mute();
        return;
    }
    std::memset(m_sum, 0, n * sizeof(int32_t));
    bool sound = false;
    for (Source *s : m_sources) {
        // The frame is reused, so without this a source that leaves it untouched would repeat the
        // previous source's samples.
        m_sourceFrame.Mute();
        const Source::AudioFrameInfo info = s->GetAudioFrameWithInfo(rate, &m_sourceFrame);
        // Only mono frames of this rate and length add up: the kit never resamples.
        if (info != Source::AudioFrameInfo::kNormal || m_sourceFrame.muted() || m_sourceFrame.sample_rate_hz_ != rate ||
            m_sourceFrame.samples_per_channel_ != n || m_sourceFrame.num_channels_ != 1)
            continue;
        const int16_t *in = m_sourceFrame.data();
        // Cannot overflow: 64 sources at -32768 reach -2097152, far inside int32_t.
        for (size_t i = 0; i < n; ++i)
            m_sum[i] += in[i];
        sound = true;
    }
    frame->samples_per_channel_ = n;
    frame->sample_rate_hz_ = rate;
    frame->num_channels_ = numChannels;
    frame->speech_type_ = AudioFrame::kNormalSpeech;
    if (!sound) {
        frame->Mute();
        return;
    }
    int16_t *out = frame->mutable_data();
    for (size_t i = 0; i < n; ++i) {
        const int32_t v = m_sum[i];
        const int16_t sample = m_bUseLimiter ? Limit(v) : static_cast<int16_t>(std::clamp(v, -32768, 32767));
        // Stereo output is interleaved, with the same sample in both channels.
        for (size_t c = 0; c < numChannels; ++c)
            out[i * numChannels + c] = sample;
    }
}

}  // namespace audiomix
