// A login that the server never answers, through the real gateway plug-in in a node booted in
// the test process with ticks by hand: the gateway gives up on the fifth tick after the login
// left, and the host hears it as the login's reply (54003) under its own number, carrying the
// gateway's code and text. Ticks are driven by the test; nothing waits for real seconds.
//
// To know that the gateway has handled the ticks so far, the host sends a request of its own and
// the server answers it: the request queues behind the ticks at the gateway, and its answer
// queues behind whatever those ticks sent the SDK task, so once the host has the answer it would
// also have any failure those ticks caused.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "qvf/sdk/kvplayer_sdk/sdk_task.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "orx/boot_test_util.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/service/task_timer_driver.h"
#include "platform/desklock/desk_lock.h"
#include "qvf/message/qvf_user_msg.h"
#include "sdk_host_log.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_json.h"
#include "support/qvf_test_server_peer.h"

namespace fs = std::filesystem;

namespace {

using sdktest::Host;
using sdktest::HostCall;

int Unlocked() { return 0; }

const char kLateToken[] = "tok-LATE-5151";

class SdkLoginTimeout : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(boot_test::MakeConfigDb(
            m_root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                    "INSERT INTO T_LOG_CONFIG VALUES ('RUN', 20, 20, 4, 0, 4, 0, 0);\n"
                    "INSERT INTO T_PLUGIN VALUES ('relaygw', 1, 1831, 1, 1);\n"));
        fs::create_directories(m_root / "lib/plugin");
        fs::copy_file(RELAYGW_PLUGIN_PATH, m_root / "lib/plugin/relaygw.so");
        // The node keeps a driver that exists before it boots: its tasks tick only by hand.
        m_driver = orx_test::ManualDriver();
        m_prevProbe = DeskLockSetProbe(&Unlocked);
        m_node.reset(new orxtest::NodeRunner({"-t", "1831", "-n", "1", "-h", m_root.Path()}));
        ASSERT_EQ(0, m_node->InitResult());
        ASSERT_TRUE(CTaskTimerDriver::Instance() == m_driver && m_driver->IsManual());
        ASSERT_NE(nullptr, CDispatcherCenter::LazyInstance()->GetOrxTask(15275, 1));
        m_task = new CTTask;
        m_sender.reset(new CKvSdkSenderOf<CTTask>(m_task));
        m_sdk.reset(new CKvPlayerSdk(m_sender.get()));
        m_sdk->SetCBFunc(&sdktest::HostCallback, &m_host);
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
        m_server.Close();
        m_node.reset(); // the node's exit writes every queued log line
        DeskLockSetProbe(m_prevProbe);
        int files = 0;
        for (const auto &entry : fs::recursive_directory_iterator(m_root / "log")) {
            if (!entry.is_regular_file())
                continue;
            ++files;
            std::ifstream in(entry.path());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text.find(kLateToken), std::string::npos) << entry.path();
        }
        EXPECT_GT(files, 0);
    }

    // n ticks of the node's driver, queued at the front of each ticked task's queue.
    void Tick(int n)
    {
        for (int i = 0; i < n; ++i)
            m_driver->Tick();
    }
    // A request of the host's own, answered by the server: true once the answer reached the host.
    bool RoundTrip()
    {
        const int seq = m_sdk->GetSeqNo();
        if (m_sdk->SendNetworkMessage(54027, seq, "{}") != 0)
            return false;
        CKvCommonMsg req;
        if (!ReadCarrierOfType(54027, req))
            return false;
        if (!Reply(54029, req.m_nSeqNo, req.m_nSender, "{\"nResultCode\":0,\"strResultDescribe\":\"\"}"))
            return false;
        return orx_test::WaitFor(
            [&] {
                for (const HostCall &c : m_host.Of(54029))
                    if (c.seq == seq)
                        return true;
                return false;
            },
            30000);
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
    bool Reply(int type, int seq, int sender, const std::string &json)
    {
        CKvCommonMsg m;
        m.m_strBody = COrxString(json.c_str());
        m.m_nMsgType = type;
        m.m_nSeqNo = seq;
        m.m_nSender = sender;
        return m_server.Send(m, 35);
    }

    boot_test::CTempWorkRoot m_root;
    CTaskTimerDriver *m_driver = nullptr;
    DeskLockProbe m_prevProbe = nullptr;
    std::unique_ptr<orxtest::NodeRunner> m_node;
    orxtest::CServerPeer m_server;
    Host m_host;
    CTTask *m_task = nullptr;
    std::unique_ptr<CKvSdkSenderOf<CTTask>> m_sender;
    std::unique_ptr<CKvPlayerSdk> m_sdk;
};

TEST_F(SdkLoginTimeout, AServerThatNeverAnswersEndsTheLoginIn54003WithTheGatewaysCode)
{
    const int seq = m_sdk->GetSeqNo();
    ASSERT_EQ(0, m_sdk->Regist(seq, "u-1", "Alice", "127.0.0.1", m_server.Port(), 2, 1));
    ASSERT_TRUE(m_server.Accept(30000));
    CKvCommonMsg login;
    ASSERT_TRUE(m_server.ReadCarrier(login, 30000));
    ASSERT_EQ(54001, login.m_nMsgType);
    // The gateway started the login's wait when it sent the login, before the first tick.

    Tick(4);
    ASSERT_TRUE(RoundTrip());
    EXPECT_EQ(0u, m_host.Count(54003)) << "the gateway gave up before its fifth tick";

    Tick(1);
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_host.Count(54003) == 1; }, 30000));
    const HostCall failed = m_host.Of(54003).front();
    EXPECT_EQ(seq, failed.seq); // the host's number, not the gateway's
    CUserRegisterRsp rsp;
    ASSERT_EQ(0, DecodeJsonToMsg(rsp, COrxString(failed.json.c_str()))) << failed.json;
    EXPECT_EQ(-2, rsp.nResultCode) << failed.json;
    EXPECT_STREQ("delivery req msg to server timer out", rsp.strResultDescribe.c_str());
    EXPECT_TRUE(m_sdk->GetUserBaseInfo().m_strUserTokenID.empty());

    // The server's answer after the gateway gave up changes nothing: no second reply, no token.
    CUserRegisterRsp late;
    late.strUserTokenID = kLateToken;
    late.strUserDomainCode = "dom";
    ASSERT_TRUE(Reply(54003, login.m_nSeqNo, login.m_nSender, orxtest::Json(late)));
    ASSERT_TRUE(RoundTrip()); // answered after the late reply, on the same connection
    EXPECT_EQ(1u, m_host.Count(54003));
    EXPECT_TRUE(m_sdk->GetUserBaseInfo().m_strUserTokenID.empty());
}

} // namespace
