#include "qvf/plugin/media_source/rtspsrc/rtspsrc_parse.h"

#include <strings.h>

#include <cstring>

namespace rtspsrc {

namespace {

// Reads a decimal number of at most 5 digits at p; false when none.
bool ReadPort(const char *&p, uint32_t &value)
{
    value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 6) {
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        ++p;
        ++digits;
    }
    return digits > 0 && digits <= 5 && value > 0 && value <= 65535;
}

bool IsTokenChar(char c)
{
    return c > ' ' && c < 0x7F && !std::strchr("()<>@,;:\\\"/[]?={}", c);
}

} // namespace

bool TransportServerPorts(const char *transport, uint16_t &rtp, uint16_t &rtcp)
{
    if (!transport)
        return false;
    const char *p = std::strstr(transport, "server_port=");
    if (!p)
        return false;
    p += std::strlen("server_port=");
    uint32_t a = 0, b = 0;
    if (!ReadPort(p, a) || *p != '-')
        return false;
    ++p;
    if (!ReadPort(p, b))
        return false;
    rtp = static_cast<uint16_t>(a);
    rtcp = static_cast<uint16_t>(b);
    return true;
}

bool ChallengeOffers(const char *value, const char *scheme)
{
    if (!value || !scheme || !*scheme)
        return false;
    const size_t want = std::strlen(scheme);
    const char *p = value;
    bool atItem = true;  // at the start of a comma-separated item
    while (*p) {
        if (atItem) {
            while (*p == ' ' || *p == '\t')
                ++p;
            const char *start = p;
            while (IsTokenChar(*p))
                ++p;
            const size_t n = static_cast<size_t>(p - start);
            // A token followed by a blank, a comma or the end begins a challenge; followed by
            // "=" it is a parameter name.
            const char *q = p;
            while (*q == ' ' || *q == '\t')
                ++q;
            if (n > 0 && *q != '=' && (*p == ' ' || *p == '\t' || *p == ',' || *p == '\0') && n == want &&
                strncasecmp(start, scheme, n) == 0)
                return true;
            atItem = false;
            continue;
        }
        if (*p == '"') {
            ++p;
            while (*p && *p != '"') {
                if (*p == '\\' && p[1])
                    ++p;
                ++p;
            }
            if (*p)
                ++p;
            continue;
        }
        if (*p == ',') {
            atItem = true;
            ++p;
            continue;
        }
        // After a scheme token the first parameter follows a blank: it never is a scheme.
        ++p;
    }
    return false;
}

} // namespace rtspsrc
