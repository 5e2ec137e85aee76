// The interfaces a database back end implements, with the statement data their bases keep and
// the statement texts they write. Back-end objects are freed only through their Release.
#ifndef ORX_DB_DB_IMPL_H_
#define ORX_DB_DB_IMPL_H_

#include "orx/base/orx_export.h"

#include "orx/db/orx_db.h"

#include <memory>
#include <vector>

class ORX_API CDatabaseImpl {
public:
    virtual CDBConnection Connect() = 0;
    virtual bool IsValid() = 0;
    virtual CDBTable Table(const COrxString &name) = 0;
    virtual void Release() = 0;

protected:
    ~CDatabaseImpl() {}
};

class ORX_API CDBConnectionImpl {
public:
    virtual bool IsValid() = 0;
    virtual CDBSelector Selector() = 0;
    virtual CDBInsertor Insertor() = 0;
    virtual CDBDeleter Deleter() = 0;
    virtual CDBUpdater Updater() = 0;
    virtual CDBStoredProcedure StoredProcedure(const COrxString &name) = 0;
    virtual void Release() = 0;
    virtual int BeginTrans() = 0;
    virtual int RollBackTrans() = 0;
    virtual int CommitTrans() = 0;
    virtual bool IsInTrans() = 0;
    virtual int SqlExecute(const char *sql) = 0;
    virtual uint64_t InsertID(const char *name) = 0;

protected:
    ~CDBConnectionImpl() {}
};

class ORX_API CDBTableImpl {
public:
    explicit CDBTableImpl(const COrxString &name) : m_strTableName(name) {}
    virtual void Release() = 0;
    virtual CDBColumn operator[](const COrxString &name) = 0;
    virtual CDBColumn operator[](const char *name) = 0;

    const COrxString &GetTableName() const { return m_strTableName; }

protected:
    ~CDBTableImpl() {}
    COrxString m_strTableName;
};

class ORX_API CDBColumnImpl {
public:
    CDBColumnImpl(const COrxString &table, const COrxString &column) : m_strTableName(table), m_strColumnName(column) {}

    virtual void Release() = 0;
#define ORX_DB_IMPL_CRIT(F, T) virtual CDBCriterion F(T v) = 0;
#define ORX_DB_IMPL_ASSIGN(F, T) virtual CDBAssignment F(T v) = 0;
    ORX_DB_EQ_FORMS(ORX_DB_IMPL_CRIT, operator==)
    ORX_DB_EQ_FORMS(ORX_DB_IMPL_CRIT, operator!=)
    ORX_DB_ORD_FORMS(ORX_DB_IMPL_CRIT, operator>, double)
    ORX_DB_ORD_FORMS(ORX_DB_IMPL_CRIT, operator<, double)
    ORX_DB_ORD_FORMS(ORX_DB_IMPL_CRIT, operator>=, double)
    ORX_DB_ORD_FORMS(ORX_DB_IMPL_CRIT, operator<=, double)
    // " IS NOT NULL" after the column's prefix; no bound value.
    virtual CDBCriterion IsNotNull();
    virtual CDBCriterion like(const COrxString *v) = 0;
    virtual CDBCriterion like(const COrxString &v) = 0;
    virtual CDBCriterion operator&=(unsigned char v) = 0;
    ORX_DB_ASSIGN_FORMS(ORX_DB_IMPL_ASSIGN, assign, double)
#undef ORX_DB_IMPL_CRIT
#undef ORX_DB_IMPL_ASSIGN

    const COrxString &GetTableName() const { return m_strTableName; }
    const COrxString &GetColumnName() const { return m_strColumnName; }

protected:
    ~CDBColumnImpl() {}
    COrxString m_strTableName;
    COrxString m_strColumnName;
};

// One bound value of a criterion, linked to the next one in marker order.
class ORX_API CDBCriterionImpl {
public:
    CDBCriterionImpl() : m_pNext(nullptr) {}
    // Adds 1 to position and binds the value there; 0 or -1.
    virtual int Bind(DBStatement stmt, int &position) = 0;
    virtual void Release() = 0;

    CDBCriterionImpl *m_pNext;

protected:
    ~CDBCriterionImpl() {}
};

class ORX_API CDBAssignmentImpl {
public:
    CDBAssignmentImpl() : m_pNext(nullptr) {}
    virtual ~CDBAssignmentImpl() {}
    virtual int Bind(DBStatement stmt, int &position) = 0;
    virtual void Release() = 0;

    CDBAssignmentImpl *m_pNext;
};

// SELECT data: tables with their columns, order, groups, joins, where, limit, texts.
class ORX_API CDBSelectorImpl {
public:
    virtual bool IsValid() = 0;
    // Builds and prepares the statement, binds its values and makes the first step.
    virtual CDBReader Reader() = 0;
    virtual void Release() = 0;
    // Appends the limit clause for the stored count and offset.
    virtual void AppendLimit(COrxString &sql) = 0;

    void AddColumn(const COrxString &table, const COrxString &column);
    void OrderBy(const CDBColumn &column, bool ascending);
    void OrderByText(const COrxString &text, bool ascending);
    void OrderByClear() { m_vOrders.clear(); }
    void GroupBy(const CDBColumn &column);
    void Join(int kind, const COrxString &first, const COrxString &second, const CDBCriterion &on);
    void Where(const CDBCriterion &criterion) { m_where.TakeOver(criterion); }
    void Limit(int count, int offset)
    {
        m_nLimit = count;
        m_nOffset = offset;
    }
    int AddTableName(const COrxString &name);
    int SetSTMT(const COrxString &text)
    {
        m_strStmt = text;
        return 0;
    }
    int Distinct()
    {
        m_bDistinct = true;
        return 0;
    }
    int SetSql(const COrxString &sql)
    {
        m_strSql = sql;
        return 0;
    }
    // Writes the SELECT text into sql, replacing what it held.
    void BuildSql(COrxString &sql);
    // The join conditions and then the where criterion, in the order of their markers.
    int BindValues(DBStatement stmt, int &position) const;
    // A condition that could not be built: the statement must not run.
    bool HasBrokenCriterion() const;

protected:
    CDBSelectorImpl() : m_nLimit(-1), m_nOffset(0), m_bDistinct(false) {}
    ~CDBSelectorImpl() {}

    struct TableEntry {
        COrxString name;
        std::vector<COrxString> columns;
    };
    struct OrderEntry {
        COrxString expr;
        bool ascending;
    };
    struct JoinEntry {
        int kind; // 0 left join, 1 inner join
        COrxString first;
        COrxString second;
        CDBCriterion on;
    };

    std::vector<TableEntry> m_vTables;
    std::vector<OrderEntry> m_vOrders;
    std::vector<COrxString> m_vGroups;
    std::vector<std::unique_ptr<JoinEntry>> m_vJoins;
    CDBCriterion m_where;
    int m_nLimit;
    int m_nOffset;
    COrxString m_strSql;
    COrxString m_strStmt;
    bool m_bDistinct;
};

class ORX_API CDBInsertorImpl {
public:
    virtual bool IsValid() = 0;
    virtual void Release() = 0;
#define ORX_DB_IMPL_INS(F, T) virtual void F(T v) = 0;
    ORX_DB_INSERT_FORMS(ORX_DB_IMPL_INS, operator<<, double)
#undef ORX_DB_IMPL_INS
    // Appends one parameter or literal per added value.
    virtual int AppendValues(COrxString &sql) = 0;
    virtual int Prepare() = 0;
    virtual int Execute() = 0;

    int SetTableName(const COrxString &name);
    void AddColumnName(const COrxString &name) { m_vColumns.push_back(name); }
    // Writes the INSERT text into sql, replacing what it held.
    void BuildSql(COrxString &sql);

protected:
    ~CDBInsertorImpl() {}
    COrxString m_strTableName;
    std::vector<COrxString> m_vColumns;
};

class ORX_API CDBUpdaterImpl {
public:
    explicit CDBUpdaterImpl(CDBConnectionImpl *conn) : m_nPrepare(1), m_pConnection(conn) {}
    virtual bool IsValid() = 0;
    virtual void Release() = 0;
    virtual void Reset() { m_nPrepare = 1; }
    virtual int Prepare() = 0;
    virtual int Execute() = 0;

    int SetTableName(const COrxString &name);
    const COrxString &GetTableName() const { return m_strTableName; }
    void Where(const CDBCriterion &criterion) { m_where.TakeOver(criterion); }
    void Merge(const CDBAssignment &assignment) { m_assignment.Merge(assignment); }
    int NeedPrepare() const { return m_nPrepare; }
    void SetPrepared() { m_nPrepare = 0; }
    // Writes the UPDATE text into sql, replacing what it held.
    void BuildSql(COrxString &sql);

protected:
    ~CDBUpdaterImpl() {}
    COrxString m_strTableName;
    int m_nPrepare;
    CDBCriterion m_where;
    CDBAssignment m_assignment;
    CDBConnectionImpl *m_pConnection;
};

class ORX_API CDBDeleterImpl {
public:
    explicit CDBDeleterImpl(CDBConnectionImpl *conn) : m_nPrepare(1), m_pConnection(conn) {}
    virtual bool IsValid() = 0;
    virtual void Release() = 0;
    virtual int Prepare() = 0;
    virtual int Execute() = 0;

    int SetTableName(const COrxString &name);
    void Where(const CDBCriterion &criterion) { m_where.TakeOver(criterion); }
    int NeedPrepare() const { return m_nPrepare; }
    void SetPrepared() { m_nPrepare = 0; }
    // Writes the DELETE text into sql, replacing what it held.
    void BuildSql(COrxString &sql);

protected:
    ~CDBDeleterImpl() {}
    COrxString m_strTableName;
    int m_nPrepare;
    CDBCriterion m_where;
    CDBConnectionImpl *m_pConnection;
};

class ORX_API CDBStoredProcedureImpl {
public:
    virtual bool IsValid() = 0;
    virtual CDBReader Reader() = 0;
    virtual int Execute() = 0;
    virtual void Release() = 0;

protected:
    ~CDBStoredProcedureImpl() {}
};

// CDBReaderImpl, the back end's row reader, is in orx_db.h: the facade's reads call it inline.

#endif
