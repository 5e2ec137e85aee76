// CAACDecoder: AAC access units (raw, or ADTS frames, whose header the decoder reads) to 16-bit
// PCM through libavcodec. Every frame a packet yields is taken; libswresample turns the
// decoder's output (planar float for the native decoder) into interleaved 16-bit at the same
// rate and channel layout. The converter is kept and rebuilt only when the decoded format, rate
// or layout changes. The PCM buffer comes from av_malloc; FreeBuffer gives it back.
//
// Dump: with the dump flag, each payload is appended to "QVF_SAVE_AUDIO/0x<object>.aac" when that
// folder exists in the working directory (the decoder never creates it).
#ifndef QVF_PLUGIN_ADECODE_AAC_DECODER_H_
#define QVF_PLUGIN_ADECODE_AAC_DECODER_H_

#include <cstdint>

#include "qvf/plugin_api/iadecode.h"

struct AVCodecContext;
struct AVFrame;
struct SwrContext;

class CAACDecoder : public IAdecode {
public:
    CAACDecoder() {}
    ~CAACDecoder() override;
    CAACDecoder(const CAACDecoder &) = delete;
    CAACDecoder &operator=(const CAACDecoder &) = delete;

    bool Init(int type, int codecId, int sampleRate, int channels, bool dump) override;
    void UnInit() override;
    bool Decode(const unsigned char *payload, unsigned int length, unsigned char **pcm, int *pcmLength,
                int *channels) override;
    void FreeBuffer(unsigned char *pcm) override;

private:
    // Appends one frame's samples as interleaved 16-bit to m_pcm; false on failure.
    bool Convert(const AVFrame *frame);
    bool EnsureConverter(const AVFrame *frame);
    void FreeConverter();
    void DumpPayload(const unsigned char *payload, unsigned int length);

    AVCodecContext *m_pContext = nullptr;
    bool m_bDump = false;
    int m_nType = 1;

    // The converter and the input it was built for.
    SwrContext *m_pSwr = nullptr;
    int m_nSwrFormat = -1;
    int m_nSwrRate = 0;
    uint64_t m_nSwrLayoutMask = 0;
    int m_nSwrChannels = 0;

    // PCM collected by the Decode under way.
    unsigned char *m_pcm = nullptr;
    int m_nPcmLength = 0;
    int m_nPcmCapacity = 0;
};

#endif  // QVF_PLUGIN_ADECODE_AAC_DECODER_H_
