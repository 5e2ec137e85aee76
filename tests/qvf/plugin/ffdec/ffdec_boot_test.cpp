// ffdecd in a booted node: T_PLUGIN loads the stand-in play-chain manager first (lower PRI),
// then ffdecd, whose allocator reaches both manager tasks as decoder allocator id 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "orx/boot_test_util.h"
#include "support/orx_test_paths.h"

using namespace boot_test;

namespace {

const std::string kHost = std::string(ORX_BUILD_ROOT) + "/bin/orx_boot_host";

// A failure to create the directories is not checked by itself, because the copy then fails and
// gives false.
bool Install(const std::string &from, const std::string &to)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(to).parent_path(), ec);
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec) && !ec;
}

}  // namespace

TEST(FfdecdBoot, LoadsAfterTheManagerAndRegistersWithBothManagerTasks)
{
    CTempWorkRoot root;
    // ffdecd is inserted first but has the higher PRI, so the order of the rows does not match the
    // load order wanted. Type 1831 and id 1 must equal the host's -t and -n arguments.
    std::string sql =
        "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
        "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
        "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '2', 0, 0);\n"
        "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '2', 0, 0);\n"
        "INSERT INTO T_LOG_CONFIG VALUES ('RUN', 20, 20, 2, 0, 4, 0, 0);\n"
        "INSERT INTO T_LOG_CONFIG VALUES ('INTERFACE', 20, 20, 2, 0, 3, 0, 0);\n"
        "INSERT INTO T_LOG_CONFIG VALUES ('STATISTIC', 20, 20, 2, 0, 3, 0, 0);\n"
        // name, INUSE, NODE_TYPE, NODE_ID, PRI
        "INSERT INTO T_PLUGIN VALUES ('ffdecd', 1, 1831, 1, 2);\n"
        "INSERT INTO T_PLUGIN VALUES ('qvf_test_playmgr', 1, 1831, 1, 1);\n";
    ASSERT_TRUE(MakeConfigDb(root, sql));
    ASSERT_TRUE(Install(FFDECD_PLUGIN_PATH, root / "lib/plugin/ffdecd.so"));
    ASSERT_TRUE(Install(QVF_TEST_PLAYMGR_PATH, root / "lib/plugin/qvf_test_playmgr.so"));
    const std::string events = root / "events.txt";

    CChild host(kHost, {"-t", "1831", "-n", "1", "-h", root.Path()}, {"QVF_TEST_PLAYMGR_EVENTS=" + events});
    ASSERT_TRUE(host.WaitForLine("READY", 20000)) << ::testing::PrintToString(host.Lines());
    EXPECT_TRUE(host.HasLine("INIT 0"));
    std::vector<std::string> lines = ReadLines(events);
    // Sorted because the test does not depend on which manager task writes its line first.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"manager 1 code 45258 id 0", "manager 2 code 45258 id 0"}));
    host.Signal(SIGTERM);
    EXPECT_EQ(0, host.Wait(20000));
}
