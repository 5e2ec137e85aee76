// The host starter in child host programs, each laid out with the starter library and the crash
// helper in a work root whose configuration database the sqlite3 tool makes: the node it boots
// (type, work root, one boot per process, a boot that fails answers 0), and what a crash leaves
// as "DUMP_SIZE_FLAG" asks: one zip read back by unzip and python3, or nothing; a zip that
// cannot be written keeps the dump and the next start says so; two crashes, two zips.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/orx_test_media.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_workroot.h"

namespace fs = std::filesystem;

namespace {

const char *const kSecretPiece = "Zq7WxZq7WxZq7Wx";

// A work root with the host program, the starter library and the crash helper side by side.
struct StarterRoot {
    orxtest::WorkRoot root{"host_starter"};
    std::string outside = root / "outside";

    // dumpFlag: the "DUMP_SIZE_FLAG" row's value, none when empty; withConf false: no database.
    explicit StarterRoot(const std::string &dumpFlag = "", bool withConf = true)
    {
        fs::copy_file(std::string(ORX_BUILD_ROOT) + "/bin/host_starter_host", root / "host_starter_host");
        fs::copy_file(HOST_STARTER_LIBRARY, root / "liborx_host_starter.so");
        fs::copy_file(std::string(ORX_BUILD_ROOT) + "/bin/orx_crashzip", root / "orx_crashzip");
        if (withConf) {
            std::string sql = std::string(orxtest::WorkRoot::HeartbeatSql()) + orxtest::WorkRoot::ListenConnectSql() +
                              "CREATE TABLE T_LOG_CONFIG (LOG_TYPE_NAME VARCHAR, MAX_FILE_SIZE INTEGER,"
                              " MAX_BACKUP_INDEX INTEGER, BUFFERED_IO_GRADE INTEGER, BUFFER_SIZE INTEGER,"
                              " LOG_GRADE INTEGER, NODE_TYPE INTEGER, NODE_ID INTEGER);"
                              "INSERT INTO T_LOG_CONFIG VALUES ('RUN', 20, 20, 0, 0, 3, 0, 0);";
            if (!dumpFlag.empty())
                sql += "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('DUMP_SIZE_FLAG', '" + dumpFlag + "', 0, 0);";
            EXPECT_TRUE(root.MakeConfigDb(sql));
        }
        // Something outside the logs, reached through a link inside them.
        fs::create_directories(outside);
        std::ofstream(outside + "/key.txt") << "stays where it is";
        fs::create_directories(root / "log");
        fs::create_directory_symlink(outside, root / "log/outside");
    }

    struct Run {
        pid_t pid = -1;
        int signal = 0;  // the signal that ended it, or 0
        int exit = -1;
        std::string out;
    };
    pid_t Start(const std::vector<std::string> &args, const std::string &outFile) const
    {
        const std::string host = root / "host_starter_host";
        const pid_t child = ::fork();
        if (child == 0) {
            std::vector<char *> argv{const_cast<char *>(host.c_str())};
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            if (!std::freopen(outFile.c_str(), "w", stdout))
                ::_exit(126);
            ::execv(host.c_str(), argv.data());
            ::_exit(127);
        }
        return child;
    }
    // Waits (at most 60 s, then kills) for a child of Start.
    static Run Finish(pid_t child, const std::string &outFile)
    {
        Run r;
        r.pid = child;
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                r.out = "TIMED OUT";
                return r;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(outFile);
        std::stringstream ss;
        ss << in.rdbuf();
        r.out = ss.str();
        return r;
    }
    Run Host(const std::vector<std::string> &args) const
    {
        const std::string outFile = root / "host.out";
        return Finish(Start(args, outFile), outFile);
    }

    std::vector<std::string> DumpEntries() const
    {
        std::vector<std::string> names;
        if (fs::is_directory(root / "dump"))
            for (const auto &e : fs::directory_iterator(root / "dump"))
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Every log file of the node, concatenated.
    std::string NodeLogs(const std::string &node) const
    {
        std::string all;
        if (fs::is_directory(root / ("log/" + node)))
            for (const auto &e : fs::recursive_directory_iterator(root / ("log/" + node)))
                if (e.is_regular_file()) {
                    std::ifstream in(e.path());
                    std::stringstream ss;
                    ss << in.rdbuf();
                    all += ss.str();
                }
        return all;
    }
};

std::string Hex(long v)
{
    std::ostringstream s;
    s << std::hex << v;
    return s.str();
}

// "YYYYMMDD-hhmmss-" then the rest.
bool StampedAs(const std::string &name, const std::string &rest)
{
    if (name.size() != 16 + rest.size() || name.compare(16, std::string::npos, rest) != 0)
        return false;
    for (size_t i = 0; i < 16; ++i)
        if (i == 8 || i == 15 ? name[i] != '-' : !std::isdigit(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// Runs a python3 script (no single quotes in it) with arguments.
std::string Python(const std::string &script, const std::string &args)
{
    return orxtest::ShellOutput("python3 -c '" + script + "' " + args);
}

}  // namespace

TEST(HostStarter, BootsOneNodeOfTheAskedTypeWithItsOwnFolderAsTheWorkRoot)
{
    struct Case {
        std::vector<std::string> args;
        std::string type;
    } cases[] = {{{"boot"}, "800"}, {{"boot", "1401"}, "1401"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        StarterRoot s;
        const StarterRoot::Run r = s.Host(c.args);
        EXPECT_EQ(r.exit, 0) << r.out;
        EXPECT_NE(r.out.find("ACTIVE 1\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("TYPE " + c.type + " " + c.type + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("ROOT " + s.root.Path() + "\n"), std::string::npos) << r.out;
        // The second call answers at once and starts no thread.
        EXPECT_NE(r.out.find("AGAIN 1\n"), std::string::npos) << r.out;
        const size_t threads = r.out.find("THREADS ");
        ASSERT_NE(threads, std::string::npos) << r.out;
        int before = 0, after = 0;
        std::istringstream(r.out.substr(threads + 8)) >> before >> after;
        EXPECT_EQ(before, after) << r.out;
        EXPECT_TRUE(fs::is_directory(s.root / ("log/" + c.type + "-1"))) << "the node's own log folder";
    }
}

TEST(HostStarter, AStarterThatWasNeverRegisteredIsWokenByItsOwnBoot)
{
    StarterRoot s;
    const StarterRoot::Run r = s.Host({"unregistered"});
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_EQ(r.out, "ACTIVE 1\nSINGLETON null\n");
}

TEST(HostStarter, ANodeThatCannotBootAnswersZeroAndIsNotBootedAgain)
{
    StarterRoot s("", false);
    const StarterRoot::Run r = s.Host({"boot"});
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_NE(r.out.find("ACTIVE 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("AGAIN 0\n"), std::string::npos) << r.out;
    // One boot, one refusal in the node's log.
    const std::string logs = s.NodeLogs("800-1");
    const size_t first = logs.find("no configuration database");
    EXPECT_NE(first, std::string::npos) << logs;
    EXPECT_EQ(logs.find("no configuration database", first + 1), std::string::npos) << logs;
}

TEST(HostStarterCrash, DumpSizeFlagDecidesWhetherACrashLeavesOneZipAndNeverWhatTheDumpHolds)
{
    // 2: full memory, 1: data segments; neither puts memory into the dump.
    for (const std::string flag : {"", "0", "2", "1", "-1"}) {
        SCOPED_TRACE("DUMP_SIZE_FLAG '" + flag + "'");
        StarterRoot s(flag);
        const StarterRoot::Run r = s.Host({"crash"});
        EXPECT_EQ(r.signal, SIGSEGV) << r.out;
        EXPECT_NE(r.out.find("SECRET"), std::string::npos) << r.out;
        const std::vector<std::string> entries = s.DumpEntries();
        if (flag == "-1") {
            EXPECT_FALSE(fs::exists(s.root / "dump")) << "no handler, nothing written";
            continue;
        }
        ASSERT_EQ(entries.size(), 1u) << "only the zip stays";
        // The main thread failed: its thread id is the process id.
        const std::string rest = Hex(r.pid) + "-" + Hex(r.pid) + ".zip";
        EXPECT_TRUE(StampedAs(entries[0], rest)) << entries[0] << " vs " << rest;
        const std::string stamp = entries[0].substr(0, entries[0].size() - 4), zip = s.root / ("dump/" + entries[0]);
        struct stat st;
        ASSERT_EQ(::stat((s.root / "dump").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(zip.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        const std::string listing = orxtest::ShellOutput("unzip -Z1 " + zip);
        for (const std::string &entry : {stamp + "/" + stamp + ".dmp\n", stamp + "/log/800-1/", stamp + "/log/outside\n"})
            EXPECT_NE(listing.find(entry), std::string::npos) << entry << " in\n" << listing;
        EXPECT_EQ(listing.find("key.txt"), std::string::npos) << "the link is not followed";
        const std::string dump = orxtest::ShellOutput("unzip -p " + zip + " " + stamp + "/" + stamp + ".dmp");
        EXPECT_EQ(dump.rfind("signal 11 (SIGSEGV) code 1 address 0x0000000000000000\n", 0), 0u) << dump.substr(0, 200);
        // python3 reads every entry: the link is stored as a link, and no entry holds the secret.
        EXPECT_EQ(Python("import zipfile, stat, sys\n"
                         "z = zipfile.ZipFile(sys.argv[1])\n"
                         "i = z.getinfo(sys.argv[2] + \"/log/outside\")\n"
                         "print(stat.S_ISLNK(i.external_attr >> 16), z.read(i).decode() == sys.argv[3])\n"
                         "print(any(sys.argv[4].encode() in z.read(n) for n in z.namelist()))",
                         zip + " " + stamp + " " + s.outside + " " + kSecretPiece),
                  "True True\nFalse\n");
        EXPECT_TRUE(fs::exists(s.outside + "/key.txt")) << "the link's target survives the clean-up";
    }
}

TEST(HostStarterCrash, AZipThatCannotBeWrittenKeepsTheDumpAndTheNextStartSaysSo)
{
    StarterRoot s;
    const StarterRoot::Run r = s.Host({"crash-blocked"});
    EXPECT_EQ(r.signal, SIGSEGV) << r.out;
    std::string crash;
    for (const std::string &e : s.DumpEntries())
        if (e.size() < 4 || e.compare(e.size() - 4, 4, ".zip") != 0)
            crash = e;
    ASSERT_TRUE(StampedAs(crash, Hex(r.pid) + "-" + Hex(r.pid))) << crash;
    EXPECT_TRUE(fs::is_regular_file(s.root / ("dump/" + crash + "/" + crash + ".dmp")));
    EXPECT_TRUE(fs::exists(s.outside + "/key.txt"));

    // The next start says so in the node's log, which the running node writes out in its time.
    const std::string outFile = s.root / "serve.out", line = "the crash folder " + s.root / ("dump/" + crash) + " has no zip";
    const pid_t next = s.Start({"serve"}, outFile);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (s.NodeLogs("800-1").find(line) == std::string::npos && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(next, SIGKILL);
    StarterRoot::Finish(next, outFile);
    EXPECT_NE(s.NodeLogs("800-1").find(line), std::string::npos) << s.NodeLogs("800-1");
}

std::string JoinNames(const std::vector<std::string> &names)
{
    std::string all;
    for (const std::string &n : names)
        all += n + " ";
    return all;
}

TEST(HostStarterCrash, TwoHostsFailingTogetherLeaveTwoZips)
{
    StarterRoot s;
    const std::string out1 = s.root / "one.out", out2 = s.root / "two.out";
    const pid_t first = s.Start({"crash"}, out1), second = s.Start({"crash"}, out2);
    const StarterRoot::Run r1 = StarterRoot::Finish(first, out1), r2 = StarterRoot::Finish(second, out2);
    EXPECT_EQ(r1.signal, SIGSEGV) << r1.out;
    EXPECT_EQ(r2.signal, SIGSEGV) << r2.out;
    const std::vector<std::string> entries = s.DumpEntries();
    ASSERT_EQ(entries.size(), 2u) << JoinNames(entries) << "\n" << r1.out << "\n" << r2.out << s.NodeLogs("800-1");
    for (pid_t pid : {first, second}) {
        const std::string rest = Hex(pid) + "-" + Hex(pid) + ".zip";
        EXPECT_TRUE(StampedAs(entries[0], rest) || StampedAs(entries[1], rest)) << rest;
    }
}
