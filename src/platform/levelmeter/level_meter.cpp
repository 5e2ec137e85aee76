/*
 * Finds the largest sample magnitude in a PCM buffer and maps its decibel value linearly to the
 * meter scale.
 */
#include "platform/levelmeter/level_meter.h"

#include <cmath>
#include <cstring>

int CAmplicuteAnalyser::GetAudioAmplicute(const void *pcm, unsigned bytes, unsigned channels,
                                          unsigned bytesPerSample) const
{
    (void)channels;  // the peak is over every channel alike
    if (!pcm || bytes < bytesPerSample || (bytesPerSample != 1 && bytesPerSample != 2 && bytesPerSample != 4))
        return 0;
    const auto *p = static_cast<const uint8_t *>(pcm);
    double peak = 0, full = 0;
    // An incomplete sample at the end is left out.
    for (unsigned at = 0; at + bytesPerSample <= bytes; at += bytesPerSample) {
        double v;
        if (bytesPerSample == 1) {
            v = static_cast<double>(p[at]) - 128.0;
            full = 128.0;
        } else if (bytesPerSample == 2) {
            int16_t s;
            // Copied because the buffer may not be aligned for the sample type.
            std::memcpy(&s, p + at, 2);
            v = s;
            full = 32768.0;
        } else {
            int32_t s;
            std::memcpy(&s, p + at, 4);
            // Being a double, the most negative sample has a magnitude too, and it equals full.
            v = s;
            full = 2147483648.0;
        }
        peak = std::fmax(peak, std::fabs(v));
    }
    // Silence must leave here, before the logarithm of zero.
    if (peak <= 0)
        return 0;
    const double db = 20.0 * std::log10(peak / full);
    if (db <= FLOOR_DB)
        return 0;
    // A 16-bit peak of 3277 is about -20 dB, so 40 * 100 / 60 rounds to 67.
    const long level = std::lround((db - FLOOR_DB) * SCALE / -FLOOR_DB);
    return static_cast<int>(level > static_cast<long>(SCALE) ? static_cast<long>(SCALE) : level);
}
