// Glass to glass on loopback at 720p30. A window of a private Xvfb server shows a time code
// (16 bits as black and white blocks, their complement in a second row) that a painter thread
// changes 30 times a second, noting when each code reached the screen. Two paths show it again
// in windows of their own, both running at once from the same window, under the same load:
//  - ours: a capture chain of this process (screen source on the window, H.264 publish encoder,
//    the RTC service over the reliable UDP layer) publishes to the fake media server of the
//    tests, which sends every video packet straight back as the stream of a meeting play session
//    (play type 8 through the play-chain manager: RTC source, FFmpeg decoder, GDI drawer), the
//    tests' meeting loop (tests/support/qvf_rtc_loop.h);
//  - the peer: GStreamer in this process (gst_parse_launch),
//    ximagesrc ! videoconvert ! x264enc tune=zerolatency ! rtph264pay ! udpsink to
//    udpsrc ! rtph264depay ! avdec_h264 ! videoconvert ! ximagesink, same bit rate and GOP.
// One reader polls a line of each output window; a code's latency is the time from its paint to
// its first sight there. Counters: p50 and p95 of each side (ms), p95_ratio ours / peer (goal
// <= 1.2), samples per side (codes seen) beside the codes painted in the window. The context line "loadavg" gives the machine's load at the start.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qvf/plugin/gdipaint/gdi_draw.h"
#include "support/orx_test_logcapture.h"
#include "support/qvf_rtc_loop.h"

#include <gst/gst.h>
#include <gst/video/videooverlay.h>

// Xlib's macros clash with names above: the X side comes last.
#include "support/qvf_test_draw.h"

namespace {

const int kW = 1280, kH = 720, kBits = 16, kBlock = kW / kBits;
const int kCodeY = 45, kInverseY = 135;  // rows read: inside the code band, inside its complement
const uint32_t kPublishSsrc = 0x1001, kPlaySsrc = 0x2002;
const int32_t kPlaySession = 7;
const int kWarmSeconds = 4, kMeasureSeconds = 20;

typedef std::chrono::steady_clock Clock;

int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

qvftest::Xvfb &Screen()
{
    static qvftest::Xvfb server(2 * kW + 20, 2 * kH + 20);
    return server;
}

OrxHwnd WindowAt(int x, int y)
{
    const OrxHwnd w = Screen().MakeWindow(kW, kH, 0x000000);
    XMoveWindow(Screen().display(), static_cast<Window>(w), x, y);
    XSync(Screen().display(), False);
    return w;
}

// Paints code n, n + 1, ... 30 times a second on its own X connection; PaintedAt gives the
// time (us) the server had drawn a code, 0 when it never did. Once a second a code stays a
// random part of a frame period longer: each path's 30-a-second capture keeps the phase it
// started with against the painter, which alone moved a run's p95 by up to a frame period, one
// side's luck against the other's; now both see every phase in a run.
class CTimeCode {
public:
    explicit CTimeCode(OrxHwnd window) : m_window(static_cast<Window>(window))
    {
        for (auto &t : m_painted)
            t.store(0);
        m_display = XOpenDisplay(nullptr);
        m_thread = std::thread([this] { Run(); });
    }
    ~CTimeCode()
    {
        m_stop = true;
        m_thread.join();
        if (m_display)
            XCloseDisplay(m_display);
    }
    int64_t PaintedAt(uint16_t code) const { return m_painted[code].load(); }
    // Codes painted in [from, to) (us).
    int PaintedBetween(int64_t from, int64_t to) const
    {
        int n = 0;
        for (const auto &t : m_painted)
            n += t.load() >= from && t.load() < to;
        return n;
    }

private:
    void Run()
    {
        if (!m_display)
            return;
        GC white = XCreateGC(m_display, m_window, 0, nullptr), black = XCreateGC(m_display, m_window, 0, nullptr);
        XSetForeground(m_display, white, 0xFFFFFF);
        XSetForeground(m_display, black, 0x000000);
        uint16_t code = 1;
        int64_t next = NowUs();
        std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<int> shift(0, 1000000 / 30);
        while (!m_stop) {
            for (int i = 0; i < kBits; ++i) {
                const bool set = (code >> i) & 1;
                XFillRectangle(m_display, m_window, set ? white : black, i * kBlock, 0, kBlock, 90);
                XFillRectangle(m_display, m_window, set ? black : white, i * kBlock, 90, kBlock, 90);
            }
            XSync(m_display, False);
            m_painted[code].store(NowUs());
            code = static_cast<uint16_t>(code + 1 == 0 ? 1 : code + 1);
            next += 1000000 / 30;
            if (code % 30 == 0)
                next += static_cast<int64_t>(shift(random));
            const int64_t wait = next - NowUs();
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(wait));
        }
        XFreeGC(m_display, white);
        XFreeGC(m_display, black);
    }

    Window m_window;
    Display *m_display = nullptr;
    std::array<std::atomic<int64_t>, 65536> m_painted;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

int Luma(unsigned long p)
{
    return static_cast<int>((((p >> 16) & 0xFF) * 299 + ((p >> 8) & 0xFF) * 587 + (p & 0xFF) * 114) / 1000);
}

// The code a window shows, or -1 while it shows none cleanly (nothing yet, a picture half
// changed, blocks blurred by the encoder).
int ReadCode(Display *d, OrxHwnd window)
{
    XImage *top = XGetImage(d, static_cast<Window>(window), 0, kCodeY, kW, 1, AllPlanes, ZPixmap);
    XImage *bottom = XGetImage(d, static_cast<Window>(window), 0, kInverseY, kW, 1, AllPlanes, ZPixmap);
    int code = 0;
    for (int i = 0; top && bottom && i < kBits && code >= 0; ++i) {
        const int x = i * kBlock + kBlock / 2;
        const int a = Luma(XGetPixel(top, x, 0)), b = Luma(XGetPixel(bottom, x, 0));
        if (a > 170 && b < 85)
            code |= 1 << i;
        else if (!(a < 85 && b > 170))
            code = -1;
    }
    if (!top || !bottom)
        code = -1;
    if (top)
        XDestroyImage(top);
    if (bottom)
        XDestroyImage(bottom);
    return code == 0 ? -1 : code;
}

// ---------------------------------------------------------------- ours

// BENCH_CAPTURECHAIN_PARAMS="KEY=VALUE;KEY=VALUE": extra node settings (digits and capitals
// only), e.g. QVF_TS_MAX_CACHE=100 to see the play cache's share.
std::string ExtraRows()
{
    std::string rows;
    const char *extra = std::getenv("BENCH_CAPTURECHAIN_PARAMS");
    if (!extra)
        return rows;
    std::string list = extra, item;
    for (size_t at = 0; at <= list.size(); ++at) {
        if (at < list.size() && list[at] != ';') {
            item += list[at];
            continue;
        }
        const size_t eq = item.find('=');
        const bool plain = item.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_=-") == std::string::npos;
        if (eq != std::string::npos && plain)
            rows += "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('" + item.substr(0, eq) + "', '" + item.substr(eq + 1) +
                    "', 0, 0);\n";
        item.clear();
    }
    return rows;
}

// The tests' meeting loop with the GDI drawer: a capture chain publishing the source window to
// the fake media server and a meeting play session of it in the target window.
struct Ours {
    std::string error;

    Ours(OrxHwnd source, OrxHwnd target, bool logInfo) : loop(&gdi, ExtraRows())
    {
        if (logInfo)
            log.reset(new orxtest::LogCapture(LOG_GRADE_INFO));  // the log gate exists once the node is up
        // The publish: chain 1, video only, the source window at 720p30 over the reliable layer.
        CStartAVCaptureReq req;
        req.m_nChainID = 1;
        req.m_nCaptureType = 0x1 | 0x4 | 0x40;
        req.m_nMediaFlag = 2;
        req.m_stSettings.m_nWidth = kW;
        req.m_stSettings.m_nHeight = kH;
        req.m_stSettings.m_nFrameRate = 30;
        req.m_stSettings.m_strOsd = "";
        req.m_stSettings.m_pVideoHandle.m_ptr = reinterpret_cast<void *>(source);
        req.m_stPublishLayer.m_nWidth = kW;
        req.m_stPublishLayer.m_nHeight = kH;
        req.m_stPublishLayer.m_nFrameRate = 30;
        req.m_stPublishLayer.m_nBitRate = 2000000;
        req.m_stPublishLayer.m_nGopNum = 30;
        req.m_stPublishLayer.m_nLayerParam4 = 1;
        req.m_stPublishLayer.m_nLayerParam5 = 1;
        if (!loop.StartCapture(req, kPublishSsrc) || !loop.StartPlay(kPlaySession, kPlaySsrc, target, 30, kW, kH))
            error = loop.Error();
    }

    // As a media server does when a subscriber joins: a key frame of the published stream.
    void RequestKeyFrame() { loop.RequestKeyFrame(kPublishSsrc); }

    CGDIDrawAllocator gdi;
    qvftest::CRtcLoop loop;
    std::unique_ptr<orxtest::LogCapture> log;
};

// ---------------------------------------------------------------- the peer

uint16_t FreeUdpPort()
{
    uint16_t port = 0;
    const int fd = rtc_test::UdpSocket(port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

struct Peer {
    std::string error;

    Peer(OrxHwnd source, OrxHwnd target)
    {
        gst_init(nullptr, nullptr);
        const std::string port = std::to_string(FreeUdpPort());
        const std::string receive =
            "udpsrc address=127.0.0.1 port=" + port +
            " caps=\"application/x-rtp,media=video,encoding-name=H264,clock-rate=90000,payload=96\" ! rtph264depay ! "
            "avdec_h264 ! videoconvert ! ximagesink name=sink";
        const std::string send = "ximagesrc xid=" + std::to_string(source) +
                                 " use-damage=false show-pointer=false ! video/x-raw,framerate=30/1 ! videoconvert ! "
                                 "x264enc tune=zerolatency speed-preset=ultrafast bitrate=2000 key-int-max=30 ! "
                                 "rtph264pay config-interval=1 pt=96 ! udpsink host=127.0.0.1 port=" + port;
        GError *err = nullptr;
        m_receive = gst_parse_launch(receive.c_str(), &err);
        if (!m_receive) {
            error = std::string("receiver: ") + (err ? err->message : "?");
            return;
        }
        GstElement *sink = gst_bin_get_by_name(GST_BIN(m_receive), "sink");
        gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), static_cast<guintptr>(target));
        gst_object_unref(sink);
        m_send = gst_parse_launch(send.c_str(), &err);
        if (!m_send) {
            error = std::string("sender: ") + (err ? err->message : "?");
            return;
        }
        if (gst_element_set_state(m_receive, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE ||
            gst_element_set_state(m_send, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            error = "a pipeline did not start";
    }
    ~Peer()
    {
        for (GstElement *p : {m_send, m_receive})
            if (p) {
                gst_element_set_state(p, GST_STATE_NULL);
                gst_object_unref(p);
            }
    }

    GstElement *m_send = nullptr, *m_receive = nullptr;
};

// ---------------------------------------------------------------- the run

double Percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

void BM_GlassToGlass720p30(benchmark::State &state)
{
    if (!Screen().display()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    // BENCH_CAPTURECHAIN_LOG=<file>: the run's INFO lines go there (where a path stalls).
    const char *logFile = std::getenv("BENCH_CAPTURECHAIN_LOG");
    std::unique_ptr<orxtest::LogCapture> log;
    const OrxHwnd source = WindowAt(0, 0), ours = WindowAt(kW + 20, 0), peer = WindowAt(0, kH + 20);
    CTimeCode painter(source);
    // Lives to the process's end, as the node's tasks do.
    Ours &our = *new Ours(source, ours, logFile != nullptr);
    log.swap(our.log);
    if (!our.error.empty()) {
        state.SkipWithError(our.error.c_str());
        return;
    }
    Peer theirs(source, peer);
    if (!theirs.error.empty()) {
        state.SkipWithError(theirs.error.c_str());
        return;
    }
    Display *reader = XOpenDisplay(nullptr);
    std::vector<double> latency[2];
    int painted = 0;
    for (auto _ : state) {
        int last[2] = {-1, -1};
        for (auto &l : latency)
            l.clear();
        const int64_t warm = NowUs() + kWarmSeconds * 1000000LL, end = warm + kMeasureSeconds * 1000000LL;
        int64_t now, asked = 0;
        while ((now = NowUs()) < end) {
            if (last[0] < 0 && now - asked > 1000000) {
                our.RequestKeyFrame();
                asked = now;
            }
            const OrxHwnd windows[2] = {ours, peer};
            for (int side = 0; side < 2; ++side) {
                const int code = ReadCode(reader, windows[side]);
                if (code < 0 || code == last[side])
                    continue;
                last[side] = code;
                const int64_t painted = painter.PaintedAt(static_cast<uint16_t>(code));
                const int64_t seen = NowUs();
                if (now >= warm && painted > 0 && seen > painted && seen - painted < 3000000)
                    latency[side].push_back(static_cast<double>(seen - painted) / 1e3);
            }
            ::usleep(300);
        }
        // A code painted just before the end may still be on its way.
        painted = painter.PaintedBetween(warm, end - 1000000 / 30);
        state.SetIterationTime(static_cast<double>(end - warm) / 1e6);
    }
    XCloseDisplay(reader);
    if (log)
        std::ofstream(logFile) << log->Lines();
    if (latency[0].empty() || latency[1].empty()) {
        state.SkipWithError(latency[0].empty() ? "no time code came through our path"
                                               : "no time code came through the GStreamer path");
        return;
    }
    const double p95Ours = Percentile(latency[0], 0.95), p95Peer = Percentile(latency[1], 0.95);
    state.counters["p50_ours_ms"] = Percentile(latency[0], 0.5);
    state.counters["p95_ours_ms"] = p95Ours;
    state.counters["p50_peer_ms"] = Percentile(latency[1], 0.5);
    state.counters["p95_peer_ms"] = p95Peer;
    state.counters["p95_ratio"] = p95Ours / p95Peer;
    state.counters["samples_ours"] = static_cast<double>(latency[0].size());
    state.counters["samples_peer"] = static_cast<double>(latency[1].size());
    state.counters["painted"] = painted;
}

BENCHMARK(BM_GlassToGlass720p30)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char **argv)
{
    XInitThreads();  // before any connection: the drawers, the screen layer and GStreamer share Xlib
    std::ifstream load("/proc/loadavg");
    std::string avg;
    std::getline(load, avg);
    benchmark::AddCustomContext("loadavg", avg);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::_Exit(0);  // the node's tasks are not stopped one by one here
}
