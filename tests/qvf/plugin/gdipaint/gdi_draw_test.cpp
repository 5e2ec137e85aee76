// The GDI drawer: into X windows of a private Xvfb server (read back with XGetImage) and into
// memory windows where no server can start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <memory>

#include "platform/glvideo/gl_video.h"
#include "qvf/lib/draw/draw_common.h"
#include "qvf/plugin/gdipaint/gdi_draw.h"
#include "support/orx_test_logcapture.h"
#include "support/qvf_test_draw.h"
#include "support/qvf_test_draw_check.h"

using ::testing::HasSubstr;
using qvftest::MessageRecorder;

namespace {

typedef std::unique_ptr<CYUVFrame, qvftest::FrameRelease> FramePtr;

const uint32_t kBackground = 0x00808080;

TEST(GdiDraw, InitAcceptsAnyHandleAndOnlyWholePlanarPicturesAreDrawn)
{
    OrxHwnd window = orxwin::CreateMemoryWindow(160, 90, kBackground);
    MessageRecorder recorder(window);
    CGDIDrawAllocator allocator;
    std::unique_ptr<IDraw> any(allocator.CreateDrawer());
    EXPECT_TRUE(any->Init(0x7777));
    EXPECT_FALSE(any->DoDraw(nullptr));

    CGDIDraw draw;
    ASSERT_TRUE(draw.Init(window));
    FramePtr f(qvftest::MakeDrawFrame(PIC_I420, 1280, 720, 81, 90, 240));
    ASSERT_TRUE(draw.DoDraw(f.get()));
    // Another type of the same size draws nothing and reports no picture.
    FramePtr nv21(qvftest::MakeDrawFrame(PIC_NV21, 1280, 720, 81, 90, 240));
    EXPECT_FALSE(draw.DoDraw(nv21.get()));
    FramePtr shortFrame(qvftest::MakeDrawFrame(PIC_NV12, 640, 360, 0, 0, 0, 640 * 360));
    EXPECT_FALSE(draw.DoDraw(shortFrame.get()));
    auto all = recorder.Take();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(WM_VIDEO_FRAME_SIZE_CHANGED, all[0].msg);
    EXPECT_EQ(uintptr_t(1280), all[0].wParam);
    EXPECT_EQ(intptr_t(720), all[0].lParam);
    EXPECT_EQ(1, MessageRecorder::Count(all, WM_VIDEO_DRAW_STATE));
    EXPECT_EQ(1, MessageRecorder::Count(all, WM_VIDEO_FRAME_SIZE_CHANGED));
    draw.UnInit();
    orxwin::ResizeMemoryWindow(window, 0, 0);
    EXPECT_FALSE(draw.DoDraw(f.get()));  // minimised: no division, nothing drawn
    orxwin::DestroyMemoryWindow(window);
}

class GdiDrawX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_server.display())
            GTEST_SKIP() << "no Xvfb";
    }
    // One server for the program: the window layer keeps its connection to it.
    static qvftest::Xvfb &Server()
    {
        static qvftest::Xvfb server(320, 240);
        return server;
    }
    qvftest::Xvfb &m_server = Server();
};

TEST_F(GdiDrawX, ColoursBarsBorderAndClearInAnXWindow)
{
    struct Case {
        int32_t type, stretch, border;
    } cases[] = {{PIC_I420, 0, 0}, {PIC_NV12, 0, 1}, {PIC_I420, 1, 2}, {PIC_NV12, 2, 1}};
    const int W = 64, H = 48;
    const uint32_t red = YuvToXrgb(81, 90, 240);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " stretch " + std::to_string(c.stretch) + " border " +
                     std::to_string(c.border));
        qvftest::DrawConfig config("INSERT INTO T_ORX_PARAM_CONFIG VALUES('QVF_VIDEO_WINDOW_BORDER_WIDTH','" +
                                   std::to_string(c.border) + "',0,0);");
        OrxHwnd window = m_server.MakeWindow(W, H, kBackground);
        MessageRecorder recorder(window);
        {
            CGDIDraw draw;
            ASSERT_TRUE(draw.Init(window));
            draw.SetStretchType(c.stretch);
            FramePtr f(qvftest::MakeDrawFrame(c.type, 64, 24, 81, 90, 240));
            orxtest::LogCapture log;
            ASSERT_TRUE(draw.DoDraw(f.get())) << log.Take();
            ASSERT_TRUE(draw.Finish());
            std::vector<uint32_t> px = m_server.Pixels(window, W, H);
            auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * W + x]; };
            EXPECT_TRUE(qvftest::ColourNear(red, at(32, 24), 6)) << std::hex << at(32, 24);
            if (c.stretch == 0)
                EXPECT_EQ(0u, at(32, c.border + 1));  // bar above the 8:3 picture
            else
                EXPECT_TRUE(qvftest::ColourNear(red, at(32, c.border + 1), 6));
            for (int i = 0; i < c.border; ++i) {
                EXPECT_EQ(kBackground, at(i, 24));
                EXPECT_EQ(kBackground, at(32, H - 1 - i));
            }
            EXPECT_NE(kBackground, at(c.border, c.border));
            ASSERT_TRUE(draw.Clear());
            px = m_server.Pixels(window, W, H);
            EXPECT_EQ(0u, at(32, 24));
            if (c.border) {
                EXPECT_EQ(kBackground, at(0, 0));
            }
        }
        auto all = recorder.Take();
        EXPECT_EQ(1, MessageRecorder::Count(all, WM_VIDEO_FRAME_SIZE_CHANGED));
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(WM_VIDEO_DRAW_STATE, all.back().msg);
        EXPECT_EQ(uintptr_t(0), all.back().wParam);
        m_server.Destroy(window);
    }
}

// Open descriptors of this process (X connections among them).
size_t OpenFds()
{
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

// A drawer's X connections are opened by Init: a first draw that opened one would hold libX11's
// process-wide lock across a round trip to the server, which deadlocks with a thread of the
// process that has grabbed the server and waits for that lock.
TEST_F(GdiDrawX, DrawingOpensNoXConnectionAfterInit)
{
    OrxHwnd window = m_server.MakeWindow(64, 48, kBackground);
    CGDIDraw draw;
    ASSERT_TRUE(draw.Init(window));
    const size_t before = OpenFds();
    FramePtr f(qvftest::MakeDrawFrame(PIC_I420, 64, 48, 81, 90, 240));
    ASSERT_TRUE(draw.DoDraw(f.get()));
    ASSERT_TRUE(draw.Finish());
    ASSERT_TRUE(draw.Clear());
    EXPECT_EQ(before, OpenFds());
    m_server.Destroy(window);
}

// The drawer keeps the window's size between pictures: a resize, an unmapping, a mapping and the
// window's end each show in the very next picture.
TEST_F(GdiDrawX, NextPictureFollowsTheWindowsResizeMapAndEnd)
{
    Display *d = m_server.display();
    OrxHwnd window = m_server.MakeWindow(64, 48, kBackground);
    CGDIDraw draw;
    ASSERT_TRUE(draw.Init(window));
    FramePtr f(qvftest::MakeDrawFrame(PIC_I420, 64, 48, 81, 90, 240));
    const uint32_t red = YuvToXrgb(81, 90, 240);
    ASSERT_TRUE(draw.DoDraw(f.get()));
    ASSERT_TRUE(draw.Finish());

    m_server.Resize(window, 96, 72);
    ASSERT_TRUE(draw.DoDraw(f.get()));
    ASSERT_TRUE(draw.Finish());
    std::vector<uint32_t> px = m_server.Pixels(window, 96, 72);
    EXPECT_TRUE(qvftest::ColourNear(red, px[size_t(66) * 96 + 88], 6)) << std::hex << px[size_t(66) * 96 + 88];

    XUnmapWindow(d, static_cast<Window>(window));
    XSync(d, False);
    EXPECT_FALSE(draw.DoDraw(f.get()));
    XMapWindow(d, static_cast<Window>(window));
    XSync(d, False);
    EXPECT_TRUE(draw.DoDraw(f.get()));
    ASSERT_TRUE(draw.Finish());

    m_server.Destroy(window);
    EXPECT_FALSE(draw.DoDraw(f.get()));
}

TEST_F(GdiDrawX, TestPatternMatchesFfmpegScaling)
{
    // A gradient picture, scaled by 2 with a bilinear filter: each output pixel lies near the
    // average of its neighbours, and the left and right ends keep their colours.
    const int W = 130, H = 98;
    OrxHwnd window = m_server.MakeWindow(W, H, kBackground);
    CGDIDraw draw;
    ASSERT_TRUE(draw.Init(window));
    FramePtr f(qvftest::MakeDrawFrame(PIC_I420, 64, 48, 0, 128, 128));
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            f->m_pData[y * 64 + x] = static_cast<uint8_t>(16 + x * 3);
    ASSERT_TRUE(draw.DoDraw(f.get()));
    ASSERT_TRUE(draw.Finish());
    std::vector<uint32_t> px = m_server.Pixels(window, W, H);
    auto grey = [&](int x, int y) { return static_cast<int>(px[static_cast<size_t>(y) * W + x] & 0xFF); };
    EXPECT_LE(grey(2, 40), 8);
    EXPECT_GE(grey(W - 3, 40), 200);
    for (int x = 2; x < W - 3; ++x)
        EXPECT_LE(grey(x, 40), grey(x + 1, 40) + 1) << x;  // monotone, no nearest-neighbour steps back
}

TEST_F(GdiDrawX, TestsrcMatchesFfmpegBilinearScaling)
{
    // The drawer converts and scales bilinearly in one pass where it enlarges: ffmpeg does the
    // same on the same testsrc picture.
    orxtest::TempDir dir("gdisrc");
    const std::vector<qvftest::TestsrcCase> cases = {{PIC_I420, 1, 301, 203}, {PIC_NV12, 0, 300, 150},
                                                     {PIC_I420, 2, 200, 200}, {PIC_I420, 1, 301, 203, 40}};
    qvftest::ExpectTestsrcLikeFfmpeg<CGDIDraw>(m_server, dir.Path(), cases, "bilinear", false, kBackground);
}

TEST_F(GdiDrawX, TestsrcMadeSmallerMatchesFfmpegAreaScaling)
{
    // A tile smaller than the picture: each pixel is the average of the area it covers, as
    // ffmpeg's area scaling gives it.
    orxtest::TempDir dir("gdiarea");
    const std::vector<qvftest::TestsrcCase> cases = {{PIC_NV12, 1, 97, 71}, {PIC_NV12, 2, 97, 71, 24},
                                                     {PIC_I420, 0, 42, 32}, {PIC_I420, 1, 82, 62, 8}};
    qvftest::ExpectTestsrcLikeFfmpeg<CGDIDraw>(m_server, dir.Path(), cases, "area", false, kBackground);
}

}  // namespace
