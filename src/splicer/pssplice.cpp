/*
 * Copies RTP payloads into the reorder store of CSplice and joins those of one time stamp into a
 * single buffer behind a zeroed media head. Both classes share PayloadOf for the bounds and Join
 * for the copying; they differ in padding, stream-head handling and the kind they report. A joined
 * buffer goes to the frame handler, or is freed here when there is nobody to take it. The frame is
 * cleared on every way out of SpliceFrame.
 */
#include "splicer/pssplice.h"

#include <ace/OS_Memory.h>

#include <cstring>

#include "orx/log/orx_log.h"

int64_t CRtp2PSSplice::PayloadOf(const unsigned char *packet, uint32_t length, bool padding, uint32_t &head)
{
    const scRtp *rtp = reinterpret_cast<const scRtp *>(packet);
    const int64_t checked = CheckedRtpHeadLength(packet, length);
    if (checked < 0)
        return -1;
    head = static_cast<uint32_t>(checked);
    uint32_t valid = length;
    if (padding && (rtp->m_nFlags & 0x20)) {
        const uint32_t pad = packet[length - 1];
        // Padding may use up the whole payload but not reach into the header: length 20 and head
        // 12 allow a pad of at most 8.
        if (pad > valid || valid - pad < head)
            return -1;
        valid -= pad;
    }
    return static_cast<int64_t>(valid - head);
}

int CRtp2PSSplice::ParseRtpPacket(COriRtpInfo &info, const unsigned char *packet, uint32_t length)
{
    uint32_t head = 0;
    const int64_t n = PayloadOf(packet, length, true, head);
    if (n < 0)
        return -1;
    // The spare 16 bytes also keep the request above zero for an empty payload, so null here means
    // no memory.
    info.m_pData = static_cast<unsigned char *>(ACE_OS::malloc(static_cast<size_t>(n) + 16));
    if (!info.m_pData)
        return -1;
    std::memcpy(info.m_pData, packet + head, static_cast<size_t>(n));
    info.m_nLen = static_cast<uint32_t>(n);
    info.m_bMarker = (packet[1] & 0x80) ? 1 : 0;
    return 0;
}

// The caller picks size, which must cover m_nMediaHead plus the sum of the payload lengths. On
// failure the frame is already cleared, so the caller just returns without touching it.
unsigned char *CRtp2PSSplice::Join(uint32_t timestamp, CSpliceFrameInfo &frame, uint32_t size)
{
    auto *buffer = static_cast<unsigned char *>(ACE_OS::malloc(size));
    if (!buffer) {
        ORX_LOG_ERROR("fail to splice rtp to buff as malloc error.");
        ClearFrameInfo(timestamp);
        return nullptr;
    }
    std::memset(buffer, 0, m_nMediaHead);
    uint32_t written = 0;
    for (const auto &entry : frame.m_mapPacket) {
        std::memcpy(buffer + m_nMediaHead + written, entry.second.m_pData, entry.second.m_nLen);
        written += entry.second.m_nLen;
    }
    return buffer;
}

int CRtp2PSSplice::SpliceFrame(uint32_t timestamp, CSpliceFrameInfo &frame)
{
    const uint32_t total = frame.m_nTotalLen;
    // The payload is rounded up to a multiple of 32 with 32 bytes more: a total of 100 reserves
    // 128 + 32 after the media head. The handler is still told 100.
    unsigned char *buffer = Join(timestamp, frame, m_nMediaHead + 32 + ((total + 31) & ~31u));
    if (!buffer)
        return -1;
    if (m_pFrameHandler)
        m_pFrameHandler->OnFrameCallback(timestamp, buffer, total, 1);
    else
        ACE_OS::free(buffer);
    ClearFrameInfo(timestamp);
    return 0;
}

int CRtp2HKSplice::ParseRtpPacket(COriRtpInfo &info, const unsigned char *packet, uint32_t length)
{
    uint32_t head = 0;
    const int64_t n = PayloadOf(packet, length, false, head);
    if (n < 0)
        return -1;
    const scRtp *rtp = reinterpret_cast<const scRtp *>(packet);
    const uint32_t ssrc = (uint32_t(rtp->m_nSsrc[0]) << 24) | (uint32_t(rtp->m_nSsrc[1]) << 16) |
                          (uint32_t(rtp->m_nSsrc[2]) << 8) | rtp->m_nSsrc[3];
    const uint32_t ts = (uint32_t(rtp->m_nTimestamp[0]) << 24) | (uint32_t(rtp->m_nTimestamp[1]) << 16) |
                        (uint32_t(rtp->m_nTimestamp[2]) << 8) | rtp->m_nTimestamp[3];
    // Either of two SSRC values, or a 40-byte payload at time stamp 0, marks a stream head.
    if (ssrc == 2283 || ssrc == 2300 || (n == 40 && ts == 0)) {
        if (m_bHeadRecved)
            return -1;  // one stream head only
        m_bHeadRecved = 1;
    }
    info.m_pData = static_cast<unsigned char *>(ACE_OS::malloc(static_cast<size_t>(n) + 16));
    if (!info.m_pData) {
        ORX_LOG_ERROR("fail to splice hk frame as malloc error.");
        return -1;
    }
    std::memcpy(info.m_pData, packet + head, static_cast<size_t>(n));
    info.m_nLen = static_cast<uint32_t>(n);
    info.m_bMarker = (packet[1] & 0x80) ? 1 : 0;
    return 0;
}

int CRtp2HKSplice::SpliceFrame(uint32_t timestamp, CSpliceFrameInfo &frame)
{
    uint32_t kind = 1;
    // Goes by position alone: the first frame spliced is kind 4, whatever its bytes are.
    if (m_bHeadFrame) {
        kind = 4;
        m_bHeadFrame = 0;
    }
    const uint32_t total = frame.m_nTotalLen;
    // The extra byte keeps the request above zero even for an empty frame without a media head.
    unsigned char *buffer = Join(timestamp, frame, m_nMediaHead + total + 1);
    if (!buffer)
        return -1;
    if (!m_pFrameHandler || total == 0) {
        ACE_OS::free(buffer);
    } else {
        if (m_nStreamType == 4 && kind != 4) {
            uint32_t word = 0;
            // The word is little-endian: bytes 00 04 00 00 read as 0x400 and give kind 1. A frame
            // under 4 bytes leaves word at 0 and becomes kind 3.
            if (total >= 4) {
                const unsigned char *p = buffer + m_nMediaHead;
                word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            }
            kind = (word == 1 || word == 0x400) ? 1 : 3;
        }
        m_pFrameHandler->OnFrameCallback(timestamp, buffer, total, kind);
    }
    ClearFrameInfo(timestamp);
    return 0;
}
