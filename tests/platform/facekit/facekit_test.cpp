// The face kit: scores of crops against themselves, relit, rescaled by ffmpeg and against another
// pattern; the feature against OpenCV contrib's LBPH histogram; the refusals.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/face.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/facekit/facekit.h"
#include "support/orx_test_media.h"
#include "support/orx_test_workroot.h"

namespace {

// An I420 picture in memory.
struct Picture {
    int w = 0, h = 0;
    // Holds the three planes one after another: w * h bytes of luma, then two chroma planes of a
    // quarter of that.
    std::vector<uint8_t> bytes;
    // The descriptor points into bytes, so it is valid while the Picture lives and bytes is not
    // resized. At 320x240 the planes start at 0, 76800 and 96000, with pitches of 320, 160 and
    // 160.
    FACEKIT_PICTURE Desc()
    {
        FACEKIT_PICTURE p{};
        p.nFormat = FACEKIT_PAF_I420;
        p.nWidth = w;
        p.nHeight = h;
        p.pPlane[0] = bytes.data();
        p.pPlane[1] = bytes.data() + w * h;
        p.pPlane[2] = bytes.data() + w * h * 5 / 4;
        p.nPitch[0] = w;
        p.nPitch[1] = p.nPitch[2] = w / 2;
        return p;
    }
};

// The first picture of a lavfi source at w x h, as ffmpeg scales it.
Picture FromFfmpeg(const orxtest::TempDir &dir, const std::string &source, int w, int h)
{
    // Stays empty when ffmpeg fails or writes another size, so callers check bytes before using
    // the picture.
    Picture pic;
    // The name comes from the source up to its '=' and the width, which keeps the 320 and 640 wide
    // pictures of one source in separate files.
    const std::string out = dir / (source.substr(0, source.find('=')) + std::to_string(w) + ".yuv");
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i " + source + " -frames:v 1 -vf scale=" + std::to_string(w) +
                            ":" + std::to_string(h) + " -pix_fmt yuv420p -f rawvideo " + out;
    if (orxtest::RunCommand(cmd) != 0)
        return pic;
    const std::string data = orxtest::ReadFileBytes(out);
    // I420 takes one and a half bytes a pixel: 320 x 240 gives 115200.
    if (data.size() != static_cast<size_t>(w * h * 3 / 2))
        return pic;
    pic.w = w;
    pic.h = h;
    pic.bytes.assign(data.begin(), data.end());
    return pic;
}

class FaceKit : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The engine works inside this buffer, so it must not be resized or freed before TearDown
        // ends the engine. Members are destroyed after TearDown, which keeps that order.
        work.resize(FACEKIT_WORK_BUFFER_SIZE);
        ASSERT_EQ(AFR_FSDK_InitialEngine(work.data(), static_cast<int32_t>(work.size()), &engine), 0);
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override { EXPECT_EQ(AFR_FSDK_UninitialEngine(engine), 0); }

    // The feature of face in pic (copied out of the engine).
    std::vector<uint8_t> Feature(Picture &pic, FACEKIT_FACE_INPUT face)
    {
        FACEKIT_PICTURE desc = pic.Desc();
        // Starts as null, so a failed extraction ends in an empty vector, which callers compare
        // with the expected size.
        FACEKIT_FACE_MODEL model{nullptr, 0};
        EXPECT_EQ(AFR_FSDK_ExtractFRFeature(engine, &desc, &face, &model), 0);
        if (!model.pFeature)
            return {};
        EXPECT_EQ(model.nFeatureSize, FACEKIT_FEATURE_SIZE);
        return std::vector<uint8_t>(model.pFeature, model.pFeature + model.nFeatureSize);
    }
    float Score(std::vector<uint8_t> &a, std::vector<uint8_t> &b)
    {
        FACEKIT_FACE_MODEL ma{a.data(), static_cast<int32_t>(a.size())}, mb{b.data(), static_cast<int32_t>(b.size())};
        // Lies outside the range of 0 to 1, so a score that was not written fails the caller's
        // checks.
        float s = -1;
        EXPECT_EQ(AFR_FSDK_FacePairMatching(engine, &ma, &mb, &s), 0);
        return s;
    }

    std::vector<uint8_t> work;
    FACEKIT_ENGINE engine = nullptr;
    orxtest::TempDir dir{"facekit"};
};

TEST_F(FaceKit, ScoresOfCropsAgainstTheFirst)
{
    Picture small = FromFfmpeg(dir, "testsrc2=size=320x240", 320, 240);
    Picture large = FromFfmpeg(dir, "testsrc2=size=320x240", 640, 480);
    Picture other = FromFfmpeg(dir, "mandelbrot=size=320x240", 320, 240);
    ASSERT_FALSE(small.bytes.empty());
    ASSERT_FALSE(large.bytes.empty());
    ASSERT_FALSE(other.bytes.empty());
    Picture relit = small;
    // Changes the luma plane and leaves the chroma as it was. The clamp matters: 250 + 20 becomes
    // 255, where a plain cast would wrap to 14.
    for (int i = 0; i < small.w * small.h; ++i)
        relit.bytes[i] = static_cast<uint8_t>(std::min(255, small.bytes[i] + 20));

    // The first four numbers are left, top, right and bottom, here a crop of 128 x 128.
    const FACEKIT_FACE_INPUT face{96, 48, 224, 176, 1};
    std::vector<uint8_t> ref = Feature(small, face);
    ASSERT_EQ(ref.size(), static_cast<size_t>(FACEKIT_FEATURE_SIZE));
    struct Case {
        const char *name;
        Picture *pic;
        FACEKIT_FACE_INPUT face;
        bool above;
    };
    // For the doubled picture the corners are doubled as well, 96, 48, 224, 176 becoming 192, 96,
    // 448, 352, so the crop shows the same part of the pattern.
    const Case cases[] = {
        {"the same crop", &small, face, true},
        {"relit by +20 luma", &relit, face, true},
        {"the picture ffmpeg made twice as large", &large, {192, 96, 448, 352, 1}, true},
        {"another pattern", &other, face, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> f = Feature(*c.pic, c.face);
        const float s = Score(ref, f);
        EXPECT_GE(s, 0.0f);
        EXPECT_LE(s, 1.0f);
        // The flag says on which side of 0.56 the score must fall, so the three matching crops
        // have to pass it and the other pattern must not.
        EXPECT_EQ(static_cast<double>(s) > 0.56, c.above) << s;
    }
    // A second extraction of the same crop has to score a full 1, after other pictures have gone
    // through the same engine.
    std::vector<uint8_t> again = Feature(small, face);
    EXPECT_FLOAT_EQ(Score(ref, again), 1.0f);
}

TEST_F(FaceKit, FeatureIsOpenCvContribsLbphHistogramOfTheCrop)
{
    Picture pic = FromFfmpeg(dir, "testsrc2=size=320x240", 320, 240);
    ASSERT_FALSE(pic.bytes.empty());
    const FACEKIT_FACE_INPUT face{50, 40, 170, 200, 0};
    std::vector<uint8_t> ours = Feature(pic, face);
    ASSERT_EQ(ours.size(), static_cast<size_t>(FACEKIT_FEATURE_SIZE));

    // Wraps the picture's bytes without copying them; its h rows of w bytes cover just the luma
    // plane.
    const cv::Mat luma(pic.h, pic.w, CV_8UC1, pic.bytes.data());
    cv::Mat crop, eq;
    // Right and bottom are exclusive: 170 - 50 = 120 wide and 200 - 40 = 160 high. The crop is
    // then squeezed to 64x64 whatever its shape.
    cv::resize(luma(cv::Rect(50, 40, 120, 160)), crop, cv::Size(64, 64), 0, 0, cv::INTER_AREA);
    cv::equalizeHist(crop, eq);
    // Radius 1, 8 neighbours and a grid of 8 x 8 cells. With 256 bins a cell that makes 16384
    // floats, or 65536 bytes, the size compared below.
    auto lbph = cv::face::LBPHFaceRecognizer::create(1, 8, 8, 8);
    lbph->train(std::vector<cv::Mat>{eq}, std::vector<int>{0});
    const cv::Mat hist = lbph->getHistograms().at(0);
    ASSERT_EQ(hist.total() * hist.elemSize(), ours.size());
    // Compares the floats bit for bit, so a change in rounding or in the order of the cells or
    // bins fails as well.
    EXPECT_EQ(std::memcmp(hist.ptr<float>(), ours.data(), ours.size()), 0);
}

TEST_F(FaceKit, RefusalsAsOneTable)
{
    Picture pic;
    pic.w = 64;
    pic.h = 48;
    pic.bytes.assign(64 * 48 * 3 / 2, 0x80);
    // Gives the luma some texture: the values step by 37 and wrap at 256, so pixel 7 gets 259 -
    // 256 = 3. The chroma stays at 0x80.
    for (size_t i = 0; i < 64 * 48; ++i)
        pic.bytes[i] = static_cast<uint8_t>(i * 37);
    FACEKIT_PICTURE good = pic.Desc();
    // This and the next two descriptors are copies of the good one with a single field changed, so
    // a refusal can be put down to that field. They share pic's memory.
    FACEKIT_PICTURE nv = good;
    nv.nFormat = 0x801;
    FACEKIT_PICTURE noLuma = good;
    noLuma.pPlane[0] = nullptr;
    FACEKIT_PICTURE shortPitch = good;
    shortPitch.nPitch[0] = 10;
    // The picture is 64x48, so the face starting at 70, 50 misses it entirely. The one reaching
    // from -20 to 200 overlaps it and is accepted after being cut to the picture.
    const FACEKIT_FACE_INPUT inside{8, 8, 40, 40, 0}, outside{70, 50, 90, 60, 0}, flat{8, 8, 9, 40, 0},
                             cut{-20, -20, 200, 200, 0};
    // Its address stands in for an engine handle: a pointer that is not null but was not set up by
    // AFR_FSDK_InitialEngine must be refused too.
    int bogus = 0;
    struct Case {
        const char *name;
        FACEKIT_ENGINE engine;
        FACEKIT_PICTURE *pic;
        const FACEKIT_FACE_INPUT *face;
        int32_t rc;
    };
    const Case cases[] = {
        {"no engine", nullptr, &good, &inside, FACEKIT_ERR_BAD_STATE},
        {"not an engine", &bogus, &good, &inside, FACEKIT_ERR_BAD_STATE},
        {"no picture", engine, nullptr, &inside, FACEKIT_ERR_INVALID_PARAM},
        {"another format", engine, &nv, &inside, FACEKIT_ERR_UNSUPPORTED},
        {"no luma plane", engine, &noLuma, &inside, FACEKIT_ERR_INVALID_PARAM},
        {"pitch below the width", engine, &shortPitch, &inside, FACEKIT_ERR_INVALID_PARAM},
        {"face outside the picture", engine, &good, &outside, FACEKIT_ERR_NO_FACE},
        {"face one column wide", engine, &good, &flat, FACEKIT_ERR_NO_FACE},
        {"cut to the picture", engine, &good, &cut, FACEKIT_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FACEKIT_FACE_MODEL model{nullptr, 0};
        EXPECT_EQ(AFR_FSDK_ExtractFRFeature(c.engine, c.pic, c.face, &model), c.rc);
        // The feature pointer is set exactly when the call succeeds; after a refusal it is still
        // null.
        EXPECT_EQ(model.pFeature != nullptr, c.rc == FACEKIT_OK);
    }

    // Matching refuses features of another size.
    std::vector<uint8_t> a(FACEKIT_FEATURE_SIZE, 0), b(FACEKIT_FEATURE_SIZE - 4, 0);
    // The second feature is 4 bytes short, the size of one float.
    FACEKIT_FACE_MODEL ma{a.data(), FACEKIT_FEATURE_SIZE}, mb{b.data(), static_cast<int32_t>(b.size())};
    float s = 0;
    EXPECT_EQ(AFR_FSDK_FacePairMatching(engine, &ma, &mb, &s), FACEKIT_ERR_BAD_FEATURE);
    // Both features have the right size here, so the missing engine is what gets refused.
    EXPECT_EQ(AFR_FSDK_FacePairMatching(nullptr, &ma, &ma, &s), FACEKIT_ERR_BAD_STATE);

    // An engine needs a working buffer of its least size.
    FACEKIT_ENGINE e = nullptr;
    std::vector<uint8_t> tiny(1024);
    EXPECT_EQ(AFR_FSDK_InitialEngine(tiny.data(), static_cast<int32_t>(tiny.size()), &e), FACEKIT_ERR_INVALID_PARAM);
    // A null buffer is refused even when the stated size is enough.
    EXPECT_EQ(AFR_FSDK_InitialEngine(nullptr, FACEKIT_WORK_BUFFER_SIZE, &e), FACEKIT_ERR_INVALID_PARAM);
}

}  // namespace
