// What both drawers share: the stretch rectangles, the frame geometry check, the YUV to RGB
// conversion and the window message helpers.
#ifndef QVF_LIB_DRAW_DRAW_COMMON_H_
#define QVF_LIB_DRAW_DRAW_COMMON_H_

#include <cstddef>
#include <cstdint>

#include "qvf/plugin_api/draw_interface.h"

namespace qvfdraw {

enum { DEFAULT_BORDER_WIDTH = 1 };

// Sets the source and destination rectangles for stretch types 0, 1 and 2 (other types keep
// both). False, with both untouched, when the picture or the client is empty: nothing to divide.
bool ComputeDrawRects(int32_t stretchType, int32_t videoWidth, int32_t videoHeight, int32_t clientWidth,
                      int32_t clientHeight, OrxRect *source, OrxRect *dest);

// True when the frame is I420 or NV12, non-empty, and its data holds every plane's rows.
bool FrameFits(const CYUVFrame *frame);

// FFmpeg's pixel format of a picture type: AV_PIX_FMT_YUV420P for I420 (type 9), else NV12.
int32_t PictureFormat(int32_t type);
// The planes and line sizes of an I420 (type 9) or NV12 (any other type) picture that fits,
// starting at (left, top); left and top must be even (a chroma sample's corner).
void PicturePlanes(const CYUVFrame &frame, int32_t left, int32_t top, const uint8_t *planes[4], int lines[4]);
// Converts an I420 (type 9) or NV12 (any other type) picture that fits to packed RGB of the
// given FFmpeg pixel format (AV_PIX_FMT_BGRA, AV_PIX_FMT_BGR24) of its size; outLineSize
// receives the row length.
bool ConvertYUVBuf2RGB(const CYUVFrame &frame, uint8_t *dest, int32_t rgbFormat, int32_t *outLineSize);

// Rectangle packed as wParam (left, top) and lParam (right, bottom), 16 bits each.
void PackRect(const OrxRect &rect, uintptr_t *wParam, intptr_t *lParam);
// Posts WM_VIDEO_RECT_CHANGED (the rectangle packed) to the window when dest's right or
// bottom differs from *last, then records dest in *last.
void NoteDestRect(OrxHwnd hwnd, const OrxRect &dest, OrxRect *last);

OrxRect Shrink(const OrxRect &rect, int32_t border);

// A configuration integer with a default when the key is missing.
int32_t ProfileInt(const char *key, int32_t fallback);

}  // namespace qvfdraw

#endif  // QVF_LIB_DRAW_DRAW_COMMON_H_
