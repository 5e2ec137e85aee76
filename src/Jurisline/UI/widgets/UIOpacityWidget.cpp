/*
 * Paints the widget's whole area with one colour at the stored opacity; the setters only store a
 * value and ask for a repaint.
 */
#include "Jurisline/UI/widgets/UIOpacityWidget.h"

#include <QPainter>

UIOpacityWidget::UIOpacityWidget(QWidget *parent) : QWidget(parent)
{
    setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

void UIOpacityWidget::setOpacity(double opacity)
{
    m_opacity = opacity;
    update();
}

void UIOpacityWidget::setColour(const QColor &colour)
{
    m_colour = colour;
    update();
}

void UIOpacityWidget::paintEvent(QPaintEvent *)
{
    {
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        painter.setBrush(QBrush(m_colour));
        painter.setPen(Qt::NoPen);
        painter.drawRect(rect());
    }
    // The painter's scope has closed by now, so slots do not run with it still active.
    emit paintOver();
}
