// COpusDecoder: Opus packets to 16-bit PCM through libopus. The PCM comes in a reference-counted
// block large enough for the longest Opus frame (120 ms at 48 kHz); FreeBuffer releases it.
#ifndef QVF_LIB_OPUS_OPUS_DECODER_H_
#define QVF_LIB_OPUS_OPUS_DECODER_H_

#include "qvf/plugin_api/iadecode.h"

struct OpusDecoder;

class COpusDecoder : public IAdecode {
public:
    enum { MAX_FRAME_SAMPLES = 5760 };  // per channel: 120 ms at 48 kHz

    COpusDecoder() {}
    ~COpusDecoder() override;
    COpusDecoder(const COpusDecoder &) = delete;
    COpusDecoder &operator=(const COpusDecoder &) = delete;

    // Rates 8000, 12000, 16000, 24000 or 48000 Hz; 1 or 2 channels. type, codecId and dump unused.
    bool Init(int type, int codecId, int sampleRate, int channels, bool dump) override;
    void UnInit() override;
    bool Decode(const unsigned char *payload, unsigned int length, unsigned char **pcm, int *pcmLength,
                int *channels) override;
    void FreeBuffer(unsigned char *pcm) override;

    // Into the caller's buffer (maxSamples per channel): the samples per channel written, -1 on
    // a bad packet. The jitter buffer decodes this way, without a block per packet.
    int DecodeInto(const unsigned char *payload, unsigned int length, short *pcm, int maxSamples);
    // Concealment of one lost packet of samples per channel (a multiple of 2.5 ms): libopus's
    // loss concealment from the decoder's state. The samples written, -1 when not initialised.
    int Conceal(short *pcm, int samples);

    // Bytes of the PCM block Decode hands out for the configured channel count.
    int BlockSize() const { return m_nChannels * MAX_FRAME_SAMPLES * 2; }

private:
    OpusDecoder *m_pDecoder = nullptr;
    int m_nSampleRate = 8000;
    int m_nChannels = 1;
};

#endif
