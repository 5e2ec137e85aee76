// Winsock-style event selection over socket pairs and loopback TCP: which events are told,
// how often, and that an idle socket never wakes a waiter.
#include "platform/wsa_event/wsa_event.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

struct Pair {
    int a = -1, b = -1;
    Pair()
    {
        int fds[2];
        EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
        a = fds[0];
        b = fds[1];
    }
    ~Pair()
    {
        if (a >= 0)
            ::close(a);
        if (b >= 0)
            ::close(b);
    }
};

struct Event {
    WSAEVENT ev = WSACreateEvent();
    ~Event() { WSACloseEvent(ev); }
};

// Waits up to ms for the event and hands out what was recorded for s (0 events on time-out).
long WaitAndEnum(WSAEVENT ev, int s, unsigned long ms, int *errors = nullptr)
{
    unsigned long r = WaitForMultipleObjectsEx(1, &ev, false, ms, false);
    if (r == WAIT_TIMEOUT)
        return 0;
    EXPECT_EQ(WAIT_OBJECT_0, r);
    WSANETWORKEVENTS ne{};
    EXPECT_EQ(0, WSAEnumNetworkEvents(s, ev, &ne));
    if (errors)
        std::memcpy(errors, ne.iErrorCode, sizeof ne.iErrorCode);
    return ne.lNetworkEvents;
}

void FillUntilWouldBlock(int s)
{
    char buf[65536] = {};
    for (;;) {
        ssize_t n = ::send(s, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0) {
            ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
            return;
        }
    }
}

void Drain(int s)
{
    char buf[65536];
    while (::recv(s, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

int Listener(uint16_t &port)
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(0, ::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr));
    EXPECT_EQ(0, ::listen(s, 8));
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr *>(&addr), &len);
    port = ntohs(addr.sin_port);
    return s;
}

int StartConnect(uint16_t port)
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    int rc = ::connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    EXPECT_TRUE(rc == 0 || errno == EINPROGRESS) << std::strerror(errno);
    return s;
}

} // namespace

TEST(WsaEventObjects, ManualResetAndLowestIndex)
{
    Event e0, e1, e2;
    WSAEVENT evs[3] = {e0.ev, e1.ev, e2.ev};
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjectsEx(3, evs, false, 0, false));
    ASSERT_TRUE(WSASetEvent(e2.ev));
    ASSERT_TRUE(WSASetEvent(e1.ev));
    EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjectsEx(3, evs, false, 0, false));
    // Manual reset: still signalled until reset.
    EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjectsEx(3, evs, false, 0, false));
    ASSERT_TRUE(WSAResetEvent(e1.ev));
    EXPECT_EQ(WAIT_OBJECT_0 + 2, WaitForMultipleObjectsEx(3, evs, false, 0, false));
    ASSERT_TRUE(WSAResetEvent(e2.ev));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjectsEx(3, evs, false, 20, false));
}

TEST(WsaEventObjects, RefusesWhatItCannotWaitFor)
{
    Event e;
    WSAEVENT many[1] = {e.ev};
    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjectsEx(0, many, false, 0, false));
    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjectsEx(WSA_WAIT_EVENTS_LIMIT + 1, many, false, 0, false));
    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjectsEx(1, many, true, 0, false));
    WSAEVENT none = WSA_INVALID_EVENT;
    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjectsEx(1, &none, false, 0, false));
    EXPECT_EQ(SOCKET_ERROR, WSAEventSelect(-1, e.ev, FD_READ));
    WSANETWORKEVENTS ne;
    EXPECT_EQ(SOCKET_ERROR, WSAEnumNetworkEvents(12345, e.ev, &ne));
}

TEST(WsaEventSelect, WriteIsToldOnceAfterArmingAndIdleSocketStaysQuiet)
{
    Pair p;
    Event e;
    ASSERT_EQ(0, WSAEventSelect(p.a, e.ev, FD_READ | FD_WRITE | FD_CLOSE));
    EXPECT_EQ(FD_WRITE, WaitAndEnum(e.ev, p.a, 1000));
    // Writable but idle: no further wake-up.
    EXPECT_EQ(0, WaitAndEnum(e.ev, p.a, 50));
    // Selecting again arms it once more.
    ASSERT_EQ(0, WSAEventSelect(p.a, e.ev, FD_READ | FD_WRITE | FD_CLOSE));
    EXPECT_EQ(FD_WRITE, WaitAndEnum(e.ev, p.a, 1000));
    EXPECT_EQ(0, WaitAndEnum(e.ev, p.a, 50));
}

TEST(WsaEventSelect, WriteIsToldAgainOnlyAfterASendWouldBlock)
{
    Pair p;
    Event e;
    ASSERT_EQ(0, WSAEventSelect(p.a, e.ev, FD_WRITE | FD_CLOSE));
    ASSERT_EQ(FD_WRITE, WaitAndEnum(e.ev, p.a, 1000));
    FillUntilWouldBlock(p.a);
    EXPECT_EQ(0, WaitAndEnum(e.ev, p.a, 50));
    Drain(p.b);
    EXPECT_EQ(FD_WRITE, WaitAndEnum(e.ev, p.a, 1000));
    EXPECT_EQ(0, WaitAndEnum(e.ev, p.a, 50));
}

TEST(WsaEventSelect, ReadIsToldWhileDataWaits)
{
    Pair p;
    Event e;
    ASSERT_EQ(0, WSAEventSelect(p.a, e.ev, FD_READ | FD_CLOSE));
    EXPECT_EQ(0, WaitAndEnum(e.ev, p.a, 20));
    ASSERT_EQ(4, ::write(p.b, "abcd", 4));
    EXPECT_EQ(FD_READ, WaitAndEnum(e.ev, p.a, 1000));
    char c;
    ASSERT_EQ(1, ::read(p.a, &c, 1));
    // Data is left: told again, as after a recv on Windows.
    EXPECT_EQ(FD_READ, WaitAndEnum(e.ev, p.a, 1000));
    char rest[8];
    ASSERT_EQ(3, ::read(p.a, rest, sizeof rest));
    EXPECT_EQ(0, WaitAndEnum(e.ev, p.a, 50));
}

TEST(WsaEventSelect, CloseIsToldOnceWithTheLastData)
{
    Pair p;
    Event e;
    ASSERT_EQ(0, WSAEventSelect(p.a, e.ev, FD_READ | FD_CLOSE));
    ASSERT_EQ(3, ::write(p.b, "xyz", 3));
    ::close(p.b);
    p.b = -1;
    int errors[FD_MAX_EVENTS];
    long told = WaitAndEnum(e.ev, p.a, 1000, errors);
    EXPECT_EQ(FD_READ | FD_CLOSE, told);
    EXPECT_EQ(0, errors[FD_CLOSE_BIT]);
    // The leftover data is offered until read; the close never again.
    EXPECT_EQ(FD_READ, WaitAndEnum(e.ev, p.a, 1000));
    char buf[8];
    ASSERT_EQ(3, ::read(p.a, buf, sizeof buf));
    EXPECT_EQ(0, WaitAndEnum(e.ev, p.a, 50));
}

TEST(WsaEventSelect, SelectionMovesAndCloseDropsIt)
{
    Pair p;
    Event e1, e2;
    ASSERT_EQ(0, WSAEventSelect(p.a, e1.ev, FD_READ | FD_CLOSE));
    ASSERT_EQ(0, WSAEventSelect(p.a, e2.ev, FD_READ | FD_CLOSE));
    ASSERT_EQ(1, ::write(p.b, "q", 1));
    WSAEVENT both[2] = {e1.ev, e2.ev};
    EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjectsEx(2, both, false, 1000, false));
    WSANETWORKEVENTS ne;
    EXPECT_EQ(SOCKET_ERROR, WSAEnumNetworkEvents(p.a, e1.ev, &ne));
    ASSERT_EQ(0, WSAEnumNetworkEvents(p.a, e2.ev, &ne));
    EXPECT_EQ(FD_READ, ne.lNetworkEvents);
    // Unselected (mask 0): nothing is told any more.
    ASSERT_EQ(0, WSAEventSelect(p.a, e2.ev, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjectsEx(2, both, false, 30, false));
}

TEST(WsaEventSelect, LoopbackAcceptConnectOnceAndReset)
{
    uint16_t port = 0;
    int ls = Listener(port);
    Event le, ce;
    ASSERT_EQ(0, WSAEventSelect(ls, le.ev, FD_ACCEPT | FD_CLOSE));
    EXPECT_EQ(0, WaitAndEnum(le.ev, ls, 20));

    int cs = StartConnect(port);
    ASSERT_EQ(0, WSAEventSelect(cs, ce.ev, FD_CONNECT | FD_CLOSE | FD_READ));
    int errors[FD_MAX_EVENTS];
    EXPECT_EQ(FD_CONNECT, WaitAndEnum(ce.ev, cs, 1000, errors) & FD_CONNECT);
    EXPECT_EQ(0, errors[FD_CONNECT_BIT]);
    EXPECT_EQ(0, WaitAndEnum(ce.ev, cs, 30));  // once

    EXPECT_EQ(FD_ACCEPT, WaitAndEnum(le.ev, ls, 1000));
    int as = ::accept(ls, nullptr, nullptr);
    ASSERT_GE(as, 0);
    EXPECT_EQ(0, WaitAndEnum(le.ev, ls, 30));  // accepted: quiet again

    // The peer resets: the close carries the error, once.
    linger lg{1, 0};
    ::setsockopt(as, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(as);
    EXPECT_EQ(FD_CLOSE, WaitAndEnum(ce.ev, cs, 1000, errors) & FD_CLOSE);
    EXPECT_EQ(ECONNRESET, errors[FD_CLOSE_BIT]);
    EXPECT_EQ(0, WaitAndEnum(ce.ev, cs, 30));
    ::close(cs);
    ::close(ls);
}

TEST(WsaEventSelect, RefusedConnectIsToldOnceWithItsError)
{
    uint16_t port = 0;
    int ls = Listener(port);
    ::close(ls);  // nobody listens on the port any more
    int cs = StartConnect(port);
    Event ce;
    ASSERT_EQ(0, WSAEventSelect(cs, ce.ev, FD_CONNECT | FD_CLOSE));
    int errors[FD_MAX_EVENTS];
    EXPECT_EQ(FD_CONNECT, WaitAndEnum(ce.ev, cs, 1000, errors));
    EXPECT_EQ(ECONNREFUSED, errors[FD_CONNECT_BIT]);
    EXPECT_EQ(0, WaitAndEnum(ce.ev, cs, 50));
    ::close(cs);
}

TEST(WsaEventSelect, TcpWriteEdgesFollowTheSendBuffer)
{
    uint16_t port = 0;
    int ls = Listener(port);
    int cs = StartConnect(port);
    Event ce;
    ASSERT_EQ(0, WSAEventSelect(cs, ce.ev, FD_CONNECT | FD_WRITE | FD_CLOSE));
    long told = 0;
    for (int i = 0; i < 3 && !(told & FD_WRITE); ++i)
        told |= WaitAndEnum(ce.ev, cs, 1000);
    EXPECT_EQ(FD_CONNECT | FD_WRITE, told);
    int as = ::accept(ls, nullptr, nullptr);
    ASSERT_GE(as, 0);
    EXPECT_EQ(0, WaitAndEnum(ce.ev, cs, 50));
    FillUntilWouldBlock(cs);
    EXPECT_EQ(0, WaitAndEnum(ce.ev, cs, 50));
    // The peer reads until the sender has room again: one FD_WRITE.
    long again = 0;
    for (int i = 0; i < 200 && !again; ++i) {
        Drain(as);
        again = WaitAndEnum(ce.ev, cs, 10);
    }
    EXPECT_EQ(FD_WRITE, again);
    ::close(as);
    ::close(cs);
    ::close(ls);
}

// Every object a thread waits on stays in that thread's wait set between waits.
TEST(WsaEventSelect, AnObjectLeftOutOfAWaitIsToldWhenWaitedOnAgain)
{
    Pair p;
    Event e1, e2;
    ASSERT_EQ(0, WSAEventSelect(p.a, e1.ev, FD_READ | FD_CLOSE));
    WSAEVENT both[2] = {e1.ev, e2.ev};
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjectsEx(2, both, false, 0, false));
    ASSERT_EQ(3, ::write(p.b, "abc", 3));
    // Not waited on: its ready socket neither ends nor wakes a wait for another object.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjectsEx(1, &e2.ev, false, 30, false));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjectsEx(2, both, false, 1000, false));
    WSANETWORKEVENTS ne{};
    ASSERT_EQ(0, WSAEnumNetworkEvents(p.a, e1.ev, &ne));
    EXPECT_EQ(FD_READ, ne.lNetworkEvents);
    // A selection made between waits on the waiting thread is watched from the next wait on.
    Pair q;
    ASSERT_EQ(0, WSAEventSelect(q.a, e2.ev, FD_READ | FD_CLOSE));
    ASSERT_EQ(1, ::write(q.b, "z", 1));
    char buf[8];
    ASSERT_EQ(3, ::read(p.a, buf, sizeof buf));
    EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjectsEx(2, both, false, 1000, false));
    EXPECT_EQ(FD_READ, WaitAndEnum(e2.ev, q.a, 1000));
}

// A socket closed while selected whose description lives on (as in a child process that
// inherited it) keeps its entry in the wait set after its object is gone: the wait must
// neither touch the freed selection nor spin on the entry.
TEST(WsaEventSelect, AnEntryThatOutlivesItsSelectionIsDropped)
{
    Pair p;
    Event other;
    WSAEVENT gone = WSACreateEvent();
    ASSERT_NE(WSA_INVALID_EVENT, gone);
    ASSERT_EQ(0, WSAEventSelect(p.a, gone, FD_READ | FD_CLOSE));
    WSAEVENT both[2] = {gone, other.ev};
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjectsEx(2, both, false, 0, false));
    const int copy = ::dup(p.a);
    ASSERT_GE(copy, 0);
    ::close(p.a);
    p.a = -1;
    ASSERT_TRUE(WSACloseEvent(gone));
    ASSERT_EQ(1, ::write(p.b, "x", 1));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjectsEx(1, &other.ev, false, 30, false));
    ASSERT_TRUE(WSASetEvent(other.ev));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjectsEx(1, &other.ev, false, 1000, false));
    ::close(copy);
}
