// The Direct3D 9 drawer on memory windows with the memory device: colours read back, stretch,
// border, messages to the window's owner, and the device cycle under injected failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/d3dpaint/d3d9_draw.h"
#include "support/orx_test_logcapture.h"
#include "support/qvf_test_draw.h"

using ::testing::HasSubstr;
using ::testing::Not;
using qvftest::MessageRecorder;

namespace {

// Frames from MakeDrawFrame are given back through FrameRelease, not through a plain delete.
typedef std::unique_ptr<CYUVFrame, qvftest::FrameRelease> FramePtr;

// Gives each test a 64x48 memory window, a recorder for the messages posted to it, and a drawer
// whose devices share one faults object. Tests inject failures and read counters through m_faults,
// then check pixels with Pixel(). Init is left to the tests, because some must set configuration
// or the clock first.
class D3dDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window = orxwin::CreateMemoryWindow(64, 48, kBackground);
        m_recorder.reset(new MessageRecorder(m_window));
        m_faults = std::make_shared<CVideoDeviceFaults>();
        // The factory holds its own reference to the faults, so a device made later in a rebuild
        // reads the same injected codes and adds to the same counters.
        auto faults = m_faults;
        m_draw.reset(new CD3D9Draw([faults](OrxHwnd) { return CreateMemoryVideoDevice(faults); }));
    }
    void TearDown() override
    {
        // The drawer and the recorder were both set up on this window, so they go before it is
        // destroyed.
        m_draw.reset();
        m_recorder.reset();
        orxwin::DestroyMemoryWindow(m_window);
    }
    FramePtr Frame(int32_t type, uint32_t w, uint32_t h, uint8_t y = 81, uint8_t u = 90, uint8_t v = 240)
    {
        return FramePtr(qvftest::MakeDrawFrame(type, w, h, y, u, v));
    }
    // The capture lets INFO lines through too.
    static void CaptureInfo()
    {
        // Without a gate the grade is left as it is.
        if (COrxLogGate *gate = OrxLogGateGet())
            gate->SetGrade(ORX_LOG_RUN, LOG_GRADE_INFO);
    }
    // Reads one pixel from a row-major copy of the window: (32, 3) is index 3 * 64 + 32 = 224. The
    // row length is fixed at 64, so this holds only until a test resizes the window, and x and y
    // are not checked.
    uint32_t Pixel(int x, int y)
    {
        std::vector<uint32_t> p = orxwin::MemoryWindowPixels(m_window);
        return p[static_cast<size_t>(y) * 64 + x];
    }

    // Differs from the black of the bars and from the test colours, so a pixel with this value
    // shows no trace of the picture or its bars.
    static constexpr uint32_t kBackground = 0x00808080;
    OrxHwnd m_window = 0;
    std::unique_ptr<MessageRecorder> m_recorder;
    std::shared_ptr<CVideoDeviceFaults> m_faults;
    std::unique_ptr<CD3D9Draw> m_draw;
};

TEST_F(D3dDrawTest, ColoursStretchBarsAndBorderAreReadBack)
{
    // Row 3 tells the stretch types apart. A 64x36 picture that kept its aspect would leave (48 -
    // 36) / 2 = 6 black rows at the top, so expecting red there for type 2 means no bars are
    // drawn.
    struct Case {
        int32_t type, stretch;
        uint32_t w, h;
        bool bars;  // 64x24 in 64x48 with type 0: rows 0..11 and 36..47 black
    } cases[] = {{PIC_I420, 1, 32, 24, false}, {PIC_NV12, 1, 32, 24, false}, {PIC_I420, 0, 64, 24, true},
                 {PIC_NV12, 0, 64, 24, true},  {PIC_I420, 2, 64, 36, false}, {PIC_NV12, 1, 33, 17, false}};
    const uint32_t red = YuvToXrgb(81, 90, 240);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " stretch " + std::to_string(c.stretch) + " " + std::to_string(c.w));
        orxwin::InvalidateRect(m_window);
        // A fresh drawer for each case keeps the stretch type and surface of the previous one out
        // of the result.
        m_draw.reset(new CD3D9Draw([f = m_faults](OrxHwnd) { return CreateMemoryVideoDevice(f); }));
        ASSERT_TRUE(m_draw->Init(m_window));
        m_draw->SetStretchType(c.stretch);
        FramePtr f = Frame(c.type, c.w, c.h);
        ASSERT_TRUE(m_draw->DoDraw(f.get()));
        EXPECT_TRUE(qvftest::ColourNear(red, Pixel(32, 24), 2));
        if (c.bars)
            EXPECT_EQ(0u, Pixel(32, 3));
        else
            EXPECT_TRUE(qvftest::ColourNear(red, Pixel(32, 3), 2));
        EXPECT_EQ(kBackground, Pixel(0, 0));    // the border of width 1 stays untouched
        EXPECT_EQ(kBackground, Pixel(63, 47));
        // The first pixel inside the border counts as painted even when it belongs to a black bar.
        EXPECT_NE(kBackground, Pixel(1, 1));
    }
}

TEST_F(D3dDrawTest, WidePictureKeepsAspectWithBarsAndStretchSwitchPostsRect)
{
    ASSERT_TRUE(m_draw->Init(m_window));
    FramePtr f = Frame(PIC_I420, 64, 24);
    ASSERT_TRUE(m_draw->DoDraw(f.get()));
    // Discards what the first draw posted, so the single message checked below comes from the
    // stretch switch alone.
    m_recorder->Take();
    m_draw->SetStretchType(DRAW_STRETCH_KEEP_ASPECT);
    ASSERT_TRUE(m_draw->DoDraw(f.get()));
    EXPECT_EQ(0u, Pixel(32, 3));
    EXPECT_TRUE(qvftest::ColourNear(YuvToXrgb(81, 90, 240), Pixel(32, 24), 2));
    auto all = m_recorder->Take();
    ASSERT_EQ(1u, all.size());
    EXPECT_EQ(WM_VIDEO_RECT_CHANGED, all[0].msg);
    // Each parameter packs two 16-bit halves, the low one first. The 24-row picture starts at (48
    // - 24) / 2 = 12 and ends at 12 + 24 = 36, so wParam is left 0, top 12 and lParam is right 64,
    // bottom 36.
    EXPECT_EQ(uintptr_t(0 | 12 << 16), all[0].wParam);
    EXPECT_EQ(intptr_t(64 | 36 << 16), all[0].lParam);
}

TEST_F(D3dDrawTest, MessagesSizeOncePerSizeDrawStateOnceAndAtUnInit)
{
    ASSERT_TRUE(m_draw->Init(m_window));
    FramePtr big = Frame(PIC_I420, 1280, 720), small = Frame(PIC_NV12, 640, 360);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m_draw->DoDraw(big.get()));
    ASSERT_TRUE(m_draw->DoDraw(small.get()));
    // The three big frames share one surface; the small frame needs the second.
    EXPECT_EQ(2, m_faults->surfaces);
    m_draw->UnInit();
    auto all = m_recorder->Take();
    std::vector<std::pair<uint32_t, uintptr_t>> got;
    // Rectangle messages are left out so that only the order of size and draw state messages is
    // compared.
    for (auto &m : all)
        if (m.msg != WM_VIDEO_RECT_CHANGED)
            got.push_back({m.msg, m.wParam});
    std::vector<std::pair<uint32_t, uintptr_t>> want = {{WM_VIDEO_FRAME_SIZE_CHANGED, 1280},
                                                        {WM_VIDEO_DRAW_STATE, 1},
                                                        {WM_VIDEO_FRAME_SIZE_CHANGED, 640},
                                                        {WM_VIDEO_DRAW_STATE, 0}};
    EXPECT_EQ(want, got);
    // Indexes the unfiltered list, so the size message must also be the very first one posted,
    // with the height in lParam.
    EXPECT_EQ(intptr_t(720), all[0].lParam);
    EXPECT_EQ(kBackground, Pixel(10, 10));  // UnInit repaints the window
}

// I420 and NV12 pictures in turn: each drawn in its own colour with a surface of its own layout,
// made again only when the type or size changes (never for the RGB surface's type).
TEST_F(D3dDrawTest, PixelTypeSwitchMakesTheSurfaceAgainOnlyWhenItsLayoutChanges)
{
    // Each row gives the running surface count for both modes. At the third row only the layout
    // changes, so the YUV count goes to 2 while the RGB count stays at 1; at the sixth the size
    // changes as well and both go up, to 4 and 2.
    const struct {
        int32_t type;
        uint32_t w, h;
        uint8_t y, u, v;
        int surfaces, rgbSurfaces;  // made so far
    } steps[] = {{PIC_I420, 32, 24, 81, 90, 240, 1, 1},  {PIC_I420, 32, 24, 81, 90, 240, 1, 1},
                 {PIC_NV12, 32, 24, 145, 54, 34, 2, 1},  {PIC_NV12, 32, 24, 145, 54, 34, 2, 1},
                 {PIC_I420, 32, 24, 41, 240, 110, 3, 1}, {PIC_NV12, 48, 36, 81, 90, 240, 4, 2},
                 {PIC_I420, 48, 36, 145, 54, 34, 5, 2},  {PIC_I420, 48, 36, 41, 240, 110, 5, 2}};
    for (bool rgb : {false, true}) {
        SCOPED_TRACE(rgb ? "rgb" : "yuv");
        // The setting has to be in place before the drawer is made and initialised, and it stays
        // alive for the whole pass.
        qvftest::DrawConfig config(std::string("INSERT INTO T_ORX_PARAM_CONFIG VALUES('QVF_USE_RGB_SURFACE','") +
                                   (rgb ? "1" : "0") + "',0,0);");
        // The counter is shared by both passes, while the table counts from the start of each.
        m_faults->surfaces = 0;
        m_draw.reset(new CD3D9Draw([f = m_faults](OrxHwnd) { return CreateMemoryVideoDevice(f); }));
        ASSERT_TRUE(m_draw->Init(m_window));
        // Drops anything posted when the previous drawer was replaced, so the count at the end
        // covers this pass only.
        m_recorder->Take();
        for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
            SCOPED_TRACE(i);
            FramePtr f = Frame(steps[i].type, steps[i].w, steps[i].h, steps[i].y, steps[i].u, steps[i].v);
            ASSERT_TRUE(m_draw->DoDraw(f.get()));
            const uint32_t want = YuvToXrgb(steps[i].y, steps[i].u, steps[i].v);
            // One point near each of two opposite corners and one near the middle, so a picture
            // that only partly replaced the previous colour is noticed.
            for (auto xy : {std::make_pair(2, 2), std::make_pair(33, 24), std::make_pair(61, 45)})
                EXPECT_TRUE(qvftest::ColourNear(want, Pixel(xy.first, xy.second), rgb ? 6 : 2))
                    << std::hex << want << " " << Pixel(xy.first, xy.second) << std::dec << " at " << xy.first;
            EXPECT_EQ(rgb ? steps[i].rgbSurfaces : steps[i].surfaces, m_faults->surfaces);
        }
        m_draw.reset();
        // The table has two sizes, 32x24 and 48x36. Switching the pixel type at the same size must
        // not post another size message.
        EXPECT_EQ(2, MessageRecorder::Count(m_recorder->Take(), WM_VIDEO_FRAME_SIZE_CHANGED));
    }
}

TEST_F(D3dDrawTest, RefusedFramesPostNothingAndReadNoPlane)
{
    orxtest::LogCapture log;
    ASSERT_TRUE(m_draw->Init(m_window));
    for (int32_t type : {PIC_YUV420P_ALT, PIC_NV21}) {
        FramePtr f = Frame(type, 32, 24);
        EXPECT_FALSE(m_draw->DoDraw(f.get()));
    }
    EXPECT_THAT(log.Take(), HasSubstr("not support picture format[13]"));
    // 32 * 24 = 768 bytes cover only the Y plane; a full I420 picture of this size takes 768 * 3 /
    // 2 = 1152.
    FramePtr shortFrame(qvftest::MakeDrawFrame(PIC_I420, 32, 24, 0, 0, 0, 32 * 24));
    EXPECT_FALSE(m_draw->DoDraw(shortFrame.get()));
    EXPECT_THAT(log.Take(), HasSubstr("picture data too short"));
    FramePtr empty = Frame(PIC_I420, 32, 24);
    // The width is cleared after the frame is built, so its data is complete and only the zero
    // size can cause the refusal.
    empty->m_nWidth = 0;
    EXPECT_FALSE(m_draw->DoDraw(empty.get()));
    // Nothing has been taken from the recorder before this, so it also shows that Init posts no
    // message.
    EXPECT_TRUE(m_recorder->Take().empty());
    EXPECT_EQ(0, m_faults->surfaces);
}

TEST_F(D3dDrawTest, ResizeRebuildsOnceMinimisedSkipsAndDestroyedWindowIsInvalid)
{
    ASSERT_TRUE(m_draw->Init(m_window));
    FramePtr f = Frame(PIC_I420, 32, 24);
    ASSERT_TRUE(m_draw->DoDraw(f.get()));
    orxwin::ResizeMemoryWindow(m_window, 80, 40);
    orxtest::LogCapture log;
    CaptureInfo();
    // The frame that notices the new size is given up: DoDraw rebuilds the device and returns
    // false, and the next frame is drawn. The count of 2 is the device from Init plus this one.
    EXPECT_FALSE(m_draw->DoDraw(f.get()));
    EXPECT_THAT(log.Take(), HasSubstr("window rect changed, new WindowRect[0,0,80,40]"));
    EXPECT_EQ(2, m_faults->created);
    EXPECT_TRUE(m_draw->DoDraw(f.get()));

    // A window of 0x0 stands for a minimised one. The frame is skipped without a log line and the
    // device is kept, so drawing needs no rebuild for this alone.
    orxwin::ResizeMemoryWindow(m_window, 0, 0);
    EXPECT_FALSE(m_draw->DoDraw(f.get()));
    EXPECT_TRUE(m_draw->HasDevice());
    EXPECT_EQ("", log.Take());

    orxwin::DestroyMemoryWindow(m_window);
    EXPECT_FALSE(m_draw->DoDraw(f.get()));
    EXPECT_FALSE(m_draw->DoDraw(f.get()));
    std::string text = log.Take();
    EXPECT_THAT(text, HasSubstr("Invalid window for d3d"));
    EXPECT_FALSE(m_draw->Clear());
}

TEST_F(D3dDrawTest, SixthStretchFailureRebuildsAtTheNextFrame)
{
    ASSERT_TRUE(m_draw->Init(m_window));
    FramePtr f = Frame(PIC_I420, 32, 24);
    m_faults->stretch = VDERR_INVALIDCALL;
    orxtest::LogCapture log;
    // Failures one to five are tolerated and the sixth exceeds the limit of 5. DoDraw still
    // returns true for all six, so a caller cannot see the stretch failure from the result.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(m_draw->DoDraw(f.get()));  // Present still runs
    std::string text = log.Take();
    EXPECT_THAT(text, HasSubstr("StretchRect failed hRet = 8876086c, D3DERR_INVALIDCALL"));
    EXPECT_THAT(text, HasSubstr("StretchRect failed over: 5,reset d3d!!!"));
    // The rebuild happens at the next frame even though stretching works again, and it costs that
    // frame: false first, then true on the new device.
    m_faults->stretch = VD_OK;
    EXPECT_FALSE(m_draw->DoDraw(f.get()));
    EXPECT_EQ(2, m_faults->created);
    EXPECT_TRUE(m_draw->DoDraw(f.get()));
}

TEST_F(D3dDrawTest, PresentFailingAtTwentyFivePerSecondLogsTwiceThenRecreates)
{
    // A hand-driven clock makes the interval between log lines exact instead of dependent on how
    // fast the test runs.
    CManualClockSource clock(5000 * 1000);
    ITuClockSource *previous = TuSetClockSource(&clock);
    ASSERT_TRUE(m_draw->Init(m_window));
    FramePtr f = Frame(PIC_I420, 32, 24);
    m_faults->present = VDERR_DEVICELOST;
    orxtest::LogCapture log;
    CaptureInfo();
    std::vector<int> linesAt;
    // Frames are 40 ms apart. Frame 0 logs the first failure, frame 25 falls at exactly 1000 ms
    // and stays silent, and frame 26 logs again. Frame 27 then finds no device and creates one,
    // which also returns false.
    for (int i = 0; i <= 27; ++i, clock.AdvanceMs(40)) {
        EXPECT_FALSE(m_draw->DoDraw(f.get()));
        std::string text = log.Take();
        if (text.find("Present failed") != std::string::npos)
            linesAt.push_back(i);
        if (i == 27) {
            EXPECT_THAT(text, HasSubstr("m_pD3DDevice is null, call InitD3D"));
        }
    }
    EXPECT_EQ((std::vector<int>{0, 26}), linesAt);  // 26 * 40 ms = 1040 ms > 1000
    EXPECT_EQ(2, m_faults->created);
    TuSetClockSource(previous);
}

TEST_F(D3dDrawTest, LostSkipsSilentlyNotResetRebuilds)
{
    ASSERT_TRUE(m_draw->Init(m_window));
    FramePtr f = Frame(PIC_NV12, 32, 24);
    orxtest::LogCapture log;
    CaptureInfo();
    // While the device is lost there is nothing to rebuild yet, so frames are dropped without a
    // log line, even at INFO grade.
    m_faults->cooperative = VDERR_DEVICELOST;
    EXPECT_FALSE(m_draw->DoDraw(f.get()));
    EXPECT_FALSE(m_draw->DoDraw(f.get()));
    EXPECT_EQ("", log.Take());
    m_faults->cooperative = VDERR_DEVICENOTRESET;
    EXPECT_FALSE(m_draw->DoDraw(f.get()));
    EXPECT_THAT(log.Take(), HasSubstr("D3DERR_DEVICENOTRESET, call InitD3D"));
    // Init made one device and the not-reset state the other, so the two lost frames before it
    // created none.
    EXPECT_EQ(2, m_faults->created);
    // The faults object is shared with the new device too, so the injected state must be cleared
    // before a frame can succeed.
    m_faults->cooperative = VD_OK;
    EXPECT_TRUE(m_draw->DoDraw(f.get()));
}

TEST_F(D3dDrawTest, ConfigurationPicksRgbSurfaceAndBorderWidth)
{
    for (int border : {2, 0}) {
        SCOPED_TRACE(border);
        qvftest::DrawConfig config("INSERT INTO T_ORX_PARAM_CONFIG VALUES('QVF_USE_RGB_SURFACE','1',0,0),"
                                   "('QVF_VIDEO_WINDOW_BORDER_WIDTH','" + std::to_string(border) + "',0,0);");
        orxwin::InvalidateRect(m_window);
        m_draw.reset(new CD3D9Draw([f = m_faults](OrxHwnd) { return CreateMemoryVideoDevice(f); }));
        ASSERT_TRUE(m_draw->Init(m_window));
        FramePtr f = Frame(PIC_I420, 32, 24);
        ASSERT_TRUE(m_draw->DoDraw(f.get()));
        // The pitch is 32 pixels * 4 bytes = 128, although the picture itself is I420.
        EXPECT_EQ(128, m_faults->lastPitch);  // an X8R8G8B8 surface
        EXPECT_TRUE(qvftest::ColourNear(YuvToXrgb(81, 90, 240), Pixel(32, 24), 6));
        // Compares two truth values: with border 0 the corner must be painted, with border 2 it
        // must not. Pixel (1, 1) follows the same rule, and (2, 2) is the first one painted in
        // both cases.
        EXPECT_EQ(border == 0, Pixel(0, 0) != kBackground);
        EXPECT_EQ(border == 0, Pixel(1, 1) != kBackground);
        EXPECT_NE(kBackground, Pixel(2, 2));
    }
}

// Runs without the fixture, so there is no window or device: Clear has to return false before
// Init. The caller owns what CreateDrawer returns and deletes it through IDraw.
TEST(D3dDrawPlain, ClearBeforeInitAndAllocator)
{
    CD3D9DrawAllocator allocator;
    std::unique_ptr<IDraw> draw(allocator.CreateDrawer());
    ASSERT_NE(nullptr, draw);
    EXPECT_FALSE(draw->Clear());
    EXPECT_EQ(0, draw->GetOption12());
}

}  // namespace
