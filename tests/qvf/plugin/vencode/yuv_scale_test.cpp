// The scaler of the encode path: each 4:2:0 layout scaled down and up keeps its colours (NV21
// keeps V before U), the new frame's block layout and fields, the same size given back with a
// reference, and the sizes and sources it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "qvf/plugin/vencode/vencode_test_util.h"
#include "qvf/plugin/vencode/yuv_scale.h"

using venctest::MakeFrame;

namespace {

TEST(YuvScale, EveryLayoutKeepsItsColoursAndFields)
{
    struct Case {
        int type, sw, sh, dw, dh;
    };
    const Case cases[] = {
        {PIC_I420, 1280, 720, 640, 360}, {PIC_YUV420P_ALT, 1280, 720, 640, 352}, {PIC_NV12, 1280, 720, 640, 360},
        {PIC_NV21, 1280, 720, 640, 360}, {PIC_NV21, 320, 180, 640, 360},         {PIC_I420, 720, 1280, 360, 640},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + ": " + std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " +
                     std::to_string(c.dw) + "x" + std::to_string(c.dh));
        CYUVFrame *src = MakeFrame(c.sw, c.sh, c.type, 123456789012ULL, 0, {0, 60, 220});
        src->m_nPts = 777;
        CYUVFrame *dst = ScaleYUVFrame(src, c.dw, c.dh);
        ASSERT_NE(dst, nullptr);
        ASSERT_NE(dst, src);
        EXPECT_EQ(src->GetRetainCount(), 1);
        EXPECT_EQ(dst->GetRetainCount(), 1);
        EXPECT_EQ(dst->m_nWidth, static_cast<uint32_t>(c.dw));
        EXPECT_EQ(dst->m_nHeight, static_cast<uint32_t>(c.dh));
        EXPECT_EQ(dst->m_nStride, static_cast<uint32_t>(c.dw));
        EXPECT_EQ(dst->m_nType, c.type);
        EXPECT_EQ(dst->m_ullTimeStamp, 123456789012ULL);
        EXPECT_EQ(dst->m_nPts, 777u);
        const size_t area = static_cast<size_t>(c.dw) * c.dh;
        EXPECT_EQ(dst->m_nDataLen, area * 3 / 2);
        // One block: the object first, the picture on the next 32-byte boundary.
        const auto obj = reinterpret_cast<uintptr_t>(dst), pic = reinterpret_cast<uintptr_t>(dst->m_pData);
        EXPECT_EQ(pic % 32, 0u);
        EXPECT_GE(pic, obj + sizeof(CYUVFrame));
        EXPECT_LT(pic, obj + sizeof(CYUVFrame) + 32);
        EXPECT_GE(RcGetSize(dst), area * 3 / 2 + sizeof(CYUVFrame) + 31);
        // The luma gradient survives, the chroma is exactly what went in.
        const uint8_t *y = dst->GetPlane(0);
        EXPECT_LT(y[0], y[static_cast<size_t>(c.dh - 1) * c.dw + c.dw - 1]);
        if (c.type == PIC_NV12 || c.type == PIC_NV21) {
            const uint8_t *uv = dst->GetPlane(1);
            for (size_t i = 0; i < area / 2; i += 2) {
                ASSERT_EQ(uv[i], c.type == PIC_NV12 ? 60 : 220) << i;
                ASSERT_EQ(uv[i + 1], c.type == PIC_NV12 ? 220 : 60) << i;
            }
        } else {
            for (size_t i = 0; i < area / 4; ++i) {
                ASSERT_EQ(dst->GetPlane(1)[i], 60) << i;
                ASSERT_EQ(dst->GetPlane(2)[i], 220) << i;
            }
        }
        dst->Release();
        src->Release();
    }
}

TEST(YuvScale, SameSizeIsTheFrameItselfAndBadInputIsRefused)
{
    CYUVFrame *src = MakeFrame(640, 360, PIC_NV12, 5);
    EXPECT_EQ(ScaleYUVFrame(src, 640, 360), src);
    EXPECT_EQ(src->GetRetainCount(), 2);
    src->Release();
    for (auto size : {std::make_pair(0, 360), std::make_pair(640, -2), std::make_pair(641, 360),
                      std::make_pair(20000, 360)})
        EXPECT_EQ(ScaleYUVFrame(src, size.first, size.second), nullptr);
    src->m_nDataLen = 640 * 360;  // shorter than its size says
    EXPECT_EQ(ScaleYUVFrame(src, 320, 180), nullptr);
    EXPECT_EQ(ScaleYUVFrame(nullptr, 320, 180), nullptr);
    EXPECT_EQ(src->GetRetainCount(), 1);
    src->Release();

    // Another pixel type: a new frame of the size, its picture left as allocated.
    CYUVFrame *jpeg = MakeFrame(64, 64, PIC_I420, 5);
    jpeg->m_nType = PIC_JPEG;
    CYUVFrame *out = ScaleYUVFrame(jpeg, 32, 32);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->m_nType, PIC_JPEG);
    EXPECT_EQ(out->m_nWidth, 32u);
    out->Release();
    jpeg->Release();
}

}  // namespace
