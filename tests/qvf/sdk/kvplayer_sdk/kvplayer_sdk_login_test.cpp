// The facade's own requests and bookkeeping through the sending double: sequence numbers (start,
// wrap, eight threads), login and logout with the user they keep, the text to several users,
// the host's log lines (types, levels, the 1023-character cut), and the user data and the
// audio sample rate through the store, or nothing without one.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include "orx/configure/orx_configure.h"
#include "orx/orx_appmanager.h"
#include "qvf/lib/common/sdk_db_operator.h"
#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/message/qvf_user_msg.h"
#include "qvf/sdk/kvplayer_sdk/syscaller_win32.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_json.h"
#include "support/qvf_test_sender.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using orxtest::FakeSendTask;

// Makes SeedSeqNo callable from the tests, so one can place the counter next to INT_MAX instead of
// drawing two billion numbers first.
class SeededSdk : public CKvPlayerSdk {
public:
    using CKvPlayerSdk::CKvPlayerSdk;
    using CKvPlayerSdk::SeedSeqNo;
};

struct LoginFixture : public ::testing::Test {
    // Decodes the i-th accepted message back into a carrier. at() throws when fewer messages were
    // sent, so a missing send fails the test instead of reading past the end.
    CKvCommonMsg Carrier(std::size_t i) const
    {
        CKvCommonMsg c;
        EXPECT_EQ(QVF_MSG::DecodeOrxMsgBody(task.Accepted().at(i), c), 0);
        return c;
    }

    // Declaration order matters: sender is built from the address of task, and sdk from the
    // address of sender.
    FakeSendTask task{QVF_TASK_SDK, 1};
    CKvSdkSenderOf<FakeSendTask> sender{&task};
    SeededSdk sdk{&sender};
};

TEST_F(LoginFixture, SequenceNumbersStartAtOneWrapToOneAndAreNeverShared)
{
    EXPECT_EQ(sdk.GetSeqNo(), 1);
    EXPECT_EQ(sdk.GetSeqNo(), 2);
    // The seed counts as the last number handed out, so INT_MAX - 1 gives INT_MAX next. The step
    // after that goes to 1, skipping zero and the negative range.
    sdk.SeedSeqNo(INT_MAX - 1);
    EXPECT_EQ(sdk.GetSeqNo(), INT_MAX);
    EXPECT_EQ(sdk.GetSeqNo(), 1);
    // A negative seed also leads to 1, not to -4.
    sdk.SeedSeqNo(-5);
    EXPECT_EQ(sdk.GetSeqNo(), 1);

    // Seeding 0 makes the next number 1, so the threads together must draw exactly 1 to 160000.
    sdk.SeedSeqNo(0);
    const int kThreads = 8, kEach = 20000;
    std::vector<std::vector<int>> got(kThreads);
    std::vector<std::thread> threads;
    // Each thread appends to its own got[t], and the outer vector is sized beforehand, so the
    // counter inside sdk is what the threads contend for. t is captured by value because the loop
    // goes on changing it.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                got[t].push_back(sdk.GetSeqNo());
        });
    for (std::thread &t : threads)
        t.join();
    // The set drops duplicates: 160000 entries with smallest 1 and largest 160000 leave room for
    // neither a repeated nor a skipped number.
    std::set<int> all;
    for (const auto &g : got)
        all.insert(g.begin(), g.end());
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), kThreads * kEach);
}

TEST_F(LoginFixture, LoginConnectsThenSendsTheUserAndLogoutSendsTheToken)
{
    orxtest::LogCapture log(LOG_GRADE_INFO);
    COrxLogGate *gate = OrxLogGateGet();
    ASSERT_NE(gate, nullptr);
    // The gate is shared with code outside this test, so the old grade is kept here and put back
    // on the last line.
    const int savedInterface = gate->GetGrade(ORX_LOG_INTERFACE);
    gate->SetGrade(ORX_LOG_INTERFACE, LOG_GRADE_INFO);
    // Starts from a value other than SDK_OPERATION_NONE; otherwise the check after Regist would
    // pass without any reset.
    sdk.SetCurrentServiceType(SDK_OPERATION_JOIN_MEETING);
    EXPECT_EQ(sdk.Regist(7, "u-1", "Alice", "127.0.0.1", 9000, 2, 3), 0);
    EXPECT_EQ(sdk.GetCurrentServiceType(), SDK_OPERATION_NONE); // the login resets
    ASSERT_EQ(task.Accepted().size(), 2u);
    EXPECT_EQ(task.Accepted()[0]->GetMsgType(), 45356);
    // Index 0 is the connect step, so the login carrier is at 1. Each logout adds one carrier and
    // no connect step, which puts them at 2 and 3.
    const CKvCommonMsg login = Carrier(1);
    EXPECT_EQ(login.m_nMsgType, 54001);
    EXPECT_EQ(login.m_nSeqNo, 7);
    CUserRegisterReq req;
    ASSERT_EQ(DecodeJsonToMsg(req, login.m_strBody), 0);
    EXPECT_STREQ(req.strUserID.c_str(), "u-1");
    EXPECT_STREQ(req.strUserName.c_str(), "Alice");
    EXPECT_STREQ(req.strMacAddr.c_str(), ""); // no system helpers: no adapter known
    EXPECT_EQ(req.nDevType, 2);
    EXPECT_EQ(req.nServerPort, 9000);
    // Searched as raw text because a decoded request could not tell an absent strUserInfo from an
    // empty one.
    const std::string text(login.m_strBody.c_str());
    EXPECT_NE(text.find("\"nPriority\":3"), std::string::npos) << text;
    EXPECT_EQ(text.find("strUserInfo"), std::string::npos) << text;
    // No reply has been delivered at this point: Regist itself stores the user while sending.
    CUserBaseInfo user = sdk.GetUserBaseInfo();
    EXPECT_EQ(user.m_strUserID, "u-1");
    EXPECT_EQ(user.m_strUserName, "Alice");
    EXPECT_EQ(user.m_nDevType, 2);

    // Before the reply the token is empty; afterwards it is the server's.
    EXPECT_EQ(sdk.UnRegist(8), 0);
    CUserUnRegisterReq out;
    ASSERT_EQ(DecodeJsonToMsg(out, Carrier(2).m_strBody), 0);
    EXPECT_STREQ(out.strUserTokenID.c_str(), "");
    // Plays the part of the login reply by writing the token into the kept user, where UnRegist
    // picks it up.
    user.m_strUserTokenID = "tok-Secret-9";
    sdk.SetUserBaseInfo(user);
    EXPECT_EQ(sdk.UnRegist(9), 0);
    EXPECT_EQ(Carrier(3).m_nMsgType, 54005);
    ASSERT_EQ(DecodeJsonToMsg(out, Carrier(3).m_strBody), 0);
    EXPECT_STREQ(out.strUserTokenID.c_str(), "tok-Secret-9");

    // A request that never left is a failure the caller sees.
    task.Refuse(true);
    EXPECT_EQ(sdk.Regist(10, "u-1", "Alice", "127.0.0.1", 9000, 2, 3), -1);
    EXPECT_EQ(sdk.UnRegist(11), -1);
    const std::string lines = log.Lines();
    EXPECT_NE(lines.find("Regist:seqno:7,userid:u-1,username:Alice,ip:127.0.0.1,port:9000,type:2"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("UnRegist:seqno:9"), std::string::npos) << lines;
    // The logout with this token did go out, so the search shows that its log line leaves the
    // token out. The shortened pattern also catches a partly printed token.
    EXPECT_EQ(lines.find("tok-Secret"), std::string::npos) << lines;
    gate->SetGrade(ORX_LOG_INTERFACE, savedInterface);
}

TEST_F(LoginFixture, LoginCarriesTheMacOfTheSystemHelpers)
{
    // The helper reads the first Ethernet interface, if any; the login sends the same text.
    sdk.AttachHelpers(std::unique_ptr<CSysCaller>(new CSysCaller(nullptr, false)), nullptr);
    // The expected text comes from a second helper on the same machine, so the test holds with or
    // without an Ethernet interface.
    char mac[16] = "";
    const bool have = CSysCaller(nullptr, false).GetMac(mac);
    EXPECT_EQ(sdk.Regist(1, "u", "n", "127.0.0.1", 1, 0, 0), 0);
    CUserRegisterReq req;
    ASSERT_EQ(DecodeJsonToMsg(req, Carrier(1).m_strBody), 0);
    EXPECT_STREQ(req.strMacAddr.c_str(), have ? mac : "");
    EXPECT_EQ(sdk.GetUserBaseInfo().m_strMacAddr, have ? mac : "");
}

TEST_F(LoginFixture, TextToSeveralUsersListsEachDomainAndId)
{
    std::list<CSimpleUserInfo> users = {{"d1", "a"}, {"d2", "b"}};
    EXPECT_EQ(sdk.SendDataToMutilUser(5, "hello", 1, users), 0);
    const CKvCommonMsg c = Carrier(0);
    EXPECT_EQ(c.m_nMsgType, 54519);
    EXPECT_EQ(c.m_nSeqNo, 5);
    // Comparing the whole text fixes the member order, the unquoted number and the users in list
    // order.
    EXPECT_STREQ(c.m_strBody.c_str(), "{\"strMsg\":\"hello\",\"nImportant\":1,\"listUser\":[{\"strUserDomainCode\":\"d1\","
                                      "\"strUserID\":\"a\"},{\"strUserDomainCode\":\"d2\",\"strUserID\":\"b\"}]}");
    orxtest::LogCapture log;
    task.Refuse(true);
    EXPECT_EQ(sdk.SendDataToMutilUser(6, "hello", 0, users), -1);
    EXPECT_NE(log.Lines().find("SendMsgError:SendMsgToMultiUserReq"), std::string::npos);
}

TEST_F(LoginFixture, HostLogLinesGoToTheirLogAtTheirGradeCutAt1023Characters)
{
    orxtest::LogCapture log;
    COrxLogGate *gate = OrxLogGateGet();
    ASSERT_NE(gate, nullptr);
    // Indexed by log type 1 to 3; slot 0 stays unused.
    int saved[4];
    for (int t = 1; t < 4; ++t) {
        saved[t] = gate->GetGrade(t);
        gate->SetGrade(t, LOG_GRADE_FINE);
    }
    // Host levels 0 to 2 map to FINE, INFO and WARNING, and the levels from 3 to 7 all end up as
    // ERROR.
    struct Case {
        int type, level;
        const char *grade;
    } cases[] = {
        {0, 0, "FINE"}, {1, 1, "INFO"}, {5, 2, "WARNING"}, {1, 3, "ERROR"}, {5, 4, "ERROR"},
        {0, 5, "ERROR"}, {1, 6, "ERROR"}, {0, 7, "ERROR"},
    };
    for (const Case &c : cases) {
        // Take empties the capture, so the line read after the call belongs to this case alone.
        log.Take();
        sdk.QvfLog(c.type, c.level, "line %d/%d", c.type, c.level);
        const std::string line = log.Take();
        EXPECT_NE(line.find(std::string(", ") + c.grade + ", "), std::string::npos) << line;
        EXPECT_NE(line.find("line " + std::to_string(c.type) + "/" + std::to_string(c.level)), std::string::npos)
            << line;
    }
    // A grade the log type does not admit writes nothing.
    gate->SetGrade(ORX_LOG_STATISTIC, LOG_GRADE_ERROR);
    // Host type 5 writes to the statistics log, whose grade is now ERROR, so level 1 (INFO) is
    // held back.
    sdk.QvfLog(5, 1, "quiet");
    EXPECT_EQ(log.Take(), "");

    const std::string longText(2000, 'x');
    sdk.QvfLog(1, 3, "%s", longText.c_str());
    const std::string line = log.Take();
    // A run of 1023 is found and one of 1024 is not, which pins the cut to exactly 1023 of the
    // 2000 characters.
    EXPECT_NE(line.find(std::string(1023, 'x')), std::string::npos);
    EXPECT_EQ(line.find(std::string(1024, 'x')), std::string::npos);
    for (int t = 1; t < 4; ++t)
        gate->SetGrade(t, saved[t]);
}

TEST(SdkUserData, GoesThroughTheStoreAndIsNothingWithoutOne)
{
    // Without AttachHelpers there is no store: calls that return a number give -1, and the getters
    // give an empty text.
    CKvPlayerSdk bare;
    EXPECT_EQ(bare.AddUserData("k", "d", "v"), -1);
    EXPECT_EQ(bare.SetUserData("k", "d", "v"), -1);
    EXPECT_EQ(bare.GetUserData("k"), "");
    EXPECT_EQ(bare.GetUserValue("k"), "");
    EXPECT_EQ(bare.ModifyUserData(1, "d", "v"), -1);
    EXPECT_EQ(bare.DelUserDataByUserkey("k"), -1);
    EXPECT_EQ(bare.DelUserData(1), -1);
    bare.SetAudioProcessSamplerate(48000); // nothing to write to

    orxtest::WorkRoot root;
    ASSERT_TRUE(root.MakeConfigDb(""));
    COrxAppManager *previous = COrxAppManager::Instance();
    COrxAppManager app;
    app.SetNodeType(1831);
    app.SetNodeID(1);
    app.SetWorkRoot(root.Path().c_str());
    // The local manager, with its node and work root, has to be current before the configuration
    // object is created from it.
    COrxAppManager::Instance(&app);
    std::unique_ptr<COrxConfigure> conf(COrxConfigure::create());
    ASSERT_NE(conf, nullptr);

    CKvPlayerSdk sdk;
    sdk.AttachHelpers(nullptr, std::unique_ptr<CSdkDbOperator>(new CSdkDbOperator));
    const long id = sdk.AddUserData("k", "d", "v");
    EXPECT_GT(id, 0);
    EXPECT_EQ(sdk.GetUserData("k"), "d");
    EXPECT_EQ(sdk.GetUserValue("k"), "v");
    EXPECT_EQ(sdk.ModifyUserData(id, "d2", "v2"), 0);
    // Setting an existing key returns the id of the row already there, so the row is updated and
    // no second one is added.
    EXPECT_EQ(sdk.SetUserData("k", "d3", "v3"), id);
    EXPECT_EQ(sdk.GetUserValue("k"), "v3");
    EXPECT_EQ(sdk.DelUserDataByUserkey("k"), 0);
    // The row was just removed by its key, so its id no longer finds anything.
    EXPECT_EQ(sdk.DelUserData(id), -1);

    sdk.SetAudioProcessSamplerate(48000);
    int rate = 0;
    // Read back through a separate configuration object, which shows that the value reached the
    // store and not just the SDK's memory.
    ASSERT_EQ(conf->GetOrxProfileInt("QVF_WEBRTC_SAMPLERATE", rate), 0);
    EXPECT_EQ(rate, 48000);

    // Capture property 1 (quality adaptation) goes to the store also with no chain running.
    for (int qos : {0, 1}) {
        EXPECT_FALSE(sdk.SetCaptureProperty(1, qos, 0, 1));
        // -1 differs from both values written, so a read that leaves it untouched cannot pass.
        int stored = -1;
        ASSERT_EQ(conf->GetOrxProfileInt("QVF_ENABLE_QOS", stored), 0);
        EXPECT_EQ(stored, qos);
    }
    // app is a local object: the global pointer must go back before it is destroyed.
    COrxAppManager::Instance(previous);
}

} // namespace
