#include "qvf/sdk/kvplayer_sdk/play_app_manager.h"

#include "orx/log/orx_log.h"
#include "qvf/lib/common/tbasic.h"

#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#ifndef KVP_BUILD_COMMIT
#define KVP_BUILD_COMMIT "unknown"
#endif
#ifndef KVP_BUILD_DATE
#define KVP_BUILD_DATE "unknown"
#endif

namespace {

// The boot thread: Init, then the node's loop until the process ends or SdkStopNode stops it.
void RunNode(std::string root, std::shared_ptr<std::promise<int>> result)
{
    CPlayAppManager::instance()->RunHosted("demo", CPlayAppManager::SDK_NODE_TYPE, CPlayAppManager::SDK_NODE_ID, root,
                                           [&result](int answer) { result->set_value(answer); });
}

} // namespace

CPlayAppManager *CPlayAppManager::instance() { return OrxLazyHostApp<CPlayAppManager>(); }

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
    tbasic_apply_node_debug_flags();
    TuInitialize();
    return 0;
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
    return CPlayAppManager::instance()->StopHosted(waitMs);
}

int SdkBootNode(int waitMs)
{
    std::lock_guard<std::mutex> g(g_bootMutex);
    int wait = 0;
    if (!g_bootAnswer.valid()) {
        auto result = std::make_shared<std::promise<int>>();
        g_bootAnswer = result->get_future().share();
        std::thread(RunNode, SdkWorkRootOf(SdkProgramPath()), result).detach();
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
