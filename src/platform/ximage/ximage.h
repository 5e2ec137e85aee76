// The GDI drawer's output: puts a client-size XRGB picture (0x00RRGGBB per pixel) into a window
// with Xlib, MIT-SHM when the server offers it and plain XPutImage otherwise, or into a memory
// window (platform/window). Each painter has its own X connection, opened at first use.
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

private:
    bool Connect();
    void DropShm();

    Display *m_pDisplay = nullptr;
    bool m_bTried = false;
    bool m_bShm = false;
    void *m_pShmInfo = nullptr;  // XShmSegmentInfo of the shared image
    void *m_pShmImage = nullptr; // XImage over the segment
    int32_t m_nShmWidth = 0;
    int32_t m_nShmHeight = 0;
};

#endif  // PLATFORM_XIMAGE_XIMAGE_H_
