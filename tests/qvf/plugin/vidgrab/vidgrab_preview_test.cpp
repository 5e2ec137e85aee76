// The local preview of the video capture service in windows of a private Xvfb server: a node
// booted in the test process loads the play-chain manager and both drawer plug-ins, the service
// asks the manager for the draw allocators (45405) and previews through them; screenshots of the
// windows show the picture, mirrored only for a camera without OSD text whose orientation word
// has bits 0xF0; one drawer per window; a stop and a start bring every window back; a late
// preview is logged once per 5 seconds on a replaced clock.
#include <gtest/gtest.h>

#include <fstream>
#include <typeinfo>
#include <memory>
#include <string>
#include <vector>

#include "orx/boot_test_util.h"
#include "platform/glvideo/gl_video.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/vidgrab/vidgrab.h"
#include "qvf/plugin/vidgrab/vidgrab_test_util.h"
#include "qvf/plugin_api/draw_interface.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_draw.h"

using vgtest::CaptureRig;

namespace {

const int W = 96, H = 64;  // window and picture alike

bool Copy(const std::string &from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return in && out;
}

// Left half red, right half blue, as I420 or NV12.
void Halves(int32_t type, uint8_t *d, size_t)
{
    const uint8_t red[3] = {81, 90, 240}, blue[3] = {41, 240, 110};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            d[y * W + x] = x < W / 2 ? red[0] : blue[0];
    uint8_t *c = d + W * H;
    for (int y = 0; y < H / 2; ++y)
        for (int x = 0; x < W / 2; ++x) {
            const uint8_t *px = x < W / 4 ? red : blue;
            if (type == PIC_NV12) {
                c[y * W + 2 * x] = px[1];
                c[y * W + 2 * x + 1] = px[2];
            } else {
                c[y * (W / 2) + x] = px[1];
                c[W * H / 4 + y * (W / 2) + x] = px[2];
            }
        }
}

class PreviewTest : public ::testing::Test {
protected:
    static qvftest::Xvfb &Server()
    {
        static qvftest::Xvfb server(400, 300);
        return server;
    }
    // One node for the program: its plug-ins are loaded once per process.
    static void SetUpTestSuite()
    {
        if (!Server().display())
            return;
        s_root = new boot_test::CTempWorkRoot;
        if (!boot_test::MakeConfigDb(
                *s_root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                         "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                         "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"
                         "INSERT INTO T_PLUGIN VALUES ('playchain', 1, 1831, 1, 1);\n"
                         "INSERT INTO T_PLUGIN VALUES ('d3dpaint', 1, 1831, 1, 2);\n"
                         "INSERT INTO T_PLUGIN VALUES ('gdipaintd', 1, 1831, 1, 3);\n") ||
            !orxtest::MakeDirs(*s_root / "lib/plugin"))
            return;
        for (const char *plugin : {PLAYCHAIN_PLUGIN_PATH, D3DPAINT_PLUGIN_PATH, GDIPAINTD_PLUGIN_PATH}) {
            const std::string path = plugin;
            if (!Copy(path, *s_root / ("lib/plugin/" + path.substr(path.rfind('/') + 1))))
                return;
        }
        orx_test::ManualDriver();
        s_node = new orxtest::NodeRunner({"-t", "1831", "-n", "1", "-h", s_root->Path()});
    }
    static void TearDownTestSuite()
    {
        delete s_node;
        s_node = nullptr;
        delete s_root;
        s_root = nullptr;
    }
    void SetUp() override
    {
        if (!Server().display())
            GTEST_SKIP() << "no Xvfb";
        ASSERT_NE(nullptr, s_node);
        ASSERT_EQ(0, s_node->InitResult());
    }

    // A capture service of this node whose draw allocators came from the manager.
    std::unique_ptr<CaptureRig> MakeRig(unsigned flags)
    {
        orxtest::LogCapture log(LOG_GRADE_FINE);
        std::unique_ptr<CaptureRig> rig(new CaptureRig(11, flags, false));
        size_t allocators = 0;
        orx_test::WaitFor([&] {
            rig->OnService([&] { allocators = rig->svc->GetDrawAllocatorCount(); });
            return allocators == 2;
        });
        EXPECT_EQ(2u, allocators) << log.Lines();
        return rig;
    }
    // The class of the drawer that shows a window ("" for none).
    std::string DrawerClass(CaptureRig &rig, void *wnd)
    {
        std::string name;
        rig.OnService([&] {
            if (IDraw *d = rig.svc->GetPreviewDrawer(wnd))
                name = typeid(*d).name();
        });
        return name;
    }
    std::vector<void *> Windows(CaptureRig &rig)
    {
        std::vector<void *> out;
        rig.OnService([&] { out = rig.svc->GetPreviewWindows(); });
        return out;
    }
    // Red left and blue right (or the other way round when mirrored), read off the window.
    void ExpectHalves(OrxHwnd window, bool mirrored, const std::string &what)
    {
        const uint32_t red = YuvToXrgb(81, 90, 240), blue = YuvToXrgb(41, 240, 110);
        std::vector<uint32_t> px;
        orx_test::WaitFor([&] {
            px = Server().Pixels(window, W, H);
            return px.size() == static_cast<size_t>(W * H) &&
                   qvftest::ColourNear(mirrored ? blue : red, px[H / 2 * W + W / 8], 6);
        }, 3000);
        ASSERT_EQ(static_cast<size_t>(W * H), px.size());
        EXPECT_TRUE(qvftest::ColourNear(mirrored ? blue : red, px[H / 2 * W + W / 8], 6)) << what << std::hex << " "
                                                                                          << px[H / 2 * W + W / 8];
        EXPECT_TRUE(qvftest::ColourNear(mirrored ? red : blue, px[H / 2 * W + W * 7 / 8], 6)) << what << std::hex
                                                                                              << " " << px[H / 2 * W + W * 7 / 8];
    }
    bool Deliver(CaptureRig &rig, int32_t type)
    {
        rig.Drain();  // the preview requests made so far are in place
        bool ok = rig.Deliver(type, W, H, [type](uint8_t *d, size_t n) { Halves(type, d, n); });
        rig.Drain();
        return ok;
    }

    static boot_test::CTempWorkRoot *s_root;
    static orxtest::NodeRunner *s_node;
};

boot_test::CTempWorkRoot *PreviewTest::s_root = nullptr;
orxtest::NodeRunner *PreviewTest::s_node = nullptr;

}  // namespace

TEST_F(PreviewTest, TheManagersDrawersShowThePictureInEveryWindowOncePerWindow)
{
    std::unique_ptr<CaptureRig> rig = MakeRig(0);
    const OrxHwnd one = Server().MakeWindow(W, H, 0x202020), two = Server().MakeWindow(W, H, 0x202020);
    XMoveWindow(Server().display(), static_cast<Window>(two), W + 20, 0);  // none hidden: its pixels are read
    XSync(Server().display(), False);
    void *w1 = reinterpret_cast<void *>(one), *w2 = reinterpret_cast<void *>(two);
    ASSERT_EQ(0, rig->svc->StartVideoCapture(w1, 9, nullptr));
    EXPECT_EQ("Start 0 9 0", rig->allocator.probe.Calls().back());  // the service previews itself
    EXPECT_EQ(0, rig->svc->AddPreviewRender(w2));
    EXPECT_EQ(0, rig->svc->AddPreviewRender(w2));
    rig->Drain();
    EXPECT_EQ((std::vector<void *>{std::min(w1, w2), std::max(w1, w2)}), Windows(*rig));
    EXPECT_NE(std::string::npos, DrawerClass(*rig, w1).find("CD3D9Draw"));  // id 0 first
    ASSERT_TRUE(Deliver(*rig, PIC_I420));
    ExpectHalves(one, false, "first window");
    ExpectHalves(two, false, "second window");
    // The same drawers take the other pixel type and back.
    ASSERT_TRUE(Deliver(*rig, PIC_NV12));
    ExpectHalves(one, false, "first window, NV12");
    ExpectHalves(two, false, "second window, NV12");
    ASSERT_TRUE(Deliver(*rig, PIC_I420));
    ExpectHalves(one, false, "first window, I420 again");

    // A stop takes every drawer away; a start without a window brings them all back.
    ASSERT_EQ(0, rig->svc->StopVideoCapture());
    EXPECT_TRUE(Windows(*rig).empty());
    ASSERT_EQ(0, rig->svc->StartVideoCapture(nullptr, 9, nullptr));
    EXPECT_EQ((std::vector<void *>{std::min(w1, w2), std::max(w1, w2)}), Windows(*rig));
    ASSERT_TRUE(Deliver(*rig, PIC_I420));
    ExpectHalves(two, false, "after the restart");

    // The drawing mode reaches the drawers; a removed window keeps its last picture alone.
    EXPECT_EQ(0, rig->svc->SetProperty(13, 1, 0));
    EXPECT_EQ(0, rig->svc->DelPreviewRender(w1));
    rig->Drain();
    EXPECT_EQ(std::vector<void *>{w2}, Windows(*rig));
    int mode = -1;
    rig->OnService([&] { mode = rig->svc->GetRenderMode(); });
    EXPECT_EQ(1, mode);
    ASSERT_EQ(0, rig->svc->StopVideoCapture());
    Server().Destroy(one);
    Server().Destroy(two);
}

TEST_F(PreviewTest, WithoutTheFirstDrawerTheGdiDrawerShowsThePicture)
{
    std::unique_ptr<CaptureRig> rig = MakeRig(0);
    CGetDrawAllocatorRsp none;  // id 0 answered with no allocator: id 1 is the next asked
    none.m_vecAllocatorId.push_back(0);
    none.m_vecAllocator.push_back(CQvfLocalPtr());
    rig->OnService([&] { rig->svc->OnOrxService(none, COrxMsgAddr()); });
    const OrxHwnd window = Server().MakeWindow(W, H, 0x202020);
    ASSERT_EQ(0, rig->svc->StartVideoCapture(reinterpret_cast<void *>(window), 4, nullptr));
    ASSERT_TRUE(Deliver(*rig, PIC_NV12));
    EXPECT_NE(std::string::npos, DrawerClass(*rig, reinterpret_cast<void *>(window)).find("CGDIDraw"));
    ExpectHalves(window, false, "gdi");
    ASSERT_EQ(0, rig->svc->StopVideoCapture());
    rig.reset();
    Server().Destroy(window);
}

TEST_F(PreviewTest, MirroredOnlyForACameraWithoutOsdAndOrientationBits)
{
    struct Case {
        unsigned flags;
        unsigned orientation;
        const char *osd;
        int32_t type;
        bool mirrored;
    } cases[] = {
        {0, 0xF0, "", PIC_I420, true},   {0, 0x10, "", PIC_NV12, true},
        {0, 0x0F, "", PIC_I420, false},  {0, 0x0F, "", PIC_NV12, false},
        {0, 0xF0, "drawtext=text=''", PIC_I420, false},
        {0x4, 0xF0, "", PIC_I420, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + " " + std::to_string(c.orientation) + " '" + c.osd + "' " +
                     std::to_string(c.type));
        std::unique_ptr<CaptureRig> rig = MakeRig(c.flags);
        const OrxHwnd window = Server().MakeWindow(W, H, 0x202020);
        CCaptureParameters p;
        p.m_nOrientation = static_cast<int32_t>(c.orientation);
        p.m_strOsd = c.osd;
        ASSERT_EQ(0, rig->svc->SetCaptureParameters(p));
        ASSERT_EQ(0, rig->svc->StartVideoCapture(reinterpret_cast<void *>(window), c.type, nullptr));
        ASSERT_TRUE(Deliver(*rig, c.type));
        ExpectHalves(window, c.mirrored, "screenshot");
        ASSERT_EQ(0, rig->svc->StopVideoCapture());
        rig.reset();
        Server().Destroy(window);
    }
}

TEST_F(PreviewTest, ALatePreviewIsLoggedOncePerFiveSeconds)
{
    CManualClockSource clock;
    clock.SetTickMs(900000);
    ITuClockSource *previous = TuSetClockSource(&clock);
    {
        std::unique_ptr<CaptureRig> rig = MakeRig(0);
        const OrxHwnd window = Server().MakeWindow(W, H, 0x202020);
        ASSERT_EQ(0, rig->svc->StartVideoCapture(reinterpret_cast<void *>(window), 9, nullptr));
        rig->Drain();
        orxtest::LogCapture log;
        auto lateFrame = [&](int lateMs) {
            // The service's thread waits while the clock moves past the capture tick.
            std::atomic<bool> go(false);
            ASSERT_EQ(0, orx_test::PostRun(rig->svc, [&] { orx_test::WaitFor([&] { return go.load(); }); }));
            ASSERT_TRUE(rig->Deliver(PIC_I420, W, H));
            clock.AdvanceMs(lateMs);
            go.store(true);
            rig->Drain();
        };
        auto lateLines = [&] {
            const std::string lines = log.Lines();
            size_t n = 0;
            for (size_t at = lines.find(", late "); at != std::string::npos; at = lines.find(", late ", at + 1))
                ++n;
            return n;
        };
        lateFrame(40);
        EXPECT_EQ(0u, lateLines());
        lateFrame(60);
        EXPECT_EQ(1u, lateLines());
        EXPECT_NE(std::string::npos, log.Lines().find("capture tick 900040, draw tick 900100, late 60 !!!!"))
            << log.Lines();
        lateFrame(60);
        EXPECT_EQ(1u, lateLines());
        clock.AdvanceMs(5000);
        lateFrame(60);
        EXPECT_EQ(2u, lateLines());
        ASSERT_EQ(0, rig->svc->StopVideoCapture());
        rig.reset();
        Server().Destroy(window);
    }
    TuSetClockSource(previous);
}
