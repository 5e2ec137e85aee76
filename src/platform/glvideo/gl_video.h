// The Direct3D 9 drawer's device, in the shape that drawer uses: one device per drawer with a
// back buffer of the window's client size and one off-screen picture surface (YV12, NV12 or
// X8R8G8B8) that is locked, filled, stretched into the back buffer and presented.
//
// Two devices: OpenGL through GLX on the drawer's own X connection (a shader converts to RGB,
// nearest sampling), and a memory device for memory windows (a pixel buffer, failure injection,
// the lost and not-reset states). Result codes are Direct3D's, named by VideoErrorName.
//
// Threads: a device is used by one thread at a time (the drawer's); the GL context is made
// current on that thread for each call and let go before it returns, so the drawer may move
// between threads.
#ifndef PLATFORM_GLVIDEO_GL_VIDEO_H_
#define PLATFORM_GLVIDEO_GL_VIDEO_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/window/orx_window.h"

enum : int32_t {
    VD_OK = 0,
    VDERR_WRONGTEXTUREFORMAT = static_cast<int32_t>(0x88760818),
    VDERR_OUTOFVIDEOMEMORY = static_cast<int32_t>(0x8876017C),
    VDERR_DEVICELOST = static_cast<int32_t>(0x88760868),
    VDERR_NOTAVAILABLE = static_cast<int32_t>(0x8876086A),
    VDERR_DEVICENOTRESET = static_cast<int32_t>(0x88760869),
    VDERR_INVALIDCALL = static_cast<int32_t>(0x8876086C),
    VDERR_FAIL = static_cast<int32_t>(0x80004005)
};

#define ORX_FOURCC(a, b, c, d) \
    (uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) | (uint32_t(uint8_t(d)) << 24))

enum EVideoSurfaceFormat : uint32_t {
    VFMT_UNKNOWN = 0,
    VFMT_X8R8G8B8 = 22,
    VFMT_YV12 = ORX_FOURCC('Y', 'V', '1', '2'),
    VFMT_NV12 = ORX_FOURCC('N', 'V', '1', '2')
};

// A surface's row pitch (its row bytes rounded up to 16) into pitch, and its bytes: the first
// plane, then YV12's two quarter planes or NV12's half plane.
inline size_t VideoSurfaceBytes(uint32_t format, int32_t width, int32_t height, int32_t &pitch)
{
    const int32_t rowBytes = format == VFMT_X8R8G8B8 ? width * 4 : width;
    pitch = (rowBytes + 15) & ~15;
    size_t size = static_cast<size_t>(pitch) * height;
    if (format == VFMT_YV12)
        size += 2 * static_cast<size_t>(pitch / 2) * (height / 2);
    else if (format == VFMT_NV12)
        size += static_cast<size_t>(pitch) * (height / 2);
    return size;
}

// Symbolic name and description of a result code ("Unknown" for codes not in the table).
const char *VideoErrorName(int32_t code);
const char *VideoErrorDescription(int32_t code);

class IVideoDevice {
public:
    virtual ~IVideoDevice() {}
    // Makes the device for the window with a back buffer of its client size.
    virtual int32_t Create(OrxHwnd window) = 0;
    virtual int32_t TestCooperativeLevel() = 0;
    virtual int32_t CreateSurface(int32_t width, int32_t height, uint32_t format) = 0;
    virtual void ReleaseSurface() = 0;
    virtual bool HasSurface() const = 0;
    // The surface's memory and row pitch in bytes; planes follow the format's layout.
    virtual int32_t LockSurface(uint8_t **bits, int32_t *pitch) = 0;
    virtual int32_t UnlockSurface() = 0;
    // Opaque black into the rectangle of the back buffer.
    virtual int32_t Clear(const OrxRect &rect) = 0;
    virtual int32_t BeginScene() = 0;
    virtual int32_t EndScene() = 0;
    // Surface rectangle to back-buffer rectangle, nearest sampling.
    virtual int32_t StretchRect(const OrxRect &source, const OrxRect &dest) = 0;
    // The rectangle of the back buffer into the window; the rest of the window is left alone.
    virtual int32_t Present(const OrxRect &rect) = 0;
};

// Failure injection for the memory device: each field, when non-zero, is what that call answers.
struct CVideoDeviceFaults {
    int32_t create = VD_OK;
    int32_t cooperative = VD_OK;
    int32_t createSurface = VD_OK;
    int32_t lock = VD_OK;
    int32_t stretch = VD_OK;
    int32_t present = VD_OK;
    int32_t clear = VD_OK;
    int32_t created = 0;    // devices made
    int32_t presented = 0;  // successful Present calls
    int32_t surfaces = 0;   // surfaces made
    int32_t lastPitch = 0;
};

// The device for a window: the memory device for memory windows, else OpenGL (its Create fails
// where the display has no GLX).
IVideoDevice *CreateVideoDevice(OrxHwnd window);
IVideoDevice *CreateMemoryVideoDevice(std::shared_ptr<CVideoDeviceFaults> faults);
IVideoDevice *CreateGlVideoDevice();

// BT.601 limited-range YUV to 0x00RRGGBB, as the shader computes it.
uint32_t YuvToXrgb(int y, int u, int v);

#endif  // PLATFORM_GLVIDEO_GL_VIDEO_H_
