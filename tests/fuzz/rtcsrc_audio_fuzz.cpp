// The RTC source's reading of received audio RTP: the header length and the RFC 3640
// AU-header section of AAC packets. The first three bytes choose SizeLength, IndexLength and
// IndexDeltaLength; the rest is the RTP packet. Every AU handed on must lie inside the payload.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qvf/plugin/media_source/rtcsrc/rtcsrc_rtp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    uint32_t sizeLength = data[0] % 33 + 1, indexLength = data[1] % 17 + 1, deltaLength = data[2] % 17 + 1;
    const uint8_t *packet = data + 3;
    uint32_t length = static_cast<uint32_t>(size - 3);
    RtcsrcRtpInfo info;
    if (!RtcsrcReadRtp(packet, length, info))
        return 0;
    if (info.headerLength > length)
        std::abort();
    const uint8_t *payload = packet + info.headerLength;
    uint32_t payloadLength = length - info.headerLength;
    std::vector<RtcsrcAuSpan> aus;
    RtcsrcSplitAacAus(payload, payloadLength, sizeLength, indexLength, deltaLength, aus);
    volatile uint8_t sink = 0;
    for (const RtcsrcAuSpan &au : aus) {
        if (au.offset > payloadLength || au.size > payloadLength - au.offset)
            std::abort();
        for (uint32_t i = 0; i < au.size; ++i)
            sink = sink ^ payload[au.offset + i];
    }
    return 0;
}
