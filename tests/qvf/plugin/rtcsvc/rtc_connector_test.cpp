// The signalling link's connector and connect timer: a connect to a loopback listener ends in
// OnConnected and hands its socket over; a connect to a closed port ends in OnConnectFailed; the
// timer fires every 5 ticks while scheduled and not after it is cancelled.
#include "qvf/plugin/rtcsvc/rtc_connector.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct LinkOwner : IRtcLinkOwner {
    int connected = 0, failed = 0, timers = 0;
    CRtcTimerHandler *lastTimer = nullptr;
    int OnConnected() override { return ++connected, 0; }
    int OnConnectFailed() override { return ++failed, 0; }
    int OnTimer(CRtcTimerHandler *timer) override
    {
        lastTimer = timer;
        return ++timers, 0;
    }
};

// A listening socket on 127.0.0.1 with a port of the system's choice.
int Listen(uint16_t &port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// What the reactor does for a connect under way: waits for the socket, then calls back.
void CompleteConnect(CRtcSocketAsyncConnector *connector)
{
    pollfd p{connector->get_handle(), POLLOUT, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    if (p.revents & (POLLERR | POLLHUP))
        connector->handle_close();
    else
        connector->handle_output();
}

TEST(RtcConnector, ConnectToAListenerReportsConnectedAndHandsTheSocketOver)
{
    uint16_t port = 0;
    int listener = Listen(port);
    ASSERT_GE(listener, 0);
    LinkOwner owner;
    auto *connector = new CRtcSocketAsyncConnector(&owner);
    connector->SetTarget("127.0.0.1", port);
    int rc = connector->ConnectTarget();
    ASSERT_GE(rc, 0);
    if (rc == 1)
        CompleteConnect(connector);
    else
        connector->OnConnected();
    EXPECT_EQ(owner.connected, 1);
    EXPECT_EQ(owner.failed, 0);
    int socket = connector->TakeSocket();
    EXPECT_GE(socket, 0);
    EXPECT_FALSE(connector->HasSocket());
    EXPECT_EQ(::send(socket, "x", 1, MSG_NOSIGNAL), 1);
    ::close(socket);
    connector->ReleaseServiceHandler();
    ::close(listener);
}

TEST(RtcConnector, ConnectToAClosedPortReportsFailure)
{
    uint16_t port = 0;
    int listener = Listen(port);
    ASSERT_GE(listener, 0);
    ::close(listener);  // the port is free again: nothing answers there
    LinkOwner owner;
    auto *connector = new CRtcSocketAsyncConnector(&owner);
    connector->SetTarget("127.0.0.1", port);
    int rc = connector->ConnectTarget();
    if (rc == 1)
        CompleteConnect(connector);
    else
        EXPECT_EQ(rc, -1);
    EXPECT_EQ(owner.connected, 0);
    EXPECT_EQ(owner.failed, rc == 1 ? 1 : 0);
    connector->ReleaseServiceHandler();
}

TEST(RtcConnector, ConnectTimerFiresEveryFiveTicksUntilCancelled)
{
    LinkOwner owner;
    auto *connector = new CRtcSocketAsyncConnector(&owner);
    COrxServiceTimerManager timers;
    timers.SetTimer(&connector->GetTimer(), RTC_CONNECT_TIMEOUT_TICKS, true);
    for (int i = 0; i < 4; ++i)
        timers.Expire();
    EXPECT_EQ(owner.timers, 0);
    timers.Expire();
    EXPECT_EQ(owner.timers, 1);
    EXPECT_EQ(owner.lastTimer, &connector->GetTimer());
    for (int i = 0; i < 5; ++i)
        timers.Expire();
    EXPECT_EQ(owner.timers, 2);
    EXPECT_EQ(timers.CancelTimer(&connector->GetTimer()), 0);
    for (int i = 0; i < 10; ++i)
        timers.Expire();
    EXPECT_EQ(owner.timers, 2);
    EXPECT_FALSE(connector->GetTimer().IsValidTimerHandler());
    connector->ReleaseServiceHandler();
}

} // namespace
