// Persistence layer over the SQLite back end, on files made with the sqlite3 tool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orx/db/db_lib/sqlite/sql_database.h"
#include "orx/db/per/persistence.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_workroot.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A plug-in row: name and in-use flag.
struct CPlugRow : CPerRecord<CPlugRow> {
    // The base constructor gets the table and each column object its column name. m_strTableName
    // can replace the table later, as long as the new one has columns of the same names.
    CPlugRow() : CPerRecord<CPlugRow>("T_PLUGIN"), name("PLUGIN_NAME"), inuse("INUSE") {}
    // Name these fields in the same order as in PerBind: values are taken by their position in the
    // row, not by column name, so swapping two in one list alone would put the flag into name.
    int BindSelect(CPerSelect &h) { return PerBindSelectFields(h, name, inuse); }
    int PerBind(CDBReader &r) { return PerBindFields(r, name, inuse); }
    CPerColumn<COrxString> name;
    CPerColumn<int> inuse;
};

// A plug-in with its owner's name, read from a second table.
struct CPlugOwnerRow : CPerRecord<CPlugOwnerRow> {
    CPlugOwnerRow()
        : CPerRecord<CPlugOwnerRow>("T_PLUGIN"), name("PLUGIN_NAME"), owner("OWNER_NAME", "T_OWNER")
    {
    }
    int BindSelect(CPerSelect &h) { return PerBindSelectFields(h, name, owner); }
    int PerBind(CDBReader &r) { return PerBindFields(r, name, owner); }
    CPerColumn<COrxString> name;
    CPerColumn<COrxString> owner;
};

// Rows of T_PLUGIN joined to their owner.
struct COwnerJoin : CSelectCriterion {
    void ApplyTo(CPerSelect &h) override
    {
        CDBTable owners = h.Table("T_OWNER");
        // The overloaded == builds an SQL condition here and compares nothing itself. Without this
        // condition the 4 plug-ins and 2 owners would pair up to 8 rows.
        CDBCriterion c = (h["OWNER_ID"] == owners["ID"]);
        h.Selector().Where(c);
        // SQL promises no row order by itself, and the join test compares the rows as an ordered
        // list.
        h.OrderByAsc("PLUGIN_NAME");
    }
};

struct CByNameDesc : CSelectCriterion {
    void ApplyTo(CPerSelect &h) override { h.OrderByDesc("PLUGIN_NAME"); }
};

struct CDeleteUnused : CDeleteCriterion {
    void ApplyTo(CPerDelete &h) override
    {
        // The condition takes the address of m_zero, not the number. As a member it lives as long
        // as the criterion, whereas a local variable would be gone once ApplyTo returns.
        CDBCriterion c = (h["INUSE"] == &m_zero);
        h.Deleter().Where(c);
    }
    int m_zero = 0;
};

// Walks the collection's own links from GetFirst until a null m_pNext, so an empty collection
// gives an empty vector. The texts are copied and stay valid after the rows are gone.
std::vector<std::string> Names(const CPerCollection<CPlugRow> &rows)
{
    std::vector<std::string> out;
    for (CPlugRow *r = rows.GetFirst(); r; r = r->m_pNext)
        out.emplace_back(r->name.Value().c_str());
    return out;
}

// Each test gets a new directory and database file, so rows deleted or changed in one test don't
// show in another.
class PersistenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = m_dir / "per.db";
        // The tests count on this content and order: relaygw, playchain and o'brien have INUSE 1,
        // only lancast has 0. The doubled quote is SQL's way to write one, so the stored name is
        // o'brien. T_EMPTY repeats the two columns of CPlugRow so that the same record can be read
        // from it.
        ASSERT_TRUE(orxtest::RunSqlite(
            m_path, "CREATE TABLE T_PLUGIN(PLUGIN_NAME TEXT, INUSE INTEGER, OWNER_ID INTEGER);"
                    "INSERT INTO T_PLUGIN VALUES('relaygw',1,1),('playchain',1,2),('lancast',0,1),"
                    "('o''brien',1,2);"
                    "CREATE TABLE T_OWNER(ID INTEGER, OWNER_NAME TEXT);"
                    "INSERT INTO T_OWNER VALUES(1,'core'),(2,'media');"
                    "CREATE TABLE T_EMPTY(PLUGIN_NAME TEXT, INUSE INTEGER);"));
        m_db.SetDatabaseImpl(new CSqlDatabase(COrxString(m_path.c_str())));
        ASSERT_TRUE(m_db.IsValid());
        m_conn = m_db.Connect();
        ASSERT_TRUE(m_conn.IsValid());
    }
    void TearDown() override
    {
        // The connection came from the database, so it is released first, in the reverse order of
        // SetUp.
        m_conn.Release();
        m_db.Release();
    }

    // Looks at the file through QuerySqlite instead of the layer under test. The where text is
    // appended directly to the table name, so it must be empty or begin with a space. The count
    // comes back as text.
    std::string Count(const char *where)
    {
        return orxtest::QuerySqlite(m_path, std::string("SELECT count(*) FROM T_PLUGIN") + where);
    }

    // Declared first and therefore destroyed last: the directory outlives the database and
    // connection objects that use the file in it.
    orxtest::TempDir m_dir;
    std::string m_path;
    COrxDatabase m_db;
    CDBConnection m_conn;
};

TEST_F(PersistenceTest, OneRecordFirstMatchingRowOrNoRow)
{
    CPlugRow row;
    // Three rows have INUSE 1. A single record takes just the first one read, which is relaygw.
    CSelectRecordByColumnValueCriterion<int> inUse(1, "INUSE");
    EXPECT_EQ(0, PerSelect(row, m_db, m_conn, &inUse));
    EXPECT_STREQ("relaygw", row.name.Value().c_str());
    EXPECT_EQ(1, row.inuse.Value());

    CPlugRow none;
    CSelectRecordByColumnValueCriterion<int> missing(7, "INUSE");
    // For a single record 1 means that no row was found, as distinct from 0 for a row read and -1
    // for a failure.
    EXPECT_EQ(1, PerSelect(none, m_db, m_conn, &missing));

    CPlugRow empty;
    empty.m_strTableName = "T_EMPTY";
    EXPECT_EQ(1, PerSelect(empty, m_db, m_conn, nullptr));
}

TEST_F(PersistenceTest, CollectionHoldsEveryRowInReadOrder)
{
    CPerCollection<CPlugRow> all;
    ASSERT_EQ(0, PerSelect(all, m_db, m_conn, nullptr));
    EXPECT_EQ(4, all.GetCount());
    EXPECT_EQ((std::vector<std::string>{"relaygw", "playchain", "lancast", "o'brien"}), Names(all));
    // With four rows, three steps from the first must end at the last, so the links and the last
    // pointer agree.
    EXPECT_EQ(all.GetLast(), all.GetFirst()->m_pNext->m_pNext->m_pNext);

    CPerCollection<CPlugRow> reversed;
    CByNameDesc desc;
    ASSERT_EQ(0, PerSelect(reversed, m_db, m_conn, &desc));
    EXPECT_EQ((std::vector<std::string>{"relaygw", "playchain", "o'brien", "lancast"}), Names(reversed));

    CPerCollection<CPlugRow> none("T_EMPTY");
    // A collection without rows is a success with count 0, where a single record on the same table
    // gives 1.
    ASSERT_EQ(0, PerSelect(none, m_db, m_conn, nullptr));
    EXPECT_EQ(0, none.GetCount());
    EXPECT_EQ(nullptr, none.GetFirst());
}

TEST_F(PersistenceTest, ValuesAreBoundNotSpliced)
{
    // A quote in a value neither breaks nor widens the statement.
    CPerCollection<CPlugRow> quoted;
    CSelectRecordByColumnValueCriterion<COrxString> byName(COrxString("o'brien"), "PLUGIN_NAME");
    ASSERT_EQ(0, PerSelect(quoted, m_db, m_conn, &byName));
    EXPECT_EQ((std::vector<std::string>{"o'brien"}), Names(quoted));

    CPerCollection<CPlugRow> injected;
    // Pasted into the text between quotes, this value would make the condition PLUGIN_NAME='x' OR
    // '1'='1', true for all four rows. As a bound value it is just a name that no row has.
    CSelectRecordByColumnValueCriterion<COrxString> trick(COrxString("x' OR '1'='1"), "PLUGIN_NAME");
    ASSERT_EQ(0, PerSelect(injected, m_db, m_conn, &trick));
    EXPECT_EQ(0, injected.GetCount());
}

TEST_F(PersistenceTest, TwoColumnCriterionNeedsBothColumns)
{
    // In the second case both values exist, but in different rows. In the last, INUSE 1 alone fits
    // three rows and the name fits none.
    struct Case {
        const char *name;
        int inuse;
        std::vector<std::string> expected;
    } cases[] = {
        {"relaygw", 1, {"relaygw"}},
        {"relaygw", 0, {}}, // an OR would find relaygw and lancast
        {"lancast", 0, {"lancast"}},
        {"nothing", 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + std::to_string(c.inuse));
        CPerCollection<CPlugRow> rows;
        CSelectBy2ColumnValueCriterion<COrxString, int> both(COrxString(c.name), "PLUGIN_NAME", c.inuse,
                                                              "INUSE");
        ASSERT_EQ(0, PerSelect(rows, m_db, m_conn, &both));
        EXPECT_EQ(c.expected, Names(rows));
    }
}

TEST_F(PersistenceTest, LiteralSqlReplacesTheColumnsButFieldsReadInOrder)
{
    CPlugRow row;
    // This statement has no table and no column called PLUGIN_NAME or INUSE. It still fills the
    // record, as the first value goes to name and the second, 42, to inuse.
    row.m_strSql = "SELECT 'literal', 42";
    EXPECT_EQ(0, PerSelect(row, m_db, m_conn, nullptr));
    EXPECT_STREQ("literal", row.name.Value().c_str());
    EXPECT_EQ(42, row.inuse.Value());

    // The table name may be null, since the given SQL already names its table. It also holds its
    // own WHERE, so no criterion is passed below.
    CPerCollection<CPlugRow> rows(nullptr, "SELECT PLUGIN_NAME, INUSE FROM T_PLUGIN WHERE INUSE=0");
    ASSERT_EQ(0, PerSelect(rows, m_db, m_conn, nullptr));
    EXPECT_EQ((std::vector<std::string>{"lancast"}), Names(rows));
}

TEST_F(PersistenceTest, FieldOfAnotherTableJoinsItsTable)
{
    CPerCollection<CPlugOwnerRow> rows;
    COwnerJoin join;
    ASSERT_EQ(0, PerSelect(rows, m_db, m_conn, &join));
    ASSERT_EQ(4, rows.GetCount());
    std::vector<std::string> got;
    for (CPlugOwnerRow *r = rows.GetFirst(); r; r = r->m_pNext)
        got.push_back(std::string(r->name.Value().c_str()) + ":" + r->owner.Value().c_str());
    EXPECT_EQ((std::vector<std::string>{"lancast:core", "o'brien:media", "playchain:media", "relaygw:core"}),
              got);
}

TEST_F(PersistenceTest, ReadFailuresAreReportedAndLeaveCollectionsEmpty)
{
    orxtest::LogCapture capture;
    CPerCollection<CPlugRow> rows;
    // Filled with four rows first, so that the count of 0 checked further down shows that the
    // failed read emptied the collection.
    ASSERT_EQ(0, PerSelect(rows, m_db, m_conn, nullptr));
    ASSERT_EQ(4, rows.GetCount());

    // A table that does not exist: the statement cannot be prepared.
    rows.m_strTableName = "T_MISSING";
    capture.Take();
    EXPECT_EQ(-1, PerSelect(rows, m_db, m_conn, nullptr));
    CPlugRow row;
    row.m_strTableName = "T_MISSING";
    EXPECT_EQ(-1, PerSelect(row, m_db, m_conn, nullptr));
    std::string log = capture.Take();
    EXPECT_EQ(0, rows.GetCount());
    EXPECT_THAT(log, HasSubstr("reader is invalid, table:T_MISSING, errcode:-1."));

    // No database, no connection.
    COrxDatabase closed;
    CDBConnection unconnected;
    capture.Take();
    // One good handle doesn't make up for the other: first the database is missing, then the
    // connection, and each refusal logs its own reason.
    EXPECT_EQ(-1, PerSelect(row, closed, m_conn, nullptr));
    EXPECT_EQ(-1, PerSelect(rows, m_db, unconnected, nullptr));
    log = capture.Take();
    EXPECT_THAT(log, HasSubstr("invalid database"));
    EXPECT_THAT(log, HasSubstr("can't connect to database"));
}

// PerSelectEach reuses one record: it must start every row from the initial values, or a
// NULL text would show the row before's value.
struct CPlugRowReused : CPlugRow {
    // Has to cover every field that CPlugRow binds. A column added there needs its initial value
    // here too.
    void PerReset()
    {
        name.m_value = "";
        inuse.m_value = 0;
    }
};

TEST_F(PersistenceTest, EachRowHandedOverInOrderFromItsInitialValues)
{
    // The NULL row is read right after o'brien:1, so a value left over from that row would show in
    // place of the expected ":0".
    ASSERT_TRUE(orxtest::RunSqlite(m_path, "INSERT INTO T_PLUGIN VALUES(NULL, NULL, 3);"));
    CPlugRowReused row;
    std::vector<std::string> seen;
    // The record passed in is overwritten by the next row, so the values are copied out as text
    // and no reference to it is kept.
    auto keep = [&](const CPlugRowReused &r) {
        seen.push_back(std::string(r.name.Value().c_str()) + ":" + std::to_string(r.inuse.Value()));
    };
    ASSERT_EQ(0, PerSelectEach(row, m_db, m_conn, nullptr, keep));
    EXPECT_EQ((std::vector<std::string>{"relaygw:1", "playchain:1", "lancast:0", "o'brien:1", ":0"}), seen);

    seen.clear();
    CSelectBy2ColumnValueCriterion<COrxString, int> both(COrxString("lancast"), "PLUGIN_NAME", 0, "INUSE");
    ASSERT_EQ(0, PerSelectEach(row, m_db, m_conn, &both, keep));
    EXPECT_EQ((std::vector<std::string>{"lancast:0"}), seen);

    seen.clear();
    row.m_strTableName = "T_EMPTY";
    // An empty table gives 0 here without a single call of keep, unlike the 1 that PerSelect gives
    // for one record.
    ASSERT_EQ(0, PerSelectEach(row, m_db, m_conn, nullptr, keep));
    EXPECT_TRUE(seen.empty());

    orxtest::LogCapture capture;
    row.m_strTableName = "T_MISSING";
    EXPECT_EQ(-1, PerSelectEach(row, m_db, m_conn, nullptr, keep));
    CDBConnection unconnected;
    EXPECT_EQ(-1, PerSelectEach(row, m_db, unconnected, nullptr, keep));
    EXPECT_TRUE(seen.empty());
    const std::string log = capture.Take();
    EXPECT_THAT(log, HasSubstr("reader is invalid, table:T_MISSING, errcode:-1."));
    EXPECT_THAT(log, HasSubstr("can't connect to database"));
}

TEST_F(PersistenceTest, DeleteByCriterionOrAll)
{
    CDeleteUnused unused;
    // INUSE 0 fits lancast alone, so 4 - 1 = 3 rows remain.
    EXPECT_EQ(0, PerDelete(COrxString("T_PLUGIN"), m_db, m_conn, &unused));
    EXPECT_EQ("0", Count(" WHERE INUSE=0"));
    EXPECT_EQ("3", Count(""));

    // A null criterion means no WHERE at all: every row goes, while the table itself stays and can
    // still be counted.
    EXPECT_EQ(0, PerDelete(COrxString("T_PLUGIN"), m_db, m_conn, nullptr));
    EXPECT_EQ("0", Count(""));
}

TEST_F(PersistenceTest, DeleteAndStoredProcedureRefusals)
{
    orxtest::LogCapture capture;
    COrxDatabase closed;
    CDBConnection unconnected;
    capture.Take();
    // Database and connection are both valid, so the empty name alone causes the refusal, and the
    // log must not blame the database.
    EXPECT_EQ(-1, PerDelete(COrxString(""), m_db, m_conn, nullptr));
    const std::string emptyName = capture.Take();
    EXPECT_THAT(emptyName, HasSubstr("table name cann't be empty"));
    EXPECT_THAT(emptyName, Not(HasSubstr("database invalidate")));

    capture.Take();
    EXPECT_EQ(-1, PerDelete(COrxString("T_PLUGIN"), closed, m_conn, nullptr));
    EXPECT_EQ(-1, PerDelete(COrxString("T_PLUGIN"), m_db, unconnected, nullptr));
    // Fails even with a valid database and connection, as SQLite has no stored procedures.
    EXPECT_EQ(-1, PerStoredProcedure(COrxString("sp_any"), m_db, m_conn));
    EXPECT_EQ(-1, PerStoredProcedure(COrxString("sp_any"), closed, m_conn));
    const std::string log = capture.Take();
    EXPECT_THAT(log, HasSubstr("database invalidate"));
    EXPECT_THAT(log, HasSubstr("cann't connect database"));
    EXPECT_THAT(log, HasSubstr("cann't create storedProcedure"));
    // The refused deletes had no criterion and would have emptied the table had one of them run.
    EXPECT_EQ("4", Count(""));
}

TEST_F(PersistenceTest, UpdateHelperGivesTheUpdatersColumns)
{
    CDBUpdater updater = m_conn.Updater();
    ASSERT_EQ(0, updater.SetTableName(COrxString("T_PLUGIN")));
    CPerUpdate helper(m_db, updater);
    int flag = 5;
    COrxString name("lancast");
    // The updater is given the addresses of flag and name, so both variables have to stay alive
    // and unchanged until Execute.
    updater << helper["INUSE"].assign(&flag);
    CDBCriterion where = (helper["PLUGIN_NAME"] == &name);
    updater.Where(where);
    // The condition fits one row, and Execute gives 1 for it, whereas the Per calls report success
    // as 0.
    EXPECT_EQ(1, updater.Execute());
    EXPECT_EQ("5", orxtest::QuerySqlite(m_path, "SELECT INUSE FROM T_PLUGIN WHERE PLUGIN_NAME='lancast'"));
}

} // namespace
