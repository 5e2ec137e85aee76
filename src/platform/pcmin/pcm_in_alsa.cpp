// ALSA PCMs as capture devices: one period is one frame of the reader; Wait polls the PCM's
// descriptors and the caller's stop descriptor; an overrun is recovered from (prepare, start)
// and counted. The capture endpoint is the default card's simple-mixer "Capture" control.
#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "platform/pcmin/pcm_in_internal.h"

namespace {

// Captures sound through ALSA, finds the machine's capture devices, and reads or sets a card's
// capture volume and switch. An opened device is configured and started, then driven in a loop:
// Wait tells that data is there, Available turns it into a byte count and recovers from an
// overrun, and Read copies frames out. Callers count in bytes and ALSA in frames, converted by the
// frame size of the last Configure. Mixer calls share nothing with the devices: each opens a mixer
// of its own and closes it on return.
snd_pcm_format_t FormatOfBits(uint32_t bits)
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

class CAlsaCapture : public IPcmInDevice {
public:
    // Takes over an open handle, which the destructor closes.
    explicit CAlsaCapture(snd_pcm_t *pcm) : m_pcm(pcm) {}
    ~CAlsaCapture() override { snd_pcm_close(m_pcm); }

    int Configure(const SPcmInFormat &format, uint32_t periodBytes, uint32_t periods) override
    {
        const snd_pcm_format_t fmt = FormatOfBits(format.bitsPerSample);
        if (fmt == SND_PCM_FORMAT_UNKNOWN || format.BlockAlign() == 0 || format.sampleRate == 0 || periodBytes == 0 ||
            periods == 0 || periodBytes % format.BlockAlign() != 0)
            return -EINVAL;
        // Parameters cannot be changed on a running stream. The result is ignored because a PCM
        // not yet set up has nothing to stop.
        snd_pcm_drop(m_pcm);
        m_nFrameBytes = format.BlockAlign();
        // For 16-bit stereo a frame is 4 bytes, so 640 bytes and 4 periods ask for a period of 160
        // frames and a buffer of 640.
        snd_pcm_uframes_t period = periodBytes / m_nFrameBytes;
        snd_pcm_uframes_t buffer = period * periods;
        snd_pcm_hw_params_t *hw;
        snd_pcm_hw_params_alloca(&hw);
        // From here rc carries the first failure past the remaining steps. Each setting narrows
        // what the device can still offer, and snd_pcm_hw_params installs the result.
        int rc = snd_pcm_hw_params_any(m_pcm, hw);
        if (rc >= 0)
            rc = snd_pcm_hw_params_set_access(m_pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
        if (rc >= 0)
            rc = snd_pcm_hw_params_set_format(m_pcm, hw, fmt);
        if (rc >= 0)
            rc = snd_pcm_hw_params_set_channels(m_pcm, hw, format.channels);
        // Format, channels and rate must match exactly, as the reader gets no word of a change;
        // only the period and buffer sizes below may be adjusted, and ALSA writes the sizes it
        // chose back into the variables.
        if (rc >= 0)
            rc = snd_pcm_hw_params_set_rate(m_pcm, hw, format.sampleRate, 0);
        if (rc >= 0)
            rc = snd_pcm_hw_params_set_period_size_near(m_pcm, hw, &period, nullptr);
        if (rc >= 0)
            rc = snd_pcm_hw_params_set_buffer_size_near(m_pcm, hw, &buffer);
        if (rc >= 0)
            rc = snd_pcm_hw_params(m_pcm, hw);
        if (rc < 0)
            return rc;
        // The reader wakes for one of our periods, whatever period the device took.
        snd_pcm_sw_params_t *sw;
        snd_pcm_sw_params_alloca(&sw);
        rc = snd_pcm_sw_params_current(m_pcm, sw);
        // Counted from periodBytes because period may have been changed above. The limit matters
        // when the device grants a buffer smaller than one period: a threshold above the buffer
        // could never be reached.
        if (rc >= 0)
            rc = snd_pcm_sw_params_set_avail_min(m_pcm, sw, std::min<snd_pcm_uframes_t>(buffer, periodBytes / m_nFrameBytes));
        if (rc >= 0)
            rc = snd_pcm_sw_params(m_pcm, sw);
        if (rc >= 0)
            rc = snd_pcm_prepare(m_pcm);
        if (rc < 0)
            return rc;
        m_bConfigured = true;
        return 0;
    }

    int Start() override
    {
        if (!m_bConfigured)
            return -EBADFD;
        // Makes a second Start harmless, since ALSA refuses to start a running stream.
        if (snd_pcm_state(m_pcm) == SND_PCM_STATE_RUNNING)
            return 0;
        // After an overrun, for one, the stream has to be prepared again before it can start.
        if (snd_pcm_state(m_pcm) != SND_PCM_STATE_PREPARED) {
            const int rc = snd_pcm_prepare(m_pcm);
            if (rc < 0)
                return rc;
        }
        return snd_pcm_start(m_pcm);
    }

    int Stop() override
    {
        if (!m_bConfigured)
            return 0;
        snd_pcm_drop(m_pcm);
        // Dropping leaves the stream set up but not prepared; this makes it ready for the next
        // Start.
        const int rc = snd_pcm_prepare(m_pcm);
        return rc < 0 ? rc : 0;
    }

    EPcmInWait Wait(int stopFd, int timeoutMs) override
    {
        const int count = snd_pcm_poll_descriptors_count(m_pcm);
        // One slot more than ALSA needs, for the stop descriptor that follows its entries.
        std::vector<pollfd> fds(static_cast<size_t>(std::max(count, 0)) + 1);
        const int n = count > 0 ? snd_pcm_poll_descriptors(m_pcm, fds.data(), static_cast<unsigned>(count)) : 0;
        // poll skips negative descriptors, so a stopFd of -1 simply never fires.
        fds[static_cast<size_t>(n)] = pollfd{stopFd, POLLIN, 0};
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // Only a negative rest ends the wait here, so a timeout of 0 still polls once.
            if (left.count() < 0)
                return PCMIN_WAIT_TIMEOUT;
            for (pollfd &f : fds)
                f.revents = 0;
            const int rc = ::poll(fds.data(), static_cast<nfds_t>(n + 1), static_cast<int>(left.count()));
            if (rc == 0)
                return PCMIN_WAIT_TIMEOUT;
            if (rc < 0) {
                // A signal is no failure: the loop polls again with the time that is left.
                if (errno == EINTR)
                    continue;
                return PCMIN_WAIT_FAILED;
            }
            unsigned short revents = 0;
            // ALSA has to translate the raw events, as a plugin's descriptors may signal in their
            // own way. This comes before the stop test, so waiting data is served first. If
            // neither applies, the loop polls again.
            if (n > 0 && snd_pcm_poll_descriptors_revents(m_pcm, fds.data(), static_cast<unsigned>(n), &revents) >= 0) {
                // An overrun shows as an error: Available recovers from it.
                if (revents & (POLLIN | POLLERR))
                    return PCMIN_WAIT_DATA;
            }
            if (fds[static_cast<size_t>(n)].revents & POLLIN)
                return PCMIN_WAIT_STOP;
        }
    }

    int64_t Available() override
    {
        snd_pcm_sframes_t frames = snd_pcm_avail_update(m_pcm);
        // -EPIPE is an overrun and -ESTRPIPE a suspended stream; both count as one overrun.
        if (frames == -EPIPE || frames == -ESTRPIPE) {
            ++m_nOverruns;
            int rc = snd_pcm_recover(m_pcm, static_cast<int>(frames), 1);
            // Recovery may leave the stream only prepared, and capture has to be started
            // explicitly or no more data would arrive. The 0 returned then sends the reader back
            // to waiting.
            if (rc >= 0 && snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED)
                rc = snd_pcm_start(m_pcm);
            return rc < 0 ? rc : 0;
        }
        if (frames < 0)
            return frames;
        // Widened before multiplying; 480 frames of 4 bytes give 1920.
        return static_cast<int64_t>(frames) * m_nFrameBytes;
    }

    int64_t Read(uint8_t *data, uint32_t bytes) override
    {
        // bytes has to be a whole number of frames, and Configure must have set the frame size.
        snd_pcm_uframes_t left = bytes / m_nFrameBytes;
        uint8_t *p = data;
        while (left > 0) {
            const snd_pcm_sframes_t n = snd_pcm_readi(m_pcm, p, left);
            // The PCM is non-blocking and this retries without sleeping, so callers should ask for
            // no more than Available reported.
            if (n == -EAGAIN)
                continue;
            // Ends the read even if some frames were already copied; the caller gets only the
            // error code.
            if (n < 0)
                return n;
            // ALSA may hand over fewer frames than asked for, so the rest is read behind them.
            left -= static_cast<snd_pcm_uframes_t>(n);
            p += static_cast<size_t>(n) * m_nFrameBytes;
        }
        return bytes;
    }

    uint32_t Overruns() const override { return m_nOverruns; }

private:
    snd_pcm_t *m_pcm;
    uint32_t m_nFrameBytes = 0;
    bool m_bConfigured = false;
    uint32_t m_nOverruns = 0;
};

// A card's simple-mixer "Capture" element, opened for one call.
class CCaptureControl {
public:
    // A failure at any step leaves m_elem null, which is how callers learn of it.
    explicit CCaptureControl(const std::string &mixer)
    {
        if (snd_mixer_open(&m_mixer, 0) < 0) {
            m_mixer = nullptr;
            return;
        }
        snd_mixer_selem_id_t *id;
        snd_mixer_selem_id_alloca(&id);
        snd_mixer_selem_id_set_index(id, 0);
        snd_mixer_selem_id_set_name(id, "Capture");
        // The order is fixed: attach the card, register the simple-element class, then load;
        // before the load there are no elements to find.
        if (snd_mixer_attach(m_mixer, mixer.c_str()) < 0 || snd_mixer_selem_register(m_mixer, nullptr, nullptr) < 0 ||
            snd_mixer_load(m_mixer) < 0)
            return;
        m_elem = snd_mixer_find_selem(m_mixer, id);
    }
    ~CCaptureControl()
    {
        if (m_mixer)
            snd_mixer_close(m_mixer);
    }
    // Belongs to the mixer, so it is valid only while this object lives.
    snd_mixer_elem_t *Elem() const { return m_elem; }

private:
    snd_mixer_t *m_mixer = nullptr;
    snd_mixer_elem_t *m_elem = nullptr;
};

}  // namespace

std::vector<SPcmInDeviceInfo> PcmInAlsaDevices()
{
    std::vector<SPcmInDeviceInfo> list;
    void **hints = nullptr;
    // -1 asks for all cards as well as the PCMs that belong to none.
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints)
        return list;
    for (void **h = hints; *h; ++h) {
        char *name = snd_device_name_get_hint(*h, "NAME");
        char *desc = snd_device_name_get_hint(*h, "DESC");
        char *io = snd_device_name_get_hint(*h, "IOID");
        // Capture devices: no direction given, or "Input".
        if (name && (!io || std::string(io) == "Input"))
            list.push_back({name, desc ? desc : ""});
        // The hint strings are allocated for the caller; free accepts the null of a missing one.
        free(name);
        free(desc);
        free(io);
    }
    snd_device_name_free_hint(hints);
    return list;
}

int PcmInAlsaCardCaptureDevices()
{
    int count = 0;
    // -1 asks for the first card, and snd_card_next sets it back to -1 after the last. The device
    // loop below works the same way.
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        snd_ctl_t *ctl = nullptr;
        // A card that cannot be opened is passed over, and the others are still counted.
        if (snd_ctl_open(&ctl, ("hw:" + std::to_string(card)).c_str(), 0) < 0)
            continue;
        snd_pcm_info_t *info = nullptr;
        snd_pcm_info_alloca(&info);
        int device = -1;
        while (snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
            snd_pcm_info_set_device(info, static_cast<unsigned>(device));
            snd_pcm_info_set_subdevice(info, 0);
            snd_pcm_info_set_stream(info, SND_PCM_STREAM_CAPTURE);
            // Fails (-ENOENT) for a device without a capture stream.
            if (snd_ctl_pcm_info(ctl, info) >= 0)
                ++count;
        }
        snd_ctl_close(ctl);
    }
    return count;
}

std::unique_ptr<IPcmInDevice> PcmInAlsaOpen(const std::string &name, int *result, std::string *errorText)
{
    snd_pcm_t *pcm = nullptr;
    // Non-blocking, so a busy device fails at once instead of holding the caller; waiting is left
    // to poll in Wait.
    const int rc = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (rc < 0) {
        if (result)
            *result = rc;
        if (errorText)
            *errorText = snd_strerror(rc);
        return nullptr;
    }
    if (result)
        *result = 0;
    return std::unique_ptr<IPcmInDevice>(new CAlsaCapture(pcm));
}

bool PcmInAlsaCaptureLevel(const std::string &mixer, double *get, const double *set)
{
    CCaptureControl control(mixer);
    snd_mixer_elem_t *e = control.Elem();
    long lo = 0, hi = 0;
    // An empty range is refused too, as the division below would be by zero.
    if (!e || !snd_mixer_selem_has_capture_volume(e) || snd_mixer_selem_get_capture_volume_range(e, &lo, &hi) < 0 ||
        hi <= lo)
        return false;
    // The scalar is spread over the control's steps and rounded: with a range of 0 to 63, 0.5
    // becomes step 32 and reads back as about 0.508.
    if (set)
        return snd_mixer_selem_set_capture_volume_all(e, lo + std::lround(*set * static_cast<double>(hi - lo))) >= 0;
    long v = 0;
    // Reading takes the front left channel for the whole control, while setting writes all
    // channels.
    if (snd_mixer_selem_get_capture_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &v) < 0)
        return false;
    *get = static_cast<double>(v - lo) / static_cast<double>(hi - lo);
    return true;
}

bool PcmInAlsaCaptureMute(bool *get, const bool *set)
{
    CCaptureControl control("default");
    snd_mixer_elem_t *e = control.Elem();
    if (!e || !snd_mixer_selem_has_capture_switch(e))
        return false;
    // The switch says whether capture is on, the reverse of mute: muting writes 0, and a 0 read
    // back means muted.
    if (set)
        return snd_mixer_selem_set_capture_switch_all(e, *set ? 0 : 1) >= 0;
    int on = 0;
    if (snd_mixer_selem_get_capture_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0)
        return false;
    *get = on == 0;
    return true;
}
