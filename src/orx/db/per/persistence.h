// Persistence layer: maps table rows to record classes and reads them through the
// database facade. The templates are compiled into each user; the helper classes
// and the two free functions live in orxcore.
#ifndef ORX_DB_PER_PERSISTENCE_H_
#define ORX_DB_PER_PERSISTENCE_H_

#include "orx/base/orx_export.h"

#include <new>

#include "orx/base/orx_string.h"
#include "orx/db/orx_db.h"

class CPerSelect;
class CPerDelete;

// Writes one WARNING line of the persistence layer (printf-style).
ORX_API void OrxPerWarning(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Helper of a select: the selector being filled, the database whose tables give the
// columns, and the table the record reads by default.
class ORX_API CPerSelect {
public:
    // Takes over the selector's implementation; the given selector becomes invalid.
    CPerSelect(COrxDatabase &database, CDBSelector &selector, const COrxString &tableName);
    ~CPerSelect() = default;

    CPerSelect(const CPerSelect &) = delete;
    CPerSelect &operator=(const CPerSelect &) = delete;

    // A column of the helper's table.
    CDBColumn operator[](const char *name);
    CDBColumn operator[](const COrxString &name);

    // A table of the database; a named table also joins the selector's FROM list.
    CDBTable Table(const COrxString &name);

    void OrderByAsc(const char *column);
    void OrderByDesc(const char *column);
    // Orders ascending by an expression written as it stands (no table prefix added).
    void OrderByExpression(const COrxString &expression);

    CDBSelector &Selector() { return m_selector; }
    COrxDatabase &Database() { return *m_pDatabase; }
    const COrxString &GetTableName() const { return m_strTableName; }

private:
    COrxDatabase *m_pDatabase;
    CDBSelector m_selector;
    COrxString m_strTableName;
};

// Helper of a delete: owns the connection's deleter for one table.
class ORX_API CPerDelete {
public:
    CPerDelete(COrxDatabase &database, CDBConnection &connection, const COrxString &tableName);
    ~CPerDelete() = default;

    CPerDelete(const CPerDelete &) = delete;
    CPerDelete &operator=(const CPerDelete &) = delete;

    CDBColumn operator[](const char *name);
    CDBColumn operator[](const COrxString &name);

    CDBDeleter &Deleter() { return m_deleter; }
    const COrxString &GetTableName() const { return m_strTableName; }

private:
    COrxDatabase *m_pDatabase;
    CDBDeleter m_deleter;
    COrxString m_strTableName;
};

// Helper of an update: gives the columns of the updater's table (the updater is not owned).
class ORX_API CPerUpdate {
public:
    CPerUpdate(COrxDatabase &database, CDBUpdater &updater)
        : m_pDatabase(&database), m_pUpdater(&updater)
    {
    }

    CDBColumn operator[](const char *name);
    CDBColumn operator[](const COrxString &name);

    CDBUpdater &Updater() { return *m_pUpdater; }

private:
    COrxDatabase *m_pDatabase;
    CDBUpdater *m_pUpdater;
};

// One column of a record: its value, its table (empty: the record's own) and its name.
template <class T>
class CPerColumn {
public:
    explicit CPerColumn(const char *columnName, const char *tableName = nullptr)
        : m_value(), m_strTableName(tableName), m_strColumnName(columnName)
    {
    }
    CPerColumn(const T &value, const char *columnName, const char *tableName = nullptr)
        : m_value(value), m_strTableName(tableName), m_strColumnName(columnName)
    {
    }

    // Adds the column to the select; always 0.
    int BindSelect(CPerSelect &helper) const
    {
        CDBTable table = helper.Table(m_strTableName.empty() ? helper.GetTableName() : m_strTableName);
        helper.Selector() << table[m_strColumnName];
        return 0;
    }

    // Reads the value from the reader's current column.
    int PerBind(CDBReader &reader)
    {
        reader >> m_value;
        return 0;
    }

    T &Value() { return m_value; }
    const T &Value() const { return m_value; }
    const COrxString &TableName() const { return m_strTableName; }
    const COrxString &ColumnName() const { return m_strColumnName; }

    T m_value;
    COrxString m_strTableName;
    COrxString m_strColumnName;
};

// Binds and reads a record's fields in one order, so that BindSelect and PerBind cannot
// drift apart: a record lists its fields once and passes them to both.
inline int PerBindSelectFields(CPerSelect &) { return 0; }
template <class F, class... Rest>
int PerBindSelectFields(CPerSelect &helper, const F &field, const Rest &...rest)
{
    if (field.BindSelect(helper) != 0)
        return -1;
    return PerBindSelectFields(helper, rest...);
}

inline int PerBindFields(CDBReader &) { return 0; }
template <class F, class... Rest>
int PerBindFields(CDBReader &reader, F &field, Rest &...rest)
{
    if (field.PerBind(reader) != 0)
        return -1;
    return PerBindFields(reader, rest...);
}

// Common part of a record class: its table, its literal SQL (empty: none) and the link
// to the next record of a collection. T is the record class itself.
template <class T>
struct CPerRecord {
    explicit CPerRecord(const char *tableName = nullptr, const char *sql = nullptr)
        : m_strTableName(tableName), m_strSql(sql), m_pNext(nullptr)
    {
    }

    COrxString m_strTableName;
    COrxString m_strSql;
    T *m_pNext;
};

// The records of a collection, in the order they were read; owns them.
template <class T>
class CCollectWrapper {
public:
    CCollectWrapper() : m_nCount(0), m_pFirst(nullptr), m_pLast(nullptr) {}
    virtual ~CCollectWrapper() { Clear(); }

    CCollectWrapper(const CCollectWrapper &) = delete;
    CCollectWrapper &operator=(const CCollectWrapper &) = delete;

    void Append(T *record)
    {
        record->m_pNext = nullptr;
        if (m_pLast)
            m_pLast->m_pNext = record;
        else
            m_pFirst = record;
        m_pLast = record;
        ++m_nCount;
    }

    void Clear()
    {
        T *cur = m_pFirst;
        while (cur) {
            T *next = cur->m_pNext;
            delete cur;
            cur = next;
        }
        m_nCount = 0;
        m_pFirst = m_pLast = nullptr;
    }

    int GetCount() const { return m_nCount; }
    T *GetFirst() const { return m_pFirst; }
    T *GetLast() const { return m_pLast; }

private:
    int m_nCount;
    T *m_pFirst;
    T *m_pLast;
};

// A collection of records of one table; an empty table name means the record's own.
template <class T>
class CPerCollection : public CCollectWrapper<T> {
public:
    explicit CPerCollection(const char *tableName = nullptr, const char *sql = nullptr)
        : m_strTableName(tableName), m_strSql(sql)
    {
    }

    COrxString m_strTableName;
    COrxString m_strSql;
};

// Chooses the rows of a select.
class ORX_API CSelectCriterion {
public:
    virtual ~CSelectCriterion() = default;
    virtual void ApplyTo(CPerSelect &helper) = 0;
};

// Chooses the rows of a delete.
class ORX_API CDeleteCriterion {
public:
    virtual ~CDeleteCriterion() = default;
    virtual void ApplyTo(CPerDelete &helper) = 0;
};

// Rows whose column equals a value (int or COrxString). The value is bound, so it must
// outlive the read, which it does while the criterion is alive.
template <class T>
class CSelectRecordByColumnValueCriterion : public CSelectCriterion {
public:
    CSelectRecordByColumnValueCriterion(const T &value, const char *columnName)
        : m_value(value), m_strColumnName(columnName)
    {
    }

    void ApplyTo(CPerSelect &helper) override
    {
        CDBCriterion criterion = (helper[m_strColumnName] == &m_value);
        helper.Selector().Where(criterion);
    }

private:
    T m_value;
    COrxString m_strColumnName;
};

// Rows whose first column equals the first value AND whose second column equals the second.
template <class T1, class T2>
class CSelectBy2ColumnValueCriterion : public CSelectCriterion {
public:
    CSelectBy2ColumnValueCriterion(const T1 &value1, const char *column1, const T2 &value2,
                                   const char *column2)
        : m_value1(value1), m_strColumn1(column1), m_value2(value2), m_strColumn2(column2)
    {
    }

    void ApplyTo(CPerSelect &helper) override
    {
        CDBCriterion criterion = (helper[m_strColumn1] == &m_value1);
        criterion & (helper[m_strColumn2] == &m_value2);
        helper.Selector().Where(criterion);
    }

private:
    T1 m_value1;
    COrxString m_strColumn1;
    T2 m_value2;
    COrxString m_strColumn2;
};

// Non-template steps of PerSelect: the checks, the selector and its literal SQL.
// A valid selector, or an invalid one after a logged failure.
ORX_API CDBSelector PerPrepareSelector(COrxDatabase &database, CDBConnection &connection,
                               const COrxString &sql);

// Reads one record (the first matching row): 0 when a row was read into it, 1 when no row
// matched, -1 on failure.
// The record class R gives m_strTableName, m_strSql, BindSelect(CPerSelect&) and
// PerBind(CDBReader&).
template <class R>
int PerSelect(R &record, COrxDatabase &database, CDBConnection &connection,
              CSelectCriterion *criterion)
{
    CDBSelector selector = PerPrepareSelector(database, connection, record.m_strSql);
    if (!selector.IsValid())
        return -1;

    CPerSelect helper(database, selector, record.m_strTableName);
    if (record.BindSelect(helper) != 0) {
        OrxPerWarning("bind select error");
        return -1;
    }
    if (criterion)
        criterion->ApplyTo(helper);

    CDBReader reader = helper.Selector().Reader();
    if (!reader.IsValid()) {
        OrxPerWarning("reader is invalid, table:%s, errcode:%d.", record.m_strTableName.c_str(),
                      reader.GetStatus());
        return -1;
    }
    if (record.PerBind(reader) != 0) {
        OrxPerWarning("Failed to PerBind, table:%s.", record.m_strTableName.c_str());
        return -1;
    }
    // The first step already told whether a row was current: stepping again only to learn
    // it would scan the rest of an unindexed table for nothing.
    return reader.GetStatus() == 0 ? 0 : 1;
}

// Most rows one collect reads; the rest of a larger result is left unread.
enum { ORX_PER_COLLECT_MAX_ROWS = 100000000 };

// Reads every matching record into the collection (appended in read order): 0, or -1 on
// failure, which leaves the collection empty.
template <class R>
int PerSelect(CPerCollection<R> &collection, COrxDatabase &database, CDBConnection &connection,
              CSelectCriterion *criterion)
{
    R *record = new (std::nothrow) R;
    if (!record) {
        OrxPerWarning("allocate object failed");
        collection.Clear();
        return -1;
    }
    // An empty collection table or SQL falls back to the record's own.
    const COrxString table =
        collection.m_strTableName.empty() ? record->m_strTableName : collection.m_strTableName;
    const COrxString sql = collection.m_strSql.empty() ? record->m_strSql : collection.m_strSql;

    CDBSelector selector = PerPrepareSelector(database, connection, sql);
    if (!selector.IsValid()) {
        delete record;
        collection.Clear();
        return -1;
    }

    CPerSelect helper(database, selector, table);
    if (record->BindSelect(helper) != 0) {
        OrxPerWarning("Bind select %s error.", table.c_str());
        delete record;
        collection.Clear();
        return -1;
    }
    if (criterion)
        criterion->ApplyTo(helper);

    CDBReader reader = helper.Selector().Reader();
    if (!reader.IsValid()) {
        OrxPerWarning("reader is invalid, table:%s, errcode:%d.", table.c_str(), reader.GetStatus());
        delete record;
        collection.Clear();
        return -1;
    }

    for (long n = 0; n < ORX_PER_COLLECT_MAX_ROWS; ++n) {
        record->PerBind(reader);
        const int step = reader();
        if (step == -1) {
            OrxPerWarning("reader object error");
            delete record;
            collection.Clear();
            return -1;
        }
        if (step == 1) {
            delete record;
            return 0;
        }
        collection.Append(record);
        record = new (std::nothrow) R;
        if (!record) {
            OrxPerWarning("allocate object error");
            collection.Clear();
            return -1;
        }
    }
    delete record;
    return 0;
}

// Reads every matching row, in result order, into the one record given and hands it to
// onRow(const R&) before the next row is read: the collect without a record per row, for a
// reader that keeps only part of each row. R gives what PerSelect asks of a record and
// PerReset(), which puts its values back to their initial ones (a NULL text column keeps
// that value). At most ORX_PER_COLLECT_MAX_ROWS rows. 0, or -1 after a logged failure; rows
// handed over before a failure stay handed over, so a caller that must lose nothing on
// failure gathers them apart first.
template <class R, class F>
int PerSelectEach(R &record, COrxDatabase &database, CDBConnection &connection,
                  CSelectCriterion *criterion, F &&onRow)
{
    CDBSelector selector = PerPrepareSelector(database, connection, record.m_strSql);
    if (!selector.IsValid())
        return -1;

    CPerSelect helper(database, selector, record.m_strTableName);
    if (record.BindSelect(helper) != 0) {
        OrxPerWarning("Bind select %s error.", record.m_strTableName.c_str());
        return -1;
    }
    if (criterion)
        criterion->ApplyTo(helper);

    CDBReader reader = helper.Selector().Reader();
    if (!reader.IsValid()) {
        OrxPerWarning("reader is invalid, table:%s, errcode:%d.", record.m_strTableName.c_str(),
                      reader.GetStatus());
        return -1;
    }
    for (long n = 0; n < ORX_PER_COLLECT_MAX_ROWS; ++n) {
        record.PerReset();
        record.PerBind(reader);
        const int step = reader();
        if (step == -1) {
            OrxPerWarning("reader object error");
            return -1;
        }
        if (step == 1)
            return 0;
        onRow(static_cast<const R &>(record));
    }
    return 0;
}

// Deletes the rows of a table chosen by the criterion (all rows without one): the
// deleter's result, or -1.
ORX_API int PerDelete(const COrxString &tableName, COrxDatabase &database, CDBConnection &connection,
              CDeleteCriterion *criterion);

// Runs a stored procedure: its Execute result, or -1 when the back end has none.
ORX_API int PerStoredProcedure(const COrxString &name, COrxDatabase &database, CDBConnection &connection);

#endif
