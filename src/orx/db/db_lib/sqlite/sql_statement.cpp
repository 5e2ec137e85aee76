#include "db/db_lib/sqlite/sql_statement.h"
#include "orx_log.h"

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
