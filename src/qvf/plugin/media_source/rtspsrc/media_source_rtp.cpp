/*
 * Parses incoming stream bytes without copying them: a check and split of an RTP packet, a split
 * of an AAC payload into access units, and a frame classifier for start-code video. The functions
 * share no state, and their results are offsets, lengths or codes relative to the caller's buffer.
 */
#include "qvf/plugin/media_source/rtspsrc/media_source_rtp.h"

#include "platform/common/bit_vector.h"

namespace mediademux {

// On false, out may already be partly filled, so use it only after true.
bool ReadRtpHeader(const uint8_t *p, uint32_t length, RtpHeader &out)
{
    if (!p || length < 12 || (p[0] >> 6) != 2)
        return false;
    out.marker = (p[1] & 0x80) != 0;
    out.payloadType = p[1] & 0x7F;
    out.seq = static_cast<uint16_t>(p[2] << 8 | p[3]);
    out.timestamp = static_cast<uint32_t>(p[4]) << 24 | static_cast<uint32_t>(p[5]) << 16 |
                    static_cast<uint32_t>(p[6]) << 8 | p[7];
    out.ssrc = static_cast<uint32_t>(p[8]) << 24 | static_cast<uint32_t>(p[9]) << 16 |
               static_cast<uint32_t>(p[10]) << 8 | p[11];
    // The low four bits count 4-byte CSRC entries: a first byte of 0x82 gives 12 + 8 = 20.
    uint32_t head = 12 + 4u * (p[0] & 0x0F);
    if (head > length)
        return false;
    if (p[0] & 0x10) {
        if (length - head < 4)
            return false;
        const uint32_t words = static_cast<uint32_t>(p[head + 2]) << 8 | p[head + 3];
        // The check above keeps this subtraction from wrapping; words excludes the extension's own
        // 4-byte head.
        if (4u * words > length - head - 4)
            return false;
        head += 4 + 4 * words;
    }
    uint32_t padding = 0;
    if (p[0] & 0x20) {
        // The last byte counts the padding including itself, so 0 is invalid; padding that fills
        // the rest leaves an empty payload.
        padding = p[length - 1];
        if (padding == 0 || padding > length - head)
            return false;
    }
    out.headerLength = head;
    out.payloadLength = length - head - padding;
    return true;
}

AuResult SplitAacAus(const uint8_t *payload, uint32_t length, uint32_t sizeLength, uint32_t indexLength,
                     uint32_t indexDeltaLength, std::vector<AuSpan> &aus)
{
    aus.clear();
    if (!payload || length < 2)
        return AU_SECTION_TOO_LONG;
    const uint32_t bits = static_cast<uint32_t>(payload[0]) << 8 | payload[1];
    // The header bits round up to whole bytes plus the 2-byte length field: 13 bits give 2 + 2 =
    // 4, where the first unit starts.
    const uint32_t section = (bits + 7) / 8 + 2;
    if (section > length)
        return AU_SECTION_TOO_LONG;
    if (sizeLength == 0 || bits < sizeLength + indexLength)
        return AU_NO_HEADERS;
    // The first header uses indexLength, later ones indexDeltaLength: with 13, 3 and 3, 32 bits
    // give (32 - 16) / 16 + 1 = 2.
    uint32_t count = (bits - sizeLength - indexLength) / (sizeLength + indexDeltaLength) + 1;
    if (count > MAX_AUS_PER_PACKET)
        count = MAX_AUS_PER_PACKET;
    BitVector reader(payload + 2, 0, bits);
    uint32_t offset = section;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t size = reader.getBits(sizeLength > 32 ? 32 : sizeLength);
        reader.skipBits(i == 0 ? indexLength : indexDeltaLength);
        if (reader.Overrun())
            break;
        if (size <= length - offset) {
            aus.push_back({offset, size});
            offset += size;
        } else {
            // A unit that overruns the packet is dropped, and so is every later one of nonzero
            // size; the result is still AU_OK, possibly with no spans.
            offset = length;
        }
    }
    return AU_OK;
}

// The first NAL unit that is not a delimiter (9) or SEI (6) decides: 5 gives 1, 7 or 8 gives 2,
// all else 3. For 00 00 00 01 67 the match is at i = 1, and 0x67 & 0x1F = 7 gives 2.
uint32_t EsVideoFrameType(const uint8_t *data, uint32_t length)
{
    for (uint32_t i = 0; i + 3 < length; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const unsigned type = data[i + 3] & 0x1F;
        if (type == 9 || type == 6)
            continue;
        return type == 5 ? 1 : (type == 7 || type == 8) ? 2 : 3;
    }
    return 3;
}

} // namespace mediademux
