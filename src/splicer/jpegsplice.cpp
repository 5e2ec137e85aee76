/*
 * Copies each RTP/JPEG payload out of its packet, flags picture start and end from the fragment
 * offset and the marker, and later turns the stored fragments of one time stamp into a JFIF
 * picture. ParseRtpPacket fills the info that the reorder store of CSplice keeps until it picks
 * the frame for SpliceFrame. SpliceFrame clears the frame on success and on failure alike, so the
 * caller must not use it afterwards.
 */
#include "splicer/jpegsplice.h"

#include <ace/OS_Memory.h>

#include <cstring>
#include <vector>

#include "orx/log/orx_log.h"
#include "splicer/jpeg_rtp.h"

int CRtp2JpegSplice::ParseRtpPacket(COriRtpInfo &info, const unsigned char *packet, uint32_t length)
{
    const int64_t head = CheckedRtpHeadLength(packet, length);
    if (head < 0)
        return -1;
    uint32_t valid = length;
    if (packet[0] & 0x20) {
        // The last byte counts the padding: length 100, padding 4 and a 12-byte head leave valid
        // 96 and len 84. A count above the length makes valid 0, which the check below refuses.
        const uint32_t padding = packet[length - 1];
        valid = padding <= valid ? valid - padding : 0;
    }
    // The 8-byte JPEG header at least.
    if (valid < static_cast<uint32_t>(head) + 8) {
        ORX_LOG_INFO("RTP JPEG packet too short: %u bytes", valid);
        return -1;
    }
    const uint32_t len = valid - static_cast<uint32_t>(head);
    unsigned char *copy = static_cast<unsigned char *>(ACE_OS::malloc(len));
    if (!copy)
        return -1;
    std::memcpy(copy, packet + head, len);
    const uint32_t offset = static_cast<uint32_t>(copy[1]) << 16 | static_cast<uint32_t>(copy[2]) << 8 | copy[3];
    const scRtp *rtp = reinterpret_cast<const scRtp *>(packet);
    info.m_pData = copy;
    info.m_nLen = len;
    info.m_nType = 0;
    info.m_bMarker = (rtp->m_nMarkPt & 0x80) ? 1 : 0;
    info.m_bStart = offset == 0;
    info.m_bPictureStart = offset == 0;
    info.m_bEnd = info.m_bMarker;
    return 0;
}

int CRtp2JpegSplice::SpliceFrame(uint32_t timestamp, CSpliceFrameInfo &frame)
{
    std::vector<CRtpJpegPayload> payloads;
    // These entries borrow the stored copies, so the frame must not be cleared before the picture
    // is built.
    for (const auto &entry : frame.m_mapPacket)
        payloads.push_back({entry.second.m_pData, entry.second.m_nLen});
    std::vector<uint8_t> picture;
    unsigned char *buffer = nullptr;
    if (!payloads.empty() && RtpJpegBuildPicture(payloads, picture) == 0)
        buffer = static_cast<unsigned char *>(ACE_OS::malloc(m_nMediaHead + picture.size()));
    if (!buffer) {
        ORX_LOG_ERROR("RTP JPEG picture not rebuilt, TimeStamp: %u, %u packets", timestamp,
                      static_cast<unsigned>(payloads.size()));
        ClearFrameInfo(timestamp);
        return -1;
    }
    std::memcpy(buffer + m_nMediaHead, picture.data(), picture.size());
    if (!m_pFrameHandler) {
        ACE_OS::free(buffer);
    } else {
        // Every picture stands alone.
        DeliverFrame(timestamp, frame, buffer, static_cast<uint32_t>(picture.size()), 1, false);
    }
    ClearFrameInfo(timestamp);
    return 0;
}
