// CMp4Encoder: one downloaded stream into an MP4 file through libavformat. Video (H.264 or
// HEVC Annex B frames) is copied as it comes; audio always ends up as AAC: AAC in its RTP
// payload form (RFC 3640 AU headers, or LATM) is unpacked and copied, G.711 A-law and µ-law,
// 16-bit PCM and Opus (decoded first) are encoded to AAC at 64 kbit/s. Times come from the caller: video in ticks of
// the video clock, audio in samples.
//
// The file is a fragmented MP4 (a fragment per key frame, at least one a second, each flushed
// to disk), so a writer killed at any moment leaves a file that plays up to its last fragment.
// Streams are all added before the first packet: one that shows up later is dropped with a line.
//
// One AAC frame is held back until the next one tells its duration; Close writes it with the
// usual 1,024 samples, so the end of a file keeps its last audio. Open may follow Close (segments).
//
// Used by one thread (the download service's); codec opening and closing go through the
// CFFmpegMgr lock (qvf/lib/avcommon/).
#ifndef QVF_LIB_MP4ENC_MP4_ENCODER_H_
#define QVF_LIB_MP4ENC_MP4_ENCODER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>


struct AVFormatContext;
struct AVStream;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
class COpusDecoder;

class CMp4Encoder {
public:
    enum { AAC_FRAME_SAMPLES = 1024, MAX_AUDIO_FRAME = 8192, OVERTURN_SECONDS = 28800 };

    CMp4Encoder();
    ~CMp4Encoder();
    CMp4Encoder(const CMp4Encoder &) = delete;
    CMp4Encoder &operator=(const CMp4Encoder &) = delete;

    bool Open(const char *fileName, bool hevc, uint32_t clock);
    // Adds the video stream (picture size from the SPS when it reads). While pending only.
    void AddVideoStream(const uint8_t *sps, uint32_t length);
    // Adds the AAC audio stream; for codecs other than AAC the PCM-to-AAC encoder too.
    // False when the encoder cannot be made (the writer is closed then).
    bool AddAudioStream(uint32_t sampleRate, uint32_t codec, uint32_t sizeLength, uint32_t indexLength,
                        uint32_t indexDeltaLength);
    void SetSps(const uint8_t *data, uint32_t length) { m_sps.assign(data, data + length); }
    void SetPps(const uint8_t *data, uint32_t length) { m_pps.assign(data, data + length); }
    // The AudioSpecificConfig of an AAC stream, as the "config=" hex text of its fmtp.
    void SetAacConfig(const std::string &hex);
    void SetAudioCodec(uint32_t codec) { m_nAudioCodec = codec; }

    void WriteVideo(const uint8_t *frame, uint32_t length, uint32_t kind, uint32_t time);
    void WriteAudio(const uint8_t *frame, uint32_t length, uint32_t time);

    // The picture size for a video stream added without an SPS (before AddVideoStream).
    void SetPictureSize(uint32_t width, uint32_t height)
    {
        m_nWidth = width;
        m_nHeight = height;
    }
    // True once a packet, the header or the trailer could not be written (until the next Open);
    // the first failure's FFmpeg error code (AVERROR(ENOSPC) for a full disk), 0 before one.
    bool HasFailed() const { return m_bFailed; }
    int LastError() const { return m_nError; }
    const std::string &GetFileName() const { return m_strFileName; }
    bool IsVideoAdded() const { return !m_bVideoPending; }
    bool IsAudioAdded() const { return !m_bAudioPending; }
    // Finishes the file (held AAC frame and encoder rest written, trailer); harmless twice.
    void Close();

    uint32_t m_nFrameRate = 25;
    uint32_t m_nSampleRate = 8000;
    uint32_t m_nChannels = 1;
    uint32_t m_nBitsPerSample = 16;
    bool m_bAudioEnabled = true;

private:
    bool OpenFile();
    void Fail(int error);
    bool WritePacket(AVStream *stream, const uint8_t *data, uint32_t length, int64_t time, int64_t duration, bool key);
    void AacFrameStep(const uint8_t *frame, uint32_t length, uint32_t time);
    void WriteHeldAac(uint32_t duration);
    void PcmStep(const int16_t *samples, uint32_t count, uint32_t time);
    void EncodePcm(const int16_t *samples, int64_t pts);
    void DrainEncoder();
    void CloseEncoder();

    std::string m_strFileName;
    AVFormatContext *m_pOutput = nullptr;
    AVStream *m_pVideo = nullptr;
    AVStream *m_pAudio = nullptr;
    bool m_bHevc = false;
    uint32_t m_nClock = 90000;
    uint32_t m_nWidth = 1280;
    uint32_t m_nHeight = 720;
    bool m_bVideoPending = true;
    bool m_bAudioPending = true;
    bool m_bFileOpened = false;
    bool m_bHeaderWritten = false;
    bool m_bLateVideoLogged = false;
    bool m_bFailed = false;
    int m_nError = 0;
    uint32_t m_nAudioCodec = 0;
    uint32_t m_nSizeLength = 0, m_nIndexLength = 0, m_nIndexDeltaLength = 0;
    std::vector<uint8_t> m_sps, m_pps, m_aacConfig;

    // The held AAC frame (RTP payload for codec 1, one raw frame otherwise).
    std::vector<uint8_t> m_held;
    uint32_t m_nHeldTime = 0;
    bool m_bHeld = false;

    // PCM to AAC.
    AVCodecContext *m_pEncoder = nullptr;
    AVFrame *m_pFrame = nullptr;
    AVPacket *m_pPacket = nullptr;
    SwrContext *m_pSwr = nullptr;
    std::unique_ptr<COpusDecoder> m_pOpusDecoder;  // codec 12; made once, kept across segments
    std::vector<int16_t> m_staging;  // interleaved samples waiting for a whole AAC frame
    uint32_t m_nStagingTime = 0;     // audio time of the first staged sample
};

#endif
