/*
 * Turns messages from the dispatcher into posts to one window. RegistTask makes the task known to
 * the dispatcher, PostOrxMessage hands an ordinary message on to the window, and SendOrxMessage
 * routes requests out with this task as their sender. Exit withdraws the registration using the
 * type that RegistTask stored.
 */
#include "qvf/win32/view_panel/win_task.h"

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "orx/msg/orx_msg.h"
#include "platform/wndmsg/wndmsg.h"

namespace {

// A message whose window went before taking it.
void FreeUntakenMsg(UINT, WPARAM wParam, LPARAM)
{
    COrxMsg *msg = reinterpret_cast<COrxMsg *>(wParam);
    ORX::FreeOrxMsg(msg);
}

} // namespace

CWinTask::CWinTask(OrxHwnd hwnd) : m_hWnd(hwnd) {}

CWinTask::~CWinTask() {}

int CWinTask::Init() { return 0; }

int CWinTask::Exit()
{
    CDispatcherCenter::LazyInstance()->UnRegistOrxTask(static_cast<short>(m_nRegistType), GetTaskID(), false);
    return 0;
}

int CWinTask::Exit_i() { return 0; }

int CWinTask::PostOrxMessage(CSynchCtrlMsg *, bool)
{
    ORX_LOG_ERROR("WinTask Post Orx Msg failed. in CSynchCtrlMsg not overload function.");
    return -1;
}

int CWinTask::PostOrxMessage(CAsyncCtrlMsg *, bool)
{
    ORX_LOG_ERROR("WinTask Post Orx Msg failed. in CAsyncCtrlMsg not overload function.");
    return -1;
}

int CWinTask::PostOrxMessage(COrxMsg *msg, bool)
{
    if (!msg)
        return -1;
    // A message routed here by its type or by task type carries no task id of ours.
    msg->GetDesMsgAddr().SetTaskID(GetTaskID());
    // Once posted, msg may already have been taken and freed on the GUI thread, so the id is
    // written before this call and msg is not touched after a success.
    if (wndmsg::PostMessage(m_hWnd, WM_ORX_MSG, reinterpret_cast<WPARAM>(msg), 0, &FreeUntakenMsg))
        return 0;
    ORX_LOG_ERROR("wintask[%u] post message to ocx failed.porxmsg:%p", static_cast<unsigned>(GetTaskID()),
                  static_cast<void *>(msg));
    return -1;
}

int CWinTask::SetTimer(COrxServiceTimerHandler *, unsigned int, bool) { return 0; }

int CWinTask::CancelTimer(COrxServiceTimerHandler *) { return 0; }

void CWinTask::ResetTimerInterval(COrxServiceTimerHandler *, unsigned int) {}

// Refused with -1, unlike the timer calls, which report 0 and do nothing.
int CWinTask::RegistHandler(CServiceHandler *, unsigned long) { return -1; }

int CWinTask::UnRegistHandler(CServiceHandler *, unsigned long) { return -1; }

int CWinTask::RegistTask(int taskType, int taskId)
{
    // Stored before the call and whatever its result, because Exit must name the same type. Type
    // 15257 and ids up to 16384 fit the casts to short.
    m_nRegistType = taskType;
    return CDispatcherCenter::LazyInstance()->RegistOrxTask(this, static_cast<short>(taskType),
                                                           static_cast<short>(taskId), false);
}

int CWinTask::SendOrxMessage(COrxMsg *msg, bool append)
{
    return CDispatcherCenter::LazyInstance()->RouteOrxMessage(msg, m_nRoundRobin, append, this);
}
