// The SDK's plays end to end in a node booted in the test process: the SDK task with a host
// callback, the play-chain manager with the real decoder, drawer and sound player, and plays
// started with StartPlayMedia: an ffmpeg-made MP4 file (mode 4) into a memory window, and a
// GStreamer RTSP stream (mode 1) into an Xvfb window and ALSA's file device; downloads (mode 7)
// that end in each way a download ends, with the code the host hears and the file they leave.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "qvf/sdk/kvplayer_sdk/sdk_task.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orx/boot_test_util.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "platform/window/orx_window.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_sdk_params.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_draw.h"
#include "support/qvf_test_json.h"
#include "support/qvf_test_sound.h"
#include "sdk_host_log.h"
#include "sdk_play_node.h"

namespace {

using sdktest::Host;
using sdktest::HostCall;
using sdktest::HostCallback;
using sdktest::ChainTasksGone;

// One node and one play-chain manager for the program (a node starts once per process).
class SdkPlayHost : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_root = new boot_test::CTempWorkRoot;
        ASSERT_TRUE(boot_test::MakeConfigDb(
            *s_root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                     "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                     "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"
                     "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"));
        s_node = new orxtest::NodeRunner({"-t", "1831", "-n", "1", "-h", s_root->Path()});
        if (s_node->InitResult() != 0)
            return;
        s_play = new sdktest::PlayNode;
        s_play->Start();
    }
    static void TearDownTestSuite()
    {
        if (s_play)
            s_play->Stop();
        EXPECT_TRUE(orx_test::WaitFor([] { return ChainTasksGone(1) && ChainTasksGone(2); }));
        delete s_node;
        s_node = nullptr;
        delete s_root;
        s_root = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(0, s_node->InitResult());
        ASSERT_TRUE(s_play && s_play->Ready());
        m_task = new CTTask;
        m_sender.reset(new CKvSdkSenderOf<CTTask>(m_task));
        m_sdk.reset(new CKvPlayerSdk(m_sender.get()));
        m_sdk->SetCBFunc(&HostCallback, &m_host);
        m_task->SetSdk(m_sdk.get());
        ASSERT_EQ(0, m_task->RegistTask(CTTask::SDK_TASK_TYPE, CTTask::SDK_TASK_ID));
    }
    void TearDown() override
    {
        if (m_sdk)
            m_sdk->StopAllPlay();
        if (m_task) {
            EXPECT_EQ(0, m_task->SyncExit()); // the thread deletes the task
        }
        m_sdk.reset();
        m_sender.reset();
    }
    // The start reply of a session as the host got it (code -100: none yet).
    CStartPlayRsp WaitStarted(int session)
    {
        CStartPlayRsp found;
        found.m_nCode = -100;
        orx_test::WaitFor([&] {
            for (const HostCall &c : m_host.Of(45005)) {
                CStartPlayRsp r;
                if (orxtest::Decode(r, c.json) == 0 && r.m_nServiceSessionID == session)
                    found = r;
            }
            return found.m_nCode != -100;
        }, 20000);
        return found;
    }
    void StopAndCheck(int session)
    {
        EXPECT_EQ(0, m_sdk->StopPlayBySessionID(session));
        EXPECT_TRUE(orx_test::WaitFor([&] { return !m_host.Of(45011).empty(); }));
        EXPECT_TRUE(m_sdk->GetPlaySessionIds().empty());
        EXPECT_TRUE(orx_test::WaitFor([] { return ChainTasksGone(1); }));
    }

    static boot_test::CTempWorkRoot *s_root;
    static orxtest::NodeRunner *s_node;
    static sdktest::PlayNode *s_play;
    CTTask *m_task = nullptr;
    std::unique_ptr<IKvSdkSender> m_sender;
    std::unique_ptr<CKvPlayerSdk> m_sdk;
    Host m_host;
};

boot_test::CTempWorkRoot *SdkPlayHost::s_root = nullptr;
orxtest::NodeRunner *SdkPlayHost::s_node = nullptr;
// The manager and the allocators it holds live to the end of the program.
sdktest::PlayNode *SdkPlayHost::s_play = nullptr;

TEST_F(SdkPlayHost, ALocalFilePlaysIntoItsWindowAndStops)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffmpeg"));
    const std::string clip = s_root->Path() + "/white.mp4";
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i color=c=white:s=160x120:r=25:d=4 -c:v libx264 "
                                     "-pix_fmt yuv420p '" + clip + "'"));
    const OrxHwnd window = orxwin::CreateMemoryWindow(160, 120, 0x00000000);
    CPlayParams p;
    p.m_nSessionID = m_sdk->GetPlaySession();
    p.m_nPlayMode = 4;
    p.m_bEnableAudio = 0;
    p.m_strUrl = clip;
    p.m_hWnd = static_cast<intptr_t>(window);
    ASSERT_TRUE(m_sdk->StartPlayMedia(&p));
    // A property set now waits for the chain's start and follows it.
    EXPECT_EQ(0, m_sdk->SetPlayProperty(4, p.m_nSessionID, 1, 0));
    const CStartPlayRsp rsp = WaitStarted(p.m_nSessionID);
    ASSERT_EQ(0, rsp.m_nCode) << rsp.m_strResult.c_str();
    CPlayParams stored;
    ASSERT_TRUE(m_sdk->GetPlaySessionParams(p.m_nSessionID, stored));
    EXPECT_EQ(1, stored.m_nStarted);
    EXPECT_TRUE(orx_test::WaitFor([&] { return (orxwin::MemoryWindowPixels(window).at(60 * 160 + 80) & 0xFF) > 200; }))
        << "no picture in the window";
    StopAndCheck(p.m_nSessionID);
    orxwin::DestroyMemoryWindow(window);
}

TEST_F(SdkPlayHost, AnRtspStreamPlaysIntoAnXWindowAndAlsa)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffmpeg"));
    static qvftest::Xvfb server(320, 240);
    if (!server.display())
        GTEST_SKIP() << "no Xvfb";
    const std::string pcm = s_root->Path() + "/default.raw";
    qvftest::CPcmFifoTap tap(pcm);
    ASSERT_TRUE(tap.Ok());
    {
        std::ofstream conf(s_root->Path() + "/asoundrc");
        conf << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" << pcm << "\"\n  format \"raw\"\n}\n";
    }
    ::setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + s_root->Path() + "/asoundrc").c_str(), 1);
    const std::string clip = s_root->Path() + "/orange.mp4";
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i color=c=0xF08020:s=160x120:r=25:d=10 -f lavfi -i "
                                     "sine=frequency=440:sample_rate=44100:duration=10 -c:v libx264 -g 25 -bf 0 "
                                     "-pix_fmt yuv420p -c:a aac -b:a 96k '" + clip + "'"));
    orxtest::GstRtspTestServer rtsp("( filesrc location=" + clip + " ! qtdemux name=d d.video_0 ! queue ! h264parse ! "
                                    "rtph264pay config-interval=-1 name=pay0 pt=96 d.audio_0 ! queue ! aacparse ! "
                                    "rtpmp4gpay name=pay1 pt=97 )");
    if (rtsp.Port() == 0)
        GTEST_SKIP() << "the GStreamer RTSP server cannot start here (bash scripts/deps.sh)";
    const int W = 160, H = 120;
    const OrxHwnd window = server.MakeWindow(W, H, 0x000000);
    CPlayParams p;
    p.m_nSessionID = m_sdk->GetPlaySession();
    p.m_nPlayMode = 1;
    p.m_nOption1 = 1; // the Xlib drawer
    p.m_strUrl = rtsp.Url();
    p.m_hWnd = static_cast<intptr_t>(window);
    ASSERT_TRUE(m_sdk->StartPlayMedia(&p));
    const CStartPlayRsp rsp = WaitStarted(p.m_nSessionID);
    ASSERT_EQ(0, rsp.m_nCode) << rsp.m_strResult.c_str();
    std::vector<uint32_t> shot;
    EXPECT_TRUE(orx_test::WaitFor([&] {
        shot = server.Pixels(window, W, H);
        return shot.size() == static_cast<size_t>(W * H) && qvftest::ColourNear(shot[60 * W + 80], 0xF08020, 24);
    })) << std::hex << (shot.empty() ? 0u : shot[60 * W + 80]);
    const std::string file = qvftest::SaveScreenshot("sdk_rtsp_play", shot, W, H);
    EXPECT_FALSE(file.empty());
    EXPECT_TRUE(orx_test::WaitFor([&] { return tap.Bytes() >= 4410u * 2 && tap.Peak() > 3000; }, 15000))
        << tap.Bytes() << " bytes, peak " << tap.Peak();
    StopAndCheck(p.m_nSessionID);
    server.Destroy(window);
}

// The stop answers of a session as the host got them.
std::vector<CStopPlayRsp> StopAnswers(Host &host, int session)
{
    std::vector<CStopPlayRsp> out;
    for (const HostCall &c : host.Of(45011)) {
        CStopPlayRsp r;
        if (orxtest::Decode(r, c.json) == 0 && r.m_nServiceSessionID == session)
            out.push_back(r);
    }
    return out;
}

// The duration ffprobe reads from a file, in seconds (0 when it reads none).
double Duration(const std::string &file)
{
    return std::atof(orxtest::ShellOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file +
                                          "' 2>/dev/null")
                         .c_str());
}

// A download (mode 7) of a 6-second stream ends in one of the ways a download ends; the host
// hears one 45011 whose code says whether the download reached its end (0 only after the
// server's BYE), and the file holds all of the stream exactly then or when the server hung up
// after the end without saying so. The server sits behind a relay that drops or closes the
// connection.
TEST_F(SdkPlayHost, ADownloadAnswersWhetherItReachedItsEnd)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffprobe"));
    const std::string launch = "( videotestsrc num-buffers=150 ! video/x-raw,width=160,height=120,framerate=25/1 ! "
                               "x264enc tune=zerolatency key-int-max=25 ! rtph264pay name=pay0 pt=96 )";
    const double served = 6.0;
    enum End { kBye, kStop, kReset, kDrop, kNoBye };
    struct Case {
        const char *name;
        End end;
        int code;
        bool whole;
    } cases[] = {
        {"the server's BYE", kBye, QVF_PLAY_END_DONE, true},
        {"the host's stop", kStop, QVF_PLAY_END_UNFINISHED, false},
        {"a reset", kReset, QVF_PLAY_END_UNFINISHED, false},
        {"a dropped connection", kDrop, QVF_PLAY_END_UNFINISHED, false},
        {"the server hanging up after the end without a BYE", kNoBye, QVF_PLAY_END_UNFINISHED, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        orxtest::GstRtspTestServer server(launch);
        if (server.Port() == 0)
            GTEST_SKIP() << "the GStreamer RTSP server cannot start here (bash scripts/deps.sh)";
        orxtest::RtspRelay relay(server.Port(), c.end == kNoBye);
        ASSERT_NE(0, relay.Port());
        const std::string file = s_root->Path() + "/download_" + std::to_string(c.end) + ".mp4";
        CPlayParams p;
        p.m_nSessionID = m_sdk->GetPlaySession();
        p.m_nPlayMode = 7;
        p.m_strUrl = relay.Url();
        p.m_strDownloadName = file;
        p.m_nEndTime = 3600;
        ASSERT_TRUE(m_sdk->StartPlayMedia(&p));
        const CStartPlayRsp rsp = WaitStarted(p.m_nSessionID);
        ASSERT_EQ(0, rsp.m_nCode) << rsp.m_strResult.c_str();
        if (c.end == kStop || c.end == kReset || c.end == kDrop) {
            // Mid-way: once the file has its first fragment.
            ASSERT_TRUE(orx_test::WaitFor([&] { return orxtest::ReadFileBytes(file).size() > 0; }, 20000));
            if (c.end == kStop)
                EXPECT_EQ(0, m_sdk->StopPlayBySessionID(p.m_nSessionID));
            else if (c.end == kReset)
                m_sdk->Reset();
            else
                EXPECT_EQ(1, relay.Drop());
        }
        ASSERT_TRUE(orx_test::WaitFor([&] { return !StopAnswers(m_host, p.m_nSessionID).empty(); }, 30000));
        EXPECT_TRUE(orx_test::WaitFor([] {
            for (short chain = 1; chain <= 8; ++chain)
                if (CDispatcherCenter::LazyInstance()->GetOrxTask(15283, chain))
                    return false;
            return true;
        }));
        const std::vector<CStopPlayRsp> answers = StopAnswers(m_host, p.m_nSessionID);
        ASSERT_EQ(1u, answers.size());
        EXPECT_EQ(c.code, answers[0].m_nCode) << answers[0].m_strResult.c_str();
        EXPECT_TRUE(m_sdk->GetPlaySessionIds().empty());
        const double length = Duration(file);
        EXPECT_EQ(c.whole, length > served - 0.1) << length << " s of " << served;
        EXPECT_GT(length, 0.5);
    }
}

} // namespace
