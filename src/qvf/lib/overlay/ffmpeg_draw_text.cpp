/*
 * Runs a libavfilter graph, described by a text, over the top rows of a picture and leaves the
 * result in the picture itself. Build makes the graph (buffer source, the described filters,
 * buffer sink) for one width, pixel format and band height. Apply then lends the band's rows to
 * the source, pulls one frame from the sink and lets CopyBack bring over whatever was not drawn in
 * place. The rows belong to the picture, so no reference to them may outlive Apply;
 * m_bBandReleased tracks that, and a graph that keeps one is freed.
 */
#include "qvf/lib/overlay/ffmpeg_draw_text.h"

#include <cstdio>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <libyuv/planar_functions.h>

#include "orx/log/orx_log.h"
#include "qvf/lib/avcommon/ffmpeg_mgr.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/media_frame/media_frame.h"

namespace {

const int kBandHeightProperty = 4;
// Rows in the band when the system property reads 0.
const int kDefaultBandHeight = 64;

}  // namespace

// A failed frame allocation is not reported here; Apply checks both frames and returns -1.
CFFmpegDrawText::CFFmpegDrawText() : m_pInput(av_frame_alloc()), m_pOutput(av_frame_alloc())
{
    int32_t band = tbasic_get_system_property(kBandHeightProperty);
    m_nBandHeight = band != 0 ? band : kDefaultBandHeight;
}

CFFmpegDrawText::~CFFmpegDrawText()
{
    FreeGraph();
    av_frame_free(&m_pInput);
    av_frame_free(&m_pOutput);
}

// Both planar 4:2:0 types map to one FFmpeg format. An unlisted type gives AV_PIX_FMT_NONE, and
// Apply turns such pictures away before it asks.
int CFFmpegDrawText::ToAvPixelFormat(int picType)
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

// The graph owns its filter contexts, so the source and sink pointers die with it and are only
// cleared.
void CFFmpegDrawText::FreeGraph()
{
    if (m_pGraph)
        avfilter_graph_free(&m_pGraph);
    m_pSource = m_pSink = nullptr;
}

// Returns 0 or more on success, otherwise the FFmpeg error code, or -1 where no code exists. After
// a failure m_pGraph is null, which makes Apply return -1, though the settings are still stored.
int CFFmpegDrawText::Build(const FilterSettings &s)
{
    tbaisc_printf(TBASIC_TRACE_LEVEL,
                  "Filter info: Width:[%d] Height:[%d] Fps:[%d] PixelFormat:[%d] AspectX:[%d] AspectY:[%d] CmdParam:[%s]",
                  s.nWidth, s.nHeight, s.nFps, s.nPixelType, s.nAspectX, s.nAspectY, s.strDescription.c_str());
    int result = -1;
    AVFilterGraph *graph = nullptr;
    AVFilterInOut *outputs = nullptr;
    AVFilterInOut *inputs = nullptr;
    CFFmpegMgr::instance()->AvRegisterAll();
    const AVFilter *source = avfilter_get_by_name("buffer");
    const AVFilter *sink = avfilter_get_by_name("buffersink");
    int format = ToAvPixelFormat(s.nPixelType);
    // Runs once; each break leads to the shared cleanup below.
    do {
        if (!source || !sink) {
            tbaisc_printf(TBASIC_TRACE_LEVEL, "avfilter: avfilter_get_by_name Fail.");
            break;
        }
        outputs = avfilter_inout_alloc();
        inputs = avfilter_inout_alloc();
        graph = avfilter_graph_alloc();
        if (!outputs || !inputs || !graph) {
            tbaisc_printf(TBASIC_TRACE_LEVEL, "avfilter: Alloc Fail.");
            break;
        }
        // FFmpeg 5.1's buffer source refuses an aspect of 0/0; 0/1 is its "unknown".
        int aspectY = s.nAspectY != 0 ? s.nAspectY : 1;
        char args[256];
        // The height is the band's, not the picture's: 1920x1080 I420 at 25 fps with a band of 64
        // and aspect 0/0 gives "video_size=1920x64:pix_fmt=0:time_base=1/25:pixel_aspect=0/1".
        std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", s.nWidth,
                      m_nBandHeight, format, 1, s.nFps, s.nAspectX, aspectY);
        m_strSourceArgs = args;
        tbaisc_printf(TBASIC_TRACE_LEVEL, "%s", args);
        int rc = avfilter_graph_create_filter(&m_pSource, source, "in", args, nullptr, graph);
        if (rc < 0) {
            ORX_LOG_ERROR("avfilter:Cannot create buffer source");
            tbaisc_printf(TBASIC_TRACE_LEVEL, "avfilter:Cannot create buffer source");
            result = rc;
            break;
        }
        tbaisc_printf(TBASIC_TRACE_LEVEL, "out format %d", format);
        rc = avfilter_graph_create_filter(&m_pSink, sink, "out", nullptr, nullptr, graph);
        if (rc < 0) {
            ORX_LOG_ERROR("Cannot create buffer sink");
            result = rc;
            break;
        }
        // The sink accepts only the input's format, so CopyBack can copy plane by plane without
        // converting. AV_PIX_FMT_NONE ends the list.
        enum AVPixelFormat formats[] = {static_cast<AVPixelFormat>(format), AV_PIX_FMT_NONE};
        rc = av_opt_set_int_list(m_pSink, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
        if (rc < 0) {
            ORX_LOG_ERROR("Cannot set pix fmt buffer sink");
            tbaisc_printf(TBASIC_TRACE_LEVEL, "avfilter:Cannot set pix fmt buffer sink");
            result = rc;
            break;
        }
        // The names are seen from the description's side: the source's open output feeds its [in]
        // label, and its [out] label feeds the sink. They are duplicated because
        // avfilter_inout_free frees them.
        outputs->name = av_strdup("in");
        outputs->filter_ctx = m_pSource;
        outputs->pad_idx = 0;
        outputs->next = nullptr;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = m_pSink;
        inputs->pad_idx = 0;
        inputs->next = nullptr;
        tbaisc_printf(TBASIC_TRACE_LEVEL, "avfilter: %s", s.strDescription.c_str());
        // The parser takes both lists by address and updates them, so the frees below release only
        // what is left.
        rc = avfilter_graph_parse_ptr(graph, s.strDescription.c_str(), &inputs, &outputs, nullptr);
        if (rc < 0) {
            char text[256];
            av_strerror(rc, text, sizeof text);
            ORX_LOG_ERROR("avfilter_graph_parse_ptr failed %s, error %s", s.strDescription.c_str(), text);
            tbaisc_printf(TBASIC_TRACE_LEVEL, "avfilter:avfilter_graph_parse_ptr failed %s, errcode:%d error %s",
                          s.strDescription.c_str(), rc, text);
            result = rc;
            break;
        }
        // Checks the links and settles formats and sizes; the graph can't take frames before this.
        result = avfilter_graph_config(graph, nullptr);
        if (result < 0) {
            ORX_LOG_ERROR("avfilter_graph_config failed");
            tbaisc_printf(TBASIC_TRACE_LEVEL, "avfilter:avfilter_graph_config failed");
        }
    } while (false);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    // Freeing the graph also sets the local pointer to null, and that null is what m_pGraph gets.
    if (result < 0 && graph) {
        avfilter_graph_free(&graph);
        m_pSource = m_pSink = nullptr;
    }
    m_pGraph = graph;
    m_settings = s;
    return result;
}

int CFFmpegDrawText::Apply(CYUVFrame *picture)
{
    if (!m_pGraph || !picture || !m_pInput || !m_pOutput)
        return -1;
    // The plane count follows the layout: Y, U and V apart for I420, Y and interleaved chroma for
    // NV12 and NV21.
    int type = picture->m_nType;
    int planes;
    if (type == PIC_I420 || type == PIC_YUV420P_ALT)
        planes = 3;
    else if (type == PIC_NV12 || type == PIC_NV21)
        planes = 2;
    else
        return -1;
    // The source would read the band's rows out of a shorter picture.
    if (m_nBandHeight <= 0 || picture->m_nHeight < static_cast<uint32_t>(m_nBandHeight))
        return -1;
    av_frame_unref(m_pInput);
    for (int i = 0; i < planes; ++i) {
        m_pInput->data[i] = picture->GetPlane(i);
        m_pInput->linesize[i] = picture->GetLineSize(i);
    }
    m_pInput->width = static_cast<int>(picture->m_nWidth);
    m_pInput->height = m_nBandHeight;
    m_pInput->format = ToAvPixelFormat(type);
    // The band's rows go in as a buffer of their own that only this frame holds: libavfilter sees
    // it writable and a filter that works in place (drawtext) draws straight into the picture, no
    // copy in or out. The buffer never frees the rows; its release only tells us that the graph
    // let go of them.
    m_bBandReleased = false;
    // Counts the rows of plane 0 only: a line size of 1920 and a band of 64 give 122880 bytes.
    const size_t bandBytes = static_cast<size_t>(picture->GetLineSize(0)) * m_nBandHeight;
    m_pInput->buf[0] =
        av_buffer_create(picture->GetPlane(0), bandBytes, &CFFmpegDrawText::OnBandReleased, &m_bBandReleased, 0);
    // A failed av_buffer_create never calls the release callback, so this path returns before the
    // check of m_bBandReleased.
    if (!m_pInput->buf[0]) {
        av_frame_unref(m_pInput);
        return -1;
    }
    int result = -1;
    // With flags 0 the source takes over the frame's reference and resets m_pInput; on an error
    // the frame stays as it was, and the unref below drops it.
    if (av_buffersrc_add_frame_flags(m_pSource, m_pInput, 0) < 0) {
        tbaisc_printf(TBASIC_TRACE_LEVEL, "Error while add frame.\n");
    } else if (av_buffersink_get_frame(m_pSink, m_pOutput) >= 0) {
        result = CopyBack(picture, planes);
        // A frame drawn in place refers to the band's buffer, so it has to go before
        // m_bBandReleased is read, but only after CopyBack has used it.
        av_frame_unref(m_pOutput);
    }
    av_frame_unref(m_pInput);
    if (!m_bBandReleased) {
        // A filter still holds the picture's rows (one that queues frames): the picture goes back
        // to its pool now, so the graph goes, and with it the reference.
        ORX_LOG_ERROR("avfilter: the graph kept a picture, freed");
        FreeGraph();
        // With the graph gone, later calls return -1 until Build succeeds again.
        return -1;
    }
    return result;
}

// Called by libavutil when the last reference to the band's buffer goes, be it in Apply, inside a
// filter or in FreeGraph. opaque points to m_bBandReleased.
void CFFmpegDrawText::OnBandReleased(void *opaque, uint8_t *)
{
    *static_cast<bool *>(opaque) = true;
}

// Returns 0 when the picture holds the result, -1 when it doesn't fit or a copy fails. An output
// smaller than the picture lands in its top left corner, and the rest keeps its pixels.
int CFFmpegDrawText::CopyBack(CYUVFrame *picture, int planes)
{
    int w = m_pOutput->width;
    int h = m_pOutput->height;
    if (w > static_cast<int>(picture->m_nWidth) || h > static_cast<int>(picture->m_nHeight))
        return -1;  // a description that grew the picture: nothing fits back
    // Both address and line size must match in each plane; a filter that allocated its own frame
    // fails this and is copied below.
    bool inPlace = true;
    for (int i = 0; i < planes; ++i)
        inPlace = inPlace && m_pOutput->data[i] == picture->GetPlane(i) &&
                  m_pOutput->linesize[i] == picture->GetLineSize(i);
    if (inPlace)
        return 0;  // drawn into the picture's own rows
    // The buffer's start is compared, not data[0], which a crop moves: 8 rows down at a line size
    // of 1920, data[0] lies 15360 bytes further on while the buffer still starts at the picture's
    // plane 0.
    if (m_pOutput->buf[0] && m_pOutput->buf[0]->data == picture->GetPlane(0)) {
        // Rows of the picture itself, moved (a crop): copied out first, the copy back would overlap.
        AVFrame *copy = av_frame_alloc();
        if (!copy)
            return -1;
        // av_frame_get_buffer sizes its planes from these three fields.
        copy->format = m_pOutput->format;
        copy->width = w;
        copy->height = h;
        if (av_frame_get_buffer(copy, 0) < 0 || av_frame_copy(copy, m_pOutput) < 0) {
            av_frame_free(&copy);
            return -1;
        }
        // av_frame_move_ref doesn't release what its target holds, so the reference to the band is
        // dropped first. Without that Apply would find the band unreleased and free the graph.
        av_frame_unref(m_pOutput);
        av_frame_move_ref(m_pOutput, copy);
        av_frame_free(&copy);
    }
    // Interleaved chroma has rows as many bytes wide as luma but half as many of them: 1920x64
    // luma goes with 1920x32 chroma. I420Copy halves the chroma size itself.
    if (planes == 2) {
        libyuv::CopyPlane(m_pOutput->data[0], m_pOutput->linesize[0], picture->GetPlane(0), picture->GetLineSize(0), w,
                          h);
        libyuv::CopyPlane(m_pOutput->data[1], m_pOutput->linesize[1], picture->GetPlane(1), picture->GetLineSize(1), w,
                          h / 2);
    } else {
        libyuv::I420Copy(m_pOutput->data[0], m_pOutput->linesize[0], m_pOutput->data[1], m_pOutput->linesize[1],
                         m_pOutput->data[2], m_pOutput->linesize[2], picture->GetPlane(0), picture->GetLineSize(0),
                         picture->GetPlane(1), picture->GetLineSize(1), picture->GetPlane(2), picture->GetLineSize(2),
                         w, h);
    }
    return 0;
}
