// The decoded-picture transforms of the video decode service: quarter turns (of packed and of
// padded rows) against ffmpeg's transpose and flips, interleaved pictures turned to planar, size reports to the requester,
// the privacy blur against ffmpeg's scale-blur-scale chain, and ScaleYUV's references.
#include "qvf/plugin/vdecode/vdecode_service.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_picture.h"
#include "support/qvf_test_vdecode.h"

using namespace vdectest;

namespace {

// A picture holding the raw file's bytes.
CYUVFrame *PictureFrom(const std::string &bytes, int type, uint32_t w, uint32_t h)
{
    CYUVFrame *f = CScriptedDecoder::MakePicture(0, FRAME_TYPE_P, 0, w, h);
    f->m_nType = type;
    // The copy stops at the shorter of file and picture, so the empty string of a failed Raw()
    // leaves the picture's bytes as they were and neither buffer is overrun.
    std::memcpy(f->m_pData, bytes.data(), std::min<size_t>(bytes.size(), f->m_nDataLen));
    return f;
}

// Renders one testsrc frame through ffmpeg and returns the raw file's bytes, or an empty string
// when the command fails. The frame becomes yuv420p before anything else, so a reference and the
// picture fed to the service start from the same subsampled chroma and can be compared byte for
// byte. A given filter takes the place of the conversion step in the filter chain; the output
// format is then set by -pix_fmt alone.
std::string Raw(const orxtest::TempDir &dir, const std::string &name, const std::string &size, const char *pixFmt,
                const std::string &filter = "", const char *outFmt = nullptr)
{
    std::string path = dir / name;
    std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + " -frames:v 1 " +
                      "-vf format=yuv420p" + (filter.empty() ? std::string(",format=") + pixFmt : "," + filter) +
                      " -f rawvideo -pix_fmt " +
                      (outFmt ? outFmt : pixFmt) + " " + path;
    return orxtest::RunCommand(cmd) == 0 ? orxtest::ReadFileBytes(path) : std::string();
}

// The one picture the renderer received (released by the caller).
CYUVFrame *Sent(VdecodeChain &ch)
{
    auto sent = ch.videoRender.Take<CDecodedVideoFrameMsg>();
    // Null stands for no picture as well as for more than one, so a test's null check also catches
    // a picture sent twice.
    return sent.size() == 1 ? static_cast<CYUVFrame *>(sent[0].m_pFrame.m_ptr) : nullptr;
}

// Each message adds one quarter turn to the service's rotation, and the fourth brings it back to
// none. Send them before the picture, since the turn is applied as the picture passes through the
// service.
void Turn(VdecodeChain &ch, int times)
{
    CSetVideoRotateReq turn;
    for (int i = 0; i < times; ++i)
        ch.Send(turn);
}

}  // namespace

TEST(VdecodeTransforms, QuarterTurnsMatchFfmpegsTransposeAndFlips)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffmpeg"));
    orxtest::TempDir dir;
    std::string src = Raw(dir, "src.yuv", "1280x720", "yuv420p");
    // 1280 x 720 luma bytes plus two quarter-size chroma planes make 1,382,400 bytes; a failed
    // ffmpeg run stops here with 0.
    ASSERT_EQ(1280u * 720u * 3u / 2u, src.size());
    struct Case {
        int turns;
        const char *filter;
        uint32_t w, h;
        uint32_t pad;  // the source's rows lie this much further apart (a pooled decoder picture)
    } cases[] = {{1, "transpose=1", 720, 1280, 0}, {2, "hflip,vflip", 1280, 720, 0},
                 {3, "transpose=2", 720, 1280, 0}, {1, "transpose=1", 720, 1280, 64}};
    short chain = 80;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pad);
        // A new chain for each case starts with no rotation, so the turns of one case don't add to
        // the next.
        VdecodeChain ch(chain++);
        ASSERT_EQ(0, ch.Init(1));
        Turn(ch, c.turns);
        CYUVFrame *picture = PictureFrom(src, PIC_I420, 1280, 720);
        if (c.pad) {
            // The padded copy is a frame of its own, so the packed original has to be released
            // before the pointer is replaced.
            CYUVFrame *padded = qvftest::PaddedCopy(*picture, c.pad);
            picture->Release();
            picture = padded;
        }
        // The callback passes the picture to the service, which handles it only in Drain(); the
        // test must not release it afterwards.
        g_DecodedCallback(picture, ch.svc);
        ch.svc->Drain();
        CYUVFrame *out = Sent(ch);
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(c.w, out->m_nWidth);
        EXPECT_EQ(c.h, out->m_nHeight);
        // Output rows are packed even when the source's were padded, which lets the whole buffer
        // be compared with ffmpeg's raw file.
        EXPECT_EQ(c.w, out->m_nStride);
        EXPECT_EQ(PIC_I420, out->m_nType);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(out->m_pData) % 32);
        std::string want = Raw(dir, std::string("r") + std::to_string(c.turns) + ".yuv", "1280x720", "yuv420p",
                               c.filter);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing over a megabyte of picture
        // bytes. The lengths must agree too.
        EXPECT_TRUE(want == std::string(reinterpret_cast<char *>(out->m_pData), out->m_nDataLen)) << c.filter;
        out->Release();
    }
}

TEST(VdecodeTransforms, InterleavedPicturesTurnIntoPlanarOnesAndFourTurnsChangeNothing)
{
    orxtest::TempDir dir;
    // One planar reference serves both interleaved formats, because they hold the same samples and
    // differ only in how chroma is stored.
    std::string want = Raw(dir, "want.yuv", "320x240", "yuv420p", "transpose=1");
    struct Case {
        int type;
        const char *pixFmt;
    } cases[] = {{PIC_NV12, "nv12"}, {PIC_NV21, "nv21"}};
    short chain = 85;
    for (const Case &c : cases) {
        VdecodeChain ch(chain++);
        ASSERT_EQ(0, ch.Init(1));
        Turn(ch, 1);
        std::string src = Raw(dir, std::string(c.pixFmt) + ".yuv", "320x240", c.pixFmt);
        g_DecodedCallback(PictureFrom(src, c.type, 320, 240), ch.svc);
        ch.svc->Drain();
        CYUVFrame *out = Sent(ch);
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(PIC_I420, out->m_nType);
        EXPECT_EQ(240u, out->m_nWidth);
        EXPECT_TRUE(want == std::string(reinterpret_cast<char *>(out->m_pData), out->m_nDataLen)) << c.pixFmt;
        out->Release();
    }
    VdecodeChain ch(87);
    ASSERT_EQ(0, ch.Init(1));
    Turn(ch, 4);
    CYUVFrame *pic = CScriptedDecoder::MakePicture(0, FRAME_TYPE_P, 0, 64, 32);
    g_DecodedCallback(pic, ch.svc);
    ch.svc->Drain();
    CYUVFrame *out = Sent(ch);
    // Equal pointers show that no copy was made: after four turns the rotation is 0 again.
    EXPECT_EQ(pic, out);  // passed on untouched
    if (out)
        out->Release();
}

TEST(VdecodeTransforms, SizeChangesAreReportedOnceEachAndAFailedReportIsNotRepeated)
{
    VdecodeChain ch(88);
    ASSERT_EQ(0, ch.Init(1));
    auto picture = [&](uint32_t w, uint32_t h) {
        g_DecodedCallback(CScriptedDecoder::MakePicture(0, FRAME_TYPE_P, 0, w, h), ch.svc);
        ch.svc->Drain();
        ch.videoRender.Clear();
    };
    // The repeated 64 x 32 is silent, but its return after 32 x 16 is reported again: a size is
    // compared with the last one, not with all those seen. That gives three reports, and the
    // turned picture adds the fourth.
    for (auto wh : {std::make_pair(64u, 32u), std::make_pair(64u, 32u), std::make_pair(32u, 16u),
                    std::make_pair(64u, 32u)})
        picture(wh.first, wh.second);
    Turn(ch, 1);
    picture(64, 32);  // turned: 32 x 64
    auto sizes = ch.requester.Take<CPlayVideoSizeChange>();
    ASSERT_EQ(4u, sizes.size());
    std::vector<std::pair<int, int>> got;
    for (auto &s : sizes)
        got.emplace_back(s.m_nWidth, s.m_nHeight);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{64, 32}, {32, 16}, {64, 32}, {32, 64}}), got);

    orxtest::LogCapture log;
    // The size counts as reported even when the requester refuses the message, so the second 16 x
    // 16 picture logs nothing. The quarter turn still in force doesn't alter a square size.
    ch.requester.task.refuse = true;
    picture(16, 16);
    picture(16, 16);
    std::string lines = log.Lines();
    size_t first = lines.find("send CPlayVideoSizeChange failed");
    ASSERT_NE(std::string::npos, first);
    EXPECT_EQ(std::string::npos, lines.find("send CPlayVideoSizeChange failed", first + 1));
}

TEST(VdecodeTransforms, TheBlurMatchesFfmpegsScaleBlurScaleChain)
{
    orxtest::TempDir dir;
    std::string src = Raw(dir, "hd.yuv", "1920x1080", "yuv420p");
    // The reference shrinks the picture to 180 x 240 without keeping its proportions, blurs luma
    // and chroma with radius 4 in two passes, and enlarges it again by nearest neighbour.
    std::string want = Raw(dir, "hd_blur.yuv", "1920x1080", "yuv420p",
                           "scale=180:240:flags=neighbor,boxblur=lr=4:lp=2:cr=4:cp=2,scale=1920:1080:flags=neighbor");
    ASSERT_EQ(src.size(), want.size());
    VdecodeChain ch(89);
    CInitMediaReq req;
    req.m_nVideoType = 1;
    req.m_nBoxblur = 1;
    ASSERT_EQ(0, ch.Send(req));
    for (int round = 0; round < 2; ++round) {  // the second picture reuses the graph
        g_DecodedCallback(PictureFrom(src, PIC_I420, 1920, 1080), ch.svc);
        ch.svc->Drain();
        CYUVFrame *out = Sent(ch);
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(1920u, out->m_nWidth);
        EXPECT_EQ(1080u, out->m_nHeight);
        ASSERT_EQ(want.size(), out->m_nDataLen);
        double diff = 0;
        // Sums the absolute differences over all three planes; the mean per byte must stay below 2
        // of 255 levels. The uint8_t cast matters where char is signed: 0xF0 would otherwise count
        // as -16 instead of 240.
        for (size_t i = 0; i < want.size(); ++i)
            diff += std::abs(int(uint8_t(want[i])) - int(out->m_pData[i]));
        EXPECT_LT(diff / static_cast<double>(want.size()), 2.0);
        out->Release();
    }
    // Blur off: the picture goes on as it came.
    CSetPlayBoxblurReq off;
    // A request left at its defaults switches the blur off for the pictures that follow.
    ch.Send(off);
    CYUVFrame *pic = PictureFrom(src, PIC_I420, 1920, 1080);
    g_DecodedCallback(pic, ch.svc);
    ch.svc->Drain();
    CYUVFrame *out = Sent(ch);
    EXPECT_EQ(pic, out);
    if (out)
        out->Release();
}

TEST(VdecodeTransforms, ScaleYuvToTheSameSizeAddsAReference)
{
    // ScaleYUV is called directly here, without a media initialisation, so it needs no decoder.
    VdecodeChain ch(90);
    CYUVFrame *pic = CScriptedDecoder::MakePicture(5, FRAME_TYPE_I, 9, 64, 32);
    CYUVFrame *same = ch.svc->ScaleYUV(pic, 64, 32);
    EXPECT_EQ(pic, same);
    // One reference is the test's own and one came with the result. A caller can therefore release
    // what ScaleYUV returns in the same way, whether it is a new picture or the one passed in.
    EXPECT_EQ(2, pic->GetRetainCount());
    CYUVFrame *half = ch.svc->ScaleYUV(pic, 32, 16);
    ASSERT_NE(nullptr, half);
    EXPECT_EQ(32u, half->m_nWidth);
    EXPECT_EQ(16u, half->m_nHeight);
    // The scaled picture takes over both stamps of its source, 5 and 9.
    EXPECT_EQ(5u, half->m_nPts);
    EXPECT_EQ(9u, half->m_ullTimeStamp);
    EXPECT_EQ(1, half->GetRetainCount());
    half->Release();
    // This drops only the added reference; pic remains valid until its own release below.
    same->Release();
    pic->Release();
}
