// SQLite statements: insert, delete, update and select on a database's shared handle. Each
// prepares its text, binds the values held by address in marker order, steps and finalizes.
#ifndef ORX_DB_DB_LIB_SQLITE_SQL_STATEMENT_H_
#define ORX_DB_DB_LIB_SQLITE_SQL_STATEMENT_H_

#include "orx/base/orx_export.h"

#include "orx/db/db_impl.h"

#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Finalizes the statement, if any, and clears the pointer.
ORX_API void SqlFinalize(sqlite3_stmt *&stmt);
// Prepares sql into stmt (finalizing what it held); on failure logs SQLite's error, leaves stmt
// null and gives -1.
ORX_API int SqlPrepare(sqlite3 *handle, const COrxString &sql, sqlite3_stmt *&stmt);
// SqlPrepare for a statement with a WHERE condition: refused (WARNING) when the condition could
// not be built, else the text is logged at FINE after logTag.
ORX_API int SqlPrepareWhere(sqlite3 *handle, const COrxString &sql, bool whereBroken, const char *logTag,
                    sqlite3_stmt *&stmt);

// Date and time values pending on an object over its own text buffer.
class ORX_API CSqlDate final : public CDBDateImpl {
public:
    explicit CSqlDate(const char *buf) : m_pBuf(buf) {}
    void Release() override { delete this; }
    void Get(int16_t &year, uint8_t &month, uint8_t &day) override;

private:
    ~CSqlDate() {}
    const char *m_pBuf;
};

class ORX_API CSqlTime final : public CDBTimeImpl {
public:
    explicit CSqlTime(const char *buf) : m_pBuf(buf) {}
    void Release() override { delete this; }
    void Get(uint8_t &hour, uint8_t &minute, uint8_t &second) override;

private:
    ~CSqlTime() {}
    const char *m_pBuf;
};

// One value of an INSERT, bound to its "?" when the row runs: a number kept by value, or the
// address of the caller's object read then. Plain data, so the insertor keeps the array of a
// row and refills it for the next without allocating.
struct CSqlInsertValue {
    typedef int (*BindFn)(sqlite3_stmt *stmt, int position, const CSqlInsertValue &value);
    BindFn m_pBind;
    union {
        long long m_nSigned;
        unsigned long long m_nUnsigned;
        double m_dValue;
        const void *m_pObject;
    };
};

class ORX_API CSqlInsertor final : public CDBInsertorImpl {
public:
    CSqlInsertor(CDBConnectionImpl *conn, sqlite3 *handle) : m_pConnection(conn), m_pHandle(handle), m_pStmt(nullptr)
    {
    }

    bool IsValid() override { return m_pHandle != nullptr; }
    void Release() override;
#define ORX_SQL_INS(F, T) void F(T v) override;
    ORX_DB_INSERT_FORMS(ORX_SQL_INS, operator<<, double)
#undef ORX_SQL_INS
    int AppendValues(COrxString &sql) override;
    int Prepare() override;
    int Execute() override;

    const COrxString &GetSql() const { return m_strSql; }

private:
    ~CSqlInsertor();
    void Add(const CSqlInsertValue &value);
    // A value bound over the caller's buffer (dates and times), which must be unbound once
    // the row has run.
    void AddStatic(const CSqlInsertValue &value);
    void DropValues()
    {
        m_vValues.clear();
        m_bStaticBound = false;
    }
    void Finish();

    CDBConnectionImpl *m_pConnection;
    sqlite3 *m_pHandle;
    std::vector<CSqlInsertValue> m_vValues;
    COrxString m_strSql;
    // The shape the text was last written for: it holds only "?" for values, so rows of the
    // same table, columns and value count share it.
    size_t m_nSqlValues = 0;
    size_t m_nSqlColumns = 0;
    size_t m_nSqlTableLength = 0;
    // The statement matches m_strSql and is reset with no binding over a caller's buffer: the
    // last row ran through.
    bool m_bStmtClean = false;
    // A value of the pending row is bound over the caller's buffer.
    bool m_bStaticBound = false;
    // The statement of the last row, kept (reset) for the next row of the same text.
    sqlite3_stmt *m_pStmt;
    COrxString m_strPrepared;
};

class ORX_API CSqlDeleter final : public CDBDeleterImpl {
public:
    CSqlDeleter(CDBConnectionImpl *conn, sqlite3 *handle) : CDBDeleterImpl(conn), m_pHandle(handle), m_pStmt(nullptr) {}

    bool IsValid() override { return m_pHandle != nullptr; }
    void Release() override;
    int Prepare() override;
    int Execute() override;

private:
    ~CSqlDeleter();
    sqlite3 *m_pHandle;
    sqlite3_stmt *m_pStmt;
};

class ORX_API CSqlUpdater final : public CDBUpdaterImpl {
public:
    CSqlUpdater(CDBConnectionImpl *conn, sqlite3 *handle) : CDBUpdaterImpl(conn), m_pHandle(handle), m_pStmt(nullptr) {}

    bool IsValid() override { return m_pHandle != nullptr; }
    void Release() override;
    int Prepare() override;
    // The number of rows changed, or -1.
    int Execute() override;

private:
    ~CSqlUpdater();
    sqlite3 *m_pHandle;
    sqlite3_stmt *m_pStmt;
};

class ORX_API CSqlSelector final : public CDBSelectorImpl {
public:
    CSqlSelector(CDBConnectionImpl *conn, sqlite3 *handle) : m_pConnection(conn), m_pHandle(handle) {}

    bool IsValid() override { return m_pHandle != nullptr; }
    CDBReader Reader() override;
    void Release() override { delete this; }
    void AppendLimit(COrxString &sql) override;

private:
    ~CSqlSelector() {}
    CDBConnectionImpl *m_pConnection;
    sqlite3 *m_pHandle;
};

// SQLite's error code and message after a failure, as the log lines give them: the full-width
// comma in UTF-8, as every log file is.
#define ORX_SQL_FULLWIDTH_COMMA "\xEF\xBC\x8C"

#endif
