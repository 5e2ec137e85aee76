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
    year = static_cast<int16_t>(std::atoi(m_pBuf));
    month = static_cast<uint8_t>(std::atoi(m_pBuf + 5));
    day = static_cast<uint8_t>(std::atoi(m_pBuf + 8));
}

void CSqlTime::Get(uint8_t &hour, uint8_t &minute, uint8_t &second)
{
    hour = static_cast<uint8_t>(std::atoi(m_pBuf));
    minute = static_cast<uint8_t>(std::atoi(m_pBuf + 3));
    second = static_cast<uint8_t>(std::atoi(m_pBuf + 6));
}

// ---------------------------------------------------------------- value holders

namespace {

// A number given by value: a "?" in the text, bound from the holder's copy (as L) when run.
template <class T, class L>
class CSqlRefValueInfo final : public CSqlValueInfoBase {
public:
    explicit CSqlRefValueInfo(T v) : m_value(v) {}
    void AppendSql(COrxString &sql) override { sql += '?'; }
    int Bind(sqlite3_stmt *stmt, int &position) override
    {
        ++position;
        return SqlBindValue(stmt, position, static_cast<L>(m_value)) == SQLITE_OK ? 0 : -1;
    }
    void Release() override { delete this; }

private:
    ~CSqlRefValueInfo() {}
    T m_value;
};

// Base of the values given by address: a "?" in the text, bound from the object when run.
class CSqlPointerValueInfoBase : public CSqlValueInfoBase {
public:
    void AppendSql(COrxString &sql) override { sql += '?'; }

protected:
    ~CSqlPointerValueInfoBase() {}
};

template <class T>
class CSqlPtrValueInfo final : public CSqlPointerValueInfoBase {
public:
    explicit CSqlPtrValueInfo(const T *p) : m_p(p) {}
    int Bind(sqlite3_stmt *stmt, int &position) override
    {
        ++position;
        return SqlBindValue(stmt, position, *m_p) == SQLITE_OK ? 0 : -1;
    }
    void Release() override { delete this; }

private:
    ~CSqlPtrValueInfo() {}
    const T *m_p;
};

template <>
int CSqlPtrValueInfo<CDBDateTime>::Bind(sqlite3_stmt *stmt, int &position)
{
    ++position;
    char *buf = m_p->GetBuf();
    int n = std::snprintf(buf, CDBDateTime::BUF_SIZE, "%04d-%02d-%02d %02d:%02d:%02d", m_p->GetYear(), m_p->GetMon(),
                          m_p->GetDay(), m_p->GetHour(), m_p->GetMinute(), m_p->GetSecond());
    return sqlite3_bind_text(stmt, position, buf, n, SQLITE_STATIC) == SQLITE_OK ? 0 : -1;
}

template <>
int CSqlPtrValueInfo<CDBDate>::Bind(sqlite3_stmt *stmt, int &position)
{
    ++position;
    char *buf = m_p->GetBuf();
    int n = std::snprintf(buf, CDBDate::BUF_SIZE, "%d-%02d-%02d", m_p->GetYear(), m_p->GetMon(), m_p->GetDay());
    int rc = sqlite3_bind_text(stmt, position, buf, n, SQLITE_STATIC);
    // The buffer now holds the date; reading it back must give the same fields, which the
    // fixed positions only do for the 10-character form.
    if (n == 10)
        const_cast<CDBDate *>(m_p)->SetDBDateImpl(new (std::nothrow) CSqlDate(buf));
    return rc == SQLITE_OK ? 0 : -1;
}

template <>
int CSqlPtrValueInfo<CDBTime>::Bind(sqlite3_stmt *stmt, int &position)
{
    ++position;
    char *buf = m_p->GetBuf();
    int n = std::snprintf(buf, CDBTime::BUF_SIZE, "%02d:%02d:%02d", m_p->GetHour(), m_p->GetMinute(), m_p->GetSecond());
    int rc = sqlite3_bind_text(stmt, position, buf, n, SQLITE_STATIC);
    if (n == 8)
        const_cast<CDBTime *>(m_p)->SetDBTimeImpl(new (std::nothrow) CSqlTime(buf));
    return rc == SQLITE_OK ? 0 : -1;
}

} // namespace

// ---------------------------------------------------------------- CSqlInsertor

CSqlInsertor::~CSqlInsertor()
{
    DropValues();
    if (m_pStmt)
        sqlite3_finalize(m_pStmt);
}

void CSqlInsertor::Release() { delete this; }

void CSqlInsertor::Add(CSqlValueInfoBase *value)
{
    if (value)
        m_vValues.push_back(value);
}

void CSqlInsertor::DropValues()
{
    for (CSqlValueInfoBase *v : m_vValues)
        v->Release();
    m_vValues.clear();
}

void CSqlInsertor::operator<<(ORX_CODEC::COrxBlob &) {}
void CSqlInsertor::operator<<(const COrxString *v) { Add(new (std::nothrow) CSqlPtrValueInfo<COrxString>(v)); }
void CSqlInsertor::operator<<(const COrxString &v) { Add(new (std::nothrow) CSqlPtrValueInfo<COrxString>(&v)); }
void CSqlInsertor::operator<<(const CDBDateTime *v) { Add(new (std::nothrow) CSqlPtrValueInfo<CDBDateTime>(v)); }
void CSqlInsertor::operator<<(const CDBDateTime &v) { Add(new (std::nothrow) CSqlPtrValueInfo<CDBDateTime>(&v)); }
void CSqlInsertor::operator<<(const CDBDate *v) { Add(new (std::nothrow) CSqlPtrValueInfo<CDBDate>(v)); }
void CSqlInsertor::operator<<(const CDBDate &v) { Add(new (std::nothrow) CSqlPtrValueInfo<CDBDate>(&v)); }
void CSqlInsertor::operator<<(const CDBTime *v) { Add(new (std::nothrow) CSqlPtrValueInfo<CDBTime>(v)); }
void CSqlInsertor::operator<<(const CDBTime &v) { Add(new (std::nothrow) CSqlPtrValueInfo<CDBTime>(&v)); }

#define ORX_SQL_INS_NUM(T, L)                                                                                  \
    void CSqlInsertor::operator<<(const T *v) { Add(new (std::nothrow) CSqlPtrValueInfo<T>(v)); }            \
    void CSqlInsertor::operator<<(T v) { Add(new (std::nothrow) CSqlRefValueInfo<T, L>(v)); }
ORX_SQL_INS_NUM(double, double)
ORX_SQL_INS_NUM(unsigned char, unsigned long long)
ORX_SQL_INS_NUM(signed char, long long)
ORX_SQL_INS_NUM(unsigned short, unsigned long long)
ORX_SQL_INS_NUM(short, long long)
ORX_SQL_INS_NUM(unsigned int, unsigned long long)
ORX_SQL_INS_NUM(int, long long)
#undef ORX_SQL_INS_NUM
void CSqlInsertor::operator<<(const unsigned long long *v)
{
    Add(new (std::nothrow) CSqlPtrValueInfo<unsigned long long>(v));
}
void CSqlInsertor::operator<<(const unsigned long long &v)
{
    Add(new (std::nothrow) CSqlRefValueInfo<unsigned long long, unsigned long long>(v));
}
void CSqlInsertor::operator<<(const long long *v) { Add(new (std::nothrow) CSqlPtrValueInfo<long long>(v)); }
void CSqlInsertor::operator<<(const long long &v) { Add(new (std::nothrow) CSqlRefValueInfo<long long, long long>(v)); }

int CSqlInsertor::AppendValues(COrxString &sql)
{
    for (size_t i = 0; i < m_vValues.size(); ++i) {
        if (i)
            sql += ", ";
        m_vValues[i]->AppendSql(sql);
    }
    return 0;
}

int CSqlInsertor::Prepare()
{
    // Written for every row: literal values differ from one row to the next.
    BuildSql(m_strSql);
    return 0;
}

int CSqlInsertor::Execute()
{
    // Rows of the same text reuse the statement of the row before: preparing is most of the
    // cost of one insert.
    if (m_pStmt && m_strPrepared == m_strSql) {
        sqlite3_reset(m_pStmt);
        sqlite3_clear_bindings(m_pStmt);
    } else {
        if (m_pStmt)
            sqlite3_finalize(m_pStmt);
        m_pStmt = nullptr;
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
    int position = 0;
    for (CSqlValueInfoBase *v : m_vValues) {
        if (v->Bind(m_pStmt, position) != 0) {
            DropValues();
            Finish();
            ORX_LOG_WARNING("Failed to insert sqlite sql:%s.", m_strSql.c_str());
            return -1;
        }
    }
    int rc = sqlite3_step(m_pStmt);
    if (rc == SQLITE_DONE) {
        // Bound texts of date values point into the caller's objects: let go of them now.
        sqlite3_reset(m_pStmt);
        sqlite3_clear_bindings(m_pStmt);
        DropValues();
        return 0;
    }
    // The error state belongs to the handle; read it before the statement goes.
    int code = sqlite3_errcode(m_pHandle);
    COrxString msg(sqlite3_errmsg(m_pHandle));
    Finish();
    DropValues();
    ORX_LOG_WARNING("sql:%s, sqlite3_step() failed" ORX_SQL_FULLWIDTH_COMMA " error code:%d, error msg:%s.",
                    m_strSql.c_str(), code, msg.c_str());
    return -1;
}

void CSqlInsertor::Finish()
{
    if (m_pStmt)
        sqlite3_finalize(m_pStmt);
    m_pStmt = nullptr;
    m_strPrepared.assign("", 0);
}
