// The level meter of the microphone: CAmplicuteAnalyser::GetAudioAmplicute gives the peak of
// one frame of signed 16-bit (or 8-bit unsigned, 32-bit signed) interleaved PCM on a scale of
// 100, logarithmic: 0 at -60 dBFS and below (and for silence), 100 at full scale.
// One object per stream; no state between calls, any thread.
#ifndef PLATFORM_LEVELMETER_LEVEL_METER_H_
#define PLATFORM_LEVELMETER_LEVEL_METER_H_

#include <cstdint>

class CAmplicuteAnalyser {
public:
    enum { SCALE = 100, FLOOR_DB = -60 };

    CAmplicuteAnalyser() {}
    ~CAmplicuteAnalyser() {}

    // 0..100; 0 for an empty or unreadable frame (bytesPerSample other than 1, 2 or 4).
    int GetAudioAmplicute(const void *pcm, unsigned bytes, unsigned channels, unsigned bytesPerSample) const;
};

#endif  // PLATFORM_LEVELMETER_LEVEL_METER_H_
