// RTP/JPEG payloads of one picture (each led by a 16-bit length in the input) rebuilt into a
// JFIF picture; a built picture starts with SOI, ends with EOI and stays within the cap.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "splicer/jpeg_rtp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<CRtpJpegPayload> payloads;
    size_t pos = 0;
    while (pos + 2 <= size && payloads.size() < 64) {
        size_t len = static_cast<size_t>(data[pos]) << 8 | data[pos + 1];
        pos += 2;
        if (len > size - pos)
            len = size - pos;
        payloads.push_back({data + pos, len});
        pos += len;
    }
    std::vector<uint8_t> out;
    if (RtpJpegBuildPicture(payloads, out) == 0) {
        if (out.size() < 4 || out[0] != 0xFF || out[1] != 0xD8 || out[out.size() - 2] != 0xFF ||
            out.back() != 0xD9 || out.size() > RTP_JPEG_MAX_PICTURE_BYTES + 4096)
            std::abort();
    }
    return 0;
}
