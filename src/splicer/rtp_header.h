// The RTP header rule shared by every reader of RTP payloads (RFC 3550, 5.1): a packet holds
// at least the 12 fixed bytes with version 2; the header then runs on over 4 bytes per
// contributing source and, with the extension bit, over the 4-byte extension head and
// 4 bytes per extension word; with the padding bit the last byte counts the padding. All of
// it must lie within the packet, or the packet is refused.
//
// A plain function of its arguments: no state, any thread.
#ifndef SPLICER_RTP_HEADER_H_
#define SPLICER_RTP_HEADER_H_

#include <cstdint>

#include "splicer/splicer_export.h"

// What the header says; filled only when the packet is accepted.
struct RtpHeaderView {
    uint8_t payloadType = 0;   // low 7 bits of byte 1
    bool marker = false;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    uint32_t headerLength = 0;  // bytes in front of the payload
    uint32_t payloadLength = 0; // bytes of payload, padding excluded
};

// True with view filled when packet[0, length) is an RTP packet by the rule above; false,
// view untouched, otherwise.
SPLICER_API bool ReadRtpHeader(const uint8_t *packet, uint32_t length, RtpHeaderView &view);

#endif // SPLICER_RTP_HEADER_H_
