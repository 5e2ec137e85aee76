// A TCP peer on 127.0.0.1 for protocol tests: a listener on a free port, accepting and
// reading with deadlines, writing whole buffers. Every wait is bounded.
#ifndef TESTS_SUPPORT_ORX_TEST_LOOPBACK_H_
#define TESTS_SUPPORT_ORX_TEST_LOOPBACK_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace orx_test {

class CLoopbackListener {
public:
    // backlog 0 with one unaccepted connection makes later connects hang (SYNs dropped).
    // addr: another address of the loopback network (127.x.y.z) to listen on.
    explicit CLoopbackListener(int backlog = 8, const char *addr = "127.0.0.1")
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, addr, &a.sin_addr);
        a.sin_port = 0;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_fd, backlog) != 0)
            return;
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~CLoopbackListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CLoopbackListener(const CLoopbackListener &) = delete;
    CLoopbackListener &operator=(const CLoopbackListener &) = delete;

    uint16_t Port() const { return m_port; }
    int Fd() const { return m_fd; }

    // The accepted socket, or -1 after ms.
    int Accept(int ms = 10000)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1)
            return -1;
        return ::accept(m_fd, nullptr, nullptr);
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A port on 127.0.0.1 that refuses connections (bound once, then closed).
inline uint16_t RefusingPort()
{
    CLoopbackListener l;
    return l.Port();
}

// Reads until the text holds `until` (or the peer closes, or ms pass); what was read.
inline std::string ReadUntil(int fd, const std::string &until, int ms = 10000)
{
    std::string got;
    while (got.find(until) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1)
            break;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

inline bool WriteAll(int fd, const std::string &data)
{
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

// True when the peer closed fd within ms.
inline bool PeerClosed(int fd, int ms = 10000)
{
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1)
            return false;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return true;
    }
}

} // namespace orx_test

#endif
