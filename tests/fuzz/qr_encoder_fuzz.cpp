// Arbitrary texts through the QR encoder at every level, version and mask, with and without an
// explicit length: no sanitizer report, and every symbol it builds holds together as a reader
// sees it (entries 0 or 1, the dark module, format and version information of its level, mask
// and version). Input: a byte of level and version, a byte of mask and switches, then the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Jurisline/Model/KVQrEncoder.h"
#include "Jurisline/Model/qr_symbol_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    static KVQrEncoder qr;
    const int level = data[0] & 3;
    const int version = (data[0] >> 2) % 41;
    const int mask = (data[1] & 0x0F) % 9 - 1;
    const bool larger = (data[1] & 0x10) != 0;
    const bool toZeroByte = (data[1] & 0x20) != 0;
    const std::string text(reinterpret_cast<const char *>(data) + 2, size - 2);
    const int length = toZeroByte ? 0 : static_cast<int>(text.size());
    if (!qr.encodeData(level, version, larger, mask, text.c_str(), length))
        return 0;
    std::string fault = qrtest::CheckSymbol(qr);
    if (fault.empty() && qr.m_nLevel != level)
        fault = "level changed";
    if (fault.empty() && mask >= 0 && qr.m_nMask != mask)
        fault = "given mask not used";
    if (fault.empty() && version > 0 && (qr.m_nVersion < version || (!larger && qr.m_nVersion != version)))
        fault = "given version not respected";
    if (!fault.empty()) {
        std::fprintf(stderr, "inconsistent symbol: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
