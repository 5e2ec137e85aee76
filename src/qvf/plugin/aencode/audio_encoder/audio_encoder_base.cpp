/*
 * Holds the PCM parameter check that the AAC encoder runs on its copied settings before opening a
 * codec.
 */
#include "qvf/plugin/aencode/audio_encoder/audio_encoder_base.h"

#include "orx/log/orx_log.h"

namespace {

const int32_t kMaxHeaderReserve = 4096;

}  // namespace

bool CAudioEncBase::CheckPcmParams(const char *name) const
{
    // The reserve becomes part of an allocation size and a write offset, hence both bounds: 0 and
    // 4096 pass, -1 and 4097 are refused.
    const CAudioEncParams &p = m_params;
    if (p.nSampleRate > 0 && (p.nChannels == 1 || p.nChannels == 2) && p.nBitsPerSample == 16 &&
        p.nHeaderReserve >= 0 && p.nHeaderReserve <= kMaxHeaderReserve)
        return true;
    ORX_LOG_ERROR("%s: unsupported PCM, sample %d channels %d bits %d reserve %d", name, p.nSampleRate, p.nChannels,
                  p.nBitsPerSample, p.nHeaderReserve);
    return false;
}
