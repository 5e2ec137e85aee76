#include "orx/db/db_lib/sqlite/sql_reader.h"

#include "orx/db/db_lib/sqlite/sql_statement.h"
#include "orx/log/orx_log.h"

#include <sqlite3.h>

CSqlReader::CSqlReader(sqlite3 *handle, sqlite3_stmt *stmt, int column, bool end)
    : m_pHandle(handle), m_pStmt(stmt), m_nColumn(column),
      m_nColumns(stmt && !end ? sqlite3_column_count(stmt) : 0), m_bEnd(end)
{
}

void CSqlReader::Release()
{
    if (m_pStmt)
        Close();
    delete this;
}

void CSqlReader::Close()
{
    if (m_pStmt) {
        sqlite3_finalize(m_pStmt);
        m_pStmt = nullptr;
    }
    m_nColumns = 0;
}

inline int CSqlReader::NextColumn()
{
    const int column = m_nColumn++;
    // SQLite leaves the column reads undefined once the statement has ended and for columns
    // the row does not have: m_nColumns is 0 without a current row.
    return static_cast<unsigned>(column) < static_cast<unsigned>(m_nColumns) ? column : -1;
}

inline bool CSqlReader::NextText(const char *&text, int &len)
{
    int column = NextColumn();
    if (column < 0)
        return false;
    text = reinterpret_cast<const char *>(sqlite3_column_text(m_pStmt, column));
    if (!text)
        return false;
    len = sqlite3_column_bytes(m_pStmt, column);
    return true;
}

int CSqlReader::Get(ORX_CODEC::COrxBlob *) { return 0; }

int CSqlReader::Get(COrxString *v)
{
    const char *text;
    int len;
    if (!NextText(text, len))
        return -1;
    v->assign(text, static_cast<unsigned>(len));
    return 0;
}

int CSqlReader::Get(CDBDateTime *v)
{
    const char *text;
    int len;
    if (!NextText(text, len))
        return -1;
    v->Release();
    v->FlushDateTime(text, len);
    return 0;
}

int CSqlReader::Get(CDBDate *v)
{
    const char *text;
    int len;
    if (!NextText(text, len))
        return -1;
    v->Release();
    v->FlushDate(text, len);
    return 0;
}

int CSqlReader::Get(CDBTime *v)
{
    const char *text;
    int len;
    if (!NextText(text, len))
        return -1;
    v->Release();
    v->FlushTime(text, len);
    return 0;
}

// Numbers past the end read as SQLite reads a NULL column: 0.
#define ORX_SQL_GET_NUM(T, call)          \
    int CSqlReader::Get(T *v)             \
    {                                     \
        int column = NextColumn();        \
        if (column < 0) {                 \
            *v = 0;                       \
            return -1;                    \
        }                                 \
        *v = static_cast<T>(call(m_pStmt, column)); \
        return 0;                         \
    }
ORX_SQL_GET_NUM(double, sqlite3_column_double)
ORX_SQL_GET_NUM(unsigned char, sqlite3_column_int)
ORX_SQL_GET_NUM(signed char, sqlite3_column_int)
ORX_SQL_GET_NUM(unsigned short, sqlite3_column_int)
ORX_SQL_GET_NUM(short, sqlite3_column_int)
ORX_SQL_GET_NUM(unsigned int, sqlite3_column_int)
ORX_SQL_GET_NUM(int, sqlite3_column_int)
ORX_SQL_GET_NUM(unsigned long long, sqlite3_column_int64)
ORX_SQL_GET_NUM(long long, sqlite3_column_int64)
#undef ORX_SQL_GET_NUM

int CSqlReader::Fetch()
{
    if (m_bEnd)
        return 1;
    if (!m_pStmt)
        return -1;
    m_nColumn = 0;
    int rc = sqlite3_step(m_pStmt);
    // SQLite prepares a statement again (and may change its columns) only before its first
    // row, so the count is read again only after a step without a row: a failed step restarts.
    if (rc == SQLITE_ROW) {
        if (m_nColumns == 0)
            m_nColumns = sqlite3_column_count(m_pStmt);
        return 0;
    }
    m_nColumns = 0;
    if (rc == SQLITE_DONE) {
        m_bEnd = true;
        return 0;
    }
    ORX_LOG_WARNING("sqlite3_step() failed" ORX_SQL_FULLWIDTH_COMMA " error code:%d, error msg:%s.",
                    sqlite3_errcode(m_pHandle), sqlite3_errmsg(m_pHandle));
    return -1;
}
