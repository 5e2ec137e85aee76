// AAC-LC encoder over libavcodec's native "aac" encoder (64 kbit/s whatever the parameters say).
// PCM is cut into 1024-sample frames; the encoder takes planar float, so each frame is converted
// on the way in. Each packet (a raw access unit) goes out behind an RFC 3640 AU-header section:
// 0x00 0x10, then the 13-bit AU size and the 3-bit AU index 0.
//
// The encoder holds its first frame back (its look-ahead), so packets come out one frame late;
// each carries the time stamp and energy of the frame it encodes, kept in a short queue.
#ifndef QVF_PLUGIN_AENCODE_AUDIO_ENCODER_AUDIO_ENCODER_AAC_H_
#define QVF_PLUGIN_AENCODE_AUDIO_ENCODER_AUDIO_ENCODER_AAC_H_

#include <deque>

#include "qvf/plugin/aencode/audio_encoder/audio_encoder_base.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class QVF_AENCODE_API CAudioEncAAC : public CAudioEncBase {
public:
    enum { FRAME_SAMPLES = 1024, BIT_RATE = 64000, AU_HEADER_BYTES = 4 };

    ~CAudioEncAAC() override;
    int Init(const CAudioEncParams *params) override;
    void Encode(const char *pcm, unsigned length, unsigned timeStampMs, unsigned energy) override;
    void Uninit() override;

    // The payload for one packet: the AU-header section and the access unit (an ADTS header in
    // front of it is dropped). Writes AU_HEADER_BYTES + the unit's size bytes at out; returns
    // that count, 0 for a packet with no unit.
    static uint32_t WriteAuPayload(const uint8_t *packet, uint32_t size, uint8_t *out);
    static uint32_t AuPayloadBytes(const uint8_t *packet, uint32_t size);

private:
    struct Pending {
        uint32_t timeStampMs;
        unsigned energy;
    };

    void EncodeFrame(const char *frame, uint32_t timeStampMs, unsigned energy);
    void DrainPackets();

    const AVCodec *m_pCodec = nullptr;
    AVCodecContext *m_pContext = nullptr;
    AVFrame *m_pFrame = nullptr;
    AVPacket *m_pPacket = nullptr;
    CPcmFrameBuffer m_pcm;
    std::deque<Pending> m_pending;
    int64_t m_nNextPts = 0;
};

#endif  // QVF_PLUGIN_AENCODE_AUDIO_ENCODER_AUDIO_ENCODER_AAC_H_
