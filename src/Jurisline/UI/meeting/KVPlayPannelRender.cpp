#include "Jurisline/UI/meeting/KVPlayPannel.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/UI/meeting/KVPlayPannelShared.h"
#include "platform/window/orx_window.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QPlatformSurfaceEvent>
#include <QTimer>
#include <QWindow>

using namespace kvplay;

namespace {

// A rectangle in device pixels (X's coordinates) at the given device pixel ratio.
OrxRect devicePixels(const QRect &r, qreal scale)
{
    if (scale == 1.0)
        return OrxRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return OrxRect{qRound(r.left() * scale), qRound(r.top() * scale), qRound((r.left() + r.width()) * scale),
                   qRound((r.top() + r.height()) * scale)};
}

// The window less the overlays, as rectangles in bands from top to bottom, into shape; empty
// when nothing lies over the window (no shape). The overlays are a few rectangles: cheaper than
// QRegion's subtraction on every resize of a grid. The scratch vectors keep their capacity: no
// allocation once warm.
void windowLessOverlays(const QRect &whole, const std::vector<QRect> &overlays, std::vector<QRect> &shape)
{
    static std::vector<QRect> cut;
    static std::vector<int> ys;
    static std::vector<std::pair<int, int>> spans;
    shape.clear();
    cut.clear();
    for (const QRect &r : overlays) {
        const QRect c = r & whole;
        if (!c.isEmpty())
            cut.push_back(c);
    }
    if (cut.empty())
        return;
    ys.clear();
    ys.push_back(whole.top());
    ys.push_back(whole.top() + whole.height());
    for (const QRect &c : cut) {
        ys.push_back(c.top());
        ys.push_back(c.top() + c.height());
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    for (size_t b = 0; b + 1 < ys.size(); ++b) {
        const int top = ys[b];
        const int bottom = ys[b + 1];
        spans.clear();
        for (const QRect &c : cut) {
            if (c.top() <= top && c.top() + c.height() >= bottom)
                spans.emplace_back(c.left(), c.left() + c.width());
        }
        std::sort(spans.begin(), spans.end());
        int x = whole.left();
        for (const auto &span : spans) {
            if (span.first > x)
                shape.emplace_back(x, top, span.first - x, bottom - top);
            x = std::max(x, span.second);
        }
        if (x < whole.left() + whole.width())
            shape.emplace_back(x, top, whole.left() + whole.width() - x, bottom - top);
    }
}

// Attempts to put a render window into a top-level window Qt has not sent to the server yet.
constexpr int kAttachTries = 20;

// Ids of panels without a render window: above X's 29 bits, never reused.
quintptr g_nNextOwnId = quintptr(1) << 30;
// The render windows' buffered requests go out once per event-loop turn.
bool g_bRenderFlushPending = false;

} // namespace

// The SDK draws into render windows by X11 window id: only on X are there render windows.
bool kvplay::hasRenderWindows()
{
    static const bool x11 =
        QGuiApplication::platformName() == QLatin1String("xcb") && orxwin::HasChildWindowDisplay();
    return x11;
}

WId KVPlayPannel::renderWinId() const
{
    ensureRenderWindow();
    return m_nRenderWin;
}

void KVPlayPannel::ensureRenderWindow() const
{
    if (m_nRenderWin != 0)
        return;
    // Made unmapped under the root; followRenderWindow moves it into the top-level's window.
    if (hasRenderWindows())
        m_nRenderWin = static_cast<WId>(orxwin::CreateChildWindow(
            0, OrxRect{0, 0, qMax(1, width()), qMax(1, height())}, kBackground.rgb() & 0xFFFFFFu));
    if (m_nRenderWin == 0)
        m_nRenderWin = static_cast<WId>(g_nNextOwnId++);
}

void KVPlayPannel::scheduleRenderFlush()
{
    if (g_bRenderFlushPending || !QCoreApplication::instance())
        return;
    g_bRenderFlushPending = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            g_bRenderFlushPending = false;
            orxwin::FlushChildWindows();
        },
        Qt::QueuedConnection);
}

bool KVPlayPannel::event(QEvent *event)
{
    const bool handled = QFrame::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        followRenderWindow();
        break;
    default:
        break;
    }
    return handled;
}

bool KVPlayPannel::eventFilter(QObject *watched, QEvent *event)
{
    // The top-level's window is about to go (e.g. re-made for other window flags): the render
    // window would go with it, and the SDK keeps its id. It waits under the root until the
    // panel shows in a window again.
    if (watched == m_pHostWindow && event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
        detachRenderWindow();
    return QFrame::eventFilter(watched, event);
}

void KVPlayPannel::moveEvent(QMoveEvent *event)
{
    QFrame::moveEvent(event);
    // Sent before the resize event of the same change, with the new size already in place.
    followRenderWindow();
}

void KVPlayPannel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    updateRenderShape();
    followRenderWindow();
}

void KVPlayPannel::placeRender()
{
    // As large as X shows a window: clipped to the panel, it never has to follow a resize.
    constexpr int kLargest = 32767;
    m_pRenderWidget->setGeometry(0, 0, kLargest, kLargest);
}

void KVPlayPannel::lowerRender() { m_pRenderWidget->lower(); }

void KVPlayPannel::followRenderWindow()
{
    QWidget *top = window();
    const QRect target(top == this ? QPoint() : mapTo(top, QPoint()), size());
    bool shown = isVisible() && m_nPlayStatus != PlayStop && !target.isEmpty();
    if (!hasRenderWindows()) {
        m_rcRender = target;
        m_bRenderShown = shown;
        return;
    }
    if (!shown && m_nRenderWin == 0)
        return;
    ensureRenderWindow();
    const OrxHwnd win = static_cast<OrxHwnd>(m_nRenderWin);
    bool changed = false;
    const WId parent = top->testAttribute(Qt::WA_WState_Created) ? top->internalWinId() : 0;
    if (parent != 0 && parent != m_nRenderParent && parent != m_nRefusedParent) {
        if (m_pHostWindow)
            m_pHostWindow->removeEventFilter(this);
        m_pHostWindow = top->windowHandle();
        if (m_pHostWindow)
            m_pHostWindow->installEventFilter(this);
        m_dRenderScale = top->devicePixelRatioF();
        if (m_bRenderShown) {
            orxwin::ShowChildWindow(win, false);
            m_bRenderShown = false;
        }
        const OrxRect at = devicePixels(target, m_dRenderScale);
        // Checked on the server (a round trip, only here): Qt makes its windows on its own
        // connection and may not have sent a new one yet. Tried again once Qt's event loop has
        // run; meanwhile the window waits unmapped where it was.
        if (orxwin::ReparentChildWindow(win, parent, at.left, at.top, true)) {
            m_nRenderParent = parent;
            m_nAttachTries = 0;
        } else {
            m_nRenderParent = 0;
            // Bounded: a window the server never knows is not asked for again on every move.
            if (++m_nAttachTries <= kAttachTries) {
                QTimer::singleShot(0, this, &KVPlayPannel::followRenderWindow);
            } else {
                m_nRefusedParent = parent;
                m_nAttachTries = 0;
                KV_LOG(KV_LOG_ERROR, "Render window %lu not put into window %lu.", static_cast<unsigned long>(win),
                       static_cast<unsigned long>(parent));
            }
        }
        m_rcRender = QRect();
        changed = true;
    }
    // Never mapped under the root.
    if (m_nRenderParent == 0)
        shown = false;
    if (target != m_rcRender) {
        orxwin::MoveChildWindow(win, devicePixels(target, m_dRenderScale));
        m_rcRender = target;
        changed = true;
    }
    if (shown != m_bRenderShown) {
        // A window made by renderWinId has not been cut yet.
        if (shown)
            updateRenderShape();
        orxwin::ShowChildWindow(win, shown);
        m_bRenderShown = shown;
        changed = true;
    }
    if (changed)
        scheduleRenderFlush();
}

void KVPlayPannel::detachRenderWindow()
{
    if (m_pHostWindow)
        m_pHostWindow->removeEventFilter(this);
    m_pHostWindow.clear();
    if (m_nRenderWin == 0 || m_nRenderParent == 0)
        return;
    const OrxHwnd win = static_cast<OrxHwnd>(m_nRenderWin);
    if (m_bRenderShown)
        orxwin::ShowChildWindow(win, false);
    orxwin::ReparentChildWindow(win, 0, 0, 0, true);
    m_bRenderShown = false;
    m_nRenderParent = 0;
    m_rcRender = QRect();
}

void KVPlayPannel::addOverlays(std::vector<QRect> &rects) const
{
    if (isLoadingShown())
        rects.push_back(KVPlayWidget::loadingRect(size()));
}

void KVPlayPannel::updateRenderShape()
{
    if (!hasRenderWindows() || m_nRenderWin == 0)
        return;
    // Reused: no allocation per tile and resize once warm.
    static std::vector<QRect> overlays;
    static std::vector<QRect> shape;
    static std::vector<OrxRect> rects;
    overlays.clear();
    addOverlays(overlays);
    windowLessOverlays(QRect(QPoint(), size()), overlays, shape);
    if (shape == m_lstShape)
        return;
    m_lstShape = shape;
    rects.clear();
    for (const QRect &r : m_lstShape)
        rects.push_back(devicePixels(r, m_dRenderScale));
    orxwin::ShapeChildWindow(static_cast<OrxHwnd>(m_nRenderWin), rects, m_lstShape.empty());
    scheduleRenderFlush();
}

QRegion KVPlayPannel::renderShape() const
{
    QRegion shape;
    for (const QRect &r : m_lstShape)
        shape += r;
    return shape;
}
