#include "platform/window/orx_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace orxwin {
namespace {

struct MemoryWindow {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t background = 0;
    std::vector<uint32_t> pixels;
};

struct Posted {
    OrxHwnd hwnd;
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
};

struct State {
    std::mutex lock;
    std::map<OrxHwnd, MemoryWindow> memory;
    uintptr_t nextMemory = 1;
    std::map<OrxHwnd, Listener> listeners;
    std::deque<Posted> queue;
    std::condition_variable wake;
    std::condition_variable idle;
    bool delivering = false;
    OrxHwnd deliveringTo = 0;     // the window whose listener runs now
    std::thread::id deliveryThread;
    std::condition_variable delivered;
    bool threadStarted = false;
    std::mutex xlock;  // the layer's own X connection
    Display *display = nullptr;
    std::mutex childLock;  // the child windows' connection
    Display *childDisplay = nullptr;
    bool childTried = false;
    std::mutex errorLock;
    std::map<Display *, int> errors;
};

// The exposure watchers' connection and thread: XCB, so that a server that goes away ends the
// thread rather than the process. The thread sleeps in poll on the connection and on a wake
// descriptor (written after every request of the watch calls, which may have read events into
// XCB's queue); the calls and the thread's reading take the lock.
struct Exposures {
    std::mutex lock;
    xcb_connection_t *connection = nullptr;
    bool tried = false;
    int wakeFd = -1;
    std::map<OrxHwnd, std::function<void()>> watchers;
    OrxHwnd running = 0;  // the window whose watcher runs now
    std::thread::id thread;
    std::condition_variable done;
};

Exposures &E()
{
    static Exposures *exposures = new Exposures();  // lives for the process: its thread uses it
    return *exposures;
}

State &S()
{
    static State *state = new State();  // lives for the process: the delivery thread uses it
    return *state;
}

int OnXError(Display *display, XErrorEvent *event)
{
    std::lock_guard<std::mutex> g(S().errorLock);
    S().errors[display] = event->error_code;
    return 0;
}

void DeliveryLoop()
{
    State &s = S();
    std::unique_lock<std::mutex> g(s.lock);
    s.deliveryThread = std::this_thread::get_id();
    for (;;) {
        s.wake.wait(g, [&] { return !s.queue.empty(); });
        Posted p = s.queue.front();
        s.queue.pop_front();
        auto it = s.listeners.find(p.hwnd);
        if (it != s.listeners.end()) {
            Listener listener = it->second;
            s.delivering = true;
            s.deliveringTo = p.hwnd;
            g.unlock();
            listener(p.hwnd, p.msg, p.wParam, p.lParam);
            // The copy goes before the unregistering caller may free what it captured.
            listener = nullptr;
            g.lock();
            s.delivering = false;
            s.deliveringTo = 0;
            s.delivered.notify_all();
        }
        if (s.queue.empty())
            s.idle.notify_all();
    }
}

// The layer's shared connection, opened on first use; callers hold xlock.
Display *SharedDisplay()
{
    State &s = S();
    // Tried again while there is none: the display may come up after the first caller.
    if (!s.display)
        s.display = OpenDisplay();
    return s.display;
}

bool XAttributes(OrxHwnd hwnd, XWindowAttributes *attrs)
{
    State &s = S();
    std::lock_guard<std::mutex> g(s.xlock);
    Display *d = SharedDisplay();
    if (!d || hwnd == 0)
        return false;
    TakeXError(d);
    Status ok = XGetWindowAttributes(d, static_cast<Window>(hwnd), attrs);
    return ok != 0 && TakeXError(d) == 0;
}

// The child windows' connection, opened once; callers hold childLock.
Display *ChildDisplay()
{
    State &s = S();
    if (!s.childTried) {
        s.childTried = true;
        s.childDisplay = OpenDisplay();
    }
    return s.childDisplay;
}

}  // namespace

bool IsWindow(OrxHwnd hwnd)
{
    if (IsMemoryWindow(hwnd)) {
        std::lock_guard<std::mutex> g(S().lock);
        return S().memory.count(hwnd) != 0;
    }
    XWindowAttributes attrs;
    return XAttributes(hwnd, &attrs);
}

bool GetClientRect(OrxHwnd hwnd, OrxRect *rect)
{
    *rect = OrxRect();
    if (IsMemoryWindow(hwnd)) {
        std::lock_guard<std::mutex> g(S().lock);
        auto it = S().memory.find(hwnd);
        if (it == S().memory.end())
            return false;
        rect->right = it->second.width;
        rect->bottom = it->second.height;
        return true;
    }
    XWindowAttributes attrs;
    if (!XAttributes(hwnd, &attrs))
        return false;
    // An unmapped (minimised) window has no client area to draw into.
    if (attrs.map_state == IsViewable) {
        rect->right = attrs.width;
        rect->bottom = attrs.height;
    }
    return true;
}

namespace {

void ExposureLoop()
{
    Exposures &e = E();
    std::unique_lock<std::mutex> g(e.lock);
    e.thread = std::this_thread::get_id();
    const int xfd = xcb_get_file_descriptor(e.connection);
    for (;;) {
        std::vector<OrxHwnd> exposed;
        // Errors (of a window unwatched as it went) come as events of type 0 and are dropped.
        while (xcb_generic_event_t *event = xcb_poll_for_event(e.connection)) {
            const auto *expose = reinterpret_cast<const xcb_expose_event_t *>(event);
            // The last event of a series: the whole exposed region is known.
            if ((event->response_type & 0x7F) == XCB_EXPOSE && expose->count == 0)
                exposed.push_back(static_cast<OrxHwnd>(expose->window));
            free(event);
        }
        if (xcb_connection_has_error(e.connection))
            return;  // the server went: nothing is uncovered any more
        for (OrxHwnd hwnd : exposed) {
            auto it = e.watchers.find(hwnd);
            if (it == e.watchers.end())
                continue;
            std::function<void()> call = it->second;
            e.running = hwnd;
            g.unlock();
            call();
            call = nullptr;
            g.lock();
            e.running = 0;
            e.done.notify_all();
        }
        g.unlock();
        pollfd fds[2] = {{xfd, POLLIN, 0}, {e.wakeFd, POLLIN, 0}};
        while (poll(fds, 2, -1) < 0 && errno == EINTR) {
        }
        uint64_t count;
        if (fds[1].revents & POLLIN)
            (void)!read(e.wakeFd, &count, sizeof count);
        g.lock();
    }
}

// Connects and starts the thread once; callers hold the lock. Null without a display.
xcb_connection_t *ExposureConnection()
{
    Exposures &e = E();
    if (!e.tried) {
        e.tried = true;
        e.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        xcb_connection_t *c = e.wakeFd >= 0 ? xcb_connect(nullptr, nullptr) : nullptr;
        if (c && xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            c = nullptr;
        }
        e.connection = c;
        if (c)
            std::thread(ExposureLoop).detach();
    }
    return e.connection && !xcb_connection_has_error(e.connection) ? e.connection : nullptr;
}

void WakeExposureLoop()
{
    const uint64_t one = 1;
    (void)!write(E().wakeFd, &one, sizeof one);
}

}  // namespace

bool SetWindowBackground(OrxHwnd hwnd, uint32_t xrgb)
{
    if (IsMemoryWindow(hwnd) || hwnd == 0)
        return false;
    State &s = S();
    std::lock_guard<std::mutex> g(s.xlock);
    Display *d = SharedDisplay();
    if (!d)
        return false;
    TakeXError(d);
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, static_cast<Window>(hwnd), &attrs) || TakeXError(d) != 0)
        return false;
    // A window with an alpha channel takes it in the pixel's top byte: opaque.
    unsigned long pixel = xrgb & 0x00FFFFFFu;
    if (attrs.depth == 32)
        pixel |= 0xFF000000u;
    XSetWindowBackground(d, static_cast<Window>(hwnd), pixel);
    XSync(d, False);
    return TakeXError(d) == 0;
}

bool WatchExposures(OrxHwnd hwnd, std::function<void()> onExposed)
{
    if (IsMemoryWindow(hwnd) || hwnd == 0 || !onExposed)
        return false;
    Exposures &e = E();
    std::lock_guard<std::mutex> g(e.lock);
    xcb_connection_t *c = ExposureConnection();
    if (!c)
        return false;
    // Other clients' masks on the window stay: Expose goes to every client that asks for it.
    const uint32_t mask = XCB_EVENT_MASK_EXPOSURE;
    xcb_generic_error_t *error = xcb_request_check(
        c, xcb_change_window_attributes_checked(c, static_cast<xcb_window_t>(hwnd), XCB_CW_EVENT_MASK, &mask));
    WakeExposureLoop();
    if (error) {
        free(error);
        return false;
    }
    e.watchers[hwnd] = std::move(onExposed);
    return true;
}

void UnwatchExposures(OrxHwnd hwnd)
{
    Exposures &e = E();
    std::unique_lock<std::mutex> g(e.lock);
    if (!e.watchers.erase(hwnd) || !e.connection)
        return;
    const uint32_t mask = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(e.connection, static_cast<xcb_window_t>(hwnd), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(e.connection);
    WakeExposureLoop();
    // What the watcher holds is the caller's to free once no call of it runs.
    if (std::this_thread::get_id() != e.thread)
        e.done.wait(g, [&] { return e.running != hwnd; });
}

bool InvalidateRect(OrxHwnd hwnd)
{
    if (IsMemoryWindow(hwnd)) {
        std::lock_guard<std::mutex> g(S().lock);
        auto it = S().memory.find(hwnd);
        if (it == S().memory.end())
            return false;
        std::fill(it->second.pixels.begin(), it->second.pixels.end(), it->second.background);
        return true;
    }
    State &s = S();
    std::lock_guard<std::mutex> g(s.xlock);
    Display *d = SharedDisplay();
    if (!d || hwnd == 0)
        return false;
    TakeXError(d);
    XClearArea(d, static_cast<Window>(hwnd), 0, 0, 0, 0, True);
    XSync(d, False);
    return TakeXError(d) == 0;
}

void RegisterListener(OrxHwnd hwnd, Listener listener)
{
    std::lock_guard<std::mutex> g(S().lock);
    S().listeners[hwnd] = std::move(listener);
}

void UnregisterListener(OrxHwnd hwnd)
{
    State &s = S();
    std::unique_lock<std::mutex> g(s.lock);
    s.listeners.erase(hwnd);
    // A delivery in progress still uses what the listener holds: the caller may free it
    // only once it is over. A listener that unregisters itself does not wait for itself.
    if (std::this_thread::get_id() != s.deliveryThread)
        s.delivered.wait(g, [&] { return !s.delivering || s.deliveringTo != hwnd; });
}

bool PostWindowMessage(OrxHwnd hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    State &s = S();
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.listeners.count(hwnd))
        return false;
    if (!s.threadStarted) {
        s.threadStarted = true;
        std::thread(DeliveryLoop).detach();
    }
    s.queue.push_back(Posted{hwnd, msg, wParam, lParam});
    s.wake.notify_one();
    return true;
}

void FlushMessages()
{
    State &s = S();
    std::unique_lock<std::mutex> g(s.lock);
    s.idle.wait(g, [&] { return s.queue.empty() && !s.delivering; });
}

OrxHwnd CreateMemoryWindow(int32_t width, int32_t height, uint32_t background)
{
    std::lock_guard<std::mutex> g(S().lock);
    OrxHwnd h = MEMORY_WINDOW_BIT | S().nextMemory++;
    MemoryWindow &w = S().memory[h];
    w.background = background;
    w.width = std::max(0, width);
    w.height = std::max(0, height);
    w.pixels.assign(static_cast<size_t>(w.width) * w.height, background);
    return h;
}

void ResizeMemoryWindow(OrxHwnd hwnd, int32_t width, int32_t height)
{
    std::lock_guard<std::mutex> g(S().lock);
    auto it = S().memory.find(hwnd);
    if (it == S().memory.end())
        return;
    it->second.width = std::max(0, width);
    it->second.height = std::max(0, height);
    it->second.pixels.assign(static_cast<size_t>(it->second.width) * it->second.height, it->second.background);
}

void DestroyMemoryWindow(OrxHwnd hwnd)
{
    std::lock_guard<std::mutex> g(S().lock);
    S().memory.erase(hwnd);
}

bool WriteMemoryWindow(OrxHwnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t *rows,
                       int32_t stride)
{
    std::lock_guard<std::mutex> g(S().lock);
    auto it = S().memory.find(hwnd);
    if (it == S().memory.end())
        return false;
    MemoryWindow &w = it->second;
    for (int32_t r = 0; r < height; ++r) {
        int32_t wy = y + r;
        if (wy < 0 || wy >= w.height)
            continue;
        const uint32_t *src = reinterpret_cast<const uint32_t *>(rows + static_cast<size_t>(r) * stride);
        for (int32_t c = 0; c < width; ++c) {
            int32_t wx = x + c;
            if (wx >= 0 && wx < w.width)
                w.pixels[static_cast<size_t>(wy) * w.width + wx] = src[c] & 0x00FFFFFFu;
        }
    }
    return true;
}

bool FillMemoryWindow(OrxHwnd hwnd, const OrxRect &rect, uint32_t xrgb)
{
    std::lock_guard<std::mutex> g(S().lock);
    auto it = S().memory.find(hwnd);
    if (it == S().memory.end())
        return false;
    MemoryWindow &w = it->second;
    for (int32_t y = std::max(0, rect.top); y < std::min(w.height, rect.bottom); ++y)
        for (int32_t x = std::max(0, rect.left); x < std::min(w.width, rect.right); ++x)
            w.pixels[static_cast<size_t>(y) * w.width + x] = xrgb;
    return true;
}

std::vector<uint32_t> MemoryWindowPixels(OrxHwnd hwnd)
{
    std::lock_guard<std::mutex> g(S().lock);
    auto it = S().memory.find(hwnd);
    return it == S().memory.end() ? std::vector<uint32_t>() : it->second.pixels;
}

OrxHwnd TopLevelWindowAt(int32_t x, int32_t y)
{
    State &s = S();
    std::lock_guard<std::mutex> g(s.xlock);
    Display *d = SharedDisplay();
    if (!d)
        return 0;
    const Window root = DefaultRootWindow(d);
    Window child = 0;
    int cx = 0, cy = 0;
    TakeXError(d);
    if (!XTranslateCoordinates(d, root, root, x, y, &cx, &cy, &child) || TakeXError(d) != 0)
        return 0;
    return static_cast<OrxHwnd>(child);
}

bool IsWindowInside(OrxHwnd window, OrxHwnd ancestor)
{
    if (window == 0 || ancestor == 0 || IsMemoryWindow(window) || IsMemoryWindow(ancestor))
        return false;
    State &s = S();
    std::lock_guard<std::mutex> g(s.xlock);
    Display *d = SharedDisplay();
    if (!d)
        return false;
    Window at = static_cast<Window>(window);
    // Bounded: a window tree is shallow, a loop in it is impossible.
    for (int depth = 0; depth < 64 && at != 0; ++depth) {
        if (at == static_cast<Window>(ancestor))
            return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        TakeXError(d);
        const Status ok = XQueryTree(d, at, &root, &parent, &children, &count);
        if (children)
            XFree(children);
        if (!ok || TakeXError(d) != 0 || parent == root)
            return false;
        at = parent;
    }
    return false;
}

void InstallXErrorHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(&OnXError); });
}

int TakeXError(Display *display)
{
    std::lock_guard<std::mutex> g(S().errorLock);
    auto it = S().errors.find(display);
    if (it == S().errors.end())
        return 0;
    int code = it->second;
    S().errors.erase(it);
    return code;
}

Display *OpenDisplay()
{
    InstallXErrorHandler();
    return XOpenDisplay(nullptr);
}

bool IsKeyDown(uint32_t keysym)
{
    State &s = S();
    std::lock_guard<std::mutex> g(s.xlock);
    Display *d = SharedDisplay();
    if (!d)
        return false;
    const KeyCode code = XKeysymToKeycode(d, static_cast<KeySym>(keysym));
    if (code == 0)
        return false;
    char keys[32] = {};
    XQueryKeymap(d, keys);
    return (static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1;
}

bool HasChildWindowDisplay()
{
    std::lock_guard<std::mutex> g(S().childLock);
    return ChildDisplay() != nullptr;
}

OrxHwnd CreateChildWindow(OrxHwnd parent, const OrxRect &rect, uint32_t background)
{
    std::lock_guard<std::mutex> g(S().childLock);
    Display *d = ChildDisplay();
    if (!d)
        return 0;
    // Errors of earlier buffered requests (e.g. a window whose parent went first) are not ours.
    XSync(d, False);
    TakeXError(d);
    const Window under = parent != 0 ? static_cast<Window>(parent) : DefaultRootWindow(d);
    XSetWindowAttributes attrs;
    attrs.background_pixel = background & 0x00FFFFFFu;
    attrs.border_pixel = 0;
    // Never the window manager's: while the window waits under the root, a manager would take its
    // moves and maps as requests and could answer one late, after the window was placed in its
    // parent, putting it back where it waited.
    attrs.override_redirect = True;
    const int width = std::max(1, rect.right - rect.left);
    const int height = std::max(1, rect.bottom - rect.top);
    // The root's visual: a toolkit's window may have another (e.g. with alpha).
    const Window w = XCreateWindow(d, under, rect.left, rect.top, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, DefaultDepth(d, DefaultScreen(d)),
                                   InputOutput, DefaultVisual(d, DefaultScreen(d)),
                                   CWBackPixel | CWBorderPixel | CWOverrideRedirect, &attrs);
    // No input shape: clicks and the pointer reach the window under it.
    XShapeCombineRectangles(d, w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XSync(d, False);
    if (TakeXError(d) != 0) {
        XDestroyWindow(d, w);
        XSync(d, False);
        TakeXError(d);
        return 0;
    }
    return static_cast<OrxHwnd>(w);
}

bool ReparentChildWindow(OrxHwnd hwnd, OrxHwnd parent, int32_t x, int32_t y, bool sync)
{
    std::lock_guard<std::mutex> g(S().childLock);
    Display *d = ChildDisplay();
    if (!d || hwnd == 0)
        return false;
    if (sync) {
        // Earlier buffered requests' errors are not this one's.
        XSync(d, False);
        TakeXError(d);
    }
    const Window under = parent != 0 ? static_cast<Window>(parent) : DefaultRootWindow(d);
    XReparentWindow(d, static_cast<Window>(hwnd), under, x, y);
    if (!sync)
        return true;
    XSync(d, False);
    return TakeXError(d) == 0;
}

void MoveChildWindow(OrxHwnd hwnd, const OrxRect &rect)
{
    std::lock_guard<std::mutex> g(S().childLock);
    Display *d = ChildDisplay();
    if (!d || hwnd == 0)
        return;
    XMoveResizeWindow(d, static_cast<Window>(hwnd), rect.left, rect.top,
                      static_cast<unsigned>(std::max(1, rect.right - rect.left)),
                      static_cast<unsigned>(std::max(1, rect.bottom - rect.top)));
}

void ShowChildWindow(OrxHwnd hwnd, bool show)
{
    std::lock_guard<std::mutex> g(S().childLock);
    Display *d = ChildDisplay();
    if (!d || hwnd == 0)
        return;
    if (show)
        XMapWindow(d, static_cast<Window>(hwnd));
    else
        XUnmapWindow(d, static_cast<Window>(hwnd));
}

void ShapeChildWindow(OrxHwnd hwnd, const std::vector<OrxRect> &rects, bool whole)
{
    std::lock_guard<std::mutex> g(S().childLock);
    Display *d = ChildDisplay();
    if (!d || hwnd == 0)
        return;
    if (whole) {
        XShapeCombineMask(d, static_cast<Window>(hwnd), ShapeBounding, 0, 0, None, ShapeSet);
        return;
    }
    // Kept between calls (under the lock): a grid re-shapes every tile on every resize.
    static std::vector<XRectangle> xr;
    xr.clear();
    for (const OrxRect &r : rects) {
        if (r.right <= r.left || r.bottom <= r.top)
            continue;
        XRectangle x;
        x.x = static_cast<short>(r.left);
        x.y = static_cast<short>(r.top);
        x.width = static_cast<unsigned short>(r.right - r.left);
        x.height = static_cast<unsigned short>(r.bottom - r.top);
        xr.push_back(x);
    }
    XShapeCombineRectangles(d, static_cast<Window>(hwnd), ShapeBounding, 0, 0, xr.data(), static_cast<int>(xr.size()),
                            ShapeSet, Unsorted);
}

void DestroyChildWindow(OrxHwnd hwnd)
{
    std::lock_guard<std::mutex> g(S().childLock);
    Display *d = ChildDisplay();
    if (!d || hwnd == 0)
        return;
    XDestroyWindow(d, static_cast<Window>(hwnd));
}

void FlushChildWindows()
{
    std::lock_guard<std::mutex> g(S().childLock);
    Display *d = ChildDisplay();
    if (d)
        XFlush(d);
}

}  // namespace orxwin
