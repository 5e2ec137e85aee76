/*
 * Carries HTTP requests from the URL procedures to the derived service's Impl methods and the
 * answers back to the connections. CNestUrlProc forwards a request, and DoHttpRequestProc gives
 * its connection a session id, enters it in m_sessions and sets m_pCurrent for the length of the
 * call. The answer may go out inside that call or later by session id; a completed send ends in
 * FinishSendProc, which keeps or releases the connection. Errors and time-outs end in
 * ReleaseHandler, which unbinds the connection before handing it to its dispatcher.
 */
#include "orx/protocol/http/orx_http_server_service.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <vector>

#include "orx/log/orx_log.h"
#include "orx/log/orx_log_rate.h"

CNestServerHttpOrxService::CNestServerHttpOrxService()
    : m_pCurrent(nullptr), m_nPort(0), m_nLastSessionID(0), m_bResetTimer(true), m_nTimeOut(DEFAULT_TIME_OUT)
{
}

CNestServerHttpOrxService::~CNestServerHttpOrxService()
{
    // Procedures never handed to a route table are still this service's.
    for (CServerUrlInfo &entry : m_urls)
        ACE_OS::free(entry.m_pProc);
    m_urls.clear();
}

// Entries still in the list at destruction go to ACE_OS::free, so proc must be memory which that
// call can release.
void CNestServerHttpOrxService::AddUrlProc(const COrxString &url, IServerUrlProc *proc)
{
    m_urls.push_back(CServerUrlInfo{url, proc});
}

void CNestServerHttpOrxService::AddUrl(const char *url)
{
    COrxString text(url);
    AddUrlProc(text, NewServerUrlProc<CNestUrlProc>(this));
}

int CNestServerHttpOrxService::OnExit()
{
    // ReleaseHandler erases from m_sessions, which would invalidate the iterator of a loop over
    // the map, so the connections are copied out first.
    std::vector<COrxServerHttpHandler *> conns;
    for (auto &entry : m_sessions)
        conns.push_back(entry.second);
    for (COrxServerHttpHandler *conn : conns)
        ReleaseHandler(conn);
    m_sessions.clear();
    return COrxService::OnExit();
}

void CNestServerHttpOrxService::RemoveSession(COrxServerHttpHandler *conn)
{
    auto it = m_sessions.find(conn->GetSessionID());
    // The pointer is compared too, so an entry under the same id that belongs to another
    // connection stays.
    if (it != m_sessions.end() && it->second == conn)
        m_sessions.erase(it);
}

void CNestServerHttpOrxService::ForgetSession(COrxServerHttpHandler *conn)
{
    RemoveSession(conn);
    if (m_pCurrent == conn)
        m_pCurrent = nullptr;
    conn->SetNestService(nullptr);
}

void CNestServerHttpOrxService::ReleaseHandler(COrxServerHttpHandler *conn)
{
    ForgetSession(conn);
    conn->GetDispatcher()->ReleaseHandler(conn);
}

COrxServerHttpHandler *CNestServerHttpOrxService::GetServerHttpHandler(uint32_t sessionId)
{
    auto it = m_sessions.find(sessionId);
    return it == m_sessions.end() ? nullptr : it->second;
}

// fmt must take a string and two integers, in the order address, port, session id; text beyond 255
// characters is cut.
void CNestServerHttpOrxService::LogConn(int grade, const char *fmt, COrxServerHttpHandler *conn)
{
    // Peers cause these once per request or connection: one line a second per service.
    uint64_t held = 0;
    if (!m_connLines.Admit(OrxLogNowMs(), held))
        return;
    COrxString ip;
    conn->GetRemotIpAddr(ip);
    char line[256];
    std::snprintf(line, sizeof line, fmt, ip.c_str(), m_nPort, conn->GetSessionID());
    if (grade == LOG_GRADE_FINE)
        ORX_LOG_FINE("%s (%llu such lines held back)", line, static_cast<unsigned long long>(held));
    else
        ORX_LOG_WARNING("%s (%llu such lines held back)", line, static_cast<unsigned long long>(held));
}

// The option set is TCP_NODELAY, which sends small writes at once instead of collecting them. It
// is set once per connection and only with keep-alive; otherwise the socket is left as it is and
// the result is 0.
int CNestServerHttpOrxService::SetKeepAliveAttribute(COrxServerHttpHandler *conn)
{
    if (!conn->IsKeepAlive() || conn->IsNoDelaySet())
        return 0;
    int on = 1;
    if (::setsockopt(conn->get_handle(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        LogConn(LOG_GRADE_WARNING, "Failed to set keep alive IP:%s port:%d sessionId:%d", conn);
        return -1;
    }
    conn->SetNoDelaySet(true);
    return 0;
}

// Outside a request call m_pCurrent is null and addr keeps its old content.
void CNestServerHttpOrxService::GetLocalIpAddr(COrxString &addr)
{
    if (m_pCurrent)
        m_pCurrent->GetLocalIpAddr(addr);
}

void CNestServerHttpOrxService::GetRemotIpAddr(COrxString &addr)
{
    if (m_pCurrent)
        m_pCurrent->GetRemotIpAddr(addr);
}

int CNestServerHttpOrxService::OnHttpRequest(COrxServerHttpHandler *conn)
{
    return DoHttpRequestProc(conn, REQ_WHOLE_BODY);
}

int CNestServerHttpOrxService::OnHttpRequestNotWholeBody(COrxServerHttpHandler *conn)
{
    return DoHttpRequestProc(conn, REQ_NOT_WHOLE_BODY);
}

int CNestServerHttpOrxService::OnHttpRequestNoBody(COrxServerHttpHandler *conn)
{
    return DoHttpRequestProc(conn, REQ_NO_BODY);
}

// Returns the Impl method's 0 or 1 unchanged and -1 for anything else. After 0 the session stays
// in the map, unless it was released during the call, so an answer can follow by id; after 1 or -1
// it is removed and later sends by that id find nothing.
int CNestServerHttpOrxService::DoHttpRequestProc(COrxServerHttpHandler *conn, ERequestKind kind)
{
    // A kept-alive connection whose new request was routed to another service.
    if (conn->GetNestService() && conn->GetNestService() != this) {
        // The old service finds its entry by the connection's id, so it must forget the connection
        // before the id is zeroed. A new id is needed because each service counts its own: session
        // 5 there may be another connection's session 5 here.
        conn->GetNestService()->ForgetSession(conn);
        conn->SetSessionID(0);
    }
    conn->SetNestService(this);
    m_pCurrent = conn;
    if (conn->GetSessionID() == 0)
        conn->SetSessionID(static_cast<uint32_t>(++m_nLastSessionID));
    // On a further request of a kept-alive connection the id is already in the map and emplace
    // changes nothing.
    m_sessions.emplace(conn->GetSessionID(), conn);
    if (SetKeepAliveAttribute(conn) == -1) {
        ORX_LOG_PEER(ORX_LOG_ERROR, "Set KeepAlive Attribute failed.");
        RemoveSession(conn);
        m_pCurrent = nullptr;
        return -1;
    }
    // Sending a response clears this flag during the Impl call, so that the timer chosen by the
    // send stays. An answer sent at once on a kept-alive connection leaves KEEP_ALIVE_IDLE
    // running, and m_nTimeOut does not replace it.
    m_bResetTimer = true;
    int rc = -1;
    switch (kind) {
    case REQ_WHOLE_BODY:
        rc = OnHttpRequestImpl(conn);
        break;
    case REQ_NOT_WHOLE_BODY:
        rc = OnHttpRequestNotWholeBodyImpl(conn);
        break;
    case REQ_NO_BODY:
        rc = OnHttpRequestNoBodyImpl(conn);
        break;
    }
    const uint32_t sid = conn->GetSessionID();
    if (rc == 0) {
        // A request accepted but not yet answered gets m_nTimeOut to be answered; a connection
        // released inside the Impl call gets no new timer.
        if (m_bResetTimer && !conn->IsReleased())
            ResetTimerInterval(conn, m_nTimeOut);
    } else if (rc == 1) {
        RemoveSession(conn);
    } else {
        if (rc == -1)
            // The body is not logged: it may carry credentials.
            ORX_LOG_PEER(ORX_LOG_ERROR, "Failed to process request message, session id:%d (body %u bytes)", sid,
                          conn->GetServerHttpReqRef().GetBodyRef().m_nLen);
        else
            ORX_LOG_PEER(ORX_LOG_ERROR, "Process can not reach here, please check it. return code:%d.", rc);
        RemoveSession(conn);
        rc = -1;
    }
    m_pCurrent = nullptr;
    return rc;
}

// Takes further body bytes of a request that DoHttpRequestProc has already entered, so this method
// sets up neither session nor timer.
int CNestServerHttpOrxService::OnContHttpRequestNotWholeBody(COrxServerHttpHandler *conn)
{
    m_pCurrent = conn;
    int rc = OnContHttpRequestNotWholeBodyImpl(conn);
    m_pCurrent = nullptr;
    if (rc == 0 || rc == 1)
        return rc;
    LogConn(LOG_GRADE_WARNING, "Failed to process request message IP:%s port:%d sessionId:%d", conn);
    return -1;
}

// A SendHttpRsp result other than -1 and 0 means bytes remain: the write event is registered, the
// time-out restarts, and OnFinishSendMsg completes the exchange later. A failed send or
// registration releases the connection. After 0 it may be released as well, so callers must not
// rely on it afterwards.
int CNestServerHttpOrxService::SendHttpNestResponse(CHttpRsp &rsp, COrxServerHttpHandler *conn)
{
    m_bResetTimer = false;
    const int rc = conn->SendHttpRsp(rsp);
    if (rc == -1) {
        OnHttpSendErrorMsg(conn);
        return -1;
    }
    if (rc == 0) {
        FinishSendProc(conn);
        return 0;
    }
    if (RegistHandler(conn, ORX_WRITE_MASK) == 0) {
        ResetTimerInterval(conn, m_nTimeOut);
        return 0;
    }
    OnHttpSendErrorMsg(conn);
    return -1;
}

void CNestServerHttpOrxService::FinishSendProc(COrxServerHttpHandler *conn)
{
    if (conn->IsHandedOver())
        OnFinishSend(conn);
    // A kept-alive connection keeps its session id and map entry for the next request; any other
    // is released here.
    if (conn->IsKeepAlive()) {
        ResetTimerInterval(conn, KEEP_ALIVE_IDLE);
        conn->Reset();
        return;
    }
    ReleaseHandler(conn);
}

void CNestServerHttpOrxService::SendDummyHttpResponse(uint32_t sessionId)
{
    m_bResetTimer = false;
    if (COrxServerHttpHandler *conn = GetServerHttpHandler(sessionId))
        FinishSendProc(conn);
}

// The connection is released after the error response even if it was to be kept alive.
void CNestServerHttpOrxService::SendHttpException(uint32_t sessionId, unsigned code)
{
    if (COrxServerHttpHandler *conn = GetServerHttpHandler(sessionId)) {
        conn->SendErrorRsp(code);
        ReleaseHandler(conn);
    }
}

void CNestServerHttpOrxService::Dissconnect(uint32_t sessionId)
{
    if (COrxServerHttpHandler *conn = GetServerHttpHandler(sessionId))
        ReleaseHandler(conn);
}

void CNestServerHttpOrxService::OnHttpProcErrorMsg(COrxServerHttpHandler *conn)
{
    LogConn(LOG_GRADE_WARNING, "Failed to process request message IP:%s port:%d sessionId:%d", conn);
    ReleaseHandler(conn);
}

void CNestServerHttpOrxService::OnHttpReadErrorMsg(COrxServerHttpHandler *conn)
{
    // The hook is called only once the derived service has been given the request; before that the
    // failure is just logged. Release comes last, so the hook can still read the connection.
    if (conn->IsHandedOver())
        OnHttpReadError(conn);
    else
        LogConn(LOG_GRADE_WARNING, "Failed to read request message IP:%s port:%d sessionId:%d", conn);
    ReleaseHandler(conn);
}

void CNestServerHttpOrxService::OnHttpSendErrorMsg(COrxServerHttpHandler *conn)
{
    if (conn->IsHandedOver())
        OnHttpSendError(conn);
    else
        LogConn(LOG_GRADE_WARNING, "Failed to send response message IP:%s port:%d sessionId:%d", conn);
    ReleaseHandler(conn);
}

void CNestServerHttpOrxService::OnFinishSendMsg(COrxServerHttpHandler *conn)
{
    // Without this a kept-alive connection would stay registered for write events with nothing
    // left to send.
    UnRegistHandler(conn, ORX_WRITE_MASK | ORX_DONT_CALL_MASK);
    FinishSendProc(conn);
}

void CNestServerHttpOrxService::OnTimerOutMsg(COrxServerHttpHandler *conn)
{
    LogConn(LOG_GRADE_WARNING, "Process request message timeout IP:%s port:%d sessionId:%d", conn);
    ReleaseHandler(conn);
}

void CNestServerHttpOrxService::OnHttpReadError(COrxServerHttpHandler *conn)
{
    LogConn(LOG_GRADE_WARNING, "Failed to read message IP:%s port:%d sessionId:%d", conn);
}

void CNestServerHttpOrxService::OnHttpSendError(COrxServerHttpHandler *conn)
{
    LogConn(LOG_GRADE_WARNING, "Failed to send message IP:%s port:%d sessionId:%d", conn);
}

void CNestServerHttpOrxService::OnFinishSend(COrxServerHttpHandler *conn)
{
    LogConn(LOG_GRADE_FINE, "Success to process message [IP:%s port:%d sessionId:%d]", conn);
}

// ---------------------------------------------------------------- CServerHttpService

void CServerHttpService::SendHttpResponse(CHttpRsp &rsp, uint32_t sessionId)
{
    if (COrxServerHttpHandler *conn = GetServerHttpHandler(sessionId))
        SendHttpNestResponse(rsp, conn);
}

int CServerHttpService::OnHttpRequestImpl(COrxServerHttpHandler *conn)
{
    // Set before the call, because OnHttpBodyRequest may answer at once, and FinishSendProc and
    // the error paths call their hooks only when the flag is set.
    conn->SetHandedOver(true);
    return OnHttpBodyRequest(conn, true);
}

int CServerHttpService::OnHttpRequestNotWholeBodyImpl(COrxServerHttpHandler *conn)
{
    conn->SetHandedOver(true);
    return OnHttpBodyRequest(conn, false);
}

int CServerHttpService::OnContHttpRequestNotWholeBodyImpl(COrxServerHttpHandler *conn)
{
    conn->SetHandedOver(true);
    return OnHttpBodyRequest(conn, false);
}

int CServerHttpService::OnHttpRequestNoBodyImpl(COrxServerHttpHandler *conn)
{
    conn->SetHandedOver(true);
    return OnHttpNoBodyRequest(conn);
}

// Returning 0 keeps the session and starts m_nTimeOut without sending anything, so a service that
// answers such requests has to override this.
int CServerHttpService::OnHttpNoBodyRequest(COrxServerHttpHandler *conn)
{
    (void)conn;
    ORX_LOG_PEER(ORX_LOG_WARNING, "There is no body in http message.");
    return 0;
}

// ---------------------------------------------------------------- CNestUrlProc

int CNestUrlProc::OnHttpRequest(COrxServerHttpHandler *c) { return m_pService->OnHttpRequest(c); }
// The forwards call virtual methods of the service, so overrides there are reached through the URL
// route too.
int CNestUrlProc::OnHttpRequestNoBody(COrxServerHttpHandler *c) { return m_pService->OnHttpRequestNoBody(c); }
int CNestUrlProc::OnHttpRequestNotWholeBody(COrxServerHttpHandler *c) { return m_pService->OnHttpRequestNotWholeBody(c); }
int CNestUrlProc::OnContHttpRequestNotWholeBody(COrxServerHttpHandler *c)
{
    return m_pService->OnContHttpRequestNotWholeBody(c);
}
void CNestUrlProc::OnHttpReadErrorMsg(COrxServerHttpHandler *c) { m_pService->OnHttpReadErrorMsg(c); }
void CNestUrlProc::OnHttpSendErrorMsg(COrxServerHttpHandler *c) { m_pService->OnHttpSendErrorMsg(c); }
void CNestUrlProc::OnFinishSendMsg(COrxServerHttpHandler *c) { m_pService->OnFinishSendMsg(c); }
void CNestUrlProc::OnTimerOutMsg(COrxServerHttpHandler *c) { m_pService->OnTimerOutMsg(c); }
void CNestUrlProc::OnHttpProcErrorMsg(COrxServerHttpHandler *c) { m_pService->OnHttpProcErrorMsg(c); }
