// CDsplay on the memory device (1 channel, 8 kHz, 16 bits, 160 samples a block): the ring's
// geometry and the block offsets, the pacing (4 blocks before the first wait, then one block
// per block played), start and stop, volumes, playing without a callback, moving to another
// device, and Init's failures; then through ALSA's file plug-in over null, byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/pcmout/pcm_out.h"
#include "qvf/plugin/dsplay/dsplay.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_tasks.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_sound.h"

using namespace std::chrono;
using qvftest::CRecordingCallback;

namespace {

const uint32_t kBlock = 320;

std::string SinkName(const char *tag)
{
    return std::string("dsplay-") + tag + "-" + std::to_string(::getpid());
}

SAudioRenderParameter Param(const std::string &device, int bits = 16)
{
    SAudioRenderParameter p;
    p.m_nChannels = 1;
    p.m_nSampleRate = 8000;
    p.m_nBitsPerSample = bits;
    p.m_nSamplesPerBlock = 160;
    p.m_strDevice = device.c_str();
    return p;
}

class DsplayOnMemory : public ::testing::Test {
protected:
    CPcmNullSink sink{SinkName("a")};
    CDsplay player;
    CRecordingCallback callback{8000, 1};

    void SetUp() override
    {
        ASSERT_EQ(0, player.Init(Param(sink.GuidText())));
        callback.offsetOf = [this] { return player.GetWriteOffset(); };
        player.SetAudioCallback(&callback);
    }
    bool WaitCalls(size_t n) { return orx_test::WaitFor([&] { return callback.Calls() >= n; }); }
};

TEST_F(DsplayOnMemory, FillsTwentyBlockRingFourAheadOfThePlayPosition)
{
    EXPECT_EQ(kBlock, player.GetBlockLength());
    EXPECT_EQ(6400u, player.GetBufferLength());
    EXPECT_EQ(16000u, player.GetBytesPerSecond());
    // Each fill notes the bytes the device had consumed by then.
    std::vector<uint64_t> consumedAt(64, 0);
    callback.onCall = [&](size_t n) {
        if (n <= consumedAt.size())
            consumedAt[n - 1] = sink.ConsumedBytes();
    };
    orxtest::LogCapture log(LOG_GRADE_INFO);
    ASSERT_EQ(0, player.StartPlay());
    EXPECT_TRUE(player.IsPlaying());
    ASSERT_TRUE(WaitCalls(30));
    const auto start = steady_clock::now();
    ASSERT_TRUE(WaitCalls(55));  // 25 more blocks: 25 x 20 ms of play
    const auto took = steady_clock::now() - start;
    ASSERT_TRUE(WaitCalls(60));  // over a second of play
    EXPECT_EQ(0, player.StopPlay());
    // The first statistics line comes about a second after the start.
    EXPECT_NE(std::string::npos, log.Lines().find("dsound try lock 320, real lock 320, m_dwWriteOffset "));
    EXPECT_FALSE(player.IsPlaying());

    // Four blocks before the first wait, then one per block played: about 50 fills a second
    // (between fills 30 and 55 the device played at least 22 blocks of 20 ms).
    for (size_t n = 5; n <= 55; ++n)
        EXPECT_GE(consumedAt[n - 1], (n - 4) * kBlock) << n;
    EXPECT_GE(took, milliseconds(430));
    // Blocks go to offsets 0, 320, ..., 6080 and round again, from one thread of the player's.
    const auto offsets = callback.Offsets();
    for (size_t i = 0; i < offsets.size(); ++i)
        EXPECT_EQ((i % 20) * kBlock, offsets[i]);
    const auto threads = callback.Threads();
    for (const auto &t : threads) {
        EXPECT_EQ(threads[0], t);
        EXPECT_NE(std::this_thread::get_id(), t);
    }
    for (uint32_t f : callback.Flags())
        EXPECT_EQ(0u, f);
    // What the device played is what the callback wrote.
    const std::string played = sink.Consumed();
    EXPECT_GE(played.size(), 50u * kBlock);
    EXPECT_EQ(callback.Written().substr(0, played.size()), played);
}

// Asked from inside the callback, the player tells how long the block being filled waits
// before it is heard: what was written ahead of it and not yet played (three blocks, 60 ms,
// once the device paces the fills). The device's clock is moved by hand, so a starved play
// thread cannot let the device run dry between fills.
TEST_F(DsplayOnMemory, TheOutputDelayIsWhatWaitsAheadOfTheBlockBeingFilled)
{
    EXPECT_EQ(0u, player.GetOutputDelayMs());  // no device playing: nothing known
    sink.DriveClockByHand();
    std::vector<std::pair<uint32_t, uint64_t>> seen(40, {0, 0});  // delay, bytes consumed by then
    std::atomic<size_t> recorded{0};
    callback.onCall = [&](size_t n) {
        if (n <= seen.size())
            seen[n - 1] = {player.GetOutputDelayMs(), sink.ConsumedBytes()};
        recorded = n;
    };
    auto waitRecorded = [&](size_t n) { return orx_test::WaitFor([&] { return recorded >= n; }); };
    ASSERT_EQ(0, player.StartPlay());
    ASSERT_TRUE(waitRecorded(4));  // three before the start, one after
    // Steps of the clock that land on a block's end, past it, and short of it: every fill comes
    // once a block's worth more has been played (16 bytes a millisecond).
    const int64_t stepsMs[] = {20, 30, 10, 25, 15, 20, 5, 35};
    int64_t clockMs = 0;
    for (size_t i = 0; 4 + static_cast<size_t>(clockMs / 20) < seen.size(); ++i) {
        const int64_t step = stepsMs[i % (sizeof stepsMs / sizeof stepsMs[0])];
        clockMs += step;
        sink.AdvanceClock(step * 1000);
        const size_t due = 4 + static_cast<size_t>(clockMs / 20);
        ASSERT_TRUE(waitRecorded(due)) << clockMs;
        EXPECT_EQ(due, recorded.load()) << clockMs;  // not ahead of the clock
    }
    EXPECT_EQ(0, player.StopPlay());
    // The blocks before the first fill after the start wait for those written before them.
    EXPECT_EQ(0u, seen[0].first);
    EXPECT_EQ(20u, seen[1].first);
    EXPECT_EQ(40u, seen[2].first);
    EXPECT_EQ(60u, seen[3].first);
    EXPECT_EQ(0u, seen[3].second);
    for (size_t n = 5; n <= seen.size(); ++n) {
        // Block n is filled once n - 4 blocks were played, at the first step that got there.
        EXPECT_GE(seen[n - 1].second, (n - 4) * kBlock) << n;
        EXPECT_LT(seen[n - 1].second, (n - 4) * kBlock + 35 * 16) << n;
        const uint64_t ahead = (n - 1) * kBlock - seen[n - 1].second;  // written before this block, not played
        EXPECT_EQ(ahead / 16, seen[n - 1].first) << n;
        EXPECT_LE(seen[n - 1].first, 80u) << n;
        EXPECT_GE(seen[n - 1].first, 20u) << n;
    }
}

TEST_F(DsplayOnMemory, StartsOneThreadAndStopsWithinOneFill)
{
    // Idle: at once.
    auto t0 = steady_clock::now();
    EXPECT_EQ(0, player.StopPlay());
    EXPECT_LT(steady_clock::now() - t0, milliseconds(100));
    ASSERT_EQ(0, player.StartPlay());
    EXPECT_EQ(0, player.StartPlay());  // already playing: no second thread
    ASSERT_TRUE(WaitCalls(8));
    t0 = steady_clock::now();
    EXPECT_EQ(0, player.StopPlay());
    EXPECT_LT(steady_clock::now() - t0, milliseconds(300));  // not the 500 ms wait
    const size_t calls = callback.Calls();
    const auto threads = callback.Threads();
    for (const auto &t : threads)
        EXPECT_EQ(threads[0], t);
    std::this_thread::sleep_for(milliseconds(60));
    EXPECT_EQ(calls, callback.Calls());  // nothing after the stop
    // Again: the write offset starts at 0 again.
    ASSERT_EQ(0, player.StartPlay());
    ASSERT_TRUE(WaitCalls(calls + 1));
    EXPECT_EQ(0u, callback.Offsets()[calls]);
    player.StopPlay();
}

TEST_F(DsplayOnMemory, VolumesInHundredthsOfADecibel)
{
    struct Case {
        uint32_t volume;
        int32_t level;
    } cases[] = {{100, 0}, {50, -1506}, {10, -5000}, {1, -10000}, {0, -10000}, {150, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.volume);
        EXPECT_EQ(0, player.SetVolume(c.volume));
        const size_t calls = callback.Calls();
        ASSERT_EQ(0, player.StartPlay());
        ASSERT_TRUE(WaitCalls(calls + 1));
        player.StopPlay();
        EXPECT_EQ(c.level, sink.LastVolume());
    }
    // Without a device: nothing to set, still 0.
    player.ReleaseDevice(0);
    EXPECT_EQ(0, player.SetVolume(30));
}

TEST_F(DsplayOnMemory, PlaysWithoutACallbackAfterOneLine)
{
    orxtest::LogCapture log;
    player.SetAudioCallback(nullptr);
    ASSERT_EQ(0, player.StartPlay());
    EXPECT_NE(std::string::npos, log.Lines().find("Audio callback is null when start play"));
    EXPECT_TRUE(orx_test::WaitFor([&] { return sink.BlocksWritten() >= 6; }));
    player.StopPlay();
    EXPECT_EQ(0u, callback.Calls());
}

TEST_F(DsplayOnMemory, ReleaseDeviceWhilePlayingThenPlaysOnAnotherDevice)
{
    ASSERT_EQ(0, player.StartPlay());
    ASSERT_TRUE(WaitCalls(5));
    player.ReleaseDevice(0);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_FALSE(player.HasDevice());
    EXPECT_EQ(0, sink.OpenDevices());
    const uint32_t firstBlocks = sink.BlocksWritten();
    EXPECT_EQ(0, player.StartPlay());  // no device: nothing starts
    EXPECT_FALSE(player.IsPlaying());

    CPcmNullSink other(SinkName("b"));
    ASSERT_EQ(0, player.Init(Param(other.GuidText())));
    ASSERT_EQ(0, player.StartPlay());
    EXPECT_TRUE(orx_test::WaitFor([&] { return other.BlocksWritten() >= 5; }));
    player.UnInit();
    EXPECT_EQ(firstBlocks, sink.BlocksWritten());
    EXPECT_EQ(0, other.OpenDevices());
}

TEST(Dsplay, InitFailuresNameTheirCause)
{
    orxtest::LogCapture log;
    CPcmNullSink sink(SinkName("c"));
    {
        CDsplay player;
        EXPECT_EQ(-1, player.Init(Param("not-a-guid")));
        EXPECT_NE(std::string::npos, log.Take().find("DSound DirectSoundCreate8 failed, DSERR_INVALIDPARAM"));
        uint8_t guid[PCMOUT_GUID_BYTES];
        PcmOutGuidOfName(SinkName("nobody"), guid);
        EXPECT_EQ(-1, player.Init(Param(PcmOutGuidText(guid))));
        EXPECT_NE(std::string::npos, log.Take().find("DSound DirectSoundCreate8 failed, DSERR_NODRIVER"));
        // A failed create leaves the player usable.
        EXPECT_EQ(0, player.Init(Param(sink.GuidText())));
    }
    {
        // A format the buffer cannot take ends the player.
        CDsplay player;
        EXPECT_EQ(-1, player.Init(Param(sink.GuidText(), 12)));
        EXPECT_NE(std::string::npos, log.Take().find("DSound CreateSoundBuffer 1 failed, DSERR_BADFORMAT"));
        EXPECT_EQ(-1, player.Init(Param(sink.GuidText())));
        EXPECT_EQ(0, sink.OpenDevices());
    }
    {
        // After UnInit nothing plays again.
        CDsplay player;
        ASSERT_EQ(0, player.Init(Param(sink.GuidText())));
        player.UnInit();
        EXPECT_EQ(-1, player.Init(Param(sink.GuidText())));
        EXPECT_EQ(0, player.StartPlay());
        EXPECT_FALSE(player.IsPlaying());
    }
    CDsplayAllocator allocator;
    IAudioRender *made = allocator.CreateAudioRender();
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(0, made->ReservedOp2(7));
    EXPECT_EQ(0, made->ReservedOp8(7));
    EXPECT_TRUE(made->ReservedOp9(1, 2));
    delete made;  // the destructor runs UnInit
}

TEST(Dsplay, SineThroughAlsasFilePluginArrivesByteForByte)
{
    orxtest::TempDir dir("dsplayalsa");
    const std::string file = qvftest::UseAlsaFileConfig(dir.Path());
    std::string guid;
    for (const SPcmOutDeviceInfo &d : PcmOutListDevices())
        if (d.name == "orxtest")
            guid = d.guid;
    ASSERT_FALSE(guid.empty());
    CRecordingCallback callback(8000, 1, 1000.0);
    {
        CDsplay player;
        ASSERT_EQ(0, player.Init(Param(guid)));
        player.SetAudioCallback(&callback);
        player.SetVolume(100);
        ASSERT_EQ(0, player.StartPlay());
        ASSERT_TRUE(orx_test::WaitFor([&] { return callback.Calls() >= 40; }));
        player.StopPlay();
        player.UnInit();  // closes the PCM: the file plug-in writes out what it holds
    }
    const std::string got = orxtest::ReadFileBytes(file);
    const std::string written = callback.Written();
    ASSERT_GE(got.size(), 20u * kBlock);
    ASSERT_LE(got.size(), written.size());
    EXPECT_TRUE(got == written.substr(0, got.size()));
    // A 1 kHz sine at 8 kHz: eight samples a period.
    const auto *s = reinterpret_cast<const int16_t *>(got.data());
    EXPECT_EQ(s[0], s[8]);
    EXPECT_EQ(s[2], 8000);
}

}  // namespace
