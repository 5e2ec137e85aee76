/*
 * Mixes the sessions' audio in blocks that the player asks for. A pull first refills the mapped
 * sources from their providers, then steps the kit 10 ms at a time, which reads those buffers back
 * through GetAudioFrameWithInfo, and last feeds the finished block to the echo canceller. The
 * first AddSource fixes the rate, so StartOutput has to come after it for the player to open at
 * that rate. Removing the last source ends the player but keeps the kit.
 */
#include "qvf/plugin/playchain/rtc_mix_audio.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "orx/configure/orx_configure.h"
#include "orx/log/orx_log.h"
#include "qvf/lib/common/apm_wrapper.h"
#include "qvf/lib/common/public_function.h"

// ---------------------------------------------------------------- rate and source

int AudioOutput::CalculateOutputRate(const std::vector<int> &preferredSampleRates)
{
    (void)preferredSampleRates;
    return m_nRate;
}

CRtcAudioSrc::CRtcAudioSrc(int sessionId, int sampleRate) : m_nSessionId(sessionId), m_nSampleRate(sampleRate)
{
    // A source mixed before its first refill gives silence.
    std::memset(m_buffer, 0, sizeof m_buffer);
}

void CRtcAudioSrc::Refill(uint32_t bytes)
{
    m_nReadPos = 0;
    if (!m_pProvider)
        return;
    bytes = std::min<uint32_t>(bytes, BUFFER_BYTES);
    auto *raw = reinterpret_cast<uint8_t *>(m_buffer);
    m_pProvider->onAudioDataRequest(raw, bytes, 0);
    // The volume is read once, so the test and the scaling use the same value. The provider has
    // been asked even while muted, so its stream moves on and unmuting does not replay an old
    // block.
    const int volume = GetVolume();
    if (!IsMuted() && volume != UNITY_VOLUME)
        CPublicFunction::ModifyAudioDataVolume(raw, static_cast<int>(bytes), raw, volume);
}

CRtcAudioSrc::AudioFrameInfo CRtcAudioSrc::GetAudioFrameWithInfo(int sampleRateHz, audiomix::AudioFrame *frame)
{
    (void)sampleRateHz;
    // 10 ms of mono samples: 16000 Hz gives 160, so a block of 1280 bytes (640 samples) lasts four
    // calls.
    const uint32_t n = m_nSampleRate > 0 ? static_cast<uint32_t>(m_nSampleRate / 100) : 0;
    if (IsMuted() || n == 0 || m_nReadPos + n > BUFFER_SAMPLES)
        frame->Mute();
    else
        frame->UpdateFrame(m_buffer + m_nReadPos, n, m_nSampleRate, audiomix::AudioFrame::kNormalSpeech, 1);
    // Moves on for a muted frame too, so that unmuting in the middle of a block stays in step with
    // the other sources.
    m_nReadPos += n;
    return AudioFrameInfo::kNormal;
}

// ---------------------------------------------------------------- mixer

int CRtcAudioMixer::ReadConfiguredSampleRate()
{
    int rate = DEFAULT_SAMPLE_RATE;
    if (COrxConfigure *conf = COrxConfigure::LazyInstance())
        conf->GetOrxProfileInt("QVF_WEBRTC_SAMPLERATE", rate);
    return rate > 0 ? rate : DEFAULT_SAMPLE_RATE;
}

CRtcAudioMixer::CRtcAudioMixer() : m_pApm(CApmWrapper::create()) {}

CRtcAudioMixer::~CRtcAudioMixer()
{
    // The player goes first, since its callback uses the map, the sources and the kit that are let
    // go below.
    if (m_pPlayer) {
        m_pPlayer->UnInit();
        delete m_pPlayer;
        m_pPlayer = nullptr;
    }
    // Sources still mapped (sessions the manager never stopped) are ours, as RemoveSource's are.
    std::map<int, CRtcAudioSrc *> left;
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        left.swap(m_mapSource);
    }
    audiomix::AudioMixerImpl *kit = m_pKit.exchange(nullptr);
    for (auto &entry : left) {
        if (kit)
            kit->RemoveSource(entry.second);
        delete entry.second;
    }
    if (kit)
        kit->Release();
}

CRtcAudioSrc *CRtcAudioMixer::FindSource(int sessionId) const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    auto it = m_mapSource.find(sessionId);
    return it == m_mapSource.end() ? nullptr : it->second;
}

size_t CRtcAudioMixer::SourceCount() const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_mapSource.size();
}

int CRtcAudioMixer::SourceSampleRate() const
{
    return HasKitMixer() ? m_nSampleRate : ReadConfiguredSampleRate();
}

bool CRtcAudioMixer::AddSource(CRtcAudioSrc *source)
{
    if (!source)
        return false;
    // A session id mapped twice would leave the older source in the kit, never refilled and
    // never freed: it goes first.
    if (CRtcAudioSrc *older = FindSource(source->Ssrc()))
        if (older != source)
            RemoveSource(older);
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        // Mapped before the kit is made, so the mixer owns the source even when this method
        // returns false for want of a kit.
        m_mapSource[source->Ssrc()] = source;
    }
    audiomix::AudioMixerImpl *kit = m_pKit.load(std::memory_order_acquire);
    if (!kit) {
        m_nSampleRate = ReadConfiguredSampleRate();
        kit = audiomix::AudioMixerImpl::Create(std::make_unique<AudioOutput>(m_nSampleRate), true);
        if (!kit)
            return false;
        // Published after m_nSampleRate is set: onAudioDataRequest loads the pointer with acquire
        // and then reads that plain int.
        m_pKit.store(kit, std::memory_order_release);
    }
    return kit->AddSource(source);
}

void CRtcAudioMixer::OpenPlayer(const COrxString &deviceId)
{
    SAudioRenderParameter param;
    param.m_nChannels = 1;
    param.m_nSampleRate = m_nSampleRate;
    param.m_nBitsPerSample = 16;
    param.m_nSamplesPerBlock = m_nSampleRate / 100 * 4;  // 40 ms
    param.m_strDevice = deviceId;
    m_pPlayer->ReservedOp2(0);
    m_pPlayer->Init(param);
}

void CRtcAudioMixer::StartOutput(const CSoundAllocatorMap &allocators, const COrxString &deviceId)
{
    bool made = false;
    if (!m_pPlayer) {
        for (int32_t id = 0; id <= MAX_SOUND_ALLOCATOR_ID && !m_pPlayer; ++id) {
            auto it = allocators.find(id);
            if (it == allocators.end() || !it->second)
                continue;
            if (IAudioRender *player = it->second->CreateAudioRender()) {
                // The callback is in place before the player is opened and started, as it may ask
                // for audio as soon as it runs.
                player->SetAudioCallback(this);
                m_pPlayer = player;
                made = true;
            }
        }
    }
    if (made)
        OpenPlayer(deviceId);
    if (m_pPlayer)
        m_pPlayer->StartPlay();
}

void CRtcAudioMixer::RemoveSessionSource(int sessionId)
{
    if (CRtcAudioSrc *source = FindSource(sessionId))
        RemoveSource(source);
}

void CRtcAudioMixer::RemoveSource(CRtcAudioSrc *source)
{
    if (!source)
        return;
    size_t remaining;
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        auto it = m_mapSource.find(source->Ssrc());
        // Erased only while the map still points at this very source; another one under the same
        // id stays.
        if (it != m_mapSource.end() && it->second == source)
            m_mapSource.erase(it);
        remaining = m_mapSource.size();
    }
    if (audiomix::AudioMixerImpl *kit = m_pKit.load(std::memory_order_acquire))
        kit->RemoveSource(source);
    // Nothing is left to play. A later StartOutput makes a new player, while the kit and its rate
    // stay.
    if (remaining == 0 && m_pPlayer) {
        m_pPlayer->StopPlay();
        m_pPlayer->UnInit();
        delete m_pPlayer;
        m_pPlayer = nullptr;
    }
    delete source;
}

void CRtcAudioMixer::SetSourceMute(int sessionId, bool muted)
{
    if (CRtcAudioSrc *source = FindSource(sessionId))
        source->SetMuted(muted);
}

void CRtcAudioMixer::SetSourceVolume(int sessionId, int percent)
{
    // Percent to 1/256 steps, the fraction dropped: 100 gives 256, 50 gives 128, 33 gives 84.
    if (CRtcAudioSrc *source = FindSource(sessionId))
        source->SetVolume(percent * CRtcAudioSrc::UNITY_VOLUME / 100);
}

void CRtcAudioMixer::SetOutputDevice(const COrxString &deviceId)
{
    if (!m_pPlayer)
        return;
    m_pPlayer->ReleaseDevice(0);
    OpenPlayer(deviceId);
    m_pPlayer->StartPlay();
}

int32_t CRtcAudioMixer::onAudioDataRequest(uint8_t *buffer, uint32_t length, uint32_t flags)
{
    (void)flags;
    if (!buffer)
        return 0;
    {
        // The sources are filled for the whole block before mixing starts, because the Mix calls
        // below take their 10 ms pieces out of these buffers.
        std::lock_guard<std::recursive_mutex> g(m_lock);
        for (auto &entry : m_mapSource)
            entry.second->Refill(length);
    }
    audiomix::AudioMixerImpl *kit = m_pKit.load(std::memory_order_acquire);
    if (!kit) {
        ORX_LOG_ERROR("Mixer is null.");
        return 0;
    }
    const int rate = m_nSampleRate;
    // Whole 10 ms steps, as far as the request and a source's buffer reach; the rest is silence.
    const uint32_t stepBytes = static_cast<uint32_t>(rate / 100) * 2;
    const uint32_t reach = std::min<uint32_t>(length, CRtcAudioSrc::BUFFER_BYTES);
    // At 16000 Hz a step is 320 bytes: a request of 1280 bytes gives 4 steps, one of 1000 gives 3
    // and leaves 40 bytes to the silence below. A zero step gives no steps instead of a division
    // by zero.
    const uint32_t steps = stepBytes ? reach / stepBytes : 0;
    for (uint32_t k = 0; k < steps; ++k) {
        kit->Mix(1, &m_mixFrame);
        const size_t have = m_mixFrame.samples_per_channel_ * 2;
        // A frame shorter than a step is filled up with zeros, so no old bytes of the player's
        // buffer are heard; a longer one is cut.
        const uint32_t copy = static_cast<uint32_t>(std::min<size_t>(stepBytes, have));
        std::memcpy(buffer + k * stepBytes, m_mixFrame.data(), copy);
        if (copy < stepBytes)
            std::memset(buffer + k * stepBytes + copy, 0, stepBytes - copy);
    }
    if (steps * stepBytes < length)
        std::memset(buffer + steps * stepBytes, 0, length - steps * stepBytes);
    // Comes last, so that the canceller gets the very bytes that will be played, silence included.
    if (m_pApm && m_pApm->IsReady())
        m_pApm->ProcessReverseStream(buffer, static_cast<int>(length), rate, 1, GetEchoDelay());
    return 0;
}
