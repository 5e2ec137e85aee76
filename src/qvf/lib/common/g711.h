// G711Transcode: ITU-T G.711 A-law and mu-law, one byte <-> one 16-bit sample. Encoding picks
// the code whose decoded value lies nearest to the sample (the same codes FFmpeg's pcm_alaw and
// pcm_mulaw encoders give).
#ifndef QVF_LIB_COMMON_G711_H_
#define QVF_LIB_COMMON_G711_H_

#include <cstdint>

#include "qvf/lib/common/common_export.h"

class QVF_COMMON_API G711Transcode {
public:
    static int16_t alaw2linear(uint8_t code);
    static int16_t ulaw2linear(uint8_t code);
    static uint8_t linear2alaw(int16_t sample);
    static uint8_t linear2ulaw(int16_t sample);
};

#endif
