// The video drawer interface: a drawer puts decoded pictures (I420 or NV12 CYUVFrames) into one
// window. Drawer plug-ins register an IDrawAllocator with the play-chain manager (id 0: the
// Direct3D 9 drawer of d3dpaint, id 1: the GDI drawer of gdipaintd).
//
// Calling order: CreateDrawer, Init(window), SetStretchType, DoDraw per picture, then Clear,
// UnInit and delete. One thread at a time per drawer; the caller keeps its frame reference.
#ifndef QVF_PLUGIN_API_DRAW_INTERFACE_H_
#define QVF_PLUGIN_API_DRAW_INTERFACE_H_

#include <cstdint>

#include "platform/window/orx_window.h"
#include "qvf/media_frame/media_frame.h"

// Stretch types: 0 keeps the aspect ratio with bars, 1 fills, 2 fills and crops the picture.
enum EDrawStretchType : int32_t { DRAW_STRETCH_KEEP_ASPECT = 0, DRAW_STRETCH_FILL = 1, DRAW_STRETCH_CROP = 2 };

// Messages posted to the window's owner.
enum EDrawWindowMessage : uint32_t {
    WM_VIDEO_RECT_CHANGED = 0x87E1,        // wParam: left | top << 16, lParam: right | bottom << 16
    WM_VIDEO_FRAME_SIZE_CHANGED = 0x87E2,  // wParam: width, lParam: height
    WM_VIDEO_DRAW_STATE = 0x87F0           // wParam 1: first picture shown; 0: window let go
};

class IDraw {
public:
    virtual ~IDraw() {}
    virtual bool Init(OrxHwnd window) = 0;
    virtual void UnInit() = 0;
    virtual bool DoDraw(CYUVFrame *frame) = 0;
    virtual bool Clear() = 0;
    virtual void SetSourceRect(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    virtual void SetOption7(int32_t value) = 0;
    virtual void SetStretchType(int32_t type) = 0;
    virtual void SetOption9(int32_t value) = 0;
    virtual void SetOption10(int32_t) {}
    virtual void SetOption11(int32_t) {}
    virtual int32_t GetOption12() { return 0; }
};

class IDrawAllocator {
public:
    virtual ~IDrawAllocator() {}
    // A new drawer owned by the caller, or null when memory runs out.
    virtual IDraw *CreateDrawer() = 0;
};

#endif  // QVF_PLUGIN_API_DRAW_INTERFACE_H_
