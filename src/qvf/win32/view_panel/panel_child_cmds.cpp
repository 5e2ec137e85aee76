// The commands of the panel's children: the player windows (activate, maximise toggle, drop,
// selections and right clicks for the host, title-bar commands), the volume bar (volume, sound),
// the play bar (full screen, stretch, pause), its progress control (seek) and its layout popup.
// Each is recorded in m_vecChildMsgs, then acted on inside the panel, passed to the host, or both;
// while the host drives the playback (m_bHostPlayControl) seeks and pauses only ask the host.
// Threads: the GUI thread.
#include "qvf/win32/view_panel/panel_wnd.h"

#include "orx/log/orx_log.h"
#include "qvf/win32/view_panel/play_bar_dlg.h"
#include "qvf/win32/view_panel/player_wnd.h"
#include "qvf/win32/view_panel/progress_control.h"
#include "qvf/win32/view_panel/set_layout_on_bar_dlg.h"
#include "qvf/win32/view_panel/volume_bar_wnd.h"

#include <algorithm>
#include <cstdint>

namespace {

// Accepted and ignored: nothing sends it.
enum : UINT { WM_PLAYER_UNUSED = 0x87C1 };

void FreeSelection(UINT, WPARAM, LPARAM lParam) { delete[] reinterpret_cast<int32_t *>(lParam); }

} // namespace

LRESULT CPanelWnd::OnChildMsg(UINT msg, WPARAM wParam, LPARAM lParam)
{
    CChildMsg note{msg, wParam, lParam, {0, 0, 0, 0}};
    const bool selection = msg == CPlayerWnd::WM_PLAYER_SELECT_RECT || msg == CPlayerWnd::WM_PLAYER_SELECT_POINT;
    if (selection && lParam)
        std::copy_n(reinterpret_cast<const int32_t *>(lParam), 4, note.m_select);
    m_vecChildMsgs.push_back(note);

    switch (msg) {
    case CPlayerWnd::WM_PLAYER_ACTIVATE:
        SetActiveWndID(static_cast<int>(wParam));
        break;
    case CPlayerWnd::WM_PLAYER_MAXIMIZE:
        // A toggle; a layout of one cell has nothing to maximise over.
        if (CellCount() >= 2) {
            const int id = static_cast<int>(wParam);
            SetMaximizeWndID(id, id != m_nMaximizeWndID);
        }
        break;
    case WM_PLAYER_UNUSED:
        break;
    case CPlayerWnd::WM_PLAYER_BUTTON_UP: {
        // A drag ended over another player window: it trades places with the active one.
        CPlayerWnd *target = nullptr;
        for (CPlayerWnd *player : m_vecPlayerWnd)
            if (wParam && player->GetSafeHwnd() == reinterpret_cast<HWND>(wParam))
                target = player;
        const int n = PlayerCount();
        if (!target || target->m_nWinID < 0 || target->m_nWinID >= n || m_nActiveWndID < 0 || m_nActiveWndID >= n ||
            target->m_nWinID == m_nActiveWndID)
            break;
        SwapPlayerWndByScreenID(GetScreenIDByWinID(target->m_nWinID), GetScreenIDByWinID(m_nActiveWndID));
        break;
    }
    case WM_PLAYER_TITLE_CMD:
        OnTitleCommand(static_cast<UINT>(wParam), lParam);
        break;
    case CPlayerWnd::WM_PLAYER_SELECT_RECT:
    case CPlayerWnd::WM_PLAYER_SELECT_POINT: {
        // The player's four values live only while this handler runs: the host gets a copy of
        // its own, valid while it handles the message.
        if (!lParam)
            break;
        auto *copy = new int32_t[4];
        std::copy_n(note.m_select, 4, copy);
        if (!wndmsg::PostMessageHeld(m_hHostWnd, msg, wParam, reinterpret_cast<LPARAM>(copy), &FreeSelection))
            delete[] copy;
        break;
    }
    case CPlayerWnd::WM_PLAYER_RIGHT_CLICK:
        PostToHost(msg, wParam, lParam);
        break;
    case CPlayBarDlg::WM_PLAYBAR_FULLSCREEN:
        SetFullScreen(wParam != 0, false);
        break;
    case CProgressControl::WM_PROGRESS_SEEK: {
        const int second = static_cast<int>(wParam);
        if (m_bHostPlayControl)
            PostToHost(WM_PANEL_SEEK_REQUEST, wParam, 0);
        else if (MultiPlayBackRuns())
            SetMultiPlayBackTime(second, true);
        else
            SetPlayBackTime(GetSessionIDByWinID(m_nActiveWndID), static_cast<unsigned>(second));
        break;
    }
    case CPlayBarDlg::WM_PLAYBAR_PAUSE: {
        if (m_bHostPlayControl) {
            PostToHost(WM_PANEL_PAUSE_REQUEST, wParam, 0);
            break;
        }
        // The panel toggles its own record; the bar's wish is not read.
        const bool clear = lParam != 0;
        if (MultiPlayBackRuns()) {
            m_bMultiPlayBackPaused = !m_bMultiPlayBackPaused;
            for (size_t i = 0; i < m_lstMultiPlayBack.size(); ++i)
                m_KvPlayer.SetPause(GetSessionIDByWinID(static_cast<int>(i)), m_bMultiPlayBackPaused, clear);
            if (m_pPlayBar)
                m_pPlayBar->SetPauseState(m_bMultiPlayBackPaused);
            break;
        }
        const int session = GetSessionIDByWinID(m_nActiveWndID);
        auto paused = m_mapPlayBackPause.find(session);
        if (paused == m_mapPlayBackPause.end())
            break;  // not a recorded playback
        const bool pause = !paused->second;
        if (!m_KvPlayer.SetPause(session, pause, clear))
            break;
        paused->second = pause;
        if (m_pPlayBar)
            m_pPlayBar->SetPauseState(pause);
        break;
    }
    case CPlayBarDlg::WM_PLAYBAR_STRETCH:
        // Every session's, and the default of later plays.
        m_KvPlayer.SetStretchType(-1, static_cast<int>(wParam));
        break;
    case CVolumeBarWnd::WM_VOLUME_CHANGED: {
        CPlayerWnd *player = PlayerOf(m_nVolumeBarWndID);
        if (player)
            player->m_nVolume = static_cast<int>(wParam);
        m_KvPlayer.SetVolume(player ? player->m_nSessionID : -1, static_cast<int>(wParam));
        break;
    }
    case CVolumeBarWnd::WM_VOLUME_SOUND: {
        const bool muted = wParam == 0;
        CPlayerWnd *player = PlayerOf(m_nVolumeBarWndID);
        SetWndMute(m_nVolumeBarWndID, muted);  // the flag and the volume button's icons
        m_KvPlayer.SetMute(player ? player->m_nSessionID : -1, muted);
        break;
    }
    case CSetLayOutOnBarDlg::WM_LAYOUT_SELECTED:
        SetLayout(static_cast<int>(wParam));
        break;
    default:
        break;
    }
    return 0;
}
