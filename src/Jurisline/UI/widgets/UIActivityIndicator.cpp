/*
 * Draws a rotating busy indicator. The timer id doubles as the running state: while it is -1,
 * nothing is painted. Each tick advances the angle and requests a repaint, which lays the spokes
 * out from the widget's shorter side and fades them behind the leading one.
 */
#include "Jurisline/UI/widgets/UIActivityIndicator.h"

#include <QPainter>
#include <QTimerEvent>

UISpinnerGeometry uiSpinnerGeometry(int side)
{
    UISpinnerGeometry g;
    // Every step truncates to whole pixels. A side of 20 gives radii 9 and 3, spoke length 6,
    // width 2 and corner 1; a side of 64 gives 31, 11, 20, 4 and 2.
    g.outerRadius = static_cast<int>((side - 1) * 0.5);
    g.innerRadius = static_cast<int>(g.outerRadius * 0.38);
    g.spokeLength = g.outerRadius - g.innerRadius;
    g.spokeWidth = side > 32 ? static_cast<int>(g.spokeLength * 0.23)
                             : static_cast<int>(g.spokeLength * 0.35);
    g.cornerRadius = g.spokeWidth / 2;
    return g;
}

UIActivityIndicator::UIActivityIndicator(QWidget *parent) : QWidget(parent)
{
    setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

UIActivityIndicator::~UIActivityIndicator() = default;

QSize UIActivityIndicator::sizeHint() const { return QSize(20, 20); }

int UIActivityIndicator::heightForWidth(int w) const { return w; }

void UIActivityIndicator::setAnimationDelay(int delay)
{
    // A running timer keeps its old interval, so it is replaced. On a stopped spinner this call
    // also starts the animation.
    if (m_timerId != -1)
        killTimer(m_timerId);
    m_delay = delay;
    m_timerId = startTimer(m_delay, Qt::CoarseTimer);
}

void UIActivityIndicator::setColor(QColor color)
{
    m_color = color;
    update();
}

void UIActivityIndicator::startAnimation()
{
    // Calling this while it runs only turns the spinner back to its first position; the timer goes
    // on.
    m_angle = 0;
    if (m_timerId == -1)
        m_timerId = startTimer(m_delay, Qt::CoarseTimer);
}

void UIActivityIndicator::stopAnimation()
{
    if (m_timerId != -1) {
        killTimer(m_timerId);
        m_timerId = -1;
        // This last repaint clears the spokes, since paintEvent() now returns early.
        update();
    }
}

void UIActivityIndicator::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        QWidget::timerEvent(event);
        return;
    }
    // One step equals the spacing of the spokes, so twelve ticks make a turn: 480 ms at the
    // default delay of 40.
    m_angle = (m_angle + 30) % 360;
    update();
}

void UIActivityIndicator::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (m_timerId == -1)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const UISpinnerGeometry g = uiSpinnerGeometry(qMin(width(), height()));
    for (int i = 0; i < 12; ++i) {
        QColor c = m_color;
        // Spoke 0 is opaque and leads at m_angle; each next one lies 30 degrees behind and is a
        // twelfth fainter, down to 1/12 for the last.
        c.setAlphaF(1.0 - i / 12.0);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.save();
        p.translate(QRectF(rect()).center());
        p.rotate(m_angle - 30.0 * i);
        // Drawn upwards from the centre, between the inner and the outer radius; the rotation
        // above turns it into place.
        p.drawRoundedRect(QRectF(static_cast<int>(-g.spokeWidth * 0.5), -(g.innerRadius + g.spokeLength),
                                 g.spokeWidth, g.spokeLength),
                          g.cornerRadius, g.cornerRadius, Qt::AbsoluteSize);
        p.restore();
    }
}
