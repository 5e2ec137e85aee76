// The starter's boot: one thread per process boots the node, installs the crash handler and
// stays in the node's loop; the starter that spawned it waits for its word, booted or not.
#include "qvf/win32/orx_host_starter/orx_host_starter.h"

#include <dlfcn.h>

#include <ace/Init_ACE.h>
#include <ace/Guard_T.h>
#include <ace/Thread_Manager.h>

#include <mutex>
#include <new>
#include <string>

#include "orx/base/orx_node_state.h"
#include "orx/configure/orx_configure.h"
#include "orx/log/orx_log.h"
#include "platform/crashdump/crashdump.h"
#include "qvf/win32/orx_host_starter/orx_host_starter_app.h"

int COrxHostStarter::m_nNodeType = 800;
COrxHostStarter *COrxHostStarter::m_pOrxHostStarter = nullptr;

namespace {

// One boot per process, whichever starter asks: 0 not yet, 1 the node runs, -1 it failed.
std::mutex g_bootLock;
int g_bootState = 0;  // guarded by g_bootLock

// This library's own folder (no trailing '/'), from the loader's record of the file it mapped.
std::string LibraryFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&LibraryFolder), &info) == 0 || !info.dli_fname)
        return std::string();
    std::string path = info.dli_fname;
    if (!path.empty() && path[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd))
            path = std::string(cwd) + "/" + path;
    }
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// After a good boot: report crash folders an earlier crash could not zip, then install the
// crash handler unless "DUMP_SIZE_FLAG" is negative. The flag's dump types (memory contents)
// are not honoured: a dump never holds the process's memory, so no secret lands in it.
void InstallCrashDumps(const std::string &folder)
{
    for (const std::string &left : CrashDumpLeftFolders(folder))
        ORX_LOG_WARNING("the crash folder %s has no zip: its dump was kept there", left.c_str());
    int dumpFlags = 0;
    if (COrxConfigure *conf = COrxConfigure::LazyInstance())
        conf->GetOrxProfileInt("DUMP_SIZE_FLAG", dumpFlags);
    if (dumpFlags < 0)
        return;
    if (!CrashDumpInstall(CrashDumpStarterTarget(folder, COrxNodeState::LogDir())))
        ORX_LOG_WARNING("the crash dump handler was not installed (folder %s)", folder.c_str());
}

}  // namespace

COrxHostStarter::COrxHostStarter() : m_bStarted(false), m_nResult(0), m_nBootResult(-1), m_readyEvent(0, 0) {}

COrxHostStarter::~COrxHostStarter() {}

COrxHostStarter *COrxHostStarter::create() { return new (std::nothrow) COrxHostStarter(); }

COrxHostStarter *COrxHostStarter::instance() { return m_pOrxHostStarter; }

void COrxHostStarter::instance(COrxHostStarter *starter) { m_pOrxHostStarter = starter; }

void COrxHostStarter::SetNodeType(int nodeType) { m_nNodeType = nodeType; }

int COrxHostStarter::ActiveOrxThread()
{
    if (m_bStarted.load(std::memory_order_acquire))
        return m_nResult;
    ACE_Guard<ACE_Thread_Mutex> guard(m_lock);
    if (!m_bStarted.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> boot(g_bootLock);
        if (g_bootState == 0) {
            ACE::init();
            // The thread is told which starter to wake: this one, registered or not.
            if (ACE_Thread_Manager::instance()->spawn(&COrxHostStarter::BootThread, this, THR_DETACHED) == -1) {
                g_bootState = -1;
            } else {
                m_readyEvent.wait();
                g_bootState = m_nBootResult == 0 ? 1 : -1;
            }
        }
        m_nResult = g_bootState > 0 ? 1 : 0;
        m_bStarted.store(true, std::memory_order_release);
    }
    return m_nResult;
}

void *COrxHostStarter::BootThread(void *arg)
{
    COrxHostStarter *starter = static_cast<COrxHostStarter *>(arg);
    const std::string folder = LibraryFolder();
    COrxHostStarterAppManager *app = COrxHostStarterAppManager::GetInstance();
    if (!app) {
        starter->m_nBootResult = -1;
        starter->m_readyEvent.signal();  // the starter may be gone from here on
        return reinterpret_cast<void *>(-1);
    }
    const int rc = app->RunHosted("kv_ocx", m_nNodeType, 1, folder, [starter, &folder](int answer) {
        if (answer == 0)
            InstallCrashDumps(folder);
        starter->m_nBootResult = answer;
        starter->m_readyEvent.signal();  // the starter may be gone from here on
    });
    return rc == 0 ? nullptr : reinterpret_cast<void *>(-1);
}
