/*
 * Shows a short text in a small topmost window near a screen point. ShowTip stores the text, makes
 * the window if there is none yet, places it and repaints; HideTip only hides it, so the next call
 * reuses it.
 */
#include "qvf/win32/view_panel/tip_tool_ctrl.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

CTipToolCtrl::CTipToolCtrl() {}

CTipToolCtrl::~CTipToolCtrl() { DestroyWindow(); }

int CTipToolCtrl::ShowTip(const QString &text, const QPoint &point)
{
    m_strText = text;
    m_ptAnchor = point;
    if (text.isEmpty())
        return -1;
    if (!IsWindow() && !CreatePopup(nullptr, QStringLiteral("TipToolCtrl"), QRect(0, 0, WIDTH, HEIGHT), POPUP_TOPMOST))
        return -1;
    // Kept on the screen that holds the point.
    QScreen *screen = QGuiApplication::screenAt(point);
    // A point that lies on no screen falls back to the primary one.
    const QRect area = (screen ? screen : QGuiApplication::primaryScreen())->geometry();
    int left = std::max(point.x() - 26, area.left());
    int right = left + WIDTH;
    // On a screen from 0 to 1920, a point at 1910 gives 1884 to 1937, which is moved back to 1867
    // to 1920.
    if (right > area.left() + area.width()) {
        right = area.left() + area.width();
        left = right - WIDTH;
    }
    // The bottom edge ends 10 pixels above the point: 26 up, less the height of 16.
    setGeometry(left, point.y() - 26, right - left, HEIGHT);
    show();
    raise();
    update();
    return 0;
}

void CTipToolCtrl::HideTip()
{
    if (IsWindow())
        hide();
}

void CTipToolCtrl::OnPaint(CPaintDCQ &dc)
{
    dc.FillRect(rect(), QBrush(Qt::white));
    dc.FrameRect(rect(), QPen(QColor(16, 16, 16), 1));
    QPainter &p = dc.Painter();
    p.setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    p.setPen(QColor(15, 15, 15));
    p.drawText(rect().adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, m_strText);
}
