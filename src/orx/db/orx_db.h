// The database facade: small value-like classes, each owning one back-end object behind an
// abstract interface (db/db_impl.h). An object without back-end object is invalid, and every
// operation on it fails quietly (-1, false, 0 or an invalid result). Copying an owning facade
// object moves its back-end object; the source becomes invalid.
//
// Values are bound, never spliced into statement texts: string values given by value or by
// address travel as parameters. The entry points that take raw SQL (SqlExecute, SetSql,
// SetSTMT, OrderByAsc of a text) accept constant text written by the program only, never
// text that came from outside.
#ifndef ORX_DB_ORX_DB_H_
#define ORX_DB_ORX_DB_H_

#include "orx/base/orx_export.h"

#include "orx/codec/orx_codec/orx_datetime.h"
#include "orx/db/db_datetime.h"
#include "orx/db/db_types.h"
#include "orx/base/orx_string.h"

#include <cstdint>

class CDatabaseImpl;
class CDBConnectionImpl;
class CDBTableImpl;
class CDBColumnImpl;
class CDBCriterionImpl;
class CDBAssignmentImpl;
class CDBSelectorImpl;
class CDBInsertorImpl;
class CDBUpdaterImpl;
class CDBDeleterImpl;
class CDBStoredProcedureImpl;
class CDBReaderImpl;

class COrxDatabase;
class CDBConnection;
class CDBTable;
class CDBColumn;
class CDBCriterion;
class CDBAssignment;
class CDBSelector;
class CDBInsertor;
class CDBUpdater;
class CDBDeleter;
class CDBStoredProcedure;
class CDBReader;

// The back end's prepared-statement handle as the bound values receive it.
typedef void *DBStatement;

// ---------------------------------------------------------------- criteria and assignments

// A condition fragment and the values bound to its markers, in marker order. Copying takes
// the source's text and values and leaves the source empty.
class ORX_API CDBCriterion {
public:
    CDBCriterion();
    CDBCriterion(const CDBCriterion &other);
    CDBCriterion &operator=(const CDBCriterion &other) { TakeOver(other); return *this; }
    ~CDBCriterion();

    // (this AND other) and (this OR other); the other's values move here.
    CDBCriterion &operator&(const CDBCriterion &other);
    CDBCriterion &operator||(const CDBCriterion &other);

    int AddValue(CDBCriterionImpl *value);
    void TakeOver(const CDBCriterion &other);

    const COrxString &GetText() const { return m_strText; }
    COrxString &Text() { return m_strText; }
    int GetCount() const { return m_nCount; }
    CDBCriterionImpl *GetFirst() const { return m_pFirst; }
    // Binds every value in marker order, continuing the running position.
    int Bind(DBStatement stmt, int &position) const;

    // Set for a condition that could not be built (an operand form the back end does not
    // support, a column without back end, no memory). A statement refuses to run with it
    // rather than dropping the condition and touching every row.
    bool IsBroken() const { return m_bBroken; }
    void SetBroken() { m_bBroken = true; }

private:
    CDBCriterion &Compose(const CDBCriterion &other, const char *word);
    void ReleaseValues();

    mutable COrxString m_strText;
    mutable int m_nCount;
    mutable CDBCriterionImpl *m_pFirst;
    mutable CDBCriterionImpl *m_pLast;
    mutable bool m_bBroken;
};

// One or more SET items and their bound values. Copying copies the text and takes the values.
class ORX_API CDBAssignment {
public:
    CDBAssignment();
    CDBAssignment(const CDBAssignment &other);
    CDBAssignment &operator=(const CDBAssignment &) = delete;
    virtual ~CDBAssignment();

    int AddValue(CDBAssignmentImpl *value);
    // Moves the other's values to the end of this list and appends its text after a comma.
    void Merge(const CDBAssignment &other);

    const COrxString &GetText() const { return m_strText; }
    COrxString &Text() { return m_strText; }
    int GetCount() const { return m_nCount; }
    CDBAssignmentImpl *GetFirst() const { return m_pFirst; }
    int Bind(DBStatement stmt, int &position) const;

private:
    void DestroyValues();

    mutable COrxString m_strText;
    mutable int m_nCount;
    mutable CDBAssignmentImpl *m_pFirst;
    mutable CDBAssignmentImpl *m_pLast;
};

// ---------------------------------------------------------------- columns

// A column of a table. Comparing it with a value gives a criterion, assign gives a SET item.
// Values given by address are read when the statement runs: keep them alive until then.
class ORX_API CDBColumn {
public:
    CDBColumn();
    // A column by names only, without back end (its operations give empty results).
    CDBColumn(const COrxString &table, const COrxString &column);
    explicit CDBColumn(CDBColumnImpl *impl);
    CDBColumn(CDBColumn &&other) noexcept;
    CDBColumn(const CDBColumn &) = delete;
    CDBColumn &operator=(const CDBColumn &) = delete;
    ~CDBColumn();

    bool IsValid() const { return m_pImpl != nullptr; }
    CDBColumnImpl *GetImpl() const { return m_pImpl; }
    // The names: the back end's when there is one, else this object's own.
    const COrxString &GetTableName() const;
    const COrxString &GetColumnName() const;

#define ORX_DB_FACADE_CRIT(F, T) CDBCriterion F(T v) const;
#define ORX_DB_FACADE_ASSIGN(F, T) CDBAssignment F(T v) const;
    ORX_DB_EQ_FORMS(ORX_DB_FACADE_CRIT, operator==)
    ORX_DB_EQ_FORMS(ORX_DB_FACADE_CRIT, operator!=)
    ORX_DB_ORD_FORMS(ORX_DB_FACADE_CRIT, operator>, const double &)
    ORX_DB_ORD_FORMS(ORX_DB_FACADE_CRIT, operator<, const double &)
    ORX_DB_ORD_FORMS(ORX_DB_FACADE_CRIT, operator>=, const double &)
    ORX_DB_ORD_FORMS(ORX_DB_FACADE_CRIT, operator<=, const double &)
    CDBCriterion IsNotNull() const;
    CDBCriterion like(const COrxString *v) const;
    CDBCriterion like(const COrxString &v) const;
    CDBCriterion operator&=(unsigned char v) const;
    ORX_DB_ASSIGN_FORMS(ORX_DB_FACADE_ASSIGN, assign, const double &)
#undef ORX_DB_FACADE_CRIT
#undef ORX_DB_FACADE_ASSIGN

    // int64_t and uint64_t are long on this platform: take them as the 64-bit values.
    CDBCriterion operator==(long v) const { const long long t = v; return *this == t; }
    CDBCriterion operator==(unsigned long v) const { const unsigned long long t = v; return *this == t; }
    CDBCriterion operator!=(long v) const { const long long t = v; return *this != t; }
    CDBCriterion operator!=(unsigned long v) const { const unsigned long long t = v; return *this != t; }
    CDBCriterion operator>(long v) const { const long long t = v; return *this > t; }
    CDBCriterion operator>(unsigned long v) const { const unsigned long long t = v; return *this > t; }
    CDBCriterion operator<(long v) const { const long long t = v; return *this < t; }
    CDBCriterion operator<(unsigned long v) const { const unsigned long long t = v; return *this < t; }
    CDBCriterion operator>=(long v) const { const long long t = v; return *this >= t; }
    CDBCriterion operator>=(unsigned long v) const { const unsigned long long t = v; return *this >= t; }
    CDBCriterion operator<=(long v) const { const long long t = v; return *this <= t; }
    CDBCriterion operator<=(unsigned long v) const { const unsigned long long t = v; return *this <= t; }
    CDBAssignment assign(long v) const { const long long t = v; return assign(t); }
    CDBAssignment assign(unsigned long v) const { const unsigned long long t = v; return assign(t); }

private:
    COrxString m_strTableName;
    COrxString m_strColumnName;
    CDBColumnImpl *m_pImpl;
};

// ---------------------------------------------------------------- database, connection, table

class ORX_API CDBTable {
public:
    CDBTable();
    explicit CDBTable(CDBTableImpl *impl);
    CDBTable(CDBTable &&other) noexcept;
    // Takes the other's back-end object, releasing the one held before.
    CDBTable &operator=(const CDBTable &other);
    virtual ~CDBTable();

    bool IsValid() const { return m_pImpl != nullptr; }
    CDBColumn operator[](const char *name) const;
    CDBColumn operator[](const COrxString &name) const;

private:
    mutable CDBTableImpl *m_pImpl;
};

class ORX_API CDBStoredProcedure {
public:
    CDBStoredProcedure();
    explicit CDBStoredProcedure(CDBStoredProcedureImpl *impl);
    CDBStoredProcedure(const CDBStoredProcedure &other);
    CDBStoredProcedure &operator=(const CDBStoredProcedure &) = delete;
    virtual ~CDBStoredProcedure();

    bool IsValid() const;
    CDBReader Reader();
    int Execute();

private:
    mutable CDBStoredProcedureImpl *m_pImpl;
};

class ORX_API CDBConnection {
public:
    CDBConnection();
    explicit CDBConnection(CDBConnectionImpl *impl);
    CDBConnection(CDBConnection &&other) noexcept;
    // Takes the other's back-end object, releasing the one held before.
    CDBConnection &operator=(CDBConnection &&other) noexcept;
    CDBConnection(const CDBConnection &) = delete;
    CDBConnection &operator=(const CDBConnection &) = delete;
    virtual ~CDBConnection();

    bool IsValid() const;
    CDBConnectionImpl *GetImpl() const { return m_pImpl; }
    CDBSelector Selector();
    CDBInsertor Insertor();
    CDBDeleter Deleter();
    CDBUpdater Updater();
    CDBStoredProcedure StoredProcedure(const COrxString &name);
    int BeginTrans();
    int RollBackTrans();
    int CommitTrans();
    // Runs one statement without results. Constant program text only, never outside input.
    int SqlExecute(const char *sql);
    uint64_t InsertID(const char *name);
    void Release();

private:
    CDBConnectionImpl *m_pImpl;
};

class ORX_API COrxDatabase {
public:
    COrxDatabase();
    COrxDatabase(const COrxDatabase &) = delete;
    COrxDatabase &operator=(const COrxDatabase &) = delete;
    virtual ~COrxDatabase();

    // Installs an opened back-end database, releasing the one held before (null: none).
    void SetDatabaseImpl(CDatabaseImpl *impl);
    CDatabaseImpl *GetDatabaseImpl() const { return m_pImpl; }
    // A back end is installed and its database is open.
    bool IsValid() const;
    void Release() { SetDatabaseImpl(nullptr); }
    CDBConnection Connect();
    CDBTable Table(const COrxString &name);

private:
    CDatabaseImpl *m_pImpl;
};

// ---------------------------------------------------------------- statement builders

// The back end's row reader (see db/db_impl.h for the other back-end interfaces). It is
// defined here so that CDBReader's column reads, which run for every column of every row,
// call it directly.
class ORX_API CDBReaderImpl {
public:
    virtual bool IsValid() = 0;
    virtual void Release() = 0;
    virtual int Get(ORX_CODEC::COrxBlob *v) = 0;
    virtual int Get(COrxString *v) = 0;
    virtual int Get(CDBDateTime *v) = 0;
    virtual int Get(CDBDate *v) = 0;
    virtual int Get(CDBTime *v) = 0;
    virtual int Get(double *v) = 0;
    virtual int Get(unsigned char *v) = 0;
    virtual int Get(signed char *v) = 0;
    virtual int Get(unsigned short *v) = 0;
    virtual int Get(short *v) = 0;
    virtual int Get(unsigned int *v) = 0;
    virtual int Get(int *v) = 0;
    virtual int Get(unsigned long long *v) = 0;
    virtual int Get(long long *v) = 0;
    virtual void Close() = 0;
    virtual int Fetch() = 0;

protected:
    ~CDBReaderImpl() {}
};

class ORX_API CDBReader {
public:
    CDBReader();
    CDBReader(CDBReaderImpl *impl, int status);
    CDBReader(CDBReader &&other) noexcept;
    CDBReader &operator=(CDBReader &&other) noexcept;
    CDBReader(const CDBReader &) = delete;
    CDBReader &operator=(const CDBReader &) = delete;
    ~CDBReader();

    bool IsValid() const;
    // 0 when a row was current after the first step, else -1.
    int GetStatus() const { return m_nStatus; }

    // Each read takes the next column of the current row.
    CDBReader &operator>>(ORX_CODEC::COrxBlob &v) { return Read(v); }
    CDBReader &operator>>(COrxString &v) { return Read(v); }
    CDBReader &operator>>(CDBDateTime &v) { return Read(v); }
    CDBReader &operator>>(CDBDate &v) { return Read(v); }
    CDBReader &operator>>(CDBTime &v) { return Read(v); }
    CDBReader &operator>>(double &v) { return Read(v); }
    CDBReader &operator>>(unsigned char &v) { return Read(v); }
    CDBReader &operator>>(signed char &v) { return Read(v); }
    CDBReader &operator>>(unsigned short &v) { return Read(v); }
    CDBReader &operator>>(short &v) { return Read(v); }
    CDBReader &operator>>(unsigned int &v) { return Read(v); }
    CDBReader &operator>>(int &v) { return Read(v); }
    CDBReader &operator>>(unsigned long long &v) { return Read(v); }
    CDBReader &operator>>(long long &v) { return Read(v); }
    CDBReader &operator>>(unsigned long &v)
    {
        unsigned long long t = v;
        Read(t);
        v = static_cast<unsigned long>(t);
        return *this;
    }
    CDBReader &operator>>(long &v)
    {
        long long t = v;
        Read(t);
        v = static_cast<long>(t);
        return *this;
    }

    // Next step: 0 when the row just read was real (also when this step met the end), 1 when
    // the statement had already ended (the row just read is to be dropped), -1 on failure.
    int operator()() { return m_pImpl ? m_pImpl->Fetch() : -1; }

private:
    template <class T>
    CDBReader &Read(T &v)
    {
        if (m_pImpl)
            m_pImpl->Get(&v);
        return *this;
    }

    CDBReaderImpl *m_pImpl;
    int m_nStatus;
};

class ORX_API CDBSelector {
public:
    CDBSelector();
    explicit CDBSelector(CDBSelectorImpl *impl);
    CDBSelector(const CDBSelector &other);
    CDBSelector &operator=(const CDBSelector &) = delete;
    virtual ~CDBSelector();

    bool IsValid() const;
    CDBSelectorImpl *GetImpl() const { return m_pImpl; }
    CDBSelector &operator<<(const CDBColumn &column);
    // A negative count means no limit.
    void Limit(int count, int offset);
    void OrderByAsc(const CDBColumn &column);
    void OrderByDesc(const CDBColumn &column);
    // Orders by a constant program text, taken unchanged.
    void OrderByAsc(const COrxString &text);
    void OrderByClear();
    void GroupBy(const CDBColumn &column);
    void LeftJoin(const COrxString &first, const COrxString &second, const CDBCriterion &on);
    void InnerJoin(const COrxString &first, const COrxString &second, const CDBCriterion &on);
    void Where(const CDBCriterion &criterion);
    int AddTableName(const COrxString &name);
    // Constant program text only: the statement is taken as it stands.
    int SetSTMT(COrxString text);
    int Distinct();
    // Constant program text only: a literal SELECT used in place of the built one.
    int SetSql(const COrxString &sql);
    CDBReader Reader();

private:
    mutable CDBSelectorImpl *m_pImpl;
};

class ORX_API CDBInsertor {
public:
    CDBInsertor();
    explicit CDBInsertor(CDBInsertorImpl *impl);
    CDBInsertor(CDBInsertor &&other) noexcept;
    CDBInsertor(const CDBInsertor &) = delete;
    CDBInsertor &operator=(const CDBInsertor &) = delete;
    virtual ~CDBInsertor();

    bool IsValid() const;
    CDBInsertorImpl *GetImpl() const { return m_pImpl; }
    int SetTableName(const COrxString &name);
    int AddColumnName(const COrxString &name);

#define ORX_DB_FACADE_INS(F, T) CDBInsertor &F(T v);
    ORX_DB_INSERT_FORMS(ORX_DB_FACADE_INS, operator<<, double)
#undef ORX_DB_FACADE_INS
    CDBInsertor &operator<<(long v) { const long long t = v; return *this << t; }
    CDBInsertor &operator<<(unsigned long v) { const unsigned long long t = v; return *this << t; }

    int Execute();

private:
    CDBInsertorImpl *m_pImpl;
};

class ORX_API CDBUpdater {
public:
    CDBUpdater();
    explicit CDBUpdater(CDBUpdaterImpl *impl);
    CDBUpdater(CDBUpdater &&other) noexcept;
    CDBUpdater(const CDBUpdater &) = delete;
    CDBUpdater &operator=(const CDBUpdater &) = delete;
    virtual ~CDBUpdater();

    bool IsValid() const;
    CDBUpdaterImpl *GetImpl() const { return m_pImpl; }
    int SetTableName(const COrxString &name);
    void GetTableName(COrxString &name) const;
    void Where(const CDBCriterion &criterion);
    CDBUpdater &operator<<(const CDBAssignment &assignment);
    // Marks the statement for preparing again, so changed criteria and values take effect.
    void Reset();
    // The number of changed rows, or -1.
    int Execute();

private:
    CDBUpdaterImpl *m_pImpl;
};

class ORX_API CDBDeleter {
public:
    CDBDeleter();
    explicit CDBDeleter(CDBDeleterImpl *impl);
    CDBDeleter(CDBDeleter &&other) noexcept;
    CDBDeleter(const CDBDeleter &) = delete;
    CDBDeleter &operator=(const CDBDeleter &) = delete;
    virtual ~CDBDeleter();

    bool IsValid() const;
    CDBDeleterImpl *GetImpl() const { return m_pImpl; }
    int SetTableName(const COrxString &name);
    void Where(const CDBCriterion &criterion);
    int Execute();

private:
    CDBDeleterImpl *m_pImpl;
};

#endif
