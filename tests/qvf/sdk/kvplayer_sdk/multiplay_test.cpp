// The multi-record playback of the SDK task on a clock moved by hand: the items' URL requests
// and replies, the timeline range, sessions opened and stopped at the items' boundaries through
// the real facade (its sends recorded), seek, pause, mute and speed passed to the running
// sessions, and the record requests of the facade.
#include "qvf/sdk/kvplayer_sdk/sdk_task.h"

#include "platform/desklock/desk_lock.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_media_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/message/qvf_sdk_requests.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_record.h"
#include "support/qvf_test_hex.h"
#include "support/qvf_test_json.h"
#include "support/qvf_test_sender.h"
#include "sdk_host_calls.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using orxtest::FakeSendTask;

int Unlocked() { return 0; }

class MultiFixture : public ::testing::Test {
protected:
    MultiFixture() : clock(7000000), sender(&sendTask), sdk(&sender)
    {
        m_prevClock = TuSetClockSource(&clock);
        m_prevProbe = DeskLockSetProbe(&Unlocked);
        sdk.SetCBFunc(&RecordHost, &host);
        CUserBaseInfo me;
        me.m_strUserID = "u1";
        me.m_strUserTokenID = "tok";
        sdk.SetUserBaseInfo(me);
        task.SetTaskType(CTTask::SDK_TASK_TYPE);
        task.SetTaskID(CTTask::SDK_TASK_ID);
        task.SetSdk(&sdk);
        task.OnIdle(); // the idle routine's periods start here
    }
    ~MultiFixture() override
    {
        task.SetSdk(nullptr);
        DeskLockSetProbe(m_prevProbe);
        TuSetClockSource(m_prevClock);
    }

    // Passes of the idle routine every 20 ms for ms.
    void Run(int ms)
    {
        for (int t = 0; t < ms; t += 20) {
            clock.AdvanceMs(20);
            task.OnIdle();
        }
    }
    // A message to the task as the node delivers it.
    int Deliver(int type, const std::string &body)
    {
        COrxMsg *m = QVF_MSG::NewRecordMsg(body.size(), type, QVF_TASK_PLAY_CHAIN, 1,
                                           QVF_MSG::ServiceAddr(QVF_TASK_SDK, 0));
        if (!body.empty())
            std::memcpy(m->GetMessageBodyPtr(), body.data(), body.size());
        const int rc = task.OnOrxServiceMessage(m);
        ORX::FreeOrxMsg(m);
        return rc;
    }
    template <class T> std::string Body(const T &rec) { return orxtest::FromHex(orxtest::BodyHex(rec)); }
    // The server's URL reply for a recording of seconds length.
    void UrlReply(int seq, const char *url, int seconds, int code = 0)
    {
        CPlaybackSTCRsp rsp;
        rsp.nResultCode = code;
        rsp.playbackUrlInfo.strPlaybackUrl = url;
        CPlaybackTimeSpan span;
        span.strStartTime = "2026-03-01 23:59:30";
        const int end = (23 * 60 + 59) * 60 + 30 + seconds; // past midnight from 30 s on
        char text[40];
        std::snprintf(text, sizeof text, "2026-03-0%d %02d:%02d:%02d", end >= 86400 ? 2 : 1, end % 86400 / 3600,
                      end % 3600 / 60, end % 60);
        span.strEndTime = text;
        rsp.playbackUrlInfo.playbackTimeInfo.push_back(span);
        CKvCommonMsg carrier;
        carrier.m_nMsgType = 419;
        carrier.m_nSeqNo = seq;
        carrier.m_strBody = orxtest::Json(rsp).c_str();
        EXPECT_EQ(Deliver(35, Body(carrier)), 0);
    }
    void StopNotice(int session)
    {
        CStopPlayRsp stop;
        stop.m_nServiceSessionID = session;
        EXPECT_EQ(Deliver(45011, Body(stop)), 0);
    }
    // The chain's start answer: the session's properties go at once afterwards.
    void Started(int session)
    {
        CStartPlayRsp r;
        r.m_nServiceSessionID = session;
        sdk.OnMsgCallBack(r.kMsgType, -1, orxtest::Json(r).c_str());
    }
    static CPlayBackPara Item(int mode, int offset, int recordId, const std::string &url = "", int end = 0)
    {
        CPlayBackPara p;
        p.m_nPlayMode = mode;
        p.m_nTimelineOffset = offset;
        p.m_nRecordID = recordId;
        p.m_strUrl = url;
        p.m_nEndTime = end;
        p.m_strDomainCode = "dom1";
        return p;
    }
    // Sent messages from index from on of type.
    std::vector<const COrxMsg *> SentOfType(int type, std::size_t from = 0) const
    {
        std::vector<const COrxMsg *> out;
        for (std::size_t i = from; i < sendTask.Accepted().size(); ++i)
            if (sendTask.Accepted()[i]->GetMsgType() == type)
                out.push_back(sendTask.Accepted()[i]);
        return out;
    }
    template <class T> static T Decoded(const COrxMsg *m)
    {
        T r;
        EXPECT_EQ(QVF_MSG::DecodeOrxMsgBody(m, r), 0);
        return r;
    }
    std::vector<HostCall> HostOfType(long type) const
    {
        std::vector<HostCall> out;
        for (const HostCall &c : host)
            if (c.type == type)
                out.push_back(c);
        return out;
    }
    int SessionOf(std::size_t index) const
    {
        const std::list<CPlayBackPara> items = task.GetPlaybackItems();
        return index < items.size() ? std::next(items.begin(), static_cast<long>(index))->m_nSessionID : -2;
    }
    int RecordSecondOf(int session) const
    {
        CPlayParams p;
        return sdk.GetPlaySessionParams(session, p) ? p.m_nStartTime : -1;
    }

    CManualClockSource clock;
    ITuClockSource *m_prevClock = nullptr;
    DeskLockProbe m_prevProbe = nullptr;
    FakeSendTask sendTask{QVF_TASK_SDK, 1};
    CKvSdkSenderOf<FakeSendTask> sender;
    CKvPlayerSdk sdk;
    CTTask task;
    std::vector<HostCall> host;
};

TEST_F(MultiFixture, RecordingsByIdGetTheirUrlsThenPlayAtTheirBoundaries)
{
    ASSERT_EQ(task.StartMultiPlayback({Item(2, 0, 11), Item(2, 30, 12)}), 0);
    const std::vector<const COrxMsg *> requests = SentOfType(35);
    ASSERT_EQ(requests.size(), 2u);
    const CKvCommonMsg first = Decoded<CKvCommonMsg>(requests[0]);
    const CKvCommonMsg second = Decoded<CKvCommonMsg>(requests[1]);
    EXPECT_EQ(first.m_nMsgType, 418);
    EXPECT_EQ(second.m_nMsgType, 418);
    EXPECT_EQ(second.m_nSeqNo, first.m_nSeqNo + 1);
    CPlaybackCTSReq req;
    ASSERT_EQ(orxtest::Decode(req, std::string(second.m_strBody.c_str())), 0);
    EXPECT_EQ(req.unRecordId, 12u);
    EXPECT_STREQ(req.strUserTokenID.c_str(), "tok");
    EXPECT_STREQ(req.serviceUrl.strDomainCode.c_str(), "dom1");

    // Nothing moves while the URLs are out; the first reply opens the item at the clock's 0.
    UrlReply(first.m_nSeqNo, "rtsp://127.0.0.1/a", 60);
    EXPECT_TRUE(HostOfType(45017).empty());
    const int s1 = SessionOf(0);
    ASSERT_GT(s1, 0);
    EXPECT_EQ(RecordSecondOf(s1), 0);
    EXPECT_EQ(SentOfType(45004).size(), 1u);
    UrlReply(second.m_nSeqNo, "rtsp://127.0.0.1/b", 60);
    ASSERT_EQ(HostOfType(45017).size(), 1u);
    EXPECT_EQ(HostOfType(45017)[0].json, "{\"m_nServiceSessionID\":0,\"m_nStartTime\":30,\"m_nEndTime\":90}");
    EXPECT_EQ(HostOfType(45017)[0].seq, -1);
    EXPECT_TRUE(HostOfType(419).empty()); // both replies were the items' own
    const std::list<CPlayBackPara> items = task.GetPlaybackItems();
    EXPECT_EQ(items.back().m_strUrl, "rtsp://127.0.0.1/b");
    EXPECT_EQ(items.back().m_nRecordDuration, 60);
    EXPECT_EQ(items.back().m_nEndTime, 60);

    // At 30 the second item opens at its first second; the first keeps running.
    Run(29000);
    EXPECT_EQ(SessionOf(1), -1);
    Run(1600);
    const int s2 = SessionOf(1);
    ASSERT_GT(s2, 0);
    EXPECT_EQ(RecordSecondOf(s2), 0);
    const CStartPlayReq start = Decoded<CStartPlayReq>(SentOfType(45004).back());
    EXPECT_STREQ(start.m_strUrl.c_str(), "rtsp://127.0.0.1/b");
    EXPECT_TRUE(SentOfType(45010).empty());

    // At 60 the first item's session stops; its id stays until the stop notice, which the
    // host never sees.
    Run(30000);
    ASSERT_EQ(SentOfType(45010).size(), 1u);
    EXPECT_EQ(Decoded<CStopPlayReq>(SentOfType(45010)[0]).m_nServiceSessionID, s1);
    EXPECT_EQ(SessionOf(0), s1);
    StopNotice(s1);
    EXPECT_EQ(SessionOf(0), -1);
    EXPECT_TRUE(HostOfType(45011).empty());

    // The play-time notices went out about every 100 ms and never passed the timeline's end.
    const std::vector<HostCall> times = HostOfType(45016);
    ASSERT_GT(times.size(), 550u);
    EXPECT_EQ(times.back().json, "{\"m_nServiceSessionID\":0,\"m_nPlayTime\":60,\"m_bVideoTime\":true}");
    Run(40000);
    EXPECT_EQ(HostOfType(45016).back().json, "{\"m_nServiceSessionID\":0,\"m_nPlayTime\":90,\"m_bVideoTime\":true}");
    EXPECT_EQ(task.GetMultiPlaybackPosition(), 90);

    // A seek to 50 opens the first item at its second 50 and moves the second item's session
    // to its second 20.
    StopNotice(s2);
    ASSERT_EQ(task.SetMultiPlaybackTime(50), 0);
    const int again1 = SessionOf(0), again2 = SessionOf(1);
    ASSERT_GT(again1, 0);
    ASSERT_GT(again2, 0);
    EXPECT_EQ(RecordSecondOf(again1), 50);
    EXPECT_EQ(RecordSecondOf(again2), 20);

    // Stop forgets everything and stops what runs.
    const std::size_t before = SentOfType(45010).size();
    ASSERT_EQ(task.StopMultiPlayback(), 0);
    EXPECT_EQ(SentOfType(45010).size(), before + 2);
    EXPECT_TRUE(task.GetPlaybackItems().empty());
    const std::size_t notices = host.size();
    Run(1000);
    EXPECT_EQ(host.size(), notices);
}

TEST_F(MultiFixture, RepliesThatAreNotTheItemsOwnReachTheHostAfterTheRange)
{
    // No playback at all: a range of zeros, then the reply unchanged.
    UrlReply(77, "rtsp://127.0.0.1/x", 10);
    ASSERT_EQ(host.size(), 2u);
    EXPECT_EQ(host[0].type, 45017);
    EXPECT_EQ(host[0].json, "{\"m_nServiceSessionID\":0,\"m_nStartTime\":0,\"m_nEndTime\":0}");
    EXPECT_EQ(host[1].type, 419);
    EXPECT_EQ(host[1].seq, 77);

    // An item whose reply failed leaves the timeline; one whose reply does not decode waits.
    host.clear();
    ASSERT_EQ(task.StartMultiPlayback({Item(2, 0, 1), Item(2, 10, 2), Item(3, 5, 3, "rtsp://127.0.0.1/c", 20)}), 0);
    const std::vector<const COrxMsg *> requests = SentOfType(35);
    ASSERT_EQ(requests.size(), 2u);
    const int seq1 = Decoded<CKvCommonMsg>(requests[0]).m_nSeqNo;
    const int seq2 = Decoded<CKvCommonMsg>(requests[1]).m_nSeqNo;
    CKvCommonMsg broken;
    broken.m_nMsgType = 419;
    broken.m_nSeqNo = seq2;
    broken.m_strBody = "{\"nResultCode\":0";
    EXPECT_EQ(Deliver(35, Body(broken)), 0);
    EXPECT_EQ(task.GetPlaybackItems().size(), 3u);
    UrlReply(seq1, "", 0, 1780900051);
    EXPECT_EQ(task.GetPlaybackItems().size(), 2u);
    EXPECT_TRUE(HostOfType(45017).empty()); // the second item still waits
    UrlReply(seq2, "rtsp://127.0.0.1/b", 15);
    ASSERT_EQ(HostOfType(45017).size(), 1u);
    EXPECT_EQ(HostOfType(45017)[0].json, "{\"m_nServiceSessionID\":0,\"m_nStartTime\":10,\"m_nEndTime\":25}");
    EXPECT_TRUE(HostOfType(419).empty());
}

TEST_F(MultiFixture, EmptyListsAndSpeedsOfZeroAreRefused)
{
    orxtest::RunLogInfo info;
    orxtest::LogCapture log;
    EXPECT_EQ(task.StartMultiPlayback({}), -1);
    EXPECT_NE(log.Lines().find("Play back list is null."), std::string::npos);
    Run(1000);
    EXPECT_TRUE(host.empty());
    EXPECT_EQ(task.SetMultiPlaybackSpeed(0), -1);
    EXPECT_EQ(task.SetMultiPlaybackSpeed(-2), -1);
    // Without a task the facade's start answers -1 and the rest 0.
    EXPECT_EQ(sdk.StartMultiPlayback({Item(3, 0, 1, "u", 5)}), -1);
    EXPECT_EQ(sdk.SetMultiPlaybackSpeed(2), 0);
    EXPECT_EQ(sdk.StopMultiPlayback(), 0);
}

TEST_F(MultiFixture, PauseAtSpeedTwoResumesWhereItStopped)
{
    ASSERT_EQ(task.StartMultiPlayback({Item(3, 0, 1, "rtsp://127.0.0.1/a", 100)}), 0);
    ASSERT_EQ(HostOfType(45017).size(), 1u); // playable at once: the range goes out at the start
    EXPECT_EQ(task.GetMultiPlaybackLength(), 100);
    Run(600);
    const int s = SessionOf(0);
    ASSERT_GT(s, 0);
    Started(s);
    ASSERT_EQ(task.SetMultiPlaybackSpeed(2), 0);
    const std::vector<const COrxMsg *> speeds = SentOfType(QVF_MSG::PlayPropertyMsgType(1));
    ASSERT_EQ(speeds.size(), 1u);
    EXPECT_FLOAT_EQ(Decoded<CSetPlaybackSpeedReq>(speeds[0]).m_fSpeed, 2.0f);
    EXPECT_FLOAT_EQ(task.GetPlaybackItems().front().m_fScale, 2.0f);
    Run(20000);
    EXPECT_EQ(task.GetMultiPlaybackPosition(), 40);
    ASSERT_EQ(task.PauseMultiPlayback(1), 0);
    const std::size_t pauses = SentOfType(QVF_MSG::PlayPropertyMsgType(6)).size();
    EXPECT_EQ(pauses, 1u);
    const std::size_t notices = HostOfType(45016).size();
    Run(10000);
    EXPECT_EQ(HostOfType(45016).size(), notices);
    ASSERT_EQ(task.PauseMultiPlayback(0), 0);
    Run(200);
    EXPECT_EQ(task.GetMultiPlaybackPosition(), 40);
    Run(1000);
    EXPECT_EQ(task.GetMultiPlaybackPosition(), 42);
    const CPlayControlReq resume = Decoded<CPlayControlReq>(SentOfType(QVF_MSG::PlayPropertyMsgType(6)).back());
    EXPECT_EQ(resume.m_nServiceSessionID, s);
    EXPECT_EQ(resume.m_nCtrlType, 0);
}

TEST_F(MultiFixture, MuteReachesRunningSessionsAndThoseOpenedLater)
{
    ASSERT_EQ(task.StartMultiPlayback({Item(3, 0, 1, "rtsp://127.0.0.1/a", 60), Item(3, 30, 2, "rtsp://127.0.0.1/b", 60)}), 0);
    Run(600);
    const int s1 = SessionOf(0);
    ASSERT_GT(s1, 0);
    Started(s1);
    ASSERT_EQ(task.SetMultiPlaybackMute(1), 0);
    const std::vector<const COrxMsg *> mutes = SentOfType(QVF_MSG::PlayPropertyMsgType(3));
    ASSERT_EQ(mutes.size(), 1u);
    EXPECT_EQ(Decoded<CAudioCtrlReq>(mutes[0]).m_nServiceSessionID, s1);
    EXPECT_EQ(Decoded<CAudioCtrlReq>(mutes[0]).m_nValue, 1);
    for (const CPlayBackPara &item : task.GetPlaybackItems())
        EXPECT_EQ(item.m_bEnableAudio, 0);
    Run(30000);
    ASSERT_GT(SessionOf(1), 0);
    EXPECT_EQ(Decoded<CStartPlayReq>(SentOfType(45004).back()).m_nAudioEnable, 0);
    // A seek moves the running sessions to their own seconds.
    Started(SessionOf(1));
    ASSERT_EQ(task.SetMultiPlaybackTime(50), 0);
    const std::vector<const COrxMsg *> seeks = SentOfType(QVF_MSG::PlayPropertyMsgType(0));
    ASSERT_EQ(seeks.size(), 2u);
    EXPECT_EQ(Decoded<CSetPlayTimeReq>(seeks[0]).m_nServiceSessionID, s1);
    EXPECT_EQ(Decoded<CSetPlayTimeReq>(seeks[0]).m_nPlayTime, 50u);
    EXPECT_EQ(Decoded<CSetPlayTimeReq>(seeks[1]).m_nPlayTime, 20u);
}

// The record requests as the server gets them.
TEST_F(MultiFixture, RecordRequestsCarryTheirJson)
{
    sdk.GetRecordInfo(5, {});
    sdk.GetRecordInfo(6, {CRecordInfo{"d1", 7}, CRecordInfo{"d2", 8}});
    EXPECT_EQ(sdk.GetMeetingRecord(9, CMeetingBaseInfo{"dm", 0}), 0);
    const std::vector<const COrxMsg *> sent = SentOfType(35);
    ASSERT_EQ(sent.size(), 3u);
    const CKvCommonMsg sizes0 = Decoded<CKvCommonMsg>(sent[0]);
    EXPECT_EQ(sizes0.m_nMsgType, 4632);
    EXPECT_EQ(sizes0.m_nSeqNo, 5);
    EXPECT_STREQ(sizes0.m_strBody.c_str(), "{\"recordList\":[]}");
    EXPECT_STREQ(Decoded<CKvCommonMsg>(sent[1]).m_strBody.c_str(),
                 "{\"recordList\":[{\"strDomainCode\":\"d1\",\"unRecordID\":7},{\"strDomainCode\":\"d2\",\"unRecordID\":8}]}");
    const CKvCommonMsg meeting = Decoded<CKvCommonMsg>(sent[2]);
    EXPECT_EQ(meeting.m_nMsgType, 422);
    EXPECT_EQ(meeting.m_nSeqNo, 9);
    EXPECT_STREQ(meeting.m_strBody.c_str(),
                 "{\"serviceUrl\":{\"strDomainCode\":\"dm\",\"strDeviceCode\":\"\",\"strChannelCode\":\"0\","
                 "\"strStreamCode\":\"\"},\"strRecordLocation\":\"1\",\"unRecordType\":2,"
                 "\"strStartTime\":\"1970-01-01 00:00:00\",\"strEndTime\":\"2300-01-01 00:00:00\","
                 "\"nRecordDomain\":1,\"nPage\":0,\"nSize\":0,\"tokenID\":\"tok\"}");
    orxtest::LogCapture log;
    sendTask.Refuse(true);
    EXPECT_EQ(sdk.GetMeetingRecord(10, CMeetingBaseInfo{"dm", 4}), -1);
    EXPECT_NE(log.Lines().find("Send get meeting record req fail."), std::string::npos);
}

// A killed recorder's set is repaired and measured through the facade as the common library
// does it.
TEST_F(MultiFixture, RecordFilesAreRepairedAndMeasuredThroughTheFacade)
{
    orxtest::TempDir dir("sdkrecord");
    orxtest::CaughtRecordSet caught;
    if (!orxtest::CatchRecordSet(dir / "rec", {"--unfinished", "--segments", "2", "--twin", dir / "done"}, 4, caught))
        GTEST_SKIP() << "ffmpeg or the record writer cannot run here (bash scripts/deps.sh)";
    ASSERT_EQ(access((dir / "rec1").c_str(), F_OK), 0) << "two segments expected";
    // The unfinished last segment counts no seconds until it is repaired.
    EXPECT_LT(sdk.GetRecordFileDuration((dir / "rec").c_str()), sdk.GetRecordFileDuration((dir / "done").c_str()));
    EXPECT_EQ(sdk.FixRecordFile((dir / "rec").c_str()), 0);
    EXPECT_EQ(orxtest::ReadFileBytes(dir / "rec1"), orxtest::ReadFileBytes(dir / "done1"));
    EXPECT_GE(sdk.GetRecordFileDuration((dir / "rec").c_str()), 3u);
    EXPECT_EQ(sdk.GetRecordFileDuration((dir / "rec").c_str()), sdk.GetRecordFileDuration((dir / "done").c_str()));
    EXPECT_EQ(sdk.GetRecordFileDuration((dir / "missing").c_str()), 0u);
}

} // namespace
