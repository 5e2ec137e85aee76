// The user operations and the trunk-channel operations through the sending double: each member's carrier type, the caller's
// sequence number and the JSON it fills from its arguments and the logged-in user (key order
// as the server reads it), the service code split, the kick-out line hiding the other login's
// token, and -1 once the request cannot be handed over.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include "orx/log/orx_log.h"
#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "support/orx_test_logcapture.h"
#include "support/qvf_test_sender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using orxtest::FakeSendTask;

// A table of calls drives the tests: a row's lambda calls one SDK member, the sender passes the
// request to a fake task, and the accepted carrier is decoded and compared with the row's type,
// number and JSON. The same rows run again with the task refusing, where only the answer counts. A
// last test makes three calls by hand and reads the captured log. The user set in the constructor
// shows up in the expected JSON, so changing a field there means changing the rows. Accepted
// carriers pile up in the task during a test, and each test gets a new fixture.
struct UserOpsFixture : public ::testing::Test {
    UserOpsFixture()
    {
        CUserBaseInfo user;
        user.m_strUserID = "u1";
        user.m_strUserName = "Judge";
        user.m_strUserDomainCode = "dom";
        // This token is what the rows expect under "strUserTokenID", and also under the logged-in
        // user's "strUserID" in the kick-out and friends requests; the id "u1" appears in no
        // expected JSON.
        user.m_strUserTokenID = "tok-1";
        user.m_strMacAddr = "A1B2C3D4E5F6";
        // The name, the MAC address and this device type are expected only in the kick-out rows.
        user.m_nDevType = 7;
        sdk.SetUserBaseInfo(user);
    }
    // Decodes the carrier accepted as number i, counted from 0. The caller must first make sure
    // that there are more than i of them.
    CKvCommonMsg Carrier(std::size_t i) const
    {
        CKvCommonMsg c;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so
        // compile only in void functions. After a failed decode the caller still gets c and its
        // own checks run on it.
        EXPECT_EQ(QVF_MSG::DecodeOrxMsgBody(task.Accepted().at(i), c), 0);
        return c;
    }

    // The order of these three members matters: each is built with a pointer to the one before it.
    // Members are built in this order and destroyed in reverse, so the SDK goes before its sender
    // and the sender before its task.
    FakeSendTask task{QVF_TASK_SDK, 1};
    CKvSdkSenderOf<FakeSendTask> sender{&task};
    CKvPlayerSdk sdk{&sender};
};

struct UserOpCase {
    const char *name;
    // The int is the sequence number, left to the test so that it can vary it from row to row. The
    // lambda has to pass on the member's own result, as both table tests check it.
    std::function<int(CKvPlayerSdk &, int)> call;
    int type;
    // The whole body as text, not parsed: a moved, added or missing key fails the row.
    const char *json;
};

// Rows that use this channel expect "tc" as the channel's domain code and 42 as its id.
const CTrunkChannelBaseInfo kChannel{"tc", 42};

// Several members have more than one row, to pin down an edge: an empty list is sent as [] and not
// left out, while an empty name or a priority of -1 drops its key. A camera code is cut at its
// first three dashes only, so "d-v-c-s1-s2" gives d, v, c and the stream "s1-s2". Rows don't
// depend on their order, since number and carrier index are counted in the loop.
const UserOpCase kCases[] = {
    {"kick-out", [](CKvPlayerSdk &s, int n) { return s.KickoutUser(n, "other-tok", "dup login"); }, 54017,
     "{\"strUserID\":\"tok-1\",\"strUserName\":\"Judge\",\"strMacAddr\":\"A1B2C3D4E5F6\",\"nDevType\":7,"
     "\"strKickUserTokenID\":\"other-tok\",\"strKickReason\":\"dup login\"}"},
    {"kick-out, empty reason", [](CKvPlayerSdk &s, int n) { return s.KickoutUser(n, "t", ""); }, 54017,
     "{\"strUserID\":\"tok-1\",\"strUserName\":\"Judge\",\"strMacAddr\":\"A1B2C3D4E5F6\",\"nDevType\":7,"
     "\"strKickUserTokenID\":\"t\",\"strKickReason\":\"\"}"},
    {"friends",
     [](CKvPlayerSdk &s, int n) { return s.SetUserFriend(n, {{"d1", "a"}, {"d2", "b"}}); }, 54027,
     "{\"strUserTokenID\":\"tok-1\",\"strUserDomainCode\":\"dom\",\"strUserID\":\"tok-1\",\"listUser\":["
     "{\"strUserDomainCode\":\"d1\",\"strUserID\":\"a\"},{\"strUserDomainCode\":\"d2\",\"strUserID\":\"b\"}]}"},
    {"no friends", [](CKvPlayerSdk &s, int n) { return s.SetUserFriend(n, {}); }, 54027,
     "{\"strUserTokenID\":\"tok-1\",\"strUserDomainCode\":\"dom\",\"strUserID\":\"tok-1\",\"listUser\":[]}"},
    {"camera, five parts", [](CKvPlayerSdk &s, int n) { return s.SetUserUseIPC(n, "d-v-c-s1-s2", 1); }, 54031,
     "{\"strUserTokenID\":\"tok-1\",\"strDomainCode\":\"d\",\"strDeviceCode\":\"v\",\"strChannelCode\":\"c\","
     "\"strStreamCode\":\"s1-s2\",\"nIsUse\":1}"},
    {"camera, three parts", [](CKvPlayerSdk &s, int n) { return s.SetUserUseIPC(n, "d-v-c", 0); }, 54031,
     "{\"strUserTokenID\":\"tok-1\",\"strDomainCode\":\"d\",\"strDeviceCode\":\"v\",\"strChannelCode\":\"c\","
     "\"strStreamCode\":\"\",\"nIsUse\":0}"},
    // One '-' gives the domain only (the catalogue's parser logs the missing device code).
    {"camera, two parts", [](CKvPlayerSdk &s, int n) { return s.SetUserUseIPC(n, "d-v", 0); }, 54031,
     "{\"strUserTokenID\":\"tok-1\",\"strDomainCode\":\"d\",\"strDeviceCode\":\"\",\"strChannelCode\":\"\","
     "\"strStreamCode\":\"\",\"nIsUse\":0}"},
    {"camera, no dash", [](CKvPlayerSdk &s, int n) { return s.SetUserUseIPC(n, "plain", 1); }, 54031,
     "{\"strUserTokenID\":\"tok-1\",\"strDomainCode\":\"\",\"strDeviceCode\":\"\",\"strChannelCode\":\"\","
     "\"strStreamCode\":\"\",\"nIsUse\":1}"},
    {"camera, null", [](CKvPlayerSdk &s, int n) { return s.SetUserUseIPC(n, nullptr, 1); }, 54031,
     "{\"strUserTokenID\":\"tok-1\",\"strDomainCode\":\"\",\"strDeviceCode\":\"\",\"strChannelCode\":\"\","
     "\"strStreamCode\":\"\",\"nIsUse\":1}"},
    {"delete channel", [](CKvPlayerSdk &s, int n) { return s.DelTrunkChannel(n, kChannel); }, 55421,
     "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strTrunkChannelDomainCode\":\"tc\",\"nTrunkChannelID\":42}"},
    {"channel info", [](CKvPlayerSdk &s, int n) { return s.GetTrunkChannelInfo(n, kChannel); }, 55429,
     "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strTrunkChannelDomainCode\":\"tc\",\"nTrunkChannelID\":42}"},
    {"join channel", [](CKvPlayerSdk &s, int n) { return s.JoinTrunkChannel(n, kChannel, 3); }, 55433,
     "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strTrunkChannelDomainCode\":\"tc\",\"nTrunkChannelID\":42,\"nPriority\":3}"},
    {"leave channel", [](CKvPlayerSdk &s, int n) { return s.LeaveTrunkChannel(n, kChannel); }, 55437,
     "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strTrunkChannelDomainCode\":\"tc\",\"nTrunkChannelID\":42}"},
    {"record control", [](CKvPlayerSdk &s, int n) { return s.ControlTrunkChannelRecord(n, kChannel, 1); }, 55453,
     "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strTrunkChannelDomainCode\":\"tc\",\"nTrunkChannelID\":42,\"nRecordStatus\":1}"},
    {"observe", [](CKvPlayerSdk &s, int n) { return s.ObserverTrunkChannel(n, kChannel, 0); }, 55473,
     "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strTrunkChannelDomainCode\":\"tc\",\"nTrunkChannelID\":42,\"nEnable\":0}"},
    {"kick from channel",
     [](CKvPlayerSdk &s, int n) { return s.KickoutTrunkChannel(n, kChannel, {{"d1", "a"}, {"d2", "b"}}); }, 55461,
     "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strTrunkChannelDomainCode\":\"tc\",\"nTrunkChannelID\":42,\"lstTrunkChannelUser\":[{\"strTcUserDomainCode\":\"d1\",\"strTcUserID\":\"a\"},"
     "{\"strTcUserDomainCode\":\"d2\",\"strTcUserID\":\"b\"}]}"},
    {"kick nobody", [](CKvPlayerSdk &s, int n) { return s.KickoutTrunkChannel(n, kChannel, {}); }, 55461,
     "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strTrunkChannelDomainCode\":\"tc\",\"nTrunkChannelID\":42,\"lstTrunkChannelUser\":[]}"},
    {"invite to channel",
     [](CKvPlayerSdk &s, int n) { return s.InviteUserTrunkChannel(n, kChannel, {{"d1", "a", "Ann", 2, 0}}); }, 55467,
     "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strTrunkChannelDomainCode\":\"tc\",\"nTrunkChannelID\":42,\"lstTrunkChannelUser\":[{\"strTcUserDomainCode\":\"d1\",\"strTcUserID\":\"a\","
     "\"strTcUserName\":\"Ann\",\"nPriority\":2,\"nEnforce\":0}]}"},
    {"add channel user", [](CKvPlayerSdk &s, int n) { return s.AddTrunkChannelUser(n, {"d1", "a", "Ann", 2, 1}); }, 55401,
     "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strTcUserDomainCode\":\"d1\",\"strTcUserID\":\"a\",\"strTcUserName\":\"Ann\",\"nPriority\":2}"},
    {"modify channel user", [](CKvPlayerSdk &s, int n) { return s.ModifyTrunkChannelUser(n, {"d1", "a", "Ann", 2, 1}); },
     55405, "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strTcUserDomainCode\":\"d1\",\"strTcUserID\":\"a\",\"strTcUserName\":\"Ann\",\"nPriority\":2}"},
    // No name and priority -1: neither is sent.
    {"modify channel user, ids only",
     [](CKvPlayerSdk &s, int n) { return s.ModifyTrunkChannelUser(n, {"d1", "a", "", -1, 1}); }, 55405,
     "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strTcUserDomainCode\":\"d1\",\"strTcUserID\":\"a\"}"},
    {"delete channel users",
     [](CKvPlayerSdk &s, int n) { return s.DelTrunkChannelUser(n, {{"d1", "a"}, {"d2", "b"}}); }, 55409,
     "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"lstTrunkChannelUser\":[{\"strTcUserDomainCode\":\"d1\",\"strTcUserID\":\"a\"},"
     "{\"strTcUserDomainCode\":\"d2\",\"strTcUserID\":\"b\"}]}"},
    {"delete no channel user", [](CKvPlayerSdk &s, int n) { return s.DelTrunkChannelUser(n, {}); }, 55409,
     "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"lstTrunkChannelUser\":[]}"},
    // The channel id given is never sent.
    {"create channel",
     [](CKvPlayerSdk &s, int n) {
         // After the name come type 2, record status 1 and speak timeout 30. The user's last value
         // goes out as "nEnforce" here and in an invitation, but not when a channel user is added
         // or modified.
         return s.CreateTrunkChannel(n, {"tc", 42, "Court", 2, 1, 30}, {{"d1", "a", "Ann", 2, 0}});
     },
     55413,
     "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strTrunkChannelDomainCode\":\"tc\",\"strTrunkChannelName\":\"Court\",\"nTrunkChannelType\":2,"
     "\"nRecordStatus\":1,\"nSpeakTimeout\":30,\"lstTrunkChannelUser\":[{\"strTcUserDomainCode\":\"d1\","
     "\"strTcUserID\":\"a\",\"strTcUserName\":\"Ann\",\"nPriority\":2,\"nEnforce\":0}]}"},
    {"modify channel", [](CKvPlayerSdk &s, int n) { return s.ModifyTrunkChannel(n, {"tc", 42, "Court", 2, 1, 30}); },
     55417,
     "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strTrunkChannelDomainCode\":\"tc\",\"nTrunkChannelID\":42,\"nSpeakTimeout\":30,"
     "\"strTrunkChannelName\":\"Court\"}"},
    {"modify channel, nothing given",
     [](CKvPlayerSdk &s, int n) { return s.ModifyTrunkChannel(n, {"tc", 42, "", 2, 1, -1}); }, 55417,
     "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strTrunkChannelDomainCode\":\"tc\",\"nTrunkChannelID\":42}"},
    {"list channels, no filter",
     [](CKvPlayerSdk &s, int n) {
         // Only the domain is set, so the other fields keep their defaults. The text filters and
         // the channel type are then left out, yet page 1, size 99999 and reverse 0 are still
         // sent.
         CQueryTrunkChannelInfo q;
         q.m_strDomainCode = "tc";
         return s.QueryTrunkChannelList(n, q);
     },
     55425,
     "{\"strTrunkChannelDomainCode\":\"tc\",\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"nPage\":1,"
     "\"nSize\":99999,\"nReverse\":0}"},
    {"list channels, every filter",
     [](CKvPlayerSdk &s, int n) { return s.QueryTrunkChannelList(n, {"tc", "k", "d1", "a", "b", "e", 2, 3, 20, 1}); },
     55425,
     "{\"strTrunkChannelDomainCode\":\"tc\",\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\","
     "\"strTrunkChannelKey\":\"k\",\"strTcUserDomainCode\":\"d1\",\"strTcUserID\":\"a\",\"strBeginCreateTime\":\"b\","
     "\"strEndCreateTime\":\"e\",\"nTrunkChannelType\":2,\"nPage\":3,\"nSize\":20,\"nReverse\":1}"},
    {"speak right",
     [](CKvPlayerSdk &s, int n) { return s.StartTrunkChannelSpeak(n, {"tc", 42, 0}, CCapParameters()); }, 55441,
     "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strTrunkChannelDomainCode\":\"tc\",\"nTrunkChannelID\":42}"},
    {"stop speaking", [](CKvPlayerSdk &s, int n) { return s.StopTrunkChannelSpeak(n, kChannel); }, 55449,
     "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strTrunkChannelDomainCode\":\"tc\",\"nTrunkChannelID\":42}"},
};

TEST_F(UserOpsFixture, EachMemberSendsItsRequestUnderTheCallersNumber)
{
    // Raised before each call, so the first row runs as 101 and the second as 102. With a
    // different number per row, a carrier left from an earlier row can't pass for the new one.
    int seq = 100;
    std::size_t sent = 0;
    for (const UserOpCase &c : kCases) {
        SCOPED_TRACE(c.name);
        ++seq;
        EXPECT_EQ(c.call(sdk, seq), 0);
        // Exactly one new carrier per call: on the first row sent goes from 0 to 1 and Carrier(0)
        // is read. ASSERT stops the test here because otherwise the index below could lie past the
        // end.
        ASSERT_EQ(task.Accepted().size(), ++sent);
        const CKvCommonMsg m = Carrier(sent - 1);
        EXPECT_EQ(m.m_nMsgType, c.type);
        EXPECT_EQ(m.m_nSeqNo, seq);
        EXPECT_STREQ(m.m_strBody.c_str(), c.json);
    }
}

TEST_F(UserOpsFixture, RefusedHandOverAnswersMinusOne)
{
    // The refusal stays on for the rest of this test, including the GetIPCInfo call after the
    // loop.
    task.Refuse(true);
    for (const UserOpCase &c : kCases) {
        SCOPED_TRACE(c.name);
        // One fixed number is enough, as no carrier is looked at.
        EXPECT_EQ(c.call(sdk, 9), -1);
    }
    // Known text with its closing zero, so that a write into the buffer would show. GetIPCInfo is
    // expected to answer 0 even while the task refuses, and to leave the buffer as it was.
    char buffer[4] = {'x', 'y', 'z', 0};
    EXPECT_EQ(sdk.GetIPCInfo(buffer), 0);
    EXPECT_STREQ(buffer, "xyz");
}

TEST_F(UserOpsFixture, LogLinesNameTheCallButNoToken)
{
    COrxLogGate *gate = OrxLogGateGet();
    ASSERT_NE(gate, nullptr);
    // Indexed directly by log type 1 to 3; slot 0 stays unused.
    int saved[4];
    for (int t = 1; t < 4; ++t) {
        saved[t] = gate->GetGrade(t);
        // The grades are lowered before the calls so that their lines reach the capture. The gate
        // is not part of the fixture, so a grade left changed would carry over into later tests of
        // this process.
        gate->SetGrade(t, LOG_GRADE_FINE);
    }
    orxtest::LogCapture log;
    sdk.KickoutUser(3, "secret-tok", "why");
    // A dash with nothing behind it gives the domain "d" and no device code, which brings out the
    // parser's message checked below.
    sdk.SetUserUseIPC(4, "d-", 1);
    sdk.JoinTrunkChannel(5, kChannel, 1);
    // The lines are copied out first and the grades put back before any check runs.
    const std::string lines = log.Lines();
    for (int t = 1; t < 4; ++t)
        gate->SetGrade(t, saved[t]);
    // The other login's token must appear as ***, while the number and the reason stay readable.
    EXPECT_NE(lines.find("KickoutUser:seqno:3,kickusertokenid:***,kickreason:why"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Extract device code failed."), std::string::npos) << lines;
    EXPECT_NE(lines.find("CKvPlayerSdk::JoinTrunkChannel:tc-42"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("secret-tok"), std::string::npos) << lines;
    // The user's own token is in the JSON of all three requests, so logging a request body as it
    // stands would fail here.
    EXPECT_EQ(lines.find("tok-1"), std::string::npos) << lines;
}

} // namespace
