// The SDK host's user-data store in a node configuration database made by the sqlite3 tool:
// records added, set, read, changed and removed by key and by id; texts that look like SQL kept
// as texts; no database gives -1 and "" and makes no file; a node parameter written through the
// store is what the node's configuration reader returns on its next read.
#include "qvf/lib/common/sdk_db_operator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "orx/configure/orx_configure.h"
#include "orx/orx_appmanager.h"
#include "support/orx_test_workroot.h"

namespace {

struct StoreFixture : public ::testing::Test {
    void SetUp() override { ASSERT_TRUE(root.MakeConfigDb("")); }
    std::string Db() const { return root / "conf/orx.db"; }
    std::string Rows() const
    {
        return orxtest::QuerySqlite(Db(), "SELECT ID, USER_KEY, USER_DATA, USER_VALUE FROM T_SDK_USER_DATA ORDER BY ID");
    }

    orxtest::WorkRoot root;
    CSdkDbOperator store{Db()};
};

TEST_F(StoreFixture, RecordsByKeyAndById)
{
    const int first = store.AddUserDataEx("alice", "d1", "v1");
    const int second = store.AddUserDataEx("alice", "d2", "v2");
    const int bob = store.AddUserDataEx("bob", "db", "vb");
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(bob, first + 2);
    // A key's reads answer from its oldest record.
    EXPECT_EQ(store.GetUserDataEx("alice"), "d1");
    EXPECT_EQ(store.GetUserDataValue("alice"), "v1");

    // Set changes every record of the key and answers the oldest id; a new key is added.
    EXPECT_EQ(store.SetUserDataEx("alice", "d3", "v3"), first);
    const int carol = store.SetUserDataEx("carol", "dc", "vc");
    EXPECT_EQ(carol, bob + 1);
    EXPECT_EQ(store.ModifyUserDataEx(bob, "db2", "vb2"), 0);
    EXPECT_EQ(Rows(), std::to_string(first) + "|alice|d3|v3\n" + std::to_string(second) + "|alice|d3|v3\n" +
                          std::to_string(bob) + "|bob|db2|vb2\n" + std::to_string(carol) + "|carol|dc|vc");

    EXPECT_EQ(store.DelUserDataExByUserkey("alice"), 0);
    EXPECT_EQ(store.DelUserDataEx(bob), 0);
    EXPECT_EQ(Rows(), std::to_string(carol) + "|carol|dc|vc");

    // What is not there: -1 and "".
    struct Case {
        const char *what;
        int rc;
    } misses[] = {
        {"modify a removed id", store.ModifyUserDataEx(bob, "x", "y")},
        {"remove a removed id", store.DelUserDataEx(bob)},
        {"remove an unknown key", store.DelUserDataExByUserkey("alice")},
        {"add without a key", store.AddUserDataEx("", "x", "y")},
        {"set a null key", store.SetUserDataEx(nullptr, "x", "y")},
    };
    for (const Case &c : misses)
        EXPECT_EQ(c.rc, -1) << c.what;
    EXPECT_EQ(store.GetUserDataEx("alice"), "");
    EXPECT_EQ(store.GetUserDataValue(nullptr), "");
}

TEST_F(StoreFixture, TextsThatLookLikeSqlStayTexts)
{
    const std::string evil = "k'); DROP TABLE T_SDK_USER_DATA; --";
    const int id = store.AddUserDataEx(evil.c_str(), "a\"b", "it's");
    ASSERT_GT(id, 0);
    EXPECT_EQ(store.GetUserDataEx(evil.c_str()), "a\"b");
    EXPECT_EQ(store.GetUserDataValue(evil.c_str()), "it's");
    EXPECT_EQ(store.GetUserDataEx("k' OR '1'='1"), "");
    EXPECT_EQ(orxtest::QuerySqlite(Db(), "SELECT COUNT(*) FROM T_SDK_USER_DATA"), "1");
}

TEST(SdkDbOperator, WithoutADatabaseNothingIsStoredAndNoFileIsMade)
{
    orxtest::TempDir dir;
    const std::string missing = dir / "conf/orx.db";
    CSdkDbOperator store(missing);
    EXPECT_EQ(store.AddUserDataEx("k", "d", "v"), -1);
    EXPECT_EQ(store.SetUserDataEx("k", "d", "v"), -1);
    EXPECT_EQ(store.GetUserDataEx("k"), "");
    EXPECT_EQ(store.ModifyUserDataEx(1, "d", "v"), -1);
    EXPECT_EQ(store.SetOrxParamConfig("K", "1"), -1);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(SdkDbOperator, ParametersWrittenAreReadByTheNodeOnItsNextRead)
{
    orxtest::WorkRoot root;
    ASSERT_TRUE(root.MakeConfigDb("INSERT INTO T_ORX_PARAM_CONFIG VALUES('QVF_WEBRTC_SAMPLERATE','16000',0,0);"
                                  "INSERT INTO T_ORX_PARAM_CONFIG VALUES('QVF_WEBRTC_SAMPLERATE','8000',1831,2);"));
    COrxAppManager *previous = COrxAppManager::Instance();
    COrxAppManager app;
    app.SetNodeType(1831);
    app.SetNodeID(1);
    app.SetWorkRoot(root.Path().c_str());
    COrxAppManager::Instance(&app);
    std::unique_ptr<COrxConfigure> conf(COrxConfigure::create());
    ASSERT_NE(conf, nullptr);

    int rate = 0;
    ASSERT_EQ(conf->GetOrxProfileInt("QVF_WEBRTC_SAMPLERATE", rate), 0); // the reader's database is open now
    EXPECT_EQ(rate, 16000);
    CSdkDbOperator store; // the node's own database
    EXPECT_EQ(store.SetOrxParamConfig("QVF_WEBRTC_SAMPLERATE", "48000"), 0);
    ASSERT_EQ(conf->GetOrxProfileInt("QVF_WEBRTC_SAMPLERATE", rate), 0);
    EXPECT_EQ(rate, 48000);
    // Written again, the node's one row changes; other nodes' rows stay.
    EXPECT_EQ(store.SetOrxParamConfig("QVF_WEBRTC_SAMPLERATE", "44100"), 0);
    ASSERT_EQ(conf->GetOrxProfileInt("QVF_WEBRTC_SAMPLERATE", rate), 0);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(orxtest::QuerySqlite(root / "conf/orx.db",
                                   "SELECT CONFIG_VALUE, NODE_TYPE, NODE_ID FROM T_ORX_PARAM_CONFIG ORDER BY rowid"),
              "16000|0|0\n8000|1831|2\n44100|1831|1");
    COrxAppManager::Instance(previous);
}

} // namespace
