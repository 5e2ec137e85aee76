// CPU per frame of the screen source grabbing a 1920x1080 screen (a testsrc picture over it) of a
// private Xvfb at 10 frames a second into I420, beside FFmpeg's x11grab device opened in the same
// process with its frames converted to I420 by swscale (what `ffmpeg -f x11grab -framerate 10
// -video_size 1920x1080 -i :N -pix_fmt yuv420p -f null -` does). Both sides are one shared-memory
// read and one colour conversion per frame; they run in alternating rounds of 10 frames each,
// and the process's CPU time is counted per side (the X server's is neither side's).
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "bench_pair.h"
#include "platform/screencap/screencap.h"
#include "qvf/plugin_api/capture_video_interface.h"
#include "support/qvf_test_draw.h"
#include "support/qvf_test_video_sink.h"

namespace {

const int kWidth = 1920, kHeight = 1080, kFramesPerRound = 10;

struct Setup {
    qvftest::Xvfb server{kWidth, kHeight};
    orxtest::TempDir dir{"benchvcap"};
    bool ready = false;
    Setup()
    {
        if (!server.display())
            return;
        const std::string path = dir / "testsrc.bgra";
        if (!qvftest::RunFfmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 1 -pix_fmt bgr0 -f rawvideo -y " +
                                path))
            return;
        std::string bytes = qvftest::FileBytes(path);
        if (bytes.size() != static_cast<size_t>(kWidth) * kHeight * 4)
            return;
        Display *x = server.display();
        ::Window win = static_cast<::Window>(server.MakeWindow(kWidth, kHeight));
        XImage *image = XCreateImage(x, DefaultVisual(x, 0), 24, ZPixmap, 0, bytes.data(), kWidth, kHeight, 32, kWidth * 4);
        GC gc = XCreateGC(x, win, 0, nullptr);
        XPutImage(x, win, gc, image, 0, 0, 0, 0, kWidth, kHeight);
        XFreeGC(x, gc);
        image->data = nullptr;
        XDestroyImage(image);
        XSync(x, False);
        ready = true;
    }
};

Setup &Shared()
{
    static Setup setup;
    return setup;
}

// The peer: x11grab at 10 frames a second, each frame converted to I420.
class X11Grab {
public:
    bool Open()
    {
        avdevice_register_all();
        const AVInputFormat *format = av_find_input_format("x11grab");
        AVDictionary *options = nullptr;
        av_dict_set(&options, "framerate", "10", 0);
        av_dict_set(&options, "video_size", "1920x1080", 0);
        const char *display = getenv("DISPLAY");
        const int rc = format ? avformat_open_input(&m_input, display ? display : ":0", format, &options) : -1;
        av_dict_free(&options);
        if (rc < 0)
            return false;
        const AVCodecParameters *par = m_input->streams[0]->codecpar;
        m_scale = sws_getContext(par->width, par->height, static_cast<AVPixelFormat>(par->format), par->width,
                                 par->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        m_nWidth = par->width;
        m_nHeight = par->height;
        m_nSourceFormat = static_cast<AVPixelFormat>(par->format);
        return m_scale && av_image_alloc(m_planes, m_lines, m_nWidth, m_nHeight, AV_PIX_FMT_YUV420P, 32) >= 0;
    }
    ~X11Grab()
    {
        if (m_planes[0])
            av_freep(&m_planes[0]);
        sws_freeContext(m_scale);
        avformat_close_input(&m_input);
    }
    bool Frame()
    {
        AVPacket *packet = av_packet_alloc();
        bool ok = av_read_frame(m_input, packet) >= 0;
        if (ok) {
            uint8_t *src[4];
            int lines[4];
            av_image_fill_arrays(src, lines, packet->data, m_nSourceFormat, m_nWidth, m_nHeight, 1);
            sws_scale(m_scale, src, lines, 0, m_nHeight, m_planes, m_lines);
        }
        av_packet_free(&packet);
        return ok;
    }

private:
    AVFormatContext *m_input = nullptr;
    SwsContext *m_scale = nullptr;
    uint8_t *m_planes[4] = {};
    int m_lines[4] = {};
    int m_nWidth = 0;
    int m_nHeight = 0;
    AVPixelFormat m_nSourceFormat = AV_PIX_FMT_NONE;
};

void BM_ScreenSourceBesideX11Grab(benchmark::State &state)
{
    Setup &s = Shared();
    X11Grab peer;
    if (!s.ready || !peer.Open()) {
        state.SkipWithError("no Xvfb, ffmpeg or x11grab");
        return;
    }
    ScapInstallScreen(nullptr);
    CCaptureDesktopWindowsAllocator allocator;
    std::unique_ptr<ICaptureVideo> source(allocator.CreateCapture());
    SVideoCaptureParameter params;
    params.m_nWidth = kWidth;
    params.m_nHeight = kHeight;
    params.m_nFrameRate = 10;
    if (source->SetCaptureParameters(params) != 0) {
        state.SkipWithError("the source takes no parameters");
        return;
    }
    orxbench::CPair cpu;
    double frames = 0;
    for (auto _ : state) {
        qvftest::FrameSink sink;
        source->SetDataCallback(&sink);
        double cpu0 = orxbench::ProcessCpu();
        source->StartCapture(nullptr, PIC_I420, nullptr);
        sink.WaitFrames(kFramesPerRound);
        source->SetDataCallback(nullptr);
        source->StopCapture();
        const double ourCpu = orxbench::ProcessCpu() - cpu0;
        cpu0 = orxbench::ProcessCpu();
        for (int i = 0; i < kFramesPerRound; ++i)
            if (!peer.Frame())
                state.SkipWithError("x11grab read failed");
        cpu.Add(ourCpu, orxbench::ProcessCpu() - cpu0);
        frames += kFramesPerRound;
    }
    // ms of CPU per frame for each side and ours / peer.
    cpu.Report(state, "cpu_ms_per_frame", frames, 1e3);
}
BENCHMARK(BM_ScreenSourceBesideX11Grab)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

}  // namespace

BENCHMARK_MAIN();
