#include "qvf/plugin/ffdec/ffdec.h"

#include <algorithm>
#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
}

#include "orx/log/orx_log.h"
#include "qvf/lib/avcommon/ffmpeg_mgr.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/plugin/ffdec/picture_pool.h"

namespace {

const int kDecodeThreads = 4;
// Planes start at this alignment inside a pool buffer, and each is followed by this many bytes
// that some codecs' motion compensation reads past the last row (as libavcodec's own pool).
const size_t kPlaneAlign = 64;
const size_t kPlaneTail = 16 + kPlaneAlign;
// Idle buffers a stream keeps for its next pictures; more than that go back to the system as
// they come back (the pictures held in steady play are already out, so this only rides over
// the to and fro between decoding and drawing).
const size_t kIdleReserve = 4;

bool IsDrawnFormat(int format)
{
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_NV12;
}

// An access unit delimiter of the context's codec, followed by the parser's padding; empty for
// a codec without one, and for a stream of length-prefixed units (an MP4's, with an avcC or
// hvcC header), which would read the delimiter's start code as a length.
const std::vector<uint8_t> &AccessUnitDelimiter(const AVCodecContext *context)
{
    static const std::vector<uint8_t> none;
    static const auto padded = [](std::vector<uint8_t> v) {
        v.resize(v.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        return v;
    };
    static const std::vector<uint8_t> h264 = padded({0, 0, 0, 1, 0x09, 0xF0});
    static const std::vector<uint8_t> hevc = padded({0, 0, 0, 1, 0x46, 0x01, 0x50});
    if (context->extradata && context->extradata_size > 0 && context->extradata[0] == 1)
        return none;
    return context->codec_id == AV_CODEC_ID_H264 ? h264 : context->codec_id == AV_CODEC_ID_HEVC ? hevc : none;
}

size_t AlignUp(size_t n) { return (n + kPlaneAlign - 1) / kPlaneAlign * kPlaneAlign; }

// A picture over a buffer of the decoder's pool; its one buffer reference goes back with it.
class CPooledPicture : public CYUVFrame {
public:
    CPooledPicture() {}
    CPooledPicture(const CPooledPicture &) = delete;
    CPooledPicture &operator=(const CPooledPicture &) = delete;

    AVBufferRef *m_pBuffer = nullptr;

protected:
    ~CPooledPicture() override { av_buffer_unref(&m_pBuffer); }
};

}  // namespace

IVdecode *CFfdecAllocator::NewDecoder() { return new (std::nothrow) CFfdec(); }

CFfdec::~CFfdec() { UnInit(); }

bool CFfdec::Init(int32_t codecId, AVCodecContext *context, int32_t, int32_t, void *)
{
    ORX_LOG_INFO("[%p] CFfdec Init", static_cast<void *>(this));
    tbaisc_printf(TBASIC_TRACE_LEVEL, "[%p] CFfdec Init", static_cast<void *>(this));
    CFFmpegMgr *mgr = CFFmpegMgr::instance();
    mgr->AvRegisterAll();
    // A handed-over context is ours from here, whatever happens below.
    if (context)
        m_pCodecContext = context;

    m_pCodec = avcodec_find_decoder(static_cast<AVCodecID>(codecId));
    ORX_LOG_INFO("[%p] try open codec:%d", static_cast<void *>(this), codecId);
    if (!m_pCodec) {
        ORX_LOG_ERROR("[%p]Init:avcodec_find_decoder failed nVideoEncodeType %u", static_cast<void *>(this),
                      static_cast<unsigned>(codecId));
        return false;
    }
    const bool own = !m_pCodecContext;
    if (own) {
        m_pCodecContext = avcodec_alloc_context3(m_pCodec);
        if (!m_pCodecContext) {
            ORX_LOG_ERROR("[%p]Init:avcodec_alloc_context3 failed", static_cast<void *>(this));
            return false;
        }
        m_pCodecContext->codec_type = AVMEDIA_TYPE_VIDEO;
        m_pCodecContext->pix_fmt = AV_PIX_FMT_YUV420P;
        m_pCodecContext->skip_frame = AVDISCARD_NONE;
        m_pCodecContext->thread_count = kDecodeThreads;
        // Slice threads, not frame threads: a frame thread holds a picture back per thread
        // (300 ms at 10 pictures a second), which a meeting cannot afford.
        m_pCodecContext->thread_type = FF_THREAD_SLICE;
        m_pCodecContext->opaque = this;
        m_pCodecContext->get_buffer2 = GetBuffer;
    } else if (m_pCodecContext->get_buffer2 == avcodec_default_get_buffer2 && !m_pCodecContext->opaque) {
        // A handed-over context keeps an allocator of its own.
        m_pCodecContext->opaque = this;
        m_pCodecContext->get_buffer2 = GetBuffer;
    }
    if (TakesCallsWhole())
        m_pCodecContext->flags2 |= AV_CODEC_FLAG2_CHUNKS;
    if (mgr->AvCodecOpen(m_pCodecContext, m_pCodec) < 0) {
        ORX_LOG_ERROR("[%p]Init:avcodec_open2 failed", static_cast<void *>(this));
        if (own)
            mgr->AvCodecClose(&m_pCodecContext);
        return false;
    }
    m_pParser = av_parser_init(m_pCodecContext->codec_id);
    if (!m_pParser) {
        ORX_LOG_ERROR("[%p]Init:av_parser_init failed", static_cast<void *>(this));
        return false;
    }
    m_pFrame = av_frame_alloc();
    m_pPacket = av_packet_alloc();
    if (!m_pFrame || !m_pPacket) {
        ORX_LOG_ERROR("[%p]Init:av_frame_alloc failed", static_cast<void *>(this));
        return false;
    }
    m_bStartPending = true;
    return true;
}

void CFfdec::UnInit()
{
    if (!m_pCodecContext && !m_pParser && !m_pFrame && !m_pPacket)
        return;
    ORX_LOG_INFO("[%p] UnInit: %u pictures, %u picture buffers made", static_cast<void *>(this), m_nDecoded,
                 GetPoolBufferCount());
    av_frame_free(&m_pFrame);
    av_packet_free(&m_pPacket);
    if (m_pParser) {
        av_parser_close(m_pParser);
        m_pParser = nullptr;
    }
    if (m_pCodecContext)
        CFFmpegMgr::instance()->AvCodecClose(&m_pCodecContext);
    m_pCodec = nullptr;
    m_stamps.clear();
    // Buffers still held by pictures keep the pool until they come back.
    std::lock_guard<std::mutex> lock(m_poolMutex);
    ClosePool();
}

// Called under the lock.
void CFfdec::ClosePool()
{
    if (!m_pPool)
        return;
    m_nPoolBuffersBefore += m_pPool->GetMadeCount();
    m_pPool->Close();
    m_pPool = nullptr;
}

uint32_t CFfdec::GetPoolBufferCount() const
{
    std::lock_guard<std::mutex> lock(m_poolMutex);
    return m_nPoolBuffersBefore + (m_pPool ? m_pPool->GetMadeCount() : 0);
}

void CFfdec::ResetBuffer()
{
    if (!m_pCodecContext)
        return;
    if (m_pParser) {
        av_parser_close(m_pParser);
        m_pParser = av_parser_init(m_pCodecContext->codec_id);
        if (!m_pParser)
            ORX_LOG_ERROR("[%p] ResetBuffer: av_parser_init failed", static_cast<void *>(this));
    }
    avcodec_flush_buffers(m_pCodecContext);
    m_stamps.clear();
    m_bStartPending = true;
}

bool CFfdec::TakesCallsWhole() const
{
    return m_bUnitAligned && m_pCodec && m_pCodec->id == AV_CODEC_ID_H264;
}

void CFfdec::ApplySkipLevel()
{
    AVDiscard level = m_nBacklog > 12  ? AVDISCARD_NONKEY
                      : m_nBacklog > 8 ? AVDISCARD_NONREF
                      : m_nBacklog > 4 ? AVDISCARD_DEFAULT
                                       : AVDISCARD_NONE;
    if (m_pCodecContext->skip_frame == level)
        return;
    m_pCodecContext->skip_frame = level;
    ORX_LOG_INFO("[%p] ffmpeg skip frame [%d], AVDISCARD_NONE[%d] AVDISCARD_DEFAULT[%d] AVDISCARD_NONREF[%d] "
                 "AVDISCARD_NONKEY[%d]",
                 static_cast<void *>(this), level, AVDISCARD_NONE, AVDISCARD_DEFAULT, AVDISCARD_NONREF,
                 AVDISCARD_NONKEY);
}

bool CFfdec::Decode(const uint8_t *data, uint32_t size, uint64_t timeStamp, uint32_t pts, int32_t frameType)
{
    if (!m_pCodecContext || !m_pParser || !m_pFrame || !m_pPacket || !m_pCallback)
        return false;
    ApplySkipLevel();
    if (!data || size == 0)
        return true;
    // libavcodec's parser reads up to AV_INPUT_BUFFER_PADDING_SIZE bytes past its input; the
    // caller's buffer ends at the frame, so the bytes are parsed from a padded copy.
    if (m_input.size() < static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE)
        m_input.resize(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(m_input.data(), data, size);
    std::memset(m_input.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    data = m_input.data();
    const int64_t key = m_nNextKey++;
    const Stamp call{timeStamp, pts, frameType};
    m_stamps[key] = call;
    while (m_stamps.size() > MAX_STAMPS)
        m_stamps.erase(m_stamps.begin());
    // The parser would hold each picture until the next one's first bytes.
    if (TakesCallsWhole()) {
        m_pPacket->data = const_cast<uint8_t *>(data);
        m_pPacket->size = static_cast<int>(std::min<uint32_t>(size, INT32_MAX));
        m_pPacket->pts = key;
        m_pPacket->dts = key;
        SendPacket(call);
        return true;
    }
    Parse(data, size, key, call);
    // The parser holds a frame until the next one starts, a whole frame's time late. A start's
    // first key frame is shown as soon as it is decoded, so it is ended here: an access unit
    // delimiter starts the next frame (it goes with that frame's bytes, under its key).
    if (m_bStartPending && IsKeyFrameType(frameType)) {
        m_bStartPending = false;
        const std::vector<uint8_t> &aud = AccessUnitDelimiter(m_pCodecContext);
        if (!aud.empty())
            Parse(aud.data(), static_cast<uint32_t>(aud.size()) - AV_INPUT_BUFFER_PADDING_SIZE, m_nNextKey, call);
    }
    return true;
}

void CFfdec::Parse(const uint8_t *data, uint32_t size, int64_t key, const Stamp &fallback)
{
    while (size > 0) {
        uint8_t *out = nullptr;
        int outSize = 0;
        int used = av_parser_parse2(m_pParser, m_pCodecContext, &out, &outSize, data,
                                    static_cast<int>(std::min<uint32_t>(size, INT32_MAX)), key, key, 0);
        if (used < 0)
            break;
        data += used;
        size -= static_cast<uint32_t>(used);
        if (outSize <= 0)
            continue;
        m_pPacket->data = out;
        m_pPacket->size = outSize;
        // The key of the call whose bytes began this frame.
        m_pPacket->pts = m_pParser->pts;
        m_pPacket->dts = m_pParser->dts;
        SendPacket(fallback);
    }
}

void CFfdec::SendPacket(const Stamp &fallback)
{
    int rc = avcodec_send_packet(m_pCodecContext, m_pPacket);
    if (rc < 0) {
        ORX_LOG_ERROR("[%p] avcodec_send_packet failed, return %d", static_cast<void *>(this), rc);
        return;
    }
    for (;;) {
        rc = avcodec_receive_frame(m_pCodecContext, m_pFrame);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            ORX_LOG_ERROR("[%p] avcodec_receive_frame failed, return %d", static_cast<void *>(this), rc);
            break;
        }
        ++m_nDecoded;
        Stamp stamp = fallback;
        const auto found = m_stamps.find(m_pFrame->pts);
        if (m_pFrame->pts != AV_NOPTS_VALUE && found != m_stamps.end())
            stamp = found->second;
        CYUVFrame *picture = TakePicture();
        av_frame_unref(m_pFrame);
        if (!picture)
            continue;
        picture->m_nFrameType = stamp.frameType;
        picture->m_ullTimeStamp = stamp.timeStamp;
        picture->m_nPts = stamp.pts;
        m_pCallback(picture, m_pUser);
    }
}

int CFfdec::GetBuffer(AVCodecContext *context, AVFrame *frame, int flags)
{
    auto *self = static_cast<CFfdec *>(context->opaque);
    if (!self || !(context->codec->capabilities & AV_CODEC_CAP_DR1) || !IsDrawnFormat(frame->format) ||
        frame->width <= 0 || frame->height <= 0)
        return avcodec_default_get_buffer2(context, frame, flags);
    std::lock_guard<std::mutex> lock(self->m_poolMutex);
    if ((!self->m_pPool || frame->format != self->m_nPoolFormat || frame->width != self->m_nPoolWidth ||
         frame->height != self->m_nPoolHeight) &&
        !self->MakePool(context, frame->format, frame->width, frame->height))
        return AVERROR(ENOMEM);
    AVBufferRef *buffer = self->m_pPool->Get();
    if (!buffer)
        return AVERROR(ENOMEM);
    frame->buf[0] = buffer;
    for (int i = 0; i < 4; ++i) {
        frame->data[i] = self->m_poolLines[i] ? buffer->data + self->m_poolOffsets[i] : nullptr;
        frame->linesize[i] = self->m_poolLines[i];
    }
    frame->extended_data = frame->data;
    return 0;
}

// Line sizes and plane heights as libavcodec's own pool lays them out for the codec (rounded
// up to its alignment); the planes follow one another in one buffer. Called under the lock.
bool CFfdec::MakePool(AVCodecContext *context, int format, int width, int height)
{
    const AVPixelFormat pixels = static_cast<AVPixelFormat>(format);
    int w = width, h = height;
    int align[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(context, &w, &h, align);
    int lines[4] = {};
    for (;;) {
        if (av_image_fill_linesizes(lines, pixels, w) < 0)
            return false;
        bool aligned = true;
        for (int i = 0; i < 4; ++i)
            aligned = aligned && (align[i] <= 0 || lines[i] % align[i] == 0);
        if (aligned)
            break;
        w += w & ~(w - 1);
    }
    ptrdiff_t wide[4] = {lines[0], lines[1], lines[2], lines[3]};
    size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, pixels, h, wide) < 0)
        return false;
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        m_poolOffsets[i] = at;
        if (sizes[i])
            at = AlignUp(at + sizes[i] + kPlaneTail);
    }
    if (at == 0 || at > RC_MAX_BLOCK_SIZE)
        return false;
    ClosePool();
    m_pPool = CPicturePool::Create(at, kIdleReserve);
    if (!m_pPool)
        return false;
    std::copy(lines, lines + 4, m_poolLines);
    m_nPoolFormat = format;
    m_nPoolWidth = width;
    m_nPoolHeight = height;
    ORX_LOG_INFO("[%p] picture pool %dx%d format %d: %zu bytes a buffer, line sizes %d/%d/%d",
                 static_cast<void *>(this), width, height, format, at, lines[0], lines[1], lines[2]);
    return true;
}

CYUVFrame *CFfdec::TakePicture()
{
    const int format = m_pFrame->format;
    int type;
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) {
        type = PIC_I420;
    } else if (format == AV_PIX_FMT_NV12) {
        type = PIC_NV12;
    } else {
        ORX_LOG_ERROR("[%p] not support m_pCodecContext->pix_fmt: %d", static_cast<void *>(this), format);
        return nullptr;
    }
    AVBufferRef *buffer = m_pFrame->buf[0];
    if (!buffer || m_pFrame->buf[1] || buffer->size > UINT32_MAX || m_pFrame->width <= 0 || m_pFrame->height <= 0)
        return CopyPicture(type);
    const size_t headroom = std::max<size_t>(m_nHeadroom > 0 ? static_cast<size_t>(m_nHeadroom) : 0,
                                             FrameHeadroom<CPooledPicture>());
    void *block = RcAlignedAllocWithContext(nullptr, headroom, 32);
    if (!block) {
        ORX_LOG_ERROR("[%p] RcAlignedAlloc of a picture's %zu bytes failed", static_cast<void *>(this), headroom);
        return nullptr;
    }
    CPooledPicture *picture = ConstructFrameInBlock<CPooledPicture>(block);
    picture->m_pData = buffer->data;
    picture->m_nDataLen = static_cast<uint32_t>(buffer->size);
    picture->m_nWidth = static_cast<uint32_t>(m_pFrame->width);
    picture->m_nHeight = static_cast<uint32_t>(m_pFrame->height);
    picture->m_nStride = static_cast<uint32_t>(std::max(m_pFrame->linesize[0], 0));
    picture->m_nType = type;
    picture->SetPlanes(m_pFrame->data, m_pFrame->linesize);
    // Every plane inside the one buffer, or the picture is not the pool's: copied instead.
    if (!picture->PlanesFit()) {
        picture->Release();
        return CopyPicture(type);
    }
    picture->m_pBuffer = av_buffer_ref(buffer);
    if (!picture->m_pBuffer) {
        picture->Release();
        return nullptr;
    }
    return picture;
}

CYUVFrame *CFfdec::CopyPicture(int type)
{
    const AVPixelFormat format = static_cast<AVPixelFormat>(m_pFrame->format);
    // The frame object lives in the headroom: never less than it needs.
    size_t headroom = std::max<size_t>(m_nHeadroom > 0 ? static_cast<size_t>(m_nHeadroom) : 0,
                                       FrameHeadroom<CYUVFrame>());
    int size = av_image_get_buffer_size(format, m_pFrame->width, m_pFrame->height, 1);
    if (size <= 0)
        return nullptr;
    void *block = RcAlignedAllocWithContext(nullptr, headroom + static_cast<size_t>(size), 32);
    if (!block) {
        ORX_LOG_ERROR("[%p] RcAlignedAlloc failed in function CFfdec::CopyPicture, Size is :%d ",
                      static_cast<void *>(this), static_cast<int>(headroom) + size);
        return nullptr;
    }
    uint8_t *pixels = static_cast<uint8_t *>(block) + headroom;
    if (av_image_copy_to_buffer(pixels, size, m_pFrame->data, m_pFrame->linesize, format, m_pFrame->width,
                                m_pFrame->height, 1) < 0) {
        RcRelease(block);
        return nullptr;
    }
    CYUVFrame *picture = ConstructFrameInBlock<CYUVFrame>(block);
    picture->m_pData = pixels;
    picture->m_nDataLen = static_cast<uint32_t>(size);
    picture->m_nWidth = picture->m_nStride = static_cast<uint32_t>(m_pFrame->width);
    picture->m_nHeight = static_cast<uint32_t>(m_pFrame->height);
    picture->m_nType = type;
    return picture;
}
