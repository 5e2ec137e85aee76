// The multi-record playback's server steps through the real gateway plug-in, in a node booted in
// the test process, against a Kvp server on loopback: after the login, two recordings by id ask
// for their URLs (two 418 on the wire, consecutive numbers), the server's URL replies come back
// to the SDK task under the SDK's own numbers, and once both are in the host hears the timeline
// range (45017), while a URL reply to a request of the host's own reaches the host. On the
// common library's clock moved by hand (the SDK task idles on its own thread), the sessions open
// and close at the items' boundaries: their start and stop requests reach a probe task in the
// play-chain manager's place.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "qvf/sdk/kvplayer_sdk/sdk_task.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>
#include <string>

#include "orx/boot_test_util.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "platform/desklock/desk_lock.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/message/qvf_msg_types.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_user_msg.h"
#include "sdk_host_log.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_json.h"
#include "support/qvf_test_server_peer.h"

namespace fs = std::filesystem;

namespace {

using sdktest::Host;
using sdktest::HostCallback;

int Unlocked() { return 0; }

// What reached the play-chain manager's address: type and, for starts, the URL; for stops the
// session.
struct ChainLog {
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> msgs;
    size_t Count(int type)
    {
        std::lock_guard<std::mutex> g(mutex);
        size_t n = 0;
        for (const auto &m : msgs)
            n += m.first == type ? 1 : 0;
        return n;
    }
};

class MultiGateway : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(boot_test::MakeConfigDb(
            m_root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                    "INSERT INTO T_PLUGIN VALUES ('relaygw', 1, 1831, 1, 1);\n"));
        fs::create_directories(m_root / "lib/plugin");
        fs::copy_file(RELAYGW_PLUGIN_PATH, m_root / "lib/plugin/relaygw.so");
        m_prevClock = TuSetClockSource(&m_clock);
        m_prevProbe = DeskLockSetProbe(&Unlocked);
        m_node.reset(new orxtest::NodeRunner({"-t", "1831", "-n", "1", "-h", m_root.Path()}));
        ASSERT_EQ(0, m_node->InitResult());
        m_hooks.onMsg = [this](COrxMsg *msg) {
            std::string text;
            if (msg->GetMsgType() == CStartPlayReq::kMsgType) {
                CStartPlayReq r;
                if (QVF_MSG::DecodeOrxMsgBody(msg, r) == 0)
                    text = r.m_strUrl.c_str();
            } else if (msg->GetMsgType() == CStopPlayReq::kMsgType) {
                CStopPlayReq r;
                if (QVF_MSG::DecodeOrxMsgBody(msg, r) == 0)
                    text = std::to_string(r.m_nServiceSessionID);
            }
            std::lock_guard<std::mutex> g(m_chain.mutex);
            m_chain.msgs.emplace_back(msg->GetMsgType(), text);
            return 0;
        };
        m_chainTask = new orx_test::CProbeMqTask(&m_hooks);
        ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(m_chainTask, QVF_TASK_PLAY_CHAIN, 1, true));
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
        if (m_chainTask) {
            EXPECT_EQ(0, orx_test::EndTask(m_chainTask, m_hooks));
        }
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
    static CPlayBackPara Item(int offset, int recordId)
    {
        CPlayBackPara p;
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
    orx_test::ProbeHooks m_hooks;
    orx_test::CProbeMqTask *m_chainTask = nullptr;
    ChainLog m_chain;
    CManualClockSource m_clock{5000000};
    ITuClockSource *m_prevClock = nullptr;
    std::unique_ptr<orxtest::NodeRunner> m_node;
    orxtest::CServerPeer m_server;
    Host m_host;
    CTTask *m_task = nullptr;
    std::unique_ptr<IKvSdkSender> m_sender;
    std::unique_ptr<CKvPlayerSdk> m_sdk;
};

TEST_F(MultiGateway, UrlRequestsAndRepliesCrossTheGatewayAndTheRangeReachesTheHost)
{
    ASSERT_EQ(0, m_sdk->Regist(m_sdk->GetSeqNo(), "u-1", "Alice", "127.0.0.1", m_server.Port(), 2, 1));
    ASSERT_TRUE(m_server.Accept(30000));
    CKvCommonMsg login;
    ASSERT_TRUE(ReadCarrierOfType(54001, login));
    CUserRegisterRsp rsp;
    rsp.strUserTokenID = "tok-mp";
    rsp.strUserDomainCode = "dom";
    ASSERT_TRUE(Reply(54003, login.m_nSeqNo, orxtest::Json(rsp)));
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_host.Count(54003) == 1; }));

    ASSERT_EQ(0, m_task->StartMultiPlayback({Item(0, 11), Item(30, 12)}));
    CKvCommonMsg first, second;
    ASSERT_TRUE(ReadCarrierOfType(418, first));
    ASSERT_TRUE(ReadCarrierOfType(418, second));
    EXPECT_EQ(second.m_nSeqNo, first.m_nSeqNo + 1);
    CPlaybackCTSReq a, b;
    ASSERT_EQ(orxtest::Decode(a, std::string(first.m_strBody.c_str())), 0);
    ASSERT_EQ(orxtest::Decode(b, std::string(second.m_strBody.c_str())), 0);
    EXPECT_EQ(a.unRecordId, 11u);
    EXPECT_EQ(b.unRecordId, 12u);
    EXPECT_STREQ(a.strUserTokenID.c_str(), "tok-mp");

    // The gateway hands each reply back under the SDK's own number: the items take their URLs.
    ASSERT_TRUE(Reply(419, first.m_nSeqNo, UrlReply("rtsp://127.0.0.1:1/a", 60)));
    ASSERT_TRUE(Reply(419, second.m_nSeqNo, UrlReply("rtsp://127.0.0.1:1/b", 60)));
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_host.Count(45017) == 1; }));
    const auto range = m_host.Of(45017);
    EXPECT_EQ(range[0].json, "{\"m_nServiceSessionID\":0,\"m_nStartTime\":30,\"m_nEndTime\":90}");
    EXPECT_EQ(m_host.Count(419), 0u); // both replies were the items' own

    // A URL reply to a request of the host's own (no item's number) reaches the host as it came.
    ASSERT_EQ(0, m_sdk->SendNetworkMessage(418, 999, first.m_strBody.c_str()));
    CKvCommonMsg own;
    ASSERT_TRUE(ReadCarrierOfType(418, own));
    ASSERT_TRUE(Reply(419, own.m_nSeqNo, UrlReply("rtsp://127.0.0.1:1/c", 20)));
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_host.Count(419) == 1; }));
    EXPECT_EQ(m_host.Of(419)[0].seq, 999);
    EXPECT_NE(m_host.Of(419)[0].json.find("rtsp://127.0.0.1:1/c"), std::string::npos);
    // Every URL reply once all items have theirs brings the range again.
    EXPECT_EQ(m_host.Count(45017), 2u);

    // The first item opened at 0; the second opens at 30, and at 60 the first one stops.
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_chain.Count(CStartPlayReq::kMsgType) == 1; }));
    ASSERT_TRUE(RunTo(29));
    EXPECT_EQ(m_chain.Count(CStartPlayReq::kMsgType), 1u);
    ASSERT_TRUE(RunTo(31));
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_chain.Count(CStartPlayReq::kMsgType) == 2; }));
    EXPECT_EQ(m_chain.Count(CStopPlayReq::kMsgType), 0u);
    ASSERT_TRUE(RunTo(61));
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_chain.Count(CStopPlayReq::kMsgType) == 1; }));
    std::vector<std::pair<int, std::string>> msgs;
    {
        std::lock_guard<std::mutex> g(m_chain.mutex);
        msgs = m_chain.msgs;
    }
    std::vector<std::string> starts;
    std::string stopped;
    for (const auto &m : msgs) {
        if (m.first == CStartPlayReq::kMsgType)
            starts.push_back(m.second);
        if (m.first == CStopPlayReq::kMsgType)
            stopped = m.second;
    }
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0], "rtsp://127.0.0.1:1/a");
    EXPECT_EQ(starts[1], "rtsp://127.0.0.1:1/b");
    const std::list<CPlayBackPara> items = m_task->GetPlaybackItems();
    EXPECT_EQ(stopped, std::to_string(items.front().m_nSessionID));
    EXPECT_EQ(m_task->StopMultiPlayback(), 0);
}

} // namespace
