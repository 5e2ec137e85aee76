// The facade on SQLite files that the sqlite3 command-line tool makes and reads.
#include "orx/db/db_impl.h"
#include "orx/db/db_lib/sqlite/sql_database.h"
#include "orx/db/orx_db.h"
#include "orx/db/db_test_util.h"
#include "orx/log/orx_log.h"
#include "support/orx_test_logcapture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Gives each test its own directory and database file with three known rows, opened through the
// facade. Members are destroyed in reverse order, so conn goes before db and both go before dir;
// keep that order when adding members.
class SqliteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.Path().empty());
        path = dir.Path() + "/orx.db";
        // Tests count on these rows: INUSE is 1 for rows 1 and 3 and 0 for row 2, whose NOTE is
        // NULL. The tool writes them before the facade opens the file.
        Cli(path, "CREATE TABLE T_PLUGIN(ID INTEGER PRIMARY KEY, PLUGIN_NAME TEXT, INUSE INTEGER, NOTE TEXT);"
                  "INSERT INTO T_PLUGIN VALUES(1,'relaygw',1,'a');"
                  "INSERT INTO T_PLUGIN VALUES(2,'playchain',0,NULL);"
                  "INSERT INTO T_PLUGIN VALUES(3,'lancast',1,'c');");
        Open();
    }

    void Open()
    {
        CSqlDatabase *impl = new CSqlDatabase(COrxString(path.c_str()));
        ASSERT_TRUE(impl->IsValid());
        handle = impl->GetHandle();
        // Ownership of impl passes to db here, so nothing in the fixture deletes it.
        db.SetDatabaseImpl(impl);
        conn = db.Connect();
        ASSERT_TRUE(conn.IsValid());
    }

    // Names of the rows whose INUSE equals *inuse, read through the facade.
    std::vector<std::string> NamesInUse(const int *inuse)
    {
        std::vector<std::string> out;
        CDBSelector sel = conn.Selector();
        CDBTable t = db.Table("T_PLUGIN");
        sel << t["PLUGIN_NAME"];
        // The criterion keeps the pointer, and the value behind it is read when the reader is
        // made, so inuse must stay alive until then.
        sel.Where(t["INUSE"] == inuse);
        sel.OrderByAsc(t["ID"]);
        CDBReader r = sel.Reader();
        EXPECT_TRUE(r.IsValid());
        for (;;) {
            COrxString name;
            r >> name;
            // The call reports on the row just read and moves on, so a name is kept only after a
            // 0. For two matching rows the results are 0, 0, 1, and what the third read left in
            // name is dropped.
            if (r() != 0)
                break;
            out.push_back(name.c_str());
        }
        return out;
    }

    TempDir dir;
    std::string path;
    COrxDatabase db;
    CDBConnection conn;
    sqlite3 *handle = nullptr;
};

} // namespace

TEST_F(SqliteTest, SelectHonoursABoundValueChangedAfterBuilding)
{
    int inuse = 1;
    CDBSelector sel = conn.Selector();
    CDBTable t = db.Table("T_PLUGIN");
    sel << t["PLUGIN_NAME"];
    // Passing the address rather than the value defers the read. With the value 1 copied here, the
    // first row would be relaygw and not playchain.
    sel.Where(t["INUSE"] == &inuse);
    inuse = 0; // read when the statement is bound
    CDBReader r = sel.Reader();
    ASSERT_EQ(r.GetStatus(), 0);
    COrxString name;
    r >> name;
    EXPECT_STREQ(name.c_str(), "playchain");
    EXPECT_EQ(r(), 0);
    // One row has INUSE 0, so the second call already reports the end.
    EXPECT_EQ(r(), 1);

    inuse = 1;
    EXPECT_EQ(NamesInUse(&inuse), (std::vector<std::string>{"relaygw", "lancast"}));
}

TEST_F(SqliteTest, RowProtocol)
{
    CDBTable t = db.Table("T_PLUGIN");
    {
        // Two rows: 0, 0, then 1.
        CDBSelector sel = conn.Selector();
        sel << t["ID"];
        sel.Where(t["INUSE"] == 1);
        CDBReader r = sel.Reader();
        EXPECT_EQ(r.GetStatus(), 0);
        int id = 0;
        r >> id;
        EXPECT_EQ(r(), 0);
        r >> id;
        EXPECT_EQ(r(), 0);
        EXPECT_EQ(r(), 1);
        // The end is stable: further calls go on returning 1, and the reader stays valid.
        EXPECT_EQ(r(), 1);
        EXPECT_TRUE(r.IsValid());
    }
    {
        // No row: a valid reader whose first fetch returns 1, and reads that find no data.
        CDBSelector sel = conn.Selector();
        sel << t["PLUGIN_NAME"] << t["ID"];
        sel.Where(t["ID"] == 99);
        CDBReader r = sel.Reader();
        EXPECT_TRUE(r.IsValid());
        // Status -1 with IsValid true means that the statement ran but has no row. A statement
        // that could not be prepared gives an invalid reader instead.
        EXPECT_EQ(r.GetStatus(), -1);
        COrxString name("keep");
        int id = 5;
        r >> name >> id;
        EXPECT_STREQ(name.c_str(), "keep");
        // Without data a number is set to 0 while a string keeps its old text, so a caller can't
        // tell a missing number from a stored 0.
        EXPECT_EQ(id, 0);
        EXPECT_EQ(r(), 1);
    }
    {
        // One row: after the row, a second read finds no data, then 1.
        CDBSelector sel = conn.Selector();
        sel << t["PLUGIN_NAME"];
        sel.Where(t["ID"] == 3);
        CDBReader r = sel.Reader();
        ASSERT_EQ(r.GetStatus(), 0);
        COrxString name;
        r >> name;
        EXPECT_STREQ(name.c_str(), "lancast");
        EXPECT_EQ(r(), 0);
        COrxString after("unchanged");
        r >> after;
        EXPECT_STREQ(after.c_str(), "unchanged");
        EXPECT_EQ(r(), 1);
    }
}

// Shows how column values are fitted into narrower or differently signed variables, and that reads
// take columns strictly from left to right.
TEST_F(SqliteTest, NullsNarrowingAndColumnOrder)
{
    Cli(path, "CREATE TABLE N(A TEXT, B INTEGER, C INTEGER, D REAL, E INTEGER, F INTEGER);"
              "INSERT INTO N VALUES(NULL, 300, 70000, 2.25, 4294967295, -1);");
    CDBSelector sel = conn.Selector();
    // B is listed twice because a column can be read once; the second copy feeds the signed char
    // at the end.
    sel.SetSql("SELECT A, B, C, D, E, F, B FROM N");
    CDBReader r = sel.Reader();
    ASSERT_EQ(r.GetStatus(), 0);

    COrxString a("before");
    unsigned char b = 0;
    short c = 0;
    double d = 0;
    unsigned int e = 0;
    unsigned long long f = 0;
    ORX_CODEC::COrxBlob blob;
    signed char b2 = 0;
    // The order must follow the SELECT list. The blob read between C and D takes no column, so d
    // still receives 2.25.
    r >> a >> b >> c >> blob >> d >> e >> f >> b2;
    EXPECT_STREQ(a.c_str(), "before") << "NULL leaves the string as it was";
    // 300 is 256 + 44, so the low byte is 44. It also fits a signed char, which is why b2 gives
    // the same number.
    EXPECT_EQ(b, 44) << "300 keeps its low 8 bits";
    // 70000 - 65536 = 4464, which fits a short without changing sign.
    EXPECT_EQ(c, static_cast<short>(70000 & 0xFFFF));
    EXPECT_EQ(d, 2.25) << "a blob read does not take a column";
    EXPECT_EQ(e, 4294967295u);
    // The stored -1 has all 64 bits set, which read as unsigned is the largest value.
    EXPECT_EQ(f, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(b2, 44);
    EXPECT_EQ(blob.m_pData, nullptr);
}

TEST_F(SqliteTest, NullReadTakesItsColumnAndMissingColumnsGiveNoData)
{
    Cli(path, "CREATE TABLE N(A TEXT, B INTEGER);INSERT INTO N VALUES(NULL, 7);");
    CDBSelector sel = conn.Selector();
    sel.SetSql("SELECT A, B FROM N");
    CDBReader r = sel.Reader();
    ASSERT_EQ(r.GetStatus(), 0);
    COrxString s("x");
    int b = 0;
    int extra = 9;
    // Three reads on a two-column row. The NULL must use up column A, or b would not get 7, and
    // the third read finds no column and turns 9 into 0.
    r >> s >> b >> extra;
    EXPECT_STREQ(s.c_str(), "x");
    EXPECT_EQ(b, 7) << "the NULL read still took its column";
    EXPECT_EQ(extra, 0) << "a column the row does not have reads as no data";
}

// Writes one row from pointers and values mixed, then a second through the same insertor, and lets
// the command-line tool show what was really stored.
TEST_F(SqliteTest, InsertReadBackByTheCommandLineTool)
{
    COrxString name("recorder");
    CDBDate date;
    date.SetYear(2020);
    date.SetMon(5);
    date.SetDay(1);
    CDBTime time;
    time.SetHour(8);
    time.SetMinute(9);
    CDBDateTime stamp;
    // Takes over the date part only. Hour and minute are not set here, so with the second 7 the
    // stored text ends in 00:00:07.
    stamp = date;
    stamp.SetSecond(7);
    Cli(path, "CREATE TABLE V(NAME TEXT, N INTEGER, D TEXT, T TEXT, S TEXT, R REAL, U INTEGER);");

    CDBInsertor ins = conn.Insertor();
    ins.SetTableName("V");
    // Values fill the columns by position, since no column names were given. SQLite integers are
    // signed 64-bit, so ULLONG_MAX is stored as the same bits and shows as -1.
    ins << &name << 42 << &date << time << stamp << 0.5 << static_cast<const unsigned long long &>(ULLONG_MAX);
    EXPECT_EQ(ins.Execute(), 0);
    EXPECT_EQ(conn.InsertID(""), 1u);
    // Binding turns the date into text, and the caller's object must come out of that unchanged.
    EXPECT_EQ(date.GetYear(), 2020);
    EXPECT_EQ(date.GetMon(), 5);
    EXPECT_EQ(date.GetDay(), 1);

    // A second row through the same insertor with other literal values.
    name = "splicer";
    // Execute leaves the insertor ready for a fresh set of values, with no Reset needed; the table
    // name is kept. All seven values have to be given again.
    ins << &name << 43 << date << time << stamp << 1.5 << static_cast<const unsigned long long &>(0ull);
    EXPECT_EQ(ins.Execute(), 0);
    EXPECT_EQ(conn.InsertID(nullptr), 2u);

    // typeof(U) shows that the large unsigned value was stored as an integer and not turned into a
    // real or a text.
    EXPECT_EQ(Cli(path, "SELECT NAME, N, D, T, S, R, U, typeof(U) FROM V ORDER BY rowid;"),
              "recorder|42|2020-05-01|08:09:00|2020-05-01 00:00:07|0.5|-1|integer\n"
              "splicer|43|2020-05-01|08:09:00|2020-05-01 00:00:07|1.5|0|integer\n");

    // A date of a year below 1000 keeps its fields after being bound.
    CDBDate old;
    old.SetYear(99);
    old.SetMon(5);
    old.SetDay(6);
    ins << &name << 1 << old << time << stamp << 0.0 << 0;
    EXPECT_EQ(ins.Execute(), 0);
    EXPECT_EQ(old.GetMon(), 5);
    EXPECT_EQ(old.GetDay(), 6);
}

TEST_F(SqliteTest, RowsFromTheCommandLineToolReadByTheFacade)
{
    // The last text has a three-digit year, so it is 18 characters long where a full date and time
    // has 19.
    Cli(path, "CREATE TABLE W(D TEXT, T TEXT, S TEXT, S2 TEXT);"
              "INSERT INTO W VALUES('2019-11-30', '23:58:01', '2024-02-29 12:34:56', '999-01-01 00:00:00');");
    CDBTable w = db.Table("W");
    CDBSelector sel = conn.Selector();
    sel << w["D"] << w["T"] << w["S"] << w["S2"];
    CDBReader r = sel.Reader();
    ASSERT_EQ(r.GetStatus(), 0);
    CDBDate d;
    CDBTime t;
    CDBDateTime s, s2;
    // A year set beforehand makes it visible whether the short text changed the object.
    s2.SetYear(1234);
    r >> d >> t >> s >> s2;
    COrxString text;
    text << d;
    EXPECT_STREQ(text.c_str(), "2019-11-30");
    // Writing to text replaces what it held, since the next check finds the time alone and not the
    // date before it.
    text << t;
    EXPECT_STREQ(text.c_str(), "23:58:01");
    text << s;
    EXPECT_STREQ(text.c_str(), "2024-02-29 12:34:56");
    EXPECT_EQ(s2.GetYear(), 1234) << "an 18-character text leaves the fields unchanged";
    EXPECT_EQ(r(), 0);
    EXPECT_EQ(r(), 1);
}

TEST_F(SqliteTest, UpdateBindsSetBeforeWhereAndCountsChanges)
{
    CDBTable t = db.Table("T_PLUGIN");
    COrxString note("changed");
    int inuse = 1;
    int id = 3;
    CDBUpdater up = conn.Updater();
    up.SetTableName("T_PLUGIN");
    up << t["NOTE"].assign(&note);
    // The statement reads SET NOTE=? and then WHERE with INUSE=? and ID=?, so the values must be
    // bound as note, inuse, id. In another order the markers would receive the wrong values and
    // row 3 would not be the one changed.
    up.Where((t["INUSE"] == &inuse) & (t["ID"] == &id));
    // Capturing has to start before Execute, because only output written after this point is seen.
    testing::internal::CaptureStdout();
    EXPECT_EQ(up.Execute(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "statements are not printed";
    EXPECT_EQ(Cli(path, "SELECT ID, NOTE FROM T_PLUGIN ORDER BY ID;"), "1|a\n2|\n3|changed\n");

    // Without Reset the finished statement does not run again; after it, the new values do.
    EXPECT_EQ(up.Execute(), -1);
    id = 99;
    up.Reset();
    // An update returns the number of changed rows, so 0 means that it ran without a match, while
    // -1 means that it did not run.
    EXPECT_EQ(up.Execute(), 0) << "no row matched";
    id = 1;
    note = "again";
    // The new id and note are picked up through the pointers stored at the start, so neither the
    // assignment nor the condition is built again.
    up.Reset();
    EXPECT_EQ(up.Execute(), 1);
    EXPECT_EQ(Cli(path, "SELECT NOTE FROM T_PLUGIN WHERE ID=1;"), "again\n");

    CDBUpdater all = conn.Updater();
    all.SetTableName("T_PLUGIN");
    all << t["INUSE"].assign(5);
    // No Where means the whole table: all three rows count as changed.
    EXPECT_EQ(all.Execute(), 3);

    CDBUpdater bad = conn.Updater();
    bad.SetTableName("NO_SUCH_TABLE");
    bad << t["INUSE"].assign(5);
    EXPECT_EQ(bad.Execute(), -1);
}

TEST_F(SqliteTest, DeleteRunsOnce)
{
    CDBTable t = db.Table("T_PLUGIN");
    CDBDeleter del = conn.Deleter();
    del.SetTableName("T_PLUGIN");
    int id = 2;
    del.Where(t["ID"] == &id);
    // A delete reports success as 0 and not the number of rows, unlike an update.
    EXPECT_EQ(del.Execute(), 0);
    EXPECT_EQ(del.Execute(), -1) << "a finished delete is not prepared again";
    EXPECT_EQ(Cli(path, "SELECT ID FROM T_PLUGIN ORDER BY ID;"), "1\n3\n");
}

TEST_F(SqliteTest, ConditionsThatCannotBeBuiltTouchNoRow)
{
    CDBTable t = db.Table("T_PLUGIN");
    CDBDate when;
    {
        CDBDeleter del = conn.Deleter();
        del.SetTableName("T_PLUGIN");
        // Comparing with a pointer to a date is not supported and yields a broken criterion.
        // Execute has to refuse it: if the condition were just dropped, the delete would empty the
        // table.
        del.Where(t["NOTE"] == &when);
        EXPECT_EQ(del.Execute(), -1);
    }
    {
        CDBUpdater up = conn.Updater();
        up.SetTableName("T_PLUGIN");
        up << t["INUSE"].assign(9);
        // One half is valid and the other, a bit test, cannot be built. The whole condition counts
        // as broken, so row 1 is not updated either.
        up.Where((t["ID"] == 1) || (t["INUSE"] &= 1));
        EXPECT_EQ(up.Execute(), -1);
    }
    {
        CDBSelector sel = conn.Selector();
        sel << t["ID"];
        sel.Where(t["NOTE"] < &when);
        EXPECT_FALSE(sel.Reader().IsValid());
    }
    // The sum 1 + 0 + 1 = 2 shows that no INUSE became 9, and the count shows that no row was
    // deleted.
    EXPECT_EQ(Cli(path, "SELECT count(*), sum(INUSE) FROM T_PLUGIN;"), "3|2\n");
}

TEST_F(SqliteTest, HostileTextRoundTripsAsData)
{
    // Holds both kinds of quote, a semicolon and comment marks. Pasted into a statement it would
    // end the string early; as a bound value it is plain text.
    const char *evil = "x'); DROP TABLE T_PLUGIN; -- \" ' OR '1'='1 /*";
    COrxString value(evil);
    CDBTable t = db.Table("T_PLUGIN");

    CDBInsertor ins = conn.Insertor();
    ins.SetTableName("T_PLUGIN");
    // Naming three columns leaves NOTE out of the insert, so it stays NULL until the update below
    // fills it.
    ins.AddColumnName("ID");
    ins.AddColumnName("PLUGIN_NAME");
    ins.AddColumnName("INUSE");
    ins << 10 << value << 7;
    ASSERT_EQ(ins.Execute(), 0);

    // By value in a criterion, in an assignment and in a pattern: all bound.
    CDBUpdater up = conn.Updater();
    up.SetTableName("T_PLUGIN");
    up << t["NOTE"].assign(evil);
    up.Where(t["PLUGIN_NAME"] == value);
    EXPECT_EQ(up.Execute(), 1);

    CDBSelector sel = conn.Selector();
    sel << t["ID"] << t["NOTE"];
    // The text also works as its own LIKE pattern: it has no percent sign, and the underscore in
    // T_PLUGIN, which matches any single character, matches itself.
    sel.Where((t["PLUGIN_NAME"] == evil) & t["NOTE"].like(COrxString(evil)));
    CDBReader r = sel.Reader();
    ASSERT_EQ(r.GetStatus(), 0);
    int id = 0;
    COrxString note;
    r >> id >> note;
    EXPECT_EQ(id, 10);
    EXPECT_STREQ(note.c_str(), evil);
    EXPECT_EQ(r(), 0);
    EXPECT_EQ(r(), 1);

    // The classic always-true text matches nothing.
    CDBSelector probe = conn.Selector();
    probe << t["ID"];
    probe.Where(t["PLUGIN_NAME"] == "' OR '1'='1");
    // Status -1 means no row. Had the quotes reached the statement text, the condition would have
    // been true for all rows.
    EXPECT_EQ(probe.Reader().GetStatus(), -1);

    // Three original rows and the inserted one, which also shows that the table still exists.
    EXPECT_EQ(Cli(path, "SELECT count(*) FROM T_PLUGIN;"), "4\n");
    EXPECT_EQ(Cli(path, "SELECT NOTE = PLUGIN_NAME FROM T_PLUGIN WHERE ID=10;"), "1\n");

    CDBDeleter del = conn.Deleter();
    del.SetTableName("T_PLUGIN");
    // Matches the three original rows, whose names differ, and leaves row 10.
    del.Where(t["PLUGIN_NAME"] != value);
    EXPECT_EQ(del.Execute(), 0);
    EXPECT_EQ(Cli(path, "SELECT ID FROM T_PLUGIN;"), "10\n");
}

TEST_F(SqliteTest, Transactions)
{
    EXPECT_EQ(conn.CommitTrans(), 0) << "nothing to commit";
    EXPECT_EQ(conn.RollBackTrans(), 0);
    ASSERT_EQ(conn.BeginTrans(), 0);
    EXPECT_TRUE(conn.GetImpl()->IsInTrans());
    EXPECT_EQ(conn.BeginTrans(), 0) << "a second begin is a no-op";
    EXPECT_EQ(conn.SqlExecute("INSERT INTO T_PLUGIN(ID) VALUES(20)"), 0);
    EXPECT_EQ(conn.RollBackTrans(), 0);
    EXPECT_FALSE(conn.GetImpl()->IsInTrans());
    // The tool is a separate process and sees only committed data, so this checks the file and not
    // the state of the connection.
    EXPECT_EQ(Cli(path, "SELECT count(*) FROM T_PLUGIN WHERE ID=20;"), "0\n");

    ASSERT_EQ(conn.BeginTrans(), 0);
    EXPECT_EQ(conn.SqlExecute("INSERT INTO T_PLUGIN(ID) VALUES(21)"), 0);

    // A second connection shares the handle: its begin fails and leaves no flag, so its
    // commit cannot end the first connection's transaction.
    CDBConnection other = db.Connect();
    // SQLite does not nest transactions on one handle. The second begin on conn returned 0 because
    // that object knew it was in a transaction; this object has no such flag, so its begin reaches
    // SQLite and fails.
    EXPECT_EQ(other.BeginTrans(), -1);
    EXPECT_FALSE(other.GetImpl()->IsInTrans());
    EXPECT_EQ(other.CommitTrans(), 0);
    // Row 21 can still be rolled back, which proves that the commit on the other connection did
    // not end this transaction.
    EXPECT_EQ(conn.RollBackTrans(), 0);
    EXPECT_EQ(Cli(path, "SELECT count(*) FROM T_PLUGIN WHERE ID=21;"), "0\n");

    ASSERT_EQ(conn.BeginTrans(), 0);
    EXPECT_EQ(conn.SqlExecute("INSERT INTO T_PLUGIN(ID) VALUES(22)"), 0);
    EXPECT_EQ(conn.CommitTrans(), 0);
    EXPECT_EQ(Cli(path, "SELECT count(*) FROM T_PLUGIN WHERE ID=22;"), "1\n");
    EXPECT_EQ(conn.InsertID(""), 22u);

    EXPECT_EQ(conn.SqlExecute("NOT SQL"), -1);
}

TEST_F(SqliteTest, WriteAheadLogWithNormalSync)
{
    // The journal mode is stored in the database file, so the tool can report it. The synchronous
    // setting belongs to a connection, so it has to be asked through the facade.
    EXPECT_EQ(Cli(path, "PRAGMA journal_mode;"), "wal\n");
    CDBSelector sel = conn.Selector();
    sel.SetSql("PRAGMA synchronous");
    CDBReader r = sel.Reader();
    int sync = -1;
    r >> sync;
    EXPECT_EQ(sync, 1) << "NORMAL";
}

TEST_F(SqliteTest, TablesColumnsAndInvalidDatabases)
{
    CDBTable t = db.Table("  T_PLUGIN  ");
    // A table name is trimmed when the table is made, but a column name is kept as given, spaces
    // included.
    CDBColumn c = t[" NAME "];
    EXPECT_STREQ(c.GetTableName().c_str(), "T_PLUGIN");
    EXPECT_STREQ(c.GetColumnName().c_str(), " NAME ");

    // This back end offers no stored procedures: the caller gets an empty facade, and executing it
    // returns -1.
    EXPECT_FALSE(conn.StoredProcedure("p").IsValid());
    EXPECT_EQ(conn.StoredProcedure("p").Execute(), -1);

    COrxDatabase bad;
    // SQLite creates a missing file but not missing directories, so opening this path fails.
    CSqlDatabase *impl = new CSqlDatabase(COrxString((dir.Path() + "/missing/dir/x.db").c_str()));
    EXPECT_FALSE(impl->IsValid());
    // An invalid back end is still accepted and owned. The facade then reports itself invalid, and
    // so do the connection and table taken from it.
    bad.SetDatabaseImpl(impl);
    EXPECT_FALSE(bad.IsValid());
    CDBConnection none = bad.Connect();
    EXPECT_FALSE(none.IsValid());
    EXPECT_FALSE(bad.Table("T").IsValid());
}

TEST_F(SqliteTest, PathBytesPassUnchanged)
{
    std::string utf8 = dir.Path() + "/\xE9\x85\x8D\xE7\xBD\xAE-conf.db"; // "配置-conf.db"
    COrxDatabase other;
    other.SetDatabaseImpl(new CSqlDatabase(COrxString(utf8.c_str())));
    ASSERT_TRUE(other.IsValid());
    CDBConnection c = other.Connect();
    // Two statements in one call: both must run, or the tool would not find the 5.
    EXPECT_EQ(c.SqlExecute("CREATE TABLE X(A INTEGER); INSERT INTO X VALUES(5);"), 0);
    struct stat st;
    // Looks the file up by the same bytes, so a path converted to another encoding on the way
    // would not be found.
    EXPECT_EQ(stat(utf8.c_str(), &st), 0);
    EXPECT_EQ(Cli(utf8, "SELECT A FROM X;"), "5\n");
}

TEST_F(SqliteTest, ReleasingTheDatabaseWithAReaderOpen)
{
    CDBTable t = db.Table("T_PLUGIN");
    CDBSelector sel = conn.Selector();
    sel << t["ID"];
    CDBReader r = sel.Reader();
    ASSERT_EQ(r.GetStatus(), 0);
    // The reader must keep working after the connection and database facades have given up their
    // objects: the row is still read and the fetch still returns 0.
    conn.Release();
    db.Release();
    int id = 0;
    r >> id;
    EXPECT_EQ(id, 1);
    EXPECT_EQ(r(), 0);
}

// Numbers and dates given by value travel as parameters like texts: the rows get the values,
// and the statement texts the log shows (FINE, and WARNING on failure) carry markers only.
TEST_F(SqliteTest, ValuesGivenByValueAreBoundAndTheLoggedStatementsCarryNone)
{
    orxtest::LogCapture capture;
    // Statement texts appear at FINE, so the gate has to be opened that far before the first
    // statement runs.
    OrxLogGateGet()->SetGrade(ORX_LOG_RUN, LOG_GRADE_FINE);
    Cli(path, "CREATE TABLE V(ID INTEGER, R REAL, D TEXT, S TEXT);");
    CDBTable v = db.Table("V");
    CDBDate day;
    day.SetYear(2031);
    day.SetMon(7);
    day.SetDay(19);
    {
        // The D column gets its date as a string, while the update below compares it with a
        // CDBDate. They match because a bound date becomes the same text, 2031-07-19.
        const COrxString text("2031-07-19"), other("s");
        CDBInsertor ins = conn.Insertor();
        ins.SetTableName("V");
        ins << 424242 << 0.123456789 << text << other;
        EXPECT_EQ(ins.Execute(), 0);
    }
    {
        CDBUpdater up = conn.Updater();
        up.SetTableName("V");
        up << v["R"].assign(2.75) << v["S"].assign(day);
        up.Where((v["ID"] == 424242) & (v["D"] == day));
        EXPECT_EQ(up.Execute(), 1);
    }
    EXPECT_EQ(Cli(path, "SELECT ID, R, S FROM V;"), "424242|2.75|2031-07-19\n");
    {
        CDBSelector sel = conn.Selector();
        sel << v["ID"];
        sel.Where((v["ID"] >= 424242) & (v["R"] < 3.5) & (v["S"] == day));
        CDBReader r = sel.Reader();
        ASSERT_EQ(r.GetStatus(), 0);
        int id = 0;
        r >> id;
        EXPECT_EQ(r(), 0);
        EXPECT_EQ(id, 424242);
    }
    {
        CDBDeleter del = conn.Deleter();
        del.SetTableName("V");
        // The unknown column makes the statement fail, so that the log also gets a failure line,
        // where 515151 must not appear.
        del.Where(v["NO_SUCH_COLUMN"] == 515151);
        EXPECT_EQ(del.Execute(), -1);
    }
    const std::string lines = capture.Take();
    // These two checks prove that statement lines were captured at all; with an empty log the loop
    // below would pass without testing anything.
    EXPECT_NE(lines.find("=? "), std::string::npos) << lines;
    EXPECT_NE(lines.find("NO_SUCH_COLUMN"), std::string::npos) << lines;
    // The value 0.123456789 is searched by its first digits, so a rounded or shortened form would
    // be found too.
    for (const char *value : {"424242", "2.75", "2031-07-19", "515151", "0.1234"})
        EXPECT_EQ(lines.find(value), std::string::npos) << value << " in " << lines;
}

// The failure lines of the database (with their full-width comma) are UTF-8, as every log
// file is (the iconv tool checks them).
TEST_F(SqliteTest, FailureLinesAreUtf8Text)
{
    orxtest::LogCapture capture;
    CDBSelector sel = conn.Selector();
    sel.SetSql("SELECT NO_SUCH_COLUMN FROM T_PLUGIN");
    EXPECT_FALSE(sel.Reader().IsValid());
    const std::string lines = capture.Take();
    ASSERT_NE(lines.find("sqlite3_prepare_v2() failed"), std::string::npos) << lines;
    const std::string file = dir.Path() + "/run.log";
    {
        // Binary mode keeps the bytes as they were captured, since they are what is being checked.
        std::ofstream out(file, std::ios::binary);
        out << lines;
    }
    // Converting from UTF-8 to UTF-8 changes nothing, but iconv exits with an error at the first
    // invalid sequence, and that status is the test result.
    const std::string check = "iconv -f UTF-8 -t UTF-8 '" + file + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << "not UTF-8: " << lines;
}
