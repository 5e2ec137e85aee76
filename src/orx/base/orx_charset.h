// GBK <-> UTF-8 conversion over iconv, and the pinyin of Chinese names.
#ifndef ORX_BASE_ORX_CHARSET_H_
#define ORX_BASE_ORX_CHARSET_H_

#include "orx/base/orx_export.h"

#include "orx/base/orx_string.h"

#include <iconv.h>

// Owns one iconv descriptor. Not copyable (a copy would close the descriptor
// twice); moving hands the descriptor over.
class ORX_API CCharsetConvert {
public:
    CCharsetConvert() : m_cd(reinterpret_cast<iconv_t>(-1)) {}
    ~CCharsetConvert() { CloseIconvCD(); }

    CCharsetConvert(const CCharsetConvert &) = delete;
    CCharsetConvert &operator=(const CCharsetConvert &) = delete;
    CCharsetConvert(CCharsetConvert &&other) noexcept;
    CCharsetConvert &operator=(CCharsetConvert &&other) noexcept;

    void CloseIconvCD();
    // Each closes an open descriptor first; 0, or -1 when iconv has no such pair.
    int OpenGBKToUTF8Iconv();
    int OpenUTF8ToGBKIconv();
    int OpenIconv(const char *target, const char *source);
    bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts inLeft bytes at in into outLeft bytes of space at out, skipping
    // input bytes that cannot be converted. On return inLeft and outLeft hold
    // the unconsumed input and the unused space. 0 when all input was taken;
    // -1 without a descriptor, when the output space ran out, or when skipping
    // used up the input.
    int Iconv(char *in, unsigned &inLeft, char *out, unsigned &outLeft);

private:
    iconv_t m_cd;
};

namespace ORX {
// Convert in place; 0 (also for an empty text) or -1, the text then unchanged.
ORX_API int UTF8ToGBK(COrxString &text);
ORX_API int GBKToUTF8(COrxString &text);
// Appends the pinyin of the GBK input to out; -1 for an empty input.
ORX_API int GBKToPINYIN(const COrxString &in, COrxString &out);
} // namespace ORX

#endif
