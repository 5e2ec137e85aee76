#include "orx/db/db_lib/sqlite/sql_statement.h"
#include "orx/log/orx_log.h"

#include <sqlite3.h>

void SqlFinalize(sqlite3_stmt *&stmt)
{
    if (stmt) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
}

int SqlPrepare(sqlite3 *handle, const COrxString &sql, sqlite3_stmt *&stmt)
{
    SqlFinalize(stmt);
    if (sqlite3_prepare_v2(handle, sql.c_str(), static_cast<int>(sql.length()), &stmt, nullptr) != SQLITE_OK) {
        ORX_LOG_WARNING("sqlite3_prepare_v2() failed" ORX_SQL_FULLWIDTH_COMMA " error code:%d, error msg:%s.",
                        sqlite3_errcode(handle), sqlite3_errmsg(handle));
        SqlFinalize(stmt);
        return -1;
    }
    return 0;
}

int SqlPrepareWhere(sqlite3 *handle, const COrxString &sql, bool whereBroken, const char *logTag,
                    sqlite3_stmt *&stmt)
{
    SqlFinalize(stmt);
    // Dropping a condition that could not be built would touch every row.
    if (whereBroken) {
        ORX_LOG_WARNING("sql:%s, the condition could not be built.", sql.c_str());
        return -1;
    }
    // The text only: values travel as parameters and never reach the log.
    ORX_LOG_FINE("%ssql:%s", logTag, sql.c_str());
    return SqlPrepare(handle, sql, stmt);
}
