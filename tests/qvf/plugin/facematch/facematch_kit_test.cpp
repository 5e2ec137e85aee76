// The feature processor over the face kit, and one whole scenario: a black list made from a
// face of one picture ffmpeg drew, matched when the camera shows that picture larger.
#include "facematch_test_util.h"

#include <fstream>

#include "platform/facekit/facekit.h"

using fmtest::CTestFaceFrame;
using fmtest::Group;
using fmtest::Rig;
using fmtest::TraceCapture;

namespace {

// The first picture of testsrc2 at w x h as I420 bytes (empty on failure).
std::string TestPicture(const orxtest::TempDir &dir, int w, int h)
{
    const std::string out = dir / ("p" + std::to_string(w) + ".yuv");
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240 -frames:v 1 -vf scale=" +
                            std::to_string(w) + ":" + std::to_string(h) + " -pix_fmt yuv420p -f rawvideo " + out;
    if (orxtest::RunCommand(cmd) != 0)
        return "";
    return orxtest::ReadFileBytes(out);
}

struct Collector : IFaceFeatureDataCallback {
    int OnFaceFeatureExtracted(SFaceInfo face, const uint8_t *feature, int size) override
    {
        faces.push_back(face);
        features.emplace_back(feature, feature + size);
        return 0;
    }
    std::vector<SFaceInfo> faces;
    std::vector<std::vector<uint8_t>> features;
};

TEST(FaceFeatureProcessor, ExtractsThroughTheCallbackAndMatches)
{
    TraceCapture trace;
    CWinFaceFeatureProcessor p;
    EXPECT_EQ(p.GetProcessorKind(), 9);
    Collector cb;
    CTestFaceFrame *frame = new CTestFaceFrame(64, 48, {});
    const SFaceInfo face{8, 8, 40, 40, 3};

    // Without an engine, a callback or a frame nothing is extracted.
    p.SetDataCallback(&cb);
    EXPECT_FALSE(p.ExtractFeature(frame, face));
    float score = -1;
    EXPECT_FALSE(p.MatchFeature(nullptr, 0, nullptr, 0, &score));
    ASSERT_TRUE(p.Init());
    EXPECT_FALSE(p.ExtractFeature(nullptr, face));
    p.SetDataCallback(nullptr);
    EXPECT_FALSE(p.ExtractFeature(frame, face));
    p.SetDataCallback(&cb);
    EXPECT_TRUE(cb.features.empty());

    // Each extraction reaches the callback before it returns, with the face unchanged.
    ASSERT_TRUE(p.ExtractFeature(frame, face));
    ASSERT_EQ(cb.features.size(), 1u);
    EXPECT_EQ(cb.features[0].size(), static_cast<size_t>(FACEKIT_FEATURE_SIZE));
    EXPECT_EQ(cb.faces[0].nOrientation, 3);
    EXPECT_EQ(cb.faces[0].nRight, 40);
    EXPECT_FALSE(p.ExtractFeature(frame, {100, 100, 120, 120, 0}));  // outside the picture
    EXPECT_EQ(cb.features.size(), 1u);

    std::vector<uint8_t> &f = cb.features[0];
    ASSERT_TRUE(p.MatchFeature(f.data(), static_cast<int>(f.size()), f.data(), static_cast<int>(f.size()), &score));
    EXPECT_FLOAT_EQ(score, 1.0f);
    EXPECT_FALSE(p.MatchFeature(f.data(), static_cast<int>(f.size()), f.data(), 4, &score));
    EXPECT_EQ(trace.Count("face match failed, ret = 0x7001"), 1);

    // Init again starts afresh; UnInit twice is harmless.
    ASSERT_TRUE(p.Init());
    p.UnInit();
    p.UnInit();
    EXPECT_FALSE(p.ExtractFeature(frame, face));
    frame->Release();
}

TEST(FacematchWithTheKit, TheCameraShowsABlackListedFaceLarger)
{
    if (!orxtest::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg not installed";
    orxtest::TempDir dir("facematchkit");
    const std::string small = TestPicture(dir, 320, 240), large = TestPicture(dir, 640, 480);
    ASSERT_EQ(small.size(), 320u * 240 * 3 / 2);
    ASSERT_EQ(large.size(), 640u * 480 * 3 / 2);

    // The black list: the face's feature, as the kit extracts it, written by python3.
    std::vector<uint8_t> feature;
    {
        CWinFaceFeatureProcessor p;
        Collector cb;
        ASSERT_TRUE(p.Init());
        p.SetDataCallback(&cb);
        CTestFaceFrame *f = new CTestFaceFrame(320, 240, {}, reinterpret_cast<const uint8_t *>(small.data()));
        ASSERT_TRUE(p.ExtractFeature(f, {96, 48, 224, 176, 1}));
        f->Release();
        feature = cb.features.at(0);
    }
    const std::string featurePath = dir / "feature.bin", list = dir / "list.bin";
    std::ofstream(featurePath, std::ios::binary).write(reinterpret_cast<const char *>(feature.data()),
                                                       static_cast<std::streamsize>(feature.size()));
    ASSERT_TRUE(fmtest::WriteBlackList(list, "1.0.0", {"pic7|person7|@" + featurePath}));

    Rig rig(nullptr);  // the kit's processor
    ASSERT_EQ(rig.Enable({Group("court", list)}, dir / "snaps"), 0);
    ASSERT_NE(rig.svc->GetProcessor(), nullptr);
    // The face elsewhere in a picture of another kind matches nothing.
    CTestFaceFrame *noise = new CTestFaceFrame(640, 480, {{100, 100, 356, 356, 1}});
    rig.Post(noise);
    noise->Release();
    EXPECT_TRUE(rig.Alarms().empty());

    rig.clock.AdvanceMs(600);
    CTestFaceFrame *f = new CTestFaceFrame(640, 480, {{192, 96, 448, 352, 1}},
                                           reinterpret_cast<const uint8_t *>(large.data()));
    rig.Post(f);
    EXPECT_EQ(f->GetRetainCount(), 1);
    f->Release();
    const std::vector<CFaceAlarmNotify> alarms = rig.Alarms();
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_GT(alarms[0].m_nSimilarity, 56);
    EXPECT_STREQ(alarms[0].m_strPersonCode.c_str(), "person7");
    const std::string probe = orxtest::ShellOutput("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" +
                                                   std::string(alarms[0].m_strThumbPath.c_str()) + "'");
    EXPECT_EQ(probe, "640,480\n");
}

}  // namespace
