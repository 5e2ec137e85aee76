// Read throughput of local file play: one recording (twenty seconds of 1280x720 H.264 at
// 25 frames a second with B-frames, and AAC, made by ffmpeg at start-up) read to its end
//  - through the file play service with pacing off: the common clock jumps a minute at every
//    4 ms tick, so every item is due at once and each tick reads as the service always does
//    (one Read of two packets), builds the frame heads and audio frames and sends them to the
//    fake decoders, which free them;
//  - through the MP4 reader alone, the items freed as they come;
// each beside libavformat's own read loop on the same file in the same process (open, stream
// info, av_read_frame to the end, close), in alternating rounds, after one warm-up pass of
// each (FFmpeg's one-time start). Counters: wall and CPU ms per play of each side (CPU: the
// whole process while the service plays, its fake chain included; the reader alone and
// libavformat run on this thread) and the ratios (ours / libavformat), packets/s of ours.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "bench_pair.h"

#include "qvf/plugin/fileplay/media_product/local_mp4_product.h"
#include "support/orx_test_media.h"
#include "support/qvf_test_fileplay.h"

namespace {

const char *kRecording = "/tmp/bench_fileplay_rec.mp4";

bool MakeRecording()
{
    static const bool made = [] {
        const std::string cmd = std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi ") +
                                "-i sine=f=440:r=48000 -t 20 -c:v libx264 -preset veryfast -bf 2 -g 50 " +
                                "-pix_fmt yuv420p -c:a aac -b:a 64k " + kRecording;
        return std::system(cmd.c_str()) == 0;
    }();
    return made;
}

// Frees what reached a fake decoder without looking at it.
size_t Drain(qvftest::CChainPeer &peer, uint64_t &bytes)
{
    std::lock_guard<std::mutex> g(peer.task.mutex);
    size_t n = 0;
    for (COrxMsg *m : peer.task.msgs) {
        if (m->GetMsgType() == CRawVideoFrameMsg::kMsgType) {
            CRawVideoFrameMsg rec;
            if (QVF_MSG::DecodeOrxMsgBody(m, rec) == 0) {
                bytes += CRawVideoFrameHead::Of(rec.m_pFrame.m_ptr)->nSize;
                ReleaseRawVideoFrame(rec.m_pFrame.m_ptr);
                ++n;
            }
        } else if (m->GetMsgType() == CRawAudioFrameMsg::kMsgType) {
            CRawAudioFrameMsg rec;
            if (QVF_MSG::DecodeOrxMsgBody(m, rec) == 0) {
                auto *frame = static_cast<CMediaFrame *>(rec.m_pFrame.m_ptr);
                bytes += frame->m_nDataLen;
                frame->Release();
                ++n;
            }
        } else if (m->GetMsgType() == CInitMediaReq::kMsgType) {
            CInitMediaReq rec;
            if (QVF_MSG::DecodeOrxMsgBody(m, rec) == 0 && rec.m_pCodecContext.m_ptr) {
                auto *ctx = static_cast<AVCodecContext *>(rec.m_pCodecContext.m_ptr);
                avcodec_free_context(&ctx);
            }
        }
        ORX::FreeOrxMsg(m);
    }
    peer.task.msgs.clear();
    return n;
}

// libavformat's own loop: every packet read and let go. Packets read, or -1.
long AvformatReadAll(const char *path)
{
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path, nullptr, nullptr) < 0)
        return -1;
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        avformat_close_input(&fmt);
        return -1;
    }
    AVPacket *pkt = av_packet_alloc();
    long n = 0;
    while (av_read_frame(fmt, pkt) >= 0) {
        ++n;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return n;
}

// One play through the service to its stop answer; the chain is made and freed outside.
uint64_t ServicePlay(fileplaytest::FileplayChain &chain, uint64_t &bytes)
{
    uint64_t packets = 0;
    chain.Start(kRecording);
    chain.AnswerAll();
    for (;;) {
        chain.Tick(1, 60000);
        packets += Drain(chain.vdec, bytes) + Drain(chain.adec, bytes);
        std::lock_guard<std::mutex> g(chain.manager.task.mutex);
        bool ended = false;
        for (COrxMsg *m : chain.manager.task.msgs)
            ended = ended || m->GetMsgType() == CStopPlayRsp::kMsgType;
        if (ended)
            break;
    }
    return packets;
}

void BM_FileplayServiceNoPacing(benchmark::State &state)
{
    if (!MakeRecording()) {
        state.SkipWithError("ffmpeg cannot make the recording");
        return;
    }
    uint64_t packets = 0, bytes = 0;
    {
        fileplaytest::FileplayChain warm(9);
        ServicePlay(warm, bytes);
    }
    if (AvformatReadAll(kRecording) <= 0) {
        state.SkipWithError("libavformat cannot read the recording");
        return;
    }
    bytes = 0;
    orxbench::CPair time, cpu;
    double ours = 0;
    for (auto _ : state) {
        auto *chain = new fileplaytest::FileplayChain(9);
        double c0 = orxbench::ProcessCpu(), t0 = orxbench::Now();
        packets += ServicePlay(*chain, bytes);
        double t1 = orxbench::Now(), c1 = orxbench::ProcessCpu();
        delete chain;
        double c2 = orxbench::ProcessCpu(), t2 = orxbench::Now();
        AvformatReadAll(kRecording);
        double t3 = orxbench::Now(), c3 = orxbench::ProcessCpu();
        time.Add(t1 - t0, t3 - t2);
        cpu.Add(c1 - c0, c3 - c2);
        ours += t1 - t0;
    }
    time.Report(state, "play_ms", static_cast<double>(state.iterations()), 1e3);
    cpu.Report(state, "cpu_ms", static_cast<double>(state.iterations()), 1e3);
    state.counters["packets_per_s_ours"] = static_cast<double>(packets) / ours;
    state.counters["MB_per_s_ours"] = bytes / 1e6 / ours;
}
BENCHMARK(BM_FileplayServiceNoPacing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_Mp4ReaderAlone(benchmark::State &state)
{
    if (!MakeRecording()) {
        state.SkipWithError("ffmpeg cannot make the recording");
        return;
    }
    struct Sink : IProductCallback {
        void AddMapMediaItem(CMediaItem *item) override
        {
            ++packets;
            bytes += item->m_nLength;
            ReleaseMediaItem(item);
        }
        uint64_t packets = 0, bytes = 0;
    } sink;
    auto readAll = [&sink] {
        CMp4Product reader(kRecording);
        reader.SetCallback(&sink);
        reader.SetHeadRoom(40, 64);
        CProductMediaInfo info;
        reader.Open(info);
        while (reader.Read() == 1) {
        }
        reader.Close();
    };
    readAll();
    AvformatReadAll(kRecording);
    sink.packets = 0;
    orxbench::CPair time, cpu;
    double ours = 0;
    for (auto _ : state) {
        double c0 = orxbench::ThreadCpu(), t0 = orxbench::Now();
        readAll();
        double t1 = orxbench::Now(), c1 = orxbench::ThreadCpu();
        AvformatReadAll(kRecording);
        double t2 = orxbench::Now(), c2 = orxbench::ThreadCpu();
        time.Add(t1 - t0, t2 - t1);
        cpu.Add(c1 - c0, c2 - c1);
        ours += t1 - t0;
    }
    time.Report(state, "read_ms", static_cast<double>(state.iterations()), 1e3);
    cpu.Report(state, "cpu_ms", static_cast<double>(state.iterations()), 1e3);
    state.counters["packets_per_s_ours"] = static_cast<double>(sink.packets) / ours;
}
BENCHMARK(BM_Mp4ReaderAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace

BENCHMARK_MAIN();
