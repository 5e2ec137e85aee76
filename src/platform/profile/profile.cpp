/*
 * Reads and edits INI-style text files, one key at a time. The file calls load the whole text with
 * ReadFile, work on it in memory through Find, Set or RemoveSection, and write it back with
 * WriteFile; no state is kept between calls. Lines records byte offsets into the text, which lets
 * Set and RemoveSection change one place and leave other lines, comments and line ends as they
 * were.
 */
#include "platform/profile/profile.h"

#include <climits>
#include <cstdio>
#include <fstream>
#include <vector>

namespace profile {
namespace {

const char *const kBlanks = " \t";

std::string Trim(const std::string &s)
{
    const std::size_t b = s.find_first_not_of(kBlanks);
    if (b == std::string::npos)
        return std::string();
    const std::size_t e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

// Folds only the ASCII letters, independent of the locale; other bytes must match exactly.
bool SameName(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// One line of the text: where it starts, its content without the line end, and its end
// (past the line end).
struct Line {
    // The content starts at begin, so begin plus its size is where the line end starts; Set relies
    // on this to keep it.
    std::size_t begin;
    std::size_t end;
    std::string content;
};

// The lines cover the text without gaps: "a=1\r\nb" gives 0 to 5 and 5 to 6. The offsets hold only
// until the text is changed.
std::vector<Line> Lines(const std::string &text)
{
    std::vector<Line> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        const std::size_t stop = nl == std::string::npos ? text.size() : nl;
        std::string content = text.substr(at, stop - at);
        if (!content.empty() && content.back() == '\r')
            content.pop_back();
        const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
        lines.push_back(Line{at, end, content});
        at = end;
    }
    return lines;
}

// The section a header line names; false for another line.
bool HeaderName(const std::string &content, std::string &name)
{
    const std::string t = Trim(content);
    if (t.empty() || t[0] != '[')
        return false;
    const std::size_t close = t.find(']');
    // Without a closing bracket the rest of the line is the name; anything after the bracket is
    // ignored, so "[ Net ] x" names "Net".
    name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return true;
}

// A key line's key and value; false for a comment or a line without '='.
bool KeyLine(const std::string &content, std::string &key, std::string &value)
{
    const std::string t = Trim(content);
    if (t.empty() || t[0] == ';')
        return false;
    // Splits at the first '=', so "a = b=c" gives the key "a" and the value "b=c".
    const std::size_t eq = t.find('=');
    if (eq == std::string::npos)
        return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return true;
}

// Refuses whatever would be read back as something else: a line end would split the entry, '='
// would shorten the key, ']' would shorten the section name, and a leading '[' or ';' would turn
// the entry into a header or a comment. A value may hold '=' and ';'.
bool Writable(const std::string &section, const std::string &key, const std::string &value)
{
    const auto hasLineEnd = [](const std::string &s) { return s.find_first_of("\r\n") != std::string::npos; };
    if (Trim(section).empty() || Trim(key).empty())
        return false;
    if (hasLineEnd(section) || hasLineEnd(key) || hasLineEnd(value))
        return false;
    if (key.find('=') != std::string::npos || section.find(']') != std::string::npos || Trim(key)[0] == '[' ||
        Trim(key)[0] == ';')
        return false;
    return section.find('\0') == std::string::npos && key.find('\0') == std::string::npos &&
           value.find('\0') == std::string::npos;
}

// The first line break decides for the whole text; a text without one gets "\r\n".
std::string LineEnd(const std::string &text)
{
    const std::size_t nl = text.find('\n');
    if (nl != std::string::npos && nl > 0 && text[nl - 1] == '\r')
        return "\r\n";
    return nl == std::string::npos ? "\r\n" : "\n";
}

// A file that cannot be opened counts as missing: the result is true, with empty text and exists
// false. False means the file is larger than kMaxFile.
bool ReadFile(const std::string &file, std::string &text, bool &exists)
{
    text.clear();
    std::ifstream in(file, std::ios::binary);
    exists = static_cast<bool>(in);
    if (!in)
        return true;
    // The extra byte is what tells a file of exactly kMaxFile bytes from a larger one.
    std::vector<char> buf(kMaxFile + 1);
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got > kMaxFile)
        return false;
    text.assign(buf.data(), got);
    return true;
}

bool WriteFile(const std::string &file, const std::string &text)
{
    // Written beside the target and renamed over it, so a failed write leaves the old file whole.
    // The inner block closes the stream before the rename.
    const std::string temp = file + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Flushed before the test, so that errors of buffered output show up too.
        out.flush();
        if (!out)
            return false;
    }
    return std::rename(temp.c_str(), file.c_str()) == 0;
}

} // namespace

bool Find(const std::string &text, const std::string &section, const std::string &key, std::string &value)
{
    bool inSection = false;
    for (const Line &line : Lines(text)) {
        std::string name;
        if (HeaderName(line.content, name)) {
            // Sections of the same name are searched in turn and the first matching key wins; keys
            // above the first header belong to no section.
            inSection = SameName(name, Trim(section));
            continue;
        }
        std::string k, v;
        if (inSection && KeyLine(line.content, k, v) && SameName(k, Trim(key))) {
            value = v;
            return true;
        }
    }
    return false;
}

bool Set(std::string &text, const std::string &section, const std::string &key, const std::string &value)
{
    if (!Writable(section, key, value))
        return false;
    const std::string eol = LineEnd(text);
    const std::string entry = Trim(key) + "=" + value;
    const std::vector<Line> lines = Lines(text);
    bool inSection = false;
    bool found = false;
    std::size_t insertAt = 0; // past the last non-blank line of the first matching section
    for (const Line &line : lines) {
        std::string name;
        if (HeaderName(line.content, name)) {
            // Only the first matching section is edited. A key that exists only in a later one of
            // that name is added to the first, where Find meets it earlier.
            if (found && inSection)
                break;
            inSection = SameName(name, Trim(section));
            if (inSection) {
                found = true;
                insertAt = line.end;
            }
            continue;
        }
        if (!inSection)
            continue;
        std::string k, v;
        if (KeyLine(line.content, k, v) && SameName(k, Trim(key))) {
            // Reuses the line's own ending, which is empty for a last line without a break.
            const std::string ending = text.substr(line.begin + line.content.size(), line.end - line.begin - line.content.size());
            text.replace(line.begin, line.end - line.begin, entry + ending);
            return true;
        }
        // Blank lines do not move the insertion point, so a new key lands above the gap before the
        // next section; comments do move it.
        if (!Trim(line.content).empty())
            insertAt = line.end;
    }
    if (found) {
        std::string add = entry + eol;
        // Adding y=2 to "[a]\nx=1" must end the x line first, giving "[a]\nx=1\ny=2\n".
        if (insertAt > 0 && text[insertAt - 1] != '\n')
            add = eol + add;
        text.insert(insertAt, add);
        return true;
    }
    if (!text.empty() && text.back() != '\n')
        text += eol;
    text += "[" + Trim(section) + "]" + eol + entry + eol;
    return true;
}

// Drops each section of that name, from its header up to the next header with another name,
// including the comments and blank lines in between.
void RemoveSection(std::string &text, const std::string &section)
{
    std::string out;
    bool dropping = false;
    for (const Line &line : Lines(text)) {
        std::string name;
        if (HeaderName(line.content, name))
            dropping = SameName(name, Trim(section));
        if (!dropping)
            out.append(text, line.begin, line.end - line.begin);
    }
    text.swap(out);
}

int ToInt(const std::string &value)
{
    std::size_t i = value.find_first_not_of(kBlanks);
    if (i == std::string::npos)
        return 0;
    bool negative = false;
    if (value[i] == '-' || value[i] == '+') {
        negative = value[i] == '-';
        ++i;
    }
    long long n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        n = n * 10 + (value[i] - '0');
        // Holding n at INT_MAX + 1 prevents overflow on long digit runs and still lets
        // "-2147483648" come out as INT_MIN. Digits end at the first other character, so "12abc"
        // gives 12 and "abc" gives 0.
        if (n > static_cast<long long>(INT_MAX) + 1)
            n = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return n > INT_MAX ? INT_MIN : static_cast<int>(-n);
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

std::string GetString(const std::string &file, const std::string &section, const std::string &key,
                      const std::string &def, std::size_t bufferSize)
{
    std::string text, value;
    bool exists = false;
    if (!ReadFile(file, text, exists) || !Find(text, section, key, value))
        value = def;
    if (bufferSize == 0)
        return std::string();
    // bufferSize counts a terminator, so 8 allows 7 bytes. The default is cut in the same way.
    if (value.size() > bufferSize - 1)
        value.resize(bufferSize - 1);
    return value;
}

int GetInt(const std::string &file, const std::string &section, const std::string &key, int def)
{
    std::string text, value;
    bool exists = false;
    // The default is for a key that was not found or a file that is too large; a key with an empty
    // value gives 0.
    if (!ReadFile(file, text, exists) || !Find(text, section, key, value))
        return def;
    return ToInt(value);
}

bool WriteString(const std::string &file, const std::string &section, const std::string &key,
                 const std::string &value)
{
    std::string text;
    bool exists = false;
    if (!ReadFile(file, text, exists))
        return false;
    // The size is tested after the edit, because ReadFile would refuse a larger file on the next
    // call. A missing file starts as empty text and is created.
    if (!Set(text, section, key, value) || text.size() > kMaxFile)
        return false;
    return WriteFile(file, text);
}

bool DeleteSection(const std::string &file, const std::string &section)
{
    std::string text;
    bool exists = false;
    if (!ReadFile(file, text, exists))
        return false;
    // With no file there is nothing to delete, so this succeeds without creating one.
    if (!exists)
        return true;
    RemoveSection(text, section);
    return WriteFile(file, text);
}

} // namespace profile
