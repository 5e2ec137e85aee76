// The memory device: the back buffer is a pixel array of the client size, Present copies a
// rectangle of it into the memory window. Surfaces have rows aligned to 16 bytes, as video
// drivers tend to give them, so both the block and the row-by-row copies of the drawer run.
#include <algorithm>
#include <vector>

#include "platform/glvideo/gl_video.h"

namespace {

// Renders video in plain memory behind the IVideoDevice interface. Create sizes the back buffer
// from the window, CreateSurface makes the one source picture, the caller fills it through
// LockSurface, StretchRect scales and converts it into the back buffer, and Present hands a
// rectangle on to the window. Before Create the back buffer is 0 by 0, so drawing clips to
// nothing. The shared m_faults object works both ways: a code other than VD_OK makes the matching
// call fail before it changes anything, and successful creates, surfaces and presents are counted
// there.
class CMemoryVideoDevice : public IVideoDevice {
public:
    explicit CMemoryVideoDevice(std::shared_ptr<CVideoDeviceFaults> faults) : m_faults(std::move(faults)) {}

    int32_t Create(OrxHwnd window) override
    {
        if (m_faults->create != VD_OK)
            return m_faults->create;
        OrxRect client;
        if (!orxwin::GetClientRect(window, &client))
            return VDERR_INVALIDCALL;
        m_window = window;
        // A window with an empty client area still gets a 1 by 1 buffer, so the sizes stay
        // positive after Create.
        m_width = std::max(1, client.right);
        m_height = std::max(1, client.bottom);
        m_back.assign(static_cast<size_t>(m_width) * m_height, 0);
        ++m_faults->created;
        return VD_OK;
    }
    int32_t TestCooperativeLevel() override { return m_faults->cooperative; }

    int32_t CreateSurface(int32_t width, int32_t height, uint32_t format) override
    {
        if (m_faults->createSurface != VD_OK)
            return m_faults->createSurface;
        if (width <= 0 || height <= 0 || (format != VFMT_YV12 && format != VFMT_NV12 && format != VFMT_X8R8G8B8))
            return VDERR_INVALIDCALL;
        m_format = format;
        m_sw = width;
        m_sh = height;
        // The call also fills m_pitch, which nothing else in the class sets. The zero fill is not
        // black for the YUV formats: Y = U = V = 0 converts to green, 0x008800.
        m_surface.assign(VideoSurfaceBytes(format, width, height, m_pitch), 0);
        ++m_faults->surfaces;
        return VD_OK;
    }
    void ReleaseSurface() override
    {
        m_surface.clear();
        // HasSurface looks only at the format, so this reset is what makes LockSurface and
        // StretchRect refuse until the next CreateSurface.
        m_format = VFMT_UNKNOWN;
    }
    bool HasSurface() const override { return m_format != VFMT_UNKNOWN; }

    int32_t LockSurface(uint8_t **bits, int32_t *pitch) override
    {
        if (m_faults->lock != VD_OK)
            return m_faults->lock;
        if (!HasSurface())
            return VDERR_INVALIDCALL;
        *bits = m_surface.data();
        *pitch = m_pitch;
        // Reports the row pitch to the holder of the faults object.
        m_faults->lastPitch = m_pitch;
        return VD_OK;
    }
    // Nothing to copy back, since the caller wrote straight into m_surface.
    int32_t UnlockSurface() override { return HasSurface() ? VD_OK : VDERR_INVALIDCALL; }

    int32_t Clear(const OrxRect &rect) override
    {
        if (m_faults->clear != VD_OK)
            return m_faults->clear;
        // Right and bottom are exclusive; a rectangle wholly outside the buffer leaves the loops
        // empty and still succeeds.
        for (int32_t y = std::max(0, rect.top); y < std::min(m_height, rect.bottom); ++y)
            for (int32_t x = std::max(0, rect.left); x < std::min(m_width, rect.right); ++x)
                m_back[static_cast<size_t>(y) * m_width + x] = 0;
        return VD_OK;
    }
    int32_t BeginScene() override { return VD_OK; }
    int32_t EndScene() override { return VD_OK; }

    int32_t StretchRect(const OrxRect &src, const OrxRect &dst) override
    {
        if (m_faults->stretch != VD_OK)
            return m_faults->stretch;
        int32_t sw = src.right - src.left, sh = src.bottom - src.top;
        int32_t dw = dst.right - dst.left, dh = dst.bottom - dst.top;
        // The source must lie fully inside the surface because Sample checks no bounds. The
        // destination may hang over the buffer; the loops clip it.
        if (!HasSurface() || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || src.left < 0 || src.top < 0 ||
            src.right > m_sw || src.bottom > m_sh)
            return VDERR_INVALIDCALL;
        for (int32_t y = std::max(0, dst.top); y < std::min(m_height, dst.bottom); ++y) {
            // Takes the source row under the centre of the destination row. Scaling 4 rows to 2
            // picks rows 1 and 3; scaling 2 to 4 picks 0, 0, 1, 1. The quotient stays below sh,
            // and offsets count from the unclipped dst.top, so clipping does not shift the
            // picture.
            int32_t sy = src.top + static_cast<int32_t>((2LL * (y - dst.top) + 1) * sh / (2LL * dh));
            for (int32_t x = std::max(0, dst.left); x < std::min(m_width, dst.right); ++x) {
                int32_t sx = src.left + static_cast<int32_t>((2LL * (x - dst.left) + 1) * sw / (2LL * dw));
                m_back[static_cast<size_t>(y) * m_width + x] = Sample(sx, sy);
            }
        }
        return VD_OK;
    }

    int32_t Present(const OrxRect &rect) override
    {
        if (m_faults->present != VD_OK)
            return m_faults->present;
        OrxRect r{std::max(0, rect.left), std::max(0, rect.top), std::min(m_width, rect.right),
                  std::min(m_height, rect.bottom)};
        // An empty rectangle must skip the indexing below, yet still counts as presented.
        if (r.right > r.left && r.bottom > r.top) {
            // Points at the first pixel of the rectangle; the stride passed on is that of a whole
            // back buffer row, not of the rectangle.
            const uint8_t *rows = reinterpret_cast<const uint8_t *>(&m_back[static_cast<size_t>(r.top) * m_width + r.left]);
            if (!orxwin::WriteMemoryWindow(m_window, r.left, r.top, r.right - r.left, r.bottom - r.top, rows,
                                           m_width * 4))
                return VDERR_DEVICELOST;
        }
        ++m_faults->presented;
        return VD_OK;
    }

private:
    uint32_t Sample(int32_t x, int32_t y) const
    {
        const uint8_t *s = m_surface.data();
        const size_t lumaSize = static_cast<size_t>(m_pitch) * m_sh;
        // Clears the unused top byte so that pixels have the same 0x00RRGGBB form as those from
        // YuvToXrgb.
        if (m_format == VFMT_X8R8G8B8)
            return reinterpret_cast<const uint32_t *>(s + static_cast<size_t>(y) * m_pitch)[x] & 0x00FFFFFFu;
        int luma = s[static_cast<size_t>(y) * m_pitch + x];
        // Chroma has half the rows, rounded down. With height 5 there are two, so luma row 4 would
        // ask for chroma row 2 and is held at 1.
        int32_t cy = std::min(y / 2, std::max(0, m_sh / 2 - 1));
        if (m_format == VFMT_YV12) {
            int32_t half = m_pitch / 2;
            int32_t cx = std::min(x / 2, std::max(0, m_sw / 2 - 1));
            const uint8_t *v = s + lumaSize;
            // The V plane comes first, then U. With pitch 16 and height 4, V starts at byte 64 and
            // U at 64 + 8 * 2 = 80.
            const uint8_t *u = v + static_cast<size_t>(half) * (m_sh / 2);
            return YuvToXrgb(luma, u[static_cast<size_t>(cy) * half + cx], v[static_cast<size_t>(cy) * half + cx]);
        }
        // U and V bytes alternate, so the index is rounded to an even one: with width 8, x = 4 and
        // x = 5 both use bytes 4 and 5.
        int32_t cx = std::min(x / 2, std::max(0, m_sw / 2 - 1)) * 2;
        const uint8_t *uv = s + lumaSize + static_cast<size_t>(cy) * m_pitch;
        return YuvToXrgb(luma, uv[cx], uv[cx + 1]);
    }

    std::shared_ptr<CVideoDeviceFaults> m_faults;
    OrxHwnd m_window = 0;
    int32_t m_width = 0, m_height = 0;
    std::vector<uint32_t> m_back;
    uint32_t m_format = VFMT_UNKNOWN;
    int32_t m_sw = 0, m_sh = 0, m_pitch = 0;
    std::vector<uint8_t> m_surface;
};

}  // namespace

// The caller owns the returned object. By keeping its own reference to faults it can change the
// codes while the device is in use.
IVideoDevice *CreateMemoryVideoDevice(std::shared_ptr<CVideoDeviceFaults> faults)
{
    // The methods read m_faults without a null check, so a missing one is replaced here.
    if (!faults)
        faults = std::make_shared<CVideoDeviceFaults>();
    return new CMemoryVideoDevice(std::move(faults));
}

IVideoDevice *CreateVideoDevice(OrxHwnd window)
{
    if (orxwin::IsMemoryWindow(window))
        return CreateMemoryVideoDevice(nullptr);
    return CreateGlVideoDevice();
}
