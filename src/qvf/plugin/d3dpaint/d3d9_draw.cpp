/*
 * Puts video pictures on a window through an IVideoDevice. Init stores the window and settings and
 * builds the device; DoDraw then takes each picture through checks, CopyToSurface, clearing,
 * stretching and Present. Device trouble is met with ReleaseD3D and a later InitD3D, so a null
 * m_pD3DDevice is a normal state between pictures. m_rcDevice, m_nStretchFailures and
 * m_nPresentFailTick carry over from one DoDraw to the next what decides on a rebuild. UnInit
 * frees the device and the RGB buffer and posts draw state 0 to the window.
 */
#include "qvf/plugin/d3dpaint/d3d9_draw.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cstring>
#include <new>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/lib/draw/draw_common.h"

namespace {

enum { PIC_RGB32_SURFACE = 11, MAX_STRETCH_FAILURES = 5, PRESENT_FAILURE_GRACE_MS = 1000 };

uint32_t SurfaceFormat(int32_t workType)
{
    switch (workType) {
    case PIC_I420:
        return VFMT_YV12;
    case PIC_NV12:
        return VFMT_NV12;
    case PIC_RGB32_SURFACE:
        return VFMT_X8R8G8B8;
    default:
        return VFMT_UNKNOWN;
    }
}

unsigned long HwndText(OrxHwnd hwnd) { return static_cast<unsigned long>(hwnd); }

}  // namespace

CD3D9Draw::CD3D9Draw(DeviceFactory factory) : m_factory(std::move(factory))
{
    if (!m_factory)
        m_factory = [](OrxHwnd window) { return CreateVideoDevice(window); };
}

CD3D9Draw::~CD3D9Draw() { UnInit(); }

void CD3D9Draw::LogFailure(const char *what, int32_t hr)
{
    ORX_LOG_ERROR("[%p] hWnd=%lx, IsWindow=%d, %s failed hRet = %x, %s, %s", static_cast<void *>(this),
                  HwndText(m_hWnd), orxwin::IsWindow(m_hWnd) ? 1 : 0, what, static_cast<unsigned>(hr),
                  VideoErrorName(hr), VideoErrorDescription(hr));
}

// A false result is not final: the window and settings are stored before the device is tried, so a
// later DoDraw can call InitD3D again.
bool CD3D9Draw::Init(OrxHwnd window)
{
    ORX_LOG_INFO("[%p] CD3D9Draw::Init, will call InitD3D, m_hWnd=%p", static_cast<void *>(this),
                 reinterpret_cast<void *>(window));
    m_bUseRgb = qvfdraw::ProfileInt("QVF_USE_RGB_SURFACE", 0) != 0;
    m_nBorderWidth = qvfdraw::ProfileInt("QVF_VIDEO_WINDOW_BORDER_WIDTH", qvfdraw::DEFAULT_BORDER_WIDTH);
    m_hWnd = window;
    return InitD3D();
}

// Overwrites m_pD3DDevice, so a device that still exists must go through ReleaseD3D first. With
// that done, a failure leaves the pointer null, which DoDraw takes as the sign to try again.
bool CD3D9Draw::InitD3D()
{
    if (!orxwin::IsWindow(m_hWnd)) {
        ORX_LOG_ERROR("Invalid window for d3d");
        return false;
    }
    m_pD3DDevice = m_factory(m_hWnd);
    if (!m_pD3DDevice) {
        ORX_LOG_ERROR("[%p] InitD3D Direct3DCreate9 failed", static_cast<void *>(this));
        return false;
    }
    int32_t hr = m_pD3DDevice->Create(m_hWnd);
    if (hr != VD_OK) {
        ORX_LOG_ERROR("[%p] InitD3D, hWnd=%lx, IsWindow=%d, CreateDevice failed hRet = %x, %s, %s",
                      static_cast<void *>(this), HwndText(m_hWnd), orxwin::IsWindow(m_hWnd) ? 1 : 0,
                      static_cast<unsigned>(hr), VideoErrorName(hr), VideoErrorDescription(hr));
        ReleaseD3D();
        return false;
    }
    orxwin::GetClientRect(m_hWnd, &m_rcClient);
    m_rcDevice = m_rcClient;
    m_nStretchFailures = 0;
    return true;
}

// Leaves m_pRgbBuffer alone, since its size depends on the picture and not on the device. The
// stretch count restarts, or DoDraw would rebuild the new device at every frame.
void CD3D9Draw::ReleaseD3D()
{
    if (m_pD3DDevice) {
        m_pD3DDevice->ReleaseSurface();
        delete m_pD3DDevice;
        m_pD3DDevice = nullptr;
    }
    m_nStretchFailures = 0;
}

void CD3D9Draw::UnInit()
{
    ORX_LOG_INFO("[%p] CD3D9Draw::UnInit", static_cast<void *>(this));
    ReleaseD3D();
    av_free(m_pRgbBuffer);
    m_pRgbBuffer = nullptr;
    if (m_hWnd) {
        orxwin::PostWindowMessage(m_hWnd, WM_VIDEO_DRAW_STATE, 0, 0);
        orxwin::InvalidateRect(m_hWnd);
        m_hWnd = 0;
    }
}

bool CD3D9Draw::Clear()
{
    if (!m_pD3DDevice)
        return false;
    OrxRect client;
    orxwin::GetClientRect(m_hWnd, &client);
    int32_t hr = m_pD3DDevice->Clear(qvfdraw::Shrink(client, m_nBorderWidth));
    if (hr != VD_OK) {
        LogFailure("Clear", hr);
        return false;
    }
    return true;
}

void CD3D9Draw::SetSourceRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    m_rcSource = OrxRect{left, top, right, bottom};
}

// Returns true only when this picture was presented. A missing device is built and the same
// picture drawn, while a size change or a "not reset" device costs the current picture.
bool CD3D9Draw::DoDraw(CYUVFrame *frame)
{
    if (!frame)
        return false;
    if (!orxwin::GetClientRect(m_hWnd, &m_rcClient)) {
        // The window is gone: InitD3D says so, now and at every later frame.
        ReleaseD3D();
        InitD3D();
        return false;
    }
    // A minimised window or an empty picture: nothing to divide by, nothing to draw.
    if (m_rcClient.right <= 0 || m_rcClient.bottom <= 0 || frame->m_nWidth == 0 || frame->m_nHeight == 0)
        return false;
    const int32_t width = static_cast<int32_t>(std::min<uint32_t>(frame->m_nWidth, INT32_MAX));
    const int32_t height = static_cast<int32_t>(std::min<uint32_t>(frame->m_nHeight, INT32_MAX));
    qvfdraw::ComputeDrawRects(m_nStretchType, width, height, m_rcClient.right, m_rcClient.bottom, &m_rcSource,
                              &m_rcDest);

    // A client going from 800x600 to 1024x768 gets a new device here. The other way in is a sixth
    // stretch failure in a row.
    if (m_rcClient.right != m_rcDevice.right || m_rcClient.bottom != m_rcDevice.bottom ||
        m_nStretchFailures > MAX_STRETCH_FAILURES) {
        uint32_t start = TuGetTickCount();
        ReleaseD3D();
        InitD3D();
        ORX_LOG_INFO("[%p] window rect changed, new WindowRect[%d,%d,%d,%d], DestWindowRect[%d,%d,%d,%d] "
                     "ReleaseD3D and InitD3D cost %u ms",
                     static_cast<void *>(this), m_rcClient.left, m_rcClient.top, m_rcClient.right, m_rcClient.bottom,
                     m_rcDest.left, m_rcDest.top, m_rcDest.right, m_rcDest.bottom, TuGetTickCount() - start);
        m_rcDevice = m_rcClient;
        return false;
    }

    if (frame->m_nType != PIC_I420 && frame->m_nType != PIC_NV12) {
        ORX_LOG_ERROR("[%p] not support picture format[%d]", static_cast<void *>(this), frame->m_nType);
        return false;
    }
    // Must come before CopyToSurface, which copies rows by width and height without looking at
    // m_nDataLen.
    if (!qvfdraw::FrameFits(frame)) {
        ORX_LOG_ERROR("[%p] picture data too short, %u bytes for %ux%u type %d", static_cast<void *>(this),
                      frame->m_nDataLen, frame->m_nWidth, frame->m_nHeight, frame->m_nType);
        return false;
    }

    if (!m_pD3DDevice) {
        ORX_LOG_INFO("[%p] m_pD3DDevice is null, call InitD3D", static_cast<void *>(this));
        if (!InitD3D())
            return false;
    }
    int32_t hr = m_pD3DDevice->TestCooperativeLevel();
    // A lost device cannot be restored yet, so it is kept and asked again at the next frame, until
    // it reports "not reset".
    if (hr == VDERR_DEVICELOST)
        return false;
    if (hr == VDERR_DEVICENOTRESET) {
        ORX_LOG_ERROR("[%p] hWnd=%lx, IsWindow=%d, TestCooperativeLevel failed, D3DERR_DEVICENOTRESET",
                      static_cast<void *>(this), HwndText(m_hWnd), orxwin::IsWindow(m_hWnd) ? 1 : 0);
        ReleaseD3D();
        ORX_LOG_INFO("[%p] D3DERR_DEVICENOTRESET, call InitD3D", static_cast<void *>(this));
        InitD3D();
        return false;
    }
    if (hr != VD_OK)
        return false;

    // The first picture enters here too, since the stored size starts at 0x0. CopyToSurface
    // compares only the type of an existing surface, so this release is what gets a new size its
    // own surface.
    if (width != m_nVideoWidth || height != m_nVideoHeight) {
        ORX_LOG_INFO("[%p]video frame size changed, %dx%d to %dx%d", static_cast<void *>(this), m_nVideoWidth,
                     m_nVideoHeight, width, height);
        orxwin::PostWindowMessage(m_hWnd, WM_VIDEO_FRAME_SIZE_CHANGED, static_cast<uintptr_t>(width), height);
        m_pD3DDevice->ReleaseSurface();
        if (m_bUseRgb) {
            av_free(m_pRgbBuffer);
            // Four bytes per pixel: 1920x1080 needs 8294400. The cast comes first so that the
            // product is formed in size_t and not in int32_t.
            m_pRgbBuffer = static_cast<uint8_t *>(av_malloc(static_cast<size_t>(width) * height * 4));
        }
        m_nVideoWidth = width;
        m_nVideoHeight = height;
    }

    qvfdraw::NoteDestRect(m_hWnd, m_rcDest, &m_rcLastDest);

    int32_t workType = frame->m_nType;
    if (m_bUseRgb) {
        int32_t lineSize = 0;
        // BGRA bytes in memory are what an X8R8G8B8 surface holds on a little-endian machine, so
        // CopyToSurface can copy the rows unchanged.
        if (!qvfdraw::ConvertYUVBuf2RGB(*frame, m_pRgbBuffer, AV_PIX_FMT_BGRA, &lineSize)) {
            ORX_LOG_ERROR("[%p] ConvertYUVBuf2RGB failed, can't draw rgb surface", static_cast<void *>(this));
            return false;
        }
        workType = PIC_RGB32_SURFACE;
    }
    if (!CopyToSurface(frame, workType))
        return false;

    const OrxRect inner = qvfdraw::Shrink(m_rcClient, m_nBorderWidth);
    hr = m_pD3DDevice->Clear(inner);
    if (hr != VD_OK)
        LogFailure("Clear", hr);
    // EndScene may follow only a BeginScene that succeeded. Failures in this part are logged and
    // Present still runs, so the return value depends on Present alone.
    hr = m_pD3DDevice->BeginScene();
    if (hr != VD_OK) {
        LogFailure("BeginScene", hr);
    } else {
        if (m_pD3DDevice->HasSurface()) {
            hr = m_pD3DDevice->StretchRect(m_rcSource, m_rcDest);
            if (hr == VD_OK) {
                m_nStretchFailures = 0;
            } else {
                LogFailure("StretchRect", hr);
                // Five failures in a row are tolerated; the sixth makes the count 6 > 5, and the
                // rebuild itself happens in the next DoDraw.
                if (++m_nStretchFailures > MAX_STRETCH_FAILURES)
                    ORX_LOG_ERROR("StretchRect failed over: 5,reset d3d!!!");
            }
        }
        hr = m_pD3DDevice->EndScene();
        if (hr != VD_OK)
            LogFailure("EndScene", hr);
    }

    hr = m_pD3DDevice->Present(inner);
    if (hr == VD_OK) {
        if (!m_bDrawNotified) {
            m_bDrawNotified = true;
            orxwin::PostWindowMessage(m_hWnd, WM_VIDEO_DRAW_STATE, 1, 0);
        }
        m_nPresentFailTick = 0;
        return true;
    }
    // The first failure is logged and its tick kept. If that was tick 5000, failures up to 6000
    // return quietly; one at 6001 releases the device, is logged and becomes the new start, and
    // the next DoDraw builds a device.
    uint32_t now = TuGetTickCount();
    if (m_nPresentFailTick != 0) {
        if (TuTickElapsed(now, m_nPresentFailTick) <= PRESENT_FAILURE_GRACE_MS)
            return false;
        ReleaseD3D();
    }
    ORX_LOG_ERROR("[%p] ErrorTick[%u] CurTick[%u] CD3dDraw::DoDraw, hWnd=%lx, IsWindow=%d, Present failed "
                  "hRet = %x, %s, %s",
                  static_cast<void *>(this), m_nPresentFailTick, now, HwndText(m_hWnd),
                  orxwin::IsWindow(m_hWnd) ? 1 : 0, static_cast<unsigned>(hr), VideoErrorName(hr),
                  VideoErrorDescription(hr));
    m_nPresentFailTick = now != 0 ? now : 1;  // 0 means "no failure"
    return false;
}

// Works with m_nVideoWidth and m_nVideoHeight, so DoDraw has to update them first. For the RGB
// work type the pixels come from m_pRgbBuffer, not from the frame.
bool CD3D9Draw::CopyToSurface(const CYUVFrame *frame, int32_t workType)
{
    const int32_t w = m_nVideoWidth, h = m_nVideoHeight;
    int32_t hr;
    // A surface keeps the layout it was made with: a picture of another type needs its own.
    if (m_pD3DDevice->HasSurface() && m_nSurfaceType != workType) {
        ORX_LOG_INFO("[%p] picture type changed, %d to %d", static_cast<void *>(this), m_nSurfaceType, workType);
        m_pD3DDevice->ReleaseSurface();
    }
    if (!m_pD3DDevice->HasSurface()) {
        hr = m_pD3DDevice->CreateSurface(w, h, SurfaceFormat(workType));
        if (hr != VD_OK) {
            LogFailure("CreateOffscreenPlainSurface", hr);
            return false;
        }
        m_nSurfaceType = workType;
    }
    uint8_t *bits = nullptr;
    int32_t pitch = 0;
    hr = m_pD3DDevice->LockSurface(&bits, &pitch);
    if (hr != VD_OK) {
        LogFailure("LockRect", hr);
        return false;
    }
    const int32_t cw = w / 2, ch = h / 2;  // chroma geometry; odd sizes drop the last column/row
    const uint8_t *planes[4];
    int lines[4];
    qvfdraw::PicturePlanes(*frame, 0, 0, planes, lines);
    // Rows of w bytes from a source of its own line sizes into the surface's pitch.
    auto copyRows = [](uint8_t *to, size_t toLine, const uint8_t *from, size_t fromLine, size_t bytes, int32_t rows) {
        // One memcpy serves when neither side has padding. With w 1920 and a pitch of 2048 the
        // surface has 128 spare bytes per row, so the rows go one by one.
        if (toLine == bytes && fromLine == bytes && rows > 0) {
            memcpy(to, from, bytes * static_cast<size_t>(rows));
            return;
        }
        for (int32_t y = 0; y < rows; ++y)
            memcpy(to + static_cast<size_t>(y) * toLine, from + static_cast<size_t>(y) * fromLine, bytes);
    };
    if (workType == PIC_I420) {
        // The surface is YV12: V before U, each at half the pitch.
        uint8_t *dv = bits + static_cast<size_t>(pitch) * h;
        // For pitch 2048 and 1080 rows, V starts at 2048 * 1080 = 2211840 and U follows 1024 * 540
        // = 552960 bytes later, at 2764800.
        uint8_t *du = dv + static_cast<size_t>(pitch / 2) * ch;
        copyRows(bits, pitch, planes[0], lines[0], w, h);
        copyRows(du, pitch / 2, planes[1], lines[1], cw, ch);
        copyRows(dv, pitch / 2, planes[2], lines[2], cw, ch);
    } else if (workType == PIC_NV12) {
        copyRows(bits, pitch, planes[0], lines[0], w, h);
        // NV12 keeps U and V interleaved in one plane, so a chroma row is w bytes wide at the full
        // pitch, with only the row count halved.
        copyRows(bits + static_cast<size_t>(pitch) * h, pitch, planes[1], lines[1], w, ch);
    } else {
        for (int32_t y = 0; y < h; ++y)
            memcpy(bits + static_cast<size_t>(y) * pitch, m_pRgbBuffer + static_cast<size_t>(y) * w * 4,
                   static_cast<size_t>(w) * 4);
    }
    // DoDraw stretches from this surface next, so it has to be unlocked by then; a failure here
    // drops the picture.
    hr = m_pD3DDevice->UnlockSurface();
    if (hr != VD_OK) {
        LogFailure("UnlockRect", hr);
        return false;
    }
    return true;
}

IDraw *CD3D9DrawAllocator::CreateDrawer() { return new (std::nothrow) CD3D9Draw(); }
