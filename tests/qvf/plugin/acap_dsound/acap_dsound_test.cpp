// The microphone source over the PCM input layer: device numbers (past the list: ALSA's default,
// read through the file plug-in), a reopen by name, the calls on a source that was never
// prepared, the endpoint's level preparation as a table, every waiting frame delivered at one
// wake from the owner's pool, frames dropped without a callback, the stall notice to a window,
// and the plug-in entry.
#include "qvf/plugin/acap_dsound/acap_dsound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/plugin/orx_plugin.h"
#include "platform/pcmin/pcm_in.h"
#include "platform/window/orx_window.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/plugin_api/capture_plugin_entry.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_tasks.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_sound.h"

// Declared by hand to call the plug-in's factory directly. It has C linkage, so the declaration
// must match the definition in this too, or the link fails.
extern "C" IOrxPlugIn *CreateOrxPlugIn();

namespace {

// Byte i is 13 * i + seed, cut to eight bits: seed 1 gives 1, 14, 27 and so on. As 13 is odd, the
// values repeat only after 256 bytes, so lost, doubled or shifted data shows in a comparison, and
// another seed gives other data.
std::string Pattern(size_t bytes, int seed)
{
    std::string s(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i)
        s[i] = static_cast<char>((i * 13 + static_cast<size_t>(seed)) & 0xff);
    return s;
}

// A number is valid only for the list as it is now: a device that appears or goes away can move
// the others. Gives -1 when the name is not listed, so the device has to exist before the call.
int IndexOf(const std::string &name)
{
    const std::vector<SPcmInDeviceInfo> list = PcmInListDevices();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// Keeps every frame it is handed, with what it learnt of the block during the call.
class CFrames : public ICaptureAudioDataCallback {
public:
    // Optional. Without a pool no free counts are taken and poolFree stays empty.
    CMemoryMgr *pool = nullptr;
    int AudioDataCallback(void *pcm, unsigned int bytes) override
    {
        // Frames come in while the test is polling Count, so both sides take the lock.
        std::lock_guard<std::mutex> g(mutex);
        // The bytes are copied, because the block goes back to its pool once this call returns,
        // unless someone retains it.
        data.emplace_back(static_cast<const char *>(pcm), bytes);
        // During the call the block must be a counted one with a single holder. Asking later would
        // be too late, as the block may be free or in use again.
        blocks.push_back(RcIsBlock(pcm) && RcGetRetainCount(pcm) == 1);
        if (pool)
            poolFree.push_back(pool->GetFreeBuffers());
        return 0;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> g(mutex);
        return data.size();
    }
    // Joins the frames in the order they came, so a test can compare the stream without caring
    // where one frame ends.
    std::string All()
    {
        std::lock_guard<std::mutex> g(mutex);
        std::string s;
        for (const std::string &d : data)
            s += d;
        return s;
    }
    std::mutex mutex;
    // The vectors below are read without the lock in some tests. That holds only after StopCapture
    // has returned, when no more frames come.
    std::vector<std::string> data;
    std::vector<bool> blocks;
    std::vector<int> poolFree;
};

// One frame is samples * channels * 2 bytes at 16 bits. The defaults give 960 * 1 * 2 = 1920,
// which the first test relies on.
SAudioCaptureParameter Record(int device, uint32_t rate = 16000, uint32_t channels = 1, uint32_t samples = 960)
{
    SAudioCaptureParameter p;
    p.m_nDevice = device;
    p.m_nSampleRate = rate;
    p.m_nChannels = channels;
    p.m_nBitsPerSample = 16;
    p.m_nSamplesPerFrame = samples;
    return p;
}

TEST(AcapDsound, DeviceNumbersPickTheListEntryAndPastTheEndTheDefault)
{
    const SAudioCaptureParameter defaults;
    EXPECT_EQ(0, defaults.m_nDevice);
    EXPECT_EQ(320u, defaults.m_nSamplesPerFrame);
    EXPECT_EQ(1, defaults.m_nAecm);
    EXPECT_EQ(1920u, Record(0).FrameBytes());

    orxtest::TempDir dir;
    qvftest::UseAlsaCaptureConfig(dir.Path(), "in.raw", "default.raw");
    // 19200 bytes are exactly ten frames of 1920, the number waited for below. The seeds differ,
    // so the data tells which of the two devices was opened.
    const std::string named = Pattern(19200, 1), fallback = Pattern(19200, 2);
    std::ofstream(dir / "in.raw", std::ios::binary) << named;
    std::ofstream(dir / "default.raw", std::ios::binary) << fallback;
    PcmInUseStoredEndpoint(true);
    const int index = IndexOf("orxtestin");
    ASSERT_GE(index, 0);
    // Clearly beyond the last entry however many sound devices the machine has, so it has to end
    // at the default.
    const int pastTheEnd = static_cast<int>(PcmInListDevices().size()) + 3;
    struct Case {
        int device;
        const std::string *expected;
        const char *name;
    };
    for (const Case &c : {Case{index, &named, "orxtestin"}, Case{pastTheEnd, &fallback, "default"}}) {
        CAcapDsound src;
        CFrames frames;
        SAudioCaptureParameter rec = Record(c.device);
        const SAudioCaptureParameter before = rec;
        ASSERT_EQ(0, src.SetCaptureParameters(rec));
        EXPECT_EQ(0, std::memcmp(&before, &rec, sizeof rec));  // read, never changed
        EXPECT_EQ(c.name, src.GetDeviceName());
        EXPECT_EQ(1920u, src.GetFrameSize());
        // Set before the start: frames that arrive while there is no callback are dropped, and the
        // comparison needs the very first one.
        src.SetDataCallback(&frames);
        ASSERT_EQ(0, src.StartCapture(nullptr));
        ASSERT_TRUE(orx_test::WaitFor([&] { return frames.Count() >= 10; }));
        EXPECT_EQ(0, src.StopCapture());
        // Taken after the stop and compared again after the frames have been read, to see a frame
        // that comes late.
        const size_t n = frames.Count();
        // More than ten frames may have arrived before the stop, so only the first 19200 bytes are
        // compared.
        EXPECT_EQ(*c.expected, frames.All().substr(0, c.expected->size())) << c.name;
        for (const std::string &d : frames.data)
            EXPECT_EQ(1920u, d.size());
        EXPECT_EQ(n, frames.Count());  // nothing after the stop returned
        src.UnInit();
        EXPECT_FALSE(src.IsPrepared());
    }
}

TEST(AcapDsound, NeverPreparedSourceStopsQuietlyAndRefusesToStart)
{
    CAcapDsound src;
    orxtest::LogCapture log(LOG_GRADE_INFO);
    // Stopping a source that never ran counts as success and leaves just a log line, so an owner
    // can stop without asking for the state first.
    EXPECT_EQ(0, src.StopCapture());
    EXPECT_NE(std::string::npos, log.Lines().find("capture audio already stop"));
    int window = 0;
    EXPECT_EQ(-1, src.StartCapture(&window));
    EXPECT_NE(std::string::npos, log.Lines().find("m_pDS_Buffer8_RC is null, can not start"));
    // The window is remembered although the start failed.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&window), src.GetNotifyWindow());
    // Twice, because giving up a source that holds nothing must do no harm.
    src.UnInit();
    src.UnInit();
    CPcmInMemorySource mic("orx acap mic");
    // The open now fails as if another program held the device. The busy error has to reach the
    // log under its DirectSound name.
    mic.FailOpen(-EBUSY);
    SAudioCaptureParameter rec = Record(IndexOf("orx acap mic"));
    EXPECT_EQ(-1, src.SetCaptureParameters(rec));
    EXPECT_NE(std::string::npos, log.Lines().find("DirectSoundCaptureCreate8 failed"));
    EXPECT_NE(std::string::npos, log.Lines().find("DSERR_OTHERAPPHASPRIO"));
    // With the open working again, zero channels make the next step fail, the creation of the
    // buffer. The source must not count as prepared after this failure either.
    mic.FailOpen(0);
    rec.m_nChannels = 0;
    EXPECT_EQ(-1, src.SetCaptureParameters(rec));
    EXPECT_NE(std::string::npos, log.Lines().find("CreateCaptureBuffer failed"));
    EXPECT_FALSE(src.IsPrepared());
}

// A restart opens the device it had by name, without walking the device list: a device listed
// before it since then does not move it, where a number now names that other device.
TEST(AcapDsound, AReopenOpensItsDeviceByNameWhereANumberFollowsTheList)
{
    CAcapDsound src;
    EXPECT_EQ(-1, src.ReopenCapture());  // nothing opened yet
    CPcmInMemorySource mic("orx acap reopen m");
    const int number = IndexOf(mic.Name());
    ASSERT_GE(number, 0);  // first where the machine has no sound card
    SAudioCaptureParameter rec = Record(number);
    ASSERT_EQ(0, src.SetCaptureParameters(rec));
    // Its name sorts ahead of the first one, so it takes over the number and pushes the other
    // device back.
    CPcmInMemorySource earlier("orx acap reopen a");  // listed before it from now on
    ASSERT_EQ(number, IndexOf(earlier.Name()));
    ASSERT_EQ(0, src.ReopenCapture());
    EXPECT_EQ(mic.Name(), src.GetDeviceName());
    // Still one open device: the reopen gave up the old handle and did not add a second one. The
    // newcomer, which now has the number, was not opened at all.
    EXPECT_EQ(1, mic.OpenDevices());
    EXPECT_EQ(0, earlier.OpenDevices());
    CFrames frames;
    src.SetDataCallback(&frames);
    ASSERT_EQ(0, src.StartCapture(nullptr));
    // One frame sent through the reopened device shows that it really delivers, beyond having the
    // right name.
    const std::string frame = Pattern(rec.FrameBytes(), 3);
    mic.Push(frame.data(), frame.size());
    ASSERT_TRUE(orx_test::WaitFor([&] { return frames.Count() >= 1; }));
    EXPECT_EQ(0, src.StopCapture());
    EXPECT_EQ(frame, frames.All());
    // The same record with the same number now opens the other device, because a number is looked
    // up in the list anew each time.
    ASSERT_EQ(0, src.SetCaptureParameters(rec));
    EXPECT_EQ(earlier.Name(), src.GetDeviceName());
    src.UnInit();
}

// Before capture starts the endpoint is unmuted and its level written back, 50 % when it read 0.
TEST(AcapDsound, StartPreparesTheEndpointLevel)
{
    CPcmInMemorySource mic("orx acap mic");
    PcmInUseStoredEndpoint(true);
    struct Case {
        bool present, mute;
        double level, expected;
    };
    // Levels are written back in whole percent: 0.999 is 99.9 % and becomes 0.99. 0.29 guards the
    // rounding, as 0.29 * 100 is a little below 29 in floating point and plain cutting would give
    // 0.28. A level of 0 becomes 0.5, and 1.0 stays. In the last row there is no endpoint, so its
    // level is not compared.
    const Case cases[] = {{true, true, 0.5, 0.5},   {true, false, 0.0, 0.5}, {true, false, 0.999, 0.99},
                          {true, false, 0.29, 0.29}, {true, false, 1.0, 1.0}, {false, true, 0.3, 0.3}};
    const int device = IndexOf("orx acap mic");
    for (const Case &c : cases) {
        // Set before the start, since that is when the level is read and corrected.
        PcmInSetStoredEndpoint(c.present, c.level, c.mute);
        CAcapDsound src;
        SAudioCaptureParameter rec = Record(device);
        ASSERT_EQ(0, src.SetCaptureParameters(rec));
        ASSERT_EQ(0, src.StartCapture(nullptr));  // also without an endpoint
        EXPECT_EQ(0, src.StopCapture());
        // Both start with values that would fail the checks, so a query that reports success
        // without writing a result is noticed.
        double level = -1;
        bool mute = true;
        EXPECT_EQ(c.present, PcmInGetCaptureLevel(&level));
        if (!c.present)
            continue;
        ASSERT_TRUE(PcmInGetCaptureMute(&mute));
        EXPECT_FALSE(mute) << c.level;
        EXPECT_NEAR(c.expected, level, 1e-6) << c.level;
    }
    // The stored endpoint is shared by the whole process, so it is left present, unmuted and at
    // full level for the tests that follow.
    PcmInSetStoredEndpoint(true, 1.0, false);
}

// Three frames waiting at one wake all come at that wake, each exactly one frame, from the pool.
TEST(AcapDsound, EveryWaitingFrameComesAtOneWakeFromTheOwnersPool)
{
    CPcmInMemorySource mic("orx acap mic");
    PcmInUseStoredEndpoint(true);
    // Given up with Release at the end, not deleted. The inner block makes sure that the source
    // using it is destroyed first.
    CMemoryMgr *pool = new CMemoryMgr(16);
    {
        CAcapDsound src;
        CFrames frames;
        frames.pool = pool;
        src.SetMemoryMgr(pool);
        // Stereo at 320 samples gives 320 * 2 * 2 = 1280 bytes a frame.
        SAudioCaptureParameter rec = Record(IndexOf("orx acap mic"), 8000, 2, 320);
        ASSERT_EQ(0, src.SetCaptureParameters(rec));
        EXPECT_EQ(1280u, src.GetFrameSize());
        // Without a callback the source runs and drops its frames.
        ASSERT_EQ(0, src.StartCapture(nullptr));
        const std::string dropped = Pattern(2560, 4);
        mic.Push(dropped.data(), dropped.size());
        // The input runs empty although nobody takes the frames, so the source goes on reading and
        // does not wait for a callback.
        ASSERT_TRUE(mic.WaitDrained(10000));
        EXPECT_EQ(0, src.StopCapture());
        // All 16 buffers are back: a dropped frame must not keep one.
        EXPECT_EQ(16, pool->GetFreeBuffers());

        src.SetDataCallback(&frames);
        ASSERT_EQ(0, src.StartCapture(nullptr));
        {
            orxtest::LogCapture log(LOG_GRADE_INFO);
            // A second start on a running source is harmless: it returns 0 and leaves a log line.
            EXPECT_EQ(0, src.StartCapture(nullptr));
            EXPECT_NE(std::string::npos, log.Lines().find("capture audio already start, , tick"));
        }
        // Three whole frames and 100 bytes of a fourth. The odd part must stay in the input and
        // not come as a short frame.
        const std::string three = Pattern(3 * 1280 + 100, 5);
        mic.Push(three.data(), three.size());  // the reader is woken once
        ASSERT_TRUE(orx_test::WaitFor([&] { return frames.Count() >= 3; }));
        // The missing 1180 bytes complete the fourth frame, 100 + 1180 = 1280.
        const std::string rest = Pattern(1280 - 100, 6);
        mic.Push(rest.data(), rest.size());
        ASSERT_TRUE(orx_test::WaitFor([&] { return frames.Count() >= 4; }));
        EXPECT_EQ(0, src.StopCapture());
        EXPECT_EQ(three + rest, frames.All());
        for (size_t i = 0; i < frames.data.size(); ++i) {
            EXPECT_EQ(1280u, frames.data[i].size());
            EXPECT_TRUE(frames.blocks[i]);
            // One of the 16 buffers is out during each call. The frames that waited together are
            // handed over one after another, each giving its buffer back before the next takes
            // one.
            EXPECT_EQ(15, frames.poolFree[i]);
        }
        EXPECT_EQ(16, pool->GetFreeBuffers());
        src.UnInit();
    }
    pool->Release();
}

// An owner that holds every buffer of its pool: the frames meanwhile are dropped with one line
// (not one each), not left waiting to wake the reader again and again; a buffer given back is
// used at once, and the drop count is told once.
TEST(AcapDsound, FramesWithoutAPoolBufferAreDroppedNotSpunOn)
{
    CPcmInMemorySource mic("orx acap mic");
    PcmInUseStoredEndpoint(true);
    CMemoryMgr *pool = new CMemoryMgr(1);
    {
        // Holds on to the first frame by retaining its block, which empties the pool of one. The
        // block then has two holders when the base class looks at it, so the block flags mean
        // nothing in this test.
        struct CKeeper : public CFrames {
            void *held = nullptr;
            int AudioDataCallback(void *pcm, unsigned int bytes) override
            {
                // The pointer is never cleared, so just the first frame is kept and the one after
                // the release goes back as usual.
                if (!held && RcRetain(pcm) > 0)
                    held = pcm;
                return CFrames::AudioDataCallback(pcm, bytes);
            }
        } keeper;
        CAcapDsound src;
        src.SetMemoryMgr(pool);
        src.SetDataCallback(&keeper);
        SAudioCaptureParameter rec = Record(IndexOf("orx acap mic"), 8000, 1, 320);
        ASSERT_EQ(0, src.SetCaptureParameters(rec));
        ASSERT_EQ(0, src.StartCapture(nullptr));
        orxtest::LogCapture log(LOG_GRADE_INFO);
        // Twelve frames of 640 bytes: the first is delivered and kept, the other eleven find no
        // buffer.
        const std::string frames = Pattern(12 * 640, 7);
        mic.Push(frames.data(), frames.size());
        // Draining shows that the frames are taken out of the input even when there is no buffer
        // to put them in.
        ASSERT_TRUE(mic.WaitDrained(10000));
        // The block is stored before the frame is counted, so once the count is 1 the test may use
        // the held pointer.
        ASSERT_TRUE(orx_test::WaitFor([&] { return keeper.Count() >= 1; }));
        // Counts how often a text occurs, since the point is one line for the whole shortage and
        // not just that there is a line.
        auto count = [](const std::string &text, const std::string &what) {
            size_t n = 0;
            for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(1u, count(log.Lines(), "capture audio alloc buffer failed")) << log.Lines();
        // Gives back the one buffer of the pool. The next frame needs it.
        RcRelease(keeper.held);
        const std::string next = Pattern(640, 8);
        mic.Push(next.data(), next.size());
        ASSERT_TRUE(orx_test::WaitFor([&] { return keeper.Count() >= 2; }));
        EXPECT_EQ(0, src.StopCapture());
        // The first frame is followed directly by the new one: the eleven in between are gone and
        // are not delivered late.
        EXPECT_EQ(frames.substr(0, 640) + next, keeper.All());
        EXPECT_EQ(1u, count(log.Lines(), "capture audio alloc buffer failed"));
        EXPECT_EQ(1u, count(log.Lines(), "capture audio has buffers again")) << log.Lines();
    }
    pool->Release();
}

TEST(AcapDsound, InputThatStallsPostsTheNoticeToTheStartWindow)
{
    CPcmInMemorySource mic("orx acap mic");
    PcmInUseStoredEndpoint(true);
    const OrxHwnd wnd = orxwin::CreateMemoryWindow(16, 16);
    std::mutex mutex;
    std::vector<uint32_t> notices;
    // The listener uses the mutex and the vector of this test, so it has to be removed before they
    // go. The message number and both parameters are added up, so a parameter other than 0 would
    // change the one number compared at the end.
    orxwin::RegisterListener(wnd, [&](OrxHwnd, uint32_t msg, uintptr_t w, intptr_t l) {
        std::lock_guard<std::mutex> g(mutex);
        notices.push_back(msg + static_cast<uint32_t>(w) + static_cast<uint32_t>(l));
    });
    CAcapDsound src;
    SAudioCaptureParameter rec = Record(IndexOf("orx acap mic"));
    ASSERT_EQ(0, src.SetCaptureParameters(rec));
    // The window given here is where the notice goes. It is registered with its listener first, so
    // a quick notice cannot be lost.
    ASSERT_EQ(0, src.StartCapture(reinterpret_cast<void *>(wnd)));
    mic.Stall();
    ASSERT_TRUE(orx_test::WaitFor([&] {
        std::lock_guard<std::mutex> g(mutex);
        return !notices.empty();
    }));
    EXPECT_EQ(0, src.StopCapture());
    // Pending messages are delivered while the listener still exists; after that it is removed,
    // and the window goes last.
    orxwin::FlushMessages();
    orxwin::UnregisterListener(wnd);
    orxwin::DestroyMemoryWindow(wnd);
    // The vector is read without the lock from here on, as the listener is gone.
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(34789u, notices[0]);
}

// A registry task that handles the synchronous registration inline.
class CRegistry : public orx_test::CFakeTask {
public:
    // Answers inside the call, as the sender of a synchronous message expects, and records it even
    // when it is set to refuse. Overriding one overload hides the others of the base class, which
    // the using line below brings back.
    int PostOrxMessage(CSynchCtrlMsg *msg, bool) override
    {
        types.push_back(msg->GetMsgType());
        allocators.push_back(static_cast<ICaptureAudioAllocator *>(msg->GetData()));
        return refuseSynch ? -1 : 0;
    }
    using orx_test::CFakeTask::PostOrxMessage;
    std::vector<uint32_t> types;
    std::vector<ICaptureAudioAllocator *> allocators;
    bool refuseSynch = false;
};

TEST(AcapDsound, PluginOffersItsAllocatorToTheCaptureRegistry)
{
    orx_test::TestNode();
    static IOrxPlugIn *const plugin = CreateOrxPlugIn();  // as in a node: lives with the process
    ASSERT_NE(nullptr, plugin);
    {
        orxtest::LogCapture log(LOG_GRADE_INFO);
        // No registry is there yet, so there is nobody to offer the allocator to. The plug-in
        // reports failure but can be initialised again later, as happens below.
        EXPECT_EQ(-1, plugin->OnInit());
        EXPECT_NE(std::string::npos, log.Lines().find("container still not start"));
    }
    // Two registries of the same type with the ids 1 and 2: the plug-in must offer its allocator
    // to both and not stop at the first.
    CRegistry first, second;
    auto *dispatcher = CDispatcherCenter::LazyInstance();
    ASSERT_EQ(0, dispatcher->RegistOrxTask(&first, QVF_CAPTURE_REGISTRY_TASK_TYPE, 1, false));
    ASSERT_EQ(0, dispatcher->RegistOrxTask(&second, QVF_CAPTURE_REGISTRY_TASK_TYPE, 2, false));
    EXPECT_EQ(0, plugin->OnInit());
    ASSERT_EQ(1u, first.allocators.size());
    ASSERT_EQ(1u, second.allocators.size());
    EXPECT_EQ(static_cast<uint32_t>(EN_REGISTER_CAPTURE_ALLOCATOR), first.types[0]);
    // Both get the same allocator object, not one each.
    EXPECT_EQ(first.allocators[0], second.allocators[0]);
    ICaptureAudio *capture = first.allocators[0]->CreateCapture();
    // The registry sees only the interface; the cast proves that the microphone source is behind
    // it.
    ASSERT_NE(nullptr, dynamic_cast<CAcapDsound *>(capture));
    EXPECT_FALSE(capture->IsAECSupported());
    EXPECT_EQ(0, capture->Init());
    // Whoever asks the allocator for a capture object owns it and deletes it.
    delete capture;
    // One refusal makes the whole initialisation fail, even though the second registry would still
    // accept.
    first.refuseSynch = true;
    {
        orxtest::LogCapture log(LOG_GRADE_INFO);
        EXPECT_EQ(-1, plugin->OnInit());
        EXPECT_NE(std::string::npos, log.Lines().find("Failed to push queue at EN_REGISTER_CAPTURE_ALLOCATOR."));
    }
    EXPECT_EQ(0, plugin->OnExit());
    // Both registries live on this test's stack, while the dispatcher lives on. Left registered,
    // they would be dangling pointers for whoever posts next.
    dispatcher->UnRegistOrxTask(QVF_CAPTURE_REGISTRY_TASK_TYPE, 1, false);
    dispatcher->UnRegistOrxTask(QVF_CAPTURE_REGISTRY_TASK_TYPE, 2, false);
}

}  // namespace
