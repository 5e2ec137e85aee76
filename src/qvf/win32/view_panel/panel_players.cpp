// The panel's player windows: made with their title-bar buttons, found by id, position and
// session, and given the host's per-window settings. Ids and positions from the host are checked
// before any look-up.
#include "qvf/win32/view_panel/panel_wnd.h"

#include "orx/orx_appmanager.h"
#include "qvf/win32/view_panel/panel_shared.h"
#include "qvf/win32/view_panel/player_wnd.h"

#include <QString>

#include <algorithm>

namespace {

// Node type whose player windows get no stream-information button.
constexpr int16_t kNoStreamInfoNodeType = 1401;

// The title-bar commands of the panel's own buttons and the icon pairs they show (indexes into
// m_hTitleIcon).
enum : int {
    CMD_STREAM_INFO = 0x87C6,
    CMD_SNAPSHOT = 0x87C7,
    CMD_ROTATE = 0x87C9,
    CMD_VOLUME = 0x87CB,
    CMD_CLOSE = 0x87CC,
};
// Each value is the index of a button's normal picture, with the pressed one right after it:
// ICON_MUTED uses 6 and 7. A new pair must therefore start at an even index, 12 being the next.
enum { ICON_INFO = 0, ICON_CLOSE = 2, ICON_SOUND = 4, ICON_MUTED = 6, ICON_SNAPSHOT = 8, ICON_ROTATE = 10 };

} // namespace

// The id is the number of windows so far, so ids run from 0 without gaps and a new window starts
// at the position equal to its id. GetScreenIDByWinID relies on this for its range check.
CPlayerWnd *CPanelWnd::NewPlayerWnd()
{
    const int id = PlayerCount();
    auto *player = new CPlayerWnd;
    ++g_nPlayerWndCount;
    // The window is in the list, with its position and id set, before Create runs, so look-ups
    // during creation already find it.
    m_vecPlayerWnd.push_back(player);
    m_mapWndPos[id] = id;
    player->m_nWinID = id;
    player->Create(this, QString::asprintf("KVPlayerWnd%02d", id).left(31), QRect(0, 0, 100, 100));
    CTitleBarWnd &bar = player->m_TitleBar;
    const COrxAppManager *app = COrxAppManager::Instance();
    // Without an application manager the node type is unknown, and the button is added.
    if (!app || app->GetNodeType() != kNoStreamInfoNodeType)
        bar.AddButton(0, CMD_STREAM_INFO, m_hTitleIcon[ICON_INFO], m_hTitleIcon[ICON_INFO + 1], false);
    // Follows the last ShowPlayerTitleBarButton call for all windows, so windows made later agree
    // with those already there.
    if (m_bShowVolumeButton) {
        const int volume = player->m_bMute ? ICON_MUTED : ICON_SOUND;
        bar.AddButton(5, CMD_VOLUME, m_hTitleIcon[volume], m_hTitleIcon[volume + 1], false);
    }
    bar.AddButton(2, CMD_SNAPSHOT, m_hTitleIcon[ICON_SNAPSHOT], m_hTitleIcon[ICON_SNAPSHOT + 1], false);
    bar.AddButton(6, CMD_ROTATE, m_hTitleIcon[ICON_ROTATE], m_hTitleIcon[ICON_ROTATE + 1], false);
    bar.AddButton(1, CMD_CLOSE, m_hTitleIcon[ICON_CLOSE], m_hTitleIcon[ICON_CLOSE + 1], false);
    return player;
}

// Goes from id to position to window, since m_vecPlayerWnd is ordered by position. Null for an id
// that is out of range or has no position; the setters below then do nothing.
CPlayerWnd *CPanelWnd::PlayerOf(int id) const
{
    const int pos = GetScreenIDByWinID(id);
    return pos < 0 ? nullptr : m_vecPlayerWnd[pos];
}

HWND CPanelWnd::GetPlayerWnd(int id) const
{
    CPlayerWnd *player = PlayerOf(id);
    return player ? player->GetSafeHwnd() : 0;
}

int CPanelWnd::GetSessionIDByWinID(int id) const
{
    CPlayerWnd *player = PlayerOf(id);
    return player ? player->m_nSessionID : -1;
}

std::string CPanelWnd::GetServiceUrlByWinID(int id) const
{
    CPlayerWnd *player = PlayerOf(id);
    return player ? player->GetServiceUrl() : std::string();
}

// Walks the windows in order of position and takes the first match. The play handlers read -1 as a
// session whose window is gone or was released.
int CPanelWnd::GetWinIDBySessionID(int session) const
{
    for (CPlayerWnd *player : m_vecPlayerWnd)
        if (player->m_nSessionID == session)
            return player->m_nWinID;
    return -1;
}

int CPanelWnd::GetWinIDByScreenID(int pos) const
{
    if (pos < 0 || pos >= PlayerCount())
        return -1;
    return m_vecPlayerWnd[pos]->m_nWinID;
}

int CPanelWnd::GetScreenIDByWinID(long id) const
{
    // The range is checked on the long value, so the cast to int below cannot cut off a larger
    // number and hit a wrong window.
    if (id < 0 || id >= PlayerCount())
        return -1;
    auto it = m_mapWndPos.find(static_cast<int>(id));
    return it == m_mapWndPos.end() ? -1 : it->second;
}

void CPanelWnd::SetWndSession(int id, int session)
{
    if (CPlayerWnd *player = PlayerOf(id))
        player->SetSessionID(session);
}

void CPanelWnd::SetServiceUrl(int id, const std::string &url)
{
    if (CPlayerWnd *player = PlayerOf(id))
        player->m_strServiceUrl = url;
}

bool CPanelWnd::StopPlayByWinID(int id)
{
    // Only an explicit id of -1 stops everything.
    if (id == -1)
        return StopPlayBySessionID(-1);
    CPlayerWnd *player = PlayerOf(id);
    // An idle window must end here: its session of -1 passed on to StopPlayBySessionID would stop
    // all windows.
    if (!player || player->m_nSessionID < 1)
        return false;
    return StopPlayBySessionID(player->m_nSessionID);
}

void CPanelWnd::SetWindowClickMode(int id, int mode)
{
    if (CPlayerWnd *player = PlayerOf(id))
        player->m_nClickMode = mode;
}

void CPanelWnd::ShowPlayerTitleBar(int id, bool show)
{
    if (CPlayerWnd *player = PlayerOf(id))
        player->m_bShowTitleBar = show;
}

// Takes a position, not a window id as its neighbours do, so it indexes the list directly after
// its own range check.
void CPanelWnd::AddPlayerTitleButton(int pos, int button, int command, HICON normal, HICON pressed, bool toggle)
{
    if (pos >= 0 && pos < PlayerCount())
        m_vecPlayerWnd[pos]->m_TitleBar.AddButton(button, command, normal, pressed, toggle);
}

void CPanelWnd::SetWndOverlayText(int id, const char *text)
{
    if (CPlayerWnd *player = PlayerOf(id))
        player->SetOverlayText(text);
}

void CPanelWnd::SetWndOverlayTextFont(int id, const char *face, int size, int colour)
{
    if (CPlayerWnd *player = PlayerOf(id))
        player->SetOverlayTextFont(face, size, colour);
}

void CPanelWnd::SetCapturePreviewWndID(int id, int captureId)
{
    // Stored before the early return, so that a new capture in the same window is still noted.
    m_nCapturePreviewCaptureID = captureId;
    if (id == m_nCapturePreviewWndID)
        return;
    if (CPlayerWnd *old = PlayerOf(m_nCapturePreviewWndID))
        old->SetCapturePreview(false);
    // An unknown id becomes -1, for which PlayerOf gives null; such a call therefore just ends the
    // old preview.
    m_nCapturePreviewWndID = PlayerOf(id) ? id : -1;
    if (CPlayerWnd *now = PlayerOf(m_nCapturePreviewWndID))
        now->SetCapturePreview(true);
}

// ---- appearance: the drawing objects are the process's (every panel paints with them), but
// only this panel's windows are repainted at once.

void CPanelWnd::RepaintLayoutWindows()
{
    // The layout may have more cells than there are windows, or fewer. With 9 windows and 4 cells
    // only the first 4 are repainted.
    const int cells = std::min(CellCount(), PlayerCount());
    for (int pos = 0; pos < cells; ++pos)
        m_vecPlayerWnd[pos]->update();
}

void CPanelWnd::SetPlayerBackgroundColor(COLORREF colour)
{
    PanelShared().m_playerBackground = QBrush(wndmsg::ColorOf(colour));
    PanelShared().m_bBrushes = true;
    RepaintLayoutWindows();
}

void CPanelWnd::SetPlayerBorderColor(COLORREF colour)
{
    PanelShared().m_border = QPen(wndmsg::ColorOf(colour), 1);
    PanelShared().m_bBorderPen = true;
    RepaintLayoutWindows();
}

void CPanelWnd::SetActivePlayerBorderColor(COLORREF colour)
{
    PanelShared().m_activeBorder = QPen(wndmsg::ColorOf(colour), 1);
    PanelShared().m_bActivePen = true;
    // Only the active window is drawn with this pen, so no other needs a repaint.
    if (m_nActiveWndID < 0)
        return;
    if (CPlayerWnd *active = PlayerOf(m_nActiveWndID))
        active->update();
}

void CPanelWnd::RefreshBgPic()
{
    // Relative to the process's current folder, as at the first panel's construction.
    QImage picture;
    // If the file cannot be loaded, the empty picture replaces the old background instead of
    // leaving it in place.
    if (!picture.load(QStringLiteral("image/bg.png")))
        picture = QImage();
    PanelShared().m_background = picture;
    RepaintLayoutWindows();
}

void CPanelWnd::ShowPlayerTitleBarButton(int id, int button, bool show)
{
    if (id == -1) {
        // The windows are handled one by one through the same method. Only the volume button's
        // state is also remembered, for NewPlayerWnd to use.
        for (int each = 0; each < PlayerCount(); ++each)
            ShowPlayerTitleBarButton(each, button, show);
        if (button == CTitleBarWnd::VOLUME_BUTTON)
            m_bShowVolumeButton = show;
        return;
    }
    CPlayerWnd *player = PlayerOf(id);
    if (!player)
        return;
    CTitleBarWnd &bar = player->m_TitleBar;
    // Shows at the bar's next layout or paint.
    if (bar.m_mapCommand.count(button))
        bar.m_mapVisible[button] = show;
}

void CPanelWnd::SetWndTitleText(int id, const std::string &title)
{
    if (CPlayerWnd *player = PlayerOf(id)) {
        // The title is read as UTF-8 and ends at the first null character, even if the string goes
        // on.
        player->m_TitleBar.m_strTitle = QString::fromUtf8(title.c_str());
        player->m_TitleBar.update();
    }
}

void CPanelWnd::SetWndMute(int id, bool muted)
{
    CPlayerWnd *player = PlayerOf(id);
    if (!player)
        return;
    player->m_bMute = muted;
    // Picks the first picture of the pair: 6 and 7 when muted, 4 and 5 otherwise, as NewPlayerWnd
    // does for a new button.
    const int icons = muted ? ICON_MUTED : ICON_SOUND;
    player->m_TitleBar.SetVolumeButtonIcons(m_hTitleIcon[icons], m_hTitleIcon[icons + 1]);
}
