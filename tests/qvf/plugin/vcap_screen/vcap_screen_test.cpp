// The screen source over the memory screen: parameters, frames of both ways in both picture
// types, padding, minimised windows, the exclusion list, pacing on a hand-driven clock, stopping
// (from outside, from the data callback, while lists arrive), the frame pool, the debug dumps,
// two sources at once and the plug-in's registration.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/plugin/orx_plugin.h"
#include "platform/screencap/screencap.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin_api/capture_plugin_entry.h"
#include "qvf/plugin_api/capture_video_interface.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_tasks.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_draw.h"
#include "support/qvf_test_video_sink.h"

// Declared by hand with C linkage, which must match the definition for the link to succeed. The
// registration test at the end calls it.
extern "C" IOrxPlugIn *CreateOrxPlugIn();

namespace {

using qvftest::CapturedFrame;
using qvftest::ExpectedYuv;
using qvftest::FrameSink;
using qvftest::SampleAt;
using qvftest::YuvNear;

// Colours are written as red, green and blue from the high byte down. The top byte stays zero
// because the dump test compares this value with one packed from three RGB bytes.
const uint32_t kBackground = 0x00204060;

// Narrows each handle to the list's unsigned int and keeps order and duplicates, which the test
// with the list thread relies on when it passes the same window twice.
ORX_CODEC::COrxList<unsigned int> List(std::initializer_list<OrxHwnd> ids)
{
    ORX_CODEC::COrxList<unsigned int> list;
    for (OrxHwnd id : ids)
        list.push_back(static_cast<unsigned int>(id));
    return list;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Gives each test its own memory screen, an adapter folder that starts empty and a clock moved by
// hand. The sources deliver from their own capture threads, so the tests watch them through the
// sink's frame count and the screen's query and grab counters rather than by elapsed time.
class VcapScreen : public ::testing::Test {
protected:
    // The screen, the adapter folder and the clock are set outside the fixture object, so each one
    // set here has its counterpart in TearDown. The earlier clock is kept to be put back.
    void SetUp() override
    {
        ScapSetDrmFolder(m_drm.Path());  // no adapters unless a test fakes one
        ScapInstallScreen(m_screen);
        m_pPreviousClock = TuSetClockSource(&m_clock);
    }
    // Runs before the fixture's members are destroyed, so the clock source is swapped back while
    // m_clock still exists. Property 130 is cleared here rather than in the dump test, so that a
    // failed assertion there cannot leave the dumps on for later tests.
    void TearDown() override
    {
        TuSetClockSource(m_pPreviousClock);
        ScapInstallScreen(nullptr);
        ScapSetDrmFolder("");
        tbasic_set_system_property(130, 0);
    }
    // The allocator lives only for this call, while the source it creates outlives it and belongs
    // to the caller.
    static std::unique_ptr<ICaptureVideo> Make()
    {
        CCaptureDesktopWindowsAllocator allocator;
        return std::unique_ptr<ICaptureVideo>(allocator.CreateCapture());
    }
    // Writes NVIDIA's PCI vendor id where the adapter lookup reads it under the replaced folder.
    // This alone does not choose the copy way for the screen: the tests also pass the
    // hardware-encoder flag, and without it the magnifier is still used.
    void FakeNvidia()
    {
        ASSERT_TRUE(orxtest::MakeDirs(m_drm / "card0/device"));
        std::ofstream(m_drm / "card0/device/vendor") << "0x10de\n";
    }
    // With hwnd 0 the region of the screen is captured; any other handle asks for that window, and
    // the tests then pass a region of 0x0. The default rate of 10 means an interval of 100 ms.
    static SVideoCaptureParameter Params(uint32_t x, uint32_t y, int32_t w, int32_t h, uint32_t rate = 10,
                                         OrxHwnd hwnd = 0)
    {
        SVideoCaptureParameter p;
        p.m_nLeft = x;
        p.m_nTop = y;
        p.m_nWidth = w;
        p.m_nHeight = h;
        p.m_nFrameRate = rate;
        p.m_hCaptureWnd = hwnd;
        return p;
    }
    // Parameters, the hardware-encoder flag, the receiver and the start, in the service's order.
    static void Start(ICaptureVideo *source, SVideoCaptureParameter params, FrameSink *sink, int type = PIC_I420,
                      bool nvenc = false)
    {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(source->Init(), 0);
        // The call writes the aligned values back into its argument. Here that is the helper's own
        // copy, so the caller's parameters stay as they were.
        ASSERT_EQ(source->SetCaptureParameters(params), 0);
        source->SetNvenc(nvenc);
        source->SetDataCallback(sink);
        ASSERT_EQ(source->StartCapture(nullptr, type, nullptr), 0);
    }
    // The tests declare the sink after the source, so the sink is destroyed first. The receiver is
    // therefore taken away and the thread ended here, before the test's scope closes.
    static void Stop(ICaptureVideo *source)
    {
        source->SetDataCallback(nullptr);
        EXPECT_EQ(source->StopCapture(), 0);
    }
    // Waits (bounded) until the screen has been asked at least n more questions.
    void WaitQueries(int n)
    {
        // The target is relative to the count at the time of the call, so questions asked earlier
        // do not count. The loop gives up after 4000 sleeps of 5 ms, about 20 seconds, and the
        // assertion then reports it.
        const int target = m_screen->Queries() + n;
        for (int i = 0; i < 4000 && m_screen->Queries() < target; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(m_screen->Queries(), target);
    }

    orxtest::TempDir m_drm{"drm"};
    // The odd width is deliberate for the expected values: 1366 is no multiple of 16, so the
    // magnifier way cuts it to 1344 and the copy way pads it to 1376, while 768 stays as it is in
    // both.
    std::shared_ptr<CScapMemoryScreen> m_screen = std::make_shared<CScapMemoryScreen>(1366, 768, kBackground);
    // Given in microseconds, while ticks and frame time stamps are in milliseconds. Time stands
    // still unless a test advances it, which is why time stamps and dump names can be compared
    // with exactly 5000.
    CManualClockSource m_clock{5000 * 1000};  // tick 5000
    ITuClockSource *m_pPreviousClock = nullptr;
};

TEST_F(VcapScreen, ParametersAreCheckedAlignedAndWrittenBack)
{
    // The rectangle is left, top, right, bottom, so this window is 1000x700. A size that is no
    // multiple of 16 drops to the multiple below and then by 16 more: 1000 goes to 992 and 976,
    // 700 to 688 and 672.
    const OrxHwnd window = m_screen->AddWindow(OrxRect{50, 60, 1050, 760}, 0x00FF00);
    const OrxHwnd gone = m_screen->AddWindow(OrxRect{0, 0, 10, 10}, 0);
    // The handle stays non-zero after the removal, so the parameters still ask for a window and
    // the call has to fail instead of falling back to the screen.
    m_screen->RemoveWindow(gone);
    struct Case {
        const char *name;
        SVideoCaptureParameter in;
        int rc;
        uint32_t x, y;
        int32_t w, h;
        uint32_t rate;
        bool reset;
    };
    // The window case passes a 0x0 region, so it logs the reset like "no area" does, yet its size
    // comes from the window. The zeros in the last row are placeholders, as a refused call is not
    // compared any further.
    const Case cases[] = {
        {"whole screen", Params(0, 0, 1366, 768, 30), 0, 0, 0, 1344, 768, 30, false},
        {"above thirty", Params(0, 0, 1366, 768, 60), 0, 0, 0, 1344, 768, 30, false},
        {"no area", Params(0, 0, 0, 0, 7), 0, 0, 0, 1344, 768, 7, true},
        {"one pixel too wide", Params(1, 0, 1366, 768), 0, 0, 0, 1344, 768, 10, true},
        {"small", Params(0, 0, 20, 20, 0), 0, 0, 0, 16, 16, 10, false},
        {"origin kept", Params(100, 50, 640, 480), 0, 100, 50, 640, 480, 10, false},
        {"a window", Params(0, 0, 0, 0, 5, window), 0, 0, 0, 976, 672, 5, true},
        {"a gone window", Params(0, 0, 0, 0, 5, gone), -1, 0, 0, 0, 0, 5, false},
    };
    for (const Case &c : cases) {
        std::unique_ptr<ICaptureVideo> source = Make();
        // The call changes its argument, so it works on a copy; c.in keeps the requested position
        // for the message built below.
        SVideoCaptureParameter p = c.in;
        orxtest::LogCapture log(LOG_GRADE_INFO);
        EXPECT_EQ(source->SetCaptureParameters(p), c.rc) << c.name;
        if (c.rc != 0)
            continue;
        EXPECT_EQ(p.m_nLeft, c.x) << c.name;
        EXPECT_EQ(p.m_nTop, c.y) << c.name;
        EXPECT_EQ(p.m_nWidth, c.w) << c.name;
        EXPECT_EQ(p.m_nHeight, c.h) << c.name;
        EXPECT_EQ(p.m_nFrameRate, c.rate) << c.name;
        // The message names the position that was asked for, not the one after the reset: the
        // region that is one pixel too wide gives "X:1,Y:0".
        const std::string invalid = "Invalid pos,X:" + std::to_string(c.in.m_nLeft) + ",Y:" +
                                    std::to_string(c.in.m_nTop) + ",Reset to 0-0";
        EXPECT_EQ(log.Lines().find(invalid) != std::string::npos, c.reset) << c.name;
    }
}

TEST_F(VcapScreen, OtherPictureTypesAreRefusedAndAnIdleStopReturnsAtOnce)
{
    std::unique_ptr<ICaptureVideo> source = Make();
    SVideoCaptureParameter p = Params(0, 0, 1366, 768);
    // Valid parameters come first, so that the refusals below can only be due to the picture type.
    ASSERT_EQ(source->SetCaptureParameters(p), 0);
    for (int type : {0, 1, 3, 12, 13})
        EXPECT_EQ(source->StartCapture(nullptr, type, nullptr), -1) << type;
    orxtest::LogCapture log(LOG_GRADE_INFO);
    EXPECT_EQ(source->StopCapture(), 0);
    EXPECT_EQ(source->StopCapture(), 0);
    // Each stop logs its line although nothing was running, hence two.
    EXPECT_EQ(Occurrences(log.Lines(), "Screen Capture stopped."), 2u);
    EXPECT_EQ(m_screen->Grabs(), 0);
}

// The screen by the magnifier: the aligned region in one block per frame, picture 32-byte aligned.
TEST_F(VcapScreen, ScreenFramesComeInOneBlockInBothPictureTypes)
{
    m_screen->AddWindow(OrxRect{100, 100, 300, 200}, 0xFF0000);
    for (int type : {PIC_I420, PIC_NV12}) {
        std::unique_ptr<ICaptureVideo> source = Make();
        FrameSink sink;
        Start(source.get(), Params(0, 0, 1366, 768), &sink, type);
        ASSERT_TRUE(sink.WaitFrames(1));
        Stop(source.get());
        const CapturedFrame f = sink.Last();
        EXPECT_EQ(f.type, type);
        EXPECT_EQ(f.width, 1344u);
        EXPECT_EQ(f.height, 768u);
        // Both types hold a full-size luma plane and chroma at a quarter of the resolution, 12
        // bits a pixel: 1344 x 768 x 3 / 2 = 1548288 bytes.
        EXPECT_EQ(f.dataLen, 1344u * 768 * 3 / 2);
        EXPECT_TRUE(f.aligned32);
        EXPECT_TRUE(f.inBlock);
        // The picture follows the frame header in the same block, moved up to the next 32-byte
        // boundary. The gap after the header is thus 0 to 31 bytes.
        EXPECT_GE(f.pictureOffset, sizeof(CYUVFrame));
        EXPECT_LT(f.pictureOffset, sizeof(CYUVFrame) + 32);
        EXPECT_EQ(f.keepSize, 0);
        EXPECT_EQ(f.timeStamp, 5000u);
        EXPECT_TRUE(YuvNear(SampleAt(f, 150, 150), ExpectedYuv(0xFF0000))) << type;
        EXPECT_TRUE(YuvNear(SampleAt(f, 10, 10), ExpectedYuv(kBackground))) << type;
        // Close to the bottom-right corner of the 1344x768 picture, so a conversion that stops
        // short of the last rows or columns would show here.
        EXPECT_TRUE(YuvNear(SampleAt(f, 1340, 766), ExpectedYuv(kBackground))) << type;
    }
}

// The copy way: the screen lands at the bottom-right (black columns at the left), a window at the
// top-left (black at the right and bottom), which the encoder keeps at its own size.
TEST_F(VcapScreen, CopyWayPadsTheScreenAtTheLeftAndAWindowAtTheRightAndBottom)
{
    // The first block needs this together with the hardware-encoder flag to send the screen the
    // copy way.
    FakeNvidia();
    const OrxHwnd window = m_screen->AddWindow(OrxRect{50, 60, 1050, 760}, 0x00FF00);
    const qvftest::Yuv black = ExpectedYuv(0);
    {
        std::unique_ptr<ICaptureVideo> source = Make();
        FrameSink sink;
        Start(source.get(), Params(0, 0, 1366, 768), &sink, PIC_NV12, true);
        ASSERT_TRUE(sink.WaitFrames(1));
        Stop(source.get());
        const CapturedFrame f = sink.Last();
        // 1366 is padded up to 1376, which leaves ten black columns, 0 to 9. Column 8 is therefore
        // black and column 10 is the first of the screen; 768 is already a multiple of 16, so no
        // row is added.
        EXPECT_EQ(f.width, 1376u);
        EXPECT_EQ(f.height, 768u);
        EXPECT_EQ(f.keepSize, 0);
        EXPECT_TRUE(YuvNear(SampleAt(f, 0, 0), black));
        EXPECT_TRUE(YuvNear(SampleAt(f, 8, 400), black));
        EXPECT_TRUE(YuvNear(SampleAt(f, 10, 0), ExpectedYuv(kBackground)));
        // Screen column 60 lies at 70 in the frame and falls inside the window, which begins at
        // column 50 and row 60.
        EXPECT_TRUE(YuvNear(SampleAt(f, 10 + 60, 70), ExpectedYuv(0x00FF00)));
    }
    for (bool nvenc : {false, true}) {  // windows take the copy way either way
        std::unique_ptr<ICaptureVideo> source = Make();
        FrameSink sink;
        Start(source.get(), Params(0, 0, 0, 0, 10, window), &sink, PIC_I420, nvenc);
        ASSERT_TRUE(sink.WaitFrames(1));
        Stop(source.get());
        const CapturedFrame f = sink.Last();
        // The frame pads the whole 1000x700 window up to 1008x704, unlike the size written back to
        // the parameters, which is cut to 976x672. Columns 1000 to 1007 and rows 700 to 703 are
        // black, and the samples below sit on both sides of those edges.
        EXPECT_EQ(f.width, 1008u);
        EXPECT_EQ(f.height, 704u);
        EXPECT_EQ(f.keepSize, 1);
        EXPECT_TRUE(YuvNear(SampleAt(f, 0, 0), ExpectedYuv(0x00FF00)));
        EXPECT_TRUE(YuvNear(SampleAt(f, 998, 698), ExpectedYuv(0x00FF00)));
        EXPECT_TRUE(YuvNear(SampleAt(f, 1002, 10), black));
        EXPECT_TRUE(YuvNear(SampleAt(f, 10, 702), black));
    }
}

TEST_F(VcapScreen, MinimisedWindowGivesNoFrameUntilRestored)
{
    const OrxHwnd window = m_screen->AddWindow(OrxRect{0, 0, 320, 240}, 0x00FF00);
    m_screen->SetIconic(window, true);
    std::unique_ptr<ICaptureVideo> source = Make();
    FrameSink sink;
    Start(source.get(), Params(0, 0, 0, 0, 10, window), &sink);
    WaitQueries(6);  // three rounds measured and asked
    EXPECT_EQ(sink.Count(), 0);
    // No grab at all shows that the picture was never taken, rather than taken and then dropped.
    EXPECT_EQ(m_screen->Grabs(), 0);
    // Restored while the source runs: the capture thread has to notice it by itself, without a new
    // start or new parameters.
    m_screen->SetIconic(window, false);
    EXPECT_TRUE(sink.WaitFrames(1));
    Stop(source.get());
}

// The exclusion list applies to the next frame of the magnifier way, whichever call gives it;
// the copy way (hardware-encoder rule on an NVIDIA adapter) has none.
TEST_F(VcapScreen, ExcludedWindowsLeaveTheNextMagnifiedFrame)
{
    m_screen->AddWindow(OrxRect{0, 0, 400, 300}, 0xFF0000);
    // Added later and drawn on top, so the point (150, 150) is green. It turns red, the colour of
    // the window below, only when this one is left out.
    const OrxHwnd above = m_screen->AddWindow(OrxRect{100, 100, 200, 200}, 0x00FF00);
    // The adapter is there for all the cases, so the hardware-encoder flag alone decides between
    // the two ways.
    FakeNvidia();
    struct Case {
        const char *name;
        bool nvenc;
        bool byParameters;
        uint32_t expected;  // at (150, 150) after the list
        // The copy way pads at the left, so its sample points move ten columns to the right.
        uint32_t x0;        // where the screen's left edge lands in the frame
    };
    const Case cases[] = {
        {"SetFilterWins", false, false, 0xFF0000, 0},
        {"parameters while running", false, true, 0xFF0000, 0},
        {"copy way", true, false, 0x00FF00, 10},
    };
    for (const Case &c : cases) {
        std::unique_ptr<ICaptureVideo> source = Make();
        FrameSink sink;
        Start(source.get(), Params(0, 0, 1366, 768), &sink, PIC_I420, c.nvenc);
        ASSERT_TRUE(sink.WaitFrames(1)) << c.name;
        EXPECT_TRUE(YuvNear(SampleAt(sink.Last(), c.x0 + 150, 150), ExpectedYuv(0x00FF00))) << c.name;
        if (c.byParameters) {
            SVideoCaptureParameter p = Params(0, 0, 1366, 768);
            p.m_listFilterWins = List({above});
            ASSERT_EQ(source->SetCaptureParameters(p), 0);
        } else {
            source->SetFilterWins(List({above}));
        }
        // Read after the list has been handed over, so that a frame counted before it cannot
        // satisfy the wait.
        const int seen = sink.Count();
        ASSERT_TRUE(sink.WaitFrames(seen + 1)) << c.name;
        EXPECT_TRUE(YuvNear(SampleAt(sink.Last(), c.x0 + 150, 150), ExpectedYuv(c.expected))) << c.name;
        // Taken off the list, the window shows again.
        source->SetFilterWins(List({}));
        ASSERT_TRUE(sink.WaitFrames(sink.Count() + 1)) << c.name;
        EXPECT_TRUE(YuvNear(SampleAt(sink.Last(), c.x0 + 150, 150), ExpectedYuv(0x00FF00))) << c.name;
        Stop(source.get());
    }
}

// On the replaced clock, each frame takes 120 ms: at 10 frames a second (100 ms) the run falls
// 20 ms further behind with every frame, each taken at once, until it is a whole interval behind
// after its fifth frame and the next round starts a new one; at 7 (142 ms) the schedule holds.
TEST_F(VcapScreen, ARunThatFallsBehindStartsOver)
{
    // At rate 10 the frames of a run end 20, 40, 60, 80 and then 100 ms after the next one is due,
    // and 100 ms is a whole interval. At rate 7 the 120 ms of a frame fit into 142. Rate 0 is
    // stored as 10 and so behaves like the first case.
    const struct {
        uint32_t rate;
        size_t resets;
    } cases[] = {{10, 2}, {7, 0}, {0, 2}};
    for (const auto &c : cases) {
        std::unique_ptr<ICaptureVideo> source = Make();
        FrameSink sink;
        // The callback runs within the capture round, so moving the clock here makes the frame
        // look 120 ms long to the pacer without spending that time.
        sink.onFrame = [this](CYUVFrame *) { m_clock.AdvanceMs(120); };
        orxtest::LogCapture log(LOG_GRADE_INFO);
        Start(source.get(), Params(0, 0, 1366, 768, c.rate), &sink);
        // A reset is found at the head of a round, before its frame is delivered, so by frame 11
        // both expected resets have happened.
        ASSERT_TRUE(sink.WaitFrames(11));
        Stop(source.get());
        const std::string lines = log.Lines();
        const size_t resets = Occurrences(lines, "capture screen start tick reset");
        // Frames 6 and 11 begin new runs; more rounds may have begun before the stop.
        if (c.resets == 0)
            EXPECT_EQ(resets, 0u) << c.rate;
        else
            EXPECT_GE(resets, c.resets) << c.rate;
        // The reset message begins with the same words, so it would match as well. In the case
        // without resets only the line of the first start can satisfy this.
        EXPECT_NE(lines.find("capture screen start tick "), std::string::npos);
    }
}

TEST_F(VcapScreen, StopReturnsOnlyAfterTheCaptureThreadEnded)
{
    std::unique_ptr<ICaptureVideo> source = Make();
    FrameSink sink;
    // Both flags are written on the capture thread and read on the test's thread, hence atomic.
    std::atomic<bool> entered{false}, finished{false};
    sink.onFrame = [&](CYUVFrame *) {
        // exchange returns the old value, so only the first frame sleeps; later ones leave at
        // once.
        if (entered.exchange(true))
            return;
        // Long enough that a stop that does not wait returns first.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    };
    Start(source.get(), Params(0, 0, 1366, 768), &sink);
    // The stop must arrive while the callback is still busy, otherwise it would prove nothing
    // about waiting.
    while (!entered)
        std::this_thread::yield();
    // Called directly instead of through the helper, so the receiver stays set. The counts below
    // then show that the thread has ended, not merely that the sink was disconnected.
    EXPECT_EQ(source->StopCapture(), 0);
    EXPECT_TRUE(finished);
    EXPECT_EQ(CScapMagnifier::LiveCount(), 0);  // the run's magnifier went with its thread
    const int frames = sink.Count();
    const int grabs = m_screen->Grabs();
    EXPECT_EQ(source->StopCapture(), 0);
    EXPECT_EQ(sink.Count(), frames);
    EXPECT_EQ(m_screen->Grabs(), grabs);
    // Started again, it captures again.
    ASSERT_EQ(source->StartCapture(nullptr, PIC_NV12, nullptr), 0);
    // Neither the parameters nor the receiver were given again: both survive a stop. The count
    // goes on from the earlier run, so one frame more is enough.
    EXPECT_TRUE(sink.WaitFrames(frames + 1));
    EXPECT_EQ(sink.Last().type, PIC_NV12);
    EXPECT_EQ(CScapMagnifier::LiveCount(), 1);
    Stop(source.get());
}

TEST_F(VcapScreen, StopFromTheDataCallbackIsRefusedAndCaptureGoesOn)
{
    std::unique_ptr<ICaptureVideo> source = Make();
    FrameSink sink;
    // 1 stands for "not asked yet", as the stop answers 0 or -1. Once the answer is stored, later
    // frames do not ask again.
    std::atomic<int> rc{1};
    ICaptureVideo *raw = source.get();
    sink.onFrame = [&](CYUVFrame *) {
        if (rc == 1)
            rc = raw->StopCapture();
    };
    orxtest::LogCapture log(LOG_GRADE_INFO);
    Start(source.get(), Params(0, 0, 1366, 768), &sink);
    // The refusal happens during the first frame, so two more frames prove that the thread went
    // on.
    ASSERT_TRUE(sink.WaitFrames(3));
    EXPECT_EQ(rc, -1);
    EXPECT_NE(log.Lines().find("is refused"), std::string::npos);
    Stop(source.get());
}

// A list replaced by one thread while another starts and stops the source: the running capturer
// never reads a freed list (the address sanitizer's run shows it).
TEST_F(VcapScreen, StopWhileNewListsArriveIsClean)
{
    const OrxHwnd a = m_screen->AddWindow(OrxRect{0, 0, 64, 64}, 0xFF0000);
    const OrxHwnd b = m_screen->AddWindow(OrxRect{32, 32, 96, 96}, 0x00FF00);
    std::unique_ptr<ICaptureVideo> source = Make();
    FrameSink sink;
    std::atomic<bool> done{false};
    // Successive steps differ in both the call and the list: step 0 sets parameters with {a, b,
    // a}, step 1 filters {b}, step 2 filters {a, b} with two handles that belong to no window,
    // step 3 sets parameters again. Duplicates and unknown handles must do no harm.
    std::thread lists([&] {
        for (int i = 0; !done; ++i) {
            if (i % 3 == 0) {
                SVideoCaptureParameter p = Params(0, 0, 1366, 768);
                p.m_listFilterWins = List({a, b, a});
                source->SetCaptureParameters(p);
            } else {
                source->SetFilterWins(i % 2 ? List({b}) : List({a, b, 0x7777, 0x8888}));
            }
        }
    });
    for (int round = 0; round < 4; ++round) {
        Start(source.get(), Params(0, 0, 1366, 768), &sink);
        ASSERT_TRUE(sink.WaitFrames(round + 1));
        Stop(source.get());
    }
    // The flag has to be set before the join, which would otherwise never return. The join in turn
    // comes before the source is destroyed, because the thread still calls into it.
    done = true;
    lists.join();
}

TEST_F(VcapScreen, FramesComeFromThePoolAndAnEmptyPoolDropsThem)
{
    FakeNvidia();
    for (bool copyWay : {true, false}) {
        // With a single block in the pool, one frame held by the test is enough to leave nothing
        // for the next.
        CMemoryMgr *pool = new CMemoryMgr(1);
        std::unique_ptr<ICaptureVideo> source = Make();
        source->SetMemoryMgr(pool);
        FrameSink sink;
        std::atomic<CYUVFrame *> held{nullptr};
        sink.onFrame = [&](CYUVFrame *frame) {
            if (!held) {
                // The extra reference keeps the frame, and with it the pool's only block, after
                // the callback has returned. Only the first frame is held.
                frame->Retain();
                held = frame;
            }
        };
        orxtest::LogCapture log(LOG_GRADE_INFO);
        Start(source.get(), Params(0, 0, 1366, 768), &sink, PIC_I420, copyWay);
        ASSERT_TRUE(sink.WaitFrames(1));
        EXPECT_EQ(pool->GetFreeBuffers(), 0);
        // No frame can arrive now, so the wait counts the screen's questions to be sure that the
        // rounds went on.
        WaitQueries(4);  // rounds without a block
        EXPECT_EQ(sink.Count(), 1);
        // Both ways drop the frame, but only the copy way logs the failed allocation.
        EXPECT_EQ(log.Lines().find("RcAlloc failed") != std::string::npos, copyWay);
        // Gives the block back, after which the running source delivers again without a restart.
        held.load()->Release();
        EXPECT_TRUE(sink.WaitFrames(2));
        Stop(source.get());
        // The source goes before the pool is counted, so nothing it might still hold can hide a
        // lost block. The test's own reference to the pool is released last.
        source.reset();
        EXPECT_EQ(pool->GetFreeBuffers(), 1);
        pool->Release();
    }
}

// Dump bits 0x1 and 0x10: a PNG of each grabbed picture, and every converted picture appended to
// one file per size, below capture_images of the current folder.
TEST_F(VcapScreen, DumpsWriteAPictureAndAppendEveryFrame)
{
    FakeNvidia();
    m_screen->AddWindow(OrxRect{0, 0, 200, 100}, 0xFF0000);
    orxtest::TempDir dir("vcapdump");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    // The dumps go below the current folder, which belongs to the whole process, so the old one is
    // remembered above and restored before the files are checked.
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    // 0x11 combines the two bits, 0x1 for the pictures and 0x10 for the appended frames. TearDown
    // clears it.
    tbasic_set_system_property(130, 0x11);
    int frames = 0;
    {
        std::unique_ptr<ICaptureVideo> source = Make();
        FrameSink sink;
        Start(source.get(), Params(0, 0, 1366, 768), &sink, PIC_I420, true);
        ASSERT_TRUE(sink.WaitFrames(3));
        Stop(source.get());
        // Read after the stop, when the number is final and can be matched with the file.
        frames = sink.Count();
    }
    ASSERT_EQ(chdir(previous), 0);
    const std::string yuv = qvftest::FileBytes(dir / "capture_images/capture(1376x768).yuv");
    // Each I420 frame adds 1376 x 768 x 3 / 2 = 1585152 bytes, so a missing or partly written
    // frame changes the total.
    EXPECT_EQ(yuv.size(), static_cast<size_t>(frames) * 1376 * 768 * 3 / 2);
    // The clock stood still: one run, indices from 0, the same tick in every name.
    const std::string first = dir / "capture_images/0000(1376x768)_tick5000.png";
    // Unpacks the PNG into plain RGB, three bytes a pixel with no gap between rows; the size check
    // and the offsets in pixel() depend on that layout.
    ASSERT_TRUE(qvftest::RunFfmpeg("-i '" + first + "' -f rawvideo -pix_fmt rgb24 -y " + (dir / "png.rgb")));
    const std::string rgb = qvftest::FileBytes(dir / "png.rgb");
    ASSERT_EQ(rgb.size(), 1376u * 768 * 3);
    auto pixel = [&](int x, int y) {
        const size_t at = (static_cast<size_t>(y) * 1376 + x) * 3;
        // Each byte goes through uint8_t first: where char is signed, 0xFF would otherwise widen
        // to 0xFFFFFFFF and spoil the other channels.
        return (uint32_t(uint8_t(rgb[at])) << 16) | (uint32_t(uint8_t(rgb[at + 1])) << 8) | uint8_t(rgb[at + 2]);
    };
    EXPECT_EQ(pixel(0, 0), 0u);                // the padding
    EXPECT_EQ(pixel(10 + 50, 50), 0xFF0000u);  // the window
    EXPECT_EQ(pixel(1375, 767), kBackground);
    // Indices start at 0, so the third of the awaited frames has number 2.
    EXPECT_EQ(access((dir / "capture_images/0002(1376x768)_tick5000.png").c_str(), F_OK), 0);
}

TEST_F(VcapScreen, TwoSourcesCaptureAtOnce)
{
    // Both sides are multiples of 16, so the frames are not padded and keep the width of 320
    // checked below.
    const OrxHwnd window = m_screen->AddWindow(OrxRect{0, 0, 320, 240}, 0x00FF00);
    std::unique_ptr<ICaptureVideo> screen = Make(), other = Make();
    FrameSink screenSink, windowSink;
    Start(screen.get(), Params(0, 0, 1366, 768), &screenSink);
    Start(other.get(), Params(0, 0, 0, 0, 10, window), &windowSink);
    ASSERT_TRUE(screenSink.WaitFrames(2));
    ASSERT_TRUE(windowSink.WaitFrames(2));
    Stop(other.get());
    // Destroyed while the other source is still capturing. The frames awaited next show that
    // ending one source leaves what the other uses intact.
    other.reset();
    const int seen = screenSink.Count();
    EXPECT_TRUE(screenSink.WaitFrames(seen + 1));
    EXPECT_EQ(screenSink.Last().width, 1344u);
    EXPECT_EQ(windowSink.Last().width, 320u);
    Stop(screen.get());
}

// A registry task that handles the synchronous registration inline.
class CRegistry : public orx_test::CFakeTask {
public:
    // Notes the message before answering, so a refused one is recorded too. The using-declaration
    // below keeps the base's other overloads visible, which this override would hide.
    int PostOrxMessage(CSynchCtrlMsg *msg, bool) override
    {
        types.push_back(msg->GetMsgType());
        allocators.push_back(static_cast<ICaptureVideoAllocator *>(msg->GetData()));
        return refuseSynch ? -1 : 0;
    }
    using orx_test::CFakeTask::PostOrxMessage;
    // Filled in step with allocators: entries with the same index come from the same message.
    std::vector<uint32_t> types;
    std::vector<ICaptureVideoAllocator *> allocators;
    bool refuseSynch = false;
};

TEST_F(VcapScreen, PluginOffersItsAllocatorToTheCaptureRegistry)
{
    orx_test::TestNode();
    static IOrxPlugIn *const plugin = CreateOrxPlugIn();  // as in a node: lives with the process
    ASSERT_NE(nullptr, plugin);
    {
        orxtest::LogCapture log(LOG_GRADE_INFO);
        // No registry task has been registered yet, so there is nobody to offer the allocator to
        // and the start fails.
        EXPECT_EQ(-1, plugin->OnInit());
        EXPECT_NE(std::string::npos, log.Lines().find("container still not start"));
    }
    CRegistry first, second;
    auto *dispatcher = CDispatcherCenter::LazyInstance();
    ASSERT_EQ(0, dispatcher->RegistOrxTask(&first, QVF_CAPTURE_REGISTRY_TASK_TYPE, 1, false));
    ASSERT_EQ(0, dispatcher->RegistOrxTask(&second, QVF_CAPTURE_REGISTRY_TASK_TYPE, 2, false));
    EXPECT_EQ(0, plugin->OnInit());
    ASSERT_EQ(1u, first.allocators.size());
    ASSERT_EQ(1u, second.allocators.size());
    EXPECT_EQ(static_cast<uint32_t>(EN_REGISTER_CAPTURE_ALLOCATOR), first.types[0]);
    // Both registries get the same allocator object, not one each.
    EXPECT_EQ(first.allocators[0], second.allocators[0]);
    std::unique_ptr<ICaptureVideo> capture(first.allocators[0]->CreateCapture());
    ASSERT_NE(nullptr, capture);
    EXPECT_EQ(0, capture->Init());
    capture->SetNvenc(true);
    // The flag reads back as it was set even though the adapter folder is empty here.
    EXPECT_TRUE(capture->IsNvenc());
    // One refusal is enough to make OnInit fail: the second registry still accepts.
    first.refuseSynch = true;
    {
        orxtest::LogCapture log(LOG_GRADE_INFO);
        EXPECT_EQ(-1, plugin->OnInit());
        EXPECT_NE(std::string::npos, log.Lines().find("Failed to push queue at EN_REGISTER_CAPTURE_ALLOCATOR."));
    }
    EXPECT_EQ(0, plugin->OnExit());
    // The registries are locals of this test, so they leave the dispatcher before they go out of
    // scope.
    dispatcher->UnRegistOrxTask(QVF_CAPTURE_REGISTRY_TASK_TYPE, 1, false);
    dispatcher->UnRegistOrxTask(QVF_CAPTURE_REGISTRY_TASK_TYPE, 2, false);
}

}  // namespace
