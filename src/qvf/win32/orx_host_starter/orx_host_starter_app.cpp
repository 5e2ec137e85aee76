/*
 * Creates the application object lazily; a failed allocation leaves the static pointer null, so
 * that caller gets null and the next call tries the allocation again.
 */
#include "qvf/win32/orx_host_starter/orx_host_starter_app.h"

#include <new>

#include "orx/base/orx_global_lock.h"

COrxHostStarterAppManager *COrxHostStarterAppManager::GetInstance()
{
    static COrxHostStarterAppManager *s_pApp = nullptr;
    Lock();
    if (!s_pApp)
        s_pApp = new (std::nothrow) COrxHostStarterAppManager();
    COrxHostStarterAppManager *app = s_pApp;
    UnLock();
    return app;
}

COrxHostStarterAppManager::~COrxHostStarterAppManager() {}

int COrxHostStarterAppManager::OnInit() { return COrxAppManager::OnInit() == -1 ? -1 : 0; }
