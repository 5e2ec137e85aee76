// The client's cold start as a person sees it: from exec of the Jurisline program (in a work
// root laid out by scripts/client_work_root.sh, its node booting with the client's plug-ins) to
// its start page's load-finished line in the client's log, beside the peer program
// jurisline_coldstart_peer (a bare QWebEngineView with the same web channel object loading the
// same page) from exec to its own load-finished line. Both are processes by nature; each round
// starts and stops one of each, the side that goes first alternating by round, and a first
// round of each side is run and dropped before the measured ones (disk caches, fonts). Both get
// the same environment: a HOME of their own (kept across rounds, so the web engine's profile is
// made once), Chromium without GPU or sandbox, Mesa in software. Needs a display:
// xvfb-run -a <bench>. The log is polled every millisecond; the peer's line is read from a pipe.
#include "bench_pair.h"
#include "support/orx_test_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kLoadLine[] = "webview load finished";

std::string MakeTemp(const char *stem)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string made = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + ".XXXXXX";
    return ::mkdtemp(&made[0]) ? made : std::string();
}

void SetCommonEnv(const std::string &home)
{
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-features=UseModernMediaControls", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
}

// Started with stdin closed, stderr to /dev/null and stdout to outFd (or /dev/null).
pid_t Spawn(const std::vector<std::string> &args, const std::string &home, const std::string &dir, int outFd)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    SetCommonEnv(home);
    if (::chdir(dir.c_str()) != 0)
        ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(outFd >= 0 ? outFd : null, 1);
    ::dup2(null, 2);
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// SIGTERM, then SIGKILL after 20 s; waits for the end.
void Stop(pid_t pid)
{
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 2000; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

bool Alive(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

void ListFiles(const std::string &dir, std::vector<std::string> &out)
{
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return;
    while (dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string path = dir + "/" + e->d_name;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            ListFiles(path, out);
        else if (S_ISREG(st.st_mode))
            out.push_back(path);
    }
    ::closedir(d);
}

// The sizes of the log files now: what a round must read past.
std::map<std::string, off_t> LogMarks(const std::string &logDir)
{
    std::map<std::string, off_t> marks;
    std::vector<std::string> files;
    ListFiles(logDir, files);
    for (const std::string &f : files) {
        struct stat st {};
        if (::stat(f.c_str(), &st) == 0)
            marks[f] = st.st_size;
    }
    return marks;
}

// Whether a line written after the marks holds the load-finished text.
bool LogHasLine(const std::string &logDir, std::map<std::string, off_t> &marks)
{
    std::vector<std::string> files;
    ListFiles(logDir, files);
    for (const std::string &f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        off_t &from = marks[f];
        // Read from a little before the mark so a text split between two reads is still found.
        off_t at = from > off_t(sizeof kLoadLine) ? from - off_t(sizeof kLoadLine) : 0;
        char buf[65536];
        std::string text;
        ssize_t n;
        while ((n = ::pread(fd, buf, sizeof buf, at)) > 0) {
            text.append(buf, size_t(n));
            at += n;
        }
        ::close(fd);
        from = at;
        if (text.find(kLoadLine) != std::string::npos)
            return true;
    }
    return false;
}

struct Setup {
    std::string root, ourHome, peerHome, page, peerProgram, error;
    Setup()
    {
        root = MakeTemp("jurisline-coldstart");
        ourHome = MakeTemp("jurisline-coldstart-home");
        peerHome = MakeTemp("jurisline-coldstart-peerhome");
        if (root.empty() || ourHome.empty() || peerHome.empty()) {
            error = "no temporary folder";
            return;
        }
        const std::string cmd = "BUILD_DIR='" + orxtest::BuildRoot() + "' bash '" +
                                orxtest::InSource("scripts/client_work_root.sh") + "' '" + root + "' '" +
                                orxtest::InBuild("bin/Jurisline") + "' >/dev/null";
        if (std::system(cmd.c_str()) != 0) {
            error = "work root not laid out (are Jurisline and its plug-ins built?)";
            return;
        }
        page = root + "/bin/local/web/index.html";
        peerProgram = orxtest::InBuild("bin/jurisline_coldstart_peer");
    }
    ~Setup()
    {
        for (const std::string &d : {root, ourHome, peerHome})
            if (!d.empty())
                std::system(("rm -rf '" + d + "'").c_str());
    }
};

// Seconds from exec to the client's load-finished line; negative when it never came (60 s).
double Ours(const Setup &s)
{
    const std::string logDir = s.root + "/log";
    std::map<std::string, off_t> marks = LogMarks(logDir);
    const double start = orxbench::Now();
    const pid_t pid = Spawn({s.root + "/bin/Jurisline"}, s.ourHome, s.root + "/bin", -1);
    double took = -1;
    while (orxbench::Now() - start < 60 && Alive(pid)) {
        if (LogHasLine(logDir, marks)) {
            took = orxbench::Now() - start;
            break;
        }
        ::usleep(1000);
    }
    Stop(pid);
    return took;
}

// Seconds from exec to the peer's load-finished line; negative when it never came (60 s).
double Peer(const Setup &s)
{
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    const double start = orxbench::Now();
    const pid_t pid = Spawn({s.peerProgram, s.page}, s.peerHome, s.root + "/bin", out[1]);
    ::close(out[1]);
    double took = -1;
    std::string text;
    pollfd p{out[0], POLLIN, 0};
    while (orxbench::Now() - start < 60) {
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buf[256];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, size_t(n));
        if (text.find("load finished") != std::string::npos) {
            took = orxbench::Now() - start;
            break;
        }
    }
    ::close(out[0]);
    Stop(pid);
    return took;
}

void BM_ColdStart(benchmark::State &state)
{
    Setup s;
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    // The dropped first round of each side.
    if (Ours(s) < 0 || Peer(s) < 0) {
        state.SkipWithError("a start page did not load");
        return;
    }
    orxbench::CPair rounds;
    int round = 0;
    for (auto _ : state) {
        double ours, peer;
        if (round++ % 2 == 0) {
            ours = Ours(s);
            peer = Peer(s);
        } else {
            peer = Peer(s);
            ours = Ours(s);
        }
        if (ours < 0 || peer < 0) {
            state.SkipWithError("a start page did not load");
            return;
        }
        rounds.Add(ours, peer);
    }
    rounds.Report(state, "start_ms", double(state.iterations()), 1e3);
}
BENCHMARK(BM_ColdStart)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
