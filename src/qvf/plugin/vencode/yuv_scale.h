// Scaling of captured pictures to the encode size (libyuv): planar 4:2:0 plane by plane, NV12
// and NV21 as luma plus the interleaved chroma pairs (their order is kept). Box filter when a
// side shrinks, bilinear when the picture grows.
//
// The new picture is a CYUVFrame built at the start of one Rc block, the picture at the first
// 32-byte boundary behind the object; its count is 1 and the caller releases it. Any thread.
#ifndef QVF_PLUGIN_VENCODE_YUV_SCALE_H_
#define QVF_PLUGIN_VENCODE_YUV_SCALE_H_

#include "qvf/plugin/vencode/vencode_export.h"

class CYUVFrame;

// The frame itself with one more reference when it already has the size; a new scaled frame
// otherwise; null for a size out of range, a source shorter than its size says, or no memory.
// Pixel types other than the four 4:2:0 ones get a new frame whose picture is left as allocated.
QVF_VENCODE_API CYUVFrame *ScaleYUVFrame(CYUVFrame *src, int width, int height);

#endif  // QVF_PLUGIN_VENCODE_YUV_SCALE_H_
