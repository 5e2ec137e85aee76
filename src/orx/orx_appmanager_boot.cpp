// The boot steps of COrxAppManager::Init that start the node's parts: the log daemon, the
// monitor, the heartbeat settings, the plug-in manager and the configuration manager (Listen
// and Connect are in orx_appmanager_listen.cpp), the plug-ins' and the log's stop, and the
// run of a node inside a host program.
#include "orx/orx_appmanager.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "orx/base/orx_node_state.h"

#include "orx/configure/orx_configure.h"
#include "orx/configure/orx_configure_manager.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_impl.h"
#include "orx/orx_monitor.h"
#include "orx/plugin/orx_plugin_manager.h"
#include "orx/container/orx_service_container.h"

int COrxAppManager::InitLog()
{
    if (COrxLogImpl::InitNodeLog(COrxNodeState::WorkRoot(), GetNodeType(), GetNodeID()) == nullptr) {
        std::printf("Failed to alloc memory!");
        std::fflush(stdout);
        return -1;
    }
    return 0;
}

void COrxAppManager::ExitLog() { ExitOrxLogDaemon(); }

int COrxAppManager::StartMonitor() { return RegistOrxMonitor(); }

int COrxAppManager::GetHeatBeatConfig()
{
    COrxConfigure *conf = COrxConfigure::LazyInstance();
    int interval = 0;
    if (!conf || conf->GetOrxProfileInt("HEART_BEAT_INTERVAL", interval) != 0) {
        ORX_LOG_WARNING("Failed to read T_ORX_PARAM_CONFIG table and CONFIGNAME = HEART_BEAT_INTERVAL.");
        return -1;
    }
    int lost = 0;
    if (conf->GetOrxProfileInt("HEART_BEAT_TIMEOUT_COUNT", lost) != 0) {
        ORX_LOG_WARNING("Failed to read T_ORX_PARAM_CONFIG table and CONFIGNAME = HEART_BEAT_TIMEOUT_COUNT.");
        return -1;
    }
    m_nHBInterval = interval < 10 ? 10 : (interval > 60 ? 60 : interval);
    m_nMaxLostHB = lost;
    return 0;
}

namespace {

// Hosts a platform service in the OAM container. The registration fails when the container
// could not take the request; a service whose own start failed (the container has dropped
// it) does not stop the boot.
template <class Factory>
int RegistOamPlatformService(Factory &factory)
{
    if (RegistOamServiceContainer(nullptr) != 0)
        return -1;
    if (RegistOrxService(&factory, ORX_OAM_SERVICE_CONTAINER_TYPE) != 0 && !factory.IsCreated())
        return -1;
    return 0;
}

} // namespace

int COrxAppManager::InitPluginManager()
{
    // Returns once the OAM container has made the manager and run its OnInit, which loads
    // the plug-ins.
    CPlugInManagerFactory factory;
    if (RegistOamPlatformService(factory) != 0) {
        ORX_LOG_ERROR("Failed to register plugInmanager SBB.");
        return -1;
    }
    return 0;
}

int COrxAppManager::LoadConfigureManager()
{
    COrxConfigureManagerFactory factory;
    if (RegistOamPlatformService(factory) != 0) {
        ORX_LOG_ERROR("Failed to register CConfigureManager SBB.");
        return -1;
    }
    return 0;
}

void COrxAppManager::ExitPlugIns() { COrxPlugInManager::ExitPlugIns(); }

int COrxAppManager::RunHosted(const char *program, int nodeType, int nodeId, const std::string &root,
                              const std::function<void(int answer)> &booted)
{
    std::string args[] = {program, "-t", std::to_string(nodeType), "-n", std::to_string(nodeId), "-h", root};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    if (Init(static_cast<int>(argv.size()) - 1, argv.data()) != 0) {
        Exit();
        booted(-1);
        return -1;
    }
    booted(0);
    Run_Loop();
    {
        std::lock_guard<std::mutex> g(m_hostedLock);
        m_bHostedEnded = true;
    }
    m_hostedCv.notify_all();
    return 0;
}

int COrxAppManager::StopHosted(int waitMs)
{
    RequestStop();
    std::unique_lock<std::mutex> g(m_hostedLock);
    return m_hostedCv.wait_for(g, std::chrono::milliseconds(waitMs), [this] { return m_bHostedEnded; }) ? 0 : -1;
}
