// Opus encoder over libopus: 60 ms frames (sample rate x 60 / 1000 samples), constant bit rate,
// the parameters' complexity and in-band FEC. Each frame goes out in a block with room for the
// largest packet (3828 bytes).
#ifndef QVF_PLUGIN_AENCODE_AUDIO_ENCODER_AUDIO_ENCODER_OPUS_H_
#define QVF_PLUGIN_AENCODE_AUDIO_ENCODER_AUDIO_ENCODER_OPUS_H_

#include "qvf/plugin/aencode/audio_encoder/audio_encoder_base.h"

struct OpusEncoder;

class QVF_AENCODE_API CAudioEncOpus : public CAudioEncBase {
public:
    enum { MAX_PACKET_BYTES = 3828, FRAME_MS = 60 };

    ~CAudioEncOpus() override;
    int Init(const CAudioEncParams *params) override;
    void Encode(const char *pcm, unsigned length, unsigned timeStampMs, unsigned energy) override;
    void Uninit() override;

    uint32_t GetFrameSamples() const { return m_nFrameSamples; }
    uint32_t GetFrameBytes() const { return m_pcm.FrameBytes(); }

private:
    void EncodeFrame(const char *frame, uint32_t timeStampMs, unsigned energy);

    CPcmFrameBuffer m_pcm;
    uint32_t m_nFrameSamples = 0;
    OpusEncoder *m_pEncoder = nullptr;
};

#endif  // QVF_PLUGIN_AENCODE_AUDIO_ENCODER_AUDIO_ENCODER_OPUS_H_
