// The crypto-module plug-in in a node booted inside the test process: lib/plugin/cryptosvc.so
// registers one task at (15289, 1) that answers a request; a node where (15289, 1) is already
// taken keeps its task and the plug-in still starts.
#include "orx/boot_test_util.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_tasks.h"

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace boot_test;

namespace {

bool CopyPlugin(const std::string &to)
{
    std::ifstream in(CRYPTOSVC_PLUGIN_PATH, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return in && out;
}

bool PrepareRoot(CTempWorkRoot &root)
{
    return MakeConfigDb(root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                              "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                              "INSERT INTO T_LOG_CONFIG VALUES ('RUN', 20, 20, 2, 0, 4, 0, 0);\n"
                              "INSERT INTO T_PLUGIN VALUES ('cryptosvc', 1, 1831, 1, 1);\n") &&
           orxtest::MakeDirs(root / "lib/plugin") && CopyPlugin(root / "lib/plugin/cryptosvc.so");
}

} // namespace

TEST(CryptosvcPlugin, LoadsIntoANodeAsOneTaskThatAnswers)
{
    CTempWorkRoot root;
    ASSERT_TRUE(PrepareRoot(root));
    orx_test::ManualDriver();
    orxtest::LogCapture log(LOG_GRADE_FINE);
    orxtest::NodeRunner node({"-t", "1831", "-n", "1", "-h", root.Path()}, [] {
        if (COrxLogGate *gate = OrxLogGateGet())
            gate->SetGrade(ORX_LOG_RUN, LOG_GRADE_FINE);
    });
    ASSERT_EQ(node.InitResult(), 0);
    IOrxTask *task = CDispatcherCenter::LazyInstance()->GetOrxTask(15289, 1);
    ASSERT_NE(nullptr, task);
    EXPECT_TRUE(orx_test::WaitFor(
        [&] { return log.Lines().find("CCryptosvc init succeed. Type[15289] ID[1]") != std::string::npos; }))
        << log.Lines();

    // A stop-session request from a probe task is answered to it (45435).
    orx_test::ProbeHooks hooks;
    std::atomic<int> answers{0};
    hooks.onMsg = [&](COrxMsg *m) {
        if (m->GetMsgType() == 45435)
            ++answers;
        return 0;
    };
    auto *probe = new orx_test::CProbeMqTask(&hooks);
    ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(probe, 15257, 93, true));
    COrxMsg *req = ORX::NewOrxMsg(4);
    req->SetMsgType(45434);
    std::memset(req->GetMessageBodyPtr(), 0, 4);
    req->SetSrcMsgAddr(COrxMsgAddr(1831, 1, 15257, 93));
    req->SetDesMsgAddr(COrxMsgAddr(1831, 1, 15289, 1));
    if (task->PostOrxMessage(req, true) != 0)
        ORX::FreeOrxMsg(req);
    EXPECT_TRUE(orx_test::WaitFor([&] { return answers.load() == 1; }));
    CDispatcherCenter::LazyInstance()->UnRegistOrxTask(15257, 93, false);
    orx_test::EndTask(probe, hooks);
}

TEST(CryptosvcPlugin, ATakenTaskPairLeavesThePlugInWithoutATask)
{
    CTempWorkRoot root;
    ASSERT_TRUE(PrepareRoot(root));
    orx_test::ManualDriver();
    orx_test::ProbeHooks hooks;
    auto *holder = new orx_test::CProbeMqTask(&hooks);
    ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(holder, 15289, 1, true));
    orxtest::LogCapture log;
    {
        orxtest::NodeRunner node({"-t", "1831", "-n", "1", "-h", root.Path()});
        EXPECT_EQ(node.InitResult(), 0);  // the plug-in's OnInit gave 0
        EXPECT_EQ(holder, CDispatcherCenter::LazyInstance()->GetOrxTask(15289, 1));
        EXPECT_NE(std::string::npos, log.Lines().find("RegistOrxTask(15289, 1) failed")) << log.Lines();
    }
    // The node's stop ended every registered task, the holder among them.
    EXPECT_TRUE(orx_test::WaitFor([&] { return hooks.gone.load(); }));
}
