// Audio processing of the capture path over Debian's webrtc-audio-processing (0.3).
//
// CApmWrapper: the process's one audio processor. The renderer hands every played frame to
// ProcessReverseStream; the capture side cleans every captured frame in place with ProcessStream.
// Both cut the buffer into 10 ms frames (rates 8000, 16000, 32000, 48000; 1 or 2 channels); a
// remainder shorter than 10 ms passes unchanged. Any thread; one lock orders the calls.
//
// What the 0.3 library offers: EnableAec = full echo canceller, EnableAecm = mobile echo
// control (the library runs one of the two; enabling one turns the other off), EnableNs = noise
// suppression (high), EnableAgc2 = the adaptive digital gain control of this version (it has no
// second-generation AGC), EnableRed = recorded only (this version has no residual echo detector).
//
// Pass-through mode (SetPassThrough(true), for tests and for machines without a usable
// processor) leaves every buffer untouched.
//
// CVadDetect: voice activity of one stream over the library's voice detector; 1 voice, 0 none.
#ifndef QVF_LIB_COMMON_APM_WRAPPER_H_
#define QVF_LIB_COMMON_APM_WRAPPER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "qvf/lib/common/common_export.h"

namespace webrtc {
class AudioProcessing;
class AudioFrame;
}

class QVF_COMMON_API CApmWrapper {
public:
    static CApmWrapper *create();
    static CApmWrapper *instance();

    // Each 0 on success, -1 when the library refused.
    int EnableAec(bool enable);
    int EnableAecm(bool enable);
    int EnableAgc2(bool enable);
    int EnableNs(bool enable);
    int EnableRed(bool enable);

    // A flag the capture chain sets once the renderer feeds the far end.
    void SetReady(bool ready) { m_bReady.store(ready); }
    bool IsReady() const { return m_bReady.load(); }
    void SetPassThrough(bool on) { m_bPassThrough.store(on); }
    bool IsPassThrough() const { return m_bPassThrough.load(); }

    // 16-bit interleaved PCM. 0 when every whole 10 ms frame was processed, -1 on bad arguments
    // or a library error (the buffer is then left as far as it got).
    int ProcessStream(void *pcm, int bytes, int rate, int channels, int delayMs);
    int ProcessReverseStream(void *pcm, int bytes, int rate, int channels, int delayMs);
    // Bytes handed to ProcessReverseStream so far (diagnostics: is the far end fed?).
    uint64_t GetReverseBytes() const { return m_nReverseBytes.load(); }

    // Fresh processor state with the current switches (tests, a new call).
    void Reset();

    CApmWrapper();
    ~CApmWrapper();

private:
    int Apply(void *pcm, int bytes, int rate, int channels, int delayMs, bool reverse);
    int Configure();

    std::mutex m_lock;
    std::unique_ptr<webrtc::AudioProcessing> m_pApm;  // guarded by m_lock
    std::unique_ptr<webrtc::AudioFrame> m_pFrame;     // guarded by m_lock
    bool m_bAec = false, m_bAecm = false, m_bAgc = false, m_bNs = false, m_bRed = false;  // guarded by m_lock
    std::atomic<bool> m_bReady{false};
    std::atomic<bool> m_bPassThrough{false};
    std::atomic<uint64_t> m_nReverseBytes{0};
};

class QVF_COMMON_API CVadDetect {
public:
    CVadDetect();
    ~CVadDetect();
    CVadDetect(const CVadDetect &) = delete;
    CVadDetect &operator=(const CVadDetect &) = delete;

    // 0, or -1 when the detector cannot be made.
    int InitVad();
    // 1 when any 10 ms frame of the buffer holds voice, 0 when none does, -1 on bad arguments.
    int GetVadActivity(const void *pcm, int bytes, int rate, int channels);

private:
    std::unique_ptr<webrtc::AudioProcessing> m_pApm;
    std::unique_ptr<webrtc::AudioFrame> m_pFrame;
};

#endif
