/*
 * Moves framed bytes between a TCP socket and the owner. On the read side, handle_input appends to
 * m_read after the m_nHeld bytes left from earlier reads, CutFrames hands over the complete frames
 * and moves a partial one to the front, and MakeRoom then grows the buffer for the rest. On the
 * send side, SendHandlerMessage writes directly while m_cache is empty and otherwise queues, and
 * handle_output drains the queue. An owner callback may close the socket, so the read path checks
 * for that after each delivered frame.
 */
#include "qvf/plugin/rtcsvc/rtc_tcp_handler.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/rtcsvc/rtc_classes.h"

namespace {

// An interrupted call is treated like a full or empty socket: nothing is lost, and the work is
// taken up again later.
bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

} // namespace

CRtcTcpHandler::CRtcTcpHandler(IRtcSocketOwner *owner, int socket)
    : m_pOwner(owner), m_read(RTC_TCP_FIRST_READ), m_nSocket(socket)
{
    int on = 1;
    int secs = RTC_TCP_KEEPALIVE_S;
    if (socket >= 0) {
        ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
        ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof(secs));
        ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof(secs));
    }
}

CRtcTcpHandler::~CRtcTcpHandler() { CloseSocket(); }

void CRtcTcpHandler::CloseSocket()
{
    // The reset to -1 makes a second call harmless, as when the destructor follows
    // ReleaseServiceHandler.
    if (m_nSocket >= 0) {
        ::close(m_nSocket);
        m_nSocket = -1;
    }
}

bool CRtcTcpHandler::ReleaseServiceHandler()
{
    // Only the holder of the last reference tears the link down. Events are removed before the
    // close, since the descriptor number can be reused as soon as it is closed.
    if (GetRefNum() <= 1) {
        if (m_nSocket >= 0) {
            m_pOwner->UnregisterEvents(this, ORX_ALL_EVENTS_MASK);
            CloseSocket();
        }
        m_nHeld = 0;
        std::lock_guard<std::mutex> guard(m_cacheLock);
        m_cache.clear();
    }
    return CServiceHandler::ReleaseServiceHandler();
}

int CRtcTcpHandler::handle_input()
{
    // There must be free space behind the held bytes: a zero-length recv returns 0, which would be
    // taken for a close by the peer. CutFrames and MakeRoom keep this true by asking for room
    // whenever a partial frame stays.
    ssize_t n = ::recv(m_nSocket, m_read.data() + m_nHeld, m_read.size() - m_nHeld, MSG_DONTWAIT);
    if (n < 0 && WouldBlock(errno)) {
        ORX_LOG(ORX_LOG_RUN, LOG_GRADE_FINE, "there is no message or EWOULDBLOCK|EINTR");
        return 0;
    }
    // Zero is an orderly close by the peer; it takes the same path to the owner as a real error,
    // only without the error log.
    if (n <= 0) {
        if (n < 0)
            ORX_LOG_ERROR("Failed to read message, last error code:%d reason:%s.", errno, std::strerror(errno));
        ORX_LOG_INFO("Socket closed");
        m_pOwner->OnReadError(this);
        return 0;
    }
    m_nHeld += static_cast<uint32_t>(n);
    uint32_t needed = 0;
    // The owner has already been told or has closed the link itself, so the buffer must not be
    // touched further.
    if (!CutFrames(needed))
        return 0;
    if (needed && !MakeRoom(0, needed)) {
        ORX_LOG_ERROR("Failed to malloc memory length:%u", m_nHeld + needed);
        m_pOwner->OnReadError(this);
    }
    return 0;
}

bool CRtcTcpHandler::CutFrames(uint32_t &needed)
{
    uint32_t pos = 0;
    needed = 0;
    while (pos < m_nHeld) {
        const uint8_t *frame = m_read.data() + pos;
        uint32_t held = m_nHeld - pos;
        if (held < RTC_PACKET_HEADER) {
            // The frame length is not known yet, so a fixed amount is asked for that surely covers
            // the rest of the header.
            needed = 64;
            break;
        }
        uint32_t len = RtcGet32(frame);
        // The lower bound also keeps the loop moving, since a length of 0 would never advance pos.
        // The upper bound limits how far MakeRoom can be made to grow the buffer.
        if (len < RTC_PACKET_HEADER || len > RTC_MAX_PACKET) {
            ORX_LOG_ERROR("Failed to read owk length[%u].", len);
            ORX_LOG_ERROR("Failed to handle message");
            m_nHeld = 0;
            m_pOwner->OnReadError(this);
            return false;
        }
        if (held < len) {
            // With 256 bytes held of a 300-byte frame, 44 more are needed.
            needed = len - held;
            break;
        }
        uint32_t type = RtcGet32(frame + 4);
        if (type == RTC_PKT_VIDEO || type == RTC_PKT_AUDIO) {
            uint8_t *buffer = RtcNewBuffer(RTC_BUF_RECEIVED, len);
            if (buffer) {
                // Copied because the owner keeps the buffer, while m_read is overwritten by later
                // reads. The size passed on includes the headroom.
                std::memcpy(RtcPacketOf(buffer), frame, len);
                m_pOwner->OnTcpReceive(type, buffer, len + RTC_HEADROOM);
            } else {
                // Only this frame is lost; pos still moves past it, so the stream stays in step.
                tbaisc_printf(48, "no memory for a media frame of %u bytes", len);
            }
        } else if (type != RTC_TCP_FRAME_IGNORED) {
            m_pOwner->OnKvpMessage(type, frame + RTC_PACKET_HEADER, len - RTC_PACKET_HEADER, 0);
        }
        pos += len;
        // Closed by the handling of that frame: the reactor's reference is the last one left.
        if ((GetSlotIndex() >= 0 && GetRefNum() < 2) || m_nSocket < 0)
            return false;
    }
    if (pos >= m_nHeld) {
        m_nHeld = 0;
        return true;
    }
    // Keep the partial frame at the start of the buffer.
    if (pos > 0) {
        // The ranges can overlap, hence memmove. With 300 bytes held and pos at 200, the last 100
        // move to the front.
        std::memmove(m_read.data(), m_read.data() + pos, m_nHeld - pos);
        m_nHeld -= pos;
    }
    return true;
}

bool CRtcTcpHandler::MakeRoom(uint32_t, uint32_t needed)
{
    uint64_t total = static_cast<uint64_t>(m_nHeld) + needed;
    if (total <= m_read.size())
        return true;
    // Rounds up to a multiple of 64: a total of 300 becomes 363 / 64 * 64 = 320.
    uint64_t grown = (total + 63) / 64 * 64;
    try {
        m_read.resize(static_cast<size_t>(grown));
    } catch (const std::bad_alloc &) {
        // A failed resize leaves the vector and its held bytes as they were.
        return false;
    }
    return true;
}

size_t CRtcTcpHandler::GetCachedBlocks()
{
    std::lock_guard<std::mutex> guard(m_cacheLock);
    return m_cache.size();
}

int CRtcTcpHandler::SendHandlerMessage(const uint8_t *bytes, uint32_t len)
{
    // An empty send is logged but returns 0, so the caller does not treat the link as failed.
    if (!bytes || len == 0) {
        ORX_LOG_ERROR("SendHandlerMessage failed, buffer or length is 0");
        return 0;
    }
    if (m_nSocket < 0) {
        ORX_LOG_ERROR("SendHandlerMessage failed, handle not valid");
        return -1;
    }
    bool registerWrite = false;
    int result;
    {
        std::lock_guard<std::mutex> guard(m_cacheLock);
        // Writing directly now would put these bytes in the middle of a message whose tail is
        // still cached.
        if (!m_cache.empty()) {
            // The message is refused here, not cached; the blocks already waiting stay in place.
            if (m_cache.size() >= RTC_TCP_MAX_CACHED) {
                ORX_LOG_ERROR("too much cached buffer in queue");
                return -1;
            }
            m_cache.push_back(Block{std::vector<uint8_t>(bytes, bytes + len), 0});
            ORX_LOG(ORX_LOG_RUN, LOG_GRADE_FINE, "CacheBufferToQueue queue size %d", static_cast<int>(m_cache.size()));
            tbaisc_printf(48, "CacheBufferToQueue queue size %d", static_cast<int>(m_cache.size()));
            return 3;
        }
        ssize_t n = ::send(m_nSocket, bytes, len, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(len))
            return 0;
        if (n < 0 && !WouldBlock(errno)) {
            ORX_LOG_ERROR("network error, failed to send message, err:%d", errno);
            return -1;
        }
        // If 400 of 1000 bytes were accepted, the remaining 600 become the first cached block.
        // When the socket would block, the whole message does.
        size_t sent = n > 0 ? static_cast<size_t>(n) : 0;
        m_cache.push_back(Block{std::vector<uint8_t>(bytes + sent, bytes + len), 0});
        registerWrite = true;
        result = 1;
    }
    // Only the send that turns an empty cache into a filled one asks for write events; those
    // queued behind it return 3 above.
    if (registerWrite)
        m_pOwner->RegisterEvents(this, ORX_WRITE_MASK);
    return result;
}

int CRtcTcpHandler::handle_output()
{
    m_pOwner->OnSendReady(this);
    bool failed = false;
    bool empty;
    {
        std::lock_guard<std::mutex> guard(m_cacheLock);
        // One write event may send several blocks. The loop stops at the first partial write or
        // full socket, and block.sent remembers where to resume.
        while (!m_cache.empty()) {
            Block &block = m_cache.front();
            ssize_t n = ::send(m_nSocket, block.bytes.data() + block.sent, block.bytes.size() - block.sent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (!WouldBlock(errno))
                    failed = true;
                break;
            }
            block.sent += static_cast<size_t>(n);
            if (block.sent < block.bytes.size())
                break;
            m_cache.pop_front();
        }
        empty = m_cache.empty();
    }
    // The owner is called after the lock is released. Unsent blocks stay in the cache until
    // ReleaseServiceHandler clears it.
    if (failed) {
        ORX_LOG_ERROR("Failed to send message");
        m_pOwner->UnregisterEvents(this, ORX_WRITE_MASK | ORX_DONT_CALL_MASK);
        m_pOwner->OnSendError(this);
    } else if (empty) {
        m_pOwner->UnregisterEvents(this, ORX_WRITE_MASK | ORX_DONT_CALL_MASK);
    }
    return 0;
}

int CRtcTcpHandler::handle_exception()
{
    m_pOwner->OnReadError(this);
    return 0;
}

int CRtcTcpHandler::handle_close()
{
    ORX_LOG_INFO("Handle close");
    m_pOwner->OnReadError(this);
    return 0;
}

int CRtcTcpHandler::SendTcpData(int socket, const uint8_t *bytes, uint32_t len, int timeoutMs)
{
    if (socket < 0)
        return -1;
    // One deadline on the monotonic clock covers all rounds: with 3000 ms, a first wait of 2900
    // leaves at most 100 for the next. On failure some bytes may already have gone out.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint32_t sent = 0;
    while (sent < len) {
        ssize_t n = ::send(socket, bytes + sent, len - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && !WouldBlock(errno))
            return -1;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return -1;
        pollfd pfd{socket, POLLOUT, 0};
        // A timeout or an interrupted poll goes round again, and the deadline check above then
        // ends the loop if no time is left.
        if (::poll(&pfd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return -1;
    }
    return 0;
}

bool CRtcTcpHandler::IsSocketValid(int socket)
{
    if (socket < 0)
        return false;
    uint8_t byte;
    // MSG_PEEK leaves the byte queued, so the next real read still gets it. With no data waiting,
    // recv fails with EAGAIN, which counts as alive.
    ssize_t n = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0)
        return true;
    if (n == 0)
        return false;
    return !(errno == ECONNRESET || errno == EBADF);
}
