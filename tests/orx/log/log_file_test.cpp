// Log files of the daemon: preparation at boot, the size boundary, backups and their names,
// removal and archive of the oldest, and the period switch. Driven with explicit times.
#include "orx/log/orx_log_file.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "support/orx_test_workroot.h"

namespace {

// 2024-05-06 01:02:03 UTC
const int64_t T0 = 1714957323;

class LogFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_tmp.Path().empty());
        root = m_tmp.Path();
        oldTz = getenv("TZ") ? getenv("TZ") : "";
        hadTz = getenv("TZ") != nullptr;
        // Local time far from UTC shows which names are in UTC.
        setenv("TZ", "Asia/Shanghai", 1);
        tzset();
    }
    void TearDown() override
    {
        CLogFileSet::SetListDirForTest(nullptr);
        if (hadTz)
            setenv("TZ", oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    CLogTypeInfo Info(int type, const std::string &name, uint32_t max, int backups)
    {
        CLogTypeInfo i;
        i.m_nType = type;
        i.m_strName = name;
        i.m_strBaseName = "log-1-2-" + Lower(name);
        i.m_strFolder = root + "/log/1-2/" + Lower(name);
        i.m_nMaxFileSize = max;
        i.m_nMaxBackupIndex = backups;
        return i;
    }
    static std::string Lower(std::string s)
    {
        for (char &c : s)
            c = static_cast<char>(tolower(c));
        return s;
    }
    std::vector<std::string> Files(const std::string &dir)
    {
        std::vector<std::string> out;
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.')
                    out.push_back(e->d_name);
            closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::string Read(const std::string &path)
    {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    static void Touch(const std::string &path, const std::string &text = "old")
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    int Prepare(CLogFileSet &set, std::vector<CLogTypeInfo> types)
    {
        std::vector<std::string> unlisted;
        int rc = set.PrepareFiles(types, root, unlisted);
        EXPECT_TRUE(unlisted.empty());
        return rc;
    }

    orxtest::TempDir m_tmp{"orx_logfile"};
    std::string root;
    std::string oldTz;
    bool hadTz = false;
};

TEST_F(LogFiles, NodeTypesKeepTheWorkRootCase)
{
    auto types = OrxNodeLogTypes("/srv/Work/Root", 1831, 1);
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0].m_nType, 1);
    EXPECT_EQ(types[0].m_strName, "RUN");
    EXPECT_EQ(types[0].m_strBaseName, "log-1831-1-run");
    EXPECT_EQ(types[0].m_strFolder, "/srv/Work/Root/log/1831-1/run");
    EXPECT_EQ(types[1].m_strName, "INTERFACE");
    EXPECT_EQ(types[1].m_strFolder, "/srv/Work/Root/log/1831-1/interface");
    EXPECT_EQ(types[2].m_strBaseName, "log-1831-1-statistic");
    for (const auto &t : types) {
        EXPECT_EQ(t.m_nMaxFileSize, 20u * 1024 * 1024);
        EXPECT_EQ(t.m_nMaxBackupIndex, 20);
        EXPECT_EQ(t.m_nBufferedIoGrade, LOG_GRADE_WARNING);
    }
    EXPECT_EQ(OrxNodeLogTypes("/w/", -3, 7)[0].m_strFolder, "/w/log/-3-7/run");
    EXPECT_EQ(OrxNodeLogTypes("", 1, 2)[2].m_strFolder, "./log/1-2/statistic");
}

TEST_F(LogFiles, PrepareOpensFilesAndSetsGrades)
{
    CLogFileSet set;
    EXPECT_EQ(set.GetGrade(1), LOG_GRADE_ERROR);
    ASSERT_EQ(Prepare(set, OrxNodeLogTypes(root, 1831, 1)), 0);
    for (int t = 1; t <= 3; ++t) {
        EXPECT_EQ(set.GetGrade(t), LOG_GRADE_WARNING);
        EXPECT_NE(set.Record(t).m_hFile, ACE_INVALID_HANDLE);
    }
    EXPECT_EQ(set.Record(1).m_strPath, root + "/log/1831-1/run/log-1831-1-run.log");
    EXPECT_EQ(access(set.Record(3).m_strPath.c_str(), F_OK), 0);
    EXPECT_EQ(set.ArchiveFolder(), root + "/log_archive/");
}

TEST_F(LogFiles, NoWorkRootMeansTheCurrentDirectory)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);
    {
        CLogFileSet set;
        std::vector<std::string> unlisted;
        EXPECT_EQ(set.PrepareFiles(OrxNodeLogTypes("", 1, 2), "", unlisted), 0);
        EXPECT_EQ(set.ArchiveFolder(), "./log_archive/");
    }
    EXPECT_EQ(access((root + "/log/1-2/run/log-1-2-run.log").c_str(), F_OK), 0);
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(LogFiles, BadTypesAndUnopenableFilesFail)
{
    {
        CLogFileSet set;
        EXPECT_EQ(Prepare(set, {Info(0, "X", 100, 1)}), -1);
        EXPECT_EQ(Prepare(set, {Info(1, "RUN", 100, 1), Info(1, "RUN", 100, 1)}), -1);
        EXPECT_EQ(set.Record(1).m_nType, 1); // prepared so far stays
    }
    Touch(root + "/blocker");
    CLogFileSet set;
    CLogTypeInfo bad = Info(2, "INTERFACE", 100, 1);
    bad.m_strFolder = root + "/blocker/sub";
    EXPECT_EQ(Prepare(set, {Info(1, "RUN", 100, 1), bad}), -1);
    EXPECT_EQ(set.Record(1).m_hFile, ACE_INVALID_HANDLE); // all closed
}

TEST_F(LogFiles, SizeBoundary)
{
    CLogFileSet set;
    ASSERT_EQ(Prepare(set, {Info(1, "RUN", 1000, 3)}), 0);
    std::string dir = root + "/log/1-2/run";
    std::string block(990, 'a');
    EXPECT_EQ(set.Write(1, block.data(), 990, T0), 990);
    EXPECT_EQ(set.Write(1, "0123456789", 10, T0), 10); // exactly full: kept
    EXPECT_EQ(Files(dir), std::vector<std::string>{"log-1-2-run.log"});
    EXPECT_EQ(set.Record(1).m_nCurSize, 1000u);
    EXPECT_EQ(set.Write(1, "x", 1, T0), 1); // one byte more: backed up
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"log-1-2-run.log", "log-1-2-run_20240506010203.log"}));
    EXPECT_EQ(set.Record(1).m_nCurSize, 0u);
    EXPECT_EQ(Read(dir + "/log-1-2-run_20240506010203.log").size(), 1001u);
    EXPECT_EQ(Read(dir + "/log-1-2-run.log"), "");
    EXPECT_EQ(set.Record(1).m_tLastBackup, T0);
    EXPECT_EQ(set.Record(1).m_nLastBackupHour, 1); // UTC hour, not Shanghai's 9
    EXPECT_EQ(set.Write(1, "after", 5, T0), 5);
    EXPECT_EQ(Read(dir + "/log-1-2-run.log"), "after");
    // Unknown types and unused records drop the block.
    EXPECT_EQ(set.Write(2, "x", 1, T0), -1);
    EXPECT_EQ(set.Write(7, "x", 1, T0), -1);
}

TEST_F(LogFiles, AppendedLinesKeepTheBoundariesOfSeparateWrites)
{
    CLogFileSet set;
    ASSERT_EQ(Prepare(set, {Info(1, "RUN", 1000, 3)}), 0);
    std::string dir = root + "/log/1-2/run";
    std::string block(990, 'a');
    EXPECT_EQ(set.Append(1, block.data(), 990, T0), 990);
    EXPECT_EQ(set.Append(1, "0123456789", 10, T0), 10);
    EXPECT_EQ(Read(dir + "/log-1-2-run.log"), ""); // waiting to go out together
    set.FlushPending();
    EXPECT_EQ(Read(dir + "/log-1-2-run.log").size(), 1000u);
    EXPECT_EQ(set.Append(1, "x", 1, T0), 1);
    EXPECT_EQ(Read(dir + "/log-1-2-run_20240506010203.log").size(), 1001u);
    EXPECT_EQ(set.Record(1).m_nCurSize, 0u);

    // A pending text never passes its limit, and a line longer than it goes out directly.
    std::string line(1000, 'b');
    CLogConfigChangeInfo big;
    big.m_strLogTypeName = "RUN";
    big.m_nMaxFileSize = 1u << 30;
    big.m_nMaxBackupIndex = 3;
    set.ApplyChange(big);
    for (int i = 0; i < 70; ++i)
        set.Append(1, line.data(), 1000, T0);
    EXPECT_EQ(Read(dir + "/log-1-2-run.log").size(), 65000u);
    std::string huge(CLogFileSet::PENDING_LIMIT + 1, 'c');
    set.Append(1, huge.data(), static_cast<uint32_t>(huge.size()), T0);
    EXPECT_EQ(Read(dir + "/log-1-2-run.log").size(), 70000u + huge.size());
    set.Append(1, "tail", 4, T0);
    set.CloseAll(); // closing writes what waits
    EXPECT_EQ(Read(dir + "/log-1-2-run.log").size(), 70004u + huge.size());
    EXPECT_EQ(set.Record(1).m_nCurSize, 70004u + huge.size());
}

TEST_F(LogFiles, SizeOfAnEarlierRunCounts)
{
    std::string dir = root + "/log/1-2/run";
    ASSERT_TRUE(orxtest::MakeDirs(dir));
    Touch(dir + "/log-1-2-run.log", std::string(995, 'z'));
    CLogFileSet set;
    ASSERT_EQ(Prepare(set, {Info(1, "RUN", 1000, 3)}), 0);
    EXPECT_EQ(set.Record(1).m_nCurSize, 995u);
    set.Write(1, "123456", 6, T0);
    EXPECT_EQ(set.Record(1).m_backups.size(), 1u);
}

TEST_F(LogFiles, TwoBackupsInOneSecond)
{
    CLogFileSet set;
    ASSERT_EQ(Prepare(set, {Info(1, "RUN", 4, 5)}), 0);
    set.Write(1, "12345", 5, T0);
    set.Write(1, "12345", 5, T0);
    set.Write(1, "12345", 5, T0);
    std::string dir = root + "/log/1-2/run";
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"log-1-2-run.log", "log-1-2-run_20240506010203.log",
                                                    "log-1-2-run_20240506010204.log",
                                                    "log-1-2-run_20240506010205.log"}));
    EXPECT_EQ(set.Record(1).m_tLastBackup, T0 + 2);
}

TEST_F(LogFiles, MaximumBackupIndexZeroRestartsTheFile)
{
    CLogFileSet set;
    ASSERT_EQ(Prepare(set, {Info(1, "RUN", 4, 0)}), 0);
    EXPECT_EQ(set.Write(1, "12345", 5, T0), 5);
    EXPECT_EQ(set.Write(1, "ab", 2, T0), 2);
    std::string dir = root + "/log/1-2/run";
    EXPECT_EQ(Files(dir), std::vector<std::string>{"log-1-2-run.log"});
    EXPECT_EQ(Read(dir + "/log-1-2-run.log"), "ab");
}

TEST_F(LogFiles, EarlierBackupsAreFoundSortedAndTheOldestGoesFirst)
{
    std::string dir = root + "/log/1-2/run";
    ASSERT_TRUE(orxtest::MakeDirs(dir));
    // 20 backups of an earlier run, created out of order.
    for (int i = 20; i >= 1; --i) {
        char name[64];
        snprintf(name, sizeof name, "/log-1-2-run_202301%02d000000.log", i);
        Touch(dir + name, "backup " + std::to_string(i));
    }
    Touch(dir + "/log-1-2-run.log");  // the current file: not a backup
    Touch(dir + "/other.log");        // another base name
    Touch(dir + "/log-");             // 4 characters
    CLogFileSet set;
    ASSERT_EQ(Prepare(set, {Info(1, "RUN", 4, 20)}), 0);
    const auto &b = set.Record(1).m_backups;
    ASSERT_EQ(b.size(), 20u);
    EXPECT_TRUE(std::is_sorted(b.begin(), b.end()));
    EXPECT_EQ(b.front(), dir + "/log-1-2-run_20230101000000.log");

    set.Write(1, "12345", 5, T0);
    EXPECT_EQ(b.size(), 20u);
    EXPECT_EQ(access((dir + "/log-1-2-run_20230101000000.log").c_str(), F_OK), -1);
    EXPECT_EQ(b.back(), dir + "/log-1-2-run_20240506010203.log");

    // Lowering the index still removes one file per backup.
    CLogConfigChangeInfo change;
    change.m_strLogTypeName = "RUN";
    change.m_nMaxFileSize = 4;
    change.m_nMaxBackupIndex = 5;
    change.m_nLogGrade = 3;
    set.ApplyChange(change);
    set.Write(1, "12345", 5, T0 + 10);
    EXPECT_EQ(b.size(), 20u);
    EXPECT_EQ(b.front(), dir + "/log-1-2-run_20230103000000.log");
    EXPECT_EQ(access((dir + "/log-1-2-run_20230102000000.log").c_str(), F_OK), -1);
    // No archive: nothing kept elsewhere.
    EXPECT_TRUE(Files(root + "/log_archive").empty());
}

TEST_F(LogFiles, ArchiveKeepsTheRemovedBackup)
{
    std::string dir = root + "/log/1-2/run";
    ASSERT_TRUE(orxtest::MakeDirs(dir));
    Touch(dir + "/log-1-2-run_20230101000000.log", "the oldest lines\r\n");
    CLogFileSet set;
    ASSERT_EQ(Prepare(set, {Info(1, "RUN", 4, 1)}), 0);
    EXPECT_FALSE(set.StartPeriod(T0, 1, false, 0, 0));
    // A stale archive file of that name, longer than the backup, is replaced whole.
    Touch(root + "/log_archive/log-1-2-run_20230101000000.log", std::string(5000, 'q'));
    set.Write(1, "12345", 5, T0);
    EXPECT_EQ(Read(root + "/log_archive/log-1-2-run_20230101000000.log"), "the oldest lines\r\n");
    EXPECT_EQ(access((dir + "/log-1-2-run_20230101000000.log").c_str(), F_OK), -1);
}

TEST_F(LogFiles, ParameterChangesMatchTheNameExactly)
{
    CLogFileSet set;
    ASSERT_EQ(Prepare(set, OrxNodeLogTypes(root, 1, 2)), 0);
    CLogConfigChangeInfo change;
    change.m_strLogTypeName = "run";
    change.m_nMaxFileSize = 10;
    change.m_nMaxBackupIndex = 1;
    change.m_nLogGrade = 7;
    set.ApplyChange(change);
    EXPECT_EQ(set.GetGrade(1), LOG_GRADE_WARNING);
    EXPECT_EQ(set.Record(1).m_nMaxFileSize, 20u * 1024 * 1024);
    change.m_strLogTypeName = "INTERFACE";
    set.ApplyChange(change);
    EXPECT_EQ(set.GetGrade(2), 7); // taken as it is
    EXPECT_EQ(set.Record(2).m_nMaxFileSize, 10u);
    EXPECT_EQ(set.Record(2).m_nMaxBackupIndex, 1);
}

TEST_F(LogFiles, PeriodSwitch)
{
    CLogFileSet set;
    ASSERT_EQ(Prepare(set, {Info(1, "RUN", 1000, 5), Info(2, "INTERFACE", 1000, 5)}), 0);
    EXPECT_FALSE(set.StartPeriod(T0, 0, false, 1, 1)); // key missing: no period rotation
    EXPECT_FALSE(set.StartPeriod(T0, 0, true, 0, 1));  // switched off
    EXPECT_FALSE(set.StartPeriod(T0, 0, true, 1, 0));  // no period
    ASSERT_TRUE(set.StartPeriod(T0, 0, true, 1, 2));
    // T0 is 2024-05-06 09:02:03 in Shanghai: tomorrow 03:00 is 2024-05-06 19:00 UTC; then
    // two days and one hour later.
    const int64_t anchor = 1715022000;
    EXPECT_EQ(set.NextDueTime(), anchor + 2 * 86400 + 3600);

    set.Write(1, "run line\r\n", 10, T0);
    set.PeriodCheck(set.NextDueTime() - 1);
    EXPECT_TRUE(set.Record(1).m_backups.empty());

    const int64_t due = set.NextDueTime();
    set.PeriodCheck(due);
    EXPECT_EQ(set.Record(1).m_backups.size(), 1u);
    EXPECT_TRUE(set.Record(2).m_backups.empty()); // empty file: no backup
    EXPECT_EQ(set.NextDueTime(), due + 2 * 86400);
    EXPECT_EQ(Read(set.Record(1).m_backups[0]), "run line\r\n");
    set.Write(1, "next\r\n", 6, due + 5);
    EXPECT_EQ(Read(set.Record(1).m_strPath), "next\r\n");

    // Not yet due again.
    set.PeriodCheck(due + 86400);
    EXPECT_EQ(set.Record(1).m_backups.size(), 1u);
}

TEST_F(LogFiles, PeriodCheckLeavesAFreshMidnightBackupAlone)
{
    CLogFileSet set;
    ASSERT_EQ(Prepare(set, {Info(1, "RUN", 4, 5)}), 0);
    ASSERT_TRUE(set.StartPeriod(T0, 0, true, 1, 1));
    const int64_t due = set.NextDueTime();
    // A size backup at 00:00:30 UTC, shortly before a check that is overdue.
    const int64_t midnight = due - due % 86400 + 86400 + 30;
    set.Write(1, "12345", 5, midnight);
    ASSERT_EQ(set.Record(1).m_nLastBackupHour, 0);
    set.Write(1, "ab", 2, midnight);
    set.PeriodCheck(midnight + 100);
    EXPECT_EQ(set.Record(1).m_backups.size(), 1u);
    // An older one at that hour does not hold the next check back.
    set.PeriodCheck(midnight + 86400 + 3661);
    EXPECT_EQ(set.Record(1).m_backups.size(), 2u);
}

int FailInterface(const std::string &folder, std::vector<std::string> &names)
{
    if (folder.find("interface") != std::string::npos)
        return -1;
    names.push_back("log-1-2-run_20230101000000.log");
    return 0;
}

TEST_F(LogFiles, UnlistableFolderDoesNotStopTheOtherTypes)
{
    CLogFileSet::SetListDirForTest(&FailInterface);
    CLogFileSet set;
    std::vector<std::string> unlisted;
    ASSERT_EQ(set.PrepareFiles(OrxNodeLogTypes(root, 1, 2), root, unlisted), 0);
    ASSERT_EQ(unlisted.size(), 1u);
    EXPECT_NE(unlisted[0].find("interface"), std::string::npos);
    for (int t = 1; t <= 3; ++t)
        EXPECT_NE(set.Record(t).m_hFile, ACE_INVALID_HANDLE) << t;
    EXPECT_EQ(set.Record(1).m_backups.size(), 1u);
    EXPECT_EQ(set.ArchiveFolder(), root + "/log_archive/");
}

// /dev/full stands for a full disk: every write fails with ENOSPC.
TEST_F(LogFiles, LinesLostToAFullDiskAreCountedOnceWritingWorksAgain)
{
    CLogFileSet set;
    std::vector<std::string> unlisted;
    ASSERT_EQ(set.PrepareFiles(OrxNodeLogTypes(root, 1, 2), root, unlisted), 0);
    CLogFileRecord &r = set.Record(1);
    const ACE_HANDLE good = r.m_hFile;
    r.m_hFile = ::open("/dev/full", O_WRONLY);
    ASSERT_NE(r.m_hFile, ACE_INVALID_HANDLE);
    const std::string lost = "lost line\r\n";
    for (int i = 0; i < 3; ++i)
        set.Append(1, lost.data(), static_cast<uint32_t>(lost.size()), T0);
    set.FlushPending();
    EXPECT_EQ(set.Write(1, lost.data(), static_cast<uint32_t>(lost.size()), T0), -1);
    ::close(r.m_hFile);
    r.m_hFile = good;

    const std::string back = "back again\r\n";
    set.Append(1, back.data(), static_cast<uint32_t>(back.size()), T0);
    set.FlushPending();
    set.Append(1, back.data(), static_cast<uint32_t>(back.size()), T0);
    set.FlushPending();
    const std::string path = r.m_strPath;
    set.CloseAll();

    const std::string text = Read(path);
    EXPECT_EQ(text.find("lost line"), std::string::npos);
    const size_t warning = text.find(", WARNING, orx_log_file.cpp,");
    ASSERT_NE(warning, std::string::npos) << text;
    EXPECT_NE(text.find(": 4 log lines could not be written", warning), std::string::npos) << text;
    EXPECT_EQ(text.find(", WARNING,", warning + 1), std::string::npos) << "reported once: " << text;
    EXPECT_LT(text.find("back again"), warning) << "said after the write that worked";
}

} // namespace
