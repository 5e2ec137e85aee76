/*
 * Holds the parts of COrxString that are not inline in the header, together with a
 * locale-independent number formatter. A text lives either in the inline array or in one heap
 * block, and the heap pointer alone tells which, so the code reads and writes through c_str() and
 * text() instead of naming a buffer. Assignments and appends choose the place by length, NewBlock
 * makes the heap blocks, and the trims share KeepRange, which can move a text back inline. Each
 * change leaves the length and a closing NUL in step, which the strchr and strstr searches depend
 * on.
 */
#include "orx/base/orx_string.h"

#include <charconv>
#include <cstdio>

// With the default precision the longest finite double needs 319 characters: sign, 309 digits,
// point and 8 decimals. A precision too large for the work buffer makes to_chars fail and gives an
// empty text.
unsigned OrxFormatFixed(char *buf, std::size_t cap, double v, int precision)
{
    if (cap == 0)
        return 0;
    // to_chars never consults the locale; a fixed 8-decimal double fits in ~330 characters.
    char work[400];
    auto res = std::to_chars(work, work + sizeof work, v, std::chars_format::fixed, precision);
    std::size_t n = res.ec == std::errc() ? static_cast<std::size_t>(res.ptr - work) : 0;
    // Cuts the text to leave room for the NUL; the result counts the characters kept, not those
    // needed as snprintf would.
    if (n >= cap)
        n = cap - 1;
    std::memcpy(buf, work, n);
    buf[n] = '\0';
    return static_cast<unsigned>(n);
}

namespace {
const unsigned kNumberBuffer = 32; // "%.8lf" output keeps its first 31 characters
thread_local short t_shortSlot = 0;
}

// The capacity counts text bytes without the 4-byte header and always exceeds length, so the NUL
// fits: 127 gives 128, 128 gives 192. The caller owns the block and must write the text and its
// NUL. Throws std::bad_alloc when malloc fails.
char *COrxString::NewBlock(unsigned length)
{
    // Smallest multiple of 64 above length.
    int32_t cap = static_cast<int32_t>((static_cast<uint64_t>(length) + 64) & ~uint64_t(63));
    char *block = static_cast<char *>(ACE_OS::malloc(sizeof(int32_t) + static_cast<std::size_t>(cap)));
    if (!block)
        throw std::bad_alloc();
    std::memcpy(block, &cap, sizeof cap);
    return block;
}

void COrxString::assign_impl(const char *src, unsigned count)
{
    // Only called on an object without a heap block.
    if (count < INLINE_SIZE) {
        std::memmove(m_buf, src, count);
        m_buf[count] = '\0';
    } else {
        m_heap = NewBlock(count);
        std::memcpy(m_heap + sizeof(int32_t), src, count);
        m_heap[sizeof(int32_t) + count] = '\0';
    }
    m_len = count;
}

// A null source empties the string. The source may be part of this string's own text, so each
// branch copies it before the block it may lie in is freed.
COrxString &COrxString::assign(const char *src, unsigned count)
{
    if (!src)
        count = 0;
    if (count < INLINE_SIZE) {
        // The source may lie inside our own heap block: copy before freeing it.
        if (m_heap) {
            char tmp[INLINE_SIZE];
            std::memcpy(tmp, src, count);
            Release();
            std::memcpy(m_buf, tmp, count);
        } else if (count) {
            std::memmove(m_buf, src, count);
        }
        m_buf[count] = '\0';
    } else if (m_heap && capacity() > static_cast<int>(count)) {
        // memmove, because the source may overlap the block being reused.
        std::memmove(m_heap + sizeof(int32_t), src, count);
        m_heap[sizeof(int32_t) + count] = '\0';
    } else {
        // The new block is filled before the old one goes, so a failed allocation leaves the
        // string as it was.
        char *block = NewBlock(count);
        std::memcpy(block + sizeof(int32_t), src, count);
        block[sizeof(int32_t) + count] = '\0';
        Release();
        m_heap = block;
    }
    m_len = count;
    return *this;
}

COrxString &COrxString::operator=(char c)
{
    Release();
    m_buf[0] = c;
    m_buf[1] = '\0';
    m_len = 1;
    return *this;
}

// The number has at most 31 characters, so the result is inline whatever the string held before.
COrxString &COrxString::operator=(double v)
{
    char num[kNumberBuffer];
    unsigned n = OrxFormatFixed(num, sizeof num, v);
    Release();
    std::memcpy(m_buf, num, n + 1);
    m_len = n;
    return *this;
}

COrxString &COrxString::operator+=(double v)
{
    char num[kNumberBuffer];
    unsigned n = OrxFormatFixed(num, sizeof num, v);
    return append_impl(num, n);
}

COrxString &COrxString::operator+=(short v)
{
    char num[16];
    int n = std::snprintf(num, sizeof num, "%d", static_cast<int>(v));
    return append_impl(num, static_cast<unsigned>(n));
}

// Moves an inline text to the heap with room for extra more characters. Length and NUL are left to
// append_impl, which adds the new text right after.
void COrxString::AllocateBuffer(unsigned extra)
{
    char *block = NewBlock(m_len + extra);
    std::memcpy(block + sizeof(int32_t), m_buf, m_len);
    m_heap = block;
}

void COrxString::EnlargeBuffer(unsigned extra)
{
    // The sum is taken in 64 bits so that it cannot wrap; the 1 is for the NUL. With capacity 192
    // and length 150, 41 more characters fit, while 42 need a new block of 256.
    if (capacity() >= static_cast<int64_t>(m_len) + extra + 1)
        return;
    char *block = NewBlock(m_len + extra);
    std::memcpy(block + sizeof(int32_t), m_heap + sizeof(int32_t), m_len);
    Release();
    m_heap = block;
}

COrxString &COrxString::append_impl(const char *src, unsigned count)
{
    if (!src || count == 0)
        return *this;
    if (m_len + count < INLINE_SIZE && !m_heap) {
        std::memmove(m_buf + m_len, src, count);
    } else {
        // The source may be our own text: keep a copy while the block moves.
        const char *own_begin = c_str();
        // The range includes the closing NUL. Without the private copy, EnlargeBuffer could free
        // the block that src points into before the bytes are read.
        bool self = src >= own_begin && src < own_begin + m_len + 1;
        char *copy = nullptr;
        if (self) {
            copy = static_cast<char *>(ACE_OS::malloc(count));
            if (!copy)
                throw std::bad_alloc();
            std::memcpy(copy, src, count);
            src = copy;
        }
        if (m_heap)
            EnlargeBuffer(count);
        else
            AllocateBuffer(count);
        std::memcpy(m_heap + sizeof(int32_t) + m_len, src, count);
        if (copy)
            ACE_OS::free(copy);
    }
    m_len += count;
    text()[m_len] = '\0';
    return *this;
}

// An index equal to the length reads the closing NUL; an index beyond it, or any index into an
// empty string, gives 0xFF.
char COrxString::operator[](unsigned index) const
{
    if (m_len == 0 || index > m_len)
        return static_cast<char>(0xFF);
    return c_str()[index];
}

// Compares only the bytes both strings have, as unsigned values, and gives 0 when one is a prefix
// of the other. The ordering operators then settle it by length: "ab" against "abc" gives 0, and 2
// < 3 makes "ab" the smaller.
int COrxString::compare_common(const COrxString &a, const COrxString &b)
{
    unsigned n = a.m_len < b.m_len ? a.m_len : b.m_len;
    int r = std::memcmp(a.c_str(), b.c_str(), n);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool COrxString::operator==(const COrxString &other) const
{
    return m_len == other.m_len && std::memcmp(c_str(), other.c_str(), m_len) == 0;
}

bool COrxString::operator<(const COrxString &other) const
{
    int r = compare_common(*this, other);
    return r < 0 || (r == 0 && m_len < other.m_len);
}

bool COrxString::operator>(const COrxString &other) const
{
    int r = compare_common(*this, other);
    if (m_len > other.m_len)
        return r >= 0;
    return r > 0;
}

// strchr stops at the first NUL, so text behind an embedded NUL is not searched.
unsigned COrxString::find(char c, unsigned start) const
{
    if (start >= m_len)
        return npos;
    const char *s = c_str();
    const char *hit = std::strchr(s + start, c);
    return hit ? static_cast<unsigned>(hit - s) : npos;
}

// An empty string yields npos even for an empty pattern; in a non-empty one an empty pattern is
// found at 0.
unsigned COrxString::find(const COrxString &other) const
{
    if (m_len == 0)
        return npos;
    const char *s = c_str();
    const char *hit = std::strstr(s, other.c_str());
    return hit ? static_cast<unsigned>(hit - s) : npos;
}

unsigned COrxString::find_r(char c) const
{
    const char *s = c_str();
    const char *hit = std::strrchr(s, c);
    return hit ? static_cast<unsigned>(hit - s) : npos;
}

// Expects from + count to lie within the current length, which the trims ensure by clamping.
void COrxString::KeepRange(unsigned from, unsigned count)
{
    // Moves back inline once the rest fits there.
    if (m_heap && count < INLINE_SIZE) {
        std::memcpy(m_buf, m_heap + sizeof(int32_t) + from, count);
        Release();
    } else if (from != 0) {
        // Source and target overlap within one buffer, hence memmove.
        std::memmove(text(), text() + from, count);
    }
    m_len = count;
    // text() is asked again here because Release may have switched the string to its inline
    // buffer.
    text()[count] = '\0';
}

void COrxString::TrimLeft(unsigned n)
{
    if (n != 0)
        KeepRange(n >= m_len ? 0 : n, n >= m_len ? 0 : m_len - n);
}

void COrxString::TrimRight(unsigned n)
{
    if (n != 0)
        KeepRange(0, n >= m_len ? 0 : m_len - n);
}

void COrxString::TrimLeft()
{
    const char *s = c_str();
    unsigned n = 0;
    while (n < m_len && s[n] == ' ')
        ++n;
    TrimLeft(n);
}

void COrxString::TrimRight()
{
    const char *s = c_str();
    unsigned n = 0;
    while (n < m_len && s[m_len - 1 - n] == ' ')
        ++n;
    TrimRight(n);
}

// Changes ASCII letters only, whatever the locale; bytes of multibyte characters in the ASCII
// letter range change too.
void COrxString::MakeLower()
{
    char *s = text();
    for (unsigned i = 0; i < m_len; ++i)
        if (s[i] >= 'A' && s[i] <= 'Z')
            s[i] = static_cast<char>(s[i] - 'A' + 'a');
}

void COrxString::MakeUpper()
{
    char *s = text();
    for (unsigned i = 0; i < m_len; ++i)
        if (s[i] >= 'a' && s[i] <= 'z')
            s[i] = static_cast<char>(s[i] - 'a' + 'A');
}

// A range that runs past the end gives an empty result, not a shortened one: position 3 with
// length 3 in a 5-character string is empty. Only npos means "to the end". out may be this string,
// since assign copes with overlap.
void COrxString::substr(COrxString &out, unsigned pos, unsigned len) const
{
    if (len == npos) {
        if (pos >= m_len)
            out.assign("", 0);
        else
            out.assign(c_str() + pos, m_len - pos);
        return;
    }
    if (static_cast<uint64_t>(pos) + len > m_len) {
        out.assign("", 0);
        return;
    }
    out.assign(c_str() + pos, len);
}

COrxString COrxString::substr(unsigned pos, unsigned len) const
{
    COrxString out;
    substr(out, pos, len);
    return out;
}

COrxString &operator<<(COrxString &s, double v)
{
    s = v;
    return s;
}

COrxString &operator<<(COrxString &s, short v)
{
    t_shortSlot = v;
    return s;
}
