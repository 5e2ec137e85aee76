/*
 * Runs one end of a reliable conversation over UDP by connecting a socket to a KCP control block.
 * Input events only feed received datagrams into the block; complete messages come out later, in
 * Poll, where they are checked and given to the sink. Outgoing datagrams leave through the block's
 * output callback. Both directions depend on the server flag, which starts false, so the viewing
 * side must set it before events or polls arrive.
 */
#include "qvf/plugin/broadcast/udp_source_handler.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

#include <ace/OS_NS_stdlib.h>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/rtc_common/ikcp.h"

namespace {

const int kTraceLevel = 48;

// Only feeds a log line; atomic so that handlers of several services may share it.
std::atomic<int32_t> g_nMaxMsgSize{0};

uint32_t GetBe32(const uint8_t *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void PutBe32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

} // namespace

CUDPSourceHandler *CUDPSourceHandler::Create(IUDPSourceLinkSink *sink, int socket, uint32_t conv, uintptr_t context,
                                             uint32_t bufferSize)
{
    // If this fails no handler exists to own the socket, so it is closed right here. After a
    // failed Init, releasing the handler closes it through the destructor.
    void *mem = ACE_OS::malloc(sizeof(CUDPSourceHandler));
    if (!mem) {
        if (socket >= 0)
            ::close(socket);
        return nullptr;
    }
    auto *handler = new (mem) CUDPSourceHandler(sink, socket, conv, context, bufferSize);
    if (!handler->Init()) {
        handler->ReleaseServiceHandler();
        return nullptr;
    }
    return handler;
}

// The buffer is raised to at least 72 bytes (64 offset plus 8 header), so a request for 10 gives
// 72. Dispatch relies on this: its subtraction of MSG_OFFSET cannot wrap. Pointers start null so
// that the destructor can clean up after an Init that stopped halfway.
CUDPSourceHandler::CUDPSourceHandler(IUDPSourceLinkSink *sink, int socket, uint32_t conv, uintptr_t context,
                                     uint32_t bufferSize)
    : m_pRecvBuf(nullptr),
      m_pMsgBuf(nullptr),
      m_nBufferSize(bufferSize < MSG_OFFSET + HEADER_BYTES ? MSG_OFFSET + HEADER_BYTES : bufferSize),
      m_hSocket(socket),
      m_nConv(conv),
      m_nContext(context),
      m_pKcp(nullptr),
      m_bServer(false),
      m_nPeerAddrLen(sizeof(sockaddr_in)),
      m_pService(sink),
      m_nPendingLogTick(TuGetTickCount()),
      m_nDropLogTick(0),
      m_nDropped(0)
{
    std::memset(&m_peerAddr, 0, sizeof m_peerAddr);
}

bool CUDPSourceHandler::Init()
{
    m_pRecvBuf = static_cast<uint8_t *>(ACE_OS::malloc(m_nBufferSize));
    m_pMsgBuf = static_cast<uint8_t *>(ACE_OS::malloc(m_nBufferSize));
    if (!m_pRecvBuf || !m_pMsgBuf)
        return false;
    // The handler passes itself as the user pointer, which the static callbacks cast back to reach
    // its members.
    m_pKcp = ikcp_create(m_nConv, this);
    if (!m_pKcp)
        return false;
    m_pKcp->output = KcpOutput;
    m_pKcp->writelog = KcpLog;
    m_pKcp->acked = KcpAcked;
    m_pKcp->monitor = KcpMonitor;
    ikcp_nodelay(m_pKcp, 1, POLL_MS, FAST_RESEND, 1);
    return ikcp_setmtu(m_pKcp, KCP_MTU) == 0;
}

CUDPSourceHandler::~CUDPSourceHandler()
{
    if (m_pKcp)
        ikcp_release(m_pKcp);
    ACE_OS::free(m_pRecvBuf);
    ACE_OS::free(m_pMsgBuf);
    if (m_hSocket >= 0)
        ::close(m_hSocket);
}

// Create used placement new on a malloc block, so the destructor is called explicitly and the
// memory is returned with the matching free.
void CUDPSourceHandler::Destroy()
{
    this->~CUDPSourceHandler();
    ACE_OS::free(this);
}

// Takes one datagram per call and never calls the sink's message methods. MSG_DONTWAIT keeps a
// readiness event with nothing left to read from blocking the service thread.
int CUDPSourceHandler::handle_input()
{
    if (!m_bServer) {
        const ssize_t n = ::recv(m_hSocket, m_pRecvBuf, m_nBufferSize, MSG_DONTWAIT);
        if (n <= 0)
            return static_cast<int>(n);
        return ikcp_input(m_pKcp, reinterpret_cast<const char *>(m_pRecvBuf), static_cast<long>(n));
    }
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n =
        ::recvfrom(m_hSocket, m_pRecvBuf, m_nBufferSize, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &len);
    if (n <= 0)
        return static_cast<int>(n);
    const int rc = ikcp_input(m_pKcp, reinterpret_cast<const char *>(m_pRecvBuf), static_cast<long>(n));
    // Answers go to the last sender the conversation accepted: a stray datagram of another
    // conversation does not take the replies away.
    if (rc >= 0 && from.sin_family == AF_INET) {
        m_peerAddr = from;
        m_nPeerAddrLen = static_cast<int32_t>(len);
    }
    return rc;
}

int CUDPSourceHandler::Send(const uint8_t *data, uint32_t length)
{
    return ikcp_send(m_pKcp, reinterpret_cast<const char *>(data), static_cast<int>(length));
}

void CUDPSourceHandler::WriteHeader(uint8_t *head, uint32_t totalLength, uint32_t type)
{
    // The total counts these 8 bytes too: a 100-byte body is announced as 108, otherwise the
    // receiving Dispatch drops the message.
    PutBe32(head, totalLength);
    PutBe32(head + 4, type);
}

int CUDPSourceHandler::PendingSegments() const { return ikcp_waitsnd(m_pKcp); }

int32_t CUDPSourceHandler::MaxMessageSize() { return g_nMaxMsgSize.load(std::memory_order_relaxed); }

void CUDPSourceHandler::Poll()
{
    const uint32_t now = TuGetTickCount();
    // The update comes first, then every message that is ready is drained, so one poll may deliver
    // several.
    ikcp_update(m_pKcp, now);
    for (int n = ikcp_peeksize(m_pKcp); n > 0; n = ikcp_peeksize(m_pKcp)) {
        if (n > g_nMaxMsgSize.load(std::memory_order_relaxed)) {
            g_nMaxMsgSize.store(n, std::memory_order_relaxed);
            tbaisc_printf(kTraceLevel, "max recv %d", n);
        }
        // Without this break a message that cannot be taken out would be peeked again with the
        // same size, and the loop would never end.
        if (!Dispatch(n))
            break;
    }
    // The backlog line below is written by the publishing side only.
    if (m_bServer)
        return;
    const int pending = ikcp_waitsnd(m_pKcp);
    if (now - m_nPendingLogTick >= PENDING_LOG_MS) {
        m_nPendingLogTick = now;
        ORX_LOG_INFO("%p kcp id %d pending %d, tick %u", static_cast<void *>(this), static_cast<int>(m_nConv), pending,
                     now);
    }
}

// Takes the next message of size bytes out of the control block and hands it on, or drops it;
// false when the control block would not give it up.
bool CUDPSourceHandler::Dispatch(int size)
{
    const uint32_t n = static_cast<uint32_t>(size);
    // The limit covers the whole message, header included: a 4096-byte buffer takes up to 4032
    // bytes.
    if (n > m_nBufferSize - MSG_OFFSET) {
        // Too large for the message buffer: taken out without a copy and dropped.
        if (ikcp_recv(m_pKcp, nullptr, size) != size)
            return false;
        ++m_nDropped;
        const uint32_t now = TuGetTickCount();
        if (m_nDropLogTick == 0 || now - m_nDropLogTick >= DROP_LOG_MS) {
            m_nDropLogTick = now | 1;
            ORX_LOG_WARNING("%p kcp id %d dropped a message of %u bytes, buffer %u", static_cast<void *>(this),
                            static_cast<int>(m_nConv), n, m_nBufferSize);
        }
        return true;
    }
    uint8_t *msg = m_pMsgBuf + MSG_OFFSET;
    if (ikcp_recv(m_pKcp, reinterpret_cast<char *>(msg), size) != size)
        return false;
    // A message shorter than its header gets the total 0. Its size is at least 1, so the
    // comparison below always rejects it, and the type is never read from bytes that were not
    // received.
    const uint32_t total = n >= HEADER_BYTES ? GetBe32(msg) : 0;
    if (total != n) {
        ++m_nDropped;
        return true;
    }
    // Here n is at least 8, so the body lengths below cannot wrap; a bare header gives a body of 0
    // bytes. The body points into the reused message buffer, so the sink must copy what it wants
    // to keep after the call. The sink's result is ignored.
    const uint32_t type = GetBe32(msg + 4);
    if (m_bServer)
        m_pService->OnUDPMediaMsg(type, msg + HEADER_BYTES, n - HEADER_BYTES, m_nContext);
    else
        m_pService->OnUDPReportMsg(type, msg + HEADER_BYTES, n - HEADER_BYTES, m_nContext);
    return true;
}

// The viewing side needs an explicit destination because its socket is not connected; the address
// is the one handle_input stored last.
int CUDPSourceHandler::KcpOutput(const char *buf, int len, IKCPCB *, int xmit, void *user)
{
    auto *self = static_cast<CUDPSourceHandler *>(user);
    if (self->m_bServer)
        return static_cast<int>(::sendto(self->m_hSocket, buf, static_cast<size_t>(len), MSG_DONTWAIT,
                                         reinterpret_cast<const sockaddr *>(&self->m_peerAddr),
                                         static_cast<socklen_t>(self->m_nPeerAddrLen)));
    // The sink is told before the send, so it also hears of datagrams that the socket then
    // refuses.
    self->m_pService->OnLinkOutput(self, len, xmit);
    return static_cast<int>(::send(self->m_hSocket, buf, static_cast<size_t>(len), MSG_DONTWAIT));
}

void CUDPSourceHandler::KcpLog(const char *text, IKCPCB *kcp, void *user)
{
    auto *self = static_cast<CUDPSourceHandler *>(user);
    tbaisc_printf(kTraceLevel, "kcplog %p server %d, %s", static_cast<void *>(kcp), self->m_bServer ? 1 : 0,
                  text ? text : "");
}

// Acknowledgements are passed on for the publishing side only, as KcpMonitor does with backlog
// changes.
void CUDPSourceHandler::KcpAcked(int len, void *user)
{
    auto *self = static_cast<CUDPSourceHandler *>(user);
    if (!self->m_bServer)
        self->m_pService->OnLinkAcked(self, len);
}

void CUDPSourceHandler::KcpMonitor(int value, void *user)
{
    auto *self = static_cast<CUDPSourceHandler *>(user);
    if (!self->m_bServer)
        self->m_pService->OnLinkBlocked(self, value);
}
