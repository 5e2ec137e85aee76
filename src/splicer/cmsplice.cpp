// Encrypted H.264-like packets to opaque frames: units joined without start codes.
#include "splicer/cmsplice.h"

#include <ace/OS_Memory.h>

#include <cstring>

#include "orx/log/orx_log.h"

// The buffer comes from the H.264 sizing, which allows for start codes that are never written
// here, so the units always fit. Packets are joined in map order; a null buffer means the frame
// was already cleared, so it must not be touched again.
int CRtp2CMSplice::SpliceFrame(uint32_t timestamp, CSpliceFrameInfo &frame)
{
    unsigned char *buffer = AllocFrameBuffer(timestamp, frame);
    if (!buffer)
        return -1;
    unsigned char *out = buffer + m_nMediaHead;
    uint32_t written = 0;
    bool key = false;
    for (const auto &entry : frame.m_mapPacket) {
        const COriRtpInfo &packet = entry.second;
        // Bytes of the unit's own header that the frame leaves out.
        uint32_t skip;
        if (packet.m_nType == H264_CLASS_AUD) {
            continue;
        } else if (packet.m_nType == H264_CLASS_SLICE) {
            skip = 1;
        } else if (packet.m_nType == H264_CLASS_FU_A) {
            skip = 2;
        } else {
            ORX_LOG_ERROR("Error default case");
            continue;
        }
        // Each slice or fragment packet overwrites key, so the last one spliced decides the kind
        // passed on.
        key = packet.m_nLen > 0 && (packet.m_pData[0] & 0x80);
        if (packet.m_nLen > skip) {
            std::memcpy(out + written, packet.m_pData + skip, packet.m_nLen - skip);
            written += packet.m_nLen - skip;
        }
    }

    // Without a handler nobody takes the buffer over, so it is freed here.
    if (!m_pFrameHandler) {
        ACE_OS::free(buffer);
    } else {
        // Must be worked out before DeliverFrame, which overwrites m_nLastSeq with this frame's
        // last number.
        const bool gap = IsSeqGap(frame);
        if (gap) {
            ORX_LOG_ERROR("seq not continuous, last:%d, new:%d", int(m_nLastSeq),
                          int(frame.m_mapPacket.begin()->first));
        }
        DeliverFrame(timestamp, frame, buffer, written, key ? 1 : 3, gap);
    }
    ClearFrameInfo(timestamp);
    return 0;
}
