// The RTSP client service in a reactor container against a scripted peer on 127.0.0.1, with
// ticks driven by hand: typed requests and CSeq matching, ANNOUNCE from the server, received
// media keeping a session alive, the response time-out, connects that hang or are refused,
// and stream errors that close the connection without logging credentials.
#include "orx/protocol/rtsp/orx_rtsp_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/protocol/rtsp/orx_rtsp_msg.h"
#include "orx/service/test_container.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_loopback.h"

using namespace orx_test;

namespace {

class CTestRtspService;

class CCountingHandler : public COrxClientRtspHandler {
public:
    CCountingHandler(COrxClientRtspService *svc, ACE_HANDLE s) : COrxClientRtspHandler(svc, s) {}
    std::atomic<int> frames{0};

protected:
    int ProcessRtp(uint8_t, const char *, uint16_t) override
    {
        ++frames;
        return 0;
    }
};

class CTestRtspService : public COrxClientRtspService {
public:
    typedef CClientRtspUrlProc<CRtspOptionsRsp, CTestRtspService> COptionsProc;
    typedef CClientRtspUrlProc<CRtspPlayRsp, CTestRtspService> CPlayProc;
    typedef CRtspAnnnouceProc<CRtspDescribeRsp, CTestRtspService> CAnnounceProc;

    int OnBindRtspProc(bool bind) override
    {
        if (!bind)
            return 0;
        AddUrlProc(new COptionsProc(this), RTSP_PROC_OPTIONS);
        AddUrlProc(new CPlayProc(this), RTSP_PROC_PLAY);
        if (withAnnounce)
            SetAnnounceProc(new CAnnounceProc(this), &CAnnounceProc::Release);
        return 0;
    }
    int OnRtspRsp(CRtspOptionsRsp &rsp, ORX_CODEC::COrxBlob &body, CClientHttpReq &req, uint32_t sid)
    {
        // Before the note: a test that saw the note goes on with this session.
        lastSession = sid;
        Note("OPTIONS " + std::to_string(rsp.m_nStatusCode) + " cseq=" + std::to_string(rsp.m_CSeq.Get()) +
             " public=" + rsp.m_Public.Get().c_str() + " body=" + Body(body) + " req=" + req.m_strMethod.c_str());
        return 0;
    }
    int OnRtspRsp(CRtspPlayRsp &rsp, ORX_CODEC::COrxBlob &body, CClientHttpReq &req, uint32_t)
    {
        Note("PLAY " + std::to_string(rsp.m_nStatusCode) + " cseq=" + std::to_string(rsp.m_CSeq.Get()) +
             " session=" + rsp.m_Session.Get().c_str() + " body=" + Body(body) + " req=" + req.m_strMethod.c_str());
        return 0;
    }
    int OnRtspReq(CRtspDescribeRsp &rsp, ORX_CODEC::COrxBlob &body, uint32_t)
    {
        Note("ANNOUNCE cseq=" + std::to_string(rsp.m_CSeq.Get()) + " type=" + rsp.m_ContentType.Get().c_str() +
             " body=" + Body(body));
        return 0;
    }
    COrxClientRtspHandler *AllocClientRtspHandler(COrxClientRtspService &svc, ACE_HANDLE s) override
    {
        return new CCountingHandler(&svc, s);
    }
    void OnConnectFailed(CConnector *c) override
    {
        reconnects = c->m_nReconnectNum;
        ++connectFailed;
        COrxClientRtspService::OnConnectFailed(c);
    }
    void ReleaseHandler(COrxRtspHandler *h) override
    {
        if (GetRtspTcpHandler(h->GetSessionID()) == h)
            ++released;
        COrxClientRtspService::ReleaseHandler(h);
    }

    std::vector<std::string> Notes()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_notes;
    }

    bool withAnnounce = false;
    std::atomic<int> connectFailed{0};
    std::atomic<int> reconnects{-1};
    std::atomic<int> released{0};
    std::atomic<uint32_t> lastSession{0};

private:
    static std::string Body(const ORX_CODEC::COrxBlob &b)
    {
        return b.m_pData ? std::string(reinterpret_cast<const char *>(b.m_pData), b.m_nLen) : "";
    }
    void Note(const std::string &s)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_notes.push_back(s);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_notes;
};

typedef CTestContainer<COrxReactorThreadTask> CReactorContainer;

class RtspClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestNode();
        m_pDriver = ManualDriver();
        m_pContainer = new CReactorContainer;
        ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(m_pContainer, 231, 0, true));
    }
    void TearDown() override
    {
        // Exit and destroy the service on its thread (the destructor cancels the delete timer).
        if (m_pSvc)
            RunOn(m_pContainer, [&] {
                m_pSvc->OnExit();
                delete m_pSvc;
            });
        m_pContainer->SyncExit();
        ASSERT_TRUE(WaitFor([] { return ManualDriver()->GetTaskCount() == 0; }));
    }
    void Start(bool withAnnounce = false)
    {
        m_pSvc = new CTestRtspService;
        m_pSvc->withAnnounce = withAnnounce;
        CHandOverFactory factory(m_pSvc);
        int rc = -1;
        RunOn(m_pContainer, [&] { rc = m_pContainer->Host(&factory); });
        ASSERT_EQ(0, rc);
    }
    void Barrier() { ASSERT_EQ(0, RunOn(m_pContainer, [] {})); }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            m_pDriver->Tick();
            Barrier();
        }
    }
    // A typed request to 127.0.0.1:port (on the service's thread); its result.
    template <class Typed>
    int SendTo(Typed &typed, uint16_t port, const char *url, int32_t timeOut = 30)
    {
        int rc = -2;
        RunOn(m_pContainer, [&] {
            CClientHttpReq *req = NewHttpReq<CClientHttpReq>();
            req->m_strUrl = url;
            req->m_nTimeOut = timeOut;
            rc = m_pSvc->SendRtspRequest(typed, req, PROT_COMM::COrxIpAddr("127.0.0.1", port));
        });
        return rc;
    }
    template <class Typed>
    int SendOn(Typed &typed, uint32_t sid, const char *url)
    {
        int rc = -2;
        RunOn(m_pContainer, [&] {
            CClientHttpReq *req = NewHttpReq<CClientHttpReq>();
            req->m_strUrl = url;
            rc = m_pSvc->SendRtspRequest(typed, req, sid);
        });
        return rc;
    }
    uint32_t HandlerCount()
    {
        uint32_t n = 0;
        RunOn(m_pContainer, [&] { n = m_pSvc->GetHandlerCount(); });
        return n;
    }
    // Connects a first request and answers it; the accepted socket.
    int OpenSession(CLoopbackListener &l, int32_t timeOut = 30)
    {
        CRtspOptionsReq options;
        options.m_CSeq.Set(1);
        EXPECT_EQ(0, SendTo(options, l.Port(), "rtsp://127.0.0.1/s", timeOut));
        int fd = l.Accept();
        EXPECT_GE(fd, 0);
        std::string req = ReadUntil(fd, "\r\n\r\n");
        EXPECT_EQ(0u, req.find("OPTIONS rtsp://127.0.0.1/s RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 0\r\n\r\n"));
        WriteAll(fd, "RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: OPTIONS, PLAY\r\n\r\n");
        EXPECT_TRUE(WaitFor([&] { return m_pSvc->Notes().size() == 1; }));
        return fd;
    }

    CTaskTimerDriver *m_pDriver = nullptr;
    CReactorContainer *m_pContainer = nullptr;
    CTestRtspService *m_pSvc = nullptr;
};

TEST_F(RtspClientTest, ResponsesReachTheRequestWithTheirCSeq)
{
    Start();
    CLoopbackListener l;
    int fd = OpenSession(l);
    EXPECT_EQ("OPTIONS 200 cseq=1 public=OPTIONS, PLAY body= req=OPTIONS", m_pSvc->Notes()[0]);
    const uint32_t sid = m_pSvc->lastSession;

    // Two requests in flight; the server answers the second first.
    CRtspOptionsReq again;
    again.m_CSeq.Set(2);
    CRtspPlayReq play;
    play.m_CSeq.Set(3);
    play.m_Session.Set("abc");
    ASSERT_EQ(0, SendOn(again, sid, "*"));
    ASSERT_EQ(0, SendOn(play, sid, "rtsp://127.0.0.1/s"));
    std::string got = ReadUntil(fd, "Session: abc\r\nContent-Length: 0\r\n\r\n");
    EXPECT_NE(std::string::npos, got.find("OPTIONS * RTSP/1.0\r\nCSeq: 2\r\n"));
    EXPECT_NE(std::string::npos, got.find("PLAY rtsp://127.0.0.1/s RTSP/1.0\r\nCSeq: 3\r\nSession: abc\r\n"));
    WriteAll(fd, "RTSP/1.0 200 OK\r\nSession: abc\r\nCSeq: 3\r\nContent-Length: 2\r\n\r\nokRTSP/1.0 200 OK\r\nCSeq: 2\r\n"
                 "Public: PLAY\r\n\r\n");
    ASSERT_TRUE(WaitFor([&] { return m_pSvc->Notes().size() == 3; }));
    EXPECT_EQ("PLAY 200 cseq=3 session=abc body=ok req=PLAY", m_pSvc->Notes()[1]);
    EXPECT_EQ("OPTIONS 200 cseq=2 public=PLAY body= req=OPTIONS", m_pSvc->Notes()[2]);
    ::close(fd);
}

TEST_F(RtspClientTest, AnnounceFromTheServerReachesTheAnnounceProcedure)
{
    Start(true);
    CLoopbackListener l;
    int fd = OpenSession(l);
    WriteAll(fd, "ANNOUNCE rtsp://127.0.0.1/s RTSP/1.0\r\nCSeq: 7\r\nContent-Type: application/sdp\r\n"
                 "Content-Length: 4\r\n\r\nv=0\n");
    ASSERT_TRUE(WaitFor([&] { return m_pSvc->Notes().size() == 2; }));
    EXPECT_EQ("ANNOUNCE cseq=7 type=application/sdp body=v=0\n", m_pSvc->Notes()[1]);
    ::close(fd);
}

TEST_F(RtspClientTest, AnnounceWithoutAnAnnounceProcedureClosesTheConnection)
{
    Start(false);
    CLoopbackListener l;
    int fd = OpenSession(l);
    WriteAll(fd, "ANNOUNCE rtsp://127.0.0.1/s RTSP/1.0\r\nCSeq: 7\r\n\r\n");
    EXPECT_TRUE(PeerClosed(fd));
    ASSERT_TRUE(WaitFor([&] { return m_pSvc->released.load() == 1; }));
    ::close(fd);
}

TEST_F(RtspClientTest, ReceivedMediaKeepsTheSessionAliveUntilSilence)
{
    Start();
    CLoopbackListener l;
    int fd = OpenSession(l);
    auto *h = static_cast<CCountingHandler *>(m_pSvc->GetRtspTcpHandler(m_pSvc->lastSession));
    ASSERT_NE(nullptr, h);
    const std::string frame("$\x00\x00\x04rtp!", 8);
    for (int round = 1; round <= 3; ++round) {
        Ticks(20);
        WriteAll(fd, frame);
        ASSERT_TRUE(WaitFor([&] { return h->frames.load() == round; }));
        Barrier();
    }
    EXPECT_EQ(1u, HandlerCount());  // 60 ticks after the last response
    Ticks(29);
    EXPECT_EQ(1u, HandlerCount());
    Ticks(1);
    EXPECT_EQ(0u, HandlerCount());
    EXPECT_EQ(1, m_pSvc->released.load());
    EXPECT_TRUE(PeerClosed(fd));
    ::close(fd);
}

TEST_F(RtspClientTest, SilentServerIsClosedOneTimeOutAfterTheRequest)
{
    Start();
    CLoopbackListener l;
    CRtspOptionsReq options;
    options.m_CSeq.Set(1);
    ASSERT_EQ(0, SendTo(options, l.Port(), "rtsp://127.0.0.1/s"));
    int fd = l.Accept();
    ASSERT_GE(fd, 0);
    ReadUntil(fd, "\r\n\r\n");
    ASSERT_TRUE(WaitFor([&] { return HandlerCount() == 1; }));
    Ticks(29);
    EXPECT_EQ(1u, HandlerCount());
    Ticks(1);
    EXPECT_EQ(0u, HandlerCount());
    EXPECT_EQ(1, m_pSvc->released.load());
    orxtest::LogCapture log;
    int rc = 0;
    RunOn(m_pContainer, [&] { rc = m_pSvc->Disconnect(1); });
    EXPECT_EQ(-1, rc);
    EXPECT_NE(std::string::npos, log.Lines().find("cann't find handler by SessionID[1]"));
    ::close(fd);
}

TEST_F(RtspClientTest, ConnectThatNeverCompletesIsGivenUpAfterFourAttempts)
{
    Start();
    CLoopbackListener l(0);
    // Fill the accept queue: further handshakes are dropped and their connects hang.
    int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(l.Port());
    ASSERT_EQ(0, ::connect(filler, reinterpret_cast<sockaddr *>(&a), sizeof a));
    int filler2 = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(filler2, reinterpret_cast<sockaddr *>(&a), sizeof a);

    CRtspOptionsReq options;
    options.m_CSeq.Set(1);
    ASSERT_EQ(0, SendTo(options, l.Port(), "rtsp://127.0.0.1/s", 2));
    Barrier();
    if (HandlerCount() != 0) {
        ::close(filler);
        ::close(filler2);
        GTEST_SKIP() << "the loopback stack accepted beyond a full queue";
    }
    Ticks(7);  // time-out 2 s: attempts at 0, 2, 4, 6
    EXPECT_EQ(0, m_pSvc->connectFailed.load());
    Ticks(1);
    EXPECT_EQ(1, m_pSvc->connectFailed.load());
    EXPECT_EQ(3, m_pSvc->reconnects.load());
    uint32_t pending = 99;
    RunOn(m_pContainer, [&] { pending = m_pSvc->GetPendingConnectCount(); });
    EXPECT_EQ(0u, pending);
    ::close(filler);
    ::close(filler2);
}

TEST_F(RtspClientTest, RefusedConnectFailsOnceWithoutReconnecting)
{
    Start();
    const uint16_t port = RefusingPort();
    CRtspOptionsReq options;
    options.m_CSeq.Set(1);
    int rc = SendTo(options, port, "rtsp://127.0.0.1/s");
    EXPECT_TRUE(rc == 0 || rc == -1);
    ASSERT_TRUE(WaitFor([&] { return m_pSvc->connectFailed.load() == 1; }));
    Ticks(40);
    EXPECT_EQ(1, m_pSvc->connectFailed.load());
    EXPECT_EQ(0, m_pSvc->reconnects.load());
}

TEST_F(RtspClientTest, UnknownFirstWordClosesTheConnectionWithoutLoggingSecrets)
{
    Start();
    orxtest::LogCapture log;
    CLoopbackListener l;
    CRtspOptionsReq options;
    options.m_CSeq.Set(1);
    ASSERT_EQ(0, SendTo(options, l.Port(), "rtsp://admin:s3cr3t@127.0.0.1/s"));
    int fd = l.Accept();
    ASSERT_GE(fd, 0);
    ReadUntil(fd, "\r\n\r\n");
    WriteAll(fd, "HELLO rtsp://admin:s3cr3t@127.0.0.1/s\r\nAuthorization: Basic s3cr3t\r\n\r\n");
    EXPECT_TRUE(PeerClosed(fd));
    ASSERT_TRUE(WaitFor([&] { return m_pSvc->released.load() == 1; }));
    const std::string lines = log.Lines();
    EXPECT_NE(std::string::npos, lines.find("rtsp parse method error"));
    EXPECT_NE(std::string::npos, lines.find("content of buffer"));
    EXPECT_EQ(std::string::npos, lines.find("s3cr3t"));
    ::close(fd);
}

} // namespace
