// Camera samples into pictures: every format (YUY2, BGR24, YV12, MJPEG) at 640x480, 1280x720
// and 1920x1080 under every orientation word into I420 and NV12, against libyuv's ConvertToI420
// called directly (MJPEG: against FFmpeg's own decoding); then the single behaviours: colours and
// row order, JPEG chroma layouts, sample lengths, the pool block, no receiver, a receiver that
// calls back, and the dump file's folder.
#include "qvf/plugin/vcap_dshow/sample_grabber_callback.h"

#include <gtest/gtest.h>
#include <libyuv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <tuple>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/camera/camera.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/vcap_dshow/mjpeg_decoder.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_camera.h"
#include "support/qvf_test_draw.h"

namespace {

// Feeds generated camera samples to CSampleGrabberCallback::BufferCB and examines the picture its
// receiver gets during that call. The parameterised test compares the output byte for byte with
// Reference, which does the crop, turn and conversion with libyuv directly; an MJPEG sample is
// decoded by FfmpegDecodeI420 first, so that libyuv has planes to start from. GrabberFixture sets
// format, picture type and receiver for most of the other tests. Those look at single behaviours:
// refused samples, pool blocks and references, a receiver change during delivery, the dump file,
// and how often the display is kept awake.
struct SSize {
    int w;
    int h;
};

// FFmpeg's own decoding of a JPEG picture into planar 4:2:0 (libswscale, bicubic, for the JPEG
// layouts).
std::string FfmpegDecodeI420(const std::string &jpeg)
{
    // Returns the Y, U and V planes without gaps, or an empty string if the decoder cannot be
    // opened or gives no picture.
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    // With frame threads the first receive may ask for more input before it gives a picture, and
    // only one packet is sent here.
    ctx->thread_count = 1;
    std::string out;
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        // libavcodec may read beyond the end of the data, so zero padding has to follow it, while
        // pkt->size stays the length of the JPEG alone.
        std::string padded = jpeg + std::string(AV_INPUT_BUFFER_PADDING_SIZE, '\0');
        AVPacket *pkt = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        pkt->data = reinterpret_cast<uint8_t *>(&padded[0]);
        pkt->size = static_cast<int>(jpeg.size());
        if (avcodec_send_packet(ctx, pkt) == 0 && avcodec_receive_frame(ctx, frame) == 0) {
            const int w = frame->width, h = frame->height;
            // Alignment 1 packs the rows tightly, as in the pictures the grabber delivers; a
            // larger one would add bytes and break the comparison.
            out.resize(static_cast<size_t>(av_image_get_buffer_size(AV_PIX_FMT_YUV420P, w, h, 1)));
            uint8_t *dst[4];
            int stride[4];
            av_image_fill_arrays(dst, stride, reinterpret_cast<uint8_t *>(&out[0]), AV_PIX_FMT_YUV420P, w, h, 1);
            // The size stays and only the layout changes: a 4:2:2 picture loses half its chroma
            // rows here. Another filter than bicubic would give other bytes than the ones
            // compared.
            SwsContext *sws = sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), w, h,
                                             AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
            sws_scale(sws, frame->data, frame->linesize, 0, h, dst, stride);
            sws_freeContext(sws);
        }
        av_frame_free(&frame);
        av_packet_free(&pkt);
    }
    avcodec_free_context(&ctx);
    return out;
}

// libyuv alone: the crop, rotation and conversion the orientation asks for, then NV12 merging.
std::string Reference(const std::string &sample, uint32_t fourcc, SSize in, SSize crop, int degrees, int type)
{
    // A quarter turn swaps the sides of the output, while the crop is still given in the camera's
    // own coordinates: 1280x720 turned by 90 degrees gives 720x1280.
    const bool quarter = degrees == 90 || degrees == 270;
    const int ow = quarter ? crop.h : crop.w, oh = quarter ? crop.w : crop.h;
    const size_t a = static_cast<size_t>(crop.w) * static_cast<size_t>(crop.h);
    // Planes of a / 4 bytes and strides of ow / 2 need even sides, which the sizes and crops in
    // this test have.
    std::string y(a, '\0'), u(a / 4, '\0'), v(a / 4, '\0');
    const libyuv::RotationMode mode = degrees == 90    ? libyuv::kRotate90
                                      : degrees == 180 ? libyuv::kRotate180
                                      : degrees == 270 ? libyuv::kRotate270
                                                       : libyuv::kRotate0;
    // The crop is centred: 960 columns out of 1280 start at (1280 - 960) / 2 = 160. The strides
    // are those of the turned picture. EXPECT is used because ASSERT cannot leave a function that
    // returns a value.
    EXPECT_EQ(libyuv::ConvertToI420(reinterpret_cast<const uint8_t *>(sample.data()), sample.size(),
                                    reinterpret_cast<uint8_t *>(&y[0]), ow, reinterpret_cast<uint8_t *>(&u[0]), ow / 2,
                                    reinterpret_cast<uint8_t *>(&v[0]), ow / 2, (in.w - crop.w) / 2,
                                    (in.h - crop.h) / 2, in.w, in.h, crop.w, crop.h, mode, fourcc),
              0);
    // Type 9 is finished as three planes. Otherwise U and V are interleaved into one plane of ow
    // bytes per row, which is NV12.
    if (type == 9)
        return y + u + v;
    std::string uv(a / 2, '\0');
    libyuv::MergeUVPlane(reinterpret_cast<const uint8_t *>(u.data()), ow / 2,
                         reinterpret_cast<const uint8_t *>(v.data()), ow / 2, reinterpret_cast<uint8_t *>(&uv[0]), ow,
                         ow / 2, oh / 2);
    return y + uv;
}

// The crop of each aspect code at each camera size, as the orientation word defines them.
SSize CropOf(SSize in, uint32_t orientation)
{
    // The heights under 0x200 are multiples of 16: 640 * 9 / 16 = 360 becomes 352, and 1080
    // becomes 1072. The 0x300 and 0x400 crops are not cut that way and keep 1080. Codes without an
    // entry, 0 and 0x100, leave the picture whole.
    static const std::map<std::tuple<int, int, uint32_t>, SSize> kCrops = {
        {{640, 480, 0x200}, {640, 352}},    {{1280, 720, 0x200}, {1280, 720}}, {{1920, 1080, 0x200}, {1920, 1072}},
        {{640, 480, 0x300}, {640, 480}},    {{1280, 720, 0x300}, {960, 720}},  {{1920, 1080, 0x300}, {1440, 1080}},
        {{640, 480, 0x400}, {480, 480}},    {{1280, 720, 0x400}, {720, 720}},  {{1920, 1080, 0x400}, {1080, 1080}},
    };
    auto it = kCrops.find(std::make_tuple(in.w, in.h, orientation & 0xF00));
    return it == kCrops.end() ? in : it->second;
}

// The turn is in the lowest four bits, apart from the aspect code under 0xF00. The values do not
// follow the angle: 3 is 270 degrees and 4 is 90, clockwise as libyuv counts.
int DegreesOf(uint32_t orientation)
{
    switch (orientation & 0xF) {
    case 2:
        return 180;
    case 3:
        return 270;
    case 4:
        return 90;
    default:
        return 0;
    }
}

struct SFormatCase {
    const char *name;
    uint32_t fourcc;     // what the camera sends
    uint32_t reference;  // libyuv's name of the picture the reference converts
};

// MJPEG has I420 as its reference because libyuv is given the decoded planes, not the JPEG.
// libyuv's 24BG has blue first in memory, as FFmpeg's bgr24 does.
const SFormatCase kFormats[] = {
    {"YUY2", orxcam::CAM_FMT_YUYV, libyuv::FOURCC_YUY2},
    {"RGB24", orxcam::CAM_FMT_BGR24, libyuv::FOURCC_24BG},
    {"YV12", orxcam::CAM_FMT_YVU420, libyuv::FOURCC_YV12},
    {"MJPEG", orxcam::CAM_FMT_MJPEG, libyuv::FOURCC_I420},
};

const SSize kSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};
// Aspect codes come first, then the turns; no word here combines the two.
const uint32_t kOrientations[] = {0, 0x100, 0x200, 0x300, 0x400, 2, 3, 4};

// The pair holds an index into kFormats and one into kSizes.
class SampleConversion : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(SampleConversion, EveryOrientationIntoBothPictureTypesMatchesLibyuvAlone)
{
    const SFormatCase &f = kFormats[std::get<0>(GetParam())];
    const SSize in = kSizes[std::get<1>(GetParam())];
    orxtest::TempDir dir("vcapconv");
    // The grabber is fed sample and libyuv converts refSource; the two differ only for MJPEG.
    std::string sample, refSource;
    switch (f.fourcc) {
    case orxcam::CAM_FMT_YUYV:
        sample = refSource = orxtest::FfmpegRawPicture(dir.Path(), in.w, in.h, "yuyv422");
        break;
    case orxcam::CAM_FMT_BGR24:
        sample = refSource = orxtest::FfmpegRawPicture(dir.Path(), in.w, in.h, "bgr24");
        break;
    case orxcam::CAM_FMT_YVU420:
        sample = refSource = orxtest::Yv12OfI420(orxtest::FfmpegRawPicture(dir.Path(), in.w, in.h, "yuv420p"), in.w, in.h);
        break;
    default:
        sample = orxtest::FfmpegJpeg(dir.Path(), in.w, in.h);
        refSource = FfmpegDecodeI420(sample);
        break;
    }
    ASSERT_FALSE(sample.empty());
    ASSERT_FALSE(refSource.empty());

    CSampleGrabberCallback grabber;
    orxtest::PictureReceiver receiver;
    grabber.SetConnectedFormat(in.w, in.h, f.fourcc);
    grabber.SetCallback(&receiver);
    // One grabber goes through both types and all orientations, so a new setting has to take
    // effect on the very next sample, with nothing left over from the one before.
    for (int type : {9, 4}) {
        grabber.SetPictureType(type);
        for (uint32_t orientation : kOrientations) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(in.w) + "x" + std::to_string(in.h) + " type " +
                         std::to_string(type) + " orientation 0x" + std::to_string(orientation));
            grabber.SetOrientation(static_cast<int>(orientation));
            receiver.Clear();
            ASSERT_EQ(grabber.BufferCB(0, reinterpret_cast<const uint8_t *>(sample.data()),
                                       static_cast<long>(sample.size())),
                      VCAP_S_OK);
            ASSERT_EQ(receiver.Count(), 1u);
            const orxtest::CapturedPicture p = receiver.Last();
            const SSize crop = CropOf(in, orientation);
            const int degrees = DegreesOf(orientation);
            const bool quarter = degrees == 90 || degrees == 270;
            EXPECT_EQ(p.width, static_cast<uint32_t>(quarter ? crop.h : crop.w));
            EXPECT_EQ(p.height, static_cast<uint32_t>(quarter ? crop.w : crop.h));
            // 4:2:0 takes one and a half bytes per pixel, turned or not: a 960x720 crop gives
            // 1036800.
            EXPECT_EQ(p.length, static_cast<uint32_t>(crop.w * crop.h * 3 / 2));
            EXPECT_EQ(p.type, type);
            EXPECT_TRUE(p.aligned);
            EXPECT_TRUE(p.inBlock);
            // Compared as a boolean, since a failed string comparison would print megabytes of
            // picture data.
            EXPECT_TRUE(p.bytes == Reference(refSource, f.reference, in, crop, degrees, type)) << "bytes differ";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FormatsAndSizes, SampleConversion,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::Range(0, 3)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>> &info) {
                             // The ranges given above must match the lengths of kFormats and
                             // kSizes, or a new entry stays untested. Test names come out like
                             // YUY2_640x480, as gtest takes only letters, digits and underscores.
                             const SSize s = kSizes[std::get<1>(info.param)];
                             return std::string(kFormats[std::get<0>(info.param)].name) + "_" + std::to_string(s.w) +
                                    "x" + std::to_string(s.h);
                         });

// One grabber over a camera format with a receiver.
struct GrabberFixture {
    CSampleGrabberCallback grabber;
    orxtest::PictureReceiver receiver;
    GrabberFixture(int w, int h, uint32_t fourcc, int type = 9)
    {
        grabber.SetConnectedFormat(w, h, fourcc);
        grabber.SetPictureType(type);
        grabber.SetCallback(&receiver);
    }
    int32_t Feed(const std::string &sample)
    {
        return grabber.BufferCB(0, reinterpret_cast<const uint8_t *>(sample.data()), static_cast<long>(sample.size()));
    }
};

// Mean of a plane's bytes.
double Mean(const std::string &bytes, size_t from, size_t count)
{
    // The count must be above 0 and the range must lie inside the string; neither is checked.
    // Without the cast, 0xFF would count as -1 where char is signed.
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += static_cast<uint8_t>(bytes[from + i]);
    return sum / static_cast<double>(count);
}

TEST(SampleGrabber, ARedYv12CameraStaysRedAndRgbRowsComeOutUpright)
{
    orxtest::TempDir dir("vcapcolour");
    const int w = 64, h = 48;
    const size_t a = static_cast<size_t>(w * h);
    const std::string red = orxtest::Yv12OfI420(orxtest::FfmpegRawPicture(dir.Path(), w, h, "yuv420p", "color=c=red"), w, h);
    ASSERT_FALSE(red.empty());
    for (uint32_t orientation : {0u, 0x200u}) {
        GrabberFixture g(w, h, orxcam::CAM_FMT_YVU420);
        g.grabber.SetOrientation(static_cast<int>(orientation));
        ASSERT_EQ(g.Feed(red), VCAP_S_OK);
        const orxtest::CapturedPicture p = g.receiver.Last();
        // The plane offsets come from the delivered size, because the 0x200 crop makes the picture
        // smaller. Red has a low U and a high V, so planes taken in the wrong order would fail
        // both checks.
        const size_t pa = static_cast<size_t>(p.width * p.height);
        EXPECT_LT(Mean(p.bytes, pa, pa / 4), 110) << "U of red, orientation " << orientation;
        EXPECT_GT(Mean(p.bytes, pa * 5 / 4, pa / 4), 200) << "V of red, orientation " << orientation;
    }

    // BGR24 rows top-down: a white top half and a black bottom half stay where they are.
    std::string bgr(a * 3, '\0');
    // Half of the picture is 64 * 48 * 3 / 2 = 4608 bytes, which is 24 rows of 192.
    std::fill(bgr.begin(), bgr.begin() + static_cast<long>(a * 3 / 2), '\xff');
    GrabberFixture g(w, h, orxcam::CAM_FMT_BGR24);
    ASSERT_EQ(g.Feed(bgr), VCAP_S_OK);
    const std::string &y = g.receiver.Last().bytes;
    // The first and the last luma row are enough: a picture turned upside down would swap the
    // bright one and the dark one.
    EXPECT_GT(Mean(y, 0, static_cast<size_t>(w)), 200);
    EXPECT_LT(Mean(y, a - static_cast<size_t>(w), static_cast<size_t>(w)), 40);
}

TEST(SampleGrabber, JpegChromaLayoutsAndSizes)
{
    orxtest::TempDir dir("vcapjpeg");
    const std::string j422 = orxtest::FfmpegJpeg(dir.Path(), 320, 240, "yuvj422p");
    const std::string j444 = orxtest::FfmpegJpeg(dir.Path(), 320, 240, "yuvj444p");
    ASSERT_FALSE(j422.empty());
    ASSERT_FALSE(j444.empty());
    orxtest::LogCapture log(LOG_GRADE_ERROR);

    GrabberFixture g(320, 240, orxcam::CAM_FMT_MJPEG);
    ASSERT_EQ(g.Feed(j422), VCAP_S_OK);
    EXPECT_EQ(g.receiver.Last().bytes, FfmpegDecodeI420(j422));

    // 4:4:4 is refused picture by picture, each with its line.
    EXPECT_EQ(g.Feed(j444), VCAP_E_FAIL);
    EXPECT_EQ(g.Feed(j444), VCAP_E_FAIL);
    // Still just the 4:2:2 picture: a refused sample does not reach the receiver.
    EXPECT_EQ(g.receiver.Count(), 1u);
    const std::string lines = log.Take();
    size_t refusals = 0;
    // Counts the lines to show that the second refusal is logged like the first and not muted as a
    // repeat.
    for (size_t at = lines.find("output format not supported"); at != std::string::npos;
         at = lines.find("output format not supported", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 2u);

    // A picture of another size than the camera's connected one, and bytes that are no JPEG.
    GrabberFixture other(640, 480, orxcam::CAM_FMT_MJPEG);
    // The JPEG decodes well by itself, but its 320x240 does not fit the connected 640x480, and it
    // is refused instead of scaled.
    EXPECT_EQ(other.Feed(j422), VCAP_E_FAIL);
    EXPECT_NE(log.Take().find("is not same as the output buffer size"), std::string::npos);
    EXPECT_EQ(other.Feed(std::string(5000, '\x5a')), VCAP_E_FAIL);
    EXPECT_NE(log.Take().find("mjpeg decode failed"), std::string::npos);
    EXPECT_EQ(other.receiver.Count(), 0u);
}

TEST(SampleGrabber, SampleLengthsFormatsAndSizesOutsideTheCameraAreRefusedWithALine)
{
    const int w = 64, h = 48;
    const std::string yuy2(static_cast<size_t>(w * h * 2), '\x40');
    orxtest::LogCapture log(LOG_GRADE_ERROR);
    GrabberFixture g(w, h, orxcam::CAM_FMT_YUYV);

    // Longer: read up to the picture, the same picture as the exact sample.
    ASSERT_EQ(g.Feed(yuy2), VCAP_S_OK);
    // The exact sample is 64 * 48 * 2 = 6144 bytes; the 999 after it must leave no trace in the
    // picture.
    ASSERT_EQ(g.Feed(yuy2 + std::string(999, '\xee')), VCAP_S_OK);
    ASSERT_EQ(g.receiver.Count(), 2u);
    EXPECT_EQ(g.receiver.pictures[0].bytes, g.receiver.pictures[1].bytes);
    // Shorter (rotated or not): dropped with a line.
    EXPECT_EQ(g.Feed(yuy2.substr(0, yuy2.size() - 1)), VCAP_E_FAIL);
    g.grabber.SetOrientation(4);
    EXPECT_EQ(g.Feed(yuy2.substr(0, 100)), VCAP_E_FAIL);
    EXPECT_NE(log.Take().find("shorter than its"), std::string::npos);
    // A null sample has a return code of its own, apart from the plain failure.
    EXPECT_EQ(g.grabber.BufferCB(0, nullptr, 100), VCAP_E_POINTER);

    // Both formats also take two bytes per pixel, so the sample has the right length and the
    // refusal comes from the format alone.
    for (uint32_t fourcc : {orxcam::CAM_FMT_UYVY, orxcam::CAM_FMT_RGB565}) {
        GrabberFixture other(w, h, fourcc);
        EXPECT_EQ(other.Feed(yuy2), VCAP_E_FAIL);
        EXPECT_NE(log.Take().find("we still doesn't support the media type"), std::string::npos);
    }
    // In turn a zero width, an odd width, a negative height, and a width whose picture would need
    // far more than the 6144 bytes given.
    for (SSize s : {SSize{0, 48}, SSize{63, 48}, SSize{64, -2}, SSize{10000, 48}}) {
        GrabberFixture other(s.w, s.h, orxcam::CAM_FMT_YUYV);
        EXPECT_EQ(other.Feed(yuy2), VCAP_E_FAIL);
    }
    // A crop to nothing: a 16:9 crop of a 2 x 2 camera.
    GrabberFixture tiny(2, 2, orxcam::CAM_FMT_YUYV);
    tiny.grabber.SetOrientation(0x200);
    EXPECT_EQ(tiny.Feed(std::string(8, '\x40')), VCAP_E_FAIL);
    EXPECT_EQ(tiny.receiver.Count() + g.receiver.Count(), 2u);
}

// Holds every frame it is handed until the test lets go of them.
class CHoldingReceiver : public ICaptureVideoDataCallback {
public:
    // The extra reference keeps the frame, and with it the pool block, after the callback has
    // returned. The destructor gives back one reference for each frame stored here.
    int VideoDataCallback(CYUVFrame *frame) override
    {
        frame->Retain();
        frames.push_back(frame);
        return 0;
    }
    ~CHoldingReceiver() override
    {
        for (CYUVFrame *f : frames)
            f->Release();
    }
    std::vector<CYUVFrame *> frames;
};

TEST(SampleGrabber, FramesComeFromThePoolAndGoBackWithoutAReceiver)
{
    const int w = 64, h = 48;
    const std::string yuy2(static_cast<size_t>(w * h * 2), '\x40');
    // Two blocks: the two frames the holder keeps use them up, so the third sample finds none and
    // fails instead of getting memory from elsewhere.
    CMemoryMgr *pool = new CMemoryMgr(2);
    CSampleGrabberCallback grabber;
    grabber.SetConnectedFormat(w, h, orxcam::CAM_FMT_YUYV);
    grabber.SetMemoryMgr(pool);
    {
        CHoldingReceiver holder;
        grabber.SetCallback(&holder);
        const uint8_t *data = reinterpret_cast<const uint8_t *>(yuy2.data());
        ASSERT_EQ(grabber.BufferCB(0, data, static_cast<long>(yuy2.size())), VCAP_S_OK);
        ASSERT_EQ(grabber.BufferCB(0, data, static_cast<long>(yuy2.size())), VCAP_S_OK);
        EXPECT_EQ(pool->GetFreeBuffers(), 0);
        EXPECT_EQ(grabber.BufferCB(0, data, static_cast<long>(yuy2.size())), VCAP_E_FAIL);  // pool spent
        ASSERT_EQ(holder.frames.size(), 2u);
        // The grabber has already dropped its own reference, so the holder's is the last one.
        EXPECT_EQ(holder.frames[0]->GetRetainCount(), 1);
        // Must come before the holder goes out of scope, or the grabber would be left pointing at
        // a destroyed receiver.
        grabber.SetCallback(nullptr);
    }
    // The holder's destructor released both frames, which put their blocks back.
    EXPECT_EQ(pool->GetFreeBuffers(), 2);

    // No receiver: converted, dropped with the trace, the block back in the pool, still S_OK.
    ASSERT_EQ(grabber.BufferCB(0, reinterpret_cast<const uint8_t *>(yuy2.data()), static_cast<long>(yuy2.size())),
              VCAP_S_OK);
    EXPECT_EQ(pool->GetFreeBuffers(), 2);
    pool->Release();
}

TEST(SampleGrabber, AReceiverThatSetsTheCallbackFromInsideIsRefusedWithALine)
{
    orxtest::LogCapture log(LOG_GRADE_ERROR);
    GrabberFixture g(64, 48, orxcam::CAM_FMT_YUYV);
    orxtest::PictureReceiver other;
    // This runs inside BufferCB, while the grabber is still delivering the picture.
    g.receiver.onPicture = [&](CYUVFrame *) { g.grabber.SetCallback(&other); };
    ASSERT_EQ(g.Feed(std::string(64 * 48 * 2, '\x40')), VCAP_S_OK);
    // Taken out so that the second sample makes no new attempt and only shows who receives
    // pictures after the refusal.
    g.receiver.onPicture = nullptr;
    ASSERT_EQ(g.Feed(std::string(64 * 48 * 2, '\x40')), VCAP_S_OK);
    EXPECT_EQ(g.receiver.Count(), 2u);  // still the first receiver
    EXPECT_EQ(other.Count(), 0u);
    EXPECT_NE(log.Take().find("SetDataCallback from inside the data callback refused"), std::string::npos);
}

TEST(SampleGrabber, TheDumpFileLivesInAFolderOfTheUsersOwnAndFollowsNoLink)
{
    orxtest::TempDir tmp("vcapdump");
    const char *saved = std::getenv("TMPDIR");
    // Copied, because the later setenv may change the memory that getenv pointed to.
    const std::string savedValue = saved ? saved : "";
    ::setenv("TMPDIR", tmp.Path().c_str(), 1);
    const std::string folder = tmp.Path() + "/KVCaptureYUVFile-" + std::to_string(::getuid());
    ASSERT_TRUE(orxtest::MakeDirs(folder));
    const std::string victim = tmp.Path() + "/victim";
    ASSERT_TRUE(orxtest::WriteFileBytes(victim, "keep me"));
    // A link stands where the dump file belongs. Opening it by name and truncating would empty the
    // file it points to, which the read below would show.
    ASSERT_EQ(::symlink(victim.c_str(), (folder + "/test_capture.yuv").c_str()), 0);
    {
        // No sample is fed: the constructor alone sets up the dump folder and file.
        CSampleGrabberCallback grabber;
        EXPECT_EQ(grabber.DumpDir(), folder);
    }
    EXPECT_EQ(orxtest::ReadFileBytes(victim), "keep me");

    ::unlink((folder + "/test_capture.yuv").c_str());
    ::rmdir(folder.c_str());
    {
        // The link and the folder are gone by now, so the mode 0700 checked below is the one the
        // grabber gave and not the one from MakeDirs.
        CSampleGrabberCallback grabber;
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(grabber.DumpFile().c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0);
    }
    // An unset TMPDIR is restored as unset, which differs from setting it to an empty string.
    if (saved)
        ::setenv("TMPDIR", savedValue.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST(SampleGrabber, FlowingSamplesKeepTheDisplayAwakeAtMostEveryFiveSeconds)
{
    // The server lives with the process: the layer keeps its connection (and the suspension).
    static qvftest::Xvfb *x = new qvftest::Xvfb(320, 240);
    if (!x->display())
        GTEST_SKIP() << "no Xvfb";
    CManualClockSource clock;
    // The former source is kept and put back at the end, since this clock lives only as long as
    // the test.
    ITuClockSource *old = TuSetClockSource(&clock);
    GrabberFixture g(64, 48, orxcam::CAM_FMT_YUYV);
    const std::string sample(64 * 48 * 2, '\x40');
    // Two samples 6 s apart: whatever the process-wide tick held, the second one reached the
    // display and set it.
    ASSERT_EQ(g.Feed(sample), VCAP_S_OK);
    clock.AdvanceMs(6000);
    ASSERT_EQ(g.Feed(sample), VCAP_S_OK);
    // The counter belongs to the whole process, so later calls are measured as a difference from
    // this value.
    const int before = orxcam::CameraKeepAwakeCalls();
    EXPECT_GE(before, 1);
    // After the last call the time runs to 1000, 4000 and 6000 ms, where a new call is made;
    // counting from there it runs to 4000 and 5001 ms, which gives the second.
    const int64_t steps[] = {1000, 3000, 2000, 4000, 1001};  // ms before each sample
    for (int64_t ms : steps) {
        clock.AdvanceMs(ms);
        ASSERT_EQ(g.Feed(sample), VCAP_S_OK);
    }
    // At 6 s after the set one, and 5001 ms after that.
    EXPECT_EQ(orxcam::CameraKeepAwakeCalls() - before, 2);
    TuSetClockSource(old);
}

}  // namespace
