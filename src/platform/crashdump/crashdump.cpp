// The signal side of the crash dumps: handler installation and the async-signal-safe writer.
#include "platform/crashdump/crashdump.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

// Turns a fatal signal into text dumps on disk. The install functions do whatever needs
// allocation, locks or time zone data beforehand and publish the results through atomics;
// OnFatalSignal loads these and builds its text in stack buffers. It writes the client's dump
// first when a client folder is set; then, when a set of paths is published, it makes a crash
// folder, writes the fuller dump there and runs the helper on it. It ends by raising the same
// signal again. g_installLock orders the installing side only: the handler never takes it, since
// the thread it interrupted could be holding it.
extern char **environ;

namespace {

// PATH_CAP bounds stored paths and Text buffers alike, terminator included. The handler nests
// several such 4 KiB buffers, hence an alternate stack far larger than one of them.
enum { PATH_CAP = 4096, ALT_STACK_BYTES = 256 * 1024, MAX_FRAMES = 64 };

// Used twice: to set the handlers, and to put the defaults back in the helper's process before
// execve.
const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// One set of paths; the handler reads the current one through an atomic pointer. A replaced set
// is never freed, so a handler reading it stays safe.
struct Paths {
    char dumpFolder[PATH_CAP];  // with a trailing '/'
    char logFolder[PATH_CAP];   // empty: no copy
    char helper[PATH_CAP];
    unsigned idBase = 10;    // 10 or 16
    bool keepLinks = false;  // the helper is told to keep links ("--links")
    bool zipFolder = false;  // and to zip the crash folder by name ("--folder")
};

std::atomic<Paths *> g_paths{nullptr};
// The client's "dmp/" folder (with a trailing '/'); never freed once set.
std::atomic<const char *> g_clientFolder{nullptr};
std::atomic<long> g_utcOffset{0};  // seconds east of UTC, read when installing
// Goes from 0 to 1 once and is never reset, because the thread that sets it ends the process.
std::atomic<int> g_crashing{0};
std::mutex g_installLock;
bool g_installed = false;

// ---------------------------------------------------------------- async-signal-safe text

struct Text {
    // Holds no terminator until the first Add or Num, so buf must not be read as a string before
    // one of them.
    char buf[PATH_CAP];
    size_t len = 0;
    // Text that does not fit is cut off silently; one byte stays reserved, so buf remains
    // terminated.
    void Add(const char *s)
    {
        while (*s && len + 1 < sizeof buf)
            buf[len++] = *s++;
        buf[len] = 0;
    }
    // Digits come out lowest first, are padded with zeros up to width and then copied in reverse:
    // Num(7, 10, 2) collects '7', '0' and appends "07". The do loop makes 0 print as "0". A 64-bit
    // value needs at most 20 digits in base 10, so 32 are enough for both bases in use.
    void Num(unsigned long long v, unsigned base, int width)
    {
        char digits[32];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v % base];
            v /= base;
        } while (v && n < 32);
        while (n < width && n < 32)
            digits[n++] = '0';
        while (n > 0 && len + 1 < sizeof buf)
            buf[len++] = digits[--n];
        buf[len] = 0;
    }
    // Fixed width, 18 characters with the prefix: 11 becomes 0x000000000000000b.
    void Hex(unsigned long long v)
    {
        Add("0x");
        Num(v, 16, 16);
    }
};

// Continues after a short write and retries when interrupted. Any other error, or a write of
// nothing, drops the rest without telling the caller.
void WriteAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// Empties the buffer even when the write failed, so one Text can serve a whole dump without
// filling up.
void Flush(int fd, Text &t)
{
    WriteAll(fd, t.buf, t.len);
    t.len = 0;
    t.buf[0] = 0;
}

// Civil date of a day count since 1970-01-01 (H. Hinnant's algorithm).
void CivilFromDays(long long z, int *y, unsigned *m, unsigned *d)
{
    // Moves day 0 to 0000-03-01, so that a leap day falls at the end of a counted year. For z = 0:
    // 719468 gives era 4 and doe 135080, then yoe 369, doy 306 and mp 10, which is January 1st;
    // the year is 369 + 1600, plus 1 because January and February belong to the next civil year:
    // 1970.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

const char *SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "?";
    }
}

void WriteRegisters(int fd, const void *context)
{
    Text t;
    t.Add("registers:\n");
#if defined(__x86_64__)
    // The order must follow the gregs indexes of <ucontext.h> (REG_R8 is 0, REG_CR2 is 22),
    // because a name is matched to its value by position alone.
    static const char *const kNames[] = {"r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "rdi", "rsi", "rbp",
                                         "rbx", "rdx", "rax", "rcx", "rsp", "rip", "efl", "csgsfs", "err", "trapno",
                                         "oldmask", "cr2"};
    const ucontext_t *uc = static_cast<const ucontext_t *>(context);
    // Stops at the shorter of the two tables; a null context leaves just the heading.
    for (int i = 0; uc && i < NGREG && i < static_cast<int>(sizeof kNames / sizeof kNames[0]); ++i) {
        t.Add("  ");
        t.Add(kNames[i]);
        t.Add(" ");
        t.Hex(static_cast<unsigned long long>(uc->uc_mcontext.gregs[i]));
        t.Add("\n");
        Flush(fd, t);
    }
#else
    (void)context;
    t.Add("  (not read on this architecture)\n");
#endif
    Flush(fd, t);
}

void CopyMaps(int fd)
{
    const int in = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    // Copied in pieces up to the end of the file, since files under /proc do not report their
    // length in advance.
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        WriteAll(fd, chunk, static_cast<size_t>(n));
    }
    ::close(in);
}

// Writes the dump; true when the file was made and written.
bool WriteDump(const char *path, int sig, const siginfo_t *info, const void *context, pid_t pid, long tid,
               const Text &when)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    Text t;
    t.Add("signal ");
    t.Num(static_cast<unsigned>(sig), 10, 1);
    t.Add(" (");
    t.Add(SignalName(sig));
    t.Add(") code ");
    // The code is signed but printed as unsigned: -6 (SI_TKILL, as abort() causes) appears as
    // 4294967290.
    t.Num(static_cast<unsigned>(info ? info->si_code : 0), 10, 1);
    t.Add(" address ");
    t.Hex(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
    t.Add("\nprocess ");
    t.Num(static_cast<unsigned long long>(pid), 10, 1);
    t.Add(" thread ");
    t.Num(static_cast<unsigned long long>(tid), 10, 1);
    t.Add(" time ");
    t.Add(when.buf);
    t.Add("\n");
    Flush(fd, t);
    WriteRegisters(fd, context);
    t.Add("backtrace:\n");
    // The heading must leave the buffer first: backtrace_symbols_fd writes straight to fd, without
    // allocating, and would otherwise land ahead of it. The same holds for CopyMaps below.
    Flush(fd, t);
    void *frames[MAX_FRAMES];
    const int n = ::backtrace(frames, MAX_FRAMES);
    ::backtrace_symbols_fd(frames, n, fd);
    t.Add("maps:\n");
    Flush(fd, t);
    CopyMaps(fd);
    // EINVAL means the file does not support syncing, which counts as success. The result decides
    // whether the helper runs.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

// Starts the helper and waits for it, at most CRASHDUMP_HELPER_WAIT_S.
void RunHelper(const Paths *p, const char *crashFolder, const char *zipPath)
{
    static char links[] = "--links", folder[] = "--folder";
    // Seven slots are the maximum: the program, two options, three paths and the closing null.
    char *argv[7];
    int argc = 0;
    argv[argc++] = const_cast<char *>(p->helper);
    if (p->keepLinks)
        argv[argc++] = links;
    if (p->zipFolder)
        argv[argc++] = folder;
    argv[argc++] = const_cast<char *>(crashFolder);
    // Passed even when empty, so that the zip path keeps its position.
    argv[argc++] = const_cast<char *>(p->logFolder);
    argv[argc++] = const_cast<char *>(zipPath);
    argv[argc] = nullptr;
    // _Fork runs no pthread_atfork handlers, which could wait for a lock held by the interrupted
    // thread.
    const pid_t child = ::_Fork();
    if (child == 0) {
        // Default dispositions, so a fault of the helper is not taken for the host's.
        for (int sig : kSignals)
            ::signal(sig, SIG_DFL);
        ::execve(p->helper, argv, environ);
        ::_exit(127);
    }
    if (child < 0)
        return;
    // 60 * 20 = 1200 polls of 50 ms make the 60 seconds. waitpid has no timeout of its own, hence
    // WNOHANG. When the time is up the helper is left running, not killed.
    for (int waited = 0; waited < CRASHDUMP_HELPER_WAIT_S * 20; ++waited) {
        const pid_t r = ::waitpid(child, nullptr, WNOHANG);
        // An error other than EINTR also ends the wait, such as ECHILD when the process ignores
        // SIGCHLD and the child is already gone.
        if (r == child || (r < 0 && errno != EINTR))
            return;
        const struct timespec tick = {0, 50 * 1000 * 1000};
        ::nanosleep(&tick, nullptr);
    }
}

// The client's dump: "<dmp>/yyyy_MM_dd_hh_mm_ss.dmp".
void WriteClientDump(const char *dmpFolder, int sig, const siginfo_t *info, const void *context, int year,
                     unsigned month, unsigned day, long long secs)
{
    ::mkdir(dmpFolder, 0700);
    Text path;
    path.Add(dmpFolder);
    path.Num(static_cast<unsigned>(year), 10, 4);
    path.Add("_");
    path.Num(month, 10, 2);
    path.Add("_");
    path.Num(day, 10, 2);
    path.Add("_");
    path.Num(static_cast<unsigned>(secs / 3600), 10, 2);
    path.Add("_");
    path.Num(static_cast<unsigned>(secs / 60 % 60), 10, 2);
    path.Add("_");
    path.Num(static_cast<unsigned>(secs % 60), 10, 2);
    path.Add(".dmp");
    // The name is precise to the second, so O_TRUNC lets a later crash within the same second
    // replace the earlier dump.
    const int fd = ::open(path.buf, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        static const char kFailed[] = "hDumpFile == null\n";
        WriteAll(2, kFailed, sizeof kFailed - 1);
        return;
    }
    Text t;
    t.Add("errCode: ");
    t.Hex(static_cast<unsigned>(sig));
    t.Add("\nerrAddr: ");
    t.Hex(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
    t.Add("\nerrFlag: ");
    t.Hex(static_cast<unsigned>(info ? info->si_code : 0));
    t.Add("\n");
    Flush(fd, t);
    WriteRegisters(fd, context);
    t.Add("backtrace:\n");
    Flush(fd, t);
    void *frames[MAX_FRAMES];
    const int n = ::backtrace(frames, MAX_FRAMES);
    ::backtrace_symbols_fd(frames, n, fd);
    ::fsync(fd);
    ::close(fd);
}

void OnFatalSignal(int sig, siginfo_t *info, void *context)
{
    // Only the first thread swaps 0 for 1 and goes on, so the dump files have a single writer.
    int expected = 0;
    if (!g_crashing.compare_exchange_strong(expected, 1)) {
        // Another thread is writing its dump; it ends the process.
        for (;;)
            ::pause();
    }
    const Paths *p = g_paths.load();
    const pid_t pid = ::getpid();
    const long tid = ::syscall(SYS_gettid);
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long local = static_cast<long long>(now.tv_sec) + g_utcOffset.load();
    long long days = local / 86400, secs = local % 86400;
    // Division rounds toward zero, so a local time before 1970 needs correcting: -3600 gives day 0
    // and second -3600, which becomes day -1 and second 82800, 23:00 on 1969-12-31.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    int year;
    unsigned month, day;
    CivilFromDays(days, &year, &month, &day);
    if (const char *client = g_clientFolder.load())
        WriteClientDump(client, sig, info, context, year, month, day, secs);

    Text name;  // YYYYMMDD-hhmmss-P-T
    name.Num(static_cast<unsigned>(year), 10, 4);
    name.Num(month, 10, 2);
    name.Num(day, 10, 2);
    name.Add("-");
    name.Num(static_cast<unsigned>(secs / 3600), 10, 2);
    name.Num(static_cast<unsigned>(secs / 60 % 60), 10, 2);
    name.Num(static_cast<unsigned>(secs % 60), 10, 2);
    name.Add("-");
    // No set of paths is published when only the client's target was installed.
    const unsigned base = p ? p->idBase : 10;
    name.Num(static_cast<unsigned long long>(pid), base, 1);
    name.Add("-");
    name.Num(static_cast<unsigned long long>(tid), base, 1);

    if (p) {
        Text folder, dump, zip;
        ::mkdir(p->dumpFolder, 0700);
        folder.Add(p->dumpFolder);
        folder.Add(name.buf);
        dump.Add(folder.buf);
        dump.Add("/");
        dump.Add(name.buf);
        dump.Add(".dmp");
        zip.Add(p->dumpFolder);
        zip.Add(name.buf);
        zip.Add(".zip");
        // mkdir must create the folder itself: one that already exists stops both the dump and the
        // helper. When WriteDump fails, the folder stays and no zip is attempted.
        if (::mkdir(folder.buf, 0700) == 0 && WriteDump(dump.buf, sig, info, context, pid, tid, name))
            RunHelper(p, folder.buf, zip.buf);
    }
    // End by the signal itself, so whoever waits for the process sees why it ended.
    ::signal(sig, SIG_DFL);
    // A signal is blocked while its own handler runs, so it must be unblocked for raise to end the
    // process at once. The _exit is the fallback, with the shell's convention for the status: 139
    // for SIGSEGV, which is 11.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

// The room at to must be PATH_CAP bytes. The longest accepted text is 4095 characters, as the
// terminator is copied too.
bool Fill(char *to, const std::string &from)
{
    if (from.size() >= PATH_CAP)
        return false;
    std::memcpy(to, from.c_str(), from.size() + 1);
    return true;
}

// Called when installing because localtime_r may take locks and read time zone files, which a
// signal handler must not do. East is positive: 7200 for UTC+2; 0 stands in when the conversion
// fails.
long LocalUtcOffset()
{
    const time_t now = ::time(nullptr);
    struct tm local;
    if (!::localtime_r(&now, &local))
        return 0;
    return local.tm_gmtoff;
}

// The handlers, once per process; under g_installLock.
bool InstallHandlersLocked()
{
    if (g_installed)
        return true;
    // The first backtrace loads the unwinder; do it here, never inside the handler.
    void *warm[2];
    ::backtrace(warm, 2);
    // Static, so a retry after a failed install reuses it. It must never be freed, as the kernel
    // keeps its address.
    static char *altStack = new char[ALT_STACK_BYTES];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = ALT_STACK_BYTES;
    ::sigaltstack(&ss, nullptr);
    struct sigaction sa{};
    sa.sa_sigaction = OnFatalSignal;
    // SA_ONSTACK lets the handler run even when the fault is an exhausted stack, on a thread that
    // has an alternate one.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        if (::sigaction(sig, &sa, nullptr) != 0)
            return false;
    // Set only after all the signals are handled. After a failure some handlers may already be in
    // place, and the next call sets them all again.
    g_installed = true;
    return true;
}

}  // namespace

CrashDumpTarget CrashDumpStarterTarget(const std::string &libraryFolder, const std::string &logFolder)
{
    // helper stays empty, so CrashDumpInstall looks for it in libraryFolder.
    CrashDumpTarget target;
    target.folder = libraryFolder;
    target.logFolder = logFolder;
    target.hexIds = true;
    target.keepLinks = true;
    target.zipFolder = true;
    return target;
}

bool CrashDumpInstall(const std::string &programFolder, const std::string &logFolder, const std::string &helper)
{
    CrashDumpTarget target;
    target.folder = programFolder;
    target.logFolder = logFolder;
    target.helper = helper;
    return CrashDumpInstall(target);
}

bool CrashDumpInstall(const CrashDumpTarget &target)
{
    std::string folder = target.folder;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    // Filled completely before it is published; a path that is too long returns here, with the
    // current set and the handlers unchanged.
    Paths *p = new Paths();
    if (!Fill(p->dumpFolder, folder + "dump/") || !Fill(p->logFolder, target.logFolder) ||
        !Fill(p->helper, target.helper.empty() ? folder + CRASHDUMP_HELPER_NAME : target.helper)) {
        delete p;
        return false;
    }
    p->idBase = target.hexIds ? 16 : 10;
    p->keepLinks = target.keepLinks;
    p->zipFolder = target.zipFolder;
    std::lock_guard<std::mutex> g(g_installLock);
    // Offset and paths are stored before the handlers are set, so the first signal caught already
    // finds them.
    g_utcOffset.store(LocalUtcOffset());
    g_paths.store(p);  // the old set stays allocated: a handler may be reading it
    return InstallHandlersLocked();
}

bool CrashDumpInstallClient(const std::string &folder)
{
    // The slash is added only where missing: "" and "." both become "./dmp/", "/a/" becomes
    // "/a/dmp/".
    std::string dmp = folder.empty() ? std::string(".") : folder;
    if (dmp.back() != '/')
        dmp += '/';
    dmp += "dmp/";
    if (dmp.size() >= PATH_CAP)
        return false;
    char *copy = new char[dmp.size() + 1];
    std::memcpy(copy, dmp.c_str(), dmp.size() + 1);
    std::lock_guard<std::mutex> g(g_installLock);
    g_utcOffset.store(LocalUtcOffset());
    g_clientFolder.store(copy);  // a replaced folder stays allocated, as the paths do
    return InstallHandlersLocked();
}

void CrashDumpSetLogFolder(const std::string &logFolder)
{
    // Held from the load to the store; otherwise an install in between would be overwritten by a
    // copy of the older set.
    std::lock_guard<std::mutex> g(g_installLock);
    const Paths *old = g_paths.load();
    Paths *p = new Paths();
    if (old)
        *p = *old;
    // A text that is too long keeps the previous log folder in use, and the caller is not told.
    if (!Fill(p->logFolder, logFolder)) {
        delete p;
        return;
    }
    g_paths.store(p);
}

std::vector<std::string> CrashDumpLeftFolders(const std::string &folder)
{
    std::vector<std::string> left;
    // Joined as CrashDumpInstall does it, so the same folder argument leads to the same "dump".
    const std::string dump = folder + (folder.empty() || folder.back() != '/' ? "/" : "") + "dump";
    DIR *dir = ::opendir(dump.c_str());
    if (!dir)
        return left;
    while (dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name, path = dump + "/" + name;
        // lstat, so a link to a folder is not listed; zip files fail the folder test.
        struct stat st;
        if (name != "." && name != ".." && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            left.push_back(path);
    }
    ::closedir(dir);
    // readdir gives no fixed order. Names begin with YYYYMMDD-hhmmss, so sorting by text puts the
    // oldest crash first.
    std::sort(left.begin(), left.end());
    return left;
}

bool CrashDumpInstalled()
{
    // Waits for an install in progress, so the answer never reflects a half-finished one.
    std::lock_guard<std::mutex> g(g_installLock);
    return g_installed;
}
