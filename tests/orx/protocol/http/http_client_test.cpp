// The HTTP client service in a reactor container, ticks driven by hand, against a python3
// http.server on 127.0.0.1 (sized, chunked, unsized and slow bodies, a 404, a connection
// counter) and scripted loopback peers (silence, refusal, a connect that hangs): kept-alive
// reuse, HTTP/1.0 closing, idle connections replaced, and every failure told once.
#include "orx/protocol/http/orx_http_client.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/service/test_container.h"
#include "support/orx_test_loopback.h"
#include "support/orx_test_media.h"
#include "support/orx_test_paths.h"

using namespace orx_test;

namespace {

// Records what reaches it; answers 1 to a body without length until `want` bytes are there.
class CRecordingProc : public IClientUrlProc {
public:
    void Reset() override {}
    void SetVersion(const char *, unsigned) override {}
    void SetStatusCode(int code) override { m_code = code; }
    int GetStatusCode() override { return m_code; }
    void SetReason(const char *, unsigned) override {}
    int OnHead(const ORX::COrxBuffer &, const ORX::COrxBuffer &) override { return 0; }
    // Returning 1 asks the service to go on reading and to call again with the longer body;
    // returning 0 ends the request. The note is written only in the second case, so a body that
    // arrives in pieces still leaves one note. The body pointer may be null, which counts as an
    // empty body.
    int OnResponse(void *context) override
    {
        auto *ctx = static_cast<CHttpRspContext *>(context);
        std::string body(ctx->m_pBody->first ? ctx->m_pBody->first : "", ctx->m_pBody->second);
        if (body.size() < want)
            return 1;
        Note("200 " + body);
        return 0;
    }
    // The status is the last one set, or 0 if no status line was parsed. Tests use it to tell a
    // failure before the answer from one in the middle of it.
    void OnError(int error) override { Note("error " + std::to_string(error) + " status " + std::to_string(m_code)); }

    // Hands out a copy made under the lock, so a test can poll it while the service is still
    // adding notes.
    std::vector<std::string> Notes()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_notes;
    }
    size_t want = 0;

private:
    void Note(const std::string &s)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_notes.push_back(s);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_notes;
    int m_code = 0;
};

class CTestClient : public CClientHttpOrxService {
public:
    // Must run on the container's thread, which the fixture's Get() sees to. The request is not
    // freed here once it has been passed to SendHttpRequest.
    int Get(const char *url, uint16_t port, CRecordingProc *proc, bool http11 = true, int32_t timeOut = 30)
    {
        CClientHttpReq *req = NewHttpReq<CClientHttpReq>();
        req->m_strMethod = "GET";
        req->m_strUrl = url;
        req->m_pUrlProc = proc;
        req->m_bHttp11 = http11;
        req->m_nTimeOut = timeOut;
        // The default is three reconnects. With none, a single failed attempt is final and the
        // tests can expect exactly one error.
        req->m_nReconnectNum = 0;
        return SendHttpRequest(req, PROT_COMM::COrxIpAddr("127.0.0.1", port));
    }
};

typedef CTestContainer<COrxReactorThreadTask> CReactorContainer;

// The count includes the "." and ".." entries and the descriptor opendir itself holds. That
// surplus is the same in each call, so only the difference between two counts means anything.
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

class HttpClientTest : public ::testing::Test {
protected:
    // The container has to be registered with the dispatcher before a job can run on its thread,
    // and the service is hosted in such a job. RunOn waits for the job, which is why rc can be a
    // local variable and be checked right after it.
    void SetUp() override
    {
        TestNode();
        m_pDriver = ManualDriver();
        m_pContainer = new CReactorContainer;
        ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(m_pContainer, 232, 0, true));
        m_pSvc = new CTestClient;
        CHandOverFactory factory(m_pSvc);
        int rc = -1;
        RunOn(m_pContainer, [&] { rc = m_pContainer->Host(&factory); });
        ASSERT_EQ(0, rc);
    }
    // The service leaves before its container. A test that has already called Exit() left m_pSvc
    // null, so it is not ended twice. Waiting for the driver's task count to reach 0 keeps this
    // container from receiving the ticks of the next test.
    void TearDown() override
    {
        if (m_pSvc)
            Exit();
        m_pContainer->SyncExit();
        ASSERT_TRUE(WaitFor([] { return ManualDriver()->GetTaskCount() == 0; }));
    }
    // OnExit and the delete run in one job on the container's thread, so no other job can reach
    // the service between them.
    void Exit()
    {
        RunOn(m_pContainer, [&] {
            m_pSvc->OnExit();
            delete m_pSvc;
        });
        m_pSvc = nullptr;
    }
    void StartPeer()
    {
        m_peer.reset(new orxtest::PipedChild(
            {"/usr/bin/python3", std::string(ORX_TEST_SUPPORT_DIR) + "/http_test_server.py"}));
        // The server prints its port as its first line. atoi turns an empty or unreadable line
        // into 0, which the assertion below reports as a failed start.
        m_nPeerPort = static_cast<uint16_t>(std::atoi(m_peer->ReadLine().c_str()));
        ASSERT_NE(0, m_nPeerPort);
    }
    int Get(const char *url, uint16_t port, CRecordingProc *proc, bool http11 = true, int32_t timeOut = 30)
    {
        // The value -2 stays only if the job never ran, which keeps that case apart from the -1 a
        // failed send may return.
        int rc = -2;
        RunOn(m_pContainer, [&] { rc = m_pSvc->Get(url, port, proc, http11, timeOut); });
        return rc;
    }
    // The answer (or error) of one request to the peer.
    std::string Ask(const char *url, bool http11 = true, size_t want = 0)
    {
        CRecordingProc proc;
        proc.want = want;
        EXPECT_EQ(0, Get(url, m_nPeerPort, &proc, http11));
        EXPECT_TRUE(WaitFor([&] { return !proc.Notes().empty(); }));
        // The note is written from inside the service's callback. Passing an empty job through the
        // same thread lets the service finish first, so its connection is already idle or closed
        // when the caller counts, and a second note would show up below.
        Barrier();
        std::vector<std::string> notes = proc.Notes();
        EXPECT_EQ(1u, notes.size()) << url;
        return notes.empty() ? "" : notes[0];
    }
    void Barrier() { ASSERT_EQ(0, RunOn(m_pContainer, [] {})); }
    void Ticks(int n)
    {
        // Each tick is followed by a barrier, so the work it triggers is done before the next
        // tick. Without it, two ticks could be handled together and the tests could not say on
        // which one a time-out falls.
        for (int i = 0; i < n; ++i) {
            m_pDriver->Tick();
            Barrier();
        }
    }
    size_t Idle()
    {
        // The service's counts belong to the container's thread, so they are read in a job there
        // and not directly from the test's thread.
        size_t n = 0;
        RunOn(m_pContainer, [&] { n = m_pSvc->GetIdleCount(); });
        return n;
    }
    size_t Open()
    {
        size_t n = 0;
        RunOn(m_pContainer, [&] { n = m_pSvc->GetConnectionCount(); });
        return n;
    }

    CTaskTimerDriver *m_pDriver = nullptr;
    CReactorContainer *m_pContainer = nullptr;
    CTestClient *m_pSvc = nullptr;
    std::unique_ptr<orxtest::PipedChild> m_peer;
    uint16_t m_nPeerPort = 0;
};

// The path /conns answers with the number of connections the server has seen. The HTTP/1.0 request
// opens a second one and closes it, while the first stays idle and carries the last request. That
// is why one connection is open although the count is 2.
TEST_F(HttpClientTest, KeptAliveRequestsShareOneConnectionAndHttp10Closes)
{
    StartPeer();
    EXPECT_EQ("200 plain body", Ask("/plain"));
    EXPECT_EQ(1u, Idle());
    EXPECT_EQ("200 first,second,third", Ask("/chunked"));
    EXPECT_EQ("200 1", Ask("/conns"));  // three requests, one connection
    EXPECT_EQ(1u, Idle());
    EXPECT_EQ("200 plain body", Ask("/plain", false));
    EXPECT_EQ(1u, Open());  // the HTTP/1.0 connection closed after its answer
    EXPECT_EQ("200 2", Ask("/conns"));
}

TEST_F(HttpClientTest, SlowAndUnsizedBodiesComplete)
{
    StartPeer();
    std::string slow;
    for (int i = 0; i < 400; ++i)
        slow += "slow-";
    // The slow body is 400 times five bytes, 2000 in all, and its length is known. The unsized one
    // has no length to go by, so the 12 bytes of "unsized body" must be given as the amount to
    // wait for.
    EXPECT_EQ("200 " + slow, Ask("/slow"));
    // Without length: the procedure waits until it has what it expects.
    EXPECT_EQ("200 unsized body", Ask("/unsized", true, 12));
}

// The procedure wants 1000 bytes but the server sends 12 and closes. The close therefore cannot
// count as the end of the body and is told as a read error, with the status 200 already received.
TEST_F(HttpClientTest, CloseDuringBodyWithoutLengthIsAReadError)
{
    StartPeer();
    EXPECT_EQ("error " + std::to_string(HTTP_CLIENT_ERR_READ) + " status 200", Ask("/unsized", true, 1000));
    EXPECT_EQ(0u, Open());
}

// Unlike a 200 answer, a 404 does not leave its connection idle for reuse: both counts drop to 0.
TEST_F(HttpClientTest, NotFoundIsToldOnceAndTheConnectionReleased)
{
    StartPeer();
    EXPECT_EQ("error " + std::to_string(HTTP_CLIENT_ERR_STATUS) + " status 404", Ask("/missing"));
    EXPECT_EQ(0u, Open());
    EXPECT_EQ(0u, Idle());
}

TEST_F(HttpClientTest, IdleConnectionPastItsTimeOutIsReplaced)
{
    StartPeer();
    EXPECT_EQ("200 plain body", Ask("/plain"));
    EXPECT_EQ(1u, Idle());
    // No request is running, so these ticks only age the idle connection. The new request then
    // needs a second connection, which the server's counter shows.
    Ticks(CClientHttpOrxService::IDLE_TICKS);
    EXPECT_EQ(0u, Idle());
    EXPECT_EQ(0u, Open());
    EXPECT_EQ("200 2", Ask("/conns"));
}

TEST_F(HttpClientTest, RefusedConnectIsToldOnce)
{
    CRecordingProc proc;
    const int rc = Get("/x", RefusingPort(), &proc);
    // A loopback connect may be refused inside the call or only later, so both results are
    // accepted. Either way the error must reach the procedure once, and the two extra ticks give a
    // repeated report the chance to show.
    EXPECT_TRUE(rc == 0 || rc == -1);
    ASSERT_TRUE(WaitFor([&] { return !proc.Notes().empty(); }));
    Ticks(2);
    EXPECT_EQ((std::vector<std::string>{"error " + std::to_string(HTTP_CLIENT_ERR_CONNECT) + " status 0"}),
              proc.Notes());
}

TEST_F(HttpClientTest, SilentServerTimesOutOnce)
{
    CLoopbackListener l;
    CRecordingProc proc;
    // A time-out of 2 means two ticks: nothing is told after the first, the error comes with the
    // second. Status 0 shows that no answer had begun.
    ASSERT_EQ(0, Get("/x", l.Port(), &proc, true, 2));
    int fd = l.Accept();
    ASSERT_GE(fd, 0);
    EXPECT_NE(std::string::npos, ReadUntil(fd, "\r\n\r\n").find("GET /x HTTP/1.1\r\nHost: 127.0.0.1:"));
    Ticks(1);
    EXPECT_TRUE(proc.Notes().empty());
    Ticks(1);
    EXPECT_EQ((std::vector<std::string>{"error " + std::to_string(HTTP_CLIENT_ERR_TIMEOUT) + " status 0"}),
              proc.Notes());
    // The time-out must also close the socket, not just report. Three more ticks then prove that
    // the finished request is no longer being timed.
    EXPECT_TRUE(PeerClosed(fd));
    Ticks(3);
    EXPECT_EQ(1u, proc.Notes().size());
    ::close(fd);
}

TEST_F(HttpClientTest, GarbageAnswerIsAParseError)
{
    CLoopbackListener l;
    CRecordingProc proc;
    ASSERT_EQ(0, Get("/x", l.Port(), &proc));
    int fd = l.Accept();
    ASSERT_GE(fd, 0);
    ReadUntil(fd, "\r\n\r\n");
    // The start line is valid and is parsed first, so the error carries status 200 although the
    // length "12x" is refused.
    WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\n");
    ASSERT_TRUE(WaitFor([&] { return !proc.Notes().empty(); }));
    EXPECT_EQ("error " + std::to_string(HTTP_CLIENT_ERR_PARSE) + " status 200", proc.Notes()[0]);
    EXPECT_TRUE(PeerClosed(fd));
    ::close(fd);
}

TEST_F(HttpClientTest, ExitWithAConnectInProgressLeaksNothing)
{
    CLoopbackListener l(0);
    // This connection is never accepted and fills the listener's queue, so the service's connect
    // that follows stays in progress.
    int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(l.Port());
    ASSERT_EQ(0, ::connect(filler, reinterpret_cast<sockaddr *>(&a), sizeof a));
    // Counted after the listener and the filler exist and before the request does. Any difference
    // at the end is therefore a descriptor the service left open.
    const int fds = OpenFdCount();
    CRecordingProc proc;
    ASSERT_EQ(0, Get("/x", l.Port(), &proc));
    size_t pending = 0;
    RunOn(m_pContainer, [&] { pending = m_pSvc->GetPendingConnectCount(); });
    EXPECT_EQ(1u, pending);
    // Exit() returns only when the job has run, so the error can be read at once without waiting.
    Exit();
    EXPECT_EQ((std::vector<std::string>{"error " + std::to_string(HTTP_CLIENT_ERR_EXIT) + " status 0"}),
              proc.Notes());
    EXPECT_EQ(fds, OpenFdCount());
    ::close(filler);
}

} // namespace
