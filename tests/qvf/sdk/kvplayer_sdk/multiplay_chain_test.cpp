// Multi-record playback with the real play chain: a node booted in the test process loads the
// real gateway plug-in and has the play-chain manager with the real decoder and drawer; the SDK
// logs in to a Kvp server on loopback, the two recordings' URL replies name two GStreamer RTSP
// test servers (an orange and a blue clip), and on the common library's clock moved by hand the
// first recording plays at once, the second opens at 30 and the first ends at 60, each start
// answered by the chain with code 0 and each stop leaving no chain task. (The pictures are not
// looked at: the renderers pace by the same hand-moved clock, which stands still here.)
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "qvf/sdk/kvplayer_sdk/sdk_task.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orx/boot_test_util.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "platform/desklock/desk_lock.h"
#include "platform/window/orx_window.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/message/qvf_msg_types.h"
#include "qvf/message/qvf_user_msg.h"
#include "sdk_host_log.h"
#include "sdk_play_node.h"
#include "support/orx_test_media.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_json.h"
#include "support/qvf_test_server_peer.h"

namespace fs = std::filesystem;

namespace {

using sdktest::Host;
using sdktest::HostCallback;

int Unlocked() { return 0; }

class MultiChain : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(boot_test::MakeConfigDb(
            m_root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"
                    "INSERT INTO T_PLUGIN VALUES ('relaygw', 1, 1831, 1, 1);\n"));
        fs::create_directories(m_root / "lib/plugin");
        fs::copy_file(RELAYGW_PLUGIN_PATH, m_root / "lib/plugin/relaygw.so");
        m_prevClock = TuSetClockSource(&m_clock);
        m_prevProbe = DeskLockSetProbe(&Unlocked);
        m_node.reset(new orxtest::NodeRunner({"-t", "1831", "-n", "1", "-h", m_root.Path()}));
        ASSERT_EQ(0, m_node->InitResult());
        m_play.reset(new sdktest::PlayNode);
        ASSERT_TRUE(m_play->Start());
        m_task = new CTTask;
        m_sender.reset(new CKvSdkSenderOf<CTTask>(m_task));
        m_sdk.reset(new CKvPlayerSdk(m_sender.get()));
        m_sdk->SetCBFunc(&HostCallback, &m_host);
        m_task->SetSdk(m_sdk.get());
        ASSERT_EQ(0, m_task->RegistTask(CTTask::SDK_TASK_TYPE, CTTask::SDK_TASK_ID));
    }
    void TearDown() override
    {
        if (m_task) {
            EXPECT_EQ(0, m_task->SyncExit()); // the thread deletes the task
        }
        m_sdk.reset();
        m_sender.reset();
        if (m_play)
            m_play->Stop();
        m_node.reset();
        DeskLockSetProbe(m_prevProbe);
        TuSetClockSource(m_prevClock);
    }
    bool Reply(int type, int seq, const std::string &json)
    {
        CKvCommonMsg m;
        m.m_strBody = COrxString(json.c_str());
        m.m_nMsgType = type;
        m.m_nSeqNo = seq;
        m.m_nSender = 1;
        return m_server.Send(m, 35);
    }
    // A URL reply for a recording of seconds length.
    static std::string UrlReply(const char *url, int seconds)
    {
        CPlaybackSTCRsp rsp;
        rsp.playbackUrlInfo.strPlaybackUrl = url;
        CPlaybackTimeSpan span;
        span.strStartTime = "2026-03-01 10:00:00";
        char end[40];
        std::snprintf(end, sizeof end, "2026-03-01 10:%02d:%02d", seconds / 60, seconds % 60);
        span.strEndTime = end;
        rsp.playbackUrlInfo.playbackTimeInfo.push_back(span);
        return orxtest::Json(rsp);
    }
    static CPlayBackPara Item(int offset, int recordId, OrxHwnd window)
    {
        CPlayBackPara p;
        p.m_hWnd = static_cast<intptr_t>(window);
        p.m_bEnableAudio = 0;
        p.m_nPlayMode = 2;
        p.m_nTimelineOffset = offset;
        p.m_nRecordID = recordId;
        p.m_strDomainCode = "dom1";
        return p;
    }
    bool ReadCarrierOfType(int type, CKvCommonMsg &m)
    {
        for (int reads = 0; reads < 20; ++reads) {
            if (!m_server.ReadCarrier(m, 30000))
                return false;
            if (m.m_nMsgType == type)
                return true;
        }
        return false;
    }

    // Moves the clock in 500 ms steps until the timeline reaches seconds; after each step the
    // SDK task's idle routine has run its clock once (one play-time notice) before the next.
    bool RunTo(int seconds)
    {
        while (m_task->GetMultiPlaybackPosition() < seconds) {
            const size_t notices = m_host.Count(45016);
            m_clock.AdvanceMs(500);
            if (!orx_test::WaitFor([&] { return m_host.Count(45016) > notices; }))
                return false;
        }
        return true;
    }

    boot_test::CTempWorkRoot m_root;
    DeskLockProbe m_prevProbe = nullptr;
    std::unique_ptr<sdktest::PlayNode> m_play;
    CManualClockSource m_clock{5000000};
    ITuClockSource *m_prevClock = nullptr;
    std::unique_ptr<orxtest::NodeRunner> m_node;
    orxtest::CServerPeer m_server;
    Host m_host;
    CTTask *m_task = nullptr;
    std::unique_ptr<IKvSdkSender> m_sender;
    std::unique_ptr<CKvPlayerSdk> m_sdk;
};

// The start reply the host heard for the session (code -100: none yet).

int StartCode(Host &host, int session)
{
    for (const sdktest::HostCall &c : host.Of(45005)) {
        CStartPlayRsp r;
        if (orxtest::Decode(r, c.json) == 0 && r.m_nServiceSessionID == session)
            return r.m_nCode;
    }
    return -100;
}

TEST_F(MultiChain, RecordingsFromRtspServersPlayAndEndAtTheirBoundaries)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffmpeg"));
    std::vector<std::unique_ptr<orxtest::GstRtspTestServer>> servers;
    for (const char *colour : {"0xF08020", "0x2040E0"}) {
        const std::string clip = m_root.Path() + "/" + colour + ".mp4";
        ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i color=c=" + std::string(colour) +
                                         ":s=160x120:r=25:d=60 -c:v libx264 -g 25 -bf 0 -pix_fmt yuv420p '" + clip + "'"));
        servers.emplace_back(new orxtest::GstRtspTestServer("( filesrc location=" + clip +
                                                            " ! qtdemux name=d d.video_0 ! queue ! h264parse ! "
                                                            "rtph264pay config-interval=-1 name=pay0 pt=96 )"));
        if (servers.back()->Port() <= 0)
            GTEST_SKIP() << "the GStreamer RTSP server cannot start here (bash scripts/deps.sh)";
    }
    const OrxHwnd first = orxwin::CreateMemoryWindow(160, 120, 0), second = orxwin::CreateMemoryWindow(160, 120, 0);

    ASSERT_EQ(0, m_sdk->Regist(m_sdk->GetSeqNo(), "u-1", "Alice", "127.0.0.1", m_server.Port(), 2, 1));
    ASSERT_TRUE(m_server.Accept(30000));
    CKvCommonMsg login;
    ASSERT_TRUE(ReadCarrierOfType(54001, login));
    CUserRegisterRsp rsp;
    rsp.strUserTokenID = "tok-mc";
    rsp.strUserDomainCode = "dom";
    ASSERT_TRUE(Reply(54003, login.m_nSeqNo, orxtest::Json(rsp)));
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_host.Count(54003) == 1; }));

    ASSERT_EQ(0, m_task->StartMultiPlayback({Item(0, 11, first), Item(30, 12, second)}));
    CKvCommonMsg a, b;
    ASSERT_TRUE(ReadCarrierOfType(418, a));
    ASSERT_TRUE(ReadCarrierOfType(418, b));
    ASSERT_TRUE(Reply(419, a.m_nSeqNo, UrlReply(servers[0]->Url().c_str(), 60)));
    ASSERT_TRUE(Reply(419, b.m_nSeqNo, UrlReply(servers[1]->Url().c_str(), 60)));
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_host.Count(45017) == 1; }));

    // The first recording plays at once: the chain answers its start with code 0.
    std::list<CPlayBackPara> items = m_task->GetPlaybackItems();
    ASSERT_EQ(items.size(), 2u);
    const int s1 = items.front().m_nSessionID;
    ASSERT_GT(s1, 0);
    ASSERT_TRUE(orx_test::WaitFor([&] { return StartCode(m_host, s1) != -100; }, 20000));
    EXPECT_EQ(StartCode(m_host, s1), 0);
    EXPECT_EQ(m_host.Count(45005), 1u);

    // At 30 the second opens through the chain as well.
    ASSERT_TRUE(RunTo(31));
    items = m_task->GetPlaybackItems();
    const int s2 = items.back().m_nSessionID;
    ASSERT_GT(s2, 0);
    EXPECT_NE(s2, s1);
    ASSERT_TRUE(orx_test::WaitFor([&] { return StartCode(m_host, s2) != -100; }, 20000));
    EXPECT_EQ(StartCode(m_host, s2), 0);

    // At 60 the first ends: its chain goes, the second plays on.
    ASSERT_TRUE(RunTo(61));
    EXPECT_TRUE(orx_test::WaitFor([&] { return sdktest::ChainTasksGone(s1); }, 20000));
    EXPECT_FALSE(sdktest::ChainTasksGone(s2));

    EXPECT_EQ(m_task->StopMultiPlayback(), 0);
    EXPECT_TRUE(orx_test::WaitFor([&] { return sdktest::ChainTasksGone(s2); }, 20000));
}

} // namespace
