// The Owk service in a reactor container, ticks driven by hand. Against the python3 framed
// peer (tests/support/framed_peer.py) as server: frames pushed before the connect go out once,
// in order, under one session id (a frame too large for the socket included); a broken
// connection is reconnected after 5 ticks under a new id, with the frames it still held sent
// whole and once on the next one; DisConnect does not reconnect; refused connects drop their
// frames without the reconnect flag and are given up after the attempt limit with it; the
// per-address cache keeps its newest bytes. With a raw client on an
// Owk acceptor: bad lengths close the connection, 8 is a frame, heartbeats count up to the
// limit and the connection ends after it.
#include "orx/protocol/owk/owk_service.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log_impl.h"
#include "orx/service/test_container.h"
#include "support/orx_test_child.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_loopback.h"
#include "support/orx_test_paths.h"

using namespace orx_test;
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

std::string Frame(uint32_t type, const std::string &payload)
{
    std::string out(8, '\0');
    char *cursor = &out[0];
    COwkMsg(static_cast<uint32_t>(payload.size() + 8), type).Encode(cursor, 8);
    return out + payload;
}

struct Got {
    uint32_t type;
    std::string payload;
    uint32_t sessionId;
};

// State is touched on the container's thread; the test reads it through RunOn.
class CTestOwk : public COwkService {
public:
    int OnOwkMessage(uint32_t type, const char *payload, uint32_t length, uint32_t sessionId) override
    {
        got.push_back({type, std::string(payload, length), sessionId});
        return 0;
    }
    using COwkService::OnOwkMessage;
    void OnConnected(COwkHandler *handler) override { connected.push_back(handler->GetSessionID()); }
    using COwkService::OnConnected;

    std::vector<Got> got;
    std::vector<uint32_t> connected;
};

typedef orxtest::ChildLog PeerLog;

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

typedef CTestContainer<COrxReactorThreadTask> CReactorContainer;

class OwkServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestNode();
        ManualDriver();
        COrxLogImpl::LazyInstance()->Files().SetGrade(ORX_LOG_RUN, LOG_GRADE_FINE);
        m_pContainer = new CReactorContainer;
        ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(m_pContainer, 237, 0, true));
        m_pSvc = new CTestOwk;
        m_pSvc->SetTaskType(238);
        m_pSvc->SetTaskID(1);
        CHandOverFactory factory(m_pSvc);
        int rc = -1;
        RunOn(m_pContainer, [&] { rc = m_pContainer->Host(&factory); });
        ASSERT_EQ(0, rc);
    }
    void TearDown() override
    {
        RunOn(m_pContainer, [&] {
            m_pSvc->OnExit();
            delete m_pSvc;
        });
        // The acceptor container outlives the test: only this container's end is waited for.
        const auto before = ManualDriver()->GetTaskCount();
        m_pContainer->SyncExit();
        ASSERT_TRUE(WaitFor([&] { return ManualDriver()->GetTaskCount() < before; }));
    }
    template <class F>
    void On(F fn)
    {
        RunOn(m_pContainer, std::function<void()>(fn));
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            ManualDriver()->Tick();
            On([] {});
        }
    }
    COrxIpAddr StartServer()
    {
        std::string line;
        EXPECT_TRUE(m_server.WaitLine("port ", line, 60000));
        return COrxIpAddr("127.0.0.1", static_cast<uint16_t>(std::stoi(line.substr(5))));
    }
    uint32_t Push(const COrxIpAddr &addr, uint32_t type, const std::string &payload, bool reconnect = true)
    {
        uint32_t sid = 0;
        On([&] { EXPECT_EQ(0, m_pSvc->PushMessage2CachedMessage(sid, Frame(type, payload), addr, nullptr, reconnect)); });
        return sid;
    }
    uint32_t SessionOf(const COrxIpAddr &addr)
    {
        uint32_t sid = 0;
        On([&] {
            if (COwkHandler *h = m_pSvc->GetOwkHandlerByAddr(addr))
                sid = h->GetSessionID();
        });
        return sid;
    }
    size_t GotCount()
    {
        size_t n = 0;
        On([&] { n = m_pSvc->got.size(); });
        return n;
    }
    int Cached(const COrxIpAddr &addr)
    {
        int n = 0;
        On([&] { n = m_pSvc->GetCachedMessageNum(addr); });
        return n;
    }

    CReactorContainer *m_pContainer = nullptr;
    CTestOwk *m_pSvc = nullptr;
    orxtest::ChildProcess m_server{{"python3", kPeer, "server"}};
};

TEST_F(OwkServiceTest, PushesBeforeTheConnectGoOutOnceInOrderUnderOneSessionId)
{
    const COrxIpAddr addr = StartServer();
    PeerLog peer(m_server);
    // The first frame is larger than the socket takes at once: the handler keeps its rest,
    // and the flush goes on instead of leaving it cached to be sent again.
    const std::string big(8 << 20, 'b');
    uint32_t first = 0, second = 0, third = 0;
    On([&] {
        EXPECT_EQ(0, m_pSvc->PushMessage2CachedMessage(first, Frame(101, big), addr, nullptr, true));
        EXPECT_EQ(0, m_pSvc->PushMessage2CachedMessage(second, Frame(102, ""), addr, nullptr, true));
        EXPECT_EQ(0, m_pSvc->PushMessage2CachedMessage(third, Frame(103, "three"), addr, nullptr, true));
        EXPECT_EQ(3, m_pSvc->GetCachedMessageNum(addr));
    });
    EXPECT_NE(0u, first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, third);
    ASSERT_TRUE(peer.Wait("frame 1 103 " + Hex("three")));
    ASSERT_TRUE(WaitFor([&] { return GotCount() == 3; }, 60000));
    EXPECT_EQ(1u, peer.CountPrefix("frame 1 101 "));
    EXPECT_EQ(1u, peer.CountPrefix("frame 1 102 "));
    On([&] {
        EXPECT_EQ(-1, m_pSvc->GetCachedMessageNum(addr));
        ASSERT_EQ(3u, m_pSvc->got.size());
        EXPECT_EQ(102u, m_pSvc->got[0].type);
        EXPECT_EQ(big.size(), m_pSvc->got[0].payload.size());
        EXPECT_EQ(103u, m_pSvc->got[1].type);
        EXPECT_EQ("", m_pSvc->got[1].payload);
        EXPECT_EQ(104u, m_pSvc->got[2].type);
        EXPECT_EQ("three", m_pSvc->got[2].payload);
        EXPECT_EQ(first, m_pSvc->got[2].sessionId);
        EXPECT_EQ(std::vector<uint32_t>{first}, m_pSvc->connected);
        COrxIpAddr back;
        EXPECT_EQ(0, m_pSvc->GetIpAddtr(back, first));
        EXPECT_TRUE(back == addr);
    });
    // Connected: a push goes straight out under the same id.
    EXPECT_EQ(first, Push(addr, 104, "now"));
    ASSERT_TRUE(peer.Wait("frame 1 104 " + Hex("now")));
}

TEST_F(OwkServiceTest, ABrokenConnectionComesBackAfterFiveTicksUnderANewId)
{
    const COrxIpAddr addr = StartServer();
    PeerLog peer(m_server);
    const uint32_t first = Push(addr, 201, "hello");
    ASSERT_TRUE(peer.Wait("frame 1 201 " + Hex("hello")));
    ASSERT_EQ(first, SessionOf(addr));
    EXPECT_EQ(first, Push(addr, 9001, "bye"));  // the peer closes
    ASSERT_TRUE(peer.Wait("closed 1"));
    ASSERT_TRUE(WaitFor([&] { return SessionOf(addr) == 0; }));
    // Pushed while it is down: waits under the id of the next connection.
    const uint32_t next = Push(addr, 202, "while-down");
    EXPECT_NE(first, next);
    EXPECT_EQ(1, Cached(addr));
    Ticks(4);
    EXPECT_EQ(1, Cached(addr));
    EXPECT_EQ(0u, peer.CountPrefix("conn 2"));
    Ticks(1);
    ASSERT_TRUE(peer.Wait("conn 2"));
    ASSERT_TRUE(peer.Wait("frame 2 202 " + Hex("while-down")));
    ASSERT_TRUE(WaitFor([&] { return SessionOf(addr) == next; }));
    EXPECT_EQ(-1, Cached(addr));
    On([&] { EXPECT_EQ((std::vector<uint32_t>{first, next}), m_pSvc->connected); });
}

TEST_F(OwkServiceTest, FramesALostConnectionStillHeldGoOutWholeAndOnceOnTheNext)
{
    const COrxIpAddr addr = StartServer();
    PeerLog peer(m_server);
    Push(addr, 701, "hello");
    ASSERT_TRUE(peer.Wait("frame 1 701 " + Hex("hello")));
    // The peer stops reading, then resets: what the handler still held goes back to the cache.
    const int kFrames = 40;
    auto body = [](int i) {
        std::string b(256 * 1024, 'p');
        return b.replace(0, 3, std::to_string(100 + i));
    };
    On([&] {
        uint32_t sid = 0;
        m_pSvc->PushMessage2CachedMessage(sid, Frame(9002, "stall"), addr, nullptr, true);
        for (int i = 0; i < kFrames; ++i)
            m_pSvc->PushMessage2CachedMessage(sid, Frame(702, body(i)), addr, nullptr, true);
    });
    ASSERT_TRUE(peer.Wait("reset 1"));
    ASSERT_TRUE(WaitFor([&] { return SessionOf(addr) == 0; }));
    const int handedBack = Cached(addr);
    ASSERT_GT(handedBack, 0);
    Ticks(5);
    for (int i = kFrames - handedBack; i < kFrames; ++i)
        ASSERT_TRUE(peer.Wait("frame 2 702 " + Hex(body(i)))) << i;
    Push(addr, 703, "end");
    ASSERT_TRUE(peer.Wait("frame 2 703 " + Hex("end")));
    EXPECT_EQ(static_cast<size_t>(handedBack), peer.CountPrefix("frame 2 702 "));
    EXPECT_EQ(0u, peer.CountPrefix("frame 1 702 "));
}

TEST_F(OwkServiceTest, DisConnectEndsTheConnectionWithoutReconnecting)
{
    const COrxIpAddr addr = StartServer();
    PeerLog peer(m_server);
    const uint32_t sid = Push(addr, 301, "x");
    ASSERT_TRUE(peer.Wait("frame 1 301 " + Hex("x")));
    ASSERT_EQ(sid, SessionOf(addr));
    int rc = 0, again = 0;
    orxtest::LogCapture log;
    On([&] {
        rc = m_pSvc->DisConnect(sid);
        again = m_pSvc->DisConnect(sid);
    });
    EXPECT_EQ(0, rc);
    EXPECT_EQ(-1, again);
    ASSERT_TRUE(peer.Wait("eof 1"));
    Ticks(12);
    EXPECT_EQ(0u, peer.CountPrefix("conn 2"));
    On([&] {
        EXPECT_EQ(0u, m_pSvc->GetReconnectTimerNum());
        EXPECT_EQ(0u, m_pSvc->GetConnectorNum());
        EXPECT_EQ(nullptr, m_pSvc->GetOwkHandlerByAddr(addr));
    });
    EXPECT_NE(std::string::npos, log.Lines().find("cann't find handle,session id:" + std::to_string(sid)));
}

TEST_F(OwkServiceTest, RefusedConnectsDropTheFramesOrRetryUpToTheLimit)
{
    orxtest::LogCapture log;
    const COrxIpAddr plain("127.0.0.1", RefusingPort());
    Push(plain, 401, "never", false);
    ASSERT_TRUE(WaitFor([&] { return Cached(plain) == -1; }));
    Ticks(6);
    EXPECT_EQ(1u, Count(log.Lines(), "connect failed at 127.0.0.1:" + std::to_string(plain.GetPort())));

    const COrxIpAddr retried("127.0.0.1", RefusingPort());
    On([&] { m_pSvc->SetMaxReconnect(3); });
    const std::string failed = "connect failed at 127.0.0.1:" + std::to_string(retried.GetPort());
    const uint32_t sid = Push(retried, 402, "waits");
    ASSERT_TRUE(WaitFor([&] { return Count(log.Lines(), failed) == 1; }));
    EXPECT_EQ(sid, Push(retried, 403, "waits too"));
    EXPECT_EQ(2, Cached(retried));
    Ticks(4);
    EXPECT_EQ(1u, Count(log.Lines(), failed));
    Ticks(1);
    ASSERT_TRUE(WaitFor([&] { return Count(log.Lines(), failed) == 2; }));
    EXPECT_EQ(2, Cached(retried));
    Ticks(5);
    ASSERT_TRUE(WaitFor([&] { return Count(log.Lines(), failed) == 3; }));
    ASSERT_TRUE(WaitFor([&] { return Cached(retried) == -1; }));
    EXPECT_NE(std::string::npos, log.Lines().find("give up connecting 127.0.0.1:" +
                                                  std::to_string(retried.GetPort()) + " after 3 attempts"));
    Ticks(15);
    EXPECT_EQ(3u, Count(log.Lines(), failed));
    On([&] { EXPECT_EQ(0u, m_pSvc->GetReconnectTimerNum()); });
}

TEST_F(OwkServiceTest, TheCacheOfAnAddressKeepsItsNewestBytes)
{
    orxtest::LogCapture log;
    const COrxIpAddr addr("127.0.0.1", RefusingPort());
    On([&] { m_pSvc->SetMaxCachedBytes(100); });
    Push(addr, 501, std::string(32, 'a'));  // 40 bytes each with the header
    ASSERT_TRUE(WaitFor([&] { return Count(log.Lines(), "connect failed at") == 1; }));
    for (uint32_t type = 502; type <= 505; ++type)
        Push(addr, type, std::string(32, static_cast<char>('a' + type - 501)));
    On([&] {
        EXPECT_EQ(2, m_pSvc->GetCachedMessageNum(addr));
        EXPECT_EQ(80u, m_pSvc->GetCachedBytes(addr));
    });
    EXPECT_EQ(3u, Count(log.Lines(), "oldest message dropped (40 bytes)"));
}

class OwkAcceptedTest : public OwkServiceTest {
protected:
    // A client of the service through an Owk acceptor (opened on first use); its fd.
    int Connect()
    {
        if (!m_pAcceptor) {
            m_nPort = RefusingPort();
            m_pAcceptor = new COwkAcceptor(238);
            EXPECT_EQ(0, m_pAcceptor->open(m_nPort, "127.0.0.1"));
        }
        size_t before = 0;
        On([&] { before = m_pSvc->connected.size(); });
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(m_nPort);
        EXPECT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a));
        EXPECT_TRUE(WaitFor([&] {
            size_t n = 0;
            On([&] { n = m_pSvc->connected.size(); });
            return n == before + 1;
        }));
        return fd;
    }
    void TearDown() override
    {
        if (m_pAcceptor)
            m_pAcceptor->Exit();
        OwkServiceTest::TearDown();
    }
    size_t Handlers()
    {
        size_t n = 0;
        On([&] { n = m_pSvc->GetOwkHandlerTbl().Size(); });
        return n;
    }

    COwkAcceptor *m_pAcceptor = nullptr;
    uint16_t m_nPort = 0;
};

TEST_F(OwkAcceptedTest, LengthEightIsAFrameAndLengthsOutsideTheRangeEndTheConnection)
{
    const int fd = Connect();
    ASSERT_TRUE(WriteAll(fd, Frame(601, "") + Frame(21, std::string("\0\1", 2)) + Frame(602, "p")));
    ASSERT_TRUE(WaitFor([&] { return GotCount() == 2; }));
    On([&] {
        EXPECT_EQ(601u, m_pSvc->got[0].type);
        EXPECT_EQ("", m_pSvc->got[0].payload);
        EXPECT_EQ(602u, m_pSvc->got[1].type);  // the heartbeat was not passed on
        EXPECT_EQ(m_pSvc->connected[0], m_pSvc->got[1].sessionId);
    });
    orxtest::LogCapture log;
    ASSERT_TRUE(WriteAll(fd, std::string("\0\0\0\7\0\0\0\1", 8)));
    EXPECT_TRUE(PeerClosed(fd));
    EXPECT_NE(std::string::npos, log.Lines().find("Failed to read owk length[7]."));
    ASSERT_TRUE(WaitFor([&] { return Handlers() == 0; }));
    ::close(fd);
    for (uint32_t length : {0u, 10485761u}) {
        orxtest::LogCapture one;
        const int next = Connect();
        std::string head(8, '\0');
        char *cursor = &head[0];
        COwkMsg(length, 1).Encode(cursor, 8);
        ASSERT_TRUE(WriteAll(next, head));
        EXPECT_TRUE(PeerClosed(next)) << length;
        EXPECT_NE(std::string::npos, one.Lines().find("Failed to read owk length[" + std::to_string(length) + "]."));
        ::close(next);
    }
    EXPECT_EQ(2u, GotCount());
}

TEST_F(OwkAcceptedTest, HeartbeatsCountUpToTheLimitAndTheNextIntervalEndsTheConnection)
{
    On([&] {
        m_pSvc->SetHBInterval(1);
        m_pSvc->SetMaxLostHB(3);
    });
    const int fd = Connect();
    auto heartbeat = [](int count) { return Frame(21, std::string{'\0', static_cast<char>(count)}); };
    Ticks(2);
    EXPECT_EQ(heartbeat(1) + heartbeat(2), ReadUntil(fd, heartbeat(2)));
    // A heartbeat from the peer is a receipt like any other: counting starts again.
    ASSERT_TRUE(WriteAll(fd, heartbeat(9)));
    WaitFor([&] {
        int16_t lost = -1;
        On([&] {
            if (COwkHandler *h = m_pSvc->GetOwkHandler(m_pSvc->connected[0]))
                lost = h->GetLostHBCount();
        });
        return lost == 0;
    });
    orxtest::LogCapture log;
    Ticks(3);
    EXPECT_EQ(heartbeat(1) + heartbeat(2) + heartbeat(3), ReadUntil(fd, heartbeat(3)));
    EXPECT_EQ(1u, Handlers());
    Ticks(1);
    EXPECT_TRUE(PeerClosed(fd));
    EXPECT_EQ(0u, Handlers());
    EXPECT_NE(std::string::npos, log.Lines().find("hb timeout"));
    // An accepted connection is not reconnected.
    Ticks(6);
    On([&] {
        EXPECT_EQ(0u, m_pSvc->GetConnectorNum());
        EXPECT_EQ(0u, m_pSvc->GetReconnectTimerNum());
    });
    ::close(fd);
}

} // namespace
