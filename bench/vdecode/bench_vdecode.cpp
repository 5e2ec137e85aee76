// 1080p H.264 decoding through CVdecodeService and the FFmpeg decoder (every frame already due,
// the pictures taken by a renderer that releases them), beside libavcodec's own decode loop
// (parser, send packet, receive frame) with the same four decode threads over the same access
// units, in alternating rounds of one run. The clip (twenty seconds of 1080p test picture, no
// B-frames) is made by ffmpeg at start-up and cut into access units with libavcodec's parser,
// as a source would hand them over. Beside them, the picture path's rotation and privacy blur
// per 1080p picture, against libavfilter in process (transpose=1, and the same
// scale-blur-scale chain) over the same raw frames. Counters: ms per clip (wall, and the
// process's CPU with the decode threads) or per picture of each side and the ratio (ours /
// FFmpeg's libraries); no process start on either side.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavfilter/avfilter.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/orx_appmanager.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/ffdec/ffdec.h"
#include "qvf/plugin/vdecode/vdecode_service.h"

#include "bench_pair.h"

namespace {

const char *kClip = "/tmp/bench_vdecode_1080p.h264";
const int kClipFrames = 500;

struct AccessUnit {
    std::vector<uint8_t> bytes;
    bool key;
};

std::vector<AccessUnit> &Clip()
{
    static std::vector<AccessUnit> units = [] {
        std::vector<AccessUnit> out;
        std::string cmd = std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v ") +
                          std::to_string(kClipFrames) +
                          " -c:v libx264 -preset veryfast -bf 0 -g 25 -pix_fmt yuv420p -f h264 " + kClip;
        if (std::system(cmd.c_str()) != 0)
            return out;
        std::ifstream in(kClip, std::ios::binary);
        std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        AVCodecParserContext *parser = av_parser_init(AV_CODEC_ID_H264);
        AVCodecContext *ctx = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
        const uint8_t *p = all.data();
        int left = static_cast<int>(all.size());
        while (true) {
            uint8_t *unit = nullptr;
            int size = 0;
            int used = av_parser_parse2(parser, ctx, &unit, &size, p, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            p += used;
            left -= used;
            if (size > 0)
                out.push_back({std::vector<uint8_t>(unit, unit + size), parser->key_frame == 1});
            if (left == 0 && size == 0)
                break;
            if (left == 0 && used == 0)
                break;
        }
        av_parser_close(parser);
        avcodec_free_context(&ctx);
        return out;
    }();
    return units;
}

// The chain's video renderer: releases every picture it is given.
class CNullRender : public IOrxTask {
public:
    int Init() override { return 0; }
    int Exit() override { return 0; }
    int Exit_i() override { return 0; }
    int PostOrxMessage(COrxMsg *msg, bool) override
    {
        CDecodedVideoFrameMsg frame;
        if (msg->GetMsgType() == CDecodedVideoFrameMsg::kMsgType && QVF_MSG::DecodeOrxMsgBody(msg, frame) == 0 &&
            frame.m_pFrame.m_ptr) {
            static_cast<CMediaFrame *>(frame.m_pFrame.m_ptr)->Release();
            ++pictures;
        }
        ORX::FreeOrxMsg(msg);
        return 0;
    }
    int SetTimer(COrxServiceTimerHandler *, unsigned int, bool) override { return 0; }
    int CancelTimer(COrxServiceTimerHandler *) override { return 0; }
    void ResetTimerInterval(COrxServiceTimerHandler *, unsigned int) override {}
    long pictures = 0;
};

// The service on the benchmark's thread: it runs the decode steps and the posted pictures.
class CBenchVdecode : public CVdecodeService {
public:
    using CVdecodeService::CVdecodeService;
    void Drain()
    {
        COrxMsgBlock block;
        while (TakeLeftBlock(block))
            ProcessMessage(block);
    }
    void SleepMs(unsigned) override {}
};

COrxMsgAddr Addr(short type, short id)
{
    COrxMsgAddr a;
    a.SetTaskType(type);
    a.SetTaskID(id);
    return a;
}

template <class T>
void Deliver(CVdecodeService *svc, const T &rec)
{
    COrxMsg *msg = QVF_MSG::NewRecordMsg(QVF_MSG::BinarySize(rec), T::kMsgType, 15274, 1, Addr(15266, 1));
    QVF_MSG::EncodeBinary(rec, msg->GetMessageBodyPtr());
    svc->OnOrxServiceMessage(msg);
    ORX::FreeOrxMsg(msg);
}

// This program's node (made once, never destroyed: task threads may outlive main's objects).
void EnsureNode()
{
    static COrxAppManager *app = [] {
        auto *a = new COrxAppManager;
        a->SetNodeType(1831);
        a->SetNodeID(1);
        COrxAppManager::Instance(a);
        return a;
    }();
    (void)app;
}

// One pass of the clip through a fresh service (its decoder opened and closed inside).
void ServicePass(CVdecodeAllocatorMap &map, const std::vector<AccessUnit> &clip)
{
    auto *svc = new CBenchVdecode(map);
    svc->SetTaskType(QVF_VDECODE_TASK_TYPE);
    svc->SetTaskID(1);
    svc->SetVideoRenderAddr(Addr(QVF_VIDEO_RENDER_TASK_TYPE, 1));
    svc->SetRequesterAddr(Addr(QVF_VIDEO_RENDER_TASK_TYPE, 1));
    svc->SetManagerAddr(Addr(QVF_VIDEO_RENDER_TASK_TYPE, 1));
    CInitMediaReq init;
    init.m_nVideoType = VIDEO_TYPE_H264;
    Deliver(svc, init);
    uint32_t now = TuGetTickCount();
    for (size_t i = 0; i < clip.size(); ++i) {
        const AccessUnit &au = clip[i];
        void *buf = ACE_OS::malloc(sizeof(CRawVideoFrameHead) + au.bytes.size());
        CRawVideoFrameHead *head = new (buf) CRawVideoFrameHead();
        head->nSize = static_cast<uint32_t>(au.bytes.size());
        head->nFrameType = au.key ? FRAME_TYPE_IDR : FRAME_TYPE_P;
        head->ullTimeStamp = i * 3600;
        head->nPts = now;
        std::memcpy(CRawVideoFrameHead::Payload(buf), au.bytes.data(), au.bytes.size());
        CRawVideoFrameMsg raw;
        raw.m_pFrame.m_ptr = buf;
        Deliver(svc, raw);
        svc->OnTimer();
        svc->Drain();
    }
    while (svc->GetQueueLength() > 0) {
        svc->OnTimer();
        svc->Drain();
    }
    delete svc;
}

// libavcodec's own loop over the same access units: a fresh context with four threads, each
// unit through the parser and decoded, no flush at the end (a live decoder is never flushed).
// Pictures out.
long LibavcodecPass(const std::vector<AccessUnit> &clip)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 4;
    long pictures = 0;
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        AVCodecParserContext *parser = av_parser_init(AV_CODEC_ID_H264);
        AVPacket *pkt = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        for (const AccessUnit &au : clip) {
            const uint8_t *p = au.bytes.data();
            int left = static_cast<int>(au.bytes.size());
            while (left > 0) {
                uint8_t *out = nullptr;
                int outSize = 0;
                int used = av_parser_parse2(parser, ctx, &out, &outSize, p, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
                if (used < 0)
                    break;
                p += used;
                left -= used;
                if (outSize <= 0)
                    continue;
                pkt->data = out;
                pkt->size = outSize;
                if (avcodec_send_packet(ctx, pkt) < 0)
                    continue;
                while (avcodec_receive_frame(ctx, frame) == 0) {
                    ++pictures;
                    av_frame_unref(frame);
                }
            }
        }
        av_frame_free(&frame);
        av_packet_free(&pkt);
        av_parser_close(parser);
    }
    avcodec_free_context(&ctx);
    return pictures;
}

void BM_VdecodeService_VsLibavcodec(benchmark::State &state)
{
    EnsureNode();
    std::vector<AccessUnit> &clip = Clip();
    if (clip.empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    static CNullRender render;
    static bool registered =
        CDispatcherCenter::LazyInstance()->RegistOrxTask(&render, QVF_VIDEO_RENDER_TASK_TYPE, 1, false) == 0;
    (void)registered;
    CFfdecAllocator allocator;
    CVdecodeAllocatorMap map{{0, &allocator}};
    ServicePass(map, clip);  // warm: FFmpeg's one-time start on both sides
    LibavcodecPass(clip);
    orxbench::CPair time, cpu;
    long oursOut = 0, peerOut = 0;
    for (auto _ : state) {
        long before = render.pictures;
        double c0 = orxbench::ProcessCpu(), t0 = orxbench::Now();
        ServicePass(map, clip);
        double t1 = orxbench::Now(), c1 = orxbench::ProcessCpu();
        peerOut += LibavcodecPass(clip);
        double t2 = orxbench::Now(), c2 = orxbench::ProcessCpu();
        oursOut += render.pictures - before;
        time.Add(t1 - t0, t2 - t1);
        cpu.Add(c1 - c0, c2 - c1);
    }
    const double n = static_cast<double>(state.iterations());
    time.Report(state, "clip_ms", n, 1e3);
    cpu.Report(state, "cpu_ms", n, 1e3);
    state.counters["frames_in_per_clip"] = static_cast<double>(clip.size());
    state.counters["pictures_out_ours"] = static_cast<double>(oursOut) / n;
    state.counters["pictures_out_peer"] = static_cast<double>(peerOut) / n;
}
BENCHMARK(BM_VdecodeService_VsLibavcodec)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---------------------------------------------------------------- picture transforms

const char *kRawClip = "/tmp/bench_vdecode_1080p.yuv";
const int kRawFrames = 100;
const size_t kFrameBytes = 1920 * 1080 * 3 / 2;

const std::vector<uint8_t> &RawClip()
{
    static std::vector<uint8_t> bytes = [] {
        std::string cmd = std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v ") +
                          std::to_string(kRawFrames) + " -pix_fmt yuv420p -f rawvideo " + kRawClip;
        if (std::system(cmd.c_str()) != 0)
            return std::vector<uint8_t>();
        std::ifstream in(kRawClip, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

// libavfilter in process: one graph over 1080p I420 frames, fed and drained a frame at a time.
class CFilterGraph {
public:
    explicit CFilterGraph(const std::string &chain)
    {
        m_graph = avfilter_graph_alloc();
        const std::string args = "video_size=1920x1080:pix_fmt=" + std::to_string(AV_PIX_FMT_YUV420P) +
                                 ":time_base=1/25:pixel_aspect=1/1";
        if (avfilter_graph_create_filter(&m_src, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr,
                                         m_graph) < 0 ||
            avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                         m_graph) < 0)
            return;
        AVFilterInOut *outputs = avfilter_inout_alloc();
        AVFilterInOut *inputs = avfilter_inout_alloc();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = m_src;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = m_sink;
        m_ok = avfilter_graph_parse_ptr(m_graph, chain.c_str(), &inputs, &outputs, nullptr) >= 0 &&
               avfilter_graph_config(m_graph, nullptr) >= 0;
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        m_in = av_frame_alloc();
        m_out = av_frame_alloc();
    }
    ~CFilterGraph()
    {
        av_frame_free(&m_in);
        av_frame_free(&m_out);
        avfilter_graph_free(&m_graph);
    }
    bool Ok() const { return m_ok; }
    // One picture in (copied into a fresh frame, as the service copies into a fresh block), one
    // out; false on an error.
    bool Filter(const uint8_t *i420)
    {
        m_in->format = AV_PIX_FMT_YUV420P;
        m_in->width = 1920;
        m_in->height = 1080;
        m_in->pts = m_pts++;
        if (av_frame_get_buffer(m_in, 32) < 0)
            return false;
        const uint8_t *planes[3] = {i420, i420 + 1920 * 1080, i420 + 1920 * 1080 * 5 / 4};
        const int strides[3] = {1920, 960, 960};
        av_image_copy(m_in->data, m_in->linesize, planes, strides, AV_PIX_FMT_YUV420P, 1920, 1080);
        if (av_buffersrc_add_frame(m_src, m_in) < 0)
            return false;
        if (av_buffersink_get_frame(m_sink, m_out) < 0)
            return false;
        av_frame_unref(m_out);
        return true;
    }

private:
    AVFilterGraph *m_graph = nullptr;
    AVFilterContext *m_src = nullptr;
    AVFilterContext *m_sink = nullptr;
    AVFrame *m_in = nullptr;
    AVFrame *m_out = nullptr;
    int64_t m_pts = 0;
    bool m_ok = false;
};

// One decoded 1080p picture through the service's picture path (rotation 1, or the blur), as a
// decoder hands it over (the copy into a fresh picture block is part of each step), then the
// same picture through libavfilter.
void PicturePath(benchmark::State &state, bool blur, const std::string &chain)
{
    const std::vector<uint8_t> &raw = RawClip();
    if (raw.size() < kFrameBytes) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    EnsureNode();
    static CNullRender *render = [] {
        auto *r = new CNullRender;
        CDispatcherCenter::LazyInstance()->RegistOrxTask(r, QVF_VIDEO_RENDER_TASK_TYPE, 2, false);
        return r;
    }();
    (void)render;
    CVdecodeAllocatorMap none;
    auto *svc = new CBenchVdecode(none);
    svc->SetTaskType(QVF_VDECODE_TASK_TYPE);
    svc->SetTaskID(2);
    svc->SetVideoRenderAddr(Addr(QVF_VIDEO_RENDER_TASK_TYPE, 2));
    svc->SetRequesterAddr(Addr(QVF_VIDEO_RENDER_TASK_TYPE, 2));
    svc->SetManagerAddr(Addr(QVF_VIDEO_RENDER_TASK_TYPE, 2));
    CInitMediaReq init;
    init.m_nVideoType = VIDEO_TYPE_UNKNOWN;
    init.m_nBoxblur = blur ? 1 : 0;
    Deliver(svc, init);
    if (!blur)
        Deliver(svc, CSetVideoRotateReq());
    CFilterGraph graph(chain);
    if (!graph.Ok()) {
        state.SkipWithError("libavfilter cannot build the graph");
        delete svc;
        return;
    }
    auto ours = [&](const uint8_t *src) {
        void *block = RcAlignedAllocWithContext(nullptr, FrameHeadroom<CYUVFrame>() + kFrameBytes, 32);
        CYUVFrame *pic = ConstructFrameInBlock<CYUVFrame>(block);
        pic->m_pData = static_cast<uint8_t *>(block) + FrameHeadroom<CYUVFrame>();
        pic->m_nDataLen = kFrameBytes;
        pic->m_nWidth = pic->m_nStride = 1920;
        pic->m_nHeight = 1080;
        pic->m_nType = PIC_I420;
        std::memcpy(pic->m_pData, src, kFrameBytes);
        g_DecodedCallback(pic, svc);
        svc->Drain();
    };
    ours(raw.data());  // warm
    graph.Filter(raw.data());
    orxbench::CPair time;
    size_t frame = 0;
    for (auto _ : state) {
        const uint8_t *src = raw.data() + (frame++ % kRawFrames) * kFrameBytes;
        double t0 = orxbench::Now();
        ours(src);
        double t1 = orxbench::Now();
        if (!graph.Filter(src)) {
            state.SkipWithError("libavfilter failed");
            break;
        }
        double t2 = orxbench::Now();
        time.Add(t1 - t0, t2 - t1);
    }
    time.Report(state, "picture_ms", static_cast<double>(state.iterations()), 1e3);
    delete svc;
}

void BM_ServiceRotate1080p_VsLibavfilter(benchmark::State &state) { PicturePath(state, false, "transpose=1"); }
BENCHMARK(BM_ServiceRotate1080p_VsLibavfilter)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ServiceBlur1080p_VsLibavfilter(benchmark::State &state)
{
    PicturePath(state, true,
                "scale=180:240:flags=neighbor,boxblur=lr=4:lp=2:cr=4:cp=2,scale=1920:1080:flags=neighbor");
}
BENCHMARK(BM_ServiceBlur1080p_VsLibavfilter)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
