// The capture surface of the SDK facade: the default presets.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/message/qvf_msg_types.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_sender.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Each row holds a source type and level plus the values expected back. One SDK object answers
// every row in turn, so a call that altered the shared template would show up in a later row.
// Fields that do not depend on the row are compared with constants at the end of the loop.
TEST(CapturePresets, EveryPresetByTypeAndLevel)
{
    // The fps, width, height and kbps columns serve more than one check, because the capture
    // settings and both layers must agree on rate and size. For example, {1, 9, 9, 0, 0, 800, -1,
    // -1, 5} asks for level 9 and must get the values of level 3.
    struct Row {
        int type, level;
        int fps, width, height, kbps, publishPreset, recordPreset, captureType;
    };
    const std::vector<Row> rows = {
        {0, 0, 25, 1920, 1088, 1024, 2, 4, 1}, {0, 1, 25, 1280, 720, 1024, 2, 4, 1},
        {0, 2, 25, 640, 360, 1024, 2, 4, 1},   {0, 3, 25, 640, 360, 1024, 1, 3, 1},
        {1, 0, 12, 0, 0, 1024, -1, -1, 5},     {1, 1, 9, 0, 0, 800, -1, -1, 5},
        {1, 2, 9, 0, 0, 800, -1, -1, 5},       {1, 3, 9, 0, 0, 800, -1, -1, 5},
        // Any source but the screen is the camera; levels outside 0..3 take the nearest.
        {7, 0, 25, 1920, 1088, 1024, 2, 4, 1}, {0, -1, 25, 1920, 1088, 1024, 2, 4, 1},
        {0, 9, 25, 640, 360, 1024, 1, 3, 1},   {1, 9, 9, 0, 0, 800, -1, -1, 5},
        {1, -1, 12, 0, 0, 1024, -1, -1, 5},
    };
    CKvPlayerSdk sdk;
    for (const Row &r : rows) {
        const CCapParameters p = sdk.GetDefaultCaptureParams(r.type, r.level);
        SCOPED_TRACE(testing::Message() << "type " << r.type << " level " << r.level);
        EXPECT_EQ(p.m_settings.m_nFrameRate, r.fps);
        EXPECT_EQ(p.m_settings.m_nWidth, r.width);
        EXPECT_EQ(p.m_settings.m_nHeight, r.height);
        // Publish and record layers differ only in their preset, which is why that one field is
        // checked outside this loop.
        for (const CCapLayer *layer : {&p.m_publishLayer, &p.m_recordLayer}) {
            EXPECT_EQ(layer->m_nBitRate, r.kbps);
            EXPECT_EQ(layer->m_nFrameRate, r.fps);
            EXPECT_EQ(layer->m_nWidth, r.width);
            EXPECT_EQ(layer->m_nHeight, r.height);
            EXPECT_EQ(layer->m_nVideoCodec, 0);
            EXPECT_EQ(layer->m_nEncoderSetting1, 4);
            EXPECT_EQ(layer->m_nEncoderSetting2, 9);
            EXPECT_EQ(layer->m_nKeyFrameInterval, 1);
        }
        EXPECT_EQ(p.m_publishLayer.m_nPreset, r.publishPreset);
        EXPECT_EQ(p.m_recordLayer.m_nPreset, r.recordPreset);
        EXPECT_EQ(p.m_nCaptureType, r.captureType);
        // The template every row shares.
        EXPECT_EQ(p.m_nCaptureID, 1);
        EXPECT_EQ(p.m_settings.m_nPictureFormat, 9);
        EXPECT_EQ(p.m_settings.m_nValue9, 0);
        EXPECT_EQ(p.m_settings.m_nAudioCodec, 2);
        EXPECT_EQ(p.m_settings.m_nSampleRate, 16000);
        EXPECT_EQ(p.m_settings.m_nAudioBitRate, 32000);
        // With each switch at 1 the sum is 4; one switch at 0 would give 3.
        EXPECT_EQ(p.m_settings.m_nAec + p.m_settings.m_nAgc + p.m_settings.m_nNs + p.m_settings.m_nAudioSwitch4, 4);
        EXPECT_EQ(p.m_settings.m_strOsdText, "fontfile=DroidSans.ttf:fontcolor=white:fontsize=20:text='test'");
        EXPECT_EQ(p.m_nCaptureMedia, 3);
        EXPECT_TRUE(p.m_strServerHost.empty());
        EXPECT_EQ(p.m_nServerPort, 9012);
        EXPECT_EQ(p.m_nPassServerPort, 0);
    }
}

// The facade over the sending double; no node runs, so no capture chain runs.
struct CaptureFixture : public ::testing::Test {
    // The sender points at the task and the SDK points at the sender, so the members must stay
    // declared in this order: task, sender, SDK.
    CaptureFixture() : sender(&task), sdk(&sender) {}
    orxtest::FakeSendTask task{QVF_TASK_SDK, 1};
    CKvSdkSenderOf<orxtest::FakeSendTask> sender;
    CKvPlayerSdk sdk;
};

// Every operation is called twice, first with the double accepting and then refusing. The accepted
// call must add exactly one message with the right type and address, and the refused one must
// answer false.
TEST_F(CaptureFixture, RunTimeChangesGoToTheirChainAndFailWhenRefused)
{
    // The callable turns the facade's differing results into one bool: calls that return a status
    // are compared with 0 in the table. The other fields are the expected message type and
    // destination.
    struct Op {
        const char *name;
        std::function<bool(CKvPlayerSdk &)> call;
        int type;
        short taskType, taskId;
    };
    const short chain = QVF_TASK_CAPTURE_CHAIN;
    // The order of the rows matters. Each row leaves one accepted message, so row i is found later
    // as Accepted().at(i); a row inserted in the middle would shift the indexes 3, 6 and 9 used
    // below.
    const std::vector<Op> ops = {
        {"camera", [](CKvPlayerSdk &s) { return s.ChangeCameraDeviceID(3, 2); }, 45026, chain, 2},
        {"microphone", [](CKvPlayerSdk &s) { return s.SwitchMicID(4); }, 45041, chain, 1},
        {"publish address", [](CKvPlayerSdk &s) { return s.SetCapPublishAddr("127.0.0.1", 9012, "", 0); }, 45372, chain, 1},
        {"face detection", [](CKvPlayerSdk &s) { return s.EnableCaptureFaceDectect(1, 7, "a", "b") == 0; }, 45057, chain, 1},
        {"snapshot", [](CKvPlayerSdk &s) { return s.CaptureSnapShot("/tmp/x.jpg", 2); }, 45020, chain, 2},
        {"osd", [](CKvPlayerSdk &s) { return s.ResetCaptureOsd("t", 2); }, 45454, chain, 2},
        {"preview", [](CKvPlayerSdk &s) { return s.SetCapturePreviewObject(nullptr, 2); }, 45348, chain, 2},
        {"filter", [](CKvPlayerSdk &s) { return s.SetScreenCaptureFilterWins({5, 6}, 2); }, 45457, chain, 2},
        {"record on", [](CKvPlayerSdk &s) { return s.StartCapturingRecord("a.mp4", 2) == 0; }, 45370, chain, 2},
        {"record off", [](CKvPlayerSdk &s) { return s.StopCapturingRecord(2) == 0; }, 45370, chain, 2},
        {"black list", [](CKvPlayerSdk &s) { return s.GetFRBlackList(1, "g", "/p") == 0; }, 45054, QVF_TASK_SERVER_GATEWAY, 1},
    };
    for (const Op &op : ops) {
        SCOPED_TRACE(op.name);
        const std::size_t before = task.Accepted().size();
        task.Refuse(false);
        EXPECT_TRUE(op.call(sdk));
        ASSERT_EQ(task.Accepted().size(), before + 1);
        const COrxMsg *m = task.Accepted().back();
        EXPECT_EQ(m->GetMsgType(), op.type);
        EXPECT_EQ(m->GetSrcMsgAddr().GetTaskType(), QVF_TASK_SDK);
        EXPECT_EQ(m->GetDesMsgAddr().GetTaskType(), op.taskType);
        EXPECT_EQ(m->GetDesMsgAddr().GetTaskID(), op.taskId);
        // Only the double's answer changes between the two calls, so the false result must come
        // from the failed send.
        task.Refuse(true);
        EXPECT_FALSE(op.call(sdk));
    }

    // Sizes change only on a running chain.
    task.Refuse(false);
    // The double accepts again here, so an unchanged count shows that the call gave up before
    // sending and was not merely refused.
    const std::size_t before = task.Accepted().size();
    EXPECT_FALSE(sdk.ChangeCapturePara(640, 360, 15, 500, 1));
    EXPECT_EQ(task.Accepted().size(), before);

    // The bodies that carry the caller's values.
    CEnableBackGroundCaptureReq bg;
    // Index 6 is the preview row: a null preview object travels as a background capture request
    // with its enable flag set.
    ASSERT_EQ(QVF_MSG::DecodeOrxMsgBody(task.Accepted().at(6), bg), 0);
    EXPECT_TRUE(bg.m_bEnable);
    CEnableFaceDectectReq face;
    ASSERT_EQ(QVF_MSG::DecodeOrxMsgBody(task.Accepted().at(3), face), 0);
    // The 500 is not among the arguments of the call (1, 7, "a", "b"), so the facade supplies it;
    // "b" arrives as the second string of the single list entry.
    EXPECT_EQ(face.m_nParam, 500);
    ASSERT_EQ(face.m_lstBlackList.size(), 1u);
    EXPECT_STREQ(face.m_lstBlackList[0].m_strSecond.c_str(), "b");
    CLocalRecordControlReq off;
    // Recording on and off share message type 45370, so only the body tells them apart: off is
    // type 0 with an empty file name.
    ASSERT_EQ(QVF_MSG::DecodeOrxMsgBody(task.Accepted().at(9), off), 0);
    EXPECT_EQ(off.m_nType, 0);
    EXPECT_EQ(off.m_strFileName.length(), 0u);
}

// A running chain (a task at its address) takes new sizes with the caller's values (the rate in
// bit/s); a refused send answers false.
TEST_F(CaptureFixture, ChangeCaptureParaGoesToTheRunningChain)
{
    // Registering any task at the chain's address is enough for the facade to take the chain as
    // running. The message itself still lands in the fixture's sending double, not in this task.
    orx_test::CFakeTask standIn;
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    ASSERT_EQ(0, d->RegistOrxTask(&standIn, QVF_TASK_CAPTURE_CHAIN, 2, false));
    EXPECT_TRUE(sdk.ChangeCapturePara(1280, 720, 15, 500, 2));
    ASSERT_EQ(task.Accepted().size(), 1u);
    const COrxMsg *sent = task.Accepted().back();
    EXPECT_EQ(sent->GetMsgType(), CSetCaptureParametersReq::kMsgType);
    EXPECT_EQ(sent->GetDesMsgAddr().GetTaskType(), QVF_TASK_CAPTURE_CHAIN);
    EXPECT_EQ(sent->GetDesMsgAddr().GetTaskID(), 2);
    CSetCaptureParametersReq r;
    ASSERT_EQ(QVF_MSG::DecodeOrxMsgBody(sent, r), 0);
    EXPECT_EQ(r.m_nParam0, 1280);
    EXPECT_EQ(r.m_nParam1, 720);
    EXPECT_EQ(r.m_nParam2, 15);
    // The caller gives 500 and the body carries 500 * 1024 = 512000.
    EXPECT_EQ(r.m_nBitRate, 500 * 1024);
    // Chain 2 is still registered at this point, so the first false below comes from the refused
    // send, while the second comes from the empty address of chain 1.
    task.Refuse(true);
    EXPECT_FALSE(sdk.ChangeCapturePara(640, 360, 15, 500, 2));
    EXPECT_FALSE(sdk.ChangeCapturePara(640, 360, 15, 500, 1)); // chain 1 does not run
    // The registered task is a local of this test, so its address must leave the dispatcher before
    // the test returns. The dispatcher hands back the same pointer it was given.
    EXPECT_EQ(d->UnRegistOrxTask(QVF_TASK_CAPTURE_CHAIN, 2, false), &standIn);
}

TEST_F(CaptureFixture, StateAndStopWithoutAChain)
{
    EXPECT_FALSE(sdk.IsCaptureStarted(-1));
    EXPECT_FALSE(sdk.IsCaptureStarted(2));
    EXPECT_EQ(sdk.GetCapturePublish(), 0);
    CCapParameters p;
    // Mask 2 alone counts as video. Storing it together with a server host makes the video query
    // true, yet the publish state stays 0.
    p.m_nCaptureMedia = 2;
    p.m_strServerHost = "127.0.0.1";
    sdk.SetCurrentCaptureParams(p);
    EXPECT_TRUE(sdk.IsCaptureVideoStarted()); // the mask, not the chain
    EXPECT_EQ(sdk.GetCapturePublish(), 0);
    // Stopping succeeds even though no chain is registered, both for -1 and for a given id.
    EXPECT_TRUE(sdk.StopCapture(-1));
    EXPECT_TRUE(sdk.StopCapture(2));
    EXPECT_FALSE(sdk.IsCaptureVideoStarted()); // a stop clears the mask
    // This flag is kept apart from the mask in the capture parameters: it reads 3 although the
    // stop has just cleared that mask.
    EXPECT_EQ(sdk.GetCurrentCaptureMediaFlag(), 3);
}

TEST_F(CaptureFixture, StartsAskForTheAddressOrFailOnEncryption)
{
    // The same parameters go through three starts, with and without encryption. Each start stores
    // its own copy in the SDK even when the send fails, so the stored copy shows which start ran
    // last.
    CCapParameters p = sdk.GetDefaultCaptureParams(0, 2);
    p.m_nSeqNo = 77;
    p.m_nAskAddr = 1;
    EXPECT_EQ(sdk.StartCaptureIFDispatch(p, 1), 0);
    ASSERT_EQ(task.Accepted().size(), 1u);
    // The accepted message is an envelope: the request type 584 and the caller's sequence number
    // 77 are read from its body.
    CKvCommonMsg carrier;
    ASSERT_EQ(QVF_MSG::DecodeOrxMsgBody(task.Accepted()[0], carrier), 0);
    EXPECT_EQ(carrier.m_nMsgType, 584);
    EXPECT_EQ(carrier.m_nSeqNo, 77);
    EXPECT_EQ(sdk.GetCurrentCaptureParams().m_nDispatch, 1);
    EXPECT_FALSE(sdk.IsCaptureStarted(1)); // the chain waits for the address

    task.Refuse(true);
    EXPECT_EQ(sdk.StartCapture(p), -1);
    // The refused start has already replaced the stored parameters, so the dispatch mark left at 1
    // by the first start is now 0.
    EXPECT_EQ(sdk.GetCurrentCaptureParams().m_nDispatch, 0);

    // Encrypted: the call id is asked for first; the capture waits for it.
    task.Refuse(false);
    // The address request is still switched on in p, but encryption takes precedence: the next
    // message is 45441 and no second address request goes out.
    p.m_nEncrypt = 1;
    EXPECT_EQ(sdk.StartCapture(p), 0);
    ASSERT_EQ(task.Accepted().size(), 2u);
    EXPECT_EQ(task.Accepted()[1]->GetMsgType(), 45441);
    task.Refuse(true);
    EXPECT_EQ(sdk.StartCapture(p), -1);
    EXPECT_EQ(sdk.GetCurrentCaptureParams().m_nEncrypt, 1); // the copy stays
    EXPECT_EQ(task.Accepted().size(), 2u);
}

TEST_F(CaptureFixture, PreviewWindowsOfAStoppedChainAreKeptAndDropped)
{
    // Property 15 with value 1 adds a window to the chain's pending list and with value 0 removes
    // it. The call answers false either way because the chain is stopped, so the result does not
    // tell whether the list changed.
    EXPECT_FALSE(sdk.SetCaptureProperty(15, 1, 0x41, 1));
    EXPECT_FALSE(sdk.SetCaptureProperty(15, 1, 0x42, 1));
    EXPECT_FALSE(sdk.SetCaptureProperty(15, 1, 0x41, 2));
    EXPECT_EQ(sdk.GetPendingCapturePreviews(1), (std::list<intptr_t>{0x41, 0x42}));
    EXPECT_FALSE(sdk.SetCaptureProperty(15, 0, 0x41, 1));
    EXPECT_FALSE(sdk.SetCaptureProperty(15, 0, 0x99, 1)); // absent: nothing
    EXPECT_EQ(sdk.GetPendingCapturePreviews(1), (std::list<intptr_t>{0x42}));
    // The lists are separate per chain: removing 0x41 from chain 1 leaves the same handle pending
    // for chain 2.
    EXPECT_EQ(sdk.GetPendingCapturePreviews(2), (std::list<intptr_t>{0x41}));
    // Other properties of a stopped chain are refused and change no media bit.
    EXPECT_FALSE(sdk.SetCaptureProperty(4, 0, 0, 1));
    EXPECT_EQ(sdk.GetCurrentCaptureMediaFlag(), 3);
    // A stop drops the windows of the current capture.
    EXPECT_TRUE(sdk.StopCapture(1));
    EXPECT_TRUE(sdk.GetPendingCapturePreviews(1).empty());
    EXPECT_EQ(sdk.GetPendingCapturePreviews(2).size(), 1u);
}

// The pending-operation steps within reach of the test.
class PendingSdk : public CKvPlayerSdk {
public:
    using CKvPlayerSdk::CKvPlayerSdk;
    using CKvPlayerSdk::ProcessSendServiceMsg;
    using CKvPlayerSdk::ProcessServiceErrorRsp;
    using CKvPlayerSdk::StorePendingJoinMeeting;
    using CKvPlayerSdk::StorePendingTrunkSpeak;
};

struct HostReply {
    long type, seq;
    std::string json;
};

void RecordReply(long type, long seq, char *json, void *user)
{
    // The user pointer must be the vector given to SetCBFunc. The text is copied into a
    // std::string, so it can be checked after the callback has returned.
    static_cast<std::vector<HostReply> *>(user)->push_back({type, seq, json});
}

struct PendingFixture : public ::testing::Test {
    PendingFixture() : sender(&task), sdk(&sender)
    {
        // Registered in the constructor body, when the reply vector, declared last, already
        // exists.
        sdk.SetCBFunc(&RecordReply, &host);
        CUserBaseInfo user;
        user.m_strUserDomainCode = "dom";
        // The gateway requests are later searched for this token, to show that they carry the
        // logged-in user.
        user.m_strUserTokenID = "tok";
        user.m_strUserName = "alice";
        sdk.SetUserBaseInfo(user);
    }
    // A capture whose media mask shows whether a stop came.
    void Prepare(int op)
    {
        // Restores the mask to 3 and clears old replies before each operation, since an earlier
        // one may have stopped the capture and reset the service type.
        CCapParameters p;
        p.m_nCaptureMedia = 3;
        sdk.SetCurrentCaptureParams(p);
        sdk.SetCurrentServiceType(static_cast<SDK_OPERATION_TYPE>(op));
        host.clear();
    }
    orxtest::FakeSendTask task{QVF_TASK_SDK, 1};
    CKvSdkSenderOf<orxtest::FakeSendTask> sender;
    PendingSdk sdk;
    std::vector<HostReply> host;
};

TEST_F(PendingFixture, ErrorRepliesByOperationAndWhetherTheCaptureStops)
{
    struct Row {
        int op;
        long replyType; // 0: no reply
        bool stops;
    };
    // Operation 3 is the one that reports an error yet keeps the capture, and operation 0 neither
    // replies nor stops.
    const std::vector<Row> rows = {{0, 0, false},     {1, 54303, true}, {2, 54309, true},
                                   {3, 54403, false}, {4, 54409, true}, {5, 55447, true}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.op);
        Prepare(r.op);
        sdk.ProcessServiceErrorRsp(9, r.op, 1780900004, "start capture fail");
        if (r.replyType == 0) {
            EXPECT_TRUE(host.empty());
        } else {
            ASSERT_EQ(host.size(), 1u);
            EXPECT_EQ(host[0].type, r.replyType);
            EXPECT_EQ(host[0].seq, 9);
            EXPECT_NE(host[0].json.find("1780900004"), std::string::npos) << host[0].json;
            EXPECT_NE(host[0].json.find("start capture fail"), std::string::npos) << host[0].json;
            if (r.op == 1) { // the start reply's other members go along, empty
                EXPECT_NE(host[0].json.find("strTalkbackDomainCode"), std::string::npos) << host[0].json;
            }
        }
        // A stop shows as mask 0 and also resets the service type; without one, both keep what
        // Prepare set, as with operation 3, which leaves 3 and 3.
        EXPECT_EQ(sdk.GetCurrentCaptureParams().m_nCaptureMedia, r.stops ? 0 : 3);
        EXPECT_EQ(static_cast<int>(sdk.GetCurrentServiceType()), r.stops ? 0 : r.op);
    }

    // An operation that did not ask for the capture leaves it running.
    CJoinMeetingInfo noCapture;
    // Operation 4 stops the capture in the table above. The stored join request with this field at
    // 0 is what spares it here, and Prepare does not touch that request.
    noCapture.m_nNeedCapture = 0;
    sdk.StorePendingJoinMeeting(noCapture);
    Prepare(4);
    sdk.ProcessServiceErrorRsp(9, 4, 1, "x");
    EXPECT_EQ(sdk.GetCurrentCaptureParams().m_nCaptureMedia, 3);
}

TEST_F(PendingFixture, PendingRequestsGoToTheGatewayOrFailWithTheModuleError)
{
    CStartTrunkChannelSpeakInfo trunk;
    trunk.m_strDomainCode = "tdom";
    trunk.m_nTrunkChannelID = 12;
    sdk.StorePendingTrunkSpeak(trunk);
    // Indexed by operation; entry 0 is never compared, because operation 0 sends nothing. Each
    // request is two below its error reply in the previous test, such as 54307 and 54309.
    const int requests[] = {0, 54301, 54307, 54401, 54407, 55445};
    for (int op = 0; op <= 5; ++op) {
        SCOPED_TRACE(op);
        Prepare(op);
        const std::size_t before = task.Accepted().size();
        // Operation 0 also answers 0, so success alone does not mean that a request was sent.
        EXPECT_EQ(sdk.ProcessSendServiceMsg(30 + op), 0);
        if (op == 0) {
            EXPECT_EQ(task.Accepted().size(), before);
            continue;
        }
        ASSERT_EQ(task.Accepted().size(), before + 1);
        CKvCommonMsg carrier;
        ASSERT_EQ(QVF_MSG::DecodeOrxMsgBody(task.Accepted().back(), carrier), 0);
        EXPECT_EQ(carrier.m_nMsgType, requests[op]);
        EXPECT_EQ(carrier.m_nSeqNo, 30 + op);
        EXPECT_NE(std::string(carrier.m_strBody.c_str()).find("tok"), std::string::npos);
        if (op == 5) {
            // Operation 5 builds its body from the trunk request stored before the loop, so that
            // must be stored first.
            EXPECT_NE(std::string(carrier.m_strBody.c_str()).find("tdom"), std::string::npos);
        }
        EXPECT_TRUE(host.empty());
    }

    // When the send fails, the host gets the operation's own error reply: 54309 for operation 2,
    // with the caller's sequence number 44 and code 1780900002. The pending operation is then
    // cleared.
    task.Refuse(true);
    Prepare(2);
    EXPECT_EQ(sdk.ProcessSendServiceMsg(44), -1);
    ASSERT_EQ(host.size(), 1u);
    EXPECT_EQ(host[0].type, 54309);
    EXPECT_EQ(host[0].seq, 44);
    EXPECT_NE(host[0].json.find("1780900002"), std::string::npos);
    EXPECT_EQ(sdk.GetCurrentServiceType(), SDK_OPERATION_NONE);
}

} // namespace
