// The long connection with its OTP layer against a raw peer on 127.0.0.1 that speaks the wire
// form byte for byte: shake-hands at both ends, connect (17) and disconnect (18) notices with
// matching addresses, messages both ways, type lists (30) and sends by type, refused
// identities, framing errors, the shake-hand and heartbeat time-outs, the replacement of a
// stale connection, and what is queued while a peer is down. Ticks are handed out by hand.
#include "orx/protocol/otp/orx_otp_service.h"
#include "orx/protocol/orx_peer_limits.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/msg/orx_connect_info.h"
#include "orx/protocol/orx_connection_roster.h"
#include "support/orx_test_crowd.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_loopback.h"
#include "support/orx_test_tasks.h"

using orx_test::WaitFor;

namespace {

const short kProbeType = 4601;
const int kLocalType = 46010;  // served by the probe task, announced
const int kRemoteType = 46020; // served by the peer only

struct Frame {
    int type = 0;
    short src[4] = {0, 0, 0, 0};
    short dst[4] = {0, 0, 0, 0};
    std::string body;
};

std::string Be32(uint32_t v)
{
    v = htonl(v);
    return std::string(reinterpret_cast<const char *>(&v), 4);
}
std::string Be16(short v)
{
    uint16_t u = htons(static_cast<uint16_t>(v));
    return std::string(reinterpret_cast<const char *>(&u), 2);
}
uint32_t Rd32(const std::string &s, size_t at)
{
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return ntohl(v);
}
short Rd16(const std::string &s, size_t at)
{
    uint16_t v;
    std::memcpy(&v, s.data() + at, 2);
    return static_cast<short>(ntohs(v));
}

std::string Wire(int type, short srcType, short srcId, short dt, short di, short tt, short ti,
                 const std::string &body, short st = 0, short si = 0)
{
    std::string f = Be32(static_cast<uint32_t>(24 + body.size())) + Be32(static_cast<uint32_t>(type));
    f += Be16(srcType) + Be16(srcId) + Be16(st) + Be16(si);
    f += Be16(dt) + Be16(di) + Be16(tt) + Be16(ti);
    return f + body;
}

// The raw peer node: one socket, frames read with deadlines.
struct Peer {
    int fd = -1;
    std::string held;
    explicit Peer(int f = -1) : fd(f) {}
    ~Peer()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool Connect(uint16_t port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    bool Send(const std::string &bytes) { return orx_test::WriteAll(fd, bytes); }
    // The next frame other than a heartbeat (unless wanted); false after ms or a close.
    bool Read(Frame &f, int ms = 10000, bool heartbeats = false)
    {
        for (;;) {
            while (held.size() >= 4 && held.size() >= Rd32(held, 0)) {
                const uint32_t len = Rd32(held, 0);
                f.type = static_cast<int>(Rd32(held, 4));
                for (int i = 0; i < 4; ++i) {
                    f.src[i] = Rd16(held, 8 + 2 * i);
                    f.dst[i] = Rd16(held, 16 + 2 * i);
                }
                f.body = held.substr(24, len - 24);
                held.erase(0, len);
                if (f.type != 21 || heartbeats)
                    return true;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, ms) != 1)
                return false;
            char buf[4096];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            held.append(buf, static_cast<size_t>(n));
        }
    }
    // Shake-hand as node (type, id): the answer's acceptance byte, -1 when none came.
    int ShakeHand(short type, short id)
    {
        Send(Wire(19, type, id, 0, 0, 0, 0, std::string(4, '\0')));
        Frame f;
        if (!Read(f) || f.type != 20 || f.body.size() != 1)
            return -1;
        return f.body[0];
    }
    std::string LocalAddr(uint16_t &port) const
    {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        char t[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &a.sin_addr, t, sizeof t);
        return t;
    }
};

struct Notice {
    uint32_t code;
    COrxConnectInfo info;
};

class OtpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        orx_test::TestNode();
        orx_test::ManualDriver();
        ASSERT_EQ(0, RegistOrxReactorServiceContainer(nullptr, 2, 1));
    }
    void SetUp() override
    {
        m_hooks.types = {kLocalType};
        m_hooks.onCtrl = [this](CAsyncCtrlMsg *msg) {
            if (msg->GetMsgType() != EN_CONNECTED_MSG && msg->GetMsgType() != EN_DISCONNECTED_MSG)
                return -2;
            auto *info = static_cast<COrxConnectInfo *>(msg->GetData());
            std::lock_guard<std::mutex> g(m_mutex);
            m_notices.push_back({msg->GetMsgType(), *info});
            ORX::OrxFreeMsg(info);
            return 0;
        };
        m_hooks.onMsg = [this](COrxMsg *msg) {
            std::lock_guard<std::mutex> g(m_mutex);
            m_got.push_back(std::to_string(msg->GetMsgType()) + ":" +
                            std::string(msg->GetMessageBodyPtr(), msg->GetBodyLen()));
            return 0;
        };
        m_probe = new orx_test::CProbeMqTask(&m_hooks);
        ASSERT_EQ(0, D()->RegistOrxTask(m_probe, kProbeType, 1, true));
        ORX_CODEC::COrxList<int> types;
        types.push_back(kLocalType);
        D()->RegMsgType(types, m_probe, true);
    }
    void TearDown() override
    {
        D()->UnRegistOrxTask(kProbeType, 1, false);
        orx_test::EndTask(m_probe, m_hooks);
        // Let every service of this test end before the next one starts.
        for (int i = 0; i < 12; ++i)
            Tick();
    }
    static CDispatcherCenter *D() { return CDispatcherCenter::LazyInstance(); }
    // One tick, handled by the long-connection container before this returns.
    static void Tick()
    {
        orx_test::ManualDriver()->Tick();
        std::vector<IOrxTask *> containers;
        D()->GetOrxTaskListByType(containers, 2);
        for (IOrxTask *c : containers) {
            CSynchCtrlMsg sync(45990, nullptr, nullptr, 10);
            c->PostOrxMessage(&sync, true);
        }
    }
    static void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            Tick();
    }
    // A server-side service for one accepted connection of the peer.
    void Accept(Peer &peer)
    {
        ASSERT_TRUE(peer.Connect(m_listener.Port()));
        int fd = m_listener.Accept();
        ASSERT_GE(fd, 0);
        auto *service = new CServerOrxOtpService;
        service->m_hSocket = fd;
        ASSERT_EQ(0, service->Init());
    }
    std::vector<Notice> Notices()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_notices;
    }
    std::vector<std::string> Got()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_got;
    }
    // Sends a message from the probe's node to dest.
    static int SendFromNode(int type, const COrxMsgAddr &dest, const std::string &body)
    {
        COrxMsg *msg = ORX::NewOrxMsg(static_cast<unsigned>(body.size()));
        msg->SetMsgType(type);
        msg->SetDesMsgAddr(dest);
        std::memcpy(msg->GetMessageBodyPtr(), body.data(), body.size());
        int rc;
        if (dest.GetNodeType() == 0) {
            int16_t index = 0;
            rc = D()->SendOrxMessageByMsgType(msg, index, true);
        } else {
            COrxDispatcherReadGuard g(D()->GetRWLock());
            rc = D()->PostOrxMsgToTask(msg, dest.GetNodeType(), dest.GetNodeID(), true);
        }
        if (rc != 0)
            ORX::FreeOrxMsg(msg);
        return rc;
    }

    orx_test::ProbeHooks m_hooks;
    orx_test::CProbeMqTask *m_probe = nullptr;
    orx_test::CLoopbackListener m_listener;
    std::mutex m_mutex;
    std::vector<Notice> m_notices;
    std::vector<std::string> m_got;
};

TEST_F(OtpTest, AcceptingEndConnectsExchangesMessagesAndTypesAndNotices)
{
    Peer peer;
    Accept(peer);
    ASSERT_EQ(1, peer.ShakeHand(7001, 5));
    ASSERT_TRUE(WaitFor([&] { return Notices().size() == 1; }));
    uint16_t peerPort = 0;
    const std::string peerIp = peer.LocalAddr(peerPort);
    Notice up = Notices()[0];
    EXPECT_EQ(EN_CONNECTED_MSG, up.code);
    EXPECT_EQ(7001, up.info.m_nRemoteNodeType);
    EXPECT_EQ(5, up.info.m_nRemoteNodeID);
    EXPECT_EQ(1831, up.info.m_nLocalNodeType);
    EXPECT_EQ(1, up.info.m_nLocalNodeID);
    EXPECT_STREQ(peerIp.c_str(), up.info.m_strRemoteAddr.c_str());
    EXPECT_EQ(peerPort, up.info.m_nRemotePort);
    EXPECT_EQ(m_listener.Port(), up.info.m_nLocalPort);

    // Peer to a local task, and a local send to the peer node.
    peer.Send(Wire(777, 7001, 5, 1831, 1, kProbeType, 1, "hello"));
    ASSERT_TRUE(WaitFor([&] { return Got().size() == 1; }));
    EXPECT_EQ("777:hello", Got()[0]);
    ASSERT_EQ(0, SendFromNode(778, COrxMsgAddr(7001, 5, 9, 9), "back"));
    Frame f;
    ASSERT_TRUE(peer.Read(f));
    EXPECT_EQ(778, f.type);
    EXPECT_EQ("back", f.body);
    EXPECT_EQ(7001, f.dst[0]);
    EXPECT_EQ(5, f.dst[1]);

    // The peer announces a type of its own, a type a local task serves, and a duplicate.
    peer.Send(Wire(30, 7001, 5, 0, 1, 0, 0, Be32(3) + Be32(kRemoteType) + Be32(kLocalType) + Be32(kRemoteType)));
    // After two ticks our exported types go to the peer: the local one, never the learned one.
    Ticks(2);
    ASSERT_TRUE(peer.Read(f));
    ASSERT_EQ(30, f.type);
    std::vector<int32_t> sent;
    ORX_OTP::ParseTypeList(f.body.data(), static_cast<uint32_t>(f.body.size()), sent);
    EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), kLocalType));
    EXPECT_EQ(sent.end(), std::find(sent.begin(), sent.end(), kRemoteType));

    // Bound once the peer's list has been read.
    ASSERT_TRUE(WaitFor([&] { return SendFromNode(kRemoteType, COrxMsgAddr(0, 0, 0, 0), "by type") == 0; }));
    ASSERT_TRUE(peer.Read(f));
    EXPECT_EQ(kRemoteType, f.type);
    EXPECT_EQ("by type", f.body);
    ASSERT_EQ(0, SendFromNode(kLocalType, COrxMsgAddr(0, 0, 0, 0), "mine"));
    ASSERT_TRUE(WaitFor([&] { return Got().size() == 2; }));
    EXPECT_EQ(std::to_string(kLocalType) + ":mine", Got()[1]);

    // A heartbeat reaches no task; the peer's break gives 18 with the same addresses and
    // takes its types away.
    peer.Send(Wire(21, 7001, 5, 1831, 1, 0, 0, std::string(4, '\0')));
    ::close(peer.fd);
    peer.fd = -1;
    ASSERT_TRUE(WaitFor([&] { return Notices().size() == 2; }));
    Notice down = Notices()[1];
    EXPECT_EQ(EN_DISCONNECTED_MSG, down.code);
    EXPECT_STREQ(up.info.m_strRemoteAddr.c_str(), down.info.m_strRemoteAddr.c_str());
    EXPECT_EQ(up.info.m_nRemotePort, down.info.m_nRemotePort);
    EXPECT_EQ(up.info.m_nRemoteNodeID, down.info.m_nRemoteNodeID);
    EXPECT_EQ(2u, Got().size());
    EXPECT_EQ(-1, SendFromNode(kRemoteType, COrxMsgAddr(0, 0, 0, 0), "gone"));
}

// Local tasks on several threads write to the peer at once while it reads nothing: their
// writes outgrow the socket buffers, so some are cut short and the rest waits for the
// service's thread. Every frame must arrive whole and each thread's frames in their order.
TEST_F(OtpTest, MessagesFromManyThreadsReachASlowPeerWholeAndInOrder)
{
    Peer peer;
    Accept(peer);
    ASSERT_EQ(1, peer.ShakeHand(7001, 8));
    ASSERT_TRUE(WaitFor([&] { return Notices().size() == 1; }));
    enum { THREADS = 4, EACH = 150, BODY = 40000 };
    auto body = [](int t, int i) {
        std::string b = Be32(static_cast<uint32_t>(t)) + Be32(static_cast<uint32_t>(i));
        b.resize(BODY, static_cast<char>('a' + (t * 7 + i) % 26));
        return b;
    };
    std::atomic<int> refused{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < THREADS; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < EACH; ++i)
                if (SendFromNode(779, COrxMsgAddr(7001, 8, 9, 9), body(t, i)) != 0)
                    ++refused;
        });
    for (std::thread &s : senders)
        s.join();
    EXPECT_EQ(0, refused.load());
    int next[THREADS] = {};
    Frame f;
    for (int n = 0; n < THREADS * EACH; ++n) {
        ASSERT_TRUE(peer.Read(f)) << n;
        ASSERT_EQ(779, f.type);
        ASSERT_EQ(static_cast<size_t>(BODY), f.body.size());
        const int t = static_cast<int>(Rd32(f.body, 0)), i = static_cast<int>(Rd32(f.body, 4));
        ASSERT_TRUE(t >= 0 && t < THREADS) << t;
        ASSERT_EQ(next[t], i) << "thread " << t;
        ASSERT_TRUE(f.body == body(t, i)) << "thread " << t << " message " << i;
        ++next[t];
    }
    // Written at once again after the backlog: a last message comes straight through.
    ASSERT_EQ(0, SendFromNode(780, COrxMsgAddr(7001, 8, 9, 9), "after"));
    ASSERT_TRUE(peer.Read(f));
    EXPECT_EQ(780, f.type);
    EXPECT_EQ("after", f.body);
}

TEST_F(OtpTest, RefusedIdentitiesLeaveTheConnectedPeerAlone)
{
    Peer first;
    Accept(first);
    ASSERT_EQ(1, first.ShakeHand(7001, 6));
    struct Case {
        short type, id;
    } cases[] = {{7001, 6}, {1831, 1}, {0, 3}, {7001, 0}, {kProbeType, 1}, {2, 1}};
    for (const Case &c : cases) {
        Peer other;
        Accept(other);
        EXPECT_EQ(0, other.ShakeHand(c.type, c.id)) << c.type << ":" << c.id;
        EXPECT_TRUE(orx_test::PeerClosed(other.fd)) << c.type << ":" << c.id;
    }
    ASSERT_EQ(0, SendFromNode(779, COrxMsgAddr(7001, 6, 1, 1), "still"));
    Frame f;
    ASSERT_TRUE(first.Read(f));
    EXPECT_EQ("still", f.body);
    ASSERT_TRUE(WaitFor([&] { return !Notices().empty(); }));
    EXPECT_EQ(1u, Notices().size());
}

TEST_F(OtpTest, BadLengthsCloseTheConnection)
{
    const std::string small = Be32(23) + std::string(20, '\0');
    const std::string huge = Be32(0x7fffffff) + Be32(777);
    for (const std::string *bytes : {&small, &huge}) {
        Peer early;
        Accept(early);
        early.Send(*bytes);
        EXPECT_TRUE(orx_test::PeerClosed(early.fd));
        Peer late;
        Accept(late);
        ASSERT_EQ(1, late.ShakeHand(7003, 1));
        late.Send(*bytes);
        EXPECT_TRUE(orx_test::PeerClosed(late.fd));
    }
    // The cap is the node's to set: a frame of exactly the cap passes, one byte more ends it.
    ORX::OrxSetMaxMsgFrameLen(100);
    Peer capped;
    Accept(capped);
    ASSERT_EQ(1, capped.ShakeHand(7003, 2));
    capped.Send(Wire(783, 7003, 2, 1831, 1, kProbeType, 1, std::string(76, 'x')));
    EXPECT_TRUE(WaitFor([&] { return Got().size() == 1; }));
    capped.Send(Wire(783, 7003, 2, 1831, 1, kProbeType, 1, std::string(77, 'x')));
    EXPECT_TRUE(orx_test::PeerClosed(capped.fd));
    ORX::OrxSetMaxMsgFrameLen(0);
    EXPECT_EQ(ORX::ORX_MSG_MAX_FRAME_LEN, ORX::OrxGetMaxMsgFrameLen());
}

// A thousand silent connections and forty that announce 10 MiB frames before their
// shake-hand: a real peer still shakes hands at once; the big frames are refused without
// being held, the oldest silent ones go first past the bound, and none outlives the
// shake-hand time-out.
TEST_F(OtpTest, CrowdBeforeTheShakeHandCostsNeitherRoomNorMemory)
{
    ASSERT_TRUE(orx_test::RaiseFdLimit(8192));
    COrxPeerLimits::SetMaxPendingConnections(900);
    std::vector<std::unique_ptr<Peer>> idle;
    for (int i = 0; i < 1000; ++i) {
        idle.emplace_back(new Peer);
        Accept(*idle.back());
    }
    const std::string frame = Wire(19, 7009, 1, 0, 0, 0, 0, std::string(1 << 20, 'x')).replace(0, 4, Be32(10 << 20));
    const uint64_t before = orx_test::ResidentBytes();
    std::vector<std::unique_ptr<Peer>> big;
    for (int i = 0; i < 40; ++i) {
        big.emplace_back(new Peer);
        Accept(*big.back());
        big.back()->Send(frame);
    }
    for (auto &p : big)
        EXPECT_TRUE(orx_test::PeerClosed(p->fd));
    EXPECT_LT(orx_test::ResidentBytes(), before + 20u * 1024 * 1024);
    Peer peer;
    Accept(peer);
    EXPECT_EQ(1, peer.ShakeHand(7008, 1));
    EXPECT_TRUE(orx_test::PeerClosed(idle[0]->fd));
    EXPECT_TRUE(orx_test::PeerClosed(idle[100]->fd));
    EXPECT_FALSE(orx_test::PeerClosed(idle[999]->fd, 50));
    EXPECT_LE(COrxConnectionRoster::PendingOn(m_listener.Port()), 900u);
    Ticks(static_cast<int>(COrxPeerLimits::HeadTimeout()));
    EXPECT_TRUE(orx_test::PeerClosed(idle[999]->fd));
    EXPECT_TRUE(WaitFor([&] { return COrxConnectionRoster::PendingOn(m_listener.Port()) == 0; }));
    COrxPeerLimits::SetMaxPendingConnections(0);
}

size_t CountOf(const std::string &text, const std::string &word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

// The log is the operator's: a peer flooding messages to a task that does not exist, and
// peers connecting and going without a shake-hand, write a bounded number of lines.
TEST_F(OtpTest, FloodingPeersWriteABoundedNumberOfLines)
{
    orxtest::LogCapture log(LOG_GRADE_FINE);
    Peer peer;
    Accept(peer);
    ASSERT_EQ(1, peer.ShakeHand(7006, 1));
    std::string flood;
    for (int i = 0; i < 5000; ++i)
        flood += Wire(783, 7006, 1, 1831, 1, 4999, 7, "x");
    flood += Wire(783, 7006, 1, 1831, 1, kProbeType, 1, "last");
    ASSERT_TRUE(peer.Send(flood));
    ASSERT_TRUE(WaitFor([&] { return !Got().empty(); }));
    for (int i = 0; i < 200; ++i) {
        Peer gone;
        Accept(gone);
        ::shutdown(gone.fd, SHUT_RDWR);
    }
    Ticks(2);
    const std::string lines = log.Lines();
    // One line a second per kind: the flood took far less than ten seconds.
    EXPECT_LE(CountOf(lines, "service message failed"), 10u) << lines.substr(0, 2000);
    EXPECT_NE(std::string::npos, lines.find("such lines held back"));
    EXPECT_LE(CountOf(lines, "\n"), 200u) << lines;
}

// Type lists of all peers together stay within the node's cap; a peer that leaves takes its
// own bindings with it and leaves the others'.
TEST_F(OtpTest, PeerTypeListsStayWithinTheCapAndLeaveWithTheirPeer)
{
    COrxPeerLimits::SetMaxPeerMsgTypes(1000);
    auto bound = [] {
        COrxDispatcherReadGuard g(D()->GetRWLock());
        return D()->GetRemoteBindingCount_i();
    };
    const size_t base = bound();
    std::vector<std::unique_ptr<Peer>> peers;
    for (int p = 0; p < 3; ++p) {
        peers.emplace_back(new Peer);
        Accept(*peers.back());
        ASSERT_EQ(1, peers.back()->ShakeHand(static_cast<short>(7020 + p), 1));
        std::string list = Be32(600);
        for (int t = 0; t < 600; ++t)
            list += Be32(static_cast<uint32_t>(900000 + p * 10000 + t));
        orxtest::LogCapture log;
        peers.back()->Send(Wire(30, static_cast<short>(7020 + p), 1, 0, 1, 0, 0, list));
        // In turn: 600 bound, then the 400 left under the cap, then none.
        const size_t want = std::min<size_t>(base + 600 * (p + 1), 1000);
        ASSERT_TRUE(WaitFor([&] { return bound() == want; })) << p << " " << bound();
        // The first list over the cap says so (the next, from the same address within the
        // second, is held back).
        if (p == 1)
            ASSERT_TRUE(WaitFor([&] { return log.Lines().find("7021:1: 200 message types not bound") != std::string::npos; }));
    }
    Ticks(1);
    EXPECT_EQ(1000u, bound());
    // The first peer's types route to it.
    ASSERT_EQ(0, SendFromNode(900001, COrxMsgAddr(0, 0, 0, 0), "by type"));
    Frame f;
    ASSERT_TRUE(peers[0]->Read(f));
    EXPECT_EQ(900001, f.type);
    // The second leaves: its 400 bindings go, the first peer's 600 stay.
    ::close(peers[1]->fd);
    peers[1]->fd = -1;
    ASSERT_TRUE(WaitFor([&] { return bound() == base + 600; })) << bound();
    peers.clear();
    ASSERT_TRUE(WaitFor([&] { return bound() == base; }));
    COrxPeerLimits::SetMaxPeerMsgTypes(0);
}

TEST_F(OtpTest, SilentPeerIsDroppedAfterTheShakeHandTimeOut)
{
    Peer peer;
    Accept(peer);
    Ticks(static_cast<int>(COrxPeerLimits::HeadTimeout()) - 1);
    EXPECT_FALSE(orx_test::PeerClosed(peer.fd, 50));
    Tick();
    EXPECT_TRUE(orx_test::PeerClosed(peer.fd));
    EXPECT_TRUE(Notices().empty());
}

TEST_F(OtpTest, HeartbeatsGoOutAndLostOnesEndTheConnection)
{
    Peer peer;
    Accept(peer);
    ASSERT_EQ(1, peer.ShakeHand(7004, 1));
    Ticks(30);
    Frame f;
    do
        ASSERT_TRUE(peer.Read(f, 10000, true));
    while (f.type == 30); // our type list goes first
    EXPECT_EQ(21, f.type);
    EXPECT_EQ(7004, f.dst[0]);
    // 11 periods without a byte from the peer (one came: its shake-hand, before the first).
    Ticks(30 * 10 - 1);
    EXPECT_FALSE(orx_test::PeerClosed(peer.fd, 50));
    Tick();
    EXPECT_TRUE(orx_test::PeerClosed(peer.fd));
    ASSERT_TRUE(WaitFor([&] { return Notices().size() == 2; }));
    EXPECT_EQ(EN_DISCONNECTED_MSG, Notices()[1].code);
}

// A task busy while a peer comes and goes gets the up notice before the down notice: posted in
// front of its queue, the down notice overtook the up notice still waiting there.
TEST_F(OtpTest, ABusyTaskGetsUpAndDownNoticesInTheirOrder)
{
    const int kHold = 45991;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding{false};
    auto notices = m_hooks.onCtrl;
    m_hooks.onCtrl = [&, notices](CAsyncCtrlMsg *msg) {
        if (msg->GetMsgType() != static_cast<uint32_t>(kHold))
            return notices(msg);
        holding = true;
        released.wait();
        return 0;
    };
    CAsyncCtrlMsg hold(kHold);
    ASSERT_EQ(0, m_probe->PostOrxMessage(&hold, true));
    ASSERT_TRUE(WaitFor([&] { return holding.load(); }));
    const uint64_t before = m_probe->Posts();
    {
        Peer peer;
        Accept(peer);
        ASSERT_EQ(1, peer.ShakeHand(7007, 1));
    }
    // Both notices wait in the probe's queue before it takes either.
    const bool both = WaitFor([&] { return m_probe->Posts() >= before + 2; });
    release.set_value();
    ASSERT_TRUE(both);
    ASSERT_TRUE(WaitFor([&] { return Notices().size() == 2; }));
    EXPECT_EQ(EN_CONNECTED_MSG, Notices()[0].code);
    EXPECT_EQ(EN_DISCONNECTED_MSG, Notices()[1].code);
}

TEST_F(OtpTest, ARestartedPeerReplacesItsStaleConnection)
{
    Peer old;
    Accept(old);
    ASSERT_EQ(1, old.ShakeHand(7005, 1));
    // Healthy (it spoke within the last period): a second shake-hand is refused.
    {
        Peer early;
        Accept(early);
        EXPECT_EQ(0, early.ShakeHand(7005, 1));
    }
    Ticks(60); // two periods of silence
    Peer fresh;
    Accept(fresh);
    ASSERT_EQ(1, fresh.ShakeHand(7005, 1));
    EXPECT_TRUE(orx_test::PeerClosed(old.fd));
    ASSERT_EQ(0, SendFromNode(780, COrxMsgAddr(7005, 1, 1, 1), "new"));
    Frame f;
    ASSERT_TRUE(fresh.Read(f));
    EXPECT_EQ("new", f.body);
    ASSERT_TRUE(WaitFor([&] { return Notices().size() == 3; }));
    // Notices go to the front of the queue: on a busy machine the first connection's notice can
    // still wait there when the later two come, so only the counts are certain.
    const std::vector<Notice> all = Notices();
    const auto count = [&](int code) {
        return std::count_if(all.begin(), all.end(), [&](const Notice &n) { return n.code == code; });
    };
    EXPECT_EQ(2, count(EN_CONNECTED_MSG));
    EXPECT_EQ(1, count(EN_DISCONNECTED_MSG));
}

TEST_F(OtpTest, ConnectingEndReconnectsAndDeliversWhatWasQueuedInOrder)
{
    auto *client = new CClientOtpService;
    client->InitWithAddr("127.0.0.1", m_listener.Port(), nullptr, 0);
    Peer peer(m_listener.Accept());
    ASSERT_GE(peer.fd, 0);
    Frame f;
    ASSERT_TRUE(peer.Read(f));
    ASSERT_EQ(19, f.type);
    EXPECT_EQ(1831, f.src[0]);
    EXPECT_EQ(1, f.src[1]);
    // The answer and a first message in one write: the message is delivered.
    peer.Send(Wire(20, 7006, 2, 0, 0, 0, 0, std::string(1, '\1')) + Wire(781, 7006, 2, 1831, 1, kProbeType, 1, "first"));
    ASSERT_TRUE(WaitFor([&] { return Got().size() == 1; }));
    EXPECT_EQ("781:first", Got()[0]);
    ASSERT_TRUE(WaitFor([&] { return Notices().size() == 1; }));
    EXPECT_EQ(7006, Notices()[0].info.m_nRemoteNodeType);

    ::close(peer.fd);
    peer.fd = -1;
    ASSERT_TRUE(WaitFor([&] { return Notices().size() == 2; }));
    for (const char *body : {"a", "b", "c"})
        ASSERT_EQ(0, SendFromNode(782, COrxMsgAddr(7006, 2, 1, 1), body));

    // An answer that accepts but names id 0 counts as a refusal: another try 5 ticks later.
    Ticks(5);
    Peer second(m_listener.Accept());
    ASSERT_TRUE(second.Read(f));
    ASSERT_EQ(19, f.type);
    second.Send(Wire(20, 7006, 0, 0, 0, 0, 0, std::string(1, '\1')));
    EXPECT_TRUE(orx_test::PeerClosed(second.fd));
    Ticks(5);
    Peer third(m_listener.Accept());
    ASSERT_TRUE(third.Read(f));
    ASSERT_EQ(19, f.type);
    third.Send(Wire(20, 7006, 2, 0, 0, 0, 0, std::string(1, '\1')));
    std::string order;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(third.Read(f));
        EXPECT_EQ(782, f.type);
        order += f.body;
    }
    EXPECT_EQ("abc", order);
    ASSERT_TRUE(WaitFor([&] { return Notices().size() == 3; }));

    // Its exit sends the quit notice.
    client->Exit();
    ASSERT_TRUE(third.Read(f));
    EXPECT_EQ(22, f.type);
}

TEST_F(OtpTest, APeerThatConnectsInIsHandedToItsParkedService)
{
    auto *client = new CClientOtpService;
    client->InitWithAddr("127.0.0.1", m_listener.Port(), "127.0.0.1", 0);
    Peer out(m_listener.Accept());
    Frame f;
    ASSERT_TRUE(out.Read(f));
    ASSERT_EQ(19, f.type);
    out.Send(Wire(20, 7007, 1, 0, 0, 0, 0, std::string(1, '\1')));
    ASSERT_TRUE(WaitFor([&] { return Notices().size() == 1; }));
    ::close(out.fd);
    out.fd = -1;
    ASSERT_TRUE(WaitFor([&] { return Notices().size() == 2; }));
    ASSERT_EQ(0, SendFromNode(784, COrxMsgAddr(7007, 1, 1, 1), "parked"));

    // The peer comes to us instead: the parked service takes the socket and what it queued.
    Peer in;
    Accept(in);
    ASSERT_EQ(1, in.ShakeHand(7007, 1));
    ASSERT_TRUE(in.Read(f));
    EXPECT_EQ("parked", f.body);
    ASSERT_TRUE(WaitFor([&] { return Notices().size() == 3; }));
    // It no longer tries to connect out.
    Ticks(6);
    EXPECT_LT(m_listener.Accept(200), 0);
    client->Exit();
    do
        ASSERT_TRUE(in.Read(f));
    while (f.type == 30); // our type list went out meanwhile
    EXPECT_EQ(22, f.type);
}

} // namespace
