/*
 * Converts 16-bit PCM to G.711 without keeping audio between calls. Encode writes straight into a
 * block from the shared allocator, leaving the header reserve empty in front, and hands that block
 * to the handler.
 */
#include "qvf/plugin/aencode/audio_encoder/audio_encoder_g711.h"

#include <cstring>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/g711.h"
#include "qvf/lib/common/rc_alloc.h"

int CAudioEncG711::Init(const CAudioEncParams *params)
{
    if (!params)
        return -1;
    m_params = *params;
    // Encode casts the reserve to size_t, where a negative value would become a huge allocation
    // size.
    if (m_params.nHeaderReserve < 0) {
        ORX_LOG_ERROR("G.711 encoder: negative header reserve %d", m_params.nHeaderReserve);
        return -1;
    }
    return 0;
}

void CAudioEncG711::Encode(const char *pcm, unsigned length, unsigned timeStampMs, unsigned energy)
{
    // An odd last byte is dropped: 321 bytes give 160 samples.
    const unsigned samples = length / 2;
    if (!pcm || samples == 0 || !m_pHandler)
        return;
    const size_t reserve = static_cast<size_t>(m_params.nHeaderReserve);
    char *block = static_cast<char *>(RcAllocWithContext(nullptr, reserve + samples));
    if (!block) {
        ORX_LOG_ERROR("G.711 encoder: no block for %u samples", samples);
        return;
    }
    auto *out = reinterpret_cast<uint8_t *>(block + reserve);
    for (unsigned i = 0; i < samples; ++i) {
        int16_t sample;
        // Copied because pcm need not be aligned for int16_t.
        std::memcpy(&sample, pcm + 2 * i, sizeof sample);
        out[i] = m_bALaw ? G711Transcode::linear2alaw(sample) : G711Transcode::linear2ulaw(sample);
    }
    // The length passed excludes the reserve.
    m_pHandler->OnAudioEncDataCB(block, samples, timeStampMs, energy);
}
