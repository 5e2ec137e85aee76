// ALSA PCMs as output devices: one period is one block; Wait polls the PCM's descriptors and
// the caller's stop descriptor; cursors come from snd_pcm_delay.
// ALSA's null PCM takes every write at once and always polls ready, so it would let a writer run
// as fast as it can: such a PCM is paced by the monotonic clock instead, as if it played the
// ring at the format's rate from Play on (Wait sleeps on the stop descriptor until room is due,
// and the play cursor is the clock's). Every other PCM holds the writer back by itself.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/pcmout/pcm_out_internal.h"

namespace {

snd_pcm_format_t FormatOfBits(int32_t bits)
{
    switch (bits) {
    case 8:
        return SND_PCM_FORMAT_U8;
    case 16:
        return SND_PCM_FORMAT_S16_LE;
    case 24:
        return SND_PCM_FORMAT_S24_3LE;
    case 32:
        return SND_PCM_FORMAT_S32_LE;
    default:
        return SND_PCM_FORMAT_UNKNOWN;
    }
}

int64_t NowUs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Waits up to us (rounded up to whole milliseconds) for fd to become readable; true if it did.
bool WaitReadable(int fd, int64_t us)
{
    pollfd p{fd, POLLIN, 0};
    const int ms = static_cast<int>(std::max<int64_t>(1, (us + 999) / 1000));
    return ::poll(&p, fd >= 0 ? 1 : 0, ms) > 0 && (p.revents & POLLIN);
}

class CAlsaDevice : public IPcmOutDevice {
public:
    explicit CAlsaDevice(snd_pcm_t *pcm) : m_pcm(pcm), m_bClockPaced(snd_pcm_type(pcm) == SND_PCM_TYPE_NULL) {}
    ~CAlsaDevice() override { snd_pcm_close(m_pcm); }

    int32_t GetCaps(SPcmOutCaps &caps) override
    {
        snd_pcm_hw_params_t *hw;
        snd_pcm_hw_params_alloca(&hw);
        int rc = snd_pcm_hw_params_any(m_pcm, hw);
        unsigned int lo = 0, hi = 0;
        if (rc >= 0)
            rc = snd_pcm_hw_params_get_rate_min(hw, &lo, nullptr);
        if (rc >= 0)
            rc = snd_pcm_hw_params_get_rate_max(hw, &hi, nullptr);
        if (rc < 0)
            return Fail(rc);
        caps.flags = PCMOUT_CAPS_SECONDARY;
        caps.minSampleRate = lo;
        caps.maxSampleRate = hi;
        return PCMOUT_OK;
    }

    int32_t CreateBuffer(const SPcmOutFormat &format, uint32_t blockBytes, uint32_t blocks,
                         uint32_t wakeFreeBlocks) override
    {
        const snd_pcm_format_t fmt = FormatOfBits(format.bitsPerSample);
        if (fmt == SND_PCM_FORMAT_UNKNOWN || format.BlockAlign() == 0 || format.sampleRate <= 0 || blockBytes == 0 ||
            blocks == 0 || blockBytes % format.BlockAlign() != 0)
            return PCMERR_BADFORMAT;
        snd_pcm_drop(m_pcm);
        m_format = format;
        m_nFrameBytes = format.BlockAlign();
        m_period = blockBytes / m_nFrameBytes;
        snd_pcm_hw_params_t *hw;
        snd_pcm_hw_params_alloca(&hw);
        snd_pcm_uframes_t period = m_period;
        snd_pcm_uframes_t buffer = m_period * blocks;
        int rc = snd_pcm_hw_params_any(m_pcm, hw);
        if (rc >= 0)
            rc = snd_pcm_hw_params_set_access(m_pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
        if (rc >= 0)
            rc = snd_pcm_hw_params_set_format(m_pcm, hw, fmt);
        if (rc >= 0)
            rc = snd_pcm_hw_params_set_channels(m_pcm, hw, static_cast<unsigned>(format.channels));
        if (rc >= 0)
            rc = snd_pcm_hw_params_set_rate(m_pcm, hw, static_cast<unsigned>(format.sampleRate), 0);
        if (rc < 0)
            return Fail(rc, PCMERR_BADFORMAT);
        if (rc >= 0)
            rc = snd_pcm_hw_params_set_period_size_near(m_pcm, hw, &period, nullptr);
        if (rc >= 0)
            rc = snd_pcm_hw_params_set_buffer_size_near(m_pcm, hw, &buffer);
        if (rc >= 0)
            rc = snd_pcm_hw_params(m_pcm, hw);
        if (rc < 0)
            return Fail(rc);
        // Blocks follow the device's period where it could not take ours exactly.
        m_buffer = buffer;
        snd_pcm_sw_params_t *sw;
        snd_pcm_sw_params_alloca(&sw);
        snd_pcm_uframes_t boundary = 0;
        rc = snd_pcm_sw_params_current(m_pcm, sw);
        if (rc >= 0)
            rc = snd_pcm_sw_params_get_boundary(sw, &boundary);
        if (rc >= 0)  // started by Play only
            rc = snd_pcm_sw_params_set_start_threshold(m_pcm, sw, boundary);
        m_wake = std::min<snd_pcm_uframes_t>(m_buffer, m_period * std::max(1u, wakeFreeBlocks));
        if (rc >= 0)
            rc = snd_pcm_sw_params_set_avail_min(m_pcm, sw, m_wake);
        if (rc >= 0)
            rc = snd_pcm_sw_params(m_pcm, sw);
        if (rc >= 0)
            rc = snd_pcm_prepare(m_pcm);
        if (rc < 0)
            return Fail(rc);
        m_nRingBytes = static_cast<uint64_t>(m_buffer) * m_nFrameBytes;
        m_nAppBytes = 0;
        m_bPlaying = false;
        m_nClockFrames = 0;
        return PCMOUT_OK;
    }

    int32_t WriteBlock(uint8_t *data, uint32_t bytes) override
    {
        if (!m_nRingBytes)
            return PCMERR_UNINITIALIZED;
        PcmOutApplyVolume(data, bytes, m_format.bitsPerSample, m_nVolume.load());
        if (m_bClockPaced)
            ClockPlayedBytes();  // settle the clock first, so a block after an underrun plays from now
        snd_pcm_uframes_t left = bytes / m_nFrameBytes;
        const uint8_t *p = data;
        int retries = 0;
        while (left > 0) {
            snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, p, left);
            if (n == -EPIPE || n == -ESTRPIPE) {
                // Underrun: prepare again, and start again once the block is in.
                if (++retries > 2 || snd_pcm_recover(m_pcm, static_cast<int>(n), 1) < 0)
                    return Fail(static_cast<int>(n));
                continue;
            }
            if (n < 0)
                return Fail(static_cast<int>(n));
            left -= static_cast<snd_pcm_uframes_t>(n);
            p += static_cast<size_t>(n) * m_nFrameBytes;
        }
        m_nAppBytes += bytes;
        if (m_bPlaying && snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED)
            snd_pcm_start(m_pcm);
        return PCMOUT_OK;
    }

    int32_t Play() override
    {
        if (!m_nRingBytes)
            return PCMERR_UNINITIALIZED;
        if (!m_bPlaying)
            m_nClockUs = NowUs();
        m_bPlaying = true;
        if (snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED) {
            int rc = snd_pcm_start(m_pcm);
            if (rc < 0)
                return Fail(rc);
        }
        return PCMOUT_OK;
    }

    int32_t Stop() override
    {
        m_bPlaying = false;
        snd_pcm_drop(m_pcm);
        m_nAppBytes = 0;
        m_nClockFrames = 0;
        int rc = snd_pcm_prepare(m_pcm);
        return rc < 0 ? Fail(rc) : PCMOUT_OK;
    }

    EPcmOutWait Wait(int stopFd, int timeoutMs) override
    {
        if (m_bClockPaced)
            return WaitOnClock(stopFd, timeoutMs);
        const int count = snd_pcm_poll_descriptors_count(m_pcm);
        std::vector<pollfd> fds(static_cast<size_t>(std::max(count, 0)) + 1);
        const int n = count > 0 ? snd_pcm_poll_descriptors(m_pcm, fds.data(), static_cast<unsigned>(count)) : 0;
        fds[static_cast<size_t>(n)] = pollfd{stopFd, POLLIN, 0};
        const int64_t end = NowUs() + static_cast<int64_t>(timeoutMs) * 1000;
        for (;;) {
            const int64_t left = end - NowUs();
            if (left < 0)
                return PCMOUT_WAIT_TIMEOUT;
            for (pollfd &f : fds)
                f.revents = 0;
            const int rc = ::poll(fds.data(), static_cast<nfds_t>(n + 1), static_cast<int>((left + 999) / 1000));
            if (rc == 0)
                return PCMOUT_WAIT_TIMEOUT;
            if (rc < 0) {
                if (errno == EINTR)
                    continue;
                return PCMOUT_WAIT_TIMEOUT;
            }
            // The PCM first, as the notification events came before the stop event.
            unsigned short revents = 0;
            if (n > 0 && snd_pcm_poll_descriptors_revents(m_pcm, fds.data(), static_cast<unsigned>(n), &revents) >= 0) {
                if (revents & POLLOUT)
                    return PCMOUT_WAIT_BLOCK;
                if (revents & POLLERR)
                    return PCMOUT_WAIT_BLOCK;  // an underrun: the next block prepares the PCM again
            }
            if (fds[static_cast<size_t>(n)].revents & POLLIN)
                return PCMOUT_WAIT_STOP;
            // The PCM woke us without room (a plug-in's descriptor may stay ready): look at the
            // room itself, and sleep the missing frames' play time rather than poll again at once.
            const snd_pcm_sframes_t avail = snd_pcm_avail_update(m_pcm);
            if (avail < 0)
                return PCMOUT_WAIT_BLOCK;  // an underrun: the next block prepares the PCM again
            const snd_pcm_uframes_t wake = std::max<snd_pcm_uframes_t>(m_wake, 1);
            if (static_cast<snd_pcm_uframes_t>(avail) >= wake)
                return PCMOUT_WAIT_BLOCK;
            if (WaitReadable(stopFd, std::min(left, FramesToUs(wake - static_cast<snd_pcm_uframes_t>(avail)))))
                return PCMOUT_WAIT_STOP;
        }
    }

    int32_t GetCurrentPosition(uint32_t *play, uint32_t *write) override
    {
        if (!m_nRingBytes)
            return PCMERR_UNINITIALIZED;
        if (m_bClockPaced) {
            if (play)
                *play = static_cast<uint32_t>(ClockPlayedBytes() % m_nRingBytes);
            if (write)
                *write = static_cast<uint32_t>(m_nAppBytes % m_nRingBytes);
            return PCMOUT_OK;
        }
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(m_pcm, &delay) < 0 || delay < 0)
            delay = 0;
        const uint64_t queued = std::min<uint64_t>(static_cast<uint64_t>(delay) * m_nFrameBytes, m_nAppBytes);
        if (play)
            *play = static_cast<uint32_t>((m_nAppBytes - queued) % m_nRingBytes);
        if (write)
            *write = static_cast<uint32_t>(m_nAppBytes % m_nRingBytes);
        return PCMOUT_OK;
    }

    void SetVolume(int32_t level) override { m_nVolume = std::min(level, 0); }
    int32_t GetVolume() const override { return m_nVolume.load(); }

private:
    int64_t FramesToUs(uint64_t frames) const
    {
        return static_cast<int64_t>(frames * 1000000 / static_cast<uint64_t>(std::max(m_format.sampleRate, 1))) + 1;
    }

    // The clock's play position: the frames real time has played since Play, never past what was
    // written. When the writer fell behind, the clock starts again from the next block, as a real
    // device restarts after an underrun.
    uint64_t ClockPlayedBytes()
    {
        const uint64_t written = m_nAppBytes / m_nFrameBytes;
        if (m_bPlaying) {
            const int64_t now = NowUs();
            const uint64_t due = static_cast<uint64_t>(now - m_nClockUs) * static_cast<uint64_t>(m_format.sampleRate) / 1000000;
            if (m_nClockFrames + due >= written) {
                m_nClockFrames = written;
                m_nClockUs = now;
            } else if (due > 0) {
                m_nClockFrames += due;
                m_nClockUs += static_cast<int64_t>(due * 1000000 / static_cast<uint64_t>(m_format.sampleRate));
            }
        }
        return m_nClockFrames * m_nFrameBytes;
    }

    EPcmOutWait WaitOnClock(int stopFd, int timeoutMs)
    {
        const int64_t end = NowUs() + static_cast<int64_t>(timeoutMs) * 1000;
        const uint64_t wakeBytes = static_cast<uint64_t>(std::max<snd_pcm_uframes_t>(m_wake, 1)) * m_nFrameBytes;
        for (;;) {
            int64_t waitUs = end - NowUs();
            if (m_nRingBytes) {
                const uint64_t queued = m_nAppBytes - ClockPlayedBytes();
                const uint64_t room = m_nRingBytes > queued ? m_nRingBytes - queued : 0;
                if (room >= wakeBytes)
                    return PCMOUT_WAIT_BLOCK;
                if (m_bPlaying)
                    waitUs = std::min(waitUs, FramesToUs((wakeBytes - room + m_nFrameBytes - 1) / m_nFrameBytes));
            }
            if (end - NowUs() <= 0)
                return PCMOUT_WAIT_TIMEOUT;
            if (WaitReadable(stopFd, waitUs))
                return PCMOUT_WAIT_STOP;
        }
    }

    int32_t Fail(int err, int32_t fallback = 0)
    {
        const int32_t code = PcmOutResultOfAlsa(err);
        return (fallback && code == PCMERR_INVALIDPARAM) ? fallback : code;
    }

    snd_pcm_t *m_pcm;
    const bool m_bClockPaced;  // the PCM never holds the writer back (ALSA's null)
    SPcmOutFormat m_format;
    uint32_t m_nFrameBytes = 0;
    snd_pcm_uframes_t m_period = 0;
    snd_pcm_uframes_t m_buffer = 0;
    snd_pcm_uframes_t m_wake = 0;  // room (frames) that ends a Wait
    uint64_t m_nRingBytes = 0;
    uint64_t m_nAppBytes = 0;  // bytes written since the last prepare
    bool m_bPlaying = false;
    uint64_t m_nClockFrames = 0;  // paced by the clock: frames played up to m_nClockUs
    int64_t m_nClockUs = 0;
    std::atomic<int32_t> m_nVolume{0};
};

}  // namespace

std::vector<SPcmOutDeviceInfo> PcmOutAlsaDevices()
{
    std::vector<SPcmOutDeviceInfo> list;
    void **hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints)
        return list;
    for (void **h = hints; *h; ++h) {
        char *name = snd_device_name_get_hint(*h, "NAME");
        char *desc = snd_device_name_get_hint(*h, "DESC");
        char *io = snd_device_name_get_hint(*h, "IOID");
        // Playback devices: no direction given, or "Output".
        if (name && (!io || std::string(io) == "Output"))
            list.push_back({name, desc ? desc : "", ""});
        free(name);
        free(desc);
        free(io);
    }
    snd_device_name_free_hint(hints);
    return list;
}

std::unique_ptr<IPcmOutDevice> PcmOutAlsaOpen(const std::string &name, int32_t *result, std::string *errorText)
{
    snd_pcm_t *pcm = nullptr;
    const int rc = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (rc < 0) {
        if (result)
            *result = PcmOutResultOfAlsa(rc);
        if (errorText)
            *errorText = snd_strerror(rc);
        return nullptr;
    }
    if (result)
        *result = PCMOUT_OK;
    return std::unique_ptr<IPcmOutDevice>(new CAlsaDevice(pcm));
}
