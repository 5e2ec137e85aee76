// Whole chains in a node booted in the test process, with the real services, the FFmpeg
// decoder, the GDI drawer on a memory window and the sound player on a memory device: an MP4
// clip that ffmpeg made with a white flash and a click at the same instant plays from the file
// and from the GStreamer RTSP server (its sound also as G.711 RTP through the jitter buffer);
// from the file and from the server the flash reaches the window and the click the device
// within 80 ms of each other; ReleaseAllService leaves no task. x264's own clips (a key frame
// led by an SEI unit) show their first picture within a second of the PLAY answer. Real time:
// the clips are 3 s, every wait ends after 20 s.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <cstring>
#include <memory>
#include <string>

#include "orx/boot_test_util.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "platform/pcmout/pcm_out.h"
#include "platform/window/orx_window.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/plugin/dsplay/dsplay.h"
#include "qvf/plugin/ffdec/ffdec.h"
#include "qvf/plugin/gdipaint/gdi_draw.h"
#include "qvf/lib/render/render_video_service.h"
#include "qvf/plugin/playchain/play_service_chain.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_chain.h"
#include "support/qvf_test_draw.h"

namespace {

const short kChain = 501;

template <class T>
int SendTo(const T &rec, short type, short id)
{
    COrxMsg *msg = qvftest::ChainRecordMsg(rec, 15995, 1, type, id);
    int16_t index = 0;
    const int rc = CDispatcherCenter::LazyInstance()->RouteOrxMessage(msg, index, false);
    if (rc != 0)
        ORX::FreeOrxMsg(msg);
    return rc;
}

double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Plays one session through a chain of kind with the real services and reports when the flash
// reached the window and the click the device (steady-clock ms; 0: never).
struct PlayResult {
    int32_t startCode = -1;
    double answeredAt = 0;  // the start answer (for RTSP: the PLAY answer) reached the requester
    double pictureAt = 0;   // the renderer drew its first picture
    double flashAt = 0;
    double clickAt = 0;
    bool tasksGone = false;
};

// xWindow: an X window to draw into in place of the memory window (the flash is then not
// watched); done: asked every millisecond while playing with what was seen so far, the play
// ends when it says so.
PlayResult PlayFlashAndClick(int kind, short sourceType, CStartPlayReq start, bool wantFlash = true,
                             bool wantClick = true, OrxHwnd xWindow = 0,
                             const std::function<bool(const PlayResult &)> &done = nullptr)
{
    PlayResult result;
    qvftest::CChainPeer manager(15264, 1);
    qvftest::CChainPeer requester(15995, 1);
    CFfdecAllocator ffdec;
    CGDIDrawAllocator gdi;
    CDsplayAllocator dsplay;
    CVdecodeAllocatorMap decoders{{0, &ffdec}};
    std::map<int32_t, IDrawAllocator *> drawers{{1, &gdi}};
    std::map<int32_t, IAudioRenderAllocator *> players{{0, &dsplay}};
    CPcmNullSink sink("playchain-play-" + std::to_string(::getpid()));
    const OrxHwnd window = xWindow ? xWindow : orxwin::CreateMemoryWindow(160, 120, 0x00000000);
    if (xWindow)
        wantFlash = false;

    auto chain = std::make_unique<CPlayServiceChain>(kChain);
    chain->SetRequesterAddr(requester.Addr());
    if (chain->CreateServiceChain(kind, decoders, drawers, players, 1) != 0)
        return result;
    CSetAudioOutputDeviceReq device;
    device.m_nServiceSessionID = 77;
    device.m_strDeviceUuid = sink.GuidText().c_str();
    SendTo(device, 15269, kChain);
    start.m_nServiceSessionID = 77;
    start.m_hWnd.m_ptr = reinterpret_cast<void *>(window);
    SendTo(start, sourceType, kChain);

    // Watch the window's centre and the device's bytes until both have shown the instant.
    size_t scanned = 0;
    const double deadline = NowMs() + 20000;
    bool finished = false;
    while (((wantFlash && result.flashAt == 0) || (wantClick && result.clickAt == 0) || (done && !finished)) &&
           NowMs() < deadline) {
        const double now = NowMs();
        if (done && !finished)
            finished = done(result);
        if (result.answeredAt == 0) {
            auto started = manager.Take<CStartPlayRsp>();
            if (!started.empty()) {
                result.answeredAt = now;
                result.startCode = started[0].m_nCode;
            }
        }
        if (result.pictureAt == 0) {
            auto *renderer =
                dynamic_cast<CRenderVideoService *>(CDispatcherCenter::LazyInstance()->GetOrxTask(15268, kChain));
            if (renderer && renderer->GetShownSequence() > 0)
                result.pictureAt = now;
        }
        if (wantFlash && result.flashAt == 0 && (orxwin::MemoryWindowPixels(window).at(60 * 160 + 80) & 0xFF) > 200)
            result.flashAt = now;
        if (result.clickAt == 0) {
            const std::string bytes = sink.Consumed();
            for (; scanned + 2 <= bytes.size(); scanned += 2) {
                int16_t s;
                std::memcpy(&s, bytes.data() + scanned, 2);
                if (s > 8000 || s < -8000) {
                    result.clickAt = now;
                    break;
                }
            }
        }
        ::usleep(1000);
    }
    auto started = manager.Take<CStartPlayRsp>();
    if (!started.empty() && result.answeredAt == 0)
        result.startCode = started[0].m_nCode;
    chain->ReleaseAllService();
    result.tasksGone = orx_test::WaitFor([sourceType] {
        for (short type : {sourceType, short(15266), short(15267), short(15268), short(15269)})
            if (CDispatcherCenter::LazyInstance()->GetOrxTask(type, kChain))
                return false;
        return true;
    });
    chain.reset();
    manager.Clear();
    if (!xWindow)
        orxwin::DestroyMemoryWindow(window);
    return result;
}

class PlayChainPlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(orxtest::HaveProgram("ffmpeg"));
        ASSERT_TRUE(boot_test::MakeConfigDb(
            m_root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"));
        // What a derived fixture adds to the node's configuration.
        if (!m_extraConfig.empty())
            ASSERT_EQ(0, orxtest::RunCommand("sqlite3 '" + m_root.Path() + "/conf/orx.db' \"" + m_extraConfig + "\""));
        m_node.reset(new orxtest::NodeRunner({"-t", "1831", "-n", "1", "-h", m_root.Path()}));
        ASSERT_EQ(0, m_node->InitResult());
        // Black with a white flash and silence with a 1 kHz click, both from 1.00 s to 1.04 s.
        m_clip = m_root.Path() + "/flash.mp4";
        ASSERT_EQ(0, orxtest::RunCommand(
                         "ffmpeg -v error -y -f lavfi -i color=c=black:s=160x120:r=25:d=3 -f lavfi -i "
                         "\"aevalsrc='if(between(t,1,1.04),0.8*sin(2*PI*1000*t),0)':s=44100:d=3\" "
                         "-vf \"drawbox=c=white:t=fill:enable='between(t,1,1.039)'\" -c:v libx264 -g 25 -bf 0 "
                         "-pix_fmt yuv420p -c:a aac -b:a 128k '" + m_clip + "'"));
    }
    void TearDown() override { m_node.reset(); }

    static void ExpectTogether(const PlayResult &r, double toleranceMs)
    {
        EXPECT_EQ(0, r.startCode);
        ASSERT_NE(0, r.flashAt) << "no flash in the window";
        ASSERT_NE(0, r.clickAt) << "no click at the device";
#ifndef __SANITIZE_THREAD__
        EXPECT_NEAR(r.flashAt, r.clickAt, toleranceMs);
#else
        // The thread sanitizer slows the decode and mixing threads several times over, so the
        // audio cannot keep real time there; the pair is checked only in builds that run at speed.
        (void)toleranceMs;
#endif
        std::fprintf(stderr, "flash - click: %.1f ms\n", r.flashAt - r.clickAt);
        EXPECT_TRUE(r.tasksGone);
    }

    boot_test::CTempWorkRoot m_root;
    std::unique_ptr<orxtest::NodeRunner> m_node;
    std::string m_clip;
    std::string m_extraConfig;
};

// RTSP audio as RTP into the audio renderer's jitter buffer.
class PlayChainNetEq : public PlayChainPlay {
protected:
    PlayChainNetEq() { m_extraConfig = "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('QVF_ENABLE_NETEQ', '1', 0, 0);"; }
};

TEST_F(PlayChainPlay, ALocalFilePlaysTheFlashAndTheClickTogether)
{
    CStartPlayReq start;
    start.m_nPlayType = 4;
    start.m_strUrl = m_clip.c_str();
    ExpectTogether(PlayFlashAndClick(CPlayServiceChain::PRODUCT_FILE, 15277, start), 80.0);
}

TEST_F(PlayChainPlay, AnRtspStreamPlaysTheFlashAndTheClickTogether)
{
    // The same clip served by the GStreamer RTSP server (H.264 and AAC as they are in the file).
    orxtest::GstRtspTestServer server("( filesrc location=" + m_clip + " ! qtdemux name=d d.video_0 ! queue ! "
                                      "h264parse ! rtph264pay config-interval=-1 name=pay0 pt=96 d.audio_0 ! queue ! "
                                      "aacparse ! rtpmp4gpay name=pay1 pt=97 )");
    if (server.Port() == 0)
        GTEST_SKIP() << "the GStreamer RTSP server cannot start here (bash scripts/deps.sh)";
    CStartPlayReq start;
    start.m_nPlayType = QVF_PLAY_RTSP_REALPLAY_URL;
    start.m_nTsType = 1;
    start.m_fSpeed = 1.0f;
    start.m_strUrl = server.Url().c_str();
    // The two media's RTP time stamps start at unrelated values: the PLAY answer's RTP-Info
    // puts them on one line.
    ExpectTogether(PlayFlashAndClick(CPlayServiceChain::PRODUCT_RTSP, 15274, start), 80.0);
}

// A playing RTSP stream in an X window: the screenshot, taken while no picture was being drawn,
// against ffmpeg's decoding of the clip's frame that the picture's time stamp names (its RTP
// time from the range start that the PLAY answer's RTP-Info gave). The screenshot is kept with
// the test's artefacts.
TEST_F(PlayChainPlay, AnRtspStreamsWindowShowsFfmpegsFrameOfThatInstant)
{
    static qvftest::Xvfb server(320, 240);
    if (!server.display())
        GTEST_SKIP() << "no Xvfb";
    // Every frame differs (moving pattern, frame counter); sound as in the other clips.
    const int W = 160, H = 120, kFrames = 75;
    const std::string clip = m_root.Path() + "/pattern.mp4", frames = m_root.Path() + "/pattern.rgb";
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=160x120:r=25:d=3 -f lavfi -i "
                                     "sine=f=440:r=44100:d=3 -c:v libx264 -g 25 -bf 0 -pix_fmt yuv420p -c:a aac '" +
                                     clip + "'"));
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -i '" + clip + "' -f rawvideo -pix_fmt rgb24 '" + frames + "'"));
    const std::string ref = orxtest::ReadFileBytes(frames);
    ASSERT_EQ(static_cast<size_t>(kFrames) * W * H * 3, ref.size());
    orxtest::GstRtspTestServer rtsp("( filesrc location=" + clip + " ! qtdemux name=d d.video_0 ! queue ! "
                                    "h264parse ! rtph264pay config-interval=-1 name=pay0 pt=96 d.audio_0 ! queue ! "
                                    "aacparse ! rtpmp4gpay name=pay1 pt=97 )");
    if (rtsp.Port() == 0)
        GTEST_SKIP() << "the GStreamer RTSP server cannot start here (bash scripts/deps.sh)";
    const OrxHwnd window = server.MakeWindow(W, H, 0x000000);
    orxtest::LogCapture log(LOG_GRADE_INFO);
    CStartPlayReq start;
    start.m_nPlayType = QVF_PLAY_RTSP_REALPLAY_URL;
    start.m_nTsType = 1;
    start.m_fSpeed = 1.0f;
    start.m_strUrl = rtsp.Url().c_str();

    std::vector<uint32_t> shot;
    uint64_t shownTs = 0;
    auto screenshot = [&](const PlayResult &) {
        auto *renderer =
            dynamic_cast<CRenderVideoService *>(CDispatcherCenter::LazyInstance()->GetOrxTask(15268, kChain));
        // Past the first second (the stream's pictures under way), two equal reads of the
        // window between two equal even draw numbers: the drawer sends a picture without
        // waiting, so the first read may come before the server drew it.
        if (!renderer || renderer->GetShownSequence() < 50)
            return false;
        const uint64_t before = renderer->GetShownSequence();
        if (before & 1)
            return false;
        const uint64_t ts = renderer->GetShownTimeStamp();
        std::vector<uint32_t> px = server.Pixels(window, W, H);
        const std::vector<uint32_t> again = server.Pixels(window, W, H);
        if (renderer->GetShownSequence() != before || px.size() != static_cast<size_t>(W * H) || px != again)
            return false;
        shot = std::move(px);
        shownTs = ts;
        return true;
    };
    const PlayResult r = PlayFlashAndClick(CPlayServiceChain::PRODUCT_RTSP, 15274, start, false, false, window, screenshot);
    EXPECT_EQ(0, r.startCode);
    EXPECT_TRUE(r.tasksGone);
    ASSERT_FALSE(shot.empty()) << "no picture to compare";
    const std::string path = qvftest::SaveScreenshot("rtsp_stream_in_x_window", shot, W, H);
    // The frame the time stamp names: 90 kHz from the range start, 3600 a frame.
    const std::string lines = log.Lines();
    const std::string key = "video starts the range at RTP time ";
    const size_t at = lines.find(key);
    ASSERT_NE(std::string::npos, at) << "no RTP-Info for the video track";
    const uint32_t rangeStart = static_cast<uint32_t>(std::stoul(lines.substr(at + key.size())));
    const double exact = static_cast<uint32_t>(static_cast<uint32_t>(shownTs) - rangeStart) / 3600.0;
    const int k = static_cast<int>(std::lround(exact));
    ASSERT_TRUE(k >= 0 && k < kFrames) << exact;
    // The drawer keeps a one-pixel border of the window (QVF_VIDEO_WINDOW_BORDER_WIDTH).
    auto psnr = [&](int frame) {
        return qvftest::PsnrRgb(shot, ref.data() + static_cast<size_t>(frame) * W * H * 3, W, H, 1);
    };
    // The window shows ffmpeg's frame (colour conversions apart), and plainly not a neighbour's.
    const double own = psnr(k);
    double others = 0;
    for (int j = 0; j < kFrames; ++j)
        if (std::abs(j - k) >= 2)
            others = std::max(others, psnr(j));
    std::fprintf(stderr, "frame %d (%.2f): PSNR %.1f dB, best other %.1f dB; %s\n", k, exact, own, others,
                 path.c_str());
    EXPECT_NEAR(exact, k, 0.01) << "a time stamp between frames";
    EXPECT_GE(own, 30.0);
    EXPECT_GE(own, others + 3.0);
    server.Destroy(window);
}

// H.264 as encoders send it: x264 leads its first access unit with an SEI unit (SEI, SPS, PPS,
// IDR), and with its default key-frame interval that is the stream's only key frame for 10 s.
// With or without the SEI, the first picture is drawn within a second of the PLAY answer.
TEST_F(PlayChainPlay, AKeyFrameLedByAnSeiUnitShowsTheFirstPicture)
{
    const std::string plain = m_root.Path() + "/x264.mp4";
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=160x120:r=25:d=3 -c:v libx264 "
                                     "-pix_fmt yuv420p '" + plain + "'"));
    const struct {
        const char *name;
        const char *filter;
    } rows[] = {{"x264 defaults", ""}, {"SEI removed", "-bsf:v filter_units=remove_types=6"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string clip = m_root.Path() + "/served.mp4";
        ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -i '" + plain + "' -c copy " + row.filter + " '" + clip +
                                         "'"));
        orxtest::GstRtspTestServer server("( filesrc location=" + clip + " ! qtdemux ! h264parse ! "
                                          "rtph264pay config-interval=-1 name=pay0 pt=96 )");
        if (server.Port() == 0)
            GTEST_SKIP() << "the GStreamer RTSP server cannot start here (bash scripts/deps.sh)";
        CStartPlayReq start;
        start.m_nPlayType = QVF_PLAY_RTSP_REALPLAY_URL;
        start.m_nTsType = 1;
        start.m_fSpeed = 1.0f;
        start.m_strUrl = server.Url().c_str();
        const PlayResult r = PlayFlashAndClick(CPlayServiceChain::PRODUCT_RTSP, 15274, start, false, false, 0,
                                               [](const PlayResult &seen) { return seen.pictureAt != 0; });
        EXPECT_EQ(0, r.startCode);
        ASSERT_NE(0, r.answeredAt) << "no PLAY answer";
        ASSERT_NE(0, r.pictureAt) << "no picture within 20 s";
        std::fprintf(stderr, "%s: first picture %.0f ms after the PLAY answer\n", row.name, r.pictureAt - r.answeredAt);
        EXPECT_LT(r.pictureAt - r.answeredAt, 1000.0);
        EXPECT_TRUE(r.tasksGone);
    }
}

TEST_F(PlayChainPlay, AnMjpegMountShowsItsPictures)
{
    // The clip's pictures as RTP JPEG, no sound: the source hands them to the video renderer,
    // which decodes and draws them.
    orxtest::GstRtspTestServer server("( filesrc location=" + m_clip + " ! qtdemux name=d d.video_0 ! queue ! "
                                      "decodebin ! videoconvert ! video/x-raw,format=I420 ! jpegenc ! "
                                      "rtpjpegpay name=pay0 )");
    if (server.Port() == 0)
        GTEST_SKIP() << "the GStreamer RTSP server cannot start here (bash scripts/deps.sh)";
    CStartPlayReq start;
    start.m_nPlayType = QVF_PLAY_RTSP_REALPLAY_URL;
    start.m_nTsType = 1;
    start.m_fSpeed = 1.0f;
    start.m_strUrl = server.Url().c_str();
    const PlayResult r = PlayFlashAndClick(CPlayServiceChain::PRODUCT_RTSP, 15274, start, true, false);
    EXPECT_EQ(0, r.startCode);
    EXPECT_NE(0, r.flashAt) << "no flash in the window";
    EXPECT_TRUE(r.tasksGone);
}

TEST_F(PlayChainNetEq, RtspAudioAsRtpPlaysThroughTheJitterBuffer)
{
    // The clip's sound as G.711 A-law at 8 kHz, the click kept.
    orxtest::GstRtspTestServer server("( filesrc location=" + m_clip + " ! qtdemux name=d d.video_0 ! queue ! "
                                      "h264parse ! rtph264pay config-interval=-1 name=pay0 pt=96 d.audio_0 ! queue ! "
                                      "decodebin ! audioconvert ! audioresample ! audio/x-raw,rate=8000,channels=1 ! "
                                      "alawenc ! rtppcmapay name=pay1 pt=8 )");
    if (server.Port() == 0)
        GTEST_SKIP() << "the GStreamer RTSP server cannot start here (bash scripts/deps.sh)";
    CStartPlayReq start;
    start.m_nPlayType = QVF_PLAY_RTSP_REALPLAY_URL;
    start.m_nTsType = 1;
    start.m_fSpeed = 1.0f;
    start.m_strUrl = server.Url().c_str();
    const PlayResult r = PlayFlashAndClick(CPlayServiceChain::PRODUCT_RTSP, 15274, start);
    EXPECT_EQ(0, r.startCode);
    EXPECT_NE(0, r.flashAt) << "no flash in the window";
#ifndef __SANITIZE_THREAD__
    EXPECT_NE(0, r.clickAt) << "no click at the device";
#else
    // Under the thread sanitizer the decode and mixing threads cannot keep real time, and the
    // jitter buffer then stretches and drops sound to hold its delay: the click may go with it.
#endif
    EXPECT_TRUE(r.tasksGone);
}

}  // namespace
