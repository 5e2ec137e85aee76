// The panel's layouts: a code's arrangement of cells, its player windows made on demand and
// placed on integer pixel edges, picture-in-picture insets cut out of the window below,
// activation, maximising in place, swaps, and full screen on the monitor that holds the panel.
#include "qvf/win32/view_panel/panel_wnd.h"

#include "orx/log/orx_log.h"
#include "qvf/win32/view_panel/panel_shared.h"
#include "qvf/win32/view_panel/play_bar_dlg.h"
#include "qvf/win32/view_panel/player_wnd.h"
#include "qvf/win32/view_panel/progress_control.h"
#include "qvf/win32/view_panel/set_layout_on_bar_dlg.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Turns a layout code or a host's cell list into placed player windows, and keeps three orders in
// step: m_vecPlayerWnd and m_vecWndRect are indexed by screen position, while m_mapWndPos leads
// from a window id to its position. SetLayout decodes a code and hands it to SetLayoutInfo, which
// makes missing windows and ends in ResetLayout, the step that computes the geometry. Maximising
// and showing the play bar change a member and then run ResetLayout again. Swaps exchange windows
// between positions and leave the rectangles where they are. Full screen reparents the panel
// itself, with the render windows detached for the duration.
enum { MAX_GRID_SIDE = 16, PLAY_BAR_HEIGHT = 24, ESCAPE_MS = 20 };

typedef std::vector<OrxRect> Cells;

// Cells are in grid units with right and bottom exclusive. Their order is the screen position, so
// the cell listed first becomes position 0, the one window that can have insets cut out of it.
CLayoutInfo Arrangement(int columns, int rows, const Cells &cells)
{
    CLayoutInfo layout;
    layout.m_nColumns = columns;
    layout.m_nRows = rows;
    layout.m_listCells.assign(cells.begin(), cells.end());
    return layout;
}

// Cells run row by row: Grid(2, 2) puts position 1 at the top right and position 2 at the bottom
// left.
CLayoutInfo Grid(int columns, int rows)
{
    Cells cells;
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < columns; ++col)
            cells.push_back(OrxRect{col, row, col + 1, row + 1});
    return Arrangement(columns, rows, cells);
}

// The fixed arrangements of window counts 1 to 9 by variant.
CLayoutInfo Fixed(int count, int variant)
{
    switch (count) {
    case 1:
        return Grid(1, 1);
    case 2:
        // Picture in picture: the first cell fills the 6 x 6 grid and the second lies inside it in
        // a corner. UpdateFirstWindowRegion finds such cells by containment, so the large cell has
        // to stay first.
        if (variant == 1)
            return Arrangement(6, 6, {{0, 0, 6, 6}, {0, 5, 1, 6}});
        if (variant == 2)
            return Arrangement(6, 6, {{0, 0, 6, 6}, {5, 5, 6, 6}});
        return Arrangement(2, 2, {{0, 0, 1, 2}, {1, 0, 2, 2}});
    case 3:
        switch (variant) {
        case 1:
            return Arrangement(3, 2, {{0, 0, 1, 1}, {0, 1, 1, 2}, {1, 0, 3, 2}});
        case 2:
            return Arrangement(2, 3, {{0, 0, 2, 2}, {0, 2, 1, 3}, {1, 2, 2, 3}});
        case 3:
            return Arrangement(2, 3, {{0, 0, 1, 1}, {1, 0, 2, 1}, {0, 1, 2, 3}});
        case 4:
            return Arrangement(6, 6, {{0, 0, 6, 6}, {0, 5, 1, 6}, {5, 5, 6, 6}});
        default:
            return Arrangement(3, 2, {{0, 0, 2, 2}, {2, 0, 3, 1}, {2, 1, 3, 2}});
        }
    case 4:
        if (variant == 1)
            return Arrangement(4, 3, {{0, 0, 3, 3}, {3, 0, 4, 1}, {3, 1, 4, 2}, {3, 2, 4, 3}});
        return Grid(2, 2);
    case 5:
        return Arrangement(5, 4, {{0, 0, 4, 4}, {4, 0, 5, 1}, {4, 1, 5, 2}, {4, 2, 5, 3}, {4, 3, 5, 4}});
    case 6:
        if (variant == 1)
            return Arrangement(4, 3, {{0, 0, 2, 2}, {2, 0, 4, 2}, {0, 2, 1, 3}, {1, 2, 2, 3}, {2, 2, 3, 3}, {3, 2, 4, 3}});
        return Arrangement(3, 3, {{0, 0, 2, 2}, {2, 0, 3, 1}, {2, 1, 3, 2}, {0, 2, 1, 3}, {1, 2, 2, 3}, {2, 2, 3, 3}});
    // Counts 7 and 8 share one arrangement of eight cells, so a request for seven makes eight
    // windows.
    case 7:
    case 8:
        return Arrangement(4, 4, {{0, 0, 3, 3},
                                  {3, 0, 4, 1},
                                  {3, 1, 4, 2},
                                  {3, 2, 4, 3},
                                  {0, 3, 1, 4},
                                  {1, 3, 2, 4},
                                  {2, 3, 3, 4},
                                  {3, 3, 4, 4}});
    // MakeLayoutInfo passes counts 1 to 9 only, so nothing but 9 arrives here.
    default:  // 9
        if (variant == 1)
            return Arrangement(4, 3, {{0, 0, 2, 2},
                                      {2, 0, 3, 1},
                                      {3, 0, 4, 1},
                                      {2, 1, 3, 2},
                                      {3, 1, 4, 2},
                                      {0, 2, 1, 3},
                                      {1, 2, 2, 3},
                                      {2, 2, 3, 3},
                                      {3, 2, 4, 3}});
        return Grid(3, 3);
    }
}

// Equal rectangles count as contained, which is why the caller excludes a cell that equals the
// first one.
bool Contains(const QRect &outer, const QRect &inner)
{
    return inner.left() >= outer.left() && inner.top() >= outer.top() && inner.right() <= outer.right() &&
           inner.bottom() <= outer.bottom();
}

} // namespace

// The low byte is the window count and the next byte the variant: 0x0103 is three windows in
// variant 1. An unknown variant falls back to the count's default arrangement.
bool CPanelWnd::MakeLayoutInfo(int code, CLayoutInfo &layout)
{
    const int count = code & 0xFF;
    if (count >= 1 && count <= 9) {
        layout = Fixed(count, (code >> 8) & 0xFF);
        return true;
    }
    // Any other code is a window count for a square grid.
    int side = static_cast<int>(std::sqrt(static_cast<double>(code)));
    // Rounds the side up so that the grid holds at least the asked number: 10 has the root 3.16
    // and gives 4 x 4, while 16 stays at 4 x 4. Code 256 has a low byte of 0, so it comes here too
    // and gives 16 x 16.
    if (std::sqrt(static_cast<double>(code)) - side > 0.001)
        ++side;
    if (code < 1 || side > MAX_GRID_SIDE)
        return false;
    layout = Grid(side, side);
    return true;
}

// A refused code returns before the popup is touched, so the popup goes on marking the layout that
// is really in place.
void CPanelWnd::SetLayout(int code)
{
    ORX_LOG_INFO("SetLayout:%d", code);
    if (code < 1)
        return;
    CLayoutInfo layout;
    if (!MakeLayoutInfo(code, layout)) {
        ORX_LOG_WARNING("SetLayout:%d needs a grid above %d x %d windows, layout unchanged", code, MAX_GRID_SIDE,
                        MAX_GRID_SIDE);
        return;
    }
    SetLayoutInfo(layout);
    if (m_pPlayBar && m_pPlayBar->LayoutPopup()) {
        m_pPlayBar->LayoutPopup()->SetCurrentLayout(code);
        m_pPlayBar->m_nPopupButtonCount = m_pPlayBar->LayoutPopup()->ShownCount();
        m_pPlayBar->CloseLayoutPopup();
    }
}

void CPanelWnd::SetLayoutInfo(const CLayoutInfo &layout)
{
    ORX_LOG_INFO("Set layout in pannel:%p", static_cast<void *>(this));
    // A record from the host is bounded as the codes are: each cell is a window with an X window.
    if (layout.m_listCells.size() > size_t(MAX_GRID_SIDE * MAX_GRID_SIDE)) {
        ORX_LOG_WARNING("SetLayoutInfo: %zu cells are above %d windows, layout unchanged", layout.m_listCells.size(),
                        MAX_GRID_SIDE * MAX_GRID_SIDE);
        return;
    }
    // The caller may pass m_LayoutInfo itself to apply it again. The record is stored before the
    // window check, so a layout set ahead of the window's creation is kept.
    if (&layout != &m_LayoutInfo)
        m_LayoutInfo = layout;
    if (!IsWindow()) {
        ORX_LOG_INFO("Windows is not created,:%p", static_cast<void *>(this));
        return;
    }
    // A new layout ends maximising. This has to come before ResetLayout, which would otherwise
    // place just the maximised window and hide the rest.
    if (m_nMaximizeWndID >= 0) {
        PostToHost(WM_PANEL_MAXIMIZE_WND, WPARAM(m_nMaximizeWndID), 0);
        m_nMaximizeWndID = -1;
    }
    const int cells = CellCount();
    // Windows are added but not destroyed when a layout shrinks: the surplus is hidden, and ids
    // and positions stay valid for a later, larger layout.
    while (PlayerCount() < cells)
        NewPlayerWnd();
    for (int pos = 0; pos < PlayerCount(); ++pos)
        m_vecPlayerWnd[pos]->setVisible(pos < cells);
    // The active window must be a visible one. When its position falls outside the new layout, the
    // window at position 0 takes over and the host is told; with no cells there is no active
    // window.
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

// Places the play bar and the first CellCount() windows from the current members. It can be run at
// any time after a change of layout, size, play bar or maximised window.
void CPanelWnd::ResetLayout()
{
    QRect area = rect();
    if (m_bShowPlayBar) {
        area.setHeight(area.height() - PLAY_BAR_HEIGHT);
        if (m_pPlayBar) {
            m_pPlayBar->setGeometry(0, area.height(), width(), PLAY_BAR_HEIGHT);
            m_pPlayBar->show();
        }
    } else if (m_pPlayBar) {
        m_pPlayBar->hide();
    }
    m_rcVideoArea = area;
    const int cells = std::min(CellCount(), PlayerCount());
    while (static_cast<int>(m_vecWndRect.size()) < cells)
        m_vecWndRect.push_back(QRect());
    if (m_nMaximizeWndID >= 0) {
        for (int pos = 0; pos < cells; ++pos) {
            CPlayerWnd *player = m_vecPlayerWnd[pos];
            if (player->m_nWinID == m_nMaximizeWndID) {
                player->setGeometry(area);
                player->show();
                m_vecWndRect[pos] = area;
                if (pos == 0)
                    player->RemoveCutOutRegion();
            } else {
                player->hide();
                // The emptied rectangle makes the comparison below fail once maximising ends, and
                // that is what places and shows this window again.
                m_vecWndRect[pos] = QRect();
            }
        }
        return;
    }
    const int w = area.width(), h = area.height();
    const int columns = m_LayoutInfo.m_nColumns, rows = m_LayoutInfo.m_nRows;
    if (columns <= 0 || rows <= 0)
        return;
    int pos = 0;
    for (const OrxRect &cell : m_LayoutInfo.m_listCells) {
        if (pos >= cells)
            break;
        // Integer edges: neighbours share theirs exactly.
        const int left = cell.left * w / columns, top = cell.top * h / rows;
        // Each edge is computed from the grid line, not from a cell width, so rounding leaves no
        // gaps: 100 pixels in 3 columns have edges at 0, 33, 66 and 100, thus widths of 33, 33 and
        // 34.
        const QRect placed(left, top, cell.right * w / columns - left, cell.bottom * h / rows - top);
        if (m_vecWndRect[pos] != placed) {
            m_vecWndRect[pos] = placed;
            m_vecPlayerWnd[pos]->setGeometry(placed);
            m_vecPlayerWnd[pos]->show();
        }
        ++pos;
    }
    UpdateFirstWindowRegion();
}

// Cuts the cells that lie inside the first one out of the window at position 0, so that it does
// not cover them. Has to run after any change of m_vecWndRect or of the window at position 0; with
// no insets an earlier cut-out is removed.
void CPanelWnd::UpdateFirstWindowRegion()
{
    const int cells = std::min(CellCount(), PlayerCount());
    if (cells == 0)
        return;
    const QRect first = m_vecWndRect[0];
    std::vector<QRect> insets;
    for (int pos = 1; pos < cells; ++pos) {
        const QRect r = m_vecWndRect[pos];
        // Insets are moved into the first window's own coordinates: with that window at (10, 20),
        // an inset at (110, 220) is cut at (100, 200). Empty rectangles of hidden windows are
        // skipped.
        if (!r.isEmpty() && r != first && Contains(first, r))
            insets.push_back(r.translated(-first.topLeft()));
    }
    if (insets.empty())
        m_vecPlayerWnd[0]->RemoveCutOutRegion();
    else
        m_vecPlayerWnd[0]->SetCutOutRegion(insets);
}

void CPanelWnd::SetActiveWndID(int id)
{
    if (id < 0 || id >= PlayerCount() || id == m_nActiveWndID)
        return;
    const int pos = GetScreenIDByWinID(id);
    // A window beyond the layout's cells is hidden and cannot become active.
    if (pos < 0 || pos >= CellCount())
        return;
    if (CPlayerWnd *old = PlayerOf(m_nActiveWndID))
        old->SetActive(false);
    CPlayerWnd *player = PlayerOf(id);
    player->SetActive(true);
    m_nActiveWndID = id;
    // The host gets the screen position in wParam and the window id in lParam; the two differ
    // after a swap.
    PostToHost(WM_PANEL_ACTIVE_WND, WPARAM(pos), id);
    // The play bar shows the new window's session.
    if (MultiPlayBackRuns() || m_bHostPlayControl || !m_pPlayBar)
        return;
    const int session = player->m_nSessionID;
    auto paused = m_mapPlayBackPause.find(session);
    // An entry in m_mapPlayBackPause marks a recorded playback; an end or played time not yet
    // known is shown as 0.
    if (paused != m_mapPlayBackPause.end()) {
        auto end = m_mapPlayBackEndTime.find(session);
        auto played = m_mapPlayBackTime.find(session);
        m_pPlayBar->SetProgress(end == m_mapPlayBackEndTime.end() ? 0 : end->second,
                                played == m_mapPlayBackTime.end() ? 0 : played->second);
        m_pPlayBar->SetPauseState(paused->second);
        return;
    }
    // Without a recorded playback the bar gets a total of 0 and the paused state. A slider the
    // user is dragging is left alone.
    CProgressControl *progress = m_pPlayBar->Progress();
    if (progress && !progress->m_bDragging) {
        auto played = m_mapPlayBackTime.find(session);
        progress->m_dPos = played == m_mapPlayBackTime.end() ? 0 : played->second;
        progress->m_nTotal = 0;
        progress->m_nNotifyMsg = CProgressControl::WM_PROGRESS_SEEK;
        progress->repaint();
    }
    m_pPlayBar->SetPauseState(true);
}

// m_nMaximizeWndID is set before ResetLayout because the placement reads it, and the host hears of
// the change after it is done. A request to restore a window that is not the maximised one does
// nothing.
void CPanelWnd::SetMaximizeWndID(int id, bool maximize)
{
    if (id < 0 || id >= PlayerCount())
        return;
    if (maximize) {
        if (id == m_nMaximizeWndID || GetScreenIDByWinID(id) >= CellCount())
            return;
        m_nMaximizeWndID = id;
        ResetLayout();
        PostToHost(WM_PANEL_MAXIMIZE_WND, WPARAM(id), 1);
        return;
    }
    if (id != m_nMaximizeWndID)
        return;
    m_nMaximizeWndID = -1;
    ResetLayout();
    PostToHost(WM_PANEL_MAXIMIZE_WND, WPARAM(id), 0);
}

void CPanelWnd::SwapPlayerWndByScreenID(int posA, int posB)
{
    if (posA == posB || posA < 0 || posB < 0 || posA >= PlayerCount() || posB >= PlayerCount())
        return;
    // The rectangle list grows in ResetLayout up to the cell count only, so positions of hidden
    // windows may have no entry yet.
    while (static_cast<int>(m_vecWndRect.size()) <= std::max(posA, posB))
        m_vecWndRect.push_back(QRect());
    // The windows trade places in the list while each rectangle stays with its position, so each
    // window takes the other's geometry.
    std::swap(m_vecPlayerWnd[posA], m_vecPlayerWnd[posB]);
    CPlayerWnd *a = m_vecPlayerWnd[posA];
    CPlayerWnd *b = m_vecPlayerWnd[posB];
    a->setGeometry(m_vecWndRect[posA]);
    b->setGeometry(m_vecWndRect[posB]);
    for (CPlayerWnd *player : {a, b})
        if (!player->m_bPlaying)
            player->repaint();
    m_mapWndPos[a->m_nWinID] = posA;
    m_mapWndPos[b->m_nWinID] = posB;
    UpdateFirstWindowRegion();
    // UpdateFirstWindowRegion looks after position 0 alone; a window that has just left it would
    // keep its holes without this.
    if (posA != 0)
        a->RemoveCutOutRegion();
    if (posB != 0)
        b->RemoveCutOutRegion();
    // The active id does not change in a swap, but its screen position does, so the host is sent
    // the new pair.
    if (m_nActiveWndID == a->m_nWinID || m_nActiveWndID == b->m_nWinID)
        PostToHost(WM_PANEL_ACTIVE_WND, WPARAM(GetScreenIDByWinID(m_nActiveWndID)), m_nActiveWndID);
    PostToHost(WM_PANEL_SWAP_WND, WPARAM(posA), posB);
}

void CPanelWnd::SwapPlayerWndByWinID(int idA, int idB)
{
    if (idA == idB || idA < 0 || idB < 0 || idA >= PlayerCount() || idB >= PlayerCount())
        return;
    SwapPlayerWndByScreenID(GetScreenIDByWinID(idA), GetScreenIDByWinID(idB));
}

// Picks the monitor with the largest overlap, and by distance only when none overlaps. With
// monitors at x 0 to 1919 and 1920 to 3839, a panel at x 1800 to 2299 has 120 columns on the first
// and 380 on the second, so the second wins. An empty list gives -1.
int CPanelWnd::NearestMonitor(const QRect &rect, const QList<QRect> &monitors, int own)
{
    int best = -1;
    qint64 bestOverlap = 0, bestDistance = 0, ownOverlap = -1, ownDistance = 0;
    for (int i = 0; i < monitors.size(); ++i) {
        const QRect common = monitors[i] & rect;
        const qint64 overlap = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        // Distance between the two rectangles (0 when they touch or overlap), squared.
        const QRect &m = monitors[i];
        const qint64 dx = std::max({0, m.left() - rect.right(), rect.left() - m.right()});
        const qint64 dy = std::max({0, m.top() - rect.bottom(), rect.top() - m.bottom()});
        const qint64 distance = dx * dx + dy * dy;
        if (i == own) {
            ownOverlap = overlap;
            ownDistance = distance;
        }
        if (best < 0 || overlap > bestOverlap || (overlap == 0 && bestOverlap == 0 && distance < bestDistance)) {
            best = i;
            bestOverlap = overlap;
            bestDistance = distance;
        }
    }
    // A tie goes to the monitor the window is on already. With own at -1, ownOverlap stays -1 and
    // cannot equal the best, so the first of the tied ones is returned.
    if (ownOverlap == bestOverlap && (bestOverlap > 0 || ownDistance == bestDistance))
        return own;
    return best;
}

QScreen *CPanelWnd::NearestScreen(const QRect &rect) const
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    QList<QRect> monitors;
    for (QScreen *s : screens)
        monitors.push_back(s->geometry());
    // The native window may not exist yet; own is then -1 and ties have no preferred screen.
    const QWindow *top = window()->windowHandle();
    const int nearest = NearestMonitor(rect, monitors, top ? screens.indexOf(top->screen()) : -1);
    return nearest >= 0 ? screens[nearest] : nullptr;
}

void CPanelWnd::SetFullScreen(bool full, bool updatePlayBar)
{
    if (full == m_bFullScreen)
        return;
    // The render windows live inside the X window of the panel's top-level, which changes:
    // they wait on the screen meanwhile and go into the new one after.
    for (CPlayerWnd *player : m_vecPlayerWnd)
        player->Render().Detach();
    if (full) {
        QWidget *host = parentWidget();
        // The geometry relative to the parent and the global position below are both read before
        // setParent, which changes what they mean.
        m_rcRestore = geometry();
        setFocus(Qt::OtherFocusReason);
        const QRect former(mapToGlobal(QPoint(0, 0)), size());
        QScreen *screen = NearestScreen(former);
        if (!screen) {
            ORX_LOG_INFO("GetMonitorInfo Err:%d.", 0);
            screen = QGuiApplication::primaryScreen();
        }
        const QRect monitor = screen->geometry(), work = screen->availableGeometry();
        ORX_LOG_INFO("GetMonitorInfo.%d", QGuiApplication::screens().indexOf(screen));
        ORX_LOG_INFO("GetMonitorInfo Success.%d-%d-%d-%d||%d-%d-%d-%d||%d", monitor.left(), monitor.top(),
                     monitor.right() + 1, monitor.bottom() + 1, work.left(), work.top(), work.right() + 1,
                     work.bottom() + 1, screen == QGuiApplication::primaryScreen() ? 1 : 0);
        if (screen != QGuiApplication::primaryScreen())
            ORX_LOG_INFO("GetMonitorInfo 1111.");
        ORX_LOG_INFO("GetMonitorInfo:%d_%d_%d_%d.", monitor.left(), monitor.top(), monitor.right() + 1,
                     monitor.bottom() + 1);
        m_pFullScreenHost = host;
        setParent(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setGeometry(monitor);
        // setParent hides a widget, so it has to be shown again here and on the way back.
        show();
        // Where screens overlap the geometry alone does not say which one the panel fills.
        if (windowHandle())
            windowHandle()->setScreen(screen);
        for (CPlayerWnd *player : m_vecPlayerWnd)
            player->m_InfoBar.m_bTopMost = true;
        SetTimer(TIMER_FULLSCREEN_ESC, ESCAPE_MS);
    } else {
        QWidget *host = m_pFullScreenHost;
        setParent(host, Qt::Widget);
        setGeometry(m_rcRestore);
        show();
        for (CPlayerWnd *player : m_vecPlayerWnd)
            player->m_InfoBar.m_bTopMost = false;
        if (host)
            host->update();
        KillTimer(TIMER_FULLSCREEN_ESC);
    }
    m_bFullScreen = full;
    // Comes after the reparenting in both directions, when the top-level window the render windows
    // go into is settled.
    for (CPlayerWnd *player : m_vecPlayerWnd)
        player->Render().Follow();
    // The play bar's own button passes false from OnChildMsg; other callers can have the bar's
    // state brought in line.
    if (updatePlayBar && m_pPlayBar)
        m_pPlayBar->SetFullScreenState(full);
}

// The bar is made at its first showing and later just hidden. The rectangle given at creation is a
// placeholder, since ResetLayout places the bar and gives or takes the 24 pixels of the video
// area.
void CPanelWnd::ShowPlayBar(bool show)
{
    m_bShowPlayBar = show;
    if (show && !m_pPlayBar) {
        m_pPlayBar.reset(new CPlayBarDlg);
        m_pPlayBar->CreateEx(this, QStringLiteral("PlayerBar"), QRect(0, 0, 100, 100));
    }
    ResetLayout();
}

void CPanelWnd::ShowProgressBar(bool show)
{
    if (!m_pPlayBar)
        return;
    m_pPlayBar->m_bShowProgress = show;
    if (CProgressControl *progress = m_pPlayBar->Progress())
        progress->setVisible(show);
}

// Buttons are numbered 1 to 4; other numbers are ignored and so add no entries to the map.
void CPanelWnd::ShowPlayBarBtn(int button, bool show)
{
    if (!m_pPlayBar || button < 1 || button > 4)
        return;
    m_pPlayBar->m_mapButtonVisible[button] = show;
    m_pPlayBar->RecalcButtons();
    m_pPlayBar->repaint();
}

void CPanelWnd::UpdateMultiFileProcessBar(int position, int total)
{
    if (!m_pPlayBar)
        return;
    CProgressControl *progress = m_pPlayBar->Progress();
    if (!progress || progress->m_bDragging)
        return;
    progress->m_dPos = position;
    // A negative total keeps the present one and moves the position alone. Nothing changes while
    // the user drags the slider.
    if (total >= 0)
        progress->m_nTotal = total;
    progress->repaint();
}

void CPanelWnd::SetPlayBarStretchType(int type)
{
    if (m_pPlayBar)
        m_pPlayBar->SetStretchType(type);
}
