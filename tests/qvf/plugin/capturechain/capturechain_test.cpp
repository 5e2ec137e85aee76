// The capture chain: the layer sizes, which services a flag word builds and that a failed
// registration at any step leaves none behind, and the staged start with its one answer, in a
// node booted in the test process with the real services (test video source, real encoders).
#include "qvf/plugin/capturechain/capturechain.h"

#include <gtest/gtest.h>

#include <ace/OS_NS_stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "orx/boot_test_util.h"
#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/media_frame/audio_capture_data.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/plugin/rtcsvc/rtcsvc.h"
#include "qvf/rtc_common/encoded_frame.h"
#include "qvf/plugin/vidgrab/vidgrab_test_util.h"
#include "qvf/plugin_api/draw_interface.h"
#include "qvf/plugin_api/play_plugin_entry.h"
#include "support/fake_media_server.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_tasks.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_chain.h"

namespace {

TEST(CapturechainSizes, LayersTurnLandscapeAndRoundUpUnlessScreen)
{
    struct Row {
        uint32_t flags;
        int pw, ph, rw, rh;            // publish and record layers in
        int wantPw, wantPh, wantRw, wantRh, wantCw, wantCh;
    };
    const Row rows[] = {
        {0x1, 640, 360, 0, 0, 640, 368, 0, 0, 640, 368},
        {0x3, 1280, 720, 640, 360, 1280, 720, 640, 368, 1280, 720},
        {0x3, 640, 360, 1280, 720, 640, 368, 1280, 720, 1280, 720},
        {0x1, 720, 1280, 0, 0, 1280, 720, 0, 0, 1280, 720},
        {0x3, 640, 360, 360, 640, 640, 368, 640, 368, 640, 368},   // equal widths: the record layer's
        {0x5, 720, 1280, 0, 0, 720, 1280, 0, 0, 640, 480},         // screen: as given, settings untouched
    };
    for (const Row &r : rows) {
        CStartAVCaptureReq req;
        req.m_nCaptureType = r.flags;
        req.m_stPublishLayer.m_nWidth = r.pw;
        req.m_stPublishLayer.m_nHeight = r.ph;
        req.m_stSubLayer.m_nWidth = r.rw;
        req.m_stSubLayer.m_nHeight = r.rh;
        if (r.flags == 0x3 && r.rw == 360)
            req.m_stSubLayer.m_nLayerParam4 = 7;  // tells the layers apart below
        int32_t ew = 0, eh = 0;
        CCapturechain::NormaliseVideoSizes(req, ew, eh);
        const std::string at = std::to_string(r.pw) + "x" + std::to_string(r.ph) + " flags " + std::to_string(r.flags);
        EXPECT_EQ(r.wantPw, req.m_stPublishLayer.m_nWidth) << at;
        EXPECT_EQ(r.wantPh, req.m_stPublishLayer.m_nHeight) << at;
        EXPECT_EQ(r.wantRw, req.m_stSubLayer.m_nWidth) << at;
        EXPECT_EQ(r.wantRh, req.m_stSubLayer.m_nHeight) << at;
        EXPECT_EQ(r.wantCw, req.m_stSettings.m_nWidth) << at;
        EXPECT_EQ(r.wantCh, req.m_stSettings.m_nHeight) << at;
        EXPECT_EQ(ew, req.m_stPublishLayer.m_nWidth) << at;
        EXPECT_EQ(eh, req.m_stPublishLayer.m_nHeight) << at;
    }
}

// The chain with its steps within reach: closures run on its thread, the first start can be
// held back, and the n-th registration can be made to fail.
class CChainProbe : public CCapturechain {
public:
    int OnInit() override
    {
        if (holdStart) {
            m_nChainID = GetTaskID();
            return 0;
        }
        return CCapturechain::OnInit();
    }
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        if (orx_test::RunClosure(msg))
            return 0;
        return CCapturechain::OnCtrlMsg(msg);
    }
    int RegistChainService(IOrxTask *task, short type) override
    {
        if (registrations++ == failAt)
            return -1;
        return CCapturechain::RegistChainService(task, type);
    }
    // Answers held back (the real services answer at once): the test hands them over in its
    // own order through Release*.
    int OnOrxServiceMessage(COrxMsg *msg) override
    {
        if (msg->GetMsgType() == CSetMediaCodecInfoRsp::kMsgType &&
            holdFrom.count(msg->GetSrcMsgAddr().GetTaskType())) {
            CSetMediaCodecInfoRsp rsp;
            if (QVF_MSG::DecodeOrxMsgBody(msg, rsp) == 0)
                heldCodec.push_back({rsp, msg->GetSrcMsgAddr()});
            ++heldCount;
            return 0;
        }
        if (msg->GetMsgType() == CQvfStartStreamRsp::kMsgType && holdStream) {
            ++droppedStreamAnswers;
            return 0;
        }
        return CCapturechain::OnOrxServiceMessage(msg);
    }
    // The held answer of the service of this task type.
    void ReleaseCodec(short type)
    {
        for (auto it = heldCodec.begin(); it != heldCodec.end(); ++it) {
            if (it->second.GetTaskType() == type) {
                const auto held = *it;
                heldCodec.erase(it);
                OnSetMediaCodecInfoRsp(&held.first, held.second);
                return;
            }
        }
        ADD_FAILURE() << "no answer held from " << type;
    }
    void StreamAnswer(int code)
    {
        CQvfStartStreamRsp rsp;
        rsp.m_nResultCode = code;
        OnStartStreamRsp(rsp);
    }
    std::set<short> holdFrom;
    bool holdStream = false;
    std::vector<std::pair<CSetMediaCodecInfoRsp, COrxMsgAddr>> heldCodec;
    std::atomic<int> heldCount{0};
    std::atomic<int> droppedStreamAnswers{0};

    using CCapturechain::CreateServiceChain;
    using CCapturechain::DestroyServiceChain;
    using CCapturechain::StartCapture;
    using CCapturechain::StopCapture;
    bool HasRtc() const { return m_pRtcsvc != nullptr; }
    std::string NatAddr() const { return std::string(m_req.m_strNatIP.c_str()) + ":" + std::to_string(m_req.m_nNatPort); }
    void MarkInitialised() { m_bInitialised = true; }
    // A test RTC face and address in place of the process's RTC service.
    void UseFakeRtc(IChainRtc *rtc, const COrxMsgAddr &addr)
    {
        m_pRtcsvc = rtc;
        m_addrRtc = addr;
    }
    using CCapturechain::SendStartStream;
    using CCapturechain::StopStream;
    void SetRequestForStream(const CStartAVCaptureReq &req) { m_req = req; }
    // Test tasks in place of the publish and sub-stream encoders and the recorder.
    void UseFakeServices(IChainService *publish, IChainService *sub, IChainService *recorder, short chain)
    {
        m_nChainID = chain;
        m_pPublishVideoEncoder = publish;
        m_addrPublishVideoEncoder = COrxMsgAddr(1831, 1, 15262, chain);
        m_pSubVideoEncoder = sub;
        m_addrSubVideoEncoder = COrxMsgAddr(1831, 1, 15291, chain);
        m_pRecorder = recorder;
        m_addrRecorder = COrxMsgAddr(1831, 1, 15273, chain);
    }
    bool HasAudioCapture() const { return m_pCaptureAudio != nullptr; }
    size_t Pending() const { return m_lstFirstPending.size() + m_lstSecondPending.size(); }

    bool holdStart = true;
    int failAt = -1;
    int registrations = 0;
};

class CProbeFactory : public CCapturechainFactory {
public:
    CProbeFactory(const CStartAVCaptureReq &req, short reply, bool hold) : CCapturechainFactory(req, reply), m_hold(hold)
    {
    }
    COrxService *CreateOrxService() override
    {
        probe = new CChainProbe;
        probe->holdStart = m_hold;
        probe->SetRequest(m_req);
        probe->SetReplyTaskID(m_nReplyTaskID);
        probe->SetTaskType(CCapturechain::TASK_TYPE);
        probe->SetTaskID(static_cast<short>(m_req.m_nChainID));
        return probe;
    }
    CChainProbe *probe = nullptr;

private:
    bool m_hold;
};

const short kReplyTask = 3;
const short kServiceTypes[] = {15260, 15261, 15262, 15263, 15272, 15273, 15291};

// One node for the program: the RTC service the chains share stays registered as a node's would.
class CapturechainNode : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_root = new boot_test::CTempWorkRoot;
        ASSERT_TRUE(boot_test::MakeConfigDb(
            *s_root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                     "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                     "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"));
        orx_test::ManualDriver();
        s_node = new orxtest::NodeRunner({"-t", "1831", "-n", "1", "-h", s_root->Path()});
    }
    static void TearDownTestSuite()
    {
        delete s_node;
        s_node = nullptr;
        delete s_root;
        s_root = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(0, s_node->InitResult());
        for (int k = 0; k < CCaptureVideo::SOURCE_KINDS; ++k)
            CCaptureVideo::SetSourceAllocator(static_cast<CCaptureVideo::ESourceKind>(k), &m_allocator);
        m_sdk.reset(new qvftest::CChainPeer(CCapturechain::SDK_TASK_TYPE, kReplyTask));
    }
    void TearDown() override
    {
        EndChain();
        m_sdk.reset();
        for (int k = 0; k < CCaptureVideo::SOURCE_KINDS; ++k)
            CCaptureVideo::SetSourceAllocator(static_cast<CCaptureVideo::ESourceKind>(k), nullptr);
    }
    void EndChain()
    {
        if (m_factory && m_factory->probe) {
            EXPECT_EQ(0, m_factory->probe->SyncExit());
        }
        m_factory.reset();
    }
    // Declared after a test's memory sources and level targets: a body that leaves early (a
    // failed assertion) ends the chain while what its reader and callbacks use still exists.
    struct EndChainFirst {
        CapturechainNode *node;
        ~EndChainFirst() { node->EndChain(); }
    };
    CChainProbe *MakeChain(const CStartAVCaptureReq &req, bool hold)
    {
        m_factory.reset(new CProbeFactory(req, kReplyTask, hold));
        if (RegistOneOrxMqOrxService(m_factory.get()) != 0)
            return nullptr;
        return m_factory->probe;
    }
    void OnChain(std::function<void()> step)
    {
        ASSERT_EQ(0, orx_test::RunOn(m_factory->probe, std::move(step)));
    }
    static std::set<short> Services(short chain)
    {
        std::set<short> out;
        for (short t : kServiceTypes)
            if (CDispatcherCenter::LazyInstance()->GetOrxTask(t, chain))
                out.insert(t);
        return out;
    }
    static bool NoServices(short chain)
    {
        return orx_test::WaitFor([&] { return Services(chain).empty(); });
    }

    // Screen recordings (defined with the private X server at the end of the file).
    bool ScreenReady();
    void RecordScreen(const std::string &file);
    double m_recordedSeconds = 1.0;  // the longest RecordScreen's recorder can have run

    static boot_test::CTempWorkRoot *s_root;
    static orxtest::NodeRunner *s_node;
    vgtest::CTestAllocator m_allocator;
    std::unique_ptr<qvftest::CChainPeer> m_sdk;
    std::unique_ptr<CProbeFactory> m_factory;
};

boot_test::CTempWorkRoot *CapturechainNode::s_root = nullptr;
orxtest::NodeRunner *CapturechainNode::s_node = nullptr;

TEST_F(CapturechainNode, FlagWordsBuildExactlyTheirServices)
{
    struct Row {
        short chain;
        uint32_t flags;
        bool lanSource;
        std::set<short> want;
        bool rtc;
        bool audio;
    };
    const std::vector<Row> rows = {
        {1, 0x1, false, {15260, 15261, 15262}, true, true},
        {2, 0x1, false, {15260, 15262}, true, false},
        {1, 0x2, false, {15260, 15261, 15263, 15272, 15273}, false, true},
        {1, 0x3, false, {15260, 15261, 15262, 15263, 15272, 15273}, true, true},
        {1, 0x2001, false, {15260, 15261, 15262, 15291}, true, true},
        {1, 0x81, true, {15260, 15261, 15262}, false, true},
        {1, 0x81, false, {15260, 15261, 15262}, false, true},
    };
    for (const Row &r : rows) {
        const std::string at = "chain " + std::to_string(r.chain) + " flags " + std::to_string(r.flags) +
                               (r.lanSource ? " with LAN source" : "");
        std::unique_ptr<qvftest::CChainPeer> lan;
        if (r.lanSource)
            lan.reset(new qvftest::CChainPeer(CCapturechain::LAN_UDP_SOURCE_TASK_TYPE, 1));
        CStartAVCaptureReq req;
        req.m_nChainID = r.chain;
        CChainProbe *chain = MakeChain(req, true);
        ASSERT_NE(nullptr, chain) << at;
        int rc = -2;
        bool rtc = false, audio = false;
        OnChain([&] {
            rc = chain->CreateServiceChain(r.chain, r.flags, false);
            rtc = chain->HasRtc();
            audio = chain->HasAudioCapture();
        });
        EXPECT_EQ(0, rc) << at;
        EXPECT_EQ(r.want, Services(r.chain)) << at;
        EXPECT_EQ(r.rtc, rtc) << at;
        EXPECT_EQ(r.audio, audio) << at;
        OnChain([&] { chain->DestroyServiceChain(); });
        EXPECT_TRUE(NoServices(r.chain)) << at;
        EXPECT_EQ(0, chain->SyncExit()) << at;
        m_factory.reset();
    }
}

TEST_F(CapturechainNode, AFailedRegistrationAtAnyStepLeavesNothing)
{
    // 0x3 on chain 1 registers: video capture, audio encoder, record encoder, record publisher,
    // recorder, publish encoder.
    for (int failAt = 0; failAt < 6; ++failAt) {
        CStartAVCaptureReq req;
        CChainProbe *chain = MakeChain(req, true);
        ASSERT_NE(nullptr, chain);
        chain->failAt = failAt;
        int rc = 0;
        bool audio = true;
        OnChain([&] {
            rc = chain->CreateServiceChain(1, 0x3, false);
            audio = chain->HasAudioCapture();
        });
        EXPECT_EQ(-1, rc) << "step " << failAt;
        EXPECT_FALSE(audio) << "step " << failAt;
        EXPECT_TRUE(NoServices(1)) << "step " << failAt;
        EXPECT_EQ(m_allocator.probe.made, m_allocator.probe.deleted) << "step " << failAt;
        EXPECT_EQ(0, chain->SyncExit());
        m_factory.reset();
    }
    // Through a start: no answer, nothing left.
    CStartAVCaptureReq req;
    req.m_nCaptureType = 0x1;
    CChainProbe *chain = MakeChain(req, true);
    ASSERT_NE(nullptr, chain);
    chain->failAt = 2;
    int rc = 0;
    OnChain([&] { rc = chain->StartCapture(req); });
    EXPECT_EQ(-1, rc);
    EXPECT_TRUE(NoServices(1));
    OnChain([] {});
    EXPECT_EQ(0u, m_sdk->Count());
}

std::vector<CStartAVCaptureRsp> Answers(qvftest::CChainPeer &sdk)
{
    return sdk.Take<CStartAVCaptureRsp>();
}

// A video-only publish of chain 1 to a server: audio encoder and publish encoder in the first
// stage, the stream request beside them.
CStartAVCaptureReq PublishRequest()
{
    CStartAVCaptureReq req;
    req.m_nChainID = 1;
    req.m_nCaptureType = 0x1;
    req.m_nMediaFlag = 2;
    req.m_strServerIP = "127.0.0.1";
    req.m_nServerPort = 9;
    req.m_strUUID = "token";
    req.m_nParam2 = 41;  // sequence number, echoed
    req.m_stSettings.m_nAudioCodec = 2;
    req.m_stPublishLayer.m_nWidth = 320;
    req.m_stPublishLayer.m_nHeight = 180;
    req.m_stPublishLayer.m_nFrameRate = 15;
    req.m_stPublishLayer.m_nBitRate = 300000;
    req.m_stPublishLayer.m_nLayerParam4 = 1;
    req.m_stPublishLayer.m_nLayerParam5 = 1;
    return req;
}

TEST_F(CapturechainNode, TheStartIsAnsweredOnceWhateverTheOrderOfItsAnswers)
{
    const std::vector<std::vector<std::string>> orders = {
        {"stream", "audio", "video"}, {"audio", "stream", "video"}, {"video", "audio", "stream"}};
    for (const auto &order : orders) {
        const std::string at = order[0] + "," + order[1] + "," + order[2];
        CStartAVCaptureReq req = PublishRequest();
        CChainProbe *chain = MakeChain(req, true);
        ASSERT_NE(nullptr, chain);
        chain->holdFrom = {CCapturechain::AUDIO_ENCODER_TASK_TYPE, CCapturechain::PUBLISH_VIDEO_TASK_TYPE};
        chain->holdStream = true;
        int rc = -2;
        OnChain([&] { rc = chain->StartCapture(req); });
        ASSERT_EQ(0, rc) << at;
        ASSERT_TRUE(orx_test::WaitFor([&] { return chain->heldCount.load() == 2; })) << at;
        for (size_t i = 0; i < order.size(); ++i) {
            OnChain([&] {
                if (order[i] == "stream")
                    chain->StreamAnswer(0);
                else
                    chain->ReleaseCodec(order[i] == "audio" ? CCapturechain::AUDIO_ENCODER_TASK_TYPE
                                                            : CCapturechain::PUBLISH_VIDEO_TASK_TYPE);
            });
            if (i + 1 < order.size()) {
                EXPECT_TRUE(Answers(*m_sdk).empty()) << at << " after " << order[i];
            }
        }
        // A late duplicate stream answer changes nothing.
        OnChain([&] { chain->StreamAnswer(0); });
        const auto answers = Answers(*m_sdk);
        ASSERT_EQ(1u, answers.size()) << at;
        EXPECT_EQ(0, answers[0].m_nResultCode) << at;
        EXPECT_STREQ("Start capture video succeed, start capture audio failed", answers[0].m_strResultDsc.c_str()) << at;
        EXPECT_EQ(2, answers[0].m_nMediaFlag) << at;
        EXPECT_EQ(41, answers[0].m_nSeqNo) << at;
        EXPECT_EQ(1, answers[0].m_nCaptureScmID) << at;
        EXPECT_TRUE(CRtcsvc::GetInstance()->IsCaptureActived(1)) << at;
        EXPECT_EQ(1, m_allocator.probe.CountOf("Start")) << at;
        OnChain([&] { chain->StopCapture(); });
        EXPECT_FALSE(CRtcsvc::GetInstance()->IsCaptureActived(1)) << at;
        EXPECT_TRUE(NoServices(1)) << at;
        EXPECT_EQ(0, chain->SyncExit());
        m_factory.reset();
        m_allocator.probe.calls.clear();
    }
}

// The bounds run on ticks: nine ticks pass quietly, the tenth (or fifteenth) answers and stops.
TEST_F(CapturechainNode, TheInitAndStreamBoundsRunOnTicks)
{
    struct Row {
        const char *name;
        bool holdEncoders;
        unsigned ticks;
        const char *text;
    };
    const Row rows[] = {
        {"init", true, CCapturechain::INIT_TIMEOUT_TICKS, "Init or register module timeout"},
        {"stream", false, CCapturechain::STREAM_TIMEOUT_TICKS, "av publisher stream init timeout"},
    };
    for (const Row &r : rows) {
        CStartAVCaptureReq req = PublishRequest();
        CChainProbe *chain = MakeChain(req, true);
        ASSERT_NE(nullptr, chain);
        if (r.holdEncoders)
            chain->holdFrom = {CCapturechain::AUDIO_ENCODER_TASK_TYPE, CCapturechain::PUBLISH_VIDEO_TASK_TYPE};
        chain->holdStream = true;
        int rc = -2;
        OnChain([&] { rc = chain->StartCapture(req); });
        ASSERT_EQ(0, rc) << r.name;
        if (r.holdEncoders) {
            ASSERT_TRUE(orx_test::WaitFor([&] { return chain->heldCount.load() == 2; })) << r.name;
        } else {
            ASSERT_TRUE(orx_test::WaitFor([&] { return m_allocator.probe.CountOf("Start") == 1; })) << r.name;
        }
        if (r.holdEncoders) {
            // A second start while the first stage is pending is not answered.
            OnChain([&] { rc = chain->StartCapture(req); });
            EXPECT_EQ(0, rc) << r.name;
        }
        for (unsigned t = 1; t < r.ticks; ++t)
            orx_test::ManualDriver()->Tick();
        OnChain([] {});  // the ticks before it are handled
        EXPECT_TRUE(Answers(*m_sdk).empty()) << r.name;
        orx_test::ManualDriver()->Tick();
        ASSERT_TRUE(orx_test::WaitFor([&] { return m_sdk->Count() > 0; })) << r.name;
        const auto answers = Answers(*m_sdk);
        ASSERT_EQ(1u, answers.size()) << r.name;
        EXPECT_EQ(-1, answers[0].m_nResultCode) << r.name;
        EXPECT_STREQ(r.text, answers[0].m_strResultDsc.c_str()) << r.name;
        EXPECT_TRUE(NoServices(1)) << r.name;
        EXPECT_FALSE(CRtcsvc::GetInstance()->IsCaptureActived(1)) << r.name;
        EXPECT_EQ(0, chain->SyncExit());
        m_factory.reset();
        m_allocator.probe.calls.clear();
    }
}

// A message from a task of the test to the chain, through the dispatcher as a peer sends it.
template <class T>
void SendToChain(const T &rec, short chain, short srcType = CCapturechain::SDK_TASK_TYPE, short srcId = kReplyTask)
{
    COrxMsg *msg = qvftest::ChainRecordMsg(rec, srcType, srcId, CCapturechain::TASK_TYPE, chain);
    IOrxTask *task = CDispatcherCenter::LazyInstance()->GetOrxTask(CCapturechain::TASK_TYPE, chain);
    ASSERT_NE(nullptr, task);
    ASSERT_EQ(0, task->PostOrxMessage(msg, true));
}

// Chain 2 publishing video without a server: the start completes with the encoder's answer.
CStartAVCaptureReq LocalVideoRequest()
{
    CStartAVCaptureReq req = PublishRequest();
    req.m_nChainID = 2;
    req.m_strServerIP = "";
    req.m_stPublishLayer.m_nLayerParam4 = 0;
    return req;
}

TEST_F(CapturechainNode, RequestsOfARunningChain)
{
    CStartAVCaptureReq req = LocalVideoRequest();
    CChainProbe *chain = MakeChain(req, true);
    ASSERT_NE(nullptr, chain);

    // Before the start: refused without an answer.
    SendToChain(CChangeCameraIDReq(), 2);
    OnChain([] {});
    EXPECT_EQ(0u, m_sdk->Count());

    // The encoder asks for I420: the capture starts with it.
    chain->holdFrom = {CCapturechain::PUBLISH_VIDEO_TASK_TYPE};
    OnChain([&] {
        chain->StartCapture(req);
        chain->MarkInitialised();  // as the first start from OnInit leaves it
    });
    ASSERT_TRUE(orx_test::WaitFor([&] { return chain->heldCount.load() == 1; }));
    OnChain([&] {
        ASSERT_EQ(1u, chain->heldCodec.size());
        chain->heldCodec[0].first.m_nHardwareEncoder = 1;
        chain->heldCodec[0].first.m_nPicType = 9;
        chain->ReleaseCodec(CCapturechain::PUBLISH_VIDEO_TASK_TYPE);
    });
    auto started = Answers(*m_sdk);
    ASSERT_EQ(1u, started.size());
    EXPECT_EQ(0, started[0].m_nResultCode);
    EXPECT_EQ(1, m_allocator.probe.CountOf("Start 0 9 0"));

    CChangeCameraIDReq camera;
    camera.m_nDeviceID = 3;
    SendToChain(camera, 2);
    CChangeMicIDReq mic;  // chain 2 has no microphone: refused without an answer
    SendToChain(mic, 2);
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_sdk->Count() >= 1; }));
    OnChain([] {});
    auto cams = m_sdk->Take<CChangeCameraIDRsp>();
    ASSERT_EQ(1u, cams.size());
    EXPECT_EQ(0, cams[0].m_nResultCode);
    EXPECT_STREQ("Switch Camera Success.", cams[0].m_strResultDsc.c_str());
    EXPECT_EQ(3u, m_allocator.probe.params.back().m_nCameraId);
    EXPECT_TRUE(m_sdk->Take<CChangeMicIDRsp>().empty());

    // A capture switch keeps the picture format the encoder chose.
    CStartAVCaptureReq again = req;
    again.m_nParam2 = 77;
    again.m_stPublishLayer.m_nWidth = 640;
    again.m_stPublishLayer.m_nHeight = 360;
    SendToChain(again, 2);
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_sdk->Count() >= 1; }));
    auto switched = Answers(*m_sdk);
    ASSERT_EQ(1u, switched.size());
    EXPECT_EQ(0, switched[0].m_nResultCode);
    EXPECT_EQ(77, switched[0].m_nSeqNo);
    EXPECT_STREQ("Start capture video succeed, start capture audio failed", switched[0].m_strResultDsc.c_str());
    EXPECT_EQ(3, m_allocator.probe.CountOf("Start 0 9 0"));

    // The media query answers its sender with the normalised publish size.
    qvftest::CChainPeer asker(15990, 1);
    SendToChain(CGetCaptureMediaInfoReq(), 2, 15990, 1);
    ASSERT_TRUE(orx_test::WaitFor([&] { return asker.Count() >= 1; }));
    auto info = asker.Take<CGetCaptureMediaInfoRsp>();
    ASSERT_EQ(1u, info.size());
    EXPECT_STREQ("H264", info[0].m_strVideoCodec.c_str());
    EXPECT_EQ(640, info[0].m_nVideoWidth);
    EXPECT_EQ(368, info[0].m_nVideoHeight);
    EXPECT_STREQ("PCMA", info[0].m_strAudioCodec.c_str());
    EXPECT_EQ(300000, info[0].m_nSendSpeed);

    // A new publish address without NAT fields: the server's IP with port 9009.
    CSetCapPublishAddrReq addr;
    addr.m_strIP = "127.0.0.1";
    addr.m_nPort = 5000;
    chain->holdStream = true;
    SendToChain(addr, 2);
    OnChain([] {});
    EXPECT_EQ("127.0.0.1:9009", chain->NatAddr());
    EXPECT_TRUE(CRtcsvc::GetInstance()->IsCaptureActived(2));

    // Face detection goes to the video capture, which answers success to the sender; 45060 is
    // taken and ignored.
    CEnableFaceDectectReq faces;
    faces.m_bEnable = false;
    SendToChain(faces, 2, 15990, 1);
    SendToChain(CCaptureChainIgnoredReq(), 2);
    ASSERT_TRUE(orx_test::WaitFor([&] { return asker.Count() >= 1; }));
    auto face = asker.Take<CEnableFaceDectectRsp>();
    ASSERT_EQ(1u, face.size());
    EXPECT_EQ(0, face[0].m_nResultCode);
    EXPECT_STREQ("success", face[0].m_strResultDsc.c_str());

    // A body cut short is refused before its handler.
    COrxMsg *cut = ORX::NewOrxMsg(2);
    cut->SetMsgType(CChangeCameraIDReq::kMsgType);
    int rc = 0;
    OnChain([&] { rc = chain->OnOrxServiceMessage(cut); });
    ORX::FreeOrxMsg(cut);
    EXPECT_EQ(-1, rc);
    OnChain([] {});
    EXPECT_EQ(0u, m_sdk->Count());

    OnChain([&] { chain->StopCapture(); });
    EXPECT_FALSE(CRtcsvc::GetInstance()->IsCaptureActived(2));
}

// A file capture sets the pass-through property; the next capture without the flag clears it, so
// it is encoded again.
TEST_F(CapturechainNode, EachStartSetsThePassThroughPropertiesFromItsOwnFlags)
{
    CStartAVCaptureReq req = LocalVideoRequest();
    CChainProbe *chain = MakeChain(req, true);
    ASSERT_NE(nullptr, chain);
    const struct {
        uint32_t flags;
        int32_t file, object;
    } rows[] = {{0x1 | 0x10000, 1, 0}, {0x1, 0, 0}, {0x1 | 0x8000, 0, 1}, {0x1, 0, 0}};
    for (const auto &r : rows) {
        req.m_nCaptureType = r.flags;
        OnChain([&] { chain->StartCapture(req); });
        EXPECT_EQ(r.file, tbasic_get_system_property(CCapturechain::PROP_FILE_PASSTHROUGH)) << r.flags;
        EXPECT_EQ(r.object, tbasic_get_system_property(CCapturechain::PROP_PREVIEW_OBJECT)) << r.flags;
        ASSERT_TRUE(orx_test::WaitFor([&] { return m_sdk->Count() >= 1; })) << r.flags;
        Answers(*m_sdk);
        OnChain([&] { chain->StopCapture(); });
    }
}

// SyncExit answers once the teardown is over: no service is left when it returns.
TEST_F(CapturechainNode, SyncExitAnswersAfterTheTeardown)
{
    CStartAVCaptureReq req = LocalVideoRequest();
    req.m_nChainID = 1;
    req.m_nCaptureType = 0x3;
    CChainProbe *chain = MakeChain(req, true);
    ASSERT_NE(nullptr, chain);
    int rc = -1;
    OnChain([&] { rc = chain->CreateServiceChain(1, 0x3, false); });
    ASSERT_EQ(0, rc);
    ASSERT_EQ(6u, Services(1).size());
    EXPECT_EQ(0, chain->SyncExit());
    EXPECT_TRUE(Services(1).empty());
    EXPECT_EQ(nullptr, CDispatcherCenter::LazyInstance()->GetOrxTask(CCapturechain::TASK_TYPE, 1));
    m_factory.reset();
}

std::string RunCommand(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    return out;
}

// A recording chain: the record encoder, publisher and recorder write an MP4 of the pictures
// the source delivers, started and stopped by the recording requests; ffprobe reads it.
TEST_F(CapturechainNode, ARecordingChainWritesAnMp4)
{
    orxtest::TempDir dir;
    const std::string file = dir.Path() + "/rec.mp4";
    CStartAVCaptureReq req = LocalVideoRequest();
    req.m_nChainID = 1;
    req.m_nCaptureType = 0x2;
    req.m_stSubLayer = req.m_stPublishLayer;
    req.m_stSubLayer.m_nLayerParam4 = 1;
    req.m_stSubLayer.m_nFrameRate = 25;
    req.m_stSubLayer.m_nGopNum = 25;
    req.m_stSettings.m_nFrameRate = 25;
    CChainProbe *chain = MakeChain(req, false);
    ASSERT_NE(nullptr, chain);
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_sdk->Count() >= 1; }));
    auto started = Answers(*m_sdk);
    ASSERT_EQ(1u, started.size());
    ASSERT_EQ(0, started[0].m_nResultCode) << started[0].m_strResultDsc.c_str();
    ASSERT_NE(nullptr, m_allocator.last);

    CLocalRecordControlReq start;
    start.m_nType = 1;
    start.m_strFileName = file.c_str();
    const auto recordStart = std::chrono::steady_clock::now();
    SendToChain(start, 1);
    OnChain([] {});
    // 25 pictures a frame time apart: one second of video (longer when the machine is slow).
    for (int i = 0; i < 25; ++i) {
        CYUVFrame *f = vgtest::MakePictureWhenFree(m_allocator.probe.pool, PIC_NV12, 320, 176, [i](uint8_t *p, size_t n) {
            for (size_t k = 0; k < n; ++k)
                p[k] = static_cast<uint8_t>((k + i * 7) & 0xFF);
        });
        ASSERT_NE(nullptr, f);
        m_allocator.last->Deliver(f);
        f->Release();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the last packets reach the recorder
    CLocalRecordControlReq stop;
    stop.m_nType = 0;
    SendToChain(stop, 1);
    EXPECT_EQ(0, chain->SyncExit());
    // The longest the recorder can have run: a loaded machine takes the stop late.
    const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - recordStart).count();
    m_factory.reset();

    const std::string probe = RunCommand("ffprobe -v error -show_entries stream=codec_name -show_entries format=duration -of "
                                  "default=nw=1 '" + file + "' 2>&1");
    EXPECT_NE(std::string::npos, probe.find("codec_name=h264")) << probe;
    const size_t at = probe.find("duration=");
    ASSERT_NE(std::string::npos, at) << probe;
    const double seconds = std::atof(probe.c_str() + at + 9);
    EXPECT_GT(seconds, 0.6) << probe;
    EXPECT_LT(seconds, recorded + 0.4) << probe;
}

// A test task behind a service face: it keeps what the chain sends it.
class CPeerFace : public IChainService {
public:
    explicit CPeerFace(qvftest::CChainPeer *peer) : m_peer(peer) {}
    IOrxTask *Task() override { return &m_peer->task; }
    void DeleteUnstarted() override {}
    void ServiceDeactive() override {}
    int SyncExit() override { return 0; }

private:
    qvftest::CChainPeer *m_peer;
};

// What the chain forwards to its encoders, its recorder and the SDK.
TEST_F(CapturechainNode, RequestsAreForwardedToTheirServices)
{
    const short chainId = 4;
    qvftest::CChainPeer publish(15262, chainId), sub(15291, chainId), recorder(15273, chainId);
    CStartAVCaptureReq req = LocalVideoRequest();
    req.m_nChainID = chainId;
    CChainProbe *chain = MakeChain(req, true);
    ASSERT_NE(nullptr, chain);
    OnChain([&] {
        chain->UseFakeServices(new CPeerFace(&publish), new CPeerFace(&sub), new CPeerFace(&recorder), chainId);
    });

    struct Row {
        const char *name;
        std::function<void()> send;
        size_t toPublish, toSub, toRecorder, toSdk;
    };
    auto ctrl = [&](int id, int w) {
        CQvfStreamCtrlReq c;
        c.m_nCtrlId = id;
        c.m_wParam = w;
        SendToChain(c, chainId, 15286, 1);
    };
    CLocalRecordControlReq rec;
    rec.m_nType = 1;
    rec.m_strFileName = "/tmp/x.mp4";
    CLocalRecordControlRsp recRsp;
    recRsp.m_strResultDsc = "ok";
    const Row rows[] = {
        {"key frame, publish", [&] { ctrl(1, 0); }, 1, 0, 0, 0},
        {"key frame, wParam 1", [&] { ctrl(1, 1); }, 0, 0, 0, 0},
        {"key frame, sub-stream", [&] { ctrl(1, 2); }, 0, 1, 0, 0},
        {"other control", [&] { ctrl(7, 0); }, 0, 0, 0, 0},
        {"sync point", [&] { SendToChain(CQvfSetSynPoint(), chainId); }, 1, 0, 0, 0},
        {"snapshot", [&] { SendToChain(CSnapShotReq(), chainId); }, 1, 0, 0, 0},
        {"record request", [&] { SendToChain(rec, chainId); }, 0, 0, 1, 0},
        {"record answer", [&] { SendToChain(recRsp, chainId, 15273, chainId); }, 0, 0, 0, 1},
    };
    for (const Row &r : rows) {
        r.send();
        OnChain([] {});
        EXPECT_EQ(r.toPublish, publish.Count()) << r.name;
        EXPECT_EQ(r.toSub, sub.Count()) << r.name;
        EXPECT_EQ(r.toRecorder, recorder.Count()) << r.name;
        EXPECT_EQ(r.toSdk, m_sdk->Count()) << r.name;
        publish.Clear();
        sub.Clear();
        recorder.Clear();
        m_sdk->Clear();
    }
    EXPECT_EQ(0, chain->SyncExit());
    m_factory.reset();
}

class CFakeRtc : public IChainRtc {
public:
    explicit CFakeRtc(qvftest::CChainPeer *peer) : m_peer(peer) {}
    IOrxTask *Task() override { return &m_peer->task; }
    void SetCaptureActived(bool active, int chainId) override
    {
        if (chainId == 1 || chainId == 2)
            mask = active ? (mask | (1 << (chainId - 1))) : (mask & ~(1 << (chainId - 1)));
    }
    bool IsCaptureActived(int chainId) const override { return (mask & (1 << (chainId - 1))) != 0; }
    int mask = 0;

private:
    qvftest::CChainPeer *m_peer;
};

// The stream request as the flags make it, and its stop.
TEST_F(CapturechainNode, TheStreamRequestFollowsTheCaptureFlags)
{
    qvftest::CChainPeer rtcPeer(15992, 1);
    struct Row {
        short chain;
        uint32_t flags;
        uint32_t tsType, streamFlags;
        int activeMask;
    };
    const Row rows[] = {
        {1, 0x1, 1, 0, 1}, {2, 0x41, 0, 0, 2}, {1, 0x2001, 1, 1, 1}, {2, 0x4001, 1, 2, 2}, {3, 0x6041, 0, 3, 0},
    };
    for (const Row &r : rows) {
        const std::string at = "chain " + std::to_string(r.chain) + " flags " + std::to_string(r.flags);
        CStartAVCaptureReq req = PublishRequest();
        req.m_nChainID = r.chain;
        req.m_nCaptureType = r.flags;
        req.m_nEncryptSessionID = 0;
        req.m_stSettings.m_nAudioCodec = 12;
        req.m_stSettings.m_nSampleRate = 48000;
        CChainProbe *chain = MakeChain(req, true);
        ASSERT_NE(nullptr, chain) << at;
        auto *rtc = new CFakeRtc(&rtcPeer);
        int rc = -1;
        OnChain([&] {
            chain->SetRequestForStream(req);
            chain->UseFakeRtc(rtc, rtcPeer.Addr());
            rc = chain->SendStartStream();
        });
        EXPECT_EQ(0, rc) << at;
        EXPECT_EQ(r.activeMask, rtc->mask) << at;
        auto starts = rtcPeer.Take<CQvfStartStreamReq>();
        ASSERT_EQ(1u, starts.size()) << at;
        EXPECT_STREQ("token", starts[0].m_strUUID.c_str()) << at;
        EXPECT_EQ(-r.chain, starts[0].m_nSessionId) << at;
        EXPECT_EQ(r.tsType, starts[0].m_nTsType) << at;
        EXPECT_EQ(r.streamFlags, starts[0].m_nStreamFlags) << at;
        EXPECT_EQ(320u, starts[0].m_rtcStreamParams.m_nSrcWidth) << at;
        EXPECT_EQ(300000u, starts[0].m_rtcStreamParams.m_nBitRate) << at;
        EXPECT_EQ(12u, starts[0].m_rtcStreamParams.m_nAudioType) << at;
        EXPECT_EQ(48000u, starts[0].m_rtcStreamParams.m_nAudioSample) << at;
        OnChain([&] { chain->StopStream(); });
        EXPECT_EQ(0, rtc->mask) << at;
        auto stops = rtcPeer.Take<CQvfStopStreamReq>();
        ASSERT_EQ(1u, stops.size()) << at;
        EXPECT_EQ(-r.chain, stops[0].m_nSessionId) << at;
        EXPECT_EQ(0, chain->SyncExit()) << at;  // the chain deletes the fake face
        m_factory.reset();
        rtcPeer.Clear();
    }
}

// Publishing on the LAN: the stream request goes to the LAN UDP source, the broadcast server hears
// the start and the stop, the source the stop.
TEST_F(CapturechainNode, LanPublishingTellsTheLanTasks)
{
    qvftest::CChainPeer lanServer(CCapturechain::LAN_SERVER_TASK_TYPE, 1);
    qvftest::CChainPeer lanSource(CCapturechain::LAN_UDP_SOURCE_TASK_TYPE, 1);
    CStartAVCaptureReq req = LocalVideoRequest();
    req.m_nCaptureType = 0x81;
    CChainProbe *chain = MakeChain(req, true);
    ASSERT_NE(nullptr, chain);
    OnChain([&] { chain->StartCapture(req); });
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_sdk->Count() >= 1; }));
    auto started = Answers(*m_sdk);
    ASSERT_EQ(1u, started.size());
    EXPECT_EQ(0, started[0].m_nResultCode);
    EXPECT_FALSE(chain->HasRtc());
    EXPECT_EQ(1u, lanSource.Take<CQvfStartStreamReq>().size());
    auto on = lanServer.Take<CLanPublishStateNotify>();
    ASSERT_EQ(1u, on.size());
    EXPECT_TRUE(on[0].m_bStarted);

    OnChain([&] { chain->StopCapture(); });
    auto off = lanServer.Take<CLanPublishStateNotify>();
    ASSERT_EQ(1u, off.size());
    EXPECT_FALSE(off[0].m_bStarted);
    auto stopped = lanSource.Take<CQvfLanUDPStreamStopped>();
    ASSERT_EQ(1u, stopped.size());
    EXPECT_FALSE(stopped[0].m_bActive);
    EXPECT_EQ(0, chain->SyncExit());
    m_factory.reset();
}

// The LAN UDP source's place: keeps the payload of every encoded video frame the encoders post
// (control message 45325) and releases the blocks.
class CLanFrameSink : public orx_test::CFakeTask {
public:
    ~CLanFrameSink() override
    {
        std::lock_guard<std::mutex> g(mutex);
        for (COrxMsg *m : msgs)
            ORX::FreeOrxMsg(m);
        msgs.clear();
    }
    int PostOrxMessage(CAsyncCtrlMsg *msg, bool append) override
    {
        if (msg->GetMsgType() != 45325 && msg->GetMsgType() != 45326)
            return orx_test::CFakeTask::PostOrxMessage(msg, append);
        auto *frame = static_cast<CEncodedFrame *>(msg->GetData());
        if (frame && msg->GetMsgType() == 45325) {
            std::lock_guard<std::mutex> g(mutex);
            video.emplace_back(frame->m_nFrameType, std::string(reinterpret_cast<const char *>(frame->Payload()),
                                                                frame->m_nLength));
        }
        RcRelease(frame);
        return 0;
    }
    using orx_test::CFakeTask::PostOrxMessage;
    std::vector<std::pair<int, std::string>> Video()
    {
        std::lock_guard<std::mutex> g(mutex);
        return video;
    }

private:
    std::vector<std::pair<int, std::string>> video;  // frame type, payload
};

// A recorded-file camera published on the LAN: its pre-encoded frames pass the publish encoder
// unchanged and reach the LAN source (they carry the file's stream id, not the publish stream's).
TEST_F(CapturechainNode, AFileCameraPublishedOnTheLanHandsItsFramesToTheLanSource)
{
    qvftest::CChainPeer lanServer(CCapturechain::LAN_SERVER_TASK_TYPE, 1);
    CLanFrameSink lan;
    ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(&lan, CCapturechain::LAN_UDP_SOURCE_TASK_TYPE, 1,
                                                                  false));
    CStartAVCaptureReq req = PublishRequest();
    req.m_nCaptureType = CCapturechain::CAPTURE_PUBLISH | CCapturechain::CAPTURE_UDP_LAN_PUBLISH |
                         CCapturechain::CAPTURE_FILE;
    CChainProbe *chain = MakeChain(req, false);
    ASSERT_NE(nullptr, chain);
    // The LAN source answers the stream request.
    ASSERT_TRUE(orx_test::WaitFor([&] { return lan.MsgCount() >= 1; }));
    OnChain([&] { chain->StreamAnswer(0); });
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_sdk->Count() >= 1; }));
    auto started = Answers(*m_sdk);
    ASSERT_EQ(1u, started.size());
    EXPECT_EQ(0, started[0].m_nResultCode) << started[0].m_strResultDsc.c_str();
    ASSERT_NE(nullptr, m_allocator.last);

    // An access unit as the file source hands it on: SPS, PPS and an IDR slice, start codes included.
    const std::string unit("\0\0\0\1\x67\x42\xc0\x0d\0\0\0\1\x68\xce\x3c\x80\0\0\0\1\x65\x88\x84\x21\xa0", 25);
    for (int i = 0; i < 100 && lan.Video().empty(); ++i) {
        CYUVFrame *f = vgtest::MakePictureWhenFree(m_allocator.probe.pool, PIC_NV12, 320, 180);
        ASSERT_NE(nullptr, f);
        f->m_bFromFile = true;
        std::memcpy(f->m_pData, unit.data(), unit.size());
        f->m_nDataLen = static_cast<uint32_t>(unit.size());
        m_allocator.last->Deliver(f);
        f->Release();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    const auto video = lan.Video();
    ASSERT_FALSE(video.empty());
    EXPECT_EQ(unit, video[0].second);
    EXPECT_TRUE(video[0].first == 1 || video[0].first == 2) << video[0].first;  // a key frame

    OnChain([&] { chain->StopCapture(); });
    EXPECT_EQ(0, chain->SyncExit());
    m_factory.reset();
    CDispatcherCenter::LazyInstance()->UnRegistOrxTask(CCapturechain::LAN_UDP_SOURCE_TASK_TYPE, 1, false);
}

struct LevelSeen {
    std::atomic<int> calls{0};
    std::atomic<int> level{-1};
    std::atomic<int> scale{-1};
};

void OnLevel(int32_t level, int32_t scale, void *user)
{
    auto *seen = static_cast<LevelSeen *>(user);
    seen->level = level;
    seen->scale = scale;
    ++seen->calls;
}

template <class T> void PostCtrl(CCapturechain *chain, uint32_t code, T value)
{
    auto *block = static_cast<T *>(ACE_OS::malloc(sizeof(T)));
    *block = value;
    CAsyncCtrlMsg msg(code, block);
    ASSERT_EQ(0, chain->PostOrxMessage(&msg, true));
}

TEST_F(CapturechainNode, PropertiesAndNoticesOfARunningChain)
{
    LevelSeen seen;
    EndChainFirst endFirst{this};
    CStartAVCaptureReq req = LocalVideoRequest();
    req.m_pWnd2.m_ptr = reinterpret_cast<void *>(&OnLevel);
    req.m_pPreviewWnd.m_ptr = &seen;
    CChainProbe *chain = MakeChain(req, false);  // the first start runs from the chain's init
    ASSERT_NE(nullptr, chain);
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_sdk->Count() >= 1; }));
    ASSERT_EQ(1u, Answers(*m_sdk).size());
    uint32_t value = 7;
    EXPECT_EQ(0, chain->GetProperty(5, value, 0));
    EXPECT_EQ(1u, value);

    struct Step {
        uint32_t id, value, flag;
        int starts, stops;  // the source's totals after the step
        uint32_t videoRunning;
    };
    const Step steps[] = {
        {5, 1, 0, 1, 0, 1},   // already running: nothing
        {5, 0, 0, 1, 1, 0},   // off
        {5, 1, 0, 2, 1, 1},   // on again
        {4, 0, 0, 2, 1, 1},   // chain 2 has no microphone: nothing
        {10, 0, 0, 2, 1, 1},  // not recording: nothing
    };
    for (const Step &st : steps) {
        const std::string at = "property " + std::to_string(st.id) + "=" + std::to_string(st.value);
        ASSERT_EQ(0, chain->SetProperty(st.id, st.value, st.flag)) << at;
        OnChain([] {});
        EXPECT_EQ(st.starts, m_allocator.probe.CountOf("Start")) << at;
        EXPECT_EQ(st.stops, m_allocator.probe.CountOf("Stop")) << at;
        chain->GetProperty(5, value, 0);
        EXPECT_EQ(st.videoRunning, value) << at;
    }
    chain->GetProperty(4, value, 0);
    EXPECT_EQ(0u, value);

    // The microphone level: system property 6 and the host's callback on the chain's thread.
    PostCtrl(chain, CCapturechain::CTRL_AUDIO_LEVEL, CAudioLevelData{42, 100});
    OnChain([] {});
    EXPECT_EQ(42, tbasic_get_system_property(CCapturechain::PROP_AUDIO_LEVEL));
    EXPECT_EQ(1, seen.calls.load());
    EXPECT_EQ(42, seen.level.load());
    EXPECT_EQ(100, seen.scale.load());

    // Voice activity goes on to the SDK with the capture's session id; a snapshot result too.
    PostCtrl(chain, CCapturechain::CTRL_VAD_ACTIVITY, CAudioVadData{-1, 1});
    auto *snap = new CSnapShotRsp;
    snap->m_strResultDsc = "SnapShot Success";
    snap->m_strFileName = "/tmp/s.jpg";
    CAsyncCtrlMsg snapMsg(CCapturechain::CTRL_SNAPSHOT_RESULT, snap);
    ASSERT_EQ(0, chain->PostOrxMessage(&snapMsg, true));
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_sdk->Count() >= 2; }));
    auto vad = m_sdk->Take<CAudioVadActivityNotify>();
    ASSERT_EQ(1u, vad.size());
    EXPECT_EQ(-1, vad[0].m_nSessionId);
    EXPECT_EQ(1, vad[0].m_nVadActivity);
    auto snaps = m_sdk->Take<CSnapShotRsp>();
    ASSERT_EQ(1u, snaps.size());
    EXPECT_STREQ("/tmp/s.jpg", snaps[0].m_strFileName.c_str());

    // A reader of the video capture's properties on another thread while the chain stops.
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            uint32_t v = 0;
            chain->GetProperty(2, v, 0);
            chain->GetProperty(3, v, 0);
        }
    });
    OnChain([&] { chain->StopCapture(); });
    stop = true;
    reader.join();
    chain->GetProperty(5, value, 0);
    EXPECT_EQ(0u, value);
}

}  // namespace

// A publishing chain against a media server on loopback: once the server answers the stream's
// init, encoded pictures reach it while the capture mark holds; the stop request ends the
// session at the server and the mark is gone.
TEST_F(CapturechainNode, PublishedPicturesReachTheMediaServerUntilTheStop)
{
    rtc_test::CFakeMediaServer server;
    const uint32_t ssrc = 0x5157;
    CStartAVCaptureReq req = PublishRequest();
    req.m_nCaptureType = 0x41;  // video over the reliable layer, as the server takes it
    req.m_nServerPort = server.TcpPort();
    req.m_strNatIP = "127.0.0.1";
    req.m_nNatPort = server.NatPort();
    CChainProbe *chain = MakeChain(req, false);
    ASSERT_NE(nullptr, chain);
    ASSERT_TRUE(orx_test::WaitFor([&] { return server.CountSignals(CRtcStreamInitReq::kMsgType) >= 1; }));
    ASSERT_TRUE(server.AnswerInit(static_cast<uint32_t>(-1), ssrc));
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_sdk->Count() >= 1; }));
    auto started = Answers(*m_sdk);
    ASSERT_EQ(1u, started.size());
    EXPECT_EQ(0, started[0].m_nResultCode) << started[0].m_strResultDsc.c_str();
    EXPECT_TRUE(CRtcsvc::GetInstance()->IsCaptureActived(1));
    ASSERT_NE(nullptr, m_allocator.last);

    // Pictures a frame time apart until the first video packets arrive (bounded).
    for (int i = 0; i < 150 && server.Media(1).size() < 3; ++i) {
        CYUVFrame *f = vgtest::MakePictureWhenFree(m_allocator.probe.pool, PIC_NV12, 320, 180, [i](uint8_t *p, size_t n) {
            for (size_t k = 0; k < n; ++k)
                p[k] = static_cast<uint8_t>((k + i * 5) & 0xFF);
        });
        ASSERT_NE(nullptr, f);
        m_allocator.last->Deliver(f);
        f->Release();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    const auto video = server.Media(1);
    ASSERT_GE(video.size(), 3u);
    for (const auto &rtp : video) {
        ASSERT_GE(rtp.size(), 13u);
        EXPECT_EQ(ssrc, RtcGet32(&rtp[8]));
    }
    EXPECT_EQ(0x67, video[0][12]);  // the stream opens with its SPS

    const int ctrlBefore = server.CountSignals(CRtcStreamCtrlReq::kMsgType);
    OnChain([&] { chain->StopCapture(); });
    EXPECT_FALSE(CRtcsvc::GetInstance()->IsCaptureActived(1));
    EXPECT_TRUE(orx_test::WaitFor([&] { return server.CountSignals(CRtcStreamCtrlReq::kMsgType) > ctrlBefore; }));
    EXPECT_TRUE(orx_test::WaitFor([&] { return server.closed.load() >= 1; }));
    EXPECT_TRUE(NoServices(1));
    EXPECT_EQ(0, chain->SyncExit());
    m_factory.reset();
}

// Xlib's macros (None, Bool, Status) clash with names above: the private X server comes last.
#include "platform/pcmin/pcm_in.h"
#include "platform/screencap/screencap.h"
#include "support/qvf_test_draw.h"

namespace {

// A private Xvfb for the screen source (DISPLAY points at it while it lives).
qvftest::Xvfb &ChainScreen()
{
    static qvftest::Xvfb server(640, 360);
    return server;
}

int MicIndex(const std::string &name)
{
    const std::vector<SPcmInDeviceInfo> list = PcmInListDevices();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// A recording of the screen and a memory microphone: chain 1, record encoder at 640 x 360,
// AAC from 16 kHz mono.
CStartAVCaptureReq ScreenRecordRequest(int mic)
{
    CStartAVCaptureReq req = LocalVideoRequest();
    req.m_nChainID = 1;
    req.m_nCaptureType = 0x2 | 0x4;
    req.m_nMediaFlag = 3;
    req.m_stSettings.m_nAudioCodec = 1;
    req.m_stSettings.m_nSampleRate = 16000;
    req.m_stSettings.m_nAudioParam1 = 16;
    req.m_stSettings.m_nAudioParam2 = 1;
    req.m_stSettings.m_nAudioBitRate = 32000;
    req.m_stSettings.m_nVideoParam1 = mic;
    req.m_stSettings.m_nFrameRate = 25;
    req.m_stSettings.m_nWidth = 640;
    req.m_stSettings.m_nHeight = 360;
    req.m_stPublishLayer.m_nWidth = 640;
    req.m_stPublishLayer.m_nHeight = 360;
    req.m_stSubLayer = req.m_stPublishLayer;
    req.m_stSubLayer.m_nLayerParam4 = 1;
    req.m_stSubLayer.m_nFrameRate = 25;
    req.m_stSubLayer.m_nGopNum = 25;
    return req;
}

// Each stream's codec name and duration, as ffprobe reads them: {"h264", 1.2}, ...
std::vector<std::pair<std::string, double>> StreamsOf(const std::string &file, std::string &text)
{
    text = RunCommand("ffprobe -v error -show_entries stream=codec_name,duration -of default=nw=1 '" + file + "' 2>&1");
    std::vector<std::pair<std::string, double>> out;
    size_t at = 0;
    while ((at = text.find("codec_name=", at)) != std::string::npos) {
        const size_t end = text.find('\n', at);
        std::string name = text.substr(at + 11, end == std::string::npos ? std::string::npos : end - at - 11);
        const size_t d = text.find("duration=", at);
        out.push_back({name, d == std::string::npos ? -1.0 : std::atof(text.c_str() + d + 9)});
        at = end == std::string::npos ? text.size() : end;
    }
    return out;
}

bool CapturechainNode::ScreenReady()
{
    if (!ChainScreen().display())
        return false;
    ScapInstallScreen(nullptr);
    return true;
}

// Records about a second of the screen and a tone on a memory microphone into file.
void CapturechainNode::RecordScreen(const std::string &file)
{
    CCaptureVideo::SetSourceAllocator(CCaptureVideo::SOURCE_SCREEN, nullptr);  // the linked screen source
    CPcmInMemorySource mic("chain-test-mic");
    EndChainFirst endFirst{this};
    const int device = MicIndex(mic.Name());
    ASSERT_GE(device, 0);
    CStartAVCaptureReq req = ScreenRecordRequest(device);
    CChainProbe *chain = MakeChain(req, false);
    ASSERT_NE(nullptr, chain);
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_sdk->Count() >= 1; }));
    auto started = Answers(*m_sdk);
    ASSERT_EQ(1u, started.size());
    ASSERT_EQ(0, started[0].m_nResultCode) << started[0].m_strResultDsc.c_str();
    ASSERT_TRUE(orx_test::WaitFor([&] { return mic.StartedDevices() == 1; }));

    CLocalRecordControlReq start;
    start.m_nType = 1;
    start.m_strFileName = file.c_str();
    const auto recordStart = std::chrono::steady_clock::now();
    SendToChain(start, 1);
    OnChain([] {});
    // 40 ms of tone each frame time while the screen source runs on its own clock.
    for (int i = 0; i < 25; ++i) {
        std::vector<int16_t> tone(640);
        for (size_t k = 0; k < tone.size(); ++k)
            tone[k] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * double(i * 640 + k) / 16000));
        mic.Push(tone.data(), tone.size() * sizeof(int16_t));
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the last packets reach the recorder
    CLocalRecordControlReq stop;
    stop.m_nType = 0;
    SendToChain(stop, 1);
    EXPECT_EQ(0, chain->SyncExit());
    // The longest the recorder can have run: a loaded machine takes the stop late.
    m_recordedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - recordStart).count();
    m_factory.reset();
}

// The file holds H.264 and AAC, each of about the recorded time (a second, longer on a slow
// machine).
void ExpectScreenAndSound(const std::string &file, double recorded)
{
    std::string text;
    const auto streams = StreamsOf(file, text);
    ASSERT_EQ(2u, streams.size()) << text;
    std::set<std::string> names;
    for (const auto &s : streams) {
        names.insert(s.first);
        EXPECT_GT(s.second, 0.6) << text;
#ifndef __SANITIZE_THREAD__
        EXPECT_LT(s.second, recorded + 0.4) << text;
#else
        // At the thread sanitizer's speed the encoder runs far behind the screen source, and the
        // video's span no longer matches the time the recorder ran.
        (void)recorded;
#endif
    }
    EXPECT_EQ((std::set<std::string>{"aac", "h264"}), names) << text;
}

}  // namespace

// The screen source and a microphone through the record encoders into an MP4 of both streams.
TEST_F(CapturechainNode, AScreenAndMicrophoneRecordingWritesBothStreams)
{
    if (!ScreenReady())
        GTEST_SKIP() << "no Xvfb";
    orxtest::TempDir dir;
    const std::string file = dir.Path() + "/screen.mp4";
    RecordScreen(file);
    ExpectScreenAndSound(file, m_recordedSeconds);
}

// A packet-file capture passes its pictures through; the screen capture after it in the same
// process is encoded again.
TEST_F(CapturechainNode, AScreenCaptureAfterAFileCaptureIsEncoded)
{
    if (!ScreenReady())
        GTEST_SKIP() << "no Xvfb";
    CStartAVCaptureReq fileReq = LocalVideoRequest();
    fileReq.m_nChainID = 1;
    fileReq.m_nCaptureType = 0x2 | 0x10000;
    fileReq.m_nMediaFlag = 2;
    fileReq.m_stSubLayer = fileReq.m_stPublishLayer;
    fileReq.m_stSubLayer.m_nLayerParam4 = 1;
    fileReq.m_stSubLayer.m_nFrameRate = 25;
    fileReq.m_stSubLayer.m_nGopNum = 25;
    CChainProbe *first = MakeChain(fileReq, false);
    ASSERT_NE(nullptr, first);
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_sdk->Count() >= 1; }));
    // Answered either way (the work root holds no recording to replay): what matters is what the
    // file capture's start leaves for the next capture.
    ASSERT_EQ(1u, Answers(*m_sdk).size());
    EXPECT_EQ(0, first->SyncExit());
    m_factory.reset();

    orxtest::TempDir dir;
    const std::string file = dir.Path() + "/after-file.mp4";
    RecordScreen(file);
    ExpectScreenAndSound(file, m_recordedSeconds);
}

// The microphone side of a running chain on memory devices: a switch moves the capture to the
// new device and is answered; a device that cannot open is answered as a failure and leaves the
// audio reported off; property 4 stops and starts it, 14 restarts it on the current device.
TEST_F(CapturechainNode, MicrophoneSwitchesAndAudioProperties)
{
    CPcmInMemorySource first("chain-mic-a");
    CPcmInMemorySource second("chain-mic-b");
    CPcmInMemorySource broken("chain-mic-broken");
    EndChainFirst endFirst{this};
    broken.FailOpen(-19);
    CStartAVCaptureReq req = LocalVideoRequest();
    req.m_nChainID = 1;  // the microphone belongs to chain 1
    req.m_nMediaFlag = 3;
    req.m_stSettings.m_nAudioCodec = 1;
    req.m_stSettings.m_nSampleRate = 16000;
    req.m_stSettings.m_nAudioParam1 = 16;
    req.m_stSettings.m_nAudioParam2 = 1;
    req.m_stSettings.m_nVideoParam1 = MicIndex(first.Name());
    ASSERT_GE(req.m_stSettings.m_nVideoParam1, 0);
    CChainProbe *chain = MakeChain(req, false);
    ASSERT_NE(nullptr, chain);
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_sdk->Count() >= 1; }));
    auto started = Answers(*m_sdk);
    ASSERT_EQ(1u, started.size());
    ASSERT_EQ(0, started[0].m_nResultCode) << started[0].m_strResultDsc.c_str();
    ASSERT_TRUE(orx_test::WaitFor([&] { return first.StartedDevices() == 1; }));
    auto audioOn = [&] {
        uint32_t v = 9;
        chain->GetProperty(4, v, 0);
        return v;
    };
    EXPECT_EQ(1u, audioOn());

    struct Step {
        const char *name;
        CPcmInMemorySource *to;
        int code;
        const char *text;
    };
    const Step steps[] = {{"to b", &second, 0, "Switch Mic Success."},
                          {"to broken", &broken, -1, nullptr},
                          {"back to a", &first, 0, "Switch Mic Success."}};
    for (const Step &s : steps) {
        CChangeMicIDReq sw;
        sw.m_nDeviceID = MicIndex(s.to->Name());
        SendToChain(sw, 1);
        // A switch stops one capture and starts another: slow under a sanitizer on a full machine.
        ASSERT_TRUE(orx_test::WaitFor([&] { return m_sdk->Count() >= 1; }, 30000)) << s.name;
        auto rsp = m_sdk->Take<CChangeMicIDRsp>();
        ASSERT_EQ(1u, rsp.size()) << s.name;
        EXPECT_EQ(s.code, rsp[0].m_nResultCode) << s.name;
        if (s.text) {
            EXPECT_STREQ(s.text, rsp[0].m_strResultDsc.c_str()) << s.name;
        }
        EXPECT_EQ(s.code == 0 ? 1 : 0, s.to->StartedDevices()) << s.name;
        EXPECT_EQ(s.code == 0 ? 1u : 0u, audioOn()) << s.name;
        for (CPcmInMemorySource *other : {&first, &second, &broken})
            if (other != s.to) {
                EXPECT_EQ(0, other->StartedDevices()) << s.name << " " << other->Name();
            }
    }

    // Property 4 off and on again, then 14: the capture stays on device a.
    ASSERT_EQ(0, chain->SetProperty(4, 0, 0));
    OnChain([] {});
    EXPECT_EQ(0u, audioOn());
    EXPECT_EQ(0, first.StartedDevices());
    ASSERT_EQ(0, chain->SetProperty(4, 1, 0));
    OnChain([] {});
    EXPECT_EQ(1u, audioOn());
    EXPECT_EQ(1, first.StartedDevices());
    ASSERT_EQ(0, chain->SetProperty(14, 0, 0));
    OnChain([] {});
    EXPECT_EQ(1, first.StartedDevices());
    EXPECT_EQ(0, second.StartedDevices());
    EXPECT_EQ(0, chain->SyncExit());
    m_factory.reset();
    EXPECT_EQ(0, first.OpenDevices());
}

namespace {

// One 60 ms frame (16 kHz mono) of a flat offset: a high-pass filter takes it away.
void PushOffset(CPcmInMemorySource &mic)
{
    const std::vector<int16_t> flat(960, 8000);
    mic.Push(flat.data(), flat.size() * sizeof(int16_t));
}

}  // namespace

// Echo cancellation (property 8) takes effect at the next start of the microphone and stays on
// through later restarts until switched off: with it, the audio processor's high-pass filter
// removes a flat offset that the level meter otherwise reads near full scale.
TEST_F(CapturechainNode, EchoCancellationHoldsAcrossMicrophoneRestarts)
{
    LevelSeen seen;
    CPcmInMemorySource mic("chain-mic-aec");
    EndChainFirst endFirst{this};
    CStartAVCaptureReq req = LocalVideoRequest();
    req.m_nChainID = 1;
    req.m_nMediaFlag = 3;
    req.m_bEnableLocalPreview = 1;  // the level switch
    req.m_pWnd2.m_ptr = reinterpret_cast<void *>(&OnLevel);
    req.m_pPreviewWnd.m_ptr = &seen;
    req.m_stSettings.m_nAudioCodec = 1;
    req.m_stSettings.m_nSampleRate = 16000;
    req.m_stSettings.m_nAudioParam1 = 16;
    req.m_stSettings.m_nAudioParam2 = 1;
    req.m_stSettings.m_nAudioParam6 = 0;  // no echo cancellation asked at the start
    req.m_stSettings.m_nVideoParam1 = MicIndex(mic.Name());
    ASSERT_GE(req.m_stSettings.m_nVideoParam1, 0);
    CChainProbe *chain = MakeChain(req, false);
    ASSERT_NE(nullptr, chain);
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_sdk->Count() >= 1; }));
    auto started = Answers(*m_sdk);
    ASSERT_EQ(1u, started.size());
    ASSERT_EQ(0, started[0].m_nResultCode) << started[0].m_strResultDsc.c_str();
    ASSERT_TRUE(orx_test::WaitFor([&] { return mic.StartedDevices() == 1; }));

    struct Prop {
        uint32_t id, value;
    };
    struct Step {
        const char *name;
        std::vector<Prop> props;
        bool filtered;
    };
    const Step steps[] = {
        {"as started", {}, false},
        {"switched on, not yet restarted", {{8, 1}}, false},
        {"restarted", {{14, 0}}, true},
        {"audio off and on", {{4, 0}, {4, 1}}, true},
        {"restarted again", {{14, 0}}, true},
        {"switched off and restarted", {{8, 0}, {14, 0}}, false},
    };
    for (const Step &s : steps) {
        const int startsBefore = mic.Starts();
        bool restart = false;
        for (const Prop &p : s.props) {
            ASSERT_EQ(0, chain->SetProperty(p.id, p.value, 0)) << s.name;
            restart = restart || p.id == 14;
        }
        OnChain([] {});
        // A restart opens the new device asynchronously: samples pushed before it starts would
        // reach the old one.
        if (restart) {
            ASSERT_TRUE(orx_test::WaitFor([&] { return mic.Starts() > startsBefore; })) << s.name;
        }
        ASSERT_TRUE(orx_test::WaitFor([&] { return mic.StartedDevices() == 1; })) << s.name;
        // A level reading every third frame. Three frames at a time, each group's reading awaited
        // before the next, until three readings came: the capture drops a frame while its
        // encoder holds every buffer (a lagging encoder under load), which only delays them,
        // and the last reading is of a frame well after any restart.
        const int before = seen.calls.load();
        for (int round = 0; round < 20 && seen.calls.load() < before + 3; ++round) {
            const int had = seen.calls.load();
            for (int f = 0; f < 3; ++f)
                PushOffset(mic);
            ASSERT_TRUE(mic.WaitDrained(5000)) << s.name;
            orx_test::WaitFor([&] { return seen.calls.load() > had; }, 2000);
        }
        ASSERT_TRUE(orx_test::WaitFor([&] { return seen.calls.load() >= before + 3; })) << s.name;
        OnChain([] {});
        if (s.filtered)
            EXPECT_LT(seen.level.load(), 30) << s.name;
        else
            EXPECT_GT(seen.level.load(), 70) << s.name;
    }
    EXPECT_EQ(0, chain->SyncExit());
    m_factory.reset();
}

namespace {

// Drawers that note their window, their pictures and their end.
struct DrawLog {
    std::mutex lock;
    std::map<OrxHwnd, int> made, draws, ended;
    std::set<OrxHwnd> Live()
    {
        std::lock_guard<std::mutex> g(lock);
        std::set<OrxHwnd> out;
        for (const auto &m : made)
            if (m.second > ended[m.first])
                out.insert(m.first);
        return out;
    }
    int Count(std::map<OrxHwnd, int> &of, OrxHwnd w)
    {
        std::lock_guard<std::mutex> g(lock);
        return of[w];
    }
};

class CLogDraw : public IDraw {
public:
    explicit CLogDraw(DrawLog &log) : m_log(log) {}
    bool Init(OrxHwnd window) override
    {
        std::lock_guard<std::mutex> g(m_log.lock);
        m_wnd = window;
        ++m_log.made[window];
        return true;
    }
    void UnInit() override
    {
        std::lock_guard<std::mutex> g(m_log.lock);
        ++m_log.ended[m_wnd];
    }
    bool DoDraw(CYUVFrame *) override
    {
        std::lock_guard<std::mutex> g(m_log.lock);
        ++m_log.draws[m_wnd];
        return true;
    }
    bool Clear() override { return true; }
    void SetSourceRect(int32_t, int32_t, int32_t, int32_t) override {}
    void SetOption7(int32_t) override {}
    void SetStretchType(int32_t) override {}
    void SetOption9(int32_t) override {}

private:
    DrawLog &m_log;
    OrxHwnd m_wnd = 0;
};

class CLogDrawAllocator : public IDrawAllocator {
public:
    explicit CLogDrawAllocator(DrawLog &log) : m_log(log) {}
    IDraw *CreateDrawer() override { return new CLogDraw(m_log); }

private:
    DrawLog &m_log;
};

}  // namespace

// Property 15 adds (value 1) or removes (any other value) a preview window whose X id rides in
// the flag word: the pictures of the running capture reach exactly the windows added, one drawer
// per window, the high bit of an id kept.
TEST_F(CapturechainNode, PreviewWindowsFollowProperty15)
{
    DrawLog log;
    CLogDrawAllocator drawers(log);
    qvftest::CChainPeer manager(QVF_PLAY_CHAIN_MANAGER_TASK_TYPE, 1);  // answers the capture's allocator request
    ASSERT_TRUE(manager.registered);
    CStartAVCaptureReq req = LocalVideoRequest();
    CChainProbe *chain = MakeChain(req, false);
    ASSERT_NE(nullptr, chain);
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_sdk->Count() >= 1; }));
    ASSERT_EQ(1u, Answers(*m_sdk).size());
    ASSERT_TRUE(orx_test::WaitFor([&] { return !manager.Take<CGetDrawAllocatorReq>().empty(); }));
    CGetDrawAllocatorRsp allocators;
    allocators.m_vecAllocatorId = {0};
    allocators.m_vecAllocator.resize(1);
    allocators.m_vecAllocator[0].m_ptr = &drawers;
    IOrxTask *capture = CDispatcherCenter::LazyInstance()->GetOrxTask(15260, 2);
    ASSERT_NE(nullptr, capture);
    ASSERT_EQ(0, capture->PostOrxMessage(
                     qvftest::ChainRecordMsg(allocators, QVF_PLAY_CHAIN_MANAGER_TASK_TYPE, 1, 15260, 2), true));
    ASSERT_NE(nullptr, m_allocator.last);

    const OrxHwnd a = 0x00A00001, b = 0x9C000003;
    struct Step {
        const char *name;
        uint32_t value;
        OrxHwnd wnd;
        std::set<OrxHwnd> live;
    };
    const Step steps[] = {
        {"add a", 1, a, {a}},
        {"add b", 1, b, {a, b}},
        {"add b again", 1, b, {a, b}},
        {"remove a", 0, a, {b}},
        {"remove b by another value", 2, b, {}},
    };
    int frame = 0;
    for (const Step &s : steps) {
        ASSERT_EQ(0, chain->SetProperty(15, s.value, static_cast<uint32_t>(s.wnd))) << s.name;
        OnChain([] {});
        ASSERT_TRUE(orx_test::WaitFor([&] { return log.Live() == s.live; })) << s.name;
        if (s.live.empty())
            continue;
        // A picture after the request: drawn in every live window, in no other.
        std::map<OrxHwnd, int> before;
        for (OrxHwnd w : {a, b})
            before[w] = log.Count(log.draws, w);
        CYUVFrame *f = vgtest::MakePictureWhenFree(m_allocator.probe.pool, PIC_NV12, 320, 180,
                                                   [&](uint8_t *p, size_t n) { std::memset(p, frame & 0xFF, n); });
        ASSERT_NE(nullptr, f);
        m_allocator.last->Deliver(f);
        f->Release();
        ++frame;
        ASSERT_TRUE(orx_test::WaitFor([&] {
            for (OrxHwnd w : s.live)
                if (log.Count(log.draws, w) == before[w])
                    return false;
            return true;
        })) << s.name;
        for (OrxHwnd w : {a, b})
            if (!s.live.count(w)) {
                EXPECT_EQ(before[w], log.Count(log.draws, w)) << s.name << " " << std::hex << w;
            }
    }
    EXPECT_EQ(1, log.Count(log.made, a));
    EXPECT_EQ(1, log.Count(log.made, b));
    EXPECT_EQ(1, log.Count(log.ended, b));
    EXPECT_EQ(0, chain->SyncExit());
    m_factory.reset();
}
