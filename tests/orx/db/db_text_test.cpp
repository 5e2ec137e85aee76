// Statement texts the builders write, from tables of inputs.
#include "orx/db/db_impl.h"
#include "orx/db/db_lib/sqlite/sql_database.h"
#include "orx/db/orx_db.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

// Builds statements against an in-memory database and looks at their text without running them. A
// real connection is still needed, because the builders come from it.
class TextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.SetDatabaseImpl(new CSqlDatabase(":memory:"));
        ASSERT_TRUE(db.IsValid());
        conn = db.Connect();
        ASSERT_TRUE(conn.IsValid());
    }

    std::string SelectText(CDBSelector &sel)
    {
        COrxString sql;
        // Asks the back end object for the text directly, so no statement is prepared and tables
        // such as T need not exist.
        sel.GetImpl()->BuildSql(sql);
        return sql.c_str();
    }

    COrxDatabase db;
    CDBConnection conn;
};

// Lets the tests write plain integers. The values must fit the narrower fields: 16 bits for the
// year, 8 each for month and day.
CDBDate Date(int y, int m, int d)
{
    CDBDate v;
    v.SetYear(static_cast<int16_t>(y));
    v.SetMon(static_cast<uint8_t>(m));
    v.SetDay(static_cast<uint8_t>(d));
    return v;
}

// One row of the criterion table. It stores a function and not a finished criterion, because
// copying a criterion takes the content away from its source. The count must equal the number of
// question marks in the text.
struct CritCase {
    const char *name;
    std::function<CDBCriterion()> make;
    const char *text;
    int values;
};

} // namespace

TEST_F(TextTest, CriterionFragments)
{
    CDBTable plugin = db.Table("T_PLUGIN");
    CDBTable listen = db.Table("T_LISTEN");
    // An empty table name gives column texts without a prefix, which keeps many of the expected
    // strings short.
    CDBTable none = db.Table("");
    // Static, so the addresses handed to criteria stay good for as long as a criterion may keep
    // them.
    static int n = 3;
    static COrxString s("x");
    static CDBDate date;
    static double dbl = 2.5;
    static unsigned long long ull = 1;
    CDBDate d2020 = Date(2020, 5, 1), d999 = Date(999, 5, 6);
    CDBTime t;
    t.SetHour(7);
    t.SetSecond(9);
    CDBDateTime dt;
    dt = Date(2021, 12, 24);
    dt.SetMinute(30);

    // Texts are compared exactly, including the space after each marker. A comparison with a value
    // writes one marker and holds one value, and "not equal" is written <>; between two columns it
    // is written != and nothing is bound. Composition adds parentheses: in C++ & binds tighter
    // than ||, so A & B || C becomes ((A AND B) OR C) with three values. An empty left operand
    // adds no AND. Unsupported forms give an empty text and no value.
    const std::vector<CritCase> cases = {
        {"eq int", [&] { return plugin["PLUGIN_NAME"] == 5; }, "T_PLUGIN.PLUGIN_NAME=? ", 1},
        {"ne int", [&] { return plugin["PLUGIN_NAME"] != 5; }, "T_PLUGIN.PLUGIN_NAME<>? ", 1},
        {"ne column", [&] { return plugin["PLUGIN_NAME"] != listen["NODE_ID"]; },
         "T_PLUGIN.PLUGIN_NAME!=T_LISTEN.NODE_ID", 0},
        {"eq column", [&] { return plugin["A"] == listen["B"]; }, "T_PLUGIN.A=T_LISTEN.B", 0},
        {"eq named column", [&] { return plugin["A"] == CDBColumn(COrxString(""), COrxString("B")); },
         "T_PLUGIN.A=B", 0},
        {"no table", [&] { return none["PLUGIN_NAME"] == 5; }, "PLUGIN_NAME=? ", 1},
        {"negative", [&] { return none["PLUGIN_NAME"] == -12; }, "PLUGIN_NAME=? ", 1},
        {"llong min", [&] { return none["P"] == static_cast<const long long &>(LLONG_MIN); },
         "P=? ", 1},
        {"ullong max", [&] { return none["P"] == static_cast<const unsigned long long &>(ULLONG_MAX); },
         "P=? ", 1},
        {"ullong in range", [&] { return none["P"] == static_cast<const unsigned long long &>(LLONG_MAX); },
         "P=? ", 1},
        {"int64_t", [&] { return none["P"] >= static_cast<int64_t>(-7); }, "P>=? ", 1},
        {"short", [&] { return none["P"] < static_cast<short>(-32768); }, "P<? ", 1},
        {"uchar", [&] { return none["P"] <= static_cast<unsigned char>(255); }, "P<=? ", 1},
        {"schar", [&] { return none["P"] != static_cast<signed char>(-128); }, "P<>? ", 1},
        {"double", [&] { return none["PLUGIN_NAME"] > 1.5; }, "PLUGIN_NAME>? ", 1},
        {"text bound", [&] { return none["PLUGIN_NAME"] == "abc"; }, "PLUGIN_NAME=? ", 1},
        {"string bound", [&] { return none["PLUGIN_NAME"] == COrxString("abc"); }, "PLUGIN_NAME=? ", 1},
        {"string order", [&] { return none["P"] > COrxString("abc"); }, "P>? ", 1},
        {"like", [&] { return none["PLUGIN_NAME"].like(COrxString("ab%")); }, "PLUGIN_NAME like ? ", 1},
        {"like ptr", [&] { return plugin["A"].like(&s); }, "T_PLUGIN.A like ? ", 1},
        {"int ptr", [&] { return none["PLUGIN_NAME"] == &n; }, "PLUGIN_NAME=? ", 1},
        {"double ptr", [&] { return plugin["A"] < &dbl; }, "T_PLUGIN.A<? ", 1},
        {"ull ptr", [&] { return plugin["A"] != &ull; }, "T_PLUGIN.A<>? ", 1},
        {"date ptr unsupported", [&] { return none["PLUGIN_NAME"] == &date; }, "", 0},
        {"bit test unsupported", [&] { return none["P"] &= 4; }, "", 0},
        {"date", [&] { return none["PLUGIN_NAME"] < d2020; }, "PLUGIN_NAME<? ", 1},
        {"old date", [&] { return none["D"] == d999; }, "D=? ", 1},
        {"time", [&] { return none["T"] >= t; }, "T>=? ", 1},
        {"datetime", [&] { return plugin["W"] == dt; }, "T_PLUGIN.W=? ", 1},
        {"not null", [&] { return plugin["A"].IsNotNull(); }, "T_PLUGIN.A IS NOT NULL", 0},
        {"not null no table", [&] { return none["A"].IsNotNull(); }, "A IS NOT NULL", 0},
        {"empty and x", [&] { return CDBCriterion() & (none["X"] == 1); }, "(X=? )", 1},
        {"then or y", [&] { return (CDBCriterion() & (none["X"] == 1)) || (none["Y"] == 2); }, "((X=? ) OR Y=? )", 2},
        {"and then or",
         [&] { return (none["A"] == &n) & (none["B"] == "b") || (none["C"] == &n); },
         "((A=?  AND B=? ) OR C=? )", 3},
        {"and empty", [&] { return (none["A"] == 1) & CDBCriterion(); }, "(A=?  AND )", 1},
        {"no back end", [&] { return CDBTable()["A"] == 1; }, "", 0},
    };
    for (const CritCase &c : cases) {
        CDBCriterion crit = c.make();
        EXPECT_STREQ(crit.GetText().c_str(), c.text) << c.name;
        EXPECT_EQ(crit.GetCount(), c.values) << c.name;
    }

    // The forms that cannot be built are marked, so statements refuse them.
    EXPECT_TRUE((none["P"] == &date).IsBroken());
    // One broken part marks the whole composition, although its other half is valid. Otherwise a
    // statement could run with a condition missing.
    EXPECT_TRUE(((none["A"] == 1) & (none["P"] &= 4)).IsBroken());
    EXPECT_TRUE((CDBTable()["A"] == 1).IsBroken());
    EXPECT_FALSE((none["A"] == 1).IsBroken());
}

TEST_F(TextTest, CriterionOwnershipMovesWithCopiesAndComposition)
{
    static int v = 1;
    CDBTable t = db.Table("T");
    CDBCriterion a = t["A"] == &v;
    // The copy takes over text and value, leaving the source empty with a count of 0.
    CDBCriterion b(a);
    EXPECT_STREQ(a.GetText().c_str(), "");
    EXPECT_EQ(a.GetCount(), 0);
    EXPECT_EQ(b.GetCount(), 1);

    CDBCriterion d = t["B"] == &v;
    // The operator changes its left operand in place, so the result can be ignored. The values of
    // d move into b, 1 + 1 = 2, and d is left with text but no values, so it must not be used in a
    // statement of its own.
    b & d;
    EXPECT_EQ(b.GetCount(), 2);
    EXPECT_EQ(d.GetCount(), 0);
    EXPECT_STREQ(d.GetText().c_str(), "T.B=? ") << "the operand keeps its text";

    // Composing a criterion with itself keeps one marker per value.
    b & b;
    EXPECT_STREQ(b.GetText().c_str(), "(T.A=?  AND T.B=? )");
    EXPECT_EQ(b.GetCount(), 2);
}

TEST_F(TextTest, AssignmentFragmentsAndMerge)
{
    static COrxString s("v");
    static int n = 0;
    CDBTable t = db.Table("T_PLUGIN");
    // An assignment names the column without its table, unlike a criterion on the same column.
    EXPECT_STREQ(t["PLUGIN_NAME"].assign(7).GetText().c_str(), "PLUGIN_NAME=? ");
    EXPECT_STREQ(t["PLUGIN_NAME"].assign(&s).GetText().c_str(), "PLUGIN_NAME=? ");
    EXPECT_STREQ(t["A"].assign("it's").GetText().c_str(), "A=? ");
    EXPECT_STREQ(t["A"].assign(0.25).GetText().c_str(), "A=? ");
    EXPECT_STREQ(t["A"].assign(Date(2020, 5, 1)).GetText().c_str(), "A=? ");
    EXPECT_STREQ(t["A"].assign(static_cast<uint64_t>(5)).GetText().c_str(), "A=? ");
    ORX_CODEC::COrxBlob blob;
    // A blob cannot be assigned, and the empty text shows it.
    EXPECT_STREQ(t["A"].assign(blob).GetText().c_str(), "");

    CDBUpdater up = conn.Updater();
    // The assignments are merged in the order given, separated by a comma placed after the space
    // that ends the first one.
    up << t["a"].assign(&n) << t["b"].assign(1);
    COrxString sql;
    // The table name may come after the assignments, because the text is put together only in
    // BuildSql.
    ASSERT_EQ(up.SetTableName("T"), 0);
    up.GetImpl()->BuildSql(sql);
    EXPECT_STREQ(sql.c_str(), "UPDATE T SET a=? ,b=? ");
}

// One row of the SELECT table: fill drives a fresh selector through the facade, and text is the
// exact statement expected from it.
struct SelCase {
    const char *name;
    std::function<void(COrxDatabase &, CDBSelector &)> fill;
    const char *text;
};

TEST_F(TextTest, SelectTexts)
{
    // Static, so that the lambda can take its address without capturing anything.
    static int v = 0;
    const std::vector<SelCase> cases = {
        {"where",
         [](COrxDatabase &db, CDBSelector &s) {
             CDBTable t = db.Table("T");
             s << t["A"] << t["B"];
             s.Where(t["A"] == &v);
         },
         "SELECT T.A, T.B FROM T  WHERE T.A=? "},
        {"two tables",
         [](COrxDatabase &db, CDBSelector &s) {
             CDBTable t = db.Table("T"), u = db.Table("U");
             // Columns are grouped by table, in the order in which the tables first appear. Given
             // A, C, B, the list becomes T.A, T.B, U.C, so a reader has to fetch in that order and
             // not in the order of these calls.
             s << t["A"] << u["C"] << t["B"];
         },
         "SELECT T.A, T.B, U.C FROM T,U "},
        {"functions",
         [](COrxDatabase &db, CDBSelector &s) {
             CDBTable t = db.Table("T");
             // Function calls are recognised whatever their letter case and written without the
             // table prefix, but T still gets into the FROM list through them.
             s << t["count(*)"] << t["Max(X)"] << t["kvfunc_len(A)"] << t["MIN(B)"];
         },
         "SELECT count(*), Max(X), kvfunc_len(A), MIN(B) FROM T "},
        {"leading spaces",
         [](COrxDatabase &db, CDBSelector &s) { s << db.Table("T")["   A"]; },
         "SELECT T.A FROM T "},
        {"distinct",
         [](COrxDatabase &db, CDBSelector &s) {
             s.Distinct();
             s << db.Table("T")["A"];
         },
         "SELECT DISTINCT T.A FROM T "},
        {"order asc then desc",
         [](COrxDatabase &db, CDBSelector &s) {
             CDBTable t = db.Table("T");
             s << t["A"];
             s.OrderByAsc(t["A"]);
             s.OrderByAsc(t["B"]);
             // Ordering by a column again replaces its direction and keeps its place: A ASC, B
             // ASC, then A DESC gives A DESC, B ASC.
             s.OrderByDesc(t["A"]);
         },
         "SELECT T.A FROM T  ORDER BY T.A DESC,T.B ASC"},
        {"order by convert",
         [](COrxDatabase &db, CDBSelector &s) {
             CDBTable t = db.Table("T");
             s << t["A"];
             s.OrderByAsc(t["Convert(A USING gbk)"]);
             s.OrderByAsc(COrxString("2"));
         },
         "SELECT T.A FROM T  ORDER BY Convert(A USING gbk) ASC,2 ASC"},
        {"group by",
         [](COrxDatabase &db, CDBSelector &s) {
             CDBTable t = db.Table("T");
             s << t["A"];
             s.GroupBy(t["A"]);
             s.GroupBy(db.Table("")["B"]);
             // A column that is already in the list is not added again.
             s.GroupBy(t["A"]);
         },
         "SELECT T.A FROM T  GROUP BY T.A,.B"},
        {"joins",
         [](COrxDatabase &db, CDBSelector &s) {
             CDBTable t = db.Table("T"), u = db.Table("U"), w = db.Table("W");
             s << t["A"] << u["B"];
             EXPECT_EQ(s.AddTableName("W"), 0);
             // A table can be listed once; a repeat or an empty name is refused with -1 and
             // changes nothing.
             EXPECT_EQ(s.AddTableName("W"), -1);
             EXPECT_EQ(s.AddTableName(""), -1);
             s.LeftJoin("T", "U", t["A"] == u["A"]);
             // U and W are both known to the selector, yet as joined tables they appear in their
             // JOIN and not in the FROM list. An empty criterion leaves out the ON part.
             s.InnerJoin("T", "W", CDBCriterion());
             s.Where(t["A"] > 1);
         },
         "SELECT T.A, U.B FROM T  LEFT JOIN U ON T.A=U.A INNER JOIN W WHERE T.A>? "},
        {"table listed first without columns",
         [](COrxDatabase &db, CDBSelector &s) {
             // A table without selected columns still belongs in FROM, and it keeps the first
             // place because it was listed first.
             s.AddTableName("V");
             s << db.Table("T")["A"];
         },
         "SELECT T.A FROM V,T "},
        {"literal sql",
         [](COrxDatabase &db, CDBSelector &s) {
             s.SetSql("SELECT 1");
             // The literal text wins: columns added after it do not show up in the statement.
             s << db.Table("T")["A"];
         },
         "SELECT 1"},
        {"statement text",
         [](COrxDatabase &db, CDBSelector &s) {
             s << db.Table("T")["A"];
             s.SetSTMT("SELECT 2");
         },
         "SELECT 2"},
        {"no limit",
         [](COrxDatabase &db, CDBSelector &s) {
             s << db.Table("T")["A"];
             // A negative count means no limit, and the offset 5 is dropped with it.
             s.Limit(-1, 5);
         },
         "SELECT T.A FROM T "},
        {"limit",
         [](COrxDatabase &db, CDBSelector &s) {
             s << db.Table("T")["A"];
             // An offset of 0 writes no OFFSET part.
             s.Limit(10, 0);
         },
         "SELECT T.A FROM T  LIMIT 10"},
        {"limit offset",
         [](COrxDatabase &db, CDBSelector &s) {
             s << db.Table("T")["A"];
             s.Limit(10, 20);
         },
         "SELECT T.A FROM T  LIMIT 10 OFFSET 20"},
    };
    for (const SelCase &c : cases) {
        // A selector collects columns, tables and order entries, so each case needs a new one.
        CDBSelector sel = conn.Selector();
        ASSERT_TRUE(sel.IsValid());
        c.fill(db, sel);
        EXPECT_EQ(SelectText(sel), c.text) << c.name;
    }
}

TEST_F(TextTest, InsertUpdateDeleteTexts)
{
    static COrxString name("n");
    {
        CDBInsertor ins = conn.Insertor();
        ASSERT_EQ(ins.SetTableName("T_PLUGIN"), 0);
        // The first table name stays: a second one is refused, and the text below still names
        // T_PLUGIN.
        EXPECT_EQ(ins.SetTableName("OTHER"), -1);
        ins.AddColumnName("PLUGIN_NAME");
        ins.AddColumnName("INUSE");
        ins << &name << 1;
        COrxString sql;
        ins.GetImpl()->BuildSql(sql);
        EXPECT_STREQ(sql.c_str(), "INSERT INTO T_PLUGIN(PLUGIN_NAME, INUSE) VALUES(?, ?)");
    }
    {
        CDBInsertor ins = conn.Insertor();
        ins.SetTableName("T_PLUGIN");
        // No column names this time, so the bracketed list is missing. Each value takes one
        // marker, whatever its type or sign.
        ins << name << -2.5 << static_cast<int64_t>(-3) << static_cast<unsigned short>(7);
        COrxString sql;
        ins.GetImpl()->BuildSql(sql);
        EXPECT_STREQ(sql.c_str(), "INSERT INTO T_PLUGIN VALUES(?, ?, ?, ?)");
    }
    {
        CDBUpdater up = conn.Updater();
        // Spaces around the name are removed before it is stored, as GetTableName shows.
        ASSERT_EQ(up.SetTableName("  T  "), 0);
        EXPECT_EQ(up.SetTableName("U"), -1);
        COrxString got;
        up.GetTableName(got);
        EXPECT_STREQ(got.c_str(), "T");
        CDBTable t = db.Table("T");
        up << t["A"].assign(&name);
        // The two spaces before WHERE in the expected text are the one that ends the assignment
        // and the one that starts the clause.
        up.Where((t["B"] == 1) & (t["C"] == &name));
        COrxString sql;
        up.GetImpl()->BuildSql(sql);
        EXPECT_STREQ(sql.c_str(), "UPDATE T SET A=?  WHERE (T.B=?  AND T.C=? )");
    }
    {
        CDBDeleter del = conn.Deleter();
        ASSERT_EQ(del.SetTableName(" T"), 0);
        EXPECT_EQ(del.SetTableName("U"), -1);
        COrxString sql;
        del.GetImpl()->BuildSql(sql);
        EXPECT_STREQ(sql.c_str(), "DELETE FROM T");
        del.Where(db.Table("T")["A"] == 5);
        // The text can be built again after a change, and it replaces the old content of sql
        // instead of being appended to it.
        del.GetImpl()->BuildSql(sql);
        EXPECT_STREQ(sql.c_str(), "DELETE FROM T WHERE T.A=? ");
    }
}
