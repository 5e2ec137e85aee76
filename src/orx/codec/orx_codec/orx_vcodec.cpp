/*
 * Decodes text, blobs and dates from a binary message by moving the cursor of a shared
 * COrxDecodeState. Each step checks that its bytes are there before it reads them, stores the
 * value and then leaves the cursor on the next one, so steps must run in the order the values were
 * written. Text ends at a NUL or follows a 32-bit count, while dates and times are fixed-width
 * digits.
 */
#include "orx/codec/orx_codec/orx_vcodec.h"

#include <ace/OS_Memory.h>

namespace {

// The C library's integer conversion over one fixed-width field: blanks, a sign, digits.
int FieldValue(const char *p, std::size_t n)
{
    // The explicit end matters because fields abut without separators: atoi on "20160105" would
    // take all eight digits as the year. Conversion stops at the first non-digit, so "1a" gives 1
    // and "ab" gives 0.
    const char *end = p + n;
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-'))
        neg = *p++ == '-';
    int v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
        v = v * 10 + (*p - '0');
    return neg ? -v : v;
}

// Where the text at the cursor ends (its NUL), or null when no NUL remains.
const char *FindNul(const COrxDecodeState &state)
{
    // Callers reject an empty state first, so the search starts from a real byte.
    return static_cast<const char *>(std::memchr(state.m_pCursor, '\0', state.Remaining()));
}

// A 32-bit length that must fit in what remains after it; the cursor moves past the length.
int ReadCount(COrxDecodeState &state, uint32_t &count)
{
    if (state.Read(count) != 0)
        return -1;
    // With a count of 5 and 3 bytes left this fails, and the cursor stays behind the count, not
    // back at its start.
    return count <= state.Remaining() ? 0 : -1;
}

} // namespace

int OrxVCodecBindAttr(char *dest, std::size_t capacity, COrxDecodeState &state)
{
    if (!dest || state.AtEnd())
        return -1;
    const char *nul = FindNul(state);
    if (!nul)
        return -1;
    std::size_t n = static_cast<std::size_t>(nul - state.m_pCursor);
    // The NUL needs a place as well: "abc" has n = 3 and requires a capacity of at least 4.
    if (n >= capacity)
        return -1;
    std::memcpy(dest, state.m_pCursor, n + 1);
    state.m_pCursor = nul + 1;
    return 0;
}

int OrxVCodecBindAttr(ORX_CODEC::COrxCStyleString &value, COrxDecodeState &state)
{
    if (state.AtEnd())
        return -1;
    const char *nul = FindNul(state);
    if (!nul)
        return -1;
    // The NUL is left out of the value but consumed below; a lone NUL gives an empty string and
    // moves the cursor by one.
    value.m_str.assign(state.m_pCursor, static_cast<unsigned>(nul - state.m_pCursor));
    state.m_pCursor = nul + 1;
    return 0;
}

int OrxVCodecBindAttr(COrxString &value, COrxDecodeState &state)
{
    uint32_t n = 0;
    if (ReadCount(state, n) != 0)
        return -1;
    value.assign(state.m_pCursor, n);
    state.m_pCursor += n;
    return 0;
}

int OrxVCodecBindAttr(ORX_CODEC::COrxDateTimeString &value, COrxDecodeState &state)
{
    // The cast selects the counted-string overload; without it this function would call itself
    // without end.
    return OrxVCodecBindAttr(static_cast<COrxString &>(value), state);
}

int OrxVCodecBindAttr(ORX_CODEC::COrxBlob &value, COrxDecodeState &state)
{
    uint32_t n = 0;
    // The length is checked against the message before anything is allocated.
    if (ReadCount(state, n) != 0)
        return -1;
    if (n == 0)
        return 0;
    // FreeBuffer releases with ACE_OS::free, so the block must come from the matching allocator.
    // The old bytes are kept until the new ones are ready, so a failed allocation leaves the blob
    // intact.
    unsigned char *bytes = static_cast<unsigned char *>(ACE_OS::malloc(n));
    if (!bytes)
        return -1;
    std::memcpy(bytes, state.m_pCursor, n);
    state.m_pCursor += n;
    // The blob owns what it held before; release it rather than lose it.
    value.FreeBuffer();
    value.m_pData = bytes;
    value.m_nLen = n;
    return 0;
}

int OrxVCodecBindAttr(ORX_CODEC::COrxDate &value, COrxDecodeState &state)
{
    // Eight digits plus the trailing byte, which is required and skipped whatever it holds.
    if (state.Remaining() < 9)
        return -1;
    const char *p = state.m_pCursor;
    value.m_year = static_cast<int16_t>(FieldValue(p, 4));
    // The value is narrowed without a range check: "13" is stored as month 13, and "-5" as 251.
    value.m_month = static_cast<uint8_t>(FieldValue(p + 4, 2));
    value.m_day = static_cast<uint8_t>(FieldValue(p + 6, 2));
    state.m_pCursor += 9;
    return 0;
}

int OrxVCodecBindAttr(ORX_CODEC::COrxTime &value, COrxDecodeState &state)
{
    // Six digits plus the skipped byte.
    if (state.Remaining() < 7)
        return -1;
    const char *p = state.m_pCursor;
    value.m_hour = static_cast<uint8_t>(FieldValue(p, 2));
    value.m_minute = static_cast<uint8_t>(FieldValue(p + 2, 2));
    value.m_second = static_cast<uint8_t>(FieldValue(p + 4, 2));
    state.m_pCursor += 7;
    return 0;
}

int OrxVCodecBindAttr(ORX_CODEC::COrxDateTime &value, COrxDecodeState &state)
{
    // Fourteen digits plus the skipped byte; on failure neither value nor cursor has changed.
    if (state.Remaining() < 15)
        return -1;
    const char *p = state.m_pCursor;
    value.m_year = static_cast<int16_t>(FieldValue(p, 4));
    value.m_month = static_cast<uint8_t>(FieldValue(p + 4, 2));
    value.m_day = static_cast<uint8_t>(FieldValue(p + 6, 2));
    value.m_hour = static_cast<uint8_t>(FieldValue(p + 8, 2));
    value.m_minute = static_cast<uint8_t>(FieldValue(p + 10, 2));
    value.m_second = static_cast<uint8_t>(FieldValue(p + 12, 2));
    state.m_pCursor += 15;
    return 0;
}
