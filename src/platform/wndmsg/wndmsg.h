// Window handles and window messages for a Qt Widgets program, as the panel library and its host
// programs exchange them (the Win32 messages they were written for).
//
// Handles. HWND is an OrxHwnd of the window layer (platform/window/orx_window.h). A window that a
// video drawer draws into is a child window of that layer (an X window, or a memory window
// without an X server). Every other window is a CWndQ: it gets a handle of this layer when the
// object is made (bit 62 set, so it meets neither an X id nor a memory window) and keeps it for
// the widget's life, also when Qt makes it a new native window (re-parented for full screen).
// The handle names a live window from CreateEx to DestroyWindow (or the widget's destruction);
// a registry maps live handles to their widgets under one mutex.
//
// Messages. PostMessage queues a Qt event for the window under the registry's lock, so no post
// reaches a window that is being destroyed. The event owns its payload until WindowProc takes
// it; an event that dies untaken (its window was destroyed first) hands the payload to the
// poster's release function. SendMessage runs WindowProc on the GUI thread and returns its
// answer. Every live window also listens on the window layer (orxwin::RegisterListener), so what
// drawers and capture sources post there reaches its WindowProc on the GUI thread as well.
//
// Render windows. A widget that a drawer draws into pairs with a CRenderWindow: a child window of
// the window layer inside the X window of the widget's top-level (a memory window without an X
// server), kept over the widget, moved, shaped and mapped with the layer's buffered requests,
// sent once per event-loop turn. Such a CWndQ takes the render window's id as its handle.
//
// Pointer. WindowFromPoint is QApplication::widgetAt once the window layer confirms that the X
// window on top at the point is one of this program's windows: another program's window over
// ours finds nothing.
//
// Threads: PostMessage, SendMessage and IsWindow from any thread (a SendMessage from another
// thread waits for the GUI thread); everything else, CWndQ included, on the GUI thread. The
// application object (QApplication) exists before the first CWndQ and after the last.
#ifndef PLATFORM_WNDMSG_WNDMSG_H_
#define PLATFORM_WNDMSG_WNDMSG_H_

#include "platform/window/orx_window.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QPen>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#define WNDMSG_API __attribute__((visibility("default")))

typedef OrxHwnd HWND;
typedef uint32_t UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
// 0x00BBGGRR, as GDI keeps colours.
typedef uint32_t COLORREF;

class QIcon;
class QPainter;
// An icon the caller loaded with wndmsg::LoadIcon and frees with wndmsg::DestroyIcon.
typedef QIcon *HICON;

class CWndQ;

namespace wndmsg {

enum : uintptr_t { WNDMSG_HANDLE_BIT = uintptr_t(1) << 62 };

// Hands back a payload that no window took (its window was destroyed with the event queued).
typedef void (*ReleaseFn)(UINT msg, WPARAM wParam, LPARAM lParam);

// Queues msg for the window: true when queued (the event owns the payload from here on); false
// for an unknown or destroyed window, the payload staying the caller's.
WNDMSG_API bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, ReleaseFn release = nullptr);
// As PostMessage, but the payload stays the event's: release runs once the handler has returned
// (or when the event dies untaken), so lParam is valid exactly while the receiver handles it.
WNDMSG_API bool PostMessageHeld(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, ReleaseFn release);
// WindowProc's answer, on the GUI thread; 0 for an unknown or destroyed window.
WNDMSG_API LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// True while the handle names a live CWndQ.
WNDMSG_API bool IsWindow(HWND hwnd);
// The live window of a handle, or null. GUI thread.
WNDMSG_API CWndQ *FromHandle(HWND hwnd);

// The widget of this program at a screen point, or null (none, or another program's window on
// top there). GUI thread.
WNDMSG_API QWidget *WindowFromPoint(const QPoint &global);
WNDMSG_API QPoint GetCursorPos();

// GDI's colour as Qt's.
inline QColor ColorOf(COLORREF c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// An icon of a resource or a file; null when there is none.
WNDMSG_API HICON LoadIcon(const QString &path);
WNDMSG_API void DestroyIcon(HICON icon);

} // namespace wndmsg

// GDI's drawing calls over a QPainter, for the OnPaint hooks, in the window's client coordinates
// (a GDI RECT l, t, r, b is QRect(l, t, r - l, b - t)).
class WNDMSG_API CPaintDCQ {
public:
    explicit CPaintDCQ(QPainter &painter) : m_painter(painter) {}
    void FillRect(const QRect &rect, const QBrush &brush);
    void FillSolidRect(const QRect &rect, COLORREF colour);
    // The outline of rect, one pen wide, inside it.
    void FrameRect(const QRect &rect, const QPen &pen);
    // The picture stretched over rect.
    void DrawImage(const QRect &rect, const QImage &image);
    QPainter &Painter() { return m_painter; }

private:
    QPainter &m_painter;
};

// A window of this layer: a QWidget with a handle, a message map, window creation and
// destruction as MFC's CWnd has them, and hooks for painting, sizing and timers.
class WNDMSG_API CWndQ : public QWidget {
public:
    explicit CWndQ(QWidget *parent = nullptr);
    ~CWndQ() override;
    CWndQ(const CWndQ &) = delete;
    CWndQ &operator=(const CWndQ &) = delete;

    // Makes the window: a child of parent (0: a top-level window), named, at rect (the parent's
    // coordinates), shown when visible. OnCreate runs last; false when the window is live
    // already, parent names no live window, or OnCreate answers -1 (the window is destroyed).
    bool CreateEx(HWND parent, const QString &name, const QRect &rect, bool visible = true);
    // The same with any widget as parent (a host's own widget).
    bool CreateEx(QWidget *parent, const QString &name, const QRect &rect, bool visible = true);
    // A top-level popup owned by owner (it goes with it and stays above it), without frame,
    // hidden until shown. Unless POPUP_TAKES_FOCUS it is a tool window that never takes the
    // focus and shows without activating; with it, a popup that closes on a click elsewhere and
    // on Escape.
    enum PopupFlag { POPUP_TOPMOST = 1, POPUP_TRANSPARENT_FOR_INPUT = 2, POPUP_TAKES_FOCUS = 4 };
    bool CreatePopup(QWidget *owner, const QString &name, const QRect &rect, int flags = 0);
    // The window answers to h (the render window a drawer draws into) instead of a handle of
    // this layer, from its creation on. Before CreateEx.
    void SetHandle(HWND h);
    // Destroys the window (OnDestroy first, then every live CWndQ inside it): its handle no
    // longer names it, events still queued for it are released. The object stays; nothing
    // when it is not live.
    void DestroyWindow();
    bool IsWindow() const { return m_bLive; }
    // The handle while the window is live, else 0.
    HWND GetSafeHwnd() const { return m_bLive ? m_hWnd : 0; }
    // The handle, live or not.
    HWND Handle() const { return m_hWnd; }

    // The message map: WindowProc calls the handler mapped to msg, or DefWindowProc.
    typedef std::function<LRESULT(WPARAM wParam, LPARAM lParam)> Handler;
    void MapMessage(UINT msg, Handler handler);
    virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);

    // Timers by id: OnTimer(id) every ms milliseconds from the event loop until KillTimer. A
    // second SetTimer with the same id restarts it. Only while the window is live.
    bool SetTimer(UINT id, int ms);
    void KillTimer(UINT id);
    bool HasTimer(UINT id) const { return m_timers.count(id) != 0; }

    // A window that takes double clicks (as a window class with double clicks) gets down, up,
    // double click, up; any other one (the default) two downs.
    void SetDoubleClicks(bool takes) { m_bDoubleClicks = takes; }
    // Every mouse event goes to this window until ReleaseCapture.
    void SetCapture();
    void ReleaseCapture();
    // Only the region shows and takes the mouse; an empty region: the whole window.
    void SetWindowRgn(const QRegion &region);
    // The window's rectangle on the screen.
    QRect GetWindowRect() const { return QRect(mapToGlobal(QPoint(0, 0)), size()); }

protected:
    // -1 refuses the creation.
    virtual int OnCreate() { return 0; }
    virtual void OnDestroy() {}
    // Default: nothing painted (the window keeps what Qt erased it to).
    virtual void OnPaint(CPaintDCQ &dc) { (void)dc; }
    virtual void OnSize(int width, int height) { (void)width, (void)height; }
    virtual void OnTimer(UINT id) { (void)id; }
    // Mouse points in client coordinates (see SetDoubleClicks).
    virtual void OnLButtonDown(const QPoint &point) { (void)point; }
    virtual void OnLButtonUp(const QPoint &point) { (void)point; }
    virtual void OnLButtonDblClk(const QPoint &point) { (void)point; }
    virtual void OnRButtonDown(const QPoint &point) { (void)point; }
    // Also without a button held.
    virtual void OnMouseMove(const QPoint &point) { (void)point; }
    virtual void OnMouseLeave() {}
    // A Qt::Key; true when handled (it goes no further).
    virtual bool OnKeyDown(int key) { (void)key; return false; }
    virtual void OnKillFocus() {}

    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool Create(QWidget *parent, const QString &name, const QRect &rect, bool visible);
    // Takes the handle out of the registry and the window layer, releases queued events.
    void Unregister();

    HWND m_hWnd;
    bool m_bLive = false;
    bool m_bDoubleClicks = false;
    std::map<UINT, Handler> m_map;
    std::map<UINT, int> m_timers;  // our id -> Qt's timer id
};

// The window a drawer draws into for an owner widget: the widget's area less an inset on every
// edge, followed through moves, sizes, re-parenting and showing of the widget and its ancestors.
// A drawer draws only into a viewable window, so the window is mapped while it is in use (a
// session may draw) and the widget is shown; its picture shows only while drawing goes on:
// otherwise its shape is empty and the widget's own painting shows through.
class WNDMSG_API CRenderWindow : public QObject {
public:
    CRenderWindow();
    ~CRenderWindow() override;
    CRenderWindow(const CRenderWindow &) = delete;
    CRenderWindow &operator=(const CRenderWindow &) = delete;

    // On X: an unmapped child window of the screen, put into the owner's top-level X window as
    // soon as that exists; without an X server (or Qt off X): a memory window of the layer.
    bool Create(QWidget *owner, int inset, COLORREF background);
    void Destroy();
    HWND Handle() const { return m_hWnd; }
    bool IsMemory() const { return !m_bX; }
    void SetInUse(bool inUse);
    void SetDrawing(bool drawing);
    bool IsMapped() const { return m_bMapped; }
    // Its picture is on the screen (mapped, drawing, on X).
    bool IsShown() const { return m_bMapped && m_bDrawing; }
    // The visible part while drawing, in owner coordinates; an empty region: the whole window.
    void SetShape(const QRegion &region);
    // Out of its top-level into the screen (checked on the server) before that top-level's
    // native window goes; the next Follow puts it into the new one.
    void Detach();
    // Places it after a change of the owner or an ancestor (called by its own event filter).
    void Follow();
    // Where it sits in its top-level's coordinates, and the X window it sits in (0: the screen).
    QRect Placed() const { return m_placed; }
    OrxHwnd Parent() const { return m_parent; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void WatchAncestors();
    // The shape for the drawing state: empty while not drawing.
    void ApplyShape();
    // One flush of the buffered requests per event-loop turn.
    static void ScheduleFlush();

    QPointer<QWidget> m_owner;
    std::vector<QPointer<QWidget>> m_watched;
    HWND m_hWnd = 0;
    bool m_bX = false;
    int m_nInset = 0;
    bool m_bInUse = false;
    bool m_bDrawing = false;
    bool m_bMapped = false;
    OrxHwnd m_parent = 0;
    QRect m_placed;
    QRegion m_shape;  // render-window coordinates
    int m_nAttachTries = 0;
};

#endif  // PLATFORM_WNDMSG_WNDMSG_H_
