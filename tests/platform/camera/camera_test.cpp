// The camera layer's file cameras: their place in the list and while gone, the capability table
// with its directives, what a format request takes, and the streaming thread (samples served by
// hand, several pictures of one file in turn, the loss and the return reported once each, a busy
// camera, Stop joining).
#include "platform/camera/camera.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "support/orx_test_workroot.h"
#include "support/qvf_test_camera.h"

namespace {

// Gives the file cameras' names in list order. V4L2 nodes of the machine running the test are
// skipped, so the expected lists hold whether or not it has real cameras.
std::vector<std::string> FileNames()
{
    std::vector<orxcam::SCameraInfo> list;
    orxcam::CameraList(&list);
    std::vector<std::string> names;
    bool fileSeen = false;
    for (const orxcam::SCameraInfo &c : list) {
        // Passes while no file camera has been seen: node, file, file is fine, but file, node
        // fails at the node. The check is not fatal, so the names are still gathered.
        EXPECT_TRUE(c.file || !fileSeen) << "a V4L2 node after a file camera";
        fileSeen = fileSeen || c.file;
        if (c.file)
            names.push_back(c.name);
    }
    return names;
}

// A camera folder with its caps.txt, written before a CFileCamera is made over it. The tests
// declare the Folder first, so it is destroyed after the camera that reads it.
struct Folder {
    orxtest::TempDir dir{"camfolder"};
    explicit Folder(const std::string &caps) { EXPECT_TRUE(orxtest::WriteFileBytes(dir / "caps.txt", caps)); }
    // Builds a list entry by hand, so that a test can try to open a camera that CameraList leaves
    // out at the moment. The name has to be the one the camera was made with.
    orxcam::SCameraInfo Info(const std::string &name) const
    {
        orxcam::SCameraInfo info;
        info.name = name;
        info.path = dir.Path();
        info.file = true;
        return info;
    }
};

TEST(FileCamera, ListedAfterTheNodesInTheOrderMadeAndLeftOutWhileGone)
{
    Folder a("YUYV 640 480 30\n"), b("YUYV 640 480 30\n");
    // Declared outside the inner block, so it outlives second; the last check then sees that
    // destroying a camera takes it off the list.
    orxcam::CFileCamera first("first", a.dir.Path());
    {
        // A name of 300 characters is expected back cut to CAMERA_NAME_MAX.
        orxcam::CFileCamera second(std::string(300, 'n'), b.dir.Path());
        EXPECT_EQ(FileNames(), (std::vector<std::string>{"first", std::string(orxcam::CAMERA_NAME_MAX, 'n')}));
        first.SetPresent(false);
        EXPECT_EQ(FileNames(), (std::vector<std::string>{std::string(orxcam::CAMERA_NAME_MAX, 'n')}));
        int rc = 0;
        // Opening a camera that is gone gives null and puts the reason in rc, which was 0 before
        // the call.
        EXPECT_EQ(orxcam::CameraOpen(a.Info("first"), &rc), nullptr);
        EXPECT_EQ(rc, -ENODEV);
        first.SetPresent(true);
    }
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"first"}));
}

TEST(FileCamera, CapabilityTableAndWhatARequestTakes)
{
    // Three lines give capabilities: one with two rates, one with a trailing comment and one with
    // no rates. The comment, the unknown word and the directive add nothing to the count.
    Folder f("# comment\nYUYV 640 480 30,15\nMJPG 1280 720 30 # trailing\nMJPG 640 480\nbogus\nfail-at 2\n");
    orxcam::CFileCamera camera("caps", f.dir.Path());
    int rc = 0;
    std::unique_ptr<orxcam::ICameraDevice> dev = orxcam::CameraOpen(f.Info("caps"), &rc);
    ASSERT_NE(dev, nullptr);
    int count = 0;
    ASSERT_EQ(dev->CapabilityCount(&count), 0);
    EXPECT_EQ(count, 3);
    orxcam::SCameraCap cap;
    ASSERT_EQ(dev->GetCapability(0, &cap), 0);
    EXPECT_EQ(cap.fourcc, orxcam::CAM_FMT_YUYV);
    // Durations are frame times in units of 100 ns, rounded down: 10000000 / 30 = 333333 and
    // 10000000 / 15 = 666666.
    EXPECT_EQ(cap.durations, (std::vector<int64_t>{333333, 666666}));
    ASSERT_EQ(dev->GetCapability(1, &cap), 0);
    EXPECT_EQ(cap.width, 1280);
    // The directive "fail-at 2" makes the query of index 2 fail although the count is 3. The
    // format itself can still be requested, as the last row of the table below shows.
    EXPECT_EQ(dev->GetCapability(2, &cap), -EIO);

    // Pairs of a request and what the device settles on. An unlisted size falls back to the first
    // size of the same fourcc, and an unlisted fourcc to the first capability. A rate outside the
    // list becomes the highest one, so 25 turns into 30, while 12 is kept where no rates are
    // listed.
    struct {
        orxcam::SCameraFormat want;
        orxcam::SCameraFormat taken;
    } requests[] = {
        {{orxcam::CAM_FMT_MJPEG, 1280, 720, 30}, {orxcam::CAM_FMT_MJPEG, 1280, 720, 30}},
        {{orxcam::CAM_FMT_MJPEG, 800, 600, 25}, {orxcam::CAM_FMT_MJPEG, 1280, 720, 30}},  // first size, highest rate
        {{orxcam::CAM_FMT_YUYV, 640, 480, 15}, {orxcam::CAM_FMT_YUYV, 640, 480, 15}},
        {{orxcam::CAM_FMT_BGR24, 640, 480, 10}, {orxcam::CAM_FMT_YUYV, 640, 480, 30}},   // first capability
        {{orxcam::CAM_FMT_MJPEG, 640, 480, 12}, {orxcam::CAM_FMT_MJPEG, 640, 480, 12}},  // no rates listed
    };
    for (const auto &r : requests) {
        orxcam::SCameraFormat taken;
        ASSERT_EQ(dev->SetFormat(r.want, &taken), 0);
        EXPECT_EQ(taken.fourcc, r.taken.fourcc) << r.want.width;
        EXPECT_EQ(taken.width, r.taken.width) << r.want.width;
        EXPECT_EQ(taken.height, r.taken.height) << r.want.width;
        EXPECT_EQ(taken.rate, r.taken.rate) << r.want.width;
        orxcam::SCameraFormat now;
        // The current format has to be the taken one, not the wanted one: after asking for 800x600
        // it reads 1280 wide.
        ASSERT_EQ(dev->GetFormat(&now), 0);
        EXPECT_EQ(now.width, taken.width);
    }

    // The "take" directive overrides the table: 1280x720 is listed and asked for exactly, yet the
    // device answers with 320x240, which no line lists.
    Folder t("YUYV 640 480 30\nYUYV 1280 720 30\ntake 320 240\n");
    orxcam::CFileCamera adjusting("take", t.dir.Path());
    std::unique_ptr<orxcam::ICameraDevice> adj = orxcam::CameraOpen(t.Info("take"), &rc);
    ASSERT_NE(adj, nullptr);
    orxcam::SCameraFormat taken;
    ASSERT_EQ(adj->SetFormat({orxcam::CAM_FMT_YUYV, 1280, 720, 30}, &taken), 0);
    EXPECT_EQ(taken.width, 320);
    EXPECT_EQ(taken.height, 240);
}

// Records what the streaming thread hands over.
struct Stream {
    // Guards samples and events, which the streaming thread fills while the test thread waits on
    // cv.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> samples;
    std::vector<orxcam::ECameraEvent> events;
    // The returned function holds this, so the Stream must stay in place until the device has
    // stopped. The same goes for EventFn.
    orxcam::CameraSampleFn SampleFn()
    {
        return [this](const uint8_t *d, size_t n) {
            std::lock_guard<std::mutex> g(mutex);
            // Copies the bytes by length, so zero bytes inside a sample are kept and the buffer is
            // not needed after the call.
            samples.emplace_back(reinterpret_cast<const char *>(d), n);
            cv.notify_all();
        };
    }
    orxcam::CameraEventFn EventFn()
    {
        return [this](orxcam::ECameraEvent e) {
            std::lock_guard<std::mutex> g(mutex);
            events.push_back(e);
            cv.notify_all();
        };
    }
    // True once at least n events have come, false after 10 seconds. The count is tested before
    // sleeping, so an event that came before the call is not missed.
    bool WaitEvents(size_t n)
    {
        std::unique_lock<std::mutex> lk(mutex);
        return cv.wait_for(lk, std::chrono::seconds(10), [&] { return events.size() >= n; });
    }
};

TEST(FileCamera, StreamsServedSamplesReportsLossAndReturnOnceAndStopsJoined)
{
    Folder f("YUYV 4 2 30\n");
    // The sample file is named by fourcc and size. YUYV takes two bytes a pixel, so 4 x 2 x 2 = 16
    // bytes are exactly one picture.
    ASSERT_TRUE(orxtest::WriteFileBytes(f.dir / "YUYV-4x2", "ABCDEFGHIJKLMNOP"));
    orxcam::CFileCamera camera("stream", f.dir.Path());
    int rc = 0;
    std::unique_ptr<orxcam::ICameraDevice> dev = orxcam::CameraOpen(f.Info("stream"), &rc);
    // Two devices may be open on one camera; it is the second Start that gets -EBUSY.
    std::unique_ptr<orxcam::ICameraDevice> other = orxcam::CameraOpen(f.Info("stream"), &rc);
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(dev->SetFormat({orxcam::CAM_FMT_YUYV, 4, 2, 30}, nullptr), 0);
    Stream s;
    camera.Serve(2);  // nothing streams yet: dropped
    ASSERT_EQ(dev->Start(s.SampleFn(), s.EventFn()), 0);
    EXPECT_EQ(other->Start(nullptr, nullptr), -EBUSY);
    camera.Serve(3);
    ASSERT_TRUE(camera.WaitServed(10000));
    // Would be 5 if the two samples served before Start had been kept for later.
    EXPECT_EQ(camera.Served(), 3);
    EXPECT_EQ(s.samples, std::vector<std::string>(3, "ABCDEFGHIJKLMNOP"));

    camera.SetPresent(false);
    // Waiting for the loss before the camera comes back fixes the order of the two events compared
    // at the end.
    ASSERT_TRUE(s.WaitEvents(1));
    camera.Serve(4);
    // The camera is already gone, so this repeat must not report a second loss.
    camera.SetPresent(false);
    camera.SetPresent(true);
    ASSERT_TRUE(s.WaitEvents(2));
    camera.Serve(4);  // a lost device serves nothing more
    // Samples dropped for a lost device must not stay pending, or this wait would run out.
    EXPECT_TRUE(camera.WaitServed(10000));
    // Stop joins the streaming thread, so the events and samples can be read below without the
    // mutex.
    dev->Stop();
    EXPECT_FALSE(dev->IsStreaming());
    EXPECT_EQ(s.events, (std::vector<orxcam::ECameraEvent>{orxcam::CAMERA_EVENT_LOST, orxcam::CAMERA_EVENT_RETURNED}));
    EXPECT_EQ(s.samples.size(), 3u);
    // Counts open devices, streaming or not: the lost one and the one refused with -EBUSY both
    // stay in the count until they are destroyed.
    EXPECT_EQ(camera.OpenDevices(), 2);
    other.reset();
    dev.reset();
    EXPECT_EQ(camera.OpenDevices(), 0);
}

// A file of whole uncompressed pictures serves them in turn, from the first after each format
// request; a compressed format's file, or one of a broken number of pictures, is one sample.
TEST(FileCamera, AFileOfSeveralPicturesServesThemInTurn)
{
    Folder f("YUYV 4 2 30\nMJPG 4 2 30\nUYVY 4 2 30\n");
    // Three pictures of 4 x 2 x 2 = 16 bytes, 48 bytes in total, told apart by their letter.
    const std::string pictures = std::string(16, 'a') + std::string(16, 'b') + std::string(16, 'c');
    ASSERT_TRUE(orxtest::WriteFileBytes(f.dir / "YUYV-4x2", pictures));
    ASSERT_TRUE(orxtest::WriteFileBytes(f.dir / "MJPG-4x2", pictures));
    // 50 bytes do not divide into pictures of 16, so the whole file is expected as one sample.
    ASSERT_TRUE(orxtest::WriteFileBytes(f.dir / "UYVY-4x2", pictures + "xx"));
    orxcam::CFileCamera camera("turns", f.dir.Path());
    int rc = 0;
    std::unique_ptr<orxcam::ICameraDevice> dev = orxcam::CameraOpen(f.Info("turns"), &rc);
    ASSERT_NE(dev, nullptr);
    const struct {
        uint32_t fourcc;
        int serve;
        std::vector<std::string> want;
    } rows[] = {
        {orxcam::CAM_FMT_YUYV, 4, {std::string(16, 'a'), std::string(16, 'b'), std::string(16, 'c'), std::string(16, 'a')}},
        {orxcam::CAM_FMT_YUYV, 1, {std::string(16, 'a')}},  // a new request starts from the first again
        {orxcam::CAM_FMT_MJPEG, 2, {pictures, pictures}},
        {orxcam::CAM_FMT_UYVY, 1, {pictures + "xx"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(orxcam::FourccText(row.fourcc));
        // The request also rewinds the file. After the first row's four samples the next picture
        // would be 'b', but the second row must get 'a'.
        ASSERT_EQ(dev->SetFormat({row.fourcc, 4, 2, 30}, nullptr), 0);
        // A new Stream for each row, so its samples are that row's alone.
        Stream s;
        ASSERT_EQ(dev->Start(s.SampleFn(), nullptr), 0);
        camera.Serve(row.serve);
        ASSERT_TRUE(camera.WaitServed(10000));
        dev->Stop();
        EXPECT_EQ(s.samples, row.want);
    }
}

// The folder cameras a settings file names: listed after the V4L2 nodes and before the cameras a
// program made, named by their table or their folder, left out while their folder holds no table;
// a device of one serves its pictures in turn on its own, at the taken rate.
TEST(FolderCamera, NamedBySettingsListedAndServedAtItsRate)
{
    // The last 17 characters are the length of "/conf/cameras.txt"; the part before them is left
    // unchecked.
    EXPECT_EQ(orxcam::CameraFolderSettingsPath().substr(orxcam::CameraFolderSettingsPath().size() - 17),
              "/conf/cameras.txt");
    // The spaces after the name must not become part of it. The second table names nothing, so its
    // folder's name is used, and the third has no capability line, so its folder is left out.
    Folder named("name Judge Wang camera  \nYUYV 4 2 100\n"), plain("YUYV 4 2\n"), empty("# no table\n");
    ASSERT_TRUE(orxtest::WriteFileBytes(named.dir / "YUYV-4x2", std::string(16, 'a') + std::string(16, 'b')));
    orxtest::TempDir settings("camsettings");
    // Mixes usable and useless lines: a comment, a plain path, an indented path with a slash and a
    // trailing comment, a folder without a table, a line of 5000 characters and a missing folder.
    // Two cameras come out of it.
    ASSERT_TRUE(orxtest::WriteFileBytes(settings / "cameras.txt",
                                        "# folders\n" + named.dir.Path() + "\n  " + plain.dir.Path() + "/  # trailing\n" +
                                            empty.dir.Path() + "\n" + std::string(5000, 'x') + "\n/no/such/folder\n"));
    orxcam::CameraUseFolderSettings(settings / "cameras.txt");
    Folder made("YUYV 4 2 30\n");
    orxcam::CFileCamera program("made", made.dir.Path());
    // The last part of the path; the slash after it in the settings file must not leave the name
    // empty.
    const std::string plainName = plain.dir.Path().substr(plain.dir.Path().find_last_of('/') + 1);
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"Judge Wang camera", plainName, "made"}));

    int rc = 0;
    std::unique_ptr<orxcam::ICameraDevice> dev = orxcam::CameraOpen(named.Info("Judge Wang camera"), &rc);
    ASSERT_NE(dev, nullptr) << rc;
    orxcam::SCameraFormat taken;
    // Rate 0 asks for no particular rate, and the table's 100 is taken.
    ASSERT_EQ(dev->SetFormat({orxcam::CAM_FMT_YUYV, 4, 2, 0}, &taken), 0);
    EXPECT_EQ(taken.rate, 100u);
    Stream s;
    ASSERT_EQ(dev->Start(s.SampleFn(), nullptr), 0);
    {
        // Nothing calls Serve here, the device delivers by itself. Three samples at 100 a second
        // take about 30 ms; the 10 seconds just bound a failure.
        std::unique_lock<std::mutex> lk(s.mutex);
        ASSERT_TRUE(s.cv.wait_for(lk, std::chrono::seconds(10), [&] { return s.samples.size() >= 3; }));
    }
    dev->Stop();
    ASSERT_GE(s.samples.size(), 3u);
    // More samples may arrive before Stop, so the first three are compared; the third shows the
    // wrap from the last picture to the first.
    EXPECT_EQ(std::vector<std::string>(s.samples.begin(), s.samples.begin() + 3),
              (std::vector<std::string>{std::string(16, 'a'), std::string(16, 'b'), std::string(16, 'a')}));
    // From here the list has just the camera the program made, so the folders named above do not
    // reach later tests.
    orxcam::CameraUseFolderSettings("");
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"made"}));
}

TEST(CameraLayer, FourccTextNamesTheFourBytes)
{
    EXPECT_EQ(orxcam::FourccText(orxcam::CAM_FMT_MJPEG), "MJPG");
    // The bytes 1 to 4 are control characters, and each is shown as a question mark.
    EXPECT_EQ(orxcam::FourccText(0x01020304), "????");
}

}  // namespace
