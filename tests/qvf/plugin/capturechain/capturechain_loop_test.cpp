// Whole capture chains to a meeting play session in one process (tests/support/qvf_rtc_loop.h):
// a source, the chain's encoder and the RTC service publish to the fake media server, which sends
// the video straight back to a play session of the RTC source, the FFmpeg decoder and a drawer
// that keeps what each picture shows.
//  - A file camera and the screen source at 30 frames a second, their pictures carrying their
//    number as a time code: the played pictures carry nearly all of them over 5 s of steady play.
//  - A recorded-packet file (an RTSP session of an x264 clip, captured in a network namespace of
//    the test's own) published over RTC: every picture of the file reaches the player, each
//    equal to ffmpeg's decoding of that frame of the clip.
// Real time: each source shows its codes for 8 s, every wait ends after 20 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/camera/camera.h"
#include "platform/screencap/screencap.h"
#include "platform/window/orx_window.h"
#include "qvf/plugin/capturechain/capturechain.h"
#include "support/orx_test_media.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_camera.h"
#include "support/qvf_rtc_loop.h"

namespace {

typedef std::chrono::steady_clock Clock;

double NowMs() { return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count(); }

// ---------------------------------------------------------------- time codes

// A code of kBits blocks across the picture: a block is white for a 1 and black for a 0 in the
// upper band, the opposite in the lower band, so a blurred or half-changed picture reads as none.
const int kBits = 8;
const int kCodeW = 320, kCodeH = 240;

void PaintCode(std::string &yuyv, int code)
{
    yuyv.assign(static_cast<size_t>(kCodeW) * kCodeH * 2, '\0');
    for (int y = 0; y < kCodeH; ++y)
        for (int x = 0; x < kCodeW; ++x) {
            uint8_t luma = 128;
            const bool bit = (code >> (x * kBits / kCodeW)) & 1;
            if (y >= 16 && y < 80)
                luma = bit ? 235 : 16;
            else if (y >= 96 && y < 160)
                luma = bit ? 16 : 235;
            const size_t at = (static_cast<size_t>(y) * kCodeW + x) * 2;
            yuyv[at] = static_cast<char>(luma);
            yuyv[at + 1] = static_cast<char>(128);
        }
}

// The code a decoded picture shows, or -1.
int ReadCode(CYUVFrame &f)
{
    const int w = static_cast<int>(f.m_nWidth), h = static_cast<int>(f.m_nHeight);
    const uint8_t *luma = f.GetPlane(0);
    const size_t line = static_cast<size_t>(f.GetLineSize(0));
    if (!luma || w < kBits || h < 8)
        return -1;
    int code = 0;
    for (int i = 0; i < kBits; ++i) {
        const int x = (2 * i + 1) * w / (2 * kBits);
        const int a = luma[static_cast<size_t>(48 * h / kCodeH) * line + x];
        const int b = luma[static_cast<size_t>(128 * h / kCodeH) * line + x];
        if (a > 170 && b < 85)
            code |= 1 << i;
        else if (!(a < 85 && b > 170))
            return -1;
    }
    return code;
}

// FNV-1a of the luma plane's rows (line bytes apart, width bytes each).
uint64_t LumaHash(const uint8_t *luma, size_t width, size_t height, size_t line)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x)
            h = (h ^ luma[y * line + x]) * 1099511628211ull;
    return h;
}

// ---------------------------------------------------------------- the loop

struct Seen {
    double at;
    int code;
    uint64_t hash;
};

class CaptureToPlay : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pictures = new Pictures;
        s_tap = new qvftest::CPictureTap([](CYUVFrame &f) { s_pictures->Add(f); });
        s_loop = new qvftest::CRtcLoop(s_tap);
    }
    static void TearDownTestSuite()
    {
        delete s_loop;
        s_loop = nullptr;
        delete s_tap;
        s_tap = nullptr;
        delete s_pictures;
        s_pictures = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_loop->Ok()) << s_loop->Error();
        s_pictures->Clear();
        m_window = orxwin::CreateMemoryWindow(kCodeW, kCodeH, 0);
    }
    void TearDown() override
    {
        EXPECT_TRUE(s_loop->StopCapture()) << s_loop->Error();
        if (m_playing) {
            EXPECT_TRUE(s_loop->StopPlay(m_playing)) << s_loop->Error();
        }
        orxwin::DestroyMemoryWindow(m_window);
    }
    bool Play(int32_t session, uint32_t ssrc, int fps, int w, int h)
    {
        m_playing = session;
        return s_loop->StartPlay(session, ssrc, m_window, fps, w, h);
    }
    // A publish of video only over the reliable UDP layer at w x h and fps.
    static CStartAVCaptureReq Publish(uint32_t flags, int w, int h, int fps)
    {
        CStartAVCaptureReq req;
        req.m_nChainID = 1;
        req.m_nCaptureType = CCapturechain::CAPTURE_PUBLISH | CCapturechain::CAPTURE_RELIABLE_UDP | flags;
        req.m_nMediaFlag = CCapturechain::MEDIA_VIDEO;
        req.m_stSettings.m_nWidth = w;
        req.m_stSettings.m_nHeight = h;
        req.m_stSettings.m_nFrameRate = fps;
        req.m_stSettings.m_strOsd = "";
        req.m_stPublishLayer.m_nWidth = w;
        req.m_stPublishLayer.m_nHeight = h;
        req.m_stPublishLayer.m_nFrameRate = fps;
        req.m_stPublishLayer.m_nBitRate = 1000000;
        req.m_stPublishLayer.m_nGopNum = fps;
        req.m_stPublishLayer.m_nLayerParam4 = 1;
        req.m_stPublishLayer.m_nLayerParam5 = 1;
        return req;
    }

    // What the drawers were given, in order (the renderer's thread adds).
    struct Pictures {
        std::mutex mutex;
        std::vector<Seen> seen;
        void Add(CYUVFrame &f)
        {
            const Seen s{NowMs(), ReadCode(f),
                         LumaHash(f.GetPlane(0), f.m_nWidth, f.m_nHeight, static_cast<size_t>(f.GetLineSize(0)))};
            std::lock_guard<std::mutex> g(mutex);
            seen.push_back(s);
        }
        std::vector<Seen> Take()
        {
            std::lock_guard<std::mutex> g(mutex);
            return seen;
        }
        void Clear()
        {
            std::lock_guard<std::mutex> g(mutex);
            seen.clear();
        }
    };

    static Pictures *s_pictures;
    static qvftest::CPictureTap *s_tap;
    static qvftest::CRtcLoop *s_loop;
    OrxHwnd m_window = 0;
    int32_t m_playing = 0;
};

CaptureToPlay::Pictures *CaptureToPlay::s_pictures = nullptr;
qvftest::CPictureTap *CaptureToPlay::s_tap = nullptr;
qvftest::CRtcLoop *CaptureToPlay::s_loop = nullptr;

int CameraIndex(const std::string &name)
{
    std::vector<orxcam::SCameraInfo> list;
    orxcam::CameraList(&list);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// A source showing a new time code 30 times a second (60 codes, then again), through the whole
// chain: from 1.5 s after the first picture to 6.5 s, the pictures drawn carry nearly every code
// (at least 24 distinct codes a second; a chain that keeps one picture in three gives 10). The
// camera is a file camera served on a fixed schedule, as a driver hands frames on; the screen is
// a memory screen whose code blocks are repainted after each of the capture's grabs.
TEST_F(CaptureToPlay, ThirtyPicturesASecondPlayAtThirty)
{
    const int kCodes = 60, kFps = 30, kShowSeconds = 8;
    orxtest::TempDir dir("loopcam");
    std::string samples, picture;
    for (int i = 0; i < kCodes; ++i) {
        PaintCode(picture, i);
        samples += picture;
    }
    ASSERT_TRUE(orxtest::WriteFileBytes(dir / "caps.txt", "YUYV 320 240 30\n"));
    ASSERT_TRUE(orxtest::WriteFileBytes(dir / "YUYV-320x240", samples));
    orxcam::CFileCamera camera("loop camera", dir.Path());

    // The screen: one window per block of the code, upper band and lower band.
    auto screen = std::make_shared<CScapMemoryScreen>(kCodeW, kCodeH, 0x00808080);
    std::vector<OrxHwnd> blocks;
    for (int band = 0; band < 2; ++band)
        for (int i = 0; i < kBits; ++i)
            blocks.push_back(screen->AddWindow(OrxRect{i * kCodeW / kBits, band ? 96 : 16, (i + 1) * kCodeW / kBits,
                                                       band ? 160 : 80},
                                               0));
    auto showOnScreen = [&](int code) {
        for (int band = 0; band < 2; ++band)
            for (int i = 0; i < kBits; ++i)
                screen->FillWindow(blocks[band * kBits + i], ((code >> i) & 1) != (band == 1) ? 0x00FFFFFF : 0);
    };

    // The screen is sampled at the painter's own rate: in phase with it, jitter makes a capture
    // take one code twice and skip the next, for as long as the phase holds (on the same clock,
    // the whole run). So the screen shows its next code after each grab: every grab a new one.
    const struct {
        const char *name;
        uint32_t flags;
        std::function<void(int)> show;  // shows code n
        bool afterEachGrab;
    } sources[] = {
        {"camera", 0, [&](int) { camera.Serve(1); }, false},
        {"screen", CCapturechain::CAPTURE_SCREEN, showOnScreen, true},
    };
    uint32_t ssrc = 0x3000;
    for (const auto &source : sources) {
        SCOPED_TRACE(source.name);
        s_pictures->Clear();
        ScapInstallScreen(source.flags & CCapturechain::CAPTURE_SCREEN ? screen : nullptr);
        source.show(0);
        const uint32_t publishSsrc = ++ssrc, playSsrc = ++ssrc;
        CStartAVCaptureReq req = Publish(source.flags, kCodeW, kCodeH, kFps);
        req.m_stSettings.m_nVideoParam0 = CameraIndex(camera.Name());
        ASSERT_GE(req.m_stSettings.m_nVideoParam0, 0);
        ASSERT_TRUE(s_loop->StartCapture(req, publishSsrc)) << s_loop->Error();
        ASSERT_TRUE(Play(7, playSsrc, kFps, kCodeW, kCodeH)) << s_loop->Error();

        const auto start = Clock::now();
        if (source.afterEachGrab) {
            int grabs = screen->Grabs(), n = 0;
            while (Clock::now() < start + std::chrono::seconds(kShowSeconds)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const int now = screen->Grabs();
                if (now != grabs) {
                    grabs = now;
                    source.show(++n % kCodes);
                }
            }
        } else {
            for (int n = 0; n < kFps * kShowSeconds; ++n) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * n / kFps));
                source.show(n % kCodes);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last pictures are drawn
        EXPECT_TRUE(s_loop->StopCapture()) << s_loop->Error();
        EXPECT_TRUE(s_loop->StopPlay(7)) << s_loop->Error();
        m_playing = 0;
        const std::vector<Seen> seen = s_pictures->Take();

        // Codes unfolded over their cycles: each picture shown has its own number.
        ASSERT_FALSE(seen.empty()) << "no picture was drawn";
        std::vector<std::pair<double, int>> numbered;
        int cycle = 0, last = -1, unreadable = 0;
        for (const Seen &s : seen) {
            if (s.code < 0 || s.code >= kCodes) {
                ++unreadable;
                continue;
            }
            if (last >= 0 && s.code < last - kCodes / 2)
                ++cycle;
            last = s.code;
            numbered.push_back({s.at, cycle * kCodes + s.code});
        }
        ASSERT_FALSE(numbered.empty()) << "no picture showed a code";
        const double from = numbered.front().first + 1500, to = from + 5000;
        std::set<int> distinct;
        std::map<int, std::set<int>> perSecond;
        for (const auto &p : numbered)
            if (p.first >= from && p.first < to) {
                distinct.insert(p.second);
                perSecond[static_cast<int>((p.first - from) / 1000)].insert(p.second);
            }
        std::string rates;
        for (const auto &s : perSecond)
            rates += " " + std::to_string(s.second.size());
        std::fprintf(stderr, "%s: pictures drawn %zu (%d without a code), distinct codes a second:%s\n", source.name,
                     seen.size(), unreadable, rates.c_str());
#ifndef __SANITIZE_THREAD__
        // On an idle machine both carry 28 to 31 codes a second. A starved machine makes the
        // screen source skip a round now and then (it does not catch up late rounds); 24 a second
        // stays well above a chain that thins the pictures to a third.
        EXPECT_GE(distinct.size(), 5u * 24) << "per second:" << rates;
#else
        // The thread sanitizer's encoder and decoder cannot keep 30 pictures a second: only the
        // pictures' passage is checked there.
        EXPECT_GE(distinct.size(), 5u) << "per second:" << rates;
#endif
    }
    ScapInstallScreen(nullptr);
}

// ---------------------------------------------------------------- a recorded file

// A recorded-packet file replayed as the camera and published over RTC: all its pictures reach
// the player (the file plays over and over), each equal to ffmpeg's decoding of that frame of the
// clip the recording was made of, its first one too.
TEST_F(CaptureToPlay, ARecordedFilePublishedOverRtcReachesThePlayerWithItsPictures)
{
    if (orxtest::RunCommand("unshare -rn true >/dev/null 2>&1") != 0 || orxtest::GstRtspPython().empty() ||
        !orxtest::HaveProgram("ffmpeg") || !orxtest::HaveProgram("ethtool"))
        GTEST_SKIP() << "needs unprivileged network namespaces, ethtool, ffmpeg and the GStreamer RTSP server "
                        "(bash scripts/deps.sh)";
    const int W = 160, H = 120, kFrames = 25;
    orxtest::TempDir dir("looprec");
    // x264's own stream: its first key frame is led by an SEI unit.
    const std::string clip = dir / "clip.mp4", pcap = dir / "cam.pcap", raw = dir / "clip.yuv";
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=160x120:r=25 -frames:v " +
                                     std::to_string(kFrames) + " -c:v libx264 -g 5 -bf 0 -pix_fmt yuv420p '" + clip +
                                     "'"));
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -nostdin -v error -y -i '" + clip + "' -f rawvideo -pix_fmt yuv420p '" +
                                     raw + "'"));
    const std::string frames = orxtest::ReadFileBytes(raw);
    const size_t frameBytes = static_cast<size_t>(W) * H * 3 / 2;
    ASSERT_EQ(frameBytes * kFrames, frames.size());
    std::vector<uint64_t> want;
    for (int i = 0; i < kFrames; ++i)
        want.push_back(LumaHash(reinterpret_cast<const uint8_t *>(frames.data()) + i * frameBytes, W, H, W));
    const std::string launch =
        "( filesrc location=" + clip + " ! qtdemux ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1 )";
    const std::string out = orxtest::ShellOutput("unshare -rn /usr/bin/python3 '" +
                                                 orxtest::InSource("tests/support/rtsp_capture.py") + "' '" + pcap +
                                                 "' --transport tcp '" + launch + "' 2>&1");
    int probed = 0;
    if (std::sscanf(out.c_str(), "FRAMES %d", &probed) != 1)
        GTEST_SKIP() << "the namespace capture did not run here: " << out;
    ASSERT_EQ(kFrames, probed);
    // The packet-replay camera reads its recording from the work root's ini.
    ASSERT_TRUE(orxtest::MakeDirs(s_loop->Root() + "/lib"));
    ASSERT_TRUE(orxtest::WriteFileBytes(s_loop->Root() + "/lib/capture_file.ini",
                                        "Width=" + std::to_string(W) + "\nHeight=" + std::to_string(H) +
                                            "\nFilePath=" + pcap + "\n"));

    const uint32_t kPublishSsrc = 0x4001, kPlaySsrc = 0x4002;
    ASSERT_TRUE(s_loop->StartCapture(Publish(CCapturechain::CAPTURE_FILE, W, H, 25), kPublishSsrc))
        << s_loop->Error();
    ASSERT_TRUE(Play(8, kPlaySsrc, 25, W, H)) << s_loop->Error();
    // The file plays over and over: wait until every picture came once, the first one too.
    std::set<uint64_t> distinct;
    std::vector<Seen> seen;
    const double deadline = NowMs() + 20000;
    while (distinct.size() < want.size() && NowMs() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = s_pictures->Take();
        for (const Seen &s : seen)
            distinct.insert(s.hash);
    }
    ASSERT_FALSE(seen.empty()) << "no picture reached the player";
    size_t strangers = 0;
    for (uint64_t h : distinct)
        strangers += std::find(want.begin(), want.end(), h) == want.end();
    std::fprintf(stderr, "pictures drawn %zu, distinct %zu of %d, not of the clip %zu\n", seen.size(), distinct.size(),
                 kFrames, strangers);
    EXPECT_EQ(0u, strangers) << "pictures that are no frame of the clip";
    EXPECT_EQ(want.size(), distinct.size()) << "frames of the clip that never came";
    EXPECT_TRUE(distinct.count(want[0])) << "the first frame never came";
}

}  // namespace
