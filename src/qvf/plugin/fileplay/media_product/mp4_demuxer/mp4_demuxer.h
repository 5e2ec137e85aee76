// CMp4Demuxer: one MP4 file through libavformat, the best video stream and the best audio
// stream, one packet at a time.
//
// Time stamps leave here on the reader's clocks whatever the tracks' time bases: video on
// 90 kHz decode times (so B-frame streams keep decode order), audio on its sample rate. A file
// whose first decode time is negative (B-frame and AAC priming edits) is shifted as a whole so
// that it starts at 0 and video and audio stay aligned.
//
// Each packet's bytes are copied into one staging buffer at the staging offset, so the caller
// copies once more into a buffer with its own head room. The buffer starts at 5 MiB and grows
// for a larger packet up to 64 MiB; a packet beyond that is dropped with a line.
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
    const uint8_t *pData = nullptr;  // inside the staging buffer, at the staging offset
    uint32_t nSize = 0;
    uint32_t nTimeStamp = 0;         // 90 kHz decode time for video, sample rate for audio
    uint32_t nKind = KIND_AUDIO;
    bool bEnd = false;
};

class FILEPLAY_API CMp4Demuxer {
public:
    enum : uint32_t {
        STAGING_BYTES = 5242880,
        STAGING_MAX_BYTES = 67108864,
        STAGING_OFFSET = 24,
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
    bool IsOpen() const { return m_pFormat != nullptr; }

    // The next packet of the video or audio stream; bEnd at the end, on an error, or when closed.
    void ReadPacket(CMp4Packet &out);
    // Seeks every stream to the position (microseconds), to any frame. The av_seek_frame result.
    int SeekUs(int64_t us);

    void SetStagingOffset(uint32_t offset) { m_nStagingOffset = offset; }
    AVCodecContext *GetVideoCodecContext() const { return m_pVideoCodec; }
    AVCodecContext *GetAudioCodecContext() const { return m_pAudioCodec; }
    int GetVideoStreamIndex() const { return m_nVideoIndex; }
    int GetAudioStreamIndex() const { return m_nAudioIndex; }
    uint32_t GetStagingBytes() const { return m_nStagingBytes; }

private:
    // Room for size bytes behind the offset; false when the packet is beyond the cap.
    bool ReserveStaging(uint64_t size);
    uint32_t AudioRate() const;

    AVFormatContext *m_pFormat = nullptr;
    AVCodecContext *m_pVideoCodec = nullptr;
    AVCodecContext *m_pAudioCodec = nullptr;
    AVPacket *m_pPacket = nullptr;
    int m_nVideoIndex = -1;
    int m_nAudioIndex = -1;
    uint8_t *m_pStaging = nullptr;
    uint32_t m_nStagingBytes = 0;
    uint32_t m_nStagingOffset = STAGING_OFFSET;
    int64_t m_nStartShiftUs = 0;  // added to every time stamp: the file's negative start undone
};

#endif
