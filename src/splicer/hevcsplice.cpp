/*
 * Rebuilds HEVC frames while packets are being parsed, without storing the packets themselves.
 * ParseRtpPacket checks the unit header, lets FrameBoundary close the previous frame if the time
 * stamp changed, and only then calls Append, so new bytes never join the old frame. A closed frame
 * is copied out of the shared accumulation buffer into its own block, which InsertVideoRtp2List
 * passes to the handler through HandOn. The last frame has no later packet to close it, so Flush
 * forces a boundary.
 */
#include "splicer/hevcsplice.h"

#include <ace/OS_Memory.h>

#include <cstring>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/frame_kind.h"

namespace {

const unsigned char kStartCode[4] = {0, 0, 0, 1};

// Reads big-endian bytes: 00 01 5F 90 gives 90000. The casts keep the top byte's shift out of
// signed arithmetic.
uint32_t ReadU32(const unsigned char *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

} // namespace

// The buffer is allocated once and reused for each frame. If that fails the pointer stays null,
// Append refuses everything, and no frame is ever closed.
CRtp2HevcSplice::CRtp2HevcSplice()
    : m_pAccBuf(static_cast<unsigned char *>(ACE_OS::malloc(ACC_BUFFER_BYTES))), m_nAccLen(0), m_nAccTimestamp(0),
      m_bFirstPacket(true), m_bAccDropped(false), m_nClosedTimestamp(0)
{
}

CRtp2HevcSplice::~CRtp2HevcSplice() { ACE_OS::free(m_pAccBuf); }

bool CRtp2HevcSplice::FrameBoundary(uint32_t timestamp, COriRtpInfo &info)
{
    if (timestamp == m_nAccTimestamp)
        return false;
    // Saved before it is overwritten, because the frame handed on needs the old time stamp.
    m_nClosedTimestamp = m_nAccTimestamp;
    m_nAccTimestamp = timestamp;
    bool closed = false;
    if (m_nAccLen > 0 && !m_bAccDropped) {
        // Media head, 32 spare bytes and the length rounded up to 32: 1000 bytes of frame take
        // 1024 + 32 plus the head.
        const uint32_t size = m_nMediaHead + 32 + ((static_cast<uint32_t>(m_nAccLen) + 31) & ~31u);
        auto *block = static_cast<unsigned char *>(ACE_OS::malloc(size));
        if (block) {
            std::memset(block, 0, size);
            std::memcpy(block + m_nMediaHead, m_pAccBuf, static_cast<size_t>(m_nAccLen));
            info.m_pData = block;
            info.m_nLen = static_cast<uint32_t>(m_nAccLen);
            // The kind reads every unit before the first slice: SEI and delimiters may lead.
            info.m_nType = framekind::HevcFrameKind(m_pAccBuf, static_cast<size_t>(m_nAccLen));
            closed = true;
        } else {
            ORX_LOG_ERROR("fail to splice rtp to buff as malloc error.");
        }
    }
    // The reset also happens when the frame was dropped or its block could not be allocated, so
    // one lost frame does not affect the next.
    m_nAccLen = 0;
    m_bAccDropped = false;
    return closed;
}

bool CRtp2HevcSplice::Append(const unsigned char *header, const unsigned char *data, uint32_t length)
{
    // After an overflow the rest of the frame is ignored until FrameBoundary clears the flag;
    // otherwise its tail would be delivered as a frame.
    if (m_bAccDropped || !m_pAccBuf)
        return false;
    const uint32_t extra = header ? sizeof kStartCode + 2 : 0;
    // The sum is taken in 64 bits so that a large length cannot wrap past the test.
    if (static_cast<uint64_t>(m_nAccLen) + extra + length > ACC_BUFFER_BYTES) {
        ORX_LOG_ERROR("hevc frame over %u bytes dropped", unsigned(ACC_BUFFER_BYTES));
        m_nAccLen = 0;
        m_bAccDropped = true;
        if (m_pFrameHandler)
            m_pFrameHandler->SetDropFlag(true);
        return false;
    }
    if (header) {
        std::memcpy(m_pAccBuf + m_nAccLen, kStartCode, sizeof kStartCode);
        std::memcpy(m_pAccBuf + m_nAccLen + sizeof kStartCode, header, 2);
        m_nAccLen += static_cast<int32_t>(extra);
    }
    std::memcpy(m_pAccBuf + m_nAccLen, data, length);
    m_nAccLen += static_cast<int32_t>(length);
    return true;
}

// Returns -1 for a rejected packet, 0 when it closed a frame that info now holds, and 1 when its
// bytes were only accumulated.
int CRtp2HevcSplice::ParseRtpPacket(COriRtpInfo &info, const unsigned char *packet, uint32_t length)
{
    const scRtp *rtp = reinterpret_cast<const scRtp *>(packet);
    const int64_t checked = CheckedRtpHeadLength(packet, length);
    if (checked < 0)
        return -1;
    const uint32_t head = static_cast<uint32_t>(checked);
    const uint32_t timestamp = ReadU32(rtp->m_nTimestamp);
    // Takes the first packet's time stamp as the current one, so that it does not count as a frame
    // change.
    if (m_bFirstPacket) {
        m_nAccTimestamp = timestamp;
        m_bFirstPacket = false;
    }
    const unsigned char *p = packet + head;
    const uint32_t n = length - head;
    // Two header bytes and at least one more are needed; the fragment branch relies on this to
    // read p[2].
    if (n < 3) {
        ORX_LOG_ERROR("Too short RTP/HEVC packet, got %d bytes\n", int(n));
        return -1;
    }
    // The 16-bit header holds a zero bit, six bits of type, six of layer and three of temporal ID
    // plus one. Bytes 0x40 0x01 give type 32, layer 0 and tid 1.
    const int type = (p[0] >> 1) & 0x3F;
    const int layer = ((p[0] & 1) << 5) | (p[1] >> 3);
    const int tid = p[1] & 7;
    if (layer != 0) {
        ORX_LOG_ERROR("Multi-layer HEVC coding\n");
        return -1;
    }
    if (tid == 0) {
        ORX_LOG_ERROR("Illegal temporal ID in RTP/HEVC packet\n");
        return -1;
    }
    if (type > HEVC_PACI) {
        ORX_LOG_ERROR("Unsupported (HEVC) NAL type (%d)\n", type);
        return -1;
    }
    if (type == HEVC_PACI) {
        ORX_LOG_ERROR("PACI packets for RTP/HEVC\n");
        return -1;
    }
    bool closed = false;
    if (type == HEVC_AP) {
        // Aggregation: 16-bit size, unit, ... (parameter sets often come this way).
        uint32_t pos = 2;
        // pos never passes n, as each size is checked against what remains, so the unsigned
        // difference cannot wrap.
        while (n - pos >= 2) {
            const uint32_t size = static_cast<uint32_t>(p[pos]) << 8 | p[pos + 1];
            pos += 2;
            if (size < 2 || size > n - pos)
                break;
            // FrameBoundary stands first so that it always runs. Only the first unit can close a
            // frame; the later ones share its time stamp and must not erase that result.
            closed = FrameBoundary(timestamp, info) || closed;
            Append(nullptr, kStartCode, sizeof kStartCode) && Append(nullptr, p + pos, size);
            pos += size;
        }
    } else if (type == HEVC_FU) {
        const unsigned char fu = p[2];
        if (n == 3) {
            ORX_LOG_ERROR("Too short RTP/HEVC packet, got %d bytes of NAL unit type %d\n", int(n - 3), type);
            return -1;
        }
        if ((fu & 0x80) && (fu & 0x40)) {
            ORX_LOG_ERROR("Illegal combination of S and E bit in RTP/HEVC packet\n");
            return -1;
        }
        const int unit = fu & 0x3F;
        closed = FrameBoundary(timestamp, info);
        if (fu & 0x80) {
            // Puts the fragment's type into the payload header, keeping the zero bit and the top
            // layer bit. Bytes 0x62 0x01 with fragment header 0x93 have type 19 and give 0x26
            // 0x01.
            const unsigned char nal[2] = {static_cast<unsigned char>((unit << 1) | (p[0] & 0x81)), p[1]};
            Append(nal, p + 3, n - 3);
        } else {
            Append(nullptr, p + 3, n - 3);
        }
    } else {
        closed = FrameBoundary(timestamp, info);
        Append(nullptr, kStartCode, sizeof kStartCode) && Append(nullptr, p, n);
    }
    return closed ? 0 : 1;
}

void CRtp2HevcSplice::HandOn(COriRtpInfo &info, uint32_t timestamp)
{
    if (!m_pFrameHandler) {
        FreePayload(info);
        return;
    }
    m_pFrameHandler->OnFrameCallback(timestamp, info.m_pData, info.m_nLen, info.m_nType);
    // The block now belongs to the handler, so info must not keep a pointer to it.
    info.m_pData = nullptr;
}

int CRtp2HevcSplice::InsertVideoRtp2List(uint32_t, uint16_t, COriRtpInfo &info)
{
    // The closed frame keeps its own time stamp, not the one of the packet that closed it.
    HandOn(info, m_nClosedTimestamp);
    return 0;
}

int CRtp2HevcSplice::SpliceFrame(uint32_t, CSpliceFrameInfo &) { return 0; }

int CRtp2HevcSplice::Flush()
{
    if (m_bFirstPacket)
        return 0;
    COriRtpInfo info;
    const uint32_t last = m_nAccTimestamp;
    // Any differing time stamp closes the frame, so the current one plus 1 serves. The real value
    // is put back below, or a following frame stamped with that made-up value would not be seen as
    // a change.
    if (FrameBoundary(m_nAccTimestamp + 1, info)) {
        HandOn(info, last);
    }
    m_nAccTimestamp = last;
    return 0;
}
