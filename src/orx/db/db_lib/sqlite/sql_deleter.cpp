/*
 * Runs one delete: Prepare builds the statement and binds its condition, then Execute steps it
 * once and finalizes it on success and failure alike, so each run needs its own Prepare.
 */
#include "orx/db/db_lib/sqlite/sql_statement.h"
#include "orx/log/orx_log.h"

#include <sqlite3.h>

CSqlDeleter::~CSqlDeleter() { SqlFinalize(m_pStmt); }

void CSqlDeleter::Release() { delete this; }

int CSqlDeleter::Prepare()
{
    COrxString sql;
    BuildSql(sql);
    if (SqlPrepareWhere(m_pHandle, sql, m_where.IsBroken(), "", m_pStmt) != 0)
        return -1;
    // Holders raise this before binding, so counting starts at parameter 1.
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
