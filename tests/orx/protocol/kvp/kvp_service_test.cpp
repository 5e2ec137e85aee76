// The Kvp client and server services against a python3 asyncio Kvp peer on 127.0.0.1: frames
// queued per address until the connection is up, the reconnect with a new handle id after a
// drop (nothing sent twice), the retry budget against a refusing port and a port that never
// answers, "dup connect", OnConnected refusing the queued frames, and accepted sockets taking
// turns between two server tasks. Ticks are handed out by hand.
#include "orx/protocol/kvp/kvp_service.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "orx/log/orx_log_impl.h"
#include "orx/protocol/kvp/kvp_test_services.h"
#include "support/orx_test_child.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"

using namespace kvptest;
using orx_test::WaitFor;
using PROT_COMM::COrxIpAddr;

namespace {

const std::string kPeer = std::string(ORX_TEST_SUPPORT_DIR) + "/framed_peer.py";

std::string Hex(const std::string &s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

// A loopback socket bound to a port of the system's choice: listening with backlog 0 (one
// connection fills it) or not listening at all (connects are refused).
struct Port {
    int fd = -1;
    uint16_t port = 0;
    explicit Port(bool listening)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        if (listening)
            ::listen(fd, 0);
    }
    ~Port() { ::close(fd); }
};

typedef orxtest::ChildLog PeerLog;

class KvpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        orx_test::TestNode();
        orx_test::ManualDriver();
        COrxLogImpl::LazyInstance()->Files().SetGrade(ORX_LOG_RUN, LOG_GRADE_FINE);
        ASSERT_TRUE(m_client.Started());
    }
    // Starts the python server; its address.
    COrxIpAddr StartServer()
    {
        std::string line;
        // A loaded machine can take many seconds to start python.
        EXPECT_TRUE(m_server.WaitLine("port ", line, 60000));
        return COrxIpAddr("127.0.0.1", static_cast<uint16_t>(std::stoi(line.substr(5))));
    }
    int Send(const COrxIpAddr &addr, uint32_t type, const std::string &body, uint32_t *handleId = nullptr)
    {
        int rc = -2;
        uint32_t hid = 0;
        m_client.On([&] { rc = m_client->SendMessageByAddr(hid, body, type, addr); });
        if (handleId)
            *handleId = hid;
        return rc;
    }
    CKvpHandler *HandlerOf(const COrxIpAddr &addr)
    {
        CKvpHandler *h = nullptr;
        m_client.On([&] { h = m_client->GetHandlerByIpaddr(addr); });
        return h;
    }
    uint32_t HandleIdOf(const COrxIpAddr &addr)
    {
        uint32_t id = 0;
        m_client.On([&] {
            if (CKvpHandler *h = m_client->GetHandlerByIpaddr(addr))
                id = h->GetHandleID();
        });
        return id;
    }
    // Ticks one at a time until the client gave up on the address (or 200 ticks passed),
    // letting every connect in progress end first. The number of ticks.
    int TickUntilGivenUp(size_t failures = 1)
    {
        for (int ticks = 0; ticks < 200; ++ticks) {
            size_t failed = 0;
            WaitFor([&] {
                size_t connectors = 1;
                m_client.On([&] {
                    connectors = m_client->GetConnectorNum();
                    failed = m_client->failed.size();
                });
                return connectors == 0 || !m_bWaitConnects;
            }, 2000);
            if (failed >= failures)
                return ticks;
            m_client.Ticks(1);
        }
        return -1;
    }

    CRunning<CTestClient> m_client{72, 1};
    orxtest::ChildProcess m_server{{"python3", kPeer, "server"}};
    bool m_bWaitConnects = true;
};

} // namespace

TEST_F(KvpClientTest, FramesWaitForTheConnectionGoOutInOrderAndTheEchoesComeBack)
{
    COrxIpAddr addr = StartServer();
    PeerLog peer(m_server);
    uint32_t h1 = 0, h2 = 0;
    m_client.On([&] {
        uint32_t h3 = 0;
        EXPECT_EQ(0, m_client->SendMessageByAddr(h1, std::string("one"), 101, addr));
        EXPECT_EQ(0, m_client->SendMessageByAddr(h2, std::string(), 102, addr));
        EXPECT_EQ(0, m_client->SendMessageByAddr(h3, std::string(200000, 'z'), 103, addr));
        EXPECT_EQ(3, m_client->GetPendingBlockNum(addr));
        EXPECT_EQ(h1, h3);
    });
    EXPECT_EQ(h1, h2);
    ASSERT_TRUE(peer.Wait("frame 1 101 " + Hex("one")));
    ASSERT_TRUE(peer.Wait("frame 1 102 "));
    ASSERT_TRUE(peer.Wait("frame 1 103 " + Hex(std::string(200000, 'z'))));
    ASSERT_TRUE(WaitFor([&] {
        size_t n = 0;
        m_client.On([&] { n = m_client->got.size(); });
        return n == 3;
    }));
    m_client.On([&] {
        ASSERT_EQ(3u, m_client->got.size());
        EXPECT_EQ(102u, m_client->got[0].type);
        EXPECT_EQ("one", m_client->got[0].body);
        EXPECT_EQ(h1, m_client->got[0].handleId);
        EXPECT_EQ(104u, m_client->got[2].type);
        EXPECT_EQ(200000u, m_client->got[2].body.size());
        EXPECT_EQ(-1, m_client->GetPendingBlockNum(addr));
        ASSERT_EQ(1u, m_client->connected.size());
        COrxIpAddr back;
        EXPECT_EQ(0, m_client->GetIpAddr(back, h1));
        EXPECT_TRUE(back == addr);
    });
    EXPECT_EQ(h1, HandleIdOf(addr));
}

TEST_F(KvpClientTest, ADroppedConnectionComesBackWithANewIdAndNothingIsSentTwice)
{
    COrxIpAddr addr = StartServer();
    PeerLog peer(m_server);
    // A first block too large for the socket, so the flush leaves blocks with the handler
    // (results 1 and 3): they are taken and must not stay waiting for the next connection.
    const std::string big(8 << 20, 'b');
    uint32_t first = 0;
    m_client.On([&] {
        EXPECT_EQ(0, m_client->SendMessageByAddr(first, big, 201, addr));
        EXPECT_EQ(0, m_client->SendMessageByAddr(first, std::string("after-big"), 202, addr));
        EXPECT_EQ(2, m_client->GetPendingBlockNum(addr));
    });
    ASSERT_TRUE(peer.Wait("frame 1 202 " + Hex("after-big")));
    EXPECT_EQ(first, HandleIdOf(addr));
    m_client.On([&] { EXPECT_EQ(-1, m_client->GetPendingBlockNum(addr)); });

    EXPECT_EQ(0, Send(addr, 9001, "bye"));  // the peer closes this connection
    ASSERT_TRUE(peer.Wait("closed 1"));
    ASSERT_TRUE(WaitFor([&] { return HandlerOf(addr) == nullptr; }));
    // While it is down, frames wait for the address.
    EXPECT_EQ(0, Send(addr, 203, "while-down"));
    m_client.On([&] { EXPECT_EQ(1, m_client->GetPendingBlockNum(addr)); });
    m_client.Ticks(1);  // the reconnect delay
    ASSERT_TRUE(peer.Wait("conn 2"));
    ASSERT_TRUE(peer.Wait("frame 2 203 " + Hex("while-down")));
    uint32_t second = 0;
    ASSERT_TRUE(WaitFor([&] { return (second = HandleIdOf(addr)) != 0; }));
    EXPECT_NE(first, second);
    EXPECT_EQ(0, Send(addr, 204, "last"));
    ASSERT_TRUE(peer.Wait("frame 2 204 " + Hex("last")));
    EXPECT_EQ(1u, peer.CountPrefix("frame 1 201 "));
    EXPECT_EQ(1u, peer.CountPrefix("frame 1 202 "));
    EXPECT_EQ(0u, peer.CountPrefix("frame 2 201 "));
    EXPECT_EQ(0u, peer.CountPrefix("frame 2 202 "));
    m_client.On([&] { EXPECT_EQ(2u, m_client->connected.size()); });
}

TEST_F(KvpClientTest, BlocksTheLostConnectionStillHeldGoOutWholeAndOnceOnTheNextOne)
{
    COrxIpAddr addr = StartServer();
    PeerLog peer(m_server);
    EXPECT_EQ(0, Send(addr, 701, "hello"));
    ASSERT_TRUE(peer.Wait("frame 1 701 " + Hex("hello")));
    // The peer stops reading and then resets the connection: what the handler could not hand
    // to the socket by then goes back to the address's queue.
    const int kFrames = 40;
    m_client.On([&] {
        uint32_t hid = 0;
        ASSERT_EQ(0, m_client->SendMessageByAddr(hid, std::string("stall"), 9002, addr));
        for (int i = 0; i < kFrames; ++i) {
            std::string body(256 * 1024, 'p');
            body.replace(0, 3, std::to_string(100 + i));
            m_client->SendMessageByAddr(hid, body, 702, addr);
        }
    });
    ASSERT_TRUE(peer.Wait("reset 1"));
    ASSERT_TRUE(WaitFor([&] { return HandlerOf(addr) == nullptr; }));
    int handedBack = 0;
    m_client.On([&] { handedBack = m_client->GetPendingBlockNum(addr); });
    ASSERT_GT(handedBack, 0);
    m_client.Ticks(1);
    // Exactly the last handedBack frames, whole, in order, once.
    for (int i = kFrames - handedBack; i < kFrames; ++i) {
        std::string body(256 * 1024, 'p');
        body.replace(0, 3, std::to_string(100 + i));
        ASSERT_TRUE(peer.Wait("frame 2 702 " + Hex(body))) << i;
    }
    EXPECT_EQ(0, Send(addr, 703, "end"));
    ASSERT_TRUE(peer.Wait("frame 2 703 " + Hex("end")));
    EXPECT_EQ(static_cast<size_t>(handedBack), peer.CountPrefix("frame 2 702 "));
    EXPECT_EQ(0u, peer.CountPrefix("frame 1 702 "));
}

TEST_F(KvpClientTest, ARefusingPortIsTriedThirtyOneTimesThenGivenUpWithItsFrames)
{
    orxtest::LogCapture log;
    Port refusing(false);
    COrxIpAddr addr("127.0.0.1", refusing.port);
    EXPECT_EQ(0, Send(addr, 301, "never"));
    EXPECT_LT(0, TickUntilGivenUp());
    const std::string lines = log.Lines();
    const std::string target = "connect to 127.0.0.1:" + std::to_string(refusing.port);
    EXPECT_EQ(31u, Count(lines, target) - Count(lines, "re" + target));
    m_client.On([&] {
        ASSERT_EQ(1u, m_client->failed.size());
        EXPECT_TRUE(m_client->failed[0] == addr);
        EXPECT_EQ(-1, m_client->GetPendingBlockNum(addr));
        EXPECT_TRUE(m_client->connected.empty());
    });
}

TEST_F(KvpClientTest, APortThatNeverAnswersIsTriedSixTimesEachChargedTheTimeOut)
{
    orxtest::LogCapture log;
    Port full(true);
    // One connection fills a backlog of 0; the listener never accepts, so later handshakes
    // are never answered.
    int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(full.port);
    ASSERT_EQ(0, ::connect(filler, reinterpret_cast<sockaddr *>(&a), sizeof a));
    COrxIpAddr addr("127.0.0.1", full.port);
    uint32_t hid = 0;
    m_client.On([&] {
        hid = m_client->AllocHandleID();
        EXPECT_EQ(0, m_client->DoConnect(addr, nullptr, hid, 0));
    });
    m_bWaitConnects = false;  // the connects never end by themselves
    int ticks = TickUntilGivenUp();
    EXPECT_EQ(6 * 5 + 5, ticks);  // six time-outs of 5 ticks with a tick of delay between
    const std::string lines = log.Lines();
    const std::string target = "connect to 127.0.0.1:" + std::to_string(full.port);
    EXPECT_EQ(6u, Count(lines, target) - Count(lines, "re" + target));
    EXPECT_EQ(6u, Count(lines, "connect time out at 127.0.0.1:" + std::to_string(full.port)));
    m_client.On([&] { EXPECT_EQ(0u, m_client->GetConnectorNum()); });
    ::close(filler);
}

TEST_F(KvpClientTest, ASecondConnectToAConnectedAddressIsADupAndLeavesTheFirstAlone)
{
    COrxIpAddr addr = StartServer();
    PeerLog peer(m_server);
    EXPECT_EQ(0, Send(addr, 401, "x"));
    ASSERT_TRUE(peer.Wait("frame 1 401 " + Hex("x")));
    const uint32_t first = HandleIdOf(addr);
    orxtest::LogCapture log;
    m_client.On([&] { EXPECT_EQ(0, m_client->DoConnect(addr, nullptr, m_client->AllocHandleID(), 0)); });
    ASSERT_TRUE(peer.Wait("eof 2"));
    EXPECT_NE(std::string::npos, log.Lines().find("dup connect to 127.0.0.1:" + std::to_string(addr.GetPort())));
    EXPECT_EQ(first, HandleIdOf(addr));
    EXPECT_EQ(0, Send(addr, 402, "y"));
    ASSERT_TRUE(peer.Wait("frame 1 402 " + Hex("y")));
}

TEST_F(KvpClientTest, OnConnectedRefusingDiscardsTheWaitingFrames)
{
    COrxIpAddr addr = StartServer();
    PeerLog peer(m_server);
    m_client.On([&] {
        m_client->connectedResult = 1;
        // Both wait for the connection: it cannot complete before this closure returns.
        uint32_t hid = 0;
        EXPECT_EQ(0, m_client->SendMessageByAddr(hid, std::string("dropped"), 501, addr));
        EXPECT_EQ(0, m_client->SendMessageByAddr(hid, std::string("dropped too"), 502, addr));
        EXPECT_EQ(2, m_client->GetPendingBlockNum(addr));
    });
    ASSERT_TRUE(peer.Wait("conn 1"));
    ASSERT_TRUE(WaitFor([&] { return HandlerOf(addr) != nullptr; }));
    m_client.On([&] { EXPECT_EQ(-1, m_client->GetPendingBlockNum(addr)); });
    EXPECT_EQ(0, Send(addr, 503, "kept"));
    ASSERT_TRUE(peer.Wait("frame 1 503 " + Hex("kept")));
    EXPECT_EQ(0u, peer.CountPrefix("frame 1 501"));
    EXPECT_EQ(0u, peer.CountPrefix("frame 1 502"));
}

TEST_F(KvpClientTest, AtMost4096FramesWaitForOneAddress)
{
    Port full(true);
    int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(full.port);
    ASSERT_EQ(0, ::connect(filler, reinterpret_cast<sockaddr *>(&a), sizeof a));
    COrxIpAddr addr("127.0.0.1", full.port);
    m_client.On([&] {
        uint32_t hid = 0;
        for (int i = 0; i < CKvpClientService::MAX_PENDING_BLOCKS; ++i)
            ASSERT_EQ(0, m_client->SendMessageByAddr(hid, std::string("f"), 600, addr));
        EXPECT_EQ(-1, m_client->SendMessageByAddr(hid, std::string("f"), 600, addr));
        EXPECT_EQ(4096, m_client->GetPendingBlockNum(addr));
    });
    ::close(filler);
}

TEST(KvpServerTest, AcceptedSocketsTakeTurnsBetweenTwoServerTasks)
{
    orx_test::TestNode();
    orx_test::ManualDriver();
    CRunning<CTestServer> one(73, 1), two(73, 2);
    ASSERT_TRUE(one.Started());
    ASSERT_TRUE(two.Started());
    one.On([&] { one->echo = true; });
    two.On([&] { two->echo = true; });
    Port probe(false);
    const uint16_t port = probe.port;
    ::close(probe.fd);
    probe.fd = -1;
    auto *acceptor = new CKvpSynchAcceptor(73);
    ASSERT_EQ(0, acceptor->open(port, "127.0.0.1"));
    orxtest::ChildProcess client({"python3", kPeer, "client", std::to_string(port), "4"});
    PeerLog peer(client);
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(peer.Wait("reply " + std::to_string(i) + " " + std::to_string(501 + i) + " " +
                              Hex("c" + std::to_string(i))));
    size_t n1 = 0, n2 = 0;
    one.On([&] { n1 = one->GetHandlerNum(); });
    two.On([&] { n2 = two->GetHandlerNum(); });
    EXPECT_EQ(2u, n1);
    EXPECT_EQ(2u, n2);
    acceptor->Exit();
}
