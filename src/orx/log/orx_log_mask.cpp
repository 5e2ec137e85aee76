#include "orx/log/orx_log_mask.h"

#include <cstring>
#include <string>

const char *LogMaskedSecret(const char *secret, std::size_t length) { return secret && length > 0 ? "***" : ""; }

namespace {

const char kMask[] = "***";

// Where an address ends: a blank or control byte, a quote, an angle bracket.
bool EndsAddress(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>';
}

bool IsSchemeByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A path with no scheme before it starts the text or follows one of these.
bool StartsPathAfter(char c)
{
    return EndsAddress(c) || c == '=' || c == ':' || c == ',' || c == '(' || c == '[' || c == '<';
}

// What ends the first path segment: a later segment, parameters, a query or a fragment.
bool EndsFirstSegment(char c) { return c == '/' || c == ';' || c == '?' || c == '#' || c == '&' || c == '='; }

// Punctuation a log line puts around or behind an address.
bool IsTrailingPunctuation(char c)
{
    return c == ')' || c == ']' || c == '}' || c == '.' || c == ',' || c == ';';
}

// The end of the address starting at from.
std::size_t AddressEnd(const char *t, std::size_t from, std::size_t n)
{
    std::size_t end = from;
    while (end < n && !EndsAddress(t[end]))
        ++end;
    return end;
}

// Writes the path part t[from, end): '/' or '?' or '#' first. The first segment stays; what
// follows it shows as its separator and "***". Closing punctuation at the end stays shown.
void AppendPath(std::string &out, const char *t, std::size_t from, std::size_t end)
{
    std::size_t shownEnd = end;
    while (shownEnd > from && IsTrailingPunctuation(t[shownEnd - 1]))
        --shownEnd;
    std::size_t cut = from;
    if (cut < shownEnd && t[cut] == '/') {
        ++cut;
        while (cut < shownEnd && !EndsFirstSegment(t[cut]))
            ++cut;
    }
    out.append(t + from, cut - from);
    if (cut < shownEnd) {
        out += t[cut];
        if (cut + 1 < shownEnd)
            out += kMask;
    }
    out.append(t + shownEnd, end - shownEnd);
}

// Writes the address whose authority (host and port, maybe "user:password@") starts at from;
// returns where the address ends.
std::size_t AppendAuthorityAndPath(std::string &out, const char *t, std::size_t from, std::size_t n)
{
    const std::size_t end = AddressEnd(t, from, n);
    // The user part runs to the last '@' before the first '/', whatever else it holds.
    std::size_t slash = from;
    while (slash < end && t[slash] != '/')
        ++slash;
    std::size_t host = from;
    for (std::size_t j = from; j < slash; ++j)
        if (t[j] == '@')
            host = j + 1;
    if (host != from) {
        out += kMask;
        out += '@';
    }
    std::size_t hostEnd = host;
    while (hostEnd < slash && t[hostEnd] != '?' && t[hostEnd] != '#')
        ++hostEnd;
    out.append(t + host, hostEnd - host);
    AppendPath(out, t, hostEnd, end);
    return end;
}

// The length of "scheme://" at i (the scheme starting with a letter and not continuing a word
// before it); 0 when none starts there.
std::size_t SchemeAt(const char *t, std::size_t i, std::size_t n)
{
    if (!IsAlpha(t[i]) || (i > 0 && IsSchemeByte(t[i - 1])))
        return 0;
    std::size_t k = i;
    while (k < n && IsSchemeByte(t[k]))
        ++k;
    if (k + 3 > n || t[k] != ':' || t[k + 1] != '/' || t[k + 2] != '/')
        return 0;
    return k + 3 - i;
}

// A word at i with no scheme that names a host and its path: the whole text when it is one word
// ("127.0.0.1:8554/records/KEY", "[::1]:8554/..."), else a word whose part before its first '/'
// ends in ":port". Words like "RTP/AVP/TCP" or "application/sdp" are none.
bool IsBareHostAndPath(const char *t, std::size_t i, std::size_t n)
{
    const std::size_t end = AddressEnd(t, i, n);
    std::size_t slash = i;
    while (slash < end && t[slash] != '/')
        ++slash;
    if (slash == i || slash == end || t[slash - 1] == ':')
        return false;
    if (i == 0 && end == n)
        return true;
    std::size_t digits = slash;
    while (digits > i && t[digits - 1] >= '0' && t[digits - 1] <= '9')
        --digits;
    return digits < slash && slash - digits <= 5 && digits > i + 1 && t[digits - 1] == ':';
}

} // namespace

COrxString LogMaskedUrl(const char *text, std::size_t length)
{
    if (!text)
        length = 0;
    const std::size_t n = length < kLogUrlTextCap ? length : kLogUrlTextCap;
    std::string out;
    out.reserve(n + 8);
    std::size_t i = 0;
    while (i < n) {
        const bool wordStart = i == 0 || StartsPathAfter(text[i - 1]);
        if (const std::size_t scheme = SchemeAt(text, i, n)) {
            out.append(text + i, scheme);
            i = AppendAuthorityAndPath(out, text, i + scheme, n);
        } else if (wordStart && text[i] == '/') {
            const std::size_t end = AddressEnd(text, i, n);
            AppendPath(out, text, i, end);
            i = end;
        } else if (wordStart && !EndsAddress(text[i]) && IsBareHostAndPath(text, i, n)) {
            i = AppendAuthorityAndPath(out, text, i, n);
        } else {
            out += text[i++];
        }
    }
    if (n < length)
        out += "...";
    return COrxString(out.data(), static_cast<unsigned>(out.size()));
}
