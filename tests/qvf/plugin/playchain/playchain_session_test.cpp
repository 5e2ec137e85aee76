// Play sessions through the manager in a node booted in the test process: a start request
// from a requester task gets a chain, reaches the chain's source, and the source's answer
// comes back to the requester (a local file played to a memory window with the real decoder
// and drawer); the start checks answer their codes and leave no chain behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orx/boot_test_util.h"
#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "platform/window/orx_window.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/plugin/ffdec/ffdec.h"
#include "qvf/plugin/gdipaint/gdi_draw.h"
#include "qvf/plugin/playchain/playchain.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_chain.h"

namespace {

// The manager with its table within reach and a control code that runs a step on its thread.
class CSessionProbe : public CPlaychain {
public:
    enum { RUN_ON_SERVICE_THREAD = 59002 };
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        if (msg->GetMsgType() != RUN_ON_SERVICE_THREAD)
            return CPlaychain::OnCtrlMsg(msg);
        (*static_cast<std::function<void()> *>(msg->GetData()))();
        return 0;
    }
    CPlayServiceChain *Chain(int32_t sessionId)
    {
        auto it = m_mapSession.find(sessionId);
        return it == m_mapSession.end() ? nullptr : it->second;
    }
    size_t Sessions() const { return m_mapSession.size(); }
    void Insert(int32_t id, CPlayServiceChain *chain) { m_mapSession[id] = chain; }
    void SetChainCounter(uint32_t value) { m_nChainIDCounter = value; }
};

class CSessionProbeFactory : public IOrxServiceFactory {
public:
    COrxService *CreateOrxService() override
    {
        probe = new CSessionProbe;
        probe->SetTaskType(15264);
        probe->SetTaskID(1);
        return probe;
    }
    CSessionProbe *probe = nullptr;
};

bool ChainTasksGone(short sourceType, int chainId)
{
    for (short type : {sourceType, short(15266), short(15267), short(15268), short(15269)})
        if (CDispatcherCenter::LazyInstance()->GetOrxTask(type, static_cast<short>(chainId)))
            return false;
    return true;
}

class PlaySessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(boot_test::MakeConfigDb(
            m_root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"));
        orxtest::LogCapture log;
        m_node.reset(new orxtest::NodeRunner({"-t", "1831", "-n", "1", "-h", m_root.Path()}));
        ASSERT_EQ(0, m_node->InitResult()) << log.Lines();
        ASSERT_EQ(0, RegistOneOrxMqOrxService(&m_factory));
        ASSERT_NE(nullptr, m_factory.probe);
        m_requester.reset(new qvftest::CChainPeer(15995, 1));
        OnManagerThread([this] {
            CAllocatorRegistration decoder{0, &m_ffdec};
            CAsyncCtrlMsg d(EN_REGISTER_DECODER_ALLOCATOR, &decoder);
            m_factory.probe->OnCtrlMsg(&d);
            CAllocatorRegistration drawer{1, &m_gdi};
            CAsyncCtrlMsg g(EN_REGISTER_DRAW_ALLOCATOR, &drawer);
            m_factory.probe->OnCtrlMsg(&g);
        });
    }
    void TearDown() override
    {
        if (m_factory.probe)
            OnManagerThread([this] { m_factory.probe->OnExit(); });
        m_requester.reset();
        m_node.reset();
    }
    void OnManagerThread(std::function<void()> step)
    {
        CSynchCtrlMsg msg(CSessionProbe::RUN_ON_SERVICE_THREAD, &step, nullptr, 10);
        ASSERT_EQ(0, m_factory.probe->PostOrxMessage(&msg, false));
    }
    int SendStart(const CStartPlayReq &req) { return SendToManager(req); }
    template <class T>
    int SendToManager(const T &req, short srcType = 15995)
    {
        COrxMsg *msg = qvftest::ChainRecordMsg(req, srcType, 1, 15264, 1);
        int16_t index = 0;
        const int rc = CDispatcherCenter::LazyInstance()->RouteOrxMessage(msg, index, false);
        if (rc != 0)
            ORX::FreeOrxMsg(msg);
        return rc;
    }
    // The first start answer for session that reaches the requester (code -100: none).
    CStartPlayRsp WaitAnswer(int32_t session)
    {
        CStartPlayRsp found;
        found.m_nCode = -100;
        orx_test::WaitFor([&] {
            for (const CStartPlayRsp &rsp : m_requester->Take<CStartPlayRsp>())
                if (rsp.m_nServiceSessionID == session && found.m_nCode == -100)
                    found = rsp;
            return found.m_nCode != -100;
        });
        return found;
    }

    boot_test::CTempWorkRoot m_root;
    std::unique_ptr<orxtest::NodeRunner> m_node;
    CSessionProbeFactory m_factory;
    CFfdecAllocator m_ffdec;
    CGDIDrawAllocator m_gdi;
    std::unique_ptr<qvftest::CChainPeer> m_requester;
};

TEST_F(PlaySessionTest, ALocalFileStartReachesItsSourceAndTheSourcesAnswerTheRequester)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffmpeg"));
    const std::string clip = m_root.Path() + "/white.mp4";
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i color=c=white:s=160x120:r=25:d=2 -c:v libx264 "
                                     "-pix_fmt yuv420p '" + clip + "'"));
    const OrxHwnd window = orxwin::CreateMemoryWindow(160, 120, 0x00000000);
    CStartPlayReq start;
    start.m_nServiceSessionID = 21;
    start.m_nPlayType = 4;
    start.m_nTsType = 3;
    start.m_nAudioEnable = 0;
    start.m_bRtcAudioMix = true;  // never for a file
    start.m_strUrl = clip.c_str();
    start.m_hWnd.m_ptr = reinterpret_cast<void *>(window);
    ASSERT_EQ(0, SendStart(start));

    const CStartPlayRsp rsp = WaitAnswer(21);
    EXPECT_EQ(0, rsp.m_nCode) << rsp.m_strResult.c_str();
    EXPECT_TRUE(orx_test::WaitFor([&] { return (orxwin::MemoryWindowPixels(window).at(60 * 160 + 80) & 0xFF) > 200; }))
        << "no picture in the window";
    int chainId = 0, tsType = -1, playState = -1;
    bool mix = true;
    OnManagerThread([&] {
        if (CPlayServiceChain *chain = m_factory.probe->Chain(21)) {
            chainId = chain->GetChainID();
            tsType = chain->m_startReq.m_nTsType;
            mix = chain->m_startReq.m_bRtcAudioMix;
            playState = chain->m_nPlayState;
        }
    });
    EXPECT_EQ(1, chainId);
    EXPECT_EQ(1, tsType);
    EXPECT_FALSE(mix);
    EXPECT_EQ(1, playState);
    EXPECT_EQ(0u, m_factory.probe->GetRtcAudioMixer().SourceCount());
    CStopPlayReq stop;
    stop.m_nServiceSessionID = 21;
    ASSERT_EQ(0, SendToManager(stop));
    ASSERT_TRUE(orx_test::WaitFor([&] { return !m_requester->Take<CStopPlayRsp>().empty(); }));
    EXPECT_EQ(0u, m_factory.probe->Sessions());
    EXPECT_TRUE(orx_test::WaitFor([&] { return ChainTasksGone(15277, chainId); }));
    orxwin::DestroyMemoryWindow(window);
}

TEST_F(PlaySessionTest, StartChecksAnswerTheirCodesAndLeaveNoChain)
{
    OnManagerThread([this] { m_factory.probe->Insert(3, new CPlayServiceChain(900)); });
    struct Case {
        const char *name;
        int32_t session;
        int32_t playType;
        const char *serverIp;
        int32_t code;
        const char *text;
    };
    const Case cases[] = {
        {"play type 10", 1, 10, "", 7, "PlayType not valid, should >= 0 and <= 8"},
        {"negative play type", 2, -1, "", 7, "PlayType not valid, should >= 0 and <= 8"},
        {"session in the table", 3, 4, "", 3, "session has existed"},
        {"LAN without server IP", 4, 5, "", 5, "ServerIP must not be empty"},
    };
    for (const Case &c : cases) {
        CStartPlayReq start;
        start.m_nServiceSessionID = c.session;
        start.m_nPlayType = c.playType;
        start.m_strServerIP = c.serverIp;
        start.m_strUrl = "rtsp://admin:hunter2@127.0.0.1:1/x?qznsec=s3cr3t&a=1";
        orxtest::LogCapture log(LOG_GRADE_INFO);
        ASSERT_EQ(0, SendStart(start)) << c.name;
        const CStartPlayRsp rsp = WaitAnswer(c.session);
        EXPECT_EQ(c.code, rsp.m_nCode) << c.name;
        EXPECT_STREQ(c.text, rsp.m_strResult.c_str()) << c.name;
        EXPECT_NE(std::string::npos, log.Lines().find("StartPlayReq")) << c.name;
        EXPECT_EQ(std::string::npos, log.Lines().find("hunter2")) << c.name << ": " << log.Lines();
        EXPECT_EQ(std::string::npos, log.Lines().find("s3cr3t")) << c.name << ": " << log.Lines();
    }
    EXPECT_EQ(1u, m_factory.probe->Sessions());
    // The LAN chain that was refused took its decoder and renderers with it.
    EXPECT_TRUE(orx_test::WaitFor([] { return ChainTasksGone(15266, 1); }));
}

TEST_F(PlaySessionTest, LanStartGoesToTheLanSourceAndChainIdsWrapPastOnesInUse)
{
    qvftest::CChainPeer lan(15281, 1);
    // Chain id 1 is still in use when the counter wraps.
    OnManagerThread([this] {
        m_factory.probe->Insert(100, new CPlayServiceChain(1));
        m_factory.probe->SetChainCounter(65534);
    });
    const int32_t sessions[] = {11, 12};
    for (int32_t s : sessions) {
        CStartPlayReq start;
        start.m_nServiceSessionID = s;
        start.m_nPlayType = 5;
        start.m_nVideoEnable = 1;  // window 0: video goes off
        start.m_strServerIP = "127.0.0.1";
        start.m_strUrl = "udp://127.0.0.1:5000";
        start.m_bOption3 = true;
        start.m_nDecryptSessionID = 77;
        orxtest::LogCapture log;
        ASSERT_EQ(0, SendStart(start));
        ASSERT_TRUE(orx_test::WaitFor([&] { return lan.Count() >= static_cast<size_t>(s - 10); }));
        EXPECT_NE(std::string::npos, log.Lines().find("player window is not set, will disable video"));
    }
    const auto reqs = lan.Take<CPlayLanUDPStreamReq>();
    ASSERT_EQ(2u, reqs.size());
    EXPECT_EQ(11, reqs[0].m_nServiceSessionID);
    EXPECT_EQ(65535, reqs[0].m_nChainID);
    EXPECT_EQ(2, reqs[1].m_nChainID);
    EXPECT_EQ(15995, reqs[1].m_nRequesterTaskType);
    EXPECT_EQ(1, reqs[1].m_nRequesterTaskID);
    EXPECT_EQ(1, reqs[1].m_nAecm);
    EXPECT_EQ(77, reqs[1].m_nDecryptSessionID);
    EXPECT_STREQ("127.0.0.1", reqs[1].m_strServerIP.c_str());
    EXPECT_STREQ("udp://127.0.0.1:5000", reqs[1].m_strUrl.c_str());
    int video = -1;
    OnManagerThread([&] { video = m_factory.probe->Chain(12)->m_startReq.m_nVideoEnable; });
    EXPECT_EQ(0, video);
    EXPECT_EQ(3u, m_factory.probe->Sessions());
}

// A chain without services, for the session table.
CPlayServiceChain *BareChain(int id, int playType, int playState, const COrxMsgAddr &requester,
                             const COrxMsgAddr &renderer = COrxMsgAddr())
{
    auto *chain = new CPlayServiceChain(id);
    chain->SetRequesterAddr(requester);
    chain->m_startReq.m_nPlayType = playType;
    chain->m_nPlayState = playState;
    chain->m_addrVideoRender = renderer;
    return chain;
}

TEST_F(PlaySessionTest, StopRequestsAnswerEachRequesterAndReleaseTheirSessions)
{
    qvftest::CChainPeer lan(15281, 1);
    qvftest::CChainPeer other(15996, 1);
    const COrxMsgAddr requester = m_requester->Addr();
    OnManagerThread([&] {
        m_factory.probe->Insert(9, BareChain(801, 5, 1, requester));
        m_factory.probe->Insert(4, BareChain(802, 1, 1, requester));
        m_factory.probe->Insert(6, BareChain(803, 4, 0, requester));
    });
    CStopPlayReq unknown;
    unknown.m_nServiceSessionID = 33;
    ASSERT_EQ(0, SendToManager(unknown, 15996));
    ASSERT_TRUE(orx_test::WaitFor([&] { return other.Count() == 1; }));
    const auto refused = other.Take<CStopPlayRsp>();
    ASSERT_EQ(1u, refused.size());
    EXPECT_EQ(33, refused[0].m_nServiceSessionID);
    EXPECT_EQ(-1, refused[0].m_nCode);
    EXPECT_STREQ("stop failed, can't find session id", refused[0].m_strResult.c_str());

    CStopPlayReq all;
    all.m_nServiceSessionID = -1;
    ASSERT_EQ(0, SendToManager(all));
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_requester->Count() == 3 && lan.Count() == 1; }))
        << m_requester->Count() << " " << lan.Count();
    std::vector<int32_t> order;
    for (const CStopPlayRsp &rsp : m_requester->Take<CStopPlayRsp>()) {
        order.push_back(rsp.m_nServiceSessionID);
        EXPECT_EQ(0, rsp.m_nCode);
        EXPECT_EQ(-1, rsp.m_nBxnSessionID);
        EXPECT_STREQ("stop succeed, play destroyed", rsp.m_strResult.c_str());
    }
    EXPECT_EQ((std::vector<int32_t>{4, 6, 9}), order);
    EXPECT_EQ(9, lan.Take<CStopPlayRsp>().at(0).m_nServiceSessionID);
    EXPECT_EQ(0u, m_factory.probe->Sessions());
}

TEST_F(PlaySessionTest, SourceStopAnswersByPlayState)
{
    qvftest::CChainPeer renderer(15980, 1);
    const COrxMsgAddr requester = m_requester->Addr();
    struct Case {
        const char *name;
        int32_t session;
        int playType;
        int playState;
        bool stays;
        int toRenderer;     // stop answers the renderer gets
        int stopAnswers;    // stop answers the requester gets
        int startCode;      // start answer's code to the requester, or -100 for none
    };
    const Case cases[] = {
        {"file after its start", 10, 4, 1, true, 1, 0, -100},
        {"live before its start", 11, 1, 0, false, 0, 0, 5},
        {"live after its start", 12, 1, 1, false, 0, 1, -100},
    };
    for (const Case &c : cases) {
        OnManagerThread([&] { m_factory.probe->Insert(c.session, BareChain(810, c.playType, c.playState, requester,
                                                                           renderer.Addr())); });
        CStopPlayRsp rsp;
        rsp.m_nServiceSessionID = c.session;
        rsp.m_strResult = "from the source";
        ASSERT_EQ(0, SendToManager(rsp, 15274));
        ASSERT_TRUE(orx_test::WaitFor([&] { return renderer.Count() + m_requester->Count() > 0; })) << c.name;
        bool present = false;
        OnManagerThread([&] { present = m_factory.probe->Chain(c.session) != nullptr; });
        EXPECT_EQ(c.stays, present) << c.name;
        const auto atRenderer = renderer.Take<CStopPlayRsp>();
        EXPECT_EQ(static_cast<size_t>(c.toRenderer), atRenderer.size()) << c.name;
        if (!atRenderer.empty())
            EXPECT_STREQ("from the source", atRenderer[0].m_strResult.c_str());
        const auto stops = m_requester->Take<CStopPlayRsp>();
        EXPECT_EQ(static_cast<size_t>(c.stopAnswers), stops.size()) << c.name;
        if (!stops.empty())
            EXPECT_STREQ("stop succeed, play destroyed", stops[0].m_strResult.c_str());
        const auto starts = m_requester->Take<CStartPlayRsp>();
        EXPECT_EQ(c.startCode == -100 ? 0u : 1u, starts.size()) << c.name;
        if (!starts.empty()) {
            EXPECT_EQ(c.startCode, starts[0].m_nCode);
            EXPECT_STREQ("play failed, may be rtsp error", starts[0].m_strResult.c_str());
        }
    }
}

}  // namespace
