// IAdecode: one audio decoder of a session. Decode turns one compressed payload into signed
// 16-bit PCM, interleaved by channel, in the platform's byte order. The PCM buffer belongs to
// the caller until it hands it back to the same decoder's FreeBuffer; a failed Decode leaves
// the buffer pointer null, so FreeBuffer on it does nothing. One thread per decoder.
#ifndef QVF_PLUGIN_API_IADECODE_H_
#define QVF_PLUGIN_API_IADECODE_H_

class IAdecode {
public:
    virtual ~IAdecode() {}
    // type: audio type code; codecId: FFmpeg codec id. True when the decoder can decode.
    virtual bool Init(int type, int codecId, int sampleRate, int channels, bool dump) = 0;
    // Releases the codec state; Init may follow.
    virtual void UnInit() = 0;
    virtual bool Decode(const unsigned char *payload, unsigned int length, unsigned char **pcm, int *pcmLength,
                        int *channels) = 0;
    virtual void FreeBuffer(unsigned char *pcm) = 0;
};

#endif
