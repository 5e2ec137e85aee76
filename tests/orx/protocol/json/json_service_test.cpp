// HTTP services with JSON bodies. The server (a nested service behind a dispatcher on
// 127.0.0.1, ticks by hand) is asked by curl: a failing procedure's error document and status,
// an empty error text, a success answered by the procedure, a request without body closed,
// and a failure that keeps its connection. The client asks a python3 http.server: a 500 with a
// JSON body reaches the procedure, a response without body does not, a body without length
// is handed over as it grows.
#include "orx/protocol/json/orx_http_json_service.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/service/test_container.h"
#include "support/orx_test_media.h"
#include "support/orx_test_loopback.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"

using namespace orx_test;

namespace {

using orxtest::ShellOutput;

// Wraps a string in single quotes so that the shell passes it on unchanged. A single quote inside
// it closes the quoted run, adds an escaped quote and opens a new run, so it's becomes 'it'\''s'.
std::string Quote(const std::string &s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// ---------------------------------------------------------------- server

class CTestJsonServer;

// What a URL procedure does with a request: fail with the body as its error text, fail with
// no text, or answer 200 with the JSON text it was handed.
enum EMode { MODE_FAIL, MODE_FAIL_EMPTY, MODE_ECHO };

// The mode is fixed when the procedure is registered, so one class serves all three test URLs. A
// return of -1 makes the service answer 500. In echo mode the procedure sends the response itself
// and passes on the result of sending.
class CJsonProc : public CNestUrlProc {
public:
    CJsonProc(CNestServerHttpOrxService *service, EMode mode) : CNestUrlProc(service), m_mode(mode) {}
    // Defined below CTestJsonServer, because the echo branch calls Answer and needs the complete
    // type.
    int OnRequest(void *context) override;

private:
    EMode m_mode;
};

class CTestJsonServer : public CServerHttpJsonService {
public:
    // Passing this to each procedure is what makes the cast of m_pService in CJsonProc::OnRequest
    // valid.
    explicit CTestJsonServer(uint16_t port)
    {
        SetPortNo(port);
        AddUrlProc(COrxString("/fail"), NewServerUrlProc<CJsonProc>(this, MODE_FAIL));
        AddUrlProc(COrxString("/empty"), NewServerUrlProc<CJsonProc>(this, MODE_FAIL_EMPTY));
        AddUrlProc(COrxString("/echo"), NewServerUrlProc<CJsonProc>(this, MODE_ECHO));
    }
    // Takes the text by value, because the response body points into a writable buffer that has to
    // stay alive until SendHttpNestResponse returns. The result becomes the return value of the
    // procedure.
    int Answer(COrxServerHttpHandler *conn, std::string text)
    {
        CHttpRsp rsp;
        rsp.m_strVersion = "HTTP/1.1";
        rsp.SetResultCode(200);
        rsp.GetBodyRef() = ORX_CODEC::COrxBlob(reinterpret_cast<unsigned char *>(&text[0]), text.size());
        const int rc = SendHttpNestResponse(rsp, conn);
        // The bytes belong to text, so the body is emptied before rsp is destroyed.
        rsp.GetBodyRef() = ORX_CODEC::COrxBlob();
        return rc;
    }
};

int CJsonProc::OnRequest(void *context)
{
    auto *ctx = static_cast<CHttpJsonReqContext *>(context);
    // The body begins at the reader's position and its length counts from there. Building the
    // string from pointer and length needs no terminating zero.
    const std::string text(ctx->m_pReader->text + ctx->m_pReader->position, ctx->m_pReader->length);
    // The error text has to arrive empty: the MODE_FAIL_EMPTY branch returns without touching it
    // and counts on an empty text.
    EXPECT_EQ(0u, ctx->m_pError->length());
    switch (m_mode) {
    case MODE_FAIL:
        // This text ends up as the Description of the error document that the client receives.
        ctx->m_pError->assign(text.data(), static_cast<unsigned>(text.size()));
        return -1;
    case MODE_FAIL_EMPTY:
        return -1;
    case MODE_ECHO:
        return static_cast<CTestJsonServer *>(m_pService)->Answer(ctx->m_pConn, text);
    }
    // None of the three modes gets here; it gives the function a result for any other value.
    return -1;
}

class CJsonServerFactory : public INestServerHttpOrxServiceFactory {
public:
    explicit CJsonServerFactory(uint16_t port) : m_port(port) {}
    // Each call makes a new service, and the factory keeps no pointer to it.
    CNestServerHttpOrxService *CreateNestServerHttpOrxService() override { return new CTestJsonServer(m_port); }

private:
    uint16_t m_port;
};

class HttpJsonServerTest : public ::testing::Test {
protected:
    // The container comes first, then the acceptor on the port, then the service that answers for
    // that port. Each assertion stops the set-up at the first step that fails.
    void SetUp() override
    {
        TestNode();
        ASSERT_EQ(0, RegistOrxReactorServiceContainer(nullptr, CServerHttpDispatcher::CONTAINER_TYPE, 1));
        m_port = RefusingPort();
        CHttpSynchAcceptor *acceptor = new CHttpSynchAcceptor;
        ASSERT_EQ(0, acceptor->open(m_port, "127.0.0.1"));
        CJsonServerFactory factory(m_port);
        ASSERT_EQ(0, CServerHttpDispatcher::RegistOneNestServerHttpOrxService(factory));
    }
    // curl's view of one POST: the head lines and body as received (-i), or what -w prints.
    std::string Post(const std::string &path, const std::string &body, const std::string &extra = "-i")
    {
        // printf with '%s' passes the body through without interpreting its percent signs or
        // backslashes and adds no newline, and --data-binary keeps the bytes as they are. Since
        // extra replaces the default -i, an empty string gives the response body alone.
        return ShellOutput("printf '%s' " + Quote(body) + " | curl -s -m 20 " + extra +
                  " -H 'Content-Type: application/json' --data-binary @- 'http://127.0.0.1:" +
                  std::to_string(m_port) + path + "' 2>&1");
    }
    // The single quotes are part of the result, so it can go straight into a shell command.
    std::string Url(const std::string &path) const
    {
        return "'http://127.0.0.1:" + std::to_string(m_port) + path + "'";
    }

    uint16_t m_port = 0;
};

// Everything in the error document before the description. The tests append the escaped text and
// the closing quote and brace.
const char kHead[] = "{\"Version\":\"10\",\"ResultCode\":\"10001\",\"Description\":\"";

TEST(HttpJsonErrorDocument, KeepsItsShapeAndEscapesTheText)
{
    // These 52 bytes, 6 for abcdef and 2 for the closing quote and brace make the 60 that is
    // expected below and as Content-Length in the next test.
    ASSERT_EQ(52u, sizeof kHead - 1);
    struct CCase {
        std::string text;
        std::string description;  // as it must appear between the quotes
    };
    // JSON strings may not hold raw control characters, so the line break and the tab must each
    // come out as a backslash and a letter.
    const std::vector<CCase> cases = {
        {"abcdef", "abcdef"},
        {"", ""},
        {"say \"hi\" \\ now", "say \\\"hi\\\" \\\\ now"},
        {"line\nbreak\ttab", "line\\nbreak\\ttab"},
        {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},  // UTF-8 passes unchanged
    };
    for (const CCase &c : cases) {
        const std::string doc =
            CServerHttpJsonService::ErrorDocument(COrxString(c.text.c_str(), static_cast<unsigned>(c.text.size())));
        EXPECT_EQ(std::string(kHead) + c.description + "\"}", doc) << c.text;
    }
    EXPECT_EQ(60u, CServerHttpJsonService::ErrorDocument(COrxString("abcdef")).size());
}

TEST_F(HttpJsonServerTest, AFailedProcedureIsAnswered500WithTheErrorDocument)
{
    // With -i the status line comes first in the output, so finding it at offset 0 also shows that
    // nothing precedes it.
    const std::string out = Post("/fail", "abcdef");
    EXPECT_EQ(0u, out.find("HTTP/1.1 500 Internal Server Error\r\n")) << out;
    EXPECT_NE(std::string::npos, out.find("Content-Length: 60\r\n")) << out;
    // Adding 4 steps over the blank line that ends the head, which leaves just the body.
    EXPECT_EQ(std::string(kHead) + "abcdef\"}", out.substr(out.find("\r\n\r\n") + 4)) << out;

    // A quote and a backslash in the text still give a valid document.
    const std::string quoted = Post("/fail", "bad \"id\" \\", "");
    // The text ends in a backslash. If that were not doubled, it would escape the closing quote
    // and leave the document's string open.
    EXPECT_EQ(std::string(kHead) + "bad \\\"id\\\" \\\\\"}", quoted);
    // A real JSON parser has to give back the original text. The newline at the end comes from
    // Python's print.
    EXPECT_EQ("bad \"id\" \\\n",
              ShellOutput("printf '%s' " + Quote(quoted) +
                 " | python3 -c 'import json,sys; print(json.load(sys.stdin)[\"Description\"])'"));
}

TEST_F(HttpJsonServerTest, AnEmptyErrorTextGivesA500WithoutBody)
{
    const std::string out = Post("/empty", "{}");
    EXPECT_EQ(0u, out.find("HTTP/1.1 500 Internal Server Error\r\n")) << out;
    EXPECT_NE(std::string::npos, out.find("Content-Length: 0\r\n")) << out;
    // The blank line ends the output: its offset plus its own 4 bytes equals the whole size, so no
    // body byte follows.
    EXPECT_EQ(out.size(), out.find("\r\n\r\n") + 4) << out;
}

TEST_F(HttpJsonServerTest, TheProcedureAnswersSuccessItselfOverTheBodyAsReceived)
{
    // Here -w replaces -i, so curl prints the body and then a space and the status. The body has
    // to come back byte for byte.
    EXPECT_EQ("{\"nValue\":7} 200", Post("/echo", "{\"nValue\":7}", "-w ' %{http_code}'"));
}

// Without a response curl prints 000 as the status, and echo adds a space and curl's exit code.
// The cut to 6 characters keeps "000 52" and drops echo's newline.
TEST_F(HttpJsonServerTest, ARequestWithoutBodyIsClosedWithoutResponse)
{
    // curl reports an empty reply (52) and no status.
    EXPECT_EQ("000 52", ShellOutput("curl -s -m 20 -o /dev/null -w '%{http_code}' -X POST -H 'Content-Length: 0' " +
                           Url("/echo") + "; echo \" $?\"")
                            .substr(0, 6));
}

TEST_F(HttpJsonServerTest, AFailureKeepsTheConnectionAlive)
{
    // Two requests in one curl run: the second reuses the first's connection (no new connect).
    const std::string out = ShellOutput("curl -s -m 20 -o /dev/null -w '%{http_code}:%{num_connects} ' --data-binary x " +
                               Url("/fail") + " --next -o /dev/null -w '%{http_code}:%{num_connects}' --data-binary '{}' " +
                               Url("/echo"));
    // num_connects counts the new connections of each transfer: one for the failed request, none
    // for the one after it.
    EXPECT_EQ("500:1 200:0", out);
}

// ---------------------------------------------------------------- client

class CJsonRecorder : public IClientUrlProc {
public:
    void Reset() override {}
    void SetVersion(const char *, unsigned) override {}
    void SetStatusCode(int code) override { m_code = code; }
    int GetStatusCode() override { return m_code; }
    void SetReason(const char *, unsigned) override {}
    int OnHead(const ORX::COrxBuffer &, const ORX::COrxBuffer &) override { return 0; }
    // Returning 1 asks for another call with more of the body, and nothing is noted until then.
    // Each call sees the text from its start: with want at 12, a first piece of 7 bytes returns 1,
    // and the full 12 are noted with the status. With want at 0 the first call is noted.
    int OnResponse(void *context) override
    {
        auto *ctx = static_cast<CHttpJsonRspContext *>(context);
        EXPECT_NE(nullptr, ctx->m_pReq);
        std::string text(ctx->m_pReader->text, ctx->m_pReader->length);
        if (text.size() < want)
            return 1;
        Note(std::to_string(m_code) + " " + text);
        return 0;
    }
    // Errors are noted in the same list as responses, so the wait in Ask ends either way.
    void OnError(int error) override { Note("error " + std::to_string(error)); }
    // Returns a copy made under the lock, because the test polls this while a callback may be
    // adding a note.
    std::vector<std::string> Notes()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_notes;
    }
    // Smallest body length that OnResponse accepts. It is read without the lock, so it has to be
    // set before the request is sent.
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

class CTestJsonClient : public CClientHttpJsonService {
public:
    // Ask runs this on the container. The request keeps the bare proc pointer, so proc must
    // outlive the request.
    int Send(const char *method, const char *url, uint16_t port, IClientUrlProc *proc)
    {
        CClientHttpReq *req = NewHttpReq<CClientHttpReq>();
        req->m_strMethod = method;
        req->m_strUrl = url;
        req->m_pUrlProc = proc;
        req->m_nReconnectNum = 0;
        static char body[] = "{\"nId\":1}";
        if (std::string(method) == "POST") {
            // Unlike the body in CTestJsonServer::Answer, this one is a heap copy that stays with
            // the request after the function returns. Subtracting 1 leaves out the terminating
            // zero, which gives 9 bytes.
            void *copy = ACE_OS::malloc(sizeof body - 1);
            std::memcpy(copy, body, sizeof body - 1);
            req->GetBodyRef() = ORX_CODEC::COrxBlob(static_cast<unsigned char *>(copy), sizeof body - 1);
        }
        return SendHttpRequest(req, PROT_COMM::COrxIpAddr("127.0.0.1", port));
    }
};

typedef CTestContainer<COrxReactorThreadTask> CReactorContainer;

class HttpJsonClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestNode();
        m_pContainer = new CReactorContainer;
        ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(m_pContainer, 233, 0, true));
        m_pSvc = new CTestJsonClient;
        // The service is built here rather than by the container, so the test keeps a pointer for
        // Send and TearDown.
        CHandOverFactory factory(m_pSvc);
        // Starts as a failure, so the assertion also catches a job that never ran.
        int rc = -1;
        RunOn(m_pContainer, [&] { rc = m_pContainer->Host(&factory); });
        ASSERT_EQ(0, rc);
        m_peer.reset(new orxtest::PipedChild(
            {"/usr/bin/python3", std::string(ORX_TEST_SUPPORT_DIR) + "/http_test_server.py"}));
        // The child's first output line is the port it listens on. atoi gives 0 for text that is
        // not a number, and the next assertion rejects that.
        m_nPeerPort = static_cast<uint16_t>(std::atoi(m_peer->ReadLine().c_str()));
        ASSERT_NE(0, m_nPeerPort);
    }
    // The service is shut down and deleted on its own container, which therefore has to be still
    // running; only then does the container exit. The final wait lets the driver's task count drop
    // to zero before the next test starts.
    void TearDown() override
    {
        RunOn(m_pContainer, [&] {
            m_pSvc->OnExit();
            delete m_pSvc;
        });
        m_pContainer->SyncExit();
        ASSERT_TRUE(WaitFor([] { return ManualDriver()->GetTaskCount() == 0; }));
    }
    std::vector<std::string> Ask(const char *method, const char *url, size_t want = 0)
    {
        // The recorder lives on this stack frame while the container calls into it, so the steps
        // below must finish with it before returning.
        CJsonRecorder proc;
        proc.want = want;
        int rc = -2;
        RunOn(m_pContainer, [&] { rc = m_pSvc->Send(method, url, m_nPeerPort, &proc); });
        EXPECT_EQ(0, rc);
        EXPECT_TRUE(WaitFor([&] { return !proc.Notes().empty(); }));
        // An empty job has to pass through the container after the note appeared. By then the
        // callback that wrote the note has returned, and proc can be destroyed.
        EXPECT_EQ(0, RunOn(m_pContainer, [] {}));
        return proc.Notes();
    }

    CReactorContainer *m_pContainer = nullptr;
    CTestJsonClient *m_pSvc = nullptr;
    std::unique_ptr<orxtest::PipedChild> m_peer;
    uint16_t m_nPeerPort = 0;
};

TEST_F(HttpJsonClientTest, EveryStatusWithABodyReachesTheProcedure)
{
    // The whole list is compared, so a second call or an additional error would fail the test too.
    EXPECT_EQ(std::vector<std::string>{"500 {\"Version\":\"10\",\"ResultCode\":\"10001\",\"Description\":\"stub\"}"},
              Ask("POST", "/json/error"));
    EXPECT_EQ(std::vector<std::string>{"200 {\"nValue\":7}"}, Ask("POST", "/json/ok"));
}

TEST_F(HttpJsonClientTest, AResponseWithoutBodyFailsTheRequestWithoutCallingTheProcedure)
{
    // A call to OnResponse would have left a note starting with the status, so the single error
    // note shows that it was not called.
    EXPECT_EQ(std::vector<std::string>{"error " + std::to_string(HTTP_CLIENT_ERR_PARSE)}, Ask("GET", "/empty"));
}

TEST_F(HttpJsonClientTest, ABodyWithoutLengthIsHandedOverWithAllBytesSoFar)
{
    // "unsized body" is 12 bytes long. The recorder turns down anything shorter, so the note holds
    // the whole text however the bytes were split on arrival.
    EXPECT_EQ(std::vector<std::string>{"200 unsized body"}, Ask("GET", "/unsized", 12));
}

}  // namespace
