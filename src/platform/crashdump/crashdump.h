// Crash dumps: on a fatal fault of any thread (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) the
// handler writes a dump of the process and has a helper program pack it, with a copy of the
// node's logs, into one zip file beside the program; then the process ends by the signal.
//
// For one crash at local time YYYY-MM-DD hh:mm:ss in process P on thread T:
//   <dump folder>/YYYYMMDD-hhmmss-P-T/YYYYMMDD-hhmmss-P-T.dmp   the dump (text, see below)
//   <dump folder>/YYYYMMDD-hhmmss-P-T/log/                        the copy of the log folder
//   <dump folder>/YYYYMMDD-hhmmss-P-T.zip                         what stays
// The dump folder is the program folder's "dump", private (0700). The crash folder is removed
// once the zip is written, kept when zipping fails.
//
// The dump: the signal, its code and fault address, the process and thread, the registers of
// the failing context, the backtrace and /proc/self/maps. It holds nothing of the heap, so no
// token or key can land in it.
//
// The handler runs on an alternate stack (of the installing thread; other threads use their
// own stacks) and makes only async-signal-safe calls: every path is prepared when installing,
// the local time comes from the UTC offset read then, and the helper is started with _Fork and
// execve. The handler waits (at most CRASHDUMP_HELPER_WAIT_S) for the helper, then restores the
// default action and raises the signal again.
//
// Threads: install and set the log folder from any thread; the handler runs on the failing
// thread, and a second failing thread waits for the first to end the process.
#ifndef PLATFORM_CRASHDUMP_CRASHDUMP_H_
#define PLATFORM_CRASHDUMP_CRASHDUMP_H_

#include <string>

enum { CRASHDUMP_HELPER_WAIT_S = 60 };

// The helper program's file name, looked for in the program folder.
#define CRASHDUMP_HELPER_NAME "orx_crashzip"

// Installs the handlers: the program folder (with or without a trailing '/'), the log folder to
// copy (empty: none) and the helper program (empty: CRASHDUMP_HELPER_NAME in the program
// folder). A second call replaces the folders. False when a path is too long or a handler
// cannot be set.
bool CrashDumpInstall(const std::string &programFolder, const std::string &logFolder,
                      const std::string &helper = std::string());
// Replaces the log folder a crash copies.
void CrashDumpSetLogFolder(const std::string &logFolder);
bool CrashDumpInstalled();

// The helper's work (library orxcrashpack, linked by the helper program): copies logFolder (when it names a folder) into crashFolder as "log",
// without following links, zips the crash folder's content into zipPath (entry names relative
// to the crash folder) and removes the crash folder. 0; -1 when the zip could not be written
// (the crash folder then stays).
int CrashDumpPack(const std::string &crashFolder, const std::string &logFolder, const std::string &zipPath);

#endif  // PLATFORM_CRASHDUMP_CRASHDUMP_H_
