/*
 * Floats a strip of icon buttons and a title over a player window and reports clicks to it by
 * posted messages. AddButton fills maps keyed by button id, LayoutButtons turns them into
 * rectangles, and painting and hit testing both read those rectangles. Show decides from the
 * cursor and the windows on screen whether the bar may be visible; while it is, a timer calls Show
 * again, which moves or hides it. g_pShownBar links the bars of the process, so that showing one
 * hides the previous one.
 */
#include "qvf/win32/view_panel/title_bar_wnd.h"

#include "qvf/win32/view_panel/panel_shared.h"

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>

namespace {

QPointer<CTitleBarWnd> g_pShownBar;  // at most one bar of the process is shown

const double kOpacity = 180.0 / 255.0;

// The owner's window rectangle on the screen.
QRect ScreenRect(const QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

} // namespace

CTitleBarWnd::CTitleBarWnd() {}

CTitleBarWnd::~CTitleBarWnd()
{
    if (g_pShownBar == this)
        g_pShownBar = nullptr;
    DestroyWindow();
}

CTitleBarWnd *CTitleBarWnd::ShownBar() { return g_pShownBar; }

bool CTitleBarWnd::Create(CWndQ *owner)
{
    if (!owner)
        return false;
    m_pParent = owner;
    m_hParentWnd = owner->GetSafeHwnd();
    // The index becomes part of the window name, so m_nIndex has to be set before this call: 3
    // gives KVTitleBarWnd03, and the default gives KVTitleBarWnd-1.
    const QString name = m_nIndex < 0 ? QString("KVTitleBarWnd%1").arg(m_nIndex)
                                       : QString::asprintf("KVTitleBarWnd%02d", m_nIndex);
    if (!CreatePopup(owner, name, QRect(0, 0, 10, 10)))
        return false;
    setWindowOpacity(kOpacity);
    return true;
}

void CTitleBarWnd::AddButton(int id, int command, HICON icon1, HICON icon2, bool toggle)
{
    // Id 0 goes to the front, id 1 to the end, and other ids directly behind the first entry.
    // Adding 0, 1, 5, 6 in turn gives the order 0, 6, 5, 1.
    if (m_vecButtonID.empty() || id == 0)
        m_vecButtonID.insert(m_vecButtonID.begin(), id);
    else if (id == 1)
        m_vecButtonID.push_back(id);
    else
        m_vecButtonID.insert(m_vecButtonID.begin() + 1, id);
    m_mapCommand[id] = command;
    m_mapVisible[id] = true;
    m_mapToggle[id] = toggle;
    m_mapState[id] = false;
    m_mapIcon1[id] = icon1;
    m_mapIcon2[id] = icon2;
}

void CTitleBarWnd::LayoutButtons()
{
    const int w = width(), h = height();
    // GDI edges: left, top, right, bottom (right and bottom exclusive).
    int textLeft = 0, textRight = w;
    // The first slot is a square at the right end: a bar of 300 x 24 gives x 278 to 298 and y 2 to
    // 22.
    int slotLeft = w - h + 2, slotTop = 2, slotRight = w - 2, slotBottom = h - 2;
    const int slotHeight = slotBottom - slotTop;
    // Walks from the last button to the first, so slots fill from the right edge leftwards, 24
    // pixels apart. A hidden button uses no slot and the others close up; button 0 has its fixed
    // place at the left.
    for (auto it = m_vecButtonID.rbegin(); it != m_vecButtonID.rend(); ++it) {
        const int id = *it;
        if (!m_mapVisible[id]) {
            m_mapRect[id] = QRect();
        } else if (id == 0) {
            m_mapRect[id] = QRect(4, slotTop, slotHeight, slotHeight);
            textLeft = 4 + slotHeight + 2;
        } else {
            // A slot that would start left of x = 24 gets an empty rectangle, which keeps the
            // button from being drawn or hit.
            m_mapRect[id] = slotLeft >= 24 ? QRect(slotLeft, slotTop, slotRight - slotLeft, slotHeight) : QRect();
            textRight = slotLeft - 2;
            slotLeft -= 24;
            slotRight -= 24;
        }
    }
    // With button 0 and two more on a 300 x 24 bar, the title runs from 26 to 252. On a narrow bar
    // the width can fall below zero; OnPaint draws the title only above 80 pixels.
    m_rcText = QRect(textLeft, 0, textRight - textLeft, h);
    update();
}

void CTitleBarWnd::OnSize(int, int) { LayoutButtons(); }

HICON CTitleBarWnd::IconOf(int id, bool pressed) const
{
    // Uses count and at because operator[] would insert missing ids and cannot be called in a
    // const method.
    const bool on = m_mapToggle.count(id) && m_mapToggle.at(id) && m_mapState.count(id) && m_mapState.at(id);
    // Pressed shows the other icon of the pair.
    const bool second = pressed ? !on : on;
    const std::map<int, HICON> &icons = second ? m_mapIcon2 : m_mapIcon1;
    auto it = icons.find(id);
    return it == icons.end() ? nullptr : it->second;
}

void CTitleBarWnd::OnPaint(CPaintDCQ &dc)
{
    dc.FillRect(rect(), PanelShared().m_titleBar);
    for (int id : m_vecButtonID) {
        auto r = m_mapRect.find(id);
        if (!m_mapVisible[id] || r == m_mapRect.end() || r->second.isEmpty())
            continue;
        if (HICON icon = IconOf(id, id == m_nPressedID))
            dc.Painter().drawPixmap(r->second.topLeft(), icon->pixmap(ICON_SIZE, ICON_SIZE));
    }
    if (m_rcText.width() > 80) {
        QPainter &p = dc.Painter();
        p.setPen(wndmsg::ColorOf(0xFAFAFA));
        const QString text = p.fontMetrics().elidedText(m_strTitle, Qt::ElideRight, m_rcText.width());
        p.drawText(m_rcText, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
}

int CTitleBarWnd::ButtonAt(const QPoint &point) const
{
    for (int id : m_vecButtonID) {
        auto r = m_mapRect.find(id);
        if (r != m_mapRect.end() && !r->second.isEmpty() && r->second.contains(point))
            return id;
    }
    return -1;
}

void CTitleBarWnd::OnLButtonDown(const QPoint &point)
{
    // Stays -1 when the press hits no button, which is how the release recognises a click on the
    // bar itself.
    m_nPressedID = -1;
    const int id = ButtonAt(point);
    if (id < 0)
        return;
    SetCapture();
    m_nPressedID = id;
    repaint(m_mapRect[id]);
}

void CTitleBarWnd::OnLButtonUp(const QPoint &point)
{
    if (m_nPressedID == -1) {
        wndmsg::PostMessage(m_hParentWnd, WM_PLAYER_TITLE_CMD, TITLE_CMD_BAR_CLICK, LPARAM(m_nIndex) << 16);
        return;
    }
    ReleaseCapture();
    const int id = m_nPressedID;
    // Releasing away from the pressed button cancels the click: no toggle and no message.
    if (m_mapRect[id].contains(point)) {
        int state = 0;
        if (m_mapToggle[id]) {
            m_mapState[id] = !m_mapState[id];
            state = m_mapState[id] ? 1 : 0;
        }
        // The state fills the low 16 bits and the index the bits above: index 3 with state 1 gives
        // 0x30001.
        wndmsg::PostMessage(m_hParentWnd, WM_PLAYER_TITLE_CMD, WPARAM(m_mapCommand[id]),
                            LPARAM(state) | LPARAM(m_nIndex) << 16);
    }
    // Cleared before the repaint, so that the button is drawn with its unpressed icon.
    m_nPressedID = -1;
    repaint(m_mapRect[id]);
}

void CTitleBarWnd::Show(bool visible)
{
    CWndQ *parent = m_pParent;
    if (visible && parent && parent->isVisible() && IsWindow()) {
        const QPoint cursor = wndmsg::GetCursorPos();
        const QWidget *under = wndmsg::WindowFromPoint(cursor);
        const QRect r = ScreenRect(parent);
        // Nothing may cover the window's top edge (the bar itself lies one pixel below it).
        const int y = r.top();
        // Samples the top pixel row 2 pixels in from each end and in the middle; each point must
        // belong to the player window itself.
        const bool uncovered = wndmsg::WindowFromPoint(QPoint(r.left() + 2, y)) == parent &&
                               wndmsg::WindowFromPoint(QPoint(r.left() + r.width() - 2, y)) == parent &&
                               wndmsg::WindowFromPoint(QPoint(r.left() + r.width() / 2, y)) == parent;
        if (r.contains(cursor) && (under == this || under == parent) && uncovered) {
            if (g_pShownBar && g_pShownBar != this)
                g_pShownBar->Show(false);
            g_pShownBar = this;
            // The timer comes through here every 40 ms, so an unchanged position ends the call
            // without a new layout or repaint.
            if (isVisible() && r == m_rcParent)
                return;
            m_rcParent = r;
            setGeometry(QRect(r.left() + 1, r.top() + 1, r.width() - 2, BAR_HEIGHT));
            show();
            SetTimer(FOLLOW_TIMER, FOLLOW_MS);
            // Called directly because setting an unchanged size brings no resize event, and button
            // visibility may have changed while the bar was hidden.
            LayoutButtons();
            return;
        }
    }
    if (g_pShownBar == this)
        g_pShownBar = nullptr;
    hide();
    KillTimer(FOLLOW_TIMER);
}

void CTitleBarWnd::OnTimer(UINT id)
{
    // This is a fresh check and not just a show: when the conditions no longer hold, the same call
    // hides the bar and stops the timer.
    if (id == FOLLOW_TIMER)
        Show(true);
}

void CTitleBarWnd::GetVolumeButtonRect(QRect &rect) const
{
    auto it = m_mapRect.find(VOLUME_BUTTON);
    if (it == m_mapRect.end())
        return;
    rect = QRect(mapToGlobal(it->second.topLeft()), it->second.size());
}

void CTitleBarWnd::SetVolumeButtonIcons(HICON icon1, HICON icon2)
{
    m_mapIcon1[VOLUME_BUTTON] = icon1;
    m_mapIcon2[VOLUME_BUTTON] = icon2;
}
