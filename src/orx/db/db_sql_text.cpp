// The statement data of the builder bases and the SQL texts they write.
#include "orx/db/db_impl.h"

#include <cctype>
#include <cstring>

namespace {

bool StartsWithNoCase(const COrxString &s, const char *prefix)
{
    size_t n = std::strlen(prefix);
    if (s.length() < n)
        return false;
    const char *p = s.c_str();
    // tolower() is undefined for negative values, so bytes above 127 must be cast to unsigned char
    // first.
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(p[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Aggregates and functions are written without the table name.
bool IsFunctionColumn(const COrxString &name)
{
    return StartsWithNoCase(name, "count(*)") || StartsWithNoCase(name, "max(") || StartsWithNoCase(name, "min(") ||
           StartsWithNoCase(name, "KVFUNC_");
}

// Overwrites out with "table.column", or with the bare column when the table name is empty.
void Qualified(COrxString &out, const COrxString &table, const COrxString &column)
{
    out.assign("", 0);
    if (!table.empty()) {
        out += table;
        out += '.';
    }
    out += column;
}

} // namespace

// ---------------------------------------------------------------- selector

void CDBSelectorImpl::AddColumn(const COrxString &table, const COrxString &column)
{
    // With a ready SQL text set, BuildSql() copies that text and would not read the columns.
    if (!m_strSql.empty())
        return;
    // Columns are grouped by table in the order the tables first appear. Adding a.x, b.y, a.z
    // therefore selects a.x, a.z, b.y, and the reader must fetch them in that order.
    for (TableEntry &e : m_vTables) {
        if (e.name == table) {
            e.columns.push_back(column);
            return;
        }
    }
    TableEntry e;
    e.name = table;
    e.columns.push_back(column);
    m_vTables.push_back(e);
}

void CDBSelectorImpl::OrderBy(const CDBColumn &column, bool ascending)
{
    COrxString upper(column.GetColumnName());
    upper.MakeUpper();
    COrxString expr;
    // A CONVERT( expression is taken as it stands, since a table name in front of it would not be
    // valid SQL. The upper-case copy serves only the search.
    if (upper.find(COrxString("CONVERT(")) != COrxString::npos)
        expr = column.GetColumnName();
    else
        Qualified(expr, column.GetTableName(), column.GetColumnName());
    OrderByText(expr, ascending);
}

void CDBSelectorImpl::OrderByText(const COrxString &text, bool ascending)
{
    // Ordering by the same expression again changes its direction but keeps its place in the list,
    // and so its sort priority.
    for (OrderEntry &o : m_vOrders) {
        if (o.expr == text) {
            o.ascending = ascending;
            return;
        }
    }
    m_vOrders.push_back(OrderEntry{text, ascending});
}

void CDBSelectorImpl::GroupBy(const CDBColumn &column)
{
    COrxString expr(column.GetTableName());
    expr += '.';
    expr += column.GetColumnName();
    for (const COrxString &g : m_vGroups)
        if (g == expr)
            return;
    m_vGroups.push_back(expr);
}

void CDBSelectorImpl::Join(int kind, const COrxString &first, const COrxString &second, const CDBCriterion &on)
{
    // Held by pointer, so the entry keeps its address when the vector grows.
    std::unique_ptr<JoinEntry> j(new JoinEntry);
    j->kind = kind;
    j->first = first;
    j->second = second;
    j->on.TakeOver(on);
    m_vJoins.push_back(std::move(j));
}

// Adds a table without columns, which then shows up in the FROM list only. An empty or already
// listed name gives -1.
int CDBSelectorImpl::AddTableName(const COrxString &name)
{
    if (name.empty())
        return -1;
    for (const TableEntry &e : m_vTables)
        if (e.name == name)
            return -1;
    TableEntry e;
    e.name = name;
    m_vTables.push_back(e);
    return 0;
}

void CDBSelectorImpl::BuildSql(COrxString &sql)
{
    // A stored statement text wins over everything else, then the ready SQL text; only without
    // both is the text put together from the parts.
    if (!m_strStmt.empty()) {
        sql = m_strStmt;
        return;
    }
    if (!m_strSql.empty()) {
        sql = m_strSql;
        // Later builds return through the first branch with this text.
        m_strStmt = m_strSql;
        return;
    }
    sql = "SELECT ";
    if (m_bDistinct)
        sql += "DISTINCT ";
    bool anyColumn = false;
    for (TableEntry &e : m_vTables) {
        for (COrxString &col : e.columns) {
            // Leading blanks must go before the function check, which compares from the first
            // character: " max(a)" would otherwise get the table name in front.
            col.TrimLeft();
            if (col.empty())
                continue;
            if (anyColumn)
                sql += ", ";
            if (!IsFunctionColumn(col) && !e.name.empty()) {
                sql += e.name;
                sql += '.';
            }
            sql += col;
            anyColumn = true;
        }
    }
    sql += " FROM ";
    for (const TableEntry &e : m_vTables) {
        // An entry without a name supplies columns but has no table to list.
        if (e.name.empty())
            continue;
        // A joined table is named by its JOIN clause; listing it here as well would bring it into
        // the query twice.
        bool joined = false;
        for (const auto &j : m_vJoins)
            if (j->second == e.name)
                joined = true;
        if (joined)
            continue;
        sql += e.name;
        sql += ',';
    }
    // The loop leaves a comma after the last table, as in "a,b,", which has to go before the next
    // clause. If no table was listed, the text ends in a blank and stays as it is.
    if (sql.length() > 0 && sql[sql.length() - 1] == ',') {
        sql.TrimRight(1);
        sql += ' ';
    }
    for (const auto &j : m_vJoins) {
        sql += j->kind == 0 ? " LEFT JOIN " : " INNER JOIN ";
        sql += j->second;
        if (!j->on.GetText().empty()) {
            sql += " ON ";
            sql += j->on.GetText();
        }
    }
    if (!m_where.GetText().empty()) {
        sql += " WHERE ";
        sql += m_where.GetText();
    }
    for (size_t i = 0; i < m_vGroups.size(); ++i) {
        sql += i == 0 ? " GROUP BY " : ",";
        sql += m_vGroups[i];
    }
    for (size_t i = 0; i < m_vOrders.size(); ++i) {
        sql += i == 0 ? " ORDER BY " : ",";
        sql += m_vOrders[i].expr;
        sql += m_vOrders[i].ascending ? " ASC" : " DESC";
    }
    // A negative limit means none, and drops the offset with it; 0 is still written. The back end
    // supplies the syntax.
    if (m_nLimit >= 0)
        AppendLimit(sql);
}

// The position runs on from one condition to the next, so the order here must stay that of the
// markers BuildSql() writes.
int CDBSelectorImpl::BindValues(DBStatement stmt, int &position) const
{
    // The join conditions stand before the where criterion in the text.
    for (const auto &j : m_vJoins)
        if (j->on.Bind(stmt, position) != 0)
            return -1;
    return m_where.Bind(stmt, position);
}

// Joins count too: a lost ON condition would widen the result just as a lost WHERE would.
bool CDBSelectorImpl::HasBrokenCriterion() const
{
    if (m_where.IsBroken())
        return true;
    for (const auto &j : m_vJoins)
        if (j->on.IsBroken())
            return true;
    return false;
}

// ---------------------------------------------------------------- insertor

int CDBInsertorImpl::SetTableName(const COrxString &name)
{
    // The name can be set once; a second call gives -1 and keeps the first.
    if (!m_strTableName.empty())
        return -1;
    m_strTableName = name;
    return 0;
}

void CDBInsertorImpl::BuildSql(COrxString &sql)
{
    sql = "INSERT INTO ";
    sql += m_strTableName;
    // With columns a and b the text starts "INSERT INTO t(a, b) VALUES(". Without columns the
    // values must follow the table's own column order.
    if (!m_vColumns.empty()) {
        sql += '(';
        for (size_t i = 0; i < m_vColumns.size(); ++i) {
            if (i)
                sql += ", ";
            sql += m_vColumns[i];
        }
        sql += ") VALUES(";
    } else {
        sql += " VALUES(";
    }
    // The back end writes the value list, as it knows the pending values.
    AppendValues(sql);
    sql += ')';
}

// ---------------------------------------------------------------- updater and deleter

static int SetTrimmedName(COrxString &target, const COrxString &name)
{
    // The check sees the trimmed name: a first name of blanks only is stored empty, so a later
    // call can still set it.
    if (!target.empty())
        return -1;
    target = name;
    target.TrimLeft();
    target.TrimRight();
    return 0;
}

int CDBUpdaterImpl::SetTableName(const COrxString &name) { return SetTrimmedName(m_strTableName, name); }
int CDBDeleterImpl::SetTableName(const COrxString &name) { return SetTrimmedName(m_strTableName, name); }

void CDBUpdaterImpl::BuildSql(COrxString &sql)
{
    sql = "UPDATE ";
    sql += m_strTableName;
    if (!m_assignment.GetText().empty()) {
        sql += " SET ";
        sql += m_assignment.GetText();
    }
    // Without a condition text the update covers the whole table. The text alone can't tell a
    // condition that was never given from a broken one, so the back end checks for that
    // separately.
    if (!m_where.GetText().empty()) {
        sql += " WHERE ";
        sql += m_where.GetText();
    }
}

void CDBDeleterImpl::BuildSql(COrxString &sql)
{
    sql = "DELETE FROM ";
    sql += m_strTableName;
    // As with the update, no condition text means that every row is deleted.
    if (!m_where.GetText().empty()) {
        sql += " WHERE ";
        sql += m_where.GetText();
    }
}
