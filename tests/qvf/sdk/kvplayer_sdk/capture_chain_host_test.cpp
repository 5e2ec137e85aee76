// The SDK's capture control over real capture chains, in a node booted in the test process: file
// cameras of the camera layer, a microphone reading a file through ALSA's file plug-in, and the
// fake media server the publishing chain talks to. The operations that take the capture over
// (meeting join, talk-back, trunk speech) start the real chain and send their request, under the
// caller's number, to a stand-in gateway task once the chain runs; leaving stops only the
// leaver's own capture.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "qvf/sdk/kvplayer_sdk/sdk_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orx/boot_test_util.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "platform/camera/camera.h"
#include "qvf/plugin/capturechain/capturechain.h"
#include "support/fake_media_server.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_tasks.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_camera.h"
#include "support/qvf_test_sound.h"
#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "support/orx_test_logcapture.h"
#include "sdk_host_log.h"

namespace {

using sdktest::Host;
using sdktest::HostCall;
using sdktest::HostCallback;

const long kCaptureStarted = 45013;

// One node for the program, with two file cameras and the file microphone set up before any
// device is opened.
class SdkCaptureHost : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new orxtest::TempDir("sdkcap");
        // Half a second of silence at 16 kHz mono; ALSA's default capture reads it.
        ASSERT_TRUE(orxtest::WriteFileBytes(*s_dir / "in.raw", std::string(16000, '\0')));
        qvftest::UseAlsaCaptureConfig(s_dir->Path(), "in.raw", "in.raw");
        const std::string sample = orxtest::FfmpegRawPicture(s_dir->Path(), 640, 360, "yuyv422");
        ASSERT_FALSE(sample.empty());
        for (const char *name : {"cam1", "cam2"}) {
            const std::string folder = *s_dir / name;
            ASSERT_TRUE(orxtest::MakeDirs(folder));
            ASSERT_TRUE(orxtest::WriteFileBytes(folder + "/caps.txt", "YUYV 640 360 25\n"));
            ASSERT_TRUE(orxtest::WriteFileBytes(folder + "/YUYV-640x360", sample));
            s_cameras.emplace_back(new orxcam::CFileCamera(std::string("sdk ") + name, folder));
        }
        s_root = new boot_test::CTempWorkRoot;
        ASSERT_TRUE(boot_test::MakeConfigDb(
            *s_root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                     "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                     "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"));
        s_node = new orxtest::NodeRunner({"-t", "1831", "-n", "1", "-h", s_root->Path()});
    }
    static void TearDownTestSuite()
    {
        delete s_node;
        s_node = nullptr;
        delete s_root;
        s_root = nullptr;
        s_cameras.clear();
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(0, s_node->InitResult());
        m_task = new CTTask;
        m_sender.reset(new CKvSdkSenderOf<CTTask>(m_task));
        m_sdk.reset(new CKvPlayerSdk(m_sender.get()));
        m_sdk->SetCBFunc(&HostCallback, &m_host);
        m_task->SetSdk(m_sdk.get());
        ASSERT_EQ(0, m_task->RegistTask(CTTask::SDK_TASK_TYPE, CTTask::SDK_TASK_ID));
    }
    void TearDown() override
    {
        if (m_sdk)
            m_sdk->StopCapture(-1);
        if (m_task) {
            EXPECT_EQ(0, m_task->SyncExit());  // the thread deletes the task
        }
        m_sdk.reset();
        m_sender.reset();
    }
    static int CameraIndex(const std::string &name)
    {
        std::vector<orxcam::SCameraInfo> list;
        orxcam::CameraList(&list);
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].name == name)
                return static_cast<int>(i);
        return -1;
    }
    // The camera preset of the given chain on the given camera, publishing to the fake server.
    CCapParameters Params(int chain, const std::string &camera, int media)
    {
        CCapParameters p = m_sdk->GetDefaultCaptureParams(0, 2);
        p.m_nCaptureID = chain;
        p.m_nCaptureMedia = media;
        p.m_settings.m_nCameraIndex = CameraIndex(camera);
        p.m_settings.m_nMicIndex = 0;
        p.m_strServerHost = "127.0.0.1";
        p.m_nServerPort = m_server.TcpPort();
        p.m_strPassServerHost = "127.0.0.1";
        p.m_nPassServerPort = m_server.NatPort();
        p.m_nAskAddr = 0;  // the address is given: no media-address step
        p.m_nEncrypt = 0;
        return p;
    }
    static CCapturechain *Chain(short id)
    {
        return dynamic_cast<CCapturechain *>(CDispatcherCenter::LazyInstance()->GetOrxTask(CCapturechain::TASK_TYPE, id));
    }
    // Answers every stream set-up the server sees, under the session its request names, until
    // the host heard count starts (bounded).
    bool WaitStarts(size_t count)
    {
        return orx_test::WaitFor([&] {
            int seen = 0;
            for (const rtc_test::Signal &signal : m_server.Signals()) {
                if (signal.type != CRtcStreamInitReq::kMsgType || seen++ < m_nAnswered)
                    continue;
                CRtcStreamInitReq init;
                if (DecodeJsonToMsg(init, COrxString(signal.json.c_str())) != 0)
                    return false;
                ++m_nAnswered;
                m_sessions.push_back(init.m_nSessionId);
                m_server.AnswerInit(init.m_nSessionId, 0x5150 + static_cast<uint32_t>(m_nAnswered));
            }
            return m_host.Count(kCaptureStarted) >= count;
        });
    }

    static orxtest::TempDir *s_dir;
    static std::vector<std::unique_ptr<orxcam::CFileCamera>> s_cameras;
    static boot_test::CTempWorkRoot *s_root;
    static orxtest::NodeRunner *s_node;
    rtc_test::CFakeMediaServer m_server;
    Host m_host;
    int m_nAnswered = 0;  // stream set-ups answered so far
    std::vector<uint32_t> m_sessions;  // the sessions they named
    CTTask *m_task = nullptr;
    std::unique_ptr<IKvSdkSender> m_sender;
    std::unique_ptr<CKvPlayerSdk> m_sdk;
};

orxtest::TempDir *SdkCaptureHost::s_dir = nullptr;
std::vector<std::unique_ptr<orxcam::CFileCamera>> SdkCaptureHost::s_cameras;
boot_test::CTempWorkRoot *SdkCaptureHost::s_root = nullptr;
orxtest::NodeRunner *SdkCaptureHost::s_node = nullptr;

TEST_F(SdkCaptureHost, StartRegistersChainOneAndASecondStartSwitchesIt)
{
    ASSERT_GE(CameraIndex("sdk cam1"), 0);
    const CCapParameters p = Params(1, "sdk cam1", 3);
    EXPECT_EQ(0, m_sdk->StartCapture(p));
    CCapturechain *chain = Chain(1);
    ASSERT_NE(nullptr, chain);
    ASSERT_TRUE(WaitStarts(1));
    const std::vector<HostCall> started = m_host.Of(kCaptureStarted);
    ASSERT_EQ(1u, started.size());
    EXPECT_NE(std::string::npos, started[0].json.find("\"m_nResultCode\":0")) << started[0].json;

    // Running: the same start goes to the chain as a switch, and no second chain is made.
    EXPECT_EQ(0, m_sdk->StartCapture(p));
    ASSERT_TRUE(WaitStarts(2));
    EXPECT_EQ(chain, Chain(1));
    EXPECT_EQ(nullptr, Chain(2));

    // Sizes change on the running chain only.
    EXPECT_TRUE(m_sdk->ChangeCapturePara(640, 360, 15, 500, 1));
    EXPECT_FALSE(m_sdk->ChangeCapturePara(640, 360, 15, 500, 2));

    // Sound (4) and pictures (5) of the running chain turn their bit of the media flag word.
    struct Row {
        int property, value, flag;
    };
    for (const Row &r : std::vector<Row>{{4, 0, 2}, {5, 0, 0}, {4, 1, 1}, {5, 1, 3}}) {
        m_sdk->SetCaptureProperty(r.property, r.value, 0, 1);
        EXPECT_EQ(r.flag, m_sdk->GetCurrentCaptureMediaFlag()) << r.property << " " << r.value;
    }
}

struct LevelSeen {
    std::atomic<int> calls{0};
    std::atomic<int> badLevel{0};
    std::atomic<void *> user{nullptr};
};

void OnLevel(int32_t level, int32_t scale, void *user)
{
    auto *seen = static_cast<LevelSeen *>(user);
    if (level < 0 || level > scale || scale <= 0)
        ++seen->badLevel;
    seen->user = user;
    ++seen->calls;
}

// The level callback and its user value travel pointer-wide in the capture parameters (second
// and third window value): chain 1 calls it with levels of its microphone and the user pointer
// as given.
TEST_F(SdkCaptureHost, TheLevelCallbackOfTheCaptureParametersIsCalledByChainOne)
{
    static LevelSeen seen; // the chain may still report while the test ends
    seen.calls = 0;
    CCapParameters p = Params(1, "sdk cam1", 1); // sound only
    p.m_nValue2 = reinterpret_cast<intptr_t>(&OnLevel);
    p.m_nValue3 = reinterpret_cast<intptr_t>(&seen);
    ASSERT_GT(static_cast<uintptr_t>(p.m_nValue3), 0xffffffffu) << "a pointer above 4 GiB shows a cut";
    ASSERT_EQ(0, m_sdk->StartCapture(p));
    ASSERT_TRUE(WaitStarts(1));
    ASSERT_TRUE(orx_test::WaitFor([&] { return seen.calls.load() >= 2; }));
    EXPECT_EQ(static_cast<void *>(&seen), seen.user.load());
    EXPECT_EQ(0, seen.badLevel.load());
    EXPECT_TRUE(m_sdk->StopCapture(1));
}

// A task at a chain's address that is not a chain (its property write fails): sound (4) and
// pictures (5) still turn their bit of the media flag word, and the call answers false.
TEST_F(SdkCaptureHost, MediaFlagFollowsPropertiesAlsoWhenTheChainRefusesThem)
{
    auto *standIn = new orx_test::CFakeTask;
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    ASSERT_EQ(0, d->RegistOrxTask(standIn, CCapturechain::TASK_TYPE, 2, false));
    ASSERT_TRUE(m_sdk->IsCaptureStarted(2));
    struct Row {
        int property, value, flag;
    };
    for (const Row &r : std::vector<Row>{{4, 0, 2}, {5, 0, 0}, {4, 1, 1}, {5, 1, 3}}) {
        EXPECT_FALSE(m_sdk->SetCaptureProperty(r.property, r.value, 0, 2)) << r.property << " " << r.value;
        EXPECT_EQ(r.flag, m_sdk->GetCurrentCaptureMediaFlag()) << r.property << " " << r.value;
    }
    EXPECT_EQ(standIn, d->UnRegistOrxTask(CCapturechain::TASK_TYPE, 2, false));
    delete standIn;
}

// Both chains publish to one server: one link carries both stream set-ups, each under its own
// session, and each chain answers its start.
TEST_F(SdkCaptureHost, TwoChainsPublishOverOneLinkAndEachAnswersItsStart)
{
    ASSERT_EQ(0, m_sdk->StartCapture(Params(1, "sdk cam1", 1)));
    ASSERT_TRUE(WaitStarts(1));
    ASSERT_EQ(0, m_sdk->StartCapture(Params(2, "sdk cam2", 2)));
    ASSERT_TRUE(WaitStarts(2));
    EXPECT_EQ(1, m_server.accepted.load());
    ASSERT_EQ(2u, m_sessions.size());
    EXPECT_NE(m_sessions[0], m_sessions[1]);
    for (const HostCall &c : m_host.Of(kCaptureStarted))
        EXPECT_NE(std::string::npos, c.json.find("\"m_nResultCode\":0")) << c.json;
    EXPECT_NE(nullptr, Chain(1));
    EXPECT_NE(nullptr, Chain(2));
    EXPECT_TRUE(m_sdk->StopCapture(-1));
}

TEST_F(SdkCaptureHost, StateWhileChainsRunAndOneStopForBoth)
{
    struct Stage {
        const char *name;
        bool any, first, second;
        int publish;
        bool video;
    };
    auto expectStage = [&](const Stage &s) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.any, m_sdk->IsCaptureStarted(-1));
        EXPECT_EQ(s.first, m_sdk->IsCaptureStarted(1));
        EXPECT_EQ(s.second, m_sdk->IsCaptureStarted(2));
        EXPECT_EQ(s.publish, m_sdk->GetCapturePublish());
        EXPECT_EQ(s.video, m_sdk->IsCaptureVideoStarted());
    };
    expectStage({"nothing", false, false, false, 0, false});

    ASSERT_EQ(0, m_sdk->StartCapture(Params(1, "sdk cam1", 1)));  // sound only
    ASSERT_TRUE(WaitStarts(1));
    expectStage({"chain 1, sound", true, true, false, 1, false});

    // Chain 2 shows pictures locally: the current capture publishes nowhere.
    CCapParameters local = Params(2, "sdk cam2", 2);
    local.m_strServerHost.clear();
    ASSERT_EQ(0, m_sdk->StartCapture(local));
    ASSERT_TRUE(WaitStarts(2));
    expectStage({"both chains", true, true, true, 0, true});

    EXPECT_TRUE(m_sdk->StopCapture(-1));
    EXPECT_EQ(nullptr, Chain(1));
    EXPECT_EQ(nullptr, Chain(2));
    expectStage({"stopped", false, false, false, 0, false});
    EXPECT_TRUE(m_sdk->StopCapture(-1));  // none left: still a success
}

// A stand-in for the gateway task: keeps the carriers the SDK sends to the server.
class GatewayProbe {
public:
    GatewayProbe()
    {
        m_hooks.onMsg = [this](COrxMsg *m) {
            CKvCommonMsg c;
            if (QVF_MSG::DecodeOrxMsgBody(m, c) == 0) {
                std::lock_guard<std::mutex> g(m_mutex);
                m_carriers.push_back({c.m_nMsgType, c.m_nSeqNo, c.m_strBody.c_str()});
            }
            return 0;
        };
        m_task = new orx_test::CProbeMqTask(&m_hooks);
        m_ok = CDispatcherCenter::LazyInstance()->RegistOrxTask(m_task, QVF_TASK_SERVER_GATEWAY, 1, true) == 0;
    }
    ~GatewayProbe()
    {
        if (m_ok)
            orx_test::EndTask(m_task, m_hooks);
    }
    bool Ok() const { return m_ok; }
    std::vector<HostCall> Carriers()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_carriers;
    }
    bool Has(long type, long seq)
    {
        for (const HostCall &c : Carriers())
            if (c.type == type && c.seq == seq)
                return true;
        return false;
    }

private:
    orx_test::ProbeHooks m_hooks;
    orx_test::CProbeMqTask *m_task = nullptr;
    bool m_ok = false;
    std::mutex m_mutex;
    std::vector<HostCall> m_carriers;
};

TEST_F(SdkCaptureHost, AJoinedMeetingStartsChainOneAndSendsItsJoinOnceTheChainRuns)
{
    GatewayProbe gateway;
    ASSERT_TRUE(gateway.Ok());
    m_sdk->SetMeetingCapturePara(Params(1, "sdk cam1", 3));
    CJoinMeetingInfo join;
    join.m_strMeetingDomainCode = "md";
    join.m_nMeetingID = 9;
    ASSERT_EQ(0, m_sdk->JoinMeeting(31, join));
    EXPECT_NE(nullptr, Chain(1));
    EXPECT_EQ(SDK_OPERATION_JOIN_MEETING, m_sdk->GetCurrentServiceType());
    // The join waits for the chain; it then goes under the caller's number.
    EXPECT_FALSE(gateway.Has(54407, 31));
    ASSERT_TRUE(orx_test::WaitFor([&] {
        while (m_server.CountSignals(CRtcStreamInitReq::kMsgType) > m_nAnswered) {
            ++m_nAnswered;
            m_server.AnswerInit(static_cast<uint32_t>(-1), 0x5150 + static_cast<uint32_t>(m_nAnswered));
        }
        return gateway.Has(54407, 31);
    }));
    EXPECT_EQ(0u, m_host.Count(kCaptureStarted)); // the chain's reply was the SDK's

    // A talk-back taking the capture over is logged with the meeting's operation type.
    orxtest::LogCapture log;
    CTalkParams talk;
    talk.m_nNeedCapture = 0;
    ASSERT_EQ(0, m_sdk->StartTalking(32, talk));
    EXPECT_NE(std::string::npos,
              log.Lines().find("StartTalk: Capture is running in some other function,Please stop first.Operatype:4"))
        << log.Lines();
    EXPECT_TRUE(orx_test::WaitFor([&] { return gateway.Has(54301, 32); }));

    // Leaving a meeting the talk-back now holds leaves the chain running; leaving the
    // talk-back stops it.
    ASSERT_EQ(0, m_sdk->QuitMeeting(33, {"md", 9}));
    EXPECT_NE(nullptr, Chain(1));
    ASSERT_EQ(0, m_sdk->QuitTalking(34, {"tb", 1}));
    EXPECT_EQ(nullptr, Chain(1));
    EXPECT_EQ(SDK_OPERATION_NONE, m_sdk->GetCurrentServiceType());
    EXPECT_TRUE(orx_test::WaitFor([&] { return gateway.Has(54427, 33) && gateway.Has(54317, 34); }));
}

TEST_F(SdkCaptureHost, TrunkSpeechCapturesOnceTheRightIsGrantedAndStopsItsOwnCapture)
{
    GatewayProbe gateway;
    ASSERT_TRUE(gateway.Ok());
    ASSERT_EQ(0, m_sdk->StartTrunkChannelSpeak(41, {"tc", 42, 1}, Params(1, "sdk cam2", 1)));
    EXPECT_TRUE(orx_test::WaitFor([&] { return gateway.Has(55441, 41); }));
    EXPECT_EQ(nullptr, Chain(1)); // nothing before the right

    // The server grants the right (the gateway's reply, handed to the SDK task).
    m_sdk->OnMsgCallBack(55443, 41, "{\"nResultCode\":0,\"strResultDescribe\":\"\"}");
    EXPECT_NE(nullptr, Chain(1));
    ASSERT_TRUE(orx_test::WaitFor([&] {
        while (m_server.CountSignals(CRtcStreamInitReq::kMsgType) > m_nAnswered) {
            ++m_nAnswered;
            m_server.AnswerInit(static_cast<uint32_t>(-1), 0x5150 + static_cast<uint32_t>(m_nAnswered));
        }
        return gateway.Has(55445, 41);
    }));
    EXPECT_EQ(1u, m_host.Count(55443));

    // A talk-back's leaving does not touch the speech's capture; the speech's end does.
    ASSERT_EQ(0, m_sdk->QuitTalking(42, {"tb", 1}));
    EXPECT_NE(nullptr, Chain(1));
    ASSERT_EQ(0, m_sdk->StopTrunkChannelSpeak(43, {"tc", 42}));
    EXPECT_EQ(nullptr, Chain(1));
    EXPECT_TRUE(orx_test::WaitFor([&] { return gateway.Has(55449, 43); }));
}

}  // namespace

