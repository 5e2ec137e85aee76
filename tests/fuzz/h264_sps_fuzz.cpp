// Feeds arbitrary bytes to the SPS reader, which takes SPS units straight from the network:
// every read must stay inside the buffer and a parsed size must be positive.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qvf/lib/common/public_function.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact-size copy, so that any read past the end is caught.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(buf.get(), data, size);
    H264SpsInfo info;
    if (CPublicFunction::H264DecodeSeqParameterSet(buf.get(), static_cast<int>(size), info)) {
        if (info.nWidth <= 0 || info.nHeight <= 0 || info.nWidth > 16384 || info.nHeight > 32768)
            std::abort();
    }
    return 0;
}
