// Meeting audio mixing of the play-chain manager.
//
// CRtcAudioMixer (one per manager) pulls the decoded audio of every session that asks for RTC
// mixing (one CRtcAudioSrc each), sums it into one mono stream at one rate through the mixer
// kit, plays that stream through one player made by a registered sound allocator, and hands it
// to the process's echo canceller as the far-end signal.
//
// Rate: read from QVF_WEBRTC_SAMPLERATE (0 or less: 16000) when the kit mixer is made, at the
// first AddSource; that rate then serves the sources, the player and the echo feed for the
// mixer's whole life, so a changed key never plays the mix at the wrong speed.
//
// Ownership: a source belongs to the mixer from AddSource until RemoveSource or the destructor
// deletes it; the player belongs to the mixer (UnInit and delete); providers and allocators are borrowed.
//
// Threads: every operation but onAudioDataRequest runs on the manager's thread; the player's
// thread runs onAudioDataRequest, and the kit calls the sources from inside it. The recursive
// mutex guards the session map and is held while the providers fill the sources' buffers; it
// is released before the kit is called, so it never nests with the kit's own lock. A source
// leaves the map, then the kit, then (if it was the last) the player is stopped and joined,
// and only then is it deleted. Mute and volume are atomics, read unlocked by the pull.
#ifndef QVF_PLUGIN_PLAYCHAIN_RTC_MIX_AUDIO_H_
#define QVF_PLUGIN_PLAYCHAIN_RTC_MIX_AUDIO_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "orx/base/orx_string.h"
#include "platform/audiomix/audio_mixer.h"
#include "qvf/plugin_api/audio_render_interface.h"

class CApmWrapper;

// Sound allocator id -> allocator; the allocators belong to their plug-ins.
typedef std::map<int32_t, IAudioRenderAllocator *> CSoundAllocatorMap;

// Fixes the kit's output rate, whatever the sources prefer.
class AudioOutput : public audiomix::OutputRateCalculator {
public:
    explicit AudioOutput(int rate) : m_nRate(rate) {}
    int CalculateOutputRate(const std::vector<int> &preferredSampleRates) override;

private:
    int m_nRate;
};

// One mixed session: the last block pulled from its provider, handed to the kit 10 ms at a time.
class CRtcAudioSrc : public audiomix::AudioMixer::Source {
public:
    enum { BUFFER_SAMPLES = 7680, BUFFER_BYTES = BUFFER_SAMPLES * 2, UNITY_VOLUME = 256 };

    CRtcAudioSrc(int sessionId, int sampleRate);

    AudioFrameInfo GetAudioFrameWithInfo(int sampleRateHz, audiomix::AudioFrame *frame) override;
    int Ssrc() const override { return m_nSessionId; }
    int PreferredSampleRate() const override { return m_nSampleRate; }

    void SetMuted(bool muted) { m_bMuted.store(muted, std::memory_order_relaxed); }
    bool IsMuted() const { return m_bMuted.load(std::memory_order_relaxed); }
    // In 1/256 steps (256 leaves the samples as they are).
    void SetVolume(int volume) { m_nVolume.store(volume, std::memory_order_relaxed); }
    int GetVolume() const { return m_nVolume.load(std::memory_order_relaxed); }
    // Set before AddSource; borrowed.
    void SetDataProvider(IAudioRenderCallback *provider) { m_pProvider = provider; }

    // Player's thread, under the mixer's lock: refills the buffer with bytes (at most
    // BUFFER_BYTES) from the provider, scaled by the volume, and rewinds the read position. A
    // source without a provider keeps what its buffer holds.
    void Refill(uint32_t bytes);

private:
    const int m_nSessionId;
    const int m_nSampleRate;
    std::atomic<int> m_nVolume{UNITY_VOLUME};
    std::atomic<bool> m_bMuted{false};
    IAudioRenderCallback *m_pProvider = nullptr;
    // Player's thread only.
    int16_t m_buffer[BUFFER_SAMPLES];
    uint32_t m_nReadPos = 0;  // samples
};

class CRtcAudioMixer : public IAudioRenderCallback {
public:
    enum { DEFAULT_SAMPLE_RATE = 16000, DEFAULT_ECHO_DELAY_MS = 240, MAX_SOUND_ALLOCATOR_ID = 7 };

    CRtcAudioMixer();
    ~CRtcAudioMixer() override;
    CRtcAudioMixer(const CRtcAudioMixer &) = delete;
    CRtcAudioMixer &operator=(const CRtcAudioMixer &) = delete;

    // Takes the source (null: false). A source already mapped under the same session id is
    // removed and deleted first. The kit's answer.
    bool AddSource(CRtcAudioSrc *source);
    // Makes, opens and starts the player from the first allocator of ids 0..7 that gives one;
    // an existing player is only started again (the device id is then ignored).
    void StartOutput(const CSoundAllocatorMap &allocators, const COrxString &deviceId);
    void RemoveSessionSource(int sessionId);
    void RemoveSource(CRtcAudioSrc *source);
    void SetSourceMute(int sessionId, bool muted);
    void SetSourceVolume(int sessionId, int percent);
    // Reopens an existing player on that device; nothing without a player.
    void SetOutputDevice(const COrxString &deviceId);

    // Player's thread: fills one block of the mix.
    int32_t onAudioDataRequest(uint8_t *buffer, uint32_t length, uint32_t flags) override;

    // The rate a new source must use: the kit's once it exists, else the configured one.
    int SourceSampleRate() const;
    int GetSampleRate() const { return m_nSampleRate; }
    void SetEchoDelay(int ms) { m_nEchoDelay.store(ms, std::memory_order_relaxed); }
    int GetEchoDelay() const { return m_nEchoDelay.load(std::memory_order_relaxed); }
    bool HasKitMixer() const { return m_pKit.load(std::memory_order_acquire) != nullptr; }
    IAudioRender *GetPlayer() const { return m_pPlayer; }
    size_t SourceCount() const;

    // QVF_WEBRTC_SAMPLERATE, 0 or less giving 16000.
    static int ReadConfiguredSampleRate();

private:
    void OpenPlayer(const COrxString &deviceId);
    CRtcAudioSrc *FindSource(int sessionId) const;

    mutable std::recursive_mutex m_lock;
    std::map<int, CRtcAudioSrc *> m_mapSource;  // guarded by m_lock

    // Written on the manager's thread only; the kit once.
    std::atomic<audiomix::AudioMixerImpl *> m_pKit{nullptr};
    IAudioRender *m_pPlayer = nullptr;
    int m_nSampleRate = DEFAULT_SAMPLE_RATE;

    std::atomic<int> m_nEchoDelay{DEFAULT_ECHO_DELAY_MS};
    CApmWrapper *m_pApm;
    // Player's thread only.
    audiomix::AudioFrame m_mixFrame;
};

#endif  // QVF_PLUGIN_PLAYCHAIN_RTC_MIX_AUDIO_H_
