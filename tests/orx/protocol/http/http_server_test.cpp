// The HTTP server side on real containers (a dispatcher in a reactor container of type 2, the
// acceptor in the acceptor container), ticks driven by hand, with curl and raw sockets as
// clients on 127.0.0.1: kept-alive reuse, HTTP/1.0, a chunked upload, session ids, the routing
// table (prefix, wildcard, absolute URL, case, two ports, a second bind rolled back and
// reported), bad request lines, idle and unanswered connections, and a short bounded load.
#include "orx/protocol/http/orx_http_server_service.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/protocol/orx_connection_roster.h"
#include "orx/protocol/orx_peer_limits.h"
#include "support/orx_test_crowd.h"
#include "support/orx_test_loopback.h"
#include "support/orx_test_media.h"
#include "support/orx_test_tasks.h"

using namespace orx_test;

namespace {

std::atomic<int> g_requests{0};

// Answers every request with its name, session id, method, URL and body; a quiet one never
// answers.
class CEchoService : public CServerHttpService {
public:
    CEchoService(const std::string &name, uint16_t port, const std::vector<std::string> &urls, bool quiet)
        : m_name(name), m_bQuiet(quiet)
    {
        SetPortNo(port);
        for (const std::string &u : urls)
            AddUrl(u.c_str());
    }
    int OnHttpBodyRequest(COrxServerHttpHandler *conn, bool) override { return Answer(conn); }
    int OnHttpNoBodyRequest(COrxServerHttpHandler *conn) override { return Answer(conn); }

private:
    int Answer(COrxServerHttpHandler *conn)
    {
        ++g_requests;
        if (m_bQuiet)
            return 0;
        CServerHttpReq &req = conn->GetServerHttpReqRef();
        const ORX_CODEC::COrxBlob &in = req.GetBodyRef();
        std::string text = m_name + " sid=" + std::to_string(conn->GetSessionID()) + " " + req.m_strMethod.c_str() +
                           " " + req.m_strUrl.c_str() + " body=" +
                           std::string(reinterpret_cast<const char *>(in.m_pData ? in.m_pData : nullptr), in.m_nLen) +
                           "\n";
        CHttpRsp rsp;
        rsp.m_strVersion = "HTTP/1.1";
        rsp.SetResultCode(200);
        rsp.GetBodyRef() = ORX_CODEC::COrxBlob(reinterpret_cast<unsigned char *>(&text[0]), text.size());
        SendHttpResponse(rsp, conn->GetSessionID());
        rsp.GetBodyRef() = ORX_CODEC::COrxBlob();  // borrowed
        return 0;
    }

    std::string m_name;
    bool m_bQuiet;
};

class CEchoFactory : public INestServerHttpOrxServiceFactory {
public:
    CEchoFactory(const std::string &name, uint16_t port, const std::vector<std::string> &urls, bool quiet = false)
        : m_name(name), m_port(port), m_urls(urls), m_quiet(quiet)
    {
    }
    CNestServerHttpOrxService *CreateNestServerHttpOrxService() override
    {
        return new CEchoService(m_name, m_port, m_urls, m_quiet);
    }

private:
    std::string m_name;
    uint16_t m_port;
    std::vector<std::string> m_urls;
    bool m_quiet;
};

using orxtest::ShellOutput;

int OpenFdCount()
{
    int n = 0;
    if (DIR *d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

int Connect(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestNode();
        m_pDriver = ManualDriver();
        ASSERT_EQ(0, RegistOrxReactorServiceContainer(nullptr, CServerHttpDispatcher::CONTAINER_TYPE, 1));
    }
    // A port with an HTTP acceptor on 127.0.0.1.
    uint16_t Listen()
    {
        const uint16_t port = RefusingPort();
        CHttpSynchAcceptor *acceptor = new CHttpSynchAcceptor;
        EXPECT_EQ(0, acceptor->open(port, "127.0.0.1"));
        return port;
    }
    int Register(const std::string &name, uint16_t port, const std::vector<std::string> &urls, bool quiet = false)
    {
        CEchoFactory factory(name, port, urls, quiet);
        return CServerHttpDispatcher::RegistOneNestServerHttpOrxService(factory);
    }
    void Barrier()
    {
        IOrxTask *container = CDispatcherCenter::LazyInstance()->GetOrxTask(CServerHttpDispatcher::CONTAINER_TYPE, 1);
        ASSERT_NE(nullptr, container);
        CSynchCtrlMsg barrier(45999, nullptr, nullptr, 10);
        ASSERT_EQ(0, container->PostOrxMessage(&barrier, true));
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            m_pDriver->Tick();
            Barrier();
        }
    }
    static std::string Curl(const std::string &args) { return ShellOutput("curl -s -m 20 " + args + " 2>&1"); }
    static std::string Url(uint16_t port, const std::string &path)
    {
        return "'http://127.0.0.1:" + std::to_string(port) + path + "'";
    }

    CTaskTimerDriver *m_pDriver = nullptr;
};

TEST_F(HttpServerTest, CurlKeepsAliveSpeaksHttp10AndUploadsChunked)
{
    const uint16_t port = Listen();
    ASSERT_EQ(0, Register("echo", port, {"/echo"}));
    // Two requests in one curl run share one connection: one session id.
    EXPECT_EQ("echo sid=1 GET /echo body=\necho sid=1 GET /echo/2 body=\n",
              Curl(Url(port, "/echo") + " " + Url(port, "/echo/2")));
    const std::string old = Curl("-i --http1.0 " + Url(port, "/echo/x"));
    EXPECT_NE(std::string::npos, old.find("Connection: close")) << old;
    EXPECT_NE(std::string::npos, old.find("echo sid=2 GET /echo/x body=\n")) << old;
    const std::string up = ShellOutput("printf 'hello chunked world' | curl -s -m 20 -H 'Transfer-Encoding: chunked' "
                              "--data-binary @- " +
                              Url(port, "/echo"));
    EXPECT_EQ("echo sid=3 POST /echo body=hello chunked world\n", up);
}

TEST_F(HttpServerTest, RoutingTableAndASecondBindRolledBackAndReported)
{
    const uint16_t p1 = Listen(), p2 = Listen();
    ASSERT_EQ(0, Register("a", p1, {"/a"}));
    ASSERT_EQ(0, Register("wild", p1, {"*"}));
    ASSERT_EQ(0, Register("b", p2, {"/a"}));
    EXPECT_EQ(-1, Register("again", p1, {"/other", "/a"}));
    struct CRoute {
        uint16_t port;
        std::string target;
        std::string answer;  // the service's name, or the status line
    };
    const std::vector<CRoute> table = {
        {p1, "/a/b/c?x=1", "a"},
        {p1, "/a", "a"},
        {p1, "/zzz", "wild"},
        {p1, "/A", "wild"},          // case matters
        {p1, "/other", "wild"},      // the rolled-back service left nothing routed
        {p2, "/a/x", "b"},           // the same URL on another port
        {p2, "/zzz", "HTTP/1.1 400 Bad Request"},
        {p1, "http://example.invalid:9/a/q", "a"},  // absolute URL: its path
        {p2, "x:y", "HTTP/1.1 400 Bad Request"},    // a colon without "//"
    };
    for (const CRoute &r : table) {
        const std::string out =
            Curl("-i --request-target '" + r.target + "' 'http://127.0.0.1:" + std::to_string(r.port) + "/'");
        if (r.answer.compare(0, 5, "HTTP/") == 0) {
            EXPECT_EQ(0u, out.find(r.answer)) << r.target << ": " << out;
        } else {
            EXPECT_NE(std::string::npos, out.find("\r\n\r\n" + r.answer + " sid=")) << r.target << ": " << out;
        }
    }
}

TEST_F(HttpServerTest, BadRequestLinesAndOversizedHeadsAreAnsweredAndClosed)
{
    const uint16_t port = Listen();
    ASSERT_EQ(0, Register("echo", port, {"/echo"}));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"GET /echo\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"GET /echo HTTP/1.1\r\nBad Name: 1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {"GET /echo HTTP/1.1\r\nX: " + std::string(70000, 'x') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        {"POST /echo HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n", "HTTP/1.1 413 Request Entity Too Large\r\n"},
        {"POST /echo HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\n"},
        {"POST /echo HTTP/1.1\r\nTransfer-Encoding: chunkedX\r\n\r\n0\r\n\r\n", "HTTP/1.1 501 Not Implemented\r\n"},
        {"POST /echo HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 501 Not Implemented\r\n"},
    };
    for (const auto &c : cases) {
        int fd = Connect(port);
        ASSERT_GE(fd, 0);
        WriteAll(fd, c.first);
        const std::string got = ReadUntil(fd, "\r\n\r\n");
        EXPECT_EQ(0u, got.find(c.second)) << got;
        EXPECT_NE(std::string::npos, got.find("Connection: close")) << got;
        EXPECT_TRUE(PeerClosed(fd));
        ::close(fd);
    }
}

// Requests sent back to back in one write are each answered, in order, on the connection;
// a request without length carries no body.
TEST_F(HttpServerTest, PipelinedRequestsAreAnsweredInOrder)
{
    const uint16_t port = Listen();
    ASSERT_EQ(0, Register("echo", port, {"/echo"}));
    int fd = Connect(port);
    ASSERT_GE(fd, 0);
    WriteAll(fd, "GET /echo/a HTTP/1.1\r\nHost: x\r\n\r\nGET /echo/b HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string two = ReadUntil(fd, "GET /echo/b body=\n");
    EXPECT_NE(std::string::npos, two.find("GET /echo/a body=\n")) << two;
    EXPECT_LT(two.find("/echo/a"), two.find("/echo/b")) << two;
    ::close(fd);

    const int count = 1000;
    std::string batch;
    for (int i = 0; i < count; ++i)
        batch += "GET /echo/" + std::to_string(i) + " HTTP/1.1\r\n\r\n";
    batch += "GET /echo/last HTTP/1.1\r\nConnection: close\r\n\r\n";
    fd = Connect(port);
    ASSERT_GE(fd, 0);
    WriteAll(fd, batch);
    const std::string all = ReadUntil(fd, "GET /echo/last body=\n", 20000);
    size_t pos = 0;
    int seen = 0;
    for (; seen < count; ++seen) {
        pos = all.find("GET /echo/" + std::to_string(seen) + " body=\n", pos);
        if (pos == std::string::npos)
            break;
    }
    EXPECT_EQ(count, seen) << all.size();
    EXPECT_TRUE(PeerClosed(fd));
    ::close(fd);
}

// A thousand idle and slow sockets neither lock the listener out nor stay past their bound:
// curl is answered among them, the oldest without a head go first, and none outlives the
// head time-out.
TEST_F(HttpServerTest, CrowdOfIdleSocketsLeavesRoomAndIsBounded)
{
    ASSERT_TRUE(RaiseFdLimit(8192));
    const uint16_t port = Listen();
    ASSERT_EQ(0, Register("echo", port, {"/echo"}));
    COrxPeerLimits::SetMaxPendingConnections(800);
    CCrowd crowd;
    ASSERT_TRUE(crowd.Join(port, 1000));
    for (size_t i = 0; i < crowd.fds.size(); i += 2)
        WriteAll(crowd.fds[i], "GET /echo HTTP/1.1\r\nX: ");  // a head begun, never ended
    EXPECT_NE(std::string::npos, Curl(Url(port, "/echo")).find("GET /echo body=\n"));
    EXPECT_TRUE(PeerClosed(crowd.fds[0]));
    EXPECT_TRUE(PeerClosed(crowd.fds[150]));
    EXPECT_FALSE(PeerClosed(crowd.fds[999], 50));
    EXPECT_LE(COrxConnectionRoster::PendingOn(port), 800u);
    Ticks(static_cast<int>(COrxPeerLimits::HeadTimeout()));
    EXPECT_TRUE(PeerClosed(crowd.fds[999]));
    EXPECT_TRUE(WaitFor([&] { return COrxConnectionRoster::PendingOn(port) == 0; }));
    COrxPeerLimits::SetMaxPendingConnections(0);
}

// Forty connections each announcing a body near the cap: the server holds no more than its
// bound across them, refuses the rest with 503 and gives the memory back when they go.
TEST_F(HttpServerTest, BodiesAcrossConnectionsStayWithinTheBoundAndMemoryComesBack)
{
    const uint16_t port = Listen();
    ASSERT_EQ(0, Register("echo", port, {"/echo"}));
    const uint64_t before = ResidentBytes();
    CCrowd crowd;
    ASSERT_TRUE(crowd.Join(port, 40));
    const std::string head = "POST /echo HTTP/1.1\r\nContent-Length: 16000000\r\n\r\n";
    const std::string part(1 << 20, 'b');
    for (int fd : crowd.fds)
        WriteAll(fd, head + part);
    // Answers come only to the refused: read them until none comes for a while.
    int refused = 0;
    std::vector<bool> answered(crowd.fds.size(), false);
    for (;;) {
        std::vector<pollfd> p;
        for (size_t i = 0; i < crowd.fds.size(); ++i)
            if (!answered[i])
                p.push_back(pollfd{crowd.fds[i], POLLIN, 0});
        if (p.empty() || ::poll(p.data(), p.size(), refused == 0 ? 5000 : 500) <= 0)
            break;
        for (size_t i = 0, k = 0; i < crowd.fds.size(); ++i) {
            if (answered[i])
                continue;
            if (p[k++].revents) {
                answered[i] = true;
                EXPECT_EQ(0u, ReadUntil(crowd.fds[i], "\r\n\r\n").find("HTTP/1.1 503 Service Unavailable\r\n"));
                ++refused;
            }
        }
    }
    EXPECT_GE(refused, 40 - static_cast<int>(COrxPeerLimits::MaxHeldBodyBytes() / 16000000));
    EXPECT_LE(CServerHttpDispatcher::GetHeldBodyBytes(), COrxPeerLimits::MaxHeldBodyBytes());
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    // Sanitizer shadow and quarantine keep memory resident: there the held-byte counts are the measure.
    EXPECT_LT(ResidentBytes(), before + COrxPeerLimits::MaxHeldBodyBytes());
#endif
    for (int &fd : crowd.fds) {
        ::close(fd);
        fd = -1;
    }
    EXPECT_TRUE(WaitFor([] { return CServerHttpDispatcher::GetHeldBodyBytes() == 0; }));
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(ResidentBytes(), before + 20u * 1024 * 1024);
#else
    (void)before;
#endif
}

TEST_F(HttpServerTest, IdleConnectionGets400AndUnansweredRequestIsClosed)
{
    const uint16_t port = Listen();
    ASSERT_EQ(0, Register("quiet", port, {"/q"}, true));
    int idle = Connect(port);
    int asked = Connect(port);
    ASSERT_GE(idle, 0);
    ASSERT_GE(asked, 0);
    const int before = g_requests.load();
    WriteAll(asked, "GET /q HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(WaitFor([&] { return g_requests.load() == before + 1; }));
    // No head within the head time-out: answered and closed.
    const int head = static_cast<int>(COrxPeerLimits::HeadTimeout());
    Ticks(head - 1);
    pollfd p[2] = {{idle, POLLIN, 0}, {asked, POLLIN, 0}};
    EXPECT_EQ(0, ::poll(p, 2, 50));
    Ticks(1);
    EXPECT_EQ(0u, ReadUntil(idle, "\r\n\r\n").find("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_TRUE(PeerClosed(idle));
    // The request got no answer within the service's time-out: closed without a response.
    Ticks(CNestServerHttpOrxService::DEFAULT_TIME_OUT - head - 1);
    EXPECT_EQ(0, ::poll(&p[1], 1, 50));
    Ticks(1);
    EXPECT_EQ("", ReadUntil(asked, "\r\n\r\n", 2000));
    ::close(idle);
    ::close(asked);
}

TEST_F(HttpServerTest, ShortLoadIsAnsweredWholeAndLeavesNothingOpen)
{
    const uint16_t port = Listen();
    ASSERT_EQ(0, Register("echo", port, {"/echo"}));
    const int fds = OpenFdCount();
    std::string urls;
    for (int i = 0; i < 300; ++i)
        urls += " " + Url(port, "/echo/" + std::to_string(i));
    const std::string codes = Curl("--parallel --parallel-max 16 -o /dev/null -w '%{http_code}\\n'" + urls);
    int ok = 0;
    for (size_t pos = 0; (pos = codes.find("200\n", pos)) != std::string::npos; pos += 4)
        ++ok;
    EXPECT_EQ(300, ok) << codes.substr(0, 200);
    // Kept-alive connections close when curl ends; none stays open here.
    EXPECT_TRUE(WaitFor([&] { return OpenFdCount() == fds; }));
}

} // namespace
