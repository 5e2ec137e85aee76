// profile: the private-profile settings files of the Windows API (an ini text of "[Section]"
// headers and "Key=Value" lines) read and written as that API does, for programs whose files
// other tools and people read and edit by hand. Sections and keys match without regard to ASCII
// case; values are the text after the first '=' with blanks trimmed, never unescaped or
// unquoted; a write changes or adds one line and keeps every other line (comments, blank lines,
// unknown keys) as it was, in the file's own line ends. Qt's QSettings is no stand-in: it
// escapes section and key names and quotes values.
//
// A name or value holding a line end (or a key holding '=', a section holding ']') is refused
// rather than written, so no value can add lines of its own. Files are read up to kMaxFile
// bytes; a larger file reads as empty and is never written. The text operations are pure
// functions (fuzzed); the file ones read and replace the whole file.
//
// Threads: no state; one writer per file at a time.
#ifndef PLATFORM_PROFILE_PROFILE_H_
#define PLATFORM_PROFILE_PROFILE_H_

#include <cstddef>
#include <string>

namespace profile {

constexpr std::size_t kMaxFile = 1024 * 1024;
// What a read copies at most, as the fixed 260-character buffers of the API's callers.
constexpr std::size_t kDefaultBuffer = 260;

// ---- on a text ----
// The value of the key in the section; false when there is none (first match wins).
bool Find(const std::string &text, const std::string &section, const std::string &key, std::string &value);
// The text with the key set (changed in place, added at the end of its section, or a new section
// at the end); false, text untouched, when a name or the value cannot be written.
bool Set(std::string &text, const std::string &section, const std::string &key, const std::string &value);
// The text without the section's header and lines (every section of that name).
void RemoveSection(std::string &text, const std::string &section);
// The integer of a value as the API reads it: optional blanks and sign, then decimal digits up
// to the first other character; no digit gives 0. Saturates at the int range.
int ToInt(const std::string &value);

// ---- on a file ----
// The value, else def; cut to bufferSize - 1 characters.
std::string GetString(const std::string &file, const std::string &section, const std::string &key,
                      const std::string &def, std::size_t bufferSize = kDefaultBuffer);
int GetInt(const std::string &file, const std::string &section, const std::string &key, int def);
// Creates the file when missing; false when it cannot be read, written or the value refused.
bool WriteString(const std::string &file, const std::string &section, const std::string &key,
                 const std::string &value);
bool DeleteSection(const std::string &file, const std::string &section);

} // namespace profile

#endif // PLATFORM_PROFILE_PROFILE_H_
