// The SDK task: the type query, the decode table as the task runs it (bound types, task id in
// the destination, unknown types, short bodies, no callback without the SDK), the carrier,
// stop-play and delivery-failure handlers with the multi-record playback's parts, and the task
// running in the dispatcher, where bound types reach it by message type.
#include "qvf/sdk/kvplayer_sdk/sdk_task.h"

#include "orx/dispatcher/dispatcher_center.h"
#include "qvf/message/qvf_media_msg.h"
#include "qvf/message/qvf_sdk_requests.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/message/qvf_user_msg.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_hex.h"
#include "support/qvf_test_json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using orxtest::FromHex;

struct Call {
    long type;
    long seq;
    std::string json;
};

// The facade as the task sees it: every callback recorded (from the task's thread).
class RecordingSdk : public CKvPlayerSdk {
public:
    using CKvPlayerSdk::CKvPlayerSdk;
    void OnMsgCallBack(long msgType, long seqNo, const char *json) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_calls.push_back({msgType, seqNo, json});
    }
    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

template <class T> std::string Body(const T &rec) { return FromHex(orxtest::BodyHex(rec)); }

// A message as a local service sends it to the SDK task (task id left 0).
COrxMsg *MsgOf(int type, const std::string &body, const COrxMsgAddr &dest = QVF_MSG::ServiceAddr(QVF_TASK_SDK, 0))
{
    COrxMsg *m = QVF_MSG::NewRecordMsg(body.size(), type, QVF_TASK_PLAY_CHAIN, 1, dest);
    if (m && !body.empty())
        std::memcpy(m->GetMessageBodyPtr(), body.data(), body.size());
    return m;
}

// A task that never runs a thread: its handler is called directly.
class IdleTask {
public:
    IdleTask()
    {
        task.SetTaskType(CTTask::SDK_TASK_TYPE);
        task.SetTaskID(CTTask::SDK_TASK_ID);
    }
    int Handle(int type, const std::string &body, short *destTaskId = nullptr)
    {
        COrxMsg *m = MsgOf(type, body);
        int rc = task.OnOrxServiceMessage(m);
        if (destTaskId)
            *destTaskId = m->GetDesMsgAddr().GetTaskID();
        ORX::FreeOrxMsg(m);
        return rc;
    }
    CTTask task;
};

std::string Failure(int reqType, int seq, int code, const char *text)
{
    CDeliveryErrorMsg e;
    e.m_nSender = 1;
    e.m_nReqMsgType = reqType;
    e.m_nReqMsgSeqNo = seq;
    e.m_nResultCode = code;
    e.m_strResultDesc = text;
    return Body(e);
}

TEST(SdkTask, TypeQueryGetsTheBoundTypesInOrderAndDecodesNothing)
{
    IdleTask t;
    RecordingSdk sdk;
    t.task.SetSdk(&sdk);
    ORX_CODEC::COrxList<int> types;
    COrxMsg *query = MsgOf(45005, "");
    query->SetLocalPtr(&types);
    EXPECT_EQ(t.task.OnOrxServiceMessage(query), 0);
    ORX::FreeOrxMsg(query);
    const std::vector<int> got(types.begin(), types.end());
    EXPECT_EQ(got, (std::vector<int>{45005, 45011, 45013, 45401, 45400, 45003, 45052, 45368, 45016, 45017, 45427,
                                     45429, 45458, 45442, 45433, 45456, 45056, 45449, 45431, 45376, 45381, 45374,
                                     45070}));
    EXPECT_TRUE(sdk.Calls().empty());
    EXPECT_EQ(t.task.RegistHandler(nullptr, 1), -1);
    EXPECT_EQ(t.task.UnRegistHandler(nullptr, 1), -1);
}

TEST(SdkTask, LocalRepliesReachTheSdkWithSequenceMinusOneAndTheTaskIdInTheDestination)
{
    orx_test::TestNode();
    orxtest::RunLogInfo info;
    orxtest::LogCapture log;
    IdleTask t;
    RecordingSdk sdk;
    t.task.SetSdk(&sdk);
    CStartPlayRsp start;
    start.m_nServiceSessionID = 3;
    short dest = 0;
    EXPECT_EQ(t.Handle(45005, Body(start), &dest), 0);
    EXPECT_EQ(dest, 1);
    EXPECT_EQ(t.Handle(45458, "anything"), 0);
    EXPECT_EQ(t.Handle(45005, FromHex("0000000100000000")), -1); // session and code only
    EXPECT_EQ(t.Handle(45004, FromHex("00000001"), &dest), 0);   // a request: not this task's
    EXPECT_EQ(dest, 0);
    const std::vector<Call> calls = sdk.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].type, 45005);
    EXPECT_EQ(calls[0].seq, -1);
    EXPECT_EQ(calls[0].json, "{\"m_nServiceSessionID\":3,\"m_nCode\":0,\"m_strResult\":\"\",\"m_nEncrypt\":0}");
    EXPECT_EQ(calls[1].type, 45458);
    EXPECT_EQ(calls[1].json, "{}");
    const std::string lines = log.Lines();
    EXPECT_NE(lines.find("decode msg error,  msg type:45005"), std::string::npos) << lines;
    EXPECT_NE(lines.find("unknow msg type:45004, src[1831:1:15264:1]"), std::string::npos) << lines;

    // Without the SDK the table decodes and calls nobody.
    IdleTask bare;
    EXPECT_EQ(bare.Handle(45005, Body(start)), 0);
    EXPECT_EQ(bare.Handle(35, Body(CKvCommonMsg())), 0);
    EXPECT_EQ(bare.Handle(31, Failure(54001, 1, -1, "x")), 0);
    EXPECT_EQ(bare.Handle(45005, FromHex("00")), -1);

    // After its exit the task calls the SDK no more, even for messages still queued.
    EXPECT_EQ(t.task.Exit(), 0);
    EXPECT_EQ(t.task.GetSdk(), nullptr);
    EXPECT_EQ(t.Handle(45005, Body(start)), 0);
    EXPECT_EQ(sdk.Calls().size(), 2u);
}

TEST(SdkTask, UndeliveredRequestsBecomeTheirRepliesUnderTheCallersNumber)
{
    IdleTask t;
    RecordingSdk sdk;
    t.task.SetSdk(&sdk);
    struct Row {
        int request;
        int reply;
    };
    // Server families + 2, the URL requests + 1, 4632 -> 4634; requests without a reply record
    // and unknown types keep their own type.
    const std::vector<Row> rows = {{54001, 54003}, {54401, 54403}, {55445, 55447}, {418, 419},   {383, 384},
                                   {584, 585},     {4714, 4715},   {4632, 4634},   {54477, 54477}, {54519, 54519},
                                   {55711, 55711}, {422, 422},     {99, 99}};
    int seq = 100;
    for (const Row &r : rows)
        EXPECT_EQ(t.Handle(31, Failure(r.request, seq++, -2, "delivery req msg to server timer out")), 0);
    const std::vector<Call> calls = sdk.Calls();
    ASSERT_EQ(calls.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(calls[i].type, rows[i].reply) << rows[i].request;
        EXPECT_EQ(calls[i].seq, 100 + static_cast<long>(i)) << rows[i].request;
    }
    EXPECT_EQ(calls[0].json, "{\"nResultCode\":-2,\"strResultDescribe\":\"delivery req msg to server timer out\","
                             "\"strUserDomainCode\":\"\",\"strUserDomainName\":\"\",\"strUserTokenID\":\"\"}");
    EXPECT_EQ(calls.back().json, "{\"m_nSender\":1,\"m_nReqMsgType\":99,\"m_nReqMsgSeqNo\":112,\"m_nResultCode\":-2,"
                                 "\"m_strResultDesc\":\"delivery req msg to server timer out\"}");
}

TEST(SdkTask, PlaybackPartsKeepTheirOwnAddressRepliesAndStopReplies)
{
    IdleTask t;
    RecordingSdk sdk;
    t.task.SetSdk(&sdk);
    CPlayBackPara part;
    part.m_nSessionID = 6;
    part.m_nUrlSeqNo = 9;
    t.task.SetPlaybackItems({part});

    CPlaybackSTCRsp url;
    url.playbackUrlInfo.strPlaybackUrl = "rtsp://127.0.0.1/rec";
    CKvCommonMsg carrier;
    carrier.m_nMsgType = 419;
    carrier.m_nSeqNo = 9;
    carrier.m_strBody = orxtest::Json(url).c_str();
    EXPECT_EQ(t.Handle(35, Body(carrier)), 0); // the part's own: kept
    carrier.m_nSeqNo = 10;
    EXPECT_EQ(t.Handle(35, Body(carrier)), 0); // another request's: passed on
    carrier.m_nMsgType = 54003;
    carrier.m_nSeqNo = 9;
    carrier.m_strBody = "{ \"nResultCode\" : 0 }";
    EXPECT_EQ(t.Handle(35, Body(carrier)), 0); // not a playback address: passed on unchanged

    CStopPlayRsp stop;
    stop.m_nServiceSessionID = 6;
    EXPECT_EQ(t.Handle(45011, Body(stop)), 0); // the part's session: marked stopped
    EXPECT_EQ(t.Handle(45011, Body(stop)), 0); // now no part holds 6
    stop.m_nServiceSessionID = -1;
    EXPECT_EQ(t.Handle(45011, Body(stop)), 0); // -1 is no session

    const std::list<CPlayBackPara> items = t.task.GetPlaybackItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().m_nSessionID, -1);
    EXPECT_EQ(items.front().m_strUrl, "rtsp://127.0.0.1/rec");
    // Every address reply, the part's own or not, first gives the host the timeline's range
    // once every part is playable.
    const std::vector<Call> calls = sdk.Calls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].type, 45017);
    EXPECT_EQ(calls[1].type, 45017);
    EXPECT_EQ(calls[2].type, 419);
    EXPECT_EQ(calls[2].seq, 10);
    EXPECT_EQ(calls[3].type, 54003);
    EXPECT_EQ(calls[3].seq, 9);
    EXPECT_EQ(calls[3].json, "{ \"nResultCode\" : 0 }");
    EXPECT_EQ(calls[4].type, 45011);
    EXPECT_EQ(calls[4].json, "{\"m_nServiceSessionID\":6,\"m_nBxnSessionID\":-1,\"m_nCode\":0,\"m_strResult\":\"\"}");
    EXPECT_EQ(calls[5].type, 45011);
    EXPECT_EQ(calls[5].seq, -1);
}

// The task in the dispatcher: its bound types reach it by message type, the SDK's sends leave
// with its address, and after its exit nothing reaches the SDK.
TEST(SdkTask, RunsInTheDispatcherAndSendsForTheSdk)
{
    orx_test::ManualDriver();
    orx_test::TestNode();
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    orx_test::CFakeTask gateway;
    ASSERT_EQ(d->RegistOrxTask(&gateway, QVF_TASK_SERVER_GATEWAY, 1, false), 0);

    auto *task = new CTTask;
    CKvSdkSenderOf<CTTask> sender(task);
    RecordingSdk sdk(&sender);
    task->SetSdk(&sdk);
    ASSERT_EQ(task->RegistTask(CTTask::SDK_TASK_TYPE, CTTask::SDK_TASK_ID), 0);
    EXPECT_EQ(d->GetOrxTask(CTTask::SDK_TASK_TYPE, CTTask::SDK_TASK_ID), task);

    // Bound by the type query when the thread started: a reply addressed by type finds it.
    CStartPlayRsp rsp;
    rsp.m_nServiceSessionID = 5;
    COrxMsg *m = MsgOf(45005, Body(rsp), QVF_MSG::ByTypeAddr());
    ASSERT_TRUE(orx_test::WaitFor([&] {
        int16_t index = 0;
        return d->RouteOrxMessage(m, index, true) == 0;
    }));
    ASSERT_TRUE(orx_test::WaitFor([&] { return !sdk.Calls().empty(); }));
    EXPECT_EQ(sdk.Calls()[0].type, 45005);

    EXPECT_EQ(sdk.SendNetworkMessage(54401, 3, "{}"), 0);
    ASSERT_EQ(gateway.MsgCount(), 1u);
    const COrxMsg *sent = gateway.msgs[0];
    EXPECT_EQ(sent->GetMsgType(), 35);
    EXPECT_EQ(sent->GetSrcMsgAddr().GetNodeType(), 1831);
    EXPECT_EQ(sent->GetSrcMsgAddr().GetTaskType(), CTTask::SDK_TASK_TYPE);
    EXPECT_EQ(sent->GetSrcMsgAddr().GetTaskID(), CTTask::SDK_TASK_ID);
    EXPECT_EQ(orxtest::MsgBodyHex(sent), "000000027B7D" "0000D481" "00000003" "00000001" "00");

    // The capture notice leaves in the name of the chain's task, to the task bound to its type.
    orx_test::CFakeTask chain, qosTaker;
    ASSERT_EQ(d->RegistOrxTask(&chain, QVF_TASK_CAPTURE_CHAIN, 2, false), 0);
    ASSERT_EQ(d->RegistOrxTask(&qosTaker, 31001, 1, false), 0);
    sdk.SendCaptureNotify(&chain, 5); // no such chain: nothing
    {
        orxtest::LogCapture log;
        sdk.SendCaptureNotify(&chain, 2); // nobody takes 45397 yet: refused and logged
        EXPECT_NE(log.Lines().find("send orx message failed, task type:15258, task id:2, msg type:45397"),
                  std::string::npos);
    }
    ORX_CODEC::COrxList<int> qos;
    qos.push_back(45397);
    d->RegMsgType(qos, &qosTaker, false);
    sdk.SendCaptureNotify(&chain, 2);
    ASSERT_EQ(qosTaker.MsgCount(), 1u);
    EXPECT_EQ(qosTaker.msgs[0]->GetSrcMsgAddr().GetTaskType(), QVF_TASK_CAPTURE_CHAIN);
    EXPECT_EQ(qosTaker.msgs[0]->GetSrcMsgAddr().GetTaskID(), 2);
    void *p = &chain;
    EXPECT_EQ(orxtest::MsgBodyHex(qosTaker.msgs[0]),
              "00000001" + orxtest::ToHex(&p, sizeof p) + "00000000");
    d->UnRegistOrxTask(QVF_TASK_CAPTURE_CHAIN, 2, false);
    d->UnRegistOrxTask(31001, 1, false);

    EXPECT_EQ(task->SyncExit(), 0); // the thread deletes the task
    EXPECT_EQ(d->GetOrxTask(CTTask::SDK_TASK_TYPE, CTTask::SDK_TASK_ID), nullptr);
    EXPECT_TRUE(COrxThreadTask::WaitForExitingThreads(5000));
    d->UnRegistOrxTask(QVF_TASK_SERVER_GATEWAY, 1, false);
}

} // namespace
