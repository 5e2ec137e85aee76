/*
 * Makes throwaway folders and drives the sqlite3 command-line tool through the shell, so tests can
 * build and read database files without linking SQLite. Scripts go in through a file beside the
 * database and their output comes back through another, while single queries are passed as an
 * argument and read from a pipe. The configuration database joins the two halves: its folder is
 * made first, then the schema and the test's own SQL run as one script.
 */
#include "support/orx_test_workroot.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace orxtest {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string &prefix)
{
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    std::random_device seed;
    std::mt19937_64 rng((static_cast<uint64_t>(seed()) << 32) ^ seed());
    // create_directory reports whether it made the folder: a name taken by a parallel test is
    // never shared, another is drawn.
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
        const fs::path candidate = base / (prefix + "_" + std::to_string(rng() % 1000000000000ULL));
        // An existing folder makes this return false without an error, so the loop draws again;
        // m_path stays empty if all 100 attempts fail.
        if (fs::create_directory(candidate, ec) && !ec)
            m_path = candidate.string();
    }
}

TempDir::~TempDir()
{
    // The variable only has to exist: even an empty value keeps the folder.
    if (m_path.empty() || std::getenv("ORX_TEST_KEEP_WORKROOT"))
        return;
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

bool MakeDirs(const std::string &path)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    // The folder itself decides the result, so one that was already there counts as success.
    return fs::is_directory(path, ec);
}

bool RunSqliteOutput(const std::string &dbPath, const std::string &sql, std::string &output, bool bail)
{
    std::error_code ec;
    const fs::path parent = fs::path(dbPath).parent_path();
    if (!parent.empty())
        fs::create_directories(parent, ec);
    const std::string in = dbPath + ".cli.sql", out = dbPath + ".cli.out";
    {
        // The inner scope closes the stream, which flushes the script to disk before the shell
        // opens it.
        std::ofstream f(in, std::ios::binary);
        f << sql << "\n";
    }
    // 2>&1 must follow the > redirection, or errors would miss the output file.
    const std::string command = std::string("sqlite3 -batch ") + (bail ? "-bail '" : "'") + dbPath + "' < '" + in + "' > '" + out + "' 2>&1";
    const int rc = std::system(command.c_str());
    std::ifstream r(out, std::ios::binary);
    std::stringstream text;
    text << r.rdbuf();
    output = text.str();
    fs::remove(in, ec);
    fs::remove(out, ec);
    return rc == 0;
}

bool RunSqlite(const std::string &dbPath, const std::string &sql)
{
    std::string ignored;
    return RunSqliteOutput(dbPath, sql, ignored, true);
}

std::string QuerySqlite(const std::string &dbPath, const std::string &sql)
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
    // Strips every trailing line end, so "5\n" gives "5" and a query without rows gives an empty
    // string.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

const char *ConfigSchema()
{
    return "CREATE TABLE T_ORX_PARAM_CONFIG(CONFIG_NAME TEXT, CONFIG_VALUE TEXT, NODE_TYPE INTEGER, "
           "NODE_ID INTEGER);"
           "CREATE TABLE T_COMMON_CONFIG(CONFIG_NAME TEXT, CONFIG_VALUE TEXT, NODE_TYPE INTEGER, "
           "NODE_ID INTEGER);";
}

bool WorkRoot::MakeConfigDb(const std::string &sql) const
{
    // The schema comes first so that sql can insert into its tables.
    return MakeDirs(*this / "conf") && RunSqlite(*this / "conf/orx.db", std::string(ConfigSchema()) + sql);
}

const char *WorkRoot::HeartbeatSql()
{
    return "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);"
           "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);";
}

const char *WorkRoot::ListenConnectSql()
{
    return "CREATE TABLE T_LISTEN (NODE_TYPE INTEGER, NODE_ID INTEGER, IP_ADDR VARCHAR, PORT INTEGER);"
           "CREATE TABLE T_CONNECT (NODE_TYPE INTEGER, NODE_ID INTEGER, CONNECT_NODE_TYPE INTEGER, "
           "CONNECT_NODE_ID INTEGER, LOCAL_IP_ADDR VARCHAR, LOCAL_PORT INTEGER);";
}

} // namespace orxtest
