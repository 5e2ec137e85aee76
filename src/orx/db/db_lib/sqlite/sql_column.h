// SQLite column fragments: each comparison or assignment gives its SQL fragment, every value
// bound through a value holder at a "?" marker (only another column is written in), so the
// statement text, which the log shows, carries no value.
#ifndef ORX_DB_DB_LIB_SQLITE_SQL_COLUMN_H_
#define ORX_DB_DB_LIB_SQLITE_SQL_COLUMN_H_

#include "orx/base/orx_export.h"

#include "orx/db/db_impl.h"

#include <new>

struct sqlite3_stmt;

// Binds one value at position; SQLite's result code.
ORX_API int SqlBindValue(sqlite3_stmt *stmt, int position, long long v);
ORX_API int SqlBindValue(sqlite3_stmt *stmt, int position, unsigned long long v);
// An exact overload for each integer width is needed because the holders below call SqlBindValue
// with their own T; with only the 64-bit and double forms, an int argument would be ambiguous.
ORX_API int SqlBindValue(sqlite3_stmt *stmt, int position, int v);
ORX_API int SqlBindValue(sqlite3_stmt *stmt, int position, unsigned int v);
ORX_API int SqlBindValue(sqlite3_stmt *stmt, int position, short v);
ORX_API int SqlBindValue(sqlite3_stmt *stmt, int position, unsigned short v);
ORX_API int SqlBindValue(sqlite3_stmt *stmt, int position, signed char v);
ORX_API int SqlBindValue(sqlite3_stmt *stmt, int position, unsigned char v);
ORX_API int SqlBindValue(sqlite3_stmt *stmt, int position, double v);
// The text is copied by SQLite, so the caller's string may change or go once bound.
ORX_API int SqlBindValue(sqlite3_stmt *stmt, int position, const COrxString &v);
// Text is given by pointer and byte count, so it need not end in a NUL and may contain one.
ORX_API int SqlBindText(sqlite3_stmt *stmt, int position, const char *text, unsigned len);

// A value read from the caller's variable when the statement is bound. Base is the criterion
// or the assignment holder.
template <class Base, class T>
class CSqlBoundValue final : public Base {
public:
    // Only the address is kept. The variable must stay alive until the last Bind, and the pointer
    // must not be null, since Bind dereferences it unchecked.
    explicit CSqlBoundValue(const T *value) : m_pValue(value) {}
    // position holds the number of the last parameter bound. It is raised before use because
    // SQLite counts parameters from 1: starting at 0, the first holder binds parameter 1 and the
    // next one parameter 2.
    int Bind(DBStatement stmt, int &position) override
    {
        ++position;
        // The variable is read at this moment, so a change made between building the statement and
        // binding it takes effect. SQLite's code is reduced to 0 for success and -1 for any
        // failure.
        return SqlBindValue(static_cast<sqlite3_stmt *>(stmt), position, *m_pValue) == 0 ? 0 : -1;
    }
    // The holder deletes itself, so it must have been created with new and must not be touched
    // afterwards.
    void Release() override { delete this; }

private:
    const T *m_pValue;
};

template <class T>
using CSqlCriterion = CSqlBoundValue<CDBCriterionImpl, T>;
template <class T>
using CSqlAssignment = CSqlBoundValue<CDBAssignmentImpl, T>;

// A text given by value: the holder keeps its own copy and binds it as a parameter, so no
// character of it can change the statement.
template <class Base>
class CSqlBoundText final : public Base {
public:
    // Takes exactly len bytes, which lets a text with a NUL inside reach the database whole.
    CSqlBoundText(const char *text, unsigned len) : m_strValue(text, len) {}
    int Bind(DBStatement stmt, int &position) override
    {
        ++position;
        // Binds the holder's copy. SQLite copies it once more, so the holder may be released
        // before the statement is stepped.
        return SqlBindValue(static_cast<sqlite3_stmt *>(stmt), position, m_strValue) == 0 ? 0 : -1;
    }
    void Release() override { delete this; }

private:
    COrxString m_strValue;
};

using CSqlTextCriterion = CSqlBoundText<CDBCriterionImpl>;

// A number given by value: the holder keeps a copy and binds it.
template <class Base, class T>
class CSqlBoundCopy final : public Base {
public:
    // Unlike CSqlBoundValue, this holder does not depend on the caller's variable, so temporaries
    // and constants can be passed.
    explicit CSqlBoundCopy(T value) : m_value(value) {}
    int Bind(DBStatement stmt, int &position) override
    {
        ++position;
        return SqlBindValue(static_cast<sqlite3_stmt *>(stmt), position, m_value) == 0 ? 0 : -1;
    }
    void Release() override { delete this; }

private:
    T m_value;
};
using CSqlTextAssignment = CSqlBoundText<CDBAssignmentImpl>;

// A column whose operators build SQL fragments and compare nothing themselves. The public forms
// are generated by macros and forward to Crit or Assign, where overload resolution on the argument
// type decides how the value is bound. Objects live on the heap and end through Release.
class ORX_API CSqlColumn final : public CDBColumnImpl {
public:
    CSqlColumn(const COrxString &table, const COrxString &column) : CDBColumnImpl(table, column) {}

    void Release() override { delete this; }

// F is the member name and T the parameter type: with operator== and int this expands to an
// override taking "int v" that returns Crit("=", v). The other form macros differ only in the
// operator text or in calling Assign.
#define ORX_SQL_EQ(F, T) \
    CDBCriterion F(T v) override { return Crit("=", v); }
// The text "<>" is also what the column overload of Crit looks for when it switches to "!=", so
// both places must change together.
#define ORX_SQL_NE(F, T) \
    CDBCriterion F(T v) override { return Crit("<>", v); }
#define ORX_SQL_GT(F, T) \
    CDBCriterion F(T v) override { return Crit(">", v); }
#define ORX_SQL_LT(F, T) \
    CDBCriterion F(T v) override { return Crit("<", v); }
#define ORX_SQL_GE(F, T) \
    CDBCriterion F(T v) override { return Crit(">=", v); }
#define ORX_SQL_LE(F, T) \
    CDBCriterion F(T v) override { return Crit("<=", v); }
#define ORX_SQL_ASSIGN(F, T) \
    CDBAssignment F(T v) override { return Assign(v); }
    // Each list macro applies its form macro to a set of parameter types. Since the forms say
    // override, one that the base class does not declare fails to compile.
    ORX_DB_EQ_FORMS(ORX_SQL_EQ, operator==)
    ORX_DB_EQ_FORMS(ORX_SQL_NE, operator!=)
    ORX_DB_ORD_FORMS(ORX_SQL_GT, operator>, double)
    ORX_DB_ORD_FORMS(ORX_SQL_LT, operator<, double)
    ORX_DB_ORD_FORMS(ORX_SQL_GE, operator>=, double)
    ORX_DB_ORD_FORMS(ORX_SQL_LE, operator<=, double)
    CDBCriterion like(const COrxString *v) override { return Crit(" like ", v); }
    // The operator text brings its own spaces because column and operator are joined without any.
    // Binding does not escape the pattern: "%" and "_" in the value still act as wildcards.
    CDBCriterion like(const COrxString &v) override { return Crit(" like ", v); }
    // Gives a broken criterion whatever the mask is, so a bit test cannot be part of a usable
    // condition.
    CDBCriterion operator&=(unsigned char) override { return Unsupported(); }
    ORX_DB_ASSIGN_FORMS(ORX_SQL_ASSIGN, assign, double)
#undef ORX_SQL_EQ
#undef ORX_SQL_NE
#undef ORX_SQL_GT
#undef ORX_SQL_LT
#undef ORX_SQL_GE
#undef ORX_SQL_LE
#undef ORX_SQL_ASSIGN

private:
    // Private, so that a column cannot live on the stack or be deleted from outside; Release is
    // the way to free it.
    ~CSqlColumn() {}

    // Prefix (table and column), operator, then the literal or "? " with a holder.
    CDBCriterion Literal(const char *op, const char *literal) const;
    // Accepts null, which lets callers pass the result of a non-throwing new without a check.
    CDBCriterion BoundHolder(const char *op, CDBCriterionImpl *holder) const;
    CDBCriterion Unsupported() const;
    // The pointer path: p goes into the holder as it is and is read at bind time, so the caller's
    // variable must outlive the binding.
    template <class T>
    CDBCriterion Bound(const char *op, const T *p) const
    {
        return BoundHolder(op, new (std::nothrow) CSqlCriterion<T>(p));
    }

    CDBCriterion Crit(const char *op, const COrxString *v) const { return Bound(op, v); }
    CDBCriterion Crit(const char *op, const COrxString &v) const;
    CDBCriterion Crit(const char *op, const char *v) const;
    // These plain overloads win over the template below on an equal match. Without them a date
    // pointer would go to Bound, which needs a SqlBindValue overload for date types.
    CDBCriterion Crit(const char *, const CDBDateTime *) const { return Unsupported(); }
    CDBCriterion Crit(const char *, const CDBDate *) const { return Unsupported(); }
    CDBCriterion Crit(const char *, const CDBTime *) const { return Unsupported(); }
    CDBCriterion Crit(const char *op, const CDBDateTime &v) const;
    CDBCriterion Crit(const char *op, const CDBDate &v) const;
    CDBCriterion Crit(const char *op, const CDBTime &v) const;
    CDBCriterion Crit(const char *op, double v) const;
    CDBCriterion Crit(const char *op, long long v) const;
    CDBCriterion Crit(const char *op, unsigned long long v) const;
    // The small integers are folded into two 64-bit forms by signedness: a short of -1 stays -1
    // and an unsigned char of 200 stays 200. This keeps the number of holder types low.
    CDBCriterion Crit(const char *op, int v) const { return Crit(op, static_cast<long long>(v)); }
    CDBCriterion Crit(const char *op, unsigned int v) const { return Crit(op, static_cast<unsigned long long>(v)); }
    CDBCriterion Crit(const char *op, short v) const { return Crit(op, static_cast<long long>(v)); }
    CDBCriterion Crit(const char *op, unsigned short v) const { return Crit(op, static_cast<unsigned long long>(v)); }
    CDBCriterion Crit(const char *op, signed char v) const { return Crit(op, static_cast<long long>(v)); }
    CDBCriterion Crit(const char *op, unsigned char v) const { return Crit(op, static_cast<unsigned long long>(v)); }
    // Takes the pointer types that have no overload of their own, such as pointers to numbers.
    template <class T>
    CDBCriterion Crit(const char *op, const T *p) const
    {
        return Bound(op, p);
    }
    CDBCriterion Crit(const char *op, const CDBColumn &other) const;

    // Accepts null like BoundHolder, but answers with an empty assignment, not with a broken mark.
    CDBAssignment ABoundHolder(CDBAssignmentImpl *holder) const;
    // Counterpart of Bound for assignments, with the same demand on the lifetime of the variable
    // behind p.
    template <class T>
    CDBAssignment ABound(const T *p) const
    {
        return ABoundHolder(new (std::nothrow) CSqlAssignment<T>(p));
    }

    // Blobs, and the date and time pointers below, give an empty assignment: no text and no
    // holder, so no parameter position is used up.
    CDBAssignment Assign(ORX_CODEC::COrxBlob &) const { return CDBAssignment(); }
    CDBAssignment Assign(const char *v) const;
    CDBAssignment Assign(const COrxString *v) const { return ABound(v); }
    CDBAssignment Assign(const COrxString &v) const;
    CDBAssignment Assign(const CDBDateTime *) const { return CDBAssignment(); }
    CDBAssignment Assign(const CDBDate *) const { return CDBAssignment(); }
    CDBAssignment Assign(const CDBTime *) const { return CDBAssignment(); }
    CDBAssignment Assign(const CDBDateTime &v) const;
    CDBAssignment Assign(const CDBDate &v) const;
    CDBAssignment Assign(const CDBTime &v) const;
    CDBAssignment Assign(double v) const;
    CDBAssignment Assign(long long v) const;
    CDBAssignment Assign(unsigned long long v) const;
    // Widened by signedness in the same way as the Crit overloads.
    CDBAssignment Assign(int v) const { return Assign(static_cast<long long>(v)); }
    CDBAssignment Assign(unsigned int v) const { return Assign(static_cast<unsigned long long>(v)); }
    CDBAssignment Assign(short v) const { return Assign(static_cast<long long>(v)); }
    CDBAssignment Assign(unsigned short v) const { return Assign(static_cast<unsigned long long>(v)); }
    CDBAssignment Assign(signed char v) const { return Assign(static_cast<long long>(v)); }
    CDBAssignment Assign(unsigned char v) const { return Assign(static_cast<unsigned long long>(v)); }
    template <class T>
    CDBAssignment Assign(const T *p) const
    {
        return ABound(p);
    }
};

// Literal texts of values, as the fragments and the insertor write them.
ORX_API void SqlLiteral(COrxString &out, long long v);
ORX_API void SqlLiteral(COrxString &out, unsigned long long v);
ORX_API void SqlLiteral(COrxString &out, double v);

#endif
