/*
 * Receives datagrams into a fixed pool of reference-counted buffers and sends datagrams without
 * queueing them. Create allocates the pool, binds the socket and registers for read events, in
 * that order, and undoes it all through Release if a step fails. For each read event, handle_input
 * borrows a free buffer and passes it to the owner together with a reference; once the owner and
 * its consumers drop theirs, the pool can lend the buffer again.
 */
#include "qvf/plugin/rtcsvc/rtc_udp_handler.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

#include "ace/Sock_Connect.h"
#include "orx/log/orx_log.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/rtcsvc/rtc_classes.h"

namespace {

const int kFirstPortBase = 20000;
const int kFirstPortSpan = 1000;
// Exclusive: the last port tried is 59999.
const int kLastPort = 60000;

} // namespace

CRtcUdpHandler::CRtcUdpHandler(IRtcSocketOwner *owner, uint32_t recvSize, uint32_t count)
    : m_nRecvSize(recvSize), m_nCount(count), m_pOwner(owner)
{
}

CRtcUdpHandler::~CRtcUdpHandler()
{
    // This drops only the pool's own references, so a buffer still held elsewhere outlives the
    // handler.
    for (uint8_t *buffer : m_pool)
        RtcReleaseBuffer(buffer);
    RtcReleaseBuffer(m_pSpare);
    if (m_nSocket >= 0)
        ::close(m_nSocket);
}

void CRtcUdpHandler::Destroy() { delete this; }

bool CRtcUdpHandler::AllocatePool()
{
    m_pool.reserve(m_nCount);
    for (uint32_t i = 0; i < m_nCount; ++i) {
        uint8_t *buffer = RtcNewBuffer(RTC_BUF_RECEIVED, m_nRecvSize);
        // Buffers made so far stay in m_pool, where the destructor releases them.
        if (!buffer)
            return false;
        m_pool.push_back(buffer);
    }
    // Kept outside the pool and never handed to the owner; it only serves to drain the socket when
    // the pool is used up.
    m_pSpare = RtcNewBuffer(RTC_BUF_RECEIVED, m_nRecvSize);
    return m_pSpare != nullptr;
}

CRtcUdpHandler *CRtcUdpHandler::Create(IRtcSocketOwner *owner, uint32_t recvSize, uint32_t count, const char *ip)
{
    CRtcUdpHandler *handler = new CRtcUdpHandler(owner, recvSize, count);
    if (!handler->AllocatePool() || !handler->Bind(ip ? ip : "")) {
        Release(handler);
        return nullptr;
    }
    // Comes after Bind because the reactor needs a valid descriptor; on failure Release closes the
    // socket again.
    if (owner->RegisterEvents(handler, ORX_READ_MASK) != 0) {
        Release(handler);
        return nullptr;
    }
    int size = RTC_UDP_RCVBUF;
    ::setsockopt(handler->m_nSocket, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    // Linux caps the request at a system limit and reports double the value it set, so the two
    // logged numbers normally differ.
    int granted = 0;
    socklen_t len = sizeof(granted);
    if (::getsockopt(handler->m_nSocket, SOL_SOCKET, SO_RCVBUF, &granted, &len) == 0)
        ORX_LOG_INFO("udp receive buffer asked %d, granted %d", size, granted);
    return handler;
}

void CRtcUdpHandler::Release(CRtcUdpHandler *handler)
{
    if (!handler)
        return;
    // Events are removed while the descriptor is still open. The -1 then keeps the destructor from
    // closing it twice and makes SendTo refuse.
    if (handler->m_nSocket >= 0) {
        handler->m_pOwner->UnregisterEvents(handler, ORX_ALL_EVENTS_MASK);
        ::close(handler->m_nSocket);
        handler->m_nSocket = -1;
    }
    handler->ReleaseServiceHandler();
}

// Ports are tried from a random start in 20000..20999; with an IP each failure moves to the
// next port, with none the system picks the port and a failure only counts an attempt.
bool CRtcUdpHandler::Bind(const char *ip)
{
    std::random_device seed;
    int port = kFirstPortBase + static_cast<int>(seed() % kFirstPortSpan);
    bool anyAddr = ip[0] == '\0';
    for (; port < kLastPort; ++port) {
        // A new socket for each attempt, since the failed one is closed below.
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            ORX_LOG_ERROR("Create udp socket failed");
            return false;
        }
        // No SO_REUSEADDR: with it the system hands out a port another process's media socket
        // holds, and the datagrams for it go to whichever bound last.
        bool bound;
        if (anyAddr) {
            bound = ACE::bind_port(fd, INADDR_ANY, AF_INET) == 0;
            if (!bound)
                ORX_LOG_ERROR("Bind any udp addr failed!");
        } else {
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<uint16_t>(port));
            // inet_pton returns 1 only for dotted IPv4 text, so other text never reaches bind.
            bound = ::inet_pton(AF_INET, ip, &addr.sin_addr) == 1 &&
                    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0;
            if (!bound)
                ORX_LOG_WARNING("Bind udp addr<%s:%d> failed, continue trying", ip, port);
        }
        if (!bound) {
            ::close(fd);
            continue;
        }
        // The bound address is read back because the system may have chosen the port; the local
        // slot then holds the real one.
        sockaddr_in local{};
        socklen_t len = sizeof(local);
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len);
        char text[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text));
        m_slots[SLOT_LOCAL] = PROT_COMM::COrxIpAddr(text, ntohs(local.sin_port));
        m_nSocket = fd;
        ORX_LOG_INFO("Bind udp addr<%s:%d> success", text, ntohs(local.sin_port));
        return true;
    }
    return false;
}

uint8_t *CRtcUdpHandler::TakeBuffer(bool &spare)
{
    CSpinLockGuard guard(m_poolLock);
    for (uint32_t n = 1; n <= m_nCount; ++n) {
        // The search starts after the buffer lent last and wraps: with 4 buffers and last index 2,
        // it tries 3, 0, 1, 2.
        uint32_t index = (m_nLastIndex + n) % m_nCount;
        // A count of 1 means only the pool holds the buffer. Raising it under the lock marks it as
        // lent, so another search skips it.
        if (RcGetRetainCount(m_pool[index]) == 1) {
            RcRetain(m_pool[index]);
            m_nLastIndex = index;
            spare = false;
            return m_pool[index];
        }
    }
    spare = true;
    return m_pSpare;
}

int CRtcUdpHandler::handle_input()
{
    bool spare = false;
    uint8_t *buffer = TakeBuffer(spare);
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    // A datagram longer than m_nRecvSize is cut off by the system at that size.
    ssize_t n = ::recvfrom(m_nSocket, RtcPacketOf(buffer), m_nRecvSize, MSG_DONTWAIT,
                           reinterpret_cast<sockaddr *>(&from), &fromLen);
    if (n <= 0) {
        // The excepted codes mean only that nothing could be read this time. An empty datagram,
        // with n at 0, is dropped without a report.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            ORX_LOG_ERROR("Socket closed");
            m_pOwner->OnReadError(this);
        }
        // Gives back the reference from TakeBuffer; the spare was lent without one.
        if (!spare)
            RcRelease(buffer);
        return 0;
    }
    // The datagram has been read and is dropped here; left in the socket, it would keep triggering
    // read events.
    if (spare) {
        tbaisc_printf(48, "No available input buffer,size:%d", static_cast<int>(n));
        return 0;
    }
    RcSetSize(buffer, static_cast<uint32_t>(n));
    RcSetFlag(buffer, RTC_BUF_RECEIVED);
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
    PROT_COMM::COrxIpAddr source(text, ntohs(from.sin_port));
    uint32_t now = TuGetTickCount();
    // The signed difference survives a wrap of the tick counter: from 0xFFFFFF01 to 0x00000400 is
    // 1279, which is logged.
    if (m_nLastRecvTick != 0 && static_cast<int32_t>(now - m_nLastRecvTick) > 1000) {
        tbaisc_printf(48, "udp recv delay[%p]:%d, mtu:%d", static_cast<void *>(this),
                      static_cast<int>(now - m_nLastRecvTick), static_cast<int>(m_nRecvSize));
        ORX_LOG_INFO("udp recv delay[%p]:%d, mtu:%d", static_cast<void *>(this), static_cast<int>(now - m_nLastRecvTick),
                     static_cast<int>(m_nRecvSize));
    }
    // Setting the low bit keeps the stored tick from being 0, which stands for no datagram yet. A
    // tick of 500 is stored as 501, so another datagram at 500 gives -1 and no log.
    m_nLastRecvTick = now | 1;
    // The reference taken in TakeBuffer passes to the owner, so it is not released here.
    m_pOwner->OnUdpReceive(this, buffer, source);
    return 0;
}

int CRtcUdpHandler::handle_output()
{
    m_pOwner->OnSendReady(this);
    return 0;
}

int CRtcUdpHandler::handle_exception()
{
    m_pOwner->OnReadError(this);
    return 0;
}

int CRtcUdpHandler::handle_close()
{
    m_pOwner->OnReadError(this);
    return 0;
}

int CRtcUdpHandler::SendToPeer(const uint8_t *bytes, int len) { return SendTo(bytes, len, m_slots[SLOT_PEER]); }

int CRtcUdpHandler::SendTo(const uint8_t *bytes, int len, const PROT_COMM::COrxIpAddr &to)
{
    // An address slot without an IP or a port is refused, so SendToPeer fails until the peer slot
    // is filled.
    if (m_nSocket < 0 || !bytes || len <= 0 || to.GetAddr().length() == 0 || to.GetPort() == 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(to.GetPort());
    if (::inet_pton(AF_INET, to.GetAddr().c_str(), &addr.sin_addr) != 1)
        return -1;
    pollfd pfd{m_nSocket, POLLOUT, 0};
    // Blocks the calling thread for up to RTC_UDP_SEND_WAIT_MS; a timeout and a poll error both
    // fail the send.
    if (::poll(&pfd, 1, RTC_UDP_SEND_WAIT_MS) <= 0)
        return -1;
    ssize_t n = ::sendto(m_nSocket, bytes, static_cast<size_t>(len), MSG_NOSIGNAL | MSG_DONTWAIT,
                         reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    // Nothing is kept for a retry: on -1 the caller decides whether to send the datagram again.
    return n == len ? 0 : -1;
}
