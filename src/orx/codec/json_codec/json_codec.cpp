/*
 * Writes JSON into a growing byte buffer and reads JSON in place from a text the caller supplies.
 * The writer calls append to one SJsonWriter, and the caller orders them so that tokens, names and
 * commas form valid JSON. The reader is a cursor over the text: each call skips blanks, looks at
 * the first byte of the next token and moves the position. Strings are unescaped inside that same
 * text, so results are views into it. The JsonBindAttr overloads tie C++ values to both sides: one
 * set writes, one reads and returns 0 or -1, and one resets.
 */
#include "orx/codec/json_codec/json_codec.h"

#include "orx/base/orx_hex.h"
#include "orx/log/orx_log.h"

#include <cerrno>
#include <charconv>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace {

const uint32_t kInitialCapacity = 10240;
const unsigned kNumberText = 32; // "%.8lf" output keeps its first 31 characters

// ---------------------------------------------------------------- writer

void Regrow(SJsonWriter *w, uint64_t newCapacity)
{
    // Checked before anything is allocated, because capacity is kept in 32 bits and would
    // otherwise wrap.
    if (newCapacity > std::numeric_limits<uint32_t>::max())
        throw std::length_error("json writer buffer too large");
    // The new block is obtained before the old one is released, so if the allocation throws, the
    // writer still holds its old text.
    char *buf = new char[static_cast<std::size_t>(newCapacity)];
    if (w->length)
        std::memcpy(buf, w->text, w->length);
    delete[] w->text;
    w->text = buf;
    w->capacity = static_cast<uint32_t>(newCapacity);
}

// One byte: double when full.
inline void PutByte(SJsonWriter *w, char c)
{
    // A zero capacity would stay zero when doubled, so it grows to 1 instead.
    if (w->length >= w->capacity)
        Regrow(w, uint64_t(w->capacity) * 2 + (w->capacity == 0 ? 1 : 0));
    w->text[w->length++] = c;
}

// A run of n bytes written as one piece: capacity x 2 + n when it does not fit.
inline void PutRun(SJsonWriter *w, const char *bytes, unsigned n)
{
    // The subtraction cannot wrap because length never exceeds capacity. With capacity 10240,
    // length 10238 and a run of 4, only 2 bytes are free and the buffer grows to 20484.
    if (w->capacity - w->length < n)
        Regrow(w, uint64_t(w->capacity) * 2 + n);
    if (n)
        std::memcpy(w->text + w->length, bytes, n);
    w->length += n;
}

// A run of bytes each written under the one-byte rule (fills, doubles, fills ...).
inline void PutBytes(SJsonWriter *w, const char *bytes, unsigned n)
{
    // The result matches calling PutByte n times, but copies in blocks. With capacity 4, length 3
    // and n = 10: one byte fills the buffer, it grows to 8 and takes 4, then grows to 16 and takes
    // the last 5, ending at length 13.
    while (n) {
        if (w->length >= w->capacity)
            Regrow(w, uint64_t(w->capacity) * 2 + (w->capacity == 0 ? 1 : 0));
        unsigned room = w->capacity - w->length;
        unsigned k = n < room ? n : room;
        std::memcpy(w->text + w->length, bytes, k);
        w->length += k;
        bytes += k;
        n -= k;
    }
}

// 0: written raw; 'u': \u00XX; otherwise the letter after the backslash.
struct EscapeTable {
    char v[256];
};
// Built at compile time. Bytes from 0x80 up keep the value 0, so UTF-8 sequences are written
// unchanged, and so is the slash, which JSON does not require to be escaped.
constexpr EscapeTable MakeEscapeTable()
{
    EscapeTable t{};
    // The generic form is set for all control bytes first; the short letters below then replace it
    // for five of them, so this order matters.
    for (int c = 0; c < 0x20; ++c)
        t.v[c] = 'u';
    t.v[0x08] = 'b';
    t.v[0x09] = 't';
    t.v[0x0A] = 'n';
    t.v[0x0C] = 'f';
    t.v[0x0D] = 'r';
    t.v['"'] = '"';
    t.v['\\'] = '\\';
    return t;
}
constexpr EscapeTable kEscape = MakeEscapeTable();

// Integers are written in place when the longest fits; otherwise as one run, which grows the
// buffer by the run rule.
template <class I> void WriteInteger(I v, SJsonWriter *w)
{
    if (json_writer_put_integer(v, w))
        return;
    // The error code of to_chars is not looked at, so the room has to hold the longest value of
    // any type used here: 20 characters, as in -9223372036854775808.
    char buf[ORX_JSON_INTEGER_ROOM];
    const char *end = std::to_chars(buf, buf + ORX_JSON_INTEGER_ROOM, v).ptr;
    PutRun(w, buf, static_cast<unsigned>(end - buf));
}

void WriteFloating(double v, SJsonWriter *w)
{
    // No JSON text exists for these; a null keeps the peer's default instead of breaking the message.
    if (!std::isfinite(v)) {
        json_writer_write_null(w);
        return;
    }
    char buf[kNumberText];
    unsigned n = OrxFormatFixed(buf, sizeof buf, v);
    PutRun(w, buf, n);
}

// ---------------------------------------------------------------- reader

// Token kind of each byte value; 0xFF reads as the end of the text.
struct KindTable {
    signed char v[256];
};
constexpr KindTable MakeKindTable()
{
    KindTable t{};
    // Every byte starts as OTHER and the assignments below override single entries, so this loop
    // has to come first.
    for (int c = 0; c < 256; ++c)
        t.v[c] = JSON_TOKEN_OTHER;
    t.v['{'] = JSON_TOKEN_OBJECT_BEGIN;
    t.v['}'] = JSON_TOKEN_OBJECT_END;
    t.v['['] = JSON_TOKEN_ARRAY_BEGIN;
    t.v[']'] = JSON_TOKEN_ARRAY_END;
    t.v[','] = JSON_TOKEN_COMMA;
    t.v[':'] = JSON_TOKEN_COLON;
    t.v['"'] = JSON_TOKEN_STRING;
    t.v['-'] = JSON_TOKEN_NUMBER;
    for (int c = '0'; c <= '9'; ++c)
        t.v[c] = JSON_TOKEN_NUMBER;
    // The first letter alone picks the kind; the full spelling is checked later by
    // json_reader_get_boolean and json_reader_get_null.
    t.v['t'] = JSON_TOKEN_BOOLEAN;
    t.v['f'] = JSON_TOKEN_BOOLEAN;
    t.v['n'] = JSON_TOKEN_NULL;
    t.v[0xFF] = JSON_TOKEN_END;
    return t;
}
constexpr KindTable kKind = MakeKindTable();

// Accepts what ReadByte and PeekByte return: a byte value up to 255, or -1, which must not be used
// as an index.
inline int KindOf(int c) { return c < 0 ? static_cast<int>(JSON_TOKEN_END) : kKind.v[c]; }

inline bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The byte at the position, advancing; -1 at the end (no advance) and for a 0xFF byte.
inline int ReadByte(SJsonReader *r)
{
    if (r->position >= r->length)
        return -1;
    // The position moves past a 0xFF byte even though -1 is returned, unlike at the real end of
    // the text. The cast to unsigned keeps bytes from 0x80 up from looking like -1.
    unsigned char c = static_cast<unsigned char>(r->text[r->position++]);
    return c == 0xFF ? -1 : c;
}

// Same result as ReadByte, but the position stays put in every case, so the token can still be
// read whole.
inline int PeekByte(const SJsonReader *r)
{
    if (r->position >= r->length)
        return -1;
    unsigned char c = static_cast<unsigned char>(r->text[r->position]);
    return c == 0xFF ? -1 : c;
}

inline void SkipBlanks(SJsonReader *r)
{
    while (r->position < r->length && IsBlank(static_cast<unsigned char>(r->text[r->position])))
        ++r->position;
}

// Bytes that end a plain stretch inside a string. Raw control bytes, line breaks included, count
// as plain.
inline bool IsPlainStringByte(unsigned char c) { return c != '"' && c != '\\' && c != 0xFF; }

// Only tells which bytes belong to a number token, not whether their order makes sense: "1-2" is
// taken as one token, and the conversion that follows decides how much of it is used.
inline bool IsNumberByte(int c)
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// Four hex digits at p (bounded by end) as a code unit, or -1.
inline long Hex4(const char *p, const char *end)
{
    if (end - p < 4)
        return -1;
    long v = 0;
    for (int i = 0; i < 4; ++i) {
        int h = OrxHexValue(static_cast<unsigned char>(p[i]));
        if (h < 0)
            return -1;
        // "00e9" gives 0, 0, 14, then 14 * 16 + 9 = 233.
        v = v * 16 + h;
    }
    return v;
}

// Writes one to four bytes, so out needs room for four. For 0xE9 the second branch gives 0xC0 | 3
// and 0x80 | 0x29, that is C3 A9.
inline unsigned PutUtf8(char *out, unsigned long cp)
{
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// Decodes \uXXXX (and a following low surrogate) at src, which points at the backslash.
// Returns the bytes consumed (0 when the escape is not a valid \u form) and writes the
// UTF-8 bytes at *out.
unsigned DecodeUnicodeEscape(const char *src, const char *end, char *utf8, unsigned &outLen)
{
    // The caller has already seen the backslash and the u, so src + 2 is at most end, and Hex4
    // checks the rest.
    long hi = Hex4(src + 2, end);
    if (hi < 0)
        return 0;
    unsigned long cp = static_cast<unsigned long>(hi);
    unsigned used = 6;
    if (hi >= 0xD800 && hi <= 0xDBFF) {
        long lo = -1;
        // The second escape needs 12 bytes counted from src, so its backslash and u are only
        // looked at once they are known to lie inside the text.
        if (end - src >= 12 && src[6] == '\\' && src[7] == 'u')
            lo = Hex4(src + 8, end);
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
            // Each half carries 10 bits. For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((static_cast<unsigned long>(hi) - 0xD800) << 10) +
                 (static_cast<unsigned long>(lo) - 0xDC00);
            used = 12;
        } else {
            cp = 0xFFFD; // a lone high surrogate has no UTF-8 form
        }
    } else if (hi >= 0xDC00 && hi <= 0xDFFF) {
        cp = 0xFFFD;
    }
    // The output is never longer than the escape: at most 3 bytes for 6 consumed, or 4 for 12.
    // This is what lets the caller write it over the same text.
    outLen = PutUtf8(utf8, cp);
    return used;
}

// The bytes that unescaping freed, [w, closing quote], become the closing quote and blanks,
// which every later read skips. Moving the rest of the text left instead would cost time in
// proportion to the text for each escaped string: quadratic on a hostile text.
inline void CloseGap(SJsonReader *r, uint32_t w, uint32_t quote)
{
    // Nothing to do when no escape was shortened. Otherwise the region keeps its size, so
    // positions after it stay valid. For a\nb the quote moves one byte left and a single blank
    // takes its old place.
    if (quote > w) {
        r->text[w] = '"';
        std::memset(r->text + w + 1, ' ', quote - w);
    }
}

// Skips a string whose opening quote is consumed, honouring escapes; no unescaping.
int SkipRawString(SJsonReader *r)
{
    for (;;) {
        int c = ReadByte(r);
        if (c == -1)
            return -1;
        if (c == '"')
            return 0;
        if (c == '\\' && ReadByte(r) == -1)
            return -1;
    }
}

// Expects the position at the opening bracket, which is read here and brings count to 1. Only
// brackets of the open and close kind move count, while depth follows both kinds. For [{"a":[1]}]
// with square brackets, count goes 1, 2, 1, 0 and the last bracket ends the skip.
int SkipContainer(SJsonReader *r, int open, int close)
{
    int count = 0;
    // Starts from the reader's own depth, so levels already entered count towards the limit. The
    // copy is local and the reader's value is left as it was.
    unsigned depth = r->depth;
    for (;;) {
        SkipBlanks(r);
        int c = ReadByte(r);
        switch (c) {
        case -1:
            return -1;
        case '"':
            // Strings are stepped over whole, so that brackets inside them are not counted.
            if (SkipRawString(r) != 0)
                return -1;
            break;
        case '{':
        case '[':
            if (++depth > ORX_JSON_MAX_DEPTH)
                return -1;
            if (c == open)
                ++count;
            break;
        case '}':
        case ']':
            if (depth > r->depth)
                --depth;
            if (c == close && --count == 0)
                return 0;
            break;
        default:
            break;
        }
    }
}

// The C library's integer conversion within [p, end): blanks, sign, digits.
long long BoundedAtoi(const char *p, const char *end)
{
    // The range from tab to carriage return covers the other blank characters that the C library
    // skips.
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-'))
        neg = *p++ == '-';
    long long v = 0;
    // Once v reaches 1000000000000, further digits are passed over without being added, so v stays
    // below ten times that and cannot overflow. With no digits at all the result is 0.
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
        if (v < 1000000000000LL)
            v = v * 10 + (*p - '0');
    return neg ? -v : v;
}

template <class T> int ReadInteger(T &out, SJsonReader *r)
{
    // out is written only on success. A token starts with a digit or a minus, so no leading plus
    // has to be handled.
    st_json_buf v;
    if (json_reader_get_number(v, r) != 0)
        return -1;
    const char *p = v.ptr;
    const char *end = v.ptr + v.len;
    bool neg = false;
    if (p < end && *p == '-') {
        neg = true;
        ++p;
    }
    // Digits up to the first other byte ("12.5" reads as 12, "-12.5" as -12).
    unsigned long long mag = 0;
    bool over = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        unsigned d = static_cast<unsigned>(*p - '0');
        // Tests before multiplying, so mag itself never wraps. At mag = 1844674407370955161 a
        // further digit 5 still fits, giving the largest 64-bit value, while 6 sets over.
        if (mag > (std::numeric_limits<unsigned long long>::max() - d) / 10)
            over = true;
        else
            mag = mag * 10 + d;
    }
    typedef typename std::make_unsigned<T>::type U;
    const unsigned long long maxPos = static_cast<unsigned long long>(std::numeric_limits<T>::max());
    // The negative side of a signed type reaches one further than the positive: 32768 against
    // 32767 for short. For unsigned types it is 0, so "-0" is accepted and "-1" is refused.
    const unsigned long long maxNeg = std::is_signed<T>::value ? maxPos + 1 : 0;
    if (over || (neg ? mag > maxNeg : mag > maxPos)) {
        ORX_LOG_INFO("json number %.*s is out of range", static_cast<int>(v.len), v.ptr);
        return -1;
    }
    // The negation is done in the unsigned type because the magnitude of the smallest value, such
    // as 32768 for short, has no positive counterpart in T.
    out = neg ? static_cast<T>(U(0) - static_cast<U>(mag)) : static_cast<T>(mag);
    return 0;
}

// Created once on first use and then shared by all calls, since creating a locale for each number
// would be wasteful. It is kept for the life of the process.
locale_t CLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// Converts the number token within its bounds, independent of the process locale. Like the C
// library's conversion it takes the longest leading number ("1.5e" is 1.5, "-" is 0).
int ReadDouble(double &out, SJsonReader *r)
{
    st_json_buf v;
    if (json_reader_get_number(v, r) != 0)
        return -1;
    double d = 0;
    std::from_chars_result res = std::from_chars(v.ptr, v.ptr + v.len, d, std::chars_format::general);
    // No digits were found, as with a lone minus, and the value counts as 0.
    if (res.ec == std::errc::invalid_argument) {
        d = 0;
    } else if (res.ec == std::errc::result_out_of_range) {
        // Too large, or so small it rounds to zero: a terminated copy tells which.
        std::string copy(v.ptr, static_cast<std::size_t>(res.ptr - v.ptr));
        d = strtod_l(copy.c_str(), nullptr, CLocale());
    }
    if (std::isinf(d)) {
        ORX_LOG_INFO("json number %.*s is out of range", static_cast<int>(v.len), v.ptr);
        return -1;
    }
    out = d;
    return 0;
}

// Reads numbers at fixed offsets in a string. minLen has to reach past the last offset, so that
// every start lies inside the view; it also refuses the -1 length that json_reader_get_string can
// return. Separators are stepped over by offset and not compared.
int ReadFieldsFromString(SJsonReader *r, int minLen, const int *offsets, int count, long long *fields)
{
    st_json_buf v;
    if (json_reader_get_string(v, r) != 0 || !v.ptr || v.len < minLen)
        return -1;
    const char *end = v.ptr + v.len;
    for (int i = 0; i < count; ++i)
        fields[i] = BoundedAtoi(v.ptr + offsets[i], end);
    return 0;
}

} // namespace

// ---------------------------------------------------------------- writer API

SJsonWriter *create_json_writer()
{
    // Both allocations report failure as null rather than by throwing, and a writer without its
    // buffer is released again. Later growth, in contrast, throws. The caller releases the result
    // with json_writer_free.
    SJsonWriter *w = new (std::nothrow) SJsonWriter;
    if (!w)
        return nullptr;
    w->text = new (std::nothrow) char[kInitialCapacity];
    if (!w->text) {
        delete w;
        return nullptr;
    }
    w->capacity = kInitialCapacity;
    w->length = 0;
    return w;
}

void json_writer_free(SJsonWriter *writer)
{
    if (!writer)
        return;
    delete[] writer->text;
    delete writer;
}

void json_writer_write_start_token(SJsonWriter *writer) { PutByte(writer, '{'); }

void json_writer_write_end_token(SJsonWriter *writer)
{
    // Callers may put a comma after every member, the last included: {"a":1, closes as {"a":1}.
    if (writer->length && writer->text[writer->length - 1] == ',')
        --writer->length;
    PutByte(writer, '}');
}

void json_writer_write_array_start_token(SJsonWriter *writer) { PutByte(writer, '['); }
// Unlike the object end, this removes no trailing comma, so commas may only be written between
// elements.
void json_writer_write_array_end_token(SJsonWriter *writer) { PutByte(writer, ']'); }
void json_writer_write_comma(SJsonWriter *writer) { PutByte(writer, ','); }
void json_writer_write_null(SJsonWriter *writer) { PutRun(writer, "null", 4); }

// The name goes out without escaping, so it must hold no quote, backslash or control byte.
// json_reader_get_name does not unescape names either.
void json_writer_write_name(const char *name, unsigned len, SJsonWriter *writer)
{
    // Written in one piece when it fits (it runs for every member written); otherwise byte,
    // run, byte, byte, each growing the buffer by its own rule.
    if (json_writer_put_name(name, len, writer))
        return;
    PutByte(writer, '"');
    PutRun(writer, name, len);
    PutByte(writer, '"');
    PutByte(writer, ':');
}

void json_writer_write_string(const char *text, unsigned len, SJsonWriter *writer)
{
    PutByte(writer, '"');
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + len;
    while (p < end) {
        const unsigned char *run = p;
        while (p < end && !kEscape.v[*p])
            ++p;
        if (p > run)
            PutBytes(writer, reinterpret_cast<const char *>(run), static_cast<unsigned>(p - run));
        if (p == end)
            break;
        char e = kEscape.v[*p];
        if (e == 'u') {
            static const char hex[] = "0123456789abcdef";
            char esc[6] = {'\\', 'u', '0', '0', hex[*p >> 4], hex[*p & 0x0F]};
            PutRun(writer, esc, 6);
        } else {
            char esc[2] = {'\\', e};
            PutRun(writer, esc, 2);
        }
        ++p;
    }
    PutByte(writer, '"');
}

void json_writer_write_boolean(const bool &value, SJsonWriter *writer)
{
    if (value)
        PutRun(writer, "true", 4);
    else
        PutRun(writer, "false", 5);
}

// Raw output: the bytes go in as they are, so the caller has to supply valid JSON.
void json_write_buffer(const char *bytes, unsigned len, SJsonWriter *writer) { PutRun(writer, bytes, len); }
void json_write_buffer(char byte, SJsonWriter *writer) { PutByte(writer, byte); }

// ---------------------------------------------------------------- reader API

SJsonReader *create_json_reader(char *text, unsigned len)
{
    SJsonReader *r = new (std::nothrow) SJsonReader;
    if (!r)
        return nullptr;
    r->text = text;
    // A null text counts as empty, so every read meets the end and never touches the pointer.
    r->length = text ? len : 0;
    r->position = 0;
    r->depth = 0;
    return r;
}

// Releases the reader alone; the text stays with the caller.
void json_reader_free(SJsonReader *reader) { delete reader; }

int json_reader_next(SJsonReader *reader)
{
    SkipBlanks(reader);
    // The token's first byte is consumed. After a string token the position is therefore just
    // behind the opening quote, where the string and name readers start.
    return KindOf(ReadByte(reader));
}

int json_reader_next_no_move(SJsonReader *reader)
{
    // Blanks are skipped for good; only the token itself stays unread.
    SkipBlanks(reader);
    return KindOf(PeekByte(reader));
}

int json_reader_get_name(st_json_buf &name, SJsonReader *reader)
{
    // The byte is consumed even when it is not the expected one, so a caller that wants to detect
    // a closing brace has to peek first. One comma before the name is accepted, which lets the
    // same call serve the first and the later members. The colon is left for the next step.
    int tok = json_reader_next(reader);
    if (tok == JSON_TOKEN_COMMA)
        tok = json_reader_next(reader);
    if (tok != JSON_TOKEN_STRING)
        return -1;
    // No escapes in names: the first quote closes it.
    const uint32_t start = reader->position;
    const char *t = reader->text;
    uint32_t p = start;
    while (p < reader->length && t[p] != '"' && static_cast<unsigned char>(t[p]) != 0xFF)
        ++p;
    if (p >= reader->length || t[p] != '"') {
        // Stopping before the end means a 0xFF byte, and the position goes past it.
        reader->position = p < reader->length ? p + 1 : p;
        return -1;
    }
    // A view into the text with no terminating zero.
    name.ptr = reader->text + start;
    name.len = static_cast<int32_t>(p - start);
    reader->position = p + 1;
    return 0;
}

// Gives a view of the unescaped bytes, not zero-terminated. On failure part of the text may
// already have been rewritten, so the same string cannot be read again.
int json_reader_get_string(st_json_buf &value, SJsonReader *reader)
{
    if (json_reader_next(reader) != JSON_TOKEN_STRING)
        return -1;
    char *t = reader->text;
    const uint32_t start = reader->position;
    if (start >= reader->length) {
        // The opening quote was the last byte: an empty view that every binder refuses.
        value.ptr = t + start;
        value.len = -1;
        return 0;
    }
    uint32_t w = start; // where the next unescaped byte goes
    uint32_t rd = start;
    const uint32_t len = reader->length;
    for (;;) {
        // Plain bytes: nothing to move until the first escape has been removed.
        if (w == rd) {
            while (rd < len && IsPlainStringByte(static_cast<unsigned char>(t[rd])))
                ++rd;
            w = rd;
        } else {
            while (rd < len && IsPlainStringByte(static_cast<unsigned char>(t[rd])))
                t[w++] = t[rd++];
        }
        if (rd >= len)
            break;
        unsigned char c = static_cast<unsigned char>(t[rd]);
        if (c == 0xFF)
            break;
        if (c == '"') {
            // Must run before the position moves on, while w and rd still mark the gap.
            CloseGap(reader, w, rd);
            value.ptr = t + start;
            value.len = static_cast<int32_t>(w - start);
            reader->position = rd + 1;
            return 0;
        }
        // c is a backslash here.
        if (rd + 1 >= len)
            break;
        unsigned char e = static_cast<unsigned char>(t[rd + 1]);
        char mapped = 0;
        switch (e) {
        case '"': mapped = '"'; break;
        case '/': mapped = '/'; break;
        case '\\': mapped = '\\'; break;
        case 'b': mapped = '\b'; break;
        case 'f': mapped = '\f'; break;
        case 'n': mapped = '\n'; break;
        case 'r': mapped = '\r'; break;
        case 't': mapped = '\t'; break;
        default: break;
        }
        // None of the single-letter escapes maps to 0, so 0 can stand for no match.
        if (mapped) {
            t[w++] = mapped;
            rd += 2;
            continue;
        }
        if (e == 'u') {
            char utf8[4];
            unsigned n = 0;
            unsigned used = DecodeUnicodeEscape(t + rd, t + len, utf8, n);
            if (used) {
                std::memcpy(t + w, utf8, n);
                w += n;
                rd += used;
                continue;
            }
        }
        // The 0xFF byte ends the text. Stepping onto it lets the code after the loop place the
        // position just behind it.
        if (e == 0xFF) {
            t[w++] = '\\';
            ++rd;
            break;
        }
        // Not an escape: both bytes stay.
        t[w++] = '\\';
        t[w++] = static_cast<char>(e);
        rd += 2;
    }
    // After a failure the position is behind the byte that stopped the scan, or at the end of the
    // text.
    reader->position = rd < len ? rd + 1 : len;
    return -1;
}

int json_reader_get_number(st_json_buf &value, SJsonReader *reader)
{
    if (json_reader_next_no_move(reader) != JSON_TOKEN_NUMBER)
        return -1;
    // The token was only peeked at, so position still points to its first byte, which is known to
    // be a digit or a minus. The scan can start one further.
    uint32_t start = reader->position;
    uint32_t p = start + 1;
    while (p < reader->length && IsNumberByte(static_cast<unsigned char>(reader->text[p])))
        ++p;
    value.ptr = reader->text + start;
    value.len = static_cast<int32_t>(p - start);
    reader->position = p;
    return 0;
}

int json_reader_get_boolean(bool &value, SJsonReader *reader)
{
    if (json_reader_next_no_move(reader) != JSON_TOKEN_BOOLEAN)
        return -1;
    // Four bytes settle "true", and a fifth is read only when they do not match. At the end of the
    // text ReadByte gives -1, which equals no letter, so a cut-off word fails.
    int c[5];
    for (int i = 0; i < 4; ++i)
        c[i] = ReadByte(reader);
    if (c[0] == 't' && c[1] == 'r' && c[2] == 'u' && c[3] == 'e') {
        value = true;
        return 0;
    }
    c[4] = ReadByte(reader);
    // value is not written for false, so the caller has to set it to false beforehand.
    if (c[0] == 'f' && c[1] == 'a' && c[2] == 'l' && c[3] == 's' && c[4] == 'e')
        return 0;
    return -1;
}

int json_reader_get_null(SJsonReader *reader)
{
    if (json_reader_next_no_move(reader) != JSON_TOKEN_NULL)
        return -1;
    int c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = ReadByte(reader);
    return (c[0] == 'n' && c[1] == 'u' && c[2] == 'l' && c[3] == 'l') ? 0 : -1;
}

// Tells whether four hex digits stand at pos with no backslash directly before them. The text is
// not changed. With len 6 the last possible pos is 2.
bool json_UTF8_convert(char *text, int pos, int len)
{
    if (!text || pos < 0 || pos > len - 4)
        return false;
    if (pos > 0 && text[pos - 1] == '\\')
        return false;
    for (int i = 0; i < 4; ++i)
        if (OrxHexValue(static_cast<unsigned char>(text[pos + i])) < 0)
            return false;
    return true;
}

namespace JSON_CODE {

// Skips the value of a member whose name has just been read, starting with the colon. The kind is
// peeked at, so each reader below still finds its token complete, and SkipContainer finds its
// opening bracket.
int SkipNode(SJsonReader *reader)
{
    if (json_reader_next(reader) != JSON_TOKEN_COLON)
        return -1;
    st_json_buf v;
    bool b = false;
    switch (json_reader_next_no_move(reader)) {
    case JSON_TOKEN_STRING:
        // The string is unescaped in the text even though its view is dropped. Strings inside a
        // skipped object or array are stepped over unchanged.
        return json_reader_get_string(v, reader);
    case JSON_TOKEN_NUMBER:
        return json_reader_get_number(v, reader);
    case JSON_TOKEN_BOOLEAN:
        return json_reader_get_boolean(b, reader);
    case JSON_TOKEN_NULL:
        return json_reader_get_null(reader);
    case JSON_TOKEN_OBJECT_BEGIN:
        return SkipContainer(reader, '{', '}');
    case JSON_TOKEN_ARRAY_BEGIN:
        return SkipContainer(reader, '[', ']');
    default:
        return -1;
    }
}

} // namespace JSON_CODE

// ---------------------------------------------------------------- binding: write

void JsonBindAttr(const COrxString &value, SJsonWriter *writer)
{
    json_writer_write_string(value.c_str(), value.length(), writer);
}
void JsonBindAttr(short value, SJsonWriter *writer) { WriteInteger(value, writer); }
void JsonBindAttr(int value, SJsonWriter *writer) { WriteInteger(value, writer); }
void JsonBindAttr(long long value, SJsonWriter *writer) { WriteInteger(value, writer); }
void JsonBindAttr(unsigned short value, SJsonWriter *writer) { WriteInteger(value, writer); }
void JsonBindAttr(unsigned int value, SJsonWriter *writer) { WriteInteger(value, writer); }
void JsonBindAttr(unsigned long long value, SJsonWriter *writer) { WriteInteger(value, writer); }
void JsonBindAttr(float value, SJsonWriter *writer) { WriteFloating(value, writer); }
void JsonBindAttr(double value, SJsonWriter *writer) { WriteFloating(value, writer); }
void JsonBindAttr(bool value, SJsonWriter *writer) { json_writer_write_boolean(value, writer); }

void JsonBindAttr(const ORX_CODEC::COrxTime &value, SJsonWriter *writer)
{
    char buf[64];
    // Three numbers of at most 11 characters and two separators need 35 bytes, so n stays below
    // the buffer size and can serve as the length.
    int n = std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", value.m_hour, value.m_minute, value.m_second);
    json_writer_write_string(buf, static_cast<unsigned>(n), writer);
}

void JsonBindAttr(const ORX_CODEC::COrxDate &value, SJsonWriter *writer)
{
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", value.m_year, value.m_month, value.m_day);
    json_writer_write_string(buf, static_cast<unsigned>(n), writer);
}

void JsonBindAttr(const ORX_CODEC::COrxDateTime &value, SJsonWriter *writer)
{
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", value.m_year, value.m_month,
                          value.m_day, value.m_hour, value.m_minute, value.m_second);
    json_writer_write_string(buf, static_cast<unsigned>(n), writer);
}

// ---------------------------------------------------------------- binding: read

int JsonBindAttr(COrxString &value, SJsonReader *reader)
{
    st_json_buf v;
    // The negative length marks a string cut off right after its opening quote. An empty string
    // has length 0 and is accepted.
    if (json_reader_get_string(v, reader) != 0 || !v.ptr || v.len < 0)
        return -1;
    value.assign(v.ptr, static_cast<unsigned>(v.len));
    return 0;
}

int JsonBindAttr(short &value, SJsonReader *reader) { return ReadInteger(value, reader); }
int JsonBindAttr(int &value, SJsonReader *reader) { return ReadInteger(value, reader); }
int JsonBindAttr(long long &value, SJsonReader *reader) { return ReadInteger(value, reader); }
int JsonBindAttr(unsigned short &value, SJsonReader *reader) { return ReadInteger(value, reader); }
int JsonBindAttr(unsigned int &value, SJsonReader *reader) { return ReadInteger(value, reader); }
int JsonBindAttr(unsigned long long &value, SJsonReader *reader) { return ReadInteger(value, reader); }

int JsonBindAttr(float &value, SJsonReader *reader)
{
    double d = 0;
    if (ReadDouble(d, reader) != 0)
        return -1;
    // Tested before the cast, because converting a double outside the range of float is undefined.
    // 1e39 is refused here.
    if (std::fabs(d) > FLT_MAX) {
        ORX_LOG_INFO("json number %g is out of range for a float", d);
        return -1;
    }
    value = static_cast<float>(d);
    return 0;
}

int JsonBindAttr(double &value, SJsonReader *reader) { return ReadDouble(value, reader); }

int JsonBindAttr(bool &value, SJsonReader *reader)
{
    // json_reader_get_boolean writes only for true, so the false case depends on this line. A
    // failed read therefore leaves false, whereas the other overloads leave value as it was.
    value = false;
    return json_reader_get_boolean(value, reader);
}

int JsonBindAttr(ORX_CODEC::COrxTime &value, SJsonReader *reader)
{
    static const int offsets[] = {0, 3, 6};
    long long f[3];
    if (ReadFieldsFromString(reader, 8, offsets, 3, f) != 0)
        return -1;
    value.m_hour = static_cast<uint8_t>(f[0]);
    value.m_minute = static_cast<uint8_t>(f[1]);
    value.m_second = static_cast<uint8_t>(f[2]);
    return 0;
}

int JsonBindAttr(ORX_CODEC::COrxDate &value, SJsonReader *reader)
{
    // Offsets of year, month and day in "2024-05-06". A longer string also passes, so a full date
    // and time yields its date part.
    static const int offsets[] = {0, 5, 8};
    long long f[3];
    if (ReadFieldsFromString(reader, 10, offsets, 3, f) != 0)
        return -1;
    value.m_year = static_cast<int16_t>(f[0]);
    value.m_month = static_cast<uint8_t>(f[1]);
    value.m_day = static_cast<uint8_t>(f[2]);
    return 0;
}

int JsonBindAttr(ORX_CODEC::COrxDateTime &value, SJsonReader *reader)
{
    // Matches the layout "2024-05-06 07:08:09", 19 characters long. The separators are not
    // compared, so a T between date and time reads the same.
    static const int offsets[] = {0, 5, 8, 11, 14, 17};
    long long f[6];
    if (ReadFieldsFromString(reader, 19, offsets, 6, f) != 0)
        return -1;
    value.m_year = static_cast<int16_t>(f[0]);
    value.m_month = static_cast<uint8_t>(f[1]);
    value.m_day = static_cast<uint8_t>(f[2]);
    value.m_hour = static_cast<uint8_t>(f[3]);
    value.m_minute = static_cast<uint8_t>(f[4]);
    value.m_second = static_cast<uint8_t>(f[5]);
    return 0;
}

// ---------------------------------------------------------------- binding: reset

void JsonBindAttr(COrxString &value) { value.assign("", 0); }
// With a value as the only argument, the call resets it. Numbers become 0, and the date and time
// types below take their default-constructed state.
void JsonBindAttr(short &value) { value = 0; }
void JsonBindAttr(int &value) { value = 0; }
void JsonBindAttr(long long &value) { value = 0; }
void JsonBindAttr(unsigned short &value) { value = 0; }
void JsonBindAttr(unsigned int &value) { value = 0; }
void JsonBindAttr(unsigned long long &value) { value = 0; }
void JsonBindAttr(float &value) { value = 0; }
void JsonBindAttr(double &value) { value = 0; }
void JsonBindAttr(bool &value) { value = false; }
void JsonBindAttr(ORX_CODEC::COrxTime &value) { value = ORX_CODEC::COrxTime(); }
void JsonBindAttr(ORX_CODEC::COrxDate &value) { value = ORX_CODEC::COrxDate(); }
void JsonBindAttr(ORX_CODEC::COrxDateTime &value) { value = ORX_CODEC::COrxDateTime(); }
