#include "qvf/plugin/streampub/tcp_publisher.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "orx/log/orx_log.h"
#include "qvf/plugin/streampub/publisher_link.h"

namespace {

const uint32_t kFramingBytes = 8;

// One non-blocking write: bytes written (0 when it would block), -1 on error.
ssize_t WriteSome(int socket, const uint8_t *bytes, size_t length)
{
    for (;;) {
        const ssize_t n = ::send(socket, bytes, length, MSG_NOSIGNAL);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

void PutBe32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

} // namespace

int CTCPPublisher::OnExit()
{
    ORX_LOG_INFO("[%p] SessionID[%s], CTCPPublisher on exit", static_cast<void *>(this), SessionTag());
    return CPublisher::OnExit();
}

void CTCPPublisher::SendRtpPacket(const uint8_t *data, uint32_t length, uint16_t seq, uint32_t packetType)
{
    // Framed first: the record path hands data's message to the recorder.
    const bool toServer = (GetPublishFlags() & PUBLISH_TO_SERVER) && data && length <= CQvfRtpPacket::MAX_PACKET;
    if (toServer) {
        m_frame.resize(kFramingBytes + length);
        PutBe32(m_frame.data(), length + kFramingBytes);
        PutBe32(m_frame.data() + 4, packetType);
        std::memcpy(m_frame.data() + kFramingBytes, data, length);
    }
    CPublisher::SendRtpPacket(data, length, seq, packetType);
    if (!toServer)
        return;
    if (packetType == CQvfRtpPacket::VIDEO) {
        if (m_bWaitKeyFrame && !m_bFrameKey)
            return;
        m_bWaitKeyFrame = 0;
    }
    const uint32_t framed = length + kFramingBytes;
    IncQosStatItemValue(0, framed);
    CPublisherHandler *handler = GetLinkHandler();
    if (!handler) {
        ORX_LOG_FINE("[%p] SessionID[%s], not connected, caching", static_cast<void *>(this), SessionTag());
        CacheData(m_frame.data(), 0, framed, seq);
        if (m_pCacheOldest && IsPacketTooLater(*m_pCacheOldest, CACHE_MAX_AGE_MS)) {
            IncQosStatItemValue(1, m_pCacheOldest->m_nLength - m_pCacheOldest->m_nSent);
            DiscardPacket(m_pCacheOldest);
        }
        return;
    }
    if (m_pCacheOldest) {
        if (!CacheData(m_frame.data(), 0, framed, seq))
            IncQosStatItemValue(1, framed);
        if (m_pCacheOldest && IsPacketTooLater(*m_pCacheOldest, CACHE_MAX_AGE_MS))
            DropCachedPackets();
        return;
    }
    const ssize_t n = WriteSome(handler->get_handle(), m_frame.data(), framed);
    if (n < 0) {
        CacheData(m_frame.data(), 0, framed, seq);
        OnSendError(handler);
        return;
    }
    if (static_cast<uint32_t>(n) < framed) {
        CacheData(m_frame.data(), static_cast<uint32_t>(n), framed, seq);
        RegistHandler(handler, ORX_WRITE_MASK);
        return;
    }
    AnnounceIfNecessary();
}

int CTCPPublisher::SendData(CRtpPkt *pkt)
{
    CPublisherHandler *handler = GetLinkHandler();
    if (!handler || !pkt)
        return -1;
    if (pkt->m_nSent == 0)
        AnnounceIfNecessary();
    handler = GetLinkHandler();  // a failed announcement may have reset the link
    if (!handler)
        return -1;
    while (pkt->m_nSent < pkt->m_nLength) {
        const ssize_t n = WriteSome(handler->get_handle(), pkt->m_pData + pkt->m_nSent, pkt->m_nLength - pkt->m_nSent);
        if (n < 0)
            return -1;
        if (n == 0)
            return 1;
        pkt->m_nSent += static_cast<uint32_t>(n);
        DecQosStatItemValue(3, n);
    }
    return 0;
}

void CTCPPublisher::OnSendReady(CServiceHandler *handler)
{
    int rc = 0;
    while (m_pCacheOldest) {
        rc = SendData(m_pCacheOldest);
        if (rc != 0)
            break;
        DiscardPacket(m_pCacheOldest);
    }
    CPublisherHandler *link = GetLinkHandler();
    if (!m_pCacheOldest) {
        SetQosStatItemValue(3, 0);
        if (link)
            UnRegistHandler(link, ORX_WRITE_MASK);
        m_bCongestionNotified = 0;
        return;
    }
    if (!link)
        return;
    if (rc == 1) {
        RegistHandler(link, ORX_WRITE_MASK);
        return;
    }
    ORX_LOG_ERROR("[%p] SessionID[%s], Failed to send message", static_cast<void *>(this), SessionTag());
    UnRegistHandler(link, ORX_WRITE_MASK);
    OnSendError(handler ? handler : link);
}

void CTCPPublisher::OnConnected()
{
    // From the newest packet back to the first that begins a key unit; older ones go.
    const int64_t before = GetQosStatItemValue(3);
    CRtpPkt *pkt = m_pCacheNewest;
    while (pkt) {
        CRtpPkt *older = pkt->m_pOlder;
        if (pkt->m_nSent > 0) {
            DiscardPacket(pkt);
        } else if (pkt->m_bVideo) {
            uint8_t fragment = 0, start = 0;
            const uint8_t nal = GetNalType(*pkt, fragment, start);
            if (isIFrame(nal) && (!fragment || start)) {
                while (m_pCacheOldest && m_pCacheOldest != pkt)
                    DiscardPacket(m_pCacheOldest);
                break;
            }
        }
        pkt = older;
    }
    IncQosStatItemValue(1, before - GetQosStatItemValue(3));
    CPublisher::OnConnected();
}

void CTCPPublisher::OnQosTimer() { SendQosNotify(false); }
