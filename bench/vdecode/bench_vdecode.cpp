// Frames per second of 1080p H.264 through CVdecodeService and the FFmpeg decoder (every
// frame already due, the pictures taken by a renderer that releases them), beside
// `ffmpeg -threads 4 -i clip -f null -` decoding the same clip. The clip (twenty seconds of
// 1080p test picture, no B-frames) is made by ffmpeg at start-up and cut into access units
// with libavcodec's parser, as a source would hand them over. Beside them, the picture path's
// rotation and privacy blur per 1080p picture, with ffmpeg's transpose=1 and the same
// scale-blur-scale chain over the same raw frames.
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
}

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/orx_appmanager.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/ffdec/ffdec.h"
#include "qvf/plugin/vdecode/vdecode_service.h"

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

void BM_VdecodeServiceFfdec(benchmark::State &state)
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
    long pictures = 0;
    for (auto _ : state) {
        auto *svc = new CBenchVdecode(map);
        svc->SetTaskType(QVF_VDECODE_TASK_TYPE);
        svc->SetTaskID(1);
        svc->SetVideoRenderAddr(Addr(QVF_VIDEO_RENDER_TASK_TYPE, 1));
        svc->SetRequesterAddr(Addr(QVF_VIDEO_RENDER_TASK_TYPE, 1));
        svc->SetManagerAddr(Addr(QVF_VIDEO_RENDER_TASK_TYPE, 1));
        CInitMediaReq init;
        init.m_nVideoType = VIDEO_TYPE_H264;
        Deliver(svc, init);
        long before = render.pictures;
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
        // Frames taken by the decoder: a live decoder is never flushed, so its last few
        // pictures stay inside (ffmpeg's count below is its whole clip).
        pictures += static_cast<long>(clip.size());
        state.counters["pictures_out"] = static_cast<double>(render.pictures - before);
        delete svc;
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VdecodeServiceFfdec)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_Ffmpeg4Threads(benchmark::State &state)
{
    if (Clip().empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    std::string cmd = std::string("ffmpeg -v error -threads 4 -i ") + kClip + " -f null -";
    long pictures = 0;
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        pictures += kClipFrames;
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Ffmpeg4Threads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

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

// One decoded 1080p picture through the service's picture path (rotation 1, or the blur), as a
// decoder hands it over: the copy into a fresh picture block is part of each step.
void PicturePath(benchmark::State &state, bool blur)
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
    size_t frame = 0;
    for (auto _ : state) {
        void *block = RcAlignedAllocWithContext(nullptr, FrameHeadroom<CYUVFrame>() + kFrameBytes, 32);
        CYUVFrame *pic = ConstructFrameInBlock<CYUVFrame>(block);
        pic->m_pData = static_cast<uint8_t *>(block) + FrameHeadroom<CYUVFrame>();
        pic->m_nDataLen = kFrameBytes;
        pic->m_nWidth = pic->m_nStride = 1920;
        pic->m_nHeight = 1080;
        pic->m_nType = PIC_I420;
        std::memcpy(pic->m_pData, raw.data() + (frame++ % kRawFrames) * kFrameBytes, kFrameBytes);
        g_DecodedCallback(pic, svc);
        svc->Drain();
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    delete svc;
}

void BM_ServiceRotate1080p(benchmark::State &state) { PicturePath(state, false); }
BENCHMARK(BM_ServiceRotate1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ServiceBlur1080p(benchmark::State &state) { PicturePath(state, true); }
BENCHMARK(BM_ServiceBlur1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// ffmpeg filtering the same raw frames (process start-up included, spread over the frames).
void FfmpegFilter(benchmark::State &state, const std::string &filter)
{
    if (RawClip().size() < kFrameBytes) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    std::string cmd = std::string("ffmpeg -v error -f rawvideo -pix_fmt yuv420p -s 1920x1080 -i ") + kRawClip +
                      " -vf \"" + filter + "\" -f null -";
    long frames = 0;
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        frames += kRawFrames;
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_FfmpegTranspose1080p(benchmark::State &state) { FfmpegFilter(state, "transpose=1"); }
BENCHMARK(BM_FfmpegTranspose1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FfmpegBlurChain1080p(benchmark::State &state)
{
    FfmpegFilter(state, "scale=180:240:flags=neighbor,boxblur=lr=4:lp=2:cr=4:cp=2,scale=1920:1080:flags=neighbor");
}
BENCHMARK(BM_FfmpegBlurChain1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
