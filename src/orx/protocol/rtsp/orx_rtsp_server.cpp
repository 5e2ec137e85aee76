/*
 * Runs the server end of RTSP connections. A socket handed over by control message goes through
 * OnAccept, which wraps it in a handler, files it under a session id, registers it for reading and
 * starts the head time-out. Parsing then calls back into the handler: the request line selects a
 * procedure, which is kept in m_req so that the header and body callbacks reach the same one. The
 * service owns the procedures in a table of slots, and its send calls release a handler whose
 * write fails. Held body bytes are counted in one object shared across the services.
 */
#include "orx/protocol/rtsp/orx_rtsp_server.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "orx/base/orx_held_bytes.h"
#include "orx/base/orx_socket.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_rate.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/protocol/orx_connection_roster.h"
#include "orx/protocol/orx_peer_limits.h"

namespace {

// Request bodies held across every connection of the RTSP servers.
COrxHeldBytes g_heldBodies;

// Method tokens come from the peer: at most this much of one is logged.
const int kMaxLoggedMethod = 32;

// Encodes into a temporary buffer with one byte more than GetSize reports, but sends the length
// that Encode returns, so the spare byte is not transmitted. The buffer is freed on return.
template <class Msg>
int EncodeAndSend(Msg &msg, COrxRtspHandler &handler)
{
    const int size = msg.GetSize();
    std::unique_ptr<char[]> buf(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
    if (!buf)
        return -1;
    const int len = msg.Encode(buf.get());
    return handler.SendOrxRtspHandlerMessage(buf.get(), static_cast<uint32_t>(len));
}

// The length is compared first, so memcmp stays inside the token, which carries its own length.
// The match is exact and case-sensitive: "play" or "PLAYS" does not match "PLAY".
bool TokenIs(const ORX::COrxBuffer &token, const char *word)
{
    const size_t n = std::strlen(word);
    return token.m_nLen == n && std::memcmp(token.m_pBuf, word, n) == 0;
}

} // namespace

// ---------------------------------------------------------------- COrxServerRtspHandler

COrxServerRtspHandler::COrxServerRtspHandler(COrxServerRtspService *service, ACE_HANDLE socket)
    : COrxRtspHandler(service, socket), m_pServerService(service), m_nRosterTicket(0), m_bRequestSeen(false)
{
    m_req.m_pService = service;
    // Each new connection sets the limit on the shared counter again, so the latest setting
    // applies to the connections together, not to each one separately.
    g_heldBodies.SetLimit(COrxPeerLimits::MaxHeldBodyBytes());
    SetBudget(&g_heldBodies);
}

// The base closes the socket after this: the roster must not hold it then.
COrxServerRtspHandler::~COrxServerRtspHandler() { LeaveRoster(); }

// Called on the first request, when the socket is taken back and from the destructor. Zeroing the
// ticket keeps a later call from handing in one that was already given back.
void COrxServerRtspHandler::LeaveRoster()
{
    COrxConnectionRoster::Leave(m_nRosterTicket);
    m_nRosterTicket = 0;
}

// Does its work once per connection: the first whole request swaps the head time-out for the idle
// one. After that OnBytesReceived keeps restarting the idle time-out.
void COrxServerRtspHandler::OnRequestArrived()
{
    if (m_bRequestSeen)
        return;
    m_bRequestSeen = true;
    LeaveRoster();
    if (m_pServerService && IsValidTimerHandler())
        m_pServerService->ResetTimerInterval(this, COrxPeerLimits::RtspIdleTimeout());
}

void COrxServerRtspHandler::OnBytesReceived(uint32_t n)
{
    (void)n;
    // Before the first request only the head time-out runs: trickled bytes do not extend it.
    if (m_bRequestSeen && m_pServerService && IsValidTimerHandler())
        m_pServerService->ResetTimerInterval(this, COrxPeerLimits::RtspIdleTimeout());
}

int COrxServerRtspHandler::SendRtspResponse(CHttpRsp &rsp) { return EncodeAndSend(rsp, *this); }

int COrxServerRtspHandler::SendRtspAnnouce(CHttpReq &req) { return EncodeAndSend(req, *this); }

// Starts a new request. A non-zero result means that the line was refused, either because no
// procedure serves the method or because the version is empty.
int COrxServerRtspHandler::OnParseMethod(const ORX::COrxBuffer &first, const ORX::COrxBuffer &second,
                                         const ORX::COrxBuffer &third)
{
    // Clearing comes before the lookup, so headers of the previous request on this connection do
    // not mix with the new ones, and m_pProc is set afterwards.
    m_req.Clear();
    IServerRtspProc *proc = m_pServerService ? m_pServerService->GetRtspProc(first) : nullptr;
    m_req.m_pProc = proc;
    if (!proc) {
        ORX_LOG_PEER(ORX_LOG_ERROR, "not found method:%.*s proc.",
                      static_cast<int>(first.m_nLen < kMaxLoggedMethod ? first.m_nLen : kMaxLoggedMethod),
                      first.m_pBuf);
        return -1;
    }
    // The procedure sees the request line before the version check, so it can get OnMethod for a
    // request that is then refused and never reaches OnRequest.
    proc->OnMethod(first, second, third);
    if (third.m_nLen == 0) {
        ORX_LOG_PEER(ORX_LOG_ERROR, "rtsp version field is not found.");
        return -1;
    }
    m_req.m_strMethod.assign(first.m_pBuf, first.m_nLen);
    m_req.m_strUrl.assign(second.m_pBuf, second.m_nLen);
    m_req.m_strVersion.assign(third.m_pBuf, third.m_nLen);
    return 0;
}

// The procedure sees the header first, then it is added to m_req, and the base parser's result
// decides whether parsing goes on. A header without a value is stored with an empty string instead
// of a null pointer.
int COrxServerRtspHandler::OnParseHead(const ORX::COrxBuffer &key, const ORX::COrxBuffer &value)
{
    if (IServerRtspProc *proc = Proc())
        proc->OnHead(key, value);
    m_req.PushKeyValue(key.m_pBuf, key.m_nLen, value.m_pBuf ? value.m_pBuf : "", value.m_nLen);
    return COrxRtspHandler::OnParseHead(key, value);
}

// Lends the body to the request without copying it, so a procedure that answers later must copy
// what it needs during OnRequest. Without a procedure the result is -1.
int COrxServerRtspHandler::OnParseBody(const char *body, uint32_t length)
{
    OnRequestArrived();
    ORX_CODEC::COrxBlob &ref = m_req.GetBodyRef();
    ref.m_pData = reinterpret_cast<unsigned char *>(const_cast<char *>(body));
    ref.m_nLen = length;
    IServerRtspProc *proc = Proc();
    int rc = proc ? proc->OnRequest(GetSessionID()) : -1;
    // The view points into the receive buffer: it ends with the call.
    ref.m_pData = nullptr;
    ref.m_nLen = 0;
    return rc;
}

// The counterpart of OnParseBody for a request without a body. The body view is set to empty
// explicitly, so the procedure sees null and length 0.
int COrxServerRtspHandler::OnNoBodyProc()
{
    OnRequestArrived();
    ORX_CODEC::COrxBlob &ref = m_req.GetBodyRef();
    ref.m_pData = nullptr;
    ref.m_nLen = 0;
    IServerRtspProc *proc = Proc();
    return proc ? proc->OnRequest(GetSessionID()) : -1;
}

// ---------------------------------------------------------------- COrxServerRtspService

COrxServerRtspService::COrxServerRtspService()
{
    // SetProc and FreeProcs read the old slot contents, so the slots must be null before either
    // runs.
    for (int i = 0; i < PROC_COUNT; ++i) {
        m_procs[i] = nullptr;
        m_releases[i] = nullptr;
    }
}

COrxServerRtspService::~COrxServerRtspService() { FreeProcs(); }

// Runs from OnExit and again from the destructor. Emptying each slot makes the second run find
// nothing to release.
void COrxServerRtspService::FreeProcs()
{
    for (int i = 0; i < PROC_COUNT; ++i) {
        if (m_procs[i] && m_releases[i])
            m_releases[i](m_procs[i]);
        m_procs[i] = nullptr;
        m_releases[i] = nullptr;
    }
}

// The old procedure is released with the function stored beside it, which knows its concrete type.
// Setting the same pointer again keeps the object alive, and setting null empties the slot.
void COrxServerRtspService::SetProc(EProc slot, IServerRtspProc *proc, ProcRelease release)
{
    if (m_procs[slot] && m_procs[slot] != proc && m_releases[slot])
        m_releases[slot](m_procs[slot]);
    m_procs[slot] = proc;
    m_releases[slot] = proc ? release : nullptr;
}

int COrxServerRtspService::OnInit()
{
    (void)OnBindRtspProc();
    return 0;
}

int COrxServerRtspService::OnExit()
{
    FreeProcs();
    return COrxRtspService::OnExit();
}

int COrxServerRtspService::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    if (msg->GetMsgType() == EN_ACCEPT_SOCKET_MSG) {
        // The result of OnAccept is dropped because it closes the socket itself on failure, so the
        // message counts as handled either way.
        OnAccept(HandOverSocketOf(msg->GetData()));
        return 0;
    }
    return COrxRtspService::OnCtrlMsg(msg);
}

uint64_t COrxServerRtspService::GetHeldBodyBytes() { return g_heldBodies.Held(); }

// Several words may share a slot: GET_PARAMETER and ANNOUNCE both yield the SET_PARAMETER
// procedure. A known word with an empty slot gives null without the log line below.
IServerRtspProc *COrxServerRtspService::GetRtspProc(const ORX::COrxBuffer &method)
{
    static const struct {
        const char *word;
        EProc slot;
    } kTable[] = {
        {"DESCRIBE", PROC_DESCRIBE},           {"SETUP", PROC_SETUP},
        {"PLAY", PROC_PLAY},                   {"PAUSE", PROC_PAUSE},
        {"TEARDOWN", PROC_TEARDOWN},           {"OPTIONS", PROC_OPTIONS},
        {"SET_PARAMETER", PROC_SETPARAMETER},  {"GET_PARAMETER", PROC_SETPARAMETER},
        {"ANNOUNCE", PROC_SETPARAMETER},       {"SynchronizationPoint", PROC_SYNCPOINT},
    };
    for (const auto &row : kTable)
        if (TokenIs(method, row.word))
            return m_procs[row.slot];
    ORX_LOG_PEER(ORX_LOG_ERROR, "unknow method:%.*s",
                  static_cast<int>(method.m_nLen < kMaxLoggedMethod ? method.m_nLen : kMaxLoggedMethod),
                  method.m_pBuf ? method.m_pBuf : "");
    return nullptr;
}

COrxServerRtspHandler *COrxServerRtspService::AllocServerRtspHandler(COrxServerRtspService &service,
                                                                     ACE_HANDLE socket)
{
    return new (std::nothrow) COrxServerRtspHandler(&service, socket);
}

int COrxServerRtspService::OnAccept(ACE_HANDLE socket)
{
    if (socket == ACE_INVALID_HANDLE)
        return -1;
    COrxServerRtspHandler *h = AllocServerRtspHandler(*this, socket);
    if (!h) {
        // No handler exists yet to own the socket, so it is closed directly here.
        OrxCloseSocket(socket);
        return -1;
    }
    // The id must be set before BindHandler, which uses it as the table key.
    h->SetSessionID(NextSessionID());
    h->SetRosterTicket(COrxConnectionRoster::Admit(socket));
    if (BindHandler(h) != 0) {
        ORX_LOG_ERROR("bind handler to map failed, session id:%d", h->GetSessionID());
        h->ReleaseServiceHandler();  // closes the socket
        return -1;
    }
    if (RegistHandler(h, ORX_READ_MASK) != 0) {
        ORX_LOG_WARNING("Failed to register handler.");
        // The handler is in the table by now, so ReleaseHandler has to undo that as well as close
        // the socket.
        ReleaseHandler(h);
        return -1;
    }
    SetTimer(h, COrxPeerLimits::HeadTimeout(), false);
    return 0;
}

ACE_HANDLE COrxServerRtspService::DeOnAccept(uint32_t sessionId)
{
    COrxRtspHandler *h = GetRtspTcpHandler(sessionId);
    if (!h)
        return ACE_INVALID_HANDLE;
    UnRegistHandler(h, ORX_ALL_EVENTS_MASK);
    UnbindHandler(h);
    if (h->IsValidTimerHandler())
        CancelTimer(h);
    // The table holds base pointers, hence the cast. Leaving now, not in the destructor, takes the
    // socket off the roster before its new owner gets it.
    if (auto *server = dynamic_cast<COrxServerRtspHandler *>(h))
        server->LeaveRoster();
    const ACE_HANDLE socket = h->get_handle();
    // Detaching the handle before the release keeps the handler from closing the socket that is
    // being returned.
    h->set_handle(ACE_INVALID_HANDLE);
    h->ReleaseServiceHandler();
    return socket;
}

// Folds the accepted write results 0, 1 and 2 into 0. Anything else releases the handler, so the
// caller must not touch it after -1.
int COrxServerRtspService::AfterWrite(int rc, COrxRtspHandler *handler)
{
    if (rc == 0 || rc == 1 || rc == 2)
        return 0;
    ReleaseHandler(handler);
    return -1;
}

int COrxServerRtspService::SendRtspResponse(CHttpRsp &rsp, COrxServerRtspHandler *handler)
{
    if (!handler)
        return -1;
    return AfterWrite(handler->SendRtspResponse(rsp), handler);
}

int COrxServerRtspService::SendRtspAnnounce(CHttpReq &req, COrxServerRtspHandler *handler)
{
    if (!handler)
        return -1;
    return AfterWrite(handler->SendRtspAnnouce(req), handler);
}

// ---------------------------------------------------------------- CRtspSynchAcceptor

CRtspSynchAcceptor::CRtspSynchAcceptor(short serviceTaskType) : CSocketHandOverAcceptor(serviceTaskType) {}

CRtspSynchAcceptor::~CRtspSynchAcceptor() {}

// Only logs: this override does not close the handle itself.
void CRtspSynchAcceptor::OnHandOverFailed(ACE_HANDLE handle)
{
    ORX_LOG_WARNING("[%p]send socket handle to http dispatcher failed, closesocket[%d]", this, handle);
}
