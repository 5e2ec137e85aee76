// CMediaMuxer: the file writer of one download. Video frames (Annex B, from the splicer or
// the PS unpacker) and audio frames go into an MP4 file through CMp4Encoder, cut into
// segments (1 GiB unless set otherwise) named <stem>_1.mp4, <stem>_2.mp4 ... The vendor
// private streams (types 3 and 4) go as they come into a ".kvav" frame file with an ".index"
// of its frames beside it (little-endian records, below), every segment led by the header and
// the stream head. The RTP time
// stamps of the two streams become presentation times: video in 90 kHz ticks, audio in
// samples, the stream that starts second placed behind the first by the time that passed.
// Before each file the free space of its folder's file system is checked (statvfs of the
// nearest existing folder; a reading that fails passes). Each finished file, and every
// failure that stops the writing (no room for the next segment, a write that fails: "No enough
// space." for a full disk), is reported through the media object's OnMuxerResult with the
// download's session id; after a failure nothing more is written.
//
// Ownership: WriteVideo takes the frame (released at the next call or at Close, with
// RcRelease for reference-counted blocks, else ACE_OS::free); WriteAudio only reads its frame.
// Used on the download service's thread only.
#ifndef QVF_PLUGIN_MEDIA_SOURCE_RTSPFETCH_MEDIA_MUXER_H_
#define QVF_PLUGIN_MEDIA_SOURCE_RTSPFETCH_MEDIA_MUXER_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "qvf/plugin/media_source/rtspfetch/rtspfetch_export.h"

class CMp4Encoder;
class CRtspTcpMediaDownload;

// What a finished file or a failure reports.
struct RTSPFETCH_API CMuxerRecord {
    int32_t m_nSessionId = 0;
    uint32_t m_nDuration = 0;  // seconds
    std::string m_strFileName;
};

class RTSPFETCH_API CMediaMuxer {
public:
    enum : uint32_t {
        DEFAULT_SEGMENT = 0x40000000u,
        VIDEO_CLOCK = 90000,
        OVERTURN_TICKS = 2592000000u,
        KVAV_HEADER = 32,   // format, audio codec, clock, rate, channels, 0, frame rate (double)
        KVAV_RECORD = 12,   // length, time stamp, kind, then the frame
        INDEX_RECORD = 8,   // time stamp, offset of the frame record
    };
    static const uint64_t kAlwaysEnough = 4ull << 30;

    CMediaMuxer();
    virtual ~CMediaMuxer();
    CMediaMuxer(const CMediaMuxer &) = delete;
    CMediaMuxer &operator=(const CMediaMuxer &) = delete;

    // Takes the media description from the media object and opens the first file. 0 or -1.
    int Init(uint32_t sessionId, CRtspTcpMediaDownload *media, const std::string &path);
    // owner: the block to release in place of data (data lies inside it); null: data itself.
    int WriteVideo(uint32_t timestamp, unsigned char *data, uint32_t length, uint32_t kind, bool refCounted,
                   void *owner = nullptr);
    void WriteAudio(const unsigned char *data, uint32_t length, uint32_t timestamp);
    // The audio codec changed inside the stream (RTP payload type 8 or 0).
    void UpdateAudioCodec(uint32_t codec);
    // Finishes and reports the current file; harmless twice.
    virtual void Close();

    void SetMaxFileSize(uint32_t bytes) { m_nMaxFileSize = bytes; }
    // Free bytes of the file system that holds a path (tests inject a reading); -1 unreadable.
    void SetFreeSpaceReader(std::function<int64_t(const std::string &)> reader) { m_freeSpace = std::move(reader); }
    const std::string &GetFileName() const;
    uint32_t GetSegmentNo() const { return m_nSegmentNo; }
    bool IsWriting() const { return m_bWriting; }

private:
    bool IsPrivate() const { return m_nVideoCode == 3 || m_nVideoCode == 4; }
    bool CreateFile(const std::string &name);
    bool CreatePrivateFiles(const std::string &name);
    void PrivateFrame(const unsigned char *data, uint32_t length, uint32_t timestamp, uint32_t kind);
    void WriteRecord(const unsigned char *data, uint32_t length, uint32_t timestamp, uint32_t kind);
    // Closes both private files and measures the duration from the index.
    uint32_t ClosePrivateFiles();
    bool EnoughSpace(const std::string &name);
    void CutSegment();
    uint32_t Duration() const;
    // A write failed (error: FFmpeg's code, AVERROR(errno) for the private files): the writing
    // stops for good, the file is closed as far as it got and the failure is reported (-1).
    void StopWriting(const std::string &name, int error);
    void Report(uint32_t duration, const std::string &name, int32_t code, const char *text);
    void ReleaseHeld();

    bool m_bVideoStarted = false;
    uint32_t m_nMaxFileSize = DEFAULT_SEGMENT;
    uint64_t m_nWritten = 0;
    uint32_t m_nSegmentNo = 1;
    std::string m_strBaseName;
    bool m_bAudioEnabled = true;
    uint32_t m_nLastVideoTs = 0;
    void *m_pLastFrame = nullptr;
    bool m_bLastFrameRc = false;
    uint32_t m_nLastAudioTs = 0;
    bool m_bAudioStarted = false;
    uint32_t m_nSessionId = 0;
    CRtspTcpMediaDownload *m_pMediaSource = nullptr;
    uint32_t m_nLeadMs = 0;
    uint32_t m_nVideoPts = 0;
    uint32_t m_nAudioPts = 0;
    uint32_t m_nVideoCode = 0;
    uint32_t m_nClock = VIDEO_CLOCK;
    uint32_t m_nSampleRate = 8000;
    bool m_bWriting = false;  // a file is open
    std::unique_ptr<CMp4Encoder> m_pMp4Encoder;
    // The private stream's files.
    FILE *m_pDataFile = nullptr;
    FILE *m_pIndexFile = nullptr;
    std::string m_strFileName;
    std::string m_strIndexName;
    uint32_t m_nDataOffset = 0;
    unsigned char m_header[KVAV_HEADER] = {0};
    uint32_t m_nPrivateTs = 0;
    std::string m_streamHead;
    std::function<int64_t(const std::string &)> m_freeSpace;
};

#endif
