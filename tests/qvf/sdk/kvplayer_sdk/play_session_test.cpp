// The play sessions of the facade through the sending double: each mode's first step, the
// server's URL and media-address replies, the start request, stop, queued properties, the
// small per-session requests, and the callback rows that keep the capture's pending operations.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_media_msg.h"
#include "qvf/message/qvf_meeting_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/message/qvf_talkback_msg.h"
#include "qvf/message/qvf_trunk_msg.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_json.h"
#include "support/qvf_test_sender.h"
#include "sdk_host_calls.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using orxtest::FakeSendTask;
using orxtest::Json;

// The facade with its protected steps reachable and the capture property calls recorded.
class TestSdk : public CKvPlayerSdk {
public:
    using CKvPlayerSdk::CKvPlayerSdk;
    using CKvPlayerSdk::NoteJoinedMeeting;
    using CKvPlayerSdk::NoteKeepAliveMeeting;
    using CKvPlayerSdk::SeedPlaySessionID;
    using CKvPlayerSdk::StorePendingTalk;
    using CKvPlayerSdk::StorePendingTrunkSpeak;
    using CKvPlayerSdk::StorePendingTrunkSpeakCapture;
    bool SetCaptureProperty(int property, int value, intptr_t parameter, int captureId) override
    {
        captureProperties.push_back({property, value, static_cast<int>(parameter), captureId});
        return CKvPlayerSdk::SetCaptureProperty(property, value, parameter, captureId);
    }
    std::vector<std::vector<int>> captureProperties;
};

struct PlayFixture : public ::testing::Test {
    PlayFixture() : sender(&task), sdk(&sender)
    {
        sdk.SetCBFunc(&RecordHost, &host);
        CUserBaseInfo me;
        me.m_strUserID = "u1";
        me.m_strUserName = "me";
        me.m_strUserTokenID = "tok";
        sdk.SetUserBaseInfo(me);
    }

    std::size_t Count() const { return task.Accepted().size(); }
    const COrxMsg *Sent(std::size_t i) const { return task.Accepted().at(i); }
    const COrxMsg *Last() const { return task.Accepted().back(); }
    CKvCommonMsg Carrier(const COrxMsg *m) const
    {
        CKvCommonMsg c;
        EXPECT_EQ(m->GetMsgType(), 35);
        EXPECT_EQ(QVF_MSG::DecodeOrxMsgBody(m, c), 0);
        return c;
    }
    template <class T> T Body(const COrxMsg *m) const
    {
        T r;
        EXPECT_EQ(m->GetMsgType(), T::kMsgType);
        EXPECT_EQ(QVF_MSG::DecodeOrxMsgBody(m, r), 0);
        return r;
    }
    template <class T> T CarrierJson(const COrxMsg *m) const
    {
        T r;
        const CKvCommonMsg c = Carrier(m);
        EXPECT_EQ(c.m_nMsgType, T::kMsgType);
        EXPECT_EQ(orxtest::Decode(r, std::string(c.m_strBody.c_str())), 0) << c.m_strBody.c_str();
        return r;
    }
    static CPlayParams Params(int id, int mode, const std::string &url = "rtsp://127.0.0.1/live")
    {
        CPlayParams p;
        p.m_nSessionID = id;
        p.m_nPlayMode = mode;
        p.m_strUrl = url;
        return p;
    }
    bool Start(const CPlayParams &p) { return sdk.StartPlayMedia(&p); }
    template <class T> void Reply(const T &rec, long seq) { sdk.OnMsgCallBack(T::kMsgType, seq, Json(rec).c_str()); }
    void StartReply(int session, int code)
    {
        CStartPlayRsp r;
        r.m_nServiceSessionID = session;
        r.m_nCode = code;
        Reply(r, 0);
    }
    CStartPlayRsp HostStartReply(std::size_t i) const
    {
        EXPECT_EQ(host.at(i).type, 45005);
        CStartPlayRsp r;
        EXPECT_EQ(orxtest::Decode(r, host.at(i).json), 0);
        return r;
    }
    bool HasSession(int id) const
    {
        CPlayParams p;
        return sdk.GetPlaySessionParams(id, p);
    }

    FakeSendTask task{QVF_TASK_SDK, 1};
    CKvSdkSenderOf<FakeSendTask> sender;
    TestSdk sdk;
    std::vector<HostCall> host;
};

TEST_F(PlayFixture, SessionIdsStartAtOneAndWrap)
{
    EXPECT_EQ(sdk.GetPlaySession(), 1);
    EXPECT_EQ(sdk.GetPlaySession(), 2);
    sdk.SeedPlaySessionID(2147483647);
    EXPECT_EQ(sdk.GetPlaySession(), 1);
}

TEST_F(PlayFixture, DirectModesSendOneStartRequestWithTheirPlayType)
{
    struct Row {
        int mode, ts, playType;
    };
    const std::vector<Row> rows = {{1, 1, 1}, {1, 4, 1}, {3, 1, 3}, {4, 1, 4}, {5, 1, 5}, {7, 1, 7}, {11, 1, 1}};
    sdk.SetAudioOutputDevices({"spk-0", "spk-1"});
    int id = 1;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.mode);
        CPlayParams p = Params(id, r.mode, "file-" + std::to_string(id));
        p.m_nTSType = r.ts;
        p.m_nAudioOutputDevice = 1;
        p.m_pOption1 = 0x1234;
        p.m_pOption2 = 0x5678;
        ASSERT_TRUE(Start(p));
        const CStartPlayReq req = Body<CStartPlayReq>(Last());
        EXPECT_EQ(Last()->GetDesMsgAddr().GetTaskType(), QVF_TASK_PLAY_CHAIN);
        EXPECT_EQ(req.m_nServiceSessionID, id);
        EXPECT_EQ(req.m_nPlayType, r.playType);
        EXPECT_STREQ(req.m_strUrl.c_str(), p.m_strUrl.c_str());
        EXPECT_STREQ(req.m_strUUID.c_str(), "tok");
        EXPECT_STREQ(req.m_strAudioOutputDevice.c_str(), "spk-1");
        EXPECT_EQ(req.m_pUserData1.m_ptr, reinterpret_cast<void *>(0x1234));
        EXPECT_EQ(req.m_pUserData2.m_ptr, reinterpret_cast<void *>(0x5678));
        EXPECT_TRUE(HasSession(id));
        ++id;
    }
    EXPECT_EQ(Count(), rows.size());
    // "qznsec=" with nothing behind it is no encrypted media.
    ASSERT_TRUE(Start(Params(50, 1, "rtsp://h/x?qznsec=")));
    EXPECT_EQ(Last()->GetMsgType(), 45004);
}

TEST_F(PlayFixture, InvalidDuplicateAndUnsentStartsAreRefused)
{
    orxtest::LogCapture log;
    EXPECT_FALSE(sdk.StartPlayMedia(nullptr));
    EXPECT_FALSE(Start(Params(-1, 1)));
    ASSERT_TRUE(Start(Params(3, 1, "first")));
    EXPECT_FALSE(Start(Params(3, 4, "second")));
    CPlayParams kept;
    ASSERT_TRUE(sdk.GetPlaySessionParams(3, kept));
    EXPECT_EQ(kept.m_strUrl, "first");
    const std::string lines = log.Lines();
    for (const char *line : {"Invalid pParam.", "Invalid Session.", "Session has exists."})
        EXPECT_NE(lines.find(line), std::string::npos) << line;

    // A first step that does not leave: false, and the session is gone, whatever the mode.
    task.Refuse(true);
    int id = 10;
    for (int mode : {1, 0, 2, 6, 8, 9}) {
        SCOPED_TRACE(mode);
        EXPECT_FALSE(Start(Params(id, mode, "d-dev-ch-st")));
        EXPECT_FALSE(HasSession(id));
        ++id;
    }
    EXPECT_NE(log.Lines().find("Send CStartPlayReq to QVF_PLAY_SERVICE_MANAGER_TYPE failed"), std::string::npos);
    // A mobile terminal whose media-address request did not leave frees its id.
    CPlayParams mobile = Params(20, 1);
    mobile.m_nTSType = 2;
    EXPECT_FALSE(Start(mobile));
    EXPECT_FALSE(HasSession(20));
    task.Refuse(false);
    EXPECT_TRUE(Start(mobile));
    EXPECT_TRUE(host.empty());
}

TEST_F(PlayFixture, UrlModesAskTheServerFirst)
{
    CPlayParams user = Params(1, 8);
    user.m_strDomainCode = "dom";
    user.m_strUserTokenID = "their-token";
    ASSERT_TRUE(Start(user));
    const CGetMobileDynamicUrlReq u = CarrierJson<CGetMobileDynamicUrlReq>(Last());
    EXPECT_STREQ(u.domainCode.c_str(), "dom");
    EXPECT_STREQ(u.strUserTokenID.c_str(), "their-token");
    EXPECT_STREQ(u.tokenID.c_str(), "tok");

    CPlayParams meeting = Params(2, 9);
    meeting.m_strDomainCode = "mdom";
    meeting.m_nMeetingID = 77;
    ASSERT_TRUE(Start(meeting));
    const CGetMeetingURLReq m = CarrierJson<CGetMeetingURLReq>(Last());
    EXPECT_STREQ(m.strMeetingDomainCode.c_str(), "mdom");
    EXPECT_EQ(m.nMeetingID, 77u);
    EXPECT_STREQ(m.strUserTokenID.c_str(), "tok");

    for (int mode : {2, 6}) {
        CPlayParams rec = Params(mode + 1, mode, "");
        rec.m_strDomainCode = "rdom";
        rec.m_nRecordID = 900 + mode;
        ASSERT_TRUE(Start(rec));
        const CPlaybackCTSReq r = CarrierJson<CPlaybackCTSReq>(Last());
        EXPECT_STREQ(r.serviceUrl.strDomainCode.c_str(), "rdom");
        EXPECT_EQ(r.serviceUrl.strDeviceCode.length(), 0u);
        EXPECT_EQ(r.unRecordId, static_cast<uint32_t>(900 + mode));
        EXPECT_STREQ(r.strUserTokenID.c_str(), "tok");
    }

    // Mode 0: the service twice, the second without its stream code, each with its own number.
    const std::size_t before = Count();
    ASSERT_TRUE(Start(Params(9, 0, "dom-dev-ch-main")));
    ASSERT_EQ(Count(), before + 2);
    const CGetDynamicUrlCTSReq first = CarrierJson<CGetDynamicUrlCTSReq>(Sent(before));
    const CGetDynamicUrlCTSReq second = CarrierJson<CGetDynamicUrlCTSReq>(Sent(before + 1));
    EXPECT_STREQ(first.serviceUrl.strStreamCode.c_str(), "main");
    EXPECT_STREQ(second.serviceUrl.strChannelCode.c_str(), "ch");
    EXPECT_EQ(second.serviceUrl.strStreamCode.length(), 0u);
    EXPECT_NE(Carrier(Sent(before)).m_nSeqNo, Carrier(Sent(before + 1)).m_nSeqNo);
    CPlayParams stored;
    ASSERT_TRUE(sdk.GetPlaySessionParams(9, stored));
    EXPECT_EQ(stored.m_nUrlSeqNo, Carrier(Sent(before)).m_nSeqNo);
    EXPECT_EQ(stored.m_nSubUrlSeqNo, Carrier(Sent(before + 1)).m_nSeqNo);
    EXPECT_EQ(stored.m_nPendingUrlReplies, 2);
    for (int id = 1; id <= 9; ++id)
        EXPECT_EQ(Count(), before + 2);
}

// Mode 0 plays once both URL replies are in, in either order; a failed sub URL still plays.
TEST_F(PlayFixture, LiveServicePlaysAfterBothUrlReplies)
{
    struct Case {
        const char *name;
        bool subFirst;
        int subCode;
        const char *subUrl;
    };
    const std::vector<Case> cases = {
        {"main then sub", false, 0, "rtsp://h/sub"},
        {"sub then main", true, 0, "rtsp://h/sub"},
        {"failed sub", true, 7, ""},
    };
    int id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = Count();
        ASSERT_TRUE(Start(Params(id, 0, "d-dev-ch-st")));
        const int mainSeq = Carrier(Sent(before)).m_nSeqNo, subSeq = Carrier(Sent(before + 1)).m_nSeqNo;
        CGetDynamicUrlSTCRsp mainRsp, subRsp;
        mainRsp.strDynamicUrl = "rtsp://h/main";
        subRsp.strDynamicUrl = "rtsp://h/sub";
        subRsp.nResultCode = c.subCode;
        Reply(c.subFirst ? subRsp : mainRsp, c.subFirst ? subSeq : mainSeq);
        EXPECT_EQ(Count(), before + 2); // one reply: nothing starts yet
        Reply(c.subFirst ? mainRsp : subRsp, c.subFirst ? mainSeq : subSeq);
        ASSERT_EQ(Count(), before + 3);
        const CStartPlayReq req = Body<CStartPlayReq>(Last());
        EXPECT_STREQ(req.m_strUrl.c_str(), "rtsp://h/main");
        EXPECT_STREQ(req.m_strParam1.c_str(), c.subUrl);
        EXPECT_EQ(req.m_nPlayType, 1);
        ++id;
    }
    EXPECT_TRUE(host.empty()); // the URL replies are the SDK's own

    // A failed main URL ends the session with 45005 and 1780900051; the sub reply then
    // matches nothing and reaches the host.
    const std::size_t before = Count();
    ASSERT_TRUE(Start(Params(id, 0, "d-dev-ch-st")));
    const int mainSeq = Carrier(Sent(before)).m_nSeqNo, subSeq = Carrier(Sent(before + 1)).m_nSeqNo;
    CGetDynamicUrlSTCRsp failed;
    failed.nResultCode = 5;
    failed.strResultDescribe = "no such camera";
    Reply(failed, mainSeq);
    ASSERT_EQ(host.size(), 1u);
    EXPECT_EQ(host[0].seq, mainSeq);
    const CStartPlayRsp made = HostStartReply(0);
    EXPECT_EQ(made.m_nServiceSessionID, id);
    EXPECT_EQ(made.m_nCode, 1780900051);
    EXPECT_STREQ(made.m_strResult.c_str(), "no such camera");
    EXPECT_FALSE(HasSession(id));
    Reply(CGetDynamicUrlSTCRsp(), subSeq);
    ASSERT_EQ(host.size(), 2u);
    EXPECT_EQ(host[1].type, 384);
    EXPECT_EQ(Count(), before + 2);
}

TEST_F(PlayFixture, RecordingUserAndMeetingUrlRepliesStartTheirPlay)
{
    struct Case {
        const char *name;
        int mode, kind;
        std::function<void(PlayFixture &, long)> reply;
        int playType;
        const char *url, *subUrl;
    };
    auto userReply = [](bool sub, bool desktop) {
        return [sub, desktop](PlayFixture &f, long seq) {
            CGetMobileDynamicUrlRsp r;
            r.dynamicUrl = "rtsp://h/main";
            if (sub)
                r.subDynamicUrl = COrxString("rtsp://h/sub");
            if (desktop)
                r.desktopDynamicUrl = COrxString("rtsp://h/desk");
            f.Reply(r, seq);
        };
    };
    auto meetingReply = [](PlayFixture &f, long seq) {
        CGetMeetingURLRsp r;
        r.strMeetingHdUrl = "rtsp://h/hd";
        r.strMeetingSdUrl = "rtsp://h/sd";
        f.Reply(r, seq);
    };
    auto playbackReply = [](PlayFixture &f, long seq) {
        CPlaybackSTCRsp r;
        r.playbackUrlInfo.strPlaybackUrl = "rtsp://h/rec";
        f.Reply(r, seq);
    };
    const std::vector<Case> cases = {
        {"playback", 2, 0, playbackReply, 3, "rtsp://h/rec", ""},
        {"download", 6, 0, playbackReply, 7, "rtsp://h/rec", ""},
        {"user main", 8, 0, userReply(true, false), 1, "rtsp://h/main", "rtsp://h/sub"},
        {"user sub", 8, 1, userReply(true, false), 1, "rtsp://h/sub", ""},
        {"user sub missing", 8, 1, userReply(false, false), 1, "", ""},
        {"user desktop", 8, 2, userReply(false, true), 1, "rtsp://h/desk", ""},
        {"meeting hd", 9, 0, meetingReply, 1, "rtsp://h/hd", ""},
        {"meeting sd", 9, 1, meetingReply, 1, "rtsp://h/sd", ""},
    };
    int id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CPlayParams p = Params(id, c.mode, "");
        p.m_nStreamKind = c.kind;
        ASSERT_TRUE(Start(p));
        const int seq = Carrier(Last()).m_nSeqNo;
        const std::size_t before = Count();
        c.reply(*this, seq);
        ASSERT_EQ(Count(), before + 1);
        const CStartPlayReq req = Body<CStartPlayReq>(Last());
        EXPECT_EQ(req.m_nServiceSessionID, id);
        EXPECT_EQ(req.m_nPlayType, c.playType);
        EXPECT_STREQ(req.m_strUrl.c_str(), c.url);
        EXPECT_STREQ(req.m_strParam1.c_str(), c.subUrl);
        // A second copy of the reply finds no waiting session and goes to the host.
        c.reply(*this, seq);
        EXPECT_EQ(Count(), before + 1);
        ++id;
    }
    EXPECT_EQ(host.size(), cases.size());

    // Failed replies end their session with 1780900051 and the server's text.
    host.clear();
    CPlayParams p = Params(100, 9, "");
    ASSERT_TRUE(Start(p));
    CGetMeetingURLRsp failed;
    failed.nResultCode = 3;
    failed.strResultDescribe = "gone";
    Reply(failed, Carrier(Last()).m_nSeqNo);
    ASSERT_EQ(host.size(), 1u);
    EXPECT_EQ(HostStartReply(0).m_nCode, 1780900051);
    EXPECT_FALSE(HasSession(100));
}

TEST_F(PlayFixture, MobileTerminalsPlayAtTheAddressTheServerGives)
{
    CGetMediaAddrInfo addr;
    addr.m_strDomainCode = "mdom";
    addr.m_nID = 5;
    addr.m_nType = 2;
    CPlayParams p = Params(7, 1);
    p.m_nTSType = 3;
    ASSERT_TRUE(Start(p));
    EXPECT_EQ(Carrier(Last()).m_nSeqNo, 7);
    CGetMobileDeviceMediaAddrReq req = CarrierJson<CGetMobileDeviceMediaAddrReq>(Last());
    EXPECT_STREQ(req.strUserTokenID.c_str(), "tok");
    EXPECT_STREQ(req.strUserName.c_str(), "me");
    EXPECT_FALSE(req.mobileDeviceInfo.IsPresent());
    sdk.SetServerMediaAddr(addr);
    p.m_nSessionID = 8;
    p.m_nPlayMode = 5; // a LAN peer keeps its own address
    p.m_strServerIp = "10.0.0.9";
    ASSERT_TRUE(Start(p));
    req = CarrierJson<CGetMobileDeviceMediaAddrReq>(Last());
    ASSERT_TRUE(req.mobileDeviceInfo.IsPresent());
    EXPECT_STREQ(req.mobileDeviceInfo.Get().m_strDomainCode.c_str(), "mdom");
    EXPECT_EQ(req.mobileDeviceInfo.Get().m_nID, 5);

    CGetMobileDeviceMediaAddrRsp ok;
    ok.strIP = "127.0.0.5";
    ok.nPort = 9012;
    ok.strPassServerIP = "127.0.0.6";
    ok.nPassServerPort = 9013;
    for (int id : {7, 8}) {
        Reply(ok, id);
        const CStartPlayReq start = Body<CStartPlayReq>(Last());
        EXPECT_EQ(start.m_nServiceSessionID, id);
        EXPECT_EQ(start.m_nPlayType, id == 7 ? 8 : 5);
        EXPECT_STREQ(start.m_strServerIP.c_str(), id == 7 ? "127.0.0.5" : "10.0.0.9");
        EXPECT_EQ(start.m_nServerPort, 9012);
        EXPECT_STREQ(start.m_strNatIP.c_str(), "127.0.0.6");
        EXPECT_EQ(start.m_nNatPort, 9013);
    }
    ASSERT_EQ(host.size(), 2u); // the replies themselves
    EXPECT_EQ(host[0].type, 585);

    // A failure: first the made-up start reply, then the 585 itself.
    host.clear();
    p.m_nSessionID = 9;
    ASSERT_TRUE(Start(p));
    CGetMobileDeviceMediaAddrRsp failed;
    failed.nResultCode = 4;
    failed.strResultDescribe = "offline";
    Reply(failed, 9);
    ASSERT_EQ(host.size(), 2u);
    EXPECT_EQ(HostStartReply(0).m_nCode, 1780900005);
    EXPECT_STREQ(HostStartReply(0).m_strResult.c_str(), "offline");
    EXPECT_EQ(host[1].type, 585);
    EXPECT_FALSE(HasSession(9));
}

// A reply that completes a session whose start request then cannot reach the chain: the session
// is gone and the host, waiting for a start reply, gets one that says so (the address reply of a
// mobile terminal still follows it).
TEST_F(PlayFixture, AStartThatCannotReachTheChainAfterAReplyIsReportedToTheHost)
{
    struct Case {
        const char *name;
        CPlayParams params;
        std::function<void(PlayFixture &, long)> reply;
        std::vector<long> hostTypes;
    };
    CPlayParams meeting = Params(1, 9, "");
    CPlayParams live = Params(2, 0, "dom-dev-ch-st");
    CPlayParams mobile = Params(3, 1);
    mobile.m_nTSType = 2;
    const std::vector<Case> cases = {
        {"meeting url", meeting,
         [](PlayFixture &f, long seq) {
             CGetMeetingURLRsp r;
             r.strMeetingHdUrl = "rtsp://h/hd";
             f.Reply(r, seq);
         },
         {45005}},
        {"live service, both urls", live,
         [](PlayFixture &f, long seq) {
             CGetDynamicUrlSTCRsp r;
             r.strDynamicUrl = "rtsp://h/sub";
             f.sdk.OnMsgCallBack(r.kMsgType, seq + 1, Json(r).c_str()); // the sub URL's number follows
             f.task.Refuse(true);
             r.strDynamicUrl = "rtsp://h/main";
             f.Reply(r, seq);
         },
         {45005}},
        {"mobile address", mobile,
         [](PlayFixture &f, long seq) {
             CGetMobileDeviceMediaAddrRsp r;
             r.strIP = "127.0.0.5";
             f.Reply(r, seq);
         },
         {45005, 585}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        task.Refuse(false);
        host.clear();
        ASSERT_TRUE(Start(c.params));
        const long seq = Carrier(Sent(Count() - (c.params.m_nPlayMode == 0 ? 2 : 1))).m_nSeqNo;
        task.Refuse(true);
        c.reply(*this, seq);
        EXPECT_FALSE(HasSession(c.params.m_nSessionID));
        ASSERT_EQ(host.size(), c.hostTypes.size());
        for (std::size_t i = 0; i < host.size(); ++i)
            EXPECT_EQ(host[i].type, c.hostTypes[i]);
        const CStartPlayRsp r = HostStartReply(0);
        EXPECT_EQ(r.m_nServiceSessionID, c.params.m_nSessionID);
        EXPECT_EQ(r.m_nCode, 1780900002);
        EXPECT_STREQ(r.m_strResult.c_str(), "moudle communicate Fail.");
    }
    task.Refuse(false);
}

TEST_F(PlayFixture, PropertiesWaitForTheStartReplyAndFollowItInOrder)
{
    ASSERT_TRUE(Start(Params(1, 1)));
    ASSERT_TRUE(Start(Params(2, 1)));
    const std::size_t before = Count();
    EXPECT_EQ(sdk.SetPlayProperty(5, 1, 40, 0), 0);
    EXPECT_EQ(sdk.SetPlayProperty(3, 1, 1, 0), 0);
    EXPECT_EQ(sdk.SetPlayProperty(0, 1, 60, 0), 0);
    EXPECT_EQ(sdk.SetPlayProperty(5, 2, 10, 0), 0);
    EXPECT_EQ(sdk.SetPlayProperty(5, 99, 10, 0), -1);
    EXPECT_EQ(Count(), before);
    StartReply(1, 0);
    ASSERT_EQ(Count(), before + 3);
    EXPECT_EQ(Sent(before)->GetMsgType(), 45280);
    EXPECT_EQ(Sent(before + 1)->GetMsgType(), 45419);
    EXPECT_EQ(Sent(before + 2)->GetMsgType(), 45022);
    EXPECT_EQ(Body<CSetBrightnessReq>(Sent(before)).m_nBrightness, 40);
    // Started now: a property goes at once.
    EXPECT_EQ(sdk.SetPlayProperty(4, 1, 2, 0), 0);
    EXPECT_EQ(Count(), before + 4);
    // A failed start drops the session and its queue: never sent.
    StartReply(2, 9);
    EXPECT_FALSE(HasSession(2));
    EXPECT_EQ(Count(), before + 4);
    ASSERT_EQ(host.size(), 2u); // both start replies reach the host

    // Global audio off: every session muted, and a new one starts without audio.
    const std::size_t mid = Count();
    sdk.SetGlobalAudioStat(0);
    ASSERT_EQ(Count(), mid + 1);
    const CAudioCtrlReq mute = Body<CAudioCtrlReq>(Last());
    EXPECT_EQ(mute.m_nServiceSessionID, 1);
    EXPECT_EQ(mute.m_nCtrlType, 2);
    EXPECT_EQ(mute.m_nValue, 1);
    EXPECT_EQ(sdk.GetGlobalAudioStat(), 0);
    ASSERT_TRUE(Start(Params(3, 1)));
    EXPECT_EQ(Body<CStartPlayReq>(Last()).m_nAudioEnable, 0);
    sdk.SetGlobalAudioStat(1);
    EXPECT_EQ(Body<CAudioCtrlReq>(Sent(Count() - 1)).m_nValue, 0);
}

TEST_F(PlayFixture, StopSendsTheStopAndKeepsWhatCouldNotBeStopped)
{
    EXPECT_EQ(sdk.StopPlayBySessionID(5), 1);
    EXPECT_EQ(sdk.StopPlayBySessionID(-1), 0);
    EXPECT_EQ(Count(), 0u);
    for (int id : {1, 2, 3})
        ASSERT_TRUE(Start(Params(id, 1)));
    sdk.SetPlayProperty(5, 1, 1, 0); // queued
    EXPECT_EQ(sdk.StopPlayBySessionID(1), 0);
    const CStopPlayReq stop = Body<CStopPlayReq>(Last());
    EXPECT_EQ(stop.m_nServiceSessionID, 1);
    EXPECT_EQ(stop.m_nBxnSessionID, -1);
    EXPECT_FALSE(HasSession(1));
    task.Refuse(true);
    EXPECT_EQ(sdk.StopPlayBySessionID(2), 1);
    EXPECT_EQ(sdk.StopPlayBySessionID(-1), 0);
    EXPECT_EQ(sdk.GetPlaySessionIds(), (std::vector<int>{2, 3})); // still there to stop later
    task.Refuse(false);
    EXPECT_EQ(sdk.StopAllPlay(), 0);
    EXPECT_TRUE(sdk.GetPlaySessionIds().empty());

    // The chain's stop reply removes a session as well, and reaches the host.
    ASSERT_TRUE(Start(Params(4, 1)));
    CStopPlayRsp stopped;
    stopped.m_nServiceSessionID = 4;
    Reply(stopped, 0);
    EXPECT_FALSE(HasSession(4));
    ASSERT_EQ(host.size(), 1u);
    EXPECT_EQ(host[0].type, 45011);
}

TEST_F(PlayFixture, SmallRequestsNeedAKnownSessionAndAHandOver)
{
    orxtest::TempDir dir;
    const std::string shot = dir.Path() + "/made/here/shot.jpg";
    struct Op {
        const char *name;
        std::function<bool(TestSdk &)> call;
        int type;
    };
    const std::vector<Op> ops = {
        {"snapshot", [&shot](TestSdk &s) { return s.SnapShot(6, shot.c_str()); }, 45020},
        {"media info", [](TestSdk &s) { return s.GetMediaInfo(6); }, 45002},
        {"rotate", [](TestSdk &s) { return s.SetVideoRotate(6); }, 45395},
    };
    for (const Op &op : ops) {
        SCOPED_TRACE(op.name);
        EXPECT_FALSE(op.call(sdk)); // no session 6 yet
    }
    ASSERT_TRUE(Start(Params(6, 1)));
    for (const Op &op : ops) {
        SCOPED_TRACE(op.name);
        task.Refuse(false);
        EXPECT_TRUE(op.call(sdk));
        EXPECT_EQ(Last()->GetMsgType(), op.type);
        EXPECT_EQ(Last()->GetDesMsgAddr().GetTaskType(), QVF_TASK_PLAY_CHAIN);
        task.Refuse(true);
        EXPECT_FALSE(op.call(sdk));
    }
    struct stat st;
    EXPECT_EQ(stat((dir.Path() + "/made/here").c_str(), &st), 0);
    EXPECT_TRUE(sdk.GetMediaInfo(-1));
    EXPECT_TRUE(sdk.SetPlayDebugFlag(6, 1, 2, 3));
    EXPECT_FALSE(sdk.SetPlayDebugFlag(7, 1, 2, 3));
}

// The capture's start reply: queued previews follow a success; a dispatching capture releases
// its operation's request or fails it.
TEST_F(PlayFixture, CaptureStartReplyReleasesThePendingOperation)
{
    CCapParameters cap;
    cap.m_nSeqNo = 31;
    sdk.SetCurrentCaptureParams(cap);
    CTalkParams talk;
    sdk.StorePendingTalk(talk);
    sdk.SetCaptureProperty(15, 1, 0x51, 1);
    sdk.SetCaptureProperty(15, 1, 0x52, 1);
    sdk.captureProperties.clear();

    struct Case {
        const char *name;
        int dispatch, result;
        bool reachesHost;
        int sentType;   // carrier sent to the server, 0 none
        int hostType;   // made-up reply to the host, 0 none
    };
    const std::vector<Case> cases = {
        {"dispatch, started", 1, 0, false, 54301, 0},
        {"dispatch, result 1", 1, 1, true, 0, 0},
        {"dispatch, failed", 1, 5, false, 0, 54303},
        {"plain, failed", 0, -3, true, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sdk.SetCurrentServiceType(SDK_OPERATION_START_TALKBACK);
        host.clear();
        const std::size_t before = Count();
        CStartAVCaptureRsp rsp;
        rsp.m_nResultCode = c.result;
        rsp.m_nSeqNo = 31;
        rsp.m_nNeedDispatch = c.dispatch;
        rsp.m_nCaptureScmID = 1;
        Reply(rsp, 31);
        if (c.sentType) {
            ASSERT_EQ(Count(), before + 1);
            EXPECT_EQ(Carrier(Last()).m_nMsgType, c.sentType);
            EXPECT_EQ(Carrier(Last()).m_nSeqNo, 31);
        } else {
            EXPECT_EQ(Count(), before);
        }
        std::vector<long> types;
        for (const HostCall &h : host)
            types.push_back(h.type);
        std::vector<long> want;
        if (c.hostType)
            want.push_back(c.hostType);
        if (c.reachesHost)
            want.push_back(45013);
        EXPECT_EQ(types, want);
    }
    // The queued previews went with the first (successful) reply only, in order.
    ASSERT_EQ(sdk.captureProperties.size(), 2u);
    EXPECT_EQ(sdk.captureProperties[0], (std::vector<int>{15, 1, 0x51, 1}));
    EXPECT_EQ(sdk.captureProperties[1], (std::vector<int>{15, 1, 0x52, 1}));
}

template <class T> std::string Coded(int code)
{
    T r;
    r.nResultCode = code;
    return Json(r);
}

TEST_F(PlayFixture, FailedStartsAndJoinsStopTheCaptureOfTheirOwnOperation)
{
    struct Row {
        int type;
        SDK_OPERATION_TYPE op;
        std::string failed, ok;
    };
    const std::vector<Row> rows = {
        {54303, SDK_OPERATION_START_TALKBACK, Coded<CStartTalkbackRsp>(9), Coded<CStartTalkbackRsp>(0)},
        {54309, SDK_OPERATION_JOIN_TALKBACK, Coded<CJoinTalkbackRsp>(9), Coded<CJoinTalkbackRsp>(0)},
        {54403, SDK_OPERATION_START_MEETING, Coded<CStartMeetingRsp>(9), Coded<CStartMeetingRsp>(0)},
        {54409, SDK_OPERATION_JOIN_MEETING, Coded<CJoinMeetingRsp>(9), Coded<CJoinMeetingRsp>(0)},
        {55447, SDK_OPERATION_TRUNK_SPEAK, Coded<CStartTrunkChannelSpeakRsp>(9), Coded<CStartTrunkChannelSpeakRsp>(0)}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.type);
        for (const Row &other : rows) {
            sdk.SetCurrentServiceType(other.op);
            host.clear();
            sdk.OnMsgCallBack(r.type, 1, r.failed.c_str());
            EXPECT_EQ(sdk.GetCurrentServiceType(), other.op == r.op ? SDK_OPERATION_NONE : other.op);
            ASSERT_EQ(host.size(), 1u);
        }
        sdk.SetCurrentServiceType(r.op);
        sdk.OnMsgCallBack(r.type, 1, r.ok.c_str());
        sdk.OnMsgCallBack(r.type, 1, "{not json");
        EXPECT_EQ(sdk.GetCurrentServiceType(), r.op);
    }
}

TEST_F(PlayFixture, KeepAliveRepliesReachTheHostOnlyWhenTheJoinedMeetingIsGone)
{
    sdk.NoteJoinedMeeting("mdom", 4);
    struct Row {
        int code;
        const char *keepAliveDomain;
        int keepAliveId;
        bool reaches;
    };
    const std::vector<Row> rows = {
        {0, "mdom", 4, false},          {1720310003, "mdom", 4, true}, {1720410017, "mdom", 4, true},
        {1720410017, "other", 4, false}, {1720310003, "mdom", 5, false}, {55, "mdom", 4, false},
    };
    for (const Row &r : rows) {
        sdk.NoteKeepAliveMeeting(r.keepAliveDomain, r.keepAliveId);
        host.clear();
        CMeetingKeepAliveRsp rsp;
        rsp.nResultCode = r.code;
        Reply(rsp, 3);
        EXPECT_EQ(host.size(), r.reaches ? 1u : 0u) << r.code << " " << r.keepAliveDomain << " " << r.keepAliveId;
    }
    host.clear();
    sdk.OnMsgCallBack(55270, 3, "broken");
    EXPECT_EQ(host.size(), 1u);
}

TEST_F(PlayFixture, SpeakRightStartsTheCaptureOrSendsTheSpeech)
{
    CStartTrunkChannelSpeakInfo speak;
    speak.m_strDomainCode = "tdom";
    speak.m_nTrunkChannelID = 3;
    CCapParameters cap; // asks for its address first: no chain starts here
    cap.m_nSeqNo = 61;
    sdk.StorePendingTrunkSpeakCapture(cap);
    struct Case {
        const char *name;
        const char *json;
        int needCapture;
        std::vector<long> host;
        int carrier;
        SDK_OPERATION_TYPE after;
    };
    const std::vector<Case> cases = {
        {"broken", "{oops", 1, {55447, 55443}, 0, SDK_OPERATION_NONE},
        {"refused", "{\"nResultCode\":4,\"strResultDescribe\":\"busy\"}", 1, {55447}, 0, SDK_OPERATION_NONE},
        {"granted, no capture", "{\"nResultCode\":0,\"strResultDescribe\":\"\"}", 0, {}, 55445, SDK_OPERATION_TRUNK_SPEAK},
        {"granted, capture", "{\"nResultCode\":0,\"strResultDescribe\":\"\"}", 1, {55443}, 584, SDK_OPERATION_TRUNK_SPEAK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        speak.m_nNeedCapture = c.needCapture;
        sdk.StorePendingTrunkSpeak(speak);
        sdk.SetCurrentServiceType(SDK_OPERATION_TRUNK_SPEAK);
        host.clear();
        const std::size_t before = Count();
        sdk.OnMsgCallBack(55443, 61, c.json);
        std::vector<long> types;
        for (const HostCall &h : host)
            types.push_back(h.type);
        EXPECT_EQ(types, c.host);
        if (c.carrier) {
            ASSERT_EQ(Count(), before + 1);
            EXPECT_EQ(Carrier(Last()).m_nMsgType, c.carrier);
            EXPECT_EQ(Carrier(Last()).m_nSeqNo, 61);
        } else {
            EXPECT_EQ(Count(), before);
        }
        EXPECT_EQ(sdk.GetCurrentServiceType(), c.after);
    }
}

TEST_F(PlayFixture, CaptureMediaAddressStartsItOrGivesAMadeUpCaptureReply)
{
    CCapParameters cap;
    cap.m_nSeqNo = 70;
    cap.m_nCaptureID = 2;
    cap.m_nDispatch = 1;
    sdk.SetCurrentCaptureParams(cap);
    CGetMobileDeviceMediaAddrRsp failed;
    failed.nResultCode = 8;
    Reply(failed, 70);
    ASSERT_EQ(host.size(), 1u);
    EXPECT_EQ(host[0].type, 45013);
    EXPECT_EQ(host[0].seq, 70);
    CStartAVCaptureRsp made;
    ASSERT_EQ(orxtest::Decode(made, host[0].json), 0);
    EXPECT_EQ(made.m_nResultCode, 1780900005);
    EXPECT_STREQ(made.m_strResultDsc.c_str(), "get capture stream push addr fail.");
    EXPECT_EQ(made.m_nSeqNo, 70);
    EXPECT_EQ(made.m_nCaptureScmID, 2);
    EXPECT_EQ(made.m_nNeedDispatch, 1);
    EXPECT_EQ(made.m_nMediaFlag, 0);
    // With an operation pending, that operation's reply instead.
    host.clear();
    sdk.SetCurrentServiceType(SDK_OPERATION_JOIN_MEETING);
    Reply(failed, 70);
    ASSERT_EQ(host.size(), 1u);
    EXPECT_EQ(host[0].type, 54409);
}

TEST_F(PlayFixture, CallbackLogLinesHideSecrets)
{
    orxtest::RunLogInfo info;
    orxtest::LogCapture log;
    sdk.OnMsgCallBack(384, 5,
                      "{\"nResultCode\":0,\"strResultDescribe\":\"\",\"strDynamicUrl\":"
                      "\"rtsp://admin:pw-Secret@127.0.0.1/x?qznsec=val-Secret\",\"m_DevProtocolType\":0,"
                      "\"strUserTokenID\":\"tok-Secret\"}");
    ASSERT_TRUE(Start(Params(1, 1, "rtsp://u:pass-Secret@127.0.0.1/y")));
    const std::string lines = log.Lines();
    EXPECT_NE(lines.find("on msg callback: msgtype:384, seqno:5"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("Secret"), std::string::npos) << lines;
    EXPECT_EQ(host.size(), 1u);
}

} // namespace
