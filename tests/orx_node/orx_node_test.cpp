// The sample node program (orx_node) as an operator starts it: a wrong start names its reason
// on standard error and in the run log.
#include "orx/boot_test_util.h"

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

const char *const kNode = ORX_BUILD_ROOT "/bin/orx_node";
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
