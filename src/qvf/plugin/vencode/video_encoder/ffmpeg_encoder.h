// CFFMpegEncoder: H.264 and HEVC through libavcodec's named encoders.
//
// Init tries the encoders of the table in EncoderList in order (hardware first when allowed)
// and remembers which one opened (codec flags), so that re-openings of the same object
// (ResetCodecInfo, a key frame that does not come) use that one again. Packets are written by
// libavcodec straight behind the header reserve of a block of the service's pool
// (get_encode_buffer); a picture is skipped when the pool has no free block. Input pictures are
// lent to libavcodec by reference (the CYUVFrame is retained while the codec holds it), never
// copied. An encoder that does not take the semi-planar formats (libx265) gets them converted
// to planar 4:2:0 in one buffer of its own.
//
// Key frames on request: a pending request marks the next picture as an I picture with
// forced-idr; one that has not come out after a second re-opens the encoder.
//
// Threads: the video encode service's thread only; the handler is called inside Init and Encode.
#ifndef QVF_PLUGIN_VENCODE_VIDEO_ENCODER_FFMPEG_ENCODER_H_
#define QVF_PLUGIN_VENCODE_VIDEO_ENCODER_FFMPEG_ENCODER_H_

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "qvf/plugin/vencode/video_encoder/video_enc_base.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class QVF_VENCODE_API CFFMpegEncoder : public CVideoEncBase {
public:
    // Codec flags: which encoder opened last.
    enum {
        FLAG_NVENC = 0x1,
        FLAG_QSV = 0x2,
        FLAG_SOFTWARE = 0x4,
        FLAG_NI = 0x8,
        FLAG_H264 = 0x100,
        FLAG_HEVC = 0x200
    };
    enum {
        DEFAULT_OUTPUT_SIZE = 0x40000,
        MAX_HEADER_RESERVE = 4096,
        MAX_PACKET_BYTES = 64 * 1024 * 1024,
        FORCE_OPTION_MIN_GAP_MS = 100,   // a request younger than this waits one picture
        FORCE_REOPEN_MS = 1000           // a key frame pending this long re-opens the encoder
    };

    CFFMpegEncoder();
    ~CFFMpegEncoder() override;

    int Init(const CVideoEncParams *params) override;
    void Encode(CYUVFrame *frame) override;
    void EncodeBuffer(const uint8_t *buffer, unsigned length, unsigned timeStampMs) override;
    void ResetCodecInfo(int bitRate, int frameRate, int gopSize) override;
    void SynchronizeIFrame() override;
    void Uninit() override;
    bool IsHardwareEncoder() override { return (m_nCodecFlags & (FLAG_NVENC | FLAG_QSV)) != 0; }
    void SetHardwareOpenFailed(int failed) override { m_nHardwareOpenFailed = failed; }
    bool IsHardwareOpenFailed() override { return m_nHardwareOpenFailed != 0; }

    // The encoders Init tries for these settings, in order.
    static std::vector<std::string> EncoderList(int videoCodec, bool useHardware, int codecFlags);
    // The codec flags of an encoder name for the codec (10 HEVC, other H.264).
    static int CodecFlagsOf(const std::string &name, int videoCodec);

    // State, for the service's diagnostics and tests.
    int GetCodecFlags() const { return m_nCodecFlags; }
    const std::string &GetEncoderName() const { return m_strName; }
    int GetReportedPicType() const { return m_nReportedPicType; }
    int GetOutputSize() const { return m_nOutputSize; }
    int64_t GetFrameCounter() const { return m_nFrameCounter; }
    bool IsKeyFramePending() const { return m_bKeyFramePending; }
    const AVCodecContext *GetContext() const { return m_pCtx; }

private:
    int OpenEncoder(const CVideoEncParams &params, const std::string &name);
    void SetRateControl(const CVideoEncParams &params);
    bool ChoosePixelFormat(const CVideoEncParams &params, const std::string &name);
    void SetPrivateOptions(const std::string &name);
    // Points the picture at the frame's planes (or at the converted copy); false when the
    // frame does not match the open size and format.
    bool PreparePicture(CYUVFrame *frame);
    void EncodePicture(uint32_t timeStampMs);
    void ApplyKeyFrameRequest();
    void DeliverPacket(AVPacket *pkt);
    void ResetPicture();

    static int GetEncodeBuffer(AVCodecContext *ctx, AVPacket *pkt, int flags);
    int AllocPacketBlock(AVPacket *pkt);

    AVCodecContext *m_pCtx = nullptr;
    const AVCodec *m_pCodec = nullptr;
    AVFrame *m_pPicture = nullptr;
    AVPacket *m_pPacket = nullptr;
    int64_t m_nFrameCounter = 0;
    int32_t m_nHeaderReserve = 32;
    bool m_bKeyFramePending = false;
    int32_t m_nReportedPicType = 4;
    int32_t m_nCodecFlags = 0;
    uint32_t m_nLastRequestTick = 0;
    uint32_t m_nFirstRequestTick = 0;
    int32_t m_nOutputSize = DEFAULT_OUTPUT_SIZE;
    int32_t m_nHardwareOpenFailed = 0;
    std::string m_strName;

    // Semi-planar input for an encoder that only takes planar 4:2:0.
    bool m_bConvertToPlanar = false;
    std::vector<uint8_t> m_planar;
    // Capture times of the pictures in libavcodec, by presentation time stamp.
    std::deque<std::pair<int64_t, uint32_t>> m_stamps;
    // Payload addresses of the pool blocks handed to libavcodec and not yet delivered.
    std::vector<uint8_t *> m_lent;
};

#endif  // QVF_PLUGIN_VENCODE_VIDEO_ENCODER_FFMPEG_ENCODER_H_
