// The gateway plug-in in a node booted inside the test process from a configuration database
// made with the sqlite3 tool: lib/plugin/relaygw.so loads, registers one task at (15275, 1)
// with its Kvp settings, and says so in the log.
#include "orx/boot_test_util.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "orx/protocol/kvp/kvp_service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace boot_test;

namespace {

bool CopyPlugin(const std::string &to)
{
    std::ifstream in(RELAYGW_PLUGIN_PATH, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return in && out;
}

} // namespace

TEST(RelaygwPlugin, LoadsIntoANodeAsOneGatewayTask)
{
    CTempWorkRoot root;
    ASSERT_TRUE(MakeConfigDb(root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                                   "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                                   "INSERT INTO T_LOG_CONFIG VALUES ('RUN', 20, 20, 2, 0, 4, 0, 0);\n"
                                   "INSERT INTO T_PLUGIN VALUES ('relaygw', 1, 1831, 1, 1);\n"));
    ASSERT_TRUE(orxtest::MakeDirs(root / "lib/plugin"));
    ASSERT_TRUE(CopyPlugin(root / "lib/plugin/relaygw.so"));
    // Ticks by hand: the node keeps a driver that exists before it boots.
    orx_test::ManualDriver();

    orxtest::LogCapture log;
    {
        // The run log starts at ERROR until the node reads its settings, after the plug-ins.
        orxtest::NodeRunner node({"-t", "1831", "-n", "1", "-h", root.Path()}, [] {
            if (COrxLogGate *gate = OrxLogGateGet())
                gate->SetGrade(ORX_LOG_RUN, LOG_GRADE_INFO);
        });
        ASSERT_EQ(node.InitResult(), 0);
        std::vector<IOrxTask *> tasks;
        CDispatcherCenter::LazyInstance()->GetOrxTaskListByType(tasks, 15275);
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(CDispatcherCenter::LazyInstance()->GetOrxTask(15275, 1), tasks[0]);
        auto *kvp = dynamic_cast<CKvpClientService *>(tasks[0]);
        ASSERT_NE(kvp, nullptr);
        EXPECT_TRUE(orx_test::WaitFor([&] { return kvp->GetHBInterval() == 5 && kvp->GetMaxLostHB() == 4; }));
        EXPECT_TRUE(orx_test::WaitFor([&] {
            return log.Lines().find("qvf gateway init successfully") != std::string::npos &&
                   log.Lines().find("CRelaygw::OnInit[") != std::string::npos;
        })) << log.Lines();
    }
}
