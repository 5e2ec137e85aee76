// The site-table loader on databases made with the sqlite3 tool: the local domain (and its
// absence, now a failure), device lists, the device log-in map, single look-ups, NULL columns,
// unreadable databases, and passwords that never reach the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "orx/db/db_lib/sqlite/sql_database.h"
#include "orx/orx_appmanager.h"
#include "qel_util/LoadDomainCode.h"
#include "qel_util/qel_database.h"
#include "qel_util/site_tables.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_workroot.h"

using ::testing::HasSubstr;
using ::testing::Not;

struct CDataBaseLoaderTestAccess {
    static int LoadUserData(CDataBaseLoader &loader, std::map<COrxString, CDevUserInfo> &users, int protocolType,
                            int keyByCode)
    {
        return loader.LoadUserData(users, protocolType, keyByCode);
    }
};

namespace {

// Secrets of the fixtures: none may appear in any captured line.
const char *const kSecrets[] = {"pw-local", "pw-other", "pw-cam", "domain-secret"};

const char *kDomains =
    "INSERT INTO T_DOMAIN_INFO(DOMAIN_CODE, DOMAIN_IP, DOMAIN_PORT, IS_LOCAL_DOMAIN, PASS_WORD) VALUES"
    " ('PARENT', '10.9.9.9', 7000, 0, 'domain-secret'), ('LOCAL', '10.1.1.1', 5060, 1, 'domain-secret');";

// DEV_CODE, DEV_NAME, DOMAIN_CODE, DEV_USER, DEV_PASSWD, DEV_PROTOCOL_TYPE, TRANSFER_PROTOCOL_TYPE,
// DEV_IP, DEV_PORT, YQD_TYPE, NODE_ID.
const char *kDevices =
    "INSERT INTO T_DEVICE_INFO(DEV_CODE, DEV_NAME, DOMAIN_CODE, DEV_USER, DEV_PASSWD, DEV_PROTOCOL_TYPE,"
    " TRANSFER_PROTOCOL_TYPE, DEV_IP, DEV_PORT, YQD_TYPE, NODE_ID) VALUES"
    " ('CAM1', 'gate', 'LOCAL', 'admin', 'pw-cam', 1, 0, '10.0.0.1', 554, 3, 1),"
    " ('CAM2', 'hall', 'LOCAL', 'admin', 'pw-cam', 2, 1, '10.0.0.2', 8554, 3, 2),"
    " ('CAM3', 'yard', 'LOCAL', 'op', 'pw-cam', 1, 0, '10.0.0.3', 554, 4, 1),"
    // One address, local domain first.
    " ('DUP-L1', 'local one', 'LOCAL', 'lu', 'pw-local', 5, 0, '10.0.1.1', 1, 9, 1),"
    " ('DUP-O1', 'other one', 'PARENT', 'ou', 'pw-other', 5, 0, '10.0.1.1', 2, 9, 1),"
    // One address, the other domain first.
    " ('DUP-O2', 'other two', 'PARENT', 'ou', 'pw-other', 5, 0, '10.0.1.2', 3, 9, 1),"
    " ('DUP-L2', 'local two', 'LOCAL', 'lu', 'pw-local', 5, 0, '10.0.1.2', 4, 9, 1),"
    // Two rows of one code.
    " ('TWIN', 'first twin', 'PARENT', 'u1', 'pw-other', 6, 0, '10.0.2.1', 5, 9, 1),"
    " ('TWIN', 'second twin', 'LOCAL', 'u2', 'pw-local', 6, 0, '10.0.2.2', 6, 9, 1);"
    // Only a code, an address and a type: every other column is NULL.
    "INSERT INTO T_DEVICE_INFO(DEV_CODE, DEV_IP, DEV_PROTOCOL_TYPE, YQD_TYPE) VALUES ('BARE', '10.0.3.1', 7, 8);";

const char *kChannels =
    "INSERT INTO T_VIDEO_CHANNEL_INFO(VIDEO_CHANNEL_CODE, DEV_CODE, TOKEN) VALUES"
    " ('CH1', 'CAM1', 'profile_1'), ('CH2', 'CAM1', 'profile_2'), ('CH3', 'CAM2', 'profile_1');";

std::vector<std::string> Codes(const std::list<CDevListInfo> &devices)
{
    std::vector<std::string> out;
    for (const CDevListInfo &d : devices)
        out.push_back(std::string(d.m_strDevCode.c_str()) + "@" + d.m_strDevIP.c_str() + ":" +
                      std::to_string(d.m_nDevPort) + "/" + d.m_strDevUser.c_str() + "/" + d.m_strDevPasswd.c_str());
    return out;
}

std::vector<std::string> Keys(const std::map<COrxString, CDevUserInfo> &users)
{
    std::vector<std::string> out;
    for (const auto &u : users)
        out.push_back(std::string(u.first.c_str()) + "=" + u.second.m_strDevCode.c_str());
    return out;
}

class SiteTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = m_root / "conf/orx.db";
        ASSERT_TRUE(orxtest::RunSqlite(m_path, std::string(qeltest::SiteSchema()) + kDomains + kDevices + kChannels));
        Open(m_path);
    }
    void TearDown() override
    {
        CheckNoSecret(m_capture.Lines());
        m_conn.Release();
        m_db.Release();
    }

    void Open(const std::string &path)
    {
        m_conn.Release();
        m_db.SetDatabaseImpl(new CSqlDatabase(COrxString(path.c_str())));
        m_conn = m_db.Connect();
    }
    void Sql(const std::string &sql) { ASSERT_TRUE(orxtest::RunSqlite(m_path, sql)); }
    static void CheckNoSecret(const std::string &log)
    {
        for (const char *secret : kSecrets)
            EXPECT_THAT(log, Not(HasSubstr(secret)));
    }

    orxtest::TempDir m_root{"qelsite"};
    std::string m_path;
    COrxDatabase m_db;
    CDBConnection m_conn;
    // FINE lets the statements' own lines through too: they must carry no value either.
    orxtest::LogCapture m_capture{LOG_GRADE_FINE};
};

size_t Count(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(SiteTableTest, LocalDomainByItsFlag)
{
    CLoadDataBase domain;
    COrxString code;
    EXPECT_EQ(0, domain.GetLocalDomainCode(code, m_db, m_conn));
    EXPECT_STREQ("LOCAL", code.c_str());

    COrxString ip;
    int port = -1;
    EXPECT_EQ(0, domain.GetLocalIPAndPort(ip, port, m_db, m_conn));
    EXPECT_STREQ("10.1.1.1", ip.c_str());
    EXPECT_EQ(5060, port);
}

TEST_F(SiteTableTest, OneArgumentFormOpensTheNodeDatabaseItself)
{
    COrxAppManager *previous = COrxAppManager::Instance();
    COrxAppManager app;
    app.SetNodeType(1831);
    app.SetNodeID(1);
    app.SetWorkRoot(m_root.Path().c_str());
    COrxAppManager::Instance(&app);

    CLoadDataBase domain;
    COrxString code;
    EXPECT_EQ(0, domain.GetLocalDomainCode(code));
    EXPECT_STREQ("LOCAL", code.c_str());

    // A work root without a configuration database.
    orxtest::TempDir empty("qelempty");
    app.SetWorkRoot(empty.Path().c_str());
    m_capture.Take();
    code = "stale";
    EXPECT_EQ(-1, domain.GetLocalDomainCode(code));
    EXPECT_THAT(m_capture.Take(), HasSubstr("cann't connect database."));

    COrxAppManager::Instance(previous);
}

TEST_F(SiteTableTest, NoLocalRowIsAFailure)
{
    Sql("UPDATE T_DOMAIN_INFO SET IS_LOCAL_DOMAIN = 0;");
    CLoadDataBase domain;
    m_capture.Take();
    COrxString code("stale");
    EXPECT_EQ(-1, domain.GetLocalDomainCode(code, m_db, m_conn));
    EXPECT_STREQ("", code.c_str());
    EXPECT_EQ(1u, Count(m_capture.Take(), "no local domain in T_DOMAIN_INFO"));

    COrxString ip("stale");
    int port = 99;
    EXPECT_EQ(-1, domain.GetLocalIPAndPort(ip, port, m_db, m_conn));
    EXPECT_STREQ("", ip.c_str());
    EXPECT_EQ(0, port);
    EXPECT_EQ(1u, Count(m_capture.Take(), "no local domain in T_DOMAIN_INFO"));

    // The device is there; its service address lacks the domain.
    CDataBaseLoader loader(m_db, m_conn);
    CServiceUrl url;
    EXPECT_EQ(-1, loader.GetServiceUrl(COrxString("CAM1"), url));
    EXPECT_THAT(m_capture.Take(), HasSubstr("Get local domain code failed!"));

    // The log-in map still loads; no address has a winning domain now, so the first row stays.
    std::map<COrxString, CDevUserInfo> users;
    EXPECT_EQ(0, loader.LoadUserDataByIP(users, 5));
    EXPECT_EQ((std::vector<std::string>{"10.0.1.1=DUP-L1", "10.0.1.2=DUP-O2"}), Keys(users));
}

TEST_F(SiteTableTest, ServiceUrlTakesTheDeviceAndLocalDomainCodes)
{
    CDataBaseLoader loader(m_db, m_conn);
    CServiceUrl url;
    url.strChannelCode = "kept";
    EXPECT_EQ(0, loader.GetServiceUrl(COrxString("CAM2"), url));
    EXPECT_STREQ("LOCAL", url.strDomainCode.c_str());
    EXPECT_STREQ("CAM2", url.strDeviceCode.c_str());
    EXPECT_STREQ("kept", url.strChannelCode.c_str());

    m_capture.Take();
    EXPECT_EQ(-1, loader.GetServiceUrl(COrxString("NOPE"), url));
    EXPECT_THAT(m_capture.Take(), HasSubstr("Select device failed ,device code is NOPE"));
}

TEST_F(SiteTableTest, DeviceListsAppendToWhatTheListHolds)
{
    CDataBaseLoader loader(m_db, m_conn);
    std::list<CDevListInfo> devices(1);
    devices.front().m_strDevCode = "EARLIER";

    EXPECT_EQ(0, loader.LoadDeviceInfo(devices, 3));
    EXPECT_EQ((std::vector<std::string>{"EARLIER@:0//", "CAM1@10.0.0.1:554/admin/pw-cam",
                                        "CAM2@10.0.0.2:8554/admin/pw-cam"}),
              Codes(devices));

    EXPECT_EQ(0, loader.LoadDeviceInfo(devices, 3, 2));
    EXPECT_EQ(4u, devices.size());
    EXPECT_EQ("CAM2@10.0.0.2:8554/admin/pw-cam", Codes(devices).back());

    EXPECT_EQ(0, loader.LoadDeviceInfo(devices, 4, 2)); // both must match
    EXPECT_EQ(0, loader.LoadDeviceInfo(devices, 77));
    EXPECT_EQ(4u, devices.size());

    // NULL columns read empty and 0.
    EXPECT_EQ(0, loader.LoadDeviceInfo(devices, 8));
    EXPECT_EQ("BARE@10.0.3.1:0//", Codes(devices).back());
}

TEST_F(SiteTableTest, LogInMapByAddressPrefersTheLocalDomain)
{
    CDataBaseLoader loader(m_db, m_conn);
    std::map<COrxString, CDevUserInfo> users;
    users[COrxString("stale")] = CDevUserInfo();

    EXPECT_EQ(0, loader.LoadUserDataByIP(users, -1));
    EXPECT_EQ((std::vector<std::string>{"10.0.0.1=CAM1", "10.0.0.2=CAM2", "10.0.0.3=CAM3", "10.0.1.1=DUP-L1",
                                        "10.0.1.2=DUP-L2", "10.0.2.1=TWIN", "10.0.2.2=TWIN", "10.0.3.1=BARE"}),
              Keys(users));
    const CDevUserInfo &cam2 = users[COrxString("10.0.0.2")];
    EXPECT_STREQ("hall", cam2.m_strDevName.c_str());
    EXPECT_EQ(8554, cam2.m_nDevPort);
    EXPECT_STREQ("admin", cam2.m_strDevUser.c_str());
    EXPECT_STREQ("pw-cam", cam2.m_strDevPasswd.c_str());
    EXPECT_EQ(1, cam2.m_nTransferProtocolType);
    EXPECT_EQ(0, cam2.m_nReserved);
    // The local row replaced the other one in full.
    const CDevUserInfo &dup2 = users[COrxString("10.0.1.2")];
    EXPECT_STREQ("local two", dup2.m_strDevName.c_str());
    EXPECT_EQ(4, dup2.m_nDevPort);
    EXPECT_STREQ("pw-local", dup2.m_strDevPasswd.c_str());
    // NULL columns read empty and 0.
    const CDevUserInfo &bare = users[COrxString("10.0.3.1")];
    EXPECT_STREQ("", bare.m_strDevName.c_str());
    EXPECT_STREQ("", bare.m_strDevUser.c_str());
    EXPECT_EQ(0, bare.m_nDevPort);

    EXPECT_EQ(0, loader.LoadUserDataByIP(users, 1));
    EXPECT_EQ((std::vector<std::string>{"10.0.0.1=CAM1", "10.0.0.3=CAM3"}), Keys(users));
    EXPECT_EQ(0, loader.LoadUserDataByIP(users, 42));
    EXPECT_TRUE(users.empty());
}

TEST_F(SiteTableTest, LogInMapByCodeKeepsTheFirstRowOfACode)
{
    CDataBaseLoader loader(m_db, m_conn);
    std::map<COrxString, CDevUserInfo> users;
    EXPECT_EQ(0, CDataBaseLoaderTestAccess::LoadUserData(loader, users, 6, 1));
    ASSERT_EQ(1u, users.size());
    EXPECT_STREQ("first twin", users[COrxString("TWIN")].m_strDevName.c_str());

    // Keyed by code the local domain does not win either.
    EXPECT_EQ(0, CDataBaseLoaderTestAccess::LoadUserData(loader, users, 5, 1));
    EXPECT_EQ((std::vector<std::string>{"DUP-L1=DUP-L1", "DUP-L2=DUP-L2", "DUP-O1=DUP-O1", "DUP-O2=DUP-O2"}),
              Keys(users));
}

TEST_F(SiteTableTest, SingleLookUps)
{
    CDataBaseLoader loader(m_db, m_conn);
    CDevice device;
    EXPECT_EQ(0, loader.GetDevInfo(COrxString("CAM3"), device));
    EXPECT_STREQ("op", device.m_strDevUser.c_str());
    EXPECT_STREQ("pw-cam", device.m_strDevPasswd.c_str());
    EXPECT_STREQ("10.0.0.3", device.m_strDevIP.c_str());
    EXPECT_EQ(554, device.m_nDevPort);

    COrxString code;
    EXPECT_EQ(0, loader.GetDevCodeByIp(code, COrxString("10.0.0.2")));
    EXPECT_STREQ("CAM2", code.c_str());

    // Unknown keys: -1, nothing logged, out values untouched. A quote stays a value.
    m_capture.Take();
    CDevice untouched;
    untouched.m_strDevIP = "keep";
    untouched.m_nDevPort = 7;
    EXPECT_EQ(-1, loader.GetDevInfo(COrxString("NOPE' OR '1'='1"), untouched));
    EXPECT_STREQ("keep", untouched.m_strDevIP.c_str());
    EXPECT_EQ(7, untouched.m_nDevPort);
    code = "keep";
    EXPECT_EQ(-1, loader.GetDevCodeByIp(code, COrxString("10.9.9.9")));
    EXPECT_STREQ("keep", code.c_str());
    EXPECT_THAT(m_capture.Take(), Not(HasSubstr("ERROR")));

    COrxString token;
    EXPECT_EQ(0, loader.GetTokenByChanCode(COrxString("CH3"), token));
    EXPECT_STREQ("profile_1", token.c_str());
    token = "keep";
    EXPECT_EQ(-1, loader.GetTokenByChanCode(COrxString("CH9"), token));
    EXPECT_STREQ("keep", token.c_str());
    EXPECT_THAT(m_capture.Take(), HasSubstr("select video token by channel code:CH9 failed"));
}

TEST_F(SiteTableTest, ChannelByTokenNeedsDeviceAndToken)
{
    CDataBaseLoader loader(m_db, m_conn);
    struct Case {
        const char *device, *token;
        int rc;
        const char *channel;
    } cases[] = {
        {"CAM1", "profile_2", 0, "CH2"},
        {"CAM2", "profile_1", 0, "CH3"},
        {"CAM2", "profile_2", -1, "as passed"}, // each column matches some row, never both
        {"CAM9", "profile_1", -1, "as passed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.device) + "/" + c.token);
        m_capture.Take();
        COrxString channel("as passed");
        EXPECT_EQ(c.rc, loader.GetChanCodeByToken(COrxString(c.device), COrxString(c.token), channel));
        EXPECT_STREQ(c.channel, channel.c_str());
        const std::string log = m_capture.Take();
        if (c.rc != 0) {
            EXPECT_THAT(log, HasSubstr("select video token by channel code:as passed failed"));
        }
    }
}

TEST_F(SiteTableTest, UnreadableDatabasesFailAndLeaveTheCallersData)
{
    struct Case {
        const char *name;
        std::string sql; // made with the sqlite3 tool; empty: a file that is no database
        const char *line;
    } cases[] = {
        {"no database", "", "reader is invalid, table:T_DEVICE_INFO"},
        {"a column missing",
         "CREATE TABLE T_DEVICE_INFO(DEV_CODE TEXT, DEV_USER TEXT, DEV_PASSWD TEXT, DEV_IP TEXT, YQD_TYPE INTEGER,"
         " DEV_PROTOCOL_TYPE INTEGER, NODE_ID INTEGER);"
         "INSERT INTO T_DEVICE_INFO VALUES('CAM1', 'admin', 'pw-cam', '10.0.0.1', 3, 1, 1);",
         "reader is invalid, table:T_DEVICE_INFO"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        orxtest::TempDir dir("qelbad");
        const std::string path = dir / "site.db";
        if (c.sql.empty()) {
            FILE *f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(nullptr, f);
            std::fputs("this file is not an SQLite database, whatever its name says", f);
            std::fclose(f);
        } else {
            ASSERT_TRUE(orxtest::RunSqlite(path, c.sql));
        }
        Open(path);
        CDataBaseLoader loader(m_db, m_conn);
        m_capture.Take();

        std::list<CDevListInfo> devices(1);
        EXPECT_EQ(-1, loader.LoadDeviceInfo(devices, 3));
        EXPECT_EQ(-1, loader.LoadDeviceInfo(devices, 3, 1));
        EXPECT_EQ(1u, devices.size());

        std::map<COrxString, CDevUserInfo> users;
        EXPECT_EQ(-1, loader.LoadUserDataByIP(users, -1));
        CDevice device;
        EXPECT_EQ(-1, loader.GetDevInfo(COrxString("CAM1"), device));
        EXPECT_STREQ("", device.m_strDevPasswd.c_str());

        const std::string log = m_capture.Take();
        EXPECT_THAT(log, HasSubstr(c.line));
        EXPECT_EQ(3u, Count(log, "read data from T_DEVICE_INFO table failed ."));
        CheckNoSecret(log);
    }

    // A database that is not open at all.
    m_conn.Release();
    m_db.Release();
    CDataBaseLoader loader(m_db, m_conn);
    std::list<CDevListInfo> devices;
    m_capture.Take();
    EXPECT_EQ(-1, loader.LoadDeviceInfo(devices, 3));
    CLoadDataBase domain;
    COrxString code;
    EXPECT_EQ(-1, domain.GetLocalDomainCode(code, m_db, m_conn));
    const std::string log = m_capture.Take();
    EXPECT_THAT(log, HasSubstr("invalid database"));
    EXPECT_THAT(log, Not(HasSubstr("no local domain")));
}

} // namespace
