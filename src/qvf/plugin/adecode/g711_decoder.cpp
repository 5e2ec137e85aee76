/*
 * Decodes a G.711 payload one table lookup per byte into a fresh reference-counted block that the
 * caller must hand back through FreeBuffer. Init only stores settings, and of these Decode reads
 * just the law.
 */
#include "qvf/plugin/adecode/g711_decoder.h"

#include <cstdint>
#include <cstring>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/g711.h"
#include "qvf/lib/common/rc_alloc.h"

bool CG711Decoder::Init(int type, int, int sampleRate, int channels, bool)
{
    m_nSampleRate = sampleRate;
    m_nChannels = channels;
    m_nLaw = type;
    return true;
}

bool CG711Decoder::Decode(const unsigned char *payload, unsigned int length, unsigned char **pcm, int *pcmLength,
                          int *channels)
{
    // Cleared first, so a caller that ignores a false return still holds null, which FreeBuffer
    // accepts.
    if (pcm)
        *pcm = nullptr;
    if (!payload || !pcm || !pcmLength || !channels)
        return false;
    auto *block = static_cast<unsigned char *>(RcAllocWithContext(nullptr, BLOCK_BYTES));
    if (!block) {
        ORX_LOG_ERROR("[%p]g711 decoder can not allocate buffer", static_cast<void *>(this));
        return false;
    }
    std::memset(block, 0, BLOCK_BYTES);
    // The bound keeps the output inside the block: 4096 bytes become 4096 samples of 2 bytes,
    // exactly 8192. The block already exists here, so refusal must release it.
    if (length > MAX_PAYLOAD) {
        ORX_LOG_INFO("[%p]Error Audio Data in G711A!", static_cast<void *>(this));
        RcRelease(block);
        return false;
    }
    auto *out = reinterpret_cast<int16_t *>(block);
    const bool alaw = m_nLaw == LAW_ALAW;
    for (unsigned int i = 0; i < length; ++i)
        out[i] = alaw ? G711Transcode::alaw2linear(payload[i]) : G711Transcode::ulaw2linear(payload[i]);
    *pcm = block;
    *pcmLength = static_cast<int>(length * 2);
    *channels = 1;
    return true;
}

void CG711Decoder::FreeBuffer(unsigned char *pcm)
{
    if (pcm)
        RcRelease(pcm);
}
