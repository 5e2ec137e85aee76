// The panel's layouts: player windows made on demand, placed in the cells of the current layout,
// and activated. Layout codes give square grids of equal cells for now (the code's count of
// windows, rounded up to a square, at most 16 x 16).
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
    while (PlayerCount() < cells)
        NewPlayerWnd();
    for (int pos = 0; pos < PlayerCount(); ++pos)
        m_vecPlayerWnd[pos]->setVisible(pos < cells);
    if (m_nActiveWndID >= 0 && GetScreenIDByWinID(m_nActiveWndID) >= cells) {
        if (CPlayerWnd *old = PlayerOf(m_nActiveWndID))
            old->SetActive(false);
        m_nActiveWndID = -1;
        if (cells > 0) {
            CPlayerWnd *first = m_vecPlayerWnd[0];
            m_nActiveWndID = first->m_nWinID;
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

