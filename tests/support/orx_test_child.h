// A helper program (a python3 peer, a tool) run as a child process of the test: its stdout is
// read line by line with a time limit, and the child is ended (SIGTERM, then SIGKILL) and
// reaped when the object goes.
#ifndef TESTS_SUPPORT_ORX_TEST_CHILD_H_
#define TESTS_SUPPORT_ORX_TEST_CHILD_H_

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace orxtest {

class ChildProcess {
public:
    // argv[0] is looked up in PATH. Started() is false when the child could not be made.
    explicit ChildProcess(const std::vector<std::string> &argv)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        // Everything the child needs is ready before fork: between fork and exec it may only
        // make system calls (another thread may hold the allocator's lock).
        const std::string program = Resolve(argv.empty() ? std::string() : argv[0]);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            ::execv(program.c_str(), args.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        m_fd = fds[0];
        if (m_pid < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // The next line without its newline; false when none came within ms or the child ended.
    bool ReadLine(std::string &line, int ms = 10000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            size_t nl = m_buf.find('\n');
            if (nl != std::string::npos) {
                line = m_buf.substr(0, nl);
                m_buf.erase(0, nl + 1);
                return true;
            }
            if (m_fd < 0)
                return false;
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            if (left <= 0)
                return false;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0)
                continue;
            char chunk[4096];
            ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n <= 0) {
                ::close(m_fd);
                m_fd = -1;
                continue;
            }
            m_buf.append(chunk, static_cast<size_t>(n));
        }
    }

    // Reads lines until one starts with prefix (returned whole); false on time-out.
    bool WaitLine(const std::string &prefix, std::string &line, int ms = 10000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            if (left <= 0 || !ReadLine(line, left))
                return false;
            if (line.compare(0, prefix.size(), prefix) == 0)
                return true;
        }
    }

    void Stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            for (int i = 0; i < 200; ++i) {
                if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                    m_pid = -1;
                    break;
                }
                ::usleep(10000);
            }
            if (m_pid > 0) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                m_pid = -1;
            }
        }
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    // The program's path: as given when it holds a '/', else the first match in PATH.
    static std::string Resolve(const std::string &name)
    {
        if (name.find('/') != std::string::npos)
            return name;
        const char *path = ::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        size_t start = 0;
        while (start <= dirs.size()) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos)
                end = dirs.size();
            std::string candidate = dirs.substr(start, end - start) + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
            start = end + 1;
        }
        return name;
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_buf;
};

// The lines a child reports, kept as they are read, so a test can wait for one event and
// count events afterwards.
struct ChildLog {
    explicit ChildLog(ChildProcess &c) : child(c) {}

    // True when the line came (now or earlier) within ms.
    bool Wait(const std::string &line, int ms = 60000)
    {
        for (const std::string &l : lines)
            if (l == line)
                return true;
        std::string got;
        while (child.ReadLine(got, ms)) {
            lines.push_back(got);
            if (got == line)
                return true;
        }
        return false;
    }
    size_t CountPrefix(const std::string &prefix) const
    {
        size_t n = 0;
        for (const std::string &l : lines)
            n += l.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

    ChildProcess &child;
    std::vector<std::string> lines;
};

} // namespace orxtest

#endif
