// The title-bar commands of the player windows: each reaches the host first (its own message
// number, the window id, the button's state), then the panel acts: the stream-information
// overlay (refreshed by timer 1000 while open), a snapshot below the node's work root, rotation,
// the volume bar under the window's volume button, or the window's stop; any other command is
// logged as unknown. Every command but the volume button's closes an open volume bar.
// Threads: the GUI thread.
#include "qvf/win32/view_panel/panel_wnd.h"

#include "orx/log/orx_log.h"
#include "orx/orx_appmanager.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/win32/view_panel/player_wnd.h"
#include "qvf/win32/view_panel/stream_info_wnd.h"
#include "qvf/win32/view_panel/title_bar_wnd.h"
#include "qvf/win32/view_panel/volume_bar_wnd.h"

#include <cstdio>
#include <ctime>

namespace {

// Turns a title-bar command, packed as a window id and a button state, into an action on that
// player window. OnTitleCommand tells the host first and then acts through the player library or
// one of two floating windows, which are made at their first use and kept for later ones.
// m_nStreamInfoWndID and m_nVolumeBarWndID name the window each of them serves, with -1 for none.
// OnTimer reads the first of these at every stream-information tick, so the overlay follows the
// window last asked for until HideStreamInfo kills its timer.
enum : UINT {
    TITLE_CMD_STREAM_INFO = 0x87C6,
    TITLE_CMD_SNAPSHOT = 0x87C7,
    TITLE_CMD_ROTATE = 0x87C9,
    TITLE_CMD_VOLUME = 0x87CB,
    TITLE_CMD_CLOSE = 0x87CC,
};
enum { STREAM_INFO_MS = 900, ICON_SOUND = 4, ICON_MUTED = 6 };

} // namespace

void CPanelWnd::OnTimer(UINT id)
{
    if (id == TIMER_MULTI_PLAYBACK)
        MultiPlayBackTick();
    else if (id == TIMER_STREAM_INFO)
        m_KvPlayer.GetMediaInfo(GetSessionIDByWinID(m_nStreamInfoWndID));
    else
        OnWatchTimer(id);
}

// The clock is read once, so the seconds and the milliseconds in the name belong to the same
// instant: 1700000000123456 microseconds give second 1700000000 and the suffix 123. Without an
// application object or a work root the path starts at the current directory.
std::string CPanelWnd::SnapShotPath(int id, int session)
{
    const int64_t micros = tbasic_get_system_time_micros();
    const std::time_t secs = static_cast<std::time_t>(micros / 1000000);
    std::tm local{};
    localtime_r(&secs, &local);
    const COrxAppManager *app = COrxAppManager::Instance();
    const char *root = app ? app->GetWorkRoot() : nullptr;
    char name[160];
    std::snprintf(name, sizeof name, "/SnapShots/WinID%d_SessionID%d_%d-%02d-%02d_%02d.%02d.%02d.%03d.jpg", id, session,
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>((micros / 1000) % 1000));
    return std::string(root ? root : ".") + name;
}

void CPanelWnd::HideStreamInfo()
{
    if (m_pStreamInfoWnd && m_pStreamInfoWnd->isVisible())
        m_pStreamInfoWnd->hide();
    KillTimer(TIMER_STREAM_INFO);
    setFocus(Qt::OtherFocusReason);
    m_nStreamInfoWndID = -1;
}

void CPanelWnd::HideVolumeBar()
{
    if (m_pVolumeBarWnd && m_pVolumeBarWnd->isVisible()) {
        m_pVolumeBarWnd->hide();
        setFocus(Qt::OtherFocusReason);
    }
    // Cleared even when the bar is already hidden; a flag left set would make the next click on
    // the same button count as a closing one.
    if (m_pVolumeBarWnd)
        m_pVolumeBarWnd->m_bClosedOnToggle = false;
    m_nVolumeBarWndID = -1;
}

void CPanelWnd::OnTitleCommand(UINT command, LPARAM lParam)
{
    // The high half of lParam is the window id, sign-extended through int16_t so that 0xFFFF
    // becomes -1; the low half is the button's state. 0x00030001 gives window 3 and state 1.
    const int id = static_cast<int16_t>((static_cast<uintptr_t>(lParam) >> 16) & 0xFFFF);
    const int state = static_cast<int>(lParam & 0xFFFF);
    PostToHost(command, static_cast<WPARAM>(id), static_cast<LPARAM>(state));
    CPlayerWnd *player = PlayerOf(id);
    switch (command) {
    case TITLE_CMD_STREAM_INFO:
        if (!m_pStreamInfoWnd) {
            m_pStreamInfoWnd.reset(new CStreamInfoWnd);
            if (!m_pStreamInfoWnd->Create(this))
                m_pStreamInfoWnd.reset();
        }
        if (m_pStreamInfoWnd) {
            if (player) {
                const QPoint at = player->mapToGlobal(QPoint(0, 0)) + QPoint(2, 24);
                m_pStreamInfoWnd->setGeometry(QRect(at, QSize(160, 210)));
            }
            m_pStreamInfoWnd->show();
            // On a change of window the overlay is blanked, or the former window's figures would
            // stay until new ones arrive.
            if (m_nStreamInfoWndID != id)
                m_pStreamInfoWnd->SetMediaInfo(CGetMediaInfoRsp());
        }
        m_nStreamInfoWndID = id;
        SetTimer(TIMER_STREAM_INFO, STREAM_INFO_MS);
        break;
    case TITLE_CMD_SNAPSHOT: {
        const int session = GetSessionIDByWinID(id);
        m_KvPlayer.SnapShot(session, SnapShotPath(id, session));
        break;
    }
    case TITLE_CMD_ROTATE:
        ORX_LOG_INFO("Set Rotate,Session:%d", GetSessionIDByWinID(id));
        m_KvPlayer.SetVideoRotate(GetSessionIDByWinID(id));
        break;
    case TITLE_CMD_VOLUME: {
        if (!m_pVolumeBarWnd) {
            m_pVolumeBarWnd.reset(new CVolumeBarWnd);
            m_pVolumeBarWnd->m_hIconSound[0] = m_hTitleIcon[ICON_SOUND];
            m_pVolumeBarWnd->m_hIconSound[1] = m_hTitleIcon[ICON_SOUND + 1];
            m_pVolumeBarWnd->m_hIconMute[0] = m_hTitleIcon[ICON_MUTED];
            m_pVolumeBarWnd->m_hIconMute[1] = m_hTitleIcon[ICON_MUTED + 1];
            if (!m_pVolumeBarWnd->Create(this)) {
                m_pVolumeBarWnd.reset();
                break;
            }
        }
        // A second click on the same window's button closes it (the press on the button may
        // have closed the popup already).
        if (m_nVolumeBarWndID == id && (m_pVolumeBarWnd->isVisible() || m_pVolumeBarWnd->m_bClosedOnToggle)) {
            HideVolumeBar();
            break;
        }
        if (!player)
            break;
        QRect button;
        player->m_TitleBar.GetVolumeButtonRect(button);
        // State, volume and place are set before show, so the bar never appears with another
        // window's values.
        m_pVolumeBarWnd->m_bSoundOn = !player->m_bMute;
        m_pVolumeBarWnd->repaint();
        m_pVolumeBarWnd->SetVolume(player->m_nVolume);
        // Both corners are inclusive: a button spanning x 100 to 119 with its bottom at 23 gives a
        // bar from x 99 to 120 and y 25 to 115.
        m_pVolumeBarWnd->setGeometry(QRect(QPoint(button.left() - 1, button.bottom() + 2),
                                           QPoint(button.right() + 1, button.bottom() + 92)));
        m_pVolumeBarWnd->m_rcToggle = button;
        m_pVolumeBarWnd->m_bClosedOnToggle = false;
        m_pVolumeBarWnd->show();
        m_pVolumeBarWnd->setFocus(Qt::OtherFocusReason);
        m_nVolumeBarWndID = id;
        break;
    }
    case TITLE_CMD_CLOSE:
        StopPlayByWinID(id);
        break;
    default:
        ORX_LOG_ERROR("Unknow msg type:%d", static_cast<int>(command));
        break;
    }
    // Runs for unknown commands too.
    if (command != TITLE_CMD_VOLUME)
        HideVolumeBar();
}
