// The RIFF/WAVE reader of the SDK's wave player: finds the format and the sample data of a
// whole file held in memory. Only uncompressed PCM is taken (format tag 1, or the extensible
// tag with the PCM sub-format), 8, 16, 24 or 32 bits, 1 to 8 channels. Every size in the file
// is checked against what remains before it is used: a RIFF size that runs past the file, a
// chunk that runs past the RIFF, a format that contradicts itself (block alignment or byte rate
// not what channels, bits and rate give) or data before the format is refused. The data is
// cut to whole sample frames. No allocation; the result points into the caller's bytes.
#ifndef QVF_SDK_KVPLAYER_SDK_SDK_WAVE_READER_H_
#define QVF_SDK_KVPLAYER_SDK_SDK_WAVE_READER_H_

#include <cstddef>
#include <cstdint>

namespace kvsdk {

enum {
    kWaveMaxFileBytes = 64 * 1024 * 1024, // the player reads no larger file
    kWaveMaxChannels = 8,
    kWaveMinRate = 1000,
    kWaveMaxRate = 384000,
};

enum EWaveStatus {
    WAVE_OK = 0,
    WAVE_NOT_RIFF,     // no "RIFF" ... "WAVE" head
    WAVE_TRUNCATED,    // the RIFF size or a chunk size runs past what is there
    WAVE_BAD_FORMAT,   // a format chunk that is short or contradicts itself
    WAVE_UNSUPPORTED,  // compressed, or outside the channel, rate or bit limits
    WAVE_NO_FORMAT,    // data before (or without) a format chunk
    WAVE_NO_DATA,      // no data chunk
};

struct SWaveInfo {
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    const uint8_t *data = nullptr; // the first sample frame
    size_t dataBytes = 0;          // a whole number of frames
    int FrameBytes() const { return channels * (bitsPerSample / 8); }
};

EWaveStatus ParseWave(const uint8_t *bytes, size_t size, SWaveInfo &info);
const char *WaveStatusText(EWaveStatus status);

} // namespace kvsdk

#endif // QVF_SDK_KVPLAYER_SDK_SDK_WAVE_READER_H_
