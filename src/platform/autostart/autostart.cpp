/*
 * Stores, reads and deletes a start-at-login entry in the user's config folder. Write builds the
 * Exec line with ExecValue, which applies argument quoting first and string escaping second;
 * ParseProgram undoes them in reverse order, so the two must change together. The path comes from
 * EntryPath, and when that is empty ReadProgram returns an empty string and Write and Remove
 * return false. Nothing is cached: the environment is read on each call.
 */
#include "platform/autostart/autostart.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace autostart {

namespace {

// Characters that make an Exec argument need double quotes.
bool Reserved(char c) { return std::strchr(" \t\n\"'\\><~|&;$*?#()`", c) != nullptr; }

// Creates the missing levels in turn: for "/a/b" it makes "/a", then "/a/b". Starting at 1 skips
// the leading slash, and a level that already exists is accepted.
bool MakeFolders(const std::string &path)
{
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

std::string Trim(const std::string &s)
{
    // \r is trimmed so that files with CRLF line ends parse too.
    const std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return std::string();
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// The string-value escapes of a desktop entry: \s \n \t \r \\.
std::string Unescape(const std::string &v)
{
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const char e = v[++i];
        out += e == 's' ? ' ' : e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
    }
    return out;
}

} // namespace

std::string EntryPath(const std::string &name)
{
    std::string config;
    // A relative value is ignored and HOME is tried instead.
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        config = xdg;
    else if (const char *home = std::getenv("HOME"); home && home[0] == '/')
        config = std::string(home) + "/.config";
    else
        return std::string();
    return config + "/autostart/" + name + ".desktop";
}

// Works in two passes: /opt/a$b is first quoted to "/opt/a\$b", then its backslash is doubled for
// the string value, giving "/opt/a\\$b".
std::string ExecValue(const std::string &program)
{
    bool quote = false;
    for (char c : program)
        quote = quote || Reserved(c);
    std::string arg = quote ? "\"" : "";
    for (char c : program) {
        if (c == '%')
            arg += "%%";
        else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            arg += std::string("\\") + c;
        else
            arg += c;
    }
    if (quote)
        arg += '"';
    std::string value;
    for (char c : arg) {
        switch (c) {
        case '\\': value += "\\\\"; break;
        case '\n': value += "\\n"; break;
        case '\t': value += "\\t"; break;
        case '\r': value += "\\r"; break;
        default: value += c;
        }
    }
    return value;
}

std::string ParseProgram(const std::string &entryText)
{
    std::istringstream lines(entryText.substr(0, kMaxEntryFile));
    std::string line;
    bool inEntry = false;
    while (std::getline(lines, line)) {
        const std::string t = Trim(line);
        if (!t.empty() && t[0] == '[') {
            inEntry = t == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || t.compare(0, 4, "Exec") != 0)
            continue;
        // What follows the four letters must start with '=', so a longer key such as ExecX is
        // passed over, while "Exec = x" is accepted.
        const std::string rest = Trim(t.substr(4));
        if (rest.empty() || rest[0] != '=')
            continue;
        // Trimmed before unescaping, so a \s at the edge of the value survives as a space.
        const std::string exec = Unescape(Trim(rest.substr(1)));
        std::string arg;
        std::size_t i = 0;
        if (!exec.empty() && exec[0] == '"') {
            bool closed = false;
            for (i = 1; i < exec.size(); ++i) {
                if (exec[i] == '\\' && i + 1 < exec.size()) {
                    arg += exec[++i];
                } else if (exec[i] == '"') {
                    closed = true;
                    break;
                } else {
                    arg += exec[i];
                }
            }
            if (!closed)
                return std::string();
        } else {
            // An unquoted program ends at the first blank; arguments after it are dropped.
            while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t')
                arg += exec[i++];
        }
        std::string program;
        // Turns each %% pair back into one %; a single % stays.
        for (std::size_t k = 0; k < arg.size(); ++k) {
            program += arg[k];
            if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%')
                ++k;
        }
        return program;
    }
    return std::string();
}

std::string ReadProgram(const std::string &name)
{
    const std::string path = EntryPath(name);
    if (path.empty())
        return std::string();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    std::string text(kMaxEntryFile, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets failbit, but gcount still tells how much arrived.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return ParseProgram(text);
}

bool Write(const std::string &name, const std::string &program)
{
    const std::string path = EntryPath(name);
    if (path.empty() || !MakeFolders(path.substr(0, path.rfind('/'))))
        return false;
    // Written beside the target and renamed over it, so a reader finds the old entry or the new
    // one, not a half-written one.
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << ExecValue(program) << "\n";
        // Pushes the buffered text out so that a failed write shows in the stream state before the
        // rename.
        out.flush();
        if (!out) {
            std::remove(temp.c_str());
            return false;
        }
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

bool Remove(const std::string &name)
{
    const std::string path = EntryPath(name);
    if (path.empty())
        return false;
    // ENOENT means the entry was already gone, which counts as removed.
    return std::remove(path.c_str()) == 0 || errno == ENOENT;
}

} // namespace autostart
