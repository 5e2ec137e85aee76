// A host program of the SDK for the boot tests. Without arguments it asks for the SDK twice and
// prints what the node inside it became, one "key value" line each, then leaves at once (the
// node runs until the process ends). With "login <port>" it logs in to a server on 127.0.0.1
// and prints every callback as "cb <type> <seq> <json>" until the server's connection is lost
// (45035), at most 60 s. With "play <port>" it logs in the same way and, once the login reply
// came, starts a live service play (session 1, mode 0) and a mobile terminal's play (session 2)
// and prints "play <session> <result>" for each. With "window <port>" it logs in, starts a live
// service play (session 1, mode 0, no audio) into a memory window, and once the play has
// started prints the window's centre pixel ("pixel RRGGBB") whenever it changes; when one
// colour other than black has held for a second (or after 15 s) it stops the play and prints
// "stop <result>".
// With "late <file>" its node's boot is held until the file exists (the test's plug-in
// sdk_boot_hold waits for it): it prints the first boot call's answer with a short bound ("boot
// <n>"), what the SDK answers meanwhile ("early <made|null> <_GetSeqNo>") and, once asking again
// finds the node (at most 60 s), "late <made|null> <_GetSeqNo> <node>".
// With "ops <port>" it logs in the same way and,
// once the login reply came, starts a meeting (seq 101), declines a meeting invitation (102) and
// asks for a trunk channel's speak right without capture (103), printing "op <seq> <result>".
#include "orx/base/orx_node_state.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "platform/window/orx_window.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk_flat.h"
#include "qvf/sdk/kvplayer_sdk/play_app_manager.h"
#include "qvf/sdk/kvplayer_sdk/sdk_task.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex g_out;
std::mutex g_loginMutex;
std::condition_variable g_loginCv;
bool g_bLoggedIn = false; // guarded by g_loginMutex
bool g_bStarted = false;  // guarded by g_loginMutex: a 45005 came

void PrintCallback(long type, long seq, char *json, void *)
{
    std::lock_guard<std::mutex> g(g_out);
    std::printf("cb %ld %ld %s\n", type, seq, json);
    std::fflush(stdout);
    if (type == 45035 && std::strstr(json, "\"m_nConnectStatus\":-1"))
        _exit(0);
    if (type == 54003 || type == 45005) {
        std::lock_guard<std::mutex> l(g_loginMutex);
        (type == 54003 ? g_bLoggedIn : g_bStarted) = true;
        g_loginCv.notify_all();
    }
}

void PrintLine(const std::string &line)
{
    std::lock_guard<std::mutex> g(g_out);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The play into a memory window (the "window" mode), after the login.
void PlayIntoWindow(CKvPlayerSdk *sdk)
{
    const OrxHwnd window = orxwin::CreateMemoryWindow(160, 120, 0x00000000);
    CPlayParams live;
    live.m_nSessionID = 1;
    live.m_nPlayMode = 0;
    live.m_bEnableAudio = 0;
    live.m_strUrl = "dom-dev-ch-st";
    live.m_hWnd = static_cast<intptr_t>(window);
    PrintLine("play 1 " + std::to_string(sdk->StartPlayMedia(&live) ? 1 : 0));
    {
        std::unique_lock<std::mutex> l(g_loginMutex);
        if (!g_loginCv.wait_for(l, std::chrono::seconds(30), [] { return g_bStarted; }))
            return;
    }
    uint32_t last = 0;
    int held = 0;
    for (int i = 0; i < 150 && held < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::vector<uint32_t> px = orxwin::MemoryWindowPixels(window);
        const uint32_t centre = px.size() == 160u * 120u ? px[60 * 160 + 80] & 0xFFFFFF : 0;
        held = centre == last && centre != 0 ? held + 1 : 0;
        if (centre != last) {
            char text[32];
            std::snprintf(text, sizeof text, "pixel %06x", centre);
            PrintLine(text);
        }
        last = centre;
    }
    PrintLine("stop " + std::to_string(sdk->StopPlayBySessionID(1)));
}

void Ops(CKvPlayerSdk *sdk)
{
    CMeetingInfo meeting;
    meeting.m_strMeetingDomainCode = "md";
    meeting.m_strMeetingName = "Hearing";
    CJoinMeetingInfo declined;
    declined.m_strMeetingDomainCode = "md";
    declined.m_nMeetingID = 5;
    declined.m_nIsAgree = 0;
    const int results[] = {sdk->StartMeeting(101, meeting), sdk->JoinMeeting(102, declined),
                           sdk->StartTrunkChannelSpeak(103, {"tc", 42, 0}, CCapParameters())};
    std::lock_guard<std::mutex> g(g_out);
    for (int i = 0; i < 3; ++i)
        std::printf("op %d %d\n", 101 + i, results[i]);
    std::fflush(stdout);
}

int Login(int port, bool play, bool window, bool ops)
{
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    if (!sdk)
        return 1;
    sdk->SetCBFunc(&PrintCallback, nullptr);
    const int seq = sdk->GetSeqNo();
    const int rc = sdk->Regist(seq, "u-1", "Alice", "127.0.0.1", port, 2, 1);
    {
        std::lock_guard<std::mutex> g(g_out);
        std::printf("regist %d %d\n", seq, rc);
        std::fflush(stdout);
    }
    if (ops) {
        {
            std::unique_lock<std::mutex> l(g_loginMutex);
            g_loginCv.wait_for(l, std::chrono::seconds(30), [] { return g_bLoggedIn; });
        }
        Ops(sdk);
    } else if (window) {
        {
            std::unique_lock<std::mutex> l(g_loginMutex);
            g_loginCv.wait_for(l, std::chrono::seconds(30), [] { return g_bLoggedIn; });
        }
        PlayIntoWindow(sdk);
    } else if (play) {
        {
            std::unique_lock<std::mutex> l(g_loginMutex);
            g_loginCv.wait_for(l, std::chrono::seconds(30), [] { return g_bLoggedIn; });
        }
        CPlayParams live;
        live.m_nSessionID = 1;
        live.m_nPlayMode = 0;
        live.m_strUrl = "dom-dev-ch-st";
        CPlayParams mobile;
        mobile.m_nSessionID = 2;
        mobile.m_nTSType = 2;
        for (const CPlayParams *p : {&live, &mobile}) {
            const bool ok = sdk->StartPlayMedia(p);
            std::lock_guard<std::mutex> g(g_out);
            std::printf("play %d %d\n", p->m_nSessionID, ok ? 1 : 0);
            std::fflush(stdout);
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(60));
    _exit(2);
}

} // namespace

// The "late" mode: the node's boot is held by the test's plug-in until the file exists. The
// first boot call gets a short bound; the SDK then answers as a host sees it until the node
// comes up, which the host finds by asking again.
int Late(const char *releaseFile)
{
    ::setenv("SDK_BOOT_HOLD_FILE", releaseFile, 1);
    std::printf("boot %d\n", SdkBootNode(300));
    std::printf("early %s %d\n", CKvPlayerSdk::instance() ? "made" : "null", _GetSeqNo());
    std::fflush(stdout);
    CKvPlayerSdk *sdk = nullptr;
    for (int i = 0; i < 1200 && !sdk; ++i) {
        sdk = CKvPlayerSdk::instance();
        if (!sdk)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::printf("late %s %d %d/%d\n", sdk ? "made" : "null", _GetSeqNo(), COrxNodeState::NodeType(),
                COrxNodeState::NodeID());
    std::printf("end\n");
    std::fflush(stdout);
    _exit(0);
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "late") == 0)
        return Late(argv[2]);
    if (argc == 3 && (std::strcmp(argv[1], "login") == 0 || std::strcmp(argv[1], "play") == 0 ||
                      std::strcmp(argv[1], "window") == 0 || std::strcmp(argv[1], "ops") == 0))
        return Login(std::atoi(argv[2]), std::strcmp(argv[1], "play") == 0, std::strcmp(argv[1], "window") == 0,
                     std::strcmp(argv[1], "ops") == 0);
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    std::printf("sdk %s\n", sdk ? "made" : "null");
    if (!sdk) {
        std::printf("again %s\n", CKvPlayerSdk::instance() ? "made" : "null");
        std::fflush(stdout);
        _exit(0);
    }
    std::printf("same %d\n", CKvPlayerSdk::instance() == sdk ? 1 : 0);
    std::printf("node %d/%d\n", COrxNodeState::NodeType(), COrxNodeState::NodeID());
    std::printf("root %s\n", COrxNodeState::WorkRoot().c_str());
    IOrxTask *task = CDispatcherCenter::LazyInstance()->GetOrxTask(CTTask::SDK_TASK_TYPE, CTTask::SDK_TASK_ID);
    std::printf("task %d\n", task && task == sdk->GetTask() ? 1 : 0);
    std::printf("helpers %d\n", sdk->GetSysCaller() ? 1 : 0);
    for (int id = 129; id <= 133; ++id)
        std::printf("property %d %d\n", id, tbasic_get_system_property(id));
    const int first = sdk->GetSeqNo();
    const int second = sdk->GetSeqNo();
    std::printf("seq %d %d\n", first, second);
    sdk->SetAudioProcessSamplerate(48000);
    std::printf("end\n");
    std::fflush(stdout);
    _exit(0);
}
