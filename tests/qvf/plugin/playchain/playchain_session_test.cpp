// Play sessions through the manager in a node booted in the test process: a start request
// from a requester task gets a chain, reaches the chain's source, and the source's answer
// comes back to the requester (a local file played to a memory window with the real decoder
// and drawer); the start checks answer their codes and leave no chain behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "orx/boot_test_util.h"
#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "platform/window/orx_window.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_sdk_params.h"
#include "qvf/plugin/dsplay/dsplay.h"
#include "qvf/plugin/ffdec/ffdec.h"
#include "qvf/plugin/gdipaint/gdi_draw.h"
#include "qvf/plugin/playchain/playchain.h"
#include "qvf/plugin/relaygw/relaygw.h"
#include "qvf/plugin/relaygw/relaygw_test_fixture.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_chain.h"
#include "support/qvf_test_draw.h"
#include "support/qvf_test_sound.h"

namespace {

// The manager with its table within reach and a control code that runs a step on its thread.
class CSessionProbe : public CPlaychain {
public:
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        if (orx_test::RunClosure(msg))
            return 0;
        return CPlaychain::OnCtrlMsg(msg);
    }
    CPlayServiceChain *Chain(int32_t sessionId)
    {
        auto it = m_mapSession.find(sessionId);
        return it == m_mapSession.end() ? nullptr : it->second;
    }
    size_t Sessions() const { return m_mapSession.size(); }
    void Insert(int32_t id, CPlayServiceChain *chain) { m_mapSession[id] = chain; }
    void SetChainCounter(uint32_t value) { m_nChainIDCounter = value; }
    void Tick() { CheckStreamStall(); }
    bool StallTimer() const { return HasStallTimer(); }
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
        // The manager's exit released every chain: their services all leave.
        EXPECT_TRUE(orx_test::WaitFor([] {
            for (int id : {1, 2, 65535})
                if (!ChainTasksGone(15277, id))
                    return false;
            return true;
        }));
        m_requester.reset();
        m_node.reset();
    }
    void OnManagerThread(std::function<void()> step)
    {
        ASSERT_EQ(0, orx_test::RunOn(m_factory.probe, std::move(step)));  // behind what is queued
    }
    size_t SessionsNow()
    {
        size_t n = 0;
        OnManagerThread([&] { n = m_factory.probe->Sessions(); });
        return n;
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
    EXPECT_EQ(0u, SessionsNow());
    EXPECT_TRUE(orx_test::WaitFor([&] { return ChainTasksGone(15277, chainId); }));
    orxwin::DestroyMemoryWindow(window);
}

// A local file played to its end: the source's stop answer goes to the video renderer, which
// reports the end once its last picture is shown, and the requester gets the range's end as
// the play time (the session stays until it is stopped). The clip's last picture is at 1.96 s, so
// no ordinary play time reaches 2.
TEST_F(PlaySessionTest, ALocalFilesEndReachesTheRequesterAsThePlayTimeOfTheRangeEnd)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffmpeg"));
    const std::string clip = m_root.Path() + "/short.mp4";
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i color=c=white:s=160x120:r=25:d=2 -c:v libx264 "
                                     "-pix_fmt yuv420p '" + clip + "'"));
    const OrxHwnd window = orxwin::CreateMemoryWindow(160, 120, 0);
    CStartPlayReq start;
    start.m_nServiceSessionID = 22;
    start.m_nPlayType = 4;
    start.m_nAudioEnable = 0;
    start.m_strUrl = clip.c_str();
    start.m_hWnd.m_ptr = reinterpret_cast<void *>(window);
    ASSERT_EQ(0, SendStart(start));
    ASSERT_EQ(0, WaitAnswer(22).m_nCode);
    bool ended = false;
    uint32_t last = 0;
    EXPECT_TRUE(orx_test::WaitFor([&] {
        for (const CNotifyPlayTimeMsg &t : m_requester->Take<CNotifyPlayTimeMsg>()) {
            last = t.m_nPlayTime;
            ended = ended || (t.m_nServiceSessionID == 22 && t.m_nPlayTime == 2 && t.m_bVideoTime);
        }
        return ended;
    }, 15000)) << "last play time " << last;
    int rangeEnd = -1;
    OnManagerThread([&] {
        if (CPlayServiceChain *chain = m_factory.probe->Chain(22))
            rangeEnd = chain->m_nRangeEnd;
    });
    EXPECT_EQ(2, rangeEnd);
    CStopPlayReq stop;
    stop.m_nServiceSessionID = 22;
    ASSERT_EQ(0, SendToManager(stop));
    ASSERT_TRUE(orx_test::WaitFor([&] { return !m_requester->Take<CStopPlayRsp>().empty(); }));
    orxwin::DestroyMemoryWindow(window);
}

// A recording played from the GStreamer RTSP server to its end, sound and picture as the
// client plays one: the server's BYE ends the stream, what waits is played out, and the
// requester is told the range end as the last play time; the session stays until stopped.
TEST_F(PlaySessionTest, ARecordingsEndOverRtspReachesTheRequesterAsThePlayTimeOfTheRangeEnd)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffmpeg"));
    const std::string clip = m_root.Path() + "/short.mp4";
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i color=c=gray:s=160x120:r=25:d=3 -f lavfi -i "
                                     "sine=f=440:sample_rate=48000:d=3 -c:v libx264 -preset ultrafast -g 25 -bf 0 "
                                     "-pix_fmt yuv420p -c:a libopus -shortest '" + clip + "'"));
    orxtest::GstRtspTestServer rtsp("( filesrc location=" + clip + " ! qtdemux name=d d.video_0 ! queue ! h264parse ! "
                                    "rtph264pay config-interval=-1 name=pay0 pt=96 d.audio_0 ! queue ! rtpopuspay "
                                    "name=pay1 pt=97 )", {"--unshared"});
    if (rtsp.Port() == 0)
        GTEST_SKIP() << "the GStreamer RTSP server cannot start here (bash scripts/deps.sh)";
    const OrxHwnd window = orxwin::CreateMemoryWindow(160, 120, 0);
    CStartPlayReq start;
    start.m_nServiceSessionID = 23;
    start.m_nPlayType = QVF_PLAY_RTSP_PLAYBACK_URL;
    start.m_nTsType = 1;
    start.m_fSpeed = 1.0f;
    start.m_nVideoEnable = 1;
    start.m_nAudioEnable = 1;
    start.m_strUrl = rtsp.Url().c_str();
    start.m_hWnd.m_ptr = reinterpret_cast<void *>(window);
    ASSERT_EQ(0, SendStart(start));
    const CStartPlayRsp rsp = WaitAnswer(23);
    ASSERT_EQ(0, rsp.m_nCode) << rsp.m_strResult.c_str();
    std::string told;
    bool ended = false;
    EXPECT_TRUE(orx_test::WaitFor([&] {
        for (const CNotifyPlayTimeMsg &t : m_requester->Take<CNotifyPlayTimeMsg>()) {
            if (t.m_nServiceSessionID != 23)
                continue;
            told += std::to_string(t.m_nPlayTime) + " ";
            ended = ended || t.m_nPlayTime == 3;
        }
        return ended;
    }, 20000)) << "play times told: " << told;
    EXPECT_TRUE(m_requester->Take<CStopPlayRsp>().empty());
    CStopPlayReq stop;
    stop.m_nServiceSessionID = 23;
    ASSERT_EQ(0, SendToManager(stop));
    ASSERT_TRUE(orx_test::WaitFor([&] { return !m_requester->Take<CStopPlayRsp>().empty(); }));
    orxwin::DestroyMemoryWindow(window);
}

// The node stops at once after a stop request, while the released chains' services are still
// leaving, and with one session still playing (the manager's exit releases it while the node's
// exit stops the same services).
TEST_F(PlaySessionTest, TheNodeStopsWhileChainsAreLeavingOrStillPlaying)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffmpeg"));
    const std::string clip = m_root.Path() + "/grey.mp4";
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i color=c=gray:s=160x120:r=25:d=2 -f lavfi "
                                     "-i sine=frequency=440:sample_rate=8000:duration=2 -c:v libx264 -pix_fmt yuv420p "
                                     "-c:a aac -shortest '" + clip + "'"));
    std::vector<OrxHwnd> windows;
    for (int32_t session = 31; session <= 34; ++session) {
        windows.push_back(orxwin::CreateMemoryWindow(160, 120, 0));
        CStartPlayReq start;
        start.m_nServiceSessionID = session;
        start.m_nPlayType = 4;
        start.m_nAudioEnable = 0;
        start.m_strUrl = clip.c_str();
        start.m_hWnd.m_ptr = reinterpret_cast<void *>(windows.back());
        ASSERT_EQ(0, SendStart(start));
        ASSERT_EQ(0, WaitAnswer(session).m_nCode) << session;
    }
    for (int32_t session = 31; session <= 33; ++session) {
        CStopPlayReq stop;
        stop.m_nServiceSessionID = session;
        ASSERT_EQ(0, SendToManager(stop));
    }
    size_t stops = 0;
    ASSERT_TRUE(orx_test::WaitFor([&] {
        stops += m_requester->Take<CStopPlayRsp>().size();
        return stops == 3;
    }));
    m_requester.reset();
    m_node.reset();  // the manager went with the node
    m_factory.probe = nullptr;
    for (int chain = 1; chain <= 4; ++chain)
        EXPECT_TRUE(ChainTasksGone(15277, chain)) << chain;
    for (OrxHwnd window : windows)
        orxwin::DestroyMemoryWindow(window);
}

// The first whole play: an RTSP stream (H.264 and AAC that ffmpeg made, served by the GStreamer
// RTSP server) started through the manager, its pictures drawn in an X window of a private Xvfb
// and its sound written by ALSA's file plug-in (the default PCM here); the media information
// the manager answers merges what both renderers reported; the stop leaves no task.
TEST_F(PlaySessionTest, AnRtspStreamPlaysThroughTheManagerIntoAnXWindowAndAlsa)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffmpeg"));
    static qvftest::Xvfb server(320, 240);
    if (!server.display())
        GTEST_SKIP() << "no Xvfb";
    // ALSA's default PCM writes raw bytes into a file (before the first ALSA use of this process).
    const std::string pcm = m_root.Path() + "/default.raw";
    qvftest::CPcmFifoTap tap(pcm);
    ASSERT_TRUE(tap.Ok());
    {
        std::ofstream conf(m_root.Path() + "/asoundrc");
        conf << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" << pcm << "\"\n  format \"raw\"\n}\n";
    }
    ::setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + m_root.Path() + "/asoundrc").c_str(), 1);
    // An orange picture and a 440 Hz tone.
    const std::string clip = m_root.Path() + "/orange.mp4";
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i color=c=0xF08020:s=160x120:r=25:d=10 -f lavfi -i "
                                     "sine=frequency=440:sample_rate=44100:duration=10 -c:v libx264 -g 25 -bf 0 "
                                     "-pix_fmt yuv420p -c:a aac -b:a 96k '" + clip + "'"));
    orxtest::GstRtspTestServer rtsp("( filesrc location=" + clip + " ! qtdemux name=d d.video_0 ! queue ! h264parse ! "
                                    "rtph264pay config-interval=-1 name=pay0 pt=96 d.audio_0 ! queue ! aacparse ! "
                                    "rtpmp4gpay name=pay1 pt=97 )");
    if (rtsp.Port() == 0)
        GTEST_SKIP() << "the GStreamer RTSP server cannot start here (bash scripts/deps.sh)";
    // The source's statistics (the decoder names the codec in them) every second.
    ASSERT_EQ(0, orxtest::RunCommand("sqlite3 '" + m_root.Path() + "/conf/orx.db' \"INSERT INTO T_ORX_PARAM_CONFIG "
                                     "VALUES ('QVF_STATISTICS_MEDIAINFO_TIME', '1', 0, 0);\""));
    CDsplayAllocator dsplay;
    OnManagerThread([&] {
        CAllocatorRegistration player{0, &dsplay};
        CAsyncCtrlMsg m(EN_REGISTER_SOUND_ALLOCATOR, &player);
        m_factory.probe->OnCtrlMsg(&m);
    });
    const int W = 160, H = 120;
    const OrxHwnd window = server.MakeWindow(W, H, 0x000000);

    CStartPlayReq start;
    start.m_nServiceSessionID = 41;
    start.m_nPlayType = 1;
    start.m_nTsType = 1;
    start.m_fSpeed = 1.0f;
    start.m_nVideoEnable = 1;
    start.m_nAudioEnable = 1;
    start.m_nProductType = 1;  // the Xlib drawer
    start.m_strUrl = rtsp.Url().c_str();
    start.m_hWnd.m_ptr = reinterpret_cast<void *>(window);
    ASSERT_EQ(0, SendStart(start));
    const CStartPlayRsp rsp = WaitAnswer(41);
    ASSERT_EQ(0, rsp.m_nCode) << rsp.m_strResult.c_str();

    // The picture's colour in the window's centre (colour conversions differ a little).
    std::vector<uint32_t> shot;
    EXPECT_TRUE(orx_test::WaitFor([&] {
        shot = server.Pixels(window, W, H);
        return shot.size() == static_cast<size_t>(W * H) && qvftest::ColourNear(shot[60 * W + 80], 0xF08020, 24);
    })) << std::hex << (shot.empty() ? 0u : shot[60 * W + 80]);
    // The screenshot is kept with the build tree's test artefacts.
    const std::string file = qvftest::SaveScreenshot("playchain_rtsp_play", shot, W, H);
    EXPECT_FALSE(file.empty());
    std::fprintf(stderr, "screenshot: %s\n", file.c_str());

    // Both renderers report once a second; the manager's answer holds both halves.
    CGetMediaInfoRsp info;
    EXPECT_TRUE(orx_test::WaitFor([&] {
        CGetMediaInfoReq ask;
        ask.m_nServiceSessionID = 41;
        SendToManager(ask);
        for (const CGetMediaInfoRsp &r : m_requester->Take<CGetMediaInfoRsp>())
            info = r;
        return info.m_nVideoWidth == W && info.m_nChannels > 0 && !info.m_strVideoType.empty() &&
               !info.m_strAudioType.empty();
    }, 15000));
    EXPECT_EQ(H, info.m_nVideoHeight);
    EXPECT_STRNE("", info.m_strVideoType.c_str());
    EXPECT_STRNE("", info.m_strAudioType.c_str());
    EXPECT_EQ(1u, info.m_nChannels);
    // The tone, not only silence, reached the device (on a loaded machine the renderer reports
    // before its first period is written).
    EXPECT_TRUE(orx_test::WaitFor([&] { return tap.Bytes() >= 4410u * 2 && tap.Peak() > 3000; }, 15000))
        << tap.Bytes() << " bytes, peak " << tap.Peak();

    CStopPlayReq stop;
    stop.m_nServiceSessionID = 41;
    ASSERT_EQ(0, SendToManager(stop));
    ASSERT_TRUE(orx_test::WaitFor([&] { return !m_requester->Take<CStopPlayRsp>().empty(); }));
    EXPECT_TRUE(orx_test::WaitFor([] { return ChainTasksGone(15274, 1); }));
    server.Destroy(window);
}

// A recording played from the GStreamer RTSP server and seeked to 30 s: the server restarts the
// stream there, and the positions the requester is told go on from the seek point, not from
// where the play began; the manager's own play time follows them.
TEST_F(PlaySessionTest, ARecordingsPositionsGoOnFromTheSeekPoint)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffmpeg"));
    const std::string clip = m_root.Path() + "/minute.mp4";
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i color=c=gray:s=160x120:r=10:d=60 -c:v libx264 "
                                     "-preset ultrafast -g 10 -bf 0 -pix_fmt yuv420p '" + clip + "'"));
    orxtest::GstRtspTestServer rtsp("( filesrc location=" + clip + " ! qtdemux name=d d.video_0 ! queue ! h264parse ! "
                                    "rtph264pay config-interval=-1 name=pay0 pt=96 )");
    if (rtsp.Port() == 0)
        GTEST_SKIP() << "the GStreamer RTSP server cannot start here (bash scripts/deps.sh)";
    const OrxHwnd window = orxwin::CreateMemoryWindow(160, 120, 0);
    CStartPlayReq start;
    start.m_nServiceSessionID = 42;
    start.m_nPlayType = QVF_PLAY_RTSP_PLAYBACK_URL;
    start.m_nTsType = 1;
    start.m_fSpeed = 1.0f;
    start.m_nVideoEnable = 1;
    start.m_nAudioEnable = 0;
    start.m_strUrl = rtsp.Url().c_str();
    start.m_hWnd.m_ptr = reinterpret_cast<void *>(window);
    ASSERT_EQ(0, SendStart(start));
    const CStartPlayRsp rsp = WaitAnswer(42);
    ASSERT_EQ(0, rsp.m_nCode) << rsp.m_strResult.c_str();

    std::vector<uint32_t> told;
    auto collect = [&] {
        for (const CNotifyPlayTimeMsg &t : m_requester->Take<CNotifyPlayTimeMsg>())
            if (t.m_nServiceSessionID == 42 && t.m_nPlayTime != 0xFFFFFFFFu)
                told.push_back(t.m_nPlayTime);
    };
    ASSERT_TRUE(orx_test::WaitFor([&] {
        collect();
        return !told.empty() && told.back() >= 2;
    }, 20000));
    ASSERT_LT(told.back(), 20u);

    CSetPlayTimeReq seek;
    seek.m_nServiceSessionID = 42;
    seek.m_nPlayTime = 30;
    ASSERT_EQ(0, SendToManager(seek));
    told.clear();
    // Three seconds played on from the seek point.
    EXPECT_TRUE(orx_test::WaitFor([&] {
        collect();
        return !told.empty() && told.back() >= 33;
    }, 20000));
    std::string seen;
    for (uint32_t t : told)
        seen += std::to_string(t) + " ";
    // From the first at the seek point on they only grow, and none runs ahead of the time played.
    const auto first = std::find_if(told.begin(), told.end(), [](uint32_t t) { return t >= 30; });
    ASSERT_NE(told.end(), first) << seen;
    EXPECT_LE(*first, 31u) << seen;
    for (auto it = first; it != told.end(); ++it) {
        EXPECT_LE(*it, 40u) << seen;
        if (it != first) {
            EXPECT_GE(*it, *(it - 1)) << seen;
        }
    }
    CGetPlayTimeReq ask;
    ask.m_nServiceSessionID = 42;
    ASSERT_EQ(0, SendToManager(ask));
    EXPECT_TRUE(orx_test::WaitFor([&] {
        const auto time = m_requester->Take<CGetPlayTimeRsp>();
        return !time.empty() && time.back().m_nPlayTime >= 30 && time.back().m_nPlayTime <= 40;
    }));

    CStopPlayReq stop;
    stop.m_nServiceSessionID = 42;
    ASSERT_EQ(0, SendToManager(stop));
    ASSERT_TRUE(orx_test::WaitFor([&] { return !m_requester->Take<CStopPlayRsp>().empty(); }));
    orxwin::DestroyMemoryWindow(window);
}

// Service-URL starts through the real gateway: each start goes from the manager through the
// gateway to a loopback server, whose URL answers come back through the gateway and start the
// chain's source on the GStreamer RTSP server (or end the session with their codes).
TEST_F(PlaySessionTest, ServiceUrlStartsGoThroughTheGatewayToItsServerAndBack)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffmpeg"));
    // A moving picture: a still one is sent at so low a rate that a live source re-gets the stream.
    const std::string clip = m_root.Path() + "/moving.mp4";
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=160x120:r=25:d=30 -c:v libx264 "
                                     "-g 25 -bf 0 -pix_fmt yuv420p '" + clip + "'"));
    orxtest::GstRtspTestServer rtsp("( filesrc location=" + clip + " ! qtdemux ! h264parse ! rtph264pay "
                                    "config-interval=-1 name=pay0 pt=96 )");
    if (rtsp.Port() == 0)
        GTEST_SKIP() << "the GStreamer RTSP server cannot start here (bash scripts/deps.sh)";
    auto *gateway = new CRelaygw;
    gateway->SetTaskType(CRelaygw::RELAYGW_TASK_TYPE);
    gateway->SetTaskID(CRelaygw::RELAYGW_TASK_ID);
    if (CDispatcherCenter::LazyInstance()->RegistOrxTask(gateway, CRelaygw::RELAYGW_TASK_TYPE,
                                                         CRelaygw::RELAYGW_TASK_ID, true) != 0) {
        delete gateway;
        FAIL() << "the gateway did not start";
    }
    gwtest::CServerPeer server;
    const OrxHwnd window = orxwin::CreateMemoryWindow(160, 120, 0);
    struct Row {
        int32_t session;
        int32_t playType;
        int32_t result;  // the server's answer
        uint32_t kvp;    // the server's request type
        int32_t code;    // the requester's start answer
    } rows[] = {{50, 0, 0, 383, 0}, {51, 2, 0, 418, 0}, {52, 6, 0, 418, 0}, {53, 0, 1, 383, 6}, {54, 2, 1, 418, 5}};
    for (const Row &r : rows) {
        CStartPlayReq start;
        start.m_nServiceSessionID = r.session;
        start.m_nPlayType = r.playType;
        start.m_nAudioEnable = 0;
        start.m_nRecordID = 77;
        start.m_strUrl = "d1-dev2-ch3-st4";
        start.m_strServerIP = "127.0.0.1";
        start.m_nServerPort = server.Port();
        start.m_hWnd.m_ptr = reinterpret_cast<void *>(window);
        // A download fetches the interval it names, as the player's download calls give it: with
        // no end its PLAY would ask for the empty range npt=0-0, and the server, whose media all
        // three share, would end every stream there at once.
        if (r.playType == 6)
            start.m_nOption2 = 30;
        ASSERT_EQ(0, SendStart(start));
        ASSERT_TRUE(server.Accept()) << r.session;
        gwtest::Frame f;
        ASSERT_TRUE(server.Read(f)) << r.session;
        ASSERT_EQ(r.kvp, f.type) << r.session;
        if (f.type == 383) {
            QVF_GW::CGetDynamicUrlCTSReq req;
            ASSERT_EQ(0, QVF_MSG::DecodeBinary(req, f.body.data(), static_cast<uint32_t>(f.body.size())));
            EXPECT_EQ(r.session, req.nSession);
            QVF_GW::CGetDynamicUrlSTCRsp rsp;
            rsp.nSession = req.nSession;
            rsp.nResultCode = r.result;
            rsp.strDynamicUrl = rtsp.Url().c_str();
            ASSERT_TRUE(server.Send(rsp, 384));
        } else {
            QVF_GW::CPlaybackCTSReq req;
            ASSERT_EQ(0, QVF_MSG::DecodeBinary(req, f.body.data(), static_cast<uint32_t>(f.body.size())));
            EXPECT_EQ(77u, req.unRecordId);
            QVF_GW::CPlaybackSTCRsp rsp;
            rsp.nSession = req.nSession;
            rsp.nResultCode = r.result;
            rsp.playbackUrlInfo.strPlaybackUrl = rtsp.Url().c_str();
            QVF_GW::CTimeDuration a, b;
            a.strStartTime = "2026-12-15 10:00:00";
            a.strEndTime = "2026-12-15 10:05:00";
            b.strStartTime = "2026-12-15 10:10:00";
            b.strEndTime = "2026-12-15 10:20:00";
            rsp.playbackUrlInfo.playbackTimeInfo.items = {a, b};
            ASSERT_TRUE(server.Send(rsp, 419));
        }
        const CStartPlayRsp answer = WaitAnswer(r.session);
        EXPECT_EQ(r.code, answer.m_nCode) << r.session << " " << answer.m_strResult.c_str();
        bool kept = false;
        std::list<std::pair<uint32_t, uint32_t>> segments;
        OnManagerThread([&] {
            if (CPlayServiceChain *chain = m_factory.probe->Chain(r.session)) {
                kept = true;
                segments = chain->m_lstSegments;
            }
        });
        EXPECT_EQ(r.code == 0, kept) << r.session;
        if (r.code == 0 && r.kvp == 418) {
            EXPECT_EQ((std::list<std::pair<uint32_t, uint32_t>>{{0, 300}, {600, 1200}}), segments) << r.session;
            const auto told = m_requester->Take<QVF_GW::CPlaybackSTCRsp>();
            ASSERT_EQ(1u, told.size()) << r.session;
            EXPECT_EQ(2u, told[0].playbackUrlInfo.playbackTimeInfo.items.size());
        }
    }
    CStopPlayReq all;
    all.m_nServiceSessionID = -1;
    ASSERT_EQ(0, SendToManager(all));
    std::set<int32_t> stopped;
    EXPECT_TRUE(orx_test::WaitFor([&] {
        for (const CStopPlayRsp &rsp : m_requester->Take<CStopPlayRsp>())
            stopped.insert(rsp.m_nServiceSessionID);
        return stopped.size() == 3;
    }));
    // Type 6 is a download: its service also answers its own stop to the requester.
    EXPECT_EQ((std::set<int32_t>{50, 51, 52}), stopped);
    EXPECT_TRUE(orx_test::WaitFor([] {
        for (int chain = 1; chain <= 5; ++chain)
            if (!ChainTasksGone(15274, chain) || !ChainTasksGone(15283, chain))
                return false;
        return true;
    }));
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
    EXPECT_EQ(1u, SessionsNow());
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
    // Window 0 turns video off; a memory window (top bit, low word 0) is a window and goes on whole.
    const struct {
        int32_t session;
        uintptr_t window;
        int32_t video;
    } starts[] = {{11, 0, 0}, {12, orxwin::MEMORY_WINDOW_BIT, 1}};
    for (const auto &c : starts) {
        CStartPlayReq start;
        start.m_nServiceSessionID = c.session;
        start.m_nPlayType = 5;
        start.m_nVideoEnable = 1;
        start.m_hWnd.m_ptr = reinterpret_cast<void *>(c.window);
        start.m_strServerIP = "127.0.0.1";
        start.m_strUrl = "udp://127.0.0.1:5000";
        start.m_bOption3 = true;
        start.m_nDecryptSessionID = 77;
        orxtest::LogCapture log;
        ASSERT_EQ(0, SendStart(start));
        ASSERT_TRUE(orx_test::WaitFor([&] { return lan.Count() >= static_cast<size_t>(c.session - 10); }));
        EXPECT_EQ(c.video == 0, log.Lines().find("player window is not set, will disable video") != std::string::npos)
            << c.session;
        int video = -1;
        OnManagerThread([&] { video = m_factory.probe->Chain(c.session)->m_startReq.m_nVideoEnable; });
        EXPECT_EQ(c.video, video) << c.session;
    }
    const auto reqs = lan.Take<CPlayLanUDPStreamReq>();
    ASSERT_EQ(2u, reqs.size());
    EXPECT_EQ(0u, reqs[0].GetWindow());
    EXPECT_EQ(static_cast<uintptr_t>(orxwin::MEMORY_WINDOW_BIT), reqs[1].GetWindow());
    EXPECT_EQ(11, reqs[0].m_nServiceSessionID);
    EXPECT_EQ(65535, reqs[0].m_nChainID);
    EXPECT_EQ(2, reqs[1].m_nChainID);
    EXPECT_EQ(15995, reqs[1].m_nRequesterTaskType);
    EXPECT_EQ(1, reqs[1].m_nRequesterTaskID);
    EXPECT_EQ(1, reqs[1].m_nAecm);
    EXPECT_EQ(77, reqs[1].m_nDecryptSessionID);
    EXPECT_STREQ("127.0.0.1", reqs[1].m_strServerIP.c_str());
    EXPECT_STREQ("udp://127.0.0.1:5000", reqs[1].m_strUrl.c_str());
    EXPECT_EQ(3u, SessionsNow());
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
        m_factory.probe->Insert(7, BareChain(804, 7, 1, requester));  // a running download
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
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_requester->Count() == 4 && lan.Count() == 1; }))
        << m_requester->Count() << " " << lan.Count();
    std::vector<int32_t> order;
    for (const CStopPlayRsp &rsp : m_requester->Take<CStopPlayRsp>()) {
        order.push_back(rsp.m_nServiceSessionID);
        EXPECT_EQ(-1, rsp.m_nBxnSessionID);
        // A download stopped while it runs did not reach its end.
        const bool download = rsp.m_nServiceSessionID == 7;
        EXPECT_EQ(download ? QVF_PLAY_END_UNFINISHED : QVF_PLAY_END_DONE, rsp.m_nCode);
        EXPECT_STREQ(download ? "download stopped before its end" : "stop succeed, play destroyed",
                     rsp.m_strResult.c_str());
    }
    EXPECT_EQ((std::vector<int32_t>{4, 6, 7, 9}), order);
    EXPECT_EQ(9, lan.Take<CStopPlayRsp>().at(0).m_nServiceSessionID);
    EXPECT_EQ(0u, SessionsNow());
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
        const char *stopText = "stop succeed, play destroyed";
    };
    const Case cases[] = {
        {"file after its start", 10, 4, 1, true, 1, 0, -100},
        {"live before its start", 11, 1, 0, false, 0, 0, 5},
        {"live after its start", 12, 1, 1, false, 0, 1, -100},
        // A download's own end (a full disk) keeps its words and ends the chain.
        {"download after its start", 13, 7, 1, false, 0, 1, -100, "from the source"},
    };
    for (const Case &c : cases) {
        OnManagerThread([&] { m_factory.probe->Insert(c.session, BareChain(810, c.playType, c.playState, requester,
                                                                           renderer.Addr())); });
        CStopPlayRsp rsp;
        rsp.m_nServiceSessionID = c.session;
        rsp.m_nCode = QVF_PLAY_END_FAILED;
        rsp.m_strResult = "from the source";
        ASSERT_EQ(0, SendToManager(rsp, 15274));
        ASSERT_TRUE(orx_test::WaitFor([&] { return renderer.Count() + m_requester->Count() > 0; })) << c.name;
        bool present = false;
        OnManagerThread([&] { present = m_factory.probe->Chain(c.session) != nullptr; });
        EXPECT_EQ(c.stays, present) << c.name;
        const auto atRenderer = renderer.Take<CStopPlayRsp>();
        EXPECT_EQ(static_cast<size_t>(c.toRenderer), atRenderer.size()) << c.name;
        if (!atRenderer.empty()) {
            EXPECT_STREQ("from the source", atRenderer[0].m_strResult.c_str());
        }
        const auto stops = m_requester->Take<CStopPlayRsp>();
        EXPECT_EQ(static_cast<size_t>(c.stopAnswers), stops.size()) << c.name;
        if (!stops.empty()) {
            EXPECT_EQ(QVF_PLAY_END_FAILED, stops[0].m_nCode) << c.name;
            EXPECT_STREQ(c.stopText, stops[0].m_strResult.c_str()) << c.name;
        }
        const auto starts = m_requester->Take<CStartPlayRsp>();
        EXPECT_EQ(c.startCode == -100 ? 0u : 1u, starts.size()) << c.name;
        if (!starts.empty()) {
            EXPECT_EQ(c.startCode, starts[0].m_nCode);
            EXPECT_STREQ("play failed, may be rtsp error", starts[0].m_strResult.c_str());
        }
    }
}

// The message types a peer received, in order; the peer is emptied.
std::vector<int> Types(qvftest::CChainPeer &peer)
{
    std::vector<int> types;
    {
        std::lock_guard<std::mutex> g(peer.task.mutex);
        for (COrxMsg *m : peer.task.msgs)
            types.push_back(static_cast<int>(m->GetMsgType()));
    }
    return types;
}

class PlayRoutingTest : public PlaySessionTest {
protected:
    void SetUp() override
    {
        PlaySessionTest::SetUp();
        CPlayServiceChain *chain = BareChain(820, 3, 1, m_requester->Addr(), m_vren.Addr());
        chain->m_addrSource = m_src.Addr();
        chain->m_addrVideoDecoder = m_vdec.Addr();
        chain->m_addrAudioRender = m_aren.Addr();
        chain->m_startReq.m_nOption1 = 100;  // begin offset
        chain->m_startReq.m_strParam2 = "tip";
        m_chain = chain;
        OnManagerThread([&] { m_factory.probe->Insert(5, chain); });
    }
    void Settle() { OnManagerThread([] {}); }
    template <class T>
    void Send(const T &rec, short from = 15995)
    {
        ASSERT_EQ(0, SendToManager(rec, from));
        Settle();
    }
    void ClearAll()
    {
        for (qvftest::CChainPeer *p : {&m_src, &m_vdec, &m_vren, &m_aren, m_requester.get()})
            p->Clear();
    }

    qvftest::CChainPeer m_src{15974, 1}, m_vdec{15975, 1}, m_vren{15976, 1}, m_aren{15977, 1};
    CPlayServiceChain *m_chain = nullptr;
};

TEST_F(PlayRoutingTest, EachRequestReachesItsServicesAndNoticesReachTheRequester)
{
    struct Case {
        const char *name;
        std::function<void()> send;
        std::vector<int> src, vdec, vren, aren, req;
    };
    const Case cases[] = {
        {"seek", [&] { CSetPlayTimeReq r; r.m_nServiceSessionID = 5; r.m_nPlayTime = 30; Send(r); }, {45367}, {}, {}, {}, {}},
        {"rate", [&] { CSetPlaybackSpeedReq r; r.m_nServiceSessionID = 5; r.m_fSpeed = 1.9f; Send(r); }, {45367}, {}, {}, {}, {}},
        {"pause", [&] { CPauseReq r; r.m_nServiceSessionID = 5; r.m_nPause = 1; Send(r); }, {45367}, {45008}, {45008}, {45008}, {}},
        {"volume", [&] { CAudioCtrlReq r; r.m_nServiceSessionID = 5; r.m_nCtrlType = 1; r.m_nValue = 50; Send(r); }, {}, {}, {}, {45419}, {}},
        {"snapshot", [&] { CSnapShotReq r; r.m_nServiceSessionID = 5; Send(r); }, {}, {}, {45020}, {}, {}},
        {"stretch", [&] { CSetStretchTypeReq r; r.m_nServiceSessionID = 5; Send(r); }, {}, {}, {45278}, {}, {}},
        {"brightness", [&] { CSetBrightnessReq r; r.m_nServiceSessionID = 5; Send(r); }, {}, {}, {45280}, {}, {}},
        {"rotate", [&] { CSetVideoRotateReq r; r.m_nServiceSessionID = 5; Send(r); }, {}, {45395}, {}, {}, {}},
        {"box blur", [&] { CSetPlayBoxblurReq r; r.m_nServiceSessionID = 5; Send(r); }, {}, {45067}, {}, {}, {}},
        {"preview", [&] { CAddPlayPreviewReq r; r.m_nServiceSessionID = 5; Send(r); }, {45460}, {45460}, {45460}, {}, {}},
        {"output device", [&] { CSetAudioOutputDeviceReq r; r.m_nServiceSessionID = 5; Send(r); }, {}, {}, {}, {45462}, {}},
        {"output device, no session", [&] { CSetAudioOutputDeviceReq r; r.m_nServiceSessionID = -1; Send(r); }, {}, {}, {}, {}, {}},
        {"background with window", [&] { CEnableBGPlayReq r; r.m_nServiceSessionID = 5; r.m_bWindowOption = true; Send(r); }, {45350}, {45350}, {45350}, {}, {}},
        {"background", [&] { CEnableBGPlayReq r; r.m_nServiceSessionID = 5; Send(r); }, {45350}, {}, {}, {}, {}},
        {"stream control", [&] { CSetTranscodingCtrlParamReq r; r.m_nServiceSessionID = 5; Send(r); }, {45416}, {}, {}, {}, {}},
        {"download size", [&] { CDownloadSizeNotify r; r.m_nSessionID = 5; Send(r, 15974); }, {}, {}, {}, {}, {45052}},
        {"stream stat", [&] { CStreamStatNotify r; r.m_nSessionID = 5; Send(r, 15974); }, {}, {}, {}, {}, {45400}},
        {"prerolled", [&] { CStreamVideoPrerolled r; r.m_nServiceSessionID = 5; Send(r, 15976); }, {}, {}, {}, {}, {45459}},
        {"stream info", [&] { CStreamInfoNotify r; r.m_nServiceSessionID = 5; Send(r, 15975); }, {}, {}, {}, {}, {45464}},
        {"voice activity", [&] { CPlayVadActivityNotify r; r.m_nServiceSessionID = 5; Send(r, 15977); }, {}, {}, {}, {}, {45070}},
        {"unknown session", [&] { CSnapShotReq r; r.m_nServiceSessionID = 6; Send(r); }, {}, {}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        ClearAll();
        c.send();
        // Control messages may overtake the queue: wait for what is expected to arrive.
        const size_t expected = c.src.size() + c.vdec.size() + c.vren.size() + c.aren.size() + c.req.size();
        EXPECT_TRUE(orx_test::WaitFor([&] {
            return m_src.Count() + m_vdec.Count() + m_vren.Count() + m_aren.Count() + m_requester->Count() >= expected;
        })) << c.name;
        EXPECT_EQ(c.src, Types(m_src)) << c.name;
        EXPECT_EQ(c.vdec, Types(m_vdec)) << c.name;
        EXPECT_EQ(c.vren, Types(m_vren)) << c.name;
        EXPECT_EQ(c.aren, Types(m_aren)) << c.name;
        EXPECT_EQ(c.req, Types(*m_requester)) << c.name;
    }
    // Whole speeds: fractions cut toward zero either way.
    for (const float speed : {1.9f, -1.9f}) {
        ClearAll();
        CSetPlaybackSpeedReq r;
        r.m_nServiceSessionID = 5;
        r.m_fSpeed = speed;
        Send(r);
        const auto ctrl = m_src.Take<CChainPlayControlReq>();
        ASSERT_EQ(1u, ctrl.size());
        EXPECT_EQ(2u, ctrl[0].m_nCtrlType);
        EXPECT_EQ(static_cast<int>(speed), ctrl[0].m_nCtrlValue);
    }
}

TEST_F(PlayRoutingTest, PlayTimeFollowsTheAudioClockAndEndsAtTheRange)
{
    auto notice = [&](uint32_t time, bool video) {
        CNotifyPlayTimeMsg n;
        n.m_nServiceSessionID = 5;
        n.m_nPlayTime = time;
        n.m_bVideoTime = video;
        Send(n, 15976);
        Settle();
        return m_requester->Take<CNotifyPlayTimeMsg>();
    };
    // Begin offset 100: audio at 110 is forwarded over video at 101; video at 111 is not.
    EXPECT_EQ(1u, notice(1, true).size());    // video 101, audio 0: video ahead
    EXPECT_EQ(1u, notice(10, false).size());  // audio 110
    EXPECT_TRUE(notice(11, true).empty());    // video 111 not beyond audio + 2
    CGetPlayTimeReq ask;
    ask.m_nServiceSessionID = 5;
    qvftest::CChainPeer asker(15996, 1);
    Send(ask, 15996);
    const auto time = asker.Take<CGetPlayTimeRsp>();
    ASSERT_EQ(1u, time.size());
    EXPECT_EQ(110, time[0].m_nPlayTime);
    EXPECT_TRUE(m_requester->Take<CGetPlayTimeRsp>().empty());

    // The end (-1) without a range is dropped; with one it carries the range's end, which the
    // last recorded segment replaces.
    EXPECT_TRUE(notice(0xFFFFFFFFu, true).empty());
    OnManagerThread([&] { m_chain->m_lstSegments = {{0, 300}, {600, 1200}}; });
    CPlayBackRange range;
    range.m_nServiceSessionID = 5;
    range.m_nStartTime = 0;
    range.m_nEndTime = 900;
    Send(range, 15974);
    const auto told = m_requester->Take<CPlayBackRange>();
    ASSERT_EQ(1u, told.size());
    EXPECT_EQ(100u, told[0].m_nStartTime);
    EXPECT_EQ(1200u, told[0].m_nEndTime);
    const auto end = notice(0xFFFFFFFFu, true);
    ASSERT_EQ(1u, end.size());
    EXPECT_EQ(1200u, end[0].m_nPlayTime);
    EXPECT_FALSE(end[0].m_bVideoTime);  // the audio flag is on
    // The renderers go on telling their last counts every second: the end stays told until a seek.
    EXPECT_TRUE(notice(1199, false).empty());
    EXPECT_TRUE(notice(1199, true).empty());
    CSetPlayTimeReq seek;
    seek.m_nServiceSessionID = 5;
    seek.m_nPlayTime = 400;
    Send(seek, 15996);
    Settle();
    EXPECT_EQ(1u, notice(1200, false).size());
}

// The renderers count on through a seek; the requester is told the time from where the play began
// (offset 100), going on from the seek point.
TEST_F(PlayRoutingTest, AfterASeekPositionsGoOnFromTheSeekPoint)
{
    struct Step {
        const char *name;
        bool video;
        uint32_t count;  // what the renderer reports
        int told;        // what reaches the requester, -1 for nothing
        int32_t now;     // the manager's play time after it
    };
    CSetPlayTimeReq seek;
    seek.m_nServiceSessionID = 5;
    seek.m_nPlayTime = 130;
    const Step steps[] = {
        {"first video count stands for the seek point", true, 50, 30, 130},
        {"video goes on", true, 52, 32, 132},
        {"first audio count stands for it too, behind the video", false, 51, -1, 132},
        {"audio goes on", false, 54, 33, 133},
        {"video not beyond audio + 2", true, 54, -1, 133},
        {"video ahead", true, 57, 37, 137},
        {"a count gone back starts there again", false, 1, -1, 137},
        {"and goes on from it", false, 8, 37, 137},
    };
    // A second seek to the same point starts over from the counts then reported.
    for (int round = 0; round < 2; ++round) {
        ClearAll();
        Send(seek);
        for (const Step &st : steps) {
            CNotifyPlayTimeMsg n;
            n.m_nServiceSessionID = 5;
            n.m_nPlayTime = st.count;
            n.m_bVideoTime = st.video;
            Send(n, 15976);
            const auto told = m_requester->Take<CNotifyPlayTimeMsg>();
            ASSERT_EQ(st.told < 0 ? 0u : 1u, told.size()) << st.name << " round " << round;
            if (!told.empty()) {
                EXPECT_EQ(static_cast<uint32_t>(st.told), told[0].m_nPlayTime) << st.name;
            }
            int32_t now = -1;
            OnManagerThread([&] { now = static_cast<int32_t>(m_chain->m_nCurPlayTime); });
            EXPECT_EQ(st.now, now) << st.name;
        }
    }
}

TEST_F(PlayRoutingTest, MediaInfoMergesBothSidesAndAllocatorsListAscending)
{
    CGetMediaInfoRsp video;
    video.m_nServiceSessionID = 5;
    video.m_nVideoWidth = 640;
    video.m_strVideoType = "H264";
    video.m_strAudioType = "stale";
    Send(video, 15268);
    CGetMediaInfoRsp audio;
    audio.m_nServiceSessionID = 5;
    audio.m_strAudioType = "AAC";
    audio.m_nChannels = 2;
    Send(audio, 15269);
    CGetMediaInfoReq ask;
    ask.m_nServiceSessionID = 5;
    qvftest::CChainPeer asker(15996, 1);
    Send(ask, 15996);
    const auto info = m_requester->Take<CGetMediaInfoRsp>();
    ASSERT_EQ(1u, info.size());
    EXPECT_EQ(640, info[0].m_nVideoWidth);
    EXPECT_STREQ("H264", info[0].m_strVideoType.c_str());
    EXPECT_STREQ("AAC", info[0].m_strAudioType.c_str());
    EXPECT_EQ(2u, info[0].m_nChannels);
    EXPECT_STREQ("tip", info[0].m_strStreamTip.c_str());
    EXPECT_EQ(0u, asker.Count());

    int other = 0;
    OnManagerThread([&] {
        CAllocatorRegistration reg{0, &other};
        CAsyncCtrlMsg m(EN_REGISTER_DRAW_ALLOCATOR, &reg);
        m_factory.probe->OnCtrlMsg(&m);
    });
    Send(CGetDrawAllocatorReq(), 15996);
    const auto list = asker.Take<CGetDrawAllocatorRsp>();
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ((std::vector<int32_t>{0, 1}), list[0].m_vecAllocatorId);
    ASSERT_EQ(2u, list[0].m_vecAllocator.size());
    EXPECT_EQ(static_cast<void *>(&other), list[0].m_vecAllocator[0].m_ptr);
}

TEST_F(PlayRoutingTest, ServiceUrlKindsGoThroughTheGatewayAndItsAnswersCompleteTheStart)
{
    qvftest::CChainPeer gateway(15275, 1);
    CStartPlayReq start;
    start.m_nServiceSessionID = 40;
    start.m_nPlayType = 2;
    start.m_nVideoEnable = 0;
    start.m_strUrl = "service-code";
    ASSERT_EQ(0, SendStart(start));
    ASSERT_TRUE(orx_test::WaitFor([&] { return gateway.Count() == 1; }));
    EXPECT_EQ(40, gateway.Take<CStartPlayReq>().at(0).m_nServiceSessionID);

    // Chains whose source is a recording task.
    OnManagerThread([&] {
        for (int32_t s : {41, 42, 43, 44}) {
            CPlayServiceChain *chain = BareChain(830 + s, s == 42 ? 2 : 0, 0, m_requester->Addr());
            chain->m_addrSource = m_src.Addr();
            chain->m_startReq.m_nServiceSessionID = s;
            m_factory.probe->Insert(s, chain);
        }
    });
    QVF_GW::CGetDynamicUrlSTCRsp live;
    live.nSession = 41;
    live.strDynamicUrl = "rtsp://127.0.0.1:8554/live";
    Send(live, 15275);
    auto toSource = m_src.Take<CStartPlayReq>();
    ASSERT_EQ(1u, toSource.size());
    EXPECT_EQ(41, toSource[0].m_nServiceSessionID);
    EXPECT_STREQ("rtsp://127.0.0.1:8554/live", toSource[0].m_strUrl.c_str());

    QVF_GW::CPlaybackSTCRsp playback;
    playback.nSession = 42;
    playback.playbackUrlInfo.strPlaybackUrl = "rtsp://127.0.0.1:8554/rec";
    QVF_GW::CTimeDuration a, b;
    a.strStartTime = "2026-12-15 10:00:00";
    a.strEndTime = "2026-12-15 10:05:00";
    b.strStartTime = "2026-12-15 10:10:00";
    b.strEndTime = "2026-12-15 10:20:00";
    playback.playbackUrlInfo.playbackTimeInfo.items = {a, b};
    Send(playback, 15275);
    toSource = m_src.Take<CStartPlayReq>();
    ASSERT_EQ(1u, toSource.size());
    EXPECT_STREQ("rtsp://127.0.0.1:8554/rec", toSource[0].m_strUrl.c_str());
    const auto told = m_requester->Take<QVF_GW::CPlaybackSTCRsp>();
    ASSERT_EQ(1u, told.size());
    EXPECT_EQ(2u, told[0].playbackUrlInfo.playbackTimeInfo.items.size());
    std::list<std::pair<uint32_t, uint32_t>> segments;
    OnManagerThread([&] { segments = m_factory.probe->Chain(42)->m_lstSegments; });
    EXPECT_EQ((std::list<std::pair<uint32_t, uint32_t>>{{0, 300}, {600, 1200}}), segments);

    // Failing answers end the session with their codes.
    live.nSession = 43;
    live.nResultCode = 1;
    Send(live, 15275);
    playback.nSession = 44;
    playback.nResultCode = 1;
    Send(playback, 15275);
    std::map<int32_t, int32_t> codes;
    for (const CStartPlayRsp &r : m_requester->Take<CStartPlayRsp>())
        codes[r.m_nServiceSessionID] = r.m_nCode;
    EXPECT_EQ((std::map<int32_t, int32_t>{{43, 6}, {44, 5}}), codes);
    bool gone = false;
    OnManagerThread([&] { gone = !m_factory.probe->Chain(43) && !m_factory.probe->Chain(44); });
    EXPECT_TRUE(gone);
    EXPECT_EQ(0u, m_src.Count());
}

TEST_F(PlayRoutingTest, StallCheckCountsResetsOverAGapAndStopsWithoutPlaybacks)
{
    // Session 5 is a playback by URL in play state 1; its start answer starts the check.
    bool timer = false;
    OnManagerThread([&] { timer = m_factory.probe->StallTimer(); });
    EXPECT_FALSE(timer);
    CStartPlayRsp started;
    started.m_nServiceSessionID = 5;
    Send(started, 15974);
    OnManagerThread([&] { timer = m_factory.probe->StallTimer(); });
    EXPECT_TRUE(timer);

    auto ticks = [&](int n) {
        int count = 0;
        OnManagerThread([&] {
            for (int i = 0; i < n; ++i)
                m_factory.probe->Tick();
            count = m_chain->m_nStallCount;
        });
        return count;
    };
    OnManagerThread([&] {
        m_chain->m_lstSegments = {{0, 300}, {600, 1200}};
        m_chain->m_nCurPlayTime = 300;  // at the end of the first segment
        m_chain->m_nStallCount = -5;
    });
    EXPECT_EQ(2, ticks(7));   // -5 counts up
    EXPECT_EQ(-5, ticks(1));  // 3: the next segment starts later, so this is a gap
    OnManagerThread([&] { m_chain->m_bTimeUpdated = true; });
    EXPECT_EQ(0, ticks(1));   // time moved: reset
    OnManagerThread([&] { m_chain->m_nCurPlayTime = 700; });
    EXPECT_EQ(4, ticks(4));   // inside the last segment: keeps counting

    CStopPlayReq stop;
    stop.m_nServiceSessionID = 5;
    Send(stop);
    OnManagerThread([&] {
        m_factory.probe->Tick();
        timer = m_factory.probe->StallTimer();
    });
    EXPECT_FALSE(timer);
}

TEST_F(PlaySessionTest, MeetingStreamsGetAMixerSourceUntilStopped)
{
    qvftest::CChainPeer gateway(15275, 1);
    CStartPlayReq start;
    start.m_nServiceSessionID = 60;
    start.m_nPlayType = 0;
    start.m_nVideoEnable = 0;
    start.m_nAudioEnable = 0;
    start.m_bRtcAudioMix = true;
    ASSERT_EQ(0, SendStart(start));
    ASSERT_TRUE(orx_test::WaitFor([&] { return gateway.Count() == 1; }));
    size_t sources = 0;
    OnManagerThread([&] { sources = m_factory.probe->GetRtcAudioMixer().SourceCount(); });
    EXPECT_EQ(1u, sources);
    CStopPlayReq stop;
    stop.m_nServiceSessionID = 60;
    ASSERT_EQ(0, SendToManager(stop));
    ASSERT_TRUE(orx_test::WaitFor([&] { return !m_requester->Take<CStopPlayRsp>().empty(); }));
    OnManagerThread([&] { sources = m_factory.probe->GetRtcAudioMixer().SourceCount(); });
    EXPECT_EQ(0u, sources);
}

}  // namespace
