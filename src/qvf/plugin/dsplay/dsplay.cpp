/*
 * Plays sound by keeping a ring of blocks in an IPcmOutDevice filled from a callback. Init creates
 * the device and its ring, StartPlay starts the thread that runs FillBlock, StopPlay ends and
 * joins it, and UnInit closes the player for good. m_bPlaying tells the thread whether to go on,
 * and the eventfd wakes it to look. The thread uses m_pDevice without the lock, so Init,
 * ReleaseDevice and UnInit call StopPlay before they let the device go.
 */
#include "qvf/plugin/dsplay/dsplay.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/tbasic.h"

CDsplay::CDsplay() { m_nStopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

CDsplay::~CDsplay() { UnInit(); }

// ---------------------------------------------------------------- device

int32_t CDsplay::Init(const SAudioRenderParameter &param)
{
    if (m_bClosed || m_nStopFd < 0) {
        ORX_LOG_ERROR("[%p] DSound Init after exit", static_cast<void *>(this));
        return -1;
    }
    // A device in use is let go first (the renderer releases it, but never plays two).
    StopPlay();
    ReleaseDSound();
    m_param = param;
    return InitDSound() ? 0 : -1;
}

bool CDsplay::InitDSound()
{
    m_dwWriteOffset = 0;
    const std::string device = m_param.m_strDevice.c_str();
    int32_t rc = PCMOUT_OK;
    std::string alsaText;
    // An empty name passes null in place of a GUID. A name that does not parse leaves m_pDevice
    // null, so both kinds of failure meet in the check below.
    if (!device.empty() && !PcmOutParseGuid(device, m_guid))
        rc = PCMERR_INVALIDPARAM;
    else
        m_pDevice = PcmOutCreate(device.empty() ? nullptr : m_guid, &rc, &alsaText);
    if (!m_pDevice) {
        ORX_LOG_ERROR("[%p] DSound DirectSoundCreate8 failed, %s%s%s%s", static_cast<void *>(this),
                      PcmOutResultName(rc), alsaText.empty() ? "" : " (", alsaText.c_str(),
                      alsaText.empty() ? "" : ")");
        return false;
    }
    SPcmOutCaps caps;
    rc = m_pDevice->GetCaps(caps);
    if (rc != PCMOUT_OK) {
        ORX_LOG_ERROR("[%p] DSound GetCaps failed, %s", static_cast<void *>(this), PcmOutResultName(rc));
        // Unlike a failed creation above, this closes the stop descriptor as well, so a later Init
        // returns -1.
        UnInit();
        return false;
    }
    ORX_LOG_INFO("[%p] DSound GetCaps dwFlags %x, MinSecondarySampleRate %u, MaxSecondarySampleRate %u",
                 static_cast<void *>(this), caps.flags, caps.minSampleRate, caps.maxSampleRate);
    m_format.channels = m_param.m_nChannels;
    m_format.sampleRate = m_param.m_nSampleRate;
    m_format.bitsPerSample = m_param.m_nBitsPerSample;
    // Two channels, 1024 samples per block and 16 bits give 2 * 1024 * 16 / 8 = 4096 bytes, and a
    // ring of 20 * 4096 = 81920.
    m_nBlockLength = static_cast<uint32_t>(m_param.m_nChannels) * static_cast<uint32_t>(m_param.m_nSamplesPerBlock) *
                     static_cast<uint32_t>(m_param.m_nBitsPerSample) / 8;
    m_nBufferLength = BLOCKS * m_nBlockLength;
    m_dwWriteOffset = 0;
    // Room is reported once the device has played one of the blocks written ahead.
    rc = m_pDevice->CreateBuffer(m_format, m_nBlockLength, BLOCKS, BLOCKS - BLOCKS_AHEAD + 1);
    if (rc != PCMOUT_OK) {
        ORX_LOG_ERROR("[%p] DSound CreateSoundBuffer 1 failed, %s", static_cast<void *>(this), PcmOutResultName(rc));
        UnInit();
        return false;
    }
    m_block.assign(m_nBlockLength, 0);
    ORX_LOG_INFO("[%p] DSound initialized fine", static_cast<void *>(this));
    return true;
}

void CDsplay::ReleaseDSound()
{
    if (m_pDevice)
        ORX_LOG_FINE("m_pDsbufferSecond   to  nullptr...");
    m_pDevice.reset();
}

void CDsplay::ReleaseDevice(int32_t)
{
    StopPlay();
    ReleaseDSound();
}

void CDsplay::UnInit()
{
    if (m_bClosed)
        return;  // the destructor after UnInit finds nothing left
    ORX_LOG_INFO("[%p] DSound Exit", static_cast<void *>(this));
    StopPlay();
    ReleaseDSound();
    CloseEvents();
}

void CDsplay::CloseEvents()
{
    if (m_nStopFd >= 0)
        ::close(m_nStopFd);
    m_nStopFd = -1;
    m_bClosed = true;
}

// ---------------------------------------------------------------- play control

int32_t CDsplay::StartPlay()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_bPlaying || !m_pDevice || m_nStopFd < 0)
            return 0;
        if (!m_pCallback)
            ORX_LOG_ERROR("%p, Audio callback is null when start play", static_cast<void *>(this));
        // Set before the thread exists, because PlayThread ends as soon as it finds the flag
        // false.
        m_bPlaying = true;
    }
    // StopPlay signals even when nothing plays, as in Init, and that leftover would cut the first
    // wait short.
    ClearStop();
    m_dwWriteOffset = 0;
    // Backdated by 19000 ms, so the 20000 ms interval runs out about 1000 ms after the start.
    m_nStatsTick = TuGetTickCount() - (STATS_INTERVAL_MS - FIRST_STATS_MS);
    try {
        m_thread = std::thread(&CDsplay::PlayThread, this);
    } catch (const std::system_error &e) {
        // No thread: not playing, so StopPlay does not wait for one.
        ORX_LOG_ERROR("[%p] DSound play thread not started: %s", static_cast<void *>(this), e.what());
        std::lock_guard<std::mutex> g(m_lock);
        m_bPlaying = false;
        return -1;
    }
    return 0;
}

// The flag is cleared before the signal: a thread woken while it was still true would consume the
// event and go back to waiting. The join is outside the lock, which PlayThread takes to read the
// flag. Not for use inside the callback, where the play thread would join itself.
int32_t CDsplay::StopPlay()
{
    bool wasPlaying;
    {
        std::lock_guard<std::mutex> g(m_lock);
        wasPlaying = m_bPlaying;
        m_bPlaying = false;
    }
    SignalStop();
    if (wasPlaying && m_thread.joinable())
        m_thread.join();
    return 0;
}

bool CDsplay::IsPlaying()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_bPlaying;
}

// Maps 1 to 99 logarithmically: 50 gives trunc(5000 * 1.69897) = 8494, and minus 10000 that is
// -1506; 10 gives -5000, and 1 gives -10000, the same as 0.
int32_t CDsplay::VolumeLevel(uint32_t volume)
{
    if (volume == 0)
        return VOLUME_MIN;  // log10 has no value: silence
    if (volume >= 100)
        return VOLUME_MAX;
    return static_cast<int32_t>(std::trunc(5000.0 * std::log10(static_cast<double>(volume)))) - 10000;
}

int32_t CDsplay::SetVolume(uint32_t volume)
{
    if (m_pDevice)
        m_pDevice->SetVolume(VolumeLevel(volume));
    return 0;
}

void CDsplay::SignalStop()
{
    if (m_nStopFd >= 0) {
        const uint64_t one = 1;
        (void)!::write(m_nStopFd, &one, sizeof one);
    }
}

void CDsplay::ClearStop()
{
    uint64_t value;
    if (m_nStopFd >= 0)
        (void)!::read(m_nStopFd, &value, sizeof value);
}

// ---------------------------------------------------------------- play thread

void CDsplay::FillBlock()
{
    if (m_pCallback)
        m_pCallback->onAudioDataRequest(m_block.data(), m_nBlockLength, 0);
    // Without a callback the block keeps what it held.
    if (m_pDevice->WriteBlock(m_block.data(), m_nBlockLength) != PCMOUT_OK) {
        tbaisc_printf(TBASIC_TRACE_LEVEL, "dsound lock failed");
        return;  // the same offset is tried at the next block
    }
    m_dwWriteOffset = (m_dwWriteOffset + m_nBlockLength) % m_nBufferLength;
    const uint32_t now = TuGetTickCount();
    if (TuTickDiff(now, m_nStatsTick) > static_cast<int32_t>(STATS_INTERVAL_MS)) {
        uint32_t play = 0, write = 0;
        m_pDevice->GetCurrentPosition(&play, &write);
        // May wrap below zero, which the next step puts right: offset 4096 and play position 77824
        // in a ring of 81920 come to 8192 bytes.
        uint32_t buffered = m_dwWriteOffset - play;
        if (m_dwWriteOffset < play)
            buffered += m_nBufferLength;
        const uint32_t rate = m_format.BytesPerSecond();
        const uint32_t ms = rate ? static_cast<uint32_t>(static_cast<uint64_t>(buffered) * 1000 / rate) : 0;
        ORX_LOG_INFO("tick %u, %p, dsound try lock %u, real lock %u, m_dwWriteOffset %u, play pos %u, write pos %u, "
                     "real buf time %u ms",
                     now, static_cast<void *>(this), m_nBlockLength, m_nBlockLength, m_dwWriteOffset, play, write, ms);
        m_nStatsTick = now;
    }
}

void CDsplay::PlayThread()
{
    // Three blocks go in here and the fourth in the first pass of the loop, since last starts as
    // PCMOUT_WAIT_BLOCK.
    for (uint32_t i = 0; i < PREFILL_BLOCKS; ++i)
        FillBlock();
    m_pDevice->Play();
    EPcmOutWait last = PCMOUT_WAIT_BLOCK;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (!m_bPlaying)
                break;
        }
        if (last == PCMOUT_WAIT_BLOCK)
            FillBlock();
        // A result other than PCMOUT_WAIT_BLOCK leads back to the flag check without writing a
        // block.
        last = m_pDevice->Wait(m_nStopFd, WAIT_MS);
        if (last == PCMOUT_WAIT_STOP)
            ClearStop();  // an automatic-reset event
    }
    m_pDevice->Stop();
}

IAudioRender *CDsplayAllocator::CreateAudioRender() { return new (std::nothrow) CDsplay(); }

// The distance is taken round the ring: play 70000 and write 5000 in 81920 give 16920 bytes, which
// at 176400 bytes per second is 95 ms. Answers 0 when there is no device, rate, ring or position.
uint32_t CDsplay::GetOutputDelayMs()
{
    uint32_t play = 0, write = 0;
    const uint32_t rate = m_format.BytesPerSecond();
    if (!m_pDevice || rate == 0 || m_nBufferLength == 0 || m_pDevice->GetCurrentPosition(&play, &write) != PCMOUT_OK)
        return 0;
    const uint32_t queued = (write + m_nBufferLength - play) % m_nBufferLength;
    return static_cast<uint32_t>(static_cast<uint64_t>(queued) * 1000 / rate);
}
