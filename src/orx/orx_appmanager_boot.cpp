// The boot steps of COrxAppManager::Init that start the node's parts: the log, the monitor,
// the heartbeat settings, the plug-in manager and the configuration manager (Listen and
// Connect are in orx_listen_connect.cpp), and the log's stop at the end of Exit.
#include "orx_appmanager.h"

#include "configure/orx_configure.h"
#include "configure/orx_configure_manager.h"
#include "orx_log.h"
#include "orx_log_file.h"
#include "orx_log_impl.h"
#include "orx_monitor.h"
#include "plugin/orx_plugin_manager.h"
#include "container/orx_service_container.h"

#include <cstdio>
#include <new>

namespace {

// Set once a boot has given the log daemon its files: a second Init must not replace the
// running node's log.
bool g_bLogStarted = false;

} // namespace

int COrxAppManager::InitLog()
{
    if (g_bLogStarted)
        return 0;
    COrxLogImpl *daemon = COrxLogImpl::create();
    if (!daemon) {
        std::printf("Failed to alloc memory!");
        std::fflush(stdout);
        return -1;
    }
    // Replaces any daemon an earlier log statement made; its queued lines are dropped.
    COrxLogImpl::instance(daemon);
    std::vector<CLogTypeInfo> types = OrxNodeLogTypes(m_strWorkRoot, m_nNodeType, m_nNodeID);
    if (daemon->InitLogFiles(types, m_strWorkRoot) != 0) {
        std::printf("Failed to init log\n");
        std::fflush(stdout);
        daemon->SetEnabled(false);
    }
    g_bLogStarted = true;
    return 0;
}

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

int COrxAppManager::InitPluginManager()
{
    // The registration waits until the OAM container has made the manager and run its
    // OnInit, which loads the plug-ins.
    CPlugInManagerFactory factory;
    if (RegistOamServiceContainer(nullptr) != 0 || RegistOrxService(&factory, ORX_OAM_SERVICE_CONTAINER_TYPE) != 0) {
        ORX_LOG_ERROR("Failed to register plugInmanager SBB.");
        return -1;
    }
    return 0;
}

int COrxAppManager::LoadConfigureManager()
{
    COrxConfigureManagerFactory factory;
    if (RegistOamServiceContainer(nullptr) != 0 || RegistOrxService(&factory, ORX_OAM_SERVICE_CONTAINER_TYPE) != 0) {
        ORX_LOG_ERROR("Failed to register CConfigureManager SBB.");
        return -1;
    }
    return 0;
}

void COrxAppManager::ExitPlugIns() { COrxPlugInManager::ExitPlugIns(); }

void COrxAppManager::ExitLog() { ExitOrxLogDaemon(); }
