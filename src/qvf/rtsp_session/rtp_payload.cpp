#include "qvf/rtsp_session/rtp_payload.h"

#include "qvf/lib/common/bit_vector.h"

namespace rtspsession {

AuResult SplitAacAus(const uint8_t *payload, uint32_t length, uint32_t sizeLength, uint32_t indexLength,
                     uint32_t indexDeltaLength, std::vector<AuSpan> &aus)
{
    aus.clear();
    if (!payload || length < 2)
        return AU_SECTION_TOO_LONG;
    const uint32_t bits = static_cast<uint32_t>(payload[0]) << 8 | payload[1];
    const uint32_t section = (bits + 7) / 8 + 2;
    if (section > length)
        return AU_SECTION_TOO_LONG;
    if (sizeLength == 0 || bits < sizeLength + indexLength)
        return AU_NO_HEADERS;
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
            offset = length;
        }
    }
    return AU_OK;
}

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

} // namespace rtspsession
