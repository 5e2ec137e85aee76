// The SDK task's handler: bound types, exact callback texts of local replies and notices,
// decode failures, the reply made for an undelivered request, and the server texts the
// callback handler reads (invitation answers, the login token, answers kept from the host).
#include "orx/log/orx_log_impl.h"
#include "qvf/message/qvf_meeting_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/message/qvf_sdk_decode.h"
#include "qvf/message/qvf_talkback_msg.h"
#include "qvf/message/qvf_user_msg.h"
#include "support/orx_test_logcapture.h"
#include "support/qvf_test_hex.h"
#include "support/qvf_test_json.h"
#include "support/qvf_test_sender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using orxtest::FromHex;
using orxtest::Json;

// One callback as the host would see it. The comparison and the stream operator let gtest compare
// whole calls and print them readably when they differ.
struct Call {
    long type;
    long seq;
    std::string json;
    bool operator==(const Call &o) const { return type == o.type && seq == o.seq && json == o.json; }
};
std::ostream &operator<<(std::ostream &os, const Call &c) { return os << c.type << "/" << c.seq << " " << c.json; }

// Stands in for the facade. A true from either Consume method means the message is kept back and
// no callback follows; which messages are kept is set through the two public numbers.
class RecordingSdk : public IQvfSdkCallback {
public:
    // The text is copied into the record, so it can still be compared after the message has been
    // freed.
    void OnMsgCallBack(long msgType, long seqNo, const char *json) override { calls.push_back({msgType, seqNo, json}); }
    bool ConsumeCarrier(const CKvCommonMsg &m) override { return m.m_nMsgType == 419 && m.m_nSeqNo == keptSeq; }
    bool ConsumeStopPlay(const CStopPlayRsp &r) override { return r.m_nServiceSessionID == keptSession; }
    std::vector<Call> calls;
    // Starts at a number that no message in these tests carries. With 0, the all-zero stop-play
    // body would count as a kept session and never reach the callback.
    int keptSeq = -100;
    int keptSession = -100;
};

// A message of type with the given body, as a service would send it to the SDK task.
COrxMsg *SdkRawMsg(int type, const std::string &body)
{
    COrxMsgAddr dest = QVF_MSG::ServiceAddr(QVF_TASK_SDK, 0);
    // The message is allocated with room for exactly the given body, so a short body is really
    // short for the decoder. The caller owns the result and has to free it.
    COrxMsg *m = QVF_MSG::NewRecordMsg(body.size(), type, QVF_TASK_PLAY_CHAIN, 1, dest);
    if (m && !body.empty())
        std::memcpy(m->GetMessageBodyPtr(), body.data(), body.size());
    return m;
}

// Turns a record into its raw body bytes by way of the hex helper, ready to be put into a message.
template <class T> std::string BodyText(const T &rec) { return FromHex(orxtest::BodyHex(rec)); }

// Hands the message to the handler and frees it.
int Handle(int type, const std::string &body, IQvfSdkCallback *sdk)
{
    COrxMsg *m = SdkRawMsg(type, body);
    int rc = QVF_MSG::HandleSdkTaskMessage(m, 1, sdk);
    // The message is built for task 0, and the handler is called with task 1. For the types it
    // handles, the destination must end up as 1, even when decoding fails or there is no callback
    // object. The request 45004 is not handled and keeps its 0. This has to be read before the
    // message is freed.
    EXPECT_EQ(m->GetDesMsgAddr().GetTaskID(), type == 45004 ? 0 : 1);
    ORX::FreeOrxMsg(m);
    return rc;
}

TEST(QvfSdkDecode, BoundTypesInTheirOrder)
{
    // The vectors are compared element by element, so a changed order fails as well as a missing
    // type. The list is not all that the handler takes: 31 and 35 are handled in tests further
    // down without being in it.
    EXPECT_EQ(QVF_MSG::SdkBoundMsgTypes(),
              (std::vector<int>{45005, 45011, 45013, 45401, 45400, 45003, 45052, 45368, 45016, 45017, 45427, 45429,
                                45458, 45442, 45433, 45456, 45056, 45449, 45431, 45376, 45381, 45374, 45070}));
}

// The handler takes exactly the bound types (a long body of zeros decodes as each of them).
TEST(QvfSdkDecode, EveryBoundTypeAndNoOtherReachesTheCallback)
{
    // Zeros give every text a count of 0 and every number a 0, and bytes beyond the last field do
    // no harm, so one long body serves all types.
    const std::string zeros(4096, '\0');
    const std::vector<int> &bound = QVF_MSG::SdkBoundMsgTypes();
    // The range runs past the lowest and highest bound types, 45003 and 45458, so each bound type
    // is met once among many unbound ones. Those also return 0 but must cause no call.
    for (int type = 45000; type <= 45460; ++type) {
        RecordingSdk sdk;
        // The message is made directly here because Handle expects the new task number for every
        // type except 45004, which does not suit a sweep over unbound types.
        COrxMsg *m = SdkRawMsg(type, zeros);
        EXPECT_EQ(QVF_MSG::HandleSdkTaskMessage(m, 1, &sdk), 0) << type;
        ORX::FreeOrxMsg(m);
        const bool isBound = std::find(bound.begin(), bound.end(), type) != bound.end();
        EXPECT_EQ(sdk.calls.size(), isBound ? 1u : 0u) << type;
    }
}

TEST(QvfSdkDecode, LocalRepliesReachTheCallbackAsExactTexts)
{
    CPlayControlRsp ctrl;
    ctrl.m_nServiceSessionID = 7;
    CStreamStatNotify stat;
    stat.m_nSessionID = -3;
    // This field is unsigned and the session ID is signed: the text must show 4294967295 for the
    // one and -3 for the other.
    stat.m_nAudioStat = 0xFFFFFFFFu;
    CGetMediaInfoRsp media;
    media.m_fTotalFlow = 0.5f;
    // The nearest float to 1e30 is printed with 31 digits, a point and 8 decimals, 40 characters
    // in all.
    media.m_fLostPacketRate = 1e30f; // past 31 characters: written whole
    CStartPlayRsp start;
    start.m_nServiceSessionID = 2;
    start.m_strResult = COrxString("a\"b\\c\td\x01\xC3\xA9");
    CNotifyPlayTimeMsg time;
    time.m_nServiceSessionID = 1;
    time.m_nPlayTime = 90;
    // Set on purpose although the expected text lacks it: this member travels in the body but is
    // not passed on to the host.
    time.m_nExtra1 = 5;
    CAudioVadActivityNotify vad;
    vad.m_nSessionId = 4;
    vad.m_nVadActivity = 1;
    CCmMsgCtrlRsp cm;
    cm.m_nCtrlId = 8;

    RecordingSdk sdk;
    struct Row {
        int type;
        std::string body;
        std::string json;
    };
    // Type 45458 gives "{}" whatever its body holds. Two types are fed raw hex: in the 45401 row
    // FFFFFFFF reads as -1, 00000002 as 2, and the last FF is left over and ignored; in the 45052
    // row 00000010 reads as 16.
    const std::vector<Row> rows = {
        {45458, "", "{}"},
        {45458, "ignored", "{}"},
        {45368, BodyText(ctrl), "{\"m_nServiceSessionID\":7}"},
        {45400, BodyText(stat), "{\"m_nSessionID\":-3,\"m_nAudioStat\":4294967295,\"m_nVideoStat\":0}"},
        {45003, BodyText(media),
         "{\"m_nServiceSessionID\":0,\"m_nBitRate\":0,\"m_nFrameRate\":0,\"m_nLostPacketNum\":0,"
         "\"m_fLostPacketRate\":1000000015047466219876688855040.00000000,\"m_nVideoWidth\":0,\"m_nVideoHeight\":0,"
         "\"m_strVideoType\":\"\",\"m_strAudioType\":\"\",\"m_nVSample\":90000,\"m_nASample\":0,\"m_nChannels\":0,"
         "\"m_fTotalFlow\":0.50000000,\"m_nCacheTime\":0,\"m_nAudioLateTime\":0,\"m_nVideoLateTime\":0,"
         "\"m_nAudioRealCacheTime\":0,\"m_nVideoRealCacheTime\":0,\"m_strStreamTip\":\"\"}"},
        {45005, BodyText(start),
         "{\"m_nServiceSessionID\":2,\"m_nCode\":0,\"m_strResult\":\"a\\\"b\\\\c\\td\\u0001\xC3\xA9\",\"m_nEncrypt\":0}"},
        {45016, BodyText(time), "{\"m_nServiceSessionID\":1,\"m_nPlayTime\":90,\"m_bVideoTime\":true}"},
        {45070, BodyText(vad), "{\"m_nSessionId\":4,\"m_nVadActivity\":1}"},
        {45431, BodyText(cm), "{\"m_nCtrlId\":8,\"m_strResultDescribe\":\"\",\"m_nResultCode\":0,\"m_strParam\":\"\"}"},
        {45401, FromHex("FFFFFFFF00000002FF"), "{\"m_nCurQuality\":-1,\"m_nMaxQuality\":2}"},
        {45052, FromHex("0000000500000010"), "{\"m_nSessionID\":5,\"m_receivedByte\":16}"},
    };
    for (const Row &r : rows) {
        sdk.calls.clear();
        EXPECT_EQ(Handle(r.type, r.body, &sdk), 0) << r.type;
        ASSERT_EQ(sdk.calls.size(), 1u) << r.type;
        // Local messages carry no host sequence number, so the callback gets -1 in its place.
        EXPECT_EQ(sdk.calls[0], (Call{r.type, -1, r.json}));
    }
}

TEST(QvfSdkDecode, ShortBodiesAndUnknownTypesRaiseNoCallback)
{
    orxtest::RunLogInfo info;
    // Must exist before the first Handle call, because the lines searched for below are logged
    // during those calls.
    orxtest::LogCapture log;
    RecordingSdk sdk;
    // Eight bytes cover the session ID and the code; the count of the result text is missing, so
    // decoding has to fail instead of giving an empty text.
    EXPECT_EQ(Handle(45005, FromHex("0000000100000000"), &sdk), -1); // session and code only
    EXPECT_EQ(Handle(45401, FromHex("00000001"), &sdk), -1);
    EXPECT_EQ(Handle(45052, FromHex("00000001"), &sdk), -1);
    EXPECT_EQ(Handle(45070, FromHex("00000001"), &sdk), -1);
    // An unknown type is logged but is not an error: the result is 0, while a body that cannot be
    // decoded gives -1.
    EXPECT_EQ(Handle(45004, FromHex("00000001"), &sdk), 0); // a request: not this task's
    EXPECT_TRUE(sdk.calls.empty());
    const std::string lines = log.Lines();
    EXPECT_NE(lines.find("decode msg error,  msg type:45005"), std::string::npos) << lines;
    EXPECT_NE(lines.find("unknow msg type:45004, src["), std::string::npos) << lines;
    EXPECT_NE(lines.find(":15264:1]"), std::string::npos) << lines;

    // Without the SDK pointer the table still decodes, and calls nobody.
    CStopPlayRsp stop;
    EXPECT_EQ(Handle(45011, BodyText(stop), nullptr), 0);
    EXPECT_EQ(Handle(45005, FromHex("0000000100000000"), nullptr), -1);
}

TEST(QvfSdkDecode, CarrierAndStopPlayGoThroughTheFacade)
{
    RecordingSdk sdk;
    sdk.keptSeq = 9;
    sdk.keptSession = 6;
    CKvCommonMsg carrier;
    carrier.m_nMsgType = 54003;
    carrier.m_nSeqNo = 12;
    // The odd spacing shows that the body is handed on character by character and not parsed and
    // written again.
    carrier.m_strBody = "{ \"nResultCode\" : 0 }";
    EXPECT_EQ(Handle(35, BodyText(carrier), &sdk), 0);
    // The facade keeps a carrier only when both the inner type 419 and the sequence number match,
    // so the first carrier, with type 54003, goes through.
    carrier.m_nMsgType = 419;
    carrier.m_nSeqNo = 9; // the facade's own playback part
    EXPECT_EQ(Handle(35, BodyText(carrier), &sdk), 0);
    CStopPlayRsp stop;
    stop.m_nServiceSessionID = 6; // part of the multi-record playback
    EXPECT_EQ(Handle(45011, BodyText(stop), &sdk), 0);
    stop.m_nServiceSessionID = 8;
    EXPECT_EQ(Handle(45011, BodyText(stop), &sdk), 0);
    // Four messages give two calls. The carrier is reported under its inner type and sequence
    // number, 54003 and 12, not as 35, while the stop-play reply keeps its own type and gets -1.
    EXPECT_EQ(sdk.calls, (std::vector<Call>{
                             {54003, 12, "{ \"nResultCode\" : 0 }"},
                             {45011, -1, "{\"m_nServiceSessionID\":8,\"m_nBxnSessionID\":-1,\"m_nCode\":0,\"m_strResult\":\"\"}"},
                         }));
}

TEST(QvfSdkDecode, UndeliveredRequestsComeBackAsTheirReply)
{
    // Builds the body of a delivery error: the request's type and sequence number plus the code
    // and text that explain why it was not delivered.
    auto failure = [](int reqType, int seq, int code, const char *text) {
        CDeliveryErrorMsg e;
        e.m_nSender = 1;
        e.m_nReqMsgType = reqType;
        e.m_nReqMsgSeqNo = seq;
        e.m_nResultCode = code;
        e.m_strResultDesc = text;
        return BodyText(e);
    };
    RecordingSdk sdk;
    // The reply type is not a fixed step from the request: 383 gives 384, but 55429 gives 55431
    // and 4632 gives 4634.
    EXPECT_EQ(Handle(31, failure(55429, 5, -1, "delivery req msg to server failed"), &sdk), 0);
    EXPECT_EQ(Handle(31, failure(383, 6, -1, "x"), &sdk), 0);
    EXPECT_EQ(Handle(31, failure(4632, 7, -1, "x"), &sdk), 0);
    // No reply is made for 55268, so the callback gets the request's own type and the delivery
    // error itself as its text.
    EXPECT_EQ(Handle(31, failure(55268, 8, -2, "delivery req msg to server timer out"), &sdk), 0);
    EXPECT_EQ(Handle(31, failure(54001, 9, -2, "t"), &sdk), 0);
    EXPECT_EQ(Handle(31, failure(54401, 10, -2, "t"), &sdk), 0);
    ASSERT_EQ(sdk.calls.size(), 6u);
    EXPECT_EQ(sdk.calls[0].type, 55431);
    EXPECT_EQ(sdk.calls[0].seq, 5);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: the failure's code and text must be the first two members of the reply.
    EXPECT_EQ(sdk.calls[0].json.rfind("{\"nResultCode\":-1,\"strResultDescribe\":\"delivery req msg to server failed\",", 0),
              0u)
        << sdk.calls[0].json;
    EXPECT_NE(sdk.calls[0].json.find("\"lstTrunkChannelUser\":[]"), std::string::npos) << sdk.calls[0].json;
    EXPECT_EQ(sdk.calls[1].type, 384);
    EXPECT_EQ(sdk.calls[2].type, 4634);
    EXPECT_EQ(sdk.calls[3], (Call{55268, 8,
                                  "{\"m_nSender\":1,\"m_nReqMsgType\":55268,\"m_nReqMsgSeqNo\":8,\"m_nResultCode\":-2,"
                                  "\"m_strResultDesc\":\"delivery req msg to server timer out\"}"}));
    EXPECT_EQ(sdk.calls[4].type, 54003);
    // A member that was never filled in is left out of the made-up reply, whereas the empty user
    // list above is still written.
    EXPECT_EQ(sdk.calls[4].json.find("nUserTimeout"), std::string::npos) << sdk.calls[4].json;
    EXPECT_EQ(sdk.calls[5].type, 54403);
    EXPECT_EQ(sdk.calls[5].seq, 10);
}

TEST(QvfSdkDecode, ServerTextsTheCallbackHandlerReads)
{
    // The two questions are independent: 45433 and 45442 are decoded by the callback handler but
    // kept from the host, while 45429 reaches the host without being decoded there.
    EXPECT_FALSE(QVF_MSG::ReachesHost(45433));
    EXPECT_FALSE(QVF_MSG::ReachesHost(45442));
    EXPECT_TRUE(QVF_MSG::ReachesHost(45429));
    for (int t : {384, 419, 585, 4715, 45005, 45011, 45013, 45427, 45431, 45433, 45442, 54003, 54303, 54305, 54309,
                  54403, 54405, 54409, 54419, 55270, 55443, 55447})
        EXPECT_TRUE(QVF_MSG::CallbackHandlerDecodes(t)) << t;
    EXPECT_FALSE(QVF_MSG::CallbackHandlerDecodes(45429));

    CNotifyUserJoinTalkback talk;
    // Above the signed limit of 2147483647, so an ID read or written as a signed number would come
    // out negative.
    talk.nMsgSessionID = 4000000000u;
    CNotifyInviteUserJoinMeeting meet;
    meet.nMsgSessionID = 12;
    int type = 0;
    COrxString answer;
    // The answer carries nothing but the invitation's session ID, and each kind of invitation has
    // its own answer type.
    ASSERT_EQ(QVF_MSG::InvitationAnswer(54305, COrxString(Json(talk).c_str()), type, answer), 0);
    EXPECT_EQ(type, 54347);
    EXPECT_STREQ(answer.c_str(), "{\"nMsgSessionID\":4000000000}");
    ASSERT_EQ(QVF_MSG::InvitationAnswer(54405, COrxString(Json(meet).c_str()), type, answer), 0);
    EXPECT_EQ(type, 54483);
    EXPECT_STREQ(answer.c_str(), "{\"nMsgSessionID\":12}");
    // Reset so that the check after the next two calls can show that a refusal leaves the type
    // alone. One is refused for its cut text, the other for a type that is no invitation, although
    // its text is complete.
    type = 0;
    EXPECT_EQ(QVF_MSG::InvitationAnswer(54405, COrxString("{\"nMsgSessionID\":"), type, answer), -1);
    EXPECT_EQ(QVF_MSG::InvitationAnswer(54303, COrxString(Json(talk).c_str()), type, answer), -1);
    EXPECT_EQ(type, 0);

    CUserRegisterRsp login;
    login.strUserTokenID = "tok";
    CQvfConnectionControl control;
    // On a successful login the user token becomes the parameter of the connection control, with
    // control number 0.
    ASSERT_EQ(QVF_MSG::LoginConnectionControl(COrxString(Json(login).c_str()), control), 0);
    EXPECT_STREQ(control.strParam.c_str(), "tok");
    EXPECT_EQ(control.m_nControl, 0);
    // The token is still in the text, so the refusal comes from the non-zero result code alone.
    login.nResultCode = 3;
    EXPECT_EQ(QVF_MSG::LoginConnectionControl(COrxString(Json(login).c_str()), control), -1);
    EXPECT_EQ(QVF_MSG::LoginConnectionControl(COrxString("{}"), control), -1);
}

} // namespace
