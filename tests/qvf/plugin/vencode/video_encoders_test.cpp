// CFFMpegEncoder on its own, with this machine's FFmpeg: the encoder choice with its fall-back
// through the hardware encoders that cannot open here, the rate-control settings, the streams
// read back by ffprobe and decoded by ffmpeg (key-frame spacing, no B-frames, CBR, colour
// order), packets written into the pool's blocks, and forced key frames on a clock driven by
// hand.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <memory>
#include <string>
#include <vector>

#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/vencode/vencode_test_util.h"
#include "qvf/plugin/vencode/video_encoder/ffmpeg_encoder.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_workroot.h"

using venctest::Collector;
using venctest::MakeFrame;

namespace {

const int kReserve = 88;

CVideoEncParams Params(int codec, bool hardware, int w = 320, int h = 180, int type = PIC_I420)
{
    CVideoEncParams p;
    p.nWidth = w;
    p.nHeight = h;
    p.nBitRate = 512000;
    p.nFrameRate = 25;
    p.nGopSize = 25;
    p.nHeaderReserve = kReserve;
    p.nRawPicType = type;
    p.nVideoCodec = codec;
    p.bUseHardware = hardware ? 1 : 0;
    p.bUseCBR = 1;
    return p;
}

// The common library's clock, moved by hand while a test lives.
class ManualClock {
public:
    ManualClock() : m_prev(TuSetClockSource(&m_clock)) { m_clock.SetTickMs(100000); }
    ~ManualClock() { TuSetClockSource(m_prev); }
    void Advance(int ms) { m_clock.AdvanceMs(ms); }

private:
    CManualClockSource m_clock;
    ITuClockSource *m_prev;
};

// Encodes n pictures of the open size, 40 ms apart.
void EncodeClip(CFFMpegEncoder &enc, int n, int type, int first = 0, ManualClock *clock = nullptr, int noise = 0)
{
    const CVideoEncParams &p = enc.GetParams();
    for (int i = first; i < first + n; ++i) {
        CYUVFrame *f = MakeFrame(p.nWidth, p.nHeight, type, 1000 + 40 * static_cast<uint64_t>(i), i, {0, 90, 200}, noise);
        enc.Encode(f);
        f->Release();
        if (clock)
            clock->Advance(40);
    }
}

TEST(FFMpegEncoder, EncoderListFollowsCodecHardwareAndRememberedFlags)
{
    struct Case {
        int codec;
        bool hardware;
        int flags;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {1, false, 0, {"libx264"}},
        {1, false, 0x101, {"libx264"}},
        {1, true, 0, {"h264_nvenc", "h264_ni_enc", "libx264"}},
        {10, true, 0, {"hevc_nvenc", "hevc_qsv", "h265_ni_enc", "libx265"}},
        {10, false, 0x201, {"libx265"}},
        {1, true, 0x101, {"h264_nvenc"}},
        {1, true, 0x102, {"h264_qsv"}},
        {1, true, 0x108, {"h264_ni_enc"}},
        {1, true, 0x104, {"libx264"}},
        {10, true, 0x204, {"libx265"}},
        {96, true, 0, {"h264_nvenc", "h264_ni_enc", "libx264"}},  // any code but 10 is H.264
    };
    for (const Case &c : cases)
        EXPECT_EQ(CFFMpegEncoder::EncoderList(c.codec, c.hardware, c.flags), c.names)
            << c.codec << " " << c.hardware << " " << c.flags;
    EXPECT_EQ(CFFMpegEncoder::CodecFlagsOf("libx264", 1), 0x104);
    EXPECT_EQ(CFFMpegEncoder::CodecFlagsOf("h264_ni_enc", 1), 0x108);
    EXPECT_EQ(CFFMpegEncoder::CodecFlagsOf("hevc_qsv", 10), 0x202);
    EXPECT_EQ(CFFMpegEncoder::CodecFlagsOf("libx265", 10), 0x204);
}

// On this machine every hardware encoder fails or is missing, so the list runs through to the
// software encoder; NVENC's failure is remembered, and the remembered flags shorten a re-open.
TEST(FFMpegEncoder, OpensTheSoftwareEncoderAfterTheHardwareOnesFail)
{
    struct Case {
        int codec;
        bool hardware;
        const char *opened;
        int flags;
        bool nvencTried;
        const char *notFound;
    };
    const Case cases[] = {
        {1, true, "libx264", 0x104, true, "Can not find h264_ni_enc encoder."},
        {1, false, "libx264", 0x104, false, nullptr},
        {10, true, "libx265", 0x204, true, "Can not find h265_ni_enc encoder."},
        {10, false, "libx265", 0x204, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opened + std::string(c.hardware ? " hw" : ""));
        orxtest::LogCapture log(LOG_GRADE_INFO);
        Collector sink(kReserve);
        CFFMpegEncoder enc;
        enc.SetHandler(&sink);
        const CVideoEncParams p = Params(c.codec, c.hardware);
        ASSERT_EQ(enc.Init(&p), 0);
        EXPECT_EQ(enc.GetEncoderName(), c.opened);
        EXPECT_EQ(enc.GetCodecFlags(), c.flags);
        EXPECT_FALSE(enc.IsHardwareEncoder());
        EXPECT_EQ(enc.IsHardwareOpenFailed(), c.nvencTried);
        const std::string lines = log.Take();
        EXPECT_EQ(lines.find("Can not open encoder " + std::string(c.codec == 10 ? "hevc_nvenc" : "h264_nvenc")) !=
                      std::string::npos,
                  c.nvencTried);
        if (c.notFound) {
            EXPECT_NE(lines.find(c.notFound), std::string::npos);
        }
        EXPECT_NE(lines.find("Open encoder " + std::string(c.opened) + " success"), std::string::npos);
        ASSERT_EQ(sink.results.size(), 1u);
        EXPECT_EQ(sink.results[0].result, 0);
        EXPECT_EQ(sink.results[0].pictureType, PIC_I420);

        // A re-open with new rates goes straight to the encoder that opened.
        enc.ResetCodecInfo(256000, 15, 10);
        const std::string again = log.Take();
        EXPECT_EQ(again.find("nvenc"), std::string::npos);
        EXPECT_NE(again.find("Open encoder " + std::string(c.opened) + " success,nBitRate:256000"), std::string::npos);
        EXPECT_EQ(enc.GetParams().nFrameRate, 15);
        EXPECT_EQ(enc.GetContext()->gop_size, 11);
        EXPECT_EQ(sink.results.size(), 2u);
        EXPECT_EQ(enc.IsHardwareOpenFailed(), c.nvencTried);
    }
}

TEST(FFMpegEncoder, RateControlOfConstantAndVariableBitRate)
{
    CFFMpegEncoder enc;
    CVideoEncParams p = Params(1, false);
    p.nBitRate = 2000000;
    ASSERT_EQ(enc.Init(&p), 0);
    const AVCodecContext *c = enc.GetContext();
    EXPECT_EQ(c->bit_rate, 2000000);
    EXPECT_EQ(c->rc_max_rate, 2000000);
    EXPECT_EQ(c->rc_min_rate, 2000000);
    EXPECT_EQ(c->rc_buffer_size, 2000000);
    EXPECT_EQ(c->rc_initial_buffer_occupancy, 1500000);
    EXPECT_EQ(c->max_b_frames, 0);
    EXPECT_EQ(c->gop_size, 26);
    EXPECT_EQ(c->time_base.num, 1);
    EXPECT_EQ(c->time_base.den, 25);

    p.bUseCBR = 0;
    ASSERT_EQ(enc.Init(&p), 0);
    c = enc.GetContext();
    EXPECT_TRUE(c->flags & AV_CODEC_FLAG_QSCALE);
    EXPECT_EQ(c->rc_min_rate, 500000);
    EXPECT_EQ(c->rc_max_rate, 2000000);
    EXPECT_EQ(c->rc_buffer_size, 0);
}

TEST(FFMpegEncoder, UnusableSettingsOpenNothing)
{
    orxtest::LogCapture log;
    struct Case {
        int w, h, fps, reserve;
    };
    for (const Case &c : {Case{0, 180, 25, 88}, Case{320, 180, 0, 88}, Case{320, -2, 25, 88}, Case{320, 180, 25, 5000}}) {
        Collector sink(kReserve);
        CFFMpegEncoder enc;
        enc.SetHandler(&sink);
        CVideoEncParams p = Params(1, true);
        p.nWidth = c.w;
        p.nHeight = c.h;
        p.nFrameRate = c.fps;
        p.nHeaderReserve = c.reserve;
        EXPECT_EQ(enc.Init(&p), -1);
        EXPECT_TRUE(sink.results.empty());
        EXPECT_EQ(enc.GetContext(), nullptr);
        // Pictures without an open encoder are refused, not crashed on.
        CYUVFrame *f = MakeFrame(320, 180, PIC_I420, 0);
        enc.Encode(f);
        f->Release();
        EXPECT_TRUE(sink.packets.empty());
    }
    EXPECT_NE(log.Lines().find("EncodeCtx is NULL"), std::string::npos);
}

// Ten seconds (or two) of each kind of picture, dumped as Annex B and read by ffprobe.
TEST(FFMpegEncoder, StreamsReadByFfprobeKeepTheirGopRateAndColours)
{
    if (!orxtest::HaveProgram("ffprobe"))
        GTEST_SKIP() << "no ffprobe";
    struct Case {
        int codec, type, frames;
        const char *format, *codecName;
    };
    const Case cases[] = {
        {1, PIC_NV12, 250, "h264", "h264"},
        {10, PIC_NV12, 250, "hevc", "hevc"},  // libx265 takes no NV12: converted on the way
        {1, PIC_I420, 60, "h264", "h264"},
        {1, PIC_NV21, 60, "h264", "h264"},
        {10, PIC_NV21, 60, "hevc", "hevc"},
    };
    orxtest::TempDir dir("venc");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " type " + std::to_string(c.type));
        Collector sink(kReserve);
        CFFMpegEncoder enc;
        enc.SetHandler(&sink);
        const CVideoEncParams p = Params(c.codec, false, 640, 360, c.type);
        ASSERT_EQ(enc.Init(&p), 0);
        // Noisy pictures: more detail than the rate carries, so the rate control has to work.
        EncodeClip(enc, c.frames, c.type, 0, nullptr, 40);
        ASSERT_EQ(sink.packets.size(), static_cast<size_t>(c.frames));  // one packet per picture, no delay
        EXPECT_EQ(sink.badBlocks, 0);
        for (int i = 0; i < c.frames; ++i) {
            EXPECT_EQ(sink.packets[i].timeStampMs, 1000u + 40u * i);
            EXPECT_EQ(sink.packets[i].key, i % 26 == 0) << i;
        }
        const std::string path = dir / (std::string("clip.") + c.format + std::to_string(c.type));
        venctest::WriteFile(path, sink.AnnexB());
        const venctest::Probe probe = venctest::ProbeStream(path, c.format);
        EXPECT_EQ(probe.codec, c.codecName);
        EXPECT_EQ(probe.width, 640);
        EXPECT_EQ(probe.height, 360);
        if (c.codec == 1) {
            EXPECT_NE(probe.profile.find("Baseline"), std::string::npos) << probe.profile;
        }
        ASSERT_EQ(probe.frames.size(), static_cast<size_t>(c.frames));
        for (int i = 0; i < c.frames; ++i) {
            EXPECT_EQ(probe.frames[i].key, i % 26 == 0) << i;
            EXPECT_NE(probe.frames[i].pictType, 'B') << i;
        }
        if (c.frames >= 250) {
            // Constant bit rate: within 10 % of 512 kbit/s over the ten seconds.
            const double kbps = sink.AnnexB().size() * 8.0 / (c.frames / 25.0) / 1000.0;
            EXPECT_NEAR(kbps, 512.0, 51.2);
        }
        // The chroma comes back as it went in (V before U kept for NV21).
        const std::string yuv = dir / "first.yuv";
        ASSERT_EQ(orxtest::RunCommand("ffmpeg -v error -y -f " + std::string(c.format) + " -i " + path +
                                      " -frames:v 1 -f rawvideo -pix_fmt yuv420p " + yuv),
                  0);
        const std::string pic = orxtest::ReadFileBytes(yuv);
        ASSERT_EQ(pic.size(), 640u * 360u * 3 / 2);
        const size_t area = 640 * 360;
        EXPECT_NEAR(static_cast<uint8_t>(pic[area + 1000]), 90, 6);
        EXPECT_NEAR(static_cast<uint8_t>(pic[area + area / 4 + 1000]), 200, 6);
    }
}

TEST(FFMpegEncoder, PacketsAreWrittenBehindTheReserveOfPoolBlocks)
{
    CMemoryMgr *pool = new CMemoryMgr(2);
    {
        Collector sink(kReserve);
        sink.keepBlocks = true;
        CFFMpegEncoder enc;
        enc.SetHandler(&sink);
        enc.SetMemoryMgr(pool);
        const CVideoEncParams p = Params(1, false);
        ASSERT_EQ(enc.Init(&p), 0);
        EncodeClip(enc, 2, PIC_I420);
        ASSERT_EQ(sink.held.size(), 2u);
        EXPECT_EQ(pool->GetFreeBuffers(), 0);
        for (char *b : sink.held)
            EXPECT_EQ(RcGetRetainCount(b), 1);  // the encoder kept none of its own
        // The payload is the block's bytes behind the reserve, not a copy.
        EXPECT_EQ(std::string(sink.held[1] + kReserve, sink.packets[1].payload.size()), sink.packets[1].payload);
        EXPECT_EQ(sink.packets[0].payload.compare(0, 4, std::string("\0\0\0\1", 4)), 0);

        // No free block: the picture is skipped and the counter stays.
        EncodeClip(enc, 1, PIC_I420, 2);
        EXPECT_EQ(sink.packets.size(), 2u);
        EXPECT_EQ(enc.GetFrameCounter(), 2);
        RcRelease(sink.held[0]);
        sink.held.erase(sink.held.begin());
        EncodeClip(enc, 1, PIC_I420, 3);
        EXPECT_EQ(sink.packets.size(), 3u);
        EXPECT_EQ(enc.GetFrameCounter(), 3);
        sink.ReleaseHeld();
        EXPECT_EQ(pool->GetFreeBuffers(), 2);
    }
    pool->Release();
}

TEST(FFMpegEncoder, PicturesOfAnotherSizeOrTypeAreRefused)
{
    orxtest::LogCapture log;
    Collector sink(kReserve);
    CFFMpegEncoder enc;
    enc.SetHandler(&sink);
    const CVideoEncParams p = Params(1, false);
    ASSERT_EQ(enc.Init(&p), 0);
    CYUVFrame *wrongSize = MakeFrame(640, 360, PIC_I420, 0);
    CYUVFrame *shortData = MakeFrame(320, 180, PIC_I420, 0);
    shortData->m_nDataLen = 1000;
    CYUVFrame *jpeg = MakeFrame(320, 180, PIC_I420, 0);
    jpeg->m_nType = PIC_JPEG;
    for (CYUVFrame *f : {wrongSize, shortData, jpeg}) {
        enc.Encode(f);
        EXPECT_EQ(f->GetRetainCount(), 1);
        f->Release();
    }
    EXPECT_TRUE(sink.packets.empty());
    EXPECT_NE(log.Lines().find("does not match 320x180"), std::string::npos);
}

// The request forces an I picture only 100 ms after the last request; one still pending after a
// second re-opens the encoder, whose first picture is a key frame.
TEST(FFMpegEncoder, KeyFrameRequestsForceAnIdrThenReopen)
{
    ManualClock clock;
    Collector sink(kReserve);
    CFFMpegEncoder enc;
    enc.SetHandler(&sink);
    CVideoEncParams p = Params(1, false);
    p.nGopSize = 1000;  // no key frame of its own after the first
    ASSERT_EQ(enc.Init(&p), 0);
    EncodeClip(enc, 3, PIC_I420, 0, &clock);
    ASSERT_EQ(sink.packets.size(), 3u);
    EXPECT_TRUE(sink.packets[0].key);

    enc.SynchronizeIFrame();
    clock.Advance(50);
    enc.SynchronizeIFrame();  // 50 ms later: forcing waits 100 ms from here
    EncodeClip(enc, 1, PIC_I420, 3);  // +0
    clock.Advance(60);
    EncodeClip(enc, 1, PIC_I420, 4);  // +60
    clock.Advance(40);
    EncodeClip(enc, 1, PIC_I420, 5);  // +100
    ASSERT_EQ(sink.packets.size(), 6u);
    EXPECT_FALSE(sink.packets[3].key);
    EXPECT_FALSE(sink.packets[4].key);
    EXPECT_TRUE(sink.packets[5].key);
    EXPECT_FALSE(enc.IsKeyFramePending());
    EXPECT_EQ(sink.results.size(), 1u);

    // Pending for a second with no picture: the next one re-opens the encoder.
    enc.SynchronizeIFrame();
    clock.Advance(1000);
    EncodeClip(enc, 1, PIC_I420, 6);
    EXPECT_EQ(sink.results.size(), 2u);  // the re-open reported success again
    ASSERT_EQ(sink.packets.size(), 7u);
    EXPECT_TRUE(sink.packets[6].key);
    EXPECT_EQ(sink.packets[6].timeStampMs, 1000u + 40u * 6);
    EncodeClip(enc, 1, PIC_I420, 7, &clock);
    EXPECT_FALSE(sink.packets[7].key);
}

}  // namespace
