#include "qvf/plugin/acap_dsound/acap_dsound.h"

#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "orx/log/orx_log.h"
#include "platform/pcmout/pcm_out.h"
#include "platform/window/orx_window.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/acap_dsound/audio_device_info.h"

namespace {

// Larger frames are refused: a frame is one period of the device's ring.
const uint32_t kMaxFrameBytes = 1u << 22;

// The DirectSound result name of a negative ALSA error, for the log lines.
const char *ResultName(int rc) { return PcmOutResultName(PcmOutResultOfAlsa(rc)); }

}  // namespace

CAcapDsound::CAcapDsound() { m_nStopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

CAcapDsound::~CAcapDsound()
{
    // The owner stops first; a source deleted while capturing must not leave its reader behind.
    if (!m_bStopped)
        StopCapture();
    if (m_nStopFd >= 0)
        ::close(m_nStopFd);
}

int CAcapDsound::SetCaptureParameters(SAudioCaptureParameter &param)
{
    UnInit();
    return Open(PcmInDeviceName(param.m_nDevice), param);
}

int CAcapDsound::ReopenCapture()
{
    if (m_strOpened.empty())
        return -1;
    const std::string name = m_strOpened;
    const SAudioCaptureParameter param = m_openedParam;
    UnInit();
    return Open(name, param);
}

int CAcapDsound::Open(const std::string &name, const SAudioCaptureParameter &param)
{
    m_strOpened.clear();
    int rc = 0;
    std::string alsaText;
    std::unique_ptr<IPcmInDevice> device = PcmInOpenName(name, &rc, &alsaText);
    if (!device) {
        ORX_LOG_ERROR("DirectSoundCaptureCreate8 failed, device %d, %s%s%s%s", param.m_nDevice, ResultName(rc),
                      alsaText.empty() ? "" : " (", alsaText.c_str(), alsaText.empty() ? "" : ")");
        return -1;
    }
    SPcmInFormat format;
    format.channels = param.m_nChannels;
    format.sampleRate = param.m_nSampleRate;
    format.bitsPerSample = param.m_nBitsPerSample;
    const uint64_t frame = static_cast<uint64_t>(param.m_nSamplesPerFrame) * param.m_nChannels * param.m_nBitsPerSample / 8;
    m_nFrameSize = static_cast<uint32_t>(frame);
    rc = frame == 0 || frame > kMaxFrameBytes ? -EINVAL : device->Configure(format, m_nFrameSize, PARTS);
    if (rc < 0) {
        ORX_LOG_ERROR("CreateCaptureBuffer failed, %u Hz, %u channels, %u bits, frame %llu bytes, %s", format.sampleRate,
                      format.channels, format.bitsPerSample, static_cast<unsigned long long>(frame), ResultName(rc));
        return -1;
    }
    m_strDevice = name;
    m_pDevice = std::move(device);
    m_strOpened = name;
    m_openedParam = param;
    return 0;
}

int CAcapDsound::StartCapture(void *window)
{
    m_hNotifyWnd.store(reinterpret_cast<uintptr_t>(window));
    if (!m_pDevice) {
        ORX_LOG_ERROR("m_pDS_Buffer8_RC is null, can not start, tick %u", TuGetTickCount());
        return -1;
    }
    if (!m_bStopped) {
        ORX_LOG_INFO("capture audio already start, , tick %u", TuGetTickCount());
        return 0;
    }
    CAudioDeviceInfo().PrepareCaptureLevel();
    // The device runs before the reader does, so a device that does not start leaves no thread.
    const int rc = m_pDevice->Start();
    if (rc < 0) {
        ORX_LOG_ERROR("start audio capture failed, tick %u, %s", TuGetTickCount(), ResultName(rc));
        return -1;
    }
    ClearStop();
    try {
        m_thread = std::thread(&CAcapDsound::CaptureThread, this);
    } catch (const std::system_error &e) {
        ORX_LOG_ERROR("start audio capture failed, tick %u, no thread: %s", TuGetTickCount(), e.what());
        m_pDevice->Stop();
        return -1;
    }
    ORX_LOG_INFO("dsound start capture, FrameSize %d, tick %u", static_cast<int>(m_nFrameSize), TuGetTickCount());
    m_bStopped = false;
    return 0;
}

int CAcapDsound::StopCapture()
{
    if (m_bStopped) {
        ORX_LOG_INFO("capture audio already stop, tick %u", TuGetTickCount());
        return 0;
    }
    if (!m_pDevice) {
        ORX_LOG_ERROR("m_pDS_Buffer8_RC is null, can not stop, tick %u", TuGetTickCount());
        return -1;
    }
    // The reader ends before the device stops: the device is never driven from two threads.
    SignalStop();
    if (m_thread.joinable())
        m_thread.join();
    const int rc = m_pDevice->Stop();
    if (rc < 0)
        ORX_LOG_ERROR("stop audio capture failed, hr=0x%x", static_cast<unsigned>(PcmOutResultOfAlsa(rc)));
    m_bStopped = true;
    return 0;
}

void CAcapDsound::UnInit()
{
    // Closing the device under a running reader would pull the ground from under it.
    if (!m_bStopped)
        StopCapture();
    m_pDevice.reset();
    m_strDevice.clear();
}

// ---------------------------------------------------------------- reader

void CAcapDsound::CaptureThread()
{
    // Raised priority where the process may have it; without it capture runs all the same.
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), -10) != 0) {
        // not allowed here
    }
    for (;;) {
        const EPcmInWait w = m_pDevice->Wait(m_nStopFd, WAIT_MS);
        if (w == PCMIN_WAIT_STOP)
            break;
        if (w == PCMIN_WAIT_DATA) {
            ReadFrames();
            // The waiting frames were served; a device that always has data (ALSA's null
            // capture) would otherwise never let the stop request through.
            if (m_bStopping.load())
                break;
        } else if (w == PCMIN_WAIT_TIMEOUT) {
            ORX_LOG_FINE("capture audio WAIT_TIMEOUT");
            const uintptr_t wnd = m_hNotifyWnd.load();
            if (wnd)
                orxwin::PostWindowMessage(wnd, WM_CAPTURE_AUDIO_TIMEOUT, 0, 0);
        } else {
            ORX_LOG_FINE("capture audio WAIT_FAILED");
        }
    }
}

int CAcapDsound::ReadFrames()
{
    // Every whole frame waiting at the wake, at most the ring: a reader that missed wakes catches
    // up at once. What arrives meanwhile waits for the next wake, so an unpaced device (ALSA's
    // null capture reports more than its ring) cannot hold the reader.
    const int64_t avail = m_pDevice->Available();
    if (avail < 0) {
        ORX_LOG_ERROR("part %d, GetCurrentPosition failed, tick %u, %s", m_nPart, TuGetTickCount(),
                      ResultName(static_cast<int>(avail)));
        return -1;
    }
    const int64_t frames = std::min<int64_t>(avail / m_nFrameSize, PARTS);
    for (int64_t i = 0; i < frames; ++i)
        if (ReadOneFrame() != 0)
            return -1;
    return static_cast<int>(frames);
}

int CAcapDsound::ReadOneFrame()
{
    void *buffer = m_pMemoryMgr ? m_pMemoryMgr->Allocate(m_nFrameSize, 32)
                                : RcAlignedAllocWithContext(nullptr, m_nFrameSize, 16);
    if (!buffer) {
        // The frame is dropped: left waiting, it would wake the reader again at once for as long
        // as the owner holds every buffer.
        if (m_nAllocFailures++ % ALLOC_FAIL_LOG_EVERY == 0)
            ORX_LOG_ERROR("capture audio alloc buffer failed, tick %u, %u frames dropped so far", TuGetTickCount(),
                          m_nAllocFailures);
        m_scratch.resize(m_nFrameSize);
        m_pDevice->Read(m_scratch.data(), m_nFrameSize);
        return -1;
    }
    if (m_nAllocFailures) {
        ORX_LOG_INFO("capture audio has buffers again, tick %u, %u frames dropped", TuGetTickCount(), m_nAllocFailures);
        m_nAllocFailures = 0;
    }
    std::memset(buffer, 0, m_nFrameSize);
    const int64_t n = m_pDevice->Read(static_cast<uint8_t *>(buffer), m_nFrameSize);
    if (n != static_cast<int64_t>(m_nFrameSize)) {
        ORX_LOG_ERROR("part %d, read %u bytes, dsound lock failed, tick %u, %s", m_nPart, m_nFrameSize, TuGetTickCount(),
                      ResultName(n < 0 ? static_cast<int>(n) : -EIO));
        RcRelease(buffer);
        return -1;
    }
    m_nPart = (m_nPart + 1) % static_cast<int>(PARTS);
    if (ICaptureAudioDataCallback *cb = m_pDataCallback.load())
        cb->AudioDataCallback(buffer, m_nFrameSize);
    RcRelease(buffer);
    return 0;
}

void CAcapDsound::SignalStop()
{
    m_bStopping.store(true);
    const uint64_t one = 1;
    if (m_nStopFd >= 0 && ::write(m_nStopFd, &one, sizeof one) < 0) {
        // a full counter still wakes the reader
    }
}

void CAcapDsound::ClearStop()
{
    m_bStopping.store(false);
    uint64_t n;
    while (m_nStopFd >= 0 && ::read(m_nStopFd, &n, sizeof n) > 0) {
    }
}

ICaptureAudio *CCaptureAudioDsAllocator::CreateCapture() { return new (std::nothrow) CAcapDsound(); }
