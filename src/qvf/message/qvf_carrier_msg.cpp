#include "qvf/message/qvf_carrier_msg.h"

#include "orx/log/orx_log_mask.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

bool EndsWith(const std::string &s, const char *tail)
{
    std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The four hex digits at p (at least 4 bytes left), or -1.
long Hex4(const char *p)
{
    long v = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = HexDigit(p[i]);
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

void AppendUtf8(std::string &out, unsigned long cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The text of a JSON string's inside (between its quotes) with its escapes decoded: a name
// spelt "str\u0050assword" is the name strPassword. A broken escape is kept as it stands.
std::string DecodeJsonString(const char *p, std::size_t n)
{
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != '\\' || i + 1 >= n) {
            out += p[i];
            continue;
        }
        const char e = p[++i];
        switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            long cp = i + 4 < n ? Hex4(p + i + 1) : -1;
            if (cp < 0) {
                out += "\\u";
                break;
            }
            i += 4;
            // A surrogate pair is one character.
            if (cp >= 0xD800 && cp < 0xDC00 && i + 6 < n && p[i + 1] == '\\' && p[i + 2] == 'u') {
                const long low = Hex4(p + i + 3);
                if (low >= 0xDC00 && low < 0xE000) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
            }
            AppendUtf8(out, static_cast<unsigned long>(cp));
            break;
        }
        default: out += e; break;  // \" \\ \/ and anything else: the character itself
        }
    }
    return out;
}

// Member names whose values are secrets, read with their escapes decoded, in any case and
// with '_', '-', '.' and blanks left out: passwords, tokens, secrets, keys and key ids,
// cookies and session ids, credentials of any authorisation.
bool IsSecretName(const char *name, std::size_t len)
{
    std::string key;
    for (char c : DecodeJsonString(name, len)) {
        if (c == '_' || c == '-' || c == '.' || c == ' ' || c == '\t')
            continue;
        key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const char *word : {"passw", "pwd", "token", "secret", "auth", "cookie", "keyid", "sessionid"})
        if (key.find(word) != std::string::npos)
            return true;
    return EndsWith(key, "key");
}

// Log lines are one line of printable text.
void AppendPrintable(std::string &out, const char *bytes, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    }
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsBareValueByte(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
}

COrxString Redact(const char *text, unsigned len, unsigned cap, const char *topSecret, int nesting);

// A string value that names an address ("scheme://", any of it maybe escaped): the value with
// every address in it masked as a log line shows one (LogMaskedUrl), written back as the inside
// of a JSON string. Empty when the value names none. Reads at most kLogUrlTextCap bytes of it.
std::string MaskedAddressValue(const char *inside, std::size_t n)
{
    static const char kSeparator[] = "://";
    const std::size_t read = n < kLogUrlTextCap ? n : kLogUrlTextCap;
    const bool escaped = std::memchr(inside, '\\', read) != nullptr;
    if (!escaped && std::string_view(inside, read).find(kSeparator) == std::string_view::npos)
        return std::string();
    const std::string decoded = escaped ? DecodeJsonString(inside, read) : std::string(inside, read);
    if (decoded.find(kSeparator) == std::string::npos)
        return std::string();
    const COrxString masked = LogMaskedUrl(decoded.data(), decoded.size());
    std::string out;
    for (unsigned k = 0; k < masked.length(); ++k) {
        const char c = masked.c_str()[k];
        if (c == '"' || c == '\\')
            out += '\\';
        AppendPrintable(out, &c, 1);
    }
    if (read < n)
        out += "...";
    return out;
}

// A string value that carries a JSON text of its own ("{\"strPassword\":...}"): its members
// are masked as the outer ones are. Empty when the value holds no JSON text.
std::string RedactCarriedJson(const char *inside, std::size_t n, int nesting)
{
    const int kMaxNesting = 4;
    if (nesting >= kMaxNesting || std::memchr(inside, '\\', n) == nullptr)
        return std::string();
    const std::string decoded = DecodeJsonString(inside, n);
    std::size_t first = 0;
    while (first < decoded.size() && IsBlank(decoded[first]))
        ++first;
    if (first == decoded.size() || (decoded[first] != '{' && decoded[first] != '['))
        return std::string();
    const COrxString shown = Redact(decoded.data(), static_cast<unsigned>(decoded.size()),
                                    static_cast<unsigned>(decoded.size()) * 2 + 64, nullptr, nesting + 1);
    std::string out;
    for (const char *c = shown.c_str(); *c; ++c) {
        if (*c == '"' || *c == '\\')
            out += '\\';
        out += *c;
    }
    return out;
}

// The redactor behind RedactJsonText; topSecret, when set, names one more member whose value
// is masked where it stands in the outermost object.
COrxString Redact(const char *text, unsigned len, unsigned cap, const char *topSecret, int nesting)
{
    std::string out;
    if (!text)
        len = 0;
    bool secretValue = false; // the last name read names a secret; its value comes next
    int depth = 0;            // objects and arrays open around the byte read
    std::size_t i = 0;
    while (i < len && out.size() < cap) {
        const char c = text[i];
        if (c == '"') {
            std::size_t j = i + 1;
            while (j < len && text[j] != '"')
                j += text[j] == '\\' ? 2 : 1;
            const bool closed = j < len;
            const std::size_t end = closed ? j : len;
            std::size_t k = closed ? j + 1 : len;
            while (k < len && IsBlank(text[k]))
                ++k;
            const bool isName = k < len && text[k] == ':';
            if (!isName && secretValue) {
                out += '"';
                out += LogMaskedSecret(text + i + 1, end - i - 1);
                out += '"';
            } else {
                out += '"';
                const std::string carried = isName ? std::string() : RedactCarriedJson(text + i + 1, end - i - 1, nesting);
                const std::string address =
                    isName || !carried.empty() ? std::string() : MaskedAddressValue(text + i + 1, end - i - 1);
                if (!carried.empty())
                    out += carried;
                else if (!address.empty())
                    out += address;
                else
                    AppendPrintable(out, text + i + 1, end - i - 1);
                if (closed)
                    out += '"';
            }
            const char *name = text + i + 1;
            const std::size_t nameLen = end - i - 1;
            secretValue = isName && (IsSecretName(name, nameLen) ||
                                     (topSecret && depth == 1 && std::string(name, nameLen) == topSecret));
            i = closed ? j + 1 : len;
            continue;
        }
        if (secretValue && IsBareValueByte(c)) {
            const std::size_t from = i;
            while (i < len && IsBareValueByte(text[i]))
                ++i;
            out += LogMaskedSecret(text + from, i - from);
            secretValue = false;
            continue;
        }
        if (c == '{' || c == '[')
            ++depth;
        else if ((c == '}' || c == ']') && depth > 0)
            --depth;
        if (c != ':' && !IsBlank(c))
            secretValue = false;
        AppendPrintable(out, &c, 1);
        ++i;
    }
    // A long last token ends the loop past the cap with nothing left to read.
    if (i < len || out.size() > cap) {
        out.resize(cap);
        out += "...";
    }
    return COrxString(out.data(), static_cast<unsigned>(out.size()));
}

} // namespace

namespace QVF_MSG {

COrxString RedactJsonText(const char *text, unsigned len, unsigned cap)
{
    return Redact(text, len, cap, nullptr, 0);
}

COrxString RedactCarriedText(int msgType, const char *text, unsigned len, unsigned cap)
{
    // The kick-out and the friend list name their sender by the login token, under the name
    // other requests give a plain user id.
    const bool userIdIsToken = msgType == 54017 || msgType == 54027;
    return Redact(text, len, cap, userIdIsToken ? "strUserID" : nullptr, 0);
}

COrxString CommonMsgLogText(const CKvCommonMsg &msg)
{
    char head[80];
    std::snprintf(head, sizeof head, "type:%d seq:%d len:%u text:", msg.m_nMsgType, msg.m_nSeqNo,
                  msg.m_strBody.length());
    COrxString line(head);
    line += RedactCarriedText(msg.m_nMsgType, msg.m_strBody.c_str(), msg.m_strBody.length());
    return line;
}

} // namespace QVF_MSG
