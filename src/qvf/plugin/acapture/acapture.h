// CCaptureAudio: the audio half of a capture chain, a plain object of the capture-chain
// manager. It owns one microphone source (CCaptureAudioDsAllocator) and receives its frames on
// the source's capture thread, where each frame is, in order: resampled when the source runs at
// another rate, checked for voice, cleaned by the process's audio processor (echo
// cancellation, noise suppression, gain control), dumped when debug flag 0x4 is on, measured
// (energy), time-stamped, and posted as control message 45308 (CAudioCaptureData) to every
// subscriber. The chain manager gets the level (45065, about every 150 ms of audio, while
// level reports are on) and changes of voice activity (45070); voiced frames also go to the
// host's PCM callback.
//
// Processing and voice detection take the frame's real channel count; at rates the processor
// does not take (anything but 8, 16, 32 and 48 kHz) both are skipped, with one line at start.
//
// Time stamps: the first frame gets the tick rounded to 10 ms, each later one the previous
// stamp plus the frame's length; a stamp more than 200 ms off the tick snaps back to it.
//
// Threads: every operation runs on the chain manager's thread except AudioDataCallback (the
// source's thread). The deactivation, callback and level switches are atomics; m_nBusy counts
// callbacks inside the processing so OnExit can wait for them. Parameters, processing objects
// and the source are changed only while capture is stopped; the subscriber list has a lock.
//
// Ownership: each 45308 record holds one reference on the frame (the receiver releases it and
// frees the record); 45065 and 45070 payloads go to the manager. Subscribers and the manager
// are borrowed; the clock is retained while held.
#ifndef QVF_PLUGIN_ACAPTURE_ACAPTURE_H_
#define QVF_PLUGIN_ACAPTURE_ACAPTURE_H_

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "qvf/plugin/acapture/acapture_export.h"
#include "qvf/plugin_api/capture_audio_interface.h"
#include "qvf/plugin_api/capture_parameters.h"

class CAmplicuteAnalyser;
class CApmWrapper;
class CMediaClock;
class CMemoryMgr;
class CResample;
class CVadDetect;
class IOrxTask;

class QVF_ACAPTURE_API CCaptureAudio : public ICaptureAudioDataCallback {
public:
    enum {
        POOL_BUFFERS = 16,
        DEFAULT_AECM_DELAY_MS = 80,
        LEVEL_INTERVAL_MS = 150,
        DRIFT_LIMIT_MS = 200,
        APM_LOG_INTERVAL_MS = 20000,
        VAD_NONE = 2,  // no detection yet; never reported
        DEBUG_DUMP_PCM = 0x4,
        PROP_RESAMPLE = 5,
        PROP_DEBUG_FLAGS = 130
    };

    CCaptureAudio();
    ~CCaptureAudio() override;
    CCaptureAudio(const CCaptureAudio &) = delete;
    CCaptureAudio &operator=(const CCaptureAudio &) = delete;

    int OnInit();
    int OnExit();
    int SetCaptureParameters(CCaptureParameters &params);
    // The parameters again for a restart of the microphone in use: as SetCaptureParameters, but a
    // source prepared for the same device number and format opens that device again by what it
    // opened (ICaptureAudio::ReopenCapture). Preparing looks the number up in the device list, a
    // walk through every ALSA device that a choice of microphone needs and a restart does not.
    int ResetCaptureParameters(CCaptureParameters &params);
    int StartAudioCapture(void *window);
    int StopAudioCapture();
    void ServiceDeactive();
    void StopAudioCallBack() { m_bCallbackEnabled.store(false); }
    void StartAudioCallBack() { m_bCallbackEnabled.store(true); }
    void SetClock(CMediaClock *clock);
    void SetEnableAecm(bool on) { m_bEnableAecm = on; }
    void SetEnableNsx(bool on) { m_bEnableNsx = on; }
    void SetEnableAgc(bool on) { m_bEnableAgc = on; }
    void SetEnableAmplitude(bool on) { m_bEnableAmplitude.store(on); }
    void SetCaptureServiceChainMgr(IOrxTask *manager) { m_pChainMgr = manager; }
    int AddSubscriber(IOrxTask *task);
    int RemoveSubscriber(IOrxTask *task);
    ICaptureAudio *CreateAudioCapture();
    void EnableAudioDump(bool on);
    void DumpAudioFrame(void *pcm, int bytes);

    int AudioDataCallback(void *pcm, unsigned int bytes) override;

    // The mean square of bytes / 2 signed 16-bit samples, truncated.
    static uint32_t CalculateEnergy(const void *pcm, unsigned int bytes);

    // State, for the chain's diagnostics and tests.
    const SAudioCaptureParameter &GetAudioParam() const { return m_audioParam; }
    ICaptureAudio *GetCapture() const { return m_pCapture; }
    std::vector<IOrxTask *> GetSubscribers();
    bool IsAecmEnabled() const { return m_bEnableAecm; }
    int GetAecmDelay() const { return m_nAecmDelay; }
    bool HasVadDetect() const { return m_pVadDetect != nullptr; }
    bool HasResampler() const { return m_pResampler != nullptr; }
    CMemoryMgr *GetMemoryMgr() const { return m_pMemoryMgr; }

private:
    int ApplyCaptureParameters(CCaptureParameters &params, bool sameDevice);
    int ProcessAecm(void *pcm, unsigned int bytes);
    uint32_t TimeStamp(unsigned int bytes, uint32_t frameMs);
    void PostFrame(void *pcm, unsigned int bytes, uint32_t timestamp, uint32_t energy);
    void PostToManager(uint32_t type, int32_t first, int32_t second);
    static bool Processable(uint32_t rate, uint32_t channels);

    ICaptureAudio *m_pCapture = nullptr;
    std::mutex m_subscriberLock;
    std::vector<IOrxTask *> m_vecSubscribers;  // guarded by m_subscriberLock
    SAudioCaptureParameter m_audioParam;
    bool m_bPrepared = false;  // the source took m_audioParam
    std::atomic<bool> m_bDeactive{false};
    std::atomic<bool> m_bCallbackEnabled{true};
    CMemoryMgr *m_pMemoryMgr;
    CMediaClock *m_pClock = nullptr;
    bool m_bEnableAecm = false;
    bool m_bEnableNsx = false;
    bool m_bEnableAgc = false;
    uint32_t m_nSampleRate = 8000;
    std::atomic<int> m_nBusy{0};
    int32_t m_nDebugFlags = 0;
    bool m_bProcessable = true;  // the processor takes the record's rate and channels
    // Capture thread only, while capturing.
    bool m_bHaveFirstFrame = false;
    uint32_t m_nFirstFrameTick = 0;
    uint32_t m_nLastTimestamp = 0;
    uint32_t m_nLastApmLogTick = 0;
    uint32_t m_nAmplitudeElapsed = 0;
    int m_nLastVad = VAD_NONE;
    CApmWrapper *m_pApm = nullptr;
    std::unique_ptr<CVadDetect> m_pVadDetect;
    int m_nAecmDelay = DEFAULT_AECM_DELAY_MS;
    std::unique_ptr<CResample> m_pResampler;
    FILE *m_pDumpFile = nullptr;
    std::unique_ptr<CAmplicuteAnalyser> m_pAmplitudeAnalyser;
    std::atomic<bool> m_bEnableAmplitude{false};
    IOrxTask *m_pChainMgr = nullptr;
    PfnCapturePcmCallback m_pfnPcmCallback = nullptr;
    void *m_pPcmUser = nullptr;
};

#endif  // QVF_PLUGIN_ACAPTURE_ACAPTURE_H_
