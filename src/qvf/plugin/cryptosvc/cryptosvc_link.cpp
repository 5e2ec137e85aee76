// The link to a network crypto device (device type 1): connecting with a 5-tick time-out, the
// login after every connection, resets with a reconnection from the idle step 500 ms later,
// and the give-up after 30 minutes of failures in a row. All of it on the task's thread.
#include "qvf/plugin/cryptosvc/cryptosvc.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/tbasic.h"

namespace {

int64_t NowMs() { return tbasic_get_system_time_millis(); }

} // namespace

bool CCryptosvc::OpenConnection()
{
    if (m_connector.HasSocket()) {
        ORX_LOG_ERROR("[%p],Connector is not released", static_cast<void *>(this));
        // A second attempt must not leave the first socket behind, registered and open.
        UnRegistHandler(&m_connector, CM_CONNECT_NO_CLOSE_MASK);
        m_connector.CloseSocket();
    } else {
        ORX_LOG_INFO("[%p],try Connect Server", static_cast<void *>(this));
    }
    const int rc = m_connector.ConnectTarget();
    if (rc == 0) {
        OnConnected();
        return true;
    }
    CCmTimerHandler &timer = m_connector.GetTimer();
    if (rc == 1 && RegistHandler(&m_connector, ORX_CONNECT_MASK) == 0) {
        if (timer.IsInValidTimerHandler())
            SetTimer(&timer, CM_CONNECT_TIMEOUT_TICKS, true);
        return true;
    }
    m_connector.CloseSocket();
    if (timer.IsInValidTimerHandler())
        SetTimer(&timer, CM_CONNECT_TIMEOUT_TICKS, true);
    ORX_LOG_WARNING("[%p] Failed to register handler when connecting to %s:%d.", static_cast<void *>(this),
                    m_connector.GetHost().c_str(), m_connector.GetPort());
    return false;
}

void CCryptosvc::OnTimer(CCmTimerHandler *timer)
{
    if (timer != &m_connector.GetTimer())
        return;
    ORX_LOG_INFO("[%p], ConnectionTimeout, ResetConnection", static_cast<void *>(this));
    ResetConnection();
}

int CCryptosvc::OnConnected()
{
    const int socket = m_connector.get_handle();
    ORX_LOG_INFO("[%p] OnConnected", static_cast<void *>(this));
    UnRegistHandler(&m_connector, CM_CONNECT_NO_CLOSE_MASK);
    if (m_connector.GetTimer().IsValidTimerHandler())
        CancelTimer(&m_connector.GetTimer());
    m_connector.set_handle(-1);  // the socket is the handler's now
    if (socket < 0)
        return 0;
    if (!m_pTcpHandler || m_pTcpHandler->get_handle() != socket) {
        if (m_pTcpHandler) {
            CCmTcpHandler *old = m_pTcpHandler;
            m_pTcpHandler = nullptr;
            old->CloseLink();
            old->ReleaseServiceHandler();
        }
        // Block commands are pipelined one frame per write: none may wait for the answer to
        // the one before it (Nagle).
        const int one = 1;
        if (::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
            ORX_LOG_WARNING("[%p] TCP_NODELAY not set on the device link", static_cast<void *>(this));
        m_pTcpHandler = new CCmTcpHandler(this, socket);
        RegistHandler(m_pTcpHandler, ORX_READ_MASK);
    }
    m_nLastConnect = NowMs() | 1;
    m_nFirstFailure = 0;
    int r = CM_RESULT_GENERIC;
    if (m_pManager && m_pManager->GetDeviceType() == 1) {
        // Every connection starts with a login; its answer continues the start.
        r = IssueCommand(0xCE02, 0, m_requester);
        if (r == 0)
            return 0;
    }
    SendNotifyMessageA(m_requester, CM_REPLY_INIT, r, COrxString(), 0, COrxString());
    return 0;
}

int CCryptosvc::OnConnectFailed()
{
    ORX_LOG_INFO("[%p], ConnectFailed, ResetConnection", static_cast<void *>(this));
    ResetConnection();
    return 0;
}

void CCryptosvc::OnSendReady(CServiceHandler *) {}

void CCryptosvc::OnReadError(CServiceHandler *handler)
{
    if (!handler || handler != m_pTcpHandler)
        return;
    ORX_LOG_INFO("[%p], ReadError, ResetConnection", static_cast<void *>(this));
    ResetConnection();
}

void CCryptosvc::OnSendError(CServiceHandler *handler)
{
    if (!handler || handler != m_pTcpHandler)
        return;
    ORX_LOG_INFO("[%p], SendError, ResetConnection", static_cast<void *>(this));
    ResetConnection();
}

int CCryptosvc::OnReceiveData(CServiceHandler *, unsigned char *frame, unsigned int length)
{
    if (m_pManager)
        m_pManager->ParseDeviceResponse(frame, length);
    return 0;
}

void CCryptosvc::ResetConnection()
{
    const int64_t now = NowMs();
    if (m_nFirstFailure != 0 && now - (m_nFirstFailure & ~int64_t(1)) >= kCmGiveUpMs) {
        ORX_LOG_ERROR("[%p] no connection to %s:%d for 30 minutes, given up", static_cast<void *>(this),
                      m_connector.GetHost().c_str(), m_connector.GetPort());
        SendNotifyMessageA(m_requester, CM_REPLY_ERROR_REPORT, CM_RESULT_NETWORK, COrxString(),
                           static_cast<unsigned int>(-2), COrxString());
        m_nFirstFailure = 0;
        // Given up: nothing may stay behind to start the next row of attempts (a connect
        // still under way, its repeating time-out, a dead socket).
        CloseConnection();
        SetReconnectNeeded(false);
        return;
    }
    if (m_nFirstFailure == 0)
        m_nFirstFailure = now | 1;
    CloseConnection();
    // The next attempt comes 500 ms after this failure, however old the last attempt is.
    m_nLastConnect = now | 1;
    SetReconnectNeeded(true);
}

void CCryptosvc::CloseConnection()
{
    ORX_LOG_INFO("Close Connection");
    if (m_pTcpHandler) {
        CCmTcpHandler *handler = m_pTcpHandler;
        m_pTcpHandler = nullptr;
        handler->CloseLink();
        handler->ReleaseServiceHandler();
    }
    if (m_connector.HasSocket()) {
        ORX_LOG_INFO("[%p], CloseConnector", static_cast<void *>(this));
        UnRegistHandler(&m_connector, CM_CONNECT_NO_CLOSE_MASK);
        m_connector.CloseSocket();
    }
    if (m_connector.GetTimer().IsValidTimerHandler())
        CancelTimer(&m_connector.GetTimer());
}

void CCryptosvc::OnIdleLink()
{
    if (!IsReconnectNeeded())
        return;
    // A stopped or restarted device has no link to bring back.
    if (!m_pManager || m_pManager->GetDeviceType() != 1) {
        SetReconnectNeeded(false);
        return;
    }
    const int64_t now = NowMs();
    if (now - (m_nLastConnect & ~int64_t(1)) <= kCmReconnectMs)
        return;
    SetReconnectNeeded(false);
    m_nLastConnect = now | 1;
    OpenConnection();
}
