// Payloads concatenated per time stamp, through the reorder store of CSplice (a frame is
// whole when its last packet carries the marker bit and no sequence number is missing):
//  - CRtp2PSSplice: an MPEG program stream (every frame kind 1; the source unpacks the PS);
//  - CRtp2HKSplice: a camera vendor's private stream; the first frame is its stream head
//    (kind 4), a second stream-head packet is refused; for type 4 the kind follows the
//    frame's first word.
#ifndef SPLICER_PSSPLICE_H_
#define SPLICER_PSSPLICE_H_

#include <cstdint>

#include "splicer/splice.h"

class SPLICER_API CRtp2PSSplice : public CSplice {
public:
    CRtp2PSSplice() = default;

protected:
    ~CRtp2PSSplice() override = default;
    int SpliceFrame(uint32_t timestamp, CSpliceFrameInfo &frame) override;
    int ParseRtpPacket(COriRtpInfo &info, const unsigned char *packet, uint32_t length) override;
    // The payload bytes of a packet after its header (and padding); -1 when it has none.
    int64_t PayloadOf(const unsigned char *packet, uint32_t length, bool padding, uint32_t &head);
    // The frame's payloads back to back after the media head; null (logged) without memory.
    unsigned char *Join(uint32_t timestamp, CSpliceFrameInfo &frame, uint32_t size);
};

class SPLICER_API CRtp2HKSplice : public CRtp2PSSplice {
public:
    explicit CRtp2HKSplice(uint32_t streamType) : m_nStreamType(streamType) {}

protected:
    ~CRtp2HKSplice() override = default;
    int SpliceFrame(uint32_t timestamp, CSpliceFrameInfo &frame) override;
    int ParseRtpPacket(COriRtpInfo &info, const unsigned char *packet, uint32_t length) override;

private:
    uint8_t m_bHeadFrame = 1;
    uint8_t m_bHeadRecved = 0;
    uint32_t m_nStreamType;
};

#endif // SPLICER_PSSPLICE_H_
