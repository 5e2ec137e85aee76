#include "Jurisline/UI/meeting/ShareScreenControl.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kBarWidth = 800;
constexpr int kBarHeight = 86;
// Parked, this much of the button strip stays on the screen above the tab.
constexpr int kStripShown = 2;
// The check that parks the bar looks at the cursor every second tick.
constexpr int kTicksBeforeCheck = 2;

} // namespace

ShareScreenControl::ShareScreenControl(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(barLeft(screenRect()), 0, kBarWidth, kBarHeight);
    m_pHideTimer = new QTimer(this);
    connect(m_pHideTimer, &QTimer::timeout, this, &ShareScreenControl::onTimeout);
    labelID->setText(KVMeetingCenter::instance()->meetingID());
}

ShareScreenControl::~ShareScreenControl()
{
    delete m_pHideTimer;
    m_pHideTimer = nullptr;
}

int ShareScreenControl::barLeft(const QRect &screen) { return screen.x() + (screen.width() - kBarWidth) / 2; }

QRect ShareScreenControl::screenRect() const
{
    const QRect g = geometry();
    // Parked, only the bottom of the bar is on a screen.
    if (QScreen *screen = QGuiApplication::screenAt(QPoint(g.center().x(), std::max(g.bottom(), 0))))
        return screen->geometry();
    QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry() : QRect(0, 0, kBarWidth, kBarHeight);
}

void ShareScreenControl::slideTo(const QRect &target)
{
    // The bar owns its slide: one still running when the bar goes goes with it.
    auto *animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(kvIntervalMs(KVInterval::ShareBarSlide));
    animation->setStartValue(geometry());
    animation->setEndValue(target);
    animation->setEasingCurve(QEasingCurve::OutCirc);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    CKvPlayerSdk::instance()->ActiveWindowShow(static_cast<intptr_t>(winId()));
}

void ShareScreenControl::slideDown()
{
    m_bParked = false;
    slideTo(QRect(barLeft(screenRect()), 0, kBarWidth, kBarHeight));
}

void ShareScreenControl::slideUp()
{
    m_bParked = true;
    slideTo(QRect(barLeft(screenRect()), kStripShown - toolBar->height(), kBarWidth, kBarHeight));
}

void ShareScreenControl::onTimeout()
{
    ++m_nTimeoutCount;
    if (m_nTimeoutCount < kTicksBeforeCheck)
        return;
    if (!rect().contains(mapFromGlobal(QCursor::pos()))) {
        slideUp();
        m_pHideTimer->stop();
    }
    m_nTimeoutCount = 0;
}

void ShareScreenControl::keyPressEvent(QKeyEvent *event)
{
    // Escape would close the dialog, and with it the only way back to the hearing.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ShareScreenControl::enterEvent(QEvent *event)
{
    m_nTimeoutCount = 0;
    m_pHideTimer->stop();
    slideDown();
    QDialog::enterEvent(event);
}

void ShareScreenControl::leaveEvent(QEvent *event)
{
    // A parked bar stays parked: only coming back over the tab changes it.
    if (!isHidden() && !m_bParked) {
        m_nTimeoutCount = 0;
        m_pHideTimer->stop();
        m_pHideTimer->start(kvIntervalMs(KVInterval::ShareBarHideCheck));
    }
    QDialog::leaveEvent(event);
}

void ShareScreenControl::showEvent(QShowEvent *event)
{
    m_pHideTimer->start(kvIntervalMs(KVInterval::ShareBarHideCheck));
    QDialog::showEvent(event);
}

void ShareScreenControl::hideEvent(QHideEvent *event)
{
    m_pHideTimer->stop();
    QDialog::hideEvent(event);
}
