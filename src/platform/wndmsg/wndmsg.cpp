#include "platform/wndmsg/wndmsg.h"

#include "platform/thread/orx_thread_handover.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

QEvent::Type MessageEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// One posted message. It owns its payload until WindowProc takes it.
class CMessageEvent : public QEvent {
public:
    CMessageEvent(UINT msg, WPARAM wParam, LPARAM lParam, wndmsg::ReleaseFn release, bool held)
        : QEvent(MessageEventType()), m_msg(msg), m_wParam(wParam), m_lParam(lParam), m_release(release), m_bHeld(held)
    {
    }
    ~CMessageEvent() override
    {
        // Also deleted undelivered (its window gone, the application ending).
        OrxTakenOver(this);
        // A held payload is the event's to the end; any other one only until it is taken.
        if ((m_bHeld || !m_bTaken) && m_release)
            m_release(m_msg, m_wParam, m_lParam);
    }
    CMessageEvent(const CMessageEvent &) = delete;
    CMessageEvent &operator=(const CMessageEvent &) = delete;

    UINT m_msg;
    WPARAM m_wParam;
    LPARAM m_lParam;
    wndmsg::ReleaseFn m_release;
    bool m_bHeld;
    bool m_bTaken = false;
};

// Live windows by handle. Posts are queued under the lock, so a window leaves the registry
// before its queued events are released and no post can follow.
struct Registry {
    std::mutex lock;
    std::unordered_map<HWND, CWndQ *> live;
};

// A message sent from another thread: the sender waits for the answer (0 when the window went
// before it was handled).
class CSendEvent : public QEvent {
public:
    CSendEvent(UINT msg, WPARAM wParam, LPARAM lParam)
        : QEvent(SendEventType()), m_msg(msg), m_wParam(wParam), m_lParam(lParam)
    {
    }
    ~CSendEvent() override
    {
        if (!m_bAnswered)
            m_answer.set_value(0);
    }
    static QEvent::Type SendEventType()
    {
        static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    void Answer(LRESULT result)
    {
        m_bAnswered = true;
        m_answer.set_value(result);
    }

    UINT m_msg;
    WPARAM m_wParam;
    LPARAM m_lParam;
    std::promise<LRESULT> m_answer;
    bool m_bAnswered = false;
};

Registry &R()
{
    static Registry *registry = new Registry();  // posts may come from threads outliving main
    return *registry;
}

std::atomic<uintptr_t> g_nextHandle{1};

bool OnGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

namespace wndmsg {

namespace {

bool Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, ReleaseFn release, bool held)
{
    Registry &r = R();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.live.find(hwnd);
    if (it == r.live.end())
        return false;
    auto *event = new CMessageEvent(msg, wParam, lParam, release, held);
    OrxHandedOver(event);
    QCoreApplication::postEvent(it->second, event);
    return true;
}

// Is the X window on top at the point one of this program's top-level windows?
bool OursOnTop(const QPoint &global)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    const OrxHwnd top = orxwin::TopLevelWindowAt(global.x(), global.y());
    if (top == 0)
        return false;
    std::vector<OrxHwnd> mine;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->testAttribute(Qt::WA_WState_Created))
            mine.push_back(static_cast<OrxHwnd>(w->internalWinId()));
    // Without a window manager our windows are the root's children: no round trip. Under one,
    // the window on top is a frame that holds one of ours.
    if (std::find(mine.begin(), mine.end(), top) != mine.end())
        return true;
    return std::any_of(mine.begin(), mine.end(), [top](OrxHwnd w) { return orxwin::IsWindowInside(w, top); });
}

} // namespace

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, ReleaseFn release)
{
    return Post(hwnd, msg, wParam, lParam, release, false);
}

bool PostMessageHeld(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, ReleaseFn release)
{
    return Post(hwnd, msg, wParam, lParam, release, true);
}

QWidget *WindowFromPoint(const QPoint &global)
{
    QWidget *w = QApplication::widgetAt(global);
    return w && OursOnTop(global) ? w : nullptr;
}

QPoint GetCursorPos() { return QCursor::pos(); }

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (OnGuiThread()) {
        CWndQ *wnd = FromHandle(hwnd);
        return wnd ? wnd->WindowProc(msg, wParam, lParam) : 0;
    }
    std::future<LRESULT> answer;
    {
        Registry &r = R();
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.live.find(hwnd);
        if (it == r.live.end())
            return 0;
        auto *event = new CSendEvent(msg, wParam, lParam);
        answer = event->m_answer.get_future();
        OrxHandedOver(event);
        QCoreApplication::postEvent(it->second, event);
    }
    return answer.get();
}

bool IsWindow(HWND hwnd)
{
    Registry &r = R();
    std::lock_guard<std::mutex> g(r.lock);
    return r.live.count(hwnd) != 0;
}

CWndQ *FromHandle(HWND hwnd)
{
    Registry &r = R();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.live.find(hwnd);
    return it == r.live.end() ? nullptr : it->second;
}

HICON LoadIcon(const QString &path)
{
    QIcon icon(path);
    if (icon.isNull() || icon.availableSizes().isEmpty())
        return nullptr;
    return new QIcon(icon);
}

void DestroyIcon(HICON icon) { delete icon; }

} // namespace wndmsg

void CPaintDCQ::FillRect(const QRect &rect, const QBrush &brush) { m_painter.fillRect(rect, brush); }

void CPaintDCQ::FillSolidRect(const QRect &rect, COLORREF colour) { m_painter.fillRect(rect, wndmsg::ColorOf(colour)); }

void CPaintDCQ::FrameRect(const QRect &rect, const QPen &pen)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    const int w = std::max(1, pen.width());
    const QColor colour = pen.color();
    // Four bands inside the rectangle: the outline never spills over its edges.
    m_painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), w), colour);
    m_painter.fillRect(QRect(rect.left(), rect.bottom() - w + 1, rect.width(), w), colour);
    m_painter.fillRect(QRect(rect.left(), rect.top(), w, rect.height()), colour);
    m_painter.fillRect(QRect(rect.right() - w + 1, rect.top(), w, rect.height()), colour);
}

void CPaintDCQ::DrawImage(const QRect &rect, const QImage &image)
{
    if (!image.isNull())
        m_painter.drawImage(rect, image);
}

CWndQ::CWndQ(QWidget *parent)
    : QWidget(parent), m_hWnd(wndmsg::WNDMSG_HANDLE_BIT | g_nextHandle.fetch_add(1, std::memory_order_relaxed))
{
    // Until CreateEx the object has no window: nothing of it shows with its parent.
    hide();
    setMouseTracking(true);
}

void CWndQ::SetHandle(HWND h)
{
    if (!m_bLive && h != 0)
        m_hWnd = h;
}

bool CWndQ::CreatePopup(QWidget *owner, const QString &name, const QRect &rect, int flags)
{
    if (m_bLive)
        return false;
    Qt::WindowFlags type = Qt::FramelessWindowHint;
    if (flags & POPUP_TAKES_FOCUS) {
        type |= Qt::Popup;
    } else {
        type |= Qt::Tool | Qt::WindowDoesNotAcceptFocus;
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    if (flags & POPUP_TOPMOST)
        type |= Qt::WindowStaysOnTopHint;
    if (flags & POPUP_TRANSPARENT_FOR_INPUT)
        type |= Qt::WindowTransparentForInput;
    setParent(owner, type);
    return Create(owner, name, rect, false);
}

void CWndQ::SetCapture() { grabMouse(); }

void CWndQ::ReleaseCapture()
{
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
}

void CWndQ::SetWindowRgn(const QRegion &region)
{
    if (region.isEmpty())
        clearMask();
    else
        setMask(region);
}

CWndQ::~CWndQ()
{
    // A derived class that wants OnDestroy destroys its window in its own destructor.
    if (m_bLive)
        Unregister();
}

bool CWndQ::CreateEx(HWND parent, const QString &name, const QRect &rect, bool visible)
{
    QWidget *parentWidget = nullptr;
    if (parent != 0) {
        parentWidget = wndmsg::FromHandle(parent);
        if (!parentWidget)
            return false;
    }
    return Create(parentWidget, name, rect, visible);
}

bool CWndQ::CreateEx(QWidget *parent, const QString &name, const QRect &rect, bool visible)
{
    return Create(parent, name, rect, visible);
}

bool CWndQ::Create(QWidget *parent, const QString &name, const QRect &rect, bool visible)
{
    if (m_bLive)
        return false;
    if (parent != parentWidget())
        setParent(parent, parent ? Qt::Widget : Qt::Window);
    else if (!parent && !isWindow())
        setWindowFlags(Qt::Window);
    setObjectName(name);
    setWindowTitle(name);
    setGeometry(rect);
    {
        Registry &r = R();
        std::lock_guard<std::mutex> g(r.lock);
        r.live[m_hWnd] = this;
    }
    m_bLive = true;
    const HWND self = m_hWnd;
    // The drawers' and capture sources' posts come through the window layer's thread.
    orxwin::RegisterListener(self, [self](OrxHwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
        wndmsg::PostMessage(self, msg, wParam, lParam);
    });
    if (OnCreate() == -1) {
        DestroyWindow();
        return false;
    }
    if (visible)
        show();
    return true;
}

void CWndQ::DestroyWindow()
{
    if (!m_bLive)
        return;
    OnDestroy();
    // A child's OnDestroy may delete windows further down the list (a bar owns its controls):
    // each one is checked for life before it is reached.
    std::vector<QPointer<CWndQ>> children;
    for (CWndQ *child : findChildren<CWndQ *>())
        children.emplace_back(child);
    for (const QPointer<CWndQ> &child : children)
        if (child)
            child->DestroyWindow();
    for (const auto &timer : m_timers)
        killTimer(timer.second);
    m_timers.clear();
    Unregister();
    hide();
}

void CWndQ::Unregister()
{
    // First the window layer: its delivery thread posts through the registry's lock, and the
    // call waits for a delivery in progress.
    orxwin::UnregisterListener(m_hWnd);
    {
        Registry &r = R();
        std::lock_guard<std::mutex> g(r.lock);
        r.live.erase(m_hWnd);
    }
    m_bLive = false;
    // No post can follow: what is queued goes back to its posters.
    QCoreApplication::removePostedEvents(this, MessageEventType());
    QCoreApplication::removePostedEvents(this, CSendEvent::SendEventType());
}

void CWndQ::MapMessage(UINT msg, Handler handler) { m_map[msg] = std::move(handler); }

LRESULT CWndQ::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto it = m_map.find(msg);
    if (it != m_map.end())
        return it->second(wParam, lParam);
    return DefWindowProc(msg, wParam, lParam);
}

LRESULT CWndQ::DefWindowProc(UINT, WPARAM, LPARAM) { return 0; }

bool CWndQ::SetTimer(UINT id, int ms)
{
    if (!m_bLive)
        return false;
    KillTimer(id);
    const int qtId = startTimer(ms < 0 ? 0 : ms);
    if (qtId == 0)
        return false;
    m_timers[id] = qtId;
    return true;
}

void CWndQ::KillTimer(UINT id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    killTimer(it->second);
    m_timers.erase(it);
}

bool CWndQ::event(QEvent *event)
{
    // Before anything of the event is read: it may come from another thread.
    OrxTakenOver(event);
    if (event->type() == CSendEvent::SendEventType()) {
        auto *send = static_cast<CSendEvent *>(event);
        send->Answer(m_bLive ? WindowProc(send->m_msg, send->m_wParam, send->m_lParam) : 0);
        return true;
    }
    if (event->type() == MessageEventType()) {
        auto *message = static_cast<CMessageEvent *>(event);
        // From here the handler owns the payload, whatever it answers; a held one stays the
        // event's, which releases it when the handler is done.
        message->m_bTaken = true;
        if (m_bLive)
            WindowProc(message->m_msg, message->m_wParam, message->m_lParam);
        else if (message->m_release && !message->m_bHeld)
            message->m_release(message->m_msg, message->m_wParam, message->m_lParam);
        return true;
    }
    return QWidget::event(event);
}

void CWndQ::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    CPaintDCQ dc(painter);
    OnPaint(dc);
}

void CWndQ::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_bLive)
        OnSize(width(), height());
}

void CWndQ::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(event->pos());
    else if (event->button() == Qt::RightButton)
        OnRButtonDown(event->pos());
    QWidget::mousePressEvent(event);
}

void CWndQ::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonUp(event->pos());
    QWidget::mouseReleaseEvent(event);
}

void CWndQ::mouseDoubleClickEvent(QMouseEvent *event)
{
    // In place of the second press, as Windows sends it to a class with double clicks (a right
    // double click has no hook there); any other window sees a second press.
    if (!m_bDoubleClicks) {
        mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton)
        OnLButtonDblClk(event->pos());
    event->accept();
}

void CWndQ::mouseMoveEvent(QMouseEvent *event)
{
    OnMouseMove(event->pos());
    QWidget::mouseMoveEvent(event);
}

void CWndQ::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    OnMouseLeave();
}

void CWndQ::keyPressEvent(QKeyEvent *event)
{
    if (OnKeyDown(event->key()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void CWndQ::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    OnKillFocus();
}

void CWndQ::timerEvent(QTimerEvent *event)
{
    for (const auto &timer : m_timers) {
        if (timer.second == event->timerId()) {
            OnTimer(timer.first);
            return;
        }
    }
    QWidget::timerEvent(event);
}
