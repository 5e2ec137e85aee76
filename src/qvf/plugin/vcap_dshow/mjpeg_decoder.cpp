/*
 * Opens FFmpeg's decoder in Init, then turns one compressed picture per Decode call into tightly
 * packed Y, U and V planes. Decode pads the sample, runs it through the codec and lets the pixel
 * format of the result choose the way out: a plain copy, the integer range mapping in the
 * anonymous namespace, or ConvertToYuv420 with its cached scaler. The output length is compared
 * with the decoded size before any of the three writes. Decode returns false until Init has
 * succeeded, and again after UnInit, because both leave their state in the same pointers.
 */
#include "qvf/plugin/vcap_dshow/mjpeg_decoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "orx/log/orx_log.h"
#include "qvf/lib/avcommon/ffmpeg_mgr.h"

namespace {

// libswscale's full-to-studio range mapping of 8-bit planes when neither size nor chroma layout
// changes: 15-bit intermediates (x << 7), lumRangeFromJpeg ((v * 14071 + 33561947) >> 14) or
// chrRangeFromJpeg ((v * 1799 + 4081085) >> 11), then (v + 64) >> 7. Folded into one multiply
// and shift, it gives the same bytes without sws's generic scaling path around them.
// The row loop vectorised for AVX2 where the processor has it (chosen at run time without an
// ifunc: resolvers run before the sanitizers' runtimes are up).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define VCAP_ROW_BODY                                                           \
    for (int x = 0; x < width; ++x)                                             \
        d[x] = static_cast<uint8_t>((s[x] * mul + add) >> shift);
// Contains AVX2 instructions, so it must be reached through the JpegRangeRow pointer, which is set
// to it after the processor check.
__attribute__((target("avx2"), optimize("tree-vectorize"))) void JpegRangeRowAvx2(const uint8_t *s, uint8_t *d,
                                                                                  int width, uint32_t mul,
                                                                                  uint32_t add, int shift)
{
    VCAP_ROW_BODY
}
__attribute__((optimize("tree-vectorize"))) void JpegRangeRowPlain(const uint8_t *s, uint8_t *d, int width,
                                                                   uint32_t mul, uint32_t add, int shift)
{
    VCAP_ROW_BODY
}
#undef VCAP_ROW_BODY

typedef void (*JpegRangeRowFn)(const uint8_t *, uint8_t *, int, uint32_t, uint32_t, int);
// Chosen once during static initialisation; the cost afterwards is one indirect call per row, not
// per pixel.
const JpegRangeRowFn JpegRangeRow = [] {
    __builtin_cpu_init();  // this may run before libgcc's own constructor
    return __builtin_cpu_supports("avx2") ? JpegRangeRowAvx2 : JpegRangeRowPlain;
}();
#else
// Other compilers and processors get the same arithmetic as an ordinary function under the same
// name, so JpegRangeRows calls it unchanged.
void JpegRangeRow(const uint8_t *s, uint8_t *d, int width, uint32_t mul, uint32_t add, int shift)
{
    for (int x = 0; x < width; ++x)
        d[x] = static_cast<uint8_t>((s[x] * mul + add) >> shift);
}
#endif

// FFmpeg rows may be padded (srcStride above width) while the output rows follow each other
// directly, hence the separate steps for source and destination.
void JpegRangeRows(const uint8_t *src, int srcStride, uint8_t *dst, int width, int height, bool luma)
{
    const uint32_t mul = luma ? 128u * 14071u : 128u * 1799u;
    // The rounding 64 of the second shift moves in front of the first one, so it is scaled by that
    // shift: 64 << 14 for luma, 64 << 11 for chroma. Luma 255 gives 255 * 1801088 + 34610523 =
    // 493887963, and >> 21 makes 235; luma 0 gives 16. Chroma 128 stays 128 and 255 becomes 240.
    // The sums stay well inside 32 bits.
    const uint32_t add = luma ? 33561947u + (64u << 14) : 4081085u + (64u << 11);
    const int shift = luma ? 21 : 18;
    for (int y = 0; y < height; ++y)
        JpegRangeRow(src + static_cast<ptrdiff_t>(y) * srcStride, dst + static_cast<ptrdiff_t>(y) * width, width, mul,
                     add, shift);
}

void JpegRangeToI420(const AVFrame *frame, uint8_t *out)
{
    // Chroma sides round up, so a 5 pixel wide picture has 3 chroma columns. This is the layout
    // av_image_get_buffer_size counts, and Decode has compared that size with the output length
    // before calling.
    const int w = frame->width, h = frame->height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    uint8_t *u = out + static_cast<size_t>(w) * static_cast<size_t>(h);
    uint8_t *v = u + static_cast<size_t>(cw) * static_cast<size_t>(ch);
    JpegRangeRows(frame->data[0], frame->linesize[0], out, w, h, true);
    JpegRangeRows(frame->data[1], frame->linesize[1], u, cw, ch, false);
    JpegRangeRows(frame->data[2], frame->linesize[2], v, cw, ch, false);
}

}  // namespace

bool CFFmpegMJpegDecoder::Init()
{
    ORX_LOG_INFO("[%p] CFFmpegMJpegDecoder Init", static_cast<void *>(this));
    CFFmpegMgr::instance()->AvRegisterAll();
    m_pCodec = avcodec_find_decoder_by_name("mjpeg");
    if (!m_pCodec) {
        ORX_LOG_ERROR("[%p]Init:avcodec_find_decoder(AV_CODEC_ID_MJPEG) failed", static_cast<void *>(this));
        return false;
    }
    m_pContext = avcodec_alloc_context3(m_pCodec);
    if (!m_pContext) {
        ORX_LOG_ERROR("[%p]Init:avcodec_alloc_context3 failed", static_cast<void *>(this));
        return false;
    }
    m_pContext->codec_type = AVMEDIA_TYPE_VIDEO;
    // A starting value; Decode goes by the format of each decoded frame instead.
    m_pContext->pix_fmt = AV_PIX_FMT_YUV420P;
    m_pContext->skip_frame = AVDISCARD_NONE;
    // One picture out for every sample in: no frame threads holding pictures back.
    m_pContext->thread_count = 1;
    if (CFFmpegMgr::instance()->AvCodecOpen(m_pContext, m_pCodec, nullptr) < 0) {
        ORX_LOG_ERROR("[%p]Init:avcodec_open2 failed", static_cast<void *>(this));
        // Also sets m_pContext to null, so Decode refuses to run after a failed open.
        avcodec_free_context(&m_pContext);
        return false;
    }
    m_pFrame = av_frame_alloc();
    m_pPacket = av_packet_alloc();
    if (!m_pFrame || !m_pPacket) {
        ORX_LOG_ERROR("[%p]Init:av_frame_alloc failed", static_cast<void *>(this));
        return false;
    }
    return true;
}

void CFFmpegMJpegDecoder::UnInit()
{
    // m_pSws needs no test here: Decode creates it while the other three exist.
    if (!m_pContext && !m_pFrame && !m_pPacket)
        return;
    ORX_LOG_INFO("[%p] UnInit", static_cast<void *>(this));
    av_frame_free(&m_pFrame);
    av_packet_free(&m_pPacket);
    if (m_pContext)
        CFFmpegMgr::instance()->AvCodecClose(&m_pContext);
    m_pContext = nullptr;
    m_pCodec = nullptr;
    sws_freeContext(m_pSws);
    m_pSws = nullptr;
}

bool CFFmpegMJpegDecoder::Decode(const uint8_t *in, uint32_t inLength, uint8_t *out, uint32_t outLength)
{
    if (!m_pContext || !m_pFrame || !m_pPacket || !in || !out)
        return false;
    // The upper limit also keeps the later cast of inLength to int positive.
    if (inLength == 0 || inLength > MAX_SAMPLE_BYTES) {
        ORX_LOG_ERROR("[%p] ffmepg mjpeg decode failed, BufferSize[%d]", static_cast<void *>(this),
                      static_cast<int>(inLength));
        return false;
    }
    // FFmpeg's bit reader may look up to the padding past the end of its input.
    m_padded.resize(inLength + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(m_padded.data(), in, inLength);
    // Cleared for each sample, because a longer earlier one may have left its bytes here.
    std::memset(m_padded.data() + inLength, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    m_pPacket->data = m_padded.data();
    m_pPacket->size = static_cast<int>(inLength);
    bool got = avcodec_send_packet(m_pContext, m_pPacket) >= 0 && avcodec_receive_frame(m_pContext, m_pFrame) >= 0;
    // The packet merely borrowed m_padded, which the next resize may move, so no pointer to it is
    // kept.
    m_pPacket->data = nullptr;
    m_pPacket->size = 0;
    if (got && (m_pFrame->width < 1 || m_pFrame->height < 1))
        got = false;
    if (!got) {
        av_frame_unref(m_pFrame);
        ORX_LOG_ERROR("[%p] ffmepg mjpeg decode failed, BufferSize[%d]", static_cast<void *>(this),
                      static_cast<int>(inLength));
        return false;
    }
    const int format = m_pFrame->format;
    // Recorded before the switch, so LastPixelFormat also reports a format that is then refused.
    m_nLastFormat = format;
    const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, m_pFrame->width, m_pFrame->height, 1);
    bool ok = false;
    switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_NV12:
        // A negative size is an FFmpeg error and must be caught before the unsigned cast. A
        // 640x480 picture needs exactly 460800 bytes; larger buffers are refused as well as
        // smaller ones.
        if (size < 0 || static_cast<uint32_t>(size) != outLength) {
            ORX_LOG_ERROR("[%p]ffmepg mjpeg the input buffer %d is not same as the output buffer size %d",
                          static_cast<void *>(this), static_cast<int>(outLength), size);
        } else if (format == AV_PIX_FMT_YUV420P) {
            // Already in the wanted layout and not marked full range, so just the row padding is
            // dropped.
            ok = av_image_copy_to_buffer(out, size, m_pFrame->data, m_pFrame->linesize, AV_PIX_FMT_YUV420P,
                                         m_pFrame->width, m_pFrame->height, 1) >= 0;
        } else if (format == AV_PIX_FMT_YUVJ420P) {
            JpegRangeToI420(m_pFrame, out);
            ok = true;
        } else {
            ok = ConvertToYuv420(format, m_pFrame, out);
        }
        break;
    default:
        ORX_LOG_ERROR("ffmpeg mjpeg decoder output format not supported %d", format);
        break;
    }
    // Supported, refused and mismatched pictures all pass here, so the frame is empty before the
    // next Decode.
    av_frame_unref(m_pFrame);
    return ok;
}

bool CFFmpegMJpegDecoder::ConvertToYuv420(int format, const AVFrame *frame, uint8_t *out)
{
    const int w = frame->width, h = frame->height;
    // sws_getCachedContext would make a new context for every JPEG picture: it compares the
    // formats after mapping the JPEG ones to their plain twins.
    if (!m_pSws || m_nSwsWidth != w || m_nSwsHeight != h || m_nSwsFormat != format) {
        // Accepts null on the first picture. If sws_getContext fails, m_pSws stays null and the
        // next picture tries again.
        sws_freeContext(m_pSws);
        m_pSws = sws_getContext(w, h, static_cast<AVPixelFormat>(format), w, h, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                nullptr, nullptr, nullptr);
        m_nSwsWidth = w;
        m_nSwsHeight = h;
        m_nSwsFormat = format;
    }
    if (!m_pSws)
        return false;
    uint8_t *dst[4] = {};
    int dstStride[4] = {};
    if (av_image_fill_arrays(dst, dstStride, out, AV_PIX_FMT_YUV420P, w, h, 1) < 0)
        return false;
    // sws_scale returns the number of rows written; fewer than h counts as failure.
    return sws_scale(m_pSws, frame->data, frame->linesize, 0, h, dst, dstStride) == h;
}
