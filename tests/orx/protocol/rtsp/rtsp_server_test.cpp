// The RTSP server service in a reactor container with clients on 127.0.0.1: ffprobe reading a
// clip that ffmpeg made in the test, interleaved by our server after OPTIONS, DESCRIBE, SETUP
// and PLAY; every method reaching its procedure (GET_PARAMETER and ANNOUNCE the set-parameter
// one); RECORD, a method without a procedure, a missing version and the head and body caps
// closing the connection; DeOnAccept handing back an open socket; and accepted sockets taking
// turns between two services of one task type.
#include "orx/protocol/rtsp/orx_rtsp_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/protocol/orx_peer_limits.h"
#include "orx/service/test_container.h"
#include "support/orx_test_crowd.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_loopback.h"
#include "support/orx_test_media.h"

using namespace orx_test;

namespace {

class CTestServer;

// Records its calls and lets the service answer on OnRequest.
class CTestProc : public IServerRtspProc {
public:
    CTestProc(CTestServer *svc, const char *name) : m_pSvc(svc), m_strName(name) {}
    virtual ~CTestProc() {}

    void OnMethod(const ORX::COrxBuffer &, const ORX::COrxBuffer &, const ORX::COrxBuffer &) override { m_nHeads = 0; }
    void OnHead(const ORX::COrxBuffer &, const ORX::COrxBuffer &) override { ++m_nHeads; }
    int OnBody(uint32_t, const char *, uint32_t) override { return 0; }
    int OnRequest(uint32_t sessionId) override;

private:
    CTestServer *m_pSvc;
    std::string m_strName;
    int m_nHeads = 0;
};

// The test's answer to one request: extra header lines, a body; false refuses the request.
struct Answer {
    std::vector<std::pair<std::string, std::string>> heads;
    std::string body;
};

class CTestServer : public COrxServerRtspService {
public:
    int OnBindRtspProc() override
    {
        SetOptionsProc(new CTestProc(this, "options"));
        SetSetupProc(new CTestProc(this, "setup"));
        if (withDescribe)
            SetDescribeProc(new CTestProc(this, "describe"));
        SetPlayProc(new CTestProc(this, "play"));
        SetPauseProc(new CTestProc(this, "pause"));
        SetTeardownProc(new CTestProc(this, "teardown"));
        SetSetparameterProc(new CTestProc(this, "setparameter"));
        SetSynchronizationPointProc(new CTestProc(this, "syncpoint"));
        return 0;
    }
    void ReleaseHandler(COrxRtspHandler *h) override
    {
        if (GetRtspTcpHandler(h->GetSessionID()) == h)
            ++released;
        COrxServerRtspService::ReleaseHandler(h);
    }

    // On the service's thread: notes the request and answers it 200 with its CSeq.
    int OnRequest(const std::string &proc, int heads, uint32_t sid)
    {
        auto *h = static_cast<COrxServerRtspHandler *>(GetRtspTcpHandler(sid));
        CServerHttpReq &req = h->GetRequest();
        const std::string method = req.m_strMethod.c_str();
        const std::string url = req.m_strUrl.c_str();
        const std::string body(reinterpret_cast<const char *>(req.GetBodyRef().m_pData), req.GetBodyRef().m_nLen);
        Note(proc + " " + method + " " + url + " heads=" + std::to_string(heads) + " body=" + body);
        lastSession = sid;
        Answer answer;
        if (onRequest && !onRequest(method, url, answer))
            return -1;
        CHttpRsp rsp;
        rsp.m_strVersion = "RTSP/1.0";
        rsp.SetResultCode(200);
        const int64_t cseq = FindCSeqInHeaders(req.GetKeyValue().c_str(), req.GetKeyValue().length());
        rsp.PushKeyValue("CSeq", std::to_string(cseq).c_str());
        for (auto &kv : answer.heads)
            rsp.PushKeyValue(kv.first.c_str(), kv.second.c_str());
        rsp.GetBodyRef().m_pData = reinterpret_cast<unsigned char *>(&answer.body[0]);
        rsp.GetBodyRef().m_nLen = static_cast<uint32_t>(answer.body.size());
        int rc = SendRtspResponse(rsp, h);
        if (rc == 0 && afterAnswer)
            afterAnswer(method, h);
        return rc;
    }

    std::vector<std::string> Notes()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_notes;
    }

    bool withDescribe = true;
    std::function<bool(const std::string &, const std::string &, Answer &)> onRequest;
    std::function<void(const std::string &, COrxServerRtspHandler *)> afterAnswer;
    std::atomic<int> released{0};
    std::atomic<uint32_t> lastSession{0};

private:
    void Note(const std::string &s)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_notes.push_back(s);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_notes;
};

int CTestProc::OnRequest(uint32_t sessionId) { return m_pSvc->OnRequest(m_strName, m_nHeads, sessionId); }

typedef CTestContainer<COrxReactorThreadTask> CReactorContainer;

class RtspServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestNode();
        ManualDriver();
        m_pContainer = new CReactorContainer;
        ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(m_pContainer, 234, 0, true));
    }
    void TearDown() override
    {
        for (CTestServer *svc : m_services)
            RunOn(m_pContainer, [&] {
                svc->OnExit();
                delete svc;
            });
        // The acceptor container outlives the test: only this container's end is waited for.
        const auto before = ManualDriver()->GetTaskCount();
        m_pContainer->SyncExit();
        ASSERT_TRUE(WaitFor([&] { return ManualDriver()->GetTaskCount() < before; }));
    }
    // Hosts a server service (registered under type/id when given).
    CTestServer *Start(bool withDescribe = true, short type = 0, short id = 0)
    {
        auto *svc = new CTestServer;
        svc->withDescribe = withDescribe;
        if (type) {
            svc->SetTaskType(type);
            svc->SetTaskID(id);
        }
        CHandOverFactory factory(svc);
        int rc = -1;
        RunOn(m_pContainer, [&] { rc = m_pContainer->Host(&factory); });
        EXPECT_EQ(0, rc);
        m_services.push_back(svc);
        return svc;
    }
    // A client connected to a socket the service adopted; its fd.
    int Connect(CTestServer *svc)
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(m_listener.Port());
        EXPECT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a));
        int server = m_listener.Accept();
        int rc = -2;
        RunOn(m_pContainer, [&] { rc = svc->OnAccept(server); });
        EXPECT_EQ(0, rc);
        return fd;
    }
    // Ticks handled by the container before this returns.
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            ManualDriver()->Tick();
            RunOn(m_pContainer, [] {});
        }
    }
    uint32_t HandlerCount(CTestServer *svc)
    {
        uint32_t n = 0;
        RunOn(m_pContainer, [&] { n = svc->GetHandlerCount(); });
        return n;
    }

    CReactorContainer *m_pContainer = nullptr;
    std::vector<CTestServer *> m_services;
    CLoopbackListener m_listener;
};

// The RTP packets ffmpeg makes of a 10-picture MJPEG clip, caught on a loopback UDP port,
// and its session description.
bool MakeRtpClip(std::vector<std::string> &packets, std::string &sdp)
{
    const std::string dir = ::testing::TempDir() + "orx_rtsp_server_" + std::to_string(::getpid());
    orxtest::RunCommand("mkdir -p '" + dir + "'");
    const std::string clip = dir + "/clip.avi", sdpFile = dir + "/clip.sdp";
    if (orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -frames:v 10 -c:v mjpeg "
                            "-huffman default -pix_fmt yuvj420p '" + clip + "'") != 0)
        return false;
    int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(udp, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::getsockname(udp, reinterpret_cast<sockaddr *>(&a), &len);
    const int rc = orxtest::RunCommand("ffmpeg -v error -y -i '" + clip + "' -c copy -f rtp -sdp_file '" + sdpFile +
                                       "' rtp://127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
    char buf[65536];
    for (ssize_t n; (n = ::recv(udp, buf, sizeof buf, 0)) > 0;)
        packets.emplace_back(buf, static_cast<size_t>(n));
    ::close(udp);
    sdp = orxtest::ReadFileBytes(sdpFile);
    orxtest::RunCommand("rm -rf '" + dir + "'");
    return rc == 0 && !packets.empty() && sdp.find("m=video ") != std::string::npos;
}

TEST_F(RtspServerTest, FfprobeReadsTheClipOurServerInterleaves)
{
    if (!orxtest::HaveProgram("ffmpeg") || !orxtest::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg is not installed (bash scripts/deps.sh)";
    std::vector<std::string> packets;
    std::string sdp;
    ASSERT_TRUE(MakeRtpClip(packets, sdp));
    int pictures = 0;
    for (const std::string &p : packets)
        pictures += p.size() > 1 && (static_cast<uint8_t>(p[1]) & 0x80) ? 1 : 0;  // marker: picture end
    // The stream as our server describes it: no port, one control URL.
    const size_t m = sdp.find("m=video ");
    sdp = sdp.substr(0, m) + "m=video 0 RTP/AVP 26\r\na=control:trackID=0\r\n";

    CTestServer *svc = Start(true, 235, 1);
    auto *acceptor = new CRtspSynchAcceptor(235);
    const uint16_t port = RefusingPort();
    ASSERT_EQ(0, acceptor->open(port, "127.0.0.1"));
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/clip";

    std::atomic<uint32_t> playing{0};
    // The hooks run on the service's thread: they are set there, after everything they read.
    RunOn(m_pContainer, [&] {
        svc->onRequest = [&](const std::string &method, const std::string &, Answer &a) {
            if (method == "OPTIONS")
                a.heads.push_back({"Public", "OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER"});
            if (method == "DESCRIBE") {
                a.heads.push_back({"Content-Type", "application/sdp"});
                a.heads.push_back({"Content-Base", url + "/"});
                a.body = sdp;
            }
            if (method == "SETUP") {
                a.heads.push_back({"Transport", "RTP/AVP/TCP;unicast;interleaved=0-1"});
                a.heads.push_back({"Session", "4711"});
            }
            if (method == "PLAY" || method == "TEARDOWN" || method == "GET_PARAMETER")
                a.heads.push_back({"Session", "4711"});
            return true;
        };
        svc->afterAnswer = [&](const std::string &method, COrxServerRtspHandler *h) {
            if (method != "PLAY")
                return;
            for (const std::string &p : packets) {
                std::string frame("$\0", 2);
                frame.push_back(static_cast<char>(p.size() >> 8));
                frame.push_back(static_cast<char>(p.size() & 0xFF));
                h->SendOrxRtspHandlerMessage((frame + p).data(), static_cast<uint32_t>(frame.size() + p.size()));
            }
            playing = h->GetSessionID();
        };
    });

    // A thousand idle sockets on the same listener do not shut the client out.
    ASSERT_TRUE(RaiseFdLimit(8192));
    CCrowd crowd;
    ASSERT_TRUE(crowd.Join(port, 1000));

    // ffprobe reads until the server ends the connection once everything went out.
    const std::string out = ::testing::TempDir() + "orx_rtsp_server_probe_" + std::to_string(::getpid());
    std::thread probe([&] {
        orxtest::RunCommand("timeout 60 ffprobe -v error -rtsp_transport tcp -select_streams v:0 -count_packets "
                            "-show_entries stream=codec_name,width,height,nb_read_packets -of csv=p=0 '" + url +
                            "' > '" + out + "' 2>/dev/null");
    });
    const bool played = WaitFor([&] { return playing.load() != 0; }, 60000);
    if (played) {
        WaitFor([&] {
            uint32_t queued = 1;
            RunOn(m_pContainer, [&] {
                COrxRtspHandler *h = svc->GetRtspTcpHandler(playing);
                queued = h ? h->GetCacheBufferNum() : 0;
            });
            return queued == 0;
        });
        RunOn(m_pContainer, [&] { svc->Disconnect(playing); });
    }
    probe.join();
    const std::string result = orxtest::ReadFileBytes(out);
    ::unlink(out.c_str());
    acceptor->Exit();
    ASSERT_TRUE(played);
    EXPECT_EQ("mjpeg,64,48," + std::to_string(pictures), result.substr(0, result.find_first_of("\r\n"))) << result;
    EXPECT_EQ(10, pictures);
    const std::vector<std::string> notes = svc->Notes();
    ASSERT_GE(notes.size(), 4u);
    EXPECT_EQ(0u, notes[0].find("options OPTIONS " + url));
    EXPECT_EQ(0u, notes[1].find("describe DESCRIBE " + url));
    EXPECT_EQ(0u, notes[2].find("setup SETUP " + url + "/trackID=0"));
    EXPECT_EQ(0u, notes[3].find("play PLAY " + url));
}

TEST_F(RtspServerTest, EveryMethodReachesItsProcedureWithHeadersAndBody)
{
    CTestServer *svc = Start();
    const int fd = Connect(svc);
    struct {
        const char *request;
        const char *note;
    } cases[] = {
        {"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n", "options OPTIONS * heads=1 body="},
        {"GET_PARAMETER rtsp://h/s RTSP/1.0\r\nCSeq: 2\r\nSession: 9\r\n\r\n",
         "setparameter GET_PARAMETER rtsp://h/s heads=2 body="},
        {"SET_PARAMETER rtsp://h/s RTSP/1.0\r\nCSeq: 3\r\nContent-Length: 9\r\n\r\nscale: 2\n",
         "setparameter SET_PARAMETER rtsp://h/s heads=2 body=scale: 2\n"},
        {"ANNOUNCE rtsp://h/s RTSP/1.0\r\nCSeq: 4\r\n\r\n", "setparameter ANNOUNCE rtsp://h/s heads=1 body="},
        {"PAUSE rtsp://h/s RTSP/1.0\r\nCSeq: 5\r\n\r\n", "pause PAUSE rtsp://h/s heads=1 body="},
        {"SynchronizationPoint rtsp://h/s RTSP/1.0\r\nCSeq: 6\r\n\r\n",
         "syncpoint SynchronizationPoint rtsp://h/s heads=1 body="},
        {"TEARDOWN rtsp://h/s RTSP/1.0\r\nCSeq: 7\r\n\r\n", "teardown TEARDOWN rtsp://h/s heads=1 body="},
    };
    int n = 0;
    for (const auto &c : cases) {
        ++n;
        ASSERT_TRUE(WriteAll(fd, c.request));
        const std::string answer = ReadUntil(fd, "Content-Length: 0\r\n\r\n");
        EXPECT_EQ("RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(n) + "\r\nContent-Length: 0\r\n\r\n", answer);
        ASSERT_EQ(static_cast<size_t>(n), svc->Notes().size());
        EXPECT_EQ(c.note, svc->Notes().back());
    }
    EXPECT_EQ(1u, HandlerCount(svc));
    ::close(fd);
}

TEST_F(RtspServerTest, RefusedRequestsCloseTheConnection)
{
    CTestServer *svc = Start(false);
    struct {
        const char *request;
        const char *log;
    } cases[] = {
        {"RECORD rtsp://h/s RTSP/1.0\r\nCSeq: 1\r\n\r\n", "rtsp parse method error"},
        {"DESCRIBE rtsp://h/s RTSP/1.0\r\nCSeq: 1\r\n\r\n", "not found method:DESCRIBE proc."},
        {"OPTIONS *\r\nCSeq: 1\r\n\r\n", "rtsp version field is not found."},
        {"RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n", "unknow method:RTSP/1.0"},
        {"SETUP rtsp://h/s RTSP/1.0\r\nContent-Length: 4194305\r\n\r\n", "rtsp parse method error"},
    };
    int released = 0;
    std::set<std::string> logged;
    for (const auto &c : cases) {
        orxtest::LogCapture log;
        const int fd = Connect(svc);
        ASSERT_TRUE(WriteAll(fd, c.request));
        EXPECT_TRUE(PeerClosed(fd)) << c.request;
        ASSERT_TRUE(WaitFor([&] { return svc->released.load() == released + 1; })) << c.request;
        ++released;
        // Lines a peer causes come once a second per kind: only a kind's first is looked for.
        if (logged.insert(c.log).second) {
            EXPECT_NE(std::string::npos, log.Lines().find(c.log)) << c.request << log.Lines();
        }
        ::close(fd);
    }
    // A head above the cap: refused before its end arrives.
    const int fd = Connect(svc);
    const std::string huge = "OPTIONS * RTSP/1.0\r\nX-Pad: " + std::string(70000, 'p');
    WriteAll(fd, huge);
    EXPECT_TRUE(PeerClosed(fd));
    ::close(fd);
    EXPECT_TRUE(svc->Notes().empty());
    EXPECT_EQ(0u, HandlerCount(svc));
}

// A connection must send its first request within the head time-out and then stays only
// while it is not silent for the idle time-out.
TEST_F(RtspServerTest, SilentConnectionsAreClosedByTheHeadAndIdleTimeOuts)
{
    CTestServer *svc = Start(false);
    const int quiet = Connect(svc);
    const int talker = Connect(svc);
    ASSERT_TRUE(WriteAll(talker, "OPTIONS rtsp://h/s RTSP/1.0\r\nCSeq: 1\r\n\r\n"));
    ASSERT_EQ(0u, ReadUntil(talker, "\r\n\r\n").find("RTSP/1.0 200"));
    const int head = static_cast<int>(COrxPeerLimits::HeadTimeout());
    const int idle = static_cast<int>(COrxPeerLimits::RtspIdleTimeout());
    Ticks(head - 1);
    EXPECT_FALSE(PeerClosed(quiet, 50));
    Ticks(1);
    EXPECT_TRUE(PeerClosed(quiet));
    EXPECT_FALSE(PeerClosed(talker, 50));
    Ticks(idle - head - 1);
    EXPECT_FALSE(PeerClosed(talker, 50));
    Ticks(1);
    EXPECT_TRUE(PeerClosed(talker));
    EXPECT_EQ(0u, HandlerCount(svc));
    ::close(quiet);
    ::close(talker);
}

// Forty connections each sending most of a 4 MiB body: the servers hold no more than their
// bound across them, close the connections past it, and the memory comes back.
TEST_F(RtspServerTest, BodiesAcrossConnectionsStayWithinTheBound)
{
    CTestServer *svc = Start(false);
    COrxPeerLimits::SetMaxHeldBodyBytes(16u * 1024 * 1024);
    const uint64_t before = ResidentBytes();
    const std::string head = "SETUP rtsp://h/s RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 4000000\r\n\r\n";
    const std::string part(3000000, 'b');
    std::vector<int> fds;
    for (int i = 0; i < 40; ++i) {
        fds.push_back(Connect(svc));
        WriteAll(fds.back(), head + part);
    }
    EXPECT_GE(CountClosed(fds), 40 - 16 / 3);
    EXPECT_LE(COrxServerRtspService::GetHeldBodyBytes(), 16u * 1024 * 1024);
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    // The thread sanitizer's shadow makes each held byte resident several times over, and the
    // address sanitizer keeps freed blocks in quarantine: there the held-byte bound above is the
    // measure.
    EXPECT_LT(ResidentBytes(), before + 40u * 1024 * 1024);
#endif
    for (int fd : fds)
        ::close(fd);
    EXPECT_TRUE(WaitFor([&] { return HandlerCount(svc) == 0; }));
    EXPECT_EQ(0u, COrxServerRtspService::GetHeldBodyBytes());
#if !defined(__SANITIZE_ADDRESS__)
    // Under the address sanitizer the closed bodies sit in its quarantine, still resident.
    EXPECT_LT(ResidentBytes(), before + 20u * 1024 * 1024);
#else
    (void)before;
#endif
    COrxPeerLimits::SetMaxHeldBodyBytes(0);
}

TEST_F(RtspServerTest, DeOnAcceptHandsBackTheOpenSocketOnce)
{
    CTestServer *svc = Start();
    const int fd = Connect(svc);
    WriteAll(fd, "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n");
    ReadUntil(fd, "\r\n\r\n");
    const uint32_t sid = svc->lastSession;
    ACE_HANDLE back = ACE_INVALID_HANDLE, again = 0;
    RunOn(m_pContainer, [&] {
        back = svc->DeOnAccept(sid);
        again = svc->DeOnAccept(sid);
    });
    ASSERT_NE(ACE_INVALID_HANDLE, back);
    EXPECT_EQ(ACE_INVALID_HANDLE, again);
    EXPECT_EQ(0u, HandlerCount(svc));
    // The socket is still connected and now ours: the service reads nothing more from it.
    ASSERT_TRUE(WriteAll(back, "handed back"));
    EXPECT_EQ("handed back", ReadUntil(fd, "back"));
    WriteAll(fd, "OPTIONS * RTSP/1.0\r\nCSeq: 2\r\n\r\n");
    EXPECT_EQ("OPTIONS * RTSP/1.0\r\nCSeq: 2\r\n\r\n", ReadUntil(back, "\r\n\r\n"));
    EXPECT_EQ(1u, svc->Notes().size());
    ::close(back);
    ::close(fd);
}

TEST_F(RtspServerTest, AcceptedSocketsAlternateBetweenTwoServices)
{
    CTestServer *one = Start(true, 236, 1);
    CTestServer *two = Start(true, 236, 2);
    auto *acceptor = new CRtspSynchAcceptor(236);
    const uint16_t port = RefusingPort();
    ASSERT_EQ(0, acceptor->open(port, "127.0.0.1"));
    std::vector<std::unique_ptr<orxtest::RtspConnection>> clients;
    for (int i = 1; i <= 4; ++i) {
        clients.emplace_back(new orxtest::RtspConnection(port));
        const std::string answer =
            clients.back()->Exchange("OPTIONS * RTSP/1.0\r\nCSeq: " + std::to_string(i) + "\r\n\r\n");
        EXPECT_EQ(200, orxtest::StatusCode(answer)) << answer;
    }
    EXPECT_EQ(2u, HandlerCount(one));
    EXPECT_EQ(2u, HandlerCount(two));
    EXPECT_EQ(2u, one->Notes().size());
    EXPECT_EQ(2u, two->Notes().size());
    acceptor->Exit();
}

} // namespace
