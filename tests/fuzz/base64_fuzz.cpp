// Feeds arbitrary text to the Base64 decoder; what it decodes must encode back to text that
// decodes to the same bytes.
#include "orx/base64.h"

#include <ace/OS_Memory.h>

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);  // NUL-terminated copy
    unsigned len = 0;
    unsigned char *bytes = COrxBase64::decode(reinterpret_cast<const unsigned char *>(text.c_str()), &len);
    if (!bytes)
        return 0;
    unsigned textLen = 0;
    unsigned char *again = COrxBase64::encode(bytes, len, &textLen, false);
    if (again) {
        unsigned len2 = 0;
        unsigned char *bytes2 = COrxBase64::decode(again, &len2);
        if (!bytes2 || len2 != len || std::memcmp(bytes, bytes2, len) != 0)
            __builtin_trap();
        ACE_OS::free(bytes2);
        ACE_OS::free(again);
    }
    ACE_OS::free(bytes);
    return 0;
}
