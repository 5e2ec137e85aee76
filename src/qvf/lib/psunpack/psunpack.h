// MPEG program stream (ISO/IEC 13818-1 and the MPEG-1 system layer) to elementary-stream
// frames. parsePsFrame takes the PS bytes of one splicer frame (pack headers, system
// headers, the stream map, PES packets), or bare PES packets as the TS splicer hands them on,
// and calls the handler from inside the call:
//   - audio (stream ids C0-DF): each PES payload as it comes, with its PTS;
//   - video (stream ids E0-EF): the payloads of one access unit gathered across PES packets;
//     a unit ends when a video PES brings a new PTS and at the end of each call, and begins
//     with a four-byte start code (a three-byte one is widened).
// Time stamps are the PTS (90 kHz) cut to 32 bits; a PES without one takes its stream's last.
// The data given to the handler stays the unpacker's and is valid only during the callback;
// a receiver that keeps a frame copies it. Every length is checked against what remains; a
// truncated or malformed unit is dropped with a log line (a video unit that loses a part is
// dropped whole) and parsing goes on at the next start code.
//
// One object per stream, used on its owner's thread.
#ifndef QVF_LIB_PSUNPACK_PSUNPACK_H_
#define QVF_LIB_PSUNPACK_PSUNPACK_H_

#include <cstdint>
#include <vector>

enum { ES_MEDIA_VIDEO = 0, ES_MEDIA_AUDIO = 1 };

class EsFrameHandler {
public:
    // One frame: time stamp, data, length, ES_MEDIA_VIDEO or ES_MEDIA_AUDIO, and a word that
    // is always 0. The result is not looked at.
    virtual int OnEsFrameCallback(uint32_t timeStamp, char *data, uint32_t length,
                                  uint32_t mediaType, uint32_t reserved) = 0;
    // A stream map named (or changed) the stream type of a stream id. Nothing by default.
    virtual int OnMediaTypeNotify(uint32_t streamId, uint32_t streamType);
    virtual ~EsFrameHandler() {}
};

class CPs2EsPackage {
public:
    // Upper bound of one video access unit; a larger one is dropped.
    static const uint32_t kMaxVideoUnit = 8u << 20;

    CPs2EsPackage();
    CPs2EsPackage(const CPs2EsPackage &) = delete;
    CPs2EsPackage &operator=(const CPs2EsPackage &) = delete;

    void SetFrameHandler(EsFrameHandler *handler) { m_pHandler = handler; }
    // 0 when every unit of the block was read; -1 when something was dropped, or for a null
    // block or no handler (then nothing is read).
    int parsePsFrame(char *block, unsigned length);
    // The stream type the last stream map gave a stream id; 0 when none did.
    uint8_t GetStreamType(uint8_t streamId) const { return m_streamType[streamId]; }

private:
    bool ReadPsm(const uint8_t *unit, uint32_t n);
    bool ReadPes(const uint8_t *unit, uint32_t n);
    void AddVideo(const uint8_t *data, uint32_t n, bool hasPts, uint32_t pts);
    void DeliverVideo();
    void DropVideo(const char *why);

    EsFrameHandler *m_pHandler;
    std::vector<uint8_t> m_video; // byte 0 is room to widen a three-byte start code
    bool m_bVideoOpen;
    bool m_bSkipVideo; // after a drop, until the next PTS or call
    uint32_t m_nVideoPts;
    uint32_t m_nLastVideoPts;
    uint32_t m_nLastAudioPts;
    uint8_t m_streamType[256];
};

#endif // QVF_LIB_PSUNPACK_PSUNPACK_H_
