/*
 * Cuts incoming PCM into fixed frames and encodes them with libopus into blocks that go to the
 * handler. Init must succeed before Encode does anything; Encode feeds the frame buffer, whose
 * callback runs EncodeFrame with a time stamp worked out for that frame. Uninit ends this state
 * and is shared by Init, the destructor and the owner.
 */
#include "qvf/plugin/aencode/audio_encoder/audio_encoder_opus.h"

#include <opus/opus.h>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/rc_alloc.h"

CAudioEncOpus::~CAudioEncOpus()
{
    // The service calls Uninit first; an encoder deleted without it frees its state here.
    Uninit();
}

int CAudioEncOpus::Init(const CAudioEncParams *params)
{
    if (!params)
        return -1;
    // A repeated Init must free the previous encoder and drop its buffered PCM, or the old state
    // would leak.
    Uninit();
    m_params = *params;
    if (!CheckPcmParams("opus"))
        return -1;
    int error = OPUS_OK;
    m_pEncoder = opus_encoder_create(m_params.nSampleRate, m_params.nChannels, OPUS_APPLICATION_AUDIO, &error);
    if (error != OPUS_OK || !m_pEncoder) {
        ORX_LOG_ERROR("opus_encoder_create failed: %s, sample %u", opus_strerror(error),
                      static_cast<unsigned>(m_params.nSampleRate));
        m_pEncoder = nullptr;
        return -1;
    }
    opus_encoder_ctl(m_pEncoder, OPUS_SET_BITRATE(m_params.nBitRate));
    opus_encoder_ctl(m_pEncoder, OPUS_SET_BANDWIDTH(OPUS_AUTO));
    // With VBR off the encoder holds a constant rate; the constraint set next matters only when
    // VBR is on.
    opus_encoder_ctl(m_pEncoder, OPUS_SET_VBR(0));
    opus_encoder_ctl(m_pEncoder, OPUS_SET_VBR_CONSTRAINT(1));
    opus_encoder_ctl(m_pEncoder, OPUS_SET_COMPLEXITY(m_params.nComplexity));
    opus_encoder_ctl(m_pEncoder, OPUS_SET_PACKET_LOSS_PERC(0));
    opus_encoder_ctl(m_pEncoder, OPUS_SET_INBAND_FEC(m_params.nInbandFec));
    // Samples per channel, multiplied before dividing: 48000 Hz gives 48000 * 60 / 1000 = 2880.
    // With 16-bit stereo the buffer frame is then 2880 * 2 * 2 = 11520 bytes.
    m_nFrameSamples = static_cast<uint32_t>(m_params.nSampleRate) * FRAME_MS / 1000;
    m_pcm.Reset(m_nFrameSamples * static_cast<uint32_t>(m_params.nBitsPerSample / 8) *
                static_cast<uint32_t>(m_params.nChannels));
    return 0;
}

void CAudioEncOpus::Encode(const char *pcm, unsigned length, unsigned timeStampMs, unsigned energy)
{
    if (!m_pEncoder || m_pcm.Empty())
        return;
    m_pcm.Feed(pcm, length, [&](const char *frame, uint32_t left) {
        EncodeFrame(frame, FrameTimeStamp(timeStampMs, left, m_params), energy);
    });
}

void CAudioEncOpus::EncodeFrame(const char *frame, uint32_t timeStampMs, unsigned energy)
{
    const size_t reserve = static_cast<size_t>(m_params.nHeaderReserve);
    // The packet size is known only after encoding, so the block takes the largest one.
    char *block = static_cast<char *>(RcAllocWithContext(nullptr, reserve + MAX_PACKET_BYTES));
    if (!block) {
        ORX_LOG_ERROR("opus: no block for a frame");
        return;
    }
    // libopus takes the frame size in samples per channel, not bytes, and returns the packet's
    // byte count or a negative error.
    const opus_int32 n =
        opus_encode(m_pEncoder, reinterpret_cast<const opus_int16 *>(frame), static_cast<int>(m_nFrameSamples),
                    reinterpret_cast<unsigned char *>(block + reserve), MAX_PACKET_BYTES);
    if (n < 0) {
        ORX_LOG_ERROR("encode failed: %s", opus_strerror(n));
        RcRelease(block);
        return;
    }
    // The block goes to the handler if there is one; otherwise it must be released here, as on an
    // encoding error.
    if (m_pHandler)
        m_pHandler->OnAudioEncDataCB(block, static_cast<unsigned>(n), timeStampMs, energy);
    else
        RcRelease(block);
}

void CAudioEncOpus::Uninit()
{
    m_pcm.Clear();
    if (m_pEncoder)
        opus_encoder_destroy(m_pEncoder);
    // Nulling the pointer lets Uninit run again without a second destroy and makes Encode return
    // early.
    m_pEncoder = nullptr;
}
