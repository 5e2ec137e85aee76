// One download of a recording (ten seconds of 640x360 H.264 at 25 frames a second with AAC,
// made by ffmpeg at start-up) from a GStreamer RTSP server over interleaved TCP into an MP4
// file: through the download service, and through `ffmpeg -rtsp_transport tcp -i URL -c copy`.
// Each iteration starts a server of its own (outside the timing) and ends when the server's
// BYE ends the stream. The server sends at the recording's pace, so wall time is mostly the
// recording's length; the counters also give the CPU seconds each side spent (ours: this
// process, the server being a child that is not yet waited for; ffmpeg: the waited child).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <string>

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

double CpuSeconds(int who)
{
    rusage u{};
    ::getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double FileSeconds(const std::string &file)
{
    const std::string out = file + ".dur";
    orxtest::RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "' > '" + out + "'");
    const double d = std::atof(orxtest::ReadFileBytes(out).c_str());
    std::remove(out.c_str());
    return d;
}

void BM_DownloadService(benchmark::State &state)
{
    if (!MakeRecording()) {
        state.SkipWithError("ffmpeg cannot make the recording");
        return;
    }
    double cpu = 0, seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        orxtest::GstRtspTestServer server(Launch());
        if (server.Port() == 0) {
            state.SkipWithError("the GStreamer RTSP server cannot start");
            return;
        }
        fetchtest::FetchHarness h;
        state.ResumeTiming();
        const double cpu0 = CpuSeconds(RUSAGE_SELF);
        h.Send(fetchtest::StartReq(server.Url(), 11, 0, 3600));
        const bool ended = h.WaitRecords<CStopPlayRsp>(1, 60000);
        h.Exit();
        h.Flush();
        cpu += CpuSeconds(RUSAGE_SELF) - cpu0;
        state.PauseTiming();
        if (!ended) {
            state.SkipWithError("the download did not end");
            return;
        }
        seconds += FileSeconds(h.dir + "/dl.mp4");
        state.ResumeTiming();
    }
    state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["file_s"] = benchmark::Counter(seconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DownloadService)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_FfmpegCopy(benchmark::State &state)
{
    if (!MakeRecording()) {
        state.SkipWithError("ffmpeg cannot make the recording");
        return;
    }
    const std::string out = "/tmp/bench_rtspfetch_ffmpeg_" + std::to_string(::getpid()) + ".mp4";
    double cpu = 0, seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        orxtest::GstRtspTestServer server(Launch());
        if (server.Port() == 0) {
            state.SkipWithError("the GStreamer RTSP server cannot start");
            return;
        }
        state.ResumeTiming();
        const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
        const int rc = orxtest::RunCommand("timeout 60 ffmpeg -v error -y -rtsp_transport tcp -i " + server.Url() +
                                           " -c copy " + out);
        cpu += CpuSeconds(RUSAGE_CHILDREN) - cpu0;
        state.PauseTiming();
        if (rc != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        seconds += FileSeconds(out);
        state.ResumeTiming();
    }
    std::remove(out.c_str());
    state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["file_s"] = benchmark::Counter(seconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FfmpegCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

BENCHMARK_MAIN();
