/*
 * Keeps a table of tasks, each with a counter that a check raises and a heartbeat reply sets back
 * to 0. OnCtrlMsg changes the table as tasks register, answer and leave, while the timer leads
 * through OnTimeOut to Check, which sends the next requests and rewrites the watch-dog file. The
 * table has no lock, so messages and timer expiries must be handled on one thread. OnInit alone
 * sets the file path, and while that is empty no file is written.
 */
#include "orx/orx_monitor.h"

#include "orx/base/orx_heap.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/orx_appmanager.h"
#include "orx/log/orx_log.h"

#include <ace/Guard_T.h>
#include <ace/OS_NS_fcntl.h>
#include <ace/OS_NS_sys_stat.h>
#include <ace/OS_NS_unistd.h>

#include <climits>
#include <cstring>
#include <unistd.h>

namespace {

// The executable's full path, read from /proc/self/exe; empty when it cannot be read.
COrxString ExecutablePath()
{
    char buf[PATH_MAX + 1];
    // readlink adds no NUL, so the length it returns has to go into the string.
    ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0)
        return COrxString();
    return COrxString(buf, static_cast<unsigned>(n));
}

} // namespace

COrxMonitor::COrxMonitor() : m_checkTimer(this) {}

COrxMonitor::~COrxMonitor() {}

COrxString COrxMonitor::WatchDogFolder(const char *exePath)
{
    const char *slash = exePath ? std::strrchr(exePath, '/') : nullptr;
    if (!slash)
        return COrxString();
    // The + 1 keeps the slash: /opt/app/node gives /opt/app/WatchDog.
    COrxString folder(exePath, static_cast<unsigned>(slash - exePath + 1));
    folder += "WatchDog";
    return folder;
}

// Drops only the last extension: /opt/app/node.1.bin gives /opt/app/WatchDog/node.1. A non-empty
// folder proves that the path has a slash, so the strrchr below cannot give null.
COrxString COrxMonitor::WatchDogFile(const char *exePath)
{
    COrxString folder = WatchDogFolder(exePath);
    if (folder.empty())
        return folder;
    const char *base = std::strrchr(exePath, '/') + 1;
    const char *dot = std::strrchr(base, '.');
    unsigned len = dot ? static_cast<unsigned>(dot - base) : static_cast<unsigned>(std::strlen(base));
    folder += '/';
    folder.append(base, len);
    return folder;
}

// The timer starts before the path checks, and a missing folder still returns 0, so heartbeats are
// watched even when no file can be written. The folder is not created here.
int COrxMonitor::OnInit()
{
    COrxMqThreadTask::OnInit();
    SetTimer(&m_checkTimer, CHECK_INTERVAL_TICKS, true);

    COrxString exe = ExecutablePath();
    COrxString folder = WatchDogFolder(exe.c_str());
    if (folder.empty()) {
        ORX_LOG_ERROR("watch dog check app path: %s not valid", exe.c_str());
        return 0;
    }
    ACE_stat st;
    if (ACE_OS::stat(folder.c_str(), &st) != 0) {
        ORX_LOG_ERROR("watch dog check hidden dir not created: %s", folder.c_str());
        return 0;
    }
    m_watchDogPath = WatchDogFile(exe.c_str());
    return 0;
}

int COrxMonitor::OnExit()
{
    CancelTimer(&m_checkTimer);
    return COrxMqThreadTask::OnExit();
}

int COrxMonitor::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    switch (msg->GetMsgType()) {
    case EN_MINITOR_REG_MSG: {
        COrxTypeIDPair *pair = static_cast<COrxTypeIDPair *>(msg->GetData());
        if (!pair)
            return 0;
        uint32_t key = Key(pair->m_nTaskType, pair->m_nTaskID);
        // A repeated registration keeps its entry and its counter but is acknowledged again. The
        // index can hold list iterators because they stay valid while other entries come and go.
        if (m_index.find(key) == m_index.end()) {
            m_tasks.push_back(Entry{pair->m_nTaskType, pair->m_nTaskID, 0});
            m_index.emplace(key, std::prev(m_tasks.end()));
        }
        {
            CDispatcherCenter *disp = CDispatcherCenter::LazyInstance();
            CAsyncCtrlMsg ack(EN_MINITOR_REG_ACK_MSG, pair);
            // The braces end the read lock before the pair is deleted, so it is held only for the
            // post.
            COrxDispatcherReadGuard guard(disp->GetRWLock());
            disp->PostCtrlMsgToTask(&ack, pair->m_nTaskType, pair->m_nTaskID, false);
        }
        delete pair;
        return 0;
    }
    case EN_MINITOR_HB_RSP_MSG: {
        COrxTypeIDPair *pair = static_cast<COrxTypeIDPair *>(msg->GetData());
        if (!pair)
            return 0;
        auto found = m_index.find(Key(pair->m_nTaskType, pair->m_nTaskID));
        if (found != m_index.end())
            found->second->lost = 0;
        else
            ORX_LOG_WARNING("get unregist to minitor task msg, type:%d, id:%d", pair->m_nTaskType, pair->m_nTaskID);
        delete pair;
        return 0;
    }
    case EN_MINITOR_UNREG_MSG: {
        COrxTypeIDPair *pair = static_cast<COrxTypeIDPair *>(msg->GetData());
        if (!pair)
            return 0;
        auto found = m_index.find(Key(pair->m_nTaskType, pair->m_nTaskID));
        if (found != m_index.end()) {
            // The list entry goes first, while the index still holds its iterator.
            m_tasks.erase(found->second);
            m_index.erase(found);
        }
        delete pair;
        return 0;
    }
    default:
        return COrxMqThreadTask::OnCtrlMsg(msg);
    }
}

int COrxMonitor::OnTimeOut(COrxServiceTimerHandlerUpCaller<COrxMonitor> *)
{
    Check();
    return 0;
}

// The counter rises before the request goes out, so a task that answers swings between 0 and 1.
// One that stays silent from registration gets 17 requests, and the eighteenth check finds 18 and
// asks the node to stop. The loop ends there, so later tasks get no request in that round, but the
// file is still written.
void COrxMonitor::Check()
{
    CDispatcherCenter *disp = CDispatcherCenter::LazyInstance();
    for (Entry &e : m_tasks) {
        if (++e.lost >= MAX_LOST_CHECKS) {
            ORX_LOG_ERROR("monitor detect service thread monitor hb timeout, application exit, "
                          "service thread type:%d, id:%d.",
                          e.type, e.id);
            COrxAppManager *app = COrxAppManager::Instance();
            if (app)
                app->RequestStop();
            break;
        }
        CAsyncCtrlMsg req(EN_MINITOR_HB_REQ_MSG);
        // Taken anew for each task, so a thread waiting to change the dispatcher can get in
        // between two posts.
        COrxDispatcherReadGuard guard(disp->GetRWLock());
        disp->PostCtrlMsgToTask(&req, e.type, e.id, false);
    }
    WriteWatchDog();
    // What the last releases of a burst left in the heap goes back too.
    OrxHeapTrimNoted();
}

void COrxMonitor::WriteWatchDog()
{
    if (m_watchDogPath.empty())
        return;
    // Opening anew at each check recreates a file that was removed, and truncating and writing
    // renews its modification time.
    ACE_HANDLE h = ACE_OS::open(m_watchDogPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (h == ACE_INVALID_HANDLE) {
        ORX_LOG_ERROR("can not open check file: %s", m_watchDogPath.c_str());
        return;
    }
    if (ACE_OS::write(h, "0", 1) != 1)
        ORX_LOG_ERROR("can not open check file: %s", m_watchDogPath.c_str());
    ACE_OS::close(h);
}

int RegistOrxMonitor()
{
    CDispatcherCenter *disp = CDispatcherCenter::LazyInstance();
    if (!disp)
        return -1;
    // The write lock covers both the lookup and the registration; otherwise two callers could each
    // find no monitor and both register one.
    COrxDispatcherWriteGuard guard(disp->GetRWLock());
    if (disp->FindOrxTask(COrxMonitor::MONITOR_TASK_TYPE, COrxMonitor::MONITOR_TASK_ID))
        return -1;
    COrxMonitor *monitor = new (std::nothrow) COrxMonitor;
    if (!monitor)
        return -1;
    // On failure the task may already run its thread, which then deletes it.
    return disp->RegistOrxTask_i(monitor, COrxMonitor::MONITOR_TASK_TYPE, COrxMonitor::MONITOR_TASK_ID, true);
}
