// The packet-file capture source over a capture recorded in the test (ffprobe playing a
// GStreamer RTSP mount, written by a raw packet socket in a namespace of the test's own), with
// the waits between deliveries driven by hand: the ini reader as one table, the refusals with
// their lines, the replay order, stamps, restart and resume, a second file that is not read, a
// capture without video, and the replayed frames through the encode service's pass-through
// encoder checked against ffprobe.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orx/base/orx_node_state.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/plugin/vcap_file/capture_cap_file.h"
#include "qvf/plugin/vcap_file/capture_file_config.h"
#include "qvf/plugin/vencode/vencode_service.h"
#include "qvf/plugin/vencode/vencode_test_util.h"
#include "qvf/plugin/vencode/video_encoder/passthrough_encoder.h"
#include "qvf/plugin_api/capture_plugin_entry.h"
#include "qvf/rtc_common/encoded_frame.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_chain.h"

// Exercises a source that takes its packet file from an ini file under the work root and replays
// the recorded frames to a callback. Reading runs on after SetCaptureParameters returns, so the
// tests wait for the reader before they count items; StartCapture then delivers frame by frame and
// calls a hook between deliveries that moves a manual clock instead of sleeping. The callback
// object retains the frames, so bytes and stamps can be compared after the stop, and the last test
// feeds them to the encode service. Work root, clock source and the pass-through property are
// shared by the process and have to be put back after use.
extern "C" IOrxPlugIn *CreateOrxPlugIn();

namespace {

// The search goes on one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int CountOf(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(CaptureFileConfig, LinesAsOneTable)
{
    using QVF_CAPFILE::ParseCaptureFileConfig;
    // The sizes and path are compared when rc is 0, the error fragment when it is not.
    struct Case {
        const char *name;
        std::string text;
        int rc;
        int width, height;
        const char *path;
        const char *error;
    };
    // A key counts wherever it stands in a line, so "# Height=" is read as a height without
    // digits, that is 0, and refused. "Height=9 FilePath=/y" sets the height and leaves the path
    // empty. Just the line end is cut off, which is why "/b " keeps its space. A size that is not
    // named stays 0, while a 0 that is written out is an error.
    const Case cases[] = {
        {"all three", "Width=1280\nHeight=720\nFilePath=/data/cam 1.pcap\n", 0, 1280, 720, "/data/cam 1.pcap", ""},
        {"later lines override, CRLF ends", "Width=640\r\nWidth=320\r\nFilePath=/a\r\nFilePath=/b \r\n", 0, 320, 0,
         "/b ", ""},
        {"other lines ignored, no final newline", "[cap]\n# note\nFilePath=/x", 0, 0, 0, "/x", ""},
        {"a key inside a comment still counts", "[cap]\n# Height=\n", -1, 0, 0, "", "line 2"},
        {"empty path", "FilePath=\n", 0, 0, 0, "", ""},
        {"first key on the line wins", "Height=9 FilePath=/y\n", 0, 0, 9, "", ""},
        {"width out of range", "Width=16385\n", -1, 0, 0, "", "line 1"},
        {"width zero", "Width=\n", -1, 0, 0, "", "line 1"},
        {"negative height", "\n\nHeight=-720\n", -1, 0, 0, "", "line 3"},
        {"huge number", "Width=99999999999999999999\n", -1, 0, 0, "", "line 1"},
        {"long line", "FilePath=" + std::string(5000, 'a') + "\n", -1, 0, 0, "", "longer than 4096"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case, so a value left by the previous one cannot pass for a
        // parsed one.
        QVF_CAPFILE::SCaptureFileConfig cfg;
        std::string error;
        EXPECT_EQ(c.rc, ParseCaptureFileConfig(c.text.data(), c.text.size(), cfg, error)) << error;
        if (c.rc == 0) {
            EXPECT_EQ(c.width, cfg.width);
            EXPECT_EQ(c.height, cfg.height);
            EXPECT_EQ(c.path, cfg.path);
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
        // The reader of C files agrees.
        FILE *f = fmemopen(const_cast<char *>(c.text.data()), c.text.size(), "rb");
        QVF_CAPFILE::SCaptureFileConfig viaFile;
        std::string fileError;
        EXPECT_EQ(c.rc, QVF_CAPFILE::ReadCaptureFileConfig(f, viaFile, fileError));
        std::fclose(f);
        // Compared for refused texts as well: both readers must leave the same path and the same
        // message on failure.
        EXPECT_EQ(cfg.path, viaFile.path);
        EXPECT_EQ(error, fileError);
    }
}

// A capture-allocator registry: keeps what the plug-in offers.
class CRegistry : public orx_test::CFakeTask {
public:
    int PostOrxMessage(CSynchCtrlMsg *msg, bool) override
    {
        // Other message types are answered with 0 and dropped. The pointers kept are not owned
        // here.
        if (msg->GetMsgType() == static_cast<uint32_t>(EN_REGISTER_CAPTURE_ALLOCATOR))
            allocators.push_back(static_cast<ICaptureVideoAllocator *>(msg->GetData()));
        return 0;
    }
    using orx_test::CFakeTask::PostOrxMessage;
    std::vector<ICaptureVideoAllocator *> allocators;
};

TEST(CaptureCapFilePlugin, OffersThePacketFileAllocator)
{
    orx_test::TestNode();
    static IOrxPlugIn *const plugin = CreateOrxPlugIn();  // as in a node: lives with the process
    ASSERT_NE(nullptr, plugin);
    {
        orxtest::LogCapture log(LOG_GRADE_INFO);
        // With no registry in the dispatcher yet, OnInit fails with a log line. The failure is not
        // final: the same object is initialised again below, once the registry is there.
        EXPECT_EQ(-1, plugin->OnInit());
        EXPECT_NE(std::string::npos, log.Lines().find("container still not start"));
    }
    CRegistry registry;
    auto *dispatcher = CDispatcherCenter::LazyInstance();
    ASSERT_EQ(0, dispatcher->RegistOrxTask(&registry, QVF_CAPTURE_REGISTRY_TASK_TYPE, 1, false));
    EXPECT_EQ(0, plugin->OnInit());
    ASSERT_EQ(1u, registry.allocators.size());
    // The test owns the created source; the allocator itself is not the test's to delete.
    std::unique_ptr<ICaptureVideo> capture(registry.allocators[0]->CreateCapture());
    EXPECT_NE(nullptr, dynamic_cast<CCaptureCapFile *>(capture.get()));
    EXPECT_EQ(0, capture->Init());
    EXPECT_EQ(0, plugin->OnExit());
    // The dispatcher was given the address of a local object, so it has to be taken out before the
    // test returns.
    dispatcher->UnRegistOrxTask(QVF_CAPTURE_REGISTRY_TASK_TYPE, 1, false);
}

// A work root whose lib/capture_file.ini the test writes.
class WorkRoot {
public:
    WorkRoot() : dir("vcapfile")
    {
        orx_test::TestNode();
        // Read before the new root is set, since the destructor needs the old one.
        m_saved = COrxNodeState::WorkRoot();
        orxtest::MakeDirs(dir / "lib");
        COrxNodeState::SetWorkRoot(dir.Path().c_str());
    }
    // A destructor body runs before the members are destroyed, so the root is switched back while
    // the temporary directory still exists.
    ~WorkRoot() { COrxNodeState::SetWorkRoot(m_saved.c_str()); }
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // call returns.
    void Ini(const std::string &text) { std::ofstream(dir / "lib/capture_file.ini") << text; }
    std::string IniPath() const { return dir / "lib/capture_file.ini"; }
    orxtest::TempDir dir;

private:
    std::string m_saved;
};

TEST(CaptureCapFile, RefusalsAnswerMinusOneWithTheirLines)
{
    orxtest::LogCapture log(LOG_GRADE_INFO);
    WorkRoot root;
    struct Case {
        const char *name;
        const char *ini;  // null: no ini file
        std::string line;
    };
    const Case cases[] = {
        {"no ini", nullptr, "config file " + root.IniPath() + " not exist"},
        {"empty FilePath=", "Width=1280\nFilePath=\n",
         "config file " + root.IniPath() + " not exist filepath flag FilePath="},
        {"missing capture", "FilePath=/nonexistent/cam.pcap\n", "capture file /nonexistent/cam.pcap not exist"},
        {"height out of range", "Height=0\nFilePath=/etc/hostname\n", "line 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The ini of the previous case would otherwise still be there.
        std::remove(root.IniPath().c_str());
        if (c.ini)
            root.Ini(c.ini);
        log.Take();
        CCaptureCapFile src;
        SVideoCaptureParameter p;
        // A marker: a refusal must leave the caller's record alone, even in the case whose ini
        // names a valid width of 1280.
        p.m_nWidth = 352;
        EXPECT_EQ(-1, src.SetCaptureParameters(p));
        EXPECT_EQ(352, p.m_nWidth);
        EXPECT_NE(log.Lines().find(c.line), std::string::npos) << log.Lines();
        EXPECT_TRUE(src.GetCurrentPath().empty());
    }
}

// Keeps the delivered frames (retained) until told to stop; wakes the test at a count.
class CKeep : public ICaptureVideoDataCallback {
public:
    int VideoDataCallback(CYUVFrame *frame) override
    {
        // Runs before the mutex is taken, so a hook that calls into the source does not do so
        // while holding it.
        if (onFrame)
            onFrame();
        std::lock_guard<std::mutex> g(mutex);
        // Frames past the limit are neither retained nor refused; the replay goes on as usual.
        if (frames.size() < limit) {
            frame->Retain();
            frames.push_back(frame);
        }
        cv.notify_all();
        return 0;
    }
    // The replay does not pause at n, so more frames than that may be present on return. An n
    // above limit can only time out.
    bool WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> lk(mutex);
        return cv.wait_for(lk, std::chrono::seconds(20), [&] { return frames.size() >= n; });
    }
    // Gives back the one reference taken per frame; frame pointers copied out earlier must not be
    // used after this.
    void Clear()
    {
        std::lock_guard<std::mutex> g(mutex);
        for (CYUVFrame *f : frames)
            f->Release();
        frames.clear();
    }
    // Delivery has to be stopped by now: the tests declare this object after the source, so it is
    // destroyed first.
    ~CKeep() override { Clear(); }
    // Takes no lock itself, so the caller holds the mutex while the frame list may change.
    std::string Data(size_t i) { return std::string(reinterpret_cast<char *>(frames[i]->m_pData), frames[i]->m_nDataLen); }

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<CYUVFrame *> frames;
    size_t limit = 1000;
    std::function<void()> onFrame;
};

// The waits between deliveries move the hand clock instead.
struct HandWaits {
    CManualClockSource clock;
    ITuClockSource *saved;
    std::atomic<int> waits{0};
    std::atomic<int> lastWait{0};
    // The clock member is declared before saved and therefore already constructed when its address
    // is handed over. Time starts at 100000 ms, not at 0.
    HandWaits() : saved(TuSetClockSource(&clock)) { clock.SetTickMs(100000); }
    ~HandWaits() { TuSetClockSource(saved); }
    std::function<void(int)> Hook()
    {
        // The hook refers to this object, so the tests declare it before the source, which is then
        // destroyed first.
        return [this](int ms) {
            lastWait.store(ms);
            // Time moves by exactly the wait requested, so stamps do not depend on how busy the
            // machine is.
            clock.AdvanceMs(ms);
            // Counted after the clock has moved, so a test that sees the new count also sees the
            // new time.
            ++waits;
            // The wait returns at once and the delivery loop would otherwise spin; this gives the
            // other threads a turn.
            std::this_thread::yield();
        };
    }
};

bool WaitReader(CCaptureCapFile &src)
{
    return orx_test::WaitFor([&] { return src.IsReaderDone(); }, 20000);
}

TEST(CaptureCapFile, ACaptureWithoutVideoLogsWhileACallbackIsSet)
{
    orxtest::LogCapture log(LOG_GRADE_INFO);
    WorkRoot root;
    std::ofstream(root.dir / "not.pcap") << "not a packet capture\n";
    root.Ini("FilePath=" + (root.dir / "not.pcap") + "\n");
    HandWaits hand;
    CCaptureCapFile src;
    src.SetWaitHook(hand.Hook());
    SVideoCaptureParameter p;
    // Accepted because the file exists. That it holds no video shows only when the reader is
    // through, as an item count of 0.
    ASSERT_EQ(0, src.SetCaptureParameters(p));
    ASSERT_TRUE(WaitReader(src));
    EXPECT_EQ(0u, src.GetItemCount());
    ASSERT_EQ(0, src.StartCapture(nullptr, PIC_NV12, nullptr));
    // Three waits prove that the loop is running, so the missing log line is due to the missing
    // callback.
    ASSERT_TRUE(orx_test::WaitFor([&] { return hand.waits.load() >= 3; }));
    EXPECT_EQ(0, CountOf(log.Lines(), "no media item get from cap file"));
    CKeep keep;
    src.SetDataCallback(&keep);
    const int before = hand.waits.load();
    // The first of these three waits may belong to a pass that began before the callback was set,
    // so just two log lines are asked for.
    ASSERT_TRUE(orx_test::WaitFor([&] { return hand.waits.load() >= before + 3; }));
    EXPECT_EQ(0, src.StopCapture());
    EXPECT_GE(CountOf(log.Lines(), "no media item get from cap file"), 2);
    // The pace stays at 40 ms even with nothing to deliver.
    EXPECT_EQ(40, hand.lastWait.load());
    EXPECT_TRUE(keep.frames.empty());
    EXPECT_NE(log.Lines().find("Capture file start."), std::string::npos);
    EXPECT_NE(log.Lines().find("Capture file stopped."), std::string::npos);
}

// The recorded session, made once for the suite.
class LiveCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Creating a namespace is tried out with a command that does nothing, since having the
        // tool does not mean that the kernel permits it.
        if (orxtest::RunCommand("unshare -rn true >/dev/null 2>&1") != 0 || orxtest::GstRtspPython().empty() ||
            !orxtest::HaveProgram("ffprobe") || !orxtest::HaveProgram("ethtool")) {
            // The suite set-up only notes the reason; SetUp then skips the tests one by one with
            // this text.
            s_skip = "needs unprivileged network namespaces, ethtool, ffprobe and the GStreamer RTSP server "
                     "(bash scripts/deps.sh)";
            return;
        }
        s_dir = new orxtest::TempDir("vcaplive");
        s_pcap = *s_dir / "cam.pcap";
        // With a key frame at least every 5 pictures, 12 pictures have them at 0, 5 and 10 or more
        // often. Without B-frames the decoding order is the display order, so picture i of the
        // probe is frame i of the replay. The config interval of -1 repeats the SPS with every key
        // frame, which the replay test uses to recognise them.
        const std::string launch = "( videotestsrc num-buffers=" + std::to_string(kPictures) +
                                   " ! video/x-raw,width=160,height=120,framerate=25/1 ! "
                                   "x264enc key-int-max=5 bframes=0 ! rtph264pay name=pay0 pt=96 config-interval=-1 )";
        const std::string out = orxtest::ShellOutput("unshare -rn /usr/bin/python3 '" + std::string(ORX_TEST_SUPPORT_DIR)
                                                     + "/rtsp_capture.py' '" + s_pcap + "' --transport tcp '" + launch +
                                                     "' 2>&1");
        int frames = 0;
        // The count must open the output. Error output is merged in, so whatever the script
        // printed instead becomes the skip reason.
        if (std::sscanf(out.c_str(), "FRAMES %d", &frames) != 1)
            s_skip = "the namespace capture did not run here: " + out;
    }
    static void TearDownTestSuite()
    {
        // Also right after an early return from the set-up, when the pointer is still null.
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        if (!s_skip.empty())
            GTEST_SKIP() << s_skip;
    }

    // There is no definition outside the class, and the EXPECT macros bind their arguments to
    // references; the conversion size_t(kPictures) passes them a temporary instead.
    static const int kPictures = 12;
    static orxtest::TempDir *s_dir;
    static std::string s_pcap;
    static std::string s_skip;
};
orxtest::TempDir *LiveCapture::s_dir = nullptr;
std::string LiveCapture::s_pcap;
std::string LiveCapture::s_skip;

TEST_F(LiveCapture, ReplaysTheFramesInOrderFortyMillisecondsApartAndAgain)
{
    orxtest::LogCapture log(LOG_GRADE_INFO);
    WorkRoot root;
    // Deliberately not the recorded size of 160x120: the source takes the ini's size on trust and
    // puts it into the record and the frames.
    root.Ini("Width=1280\nHeight=720\nFilePath=" + s_pcap + "\n");
    HandWaits hand;
    CCaptureCapFile src;
    src.SetWaitHook(hand.Hook());
    SVideoCaptureParameter p;
    p.m_nWidth = 640;
    p.m_nHeight = 480;
    p.m_nFrameRate = 15;
    p.m_nCaptureType = PIC_NV12;
    ASSERT_EQ(0, src.SetCaptureParameters(p));
    EXPECT_EQ(1280, p.m_nWidth);
    EXPECT_EQ(720, p.m_nHeight);
    // The ini has no key for the rate, so the caller's value stays.
    EXPECT_EQ(15u, p.m_nFrameRate);
    ASSERT_TRUE(WaitReader(src));
    ASSERT_EQ(size_t(kPictures), src.GetItemCount());

    CKeep keep;
    const size_t n = kPictures;
    src.SetDataCallback(&keep);
    ASSERT_EQ(0, src.StartCapture(nullptr, PIC_NV12, nullptr));
    // 12 + 2 = 14 frames: one full pass and the first two of the next, enough to see the replay
    // begin again.
    ASSERT_TRUE(keep.WaitFor(n + 2));
    EXPECT_EQ(0, src.StopCapture());
    // Taken after the stop; no call into the source is made while it is held.
    std::lock_guard<std::mutex> g(keep.mutex);
    for (size_t i = 0; i < keep.frames.size(); ++i) {
        const CYUVFrame *f = keep.frames[i];
        EXPECT_TRUE(f->m_bFromFile) << i;
        EXPECT_EQ(1280u, f->m_nWidth);
        EXPECT_EQ(720u, f->m_nHeight);
        EXPECT_EQ(PIC_NV12, f->m_nType);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(f->m_pData) % 32);
        if (i > 0) {
            // The step holds across the wrap as well: frame 12, the first picture again, is
            // stamped 40 after frame 11.
            EXPECT_EQ(f->m_ullTimeStamp, keep.frames[i - 1]->m_ullTimeStamp + 40) << i;
        }
    }
    // After the last frame the first comes again.
    EXPECT_EQ(keep.Data(0), keep.Data(n));
    EXPECT_EQ(keep.Data(1), keep.Data(n + 1));
    // The first pass is the recorded stream: ffprobe reads every picture of it, and its key
    // frames are where the frames start with an SPS.
    std::string stream;
    // Stops at n, since the frames beyond it repeat the beginning.
    for (size_t i = 0; i < n; ++i)
        stream += keep.Data(i);
    const std::string es = root.dir / "replay.h264";
    venctest::WriteFile(es, stream);
    const venctest::Probe probe = venctest::ProbeStream(es, "h264");
    EXPECT_EQ("h264", probe.codec);
    // The stream still has its recorded width, although the frames claim 1280.
    EXPECT_EQ(160, probe.width);
    ASSERT_EQ(n, probe.frames.size());
    int keys = 0;
    for (size_t i = 0; i < n; ++i) {
        // Byte 4 follows the four-byte start code and its low five bits are the NAL unit type:
        // 0x67 & 0x1F is 7, an SPS.
        EXPECT_EQ(probe.frames[i].key, (keep.frames[i]->m_pData[4] & 0x1F) == 7) << i;
        keys += probe.frames[i].key;
    }
    EXPECT_GE(keys, 2);
}

TEST_F(LiveCapture, StopAndStartResumeAndASecondFileIsNotRead)
{
    orxtest::LogCapture log(LOG_GRADE_INFO);
    WorkRoot root;
    root.Ini("Width=1280\nHeight=720\nFilePath=" + s_pcap + "\n");
    HandWaits hand;
    CCaptureCapFile src;
    src.SetWaitHook(hand.Hook());
    SVideoCaptureParameter p;
    ASSERT_EQ(0, src.SetCaptureParameters(p));
    ASSERT_TRUE(WaitReader(src));
    CKeep keep;
    src.SetDataCallback(&keep);
    // The callback's own calls of StopCapture and SetDataCallback would wait for themselves.
    std::atomic<int> refused{0};
    keep.onFrame = [&] {
        if (refused.load() == 0) {
            // 0 means not tried yet, 1 refused with -1, 2 any other answer, so the attempt is made
            // on the first frame alone.
            refused = src.StopCapture() == -1 ? 1 : 2;
            src.SetDataCallback(nullptr);
        }
    };
    ASSERT_EQ(0, src.StartCapture(nullptr, PIC_I420, nullptr));
    // This also shows that the callback was not removed from inside: had the null pointer been
    // accepted, the frames would have ended before the 13th.
    ASSERT_TRUE(keep.WaitFor(kPictures + 1));
    EXPECT_EQ(0, src.StopCapture());
    EXPECT_EQ(1, refused.load());
    EXPECT_NE(log.Lines().find("StopCapture from the data callback refused"), std::string::npos);
    EXPECT_NE(log.Lines().find("SetDataCallback from the data callback refused"), std::string::npos);
    // Copies of the bytes, because the frames themselves are released before the second start.
    std::vector<std::string> firstPass;
    {
        std::lock_guard<std::mutex> g(keep.mutex);
        for (size_t i = 0; i < keep.frames.size(); ++i)
            firstPass.push_back(keep.Data(i));
    }
    const unsigned next = src.GetNextIndex();
    // After 13 frames the next is 13 % 12 = 1. Both sides are reduced, so an index standing at 12
    // equals one already back at 0.
    EXPECT_EQ(firstPass.size() % kPictures, next % kPictures);

    // Another file named now: the size is reported again, the first recording goes on.
    std::ofstream(root.dir / "other.pcap") << "other";
    // The new file has to exist, as a missing one would be refused before the question of reading
    // it arises.
    root.Ini("Width=640\nHeight=360\nFilePath=" + (root.dir / "other.pcap") + "\n");
    SVideoCaptureParameter again;
    ASSERT_EQ(0, src.SetCaptureParameters(again));
    EXPECT_EQ(640, again.m_nWidth);
    EXPECT_EQ(s_pcap, src.GetCurrentPath());
    // Makes frames[0] the first frame after the restart.
    keep.Clear();
    ASSERT_EQ(0, src.StartCapture(nullptr, PIC_I420, nullptr));
    ASSERT_TRUE(keep.WaitFor(2));
    EXPECT_EQ(0, src.StopCapture());
    {
        // Not held over the source's calls: delivery takes the source's lock, then this one.
        std::lock_guard<std::mutex> g(keep.mutex);
        // firstPass has at least 13 entries, so an index below 12 is always valid.
        EXPECT_EQ(firstPass[next % kPictures], keep.Data(0)) << "resumes at the next frame";
        // Old pictures under the new width: the size follows the ini although the recording does
        // not.
        EXPECT_EQ(640u, keep.frames[0]->m_nWidth);
    }
    EXPECT_EQ(size_t(kPictures), src.GetItemCount());
}

// The encode service's thread is the test's; its posts to itself are refused.
class CEncService : public CVideoEncService {
public:
    int PostOrxMessage(CAsyncCtrlMsg *, bool) override { return -1; }
};

// Takes the 45325 blocks: payload and frame type of each, released at once.
class CEncodedSink : public orx_test::CFakeTask {
public:
    int PostOrxMessage(CAsyncCtrlMsg *msg, bool append) override
    {
        // Accepts just the appended encoded-video message; anything else is answered with -1 and
        // left alone.
        if (!append || msg->GetMsgType() != CVideoEncService::MSG_ENCODED_VIDEO)
            return -1;
        const auto *h = static_cast<const CEncodedFrame *>(msg->GetData());
        // The block starts with the frame header, and the payload begins ENCODED_FRAME_RESERVE
        // bytes in. It is copied because the block is released a few lines below.
        payloads.push_back(std::string(static_cast<const char *>(msg->GetData()) + ENCODED_FRAME_RESERVE, h->m_nLength));
        keys.push_back(h->m_nFrameType == FRAME_TYPE_I);
        RcRelease(msg->GetData());
        return 0;
    }
    using orx_test::CFakeTask::PostOrxMessage;
    std::vector<std::string> payloads;
    std::vector<bool> keys;
};

TEST_F(LiveCapture, ThePassThroughEncoderPostsTheRecordedStreamWithItsKeyFrames)
{
    WorkRoot root;
    root.Ini("Width=1280\nHeight=720\nFilePath=" + s_pcap + "\n");
    HandWaits hand;
    CCaptureCapFile src;
    src.SetWaitHook(hand.Hook());
    SVideoCaptureParameter p;
    ASSERT_EQ(0, src.SetCaptureParameters(p));
    ASSERT_TRUE(WaitReader(src));
    CKeep keep;
    // Keeps exactly one pass, even if the replay runs on before it is stopped.
    keep.limit = kPictures;
    src.SetDataCallback(&keep);
    ASSERT_EQ(0, src.StartCapture(nullptr, PIC_NV12, nullptr));
    ASSERT_TRUE(keep.WaitFor(kPictures));
    // Stopped before encoding: the frame list no longer changes, and from here the test alone
    // moves the clock.
    EXPECT_EQ(0, src.StopCapture());

    // Set before the service gets its settings, since these make it create the encoder; the cast
    // below checks which kind it chose.
    tbasic_set_system_property(CVideoEncService::PROP_PASS_THROUGH, 1);
    {
        // The same number serves as chain id, task id and address of the request, so that they all
        // belong together.
        const short chain = 4;
        qvftest::CChainPeer manager(CVideoEncService::CHAIN_TASK_TYPE, chain);
        CEncodedSink sink;
        auto *svc = new CEncService;
        svc->SetTaskType(CVideoEncService::TASK_TYPE_PUBLISH);
        svc->SetTaskID(chain);
        svc->AddSubscriber(&sink);
        CSetMediaCodecInfoReq req;
        req.m_stSettings.m_nFrameRate = 25;
        req.m_stLayer.m_nBitRate = 8000000;
        req.m_stLayer.m_nWidth = 1280;
        req.m_stLayer.m_nHeight = 720;
        req.m_stLayer.m_nFrameRate = 25;
        req.m_stLayer.m_nLayerParam5 = 1;
        req.m_stLayer.m_nGopNum = 25;
        req.m_stLayer.m_nLayerParam9 = PIC_NV12;
        req.m_stLayer.m_nLayerParam11 = 1;  // the stream id the source's frames carry
        COrxMsg *msg = qvftest::ChainRecordMsg(req, CVideoEncService::CHAIN_TASK_TYPE, chain,
                                               CVideoEncService::TASK_TYPE_PUBLISH, chain);
        EXPECT_EQ(0, svc->OnOrxServiceMessage(msg));
        // The request was handled inside the call, so the message can be freed at once.
        ORX::FreeOrxMsg(msg);
        ASSERT_NE(nullptr, dynamic_cast<CPassThroughEncoder *>(svc->GetEncoder()));
        std::string recorded;
        for (CYUVFrame *f : keep.frames) {
            recorded += std::string(reinterpret_cast<char *>(f->m_pData), f->m_nDataLen);
            // One more reference to go with the message; the one held by keep remains for its own
            // Clear.
            f->Retain();
            CAsyncCtrlMsg frameMsg(CVideoEncService::MSG_FRAME, f);
            EXPECT_EQ(0, svc->OnCtrlMsg(&frameMsg));
            // 40 ms per frame matches the 25 frames per second in the request.
            hand.clock.AdvanceMs(40);
        }
        ASSERT_EQ(size_t(kPictures), sink.payloads.size());
        std::string joined;
        for (const std::string &s : sink.payloads)
            joined += s;
        // Equal byte for byte, so nothing was re-encoded, dropped or reordered.
        EXPECT_EQ(recorded, joined);
        const std::string es = root.dir / "passthrough.h264";
        venctest::WriteFile(es, joined);
        const venctest::Probe probe = venctest::ProbeStream(es, "h264");
        ASSERT_EQ(size_t(kPictures), probe.frames.size());
        // The frame types the service announced are checked against what the probe finds in the
        // stream itself.
        for (size_t i = 0; i < probe.frames.size(); ++i)
            EXPECT_EQ(probe.frames[i].key, sink.keys[i]) << i;
        // The service ends while the sink it posts to and the chain's manager still exist; both
        // leave at the closing brace.
        svc->OnExit();
        delete svc;
    }
    // The property outlives the service, so it is cleared for whatever runs next in this process.
    tbasic_set_system_property(CVideoEncService::PROP_PASS_THROUGH, 0);
}

}  // namespace
