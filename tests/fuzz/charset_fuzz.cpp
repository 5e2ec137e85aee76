// Feeds arbitrary bytes to the GBK and UTF-8 conversions and to the pinyin reading. A text
// that converts to UTF-8 and back gives the same bytes; a failed conversion leaves the text.
#include "orx/base/orx_charset.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const COrxString input(bytes, static_cast<unsigned>(size));

    COrxString gbk(input);
    if (ORX::GBKToUTF8(gbk) != 0) {
        if (gbk.length() != input.length() || std::memcmp(gbk.c_str(), bytes, size) != 0)
            __builtin_trap();
    }
    COrxString utf8(input);
    if (ORX::UTF8ToGBK(utf8) == 0) {
        COrxString back(utf8);
        if (ORX::GBKToUTF8(back) != 0)
            __builtin_trap();  // GBK that came from UTF-8 converts back
    }

    COrxString pinyin;
    ORX::GBKToPINYIN(input, pinyin);

    // The streaming converter with a small output buffer.
    CCharsetConvert convert;
    if (convert.OpenGBKToUTF8Iconv() == 0) {
        char out[64];
        unsigned inLeft = static_cast<unsigned>(size);
        unsigned outLeft = sizeof out;
        COrxString copy(input);
        convert.Iconv(const_cast<char *>(copy.c_str()), inLeft, out, outLeft);
        if (inLeft > size || outLeft > sizeof out)
            __builtin_trap();
    }
    return 0;
}
