// The audio encoders' face: the service makes one encoder per codec setting, hands it the
// parameters and its frame handler, then calls Encode once per captured chunk of 16-bit
// interleaved PCM. Every completed frame goes to the handler as a new Rc block (the handler gets
// its one reference) with the payload at the header reserve.
//
// Threads: Init, Encode, Uninit and the handler call all run on the audio encode service's
// thread; an encoder keeps no lock.
#ifndef QVF_PLUGIN_AENCODE_AUDIO_ENCODER_AUDIO_ENCODER_BASE_H_
#define QVF_PLUGIN_AENCODE_AUDIO_ENCODER_AUDIO_ENCODER_BASE_H_

#include <cstdint>
#include <cstring>
#include <vector>

#include "qvf/plugin/aencode/aencode_export.h"

struct CAudioEncParams {
    int32_t nSampleRate = 8000;
    int32_t nChannels = 1;
    int32_t nBitsPerSample = 16;
    int32_t nHeaderReserve = 32;  // bytes in front of the payload in every output block
    int32_t nBitRate = 8000;
    int32_t nComplexity = 8;
    int32_t nInbandFec = 0;
};

class QVF_AENCODE_API IAudioFrameHandler {
public:
    virtual ~IAudioFrameHandler() {}
    // block: an Rc block whose payload starts at the header reserve; its reference passes to
    // the handler. Returns 0.
    virtual int OnAudioEncDataCB(char *block, unsigned length, unsigned timeStampMs, unsigned energy) = 0;
};

class QVF_AENCODE_API CAudioEncBase {
public:
    CAudioEncBase() = default;
    CAudioEncBase(const CAudioEncBase &) = delete;
    CAudioEncBase &operator=(const CAudioEncBase &) = delete;
    virtual ~CAudioEncBase() {}

    // Copies the parameters and prepares the codec: 0, or -1 (logged).
    virtual int Init(const CAudioEncParams *params) = 0;
    virtual void Encode(const char *pcm, unsigned length, unsigned timeStampMs, unsigned energy) = 0;
    virtual void Uninit() = 0;

    void SetHandler(IAudioFrameHandler *handler) { m_pHandler = handler; }
    const CAudioEncParams &GetParams() const { return m_params; }

protected:
    // Parameters the 16-bit PCM path can take (rate above 0, one or two channels, 16 bits); a
    // refusal is logged with the encoder's name.
    bool CheckPcmParams(const char *name) const;

    IAudioFrameHandler *m_pHandler = nullptr;
    CAudioEncParams m_params;
};

// The PCM buffer of the frame-based encoders: input chunks of any size are cut into frames of
// a fixed byte count; one buffer, sized once.
class CPcmFrameBuffer {
public:
    void Reset(uint32_t frameBytes)
    {
        m_buffer.assign(frameBytes, 0);
        m_nFilled = 0;
    }
    void Clear()
    {
        m_buffer.clear();
        m_buffer.shrink_to_fit();
        m_nFilled = 0;
    }
    bool Empty() const { return m_buffer.empty(); }
    uint32_t FrameBytes() const { return static_cast<uint32_t>(m_buffer.size()); }
    uint32_t Filled() const { return m_nFilled; }

    // Appends the chunk; for every frame it completes calls onFrame(frame, left), left being the
    // chunk's bytes not yet consumed at that point. What remains waits for the next chunk.
    template <class F>
    void Feed(const char *pcm, uint32_t length, F &&onFrame)
    {
        const uint32_t frameBytes = FrameBytes();
        if (frameBytes == 0 || !pcm)
            return;
        uint32_t pos = 0;
        while (length - pos >= frameBytes - m_nFilled) {
            const uint32_t take = frameBytes - m_nFilled;
            std::memcpy(m_buffer.data() + m_nFilled, pcm + pos, take);
            pos += take;
            m_nFilled = 0;
            onFrame(m_buffer.data(), length - pos);
        }
        std::memcpy(m_buffer.data() + m_nFilled, pcm + pos, length - pos);
        m_nFilled += length - pos;
    }

private:
    std::vector<char> m_buffer;
    uint32_t m_nFilled = 0;
};

// The time stamp of a frame completed while left bytes of the chunk stamped chunkMs are still
// unconsumed: the chunk's stamp less their duration.
inline uint32_t FrameTimeStamp(uint32_t chunkMs, uint32_t left, const CAudioEncParams &p)
{
    const uint64_t bytesPerSecond =
        static_cast<uint64_t>(p.nBitsPerSample / 8) * static_cast<uint64_t>(p.nChannels) * static_cast<uint64_t>(p.nSampleRate);
    if (bytesPerSecond == 0)
        return chunkMs;
    return chunkMs - static_cast<uint32_t>(static_cast<uint64_t>(left) * 1000 / bytesPerSecond);
}

#endif  // QVF_PLUGIN_AENCODE_AUDIO_ENCODER_AUDIO_ENCODER_BASE_H_
