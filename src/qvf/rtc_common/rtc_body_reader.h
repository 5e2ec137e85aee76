// Reads the big-endian 32-bit words and length-prefixed texts of a control body; every read is
// checked against what remains, and a text against its cap, before anything is taken.
#ifndef QVF_RTC_COMMON_RTC_BODY_READER_H_
#define QVF_RTC_COMMON_RTC_BODY_READER_H_

#include <cstdint>
#include <string>

struct CRtcBodyReader {
    const uint8_t *data;
    uint32_t len;
    uint32_t pos = 0;

    bool Get32(uint32_t &v)
    {
        if (len - pos < 4)
            return false;
        const uint8_t *p = data + pos;
        v = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
            (static_cast<uint32_t>(p[2]) << 8) | p[3];
        pos += 4;
        return true;
    }
    bool GetI32(int32_t &v)
    {
        uint32_t u;
        if (!Get32(u))
            return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    // A 32-bit length, then that many bytes; false when the length passes maxLen or the end.
    bool GetText(std::string &text, uint32_t maxLen)
    {
        uint32_t n;
        if (!Get32(n) || n > maxLen || n > len - pos)
            return false;
        text.assign(reinterpret_cast<const char *>(data + pos), n);
        pos += n;
        return true;
    }
};

#endif // QVF_RTC_COMMON_RTC_BODY_READER_H_
