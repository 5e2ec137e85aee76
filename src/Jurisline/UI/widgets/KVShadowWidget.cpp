/*
 * Paints a white panel with a shadow border around it. The setters store a value and request a
 * repaint, and paintEvent() derives everything from the stored values and the current size.
 */
#include "Jurisline/UI/widgets/KVShadowWidget.h"

#include <QPainter>

#include <cmath>

KVShadowWidget::KVShadowWidget(QWidget *parent) : QWidget(parent) {}

void KVShadowWidget::setShadowColor(QColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void KVShadowWidget::setShadowWidth(int width)
{
    if (width == m_width)
        return;
    m_width = width;
    update();
}

void KVShadowWidget::setRadius(int radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    update();
}

void KVShadowWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = m_width;
    p.fillRect(QRect(w, w, width() - 2 * w, height() - 2 * w), Qt::white);
    QColor color = m_color;
    for (int i = 0; i < w; ++i) {
        // The opacity falls from 120 at the innermost ring to 40 at i = 4 and 0 at i = 9; later
        // rings would go negative and are clamped. This replaces the alpha of the shadow colour,
        // so only its RGB part matters.
        const int alpha = static_cast<int>(120 - 40 * std::sqrt(static_cast<double>(i)));
        color.setAlpha(alpha < 0 ? 0 : alpha);
        p.setPen(color);
        const int inset = w - i;
        const QRect ring(inset, inset, width() - 2 * inset, height() - 2 * inset);
        if (m_radius != 0)
            p.drawRoundedRect(ring, m_radius, m_radius, Qt::AbsoluteSize);
        else
            p.drawRect(ring);
    }
}
