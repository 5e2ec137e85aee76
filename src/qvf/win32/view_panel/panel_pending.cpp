// What the panel does not do yet: its timers (but multi-playback's and the stream information's)
// and capture watch. Each operation answers as a call that
// changed nothing: false, -1, 0 or nothing.
#include "qvf/win32/view_panel/panel_wnd.h"

#include "orx/log/orx_log.h"

// ---- CPanelWnd




void CPanelWnd::ArmCaptureWatch() {}
void CPanelWnd::StopCaptureWatch() {}
