// Random bytes through the SDK's RIFF/WAVE reader: it never reads outside the bytes, and what it
// accepts is PCM within its limits whose data lies inside the file in whole frames.
#include "qvf/sdk/kvplayer_sdk/sdk_wave_reader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kvsdk::SWaveInfo info;
    if (kvsdk::ParseWave(data, size, info) != kvsdk::WAVE_OK)
        return 0;
    const int frame = info.FrameBytes();
    if (info.channels < 1 || info.channels > kvsdk::kWaveMaxChannels || info.sampleRate < kvsdk::kWaveMinRate ||
        info.sampleRate > kvsdk::kWaveMaxRate || frame <= 0 || info.dataBytes % static_cast<size_t>(frame) != 0 ||
        info.data < data || info.data > data + size ||
        info.dataBytes > static_cast<size_t>(data + size - info.data))
        std::abort();
    // Touch every accepted byte so that ASan sees a read past the end.
    unsigned sum = 0;
    for (size_t i = 0; i < info.dataBytes; ++i)
        sum += info.data[i];
    return static_cast<int>(sum & 0);
}
