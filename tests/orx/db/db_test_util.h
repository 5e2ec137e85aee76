// Temporary databases made and inspected with the sqlite3 command-line tool.
#ifndef TESTS_ORX_DB_DB_TEST_UTIL_H_
#define TESTS_ORX_DB_DB_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/orx_db_test_XXXXXX";
        const char *p = mkdtemp(tmpl);
        path_ = p ? p : "";
    }
    ~TempDir()
    {
        if (!path_.empty())
            std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// Runs sql through the sqlite3 tool on db and returns what it printed (rows as a|b lines).
inline std::string Cli(const std::string &db, const std::string &sql)
{
    std::string in = db + ".cli.sql", out = db + ".cli.out";
    {
        std::ofstream f(in, std::ios::binary);
        f << sql << "\n";
    }
    std::string cmd = "sqlite3 -batch '" + db + "' < '" + in + "' > '" + out + "' 2>&1";
    int rc = std::system(cmd.c_str());
    std::ifstream r(out, std::ios::binary);
    std::stringstream ss;
    ss << r.rdbuf();
    std::remove(in.c_str());
    std::remove(out.c_str());
    if (rc != 0)
        ADD_FAILURE() << "sqlite3 failed on: " << sql << "\n" << ss.str();
    return ss.str();
}

#endif
