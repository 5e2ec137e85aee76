// Window handles for the video drawers and everything that posts window messages.
//
// A handle is an X11 window id in a uintptr_t (the native pane's winId()), or a memory window
// made by CreateMemoryWindow: a pixel buffer with a client size, for places without a display.
// Memory handles have the top bit set, so they never collide with X ids (29 bits).
//
// Posted messages never block: the owner of a handle registers a listener, and PostWindowMessage
// queues the message for the layer's delivery thread. A handle without a listener drops it.
//
// Threads: every function may be called from any thread. Listeners run on the delivery thread.
#ifndef PLATFORM_WINDOW_ORX_WINDOW_H_
#define PLATFORM_WINDOW_ORX_WINDOW_H_

#include <cstdint>
#include <functional>
#include <vector>

typedef uintptr_t OrxHwnd;

struct OrxRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

inline bool operator==(const OrxRect &a, const OrxRect &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline bool operator!=(const OrxRect &a, const OrxRect &b) { return !(a == b); }

typedef struct _XDisplay Display;

namespace orxwin {

enum : uintptr_t { MEMORY_WINDOW_BIT = uintptr_t(1) << (sizeof(uintptr_t) * 8 - 1) };

inline bool IsMemoryWindow(OrxHwnd hwnd) { return (hwnd & MEMORY_WINDOW_BIT) != 0; }

// True while the handle names an existing window.
bool IsWindow(OrxHwnd hwnd);
// The client area as (0, 0, width, height); false (rect zeroed) when the window is gone.
bool GetClientRect(OrxHwnd hwnd, OrxRect *rect);
// Repaints the whole window with its background (X: XClearArea with exposures).
bool InvalidateRect(OrxHwnd hwnd);

// The colour (0x00RRGGBB) the server fills a part of the window with when it shows again after
// being covered, before anyone draws there. False without a display or for a gone window.
bool SetWindowBackground(OrxHwnd hwnd, uint32_t xrgb);

// Exposures: onExposed runs on the layer's exposure thread (a connection of its own) each time
// parts of the window that were covered show again (once per series of Expose events), from
// WatchExposures until UnwatchExposures, which returns once no call of it runs any more (unless
// called from it). One watcher per window; a second replaces the first. False for a memory
// window or without a display.
bool WatchExposures(OrxHwnd hwnd, std::function<void()> onExposed);
void UnwatchExposures(OrxHwnd hwnd);

typedef std::function<void(OrxHwnd hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam)> Listener;
void RegisterListener(OrxHwnd hwnd, Listener listener);
void UnregisterListener(OrxHwnd hwnd);
// Queues the message for the window's listener; false when it has none (the message is dropped).
bool PostWindowMessage(OrxHwnd hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Waits until every message queued before the call has been delivered.
void FlushMessages();

// Memory windows: XRGB pixels (0x00RRGGBB) of the client size, filled with the background colour.
OrxHwnd CreateMemoryWindow(int32_t width, int32_t height, uint32_t background = 0x00808080);
void ResizeMemoryWindow(OrxHwnd hwnd, int32_t width, int32_t height);
void DestroyMemoryWindow(OrxHwnd hwnd);
// Copies a rectangle of XRGB rows (stride in bytes) into the memory window, clipped to it.
bool WriteMemoryWindow(OrxHwnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height,
                       const uint8_t *rows, int32_t stride);
bool FillMemoryWindow(OrxHwnd hwnd, const OrxRect &rect, uint32_t xrgb);
std::vector<uint32_t> MemoryWindowPixels(OrxHwnd hwnd);

// Child windows this process makes inside a window of its own (a video pane inside a toolkit's
// top-level window). They use one connection of their own on which every request is buffered:
// moving, shaping or showing many of them costs no round trip until FlushChildWindows. A child
// lets pointer input through to the window under it. All 0 / false without a display.
bool HasChildWindowDisplay();
// An unmapped child of parent (0: the root window) with a solid background (0x00RRGGBB); sent
// at once, so the handle names a window on the server when this returns.
OrxHwnd CreateChildWindow(OrxHwnd parent, const OrxRect &rect, uint32_t background);
// Into another parent (0: the root window) at (x, y); with sync, done on the server on return
// (e.g. before the old parent goes away on another connection) and false when the server
// refused it (e.g. a parent another connection has not sent yet). Without sync always true.
bool ReparentChildWindow(OrxHwnd hwnd, OrxHwnd parent, int32_t x, int32_t y, bool sync);
void MoveChildWindow(OrxHwnd hwnd, const OrxRect &rect);
void ShowChildWindow(OrxHwnd hwnd, bool show);
// The visible part: the rectangles (window coordinates), or the whole window when whole is set.
void ShapeChildWindow(OrxHwnd hwnd, const std::vector<OrxRect> &rects, bool whole);
void DestroyChildWindow(OrxHwnd hwnd);
// Sends what is buffered (no round trip).
void FlushChildWindows();

// Which window is on top where: the child of the screen's root window that holds the screen
// point (x, y), the topmost of them that takes the pointer (XTranslateCoordinates on the root:
// windows that let the pointer through, as this layer's child windows do, are not found); 0
// without a display or over the bare root. Under a window manager that is the frame around a
// program's window.
OrxHwnd TopLevelWindowAt(int32_t x, int32_t y);
// True when window is ancestor itself or lies inside it (XQueryTree up to the root).
bool IsWindowInside(OrxHwnd window, OrxHwnd ancestor);

// Keyboard state: whether the key that gives an X keysym (X11/keysymdef.h) is down now, as the
// server sees it (XQueryKeymap): read without focus or grab, whichever window has the keyboard.
// False without a display or for a keysym no key gives. On the layer's shared connection.
enum : uint32_t { KEYSYM_ESCAPE = 0xFF1B };
bool IsKeyDown(uint32_t keysym);

// One process-wide X error handler records the last error per connection, so callers on many
// threads each learn about their own failures. Installed by the first X user of this layer.
void InstallXErrorHandler();
// The last error code on this connection since the previous call (0 when none), cleared.
int TakeXError(Display *display);
// Opens a connection to $DISPLAY with the error handler in place; null without a display.
Display *OpenDisplay();

}  // namespace orxwin

#endif  // PLATFORM_WINDOW_ORX_WINDOW_H_
