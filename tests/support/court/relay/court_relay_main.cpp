// court_relay: the media relay of the court stand-in as a program, on 127.0.0.1 only.
//
//   court_relay [--port N] [--audio-port N] [--video-port N]
//
// Listens for RTC links on TCP port N (0: the system's choice) and takes media on two UDP
// ports; prints "relay LINKPORT AUDIOPORT VIDEOPORT" first, then one event line each (see
// court_relay.h). Control lines come on stdin; the relay ends when stdin closes, on "quit" or on
// SIGTERM, closing every socket. One thread: a poll loop that ticks the relay every 10 ms.
#include "tests/support/court/relay/court_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

// Connects a relay core, which makes the forwarding decisions, to real sockets. main binds the
// sockets, then each round polls them together with stdin and passes what arrives to the
// CCourtRelay; the core answers by calling back into Program, which writes to the sockets and
// stdout. Those callbacks run inside the poll round and may add or remove links and sources, so
// the poll list is rebuilt every round and links are looked up again by id. The signal handler
// only sets a flag, which the loop tests between rounds.
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// Bytes a link may have queued towards a slow client before media is dropped for it.
const size_t kLinkQueueCap = 8u << 20;
const size_t kMaxLinks = 64;

// The clock is monotonic, so setting the system time does not disturb ticks. The result wraps at
// 2^32 ms: 4294968 s is 4294968000 ms and comes back as 704, so compare two values only by
// unsigned subtraction.
uint32_t NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// Returns a non-blocking loopback socket that the caller must close, or -1 with nothing left open.
// Stream sockets are also put into listening state.
int Bound(int type, uint16_t port)
{
    const int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (type == SOCK_DGRAM) {
        // A 4 MiB request, so that bursts of media can wait in the kernel between rounds; the
        // result is not checked, so the system may grant less.
        const int size = 4 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    sockaddr_in a = Loopback(port);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || (type == SOCK_STREAM && ::listen(fd, 16) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Needed after binding to port 0, when only the kernel knows which port was chosen.
uint16_t PortOf(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin_port);
}

// The relay's output side and the owner of the descriptors. The maps are shared with main's loop,
// which adds and removes links directly.
class Program : public court::IRelayOutput {
public:
    // tapFd is used only for sending and is not polled.
    int listenFd = -1, audioFd = -1, videoFd = -1, tapFd = -1;
    struct LinkIo {
        int fd = -1;
        std::deque<std::vector<uint8_t>> out;
        // Counts whole buffers still in out, including the sent part of the front one; it falls
        // only when a buffer is finished.
        size_t queued = 0;
        size_t sentOfFront = 0;
    };
    std::map<int, LinkIo> links;
    struct Source {
        int videoFd = -1, audioFd = -1;
    };
    std::map<int, Source> sources;
    court::CCourtRelay *relay = nullptr;
    int nextLink = 1;

    // Address and port arrive in host order. The result of the send is ignored, so a datagram that
    // cannot go out at once is lost and does not stall the loop.
    void SendUdp(court::Channel channel, const court::Addr &to, const uint8_t *data, size_t len) override
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(to.ip);
        a.sin_port = htons(to.port);
        ::sendto(channel == court::AUDIO ? audioFd : videoFd, data, len, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&a),
                 sizeof a);
    }
    // Takes the whole buffer or none of it, so a refusal never leaves half a frame in the stream.
    // With 8388000 bytes queued, 600 more fit under the cap of 8388608, but 1000 are refused. True
    // means queued, not delivered.
    bool SendLink(int link, const uint8_t *data, size_t len) override
    {
        auto it = links.find(link);
        if (it == links.end())
            return false;
        LinkIo &io = it->second;
        if (io.queued + len > kLinkQueueCap)
            return false;
        io.out.emplace_back(data, data + len);
        io.queued += len;
        Flush(io);
        return true;
    }
    // Discards whatever is still queued and does not call the relay back. It can run inside
    // OnLinkBytes, so iterators to this link held by a caller become invalid.
    void CloseLink(int link) override
    {
        auto it = links.find(link);
        if (it == links.end())
            return;
        ::close(it->second.fd);
        links.erase(it);
    }
    // Opens both sockets or neither; the port outputs are written only on success. The new sockets
    // are polled from the next round on.
    bool OpenSource(int source, uint16_t &videoPort, uint16_t &audioPort) override
    {
        Source s;
        s.videoFd = Bound(SOCK_DGRAM, 0);
        s.audioFd = Bound(SOCK_DGRAM, 0);
        if (s.videoFd < 0 || s.audioFd < 0) {
            if (s.videoFd >= 0)
                ::close(s.videoFd);
            if (s.audioFd >= 0)
                ::close(s.audioFd);
            return false;
        }
        videoPort = PortOf(s.videoFd);
        audioPort = PortOf(s.audioFd);
        sources[source] = s;
        return true;
    }
    void CloseSource(int source) override
    {
        auto it = sources.find(source);
        if (it == sources.end())
            return;
        ::close(it->second.videoFd);
        ::close(it->second.audioFd);
        sources.erase(it);
    }
    // Only the port of the given address is used; the destination is always loopback.
    void SendTap(const court::Addr &to, const uint8_t *data, size_t len) override
    {
        sockaddr_in a = Loopback(to.port);
        ::sendto(tapFd, data, len, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    void Event(const std::string &line) override
    {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        // Without this, stdout on a pipe would hold lines back until its buffer filled, and a
        // waiting reader would not see the event.
        std::fflush(stdout);
    }

    // Sends from the front until the queue is empty or the socket takes no more. If 400 of a
    // 1000-byte front buffer go out, sentOfFront is 400 and queued still counts 1000; once the
    // other 600 go, both drop and the buffer is removed.
    static void Flush(LinkIo &io)
    {
        while (!io.out.empty()) {
            std::vector<uint8_t> &front = io.out.front();
            const ssize_t n = ::send(io.fd, front.data() + io.sentOfFront, front.size() - io.sentOfFront,
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n <= 0)
                return;  // EAGAIN, or an error the next read reports
            io.sentOfFront += static_cast<size_t>(n);
            if (io.sentOfFront < front.size())
                return;
            io.queued -= front.size();
            io.sentOfFront = 0;
            io.out.pop_front();
        }
    }
};

// Leaves value alone when the option is absent, so the caller's default of 0 stands. Returns false
// only for a number outside 0 to 65535; if an option is repeated, the last one wins.
bool Arg(int argc, char **argv, const char *name, uint16_t &value)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            const long v = std::strtol(argv[i + 1], nullptr, 10);
            if (v < 0 || v > 65535)
                return false;
            value = static_cast<uint16_t>(v);
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    uint16_t port = 0, audioPort = 0, videoPort = 0;
    if (!Arg(argc, argv, "--port", port) || !Arg(argc, argv, "--audio-port", audioPort) ||
        !Arg(argc, argv, "--video-port", videoPort)) {
        std::fprintf(stderr, "usage: court_relay [--port N] [--audio-port N] [--video-port N]\n");
        return 2;
    }
    // A signal makes poll fail with EINTR, after which the loop sees g_stop. Ignoring SIGPIPE
    // turns a write to a closed stdout into an error instead of ending the process.
    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // Declared before the relay, which keeps a pointer to it, so it is destroyed after the relay.
    Program io;
    io.listenFd = Bound(SOCK_STREAM, port);
    io.audioFd = Bound(SOCK_DGRAM, audioPort);
    io.videoFd = Bound(SOCK_DGRAM, videoPort);
    io.tapFd = Bound(SOCK_DGRAM, 0);
    if (io.listenFd < 0 || io.audioFd < 0 || io.videoFd < 0 || io.tapFd < 0) {
        std::fprintf(stderr, "court_relay: cannot bind on 127.0.0.1: %s\n", std::strerror(errno));
        return 1;
    }
    court::CCourtRelay relay(&io, court::Addr{INADDR_LOOPBACK, 0}, PortOf(io.audioFd), PortOf(io.videoFd));
    io.relay = &relay;
    std::printf("relay %u %u %u\n", PortOf(io.listenFd), PortOf(io.audioFd), PortOf(io.videoFd));
    std::fflush(stdout);

    std::string control;
    // Larger than the largest UDP payload, so no datagram is cut short. All reads share it, so its
    // contents last only until the next read.
    std::vector<uint8_t> buf(65536);
    bool running = true;
    uint32_t lastTick = NowMs();
    while (running && !g_stop) {
        std::vector<pollfd> fds;
        // Runs parallel to fds: entry i tells what descriptor i belongs to.
        std::vector<std::pair<int, int>> who;  // (kind, id): 0 stdin, 1 listen, 2 audio, 3 video, 4 link, 5/6 source
        auto add = [&](int fd, short ev, int kind, int id) {
            fds.push_back(pollfd{fd, ev, 0});
            who.emplace_back(kind, id);
        };
        add(0, POLLIN, 0, 0);
        add(io.listenFd, POLLIN, 1, 0);
        add(io.audioFd, POLLIN, 2, 0);
        add(io.videoFd, POLLIN, 3, 0);
        // POLLOUT is asked for only while bytes are queued; an idle socket is nearly always
        // writable and would make poll return at once every round.
        for (auto &l : io.links)
            add(l.second.fd, static_cast<short>(POLLIN | (l.second.out.empty() ? 0 : POLLOUT)), 4, l.first);
        for (auto &s : io.sources) {
            add(s.second.videoFd, POLLIN, 5, s.first);
            add(s.second.audioFd, POLLIN, 6, s.first);
        }
        // The 10 ms timeout lets the tick below run even when nothing arrives.
        const int n = ::poll(fds.data(), fds.size(), 10);
        if (n < 0 && errno != EINTR)
            break;
        for (size_t i = 0; n > 0 && i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            const int kind = who[i].first, id = who[i].second;
            if (kind == 0) {
                const ssize_t r = ::read(0, buf.data(), buf.size());
                if (r <= 0) {
                    running = false;
                    break;
                }
                // A read may end in mid-line, so the remainder is kept: "qu" followed by "it\n"
                // gives one call with "quit".
                control.append(reinterpret_cast<char *>(buf.data()), static_cast<size_t>(r));
                size_t nl;
                while ((nl = control.find('\n')) != std::string::npos) {
                    if (!relay.OnControl(control.substr(0, nl)))
                        running = false;
                    control.erase(0, nl + 1);
                }
                // What remains here has no newline yet; the cap keeps it from growing without
                // bound.
                if (control.size() > court::RELAY_MAX_CONTROL) {
                    io.Event("control-error long line");
                    control.clear();
                }
            } else if (kind == 1) {
                sockaddr_in peer{};
                socklen_t len = sizeof peer;
                const int fd = ::accept4(io.listenFd, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0)
                    continue;
                // The connection is accepted before being closed, as one left pending would keep
                // waking poll.
                if (io.links.size() >= kMaxLinks) {
                    ::close(fd);
                    continue;
                }
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                // Ids count up and are not reused, so an id left over from this round's list
                // cannot match a newer link. The entry must exist before OnLinkOpen, in case the
                // relay sends or closes from within it.
                const int linkId = io.nextLink++;
                io.links[linkId].fd = fd;
                relay.OnLinkOpen(linkId, court::Addr{ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port)});
            } else if (kind == 2 || kind == 3 || kind == 5 || kind == 6) {
                const int fd = fds[i].fd;
                // At most 256 datagrams per socket per round, so a busy sender cannot starve the
                // others. The rest wait in the kernel, and the next poll reports them at once.
                for (int k = 0; k < 256; ++k) {
                    sockaddr_in from{};
                    socklen_t len = sizeof from;
                    const ssize_t r = ::recvfrom(fd, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &len);
                    // Only a negative result ends the batch; an empty datagram gives 0 and is
                    // still passed on.
                    if (r < 0)
                        break;
                    const court::Addr a{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
                    if (kind == 2 || kind == 3)
                        relay.OnUdp(kind == 2 ? court::AUDIO : court::VIDEO, a, buf.data(), static_cast<size_t>(r));
                    else
                        relay.OnSourceRtp(id, kind == 5 ? court::VIDEO : court::AUDIO, buf.data(), static_cast<size_t>(r));
                }
            } else if (kind == 4) {
                // An earlier callback in this round may have closed the link already.
                auto it = io.links.find(id);
                if (it == io.links.end())
                    continue;
                if (fds[i].revents & POLLOUT)
                    Program::Flush(it->second);
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t r = ::recv(it->second.fd, buf.data(), buf.size(), MSG_DONTWAIT);
                    if (r > 0) {
                        // The relay may close this link during the call, so the iterator must not
                        // be used afterwards.
                        relay.OnLinkBytes(id, buf.data(), static_cast<size_t>(r));
                    } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                        ::close(it->second.fd);
                        // Erased before the relay is told, so anything it tries to send to this
                        // link meanwhile is refused by SendLink.
                        io.links.erase(it);
                        relay.OnLinkClosed(id);
                    }
                }
            }
        }
        const uint32_t now = NowMs();
        // Unsigned subtraction survives the clock's wrap: from 4294967291 to 5 is 10, so the tick
        // is due. Under heavy traffic this also keeps ticks at least 10 ms apart.
        if (now - lastTick >= 10) {
            lastTick = now;
            relay.Tick(now);
        }
    }
    for (auto &l : io.links)
        ::close(l.second.fd);
    for (auto &s : io.sources) {
        ::close(s.second.videoFd);
        ::close(s.second.audioFd);
    }
    ::close(io.listenFd);
    ::close(io.audioFd);
    ::close(io.videoFd);
    ::close(io.tapFd);
    return 0;
}
