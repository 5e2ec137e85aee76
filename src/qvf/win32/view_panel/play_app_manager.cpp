#include "qvf/win32/view_panel/play_app_manager.h"

#include "orx/log/orx_log.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/lib/common/work_root.h"

#include <ace/Init_ACE.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#ifndef VIEW_PANEL_BUILD_COMMIT
#define VIEW_PANEL_BUILD_COMMIT "unknown"
#endif
#ifndef VIEW_PANEL_BUILD_DATE
#define VIEW_PANEL_BUILD_DATE "unknown"
#endif

namespace {

std::atomic<bool> g_bNodeUp{false};

// The boot thread: Init, its answer, then the node's loop until the process ends or
// PanelStopNode stops it.
void RunNode(int nodeType, std::string root, std::shared_ptr<std::promise<int>> answer)
{
    CPanelAppManager::instance()->RunHosted("demo", nodeType, 1, root, [&answer](int result) {
        if (result == 0)
            g_bNodeUp = true;
        answer->set_value(result);
    });
}

} // namespace

CPanelAppManager *CPanelAppManager::instance() { return OrxLazyHostApp<CPanelAppManager>(); }

int CPanelAppManager::OnInit()
{
    if (COrxAppManager::OnInit() == -1)
        return -1;
    // At grade ERROR, so that every log grade keeps them.
    ORX_LOG_ERROR("\npf commit: %s, date: %s\nqel commit: %s, date: %s\nqvf commit: %s, date: %s",
                  VIEW_PANEL_BUILD_COMMIT, VIEW_PANEL_BUILD_DATE, VIEW_PANEL_BUILD_COMMIT, VIEW_PANEL_BUILD_DATE,
                  VIEW_PANEL_BUILD_COMMIT, VIEW_PANEL_BUILD_DATE);
    tbasic_apply_node_debug_flags();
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
    return CPanelAppManager::instance()->StopHosted(waitMs);
}
