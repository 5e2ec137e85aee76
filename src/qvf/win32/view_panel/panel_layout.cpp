// The panel's player windows: made on demand, placed in the cells of the current layout, found
// by id, position and session, and activated. Layout codes give square grids of equal cells
// for now (the code's count of windows, rounded up to a square, at most 16 x 16).
#include "qvf/win32/view_panel/panel_wnd.h"

#include "orx/log/orx_log.h"
#include "qvf/win32/view_panel/panel_shared.h"
#include "qvf/win32/view_panel/player_wnd.h"

#include <QString>

#include <cmath>

namespace {

enum { MAX_GRID_SIDE = 16 };

} // namespace

void CPanelWnd::SetLayout(int code)
{
    ORX_LOG_INFO("SetLayout:%d", code);
    if (code < 1)
        return;
    int side = 1;
    while (side * side < code && side <= MAX_GRID_SIDE)
        ++side;
    if (side > MAX_GRID_SIDE) {
        ORX_LOG_WARNING("SetLayout:%d needs more than %d x %d windows, layout unchanged", code, MAX_GRID_SIDE,
                        MAX_GRID_SIDE);
        return;
    }
    CLayoutInfo layout;
    layout.m_nColumns = side;
    layout.m_nRows = side;
    for (int row = 0; row < side; ++row)
        for (int col = 0; col < side; ++col)
            layout.m_listCells.push_back(OrxRect{col, row, col + 1, row + 1});
    SetLayoutInfo(layout);
}

void CPanelWnd::SetLayoutInfo(const CLayoutInfo &layout)
{
    ORX_LOG_INFO("Set layout in pannel:%p", static_cast<void *>(this));
    if (&layout != &m_LayoutInfo)
        m_LayoutInfo = layout;
    if (!IsWindow()) {
        ORX_LOG_INFO("Windows is not created,:%p", static_cast<void *>(this));
        return;
    }
    const int cells = static_cast<int>(m_LayoutInfo.m_listCells.size());
    while (PlayerCount() < cells) {
        const int id = PlayerCount();
        auto *player = new CPlayerWnd;
        ++g_nPlayerWndCount;
        m_vecPlayerWnd.push_back(player);
        m_mapWndPos[id] = id;
        player->SetWndID(id);
        player->CreateEx(this, QString::asprintf("KVPlayerWnd%02d", id), QRect(0, 0, 100, 100));
    }
    for (int pos = 0; pos < PlayerCount(); ++pos)
        m_vecPlayerWnd[pos]->setVisible(pos < cells);
    if (m_nActiveWndID >= 0 && GetScreenIDByWinID(m_nActiveWndID) >= cells) {
        if (CPlayerWnd *old = PlayerOf(m_nActiveWndID))
            old->SetActive(false);
        m_nActiveWndID = -1;
        if (cells > 0) {
            CPlayerWnd *first = m_vecPlayerWnd[0];
            m_nActiveWndID = first->GetWndID();
            first->SetActive(true);
            PostToHost(WM_PANEL_ACTIVE_WND, 0, m_nActiveWndID);
        }
    }
    ResetLayout();
}

void CPanelWnd::ResetLayout()
{
    m_rcVideoArea = rect();
    const int columns = m_LayoutInfo.m_nColumns;
    const int rows = m_LayoutInfo.m_nRows;
    if (columns <= 0 || rows <= 0)
        return;
    const int w = m_rcVideoArea.width();
    const int h = m_rcVideoArea.height();
    int pos = 0;
    for (const OrxRect &cell : m_LayoutInfo.m_listCells) {
        if (pos >= PlayerCount())
            break;
        const int left = cell.left * w / columns;
        const int top = cell.top * h / rows;
        const QRect placed(left, top, cell.right * w / columns - left, cell.bottom * h / rows - top);
        if (pos >= static_cast<int>(m_vecWndRect.size()))
            m_vecWndRect.push_back(QRect());
        if (m_vecWndRect[pos] != placed) {
            m_vecWndRect[pos] = placed;
            m_vecPlayerWnd[pos]->setGeometry(placed);
        }
        ++pos;
    }
}

void CPanelWnd::SetActiveWndID(int id)
{
    if (id < 0 || id >= PlayerCount() || id == m_nActiveWndID)
        return;
    const int pos = GetScreenIDByWinID(id);
    if (pos < 0 || pos >= static_cast<int>(m_LayoutInfo.m_listCells.size()))
        return;
    if (CPlayerWnd *old = PlayerOf(m_nActiveWndID))
        old->SetActive(false);
    PlayerOf(id)->SetActive(true);
    m_nActiveWndID = id;
    PostToHost(WM_PANEL_ACTIVE_WND, static_cast<WPARAM>(pos), id);
}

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
    return player ? player->GetSessionID() : -1;
}

std::string CPanelWnd::GetServiceUrlByWinID(int id) const
{
    CPlayerWnd *player = PlayerOf(id);
    return player ? player->GetServiceUrl() : std::string();
}

int CPanelWnd::GetWinIDBySessionID(int session) const
{
    for (CPlayerWnd *player : m_vecPlayerWnd)
        if (player->GetSessionID() == session)
            return player->GetWndID();
    return -1;
}

int CPanelWnd::GetWinIDByScreenID(int pos) const
{
    if (pos < 0 || pos >= PlayerCount())
        return -1;
    return m_vecPlayerWnd[pos]->GetWndID();
}

int CPanelWnd::GetScreenIDByWinID(long id) const
{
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
        player->SetServiceUrl(url);
}

bool CPanelWnd::StopPlayByWinID(int id)
{
    if (id == -1)
        return StopPlayBySessionID(-1);
    CPlayerWnd *player = PlayerOf(id);
    if (!player || player->GetSessionID() < 1)
        return false;
    return StopPlayBySessionID(player->GetSessionID());
}
