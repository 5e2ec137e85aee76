// CG711Decoder: G.711 A-law (law 2) or µ-law (any other law) bytes to mono 16-bit PCM through the
// common library's tables. One byte gives one sample; a payload holds at most 4096 bytes. The
// PCM comes in an 8192-byte reference-counted block; FreeBuffer releases it.
#ifndef QVF_PLUGIN_ADECODE_G711_DECODER_H_
#define QVF_PLUGIN_ADECODE_G711_DECODER_H_

#include "qvf/plugin_api/iadecode.h"

class CG711Decoder : public IAdecode {
public:
    enum { MAX_PAYLOAD = 4096, BLOCK_BYTES = 8192, LAW_ALAW = 2 };

    CG711Decoder() {}
    ~CG711Decoder() override {}

    // Keeps rate, channels and the type as the law; codecId and dump unused. Always true.
    bool Init(int type, int codecId, int sampleRate, int channels, bool dump) override;
    void UnInit() override {}
    // Always mono, whatever Init was given.
    bool Decode(const unsigned char *payload, unsigned int length, unsigned char **pcm, int *pcmLength,
                int *channels) override;
    void FreeBuffer(unsigned char *pcm) override;

    int GetLaw() const { return m_nLaw; }

private:
    int m_nSampleRate = 8000;
    int m_nChannels = 1;
    int m_nLaw = LAW_ALAW;
};

#endif  // QVF_PLUGIN_ADECODE_G711_DECODER_H_
