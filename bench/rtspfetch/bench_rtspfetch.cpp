// One download of a recording (ten seconds of 640x360 H.264 at 25 frames a second with AAC,
// made by ffmpeg at start-up) from a GStreamer RTSP server over interleaved TCP into an MP4
// file: through the download service, and through libavformat in this process (the RTSP
// demuxer over TCP, stream copy into the MP4 muxer, as `ffmpeg -c copy` does), in alternating
// rounds, each after a warm-up download. Each download has a server of its own (a child
// process, started outside the timing) and ends when the server's BYE ends the stream. The
// server sends at the recording's pace, so wall time is mostly the recording's length; the
// counters give the CPU each side spent: ours, the process less the benchmark thread (which
// only waits for the stop answer), libavformat, the benchmark thread that runs it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench_pair.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "qvf/plugin/media_source/rtspfetch/fetch_harness.h"
#include "support/orx_test_media.h"

namespace {

const char *kRecording = "/tmp/bench_rtspfetch_rec.mp4";

bool MakeRecording()
{
    static const bool made = [] {
        const std::string cmd = std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi ") +
                                "-i sine=f=440:r=48000 -t 10 -c:v libx264 -preset veryfast -bf 0 -g 25 " +
                                "-pix_fmt yuv420p -c:a aac -b:a 64k " + kRecording;
        return std::system(cmd.c_str()) == 0;
    }();
    return made;
}

std::string Launch()
{
    return std::string("( filesrc location=") + kRecording +
           " ! qtdemux name=d d.video_0 ! queue ! h264parse ! rtph264pay name=pay0 pt=96 d.audio_0 ! queue ! "
           "aacparse ! rtpmp4gpay name=pay1 pt=97 )";
}

double FileSeconds(const std::string &file)
{
    const std::string out = file + ".dur";
    orxtest::RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "' > '" + out + "'");
    const double d = std::atof(orxtest::ReadFileBytes(out).c_str());
    std::remove(out.c_str());
    return d;
}

// Our download to its stop answer; false when it did not end. cpu: the process's CPU less
// this thread's.
bool OursDownload(const std::string &url, double &cpu, double &fileSeconds)
{
    fetchtest::FetchHarness h;
    const double p0 = orxbench::ProcessCpu(), t0 = orxbench::ThreadCpu();
    h.Send(fetchtest::StartReq(url, 11, 0, 3600));
    const bool ended = h.WaitRecords<CStopPlayRsp>(1, 60000);
    h.Exit();
    h.Flush();
    cpu = (orxbench::ProcessCpu() - p0) - (orxbench::ThreadCpu() - t0);
    if (ended)
        fileSeconds = FileSeconds(h.dir + "/dl.mp4");
    return ended;
}

// libavformat's download on this thread: RTSP over TCP, every stream copied into an MP4 file.
bool AvformatDownload(const std::string &url, const std::string &out, double &cpu)
{
    const double t0 = orxbench::ThreadCpu();
    AVFormatContext *in = nullptr, *mp4 = nullptr;
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "rtsp_transport", "tcp", 0);
    bool ok = avformat_open_input(&in, url.c_str(), nullptr, &opts) == 0;
    av_dict_free(&opts);
    ok = ok && avformat_find_stream_info(in, nullptr) >= 0;
    ok = ok && avformat_alloc_output_context2(&mp4, nullptr, "mp4", out.c_str()) >= 0;
    for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
        AVStream *st = avformat_new_stream(mp4, nullptr);
        ok = st && avcodec_parameters_copy(st->codecpar, in->streams[i]->codecpar) >= 0;
        if (ok)
            st->codecpar->codec_tag = 0;
    }
    ok = ok && avio_open(&mp4->pb, out.c_str(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(mp4, nullptr) >= 0;
    if (ok) {
        AVPacket *pkt = av_packet_alloc();
        while (av_read_frame(in, pkt) >= 0) {
            const int i = pkt->stream_index;
            av_packet_rescale_ts(pkt, in->streams[i]->time_base, mp4->streams[i]->time_base);
            pkt->pos = -1;
            av_interleaved_write_frame(mp4, pkt);  // takes the packet's reference
        }
        av_packet_free(&pkt);
        av_write_trailer(mp4);
    }
    if (mp4) {
        if (mp4->pb)
            avio_closep(&mp4->pb);
        avformat_free_context(mp4);
    }
    avformat_close_input(&in);
    cpu = orxbench::ThreadCpu() - t0;
    return ok;
}

void BM_DownloadService_VsLibavformat(benchmark::State &state)
{
    if (!MakeRecording()) {
        state.SkipWithError("ffmpeg cannot make the recording");
        return;
    }
    avformat_network_init();
    const std::string out = "/tmp/bench_rtspfetch_lavf_" + std::to_string(::getpid()) + ".mp4";
    auto ours = [](double &cpu, double &wall, double &fileSeconds) {
        orxtest::GstRtspTestServer server(Launch());
        if (server.Port() == 0)
            return false;
        const double w0 = orxbench::Now();
        const bool ok = OursDownload(server.Url(), cpu, fileSeconds);
        wall = orxbench::Now() - w0;
        return ok;
    };
    auto peer = [&out](double &cpu, double &wall, double &fileSeconds) {
        orxtest::GstRtspTestServer server(Launch());
        if (server.Port() == 0)
            return false;
        const double w0 = orxbench::Now();
        const bool ok = AvformatDownload(server.Url(), out, cpu);
        wall = orxbench::Now() - w0;
        if (ok)
            fileSeconds = FileSeconds(out);
        return ok;
    };
    double c = 0, w = 0, f = 0;
    if (!ours(c, w, f) || !peer(c, w, f)) {  // warm
        state.SkipWithError("a download did not end (GStreamer RTSP server or libavformat)");
        return;
    }
    orxbench::CPair cpu, wall, file;
    for (auto _ : state) {
        double oc = 0, ow = 0, of = 0, pc = 0, pw = 0, pf = 0;
        if (!ours(oc, ow, of) || !peer(pc, pw, pf)) {
            state.SkipWithError("a download did not end");
            break;
        }
        cpu.Add(oc, pc);
        wall.Add(ow, pw);
        file.Add(of, pf);
    }
    std::remove(out.c_str());
    const double n = static_cast<double>(state.iterations());
    cpu.Report(state, "cpu_s", n, 1.0);
    wall.Report(state, "wall_s", n, 1.0);
    file.Report(state, "file_s", n, 1.0);
}
BENCHMARK(BM_DownloadService_VsLibavformat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

BENCHMARK_MAIN();
