#include "db/db_lib/sqlite/sql_statement.h"
#include "orx_log.h"

#include <sqlite3.h>

CSqlDeleter::~CSqlDeleter()
{
    if (m_pStmt)
        sqlite3_finalize(m_pStmt);
}

void CSqlDeleter::Release() { delete this; }

int CSqlDeleter::Prepare()
{
    if (m_pStmt) {
        sqlite3_finalize(m_pStmt);
        m_pStmt = nullptr;
    }
    COrxString sql;
    BuildSql(sql);
    // Dropping a condition that could not be built would delete every row.
    if (m_where.IsBroken()) {
        ORX_LOG_WARNING("sql:%s, the condition could not be built.", sql.c_str());
        return -1;
    }
    ORX_LOG_FINE("sql:%s", sql.c_str());
    if (sqlite3_prepare_v2(m_pHandle, sql.c_str(), static_cast<int>(sql.length()), &m_pStmt, nullptr) != SQLITE_OK) {
        ORX_LOG_WARNING("sqlite3_prepare_v2() failed" ORX_SQL_FULLWIDTH_COMMA " error code:%d, error msg:%s.",
                        sqlite3_errcode(m_pHandle), sqlite3_errmsg(m_pHandle));
        if (m_pStmt)
            sqlite3_finalize(m_pStmt);
        m_pStmt = nullptr;
        return -1;
    }
    int position = 0;
    if (m_where.Bind(m_pStmt, position) != 0) {
        sqlite3_finalize(m_pStmt);
        m_pStmt = nullptr;
        return -1;
    }
    return 0;
}

int CSqlDeleter::Execute()
{
    if (m_pStmt && sqlite3_step(m_pStmt) == SQLITE_DONE) {
        sqlite3_finalize(m_pStmt);
        m_pStmt = nullptr;
        return 0;
    }
    if (m_pStmt) {
        sqlite3_finalize(m_pStmt);
        m_pStmt = nullptr;
    }
    ORX_LOG_WARNING("delete execute failed");
    return -1;
}
