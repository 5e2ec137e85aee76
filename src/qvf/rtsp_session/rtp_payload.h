// What the RTSP clients read of an RTP packet itself: the fixed header (the splicers' rule), the
// RFC 3640 AU-header section of AAC payloads and the frame type of an unpacked H.264 unit. All
// read network input: every length is checked against what the packet holds before it is used.
#ifndef QVF_RTSP_SESSION_RTP_PAYLOAD_H_
#define QVF_RTSP_SESSION_RTP_PAYLOAD_H_

#include <ace/OS_NS_stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "splicer/rtp_header.h"

namespace rtspsession {

// The RTP header rule is the splicers' own.
using RtpHeader = ::RtpHeaderView;
using ::ReadRtpHeader;

struct AuSpan {
    uint32_t offset;  // from the start of the payload
    uint32_t size;
};

enum AuResult {
    AU_OK = 0,
    AU_SECTION_TOO_LONG = 1,  // the AU-header section does not fit the payload
    AU_NO_HEADERS = 2,        // fewer bits than one AU header, or field widths of 0
};

// Upper bound of AUs taken from one packet.
enum { MAX_AUS_PER_PACKET = 512 };

// Splits an RFC 3640 payload: 16-bit AU-headers-length in bits, the AU headers (size, then
// index for the first and index delta for the others), the AUs back to back. AUs that do not
// fit the payload are left out.
AuResult SplitAacAus(const uint8_t *payload, uint32_t length, uint32_t sizeLength, uint32_t indexLength,
                     uint32_t indexDeltaLength, std::vector<AuSpan> &aus);

// The AAC fields of an "a=fmtp" value (RFC 3640), read case-blind.
struct AacFmtp {
    bool hbr = false;  // mode=AAC-hbr
    uint32_t sizeLength = 0;
    uint32_t indexLength = 0;
    uint32_t indexDeltaLength = 0;
    bool cpresent = false;
    std::string config;  // hexadecimal AudioSpecificConfig, lower case
};

// Reads fmtp into out. False (why says which field) when a width is given but is not a decimal
// of 0 to 32, or when the widths are given (or the mode is AAC-hbr) and add up to 0 bits: the
// AU headers could then not be walked, and the track is to be refused.
bool ReadAacFmtp(const std::string &fmtp, AacFmtp &out, std::string &why);

// The frame type of an H.264 access unit of the PS unpacker, read from every unit before its
// first slice (transport streams lead every unit with a delimiter, encoders add SEI units):
// framekind::H264FrameKind.
uint32_t EsVideoFrameType(const uint8_t *data, uint32_t length);

// A PS frame (head bytes in front of it in block, ACE_OS::malloc'ed) handed to the unpacker and
// the block freed; false, block untouched, without an unpacker.
template <class Unpack>
bool FeedPsFrame(Unpack *unpack, void *block, uint32_t head, uint32_t length)
{
    if (!unpack)
        return false;
    unpack->parsePsFrame(static_cast<char *>(block) + head, length);
    ACE_OS::free(block);
    return true;
}

} // namespace rtspsession

#endif
