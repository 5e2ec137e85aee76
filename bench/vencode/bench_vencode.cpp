// Frames per second through CVideoEncService (a captured NV12 picture in as the capture service
// posts it, the encoded block out to a subscriber that releases it) at 640 x 360, 1280 x 720 and
// 1920 x 1080, H.264 with ultrafast, zerolatency, baseline and constant bit rate; beside it, the
// peer doing the same work on the same pictures in this process: libavcodec's libx264 opened as
// `ffmpeg -c:v libx264 -preset ultrafast -tune zerolatency -profile:v baseline` opens it, with
// the same rate control and GOP, fed reference-counted frames. Rounds alternate.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <vector>

#include "orx/orx_appmanager.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/vencode/vencode_service.h"
#include "bench_node.h"
#include "bench_pair.h"

namespace {

const int kFrames = 25;  // one round: a second of video

// Both encoders take their rate from here, so a round compares them at the same target: 640 wide
// gives 800000 bits per second, 1280 gives 2000000, 1920 gives 4000000.
int BitRateFor(int w) { return w <= 640 ? 800000 : w <= 1280 ? 2000000 : 4000000; }

// A noisy moving gradient, NV12, in one buffer.
std::vector<uint8_t> Picture(int w, int h, int n)
{
    // The luma plane is w * h bytes and the interleaved chroma half as much: 640 x 360 needs
    // 230400 + 115200 = 345600 bytes. Width and height must be even for the chroma rows to fit.
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3 / 2);
    // The noise depends only on n and the size, so both sides encode identical pictures. The seed
    // must not be zero, because the xorshift below would then yield nothing but zeros.
    uint32_t seed = 2463534242u + static_cast<uint32_t>(n) * 7919u;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
            // The sum stays within 64 to 214 (ramp 0 to 127, offset 64, noise 0 to 23), so the
            // cast never wraps. Each picture shifts the ramp by four pixels: r = 10, c = 20, n = 2
            // gives 38 + 64 = 102 before noise.
            p[static_cast<size_t>(r) * w + c] = static_cast<uint8_t>(((r + c + 4 * n) & 0x7F) + 64 + seed % 24);
        }
    // Chroma is flat, one U byte then one V byte per pair; all motion and noise are in the luma.
    for (size_t i = static_cast<size_t>(w) * h; i < p.size(); i += 2) {
        p[i] = 90;
        p[i + 1] = 200;
    }
    return p;
}

// Header and pixels share one reference-counted block, so the pixels live exactly as long as the
// frame. The caller owns the returned reference and must Release it.
CYUVFrame *Frame(const std::vector<uint8_t> &pic, int w, int h, uint64_t ms)
{
    const size_t head = FrameHeadroom<CYUVFrame>();
    void *block = RcAllocWithContext(nullptr, head + pic.size());
    CYUVFrame *f = ConstructFrameInBlock<CYUVFrame>(block);
    f->m_pData = static_cast<uint8_t *>(block) + head;
    std::memcpy(f->m_pData, pic.data(), pic.size());
    f->m_nDataLen = static_cast<uint32_t>(pic.size());
    f->m_nWidth = static_cast<uint32_t>(w);
    f->m_nHeight = static_cast<uint32_t>(h);
    f->m_nStride = static_cast<uint32_t>(w);
    f->m_nType = PIC_NV12;
    f->m_ullTimeStamp = ms;
    return f;
}

class CNullSubscriber : public IOrxTask {
public:
    int PostOrxMessage(CAsyncCtrlMsg *msg, bool) override
    {
        // The block's second 32-bit word is added to the byte count; it has to be read before the
        // release below, which may free the block.
        bytes += reinterpret_cast<const uint32_t *>(msg->GetData())[1];
        ++frames;
        RcRelease(msg->GetData());
        return 0;
    }
    int SetTimer(COrxServiceTimerHandler *, unsigned int, bool) override { return 0; }
    int CancelTimer(COrxServiceTimerHandler *) override { return 0; }
    void ResetTimerInterval(COrxServiceTimerHandler *, unsigned int) override {}
    uint64_t bytes = 0;
    uint64_t frames = 0;
};

// The service paces its output by the tick clock: here the clock moves 40 ms per picture, as a
// 25 fps capture would, however fast the pictures are encoded.
struct Ours {
    // Declared before prevClock on purpose: members initialise in declaration order, and the next
    // initialiser installs this clock before the constructor body creates the service.
    CManualClockSource clock{1000000};
    ITuClockSource *prevClock = TuSetClockSource(&clock);
    CVideoEncService *svc = nullptr;
    CNullSubscriber sub;
    std::vector<CYUVFrame *> frames;
    // Carries on across passes, so timestamps keep rising although the same pictures come round
    // again: the first pass uses 1000 to 1960, the second starts at 2000.
    uint64_t ms = 1000;

    Ours(int w, int h)
    {
        svc = new CVideoEncService;
        svc->SetTaskType(CVideoEncService::TASK_TYPE_PUBLISH);
        svc->SetTaskID(1);
        svc->AddSubscriber(&sub);
        CSetMediaCodecInfoReq req;
        req.m_stSettings.m_nFrameRate = 25;
        req.m_stLayer.m_nBitRate = BitRateFor(w);
        req.m_stLayer.m_nWidth = w;
        req.m_stLayer.m_nHeight = h;
        req.m_stLayer.m_nFrameRate = 25;
        req.m_stLayer.m_nLayerParam5 = 1;
        req.m_stLayer.m_nGopNum = 25;
        req.m_stLayer.m_nLayerParam9 = PIC_NV12;
        COrxMsgAddr nowhere(0, 0, 0, 0);
        COrxMsg *msg = BuildOrxMsg(svc, req, nowhere);
        svc->OnOrxServiceMessage(msg);
        ORX::FreeOrxMsg(msg);
        // The pictures are made here so that generating them is never timed; the zero timestamp is
        // replaced in Pass.
        for (int i = 0; i < kFrames; ++i)
            frames.push_back(Frame(Picture(w, h, i), w, h, 0));
    }
    // The service goes first, while its subscriber, pictures and clock still exist. The previous
    // clock must be back before the member clock is destroyed, or the global source would dangle.
    ~Ours()
    {
        svc->OnExit();
        delete svc;
        for (CYUVFrame *f : frames)
            f->Release();
        TuSetClockSource(prevClock);
    }
    // The reference held in frames outlives each message, which is what lets the next pass send
    // the same picture again. One pass moves both the timestamps and the clock by 25 * 40 = 1000
    // ms.
    void Pass()
    {
        for (CYUVFrame *f : frames) {
            f->Retain();  // the message's reference
            f->m_ullTimeStamp = ms;
            ms += 40;
            CAsyncCtrlMsg msg(CVideoEncService::MSG_FRAME, f);
            svc->OnCtrlMsg(&msg);
            clock.AdvanceMs(40);
        }
    }
};

struct Peer {
    AVCodecContext *ctx = nullptr;
    AVPacket *pkt = av_packet_alloc();
    std::vector<AVFrame *> frames;
    int64_t pts = 0;
    uint64_t bytes = 0, out = 0;

    Peer(int w, int h)
    {
        const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
        ctx = avcodec_alloc_context3(codec);
        const int b = BitRateFor(w);
        // Equal minimum, maximum and target rates ask for constant bit rate. The buffer holds one
        // second at that rate and starts three quarters full: 600000 of 800000 bits at 640 wide.
        ctx->bit_rate = ctx->rc_max_rate = ctx->rc_min_rate = b;
        ctx->bit_rate_tolerance = ctx->rc_buffer_size = b;
        ctx->rc_initial_buffer_occupancy = b * 3 / 4;
        ctx->width = w;
        ctx->height = h;
        ctx->time_base = AVRational{1, 25};
        ctx->framerate = AVRational{25, 1};
        ctx->gop_size = 26;
        ctx->max_b_frames = 0;
        ctx->thread_count = 0;
        ctx->refs = 4;
        ctx->qcompress = 0.6f;
        ctx->pix_fmt = AV_PIX_FMT_NV12;
        // These are libx264's private options and are read when the codec opens, so they must be
        // set before avcodec_open2.
        av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
        av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
        av_opt_set(ctx->priv_data, "profile", "baseline", 0);
        // Freeing also nulls ctx, which the benchmark checks before it calls Pass.
        if (avcodec_open2(ctx, codec, nullptr) < 0)
            avcodec_free_context(&ctx);
        for (int i = 0; i < kFrames; ++i) {
            const std::vector<uint8_t> pic = Picture(w, h, i);
            AVFrame *f = av_frame_alloc();
            f->format = AV_PIX_FMT_NV12;
            f->width = w;
            f->height = h;
            av_frame_get_buffer(f, 0);
            // Copied row by row because linesize may be padded beyond w.
            for (int r = 0; r < h; ++r)
                std::memcpy(f->data[0] + static_cast<size_t>(r) * f->linesize[0], pic.data() + static_cast<size_t>(r) * w,
                            static_cast<size_t>(w));
            // NV12 chroma has h / 2 rows of w bytes, starting w * h bytes into the source: offset
            // 921600 and 360 rows at 1280 x 720.
            for (int r = 0; r < h / 2; ++r)
                std::memcpy(f->data[1] + static_cast<size_t>(r) * f->linesize[1],
                            pic.data() + static_cast<size_t>(w) * h + static_cast<size_t>(r) * w, static_cast<size_t>(w));
            frames.push_back(f);
        }
    }
    ~Peer()
    {
        avcodec_free_context(&ctx);
        for (AVFrame *&f : frames)
            av_frame_free(&f);
        av_packet_free(&pkt);
    }
    void Pass()
    {
        for (AVFrame *f : frames) {
            // In units of time_base, one per picture; it keeps counting over passes because the
            // encoder stays open and needs rising values.
            f->pts = pts++;
            avcodec_send_frame(ctx, f);
            // Takes every packet that is ready before the next send, so a full output queue cannot
            // make the encoder refuse a picture.
            while (avcodec_receive_packet(ctx, pkt) == 0) {
                bytes += static_cast<uint64_t>(pkt->size);
                ++out;
                av_packet_unref(pkt);
            }
        }
    }
};

void BM_VencodeService_VsLibx264(benchmark::State &state)
{
    orxbench::Node();
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Ours ours(w, h);
    Peer peer(w, h);
    if (!ours.svc->GetEncoder() || !peer.ctx) {
        state.SkipWithError("an encoder did not open");
        return;
    }
    ours.Pass();  // warm: the size reset and both encoders' start
    peer.Pass();
    // Snapshots taken after the warm-up, so the output counters cover the timed rounds only.
    const uint64_t oursBefore = ours.sub.frames, peerBefore = peer.out;
    orxbench::CPair time, cpu;
    for (auto _ : state) {
        const double c0 = orxbench::ProcessCpu(), t0 = orxbench::Now();
        ours.Pass();
        // One pair of readings ends our side and starts the peer's, leaving no gap between the
        // two.
        const double t1 = orxbench::Now(), c1 = orxbench::ProcessCpu();
        peer.Pass();
        const double t2 = orxbench::Now(), c2 = orxbench::ProcessCpu();
        time.Add(t1 - t0, t2 - t1);
        cpu.Add(c1 - c0, c2 - c1);
    }
    // Times are reported per picture, not per round: 4 iterations make n = 100.
    const double n = static_cast<double>(state.iterations()) * kFrames;
    time.Report(state, "frame_ms", n, 1e3);
    cpu.Report(state, "cpu_ms", n, 1e3);
    state.counters["frames_out_ours"] = static_cast<double>(ours.sub.frames - oursBefore);
    state.counters["frames_out_peer"] = static_cast<double>(peer.out - peerBefore);
    // The rate is derived from the per-picture time that Report stored, so 4 ms gives 250 fps; a
    // missing or zero time leaves the counter out and avoids a division by zero.
    if (const auto it = state.counters.find("frame_ms_ours"); it != state.counters.end() && it->second > 0)
        state.counters["fps_ours"] = 1000.0 / it->second;
    if (const auto it = state.counters.find("frame_ms_peer"); it != state.counters.end() && it->second > 0)
        state.counters["fps_peer"] = 1000.0 / it->second;
}

BENCHMARK(BM_VencodeService_VsLibx264)->Args({640, 360})->Args({1280, 720})->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
