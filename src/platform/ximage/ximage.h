// The GDI drawer's output: puts a client-size XRGB picture (0x00RRGGBB per pixel) into a window
// with Xlib, MIT-SHM when the server offers it and plain XPutImage otherwise, or into a memory
// window (platform/window). Each painter has its own X connection, opened by Connect or at
// first use.
//
// A put is sent, not waited for: no round trip per picture. The shared image is written again
// only once the server has read it (its completion event came, or a sync when it has not). An
// X error of a put is reported by the next call. Finish waits until the server has drawn all.
//
// Threads: one painter per drawer, used by one thread at a time.
#ifndef PLATFORM_XIMAGE_XIMAGE_H_
#define PLATFORM_XIMAGE_XIMAGE_H_

#include <cstdint>

#include "platform/window/orx_window.h"

class CXImagePainter {
public:
    CXImagePainter() = default;
    ~CXImagePainter();
    CXImagePainter(const CXImagePainter &) = delete;
    CXImagePainter &operator=(const CXImagePainter &) = delete;

    // Copies area (window coordinates, clipped to the picture) of a picture of width x height
    // pixels with the given row stride in bytes to the same place in the window.
    bool Put(OrxHwnd window, const uint8_t *pixels, int32_t width, int32_t height, int32_t stride,
             const OrxRect &area);
    // Fills the rectangle of the window with one colour at once.
    bool Fill(OrxHwnd window, const OrxRect &rect, uint32_t xrgb);
    // Waits until the server has carried out every put; false when one failed.
    bool Finish();
    // Opens the connection now rather than at the first put; false when there is no server.
    bool Connect();
    // The window's client rectangle as orxwin::GetClientRect gives it (empty while the window
    // is not viewable, false when it is gone), asked on this painter's connection once it is
    // open. A viewable window's answer is used again until the window reports a change of its
    // own (configured, mapped, unmapped, destroyed) or for at most kClientRectReuseMs, since an
    // ancestor's unmapping sends the window nothing.
    bool ClientRect(OrxHwnd window, OrxRect *rect);
    static constexpr int64_t kClientRectReuseMs = 500;

private:
    void DropShm();
    // Until the server has read the shared image of the last put.
    void WaitShmRead();

    Display *m_pDisplay = nullptr;
    bool m_bTried = false;
    bool m_bShm = false;
    void *m_pShmInfo = nullptr;  // XShmSegmentInfo of the shared image
    void *m_pShmImage = nullptr; // XImage over the segment
    int32_t m_nShmWidth = 0;
    int32_t m_nShmHeight = 0;
    int m_nShmCompletion = 0;     // the completion event's type on this connection
    bool m_bShmReading = false;   // a put of the shared image may still be read by the server
    // The last window's visual and depth: they never change for a window, so they are asked
    // once, and again after an error.
    OrxHwnd m_nAttrWindow = 0;
    void *m_pVisual = nullptr;
    int m_nDepth = 0;
    // ClientRect's window (its structure events come to this connection) and last answer.
    OrxHwnd m_nRectWindow = 0;
    bool m_bRectKnown = false;
    OrxRect m_rcClient;
    int64_t m_nRectAtMs = 0;
};

#endif  // PLATFORM_XIMAGE_XIMAGE_H_
