// Requests of one kept-alive loopback client (blocking socket, one request at a time, a 64-byte
// body answered from memory) against our HTTP server (acceptor, dispatcher and a plain service
// in their containers) and against nginx answering the same body from memory (`return 200`),
// in alternating rounds of one run, both warmed. Counters: microseconds per request of each
// side and the ratio (ours / nginx).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "orx/container/orx_service_container.h"
#include "orx/orx_appmanager.h"
#include "orx/protocol/http/orx_http_server_service.h"
#include "orx/service/task_timer_driver.h"

#include "bench_pair.h"

namespace {

// Exchange takes the length of this text as the end of an answer, and CNginx writes it between
// double quotes in its configuration, so a new value must suit both servers and nginx's quoting.
const std::string kBody(64, 'b');
// Requests in one timed round; a round of 0.1 s makes 0.1 * 1e6 / 2000 = 50 us per request.
const int kRequests = 2000;

class CStaticService : public CServerHttpService {
public:
    explicit CStaticService(uint16_t port)
    {
        SetPortNo(port);
        AddUrl("/static");
    }
    int OnHttpBodyRequest(COrxServerHttpHandler *conn, bool) override { return Answer(conn); }
    int OnHttpNoBodyRequest(COrxServerHttpHandler *conn) override { return Answer(conn); }

private:
    int Answer(COrxServerHttpHandler *conn)
    {
        CHttpRsp rsp;
        rsp.m_strVersion = "HTTP/1.1";
        rsp.SetResultCode(200);
        // The blob is built from the address of kBody's own characters; the const_cast is there
        // because the pointer passed is to non-const bytes.
        rsp.GetBodyRef() =
            ORX_CODEC::COrxBlob(reinterpret_cast<unsigned char *>(const_cast<char *>(kBody.data())), kBody.size());
        SendHttpResponse(rsp, conn->GetSessionID());
        // Put an empty blob in place before rsp is destroyed, so its destructor does not meet the
        // one made from kBody's characters.
        rsp.GetBodyRef() = ORX_CODEC::COrxBlob();
        return 0;
    }
};

// Makes a new service for the stored port on each call. OurServer keeps the factory as a local, so
// it must not be used once registration has returned.
class CStaticFactory : public INestServerHttpOrxServiceFactory {
public:
    explicit CStaticFactory(uint16_t port) : m_port(port) {}
    CNestServerHttpOrxService *CreateNestServerHttpOrxService() override { return new CStaticService(m_port); }

private:
    uint16_t m_port;
};

// Binds to port 0 so the kernel picks an unused port, reads the number back and closes the socket
// so the server can bind it itself. Nothing reserves the port after the return.
uint16_t FreePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Tries up to 200 times with 10 ms pauses, about two seconds, because nginx has just been forked
// and may not listen yet. The caller owns the returned socket; -1 means that no try succeeded.
int Connect(uint16_t port)
{
    for (int i = 0; i < 200; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
            int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return fd;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// One kept-alive request: false when the answer was not a whole 200 with the body.
bool Exchange(int fd, const std::string &request, std::string &buf)
{
    // A short send counts as a failure. MSG_NOSIGNAL makes a closed connection an error return
    // instead of a SIGPIPE that would end the process.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return false;
    buf.clear();
    char tmp[4096];
    for (;;) {
        // An answer may arrive in pieces, so the search is repeated after each recv. With a blank
        // line at offset 100, the answer is whole at 100 + 4 + 64 = 168 bytes.
        const size_t head = buf.find("\r\n\r\n");
        if (head != std::string::npos && buf.size() >= head + 4 + kBody.size())
            return buf.compare(0, 12, "HTTP/1.1 200") == 0;
        ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
        if (n <= 0)
            return false;
        buf.append(tmp, static_cast<size_t>(n));
    }
}

// kRequests kept-alive requests; false when one was not answered.
bool Round(int fd, std::string &buf)
{
    static const std::string request = "GET /static HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (int i = 0; i < kRequests; ++i)
        if (!Exchange(fd, request, buf))
            return false;
    return true;
}

// The static initialiser starts the server on the first call; later calls get the same port, or
// the same 0 if the start failed. The driver, manager and acceptor are not deleted here.
uint16_t OurServer()
{
    static uint16_t port = [] {
        auto *driver = new CTaskTimerDriver(CTaskTimerDriver::MANUAL_TICKS);
        CTaskTimerDriver::Instance(driver);
        auto *app = new COrxAppManager;
        app->SetNodeType(1831);
        app->SetNodeID(1);
        COrxAppManager::Instance(app);
        const uint16_t p = FreePort();
        if (RegistOrxReactorServiceContainer(nullptr, CServerHttpDispatcher::CONTAINER_TYPE, 1) != 0)
            return uint16_t(0);
        CStaticFactory factory(p);
        if (CServerHttpDispatcher::RegistOneNestServerHttpOrxService(factory) != 0)
            return uint16_t(0);
        // The port is opened last, so no client can connect before the container and the service
        // are registered.
        auto *acceptor = new CHttpSynchAcceptor;
        return acceptor->open(p, "127.0.0.1") == 0 ? p : uint16_t(0);
    }();
    return port;
}

// nginx with one worker answering the body from its configuration; stopped at the end.
class CNginx {
public:
    // An early return leaves m_pid at -1, which makes Port() return 0. A nonzero port shows that
    // the fork worked, not that nginx is serving; Connect finds that out.
    CNginx()
    {
        if (std::system("test -x /usr/sbin/nginx") != 0)
            return;
        char tmpl[] = "/tmp/orx_bench_nginx_XXXXXX";
        if (!::mkdtemp(tmpl))
            return;
        m_dir = tmpl;
        m_port = FreePort();
        std::ofstream conf(m_dir + "/nginx.conf");
        // With "daemon off" nginx stays in the forked process, so m_pid is the process to signal
        // and wait for. The high keepalive_requests keeps nginx from closing the connection in the
        // middle of a round.
        conf << "worker_processes 1;\ndaemon off;\npid " << m_dir << "/nginx.pid;\nerror_log " << m_dir
             << "/error.log;\nevents { worker_connections 64; }\nhttp {\n access_log off;\n"
             << " client_body_temp_path " << m_dir << ";\n proxy_temp_path " << m_dir << ";\n fastcgi_temp_path "
             << m_dir << ";\n uwsgi_temp_path " << m_dir << ";\n scgi_temp_path " << m_dir << ";\n"
             << " keepalive_requests 1000000;\n default_type application/octet-stream;\n server {\n  listen 127.0.0.1:"
             << m_port << ";\n  location = /static { return 200 \"" << kBody << "\"; }\n }\n}\n";
        // Closing writes the buffered text out before the fork, so the child reads a complete
        // configuration.
        conf.close();
        m_pid = ::fork();
        // execl returns only on failure; _exit then ends the child without running the exit
        // handlers and stream flushes inherited from the parent.
        if (m_pid == 0) {
            ::execl("/usr/sbin/nginx", "nginx", "-c", (m_dir + "/nginx.conf").c_str(), "-p", m_dir.c_str(),
                    static_cast<char *>(nullptr));
            ::_exit(127);
        }
    }
    ~CNginx()
    {
        // SIGQUIT asks nginx for a graceful stop, and the wait lets it finish before its directory
        // is removed.
        if (m_pid > 0) {
            ::kill(m_pid, SIGQUIT);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (!m_dir.empty())
            std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    uint16_t Port() const { return m_pid > 0 ? m_port : 0; }

private:
    std::string m_dir;
    uint16_t m_port = 0;
    pid_t m_pid = -1;
};

void BM_HttpServer_VsNginx(benchmark::State &state)
{
    const uint16_t port = OurServer();
    if (!port) {
        state.SkipWithError("server did not start");
        return;
    }
    CNginx nginx;
    if (!nginx.Port()) {
        state.SkipWithError("nginx not installed");
        return;
    }
    const int ours = Connect(port), peer = Connect(nginx.Port());
    std::string buf;
    // The || chain stops at the first failure. Both warming rounds lie outside the timed loop.
    if (ours < 0 || peer < 0 || !Round(ours, buf) || !Round(peer, buf)) {  // warm
        state.SkipWithError("a server does not answer");
    } else {
        orxbench::CPair time;
        for (auto _ : state) {
            double t0 = orxbench::Now();
            bool ok = Round(ours, buf);
            double t1 = orxbench::Now();
            // Round stands to the left of && so that nginx's round runs even if ours failed.
            ok = Round(peer, buf) && ok;
            double t2 = orxbench::Now();
            if (!ok) {
                state.SkipWithError("request not answered");
                break;
            }
            time.Add(t1 - t0, t2 - t1);
        }
        // Ten iterations are 20000 requests to each server, hence 40000 items.
        const double n = static_cast<double>(state.iterations()) * kRequests;
        state.SetItemsProcessed(static_cast<int64_t>(n) * 2);
        time.Report(state, "request_us", n, 1e6);
    }
    if (ours >= 0)
        ::close(ours);
    if (peer >= 0)
        ::close(peer);
}
// Real time is used because much of the work is done outside the calling thread, in server threads
// and in the nginx process.
BENCHMARK(BM_HttpServer_VsNginx)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
