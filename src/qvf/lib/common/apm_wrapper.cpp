/*
 * Runs 16-bit PCM through WebRTC's audio processing in 10 ms frames. CApmWrapper is a process-wide
 * instance: its Enable methods store a flag and reapply the whole setup, and both stream
 * directions meet in Apply, which rewrites the caller's buffer in place. Setup and processing
 * share one mutex, so a switch never lands in the middle of a buffer. CVadDetect keeps a processor
 * of its own, takes no lock and only reads its input.
 */
#include "qvf/lib/common/apm_wrapper.h"

#include <cstring>

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include "orx/base/orx_global_lock.h"

namespace {

std::atomic<CApmWrapper *> s_apm{nullptr};

bool SupportedFormat(int rate, int channels)
{
    return (rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000) && (channels == 1 || channels == 2);
}

// Copies one 10 ms frame into the library's frame type.
void Fill(webrtc::AudioFrame &frame, const int16_t *pcm, int rate, int channels)
{
    // 10 ms is a hundredth of the rate: 48000 Hz gives 480 samples per channel, in stereo 480 * 2
    // * 2 = 1920 bytes.
    frame.sample_rate_hz_ = rate;
    frame.num_channels_ = channels;
    frame.samples_per_channel_ = static_cast<size_t>(rate / 100);
    memcpy(frame.data_, pcm, frame.samples_per_channel_ * channels * sizeof(int16_t));
}

}  // namespace

CApmWrapper *CApmWrapper::create()
{
    CApmWrapper *apm = s_apm.load(std::memory_order_acquire);
    if (apm)
        return apm;
    Lock();
    // Looks again under the lock, since another thread may have created the instance in the
    // meantime; without this two could be made.
    apm = s_apm.load(std::memory_order_acquire);
    if (!apm) {
        apm = new CApmWrapper;  // lives as long as the process
        s_apm.store(apm, std::memory_order_release);
    }
    UnLock();
    return apm;
}

CApmWrapper *CApmWrapper::instance() { return create(); }

CApmWrapper::CApmWrapper() : m_pApm(webrtc::AudioProcessing::Create()), m_pFrame(new webrtc::AudioFrame) {}

CApmWrapper::~CApmWrapper() {}

// Brings the processor in line with the flags; the methods that call it hold m_lock. Results are
// OR-ed, so every step runs even after one fails, and a -1 does not undo the flags or the steps
// that worked.
int CApmWrapper::Configure()
{
    if (!m_pApm)
        return -1;
    int rc = 0;
    // The library runs one echo path at a time: switch the other off first.
    if (!m_bAec)
        rc |= m_pApm->echo_cancellation()->Enable(false);
    if (!m_bAecm)
        rc |= m_pApm->echo_control_mobile()->Enable(false);
    if (m_bAec) {
        rc |= m_pApm->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kHighSuppression);
        rc |= m_pApm->echo_cancellation()->Enable(true);
    }
    if (m_bAecm)
        rc |= m_pApm->echo_control_mobile()->Enable(true);
    rc |= m_pApm->noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh);
    rc |= m_pApm->noise_suppression()->Enable(m_bNs);
    rc |= m_pApm->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
    rc |= m_pApm->gain_control()->Enable(m_bAgc);
    // The echo and noise stages bring the high-pass filter with them; gain control alone leaves it
    // off.
    rc |= m_pApm->high_pass_filter()->Enable(m_bAec || m_bAecm || m_bNs);
    return rc == 0 ? 0 : -1;
}

// Switching this canceller on clears the mobile one's flag, as the two exclude each other;
// switching it off leaves that flag as it is.
int CApmWrapper::EnableAec(bool enable)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_bAec = enable;
    if (enable)
        m_bAecm = false;
    return Configure();
}

int CApmWrapper::EnableAecm(bool enable)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_bAecm = enable;
    if (enable)
        m_bAec = false;
    return Configure();
}

int CApmWrapper::EnableAgc2(bool enable)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_bAgc = enable;
    return Configure();
}

int CApmWrapper::EnableNs(bool enable)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_bNs = enable;
    return Configure();
}

int CApmWrapper::EnableRed(bool enable)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_bRed = enable;  // no residual echo detector in this library version
    return 0;
}

// A fresh processor drops all that the old one had adapted to. The flags live in the wrapper, so
// Configure can restore the same switches.
void CApmWrapper::Reset()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_pApm.reset(webrtc::AudioProcessing::Create());
    Configure();
}

int CApmWrapper::ProcessStream(void *pcm, int bytes, int rate, int channels, int delayMs)
{
    return Apply(pcm, bytes, rate, channels, delayMs, false);
}

int CApmWrapper::ProcessReverseStream(void *pcm, int bytes, int rate, int channels, int delayMs)
{
    // Counts what callers hand in, before Apply checks the format or passes the data through.
    if (pcm && bytes > 0)
        m_nReverseBytes.fetch_add(static_cast<uint64_t>(bytes));
    return Apply(pcm, bytes, rate, channels, delayMs, true);
}

int CApmWrapper::Apply(void *pcm, int bytes, int rate, int channels, int delayMs, bool reverse)
{
    if (!pcm || bytes < 0 || !SupportedFormat(rate, channels))
        return -1;
    // Tested after the arguments, so a bad format gives -1 even in pass-through, and before the
    // lock, so this path never waits.
    if (m_bPassThrough.load())
        return 0;
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_pApm)
        return -1;
    // 16000 Hz mono gives 160 * 1 * 2 = 320 bytes. A 1000-byte buffer then holds three frames; the
    // last 40 bytes stay unprocessed and the result is still 0.
    const int frameBytes = rate / 100 * channels * 2;
    int16_t *p = static_cast<int16_t *>(pcm);
    for (int off = 0; off + frameBytes <= bytes; off += frameBytes) {
        // off counts bytes but p steps in samples: byte 320 is sample 160.
        int16_t *frame = p + off / 2;
        Fill(*m_pFrame, frame, rate, channels);
        int rc;
        if (reverse) {
            rc = m_pApm->ProcessReverseStream(m_pFrame.get());
        } else {
            // The echo stages expect the delay before each ProcessStream call, so it is set per
            // frame. The reverse direction ignores delayMs.
            m_pApm->set_stream_delay_ms(delayMs);
            rc = m_pApm->ProcessStream(m_pFrame.get());
        }
        // Frames before the failing one have already been rewritten; this one and the later ones
        // keep their input.
        if (rc != 0)
            return -1;
        memcpy(frame, m_pFrame->data_, static_cast<size_t>(frameBytes));
    }
    return 0;
}

// ---------------------------------------------------------------- CVadDetect

CVadDetect::CVadDetect() {}

CVadDetect::~CVadDetect() {}

// Calling it again starts over with a new processor, without the detector's history.
int CVadDetect::InitVad()
{
    m_pApm.reset(webrtc::AudioProcessing::Create());
    m_pFrame.reset(new webrtc::AudioFrame);
    if (!m_pApm)
        return -1;
    if (m_pApm->voice_detection()->Enable(true) != 0 ||
        m_pApm->voice_detection()->set_likelihood(webrtc::VoiceDetection::kModerateLikelihood) != 0)
        return -1;
    return 0;
}

int CVadDetect::GetVadActivity(const void *pcm, int bytes, int rate, int channels)
{
    if (!pcm || bytes < 0 || !SupportedFormat(rate, channels))
        return -1;
    // The first call sets the detector up; later ones keep it, so its state carries on from buffer
    // to buffer.
    if (!m_pApm && InitVad() != 0)
        return -1;
    const int frameBytes = rate / 100 * channels * 2;
    const int16_t *p = static_cast<const int16_t *>(pcm);
    int voice = 0;
    for (int off = 0; off + frameBytes <= bytes; off += frameBytes) {
        Fill(*m_pFrame, p + off / 2, rate, channels);
        if (m_pApm->ProcessStream(m_pFrame.get()) != 0)
            return -1;
        // One voiced frame marks the whole buffer, but the loop goes on so that the detector hears
        // all frames. A buffer shorter than 10 ms gives 0.
        if (m_pApm->voice_detection()->stream_has_voice())
            voice = 1;
    }
    return voice;
}
