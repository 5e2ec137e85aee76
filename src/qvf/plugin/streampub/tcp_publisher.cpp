/*
 * Sends RTP packets to the server over the TCP link, each behind an 8-byte framing header.
 * SendRtpPacket frames the packet, lets the base class have it, then writes it at once or queues
 * it in the cache when there is no link or older packets still wait. OnSendReady drains that cache
 * when the socket has room again.
 */
#include "qvf/plugin/streampub/tcp_publisher.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "orx/log/orx_log.h"
#include "qvf/plugin/streampub/publisher_link.h"

namespace {

const uint32_t kFramingBytes = 8;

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
        // The length word counts the framing too: a 1200-byte packet is announced as 1208, bytes
        // 00 00 04 B8.
        PutBe32(m_frame.data(), length + kFramingBytes);
        PutBe32(m_frame.data() + 4, packetType);
        std::memcpy(m_frame.data() + kFramingBytes, data, length);
    }
    CPublisher::SendRtpPacket(data, length, seq, packetType);
    if (!toServer)
        return;
    if (packetType == CQvfRtpPacket::VIDEO) {
        // Video is held back until a key frame comes, before any statistics are counted; audio is
        // not affected.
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
            // Only the unsent part counts: 1208 bytes with 500 sent add 708. At most one old
            // packet goes per call here.
            IncQosStatItemValue(1, m_pCacheOldest->m_nLength - m_pCacheOldest->m_nSent);
            DiscardPacket(m_pCacheOldest);
        }
        return;
    }
    // While packets wait, a new one must queue behind them; writing it directly would overtake
    // them, or land inside a partly sent frame.
    if (m_pCacheOldest) {
        if (!CacheData(m_frame.data(), 0, framed, seq))
            IncQosStatItemValue(1, framed);
        if (m_pCacheOldest && IsPacketTooLater(*m_pCacheOldest, CACHE_MAX_AGE_MS))
            DropCachedPackets();
        return;
    }
    WriteFrameViaTCP(handler, m_frame.data(), framed, seq);
}

int CTCPPublisher::SendData(CRtpPkt *pkt) { return SendDataViaTCP(pkt); }

void CTCPPublisher::OnSendReady(CServiceHandler *handler) { DrainCacheViaTCP(handler); }

void CTCPPublisher::OnConnected()
{
    // Trimmed before the base class handles the new connection, so the backlog gathered without a
    // link is cut first.
    TrimCacheToNewestKey();
    CPublisher::OnConnected();
}

void CTCPPublisher::OnQosTimer() { SendQosNotify(false); }
