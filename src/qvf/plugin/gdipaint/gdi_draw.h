// CGDIDraw: the drawer of gdipaintd (allocator id 1). Converts and scales the picture's source
// rectangle in one pass into the destination rectangle of a client-size 32-bit image (black
// bars): by area where the picture is made smaller, bilinearly where it is enlarged. The image
// inside the border is put into the window at once. Init never fails.
//
// Threads: no lock; one thread at a time per drawer. Window messages are posted.
#ifndef QVF_PLUGIN_GDIPAINT_GDI_DRAW_H_
#define QVF_PLUGIN_GDIPAINT_GDI_DRAW_H_

#include <vector>

#include "platform/ximage/ximage.h"
#include "qvf/plugin_api/draw_interface.h"

struct SwsContext;

class CGDIDraw : public IDraw {
public:
    CGDIDraw() = default;
    ~CGDIDraw() override;
    CGDIDraw(const CGDIDraw &) = delete;
    CGDIDraw &operator=(const CGDIDraw &) = delete;

    bool Init(OrxHwnd window) override;
    void UnInit() override;
    bool DoDraw(CYUVFrame *frame) override;
    bool Clear() override;
    void SetSourceRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void SetOption7(int32_t) override {}
    void SetStretchType(int32_t type) override { m_nStretchType = type; }
    void SetOption9(int32_t) override {}
    // Waits until the X server has drawn what DoDraw sent (DoDraw does not wait).
    bool Finish() { return m_painter.Finish(); }

private:
    OrxHwnd m_hWnd = 0;
    OrxRect m_rcDest;
    OrxRect m_rcLastDest;
    OrxRect m_rcSource;
    int32_t m_nStretchType = DRAW_STRETCH_FILL;
    int32_t m_nVideoWidth = 0;
    int32_t m_nVideoHeight = 0;
    bool m_bDrawNotified = false;
    int32_t m_nBorderWidth = 1;
    CXImagePainter m_painter;
    std::vector<uint32_t> m_canvas;  // the client-size image
    SwsContext *m_pScaler = nullptr;
};

class CGDIDrawAllocator : public IDrawAllocator {
public:
    IDraw *CreateDrawer() override;
};

#endif  // QVF_PLUGIN_GDIPAINT_GDI_DRAW_H_
