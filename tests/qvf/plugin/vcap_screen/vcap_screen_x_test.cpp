// The screen source on a private 1366 x 768 Xvfb: screen frames against xwd's picture of the
// root converted by ffmpeg, a window's own content while covered, an xclock window left out of
// the screen picture (and kept in it on the copy way), and a destroyed window's parameters.
#include <gtest/gtest.h>
// After gtest: Xlib's None and Bool macros would clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/screencap/screencap.h"
#include "qvf/plugin_api/capture_video_interface.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_draw.h"
#include "support/qvf_test_video_sink.h"

namespace {

using qvftest::CapturedFrame;
using qvftest::ExpectedYuv;
using qvftest::FrameSink;
using qvftest::SampleAt;
using qvftest::YuvNear;

// PSNR of two equal-size byte planes.
double Psnr(const uint8_t *a, const uint8_t *b, size_t n)
{
    // Peak signal-to-noise ratio in dB from the summed squared differences. Planes that are all
    // off by one give sum = n, so 10 * log10(65025), about 48.1. Equal planes would divide by zero
    // and get 99 instead, above every threshold used here.
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / sum);
}

// Each test gets a new fixture object with its own folders and window list, while the X server is
// shared by all of them. Whatever a test puts on the screen must therefore be gone before the next
// one takes a picture.
class VcapScreenX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_server.display())
            GTEST_SKIP() << "no Xvfb";
        ScapInstallScreen(nullptr);
        ScapSetDrmFolder(m_drm.Path());
    }
    void TearDown() override
    {
        // gtest calls TearDown after a skipped SetUp too. The window list is then still empty, so
        // this loop never touches the null display; the XSync below needs its own check.
        for (::Window w : m_windows)
            XDestroyWindow(X(), w);
        if (X())
            XSync(X(), False);
        // The sign matters: a failed fork leaves -1, and kill(-1, ...) would signal every process
        // this one may signal. The waitpid reaps the clock so that no zombie stays behind.
        if (m_nClockPid > 0) {
            kill(m_nClockPid, SIGTERM);
            waitpid(m_nClockPid, nullptr, 0);
        }
        ScapSetDrmFolder("");
    }
    static qvftest::Xvfb &Server()
    {
        // Started by the first test that builds a fixture and kept until the process exits.
        static qvftest::Xvfb server(1366, 768);
        return server;
    }
    Display *X() { return m_server.display(); }
    ::Window MakeWindow(int x, int y, int w, int h, unsigned long colour)
    {
        ::Window win = XCreateSimpleWindow(X(), DefaultRootWindow(X()), x, y, w, h, 0, 0, colour);
        XMapWindow(X(), win);
        // Waits until the server has handled the requests, so that other clients such as xwd find
        // the window already mapped.
        XSync(X(), False);
        m_windows.push_back(win);
        return win;
    }
    // ffmpeg's testsrc drawn into a new window of w x h at (x, y).
    ::Window MakePictureWindow(int x, int y, int w, int h)
    {
        const std::string path = m_dir / "testsrc.bgra";
        if (!qvftest::RunFfmpeg("-f lavfi -i testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) +
                                ":rate=25 -frames:v 1 -pix_fmt bgr0 -f rawvideo -y " + path))
            return 0;
        std::string bytes = qvftest::FileBytes(path);
        // XPutImage reads w * h * 4 bytes, 1228800 for 640 x 480, so a short file has to be
        // refused here.
        if (bytes.size() != static_cast<size_t>(w) * h * 4)
            return 0;
        ::Window win = MakeWindow(x, y, w, h, 0);
        // The image borrows the string's buffer without copying it. Depth 24 in 32-bit units with
        // rows of w * 4 bytes fits ffmpeg's bgr0. The window is already mapped by now, since
        // drawing into an unmapped one is lost.
        XImage *image = XCreateImage(X(), DefaultVisual(X(), 0), 24, ZPixmap, 0, bytes.data(), w, h, 32, w * 4);
        GC gc = XCreateGC(X(), win, 0, nullptr);
        XPutImage(X(), win, gc, image, 0, 0, 0, 0, w, h);
        XFreeGC(X(), gc);
        // XDestroyImage would free the pixel buffer, which belongs to the string.
        image->data = nullptr;
        XDestroyImage(image);
        XSync(X(), False);
        return win;
    }
    static std::unique_ptr<ICaptureVideo> Make()
    {
        CCaptureDesktopWindowsAllocator allocator;
        return std::unique_ptr<ICaptureVideo>(allocator.CreateCapture());
    }
    static SVideoCaptureParameter Params(OrxHwnd hwnd = 0)
    {
        SVideoCaptureParameter p;
        p.m_nWidth = 1366;
        p.m_nHeight = 768;
        p.m_nFrameRate = 10;
        p.m_hCaptureWnd = hwnd;
        return p;
    }
    // Parameters, encoder flag and callback are all set before the capture starts. A failed ASSERT
    // leaves only this function, and the calling test goes on to its wait for frames.
    static void Start(ICaptureVideo *source, SVideoCaptureParameter params, FrameSink *sink, int type = PIC_I420,
                      bool nvenc = false)
    {
        ASSERT_EQ(source->SetCaptureParameters(params), 0);
        source->SetNvenc(nvenc);
        source->SetDataCallback(sink);
        ASSERT_EQ(source->StartCapture(nullptr, type, nullptr), 0);
    }
    static void Stop(ICaptureVideo *source)
    {
        // The callback goes first because the tests declare the sink after the source, so the sink
        // is destroyed before it.
        source->SetDataCallback(nullptr);
        EXPECT_EQ(source->StopCapture(), 0);
    }
    // Starts xclock at the geometry; its top-level window, 0 when it never showed.
    ::Window StartXclock(const std::string &geometry)
    {
        m_nClockPid = fork();
        if (m_nClockPid == 0) {
            // No display is named on the command line, so xclock takes it from the DISPLAY
            // variable it inherits.
            execl("/usr/bin/xclock", "xclock", "-geometry", geometry.c_str(), "-bg", "white",
                  static_cast<char *>(nullptr));
            // Reached only when execl fails. _exit keeps the child from running the parent's exit
            // handlers and flushing its copied stdio buffers.
            _exit(127);
        }
        for (int i = 0; i < 2000; ++i) {  // bounded: 10 s
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int n = 0;
            ::Window found = 0;
            if (XQueryTree(X(), DefaultRootWindow(X()), &root, &parent, &children, &n)) {
                for (unsigned int k = 0; k < n && !found; ++k) {
                    XClassHint hint{};
                    XWindowAttributes attrs;
                    // On success both strings are allocated by Xlib and must be freed, whether or
                    // not the window matches. Asking for IsViewable skips a clock window that
                    // exists but is not mapped yet.
                    if (XGetClassHint(X(), children[k], &hint)) {
                        if (hint.res_name && std::string(hint.res_name) == "xclock" &&
                            XGetWindowAttributes(X(), children[k], &attrs) && attrs.map_state == IsViewable)
                            found = children[k];
                        XFree(hint.res_name);
                        XFree(hint.res_class);
                    }
                }
                if (children)
                    XFree(children);
            }
            if (found)
                return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }

    qvftest::Xvfb &m_server = Server();
    orxtest::TempDir m_dir{"vcapx"};
    orxtest::TempDir m_drm{"drm"};
    std::vector<::Window> m_windows;
    pid_t m_nClockPid = -1;
};

// What the source delivers is the root xwd sees, converted as ffmpeg converts it.
TEST_F(VcapScreenX, ScreenFramesMatchXwdOfTheRootConvertedByFfmpeg)
{
    ASSERT_NE(MakePictureWindow(100, 50, 640, 480), 0u);
    MakeWindow(900, 300, 300, 200, 0x3366CC);
    const std::string xwd = m_dir / "root.xwd";
    ASSERT_EQ(std::system(("xwd -root -silent -out " + xwd).c_str()), 0);
    const std::string ref = m_dir / "ref.yuv";
    // The source is expected to cut the width down to a multiple of 32: 1366 becomes 42 * 32 =
    // 1344, losing the 22 columns at the right. 768 is one already.
    ASSERT_TRUE(qvftest::RunFfmpeg("-i " + xwd + " -vf crop=1344:768:0:0 -pix_fmt yuv420p -f rawvideo -y " + ref));
    const std::string expected = qvftest::FileBytes(ref);
    const size_t area = 1344 * 768;
    ASSERT_EQ(expected.size(), area * 3 / 2);
    const uint8_t *e = reinterpret_cast<const uint8_t *>(expected.data());
    for (int type : {PIC_I420, PIC_NV12}) {
        std::unique_ptr<ICaptureVideo> source = Make();
        FrameSink sink;
        Start(source.get(), Params(), &sink, type);
        ASSERT_TRUE(sink.WaitFrames(1));
        Stop(source.get());
        const CapturedFrame f = sink.Last();
        ASSERT_EQ(f.width, 1344u);
        ASSERT_EQ(f.height, 768u);
        ASSERT_EQ(f.picture.size(), area * 3 / 2);
        EXPECT_TRUE(f.aligned32);
        EXPECT_TRUE(f.inBlock);
        std::vector<uint8_t> u(area / 4), v(area / 4);
        for (size_t i = 0; i < area / 4; ++i) {
            // NV12 interleaves U and V after the luma, while I420 stores the whole U plane and
            // then V. Splitting them lets both types be compared with the same planar reference.
            u[i] = type == PIC_NV12 ? f.picture[area + 2 * i] : f.picture[area + i];
            v[i] = type == PIC_NV12 ? f.picture[area + 2 * i + 1] : f.picture[area + area / 4 + i];
        }
        // 40 dB allows a mean squared error of about 6.5 per byte, and the 30 dB for chroma about
        // 65.
        EXPECT_GT(Psnr(f.picture.data(), e, area), 40.0) << type;
        EXPECT_GT(Psnr(u.data(), e + area, area / 4), 30.0) << type;
        EXPECT_GT(Psnr(v.data(), e + area * 5 / 4, area / 4), 30.0) << type;
        EXPECT_TRUE(YuvNear(SampleAt(f, 1000, 400), ExpectedYuv(0x3366CC)));
    }
}

TEST_F(VcapScreenX, WindowFramesArePaddedAndShowTheWindowWhileCovered)
{
    const ::Window target = MakeWindow(10, 10, 1000, 700, 0xCC3300);
    std::unique_ptr<ICaptureVideo> source = Make();
    FrameSink sink;
    Start(source.get(), Params(target), &sink, PIC_NV12);
    ASSERT_TRUE(sink.WaitFrames(1));
    MakeWindow(0, 0, 1366, 768, 0x0000FF);  // covers it whole
    // Two more frames, because the first may have been begun before the cover was mapped.
    ASSERT_TRUE(sink.WaitFrames(sink.Count() + 2));
    Stop(source.get());
    const CapturedFrame f = sink.Last();
    // Window sizes are padded up to multiples of 16, 1000 to 1008 and 700 to 704. The samples
    // below check the last window pixels and then the black strips at the right and bottom.
    EXPECT_EQ(f.width, 1008u);
    EXPECT_EQ(f.height, 704u);
    EXPECT_EQ(f.keepSize, 1);
    EXPECT_TRUE(YuvNear(SampleAt(f, 500, 350), ExpectedYuv(0xCC3300)));
    EXPECT_TRUE(YuvNear(SampleAt(f, 998, 698), ExpectedYuv(0xCC3300)));
    EXPECT_TRUE(YuvNear(SampleAt(f, 1004, 10), ExpectedYuv(0)));
    EXPECT_TRUE(YuvNear(SampleAt(f, 10, 702), ExpectedYuv(0)));

    // A window destroyed before the parameters are set is refused.
    const ::Window gone = MakeWindow(0, 0, 10, 10, 0);
    XDestroyWindow(X(), gone);
    XSync(X(), False);
    // The window just destroyed is the last in the list. Left there, TearDown would destroy it
    // again, and Xlib's default handler ends the process on the resulting BadWindow error.
    m_windows.pop_back();
    std::unique_ptr<ICaptureVideo> other = Make();
    SVideoCaptureParameter p = Params(gone);
    EXPECT_EQ(other->SetCaptureParameters(p), -1);
}

// An xclock over a red window: in the screen picture, gone from the next frame once listed, with
// the red beneath in its place; the copy way (hardware encoder on an NVIDIA adapter) keeps it.
TEST_F(VcapScreenX, ListedXclockLeavesTheScreenPictureExceptOnTheCopyWay)
{
    MakeWindow(250, 150, 400, 350, 0xFF0000);
    const ::Window clock = StartXclock("200x200+300+200");
    ASSERT_NE(clock, 0u) << "xclock did not show";
    ASSERT_TRUE(orxtest::MakeDirs(m_drm / "card0/device"));
    // The vendor file is present in both passes, so the nvenc flag alone decides which way is
    // taken.
    std::ofstream(m_drm / "card0/device/vendor") << "0x10de\n";
    ORX_CODEC::COrxList<unsigned int> list;
    list.push_back(static_cast<unsigned int>(clock));
    for (bool nvenc : {false, true}) {
        std::unique_ptr<ICaptureVideo> source = Make();
        FrameSink sink;
        Start(source.get(), Params(), &sink, PIC_I420, nvenc);
        ASSERT_TRUE(sink.WaitFrames(1));
        const uint32_t x0 = nvenc ? 10 : 0;  // the copy way pads the screen at the left
        // A corner of the clock's white background.
        EXPECT_TRUE(YuvNear(SampleAt(sink.Last(), x0 + 304, 204), ExpectedYuv(0xFFFFFF), 4)) << nvenc;
        source->SetFilterWins(list);
        ASSERT_TRUE(sink.WaitFrames(sink.Count() + 1));
        const CapturedFrame f = sink.Last();
        EXPECT_TRUE(YuvNear(SampleAt(f, x0 + 304, 204), ExpectedYuv(nvenc ? 0xFFFFFF : 0xFF0000), 4)) << nvenc;
        if (!nvenc) {  // the hands at the clock's centre went too
            // The centre is 300 + 200 / 2, 200 + 200 / 2.
            EXPECT_TRUE(YuvNear(SampleAt(f, 400, 300), ExpectedYuv(0xFF0000), 4));
        }
        Stop(source.get());
    }
}

}  // namespace
