#include "qvf/win32/view_panel/play_app_manager.h"

#include "orx/base/orx_global_lock.h"
#include "orx/configure/orx_configure.h"
#include "orx/log/orx_log.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/lib/common/work_root.h"

#include <ace/Init_ACE.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef VIEW_PANEL_BUILD_COMMIT
#define VIEW_PANEL_BUILD_COMMIT "unknown"
#endif
#ifndef VIEW_PANEL_BUILD_DATE
#define VIEW_PANEL_BUILD_DATE "unknown"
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

// Set once the node's loop and its Exit are through.
std::shared_ptr<std::promise<void>> NodeEnded()
{
    static auto *s_ended = new std::shared_ptr<std::promise<void>>(std::make_shared<std::promise<void>>());
    return *s_ended;
}

std::atomic<bool> g_bNodeUp{false};

// The boot thread: Init, its answer, then the node's loop until the process ends or
// PanelStopNode stops it.
void RunNode(int nodeType, std::string root, std::shared_ptr<std::promise<int>> answer)
{
    std::string args[] = {"demo", "-t", std::to_string(nodeType), "-n", "1", "-h", root};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    CPlayAppManager *app = CPlayAppManager::instance();
    if (app->Init(7, argv.data()) != 0) {
        app->Exit();
        answer->set_value(-1);
        return;
    }
    g_bNodeUp = true;
    answer->set_value(0);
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
            app = new CPlayAppManager;  // lives as long as the process: its loop may never end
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
    // At grade ERROR, so that every log grade keeps them.
    ORX_LOG_ERROR("\npf commit: %s, date: %s\nqel commit: %s, date: %s\nqvf commit: %s, date: %s",
                  VIEW_PANEL_BUILD_COMMIT, VIEW_PANEL_BUILD_DATE, VIEW_PANEL_BUILD_COMMIT, VIEW_PANEL_BUILD_DATE,
                  VIEW_PANEL_BUILD_COMMIT, VIEW_PANEL_BUILD_DATE);
    tbasic_set_system_property(kPropDebugSession, -1);
    tbasic_set_system_property(kPropCaptureDebug, ProfileFlag("QVF_CAPTURE_DEBUG_FLAG"));
    tbasic_set_system_property(kPropTsDebug, ProfileFlag("QVF_TS_DEBUG_FLAG"));
    tbasic_set_system_property(kPropDsDebug, ProfileFlag("QVF_DS_DEBUG_FLAG"));
    tbasic_set_system_property(kPropRsDebug, ProfileFlag("QVF_RS_DEBUG_FLAG"));
    TuInitialize();
    ORX_LOG_ERROR("First TuGetTickCount %u", TuGetTickCount());
    return 0;
}

int PanelBootNode(int nodeType, int waitMs)
{
    ACE::init();
    auto answer = std::make_shared<std::promise<int>>();
    std::future<int> result = answer->get_future();
    std::thread(RunNode, nodeType, SdkWorkRootOf(SdkProgramPath()), answer).detach();
    // A node that never answers must not hold its host for ever.
    if (result.wait_for(std::chrono::milliseconds(waitMs)) != std::future_status::ready) {
        ORX_LOG_ERROR("the panel's node did not come up within %d ms", waitMs);
        return -1;
    }
    return result.get();
}

int PanelStopNode(int waitMs)
{
    if (!g_bNodeUp)
        return 0;
    static std::once_flag s_once;
    static std::shared_future<void> s_ended;
    std::call_once(s_once, [] { s_ended = NodeEnded()->get_future().share(); });
    CPlayAppManager::instance()->RequestStop();
    return s_ended.wait_for(std::chrono::milliseconds(waitMs)) == std::future_status::ready ? 0 : -1;
}
