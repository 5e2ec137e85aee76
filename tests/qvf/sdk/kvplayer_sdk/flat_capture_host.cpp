// A host of the SDK's flat C face that captures: it makes one file camera of the camera layer
// (a place without a camera has none), then reaches the SDK only through the flat exports.
//   flat_capture_host <camera folder> <server port>
// It logs in to the server on 127.0.0.1 first: a preset asks the server where to publish.
// One "key values" line per result on stdout: the preset's words are started as they came, the
// capture exports then address the running chain, and a reply that comes after the host took
// its callback away only reaches the run log. Ends with "end" (at most about 70 s).
//   flat_capture_host play <rtsp url>
// Plays the recording at the URL (mode 3) with the speed word 2 into a memory window through
// _StartPlayMedia, prints "started <45005 json>" or "started none", stops it, then "end".
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk_flat.h"

#include "platform/camera/camera.h"
#include "platform/window/orx_window.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

std::mutex g_lock;
std::condition_variable g_changed;
int g_started = 0; // capture-start replies heard
int g_userMark;
bool g_loggedIn = false;

void OnReply(int msgType, int seqNo, const char *json, void *user)
{
    std::lock_guard<std::mutex> g(g_lock);
    std::printf("cb %d %d %s %s\n", msgType, seqNo, user == &g_userMark ? "mine" : "foreign", json);
    std::fflush(stdout);
    if (msgType == 45013 || msgType == 54003) {
        g_started += msgType == 45013 ? 1 : 0;
        g_loggedIn |= msgType == 54003;
        g_changed.notify_all();
    }
}

bool WaitLoggedIn()
{
    std::unique_lock<std::mutex> g(g_lock);
    return g_changed.wait_for(g, std::chrono::seconds(30), [&] { return g_loggedIn; });
}

bool WaitStarted(int count)
{
    std::unique_lock<std::mutex> g(g_lock);
    return g_changed.wait_for(g, std::chrono::seconds(20), [&] { return g_started >= count; });
}

void Line(const char *key, const std::string &values)
{
    std::lock_guard<std::mutex> g(g_lock);
    std::printf("%s %s\n", key, values.c_str());
    std::fflush(stdout);
}

} // namespace

int g_playStarted = 0;
std::string g_playReply;

void OnPlayReply(int msgType, int, const char *json, void *)
{
    std::lock_guard<std::mutex> g(g_lock);
    if (msgType == 45005 && !g_playStarted) {
        g_playStarted = 1;
        g_playReply = json;
        g_changed.notify_all();
    }
}

int PlayScaled(const char *url)
{
    _SetCBFunc(&OnPlayReply, nullptr);
    const OrxHwnd window = orxwin::CreateMemoryWindow(160, 120, 0x00000000);
    SPlayParams p;
    std::memset(&p, 0, sizeof p);
    p.nSessionID = _GetPlaySession();
    p.nPlayMode = 3;
    p.pszUrl = url;
    p.hWnd = static_cast<intptr_t>(window);
    p.bEnableVideo = 1;
    p.nScale = 2;
    Line("play", std::to_string(_StartPlayMedia(p) ? 1 : 0));
    std::string reply = "none";
    {
        std::unique_lock<std::mutex> g(g_lock);
        if (g_changed.wait_for(g, std::chrono::seconds(30), [] { return g_playStarted != 0; }))
            reply = g_playReply;
    }
    Line("started", reply);
    // Some pictures at the new speed before the stop.
    ::usleep(1000 * 1000);
    Line("stop", std::to_string(_StopPlayBySessionID(p.nSessionID)));
    std::printf("end\n");
    std::fflush(stdout);
    ::sleep(30);
    _exit(0);
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "play") == 0)
        return PlayScaled(argv[2]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: flat_capture_host <camera folder> <server port>\n");
        return 64;
    }
    orxcam::CFileCamera camera("flat cam", argv[1]);
    _SetCBFunc(&OnReply, &g_userMark);
    Line("regist", std::to_string(_Regist(_GetSeqNo(), "u-1", "Alice", "127.0.0.1", std::atoi(argv[2]), 2, 1)));
    Line("loggedin", WaitLoggedIn() ? "1" : "0");

    const char *cameras = nullptr;
    _GetCameraList(&cameras);
    Line("cameras", cameras ? cameras : "(null)");

    SCapParameters words;
    std::memset(&words, 0, sizeof words);
    const int rc = _GetDefaultCaptureParams(0, 2, &words);
    std::string all = std::to_string(rc);
    for (int w : words.nWord)
        all += " " + std::to_string(w);
    Line("preset", all);

    Line("start", std::to_string(_StartCapture(words, "fontcolor=white:text='flat'", "court 7")));
    const bool started = WaitStarted(1);
    Line("started", started ? "1" : "0");
    if (started) {
        // Chain 1 is the one the exports without a capture id reach. Each call is made before
        // the flag is read after it.
        const int running = _IsCaptureStarted() ? 1 : 0;
        const int video = _IsCaptureVideoStarted() ? 1 : 0;
        Line("state", std::to_string(running) + " " + std::to_string(video) + " " +
                          std::to_string(_GetCurrentCaptureMediaFlag()));
        const int soundOff = _SetCaptureProperty(4, 0, 0) ? 1 : 0;
        Line("sound_off", std::to_string(soundOff) + " " + std::to_string(_GetCurrentCaptureMediaFlag()));
        const int picturesOff = _SetCaptureProperty(5, 0, 0) ? 1 : 0;
        Line("pictures_off", std::to_string(picturesOff) + " " + std::to_string(_GetCurrentCaptureMediaFlag()));
        const int soundOn = _SetCaptureProperty(4, 1, 0) ? 1 : 0;
        const int picturesOn = _SetCaptureProperty(5, 1, 0) ? 1 : 0;
        Line("both_on", std::to_string(soundOn) + " " + std::to_string(picturesOn) + " " +
                            std::to_string(_GetCurrentCaptureMediaFlag()));
        Line("sizes", std::to_string(_ChangeCapturePara(640, 360, 15, 500) ? 1 : 0));
        Line("osd", std::to_string(_ResetCaptureOsd("text='again'") ? 1 : 0));

        // No host callback: the next start reply (the same start switches the running chain)
        // is logged by the SDK's adapter and goes no further.
        _SetCBFunc(nullptr, nullptr);
        Line("switch", std::to_string(_StartCapture(words, "", "")));
        // The reply cannot be heard here: the test reads the run log for it, then makes the
        // file "go" in the camera folder.
        Line("switched", "sent");
        const std::string go = std::string(argv[1]) + "/go";
        for (int tries = 0; tries < 400 && ::access(go.c_str(), F_OK) != 0; ++tries)
            ::usleep(50 * 1000);
    }
    const int stopped = _StopCapture() ? 1 : 0;
    Line("stop", std::to_string(stopped) + " " + std::to_string(_IsCaptureStarted() ? 1 : 0));
    std::printf("end\n");
    std::fflush(stdout);
    // The test reads the run log, then ends this process.
    ::sleep(30);
    _exit(0);
}
