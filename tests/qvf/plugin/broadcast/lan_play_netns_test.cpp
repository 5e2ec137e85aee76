// A LAN capture device played in a real play chain, between network namespaces joined by a
// bridge: the device (lan_test_device with "capture", 10.78.0.2) is a node with the LAN plug-in
// and a real capture chain publishing on the LAN, whose camera replays a recorded RTSP session of
// GStreamer's test pattern and whose memory microphone plays a tone; the viewer (this process,
// 10.78.0.1) is a node with the LAN, play-chain, FFmpeg decoder, GDI drawer and sound plug-ins.
// A play of type 5 through the play-chain manager asks the device to publish, the device's
// pictures reach a memory window (sampled colour bars) and, played again, a window of a private
// Xvfb, through the viewer's UDP source, demultiplexer, decoder and drawer; its tone reaches the
// audio player through the renderer's jitter buffer (a memory device, paced as a sound card), and
// stopping the play stops the publishing on the device. A viewer whose namespace is cut off is
// reported silent by the device's server. Skipped where unprivileged namespaces, bridges, Xvfb or
// the GStreamer RTSP server cannot be had.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <fstream>
#include <memory>
#include <string>

#include "orx/boot_test_util.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log_impl.h"
#include "platform/pcmout/pcm_out.h"
#include "platform/window/orx_window.h"
#include "qvf/message/qvf_capture_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_broadcast.h"
#include "qvf/message/qvf_msg_build.h"
#include "support/orx_test_child.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_netns.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"
#include "support/orx_test_workroot.h"
// Xlib's macros clash with names above: last.
#include "support/qvf_test_draw.h"

namespace {

const char kChildVar[] = "ORX_LANCAST_PLAY_NETNS_CHILD";
const char kViewer[] = "10.78.0.1";
const char kDevice[] = "10.78.0.2";
const short kUiType = 15990;
const short kManagerType = 15264;
const short kServerType = 15279;
// The audio renderer's jitter buffer plays mono at this rate (QVF_WEBRTC_SAMPLERATE, not set here).
const int kJitterBufferRate = 16000;

bool Copy(const std::string &from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return in && out;
}

template <class R> int SendFromUi(short taskType, const R &rec)
{
    COrxMsg *msg = QVF_MSG::NewRecordMsg(QVF_MSG::BinarySize(rec), R::kMsgType, kUiType, 1,
                                         COrxMsgAddr(1831, 1, taskType, 1));
    if (!msg)
        return -1;
    QVF_MSG::EncodeBinary(rec, msg->GetMessageBodyPtr());
    int16_t index = 0;
    if (CDispatcherCenter::LazyInstance()->RouteOrxMessage(msg, index, true) == 0)
        return 0;
    ORX::FreeOrxMsg(msg);
    return -1;
}

// What a shell command printed.
std::string ShellOutput(const std::string &command)
{
    std::string out;
    if (FILE *p = ::popen(command.c_str(), "r")) {
        char buf[256];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The frequency of the tone in 16-bit mono samples at rate: the median distance between rising
// zero crossings inside loud stretches (silence or concealment may lie between them); 0 with
// fewer than 100 such periods.
double ToneHz(const std::string &bytes, int rate)
{
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    std::vector<size_t> periods;
    size_t last = 0, loud = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        if (std::abs(s[i]) > 2000)
            loud = i;
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (last != 0 && loud > last && i - last < static_cast<size_t>(rate / 10))
                periods.push_back(i - last);
            last = i;
        }
    }
    if (periods.size() < 100)
        return 0;
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    return double(rate) / double(periods[periods.size() / 2]);
}

// The test pattern's colours: some pixel is neither black nor grey.
bool ShowsColour(const std::vector<uint32_t> &pixels)
{
    for (uint32_t p : pixels) {
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (std::max({r, g, b}) - std::min({r, g, b}) > 100)
            return true;
    }
    return false;
}

// The test pattern's colour bars in a 160 x 120 window, sampled in the upper third at the
// middle of the yellow, cyan, magenta and blue bars (seven bars across the picture).
bool ShowsBars(const std::vector<uint32_t> &px)
{
    if (px.size() != 160u * 120u)
        return false;
    struct Bar {
        int x;
        bool r, g, b;
    };
    const Bar bars[] = {{34, true, true, false}, {57, false, true, true}, {103, true, false, true},
                        {149, false, false, true}};
    for (const Bar &bar : bars) {
        const uint32_t p = px[30 * 160 + bar.x];
        const int c[3] = {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
        const bool want[3] = {bar.r, bar.g, bar.b};
        for (int k = 0; k < 3; ++k)
            if (want[k] ? c[k] < 140 : c[k] > 90)
                return false;
    }
    return true;
}

std::string Describe(const std::vector<uint32_t> &px)
{
    size_t lit = 0;
    for (uint32_t p : px)
        lit += (p & 0xFFFFFF) != 0;
    char text[128];
    std::snprintf(text, sizeof text, "window: %zu of %zu pixels lit, centre %06x\n", lit, px.size(),
                  px.empty() ? 0u : px[px.size() / 2 + 80]);
    return text;
}

TEST(LancastPlayNamespaces, ADevicesStreamPlaysInAPlayChainTheStopEndsThePublishingAndACutViewerIsReported)
{
    if (!orxtest::InShapedNamespace(kChildVar)) {
        std::string why = orxtest::BridgedNamespacesUnavailable();
        if (why.empty() && (std::system("command -v ethtool >/dev/null 2>&1") != 0 ||
                            std::system("/usr/bin/python3 -c \"import gi; gi.require_version('GstRtspServer', '1.0'); "
                                        "from gi.repository import GstRtspServer\" >/dev/null 2>&1") != 0))
            why = "the GStreamer RTSP server or ethtool is not installed (bash scripts/deps.sh)";
        if (why.empty() && std::system("command -v Xvfb >/dev/null 2>&1") != 0)
            why = "Xvfb is not installed";
        if (!why.empty())
            GTEST_SKIP() << why;
        EXPECT_EQ(0, orxtest::RunThisTestInNamespace(kChildVar, 100));
        return;
    }
    // The device's camera: a recorded RTSP session of GStreamer's test pattern (H.264, 320 x 240),
    // replayed by the packet-replay camera of its capture chain.
    orxtest::TempDir camDir("lan_play_cam");
    const std::string pcap = camDir / "cam.pcap";
    const std::string launch = "( videotestsrc num-buffers=50 ! video/x-raw,width=320,height=240,framerate=25/1 ! "
                               "x264enc key-int-max=5 bframes=0 ! rtph264pay name=pay0 pt=96 config-interval=-1 )";
    const std::string recorded = ShellOutput("unshare -rn /usr/bin/python3 '" + std::string(ORX_TEST_SUPPORT_DIR)
                                                      + "/rtsp_capture.py' '" + pcap + "' --transport tcp '" + launch +
                                                      "' 2>&1");
    int frames = 0;
    ASSERT_EQ(1, std::sscanf(recorded.c_str(), "FRAMES %d", &frames)) << recorded;
    ASSERT_TRUE(orxtest::MakeBridge("br0", std::string(kViewer) + "/24"));
    orxtest::ChildProcess device(orxtest::JoinedNamespaceArgv(
        "d1", std::string(kDevice) + "/24", {LAN_TEST_DEVICE_PATH, LANCAST_PLUGIN_PATH, "capture", pcap}));
    ASSERT_TRUE(device.Started());
    std::string line;
    ASSERT_TRUE(device.WaitLine("joined", line));
    ASSERT_TRUE(orxtest::AttachToBridge("br0", "d0", "d1", device.Pid()));
    ASSERT_TRUE(device.WaitLine("ready", line, 30000)) << line;

    // The viewer's node: the LAN plug-in and the play plug-ins.
    boot_test::CTempWorkRoot root;
    ASSERT_TRUE(boot_test::MakeConfigDb(
        root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
              "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
              "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"
              "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"
              "INSERT INTO T_PLUGIN VALUES ('lancast', 1, 1831, 1, 1);\n"
              "INSERT INTO T_PLUGIN VALUES ('playchain', 1, 1831, 1, 2);\n"
              "INSERT INTO T_PLUGIN VALUES ('ffdecd', 1, 1831, 1, 3);\n"
              "INSERT INTO T_PLUGIN VALUES ('gdipaintd', 1, 1831, 1, 4);\n"
              "INSERT INTO T_PLUGIN VALUES ('dsplayd', 1, 1831, 1, 5);\n"));
    ASSERT_TRUE(orxtest::MakeDirs(root / "lib/plugin"));
    // The audio player's default device, until the play moves to the memory device: ALSA's file
    // plug-in into sound.raw.
    const std::string sound = root / "sound.raw";
    CPcmNullSink speaker("lan-play-speaker");
    {
        std::ofstream conf(root / "asoundrc");
        conf << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" << sound
             << "\"\n  format \"raw\"\n}\n";
    }
    ::setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + (root / "asoundrc")).c_str(), 1);
    for (const std::string path :
         {LANCAST_PLUGIN_PATH, PLAYCHAIN_PLUGIN_PATH, FFDECD_PLUGIN_PATH, GDIPAINTD_PLUGIN_PATH, DSPLAYD_PLUGIN_PATH})
        ASSERT_TRUE(Copy(path, root / ("lib/plugin/" + path.substr(path.rfind('/') + 1))));
    orxtest::LogCapture log(LOG_GRADE_INFO);
    orx_test::CFakeTask ui;
    ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(&ui, kUiType, 1, false));
    qvftest::Xvfb x(320, 240);
    ASSERT_NE(nullptr, x.display()) << "Xvfb cannot start";
    const OrxHwnd window = x.MakeWindow(160, 120, 0x000000);
    const OrxHwnd memory = orxwin::CreateMemoryWindow(160, 120, 0x000000);
    {
        orxtest::NodeRunner node({"-t", "1831", "-n", "1", "-h", root.Path()}, [] {
            if (COrxLogGate *gate = OrxLogGateGet())
                gate->SetGrade(ORX_LOG_RUN, LOG_GRADE_FINE);
        });
        ASSERT_EQ(0, node.InitResult()) << log.Lines();
        // The device's announcement comes to this machine's broadcast server, whose socket opens
        // once the machine has its capture name.
        CSetCaptureNameReq name;
        name.m_strName = "bench 1";
        ASSERT_EQ(0, SendFromUi(kServerType, name));
        ASSERT_TRUE(orx_test::WaitFor([&] { return log.Lines().find("name: bench 1") != std::string::npos; }))
            << log.Lines();

        CStartPlayReq play;
        play.m_nServiceSessionID = 31;
        play.m_nPlayType = 5;
        play.m_strServerIP = kDevice;
        play.m_hWnd.m_ptr = reinterpret_cast<void *>(memory);
        ASSERT_EQ(0, SendFromUi(kManagerType, play));
        EXPECT_TRUE(device.WaitLine("publish ", line, 20000)) << log.Lines();
        EXPECT_EQ(std::string("publish ") + kViewer, line);
        // The chain (id 1) plays on a memory device, which consumes in real time as a sound card
        // does: ALSA's null device takes whatever comes at once, and the jitter buffer, drained
        // that fast, would drop every packet as late.
        CSetAudioOutputDeviceReq output;
        output.m_nServiceSessionID = 31;
        output.m_strDeviceUuid = speaker.GuidText().c_str();
        EXPECT_EQ(0, SendFromUi(15269, output));
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(orx_test::WaitFor(
            [&] {
                pixels = orxwin::MemoryWindowPixels(memory);
                return ShowsBars(pixels);
            },
            20000))
            << Describe(pixels) << log.Lines();
        // The microphone's tone went through the renderer's jitter buffer into the memory device.
        double hz = 0;
        EXPECT_TRUE(orx_test::WaitFor(
            [&] {
                hz = ToneHz(speaker.Consumed(), kJitterBufferRate);
                return hz > 400 && hz < 480;
            },
            20000))
            << "played tone " << hz << " Hz, " << speaker.ConsumedBytes() << " bytes\n" << log.Lines();

        CStopPlayReq stop;
        stop.m_nServiceSessionID = 31;
        ASSERT_EQ(0, SendFromUi(kManagerType, stop));
        EXPECT_TRUE(device.WaitLine("stop ", line, 20000)) << log.Lines();
        EXPECT_EQ(std::string("stop ") + kViewer, line);

        // Played again, then cut off: the device's server finds the viewer silent once its own
        // clock passed the limit (moved by hand; a probe or packet still queued at the cut may
        // refresh the viewer once, hence a second move).
        play.m_nServiceSessionID = 32;
        play.m_hWnd.m_ptr = reinterpret_cast<void *>(window);
        ASSERT_EQ(0, SendFromUi(kManagerType, play));
        ASSERT_TRUE(device.WaitLine("publish ", line, 20000)) << log.Lines();
        EXPECT_TRUE(orx_test::WaitFor(
            [&] {
                pixels = x.Pixels(window, 160, 120);
                return ShowsColour(pixels);
            },
            20000))
            << Describe(pixels) << log.Lines();
        qvftest::SaveScreenshot("lan_play_device", pixels, 160, 120);
        ASSERT_EQ(0, std::system("ip link set d0 down"));
        bool silent = false;
        for (int move = 0; move < 3 && !silent; ++move) {
            ASSERT_EQ(0, ::kill(device.Pid(), SIGUSR1));
            silent = device.WaitLine("notalive ", line, 3000);
        }
        ASSERT_TRUE(silent) << log.Lines();
        EXPECT_EQ(std::string("notalive ") + kViewer, line);
    }
    CDispatcherCenter::LazyInstance()->UnRegistOrxTask(kUiType, 1, false);
    x.Destroy(window);
    orxwin::DestroyMemoryWindow(memory);
}

} // namespace
