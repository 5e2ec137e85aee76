/*
 * Turns Opus packets into interleaved 16-bit PCM with one libopus decoder, which Init creates and
 * UnInit destroys. Decode hands out a new block per packet that the caller gives back through
 * FreeBuffer, while DecodeInto and Conceal write into the caller's buffer. All three advance the
 * same decoder state, so packets and concealed gaps have to come in stream order.
 */
#include "qvf/lib/opus/opus_decoder.h"

#include <opus/opus.h>

#include <climits>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/rc_alloc.h"

COpusDecoder::~COpusDecoder() { UnInit(); }

bool COpusDecoder::Init(int, int, int sampleRate, int channels, bool)
{
    // A repeated Init would leak the previous decoder without this.
    UnInit();
    m_nSampleRate = sampleRate;
    m_nChannels = channels;
    int error = OPUS_OK;
    m_pDecoder = opus_decoder_create(sampleRate, channels, &error);
    if (error != OPUS_OK || !m_pDecoder) {
        ORX_LOG_ERROR("failed to create decoder: %s", opus_strerror(error));
        if (m_pDecoder)
            opus_decoder_destroy(m_pDecoder);
        m_pDecoder = nullptr;
        return false;
    }
    return true;
}

void COpusDecoder::UnInit()
{
    if (m_pDecoder)
        opus_decoder_destroy(m_pDecoder);
    m_pDecoder = nullptr;
}

bool COpusDecoder::Decode(const unsigned char *payload, unsigned int length, unsigned char **pcm, int *pcmLength,
                          int *channels)
{
    // Cleared before the checks, so a failed call leaves null there.
    if (pcm)
        *pcm = nullptr;
    if (!m_pDecoder || !payload || !pcm || !pcmLength || !channels || length > INT_MAX)
        return false;
    auto *block = static_cast<unsigned char *>(RcAllocWithContext(nullptr, static_cast<size_t>(BlockSize())));
    if (!block) {
        ORX_LOG_ERROR("[%p]opus decoder can not allocate buffer", static_cast<void *>(this));
        return false;
    }
    const int samples = opus_decode(m_pDecoder, payload, static_cast<opus_int32>(length),
                                    reinterpret_cast<opus_int16 *>(block), MAX_FRAME_SAMPLES, 0);
    if (samples < 0) {
        ORX_LOG_ERROR("decoder failed: %s\n", opus_strerror(samples));
        RcRelease(block);
        return false;
    }
    *pcm = block;
    *pcmLength = samples * m_nChannels * 2;
    *channels = m_nChannels;
    // A 20 ms stereo packet at 48 kHz gives 960 samples per channel, so *pcmLength is 960 * 2 * 2
    // = 3840 bytes.
    return true;
}

void COpusDecoder::FreeBuffer(unsigned char *pcm)
{
    if (pcm)
        RcRelease(pcm);
}

int COpusDecoder::DecodeInto(const unsigned char *payload, unsigned int length, short *pcm, int maxSamples)
{
    // libopus takes an empty packet as a lost one and would conceal it; here that is an error.
    if (!m_pDecoder || !payload || !pcm || length == 0 || length > INT_MAX || maxSamples <= 0)
        return -1;
    const int samples = opus_decode(m_pDecoder, payload, static_cast<opus_int32>(length), pcm, maxSamples, 0);
    return samples < 0 ? -1 : samples;
}

int COpusDecoder::Conceal(short *pcm, int samples)
{
    if (!m_pDecoder || !pcm || samples <= 0)
        return -1;
    // No payload and length 0 make libopus conceal a gap of the given length.
    const int written = opus_decode(m_pDecoder, nullptr, 0, pcm, samples, 0);
    return written < 0 ? -1 : written;
}
