// The PCM input layer: device numbers against the list (arecord -L and the memory sources), the
// memory source's order, wake, stall and stop, ALSA's file plug-in read byte for byte through
// the real capture path, the microphone count (arecord -l) and the stored capture endpoint.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pcmin/pcm_in.h"
#include "support/orx_test_media.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_sound.h"

namespace {

std::string Pattern(size_t bytes, int seed)
{
    std::string s(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i)
        s[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) & 0xff);
    return s;
}

int IndexOf(const std::string &name)
{
    const std::vector<SPcmInDeviceInfo> list = PcmInListDevices();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name)
            return static_cast<int>(i);
    return -1;
}

TEST(PcmIn, DeviceNumbersFollowTheListAndFallBackToTheDefault)
{
    orxtest::TempDir dir;
    qvftest::UseAlsaCaptureConfig(dir.Path());
    CPcmInMemorySource mic("orx memory mic");
    const int alsa = IndexOf("orxtestin");
    const int memory = IndexOf("orx memory mic");
    ASSERT_GE(alsa, 0);
    ASSERT_GT(memory, alsa);  // ALSA's devices first, as arecord -L lists them
    EXPECT_NE(std::string::npos, orxtest::ShellOutput("ALSA_CONFIG_PATH=" + std::string(::getenv("ALSA_CONFIG_PATH")) +
                                                      " arecord -L").find("orxtestin"));
    const std::vector<SPcmInDeviceInfo> list = PcmInListDevices();
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].name, PcmInDeviceName(static_cast<int32_t>(i))) << i;
    EXPECT_EQ("default", PcmInDeviceName(memory + 1));
    EXPECT_EQ("default", PcmInDeviceName(-3));
}

// Only microphones are listed: never ALSA's null device or a PCM that stands on the default or
// a sound server; "default" leads, once, only where a card's PCM stands behind it.
TEST(PcmIn, OnlyMicrophonesAreListed)
{
    using List = std::vector<SPcmInDeviceInfo>;
    auto names = [](const List &list) {
        std::string out;
        for (const SPcmInDeviceInfo &d : list)
            out += (out.empty() ? "" : "|") + d.name;
        return out;
    };
    const SPcmInDeviceInfo null{"null", "Discard all samples"}, def{"default", "Playback/recording through PulseAudio"},
        pulse{"pulse", "PulseAudio Sound Server"}, up{"upmix", "Plugin for channel upmix"},
        hw{"hw:CARD=PCH,DEV=0", "HDA Intel PCH"}, sys{"sysdefault:CARD=PCH", "HDA Intel PCH"},
        test{"orxtestin", "orx test microphone"};
    struct Case {
        const char *name;
        List pcms;
        std::string want;
    } cases[] = {
        {"no card", {null}, ""},
        {"a sound server without a card", {null, def, pulse, up}, ""},
        {"a test's PCM only", {null, test}, "orxtestin"},
        {"a card", {null, def, pulse, hw, sys}, "default|hw:CARD=PCH,DEV=0|sysdefault:CARD=PCH"},
        {"a card without a default hint", {null, hw, test}, "default|hw:CARD=PCH,DEV=0|orxtestin"},
    };
    for (const Case &c : cases) {
        const List got = PcmInMicrophonesOf(c.pcms);
        EXPECT_EQ(c.want, names(got)) << c.name;
        if (!got.empty() && got[0].name == "default")
            EXPECT_EQ(c.pcms[1].name == "default" ? def.description : std::string("Default capture device"),
                      got[0].description)
                << c.name;
    }

    // This machine's own list: no null device, and the default only in front of a card.
    orxtest::TempDir dir;
    qvftest::UseAlsaCaptureConfig(dir.Path());
    const std::string pcms = orxtest::ShellOutput("ALSA_CONFIG_PATH=" + std::string(::getenv("ALSA_CONFIG_PATH")) +
                                                  " arecord -L 2>/dev/null");
    const bool card = pcms.find("CARD=") != std::string::npos;
    const List list = PcmInListDevices();
    EXPECT_EQ(-1, IndexOf("null"));
    EXPECT_EQ(card ? 0 : -1, IndexOf("default"));
    EXPECT_EQ(card ? 1 : 0, std::count_if(list.begin(), list.end(), [](const SPcmInDeviceInfo &d) { return d.name == "default"; }));
    EXPECT_GE(IndexOf("orxtestin"), 0);
}

// The microphone count: the card devices with a capture stream (arecord -l's lines) plus the
// memory sources; with the cards left out, the memory sources alone, 0 without any. The
// configuration's own PCMs (arecord -L's test PCM) are no card devices and are not counted.
TEST(PcmIn, TheMicrophoneCountIsTheCardsCaptureDevicesAndTheMemorySources)
{
    orxtest::TempDir dir;
    qvftest::UseAlsaCaptureConfig(dir.Path());
    const std::string listed = orxtest::ShellOutput("arecord -l 2>/dev/null");
    int cards = 0;
    for (size_t at = 0; (at = listed.find("card ", at)) != std::string::npos; at += 5)
        cards += at == 0 || listed[at - 1] == '\n';
    EXPECT_EQ(cards, PcmInCountCaptureDevices()) << listed;
    PcmInLeaveOutCards(true);
    EXPECT_EQ(0, PcmInCountCaptureDevices());
    {
        CPcmInMemorySource a("orx count a"), b("orx count b");
        EXPECT_EQ(2, PcmInCountCaptureDevices());
        PcmInLeaveOutCards(false);
        EXPECT_EQ(cards + 2, PcmInCountCaptureDevices());
        PcmInLeaveOutCards(true);
    }
    EXPECT_EQ(0, PcmInCountCaptureDevices());
    PcmInLeaveOutCards(false);
}

TEST(PcmIn, MemorySourceDeliversPushedBytesInOrderAndWakesForStallAndStop)
{
    CPcmInMemorySource mic("orx memory mic");
    int rc = 1;
    std::unique_ptr<IPcmInDevice> dev = PcmInOpenName("orx memory mic", &rc);
    ASSERT_TRUE(dev);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(1, mic.OpenDevices());
    SPcmInFormat f;
    f.channels = 1;
    f.sampleRate = 16000;
    f.bitsPerSample = 16;
    EXPECT_EQ(-EINVAL, dev->Configure(f, 641, 8));  // not whole sample frames
    ASSERT_EQ(0, dev->Configure(f, 640, 8));
    const std::string early = Pattern(640, 9);
    mic.Push(early.data(), early.size());  // nobody captures yet: dropped
    ASSERT_EQ(0, dev->Start());
    const int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    EXPECT_EQ(PCMIN_WAIT_TIMEOUT, dev->Wait(stop, 0));
    const std::string data = Pattern(1600, 1);
    mic.Push(data.data(), 1000);
    mic.Push(data.data() + 1000, 600);
    EXPECT_EQ(PCMIN_WAIT_DATA, dev->Wait(stop, 5000));
    EXPECT_EQ(1600, dev->Available());
    std::string got(1280, '\0');
    ASSERT_EQ(1280, dev->Read(reinterpret_cast<uint8_t *>(&got[0]), 1280));
    EXPECT_EQ(data.substr(0, 1280), got);
    EXPECT_EQ(-EAGAIN, dev->Read(reinterpret_cast<uint8_t *>(&got[0]), 640));
    // Less than a period waits; a stall ends the wait as timed out, the stop request as stopped.
    mic.Stall();
    EXPECT_EQ(PCMIN_WAIT_TIMEOUT, dev->Wait(stop, 5000));
    const uint64_t one = 1;
    ASSERT_EQ(8, ::write(stop, &one, sizeof one));
    EXPECT_EQ(PCMIN_WAIT_STOP, dev->Wait(stop, 5000));
    EXPECT_EQ(0, dev->Stop());
    EXPECT_EQ(0, dev->Available());
    mic.FailOpen(-EBUSY);
    EXPECT_FALSE(PcmInOpenName("orx memory mic", &rc));
    EXPECT_EQ(-EBUSY, rc);
    dev.reset();
    EXPECT_EQ(0, mic.OpenDevices());
    ::close(stop);
}

// A chain may stop its device after the test destroyed the source (its capture start failed
// and the test gave up): the device stays sound and reads nothing more.
TEST(PcmIn, ADeviceOutlivesItsMemorySource)
{
    int rc = 1;
    std::unique_ptr<IPcmInDevice> dev;
    SPcmInFormat f;
    f.channels = 1;
    f.sampleRate = 16000;
    f.bitsPerSample = 16;
    {
        CPcmInMemorySource mic("orx memory mic");
        dev = PcmInOpenName("orx memory mic", &rc);
        ASSERT_TRUE(dev);
        ASSERT_EQ(0, dev->Configure(f, 640, 8));
        ASSERT_EQ(0, dev->Start());
        const std::string data = Pattern(320, 3);
        mic.Push(data.data(), data.size());
    }
    EXPECT_EQ(-1, IndexOf("orx memory mic"));
    EXPECT_EQ(PCMIN_WAIT_TIMEOUT, dev->Wait(-1, 0));
    EXPECT_EQ(320, dev->Available());
    EXPECT_EQ(0, dev->Stop());
    EXPECT_EQ(0, dev->Available());
    EXPECT_EQ(0, dev->Start());
    dev.reset();
}

// The file comes in byte for byte through snd_pcm_open, hw and sw parameters, poll and readi.
TEST(PcmIn, AlsaFilePluginIsReadByteForByte)
{
    orxtest::TempDir dir;
    qvftest::UseAlsaCaptureConfig(dir.Path());
    const std::string file = Pattern(48000, 3);
    std::ofstream(dir / "in.raw", std::ios::binary) << file;
    int rc = 1;
    std::string text;
    EXPECT_FALSE(PcmInOpenName("no_such_pcm", &rc, &text));
    EXPECT_LT(rc, 0);
    EXPECT_FALSE(text.empty());
    std::unique_ptr<IPcmInDevice> dev = PcmInOpenName("orxtestin", &rc);
    ASSERT_TRUE(dev) << rc;
    SPcmInFormat f;
    f.channels = 2;
    f.sampleRate = 16000;
    f.bitsPerSample = 16;
    ASSERT_EQ(0, dev->Configure(f, 3840, 8));
    ASSERT_EQ(0, dev->Start());
    std::string got;
    while (got.size() < file.size()) {
        ASSERT_EQ(PCMIN_WAIT_DATA, dev->Wait(-1, 5000));
        const int64_t avail = dev->Available();
        ASSERT_GE(avail, 0);
        for (int64_t i = 0; i < avail / 3840; ++i) {
            std::string period(3840, '\0');
            ASSERT_EQ(3840, dev->Read(reinterpret_cast<uint8_t *>(&period[0]), 3840));
            got += period;
        }
    }
    EXPECT_EQ(file, got.substr(0, file.size()));
    EXPECT_EQ(0, dev->Stop());
}

TEST(PcmIn, StoredEndpointStandsInWithoutACardAndCanBeAbsent)
{
    PcmInUseStoredEndpoint(true);
    PcmInSetStoredEndpoint(true, 0.25, true);
    double level = 0;
    bool mute = false;
    ASSERT_TRUE(PcmInGetCaptureLevel(&level));
    EXPECT_DOUBLE_EQ(0.25, level);
    ASSERT_TRUE(PcmInGetCaptureMute(&mute));
    EXPECT_TRUE(mute);
    EXPECT_TRUE(PcmInSetCaptureLevel(1.5));  // kept within 0..1
    EXPECT_TRUE(PcmInGetCaptureLevel(&level));
    EXPECT_DOUBLE_EQ(1.0, level);
    PcmInSetStoredEndpoint(false, 0.5, false);
    EXPECT_FALSE(PcmInGetCaptureLevel(&level));
    EXPECT_FALSE(PcmInSetCaptureMute(false));
    EXPECT_DOUBLE_EQ(1.0, level);
}

}  // namespace

TEST(PcmInEndpoint, ADevicesCaptureLevelIsItsCardsAndMemorySourcesShareTheStoredOne)
{
    struct Case {
        const char *device, *mixer;
    } cases[] = {
        {"sysdefault:CARD=PCH", "hw:CARD=PCH"},
        {"hw:CARD=Mic,DEV=0", "hw:CARD=Mic"},
        {"plughw:1,0", "hw:1"},
        {"hw:2", "hw:2"},
        {"default", "default"},
        {"pulse", "default"},
        {"hw:CARDX", "default"},
        {"court-mic", "default"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PcmInMixerOfDevice(c.device), c.mixer) << c.device;

    PcmInUseStoredEndpoint(true);
    PcmInSetStoredEndpoint(true, 0.25, false);
    double level = 0;
    EXPECT_TRUE(PcmInSetDeviceCaptureLevel("hw:CARD=Mic,DEV=0", 0.75));
    EXPECT_TRUE(PcmInGetDeviceCaptureLevel("court-mic", &level));
    EXPECT_DOUBLE_EQ(level, 0.75);
    PcmInSetStoredEndpoint(true, 1.0, false);
}
