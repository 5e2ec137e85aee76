/*
 * Turns raw packet bytes into RTP header fields and into AU spans. Nothing is copied: the spans
 * are offsets into the caller's payload, which starts where the header length of the first
 * function ends.
 */
#include "qvf/plugin/media_source/rtcsrc/rtcsrc_rtp.h"

#include "qvf/lib/common/bit_vector.h"

bool RtcsrcReadRtp(const uint8_t *packet, uint32_t length, RtcsrcRtpInfo &info)
{
    if (!packet || length < 12)
        return false;
    info.padding = (packet[0] & 0x20) != 0;
    info.marker = (packet[1] & 0x80) != 0;
    info.payloadType = packet[1] & 0x7F;
    info.seq = static_cast<uint16_t>((packet[2] << 8) | packet[3]);
    info.timestamp = (static_cast<uint32_t>(packet[4]) << 24) | (static_cast<uint32_t>(packet[5]) << 16) |
                     (static_cast<uint32_t>(packet[6]) << 8) | packet[7];
    info.headerLength = 12;
    if (packet[0] & 0x10) {
        if (length < 16)
            return false;
        // Read as signed, so values from 0x8000 up are refused; 2 words give 16 + 8 = 24 bytes.
        int16_t words = static_cast<int16_t>((packet[14] << 8) | packet[15]);
        if (words < 0)
            return false;
        info.headerLength = 16 + 4 * static_cast<uint32_t>(words);
    }
    return info.headerLength <= length;
}

RtcsrcAuResult RtcsrcSplitAacAus(const uint8_t *payload, uint32_t length, uint32_t sizeLength, uint32_t indexLength,
                                 uint32_t indexDeltaLength, std::vector<RtcsrcAuSpan> &aus)
{
    aus.clear();
    if (!payload || length < 2)
        return RTCSRC_AU_SECTION_TOO_LONG;
    uint32_t bits = (static_cast<uint32_t>(payload[0]) << 8) | payload[1];
    uint32_t section = (bits + 7) / 8 + 2;
    if (section > length)
        return RTCSRC_AU_SECTION_TOO_LONG;
    if (bits < sizeLength + indexLength)
        return RTCSRC_AU_NO_HEADERS;
    // The first header is taken out before dividing because its index field may have another
    // width: 32 bits with widths 13, 3 and 3 give (32 - 16) / 16 + 1 = 2.
    uint32_t count = (bits - sizeLength - indexLength) / (sizeLength + indexDeltaLength) + 1;
    if (count > RTCSRC_MAX_AUS_PER_PACKET)
        count = RTCSRC_MAX_AUS_PER_PACKET;
    BitVector reader(payload + 2, 0, bits);
    uint32_t offset = section;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = reader.getBits(sizeLength > 32 ? 32 : sizeLength);
        reader.skipBits(i == 0 ? indexLength : indexDeltaLength);
        if (reader.Overrun())
            break;
        // offset stays at or below length, so the subtraction cannot wrap; an AU that does not fit
        // moves offset to the end.
        if (size <= length - offset)
            aus.push_back({offset, size});
        offset = size <= length - offset ? offset + size : length;
    }
    return RTCSRC_AU_OK;
}
