/*
 * Runs a built SELECT on SQLite and hands its rows to a reader. Reader() builds the text, refuses
 * a broken condition, prepares, binds and makes the first step itself, so the reader it returns
 * already stands on the first row or at the end. Until the reader takes the statement over, a
 * failure finalizes it here and gives an empty reader.
 */
#include "orx/db/db_lib/sqlite/sql_reader.h"
#include "orx/db/db_lib/sqlite/sql_statement.h"
#include "orx/log/orx_log.h"

#include <sqlite3.h>

#include <cstdio>
#include <new>

void CSqlSelector::AppendLimit(COrxString &sql)
{
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, " LIMIT %d", m_nLimit);
    sql.append(buf, static_cast<unsigned>(n));
    // SQLite takes OFFSET only after a LIMIT, so it is added here: 10 and 20 give " LIMIT 10
    // OFFSET 20".
    if (m_nOffset > 0) {
        n = std::snprintf(buf, sizeof buf, " OFFSET %d", m_nOffset);
        sql.append(buf, static_cast<unsigned>(n));
    }
}

CDBReader CSqlSelector::Reader()
{
    COrxString sql;
    BuildSql(sql);
    // Dropping a condition that could not be built would select every row.
    if (HasBrokenCriterion()) {
        ORX_LOG_WARNING("sql:%s, the condition could not be built.", sql.c_str());
        return CDBReader();
    }
    // The text only: values travel as parameters and never reach the log.
    ORX_LOG_FINE("sql:%s", sql.c_str());
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_pHandle, sql.c_str(), static_cast<int>(sql.length()), &stmt, nullptr) != SQLITE_OK) {
        ORX_LOG_WARNING("sql:%s, sqlite3_prepare_v2() failed" ORX_SQL_FULLWIDTH_COMMA " error code:%d, error msg:%s.",
                        sql.c_str(), sqlite3_errcode(m_pHandle), sqlite3_errmsg(m_pHandle));
        if (stmt)
            sqlite3_finalize(stmt);
        return CDBReader();
    }
    int position = 0;
    if (BindValues(stmt, position) != 0) {
        ORX_LOG_WARNING("sql:%s, Bind Parameter failed", sql.c_str());
        sqlite3_finalize(stmt);
        return CDBReader();
    }
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        ORX_LOG_WARNING("sqlite3_step() failed" ORX_SQL_FULLWIDTH_COMMA " error code:%d, error msg:%s.",
                        sqlite3_errcode(m_pHandle), sqlite3_errmsg(m_pHandle));
        sqlite3_finalize(stmt);
        return CDBReader();
    }
    CSqlReader *reader = new (std::nothrow) CSqlReader(m_pHandle, stmt, 0, rc == SQLITE_DONE);
    if (!reader) {
        sqlite3_finalize(stmt);
        return CDBReader();
    }
    // An empty result still gives a valid reader, with status -1 instead of 0.
    return CDBReader(reader, rc == SQLITE_ROW ? 0 : -1);
}
