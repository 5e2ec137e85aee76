#include "qvf/plugin/vidgrab/osd_text.h"

#include <cstring>

namespace QVF_OSD {

namespace {

const char kWhitespace[] = " \n\t\r";

bool IsSpace(char c) { return c != '\0' && std::strchr(kWhitespace, c) != nullptr; }

// libavutil's av_get_token: one token up to an unquoted, unescaped character of term; quotes
// and backslashes removed, leading and trailing unprotected whitespace dropped. *p is left on
// the terminating character (or the end).
std::string GetToken(const char *&p, const char *term)
{
    while (IsSpace(*p))
        ++p;
    std::string out;
    size_t end = 0;  // length up to the last protected character
    while (*p && !std::strchr(term, *p)) {
        char c = *p++;
        if (c == '\\' && *p) {
            out += *p++;
            end = out.size();
        } else if (c == '\'') {
            while (*p && *p != '\'')
                out += *p++;
            if (*p) {
                ++p;
                end = out.size();
            }
        } else {
            out += c;
        }
    }
    while (out.size() > end && IsSpace(out.back()))
        out.pop_back();
    return out;
}

bool IsKeyChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// libavfilter's option list: every entry must be key=value with a plain key that is not
// textfile. Anything libavfilter would read as a positional value is refused.
bool OptionsAccepted(const std::string &args)
{
    const char *p = args.c_str();
    while (*p) {
        while (IsSpace(*p))
            ++p;
        const char *keyStart = p;
        while (IsKeyChar(*p))
            ++p;
        std::string key(keyStart, p);
        while (IsSpace(*p))
            ++p;
        if (key.empty() || *p != '=')
            return false;
        ++p;
        if (key == "textfile")
            return false;
        GetToken(p, ":");
        if (*p == ':')
            ++p;
    }
    return true;
}

}  // namespace

bool IsAcceptedDescription(const std::string &description)
{
    if (description.empty() || description.size() > MAX_DESCRIPTION ||
        description.find('\0') != std::string::npos)
        return false;
    const char *p = description.c_str();
    while (IsSpace(*p))
        ++p;
    if (*p == '[')
        return false;  // link labels belong to a chain
    if (GetToken(p, "=,;[") != "drawtext")
        return false;
    std::string args;
    if (*p == '=') {
        ++p;
        args = GetToken(p, "[],;");
    }
    while (IsSpace(*p))
        ++p;
    if (*p != '\0')
        return false;  // a second filter, a chain or labels
    return OptionsAccepted(args);
}

std::string EscapeTip(const std::string &tip)
{
    // drawtext's expansion.
    std::string expand;
    for (char c : tip) {
        if (c == '\\' || c == '%')
            expand += '\\';
        expand += c;
    }
    // The option list.
    std::string option;
    for (char c : expand) {
        if (c == '\\' || c == '\'' || c == ':' || IsSpace(c))
            option += '\\';
        option += c;
    }
    // Inside the graph's quotes nothing but a quote is special: close, escape it, reopen.
    std::string quoted;
    for (char c : option) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted;
}

std::string InsertTip(const std::string &text, const std::string &escapedTip)
{
    static const char kOpen[] = "text='";
    const size_t open = text.find(kOpen);
    if (open == std::string::npos)
        return text;
    const size_t from = open + sizeof kOpen - 1;
    const size_t close = text.find('\'', from);
    if (close == std::string::npos)
        return text;
    return text.substr(0, close) + escapedTip + text.substr(close);
}

}  // namespace QVF_OSD
