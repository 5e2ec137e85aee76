// The talk-back and meeting operations through the sending double: one table per family of the
// carrier's type, the caller's sequence number and the exact JSON each member fills from its
// arguments and the logged-in user (key order as the server reads it), -1 once a request
// cannot be handed over, and the log lines hiding other users' tokens.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include "orx/log/orx_log.h"
#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "support/orx_test_logcapture.h"
#include "support/qvf_test_sender.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Each test gets its own fixture, so accepted messages, the refusal switch and the logged-in user
// never carry over between tests. A call on sdk goes through sender into task, which keeps what it
// accepted in Accepted(); Carrier() turns one of those entries back into a carrier message whose
// type, number and body can be compared.
struct FamilyFixture : public ::testing::Test {
    // The user is set directly, with no login request, so Accepted() is read from whatever count
    // it has rather than from a login. The expected texts repeat "dom", "tok-1" and "Judge"
    // literally, so a value changed here must be changed in the tables and key macros too. "u1"
    // appears in no expected body: requests name the user by domain and token.
    FamilyFixture()
    {
        CUserBaseInfo user;
        user.m_strUserID = "u1";
        user.m_strUserName = "Judge";
        user.m_strUserDomainCode = "dom";
        user.m_strUserTokenID = "tok-1";
        sdk.SetUserBaseInfo(user);
    }
    // Decodes the i-th accepted task. An index past the end makes at() throw, which fails the
    // test. The decode check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value; after a failed decode the message is still returned and the caller's
    // comparisons go on.
    CKvCommonMsg Carrier(std::size_t i) const
    {
        CKvCommonMsg c;
        EXPECT_EQ(QVF_MSG::DecodeOrxMsgBody(task.Accepted().at(i), c), 0);
        return c;
    }

    // The order of these three members matters: sender takes the address of task, and sdk the
    // address of sender. Members are built in this order and destroyed in reverse, so each object
    // outlives the one that points to it.
    orxtest::FakeSendTask task{QVF_TASK_SDK, 1};
    CKvSdkSenderOf<orxtest::FakeSendTask> sender{&task};
    CKvPlayerSdk sdk{&sender};
};

// One row: a member called with fixed arguments and the request it must produce. ExpectEachSends
// uses all four fields; ExpectEachRefused uses only the name and the call, so the same tables
// serve both.
struct OpCase {
    const char *name;
    // Wraps members with different parameter lists into one shape. The int is the sequence number
    // the row must pass on, and the result is the member's own return value.
    std::function<int(CKvPlayerSdk &, int)> call;
    int type;
    // Compared as whole text, so key order, spacing and an extra or absent key all count, not just
    // the values.
    const char *json;
};

// Runs every row on the same fixture, so messages pile up in Accepted() and each row looks only at
// the entry it added. It returns void because ASSERT_EQ leaves the function on failure; that skips
// the remaining rows but not the rest of the calling test.
void ExpectEachSends(FamilyFixture &f, const std::vector<OpCase> &cases)
{
    int seq = 200;
    for (const OpCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows get 201, 202 and so on. A member that sent a fixed number, or the one of an earlier
        // call, would fail the comparison below.
        ++seq;
        // The count before the call is also the index of the new message: with 3 accepted, the
        // call must bring the size to 4, and Carrier(3) reads what it sent.
        const std::size_t before = f.task.Accepted().size();
        EXPECT_EQ(c.call(f.sdk, seq), 0);
        // Exactly one message, and already there when the call returns, so a row must not depend
        // on something that answers later. This has to be an ASSERT, since Carrier(before) would
        // run past the end if nothing was sent.
        ASSERT_EQ(f.task.Accepted().size(), before + 1);
        const CKvCommonMsg m = f.Carrier(before);
        EXPECT_EQ(m.m_nMsgType, c.type);
        EXPECT_EQ(m.m_nSeqNo, seq);
        EXPECT_STREQ(m.m_strBody.c_str(), c.json);
    }
}

// Only the return value is checked, so one number serves all rows. The refusal is never switched
// off again, and whatever runs later in the same test still meets a refusing sender.
void ExpectEachRefused(FamilyFixture &f, const std::vector<OpCase> &cases)
{
    f.task.Refuse(true);
    for (const OpCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(f.sdk, 9), -1);
    }
}

// The domain "tb" differs from the user's "dom", so a member that put the wrong one of the two
// under a key would show in the body.
const CTalkBackInfo kTalk{"tb", 7};

// Arguments for a talk-back start. The capture switch is a parameter because it steers the call
// instead of being sent: the expected body has no key for it. The table passes 0, so the request
// goes out within the call.
CTalkParams TalkParams(int needCapture)
{
    CTalkParams p;
    // Must not reach the server: the expected strTalkbackDomainCode is "dom", taken from the
    // logged-in user and not from the parameters.
    p.m_strDomainCode = "not-sent";
    p.m_strTalkbackName = "Hearing";
    p.m_strTalkbackDesc = "d";
    p.m_strTrunkPara = "tp";
    p.m_nTalkbackMode = 1;
    p.m_nRecord = 1;
    p.m_nInviteStyle = 2;
    // The order is domain, id, name, as in the expected listToUser entry.
    p.m_lstToUser = {{"d1", "a", "Ann"}};
    p.m_nNoneDevice = 1;
    p.m_nVoiceIntercom = 1;
    p.m_nNeedCapture = needCapture;
    return p;
}

// The table is built on the first call and shared by the sending and the refusing test. That works
// because the lambdas hold no state: each gets the fixture's sdk as an argument and reads only
// constants.
const std::vector<OpCase> &TalkCases()
{
    // Some rows differ in little: info, delete and records send the same body, so only the types
    // 54329, 54333 and 54355 tell them apart. An invitation of nobody still sends an empty
    // listToUser, and null kick texts become empty strings, with their keys kept. In the join rows
    // the third value in braces is the capture switch, which no body shows.
    static const std::vector<OpCase> cases = {
        {"start without capture", [](CKvPlayerSdk &s, int n) { return s.StartTalking(n, TalkParams(0)); }, 54301,
         "{\"strTalkbackDomainCode\":\"dom\",\"strFromUserDomainCode\":\"dom\",\"strFromUserTokenID\":\"tok-1\","
         "\"strFromUserName\":\"Judge\",\"strTalkbackName\":\"Hearing\",\"strTalkbackDesc\":\"d\",\"strTrunkPara\":\"tp\","
         "\"nTalkbackMode\":1,\"nRecord\":1,\"nInviteStyle\":2,\"listToUser\":[{\"strToUserDomainCode\":\"d1\","
         "\"strToUserID\":\"a\",\"strToUserName\":\"Ann\"}],\"nVoiceIntercom\":1,\"nNoneDevice\":1}"},
        // A declined invitation is answered at once, whatever its capture switch says.
        {"join declined", [](CKvPlayerSdk &s, int n) { return s.JudgeJoinTalking(n, {"tb", 7, 1}, 0, 1); }, 54307,
         "{\"nIsAgree\":0,\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strTalkbackDomainCode\":\"tb\","
         "\"nTalkbackID\":7,\"nVoiceIntercom\":1}"},
        {"join agreed without capture", [](CKvPlayerSdk &s, int n) { return s.JudgeJoinTalking(n, {"tb", 7, 0}, 1, 0); },
         54307,
         "{\"nIsAgree\":1,\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strTalkbackDomainCode\":\"tb\","
         "\"nTalkbackID\":7,\"nVoiceIntercom\":0}"},
        {"quit", [](CKvPlayerSdk &s, int n) { return s.QuitTalking(n, kTalk); }, 54317,
         "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strUserName\":\"Judge\","
         "\"strTalkbackDomainCode\":\"tb\",\"nTalkbackID\":7}"},
        {"invite nobody", [](CKvPlayerSdk &s, int n) { return s.InviteUserTalkBack(n, kTalk, {}); }, 54313,
         "{\"strTalkbackDomainCode\":\"tb\",\"strFromUserDomainCode\":\"dom\",\"strFromUserTokenID\":\"tok-1\","
         "\"strFromUserName\":\"Judge\",\"nTalkbackID\":7,\"listToUser\":[]}"},
        {"invite two",
         [](CKvPlayerSdk &s, int n) { return s.InviteUserTalkBack(n, kTalk, {{"d1", "a", "Ann"}, {"d2", "b", "Bo"}}); },
         54313,
         "{\"strTalkbackDomainCode\":\"tb\",\"strFromUserDomainCode\":\"dom\",\"strFromUserTokenID\":\"tok-1\","
         "\"strFromUserName\":\"Judge\",\"nTalkbackID\":7,\"listToUser\":[{\"strToUserDomainCode\":\"d1\","
         "\"strToUserID\":\"a\",\"strToUserName\":\"Ann\"},{\"strToUserDomainCode\":\"d2\",\"strToUserID\":\"b\","
         "\"strToUserName\":\"Bo\"}]}"},
        {"kick", [](CKvPlayerSdk &s, int n) { return s.KickTalkbackUser(n, kTalk, "kd", "ku"); }, 54339,
         "{\"strTalkbackDomainCode\":\"tb\",\"strFromUserDomainCode\":\"dom\",\"strFromUserTokenID\":\"tok-1\","
         "\"strFromUserName\":\"Judge\",\"nTalkbackID\":7,\"strKickUserDomainCode\":\"kd\",\"strKickUserID\":\"ku\"}"},
        {"kick, null texts", [](CKvPlayerSdk &s, int n) { return s.KickTalkbackUser(n, kTalk, nullptr, nullptr); }, 54339,
         "{\"strTalkbackDomainCode\":\"tb\",\"strFromUserDomainCode\":\"dom\",\"strFromUserTokenID\":\"tok-1\","
         "\"strFromUserName\":\"Judge\",\"nTalkbackID\":7,\"strKickUserDomainCode\":\"\",\"strKickUserID\":\"\"}"},
        {"info", [](CKvPlayerSdk &s, int n) { return s.GetTalkbackInfo(n, kTalk); }, 54329,
         "{\"strDomainCode\":\"tb\",\"nTalkbackID\":7}"},
        {"delete", [](CKvPlayerSdk &s, int n) { return s.DelTalkbackInfo(n, kTalk); }, 54333,
         "{\"strDomainCode\":\"tb\",\"nTalkbackID\":7}"},
        {"records", [](CKvPlayerSdk &s, int n) { return s.GetTalkBackRecord(n, kTalk); }, 54355,
         "{\"strDomainCode\":\"tb\",\"nTalkbackID\":7}"},
        {"listen", [](CKvPlayerSdk &s, int n) { return s.SetTalkBackListen(n, kTalk, 1); }, 54343,
         "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strDomainCode\":\"tb\",\"nTalkbackID\":7,"
         "\"nEnable\":1}"},
        {"speakers",
         [](CKvPlayerSdk &s, int n) { return s.SetTalkBackSpeak(n, kTalk, {{"d1", "a", 1}, {"d2", "b", 0}}); }, 54349,
         "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strUserName\":\"Judge\",\"strDomainCode\":\"tb\","
         "\"nTalkbackID\":7,\"listUser\":[{\"strUserDomainCode\":\"d1\",\"strUserID\":\"a\",\"nSetSpeak\":1},"
         "{\"strUserDomainCode\":\"d2\",\"strUserID\":\"b\",\"nSetSpeak\":0}]}"},
    };
    return cases;
}

TEST_F(FamilyFixture, EachTalkbackMemberSendsItsRequestUnderTheCallersNumber)
{
    ExpectEachSends(*this, TalkCases());
    // The push-to-talk value is only logged.
    const std::size_t before = task.Accepted().size();
    // Kept out of the table because it answers 0 without sending, which the one-message check
    // there would reject. The count is taken after the table has run, so only this call can change
    // it.
    EXPECT_EQ(sdk.SetTalkBackSpeakPTT(5, kTalk, 1), 0);
    EXPECT_EQ(task.Accepted().size(), before);
}

TEST_F(FamilyFixture, TalkbackRequestsThatCannotBeHandedOverAnswerMinusOne)
{
    ExpectEachRefused(*this, TalkCases());
    // Still 0 while the sender refuses, since there is no request to hand over.
    EXPECT_EQ(sdk.SetTalkBackSpeakPTT(5, kTalk, 1), 0);
}

// Matches the "md" and 9 written into MeetingInfo(), JoinInfo() and the key macros; the expected
// texts rely on all of them agreeing.
const CMeetingBaseInfo kMeeting{"md", 9};

// One filled meeting for both the start and the bookings. The bodies differ after the shared PLAN
// keys, so a field set here need not show in both.
CMeetingInfo MeetingInfo()
{
    CMeetingInfo m;
    m.m_strMeetingDomainCode = "md";
    m.m_strMeetingName = "Hearing";
    m.m_strMeetingDesc = "desc";
    m.m_strTrunkPara = "tp";
    m.m_strMainUserDomainCode = "mdom";
    m.m_strMainUserID = "mid";
    m.m_nMeetingMode = 2;
    m.m_nRecord = 1;
    m.m_nInviteStyle = 2;
    m.m_nForceInvite = 0;
    m.m_nVoiceIntercom = 1;
    // On, yet no expected body has a key for it, and the start must still be accepted before the
    // call returns.
    m.m_nNeedCapture = 1;
    // Shows as nEncrypt in the start's body only; the booking rows expect no such key.
    m.m_nEncrypt = 1;
    m.m_nSynthesise = 0;
    m.m_lstMeetingUserInfo = {{"d1", "a", "Ann", 3}};
    return m;
}

// Arguments for a meeting join. The inviter's two keys follow the given texts: "idom" and "itok"
// are sent, while two empty texts leave both keys out of the body. The capture switch is never
// sent; the rows use it only with a declined join (0, 1) or switched off (1, 0), and both go out
// within the call.
CJoinMeetingInfo JoinInfo(int agree, int needCapture, const char *inviteDomain, const char *inviteToken)
{
    CJoinMeetingInfo j;
    j.m_strMeetingDomainCode = "md";
    j.m_nMeetingID = 9;
    j.m_strInviteUserDomainCode = inviteDomain;
    j.m_strInviteUserTokenID = inviteToken;
    j.m_nIsAgree = agree;
    j.m_nPicMode = 2;
    j.m_nNeedCapture = needCapture;
    return j;
}

// The user and meeting keys most meeting requests begin with.
#define HELD "\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strMeetingDomainCode\":\"md\",\"nMeetingID\":9"
// The same keys, meeting first, of the later requests.
#define MEETING_FIRST "\"strMeetingDomainCode\":\"md\",\"nMeetingID\":9,\"strUserTokenID\":\"tok-1\",\"strUserDomainCode\":\"dom\""
// The keys shared by the start and the bookings, without braces or a comma at either end: a row
// writes the opening brace before it and a comma after it. The compiler joins adjacent literals
// into one text. The values come from the fixture's user and MeetingInfo(), and the key spelling
// is part of what is compared.
#define PLAN                                                                                                         \
    "\"strInitiaterUserDomainCode\":\"dom\",\"strInitiaterUserTokenID\":\"tok-1\",\"strInitiaterUserName\":\"Judge\"," \
    "\"strMeetingDomainCode\":\"md\",\"strMeetingName\":\"Hearing\",\"strMeetingDesc\":\"desc\",\"strTrunkPara\":\"tp\"," \
    "\"strMainUserDomainCode\":\"mdom\",\"strMainUserID\":\"mid\",\"nMeetingMode\":2,\"nRecord\":1,\"nInviteStyle\":2,"   \
    "\"lstMeetingUserInfo\":[{\"strUserDomainCode\":\"d1\",\"strUserID\":\"a\",\"strUserName\":\"Ann\",\"nDevType\":3}]"

// The booking rows pin down how the start time and id are written. "2024-3-5" is padded and given
// midnight: "2024-03-05 00:00:00". A null time becomes "0-00-00 00:00:00" and is still sent. The
// id is sent only when positive: 12 adds nMeetingID between time and duration, while 0 and -3
// leave the key out.
const std::vector<OpCase> &MeetingCases()
{
    // The record rows show three forms: without a list only the held keys go out, an empty list
    // adds nMeetingType alone, and a filled one adds lstMeetingFixUser as well. A fixed user is
    // given id first ("a", "d1"), unlike the other user lists. Keynote, sharing and camera calls
    // take domain before token but send token first; both are plain texts, so a swap would
    // compile, and the distinct "sdom" and "stok" reveal it.
    static const std::vector<OpCase> cases = {
        // A start asks for no capture of its own: it goes at once.
        {"start", [](CKvPlayerSdk &s, int n) { return s.StartMeeting(n, MeetingInfo()); }, 54401,
         "{" PLAN ",\"nVoiceIntercom\":1,\"nForceInvite\":0,\"nEncrypt\":1,\"nSynthesise\":0}"},
        {"join declined", [](CKvPlayerSdk &s, int n) { return s.JoinMeeting(n, JoinInfo(0, 1, "idom", "itok")); }, 54407,
         "{\"nIsAgree\":0,\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strUserName\":\"Judge\","
         "\"strMeetingDomainCode\":\"md\",\"nMeetingID\":9,\"nPicMode\":2,\"strInviteUserDomainCode\":\"idom\","
         "\"strInviteUserTokenID\":\"itok\"}"},
        {"join agreed without capture, no inviter",
         [](CKvPlayerSdk &s, int n) { return s.JoinMeeting(n, JoinInfo(1, 0, "", "")); }, 54407,
         "{\"nIsAgree\":1,\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strUserName\":\"Judge\","
         "\"strMeetingDomainCode\":\"md\",\"nMeetingID\":9,\"nPicMode\":2}"},
        {"invite",
         [](CKvPlayerSdk &s, int n) { return s.InviteUserMeeting(n, kMeeting, {{"d1", "a", "Ann", 3}}); }, 54413,
         "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strUserName\":\"Judge\","
         "\"strMeetingDomainCode\":\"md\",\"nMeetingID\":9,\"lstMeetingUserInfo\":[{\"strUserDomainCode\":\"d1\","
         "\"strUserID\":\"a\",\"strUserName\":\"Ann\",\"nDevType\":3}]}"},
        {"kick", [](CKvPlayerSdk &s, int n) { return s.KickMeetingUser(n, kMeeting, {"kd", "ku"}); }, 54421,
         "{" HELD ",\"strKickUserDomainCode\":\"kd\",\"strKickUserID\":\"ku\"}"},
        {"quit", [](CKvPlayerSdk &s, int n) { return s.QuitMeeting(n, kMeeting); }, 54427, "{" HELD "}"},
        {"stop", [](CKvPlayerSdk &s, int n) { return s.StopMeeting(n, kMeeting); }, 54431, "{" HELD "}"},
        {"zoom", [](CKvPlayerSdk &s, int n) { return s.ZoomMeetingPic(n, kMeeting, "u", 1, 2); }, 54461,
         "{" HELD ",\"strMeetingUrl\":\"u\",\"nXpoint\":1,\"nYpoint\":2}"},
        {"swap pictures", [](CKvPlayerSdk &s, int n) { return s.SwapMeetingPic(n, kMeeting, "u", 1, 2, 3, 4); }, 54465,
         "{" HELD ",\"strMeetingUrl\":\"u\",\"nStartXpoint\":1,\"nStartYpoint\":2,\"nEndXpoint\":3,\"nEndYpoint\":4}"},
        {"push one, token first", [](CKvPlayerSdk &s, int n) { return s.MeetingPushOne(n, kMeeting, "u", 1, 2); }, 54477,
         "{\"strUserTokenID\":\"tok-1\",\"strUserDomainCode\":\"dom\",\"strMeetingDomainCode\":\"md\",\"nMeetingID\":9,"
         "\"strMeetingUrl\":\"u\",\"nXpoint\":1,\"nYpoint\":2}"},
        {"speakers", [](CKvPlayerSdk &s, int n) { return s.SetMeetingSpeak(n, kMeeting, 1, {{"d1", "a", 1}}); }, 54469,
         "{" HELD ",\"listUser\":[{\"strUserDomainCode\":\"d1\",\"strUserID\":\"a\",\"nSetSpeak\":1}],"
         "\"nSetSpeakForAll\":1}"},
        {"info", [](CKvPlayerSdk &s, int n) { return s.GetMeetingInfo(n, kMeeting, 1); }, 54453,
         "{\"strDomainCode\":\"md\",\"nMeetingID\":9,\"nListMode\":1}"},
        {"delete", [](CKvPlayerSdk &s, int n) { return s.DelMeetingInfo(n, kMeeting); }, 54457,
         "{\"strDomainCode\":\"md\",\"nMeetingID\":9}"},
        {"observe, token first", [](CKvPlayerSdk &s, int n) { return s.ObserverMeetingState(n, kMeeting, 1); }, 54473,
         "{\"strUserTokenID\":\"tok-1\",\"strUserDomainCode\":\"dom\",\"strDomainCode\":\"md\",\"nMeetingID\":9,"
         "\"nEnable\":1}"},
        {"book, id 0, date only",
         [](CKvPlayerSdk &s, int n) { return s.SetPredetermineMeeting(n, MeetingInfo(), 0, "2024-3-5", 60, 0); }, 54485,
         "{" PLAN ",\"nVoiceIntercom\":1,\"dtMeetingStartTime\":\"2024-03-05 00:00:00\",\"nMeetingDuration\":60,"
         "\"nForceInvite\":0,\"nStartImmediately\":0,\"nSynthesise\":0}"},
        {"book, id 12",
         [](CKvPlayerSdk &s, int n) {
             // "2021-1-19 9:30:0" has every part padded to two digits, giving "2021-01-19
             // 09:30:00". The last argument, 1, becomes nStartImmediately.
             return s.SetPredetermineMeeting(n, MeetingInfo(), 12, "2021-1-19 9:30:0", 45, 1);
         },
         54485,
         "{" PLAN ",\"nVoiceIntercom\":1,\"dtMeetingStartTime\":\"2021-01-19 09:30:00\",\"nMeetingID\":12,"
         "\"nMeetingDuration\":45,\"nForceInvite\":0,\"nStartImmediately\":1,\"nSynthesise\":0}"},
        {"book, no time",
         [](CKvPlayerSdk &s, int n) { return s.SetPredetermineMeeting(n, MeetingInfo(), -3, nullptr, 0, 0); }, 54485,
         "{" PLAN ",\"nVoiceIntercom\":1,\"dtMeetingStartTime\":\"0-00-00 00:00:00\",\"nMeetingDuration\":0,"
         "\"nForceInvite\":0,\"nStartImmediately\":0,\"nSynthesise\":0}"},
        {"swap users", [](CKvPlayerSdk &s, int n) { return s.SwapMeetingUser(n, kMeeting, {"da", "a"}, {"db", "b"}); },
         54489,
         "{" HELD ",\"strUserADomainCode\":\"da\",\"strUserAID\":\"a\",\"strUserBDomainCode\":\"db\",\"strUserBID\":\"b\"}"},
        {"raise", [](CKvPlayerSdk &s, int n) { return s.UserRaiseInMeeting(n, kMeeting); }, 54493, "{" HELD "}"},
        {"layout", [](CKvPlayerSdk &s, int n) { return s.GetMeetingLayoutInfo(n, kMeeting); }, 55205, "{" HELD "}"},
        {"record", [](CKvPlayerSdk &s, int n) { return s.BeginMeetingRecord(n, kMeeting); }, 55212, "{" HELD "}"},
        {"record, empty list", [](CKvPlayerSdk &s, int n) { return s.BeginMeetingRecord(n, kMeeting, {}, 2); }, 55212,
         "{" HELD ",\"nMeetingType\":2}"},
        {"record, fixed users",
         [](CKvPlayerSdk &s, int n) { return s.BeginMeetingRecord(n, kMeeting, {{"a", "d1", "A", 3}}, 1); }, 55212,
         "{" HELD ",\"nMeetingType\":1,\"lstMeetingFixUser\":[{\"strUserDomainCode\":\"d1\",\"strUserID\":\"a\","
         "\"strReName\":\"A\",\"nSequence\":3}]}"},
        {"end record", [](CKvPlayerSdk &s, int n) { return s.EndMeetingRecord(n, kMeeting, 5); }, 55711,
         "{" HELD ",\"nMeetingRecordID\":5}"},
        {"layout type", [](CKvPlayerSdk &s, int n) { return s.MeetingChangeLayoutType(n, kMeeting); }, 55224,
         "{" MEETING_FIRST "}"},
        {"cancel invitation",
         [](CKvPlayerSdk &s, int n) { return s.CancelInviteUserMeetingReq(n, kMeeting, {{"d1", "a"}}); }, 55228,
         "{" MEETING_FIRST ",\"lstMeetingUserInfo\":[{\"strUserDomainCode\":\"d1\",\"strUserID\":\"a\"}]}"},
        {"keynote speaker", [](CKvPlayerSdk &s, int n) { return s.SetMeetingKeynoteSpeaker(n, "sdom", "stok", kMeeting); },
         55234, "{" MEETING_FIRST ",\"strKeynoteSpeakerTokenID\":\"stok\",\"strKeynoteSpeakerDomainCode\":\"sdom\"}"},
        {"share screen", [](CKvPlayerSdk &s, int n) { return s.SetMeetingShareScreen(n, "sdom", "stok", kMeeting, 2); },
         55242,
         "{" MEETING_FIRST ",\"strDesktopSharerTokenID\":\"stok\",\"strDesktopSharerDomainCode\":\"sdom\","
         "\"nDesktopSharerMainStreamNum\":2}"},
        {"camera off", [](CKvPlayerSdk &s, int n) { return s.NotifyTurnOnOffCamera(n, kMeeting, "ddom", "dtok", false); },
         55246,
         "{" MEETING_FIRST ",\"nCameraAuth\":0,\"strDestUserTokenID\":\"dtok\",\"strDestUserDomainCode\":\"ddom\"}"},
        {"camera on", [](CKvPlayerSdk &s, int n) { return s.NotifyTurnOnOffCamera(n, kMeeting, "ddom", "dtok", true); },
         55246,
         "{" MEETING_FIRST ",\"nCameraAuth\":1,\"strDestUserTokenID\":\"dtok\",\"strDestUserDomainCode\":\"ddom\"}"},
        {"share right",
         [](CKvPlayerSdk &s, int n) { return s.GetMeetingDesktopShareAuth(n, "sdom", "stok", kMeeting); }, 55252,
         "{" MEETING_FIRST ",\"strDesktopSharerTokenID\":\"stok\",\"strDesktopSharerDomainCode\":\"sdom\"}"},
        {"lock", [](CKvPlayerSdk &s, int n) { return s.LockMeeting(n, kMeeting, 1); }, 55264,
         "{" MEETING_FIRST ",\"nLock\":1}"},
    };
    return cases;
}

TEST_F(FamilyFixture, EachMeetingMemberSendsItsRequestUnderTheCallersNumber)
{
    ExpectEachSends(*this, MeetingCases());
}

// Holds for a row only if it tries to hand its request over during the call; one that first waited
// for a capture could not report the refusal in its return value.
TEST_F(FamilyFixture, MeetingRequestsThatCannotBeHandedOverAnswerMinusOne)
{
    ExpectEachRefused(*this, MeetingCases());
}

// Calls members that take another user's token, each with its own marker text, and reads the log
// they leave. It checks both sides: the expected lines are there, and no marker is.
TEST_F(FamilyFixture, LogLinesNameTheMeetingButNoToken)
{
    COrxLogGate *gate = OrxLogGateGet();
    ASSERT_NE(gate, nullptr);
    // Sized 4 so that grades 1 to 3 index it directly; slot 0 stays unused.
    int saved[4];
    for (int t = 1; t < 4; ++t) {
        saved[t] = gate->GetGrade(t);
        // Set before the capture starts, so that a grade left by other code in the process does
        // not drop the lines looked for below.
        gate->SetGrade(t, LOG_GRADE_FINE);
    }
    orxtest::LogCapture log;
    sdk.SetMeetingKeynoteSpeaker(1, "sdom", "speaker-secret", kMeeting);
    sdk.SetMeetingShareScreen(2, "sdom", "sharer-secret", kMeeting, 1);
    sdk.GetMeetingDesktopShareAuth(3, "sdom", "auth-secret", kMeeting);
    sdk.NotifyTurnOnOffCamera(4, kMeeting, "ddom", "dest-secret", true);
    // Declined, so the join goes straight to its request without a capture.
    sdk.JoinMeeting(5, JoinInfo(0, 0, "idom", "inviter-secret"));
    sdk.QuitMeeting(6, kMeeting);
    sdk.CancelInviteUserMeetingReq(7, kMeeting, {});
    const std::string lines = log.Lines();
    // The gate is shared by the whole process, so the old grades go back before the checks. An
    // ASSERT placed between the two loops would return early and leave later tests with the
    // changed grades.
    for (int t = 1; t < 4; ++t)
        gate->SetGrade(t, saved[t]);
    // Without these checks an empty log would pass the search for secrets. Parts of lines are
    // compared, so whatever the log puts around them does not matter.
    for (const char *expected :
         {"SetMeetingKeynoteSpeaker, UserDomainCode:sdom, UserTokenID:***", "SetMeetingShareScreen, UserDomainCode:sdom",
          "CKvPlayerSdk::GetMeetingDesktopShareAuth:token ***", "CKvPlayerSdk::NotifyTurnOnOffCamera:status 1",
          "CKvPlayerSdk::JoinMeeting:md-9", "CKvPlayerSdk::QuitMeeting,MeetingDomain:md,ID:9,Type:0",
          "CKvPlayerSdk::CancelInviteUserMeetingReq,CancelInviteUserMeetingReq:md,ID:9"})
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << "\n" << lines;
    // "tok-1" is the logged-in user's own token. Each of the seven calls above puts it in its
    // request, so a log line that printed a whole body would be caught even where no other user's
    // token is involved.
    for (const char *secret : {"speaker-secret", "sharer-secret", "auth-secret", "dest-secret", "inviter-secret", "tok-1"})
        EXPECT_EQ(lines.find(secret), std::string::npos) << secret << "\n" << lines;
}

} // namespace
