// The crypto-module operations of the facade through the sending double, with the test playing
// the crypto module and the gateway: opening and binding, the device controls, encryption
// requests, and the encryption sessions that encrypted plays and the capture share.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "support/qvf_test_json.h"
#include "support/qvf_test_sender.h"
#include "sdk_host_calls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using orxtest::FakeSendTask;
using orxtest::Json;

struct CryptoFixture : public ::testing::Test {
    CryptoFixture() : sender(&task), sdk(&sender)
    {
        sdk.SetCBFunc(&Record, this);
        CUserBaseInfo me;
        me.m_strUserID = "u1";
        me.m_strUserTokenID = "tok";
        sdk.SetUserBaseInfo(me);
        CInitCmInfo info;
        info.m_strKdcServerIp = "127.0.0.3";
        info.m_nKdcServerPort = 9001;
        EXPECT_EQ(sdk.InitCm(info), 0);
        opened = task.Accepted().size();
    }
    static void Record(long type, long seq, char *json, void *user)
    {
        auto *f = static_cast<CryptoFixture *>(user);
        f->host.push_back({type, seq, json});
        if (f->onHost)
            f->onHost(type);
    }

    const COrxMsg *Last() const { return task.Accepted().back(); }
    std::size_t Count() const { return task.Accepted().size(); }
    std::vector<int> TypesSince(std::size_t from) const
    {
        std::vector<int> types;
        for (std::size_t i = from; i < Count(); ++i)
            types.push_back(task.Accepted()[i]->GetMsgType());
        return types;
    }
    template <class T> T Body(const COrxMsg *m) const
    {
        T r;
        EXPECT_EQ(m->GetMsgType(), T::kMsgType);
        EXPECT_EQ(QVF_MSG::DecodeOrxMsgBody(m, r), 0);
        return r;
    }
    template <class T> void Reply(const T &rec, long seq = -1) { sdk.OnMsgCallBack(T::kMsgType, seq, Json(rec).c_str()); }
    void MakeReady()
    {
        CCmMsgCtrlRsp bound;
        bound.m_nCtrlId = QVF_CM_BIND_USER;
        Reply(bound);
        ASSERT_TRUE(sdk.IsCmReady());
        host.clear();
    }
    // An encrypted play: the call-id request's sequence number.
    int StartEncrypted(int id, int mode = 1)
    {
        CPlayParams p;
        p.m_nSessionID = id;
        p.m_nPlayMode = mode;
        p.m_strUrl = "rtsp://127.0.0.1/enc?qznsec=key-" + std::to_string(id);
        EXPECT_TRUE(sdk.StartPlayMedia(&p));
        return Body<CCmGetCallIdReq>(Last()).m_nSessionId;
    }
    void CallId(int seq, int callId, int code = 0)
    {
        CCmGetCallIdRsp r;
        r.m_nSessionId = static_cast<uint32_t>(seq);
        r.m_nCallId = static_cast<uint32_t>(callId);
        r.m_nResultCode = code;
        Reply(r, seq);
    }
    void SessionStarted(int callId, int code = 0)
    {
        CCmMsgStartSessionRsp r;
        r.m_nCallId = static_cast<uint32_t>(callId);
        r.m_nResultCode = code;
        Reply(r, 0);
    }

    FakeSendTask task{QVF_TASK_SDK, 1};
    CKvSdkSenderOf<FakeSendTask> sender;
    CKvPlayerSdk sdk;
    std::vector<HostCall> host;
    std::function<void(long)> onHost;
    std::size_t opened = 0;
};

TEST_F(CryptoFixture, OpenCloseAndControlRequests)
{
    CInitCmInfo net;
    net.m_nDevType = 1;
    net.m_strAccount = "cm-account";
    net.m_strPassword = "pw";
    net.m_strDevPath = "/dev/x";
    net.m_strKdcServerIp = "127.0.0.4";
    net.m_nKdcServerPort = 9100;
    net.m_nOption = 3;
    ASSERT_EQ(sdk.InitCm(net), 0);
    const CCmMsgInitReq init = Body<CCmMsgInitReq>(Last());
    EXPECT_EQ(Last()->GetDesMsgAddr().GetTaskType(), 0); // routed by its type
    EXPECT_EQ(init.m_nDevType, 1);
    EXPECT_STREQ(init.m_strUserId.c_str(), "cm-account");
    EXPECT_STREQ(init.m_strKdcServer.c_str(), "127.0.0.4");
    EXPECT_EQ(init.m_nParam, 3);
    ASSERT_EQ(sdk.UninitCm(), 0);
    EXPECT_STREQ(Body<CCmMsgExitReq>(Last()).m_strUserId.c_str(), "cm-account");
    CInitCmInfo local; // a local device opens under the logged-in user
    ASSERT_EQ(sdk.InitCm(local), 0);
    EXPECT_STREQ(Body<CCmMsgInitReq>(Last()).m_strUserId.c_str(), "u1");

    struct Ctrl {
        std::function<int(CKvPlayerSdk &)> call;
        int id;
    };
    const std::vector<Ctrl> ctrls = {{[](CKvPlayerSdk &s) { return s.CmResetPasswd(); }, 1},
                                     {[](CKvPlayerSdk &s) { return s.UpdateCmExpiredSecretKey(); }, 2},
                                     {[](CKvPlayerSdk &s) { return s.CmSelfDestruct(); }, 5},
                                     {[](CKvPlayerSdk &s) { return s.QueryCmBindUser(); }, 8}};
    for (const Ctrl &c : ctrls) {
        SCOPED_TRACE(c.id);
        task.Refuse(false);
        ASSERT_EQ(c.call(sdk), 0);
        EXPECT_EQ(Body<CCmMsgCtrlReq>(Last()).m_nCtrlId, c.id);
        EXPECT_EQ(Last()->GetDesMsgAddr().GetTaskType(), QVF_TASK_CRYPTO);
        task.Refuse(true);
        EXPECT_EQ(c.call(sdk), -1);
    }
    task.Refuse(false);
    ASSERT_EQ(sdk.ChangeCmPasswd("old", "new"), 0);
    EXPECT_STREQ(Body<CCmChangePwdReq>(Last()).m_strNewPwd.c_str(), "new");
    EXPECT_EQ(sdk.CmRemoteDestruct(1, "x"), 0);

    // Encryption waits for the binding.
    const std::size_t before = Count();
    EXPECT_EQ(sdk.EncryptDecryptData(1, 1, "text"), -1);
    EXPECT_EQ(sdk.EncryptDecryptFile(1, 2, "a", "b"), -1);
    EXPECT_EQ(Count(), before);
    MakeReady();
    ASSERT_EQ(sdk.EncryptDecryptData(4, 1, "text"), 0);
    EXPECT_EQ(Body<CCmMsgProcessIMReq>(Last()).m_nDataType, 1);
    ASSERT_EQ(sdk.EncryptDecryptFile(5, 2, "a", "b"), 0);
    const CCmMsgProcessIMReq file = Body<CCmMsgProcessIMReq>(Last());
    EXPECT_EQ(file.m_nDataType, 2);
    EXPECT_STREQ(file.m_strDestPath.c_str(), "b");
}

TEST_F(CryptoFixture, BindingIsSettledByTheBoundUserAndReportedAsAMadeUpOpenReply)
{
    CCmMsgInitRsp opened;
    opened.m_nResultCode = 1; // open already: still bound
    Reply(opened);
    EXPECT_TRUE(host.empty());
    EXPECT_EQ(Body<CCmMsgCtrlReq>(Last()).m_nCtrlId, QVF_CM_QUERY_BOUND_USER);
    opened.m_nResultCode = 7; // a failed open goes to the host as it is
    Reply(opened);
    ASSERT_EQ(host.size(), 1u);

    struct Case {
        const char *name;
        unsigned ctrl;
        int result;
        const char *param;
        int madeUp;
        bool ready;
    };
    const std::vector<Case> cases = {
        {"bound to another user", 8, 0, "u2", 1780900101, false},
        {"bound to us", 8, 0, "u1", 0, true},
        {"bind refused", 6, 3, "", 1780900101, false},
        {"bind done", 6, 0, "", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reply(CCmMsgExitRsp()); // closed: not ready
        host.clear();
        CCmMsgCtrlRsp rsp;
        rsp.m_nCtrlId = c.ctrl;
        rsp.m_nResultCode = c.result;
        rsp.m_strParam = c.param;
        Reply(rsp, 12);
        ASSERT_EQ(host.size(), 2u);
        EXPECT_EQ(host[0].type, 45427);
        EXPECT_EQ(host[0].seq, -1);
        CCmMsgInitRsp made;
        ASSERT_EQ(orxtest::Decode(made, host[0].json), 0);
        EXPECT_EQ(made.m_nResultCode, c.madeUp);
        EXPECT_STREQ(made.m_strUserId.c_str(), "u1");
        EXPECT_EQ(host[1].type, 45431);
        EXPECT_EQ(sdk.IsCmReady(), c.ready);
    }
    // No bound user and the bind request refused: the host hears that the module was not reached.
    host.clear();
    task.Refuse(true);
    CCmMsgCtrlRsp none;
    none.m_nCtrlId = 8;
    Reply(none);
    ASSERT_EQ(host.size(), 2u);
    CCmMsgInitRsp made;
    ASSERT_EQ(orxtest::Decode(made, host[0].json), 0);
    EXPECT_EQ(made.m_nResultCode, 1780900100);
}

TEST_F(CryptoFixture, EncryptedPlayWaitsForItsEncryptionSession)
{
    // Not ready: the made-up start reply, and no session.
    CPlayParams p;
    p.m_nSessionID = 1;
    p.m_strUrl = "rtsp://127.0.0.1/enc?qznsec=abc";
    EXPECT_FALSE(sdk.StartPlayMedia(&p));
    ASSERT_EQ(host.size(), 1u);
    CStartPlayRsp refused;
    ASSERT_EQ(orxtest::Decode(refused, host[0].json), 0);
    EXPECT_EQ(refused.m_nCode, 1780900050);
    EXPECT_STREQ(refused.m_strResult.c_str(), "No right playing encrypted media.");
    EXPECT_EQ(Count(), opened);
    MakeReady();

    const int seq = StartEncrypted(1);
    const CCmGetCallIdReq ask = Body<CCmGetCallIdReq>(Last());
    EXPECT_STREQ(ask.m_strSelfId.c_str(), "u1");
    EXPECT_STREQ(ask.m_strPeerId.c_str(), "key-1");
    EXPECT_STREQ(ask.m_strCmUserId.c_str(), "127.0.0.3"); // the key server, as the gateway reads it
    EXPECT_EQ(ask.m_nDevType, 9001);
    EXPECT_EQ(ask.m_nAlloc, 0);
    std::size_t mark = Count();
    CallId(seq, 900);
    EXPECT_EQ(TypesSince(mark), (std::vector<int>{45432}));
    const CCmMsgStartSessionReq start = Body<CCmMsgStartSessionReq>(Last());
    EXPECT_EQ(start.m_nSessionId, 900);
    EXPECT_STREQ(start.m_strUserId.c_str(), "u1");
    EXPECT_EQ(start.m_nNetworkMode, 1);
    EXPECT_EQ(start.m_nCallType, 1u);
    EXPECT_FALSE(sdk.IsEncryptSessionStarted(900));
    mark = Count();
    SessionStarted(900);
    EXPECT_TRUE(sdk.IsEncryptSessionStarted(900));
    ASSERT_EQ(TypesSince(mark), (std::vector<int>{45004}));
    EXPECT_EQ(Body<CStartPlayReq>(Last()).m_nDecryptSessionID, 900);

    // A second play on the started call id goes at once; a recording asks with allocation 1.
    const int seq2 = StartEncrypted(2, 3);
    EXPECT_EQ(Body<CCmGetCallIdReq>(Last()).m_nAlloc, 1);
    mark = Count();
    CallId(seq2, 900);
    ASSERT_EQ(TypesSince(mark), (std::vector<int>{45004}));
    const CStartPlayReq second = Body<CStartPlayReq>(Last());
    EXPECT_EQ(second.m_nPlayType, 3);
    EXPECT_EQ(std::string(second.m_strUrl.c_str()), "rtsp://127.0.0.1/enc?qznsec=key-2;userid=u1");
    mark = Count();
    CallId(seq2, 900); // a repeated answer starts nothing twice
    EXPECT_EQ(Count(), mark);
    EXPECT_TRUE(host.empty()); // the module's and the gateway's answers are the SDK's own

    // The first stop keeps the shared session; the second ends it.
    mark = Count();
    EXPECT_EQ(sdk.StopPlayBySessionID(1), 0);
    EXPECT_EQ(TypesSince(mark), (std::vector<int>{45010}));
    mark = Count();
    EXPECT_EQ(sdk.StopPlayBySessionID(2), 0);
    EXPECT_EQ(TypesSince(mark), (std::vector<int>{45010, 45434}));
    EXPECT_EQ(Body<CCmMsgStopSessionReq>(Last()).m_nSessionId, 900u);
    EXPECT_TRUE(sdk.GetEncryptCallIds().empty());
}

TEST_F(CryptoFixture, AFailedEncryptionSessionFailsEveryWaitingPlay)
{
    MakeReady();
    const int seq1 = StartEncrypted(1), seq2 = StartEncrypted(2);
    std::size_t mark = Count();
    CallId(seq1, 700);
    CallId(seq2, 700);
    EXPECT_EQ(TypesSince(mark), (std::vector<int>{45432})); // one start-session for both
    SessionStarted(700, 13);
    ASSERT_EQ(host.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        CStartPlayRsp r;
        ASSERT_EQ(orxtest::Decode(r, host[i].json), 0);
        EXPECT_EQ(r.m_nServiceSessionID, static_cast<int>(i + 1));
        EXPECT_EQ(r.m_nCode, 1780900052);
    }
    EXPECT_TRUE(sdk.GetPlaySessionIds().empty());
    EXPECT_TRUE(sdk.GetEncryptCallIds().empty());

    // The call id is free for a new start; a refused call id fails its play at once.
    const int seq3 = StartEncrypted(3);
    mark = Count();
    CallId(seq3, 700);
    EXPECT_EQ(TypesSince(mark), (std::vector<int>{45432}));
    host.clear();
    const int seq4 = StartEncrypted(4);
    CallId(seq4, 0, 21);
    ASSERT_EQ(host.size(), 1u);
    CStartPlayRsp r;
    ASSERT_EQ(orxtest::Decode(r, host[0].json), 0);
    EXPECT_EQ(r.m_nServiceSessionID, 4);
    EXPECT_EQ(r.m_nCode, 1780900052);
    // A call-id request that never left ends the play at once, recordings too.
    task.Refuse(true);
    CPlayParams rec;
    rec.m_nSessionID = 5;
    rec.m_nPlayMode = 7;
    rec.m_strUrl = "rtsp://127.0.0.1/x?qznsec=k";
    EXPECT_FALSE(sdk.StartPlayMedia(&rec));
    CPlayParams gone;
    EXPECT_FALSE(sdk.GetPlaySessionParams(5, gone));
}

// An encrypted play whose start request cannot reach the chain once its encryption session is
// there: the host gets the failure start reply, and an encryption session left without users
// ends.
TEST_F(CryptoFixture, AnEncryptedStartThatCannotReachTheChainIsReportedToTheHost)
{
    MakeReady();
    const int seq1 = StartEncrypted(1), seq2 = StartEncrypted(2);
    CallId(seq1, 800);
    task.Refuse(true);
    SessionStarted(800); // the start of session 1 cannot go
    task.Refuse(false);
    ASSERT_EQ(host.size(), 1u);
    CStartPlayRsp r;
    ASSERT_EQ(orxtest::Decode(r, host[0].json), 0);
    EXPECT_EQ(r.m_nServiceSessionID, 1);
    EXPECT_EQ(r.m_nCode, 1780900002);
    EXPECT_TRUE(sdk.GetPlaySessionIds() == std::vector<int>{2});
    EXPECT_TRUE(sdk.GetEncryptCallIds().empty()); // the session without users ended

    // A play joining a started call id whose start cannot go fails alone.
    host.clear();
    CallId(seq2, 801);
    SessionStarted(801);
    const int seq3 = StartEncrypted(3);
    const std::size_t mark = Count();
    task.Refuse(true);
    CallId(seq3, 801);
    task.Refuse(false);
    EXPECT_EQ(Count(), mark);
    ASSERT_EQ(host.size(), 1u);
    ASSERT_EQ(orxtest::Decode(r, host[0].json), 0);
    EXPECT_EQ(r.m_nServiceSessionID, 3);
    EXPECT_EQ(r.m_nCode, 1780900002);
    EXPECT_EQ(sdk.GetPlaySessionIds(), std::vector<int>{2});
    EXPECT_EQ(sdk.GetEncryptCallIds(), std::vector<int>{801});
}

// A host that, on a failure reply, waits for another thread that stops a play must not hang.
TEST_F(CryptoFixture, AHostWaitingForAStopFromAnotherThreadCompletes)
{
    MakeReady();
    CPlayParams other;
    other.m_nSessionID = 9;
    other.m_strUrl = "rtsp://127.0.0.1/plain";
    ASSERT_TRUE(sdk.StartPlayMedia(&other));
    const int seq = StartEncrypted(1);
    CallId(seq, 300);
    std::promise<int> stopped;
    onHost = [&](long type) {
        if (type != 45005)
            return;
        std::thread t([&] { stopped.set_value(sdk.StopPlayBySessionID(9)); });
        t.join();
    };
    std::future<void> done = std::async(std::launch::async, [&] { SessionStarted(300, 5); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(stopped.get_future().get(), 0);
}

TEST_F(CryptoFixture, EncryptedCaptureStartsOnceItsSessionHasStarted)
{
    CCapParameters cap;
    cap.m_nSeqNo = 44;
    cap.m_nEncrypt = 1;
    cap.m_encrypt.m_nAllocCallID = 1;
    cap.m_encrypt.m_strPeerID = "peer";
    cap.m_encrypt.m_nNetworkMode = 2;
    cap.m_encrypt.m_nCallType = 3;
    cap.m_encrypt.m_strPeerAddr = "127.0.0.9";
    ASSERT_EQ(sdk.StartCapture(cap), 0);
    const CCmGetCallIdReq ask = Body<CCmGetCallIdReq>(Last());
    EXPECT_EQ(ask.m_nSessionId, 44);
    EXPECT_EQ(ask.m_nAlloc, 1);
    EXPECT_STREQ(ask.m_strPeerId.c_str(), "peer");
    // A second answer with another call id leaves the first session.
    std::size_t mark = Count();
    CallId(44, 499);
    CallId(44, 500);
    EXPECT_EQ(TypesSince(mark), (std::vector<int>{45432, 45434, 45432}));
    EXPECT_EQ(sdk.GetEncryptCallIds(), (std::vector<int>{500}));
    const CCmMsgStartSessionReq start = Body<CCmMsgStartSessionReq>(Last());
    EXPECT_STREQ(start.m_strPeerId.c_str(), "peer");
    EXPECT_EQ(start.m_nNetworkMode, 2);
    EXPECT_EQ(start.m_nCallType, 3u);
    EXPECT_STREQ(start.m_strPeerAddr.c_str(), "127.0.0.9");
    EXPECT_EQ(sdk.GetCurrentCaptureParams().m_encrypt.m_nEncryptCallID, 500);
    // Started: the capture asks for its publish address (no chain runs in this test).
    mark = Count();
    SessionStarted(500);
    ASSERT_EQ(TypesSince(mark), (std::vector<int>{35}));
    CKvCommonMsg carrier;
    ASSERT_EQ(QVF_MSG::DecodeOrxMsgBody(Last(), carrier), 0);
    EXPECT_EQ(carrier.m_nMsgType, 584);
    EXPECT_EQ(carrier.m_nSeqNo, 44);
    // Stopping the capture ends its encryption session.
    mark = Count();
    EXPECT_TRUE(sdk.StopCapture(-1));
    EXPECT_EQ(TypesSince(mark), (std::vector<int>{45434}));
    EXPECT_EQ(sdk.GetCurrentCaptureParams().m_nEncrypt, 0);
}

} // namespace
