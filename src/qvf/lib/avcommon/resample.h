// CResample: 16-bit interleaved PCM from one rate and channel count to another, over FFmpeg's
// libswresample. One object per stream; not shared between threads.
#ifndef QVF_LIB_AVCOMMON_RESAMPLE_H_
#define QVF_LIB_AVCOMMON_RESAMPLE_H_

#include <cstdint>

#include "qvf/lib/avcommon/avcommon_export.h"

struct SwrContext;

class QVF_AVCOMMON_API CResample {
public:
    CResample();
    ~CResample();
    CResample(const CResample &) = delete;
    CResample &operator=(const CResample &) = delete;

    // Channels 1 or 2, rates 8000..192000. False on bad values (the object stays unusable).
    bool audio_resample_init(int outChannels, int inChannels, int outRate, int inRate);
    // Output samples per channel that audio_resample may write for inSamples input.
    int GetMaxOutSamples(int inSamples) const;
    // Converts inSamples (per channel) from in into out, which must hold GetMaxOutSamples
    // frames; returns the frames written, -1 when not initialised or on failure.
    int audio_resample(int16_t *out, const int16_t *in, int inSamples);
    // Writes what the filter holds back (at most capacity frames) as if the input ended here;
    // the frames written, -1 when not initialised or on failure.
    int Drain(int16_t *out, int capacity);

private:
    SwrContext *m_pSwr;
    int m_nOutChannels;
    int m_nInChannels;
    int m_nOutRate;
    int m_nInRate;
};

#endif
