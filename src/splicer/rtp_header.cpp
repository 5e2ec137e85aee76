/*
 * Checks an RTP packet and splits it into header fields, header length and payload length. The
 * header size grows step by step and is tested against the packet length before the extension head
 * is read. The view is written only after the last test has passed.
 */
#include "splicer/rtp_header.h"

namespace {

const uint32_t kFixedBytes = 12;
const uint32_t kExtensionHeadBytes = 4;

uint32_t BigEndian16(const uint8_t *p)
{
    return uint32_t(p[0]) << 8 | p[1];
}

uint32_t BigEndian32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

bool ReadRtpHeader(const uint8_t *packet, uint32_t length, RtpHeaderView &view)
{
    if (!packet || length < kFixedBytes || (packet[0] >> 6) != 2)
        return false;
    // 64-bit sums: no count in the header can wrap them.
    uint64_t header = kFixedBytes + 4u * (packet[0] & 0x0F);
    if (packet[0] & 0x10) {
        if (header + kExtensionHeadBytes > length)
            return false;
        // Two contributing sources and three extension words give 12 + 8 + 4 + 12 = 36 header
        // bytes.
        header += kExtensionHeadBytes + 4u * BigEndian16(packet + header + 2);
    }
    if (header > length)
        return false;
    uint64_t padding = 0;
    if (packet[0] & 0x20) {
        padding = packet[length - 1];
        // Zero is refused because the padding count includes its own byte.
        if (padding == 0 || header + padding > length)
            return false;
    }
    view.payloadType = packet[1] & 0x7F;
    view.marker = (packet[1] & 0x80) != 0;
    view.sequence = static_cast<uint16_t>(BigEndian16(packet + 2));
    view.timestamp = BigEndian32(packet + 4);
    view.ssrc = BigEndian32(packet + 8);
    view.headerLength = static_cast<uint32_t>(header);
    view.payloadLength = static_cast<uint32_t>(length - header - padding);
    return true;
}
