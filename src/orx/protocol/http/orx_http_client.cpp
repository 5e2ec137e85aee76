/*
 * Carries an HTTP client exchange from a request to its procedure's answer, over connections that
 * the service opens, reuses and closes. Send takes an idle connection or starts a connector;
 * OnConnected then turns the connected socket into a connection and moves the request to it.
 * OnSendRequestImpl writes the request, OnFinishSend switches to reading, and the parser callbacks
 * pass the response through OnHttpResponseImpl to Complete, which pools or closes the connection.
 * Failures on a connection meet in ReleaseHandler, those of a connector in ReleaseConnector. The
 * request has one owner at a time, and the answered flag keeps a late failure from reaching a
 * procedure that has its response.
 */
#include "orx/protocol/http/orx_http_client.h"

#include <ace/OS_NS_string.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "orx/base/orx_socket.h"
#include "orx/log/orx_log.h"

// ---------------------------------------------------------------- CClientOrxHttpHandler

CClientOrxHttpHandler::CClientOrxHttpHandler(CClientHttpOrxService *service, const PROT_COMM::COrxIpAddr &remote,
                                             IHandleStream *stream)
    : COrxHttpHandler(stream), m_pService(service), m_remote(remote), m_pReq(nullptr), m_bAnswered(false)
{
}

CClientOrxHttpHandler::~CClientOrxHttpHandler() { DestroyReq(); }

void CClientOrxHttpHandler::DestroyReq()
{
    if (!m_pReq)
        return;
    // Does nothing when the procedure was already answered, so HTTP_CLIENT_ERR_EXIT is reported
    // only for a request dropped without any other outcome.
    TellFailure(HTTP_CLIENT_ERR_EXIT);
    CClientHttpOrxService::ReleaseHttpReq(m_pReq);
    m_pReq = nullptr;
}

void CClientOrxHttpHandler::TellFailure(int error)
{
    if (m_bAnswered || !m_pReq)
        return;
    // Set before the callback, so that a failure raised from inside OnError finds the flag and is
    // not told again.
    m_bAnswered = true;
    if (m_pReq->m_pUrlProc)
        m_pReq->m_pUrlProc->OnError(error);
}

void CClientOrxHttpHandler::SetHttpReq(CClientHttpReq *req)
{
    // Binding the same request again must not free it; any other pointer, null included, destroys
    // the one held.
    if (req != m_pReq)
        DestroyReq();
    m_pReq = req;
    m_bAnswered = false;
    if (req)
        req->m_hSocket = get_handle();
}

int CClientOrxHttpHandler::SendHttpMessage()
{
    if (!m_pReq)
        return -1;
    // The header and the version are filled in before GetSize, because the buffer is allocated
    // from that size and Encode writes them into it.
    m_pReq->PushKeyValue("Connection", IsKeepAlive() ? "keep-alive" : "close");
    if (m_pReq->m_strVersion.length() == 0)
        m_pReq->m_strVersion = m_pReq->m_bHttp11 ? "HTTP/1.1" : "HTTP/1.0";
    const int size = m_pReq->GetSize();
    // The non-throwing new turns a lack of memory into -1, which OnSendRequestImpl handles like
    // any other send failure.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
    if (!buf)
        return -1;
    const int len = m_pReq->Encode(buf.get());
    return SendOrxHttpHandlerMessage(buf.get(), static_cast<uint32_t>(len));
}

void CClientOrxHttpHandler::Reset()
{
    if (IsValidTimerHandler())
        m_pService->CancelTimer(this);
    // Interest is dropped before the old request goes, so the connection starts its next exchange
    // with no events registered; OnSendRequestImpl and OnFinishSend add them again as needed.
    m_pService->UnRegistHandler(this, ORX_ALL_EVENTS_MASK);
    DestroyReq();
    COrxHttpParser::Reset();
}

int CClientOrxHttpHandler::OnTimeOut()
{
    // A released connection may still get a late timer or socket callback; this check, repeated in
    // the notices below, keeps it from reaching the service.
    if (!IsReleased())
        m_pService->OnTimeOut(this);
    return 0;
}

int CClientOrxHttpHandler::OnParseMethod(const ORX::COrxBuffer &first, const ORX::COrxBuffer &second,
                                         const ORX::COrxBuffer &rest)
{
    // An HTTP/1.0 answer closes unless it says "Connection: keep-alive".
    if (first.m_nLen == 8 && std::memcmp(first.m_pBuf, "HTTP/1.0", 8) == 0)
        SetKeepAlive(false);
    if (IClientUrlProc *proc = GetUrlProc()) {
        proc->SetVersion(first.m_pBuf, first.m_nLen);
        // OnHttpResponseImpl later reads this code back from the procedure to tell success from
        // failure, so it has to be stored before any body is delivered.
        proc->SetStatusCode(ParseLeadingDecimal(second.m_pBuf, second.m_nLen));
        if (rest.m_nLen)
            proc->SetReason(rest.m_pBuf, rest.m_nLen);
    }
    return 0;
}

int CClientOrxHttpHandler::OnParseHead(const ORX::COrxBuffer &name, const ORX::COrxBuffer &value)
{
    if (IClientUrlProc *proc = GetUrlProc())
        proc->OnHead(name, value);
    // The base parser gets the header whether or not a procedure exists, since its own handling
    // must not depend on someone listening.
    return COrxHttpParser::OnParseHead(name, value);
}

int CClientOrxHttpHandler::OnParseBody(const char *body, uint32_t length)
{
    return m_pService->OnHttpResponse(this, body, length);
}

int CClientOrxHttpHandler::OnParseNotWholeBody(const char *body, uint32_t length)
{
    return m_pService->OnHttpResponseNotWholeBody(this, body, length);
}

int CClientOrxHttpHandler::OnContParseNotWholeBody(const char *body, uint32_t length)
{
    return m_pService->OnCntHttpResponseNotWholeBody(this, body, length);
}

int CClientOrxHttpHandler::OnNoBodyProc() { return m_pService->OnHttpResponseNoBody(this); }

void CClientOrxHttpHandler::OnKeepalive() { m_pService->OnKeepaliveImpl(this); }

void CClientOrxHttpHandler::OnReadError()
{
    if (!IsReleased())
        m_pService->OnHttpReadError(this);
}

void CClientOrxHttpHandler::OnSendError()
{
    if (!IsReleased())
        m_pService->OnHttpSendError(this);
}

void CClientOrxHttpHandler::OnProcError()
{
    if (!IsReleased())
        m_pService->OnHttpProcError(this);
}

void CClientOrxHttpHandler::OnFinishSend()
{
    if (!IsReleased())
        m_pService->OnFinishSend(this);
}

int CClientOrxHttpHandler::handle_exception()
{
    // Exceptions and closes are both treated as a read error: an unanswered request gets
    // HTTP_CLIENT_ERR_READ, while an idle connection, its request already answered, just leaves
    // the pool and is closed.
    OnReadError();
    return 0;
}

int CClientOrxHttpHandler::handle_close()
{
    OnReadError();
    return 0;
}

// ---------------------------------------------------------------- CClientHttpOrxService

CClientHttpOrxService::CClientHttpOrxService() {}

CClientHttpOrxService::~CClientHttpOrxService()
{
    // After OnExit the map is already empty, so this deletes procedures only when the service is
    // destroyed without that call.
    for (auto &entry : m_procs)
        delete entry.second;
    m_procs.clear();
}

int CClientHttpOrxService::OnExit()
{
    // Works on a copy, because releasing a connector can remove it from m_connectors through
    // UnRegHttpAsynchConnectorPtr and upset a loop over the set itself.
    std::vector<CConnector *> pending(m_connectors.begin(), m_connectors.end());
    for (CConnector *c : pending) {
        UnRegistHandler(c, ORX_ALL_EVENTS_MASK);
        if (c->get_handle() != ACE_INVALID_HANDLE) {
            OrxCloseSocket(c->get_handle());
            // An invalid handle marks the socket as closed; the other paths test for it before
            // closing, which prevents a second close of a number the system may have reused.
            c->set_handle(ACE_INVALID_HANDLE);
        }
        ReleaseConnector(c, HTTP_CLIENT_ERR_EXIT);
    }
    // ReleaseHandler erases from m_conns, so this loop needs a copy too.
    std::vector<CClientOrxHttpHandler *> conns(m_conns.begin(), m_conns.end());
    for (CClientOrxHttpHandler *conn : conns)
        ReleaseHandler(conn, HTTP_CLIENT_ERR_EXIT);
    // Procedures go last: the requests above told theirs first.
    for (auto &entry : m_procs)
        delete entry.second;
    m_procs.clear();
    return COrxService::OnExit();
}

int CClientHttpOrxService::AddUrlProc(IClientUrlProc *proc, int id)
{
    // The service takes the pointer even when the id is in use, so a caller that gets -1 must not
    // touch or delete the procedure afterwards.
    if (!m_procs.emplace(id, proc).second) {
        delete proc;
        return -1;
    }
    return 0;
}

IClientUrlProc *CClientHttpOrxService::GetUrlProc(int id)
{
    auto it = m_procs.find(id);
    return it == m_procs.end() ? nullptr : it->second;
}

void CClientHttpOrxService::ReleaseHttpReq(CClientHttpReq *req)
{
    if (!req)
        return;
    // The memory comes from ACE_OS::malloc, so the destructor is called by hand and the block goes
    // back through ACE_OS::free; a plain delete would mismatch the allocator. The body is freed
    // while the object still exists.
    req->FreeBody();
    req->~CClientHttpReq();
    ACE_OS::free(req);
}

size_t CClientHttpOrxService::GetIdleCount() const
{
    size_t n = 0;
    for (const auto &entry : m_pool)
        n += entry.second.size();
    return n;
}

int CClientHttpOrxService::SendHttpRequest(CClientHttpReq *req, const PROT_COMM::COrxIpAddr &remote,
                                           const PROT_COMM::COrxIpAddr *local)
{
    return Send(req, remote, local, true);
}

int CClientHttpOrxService::SendHttpKeepAliveRequest(CClientHttpReq *req, const PROT_COMM::COrxIpAddr &remote,
                                                    const PROT_COMM::COrxIpAddr *local)
{
    if (req)
        req->m_nKeepAlive = 1;
    return Send(req, remote, local, false);
}

int CClientHttpOrxService::Send(CClientHttpReq *req, const PROT_COMM::COrxIpAddr &remote,
                                const PROT_COMM::COrxIpAddr *local, bool host)
{
    if (!req)
        return -1;
    if (host) {
        COrxString value(remote.GetAddr().c_str());
        value += ":";
        value += std::to_string(remote.GetPort()).c_str();
        req->PushKeyValue(COrxString("Host"), value);
    }
    // Settled here, so that the connector and the connection read one flag.
    req->m_nKeepAlive = req->m_nKeepAlive != -1 ? (req->m_nKeepAlive != 0) : req->m_bHttp11;
    // The flag is now 0 or 1: -1, meaning undecided, took the value of m_bHttp11, and any other
    // nonzero value became 1. OnConnected relies on this when it compares with 1.
    if (req->m_nKeepAlive) {
        // Idle connections are matched by remote address and port alone; the local address counts
        // only when a new connection is made.
        if (CClientOrxHttpHandler *conn = TakeIdle(remote)) {
            // Reset must come before SetHttpReq: it destroys the request the connection still
            // holds from its last exchange, and in the opposite order it would destroy the new
            // one. It also stops the idle timer.
            conn->Reset();
            conn->SetHttpReq(req);
            return OnSendRequestImpl(conn);
        }
    }
    return SendHttpRequestImpl(req, remote, local);
}

CClientOrxHttpHandler *CClientHttpOrxService::TakeIdle(const PROT_COMM::COrxIpAddr &remote)
{
    auto it = m_pool.find(CPoolKey(remote.GetAddr().c_str(), remote.GetPort()));
    if (it == m_pool.end())
        return nullptr;
    // Connections are added at the back, so the front has waited longest. There is always a front,
    // because a queue that runs empty is erased from the map.
    CClientOrxHttpHandler *conn = it->second.front();
    it->second.pop_front();
    if (it->second.empty())
        m_pool.erase(it);
    conn->m_bPooled = false;
    return conn;
}

void CClientHttpOrxService::RemoveFromPool(CClientOrxHttpHandler *conn)
{
    // The flag spares the search for a busy connection and must change together with membership in
    // the queue, or a closed connection would stay there for TakeIdle to hand out.
    if (!conn->m_bPooled)
        return;
    conn->m_bPooled = false;
    auto it = m_pool.find(CPoolKey(conn->GetAddr().GetAddr().c_str(), conn->GetAddr().GetPort()));
    if (it == m_pool.end())
        return;
    for (auto q = it->second.begin(); q != it->second.end(); ++q)
        if (*q == conn) {
            it->second.erase(q);
            break;
        }
    if (it->second.empty())
        m_pool.erase(it);
}

int CClientHttpOrxService::SendHttpRequestImpl(CClientHttpReq *req, const PROT_COMM::COrxIpAddr &remote,
                                               const PROT_COMM::COrxIpAddr *local)
{
    CConnector *c = new (std::nothrow) CConnector(this, req, remote, local);
    if (!c) {
        if (req->m_pUrlProc)
            req->m_pUrlProc->OnError(HTTP_CLIENT_ERR_CONNECT);
        ReleaseHttpReq(req);
        return -1;
    }
    const int rc = c->StartConnect();
    if (rc == -1) {
        // Saved at once, because the address calls and the logging that follow may change errno.
        const int err = errno;
        ORX_LOG_WARNING("Failed to connect %s:%d, last error code:%d, last error reason:%s.", remote.GetAddr().c_str(),
                        remote.GetPort(), err, ACE_OS::strerror(err));
    }
    return AfterConnectStart(c, rc, false);
}

// Continues from the result of StartConnect for first attempts and retries alike: -1 is a failure,
// 0 an immediate connection, anything else a connect still in progress that waits for its event.
// The retry argument only selects the log text. After a failure or an immediate connection the
// connector has been released, so callers must not use it again.
int CClientHttpOrxService::AfterConnectStart(CConnector *c, int rc, bool retry)
{
    if (rc == -1) {
        if (c->get_handle() != ACE_INVALID_HANDLE)
            OrxCloseSocket(c->get_handle());
        c->set_handle(ACE_INVALID_HANDLE);
        OnConnectFailed(c);
        return -1;
    }
    if (rc == 0)
        return OnConnected(c) == 0 ? 0 : -1;
    if (RegistHandler(c, ORX_CONNECT_MASK) != 0) {
        const int err = errno;
        if (retry)
            ORX_LOG_ERROR("Failed to register handle when send message to %s:%d, last error code:%d, last error "
                          "reason:%s.",
                          c->GetRemote().GetAddr().c_str(), c->GetRemote().GetPort(), err, ACE_OS::strerror(err));
        else
            ORX_LOG_WARNING("Failed to register handle when connect %s:%d, last error code:%d, last error reason:%s.",
                            c->GetRemote().GetAddr().c_str(), c->GetRemote().GetPort(), err, ACE_OS::strerror(err));
        OrxCloseSocket(c->get_handle());
        c->set_handle(ACE_INVALID_HANDLE);
        OnConnectFailed(c);
        return -1;
    }
    // Only a positive time-out arms a connect timer; there is no default here, unlike the wait for
    // the response. A retry passes through here again and gets a full new interval.
    const int32_t timeOut = c->GetReq() ? c->GetReq()->m_nTimeOut : 0;
    if (timeOut > 0)
        SetTimer(c, static_cast<unsigned>(timeOut), false);
    return 0;
}

int CClientHttpOrxService::OnConnected(CConnector *c)
{
    // The connector gives up its events and timer first, since the same socket is about to be
    // registered under the connection.
    UnRegistHandler(c, ORX_ALL_EVENTS_MASK);
    if (c->IsValidTimerHandler())
        CancelTimer(c);
    const ACE_HANDLE sock = c->get_handle();
    const bool keep = c->GetReq() && c->GetReq()->m_nKeepAlive == 1;
    if (keep) {
        int on = 1;
        (void)::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    IHandleStream *stream = new (std::nothrow) CHandleStream(sock);
    CClientOrxHttpHandler *conn = stream ? new (std::nothrow) CClientOrxHttpHandler(this, c->GetRemote(), stream) : nullptr;
    // The connector still owns the request here, so ReleaseConnector can tell the procedure and
    // free it.
    if (!conn) {
        delete stream;
        OrxCloseSocket(sock);
        c->set_handle(ACE_INVALID_HANDLE);
        ReleaseConnector(c, HTTP_CLIENT_ERR_CONNECT);
        return -1;
    }
    c->set_handle(ACE_INVALID_HANDLE);  // the socket is the connection's now
    // Set before sending, because SendHttpMessage picks the "Connection" header from this flag.
    conn->SetKeepAlive(keep);
    m_conns.insert(conn);
    // TakeReq moves the request out of the connector, so releasing the connector below neither
    // reports nor frees it.
    conn->SetHttpReq(c->TakeReq());
    // A failed send may already have released the connection, so from here on only the connector
    // is used.
    const int rc = OnSendRequestImpl(conn);
    if (rc != 0)
        ORX_LOG_ERROR("Failed to send http request to %s:%d.", c->GetRemote().GetAddr().c_str(),
                      c->GetRemote().GetPort());
    c->ReleaseServiceHandler();
    return rc;
}

int CClientHttpOrxService::OnSendRequestImpl(CClientOrxHttpHandler *conn)
{
    const int32_t t = conn->GetHttpReq() ? conn->GetHttpReq()->m_nTimeOut : 0;
    // Values below 1 fall back to the default: 0 gives 30 ticks, 5 stays 5. The timer starts
    // before the send, so it covers a slow write as well as the wait for the response.
    const unsigned ticks = static_cast<unsigned>(t < 1 ? DEFAULT_TIME_OUT : t);
    if (conn->IsValidTimerHandler())
        ResetTimerInterval(conn, ticks);
    else
        SetTimer(conn, ticks, false);
    const int rc = conn->SendHttpMessage();
    if (rc == -1) {
        OnHttpSendError(conn);
        return -1;
    }
    // With 0 everything is written and reading can begin at once. With 1 the write event sends the
    // rest, and the connection's OnFinishSend leads to the same step later.
    if (rc == 0) {
        OnFinishSend(conn);
        return 0;
    }
    if (RegistHandler(conn, ORX_WRITE_MASK) != 0)
        OnHttpSendError(conn);
    return 0;
}

int CClientHttpOrxService::OnTimeOut(CConnector *c)
{
    UnRegistHandler(c, ORX_ALL_EVENTS_MASK);
    if (c->get_handle() != ACE_INVALID_HANDLE)
        OrxCloseSocket(c->get_handle());
    c->set_handle(ACE_INVALID_HANDLE);
    const int16_t budget = c->GetReq() ? c->GetReq()->m_nReconnectNum : 0;
    // With a budget of 2 and a count starting at 0, the first two time-outs reconnect and the
    // third gives up, so three attempts are made. A connector without a request has a budget of 0.
    if (static_cast<int>(c->m_nReconnectNum) < budget) {
        ++c->m_nReconnectNum;
        ORX_LOG_FINE("Reconnecting to %s:%d,times:%d.", c->GetRemote().GetAddr().c_str(), c->GetRemote().GetPort(),
                     c->m_nReconnectNum);
        const int rc = c->StartConnect();
        if (rc == -1) {
            const int err = errno;
            ORX_LOG_ERROR("Failed to register handle when send message to %s:%d, last error code:%d, last error "
                          "reason:%s.",
                          c->GetRemote().GetAddr().c_str(), c->GetRemote().GetPort(), err, ACE_OS::strerror(err));
        }
        // The result is dropped because a failure has already been reported and the connector
        // released there; the timer callback itself is done either way.
        AfterConnectStart(c, rc, true);
        return 0;
    }
    ORX_LOG_ERROR("Retry number over than reconnect number on timeout at %s:%d.", c->GetRemote().GetAddr().c_str(),
                  c->GetRemote().GetPort());
    OnConnectFailed(c);
    return 0;
}

// A refused or failed connect ends the request at once; the reconnect budget is spent only on
// time-outs.
int CClientHttpOrxService::OnAsynchConnectorConnectFailed(CConnector *c)
{
    const int err = errno;
    ORX_LOG_ERROR("Failed to register handle when send message to %s:%d, last error code:%d, last error reason:%s.",
                  c->GetRemote().GetAddr().c_str(), c->GetRemote().GetPort(), err, ACE_OS::strerror(err));
    if (c->IsValidTimerHandler())
        CancelTimer(c);
    UnRegistHandler(c, ORX_ALL_EVENTS_MASK);
    if (c->get_handle() != ACE_INVALID_HANDLE)
        OrxCloseSocket(c->get_handle());
    c->set_handle(ACE_INVALID_HANDLE);
    OnConnectFailed(c);
    return 0;
}

void CClientHttpOrxService::OnConnectFailed(CConnector *c)
{
    ORX_LOG_ERROR("Failed to connect to %s:%d at OnConnectFailed.", c->GetRemote().GetAddr().c_str(),
                  c->GetRemote().GetPort());
    ReleaseConnector(c, HTTP_CLIENT_ERR_CONNECT);
}

void CClientHttpOrxService::ReleaseConnector(CConnector *c, int error)
{
    // Taking the request out first leaves the connector with nothing to report, so the procedure
    // hears of the failure once.
    if (CClientHttpReq *req = c->TakeReq()) {
        if (req->m_pUrlProc)
            req->m_pUrlProc->OnError(error);
        ReleaseHttpReq(req);
    }
    if (c->IsValidTimerHandler())
        CancelTimer(c);
    c->ReleaseServiceHandler();
}

void CClientHttpOrxService::OnFinishSend(CClientOrxHttpHandler *conn)
{
    UnRegistHandler(conn, ORX_WRITE_MASK | ORX_DONT_CALL_MASK);
    // Reading starts only after the whole request is written. If registering fails, the procedure
    // sees HTTP_CLIENT_ERR_PARSE, the code OnHttpProcError passes on.
    if (RegistHandler(conn, ORX_READ_MASK) != 0)
        OnHttpProcError(conn);
}

// Serves two waits: for a response, where the procedure is told, and for an idle connection, where
// the request is already answered and the connection simply closes.
void CClientHttpOrxService::OnTimeOut(CClientOrxHttpHandler *conn) { ReleaseHandler(conn, HTTP_CLIENT_ERR_TIMEOUT); }

void CClientHttpOrxService::OnHttpProcError(CClientOrxHttpHandler *conn) { ReleaseHandler(conn, HTTP_CLIENT_ERR_PARSE); }

void CClientHttpOrxService::OnHttpReadError(CClientOrxHttpHandler *conn) { ReleaseHandler(conn, HTTP_CLIENT_ERR_READ); }

void CClientHttpOrxService::OnHttpSendError(CClientOrxHttpHandler *conn) { ReleaseHandler(conn, HTTP_CLIENT_ERR_SEND); }

void CClientHttpOrxService::OnKeepaliveImpl(CClientOrxHttpHandler *conn)
{
    if (conn->IsValidTimerHandler())
        CancelTimer(conn);
    SetTimer(conn, IDLE_TICKS, false);
}

int CClientHttpOrxService::OnHttpResponseImpl(CClientOrxHttpHandler *conn, const char *body, uint32_t length)
{
    IClientUrlProc *proc = conn->GetUrlProc();
    if (!proc) {
        // With nobody to tell, the response still counts as answered and 0 lets Complete pool or
        // close the connection as usual.
        conn->MarkAnswered();
        return 0;
    }
    // Only 200 reaches OnResponse; a 204 is reported as HTTP_CLIENT_ERR_STATUS just like a 404.
    if (proc->GetStatusCode() != 200) {
        conn->TellFailure(HTTP_CLIENT_ERR_STATUS);
        return -1;
    }
    std::pair<const char *, uint32_t> view(body, length);
    CHttpRspContext context{&view, conn, conn->GetHttpReq()};
    // Marked before the call, so that a procedure which releases the connection inside OnResponse
    // does not get OnError as well.
    conn->MarkAnswered();
    const int rc = proc->OnResponse(&context);
    // Clearing the mark means that a time-out or a close during the wait still ends in OnError. A
    // released connection is left alone.
    if (rc == 1 && !conn->IsReleased())
        conn->MarkAnswered(false);  // it waits for more of a body without length
    return rc;
}

int CClientHttpOrxService::Complete(CClientOrxHttpHandler *conn, int rc)
{
    // Only 0 ends the exchange; 1 and -1 go back to the parser unchanged, with the timer still
    // running. The procedure may also have released the connection itself, which leaves nothing to
    // do.
    if (rc != 0 || conn->IsReleased())
        return rc;
    if (conn->IsValidTimerHandler())
        CancelTimer(conn);
    if (conn->IsKeepAlive())
        OnKeepAliveHandle(conn);
    else
        ReleaseHandler(conn);
    return 0;
}

int CClientHttpOrxService::OnHttpResponse(CClientOrxHttpHandler *conn, const char *body, uint32_t length)
{
    return Complete(conn, OnHttpResponseImpl(conn, body, length));
}

int CClientHttpOrxService::OnHttpResponseNotWholeBody(CClientOrxHttpHandler *conn, const char *body, uint32_t length)
{
    return Complete(conn, OnHttpResponseNotWholeBodyImpl(conn, body, length));
}

int CClientHttpOrxService::OnHttpResponseNoBody(CClientOrxHttpHandler *conn)
{
    // A response without a body follows the same path with a null pointer and length 0, so a
    // procedure must check the length before reading.
    return Complete(conn, OnHttpResponseNoBodyImpl(conn));
}

void CClientHttpOrxService::OnKeepAliveHandle(CClientOrxHttpHandler *conn)
{
    // The connection was registered for reading in OnFinishSend, so a failure here matters only if
    // it has no slot either; with a slot it is kept and pooled. Read interest lets a close by the
    // peer be noticed while idle.
    if (RegistHandler(conn, ORX_READ_MASK) != 0 && conn->CServiceHandler::GetSlotIndex() == -1) {
        ORX_LOG_WARNING("Failed to register handler.");
        ReleaseHandler(conn);
        return;
    }
    m_pool[CPoolKey(conn->GetAddr().GetAddr().c_str(), conn->GetAddr().GetPort())].push_back(conn);
    conn->m_bPooled = true;
    // When these ticks run out, OnTimeOut releases the connection, which also takes it out of the
    // pool.
    SetTimer(conn, IDLE_TICKS, false);
}

void CClientHttpOrxService::ReleaseHandler(CClientOrxHttpHandler *conn, int error)
{
    if (!conn || conn->IsReleased())
        return;
    // Told first, while the request is still held and the real error is known; its destruction
    // later could only report HTTP_CLIENT_ERR_EXIT.
    conn->TellFailure(error);
    RemoveFromPool(conn);
    m_conns.erase(conn);
    // Marked before the events are removed, so that a close callback triggered by that finds the
    // connection released and does not come back here.
    conn->MarkReleased();
    if (conn->IsValidTimerHandler())
        CancelTimer(conn);
    UnRegistHandler(conn, ORX_ALL_EVENTS_MASK);
    // Gives up the service's reference and may destroy the connection together with its request,
    // so it has to be the last use of the pointer.
    conn->ReleaseServiceHandler();
}
