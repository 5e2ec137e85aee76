// CWinTask: a platform task bound to one window. The panel's requests go out with a window task
// as their sender; every message the platform delivers to the task is posted to its window as
// the window message WM_ORX_MSG (0x3E00, wParam the COrxMsg, lParam 0), which the window's
// handler takes on the GUI thread and frees with ORX::FreeOrxMsg. A message still queued when
// the window is destroyed is freed with the queued event; a post to a window that is gone fails
// (-1, logged) and the message stays with the deliverer.
//
// The task has no thread, no timers and no socket handlers; control messages are refused. It is
// registered with the dispatcher under task type 15257 and an id of the panel's process-wide
// counter (1 to 16384), without Init; Exit unregisters it without a second Exit.
//
// A host that builds requests itself may send them from a window task (SendTypedMsg works with
// it); replies then come back to that task's window, which must handle 0x3E00 itself.
//
// Threads: PostOrxMessage from any thread (the delivering task's); RegistTask, Exit and
// SendOrxMessage on the GUI thread.
#ifndef QVF_WIN32_VIEW_PANEL_WIN_TASK_H_
#define QVF_WIN32_VIEW_PANEL_WIN_TASK_H_

#include "orx/msg/orx_task.h"
#include "platform/window/orx_window.h"
#include "qvf/win32/view_panel/view_panel_export.h"

#include <cstdint>

class COrxMsg;

class VIEW_PANEL_API CWinTask : public IOrxTask {
public:
    enum { WIN_TASK_TYPE = 15257, WM_ORX_MSG = 0x3E00 };

    explicit CWinTask(OrxHwnd hwnd);
    ~CWinTask() override;

    int Init() override;
    // Unregisters the task (the dispatcher does not call Exit again). 0.
    int Exit() override;
    int Exit_i() override;
    // Control messages are refused with -1 and an ERROR line; the caller keeps them.
    int PostOrxMessage(CSynchCtrlMsg *msg, bool append) override;
    int PostOrxMessage(CAsyncCtrlMsg *msg, bool append) override;
    // Writes the task's id into the destination and posts the message to the window: 0 when
    // posted (the window owns it), -1 when the window is gone (the caller keeps it).
    int PostOrxMessage(COrxMsg *msg, bool append) override;
    // Timers are accepted and ignored; the timer driver passes the task over.
    int SetTimer(COrxServiceTimerHandler *handler, unsigned int ticks, bool repeat) override;
    int CancelTimer(COrxServiceTimerHandler *handler) override;
    void ResetTimerInterval(COrxServiceTimerHandler *handler, unsigned int ticks) override;
    bool WantsTimerTick() override { return false; }
    int RegistHandler(CServiceHandler *handler, unsigned long mask) override;
    int UnRegistHandler(CServiceHandler *handler, unsigned long mask) override;

    // Registers with the dispatcher under (type, id), without Init: its result (0 or -1).
    int RegistTask(int taskType, int taskId);
    // Sends msg as this task (the typed send's sender): routed by its destination, round robin
    // with the task's own rotation word. 0 when handed over; otherwise the caller keeps msg.
    int SendOrxMessage(COrxMsg *msg, bool append = true);

    OrxHwnd GetWnd() const { return m_hWnd; }

private:
    const OrxHwnd m_hWnd;
    int m_nRegistType = 0;
    int16_t m_nRoundRobin = 0;
};

#endif  // QVF_WIN32_VIEW_PANEL_WIN_TASK_H_
