// The client's crash dumps: a child that installs the client's target (and optionally the SDK's
// after it) and dereferences null ends by SIGSEGV and leaves one "dmp/yyyy_MM_dd_hh_mm_ss.dmp"
// in its working folder, with code, address and flags in hex and a backtrace; with both targets
// one fault writes both dumps.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/crashdump/crashdump.h"
#include "support/orx_test_workroot.h"

namespace fs = std::filesystem;

namespace {

// The fault itself: the sanitizer build's null check would end the child before the signal does,
// and a pointer the optimiser can see is null lets it drop the write.
__attribute__((no_sanitize("null"), noinline)) void WriteThroughNull()
{
    volatile int *volatile null = nullptr;
    *null = 1;
}

// Runs a child in folder that installs the targets and faults; its wait status.
int CrashChild(const std::string &folder, const std::string &sdkFolder)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(90);
        if (!CrashDumpInstallClient("."))
            ::_exit(91);
        if (!sdkFolder.empty() && !CrashDumpInstall(sdkFolder, std::string(), sdkFolder + "/no-such-helper"))
            ::_exit(92);
        WriteThroughNull();
        ::_exit(93);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

std::vector<fs::path> Files(const fs::path &dir)
{
    std::vector<fs::path> files;
    if (fs::is_directory(dir))
        for (const auto &e : fs::directory_iterator(dir))
            files.push_back(e.path());
    return files;
}

}  // namespace

TEST(ClientCrashDump, NullDereferenceLeavesOneNamedDumpAndEndsBySigsegv)
{
    orxtest::TempDir dir("clientdump");
    const int status = CrashChild(dir.Path(), std::string());
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const auto files = Files(fs::path(dir.Path()) / "dmp");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(),
                                 std::regex(R"(\d{4}_\d\d_\d\d_\d\d_\d\d_\d\d\.dmp)")))
        << files[0];
    std::ifstream in(files[0]);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("errCode: 0x000000000000000b\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("errAddr: 0x0000000000000000\n"), std::string::npos);
    EXPECT_NE(text.str().find("errFlag: 0x"), std::string::npos);
    EXPECT_NE(text.str().find("rip 0x"), std::string::npos);
    EXPECT_NE(text.str().find("backtrace:\n"), std::string::npos);
}

TEST(ClientCrashDump, OneFaultWritesTheClientsDumpAndTheSdks)
{
    orxtest::TempDir dir("clientdump"), sdk("sdkdump");
    const int status = CrashChild(dir.Path(), sdk.Path());
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    ASSERT_EQ(Files(fs::path(dir.Path()) / "dmp").size(), 1u);
    EXPECT_GT(fs::file_size(Files(fs::path(dir.Path()) / "dmp")[0]), 0u);
    // No helper: the SDK's crash folder stays with its dump.
    const auto left = CrashDumpLeftFolders(sdk.Path());
    ASSERT_EQ(left.size(), 1u);
    const auto dumps = Files(left[0]);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].extension(), ".dmp");
}
