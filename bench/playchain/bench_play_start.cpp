// Start to first picture of one RTSP stream (60 s of 320x240 H.264 at 25 frames a second, an
// IDR picture every 5 frames, made by ffmpeg at start-up) from a GStreamer RTSP server started
// once outside the timing, over interleaved TCP, in alternating rounds after a warm-up start of
// each side:
//  - ours: a CStartPlayReq of play type 1 to the play-chain manager of a
//    node booted in this process (the FFmpeg decoder and the GDI drawer registered as a plug-in
//    registers them), until the picture is in the memory window; the session's stop and the
//    leaving of its services are outside the timing;
//  - the peer: what ffplay does before its first picture, in this process:
//    avformat_open_input over TCP, avformat_find_stream_info, the H.264 decoder opened, packets
//    read until the first picture decodes, scaled to BGRA at the window's size.
// The server's media is shared, so a start joins the stream at the next IDR picture on both
// sides. start_answer_ours: our median time to the source's start answer (ms). The context line "loadavg" gives the machine's load at the start of the run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "bench_pair.h"
#include "orx/boot_test_util.h"
#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "platform/window/orx_window.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/plugin/ffdec/ffdec.h"
#include "qvf/plugin/gdipaint/gdi_draw.h"
#include "qvf/plugin/playchain/playchain.h"
#include "support/orx_test_media.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_chain.h"

namespace {

const int kW = 320, kH = 240;
const char *kClip = "/tmp/bench_play_start.mp4";

typedef std::chrono::steady_clock Clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A white picture: the window's centre turns from black to white with the first one drawn.
bool MakeClip()
{
    static const bool made = [] {
        const std::string cmd = std::string("ffmpeg -v error -y -f lavfi -i color=c=white:s=320x240:r=25:d=60 ") +
                                "-c:v libx264 -preset veryfast -bf 0 -g 5 -pix_fmt yuv420p " + kClip;
        return std::system(cmd.c_str()) == 0;
    }();
    return made;
}

orxtest::GstRtspTestServer &Server()
{
    static orxtest::GstRtspTestServer server(std::string("( filesrc location=") + kClip +
                                             " ! qtdemux ! h264parse ! rtph264pay config-interval=-1 name=pay0 pt=96 )");
    return server;
}

class CManagerFactory : public IOrxServiceFactory {
public:
    COrxService *CreateOrxService() override
    {
        manager = new CPlaychain;
        manager->SetTaskType(15264);
        manager->SetTaskID(1);
        return manager;
    }
    CPlaychain *manager = nullptr;
};

// A node in this process with the manager, its decoder and drawer, and a requester task.
struct Node {
    Node()
    {
        ok = boot_test::MakeConfigDb(
            root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                  "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                  "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"
                  "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n");
        if (!ok)
            return;
        node.reset(new orxtest::NodeRunner({"-t", "1831", "-n", "1", "-h", root.Path()}));
        ok = node->InitResult() == 0 && RegistOneOrxMqOrxService(&factory) == 0 && factory.manager;
        if (!ok) {
            std::fprintf(stderr, "node: init %d, manager %p, work root %s\n", node->InitResult(),
                         static_cast<void *>(factory.manager), root.Path().c_str());
            return;
        }
        // As the play plug-ins register theirs.
        CAllocatorRegistration decoder{0, &ffdec}, drawer{1, &gdi};
        CSynchCtrlMsg d(EN_REGISTER_DECODER_ALLOCATOR, &decoder, nullptr, 10);
        CSynchCtrlMsg g(EN_REGISTER_DRAW_ALLOCATOR, &drawer, nullptr, 10);
        ok = factory.manager->PostOrxMessage(&d, true) == 0 && factory.manager->PostOrxMessage(&g, true) == 0;
        requester.reset(new qvftest::CChainPeer(15995, 1));
    }
    template <class T>
    bool Send(const T &rec)
    {
        COrxMsg *msg = qvftest::ChainRecordMsg(rec, 15995, 1, 15264, 1);
        int16_t index = 0;
        if (CDispatcherCenter::LazyInstance()->RouteOrxMessage(msg, index, false) == 0)
            return true;
        ORX::FreeOrxMsg(msg);
        return false;
    }
    static bool ChainGone(int chainId)
    {
        for (short type : {short(15274), short(15266), short(15267), short(15268), short(15269)})
            if (CDispatcherCenter::LazyInstance()->GetOrxTask(type, static_cast<short>(chainId)))
                return false;
        return true;
    }

    boot_test::CTempWorkRoot root;
    std::unique_ptr<orxtest::NodeRunner> node;
    CManagerFactory factory;
    CFfdecAllocator ffdec;
    CGDIDrawAllocator gdi;
    std::unique_ptr<qvftest::CChainPeer> requester;
    bool ok = false;
    int32_t session = 0;
    int chain = 0;
};

Node &TheNode()
{
    static Node *node = new Node;  // lives to the process's end, as the node's tasks do
    return *node;
}

// One start through the manager: seconds to the first picture, or a negative value on failure;
// answered: seconds to the source's start answer at the requester.
double OursOnce(Node &n, const std::string &url, double *answered = nullptr)
{
    const OrxHwnd window = orxwin::CreateMemoryWindow(kW, kH, 0x00000000);
    CStartPlayReq start;
    start.m_nServiceSessionID = ++n.session;
    start.m_nPlayType = 1;
    start.m_nTsType = 1;
    start.m_fSpeed = 1.0f;
    start.m_nAudioEnable = 0;
    start.m_strUrl = url.c_str();
    start.m_hWnd.m_ptr = reinterpret_cast<void *>(window);
    const Clock::time_point t0 = Clock::now();
    double took = -1;
    if (n.Send(start)) {
        const Clock::time_point end = t0 + std::chrono::seconds(20);
        while (Clock::now() < end) {
            if (answered && *answered <= 0 && !n.requester->Take<CStartPlayRsp>().empty())
                *answered = Seconds(t0, Clock::now());
            if ((orxwin::MemoryWindowPixels(window).at((kH / 2) * kW + kW / 2) & 0xFF) > 200) {
                took = Seconds(t0, Clock::now());
                break;
            }
            ::usleep(200);
        }
    }
    CStopPlayReq stop;
    stop.m_nServiceSessionID = start.m_nServiceSessionID;
    n.Send(stop);
    ++n.chain;
    const int chain = n.chain;
    orx_test::WaitFor([&] { return !n.requester->Take<CStopPlayRsp>().empty(); });
    orx_test::WaitFor([chain] { return Node::ChainGone(chain); });
    n.requester->Clear();
    orxwin::DestroyMemoryWindow(window);
    return took;
}

// ffplay's way to its first picture: seconds, or a negative value on failure.
double LibavOnce(const std::string &url)
{
    const Clock::time_point t0 = Clock::now();
    AVFormatContext *fmt = nullptr;
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "rtsp_transport", "tcp", 0);
    const int opened = avformat_open_input(&fmt, url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (opened < 0)
        return -1;
    double took = -1;
    const AVCodec *codec = nullptr;
    AVCodecContext *ctx = nullptr;
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    int stream = -1;
    if (avformat_find_stream_info(fmt, nullptr) >= 0)
        stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream >= 0 && (ctx = avcodec_alloc_context3(codec)) &&
        avcodec_parameters_to_context(ctx, fmt->streams[stream]->codecpar) >= 0 && avcodec_open2(ctx, codec, nullptr) >= 0) {
        while (took < 0 && av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == stream && avcodec_send_packet(ctx, pkt) >= 0 &&
                avcodec_receive_frame(ctx, frame) >= 0) {
                SwsContext *sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                                 kW, kH, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                static std::vector<uint8_t> bgra(static_cast<size_t>(kW) * kH * 4);
                uint8_t *dst[1] = {bgra.data()};
                const int stride[1] = {kW * 4};
                if (sws && sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride) == kH)
                    took = Seconds(t0, Clock::now());
                sws_freeContext(sws);
            }
            av_packet_unref(pkt);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return took;
}

// One round: a start through the manager, then libav's; the counters first_picture_ours/_peer
// give each side's median in milliseconds and first_picture_ratio ours / libav.
void BM_StartToFirstPicture(benchmark::State &state)
{
    if (!MakeClip()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    if (Server().Port() == 0) {
        state.SkipWithError("the GStreamer RTSP server cannot start here");
        return;
    }
    Node &n = TheNode();
    if (!n.ok) {
        state.SkipWithError("the node did not boot");
        return;
    }
    av_log_set_level(AV_LOG_ERROR);
    const std::string url = Server().Url();
    // Warm-up: the decoder, the drawer, the server's pipeline, libav's demuxer.
    if (OursOnce(n, url) < 0 || LibavOnce(url) < 0) {
        state.SkipWithError("no picture");
        return;
    }
    orxbench::CPair pair;
    std::vector<double> answers;
    for (auto _ : state) {
        double answered = 0;
        const double ours = OursOnce(n, url, &answered), peer = LibavOnce(url);
        if (ours < 0 || peer < 0) {
            state.SkipWithError("no picture");
            return;
        }
        pair.Add(ours, peer);
        answers.push_back(answered);
        state.SetIterationTime(ours + peer);
    }
    pair.Report(state, "first_picture", static_cast<double>(state.iterations()), 1e3);
    // Where our time goes: the median time to the start answer (the RTSP exchange done).
    std::sort(answers.begin(), answers.end());
    if (!answers.empty())
        state.counters["start_answer_ours"] = answers[answers.size() / 2] * 1e3;
}

BENCHMARK(BM_StartToFirstPicture)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    std::ifstream load("/proc/loadavg");
    std::string avg;
    std::getline(load, avg);
    benchmark::AddCustomContext("loadavg", avg);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::_Exit(0);  // the node's tasks are not stopped one by one here
}
