// Crash dumps: on a fatal fault of any thread (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) the
// handler writes a dump of the process and has a helper program pack it, with a copy of the
// node's logs, into one zip file beside the program; then the process ends by the signal.
//
// For one crash at local time YYYY-MM-DD hh:mm:ss in process P on thread T:
//   <dump folder>/YYYYMMDD-hhmmss-P-T/YYYYMMDD-hhmmss-P-T.dmp   the dump (text, see below)
//   <dump folder>/YYYYMMDD-hhmmss-P-T/log/                        the copy of the log folder
//   <dump folder>/YYYYMMDD-hhmmss-P-T.zip                         what stays
// The dump folder is the target folder's "dump" (the program's folder, or the host starter
// library's), private (0700, files 0600). P and T are decimal, or lower-case hexadecimal for
// the host starter. The crash folder is removed once the zip is written and read back with
// every entry; otherwise it stays (CrashDumpLeftFolders finds it at the next start).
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
#include <vector>

enum { CRASHDUMP_HELPER_WAIT_S = 60 };

// The helper program's file name, looked for in the program folder.
#define CRASHDUMP_HELPER_NAME "orx_crashzip"

// Where one program's crashes go and how they are named.
struct CrashDumpTarget {
    std::string folder;      // its "dump" receives the crashes (with or without a trailing '/')
    std::string logFolder;   // copied into the crash folder as "log"; empty: none
    std::string helper;      // empty: CRASHDUMP_HELPER_NAME in folder
    bool hexIds = false;     // process and thread ids of the stamp in lower-case hexadecimal
    bool keepLinks = false;  // links in the log folder copied and zipped as links, never followed
    bool zipFolder = false;  // zip entries under the crash folder's own name ("STAMP/STAMP.dmp")
};

// The host starter's target: crashes in "dump" beside the starter library (the helper beside
// it too), ids in hexadecimal, links of the log folder kept as links, entries under the crash
// folder's name.
CrashDumpTarget CrashDumpStarterTarget(const std::string &libraryFolder, const std::string &logFolder);

// Installs the handlers for the target. A second call replaces the target. False when a path
// is too long or a handler cannot be set.
bool CrashDumpInstall(const CrashDumpTarget &target);
// The SDK's target: the program folder, the log folder to copy (empty: none) and the helper
// program (empty: CRASHDUMP_HELPER_NAME in the program folder); decimal ids, links left out.
bool CrashDumpInstall(const std::string &programFolder, const std::string &logFolder,
                      const std::string &helper = std::string());
// The client's target, written first when both are installed: "<folder>/dmp/" (folder "." is
// the working folder at the crash) receives "yyyy_MM_dd_hh_mm_ss.dmp" (local time), a text with
// the signal as code, the fault address and the signal code as flags in hexadecimal, the
// registers and the backtrace. No helper runs for it. False when the path is too long or a
// handler cannot be set.
bool CrashDumpInstallClient(const std::string &folder = ".");
// Replaces the log folder a crash copies.
void CrashDumpSetLogFolder(const std::string &logFolder);
bool CrashDumpInstalled();

// The crash folders left in the target folder's "dump" (full paths, sorted): crashes whose zip
// was not made. Empty when there is no dump folder.
std::vector<std::string> CrashDumpLeftFolders(const std::string &folder);

// The helper's work (library orxcrashpack, linked by the helper program): copies logFolder (when
// it names a folder) into crashFolder as "log", without following links (keepLinks: links are
// copied and zipped as links; otherwise left out), zips the crash folder's content into zipPath
// (entry names relative to the crash folder, or to its parent with zipFolder), reads the zip back and, when every entry is there
// with its size, removes the crash folder (never following links). 0; -1 when the zip could not
// be written or read back (the crash folder then stays).
int CrashDumpPack(const std::string &crashFolder, const std::string &logFolder, const std::string &zipPath,
                  bool keepLinks = false, bool zipFolder = false);

#endif  // PLATFORM_CRASHDUMP_CRASHDUMP_H_
