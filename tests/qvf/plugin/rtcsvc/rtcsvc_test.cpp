// The RTC service against a fake media server on 127.0.0.1 (TCP signalling, UDP audio, the
// reliable layer on UDP video, a NAT-server port): a local task's start request leads through
// NAT answers, the init request, the server's answer and both probe answers to RTC state 4,
// media land in the owner's queues by SSRC, PINGs keep the channels; then the link's rules
// (reconnects, transport switch, silence, 30 minutes of failures, stop) and the peer checks.
// The common layer's clock is driven by hand; the fake server runs on real time.
#include "qvf/plugin/rtcsvc/rtcsvc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ace/OS_NS_stdlib.h>

#include "orx/dispatcher/dispatcher_center.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/rtc_common/encoded_frame.h"
#include "splicer/qvf_queue.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_tasks.h"
#include "support/orx_test_workroot.h"
#include "support/fake_media_server.h"

namespace {

using orx_test::ProbeHooks;
using rtc_test::CFakeMediaServer;

const short kOwnerType = 15287;
const short kOwnerId = 7;
const uint32_t kSsrc = 0xABCD1234;
const int32_t kSession = 7;

// The service with closures run on its own thread (orx_test::RunOn).
class CTestRtcsvc : public CRtcsvc {
public:
    // gone is set once the task's thread destroys it: its last idle step is behind it.
    explicit CTestRtcsvc(std::atomic<bool> *gone) : m_pGone(gone) {}
    ~CTestRtcsvc() override { m_pGone->store(true); }

protected:
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        if (orx_test::RunClosure(msg))
            return 0;
        return CRtcsvc::OnCtrlMsg(msg);
    }

private:
    std::atomic<bool> *m_pGone;
};

struct Received {
    int type;
    std::vector<char> body;
};

class RtcsvcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        orx_test::TestNode();
        orx_test::ManualDriver();
        m_pOldClock = TuSetClockSource(&clock);
        hooks.types = {CQvfStartStreamRsp::kMsgType, CQvfStreamCtrlReq::kMsgType, CQvfStreamCtrlRsp::kMsgType,
                       CQvfStreamNotify::kMsgType, CDisconnectReq::kMsgType};
        hooks.onMsg = [this](COrxMsg *msg) {
            std::lock_guard<std::mutex> g(lock);
            received.push_back({msg->GetMsgType(), std::vector<char>(msg->GetMessageBodyPtr(),
                                                                       msg->GetMessageBodyPtr() + msg->GetBodyLen())});
            return 0;
        };
        owner = new orx_test::CProbeReactorTask(&hooks);
        ASSERT_EQ(CDispatcherCenter::LazyInstance()->RegistOrxTask(owner, kOwnerType, kOwnerId, true), 0);
        svc = new CTestRtcsvc(&svcGone);
        ASSERT_EQ(CDispatcherCenter::LazyInstance()->RegistOrxTask(svc, RTCSVC_TASK_TYPE, RTCSVC_TASK_ID, true), 0);
        audioQ = new CQvfQueue;
        videoQ = new CQvfQueue;
        audioQ->Init(RcRelease);
        videoQ->Init(RcRelease);
    }
    void TearDown() override
    {
        svc->SyncExit();
        // The service reads the clock until its thread ends: the clock goes only after that.
        ASSERT_TRUE(orx_test::WaitFor([&] { return svcGone.load(); }));
        orx_test::EndTask(owner, hooks);
        audioQ->Release();
        videoQ->Release();
        TuSetClockSource(m_pOldClock);
    }

    CQvfStartStreamReq StartReq(int32_t session = kSession, bool nat = true)
    {
        CQvfStartStreamReq req;
        req.m_strUUID = "client-uuid";
        req.m_nSessionId = session;
        req.m_strServerIP = "127.0.0.1";
        req.m_nServerPort = server.TcpPort();
        if (nat) {
            req.m_strNatServerIP = "127.0.0.1";
            req.m_nNatServerPort = server.NatPort();
        }
        req.m_strUrl = "stream-url";
        req.m_pAudioQueue.m_ptr = audioQ;
        req.m_pVideoQueue.m_ptr = videoQ;
        return req;
    }
    template <class T> void SendFromOwner(const T &rec)
    {
        COrxMsgAddr self;
        COrxMsgAddr dest(self.GetNodeType(), self.GetNodeID(), RTCSVC_TASK_TYPE, RTCSVC_TASK_ID);
        int rc = -1;
        orx_test::RunOn(owner, [&] { rc = SendTypedMsg(owner, rec, dest); });
        ASSERT_EQ(rc, 0);
    }
    // Moves the common clock in 10 ms steps, waking the service after each, until pred holds.
    // When the server saw something in a step, its answer gets real time to come back before
    // the clock moves on (the server does not live on the test's clock).
    // With video set, each step also waits for the video connection's own step (it runs on the
    // process thread, on real time) and for what that step posts to reach the owner.
    bool Pump(const std::function<bool()> &pred, int simMs = 20000, bool video = false)
    {
        int seen = server.Activity();
        uint32_t sent = svc->GetNatPacketsSent();
        for (int t = 0; t < simMs; t += 10) {
            if (pred())
                return true;
            Advance(10);
            Settle();
            Settle();  // the idle step after the wake-up has run
            if (video) {
                if (!SettleVideo()) {
                    ADD_FAILURE() << "the video connection's step did not run";
                    return false;
                }
                Settle();
                orx_test::RunOn(owner, [] {});
            }
            if (svc->GetNatPacketsSent() != sent) {
                // What the server answers reaches the service before the clock moves on.
                uint32_t received = svc->GetLastReceive();
                orx_test::WaitFor([&] { return server.Activity() != seen; }, 200);
                orx_test::WaitFor([&] { return svc->GetLastReceive() != received; }, 200);
                sent = svc->GetNatPacketsSent();
            }
            if (server.Activity() != seen) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                Settle();
                seen = server.Activity();
            }
        }
        return pred();
    }
    void Advance(int ms)
    {
        clock.AdvanceMs(ms);
        CAsyncCtrlMsg wake(RTCSVC_CTRL_WAKE_UP);
        svc->PostOrxMessage(&wake, true);
    }
    // Waits (real time, the clock standing) until the video connection has run a whole step
    // begun after the call, so it has seen what was queued to it before.
    bool SettleVideo()
    {
        uint32_t start = svc->GetVideoPasses();
        return orx_test::WaitFor([&] {
            svc->WakeVideo();
            return svc->GetVideoPasses() >= start + 2;
        });
    }
    // Waits (real time, the clock standing) until the service thread has handled all before.
    void Settle()
    {
        orx_test::RunOn(svc, [] {});
    }
    int CountReceived(int type)
    {
        std::lock_guard<std::mutex> g(lock);
        int n = 0;
        for (const Received &r : received)
            n += r.type == type ? 1 : 0;
        return n;
    }
    template <class T> bool LastReceived(T &rec)
    {
        std::lock_guard<std::mutex> g(lock);
        for (auto it = received.rbegin(); it != received.rend(); ++it)
            if (it->type == T::kMsgType)
                return QVF_MSG::DecodeBinary(rec, it->body.data(), it->body.size()) == 0;
        return false;
    }
    // Runs the whole start: NAT, init request, answer, probes. True in RTC state 4.
    bool StartToAcked()
    {
        SendFromOwner(StartReq());
        if (!Pump([&] { return server.CountSignals(CRtcStreamInitReq::kMsgType) >= 1; }))
            return false;
        if (!server.AnswerInit(kSession, kSsrc))
            return false;
        return Pump([&] { return svc->GetRtcState() == RTC_STATE_ACKED; });
    }
    // Elements waiting in a queue, each checked as a received packet of the session.
    std::vector<uint16_t> Drain(CQvfQueue *queue, uint32_t type)
    {
        std::vector<uint16_t> seqs;
        void *element;
        while (queue->TryDequeue(element)) {
            auto *buffer = static_cast<uint8_t *>(element);
            auto *record = RtcRecordOf<RtcQueueRecord>(buffer);
            EXPECT_EQ(record->session, kSession);
            EXPECT_EQ(record->type, type);
            EXPECT_EQ(record->packet, RtcPacketOf(buffer));
            seqs.push_back(static_cast<uint16_t>((record->packet[10] << 8) | record->packet[11]));
            RcRelease(buffer);
        }
        return seqs;
    }

    CManualClockSource clock{1000000LL * 1000};
    ITuClockSource *m_pOldClock = nullptr;
    CFakeMediaServer server;
    ProbeHooks hooks;
    orx_test::CProbeReactorTask *owner = nullptr;
    CTestRtcsvc *svc = nullptr;
    std::atomic<bool> svcGone{false};
    CQvfQueue *audioQ = nullptr;
    CQvfQueue *videoQ = nullptr;
    std::mutex lock;
    std::vector<Received> received;
};

TEST_F(RtcsvcTest, StartReachesAckedStateAndMediaLandInTheOwnersQueues)
{
    SendFromOwner(StartReq());
    ASSERT_TRUE(Pump([&] { return server.CountSignals(CRtcStreamInitReq::kMsgType) == 1; }));
    EXPECT_GE(server.natRequests.load(), 2);
    Settle(); // the service marks the stream once the request is out
    EXPECT_EQ(svc->GetStreamState(kSession), RTC_STREAM_INIT_SENT);

    // The init request announces the public addresses of the NAT answers.
    orxtest::TempDir dir;
    std::string json = server.Signals().back().json;
    {
        std::ofstream out(dir / "init.json");
        out << json;
    }
    std::string check = "import json,sys\n"
                        "d=json.load(open(sys.argv[1]))\n"
                        "ok = d['m_strSelfIP']=='127.0.0.1' and d['m_nSelfAudioPort']==" +
                        std::to_string(server.NatAskedPort(0)) + " and d['m_nSelfVideoPort']==" +
                        std::to_string(server.NatAskedPort(1)) +
                        " and d['m_nSessionId']==7 and d['m_strUUID']=='client-uuid' and d['m_strUrl']=='stream-url'"
                        " and d['m_nTsType']==0 and list(d)[0]=='m_strUUID'\n"
                        "sys.exit(0 if ok else 1)\n";
    {
        std::ofstream out(dir / "check.py");
        out << check;
    }
    EXPECT_EQ(std::system(("python3 " + (dir / "check.py") + " " + (dir / "init.json")).c_str()), 0) << json;

    ASSERT_TRUE(server.AnswerInit(kSession, kSsrc));
    ASSERT_TRUE(Pump([&] { return CountReceived(CQvfStartStreamRsp::kMsgType) == 1; }));
    CQvfStartStreamRsp rsp;
    ASSERT_TRUE(LastReceived(rsp));
    EXPECT_EQ(rsp.m_nResultCode, 0);
    EXPECT_EQ(rsp.m_nSessionId, static_cast<uint32_t>(kSession));
    EXPECT_EQ(svc->GetStreamState(kSession), RTC_STREAM_RUNNING);
    ASSERT_TRUE(Pump([&] { return svc->GetRtcState() == RTC_STATE_ACKED; }));
    EXPECT_GE(server.probes[0].load(), 1);
    EXPECT_GE(server.probes[1].load(), 1);

    // Media of the stream's SSRC: audio to the audio queue, video (reliable layer) to the video one.
    for (uint16_t seq = 1; seq <= 3; ++seq) {
        server.SendAudio(rtc_test::Rtp(kSsrc, seq));
        server.SendVideo(rtc_test::Rtp(kSsrc, static_cast<uint16_t>(100 + seq), 900));
    }
    server.SendAudio(rtc_test::Rtp(kSsrc + 1, 9));  // no stream has it
    std::vector<uint16_t> audio, video;
    ASSERT_TRUE(Pump([&] {
        for (uint16_t s : Drain(audioQ, RTC_PKT_AUDIO))
            audio.push_back(s);
        for (uint16_t s : Drain(videoQ, RTC_PKT_VIDEO))
            video.push_back(s);
        return audio.size() >= 3 && video.size() >= 3;
    }));
    EXPECT_EQ(audio, (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(video, (std::vector<uint16_t>{101, 102, 103}));

    // PING on both channels every 5 s in state 4.
    int audioPings = server.pings[0].load(), videoPings = server.pings[1].load();
    Pump([] { return false; }, 15000);
    Settle();
    EXPECT_TRUE(orx_test::WaitFor([&] { return server.pings[0].load() - audioPings >= 3; }, 3000));
    EXPECT_LE(server.pings[0].load() - audioPings, 4);
    EXPECT_GE(server.pings[1].load() - videoPings, 2);
    EXPECT_EQ(svc->GetRtcState(), RTC_STATE_ACKED);
    EXPECT_EQ(server.accepted.load(), 1);
}

TEST_F(RtcsvcTest, SpoofedNatAnswerAndForeignMediaAreDropped)
{
    // The NAT server stays silent: a stranger's answer must not set the public address.
    server.answerNat = false;
    SendFromOwner(StartReq());
    ASSERT_TRUE(Pump([&] { return server.NatAskedPort(1) != 0; }));
    uint16_t strangerPort = 0;
    int stranger = rtc_test::UdpSocket(strangerPort);
    ASSERT_GE(stranger, 0);
    RtcNatBody fake;
    fake.ip = "0.0.0.0";
    fake.port = server.NatAskedPort(0);
    fake.publicIp = "6.6.6.6";
    fake.publicPort = 666;
    std::vector<uint8_t> packet = rtc_test::Packet(RTC_PKT_NAT_RSP, RtcEncodeNatBody(RTC_PKT_NAT_RSP, fake));
    sockaddr_in to = rtc_test::Loopback(server.NatAskedPort(0));
    ::sendto(stranger, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    ASSERT_TRUE(Pump([&] { return svc->GetDroppedDatagrams() >= 1; }, 5000));
    EXPECT_EQ(svc->GetStreamState(kSession), RTC_STREAM_WAIT_NAT);
    EXPECT_EQ(server.CountSignals(CRtcStreamInitReq::kMsgType), 0);

    // Once the real server answers, the stream runs; media from another port are dropped.
    server.answerNat = true;
    ASSERT_TRUE(Pump([&] { return server.CountSignals(CRtcStreamInitReq::kMsgType) == 1; }));
    ASSERT_TRUE(server.AnswerInit(kSession, kSsrc));
    ASSERT_TRUE(Pump([&] { return svc->GetRtcState() == RTC_STATE_ACKED; }));
    uint32_t dropped = svc->GetDroppedDatagrams();
    server.SendAudio(rtc_test::Rtp(kSsrc, 1), stranger);
    server.SendAudio(rtc_test::Rtp(kSsrc, 2));
    std::vector<uint16_t> audio;
    ASSERT_TRUE(Pump([&] {
        for (uint16_t s : Drain(audioQ, RTC_PKT_AUDIO))
            audio.push_back(s);
        return !audio.empty() && svc->GetDroppedDatagrams() > dropped;
    }, 5000));
    EXPECT_EQ(audio, std::vector<uint16_t>{2});
    ::close(stranger);
}

TEST_F(RtcsvcTest, NatAnswerForOneSocketStartsNothing)
{
    server.answerNatVideo = false;
    SendFromOwner(StartReq());
    Pump([] { return false; }, 1000);
    EXPECT_GE(server.natRequests.load(), 10);  // the video socket keeps asking
    EXPECT_EQ(server.CountSignals(CRtcStreamInitReq::kMsgType), 0);
    EXPECT_EQ(svc->GetRtcState(), RTC_STATE_PUNCHING);
    EXPECT_EQ(svc->GetStreamState(kSession), RTC_STREAM_WAIT_NAT);
}

// Scenarios on a running stream.
TEST_F(RtcsvcTest, SecondStartOnlyRefreshesAndAWrongStateAnswerIsNotForwarded)
{
    ASSERT_TRUE(StartToAcked());
    ASSERT_TRUE(Pump([&] { return CountReceived(CQvfStartStreamRsp::kMsgType) == 1; }));
    SendFromOwner(StartReq());
    Pump([] { return false; }, 500);
    EXPECT_EQ(server.CountSignals(CRtcStreamInitReq::kMsgType), 1);
    EXPECT_EQ(svc->GetStreamState(kSession), RTC_STREAM_RUNNING);
    // An answer for a stream that is not waiting for one.
    ASSERT_TRUE(server.AnswerInit(kSession, kSsrc));
    Pump([] { return false; }, 500);
    Settle();
    EXPECT_EQ(CountReceived(CQvfStartStreamRsp::kMsgType), 1);
    EXPECT_EQ(server.accepted.load(), 1);
}

TEST_F(RtcsvcTest, AnotherUuidReconnectsAndStartsEveryStreamAgain)
{
    ASSERT_TRUE(StartToAcked());
    CQvfStartStreamReq req = StartReq();
    req.m_strUUID = "other-uuid";
    SendFromOwner(req);
    ASSERT_TRUE(Pump([&] { return server.accepted.load() == 2 && server.CountSignals(CRtcStreamInitReq::kMsgType) == 2; }));
    EXPECT_NE(server.Signals().back().json.find("\"m_strUUID\":\"other-uuid\""), std::string::npos);
    EXPECT_EQ(server.CountSignals(CRtcStreamCtrlReq::kMsgType), 0);  // closed without notice
}

TEST_F(RtcsvcTest, TransportNoticeSwitchesEvenForAnUnknownSession)
{
    ASSERT_TRUE(StartToAcked());
    CRtcStreamNotify notify;
    notify.m_strUUID = "srv";
    notify.m_nSessionId = 999;
    notify.m_nMsgId = 2;
    notify.m_wParam = 1;  // TCP
    ASSERT_TRUE(server.Send(notify));
    ASSERT_TRUE(Pump([&] { return server.CountSignals(CRtcStreamInitReq::kMsgType) == 2; }));
    EXPECT_EQ(server.accepted.load(), 2);
    EXPECT_NE(server.Signals().back().json.find("\"m_nTsType\":1"), std::string::npos);
    EXPECT_EQ(svc->GetTransportType(), 1u);
    EXPECT_EQ(CountReceived(CQvfStreamNotify::kMsgType), 0);
}

TEST_F(RtcsvcTest, SilenceResetsAndReconnectsHalfASecondLater)
{
    ASSERT_TRUE(StartToAcked());
    server.silent = true;
    // 4999 ms after the last datagram the link is still kept; past it, it is reset.
    // The service's own state stops the clock at the reset; the server sees the close later.
    ASSERT_TRUE(Pump([&] { return svc->GetRtcState() == RTC_STATE_CLOSED; }, 12000));
    ASSERT_TRUE(orx_test::WaitFor([&] { return server.closed.load() == 1; }));
    server.silent = false;
    EXPECT_EQ(svc->GetRtcState(), RTC_STATE_CLOSED);
    EXPECT_EQ(server.accepted.load(), 1);
    Advance(200);  // well inside the 500 ms after the reset
    Settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(server.accepted.load(), 1);
    ASSERT_TRUE(Pump([&] { return server.accepted.load() == 2; }, 1000));
    ASSERT_TRUE(Pump([&] { return server.CountSignals(CRtcStreamInitReq::kMsgType) == 2; }));
}

TEST_F(RtcsvcTest, StoppingTheLastStreamSendsControlThreeThenSixAndCloses)
{
    ASSERT_TRUE(StartToAcked());
    CQvfStopStreamReq stop;
    stop.m_nSessionId = kSession;
    SendFromOwner(stop);
    ASSERT_TRUE(orx_test::WaitFor([&] { return server.closed.load() == 1; }));
    std::vector<std::string> ctrls;
    for (const rtc_test::Signal &s : server.Signals())
        if (s.type == CRtcStreamCtrlReq::kMsgType)
            ctrls.push_back(s.json);
    ASSERT_EQ(ctrls.size(), 2u);
    EXPECT_NE(ctrls[0].find("\"m_nSessionId\":7,\"m_nCtrlId\":3"), std::string::npos) << ctrls[0];
    EXPECT_NE(ctrls[1].find("\"m_nSessionId\":0,\"m_nCtrlId\":6"), std::string::npos) << ctrls[1];
    EXPECT_EQ(svc->GetStreamCount(), 0u);
    EXPECT_EQ(svc->GetRtcState(), RTC_STATE_CLOSED);
    // A second stop (as an RTC source sends from its exit) finds nothing and changes nothing.
    SendFromOwner(stop);
    Settle();
    EXPECT_EQ(server.accepted.load(), 1);
    EXPECT_EQ(CountReceived(CQvfStartStreamRsp::kMsgType), 1);
}

TEST_F(RtcsvcTest, ThirtyMinutesOfFailedResetsSendOneDisconnectRequest)
{
    CQvfStartStreamReq req = StartReq();
    req.m_nServerPort = orx_test::RefusingPort();
    SendFromOwner(req);
    Settle();
    auto tick5 = [&] {
        for (int i = 0; i < RTC_CONNECT_TIMEOUT_TICKS; ++i)
            orx_test::ManualDriver()->Tick();
        Settle();
    };
    // Each failed connect (refused at once or on its connect event) resets within 5 ticks.
    tick5();
    Pump([] { return false; }, 600);  // reconnects
    tick5();
    EXPECT_EQ(CountReceived(CDisconnectReq::kMsgType), 0);
    clock.AdvanceMs(RTCSVC_DISCONNECT_MS);
    Pump([] { return false; }, 600);
    tick5();
    ASSERT_TRUE(orx_test::WaitFor([&] { return CountReceived(CDisconnectReq::kMsgType) == 1; }, 3000));
    tick5();
    Pump([] { return false; }, 600);
    tick5();
    Settle();
    EXPECT_EQ(CountReceived(CDisconnectReq::kMsgType), 1);
}

TEST_F(RtcsvcTest, StopForAnUnknownSessionIsOnlyLogged)
{
    CQvfStopStreamReq stop;
    stop.m_nSessionId = 42;
    SendFromOwner(stop);
    Settle();
    EXPECT_EQ(svc->GetStreamCount(), 0u);
    EXPECT_EQ(server.accepted.load(), 0);
}

TEST_F(RtcsvcTest, EncodedFramesAreReleasedAndAnInactiveKindSendsNothing)
{
    void *block = RcAllocWithContext(nullptr, sizeof(CEncodedFrame) + 64);
    ASSERT_NE(block, nullptr);
    auto *frame = static_cast<CEncodedFrame *>(block);
    std::memset(frame, 0, sizeof(*frame));
    frame->m_nChannelKey = 0;
    RcRetain(block);  // ours, to look at it afterwards
    CAsyncCtrlMsg msg(RTCSVC_CTRL_VIDEO_FRAME, block);
    ASSERT_EQ(svc->PostOrxMessage(&msg, true), 0);
    Settle();
    EXPECT_EQ(RcGetRetainCount(block), 1);
    EXPECT_FALSE(svc->IsCaptureActived(1));
    EXPECT_EQ(server.accepted.load(), 0);
    RcRelease(block);
}

// An encoded-frame block as the encoders post it: head, then the data area with the payload.
void *EncodedFrame(uint32_t key, uint8_t type, uint32_t ts, const std::vector<uint8_t> &payload, uint32_t ext = 0)
{
    const uint32_t offset = 32;
    void *block = RcAllocWithContext(nullptr, sizeof(CEncodedFrame) + offset + payload.size());
    auto *frame = static_cast<CEncodedFrame *>(block);
    std::memset(frame, 0, sizeof(*frame));
    frame->m_nTimeStamp = ts;
    frame->m_nLength = static_cast<uint32_t>(payload.size());
    frame->m_nOffset = offset;
    frame->m_pData = static_cast<uint8_t *>(block) + sizeof(CEncodedFrame);
    frame->m_nFrameType = type;
    frame->m_nChannelKey = key;
    frame->m_nAudioExt = ext;
    frame->m_nCaptureMs = tbasic_get_system_time_millis();
    std::memcpy(frame->m_pData + offset, payload.data(), payload.size());
    return block;
}

TEST_F(RtcsvcTest, CaptureFramesLeaveAsRtpOnlyWhileTheKindIsActive)
{
    const int32_t capture = -1;
    CQvfStartStreamReq req = StartReq(capture);
    req.m_pAudioQueue.m_ptr = nullptr;
    req.m_pVideoQueue.m_ptr = nullptr;
    SendFromOwner(req);
    ASSERT_TRUE(Pump([&] { return server.CountSignals(CRtcStreamInitReq::kMsgType) == 1; }));
    ASSERT_TRUE(server.AnswerInit(static_cast<uint32_t>(capture), kSsrc));
    ASSERT_TRUE(Pump([&] { return svc->GetRtcState() == RTC_STATE_ACKED && CountReceived(CQvfStartStreamRsp::kMsgType) == 1; }));

    std::vector<uint8_t> idr = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xce, 0, 0, 0, 1, 0x65};
    idr.resize(idr.size() + 1500, 0x11);  // a slice of two fragments
    auto post = [&](uint32_t code, void *block) {
        CAsyncCtrlMsg msg(code, block);
        ASSERT_EQ(svc->PostOrxMessage(&msg, true), 0);
    };
    // Kind 1 not marked active: nothing leaves, the frame is still released.
    void *held = EncodedFrame(0, 1, 90000, idr);
    RcRetain(held);
    post(RTCSVC_CTRL_VIDEO_FRAME, held);
    Pump([] { return false; }, 300);
    EXPECT_EQ(RcGetRetainCount(held), 1);
    RcRelease(held);
    EXPECT_TRUE(server.Media(1).empty());

    svc->SetCaptureActived(true, 1);
    // Video waits for a key frame: a P-frame first is dropped.
    std::vector<uint8_t> pframe = {0, 0, 0, 1, 0x41, 0x9a, 0x10};
    post(RTCSVC_CTRL_VIDEO_FRAME, EncodedFrame(0, 3, 91800, pframe));
    post(RTCSVC_CTRL_VIDEO_FRAME, EncodedFrame(0, 1, 93600, idr));
    post(RTCSVC_CTRL_AUDIO_FRAME, EncodedFrame(0, 0, 320, std::vector<uint8_t>(40, 0x22), 0x0A0B0C0D));
    // Each step gives the server's receiving thread real time before the clock moves on.
    auto sent = [&] { return server.Media(1).size() >= 4 && server.Media(0).size() >= 1; };
    ASSERT_TRUE(Pump([&] { return orx_test::WaitFor(sent, 20); }));
    std::vector<std::vector<uint8_t>> video = server.Media(1);
    ASSERT_EQ(video.size(), 4u);  // SPS, PPS, two FU-A fragments of the slice
    for (size_t i = 0; i < video.size(); ++i) {
        EXPECT_EQ(RtcGet32(&video[i][8]), kSsrc);
        EXPECT_EQ(RtcGet32(&video[i][4]), 93600u);
        EXPECT_EQ((video[i][2] << 8) | video[i][3], static_cast<int>(i));
    }
    EXPECT_EQ(video[0][12], 0x67);
    EXPECT_EQ(video[2][12], (0x65 & 0xE0) | 28);
    EXPECT_TRUE(video[3][1] & 0x80);  // marker on the frame's last packet
    std::vector<uint8_t> audio = server.Media(0).front();
    ASSERT_EQ(audio.size(), 60u);
    EXPECT_EQ(audio[0], 0x90);
    EXPECT_EQ(RtcGet32(&audio[16]), 0x0A0B0C0Du);
    svc->SetCaptureActived(false, 1);
}

// Only the capture started with the stream flag is announced "focused=1;": the camera's
// capture (session -1) started without it is not, though -1 is also a "none" mark's usual value.
TEST_F(RtcsvcTest, OnlyTheCaptureStartedWithTheStreamFlagIsAnnouncedFocused)
{
    auto initUrls = [&] {
        std::vector<std::string> urls;
        for (const rtc_test::Signal &s : server.Signals())
            if (s.type == CRtcStreamInitReq::kMsgType)
                urls.push_back(s.json.find("focused=1;") != std::string::npos ? "focused" : "plain");
        return urls;
    };
    for (const auto &[session, flags] : {std::pair<int32_t, uint32_t>{-1, 0}, {-2, 2}}) {
        CQvfStartStreamReq req = StartReq(session);
        req.m_nStreamFlags = flags;
        req.m_pAudioQueue.m_ptr = nullptr;
        req.m_pVideoQueue.m_ptr = nullptr;
        SendFromOwner(req);
        const size_t want = session == -1 ? 1 : 2;
        ASSERT_TRUE(Pump([&] { return initUrls().size() == want; }));
    }
    EXPECT_EQ(initUrls(), (std::vector<std::string>{"plain", "focused"}));
}

TEST_F(RtcsvcTest, AudioGapsAreAskedForAndAskedPacketsAreResentOnceWithin40Ms)
{
    ASSERT_TRUE(StartToAcked());
    // Receiving: a gap of three asks for the oldest missing packet at once.
    for (uint16_t seq : {1, 2, 6})
        server.SendAudio(rtc_test::Rtp(kSsrc, seq));
    ASSERT_TRUE(Pump([&] { return !server.Nacks().empty(); }, 2000));
    EXPECT_EQ(server.Nacks().front(), std::vector<uint16_t>{3});
    // Sending: a published audio packet asked for twice within 40 ms goes out again once.
    svc->SetCaptureActived(true, 1);
    CQvfStartStreamReq capture = StartReq(-1);
    capture.m_pAudioQueue.m_ptr = nullptr;
    capture.m_pVideoQueue.m_ptr = nullptr;
    SendFromOwner(capture);
    ASSERT_TRUE(Pump([&] { return server.CountSignals(CRtcStreamInitReq::kMsgType) == 2; }));
    ASSERT_TRUE(server.AnswerInit(static_cast<uint32_t>(-1), kSsrc + 5));
    ASSERT_TRUE(Pump([&] { return svc->GetStreamState(-1) == RTC_STREAM_RUNNING; }));
    for (uint32_t i = 0; i < 3; ++i) {
        CAsyncCtrlMsg msg(RTCSVC_CTRL_AUDIO_FRAME, EncodedFrame(0, 0, 320 * i, std::vector<uint8_t>(40, 0x33)));
        ASSERT_EQ(svc->PostOrxMessage(&msg, true), 0);
    }
    ASSERT_TRUE(Pump([&] { return server.Media(0).size() >= 3; }, 2000));
    server.SendNack({1});
    server.SendNack({1});
    Settle();
    ASSERT_TRUE(orx_test::WaitFor([&] { return server.Media(0).size() >= 4; }, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::vector<uint8_t>> media = server.Media(0);
    ASSERT_EQ(media.size(), 4u);
    EXPECT_EQ((media[3][2] << 8) | media[3][3], 1);
    clock.AdvanceMs(40);
    server.SendNack({1});
    ASSERT_TRUE(orx_test::WaitFor([&] { return server.Media(0).size() >= 5; }, 2000));
}

TEST_F(RtcsvcTest, StaleVideoAsksForAKeyFrameAtMostOnceASecondAndNotDroppableFramesStillGo)
{
    svc->SetCaptureActived(true, 1);
    CQvfStartStreamReq capture = StartReq(-1);
    capture.m_pAudioQueue.m_ptr = nullptr;
    capture.m_pVideoQueue.m_ptr = nullptr;
    SendFromOwner(capture);
    ASSERT_TRUE(Pump([&] { return server.CountSignals(CRtcStreamInitReq::kMsgType) == 1; }));
    ASSERT_TRUE(server.AnswerInit(static_cast<uint32_t>(-1), kSsrc));
    ASSERT_TRUE(Pump([&] { return svc->GetRtcState() == RTC_STATE_ACKED; }));
    std::vector<uint8_t> idr = {0, 0, 0, 1, 0x65, 1, 2, 3};
    auto postKey = [&](int64_t ageMs, bool notDroppable) {
        void *block = EncodedFrame(0, 1, 9000, idr);
        auto *frame = static_cast<CEncodedFrame *>(block);
        frame->m_nCaptureMs = tbasic_get_system_time_millis() - ageMs;
        frame->m_nEncrypted = notDroppable ? 1 : 0;
        CAsyncCtrlMsg msg(RTCSVC_CTRL_VIDEO_FRAME, block);
        ASSERT_EQ(svc->PostOrxMessage(&msg, true), 0);
    };
    auto keyRequests = [&] { return CountReceived(CQvfStreamCtrlReq::kMsgType); };
    postKey(2500, false);
    ASSERT_TRUE(Pump([&] { return keyRequests() == 1; }, 5000, true));
    CQvfStreamCtrlReq req;
    ASSERT_TRUE(LastReceived(req));
    EXPECT_EQ(req.m_nCtrlId, 1);
    EXPECT_EQ(req.m_wParam, 0);
    EXPECT_EQ(req.m_strUUID, COrxString(QVF_RTC_UNKNOWN_UUID));
    postKey(2500, false);
    Pump([] { return false; }, 300, true);
    EXPECT_EQ(keyRequests(), 1);  // within the second
    EXPECT_TRUE(server.Media(1).empty());
    Pump([] { return false; }, 800, true);
    postKey(2500, false);
    ASSERT_TRUE(Pump([&] { return keyRequests() == 2; }, 5000, true));
    // Marked not droppable: goes out however old (and still asks for a key frame).
    Pump([] { return false; }, 1100, true);
    postKey(2500, true);
    // The server takes the datagram on real time.
    Pump([&] { return !server.Media(1).empty(); }, 2000, true);
    ASSERT_TRUE(orx_test::WaitFor([&] { return !server.Media(1).empty(); }));
    EXPECT_EQ(server.Media(1).front()[12], 0x65);
}

namespace {

// Big-endian words after a UUID text: a stream-statistics or stream-control body.
std::vector<uint8_t> UuidBody(const std::vector<uint32_t> &words)
{
    std::vector<uint8_t> out = {0, 0, 0, 3, 's', 'r', 'v'};
    for (uint32_t w : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(w >> shift));
    return out;
}

} // namespace

TEST_F(RtcsvcTest, QosNoticesEveryTwoSecondsCarryStreamReportDifferences)
{
    // A capture chain double (15258, 1) keeping the notices it is sent and freeing them.
    std::mutex noticeLock;
    std::vector<std::vector<uint32_t>> notices;
    ProbeHooks chainHooks;
    chainHooks.onCtrl = [&](CAsyncCtrlMsg *msg) {
        if (msg->GetMsgType() != RTCSVC_CTRL_QOS_NOTICE)
            return -2;
        auto *words = static_cast<uint32_t *>(msg->GetData());
        {
            std::lock_guard<std::mutex> g(noticeLock);
            notices.emplace_back(words, words + RTC_QOS_NOTICE_WORDS);
        }
        ACE_OS::free(words);
        return 0;
    };
    auto *chain = new orx_test::CProbeReactorTask(&chainHooks);
    ASSERT_EQ(CDispatcherCenter::LazyInstance()->RegistOrxTask(chain, RTCSVC_CAPTURE_TASK_TYPE, 1, true), 0);
    auto count = [&] {
        std::lock_guard<std::mutex> g(noticeLock);
        return notices.size();
    };
    auto last = [&] {
        std::lock_guard<std::mutex> g(noticeLock);
        return notices.back();
    };
    orxtest::LogCapture log;
    if (COrxLogGate *gate = OrxLogGateGet())
        gate->SetGrade(ORX_LOG_RUN, LOG_GRADE_INFO);  // the capture puts the saved grade back
    CQvfStartStreamReq capture = StartReq(-1);
    capture.m_pAudioQueue.m_ptr = nullptr;
    capture.m_pVideoQueue.m_ptr = nullptr;
    SendFromOwner(capture);
    ASSERT_TRUE(Pump([&] { return server.CountSignals(CRtcStreamInitReq::kMsgType) == 1; }));
    ASSERT_TRUE(server.AnswerInit(static_cast<uint32_t>(-1), kSsrc));
    ASSERT_TRUE(Pump([&] { return svc->GetRtcState() == RTC_STATE_ACKED; }));

    // Timing off: the statistics line still comes, with zero counts.
    EXPECT_TRUE(orx_test::WaitFor(
        [&] {
            return log.Lines().find("RtcStat, send audio 0 packets in 0.00 ms, send video 0 packets in 0.00 ms") !=
                   std::string::npos;
        },
        3000));
    // The first cycle only stamps the record: zeros where its entry would be.
    ASSERT_TRUE(orx_test::WaitFor([&] { return count() >= 1; }, 3000));
    std::vector<uint32_t> first = last();
    for (int i : {0, 1, 2, 3, 4, 6})
        EXPECT_EQ(first[i], 0u) << i;
    EXPECT_EQ(first[7], 0u);  // transport type
    size_t before = count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(count(), before);  // the clock stands: no new notice

    // Three reports (one short one dropped between them), then the next notice.
    server.SendAudioPacket(RTC_PKT_STREAM_STAT, UuidBody({0, 100, 10, 20, 30, 0, 1, 1000}));
    server.SendAudioPacket(RTC_PKT_STREAM_STAT, UuidBody({0, 300, 15, 20, 30, 1, 2, 3000}));
    server.SendAudioPacket(RTC_PKT_STREAM_STAT, UuidBody({0, 700}));
    server.SendAudioPacket(RTC_PKT_STREAM_STAT, UuidBody({0, 900, 25, 20, 31, 4, 3, 5000}));
    server.SendAudioPacket(RTC_PKT_STREAM_CTRL_REQ, UuidBody({7, 1, 2, 3}));
    ASSERT_TRUE(orx_test::WaitFor([&] { return log.Lines().find("ReceiveStreamStat[3]") != std::string::npos; }, 3000));
    EXPECT_TRUE(orx_test::WaitFor(
        [&] { return log.Lines().find("ReceiveCtlReq<***:7>:1-2-3") != std::string::npos; }, 3000));
    before = count();
    Advance(2001);
    ASSERT_TRUE(orx_test::WaitFor([&] { return count() > before; }, 3000));
    std::vector<uint32_t> next = last();
    EXPECT_EQ(next[8], 2000u);
    EXPECT_EQ(next[9], 600u);  // one record: share 1
    EXPECT_EQ(next[10], 10u);
    EXPECT_EQ(next[13], 3u);
    orx_test::EndTask(chain, chainHooks);
}

TEST_F(RtcsvcTest, DrainsDoubleTheIntervalProbesLiftTranscodingAndClosingResetsIt)
{
    // A play stream without a server: the control runs, nothing is sent.
    CQvfStartStreamReq play = StartReq();
    play.m_nServerPort = 0;
    SendFromOwner(play);
    auto tick = [&](bool drain) {
        CAsyncCtrlMsg msg(RTCSVC_CTRL_TRANSCODING_TICK, drain ? reinterpret_cast<void *>(1) : nullptr);
        ASSERT_EQ(svc->PostOrxMessage(&msg, true), 0);
        Settle();
    };
    auto state = [&] {
        std::vector<int64_t> s;
        orx_test::RunOn(svc, [&] {
            s = {svc->GetTranscodingInterval(), svc->GetTranscodingLevel(), svc->GetTranscodingProbing()};
        });
        return s;
    };
    EXPECT_EQ(state(), (std::vector<int64_t>{8000, -1, 0}));
    tick(true);
    EXPECT_EQ(state(), (std::vector<int64_t>{16000, 1, 1}));
    tick(true);  // a second drain in a row changes nothing
    EXPECT_EQ(state(), (std::vector<int64_t>{16000, 1, 1}));
    clock.AdvanceMs(15999);
    tick(false);
    EXPECT_EQ(state(), (std::vector<int64_t>{16000, 1, 1}));  // not a whole interval
    clock.AdvanceMs(1);
    tick(false);
    EXPECT_EQ(state(), (std::vector<int64_t>{16000, 2, 1}));
    for (int64_t interval : {32000, 64000, 128000, 128000}) {
        tick(true);  // a drain at level 2 goes back to 1 and doubles
        EXPECT_EQ(state(), (std::vector<int64_t>{interval, 1, 1}));
        clock.AdvanceMs(static_cast<int>(interval));
        tick(false);
    }
    clock.AdvanceMs(128000);
    tick(false);
    EXPECT_EQ(state(), (std::vector<int64_t>{128000, -1, 0}));  // lifted
    CQvfStopStreamReq stop;
    stop.m_nSessionId = kSession;
    SendFromOwner(stop);
    Settle();
    EXPECT_EQ(state(), (std::vector<int64_t>{8000, -1, 0}));
}

TEST_F(RtcsvcTest, ADrainAsksTheServerToTranscodePlayStreams)
{
    ASSERT_TRUE(StartToAcked());
    CAsyncCtrlMsg msg(RTCSVC_CTRL_TRANSCODING_TICK, reinterpret_cast<void *>(1));
    ASSERT_EQ(svc->PostOrxMessage(&msg, true), 0);
    ASSERT_TRUE(Pump([&] {
        for (const rtc_test::Signal &s : server.Signals())
            if (s.type == CRtcStreamCtrlReq::kMsgType && rtc_test::JsonInt(s.json, "m_nCtrlId") == 11)
                return true;
        return false;
    }, 2000));
    for (const rtc_test::Signal &s : server.Signals()) {
        if (s.type != CRtcStreamCtrlReq::kMsgType || rtc_test::JsonInt(s.json, "m_nCtrlId") != 11)
            continue;
        EXPECT_EQ(rtc_test::JsonInt(s.json, "m_nSessionId"), kSession);
        EXPECT_EQ(rtc_test::JsonInt(s.json, "m_wParam"), 2);
        EXPECT_EQ(rtc_test::JsonInt(s.json, "m_lParam"), 1);
    }
}

TEST(RtcsvcBits, CaptureAndWaitKeyBitsFollowTheirKeys)
{
    CRtcsvc *svc = new CRtcsvc;
    svc->SetCaptureActived(true, 2);
    svc->SetCaptureActived(true, 3);  // not a kind
    EXPECT_FALSE(svc->IsCaptureActived(1));
    EXPECT_TRUE(svc->IsCaptureActived(2));
    EXPECT_FALSE(svc->IsCaptureActived(3));
    EXPECT_TRUE(svc->IsWaitKeyFrame(0));  // channel 0 waits from the start
    svc->SetWaitKeyFrame(true, -1);
    for (int key = 0; key < 6; ++key)
        EXPECT_TRUE(svc->IsWaitKeyFrame(key));
    svc->SetWaitKeyFrame(false, 3);
    EXPECT_FALSE(svc->IsWaitKeyFrame(3));
    EXPECT_TRUE(svc->IsWaitKeyFrame(5));
    EXPECT_EQ(svc->GetLastSyncIFrameTick(4), 0);
    svc->SetLastSyncIFrameTick(1234, 4);
    EXPECT_EQ(svc->GetLastSyncIFrameTick(4), 1234);
    delete svc;
}

} // namespace
