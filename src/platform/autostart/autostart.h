// autostart: a program's start-at-login entry, kept as an XDG desktop entry
// "<config>/autostart/<name>.desktop" (config: $XDG_CONFIG_HOME, else $HOME/.config), the place
// desktop sessions read such entries from (what a Windows client kept as a Run value).
//
// The entry holds Type=Application, Name=<name> and Exec=<program>, the program path quoted by
// the desktop-entry rules (double quotes around a path with reserved characters, '"', '`', '$'
// and '\' escaped inside them, '%' doubled) and then escaped as a string value. ReadProgram
// gives the program the Exec line names (its first argument, unquoted), empty when there is no
// entry or no Exec line. An entry file is read up to kMaxEntryFile bytes; the parser is a pure
// function of the text, so it can be fuzzed.
//
// Threads: no state; the calls may run on any thread (one writer per entry at a time).
#ifndef PLATFORM_AUTOSTART_AUTOSTART_H_
#define PLATFORM_AUTOSTART_AUTOSTART_H_

#include <cstddef>
#include <string>

namespace autostart {

constexpr std::size_t kMaxEntryFile = 64 * 1024;

// "<config>/autostart/<name>.desktop"; empty when neither variable names a folder.
std::string EntryPath(const std::string &name);

// The Exec value for a program path (desktop-entry quoting, then string escapes).
std::string ExecValue(const std::string &program);
// The program of the first Exec line of the [Desktop Entry] group of an entry's text; empty
// when there is none or its quoting is broken.
std::string ParseProgram(const std::string &entryText);

// The program named by the entry of `name`, empty when there is no readable entry.
std::string ReadProgram(const std::string &name);
// Writes (replaces) the entry; false when the folder or file cannot be written.
bool Write(const std::string &name, const std::string &program);
// Removes the entry; true when no entry is left.
bool Remove(const std::string &name);

} // namespace autostart

#endif // PLATFORM_AUTOSTART_AUTOSTART_H_
