/*
 * Wraps one swresample context whose presence marks the object as initialised. Init builds it,
 * audio_resample feeds it block by block, and Drain fetches the tail that the filter keeps between
 * blocks. Counts are samples per channel, so a stereo buffer for 960 of them holds 1920 int16_t
 * values.
 */
#include "qvf/lib/avcommon/resample.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

CResample::CResample() : m_pSwr(nullptr), m_nOutChannels(0), m_nInChannels(0), m_nOutRate(0), m_nInRate(0) {}

CResample::~CResample() { swr_free(&m_pSwr); }

bool CResample::audio_resample_init(int outChannels, int inChannels, int outRate, int inRate)
{
    // The old context goes before the checks, so a failed re-init also ends the earlier setup, and
    // any held-back samples are lost.
    swr_free(&m_pSwr);
    auto okChannels = [](int c) { return c == 1 || c == 2; };
    auto okRate = [](int r) { return r >= 8000 && r <= 192000; };
    if (!okChannels(outChannels) || !okChannels(inChannels) || !okRate(outRate) || !okRate(inRate))
        return false;
    AVChannelLayout outLayout, inLayout;
    av_channel_layout_default(&outLayout, outChannels);
    av_channel_layout_default(&inLayout, inChannels);
    int rc = swr_alloc_set_opts2(&m_pSwr, &outLayout, AV_SAMPLE_FMT_S16, outRate, &inLayout, AV_SAMPLE_FMT_S16,
                                 inRate, 0, nullptr);
    if (rc < 0 || swr_init(m_pSwr) < 0) {
        swr_free(&m_pSwr);
        return false;
    }
    m_nOutChannels = outChannels;
    m_nInChannels = inChannels;
    m_nOutRate = outRate;
    m_nInRate = inRate;
    return true;
}

int CResample::GetMaxOutSamples(int inSamples) const
{
    if (!m_pSwr || inSamples < 0)
        return 0;
    return swr_get_out_samples(m_pSwr, inSamples);
}

int CResample::audio_resample(int16_t *out, const int16_t *in, int inSamples)
{
    if (!m_pSwr || !out || !in || inSamples < 0)
        return -1;
    // The bound includes samples still buffered from earlier calls, so the caller must size out
    // with GetMaxOutSamples for this same block, just before the call.
    int capacity = swr_get_out_samples(m_pSwr, inSamples);
    uint8_t *outPlanes[1] = {reinterpret_cast<uint8_t *>(out)};
    const uint8_t *inPlanes[1] = {reinterpret_cast<const uint8_t *>(in)};
    return swr_convert(m_pSwr, outPlanes, capacity, inPlanes, inSamples);
}

int CResample::Drain(int16_t *out, int capacity)
{
    if (!m_pSwr || !out || capacity < 0)
        return -1;
    uint8_t *outPlanes[1] = {reinterpret_cast<uint8_t *>(out)};
    // Null input tells swresample that the stream has ended, which releases the buffered samples.
    return swr_convert(m_pSwr, outPlanes, capacity, nullptr, 0);
}
