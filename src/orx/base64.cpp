/*
 * Converts bytes to Base64 text and back with two lookup tables that init fills before any of the
 * public calls uses them. Encoding packs three bytes into a 24-bit group and writes it as four
 * 6-bit characters; decoding gathers four characters into such a group again. RunLength sets how
 * much text counts as input, and both length and decode use it, so the buffer size and the loop
 * agree.
 */
#include "orx/base64.h"

#include "orx/log/orx_log.h"

#include <ace/OS_Memory.h>

#include <cctype>
#include <cstdint>

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const unsigned kLineLength = 72;

// Validity has its own table because 'A' has the value 0, which g_value alone could not tell from
// a character outside the alphabet.
unsigned char g_valid[256];
unsigned char g_value[256];

bool InRun(unsigned char c)
{
    return g_valid[c] || c == '=' || std::isspace(c);
}

// Counts up to the NUL or the first character that is neither alphabet, '=' nor white space;
// decode ignores what follows.
unsigned RunLength(const unsigned char *text)
{
    unsigned n = 0;
    while (text[n] && InRun(text[n]))
        ++n;
    return n;
}
} // namespace

void COrxBase64::init()
{
    // A function-local static fills the tables once, thread-safely.
    static const bool filled = [] {
        for (unsigned i = 0; i < 64; ++i) {
            unsigned char c = static_cast<unsigned char>(kAlphabet[i]);
            g_valid[c] = 1;
            g_value[c] = static_cast<unsigned char>(i);
        }
        return true;
    }();
    (void)filled;
}

unsigned char *COrxBase64::encode(const unsigned char *data, unsigned len, unsigned *outLen,
                                  bool lineBreaks)
{
    init();
    if (!data)
        return nullptr;
    uint64_t chars = (static_cast<uint64_t>(len) + 2) / 3 * 4;
    // Room for the characters, a feed per full line, a last feed and the NUL. For 55 bytes: 76
    // characters + 1 + 2 = 79, all of it used.
    uint64_t size = chars + chars / kLineLength + 2;
    unsigned char *out = static_cast<unsigned char *>(ACE_OS::malloc(size));
    if (!out)
        return nullptr;
    unsigned char *p = out;
    unsigned line = 0;
    unsigned i = 0;
    auto put = [&](unsigned char c) {
        *p++ = c;
        // The counter restarts at each full line, so the check after the last group adds no second
        // feed when the text ends on one.
        if (++line == kLineLength) {
            line = 0;
            if (lineBreaks)
                *p++ = '\n';
        }
    };
    for (; i + 3 <= len; i += 3) {
        // "Man" becomes 0x4D616E, whose 6-bit parts 19, 22, 5 and 46 write "TWFu".
        uint32_t g = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        put(kAlphabet[(g >> 18) & 63]);
        put(kAlphabet[(g >> 12) & 63]);
        put(kAlphabet[(g >> 6) & 63]);
        put(kAlphabet[g & 63]);
    }
    unsigned rest = len - i;
    if (rest) {
        // Missing bytes count as zero bits and '=' marks their places: "M" alone gives "TQ==".
        uint32_t g = uint32_t(data[i]) << 16;
        if (rest == 2)
            g |= uint32_t(data[i + 1]) << 8;
        put(kAlphabet[(g >> 18) & 63]);
        put(kAlphabet[(g >> 12) & 63]);
        put(rest == 2 ? kAlphabet[(g >> 6) & 63] : '=');
        put('=');
    }
    if (line != 0 && lineBreaks)
        *p++ = '\n';
    *p = '\0';
    if (outLen)
        *outLen = static_cast<unsigned>(p - out);
    return out;
}

// An upper bound, as white space and padding are counted too: 8 characters give 7, six bytes and
// the NUL.
unsigned COrxBase64::length(const unsigned char *text)
{
    init();
    if (!text)
        return 0;
    unsigned count = RunLength(text);
    return (count + 3) / 4 * 3 + 1;
}

unsigned char *COrxBase64::decode(const unsigned char *text, unsigned *outLen)
{
    init();
    if (!text)
        return nullptr;
    unsigned char *out = static_cast<unsigned char *>(ACE_OS::malloc(length(text)));
    if (!out)
        return nullptr;
    unsigned run = RunLength(text);
    unsigned char *p = out;
    uint32_t group = 0;
    int pending = 0;
    bool sawPad = false;
    for (unsigned i = 0; i < run; ++i) {
        unsigned char c = text[i];
        if (c == '=') {
            sawPad = true;
            break;
        }
        // Only white space gets here, since RunLength ended the run at other foreign characters.
        if (!g_valid[c])
            continue;
        group = (group << 6) | g_value[c];
        if (++pending == 4) {
            *p++ = static_cast<unsigned char>(group >> 16);
            *p++ = static_cast<unsigned char>(group >> 8);
            *p++ = static_cast<unsigned char>(group);
            group = 0;
            pending = 0;
        }
    }
    // Without padding the run must end on a full group, so "TWE" fails while "TWE=" gives two
    // bytes. After padding, two characters hold 12 bits and yield one byte, three hold 18 and
    // yield two; the shifts drop the 4 or 2 spare bits. One character holds only 6 bits, too few
    // for a byte.
    if (!sawPad) {
        if (pending) {
            ORX_LOG_WARNING("Decoding incomplete: atleast %d bits truncated\n", 24 - 6 * pending);
            ACE_OS::free(out);
            return nullptr;
        }
    } else if (pending == 1) {
        ORX_LOG_WARNING("Decoding incomplete: atleast 2 bits missing\n");
        ACE_OS::free(out);
        return nullptr;
    } else if (pending == 2) {
        *p++ = static_cast<unsigned char>(group >> 4);
    } else if (pending == 3) {
        *p++ = static_cast<unsigned char>(group >> 10);
        *p++ = static_cast<unsigned char>(group >> 2);
    }
    *p = '\0';
    if (outLen)
        *outLen = static_cast<unsigned>(p - out);
    return out;
}
