#include "qvf/win32/view_panel/player_wnd.h"

#include "qvf/win32/view_panel/panel_shared.h"

#include <QString>

CPlayerWnd::CPlayerWnd()
{
    // The cell paints every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CPlayerWnd::~CPlayerWnd() { DestroyWindow(); }

void CPlayerWnd::SetSessionID(int session)
{
    m_nSessionID = session;
    QString text = QString::asprintf("KVPlayerWnd%02d-", m_nWndID);
    if (session >= 0)
        text += QString::number(session);
    setWindowTitle(text);
}

void CPlayerWnd::SetActive(bool active)
{
    if (m_bActive == active)
        return;
    m_bActive = active;
    update();
}

void CPlayerWnd::OnPaint(CPaintDCQ &dc)
{
    const CPanelShared &shared = PanelShared();
    const QRect client = rect();
    if (!shared.m_background.isNull())
        dc.DrawImage(client, shared.m_background);
    else
        dc.FillRect(client, shared.m_bBrushes ? shared.m_playerBackground : QBrush(Qt::black));
    const bool havePen = m_bActive ? shared.m_bActivePen : shared.m_bBorderPen;
    if (havePen)
        dc.FrameRect(client, m_bActive ? shared.m_activeBorder : shared.m_border);
}
