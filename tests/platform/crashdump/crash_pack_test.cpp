// The crash helper's packing: what goes into the zip (read back by unzip), and a zip that
// cannot be written keeps the crash folder. The signal side is covered by the SDK's crash tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/crashdump/crashdump.h"
#include "support/orx_test_workroot.h"

namespace fs = std::filesystem;

namespace {

// Returns what the shell command writes to standard output. The exit status is dropped and a
// failed popen gives an empty string, so a broken command shows up as a text mismatch in the
// caller.
std::string Output(const std::string &command)
{
    std::string out;
    if (FILE *f = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

}  // namespace

TEST(CrashPack, ZipHoldsTheDumpAndTheLogTreeAndTheCrashFolderGoes)
{
    orxtest::TempDir dir("crashpack");
    const std::string crash = dir / "dump/20260101-120000-1-1", logs = dir / "log";
    fs::create_directories(crash);
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the packing starts.
    std::ofstream(crash + "/20260101-120000-1-1.dmp") << "signal 11\n";
    fs::create_directories(logs + "/1831-1/old");
    std::ofstream(logs + "/1831-1/run.log") << "run\n";
    std::ofstream(logs + "/1831-1/old/run.1.log") << "older\n";
    // The list expected below has no linked.log: without the two extra arguments links are left
    // out of the zip.
    fs::create_symlink("/etc/hostname", logs + "/1831-1/linked.log");

    const std::string zip = dir / "dump/20260101-120000-1-1.zip";
    ASSERT_EQ(CrashDumpPack(crash, logs, zip), 0);
    EXPECT_FALSE(fs::exists(crash));
    // Sorted, so the test does not depend on the order in which the folders were walked. The dump
    // lies at the top, the logs under log/.
    EXPECT_EQ(Output("unzip -Z1 " + zip + " | sort"),
              "20260101-120000-1-1.dmp\nlog/\nlog/1831-1/\nlog/1831-1/old/\nlog/1831-1/old/run.1.log\n"
              "log/1831-1/run.log\n");
    EXPECT_EQ(Output("unzip -p " + zip + " log/1831-1/old/run.1.log"), "older\n");
}

TEST(CrashPack, AZipThatCannotBeWrittenKeepsTheCrashFolder)
{
    orxtest::TempDir dir("crashpack");
    const std::string crash = dir / "c";
    fs::create_directories(crash);
    std::ofstream(crash + "/c.dmp") << "signal 6\n";
    std::ofstream(dir / "taken.zip") << "not ours";

    EXPECT_EQ(CrashDumpPack(crash, "", dir / "taken.zip"), -1) << "an existing file is never replaced";
    EXPECT_TRUE(fs::exists(crash + "/c.dmp"));
    // The slash binds tighter than the plus, so the path is joined first and then put after "cat
    // ".
    EXPECT_EQ(Output("cat " + dir / "taken.zip"), "not ours");
    // A missing parent folder fails the same way, and the dump must still be there afterwards.
    EXPECT_EQ(CrashDumpPack(crash, "", dir / "no/such/folder.zip"), -1);
    EXPECT_TRUE(fs::exists(crash + "/c.dmp"));
}

TEST(CrashPack, KeptLinksAreZippedAsLinksUnderTheCrashFoldersNameAndTheirTargetsStay)
{
    orxtest::TempDir dir("crashpack");
    const std::string crash = dir / "dump/S", logs = dir / "log", secret = dir / "secret";
    fs::create_directories(crash);
    std::ofstream(crash + "/S.dmp") << "signal 11\n";
    fs::create_directories(logs + "/1831-1");
    std::ofstream(logs + "/1831-1/run.log") << "run\n";
    fs::create_directories(secret);
    std::ofstream(secret + "/key.txt") << "not for the zip";
    fs::create_directory_symlink(secret, logs + "/outside");

    const std::string zip = dir / "dump/S.zip";
    // With both flags set the entries lie under the crash folder's name, S/, and links are kept as
    // links.
    ASSERT_EQ(CrashDumpPack(crash, logs, zip, true, true), 0);
    EXPECT_FALSE(fs::exists(crash));
    EXPECT_TRUE(fs::exists(secret + "/key.txt")) << "removing the crash folder follows no link";
    EXPECT_EQ(Output("unzip -Z1 " + zip + " | sort"),
              "S/\nS/S.dmp\nS/log/\nS/log/1831-1/\nS/log/1831-1/run.log\nS/log/outside\n");
    // The upper 16 bits of external_attr hold the Unix mode, which tells a link from a file. A
    // link's content is its target path, so the size must equal the length of secret.
    EXPECT_EQ(Output("python3 -c 'import zipfile, stat, sys\n"
                     "i = zipfile.ZipFile(sys.argv[1]).getinfo(\"S/log/outside\")\n"
                     "print(stat.S_ISLNK(i.external_attr >> 16), i.file_size)' " + zip),
              "True " + std::to_string(secret.size()) + "\n");
}
