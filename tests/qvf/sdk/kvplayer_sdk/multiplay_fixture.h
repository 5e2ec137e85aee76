// What the multi-record playback tests through the real gateway share: a node booted in the test
// process that loads the gateway plug-in, the common library's clock replaced by one the test
// moves by hand, the desktop unlocked, the SDK task with a host log, and a Kvp server on
// loopback that the SDK logs in to. A test boots the node, puts its play-chain side in place,
// then starts the SDK; it ends them in the reverse order.
#ifndef TESTS_QVF_SDK_KVPLAYER_SDK_MULTIPLAY_FIXTURE_H_
#define TESTS_QVF_SDK_KVPLAYER_SDK_MULTIPLAY_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "orx/boot_test_util.h"
#include "platform/desklock/desk_lock.h"
#include "platform/window/orx_window.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_types.h"
#include "qvf/message/qvf_user_msg.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "qvf/sdk/kvplayer_sdk/sdk_task.h"
#include "sdk_host_log.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_json.h"
#include "support/qvf_test_server_peer.h"

namespace sdktest {

class MultiPlayFixture : public ::testing::Test {
protected:
    // Boots the node with the gateway plug-in and the extra configuration rows, on the hand-moved
    // clock with the desktop unlocked.
    void BootNode(const std::string &extraSql)
    {
        ASSERT_TRUE(boot_test::MakeConfigDb(
            m_root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n" +
                        extraSql + "INSERT INTO T_PLUGIN VALUES ('relaygw', 1, 1831, 1, 1);\n"));
        std::filesystem::create_directories(m_root / "lib/plugin");
        std::filesystem::copy_file(RELAYGW_PLUGIN_PATH, m_root / "lib/plugin/relaygw.so");
        m_prevClock = TuSetClockSource(&m_clock);
        m_prevProbe = DeskLockSetProbe(&Unlocked);
        m_node.reset(new orxtest::NodeRunner({"-t", "1831", "-n", "1", "-h", m_root.Path()}));
        ASSERT_EQ(0, m_node->InitResult());
    }
    // The SDK task registered, its host callback the host log.
    void StartSdk()
    {
        m_task = new CTTask;
        m_sender.reset(new CKvSdkSenderOf<CTTask>(m_task));
        m_sdk.reset(new CKvPlayerSdk(m_sender.get()));
        m_sdk->SetCBFunc(&HostCallback, &m_host);
        m_task->SetSdk(m_sdk.get());
        ASSERT_EQ(0, m_task->RegistTask(CTTask::SDK_TASK_TYPE, CTTask::SDK_TASK_ID));
    }
    void StopSdk()
    {
        if (m_task) {
            EXPECT_EQ(0, m_task->SyncExit()); // the thread deletes the task
            m_task = nullptr;
        }
        m_sdk.reset();
        m_sender.reset();
    }
    void EndNode()
    {
        m_node.reset();
        DeskLockSetProbe(m_prevProbe);
        TuSetClockSource(m_prevClock);
    }

    // Logs in as u-1; the server hands out token.
    void LogIn(const char *token)
    {
        ASSERT_EQ(0, m_sdk->Regist(m_sdk->GetSeqNo(), "u-1", "Alice", "127.0.0.1", m_server.Port(), 2, 1));
        ASSERT_TRUE(m_server.Accept(30000));
        CKvCommonMsg login;
        ASSERT_TRUE(ReadCarrierOfType(54001, login));
        CUserRegisterRsp rsp;
        rsp.strUserTokenID = token;
        rsp.strUserDomainCode = "dom";
        ASSERT_TRUE(Reply(54003, login.m_nSeqNo, orxtest::Json(rsp)));
        ASSERT_TRUE(orx_test::WaitFor([&] { return m_host.Count(54003) == 1; }));
    }
    bool Reply(int type, int seq, const std::string &json)
    { return m_server.SendCarrier(type, seq, json); }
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
    // The item of recording recordId at offset on the timeline; drawn into window, without its
    // sound, when one is given.
    static CPlayBackPara Item(int offset, int recordId, OrxHwnd window = 0)
    {
        CPlayBackPara p;
        p.m_nPlayMode = 2;
        p.m_nTimelineOffset = offset;
        p.m_nRecordID = recordId;
        p.m_strDomainCode = "dom1";
        if (window) {
            p.m_hWnd = static_cast<intptr_t>(window);
            p.m_bEnableAudio = 0;
        }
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

    // Moves the clock by 500 ms; true once the SDK task's idle routine has run its clock on it
    // (one play-time notice).
    bool Step()
    {
        const size_t notices = m_host.Count(45016);
        m_clock.AdvanceMs(500);
        return orx_test::WaitFor([&] { return m_host.Count(45016) > notices; });
    }
    // Steps until the timeline reaches seconds.
    bool RunTo(int seconds)
    {
        while (m_task->GetMultiPlaybackPosition() < seconds)
            if (!Step())
                return false;
        return true;
    }

    static int Unlocked() { return 0; }

    boot_test::CTempWorkRoot m_root;
    DeskLockProbe m_prevProbe = nullptr;
    CManualClockSource m_clock{5000000};
    ITuClockSource *m_prevClock = nullptr;
    std::unique_ptr<orxtest::NodeRunner> m_node;
    orxtest::CServerPeer m_server;
    Host m_host;
    CTTask *m_task = nullptr;
    std::unique_ptr<IKvSdkSender> m_sender;
    std::unique_ptr<CKvPlayerSdk> m_sdk;
};

} // namespace sdktest

#endif // TESTS_QVF_SDK_KVPLAYER_SDK_MULTIPLAY_FIXTURE_H_
