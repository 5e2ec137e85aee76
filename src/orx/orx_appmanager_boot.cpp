// The boot steps that other parts of the node provide: the monitor, the
// listen and connect tables, the heartbeat settings, the plug-in manager and the configuration
// manager. Until those parts exist each step succeeds without doing anything, so a node runs
// its loop with the identity its command line (or its subclass) gives it.
#include "orx_appmanager.h"

#include "orx_log.h"

int COrxAppManager::StartMonitor() { return 0; }

int COrxAppManager::Listen() { return 0; }

int COrxAppManager::GetHeatBeatConfig() { return 0; }

int COrxAppManager::InitPluginManager() { return 0; }

int COrxAppManager::Connect() { return 0; }

int COrxAppManager::LoadConfigureManager() { return 0; }

