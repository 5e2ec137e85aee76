/*
 * Draws the control strip, tracks one button press at a time and keeps the layout popup attached
 * to its button. A press captures the mouse and remembers the button; the release acts only if it
 * lands on that same button, and then posts a message to the parent or toggles the popup. Icons,
 * visibility and rectangles live in maps keyed by button id, which OnCreate fills before painting
 * and hit tests need them. The state setters swap icon pairs in those maps.
 */
#include "qvf/win32/view_panel/play_bar_dlg.h"

#include "qvf/win32/view_panel/panel_shared.h"
#include "qvf/win32/view_panel/progress_control.h"
#include "qvf/win32/view_panel/set_layout_on_bar_dlg.h"

#include <QCursor>
#include <QIcon>
#include <QPainter>

namespace {

enum { BUTTON_FULL_SCREEN = 1, BUTTON_STRETCH = 2, BUTTON_PAUSE = 3, BUTTON_LAYOUT = 4 };

// Icons by state, normal and pressed.
enum {
    ICON_WINDOWED = 1023, ICON_WINDOWED_PRESSED = 1022, ICON_FULL = 1024, ICON_FULL_PRESSED = 1025,
    ICON_STRETCH0 = 1033, ICON_STRETCH0_PRESSED = 1032, ICON_STRETCH1 = 1031, ICON_STRETCH1_PRESSED = 1030,
    ICON_PLAYING = 1029, ICON_PLAYING_PRESSED = 1028, ICON_PAUSED = 1026, ICON_PAUSED_PRESSED = 1027,
    ICON_LAYOUT = 1034, ICON_LAYOUT_OPEN = 1035,
};

} // namespace

CPlayBarDlg::CPlayBarDlg() {}

// The window goes down here, while the object is still a CPlayBarDlg, so virtual calls made on the
// way still reach this class.
CPlayBarDlg::~CPlayBarDlg() { DestroyWindow(); }

void CPlayBarDlg::SetIcons(int id, int normal, int pressed)
{
    m_mapIconNormal[id] = PanelIcon(normal);
    m_mapIconPressed[id] = PanelIcon(pressed);
}

int CPlayBarDlg::OnCreate()
{
    setWindowTitle(QStringLiteral("KVPlayerBar"));
    m_vecButtonIds = {BUTTON_FULL_SCREEN, BUTTON_STRETCH, BUTTON_PAUSE, BUTTON_LAYOUT};
    for (int id : m_vecButtonIds)
        m_mapButtonVisible[id] = true;
    SetIcons(BUTTON_FULL_SCREEN, ICON_WINDOWED, ICON_WINDOWED_PRESSED);
    SetIcons(BUTTON_STRETCH, ICON_STRETCH1, ICON_STRETCH1_PRESSED);
    SetIcons(BUTTON_PAUSE, ICON_PLAYING, ICON_PLAYING_PRESSED);
    SetIcons(BUTTON_LAYOUT, ICON_LAYOUT, ICON_LAYOUT_OPEN);
    m_bPaused = false;
    // The progress control does not exist yet, so this pass places only the buttons; the second
    // pass below gives the control its place.
    RecalcButtons();
    CWndQ *notify = dynamic_cast<CWndQ *>(parentWidget());
    m_pProgress.reset(new CProgressControl);
    m_pProgress->Create(this, notify ? notify->GetSafeHwnd() : 0);
    m_pLayoutPopup.reset(new CSetLayOutOnBarDlg(this));
    m_pLayoutPopup->Create();
    RecalcButtons();
    return 0;
}

void CPlayBarDlg::OnDestroy()
{
    m_pProgress.reset();
    m_pLayoutPopup.reset();
}

// Walks the buttons from right to left in steps of 26 pixels: 22 for the button and 4 for the gap.
// In a 400 by 24 bar x starts at 396 and y is 2; the buttons begin at 374, 348, 322 and 296, x
// ends at 292, and the progress control gets x 2 and width 288. A hidden button takes no step, so
// the ones after it close up.
void CPlayBarDlg::RecalcButtons()
{
    int x = width() - 4;
    const int y = (height() - BUTTON_HEIGHT) / 2;
    for (int id : m_vecButtonIds) {
        if (m_mapButtonVisible[id]) {
            m_mapButtonRect[id] = QRect(x - BUTTON_WIDTH, y, BUTTON_WIDTH, BUTTON_HEIGHT);
            x -= 26;
        } else {
            // An empty rectangle contains no point and is skipped when painting.
            m_mapButtonRect[id] = QRect();
        }
    }
    if (m_pProgress) {
        m_pProgress->setGeometry(2, 2, x - 4, height() - 4);
        m_pProgress->setVisible(m_bShowProgress);
    }
    update();
}

void CPlayBarDlg::OnSize(int, int)
{
    // The popup was placed from the layout button's old position, so it closes before the buttons
    // move.
    CloseLayoutPopup();
    RecalcButtons();
}

void CPlayBarDlg::OnPaint(CPaintDCQ &dc)
{
    dc.FillRect(rect(), QBrush(QColor(73, 73, 73)));
    dc.FrameRect(rect(), QPen(QColor(16, 16, 16), 1));
    dc.FrameRect(rect().adjusted(1, 1, -1, -1), QPen(QColor(108, 108, 108), 1));
    for (int id : m_vecButtonIds) {
        const QRect r = m_mapButtonRect[id];
        HICON icon = id == m_nPressedButton ? m_mapIconPressed[id] : m_mapIconNormal[id];
        if (m_mapButtonVisible[id] && !r.isEmpty() && icon)
            dc.Painter().drawPixmap(r.topLeft(), icon->pixmap(BUTTON_WIDTH, BUTTON_HEIGHT));
    }
}

void CPlayBarDlg::OnLButtonDown(const QPoint &point)
{
    m_nPressedButton = -1;
    for (int id : m_vecButtonIds) {
        if (m_mapButtonVisible[id] && m_mapButtonRect[id].contains(point)) {
            // With the mouse captured the release arrives here even when the pointer has left the
            // bar.
            SetCapture();
            m_nPressedButton = id;
            repaint(m_mapButtonRect[id]);
            return;
        }
    }
}

void CPlayBarDlg::PostToParent(UINT msg, WPARAM wParam)
{
    if (CWndQ *parent = dynamic_cast<CWndQ *>(parentWidget()))
        wndmsg::PostMessage(parent->GetSafeHwnd(), msg, wParam, 0);
}

void CPlayBarDlg::OnLButtonUp(const QPoint &point)
{
    const int id = m_nPressedButton;
    if (id == -1)
        return;
    ReleaseCapture();
    // A release outside the button cancels the press: nothing is posted and the normal icon comes
    // back.
    if (m_mapButtonRect[id].contains(point)) {
        switch (id) {
        case BUTTON_FULL_SCREEN:
            // The flag flips first, so the message carries the new state, and SetFullScreenState
            // then picks the icons for it.
            m_bFullScreen = !m_bFullScreen;
            PostToParent(WM_PLAYBAR_FULLSCREEN, m_bFullScreen ? 1 : 0);
            if (!m_bFullScreen)
                QCursor::setPos(QCursor::pos() - QPoint(0, 40));
            SetFullScreenState(m_bFullScreen);
            break;
        case BUTTON_STRETCH:
            // Only types 0 and 1 swap; another type stays as it is and is posted unchanged.
            if (m_nStretchType == 0 || m_nStretchType == 1)
                SetStretchType(1 - m_nStretchType);
            PostToParent(WM_PLAYBAR_STRETCH, WPARAM(m_nStretchType));
            break;
        case BUTTON_PAUSE:
            // Asks for the opposite state but leaves m_bPaused alone; flag and icon change in
            // SetPauseState.
            PostToParent(WM_PLAYBAR_PAUSE, m_bPaused ? 0 : 1);
            break;
        case BUTTON_LAYOUT:
            ToggleLayoutPopup();
            break;
        default:
            break;
        }
    }
    m_nPressedButton = -1;
    repaint();
}

void CPlayBarDlg::SetProgress(int total, double position)
{
    // Updates are dropped during a drag, so playback does not pull the slider away from the user's
    // pointer.
    if (!m_pProgress || m_pProgress->m_bDragging)
        return;
    m_pProgress->m_dPos = position;
    // A negative total keeps the last one, so a caller can move the position alone.
    if (total >= 0)
        m_pProgress->m_nTotal = total;
    m_pProgress->m_nNotifyMsg = CProgressControl::WM_PROGRESS_SEEK;
    m_pProgress->repaint();
}

void CPlayBarDlg::SetPauseState(bool paused)
{
    m_bPaused = paused;
    if (paused)
        SetIcons(BUTTON_PAUSE, ICON_PAUSED, ICON_PAUSED_PRESSED);
    else
        SetIcons(BUTTON_PAUSE, ICON_PLAYING, ICON_PLAYING_PRESSED);
    RecalcButtons();
    repaint();
}

void CPlayBarDlg::SetFullScreenState(bool full)
{
    m_bFullScreen = full;
    if (full)
        SetIcons(BUTTON_FULL_SCREEN, ICON_FULL, ICON_FULL_PRESSED);
    else
        SetIcons(BUTTON_FULL_SCREEN, ICON_WINDOWED, ICON_WINDOWED_PRESSED);
}

// A type other than 0 or 1 is stored, but the icons of the previous type stay.
void CPlayBarDlg::SetStretchType(int type)
{
    m_nStretchType = type;
    if (type == 0)
        SetIcons(BUTTON_STRETCH, ICON_STRETCH0, ICON_STRETCH0_PRESSED);
    else if (type == 1)
        SetIcons(BUTTON_STRETCH, ICON_STRETCH1, ICON_STRETCH1_PRESSED);
    repaint();
}

// The popup's left edge lines up with the button and its height is one step per entry. With the
// button's top at y 700 and three entries, h is three steps and the top is 698 - h, which leaves 2
// pixels between them. at() throws for a missing entry, so RecalcButtons must have run before.
QRect CPlayBarDlg::PopupRect() const
{
    const QPoint corner = mapToGlobal(m_mapButtonRect.at(BUTTON_LAYOUT).topLeft());
    const int h = CSetLayOutOnBarDlg::BUTTON_STEP * m_nPopupButtonCount;
    return QRect(corner.x(), corner.y() - 2 - h, CSetLayOutOnBarDlg::BUTTON_STEP, h);
}

void CPlayBarDlg::ToggleLayoutPopup()
{
    m_bLayoutPopupShown = !m_bLayoutPopupShown;
    if (!m_bLayoutPopupShown) {
        SetIcons(BUTTON_LAYOUT, ICON_LAYOUT, ICON_LAYOUT_OPEN);
        if (m_pLayoutPopup)
            m_pLayoutPopup->hide();
        KillTimer(POPUP_TIMER);
        return;
    }
    // Both icons are the open one while the popup is up, so pressing the button again does not
    // change its picture.
    SetIcons(BUTTON_LAYOUT, ICON_LAYOUT_OPEN, ICON_LAYOUT_OPEN);
    if (!m_pLayoutPopup)
        return;
    // Among the topmost windows only in full screen, where the panel itself is one.
    if (m_bFullScreen != bool(m_pLayoutPopup->windowFlags() & Qt::WindowStaysOnTopHint))
        m_pLayoutPopup->setWindowFlag(Qt::WindowStaysOnTopHint, m_bFullScreen);
    // Placing and showing come after the flag change, because Qt hides a widget when its window
    // flags change.
    m_pLayoutPopup->setGeometry(PopupRect());
    m_pLayoutPopup->show();
    m_pLayoutPopup->raise();
    SetTimer(POPUP_TIMER, POPUP_MS);
}

// While the popup is open, each tick checks whether the bar can still be seen and whether the
// popup is still in place. Hiding it here leaves m_bLayoutPopupShown true and the timer running,
// so a later tick can show it again. Comparing the geometry lets the popup follow a bar that moves
// or a new m_nPopupButtonCount.
void CPlayBarDlg::OnTimer(UINT id)
{
    if (id != POPUP_TIMER)
        return;
    if (!m_bLayoutPopupShown || !m_pLayoutPopup) {
        KillTimer(POPUP_TIMER);
        return;
    }
    // The bar covered or gone: the popup goes with it until the bar shows again.
    const QPoint corner = mapToGlobal(m_mapButtonRect[BUTTON_LAYOUT].topLeft());
    // Only the layout button's top left corner is tested, so a window over another part of the bar
    // does not hide the popup.
    if (wndmsg::WindowFromPoint(corner) != this) {
        m_pLayoutPopup->hide();
        return;
    }
    if (!m_pLayoutPopup->isVisible())
        m_pLayoutPopup->show();
    if (m_pLayoutPopup->geometry() != PopupRect())
        m_pLayoutPopup->setGeometry(PopupRect());
}

void CPlayBarDlg::CloseLayoutPopup()
{
    // Without this test a call on a closed popup would open it, since the toggle works both ways.
    if (!m_bLayoutPopupShown)
        return;
    ToggleLayoutPopup();
    repaint();
}
