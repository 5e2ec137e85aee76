// The picture filter graph: the band of rows it filters, the source arguments it builds,
// planar and interleaved pictures against ffmpeg's own filtering, and its failed and freed
// states.
#include "qvf/lib/overlay/ffmpeg_draw_text.h"

#include <gtest/gtest.h>

#include "qvf/media_frame/media_frame.h"
#include "support/orx_test_media.h"
#include "support/orx_test_workroot.h"

namespace {

// A picture of the type with pseudo-random pixels (and 64 guard bytes behind its payload).
CYUVFrame *Picture(int type, uint32_t w, uint32_t h, uint32_t seed = 7)
{
    // One and a half bytes a pixel fits I420, NV12 and NV21 alike, since they differ just in how
    // the chroma is laid out: 640x480 gives 460800 bytes.
    uint32_t size = w * h * 3 / 2;
    // Frame object, pixels and guard bytes share one block, with the pixels starting FrameHeadroom
    // bytes in. The extra 64 bytes lie outside m_nDataLen, so a write past the payload lands in
    // memory the tests can inspect.
    void *block = RcAlignedAllocWithContext(nullptr, FrameHeadroom<CYUVFrame>() + size + 64, 32);
    CYUVFrame *f = ConstructFrameInBlock<CYUVFrame>(block);
    f->m_pData = static_cast<uint8_t *>(block) + FrameHeadroom<CYUVFrame>();
    f->m_nDataLen = size;
    f->m_nWidth = f->m_nStride = w;
    f->m_nHeight = h;
    f->m_nType = type;
    for (uint32_t i = 0; i < size + 64; ++i) {
        // A linear congruential step that wraps at 32 bits. Bits 16 to 23 are taken because the
        // low bits of such a generator repeat after short periods; the fixed seed gives the same
        // picture on each run.
        seed = seed * 1103515245u + 12345u;
        f->m_pData[i] = static_cast<uint8_t>(seed >> 16);
    }
    return f;
}

// Size and type are copied from the picture, so the graph and the picture given to Apply agree
// unless a test changes one afterwards. The rate of 25 is what becomes time_base=1/25 in the
// source arguments.
FilterSettings Settings(const CYUVFrame *f, const char *description)
{
    FilterSettings s;
    s.nWidth = static_cast<int32_t>(f->m_nWidth);
    s.nHeight = static_cast<int32_t>(f->m_nHeight);
    s.nPixelType = f->m_nType;
    s.nFps = 25;
    s.strDescription = description;
    return s;
}

}  // namespace

TEST(FilterGraph, OnlyTheBandOfRowsFromTheTopIsFiltered)
{
    CYUVFrame *pic = Picture(PIC_I420, 640, 480);
    std::string before(reinterpret_cast<char *>(pic->m_pData), pic->m_nDataLen);
    CFFmpegDrawText graph;
    graph.SetBandHeight(64);
    ASSERT_EQ(0, graph.Build(Settings(pic, "boxblur=lr=4:lp=2:cr=4:cp=2")));
    // The source is 64 rows high, not 480: the graph is built for the band and never learns of the
    // rows below it.
    EXPECT_EQ("video_size=640x64:pix_fmt=0:time_base=1/25:pixel_aspect=0/1", graph.GetSourceArgs());
    ASSERT_EQ(0, graph.Apply(pic));
    std::string after(reinterpret_cast<char *>(pic->m_pData), pic->m_nDataLen);
    // Luma takes 307200 bytes, so this is also the offset of the first chroma plane, which is area
    // / 4 = 76800 bytes long.
    const size_t area = 640 * 480;
    EXPECT_NE(before.substr(0, 640 * 64), after.substr(0, 640 * 64));
    EXPECT_EQ(before.substr(640 * 64, area - 640 * 64), after.substr(640 * 64, area - 640 * 64));
    // Chroma: 32 rows of 320 in each plane filtered, the rest untouched.
    EXPECT_NE(before.substr(area, 320 * 32), after.substr(area, 320 * 32));
    EXPECT_EQ(before.substr(area + 320 * 32, area / 4 - 320 * 32), after.substr(area + 320 * 32, area / 4 - 320 * 32));
    pic->Release();
}

TEST(FilterGraph, TheServicesSettingsBuildTheSourceArgumentsAndKeepThem)
{
    CYUVFrame *pic = Picture(PIC_I420, 180, 240);
    CFFmpegDrawText graph;
    graph.SetBandHeight(240);
    ASSERT_EQ(0, graph.Build(Settings(pic, "boxblur=lr=4:lp=2:cr=4:cp=2")));
    EXPECT_EQ("video_size=180x240:pix_fmt=0:time_base=1/25:pixel_aspect=0/1", graph.GetSourceArgs());
    // Freeing drops the graph but keeps the settings, so the description and size can still be
    // read afterwards.
    graph.FreeGraph();
    EXPECT_FALSE(graph.IsBuilt());
    EXPECT_EQ(180, graph.GetSettings().nWidth);
    EXPECT_EQ("boxblur=lr=4:lp=2:cr=4:cp=2", graph.GetSettings().strDescription);
    EXPECT_EQ(-1, graph.Apply(pic));  // freed: nothing filters
    pic->Release();
}

TEST(FilterGraph, PlanarAndInterleavedPicturesMatchFfmpegsFilter)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffmpeg"));
    orxtest::TempDir dir;
    struct Case {
        int type;
        const char *pixFmt;
    } cases[] = {{PIC_I420, "yuv420p"}, {PIC_NV12, "nv12"}, {PIC_NV21, "nv21"}};
    for (const Case &c : cases) {
        CYUVFrame *pic = Picture(c.type, 64, 48, 11);
        // The 64 bytes behind the payload are saved before filtering and compared after it, which
        // shows a filter writing beyond the last row.
        std::string guard(reinterpret_cast<char *>(pic->m_pData) + pic->m_nDataLen, 64);
        std::string in = dir / (std::string(c.pixFmt) + ".yuv");
        std::string out = dir / (std::string(c.pixFmt) + "_flip.yuv");
        {
            // The file is closed before ffmpeg starts; bytes still in the stdio buffer would
            // otherwise be missing from its input.
            FILE *f = std::fopen(in.c_str(), "wb");
            std::fwrite(pic->m_pData, 1, pic->m_nDataLen, f);
            std::fclose(f);
        }
        // The same pixel format is named for input and output, and a flip just moves samples, so
        // the result can be compared byte for byte without a tolerance.
        ASSERT_EQ(0, orxtest::RunCommand(std::string("ffmpeg -v error -y -f rawvideo -pix_fmt ") + c.pixFmt +
                                         " -s 64x48 -i " + in + " -vf hflip -f rawvideo -pix_fmt " + c.pixFmt + " " +
                                         out));
        CFFmpegDrawText graph;
        // The band equals the picture's height here, so the whole payload is filtered and can be
        // held against ffmpeg's whole output.
        graph.SetBandHeight(48);
        ASSERT_EQ(0, graph.Build(Settings(pic, "hflip"))) << c.pixFmt;
        ASSERT_EQ(0, graph.Apply(pic));
        EXPECT_EQ(orxtest::ReadFileBytes(out), std::string(reinterpret_cast<char *>(pic->m_pData), pic->m_nDataLen))
            << c.pixFmt;
        EXPECT_EQ(guard, std::string(reinterpret_cast<char *>(pic->m_pData) + pic->m_nDataLen, 64));
        pic->Release();
    }
}

TEST(FilterGraph, AFailedBuildAndAJpegPictureLeaveThePictureAlone)
{
    CYUVFrame *pic = Picture(PIC_I420, 64, 48);
    std::string before(reinterpret_cast<char *>(pic->m_pData), pic->m_nDataLen);
    CFFmpegDrawText graph;
    graph.SetBandHeight(48);
    // A failed Build still stores the settings it was given, but leaves no graph, so the Apply
    // below returns -1 without touching a pixel.
    EXPECT_LT(graph.Build(Settings(pic, "nosuchfilter=1")), 0);
    EXPECT_EQ("nosuchfilter=1", graph.GetSettings().strDescription);
    EXPECT_EQ(-1, graph.Apply(pic));
    EXPECT_EQ(before, std::string(reinterpret_cast<char *>(pic->m_pData), pic->m_nDataLen));

    CFFmpegDrawText good;
    good.SetBandHeight(48);
    ASSERT_EQ(0, good.Build(Settings(pic, "hflip")));
    // The type is changed after the graph was built for I420, so the refusal has to come from
    // Apply looking at the picture. Unlike the filter that holds pictures back, this refusal keeps
    // the graph.
    pic->m_nType = PIC_JPEG;
    EXPECT_EQ(-1, good.Apply(pic));
    EXPECT_EQ(before, std::string(reinterpret_cast<char *>(pic->m_pData), pic->m_nDataLen));
    EXPECT_TRUE(good.IsBuilt());
    pic->Release();
}

TEST(FilterGraph, APictureLowerThanTheBandIsRefusedUntouched)
{
    // The band's rows would be read past the end of a 32-line picture.
    CYUVFrame *pic = Picture(PIC_NV12, 64, 32);
    // Payload and guard are compared together: 64 * 32 * 3 / 2 = 3072 bytes plus 64.
    std::string before(reinterpret_cast<char *>(pic->m_pData), pic->m_nDataLen + 64);
    CFFmpegDrawText graph;
    graph.SetBandHeight(48);
    // Build accepts a picture of 32 lines with a band of 48; the height is checked against the
    // band in Apply.
    ASSERT_EQ(0, graph.Build(Settings(pic, "hflip")));
    EXPECT_EQ(-1, graph.Apply(pic));
    EXPECT_EQ(before, std::string(reinterpret_cast<char *>(pic->m_pData), pic->m_nDataLen + 64));
    pic->Release();
}

TEST(FilterGraph, AFilterThatKeepsThePictureCostsTheGraphNotThePicture)
{
    // The picture's rows go into the graph without a copy; a filter that holds them past the call
    // (reverse keeps every picture until the end) would read them after the picture went back to
    // its pool. The graph is freed instead and the picture is left as it was.
    CYUVFrame *pic = Picture(PIC_NV12, 64, 48);
    std::string before(reinterpret_cast<char *>(pic->m_pData), pic->m_nDataLen + 64);
    CFFmpegDrawText graph;
    graph.SetBandHeight(48);
    ASSERT_EQ(0, graph.Build(Settings(pic, "reverse")));
    EXPECT_EQ(-1, graph.Apply(pic));
    EXPECT_FALSE(graph.IsBuilt());
    EXPECT_EQ(before, std::string(reinterpret_cast<char *>(pic->m_pData), pic->m_nDataLen + 64));
    // The first Apply freed the graph, so a second one fails for want of a graph and not because
    // of the filter.
    EXPECT_EQ(-1, graph.Apply(pic));
    pic->Release();
}
