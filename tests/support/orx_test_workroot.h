// Test fixtures shared by every test that needs files: temporary folders on std::filesystem,
// node work roots with a configuration database, and SQLite files written and read by the
// sqlite3 command-line tool.
#ifndef TESTS_SUPPORT_ORX_TEST_WORKROOT_H_
#define TESTS_SUPPORT_ORX_TEST_WORKROOT_H_

#include <string>

namespace orxtest {

// A fresh folder under the system's temporary folder (TMPDIR honoured), removed with
// everything in it; ORX_TEST_KEEP_WORKROOT keeps it for a look at its files.
class TempDir {
public:
    explicit TempDir(const std::string &prefix = "orxtest");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &Path() const { return m_path; }
    std::string operator/(const std::string &child) const { return m_path + "/" + child; }

private:
    std::string m_path;
};

// Makes the folder and its parents; true when it exists afterwards.
bool MakeDirs(const std::string &path);

// Runs SQL text through the sqlite3 tool on the file (folders and file created when missing);
// true on success.
bool RunSqlite(const std::string &dbPath, const std::string &sql);
// As RunSqlite, and everything the tool printed (rows as a|b lines, errors) goes to output;
// with bail the tool stops at the first failing statement.
bool RunSqliteOutput(const std::string &dbPath, const std::string &sql, std::string &output, bool bail = false);
// The output of one query through the sqlite3 tool (rows separated by new lines, the last
// line end removed).
std::string QuerySqlite(const std::string &dbPath, const std::string &sql);

// The parameter tables of a node configuration database.
const char *ConfigSchema();

// A node work root: a temporary folder whose conf/orx.db holds the configuration tables plus
// what the test adds.
class WorkRoot : public TempDir {
public:
    explicit WorkRoot(const std::string &prefix = "orxroot") : TempDir(prefix) {}
    // Makes conf/orx.db from ConfigSchema() plus sql; true on success.
    bool MakeConfigDb(const std::string &sql) const;
    // The heartbeat settings every node needs to boot.
    static const char *HeartbeatSql();
    // Empty T_LISTEN and T_CONNECT tables: a node reads both at boot.
    static const char *ListenConnectSql();
};

} // namespace orxtest

#endif
