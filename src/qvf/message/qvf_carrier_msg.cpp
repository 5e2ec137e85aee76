#include "qvf/message/qvf_carrier_msg.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace {

bool EndsWith(const std::string &s, const char *tail)
{
    std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// Member names whose values are secrets: tokens, passwords, keys, credentials.
bool IsSecretName(const char *name, std::size_t len)
{
    std::string lower(name, len);
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char *word : {"token", "passw", "pwd", "secret", "auth"})
        if (lower.find(word) != std::string::npos)
            return true;
    return EndsWith(lower, "key");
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

// The redactor behind RedactJsonText; topSecret, when set, names one more member whose value
// is masked where it stands in the outermost object.
COrxString Redact(const char *text, unsigned len, unsigned cap, const char *topSecret)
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
                out += "\"***\"";
            } else {
                out += '"';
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
            while (i < len && IsBareValueByte(text[i]))
                ++i;
            out += "***";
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
    return Redact(text, len, cap, nullptr);
}

COrxString RedactCarriedText(int msgType, const char *text, unsigned len, unsigned cap)
{
    // The kick-out and the friend list name their sender by the login token, under the name
    // other requests give a plain user id.
    const bool userIdIsToken = msgType == 54017 || msgType == 54027;
    return Redact(text, len, cap, userIdIsToken ? "strUserID" : nullptr);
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
