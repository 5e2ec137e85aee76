// The unit handed to the log daemon: one ACE_OS::malloc block holding a signed 32-bit
// length (text bytes, CR LF included), an 8-bit log type and the text of one or more lines.
#ifndef ORX_LOG_ORX_LOG_BLOCK_H_
#define ORX_LOG_ORX_LOG_BLOCK_H_

#include "orx/base/orx_export.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace OrxLogBlock {

const unsigned HEADER = 5;
const unsigned LINE_TEXT = 4096;               // room of a single-line block
const unsigned LINE_BLOCK = HEADER + LINE_TEXT; // 4101
const unsigned AGENT_BLOCK = 0x601005;          // 6 MiB + 4096 text bytes
const unsigned AGENT_FLUSH_MARK = 0x5FFFFB;     // an agent flushes before passing this
const unsigned MAX_CHARS = 4092;                // characters of a line before its CR LF

inline int32_t Length(const char *b)
{
    int32_t n;
    std::memcpy(&n, b, sizeof n);
    return n;
}
inline void SetLength(char *b, int32_t n) { std::memcpy(b, &n, sizeof n); }
inline int Type(const char *b) { return static_cast<unsigned char>(b[4]); }
inline void SetType(char *b, int type) { b[4] = static_cast<char>(type); }
inline char *Text(char *b) { return b + HEADER; }
inline const char *Text(const char *b) { return b + HEADER; }

// Formats one line at out (room for MAX_CHARS + 2 bytes): the prefix (prefixLen characters,
// already in place at out) and then fmt. Longer text is cut to MAX_CHARS characters; CR and
// LF inside the line are written as the two characters \r and \n so that no text can start
// a line of its own. Ends the line with CR LF and returns its bytes, CR LF included.
ORX_API unsigned FormatLineV(char *out, unsigned prefixLen, const char *fmt, va_list ap);

} // namespace OrxLogBlock

#endif
