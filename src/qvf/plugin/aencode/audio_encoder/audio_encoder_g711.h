// G.711 A-law and u-law encoders: one output byte per 16-bit input sample, no buffering; every
// chunk becomes one frame with the chunk's own time stamp.
#ifndef QVF_PLUGIN_AENCODE_AUDIO_ENCODER_AUDIO_ENCODER_G711_H_
#define QVF_PLUGIN_AENCODE_AUDIO_ENCODER_AUDIO_ENCODER_G711_H_

#include "qvf/plugin/aencode/audio_encoder/audio_encoder_base.h"

class QVF_AENCODE_API CAudioEncG711 : public CAudioEncBase {
public:
    explicit CAudioEncG711(bool alaw) : m_bALaw(alaw) {}
    int Init(const CAudioEncParams *params) override;
    void Encode(const char *pcm, unsigned length, unsigned timeStampMs, unsigned energy) override;
    void Uninit() override {}

private:
    bool m_bALaw;
};

class QVF_AENCODE_API CAudioEncG711A : public CAudioEncG711 {
public:
    CAudioEncG711A() : CAudioEncG711(true) {}
};

class QVF_AENCODE_API CAudioEncG711U : public CAudioEncG711 {
public:
    CAudioEncG711U() : CAudioEncG711(false) {}
};

#endif  // QVF_PLUGIN_AENCODE_AUDIO_ENCODER_AUDIO_ENCODER_G711_H_
