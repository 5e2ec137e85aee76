// playchain.so in a node booted inside the test process from a configuration database made
// with the sqlite3 tool: one manager task (15264, 1) and its FINE line; ffdecd, gdipaintd and
// dsplayd loaded after it fill the three allocator maps; a second registration of an id
// replaces the first; the mixing rate and the echo delay from their settings.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "orx/boot_test_util.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "qvf/plugin/playchain/playchain.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"

using namespace boot_test;

namespace {

bool Copy(const std::string &from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return in && out;
}

TEST(PlaychainPlugin, LoadsOneManagerTaskThatThePlayPluginsRegisterWith)
{
    CTempWorkRoot root;
    ASSERT_TRUE(MakeConfigDb(root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                                   "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                                   "INSERT INTO T_ORX_PARAM_CONFIG VALUES "
                                   "('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '2', 0, 0);\n"
                                   "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('QVF_WEBRTC_SAMPLERATE', '0', 0, 0);\n"
                                   "INSERT INTO T_LOG_CONFIG VALUES ('RUN', 20, 20, 2, 0, 4, 0, 0);\n"
                                   // name, INUSE, NODE_TYPE, NODE_ID, PRI
                                   "INSERT INTO T_PLUGIN VALUES ('playchain', 1, 1831, 1, 1);\n"
                                   "INSERT INTO T_PLUGIN VALUES ('ffdecd', 1, 1831, 1, 2);\n"
                                   "INSERT INTO T_PLUGIN VALUES ('gdipaintd', 1, 1831, 1, 3);\n"
                                   "INSERT INTO T_PLUGIN VALUES ('dsplayd', 1, 1831, 1, 4);\n"));
    ASSERT_TRUE(orxtest::MakeDirs(root / "lib/plugin"));
    for (const char *plugin : {PLAYCHAIN_PLUGIN_PATH, FFDECD_PLUGIN_PATH, GDIPAINTD_PLUGIN_PATH, DSPLAYD_PLUGIN_PATH}) {
        const std::string path = plugin;
        ASSERT_TRUE(Copy(path, root / ("lib/plugin/" + path.substr(path.rfind('/') + 1))));
    }
    orx_test::ManualDriver();

    orxtest::LogCapture log(LOG_GRADE_FINE);
    orxtest::NodeRunner node({"-t", "1831", "-n", "1", "-h", root.Path()}, [] {
        if (COrxLogGate *gate = OrxLogGateGet())
            gate->SetGrade(ORX_LOG_RUN, LOG_GRADE_FINE);
    });
    ASSERT_EQ(0, node.InitResult());
    std::vector<IOrxTask *> tasks;
    CDispatcherCenter::LazyInstance()->GetOrxTaskListByType(tasks, CPlaychain::PLAYCHAIN_TASK_TYPE);
    ASSERT_EQ(1u, tasks.size());
    EXPECT_EQ(1, tasks[0]->GetTaskID());
    EXPECT_NE(std::string::npos, log.Lines().find("Service Chain Manager Plugin init successfully")) << log.Lines();
    EXPECT_NE(std::string::npos, log.Lines().find("Realplaychain init succeed."));

    // The plug-ins registered during their own start, synchronously; the task is the manager.
    auto *manager = static_cast<CPlaychain *>(tasks[0]);
    EXPECT_EQ(1u, manager->GetDecoderAllocators().count(0));  // FFmpeg
    EXPECT_EQ(1u, manager->GetDrawAllocators().count(1));     // GDI
    EXPECT_EQ(1u, manager->GetSoundAllocators().count(0));    // the sound player
    EXPECT_EQ(16000, manager->GetWebrtcSampleRate());         // a stored 0
    EXPECT_EQ(240, manager->GetRtcAudioMixer().GetEchoDelay());  // no AECM_DELAY row

    int replacement = 0;
    CAllocatorRegistration rec{1, &replacement};
    CSynchCtrlMsg msg(EN_REGISTER_DRAW_ALLOCATOR, &rec, nullptr, 6);
    ASSERT_EQ(0, tasks[0]->PostOrxMessage(&msg, false));
    EXPECT_EQ(static_cast<void *>(&replacement), manager->GetDrawAllocators().at(1));
    EXPECT_EQ(1u, manager->GetDrawAllocators().size());
}

}  // namespace
