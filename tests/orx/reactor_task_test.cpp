// Reactor tasks over socket pairs and loopback TCP: the 64-slot table and its compaction,
// handler calls per event, close after input, the queue's backlog in one wake-up, and an idle
// writable socket that must not keep the task awake.
#include "orx/orx_reactor_thread_task.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "support/orx_test_tasks.h"
#include "orx/dispatcher/dispatcher_center.h"

using namespace orx_test;

namespace {

// The tests drive one reactor task from outside: handler registration and removal run as closures
// on the task's own thread, while the test thread writes to sockets and polls counters. A handler
// counts its callbacks in atomics, so WaitFor can watch them from the test thread; plain data such
// as the received bytes is copied out by another closure. The fixture starts a fresh task for
// every test and ends it afterwards. Handlers are owned by the tests, on the stack or in vectors,
// so they have to leave the task's table before they are destroyed.
class CSockHandler : public CServiceHandler {
public:
    CSockHandler(COrxReactorThreadTask *task, int fd) : m_pTask(task), m_fd(fd) {}

    int handle_input() override
    {
        ++inputs;
        // The hook replaces the default read completely, so a hook has to drain or accept on the
        // socket itself.
        if (onInput)
            return onInput(this);
        char buf[4096];
        ssize_t n;
        // MSG_DONTWAIT ends the loop with -1 once the socket is empty instead of blocking the
        // task's thread. A closed peer ends it with 0, and both cases return 0 to the reactor, so
        // this handler does not report the close itself.
        while ((n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            received.append(buf, static_cast<size_t>(n));
        return 0;
    }
    int handle_output() override
    {
        ++outputs;
        return 0;
    }
    int handle_exception() override { return 0; }
    int handle_close() override
    {
        ++closes;
        // Runs inside the callback, already on the task's thread, so the table is changed directly
        // and not through a posted closure.
        if (unregisterOnClose)
            m_pTask->UnRegistHandler(this, ORX_ALL_EVENTS_MASK);
        return 0;
    }
    int get_handle() const override { return m_fd; }

    std::atomic<int> inputs{0}, outputs{0}, closes{0};
    std::string received;  // touched on the task's thread only
    bool unregisterOnClose = false;
    std::function<int(CSockHandler *)> onInput;

private:
    // Only records the call. Handlers here belong to a stack frame or a unique_ptr, so a delete on
    // the last release would destroy them twice.
    void Destroy() override { destroyed = true; }

public:
    std::atomic<bool> destroyed{false};

private:
    COrxReactorThreadTask *m_pTask;
    int m_fd;
};

// Owns both ends; -1 marks an end that is not open. A test that closes an end early sets it to -1,
// or the destructor would close the same number again, which may belong to another socket by then.
struct SocketPair {
    int a = -1, b = -1;
    SocketPair()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            a = fds[0];
            b = fds[1];
        }
    }
    ~SocketPair()
    {
        if (a >= 0)
            ::close(a);
        if (b >= 0)
            ::close(b);
    }
};

class ReactorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ManualDriver();
        // The flag lives in the fixture, so TearDown can still read it after the task object is
        // gone.
        m_hooks.destroyed = &m_destroyed;
        m_pTask = new CProbeReactorTask(&m_hooks);
        ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(m_pTask, 50, 0, true));
        // An empty closure that comes back with 0 shows that the task's thread is up and serving
        // its queue before the test body starts.
        ASSERT_EQ(0, RunOn(m_pTask, [] {}));
    }
    void TearDown() override
    {
        // Once the flag is set, m_pTask is no longer touched.
        if (!m_destroyed.load()) {
            EXPECT_EQ(0, m_pTask->SyncExit());
            // The task holds pointers to m_hooks and m_destroyed, so the fixture has to outlast
            // it.
            EXPECT_TRUE(WaitFor([&] { return m_destroyed.load(); }));
        }
    }
    int Regist(CServiceHandler *h, unsigned long mask)
    {
        // The tests expect 0 or -1, so -2 left in place means the closure never ran. Capturing rc
        // by reference works because RunOn returns only after the closure has.
        int rc = -2;
        RunOn(m_pTask, [&] { rc = m_pTask->RegistHandler(h, mask); });
        return rc;
    }
    int UnRegist(CServiceHandler *h, unsigned long mask)
    {
        int rc = -2;
        RunOn(m_pTask, [&] { rc = m_pTask->UnRegistHandler(h, mask); });
        return rc;
    }

    ProbeHooks m_hooks;
    std::atomic<bool> m_destroyed{false};
    CProbeReactorTask *m_pTask = nullptr;
};

} // namespace

// The 64-object limit of a Windows wait is not the table's: a crowd of idle sockets leaves
// room for more, and the newest handler still hears its peer.
TEST_F(ReactorTest, TableGrowsPastSixtyFourAndTheLastHandlerHearsItsPeer)
{
    // Each pair takes two descriptors, so 300 pairs need 600 from the process's limit.
    const int count = 300;
    std::vector<std::unique_ptr<SocketPair>> pairs;
    // Declared after the pairs and therefore destroyed first: no handler outlives its socket.
    std::vector<std::unique_ptr<CSockHandler>> handlers;
    for (int i = 0; i < count; ++i) {
        pairs.emplace_back(new SocketPair);
        handlers.emplace_back(new CSockHandler(m_pTask, pairs.back()->a));
    }
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(0, Regist(handlers[i].get(), ORX_READ_MASK)) << i;
    // The extra one is the queue's own entry at position 0. Handler i therefore sits at i + 1, and
    // the last one, index 299, at 300.
    EXPECT_EQ(count + 1, m_pTask->GetHandlerCount());
    EXPECT_EQ(count, handlers[count - 1]->GetSlotIndex());
    ASSERT_EQ(1, ::write(pairs[count - 1]->b, "z", 1));
    EXPECT_TRUE(WaitFor([&] { return handlers[count - 1]->inputs.load() >= 1; }));
    // Handler 70 sits at position 71, so an entry in the middle of the grown table is checked as
    // well as the newest one.
    ASSERT_EQ(1, ::write(pairs[70]->b, "y", 1));
    EXPECT_TRUE(WaitFor([&] { return handlers[70]->inputs.load() >= 1; }));
    // Removal goes from the front, so the table has to keep filling holes with entries from its
    // end while it shrinks.
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(0, UnRegist(handlers[i].get(), ORX_ALL_EVENTS_MASK));
    EXPECT_EQ(1, m_pTask->GetHandlerCount());
}

TEST_F(ReactorTest, RemovalCompactsAndMasksChangeInPlace)
{
    SocketPair p[4];
    std::vector<std::unique_ptr<CSockHandler>> h;
    for (auto &sp : p) {
        h.emplace_back(new CSockHandler(m_pTask, sp.a));
        ASSERT_EQ(0, Regist(h.back().get(), ORX_READ_MASK));
    }
    // Positions: 0 the queue, then the four handlers at 1 to 4.
    ASSERT_EQ(5, m_pTask->GetHandlerCount());
    EXPECT_EQ(2, h[1]->GetSlotIndex());
    EXPECT_EQ(0, Regist(h[1].get(), ORX_READ_MASK));  // nothing new
    EXPECT_EQ(5, m_pTask->GetHandlerCount());
    EXPECT_EQ(0, Regist(h[0].get(), ORX_WRITE_MASK));  // same position, write added
    EXPECT_EQ(1, h[0]->GetSlotIndex());
    // A fresh socket has room in its send buffer, so the added write bit yields a handle_output
    // call without any traffic.
    EXPECT_TRUE(WaitFor([&] { return h[0]->outputs.load() == 1; }));

    // The handler is registered for reading only. The failed call leaves its entry as it was,
    // which the next removal relies on.
    EXPECT_EQ(-1, UnRegist(h[1].get(), ORX_WRITE_MASK));  // nothing to clear
    // Bit 512: out of the table without handle_close; the last handler moves into the hole.
    EXPECT_EQ(0, UnRegist(h[1].get(), ORX_READ_MASK | ORX_DONT_CALL_MASK));
    EXPECT_EQ(0, h[1]->closes.load());
    EXPECT_EQ(-1, h[1]->GetSlotIndex());
    // The order was queue, h0, h1, h2, h3. With h1 gone from position 2 it is queue, h0, h3, h2,
    // so h2 keeps position 3 and only h3 gets a new index.
    EXPECT_EQ(2, h[3]->GetSlotIndex());
    EXPECT_EQ(h[3].get(), m_pTask->GetHandlerAt(2));
    EXPECT_EQ(4, m_pTask->GetHandlerCount());
    EXPECT_EQ(-1, UnRegist(h[1].get(), ORX_READ_MASK));  // not in the table any more

    // The moved handler still hears its socket at its new position.
    ASSERT_EQ(2, ::write(p[3].b, "hi", 2));
    EXPECT_TRUE(WaitFor([&] { return h[3]->inputs.load() >= 1; }));

    // Without 512, the last bit out calls handle_close.
    EXPECT_EQ(0, UnRegist(h[2].get(), ORX_READ_MASK));
    // No wait is needed: the removal ran to its end on the task's thread before UnRegist returned,
    // handle_close included.
    EXPECT_EQ(1, h[2]->closes.load());
    EXPECT_EQ(0, UnRegist(h[0].get(), ORX_READ_MASK));  // write stays
    EXPECT_EQ(0, h[0]->closes.load());
    EXPECT_EQ(0, UnRegist(h[0].get(), ORX_ALL_EVENTS_MASK));
    EXPECT_EQ(0, UnRegist(h[3].get(), ORX_ALL_EVENTS_MASK));
    EXPECT_EQ(1, m_pTask->GetHandlerCount());
}

TEST_F(ReactorTest, CloseAfterInputReadsTheRestThenClosesOnce)
{
    SocketPair p;
    CSockHandler h(m_pTask, p.a);
    // The handler leaves the table during handle_close, so no entry points at this stack object
    // when the test ends.
    h.unregisterOnClose = true;
    ASSERT_EQ(0, Regist(&h, ORX_READ_MASK));
    // The bytes and the close may both be pending when the reactor next looks. The three bytes
    // must still be read before the close is delivered.
    ASSERT_EQ(3, ::write(p.b, "abc", 3));
    ::close(p.b);
    p.b = -1;
    EXPECT_TRUE(WaitFor([&] { return h.closes.load() == 1; }));
    std::string got;
    RunOn(m_pTask, [&] { got = h.received; });
    EXPECT_EQ("abc", got);
    // Only a lower bound holds: the data and the end of the stream may arrive in one wake-up or in
    // two.
    EXPECT_GE(h.inputs.load(), 1);
    EXPECT_EQ(-1, h.GetSlotIndex());
    // Gives the task another turn, in which a repeated handle_close would show up in the count
    // below.
    RunOn(m_pTask, [] {});
    EXPECT_EQ(1, h.closes.load());
    EXPECT_FALSE(h.destroyed.load());
    EXPECT_EQ(1, h.GetRefNum());
}

TEST_F(ReactorTest, HandlerThatReleasesItselfOnCloseIsNotCalledAgain)
{
    SocketPair p;
    CSockHandler h(m_pTask, p.a);
    // The owner's reference goes when the peer's data is read at close.
    h.onInput = [&](CSockHandler *self) {
        char buf[16];
        while (::recv(p.a, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
        // The release must happen once only; a later call would give up a reference the test no
        // longer has.
        if (self->inputs.load() == 1) {
            // Comes before the release, because the task still needs a live handler to take it out
            // of the table.
            m_pTask->UnRegistHandler(self, ORX_ALL_EVENTS_MASK);
            self->ReleaseServiceHandler();
        }
        return 0;
    };
    ASSERT_EQ(0, Regist(&h, ORX_READ_MASK));
    ::close(p.b);
    p.b = -1;
    EXPECT_TRUE(WaitFor([&] { return h.destroyed.load(); }));
    RunOn(m_pTask, [] {});
    EXPECT_EQ(0, h.closes.load());  // released before handle_close was due
}

TEST_F(ReactorTest, IdleWritableSocketDoesNotSpin)
{
    SocketPair p;
    CSockHandler h(m_pTask, p.a);
    ASSERT_EQ(0, Regist(&h, ORX_READ_MASK | ORX_WRITE_MASK));
    EXPECT_TRUE(WaitFor([&] { return h.outputs.load() == 1; }));
    // Taken after the first handle_output, so the start-up wake-ups do not count.
    int idles = m_hooks.idles.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1, h.outputs.load());
    // One more sleep is allowed: the output count rises inside the callback, before that turn of
    // the loop has ended. A task woken again and again by the writable socket would go far past
    // this in 100 ms.
    EXPECT_LE(m_hooks.idles.load() - idles, 1);
    // Traffic still comes through.
    ASSERT_EQ(1, ::write(p.b, "x", 1));
    EXPECT_TRUE(WaitFor([&] { return h.inputs.load() == 1; }));
    ASSERT_EQ(0, UnRegist(&h, ORX_ALL_EVENTS_MASK));
}

TEST_F(ReactorTest, ThousandQueuedBlocksDrainInOneWakeUp)
{
    std::atomic<bool> release(false), holding(false);
    // PostRun does not wait for the closure. RunOn would hang here, since the closure ends only
    // when this thread sets release.
    ASSERT_EQ(0, PostRun(m_pTask, [&] {
        holding = true;
        WaitFor([&] { return release.load(); });
    }));
    ASSERT_TRUE(WaitFor([&] { return holding.load(); }));
    // The task is stuck inside the closure at this point, so the count cannot move while the
    // blocks are queued.
    int idles = m_hooks.idles.load();
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(0, m_pTask->PostOrxMessage(MakeMsg(6000, COrxMsgAddr(0, 0, 0, 0), i), true));
    release = true;
    EXPECT_TRUE(WaitFor([&] { return m_hooks.msgs.load() == 1000; }));
    // One wake-up ends with the held closure (the queue was empty when it was taken), the
    // next takes all 1000 blocks; then the task sleeps.
    EXPECT_TRUE(WaitFor([&] { return m_hooks.idles.load() >= idles + 2; }));
    // Leaves time for a surplus wake-up to appear before the exact count is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(idles + 2, m_hooks.idles.load());
}

TEST_F(ReactorTest, OnlyMinusOneEndsAReactorTask)
{
    // Tries a positive result and a negative one other than -1.
    m_hooks.onCtrl = [](CAsyncCtrlMsg *msg) { return msg->GetMsgType() == 45601 ? 1 : -2; };
    CAsyncCtrlMsg one(45601);
    ASSERT_EQ(0, m_pTask->PostOrxMessage(&one, true));
    ASSERT_EQ(0, RunOn(m_pTask, [] {}));
    EXPECT_FALSE(m_destroyed.load());
}

TEST_F(ReactorTest, LoopbackTcpAcceptReadConnectAndClose)
{
    int ls = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind picks a free one. getsockname then writes it back into addr, which
    // both connects below use.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(ls, reinterpret_cast<sockaddr *>(&addr), sizeof addr));
    ASSERT_EQ(0, ::listen(ls, 8));
    socklen_t len = sizeof addr;
    ::getsockname(ls, reinterpret_cast<sockaddr *>(&addr), &len);

    std::vector<std::unique_ptr<CSockHandler>> accepted;  // touched on the task's thread
    std::atomic<int> acceptedCount(0);
    CSockHandler acceptor(m_pTask, ls);
    acceptor.onInput = [&](CSockHandler *) {
        int fd;
        while ((fd = ::accept(ls, nullptr, nullptr)) >= 0) {
            accepted.emplace_back(new CSockHandler(m_pTask, fd));
            accepted.back()->unregisterOnClose = true;
            m_pTask->RegistHandler(accepted.back().get(), ORX_READ_MASK);
            // Raised last, so a test thread that sees 1 finds the handler already stored and
            // registered.
            ++acceptedCount;
        }
        return 0;
    };
    ASSERT_EQ(0, Regist(&acceptor, ORX_ACCEPT_MASK));

    // A connector on the same task learns the outcome through handle_output.
    int cs = ::socket(AF_INET, SOCK_STREAM, 0);
    ::fcntl(cs, F_SETFL, ::fcntl(cs, F_GETFL) | O_NONBLOCK);
    int rc = ::connect(cs, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    // A non-blocking connect may finish at once or report EINPROGRESS; the handler is told the
    // outcome in both cases.
    ASSERT_TRUE(rc == 0 || errno == EINPROGRESS);
    CSockHandler connector(m_pTask, cs);
    ASSERT_EQ(0, Regist(&connector, ORX_CONNECT_MASK));
    EXPECT_TRUE(WaitFor([&] { return connector.outputs.load() == 1; }));
    EXPECT_EQ(0, connector.closes.load());
    EXPECT_TRUE(WaitFor([&] { return acceptedCount.load() == 1; }));

    ASSERT_EQ(5, ::send(cs, "hello", 5, 0));
    std::string got;
    // TCP may deliver the five bytes in pieces, so the copy is repeated until the whole word is
    // there.
    EXPECT_TRUE(WaitFor([&] {
        RunOn(m_pTask, [&] { got = accepted[0]->received; });
        return got == "hello";
    }));
    // The handler goes before its descriptor is closed, so the table never holds a number the
    // system could hand out again.
    ASSERT_EQ(0, UnRegist(&connector, ORX_ALL_EVENTS_MASK));
    ::close(cs);
    EXPECT_TRUE(WaitFor([&] { return accepted[0]->closes.load() == 1; }));

    // A refused connect reaches handle_close with its error.
    ::close(ls);
    ASSERT_EQ(0, UnRegist(&acceptor, ORX_ALL_EVENTS_MASK));
    int rs = ::socket(AF_INET, SOCK_STREAM, 0);
    ::fcntl(rs, F_SETFL, ::fcntl(rs, F_GETFL) | O_NONBLOCK);
    // The result is not checked, because the refusal is observed through the handler. With the
    // listener closed, nothing accepts on this port.
    rc = ::connect(rs, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    CSockHandler refused(m_pTask, rs);
    refused.unregisterOnClose = true;
    ASSERT_EQ(0, Regist(&refused, ORX_CONNECT_MASK));
    EXPECT_TRUE(WaitFor([&] { return refused.closes.load() == 1; }));
    EXPECT_EQ(0, refused.outputs.load());
    ::close(rs);
    // Handlers leave the table before they and their sockets go.
    RunOn(m_pTask, [&] {
        for (auto &h : accepted)
            m_pTask->UnRegistHandler(h.get(), ORX_ALL_EVENTS_MASK);
    });
    // The handlers do not own their descriptors, so the accepted ones are closed here, after the
    // table has let go of them.
    for (auto &h : accepted)
        ::close(h->get_handle());
}
