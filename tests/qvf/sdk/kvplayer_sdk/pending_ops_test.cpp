// The operations that take the capture over, through the sending double and replies handed to
// the callback entry as the SDK task would: a capture started for a talk-back, a talk-back join
// or a meeting join asks for its media address (584) under the operation's number and the
// request follows the chain's start reply; failures reach the host as the operation's error
// reply; the trunk speech in its three steps; leaving releases only the leaver's own capture and
// forgets the media address; the meeting keep-alive names the meeting held, on the idle
// routine's replaced clock.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "qvf/sdk/kvplayer_sdk/sdk_task.h"

#include "platform/desklock/desk_lock.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "support/qvf_test_sender.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct HostReply {
    long type, seq;
    std::string json;
};

void RecordReply(long type, long seq, char *json, void *user)
{
    static_cast<std::vector<HostReply> *>(user)->push_back({type, seq, json});
}

struct PendingOpsFixture : public ::testing::Test {
    PendingOpsFixture()
    {
        CUserBaseInfo user;
        user.m_strUserName = "Judge";
        user.m_strUserDomainCode = "dom";
        user.m_strUserTokenID = "tok-1";
        sdk.SetUserBaseInfo(user);
        sdk.SetCBFunc(&RecordReply, &host);
        CCapParameters capture; // asks for its media address first
        capture.m_nCaptureMedia = 3;
        sdk.SetTalkBackCapturePara(capture);
        sdk.SetMeetingCapturePara(capture);
    }
    // The carriers sent so far: type, number, text.
    std::vector<HostReply> Sent() const
    {
        std::vector<HostReply> out;
        for (const COrxMsg *m : task.Accepted()) {
            CKvCommonMsg c;
            EXPECT_EQ(QVF_MSG::DecodeOrxMsgBody(m, c), 0);
            out.push_back({c.m_nMsgType, c.m_nSeqNo, c.m_strBody.c_str()});
        }
        return out;
    }
    // The capture chain's start reply for a capture started on an operation's behalf.
    void ChainStarted(int seq, int code)
    {
        CStartAVCaptureRsp rsp;
        rsp.m_nResultCode = code;
        rsp.m_nSeqNo = seq;
        rsp.m_nNeedDispatch = 1;
        rsp.m_nCaptureScmID = 1;
        COrxString json;
        ASSERT_EQ(EncodeMsgToJson(rsp, json), 0);
        sdk.OnMsgCallBack(CStartAVCaptureRsp::kMsgType, seq, json.c_str());
    }
    // A running capture, as far as a stop can tell: its media mask.
    void CaptureRuns(SDK_OPERATION_TYPE holder)
    {
        CCapParameters p;
        p.m_nCaptureMedia = 3;
        sdk.SetCurrentCaptureParams(p);
        sdk.SetCurrentServiceType(holder);
    }
    bool CaptureStopped() const { return sdk.GetCurrentCaptureParams().m_nCaptureMedia == 0; }
    // Whether the address request of a mobile terminal's play names the media server.
    bool NextMobilePlayNamesTheMediaServer()
    {
        CPlayParams play;
        play.m_nSessionID = sdk.GetPlaySession();
        play.m_nTSType = 2;
        EXPECT_TRUE(sdk.StartPlayMedia(&play));
        const HostReply ask = Sent().back();
        EXPECT_EQ(ask.type, 584);
        return ask.json.find("mobileDeviceInfo") != std::string::npos;
    }

    orxtest::FakeSendTask task{QVF_TASK_SDK, 1};
    CKvSdkSenderOf<orxtest::FakeSendTask> sender{&task};
    CKvPlayerSdk sdk{&sender};
    std::vector<HostReply> host;
};

struct TakeCase {
    const char *name;
    std::function<int(CKvPlayerSdk &, int)> call;
    SDK_OPERATION_TYPE op;
    int request, errorReply;
};

const std::vector<TakeCase> &TakeCases()
{
    static const std::vector<TakeCase> cases = {
        {"start talk-back",
         [](CKvPlayerSdk &s, int n) {
             CTalkParams p;
             p.m_nNeedCapture = 1;
             return s.StartTalking(n, p);
         },
         SDK_OPERATION_START_TALKBACK, 54301, 54303},
        {"join talk-back", [](CKvPlayerSdk &s, int n) { return s.JudgeJoinTalking(n, {"tb", 7, 1}, 1, 0); },
         SDK_OPERATION_JOIN_TALKBACK, 54307, 54309},
        {"join meeting",
         [](CKvPlayerSdk &s, int n) {
             CJoinMeetingInfo j;
             j.m_strMeetingDomainCode = "md";
             j.m_nMeetingID = 9;
             return s.JoinMeeting(n, j);
         },
         SDK_OPERATION_JOIN_MEETING, 54407, 54409},
    };
    return cases;
}

TEST_F(PendingOpsFixture, CaptureFirstThenTheRequestUnderTheSameNumber)
{
    for (const TakeCase &c : TakeCases()) {
        SCOPED_TRACE(c.name);
        task.Refuse(false);
        const std::size_t before = task.Accepted().size();
        host.clear();
        EXPECT_EQ(c.call(sdk, 21), 0);
        EXPECT_EQ(sdk.GetCurrentServiceType(), c.op);
        // Only the capture's address request left, under the operation's number.
        std::vector<HostReply> sent = Sent();
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().type, 584);
        EXPECT_EQ(sent.back().seq, 21);
        EXPECT_EQ(sdk.GetCurrentCaptureParams().m_nDispatch, 1);

        ChainStarted(21, 0);
        sent = Sent();
        ASSERT_EQ(sent.size(), before + 2);
        EXPECT_EQ(sent.back().type, c.request);
        EXPECT_EQ(sent.back().seq, 21);
        EXPECT_NE(sent.back().json.find("tok-1"), std::string::npos) << sent.back().json;
        EXPECT_TRUE(host.empty()); // the chain's reply stays with the SDK

        // The same operation again, and the chain fails: the host hears of it as the
        // operation's failure; nothing goes to the server.
        EXPECT_EQ(c.call(sdk, 22), 0);
        ChainStarted(22, -1);
        EXPECT_EQ(Sent().size(), before + 3);
        ASSERT_EQ(host.size(), 1u);
        EXPECT_EQ(host[0].type, c.errorReply);
        EXPECT_EQ(host[0].seq, 22);
        EXPECT_NE(host[0].json.find("1780900004"), std::string::npos) << host[0].json;
        EXPECT_EQ(sdk.GetCurrentServiceType(), SDK_OPERATION_NONE);
    }
}

TEST_F(PendingOpsFixture, CaptureThatCannotStartOrARequestThatCannotLeaveFailsTheOperation)
{
    for (const TakeCase &c : TakeCases()) {
        SCOPED_TRACE(c.name);
        // The address request is refused: the capture did not start.
        host.clear();
        task.Refuse(true);
        EXPECT_EQ(c.call(sdk, 31), -1);
        ASSERT_EQ(host.size(), 1u);
        EXPECT_EQ(host[0].type, c.errorReply);
        EXPECT_EQ(host[0].seq, 31);
        EXPECT_NE(host[0].json.find("1780900004"), std::string::npos) << host[0].json;
        EXPECT_NE(host[0].json.find("start capture fail."), std::string::npos) << host[0].json;
        EXPECT_EQ(sdk.GetCurrentServiceType(), SDK_OPERATION_NONE);

        // The capture started, the request is refused.
        task.Refuse(false);
        host.clear();
        EXPECT_EQ(c.call(sdk, 32), 0);
        task.Refuse(true);
        ChainStarted(32, 0);
        ASSERT_EQ(host.size(), 1u);
        EXPECT_EQ(host[0].type, c.errorReply);
        EXPECT_EQ(host[0].seq, 32);
        EXPECT_NE(host[0].json.find("1780900002"), std::string::npos) << host[0].json;
        EXPECT_EQ(sdk.GetCurrentServiceType(), SDK_OPERATION_NONE);
    }
}

TEST_F(PendingOpsFixture, DeclinedInvitationsAndAMeetingStartSendAtOnceAndStartNoCapture)
{
    CaptureRuns(SDK_OPERATION_TRUNK_SPEAK);
    EXPECT_EQ(sdk.JudgeJoinTalking(41, {"tb", 7, 1}, 0, 0), 0);
    EXPECT_EQ(sdk.GetCurrentServiceType(), SDK_OPERATION_TRUNK_SPEAK); // no chain asked for anything
    EXPECT_EQ(sdk.JoinMeeting(42, {"md", 9, "", "", 0, 0, 1}), 0);
    CMeetingInfo meeting;
    meeting.m_nNeedCapture = 1;
    EXPECT_EQ(sdk.StartMeeting(43, meeting), 0);
    EXPECT_EQ(sdk.GetCurrentServiceType(), SDK_OPERATION_START_MEETING);
    const std::vector<HostReply> sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].type, 54307);
    EXPECT_EQ(sent[0].seq, 41);
    EXPECT_NE(sent[0].json.find("\"nIsAgree\":0"), std::string::npos);
    EXPECT_EQ(sent[1].type, 54407);
    EXPECT_NE(sent[1].json.find("\"nIsAgree\":0"), std::string::npos);
    EXPECT_EQ(sent[2].type, 54401);
    EXPECT_EQ(sent[2].seq, 43);
    EXPECT_TRUE(host.empty());
}

TEST_F(PendingOpsFixture, TrunkSpeechTakesItsThreeSteps)
{
    CCapParameters capture;
    capture.m_nCaptureMedia = 1;
    // With the capture: right, capture (under the request's number), speech.
    EXPECT_EQ(sdk.StartTrunkChannelSpeak(51, {"tc", 42, 1}, capture), 0);
    EXPECT_EQ(sdk.GetCurrentServiceType(), SDK_OPERATION_TRUNK_SPEAK);
    sdk.OnMsgCallBack(55443, 51, "{\"nResultCode\":0,\"strResultDescribe\":\"\"}");
    ChainStarted(51, 0);
    std::vector<HostReply> sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].type, 55441);
    EXPECT_EQ(sent[1].type, 584);
    EXPECT_EQ(sent[1].seq, 51);
    EXPECT_EQ(sent[2].type, 55445);
    EXPECT_EQ(sent[2].seq, 51);
    EXPECT_EQ(sent[2].json,
              "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-1\",\"strTrunkChannelDomainCode\":\"tc\","
              "\"nTrunkChannelID\":42}");
    ASSERT_EQ(host.size(), 1u); // the right reaches the host; the chain's reply does not
    EXPECT_EQ(host[0].type, 55443);
    EXPECT_EQ(sdk.GetCurrentCaptureParams().m_nCaptureMedia, 1);

    // Without the capture the speech follows the right at once, and the host never sees it.
    host.clear();
    EXPECT_EQ(sdk.StartTrunkChannelSpeak(52, {"tc", 43, 0}, capture), 0);
    sdk.OnMsgCallBack(55443, 52, "{\"nResultCode\":0,\"strResultDescribe\":\"\"}");
    sent = Sent();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[3].type, 55441);
    EXPECT_EQ(sent[4].type, 55445);
    EXPECT_EQ(sent[4].seq, 52);
    EXPECT_TRUE(host.empty());

    // A refused right is the speech's failure, under its number.
    EXPECT_EQ(sdk.StartTrunkChannelSpeak(53, {"tc", 44, 0}, capture), 0);
    sdk.OnMsgCallBack(55443, 53, "{\"nResultCode\":77,\"strResultDescribe\":\"busy\"}");
    ASSERT_EQ(host.size(), 1u);
    EXPECT_EQ(host[0].type, 55447);
    EXPECT_EQ(host[0].seq, 53);
    EXPECT_NE(host[0].json.find("busy"), std::string::npos);
    EXPECT_EQ(sdk.GetCurrentServiceType(), SDK_OPERATION_NONE);
}

TEST_F(PendingOpsFixture, ASpeakRightThatCannotLeaveFailsWithoutTouchingTheCapture)
{
    CaptureRuns(SDK_OPERATION_JOIN_MEETING);
    task.Refuse(true);
    EXPECT_EQ(sdk.StartTrunkChannelSpeak(61, {"tc", 42, 1}, CCapParameters()), -1);
    ASSERT_EQ(host.size(), 1u);
    EXPECT_EQ(host[0].type, 55447);
    EXPECT_EQ(host[0].seq, 61);
    EXPECT_NE(host[0].json.find("1780900002"), std::string::npos);
    EXPECT_FALSE(CaptureStopped());
}

TEST_F(PendingOpsFixture, LeavingReleasesOnlyTheLeaversCaptureAndForgetsTheMediaAddress)
{
    struct Row {
        const char *name;
        std::function<int(CKvPlayerSdk &)> leave;
        SDK_OPERATION_TYPE holder;
        bool releases;
    };
    const CTrunkChannelBaseInfo channel{"tc", 42};
    const CMeetingBaseInfo meeting{"md", 9};
    const std::vector<Row> rows = {
        {"quit talk-back, started", [](CKvPlayerSdk &s) { return s.QuitTalking(1, {"tb", 7}); },
         SDK_OPERATION_START_TALKBACK, true},
        {"quit talk-back, joined", [](CKvPlayerSdk &s) { return s.QuitTalking(1, {"tb", 7}); },
         SDK_OPERATION_JOIN_TALKBACK, true},
        {"quit talk-back, trunk speech holds", [](CKvPlayerSdk &s) { return s.QuitTalking(1, {"tb", 7}); },
         SDK_OPERATION_TRUNK_SPEAK, false},
        {"stop speech", [channel](CKvPlayerSdk &s) { return s.StopTrunkChannelSpeak(1, channel); },
         SDK_OPERATION_TRUNK_SPEAK, true},
        {"stop speech, talk-back holds", [channel](CKvPlayerSdk &s) { return s.StopTrunkChannelSpeak(1, channel); },
         SDK_OPERATION_START_TALKBACK, false},
        {"quit meeting, started", [meeting](CKvPlayerSdk &s) { return s.QuitMeeting(1, meeting); },
         SDK_OPERATION_START_MEETING, true},
        {"quit meeting, joined", [meeting](CKvPlayerSdk &s) { return s.QuitMeeting(1, meeting); },
         SDK_OPERATION_JOIN_MEETING, true},
        {"quit meeting, nothing holds", [meeting](CKvPlayerSdk &s) { return s.QuitMeeting(1, meeting); },
         SDK_OPERATION_NONE, false},
        {"end meeting, talk-back holds", [meeting](CKvPlayerSdk &s) { return s.StopMeeting(1, meeting); },
         SDK_OPERATION_JOIN_TALKBACK, false},
        {"end meeting", [meeting](CKvPlayerSdk &s) { return s.StopMeeting(1, meeting); },
         SDK_OPERATION_START_MEETING, true},
    };
    CGetMediaAddrInfo addr;
    addr.m_strDomainCode = "mdom";
    addr.m_nID = 3;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        sdk.SetServerMediaAddr(addr);
        CaptureRuns(r.holder);
        EXPECT_EQ(r.leave(sdk), 0);
        EXPECT_EQ(CaptureStopped(), r.releases);
        EXPECT_EQ(sdk.GetCurrentServiceType(), r.releases ? SDK_OPERATION_NONE : r.holder);
        EXPECT_FALSE(NextMobilePlayNamesTheMediaServer());
    }
    // The address is named while it is known.
    sdk.SetServerMediaAddr(addr);
    EXPECT_TRUE(NextMobilePlayNamesTheMediaServer());
}

int g_locked = 0;
int ReadLock() { return g_locked; }

// The keep-alive as the SDK task's idle routine sends it, every 5 s on a clock moved by hand.
struct KeepAliveFixture : public PendingOpsFixture {
    KeepAliveFixture()
    {
        m_prevClock = TuSetClockSource(&clock);
        m_prevProbe = DeskLockSetProbe(&ReadLock);
        idle.SetSdk(&sdk);
        idle.OnIdle();
    }
    ~KeepAliveFixture() override
    {
        idle.SetSdk(nullptr);
        DeskLockSetProbe(m_prevProbe);
        TuSetClockSource(m_prevClock);
    }
    // The keep-alives sent while the idle routine passes every 20 ms for ms.
    std::vector<HostReply> Run(int ms)
    {
        const std::size_t before = task.Accepted().size();
        for (int t = 0; t < ms; t += 20) {
            clock.AdvanceMs(20);
            idle.OnIdle();
        }
        std::vector<HostReply> out;
        const std::vector<HostReply> sent = Sent();
        for (std::size_t i = before; i < sent.size(); ++i)
            if (sent[i].type == 55268)
                out.push_back(sent[i]);
        return out;
    }
    void StartReply(const char *domain, int id)
    {
        const std::string json = std::string("{\"nResultCode\":0,\"strResultDescribe\":\"\",\"strMeetingDomainCode\":\"") +
                                 domain + "\",\"nMeetingID\":" + std::to_string(id) + "}";
        sdk.OnMsgCallBack(54403, 1, json.c_str());
    }

    CManualClockSource clock{2000000};
    CTTask idle;

private:
    ITuClockSource *m_prevClock;
    DeskLockProbe m_prevProbe;
};

const char *const kMeetingGone = "{\"nResultCode\":1720310003,\"strResultDescribe\":\"gone\"}";

TEST_F(KeepAliveFixture, NamesTheStartedMeetingOnceItsReplyNamedIt)
{
    CMeetingInfo info;
    info.m_strMeetingDomainCode = "md";
    ASSERT_EQ(sdk.StartMeeting(1, info), 0);
    EXPECT_TRUE(Run(20000).empty()); // the start has not named its meeting yet

    StartReply("md", 77);
    ASSERT_EQ(host.size(), 1u); // the start reply itself
    host.clear();
    std::vector<HostReply> alive = Run(10000);
    ASSERT_EQ(alive.size(), 2u);
    EXPECT_EQ(alive[0].json, "{\"strMeetingDomainCode\":\"md\",\"nMeetingID\":77,\"strUserTokenID\":\"tok-1\","
                             "\"strUserDomainCode\":\"dom\"}");
    EXPECT_GT(alive[1].seq, alive[0].seq); // the SDK's own numbers
    EXPECT_EQ(alive[1].seq, sdk.GetSeqNo() - 1);

    // "Meeting gone" for the meeting held reaches the host.
    sdk.OnMsgCallBack(55270, alive[1].seq, kMeetingGone);
    ASSERT_EQ(host.size(), 1u);
    EXPECT_EQ(host[0].type, 55270);

    // Left: no keep-alive, and a late answer for it is the SDK's.
    host.clear();
    sdk.QuitMeeting(2, {"md", 77});
    EXPECT_TRUE(Run(20000).empty());
    sdk.OnMsgCallBack(55270, 5, kMeetingGone);
    EXPECT_TRUE(host.empty());
}

TEST_F(KeepAliveFixture, NamesTheJoinedMeetingAndDropsAnswersForAnEarlierOne)
{
    CJoinMeetingInfo a;
    a.m_strMeetingDomainCode = "ma";
    a.m_nMeetingID = 5;
    a.m_nNeedCapture = 0;
    ASSERT_EQ(sdk.JoinMeeting(1, a), 0);
    std::vector<HostReply> alive = Run(5000);
    ASSERT_EQ(alive.size(), 1u);
    EXPECT_NE(alive[0].json.find("\"strMeetingDomainCode\":\"ma\",\"nMeetingID\":5"), std::string::npos);

    // The user moves to another meeting before the answer for the first comes back.
    CJoinMeetingInfo b = a;
    b.m_strMeetingDomainCode = "mb";
    b.m_nMeetingID = 6;
    ASSERT_EQ(sdk.JoinMeeting(2, b), 0);
    sdk.OnMsgCallBack(55270, alive[0].seq, kMeetingGone);
    EXPECT_TRUE(host.empty());
    alive = Run(5000);
    ASSERT_EQ(alive.size(), 1u);
    EXPECT_NE(alive[0].json.find("\"strMeetingDomainCode\":\"mb\",\"nMeetingID\":6"), std::string::npos);
    sdk.OnMsgCallBack(55270, alive[0].seq, kMeetingGone);
    EXPECT_EQ(host.size(), 1u);

    // A declined invitation to a third meeting changes nothing.
    CJoinMeetingInfo c = a;
    c.m_strMeetingDomainCode = "mc";
    c.m_nIsAgree = 0;
    ASSERT_EQ(sdk.JoinMeeting(3, c), 0);
    sdk.SetCurrentServiceType(SDK_OPERATION_JOIN_MEETING); // no chain runs: the decline reset it
    alive = Run(5000);
    ASSERT_EQ(alive.size(), 1u);
    EXPECT_NE(alive[0].json.find("\"strMeetingDomainCode\":\"mb\""), std::string::npos);
}

} // namespace
