// The audio capture source interface: ICaptureAudioAllocator, the factory a microphone library
// exports (acap_dsound's CCaptureAudioDsAllocator); ICaptureAudio, one source, owned by the
// audio capture service that made it; ICaptureAudioDataCallback, the service's receiver of
// captured PCM; SAudioCaptureParameter, the format record, in and out.
//
// Calls, all from the owner's thread: CreateCapture, Init, SetMemoryMgr, SetCaptureParameters,
// SetDataCallback(owner), StartCapture(window); to pause StopCapture then SetDataCallback(null);
// to end StopCapture, UnInit, SetDataCallback(null), delete.
//
// Frames: AudioDataCallback runs on the source's capture thread between StartCapture and the
// return of StopCapture, with one frame of interleaved PCM in a reference-counted block of the
// common library (from the pool given to SetMemoryMgr, else a plain Rc block). The source
// releases its reference after the call; a receiver that keeps the frame retains it.
#ifndef QVF_PLUGIN_API_CAPTURE_AUDIO_INTERFACE_H_
#define QVF_PLUGIN_API_CAPTURE_AUDIO_INTERFACE_H_

#include <cstdint>

class CMemoryMgr;

// The capture-allocator registry's task type and the registration message (data: the allocator).
enum { QVF_CAPTURE_REGISTRY_TASK_TYPE = 9029 };
enum : uint32_t { EN_REGISTER_CAPTURE_ALLOCATOR = 0x123456 };

struct SAudioCaptureParameter {
    int32_t m_nDevice = 0;            // 0 the default device, n >= 1 the n-th of the device list
    uint32_t m_nSampleRate = 0;
    uint32_t m_nChannels = 0;
    uint32_t m_nBitsPerSample = 0;
    uint32_t m_nSamplesPerFrame = 320;  // per channel, in one delivered frame
    int32_t m_nAecm = 1;              // carried for sources that cancel echo themselves
    int32_t m_nAgc = 0;
    int32_t m_nNs = 0;

    uint32_t FrameBytes() const { return m_nSamplesPerFrame * m_nChannels * m_nBitsPerSample / 8; }
};

class ICaptureAudioDataCallback {
public:
    virtual ~ICaptureAudioDataCallback() {}
    // One frame on the capture thread; the result is not looked at.
    virtual int AudioDataCallback(void *pcm, unsigned int bytes) = 0;
};

class ICaptureAudio {
public:
    // Releases no device: StopCapture and UnInit come first.
    virtual ~ICaptureAudio() {}
    virtual int Init() = 0;
    // Opens the device for the record's format; repeatable (releases what an earlier call built).
    virtual int SetCaptureParameters(SAudioCaptureParameter &param) = 0;
    // Opens the device the last SetCaptureParameters opened again, for the same format, without
    // looking its number up again (a restart); -1 when there is none or it cannot be opened.
    virtual int ReopenCapture() { return -1; }
    // window: where the source may post notices (an OrxHwnd, or null).
    virtual int StartCapture(void *window) = 0;
    // No callback runs once it returns.
    virtual int StopCapture() = 0;
    virtual void SetDeactive() = 0;
    virtual void SetDataCallback(ICaptureAudioDataCallback *callback) = 0;
    virtual void UnInit() = 0;
    virtual void SetMemoryMgr(CMemoryMgr *pool) = 0;
    virtual bool IsAECSupported() { return false; }
};

class ICaptureAudioAllocator {
public:
    virtual ~ICaptureAudioAllocator() {}
    // A new source owned by the caller, or null.
    virtual ICaptureAudio *CreateCapture() = 0;
};

// The microphone library's allocator (acap_dsound exports it; the audio capture service links
// it and builds it itself). It holds nothing.
class __attribute__((visibility("default"))) CCaptureAudioDsAllocator : public ICaptureAudioAllocator {
public:
    ICaptureAudio *CreateCapture() override;
};

#endif  // QVF_PLUGIN_API_CAPTURE_AUDIO_INTERFACE_H_
