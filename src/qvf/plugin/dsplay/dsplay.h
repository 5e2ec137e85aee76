// CDsplay: the sound player of dsplayd, over the PCM output layer (ALSA, or a memory device).
// The output ring holds 20 blocks of SamplesPerBlock sample frames; a play thread of its own
// fills 4 blocks, starts the device, and then fills one block each time the device has played
// one, asking the callback for the bytes, so about 4 blocks stay queued. It waits at most
// 500 ms at a time, and a stop descriptor (an eventfd) ends the wait at once.
//
// Threads: the renderer's thread calls every operation; the play thread alone fills blocks
// and runs the callback. The lock guards only the playing flag; the device, the callback and
// the descriptor are set while not playing. StopPlay waits for the play thread to end.
//
// After UnInit the player is only deleted: Init answers -1 and nothing plays.
#ifndef QVF_PLUGIN_DSPLAY_DSPLAY_H_
#define QVF_PLUGIN_DSPLAY_DSPLAY_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/pcmout/pcm_out.h"
#include "qvf/plugin_api/audio_render_interface.h"

class CDsplay : public IAudioRender {
public:
    enum : uint32_t {
        BLOCKS = 20,
        BLOCKS_AHEAD = 4,       // written ahead of the play position
        PREFILL_BLOCKS = 3,     // before the device starts
        WAIT_MS = 500,
        STATS_INTERVAL_MS = 20000,
        FIRST_STATS_MS = 1000   // after StartPlay
    };
    enum : int32_t { VOLUME_MIN = -10000, VOLUME_MAX = 0 };

    CDsplay();
    ~CDsplay() override;
    CDsplay(const CDsplay &) = delete;
    CDsplay &operator=(const CDsplay &) = delete;

    int32_t ReservedOp2(int32_t value) override
    {
        (void)value;
        return 0;
    }
    int32_t Init(const SAudioRenderParameter &param) override;
    int32_t StartPlay() override;
    int32_t StopPlay() override;
    bool IsPlaying() override;
    int32_t SetVolume(uint32_t volume) override;
    void SetAudioCallback(IAudioRenderCallback *callback) override { m_pCallback = callback; }
    void ReleaseDevice(int32_t value) override;
    void UnInit() override;
    // What the device holds ahead of the block being filled (written, not yet played).
    uint32_t GetOutputDelayMs() override;

    // The level SetVolume gives a volume, in hundredths of a decibel.
    static int32_t VolumeLevel(uint32_t volume);

    // State, for diagnostics and tests.
    uint32_t GetBlockLength() const { return m_nBlockLength; }
    uint32_t GetBufferLength() const { return m_nBufferLength; }
    uint32_t GetBytesPerSecond() const { return m_format.BytesPerSecond(); }
    // The ring offset of the block being filled (play thread, e.g. inside the callback).
    uint32_t GetWriteOffset() const { return m_dwWriteOffset; }
    bool HasDevice() const { return m_pDevice != nullptr; }

private:
    bool InitDSound();
    void ReleaseDSound();
    void FillBlock();
    void PlayThread();
    void SignalStop();
    void ClearStop();
    void CloseEvents();

    SAudioRenderParameter m_param;
    SPcmOutFormat m_format;
    uint32_t m_nBlockLength = 0;
    uint32_t m_nBufferLength = 0;
    uint32_t m_nStatsTick = 0;
    uint32_t m_dwWriteOffset = 0;
    std::unique_ptr<IPcmOutDevice> m_pDevice;
    std::vector<uint8_t> m_block;  // the block being filled, handed to the callback
    int m_nStopFd = -1;            // eventfd: the stop event
    bool m_bClosed = false;        // UnInit ran
    IAudioRenderCallback *m_pCallback = nullptr;
    uint8_t m_guid[PCMOUT_GUID_BYTES] = {};

    std::mutex m_lock;
    bool m_bPlaying = false;  // guarded by m_lock
    std::thread m_thread;     // the play thread; joined by StopPlay
};

class CDsplayAllocator : public IAudioRenderAllocator {
public:
    IAudioRender *CreateAudioRender() override;
};

#endif  // QVF_PLUGIN_DSPLAY_DSPLAY_H_
