// The stretch rectangles and the frame geometry check both drawers share.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "platform/glvideo/gl_video.h"
#include "qvf/lib/draw/draw_common.h"
#include "support/qvf_test_draw.h"

namespace {

// A picture of vw x vh drawn into a client area of cw x ch. Type 0 keeps the aspect ratio with
// bars, 1 fills the client, and 2 fills it by cropping the source.
struct RectCase {
    int32_t type, vw, vh, cw, ch;
    OrxRect source, dest;
};

std::string Text(const OrxRect &r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

TEST(DrawRects, StretchTypesAsTable)
{
    // Start value of both rectangles, unlike any computed result in the table, so the type 7 row
    // shows that an unknown type writes neither.
    const OrxRect kept{1, 2, 3, 4};
    // Type 0, 640x480 in 800x400: full width would need 600 rows, 100 too many at each end; scaled
    // by 640/480 that makes side bars of 133, so dest runs from 133 to 667. Type 2 crops instead:
    // 800x400 is 2:1, so 320 of the 480 rows stay, 80 to 400. For 640x474, three rows too many at
    // each end become a crop of two.
    const RectCase cases[] = {
        // the six reference examples
        {0, 640, 480, 800, 400, {0, 0, 640, 480}, {133, 0, 667, 400}},
        {0, 1920, 1080, 800, 600, {0, 0, 1920, 1080}, {0, 75, 800, 525}},
        {0, 640, 480, 640, 490, {0, 0, 640, 480}, {0, 0, 640, 490}},
        {2, 640, 480, 800, 400, {0, 80, 640, 400}, {0, 0, 800, 400}},
        {2, 1920, 1080, 800, 600, {240, 0, 1680, 1080}, {0, 0, 800, 600}},
        {2, 640, 480, 660, 480, {0, 6, 640, 474}, {0, 0, 660, 480}},
        // margins of +-7 are stretched away, +-8 make bars
        {0, 640, 480, 640, 494, {0, 0, 640, 480}, {0, 0, 640, 494}},
        {0, 640, 480, 640, 496, {0, 0, 640, 480}, {0, 8, 640, 488}},
        {0, 640, 480, 640, 466, {0, 0, 640, 480}, {0, 0, 640, 466}},
        {0, 640, 480, 640, 464, {0, 0, 640, 480}, {11, 0, 629, 464}},
        // type 2: f of -1..1 crops nothing, odd crops round to even
        {2, 640, 480, 640, 482, {0, 0, 640, 480}, {0, 0, 640, 482}},
        {2, 640, 480, 640, 477, {0, 0, 640, 480}, {0, 0, 640, 477}},
        {2, 640, 480, 640, 474, {0, 2, 640, 478}, {0, 0, 640, 474}},
        {2, 640, 480, 650, 480, {0, 4, 640, 476}, {0, 0, 650, 480}},
        {2, 640, 480, 640, 490, {6, 0, 634, 480}, {0, 0, 640, 490}},
        // fill
        {1, 1280, 720, 333, 211, {0, 0, 1280, 720}, {0, 0, 333, 211}},
        // another type keeps both
        {7, 1280, 720, 333, 211, kept, kept},
    };
    for (const RectCase &c : cases) {
        OrxRect source = kept, dest = kept;
        // An unknown type still returns true; false is kept for sizes that cannot be computed
        // with.
        ASSERT_TRUE(qvfdraw::ComputeDrawRects(c.type, c.vw, c.vh, c.cw, c.ch, &source, &dest));
        EXPECT_EQ(Text(c.source), Text(source)) << c.type << " " << c.vw << "x" << c.vh << " in " << c.cw << "x" << c.ch;
        EXPECT_EQ(Text(c.dest), Text(dest)) << c.type << " " << c.vw << "x" << c.vh << " in " << c.cw << "x" << c.ch;
    }
}

TEST(DrawRects, EmptyClientOrPictureIsRefusedBeforeAnyDivision)
{
    // Each row has a client or picture side that is zero or negative, the values that would
    // otherwise end up as divisors or give inverted rectangles.
    const int32_t sizes[][4] = {{640, 480, 0, 0}, {640, 480, 800, 0}, {640, 480, 0, 600}, {0, 480, 800, 600},
                                {640, 0, 800, 600}, {-2, 480, 800, 600}};
    for (int32_t type : {0, 1, 2})
        for (const auto &s : sizes) {
            // Filled with ones so that a refused call can be seen to leave dest as it was.
            OrxRect source{1, 1, 1, 1}, dest{1, 1, 1, 1};
            EXPECT_FALSE(qvfdraw::ComputeDrawRects(type, s[0], s[1], s[2], s[3], &source, &dest));
            EXPECT_EQ(Text(OrxRect{1, 1, 1, 1}), Text(dest));
        }
}

TEST(DrawFrames, GeometryNeedsEveryPlane)
{
    // I420 at 16x16 needs 256 + 64 + 64 = 384 bytes, so 383 fails. Odd sizes halve downwards: 5x5
    // needs 25 + 4 + 4 = 33, and NV12 at 5x3 needs 15 + 5 = 20. NV21 is refused even with enough
    // bytes, and so is a zero width.
    struct Case {
        int32_t type;
        uint32_t w, h, len;
        bool fits;
    } cases[] = {
        {PIC_I420, 16, 16, 384, true},  {PIC_I420, 16, 16, 383, false}, {PIC_NV12, 16, 16, 384, true},
        {PIC_NV12, 16, 16, 200, false}, {PIC_I420, 5, 5, 33, true},     {PIC_I420, 5, 5, 32, false},
        {PIC_NV12, 5, 3, 20, true},     {PIC_NV12, 5, 3, 19, false},    {PIC_NV21, 16, 16, 384, false},
        {PIC_I420, 0, 16, 384, false},
    };
    for (const Case &c : cases) {
        std::unique_ptr<CYUVFrame, qvftest::FrameRelease> f(qvftest::MakeDrawFrame(c.type, c.w, c.h, 0, 0, 0, 400));
        // Width and length are overwritten after the frame is made, so the check judges the values
        // the frame claims, not those the helper worked out.
        f->m_nWidth = c.w;
        f->m_nDataLen = c.len;
        EXPECT_EQ(c.fits, qvfdraw::FrameFits(f.get())) << c.type << " " << c.w << "x" << c.h << " " << c.len;
    }
}

// One thread converts pictures whose size, layout and line sizes change from one to the next:
// each comes out whole in its own colour (the thread's kept conversion context follows every
// change; a padded row's pad never shows).
TEST(DrawFrames, ConversionsOnOneThreadFollowSizeAndLayoutChanges)
{
    struct Case {
        int32_t type, w, h;
        uint8_t y, u, v;
        int channel;  // the BGR channel that must dominate: 0 blue, 1 green, 2 red
        uint32_t pad;  // bytes past each row
    };
    // The order matters, since one conversion context serves the whole sequence: 16x16 I420 comes
    // back after a 32x8 NV12 picture, and later 16x16 returns as NV12. With their pads, the luma
    // rows of 48 and 30 pixels are both 64 bytes long.
    const Case cases[] = {
        {PIC_I420, 16, 16, 81, 90, 240, 2, 0},  {PIC_NV12, 32, 8, 145, 54, 34, 1, 0},
        {PIC_I420, 16, 16, 41, 240, 110, 0, 0}, {PIC_I420, 48, 30, 81, 90, 240, 2, 16},
        {PIC_NV12, 16, 16, 41, 240, 110, 0, 0}, {PIC_NV12, 30, 10, 145, 54, 34, 1, 34},
    };
    for (const Case &c : cases) {
        const size_t area = static_cast<size_t>(c.w) * c.h;
        std::unique_ptr<CYUVFrame, qvftest::FrameRelease> packed(
            qvftest::MakeDrawFrame(c.type, c.w, c.h, c.y, c.u, c.v));
        // Without a pad, release() moves the frame over, so just one of the two pointers frees it;
        // with a pad, packed still owns the original and picture owns the copy.
        std::unique_ptr<CYUVFrame, qvftest::FrameRelease> picture(
            c.pad ? qvftest::PaddedCopy(*packed, c.pad) : packed.release());
        // The 64 spare bytes keep the 0xEE fill, so a write just past the last pixel shows up in
        // the check after the loop.
        std::vector<uint8_t> bgr(area * 3 + 64, 0xEE);
        int32_t line = 0;
        ASSERT_TRUE(qvfdraw::ConvertYUVBuf2RGB(*picture, bgr.data(), AV_PIX_FMT_BGR24, &line));
        // Output rows are tight whatever the source pad: 48 pixels give 144 bytes, which is why
        // the pixels can be walked as one run.
        EXPECT_EQ(c.w * 3, line);
        for (size_t p = 0; p < area; ++p) {
            const uint8_t *px = &bgr[p * 3];
            for (int k = 0; k < 3; ++k) {
                if (k != c.channel) {
                    // The sum is computed as int, so adding 100 to a byte cannot wrap. A margin,
                    // not exact values, leaves room for the converter's rounding.
                    ASSERT_GT(px[c.channel], px[k] + 100) << c.w << "x" << c.h << " pixel " << p;
                }
            }
        }
        EXPECT_EQ(0xEE, bgr[area * 3]) << "written past the picture";
    }
}

TEST(DrawErrors, CodesHaveNamesAndUnknownCodesStillPrint)
{
    EXPECT_STREQ("D3DERR_DEVICELOST", VideoErrorName(VDERR_DEVICELOST));
    EXPECT_STREQ("D3DERR_DEVICENOTRESET", VideoErrorName(VDERR_DEVICENOTRESET));
    // A code outside the table still yields a printable string, so callers can log the result
    // without checking it first.
    EXPECT_STREQ("Unknown", VideoErrorName(0x12345));
    EXPECT_STRNE("", VideoErrorDescription(VDERR_INVALIDCALL));
}

}  // namespace
