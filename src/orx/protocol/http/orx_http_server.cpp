/*
 * Turns accepted sockets into HTTP connections and routes their requests to URL procedures. An
 * accepted socket travels with its port in a small heap block to a dispatcher, which wraps it in a
 * handler and starts a short timer for the first head. The handler looks up a procedure when the
 * request line is parsed, then passes it the headers, body pieces, errors and timeouts, or falls
 * back to the dispatcher while it has none. Binding also arrives as a control message, so the
 * route table changes on the dispatcher's thread. Held body bytes and dispatcher numbers are
 * shared by all dispatchers in the process.
 */
#include "orx/protocol/http/orx_http_server.h"

#include <ace/OS_NS_stdlib.h>

#include <atomic>
#include <strings.h>

#include <cstring>

#include "orx/base/orx_socket.h"
#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_mask.h"
#include "orx/log/orx_log_rate.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/base/orx_held_bytes.h"
#include "orx/protocol/http/orx_http_server_service.h"
#include "orx/protocol/orx_connection_roster.h"
#include "orx/protocol/orx_peer_limits.h"

namespace {

// The data of control code 25: the factory, and the binding's result written by the
// dispatcher's thread before it answers.
struct CNestFactoryRequest {
    INestServerHttpOrxServiceFactory *m_pFactory;
    int m_nResult;
};

// Hands one ready-made service to a container.
class COneOffFactory : public IOrxServiceFactory {
public:
    explicit COneOffFactory(COrxService *service) : m_pService(service) {}
    COrxService *CreateOrxService() override { return m_pService; }

private:
    COrxService *m_pService;
};

// Atomic because it is shared by all dispatchers, whichever thread creates them. The increment
// comes before the use, so the first dispatcher gets task id 1.
std::atomic<int16_t> g_nextDispatcherId{0};

// Request bodies held across every connection of the HTTP server.
COrxHeldBytes g_heldBodies;

// URLs taken from requests are logged through this mask; the URLs that services register are
// logged as they are.
COrxString Shown(const char *text, size_t len) { return LogMaskedUrl(text, len); }

} // namespace

// ---------------------------------------------------------------- COrxServerHttpHandler

COrxServerHttpHandler::COrxServerHttpHandler(CServerHttpDispatcher *dispatcher, IHandleStream *stream, uint16_t port)
    : COrxHttpHandler(stream), m_pDispatcher(dispatcher), m_pProc(nullptr), m_pNest(nullptr), m_nSessionID(0),
      m_nPort(port), m_bHandedOver(false), m_bNoDelaySet(false), m_bIdle(true), m_bReadPaused(false),
      m_nRosterTicket(0)
{
    SetRequestMode(true);
    // The limit is set again for each new connection, so a changed setting reaches the shared
    // counter with the next accepted socket.
    g_heldBodies.SetLimit(COrxPeerLimits::MaxHeldBodyBytes());
    SetBodyBudget(&g_heldBodies);
}

// After a complete head the ticket is 0, so only a connection that ends before its first head
// still has a roster entry to give up here.
COrxServerHttpHandler::~COrxServerHttpHandler() { COrxConnectionRoster::Leave(m_nRosterTicket); }

// Only the first head of a connection finds a ticket; clearing it keeps the destructor from
// leaving the roster with a ticket already passed. Later heads on a kept-alive connection just
// restart the timer.
void COrxServerHttpHandler::OnHeadComplete()
{
    if (m_nRosterTicket) {
        COrxConnectionRoster::Passed(m_nRosterTicket);
        m_nRosterTicket = 0;
    }
    // The head came in time: the body and the answer get the ordinary time.
    if (!IsReleased() && IsValidTimerHandler())
        m_pDispatcher->ResetTimerInterval(this, CServerHttpDispatcher::IDLE_TICKS);
}

// Leaves m_pProc as it is, so between two requests a read error, send error or timeout still goes
// to the procedure of the previous request. OnParseMethod replaces it, or clears it when the next
// request line is refused.
void COrxServerHttpHandler::Reset()
{
    COrxHttpParser::Reset();
    m_req.m_strMethod = "";
    m_req.m_strVersion = "";
    m_req.GetKeyValue() = "";
    m_req.GetBodyRef() = ORX_CODEC::COrxBlob();
    // Each request of a kept-alive connection names its own media type and charset.
    m_strContentType = "";
    m_strCharset = "";
    m_bHandedOver = false;
    m_bIdle = true;
    // A released connection has had its events removed, so it must neither register for reading
    // again nor queue more parsing.
    if (IsReleased())
        return;
    // The pause flag is cleared only when registration succeeds; after a failure a later Reset
    // tries again.
    if (m_bReadPaused && m_pDispatcher->RegistHandler(this, ORX_READ_MASK) == 0)
        m_bReadPaused = false;
    // Requests that arrived behind the finished one raise no new read event, so their parsing has
    // to be queued. When Reset is called from within a parse, nothing is queued.
    if (HasUnparsed() && !IsParsing())
        m_pDispatcher->ParseHeldLater(this);
}

void COrxServerHttpHandler::OnInputFull()
{
    // The flag makes repeated calls harmless and tells Reset that read interest has to be
    // restored.
    if (m_bReadPaused)
        return;
    m_bReadPaused = true;
    // handle_close counts as a read error here and would end the connection, so the removal asks
    // for no callback.
    m_pDispatcher->UnRegistHandler(this, ORX_READ_MASK | ORX_DONT_CALL_MASK);
}

// Replaces whatever the request held before: when a body comes in pieces, a procedure sees the
// current piece and not the sum of them.
void COrxServerHttpHandler::SetBody(const char *body, uint32_t length)
{
    ORX_CODEC::COrxBlob view(reinterpret_cast<unsigned char *>(const_cast<char *>(body)), length);
    m_req.GetBodyRef() = view;
}

int COrxServerHttpHandler::OnParseMethod(const ORX::COrxBuffer &method, const ORX::COrxBuffer &url,
                                         const ORX::COrxBuffer &version)
{
    // Stored before the lookup so that the dispatcher's error and timeout logs can name the URL
    // even when the request is refused.
    m_req.m_strUrl.assign(url.m_pBuf, url.m_nLen);
    IServerUrlProc *proc = m_pDispatcher->FindUrlProc(url, m_nPort);
    if (!proc) {
        ORX_LOG_PEER(ORX_LOG_ERROR, "not found url:%s proc.", Shown(url.m_pBuf, url.m_nLen).c_str());
        m_pProc = nullptr;
        return -1;
    }
    if (!version.m_nLen) {
        // Answered by the dispatcher with 400, whoever served the connection before.
        ORX_LOG_PEER(ORX_LOG_ERROR, "Http version field is not found.");
        m_pProc = nullptr;
        return -1;
    }
    // HTTP/1.1 connections persist unless "Connection: close" follows; HTTP/1.0 ones close
    // unless "Connection: keep-alive" follows.
    SetKeepAlive(!(version.m_nLen == 8 && std::memcmp(version.m_pBuf, "HTTP/1.0", 8) == 0));
    m_pProc = proc;
    proc->OnMethod(method, url, version);
    m_req.m_strMethod.assign(method.m_pBuf, method.m_nLen);
    m_req.m_strVersion.assign(version.m_pBuf, version.m_nLen);
    return 0;
}

int COrxServerHttpHandler::OnParseHead(const ORX::COrxBuffer &name, const ORX::COrxBuffer &value)
{
    // The procedure sees every header first, including Content-Type, which is not passed on to the
    // base parser below.
    if (m_pProc)
        m_pProc->OnHead(name, value);
    if (HttpNameIs(name, "Content-Type")) {
        const char *semi = static_cast<const char *>(std::memchr(value.m_pBuf, ';', value.m_nLen));
        if (semi) {
            m_strContentType.assign(value.m_pBuf, static_cast<unsigned>(semi - value.m_pBuf));
            const char *p = semi + 1;
            const char *end = value.m_pBuf + value.m_nLen;
            while (p < end && (*p == ' ' || *p == '\t'))
                ++p;
            // "charset=" is 8 characters long, so more than 8 must remain for a value to exist.
            // "text/html; charset=utf-8" gives the type "text/html" and the charset "utf-8". Only
            // a parameter directly after the first semicolon is recognised, in any letter case.
            if (end - p > 8 && strncasecmp(p, "charset=", 8) == 0)
                m_strCharset.assign(p + 8, static_cast<unsigned>(end - p - 8));
        }
        return 0;
    }
    return COrxHttpParser::OnParseHead(name, value);
}

int COrxServerHttpHandler::OnParseBody(const char *body, uint32_t length)
{
    SetBody(body, length);
    m_bIdle = false;
    return m_pProc ? m_pProc->OnHttpRequest(this) : -1;
}

int COrxServerHttpHandler::OnParseNotWholeBody(const char *body, uint32_t length)
{
    SetBody(body, length);
    m_bIdle = false;
    return m_pProc ? m_pProc->OnHttpRequestNotWholeBody(this) : -1;
}

int COrxServerHttpHandler::OnContParseNotWholeBody(const char *body, uint32_t length)
{
    SetBody(body, length);
    m_bIdle = false;
    return m_pProc ? m_pProc->OnContHttpRequestNotWholeBody(this) : -1;
}

int COrxServerHttpHandler::OnNoBodyProc()
{
    SetBody(nullptr, 0);
    return m_pProc ? m_pProc->OnHttpRequestNoBody(this) : -1;
}

void COrxServerHttpHandler::OnReadError()
{
    if (IsReleased())
        return;
    if (m_pProc)
        m_pProc->OnHttpReadErrorMsg(this);
    else
        m_pDispatcher->OnHandlerReadError(this);
}

// Closing and exceptions both end as a read error; the released check there makes a callback that
// arrives during or after ReleaseHandler do nothing.
int COrxServerHttpHandler::handle_close()
{
    OnReadError();
    return 0;
}

int COrxServerHttpHandler::handle_exception()
{
    OnReadError();
    return 0;
}

void COrxServerHttpHandler::OnSendError()
{
    if (IsReleased())
        return;
    if (m_pProc)
        m_pProc->OnHttpSendErrorMsg(this);
    else
        m_pDispatcher->ReleaseHandler(this);
}

void COrxServerHttpHandler::OnProcError()
{
    if (IsReleased())
        return;
    // A message the parser refused (malformed, over a cap, unrouted) is answered with its
    // status by the dispatcher; a request a service took and failed goes to that service.
    if (m_pProc && (GetErrorStatus() == 0 || m_bHandedOver))
        m_pProc->OnHttpProcErrorMsg(this);
    else
        m_pDispatcher->OnHandlerProcError(this);
}

void COrxServerHttpHandler::OnFinishSend()
{
    if (IsReleased())
        return;
    if (m_pProc)
        m_pProc->OnFinishSendMsg(this);
    else
        m_pDispatcher->ReleaseHandler(this);
}

int COrxServerHttpHandler::OnTimeOut()
{
    if (IsReleased())
        return 0;
    if (m_pProc)
        m_pProc->OnTimerOutMsg(this);
    else
        m_pDispatcher->OnHandlerTimeOut(this);
    return 0;
}

// ---------------------------------------------------------------- CServerHttpDispatcher

CServerHttpDispatcher::CServerHttpDispatcher(int16_t taskId)
{
    SetTaskType(TASK_TYPE);
    SetTaskID(taskId);
}

CServerHttpDispatcher::~CServerHttpDispatcher()
{
    for (auto &route : m_routes)
        ACE_OS::free(route.second);
    m_routes.clear();
}

COrxService *CServerHttpDispatcherFactory::CreateOrxService()
{
    return new (std::nothrow) CServerHttpDispatcher(++g_nextDispatcherId);
}

// Existing dispatchers are kept whatever their number, so the argument matters only for the first
// registration.
int CServerHttpDispatcher::RegistServerHttpDispatcher(bool one)
{
    std::vector<IOrxTask *> tasks;
    CDispatcherCenter::LazyInstance()->GetOrxTaskListByType(tasks, TASK_TYPE);
    if (!tasks.empty())
        return 0;
    // Static, so the pointer given to the containers stays valid after this call returns.
    static CServerHttpDispatcherFactory factory;
    return one ? RegistOneReactorOrxService(&factory, CONTAINER_TYPE) : RegistReactorOrxService(&factory, CONTAINER_TYPE);
}

static int RegistNest(INestServerHttpOrxServiceFactory &factory, bool one)
{
    if (CServerHttpDispatcher::RegistServerHttpDispatcher(one) != 0)
        return -1;
    std::vector<IOrxTask *> tasks;
    CDispatcherCenter::LazyInstance()->GetOrxTaskListByType(tasks, CServerHttpDispatcher::TASK_TYPE);
    if (tasks.empty())
        return -1;
    int result = 0;
    for (IOrxTask *task : tasks) {
        // The request lives on this stack frame, which works because the message is synchronous:
        // the dispatcher writes the result before the post returns. Starting at -1 makes a request
        // nobody filled in count as a failure.
        CNestFactoryRequest request{&factory, -1};
        CSynchCtrlMsg msg(CServerHttpDispatcher::CTRL_NEST_FACTORY, &request);
        if (task->PostOrxMessage(&msg, true) != 0) {
            ORX_LOG_ERROR("post message error");
            return -1;
        }
        // A failed binding is remembered but the other dispatchers are still asked, so -1 can mean
        // that some of them did bind the service.
        if (request.m_nResult != 0)
            result = -1;
    }
    return result;
}

int CServerHttpDispatcher::RegistNestServerHttpOrxService(INestServerHttpOrxServiceFactory &factory)
{
    return RegistNest(factory, false);
}

int CServerHttpDispatcher::RegistOneNestServerHttpOrxService(INestServerHttpOrxServiceFactory &factory)
{
    return RegistNest(factory, true);
}

int CServerHttpDispatcher::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    if (msg->GetMsgType() == CTRL_ACCEPTED) {
        char *block = static_cast<char *>(msg->GetData());
        if (!block)
            return 0;
        int32_t sock = -1;
        uint16_t port = 0;
        // Mirrors the layout written by CHttpSynchAcceptor::OnAccept: bytes 0 to 3 hold the
        // socket, bytes 4 and 5 the port. The block belongs to the receiver and is freed before
        // the socket is adopted.
        std::memcpy(&sock, block, sizeof sock);
        std::memcpy(&port, block + sizeof sock, sizeof port);
        ACE_OS::free(block);
        if (sock != ACE_INVALID_HANDLE)
            AdoptSocket(sock, port);
        return 0;
    }
    if (msg->GetMsgType() == CTRL_NEST_FACTORY) {
        auto *request = static_cast<CNestFactoryRequest *>(msg->GetData());
        if (!request)
            return 0;
        CNestServerHttpOrxService *service =
            request->m_pFactory ? request->m_pFactory->CreateNestServerHttpOrxService() : nullptr;
        if (!service) {
            ORX_LOG_WARNING("create OrxService error");
            request->m_nResult = -1;
            return 0;
        }
        request->m_nResult = BindNestService(service);
        return 0;
    }
    if (msg->GetMsgType() == CTRL_PARSE_HELD) {
        auto *conn = static_cast<COrxServerHttpHandler *>(msg->GetData());
        // Only a connection still in the set is alive: ReleaseHandler takes it out.
        if (conn && m_heldParses.erase(conn)) {
            // Parsing can run a procedure that releases the connection, so an extra reference
            // keeps the object alive until ParseHeld has returned.
            conn->RetainServiceHandler();
            conn->ParseHeld();
            conn->ReleaseServiceHandler();
        }
        return 0;
    }
    return COrxService::OnCtrlMsg(msg);
}

uint64_t CServerHttpDispatcher::GetHeldBodyBytes() { return g_heldBodies.Held(); }

int CServerHttpDispatcher::AdoptSocket(ACE_HANDLE socket, uint16_t port)
{
    IHandleStream *stream = new (std::nothrow) CHandleStream(socket);
    if (!stream) {
        OrxCloseSocket(socket);
        return -1;
    }
    COrxServerHttpHandler *conn = new (std::nothrow) COrxServerHttpHandler(this, stream, port);
    if (!conn) {
        OrxCloseSocket(socket);
        delete stream;
        return -1;
    }
    conn->SetRosterTicket(COrxConnectionRoster::Admit(socket));
    if (RegistHandler(conn, ORX_READ_MASK) != 0) {
        // Marked first so that any late callback returns early; dropping the first reference then
        // lets the handler go, and its destructor gives back the roster ticket.
        conn->MarkReleased();
        conn->ReleaseServiceHandler();
        return -1;
    }
    SetTimer(conn, COrxPeerLimits::HeadTimeout(), false);
    return 0;
}

void CServerHttpDispatcher::ParseHeldLater(COrxServerHttpHandler *conn)
{
    // A connection already in the set has a message under way, so at most one is queued for it at
    // a time.
    if (!m_heldParses.insert(conn).second)
        return;
    CAsyncCtrlMsg msg(CTRL_PARSE_HELD, conn);
    if (PostOrxMessage(&msg, true) != 0) {
        m_heldParses.erase(conn);
        ORX_LOG_WARNING("cannot queue the pipelined requests of a connection; it is closed");
        ReleaseHandler(conn);
    }
}

// Binding is all or nothing for a service's URLs: the first null procedure or taken key undoes the
// routes added before it.
int CServerHttpDispatcher::BindNestService(CNestServerHttpOrxService *service)
{
    COneOffFactory hosting(service);
    IServiceContainer *container = GetServiceContainer();
    if (!container || container->RegistOrxService(&hosting) != 0)
        return -1;
    std::vector<CServerUrlInfo> &urls = service->GetUrlList();
    const uint16_t port = service->GetPortNo();
    // Records only the keys this call added. The key that clashed belongs to another binding and
    // must survive the rollback.
    std::vector<std::string> bound;
    bool failed = false;
    for (CServerUrlInfo &entry : urls) {
        if (port == 0)
            break;
        std::string key = Key(entry.m_strUrl.c_str(), entry.m_strUrl.length(), port);
        if (!entry.m_pProc || !m_routes.emplace(key, entry.m_pProc).second) {
            ORX_LOG_ERROR("bind OrxService error, url:%s", entry.m_strUrl.c_str());
            failed = true;
            break;
        }
        bound.push_back(key);
        ORX_LOG_FINE("OrxService add url:%s and port %u success.", entry.m_strUrl.c_str(), static_cast<unsigned>(port));
    }
    if (!failed && port != 0) {
        urls.clear();  // the route table owns the procedures now
        return 0;
    }
    // Rolled back: nothing of this service stays routed, and its procedures are freed.
    for (const std::string &key : bound)
        m_routes.erase(key);
    for (CServerUrlInfo &entry : urls)
        ACE_OS::free(entry.m_pProc);
    urls.clear();
    if (!failed)
        return 0;  // a service without port binds nothing and stays hosted
    service->OnExit();
    return -1;
}

// The port is appended in decimal with no separator: "/api" on port 8080 becomes "/api8080".
// Binding and lookup must both build keys here to match.
std::string CServerHttpDispatcher::Key(const char *url, size_t len, uint16_t port)
{
    std::string key(url, len);
    key += std::to_string(port);
    return key;
}

IServerUrlProc *CServerHttpDispatcher::Lookup(const std::string &key) const
{
    auto it = m_routes.find(key);
    return it == m_routes.end() ? nullptr : it->second;
}

IServerUrlProc *CServerHttpDispatcher::FindUrlProc(const ORX::COrxBuffer &url, uint16_t port)
{
    std::string path(url.m_pBuf ? url.m_pBuf : "", url.m_nLen);
    const size_t colon = path.find(':');
    if (colon != std::string::npos) {
        // An absolute URL routes by its path; any other colon has no route.
        if (path.compare(colon, 3, "://") != 0)
            return nullptr;
        const size_t slash = path.find('/', colon + 3);
        if (slash == std::string::npos)
            return nullptr;
        path.erase(0, slash);
    }
    for (;;) {
        if (IServerUrlProc *proc = Lookup(Key(path.data(), path.size(), port)))
            return proc;
        const size_t last = path.rfind('/');
        if (last == std::string::npos || last == 0)
            break;
        path.erase(last);
    }
    if (IServerUrlProc *proc = Lookup(Key("*", 1, port)))
        return proc;
    ORX_LOG_PEER(ORX_LOG_ERROR, "Cann't found OrxService by [port:%d url:%s] from request message, so check t_listen and register "
                  "url.",
                  port, Shown(url.m_pBuf, url.m_nLen).c_str());
    return nullptr;
}

// The order matters. The queue entry and the session are dropped while the connection is still
// valid, the mark is set before the timer and events go so that callbacks they cause return early,
// and the reference goes last because that may delete the object.
void CServerHttpDispatcher::ReleaseHandler(COrxServerHttpHandler *conn)
{
    if (!conn || conn->IsReleased())
        return;
    m_heldParses.erase(conn);
    if (CNestServerHttpOrxService *nest = conn->GetNestService())
        nest->ForgetSession(conn);
    conn->MarkReleased();
    if (conn->IsValidTimerHandler())
        CancelTimer(conn);
    UnRegistHandler(conn, ORX_ALL_EVENTS_MASK);
    conn->ReleaseServiceHandler();
}

// The received text is not logged: it may carry credentials.
void CServerHttpDispatcher::OnHandlerProcError(COrxServerHttpHandler *conn)
{
    const COrxString &url = conn->GetServerHttpReqRef().m_strUrl;
    ORX_LOG_PEER(ORX_LOG_WARNING, "Process http message proc error sessionid:%d, url:%s", conn->GetSessionID(),
                    Shown(url.c_str(), url.length()).c_str());
    const int status = conn->GetErrorStatus();
    // These four statuses are sent as they are; any other value, including 0 when the parser set
    // none, is answered with 400.
    const bool own = status == 413 || status == 431 || status == 501 || status == 503;
    conn->SendErrorRsp(own ? static_cast<unsigned>(status) : 400u);
    ReleaseHandler(conn);
}

void CServerHttpDispatcher::OnHandlerReadError(COrxServerHttpHandler *conn)
{
    const COrxString &url = conn->GetServerHttpReqRef().m_strUrl;
    ORX_LOG_PEER(ORX_LOG_INFO, "http read error, sessionid:%d, url:%s", conn->GetSessionID(), Shown(url.c_str(), url.length()).c_str());
    ReleaseHandler(conn);
}

void CServerHttpDispatcher::OnHandlerTimeOut(COrxServerHttpHandler *conn)
{
    const COrxString &url = conn->GetServerHttpReqRef().m_strUrl;
    ORX_LOG_PEER(ORX_LOG_WARNING, "process http message timeout, sessionid:%d, url:%s", conn->GetSessionID(),
                    Shown(url.c_str(), url.length()).c_str());
    // A kept-alive connection waiting between requests has nothing to be answered, so it is closed
    // without a response.
    if (!(conn->IsKeepAlive() && conn->IsIdle()))
        conn->SendErrorRsp(400);
    ReleaseHandler(conn);
}

int CServerHttpDispatcher::OnExit()
{
    for (auto &route : m_routes)
        ACE_OS::free(route.second);
    // Emptied after freeing so that the destructor, which walks the same table, does not free the
    // procedures again.
    m_routes.clear();
    return COrxService::OnExit();
}

// ---------------------------------------------------------------- CHttpSynchAcceptor

int CHttpSynchAcceptor::OnAccept(ACE_HANDLE handle)
{
    // Six bytes: a 4-byte socket followed by a 2-byte port, copied with memcpy because the block
    // is raw memory.
    char *block = static_cast<char *>(ACE_OS::malloc(6));
    if (!block) {
        OrxCloseSocket(handle);
        return 0;
    }
    const int32_t sock = handle;
    const uint16_t port = GetPortNo();
    std::memcpy(block, &sock, sizeof sock);
    std::memcpy(block + sizeof sock, &port, sizeof port);
    CAsyncCtrlMsg msg(CServerHttpDispatcher::CTRL_ACCEPTED, block);
    // Once the post succeeds, the block and the socket belong to the dispatcher; only on failure
    // are they still this method's to close and free.
    if (SendOrxMessage(&msg, CServerHttpDispatcher::TASK_TYPE, m_nIndex, true) != 0) {
        ORX_LOG_WARNING("send socket handle to http dispatcher failed");
        OrxCloseSocket(handle);
        ACE_OS::free(block);
    }
    return 0;
}
