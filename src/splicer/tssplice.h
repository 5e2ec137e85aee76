// MPEG transport stream over RTP (RFC 2250): the RTP payload is a run of 188-byte TS packets.
// The PMT is found through the PAT (the PMT must follow the PAT in the same payload); one
// video PID (stream types 2, 27) and one audio PID (3, 15) are learnt from it, and the TS
// payloads of each are gathered into PES packets, handed on whole (PES header included, time
// stamp 0, kind 2) when the next unit start of their PID arrives. A continuity break drops the
// partial PES. Buffers grow as a PES needs, up to a cap; past it the PES is handed on cut.
// The reorder store and the loss counting of CSplice are not used. Flush hands on the PES
// still being gathered.
#ifndef SPLICER_TSSPLICE_H_
#define SPLICER_TSSPLICE_H_

#include <cstdint>

#include "splicer/splice.h"

class SPLICER_API CRtp2TSSplice : public CSplice {
public:
    enum : uint32_t {
        TS_PACKET = 188,
        VIDEO_START = 65536,
        AUDIO_START = 8192,
        VIDEO_CAP = 8u << 20,
        AUDIO_CAP = 1u << 20,
    };

    CRtp2TSSplice();
    int Recive(const unsigned char *packet, uint32_t length) override;
    void ClearSpliceBuff() override;
    int Flush() override;

protected:
    ~CRtp2TSSplice() override;
    int SpliceFrame(uint32_t timestamp, CSpliceFrameInfo &frame) override;
    int ParseRtpPacket(COriRtpInfo &info, const unsigned char *packet, uint32_t length) override;

private:
    struct CPes {
        bool inPes = false;
        int32_t cc = 0;
        unsigned char *buf = nullptr;
        uint32_t pos = 0;   // media head included
        uint32_t size = 0;  // bytes allocated
        uint32_t cap = 0;
    };
    // Reads PAT and the PMT behind it at ts; false when the PMT does not follow.
    bool ReadPatPmt(const unsigned char *ts, const unsigned char *end);
    void OnPayload(CPes &pes, const unsigned char *ts);
    void HandOn(CPes &pes);
    void Drop(CPes &pes);
    bool Start(CPes &pes, const unsigned char *data, uint32_t length, int32_t cc);
    void AppendTo(CPes &pes, const unsigned char *data, uint32_t length);

    uint8_t m_bPmtFound;
    int32_t m_nPmtPid;
    int32_t m_nVideoPid;
    int32_t m_nAudioPid;
    CPes m_video;
    CPes m_audio;
};

#endif // SPLICER_TSSPLICE_H_
