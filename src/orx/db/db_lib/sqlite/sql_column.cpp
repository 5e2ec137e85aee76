/*
 * Turns comparisons and assignments on a column into SQL fragments, each paired with a holder that
 * supplies its value later. Every value overload wraps its argument in a text holder or a number
 * holder and passes it to BoundHolder or ABoundHolder, which write the "?" marker the holder will
 * fill. A comparison with another column goes through Literal instead and binds nothing.
 * SqlBindValue and SqlBindText come last in the path: the holders call them once a prepared
 * statement exists.
 */
#include "orx/db/db_lib/sqlite/sql_column.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------- binding

int SqlBindValue(sqlite3_stmt *stmt, int position, long long v) { return sqlite3_bind_int64(stmt, position, v); }
int SqlBindValue(sqlite3_stmt *stmt, int position, unsigned long long v)
{
    // All 64 bits unchanged: values above the signed range are stored as negative numbers.
    return sqlite3_bind_int64(stmt, position, static_cast<sqlite3_int64>(v));
}
// The narrower integer overloads widen to 64 bits without changing the value, since even the
// largest unsigned int, 4294967295, fits the signed range.
int SqlBindValue(sqlite3_stmt *stmt, int position, int v) { return sqlite3_bind_int64(stmt, position, v); }
int SqlBindValue(sqlite3_stmt *stmt, int position, unsigned int v) { return sqlite3_bind_int64(stmt, position, v); }
int SqlBindValue(sqlite3_stmt *stmt, int position, short v) { return sqlite3_bind_int64(stmt, position, v); }
int SqlBindValue(sqlite3_stmt *stmt, int position, unsigned short v) { return sqlite3_bind_int64(stmt, position, v); }
int SqlBindValue(sqlite3_stmt *stmt, int position, signed char v) { return sqlite3_bind_int64(stmt, position, v); }
int SqlBindValue(sqlite3_stmt *stmt, int position, unsigned char v) { return sqlite3_bind_int64(stmt, position, v); }
int SqlBindValue(sqlite3_stmt *stmt, int position, double v) { return sqlite3_bind_double(stmt, position, v); }
// The length goes along with the pointer, so a string with a NUL inside is bound whole.
int SqlBindValue(sqlite3_stmt *stmt, int position, const COrxString &v) { return SqlBindText(stmt, position, v.c_str(), v.length()); }

// len counts bytes and leaves out any terminator.
int SqlBindText(sqlite3_stmt *stmt, int position, const char *text, unsigned len)
{
    // A reader steps on after the selector and its values may be gone: SQLite keeps a copy.
    return sqlite3_bind_text64(stmt, position, text, len, SQLITE_TRANSIENT, SQLITE_UTF8);
}

// ---------------------------------------------------------------- value texts

namespace {

// The text a date, time or date-time is compared and stored as; bound as a text value.
COrxString DateText(const CDBDate &v)
{
    // Month and day are padded to two digits so that text order is date order among years of equal
    // length: 7 March 2024 gives "2024-03-07", which sorts before "2024-11-01".
    char buf[48];
    // Three ints of at most 11 characters, two dashes and the NUL need 36 bytes, so nothing is cut
    // off and n is the true length.
    int n = std::snprintf(buf, sizeof buf, "%d-%02d-%02d", v.GetYear(), v.GetMon(), v.GetDay());
    return COrxString(buf, static_cast<unsigned>(n));
}

COrxString DateText(const CDBTime &v)
{
    // Two digits in each field keep text order equal to time order: 9:05:00 gives "09:05:00",
    // which sorts before "10:00:00".
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", v.GetHour(), v.GetMinute(), v.GetSecond());
    return COrxString(buf, static_cast<unsigned>(n));
}

COrxString DateText(const CDBDateTime &v)
{
    // The date form and the time form joined by one space, as in "2024-03-07 09:05:00". A bare
    // date is a prefix of this text and therefore sorts before every time of that day.
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", v.GetYear(), v.GetMon(), v.GetDay(),
                          v.GetHour(), v.GetMinute(), v.GetSecond());
    return COrxString(buf, static_cast<unsigned>(n));
}

void Prefix(COrxString &out, const COrxString &table, const COrxString &column)
{
    // Without a table the column stands alone, as a leading dot would not be valid SQL. Both names
    // are appended unquoted, so they must be usable as SQL identifiers as they stand.
    if (!table.empty()) {
        out += table;
        out += '.';
    }
    out += column;
}

} // namespace

// ---------------------------------------------------------------- criteria

CDBCriterion CSqlColumn::Literal(const char *op, const char *literal) const
{
    // No holder is added here, so the text must not contain a "?" marker; one would shift the
    // parameter positions of the holders that follow.
    CDBCriterion c;
    Prefix(c.Text(), m_strTableName, m_strColumnName);
    c.Text() += op;
    c.Text() += literal;
    return c;
}

CDBCriterion CSqlColumn::BoundHolder(const char *op, CDBCriterionImpl *holder) const
{
    // A failed allocation in the callers arrives here as null. It becomes a broken criterion, so
    // the condition is marked as unusable and is not mistaken for an absent one.
    if (!holder)
        return Unsupported();
    CDBCriterion c;
    // One holder goes with one "?". Each holder advances the parameter position by one when it
    // binds, so a marker without a holder, or the reverse, would give later values the wrong
    // position.
    c.AddValue(holder);
    Prefix(c.Text(), m_strTableName, m_strColumnName);
    // With table "t", column "c" and operator ">=" the text becomes "t.c>=? ". The trailing space
    // separates it from whatever is appended next.
    c.Text() += op;
    c.Text() += "? ";
    return c;
}

CDBCriterion CSqlColumn::Unsupported() const
{
    // The criterion carries the broken mark and no text; CSqlDeleter::Prepare, for one, hands that
    // mark of its condition to SqlPrepareWhere.
    CDBCriterion c;
    c.SetBroken();
    return c;
}

CDBCriterion CSqlColumn::Crit(const char *op, const COrxString &v) const
{
    // Equality compares the whole string; the other operators its text up to the first NUL.
    unsigned len = std::strcmp(op, "=") == 0 ? v.length() : static_cast<unsigned>(std::strlen(v.c_str()));
    // For the four bytes "ab", NUL, "c", the operator "=" binds all four while "<" or " like "
    // binds only "ab".
    return BoundHolder(op, new (std::nothrow) CSqlTextCriterion(v.c_str(), len));
}

CDBCriterion CSqlColumn::Crit(const char *op, const char *v) const
{
    // Checked before strlen, which must not be given null. The result is a broken criterion, not a
    // comparison with SQL NULL.
    if (!v)
        return Unsupported();
    return BoundHolder(op, new (std::nothrow) CSqlTextCriterion(v, static_cast<unsigned>(std::strlen(v))));
}

CDBCriterion CSqlColumn::Crit(const char *op, const CDBDateTime &v) const
{
    // This text dies when the method returns; the holder takes its own copy, so the criterion may
    // outlive it.
    const COrxString text = DateText(v);
    return BoundHolder(op, new (std::nothrow) CSqlTextCriterion(text.c_str(), text.length()));
}

CDBCriterion CSqlColumn::Crit(const char *op, const CDBDate &v) const
{
    const COrxString text = DateText(v);
    return BoundHolder(op, new (std::nothrow) CSqlTextCriterion(text.c_str(), text.length()));
}

CDBCriterion CSqlColumn::Crit(const char *op, const CDBTime &v) const
{
    const COrxString text = DateText(v);
    return BoundHolder(op, new (std::nothrow) CSqlTextCriterion(text.c_str(), text.length()));
}

CDBCriterion CSqlColumn::Crit(const char *op, double v) const
{
    return BoundHolder(op, new (std::nothrow) CSqlBoundCopy<CDBCriterionImpl, double>(v));
}

CDBCriterion CSqlColumn::Crit(const char *op, long long v) const
{
    return BoundHolder(op, new (std::nothrow) CSqlBoundCopy<CDBCriterionImpl, long long>(v));
}

CDBCriterion CSqlColumn::Crit(const char *op, unsigned long long v) const
{
    return BoundHolder(op, new (std::nothrow) CSqlBoundCopy<CDBCriterionImpl, unsigned long long>(v));
}

CDBCriterion CSqlColumn::Crit(const char *op, const CDBColumn &other) const
{
    // The other column is written out as "table.column" and becomes the right-hand side: column x
    // of table a, compared by "<>" with column y of table b, gives "a.x!=b.y".
    COrxString prefix;
    Prefix(prefix, other.GetTableName(), other.GetColumnName());
    // Inequality between two columns is written "!=".
    return Literal(std::strcmp(op, "<>") == 0 ? "!=" : op, prefix.c_str());
}

// ---------------------------------------------------------------- assignments

CDBAssignment CSqlColumn::ABoundHolder(CDBAssignmentImpl *holder) const
{
    CDBAssignment a;
    // A failed allocation gives an assignment with neither text nor value, so no "?" is left
    // without a holder.
    if (!holder)
        return a;
    a.AddValue(holder);
    // Only the column name is written, because the SET list of an SQL update takes bare column
    // names and not "table.column".
    a.Text() += m_strColumnName;
    a.Text() += "=? ";
    return a;
}

CDBAssignment CSqlColumn::Assign(const char *v) const
{
    // A null pointer yields an empty assignment; it does not set the column to NULL.
    if (!v)
        return CDBAssignment();
    return ABoundHolder(new (std::nothrow) CSqlTextAssignment(v, static_cast<unsigned>(std::strlen(v))));
}

CDBAssignment CSqlColumn::Assign(const COrxString &v) const
{
    // The text ends at the first NUL, whereas the overload that takes a string pointer binds the
    // full length.
    return ABoundHolder(
        new (std::nothrow) CSqlTextAssignment(v.c_str(), static_cast<unsigned>(std::strlen(v.c_str()))));
}

CDBAssignment CSqlColumn::Assign(const CDBDateTime &v) const
{
    // The same DateText serves assignments and comparisons, so an assigned date equals the text a
    // later comparison binds for it.
    const COrxString text = DateText(v);
    return ABoundHolder(new (std::nothrow) CSqlTextAssignment(text.c_str(), text.length()));
}

CDBAssignment CSqlColumn::Assign(const CDBDate &v) const
{
    const COrxString text = DateText(v);
    return ABoundHolder(new (std::nothrow) CSqlTextAssignment(text.c_str(), text.length()));
}

CDBAssignment CSqlColumn::Assign(const CDBTime &v) const
{
    const COrxString text = DateText(v);
    return ABoundHolder(new (std::nothrow) CSqlTextAssignment(text.c_str(), text.length()));
}

CDBAssignment CSqlColumn::Assign(double v) const
{
    return ABoundHolder(new (std::nothrow) CSqlBoundCopy<CDBAssignmentImpl, double>(v));
}

CDBAssignment CSqlColumn::Assign(long long v) const
{
    return ABoundHolder(new (std::nothrow) CSqlBoundCopy<CDBAssignmentImpl, long long>(v));
}

CDBAssignment CSqlColumn::Assign(unsigned long long v) const
{
    return ABoundHolder(new (std::nothrow) CSqlBoundCopy<CDBAssignmentImpl, unsigned long long>(v));
}
