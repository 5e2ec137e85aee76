/*
 * Forwards the public database handles to the back end's implementation objects. A database gives
 * connections and tables, a connection gives statements, and selectors and stored procedures give
 * readers. A handle owns its implementation and gives it up through Release(), never through
 * delete. Ownership passes on by move, or by a copy that empties its source, so that one handle
 * releases each object. Calls on an empty handle do not fail hard: they give an empty handle,
 * false, an error value or a broken condition, or do nothing.
 */
#include "orx/db/orx_db.h"

#include "orx/db/db_impl.h"

#include <utility>

namespace {

// Prepares the statement once, then runs it; -1 without a back end or when preparing fails.
template <class Impl>
int ExecutePrepared(Impl *impl)
{
    if (!impl)
        return -1;
    if (impl->NeedPrepare()) {
        if (impl->Prepare() != 0)
            return -1;
        // Marked only after Prepare() succeeded, so a failed one does not count as prepared.
        impl->SetPrepared();
    }
    return impl->Execute();
}

} // namespace

// The owning handle of an insert, update or delete statement: moved, never copied; the
// statement is released with the handle.
#define ORX_DB_STATEMENT_HANDLE(Class)                                                            \
    Class::Class() : m_pImpl(nullptr) {}                                                          \
    Class::Class(Class##Impl *impl) : m_pImpl(impl) {}                                            \
    Class::Class(Class &&other) noexcept : m_pImpl(other.m_pImpl) { other.m_pImpl = nullptr; }    \
    Class::~Class()                                                                               \
    {                                                                                             \
        if (m_pImpl)                                                                              \
            m_pImpl->Release();                                                                   \
    }                                                                                             \
    bool Class::IsValid() const { return m_pImpl && m_pImpl->IsValid(); }                         \
    int Class::SetTableName(const COrxString &name) { return m_pImpl ? m_pImpl->SetTableName(name) : -1; }

// ---------------------------------------------------------------- COrxDatabase

COrxDatabase::COrxDatabase() : m_pImpl(nullptr) {}

// Setting no back end releases the current one.
COrxDatabase::~COrxDatabase() { SetDatabaseImpl(nullptr); }

void COrxDatabase::SetDatabaseImpl(CDatabaseImpl *impl)
{
    // Setting the same back end again must not release it, or the member would be left pointing to
    // a released object.
    if (impl == m_pImpl)
        return;
    // The new back end is in place before the old one is released, so the member never points to a
    // released object.
    CDatabaseImpl *old = m_pImpl;
    m_pImpl = impl;
    if (old)
        old->Release();
}

bool COrxDatabase::IsValid() const { return m_pImpl && m_pImpl->IsValid(); }

CDBConnection COrxDatabase::Connect()
{
    // The caller gets an empty connection, whose own calls then report failure, so a chain of
    // calls needs no check at each step.
    if (!m_pImpl)
        return CDBConnection();
    return m_pImpl->Connect();
}

CDBTable COrxDatabase::Table(const COrxString &name)
{
    if (!m_pImpl)
        return CDBTable();
    return m_pImpl->Table(name);
}

// ---------------------------------------------------------------- CDBConnection

CDBConnection::CDBConnection() : m_pImpl(nullptr) {}
// Takes the implementation over without counting a reference: it must not be wrapped in a second
// handle.
CDBConnection::CDBConnection(CDBConnectionImpl *impl) : m_pImpl(impl) {}
CDBConnection::CDBConnection(CDBConnection &&other) noexcept : m_pImpl(other.m_pImpl) { other.m_pImpl = nullptr; }

CDBConnection &CDBConnection::operator=(CDBConnection &&other) noexcept
{
    // Without this check a move onto itself would release the connection and leave the handle
    // empty.
    if (this != &other) {
        Release();
        m_pImpl = other.m_pImpl;
        other.m_pImpl = nullptr;
    }
    return *this;
}

CDBConnection::~CDBConnection() { Release(); }

void CDBConnection::Release()
{
    if (m_pImpl) {
        CDBConnectionImpl *p = m_pImpl;
        // Cleared before the call, so that a second Release(), or the destructor after an explicit
        // one, finds nothing to release.
        m_pImpl = nullptr;
        p->Release();
    }
}

// Needs both a back end and its consent: an implementation may be present and still report itself
// invalid.
bool CDBConnection::IsValid() const { return m_pImpl && m_pImpl->IsValid(); }

CDBSelector CDBConnection::Selector()
{
    if (!m_pImpl)
        return CDBSelector();
    return m_pImpl->Selector();
}

CDBInsertor CDBConnection::Insertor()
{
    if (!m_pImpl)
        return CDBInsertor();
    return m_pImpl->Insertor();
}

CDBDeleter CDBConnection::Deleter()
{
    if (!m_pImpl)
        return CDBDeleter();
    return m_pImpl->Deleter();
}

CDBUpdater CDBConnection::Updater()
{
    if (!m_pImpl)
        return CDBUpdater();
    return m_pImpl->Updater();
}

CDBStoredProcedure CDBConnection::StoredProcedure(const COrxString &name)
{
    if (!m_pImpl)
        return CDBStoredProcedure();
    return m_pImpl->StoredProcedure(name);
}

// Without a connection these calls give -1, the same value as a failure in the back end.
int CDBConnection::BeginTrans() { return m_pImpl ? m_pImpl->BeginTrans() : -1; }
int CDBConnection::RollBackTrans() { return m_pImpl ? m_pImpl->RollBackTrans() : -1; }
int CDBConnection::CommitTrans() { return m_pImpl ? m_pImpl->CommitTrans() : -1; }
int CDBConnection::SqlExecute(const char *sql) { return m_pImpl ? m_pImpl->SqlExecute(sql) : -1; }
// The return type is unsigned, so a missing connection gives 0 here and not -1.
uint64_t CDBConnection::InsertID(const char *name) { return m_pImpl ? m_pImpl->InsertID(name) : 0; }

// ---------------------------------------------------------------- CDBTable

CDBTable::CDBTable() : m_pImpl(nullptr) {}
CDBTable::CDBTable(CDBTableImpl *impl) : m_pImpl(impl) {}
CDBTable::CDBTable(CDBTable &&other) noexcept : m_pImpl(other.m_pImpl) { other.m_pImpl = nullptr; }

// Hands the table over although the source is const: m_pImpl is mutable, and after b = a only b
// still has the back end.
CDBTable &CDBTable::operator=(const CDBTable &other)
{
    if (this == &other)
        return *this;
    CDBTableImpl *old = m_pImpl;
    m_pImpl = other.m_pImpl;
    other.m_pImpl = nullptr;
    // Released last, when this handle already holds the new table.
    if (old)
        old->Release();
    return *this;
}

CDBTable::~CDBTable()
{
    if (m_pImpl)
        m_pImpl->Release();
}

CDBColumn CDBTable::operator[](const char *name) const
{
    // Conditions built from such an empty column come out broken, so the missing table shows when
    // the statement is run.
    if (!m_pImpl)
        return CDBColumn();
    // A null name is passed on as an empty one, so the back end gets a string in either case.
    return (*m_pImpl)[name ? name : ""];
}

CDBColumn CDBTable::operator[](const COrxString &name) const { return (*this)[name.c_str()]; }

// ---------------------------------------------------------------- CDBStoredProcedure

CDBStoredProcedure::CDBStoredProcedure() : m_pImpl(nullptr) {}
CDBStoredProcedure::CDBStoredProcedure(CDBStoredProcedureImpl *impl) : m_pImpl(impl) {}
// Copying hands the procedure over and empties the source. Passing the handle by value therefore
// leaves the caller's own handle invalid.
CDBStoredProcedure::CDBStoredProcedure(const CDBStoredProcedure &other) : m_pImpl(other.m_pImpl)
{
    other.m_pImpl = nullptr;
}
CDBStoredProcedure::~CDBStoredProcedure()
{
    if (m_pImpl)
        m_pImpl->Release();
}
bool CDBStoredProcedure::IsValid() const { return m_pImpl && m_pImpl->IsValid(); }
CDBReader CDBStoredProcedure::Reader()
{
    if (!m_pImpl)
        return CDBReader();
    return m_pImpl->Reader();
}
int CDBStoredProcedure::Execute() { return m_pImpl ? m_pImpl->Execute() : -1; }

// ---------------------------------------------------------------- CDBColumn

CDBColumn::CDBColumn() : m_pImpl(nullptr) {}
// A column made of names only is enough for selecting, ordering and grouping, which read just the
// two names. It has no back end, so its comparisons give broken conditions.
CDBColumn::CDBColumn(const COrxString &table, const COrxString &column)
    : m_strTableName(table), m_strColumnName(column), m_pImpl(nullptr)
{
}
CDBColumn::CDBColumn(CDBColumnImpl *impl) : m_pImpl(impl) {}
// The names are copied, only the implementation moves.
CDBColumn::CDBColumn(CDBColumn &&other) noexcept
    : m_strTableName(other.m_strTableName), m_strColumnName(other.m_strColumnName), m_pImpl(other.m_pImpl)
{
    // The source now answers with its own name members, which a column made from an implementation
    // never filled.
    other.m_pImpl = nullptr;
}
CDBColumn::~CDBColumn()
{
    if (m_pImpl)
        m_pImpl->Release();
}

// The back end's names take precedence over the stored ones. The reference points into this column
// or its implementation, so it must not be kept longer than the column.
const COrxString &CDBColumn::GetTableName() const { return m_pImpl ? m_pImpl->GetTableName() : m_strTableName; }
const COrxString &CDBColumn::GetColumnName() const { return m_pImpl ? m_pImpl->GetColumnName() : m_strColumnName; }

// A column without back end cannot build its condition: the result says so, so that a
// statement does not run without it.
static CDBCriterion BrokenCriterion()
{
    CDBCriterion c;
    // The selector and SqlPrepareWhere() refuse to run a statement whose condition carries this
    // mark.
    c.SetBroken();
    return c;
}

// Defines one member for each operand type in the lists of db_types.h: operator== with int becomes
// "CDBCriterion CDBColumn::operator==(int v) const". A type added to a list needs a matching
// member in the implementation as well.
#define ORX_DB_FORWARD_CRIT(F, T) \
    CDBCriterion CDBColumn::F(T v) const { return m_pImpl ? m_pImpl->F(v) : BrokenCriterion(); }
// Without a back end the result is a default assignment; unlike a condition it gets no broken mark
// here.
#define ORX_DB_FORWARD_ASSIGN(F, T) \
    CDBAssignment CDBColumn::F(T v) const { return m_pImpl ? m_pImpl->F(v) : CDBAssignment(); }
// These operators do not compare anything: they build a piece of SQL, so column == 5 is a
// condition and not a bool.
ORX_DB_EQ_FORMS(ORX_DB_FORWARD_CRIT, operator==)
ORX_DB_EQ_FORMS(ORX_DB_FORWARD_CRIT, operator!=)
ORX_DB_ORD_FORMS(ORX_DB_FORWARD_CRIT, operator>, const double &)
ORX_DB_ORD_FORMS(ORX_DB_FORWARD_CRIT, operator<, const double &)
ORX_DB_ORD_FORMS(ORX_DB_FORWARD_CRIT, operator>=, const double &)
ORX_DB_ORD_FORMS(ORX_DB_FORWARD_CRIT, operator<=, const double &)
ORX_DB_FORWARD_CRIT(like, const COrxString *)
ORX_DB_FORWARD_CRIT(like, const COrxString &)
ORX_DB_FORWARD_CRIT(operator&=, unsigned char)
ORX_DB_ASSIGN_FORMS(ORX_DB_FORWARD_ASSIGN, assign, const double &)
#undef ORX_DB_FORWARD_CRIT
#undef ORX_DB_FORWARD_ASSIGN

CDBCriterion CDBColumn::IsNotNull() const { return m_pImpl ? m_pImpl->IsNotNull() : BrokenCriterion(); }

// ---------------------------------------------------------------- CDBReader

CDBReader::CDBReader() : m_pImpl(nullptr), m_nStatus(-1) {}
// The status tells whether the first row is there: the SQLite selector passes 0 with a row and -1
// for an empty result.
CDBReader::CDBReader(CDBReaderImpl *impl, int status) : m_pImpl(impl), m_nStatus(status) {}
CDBReader::CDBReader(CDBReader &&other) noexcept : m_pImpl(other.m_pImpl), m_nStatus(other.m_nStatus)
{
    other.m_pImpl = nullptr;
    // The source must not go on reporting a row it can no longer read.
    other.m_nStatus = -1;
}
CDBReader &CDBReader::operator=(CDBReader &&other) noexcept
{
    if (this != &other) {
        // Releasing the old reader ends its statement; the SQLite reader finalizes it then.
        if (m_pImpl)
            m_pImpl->Release();
        m_pImpl = other.m_pImpl;
        m_nStatus = other.m_nStatus;
        other.m_pImpl = nullptr;
        other.m_nStatus = -1;
    }
    return *this;
}
CDBReader::~CDBReader()
{
    if (m_pImpl) {
        m_pImpl->Release();
        m_pImpl = nullptr;
    }
}

// For SQLite this says that the statement is still open, not that a row is current: it stays true
// after the last row until the reader is closed.
bool CDBReader::IsValid() const { return m_pImpl && m_pImpl->IsValid(); }

// ---------------------------------------------------------------- CDBSelector

CDBSelector::CDBSelector() : m_pImpl(nullptr) {}
CDBSelector::CDBSelector(CDBSelectorImpl *impl) : m_pImpl(impl) {}
// Hands the statement over as the stored procedure's copy does: the source is empty afterwards.
CDBSelector::CDBSelector(const CDBSelector &other) : m_pImpl(other.m_pImpl) { other.m_pImpl = nullptr; }
CDBSelector::~CDBSelector()
{
    if (m_pImpl)
        m_pImpl->Release();
}

bool CDBSelector::IsValid() const { return m_pImpl && m_pImpl->IsValid(); }

CDBSelector &CDBSelector::operator<<(const CDBColumn &column)
{
    // Only the names are passed on, so the column may be a temporary and needs no back end.
    if (m_pImpl)
        m_pImpl->AddColumn(column.GetTableName(), column.GetColumnName());
    return *this;
}

void CDBSelector::Limit(int count, int offset)
{
    if (m_pImpl)
        m_pImpl->Limit(count, offset);
}
void CDBSelector::OrderByAsc(const CDBColumn &column)
{
    if (m_pImpl)
        m_pImpl->OrderBy(column, true);
}
void CDBSelector::OrderByDesc(const CDBColumn &column)
{
    if (m_pImpl)
        m_pImpl->OrderBy(column, false);
}
// Shares one list with the column forms: the text "t.a" after column a of table t turns that entry
// ascending instead of adding a second one.
void CDBSelector::OrderByAsc(const COrxString &text)
{
    if (m_pImpl)
        m_pImpl->OrderByText(text, true);
}
void CDBSelector::OrderByClear()
{
    if (m_pImpl)
        m_pImpl->OrderByClear();
}
void CDBSelector::GroupBy(const CDBColumn &column)
{
    if (m_pImpl)
        m_pImpl->GroupBy(column);
}
void CDBSelector::LeftJoin(const COrxString &first, const COrxString &second, const CDBCriterion &on)
{
    // Kind 0 is written as LEFT JOIN, any other as INNER JOIN.
    if (m_pImpl)
        m_pImpl->Join(0, first, second, on);
}
void CDBSelector::InnerJoin(const COrxString &first, const COrxString &second, const CDBCriterion &on)
{
    if (m_pImpl)
        m_pImpl->Join(1, first, second, on);
}
void CDBSelector::Where(const CDBCriterion &criterion)
{
    if (m_pImpl)
        m_pImpl->Where(criterion);
}
int CDBSelector::AddTableName(const COrxString &name) { return m_pImpl ? m_pImpl->AddTableName(name) : -1; }
int CDBSelector::SetSTMT(COrxString text) { return m_pImpl ? m_pImpl->SetSTMT(text) : -1; }
int CDBSelector::Distinct() { return m_pImpl ? m_pImpl->Distinct() : -1; }
int CDBSelector::SetSql(const COrxString &sql) { return m_pImpl ? m_pImpl->SetSql(sql) : -1; }

CDBReader CDBSelector::Reader()
{
    if (!m_pImpl)
        return CDBReader();
    return m_pImpl->Reader();
}

// ---------------------------------------------------------------- CDBInsertor

ORX_DB_STATEMENT_HANDLE(CDBInsertor)

int CDBInsertor::AddColumnName(const COrxString &name)
{
    if (!m_pImpl)
        return -1;
    // The 0 returned says only that there was a back end to take the name; the name itself is not
    // checked here.
    m_pImpl->AddColumnName(name);
    return 0;
}

// Without a back end the value is dropped and the chain goes on; the loss shows when Execute()
// gives -1.
#define ORX_DB_FORWARD_INS(F, T)          \
    CDBInsertor &CDBInsertor::F(T v)      \
    {                                     \
        if (m_pImpl)                      \
            m_pImpl->F(v);                \
        return *this;                     \
    }
// Double comes by value here, but by const reference in the column forms. The SQLite insertor
// keeps the address of some objects and reads them when the row runs, so strings and dates passed
// in must live until Execute().
ORX_DB_INSERT_FORMS(ORX_DB_FORWARD_INS, operator<<, double)
#undef ORX_DB_FORWARD_INS

int CDBInsertor::Execute()
{
    if (!m_pImpl)
        return -1;
    // Prepared on each run, unlike updates and deletes, because every row brings new values. The
    // SQLite insertor keeps its statement for rows of the same text, which saves preparing it
    // again.
    if (m_pImpl->Prepare() != 0)
        return -1;
    return m_pImpl->Execute();
}

// ---------------------------------------------------------------- CDBUpdater

ORX_DB_STATEMENT_HANDLE(CDBUpdater)

void CDBUpdater::GetTableName(COrxString &name) const
{
    // The name is cleared without a back end, so the caller does not go on with an old value.
    if (m_pImpl)
        name = m_pImpl->GetTableName();
    else
        name.assign("", 0);
}
void CDBUpdater::Where(const CDBCriterion &criterion)
{
    if (m_pImpl)
        m_pImpl->Where(criterion);
}
CDBUpdater &CDBUpdater::operator<<(const CDBAssignment &assignment)
{
    if (m_pImpl)
        m_pImpl->Merge(assignment);
    return *this;
}
void CDBUpdater::Reset()
{
    if (m_pImpl)
        m_pImpl->Reset();
}

// The back end's result is passed on: with SQLite it is the number of rows changed, so 0 means
// that no row matched and only -1 is a failure.
int CDBUpdater::Execute() { return ExecutePrepared(m_pImpl); }

// ---------------------------------------------------------------- CDBDeleter

ORX_DB_STATEMENT_HANDLE(CDBDeleter)

void CDBDeleter::Where(const CDBCriterion &criterion)
{
    if (m_pImpl)
        m_pImpl->Where(criterion);
}

// Takes the same path as the update: a failed Prepare() gives -1 and nothing is deleted.
int CDBDeleter::Execute() { return ExecutePrepared(m_pImpl); }

#undef ORX_DB_STATEMENT_HANDLE
