// The video capture service over a source of the test's own: the source each flag word makes
// and its pool, calls without a source, the parameter record both ways, properties by id, the
// frame fan-out to subscribers (one reference each, the same frame), pre-encoded frames, the
// deactivated service, the watchdog's restart on hand-driven ticks, and the chain's thread
// changing subscribers and the OSD text while frames flow.
#include "qvf/plugin/vidgrab/vidgrab.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/vidgrab/vidgrab_test_util.h"
#include "qvf/plugin_api/capture_plugin_entry.h"
#include "qvf/plugin_api/draw_interface.h"
#include "support/orx_test_logcapture.h"

using vgtest::CaptureRig;
using vgtest::CFrameSubscriber;
using vgtest::CTestAllocator;

namespace {

// Allocators by kind, each counting what it made; restored to the linked ones afterwards.
struct KindAllocators {
    KindAllocators()
    {
        for (int k = 0; k < CCaptureVideo::SOURCE_KINDS; ++k)
            CCaptureVideo::SetSourceAllocator(static_cast<CCaptureVideo::ESourceKind>(k), &kinds[k]);
    }
    ~KindAllocators()
    {
        for (int k = 0; k < CCaptureVideo::SOURCE_KINDS; ++k)
            CCaptureVideo::SetSourceAllocator(static_cast<CCaptureVideo::ESourceKind>(k), nullptr);
    }
    CTestAllocator kinds[CCaptureVideo::SOURCE_KINDS];
};

class CNullAllocator : public ICaptureVideoAllocator {
public:
    ICaptureVideo *CreateCapture() override { return nullptr; }
};

// A drawer that counts what it is asked to draw.
struct DrawCounts {
    std::atomic<int> draws{0};
    std::atomic<int> made{0};
    std::atomic<int> gone{0};
};
class CCountingDraw : public IDraw {
public:
    explicit CCountingDraw(DrawCounts *c) : m_c(c) { ++c->made; }
    ~CCountingDraw() override { ++m_c->gone; }
    bool Init(OrxHwnd) override { return true; }
    void UnInit() override {}
    bool DoDraw(CYUVFrame *) override
    {
        ++m_c->draws;
        return true;
    }
    bool Clear() override { return true; }
    void SetSourceRect(int32_t, int32_t, int32_t, int32_t) override {}
    void SetOption7(int32_t) override {}
    void SetStretchType(int32_t) override {}
    void SetOption9(int32_t) override {}

private:
    DrawCounts *m_c;
};
class CCountingAllocator : public IDrawAllocator {
public:
    IDraw *CreateDrawer() override { return new CCountingDraw(&counts); }
    DrawCounts counts;
};

// Hands the service the draw allocators as the play-chain manager's answer would.
void GiveAllocators(CaptureRig &rig, std::vector<std::pair<int, IDrawAllocator *>> allocators)
{
    CGetDrawAllocatorRsp rsp;
    for (auto &a : allocators) {
        rsp.m_vecAllocatorId.push_back(a.first);
        CQvfLocalPtr p;
        p.m_ptr = a.second;
        rsp.m_vecAllocator.push_back(p);
    }
    rig.OnService([&] { rig.svc->OnOrxService(rsp, COrxMsgAddr()); });
}

}  // namespace

TEST(VideoCapture, FlagsChooseTheSourceAndASecondInitKeepsIt)
{
    orx_test::TestNode();
    struct Case {
        unsigned flags;
        int kind;
        int poolBuffers;
        bool localPreview;
    } cases[] = {
        {0x0, CCaptureVideo::SOURCE_CAMERA, 5, true},
        {0x4, CCaptureVideo::SOURCE_SCREEN, 5, true},
        {0x10000, CCaptureVideo::SOURCE_FILE, 10, false},
        {0x10004, CCaptureVideo::SOURCE_SCREEN, 5, true},
    };
    for (const Case &c : cases) {
        KindAllocators allocators;
        CCaptureVideo svc;
        ASSERT_EQ(0, svc.InitVideoCapture(c.flags)) << c.flags;
        for (int k = 0; k < CCaptureVideo::SOURCE_KINDS; ++k)
            EXPECT_EQ(k == c.kind ? 1 : 0, allocators.kinds[k].probe.made) << c.flags << " kind " << k;
        EXPECT_EQ(c.flags, svc.GetCaptureFlags());
        EXPECT_EQ(c.poolBuffers, svc.GetCaptureMemoryMgr()->GetMaxBufferCount());
        EXPECT_EQ(svc.GetCaptureMemoryMgr(), allocators.kinds[c.kind].probe.pool);
        EXPECT_EQ(c.localPreview, svc.IsLocalPreviewRender());

        ASSERT_EQ(0, svc.InitVideoCapture(c.flags ^ 0x10004));
        EXPECT_EQ(allocators.kinds[c.kind].last, svc.GetCapture());
        int made = 0;
        for (CTestAllocator &a : allocators.kinds)
            made += a.probe.made;
        EXPECT_EQ(1, made);
        EXPECT_EQ(c.flags, svc.GetCaptureFlags());
        svc.UnInitVideoCapture();
        EXPECT_EQ(1, allocators.kinds[c.kind].probe.deleted);
        EXPECT_EQ((std::vector<std::string>{"Init", "Callback 0", "Stop", "UnInit"}),
                  allocators.kinds[c.kind].probe.Calls());
    }
}

TEST(VideoCapture, WithoutASourceCallsAnswerMinusOneWithTheirLines)
{
    orx_test::TestNode();
    orxtest::LogCapture log;
    CNullAllocator none;
    CTestAllocator refusing;
    refusing.probe.initResult = -1;
    CCaptureVideo::SetSourceAllocator(CCaptureVideo::SOURCE_CAMERA, &none);
    CCaptureVideo::SetSourceAllocator(CCaptureVideo::SOURCE_SCREEN, &refusing);
    {
        CCaptureVideo svc;
        EXPECT_EQ(-1, svc.InitVideoCapture(0));
        EXPECT_EQ(-1, svc.InitVideoCapture(0x4));
        EXPECT_EQ(1, refusing.probe.deleted);  // made, refused Init, deleted
        EXPECT_EQ(nullptr, svc.GetCapture());
        CCaptureParameters params;
        EXPECT_EQ(-1, svc.SetCaptureParameters(params));
        EXPECT_EQ(-1, svc.StartVideoCapture(nullptr, 4, nullptr));
        EXPECT_EQ(-1, svc.StopVideoCapture());
        const std::string lines = log.Take();
        for (const char *line : {"video capture init failed", "capture video set param m_pCapture is null",
                                 "capture video start capture m_pCapture is null",
                                 "capture video stop capture m_pCapture is null"})
            EXPECT_NE(std::string::npos, lines.find(line)) << line;
    }
    CCaptureVideo::SetSourceAllocator(CCaptureVideo::SOURCE_CAMERA, nullptr);
    CCaptureVideo::SetSourceAllocator(CCaptureVideo::SOURCE_SCREEN, nullptr);
}

TEST(VideoCapture, PropertiesByIdWithAndWithoutASource)
{
    orx_test::TestNode();
    KindAllocators allocators;
    struct Case {
        unsigned id;
        int withoutSource;
        const char *call;  // what the source sees with value 5; null: nothing
    } cases[] = {
        {3, -1, "P3 5"}, {6, -1, "P6 5"}, {7, -1, "P7 5"}, {9, -1, "P9 5"},
        {16, 0, "P16 5"}, {17, 0, nullptr}, {2, 0, nullptr}, {99, 0, nullptr},
    };
    CCaptureVideo bare;
    CCaptureVideo svc;
    ASSERT_EQ(0, svc.InitVideoCapture(0));
    vgtest::SourceProbe &probe = allocators.kinds[CCaptureVideo::SOURCE_CAMERA].probe;
    for (const Case &c : cases) {
        EXPECT_EQ(c.withoutSource, bare.SetProperty(c.id, 5, 0)) << c.id;
        const size_t before = probe.Calls().size();
        EXPECT_EQ(0, svc.SetProperty(c.id, 5, 0)) << c.id;
        const std::vector<std::string> calls = probe.Calls();
        if (c.call) {
            ASSERT_EQ(before + 1, calls.size()) << c.id;
            EXPECT_EQ(c.call, calls.back());
        } else {
            EXPECT_EQ(before, calls.size()) << c.id;
        }
    }
    EXPECT_EQ(5u, svc.GetCaptureParameter().m_nOrientation);  // property 7 is kept

    unsigned value = 77;
    EXPECT_EQ(-1, bare.GetProperty(2, value, 0));
    EXPECT_EQ(-1, bare.GetProperty(3, value, 0));
    EXPECT_EQ(0, bare.GetProperty(4, value, 0));
    EXPECT_EQ(77u, value);
    EXPECT_EQ(0, svc.GetProperty(2, value, 0));
    EXPECT_EQ(22u, value);
    EXPECT_EQ(0, svc.GetProperty(3, value, 0));
    EXPECT_EQ(1u, value);  // the interface's default

    svc.OnCaptureNotify(1, 2, 3);
    EXPECT_EQ("Notify 1 2 3", probe.Calls().back());
}

TEST(VideoCapture, ParametersGoToTheSourceAndTheNegotiatedSizeComesBack)
{
    orx_test::TestNode();
    KindAllocators allocators;
    vgtest::SourceProbe &probe = allocators.kinds[CCaptureVideo::SOURCE_SCREEN].probe;
    CCaptureVideo svc;
    ASSERT_EQ(0, svc.InitVideoCapture(0x4));
    CCaptureParameters p;
    p.m_nCameraId = 2;
    p.m_nX = 10;
    p.m_nY = 20;
    p.m_nWidth = 1280;
    p.m_nHeight = 720;
    p.m_nFrameRate = 25;
    p.m_nCaptureType = 9;
    p.m_nOrientation = 0x31;
    p.m_nParam1 = 4;
    p.m_nParam2 = 5;
    p.m_nParam3 = 6;
    p.m_strDevice = "dev";
    p.m_strOsd = "drawtext=text='x'";
    p.m_hWnd = 0x1234567890ULL;
    p.m_listFilterWins.push_back(11);
    p.m_listFilterWins.push_back(12);
    probe.negotiatedWidth = 640;
    ASSERT_EQ(0, svc.SetCaptureParameters(p));
    ASSERT_EQ(1u, probe.params.size());
    const SVideoCaptureParameter &r = probe.params[0];
    EXPECT_EQ(2u, r.m_nCameraId);
    EXPECT_EQ(10u, r.m_nLeft);
    EXPECT_EQ(20u, r.m_nTop);
    EXPECT_EQ(1280, r.m_nWidth);
    EXPECT_EQ(9, r.m_nCaptureType);
    EXPECT_EQ(0x31u, r.m_nOrientation);
    EXPECT_EQ(4u, r.m_nExtra1);
    EXPECT_EQ(6u, r.m_nExtra3);
    EXPECT_EQ(0u, r.m_nExtra4);
    EXPECT_EQ(1u, r.m_nExtra7);
    EXPECT_STREQ("dev", r.m_strDevice.c_str());
    EXPECT_STREQ("", r.m_strOsd.c_str());  // the OSD text stays with the service
    EXPECT_EQ(static_cast<OrxHwnd>(0x1234567890ULL), r.m_hCaptureWnd);
    EXPECT_EQ((std::vector<unsigned>{11, 12}), std::vector<unsigned>(r.m_listFilterWins.begin(), r.m_listFilterWins.end()));
    // The negotiated values come back to the chain and stay with the service.
    EXPECT_EQ(640, p.m_nWidth);
    EXPECT_EQ(360, p.m_nHeight);
    EXPECT_EQ(15, p.m_nFrameRate);
    EXPECT_STREQ("drawtext=text='x'", svc.GetCaptureParameter().m_strOsd.c_str());
    EXPECT_EQ(640, svc.GetCaptureParameter().m_nWidth);

    // A refused record changes nothing.
    probe.paramResult = -1;
    CCaptureParameters other;
    other.m_nWidth = 320;
    other.m_strOsd = "y";
    EXPECT_EQ(-1, svc.SetCaptureParameters(other));
    EXPECT_EQ(320, other.m_nWidth);
    EXPECT_EQ(640, svc.GetCaptureParameter().m_nWidth);
    EXPECT_STREQ("drawtext=text='x'", svc.GetCaptureParameter().m_strOsd.c_str());

    // Defaults of the record itself.
    SVideoCaptureParameter d;
    EXPECT_EQ(4, d.m_nCaptureType);
    EXPECT_EQ(0xFFFFFFFFu, d.m_nExtra3);
    EXPECT_EQ(1u, d.m_nExtra7);
    EXPECT_EQ(0u, d.m_hCaptureWnd);
}

TEST(VideoCaptureFrames, TwoSubscribersGetTheSameFrameAndEachReleasesItOnce)
{
    CManualClockSource clock;
    clock.SetTickMs(700000);
    ITuClockSource *previous = TuSetClockSource(&clock);
    {
        CaptureRig rig;
        CFrameSubscriber a, b, refusing;
        refusing.refuse = true;
        rig.svc->AddSubscriber(&a);
        rig.svc->AddSubscriber(&b);
        rig.svc->AddSubscriber(&a);  // kept once
        rig.svc->AddSubscriber(&refusing);
        EXPECT_EQ(3u, rig.svc->GetSubscribers().size());
        rig.svc->SetNvenc(true);
        ASSERT_EQ(0, rig.svc->StartVideoCapture(nullptr, 4, nullptr));
        EXPECT_EQ("Nvenc 1", rig.allocator.probe.Calls().at(1));
        CMemoryMgr *pool = rig.allocator.probe.pool;
        ASSERT_TRUE(rig.Deliver(PIC_NV12, 64, 48));
        ASSERT_EQ(1u, a.Count());
        ASSERT_EQ(1u, b.Count());
        EXPECT_EQ(0u, refusing.Count());
        CYUVFrame *f = a.At(0);
        EXPECT_EQ(f, b.At(0));
        EXPECT_EQ(2, f->GetRetainCount());  // one for each subscriber that took it
        EXPECT_EQ(700000u, f->m_ullTimeStamp);
        EXPECT_EQ(4, pool->GetFreeBuffers());
        a.ReleaseAll();
        EXPECT_EQ(4, pool->GetFreeBuffers());
        b.ReleaseAll();
        EXPECT_EQ(5, pool->GetFreeBuffers());

        // Removing: the last entry takes the removed one's place; an unknown task is -1.
        EXPECT_EQ(0, rig.svc->RemoveSubsciber(&a));
        EXPECT_EQ((std::vector<IOrxTask *>{&refusing, &b}), rig.svc->GetSubscribers());
        EXPECT_EQ(-1, rig.svc->RemoveSubsciber(&a));
        EXPECT_EQ(0, rig.svc->RemoveSubsciber(&b));
        EXPECT_EQ(0, rig.svc->RemoveSubsciber(&refusing));

        // Nobody to hand it to: the source's reference is the only one, and it comes back.
        CYUVFrame *alone = vgtest::MakePicture(pool, PIC_NV12, 64, 48);
        ASSERT_TRUE(rig.Source()->Deliver(alone));
        EXPECT_EQ(1, alone->GetRetainCount());
        alone->Release();
        EXPECT_EQ(5, pool->GetFreeBuffers());
    }
    TuSetClockSource(previous);
}

TEST(VideoCaptureFrames, APreEncodedFrameGoesOnWithoutOsdOrPreview)
{
    CaptureRig rig;
    CCountingAllocator drawers;
    GiveAllocators(rig, {{1, &drawers}});
    CFrameSubscriber sub;
    rig.svc->AddSubscriber(&sub);
    CCaptureParameters p;
    p.m_nFrameRate = 25;
    p.m_strOsd = "drawtext=text='Court':fontcolor=white:fontsize=40";
    ASSERT_EQ(0, rig.svc->SetCaptureParameters(p));
    ASSERT_EQ(0, rig.svc->StartVideoCapture(reinterpret_cast<void *>(0x77), 9, nullptr));
    rig.Drain();
    ASSERT_EQ(1, drawers.counts.made.load());

    auto pattern = [](uint8_t *d, size_t n) {
        for (size_t i = 0; i < n; ++i)
            d[i] = static_cast<uint8_t>(i * 7);
    };
    ASSERT_TRUE(rig.Deliver(PIC_I420, 320, 96, pattern, true));
    rig.Drain();
    ASSERT_EQ(1u, sub.Count());
    std::string expect(320 * 96 * 3 / 2, '\0');
    pattern(reinterpret_cast<uint8_t *>(&expect[0]), expect.size());
    EXPECT_EQ(expect, std::string(reinterpret_cast<char *>(sub.At(0)->m_pData), sub.At(0)->m_nDataLen));
    EXPECT_EQ(0, drawers.counts.draws.load());
    EXPECT_EQ(0u, rig.svc->GetOsdBuildCount());

    // The same picture captured live gets both.
    ASSERT_TRUE(rig.Deliver(PIC_I420, 320, 96, pattern));
    rig.Drain();
    ASSERT_EQ(2u, sub.Count());
    EXPECT_NE(expect, std::string(reinterpret_cast<char *>(sub.At(1)->m_pData), sub.At(1)->m_nDataLen));
    EXPECT_EQ(1, drawers.counts.draws.load());
    EXPECT_EQ(1u, rig.svc->GetOsdBuildCount());
    sub.ReleaseAll();
}

TEST(VideoCaptureFrames, AfterServiceDeactiveNothingMoves)
{
    CaptureRig rig;
    CCountingAllocator drawers;
    GiveAllocators(rig, {{0, &drawers}});
    CFrameSubscriber sub;
    rig.svc->AddSubscriber(&sub);
    ASSERT_EQ(0, rig.svc->StartVideoCapture(reinterpret_cast<void *>(0x77), 4, nullptr));
    rig.Drain();
    rig.svc->ServiceDeactive();
    EXPECT_EQ("Deactive", rig.allocator.probe.Calls().back());
    CYUVFrame *f = vgtest::MakePicture(rig.allocator.probe.pool, PIC_NV12, 64, 48);
    ASSERT_TRUE(rig.Source()->Deliver(f));
    rig.Drain();
    EXPECT_EQ(0u, sub.Count());
    EXPECT_EQ(0u, f->m_ullTimeStamp);  // not stamped
    EXPECT_EQ(1, f->GetRetainCount());
    EXPECT_EQ(0, drawers.counts.draws.load());
    f->Release();
    // The stop takes the callback away before the source stops: nothing reaches the service later.
    ASSERT_EQ(0, rig.svc->StopVideoCapture());
    const std::vector<std::string> calls = rig.allocator.probe.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ("Callback 0", calls[calls.size() - 2]);
    EXPECT_EQ("Stop", calls.back());
    EXPECT_FALSE(rig.Deliver(PIC_NV12, 64, 48));
}

TEST(VideoCaptureWatchdog, ElevenSilentTicksRestartTheSourceOnceWithTheLastWindows)
{
    CaptureRig rig(9, 0x10000);  // the file source: the preview window goes to the source
    orxtest::LogCapture log;
    void *wnd = reinterpret_cast<void *>(0x51);
    void *notify = reinterpret_cast<void *>(0x52);
    ASSERT_EQ(0, rig.svc->StartVideoCapture(wnd, 9, notify));
    vgtest::SourceProbe &probe = rig.allocator.probe;
    const std::string start = "Start " + std::to_string(0x51) + " 9 " + std::to_string(0x52);
    EXPECT_EQ(start, probe.Calls().back());
    rig.Drain();  // the watchdog is armed on the service's thread

    for (int i = 0; i < 10; ++i)
        rig.Tick();
    ASSERT_TRUE(rig.Deliver(PIC_I420, 32, 32));  // one frame: the count starts again
    for (int i = 0; i < 10; ++i)
        rig.Tick();
    EXPECT_EQ(1, probe.CountOf("Start"));
    EXPECT_EQ(std::string::npos, log.Lines().find("no capture frames callback over 10s."));
    for (int i = 0; i < 2; ++i)
        rig.Tick();
    EXPECT_EQ(1, probe.CountOf("Stop"));
    EXPECT_EQ(2, probe.CountOf("Start"));
    EXPECT_EQ(start, probe.Calls().back());
    EXPECT_NE(std::string::npos, log.Lines().find("no capture frames callback over 10s."));
    // The restarted watchdog counts from nothing again.
    for (int i = 0; i < 10; ++i)
        rig.Tick();
    EXPECT_EQ(2, probe.CountOf("Start"));
}

// The chain stops the source while the watchdog's eleventh silent tick is already on its way
// to the service's thread: the tick finds the source stopped and leaves it so (a restart then
// would undo the chain's stop, and ran the source from two threads at once).
TEST(VideoCaptureWatchdog, AStopFromTheChainWinsOverATickAlreadyDue)
{
    CaptureRig rig(9, 0x10000);
    vgtest::SourceProbe &probe = rig.allocator.probe;
    ASSERT_EQ(0, rig.svc->StartVideoCapture(nullptr, 9, nullptr));
    rig.Drain();
    for (int i = 0; i < 10; ++i)  // silent; the eleventh restarts
        rig.Tick();
    ASSERT_EQ(1, probe.CountOf("Start"));
    // Hold the service's thread so that the tick and the chain's stop meet.
    std::promise<void> entered, release;
    ASSERT_EQ(0, orx_test::PostRun(rig.svc, [&] {
        entered.set_value();
        release.get_future().wait();
    }));
    entered.get_future().wait();
    orx_test::ManualDriver()->Tick();  // queued at the front, ahead of the stop's disarm
    ASSERT_EQ(0, rig.svc->StopVideoCapture());
    release.set_value();
    rig.Drain();
    EXPECT_EQ(1, probe.CountOf("Start"));
    EXPECT_EQ(1, probe.CountOf("Stop"));
    EXPECT_FALSE(rig.Deliver(PIC_I420, 32, 32));
    for (int i = 0; i < 12; ++i)
        rig.Tick();
    EXPECT_EQ(1, probe.CountOf("Start"));
}

// The chain's thread changes the subscribers, the OSD text, the tip and the parameters while the
// source's thread delivers: every frame ends with one reference per subscriber that took it, and
// the thread sanitizer sees no race.
TEST(VideoCaptureFrames, TheChainsThreadChangesWhileFramesFlow)
{
    CaptureRig rig;
    CFrameSubscriber subs[3];
    ASSERT_EQ(0, rig.svc->StartVideoCapture(nullptr, 4, nullptr));
    std::atomic<bool> stop(false);
    std::atomic<int> delivered(0);
    std::thread source([&] {
        while (!stop.load()) {
            if (rig.Deliver(PIC_NV12, 160, 64))
                ++delivered;
            for (CFrameSubscriber &s : subs)
                s.ReleaseAll();
        }
    });
    const char *texts[] = {"drawtext=text='A':fontcolor=white", "", "drawtext=text='B':x=4:fontcolor=red",
                           "movie=x.png"};
    for (int i = 0; i < 40; ++i) {
        rig.svc->AddSubscriber(&subs[i % 3]);
        rig.svc->SetCaptureOsd(texts[i % 4]);
        rig.svc->SetVadActivity(i % 2);
        if (i % 10 == 5) {
            CCaptureParameters p;
            p.m_nFrameRate = 25;
            p.m_strOsd = texts[(i / 10) % 4];
            EXPECT_EQ(0, rig.svc->SetCaptureParameters(p));
        }
        rig.svc->RemoveSubsciber(&subs[(i + 1) % 3]);
        orx_test::WaitFor([&] { return delivered.load() > i; }, 2000);
    }
    stop.store(true);
    source.join();
    ASSERT_EQ(0, rig.svc->StopVideoCapture());
    for (CFrameSubscriber &s : subs)
        s.ReleaseAll();
    EXPECT_GT(delivered.load(), 0);
    EXPECT_EQ(5, rig.allocator.probe.pool->GetFreeBuffers());
}

namespace {

// A registry task that takes the synchronous registration inline.
class CVideoRegistry : public orx_test::CFakeTask {
public:
    int PostOrxMessage(CSynchCtrlMsg *msg, bool) override
    {
        types.push_back(msg->GetMsgType());
        allocators.push_back(static_cast<ICaptureVideoAllocator *>(msg->GetData()));
        return 0;
    }
    using orx_test::CFakeTask::PostOrxMessage;
    std::vector<uint32_t> types;
    std::vector<ICaptureVideoAllocator *> allocators;
};

class CVideoPlugin : public CCapturePlugIn<ICaptureVideoAllocator, CTestAllocator> {};

}  // namespace

// A video source library's plug-in, made as the capture libraries make theirs: with no registry
// task it answers -1; with one, the registry gets the video allocator itself.
TEST(VideoCapturePlugin, OffersItsVideoAllocatorToARegistryTaskWhenThereIsOne)
{
    orx_test::TestNode();
    CVideoPlugin plugin;
    {
        orxtest::LogCapture log(LOG_GRADE_INFO);
        EXPECT_EQ(-1, plugin.OnInit());
        EXPECT_NE(std::string::npos, log.Lines().find("container still not start"));
    }
    CVideoRegistry registry;
    auto *dispatcher = CDispatcherCenter::LazyInstance();
    ASSERT_EQ(0, dispatcher->RegistOrxTask(&registry, QVF_CAPTURE_REGISTRY_TASK_TYPE, 3, false));
    EXPECT_EQ(0, plugin.OnInit());
    ASSERT_EQ(1u, registry.allocators.size());
    EXPECT_EQ(static_cast<uint32_t>(EN_REGISTER_CAPTURE_ALLOCATOR), registry.types[0]);
    ICaptureVideo *source = registry.allocators[0]->CreateCapture();
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(source, plugin.GetAllocator()->last);
    EXPECT_EQ(1, source->GetCaptureProperty3());
    EXPECT_EQ(0, source->SetCaptureProperty17(4));
    delete source;
    EXPECT_EQ(0, plugin.OnExit());
    dispatcher->UnRegistOrxTask(QVF_CAPTURE_REGISTRY_TASK_TYPE, 3, false);
}

TEST(VideoCapturePreview, ChangePreviewObjectReplacesTheWindowsAndTellsTheSourceOnlyWithItsFlag)
{
    struct Case {
        unsigned flags;
        bool drawn;        // the service previews itself
        bool sourceTold;
    } cases[] = {{0x0, true, false}, {0x8000, true, true}, {0x18000, false, true}};
    for (const Case &c : cases) {
        CaptureRig rig(7, c.flags);
        CCountingAllocator drawers;
        GiveAllocators(rig, {{1, &drawers}});
        void *a = reinterpret_cast<void *>(0x61), *b = reinterpret_cast<void *>(0x62);
        ASSERT_EQ(0, rig.svc->StartVideoCapture(a, 4, nullptr));
        ASSERT_EQ(0, rig.svc->ChangePreviewObject(b));
        std::vector<void *> windows;
        rig.OnService([&] { windows = rig.svc->GetPreviewWindows(); });
        EXPECT_EQ(c.drawn ? std::vector<void *>{b} : std::vector<void *>{}, windows) << c.flags;
        EXPECT_EQ(c.drawn ? 2 : 0, drawers.counts.made.load()) << c.flags;
        EXPECT_EQ(c.sourceTold ? 1 : 0, rig.allocator.probe.CountOf("Object " + std::to_string(0x62))) << c.flags;
        ASSERT_EQ(0, rig.svc->StopVideoCapture());
        rig.Drain();
        EXPECT_EQ(drawers.counts.made.load(), drawers.counts.gone.load());
    }
}

// Frames for the service's own thread: the same frame retained, or a copy from the pool of two
// converted to the type asked for; a conversion it does not know gives no frame at all.
TEST(VideoCaptureFrames, AllocateInputFrameCopiesAndConvertsFromAPoolOfTwo)
{
    orx_test::TestNode();
    CCaptureVideo svc;
    const uint32_t w = 8, h = 4;
    auto planes = [](uint8_t *d, size_t n) {
        for (size_t i = 0; i < n; ++i)
            d[i] = static_cast<uint8_t>(i < 32 ? 100 + i : i < 40 ? 10 + (i - 32) : 50 + (i - 40));
    };
    // Luma 100..131; I420: U 10..17, V 50..57. NV12 the same bytes read as interleaved U/V pairs.
    struct Case {
        int32_t from, to;
        bool copy;
        std::string chroma;  // expected chroma bytes of the result; empty: no frame
    } cases[] = {
        {PIC_I420, PIC_I420, true, "\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x32\x33\x34\x35\x36\x37\x38\x39"},
        {PIC_NV12, PIC_NV12, true, "\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x32\x33\x34\x35\x36\x37\x38\x39"},
        {PIC_I420, PIC_NV21, false, "\x32\x0a\x33\x0b\x34\x0c\x35\x0d\x36\x0e\x37\x0f\x38\x10\x39\x11"},
        {PIC_NV12, PIC_NV21, false, "\x0b\x0a\x0d\x0c\x0f\x0e\x11\x10\x33\x32\x35\x34\x37\x36\x39\x38"},
        {PIC_NV12, PIC_I420, false, ""},
    };
    for (const Case &c : cases) {
        CYUVFrame *src = vgtest::MakePicture(nullptr, c.from, w, h, planes);
        src->m_ullTimeStamp = 1234;
        CYUVFrame *out = svc.AllocateInputFrame(src, static_cast<unsigned>(c.to), c.copy);
        if (c.chroma.empty()) {
            EXPECT_EQ(nullptr, out) << c.from << "->" << c.to;
        } else {
            ASSERT_NE(nullptr, out) << c.from << "->" << c.to;
            EXPECT_NE(src, out);
            EXPECT_EQ(c.to, out->m_nType);
            EXPECT_EQ(1234u, out->m_ullTimeStamp);
            EXPECT_EQ(std::string(reinterpret_cast<char *>(src->m_pData), 32),
                      std::string(reinterpret_cast<char *>(out->m_pData), 32));
            EXPECT_EQ(c.chroma, std::string(reinterpret_cast<char *>(out->m_pData) + 32, 16)) << c.from << "->" << c.to;
            out->Release();
        }
        src->Release();
    }
    // No copy asked and the same type: the frame itself, one more reference.
    CYUVFrame *src = vgtest::MakePicture(nullptr, PIC_NV12, w, h, planes);
    EXPECT_EQ(src, svc.AllocateInputFrame(src, PIC_NV12, false));
    EXPECT_EQ(2, src->GetRetainCount());
    src->Release();
    // Two copies out: the third waits for one of them.
    CYUVFrame *a = svc.AllocateInputFrame(src, PIC_NV21, false);
    CYUVFrame *b = svc.AllocateInputFrame(src, PIC_NV21, false);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(nullptr, svc.AllocateInputFrame(src, PIC_NV21, false));
    a->Release();
    CYUVFrame *c = svc.AllocateInputFrame(src, PIC_NV21, false);
    EXPECT_NE(nullptr, c);
    b->Release();
    if (c)
        c->Release();
    src->Release();
}
