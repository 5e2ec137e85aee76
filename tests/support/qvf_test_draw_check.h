// The drawers' common check against ffmpeg's scaling of its testsrc picture, in X windows of the
// private Xvfb server.
#ifndef TESTS_SUPPORT_QVF_TEST_DRAW_CHECK_H_
#define TESTS_SUPPORT_QVF_TEST_DRAW_CHECK_H_

// gtest comes before Xlib, whose macros (None, Bool) break its headers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qvf/lib/draw/draw_common.h"
#include "support/qvf_test_draw.h"

namespace qvftest {

// One window of a testsrc cross-check: the picture's layout, the stretch type and the window size.
struct TestsrcCase {
    int32_t type, stretch;
    int w, h;
    uint32_t pad = 0;  // the picture's rows lie this much further apart than its width
};

// Draws ffmpeg's 160x120 testsrc picture (its rows padded where the case says) with a fresh Draw into a fresh window of `background` per
// case, and compares what it presents inside the border of 1 with ffmpeg's scaling of the same
// source rectangle (swscale `flags`; bgr24First adds the drawer's own conversion to BGR24 first,
// all cases in one ffmpeg run). The bars must be black and the corners keep the background.
// Waits until the server has drawn what a drawer sent, for drawers that do not wait themselves.
template <class Draw>
auto FinishDrawing(Draw &draw, int) -> decltype(draw.Finish(), void())
{
    ASSERT_TRUE(draw.Finish());
}
template <class Draw>
void FinishDrawing(Draw &, long)
{
}

template <class Draw>
void ExpectTestsrcLikeFfmpeg(Xvfb &server, const std::string &dir, const std::vector<TestsrcCase> &cases,
                             const std::string &flags, bool bgr24First, uint32_t background)
{
    std::unique_ptr<CYUVFrame, FrameRelease> frames[2] = {
        std::unique_ptr<CYUVFrame, FrameRelease>(MakeTestsrcFrame(dir, PIC_I420, 160, 120)),
        std::unique_ptr<CYUVFrame, FrameRelease>(MakeTestsrcFrame(dir, PIC_NV12, 160, 120))};
    ASSERT_TRUE(frames[0] && frames[1]) << "ffmpeg testsrc";
    std::vector<OrxRect> dests;
    std::vector<ScaleJob> jobs;
    for (const TestsrcCase &c : cases) {
        OrxRect src, dst;
        ASSERT_TRUE(qvfdraw::ComputeDrawRects(c.stretch, 160, 120, c.w, c.h, &src, &dst));
        dests.push_back(dst);
        std::string steps;
        if (bgr24First)
            steps = std::string(c.type == PIC_NV12 ? "format=nv12," : "") + "format=bgr24,";
        jobs.push_back(ScaleJob{src, dst.right - dst.left, dst.bottom - dst.top, steps});
    }
    std::vector<std::vector<uint32_t>> refs = FfmpegScaled(dir, 160, 120, jobs, flags);
    ASSERT_EQ(jobs.size(), refs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        const TestsrcCase &c = cases[i];
        const OrxRect &dst = dests[i];
        SCOPED_TRACE(std::to_string(c.type) + " stretch " + std::to_string(c.stretch) + " " + std::to_string(c.w) +
                     "x" + std::to_string(c.h));
        OrxHwnd window = server.MakeWindow(c.w, c.h, background);
        {
            Draw draw;
            ASSERT_TRUE(draw.Init(window));
            draw.SetStretchType(c.stretch);
            CYUVFrame *packed = frames[c.type == PIC_NV12 ? 1 : 0].get();
            std::unique_ptr<CYUVFrame, FrameRelease> padded(c.pad ? PaddedCopy(*packed, c.pad) : nullptr);
            ASSERT_TRUE(draw.DoDraw(c.pad ? padded.get() : packed));
            FinishDrawing(draw, 0);
            std::vector<uint32_t> px = server.Pixels(window, c.w, c.h);
            EXPECT_GE(ShareMatching(px, c.w, OrxRect{1, 1, c.w - 1, c.h - 1}, dst, refs[i], 8), 0.99);
            if (dst.top > 1) {
                EXPECT_EQ(0u, px[static_cast<size_t>(dst.top - 1) * c.w + c.w / 2]);  // the bar is black
            }
            EXPECT_EQ(background, px[0]);
            EXPECT_EQ(background, px.back());
        }
        server.Destroy(window);
    }
}

}  // namespace qvftest

#endif  // TESTS_SUPPORT_QVF_TEST_DRAW_CHECK_H_
