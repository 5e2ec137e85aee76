/*
 * Moves RTSP text and interleaved frames between a TCP socket and the parse operations, and on the
 * client side pairs each response with the request it answers. Input runs from handle_input
 * through Commit into the parse overrides, which gather a response's header lines and replay them
 * to the URL procedure once the message is whole. Output is written directly while the queue is
 * empty; otherwise it waits there for handle_output, so blocks leave in the order they were given.
 * Socket failures seen by the event calls end in OnRtspHandlerError, which tells the service once,
 * while a failed direct send is reported to the caller by its return value.
 */
#include "orx/protocol/rtsp/orx_rtsp_handler.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

#include "orx/base/orx_socket.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_rate.h"
#include "orx/protocol/rtsp/orx_rtsp_service.h"
#include "orx/stream_io.h"

namespace {

// Results are ignored on purpose: a connection whose options could not be set still works, only a
// silent peer is noticed later.
void EnableKeepAlive(ACE_HANDLE sock)
{
    if (sock == ACE_INVALID_HANDLE)
        return;
    int on = 1;
    int secs = 5;  // first probe after 5 s of silence, then every 5 s
    (void)::setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    (void)::setsockopt(sock, IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
    (void)::setsockopt(sock, IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
}

void PeerOrLocal(ACE_HANDLE sock, bool peer, COrxString &addr, uint16_t &port)
{
    CClientHttpReq probe;  // its address queries read a socket
    probe.m_hSocket = sock;
    if (peer) {
        probe.GetRemotIpAddr(addr);
        port = probe.GetRemotIpPort();
    } else {
        probe.GetLocalIpAddr(addr);
        port = probe.GetLocalIpPort();
    }
}

// The length is compared first because the key is a view without a terminating zero, and so that a
// mere prefix of the name does not match.
bool KeyIs(const ORX::COrxBuffer &key, const char *name)
{
    const size_t n = std::strlen(name);
    return key.m_nLen == n && strncasecmp(key.m_pBuf, name, n) == 0;
}

// Skips leading blanks and reads digits up to the first other character, so " 42;x" gives 42.
// Returns -1 when no digit follows the blanks or the value exceeds 32 bits: 4294967295 is
// accepted, 4294967296 is not. Callers read -1 as "no CSeq".
int64_t DecimalOf(const char *p, unsigned len)
{
    unsigned i = 0;
    while (i < len && (p[i] == ' ' || p[i] == '\t'))
        ++i;
    if (i == len || p[i] < '0' || p[i] > '9')
        return -1;
    int64_t v = 0;
    // The bound is tested after each digit, so the 64-bit value cannot overflow however long the
    // digit string is.
    for (; i < len && p[i] >= '0' && p[i] <= '9'; ++i)
        if ((v = v * 10 + (p[i] - '0')) > 0xFFFFFFFFll)
            return -1;
    return v;
}

} // namespace

// Looks only at line starts and stops at the first match. For "CSeq: 7" the line is 7 bytes long,
// and the 2 bytes after the colon go to DecimalOf, which returns 7. A line with nothing after the
// colon is passed over.
int64_t FindCSeqInHeaders(const char *text, unsigned len)
{
    unsigned i = 0;
    while (i < len) {
        unsigned end = i;
        while (end < len && text[end] != '\r' && text[end] != '\n')
            ++end;
        if (end - i > 5 && strncasecmp(text + i, "CSeq:", 5) == 0)
            return DecimalOf(text + i + 5, end - i - 5);
        i = end;
        // Swallows CR, LF and empty lines alike, so either line ending works and the scan always
        // advances.
        while (i < len && (text[i] == '\r' || text[i] == '\n'))
            ++i;
    }
    return -1;
}

// ---------------------------------------------------------------- COrxRtspHandler

COrxRtspHandler::COrxRtspHandler(COrxRtspService *service, ACE_HANDLE socket)
    : m_pService(service), m_nSessionID(0), m_hSocket(socket), m_bOverloaded(false), m_bErrorReported(false),
      m_nSendBytes(0)
{
    EnableKeepAlive(socket);
}

COrxRtspHandler::~COrxRtspHandler()
{
    if (m_hSocket != ACE_INVALID_HANDLE) {
        ORX_LOG_PEER(ORX_LOG_INFO, "[%p] ~COrxRtspHandler closesocket[%d]", this, m_hSocket);
        // Registration is removed before the socket closes; the system may give the same
        // descriptor number to a new connection right after, and the reactor must not still map it
        // to this object.
        if (m_pService)
            m_pService->UnRegistHandler(this, ORX_ALL_EVENTS_MASK);
        OrxCloseSocket(m_hSocket);
        m_hSocket = ACE_INVALID_HANDLE;
    }
    if (IsValidTimerHandler() && m_pService)
        m_pService->CancelTimer(this);
}

int COrxRtspHandler::handle_input()
{
    if (m_hSocket == ACE_INVALID_HANDLE)
        return 0;
    // A result of 0 from StreamRecv means "nothing to read now" below, so a full buffer has to be
    // caught here as an error of its own.
    if (GetReadRoom() == 0) {
        ORX_LOG_PEER(ORX_LOG_ERROR, "[%p] socket[%d] no room to read", this, m_hSocket);
        OnRtspHandlerError();
        return 0;
    }
    int n = StreamRecv(GetReadPtr(), GetReadRoom(), m_hSocket);
    if (n == 0) {
        ORX_LOG_PEER(ORX_LOG_FINE, "[%p] socket[%d] there is no message or EWOULDBLOCK|EINTR", this, m_hSocket);
        return 0;
    }
    if (n < 0) {
        COrxString peer;
        GetRemotIpAddr(peer);
        ORX_LOG_PEER(ORX_LOG_WARNING, "[%p] socket[%d] Socket closed, peer:%s", this, m_hSocket, peer.c_str());
        OnRtspHandlerError();
        return 0;
    }
    // Comes before Commit because cutting may call into the owner, which can release the
    // connection. After CUT_STOPPED nothing more is done here.
    OnBytesReceived(static_cast<uint32_t>(n));
    if (Commit(static_cast<uint32_t>(n)) == CUT_ERROR) {
        // The stream may hold credentials (Authorization, user:password@ URLs): only the
        // reason and the size are logged.
        ORX_LOG_PEER(ORX_LOG_WARNING, "[%p] rtsp parse method error", this);
        ORX_LOG_PEER(ORX_LOG_ERROR, "[%p] content of buffer withheld (%u bytes): %s", this, GetBytesHeld(), GetCutError());
        OnRtspHandlerError();
    }
    return 0;
}

int COrxRtspHandler::handle_output()
{
    while (!m_queue.empty()) {
        CSendingItem &item = m_queue.front();
        // Only the unsent tail is offered. With a block of 1000 bytes and 400 written, left is
        // 600; if the socket takes 250, written becomes 650 and the next call resumes there.
        const uint32_t left = static_cast<uint32_t>(item.bytes.size()) - item.written;
        int n = SendOrxMessage(item.bytes.data() + item.written, left, m_hSocket);
        if (n < 0) {
            ORX_LOG_PEER(ORX_LOG_ERROR, "[%p] socket[%d] Failed to send message", this, m_hSocket);
            OnRtspHandlerError();
            return 0;
        }
        m_nSendBytes += static_cast<uint32_t>(n);
        if (static_cast<uint32_t>(n) < left) {
            item.written += static_cast<uint32_t>(n);
            return 0;  // the socket is full; write interest stays
        }
        m_queue.pop_front();
    }
    // Write interest is dropped once the queue is empty, since a writable socket would otherwise
    // keep triggering this call with nothing to send.
    if (m_pService)
        m_pService->UnRegistHandler(this, ORX_WRITE_MASK | ORX_DONT_CALL_MASK);
    return 0;
}

int COrxRtspHandler::handle_exception()
{
    OnRtspHandlerError();
    return 0;
}

int COrxRtspHandler::handle_close()
{
    OnRtspHandlerError();
    return 0;
}

int COrxRtspHandler::OnTimeOut() { return m_pService ? m_pService->OnTimeOut(this) : 0; }

void COrxRtspHandler::OnRtspHandlerError()
{
    // Once: a read error inside a close event must not release the handler twice.
    if (m_bErrorReported || m_hSocket == ACE_INVALID_HANDLE)
        return;
    // Set before the service is called, so an error raised again from within OnRtspError returns
    // at once.
    m_bErrorReported = true;
    if (m_pService)
        m_pService->OnRtspError(this);
}

bool COrxRtspHandler::CacheBufferToQueue(const char *data, uint32_t length, uint32_t written)
{
    // The size is taken before the block is added, so overload is signalled when the 5002nd block
    // arrives. The gap down to 2500 keeps a queue hovering near the limit from toggling the state
    // on each block. A non-zero answer from the service drops the block.
    const size_t n = m_queue.size();
    if (n > OVERLOAD_HIGH && !m_bOverloaded) {
        ORX_LOG_WARNING("[%p] handler:%d msg send queue[%d]", this, m_nSessionID, static_cast<int>(n));
        m_bOverloaded = true;
        if (m_pService && m_pService->OnOverLoad(true, this) != 0)
            return false;
    } else if (m_bOverloaded && n < OVERLOAD_LOW) {
        ORX_LOG_WARNING("[%p] handler:%d msg send queue[%d]", this, m_nSessionID, static_cast<int>(n));
        m_bOverloaded = false;
        if (m_pService && m_pService->OnOverLoad(false, this) != 0)
            return false;
    }
    m_queue.push_back(CSendingItem{std::vector<char>(data, data + length), written});
    return true;
}

int COrxRtspHandler::SendOrxRtspHandlerMessage(const char *data, uint32_t length)
{
    // Anything already queued must go first; writing directly here would put this block ahead of,
    // or in the middle of, an older one.
    if (m_hSocket == ACE_INVALID_HANDLE || !m_queue.empty()) {
        CacheBufferToQueue(data, length);
        return 2;
    }
    int n = SendOrxMessage(data, length, m_hSocket);
    if (n < 0) {
        ORX_LOG_PEER(ORX_LOG_ERROR, "[%p] socket[%d] network error, failed to send message", this, m_hSocket);
        CacheBufferToQueue(data, length);
        return -1;
    }
    m_nSendBytes += static_cast<uint32_t>(n);
    if (static_cast<uint32_t>(n) == length)
        return 0;
    // A partly sent block bypasses CacheBufferToQueue, which may drop it: the peer already has its
    // first bytes and would take the next block for the missing rest. If 300 of 1000 bytes went
    // out, the whole block is stored with written at 300.
    if (n > 0)
        m_queue.push_back(CSendingItem{std::vector<char>(data, data + length), static_cast<uint32_t>(n)});
    else
        CacheBufferToQueue(data, length);
    if (!m_pService || m_pService->RegistHandler(this, ORX_WRITE_MASK) != 0)
        return -1;
    return 1;
}

void COrxRtspHandler::GetRemotIpAddr(COrxString &addr) const
{
    uint16_t port;
    PeerOrLocal(m_hSocket, true, addr, port);
}

uint16_t COrxRtspHandler::GetRemotIpPort() const
{
    COrxString addr;
    uint16_t port = 0;
    PeerOrLocal(m_hSocket, true, addr, port);
    return port;
}

void COrxRtspHandler::GetLocalIpAddr(COrxString &addr) const
{
    uint16_t port;
    PeerOrLocal(m_hSocket, false, addr, port);
}

uint16_t COrxRtspHandler::GetLocalIpPort() const
{
    COrxString addr;
    uint16_t port = 0;
    PeerOrLocal(m_hSocket, false, addr, port);
    return port;
}

// ---------------------------------------------------------------- COrxClientRtspHandler

COrxClientRtspHandler::COrxClientRtspHandler(COrxClientRtspService *service, ACE_HANDLE socket)
    : COrxRtspHandler(service, socket), m_pClientService(service), m_nTimeOut(30), m_pAnnounceProc(nullptr),
      m_pDelivering(nullptr)
{
}

COrxClientRtspHandler::~COrxClientRtspHandler()
{
    for (CWaiting &w : m_waiting)
        FreeWaiting(w);
}

void COrxClientRtspHandler::FreeWaiting(CWaiting &w)
{
    COrxClientRtspService::ReleaseHttpReq(w.req);
    w.req = nullptr;
}

// Answered requests can linger in the list until a later send, so its size would overstate what is
// outstanding.
uint32_t COrxClientRtspHandler::GetWaitingCount() const
{
    uint32_t n = 0;
    for (const CWaiting &w : m_waiting)
        n += w.answered ? 0 : 1;
    return n;
}

// The request belongs to the waiting list from the push on, even when encoding or sending then
// fails, so the caller must not free it after a -1 unless it passed null. Pruning works from the
// front only: answered requests behind an unanswered one stay until that one goes. With 64 entries
// waiting, the oldest is freed to make room.
int COrxClientRtspHandler::SendRtspMessage(CClientHttpReq *req)
{
    if (!req)
        return -1;
    // Answered requests are kept only until the next one is sent; a peer that never answers
    // cannot make the list grow without bound.
    // The request whose answer is being delivered stays: its procedure may still read it.
    while (!m_waiting.empty() && m_waiting.front().req != m_pDelivering &&
           (m_waiting.front().answered || m_waiting.size() >= MAX_WAITING)) {
        FreeWaiting(m_waiting.front());
        m_waiting.pop_front();
    }
    req->m_hSocket = get_handle();
    req->m_strVersion = "RTSP/1.0";
    // Taken from the header text already in the request, so the caller must set CSeq before
    // sending for the answer to be matched by number.
    const int64_t cseq = FindCSeqInHeaders(req->GetKeyValue().c_str(), req->GetKeyValue().length());
    m_waiting.push_back(CWaiting{req, cseq, false});
    const int size = req->GetSize();
    std::unique_ptr<char[]> buf(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
    if (!buf)
        return -1;
    const int len = req->Encode(buf.get());
    return SendOrxRtspHandlerMessage(buf.get(), static_cast<uint32_t>(len));
}

void COrxClientRtspHandler::OnBytesReceived(uint32_t n)
{
    (void)n;
    // Any byte from the peer, interleaved media included, shows the session is alive.
    if (IsValidTimerHandler() && m_pService)
        m_pService->ResetTimerInterval(this, static_cast<unsigned>(m_nTimeOut));
}

int COrxClientRtspHandler::OnParseMethod(const ORX::COrxBuffer &first, const ORX::COrxBuffer &second,
                                         const ORX::COrxBuffer &third)
{
    // Lines left from a dropped response are views into a receive buffer that has since moved on,
    // so they must go before a new message starts.
    m_lines.clear();
    m_pAnnounceProc = nullptr;
    // The comparison is exact and case-sensitive; any other first token is handled as the version
    // of a response.
    if (first.m_nLen == 8 && std::memcmp(first.m_pBuf, "ANNOUNCE", 8) == 0) {
        IServerRtspProc *proc = m_pClientService ? m_pClientService->GetRtspAnnouceProc(first) : nullptr;
        if (!proc) {
            ORX_LOG_ERROR("rtsp announce field is not found.");
            return -1;
        }
        m_pAnnounceProc = proc;
        ORX_LOG_WARNING("annouce set, hid:%d", GetSessionID());
        proc->OnMethod(first, second, third);
        return 0;
    }
    // A response: its lines are kept until it is whole, then given to the procedure of the
    // request it answers.
    m_version = first;
    m_code = second;
    m_reason = third;
    return 0;
}

int COrxClientRtspHandler::OnParseHead(const ORX::COrxBuffer &key, const ORX::COrxBuffer &value)
{
    if (m_pAnnounceProc)
        m_pAnnounceProc->OnHead(key, value);
    else
        m_lines.push_back(CLine{key, value});
    // The base class has to see each header in both cases, as it records Content-Length, which
    // decides where the body ends.
    return COrxRtspHandler::OnParseHead(key, value);
}

int COrxClientRtspHandler::OnParseBody(const char *body, uint32_t length) { return Complete(body, length); }

int COrxClientRtspHandler::OnNoBodyProc() { return Complete(nullptr, 0); }

int COrxClientRtspHandler::Complete(const char *body, uint32_t length)
{
    if (!m_pAnnounceProc)
        return DeliverResponse(body, length);
    IServerRtspProc *proc = m_pAnnounceProc;
    // Cleared before the call, so the next message starts out as a response whatever OnBody
    // returns.
    m_pAnnounceProc = nullptr;
    int rc = proc->OnBody(GetSessionID(), body, length);
    ORX_LOG_WARNING("annouce unset, hid:%d", GetSessionID());
    return rc;
}

int COrxClientRtspHandler::DeliverResponse(const char *body, uint32_t length)
{
    int64_t cseq = -1;
    for (const CLine &l : m_lines)
        if (KeyIs(l.key, "CSeq")) {
            cseq = DecimalOf(l.value.m_pBuf, l.value.m_nLen);
            break;
        }
    // The request with that CSeq; else the oldest waiting one when a CSeq is missing.
    CWaiting *match = nullptr;
    // With requests 7 and 8 waiting, a response with CSeq 8 takes the second, one without CSeq
    // takes 7, and one with CSeq 9 matches neither and is dropped.
    for (CWaiting &w : m_waiting)
        if (!w.answered && cseq >= 0 && w.cseq == cseq) {
            match = &w;
            break;
        }
    // Without a CSeq on either side, order is all there is.
    if (!match)
        for (CWaiting &w : m_waiting)
            if (!w.answered && (cseq < 0 || w.cseq < 0)) {
                match = &w;
                break;
            }
    if (!match || !match->req->m_pUrlProc) {
        ORX_LOG_WARNING("[%p] hid:%d response without a waiting request dropped", this, GetSessionID());
        return 0;
    }
    // Marked before the procedure runs, so a request sent from inside OnResponse no longer counts
    // this one as waiting.
    match->answered = true;
    CClientHttpReq *req = match->req;
    IClientUrlProc *proc = req->m_pUrlProc;
    if (m_pService)
        m_pService->ResetTimerInterval(this, static_cast<unsigned>(m_nTimeOut));
    // The procedure gets status line, headers and then OnResponse, in that order, because
    // OnResponse works on what the earlier calls stored.
    proc->SetVersion(m_version.m_pBuf, m_version.m_nLen);
    if (m_code.m_nLen)
        proc->SetStatusCode(ParseLeadingDecimal(m_code.m_pBuf, m_code.m_nLen));
    if (m_reason.m_nLen)
        proc->SetReason(m_reason.m_pBuf, m_reason.m_nLen);
    for (const CLine &l : m_lines)
        proc->OnHead(l.key, l.value);
    m_lines.clear();
    CRtspRspRecord record{this, body, length, req};
    // Guards the request against pruning in SendRtspMessage, which OnResponse may call to send the
    // next request while still reading this one.
    m_pDelivering = req;
    int rc = proc->OnResponse(&record);
    m_pDelivering = nullptr;
    return rc;
}
