/*
 * Keeps RTSP connections in a table by session id, tears them down, and on the client side opens
 * connections and sends requests. A client request travels in a CConnector until the connect
 * finishes; then a new handler takes the socket, is bound under a session id and sends the
 * request. ReleaseHandler is the common way out for a bound handler on time-out, error or
 * disconnect, while OnConnectFailed ends a failed connect. The table and the URL procedures each
 * have their own lock, and pointers returned from lookups are used after that lock is released.
 */
#include "orx/protocol/rtsp/orx_rtsp_service.h"

#include "orx/log/orx_log_rate.h"

#include <ace/OS_NS_string.h>

#include <cerrno>
#include <vector>

#include "orx/base/orx_socket.h"

namespace {

// Read this straight after the failing call, because later calls, logging included, may change
// errno.
int LastError() { return errno; }

} // namespace

// ---------------------------------------------------------------- COrxRtspService

int COrxRtspService::OnExit()
{
    // The handlers are moved out under the lock and released after it is dropped, so a teardown
    // that calls back into the table cannot block on it. A ReleaseHandler call for one of them
    // then finds no entry and does nothing.
    std::vector<COrxRtspHandler *> handlers;
    {
        ACE_Write_Guard<ACE_RW_Thread_Mutex> g(m_handlerLock);
        for (auto &entry : m_handlers)
            handlers.push_back(entry.second);
        m_handlers.clear();
    }
    for (COrxRtspHandler *h : handlers) {
        if (h->IsValidTimerHandler())
            CancelTimer(h);
        h->ReleaseServiceHandler();
    }
    return COrxService::OnExit();
}

// An id already in the table keeps its present handler and the new one is refused with -1. The
// caller still has to release the refused handler.
int COrxRtspService::BindHandler(COrxRtspHandler *handler)
{
    ACE_Write_Guard<ACE_RW_Thread_Mutex> g(m_handlerLock);
    return m_handlers.emplace(handler->GetSessionID(), handler).second ? 0 : -1;
}

// Removes the entry only if it holds this very handler, so a different connection under the same
// id is left alone. The true result is given once per binding, and ReleaseHandler relies on that.
bool COrxRtspService::UnbindHandler(COrxRtspHandler *handler)
{
    ACE_Write_Guard<ACE_RW_Thread_Mutex> g(m_handlerLock);
    auto it = m_handlers.find(handler->GetSessionID());
    if (it == m_handlers.end() || it->second != handler)
        return false;
    m_handlers.erase(it);
    return true;
}

COrxRtspHandler *COrxRtspService::GetRtspTcpHandler(uint32_t sessionId)
{
    // The lock covers the lookup only. The pointer is good just as long as nobody releases the
    // handler, so use it at once and do not store it.
    ACE_Read_Guard<ACE_RW_Thread_Mutex> g(m_handlerLock);
    return FindHandler_i(sessionId);
}

uint32_t COrxRtspService::GetHandlerCount()
{
    ACE_Read_Guard<ACE_RW_Thread_Mutex> g(m_handlerLock);
    return static_cast<uint32_t>(m_handlers.size());
}

int COrxRtspService::GetSessionLocalIpAddr(COrxString &addr, uint32_t sessionId)
{
    COrxRtspHandler *h = GetRtspTcpHandler(sessionId);
    if (!h) {
        ORX_LOG_ERROR("[%p] cann't find handler by SessionID[%d]", this, sessionId);
        return -1;
    }
    h->GetLocalIpAddr(addr);
    return 0;
}

int COrxRtspService::GetRemotIpAddr(COrxString &addr, uint32_t sessionId)
{
    COrxRtspHandler *h = GetRtspTcpHandler(sessionId);
    if (!h)
        return -1;
    h->GetRemotIpAddr(addr);
    return 0;
}

// The handler is released here, so the caller must not use it afterwards even though the result is
// 0.
int COrxRtspService::OnTimeOut(COrxRtspHandler *handler)
{
    ORX_LOG_PEER(ORX_LOG_ERROR, "[%p] OnTimeOut ReleaseHandler[%p] RtspHandlerSessionID[%d] socket[%d] time out", this, handler,
                  handler->GetSessionID(), handler->get_handle());
    ReleaseHandler(handler);
    return 0;
}

// Overload changes nothing at this level: the connection stays bound and registered.
int COrxRtspService::OnOverLoad(bool overloaded, COrxRtspHandler *handler)
{
    (void)overloaded;
    (void)handler;
    return 0;
}

void COrxRtspService::OnRtspError(COrxRtspHandler *handler)
{
    ORX_LOG_PEER(ORX_LOG_ERROR, "[%p] OnRtspError ReleaseHandler[%p] RtspHandlerSessionID[%d] socket[%d] rtsp error", this, handler,
                  handler->GetSessionID(), handler->get_handle());
    ReleaseHandler(handler);
}

// The full teardown of a bound handler. Unbinding comes first and acts as the gate: whoever
// removes the entry does the rest, so a second call for a handler that still exists cannot close
// the socket or drop the reference twice.
void COrxRtspService::ReleaseHandler(COrxRtspHandler *handler)
{
    if (!handler)
        return;
    if (!UnbindHandler(handler))
        return;  // released already: its reference is gone
    if (handler->IsValidTimerHandler())
        CancelTimer(handler);
    // Leave the reactor before closing: once closed, the descriptor number can be given to a new
    // socket, and the registration would then refer to the wrong one.
    UnRegistHandler(handler, ORX_ALL_EVENTS_MASK);
    ORX_LOG_PEER(ORX_LOG_INFO, "[%p] COrxRtspService ReleaseHandler[%p] RtspHandlerSessionID[%u] closesocket[%d]", this, handler,
                 handler->GetSessionID(), handler->get_handle());
    if (handler->get_handle() != ACE_INVALID_HANDLE)
        OrxCloseSocket(handler->get_handle());
    // Marks the socket as gone, so that the handler's own teardown does not close it a second
    // time.
    handler->set_handle(ACE_INVALID_HANDLE);
    handler->ReleaseServiceHandler();
}

int COrxRtspService::Disconnect(uint32_t sessionId)
{
    COrxRtspHandler *h = GetRtspTcpHandler(sessionId);
    if (!h) {
        ORX_LOG_ERROR("[%p] cann't find handler by SessionID[%d]", this, sessionId);
        return -1;
    }
    // Logged before the release, which closes the socket and may destroy the handler.
    ORX_LOG_INFO("[%p] Disconnect ReleaseHandler[%p] RtspHandlerSessionID[%d] socket[%d]", this, h, sessionId,
                 h->get_handle());
    ReleaseHandler(h);
    return 0;
}

// ---------------------------------------------------------------- COrxClientRtspService

COrxClientRtspService::~COrxClientRtspService()
{
    // After a normal OnExit the map is empty and the announce procedure is null, so this frees
    // only what is left when OnExit did not run.
    for (auto &entry : m_procs)
        delete entry.second;
    m_procs.clear();
    if (m_pAnnounceProc && m_pReleaseAnnounce)
        m_pReleaseAnnounce(m_pAnnounceProc);
    m_pAnnounceProc = nullptr;
}

// Only -1 from the binding step stops the start; other results count as success.
int COrxClientRtspService::OnInit() { return OnBindRtspProc(true) == -1 ? -1 : 0; }

// Frees the URL procedures, then the connects still pending, then the announce procedure, and
// leaves the established connections to the base.
int COrxClientRtspService::OnExit()
{
    {
        ACE_Write_Guard<ACE_RW_Thread_Mutex> g(m_procLock);
        for (auto &entry : m_procs)
            delete entry.second;
        m_procs.clear();
    }
    // The loop walks a copy, so it does not depend on m_connectors staying unchanged while
    // connectors are released.
    std::vector<CConnector *> pending(m_connectors.begin(), m_connectors.end());
    for (CConnector *c : pending) {
        ReleaseHttpReq(c->TakeReq());
        UnRegistHandler(c, ORX_ALL_EVENTS_MASK);
        if (c->get_handle() != ACE_INVALID_HANDLE) {
            ORX_LOG_INFO("[%p] OnExit closesocket [%p]", this, c);
            OrxCloseSocket(c->get_handle());
            c->set_handle(ACE_INVALID_HANDLE);
        }
        if (c->IsValidTimerHandler())
            CancelTimer(c);
        c->ReleaseServiceHandler();
    }
    if (m_pAnnounceProc && m_pReleaseAnnounce)
        m_pReleaseAnnounce(m_pAnnounceProc);
    m_pAnnounceProc = nullptr;
    return COrxRtspService::OnExit();
}

// Takes ownership in both outcomes: after -1 the procedure has been deleted and the caller must
// not use it.
int COrxClientRtspService::AddUrlProc(IClientUrlProc *proc, int procId)
{
    ACE_Write_Guard<ACE_RW_Thread_Mutex> g(m_procLock);
    if (!m_procs.emplace(procId, proc).second) {
        delete proc;  // the service owns what it is given; the first procedure stays
        return -1;
    }
    return 0;
}

IClientUrlProc *COrxClientRtspService::GetUrlProc(int procId)
{
    ACE_Read_Guard<ACE_RW_Thread_Mutex> g(m_procLock);
    auto it = m_procs.find(procId);
    return it == m_procs.end() ? nullptr : it->second;
}

// The old procedure is released with its own release function, before that is overwritten. Setting
// the same pointer again releases nothing and only replaces the function.
void COrxClientRtspService::SetAnnounceProc(IServerRtspProc *proc, void (*release)(IServerRtspProc *))
{
    if (m_pAnnounceProc && m_pAnnounceProc != proc && m_pReleaseAnnounce)
        m_pReleaseAnnounce(m_pAnnounceProc);
    m_pAnnounceProc = proc;
    m_pReleaseAnnounce = release;
}

// Ties a request to the procedure of its id. On false the request has been freed, so the caller
// must drop its pointer; on true the caller still holds it.
bool COrxClientRtspService::PrepareTyped(int procId, CClientHttpReq *req)
{
    IClientUrlProc *proc = GetUrlProc(procId);
    if (!proc) {
        ORX_LOG_WARNING("cann't find url proc for proc id:%d", procId);
        ReleaseHttpReq(req);
        return false;
    }
    // One procedure object serves the successive requests of its id, so it is reset before each of
    // them.
    proc->Reset();
    req->m_pUrlProc = proc;
    return true;
}

// Destroys the request by hand and gives the memory back with ACE_OS::free, so a request must be
// built in place in memory from the matching ACE allocator and not with plain new. Null is
// ignored, which lets callers pass on whatever TakeReq gives.
void COrxClientRtspService::ReleaseHttpReq(CClientHttpReq *req)
{
    if (!req)
        return;
    req->FreeBody();
    req->~CClientHttpReq();
    ACE_OS::free(req);
}

COrxClientRtspHandler *COrxClientRtspService::AllocClientRtspHandler(COrxClientRtspService &service, ACE_HANDLE socket)
{
    return new (std::nothrow) COrxClientRtspHandler(&service, socket);
}

void COrxClientRtspService::SetTimeOut(uint32_t sessionId, int32_t seconds)
{
    // The cast is unchecked. It holds because both OnConnected overloads bind handlers from
    // AllocClientRtspHandler, and a subclass that binds others would break it. An unknown id is
    // ignored silently.
    if (auto *h = static_cast<COrxClientRtspHandler *>(GetRtspTcpHandler(sessionId)))
        h->SetTimeOut(seconds);
}

CClientHttpReq *COrxClientRtspService::GetClientHttpReq(uint32_t sessionId)
{
    auto *h = static_cast<COrxClientRtspHandler *>(GetRtspTcpHandler(sessionId));
    if (!h) {
        ORX_LOG_ERROR("[%p] cann't find handler by session id:%d", this, sessionId);
        return nullptr;
    }
    return h->GetHttpReq();
}

// Adopts a socket that is already connected and gives back the new session id, or -1. No timer is
// started here; the first OnSendRequestImpl on the handler does that.
int COrxClientRtspService::OnConnected(ACE_HANDLE socket)
{
    COrxClientRtspHandler *h = AllocClientRtspHandler(*this, socket);
    if (!h)
        return -1;
    h->SetSessionID(NextSessionID());
    ORX_LOG_INFO("[%p] OnConnected AllocClientRtspHandler [%p] HandlerSessionID[%d] socket[%d]", this, h,
                 h->GetSessionID(), socket);
    if (BindHandler(h) != 0) {
        ORX_LOG_ERROR("[%p] bind handler to map failed, session id:%d", this, h->GetSessionID());
        h->set_handle(ACE_INVALID_HANDLE);  // the socket stays the caller's
        h->ReleaseServiceHandler();
        return -1;
    }
    if (RegistHandler(h, ORX_READ_MASK) != 0) {
        ORX_LOG_WARNING("[%p] OnConnected Failed to register handler ReleaseHandler[%p] RtspHandlerSessionID[%d] "
                        "socket[%d]",
                        this, h, h->GetSessionID(), socket);
        ReleaseHandler(h);
        return -1;
    }
    return static_cast<int>(h->GetSessionID());
}

// On -1 the handler has been released and must not be used again. A timer is started only when
// none is running, so a further request on the same connection does not start a second one.
int COrxClientRtspService::OnSendRequestImpl(COrxClientRtspHandler *handler, CClientHttpReq *req)
{
    int rc = handler->SendRtspMessage(req);
    if (rc == -1) {
        ORX_LOG_INFO("[%p] OnSendRequestImpl SEND_MESSAGE_FAILED ReleaseHandler[%p] RtspHandlerSessionID[%d] "
                     "socket[%d]",
                     this, handler, handler->GetSessionID(), handler->get_handle());
        ReleaseHandler(handler);
        return -1;
    }
    if (handler->IsInValidTimerHandler())
        SetTimer(handler, static_cast<unsigned>(handler->GetTimeOut()), false);
    return 0;
}

// Takes over the request: it is freed if the connector cannot be made, and otherwise the connector
// carries it until the connect succeeds or fails.
int COrxClientRtspService::SendRtspRequestImpl(CClientHttpReq *req, const PROT_COMM::COrxIpAddr &remote,
                                               const PROT_COMM::COrxIpAddr *local)
{
    if (!req)
        return -1;
    CConnector *c = new (std::nothrow) CConnector(this, req, remote, local);
    if (!c) {
        ReleaseHttpReq(req);
        return -1;
    }
    int rc = c->StartConnect();
    if (rc == -1) {
        int err = LastError();
        ORX_LOG_WARNING("[%p] Failed to connect %s:%d, last error code:%d, last error reason:%s.", this,
                        remote.GetAddr().c_str(), remote.GetPort(), err, ACE_OS::strerror(err));
    }
    return AfterConnectStart(c, rc, false);
}

// Carries on from StartConnect: -1 is a failure, 0 means connected at once, and any other value
// waits for the connect event. After -1 from here the connector has been released. A 0 does not
// promise that the request was sent, since the result of OnConnected is dropped. The retry flag
// affects only the log.
int COrxClientRtspService::AfterConnectStart(CConnector *c, int rc, bool retry)
{
    if (rc == -1) {
        c->set_handle(ACE_INVALID_HANDLE);
        OnConnectFailed(c);
        return -1;
    }
    if (rc == 0) {
        OnConnected(c);
        return 0;
    }
    if (RegistHandler(c, ORX_CONNECT_MASK) != 0) {
        int err = LastError();
        if (retry)
            ORX_LOG_ERROR("[%p] Failed to register handle when send message to %s:%d, last error code:%d, last error "
                          "reason:%s closesocket[%d]",
                          this, c->GetRemote().GetAddr().c_str(), c->GetRemote().GetPort(), err,
                          ACE_OS::strerror(err), c->get_handle());
        else
            ORX_LOG_WARNING("[%p] Failed to register handle when connect %s:%d, last error code:%d, last error "
                            "reason:%s closesocket[%d]",
                            this, c->GetRemote().GetAddr().c_str(), c->GetRemote().GetPort(), err,
                            ACE_OS::strerror(err), c->get_handle());
        // OnConnectFailed does not close sockets, so this must happen before the call.
        OrxCloseSocket(c->get_handle());
        c->set_handle(ACE_INVALID_HANDLE);
        OnConnectFailed(c);
        return -1;
    }
    // A time-out of 0 or below falls back to 30, as does a missing request: 10 stays 10, while 0
    // and -5 both become 30.
    const int32_t timeOut = c->GetReq() ? c->GetReq()->m_nTimeOut : 30;
    SetTimer(c, static_cast<unsigned>(timeOut > 0 ? timeOut : 30), false);
    return 0;
}

// Moves the socket from the connector to a new handler and sends the waiting request. The
// connector is released on every path and the result is 0 throughout, so failures show only in the
// log.
int COrxClientRtspService::OnConnected(CConnector *c)
{
    // The connector's registration goes first, because the handler will register the same socket
    // for reading.
    UnRegistHandler(c, ORX_ALL_EVENTS_MASK);
    if (c->IsValidTimerHandler())
        CancelTimer(c);
    const ACE_HANDLE sock = c->get_handle();
    COrxClientRtspHandler *h = AllocClientRtspHandler(*this, sock);
    if (!h) {
        OrxCloseSocket(sock);
        c->set_handle(ACE_INVALID_HANDLE);
        // The request has not been taken yet, so ReleaseConnector frees it along with the
        // connector.
        ReleaseConnector(c);
        return 0;
    }
    h->SetSessionID(NextSessionID());
    ORX_LOG_INFO("[%p] OnConnected Asyn AllocClientRtspHandler [%p] HandlerSessionID[%d] socket[%d]", this, h,
                 h->GetSessionID(), sock);
    c->set_handle(ACE_INVALID_HANDLE);  // the socket is the handler's now
    if (BindHandler(h) != 0) {
        ORX_LOG_ERROR("[%p] bind handler to map failed, session id:%d", this, h->GetSessionID());
        h->ReleaseServiceHandler();
        ReleaseConnector(c);
        return 0;
    }
    // On failure OnSendRequestImpl has already released the handler, so that branch only logs,
    // using the connector's address, and read registration is skipped.
    if (OnSendRequestImpl(h, c->TakeReq()) != 0) {
        ORX_LOG_ERROR("[%p] Failed to send http request to %s:%d.", this, c->GetRemote().GetAddr().c_str(),
                      c->GetRemote().GetPort());
    } else if (RegistHandler(h, ORX_READ_MASK) != 0) {
        ORX_LOG_WARNING("[%p] OnConnected Failed to register handler ReleaseHandler[%p] RtspHandlerSessionID[%d] "
                        "socket[%d]",
                        this, h, h->GetSessionID(), sock);
        ReleaseHandler(h);
    }
    // ReleaseConnector is not needed here: the request has been taken and the timer was cancelled
    // at the start.
    c->ReleaseServiceHandler();
    return 0;
}

// Closes the timed-out attempt and connects again while retries are left. With m_nReconnectNum 2
// in the request and the connector's count at 0, the first two time-outs reconnect (count 1, then
// 2) and the third gives up because 2 < 2 is false. Without a request the budget is 0.
int COrxClientRtspService::OnTimeOut(CConnector *c)
{
    ORX_LOG_INFO("[%p] OnTimeOut closesocket[%d]", this, c->get_handle());
    UnRegistHandler(c, ORX_ALL_EVENTS_MASK);
    if (c->get_handle() != ACE_INVALID_HANDLE)
        OrxCloseSocket(c->get_handle());
    c->set_handle(ACE_INVALID_HANDLE);
    const int16_t budget = c->GetReq() ? c->GetReq()->m_nReconnectNum : 0;
    if (static_cast<int>(c->m_nReconnectNum) < budget) {
        ++c->m_nReconnectNum;
        ORX_LOG_FINE("[%p] Reconnecting to %s:%d,times:%d.", this, c->GetRemote().GetAddr().c_str(),
                     c->GetRemote().GetPort(), c->m_nReconnectNum);
        int rc = c->StartConnect();
        if (rc == -1) {
            int err = LastError();
            ORX_LOG_ERROR("[%p] Failed to register handle when send message to %s:%d, last error code:%d, last "
                          "error reason:%s.",
                          this, c->GetRemote().GetAddr().c_str(), c->GetRemote().GetPort(), err,
                          ACE_OS::strerror(err));
        }
        // If the new attempt fails at once, this ends the connector even when retries remain.
        // Otherwise it starts a fresh time-out or completes the connection, so the connector must
        // not be used afterwards.
        AfterConnectStart(c, rc, true);
        return 0;
    }
    ORX_LOG_ERROR("[%p] Retry number over than reconnect number on timeout at %s:%d.", this,
                  c->GetRemote().GetAddr().c_str(), c->GetRemote().GetPort());
    OnConnectFailed(c);
    return 0;
}

// A refused or failed connect ends here without a retry; the reconnect budget is spent on
// time-outs only.
int COrxClientRtspService::OnAsynchConnectorConnectFailed(CConnector *c)
{
    // The error is saved before the timer and reactor calls below can change it.
    int err = LastError();
    ORX_LOG_ERROR("[%p] Failed to register handle when send message to %s:%d, last error code:%d, last error "
                  "reason:%s. closesocket[%d]",
                  this, c->GetRemote().GetAddr().c_str(), c->GetRemote().GetPort(), err, ACE_OS::strerror(err),
                  c->get_handle());
    if (c->IsValidTimerHandler())
        CancelTimer(c);
    UnRegistHandler(c, ORX_ALL_EVENTS_MASK);
    if (c->get_handle() != ACE_INVALID_HANDLE)
        OrxCloseSocket(c->get_handle());
    c->set_handle(ACE_INVALID_HANDLE);
    OnConnectFailed(c);
    return 0;
}

// Callers must already have closed or detached the socket and set the handle invalid. The address
// is logged first, since the connector may not exist after the release.
void COrxClientRtspService::OnConnectFailed(CConnector *c)
{
    ORX_LOG_ERROR("[%p] Failed to connect to %s:%d at OnConnectFailed.", this, c->GetRemote().GetAddr().c_str(),
                  c->GetRemote().GetPort());
    ReleaseConnector(c);
}

// Gives up the request, the timer and the reference, in that order. It touches neither the reactor
// registration nor the socket, so callers deal with both beforehand and must not use the connector
// afterwards.
void COrxClientRtspService::ReleaseConnector(CConnector *c)
{
    ReleaseHttpReq(c->TakeReq());
    if (c->IsValidTimerHandler())
        CancelTimer(c);
    c->ReleaseServiceHandler();
}
