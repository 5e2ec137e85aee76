// What the panel does not do yet: the commands of its windows (but the title bars'). Each
// operation answers as a call that changed nothing: false, -1, 0 or nothing.
#include "qvf/win32/view_panel/panel_wnd.h"

#include "orx/log/orx_log.h"

#include <algorithm>

// ---- CPanelWnd






LRESULT CPanelWnd::OnChildMsg(UINT msg, WPARAM wParam, LPARAM lParam)
{
    CChildMsg note{msg, wParam, lParam, {0, 0, 0, 0}};
    if ((msg == 0x87EA || msg == 0x87EB) && lParam)
        std::copy_n(reinterpret_cast<const int32_t *>(lParam), 4, note.m_select);
    m_vecChildMsgs.push_back(note);
    if (msg == WM_PLAYER_TITLE_CMD)
        OnTitleCommand(static_cast<UINT>(wParam), lParam);
    return 0;
}
