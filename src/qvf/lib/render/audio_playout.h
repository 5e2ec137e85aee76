// CAudioPlayout: the playing side that both audio renderers share. Decoded PCM frames (one
// reference each) wait until their due tick (m_nPts), then go into a byte ring that the player
// pulls; RTP audio goes through the jitter buffer (CRenderNetEq) instead once one is enabled.
// The player comes from the sound allocators (the first id from 0 to 7 that gives one) at the
// stream's rate and channels, 16-bit, 10 ms blocks; with no own player (a mixed meeting
// stream) the mixer pulls through the same IAudioRenderCallback face. Where none gives one, the
// next frames of that format do not ask again (a new format or device does) and the error is
// logged once for the object's life.
//
// The audio reference: every pull of decoded frames publishes, in the chain's
// CSharedTimingInfo, where on the source's schedule the first sample it hands out stands (the
// frame's due tick, m_nPts, moved on by what was played since) and the tick at which it is
// heard: the pull's tick plus what the player still holds ahead of it (GetOutputDelayMs); the
// video renderer times its pictures by it. The source's schedule, not the media time stamps:
// RTP time stamps of the two media start at unrelated values, the due ticks the source gave
// both media are on one line.
//
// Threads: the owning service calls everything but onAudioDataRequest on its own thread; the
// player's (or the mixer's) thread calls onAudioDataRequest. One mutex guards the queue, the
// ring and the counters; the player is made, reopened and closed only while it is stopped.
#ifndef QVF_LIB_RENDER_AUDIO_PLAYOUT_H_
#define QVF_LIB_RENDER_AUDIO_PLAYOUT_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "qvf/lib/render/render_export.h"
#include "qvf/lib/render/render_neteq.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/plugin_api/audio_render_interface.h"
#include "qvf/plugin_api/capture_parameters.h"

class CSharedTimingInfo;
class CVadDetect;

typedef std::map<int32_t, IAudioRenderAllocator *> CRenderSoundAllocatorMap;

class QVF_RENDER_API CAudioPlayout : public IAudioRenderCallback {
public:
    enum {
        MAX_SOUND_ALLOCATOR_ID = 7,
        MAX_QUEUED_FRAMES = 200,
        RING_MS = 2000,
        VOLUME_FULL = 100,
        VAD_HANGOVER_MS = 300
    };

    explicit CAudioPlayout(const CRenderSoundAllocatorMap &players);
    ~CAudioPlayout() override;
    CAudioPlayout(const CAudioPlayout &) = delete;
    CAudioPlayout &operator=(const CAudioPlayout &) = delete;

    // Retained here, released at destruction or on a new one.
    void SetTimingInfo(CSharedTimingInfo *timing);
    // False: no player of our own (the mixer pulls); true opens one once the format is known.
    void SetOwnPlayer(bool own);

    // Takes over the frame's reference; opens (or reopens) the player for its format.
    void PushFrame(CAudioFrame *frame);
    // The host's PCM callback of this session (nullptr: none): it gets every decoded 16-bit block
    // before the block is played or mixed: a pushed frame on the service's thread, a jitter
    // buffer's 10 ms mono block on the pulling thread (with the playout's mutex held, so the
    // callback must not call back into the playout).
    void SetPcmCallback(PfnCapturePcmCallback fn, void *user);
    // The jitter buffer at rate, made on first use; its output goes to the player from then on.
    CRenderNetEq *EnableNetEq(int rate);
    CRenderNetEq *GetNetEq() { return m_pNetEq.get(); }

    void SetVolume(int volume);
    void SetMute(bool mute);
    void SetPause(bool pause);
    // Reopens the player on the device (GUID text; empty for the default device).
    void SetOutputDevice(const COrxString &device);
    // Drops what waits (a seek); the player stays.
    void Clear();
    // Stops and lets the player go; releases every frame held.
    void Close();

    int32_t onAudioDataRequest(uint8_t *buffer, uint32_t length, uint32_t flags) override;

    // Observers.
    bool HasPlayer() const { return m_pPlayer != nullptr; }
    int GetSampleRate() const { return m_nRate; }
    int GetChannels() const { return m_nChannels; }
    uint32_t GetBufferedMs();
    // Media ms of the audio handed out last, and of the first frame (0 before any).
    bool GetPlayedMediaMs(uint32_t &first, uint32_t &last);

    // Voice activity of the jitter buffer's output as it is played: every 10 ms block goes
    // through a CVadDetect; voice sets 1 at once, 0 follows after VAD_HANGOVER_MS without voice
    // (the detector's single blocks flicker between words). 0 before anything was played.
    void EnableVad();
    int GetVadActivity() const { return m_nVad.load(); }
    // Called whenever GetVadActivity changes, on the pulling thread with the playout's mutex held
    // (it must not call back into the playout); an empty one ends the calls once this returns.
    void SetVadListener(std::function<void()> listener);

private:
    int OpenPlayer(int rate, int channels);
    void ClosePlayer();
    void ReleaseQueueLocked();
    void MoveDueLocked(uint32_t now);
    static uint32_t MediaMs(const CMediaFrame &f);
    uint64_t BytesPerSecond() const;
    void DetectVoiceLocked(const int16_t *block, size_t samples, int rate);

    const CRenderSoundAllocatorMap m_allocators;
    PfnCapturePcmCallback m_pfnPcm = nullptr; // guarded by m_mutex
    void *m_pPcmUser = nullptr;               // guarded by m_mutex
    IAudioRender *m_pPlayer = nullptr;
    bool m_bOwnPlayer = true;
    bool m_bStarted = false;
    bool m_bNoPlayer = false;        // the last open found no player for the format
    bool m_bNoPlayerLogged = false;  // that was said once
    // Written on the service's thread, read by the pulling thread too.
    std::atomic<int> m_nRate{0};
    std::atomic<int> m_nChannels{0};
    int m_nVolume = VOLUME_FULL;
    bool m_bMute = false;
    COrxString m_strDevice;
    CSharedTimingInfo *m_pTiming = nullptr;
    std::unique_ptr<CRenderNetEq> m_pNetEq;

    std::mutex m_mutex;
    std::deque<CAudioFrame *> m_queue;  // guarded by m_mutex
    std::vector<uint8_t> m_ring;        // guarded by m_mutex
    bool m_bPaused = false;             // guarded by m_mutex
    bool m_bHaveHead = false;           // guarded by m_mutex
    uint32_t m_nHeadMs = 0;             // media ms of m_ring's first byte
    uint32_t m_nHeadPts = 0;            // its due tick on the source's schedule
    bool m_bHaveFirst = false;
    uint32_t m_nFirstMs = 0;
    uint32_t m_nLastMs = 0;
    std::vector<int16_t> m_netEqBuf;    // 10 ms of jitter-buffer output not yet handed out
    size_t m_nNetEqPos = 0;
    std::unique_ptr<CVadDetect> m_pVad;  // used under m_mutex
    int m_nVadQuietMs = 0;
    std::atomic<int> m_nVad{0};
    std::function<void()> m_onVad;  // guarded by m_mutex
};

#endif  // QVF_LIB_RENDER_AUDIO_PLAYOUT_H_
