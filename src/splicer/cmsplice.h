// The encrypted H.264-like stream: packetised like H.264 (single units, STAP-A, FU-A), but
// the payload is opaque. Frames carry no start codes; the top bit of each unit's first byte
// marks a key frame.
#ifndef SPLICER_CMSPLICE_H_
#define SPLICER_CMSPLICE_H_

#include <cstdint>

#include "splicer/h264splice.h"

class SPLICER_API CRtp2CMSplice : public CRtp2H264Splice {
public:
    CRtp2CMSplice() = default;

protected:
    ~CRtp2CMSplice() override = default;

    int SpliceFrame(uint32_t timestamp, CSpliceFrameInfo &frame) override;
};

#endif // SPLICER_CMSPLICE_H_
