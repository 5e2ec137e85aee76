/*
 * Paints one of two icons over a solid brush and turns a press and release into one click: the
 * press takes the mouse capture, and the release acts only if that press was seen here.
 */
#include "qvf/win32/view_panel/button_set_active.h"

#include "qvf/win32/view_panel/panel_shared.h"

#include <QIcon>
#include <QPainter>

CButtonSetActive::CButtonSetActive() : m_hBkBrush(wndmsg::ColorOf(0x494949)) {}

CButtonSetActive::CButtonSetActive(int activeIconId, int normalIconId) : CButtonSetActive()
{
    m_hIcon[0] = PanelIcon(activeIconId);
    m_hIcon[1] = PanelIcon(normalIconId);
}

CButtonSetActive::~CButtonSetActive() { DestroyWindow(); }

void CButtonSetActive::OnPaint(CPaintDCQ &dc)
{
    dc.FillRect(rect(), m_hBkBrush);
    // Every state other than 0 paints the normal icon, though only state 1 reacts to a click.
    const int index = m_nState == 0 ? 0 : 1;
    if (HICON icon = m_hIcon[index])
        dc.Painter().drawPixmap(rect(), icon->pixmap(size()));
}

void CButtonSetActive::OnLButtonDown(const QPoint &)
{
    m_bCaptured = true;
    SetCapture();
}

void CButtonSetActive::OnLButtonUp(const QPoint &)
{
    if (!m_bCaptured)
        return;
    if (m_nState == 1) {
        m_nState = 0;
        repaint();
        wndmsg::PostMessage(m_hOwner, WM_BUTTON_CLICKED, 0, reinterpret_cast<LPARAM>(this));
    }
    ReleaseCapture();
    m_bCaptured = false;
}
