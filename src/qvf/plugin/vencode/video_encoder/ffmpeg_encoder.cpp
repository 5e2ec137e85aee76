/*
 * Turns raw 4:2:0 pictures into H.264 or HEVC packets through libavcodec and hands each packet to
 * the handler in a block with room for a header in front of the data. Init tries a list of encoder
 * names until one opens and remembers its kind, so later opens go straight to it. Encode and
 * EncodeBuffer both fill m_pPicture and end in EncodePicture, which applies a pending key-frame
 * request, sends the picture and delivers the packets that are ready. m_stamps carries each
 * picture's time past the codec, and m_lent tells packets written straight into our blocks from
 * those that must be copied. A failed open leaves no context, and pictures are then dropped until
 * an Init succeeds.
 */
#include "qvf/plugin/vencode/video_encoder/ffmpeg_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <libyuv/convert.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "orx/log/orx_log.h"
#include "qvf/lib/avcommon/ffmpeg_mgr.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/media_frame/media_frame.h"

namespace {

// Every value other than VENC_CODEC_HEVC counts as H.264 wherever this test is used.
bool IsHevc(int videoCodec) { return videoCodec == VENC_CODEC_HEVC; }

bool IsPlanar(int picType) { return picType == PIC_YUV420P_ALT || picType == PIC_I420; }
bool IsSemiPlanar(int picType) { return picType == PIC_NV12 || picType == PIC_NV21; }

// An unknown picture type gives AV_PIX_FMT_NONE, which ChoosePixelFormat takes as no wish rather
// than as an error.
AVPixelFormat PixelFormatOf(int picType)
{
    switch (picType) {
    case PIC_YUV420P_ALT:
    case PIC_I420:
        return AV_PIX_FMT_YUV420P;
    case PIC_NV12:
        return AV_PIX_FMT_NV12;
    case PIC_NV21:
        return AV_PIX_FMT_NV21;
    default:
        return AV_PIX_FMT_NONE;
    }
}

bool Lists(const AVCodec *codec, AVPixelFormat fmt)
{
    if (!codec->pix_fmts)
        return true;  // the encoder does not say: let the open decide
    for (const AVPixelFormat *p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == fmt)
            return true;
    return false;
}

bool IsNi(const std::string &name) { return name == "h264_ni_enc" || name == "h265_ni_enc"; }
bool IsQsv(const std::string &name) { return name == "h264_qsv" || name == "hevc_qsv"; }
bool IsNvenc(const std::string &name) { return name == "h264_nvenc" || name == "hevc_nvenc"; }

// The result of av_opt_set is ignored, so an option that an encoder does not know is skipped and
// the open still goes ahead.
void SetOpt(AVCodecContext *ctx, const char *key, const char *value)
{
    if (ctx->priv_data)
        av_opt_set(ctx->priv_data, key, value, 0);
}

// A pool block lent to libavcodec goes back when its packet is freed.
void ReleaseBlock(void *block, uint8_t *) { RcRelease(block); }

// A captured picture lent to libavcodec goes back when the codec lets it go.
void ReleaseFrame(void *frame, uint8_t *) { static_cast<CYUVFrame *>(frame)->Release(); }

}  // namespace

CFFMpegEncoder::CFFMpegEncoder()
{
    m_pPicture = av_frame_alloc();
    m_pPacket = av_packet_alloc();
}

// Uninit comes first because it still unreferences m_pPicture and closes the context that may hold
// lent pictures and blocks.
CFFMpegEncoder::~CFFMpegEncoder()
{
    Uninit();
    av_frame_free(&m_pPicture);
    av_packet_free(&m_pPacket);
}

// ---------------------------------------------------------------- choosing and opening

std::vector<std::string> CFFMpegEncoder::EncoderList(int videoCodec, bool useHardware, int codecFlags)
{
    // The result is in order of preference. Without hardware the remembered flags are ignored and
    // the list is the software encoder alone; with it, one remembered kind cuts the list to a
    // single name. For example, H.264 with FLAG_NVENC set gives only h264_nvenc, so if that open
    // fails there is no fallback to libx264.
    const bool hevc = IsHevc(videoCodec);
    const char *nvenc = hevc ? "hevc_nvenc" : "h264_nvenc";
    const char *qsv = hevc ? "hevc_qsv" : "h264_qsv";
    const char *ni = hevc ? "h265_ni_enc" : "h264_ni_enc";
    const char *software = hevc ? "libx265" : "libx264";
    if (!useHardware)
        return {software};
    if (codecFlags & FLAG_NVENC)
        return {nvenc};
    if (codecFlags & FLAG_QSV)
        return {qsv};
    if (codecFlags & FLAG_NI)
        return {ni};
    if (codecFlags & FLAG_SOFTWARE)
        return {software};
    // Quick Sync is tried for HEVC only: for H.264 it is taken only once remembered.
    if (hevc)
        return {nvenc, qsv, ni, software};
    return {nvenc, ni, software};
}

// Turns the name that opened into the flags EncoderList reads next time. A name that is not NVENC,
// Quick Sync or NI counts as software.
int CFFMpegEncoder::CodecFlagsOf(const std::string &name, int videoCodec)
{
    const int codec = IsHevc(videoCodec) ? FLAG_HEVC : FLAG_H264;
    if (IsNvenc(name))
        return codec | FLAG_NVENC;
    if (IsQsv(name))
        return codec | FLAG_QSV;
    if (IsNi(name))
        return codec | FLAG_NI;
    return codec | FLAG_SOFTWARE;
}

int CFFMpegEncoder::Init(const CVideoEncParams *params)
{
    if (!params)
        return -1;
    const CVideoEncParams p = *params;  // may be our own copy, which OpenEncoder overwrites
    CFFmpegMgr::instance()->AvRegisterAll();
    // Starts as the caller's type; SetPrivateOptions changes it to NV12 for h264_qsv, and the
    // handler is told the final value once an encoder is open.
    m_nReportedPicType = p.nRawPicType;
    bool opened = false;
    for (const std::string &name : EncoderList(p.nVideoCodec, p.bUseHardware != 0, m_nCodecFlags)) {
        if (OpenEncoder(p, name) == 0) {
            opened = true;
            break;
        }
    }
    if (!opened)
        return -1;
    // This call can also come from inside Encode, because ApplyKeyFrameRequest and ResetCodecInfo
    // reopen through Init.
    if (m_pHandler)
        m_pHandler->OnVideoEncMsgCB(0, 0, m_nReportedPicType);
    return 0;
}

int CFFMpegEncoder::OpenEncoder(const CVideoEncParams &params, const std::string &name)
{
    // Closes the encoder of an earlier open or a failed attempt, so each name in the list starts
    // with a new context.
    Uninit();
    const AVCodec *codec = avcodec_find_encoder_by_name(name.c_str());
    if (!codec) {
        ORX_LOG_WARNING("Can not find %s encoder.", name.c_str());
        return -1;
    }
    // The frame rate becomes the denominator of the time base, so zero is refused here. The header
    // reserve is limited because it is added to the size of each block and subtracted again from
    // the packet's address.
    if (params.nWidth <= 0 || params.nHeight <= 0 || params.nFrameRate <= 0 || params.nHeaderReserve < 0 ||
        params.nHeaderReserve > MAX_HEADER_RESERVE) {
        ORX_LOG_ERROR("Can not open encoder %s: size %dx%d, fps %d, reserve %d", name.c_str(), params.nWidth,
                      params.nHeight, params.nFrameRate, params.nHeaderReserve);
        return -1;
    }
    m_pCtx = avcodec_alloc_context3(codec);
    if (!m_pCtx) {
        ORX_LOG_ERROR("Init:avcodec_alloc_context3 failed, %s", name.c_str());
        return -1;
    }
    m_pCodec = codec;
    m_strName = name;
    SetRateControl(params);
    m_pCtx->width = params.nWidth;
    m_pCtx->height = params.nHeight;
    // One tick is one picture, 40 ms at 25 fps, matching the picture counter used as pts. The
    // capture time does not pass through the codec; it waits in m_stamps.
    m_pCtx->time_base = AVRational{1, params.nFrameRate};
    m_pCtx->framerate = AVRational{params.nFrameRate, 1};
    // nGopSize counts the pictures between two key frames: 49 gives a gop_size of 50, a key frame
    // at every 50th picture.
    m_pCtx->gop_size = params.nGopSize + 1;
    // Without B-frames packets leave in the order the pictures went in, which the stamp lookup in
    // DeliverPacket relies on.
    m_pCtx->max_b_frames = 0;
    m_pCtx->thread_count = 0;
    m_pCtx->refs = 4;
    m_pCtx->qcompress = 0.6f;  // noise reduction stays off: FFmpeg 5 leaves it to each encoder
    if (!ChoosePixelFormat(params, name)) {
        Uninit();
        return -1;
    }
    // Set while no packet of the previous encoder is left, since DeliverPacket finds the start of
    // a block by subtracting this same value.
    m_nHeaderReserve = params.nHeaderReserve;
    SetPrivateOptions(name);
    // GetEncodeBuffer is static and finds this object through opaque.
    m_pCtx->opaque = this;
    // Only encoders with this capability accept a caller's buffer. Packets of the others arrive in
    // libavcodec's memory and DeliverPacket copies them.
    if (codec->capabilities & AV_CODEC_CAP_DR1)
        m_pCtx->get_encode_buffer = &CFFMpegEncoder::GetEncodeBuffer;
    m_params = params;
    if (CFFmpegMgr::instance()->AvCodecOpen(m_pCtx, codec) < 0) {
        ORX_LOG_ERROR("Can not open encoder %s,nBitRate:%u,nWidth:%u,nHeight:%u,nFps:%u,gopsize:%u,pix_fmt:%u",
                      name.c_str(), params.nBitRate, params.nWidth, params.nHeight, params.nFrameRate,
                      params.nGopSize, static_cast<unsigned>(m_pCtx->pix_fmt));
        Uninit();
        // Only an NVENC encoder that exists but fails to open is recorded; a name that libavcodec
        // does not have returned earlier.
        if (IsNvenc(name))
            SetHardwareOpenFailed(1);
        return -1;
    }
    // Written only after a successful open, so a failed attempt does not narrow the next Init to
    // an encoder that does not work.
    m_nCodecFlags = CodecFlagsOf(name, params.nVideoCodec);
    ORX_LOG_INFO("Open encoder %s success,nBitRate:%u,nWidth:%u,nHeight:%u,nFps:%u,gopsize:%u,pix_fmt:%u,"
                 "codec_flags:%d",
                 name.c_str(), params.nBitRate, params.nWidth, params.nHeight, params.nFrameRate, params.nGopSize,
                 static_cast<unsigned>(m_pCtx->pix_fmt), m_nCodecFlags);
    return 0;
}

void CFFMpegEncoder::SetRateControl(const CVideoEncParams &params)
{
    // Held in 64 bits so that b * 3 below cannot overflow an int.
    const int64_t b = params.nBitRate;
    if (params.bUseCBR) {
        // FFmpeg 5 has no buffer aggressivity or initial complexity on the context any more.
        m_pCtx->bit_rate = b;
        // Equal minimum and maximum pin the rate, and the buffer holds one second of it. At
        // 2000000 bit/s the buffer is 2000000 bits and starts three quarters full, at 1500000.
        m_pCtx->rc_max_rate = b;
        m_pCtx->rc_min_rate = b;
        m_pCtx->bit_rate_tolerance = static_cast<int>(b);
        m_pCtx->rc_buffer_size = static_cast<int>(b);
        m_pCtx->rc_initial_buffer_occupancy = static_cast<int>(b * 3 / 4);
    } else {
        m_pCtx->flags |= AV_CODEC_FLAG_QSCALE;
        // The rate may move between a quarter of the setting and the full setting: 500000 to
        // 2000000 for 2000000.
        m_pCtx->rc_min_rate = b / 4;
        m_pCtx->rc_max_rate = b;
        m_pCtx->bit_rate = b;
    }
}

// Sets the context's format and whether PreparePicture must convert. False means the encoder can
// take the pictures neither as they are nor as planar, and the open is given up.
bool CFFMpegEncoder::ChoosePixelFormat(const CVideoEncParams &params, const std::string &name)
{
    m_bConvertToPlanar = false;
    const AVPixelFormat wanted = PixelFormatOf(params.nRawPicType);
    if (wanted != AV_PIX_FMT_NONE)
        m_pCtx->pix_fmt = wanted;
    const bool hevc = IsHevc(params.nVideoCodec);
    const bool firstListed = hevc ? (name == "hevc_qsv" || name == "hevc_nvenc")
                                  : (name == "h264_qsv" || name == "h264_nvenc");
    // For these encoders the first format they list replaces the one derived from the picture
    // type.
    if (firstListed && m_pCodec->pix_fmts) {
        m_pCtx->pix_fmt = m_pCodec->pix_fmts[0];
        ORX_LOG_INFO("%p, %s supports AV_PIX_FMT %d", static_cast<void *>(this), name.c_str(),
                     static_cast<int>(m_pCtx->pix_fmt));
        return true;
    }
    if (wanted == AV_PIX_FMT_NONE || Lists(m_pCodec, wanted))
        return true;
    // libx265 takes no semi-planar input: the pictures are converted for it.
    if (IsSemiPlanar(params.nRawPicType) && Lists(m_pCodec, AV_PIX_FMT_YUV420P)) {
        m_pCtx->pix_fmt = AV_PIX_FMT_YUV420P;
        m_bConvertToPlanar = true;
        ORX_LOG_INFO("%s takes no pixel format %d: pictures are converted to planar 4:2:0", name.c_str(),
                     static_cast<int>(wanted));
        return true;
    }
    ORX_LOG_ERROR("%s takes no pixel format %d", name.c_str(), static_cast<int>(wanted));
    return false;
}

void CFFMpegEncoder::SetPrivateOptions(const std::string &name)
{
    AVCodecContext *c = m_pCtx;
    // The HEVC branch returns at its end, so the H.264 options below are not applied to it.
    if (m_pCodec->id == AV_CODEC_ID_HEVC) {
        // libx265 runs frame threads unless told otherwise, which holds pictures back: one
        // frame thread keeps the zero-latency promise (one packet out per picture in).
        char keyint[96];
        // Equal maximum and minimum intervals keep key frames at a fixed distance: a gop_size of
        // 50 gives keyint=50:min-keyint=50.
        std::snprintf(keyint, sizeof keyint, "keyint=%d:min-keyint=%d:frame-threads=1", c->gop_size, c->gop_size);
        SetOpt(c, "preset", "ultrafast");
        SetOpt(c, "tune", "zero-latency");
        SetOpt(c, "x265-params", keyint);
        if (name == "hevc_nvenc") {
            SetOpt(c, "rc", "cbr");
            SetOpt(c, "rc-lookahead", "0");
            SetOpt(c, "delay", "0");
            SetOpt(c, "zerolatency", "1");
            SetOpt(c, "strict_gop", "1");
        } else if (name == "hevc_qsv") {
            SetOpt(c, "async_depth", "1");
            SetOpt(c, "max_dec_frame_buffering", "1");
            SetOpt(c, "look_ahead", "0");
            SetOpt(c, "bitrate_limit", "1");
        }
        return;
    }
    if (name == "h264_nvenc") {
        SetOpt(c, "rc", "cbr");
        SetOpt(c, "rc-lookahead", "0");
        SetOpt(c, "delay", "0");
        SetOpt(c, "strict_gop", "1");
        SetOpt(c, "preset", "ultrafast");
        SetOpt(c, "tune", "zerolatency");
        SetOpt(c, "profile", "high");
    } else if (name == "h264_qsv") {
        SetOpt(c, "async_depth", "1");
        SetOpt(c, "max_dec_frame_buffering", "1");
        SetOpt(c, "look_ahead", "0");
        SetOpt(c, "bitrate_limit", "1");
        SetOpt(c, "preset", "ultrafast");
        SetOpt(c, "tune", "zerolatency");
        SetOpt(c, "profile", "high");
        m_nReportedPicType = PIC_NV12;
    } else if (name == "h264_ni_enc") {
        char params[256];
        std::snprintf(params, sizeof params,
                      "gopPresetIdx=2:intraPeriod=50:repeatHeaders=1:RcEnable=1:bitrate=%d", m_params.nBitRate);
        SetOpt(c, "preset", "ultrafast");
        SetOpt(c, "tune", "zerolatency");
        SetOpt(c, "profile", "high");
        SetOpt(c, "xcoder-params", params);
        ORX_LOG_INFO("xcoder-params:%s", params);
        tbaisc_printf(TBASIC_TRACE_LEVEL, "xcoder-params:%s", params);
    } else {
        SetOpt(c, "preset", "ultrafast");
        SetOpt(c, "tune", "zerolatency");
        SetOpt(c, "profile", "baseline");
    }
}

// Can be called repeatedly and without an open encoder. The settings and the remembered encoder
// kind stay, which is what lets ResetCodecInfo and a forced reopen start again from them.
void CFFMpegEncoder::Uninit()
{
    if (m_pCtx)
        CFFmpegMgr::instance()->AvCodecClose(&m_pCtx);  // frees every packet it still held
    m_pCtx = nullptr;
    // Stamps and lent addresses belong to the closed encoder. A stale address could match a block
    // that the pool hands out again, and a copied packet would then be taken for a lent one.
    m_stamps.clear();
    m_lent.clear();
    if (m_pPicture)
        av_frame_unref(m_pPicture);
}

void CFFMpegEncoder::ResetPicture()
{
    av_frame_free(&m_pPicture);
    m_pPicture = av_frame_alloc();
}

// Only rate, frame rate and GOP change; size, codec and picture type come from the copy of the
// current settings. If the reopen fails there is no context, and Encode logs and drops pictures.
void CFFMpegEncoder::ResetCodecInfo(int bitRate, int frameRate, int gopSize)
{
    CVideoEncParams p = m_params;
    Uninit();
    ResetPicture();
    p.nBitRate = bitRate;
    p.nFrameRate = frameRate;
    p.nGopSize = gopSize;
    Init(&p);
}

// Only notes the request; ApplyKeyFrameRequest acts on it at a later picture. Repeated calls keep
// the first tick, from which the wait before a reopen is measured, and move the last one.
void CFFMpegEncoder::SynchronizeIFrame()
{
    const uint32_t now = tbasic_get_tick_count();
    if (!m_bKeyFramePending) {
        m_bKeyFramePending = true;
        m_nFirstRequestTick = now;
    }
    m_nLastRequestTick = now;
}

// ---------------------------------------------------------------- encoding

void CFFMpegEncoder::Encode(CYUVFrame *frame)
{
    if (!m_pCtx || !m_pPicture) {
        ORX_LOG_ERROR("EncodeCtx is NULL,nTimeStamp:[%d]", frame ? static_cast<int>(frame->m_ullTimeStamp) : 0);
        return;
    }
    if (!frame || !PreparePicture(frame))
        return;
    // The time is cut to its low 32 bits, so a millisecond count wraps after about 49.7 days.
    EncodePicture(static_cast<uint32_t>(frame->m_ullTimeStamp));
}

// Points m_pPicture at the planes of the captured picture, or at a converted copy. False means the
// picture is skipped before it gets a number or a stamp.
bool CFFMpegEncoder::PreparePicture(CYUVFrame *frame)
{
    const int w = m_pCtx->width, h = m_pCtx->height;
    const uint64_t area = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    // The size must match the open encoder exactly, as nothing is scaled here. The data must hold
    // a full 4:2:0 picture: 1280x720 needs 921600 * 3 / 2 = 1382400 bytes.
    if (static_cast<int>(frame->m_nWidth) != w || static_cast<int>(frame->m_nHeight) != h || !frame->m_pData ||
        static_cast<uint64_t>(frame->m_nDataLen) < area * 3 / 2 ||
        (!IsPlanar(frame->m_nType) && !IsSemiPlanar(frame->m_nType))) {
        ORX_LOG_ERROR("encoder %s: picture %ux%u type %d does not match %dx%d", m_strName.c_str(), frame->m_nWidth,
                      frame->m_nHeight, frame->m_nType, w, h);
        return false;
    }
    av_frame_unref(m_pPicture);
    if (m_bConvertToPlanar) {
        // The three planes lie one after another. At 640x480, Y takes 307200 bytes, U starts at
        // 307200, V at 384000, and the total is 460800.
        m_planar.resize(area * 3 / 2);
        uint8_t *y = m_planar.data(), *u = y + area, *v = u + area / 4;
        // NV21 stores V before U and NV12 U before V; choosing the matching function keeps the two
        // colour planes from being swapped.
        auto convert = frame->m_nType == PIC_NV21 ? libyuv::NV21ToI420 : libyuv::NV12ToI420;
        convert(frame->GetPlane(0), frame->GetLineSize(0), frame->GetPlane(1), frame->GetLineSize(1), y, w, u, w / 2,
                v, w / 2, w, h);
        m_pPicture->data[0] = y;
        m_pPicture->data[1] = u;
        m_pPicture->data[2] = v;
        m_pPicture->linesize[0] = w;
        m_pPicture->linesize[1] = m_pPicture->linesize[2] = w / 2;
        // Not reference-counted: libavcodec takes its own copy of the converted picture.
        return true;
    }
    const int planes = IsPlanar(frame->m_nType) ? 3 : 2;
    for (int i = 0; i < planes; ++i) {
        m_pPicture->data[i] = frame->GetPlane(i);
        m_pPicture->linesize[i] = frame->GetLineSize(i);
    }
    // Lent by reference so that libavcodec does not copy it.
    frame->Retain();
    // The buffer takes over the reference just added and ReleaseFrame gives it back. When the
    // creation fails that callback does not run, so the reference is released by hand below.
    m_pPicture->buf[0] = av_buffer_create(frame->m_pData, frame->m_nDataLen, ReleaseFrame, frame, 0);
    if (!m_pPicture->buf[0]) {
        frame->Release();
        return false;
    }
    return true;
}

// The bytes must be tightly packed in the encoder's own pixel format. They are not
// reference-counted, so libavcodec copies them when the picture is sent. A buffer that is null or
// too short is dropped without a log line.
void CFFMpegEncoder::EncodeBuffer(const uint8_t *buffer, unsigned length, unsigned timeStampMs)
{
    if (!m_pCtx || !m_pPicture) {
        ORX_LOG_ERROR("EncodeCtx is NULL,nTimeStamp:[%d]", static_cast<int>(timeStampMs));
        return;
    }
    av_frame_unref(m_pPicture);
    const int need = av_image_get_buffer_size(m_pCtx->pix_fmt, m_pCtx->width, m_pCtx->height, 1);
    if (!buffer || need <= 0 || length < static_cast<unsigned>(need))
        return;
    av_image_fill_arrays(m_pPicture->data, m_pPicture->linesize, buffer, m_pCtx->pix_fmt, m_pCtx->width,
                         m_pCtx->height, 1);
    EncodePicture(timeStampMs);
}

// Decides for the current picture whether to force a key frame by option, to reopen the encoder,
// or to leave the type to the encoder. It must run before the picture is sent, and a failed reopen
// leaves m_pCtx null.
void CFFMpegEncoder::ApplyKeyFrameRequest()
{
    const uint32_t now = tbasic_get_tick_count();
    // The gap runs from the latest request, so a new request starts it again. Unsigned subtraction
    // keeps the difference right when the tick counter wraps.
    if (!m_bKeyFramePending || now - m_nLastRequestTick < FORCE_OPTION_MIN_GAP_MS) {
        m_pPicture->pict_type = AV_PICTURE_TYPE_NONE;
        m_pPicture->key_frame = 0;
        return;
    }
    // Quick Sync encoders go straight to the reopen; the others get the option until
    // FORCE_REOPEN_MS has passed since the first request.
    if (!IsQsv(m_strName) && (m_nFirstRequestTick == 0 || now - m_nFirstRequestTick < FORCE_REOPEN_MS)) {
        if (IsNi(m_strName))
            SetOpt(m_pCtx, "xcoder-params", "forceFrameType = 1");
        else
            SetOpt(m_pCtx, "forced-idr", "1");
        // The request stays pending, so the following pictures are forced as well until
        // DeliverPacket sees a key packet.
        m_pPicture->pict_type = AV_PICTURE_TYPE_I;
        m_pPicture->key_frame = 1;
        return;
    }
    // The option did not bring one: a new encoder starts with a key frame. The picture keeps
    // its planes; the open replaces nothing of it but the codec.
    AVFrame *keep = av_frame_clone(m_pPicture);
    // A copy, because Init writes m_params again while it opens.
    const CVideoEncParams p = m_params;
    Uninit();
    if (Init(&p) != 0 || !keep) {
        av_frame_free(&keep);
        return;
    }
    // Uninit has unreferenced m_pPicture, so the kept reference is moved back into it for the send
    // that follows.
    av_frame_move_ref(m_pPicture, keep);
    av_frame_free(&keep);
    m_pPicture->pict_type = AV_PICTURE_TYPE_NONE;
    m_pPicture->key_frame = 0;
}

void CFFMpegEncoder::EncodePicture(uint32_t timeStampMs)
{
    // Every packet needs a pool block: without one the picture is skipped.
    if (m_pPool && m_pPool->GetFreeBuffers() <= 0) {
        av_frame_unref(m_pPicture);
        return;
    }
    ApplyKeyFrameRequest();
    // The reopen for a key frame may have failed.
    if (!m_pCtx) {
        av_frame_unref(m_pPicture);
        return;
    }
    m_pPicture->width = m_pCtx->width;
    m_pPicture->height = m_pCtx->height;
    m_pPicture->format = m_pCtx->pix_fmt;
    m_pPicture->pts = m_nFrameCounter;
    // Stored before the send and taken back if the codec refuses the picture, so the queue holds
    // only pictures that were accepted.
    m_stamps.emplace_back(m_nFrameCounter, timeStampMs);
    const int sent = avcodec_send_frame(m_pCtx, m_pPicture);
    // The codec now has its own reference or copy; dropping ours lets a captured picture go back
    // as soon as the codec is done with it.
    av_frame_unref(m_pPicture);
    if (sent < 0) {
        m_stamps.pop_back();
        ORX_LOG_ERROR("encoder %s refused picture %lld: %d", m_strName.c_str(),
                      static_cast<long long>(m_nFrameCounter), sent);
        return;
    }
    // Takes packets until none is ready, so that the next send is not refused because output is
    // waiting.
    while (avcodec_receive_packet(m_pCtx, m_pPacket) == 0) {
        DeliverPacket(m_pPacket);
        av_packet_unref(m_pPacket);
        // The handler may have closed the encoder during the delivery.
        if (!m_pCtx)
            break;
    }
    // Advances only for accepted pictures; a refused picture's number is used again by the next
    // one.
    ++m_nFrameCounter;
}

void CFFMpegEncoder::DeliverPacket(AVPacket *pkt)
{
    uint32_t stamp = 0;
    // Drops the stamps up to the packet's pts and keeps the last one. With (7, 280) and (8, 320)
    // queued, a packet with pts 8 removes both and gets 320, so a picture that produced no packet
    // does not shift later times. With no match the stamp is 0.
    while (!m_stamps.empty() && m_stamps.front().first <= pkt->pts) {
        stamp = m_stamps.front().second;
        m_stamps.pop_front();
    }
    const bool key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
    // Any key packet settles the request, including one that was due by the GOP anyway.
    if (key) {
        m_bKeyFramePending = false;
        m_nFirstRequestTick = 0;
    }
    char *block = nullptr;
    bool copied = false;
    auto lent = std::find(m_lent.begin(), m_lent.end(), pkt->data);
    if (lent != m_lent.end()) {
        // The packet holds the encoder's reference until it is unreferenced after the call.
        m_lent.erase(lent);
        // The handler gets the start of the block, with the header room before the packet's bytes.
        block = reinterpret_cast<char *>(pkt->data) - m_nHeaderReserve;
    } else {
        // A packet in libavcodec's own memory: copied into a block once.
        if (pkt->size < 0 || pkt->size > MAX_PACKET_BYTES)
            return;
        const size_t need = static_cast<size_t>(m_nHeaderReserve) + static_cast<size_t>(pkt->size);
        block = static_cast<char *>(m_pPool ? m_pPool->Allocate(need, 16) : RcAllocWithContext(nullptr, need));
        if (!block)
            return;
        std::memcpy(block + m_nHeaderReserve, pkt->data, static_cast<size_t>(pkt->size));
        m_nOutputSize = std::max(m_nOutputSize, pkt->size);
        copied = true;
    }
    // The block is lent for the call: a handler that keeps it needs a reference of its own,
    // because ours goes right after.
    if (m_pHandler)
        m_pHandler->OnVideoEncDataCB(block, static_cast<unsigned>(pkt->size), stamp, key);
    if (copied)
        RcRelease(block);
}

int CFFMpegEncoder::GetEncodeBuffer(AVCodecContext *ctx, AVPacket *pkt, int)
{
    return static_cast<CFFMpegEncoder *>(ctx->opaque)->AllocPacketBlock(pkt);
}

// Gives the encoder a block of ours to write the packet into, so the data need not be copied on
// delivery. An error returned here makes the encode call fail.
int CFFMpegEncoder::AllocPacketBlock(AVPacket *pkt)
{
    if (pkt->size < 0 || pkt->size > MAX_PACKET_BYTES)
        return AVERROR(EINVAL);
    // A 10000-byte packet with a reserve of 64 and 64 bytes of padding needs 10128 bytes.
    // libavcodec expects the padding after the data, and it is zeroed below.
    const size_t payload = static_cast<size_t>(pkt->size) + AV_INPUT_BUFFER_PADDING_SIZE;
    const size_t need = static_cast<size_t>(m_nHeaderReserve) + payload;
    void *block = m_pPool ? m_pPool->Allocate(need, 16) : RcAllocWithContext(nullptr, need);
    if (!block)
        return AVERROR(ENOMEM);
    uint8_t *data = static_cast<uint8_t *>(block) + m_nHeaderReserve;
    std::memset(data + pkt->size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    // From here the packet's buffer owns the block and ReleaseBlock returns it. It is given the
    // block's start as its context, because data points past the header room.
    pkt->buf = av_buffer_create(data, payload, ReleaseBlock, block, 0);
    if (!pkt->buf) {
        RcRelease(block);
        return AVERROR(ENOMEM);
    }
    pkt->data = data;
    // DeliverPacket recognises the block by this address.
    m_lent.push_back(data);
    m_nOutputSize = std::max(m_nOutputSize, pkt->size);
    return 0;
}
