#include "orx/db/db_lib/sqlite/sql_statement.h"
#include "orx/log/orx_log.h"

#include <sqlite3.h>

CSqlUpdater::~CSqlUpdater() { SqlFinalize(m_pStmt); }

void CSqlUpdater::Release() { delete this; }

int CSqlUpdater::Prepare()
{
    COrxString sql;
    BuildSql(sql);
    if (SqlPrepareWhere(m_pHandle, sql, m_where.IsBroken(), "Update sqlite ", m_pStmt) != 0)
        return -1;
    // SET markers come first in the text, then the WHERE markers.
    int position = 0;
    if (m_assignment.Bind(m_pStmt, position) != 0 || m_where.Bind(m_pStmt, position) != 0) {
        SqlFinalize(m_pStmt);
        return -1;
    }
    return 0;
}

int CSqlUpdater::Execute()
{
    if (m_pStmt && sqlite3_step(m_pStmt) == SQLITE_DONE) {
        int changes = sqlite3_changes(m_pHandle);
        SqlFinalize(m_pStmt);
        return changes;
    }
    // A statement whose step failed stays, so the next Execute can step it again.
    ORX_LOG_WARNING("sqlite3_step() failed" ORX_SQL_FULLWIDTH_COMMA " error code:%d, error msg:%s.",
                    sqlite3_errcode(m_pHandle), sqlite3_errmsg(m_pHandle));
    return -1;
}
