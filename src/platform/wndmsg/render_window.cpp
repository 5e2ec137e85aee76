// CRenderWindow: the window a drawer draws into, kept over its owner widget.
#include "platform/wndmsg/wndmsg.h"

#include "platform/thread/orx_thread_handover.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

// Shared by every render window, so that many moves, shapes and shows in one turn of the event
// loop cost one flush.
bool g_bFlushPending = false;  // GUI thread only

// Tries of a reparent into a top-level whose X window the server does not know yet (Qt makes its
// windows on its own connection); then the render window waits unmapped.
constexpr int kAttachTries = 5;

// QRect::right() is the last pixel inside, while OrxRect wants the edge after it: left 10 and
// width 5 give right 15, not 14.
OrxRect Orx(const QRect &r) { return OrxRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// The answer is settled by the first call and kept, and the child display is asked for only when
// Qt itself runs on xcb.
bool HasX()
{
    static const bool x = QGuiApplication::platformName() == QLatin1String("xcb") && orxwin::HasChildWindowDisplay();
    return x;
}

} // namespace

CRenderWindow::CRenderWindow() {}

CRenderWindow::~CRenderWindow() { Destroy(); }

bool CRenderWindow::Create(QWidget *owner, int inset, COLORREF background)
{
    if (m_hWnd != 0 || !owner)
        return false;
    m_owner = owner;
    m_nInset = inset;
    const int w = std::max(1, owner->width() - 2 * inset), h = std::max(1, owner->height() - 2 * inset);
    // COLORREF keeps red in the low byte, the window layer in the third: 0x00112233 becomes
    // 0x00332211.
    const uint32_t rgb = ((background & 0xFF) << 16) | (background & 0xFF00) | ((background >> 16) & 0xFF);
    m_bX = HasX();
    // Made unmapped on the screen; Follow puts it into the owner's top-level.
    m_hWnd = m_bX ? orxwin::CreateChildWindow(0, OrxRect{0, 0, w, h}, rgb) : orxwin::CreateMemoryWindow(w, h, rgb);
    if (m_hWnd == 0)
        return false;
    // The shape goes out before Follow can map the window, so it never shows unshaped.
    ApplyShape();
    WatchAncestors();
    Follow();
    return true;
}

void CRenderWindow::Destroy()
{
    for (const QPointer<QWidget> &w : m_watched)
        if (w)
            w->removeEventFilter(this);
    m_watched.clear();
    if (m_hWnd == 0)
        return;
    if (m_bX) {
        orxwin::DestroyChildWindow(m_hWnd);
        ScheduleFlush();
    } else {
        orxwin::DestroyMemoryWindow(m_hWnd);
    }
    m_hWnd = 0;
    m_bMapped = false;
    m_parent = 0;
}

// The place inside the top-level depends on each widget between it and the owner, so the filter
// sits on the whole chain, top-level included. Filters on the former chain go first; a widget
// deleted meanwhile reads as null.
void CRenderWindow::WatchAncestors()
{
    for (const QPointer<QWidget> &w : m_watched)
        if (w)
            w->removeEventFilter(this);
    m_watched.clear();
    for (QWidget *w = m_owner; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        w->installEventFilter(this);
        m_watched.emplace_back(w);
    }
}

bool CRenderWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The owner's filter reads the event before the owner's event(): a window message from
    // another thread is taken over here first.
    OrxTakenOver(event);
    switch (event->type()) {
    case QEvent::ParentChange:
        WatchAncestors();
        Follow();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WinIdChange:
        Follow();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CRenderWindow::SetInUse(bool inUse)
{
    m_bInUse = inUse;
    Follow();
}

void CRenderWindow::SetDrawing(bool drawing)
{
    if (m_bDrawing == drawing)
        return;
    m_bDrawing = drawing;
    ApplyShape();
}

void CRenderWindow::SetShape(const QRegion &region)
{
    // The region comes in owner coordinates; with an inset of 2, a rectangle at (10, 10) lies at
    // (8, 8) in the render window.
    m_shape = region.translated(-m_nInset, -m_nInset);
    ApplyShape();
}

void CRenderWindow::ApplyShape()
{
    if (!m_bX || m_hWnd == 0)
        return;
    std::vector<OrxRect> rects;
    if (m_bDrawing)
        for (const QRect &r : m_shape)
            rects.push_back(Orx(r));
    // Not drawing sends no rectangles, so nothing of the window shows though it may stay mapped.
    // Drawing with an empty m_shape shows it whole.
    orxwin::ShapeChildWindow(m_hWnd, rects, m_bDrawing && m_shape.isEmpty());
    ScheduleFlush();
}

void CRenderWindow::Detach()
{
    if (!m_bX || m_hWnd == 0 || m_parent == 0)
        return;
    if (m_bMapped)
        orxwin::ShowChildWindow(m_hWnd, false);
    // X destroys children along with their parent, so the move to the root must be done on the
    // server before the top-level goes. With m_parent at 0, the next Follow attaches again, even
    // to the same id.
    orxwin::ReparentChildWindow(m_hWnd, 0, 0, 0, true);
    m_bMapped = false;
    m_parent = 0;
    m_placed = QRect();
}

void CRenderWindow::Follow()
{
    QWidget *owner = m_owner;
    if (m_hWnd == 0 || !owner)
        return;
    QWidget *top = owner->window();
    const QPoint at = (owner == top ? QPoint() : owner->mapTo(top, QPoint())) + QPoint(m_nInset, m_nInset);
    const QRect target(at, QSize(owner->width() - 2 * m_nInset, owner->height() - 2 * m_nInset));
    bool mapped = m_bInUse && owner->isVisible() && target.width() > 0 && target.height() > 0;
    if (!m_bX) {
        // Only a new size matters here: resizing refills the pixels with the background, so a mere
        // move must not do it.
        if (target.size() != m_placed.size() && target.width() > 0 && target.height() > 0)
            orxwin::ResizeMemoryWindow(m_hWnd, target.width(), target.height());
        m_placed = target;
        m_bMapped = mapped;
        return;
    }
    bool changed = false;
    // internalWinId() does not force a native window into being, as winId() would.
    const OrxHwnd parent = top->testAttribute(Qt::WA_WState_Created) ? static_cast<OrxHwnd>(top->internalWinId()) : 0;
    if (parent != 0 && parent != m_parent) {
        if (m_bMapped) {
            orxwin::ShowChildWindow(m_hWnd, false);
            m_bMapped = false;
        }
        if (orxwin::ReparentChildWindow(m_hWnd, parent, target.x(), target.y(), true)) {
            m_parent = parent;
            m_nAttachTries = 0;
        } else if (++m_nAttachTries <= kAttachTries) {
            // Failures one to five each queue another try once the event loop has run; the sixth
            // queues none, but a later event still tries once.
            QTimer::singleShot(0, this, [this] { Follow(); });
        }
        // A reparent carries no size, so the empty rectangle forces the move below.
        m_placed = QRect();
        changed = true;
    }
    // Never mapped on the screen itself.
    if (m_parent == 0)
        mapped = false;
    if (target != m_placed && target.width() > 0 && target.height() > 0) {
        orxwin::MoveChildWindow(m_hWnd, Orx(target));
        m_placed = target;
        changed = true;
    }
    if (mapped != m_bMapped) {
        orxwin::ShowChildWindow(m_hWnd, mapped);
        m_bMapped = mapped;
        changed = true;
    }
    if (changed)
        ScheduleFlush();
}

void CRenderWindow::ScheduleFlush()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (g_bFlushPending || !app)
        return;
    g_bFlushPending = true;
    // Queued on the application, not on this object, so the flush still runs after the render
    // window is deleted.
    QMetaObject::invokeMethod(
        app,
        [] {
            g_bFlushPending = false;
            orxwin::FlushChildWindows();
        },
        Qt::QueuedConnection);
}
