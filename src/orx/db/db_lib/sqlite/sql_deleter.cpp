#include "db/db_lib/sqlite/sql_statement.h"
#include "orx_log.h"

#include <sqlite3.h>

CSqlDeleter::~CSqlDeleter() { SqlFinalize(m_pStmt); }

void CSqlDeleter::Release() { delete this; }

int CSqlDeleter::Prepare()
{
    SqlFinalize(m_pStmt);
    COrxString sql;
    BuildSql(sql);
    // Dropping a condition that could not be built would delete every row.
    if (m_where.IsBroken()) {
        ORX_LOG_WARNING("sql:%s, the condition could not be built.", sql.c_str());
        return -1;
    }
    ORX_LOG_FINE("sql:%s", sql.c_str());
    if (SqlPrepare(m_pHandle, sql, m_pStmt) != 0)
        return -1;
    int position = 0;
    if (m_where.Bind(m_pStmt, position) != 0) {
        SqlFinalize(m_pStmt);
        return -1;
    }
    return 0;
}

int CSqlDeleter::Execute()
{
    if (m_pStmt && sqlite3_step(m_pStmt) == SQLITE_DONE) {
        SqlFinalize(m_pStmt);
        return 0;
    }
    SqlFinalize(m_pStmt);
    ORX_LOG_WARNING("delete execute failed");
    return -1;
}
