// The audio renderer's jitter buffer as the RTC source uses it. The chain's audio renderer owns
// the object and hands its address over in its CInitMediaRsp (pointer slot); the RTC source
// inserts every received audio packet of a NetEq session on its own thread and, after each
// drain, reads the sequence number of the last packet the buffer took.
#ifndef QVF_PLUGIN_MEDIA_SOURCE_RTCSRC_RTCSRC_NETEQ_H_
#define QVF_PLUGIN_MEDIA_SOURCE_RTCSRC_RTCSRC_NETEQ_H_

#include <cstddef>
#include <cstdint>

// The header descriptor that goes with each packet; SSRC, CSRCs, payload frequency and header
// extensions are not filled.
struct RtcsrcNetEqHeader {
    bool marker = false;
    uint8_t payloadType = 0;
    uint16_t sequenceNumber = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    uint8_t paddingLength = 0;  // the padding bit (0 or 1)
    uint32_t headerLength = 0;
};

class INetEqInterface {
public:
    // One packet; payload is null when length is 0. 0 when it was taken.
    virtual int InsertPacket(const RtcsrcNetEqHeader &header, const uint8_t *payload, size_t length) = 0;
    // RTP sequence number of the last packet taken.
    virtual uint16_t GetLastSequenceNumber() = 0;

protected:
    ~INetEqInterface() = default;
};

#endif  // QVF_PLUGIN_MEDIA_SOURCE_RTCSRC_RTCSRC_NETEQ_H_
