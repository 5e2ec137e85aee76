// The facade's side of the catalogue, through the sending double: carriers to the gateway with
// the login's connect step, the host callback and the replies acted on before it (login token,
// invitation answers, crypto binding, answers kept from the host), play properties for one or
// every session, the GPS report, and the capture start built from the capture parameters.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_meeting_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/message/qvf_sdk_requests.h"
#include "qvf/message/qvf_talkback_msg.h"
#include "qvf/message/qvf_user_msg.h"
#include "support/orx_test_logcapture.h"
#include "support/qvf_test_hex.h"
#include "support/qvf_test_json.h"
#include "support/qvf_test_sender.h"
#include "sdk_host_calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orxtest::FakeSendTask;
using orxtest::Json;
using orxtest::MsgBodyHex;

// The facade over the sending double, with the host callback recording.
struct SdkFixture : public ::testing::Test {
    // The body runs after all members are built, so &host is valid here although host is declared
    // last. RecordHost gets that address back as its user value.
    SdkFixture() : sender(&task), sdk(&sender) { sdk.SetCBFunc(&RecordHost, &host); }

    const COrxMsg *Sent(std::size_t i) const { return task.Accepted().at(i); }
    // Checks the whole route of message i: its type, the SDK as source, and task 1 of the gateway
    // as destination.
    void ExpectToGateway(std::size_t i, int type) const
    {
        EXPECT_EQ(Sent(i)->GetMsgType(), type);
        EXPECT_EQ(Sent(i)->GetSrcMsgAddr().GetTaskType(), QVF_TASK_SDK);
        EXPECT_EQ(Sent(i)->GetDesMsgAddr().GetTaskType(), QVF_TASK_SERVER_GATEWAY);
        EXPECT_EQ(Sent(i)->GetDesMsgAddr().GetTaskID(), 1);
    }
    // Unwraps the carrier in message i. A failed decode is reported but does not stop the test,
    // and the caller then gets a carrier that was not filled properly.
    CKvCommonMsg Carrier(std::size_t i) const
    {
        CKvCommonMsg c;
        EXPECT_EQ(QVF_MSG::DecodeOrxMsgBody(Sent(i), c), 0);
        return c;
    }

    // task comes before sender and sender before sdk, because each is handed the address of the
    // one above it.
    FakeSendTask task{QVF_TASK_SDK, 1};
    CKvSdkSenderOf<FakeSendTask> sender;
    CKvPlayerSdk sdk;
    std::vector<HostCall> host;
};

// Every text reaches the host whole in a buffer of its own, short or long, also when the host
// hands the SDK another message from inside its callback and writes into its buffer.
struct NestedHost {
    // Must be set before the first callback that nests, since the callback calls back into the SDK
    // through it.
    CKvPlayerSdk *sdk = nullptr;
    // One entry per callback, in order of completion: the text as it arrived, a bar, and the
    // buffer as it stands at the end.
    std::vector<std::string> seen;
    // The text to hand back to the SDK from inside the callback; empty means no nesting.
    std::string nested;
};

// Copies the text, lets the SDK run a second callback, then writes into its own buffer and records
// both states. If the nested call reused the outer buffer, the part after the bar would show the
// nested text.
void NestingHost(long type, long, char *json, void *user)
{
    auto *h = static_cast<NestedHost *>(user);
    const std::string before = json;
    // Nesting happens for type 45016 only, and the inner message has type 45400, so the recursion
    // ends after one level.
    if (type == 45016 && !h->nested.empty())
        h->sdk->OnMsgCallBack(45400, -1, h->nested.c_str());
    // An empty text consists of its terminator alone; writing over that would leave the string
    // without an end.
    json[0] = json[0] ? '#' : json[0]; // the host's own copy
    h->seen.push_back(before + "|" + json);
}

TEST_F(SdkFixture, HostTextsOfEveryLengthAreTheHostsOwnAlsoWhenItCallsBack)
{
    NestedHost h;
    h.sdk = &sdk;
    sdk.SetCBFunc(&NestingHost, &h);
    // The nested text is three characters longer than the outer one, so an outer length of 1021
    // also brings a nested one of 1024. 1023 is the longest text that fits 1024 bytes with its
    // terminator.
    for (std::size_t n : {0, 1, 1021, 1023, 1024, 5000}) {
        SCOPED_TRACE(n);
        h.seen.clear();
        const std::string outer(n, 'a');
        h.nested = std::string(n + 3, 'b');
        sdk.OnMsgCallBack(45016, -1, outer.c_str());
        ASSERT_EQ(h.seen.size(), 2u);
        // The nested message is handled first, inside the outer callback.
        EXPECT_EQ(h.seen[0], h.nested + "|#" + h.nested.substr(1));
        // For n = 1 the two entries are "bbbb|#bbb" and "a|#"; for n = 0 the outer one is just
        // "|", as nothing is written into an empty text.
        EXPECT_EQ(h.seen[1], outer + "|" + (n ? "#" + outer.substr(1) : ""));
    }
}

TEST_F(SdkFixture, LoginSendsTheServerToConnectToBeforeTheCarrier)
{
    CUserRegisterReq login;
    login.strServerIP = "127.0.0.1";
    login.nServerPort = 9000;
    EXPECT_EQ(sdk.SendNetworkMessage(54001, 7, Json(login).c_str()), 0);
    ASSERT_EQ(task.Accepted().size(), 2u);
    ExpectToGateway(0, 45356);
    EXPECT_EQ(MsgBodyHex(Sent(0)), "000000093132372E302E302E3100002328");
    // The message type on the outside is 35 for a carrier; the request's own type, 54001, travels
    // in its body.
    ExpectToGateway(1, 35);
    EXPECT_EQ(Carrier(1).m_nSeqNo, 7);
    EXPECT_EQ(Carrier(1).m_nMsgType, 54001);

    // A login text that does not decode still goes to the server; only the connect step is lost.
    orxtest::LogCapture log;
    EXPECT_EQ(sdk.SendNetworkMessage(54001, 8, "{\"strServerIP\":"), 0);
    ASSERT_EQ(task.Accepted().size(), 3u);
    ExpectToGateway(2, 35);
    EXPECT_STREQ(Carrier(2).m_strBody.c_str(), "{\"strServerIP\":");
    EXPECT_NE(log.Lines().find("JsonToOrxMsg to CQvfConnectServer Failed, 54001"), std::string::npos);
}

TEST_F(SdkFixture, CarriersHoldTextTypeSequenceSenderAndNoReplyFlag)
{
    EXPECT_EQ(sdk.SendNetworkMessage(54401, 3, "{}"), 0);
    EXPECT_EQ(sdk.SendNetworkMessageWithNoReply(54483, 0, "{}"), 0);
    ASSERT_EQ(task.Accepted().size(), 2u);
    // Length 2 and "{}", then the type (0xD481 is 54401), the sequence number 3, the sender 1 and
    // a final flag byte. The call without a reply differs in that flag, 01 instead of 00.
    EXPECT_EQ(MsgBodyHex(Sent(0)), "000000027B7D" "0000D481" "00000003" "00000001" "00");
    EXPECT_EQ(MsgBodyHex(Sent(1)), "000000027B7D" "0000D4D3" "00000000" "00000001" "01");
    EXPECT_TRUE(task.LastAppend());
}

TEST_F(SdkFixture, RefusedSendsFailAndLogNoToken)
{
    orxtest::LogCapture log;
    task.Refuse(true);
    EXPECT_EQ(sdk.SendNetworkMessage(54005, 4, "{\"strUserTokenID\":\"tok-Secret-1\"}"), -1);
    CUserRegisterReq login;
    login.strServerIP = "127.0.0.1";
    EXPECT_EQ(sdk.SendNetworkMessage(54001, 5, Json(login).c_str()), -1);
    // One call for the logout and one for the connect step. The login carrier would have been a
    // third.
    EXPECT_EQ(task.Calls(), 2); // the refused connect step stops the login
    const std::string lines = log.Lines();
    EXPECT_NE(lines.find("Send kvpCommonMsg Fail.Type:54005"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Send CQvfConnectServer Failed, 54001"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("tok-Secret"), std::string::npos) << lines;

    CKvPlayerSdk unsent; // no SDK task: nothing to send, nothing failed
    EXPECT_EQ(unsent.SendNetworkMessage(54401, 1, "{}"), 0);
}

TEST_F(SdkFixture, LoginReplyKeepsTheUserAndGivesTheGatewayItsToken)
{
    CUserRegisterRsp rsp;
    rsp.strUserDomainCode = "dom";
    rsp.strUserDomainName = "Domain";
    rsp.strUserTokenID = "tok";
    // Kept in a variable because the host must later receive this very text, not one encoded again
    // from the decoded reply.
    const std::string text = Json(rsp);
    sdk.OnMsgCallBack(54003, 2, text.c_str());
    EXPECT_EQ(sdk.GetUserBaseInfo().m_strUserTokenID, "tok");
    EXPECT_EQ(sdk.GetUserBaseInfo().m_strUserDomainName, "Domain");
    ASSERT_EQ(task.Accepted().size(), 1u);
    ExpectToGateway(0, 45399);
    // Two zero 32-bit values, then the token as length 3 and the bytes of "tok".
    EXPECT_EQ(MsgBodyHex(Sent(0)), "00000000" "00000000" "00000003746F6B");
    ASSERT_EQ(host.size(), 1u);
    EXPECT_EQ(host[0].type, 54003);
    EXPECT_EQ(host[0].seq, 2);
    EXPECT_EQ(host[0].json, text);
    EXPECT_EQ(host[0].user, &host);

    // A refused login or one that lacks a required member reaches the host and sends nothing.
    orxtest::RunLogInfo info;
    orxtest::LogCapture log;
    // A result code other than 0 marks the login as refused, even though the reply still holds a
    // token.
    rsp.nResultCode = 5;
    sdk.OnMsgCallBack(54003, 3, Json(rsp).c_str());
    sdk.OnMsgCallBack(54003, 4, "{\"strResultDescribe\":\"\"}");
    // Still the one token message from the accepted login, while the host count rises from 1 to 3.
    EXPECT_EQ(task.Accepted().size(), 1u);
    EXPECT_EQ(host.size(), 3u);
    const std::string lines = log.Lines();
    EXPECT_NE(lines.find("decode json to orx msg failed, msg type:CUserRegisterRsp"), std::string::npos) << lines;
    EXPECT_NE(lines.find("json to CUserRegisterRsp  or  regist Failed, 54003"), std::string::npos) << lines;
}

TEST_F(SdkFixture, InvitationsAreAnsweredUnlessTheyDoNotDecode)
{
    CNotifyUserJoinTalkback talk;
    // Above INT_MAX (2147483647), so the id has to stay unsigned on its way into the answer; as a
    // signed 32-bit value it would print as -294967296.
    talk.nMsgSessionID = 4000000000u;
    CNotifyInviteUserJoinMeeting meet;
    meet.nMsgSessionID = 12;
    sdk.OnMsgCallBack(54305, 20, Json(talk).c_str());
    sdk.OnMsgCallBack(54405, 21, Json(meet).c_str());
    // Cut off before the value, so there is no session id to answer with.
    sdk.OnMsgCallBack(54405, 22, "{\"nMsgSessionID\":");
    ASSERT_EQ(task.Accepted().size(), 2u);
    const CKvCommonMsg a = Carrier(0), b = Carrier(1);
    EXPECT_EQ(a.m_nMsgType, 54347);
    // The answer goes out with sequence number 0, not with the notice's own 20, and is marked as a
    // notification.
    EXPECT_EQ(a.m_nSeqNo, 0);
    EXPECT_TRUE(a.m_bNotify);
    EXPECT_STREQ(a.m_strBody.c_str(), "{\"nMsgSessionID\":4000000000}");
    EXPECT_EQ(b.m_nMsgType, 54483);
    EXPECT_STREQ(b.m_strBody.c_str(), "{\"nMsgSessionID\":12}");
    ASSERT_EQ(host.size(), 3u); // the notices themselves, the broken one included
    EXPECT_EQ(host[2].seq, 22);
}

TEST_F(SdkFixture, CryptoAnswersThatNeverReachTheHostAndTheBindingStep)
{
    // The user must be known before the query arrives, because the binding request takes its id
    // from here.
    CUserBaseInfo me;
    me.m_strUserID = "u1";
    sdk.SetUserBaseInfo(me);
    // 45433 and 45442 are the two answers kept from the host, the second even when its text is not
    // JSON. 45429 passes through.
    sdk.OnMsgCallBack(45433, -1, "{}");
    sdk.OnMsgCallBack(45442, -1, "not json");
    sdk.OnMsgCallBack(45429, -1, "{}");
    CCmMsgCtrlRsp query;
    query.m_nCtrlId = 8; // no user bound yet: bind the logged-in one
    sdk.OnMsgCallBack(45431, -1, Json(query).c_str());
    query.m_strParam = "u1"; // already bound: ready, and the host hears it first
    sdk.OnMsgCallBack(45431, -1, Json(query).c_str());
    // Five messages went in: two were held back and three passed on, and the SDK added 45427
    // itself. That one comes just before the 45431 that reports the bound user.
    ASSERT_EQ(host.size(), 4u);
    EXPECT_EQ(host[0].type, 45429);
    EXPECT_EQ(host[1].type, 45431);
    EXPECT_EQ(host[2].type, 45427);
    EXPECT_EQ(host[2].seq, -1);
    EXPECT_EQ(host[3].type, 45431);
    EXPECT_TRUE(sdk.IsCmReady());
    // The query without a user caused this one request; the query that already names u1 sends
    // nothing.
    ASSERT_EQ(task.Accepted().size(), 1u);
    EXPECT_EQ(Sent(0)->GetMsgType(), 45430);
    EXPECT_EQ(Sent(0)->GetDesMsgAddr().GetTaskType(), QVF_TASK_CRYPTO);
    // The first number is 6, not the 8 of the query. Two zeros follow, then the user id as length
    // 2 and "u1".
    EXPECT_EQ(MsgBodyHex(Sent(0)), "00000006" "00000000" "00000000" "000000027531");
}

TEST_F(SdkFixture, PlayPropertiesGoToOneSessionOrToEveryKnownSession)
{
    // Property 11 selects from this list by index, so the value 1 used below means "dev-b".
    sdk.SetAudioOutputDevices({"dev-a", "dev-b"});
    sdk.AddPlaySession(4);
    sdk.AddPlaySession(9);
    EXPECT_EQ(sdk.SetPlayProperty(5, 7, 2, 0), -1); // not a session: nothing sent
    EXPECT_EQ(sdk.SetPlayProperty(5, 9, 2, 0), 0);
    // Session -1 stands for every known session, here 4 and 9, so this single call sends two
    // messages.
    EXPECT_EQ(sdk.SetPlayProperty(11, -1, 1, 0), 0);
    // Property 13 is refused although sessions exist, and it adds nothing to the messages counted
    // below.
    EXPECT_EQ(sdk.SetPlayProperty(13, -1, 1, 0), -1);
    sdk.RemovePlaySession(4);
    EXPECT_EQ(sdk.SetPlayProperty(1, -1, 2, 0), 0);
    // One message from property 5, two from property 11, and one from property 1, which finds only
    // session 9 after 4 was removed.
    ASSERT_EQ(task.Accepted().size(), 4u);
    EXPECT_EQ(Sent(0)->GetMsgType(), 45280);
    EXPECT_EQ(MsgBodyHex(Sent(0)), "0000000900000002");
    // Session 4, then the device as a text of length 5: the property sends the name and not the
    // index.
    EXPECT_EQ(MsgBodyHex(Sent(1)), "0000000400000005" "6465762D62");
    EXPECT_EQ(MsgBodyHex(Sent(2)), "0000000900000005" "6465762D62");
    // The integer 2 arrives as 0x40000000, the single-precision bit pattern of 2.0.
    EXPECT_EQ(MsgBodyHex(Sent(3)), "0000000940000000");
    for (const COrxMsg *m : task.Accepted())
        EXPECT_EQ(m->GetDesMsgAddr().GetTaskType(), QVF_TASK_PLAY_CHAIN);
    task.Refuse(true);
    EXPECT_EQ(sdk.SetPlayProperty(0, 9, 1, 0), -1);
}

TEST_F(SdkFixture, GpsReportWithAndWithoutAFix)
{
    CUserBaseInfo me;
    // The token opens every report, as length 1 and the byte 0x74.
    me.m_strUserTokenID = "t";
    sdk.SetUserBaseInfo(me);
    CGpsInfo none; // every number negative, no time
    EXPECT_EQ(sdk.ReportGps(none), 0);
    CGpsInfo fix;
    fix.m_dLongitude = 1.5;
    fix.m_dLatitude = -3; // not known: 0
    fix.m_strCollectTime = "x";
    // Zero is a known speed: negative numbers are the ones taken as missing, so this one is sent.
    fix.m_dSpeed = 0;
    fix.m_nSignalGrades = 3;
    EXPECT_EQ(sdk.ReportGps(fix), 0);
    CGpsInfo timeOnly;
    timeOnly.m_strCollectTime = "x";
    EXPECT_EQ(sdk.ReportGps(timeOnly), 0);
    ASSERT_EQ(task.Accepted().size(), 3u);
    ExpectToGateway(0, 54262);
    // After the token comes a single 00: without any position data the report ends there.
    EXPECT_EQ(MsgBodyHex(Sent(0)), "00000000" "00000000" "0000000174" "00");
    // 01 announces the data. Longitude (0x3FF8000000000000 is 1.5) and latitude follow without
    // flags of their own. The optional values each start with a flag byte: the time "x" present,
    // one value absent, speed 0 present, signal grade 3 present, the last absent.
    EXPECT_EQ(MsgBodyHex(Sent(1)), "00000000" "00000000" "0000000174" "01"
                                   "3FF8000000000000" "0000000000000000" "010000000178" "00" "010000000000000000"
                                   "0100000003" "00");
    // A collect time alone is enough for the data part. Both coordinates are then written as 0,
    // and the remaining optional values shrink to their 00 flags.
    EXPECT_EQ(MsgBodyHex(Sent(2)), "00000000" "00000000" "0000000174" "01"
                                   "0000000000000000" "0000000000000000" "010000000178" "00" "00" "00" "00");
    orxtest::LogCapture log;
    task.Refuse(true);
    EXPECT_EQ(sdk.ReportGps(fix), -1);
    EXPECT_NE(log.Lines().find("Send CQvfGateway Failed, 54262"), std::string::npos);
}

// The capture start as the SDK builds it from the capture parameters, sent to its chain.
TEST_F(SdkFixture, CaptureStartFromTheCaptureParameters)
{
    struct CodecCase {
        int in, out;
    };
    // Inputs outside the table, such as 4 and -1, get 12, the same codec as input 2.
    for (const CodecCase &c : std::vector<CodecCase>{{0, 2}, {1, 3}, {2, 12}, {3, 1}, {4, 12}, {-1, 12}})
        EXPECT_EQ(QVF_MSG::CaptureAudioCodec(c.in), c.out) << c.in;
    // Bit 0x4 brings 0x4000 with it, so 0x4 becomes 0x4004.
    EXPECT_EQ(QVF_MSG::CaptureTypeFlags(0x4), 0x4004u);
    // 0x200, 0x400, 0x800 and 0x20000 are dropped, leaving 0x1, 0x2 and 0x2000, which make 0x2003.
    EXPECT_EQ(QVF_MSG::CaptureTypeFlags(0x1 | 0x2 | 0x200 | 0x400 | 0x800 | 0x2000 | 0x20000), 0x2003u);
    // 0x11FB has neither bit 0x4 nor a dropped bit, so it passes unchanged.
    EXPECT_EQ(QVF_MSG::CaptureTypeFlags(0x11FB), 0x11FBu);

    // Fields not set here keep their defaults, and some expected values below rest on those, such
    // as the 16000 sample rate.
    CCapParameters p;
    p.m_nCaptureID = 3;
    p.m_settings.m_nCameraIndex = 2;
    p.m_settings.m_nWidth = 1280;
    p.m_settings.m_nValue10 = 0x99;
    p.m_settings.m_lstWnd = {0x10, 0x20};
    p.m_settings.m_nAudioCodec = 2;
    p.m_settings.m_nAec = 1;
    p.m_settings.m_nAudioSwitch4 = 1;
    p.m_publishLayer.m_nBitRate = 512;
    p.m_publishLayer.m_nFrameRate = 15;
    p.m_publishLayer.m_nKeyFrameInterval = 2;
    p.m_publishLayer.m_nVideoCodec = 1;
    p.m_recordLayer.m_nKeyFrameInterval = 4;
    p.m_nValue3 = 0x77; // preview window
    p.m_nCaptureType = 0x5;
    p.m_nCaptureMedia = 2;
    p.m_strServerHost = "127.0.0.1";
    p.m_nServerPort = 554;
    p.m_nSeqNo = 41;
    p.m_nDispatch = 1;
    p.m_nEncrypt = 1;
    p.m_encrypt.m_nEncryptCallID = 66;
    const CStartAVCaptureReq r = QVF_MSG::MakeStartAVCaptureReq(p, "osd", "uuid-1");
    // The capture id also serves as the task id, so the request reaches the chain of capture 3.
    ASSERT_EQ(SendLocalRequest(&sender, r, p.m_nCaptureID), 0);
    ASSERT_EQ(task.Accepted().size(), 1u);
    EXPECT_EQ(Sent(0)->GetMsgType(), 45012);
    EXPECT_EQ(Sent(0)->GetDesMsgAddr().GetTaskType(), QVF_TASK_CAPTURE_CHAIN);
    EXPECT_EQ(Sent(0)->GetDesMsgAddr().GetTaskID(), 3);

    CStartAVCaptureReq got;
    ASSERT_EQ(QVF_MSG::DecodeOrxMsgBody(Sent(0), got), 0);
    EXPECT_EQ(got.m_nChainID, 3);
    EXPECT_EQ(got.m_stSettings.m_nVideoParam0, 2);
    EXPECT_EQ(got.m_stSettings.m_nWidth, 1280);
    EXPECT_EQ(got.m_stSettings.m_nVideoParam7, 9);
    EXPECT_EQ(got.m_stSettings.m_nAudioCodec, 12);
    EXPECT_EQ(got.m_stSettings.m_nSampleRate, 16000);
    EXPECT_EQ(got.m_stSettings.m_nAudioParam5, 8);
    EXPECT_EQ(got.m_stSettings.m_nAudioParam6, 1);
    EXPECT_EQ(got.m_stSettings.m_nAudioParam9, 1);
    EXPECT_STREQ(got.m_stSettings.m_strOsd.c_str(), "osd");
    EXPECT_EQ(got.m_stSettings.m_strVideoText.length(), 0u);
    // The number given in m_nValue10 comes out as a pointer with the same value.
    EXPECT_EQ(got.m_stSettings.m_pVideoHandle.m_ptr, reinterpret_cast<void *>(0x99));
    EXPECT_EQ(got.m_stSettings.m_lstFilterWnds, (std::vector<uint32_t>{0x10, 0x20}));
    // The parameter counts in units of 1024, so 512 becomes 524288 in the request.
    EXPECT_EQ(got.m_stPublishLayer.m_nBitRate, 512 * 1024);
    EXPECT_EQ(got.m_stPublishLayer.m_nFrameRate, 15);
    // Frame rate times key frame interval, less one: 15 * 2 - 1 = 29.
    EXPECT_EQ(got.m_stPublishLayer.m_nGopNum, 29);
    EXPECT_EQ(got.m_stPublishLayer.m_nLayerParam5, 10);
    EXPECT_EQ(got.m_stPublishLayer.m_nClockRate, 90000);
    EXPECT_EQ(got.m_stSubLayer.m_nGopNum, 99); // 25 fps, 4 s
    EXPECT_EQ(got.m_stSubLayer.m_nLayerParam5, 1);
    EXPECT_EQ(got.m_pPreviewWnd.m_ptr, reinterpret_cast<void *>(0x77));
    // No parameter asks for the preview directly; a preview window other than 0 turns it on.
    EXPECT_EQ(got.m_bEnableLocalPreview, 1);
    EXPECT_EQ(got.m_pWnd4.m_ptr, nullptr);
    // 0x5 contains bit 0x4, so CaptureTypeFlags adds 0x4000 and gives 0x4005.
    EXPECT_EQ(got.m_nCaptureType, 0x4005u);
    EXPECT_EQ(got.m_nMediaFlag, 2);
    EXPECT_STREQ(got.m_strServerIP.c_str(), "127.0.0.1");
    EXPECT_EQ(got.m_nServerPort, 554);
    EXPECT_STREQ(got.m_strUUID.c_str(), "uuid-1");
    EXPECT_EQ(got.m_nParam2, 41);
    EXPECT_EQ(got.m_nParam3, 1);
    EXPECT_EQ(got.m_nEncryptSessionID, 66u);

    // The call id 66 stays in p, so the 0 expected below shows that it is taken over only with
    // encryption on.
    p.m_nEncrypt = 0;
    p.m_nValue3 = 0;
    const CStartAVCaptureReq plain = QVF_MSG::MakeStartAVCaptureReq(p, "", "");
    EXPECT_EQ(plain.m_nEncryptSessionID, 0u);
    EXPECT_EQ(plain.m_bEnableLocalPreview, 0);

    // The level callback with its user value and the microphone's PCM callback with its user
    // value are real pointers: they reach the request whole.
    static int levelUser, pcmUser;
    // Functions and static variables merely supply genuine addresses here; nothing is called or
    // read through them. On a 64-bit build such an address can need more than 32 bits, so a detour
    // through int on the way would cut it.
    p.m_nValue2 = reinterpret_cast<intptr_t>(&QVF_MSG::MakeStartAVCaptureReq);
    // The same field held the preview window above; here it carries the level callback's user
    // value and still arrives in m_pPreviewWnd.
    p.m_nValue3 = reinterpret_cast<intptr_t>(&levelUser);
    p.m_nTrailing1 = reinterpret_cast<intptr_t>(&QVF_MSG::MakeReportGpsReq);
    p.m_nTrailing2 = reinterpret_cast<intptr_t>(&pcmUser);
    const CStartAVCaptureReq wide = QVF_MSG::MakeStartAVCaptureReq(p, "", "");
    EXPECT_EQ(wide.m_pWnd2.m_ptr, reinterpret_cast<void *>(&QVF_MSG::MakeStartAVCaptureReq));
    EXPECT_EQ(wide.m_pPreviewWnd.m_ptr, static_cast<void *>(&levelUser));
    EXPECT_EQ(wide.m_stSettings.m_pWnd.m_ptr, reinterpret_cast<void *>(&QVF_MSG::MakeReportGpsReq));
    EXPECT_EQ(wide.m_stSettings.m_pNotifyWnd.m_ptr, static_cast<void *>(&pcmUser));
}

} // namespace
