// Temporary databases made and inspected with the sqlite3 command-line tool (the shared
// helpers of tests/support, with a gtest failure when the tool fails).
#ifndef TESTS_ORX_DB_DB_TEST_UTIL_H_
#define TESTS_ORX_DB_DB_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <string>

#include "support/orx_test_workroot.h"

using orxtest::TempDir;

// Runs sql through the sqlite3 tool on db and returns what it printed (rows as a|b lines).
inline std::string Cli(const std::string &db, const std::string &sql)
{
    std::string output;
    if (!orxtest::RunSqliteOutput(db, sql, output))
        ADD_FAILURE() << "sqlite3 failed on: " << sql << "\n" << output;
    return output;
}

#endif
