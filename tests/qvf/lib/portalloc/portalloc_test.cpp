// portalloc: RTP/RTCP pairs on 127.0.0.1 (even and odd, distinct, really bound), busy ports
// skipped, an exhausted range and a non-numeric address refused, one manager per process.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

#include "qvf/lib/portalloc/portalloc.h"

namespace {

// Asks the kernel which port the socket really has, not what the allocator reported. On failure it
// returns 0, which no bound socket has, so a comparison with a real port fails.
unsigned short BoundPort(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0 || a.sin_family != AF_INET)
        return 0;
    return ntohs(a.sin_port);
}

// A UDP socket on 127.0.0.1 at a port the kernel picks; the range tests build around it so
// that parallel test processes do not meet.
struct Blocker {
    // The member initializers run before the constructor's body, so the socket exists when bind is
    // called.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    unsigned short port = 0;
    Blocker()
    {
        // Zeroed, so sin_port is 0 and the kernel picks the port. If bind fails, port stays 0 and
        // the test's assertion stops it.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            port = BoundPort(fd);
    }
    ~Blocker() { ::close(fd); }
};

} // namespace

TEST(PortAlloc, HundredPairsAreDistinctEvenOddAndBound)
{
    CPortManager *pm = CPortManager::Instance();
    std::set<unsigned short> seen;
    // The sockets stay open until the loop is over. Closing each pair at once would let the
    // allocator hand out the same ports again.
    std::vector<int> sockets;
    for (int i = 0; i < 100; ++i) {
        ACE_HANDLE rtp, rtcp;
        unsigned short rtpPort = 0, rtcpPort = 0;
        ASSERT_EQ(pm->AllocUdp(rtp, rtpPort, rtcp, rtcpPort, COrxString("127.0.0.1"), false), 0);
        sockets.push_back(rtp);
        sockets.push_back(rtcp);
        EXPECT_EQ(rtpPort % 2, 0);
        EXPECT_EQ(rtcpPort, rtpPort + 1);
        EXPECT_EQ(BoundPort(rtp), rtpPort);
        EXPECT_EQ(BoundPort(rtcp), rtcpPort);
        EXPECT_TRUE(seen.insert(rtpPort).second);
        EXPECT_TRUE(seen.insert(rtcpPort).second);
    }
    for (int fd : sockets)
        ::close(fd);
}

TEST(PortAlloc, BusyPortIsSkippedAndAFullRangeRefused)
{
    Blocker busy;
    ASSERT_NE(busy.port, 0);
    // Clearing the lowest bit gives the even port of the pair: 40001 becomes 40000, and 40000
    // stays. Whichever half is busy, the pair as a whole cannot be used.
    const unsigned short first = busy.port & ~1u; // the pair that holds the busy port
    CPortManager *pm = CPortManager::Instance();
    // There is one manager per process, so a range set here remains in force after the test.
    pm->SetPortRange(first, first + 10);
    ACE_HANDLE rtp, rtcp;
    unsigned short rtpPort = 0, rtcpPort = 0;
    ASSERT_EQ(pm->AllocUdp(rtp, rtpPort, rtcp, rtcpPort, COrxString("127.0.0.1"), true), 0);
    EXPECT_GT(rtpPort, first);
    EXPECT_LE(rtpPort, first + 10);
    ::close(rtp);
    ::close(rtcp);

    // The range now starts and ends at the busy pair, so there is no other pair to move on to.
    pm->SetPortRange(first, first);
    // A marker value: a refused call sets both handles to invalid but leaves the caller's port
    // number as it was.
    rtpPort = 7;
    EXPECT_EQ(pm->AllocUdp(rtp, rtpPort, rtcp, rtcpPort, COrxString("127.0.0.1"), false), -1);
    EXPECT_EQ(rtp, ACE_INVALID_HANDLE);
    EXPECT_EQ(rtcp, ACE_INVALID_HANDLE);
    EXPECT_EQ(rtpPort, 7);
}

TEST(PortAlloc, NonNumericAddressIsRefused)
{
    ACE_HANDLE rtp, rtcp;
    unsigned short rtpPort = 0, rtcpPort = 0;
    // A host name, an empty string, an address with text behind it, and a number above 255 in the
    // first place. The name would resolve, but it is refused as well.
    for (const char *ip : {"localhost", "", "127.0.0.1; rm -rf /", "999.1.1.1"}) {
        SCOPED_TRACE(ip);
        EXPECT_EQ(CPortManager::Instance()->AllocUdp(rtp, rtpPort, rtcp, rtcpPort, COrxString(ip),
                                                     false),
                  -1);
        EXPECT_EQ(rtp, ACE_INVALID_HANDLE);
    }
}

TEST(PortAlloc, ThreadsMeetOneManager)
{
    std::vector<CPortManager *> got(8, nullptr);
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start and each writes its own element, so no
    // lock is needed.
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&got, i] { got[i] = CPortManager::Instance(); });
    for (std::thread &t : threads)
        t.join();
    for (CPortManager *p : got)
        EXPECT_EQ(p, got[0]);
    // Eight null pointers would also be equal to one another, hence the separate check.
    EXPECT_NE(got[0], nullptr);
}
