/*
 * Computes which part of a picture goes where in a window, checks a frame's geometry and converts
 * frames to packed RGB through libswscale. ConvertYUVBuf2RGB runs FrameFits first; PictureFormat
 * and PicturePlanes then trust that result and test nothing again, so other users must make the
 * same check beforehand. NoteDestRect keeps its last rectangle in the caller's storage. What stays
 * here between calls is one scaler context per thread, so threads can convert at the same time.
 */
#include "qvf/lib/draw/draw_common.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "orx/configure/orx_configure.h"

namespace qvfdraw {

bool ComputeDrawRects(int32_t stretchType, int32_t vw, int32_t vh, int32_t cw, int32_t ch, OrxRect *source,
                      OrxRect *dest)
{
    if (vw <= 0 || vh <= 0 || cw <= 0 || ch <= 0)
        return false;
    // 64-bit products: a 4K picture times a 4K client would overflow 32 bits.
    const int64_t w = vw, h = vh, cx = cw, cy = ch;
    switch (stretchType) {
    case DRAW_STRETCH_FILL:
        *source = OrxRect{0, 0, vw, vh};
        *dest = OrxRect{0, 0, cw, ch};
        return true;
    case DRAW_STRETCH_CROP: {
        *dest = OrxRect{0, 0, cw, ch};
        // Compares the picture with the height it would need for the client's shape. A 1000x1000
        // picture in a 1920x1080 client needs 562 rows, so f is 219 and rows 218 to 782 are shown.
        // A 1920x1080 picture in a 1000x1000 client gives f = -420, and the last branch cuts
        // columns instead, showing 420 to 1500.
        int64_t f = (h - w * cy / cx) / 2;
        if (f >= 2) {
            // Rounded down to even, because the source corner must fall on a whole chroma sample.
            int32_t g = static_cast<int32_t>(f - f % 2);
            *source = OrxRect{0, g, vw, vh - g};
        } else if (f >= -1) {
            *source = OrxRect{0, 0, vw, vh};
        } else {
            int64_t hh = (w - h * cx / cy) / 2;
            int32_t g = static_cast<int32_t>(hh - hh % 2);
            *source = OrxRect{g, 0, vw - g, vh};
        }
        return true;
    }
    case DRAW_STRETCH_KEEP_ASPECT: {
        *source = OrxRect{0, 0, vw, vh};
        // Bars above and below: 1920x1080 in 1000x1000 scales to 562 rows, so m is 219 and dest
        // runs from row 219 to 781. Bars thinner than 8 pixels are given up and the picture fills
        // the client. At m = -8 or less the bars go left and right.
        int64_t m = (cy - h * cx / w) / 2;
        if (m >= 8) {
            *dest = OrxRect{0, static_cast<int32_t>(m), cw, ch - static_cast<int32_t>(m)};
        } else if (m > -8) {
            *dest = OrxRect{0, 0, cw, ch};
        } else {
            int32_t n = static_cast<int32_t>((cx - w * cy / h) / 2);
            *dest = OrxRect{n, 0, cw - n, ch};
        }
        return true;
    }
    default:
        return true;
    }
}

bool FrameFits(const CYUVFrame *frame)
{
    // Sizes past what any drawer surface takes are refused before their products are formed.
    return frame && (frame->m_nType == PIC_I420 || frame->m_nType == PIC_NV12) && frame->m_nWidth <= 16384 &&
           frame->m_nHeight <= 16384 && frame->PlanesFit();
}

int32_t PictureFormat(int32_t type) { return type == PIC_I420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12; }

void PicturePlanes(const CYUVFrame &frame, int32_t left, int32_t top, const uint8_t *planes[4], int lines[4])
{
    // An NV12 row holds a U and a V byte per chroma sample: its byte offset is the luma's.
    const size_t chromaLeft = frame.m_nType == PIC_I420 ? static_cast<size_t>(left / 2) : static_cast<size_t>(left);
    for (int i = 0; i < 3; ++i) {
        const uint8_t *plane = frame.Plane(i);
        lines[i] = plane ? frame.LineSize(i) : 0;
        // Chroma has half the rows. At left 10, top 4 the luma starts at 4 lines + 10 bytes and
        // NV12 chroma at 2 lines + 10, while each I420 chroma plane starts at 2 lines + 5.
        planes[i] = plane ? plane + static_cast<size_t>(i == 0 ? top : top / 2) * static_cast<size_t>(lines[i]) +
                                (i == 0 ? static_cast<size_t>(left) : chromaLeft)
                          : nullptr;
    }
    planes[3] = nullptr;
    lines[3] = 0;
}

namespace {

// A thread's conversion context, freed when the thread ends.
struct ScalerHolder {
    SwsContext *ctx = nullptr;
    // sws_freeContext accepts null, which ctx holds when no context could be made.
    ~ScalerHolder() { sws_freeContext(ctx); }
};

} // namespace

bool ConvertYUVBuf2RGB(const CYUVFrame &frame, uint8_t *dest, int32_t rgbFormat, int32_t *outLineSize)
{
    if (!dest || !FrameFits(&frame))
        return false;
    const int width = static_cast<int>(frame.m_nWidth), height = static_cast<int>(frame.m_nHeight);
    const AVPixelFormat src = static_cast<AVPixelFormat>(PictureFormat(frame.m_nType));
    // A drawer's thread converts picture after picture of one size: its context is kept and
    // made again only when the size or a format changes.
    thread_local ScalerHolder scaler;
    // sws_getCachedContext frees the old context when it cannot reuse it, so the holder must take
    // the result even when that is null; keeping the old pointer would free it twice.
    scaler.ctx = sws_getCachedContext(scaler.ctx, width, height, src, width, height,
                                      static_cast<AVPixelFormat>(rgbFormat), SWS_BICUBIC, nullptr, nullptr, nullptr);
    SwsContext *ctx = scaler.ctx;
    if (!ctx)
        return false;
    uint8_t *dstData[4] = {};
    int dstLines[4] = {};
    // Alignment 1 means rows without padding: a 1920 pixel row takes 7680 bytes as BGRA and 5760
    // as BGR24. dest must have room for height such rows.
    if (av_image_fill_arrays(dstData, dstLines, dest, static_cast<AVPixelFormat>(rgbFormat), width, height, 1) < 0)
        return false;
    const uint8_t *planes[4];
    int lines[4];
    PicturePlanes(frame, 0, 0, planes, lines);
    sws_scale(ctx, planes, lines, 0, height, dstData, dstLines);
    if (outLineSize)
        *outLineSize = dstLines[0];
    return true;
}

// Each coordinate keeps its low 16 bits: left 2, top 1 pack to 0x00010002, and -1 becomes 0xFFFF,
// so a receiver must sign-extend to get negatives back.
void PackRect(const OrxRect &r, uintptr_t *wParam, intptr_t *lParam)
{
    *wParam = (static_cast<uint32_t>(r.left) & 0xFFFF) | ((static_cast<uint32_t>(r.top) & 0xFFFF) << 16);
    *lParam = static_cast<intptr_t>((static_cast<uint32_t>(r.right) & 0xFFFF) |
                                    ((static_cast<uint32_t>(r.bottom) & 0xFFFF) << 16));
}

void NoteDestRect(OrxHwnd hwnd, const OrxRect &dest, OrxRect *last)
{
    // A change of left or top alone is recorded without a message.
    if (dest.right != last->right || dest.bottom != last->bottom) {
        uintptr_t wParam;
        intptr_t lParam;
        PackRect(dest, &wParam, &lParam);
        orxwin::PostWindowMessage(hwnd, WM_VIDEO_RECT_CHANGED, wParam, lParam);
    }
    *last = dest;
}

// The result is not clamped: a border wider than half the rectangle turns it inside out.
OrxRect Shrink(const OrxRect &r, int32_t b)
{
    return OrxRect{r.left + b, r.top + b, r.right - b, r.bottom - b};
}

int32_t ProfileInt(const char *key, int32_t fallback)
{
    // Preset so that the fallback also stands when there is no configuration object.
    int value = fallback;
    if (COrxConfigure *conf = COrxConfigure::LazyInstance())
        conf->GetOrxProfileInt(key, value);
    return value;
}

}  // namespace qvfdraw
