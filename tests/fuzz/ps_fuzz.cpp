// Program-stream bytes from a camera: the whole input in one call, then the same bytes cut
// into calls at sizes taken from the input itself. Every delivered byte is read.
#include "qvf/lib/psunpack/psunpack.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Reader : EsFrameHandler {
    uint32_t sum = 0;
    int OnEsFrameCallback(uint32_t, char *data, uint32_t length, uint32_t media,
                          uint32_t) override
    {
        if (!data || media > 1 || length > CPs2EsPackage::kMaxVideoUnit + 1)
            __builtin_trap();
        for (uint32_t i = 0; i < length; ++i)
            sum += static_cast<uint8_t>(data[i]);
        return 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader reader;
    CPs2EsPackage whole;
    whole.SetFrameHandler(&reader);
    std::vector<char> copy(data, data + size);
    whole.parsePsFrame(copy.empty() ? nullptr : copy.data(), static_cast<unsigned>(size));

    CPs2EsPackage cut;
    cut.SetFrameHandler(&reader);
    size_t pos = 0;
    while (pos < size) {
        size_t n = 1 + (data[pos] % 64) * 37;
        if (n > size - pos)
            n = size - pos;
        std::vector<char> part(data + pos, data + pos + n); // exact size: overreads are caught
        cut.parsePsFrame(part.data(), static_cast<unsigned>(n));
        pos += n;
    }
    return 0;
}
