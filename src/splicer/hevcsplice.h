// HEVC over RTP (RFC 7798: single NAL unit packets, aggregation packets, fragmentation units)
// to Annex B frames, each unit led by 00 00 00 01. Units are appended in arrival order to one
// accumulation buffer; a frame closes when the RTP time stamp changes and is handed on with
// its own time stamp. A frame that would pass the buffer is dropped (the handler is told).
// The reorder store of CSplice is not used; Flush hands on the frame still accumulating.
#ifndef SPLICER_HEVCSPLICE_H_
#define SPLICER_HEVCSPLICE_H_

#include <cstdint>

#include "splicer/splice.h"

class SPLICER_API CRtp2HevcSplice : public CSplice {
public:
    enum : uint32_t { ACC_BUFFER_BYTES = 10485760 };
    enum { HEVC_AP = 48, HEVC_FU = 49, HEVC_PACI = 50, HEVC_VPS = 32 };

    CRtp2HevcSplice();
    int Flush() override;

protected:
    ~CRtp2HevcSplice() override;

    int InsertVideoRtp2List(uint32_t timestamp, uint16_t seq, COriRtpInfo &info) override;
    int SpliceFrame(uint32_t timestamp, CSpliceFrameInfo &frame) override;
    int ParseRtpPacket(COriRtpInfo &info, const unsigned char *packet, uint32_t length) override;

private:
    // Closes the accumulated frame into info when timestamp starts a new one; true then
    // (m_nType then holds the frame's kind).
    bool FrameBoundary(uint32_t timestamp, COriRtpInfo &info);
    // Appends bytes (after an optional start code and two-byte header); false when the
    // frame would pass the buffer: the frame is dropped and the handler told.
    bool Append(const unsigned char *header, const unsigned char *data, uint32_t length);
    void HandOn(COriRtpInfo &info, uint32_t timestamp);

    unsigned char *m_pAccBuf;
    int32_t m_nAccLen;
    uint32_t m_nAccTimestamp;
    bool m_bFirstPacket;
    bool m_bAccDropped;          // the frame being accumulated overflowed: skip to the next one
    uint32_t m_nClosedTimestamp; // time stamp of the frame a packet closed
};

#endif // SPLICER_HEVCSPLICE_H_
