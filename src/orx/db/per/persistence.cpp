/*
 * Non-template half of the persistence layer: it checks that database and connection are usable,
 * then obtains the statement object that a select, delete or stored procedure runs on. A select
 * leaves here as a prepared selector, which the header's templates fill and read, while deletes
 * and procedures run here to the end. The helper classes turn column names into column objects
 * through the database's tables, so criteria can be written against names. Refused checks are
 * logged as warnings and reported as -1 or an invalid selector.
 */
#include "orx/db/per/persistence.h"

#include <cstdarg>
#include <cstdio>

#include "orx/log/orx_log.h"

void OrxPerWarning(const char *fmt, ...)
{
    // A longer message is cut to 1023 characters plus the terminator.
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    // The finished text goes in as an argument, so a percent sign inside it is not read as a
    // format again.
    ORX_LOG_WARNING("%s", line);
}

CPerSelect::CPerSelect(COrxDatabase &database, CDBSelector &selector, const COrxString &tableName)
    : m_pDatabase(&database), m_selector(selector), m_strTableName(tableName)
{
}

CDBColumn CPerSelect::operator[](const char *name)
{
    CDBTable table = m_pDatabase->Table(m_strTableName);
    return table[name];
}

CDBColumn CPerSelect::operator[](const COrxString &name)
{
    return (*this)[name.c_str()];
}

CDBTable CPerSelect::Table(const COrxString &name)
{
    // An empty name stays out of the FROM list, yet the table lookup below still happens.
    if (m_selector.IsValid() && !name.empty())
        m_selector.AddTableName(name); // a name listed already is no error
    return m_pDatabase->Table(name);
}

void CPerSelect::OrderByAsc(const char *column)
{
    if (!m_selector.IsValid())
        return;
    CDBTable table = m_pDatabase->Table(m_strTableName);
    m_selector.OrderByAsc(table[column]);
}

void CPerSelect::OrderByDesc(const char *column)
{
    if (!m_selector.IsValid())
        return;
    CDBTable table = m_pDatabase->Table(m_strTableName);
    m_selector.OrderByDesc(table[column]);
}

void CPerSelect::OrderByExpression(const COrxString &expression)
{
    // Picks the text overload, which takes the expression unchanged, so it must be constant
    // program text.
    if (m_selector.IsValid())
        m_selector.OrderByAsc(expression);
}

CPerDelete::CPerDelete(COrxDatabase &database, CDBConnection &connection, const COrxString &tableName)
    : m_pDatabase(&database), m_deleter(connection.Deleter()), m_strTableName(tableName)
{
}

CDBColumn CPerDelete::operator[](const char *name)
{
    CDBTable table = m_pDatabase->Table(m_strTableName);
    return table[name];
}

CDBColumn CPerDelete::operator[](const COrxString &name)
{
    return (*this)[name.c_str()];
}

CDBColumn CPerUpdate::operator[](const char *name)
{
    COrxString tableName;
    // The name is asked of the updater on each call, so the updater needs its table name before
    // columns are looked up here.
    m_pUpdater->GetTableName(tableName);
    CDBTable table = m_pDatabase->Table(tableName);
    return table[name];
}

CDBColumn CPerUpdate::operator[](const COrxString &name)
{
    return (*this)[name.c_str()];
}

static bool DatabaseUsable(COrxDatabase &database)
{
    return database.IsValid();
}

// The checks before a delete or a stored procedure, each failure with its own warning.
static bool DatabaseAndConnectionUsable(COrxDatabase &database, CDBConnection &connection)
{
    // The database is tested first, so a failure logs one warning, not two.
    if (!DatabaseUsable(database)) {
        OrxPerWarning("database invalidate");
        return false;
    }
    if (!connection.IsValid()) {
        OrxPerWarning("cann't connect database");
        return false;
    }
    return true;
}

CDBSelector PerPrepareSelector(COrxDatabase &database, CDBConnection &connection,
                               const COrxString &sql)
{
    if (!DatabaseUsable(database)) {
        OrxPerWarning("invalid database");
        return CDBSelector();
    }
    if (!connection.IsValid()) {
        OrxPerWarning("can't connect to database");
        return CDBSelector();
    }
    CDBSelector selector = connection.Selector();
    if (!selector.IsValid()) {
        OrxPerWarning("can't create selector");
        return selector;
    }
    // With empty SQL the selector keeps building its statement from the columns and tables added
    // later.
    if (!sql.empty())
        selector.SetSql(sql);
    return selector;
}

int PerDelete(const COrxString &tableName, COrxDatabase &database, CDBConnection &connection,
              CDeleteCriterion *criterion)
{
    if (tableName.empty()) {
        OrxPerWarning("table name cann't be empty");
        return -1;
    }
    if (!DatabaseAndConnectionUsable(database, connection))
        return -1;
    CPerDelete helper(database, connection, tableName);
    // A null criterion adds no condition, so the delete then covers every row of the table.
    if (criterion)
        criterion->ApplyTo(helper);
    helper.Deleter().SetTableName(tableName);
    // Without an implementation the deleter's Execute answers -1.
    return helper.Deleter().Execute();
}

int PerStoredProcedure(const COrxString &name, COrxDatabase &database, CDBConnection &connection)
{
    if (!DatabaseAndConnectionUsable(database, connection))
        return -1;
    CDBStoredProcedure procedure = connection.StoredProcedure(name);
    if (procedure.IsValid())
        return procedure.Execute();
    OrxPerWarning("cann't create storedProcedure");
    return -1;
}
