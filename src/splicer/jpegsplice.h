// RTP/JPEG (RFC 2435) to whole JFIF pictures (RtpJpegBuildPicture): a picture starts at
// fragment offset 0 and ends with the marker; the reorder store of CSplice does the rest.
#ifndef SPLICER_JPEGSPLICE_H_
#define SPLICER_JPEGSPLICE_H_

#include <cstdint>

#include "splicer/h264splice.h"

class SPLICER_API CRtp2JpegSplice : public CRtp2H264Splice {
public:
    CRtp2JpegSplice() = default;

protected:
    ~CRtp2JpegSplice() override = default;

    int InsertVideoRtp2List(uint32_t timestamp, uint16_t seq, COriRtpInfo &info) override
    {
        return CSplice::InsertVideoRtp2List(timestamp, seq, info);
    }
    int SpliceFrame(uint32_t timestamp, CSpliceFrameInfo &frame) override;
    int ParseRtpPacket(COriRtpInfo &info, const unsigned char *packet, uint32_t length) override;
};

#endif // SPLICER_JPEGSPLICE_H_
