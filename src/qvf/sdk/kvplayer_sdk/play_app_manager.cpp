#include "qvf/sdk/kvplayer_sdk/play_app_manager.h"

#include "orx/base/orx_global_lock.h"
#include "orx/configure/orx_configure.h"
#include "orx/log/orx_log.h"
#include "qvf/lib/common/tbasic.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifndef KVP_BUILD_COMMIT
#define KVP_BUILD_COMMIT "unknown"
#endif
#ifndef KVP_BUILD_DATE
#define KVP_BUILD_DATE "unknown"
#endif

namespace {

enum {
    kPropDebugSession = 129,
    kPropCaptureDebug = 130,
    kPropTsDebug = 131,
    kPropDsDebug = 132,
    kPropRsDebug = 133,
};

int ProfileFlag(const char *key)
{
    int value = 0;
    COrxConfigure *conf = COrxConfigure::LazyInstance();
    if (!conf || conf->GetOrxProfileInt(key, value) != 0)
        return 0;
    return value;
}

std::string ProgramPath()
{
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

// Set once the node's loop and its Exit are through (the node stopped in order).
std::shared_ptr<std::promise<void>> NodeEnded()
{
    static auto *s_ended = new std::shared_ptr<std::promise<void>>(std::make_shared<std::promise<void>>());
    return *s_ended;
}

// The boot thread: Init, then the node's loop until the process ends or SdkStopNode stops it.
void RunNode(std::string root, std::shared_ptr<std::promise<int>> result)
{
    std::string type = std::to_string(CPlayAppManager::SDK_NODE_TYPE);
    std::string id = std::to_string(CPlayAppManager::SDK_NODE_ID);
    std::string args[] = {"demo", "-t", type, "-n", id, "-h", root};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    CPlayAppManager *app = CPlayAppManager::instance();
    if (app->Init(7, argv.data()) != 0) {
        app->Exit();
        result->set_value(-1);
        return;
    }
    result->set_value(0);
    app->Run_Loop();
    NodeEnded()->set_value();
}

} // namespace

CPlayAppManager *CPlayAppManager::instance()
{
    static std::atomic<CPlayAppManager *> s_app{nullptr};
    CPlayAppManager *app = s_app.load(std::memory_order_acquire);
    if (!app) {
        Lock();
        app = s_app.load(std::memory_order_relaxed);
        if (!app) {
            app = new CPlayAppManager; // lives as long as the process
            s_app.store(app, std::memory_order_release);
        }
        UnLock();
    }
    return app;
}

int CPlayAppManager::OnInit()
{
    if (COrxAppManager::OnInit() == -1)
        return -1;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    ORX_LOG(ORX_LOG_RUN, LOG_GRADE_ERROR,
            "%04d-%02d-%02d %02d:%02d:%02d, %s, %s,%d: \npf commit: %s, date: %s\nqel commit: %s, date: %s\nqvf "
            "commit: %s, date: %s",
            tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, "INFO", "play_app_manager",
            __LINE__, KVP_BUILD_COMMIT, KVP_BUILD_DATE, KVP_BUILD_COMMIT, KVP_BUILD_DATE, KVP_BUILD_COMMIT,
            KVP_BUILD_DATE);
    tbasic_set_system_property(kPropDebugSession, -1);
    tbasic_set_system_property(kPropCaptureDebug, ProfileFlag("QVF_CAPTURE_DEBUG_FLAG"));
    tbasic_set_system_property(kPropTsDebug, ProfileFlag("QVF_TS_DEBUG_FLAG"));
    tbasic_set_system_property(kPropDsDebug, ProfileFlag("QVF_DS_DEBUG_FLAG"));
    tbasic_set_system_property(kPropRsDebug, ProfileFlag("QVF_RS_DEBUG_FLAG"));
    TuInitialize();
    return 0;
}

std::string SdkWorkRootOf(const std::string &programPath)
{
    std::string path = programPath;
    for (int cut = 0; cut < 2; ++cut) {
        const size_t slash = path.find_last_of("/\\");
        if (slash == std::string::npos)
            return std::string();
        path.erase(slash);
    }
    return path;
}

namespace {

std::mutex g_bootMutex;
std::shared_future<int> g_bootAnswer;  // guarded by g_bootMutex; valid once the boot thread runs
bool g_bBootLate = false;              // guarded by g_bootMutex; the first wait ran out

// Whether the node answered its boot with 0. The caller holds g_bootMutex.
bool NodeIsUp()
{
    return g_bootAnswer.valid() && g_bootAnswer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready &&
           g_bootAnswer.get() == 0;
}

} // namespace

int SdkStopNode(int waitMs)
{
    {
        std::lock_guard<std::mutex> g(g_bootMutex);
        if (!NodeIsUp())
            return 0;  // no node runs
    }
    static std::once_flag s_once;
    static std::shared_future<void> s_ended;
    std::call_once(s_once, [] { s_ended = NodeEnded()->get_future().share(); });
    CPlayAppManager::instance()->RequestStop();
    return s_ended.wait_for(std::chrono::milliseconds(waitMs)) == std::future_status::ready ? 0 : -1;
}

int SdkBootNode(int waitMs)
{
    std::lock_guard<std::mutex> g(g_bootMutex);
    int wait = 0;
    if (!g_bootAnswer.valid()) {
        auto result = std::make_shared<std::promise<int>>();
        g_bootAnswer = result->get_future().share();
        std::thread(RunNode, SdkWorkRootOf(ProgramPath()), result).detach();
        wait = waitMs;
    }
    // A node that never answers must not hold its host for ever; one that answers late is
    // still found by a later call.
    if (g_bootAnswer.wait_for(std::chrono::milliseconds(wait)) != std::future_status::ready) {
        if (!g_bBootLate)
            ORX_LOG_ERROR("the SDK node did not come up within %d ms", waitMs);
        g_bBootLate = true;
        return 1;
    }
    const int result = g_bootAnswer.get();
    if (g_bBootLate && result == 0) {
        ORX_LOG_INFO("the SDK node came up after its boot bound");
        g_bBootLate = false;
    }
    return result;
}
