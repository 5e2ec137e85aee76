// The crypto service's reading of encrypted frames from peers: any bytes walked as a frame of
// 16-bit little-endian block lengths (the decrypt path's check and block walk), and the same
// bytes read as a message text in Base64 and walked after decoding. Every block the walk
// returns is read whole, so a length past the frame shows under ASan.
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ace/OS_NS_stdlib.h"
#include "orx/base64.h"
#include "qvf/plugin/cryptosvc/cm_frame_format.h"

namespace {

void Walk(const unsigned char *data, unsigned int length)
{
    std::vector<uint32_t> starts;
    const int blocks = CmCheckEncryptFrame(data, length);
    const int r = CmWalkEncryptFrame(data, length, 10128, 32768, starts);
    if (r != 0) {
        assert(starts.empty());
        return;
    }
    assert(blocks >= 0 && starts.size() == static_cast<size_t>(blocks) + 1 && starts.back() == length);
    // The blocks as the device would be handed them.
    unsigned int sum = 0;
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        const uint32_t n = data[starts[i]] | data[starts[i] + 1] << 8;
        assert(starts[i] + 2 + n == starts[i + 1] && n <= 10128);
        for (uint32_t k = 0; k < n; ++k)
            sum += data[starts[i] + 2 + k];
    }
    (void)sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<unsigned char> frame(data, data + size);  // exactly the bytes given
    Walk(frame.empty() ? nullptr : frame.data(), static_cast<unsigned int>(frame.size()));
    std::string text(reinterpret_cast<const char *>(data), size);
    unsigned n = 0;
    if (unsigned char *bytes = COrxBase64::decode(reinterpret_cast<const unsigned char *>(text.c_str()), &n)) {
        std::vector<unsigned char> decoded(bytes, bytes + n);
        ACE_OS::free(bytes);
        Walk(decoded.empty() ? nullptr : decoded.data(), static_cast<unsigned int>(decoded.size()));
    }
    return 0;
}
