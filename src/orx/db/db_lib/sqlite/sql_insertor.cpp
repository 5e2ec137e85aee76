/*
 * Gathers the values of one row and runs them through an insert statement that is kept from row to
 * row. Each operator<< stores a value together with the function that will bind it; Prepare then
 * refreshes the SQL text, and Execute binds the values in the order they were added and steps
 * once. Strings and dates are held by address, even when passed by reference, so the caller's
 * objects must stay alive until Execute returns. For each row the order is values, Prepare,
 * Execute.
 */
#include "orx/db/db_lib/sqlite/sql_column.h"
#include "orx/db/db_lib/sqlite/sql_statement.h"
#include "orx/log/orx_log.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// ---------------------------------------------------------------- pending values over a buffer

void CSqlDate::Get(int16_t &year, uint8_t &month, uint8_t &day)
{
    // Reads by fixed offsets: in "2024-03-07" the year starts at 0, the month at 5 and the day at
    // 8, and atoi stops at each dash. The year must therefore have four digits.
    year = static_cast<int16_t>(std::atoi(m_pBuf));
    month = static_cast<uint8_t>(std::atoi(m_pBuf + 5));
    day = static_cast<uint8_t>(std::atoi(m_pBuf + 8));
}

void CSqlTime::Get(uint8_t &hour, uint8_t &minute, uint8_t &second)
{
    // In "09:05:30" the fields start at 0, 3 and 6. atoi reads decimal, so the leading zero of
    // "09" does no harm.
    hour = static_cast<uint8_t>(std::atoi(m_pBuf));
    minute = static_cast<uint8_t>(std::atoi(m_pBuf + 3));
    second = static_cast<uint8_t>(std::atoi(m_pBuf + 6));
}

// ---------------------------------------------------------------- value binders

namespace {

// L selects the SqlBindValue overload. The number is taken from m_nSigned, so this binder belongs
// only to values made by Signed.
template <class L>
int BindSigned(sqlite3_stmt *stmt, int position, const CSqlInsertValue &v)
{
    return SqlBindValue(stmt, position, static_cast<L>(v.m_nSigned));
}

template <class L>
int BindUnsigned(sqlite3_stmt *stmt, int position, const CSqlInsertValue &v)
{
    return SqlBindValue(stmt, position, static_cast<L>(v.m_nUnsigned));
}

int BindDouble(sqlite3_stmt *stmt, int position, const CSqlInsertValue &v)
{
    return SqlBindValue(stmt, position, v.m_dValue);
}

// The object is read when the row is executed, not when it was added. The cast back from the
// untyped pointer is correct because Object sets binder and pointer with the same T.
template <class T>
int BindObject(sqlite3_stmt *stmt, int position, const CSqlInsertValue &v)
{
    return SqlBindValue(stmt, position, *static_cast<const T *>(v.m_pObject));
}

// The text is written into the date object's own buffer and bound with SQLITE_STATIC, so SQLite
// reads that buffer without copying it. It must stay unchanged until the step is over and the
// binding is cleared.
template <>
int BindObject<CDBDateTime>(sqlite3_stmt *stmt, int position, const CSqlInsertValue &v)
{
    const auto *p = static_cast<const CDBDateTime *>(v.m_pObject);
    char *buf = p->GetBuf();
    int n = std::snprintf(buf, CDBDateTime::BUF_SIZE, "%04d-%02d-%02d %02d:%02d:%02d", p->GetYear(), p->GetMon(),
                          p->GetDay(), p->GetHour(), p->GetMinute(), p->GetSecond());
    return sqlite3_bind_text(stmt, position, buf, n, SQLITE_STATIC);
}

template <>
int BindObject<CDBDate>(sqlite3_stmt *stmt, int position, const CSqlInsertValue &v)
{
    const auto *p = static_cast<const CDBDate *>(v.m_pObject);
    char *buf = p->GetBuf();
    // A year of 987 with month 12 gives "987-12-07", nine characters; offset 5 would then read the
    // month as 2, hence the length check below.
    int n = std::snprintf(buf, CDBDate::BUF_SIZE, "%d-%02d-%02d", p->GetYear(), p->GetMon(), p->GetDay());
    int rc = sqlite3_bind_text(stmt, position, buf, n, SQLITE_STATIC);
    // The buffer now holds the date; reading it back must give the same fields, which the
    // fixed positions only do for the 10-character form.
    if (n == 10)
        const_cast<CDBDate *>(p)->SetDBDateImpl(new (std::nothrow) CSqlDate(buf));
    return rc;
}

template <>
int BindObject<CDBTime>(sqlite3_stmt *stmt, int position, const CSqlInsertValue &v)
{
    const auto *p = static_cast<const CDBTime *>(v.m_pObject);
    char *buf = p->GetBuf();
    int n = std::snprintf(buf, CDBTime::BUF_SIZE, "%02d:%02d:%02d", p->GetHour(), p->GetMinute(), p->GetSecond());
    int rc = sqlite3_bind_text(stmt, position, buf, n, SQLITE_STATIC);
    // Eight characters means that every field took two digits, the layout CSqlTime reads back by
    // offset.
    if (n == 8)
        const_cast<CDBTime *>(p)->SetDBTimeImpl(new (std::nothrow) CSqlTime(buf));
    return rc;
}

// Stores the address only, and p must not be null because the binder dereferences it.
template <class T>
CSqlInsertValue Object(const T *p)
{
    CSqlInsertValue v;
    v.m_pBind = &BindObject<T>;
    v.m_pObject = p;
    return v;
}

template <class L>
CSqlInsertValue Signed(long long n)
{
    CSqlInsertValue v;
    v.m_pBind = &BindSigned<L>;
    v.m_nSigned = n;
    return v;
}

// Sets m_nUnsigned, the member BindUnsigned reads; mixing the signed and unsigned pairs would bind
// a member that was not set here.
template <class L>
CSqlInsertValue Unsigned(unsigned long long n)
{
    CSqlInsertValue v;
    v.m_pBind = &BindUnsigned<L>;
    v.m_nUnsigned = n;
    return v;
}

CSqlInsertValue Double(double d)
{
    CSqlInsertValue v;
    v.m_pBind = &BindDouble;
    v.m_dValue = d;
    return v;
}

} // namespace

// ---------------------------------------------------------------- CSqlInsertor

CSqlInsertor::~CSqlInsertor()
{
    if (m_pStmt)
        sqlite3_finalize(m_pStmt);
}

void CSqlInsertor::Release() { delete this; }

void CSqlInsertor::Add(const CSqlInsertValue &value)
{
    try {
        m_vValues.push_back(value);
    } catch (const std::bad_alloc &) {
    }
}

void CSqlInsertor::AddStatic(const CSqlInsertValue &value)
{
    // Marks the row as holding text that SQLite uses in place, which tells Execute to clear the
    // bindings after the step.
    m_bStaticBound = true;
    Add(value);
}

void CSqlInsertor::operator<<(ORX_CODEC::COrxBlob &) {}
void CSqlInsertor::operator<<(const COrxString *v) { Add(Object(v)); }
// Despite the reference, the string is not copied here: a temporary would be gone if Execute ran
// in a later statement.
void CSqlInsertor::operator<<(const COrxString &v) { Add(Object(&v)); }
void CSqlInsertor::operator<<(const CDBDateTime *v) { AddStatic(Object(v)); }
void CSqlInsertor::operator<<(const CDBDateTime &v) { AddStatic(Object(&v)); }
void CSqlInsertor::operator<<(const CDBDate *v) { AddStatic(Object(v)); }
void CSqlInsertor::operator<<(const CDBDate &v) { AddStatic(Object(&v)); }
void CSqlInsertor::operator<<(const CDBTime *v) { AddStatic(Object(v)); }
void CSqlInsertor::operator<<(const CDBTime &v) { AddStatic(Object(&v)); }

// The pointer form reads the variable at Execute, while the value form takes the number now. MAKE
// wraps the number, widening the integers to 64 bits.
#define ORX_SQL_INS_NUM(T, MAKE)                                        \
    void CSqlInsertor::operator<<(const T *v) { Add(Object(v)); } \
    void CSqlInsertor::operator<<(T v) { Add(MAKE(v)); }
ORX_SQL_INS_NUM(double, Double)
ORX_SQL_INS_NUM(unsigned char, Unsigned<unsigned long long>)
ORX_SQL_INS_NUM(signed char, Signed<long long>)
ORX_SQL_INS_NUM(unsigned short, Unsigned<unsigned long long>)
ORX_SQL_INS_NUM(short, Signed<long long>)
ORX_SQL_INS_NUM(unsigned int, Unsigned<unsigned long long>)
ORX_SQL_INS_NUM(int, Signed<long long>)
#undef ORX_SQL_INS_NUM
void CSqlInsertor::operator<<(const unsigned long long *v) { Add(Object(v)); }
// Although passed by reference, the number is copied at once, so the caller's variable may change
// before Execute.
void CSqlInsertor::operator<<(const unsigned long long &v) { Add(Unsigned<unsigned long long>(v)); }
void CSqlInsertor::operator<<(const long long *v) { Add(Object(v)); }
void CSqlInsertor::operator<<(const long long &v) { Add(Signed<long long>(v)); }

// Three values give "?, ?, ?". As no value appears in the text, rows with the same table, columns
// and number of values share one statement.
int CSqlInsertor::AppendValues(COrxString &sql)
{
    for (size_t i = 0; i < m_vValues.size(); ++i) {
        if (i)
            sql += ", ";
        sql += '?';
    }
    return 0;
}

int CSqlInsertor::Prepare()
{
    // The table name is set once and columns are only added, so the counts tell whether the
    // text of the row before still fits.
    if (m_strSql.empty() || m_nSqlValues != m_vValues.size() || m_nSqlColumns != m_vColumns.size() ||
        m_nSqlTableLength != m_strTableName.length()) {
        // The rebuilt text may equal the old one, so the statement is kept for now; Execute
        // compares the texts and prepares again only when they differ.
        BuildSql(m_strSql);
        m_bStmtClean = false;  // compare the text before reusing the statement
        m_nSqlValues = m_vValues.size();
        m_nSqlColumns = m_vColumns.size();
        m_nSqlTableLength = m_strTableName.length();
    }
    return 0;
}

int CSqlInsertor::Execute()
{
    // Rows of the same text reuse the statement of the row before: preparing is most of the
    // cost of one insert.
    if (m_pStmt && (m_bStmtClean || m_strPrepared == m_strSql)) {
        // A row that ran to its end left the statement reset, no caller's buffer bound.
        if (!m_bStmtClean) {
            // The text matches, but the last run is not known to have ended cleanly. SQLite
            // refuses to bind to a statement that was stepped and not reset, so the reset comes
            // first.
            sqlite3_reset(m_pStmt);
            sqlite3_clear_bindings(m_pStmt);
        }
    } else {
        if (m_pStmt)
            sqlite3_finalize(m_pStmt);
        m_pStmt = nullptr;
        // Forgotten before the new attempt, so that a failed prepare leaves no text claiming to
        // have a statement.
        m_strPrepared.assign("", 0);
        if (sqlite3_prepare_v2(m_pHandle, m_strSql.c_str(), static_cast<int>(m_strSql.length()), &m_pStmt,
                               nullptr) != SQLITE_OK) {
            ORX_LOG_WARNING("sql:%s, sqlite3_prepare_v2() failed" ORX_SQL_FULLWIDTH_COMMA
                            " error code:%d, error msg:%s.",
                            m_strSql.c_str(), sqlite3_errcode(m_pHandle), sqlite3_errmsg(m_pHandle));
            if (m_pStmt)
                sqlite3_finalize(m_pStmt);
            m_pStmt = nullptr;
            DropValues();
            return -1;
        }
        m_strPrepared = m_strSql;
    }
    // Stays false until the step ends well, so an early return cannot pass the statement off as
    // ready for reuse.
    m_bStmtClean = false;
    int position = 0;
    for (const CSqlInsertValue &v : m_vValues) {
        // Raised before the call because SQLite's parameters start at 1; the first value added
        // fills the first "?".
        if (v.m_pBind(m_pStmt, ++position, v) != SQLITE_OK) {
            DropValues();
            // The partly bound statement is finalized, so the next row prepares a fresh one.
            Finish();
            ORX_LOG_WARNING("Failed to insert sqlite sql:%s.", m_strSql.c_str());
            return -1;
        }
    }
    // A plain insert returns no rows, so success is SQLITE_DONE.
    int rc = sqlite3_step(m_pStmt);
    if (rc == SQLITE_DONE) {
        // Bound texts of date values point into the caller's objects: let go of them now.
        // Other values are copied or numbers, and the next row binds every position again.
        sqlite3_reset(m_pStmt);
        // A reset alone keeps the bindings, so pointers into date buffers need this extra call;
        // rows without them save it.
        if (m_bStaticBound)
            sqlite3_clear_bindings(m_pStmt);
        m_bStmtClean = true;
        DropValues();
        return 0;
    }
    // The error state belongs to the handle; read it before the statement goes.
    int code = sqlite3_errcode(m_pHandle);
    // Taken into a string of its own, as SQLite may overwrite its message buffer in later calls
    // such as the finalize below.
    COrxString msg(sqlite3_errmsg(m_pHandle));
    Finish();
    DropValues();
    ORX_LOG_WARNING("sql:%s, sqlite3_step() failed" ORX_SQL_FULLWIDTH_COMMA " error code:%d, error msg:%s.",
                    m_strSql.c_str(), code, msg.c_str());
    return -1;
}

// Drops the statement and its text together, so the next Execute cannot match the text of a
// statement that is gone.
void CSqlInsertor::Finish()
{
    if (m_pStmt)
        sqlite3_finalize(m_pStmt);
    m_pStmt = nullptr;
    m_strPrepared.assign("", 0);
}
