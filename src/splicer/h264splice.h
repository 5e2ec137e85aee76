// H.264 over RTP (RFC 6184: single NAL unit packets, STAP-A, FU-A) to Annex B frames, each
// NAL unit led by 00 00 00 01. Parameter sets, first slices and fragment bounds mark where
// a picture starts and whether a frame is whole; the reorder store of CSplice does the rest.
#ifndef SPLICER_H264SPLICE_H_
#define SPLICER_H264SPLICE_H_

#include <cstdint>

#include "splicer/splice.h"

class SPLICER_API CRtp2H264Splice : public CSplice {
public:
    CRtp2H264Splice();

protected:
    ~CRtp2H264Splice() override = default;

    int InsertVideoRtp2List(uint32_t timestamp, uint16_t seq, COriRtpInfo &info) override;
    int SpliceFrame(uint32_t timestamp, CSpliceFrameInfo &frame) override;
    int ParseRtpPacket(COriRtpInfo &info, const unsigned char *packet, uint32_t length) override;

    // The frame buffer both payload types use: media head + 32 + the frame's payload bytes
    // plus a start code per unit start, rounded up to 32. Null for a frame without packets or
    // when out of memory; the frame is then logged and cleared (the reference is gone).
    unsigned char *AllocFrameBuffer(uint32_t timestamp, const CSpliceFrameInfo &frame);
    // True when a frame was handed on before and this one does not follow its last packet.
    bool IsSeqGap(const CSpliceFrameInfo &frame) const;
    // Tells the handler about a gap (already logged), then hands the frame on; the buffer
    // becomes the handler's.
    void DeliverFrame(uint32_t timestamp, CSpliceFrameInfo &frame, unsigned char *buffer,
                      uint32_t length, uint32_t kind, bool gap);

    // Last sequence number of the last frame handed on.
    uint16_t m_nLastSeq;

private:
    // Replaces a STAP-A by one packet of its units joined with start codes (delimiters left
    // out), and inserts that.
    int InsertAggregate(uint32_t timestamp, uint16_t seq, COriRtpInfo &info);
};

// Unit classes of the parse step (the NAL unit type, folded).
enum {
    H264_CLASS_SLICE = 1,
    H264_CLASS_SPS = 7,
    H264_CLASS_PPS = 8,
    H264_CLASS_AUD = 9,
    H264_CLASS_STAP_A = 24,
    H264_CLASS_FU_A = 28
};

#endif // SPLICER_H264SPLICE_H_
