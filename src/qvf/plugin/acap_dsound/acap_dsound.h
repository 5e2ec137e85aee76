// CAcapDsound: the microphone source, over the PCM input layer (ALSA capture, or a memory
// source in tests). SetCaptureParameters opens device m_nDevice (0 the default; n >= 1 entry n
// of the layer's device list; past the end the default) for the record's format with a ring of
// eight periods of one frame each; ReopenCapture opens the device it opened last again by name,
// without walking the list. StartCapture prepares the capture endpoint's level, starts
// the device and then the reader thread; the reader waits for data (500 ms at most; a stop
// descriptor ends the wait), reads every whole frame waiting at each wake and hands each to the
// data callback in a reference-counted block (from the owner's pool when one is set). 500 ms
// without data posts window message 34789 (0, 0) to the window given to StartCapture.
//
// CCaptureAudioDsAllocator (declared with the interface) makes these sources.
//
// Threads: the owner calls every operation from one thread; the reader thread alone runs the
// callback, between StartCapture and the return of StopCapture, which joins it. The callback
// and the pool are set while stopped.
#ifndef QVF_PLUGIN_ACAP_DSOUND_ACAP_DSOUND_H_
#define QVF_PLUGIN_ACAP_DSOUND_ACAP_DSOUND_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/pcmin/pcm_in.h"
#include "qvf/plugin/acap_dsound/acap_dsound_export.h"
#include "qvf/plugin_api/capture_audio_interface.h"

enum : uint32_t { WM_CAPTURE_AUDIO_TIMEOUT = 34789 };

class QVF_ACAP_DSOUND_API CAcapDsound : public ICaptureAudio {
public:
    enum : uint32_t { PARTS = 8, WAIT_MS = 500, DEFAULT_FRAME_SIZE = 640 };

    CAcapDsound();
    ~CAcapDsound() override;
    CAcapDsound(const CAcapDsound &) = delete;
    CAcapDsound &operator=(const CAcapDsound &) = delete;

    int Init() override { return 0; }
    int SetCaptureParameters(SAudioCaptureParameter &param) override;
    int ReopenCapture() override;
    int StartCapture(void *window) override;
    int StopCapture() override;
    void SetDeactive() override {}
    void SetDataCallback(ICaptureAudioDataCallback *callback) override { m_pDataCallback.store(callback); }
    void UnInit() override;
    void SetMemoryMgr(CMemoryMgr *pool) override { m_pMemoryMgr = pool; }

    // State, for diagnostics and tests.
    uint32_t GetFrameSize() const { return m_nFrameSize; }
    bool IsPrepared() const { return m_pDevice != nullptr; }
    bool IsCapturing() const { return !m_bStopped; }
    uintptr_t GetNotifyWindow() const { return m_hNotifyWnd.load(); }
    const std::string &GetDeviceName() const { return m_strDevice; }

private:
    // Opens the named device for the record's format (the source is not prepared).
    int Open(const std::string &name, const SAudioCaptureParameter &param);
    void CaptureThread();
    // Reads and delivers every whole frame waiting; the frames delivered, or -1.
    int ReadFrames();
    int ReadOneFrame();
    void SignalStop();
    void ClearStop();

    std::atomic<ICaptureAudioDataCallback *> m_pDataCallback{nullptr};
    CMemoryMgr *m_pMemoryMgr = nullptr;
    std::unique_ptr<IPcmInDevice> m_pDevice;  // present: prepared
    std::string m_strDevice;
    // What the last successful open opened, kept over UnInit for ReopenCapture.
    std::string m_strOpened;
    SAudioCaptureParameter m_openedParam;
    int m_nStopFd = -1;  // eventfd: the stop request
    std::atomic<bool> m_bStopping{false};
    std::thread m_thread;
    bool m_bStopped = true;
    std::atomic<uintptr_t> m_hNotifyWnd{0};
    uint32_t m_nFrameSize = DEFAULT_FRAME_SIZE;
    int m_nPart = 0;  // reader only: the ring part the next frame comes from, for the log lines
    std::vector<uint8_t> m_scratch;  // reader only: where a frame without a buffer is dropped
    // Reader only: frames dropped for want of a buffer since the last one was had. An owner
    // that holds every buffer (or a device faster than real time) would otherwise write a line
    // per frame: one at the first, one every ALLOC_FAIL_LOG_EVERY, one when buffers come back.
    enum { ALLOC_FAIL_LOG_EVERY = 1000 };
    uint32_t m_nAllocFailures = 0;
};

#endif  // QVF_PLUGIN_ACAP_DSOUND_ACAP_DSOUND_H_
