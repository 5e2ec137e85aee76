#include "qvf/sdk/kvplayer_sdk/play_app_manager.h"

#include "orx/base/orx_global_lock.h"
#include "orx/configure/orx_configure.h"
#include "orx/log/orx_log.h"
#include "qvf/lib/common/tbasic.h"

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

// The boot thread: Init, then the node's loop for the rest of the process.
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

int SdkBootNode(int waitMs)
{
    static std::mutex s_mutex;
    static bool s_bTried = false;
    static int s_nResult = -1;
    std::lock_guard<std::mutex> g(s_mutex);
    if (s_bTried)
        return s_nResult;
    s_bTried = true;
    auto result = std::make_shared<std::promise<int>>();
    std::future<int> answer = result->get_future();
    std::thread(RunNode, SdkWorkRootOf(SdkProgramPath()), result).detach();
    // A node that never answers must not hold its host for ever.
    if (answer.wait_for(std::chrono::milliseconds(waitMs)) != std::future_status::ready) {
        ORX_LOG_ERROR("the SDK node did not come up within %d ms", waitMs);
        return s_nResult;
    }
    s_nResult = answer.get();
    return s_nResult;
}
