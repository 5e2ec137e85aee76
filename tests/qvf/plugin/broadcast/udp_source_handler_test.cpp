// The LAN media link alone: a publishing-side and a viewing-side handler on loopback sockets,
// driven by hand (readable sockets read, then the 20 ms poll step on a clock moved by hand).
// Messages arrive whole and in order (also through a relay that loses and reorders datagrams,
// and through netem in a namespace of the test's own where the kernel has it), each side hands them to the right sink with its context, the viewing side
// answers whoever sent last, the pending-segments line keeps its pace, and oversized or lying
// messages are dropped.
#include "qvf/plugin/broadcast/udp_source_handler.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvf/lib/common/tbasic.h"
#include "qvf/rtc_common/ikcp.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_netns.h"
#include "support/qvf_test_lossy_relay.h"

namespace {

struct Received {
    bool media;
    uint32_t type;
    std::string body;
    uintptr_t context;
};

class CRecordingSink : public IUDPSourceLinkSink {
public:
    int OnUDPMediaMsg(uint32_t type, const uint8_t *body, uint32_t length, uintptr_t context) override
    {
        got.push_back({true, type, std::string(reinterpret_cast<const char *>(body), length), context});
        return 0;
    }
    int OnUDPReportMsg(uint32_t type, const uint8_t *body, uint32_t length, uintptr_t context) override
    {
        got.push_back({false, type, std::string(reinterpret_cast<const char *>(body), length), context});
        return 0;
    }
    void OnLinkOutput(CUDPSourceHandler *, int length, int) override { outputBytes += length; }
    void OnLinkAcked(CUDPSourceHandler *, int length) override { ackedBytes += length; }
    void OnLinkBlocked(CUDPSourceHandler *, int) override {}

    std::vector<Received> got;
    long outputBytes = 0, ackedBytes = 0;
};

struct HandlerDeleter {
    void operator()(CUDPSourceHandler *h) const
    {
        if (h)
            h->ReleaseServiceHandler();
    }
};
typedef std::unique_ptr<CUDPSourceHandler, HandlerDeleter> HandlerPtr;

// A viewing-side handler bound to 127.0.0.1 on a port of the kernel's choice.
HandlerPtr MakeViewer(IUDPSourceLinkSink *sink, uint32_t conv, uintptr_t session, uint32_t bufferSize,
                      uint16_t &port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    HandlerPtr h(CUDPSourceHandler::Create(sink, fd, conv, session, bufferSize));
    h->SetServer(true);
    return h;
}

// A publishing-side handler connected to 127.0.0.1:port, its context its own identity.
HandlerPtr MakePublisher(IUDPSourceLinkSink *sink, uint32_t conv, uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    HandlerPtr h(CUDPSourceHandler::Create(sink, fd, conv, 0, CUDPSourceHandler::SEND_BUFFER));
    h->SetServer(false);
    h->SetContext(reinterpret_cast<uintptr_t>(h.get()));
    return h;
}

std::string Message(uint32_t type, const std::string &body)
{
    std::string m(CUDPSourceHandler::HEADER_BYTES, '\0');
    CUDPSourceHandler::WriteHeader(reinterpret_cast<uint8_t *>(&m[0]),
                                   static_cast<uint32_t>(body.size() + CUDPSourceHandler::HEADER_BYTES), type);
    return m + body;
}

std::string Pattern(size_t n, int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed) * 7) & 0xFF);
    return s;
}

int Send(CUDPSourceHandler *h, const std::string &m)
{
    return h->Send(reinterpret_cast<const uint8_t *>(m.data()), static_cast<uint32_t>(m.size()));
}

class UdpSourceLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_clock.SetTickMs(50000);
        m_pPrev = TuSetClockSource(&m_clock);
    }
    void TearDown() override { TuSetClockSource(m_pPrev); }

    // Steps of 20 ms: every readable socket read (waiting up to waitMs of real time for the
    // first datagram), then the poll step of every handler; until done() or steps run out.
    bool Pump(const std::vector<CUDPSourceHandler *> &handlers, const std::function<bool()> &done, int steps,
              int waitMs = 0, qvftest::LossyRelay *relay = nullptr)
    {
        for (int i = 0; i < steps; ++i) {
            std::vector<pollfd> fds;
            for (CUDPSourceHandler *h : handlers)
                fds.push_back({h->get_handle(), POLLIN, 0});
            if (relay)
                for (int fd : relay->Fds())
                    fds.push_back({fd, POLLIN, 0});
            while (::poll(fds.data(), fds.size(), waitMs) > 0) {
                for (size_t k = 0; k < fds.size(); ++k) {
                    if (!(fds[k].revents & (POLLIN | POLLERR)))  // an error (port unreachable) is read too
                        continue;
                    if (k < handlers.size())
                        handlers[k]->handle_input();
                    else
                        relay->Forward(static_cast<int>(k - handlers.size()));
                }
                waitMs = 0;
            }
            m_clock.AdvanceMs(20);
            for (CUDPSourceHandler *h : handlers)
                h->Poll();
            if (done())
                return true;
        }
        return done();
    }

    void ExpectOrderedDelivery(int steps, int waitMs, bool lossy = false);

    CManualClockSource m_clock;
    ITuClockSource *m_pPrev = nullptr;
    CRecordingSink m_viewSink, m_pubSink;
};

// Messages of every size class (one segment, several, the largest the viewer's video buffer
// takes) sent back to back arrive whole and in order, each with its type and the play session.
void UdpSourceLink::ExpectOrderedDelivery(int steps, int waitMs, bool lossy)
{
    uint16_t port = 0;
    HandlerPtr viewer = MakeViewer(&m_viewSink, 77, 9001, CUDPSourceHandler::VIEW_VIDEO_BUFFER, port);
    std::unique_ptr<qvftest::LossyRelay> relay(lossy ? new qvftest::LossyRelay(port) : nullptr);
    HandlerPtr pub = MakePublisher(&m_pubSink, 77, relay ? relay->FrontPort() : port);
    ASSERT_TRUE(viewer && pub);
    const size_t sizes[] = {12, 1200, 1453, 3000, 9000, CUDPSourceHandler::VIEW_VIDEO_BUFFER - 64 - 8, 40};
    const size_t kinds = sizeof sizes / sizeof sizes[0];
    std::vector<std::string> bodies;
    for (int round = 0; round < 20; ++round)
        for (size_t i = 0; i < kinds; ++i) {
            bodies.push_back(Pattern(sizes[i], round * 10 + static_cast<int>(i)));
            const uint32_t type = (i % 2) ? CUDPSourceHandler::MSG_VIDEO_RTP : CUDPSourceHandler::MSG_AUDIO_RTP;
            ASSERT_EQ(0, Send(pub.get(), Message(type, bodies.back())));
        }
    ASSERT_TRUE(Pump({viewer.get(), pub.get()}, [&] { return m_viewSink.got.size() >= bodies.size(); }, steps,
                     waitMs, relay.get()))
        << "got " << m_viewSink.got.size() << " of " << bodies.size();
    if (relay) {
        EXPECT_GT(relay->dropped, 10);
        EXPECT_GT(relay->reordered, 10);
    }
    ASSERT_EQ(bodies.size(), m_viewSink.got.size());
    for (size_t i = 0; i < bodies.size(); ++i) {
        const Received &r = m_viewSink.got[i];
        EXPECT_TRUE(r.media);
        EXPECT_EQ(9001u, r.context);
        EXPECT_EQ(((i % kinds) % 2) ? 4738u : 4739u, r.type) << i;
        EXPECT_TRUE(r.body == bodies[i]) << "message " << i << " differs";
    }
    EXPECT_TRUE(m_pubSink.got.empty());
    EXPECT_GT(m_pubSink.outputBytes, 0);
    EXPECT_GT(m_pubSink.ackedBytes, 0);
}

TEST_F(UdpSourceLink, MessagesSentBackToBackArriveWholeAndInOrder) { ExpectOrderedDelivery(500, 5); }

TEST_F(UdpSourceLink, MessagesSurviveARelayThatLosesAndReorders) { ExpectOrderedDelivery(3000, 5, true); }

TEST_F(UdpSourceLink, MessagesSurviveNetemLossAndReordering)
{
    const std::string qdisc = "netem delay 5ms loss 5% reorder 25% 50%";
    if (!orxtest::InShapedNamespace("ORX_UDP_SOURCE_NETEM_CHILD")) {
        const std::string why = orxtest::ShapedNamespaceUnavailable(qdisc);
        if (!why.empty())
            GTEST_SKIP() << why;
        EXPECT_EQ(0, orxtest::RunThisTestInShapedNamespace(qdisc, "ORX_UDP_SOURCE_NETEM_CHILD", 100));
        return;
    }
    ExpectOrderedDelivery(3000, 12);
}

// The same message bytes reach the media sink with the session on the viewing side and the
// report sink with the handler's identity on the publishing side; the viewing side answers the
// sender of the last accepted datagram, so a publisher whose source port changed still hears it.
TEST_F(UdpSourceLink, EachSideDispatchesToItsSinkAndTheViewerAnswersTheLastSender)
{
    uint16_t port = 0;
    HandlerPtr viewer = MakeViewer(&m_viewSink, 5, 42, CUDPSourceHandler::SEND_BUFFER, port);
    HandlerPtr first = MakePublisher(&m_pubSink, 5, port);
    const std::string msg = Message(CUDPSourceHandler::MSG_AUDIO_RTP, "rtp-bytes");
    ASSERT_EQ(0, Send(first.get(), msg));
    ASSERT_TRUE(Pump({viewer.get(), first.get()}, [&] { return m_viewSink.got.size() == 1; }, 50, 5));
    EXPECT_TRUE(m_viewSink.got[0].media);
    EXPECT_EQ(4739u, m_viewSink.got[0].type);
    EXPECT_EQ(42u, m_viewSink.got[0].context);

    ASSERT_EQ(0, Send(viewer.get(), msg));
    ASSERT_TRUE(Pump({viewer.get(), first.get()}, [&] { return m_pubSink.got.size() == 1; }, 50, 5));
    EXPECT_FALSE(m_pubSink.got[0].media);
    EXPECT_EQ(4739u, m_pubSink.got[0].type);
    EXPECT_EQ("rtp-bytes", m_pubSink.got[0].body);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first.get()), m_pubSink.got[0].context);

    // A stray datagram of another conversation changes nothing; the same conversation from a
    // new source port takes the answers.
    CRecordingSink secondSink;
    HandlerPtr second = MakePublisher(&secondSink, 5, port);
    HandlerPtr stranger = MakePublisher(&secondSink, 6, port);
    ASSERT_EQ(0, Send(stranger.get(), msg));
    ASSERT_EQ(0, Send(second.get(), Message(CUDPSourceHandler::MSG_VIDEO_RTP, "x")));
    Pump({viewer.get(), first.get(), second.get(), stranger.get()}, [] { return false; }, 10, 5);
    ASSERT_EQ(0, Send(viewer.get(), Message(CUDPSourceHandler::MSG_RECEIVER_REPORT, "report")));
    ASSERT_TRUE(Pump({viewer.get(), first.get(), second.get(), stranger.get()},
                     [&] { return !secondSink.got.empty(); }, 50, 5));
    EXPECT_EQ(55076u, secondSink.got[0].type);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second.get()), secondSink.got[0].context);
    EXPECT_EQ(1u, m_pubSink.got.size()) << "the old source port heard the answer";
}

// With nobody answering, the publishing side writes its pending line once per 2000 ms; the
// viewing side never does.
TEST_F(UdpSourceLink, PendingLineEveryTwoSecondsOnThePublishingSideOnly)
{
    orxtest::LogCapture log(LOG_GRADE_INFO);
    uint16_t port = 0;
    HandlerPtr viewer = MakeViewer(&m_viewSink, 8, 1, CUDPSourceHandler::SEND_BUFFER, port);
    HandlerPtr deaf = MakePublisher(&m_pubSink, 8, static_cast<uint16_t>(port));
    viewer.reset();  // the port is closed: nothing is acknowledged
    uint16_t viewPort = 0;
    HandlerPtr quiet = MakeViewer(&m_viewSink, 9, 1, CUDPSourceHandler::SEND_BUFFER, viewPort);
    ASSERT_EQ(0, Send(deaf.get(), Message(CUDPSourceHandler::MSG_VIDEO_RTP, Pattern(500, 1))));
    ASSERT_EQ(0, Send(quiet.get(), Message(CUDPSourceHandler::MSG_RECEIVER_REPORT, Pattern(50, 2))));
    Pump({deaf.get(), quiet.get()}, [] { return false; }, 250);  // 5000 ms
    const std::string lines = log.Lines();
    size_t count = 0;
    for (size_t at = lines.find(" pending "); at != std::string::npos; at = lines.find(" pending ", at + 1))
        ++count;
    EXPECT_EQ(2u, count) << lines;
    EXPECT_NE(std::string::npos, lines.find("kcp id 8 pending 1"));
    EXPECT_EQ(std::string::npos, lines.find("kcp id 9 pending"));
}

// A message too large for the buffer, one whose length word lies and one shorter than its
// header are dropped; the conversation goes on with the next good one.
TEST_F(UdpSourceLink, OversizedAndLyingMessagesAreDropped)
{
    uint16_t port = 0;
    HandlerPtr viewer = MakeViewer(&m_viewSink, 3, 1, CUDPSourceHandler::SEND_BUFFER, port);
    HandlerPtr pub = MakePublisher(&m_pubSink, 3, port);
    const uint32_t room = CUDPSourceHandler::SEND_BUFFER - CUDPSourceHandler::MSG_OFFSET;
    std::string lying = Message(CUDPSourceHandler::MSG_AUDIO_RTP, Pattern(100, 3));
    lying[3] = static_cast<char>(lying[3] + 1);
    const struct {
        std::string message;
        bool arrives;
    } cases[] = {
        {Message(CUDPSourceHandler::MSG_AUDIO_RTP, Pattern(room - 8 + 1, 1)), false},
        {Message(CUDPSourceHandler::MSG_AUDIO_RTP, Pattern(room - 8, 2)), true},
        {lying, false},
        {std::string("\0\0\0\7abc", 7), false},
        {Message(CUDPSourceHandler::MSG_AUDIO_RTP, "after"), true},
    };
    size_t expected = 0;
    for (const auto &c : cases) {
        ASSERT_EQ(0, Send(pub.get(), c.message));
        expected += c.arrives ? 1 : 0;
    }
    ASSERT_TRUE(Pump({viewer.get(), pub.get()}, [&] { return m_viewSink.got.size() == expected; }, 100, 5));
    Pump({viewer.get(), pub.get()}, [] { return false; }, 10, 1);
    ASSERT_EQ(2u, m_viewSink.got.size());
    EXPECT_EQ(room - 8, m_viewSink.got[0].body.size());
    EXPECT_EQ("after", m_viewSink.got[1].body);
    EXPECT_EQ(3u, viewer->DroppedMessages());
    EXPECT_LT(ikcp_peeksize(viewer->GetKcp()), 1);
}

} // namespace
