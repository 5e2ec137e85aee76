// Camera format negotiation: the choice of size, rate and format over capability lists as one
// table, the rate rule and the format-number table, then the camera side through file cameras:
// capabilities without interval lists, a capability read that fails, and a camera that takes
// another size than asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/camera/camera.h"
#include "qvf/plugin/vcap_dshow/capture_graph_builder.h"
#include "qvf/plugin_api/capture_video_interface.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_camera.h"

namespace {

// Checks how a requested size, rate and format become one choice from a camera's capability list,
// and what is reported back afterwards. The first two tests call NegotiateCapture, ChooseFrameRate
// and the two format-number functions directly, with lists built by Cap. The others go through
// CameraGraph, which writes capability text into a folder, opens a file camera on it and hands the
// device to a CCaptureGraphBuilder. Its Config sends a request through ConfigCapture, and the
// tests compare the result with the camera's LastFormat, because a device may settle on something
// other than the choice.
SVideoCap Cap(int w, int h, std::vector<int32_t> fps, int32_t type = CAPTURE_VIDEO_YUY2)
{
    SVideoCap c;
    c.nWidth = w;
    c.nHeight = h;
    c.vecFps = std::move(fps);
    c.nPictureType = type;
    return c;
}

struct SNegotiationCase {
    const char *what;
    int32_t width, height;
    uint32_t rate;
    int32_t preferred;
    std::vector<SVideoCap> caps;
    int32_t wantWidth, wantHeight;
    uint32_t wantRate;
    int32_t wantType;
};

TEST(FormatNegotiation, ChoicesOverCapabilityLists)
{
    // Size is settled first, and a listed rate counts for more than the preferred type: with
    // 640x480 at 30 and YUY2 preferred, both entries have the size, but the YUY2 one stops at 15,
    // so MJPG wins. At 15 both have the rate and the first entry stays. In the last two rows
    // nothing is chosen, and the result ends as 0 x 0, rate 25, type 4, even where the 0 x 0
    // request comes with a filled list.
    const std::vector<SNegotiationCase> cases = {
        {"exact size, smaller first", 640, 480, 30, 4,
         {Cap(320, 240, {30}), Cap(640, 480, {15, 30}), Cap(1280, 720, {30})}, 640, 480, 30, 1},
        {"exact size, larger first", 640, 480, 30, 4,
         {Cap(1280, 720, {30}), Cap(640, 480, {15, 30}), Cap(320, 240, {30})}, 640, 480, 30, 1},
        {"smallest at or above", 800, 600, 30, 4, {Cap(640, 480, {30}), Cap(1280, 720, {30})}, 1280, 720, 30, 1},
        {"largest below", 2000, 2000, 30, 4, {Cap(640, 480, {30}), Cap(1280, 720, {30})}, 1280, 720, 30, 1},
        {"negative request sizes count as their size", -800, -600, 30, 4,
         {Cap(640, 480, {30}), Cap(1280, 720, {30})}, 1280, 720, 30, 1},
        {"MJPG tie, MJPG preferred", 640, 480, 30, 15,
         {Cap(640, 480, {5, 10, 15}, 1), Cap(640, 480, {15, 30}, 15)}, 640, 480, 30, 15},
        {"MJPG tie, YUY2 preferred: the rate wins", 640, 480, 30, 1,
         {Cap(640, 480, {5, 10, 15}, 1), Cap(640, 480, {15, 30}, 15)}, 640, 480, 30, 15},
        {"tie keeps the first when it has the rate", 640, 480, 15, 1,
         {Cap(640, 480, {15, 30}, 1), Cap(640, 480, {15, 30}, 15)}, 640, 480, 15, 1},
        {"rate 20 of 15,25,30", 640, 480, 20, 4, {Cap(640, 480, {15, 25, 30})}, 640, 480, 25, 1},
        {"rate 60 of 15,25,30", 640, 480, 60, 4, {Cap(640, 480, {15, 25, 30})}, 640, 480, 30, 1},
        {"rate 0 of 15,25,30", 640, 480, 0, 4, {Cap(640, 480, {15, 25, 30})}, 640, 480, 25, 1},
        {"no rates listed", 640, 480, 30, 4, {Cap(640, 480, {})}, 640, 480, 25, 1},
        {"a 0 x 0 request", 0, 0, 30, 4, {Cap(640, 480, {30}), Cap(1280, 720, {30})}, 0, 0, 25, 4},
        {"no capability", 640, 480, 0, 4, {}, 0, 0, 25, 4},
    };
    for (const SNegotiationCase &c : cases) {
        SCOPED_TRACE(c.what);
        SVideoCaptureParameter request;
        request.m_nWidth = c.width;
        request.m_nHeight = c.height;
        request.m_nFrameRate = c.rate;
        request.m_nCaptureType = c.preferred;
        SVideoCaptureParameter result;  // the defaults the camera source passes
        NegotiateCapture(c.caps, request, result);
        EXPECT_EQ(result.m_nWidth, c.wantWidth);
        EXPECT_EQ(result.m_nHeight, c.wantHeight);
        EXPECT_EQ(result.m_nFrameRate, c.wantRate);
        EXPECT_EQ(result.m_nCaptureType, c.wantType);
    }
}

TEST(FormatNegotiation, RateRuleAndFormatNumbers)
{
    // The lowest listed rate at or above the wanted one is taken, so 7 of 5 and 10 gives 10; above
    // them all, the highest. A wanted rate of 0 does not follow this rule, which would give 15,
    // but gives 25, as an empty list does.
    struct {
        std::vector<int32_t> rates;
        uint32_t wanted;
        int32_t chosen;
    } rates[] = {{{15, 25, 30}, 25, 25}, {{15, 25, 30}, 20, 25}, {{15, 25, 30}, 60, 30}, {{15, 25, 30}, 0, 25},
                 {{}, 30, 25},           {{5, 10}, 7, 10},       {{30, 30}, 30, 30}};
    for (const auto &r : rates)
        EXPECT_EQ(ChooseFrameRate(r.rates, r.wanted), r.chosen) << "wanted " << r.wanted;

    // The two directions are not inverses. BGR24 and RGB565 both give 10, while 10 goes back to
    // BGR24, so an RGB565 camera ends up being asked for BGR24. A format without a number gives
    // -1.
    EXPECT_EQ(SubtypeToPictureType(orxcam::CAM_FMT_YUYV), 1);
    EXPECT_EQ(SubtypeToPictureType(orxcam::CAM_FMT_UYVY), 2);
    EXPECT_EQ(SubtypeToPictureType(orxcam::CAM_FMT_YVU420), 9);
    EXPECT_EQ(SubtypeToPictureType(orxcam::CAM_FMT_BGR24), 10);
    EXPECT_EQ(SubtypeToPictureType(orxcam::CAM_FMT_RGB565), 10);
    EXPECT_EQ(SubtypeToPictureType(orxcam::CAM_FMT_MJPEG), 15);
    EXPECT_EQ(SubtypeToPictureType(orxcam::CAM_FMT_YUV420), -1);
    EXPECT_EQ(PictureTypeToSubtype(1), orxcam::CAM_FMT_YUYV);
    EXPECT_EQ(PictureTypeToSubtype(2), orxcam::CAM_FMT_UYVY);
    EXPECT_EQ(PictureTypeToSubtype(9), orxcam::CAM_FMT_YVU420);
    EXPECT_EQ(PictureTypeToSubtype(15), orxcam::CAM_FMT_MJPEG);
    // Numbers outside the four above fall back to BGR24, even -1, so the caller sees no failure
    // here.
    for (int32_t other : {0, 3, 4, 8, 10, 11, 14, 16, -1})
        EXPECT_EQ(PictureTypeToSubtype(other), orxcam::CAM_FMT_BGR24) << other;
}

// A graph over a file camera made from caps text.
struct CameraGraph {
    // Declared first and so destroyed last, after the camera and the graph that work on this
    // folder.
    orxtest::TempDir dir{"vcapneg"};
    std::unique_ptr<orxcam::CFileCamera> camera;
    CCaptureGraphBuilder graph;

    // The text must be on disk before the camera is built and opened. A format line holds a
    // fourcc, width, height and an optional comma list of rates. EXPECT is used throughout because
    // ASSERT returns from the function, which a constructor does not allow.
    explicit CameraGraph(const std::string &caps)
    {
        EXPECT_TRUE(orxtest::WriteFileBytes(dir / "caps.txt", caps));
        camera.reset(new orxcam::CFileCamera("negotiation camera", dir.Path()));
        orxcam::SCameraInfo info;
        info.name = "negotiation camera";
        info.path = dir.Path();
        info.file = true;
        int rc = 0;
        // The opened device moves into the graph; the camera member stays with the test, which
        // asks it later what was set.
        std::unique_ptr<orxcam::ICameraDevice> device = orxcam::CameraOpen(info, &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(graph.CreateGraph());
        EXPECT_EQ(graph.SetCaptureFilter(std::move(device), info.name), VCAP_S_OK);
    }
    // Runs before any member is destroyed, so the graph lets go while the camera and the folder
    // still exist.
    ~CameraGraph() { graph.ReleaseAll(); }

    // The default type 4 is none of the numbers that SubtypeToPictureType gives in these tests, so
    // by default no listed format is preferred.
    int32_t Config(int w, int h, uint32_t rate, SVideoCaptureParameter &result, int32_t type = 4)
    {
        SVideoCaptureParameter request;
        request.m_nWidth = w;
        request.m_nHeight = h;
        request.m_nFrameRate = rate;
        request.m_nCaptureType = type;
        return graph.ConfigCapture(request, result);
    }
};

TEST(FormatNegotiation, TheCameraIsAskedForTheChoiceAndTheResultIsWhatItTook)
{
    {
        // Two lines have the wanted size, but only the MJPG one lists 30.
        CameraGraph g("YUYV 320 240 15\nMJPG 640 480 30,15\nYUYV 640 480 15\n");
        SVideoCaptureParameter result;
        ASSERT_EQ(g.Config(640, 480, 30, result), VCAP_S_OK);
        EXPECT_EQ(result.m_nWidth, 640);
        EXPECT_EQ(result.m_nHeight, 480);
        EXPECT_EQ(result.m_nFrameRate, 30u);
        EXPECT_EQ(result.m_nCaptureType, CAPTURE_VIDEO_MJPG);
        const orxcam::SCameraFormat asked = g.camera->LastFormat();
        EXPECT_EQ(asked.fourcc, orxcam::CAM_FMT_MJPEG);
        EXPECT_EQ(asked.width, 640);
        EXPECT_EQ(asked.rate, 30u);
    }
    {
        // No interval lists: the chosen size gets 25.
        CameraGraph g("YUYV 640 480\nYUYV 1280 720\n");
        SVideoCaptureParameter result;
        ASSERT_EQ(g.Config(1280, 720, 30, result), VCAP_S_OK);
        EXPECT_EQ(result.m_nWidth, 1280);
        EXPECT_EQ(result.m_nFrameRate, 25u);
        EXPECT_EQ(g.camera->LastFormat().rate, 25u);
    }
    {
        // A camera that adjusts the request to a size of its own: the result says so.
        orxtest::LogCapture log(LOG_GRADE_WARNING);
        CameraGraph g("YUYV 640 480 30\nYUYV 1280 720 30\ntake 1280 720\n");
        SVideoCaptureParameter result;
        // 640x480 is listed and chosen, yet the camera settles on 1280x720. That still counts as
        // success, so a caller has to take the size from the result and not from its own request.
        ASSERT_EQ(g.Config(640, 480, 30, result), VCAP_S_OK);
        EXPECT_EQ(result.m_nWidth, 1280);
        EXPECT_EQ(result.m_nHeight, 720);
        EXPECT_NE(log.Take().find("camera took YUYV 1280x720"), std::string::npos);
    }
    {
        // Formats outside the table are left out; BGR24 is asked for RGB565, which the camera keeps.
        CameraGraph g("RGBP 640 480 30\nYU12 640 480 30\n");
        SVideoCaptureParameter result;
        // YU12 maps to -1 and drops out, which leaves the RGBP line. RGB565 and BGR24 share one
        // picture type, so the reported type holds for what the camera kept.
        ASSERT_EQ(g.Config(640, 480, 30, result), VCAP_S_OK);
        EXPECT_EQ(g.camera->LastFormat().fourcc, orxcam::CAM_FMT_RGB565);  // the camera kept its own
        EXPECT_EQ(result.m_nCaptureType, CAPTURE_VIDEO_RGB24);
    }
}

TEST(FormatNegotiation, ACapabilityReadFailingAtThreeOfFiveFailsTheConfiguration)
{
    orxtest::LogCapture log(LOG_GRADE_ERROR);
    // The list breaks off at the third entry, and the entries read before it are not used as a
    // shorter list.
    CameraGraph g("YUYV 160 120 30\nYUYV 320 240 30\nYUYV 640 480 30\nYUYV 800 600 30\nYUYV 1280 720 30\nfail-at 3\n");
    SVideoCaptureParameter result;
    EXPECT_EQ(g.Config(640, 480, 30, result), VCAP_E_FAIL);
    EXPECT_NE(log.Take().find("GetStreamCaps failed"), std::string::npos);
    EXPECT_EQ(g.camera->LastFormat().width, 0);  // never asked

    // A builder without a capture filter returns the same code as the failed read, so only the log
    // line tells the two cases apart.
    CCaptureGraphBuilder empty;
    EXPECT_EQ(empty.ConfigCapture(SVideoCaptureParameter(), result), VCAP_E_FAIL);
    EXPECT_NE(log.Take().find("no capture device select"), std::string::npos);
}

}  // namespace
