// What the recorder's writers share: the codec record written at the head of every record
// file, and the writer interface that the record file writer and the MP4 writer implement.
#ifndef QVF_PLUGIN_AVRECORD_RECORD_WRITER_H_
#define QVF_PLUGIN_AVRECORD_RECORD_WRITER_H_

#include <cstdint>
#include <string>

#include "qvf/plugin/avrecord/avrecord_export.h"

// Ten 32-bit values, in file order.
struct CRecordCodec {
    uint32_t m_nFrameRate = 0;
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    uint32_t m_nBitRate = 0;
    uint32_t m_nVideoType = 0;
    uint32_t m_nVideoClockRate = 0;
    uint32_t m_nAudioType = 0;
    uint32_t m_nBitsPerSample = 0;
    uint32_t m_nChannels = 0;
    uint32_t m_nSampleRate = 0;

    enum { BYTES = 40 };
    // Little-endian, as the record file holds it.
    void Encode(uint8_t out[BYTES]) const
    {
        const uint32_t v[10] = {m_nFrameRate,      m_nWidth,     m_nHeight,        m_nBitRate,  m_nVideoType,
                                m_nVideoClockRate, m_nAudioType, m_nBitsPerSample, m_nChannels, m_nSampleRate};
        for (int i = 0; i < 10; ++i)
            for (int b = 0; b < 4; ++b)
                out[4 * i + b] = static_cast<uint8_t>(v[i] >> (8 * b));
    }
    void Decode(const uint8_t in[BYTES])
    {
        uint32_t *v[10] = {&m_nFrameRate,      &m_nWidth,     &m_nHeight,        &m_nBitRate,  &m_nVideoType,
                           &m_nVideoClockRate, &m_nAudioType, &m_nBitsPerSample, &m_nChannels, &m_nSampleRate};
        for (int i = 0; i < 10; ++i)
            *v[i] = static_cast<uint32_t>(in[4 * i]) | static_cast<uint32_t>(in[4 * i + 1]) << 8 |
                    static_cast<uint32_t>(in[4 * i + 2]) << 16 | static_cast<uint32_t>(in[4 * i + 3]) << 24;
    }
};

class QVF_AVRECORD_API IWriter {
public:
    virtual ~IWriter() {}
    // 0 on success, non-zero on failure.
    virtual int Init(const CRecordCodec &codec, const std::string &path) = 0;
    // One whole RTP packet of type 4738 (video) or 4739 (audio); false when it was not taken.
    virtual bool Write(const uint8_t *data, uint32_t length, uint32_t packetType) = 0;
    virtual void Close() = 0;
};

#endif
