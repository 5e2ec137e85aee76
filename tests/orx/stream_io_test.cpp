// One-shot and send-all socket I/O over loopback connections.
#include "orx/orx_appmanager.h"
#include "orx/stream_io.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A connected pair of TCP sockets on 127.0.0.1.
struct CTcpPair {
    // bufferSize > 0 fixes both ends' buffers before the connection is made.
    explicit CTcpPair(int bufferSize = 0)
    {
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        // The accepted socket takes its receive buffer size from the listener, so the size is set
        // there rather than on the server end after accept.
        if (bufferSize > 0) {
            ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
            ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
        }
        // The port stays zero, so bind picks a free one and getsockname reads it back into the
        // same address for connect to use.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
        ::connect(client, reinterpret_cast<sockaddr *>(&a), sizeof a);
        // One thread can make both ends: the backlog completes the connection, so connect returns
        // before accept is called.
        server = ::accept(listener, nullptr, nullptr);
        ::close(listener);
    }
    ~CTcpPair()
    {
        // A test that closes an end itself sets it to -1, which keeps the descriptor from being
        // closed a second time here.
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }
    int client = -1;
    int server = -1;
};

void NonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Atomic because the handler adds to it on the interrupted thread while the test thread reads it.
std::atomic<int> g_signals{0};
void OnSignal(int) { ++g_signals; }

} // namespace

TEST(StreamIo, SendOnceReportsFullBuffersAndBadHandles)
{
    CTcpPair pair;
    ASSERT_GE(pair.server, 0);
    NonBlocking(pair.client);
    char chunk[65536];
    std::memset(chunk, 'x', sizeof chunk);
    EXPECT_EQ(SendOrxMessage(chunk, 0, ACE_INVALID_HANDLE), -1);
    int sent, total = 0;
    // Nobody reads the server end, so accepted bytes pile up until both sockets' buffers are full;
    // on a blocking client the last call would wait forever.
    while ((sent = SendOrxMessage(chunk, sizeof chunk, pair.client)) > 0)
        total += sent;
    EXPECT_EQ(sent, 0); // full: nothing sent, try later
    EXPECT_GT(total, 0);

    ::close(pair.server); // the peer is gone: an error, never SIGPIPE
    pair.server = -1;
    int r = 0;
    // The first calls may still return 0 while the buffers are full and the reset has not been
    // seen, so only -1 ends the loop early.
    for (int i = 0; i < 100 && r != -1; ++i)
        r = SendOrxMessage(chunk, sizeof chunk, pair.client);
    EXPECT_EQ(r, -1);
}

TEST(StreamIo, RecvOnce)
{
    CTcpPair pair;
    NonBlocking(pair.server);
    char buf[16];
    EXPECT_EQ(StreamRecv(buf, sizeof buf, pair.server), 0); // nothing yet
    ASSERT_EQ(::send(pair.client, "abc", 3, 0), 3);
    int n = 0;
    for (int i = 0; i < 1000 && n == 0; ++i)
        n = StreamRecv(buf, sizeof buf, pair.server);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    ::close(pair.client);
    pair.client = -1;
    int r = 0;
    // Here 0 means nothing yet and -1 means closed, unlike plain recv, where 0 marks the peer's
    // close.
    for (int i = 0; i < 1000 && r == 0; ++i)
        r = StreamRecv(buf, sizeof buf, pair.server);
    EXPECT_EQ(r, -1); // the peer closed
    EXPECT_EQ(StreamRecv(buf, sizeof buf, -1), -1);
}

TEST(StreamIo, SendAllDeliversEveryByteOnceUnderInterruptedCalls)
{
    COrxAppManager app; // not exiting: interrupted calls go on
    COrxAppManager::Instance(&app);
    struct sigaction sa {};
    sa.sa_handler = &OnSignal; // no SA_RESTART: blocked calls fail with EINTR
    struct sigaction old {};
    ::sigaction(SIGUSR1, &sa, &old);

    // The buffers are far smaller than the 4 MiB payload, so the sender has to wait for room many
    // times.
    CTcpPair pair(65536);
    NonBlocking(pair.client);
    const size_t size = 4 << 20;
    std::vector<unsigned char> data(size);
    // The i / 251 term stops the pattern repeating every 256 bytes: index 0 gives 0, but index 256
    // gives 1792 + 1, which is 1 as a byte. A lost or doubled block therefore shows up in the
    // comparison.
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<unsigned char>(i * 7 + i / 251);

    std::atomic<bool> done{false};
    // Starts at 1 so that the expected 0 can only come from the call; it is read after the join.
    int result = 1;
    std::thread sender([&] {
        result = SendOrxMessage_n(data.data(), static_cast<unsigned>(size), pair.client);
        done = true;
    });
    pthread_t target = sender.native_handle();
    std::thread noise([&] {
        while (!done) {
            ::pthread_kill(target, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    std::vector<unsigned char> got;
    got.reserve(size);
    unsigned char buf[1024]; // a slow reader keeps the sender waiting
    while (got.size() < size) {
        ssize_t n = ::recv(pair.server, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.insert(got.end(), buf, buf + n);
    }
    sender.join();
    noise.join();
    ::sigaction(SIGUSR1, &old, nullptr);
    // Cleared before app goes out of scope, so the instance pointer does not outlive it.
    COrxAppManager::Instance(nullptr);

    EXPECT_EQ(result, 0);
    EXPECT_GT(g_signals.load(), 0);
    ASSERT_EQ(got.size(), size);
    EXPECT_TRUE(got == data);
    // Nothing more arrives: no byte was sent twice.
    NonBlocking(pair.server);
    // The client is still open, so -1 means an empty queue; a surplus byte would give a positive
    // count.
    EXPECT_EQ(::recv(pair.server, buf, sizeof buf, 0), -1);
}
