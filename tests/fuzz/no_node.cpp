// No node runs in the fuzz targets: the application manager is absent, so messages carry
// node 0-0 as they do in tools.
#include "orx/orx_appmanager.h"

COrxAppManager *COrxAppManager::Instance() { return nullptr; }
