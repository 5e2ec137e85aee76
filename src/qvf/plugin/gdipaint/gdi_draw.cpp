#include "qvf/plugin/gdipaint/gdi_draw.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <new>

#include "orx/log/orx_log.h"
#include "qvf/lib/draw/draw_common.h"

CGDIDraw::~CGDIDraw()
{
    UnInit();
    sws_freeContext(m_pScaler);
}

bool CGDIDraw::Init(OrxHwnd window)
{
    ORX_LOG_INFO("[%p] CGDIDraw::Init Window[%p]", static_cast<void *>(this), reinterpret_cast<void *>(window));
    m_nBorderWidth = qvfdraw::ProfileInt("QVF_VIDEO_WINDOW_BORDER_WIDTH", qvfdraw::DEFAULT_BORDER_WIDTH);
    m_hWnd = window;
    // The X connections are opened here, at the chain's set-up, never from the first draw:
    // libX11 holds its process-wide lock while a connection is set up, and a draw thread
    // holding it across that round trip waits for ever when another thread of the process
    // has grabbed the server and needs the lock before it lets go (GStreamer's ximagesrc
    // does): the render thread and every X user of the process stopped.
    if (window && !orxwin::IsMemoryWindow(window)) {
        orxwin::IsWindow(window);
        m_painter.Connect();
    }
    return true;
}

void CGDIDraw::UnInit()
{
    ORX_LOG_INFO("[%p] CGDIDraw::UnInit", static_cast<void *>(this));
    if (m_hWnd) {
        orxwin::PostWindowMessage(m_hWnd, WM_VIDEO_DRAW_STATE, 0, 0);
        orxwin::InvalidateRect(m_hWnd);
        m_hWnd = 0;
    }
}

bool CGDIDraw::Clear()
{
    OrxRect client;
    if (!m_hWnd || !m_painter.ClientRect(m_hWnd, &client))
        return false;
    return m_painter.Fill(m_hWnd, qvfdraw::Shrink(client, m_nBorderWidth), 0);
}

void CGDIDraw::SetSourceRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    m_rcSource = OrxRect{left, top, right, bottom};
}

bool CGDIDraw::DoDraw(CYUVFrame *frame)
{
    OrxRect client;
    // A minimised or vanished window, or an empty picture: nothing to divide by, nothing to draw.
    if (!frame || !m_painter.ClientRect(m_hWnd, &client) || client.right <= 0 || client.bottom <= 0 ||
        frame->m_nWidth == 0 || frame->m_nHeight == 0 || frame->m_nWidth > 16384 || frame->m_nHeight > 16384)
        return false;
    const int32_t width = static_cast<int32_t>(frame->m_nWidth);
    const int32_t height = static_cast<int32_t>(frame->m_nHeight);
    const bool supported = frame->m_nType == PIC_I420 || frame->m_nType == PIC_NV12;
    if (supported && !qvfdraw::FrameFits(frame)) {
        ORX_LOG_ERROR("[%p] picture data too short, %u bytes for %ux%u type %d", static_cast<void *>(this),
                      frame->m_nDataLen, frame->m_nWidth, frame->m_nHeight, frame->m_nType);
        return false;
    }
    qvfdraw::ComputeDrawRects(m_nStretchType, width, height, client.right, client.bottom, &m_rcSource, &m_rcDest);

    if (width != m_nVideoWidth || height != m_nVideoHeight) {
        ORX_LOG_INFO("[%p]video frame size changed, %dx%d to %dx%d", static_cast<void *>(this), m_nVideoWidth,
                     m_nVideoHeight, width, height);
        orxwin::PostWindowMessage(m_hWnd, WM_VIDEO_FRAME_SIZE_CHANGED, static_cast<uintptr_t>(width), height);
        m_nVideoWidth = width;
        m_nVideoHeight = height;
    }
    // Another type never redraws an old picture as if it were this one.
    if (!supported) {
        ORX_LOG_ERROR("[%p] not support picture format [%d]", static_cast<void *>(this), frame->m_nType);
        return false;
    }

    qvfdraw::NoteDestRect(m_hWnd, m_rcDest, &m_rcLastDest);

    // The source rectangle starts on a chroma sample: its left and top are rounded down to even.
    const int32_t srcLeft = m_rcSource.left & ~1, srcTop = m_rcSource.top & ~1;
    const int32_t sw = m_rcSource.right - srcLeft, sh = m_rcSource.bottom - srcTop;
    const int32_t dw = m_rcDest.right - m_rcDest.left, dh = m_rcDest.bottom - m_rcDest.top;
    const bool inside = srcLeft >= 0 && srcTop >= 0 && m_rcSource.right <= width && m_rcSource.bottom <= height &&
                        m_rcDest.left >= 0 && m_rcDest.top >= 0 && m_rcDest.right <= client.right &&
                        m_rcDest.bottom <= client.bottom;
    const AVPixelFormat srcFormat = static_cast<AVPixelFormat>(qvfdraw::PictureFormat(frame->m_nType));
    // One pass from the picture's planes to the destination's size: a full-size RGB copy first
    // cost more than the decoding.
    // A picture made smaller (a grid's tile) is averaged over the area each pixel covers: as
    // sharp as the bilinear filter there at about half its cost. Enlarged it stays bilinear.
    const int flags = dw <= sw && dh <= sh ? SWS_AREA : SWS_BILINEAR;
    if (sw > 0 && sh > 0 && dw > 0 && dh > 0 && inside)
        m_pScaler = sws_getCachedContext(m_pScaler, sw, sh, srcFormat, dw, dh, AV_PIX_FMT_BGRA, flags, nullptr,
                                         nullptr, nullptr);
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || !inside || !m_pScaler) {
        ORX_LOG_ERROR("[%p] source %d,%d-%d,%d or destination %d,%d-%d,%d cannot be scaled", static_cast<void *>(this),
                      m_rcSource.left, m_rcSource.top, m_rcSource.right, m_rcSource.bottom, m_rcDest.left,
                      m_rcDest.top, m_rcDest.right, m_rcDest.bottom);
        return false;
    }
    const uint8_t *src[4];
    int srcLines[4];
    qvfdraw::PicturePlanes(*frame, srcLeft, srcTop, src, srcLines);

    // Black only where the picture leaves bars.
    const size_t pixels = static_cast<size_t>(client.right) * client.bottom;
    const bool covered = dw == client.right && dh == client.bottom;
    if (m_canvas.size() != pixels)
        m_canvas.assign(pixels, 0);
    else if (!covered)
        std::fill(m_canvas.begin(), m_canvas.end(), 0u);
    uint8_t *dst[4] = {reinterpret_cast<uint8_t *>(m_canvas.data() + static_cast<size_t>(m_rcDest.top) * client.right +
                                                   m_rcDest.left),
                       nullptr, nullptr, nullptr};
    int dstLines[4] = {client.right * 4, 0, 0, 0};
    sws_scale(m_pScaler, src, srcLines, 0, sh, dst, dstLines);

    if (!m_painter.Put(m_hWnd, reinterpret_cast<const uint8_t *>(m_canvas.data()), client.right, client.bottom,
                       client.right * 4, qvfdraw::Shrink(client, m_nBorderWidth)))
        return false;
    if (!m_bDrawNotified) {
        m_bDrawNotified = true;
        orxwin::PostWindowMessage(m_hWnd, WM_VIDEO_DRAW_STATE, 1, 0);
    }
    return true;
}

IDraw *CGDIDrawAllocator::CreateDrawer() { return new (std::nothrow) CGDIDraw(); }
