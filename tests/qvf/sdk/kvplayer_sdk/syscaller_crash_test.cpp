// Crash dumps of a host: a copy of a small host program (beside a copy of the helper) fails and
// leaves one zip named YYYYMMDD-hhmmss-P-T in "dump" beside it, with the dump and the logs
// (read by unzip), and no crash folder; two hosts failing together leave two zips.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "support/orx_test_media.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_workroot.h"

namespace fs = std::filesystem;

namespace {

// One private tree per test: the program in app/bin, the work root beside it, and a log folder
// with one real file and one link that leads out of it. bin and root are built from dir, so dir
// must stay declared before them: members are initialised in that order.
struct CrashApp {
    orxtest::TempDir dir{"syscaller_crash"};
    std::string bin = dir / "app/bin";
    std::string root = dir / "root";

    explicit CrashApp(bool withHelper = true)
    {
        fs::create_directories(bin);
        fs::copy_file(std::string(ORX_BUILD_ROOT) + "/bin/syscaller_crash_host", bin + "/host");
        // Leaving the helper out gives the case where nothing can pack the crash folder.
        if (withHelper)
            fs::copy_file(std::string(ORX_BUILD_ROOT) + "/bin/orx_crashzip", bin + "/orx_crashzip");
        fs::create_directories(root + "/log/1831-1");
        std::ofstream(root + "/log/1831-1/run.log") << "the node's last words\n";
        fs::create_directories(dir / "secret");
        std::ofstream(dir / "secret/key.txt") << "never zipped";
        // The link sits inside log but points outside it; key.txt would show up in the zip if the
        // packing followed it.
        fs::create_directory_symlink(dir / "secret", root + "/log/outside");
    }
    // Returns the child's pid, or -1 when the fork fails, which the callers catch with ASSERT_GT.
    // Any mode but "abort" makes the host load from null. If the exec fails, _exit(127) ends the
    // child without running the test program's own exit handlers, and EndSignal reports 1127.
    pid_t Start(const char *mode = "null") const
    {
        const std::string host = bin + "/host";
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl(host.c_str(), host.c_str(), root.c_str(), mode, static_cast<char *>(nullptr));
            ::_exit(127);
        }
        return child;
    }
    // Call it only after EndSignal has reaped the hosts: nothing here polls, so the zip has to be
    // finished when the host dies. Sorted because a directory is read in no fixed order. A missing
    // dump folder throws, which fails the test.
    std::vector<std::string> DumpEntries() const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(bin + "/dump"))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A signal death gives the signal number, a normal exit 1000 plus its code, so the two cannot be
// confused: SIGSEGV gives 11, exit code 2 gives 1002. A failed wait gives -1.
int EndSignal(pid_t child)
{
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status);
}

}  // namespace

TEST(SysCallerCrash, ANullDereferenceLeavesOneZipWithTheDumpAndTheLogs)
{
    CrashApp app;
    const pid_t child = app.Start();
    ASSERT_GT(child, 0);
    // The crash handler must not swallow the fault: the host still has to end by the signal that
    // hit it.
    EXPECT_EQ(EndSignal(child), SIGSEGV);

    const std::vector<std::string> entries = app.DumpEntries();
    ASSERT_EQ(entries.size(), 1u) << "only the zip stays";
    const std::string name = entries[0].substr(0, entries[0].size() - 4);
    // The main thread failed: its thread id is the process id.
    const std::string tail = "-" + std::to_string(child) + "-" + std::to_string(child) + ".zip";
    // 15 is the time stamp: 8 digits, a hyphen, 6 digits. For pid 4321 the tail is
    // "-4321-4321.zip", 14 characters, so the name has 29.
    ASSERT_EQ(entries[0].size(), 15 + tail.size()) << entries[0];
    EXPECT_EQ(entries[0].substr(15), tail);
    for (size_t i = 0; i < 15; ++i)
        EXPECT_TRUE(i == 8 ? entries[0][i] == '-' : std::isdigit(static_cast<unsigned char>(entries[0][i]))) << entries[0];
    struct stat st;
    ASSERT_EQ(::stat((app.bin + "/dump").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string zip = app.bin + "/dump/" + entries[0];
    const std::string listing = orxtest::ShellOutput("unzip -Z1 " + zip);
    // unzip -Z1 prints one entry a line, so the newline in the search pins the end of the name.
    EXPECT_NE(listing.find(name + ".dmp\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("log/1831-1/run.log\n"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("key.txt"), std::string::npos) << "a link in the logs is not followed";
    EXPECT_EQ(orxtest::ShellOutput("unzip -p " + zip + " log/1831-1/run.log"), "the node's last words\n");
    const std::string dump = orxtest::ShellOutput("unzip -p " + zip + " " + name + ".dmp");
    // rfind from position 0 is a starts-with test: the signal line must open the dump.
    EXPECT_EQ(dump.rfind("signal 11 (SIGSEGV) code 1 address 0x0000000000000000\n", 0), 0u) << dump.substr(0, 200);
    for (const char *part : {"\nregisters:\n", "  rip 0x", "\nbacktrace:\n", "\nmaps:\n", "/host\n"})
        EXPECT_NE(dump.find(part), std::string::npos) << part;
}

TEST(SysCallerCrash, TwoHostsFailingTogetherLeaveTwoZips)
{
    CrashApp app;
    // Both run from the same bin and so share one dump folder, likely within the same second; the
    // pid in the name keeps their files apart.
    const pid_t first = app.Start("abort"), second = app.Start("abort");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(EndSignal(first), SIGABRT);
    EXPECT_EQ(EndSignal(second), SIGABRT);
    const std::vector<std::string> entries = app.DumpEntries();
    ASSERT_EQ(entries.size(), 2u);
    for (pid_t pid : {first, second}) {
        const std::string mark = "-" + std::to_string(pid) + "-" + std::to_string(pid) + ".zip";
        EXPECT_TRUE(entries[0].find(mark) != std::string::npos || entries[1].find(mark) != std::string::npos) << mark;
    }
}

TEST(SysCallerCrash, WithoutTheHelperTheCrashFolderAndItsDumpStay)
{
    CrashApp app(false);
    const pid_t child = app.Start();
    ASSERT_GT(child, 0);
    EXPECT_EQ(EndSignal(child), SIGSEGV);
    const std::vector<std::string> entries = app.DumpEntries();
    ASSERT_EQ(entries.size(), 1u);
    // The crash folder bears the name the zip would have had, and the dump inside it repeats that
    // name.
    EXPECT_TRUE(fs::is_directory(app.bin + "/dump/" + entries[0]));
    EXPECT_TRUE(fs::exists(app.bin + "/dump/" + entries[0] + "/" + entries[0] + ".dmp"));
}
