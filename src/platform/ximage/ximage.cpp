#include "platform/ximage/ximage.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CXImagePainter::~CXImagePainter()
{
    DropShm();
    if (m_pDisplay)
        XCloseDisplay(m_pDisplay);
}

bool CXImagePainter::Connect()
{
    if (!m_bTried) {
        m_bTried = true;
        m_pDisplay = orxwin::OpenDisplay();
        int major = 0, minor = 0;
        Bool pixmaps = False;
        m_bShm = m_pDisplay && XShmQueryVersion(m_pDisplay, &major, &minor, &pixmaps);
        if (m_bShm)
            m_nShmCompletion = XShmGetEventBase(m_pDisplay) + ShmCompletion;
    }
    return m_pDisplay != nullptr;
}

void CXImagePainter::WaitShmRead()
{
    if (!m_bShmReading)
        return;
    m_bShmReading = false;
    XEvent event;
    // Usually the event came long ago (a picture earlier); a failed put sends none, so the
    // fallback is a sync, never a wait for the event.
    if (XCheckTypedEvent(m_pDisplay, m_nShmCompletion, &event))
        return;
    XSync(m_pDisplay, False);
    while (XCheckTypedEvent(m_pDisplay, m_nShmCompletion, &event)) {
    }
}

bool CXImagePainter::Finish()
{
    if (!m_pDisplay)
        return true;
    XSync(m_pDisplay, False);
    XEvent event;
    while (XCheckTypedEvent(m_pDisplay, m_nShmCompletion, &event)) {
    }
    m_bShmReading = false;
    return orxwin::TakeXError(m_pDisplay) == 0;
}

void CXImagePainter::DropShm()
{
    XShmSegmentInfo *info = static_cast<XShmSegmentInfo *>(m_pShmInfo);
    XImage *image = static_cast<XImage *>(m_pShmImage);
    if (info && m_pDisplay) {
        XShmDetach(m_pDisplay, info);
        XSync(m_pDisplay, False);
        XEvent event;
        while (XCheckTypedEvent(m_pDisplay, m_nShmCompletion, &event)) {
        }
    }
    m_bShmReading = false;
    if (image) {
        image->data = nullptr;
        XDestroyImage(image);
    }
    if (info) {
        if (info->shmaddr)
            shmdt(info->shmaddr);
        delete info;
    }
    m_pShmInfo = nullptr;
    m_pShmImage = nullptr;
    m_nShmWidth = m_nShmHeight = 0;
}

bool CXImagePainter::Put(OrxHwnd window, const uint8_t *pixels, int32_t width, int32_t height, int32_t stride,
                         const OrxRect &area)
{
    OrxRect r{std::max(0, area.left), std::max(0, area.top), std::min(width, area.right), std::min(height, area.bottom)};
    if (r.right <= r.left || r.bottom <= r.top)
        return true;
    const uint8_t *first = pixels + static_cast<size_t>(r.top) * stride + static_cast<size_t>(r.left) * 4;
    if (orxwin::IsMemoryWindow(window))
        return orxwin::WriteMemoryWindow(window, r.left, r.top, r.right - r.left, r.bottom - r.top, first, stride);
    if (!Connect())
        return false;
    // An error of an earlier put (the window went away): this window is asked again.
    const bool earlierFailed = orxwin::TakeXError(m_pDisplay) != 0;
    if (earlierFailed || window != m_nAttrWindow) {
        m_nAttrWindow = 0;
        XWindowAttributes attrs;
        const bool ok = XGetWindowAttributes(m_pDisplay, static_cast<Window>(window), &attrs) != 0;
        if (orxwin::TakeXError(m_pDisplay) != 0 || !ok || attrs.depth < 24)
            return false;
        m_nAttrWindow = window;
        m_pVisual = attrs.visual;
        m_nDepth = attrs.depth;
    }
    Visual *visual = static_cast<Visual *>(m_pVisual);
    GC gc = XCreateGC(m_pDisplay, static_cast<Window>(window), 0, nullptr);
    bool done = false;
    if (m_bShm) {
        if (m_nShmWidth != width || m_nShmHeight != height) {
            DropShm();
            XShmSegmentInfo *info = new XShmSegmentInfo();
            XImage *image = XShmCreateImage(m_pDisplay, visual, m_nDepth, ZPixmap, nullptr, info, width, height);
            if (image) {
                info->shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
                info->shmaddr = info->shmid >= 0 ? static_cast<char *>(shmat(info->shmid, nullptr, 0)) : nullptr;
                if (info->shmaddr == reinterpret_cast<char *>(-1))
                    info->shmaddr = nullptr;
                image->data = info->shmaddr;
                info->readOnly = False;
                bool attached = info->shmaddr && XShmAttach(m_pDisplay, info);
                XSync(m_pDisplay, False);
                if (info->shmid >= 0)
                    shmctl(info->shmid, IPC_RMID, nullptr);  // freed once both sides detach
                m_pShmInfo = info;
                m_pShmImage = image;
                if (attached && orxwin::TakeXError(m_pDisplay) == 0) {
                    m_nShmWidth = width;
                    m_nShmHeight = height;
                } else {
                    DropShm();  // a detach error here is recorded and dropped
                    orxwin::TakeXError(m_pDisplay);
                    m_bShm = false;  // a remote server: plain XPutImage from now on
                }
            } else {
                delete info;
                m_bShm = false;
            }
        }
        XImage *image = static_cast<XImage *>(m_pShmImage);
        if (m_bShm && image && image->bits_per_pixel == 32) {
            WaitShmRead();
            for (int32_t y = r.top; y < r.bottom; ++y)
                memcpy(image->data + static_cast<size_t>(y) * image->bytes_per_line + static_cast<size_t>(r.left) * 4,
                       pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(r.left) * 4,
                       static_cast<size_t>(r.right - r.left) * 4);
            XShmPutImage(m_pDisplay, static_cast<Window>(window), gc, image, r.left, r.top, r.left, r.top,
                         r.right - r.left, r.bottom - r.top, True);
            m_bShmReading = true;
            done = true;
        }
    }
    if (!done) {
        XImage *image = XCreateImage(m_pDisplay, visual, m_nDepth, ZPixmap, 0,
                                     const_cast<char *>(reinterpret_cast<const char *>(pixels)), width, height, 32,
                                     stride);
        if (image) {
            XPutImage(m_pDisplay, static_cast<Window>(window), gc, image, r.left, r.top, r.left, r.top,
                      r.right - r.left, r.bottom - r.top);
            image->data = nullptr;  // the caller's pixels
            XDestroyImage(image);
            done = true;
        }
    }
    XFreeGC(m_pDisplay, gc);
    // Sent now; XPutImage took its own copy of the pixels, and the shared image waits for its
    // completion before it is written again.
    XFlush(m_pDisplay);
    return done;
}

// Asked on the window layer's shared connection for every picture, the size cost each drawer a
// round trip per picture under a lock all drawers share.
bool CXImagePainter::ClientRect(OrxHwnd window, OrxRect *rect)
{
    *rect = OrxRect();
    // No connection is opened here: a drawer's is opened by its Init.
    if (orxwin::IsMemoryWindow(window) || !m_pDisplay || window == 0)
        return orxwin::GetClientRect(window, rect);
    XEvent event;
    if (window != m_nRectWindow) {
        if (m_nRectWindow) {
            XSelectInput(m_pDisplay, static_cast<Window>(m_nRectWindow), NoEventMask);
            while (XCheckWindowEvent(m_pDisplay, static_cast<Window>(m_nRectWindow), StructureNotifyMask, &event)) {
            }
        }
        m_nRectWindow = window;
        m_bRectKnown = false;
        // Selected before the window is asked: no change after the answer goes unseen.
        XSelectInput(m_pDisplay, static_cast<Window>(window), StructureNotifyMask);
    }
    while (XCheckWindowEvent(m_pDisplay, static_cast<Window>(window), StructureNotifyMask, &event)) {
        m_bRectKnown = false;
        // A later window of the same id is selected afresh.
        if (event.type == DestroyNotify)
            m_nRectWindow = 0;
    }
    const int64_t now = NowMs();
    if (m_bRectKnown && now - m_nRectAtMs < kClientRectReuseMs) {
        *rect = m_rcClient;
        return true;
    }
    m_bRectKnown = false;
    // An earlier put's error taken here still makes the next put ask the window again.
    if (orxwin::TakeXError(m_pDisplay) != 0)
        m_nAttrWindow = 0;
    XWindowAttributes attrs;
    const bool ok = XGetWindowAttributes(m_pDisplay, static_cast<Window>(window), &attrs) != 0;
    if (orxwin::TakeXError(m_pDisplay) != 0 || !ok) {
        m_nAttrWindow = 0;
        return false;
    }
    // An unmapped (minimised) window has no client area to draw into; that answer is never
    // kept, so a window shown again is drawn into at once.
    if (attrs.map_state == IsViewable) {
        rect->right = attrs.width;
        rect->bottom = attrs.height;
        m_rcClient = *rect;
        m_nRectAtMs = now;
        m_bRectKnown = true;
    }
    return true;
}

bool CXImagePainter::Fill(OrxHwnd window, const OrxRect &rect, uint32_t xrgb)
{
    if (orxwin::IsMemoryWindow(window))
        return orxwin::FillMemoryWindow(window, rect, xrgb);
    if (!Connect())
        return false;
    orxwin::TakeXError(m_pDisplay);
    GC gc = XCreateGC(m_pDisplay, static_cast<Window>(window), 0, nullptr);
    XSetForeground(m_pDisplay, gc, xrgb);
    if (rect.right > rect.left && rect.bottom > rect.top)
        XFillRectangle(m_pDisplay, static_cast<Window>(window), gc, rect.left, rect.top,
                       static_cast<unsigned>(rect.right - rect.left), static_cast<unsigned>(rect.bottom - rect.top));
    XFreeGC(m_pDisplay, gc);
    XSync(m_pDisplay, False);
    return orxwin::TakeXError(m_pDisplay) == 0;
}
