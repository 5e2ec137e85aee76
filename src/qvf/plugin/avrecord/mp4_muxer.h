// Mp4Muxer: the RTP packets of one record segment back into frames, written as an MP4 file
// through the shared MP4 writer (CMp4Encoder). Video packets go through the splicer (H.264, or
// HEVC for video type 10), which hands back whole frames; an audio packet is one frame. AAC
// (type 1, its 4-byte AU-header section skipped) and type 11 are copied; G.711 (2, 3) and Opus
// (12) are decoded and encoded to AAC.
//
// Times: each stream's position advances by its RTP time stamp steps (3600 ticks of video or
// 1024 samples of audio in place of a step backwards); the stream that starts second starts
// where the first one stands. While no video frame is written, an SPS whose picture size
// differs from the codec record's reopens the file with that size.
//
// Used by the recorder's thread only.
#ifndef QVF_PLUGIN_AVRECORD_MP4_MUXER_H_
#define QVF_PLUGIN_AVRECORD_MP4_MUXER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "qvf/plugin/avrecord/record_writer.h"
#include "splicer/splice.h"

class CMp4Encoder;

// The longest record a conversion takes (the longest packet the recorder writes).
enum { RECORD_MAX_PACKET = 65536 };

// Converts a finished record file into an MP4 file: true when every record was written. A
// record longer than the cap, or one reaching past the index offset, ends the conversion.
QVF_AVRECORD_API bool ConvertRecordFile(const std::string &recordPath, const std::string &mp4Path);

// The MP4 name of a temporary record path: "P.kvtmp" gives P, "P.kvtmpN" P without its
// extension + "_partN.mp4"; empty for any other name.
QVF_AVRECORD_API std::string Mp4NameOfSegment(const std::string &recordPath);

class QVF_AVRECORD_API Mp4Muxer : public IFrameHandler, public IWriter {
public:
    enum { VIDEO_BACK_STEP = 3600, AUDIO_BACK_STEP = 1024, MAX_G711_FRAME = 4096 };
    // Codec records beyond these are refused: they come from a file.
    enum { MAX_PICTURE_SIDE = 16384, MAX_CHANNELS = 8, MAX_SAMPLE_RATE = 192000, MAX_CLOCK_RATE = 1000000 };

    Mp4Muxer();
    ~Mp4Muxer() override;
    Mp4Muxer(const Mp4Muxer &) = delete;
    Mp4Muxer &operator=(const Mp4Muxer &) = delete;

    int Init(const CRecordCodec &codec, const std::string &path) override;
    bool Write(const uint8_t *data, uint32_t length, uint32_t packetType) override;
    void Close() override;

    int OnFrameCallback(uint32_t timestamp, unsigned char *data, uint32_t length, uint32_t kind) override;
    void SetDropFlag(bool) override {}

    // True when the file could not be made or a write failed since Init.
    bool HasFailed() const;
    const CRecordCodec &GetCodec() const { return m_codec; }

private:
    void OnAudio(uint32_t timestamp, const uint8_t *data, uint32_t length);
    uint32_t VideoPosition(uint32_t timestamp);
    uint32_t AudioPosition(uint32_t timestamp);
    uint32_t VideoClock() const { return m_codec.m_nVideoClockRate ? m_codec.m_nVideoClockRate : 90000; }
    uint32_t AudioRate() const { return m_codec.m_nSampleRate ? m_codec.m_nSampleRate : 16000; }
    bool Hevc() const { return m_codec.m_nVideoType == 10; }

    CSplice *m_pSplice = nullptr;
    std::unique_ptr<CMp4Encoder> m_pEncoder;
    CRecordCodec m_codec;
    std::string m_strPath;
    bool m_bOpen = false;
    bool m_bFailed = false;
    bool m_bHaveAudio = false;
    bool m_bKeySeen = false;
    bool m_bFirstVideo = true;
    bool m_bFirstAudio = true;
    uint32_t m_nVideoPos = 0;
    uint32_t m_nAudioPos = 0;
    uint32_t m_nLastVideoTs = 0;
    uint32_t m_nLastAudioTs = 0;
    int64_t m_nBaseMs = -1;  // where the stream that started first stands
};

#endif
