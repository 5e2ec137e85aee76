// A node booted by a host program in a child process, from a work root whose conf/orx.db is
// made with the sqlite3 tool: start-up, plug-ins, listener, log files, and SIGTERM.
#include "orx/boot_test_util.h"
#include "support/orx_test_paths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

using namespace boot_test;

namespace {

const std::string kHost = std::string(ORX_BUILD_ROOT) + "/bin/orx_boot_host";
const int kBootTimeoutMs = 20000;

std::string BaseRows()
{
    return "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
           "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
           "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '2', 0, 0);\n"
           "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '2', 0, 0);\n"
           "INSERT INTO T_LOG_CONFIG VALUES ('RUN', 20, 20, 2, 0, 4, 0, 0);\n"
           "INSERT INTO T_LOG_CONFIG VALUES ('INTERFACE', 20, 20, 2, 0, 3, 0, 0);\n"
           "INSERT INTO T_LOG_CONFIG VALUES ('STATISTIC', 20, 20, 2, 0, 3, 0, 0);\n";
}

std::vector<std::string> NodeArgs(const CTempWorkRoot &root)
{
    return {"-t", "1831", "-n", "1", "-h", root.Path()};
}

std::string RunLog(const CTempWorkRoot &root)
{
    return root / "log/1831-1/run/log-1831-1-run.log";
}

} // namespace

TEST(BootHost, BootsLoadsPluginsListensAndStopsOnSigterm)
{
    CTempWorkRoot root;
    const unsigned short port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    std::string sql = BaseRows();
    sql += "INSERT INTO T_LISTEN VALUES (1831, 1, '127.0.0.1', " + std::to_string(port) + ");\n";
    // name, INUSE, NODE_TYPE, NODE_ID, PRI
    sql += "INSERT INTO T_PLUGIN VALUES ('boot_a', 1, 1831, 1, 2);\n"
           "INSERT INTO T_PLUGIN VALUES ('boot_b', 1, 1831, 1, 1);\n"
           "INSERT INTO T_PLUGIN VALUES ('boot_nocreate', 1, 1831, 1, 3);\n"
           "INSERT INTO T_PLUGIN VALUES ('boot_f', 1, 1831, 1, 4);\n"
           "INSERT INTO T_PLUGIN VALUES ('boot_failinit', 1, 1831, 1, 5);\n"
           "INSERT INTO T_PLUGIN VALUES ('../boot_evil', 1, 1831, 1, 6);\n"
           "INSERT INTO T_PLUGIN VALUES ('x/boot_evil', 1, 1831, 1, 7);\n"
           "INSERT INTO T_PLUGIN VALUES ('boot_d', 0, 1831, 1, 8);\n"
           "INSERT INTO T_PLUGIN VALUES ('boot_e', 2, 1831, 1, 9);\n"
           "INSERT INTO T_PLUGIN VALUES ('boot_c', 1, 1831, 0, 0);\n"
           "INSERT INTO T_PLUGIN VALUES ('boot_a', 1, 1831, 0, 1);\n"
           "INSERT INTO T_PLUGIN VALUES ('boot_other', 1, 1832, 1, 0);\n"
           "INSERT INTO T_PLUGIN VALUES ('boot_other', 1, 1831, 2, 0);\n"
           "INSERT INTO T_PLUGIN VALUES ('boot_missing', 1, 1831, 1, 10);\n";
    ASSERT_TRUE(MakeConfigDb(root, sql));
    for (const char *name : {"boot_a", "boot_b", "boot_c", "boot_d", "boot_e", "boot_f", "boot_nocreate",
                             "boot_failinit", "boot_other"})
        ASSERT_TRUE(InstallPlugin(root, name)) << name;
    // What "../boot_evil" and "x/boot_evil" would reach if names were taken as paths.
    ASSERT_TRUE(InstallPlugin("boot_evil", root / "lib/boot_evil.so"));
    ASSERT_TRUE(InstallPlugin("boot_evil", root / "lib/plugin/x/boot_evil.so"));
    const std::string events = root / "events.txt";

    CChild host(kHost, NodeArgs(root), {"ORX_TEST_PLUGIN_EVENTS=" + events});
    ASSERT_TRUE(host.WaitForLine("READY", kBootTimeoutMs));
    EXPECT_TRUE(host.HasLine("INIT 0"));
    EXPECT_TRUE(host.HasLine("HOST_ONINIT"));

    // Plug-ins of this node id first, then those of every id, each pass by PRI; a name
    // loads once; INUSE other than 1, other nodes and unsafe names are skipped.
    EXPECT_EQ(ReadLines(events),
              (std::vector<std::string>{"B init", "A init", "F init", "FAILINIT init", "C init"}));

    EXPECT_TRUE(CanConnect(port));
    // The connection line names the peer.
    EXPECT_TRUE(WaitForFileText(RunLog(root), "an accepted connection from 127.0.0.1:", 5000));
    EXPECT_TRUE(WaitForFileText(RunLog(root), "start up succeed! the module type is:1831, module id is:1", 5000));
    const std::string log = ReadFile(RunLog(root));
    EXPECT_NE(log.find("Don't find the CreateOrxPlugIn interface of plugin:" + root.Path() +
                       "/lib/plugin/boot_nocreate.so."),
              std::string::npos);
    EXPECT_NE(log.find("Failed to initialize plugin:" + root.Path() + "/lib/plugin/boot_failinit.so."),
              std::string::npos);
    EXPECT_NE(log.find("Can't open the plugin:" + root.Path() + "/lib/plugin/boot_missing.so, error info:"),
              std::string::npos);
    EXPECT_NE(log.find("failed to load plugin:../boot_evil."), std::string::npos);
    EXPECT_NE(log.find("failed to load plugin:x/boot_evil."), std::string::npos);
    EXPECT_TRUE(FileExists(root / "log/1831-1/interface/log-1831-1-interface.log"));
    EXPECT_TRUE(FileExists(root / "log/1831-1/statistic/log-1831-1-statistic.log"));

    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(kBootTimeoutMs), 0);
    EXPECT_TRUE(host.HasLine("HOST_ONEXIT"));
    EXPECT_TRUE(host.HasLine("EXIT"));
    // Every loaded plug-in is stopped, newest first; one whose start failed is not.
    EXPECT_EQ(ReadLines(events), (std::vector<std::string>{"B init", "A init", "F init", "FAILINIT init", "C init",
                                                            "C exit", "F exit", "A exit", "B exit"}));
    EXPECT_FALSE(CanConnect(port));
}

// Start-up failures: Init answers -1 and the host's Exit still returns.
struct FailureCase {
    const char *name;
    const char *omitRow;       // a row of BaseRows left out
    bool withNodeId;           // -n on the command line
    bool withWorkRoot;         // -h on the command line
    bool secondInit;           // a second Init after a good one
    bool hostOnInitRuns;       // the host's OnInit was reached
    const char *logText;       // a line of the run log, when the log exists
    const char *extraSql = nullptr;  // run after the rows (a broken table)
};

class BootFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(BootFailure, InitFails)
{
    const FailureCase &c = GetParam();
    CTempWorkRoot root;
    std::string rows = BaseRows();
    if (c.omitRow) {
        size_t at = rows.find(c.omitRow);
        ASSERT_NE(at, std::string::npos);
        size_t lineStart = rows.rfind('\n', at);
        lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
        rows.erase(lineStart, rows.find('\n', at) + 1 - lineStart);
    }
    if (c.extraSql)
        rows += c.extraSql;
    ASSERT_TRUE(MakeConfigDb(root, rows));

    std::vector<std::string> args = {"-t", "1831"};
    if (c.withNodeId) {
        args.push_back("-n");
        args.push_back("1");
    }
    if (c.withWorkRoot) {
        args.push_back("-h");
        args.push_back(root.Path());
    }
    std::vector<std::string> env = {"WORK_ROOT=" + root.Path()};
    if (c.secondInit)
        env.push_back("ORX_BOOT_HOST_SECOND_INIT=1");

    CChild host(kHost, args, env);
    EXPECT_EQ(host.Wait(kBootTimeoutMs), 1);
    if (c.secondInit) {
        EXPECT_TRUE(host.HasLine("INIT 0"));
        EXPECT_TRUE(host.HasLine("SECOND_INIT -1"));
    } else {
        EXPECT_TRUE(host.HasLine("INIT -1"));
    }
    EXPECT_EQ(host.HasLine("HOST_ONINIT"), c.hostOnInitRuns);
    EXPECT_TRUE(host.HasLine("EXIT"));
    if (c.logText) {
        EXPECT_NE(ReadFile(root / (std::string("log/1831-") + (c.withNodeId ? "1" : "-1") +
                                   "/run/log-1831-" + (c.withNodeId ? "1" : "-1") + "-run.log"))
                      .find(c.logText),
                  std::string::npos)
            << c.logText;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BootFailure,
    ::testing::Values(
        FailureCase{"MissingHeartbeatCount", "'HEART_BEAT_TIMEOUT_COUNT'", true, true, false, false,
                    "Failed to read T_ORX_PARAM_CONFIG table and CONFIGNAME = HEART_BEAT_TIMEOUT_COUNT."},
        FailureCase{"MissingHeartbeatInterval", "'HEART_BEAT_INTERVAL'", true, true, false, false,
                    "Failed to read T_ORX_PARAM_CONFIG table and CONFIGNAME = HEART_BEAT_INTERVAL."},
        FailureCase{"MissingNodeId", nullptr, false, true, false, true, nullptr},
        FailureCase{"NoWorkRootWithoutH", nullptr, true, false, false, false, nullptr},
        FailureCase{"SecondInit", nullptr, true, true, true, true, nullptr},
        // A table that cannot be read is not the same as no rows: the node must not say it is
        // up without listening or connecting as configured.
        FailureCase{"BrokenListenTable", nullptr, true, true, false, false,
                    "The node does not start: failed to read the T_LISTEN rows of node 1831-1",
                    "DROP TABLE T_LISTEN; CREATE TABLE T_LISTEN (NODE_TYPE INTEGER);"},
        FailureCase{"BrokenConnectTable", nullptr, true, true, false, true,
                    "The node does not start: failed to read the T_CONNECT rows of node 1831-1",
                    "DROP TABLE T_CONNECT; CREATE TABLE T_CONNECT (NODE_TYPE INTEGER);"}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });
