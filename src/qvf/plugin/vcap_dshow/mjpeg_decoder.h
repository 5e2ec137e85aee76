// CFFmpegMJpegDecoder: one camera's Motion-JPEG samples into planar 4:2:0 (Y, U, V) pictures in
// studio range, through FFmpeg's "mjpeg" decoder (send and receive: every packet gives its
// picture at once). Full-range 4:2:0 pictures get libswscale's range mapping computed in place
// (the same bytes as sws_scale, a fraction of its time); 4:2:2 and NV12 go through libswscale;
// 4:4:4 and the rest are refused. Codec open and close take the FFmpeg manager's process-wide
// lock.
//
// Input: each sample is copied into a padded buffer of the decoder's own before FFmpeg reads it,
// so nothing is read past the sample; samples above MAX_SAMPLE_BYTES are refused.
// Output: out must be exactly the 4:2:0 size of the decoded picture, or Decode fails untouched.
//
// Threads: one thread at a time (the camera's streaming thread; UnInit on the owner's).
#ifndef QVF_PLUGIN_VCAP_DSHOW_MJPEG_DECODER_H_
#define QVF_PLUGIN_VCAP_DSHOW_MJPEG_DECODER_H_

#include <cstdint>
#include <vector>

#include "qvf/plugin/vcap_dshow/vcap_dshow_export.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class QVF_VCAP_DSHOW_API CFFmpegMJpegDecoder {
public:
    enum : uint32_t { MAX_SAMPLE_BYTES = 32u << 20 };

    CFFmpegMJpegDecoder() {}
    ~CFFmpegMJpegDecoder() { UnInit(); }
    CFFmpegMJpegDecoder(const CFFmpegMJpegDecoder &) = delete;
    CFFmpegMJpegDecoder &operator=(const CFFmpegMJpegDecoder &) = delete;

    bool Init();
    // Safe to call more than once.
    void UnInit();
    bool Decode(const uint8_t *in, uint32_t inLength, uint8_t *out, uint32_t outLength);

    // The pixel format FFmpeg gave the last picture (AVPixelFormat), -1 before any.
    int LastPixelFormat() const { return m_nLastFormat; }

private:
    bool ConvertToYuv420(int format, const AVFrame *frame, uint8_t *out);

    const AVCodec *m_pCodec = nullptr;
    AVCodecContext *m_pContext = nullptr;
    AVFrame *m_pFrame = nullptr;
    AVPacket *m_pPacket = nullptr;
    SwsContext *m_pSws = nullptr;  // kept between pictures of the same geometry
    int m_nSwsWidth = 0;
    int m_nSwsHeight = 0;
    int m_nSwsFormat = -1;
    std::vector<uint8_t> m_padded;
    int m_nLastFormat = -1;
};

#endif  // QVF_PLUGIN_VCAP_DSHOW_MJPEG_DECODER_H_
