// CPanelAppManager: the application manager of the node the panel library boots inside its host
// process. Its OnInit writes the build's revision lines, turns the node's four debug-flag keys
// into the common library's system properties 130..133 (129 is always -1), starts the common
// library's ticks and logs the first tick count. Internal to the panel library (the player SDK
// has its own, CPlayAppManager); the two never share a process.
//
// PanelBootNode: boots that node on a thread of its own with the command line
// "demo -t <nodeType> -n 1 -h <the parent of the program's folder>"; the thread then stays in the
// node's loop for the life of the process. The caller waits for Init's answer at most waitMs: 0
// when the node runs, -1 when Init failed or did not answer in time.
//
// PanelStopNode: tells the node booted by PanelBootNode to stop and waits at most waitMs for its
// thread to take it down: 0 when it is down (or none ran), -1 when the wait ran out.
#ifndef QVF_WIN32_VIEW_PANEL_PLAY_APP_MANAGER_H_
#define QVF_WIN32_VIEW_PANEL_PLAY_APP_MANAGER_H_

#include "orx/orx_appmanager.h"

class CPanelAppManager : public COrxAppManager {
public:
    // The process's one object, made on first use under the global singleton lock.
    static CPanelAppManager *instance();

protected:
    int OnInit() override;
};

int PanelBootNode(int nodeType, int waitMs);
int PanelStopNode(int waitMs);

#endif  // QVF_WIN32_VIEW_PANEL_PLAY_APP_MANAGER_H_
