/*
 * Paints the recording notices and the watermark on a frameless, translucent window laid over a
 * given rectangle. setRecordStatus stores the status, places the window and emits sigUpdate, which
 * leads to refresh: a queued repaint plus reshape, which hands the X window to orxwin for shaping.
 * paintEvent then draws by status. m_shown and m_suppressed govern the drawing, not the window's
 * own visibility, which sigVisible changes.
 */
#include "Jurisline/UI/meeting/KVUtilsWidget.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "platform/window/orx_window.h"

#include <QGuiApplication>

#include <QFontMetrics>
#include <QPainter>
#include <QTextOption>
#include <QTimerEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

KVUtilsWidget::KVUtilsWidget(QWidget *parent) : QWidget(parent)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Multiplies with the colours' own alpha: the black of 166 in status 4 ends at about 0.65 x
    // 0.8 = 0.52.
    setWindowOpacity(0.8);
    QFont f = font();
    f.setFamily(QStringLiteral("Microsoft YaHei"));
    f.setPixelSize(12);
    setFont(f);
    m_recordIcon.load(QStringLiteral(":/Image2/record_status_1.png"));
}

KVUtilsWidget::~KVUtilsWidget()
{
    if (m_hideTimer != -1)
        killTimer(m_hideTimer);
}

QString KVUtilsWidget::statusText(int status) const
{
    switch (status) {
    case 2:
        return tr("start record");
    case 3:
        return tr("end record");
    case 4:
        return tr("recording...");
    default:
        return QString();
    }
}

// For a target at (100, 50) of 800 x 600, a 12 pixel font and a 60 pixel text, statuses 2 and 3
// give a centred bubble at (452, 90) of 96 x 30, and status 4 a badge at (113, 73) of 99 x 28. An
// unlisted status keeps the current geometry.
QRect KVUtilsWidget::geometryFor(int status, const QRect &t) const
{
    const int p = font().pixelSize();
    const int tw = fontMetrics().horizontalAdvance(statusText(status));
    switch (status) {
    case 1:
    case 5:
        return t;
    case 2:
    case 3: {
        const int w = tw + 36;
        return QRect(t.x() + t.width() / 2 - w / 2, t.y() + 40, w, p + 18);
    }
    case 4:
        return QRect(t.x() + 13, t.y() + 23, p + 27 + tw, p + 16);
    default:
        return geometry();
    }
}

// n is the length of the watermark text: 15 characters give 18 * 22 = 396, and 11 or fewer give
// the least, 308.
int KVUtilsWidget::watermarkCell(int n)
{
    return std::max(n + 3, 14) * 22;
}

void KVUtilsWidget::setRecordStatus(int status, int x, int y, int w, int h, bool show, bool autoHide)
{
    m_status = status;
    setGeometry(geometryFor(status, QRect(x, y, w, h)));
    m_shown = show;
    m_autoHide = autoHide;
    // -1 means no timer is running. A timer already running is kept, so a further call does not
    // prolong it.
    if (autoHide && m_hideTimer == -1)
        m_hideTimer = startTimer(kvIntervalMs(KVInterval::RecordNoticeHide), Qt::PreciseTimer);
    // Connected once; otherwise each further status would add another refresh per signal.
    if (!m_connected) {
        connect(this, &KVUtilsWidget::sigUpdate, this, &KVUtilsWidget::refresh);
        connect(this, &KVUtilsWidget::sigVisible, this, &QWidget::setVisible);
        m_connected = true;
    }
    m_suppressed = false;
    emit sigUpdate();
}

void KVUtilsWidget::updateStatusText(int x, int y, int w, int h)
{
    setGeometry(geometryFor(m_status, QRect(x, y, w, h)));
}

void KVUtilsWidget::setSuppressed()
{
    m_suppressed = true;
    emit sigUpdate();
}

void KVUtilsWidget::clearSuppressed()
{
    m_suppressed = false;
    emit sigUpdate();
}

void KVUtilsWidget::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_hideTimer) {
        QWidget::timerEvent(event);
        return;
    }
    killTimer(m_hideTimer);
    m_hideTimer = -1;
    m_shown = false;
    m_autoHide = false;
    refresh();
}

void KVUtilsWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window handle may not exist before the widget is shown. Installing the filter again at a
    // later show does not make it run twice.
    if (QWindow *w = windowHandle())
        w->installEventFilter(this);
    refresh();
}

bool KVUtilsWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose && watched == windowHandle())
        reshape();
    return QWidget::eventFilter(watched, event);
}

void KVUtilsWidget::refresh()
{
    update();
    reshape();
}

void KVUtilsWidget::reshape()
{
    // The window's own id, not the widget's: the widget keeps the id of the X window it was
    // created with when the platform makes that window anew.
    QWindow *w = isWindow() ? windowHandle() : nullptr;
    // QWindow::winId() creates the platform window when there is none, hence the test of handle()
    // before it. The id is an X window id on xcb alone.
    if (!w || !w->handle() || QGuiApplication::platformName() != QLatin1String("xcb") ||
        !orxwin::HasChildWindowDisplay())
        return;
    orxwin::ShapeChildWindow(static_cast<OrxHwnd>(w->winId()), {}, paintsSomething());
    orxwin::FlushChildWindows();
}

qreal KVUtilsWidget::textRoom(int left, int advance) const
{
    // The text's whole-pixel advance can fall short of its laid-out width by a fraction, and the
    // wrapping option then breaks the text onto a line below the bubble: it may use the room up
    // to the bubble's end.
    return std::max<qreal>(advance, width() - left);
}

void KVUtilsWidget::paintEvent(QPaintEvent *)
{
    if (!m_shown || m_suppressed)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(Qt::NoPen);
    const QRect r(0, 0, width(), height());
    const int px = font().pixelSize();
    QTextOption option(Qt::AlignLeft | Qt::AlignVCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QString text = statusText(m_status);
    const int tw = fontMetrics().horizontalAdvance(text);
    switch (m_status) {
    case 1:
        // The 20 pixel pen is centred on the widget's edge, so the inner 10 pixels show as the
        // frame.
        p.setPen(QPen(QColor(255, 0, 0, 76), 20));
        p.drawRoundedRect(r, 5, 5, Qt::RelativeSize);
        break;
    case 2:
    case 3:
        p.setBrush(QColor(69, 135, 255, 216));
        p.drawRoundedRect(r, 32, 100, Qt::RelativeSize); // the vertical roundness caps at 100
        p.setPen(Qt::white);
        p.drawText(QRectF(18, 8, textRoom(18, tw), px + 2), text, option);
        break;
    case 4:
        p.setBrush(QColor(0, 0, 0, 166));
        p.drawRoundedRect(r, 5, 10, Qt::RelativeSize);
        p.drawPixmap(QRect(6, 6, px + 4, px + 4), m_recordIcon);
        p.setPen(Qt::white);
        p.drawText(QRectF(px + 17, 7, textRoom(px + 17, tw), px + 2), text, option);
        break;
    case 5: {
        QFont f(QStringLiteral("微软雅黑"), 16, QFont::Thin, false);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 6.0);
        p.setFont(f);
        p.setPen(QColor(160, 160, 160, 130));
        // The grid starts at mid-width, half a height above the top edge; after the clockwise turn
        // its rows run down to the right and its columns down to the left.
        p.translate(width() / 2, -(height() / 2));
        p.rotate(30);
        const double k = std::sin(45.0);
        const int d = static_cast<int>(width() * k + height() * k);
        const KVUserInfo &me = KVMineInfo::instance()->userInfo();
        const QString mark = me.strUserName + me.strMobilePhone;
        // For d = 1500 and a 15 character mark, rows is 1500 / 396 + 1 = 4, step 375 + 44 = 419
        // and half 209: 4 columns of 8 marks. The added 1 keeps rows above zero, which the next
        // line divides by.
        const int rows = d / watermarkCell(mark.size()) + 1;
        const int step = d / rows + 44;
        const int half = step / 2;
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < 2 * rows; ++j)
                p.drawText(QPoint(i * step, j * half), mark);
        break;
    }
    default:
        break;
    }
}
