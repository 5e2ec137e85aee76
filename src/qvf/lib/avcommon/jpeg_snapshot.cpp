// CPublicFunction::SaveYUVFrame2JPG: one picture through swscale (when its size or layout
// differs) into libavcodec's MJPEG encoder, written as one file.
#include "qvf/lib/common/public_function.h"

#include <cstdio>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "qvf/lib/avcommon/ffmpeg_mgr.h"
#include "qvf/media_frame/media_frame.h"

namespace {

// Sizes beyond any picture a camera or screen gives.
const int kMaxSide = 16384;

// Frees through the manager so that teardown takes the same lock as the open, on whichever return
// ends the owner's scope.
struct CodecCloser {
    void operator()(AVCodecContext *ctx) const { CFFmpegMgr::instance()->AvCodecClose(ctx); }
};
struct FrameFree {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct ScaleFree {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};
struct FileClose {
    void operator()(FILE *f) const { std::fclose(f); }
};

AVPixelFormat SourceFormat(int picType)
{
    switch (picType) {
    case PIC_I420:
    case PIC_YUV420P_ALT:
        return AV_PIX_FMT_YUV420P;
    case PIC_NV12:
        return AV_PIX_FMT_NV12;
    case PIC_NV21:
        return AV_PIX_FMT_NV21;
    default:
        return AV_PIX_FMT_NONE;
    }
}

}  // namespace

// Each resource sits in an owning pointer, so a failing step just returns false. The file is
// opened last: a picture that cannot be converted or encoded leaves an existing file at path
// untouched.
bool CPublicFunction::SaveYUVFrame2JPG(CYUVFrame *frame, int width, int height, const char *path)
{
    if (!frame || !frame->m_pData || !path || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return false;
    AVPixelFormat srcFormat = SourceFormat(frame->m_nType);
    int srcW = static_cast<int>(frame->m_nWidth);
    int srcH = static_cast<int>(frame->m_nHeight);
    if (srcFormat == AV_PIX_FMT_NONE || srcW <= 0 || srcH <= 0 || srcW > kMaxSide || srcH > kMaxSide)
        return false;
    // Must pass before the planes are handed to sws_scale, which takes pointers and line sizes as
    // given and knows no buffer length.
    if (!frame->PlanesFit())
        return false;

    CFFmpegMgr::instance()->AvRegisterAll();
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec)
        return false;
    std::unique_ptr<AVCodecContext, CodecCloser> ctx(avcodec_alloc_context3(codec));
    std::unique_ptr<AVFrame, FrameFree> out(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!ctx || !out || !packet)
        return false;
    ctx->width = width;
    ctx->height = height;
    // Full-range 4:2:0; the output frame and the scaler's target below must keep this same format
    // and size.
    ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
    // An encoder does not open without a time base. A single still has no timing, so the value
    // does not affect the picture.
    ctx->time_base = AVRational{1, 25};
    if (CFFmpegMgr::instance()->AvCodecOpen(ctx.get(), codec) < 0)
        return false;

    out->format = AV_PIX_FMT_YUVJ420P;
    out->width = width;
    out->height = height;
    if (av_frame_get_buffer(out.get(), 32) < 0)
        return false;
    // Size and pixel layout change in one pass, e.g. 1920x1080 NV12 to 640x360 planar. A source
    // that already has the target size goes through it too.
    std::unique_ptr<SwsContext, ScaleFree> scale(sws_getContext(srcW, srcH, srcFormat, width, height,
                                                                AV_PIX_FMT_YUVJ420P, SWS_BICUBIC, nullptr, nullptr,
                                                                nullptr));
    if (!scale)
        return false;
    // NV12 and NV21 keep both chroma parts interleaved in plane 1; the scaler goes by the source
    // format and does not use plane 2 for them.
    const uint8_t *srcPlanes[4] = {frame->GetPlane(0), frame->GetPlane(1), frame->GetPlane(2), nullptr};
    int srcLines[4] = {frame->GetLineSize(0), frame->GetLineSize(1), frame->GetLineSize(2), 0};
    sws_scale(scale.get(), srcPlanes, srcLines, 0, srcH, out->data, out->linesize);

    // The null frame marks the end of input, so the encoder gives out the picture even if it would
    // otherwise hold it back, and one receive call is enough.
    if (avcodec_send_frame(ctx.get(), out.get()) < 0 || avcodec_send_frame(ctx.get(), nullptr) < 0)
        return false;
    if (avcodec_receive_packet(ctx.get(), packet.get()) < 0)
        return false;
    std::unique_ptr<FILE, FileClose> file(std::fopen(path, "wb"));
    if (!file)
        return false;
    // One MJPEG packet is a complete JPEG image, so its bytes are the whole file.
    return std::fwrite(packet->data, 1, static_cast<size_t>(packet->size), file.get()) ==
           static_cast<size_t>(packet->size);
}
