// CMp4Demuxer: one MP4 file through libavformat, the best video stream and the best audio
// stream, one packet at a time.
//
// Time stamps leave here on the reader's clocks whatever the tracks' time bases: video on
// 90 kHz decode times (so B-frame streams keep decode order), audio on its sample rate. A file
// whose first decode time is negative (B-frame and AAC priming edits) is shifted as a whole so
// that it starts at 0 and video and audio stay aligned.
//
// A packet's bytes are libavformat's own, held until the next ReadPacket or Close, so
// the caller copies them once, into a buffer with its own head room. A packet beyond 64 MiB is
// dropped with a line.
//
// The codec contexts are built from the streams' parameters, owned here and freed by Close.
// One thread at a time.
#ifndef QVF_PLUGIN_FILEPLAY_MEDIA_PRODUCT_MP4_DEMUXER_MP4_DEMUXER_H_
#define QVF_PLUGIN_FILEPLAY_MEDIA_PRODUCT_MP4_DEMUXER_MP4_DEMUXER_H_

#include <cstdint>

#include "qvf/plugin/fileplay/fileplay_export.h"
#include "qvf/plugin/fileplay/media_product/media_product.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVPacket;

// What ReadPacket gives.
struct FILEPLAY_API CMp4Packet {
    enum { KIND_AUDIO = 0, KIND_KEY = 1, KIND_OTHER = 3 };
    const uint8_t *pData = nullptr;  // the demuxer's until its next ReadPacket or Close
    uint32_t nSize = 0;
    uint32_t nTimeStamp = 0;         // 90 kHz decode time for video, sample rate for audio
    uint32_t nKind = KIND_AUDIO;
    bool bEnd = false;
};

class FILEPLAY_API CMp4Demuxer {
public:
    enum : uint32_t {
        STAGING_BYTES = 5242880,  // the size packets were once staged in: larger ones are big
        MAX_PACKET_BYTES = 67108864,
        VIDEO_CLOCK_RATE = 90000,
        VIDEO_TYPE_H264 = 1,
        VIDEO_TYPE_H265 = 10,
        AUDIO_TYPE_AAC = 1,
    };

    CMp4Demuxer();
    virtual ~CMp4Demuxer();
    CMp4Demuxer(const CMp4Demuxer &) = delete;
    CMp4Demuxer &operator=(const CMp4Demuxer &) = delete;

    // Opens the file and fills info (video type, clock rate and frame rate; audio type, rate
    // and channels for what it finds). 0, or -1 with the reason logged.
    int Open(const char *fileName, CProductMediaInfo &info);
    void Close();
    // The open file's duration in milliseconds (the container's, else its longest stream's);
    // -1 when closed or unknown.
    int64_t GetDurationMs() const;
    bool IsOpen() const { return m_pFormat != nullptr; }

    // The next packet of the video or audio stream; bEnd at the end, on an error, or when closed.
    void ReadPacket(CMp4Packet &out);
    // Seeks every stream to the position (microseconds), to any frame. The av_seek_frame result.
    int SeekUs(int64_t us);

    AVCodecContext *GetVideoCodecContext() const { return m_pVideoCodec; }
    AVCodecContext *GetAudioCodecContext() const { return m_pAudioCodec; }
    int GetVideoStreamIndex() const { return m_nVideoIndex; }
    int GetAudioStreamIndex() const { return m_nAudioIndex; }

private:
    uint32_t AudioRate() const;

    AVFormatContext *m_pFormat = nullptr;
    AVCodecContext *m_pVideoCodec = nullptr;
    AVCodecContext *m_pAudioCodec = nullptr;
    AVPacket *m_pPacket = nullptr;
    int m_nVideoIndex = -1;
    int m_nAudioIndex = -1;
    int64_t m_nStartShiftUs = 0;  // added to every time stamp: the file's negative start undone
};

#endif
