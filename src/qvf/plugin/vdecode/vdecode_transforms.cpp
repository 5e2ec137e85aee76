// The decoded-picture transforms of CVdecodeService: quarter-turn rotation (libyuv), the
// nearest-neighbour scaler (swscale) and the privacy blur on a 180 x 240 copy through the
// filter graph. Each takes one reference to a picture that the service alone holds and gives
// back one reference to the picture that goes on.
#include "qvf/plugin/vdecode/vdecode_service.h"

#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

#include <libyuv/rotate.h>

#include "orx/log/orx_log.h"
#include "qvf/lib/overlay/ffmpeg_draw_text.h"

namespace {

const uint32_t kBlurWidth = 180;
const uint32_t kBlurHeight = 240;
const int kBlurFps = 25;
// The box blur averages over a radius of 4, so 9 pixels across, applied twice to luma and to
// chroma. It runs on the small copy, so its reach grows with the source: for a picture 1080 wide
// one small pixel stands for 6, and 9 of them span 54 source pixels.
const char *const kBlurDescription = "boxblur=lr=4:lp=2:cr=4:cp=2";

static_assert(FrameHeadroom<CYUVFrame>() >= sizeof(CYUVFrame) && FrameHeadroom<CYUVFrame>() % 32 == 0,
              "a picture's pixels start 32-byte aligned behind its object");

// A zeroed picture of the type in a new aligned block with room for w x h pixels (4:2:0).
CYUVFrame *NewPicture(int type, uint32_t w, uint32_t h)
{
    // Widened before multiplying, since 65536 x 65536 would wrap to 0 in 32 bits. A 180 x 240
    // picture needs 64800 bytes.
    uint64_t size = static_cast<uint64_t>(w) * h * 3 / 2;
    if (size == 0 || size > RC_MAX_BLOCK_SIZE / 2)
        return nullptr;
    void *block = RcAlignedAllocWithContext(nullptr, FrameHeadroom<CYUVFrame>() + size, 32);
    if (!block)
        return nullptr;
    CYUVFrame *pic = ConstructFrameInBlock<CYUVFrame>(block);
    // The pixels share the object's block, so they must not be freed on their own or used after
    // the last reference is gone.
    pic->m_pData = static_cast<uint8_t *>(block) + FrameHeadroom<CYUVFrame>();
    pic->m_nDataLen = static_cast<uint32_t>(size);
    pic->m_nWidth = pic->m_nStride = w;
    pic->m_nHeight = h;
    pic->m_nType = type;
    return pic;
}

AVPixelFormat ScaleFormat(int type)
{
    // Both planar types, and any type not named here, are scaled as planar 4:2:0.
    return type == PIC_NV12 ? AV_PIX_FMT_NV12 : type == PIC_NV21 ? AV_PIX_FMT_NV21 : AV_PIX_FMT_YUV420P;
}

}  // namespace

// Safe to repeat: the pointers end up null, and the next blur or scaling builds its tool again.
// The old scale key may stay because it is compared only while a scaler exists.
void CVdecodeService::FreeTransforms()
{
    delete m_pBlur;
    m_pBlur = nullptr;
    if (m_pScale) {
        sws_freeContext(m_pScale);
        m_pScale = nullptr;
    }
}

// Takes over the caller's reference. The result is either src itself, when there is nothing to
// turn or a step fails, or a new picture after src was released; it is never null for a valid src.
CYUVFrame *CVdecodeService::Rotate(CYUVFrame *src)
{
    if (m_nRotation == 0)
        return src;
    int type = src->m_nType;
    bool planar = type == PIC_I420 || type == PIC_YUV420P_ALT;
    bool interleaved = type == PIC_NV12 || type == PIC_NV21;
    uint32_t w = src->m_nWidth;
    uint32_t h = src->m_nHeight;
    if ((!planar && !interleaved) || !src->PlanesFit())
        return src;  // nothing to turn (JPEG pictures, empty geometry)
    // Quarter turns exchange the sides: 1920 x 1080 becomes 1080 x 1920 for rotation 1, while
    // rotation 2 keeps 1920 x 1080. Any value other than 0, 1 and 2 turns by 270 degrees.
    bool swap = m_nRotation != 2;
    uint32_t dw = swap ? h : w;
    uint32_t dh = swap ? w : h;
    const size_t size = static_cast<size_t>(w) * h * 3 / 2;
    void *block = RcAlignedAllocWithContext(nullptr, FrameHeadroom<CYUVFrame>() + size, 32);
    if (!block)
        return src;  // goes on unturned
    // The copy has every member of the source and packed planes of its own.
    CYUVFrame *dst = new (block) CYUVFrame(*src);
    // The members copied from src still describe its memory, which is given back below, so the
    // deallocator and the data pointer must be replaced.
    dst->SetDealloctor(RcRelease);
    dst->m_pData = static_cast<uint8_t *>(block) + FrameHeadroom<CYUVFrame>();
    dst->m_nDataLen = static_cast<uint32_t>(size);
    dst->m_nWidth = dst->m_nStride = dw;
    dst->m_nHeight = dh;
    dst->m_nType = planar ? type : PIC_I420;  // the interleaved types come out planar

    // The getters are given only a plane index, so data pointer, size, stride and type have to be
    // set before this point.
    uint8_t *dy = dst->GetPlane(0);
    uint8_t *du = dst->GetPlane(1);
    uint8_t *dv = dst->GetPlane(2);
    int dstride = dst->GetLineSize(0);
    int cstride = dst->GetLineSize(1);
    libyuv::RotationMode mode = m_nRotation == 1   ? libyuv::kRotate90
                                : m_nRotation == 2 ? libyuv::kRotate180
                                                   : libyuv::kRotate270;
    int rc;
    if (planar) {
        rc = libyuv::I420Rotate(src->GetPlane(0), src->GetLineSize(0), src->GetPlane(1), src->GetLineSize(1),
                                src->GetPlane(2), src->GetLineSize(2), dy, dstride, du, cstride, dv, cstride,
                                static_cast<int>(w), static_cast<int>(h), mode);
    } else {
        // NV21 carries V first: the same rotation with the chroma outputs swapped.
        uint8_t *u = type == PIC_NV12 ? du : dv;
        uint8_t *v = type == PIC_NV12 ? dv : du;
        rc = libyuv::NV12ToI420Rotate(src->GetPlane(0), src->GetLineSize(0), src->GetPlane(1), src->GetLineSize(1),
                                      dy, dstride, u, cstride, v, cstride, static_cast<int>(w), static_cast<int>(h),
                                      mode);
    }
    if (rc != 0) {
        dst->Release();
        return src;
    }
    // Released only after a successful turn, because libyuv reads its planes and the failure path
    // still returns it.
    src->Release();
    return dst;
}

// Unlike Rotate and Blur, this leaves the caller's reference to src alone; the caller releases
// both src and the result.
CYUVFrame *CVdecodeService::ScaleYUV(CYUVFrame *src, uint32_t width, uint32_t height)
{
    if (!src)
        return nullptr;
    if (src->m_nWidth == width && src->m_nHeight == height) {
        src->Retain();
        return src;
    }
    AVPixelFormat format = ScaleFormat(src->m_nType);
    int key[5] = {static_cast<int>(src->m_nWidth), static_cast<int>(src->m_nHeight), format, static_cast<int>(width),
                  static_cast<int>(height)};
    if (!m_pScale || std::memcmp(key, m_nScaleKey, sizeof key) != 0) {
        if (m_pScale)
            sws_freeContext(m_pScale);
        // A failed call leaves m_pScale null rather than pointing at the freed scaler, so the next
        // call tries again. The key is stored only on success.
        m_pScale = sws_getContext(key[0], key[1], format, key[3], key[4], format, SWS_POINT, nullptr, nullptr, nullptr);
        if (!m_pScale)
            return nullptr;
        std::memcpy(m_nScaleKey, key, sizeof key);
    }
    CYUVFrame *dst = NewPicture(src->m_nType, width, height);
    if (!dst)
        return nullptr;
    // Only these three values go across, whereas Rotate copies every member. Anything else that
    // must survive scaling has to be added here.
    dst->m_ullTimeStamp = src->m_ullTimeStamp;
    dst->m_nPts = src->m_nPts;
    dst->m_nFrameType = src->m_nFrameType;
    const uint8_t *srcPlanes[4] = {src->GetPlane(0), src->GetPlane(1), src->GetPlane(2), nullptr};
    int srcLines[4] = {src->GetLineSize(0), src->GetLineSize(1), src->GetLineSize(2), 0};
    uint8_t *dstPlanes[4] = {dst->GetPlane(0), dst->GetPlane(1), dst->GetPlane(2), nullptr};
    int dstLines[4] = {dst->GetLineSize(0), dst->GetLineSize(1), dst->GetLineSize(2), 0};
    sws_scale(m_pScale, srcPlanes, srcLines, 0, static_cast<int>(src->m_nHeight), dstPlanes, dstLines);
    return dst;
}

CYUVFrame *CVdecodeService::Blur(CYUVFrame *picture)
{
    CYUVFrame *small = ScaleYUV(picture, kBlurWidth, kBlurHeight);
    // Given back before the null check so that the failure path releases it too. If the picture
    // already was 180 x 240, small is the same object with a second reference and stays alive.
    picture->Release();
    if (!small) {
        ORX_LOG_ERROR("SessionID[%d] the blur could not scale a picture, dropped", m_nSessionID);
        return nullptr;
    }
    if (!m_pBlur) {
        m_pBlur = new CFFmpegDrawText();
        FilterSettings settings;
        settings.nWidth = static_cast<int32_t>(small->m_nWidth);
        settings.nHeight = static_cast<int32_t>(small->m_nHeight);
        settings.nPixelType = small->m_nType;
        settings.nFps = kBlurFps;
        settings.strDescription = kBlurDescription;
        m_pBlur->SetBandHeight(settings.nHeight);
        m_pBlur->Build(settings);
    } else {
        const FilterSettings &built = m_pBlur->GetSettings();
        // ScaleYUV always yields 180 x 240 here, so in practice a change of pixel type is what
        // rebuilds the graph.
        if (built.nWidth != static_cast<int32_t>(small->m_nWidth) ||
            built.nHeight != static_cast<int32_t>(small->m_nHeight) || built.nPixelType != small->m_nType) {
            m_pBlur->FreeGraph();
            // Frame rate and filter text carry over from the settings in use; only size and type
            // are replaced.
            FilterSettings settings = built;
            settings.nWidth = static_cast<int32_t>(small->m_nWidth);
            settings.nHeight = static_cast<int32_t>(small->m_nHeight);
            settings.nPixelType = small->m_nType;
            m_pBlur->SetBandHeight(settings.nHeight);
            m_pBlur->Build(settings);
        }
    }
    m_pBlur->Apply(small);
    // Enlarging reads small, so the filter must have run by now. If the output is 180 x 240 too,
    // out is small itself and the release below leaves one reference for the caller.
    CYUVFrame *out = ScaleYUV(small, m_nOutWidth, m_nOutHeight);
    small->Release();
    if (!out)
        ORX_LOG_ERROR("SessionID[%d] the blur could not scale a picture back, dropped", m_nSessionID);
    return out;
}
