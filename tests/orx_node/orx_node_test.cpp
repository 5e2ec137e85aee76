// The sample node program (orx_node) as an operator starts it: a wrong start names its reason
// on standard error and in the run log, and a stop signal at any moment of the boot ends in an
// orderly exit.
#include "orx/boot_test_util.h"
#include "support/orx_test_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace boot_test;

namespace {

const std::string kNode = std::string(ORX_BUILD_ROOT) + "/bin/orx_node";
const int kTimeoutMs = 30000;

std::string NodeRows()
{
    return "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
           "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
           "INSERT INTO T_LOG_CONFIG VALUES ('RUN', 20, 20, 2, 0, 4, 0, 0);\n"
           "INSERT INTO T_LOG_CONFIG VALUES ('INTERFACE', 20, 20, 2, 0, 3, 0, 0);\n"
           "INSERT INTO T_LOG_CONFIG VALUES ('STATISTIC', 20, 20, 2, 0, 3, 0, 0);\n";
}

// The node with standard error joined to the output the child helper reads.
std::vector<std::string> ShellArgs(const std::vector<std::string> &nodeArgs)
{
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" 2>&1", kNode};
    args.insert(args.end(), nodeArgs.begin(), nodeArgs.end());
    return args;
}

bool HasLineWith(CChild &child, const std::string &text)
{
    for (const std::string &line : child.Lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// True once the process's main thread blocks SIGTERM and SIGINT (read from /proc).
bool StopSignalsBlocked(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) != 0)
            continue;
        const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
        const unsigned long long stops = (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1));
        // A runtime that blocks every signal for a moment (the thread sanitizer's, while it
        // starts a thread) is not the program blocking its stops: the node never blocks SIGUSR2.
        const unsigned long long other = 1ull << (SIGUSR2 - 1);
        return (mask & stops) == stops && (mask & other) == 0;
    }
    return false;
}

struct StartCase {
    const char *name;
    bool withNodeId;
    bool withDatabase;
    const char *rootChild;  // -h names this folder under the temporary root ("" the root, null: no -h)
    const char *reason;     // on standard error
    const char *runLog;     // the run log that carries the reason, relative to the root (or null)
};

void PrintTo(const StartCase &c, std::ostream *os) { *os << c.name; }

class NodeStart : public ::testing::TestWithParam<StartCase> {};

} // namespace

TEST_P(NodeStart, AWrongStartSaysWhyOnStandardErrorAndInTheRunLog)
{
    const StartCase &c = GetParam();
    CTempWorkRoot root;
    if (c.withDatabase) {
        ASSERT_TRUE(MakeConfigDb(root, NodeRows()));
    }
    std::vector<std::string> args = {"-t", "1831"};
    if (c.withNodeId)
        args.insert(args.end(), {"-n", "1"});
    if (c.rootChild)
        args.insert(args.end(), {"-h", *c.rootChild ? root / c.rootChild : root.Path()});

    CChild node("/bin/sh", ShellArgs(args));
    EXPECT_EQ(node.Wait(kTimeoutMs), 1);
    std::string reason = c.reason;
    const size_t at = reason.find("<root>");
    if (at != std::string::npos)
        reason.replace(at, 6, root.Path());
    EXPECT_TRUE(HasLineWith(node, "orx_node: the node did not start: " + reason)) << reason;
    EXPECT_TRUE(HasLineWith(node, "usage: orx_node -t <node type> -n <node id> -h <work root>"));
    if (c.runLog) {
        const std::string log = ReadFile(root / c.runLog);
        EXPECT_NE(log.find(", ERROR, orx_appmanager.cpp,"), std::string::npos) << log;
        EXPECT_NE(log.find("The node does not start: " + reason), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NodeStart,
    ::testing::Values(
        StartCase{"NoWorkRoot", true, true, nullptr, "no work root: give -h <work root>", nullptr},
        StartCase{"WorkRootMissing", true, true, "absent",
                  "the work root <root>/absent does not exist or is not a folder", nullptr},
        StartCase{"NoNodeId", false, true, "", "no node id: give -n <node id>", "log/1831--1/run/log-1831--1-run.log"},
        StartCase{"NoDatabase", true, false, "", "no configuration database <root>/conf/orx.db (nor conf/1831-1.db)",
                  "log/1831-1/run/log-1831-1-run.log"}),
    [](const ::testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

// SIGTERM at several moments of the boot, from the first instant the program blocks it: the
// node comes up as far as it gets, stops in order, logs it and exits 0.
TEST(NodeStop, SigtermDuringTheBootEndsInAnOrderlyExit)
{
    for (int delayMs : {0, 1, 5, 20, 80}) {
        SCOPED_TRACE("SIGTERM after " + std::to_string(delayMs) + " ms");
        CTempWorkRoot root;
        ASSERT_TRUE(MakeConfigDb(root, NodeRows()));
        CChild node("/bin/sh", ShellArgs({"-t", "1831", "-n", "1", "-h", root.Path()}));
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
        while (!StopSignalsBlocked(node.Pid()) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        ASSERT_TRUE(StopSignalsBlocked(node.Pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        node.Signal(SIGTERM);
        EXPECT_EQ(node.Wait(kTimeoutMs), 0);
        EXPECT_TRUE(HasLineWith(node, "orx_node: node stopped."));
        EXPECT_NE(ReadFile(root / "log/1831-1/run/log-1831-1-run.log").find("The node 1831-1 was told to stop"),
                  std::string::npos);
    }
}
