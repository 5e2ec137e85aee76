#include "qvf/win32/view_panel/kv_player.h"

#include "orx/log/orx_log.h"
#include "qvf/win32/view_panel/win_task.h"

#include <climits>
#include <new>
#include <vector>

namespace {

int g_nPlaySession = 0;  // the last session id handed out
int g_nWinTaskID = 0;    // the last window task id handed out

} // namespace

CKvPlayer::CKvPlayer() {}

CKvPlayer::~CKvPlayer()
{
    std::vector<int> sessions;
    for (const auto &entry : m_mapSessionTask)
        sessions.push_back(entry.first);
    for (int session : sessions)
        StopPlayBySessionID(session);
    for (auto &entry : m_mapWndTask) {
        entry.second->Exit();
        delete entry.second;
    }
    m_mapWndTask.clear();
    m_mapSessionTask.clear();
}

int CKvPlayer::GetPlaySession()
{
    g_nPlaySession = g_nPlaySession == INT_MAX ? 1 : g_nPlaySession + 1;
    ORX_LOG_INFO("%p, GetPlaySession %d", static_cast<void *>(this), g_nPlaySession);
    return g_nPlaySession;
}

CWinTask *CKvPlayer::GetWinTask(OrxHwnd hwnd)
{
    if (hwnd == 0)
        return nullptr;
    auto it = m_mapWndTask.find(hwnd);
    if (it != m_mapWndTask.end())
        return it->second;
    CWinTask *task = new (std::nothrow) CWinTask(hwnd);
    if (!task) {
        ORX_LOG_ERROR("%p, new CWinTask failed", static_cast<void *>(this));
        return nullptr;
    }
    g_nWinTaskID = g_nWinTaskID >= MAX_WIN_TASK_ID ? 1 : g_nWinTaskID + 1;
    // A repeated id (after the counter came round) is refused by the dispatcher.
    if (task->RegistTask(CWinTask::WIN_TASK_TYPE, g_nWinTaskID) != 0) {
        ORX_LOG_ERROR("%p, CWinTask %d for window %#lx not registered", static_cast<void *>(this), g_nWinTaskID,
                      static_cast<unsigned long>(hwnd));
        delete task;
        return nullptr;
    }
    m_mapWndTask[hwnd] = task;
    return task;
}
