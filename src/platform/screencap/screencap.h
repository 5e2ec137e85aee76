// Screen and window pictures for the screen capture source, in place of GDI's screen and window
// copies and of the Magnification API's magnifier.
//
// A screen (IScapScreen) is the X display (Xlib: the root by MIT-SHM, plain XGetImage where the
// server has none; a window by XComposite, its own content even while covered) or a memory screen
// of our own for tests (CScapMemoryScreen). ScapOpenScreen gives the memory screen a test
// installed, else a new connection to $DISPLAY (orxwin::OpenDisplay, with the window layer's
// per-connection X error handler), else null.
//
// Pixels: 32 bits per pixel, bytes B, G, R, X from the lowest address (what libyuv calls ARGB and
// GDI+ hands over as 32bppARGB); rows `stride` bytes apart, top row first. Window handles are X
// window ids (or a memory screen's ids).
//
// A magnifier (CScapMagnifier) renders a rectangle of a screen with the windows of its filter list
// left out and hands the picture to its callback, as the Windows magnifier control does: the
// screen is composed from the root's mapped children in stacking order, each from its own
// content under automatic redirection.
//
// Threads: a screen may be called from any thread (the X screen serialises its connection); a
// magnifier is used by one thread at a time; the installed screen and the adapter folder may be
// set from any thread.
#ifndef PLATFORM_SCREENCAP_SCREENCAP_H_
#define PLATFORM_SCREENCAP_SCREENCAP_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window/orx_window.h"

// A picture to write into: width x height pixels, rows stride bytes apart.
struct ScapCanvas {
    uint8_t *pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};

class IScapScreen {
public:
    virtual ~IScapScreen() {}
    // The size of the primary screen (the root window).
    virtual bool GetScreenSize(int32_t *width, int32_t *height) = 0;
    // The window's rectangle, border included, in screen coordinates; false for a window that is
    // gone or a bad id.
    virtual bool GetWindowRect(OrxHwnd window, OrxRect *rect) = 0;
    // Minimised: WM_STATE Iconic or _NET_WM_STATE_HIDDEN.
    virtual bool IsIconic(OrxHwnd window) = 0;
    // The screen from its top-left corner into the canvas at (x, y), as much as fits; the rest of
    // the canvas is left as it was.
    virtual bool CopyScreen(const ScapCanvas &to, int32_t x, int32_t y) = 0;
    // The window's own content, border included, into the canvas at (0, 0), as much as fits.
    virtual bool CopyWindow(OrxHwnd window, const ScapCanvas &to) = 0;
    // The part `source` of the screen (inside it) as the screen would look without the excluded
    // windows, into the canvas (at least the source's size). Where an excluded window lay over no
    // other window the picture is black.
    virtual bool ComposeScreen(const OrxRect &source, const OrxHwnd *excluded, int32_t count,
                               const ScapCanvas &to) = 0;
};

// The installed memory screen, else a new X screen on $DISPLAY, else null.
std::shared_ptr<IScapScreen> ScapOpenScreen();
// Makes ScapOpenScreen give this screen (null: the X display again).
void ScapInstallScreen(std::shared_ptr<IScapScreen> screen);

// A screen in memory: a background colour and windows of one colour each (or with pixels of
// their own), stacked in the order they were added (the last on top).
class CScapMemoryScreen : public IScapScreen {
public:
    CScapMemoryScreen(int32_t width, int32_t height, uint32_t background = 0x00202020);

    OrxHwnd AddWindow(const OrxRect &rect, uint32_t xrgb);
    void RemoveWindow(OrxHwnd window);
    void FillWindow(OrxHwnd window, uint32_t xrgb);
    void SetIconic(OrxHwnd window, bool iconic);
    void SetScreenSize(int32_t width, int32_t height);
    // Copies and compositions made so far (the screen's own work per frame).
    int Grabs() const;
    // Questions asked so far: sizes, rectangles and minimised states.
    int Queries() const;

    bool GetScreenSize(int32_t *width, int32_t *height) override;
    bool GetWindowRect(OrxHwnd window, OrxRect *rect) override;
    bool IsIconic(OrxHwnd window) override;
    bool CopyScreen(const ScapCanvas &to, int32_t x, int32_t y) override;
    bool CopyWindow(OrxHwnd window, const ScapCanvas &to) override;
    bool ComposeScreen(const OrxRect &source, const OrxHwnd *excluded, int32_t count,
                       const ScapCanvas &to) override;

private:
    struct Window {
        OrxHwnd id;
        OrxRect rect;
        uint32_t xrgb;
        bool iconic;
    };
    Window *Find(OrxHwnd window);
    // Pixel (x, y) of the screen with the windows of `excluded` left out.
    uint32_t PixelAt(int32_t x, int32_t y, const OrxHwnd *excluded, int32_t count) const;

    mutable std::mutex m_lock;
    int32_t m_nWidth;
    int32_t m_nHeight;
    uint32_t m_nBackground;
    std::vector<Window> m_windows;
    OrxHwnd m_nNextId = 0x100;
    int m_nGrabs = 0;
    int m_nQueries = 0;
};

// The magnifier: renders a source rectangle of its screen and hands each picture to the image
// callback, on the thread that sets the source.
class CScapMagnifier {
public:
    // pixels: the picture, rows width * 4 bytes apart; valid during the call.
    typedef bool (*ImageCallback)(void *context, const uint8_t *pixels, int32_t width, int32_t height);

    explicit CScapMagnifier(std::shared_ptr<IScapScreen> screen);
    ~CScapMagnifier();
    CScapMagnifier(const CScapMagnifier &) = delete;
    CScapMagnifier &operator=(const CScapMagnifier &) = delete;

    bool SetImageScalingCallback(ImageCallback callback, void *context);
    // The windows left out of the following pictures (a copy is kept).
    bool SetWindowFilterList(const OrxHwnd *windows, int32_t count);
    // Renders the rectangle and calls the callback (when one is set) with it; false when the
    // rectangle is empty or leaves the screen, or the screen cannot be read.
    bool SetWindowSource(const OrxRect &rect);

    // Magnifiers alive in this process.
    static int LiveCount();

private:
    std::shared_ptr<IScapScreen> m_pScreen;
    ImageCallback m_pfnCallback = nullptr;
    void *m_pContext = nullptr;
    std::vector<OrxHwnd> m_filter;
    std::vector<uint8_t> m_picture;
};

// The first display adapter made by NVIDIA (PCI vendor 0x10de) under the DRM class folder
// (card*/device/vendor); its card name and ids in *description. False when there is none.
bool ScapFindNvidiaAdapter(std::string *description);
// The DRM class folder ScapFindNvidiaAdapter reads ("/sys/class/drm" unless set; empty restores).
void ScapSetDrmFolder(const std::string &folder);

#endif  // PLATFORM_SCREENCAP_SCREENCAP_H_
