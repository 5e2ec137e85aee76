// The camera source over file cameras: parameters written back, start before parameters, stop
// and start again with the stored record, a camera that vanishes and comes back (its notices
// through a window), the camera index rule, an empty list, a receiver that stops the source from
// inside, and the allocator with the plug-in entry.
#include "qvf/plugin/vcap_dshow/vcap_dshow.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orx/plugin/orx_plugin.h"
#include "platform/camera/camera.h"
#include "platform/window/orx_window.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_camera.h"
#include "support/qvf_test_json.h"

// Drives a camera source against cameras that are directories on disk: a fixture writes a
// capability list and sample files, the source negotiates a format and starts, and the test pushes
// samples with Serve and waits for them at a receiver. Parameters have to be set before a start,
// because the start builds from the record stored then. OpenDevices is read between steps to see
// whether the source holds the camera. Loss and return of a camera reach the source through the
// test, which takes the window message and calls OnCaptureNotify itself.
extern "C" IOrxPlugIn *CreateOrxPlugIn();

namespace {

// Counts the entries that have no file camera behind them; the list mixes both kinds, so its plain
// size would not tell whether the machine has hardware.
size_t RealCameras()
{
    std::vector<orxcam::SCameraInfo> list;
    orxcam::CameraList(&list);
    size_t real = 0;
    for (const orxcam::SCameraInfo &c : list)
        real += c.file ? 0 : 1;
    return real;
}

// The index holds only while the list stays unchanged. An unknown name gives 0xFFFF, which the
// source would treat as an index past the list and answer with camera 0, so a misspelt name does
// not fail here.
uint32_t IndexOf(const std::string &name)
{
    std::vector<orxcam::SCameraInfo> list;
    orxcam::CameraList(&list);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name)
            return static_cast<uint32_t>(i);
    return 0xFFFF;
}

// A YUY2 sample: a grey ramp, so the picture is not flat.
std::string Yuy2Sample(int w, int h)
{
    // Two bytes per pixel, so 640x480 makes 614400 bytes. The 0x80 fill stays in the odd bytes,
    // the chroma, and keeps the picture colourless.
    std::string s(static_cast<size_t>(w * h * 2), '\x80');
    // Even bytes are luma and i / 2 is the pixel number: pixel 0 gets 16, pixel 199 gets 215,
    // pixel 200 is back at 16. The ramp stays inside the video range of 16 to 235.
    for (size_t i = 0; i < s.size(); i += 2)
        s[i] = static_cast<char>(16 + (i / 2) % 200);
    return s;
}

// One JPEG picture for the whole process (ffmpeg starts slowly on a loaded machine).
const std::string &JpegSample640()
{
    // Initialised before the picture, which needs its path. The object is never deleted, so its
    // destructor does not run at exit.
    static orxtest::TempDir *dir = new orxtest::TempDir("vcapjpeg");
    static const std::string jpeg = orxtest::FfmpegJpeg(dir->Path(), 640, 480);
    return jpeg;
}

// A file camera with YUY2 at 640x480 (15, 30) and 320x240 (30) and MJPEG at 640x480 (30).
struct FileCameraFixture {
    // Declared before the camera and so destroyed after it: the files outlive the camera that
    // reads them.
    orxtest::TempDir dir{"vcapcam"};
    std::unique_ptr<orxcam::CFileCamera> camera;

    explicit FileCameraFixture(const std::string &name = "file camera", bool mjpeg = false)
    {
        // The MJPG line is listed whether or not a sample is written for it. That is enough to
        // negotiate MJPEG; a test that also serves MJPEG samples has to pass mjpeg = true.
        EXPECT_TRUE(orxtest::WriteFileBytes(dir / "caps.txt", "YUYV 640 480 15,30\nMJPG 640 480 30\nYUYV 320 240 30\n"));
        EXPECT_TRUE(orxtest::WriteFileBytes(dir / "YUYV-640x480", Yuy2Sample(640, 480)));
        EXPECT_TRUE(orxtest::WriteFileBytes(dir / "YUYV-320x240", Yuy2Sample(320, 240)));
        if (mjpeg) {
            EXPECT_TRUE(orxtest::WriteFileBytes(dir / "MJPG-640x480", JpegSample640()));
        }
        camera.reset(new orxcam::CFileCamera(name, dir.Path()));
    }
};

// The fields not set here keep the record's defaults. SetCaptureParameters writes its result into
// the record, so callers need a variable of their own to pass.
SVideoCaptureParameter Request(uint32_t camera, int w, int h, uint32_t rate, int32_t type, uint32_t orientation = 0)
{
    SVideoCaptureParameter p;
    p.m_nCameraId = camera;
    p.m_nWidth = w;
    p.m_nHeight = h;
    p.m_nFrameRate = rate;
    p.m_nCaptureType = type;
    p.m_nOrientation = orientation;
    return p;
}

// Serves count samples and waits (bounded) until the receiver has them all.
bool ServeAndReceive(orxcam::CFileCamera &camera, orxtest::PictureReceiver &receiver, int count)
{
    // Read before serving: a sample that arrived quickly would otherwise be part of the baseline
    // and the wait would ask for one too many. With 2 received before and 1 served, it waits for
    // 3.
    const size_t before = receiver.Count();
    camera.Serve(count);
    return camera.WaitServed(10000) && receiver.WaitCount(before + static_cast<size_t>(count));
}

// A memory window that records the messages posted to it.
class NotifyWindow {
public:
    NotifyWindow() : m_hwnd(orxwin::CreateMemoryWindow(16, 16))
    {
        // Registered in the constructor body, when the mutex and the queue already exist. The
        // lambda captures this, so the object has to stay where it is.
        orxwin::RegisterListener(m_hwnd, [this](OrxHwnd, uint32_t msg, uintptr_t, intptr_t) {
            std::lock_guard<std::mutex> g(m_mutex);
            m_messages.push_back(msg);
            m_cv.notify_all();
        });
    }
    // The listener comes off before the window and the members it uses are destroyed.
    ~NotifyWindow()
    {
        orxwin::UnregisterListener(m_hwnd);
        orxwin::DestroyMemoryWindow(m_hwnd);
    }
    OrxHwnd Handle() const { return m_hwnd; }
    void *Pointer() const { return reinterpret_cast<void *>(m_hwnd); }
    // The low 32 bits of the handle as an int, which is how OnCaptureNotify is given the window's
    // identity.
    int Value1() const { return static_cast<int>(static_cast<uint32_t>(m_hwnd)); }
    // Waits (bounded) for the next message; 0 when none came.
    uint32_t Next(int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lk(m_mutex);
        // The predicate is tested before sleeping, so a message posted before this call is not
        // missed.
        if (!m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return !m_messages.empty(); }))
            return 0;
        const uint32_t msg = m_messages.front();
        m_messages.erase(m_messages.begin());
        return msg;
    }

private:
    OrxHwnd m_hwnd;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<uint32_t> m_messages;
};

TEST(VcapDshow, ParametersComeBackNegotiatedAndStartNeedsThem)
{
    FileCameraFixture cam;
    const uint32_t index = IndexOf("file camera");
    CVcapDshow source;
    EXPECT_EQ(source.StartCapture(nullptr, 9, nullptr), -1);

    // No line of caps.txt has 600x400. The answer is 640x480, which both YUYV and MJPG offer at
    // 30, so the type asked for decides between them. YUYV also has 15, but that lies below the 25
    // requested.
    SVideoCaptureParameter p = Request(index, 600, 400, 25, CAPTURE_VIDEO_MJPG, 0x300);
    // Marker values: the three fields set here must come back as 0, while camera id and
    // orientation come back as given.
    p.m_hCaptureWnd = 77;
    p.m_nExtra1 = 5;
    p.m_nLeft = 9;
    ASSERT_EQ(source.SetCaptureParameters(p), 0);
    EXPECT_EQ(p.m_nCameraId, index);
    EXPECT_EQ(p.m_nWidth, 640);
    EXPECT_EQ(p.m_nHeight, 480);
    EXPECT_EQ(p.m_nFrameRate, 30u);  // 25 not listed: the next rate above
    EXPECT_EQ(p.m_nCaptureType, CAPTURE_VIDEO_MJPG);  // the tie goes to the preferred format
    EXPECT_EQ(p.m_nOrientation, 0x300u);
    EXPECT_EQ(p.m_hCaptureWnd, 0u);
    EXPECT_EQ(p.m_nExtra1, 0u);
    EXPECT_EQ(p.m_nLeft, 0u);
    EXPECT_EQ(source.AppliedParameters().m_nWidth, 640);
    // Seen from the camera's side, which shows that the format was set on the device and not just
    // written into the record.
    const orxcam::SCameraFormat taken = cam.camera->LastFormat();
    EXPECT_EQ(taken.fourcc, orxcam::CAM_FMT_MJPEG);
    EXPECT_EQ(taken.rate, 30u);

    // Configured, never started: the stop fails, the camera is let go all the same, and the next
    // start builds the graph again.
    EXPECT_EQ(source.StopCapture(), -1);
    EXPECT_EQ(cam.camera->OpenDevices(), 0);
    ASSERT_EQ(source.StartCapture(nullptr, 9, nullptr), 0);
    EXPECT_TRUE(source.Graph().IsRunning());
    EXPECT_EQ(cam.camera->OpenDevices(), 1);
    // Called on a running source without a StopCapture first; it has to release the camera by
    // itself.
    source.UnInit();
    EXPECT_EQ(cam.camera->OpenDevices(), 0);
}

TEST(VcapDshow, StopThenStartAppliesTheStoredRecordAndDeliversTheSameSize)
{
    // Samples are really decoded in this test, so the JPEG file is needed.
    FileCameraFixture cam("file camera", true);
    orxtest::RunLogInfo info;
    orxtest::LogCapture log(LOG_GRADE_INFO);
    CVcapDshow source;
    orxtest::PictureReceiver receiver;
    SVideoCaptureParameter p = Request(IndexOf("file camera"), 640, 480, 30, CAPTURE_VIDEO_MJPG, 0x200);
    ASSERT_EQ(source.SetCaptureParameters(p), 0);
    source.SetDataCallback(&receiver);
    ASSERT_EQ(source.StartCapture(reinterpret_cast<void *>(uintptr_t(1234)), 9, nullptr), 0);
    ASSERT_TRUE(ServeAndReceive(*cam.camera, receiver, 2));
    const orxtest::CapturedPicture first = receiver.Last();
    EXPECT_EQ(first.width, 640u);
    // The sample has 480 lines; with orientation 0x200 the delivered picture keeps its width and
    // has 352. The restart below passes no parameters, so the same size there can come only from
    // the stored record.
    EXPECT_EQ(first.height, 352u);

    EXPECT_EQ(source.StopCapture(), 0);
    EXPECT_EQ(source.StopCapture(), -1);  // already stopped
    EXPECT_EQ(cam.camera->OpenDevices(), 0);
    // Empties the capture, so that the line searched for next must come from the second start.
    log.Take();
    ASSERT_EQ(source.StartCapture(nullptr, 4, nullptr), 0);
    EXPECT_NE(log.Take().find("reset SVideoCaptureParameter"), std::string::npos);
    ASSERT_TRUE(ServeAndReceive(*cam.camera, receiver, 1));
    const orxtest::CapturedPicture again = receiver.Last();
    EXPECT_EQ(again.width, 640u);
    EXPECT_EQ(again.height, 352u);
    // The picture type follows the second argument of StartCapture, 9 before and 4 now, not the
    // stored record.
    EXPECT_EQ(again.type, 4);

    source.SetDataCallback(nullptr);
    // The sample is still served without a callback. Waiting for it first gives the count meaning:
    // it stays at 2 + 1 = 3.
    cam.camera->Serve(1);
    EXPECT_TRUE(cam.camera->WaitServed(10000));
    EXPECT_EQ(receiver.Count(), 3u);
    source.UnInit();
    EXPECT_EQ(cam.camera->OpenDevices(), 0);
}

TEST(VcapDshow, AVanishedCameraStopsTheFramesAndItsReturnRestartsThemInTheSameFormat)
{
    FileCameraFixture cam;
    orxtest::RunLogInfo info;
    orxtest::LogCapture log(LOG_GRADE_INFO);
    NotifyWindow notify;
    CVcapDshow source;
    orxtest::PictureReceiver receiver;
    // This is the last format in caps.txt, so getting it again after the return shows that the
    // stored request was used and not the first one listed.
    SVideoCaptureParameter p = Request(IndexOf("file camera"), 320, 240, 30, CAPTURE_VIDEO_YUY2);
    ASSERT_EQ(source.SetCaptureParameters(p), 0);
    source.SetDataCallback(&receiver);
    ASSERT_EQ(source.StartCapture(nullptr, 9, notify.Pointer()), 0);
    ASSERT_TRUE(ServeAndReceive(*cam.camera, receiver, 1));

    cam.camera->SetPresent(false);
    // Losing the camera posts a message to the window given to StartCapture. Passing it on to the
    // source is the window owner's job, done here by hand on the test's thread.
    ASSERT_EQ(notify.Next(), static_cast<uint32_t>(WM_CAPTURE_GRAPH_NOTIFY));
    source.OnCaptureNotify(CAPTURE_NOTIFY_GRAPH_EVENT, notify.Value1(), 0);
    EXPECT_NE(log.Take().find("EC_DEVICE_LOST, device removed"), std::string::npos);
    cam.camera->Serve(3);  // nothing streams any more
    EXPECT_EQ(receiver.Count(), 1u);

    cam.camera->SetPresent(true);
    // Loss and return arrive as the same message with the same arguments; the source tells them
    // apart itself, as its log lines show.
    ASSERT_EQ(notify.Next(), static_cast<uint32_t>(WM_CAPTURE_GRAPH_NOTIFY));
    source.OnCaptureNotify(CAPTURE_NOTIFY_GRAPH_EVENT, notify.Value1(), 0);
    const std::string lines = log.Take();
    EXPECT_NE(lines.find("EC_DEVICE_LOST, device added"), std::string::npos);
    EXPECT_NE(lines.find("reset SVideoCaptureParameter"), std::string::npos);
    EXPECT_TRUE(source.Graph().IsRunning());
    ASSERT_TRUE(ServeAndReceive(*cam.camera, receiver, 2));
    EXPECT_EQ(receiver.Last().width, 320u);
    EXPECT_EQ(receiver.Last().height, 240u);
    EXPECT_EQ(cam.camera->LastFormat().fourcc, orxcam::CAM_FMT_YUYV);
    EXPECT_EQ(cam.camera->LastFormat().width, 320);

    // The receiver is declared after the source and destroyed before it, so its pointer is taken
    // out of the source first.
    source.SetDataCallback(nullptr);
    EXPECT_EQ(source.StopCapture(), 0);
    source.UnInit();
}

TEST(VcapDshow, AnIndexPastTheListOpensCameraZeroAndAnEmptyListFails)
{
    // The test relies on an empty list and then on the first file camera being number 0; hardware
    // in the list would upset both.
    if (RealCameras() > 0)
        GTEST_SKIP() << "this machine has cameras of its own";
    orxtest::LogCapture log(LOG_GRADE_WARNING);
    {
        CVcapDshow source;
        SVideoCaptureParameter p = Request(0, 640, 480, 30, CAPTURE_VIDEO_YUY2);
        EXPECT_EQ(source.SetCaptureParameters(p), -1);
        EXPECT_NE(log.Take().find("Sorry, you have no video capture hardware."), std::string::npos);
        // The failed call above left no parameters to start from.
        EXPECT_EQ(source.StartCapture(nullptr, 9, nullptr), -1);
    }
    FileCameraFixture first("first camera");
    FileCameraFixture second("second camera");
    CVcapDshow source;
    // Two cameras are listed, so 5 is past the end and index 0, the first camera, is opened.
    SVideoCaptureParameter p = Request(5, 320, 240, 30, CAPTURE_VIDEO_YUY2);
    ASSERT_EQ(source.SetCaptureParameters(p), 0);
    EXPECT_NE(log.Take().find("the input index is larger than device num, so set index as 0"), std::string::npos);
    // The replacement index is not written back, unlike a negotiated size or rate.
    EXPECT_EQ(p.m_nCameraId, 5u);
    EXPECT_EQ(first.camera->OpenDevices(), 1);
    EXPECT_EQ(second.camera->OpenDevices(), 0);
    source.UnInit();
}

TEST(VcapDshow, AReceiverCannotStopTheSourceFromInside)
{
    FileCameraFixture cam;
    orxtest::LogCapture log(LOG_GRADE_ERROR);
    CVcapDshow source;
    orxtest::PictureReceiver receiver;
    // Starts at 0, the value of a successful stop, so the -1 checked below must come from the
    // callback.
    int stopResult = 0;
    // Runs inside a delivery; a stop that waited for that delivery to end would wait for itself.
    // The source answers -1 and goes on running.
    receiver.onPicture = [&](CYUVFrame *) { stopResult = source.StopCapture(); };
    SVideoCaptureParameter p = Request(IndexOf("file camera"), 320, 240, 30, CAPTURE_VIDEO_YUY2);
    ASSERT_EQ(source.SetCaptureParameters(p), 0);
    source.SetDataCallback(&receiver);
    ASSERT_EQ(source.StartCapture(nullptr, 9, nullptr), 0);
    ASSERT_TRUE(ServeAndReceive(*cam.camera, receiver, 1));
    EXPECT_EQ(stopResult, -1);
    EXPECT_TRUE(source.Graph().IsRunning());
    EXPECT_NE(log.Take().find("StopCapture from inside the data callback refused"), std::string::npos);
    source.SetDataCallback(nullptr);
    EXPECT_EQ(source.StopCapture(), 0);
}

TEST(VcapDshow, TheAllocatorMakesCameraSourcesAndThePlugInNeedsARegistry)
{
    CCaptureVideoDsAllocator allocator;
    // The caller owns what CreateCapture returns, here deleted through the interface.
    std::unique_ptr<ICaptureVideo> source(allocator.CreateCapture());
    ASSERT_NE(dynamic_cast<CVcapDshow *>(source.get()), nullptr);
    EXPECT_EQ(source->Init(), 0);

    orxtest::LogCapture log(LOG_GRADE_ERROR);
    static IOrxPlugIn *const plugin = CreateOrxPlugIn();  // as in a node: lives with the process
    ASSERT_NE(plugin, nullptr);
    // No capture registry has been registered by this test, so there is nobody to offer the
    // allocator to.
    EXPECT_EQ(plugin->OnInit(), -1);
    EXPECT_NE(log.Take().find("container still not start"), std::string::npos);
}

}  // namespace
