// A capture device for the namespace tests: lan_test_device PLUGIN_PATH [stream] boots a node with
// the LAN plug-in, names its capture "court 2" (its server's socket opens at 4985), prints "ready",
// then one line per request its server made of its UDP source (read from the source's log lines):
//     publish VIEWER_IP      (a new viewer, 45387)
//     stop VIEWER_IP         (a viewer left, 45388)
//     notalive VIEWER_IP     (its server found the viewer silent and told the UI, 45382)
// SIGUSR1 moves the device's tick clock 18 s ahead (a viewer is silent after 17 s of it); its
// media still goes out in real time. It runs until its parent ends (or 120 s); the test ends it earlier. With "stream" it also plays a
// capture chain: an H.264 + Opus clip that ffmpeg makes (320 x 240 test pattern, 440 Hz tone) goes
// to the UDP source as the encoders hand it on (stream parameters 45411, then every frame at its
// time, looped), so the source publishes real media to its viewers. With "capture PCAP" it
// starts a real capture chain with LAN publishing instead: the packet-replay camera plays the
// recorded camera session PCAP and a memory microphone gets a 440 Hz tone in real time (20 ms
// every 20 ms: ALSA's file capture is not paced, its whole file would be read at the start).
// LAN_TEST_DEVICE_LOG=1 also prints every log line as "log LINE" on stderr (seen in the test's output).
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "platform/pcmin/pcm_in.h"
#include "qvf/plugin/broadcast/lan_plugin_node.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/broadcast/udp_source_service.h"
#include "qvf/plugin/capturechain/capturechain.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_clip.h"

namespace {

// The test ends the device with SIGTERM: without the node's orderly stop. SIGTERM ends the loop
// below; the streaming threads are joined and a capture chain ends (its sources join their own
// threads) before the process leaves.
volatile sig_atomic_t g_terminated = 0;

void EndNow(int)
{
    g_terminated = 1;
}

// The system's clocks, the monotonic one moved ahead by what the test asked for.
class CMovableClock : public ITuClockSource {
public:
    int64_t MonotonicMicros() override { return Read(CLOCK_MONOTONIC) + m_nAhead.load(); }
    int64_t WallMicros() override { return Read(CLOCK_REALTIME); }
    std::atomic<int64_t> m_nAhead{0};

private:
    static int64_t Read(clockid_t id)
    {
        timespec ts {};
        ::clock_gettime(id, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    }
};
static_assert(std::atomic<int64_t>::is_always_lock_free, "moved from a signal handler");

CMovableClock g_clock;

void MoveClock(int)
{
    g_clock.m_nAhead += 18000000;
}

// Keeps the capture chain it makes, so the device can end it.
class CKeptChainFactory : public CCapturechainFactory {
public:
    using CCapturechainFactory::CCapturechainFactory;
    COrxService *CreateOrxService() override
    {
        chain = static_cast<CCapturechain *>(CCapturechainFactory::CreateOrxService());
        return chain;
    }
    CCapturechain *chain = nullptr;
};

// The capture chain's share: the clip's frames to the UDP source in real time until stop.
void Stream(const std::vector<qvftest::ClipFrame> &clip, const std::atomic<bool> &stop)
{
    if (clip.empty())
        return;
    const uint64_t lengthMs = clip.back().ms + 40;
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t loop = 0; !stop; ++loop) {
        for (const qvftest::ClipFrame &f : clip) {
            if (stop)
                return;
            std::this_thread::sleep_until(start + std::chrono::milliseconds(loop * lengthMs + f.ms));
            qvftest::ClipFrame shifted = f;
            shifted.timestamp += static_cast<uint32_t>(loop * lengthMs * (f.video ? 90 : 48));
            void *block = qvftest::EncodedBlock(shifted);
            IOrxTask *source = CDispatcherCenter::LazyInstance()->GetOrxTask(QVF_UDP_SOURCE_SERVICE_TYPE, 1);
            CAsyncCtrlMsg msg(f.video ? CUDPSourceService::CTRL_VIDEO_FRAME : CUDPSourceService::CTRL_AUDIO_FRAME,
                              block);
            if (!source || source->PostOrxMessage(&msg, true) != 0)
                RcRelease(block);
        }
    }
}

// The microphone's share: 20 ms of a 440 Hz tone (48 kHz mono) every 20 ms until stop.
void Tone(CPcmInMemorySource &mic, const std::atomic<bool> &stop)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<int16_t> chunk(960);
    for (uint64_t n = 0, k = 0; !stop; ++k) {
        for (int16_t &s : chunk)
            s = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * double(n++) / 48000));
        mic.Push(chunk.data(), chunk.size() * sizeof(int16_t));
        std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * (k + 1)));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: lan_test_device PLUGIN_PATH\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const pid_t parent = ::getppid();
    TuSetClockSource(&g_clock);
    struct sigaction move {};
    move.sa_handler = MoveClock;
    move.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &move, nullptr);
    orx_test::ManualDriver();
    const bool capture = argc > 3 && std::string(argv[2]) == "capture";
    // The microphone: a memory source, fed by the Tone thread below.
    CPcmInMemorySource mic("lan-test-mic");
    int micNumber = -1;
    const std::vector<SPcmInDeviceInfo> mics = PcmInListDevices();
    for (size_t i = 0; i < mics.size(); ++i)
        if (mics[i].name == mic.Name())
            micNumber = static_cast<int>(i);
    orxtest::LogCapture log(LOG_GRADE_INFO);
    // A capture chain runs in a message-queue container of its own.
    lantest::LanPlugInNode node(
        argv[1], capture ? "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"
                         : "",
        !capture);
    if (node.InitResult() != 0) {
        std::printf("failed %s\n", log.Lines().c_str());
        return 1;
    }
    CSetCaptureNameReq name;
    name.m_strName = "court 2";
    name.m_strInfo = "hall";
    // The server forwards the name to the client once it took it, with its socket open.
    if (node.SendFromUi(QVF_BROADCAST_SERVER_SERVICE_TYPE, name) != 0 ||
        !orx_test::WaitFor([&] { return log.Lines().find("name: court 2") != std::string::npos; })) {
        std::printf("failed %s\n", log.Lines().c_str());
        return 1;
    }
    // A capture chain with LAN publishing: the stream's parameters, then its frames.
    std::unique_ptr<orxtest::TempDir> clipDir;
    std::vector<qvftest::ClipFrame> clip;
    if (argc > 2 && std::string(argv[2]) == "stream") {
        clipDir.reset(new orxtest::TempDir("lan_test_device"));
        qvftest::ClipSpec spec;
        spec.audioType = 12;
        spec.sampleRate = 48000;
        spec.seconds = 2;
        clip = qvftest::MakeClip(clipDir->Path(), spec);
        CQvfStartStreamReq params;
        params.m_rtcStreamParams.m_nFps = 25;
        params.m_rtcStreamParams.m_nSrcWidth = spec.width;
        params.m_rtcStreamParams.m_nSrcHeight = spec.height;
        params.m_rtcStreamParams.m_nAudioType = 12;
        if (clip.empty() || node.SendFromUi(QVF_UDP_SOURCE_SERVICE_TYPE, params) != 0) {
            std::printf("failed no clip\n");
            return 1;
        }
    }
    std::unique_ptr<CKeptChainFactory> chain;
    if (capture) {
        // The packet-replay camera reads its recording from the work root's ini.
        std::ofstream(node.Root() + "/lib/capture_file.ini")
            << "Width=320\nHeight=240\nFilePath=" << argv[3] << "\n";
        CStartAVCaptureReq req;
        req.m_nChainID = 1;  // the microphone belongs to the first chain
        req.m_nCaptureType = CCapturechain::CAPTURE_PUBLISH | CCapturechain::CAPTURE_UDP_LAN_PUBLISH |
                             CCapturechain::CAPTURE_FILE;
        req.m_nMediaFlag = CCapturechain::MEDIA_AUDIO | CCapturechain::MEDIA_VIDEO;
        req.m_stSettings.m_nWidth = 320;
        req.m_stSettings.m_nHeight = 240;
        req.m_stSettings.m_nAudioCodec = 12;
        req.m_stSettings.m_nSampleRate = 48000;
        req.m_stSettings.m_nAudioParam1 = 16;
        req.m_stSettings.m_nAudioParam2 = 1;
        req.m_stSettings.m_nVideoParam1 = micNumber;
        req.m_stPublishLayer.m_nWidth = 320;
        req.m_stPublishLayer.m_nHeight = 240;
        req.m_stPublishLayer.m_nFrameRate = 25;
        req.m_stPublishLayer.m_nBitRate = 300000;
        req.m_stPublishLayer.m_nLayerParam4 = 1;
        req.m_stPublishLayer.m_nLayerParam5 = 1;
        chain.reset(new CKeptChainFactory(req, 1));
        // The chain starts alone once registered; its answer goes to a task nobody holds.
        if (RegistOneOrxMqOrxService(chain.get()) != 0) {
            std::printf("failed %s\n", log.Lines().c_str());
            return 1;
        }
    }
    std::atomic<bool> stop{false};
    std::thread streamer(Stream, std::cref(clip), std::cref(stop));
    std::thread tone;
    if (capture)
        tone = std::thread(Tone, std::ref(mic), std::cref(stop));
    struct sigaction term {};
    term.sa_handler = EndNow;
    ::sigaction(SIGTERM, &term, nullptr);
    std::printf("ready\n");

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const std::string publishLine = "receive CPublishToLanViewerReq from local server, viewer ";
    const std::string stopLine = "receive CStopPublishToLanViewerReq from local server, viewer ";
    const std::string silentLine = "viewer ";
    size_t seen = 0;
    while (!g_terminated && ::getppid() == parent && std::chrono::steady_clock::now() < end) {
        const std::string lines = log.Lines();
        for (size_t eol; (eol = lines.find('\n', seen)) != std::string::npos; seen = eol + 1) {
            std::string line = lines.substr(seen, eol - seen);
            if (::getenv("LAN_TEST_DEVICE_LOG"))
                std::fprintf(stderr, "log %s\n", line.c_str());
            while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                line.pop_back();
            for (const auto &kind : {std::make_pair(publishLine, "publish"), std::make_pair(stopLine, "stop")}) {
                const size_t at = line.find(kind.first);
                if (at != std::string::npos)
                    std::printf("%s %s\n", kind.second, line.substr(at + kind.first.size()).c_str());
            }
            const std::string silent = " is not alive, send to ui";
            const size_t tail = line.find(silent), at = line.rfind(silentLine, tail);
            if (tail != std::string::npos && at != std::string::npos)
                std::printf("notalive %s\n", line.substr(at + silentLine.size(), tail - at - silentLine.size()).c_str());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop = true;
    streamer.join();
    if (tone.joinable())
        tone.join();
    // The packet-replay camera's reader ends once it has read its file; the chain's end joins it.
    if (chain && chain->chain && chain->chain->SyncExit() != 0)
        std::fprintf(stderr, "the capture chain did not end\n");
    // Stopped by the test: the node's threads still run, so its statics are not destroyed under
    // them (_exit, unlike _Exit, still lets a sanitizer report and set the status).
    if (g_terminated)
        ::_exit(0);
    return 0;
}
