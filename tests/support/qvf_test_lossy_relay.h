// A lossy UDP path on 127.0.0.1 for machines without netem, driven by the test thread: the
// sender sends to the relay's front socket, the back socket forwards to the receiver's port, and
// answers come back the same way to whoever sent last to the front. Each direction loses one
// datagram in twenty and holds one in four back behind the next (a seeded generator, so every
// run is the same). Poll Fds() and call Forward(k) for each readable one.
#ifndef TESTS_SUPPORT_QVF_TEST_LOSSY_RELAY_H_
#define TESTS_SUPPORT_QVF_TEST_LOSSY_RELAY_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qvftest {

class LossyRelay {
public:
    explicit LossyRelay(uint16_t viewerPort)
    {
        m_front = Bound(m_nFrontPort);
        uint16_t unused = 0;
        m_back = Bound(unused);
        m_viewer.sin_family = AF_INET;
        m_viewer.sin_port = htons(viewerPort);
        m_viewer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~LossyRelay()
    {
        ::close(m_front);
        ::close(m_back);
    }
    uint16_t FrontPort() const { return m_nFrontPort; }
    std::vector<int> Fds() const { return {m_front, m_back}; }
    // Moves what waits on socket index k (0 front, 1 back) on.
    void Forward(int k)
    {
        char buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const int fd = k == 0 ? m_front : m_back;
        const ssize_t n = ::recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &len);
        if (n <= 0)
            return;
        if (k == 0)
            m_publisher = from;
        Hold &held = m_held[k];
        const int out = k == 0 ? m_back : m_front;
        const sockaddr_in &to = k == 0 ? m_viewer : m_publisher;
        const uint32_t r = Next() % 100;
        if (r < 5) {
            ++dropped;
            return;
        }
        if (r < 30 && !held.full) {
            held.bytes.assign(buf, static_cast<size_t>(n));
            held.full = true;
            return;
        }
        ::sendto(out, buf, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        if (held.full) {
            ::sendto(out, held.bytes.data(), held.bytes.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
            held.full = false;
            ++reordered;
        }
    }
    int dropped = 0, reordered = 0;

private:
    struct Hold {
        std::string bytes;
        bool full = false;
    };
    static int Bound(uint16_t &port)
    {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        return fd;
    }
    uint32_t Next()
    {
        m_nSeed = m_nSeed * 1103515245u + 12345u;
        return m_nSeed >> 16;
    }
    int m_front = -1, m_back = -1;
    uint16_t m_nFrontPort = 0;
    sockaddr_in m_viewer{}, m_publisher{};
    Hold m_held[2];
    uint32_t m_nSeed = 20261215;
};

} // namespace qvftest

#endif // TESTS_SUPPORT_QVF_TEST_LOSSY_RELAY_H_
