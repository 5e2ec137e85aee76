// The signalling link's non-blocking connect and its time-out.
//
// CRtcSocketAsyncConnector connects to its target without blocking; the reactor calls it back
// for the connect event and it tells its owner OnConnected or OnConnectFailed. On success the
// owner takes the socket (TakeSocket): the connector keeps none afterwards. CRtcTimerHandler is
// the connect timer, a task timer counted in the timer driver's ticks (one a second); when it
// fires it calls the owner's OnTimer with itself.
//
// Threads: everything on the owning reactor task's thread.
#ifndef QVF_PLUGIN_RTCSVC_RTC_CONNECTOR_H_
#define QVF_PLUGIN_RTCSVC_RTC_CONNECTOR_H_

#include <cstdint>

#include "orx/protocol/orx_ip_addr.h"
#include "orx/service/orx_timer.h"
#include "orx/socket_asynch_connector.h"

class CRtcTimerHandler;

// What the owner of the connector and its timer implements.
class IRtcLinkOwner {
public:
    virtual ~IRtcLinkOwner() {}
    virtual int OnConnected() = 0;
    virtual int OnConnectFailed() = 0;
    virtual int OnTimer(CRtcTimerHandler *timer) = 0;
};

class CRtcTimerHandler : public COrxServiceTimerHandler {
public:
    explicit CRtcTimerHandler(IRtcLinkOwner *owner) : m_pOwner(owner) {}
    int OnTimeOut() override { return m_pOwner ? m_pOwner->OnTimer(this) : 0; }

private:
    IRtcLinkOwner *m_pOwner;
};

enum { RTC_CONNECT_TIMEOUT_TICKS = 5 };

class CRtcSocketAsyncConnector : public CSocketAsynchConnector {
public:
    explicit CRtcSocketAsyncConnector(IRtcLinkOwner *owner);

    void SetTarget(const char *ip, uint16_t port) { m_target = PROT_COMM::COrxIpAddr(ip, port); }
    const PROT_COMM::COrxIpAddr &GetTarget() const { return m_target; }
    // 0 connected at once, 1 under way (register for connect events), -1 failed.
    int ConnectTarget();
    // The connected socket, handed over: the connector forgets it. -1 without one.
    int TakeSocket();
    // Closes a socket still held (a connect under way or failed).
    void CloseSocket();
    bool HasSocket() const { return get_handle() >= 0; }
    CRtcTimerHandler &GetTimer() { return m_timer; }

    int OnConnected() override { return m_pOwner->OnConnected(); }
    int OnConnectFailed() override { return m_pOwner->OnConnectFailed(); }

protected:
    void Destroy() override { delete this; }

private:
    ~CRtcSocketAsyncConnector() override;

    IRtcLinkOwner *m_pOwner;
    CRtcTimerHandler m_timer;
    PROT_COMM::COrxIpAddr m_target;
};

#endif
