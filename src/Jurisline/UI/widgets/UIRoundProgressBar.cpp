/*
 * Holds a value clamped to a range and draws its share of it as an arc on a ring, repainting when
 * either changes.
 */
#include "Jurisline/UI/widgets/UIRoundProgressBar.h"

#include <QPainter>

UIRoundProgressBar::UIRoundProgressBar(QWidget *parent) : QWidget(parent) {}

void UIRoundProgressBar::setValue(int value) { setValue(static_cast<double>(value)); }

void UIRoundProgressBar::setValue(double value)
{
    if (value == m_value)
        return;
    m_value = qBound(m_min, value, m_max);
    update();
}

void UIRoundProgressBar::setValueRange(double min, double max)
{
    if (min > max)
        std::swap(min, max);
    m_min = min;
    m_max = max;
    m_value = qBound(m_min, m_value, m_max);
    m_rebuild = true;
    update();
}

void UIRoundProgressBar::paintEvent(QPaintEvent *)
{
    m_rebuild = false;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height());
    const int ring = qMax(2, side / 10);
    // Half the pen's width of inset keeps the stroke inside the square: at 100 by 60, side is 60,
    // ring is 6, and the ellipse starts at (23, 3) and is 54 across.
    const QRectF r((width() - side) / 2.0 + ring / 2.0, (height() - side) / 2.0 + ring / 2.0,
                   side - ring, side - ring);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(palette().color(QPalette::Mid), ring));
    p.drawEllipse(r);
    const double span = m_max > m_min ? (m_value - m_min) / (m_max - m_min) : 0.0;
    p.setPen(QPen(palette().color(QPalette::Highlight), ring, Qt::SolidLine, Qt::FlatCap));
    // Qt counts angles in sixteenths of a degree, counter-clockwise, hence the start at 90 * 16
    // and the minus sign: a quarter gives -1440.
    p.drawArc(r, 90 * 16, -static_cast<int>(span * 360 * 16));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("%1%").arg(static_cast<int>(span * 100)));
}
