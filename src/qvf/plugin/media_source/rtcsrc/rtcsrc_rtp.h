// What the RTC source reads of received RTP itself (video goes to the splicer): the header
// fields and length of an audio packet, and the RFC 3640 AU-header section of AAC packets.
// Both read network input and check every length against what the packet holds.
#ifndef QVF_PLUGIN_MEDIA_SOURCE_RTCSRC_RTCSRC_RTP_H_
#define QVF_PLUGIN_MEDIA_SOURCE_RTCSRC_RTCSRC_RTP_H_

#include <cstdint>
#include <vector>

#include "qvf/plugin/media_source/rtcsrc/rtcsrc_export.h"

// The RTP header as the RTC source reads it.
struct RtcsrcRtpInfo {
    bool marker = false;
    bool padding = false;
    uint8_t payloadType = 0;
    uint16_t seq = 0;
    uint32_t timestamp = 0;
    uint32_t headerLength = 0;  // 12, or with the extension bit 16 + 4 x extension length
};

// Reads the header of packet: false when the packet is shorter than its header (or than 12
// bytes) or an extension length is negative. The CSRC count is not added (the senders of
// meeting media put none).
RTCSRC_API bool RtcsrcReadRtp(const uint8_t *packet, uint32_t length, RtcsrcRtpInfo &info);

// One access unit inside an AAC payload.
struct RtcsrcAuSpan {
    uint32_t offset;
    uint32_t size;
};

enum RtcsrcAuResult {
    RTCSRC_AU_OK = 0,
    RTCSRC_AU_SECTION_TOO_LONG = 1,  // the AU-header section does not fit the payload
    RTCSRC_AU_NO_HEADERS = 2,        // fewer bits than one AU header
};

// Upper bound of AUs taken from one packet (the 16-bit section length allows a few thousand).
enum { RTCSRC_MAX_AUS_PER_PACKET = 512 };

// Splits an RFC 3640 payload (2-byte AU-headers-length in bits, the AU headers, the AUs back to
// back) with the given field widths in bits (all non-zero). AUs that do not fit the payload are
// left out; every header is read with a bounded bit reader.
RTCSRC_API RtcsrcAuResult RtcsrcSplitAacAus(const uint8_t *payload, uint32_t length, uint32_t sizeLength,
                                            uint32_t indexLength, uint32_t indexDeltaLength,
                                            std::vector<RtcsrcAuSpan> &aus);

#endif  // QVF_PLUGIN_MEDIA_SOURCE_RTCSRC_RTCSRC_RTP_H_
