// Helpers for the video drawer tests: pictures, a recorder of posted window messages, drawer
// configuration keys in a temporary work root, a private Xvfb server with X windows, and ffmpeg's
// testsrc pictures with its own scaling of them to compare drawn windows against.
#ifndef TESTS_SUPPORT_QVF_TEST_DRAW_H_
#define TESTS_SUPPORT_QVF_TEST_DRAW_H_

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "orx/configure/orx_configure.h"
#include "orx/orx_appmanager.h"
#include "qvf/lib/common/rc_alloc.h"
#include "platform/window/orx_window.h"
#include "qvf/media_frame/media_frame.h"
#include "support/qvf_test_picture.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_workroot.h"

namespace qvftest {

// A picture of one colour (Y, U, V), or of the rows a filler writes, in its own Rc block.
// dataLen 0 means the exact size the geometry needs.
inline CYUVFrame *MakeDrawFrame(int32_t type, uint32_t w, uint32_t h, uint8_t y, uint8_t u, uint8_t v,
                                uint32_t dataLen = 0)
{
    size_t area = static_cast<size_t>(w) * h, chroma = static_cast<size_t>(w / 2) * (h / 2);
    size_t nv12Chroma = static_cast<size_t>(w) * (h / 2);
    size_t need = area + (type == PIC_NV12 ? nv12Chroma : 2 * chroma);
    const size_t head = FrameHeadroom<CYUVFrame>();
    void *block = RcAlignedAllocWithContext(nullptr, head + need, 32);
    CYUVFrame *f = ConstructFrameInBlock<CYUVFrame>(block);
    f->m_pData = static_cast<uint8_t *>(block) + head;
    f->m_nDataLen = dataLen ? dataLen : static_cast<uint32_t>(need);
    f->m_nWidth = w;
    f->m_nHeight = h;
    f->m_nType = type;
    memset(f->m_pData, y, area);
    uint8_t *c = f->m_pData + area;
    if (type == PIC_NV12) {
        for (size_t i = 0; i < nv12Chroma; ++i)
            c[i] = i % 2 ? v : u;
    } else {
        memset(c, u, chroma);
        memset(c + chroma, v, chroma);
    }
    return f;
}

struct FrameRelease {
    void operator()(CYUVFrame *f) const { f->Release(); }
};

// Every message posted to one window, in order.
class MessageRecorder {
public:
    struct Message {
        uint32_t msg;
        uintptr_t wParam;
        intptr_t lParam;
    };
    explicit MessageRecorder(OrxHwnd hwnd) : m_hwnd(hwnd)
    {
        orxwin::RegisterListener(hwnd, [this](OrxHwnd, uint32_t msg, uintptr_t w, intptr_t l) {
            std::lock_guard<std::mutex> g(m_lock);
            m_messages.push_back(Message{msg, w, l});
        });
    }
    ~MessageRecorder() { orxwin::UnregisterListener(m_hwnd); }
    std::vector<Message> Take()
    {
        orxwin::FlushMessages();
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<Message> out;
        out.swap(m_messages);
        return out;
    }
    static int Count(const std::vector<Message> &all, uint32_t msg)
    {
        int n = 0;
        for (const Message &m : all)
            n += m.msg == msg;
        return n;
    }

private:
    OrxHwnd m_hwnd;
    std::mutex m_lock;
    std::vector<Message> m_messages;
};

// The node configuration the drawers read in Init (key/value rows of T_ORX_PARAM_CONFIG).
class DrawConfig {
public:
    explicit DrawConfig(const std::string &rows)
    {
        m_previous = COrxAppManager::Instance();
        RunSqlite(m_root / "conf/orx.db", std::string(orxtest::ConfigSchema()) + rows);
        m_app.SetWorkRoot(m_root.Path().c_str());
        COrxAppManager::Instance(&m_app);
        Reopen();
    }
    ~DrawConfig()
    {
        COrxAppManager::Instance(m_previous);
        Reopen();
    }

private:
    // A failed read closes the shared configuration database; the next read opens this root's.
    static void Reopen()
    {
        int unused = 0;
        COrxConfigure::LazyInstance()->GetOrxProfileInt("QVF_TEST_DRAW_NO_SUCH_KEY", unused);
    }
    static void RunSqlite(const std::string &db, const std::string &sql) { orxtest::RunSqlite(db, sql); }
    orxtest::TempDir m_root{"drawcfg"};
    COrxAppManager m_app;
    COrxAppManager *m_previous = nullptr;
};

// A private Xvfb server for this test process; DISPLAY points at it while it lives.
class Xvfb {
public:
    Xvfb(int width = 1920, int height = 1080)
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a crashed test
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
                  "tcp", "-noreset", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 20000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (number.empty())
            return;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        m_display = XOpenDisplay(nullptr);
    }
    ~Xvfb()
    {
        if (m_display)
            XCloseDisplay(m_display);
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Display *display() const { return m_display; }

    // A mapped top-level window with a plain background.
    OrxHwnd MakeWindow(int w, int h, unsigned long background = 0x808080)
    {
        Window win = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, w, h, 0, 0, background);
        XMapWindow(m_display, win);
        XSync(m_display, False);
        return static_cast<OrxHwnd>(win);
    }
    void Resize(OrxHwnd win, int w, int h)
    {
        XResizeWindow(m_display, static_cast<Window>(win), w, h);
        XSync(m_display, False);
    }
    void Destroy(OrxHwnd win)
    {
        XDestroyWindow(m_display, static_cast<Window>(win));
        XSync(m_display, False);
    }
    // The window's pixels as 0x00RRGGBB.
    std::vector<uint32_t> Pixels(OrxHwnd win, int w, int h)
    {
        std::vector<uint32_t> out;
        XImage *img = XGetImage(m_display, static_cast<Window>(win), 0, 0, w, h, AllPlanes, ZPixmap);
        if (!img)
            return out;
        out.resize(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out[static_cast<size_t>(y) * w + x] = XGetPixel(img, x, y) & 0xFFFFFF;
        XDestroyImage(img);
        return out;
    }

private:
    pid_t m_pid = -1;
    Display *m_display = nullptr;
};

// Channel-wise closeness of two 0x00RRGGBB colours.
inline bool ColourNear(uint32_t a, uint32_t b, int tolerance)
{
    for (int s = 0; s < 24; s += 8) {
        int d = static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

// PSNR (dB) of a w x h window's 0x00RRGGBB pixels against packed RGB24 bytes of a picture of
// that size, margin pixels along every edge left out (a drawer's border); 100 when equal.
inline double PsnrRgb(const std::vector<uint32_t> &pixels, const char *rgb, int w, int h, int margin = 0)
{
    double sum = 0;
    size_t n = 0;
    for (int y = margin; y < h - margin; ++y)
        for (int x = margin; x < w - margin; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            for (int c = 0; c < 3; ++c) {
                const int got = static_cast<int>((pixels[i] >> (16 - 8 * c)) & 0xFF);
                const int want = static_cast<unsigned char>(rgb[i * 3 + c]);
                sum += static_cast<double>((got - want) * (got - want));
                ++n;
            }
        }
    if (n == 0 || sum == 0)
        return 100.0;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

// Keeps a screenshot (0x00RRGGBB pixels) with the test artefacts of the build tree, as
// <build>/test-artefacts/screenshots/<name>.ppm; the path, empty when it cannot be written.
inline std::string SaveScreenshot(const std::string &name, const std::vector<uint32_t> &pixels, int w, int h)
{
#ifdef ORX_BUILD_ROOT
    const std::string dir = std::string(ORX_BUILD_ROOT) + "/test-artefacts/screenshots";
#else
    const std::string dir = "test-artefacts/screenshots";  // programs built outside the tests
#endif
    if (std::system(("mkdir -p '" + dir + "'").c_str()) != 0 || pixels.size() != static_cast<size_t>(w) * h)
        return std::string();
    const std::string path = dir + "/" + name + ".ppm";
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (uint32_t p : pixels) {
        const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
        out.write(rgb, 3);
    }
    return out ? path : std::string();
}

// Runs ffmpeg with the arguments (quiet); true on exit status 0.
inline bool RunFfmpeg(const std::string &args)
{
    int rc = std::system(("ffmpeg -nostdin -v error " + args + " </dev/null").c_str());
    return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

inline std::string FileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One testsrc picture of w x h from ffmpeg as an I420 frame, or as NV12 with the same samples;
// dir/src.yuv keeps the I420 picture for FfmpegScaled. Null when ffmpeg fails.
inline CYUVFrame *MakeTestsrcFrame(const std::string &dir, int32_t type, uint32_t w, uint32_t h)
{
    const std::string path = dir + "/src.yuv";
    if (!RunFfmpeg("-f lavfi -i testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) +
                   ":rate=25 -frames:v 1 -pix_fmt yuv420p -f rawvideo -y " + path))
        return nullptr;
    std::string bytes = FileBytes(path);
    CYUVFrame *f = MakeDrawFrame(type, w, h, 0, 0, 0);
    if (bytes.size() != f->m_nDataLen) {
        f->Release();
        return nullptr;
    }
    const size_t area = static_cast<size_t>(w) * h, chroma = static_cast<size_t>(w / 2) * (h / 2);
    memcpy(f->m_pData, bytes.data(), type == PIC_NV12 ? area : bytes.size());
    if (type == PIC_NV12)
        for (size_t i = 0; i < chroma; ++i) {
            f->m_pData[area + 2 * i] = static_cast<uint8_t>(bytes[area + i]);
            f->m_pData[area + 2 * i + 1] = static_cast<uint8_t>(bytes[area + chroma + i]);
        }
    return f;
}

// One scaling for FfmpegScaled: the source rectangle to dw x dh, after the filters in `before`
// (e.g. "format=nv12,format=bgr24,": the drawer's own conversion steps).
struct ScaleJob {
    OrxRect source;
    int dw, dh;
    std::string before;
};

// ffmpeg's scalings of dir/src.yuv (w x h, made by MakeTestsrcFrame) in one run: each job's
// rectangle cropped and scaled with the swscale flags, as 0x00RRGGBB. Empty when ffmpeg fails.
inline std::vector<std::vector<uint32_t>> FfmpegScaled(const std::string &dir, uint32_t w, uint32_t h,
                                                       const std::vector<ScaleJob> &jobs, const std::string &flags)
{
    std::string graph = "[0:v]split=" + std::to_string(jobs.size());
    std::string outputs;
    for (size_t i = 0; i < jobs.size(); ++i)
        graph += "[s" + std::to_string(i) + "]";
    for (size_t i = 0; i < jobs.size(); ++i) {
        const OrxRect &r = jobs[i].source;
        graph += ";[s" + std::to_string(i) + "]" + jobs[i].before + "crop=" + std::to_string(r.right - r.left) + ":" +
                 std::to_string(r.bottom - r.top) + ":" + std::to_string(r.left) + ":" + std::to_string(r.top) +
                 ",scale=" + std::to_string(jobs[i].dw) + ":" + std::to_string(jobs[i].dh) + ":flags=" + flags +
                 ",format=rgb24[o" + std::to_string(i) + "]";
        outputs += " -map [o" + std::to_string(i) + "] -f rawvideo -y " + dir + "/ref" + std::to_string(i) + ".rgb";
    }
    std::vector<std::vector<uint32_t>> pictures;
    if (!RunFfmpeg("-f rawvideo -pix_fmt yuv420p -s " + std::to_string(w) + "x" + std::to_string(h) + " -i " + dir +
                   "/src.yuv -filter_complex '" + graph + "'" + outputs))
        return pictures;
    for (size_t i = 0; i < jobs.size(); ++i) {
        std::string bytes = FileBytes(dir + "/ref" + std::to_string(i) + ".rgb");
        std::vector<uint32_t> px(static_cast<size_t>(jobs[i].dw) * jobs[i].dh);
        if (bytes.size() != px.size() * 3)
            return {};
        for (size_t k = 0; k < px.size(); ++k)
            px[k] = (uint32_t(uint8_t(bytes[3 * k])) << 16) | (uint32_t(uint8_t(bytes[3 * k + 1])) << 8) |
                    uint8_t(bytes[3 * k + 2]);
        pictures.push_back(std::move(px));
    }
    return pictures;
}

// Share of the window's pixels (w wide) inside both dest and area that lie within tolerance of the
// reference picture drawn at dest, at the same place or one pixel beside it: scalers may place an
// edge one pixel apart, while a wrong plane, colour matrix or scale moves far more than that.
inline double ShareMatching(const std::vector<uint32_t> &window, int w, const OrxRect &area, const OrxRect &dest,
                            const std::vector<uint32_t> &reference, int tolerance)
{
    const int rw = dest.right - dest.left, rh = dest.bottom - dest.top;
    if (rw <= 0 || rh <= 0 || reference.size() != static_cast<size_t>(rw) * rh)
        return 0.0;
    size_t good = 0, all = 0;
    for (int y = std::max(area.top, dest.top); y < std::min(area.bottom, dest.bottom); ++y)
        for (int x = std::max(area.left, dest.left); x < std::min(area.right, dest.right); ++x) {
            uint32_t got = window[static_cast<size_t>(y) * w + x];
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    int ry = y - dest.top + dy, rx = x - dest.left + dx;
                    near = ry >= 0 && ry < rh && rx >= 0 && rx < rw &&
                           ColourNear(got, reference[static_cast<size_t>(ry) * rw + rx], tolerance);
                }
            good += near;
            ++all;
        }
    return all ? static_cast<double>(good) / static_cast<double>(all) : 0.0;
}

}  // namespace qvftest

#endif  // TESTS_SUPPORT_QVF_TEST_DRAW_H_
