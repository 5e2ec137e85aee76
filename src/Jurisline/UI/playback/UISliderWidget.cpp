/*
 * Stores the position as a fraction and multiplies by m_maximum whenever seconds are needed. Calls
 * from code and mouse input meet in applyFraction, which clamps the fraction and, only if it
 * changed, emits valueChanged and repaints. While m_pressed is set, moveTo and an unforced
 * setValue are ignored, so updates from code do not pull the bar away from the user's drag.
 */
#include "Jurisline/UI/playback/UISliderWidget.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

// 3725 gives 3725 / 3600 = 1 hour, (3725 - 3600) / 60 = 2 minutes and 3725 % 60 = 5 seconds:
// "01:02:05".
QString uiSliderTimeText(int seconds)
{
    const int hours = seconds / 3600;
    const int minutes = (seconds - hours * 3600) / 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

UISliderWidget::UISliderWidget(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(8);
    setAttribute(Qt::WA_TranslucentBackground);
    // Delivers moves with no button held too, which the time tooltip needs.
    setAttribute(Qt::WA_MouseTracking);
}

UISliderWidget::~UISliderWidget() = default;

// Takes a fraction but reports seconds: 0.25 with a maximum of 200 emits valueChanged(50).
void UISliderWidget::applyFraction(double r)
{
    r = qBound(0.0, r, 1.0);
    if (r != m_position) {
        m_position = r;
        emit valueChanged(m_maximum * r);
        update();
    }
}

// 0 becomes 1 because setValue divides by it. The fraction stays as it is and no signal goes out:
// at 0.5, going from 100 to 200 moves the value from 50 to 100 seconds.
void UISliderWidget::setMaximum(int maximum)
{
    m_maximum = maximum == 0 ? 1 : maximum;
}

void UISliderWidget::setValue(int value, bool force)
{
    if (m_pressed && !force)
        return;
    // The casts avoid integer division, which would turn 30 of 120 into 0 instead of 0.25.
    const float r = static_cast<float>(value) / static_cast<float>(m_maximum);
    applyFraction(static_cast<double>(r));
}

void UISliderWidget::moveTo(double pos)
{
    if (m_pressed)
        return;
    applyFraction(pos);
}

void UISliderWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_maximum < 2)
        return;
    // Set before the signal, so slots of sliderPressed already see isPressed() as true.
    m_pressed = true;
    emit sliderPressed();
    applyFraction(width() > 0 ? static_cast<double>(event->x()) / width() : 0.0);
}

void UISliderWidget::mouseReleaseEvent(QMouseEvent *)
{
    if (m_maximum < 2)
        return;
    // Emitted while m_pressed is still set, so a slot that calls moveTo or an unforced setValue
    // has no effect on the bar. The cast cuts off the fraction of a second.
    emit sliderReleased(static_cast<int>(m_maximum * m_position));
    m_pressed = false;
}

void UISliderWidget::mouseMoveEvent(QMouseEvent *event)
{
    // At least 1, as both divisions below use it.
    const int w = qMax(1, width());
    // Keeps the tooltip's time within 0..maximum when a drag leaves the widget.
    const int x = qBound(0, event->x(), width());
    const int seconds = static_cast<int>(static_cast<float>(m_maximum) * (static_cast<float>(x) / w));
    const QPoint local(x, event->y() - 40);
    // The parent's mapping on purpose: the tooltip sits where the playback window expects it.
    const QPoint global = parentWidget() ? parentWidget()->mapToGlobal(local) : local;
    QToolTip::showText(global, uiSliderTimeText(seconds), this);
    if (m_pressed) {
        applyFraction(static_cast<double>(event->x()) / w);
        emit sliderMoved(m_maximum * m_position);
    }
}

void UISliderWidget::enterEvent(QEvent *)
{
    m_savedCursor = cursor();
    setCursor(Qt::PointingHandCursor);
}

void UISliderWidget::leaveEvent(QEvent *)
{
    setCursor(m_savedCursor);
}

void UISliderWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    QPen pen(QColor(0, 20, 20));
    pen.setWidth(0);
    p.setPen(pen);
    QLinearGradient track(0, 0, 0, 1);
    track.setColorAt(0, QColor(71, 90, 126));
    track.setColorAt(1, QColor(71, 90, 126));
    track.setSpread(QGradient::PadSpread);
    p.setBrush(track);
    p.drawRoundedRect(QRect(0, 0, width(), height()), 4, 4);

    p.setPen(Qt::NoPen);
    QLinearGradient fill(0, 0, 0, 1);
    fill.setColorAt(0, QColor(86, 179, 234));
    fill.setColorAt(1, QColor(44, 124, 218));
    fill.setSpread(QGradient::PadSpread);
    p.setBrush(fill);
    // At 0.25 of a 400-pixel bar the fill is 100 wide. The gradient ends at y = 1 and PadSpread
    // continues its last colour, so the fill, which starts there, shows that end colour.
    p.drawRoundedRect(QRect(0, 1, static_cast<int>(m_position * width()), height() - 2), 3, 3);
}
