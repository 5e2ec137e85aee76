// The PCM output layer: device GUIDs (the MD5 of the name, as md5sum gives it) and their text,
// the device list against aplay -L, result names, the software volume, and the memory device's
// pacing and stop descriptor, on the monotonic clock and on a clock moved by hand.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/pcmout/pcm_out.h"
#include "support/orx_test_media.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_sound.h"

namespace {

// md5sum's digest of the text, as a GUID text.
std::string Md5Guid(const std::string &text)
{
    std::string hex = orxtest::ShellOutput("printf '%s' '" + text + "' | md5sum").substr(0, 32);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 16);
}

// The memory devices' tests play 16-bit mono at 8 kHz: 320 bytes are 20 ms.
SPcmOutFormat Mono8k16()
{
    SPcmOutFormat fmt;
    fmt.channels = 1;
    fmt.sampleRate = 8000;
    fmt.bitsPerSample = 16;
    return fmt;
}

TEST(PcmOut, GuidsAreTheMd5OfTheNameAndParseBack)
{
    for (const std::string name : {"default", "orxtest", "sysdefault:CARD=PCH", ""}) {
        uint8_t guid[PCMOUT_GUID_BYTES];
        PcmOutGuidOfName(name, guid);
        const std::string text = PcmOutGuidText(guid);
        EXPECT_EQ(Md5Guid(name), text) << name;
        uint8_t back[PCMOUT_GUID_BYTES];
        ASSERT_TRUE(PcmOutParseGuid(text, back));
        EXPECT_EQ(0, std::memcmp(guid, back, sizeof guid));
    }
    uint8_t guid[PCMOUT_GUID_BYTES];
    EXPECT_TRUE(PcmOutParseGuid("0123ABCD-4567-89ab-CDEF0123456789ab", guid));
    EXPECT_EQ(0x01, guid[0]);
    EXPECT_EQ(0xAB, guid[15]);
    for (const std::string &bad : std::vector<std::string>{"", "default", "0123abcd-4567-89ab-cdef0123456789", "0123abcd-4567-89ab-cdef0123456789ab0",
                                  "0123abcd_4567-89ab-cdef0123456789ab", std::string(128, '1')})
        EXPECT_FALSE(PcmOutParseGuid(bad, guid)) << bad;
}

TEST(PcmOut, ListsAplaysNamesWithStableGuids)
{
    if (!orxtest::HaveProgram("aplay"))
        GTEST_SKIP() << "alsa-utils is not installed (bash scripts/deps.sh)";
    orxtest::TempDir dir("pcmlist");
    qvftest::UseAlsaFileConfig(dir.Path());
    CPcmNullSink sink("pcmlist-memory");
    std::map<std::string, std::string> listed;
    for (const SPcmOutDeviceInfo &d : PcmOutListDevices())
        listed[d.name] = d.guid;
    std::istringstream aplay(orxtest::ShellOutput("aplay -L"));
    std::string line;
    int names = 0;
    while (std::getline(aplay, line)) {
        if (line.empty() || line[0] == ' ' || line[0] == '\t')
            continue;
        ++names;
        ASSERT_EQ(1u, listed.count(line)) << line;
        EXPECT_EQ(Md5Guid(line), listed[line]);
    }
    EXPECT_GE(names, 2);  // null and orxtest at least
    EXPECT_EQ(sink.GuidText(), listed["pcmlist-memory"]);
    for (const SPcmOutDeviceInfo &d : PcmOutListDevices())
        EXPECT_EQ(listed[d.name], d.guid);
    std::string name;
    ASSERT_TRUE(PcmOutNameOfGuid(Md5Guid("orxtest"), name));
    EXPECT_EQ("orxtest", name);
    EXPECT_FALSE(PcmOutNameOfGuid(Md5Guid("no such device"), name));
    // A GUID nobody lists opens nothing.
    uint8_t guid[PCMOUT_GUID_BYTES];
    PcmOutGuidOfName("no such device", guid);
    int32_t rc = PCMOUT_OK;
    EXPECT_EQ(nullptr, PcmOutCreate(guid, &rc));
    EXPECT_STREQ("DSERR_NODRIVER", PcmOutResultName(rc));
}

TEST(PcmOut, ResultNamesAndAlsaErrors)
{
    struct Case {
        int32_t code;
        const char *name;
    } names[] = {{0, "DS_OK"},
                 {static_cast<int32_t>(0x0878000A), "DS_NO_VIRTUALIZATION"},
                 {PCMERR_BADFORMAT, "DSERR_BADFORMAT"},
                 {PCMERR_UNINITIALIZED, "DSERR_UNINITIALIZED"},
                 {static_cast<int32_t>(0x88780082), "DSERR_ALREADYINITIALIZED"},
                 {12345, "unknown"}};
    for (const Case &c : names)
        EXPECT_STREQ(c.name, PcmOutResultName(c.code));
    struct Alsa {
        int err;
        const char *name;
    } alsa[] = {{-ENOENT, "DSERR_NODRIVER"}, {-EBUSY, "DSERR_OTHERAPPHASPRIO"}, {-EPIPE, "DSERR_BUFFERLOST"},
                {-ENOMEM, "DSERR_OUTOFMEMORY"}, {-EINVAL, "DSERR_INVALIDPARAM"}, {-EIO, "DSERR_GENERIC"}};
    for (const Alsa &a : alsa)
        EXPECT_STREQ(a.name, PcmOutResultName(PcmOutResultOfAlsa(a.err))) << a.err;
}

TEST(PcmOut, VolumeScalesSamplesInHundredthsOfADecibel)
{
    struct Case {
        int32_t level;
        int16_t in, out;
    } cases[] = {{0, 8000, 8000},       {-1506, 8000, 1413},   {-2000, -10000, -1000}, {-10000, 32767, 0},
                 {-600, 32767, 16422},  {-9600, 32767, 1},     {-9700, -32768, 0},     {-10000, -32768, 0}};
    for (const Case &c : cases) {
        int16_t s = c.in;
        PcmOutApplyVolume(reinterpret_cast<uint8_t *>(&s), 2, 16, c.level);
        EXPECT_EQ(c.out, s) << c.level;
    }
    uint8_t u8[3] = {128, 228, 28};
    PcmOutApplyVolume(u8, 3, 8, -2000);
    EXPECT_EQ(128, u8[0]);
    EXPECT_EQ(138, u8[1]);
    EXPECT_EQ(118, u8[2]);
    // Silence at the muted level, whatever the samples were.
    uint8_t muted[3] = {0, 255, 130};
    PcmOutApplyVolume(muted, 3, 8, -10000);
    EXPECT_EQ((std::vector<uint8_t>{128, 128, 128}), std::vector<uint8_t>(muted, muted + 3));
}

// The stop descriptor, signalled, ends a wait of up to timeoutMs at once; it is cleared again.
void ExpectStopEndsWait(IPcmOutDevice &dev, int stop, int timeoutMs)
{
    const uint64_t one = 1;
    ASSERT_EQ(8, ::write(stop, &one, sizeof one));
    EXPECT_EQ(PCMOUT_WAIT_STOP, dev.Wait(stop, timeoutMs));
    uint64_t cleared = 0;
    ASSERT_EQ(8, ::read(stop, &cleared, sizeof cleared));
}

TEST(PcmOut, MemoryDeviceConsumesAtTheByteRateAndStopsWaitingOnTheDescriptor)
{
    CPcmNullSink sink("pcmout-memory-" + std::to_string(::getpid()));
    uint8_t guid[PCMOUT_GUID_BYTES];
    ASSERT_TRUE(PcmOutParseGuid(sink.GuidText(), guid));
    int32_t rc = -1;
    auto dev = PcmOutCreate(guid, &rc);
    ASSERT_NE(nullptr, dev);
    EXPECT_EQ(1, sink.OpenDevices());
    const SPcmOutFormat fmt = Mono8k16();
    EXPECT_EQ(PCMERR_BADFORMAT, dev->CreateBuffer(fmt, 321, 20, 17));
    EXPECT_EQ(0, sink.Format().sampleRate);  // a refused buffer leaves no format behind
    ASSERT_EQ(PCMOUT_OK, dev->CreateBuffer(fmt, 320, 20, 17));
    EXPECT_EQ(fmt.sampleRate, sink.Format().sampleRate);
    EXPECT_EQ(fmt.channels, sink.Format().channels);
    EXPECT_EQ(fmt.bitsPerSample, sink.Format().bitsPerSample);
    const int stop = ::eventfd(0, EFD_NONBLOCK);
    std::string written;
    for (int i = 0; i < 4; ++i) {
        std::string block(320, static_cast<char>('a' + i));
        written += block;
        ASSERT_EQ(PCMOUT_OK, dev->WriteBlock(reinterpret_cast<uint8_t *>(&block[0]), 320));
    }
    // Not playing: nothing is consumed, the wait runs out.
    EXPECT_EQ(PCMOUT_WAIT_TIMEOUT, dev->Wait(stop, 30));
    EXPECT_EQ(0u, sink.ConsumedBytes());
    // The stop descriptor ends a wait at once (asked while nothing plays, so that no room can
    // come first on a loaded machine).
    ExpectStopEndsWait(*dev, stop, 500);
    // Playing: room for a fifth block once one (20 ms) has been played. The wait ends as soon
    // as it has; its long bound only keeps a starved machine from failing the test.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(PCMOUT_OK, dev->Play());
    EXPECT_EQ(PCMOUT_WAIT_BLOCK, dev->Wait(stop, 10000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));
    EXPECT_GE(sink.ConsumedBytes(), 320u);
    EXPECT_EQ(written.substr(0, sink.ConsumedBytes()), sink.Consumed());
    uint32_t play = 0, write = 0;
    ASSERT_EQ(PCMOUT_OK, dev->GetCurrentPosition(&play, &write));
    EXPECT_EQ(1280u, write);
    EXPECT_GE(play, 320u);
    std::string block(320, 'e');
    ASSERT_EQ(PCMOUT_OK, dev->WriteBlock(reinterpret_cast<uint8_t *>(&block[0]), 320));
    ::close(stop);
    dev.reset();
    EXPECT_EQ(0, sink.OpenDevices());
    sink.FailOpen(PCMERR_OTHERAPPHASPRIO);
    EXPECT_EQ(nullptr, PcmOutCreate(guid, &rc));
    EXPECT_EQ(PCMERR_OTHERAPPHASPRIO, rc);
}

// On a hand-driven sink the device plays exactly what the moved clock allows, however late its
// waiter is scheduled, and a wait in progress sees the clock move.
TEST(PcmOut, MemoryDeviceOnAHandClockConsumesOnlyWhatTheClockWasMoved)
{
    CPcmNullSink sink("pcmout-hand-" + std::to_string(::getpid()));
    sink.DriveClockByHand();
    uint8_t guid[PCMOUT_GUID_BYTES];
    ASSERT_TRUE(PcmOutParseGuid(sink.GuidText(), guid));
    int32_t rc = -1;
    auto dev = PcmOutCreate(guid, &rc);
    ASSERT_NE(nullptr, dev);
    const SPcmOutFormat fmt = Mono8k16();
    ASSERT_EQ(PCMOUT_OK, dev->CreateBuffer(fmt, 320, 20, 17));
    std::string block(320, 'x');
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(PCMOUT_OK, dev->WriteBlock(reinterpret_cast<uint8_t *>(&block[0]), 320));
    ASSERT_EQ(PCMOUT_OK, dev->Play());
    // The clock stands still: the real time of a wait plays nothing.
    EXPECT_EQ(PCMOUT_WAIT_TIMEOUT, dev->Wait(-1, 30));
    EXPECT_EQ(0u, sink.ConsumedBytes());
    sink.AdvanceClock(10000);  // half a block
    EXPECT_EQ(PCMOUT_WAIT_TIMEOUT, dev->Wait(-1, 10));
    EXPECT_EQ(160u, sink.ConsumedBytes());
    // The rest of the block, while a wait runs.
    EPcmOutWait got = PCMOUT_WAIT_TIMEOUT;
    std::thread waiter([&] { got = dev->Wait(-1, 10000); });
    sink.AdvanceClock(10000);
    waiter.join();
    EXPECT_EQ(PCMOUT_WAIT_BLOCK, got);
    EXPECT_EQ(320u, sink.ConsumedBytes());
    uint32_t play = 0, write = 0;
    ASSERT_EQ(PCMOUT_OK, dev->GetCurrentPosition(&play, &write));
    EXPECT_EQ(320u, play);
    EXPECT_EQ(1280u, write);
    // A long step plays up to what was written, no further.
    sink.AdvanceClock(1000000);
    EXPECT_EQ(PCMOUT_WAIT_BLOCK, dev->Wait(-1, 10));
    EXPECT_EQ(1280u, sink.ConsumedBytes());
}

// ALSA's null PCM takes every write at once; the device paces it by the clock instead: a writer
// that writes whenever Wait says so gets no further ahead than the ring, the play cursor lags
// the write cursor by what is queued, and the stop descriptor still ends a wait.
TEST(PcmOut, AlsaNullDeviceIsPacedByTheClock)
{
    orxtest::TempDir dir("pcmnull");
    qvftest::UseAlsaFileConfig(dir.Path());
    {
        std::ofstream conf(dir.Path() + "/asoundrc", std::ios::app);
        conf << "pcm.!default { type null }\n";  // as a machine without sound is set up
    }
    for (const bool byName : {true, false}) {
        SCOPED_TRACE(byName ? "null" : "default");
        uint8_t guid[PCMOUT_GUID_BYTES];
        PcmOutGuidOfName("null", guid);
        int32_t rc = -1;
        std::string error;
        auto dev = PcmOutCreate(byName ? guid : nullptr, &rc, &error);
        ASSERT_NE(nullptr, dev) << PcmOutResultName(rc) << " " << error;
        // 20 ms blocks, a ring of five; four written before Play.
        ASSERT_EQ(PCMOUT_OK, dev->CreateBuffer(Mono8k16(), 320, 5, 1));
        std::string block(320, 'x');
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(PCMOUT_OK, dev->WriteBlock(reinterpret_cast<uint8_t *>(&block[0]), 320));
        uint32_t play = 99, write = 0;
        ASSERT_EQ(PCMOUT_OK, dev->GetCurrentPosition(&play, &write));
        EXPECT_EQ(0u, play);
        EXPECT_EQ(1280u, write);
        ASSERT_EQ(PCMOUT_WAIT_BLOCK, dev->Wait(-1, 10000));
        ASSERT_EQ(PCMOUT_OK, dev->WriteBlock(reinterpret_cast<uint8_t *>(&block[0]), 320));
        // Full and not playing: nothing frees room; the stop descriptor ends the wait.
        const int stop = ::eventfd(0, EFD_NONBLOCK);
        EXPECT_EQ(PCMOUT_WAIT_TIMEOUT, dev->Wait(stop, 30));
        ExpectStopEndsWait(*dev, stop, 10000);
        // Playing: each block is let in only once the clock has played one; fifteen more blocks
        // take at least their own 300 ms, however the machine schedules us.
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(PCMOUT_OK, dev->Play());
        for (int i = 0; i < 15; ++i) {
            ASSERT_EQ(PCMOUT_WAIT_BLOCK, dev->Wait(stop, 10000)) << i;
            ASSERT_EQ(PCMOUT_OK, dev->WriteBlock(reinterpret_cast<uint8_t *>(&block[0]), 320));
        }
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
        ASSERT_EQ(PCMOUT_OK, dev->GetCurrentPosition(&play, &write));
        EXPECT_EQ(0u, write);  // twenty blocks: four times round the ring
        ::close(stop);
    }
}

// A player may still run when the test that made its sink ends: the device outlives the sink,
// keeps playing (into nothing) and leaves the list with it.
TEST(PcmOut, MemoryDeviceOutlivesItsSink)
{
    std::unique_ptr<IPcmOutDevice> dev;
    uint8_t guid[PCMOUT_GUID_BYTES];
    {
        CPcmNullSink sink("pcmout-gone-" + std::to_string(::getpid()));
        ASSERT_TRUE(PcmOutParseGuid(sink.GuidText(), guid));
        int32_t rc = -1;
        dev = PcmOutCreate(guid, &rc);
        ASSERT_NE(nullptr, dev);
    }
    const SPcmOutFormat fmt = Mono8k16();
    ASSERT_EQ(PCMOUT_OK, dev->CreateBuffer(fmt, 320, 4, 1));
    std::string block(320, 'x');
    ASSERT_EQ(PCMOUT_OK, dev->WriteBlock(reinterpret_cast<uint8_t *>(&block[0]), 320));
    ASSERT_EQ(PCMOUT_OK, dev->Play());
    EXPECT_EQ(PCMOUT_WAIT_BLOCK, dev->Wait(-1, 10000));
    dev.reset();
    int32_t rc = PCMOUT_OK;
    EXPECT_EQ(nullptr, PcmOutCreate(guid, &rc));
    EXPECT_NE(PCMOUT_OK, rc);
}

}  // namespace
