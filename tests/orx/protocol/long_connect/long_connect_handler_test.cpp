// The framed socket handler on a reactor task over socket pairs: platform-message frames cut
// at every split point, the read buffer's growth, bad lengths, a release inside the cutter,
// and the send queue (no socket, partial writes, write errors, reconnection, the item and
// byte limits).
#include "orx/protocol/long_connect/long_connect_handler.h"
#include "orx/protocol/long_connect/orx_msg_frame.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log_impl.h"
#include "orx/msg/orx_msg.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_tasks.h"

using namespace orx_test;

namespace {

// Cuts platform messages; records them. Lives on the task's thread; the test reads it there.
class CTestHandler : public CLongConnectHandler {
public:
    // The fd goes to the base class. The task is kept because both registration overrides forward
    // to it, so it must outlive the handler.
    CTestHandler(COrxReactorThreadTask *task, int fd) : CLongConnectHandler(fd), m_pTask(task) {}

    // Notes the mask before passing it on, so a test can check the last request whatever the task
    // answered.
    int RegistHandler(unsigned long mask) override
    {
        regs.push_back(mask);
        return m_pTask->RegistHandler(this, mask);
    }
    int UnRegistHandler(unsigned long mask) override
    {
        unregs.push_back(mask);
        return m_pTask->UnRegistHandler(this, mask);
    }
    void OnReadError() override
    {
        ++readErrors;
        if (releaseOnError)
            ReleaseServiceHandler();
    }
    void OnSendError() override { ++sendErrors; }
    // Runs on the task's thread. The cutter sets msg only when it produced a message; otherwise
    // nothing is recorded and its result and count go back to the base unchanged.
    int OnGetMessage(char *buffer, int length, int &count) override
    {
        COrxMsg *msg = nullptr;
        int rc = ORX::OrxCutMsgFrame(buffer, length, count, msg);
        if (msg) {
            // The body is copied by its length, so zero bytes survive and the record stays valid
            // once the message is freed on the next line.
            frames.emplace_back(msg->GetMsgType(), std::string(msg->GetMessageBodyPtr(), msg->GetBodyLen()));
            ORX::FreeOrxMsg(msg);
            // The size is at least 1 here, so the default releaseAtFrame of 0 never matches.
            if (releaseAtFrame == static_cast<int>(frames.size()))
                ReleaseServiceHandler();  // the owner lets go during the call
        }
        // After a release only this local is used, no member of the handler.
        return rc;
    }
    using CLongConnectHandler::ReadErrorProc;

    std::vector<unsigned long> regs, unregs;
    std::vector<std::pair<int, std::string>> frames;
    std::atomic<int> readErrors{0}, sendErrors{0};
    int releaseAtFrame = 0;
    bool releaseOnError = false;
    // Static, so it can be read after the handler is gone. It adds up over all tests, so compare
    // it with a value taken beforehand.
    static std::atomic<int> destroyed;

private:
    // Deletes the object itself, so a handler must come from new. The count goes up before the
    // delete, so a thread that sees the new count may still be ahead of the destructor.
    void Destroy() override
    {
        ++destroyed;
        delete this;
    }
    COrxReactorThreadTask *m_pTask;
};
std::atomic<int> CTestHandler::destroyed{0};

// End a is handed to a handler, and the destructor closes only b; closing a here as well could hit
// a descriptor number already reused.
struct Pair {
    int a = -1, b = -1;
    Pair()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            a = fds[0];
            b = fds[1];
        }
    }
    ~Pair()
    {
        if (b >= 0)
            ::close(b);
    }
};

// Appends v with its highest byte first: 29 becomes 00 00 00 1d.
void Put32(std::string &s, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(static_cast<char>(v >> shift));
}

// One platform-message frame as the wire carries it.
std::string Frame(int type, const std::string &body)
{
    std::string f;
    // The length counts the header too: 4 bytes of length, 4 of type and 8 pairs of 2 bytes make
    // 24, so "hello" gives 29.
    Put32(f, static_cast<uint32_t>(24 + body.size()));
    Put32(f, static_cast<uint32_t>(type));
    for (int i = 0; i < 8; ++i)
        f.append("\0\1", 2);
    // The explicit 2 is needed because the literal starts with a zero byte and would otherwise
    // append nothing.
    return f + body;
}

// Collects across polls without blocking. On a time-out it returns what came so far, and it may
// return more than want, so callers compare the whole content.
std::string ReadAll(int fd, size_t want)
{
    std::string out;
    char buf[65536];
    WaitFor([&] {
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            out.append(buf, static_cast<size_t>(n));
        return out.size() >= want;
    });
    return out;
}

class LongConnectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestNode();
        ManualDriver();
        // Set before the task is created, as the task reports its destruction through this
        // pointer.
        m_hooks.destroyed = &m_gone;
        m_pTask = new CProbeReactorTask(&m_hooks);
        ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(m_pTask, 61, 0, true));
        // An empty closure that comes back shows the task is up and handling messages before a
        // test uses it.
        ASSERT_EQ(0, RunOn(m_pTask, [] {}));
        COrxLogImpl::LazyInstance()->Files().SetGrade(ORX_LOG_RUN, LOG_GRADE_FINE);
    }
    void TearDown() override
    {
        EXPECT_EQ(0, m_pTask->SyncExit());
        // m_gone is a member of the fixture, so the fixture must not go away before the task has
        // raised it.
        EXPECT_TRUE(WaitFor([&] { return m_gone.load(); }));
    }
    // Closures capture the test's locals by reference, which works because the call returns only
    // after they ran. An ASSERT inside one leaves just that closure, not the test.
    template <class F>
    void On(F fn)
    {
        ASSERT_EQ(0, RunOn(m_pTask, std::function<void()>(fn)));
    }
    // The handler is built on the test's thread but registered on the task's, and from then on its
    // state is read only there.
    CTestHandler *Attach(int fd)
    {
        CTestHandler *h = new CTestHandler(m_pTask, fd);
        On([&] { h->RegistHandler(ORX_READ_MASK); });
        return h;
    }
    void Release(CTestHandler *h)
    {
        On([&] { h->ReleaseServiceHandler(); });
    }
    // Waits until the task has read everything waiting on its socket fd.
    void Drained(int fd)
    {
        WaitFor([&] {
            int pending = 0;
            ::ioctl(fd, FIONREAD, &pending);  // bytes the task has not read yet
            return pending == 0;
        });
        // An empty socket only means the bytes were taken, perhaps not yet cut. This closure runs
        // after the read callback in progress, so the frames are recorded when it returns.
        On([] {});
    }

    ProbeHooks m_hooks;
    std::atomic<bool> m_gone{false};
    CProbeReactorTask *m_pTask = nullptr;
};

} // namespace

TEST_F(LongConnectTest, FramesAreDeliveredOnceWholeAtEverySplitAndTheBufferOnlyGrows)
{
    const std::string big(200000, 'x');
    const std::vector<std::pair<int, std::string>> small = {{1, ""}, {2, "hello"}, {4, "abc"}, {5, std::string(1000, 'y')}};
    const std::vector<std::pair<int, std::string>> all = {
        {1, ""}, {2, "hello"}, {3, big}, {4, "abc"}, {5, std::string(1000, 'y')}};
    // Byte by byte (also inside the length field), odd chunks, several frames per read.
    struct Case {
        // The chunks of 1 and 3 leave out the big frame, which would need up to 200024 separate
        // writes. With 60000 the 201128-byte stream takes four writes: the first carries two whole
        // frames and the start of the big one, the last its end and both small ones.
        size_t chunk;
        const std::vector<std::pair<int, std::string>> *sent;
    } cases[] = {{1, &small}, {3, &small}, {1021, &all}, {4099, &all}, {60000, &all}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chunk);
        const auto &sent = *c.sent;
        std::string stream;
        for (const auto &f : sent)
            stream += Frame(f.first, f.second);
        Pair p;
        CTestHandler *h = Attach(p.a);
        for (size_t pos = 0; pos < stream.size(); pos += c.chunk) {
            size_t n = std::min(c.chunk, stream.size() - pos);
            ASSERT_EQ(static_cast<ssize_t>(n), ::write(p.b, stream.data() + pos, n));
            // Without this wait, neighbouring chunks could merge in the socket and the intended
            // split points would be lost.
            Drained(p.a);
        }
        On([&] {
            ASSERT_EQ(sent.size(), h->frames.size());
            for (size_t i = 0; i < sent.size(); ++i) {
                EXPECT_EQ(sent[i].first, h->frames[i].first);
                EXPECT_TRUE(sent[i].second == h->frames[i].second) << i;
            }
            EXPECT_EQ(0, h->readErrors.load());
            // 200024 bytes rounded up to 2048, kept for the small frames after it.
            EXPECT_EQ(&sent == &all ? 200704 : 102400, h->GetReadBuffer().GetSize());
            EXPECT_EQ(0, h->GetReadBuffer().GetHeld());
        });
        Release(h);
    }
}

TEST_F(LongConnectTest, LengthsBelowTheHeaderOrAboveTheCapAreReadErrors)
{
    struct Case {
        uint32_t length;
        // 24 is the bare header and 10485760 is 10 * 1024 * 1024, so both limits are tested on
        // each side. 0xFFFFFFF0 would be -16 if taken as a signed 32-bit number.
        bool valid;
    } cases[] = {{0, false}, {23, false}, {24, true}, {10485760, true}, {10485761, false}, {0xFFFFFFF0u, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        Pair p;
        CTestHandler *h = Attach(p.a);
        std::string f;
        Put32(f, c.length);
        Put32(f, 77);
        // Completes the 24-byte header and sends no body: length 24 is a whole frame, while
        // 10485760 is valid but still waits for the rest.
        f.append(16, '\0');
        ASSERT_EQ(static_cast<ssize_t>(f.size()), ::write(p.b, f.data(), f.size()));
        Drained(p.a);
        // releaseOnError is left false, so the handler is still there to be inspected after a bad
        // length.
        On([&] {
            EXPECT_EQ(c.valid ? 0 : 1, h->readErrors.load());
            EXPECT_EQ(c.length == 24 ? 1u : 0u, h->frames.size());
            // A valid large frame waits in a buffer grown to its size; nothing larger is made.
            EXPECT_LE(h->GetReadBuffer().GetSize(), 10487808);
        });
        Release(h);
    }
}

TEST_F(LongConnectTest, ReleaseInsideTheCutterStopsTheOffer)
{
    Pair p;
    CTestHandler *h = Attach(p.a);
    h->releaseAtFrame = 1;
    const int before = CTestHandler::destroyed.load();
    // One write puts all three frames before the cutter together, so frames 2 and 3 are at hand
    // when the first one releases the handler.
    std::string s = Frame(1, "a") + Frame(2, "b") + Frame(3, "c");
    ASSERT_EQ(static_cast<ssize_t>(s.size()), ::write(p.b, s.data(), s.size()));
    // Destroyed once the reactor lets go; the later frames were never offered.
    EXPECT_TRUE(WaitFor([&] { return CTestHandler::destroyed.load() == before + 1; }));
    // The count rises before the delete. This waits until the callback is over, so the read below
    // finds the socket closed. The handler is gone, so there is no Release here.
    On([] {});
    char c;
    EXPECT_EQ(0, ::read(p.b, &c, 1));  // its socket was closed
}

TEST_F(LongConnectTest, WithoutASocketBlocksWaitAndGoOutWholeAndInOrder)
{
    CTestHandler *h = new CTestHandler(m_pTask, ACE_INVALID_HANDLE);
    std::string expect;
    On([&] {
        for (int i = 0; i < 50; ++i) {
            std::string block = Frame(i, std::string(static_cast<size_t>(i) * 37, char('a' + i % 26)));
            // 3 means the whole block was queued and nothing written.
            EXPECT_EQ(3, h->SendHandlerMessage(block.data(), static_cast<uint32_t>(block.size())));
            expect += block;
        }
        EXPECT_EQ(50u, h->GetCachedMessageNum());
    });
    Pair p;
    On([&] {
        // The handle comes first: both the registration and the flush need a socket to work on.
        h->set_handle(p.a);
        h->RegistHandler(ORX_READ_MASK);
        h->SendCacheMessage();
    });
    EXPECT_TRUE(expect == ReadAll(p.b, expect.size()));
    On([&] { EXPECT_EQ(0u, h->GetCachedMessageNum()); });
    Release(h);
}

TEST_F(LongConnectTest, TheQueueRefusesThe10241stItemAndBlocksBeyondTheByteCap)
{
    orxtest::LogCapture log;
    CTestHandler *h = new CTestHandler(m_pTask, ACE_INVALID_HANDLE);
    On([&] {
        for (int i = 0; i < CLongConnectHandler::MAX_CACHED_ITEMS; ++i)
            ASSERT_EQ(3, h->SendHandlerMessage("x", 1));
        // A refused block leaves the queue as it was, so the count below stays at 10240.
        EXPECT_EQ(-1, h->SendHandlerMessage("x", 1));
        EXPECT_EQ(10240u, h->GetCachedMessageNum());
    });
    EXPECT_NE(std::string::npos, log.Lines().find("too much cached buffer in queue"));
    Release(h);

    h = new CTestHandler(m_pTask, ACE_INVALID_HANDLE);
    On([&] {
        h->SetMaxCachedBytes(1000);
        std::string block(400, 'z');
        EXPECT_EQ(3, h->SendHandlerMessage(block.data(), 400));
        EXPECT_EQ(3, h->SendHandlerMessage(block.data(), 400));
        // 800 bytes are held and 400 more would make 1200, above the cap of 1000. The refused
        // block is not counted.
        EXPECT_EQ(-1, h->SendHandlerMessage(block.data(), 400));
        EXPECT_EQ(800u, h->GetCachedBytes());
    });
    Release(h);
}

TEST_F(LongConnectTest, APartialWriteQueuesTheRestAndTheWritableEventDrainsIt)
{
    Pair p;
    // A small send buffer and a peer that is not reading yet keep the 1 MiB block from going out
    // in one write.
    int small = 4096;
    ::setsockopt(p.a, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    CTestHandler *h = Attach(p.a);
    std::string block(1 << 20, '\0');
    // The pattern repeats only every 256 bytes, so most lost, doubled or shifted pieces show up in
    // the comparison.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 7);
    // All of this is one closure, so the task cannot handle a writable event in between and the
    // queue stays as the send left it.
    On([&] {
        EXPECT_EQ(1, h->SendHandlerMessage(block.data(), static_cast<uint32_t>(block.size())));
        EXPECT_EQ(1u, h->GetCachedMessageNum());
        EXPECT_EQ(ORX_WRITE_MASK, h->regs.back());
        // Behind a queued block a new one waits its turn.
        EXPECT_EQ(3, h->SendHandlerMessage("tail", 4));
    });
    // Reading here makes room in the socket, which is what brings the writable events that drain
    // the queue.
    EXPECT_TRUE(block + "tail" == ReadAll(p.b, block.size() + 4));
    On([&] {
        EXPECT_EQ(0u, h->GetCachedMessageNum());
        // With the queue empty the write interest must be dropped, or a writable socket would keep
        // waking the reactor.
        EXPECT_EQ(static_cast<unsigned long>(ORX_WRITE_MASK | ORX_DONT_CALL_MASK), h->unregs.back());
    });
    Release(h);
}

TEST_F(LongConnectTest, AWriteErrorHandsTheBlockBackToTheCaller)
{
    Pair p;
    CTestHandler *h = Attach(p.a);
    ::shutdown(p.b, SHUT_RDWR);
    On([&] {
        // 1 and 3 mean the handler holds data of the block; -1 leaves it with the caller, who
        // would send it twice if it were queued as well.
        EXPECT_EQ(-1, h->SendHandlerMessage("lost?", 5));
        EXPECT_EQ(1, h->sendErrors.load());
        EXPECT_EQ(0u, h->GetCachedMessageNum());  // not kept to be freed with the handler
    });
    Release(h);
}

TEST_F(LongConnectTest, AHalfWrittenBlockGoesOutFromItsFirstByteAfterReconnection)
{
    Pair first;
    int small = 4096;
    ::setsockopt(first.a, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    CTestHandler *h = Attach(first.a);
    std::string block(300000, 'q');
    // Marks the first byte, the only one that is not 'q', so the comparison shows where the resent
    // block begins.
    block[0] = 'S';
    On([&] {
        EXPECT_EQ(1, h->SendHandlerMessage(block.data(), static_cast<uint32_t>(block.size())));
        // In the same closure as the send, so no writable event can push out more of the block
        // before the break.
        h->ReadErrorProc();  // the connection broke
        h->Reset();
        EXPECT_EQ(1u, h->GetCachedMessageNum());
    });
    Pair second;
    On([&] {
        h->set_handle(second.a);
        h->RegistHandler(ORX_READ_MASK);
        h->SendCacheMessage();
    });
    std::string got = ReadAll(second.b, block.size());
    // Had the send resumed where the first socket stopped, fewer than 300000 bytes would arrive
    // here.
    EXPECT_EQ(block.size(), got.size());
    EXPECT_TRUE(block == got);
    Release(h);
}
