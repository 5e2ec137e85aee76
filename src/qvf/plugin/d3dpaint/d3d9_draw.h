// CD3D9Draw: the drawer of d3dpaint (allocator id 0). Copies I420 and NV12 pictures into a
// YV12 or NV12 surface (or X8R8G8B8 after conversion when QVF_USE_RGB_SURFACE is set), stretches
// the source rectangle into the destination rectangle of the back buffer and presents it. The
// surface is made again when the picture's size or type changes. The device is rebuilt on a
// client size change, on "not reset", after more than 5 stretch failures in a row and after
// Present has failed for more than a second.
//
// Threads: no lock; one thread at a time per drawer. Window messages are posted.
#ifndef QVF_PLUGIN_D3DPAINT_D3D9_DRAW_H_
#define QVF_PLUGIN_D3DPAINT_D3D9_DRAW_H_

#include <functional>

#include "platform/glvideo/gl_video.h"
#include "qvf/plugin_api/draw_interface.h"

class CD3D9Draw : public IDraw {
public:
    // Makes the device for a window; the default picks the memory device or OpenGL.
    typedef std::function<IVideoDevice *(OrxHwnd)> DeviceFactory;

    explicit CD3D9Draw(DeviceFactory factory = DeviceFactory());
    ~CD3D9Draw() override;
    CD3D9Draw(const CD3D9Draw &) = delete;
    CD3D9Draw &operator=(const CD3D9Draw &) = delete;

    bool Init(OrxHwnd window) override;
    void UnInit() override;
    bool DoDraw(CYUVFrame *frame) override;
    bool Clear() override;
    void SetSourceRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void SetOption7(int32_t) override {}
    void SetStretchType(int32_t type) override { m_nStretchType = type; }
    void SetOption9(int32_t) override {}

    const OrxRect &SourceRect() const { return m_rcSource; }
    const OrxRect &DestRect() const { return m_rcDest; }
    bool HasDevice() const { return m_pD3DDevice != nullptr; }

private:
    bool InitD3D();
    void ReleaseD3D();
    bool CopyToSurface(const CYUVFrame *frame, int32_t workType);
    void LogFailure(const char *what, int32_t hr);

    DeviceFactory m_factory;
    OrxHwnd m_hWnd = 0;
    IVideoDevice *m_pD3DDevice = nullptr;
    int32_t m_nVideoWidth = 0;
    int32_t m_nVideoHeight = 0;
    int32_t m_nSurfaceType = -1;  // the work type the device's surface was made for
    bool m_bUseRgb = false;
    uint8_t *m_pRgbBuffer = nullptr;
    int32_t m_nStretchType = DRAW_STRETCH_FILL;
    OrxRect m_rcClient;
    OrxRect m_rcDevice;
    OrxRect m_rcDest;
    OrxRect m_rcLastDest;
    OrxRect m_rcSource;
    uint32_t m_nPresentFailTick = 0;
    bool m_bDrawNotified = false;
    int32_t m_nBorderWidth = 1;
    int32_t m_nStretchFailures = 0;
};

class CD3D9DrawAllocator : public IDrawAllocator {
public:
    IDraw *CreateDrawer() override;
};

#endif  // QVF_PLUGIN_D3DPAINT_D3D9_DRAW_H_
