// The FFmpeg decoder over clips that ffmpeg makes in the test: pictures of H.264 (baseline, and
// high with B-frames), HEVC, MPEG-4 and MPEG-2 fed as raw bytes cut at arbitrary points hash
// equal to ffmpeg's own decode (rows taken by their line sizes); pictures come from a pool of
// buffers reused picture after picture, stay whole while held past the decoder and go back to
// the system once a stall's pictures are released; a 4:2:2 stream's pictures are dropped;
// the failures of Init; a handed-over codec context, and an MP4's length-prefixed stream.
#include "qvf/plugin/ffdec/ffdec.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <random>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/md5.h>
}

#include "qvf/media_frame/media_frame.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_picture.h"

namespace {

struct Collected {
    std::vector<std::string> md5;
    std::vector<CYUVFrame *> kept;  // when keep is set
    bool keep = false;
    int32_t frameType = -1;
    uint32_t pts = 0;
    std::vector<uint32_t> allPts;
    uint64_t ts = 0;
};

void Collect(CMediaFrame *frame, void *user)
{
    auto *c = static_cast<Collected *>(user);
    auto *pic = static_cast<CYUVFrame *>(frame);
    c->md5.push_back(qvftest::PictureMd5(*pic));
    c->frameType = pic->m_nFrameType;
    c->pts = pic->m_nPts;
    c->allPts.push_back(pic->m_nPts);
    c->ts = pic->m_ullTimeStamp;
    if (c->keep)
        c->kept.push_back(pic);
    else
        pic->Release();
}

// Feeds the file cut into pieces of 1 to 3000 bytes.
void FeedCut(CFfdec &dec, const std::string &bytes, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> piece(1, 3000);
    size_t at = 0;
    uint32_t n = 0;
    while (at < bytes.size()) {
        size_t len = std::min(piece(rng), bytes.size() - at);
        ASSERT_TRUE(dec.Decode(reinterpret_cast<const uint8_t *>(bytes.data()) + at, static_cast<uint32_t>(len), n,
                               n, FRAME_TYPE_P));
        at += len;
        ++n;
    }
}

// A raw H.264 stream of frames testsrc pictures that ffmpeg makes with the given options, and
// where each coded frame lies in it (by ffprobe): for feeding one frame per call, as a live
// source does.
struct CodedFrames {
    std::string bytes;
    std::vector<std::pair<size_t, size_t>> spans;  // offset, size

    // Feeds frame k, with k as its time stamp and pts.
    bool Feed(CFfdec &dec, size_t k, int32_t type = FRAME_TYPE_P) const
    {
        return dec.Decode(reinterpret_cast<const uint8_t *>(bytes.data()) + spans[k].first,
                          static_cast<uint32_t>(spans[k].second), k, static_cast<uint32_t>(k), type);
    }
};

CodedFrames MakeCodedFrames(const std::string &path, int frames, const std::string &options,
                            const std::string &size = "320x240", const std::string &encoder = "libx264")
{
    CodedFrames c;
    const std::string format = encoder == "libx265" ? "hevc" : "h264";
    if (orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=10 -frames:v " +
                            std::to_string(frames) + " -c:v " + encoder + " -pix_fmt yuv420p " + options + " -f " +
                            format + " " + path) != 0)
        return c;
    std::istringstream q(orxtest::ShellOutput("ffprobe -v error -show_entries packet=pos,size -of csv=p=0 " + path));
    for (std::string line; std::getline(q, line);) {
        const size_t comma = line.find(',');
        if (comma != std::string::npos)
            c.spans.emplace_back(std::stoull(line.substr(comma + 1)), std::stoull(line.substr(0, comma)));
    }
    c.bytes = orxtest::ReadFileBytes(path);
    return c;
}

}  // namespace

TEST(Ffdec, PicturesOfStreamsCutAnywhereHashEqualToFfmpegsDecode)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffmpeg"));
    orxtest::TempDir dir;
    struct Case {
        const char *name;
        const char *encode;
        const char *format;
        AVCodecID codec;
    } cases[] = {
        {"baseline", "-c:v libx264 -profile:v baseline -pix_fmt yuv420p", "h264", AV_CODEC_ID_H264},
        {"high_bframes", "-c:v libx264 -profile:v high -bf 3 -pix_fmt yuv420p", "h264", AV_CODEC_ID_H264},
        {"hevc", "-c:v libx265 -x265-params log-level=error -pix_fmt yuv420p", "hevc", AV_CODEC_ID_HEVC},
        {"mpeg4", "-c:v mpeg4 -q:v 4", "m4v", AV_CODEC_ID_MPEG4},
        {"mpeg2", "-c:v mpeg2video -q:v 4", "mpeg2video", AV_CODEC_ID_MPEG2VIDEO},
    };
    const int kFrames = 40;
    for (const Case &c : cases) {
        std::string clip = dir / (std::string(c.name) + ".es");
        ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -frames:v " +
                                         std::to_string(kFrames) + " " + c.encode + " -f " + c.format + " " + clip))
            << c.name;
        std::vector<std::string> want = orxtest::FfmpegFrameMd5s(clip, dir / (std::string(c.name) + ".md5"));
        ASSERT_EQ(static_cast<size_t>(kFrames), want.size()) << c.name;

        for (unsigned seed : {1u, 2u}) {
            CFfdec dec;
            Collected got;
            dec.SetFrameHeadroom(96);
            dec.SetDecodedCallback(Collect, &got);
            ASSERT_TRUE(dec.Init(c.codec, nullptr, 0, 0, nullptr)) << c.name;
            FeedCut(dec, orxtest::ReadFileBytes(clip), seed);
            // Nothing flushes a live decoder: the last few pictures may still be inside.
            ASSERT_GE(got.md5.size(), want.size() - 8) << c.name;
            for (size_t i = 0; i < got.md5.size(); ++i)
                EXPECT_EQ(want[i], got.md5[i]) << c.name << " picture " << i;
            dec.UnInit();
            dec.UnInit();  // a second run finds nothing to free
        }
    }
}

// A live stream of a width no codec alignment divides: pictures have padded rows in buffers of
// the decoder's pool, hash equal to ffmpeg's decode, and the pool stops making buffers once the
// stream runs (each picture released when drawn); pictures held past the decoder's UnInit and
// destruction stay whole (the sanitizer build sees any read of a freed buffer).
TEST(Ffdec, PicturesComeFromAReusedPoolAndOutliveTheirDecoder)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffprobe"));
    orxtest::TempDir dir;
    const int kFrames = 60;
    const CodedFrames frames = MakeCodedFrames(dir / "odd.h264", kFrames, "-g 30 -bf 0", "330x250");
    ASSERT_EQ(static_cast<size_t>(kFrames), frames.spans.size());
    const std::vector<std::string> want = orxtest::FfmpegFrameMd5s(dir / "odd.h264", dir / "odd.md5");
    ASSERT_EQ(static_cast<size_t>(kFrames), want.size());

    auto *dec = new CFfdec;
    Collected got;
    got.keep = true;
    dec->SetFrameHeadroom(8);  // too small for the object: the decoder keeps the room it needs
    dec->SetDecodedCallback(Collect, &got);
    ASSERT_TRUE(dec->Init(AV_CODEC_ID_H264, nullptr, 0, 0, nullptr));
    ASSERT_TRUE(dec->Decode(reinterpret_cast<const uint8_t *>(frames.bytes.data()) + frames.spans[0].first,
                            static_cast<uint32_t>(frames.spans[0].second), 0x1122334455ull, 4242, FRAME_TYPE_IDR));
    ASSERT_TRUE(frames.Feed(*dec, 1));
    ASSERT_EQ(1u, got.kept.size());
    CYUVFrame *first = got.kept[0];
    EXPECT_EQ(330u, first->m_nWidth);
    EXPECT_EQ(250u, first->m_nHeight);
    EXPECT_EQ(PIC_I420, first->m_nType);
    EXPECT_EQ(FRAME_TYPE_IDR, first->m_nFrameType);
    EXPECT_EQ(4242u, first->m_nPts);
    EXPECT_EQ(0x1122334455ull, first->m_ullTimeStamp);
    EXPECT_TRUE(first->HasOwnPlanes());
    EXPECT_GT(first->GetLineSize(0), 330);
    EXPECT_EQ(0, first->GetLineSize(0) % 32);
    EXPECT_EQ(static_cast<uint32_t>(first->GetLineSize(0)), first->m_nStride);
    EXPECT_GE(first->GetLineSize(1), 165);
    EXPECT_TRUE(first->PlanesFit());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(first->GetPlane(0)) % 32);
    // The object's block holds the object alone; the pixels are the pool's.
    EXPECT_TRUE(RcIsBlock(first));
    EXPECT_LT(RcGetSize(first), 1024u);
    EXPECT_FALSE(RcIsBlock(first->m_pData));

    // Pictures 0 to 4 stay held; the rest go as a renderer would release them.
    got.keep = false;
    for (size_t k = 2; k < 6; ++k) {
        got.keep = true;
        ASSERT_TRUE(frames.Feed(*dec, k));
    }
    got.keep = false;
    ASSERT_EQ(5u, got.kept.size());
    uint32_t madeAtHalf = 0;
    for (size_t k = 6; k < static_cast<size_t>(kFrames); ++k) {
        ASSERT_TRUE(frames.Feed(*dec, k));
        if (k == static_cast<size_t>(kFrames / 2))
            madeAtHalf = dec->GetPoolBufferCount();
    }
    ASSERT_EQ(static_cast<size_t>(kFrames - 1), got.md5.size());
    for (size_t i = 0; i < got.md5.size(); ++i)
        EXPECT_EQ(want[i], got.md5[i]) << "picture " << i;
    EXPECT_GT(madeAtHalf, 0u);
    EXPECT_EQ(madeAtHalf, dec->GetPoolBufferCount()) << "a buffer made per picture in steady play";
    EXPECT_LT(dec->GetPoolBufferCount(), 5u + 20u) << "five held, the codec's references and one in flight";

    dec->UnInit();
    delete dec;
    for (size_t i = 0; i < got.kept.size(); ++i) {
        EXPECT_EQ(want[i], qvftest::PictureMd5(*got.kept[i])) << "held picture " << i;
        got.kept[i]->Release();
    }
}

// A stall: the renderer holds 30 pictures, then lets them all go at once. Their buffers go back
// to the system but for a few the pool keeps and those the codec still refers to; the pictures
// held and those decoded after hash equal to ffmpeg's decode.
TEST(Ffdec, AStallsPicturesGoBackToTheSystemOnceReleased)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffprobe"));
    orxtest::TempDir dir;
    const int kFrames = 50, kHeld = 30;
    const CodedFrames frames = MakeCodedFrames(dir / "stall.h264", kFrames, "-g 25 -bf 0", "640x360");
    ASSERT_EQ(static_cast<size_t>(kFrames), frames.spans.size());
    const std::vector<std::string> want = orxtest::FfmpegFrameMd5s(dir / "stall.h264", dir / "stall.md5");
    ASSERT_EQ(static_cast<size_t>(kFrames), want.size());

    CFfdec dec;
    Collected got;
    got.keep = true;
    dec.SetDecodedCallback(Collect, &got);
    ASSERT_TRUE(dec.Init(AV_CODEC_ID_H264, nullptr, 0, 0, nullptr));
    for (size_t k = 0; k <= static_cast<size_t>(kHeld); ++k)
        ASSERT_TRUE(frames.Feed(dec, k));
    ASSERT_EQ(static_cast<size_t>(kHeld), got.kept.size());
    EXPECT_GE(dec.GetPoolBufferCount(), static_cast<uint32_t>(kHeld));
    const long page = sysconf(_SC_PAGESIZE);
    size_t mapped = 0;
    for (size_t i = 0; i < got.kept.size(); ++i) {
        CYUVFrame *pic = got.kept[i];
        EXPECT_EQ(want[i], qvftest::PictureMd5(*pic)) << "held picture " << i;
        ASSERT_EQ(0u, reinterpret_cast<uintptr_t>(pic->m_pData) % static_cast<uintptr_t>(page));
        uint8_t *data = pic->m_pData;
        const size_t size = pic->m_nDataLen;
        pic->Release();
        unsigned char in[1024];
        if (mincore(data, std::min<size_t>(size, sizeof in * static_cast<size_t>(page)), in) == 0)
            ++mapped;
    }
    got.kept.clear();
    // Four kept idle and the codec's references (three, and the picture being decoded).
    EXPECT_LE(mapped, 4u + 4u);

    got.keep = false;
    for (size_t k = kHeld + 1; k < static_cast<size_t>(kFrames); ++k)
        ASSERT_TRUE(frames.Feed(dec, k));
    ASSERT_EQ(static_cast<size_t>(kFrames - 1), got.md5.size());
    for (size_t i = 0; i < got.md5.size(); ++i)
        EXPECT_EQ(want[i], got.md5[i]) << "picture " << i;
}

// One call per coded frame, each with the presentation time ffprobe reads for it in the MP4:
// every picture, coming out some calls later (the parser waits for the next frame, the frame
// threads hold more) and in display order past B-frames, carries the time of its own frame.
TEST(Ffdec, EachPictureCarriesTheTimeOfTheCallThatBroughtItsFrame)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffprobe"));
    orxtest::TempDir dir;
    for (const char *encode : {"-profile:v baseline -bf 0", "-profile:v high -bf 3"}) {
        SCOPED_TRACE(encode);
        const std::string mp4 = dir / "clip.mp4", es = dir / "clip.h264";
        ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -frames:v 30 "
                                         "-c:v libx264 -g 10 -pix_fmt yuv420p " + std::string(encode) + " " + mp4));
        ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -i " + mp4 + " -c copy -bsf:v h264_mp4toannexb -f h264 " +
                                         es));
        // Decode order: each packet's presentation time (MP4) and its bytes in the stream (raw).
        std::vector<uint64_t> pts;
        std::istringstream p(orxtest::ShellOutput("ffprobe -v error -select_streams v -show_entries packet=pts -of "
                                                  "csv=p=0 " + mp4));
        for (std::string line; std::getline(p, line);)
            if (!line.empty())
                pts.push_back(std::stoull(line));
        std::vector<std::pair<size_t, size_t>> spans;
        std::istringstream q(orxtest::ShellOutput("ffprobe -v error -show_entries packet=pos,size -of csv=p=0 " + es));
        for (std::string line; std::getline(q, line);) {
            const size_t comma = line.find(',');
            if (comma != std::string::npos)
                spans.emplace_back(std::stoull(line.substr(comma + 1)), std::stoull(line.substr(0, comma)));
        }
        ASSERT_EQ(30u, pts.size());
        ASSERT_EQ(pts.size(), spans.size());
        const std::string bytes = orxtest::ReadFileBytes(es);
        CFfdec dec;
        std::vector<uint64_t> got;
        dec.SetDecodedCallback(
            [](CMediaFrame *f, void *user) {
                static_cast<std::vector<uint64_t> *>(user)->push_back(f->m_ullTimeStamp);
                EXPECT_EQ(static_cast<uint32_t>(f->m_ullTimeStamp) + 7, f->m_nPts);
                f->Release();
            },
            &got);
        ASSERT_TRUE(dec.Init(AV_CODEC_ID_H264, nullptr, 0, 0, nullptr));
        for (size_t k = 0; k < spans.size(); ++k)
            ASSERT_TRUE(dec.Decode(reinterpret_cast<const uint8_t *>(bytes.data()) + spans[k].first,
                                   static_cast<uint32_t>(spans[k].second), pts[k], static_cast<uint32_t>(pts[k]) + 7,
                                   FRAME_TYPE_P));
        // The last few stay inside a live decoder; what came out is display order's start.
        std::vector<uint64_t> want = pts;
        std::sort(want.begin(), want.end());
        ASSERT_GE(got.size(), 20u);
        want.resize(got.size());
        EXPECT_EQ(want, got);
    }
}

// A live stream fed one coded frame per call: a picture leaves at the latest with the next
// frame's call (the parser waits for it), never held back by the decoder's threads. Past
// B-frames, display order adds their reorder depth. The pictures are FFmpeg's own.
TEST(Ffdec, PicturesOfALiveStreamLeaveAtMostOneCallBehindTheirFrame)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffprobe"));
    orxtest::TempDir dir;
    struct Case {
        const char *encode;
        size_t behind;  // calls a picture may trail its frame through the parser
    } cases[] = {
        {"-profile:v baseline -bf 0", 1},
        {"-profile:v high -bf 0 -x264-params slices=4", 1},
        {"-profile:v high -bf 2 -x264-params b-pyramid=none", 3},
    };
    for (const Case &c : cases) {
        const std::string clip = dir / "live.h264";
        const CodedFrames frames = MakeCodedFrames(clip, 40, "-g 20 " + std::string(c.encode));
        ASSERT_EQ(40u, frames.spans.size()) << c.encode;
        const std::vector<std::string> want = orxtest::FfmpegFrameMd5s(clip, dir / "live.md5");
        SCOPED_TRACE(c.encode);
        CFfdec dec;
        Collected got;
        dec.SetDecodedCallback(Collect, &got);
        ASSERT_TRUE(dec.Init(AV_CODEC_ID_H264, nullptr, 0, 0, nullptr));
        for (size_t k = 0; k < frames.spans.size(); ++k) {
            ASSERT_TRUE(frames.Feed(dec, k));
            EXPECT_GE(got.md5.size() + c.behind, k + 1) << "after frame " << k;
        }
        ASSERT_LE(got.md5.size(), want.size());
        for (size_t i = 0; i < got.md5.size(); ++i)
            EXPECT_EQ(want[i], got.md5[i]) << "picture " << i;
    }
}

// A meeting's RTP splicer hands whole units on, a frame in one call or its parameter sets and
// slices in calls of their own. Told so, the decoder does not wait for the next frame: a picture
// leaves in the call that brought its last slice (past B-frames, after their reorder depth
// only), carrying its own frame's time, and the pictures are FFmpeg's own.
TEST(Ffdec, UnitAlignedCallsLetAPictureLeaveWithItsLastSlice)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffprobe"));
    orxtest::TempDir dir;
    struct Case {
        const char *encode;
        size_t behind;  // calls a picture may trail its frame: B-frames' reorder depth
    } cases[] = {
        {"-profile:v baseline -bf 0", 0},
        {"-profile:v high -bf 0 -x264-params slices=4", 0},
        {"-profile:v high -bf 2 -x264-params b-pyramid=none", 2},
    };
    for (const Case &c : cases) {
        const std::string clip = dir / "live.h264";
        const CodedFrames frames = MakeCodedFrames(clip, 40, "-g 20 " + std::string(c.encode));
        ASSERT_EQ(40u, frames.spans.size()) << c.encode;
        const std::vector<std::string> want = orxtest::FfmpegFrameMd5s(clip, dir / "live.md5");
        for (bool unitPerCall : {false, true}) {
            SCOPED_TRACE(std::string(c.encode) + (unitPerCall ? ", a unit a call" : ", a frame a call"));
            CFfdec dec;
            Collected got;
            dec.SetDecodedCallback(Collect, &got);
            dec.SetUnitAligned(true);
            ASSERT_TRUE(dec.Init(AV_CODEC_ID_H264, nullptr, 0, 0, nullptr));
            size_t units = 0;
            for (size_t k = 0; k < frames.spans.size(); ++k) {
                if (!unitPerCall) {
                    ASSERT_TRUE(frames.Feed(dec, k));
                } else {
                    // Each unit from its start code to the next one.
                    const uint8_t *frame =
                        reinterpret_cast<const uint8_t *>(frames.bytes.data()) + frames.spans[k].first;
                    const size_t size = frames.spans[k].second;
                    std::vector<size_t> starts;
                    for (size_t i = 0; i + 3 <= size; ++i)
                        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1) {
                            starts.push_back(i > 0 && frame[i - 1] == 0 ? i - 1 : i);
                            i += 2;
                        }
                    ASSERT_FALSE(starts.empty());
                    ASSERT_EQ(0u, starts[0]);
                    starts.push_back(size);
                    units += starts.size() - 1;
                    for (size_t u = 0; u + 1 < starts.size(); ++u)
                        ASSERT_TRUE(dec.Decode(frame + starts[u], static_cast<uint32_t>(starts[u + 1] - starts[u]), k,
                                               static_cast<uint32_t>(k), FRAME_TYPE_P));
                }
                EXPECT_GE(got.md5.size() + c.behind, k + 1) << "after frame " << k;
            }
            if (unitPerCall) {
                EXPECT_GT(units, frames.spans.size() + 2);  // parameter sets (and slices) apart
            }
            ASSERT_GE(got.md5.size() + c.behind, want.size());
            ASSERT_LE(got.md5.size(), want.size());
            for (size_t i = 0; i < got.md5.size(); ++i)
                EXPECT_EQ(want[i], got.md5[i]) << "picture " << i;
            if (c.behind == 0) {
                for (size_t i = 0; i < got.allPts.size(); ++i)
                    EXPECT_EQ(i, got.allPts[i]) << "picture " << i;
            }
        }
    }
}

// A start's first key frame (after Init, after ResetBuffer) leaves with the call that brought it
// instead of waiting in the parser for the next frame's call; the frames after it leave a call
// late as before, each picture with its own frame's stamp and FFmpeg's pixels.
TEST(Ffdec, AStartsFirstKeyFrameLeavesWithItsOwnCall)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffprobe"));
    orxtest::TempDir dir;
    const struct Case {
        const char *encoder;
        const char *options;
        AVCodecID codec;
    } cases[] = {
        {"libx264", "-profile:v baseline -bf 0", AV_CODEC_ID_H264},
        {"libx264", "-profile:v high -bf 0 -x264-params slices=4", AV_CODEC_ID_H264},
        {"libx265", "-x265-params bframes=0:open-gop=0:log-level=error", AV_CODEC_ID_HEVC},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.encoder) + " " + c.options);
        const std::string clip = dir / "start.es";
        const CodedFrames frames = MakeCodedFrames(clip, 14, "-g 10 " + std::string(c.options), "320x240", c.encoder);
        ASSERT_EQ(14u, frames.spans.size());
        const std::vector<std::string> want = orxtest::FfmpegFrameMd5s(clip, dir / "start.md5");
        ASSERT_EQ(14u, want.size());
        CFfdec dec;
        Collected got;
        dec.SetDecodedCallback(Collect, &got);
        ASSERT_TRUE(dec.Init(c.codec, nullptr, 0, 0, nullptr));
        ASSERT_TRUE(frames.Feed(dec, 0, FRAME_TYPE_IDR));
        ASSERT_EQ(1u, got.md5.size());
        EXPECT_EQ(want[0], got.md5[0]);
        for (size_t k = 1; k < 6; ++k)
            ASSERT_TRUE(frames.Feed(dec, k));
        EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4}), got.allPts);
        dec.ResetBuffer();
        ASSERT_TRUE(frames.Feed(dec, 10, FRAME_TYPE_I));
        ASSERT_TRUE(frames.Feed(dec, 11));
        ASSERT_TRUE(frames.Feed(dec, 12));
        EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4, 10, 11}), got.allPts);
        for (size_t i = 5; i < got.md5.size(); ++i)
            EXPECT_EQ(want[got.allPts[i]], got.md5[i]) << "picture " << i;
    }
}

// An MP4's H.264 as the file source hands it over: libavformat's packets of length-prefixed
// units and a context with the avcC header. Nothing is added to the stream that such a stream
// would misread (a start's delimiter in start-code form read as a unit length): no error from
// libavcodec, and ffmpeg's pictures.
TEST(Ffdec, AnMp4sLengthPrefixedStreamDecodesWithoutAnError)
{
    orxtest::TempDir dir;
    const std::string clip = dir / "file.mp4";
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -frames:v 12 "
                                     "-c:v libx264 -pix_fmt yuv420p -g 5 -bf 0 " + clip));
    const std::vector<std::string> want = orxtest::FfmpegFrameMd5s(clip, dir / "file.md5");
    ASSERT_EQ(12u, want.size());
    AVFormatContext *format = nullptr;
    ASSERT_EQ(0, avformat_open_input(&format, clip.c_str(), nullptr, nullptr));
    ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
    ASSERT_EQ(1u, format->nb_streams);
    AVCodecContext *ctx = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
    ASSERT_GE(avcodec_parameters_to_context(ctx, format->streams[0]->codecpar), 0);
    ASSERT_EQ(1, ctx->extradata[0]);  // avcC

    static std::vector<std::string> errors;
    errors.clear();
    av_log_set_callback([](void *, int level, const char *text, va_list args) {
        char line[512];
        std::vsnprintf(line, sizeof line, text, args);
        if (level <= AV_LOG_ERROR)
            errors.push_back(line);
    });
    {
        CFfdec dec;
        Collected got;
        dec.SetDecodedCallback(Collect, &got);
        ASSERT_TRUE(dec.Init(AV_CODEC_ID_H264, ctx, 0, 0, nullptr));
        AVPacket *packet = av_packet_alloc();
        for (uint32_t k = 0; av_read_frame(format, packet) >= 0; ++k) {
            EXPECT_TRUE(dec.Decode(packet->data, static_cast<uint32_t>(packet->size), k, k,
                                   (packet->flags & AV_PKT_FLAG_KEY) ? FRAME_TYPE_IDR : FRAME_TYPE_P));
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        ASSERT_GE(got.md5.size(), 11u);  // the parser may hold the last frame
        for (size_t i = 0; i < got.md5.size(); ++i)
            EXPECT_EQ(want[i], got.md5[i]) << "picture " << i;
    }
    av_log_set_callback(av_log_default_callback);
    avformat_close_input(&format);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// A live stream cut off (a tile hidden) and taken up again at a key frame: what was fed before
// the reset never comes out after it.
TEST(Ffdec, AfterResetBufferTheFirstPictureIsTheNextKeyFrames)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffprobe"));
    orxtest::TempDir dir;
    const CodedFrames frames = MakeCodedFrames(dir / "live.h264", 30, "-g 10 -bf 0");
    ASSERT_EQ(30u, frames.spans.size());
    CFfdec dec;
    Collected got;
    dec.SetDecodedCallback(Collect, &got);
    ASSERT_TRUE(dec.Init(AV_CODEC_ID_H264, nullptr, 0, 0, nullptr));
    for (size_t k = 0; k < 5; ++k)
        ASSERT_TRUE(frames.Feed(dec, k));
    dec.ResetBuffer();
    const size_t before = got.md5.size();
    for (size_t k = 20; k < 23; ++k)
        ASSERT_TRUE(frames.Feed(dec, k));
    // Frames 20 and 21 out (22 waits for the parser), none of frames 0 to 4 among them.
    EXPECT_EQ((std::vector<uint32_t>{20, 21}), std::vector<uint32_t>(got.allPts.begin() + before, got.allPts.end()));
}

TEST(Ffdec, AFourTwoTwoStreamDecodesButEveryPictureIsDropped)
{
    orxtest::TempDir dir;
    std::string clip = dir / "422.h264";
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -frames:v 10 -c:v "
                                     "libx264 -profile:v high422 -pix_fmt yuv422p -f h264 " + clip));
    orxtest::LogCapture log;
    CFfdec dec;
    Collected got;
    dec.SetDecodedCallback(Collect, &got);
    ASSERT_TRUE(dec.Init(AV_CODEC_ID_H264, nullptr, 0, 0, nullptr));
    std::string bytes = orxtest::ReadFileBytes(clip);
    EXPECT_TRUE(dec.Decode(reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<uint32_t>(bytes.size()), 0,
                           0, FRAME_TYPE_I));
    EXPECT_GT(dec.GetDecodedCount(), 0u);
    EXPECT_TRUE(got.md5.empty());
    EXPECT_NE(std::string::npos, log.Lines().find("not support m_pCodecContext->pix_fmt: 4"));
}

TEST(Ffdec, InitAndDecodeRefuseWhatTheyCannotServe)
{
    orxtest::LogCapture log;
    uint8_t bytes[16] = {0, 0, 0, 1, 0x67};
    {
        CFfdec dec;  // no callback yet
        ASSERT_TRUE(dec.Init(AV_CODEC_ID_H264, nullptr, 0, 0, nullptr));
        EXPECT_FALSE(dec.Decode(bytes, sizeof bytes, 0, 0, FRAME_TYPE_I));
    }
    {
        CFfdec dec;
        Collected got;
        dec.SetDecodedCallback(Collect, &got);
        EXPECT_FALSE(dec.Decode(bytes, sizeof bytes, 0, 0, FRAME_TYPE_I));  // before Init
        EXPECT_FALSE(dec.Init(987654, nullptr, 0, 0, nullptr));
        EXPECT_NE(std::string::npos, log.Lines().find("Init:avcodec_find_decoder failed nVideoEncodeType 987654"));
    }
}

TEST(Ffdec, AHandedOverContextIsUsedAsItIsAndFreedOnce)
{
    {
        AVCodecContext *ctx = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
        ctx->thread_count = 1;
        CFfdec dec;
        ASSERT_TRUE(dec.Init(AV_CODEC_ID_H264, ctx, 0, 0, nullptr));
        EXPECT_EQ(ctx, dec.GetCodecContext());
        EXPECT_EQ(1, dec.GetCodecContext()->thread_count);  // none of the own settings applied
    }  // the destructor frees it (the sanitizers see a leak or a second free)
    {
        orxtest::LogCapture log;
        // A context made for another codec does not open; it is still freed with the decoder.
        AVCodecContext *ctx = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_MPEG4));
        auto *dec = new CFfdec;
        EXPECT_FALSE(dec->Init(AV_CODEC_ID_H264, ctx, 0, 0, nullptr));
        EXPECT_NE(std::string::npos, log.Lines().find("Init:avcodec_open2 failed"));
        delete dec;
    }
    {
        // A context with an allocator of its own keeps it: its pictures come as packed copies.
        ASSERT_TRUE(orxtest::HaveProgram("ffprobe"));
        orxtest::TempDir dir;
        const CodedFrames frames = MakeCodedFrames(dir / "own.h264", 4, "-bf 0", "176x144");
        ASSERT_EQ(4u, frames.spans.size());
        const std::vector<std::string> want = orxtest::FfmpegFrameMd5s(dir / "own.h264", dir / "own.md5");
        AVCodecContext *ctx = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
        int owner = 0;
        ctx->opaque = &owner;
        CFfdec dec;
        Collected got;
        got.keep = true;
        dec.SetDecodedCallback(Collect, &got);
        ASSERT_TRUE(dec.Init(AV_CODEC_ID_H264, ctx, 0, 0, nullptr));
        for (size_t k = 0; k < frames.spans.size(); ++k)
            ASSERT_TRUE(frames.Feed(dec, k));
        ASSERT_EQ(3u, got.kept.size());
        EXPECT_EQ(&owner, dec.GetCodecContext()->opaque);
        EXPECT_EQ(0u, dec.GetPoolBufferCount());
        for (size_t i = 0; i < got.kept.size(); ++i) {
            EXPECT_FALSE(got.kept[i]->HasOwnPlanes());
            EXPECT_EQ(want[i], got.md5[i]);
            got.kept[i]->Release();
        }
    }
    {
        // An unknown codec id with a handed context: the context is still the decoder's.
        AVCodecContext *ctx = avcodec_alloc_context3(nullptr);
        CFfdec dec;
        EXPECT_FALSE(dec.Init(987654, ctx, 0, 0, nullptr));
    }
}
