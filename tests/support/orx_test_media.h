// Media test helpers: running ffmpeg and friends, reading their files, a child process with
// a stdin/stdout pipe (for the GStreamer RTSP test server, tests/support/rtsp_test_server.py)
// and one RTSP request/answer exchange on loopback.
#ifndef TESTS_SUPPORT_ORX_TEST_MEDIA_H_
#define TESTS_SUPPORT_ORX_TEST_MEDIA_H_

#include "support/orx_test_paths.h"
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/orx_test_paths.h"

extern char **environ;

#include "support/orx_test_paths.h"

namespace orxtest {

// Exit status of a shell command (-1 when it could not run).
inline int RunCommand(const std::string &command)
{
    int rc = std::system(command.c_str());
    return (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
}

// Standard output of a shell command (empty when it could not run).
inline std::string ShellOutput(const std::string &command)
{
    std::string out;
    if (FILE *f = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

inline bool HaveProgram(const std::string &name)
{
    return RunCommand("command -v " + name + " >/dev/null 2>&1") == 0;
}

inline std::string ReadFileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The per-frame hashes of ffmpeg's yuv420p decode of path's video (written to out first);
// options go before the output, e.g. "-map 0:v -fps_mode passthrough". Empty on failure.
inline std::vector<std::string> FfmpegFrameMd5s(const std::string &path, const std::string &out,
                                                const std::string &options = "")
{
    std::vector<std::string> sums;
    if (RunCommand("ffmpeg -v error -y -i " + path + " " + options + " -f framemd5 -pix_fmt yuv420p " + out) != 0)
        return sums;
    std::istringstream in(ReadFileBytes(out));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        sums.push_back(line.substr(line.rfind(',') + 1));
        sums.back().erase(0, sums.back().find_first_not_of(' '));
    }
    return sums;
}

// The system's python3 with the GStreamer RTSP server bindings (python3-gi and the
// gst-rtsp-server typelib); empty when they are missing.
inline std::string GstRtspPython()
{
    const char *probe = "/usr/bin/python3 -c \"import gi; gi.require_version('GstRtspServer', "
                        "'1.0'); from gi.repository import GstRtspServer\" >/dev/null 2>&1";
    return RunCommand(probe) == 0 ? "/usr/bin/python3" : "";
}

// A child process whose stdin and stdout are pipes. Closing stdin asks it to end; the
// destructor does that, waits up to two seconds, then kills it by its pid.
class PipedChild {
public:
    explicit PipedChild(const std::vector<std::string> &argv)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawn(&m_pid, args[0], &fa, nullptr, args.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
    }
    ~PipedChild()
    {
        if (m_stdin >= 0)
            ::close(m_stdin);
        if (m_pid > 0) {
            for (int i = 0; i < 200; ++i) {
                if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                    m_pid = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (m_pid > 0) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
            }
        }
        if (m_stdout >= 0)
            ::close(m_stdout);
    }
    PipedChild(const PipedChild &) = delete;
    PipedChild &operator=(const PipedChild &) = delete;

    bool Started() const { return m_pid > 0; }
    // One line of the child's stdout (without the line feed); empty at its end.
    std::string ReadLine()
    {
        std::string line;
        char c;
        while (::read(m_stdout, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    // One line to the child's stdin; false when it could not go.
    bool WriteLine(const std::string &line)
    {
        const std::string text = line + "\n";
        return m_stdin >= 0 && ::write(m_stdin, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
};

// The TCP relay tests/support/rtsp_relay.py in front of an RTSP server on 127.0.0.1: Url()
// reaches the server's /test through it; Drop() resets the client connections it carries (an
// RST, as a network that drops them); with noBye the server's RTCP BYE is not passed on and the
// client's connection is closed in its place. Port() is 0 when it did not start.
class RtspRelay {
public:
    explicit RtspRelay(int serverPort, bool noBye = false)
    {
        std::vector<std::string> argv = {"/usr/bin/python3", SupportDir() + "/rtsp_relay.py",
                                         std::to_string(serverPort)};
        if (noBye)
            argv.push_back("--no-bye");
        m_child.reset(new PipedChild(argv));
        if (!m_child->Started())
            return;
        const std::string line = m_child->ReadLine();
        if (line.compare(0, 5, "PORT ") == 0)
            m_port = std::atoi(line.c_str() + 5);
    }
    int Port() const { return m_port; }
    std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(m_port) + "/test"; }
    // The number of connections reset, -1 when the relay did not answer.
    int Drop()
    {
        if (!m_child->WriteLine("drop"))
            return -1;
        const std::string line = m_child->ReadLine();
        return line.compare(0, 8, "DROPPED ") == 0 ? std::atoi(line.c_str() + 8) : -1;
    }

private:
    std::unique_ptr<PipedChild> m_child;
    int m_port = 0;
};

// The GStreamer RTSP test server serving launch at rtsp://127.0.0.1:Port()/test; extra
// arguments (authentication) come before the launch line. Port() is 0 when it did not start.
class GstRtspTestServer {
public:
    GstRtspTestServer(const std::string &launch, const std::vector<std::string> &extra = {})
    {
        std::string py = GstRtspPython();
        if (py.empty())
            return;
        std::vector<std::string> argv = {py, orxtest::SupportDir() +
                                                 "/rtsp_test_server.py"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(launch);
        m_child.reset(new PipedChild(argv));
        if (!m_child->Started())
            return;
        std::string line = m_child->ReadLine();
        if (line.compare(0, 5, "PORT ") == 0)
            m_port = std::atoi(line.c_str() + 5);
    }
    int Port() const { return m_port; }
    std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(m_port) + "/test"; }

private:
    std::unique_ptr<PipedChild> m_child;
    int m_port = 0;
};

// One TCP connection to 127.0.0.1:port for RTSP requests; servers may keep state (a Digest
// nonce) per connection. Each exchange is bounded by a five-second receive time-out.
class RtspConnection {
public:
    explicit RtspConnection(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return;
        timeval tv{5, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RtspConnection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RtspConnection(const RtspConnection &) = delete;
    RtspConnection &operator=(const RtspConnection &) = delete;

    // Sends request and returns the answer (head and Content-Length body); empty on failure.
    std::string Exchange(const std::string &request)
    {
        std::string answer;
        if (m_fd < 0 || ::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                            static_cast<ssize_t>(request.size()))
            return answer;
        char c;
        while (true) {
            size_t head = answer.find("\r\n\r\n");
            if (head != std::string::npos) {
                size_t cl = answer.find("Content-Length:");
                if (cl == std::string::npos || cl > head)
                    cl = answer.find("content-length:");
                size_t body = (cl == std::string::npos || cl > head)
                                  ? 0
                                  : std::strtoul(answer.c_str() + cl + 15, nullptr, 10);
                if (answer.size() >= head + 4 + body)
                    break;
            }
            // Byte by byte, so nothing of a later answer is taken.
            if (::recv(m_fd, &c, 1, 0) != 1)
                break;
            answer += c;
        }
        return answer;
    }

private:
    int m_fd = -1;
};

// One request on a connection of its own.
inline std::string RtspExchange(int port, const std::string &request)
{
    RtspConnection c(port);
    return c.Exchange(request);
}

// The value of a header of an RTSP answer (first match, name without case); empty if none.
inline std::string HeaderValue(const std::string &answer, const std::string &name)
{
    std::istringstream in(answer.substr(0, answer.find("\r\n\r\n")));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > name.size() && line[name.size()] == ':' &&
            strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
            size_t v = line.find_first_not_of(' ', name.size() + 1);
            return v == std::string::npos ? "" : line.substr(v);
        }
    }
    return "";
}

inline int StatusCode(const std::string &answer)
{
    return answer.compare(0, 9, "RTSP/1.0 ") == 0 ? std::atoi(answer.c_str() + 9) : -1;
}

} // namespace orxtest

#endif // TESTS_SUPPORT_ORX_TEST_MEDIA_H_
