// The network crypto device's byte stream: random bytes cut at random points into reads, cut
// into frames by the service's reader and each frame parsed as a device response. The first
// bytes of the input choose the cuts.
#include <cstdint>
#include <vector>

#include "qvf/plugin/cryptosvc/cm_frame_reader.h"
#include "cm_reading_adapter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const unsigned cuts = data[0] % 8 + 1;
    const unsigned step = (data[1] << 8 | data[2]) % 4096 + 1;
    const unsigned drop = data[3];  // the frame after which the reader is dropped (255: never)
    data += 4;
    size -= 4;
    static CReadingAdapter adapter;
    static CCmManager manager(&adapter);
    auto *reader = new CCmFrameReader;
    unsigned frames = 0;
    bool gone = false;
    auto deliver = [&](unsigned char *frame, unsigned int length) {
        if (length > CM_FRAME_MAX_BYTES)
            __builtin_trap();
        std::vector<unsigned char> copy(frame, frame + length);
        manager.ParseDeviceResponse(copy.data(), length);
        if (++frames == drop) {
            delete reader;
            gone = true;
            return false;
        }
        return true;
    };
    size_t at = 0;
    for (unsigned i = 0; at < size && !gone; ++i) {
        size_t n = i + 1 < cuts ? step * (i + 1) % (size - at) + 1 : size - at;
        if (reader->Push(data + at, n, deliver) != 0)
            break;
        if (!gone && reader->Capacity() > 65600)
            __builtin_trap();
        at += n;
    }
    if (!gone)
        delete reader;
    return 0;
}
