// Bytes fed to a port of the play library layer: the first byte picks the piece size, the rest
// is told apart (program stream, Annex-B, neither) and goes through the program-stream framer,
// psunpack and FFmpeg in those pieces; every picture and audio block is read through.
#include <cstddef>
#include <cstdint>

#include "qvf/lib/playctrl/playctrl_decoder.h"
#include "qvf/lib/playctrl/playctrl_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    size_t step = 1 + size_t(data[0]) * 61;
    ++data;
    --size;
    playctrl::StreamFormat format = playctrl::DetectFormat(data, size);
    if (format != playctrl::FORMAT_PS && format != playctrl::FORMAT_ANNEXB)
        return 0;
    uint32_t sum = 0;
    playctrl::CPortDecoder decoder(0, format, [&](uint8_t *out, int32_t n, PLAYM4_FRAME_INFO &info) {
        if (!out || n <= 0 || (info.nType == PLAYM4_OUT_YV12 && int64_t(n) < int64_t(info.nWidth) * info.nHeight * 3 / 2))
            __builtin_trap();
        sum += out[0] + out[n - 1];
    });
    while (size > 0) {
        size_t len = step < size ? step : size;
        decoder.Feed(data, len);
        data += len;
        size -= len;
    }
    return sum == 0xFFFFFFFFu;  // keeps the reads
}
