/*
 * Turns the text of an integer header into a number for the header slots, writing the result only
 * on success.
 */
#include "orx/protocol/rtsp/orx_rtsp_msg.h"

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }
} // namespace

bool ParseRtspHeaderUInt(const char *text, unsigned len, uint32_t &out)
{
    if (!text || len == 0) {
        out = 0;
        return true;
    }
    if (text[0] == '-')
        return false;
    while (len && IsBlank(text[len - 1]))
        --len;
    if (len == 0 || text[0] < '0' || text[0] > '9')
        return false;
    // "15;x" gives 15, while "x15" was refused above.
    uint32_t v = 0;
    for (unsigned i = 0; i < len && text[i] >= '0' && text[i] <= '9'; ++i)
        v = v * 10u + static_cast<uint32_t>(text[i] - '0');
    out = v;
    return true;
}
