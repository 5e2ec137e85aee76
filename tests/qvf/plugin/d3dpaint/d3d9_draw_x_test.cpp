// The Direct3D 9 drawer on its OpenGL device, into X windows of a private Xvfb server (Mesa
// renders): colours, bars and border read back with XGetImage, testsrc against ffmpeg's nearest
// scaling (also across pixel type and size switches), the device cycle on resize and destroy, the
// lost states, and drawers on many threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <thread>

#include "qvf/plugin/d3dpaint/d3d9_draw.h"
#include "qvf/lib/draw/draw_common.h"
#include "support/orx_test_logcapture.h"
#include "support/qvf_test_draw.h"
#include "support/qvf_test_draw_check.h"

using ::testing::HasSubstr;
using qvftest::MessageRecorder;

namespace {

// Owns a frame and gives it up through FrameRelease. The drawer only borrows it through get(), so
// one frame can be drawn many times.
typedef std::unique_ptr<CYUVFrame, qvftest::FrameRelease> FramePtr;

// Neither black (0) nor any picture colour used here, so a pixel still holding it shows where the
// drawer left the window alone.
const uint32_t kBackground = 0x00808080;

// Each test makes its own windows and drawers; only the server behind m_server is shared between
// them.
class D3dDrawX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_server.display())
            GTEST_SKIP() << "no Xvfb";
    }
    // One server for the program: the window layer keeps its connection to it.
    static qvftest::Xvfb &Server()
    {
        // Built on the first call, then reused by every later fixture, since gtest makes a new
        // fixture object for each test.
        static qvftest::Xvfb server(400, 300);
        return server;
    }
    std::vector<uint32_t> Pixels(OrxHwnd window, int w, int h) { return m_server.Pixels(window, w, h); }
    qvftest::Xvfb &m_server = Server();
};

TEST_F(D3dDrawX, ColoursBarsBorderAndMessagesInAnXWindow)
{
    // Both pixel types, stretch values 0 to 2, border widths 0 to 2 and both surface settings
    // appear, though not in every combination.
    struct Case {
        int32_t type, stretch, border;
        bool rgb;
    } cases[] = {{PIC_I420, 0, 0, false}, {PIC_NV12, 0, 1, false}, {PIC_I420, 1, 2, false},
                 {PIC_NV12, 2, 1, false}, {PIC_I420, 0, 2, true},  {PIC_NV12, 1, 0, true}};
    const int W = 64, H = 48;
    const uint32_t red = YuvToXrgb(81, 90, 240);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " stretch " + std::to_string(c.stretch) + " border " +
                     std::to_string(c.border) + (c.rgb ? " rgb" : ""));
        // Set up before the drawer is made and declared outside its block, so the settings hold
        // for the drawer's whole life, destructor included.
        qvftest::DrawConfig config("INSERT INTO T_ORX_PARAM_CONFIG VALUES('QVF_VIDEO_WINDOW_BORDER_WIDTH','" +
                                   std::to_string(c.border) + "',0,0),('QVF_USE_RGB_SURFACE','" +
                                   (c.rgb ? "1" : "0") + "',0,0);");
        OrxHwnd window = m_server.MakeWindow(W, H, kBackground);
        // Outlives the drawer in the inner block, so the message sent at its destruction is
        // recorded too.
        MessageRecorder recorder(window);
        {
            CD3D9Draw draw;
            orxtest::LogCapture log;
            ASSERT_TRUE(draw.Init(window)) << log.Take();
            draw.SetStretchType(c.stretch);
            // An 8:3 picture in a 4:3 window: at stretch 0 without a border it takes 64 x 24 of
            // the 64 x 48 pixels, leaving 12 black rows above and 12 below.
            FramePtr f(qvftest::MakeDrawFrame(c.type, 64, 24, 81, 90, 240));
            ASSERT_TRUE(draw.DoDraw(f.get())) << log.Take();
            ASSERT_TRUE(draw.DoDraw(f.get()));
            std::vector<uint32_t> px = Pixels(window, W, H);
            auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * W + x]; };
            // The window's centre lies inside the picture for every stretch type. The RGB surface
            // is allowed a wider difference from YuvToXrgb than the other path.
            EXPECT_TRUE(qvftest::ColourNear(red, at(32, 24), c.rgb ? 6 : 1)) << std::hex << at(32, 24);
            if (c.stretch == 0) {
                EXPECT_EQ(0u, at(32, c.border + 1));  // bar above the 8:3 picture
            } else {
                EXPECT_TRUE(qvftest::ColourNear(red, at(32, c.border + 1), c.rgb ? 6 : 1));
            }
            // Checks the middle of all four sides, one ring of pixels at a time; with border 0 the
            // loop does not run.
            for (int i = 0; i < c.border; ++i) {
                EXPECT_EQ(kBackground, at(i, 24));
                EXPECT_EQ(kBackground, at(W - 1 - i, 24));
                EXPECT_EQ(kBackground, at(32, i));
                EXPECT_EQ(kBackground, at(32, H - 1 - i));
            }
            // The first pixels inside the border, at two opposite corners, must be bar or picture.
            // This catches a border drawn wider than configured.
            EXPECT_NE(kBackground, at(c.border, c.border));
            EXPECT_NE(kBackground, at(W - 1 - c.border, H - 1 - c.border));
            EXPECT_EQ("", log.Take());
        }
        auto all = recorder.Take();
        EXPECT_EQ(1, MessageRecorder::Count(all, WM_VIDEO_FRAME_SIZE_CHANGED));
        EXPECT_EQ(2, MessageRecorder::Count(all, WM_VIDEO_DRAW_STATE));  // 1 at the first picture, 0 at UnInit
        // Stops here on an empty list, because back() below needs at least one message.
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(WM_VIDEO_DRAW_STATE, all.back().msg);
        EXPECT_EQ(uintptr_t(0), all.back().wParam);
        m_server.Destroy(window);
    }
}

TEST_F(D3dDrawX, TestsrcMatchesFfmpegNearestScaling)
{
    orxtest::TempDir dir("d3dsrc");
    const std::vector<qvftest::TestsrcCase> cases = {{PIC_I420, 1, 322, 242}, {PIC_NV12, 0, 300, 150},
                                                     {PIC_NV12, 2, 200, 200}, {PIC_I420, 1, 131, 97},
                                                     {PIC_I420, 1, 322, 242, 40}, {PIC_NV12, 0, 300, 150, 24}};
    qvftest::ExpectTestsrcLikeFfmpeg<CD3D9Draw>(m_server, dir.Path(), cases, "neighbor", false, kBackground);
}

// One drawer given I420 and NV12 pictures in turn, at two sizes: each picture is drawn with the
// planes and conversion of its own type, as ffmpeg scales the same testsrc.
TEST_F(D3dDrawX, PixelTypeAndSizeSwitchesDrawEachPictureWithItsOwnLayout)
{
    orxtest::TempDir dir("d3dswitch");
    const int W = 200, H = 150;
    struct Size {
        int w, h;
        std::string dir;
        // The index must agree with the choice made in the step loop: 0 for PIC_I420, 1 for
        // PIC_NV12.
        FramePtr frames[2];  // I420, NV12
        OrxRect dest;
        std::vector<uint32_t> ref;
    } sizes[2] = {{160, 120, dir.Path() + "/a", {}, {}, {}}, {96, 72, dir.Path() + "/b", {}, {}, {}}};
    for (Size &s : sizes) {
        ASSERT_EQ(0, mkdir(s.dir.c_str(), 0700));
        s.frames[0].reset(qvftest::MakeTestsrcFrame(s.dir, PIC_I420, s.w, s.h));
        s.frames[1].reset(qvftest::MakeTestsrcFrame(s.dir, PIC_NV12, s.w, s.h));
        ASSERT_TRUE(s.frames[0] && s.frames[1]) << "ffmpeg testsrc";
        OrxRect src;
        ASSERT_TRUE(qvfdraw::ComputeDrawRects(DRAW_STRETCH_FILL, s.w, s.h, W, H, &src, &s.dest));
        // One job gives one reference, which serves for both pixel types of this size.
        auto refs = qvftest::FfmpegScaled(
            s.dir, s.w, s.h, {qvftest::ScaleJob{src, s.dest.right - s.dest.left, s.dest.bottom - s.dest.top, ""}},
            "neighbor");
        ASSERT_EQ(1u, refs.size());
        s.ref = refs[0];
    }
    OrxHwnd window = m_server.MakeWindow(W, H, kBackground);
    MessageRecorder recorder(window);
    {
        CD3D9Draw draw;
        ASSERT_TRUE(draw.Init(window));
        draw.SetStretchType(DRAW_STRETCH_FILL);
        // Covers a type change alone, a repeat of the same type, and size and type changing
        // together (steps 4 and 6).
        const struct {
            int size;
            int32_t type;
        } steps[] = {{0, PIC_I420}, {0, PIC_NV12}, {0, PIC_NV12}, {0, PIC_I420}, {1, PIC_NV12},
                     {1, PIC_I420}, {0, PIC_NV12}, {0, PIC_I420}};
        for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
            const Size &s = sizes[steps[i].size];
            SCOPED_TRACE("step " + std::to_string(i) + " type " + std::to_string(steps[i].type) + " " +
                         std::to_string(s.w));
            ASSERT_TRUE(draw.DoDraw(s.frames[steps[i].type == PIC_NV12 ? 1 : 0].get()));
            std::vector<uint32_t> px = Pixels(window, W, H);
            // The outermost ring of window pixels is left out of the comparison, and up to 1% of
            // the rest may differ from ffmpeg's result.
            EXPECT_GE(qvftest::ShareMatching(px, W, OrxRect{1, 1, W - 1, H - 1}, s.dest, s.ref, 8), 0.99);
        }
    }
    auto all = recorder.Take();
    // The sizes run 0,0,0,0,1,1,0,0: one message for the first picture, one at step 4 and one at
    // step 6.
    EXPECT_EQ(3, MessageRecorder::Count(all, WM_VIDEO_FRAME_SIZE_CHANGED));  // sizes only, not types
    m_server.Destroy(window);
}

TEST_F(D3dDrawX, ResizeRebuildsStretchSwitchPostsRectAndDestroyedWindowIsInvalid)
{
    OrxHwnd window = m_server.MakeWindow(64, 48, kBackground);
    MessageRecorder recorder(window);
    CD3D9Draw draw;
    ASSERT_TRUE(draw.Init(window));
    FramePtr f(qvftest::MakeDrawFrame(PIC_I420, 64, 24, 81, 90, 240));
    ASSERT_TRUE(draw.DoDraw(f.get()));
    // Drops the messages of the first picture, so the count below covers the stretch switch alone.
    recorder.Take();

    draw.SetStretchType(DRAW_STRETCH_KEEP_ASPECT);
    ASSERT_TRUE(draw.DoDraw(f.get()));
    auto all = recorder.Take();
    ASSERT_EQ(1u, all.size());
    EXPECT_EQ(WM_VIDEO_RECT_CHANGED, all[0].msg);

    m_server.Resize(window, 120, 90);
    // The picture that meets the new size is not shown; the caller has to draw again.
    EXPECT_FALSE(draw.DoDraw(f.get()));  // rebuilt for the new client size
    ASSERT_TRUE(draw.DoDraw(f.get()));
    std::vector<uint32_t> px = Pixels(window, 120, 90);
    // Column 100 lies beyond the old width of 64. With a one-pixel border the picture is 118 wide
    // and about 44 high, starting near row 23: row 45 is picture, row 10 is bar and row 89 is the
    // border.
    EXPECT_TRUE(qvftest::ColourNear(YuvToXrgb(81, 90, 240), px[45 * 120 + 100], 1)) << std::hex << px[45 * 120 + 100];
    EXPECT_EQ(0u, px[10 * 120 + 100]);
    EXPECT_EQ(kBackground, px[89 * 120 + 100]);

    // Starts only now, so the text found below comes from drawing on the destroyed window.
    orxtest::LogCapture log;
    m_server.Destroy(window);
    EXPECT_FALSE(draw.DoDraw(f.get()));
    EXPECT_FALSE(draw.DoDraw(f.get()));
    EXPECT_THAT(log.Take(), HasSubstr("Invalid window for d3d"));
    EXPECT_FALSE(draw.HasDevice());
}

TEST_F(D3dDrawX, DeviceFollowsItsDrawerAcrossThreadsAndIsLostWithItsWindow)
{
    OrxHwnd window = m_server.MakeWindow(64, 48, kBackground);
    CD3D9Draw draw;
    ASSERT_TRUE(draw.Init(window));
    FramePtr f(qvftest::MakeDrawFrame(PIC_I420, 32, 24, 81, 90, 240));
    ASSERT_TRUE(draw.DoDraw(f.get()));
    // Init on one thread, pictures on others: the context goes wherever the drawer is called.
    for (int i = 0; i < 2; ++i) {
        bool drawn = false;
        // Joined at once, so drawn is read after the thread has ended and the drawer is never used
        // by two threads together.
        std::thread([&] { drawn = draw.DoDraw(f.get()); }).join();
        EXPECT_TRUE(drawn) << i;
    }
    EXPECT_TRUE(qvftest::ColourNear(YuvToXrgb(81, 90, 240), Pixels(window, 64, 48)[24 * 64 + 32], 1));
    // The drawer lets go of the window before a bare device is created on it.
    draw.UnInit();

    std::unique_ptr<IVideoDevice> device(CreateVideoDevice(window));
    ASSERT_EQ(VD_OK, device->Create(window));
    ASSERT_EQ(VD_OK, device->CreateSurface(32, 24, VFMT_NV12));
    ASSERT_EQ(VD_OK, device->TestCooperativeLevel());
    ASSERT_EQ(VD_OK, device->Present(OrxRect{1, 1, 63, 47}));
    m_server.Destroy(window);
    EXPECT_EQ(VDERR_DEVICELOST, device->Present(OrxRect{1, 1, 63, 47}));  // an X error on the window
    EXPECT_EQ(VDERR_DEVICELOST, device->TestCooperativeLevel());
    EXPECT_NE(VD_OK, device->Create(window));
}

TEST_F(D3dDrawX, DrawersOnManyThreadsEachUseTheirOwnConnection)
{
    // A different grey for each window, so a picture that landed in the wrong one would show.
    const uint8_t lumas[] = {40, 110, 180, 235};
    std::vector<OrxHwnd> windows;
    for (size_t i = 0; i < 4; ++i) {
        windows.push_back(m_server.MakeWindow(48, 32, kBackground));
        // Left edges at 0, 60, 120 and 180 with windows 48 wide leave gaps of 12 pixels.
        XMoveWindow(m_server.display(), static_cast<Window>(windows[i]), static_cast<int>(i) * 60, 0);  // none hidden
    }
    // Waits until the server has handled the moves, since requests on other connections are not
    // ordered after them.
    XSync(m_server.display(), False);
    std::atomic<int> drawn{0}, done{0};
    std::atomic<bool> looked{false};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            CD3D9Draw draw;
            // If Init fails, the thread still counts itself done, so the main thread does not wait
            // forever; the total of 40 then falls short.
            if (draw.Init(windows[i])) {
                FramePtr f(qvftest::MakeDrawFrame(i % 2 ? PIC_NV12 : PIC_I420, 32, 32, lumas[i], 128, 128));
                for (int n = 0; n < 10; ++n)
                    drawn += draw.DoDraw(f.get());
            }
            ++done;
            while (!looked)  // UnInit repaints the window: keep the picture until it is read
                std::this_thread::yield();
        });
    while (done != 4)
        std::this_thread::yield();
    // Four drawers times ten pictures. These checks must not be ASSERTs: returning early would
    // destroy joinable threads, which ends the program.
    EXPECT_EQ(40, drawn.load());
    for (size_t i = 0; i < 4; ++i) {
        std::vector<uint32_t> px = Pixels(windows[i], 48, 32);
        EXPECT_TRUE(qvftest::ColourNear(YuvToXrgb(lumas[i], 128, 128), px[16 * 48 + 24], 1)) << i;
    }
    looked = true;
    // Every drawer is gone after the joins, so no window is destroyed while one still draws into
    // it.
    for (std::thread &t : threads)
        t.join();
    for (OrxHwnd w : windows)
        m_server.Destroy(w);
}

}  // namespace
