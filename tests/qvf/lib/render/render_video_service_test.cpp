// The video renderer driven on the test's thread with a hand-driven clock and the GDI drawer
// (a real one) on memory windows: when pictures are drawn (early, due, late), pause, the end of
// a playback, brightness and stretch as the window shows them, JPEG pictures, the snapshot file
// as ffprobe reads it, and the notices to the manager; a JPEG picture in an X window of a
// private Xvfb server against ffmpeg's decoding of it.
#include "qvf/lib/render/render_video_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/window/orx_window.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/stream_clock.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/gdipaint/gdi_draw.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_chain.h"
#include "support/qvf_test_draw.h"

namespace {

using namespace orxwin;

const short kChain = 41;
const short kSourceType = 15996;
const short kManagerType = 15997;
const uint32_t kBackground = 0x00808080;

// The service with its loop turned by the test: an idle step before each message taken, as
// its thread runs them.
class CDrivenRender : public CRenderVideoService {
public:
    using CRenderVideoService::CRenderVideoService;
    // False when no message was left to take.
    bool Turn()
    {
        OnIdle();
        COrxMsgBlock block;
        if (!TakeLeftBlock(block))
            return false;
        ProcessMessage(block);
        return true;
    }
    // Posts and wakes of the thread's queue so far.
    uint64_t Wakes() const { return QueuePostCount(); }
};

class VideoRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        orx_test::TestNode();
        m_clock.SetTickMs(5000000);
        m_prev = TuSetClockSource(&m_clock);
        m_window = CreateMemoryWindow(64, 48, kBackground);
        // Only the GDI drawer (id 1) is there: renderParam 0 falls back to it.
        CRenderDrawAllocatorMap drawers;
        drawers[1] = &m_gdi;
        m_svc.reset(new CDrivenRender(drawers));
        m_svc->SetTaskType(CRenderVideoService::RENDER_VIDEO_TASK_TYPE);
        m_svc->SetTaskID(kChain);
        m_svc->SetManagerAddr(m_manager.Addr());
        m_svc->m_nRenderParam = 0;
        CInitMediaReq req;
        req.m_nServiceSessionID = 7;
        req.m_nMediaSessionID = 3;
        req.m_hWnd.m_ptr = reinterpret_cast<void *>(m_window);
        Deliver(req);
    }
    void TearDown() override
    {
        m_svc->OnExit();
        m_svc.reset();
        DestroyMemoryWindow(m_window);
        TuSetClockSource(m_prev);
    }
    template <class T>
    int Deliver(const T &rec)
    {
        COrxMsg *msg = qvftest::ChainRecordMsg(rec, kSourceType, kChain, CRenderVideoService::RENDER_VIDEO_TASK_TYPE,
                                               kChain);
        const int rc = m_svc->OnOrxServiceMessage(msg);
        ORX::FreeOrxMsg(msg);
        return rc;
    }
    // A 64 x 48 grey picture of luma y due at now + dueIn, handled at once or, with post, put
    // into the service's queue as the decoder sends it.
    void Picture(uint8_t y, int32_t dueIn, uint64_t ts = 0, bool post = false)
    {
        CYUVFrame *f = qvftest::MakeDrawFrame(PIC_I420, 64, 48, y, 128, 128);
        f->m_nPts = Now() + static_cast<uint32_t>(dueIn);
        f->m_ullTimeStamp = ts;
        f->m_nClockRate = 90000;
        CDecodedVideoFrameMsg m;
        m.m_pFrame.m_ptr = f;
        m.m_nServiceSessionID = 7;
        if (!post) {
            Deliver(m);
            return;
        }
        COrxMsg *msg = qvftest::ChainRecordMsg(m, kSourceType, kChain, CRenderVideoService::RENDER_VIDEO_TASK_TYPE,
                                               kChain);
        ASSERT_LE(0, m_svc->PostOrxMessage(msg, true));
    }
    uint32_t Now() const { return TuGetTickCount(); }
    // The play's first picture, drawn as soon as it comes: what follows keeps its schedule.
    void ShowFirst()
    {
        Picture(20, 500);
        m_svc->Step(Now());
        ASSERT_EQ(1u, m_svc->GetDrawnCount());
    }
    void Advance(int ms)
    {
        m_clock.AdvanceMs(ms);
        m_svc->Step(Now());
    }
    uint32_t Pixel(int x, int y)
    {
        const std::vector<uint32_t> px = MemoryWindowPixels(m_window);
        return px.at(static_cast<size_t>(y) * 64 + x);
    }

    CManualClockSource m_clock;
    ITuClockSource *m_prev = nullptr;
    OrxHwnd m_window = 0;
    CGDIDrawAllocator m_gdi;
    qvftest::CChainPeer m_source{kSourceType, kChain};
    qvftest::CChainPeer m_manager{kManagerType, 1};
    std::unique_ptr<CDrivenRender> m_svc;
};

TEST_F(VideoRenderTest, InitAnswersAndTakesTheOtherDrawerWhenTheNamedOneIsMissing)
{
    auto rsps = m_source.Take<CInitMediaRsp>();
    ASSERT_EQ(1u, rsps.size());
    EXPECT_EQ(0, rsps[0].m_nResult);
    EXPECT_EQ(7, rsps[0].m_nServiceSessionID);
    EXPECT_EQ(3, rsps[0].m_nMediaSessionID);
    EXPECT_NE(nullptr, m_svc->GetDrawer());
}

TEST_F(VideoRenderTest, TheFirstPictureIsDrawnAtOnceEarlyOnesWaitAndOvertakenOnesAreDropped)
{
    Picture(60, 40);
    Picture(120, 80);
    Picture(180, 120);
    // wait: what the thread sleeps after the step, up to the next due picture or notice.
    struct Step {
        int advance;
        uint64_t drawn, dropped;
        size_t queued;
        uint32_t wait;
    };
    const Step steps[] = {
        {0, 1, 0, 2, 80},     // all early, but the first is drawn at once (the first notices went out)
        {39, 1, 0, 2, 41},    // the others wait for their ticks
        {40, 1, 0, 2, 1},     // still early by 1 ms
        {61, 2, 1, 0, 860},   // the second and third are due: the second is overtaken
        {500, 2, 1, 0, 360},
    };
    for (const Step &s : steps) {
        Advance(s.advance);
        EXPECT_EQ(s.drawn, m_svc->GetDrawnCount()) << s.advance;
        EXPECT_EQ(s.dropped, m_svc->GetDroppedCount()) << s.advance;
        EXPECT_EQ(s.queued, m_svc->GetQueueLength()) << s.advance;
        EXPECT_EQ(s.wait, m_svc->NextStepIn(Now())) << s.advance;
    }
    // The window shows the last one (luma 180 -> about 191 grey), not the background.
    EXPECT_TRUE(qvftest::ColourNear(0x00BFBFBF, Pixel(32, 24), 12)) << std::hex << Pixel(32, 24);
    // The first picture was announced once.
    EXPECT_EQ(1u, m_manager.Take<CStreamVideoPrerolled>().size());
}

// Drawing ran behind (the X server busy) while the decoder went on: the pictures waiting as
// messages all go into the queue before anything is drawn, so the newest due one is drawn and
// the others are dropped instead of each being drawn late in turn; a queue that grows past a
// second of pictures drops its oldest.
TEST_F(VideoRenderTest, PicturesWaitingAsMessagesAreQueuedBeforeAnyIsDrawn)
{
    ShowFirst();
    for (int i = 0; i < 5; ++i)
        Picture(static_cast<uint8_t>(40 + 20 * i), -200 + 40 * i, 0, true);
    Picture(200, 300, 0, true);
    m_clock.AdvanceMs(1);
    int turns = 0;
    while (m_svc->Turn())
        ++turns;
    EXPECT_EQ(6, turns);
    // The fifth picture (due now) drawn, the four before it overtaken, the last one waits.
    EXPECT_EQ(2u, m_svc->GetDrawnCount());
    EXPECT_EQ(4u, m_svc->GetDroppedCount());
    EXPECT_EQ(1u, m_svc->GetQueueLength());
    EXPECT_TRUE(qvftest::ColourNear(0x00797979, Pixel(32, 24), 12)) << std::hex << Pixel(32, 24);

    for (int i = 0; i < 40; ++i)
        Picture(100, 400 + i, 0, true);
    while (m_svc->Turn()) {
    }
    EXPECT_EQ(static_cast<size_t>(CRenderVideoService::MAX_QUEUED_PICTURES), m_svc->GetQueueLength());
    EXPECT_LE(CRenderVideoService::MAX_QUEUED_PICTURES, 25);
    EXPECT_EQ(4u + 41u - CRenderVideoService::MAX_QUEUED_PICTURES, m_svc->GetDroppedCount());
}

TEST_F(VideoRenderTest, AFreshAudioReferenceTimesThePictures)
{
    CSharedTimingInfo *timing = new CSharedTimingInfo(7);
    m_svc->SetTimingInfo(timing);
    // The audio due now was scheduled 100 ms earlier (the player runs late): a picture due
    // now waits those 100 ms.
    timing->PublishAudioReference(Now() - 100, Now());
    ShowFirst();
    Picture(60, 0);
    Advance(99);
    EXPECT_EQ(1u, m_svc->GetDrawnCount());
    timing->PublishAudioReference(Now() - 100, Now());
    Advance(1);
    EXPECT_EQ(2u, m_svc->GetDrawnCount());
    // Sound handed to the player now is heard 40 ms on (its queue): the reference lies ahead
    // and still counts, so a picture due with that sound waits for it.
    timing->PublishAudioReference(Now() + 5, Now() + 40);
    Picture(60, 5);
    EXPECT_EQ(40u, m_svc->NextStepIn(Now()));  // the thread sleeps until then
    Advance(39);
    EXPECT_EQ(2u, m_svc->GetDrawnCount());
    Advance(1);
    EXPECT_EQ(3u, m_svc->GetDrawnCount());
    // A stale reference (no audio for over 500 ms) gives the pictures back their own ticks:
    // the thread sleeps until the next one is due, as no reference is looked for.
    Advance(600);
    Picture(60, 30);
    EXPECT_EQ(30u, m_svc->NextStepIn(Now()));
    Advance(30);
    EXPECT_EQ(4u, m_svc->GetDrawnCount());
    // Audio that comes back wakes the thread once; the steady references after it do not.
    const uint64_t wakes = m_svc->Wakes();
    timing->PublishAudioReference(Now(), Now());
    EXPECT_EQ(wakes + 1, m_svc->Wakes());
    m_clock.AdvanceMs(10);
    timing->PublishAudioReference(Now(), Now());
    EXPECT_EQ(wakes + 1, m_svc->Wakes());
    // A renderer that let the timing go is not woken by it any more.
    m_svc->SetTimingInfo(nullptr);
    timing->Clear();
    timing->PublishAudioReference(Now(), Now());
    EXPECT_EQ(wakes + 1, m_svc->Wakes());
    timing->Release();
}

TEST_F(VideoRenderTest, PauseHoldsThePictureAndTheClock)
{
    ShowFirst();
    Picture(60, 40);
    CPauseReq pause;
    pause.m_nPause = 1;
    Deliver(pause);
    Advance(200);
    EXPECT_EQ(1u, m_svc->GetDrawnCount());
    pause.m_nPause = 0;
    Deliver(pause);
    // The picture keeps its 40 ms ahead of the resumed clock.
    Advance(39);
    EXPECT_EQ(1u, m_svc->GetDrawnCount());
    Advance(1);
    EXPECT_EQ(2u, m_svc->GetDrawnCount());
}

// The longest gap between two pictures put into the window counts while drawing runs on: a
// stretch of background play (no drawer) is no gap of the stream.
TEST_F(VideoRenderTest, TheLongestGapBetweenPresentedPicturesSkipsStretchesWithoutDrawing)
{
    const auto drawAt = [this](int advance) {
        Picture(60, advance);
        Advance(advance);
    };
    drawAt(40);
    drawAt(40);
    drawAt(130);
    drawAt(40);
    EXPECT_EQ(130u, m_svc->GetLongestGapMs());
    EXPECT_EQ(4u, m_svc->GetReceivedCount());
    CEnableBGPlayReq bg;
    bg.m_bEnableBGPlay = true;
    Deliver(bg);
    drawAt(500);
    bg.m_bEnableBGPlay = false;
    bg.m_hWnd.m_ptr = reinterpret_cast<void *>(m_window);
    Deliver(bg);
    drawAt(300);
    drawAt(40);
    EXPECT_EQ(130u, m_svc->GetLongestGapMs());
    EXPECT_EQ(7u, m_svc->GetDrawnCount());
    EXPECT_EQ(0u, m_svc->GetDroppedCount());
    drawAt(150);
    EXPECT_EQ(150u, m_svc->GetLongestGapMs());
    // The counters reach the log every 5 s (the first 5 s after the start: the gap of 150 ms).
    orxtest::LogCapture log(LOG_GRADE_INFO);
    drawAt(40);
    Advance(5000);
    EXPECT_NE(std::string::npos,
              log.Lines().find("CRenderVideoService Counts SessionID[7] drawn 9 dropped 0 received 9 longest gap 150 ms"))
        << log.Lines();
}

TEST_F(VideoRenderTest, ThePlaybackStopAnswerPlaysOutThenSendsTheEndTime)
{
    Picture(60, 20);
    Picture(90, 60);
    Deliver(CStopPlayRsp());
    Advance(20);
    auto ends = [&] {
        int n = 0;
        for (const auto &m : m_manager.Take<CNotifyPlayTimeMsg>())
            n += m.m_nPlayTime == static_cast<uint32_t>(-1) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(0, ends());
    Advance(40);
    EXPECT_EQ(2u, m_svc->GetDrawnCount());
    EXPECT_EQ(1, ends());
    Advance(40);
    EXPECT_EQ(0, ends());
}

TEST_F(VideoRenderTest, BrightnessAndStretchReachTheWindow)
{
    Picture(100, 0);
    Advance(0);
    const uint32_t plain = Pixel(32, 24) & 0xFF;
    CSetBrightnessReq bright;
    bright.m_nBrightness = 50;
    Deliver(bright);
    Picture(100, 0);
    Advance(0);
    EXPECT_NEAR(plain + 58, Pixel(32, 24) & 0xFF, 6);

    // A 64 x 48 picture in a 128 x 48 window: with the aspect kept the sides are bars; filled
    // they are picture.
    ResizeMemoryWindow(m_window, 128, 48);
    const auto side = [&] { return MemoryWindowPixels(m_window).at(24 * 128 + 2) & 0xFF; };
    struct Case {
        int32_t stretch;
        bool picture;
    };
    for (const Case &c : {Case{DRAW_STRETCH_KEEP_ASPECT, false}, Case{DRAW_STRETCH_FILL, true}}) {
        CSetStretchTypeReq req;
        req.m_nStretchType = c.stretch;
        Deliver(req);
        Picture(100, 0);
        Advance(0);
        EXPECT_EQ(c.picture, side() > 64) << c.stretch << " side " << side();
    }
}

TEST_F(VideoRenderTest, JpegPicturesAreDecodedAndTheSnapshotKeepsTheirSize)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffmpeg") && orxtest::HaveProgram("ffprobe"));
    const std::string dir = ::testing::TempDir() + "vrender_" + std::to_string(::getpid());
    ASSERT_EQ(0, orxtest::RunCommand("mkdir -p " + dir));
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i color=c=white:s=96x64 -frames:v 1 " + dir +
                                     "/in.jpg"));
    const std::string jpeg = orxtest::ReadFileBytes(dir + "/in.jpg");
    ASSERT_FALSE(jpeg.empty());
    void *block = RcAllocWithContext(nullptr, FrameHeadroom<CVideoFrame>() + jpeg.size());
    CVideoFrame *f = ConstructFrameInBlock<CVideoFrame>(block);
    f->m_pData = static_cast<uint8_t *>(block) + FrameHeadroom<CVideoFrame>();
    std::memcpy(f->m_pData, jpeg.data(), jpeg.size());
    f->m_nDataLen = static_cast<uint32_t>(jpeg.size());
    f->m_nType = PIC_JPEG;
    f->m_nWidth = f->m_nHeight = 0;
    f->m_nPts = Now();
    CDecodedVideoFrameMsg m;
    m.m_pFrame.m_ptr = f;
    Deliver(m);
    Advance(0);
    ASSERT_EQ(1u, m_svc->GetDrawnCount());
    EXPECT_TRUE(qvftest::ColourNear(0x00FFFFFF, Pixel(32, 24), 12)) << std::hex << Pixel(32, 24);

    CSnapShotReq snap;
    snap.m_strFileName = (dir + "/snap.jpg").c_str();
    Deliver(snap);
    EXPECT_EQ("96x64\n", orxtest::ShellOutput("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                                            "-of csv=s=x:p=0 " + dir + "/snap.jpg"));

    // Bytes that are no JPEG are refused and nothing is drawn.
    void *bad = RcAllocWithContext(nullptr, FrameHeadroom<CVideoFrame>() + 16);
    CVideoFrame *g = ConstructFrameInBlock<CVideoFrame>(bad);
    g->m_pData = static_cast<uint8_t *>(bad) + FrameHeadroom<CVideoFrame>();
    std::memset(g->m_pData, 0x5A, 16);
    g->m_nDataLen = 16;
    g->m_nType = PIC_JPEG;
    g->m_nPts = Now();
    m.m_pFrame.m_ptr = g;
    Deliver(m);
    Advance(0);
    EXPECT_EQ(1u, m_svc->GetDrawnCount());
    orxtest::RunCommand("rm -rf " + dir);
}

// One private server for the X tests: the window layer keeps its connections to the first.
qvftest::Xvfb &RenderX()
{
    static qvftest::Xvfb server(320, 240);
    return server;
}

TEST(VideoRenderX, AJpegPictureInAnXWindowLooksLikeFfmpegsDecoding)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffmpeg"));
    qvftest::Xvfb &server = RenderX();
    if (!server.display())
        GTEST_SKIP() << "no Xvfb";
    orx_test::TestNode();
    CManualClockSource clock;
    clock.SetTickMs(6000000);
    ITuClockSource *prev = TuSetClockSource(&clock);
    const std::string dir = ::testing::TempDir() + "vrenderx_" + std::to_string(::getpid());
    ASSERT_EQ(0, orxtest::RunCommand("mkdir -p " + dir));
    // ffmpeg's colour bars as a JPEG picture, and ffmpeg's own decoding of it to RGB.
    const int W = 96, H = 64;
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i smptebars=s=96x64:r=25 -frames:v 1 -q:v 2 " + dir +
                                     "/in.jpg"));
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -i " + dir + "/in.jpg -f rawvideo -pix_fmt rgb24 " + dir +
                                     "/ref.rgb"));
    const std::string jpeg = orxtest::ReadFileBytes(dir + "/in.jpg");
    const std::string ref = orxtest::ReadFileBytes(dir + "/ref.rgb");
    ASSERT_EQ(static_cast<size_t>(W * H * 3), ref.size());

    OrxHwnd window = server.MakeWindow(W, H, kBackground);
    CGDIDrawAllocator gdi;
    CRenderDrawAllocatorMap drawers;
    drawers[1] = &gdi;
    qvftest::CChainPeer manager{kManagerType, 1};
    auto svc = std::make_unique<CRenderVideoService>(drawers);
    svc->SetTaskType(CRenderVideoService::RENDER_VIDEO_TASK_TYPE);
    svc->SetTaskID(kChain + 1);
    svc->SetManagerAddr(manager.Addr());
    svc->m_nRenderParam = 1;
    auto deliver = [&](const auto &rec) {
        COrxMsg *msg = qvftest::ChainRecordMsg(rec, kSourceType, kChain + 1,
                                               CRenderVideoService::RENDER_VIDEO_TASK_TYPE, kChain + 1);
        svc->OnOrxServiceMessage(msg);
        ORX::FreeOrxMsg(msg);
    };
    CInitMediaReq req;
    req.m_nServiceSessionID = 7;
    req.m_hWnd.m_ptr = reinterpret_cast<void *>(window);
    deliver(req);
    void *block = RcAllocWithContext(nullptr, FrameHeadroom<CVideoFrame>() + jpeg.size());
    CVideoFrame *f = ConstructFrameInBlock<CVideoFrame>(block);
    f->m_pData = static_cast<uint8_t *>(block) + FrameHeadroom<CVideoFrame>();
    std::memcpy(f->m_pData, jpeg.data(), jpeg.size());
    f->m_nDataLen = static_cast<uint32_t>(jpeg.size());
    f->m_nType = PIC_JPEG;
    f->m_nPts = TuGetTickCount();
    CDecodedVideoFrameMsg m;
    m.m_pFrame.m_ptr = f;
    m.m_nServiceSessionID = 7;
    deliver(m);
    svc->Step(TuGetTickCount());
    ASSERT_EQ(1u, svc->GetDrawnCount());
    auto *gdiDrawer = dynamic_cast<CGDIDraw *>(svc->GetDrawer());
    ASSERT_TRUE(gdiDrawer && gdiDrawer->Finish());

    // The window's screenshot against ffmpeg's picture: colour conversions differ a little and
    // the chroma of the bars' edges is spread differently (about 5 % of the pixels here).
    const std::vector<uint32_t> px = server.Pixels(window, W, H);
    ASSERT_EQ(static_cast<size_t>(W * H), px.size());
    EXPECT_FALSE(qvftest::SaveScreenshot("jpeg_picture_in_x_window", px, W, H).empty());
    size_t close = 0;
    for (int i = 0; i < W * H; ++i) {
        const uint32_t want = static_cast<uint32_t>(static_cast<uint8_t>(ref[i * 3])) << 16 |
                              static_cast<uint32_t>(static_cast<uint8_t>(ref[i * 3 + 1])) << 8 |
                              static_cast<uint8_t>(ref[i * 3 + 2]);
        close += qvftest::ColourNear(want, px[i], 24);
    }
    EXPECT_GE(close, static_cast<size_t>(W * H) * 90 / 100) << close << " of " << W * H;
    svc->OnExit();
    svc.reset();
    server.Destroy(window);
    TuSetClockSource(prev);
    orxtest::RunCommand("rm -rf " + dir);
}

// A paused picture in an X window that another window covered and uncovered: the server fills
// the uncovered part with the window's background, and the renderer puts the picture back (no
// new picture comes while paused).
TEST(VideoRenderX, AnUncoveredWindowShowsThePausedPictureAgain)
{
    qvftest::Xvfb &server = RenderX();
    if (!server.display())
        GTEST_SKIP() << "no Xvfb";
    orx_test::TestNode();
    const int W = 64, H = 48;
    const OrxHwnd window = server.MakeWindow(W, H, kBackground);
    CGDIDrawAllocator gdi;
    CRenderDrawAllocatorMap drawers;
    drawers[1] = &gdi;
    qvftest::CChainPeer manager{kManagerType, 1};
    auto svc = std::make_unique<CRenderVideoService>(drawers);
    svc->SetTaskType(CRenderVideoService::RENDER_VIDEO_TASK_TYPE);
    svc->SetTaskID(kChain + 2);
    svc->SetManagerAddr(manager.Addr());
    svc->m_nRenderParam = 1;
    auto deliver = [&](const auto &rec) {
        COrxMsg *msg = qvftest::ChainRecordMsg(rec, kSourceType, kChain + 2,
                                               CRenderVideoService::RENDER_VIDEO_TASK_TYPE, kChain + 2);
        svc->OnOrxServiceMessage(msg);
        ORX::FreeOrxMsg(msg);
    };
    CInitMediaReq req;
    req.m_nServiceSessionID = 7;
    req.m_hWnd.m_ptr = reinterpret_cast<void *>(window);
    deliver(req);
    // A white picture, shown and paused.
    CYUVFrame *f = qvftest::MakeDrawFrame(PIC_I420, W, H, 235, 128, 128);
    f->m_nPts = TuGetTickCount();
    f->m_nClockRate = 90000;
    CDecodedVideoFrameMsg m;
    m.m_pFrame.m_ptr = f;
    m.m_nServiceSessionID = 7;
    deliver(m);
    svc->Step(TuGetTickCount());
    ASSERT_EQ(1u, svc->GetDrawnCount());
    auto *drawer = dynamic_cast<CGDIDraw *>(svc->GetDrawer());
    ASSERT_TRUE(drawer && drawer->Finish());
    CPauseReq pause;
    pause.m_nPause = 1;
    deliver(pause);
    const auto centre = [&] { return server.Pixels(window, W, H).at(static_cast<size_t>(H / 2) * W + W / 2); };
    ASSERT_TRUE(qvftest::ColourNear(centre(), 0xFFFFFF, 24)) << std::hex << centre();

    Display *x = server.display();
    const Window cover = XCreateSimpleWindow(x, DefaultRootWindow(x), 8, 8, 40, 30, 0, 0, 0xFF00FF);
    XMapWindow(x, cover);
    XSync(x, False);
    XDestroyWindow(x, cover);
    XSync(x, False);
    ASSERT_TRUE(qvftest::ColourNear(centre(), kBackground, 4)) << std::hex << centre();
    // The service's steps, as its thread would run them once woken: the picture comes back.
    bool back = false;
    for (int i = 0; i < 400 && !back; ++i) {
        svc->Step(TuGetTickCount());
        back = drawer->Finish() && qvftest::ColourNear(centre(), 0xFFFFFF, 24);
        if (!back)
            usleep(5000);
    }
    EXPECT_TRUE(back) << std::hex << centre();
    EXPECT_EQ(1u, svc->GetDrawnCount());  // no new picture: the same one again
    svc->OnExit();
    svc.reset();
    server.Destroy(window);
}

// Stamps that begin again below the first picture's (a stream restarted after a seek) count the
// played time from there, never as a wrapped difference (the record window showed 1193:02:51).
TEST_F(VideoRenderTest, APlayTimeBelowTheFirstBeginsTheCountAgain)
{
    const uint64_t steps[][2] = {{5000, 0}, {7000, 2}, {1000, 0}, {3000, 2}};  // stamp ms, then seconds told
    for (const auto &step : steps) {
        Picture(60, 0, 90 * step[0]);
        Advance(0);
        m_manager.Clear();
        Advance(1000);
        auto times = m_manager.Take<CNotifyPlayTimeMsg>();
        ASSERT_FALSE(times.empty()) << "stamp " << step[0];
        EXPECT_EQ(step[1], times.back().m_nPlayTime) << "stamp " << step[0];
    }
}

TEST_F(VideoRenderTest, EverySecondThePlayTimeAndMediaInformationGoToTheManager)
{
    Picture(60, 0, 0);
    Advance(0);
    Picture(60, 500, 90 * 2000);
    Advance(500);
    CGetMediaInfoRsp fromDecoder;
    fromDecoder.m_strVideoType = "H264";
    fromDecoder.m_nVideoWidth = 64;
    fromDecoder.m_nVideoHeight = 48;
    Deliver(fromDecoder);
    m_manager.Clear();
    Advance(500);
    auto times = m_manager.Take<CNotifyPlayTimeMsg>();
    ASSERT_EQ(1u, times.size());
    EXPECT_EQ(2u, times[0].m_nPlayTime);
    EXPECT_TRUE(times[0].m_bVideoTime);
    auto infos = m_manager.Take<CGetMediaInfoRsp>();
    ASSERT_EQ(1u, infos.size());
    EXPECT_STREQ("H264", infos[0].m_strVideoType.c_str());
    EXPECT_EQ(64, infos[0].m_nVideoWidth);
    EXPECT_EQ(7, infos[0].m_nServiceSessionID);
}

}  // namespace
