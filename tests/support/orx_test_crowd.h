// Support for tests that hold a crowd of sockets on a listener: a raised descriptor limit,
// many plain connects to 127.0.0.1, and the process's resident size.
#ifndef TESTS_SUPPORT_ORX_TEST_CROWD_H_
#define TESTS_SUPPORT_ORX_TEST_CROWD_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orx_test {

// Raises the soft limit of open descriptors to at least n (up to the hard limit); true when
// n descriptors are allowed.
inline bool RaiseFdLimit(rlim_t n)
{
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0)
        return false;
    if (r.rlim_cur >= n)
        return true;
    r.rlim_cur = r.rlim_max == RLIM_INFINITY || r.rlim_max >= n ? n : r.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur >= n;
}

// Connected sockets to 127.0.0.1:port, closed on destruction.
struct CCrowd {
    std::vector<int> fds;
    CCrowd() = default;
    CCrowd(const CCrowd &) = delete;
    CCrowd &operator=(const CCrowd &) = delete;
    ~CCrowd()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    // n more connections; false when one could not connect.
    bool Join(uint16_t port, int n)
    {
        for (int i = 0; i < n; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(port);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                if (fd >= 0)
                    ::close(fd);
                return false;
            }
            fds.push_back(fd);
        }
        return true;
    }
};

// How many of fds the peer closes: waits up to firstMs for the first close, then until none
// closes for quietMs. Bytes that arrive before a close are read and dropped.
inline int CountClosed(const std::vector<int> &fds, int firstMs = 5000, int quietMs = 500)
{
    std::vector<bool> closed(fds.size(), false);
    int count = 0;
    for (;;) {
        std::vector<pollfd> p;
        std::vector<size_t> at;
        for (size_t i = 0; i < fds.size(); ++i)
            if (!closed[i]) {
                p.push_back(pollfd{fds[i], POLLIN, 0});
                at.push_back(i);
            }
        if (p.empty() || ::poll(p.data(), p.size(), count == 0 ? firstMs : quietMs) <= 0)
            return count;
        for (size_t k = 0; k < p.size(); ++k) {
            if (!p[k].revents)
                continue;
            char buf[4096];
            if (::recv(fds[at[k]], buf, sizeof buf, 0) <= 0) {
                closed[at[k]] = true;
                ++count;
            }
        }
    }
}

// The resident size of this process in bytes (VmRSS), 0 when unknown.
inline uint64_t ResidentBytes()
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    uint64_t kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            kb = std::strtoull(line + 6, nullptr, 10);
            break;
        }
    std::fclose(f);
    return kb * 1024;
}

} // namespace orx_test

#endif
