// Read throughput of local file play: one recording (twenty seconds of 1280x720 H.264 at
// 25 frames a second with B-frames, and AAC, made by ffmpeg at start-up) read to its end
//  - through the file play service with pacing off: the common clock jumps a minute at every
//    4 ms tick, so every item is due at once and each tick reads as the service always does
//    (one Read of two packets), builds the frame heads and audio frames and sends them to the
//    fake decoders, which free them;
//  - through the MP4 reader alone, the items freed as they come;
//  - through `ffmpeg -v error -i same.mp4 -c copy -f null -` (a child process).
// Counters: packets/s and MB/s of payload for ours; the ffmpeg figure is wall time per run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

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

void BM_FileplayServiceNoPacing(benchmark::State &state)
{
    if (!MakeRecording()) {
        state.SkipWithError("ffmpeg cannot make the recording");
        return;
    }
    uint64_t packets = 0, bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto *chain = new fileplaytest::FileplayChain(9);
        state.ResumeTiming();
        chain->Start(kRecording);
        chain->AnswerAll();
        for (;;) {
            chain->Tick(1, 60000);
            packets += Drain(chain->vdec, bytes) + Drain(chain->adec, bytes);
            std::lock_guard<std::mutex> g(chain->manager.task.mutex);
            bool ended = false;
            for (COrxMsg *m : chain->manager.task.msgs)
                ended = ended || m->GetMsgType() == CStopPlayRsp::kMsgType;
            if (ended)
                break;
        }
        state.PauseTiming();
        delete chain;
        state.ResumeTiming();
    }
    state.counters["packets_per_s"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
    state.counters["MB_per_s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FileplayServiceNoPacing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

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
    for (auto _ : state) {
        CMp4Product reader(kRecording);
        reader.SetCallback(&sink);
        reader.SetHeadRoom(40, 64);
        CProductMediaInfo info;
        reader.Open(info);
        while (reader.Read() == 1) {
        }
        reader.Close();
    }
    state.counters["packets_per_s"] = benchmark::Counter(static_cast<double>(sink.packets), benchmark::Counter::kIsRate);
    state.counters["MB_per_s"] = benchmark::Counter(sink.bytes / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mp4ReaderAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_FfmpegCopyToNull(benchmark::State &state)
{
    if (!MakeRecording()) {
        state.SkipWithError("ffmpeg cannot make the recording");
        return;
    }
    for (auto _ : state) {
        if (orxtest::RunCommand(std::string("ffmpeg -v error -i ") + kRecording + " -c copy -f null -") != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
}
BENCHMARK(BM_FfmpegCopyToNull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
