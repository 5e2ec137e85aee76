// The node configuration database: file choice, row choice per node, keyed reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orx/configure/orx_configure.h"
#include "orx/orx_appmanager.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_workroot.h"

using ::testing::HasSubstr;

namespace {

// Gives each test its own work root, app manager and configuration object. The object is made
// before any database file exists, so it has to open the file at the first read and not in
// create().
class ConfigureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manager found here is put back in TearDown, because m_app dies with the fixture.
        m_previous = COrxAppManager::Instance();
        UseNode(1831, 1);
        m_app.SetWorkRoot(m_root.Path().c_str());
        COrxAppManager::Instance(&m_app);
        m_conf.reset(COrxConfigure::create());
        ASSERT_NE(nullptr, m_conf);
    }
    void TearDown() override { COrxAppManager::Instance(m_previous); }

    void UseNode(short type, short id)
    {
        m_app.SetNodeType(type);
        m_app.SetNodeID(id);
    }
    // Writes rows (name, value, type, id) into a configuration file under conf/.
    void MakeDb(const std::string &file, const std::string &rows)
    {
        // The schema comes before the rows in one script, so rows may hold several statements and
        // may even create further tables.
        ASSERT_TRUE(orxtest::RunSqlite(m_root / ("conf/" + file),
                                       std::string(orxtest::ConfigSchema()) + rows));
    }
    std::string ReadString(const char *key, int expectRc = 0)
    {
        // The preset text shows whether a failed read touched the value: with expectRc -1 a caller
        // expects "unchanged" back.
        COrxString value("unchanged");
        EXPECT_EQ(expectRc, m_conf->GetOrxProfileString(key, value)) << key;
        return value.c_str();
    }

    orxtest::TempDir m_root;
    COrxAppManager m_app;
    COrxAppManager *m_previous = nullptr;
    std::unique_ptr<COrxConfigure> m_conf;
};

TEST_F(ConfigureTest, NodeFileWinsOverCommonFile)
{
    MakeDb("1831-1.db", "INSERT INTO T_ORX_PARAM_CONFIG VALUES('WHICH','node',0,0);");
    MakeDb("orx.db", "INSERT INTO T_ORX_PARAM_CONFIG VALUES('WHICH','common',0,0);");
    // The file name is type, hyphen, id, so type -5 with id 1 gives a name that starts with a
    // hyphen.
    MakeDb("-5-1.db", "INSERT INTO T_ORX_PARAM_CONFIG VALUES('WHICH','negative',0,0);");

    struct Case {
        short type, id;
        const char *expected;
    } cases[] = {{1831, 1, "node"}, {1831, 2, "common"}, {-5, 1, "negative"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "-" + std::to_string(c.id));
        UseNode(c.type, c.id);
        // Each case takes a new object, since one that is already open stays with the file it
        // chose. Node 1831-2 has no file of its own and falls back to orx.db.
        std::unique_ptr<COrxConfigure> conf(COrxConfigure::create());
        COrxString value;
        ASSERT_EQ(0, conf->GetOrxProfileString("WHICH", value));
        EXPECT_STREQ(c.expected, value.c_str());
    }
}

TEST_F(ConfigureTest, RowsApplyToTheirNodeAndTheMostSpecificWins)
{
    // A 0 in the type or id column matches every node. BOTH shows the exact row beating the
    // wildcard, RANK the row for the type beating the one for the id, and RANK2 the row for the id
    // beating the wildcard. The wildcard rows come first, so taking the first match would fail.
    MakeDb("orx.db",
           "INSERT INTO T_ORX_PARAM_CONFIG VALUES"
           "('ALL','all',0,0),('OTHER_TYPE','x',1832,0),('OTHER_ID','x',1831,2),"
           "('OTHER_BOTH','x',1832,1),('TYPE_ONLY','type',1831,0),('ID_ONLY','id',0,1),"
           "('BOTH','wild',0,0),('BOTH','mine',1831,1),"
           "('RANK','wild',0,0),('RANK','id',0,1),('RANK','type',1831,0),"
           "('RANK2','wild',0,0),('RANK2','id',0,1),"
           "('SPLIT','other',1832,1),('SPLIT','mine',1831,1);");
    struct Case {
        const char *key;
        int rc;
        const char *expected;
    } cases[] = {
        {"ALL", 0, "all"},          {"OTHER_TYPE", -1, "unchanged"}, {"OTHER_ID", -1, "unchanged"},
        {"OTHER_BOTH", -1, "unchanged"}, {"TYPE_ONLY", 0, "type"},   {"ID_ONLY", 0, "id"},
        {"BOTH", 0, "mine"},        {"RANK", 0, "type"},             {"RANK2", 0, "id"},
        {"SPLIT", 0, "mine"},       {"all", -1, "unchanged"}, // keys are case-sensitive
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, ReadString(c.key, c.rc)) << c.key;

    // Another node sees the rows for every node only.
    UseNode(7, 9);
    // For node 7-9 only the 0,0 row of BOTH matches, so it reads "wild" where node 1831-1 read
    // "mine".
    std::unique_ptr<COrxConfigure> other(COrxConfigure::create());
    COrxString value;
    EXPECT_EQ(0, other->GetOrxProfileString("BOTH", value));
    EXPECT_STREQ("wild", value.c_str());
    EXPECT_EQ(-1, other->GetOrxProfileString("TYPE_ONLY", value));
}

TEST_F(ConfigureTest, IntegersReadLeadingDigits)
{
    // Reading stops at the first character that is no digit, and text without leading digits gives
    // 0. A blank is not skipped, so ' 5' gives 0, and two minus signs give a positive 3. Values
    // beyond 32 bits wrap: 2147483648 becomes the lowest int and 4294967297, which is 2^32 + 1,
    // becomes 1.
    MakeDb("orx.db", "INSERT INTO T_ORX_PARAM_CONFIG VALUES"
                     "('A','12abc',0,0),('B','abc',0,0),('C','-0',0,0),('D','-17',0,0),"
                     "('E','--3',0,0),('F','2147483648',0,0),('G','4294967297',0,0),('H','',0,0),"
                     "('I',' 5',0,0),('J','60',0,0);");
    struct Case {
        const char *key;
        int expected;
    } cases[] = {{"A", 12}, {"B", 0},           {"C", 0}, {"D", -17}, {"E", 3},
                 {"F", -2147483647 - 1}, {"G", 1}, {"H", 0}, {"I", 0}, {"J", 60}};
    for (const Case &c : cases) {
        // The preset -99 shows that a 0 was really written. A row that exists is a success even
        // when its text holds no number.
        int value = -99;
        EXPECT_EQ(0, m_conf->GetOrxProfileInt(c.key, value)) << c.key;
        EXPECT_EQ(c.expected, value) << c.key;
    }
}

TEST_F(ConfigureTest, MissingKeyLeavesValueClosesAndReopens)
{
    orxtest::LogCapture capture;
    MakeDb("orx.db", "INSERT INTO T_ORX_PARAM_CONFIG VALUES('LOG_ARCHIVE_SWITCH','1',0,0);");
    int value = 0;
    ASSERT_EQ(0, m_conf->GetOrxProfileInt("LOG_ARCHIVE_SWITCH", value));
    EXPECT_EQ(1, value);
    EXPECT_TRUE(m_conf->IsDatabaseOpen());

    value = 77;
    COrxString text("kept");
    // Throws away what was logged so far, so that log holds only the lines of the two failing
    // reads.
    capture.Take();
    EXPECT_EQ(-1, m_conf->GetOrxProfileInt("NO_SUCH_KEY", value));
    EXPECT_EQ(-1, m_conf->GetOrxProfileString("NO_SUCH_KEY", text));
    const std::string log = capture.Take();
    EXPECT_EQ(77, value);
    EXPECT_STREQ("kept", text.c_str());
    EXPECT_THAT(log, HasSubstr("get configure info failed, key name: NO_SUCH_KEY"));
    // A miss closes the database as any failed read does, and the next read opens it again without
    // help from the caller.
    EXPECT_FALSE(m_conf->IsDatabaseOpen());

    ASSERT_EQ(0, m_conf->GetOrxProfileInt("LOG_ARCHIVE_SWITCH", value));
    EXPECT_EQ(1, value);
    EXPECT_TRUE(m_conf->IsDatabaseOpen());
}

// The choice between node file and common file is made when the database is opened. Reads that
// succeed keep it open, so the new node file goes unnoticed until the miss on MISSING closes it.
TEST_F(ConfigureTest, NodeFileMadeLaterIsPickedUpAfterAFailedRead)
{
    MakeDb("orx.db", "INSERT INTO T_ORX_PARAM_CONFIG VALUES('WHICH','common',0,0);");
    EXPECT_EQ("common", ReadString("WHICH"));
    MakeDb("1831-1.db", "INSERT INTO T_ORX_PARAM_CONFIG VALUES('WHICH','node',0,0);");
    EXPECT_EQ("common", ReadString("WHICH")); // still open on the common file
    ReadString("MISSING", -1);
    EXPECT_EQ("node", ReadString("WHICH"));
}

TEST_F(ConfigureTest, CommonTableIsReadSeparately)
{
    // BOTH_TABLES holds 10 in one table and 20 in the other, so a read from the wrong table shows
    // in the value. PARAM_ONLY and COMMON_ONLY show that neither read falls back to the other
    // table.
    MakeDb("orx.db", "INSERT INTO T_ORX_PARAM_CONFIG VALUES('PARAM_ONLY','1',0,0),('BOTH_TABLES','10',0,0);"
                     "INSERT INTO T_COMMON_CONFIG VALUES('COMMON_ONLY','2',0,0),('BOTH_TABLES','20',0,0);");
    int value = -1;
    EXPECT_EQ(-1, m_conf->GetOrxProfileCommonConfigInt("PARAM_ONLY", value));
    EXPECT_EQ(0, m_conf->GetOrxProfileCommonConfigInt("COMMON_ONLY", value));
    EXPECT_EQ(2, value);
    EXPECT_EQ(0, m_conf->GetOrxProfileCommonConfigInt("BOTH_TABLES", value));
    EXPECT_EQ(20, value);
    EXPECT_EQ(0, m_conf->GetOrxProfileInt("BOTH_TABLES", value));
    EXPECT_EQ(10, value);
    EXPECT_EQ(-1, m_conf->GetOrxProfileInt("COMMON_ONLY", value));
    COrxString text;
    EXPECT_EQ(0, m_conf->GetOrxProfileCommonConfigString("COMMON_ONLY", text));
    EXPECT_STREQ("2", text.c_str());
    // The overload with a table name reaches the common table too.
    EXPECT_EQ(0, m_conf->GetOrxProfileInt(ORX_COMMON_CONFIG_TABLE, "COMMON_ONLY", value));
}

TEST_F(ConfigureTest, KeysAreBoundNotSpliced)
{
    // Two quotes in the SQL literal store one, so the key in the table is IT'S. Reading it works
    // only if the key is passed as a value, because its quote would end a literal in the statement
    // text.
    MakeDb("orx.db", "INSERT INTO T_ORX_PARAM_CONFIG VALUES('IT''S','quoted',0,0),('SECRET','s',1832,1);");
    EXPECT_EQ("quoted", ReadString("IT'S"));
    // A key that tries to widen the statement finds nothing.
    ReadString("x' OR '1'='1", -1);
}

TEST_F(ConfigureTest, WorkRootWithoutTrailingSeparator)
{
    MakeDb("orx.db", "INSERT INTO T_ORX_PARAM_CONFIG VALUES('K','v',0,0);");
    // GetWorkRoot removes all trailing separators, both kinds, and the file is still found below
    // the result. A root that is nothing but "/" is kept, since removing it would leave no path.
    const std::string withSlashes = m_root.Path() + "//";
    m_app.SetWorkRoot(withSlashes.c_str());
    EXPECT_STREQ(m_root.Path().c_str(), COrxConfigure::GetWorkRoot().c_str());
    EXPECT_EQ("v", ReadString("K"));

    m_app.SetWorkRoot("/");
    EXPECT_STREQ("/", COrxConfigure::GetWorkRoot().c_str());
    m_app.SetWorkRoot("C:\\node\\");
    EXPECT_STREQ("C:\\node", COrxConfigure::GetWorkRoot().c_str());
}

TEST_F(ConfigureTest, NoWorkRootOrNoDatabaseFailsWithoutCreatingFiles)
{
    orxtest::LogCapture capture;
    // Has a node type and id but no work root, so a read must fail before any file is looked for.
    COrxAppManager bare;
    bare.SetNodeType(1831);
    bare.SetNodeID(1);
    COrxAppManager::Instance(&bare);
    EXPECT_TRUE(COrxConfigure::GetWorkRoot().empty());
    capture.Take();
    EXPECT_EQ("unchanged", ReadString("K", -1));
    std::string log = capture.Take();
    EXPECT_THAT(log, HasSubstr("can't get work directory"));
    // The rest of the test needs a work root again, and bare is about to go out of scope with the
    // function.
    COrxAppManager::Instance(&m_app);

    // conf/ exists but holds no database: nothing is created there.
    std::filesystem::create_directories(m_root / "conf");
    COrxDatabase db;
    CDBConnection conn;
    capture.Take();
    EXPECT_EQ(-1, m_conf->InitDatabase(db, conn));
    EXPECT_EQ("unchanged", ReadString("K", -1));
    log = capture.Take();
    EXPECT_THAT(log, HasSubstr("Failed to connect to database."));
    // SQLite makes a missing file by default when it opens one, so a failed lookup could otherwise
    // leave an empty orx.db that later reads would take for the real one.
    EXPECT_FALSE(std::filesystem::exists(m_root / "conf/orx.db"));
    EXPECT_FALSE(db.IsValid());
}

// A plug-in row, read through the caller's own database objects and through the guarded read.
struct CPluginRow : CPerRecord<CPluginRow> {
    // The base class gets the table name and the column object its own name. The two bind methods
    // below list the same fields in the same order, so a new column has to be added to both.
    CPluginRow() : CPerRecord<CPluginRow>("T_PLUGIN"), name("PLUGIN_NAME") {}
    int BindSelect(CPerSelect &h) { return PerBindSelectFields(h, name); }
    int PerBind(CDBReader &r) { return PerBindFields(r, name); }
    CPerColumn<COrxString> name;
};

TEST_F(ConfigureTest, RecordReadsThroughOwnAndCallerDatabases)
{
    MakeDb("orx.db", "CREATE TABLE T_PLUGIN(PLUGIN_NAME TEXT);"
                     "INSERT INTO T_PLUGIN VALUES('relaygw'),('playchain');");
    CPerCollection<CPluginRow> rows;
    // Without a criterion every row of the table is read into the collection.
    ASSERT_EQ(0, m_conf->PerSelect(rows, nullptr));
    EXPECT_EQ(2, rows.GetCount());
    EXPECT_TRUE(m_conf->IsDatabaseOpen());

    COrxDatabase db;
    CDBConnection conn;
    // Opens the database into objects that the caller owns, apart from the shared one inside
    // m_conf. The free PerSelect then reads a single record through them.
    ASSERT_EQ(0, m_conf->InitDatabase(db, conn));
    CPluginRow row;
    EXPECT_EQ(0, PerSelect(row, db, conn, nullptr));
    EXPECT_STREQ("relaygw", row.name.Value().c_str());

    // A record read that finds no row fails and closes the shared database.
    CPluginRow none;
    CSelectRecordByColumnValueCriterion<COrxString> absent(COrxString("nothing"), "PLUGIN_NAME");
    EXPECT_EQ(-1, m_conf->PerSelect(none, &absent));
    EXPECT_FALSE(m_conf->IsDatabaseOpen());
}

TEST_F(ConfigureTest, ConcurrentReadersShareOneObject)
{
    orxtest::LogCapture capture;
    MakeDb("orx.db", "INSERT INTO T_ORX_PARAM_CONFIG VALUES('N','5',0,0);");
    COrxConfigure *saved = COrxConfigure::instance();
    // With no instance set, the eight threads race to create it through LazyInstance, and all of
    // them must end up with the same object.
    COrxConfigure::instance(nullptr);

    std::atomic<int> failures{0};
    // Each thread writes only its own slot and the vector is not resized, so no lock is needed;
    // the slots are read after the joins.
    std::vector<COrxConfigure *> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            COrxConfigure *conf = COrxConfigure::LazyInstance();
            seen[t] = conf;
            for (int i = 0; i < 20; ++i) {
                int value = 0;
                // Every fifth read misses, which closes the database under the others.
                const char *key = (i % 5 == 4) ? "MISSING" : "N";
                const int rc = conf->GetOrxProfileInt(key, value);
                // Reads 4, 9, 14 and 19 of each thread must miss with -1. The other 16 must return
                // 0 and the value 5, even when another thread has just closed the database.
                if ((i % 5 == 4) ? rc != -1 : (rc != 0 || value != 5))
                    ++failures;
            }
        });
    }
    capture.Take();
    for (auto &th : threads)
        th.join();
    capture.Take();
    EXPECT_EQ(0, failures.load());
    ASSERT_NE(nullptr, seen[0]);
    for (COrxConfigure *p : seen)
        EXPECT_EQ(seen[0], p);
    EXPECT_EQ(seen[0], COrxConfigure::instance());

    // The object made by the threads belongs to this test, so it is deleted before the earlier
    // instance is put back.
    delete COrxConfigure::instance();
    COrxConfigure::instance(saved);
}

} // namespace

namespace {

// The log daemon reads its node parameters through the node configuration when its thread
// starts: with LOG_ARCHIVE_SWITCH on it makes the archive folder of the work root.
TEST_F(ConfigureTest, LogDaemonReadsItsParametersFromTheNodeConfiguration)
{
    MakeDb("orx.db", "INSERT INTO T_ORX_PARAM_CONFIG VALUES('LOG_ARCHIVE_SWITCH','1',0,0);");
    COrxConfigure *saved = COrxConfigure::instance();
    // Must be in place before the daemon starts, as its thread reads LOG_ARCHIVE_SWITCH through
    // the shared instance.
    COrxConfigure::instance(COrxConfigure::create());

    COrxLogImpl *daemon = COrxLogImpl::InitNodeLog(m_root.Path() + "/", 1831, 1);
    ASSERT_NE(nullptr, daemon);
    // A synchronous message after the start returns once the daemon's OnInit has run.
    CLogConfigChangeList none;
    CSynchCtrlMsg drain(EN_LOG_DAEMON_PARA_CHANGE_MSG, &none, nullptr, 30);
    ASSERT_EQ(0, daemon->PostOrxMessage(&drain, true));
    // The folder exists only if the daemon found the switch set to 1, so it proves the read took
    // place.
    EXPECT_TRUE(std::filesystem::is_directory(m_root / "log_archive"));

    delete COrxConfigure::instance();
    COrxConfigure::instance(saved);
}

} // namespace
