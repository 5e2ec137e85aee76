/*
 * Gives a picture in the asked size, by sharing the source or by one libyuv call into a new frame.
 * ScaleYUVFrame first settles the equal size, then checks the target and the source, and only then
 * lets NewFrame allocate, so a refusal leaves nothing to free. The pixel type and the time fields
 * carry over unchanged.
 */
#include "qvf/plugin/vencode/yuv_scale.h"

#include <libyuv/scale.h>

#include <cstdint>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/media_frame/media_frame.h"

namespace {

// Applies to source and target sides alike. At the limit a picture takes 16384 * 16384 * 3 / 2 =
// 402653184 bytes, which still fits the 32-bit data length.
const int kMaxSide = 16384;

bool IsPlanar(int type) { return type == PIC_YUV420P_ALT || type == PIC_I420; }
bool IsSemiPlanar(int type) { return type == PIC_NV12 || type == PIC_NV21; }

// One shrinking side is enough for the box filter: 1280x720 to 640x1080 uses it although the
// height grows.
libyuv::FilterMode FilterFor(const CYUVFrame &src, int width, int height)
{
    return width < static_cast<int>(src.m_nWidth) || height < static_cast<int>(src.m_nHeight) ? libyuv::kFilterBox
                                                                                            : libyuv::kFilterBilinear;
}

// The new frame: object at the block's start, picture on the next 32-byte boundary.
CYUVFrame *NewFrame(const CYUVFrame &src, int width, int height)
{
    const size_t picture = static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2;
    // The 31 spare bytes are the most that rounding the picture's address up can use: an address
    // of 100 becomes 128, one of 97 also 128.
    void *block = RcAllocWithContext(nullptr, picture + sizeof(CYUVFrame) + 31);
    if (!block)
        return nullptr;
    CYUVFrame *frame = ConstructFrameInBlock<CYUVFrame>(block);
    const uintptr_t after = reinterpret_cast<uintptr_t>(block) + sizeof(CYUVFrame);
    frame->m_pData = reinterpret_cast<uint8_t *>((after + 31) & ~uintptr_t(31));
    frame->m_nDataLen = static_cast<uint32_t>(picture);
    frame->m_nWidth = static_cast<uint32_t>(width);
    frame->m_nHeight = static_cast<uint32_t>(height);
    // Rows are packed without padding, which is what the size computed above counts on.
    frame->m_nStride = static_cast<uint32_t>(width);
    frame->m_nType = src.m_nType;
    frame->m_ullTimeStamp = src.m_ullTimeStamp;
    frame->m_nPts = src.m_nPts;
    frame->m_nClockRate = src.m_nClockRate;
    return frame;
}

}  // namespace

CYUVFrame *ScaleYUVFrame(CYUVFrame *src, int width, int height)
{
    if (!src)
        return nullptr;
    // Comes before the checks below, so a picture that already has the size is returned even when
    // a side is odd.
    if (static_cast<int>(src->m_nWidth) == width && static_cast<int>(src->m_nHeight) == height) {
        src->Retain();
        return src;
    }
    // Odd sides are refused because 4:2:0 chroma has half the width and height; the lowest bit of
    // the OR is set when either side is odd.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || (width | height) & 1) {
        ORX_LOG_ERROR("scale to %dx%d refused", width, height);
        return nullptr;
    }
    const bool planar = IsPlanar(src->m_nType), semi = IsSemiPlanar(src->m_nType);
    // Widened before multiplying, since the product is formed before the source sides have been
    // checked against the limit.
    const uint64_t srcArea = static_cast<uint64_t>(src->m_nWidth) * src->m_nHeight;
    if ((planar || semi) && (!src->m_pData || src->m_nWidth == 0 || src->m_nHeight == 0 ||
                             src->m_nWidth > kMaxSide || src->m_nHeight > kMaxSide || src->m_nDataLen < srcArea * 3 / 2)) {
        ORX_LOG_ERROR("scale: picture %ux%u of %u bytes refused", src->m_nWidth, src->m_nHeight, src->m_nDataLen);
        return nullptr;
    }
    CYUVFrame *dst = NewFrame(*src, width, height);
    if (!dst)
        return nullptr;
    const int sw = static_cast<int>(src->m_nWidth), sh = static_cast<int>(src->m_nHeight);
    const libyuv::FilterMode filter = FilterFor(*src, width, height);
    if (planar) {
        libyuv::I420Scale(src->GetPlane(0), src->GetLineSize(0), src->GetPlane(1), src->GetLineSize(1),
                          src->GetPlane(2), src->GetLineSize(2), sw, sh, dst->GetPlane(0), dst->GetLineSize(0),
                          dst->GetPlane(1), dst->GetLineSize(1), dst->GetPlane(2), dst->GetLineSize(2), width, height,
                          filter);
    } else if (semi) {
        // The pairs move as units: V stays before U in NV21.
        libyuv::NV12Scale(src->GetPlane(0), src->GetLineSize(0), src->GetPlane(1), src->GetLineSize(1), sw, sh,
                          dst->GetPlane(0), dst->GetLineSize(0), dst->GetPlane(1), dst->GetLineSize(1), width, height,
                          filter);
    }
    return dst;
}
