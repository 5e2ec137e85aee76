#include "orx/log/orx_log.h"
#include "orx/log/orx_log_block.h"

#include <cstdio>

static const char *const g_gradeText[6] = {"ERROR", "ERROR", "WARNING", "INFO", "FINE", "OFF"};

const char *GetLogInformation(LOG_GRADE grade)
{
    unsigned g = static_cast<unsigned>(grade);
    return g < 6 ? g_gradeText[g] : "OFF";
}

const char *GetNoPathFileName(const char *path, unsigned length)
{
    if (path == nullptr)
        return "";
    for (unsigned i = length; i >= 1; --i) {
        if (path[i] == '\\' || path[i] == '/')
            return path + i + 1;
    }
    return path;
}

namespace OrxLogBlock {

unsigned FormatLineV(char *out, unsigned prefixLen, const char *fmt, va_list ap)
{
    unsigned n = prefixLen < MAX_CHARS ? prefixLen : MAX_CHARS;
    if (n < MAX_CHARS && fmt != nullptr) {
        char *p = out + n;
        const unsigned room = MAX_CHARS + 1 - n; // the NUL included
        *p = '\0';
        int r = std::vsnprintf(p, room, fmt, ap);
        if (r < 0)
            n += static_cast<unsigned>(strnlen(p, room - 1));
        else
            n += static_cast<unsigned>(r) < room - 1 ? static_cast<unsigned>(r) : room - 1;
    }
    if (std::memchr(out, '\r', n) || std::memchr(out, '\n', n)) {
        char esc[MAX_CHARS];
        unsigned m = 0;
        for (unsigned i = 0; i < n && m < MAX_CHARS; ++i) {
            char c = out[i];
            if (c == '\r' || c == '\n') {
                if (m + 2 > MAX_CHARS)
                    break;
                esc[m++] = '\\';
                esc[m++] = c == '\r' ? 'r' : 'n';
            } else {
                esc[m++] = c;
            }
        }
        std::memcpy(out, esc, m);
        n = m;
    }
    out[n] = '\r';
    out[n + 1] = '\n';
    return n + 2;
}

} // namespace OrxLogBlock
