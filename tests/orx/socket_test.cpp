// Acceptors and connectors on 127.0.0.1, hosted by real service containers; the timer ticks
// are driven by hand.
#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/orx_appmanager.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/log/orx_log_impl.h"
#include "orx/service/task_timer_driver.h"
#include "orx/socket_asynch_connector.h"
#include "orx/socket_synch_acceptor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The node's threads outlive the tests: what they reach stays valid until the process ends.
std::mutex &LogMutex()
{
    // A function-local static is initialised once even when several threads arrive first, and an
    // object reached through a pointer has no destructor run at exit.
    static std::mutex *m = new std::mutex;
    return *m;
}

std::vector<std::string> &LogLines()
{
    static std::vector<std::string> *lines = new std::vector<std::string>;
    return *lines;
}

void CaptureLine(int, const char *line, unsigned length)
{
    std::lock_guard<std::mutex> lock(LogMutex());
    // The length is passed explicitly, so the copy does not depend on a terminating zero.
    LogLines().emplace_back(line, length);
}

// Counts the lines that contain the text, not its occurrences. The lines pile up across the tests,
// so callers search for text with their own port in it or compare with an earlier count.
int CountLines(const std::string &text)
{
    std::lock_guard<std::mutex> lock(LogMutex());
    int n = 0;
    for (const std::string &l : LogLines())
        if (l.find(text) != std::string::npos)
            ++n;
    return n;
}

bool WaitUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so one that already holds returns without
    // sleeping, and it gets a last look after the sleep that passes the deadline.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

sockaddr_in Loopback(unsigned short port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// A listening socket of the test's own on a port the system picks.
int ListenOnFreePort(unsigned short &port)
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    // Binding to port 0 lets the system choose; getsockname then overwrites the address with the
    // real port.
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(s, 16) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        ::close(s);
        return -1;
    }
    port = ntohs(a.sin_port);
    return s;
}

// The listener is closed again, so an acceptor can bind the port or a connector can find it
// without a listener. Returns 0 if no port could be had.
unsigned short FreePort()
{
    unsigned short port = 0;
    int s = ListenOnFreePort(port);
    ::close(s);
    return port;
}

int ConnectTo(unsigned short port)
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(port);
    // The system completes the handshake from the listen queue, so success does not mean that
    // OnAccept has run; tests wait for the acceptor's counters.
    if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// The count includes the descriptor that opendir itself uses. That is the same in each call, so
// compare two counts and do not read one alone.
int OpenFdCount()
{
    int n = 0;
    DIR *d = ::opendir("/proc/self/fd");
    while (dirent *e = ::readdir(d))
        if (e->d_name[0] != '.')
            ++n;
    ::closedir(d);
    return n;
}

// Counts what it accepts and closes it; fails its first accepts when asked to.
class CTestAcceptor : public CSocketSynchAcceptor {
public:
    int OnAccept(ACE_HANDLE handle) override
    {
        int flags = ::fcntl(handle, F_GETFL);
        if (flags & O_NONBLOCK)
            ++m_nonBlocking;
        ::close(handle);
        // Raised last: a test that sees the new value also finds the blocking check recorded and
        // the socket closed.
        ++m_accepted;
        return 0;
    }
    int Accept() override
    {
        // Fails without touching the socket, so the connection stays waiting in the listen queue.
        if (m_failAccepts > 0) {
            --m_failAccepts;
            ++m_failed;
            return -1;
        }
        return CSocketSynchAcceptor::Accept();
    }
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_nonBlocking{0};
    std::atomic<int> m_failAccepts{0};
    std::atomic<int> m_failed{0};
};

// One node identity, tick source and set of containers for the whole program: a node does
// not come back once it has exited, so the tests share what they start.
class SocketTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The suite may be set up more than once in a process, as when tests are repeated. The
        // node is made the first time only, while the log hook is set each time because the
        // teardown removes it.
        if (!s_driver) {
            s_driver = new CTaskTimerDriver(CTaskTimerDriver::MANUAL_TICKS);
            CTaskTimerDriver::Instance(s_driver);
            COrxAppManager *app = new COrxAppManager;
            COrxAppManager::Instance(app);
            app->SetNodeType(1831);
            app->SetNodeID(1);
        }
        COrxLogImpl::LazyInstance()->Files().SetGrade(ORX_LOG_RUN, LOG_GRADE_FINE);
        OrxLogSetLineHook(&CaptureLine);
    }
    static void TearDownTestSuite() { OrxLogSetLineHook(nullptr); }

    // Ticks until the container (3, 1) has handled them.
    void Ticks(int n)
    {
        IOrxTask *container = CDispatcherCenter::LazyInstance()->GetOrxTask(3, 1);
        // A failed ASSERT ends this helper, not the test that called it.
        ASSERT_NE(container, nullptr);
        for (int i = 0; i < n; ++i) {
            s_driver->Tick();
            // Posted behind the tick as a synchronous message, so the post returns once the
            // container has got past both. After Ticks returns, a test can check the effects
            // without waiting.
            CSynchCtrlMsg barrier(45999, nullptr, nullptr, 10);
            ASSERT_EQ(container->PostOrxMessage(&barrier, true), 0);
        }
    }

    static CTaskTimerDriver *s_driver;
};
CTaskTimerDriver *SocketTest::s_driver = nullptr;

} // namespace

TEST_F(SocketTest, OpenRefusesPortZero)
{
    // Another test may already have started the container, so the check is that nothing changed,
    // not that there is none.
    IOrxTask *before = CDispatcherCenter::LazyInstance()->GetOrxTask(3, 1);
    CTestAcceptor acceptor;
    EXPECT_EQ(acceptor.open(0, "127.0.0.1"), -1);
    // Refused before the acceptor container is made.
    EXPECT_EQ(CDispatcherCenter::LazyInstance()->GetOrxTask(3, 1), before);
}

TEST_F(SocketTest, TwoAcceptorsShareOneContainerAndAccept)
{
    const unsigned short p1 = FreePort(), p2 = FreePort();
    CTestAcceptor *a = new CTestAcceptor, *b = new CTestAcceptor;
    ASSERT_EQ(a->open(p1, "127.0.0.1"), 0);
    ASSERT_EQ(b->open(p2, "127.0.0.1"), 0);
    std::vector<IOrxTask *> containers;
    CDispatcherCenter::LazyInstance()->GetOrxTaskListByType(containers, 3);
    // Two acceptors have been opened, yet a single task of this type exists.
    EXPECT_EQ(containers.size(), 1u);
    EXPECT_EQ(a->GetPortNo(), p1);
    EXPECT_EQ(a->GetIpAddress(), "127.0.0.1");
    EXPECT_EQ(CountLines("Open the socket(127.0.0.1:" + std::to_string(p1) + ") successfully."), 1);

    // One connection for the first port and two for the second, so a mix-up between the acceptors
    // would show in the counts.
    int c1 = ConnectTo(p1), c2 = ConnectTo(p2), c3 = ConnectTo(p2);
    EXPECT_GE(c1, 0);
    EXPECT_GE(c3, 0);
    EXPECT_TRUE(WaitUntil([&] { return a->m_accepted == 1 && b->m_accepted == 2; }));
    EXPECT_EQ(a->m_nonBlocking + b->m_nonBlocking, 3); // accepted sockets do not block
    ::close(c1);
    ::close(c2);
    ::close(c3);
}

TEST_F(SocketTest, AddressInUseFailsTheOpenAndLeavesTheAcceptorToItsOwner)
{
    unsigned short port = 0;
    int taken = ListenOnFreePort(port);
    ASSERT_GE(taken, 0);
    // Started ahead of the count below; otherwise descriptors opened for a new container would
    // look like a leak from the failed open.
    ASSERT_EQ(RegistOrxAcceptorServiceContainer(nullptr), 0);
    CTestAcceptor *acceptor = new CTestAcceptor;
    const int fds = OpenFdCount();
    EXPECT_EQ(acceptor->open(port, "127.0.0.1"), -1);
    // 98 is EADDRINUSE on Linux.
    EXPECT_EQ(CountLines("Failed to bind, last_error:98."), 1);
    EXPECT_EQ(CountLines("Failed to open the socket(127.0.0.1:" + std::to_string(port) + ")!"), 1);
    EXPECT_EQ(acceptor->get_handle(), ACE_INVALID_HANDLE);
    EXPECT_EQ(OpenFdCount(), fds); // the socket that could not bind is closed
    // After a failed open the acceptor still belongs to the caller.
    delete acceptor;
    ::close(taken);
}

TEST_F(SocketTest, FailedAcceptRetriesAfterTwoTicksOnAFreshSocket)
{
    const unsigned short port = FreePort();
    CTestAcceptor *acceptor = new CTestAcceptor;
    // Set before open, because accepting can start on the container's thread as soon as the socket
    // listens.
    acceptor->m_failAccepts = 1;
    ASSERT_EQ(acceptor->open(port, "127.0.0.1"), 0);
    // Taken with the listening socket open, so a reopen that closes the old socket brings the
    // count back to this value.
    const int fds = OpenFdCount();

    int c1 = ConnectTo(port);
    ASSERT_TRUE(WaitUntil([&] { return acceptor->m_failed == 1; }));
    Ticks(1);
    // One tick is too early: the line from the first open is still the only one.
    EXPECT_EQ(CountLines("Open the socket(127.0.0.1:" + std::to_string(port) + ") successfully."), 1);
    Ticks(1); // the retry reopens: the old socket is closed first, nothing leaks
    EXPECT_EQ(CountLines("Open the socket(127.0.0.1:" + std::to_string(port) + ") successfully."), 2);
    ::close(c1);
    EXPECT_EQ(OpenFdCount(), fds);

    int c2 = ConnectTo(port);
    EXPECT_GE(c2, 0);
    // Just one: the first connection was not accepted and went away with the old listening socket.
    EXPECT_TRUE(WaitUntil([&] { return acceptor->m_accepted == 1; }));
    ::close(c2);
}

namespace {

// Counts the outcomes; once it has one it stops being watched, as an owning service does.
class CTestConnector : public CSocketAsynchConnector {
public:
    int OnConnected() override
    {
        // Done before the counter is raised, so a test that sees the outcome knows the connector
        // is no longer watched.
        Unwatch();
        ++m_connected;
        return 0;
    }
    int OnConnectFailed() override
    {
        Unwatch();
        ++m_failed;
        return 0;
    }
    std::atomic<int> m_connected{0};
    std::atomic<int> m_failed{0};
    COrxService *m_pOwner = nullptr;

private:
    void Unwatch()
    {
        // There is no owner when a test drives the connector directly, and slot -1 means it is not
        // registered, as when the outcome comes before OnInit registers it.
        if (m_pOwner && GetSlotIndex() != -1)
            m_pOwner->UnRegistHandler(this, ORX_ALL_EVENTS_MASK);
    }
    // Does nothing, so the object outlives its outcome: the tests read the counters and the handle
    // afterwards, and one connector lives on the stack.
    void Destroy() override {}
};

// A service of a reactor container that starts a connector and watches it for the outcome.
class CConnectService : public COrxService {
public:
    CConnectService(CTestConnector *connector, const char *ip, unsigned short port)
        : m_pConnector(connector), m_strIp(ip), m_nPort(port)
    {
        connector->m_pOwner = this;
    }
    int OnInit() override
    {
        m_nResult = m_pConnector->Connect(m_strIp.c_str(), m_nPort, nullptr, 0);
        // 1 means the connection is still in progress, so the reactor has to report the outcome;
        // otherwise there is nothing to watch.
        if (m_nResult == 1)
            RegistHandler(m_pConnector, ORX_CONNECT_MASK);
        return 0;
    }
    // -2 means OnInit has not run yet. Atomic because OnInit runs on the container's thread and
    // the test reads the value from its own.
    std::atomic<int> m_nResult{-2};

private:
    CTestConnector *m_pConnector;
    std::string m_strIp;
    unsigned short m_nPort;
};

class CServiceFactory : public IOrxServiceFactory {
public:
    explicit CServiceFactory(COrxService *s) : m_pService(s) {}
    // Hands out the one object it was given, so each registration needs its own factory.
    COrxService *CreateOrxService() override { return m_pService; }

private:
    COrxService *m_pService;
};

} // namespace

TEST_F(SocketTest, ConnectorReportsTheOutcome)
{
    unsigned short port = 0;
    int listener = ListenOnFreePort(port);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(RegistOrxReactorServiceContainer(nullptr, 4700, 1), 0);

    // "address:port" with port 0 connects to that port.
    // The connectors stay with the container's thread, which outlives the test.
    CTestConnector &ok = *new CTestConnector;
    // The temporary string lives until the constructor has copied it into m_strIp.
    CConnectService *okService = new CConnectService(&ok, ("127.0.0.1:" + std::to_string(port)).c_str(), 0);
    CServiceFactory okFactory(okService);
    ASSERT_EQ(RegistOneOrxService(&okFactory, 4700), 0);
    ASSERT_NE(okService->m_nResult, -1);
    // A loopback connection may complete at once, and then no callback is expected.
    if (okService->m_nResult == 1) {
        EXPECT_TRUE(WaitUntil([&] { return ok.m_connected == 1; }));
    }
    EXPECT_EQ(ok.m_failed, 0);

    // Nobody listens: refused at once (the lines of Connect) or reported once by the reactor.
    const unsigned short closed = FreePort();
    CTestConnector &bad = *new CTestConnector;
    CConnectService *badService = new CConnectService(&bad, "127.0.0.1", closed);
    CServiceFactory badFactory(badService);
    ASSERT_EQ(RegistOneOrxService(&badFactory, 4700), 0);
    if (badService->m_nResult == -1) {
        EXPECT_EQ(CountLines("Failed to connect to 127.0.0.1:" + std::to_string(closed)), 1);
    } else { // NOLINT
        ASSERT_EQ(badService->m_nResult, 1);
        EXPECT_TRUE(WaitUntil([&] { return bad.m_failed >= 1; }));
        // Leaves time for a second report to arrive, which the exact count below would catch.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(bad.m_failed, 1);
    }
    EXPECT_EQ(bad.m_connected, 0);
    // The test closes the connected socket itself, since Destroy leaves the connector as it is.
    if (ok.get_handle() != ACE_INVALID_HANDLE)
        ::close(ok.get_handle());
    ::close(listener);
}

TEST_F(SocketTest, ConnectionThatBrokeGivesTwoLinesAndOneFailure)
{
    unsigned short port = 0;
    int listener = ListenOnFreePort(port);
    int client = ConnectTo(port);
    int server = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
    // The peer resets the connection: the client socket holds a pending error.
    linger lg{1, 0};
    ::setsockopt(server, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(server);
    // Gives the reset time to reach the client socket, so the error is pending when handle_output
    // looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    // The log is shared by the tests, so the difference is checked instead of the total.
    const int before = CountLines("socket err, errno:104");
    CTestConnector connector;
    connector.set_handle(client);
    // Called directly on the test's thread, with no reactor or owning service involved.
    connector.handle_output();
    // Two log lines, but the failure must reach OnConnectFailed once.
    EXPECT_EQ(connector.m_failed, 1);
    EXPECT_EQ(connector.m_connected, 0);
    EXPECT_EQ(CountLines("socket err, errno:104") - before, 2); // ECONNRESET, from handle_output and handle_exception
    ::close(client);
    ::close(listener);
}
