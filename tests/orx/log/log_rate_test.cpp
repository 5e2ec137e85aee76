// The rate limit of log lines that peers cause: one line per interval and peer, the rest
// counted and reported with the next line let through. Time is given by hand.
#include "orx/log/orx_log_rate.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

TEST(LogRateLimit, OneLinePerIntervalAndTheHeldBackCountWithTheNext)
{
    COrxLogRateLimit limit(1000);
    struct Step {
        int64_t nowMs;
        bool admitted;
        uint64_t suppressed;  // when admitted
    };
    const std::vector<Step> steps = {
        {5000, true, 0},                                    // the first line goes out
        {5001, false, 0}, {5500, false, 0}, {5999, false, 0}, // a flood within the second
        {6000, true, 3},                                    // a second later: it says 3
        {6400, false, 0},
        {9000, true, 1},
        {20000, true, 0},                                   // quiet time: nothing to report
    };
    for (const Step &s : steps) {
        uint64_t suppressed = 99;
        EXPECT_EQ(limit.Admit(s.nowMs, suppressed), s.admitted) << s.nowMs;
        if (s.admitted) {
            EXPECT_EQ(suppressed, s.suppressed) << s.nowMs;
        }
    }
}

// Per peer: one peer's flood does not hold back another peer's line, each peer's count is its
// own, and however many peers a flood comes from, a call site writes at most one line an
// interval for each named stream and one for the rest.
TEST(LogRateLimit, EachPeerHasItsOwnLineAndAManyAddressFloodStaysBounded)
{
    COrxLogRateLimit limit(1000);
    uint64_t held = 99;
    EXPECT_TRUE(limit.Admit(1000, 0x7f000001, held));
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(limit.Admit(1001 + i, 0x7f000001, held));
    ASSERT_TRUE(limit.Admit(1100, 0x0a000005, held)) << "another peer's first line";
    EXPECT_EQ(0u, held);
    ASSERT_TRUE(limit.Admit(2000, 0x7f000001, held));
    EXPECT_EQ(50u, held);

    // Ten thousand addresses within one interval: the named streams and the shared one.
    COrxLogRateLimit crowd(1000);
    int admitted = 0;
    for (uint32_t a = 1; a <= 10000; ++a)
        admitted += crowd.Admit(5000 + a / 100, 0x7f000000 + a, held) ? 1 : 0;
    EXPECT_EQ(COrxLogRateLimit::NAMED_PEERS + 1, admitted);
    // A second later the quiet streams go to new peers; what they held back is not lost.
    uint64_t reported = 0;
    for (uint32_t a = 20001; a <= 20000 + COrxLogRateLimit::NAMED_PEERS + 1; ++a)
        if (crowd.Admit(7000, a, held))
            reported += held;
    EXPECT_EQ(10000u - admitted, reported);
}

// The peer of a line is the peer of the socket the thread handles: read from the socket, kept
// through nested scopes, and unknown outside any.
TEST(LogRateLimit, TheCurrentPeerIsTheHandledSocketsPeer)
{
    int pair[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7f000001);
    socklen_t len = sizeof a;
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a));
    ASSERT_EQ(0, ::listen(listener, 1));
    ASSERT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len));
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(0, ::connect(client, reinterpret_cast<sockaddr *>(&a), sizeof a));
    EXPECT_EQ(0u, OrxLogCurrentPeer());
    {
        COrxLogPeerScope outer(client);
        EXPECT_EQ(0x7f000001u, OrxLogCurrentPeer());
        {
            COrxLogPeerScope inner(pair[0]);  // not an internet socket: unknown
            EXPECT_EQ(0u, OrxLogCurrentPeer());
        }
        EXPECT_EQ(0x7f000001u, OrxLogCurrentPeer());
    }
    EXPECT_EQ(0u, OrxLogCurrentPeer());
    for (int fd : {pair[0], pair[1], listener, client})
        ::close(fd);
}
