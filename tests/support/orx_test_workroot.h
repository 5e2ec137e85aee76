// Test fixtures shared by the configuration, persistence and container tests: temporary
// work roots and SQLite files written by the sqlite3 command-line tool.
#ifndef TESTS_SUPPORT_ORX_TEST_WORKROOT_H_
#define TESTS_SUPPORT_ORX_TEST_WORKROOT_H_

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace orxtest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orxconfXXXXXX").string();
        char *made = ::mkdtemp(pattern.data());
        m_path = made ? made : "";
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &Path() const { return m_path; }
    std::string operator/(const std::string &child) const { return m_path + "/" + child; }

private:
    std::string m_path;
};

// Runs SQL text through the sqlite3 tool on the file (created when missing); true on success.
inline bool RunSqlite(const std::string &dbPath, const std::string &sql)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(dbPath).parent_path(), ec);
    const std::string command = "sqlite3 -batch -bail '" + dbPath + "' >/dev/null";
    FILE *pipe = ::popen(command.c_str(), "w");
    if (!pipe)
        return false;
    std::fputs(sql.c_str(), pipe);
    std::fputs("\n", pipe);
    return ::pclose(pipe) == 0;
}

// The output of one query through the sqlite3 tool (rows separated by new lines).
inline std::string QuerySqlite(const std::string &dbPath, const std::string &sql)
{
    const std::string command = "sqlite3 -batch '" + dbPath + "' \"" + sql + "\"";
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return "<popen failed>";
    std::string out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The parameter tables of a node configuration database.
inline const char *ConfigSchema()
{
    return "CREATE TABLE T_ORX_PARAM_CONFIG(CONFIG_NAME TEXT, CONFIG_VALUE TEXT, NODE_TYPE INTEGER, "
           "NODE_ID INTEGER);"
           "CREATE TABLE T_COMMON_CONFIG(CONFIG_NAME TEXT, CONFIG_VALUE TEXT, NODE_TYPE INTEGER, "
           "NODE_ID INTEGER);";
}

} // namespace orxtest

#endif
