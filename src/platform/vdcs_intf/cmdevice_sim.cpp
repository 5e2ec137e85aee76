// cmdevice_sim: a network crypto device on a TCP listener. Each connection gets a device of
// its own over the shared state file (so a login is needed after every connection); command
// frames are cut from the byte stream, answered by the software device and written back.
//
//   cmdevice_sim --state PATH [--host ADDR] [--port N] [fault switches]
//
// It prints "listening PORT" once it listens, then one line per event: "accept N" (the N-th
// connection), "frame CODE SEQ" (a command, code in hex), "close N". Fault switches (counts are
// per connection, answers numbered from 1):
//   --refuse-login     every login is answered with result 1 (denied)
//   --drop-after N     the connection is closed after the N-th answer
//   --cut-frame N      only the first half of the N-th answer is written, then the close
//   --drop-answer N    the N-th answer is never written
//   --split N          answers go out in pieces of N bytes
//   --delay-ms N       every answer waits N ms
//   --stall            connections are accepted and never read
//   --reverse-blocks N block answers are held until N are, then written last first
//   --fail-block N     the N-th block answer carries the error result 0x20
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/vdcs_intf/cm_stream.h"
#include "platform/vdcs_intf/vdcs_intf.h"

namespace {

enum { kAnswerBytes = 16384, kReadBytes = 16384, kMaxConnections = 64 };

struct Options {
    std::string state;
    std::string host = "127.0.0.1";
    int port = 0;
    bool refuseLogin = false;
    long dropAfter = 0;
    long cutFrame = 0;
    long dropAnswer = 0;
    long split = 0;
    long delayMs = 0;
    bool stall = false;
    long reverseBlocks = 0;
    long failBlock = 0;
};

struct Connection {
    int fd = -1;
    int number = 0;
    void *device = nullptr;
    long answers = 0;
    long blocks = 0;
    std::vector<std::vector<uint8_t>> held;  // block answers waiting to go out reversed
    cmsim::CmStreamCutter cutter;
};

void Say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Say(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool WriteAll(int fd, const uint8_t *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

uint16_t Get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// A denied login's answer: header, result byte 1, padding to the length word's 8.
int DeniedLogin(const std::vector<uint8_t> &frame, uint8_t *answer)
{
    std::memset(answer, 0, 16);
    answer[0] = 0x06;
    answer[1] = 0x51;
    answer[3] = 8;
    answer[6] = frame[6];
    answer[7] = frame[7];
    answer[8] = 0xCE;
    answer[9] = 0x12;
    answer[11] = 1;
    answer[12] = 1;
    return 16;
}

void CloseConnection(Connection &c)
{
    if (c.fd >= 0) {
        ::close(c.fd);
        Say("close %d", c.number);
    }
    c.fd = -1;
    if (c.device)
        cm_exit(c.device);
    c.device = nullptr;
}

// Answers one command; false when the connection is to close.
bool Answer(const Options &o, Connection &c, const std::vector<uint8_t> &frame)
{
    if (frame.size() < 12)
        return true;
    const uint16_t code = Get16(&frame[8]);
    Say("frame %04x %u", code, Get16(&frame[6]));
    static uint8_t answer[kAnswerBytes];
    int n;
    if (o.refuseLogin && code == 0xCE02)
        n = DeniedLogin(frame, answer);
    else
        n = cm_write_read(c.device, frame.data(), static_cast<unsigned>(frame.size()), answer, sizeof answer);
    if (n <= 0)
        return true;  // no answer: the service's deadline deals with it
    const long number = ++c.answers;
    if (o.delayMs > 0)
        ::usleep(static_cast<useconds_t>(o.delayMs) * 1000);
    if (number == o.dropAnswer)
        return true;
    if (code == 0xFF01 || code == 0xFF02) {
        if (++c.blocks == o.failBlock && n > 12)
            answer[12] = 0x20;
        if (o.reverseBlocks > 0) {
            c.held.emplace_back(answer, answer + n);
            if (static_cast<long>(c.held.size()) < o.reverseBlocks)
                return true;
            for (auto it = c.held.rbegin(); it != c.held.rend(); ++it)
                if (!WriteAll(c.fd, it->data(), it->size()))
                    return false;
            c.held.clear();
            return true;
        }
    }
    if (number == o.cutFrame) {
        WriteAll(c.fd, answer, static_cast<size_t>(n) / 2);
        return false;
    }
    const size_t piece = o.split > 0 ? static_cast<size_t>(o.split) : static_cast<size_t>(n);
    for (size_t at = 0; at < static_cast<size_t>(n); at += piece) {
        const size_t len = std::min(piece, static_cast<size_t>(n) - at);
        if (!WriteAll(c.fd, answer + at, len))
            return false;
        if (o.split > 0)
            ::usleep(1000);
    }
    return number != o.dropAfter;
}

bool ParseLong(const char *text, long &out)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || !end || *end || v < 0 || v > 1000000)
        return false;
    out = v;
    return true;
}

bool ParseOptions(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        long v = 0;
        if (a == "--refuse-login") {
            o.refuseLogin = true;
        } else if (a == "--stall") {
            o.stall = true;
        } else if (!hasValue) {
            return false;
        } else if (a == "--state") {
            o.state = argv[++i];
        } else if (a == "--host") {
            o.host = argv[++i];
        } else if (!ParseLong(argv[++i], v)) {
            return false;
        } else if (a == "--port" && v <= 65535) {
            o.port = static_cast<int>(v);
        } else if (a == "--drop-after") {
            o.dropAfter = v;
        } else if (a == "--cut-frame") {
            o.cutFrame = v;
        } else if (a == "--reverse-blocks") {
            o.reverseBlocks = v;
        } else if (a == "--fail-block") {
            o.failBlock = v;
        } else if (a == "--drop-answer") {
            o.dropAnswer = v;
        } else if (a == "--split") {
            o.split = v;
        } else if (a == "--delay-ms") {
            o.delayMs = v;
        } else {
            return false;
        }
    }
    return !o.state.empty();
}

int Listen(const Options &o)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(o.port));
    if (::inet_pton(AF_INET, o.host.c_str(), &a.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    Say("listening %u", ntohs(a.sin_port));
    return fd;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: cmdevice_sim --state PATH [--host ADDR] [--port N] [--refuse-login] [--drop-after N]\n"
                     "       [--cut-frame N] [--drop-answer N] [--split N] [--delay-ms N] [--stall]\n"
                     "       [--reverse-blocks N] [--fail-block N]\n");
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    const int listener = Listen(o);
    if (listener < 0) {
        std::perror("cmdevice_sim: listen");
        return 1;
    }
    std::vector<std::unique_ptr<Connection>> conns;
    int accepted = 0;
    std::vector<uint8_t> chunk(kReadBytes);
    std::vector<uint8_t> frame;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({listener, POLLIN, 0});
        for (auto &c : conns)
            fds.push_back({c->fd, static_cast<short>(o.stall ? 0 : POLLIN), 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd >= 0 && conns.size() >= kMaxConnections) {
                ::close(fd);
            } else if (fd >= 0) {
                int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                auto c = std::make_unique<Connection>();
                c->fd = fd;
                c->number = ++accepted;
                c->device = cm_init(o.state.c_str(), 0, 0);
                Say("accept %d", c->number);
                if (!c->device)
                    CloseConnection(*c);
                else
                    conns.push_back(std::move(c));
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            Connection &c = *conns[i - 1];
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(c.fd, chunk.data(), chunk.size(), 0);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                CloseConnection(c);
                continue;
            }
            c.cutter.Push(chunk.data(), static_cast<size_t>(n));
            while (c.fd >= 0 && c.cutter.Next(frame))
                if (!Answer(o, c, frame))
                    CloseConnection(c);
        }
        for (size_t i = 0; i < conns.size();) {
            if (conns[i]->fd < 0)
                conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(i));
            else
                ++i;
        }
    }
}
