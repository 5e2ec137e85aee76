// The OSD text of the video capture service: one 1080p NV12 picture through
// CCaptureVideo::VideoDataCallback with a drawtext description (DejaVu Sans, the same text and
// font as the peer; only the 64-row band passes the filter, drawn in place), beside libavfilter's
// drawtext over the whole 1920 x 1080 picture (buffer -> drawtext -> buffersink, built once).
// Rounds alternate; counters: milliseconds per picture on each side and their ratio (the goal is
// ours at a fifth of the peer's time or less).
//
// The peer runs two ways (the argument):
//   0: as `ffmpeg -vf drawtext` runs a decoded picture: the picture is a reference-counted buffer
//      that its decoder still holds, so drawtext (which needs a writable picture) first copies it
//      whole into a buffer of the link's pool;
//   1: the picture handed over writable, drawn in place: drawtext alone, no copy (the floor: what
//      the text itself costs, which does not depend on the picture's height).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstring>
#include <string>
#include <vector>

#include "bench_node.h"
#include "bench_pair.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/plugin/vidgrab/vidgrab.h"

namespace {

const int W = 1920, H = 1080;
const char kText[] =
    "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text='Court 3 - Hearing 2026-114':"
    "x=16:y=12:fontsize=36:fontcolor=white:box=1:boxcolor=black@0.5";

// libavfilter's drawtext over whole pictures.
class CPeerGraph {
public:
    CPeerGraph()
    {
        m_graph = avfilter_graph_alloc();
        const std::string args = "video_size=" + std::to_string(W) + "x" + std::to_string(H) +
                                 ":pix_fmt=" + std::to_string(AV_PIX_FMT_NV12) + ":time_base=1/25:pixel_aspect=1/1";
        AVFilterInOut *out = avfilter_inout_alloc(), *in = avfilter_inout_alloc();
        avfilter_graph_create_filter(&m_src, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, m_graph);
        avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, m_graph);
        out->name = av_strdup("in");
        out->filter_ctx = m_src;
        in->name = av_strdup("out");
        in->filter_ctx = m_sink;
        m_ok = avfilter_graph_parse_ptr(m_graph, kText, &in, &out, nullptr) >= 0 &&
               avfilter_graph_config(m_graph, nullptr) >= 0;
        avfilter_inout_free(&in);
        avfilter_inout_free(&out);
        m_in = av_frame_alloc();
        m_out = av_frame_alloc();
    }
    ~CPeerGraph()
    {
        av_frame_free(&m_in);
        av_frame_free(&m_out);
        avfilter_graph_free(&m_graph);
    }
    bool Ok() const { return m_ok; }
    void Run(uint8_t *picture, bool inPlace)
    {
        m_in->buf[0] = av_buffer_create(picture, W * H * 3 / 2, NoFree, nullptr, 0);
        if (!inPlace)
            m_held = av_buffer_ref(m_in->buf[0]);  // the decoder's own reference
        m_in->data[0] = picture;
        m_in->linesize[0] = W;
        m_in->data[1] = picture + W * H;
        m_in->linesize[1] = W;
        m_in->width = W;
        m_in->height = H;
        m_in->format = AV_PIX_FMT_NV12;
        if (av_buffersrc_add_frame_flags(m_src, m_in, 0) >= 0 && av_buffersink_get_frame(m_sink, m_out) >= 0) {
            benchmark::DoNotOptimize(m_out->data[0]);
            m_lastInPlace = m_out->data[0] == picture;
            av_frame_unref(m_out);
        }
        av_frame_unref(m_in);
        av_buffer_unref(&m_held);
    }
    bool LastInPlace() const { return m_lastInPlace; }

private:
    AVFilterGraph *m_graph = nullptr;
    AVFilterContext *m_src = nullptr, *m_sink = nullptr;
    static void NoFree(void *, uint8_t *) {}

    AVFrame *m_in = nullptr, *m_out = nullptr;
    AVBufferRef *m_held = nullptr;
    bool m_ok = false;
    bool m_lastInPlace = false;
};

CYUVFrame *Picture()
{
    const size_t bytes = static_cast<size_t>(W) * H * 3 / 2;
    void *block = RcAlignedAllocWithContext(nullptr, FrameHeadroom<CYUVFrame>() + bytes, 32);
    CYUVFrame *f = ConstructFrameInBlock<CYUVFrame>(block);
    f->m_pData = static_cast<uint8_t *>(block) + FrameHeadroom<CYUVFrame>();
    f->m_nDataLen = static_cast<uint32_t>(bytes);
    f->m_nWidth = W;
    f->m_nHeight = H;
    f->m_nType = PIC_NV12;
    for (size_t i = 0; i < bytes; ++i)
        f->m_pData[i] = static_cast<uint8_t>(16 + i % 200);
    return f;
}

void BM_OsdBand1080p(benchmark::State &state)
{
    orxbench::Node();
    CCaptureVideo svc;
    svc.SetCaptureOsd(kText);
    CPeerGraph peer;
    if (!peer.Ok()) {
        state.SkipWithError("drawtext graph not built");
        return;
    }
    CYUVFrame *ours = Picture();
    CYUVFrame *theirs = Picture();
    const bool inPlace = state.range(0) == 1;
    svc.VideoDataCallback(ours);  // builds the graph
    peer.Run(theirs->m_pData, inPlace);
    if (peer.LastInPlace() != inPlace) {
        state.SkipWithError("the peer did not run the way asked");
        return;
    }
    orxbench::CPair pair;
    const int perRound = 10;
    for (auto _ : state) {
        double o = 0, p = 0;
        for (int r = 0; r < perRound; ++r) {
            double t0 = orxbench::Now();
            svc.VideoDataCallback(ours);
            o += orxbench::Now() - t0;
            t0 = orxbench::Now();
            peer.Run(theirs->m_pData, inPlace);
            p += orxbench::Now() - t0;
        }
        pair.Add(o, p);
    }
    pair.Report(state, "ms_per_picture", double(state.iterations()) * perRound, 1e3);
    svc.ServiceDeactive();
    ours->Release();
    theirs->Release();
}

}  // namespace

BENCHMARK(BM_OsdBand1080p)->ArgName("peer_in_place")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
