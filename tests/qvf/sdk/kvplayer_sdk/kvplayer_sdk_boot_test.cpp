// The SDK booting its node inside a host program placed in a work root made by the test: node
// 1831/1 with the work root the parent of the program's folder, the SDK task at (15257, 1),
// the debug-flag properties from the node's keys, one object for every caller; a work root
// without a database gives no SDK, within the boot bound.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/orx_test_child.h"
#include "support/orx_test_workroot.h"

namespace fs = std::filesystem;

namespace {

// The host's lines as key -> rest of the line, up to "end" or the host's exit.
std::map<std::string, std::string> RunHost(const orxtest::TempDir &root)
{
    fs::create_directories(root / "bin");
    fs::copy_file(ORX_BUILD_ROOT "/bin/kvplayer_sdk_host", root / "bin/host");
    orxtest::ChildProcess host({root / "bin/host"});
    std::map<std::string, std::string> out;
    std::string line;
    while (host.ReadLine(line, 60000) && line != "end") {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        out[key == "property" ? line.substr(0, line.find(' ', space + 1)) : key] =
            line.substr(key == "property" ? line.find(' ', space + 1) + 1 : space + 1);
    }
    return out;
}

TEST(SdkBoot, TheHostBootsNode1831InTheParentOfItsFolderOnce)
{
    orxtest::WorkRoot root("sdk_boot");
    ASSERT_TRUE(root.MakeConfigDb(std::string(orxtest::WorkRoot::HeartbeatSql()) +
                                  orxtest::WorkRoot::ListenConnectSql() +
                                  "INSERT INTO T_ORX_PARAM_CONFIG VALUES('QVF_CAPTURE_DEBUG_FLAG','3',0,0);"
                                  "INSERT INTO T_ORX_PARAM_CONFIG VALUES('QVF_DS_DEBUG_FLAG','7',1831,1);"
                                  "INSERT INTO T_ORX_PARAM_CONFIG VALUES('QVF_RS_DEBUG_FLAG','9',1831,2);"));
    auto got = RunHost(root);
    EXPECT_EQ(got["sdk"], "made");
    EXPECT_EQ(got["same"], "1");
    EXPECT_EQ(got["node"], "1831/1");
    EXPECT_EQ(got["root"], fs::canonical(root.Path()).string());
    EXPECT_EQ(got["task"], "1");
    EXPECT_EQ(got["helpers"], "1");
    // 129 always -1; the keys this node has, 0 for the rest (another node's row does not count).
    EXPECT_EQ(got["property 129"], "-1");
    EXPECT_EQ(got["property 130"], "3");
    EXPECT_EQ(got["property 131"], "0");
    EXPECT_EQ(got["property 132"], "7");
    EXPECT_EQ(got["property 133"], "0");
    EXPECT_EQ(got["seq"], "1 2");
    EXPECT_EQ(orxtest::QuerySqlite(root / "conf/orx.db",
                                   "SELECT CONFIG_VALUE, NODE_TYPE, NODE_ID FROM T_ORX_PARAM_CONFIG "
                                   "WHERE CONFIG_NAME='QVF_WEBRTC_SAMPLERATE'"),
              "48000|1831|1");
    EXPECT_TRUE(fs::exists(root / "log/1831-1"));
}

TEST(SdkBoot, AWorkRootWithoutADatabaseGivesNoSdk)
{
    orxtest::TempDir root("sdk_noboot");
    auto got = RunHost(root);
    EXPECT_EQ(got["sdk"], "null");
    EXPECT_EQ(got["again"], "null");
}

} // namespace
