// The common library's FFmpeg part against real FFmpeg tools: file durations as ffprobe sees
// them, the FFmpeg manager's one instance and lock from many threads, and JPEG snapshots that
// ffprobe reads back at the size asked for.
#include "qvf/lib/common/public_function.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "qvf/lib/avcommon/ffmpeg_mgr.h"
#include "qvf/lib/common/media_test_util.h"
#include "qvf/media_frame/media_frame.h"
#include "support/orx_test_workroot.h"

using commontest::Capture;
using commontest::RunQuiet;
using commontest::WriteRaw;

namespace {

// Each test sets a reference beside the library's answer. One generated clip goes to both ffprobe
// and GetMp4Duration, and the files SaveYUVFrame2JPG writes are probed for codec and size. The
// manager test needs no outside tool: four threads share one CFFmpegMgr and count the codec opens
// that succeed. Files go into a TempDir local to the test, so the tests can run in any order.
const char *kFfmpeg = "ffmpeg -hide_banner -loglevel error -nostdin -y";

}  // namespace

TEST(Mp4Duration, MillisecondsAsFfprobeSeesThemAndMinusOneForUnreadableFiles)
{
    orxtest::TempDir dir;
    std::string mp4 = dir / "clip.mp4";
    ASSERT_TRUE(RunQuiet(std::string(kFfmpeg) + " -f lavfi -i testsrc=duration=2:size=160x120:rate=25 -c:v libx264 " + mp4));
    double seconds = atof(Capture("ffprobe -v error -show_entries format=duration -of csv=p=0 " + mp4).c_str());
    int64_t ms = CPublicFunction::GetMp4Duration(mp4.c_str());
    // ffprobe prints seconds with a fraction and the method returns whole milliseconds, so a slack
    // of 1 ms covers rounding as well as truncation: 2.000000 s is compared as 2000.
    EXPECT_NEAR(seconds * 1000, static_cast<double>(ms), 1.0);
    EXPECT_EQ(-1, CPublicFunction::GetMp4Duration((dir / "missing.mp4").c_str()));
    // This file exists, unlike the missing one above, so here the content is what has to be
    // rejected.
    ASSERT_TRUE(WriteRaw(dir / "text.mp4", std::vector<char>{'n', 'o', 't'}));
    EXPECT_EQ(-1, CPublicFunction::GetMp4Duration((dir / "text.mp4").c_str()));
    EXPECT_EQ(-1, CPublicFunction::GetMp4Duration(nullptr));
}

TEST(FFmpegMgr, OneInstanceOpensAndClosesUnderItsLockFromManyThreads)
{
    // Each thread writes only its own slot and the slots are read after the joins, so the array
    // needs no lock.
    CFFmpegMgr *seen[4] = {};
    std::atomic<int> opened(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop changes it while threads run. The rest
        // is captured by reference, which holds because the threads are joined before those locals
        // go out of scope.
        threads.emplace_back([&, t] {
            seen[t] = CFFmpegMgr::instance();
            seen[t]->AvRegisterAll();
            const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_PCM_ALAW);
            for (int i = 0; i < 20; ++i) {
                AVCodecContext *ctx = avcodec_alloc_context3(codec);
                // The encoder needs a rate, a sample format and a channel layout before it can be
                // opened.
                ctx->sample_rate = 8000;
                ctx->sample_fmt = AV_SAMPLE_FMT_S16;
                av_channel_layout_default(&ctx->ch_layout, 1);
                if (seen[t]->AvCodecOpen(ctx, codec) >= 0)
                    ++opened;
                // The close takes the address of the pointer and must leave it null. It runs
                // whether or not the open succeeded.
                seen[t]->AvCodecClose(&ctx);
                EXPECT_EQ(nullptr, ctx);
            }
        });
    }
    for (auto &th : threads)
        th.join();
    // 4 threads times 20 rounds makes 80, so a single failed open shows up here.
    EXPECT_EQ(80, opened.load());
    for (CFFmpegMgr *m : seen)
        EXPECT_EQ(CFFmpegMgr::create(), m);
    EXPECT_TRUE(CFFmpegMgr::instance()->IsRegistered());
    AVCodecContext *none = nullptr;
    EXPECT_EQ(-1, CFFmpegMgr::instance()->AvCodecClose(&none));
    EXPECT_LT(CFFmpegMgr::instance()->AvCodecOpen(nullptr, nullptr), 0);
}

// A snapshot is a JPEG of the size asked for: ffprobe reads it back, from both plane layouts,
// scaled and unscaled; pictures it cannot read are refused.
TEST(JpegSnapshot, FfprobeReadsTheSizeAskedForFromPlanarAndInterleavedPictures)
{
    orxtest::TempDir dir;
    const uint32_t w = 64, h = 48;
    // One block holds the frame object and its picture: the headroom first, then 64 * 48 * 3 / 2 =
    // 4608 bytes, which are 3072 of luma and 1536 of chroma.
    void *block = RcAlignedAllocWithContext(nullptr, FrameHeadroom<CYUVFrame>() + w * h * 3 / 2, 32);
    ASSERT_NE(nullptr, block);
    CYUVFrame *frame = ConstructFrameInBlock<CYUVFrame>(block);
    frame->m_pData = static_cast<uint8_t *>(block) + FrameHeadroom<CYUVFrame>();
    frame->m_nDataLen = w * h * 3 / 2;
    frame->m_nWidth = frame->m_nStride = w;
    frame->m_nHeight = h;
    for (uint32_t i = 0; i < frame->m_nDataLen; ++i)
        frame->m_pData[i] = static_cast<uint8_t>(i * 7);

    struct Case {
        int type;
        int width, height;
    } cases[] = {{PIC_I420, 64, 48}, {PIC_I420, 320, 240}, {PIC_NV12, 32, 24}, {PIC_NV21, 64, 48}};
    for (const Case &c : cases) {
        // I420, NV12 and NV21 all take w * h * 3 / 2 bytes, so the same buffer serves each case
        // and only the type changes.
        frame->m_nType = c.type;
        std::string path = dir / ("snap_" + std::to_string(c.type) + "_" + std::to_string(c.width) + ".jpg");
        ASSERT_TRUE(CPublicFunction::SaveYUVFrame2JPG(frame, c.width, c.height, path.c_str())) << path;
        std::string probe = commontest::Capture("ffprobe -v error -select_streams v:0 -show_entries "
                                                "stream=codec_name,width,height -of csv=p=0 " + path);
        EXPECT_EQ("mjpeg," + std::to_string(c.width) + "," + std::to_string(c.height), probe);
    }
    frame->m_nType = PIC_JPEG;
    EXPECT_FALSE(CPublicFunction::SaveYUVFrame2JPG(frame, 64, 48, (dir / "jpeg.jpg").c_str()));
    // The type goes back to a readable one, so the next refusals come from the zero width and the
    // missing directory alone.
    frame->m_nType = PIC_I420;
    EXPECT_FALSE(CPublicFunction::SaveYUVFrame2JPG(frame, 0, 48, (dir / "zero.jpg").c_str()));
    EXPECT_FALSE(CPublicFunction::SaveYUVFrame2JPG(frame, 64, 48, (dir / "no/such/dir.jpg").c_str()));
    frame->m_nDataLen = 10;  // shorter than the geometry says
    EXPECT_FALSE(CPublicFunction::SaveYUVFrame2JPG(frame, 64, 48, (dir / "short.jpg").c_str()));
    EXPECT_FALSE(CPublicFunction::SaveYUVFrame2JPG(nullptr, 64, 48, (dir / "null.jpg").c_str()));
    frame->Release();
}
