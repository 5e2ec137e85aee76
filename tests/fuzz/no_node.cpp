// No node in the fuzzers: messages made there carry node type and id 0.
#include "orx/orx_appmanager.h"

COrxAppManager *COrxAppManager::Instance() { return nullptr; }
