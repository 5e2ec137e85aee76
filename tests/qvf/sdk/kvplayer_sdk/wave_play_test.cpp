// The SDK's wave-file playing through ALSA's file device (the default PCM of this process writes
// raw bytes into a file of the test): wave files made by sox play their exact samples once or in
// a loop, a new call stops the sound that plays, and broken or lying files are refused before
// any device is opened.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include "support/orx_test_media.h"
#include "support/orx_test_workroot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

long FileSize(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::string Le32(uint32_t v)
{
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}

std::string Le16(uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }

std::string Chunk(const std::string &id, const std::string &body, uint32_t lie = 0)
{
    std::string c = id + Le32(lie ? lie : static_cast<uint32_t>(body.size())) + body;
    if (body.size() % 2)
        c += '\0';
    return c;
}

struct Fmt {
    uint16_t tag = 1, channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    int alignDelta = 0, rateDelta = 0;
    std::string Body() const
    {
        const uint16_t align = static_cast<uint16_t>(channels * bits / 8 + alignDelta);
        return Le16(tag) + Le16(channels) + Le32(rate) + Le32(align * rate + rateDelta) + Le16(align) + Le16(bits);
    }
};

std::string Riff(const std::string &chunks, uint32_t lie = 0)
{
    return "RIFF" + Le32(lie ? lie : static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

// Every case of a test runs in a process of its own: ALSA reads this configuration once.
class WavePlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        out = dir / "out.raw";
        std::ofstream conf(dir / "asoundrc");
        conf << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" << out << "\"\n  format \"raw\"\n}\n";
        conf.close();
        ::setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + dir / "asoundrc").c_str(), 1);
    }
    // A sox tone of the given form, and its samples as sox reads them.
    void MakeTone(const std::string &name, const std::string &form, double seconds, std::string &samples)
    {
        const std::string wav = dir / name;
        ASSERT_EQ(0, orxtest::RunCommand("sox -q -n " + form + " '" + wav + "' synth " + std::to_string(seconds) +
                                         " sine 300-900"));
        ASSERT_EQ(0, orxtest::RunCommand("sox -q '" + wav + "' -t raw '" + wav + ".raw'"));
        samples = ReadFile(wav + ".raw");
        ASSERT_FALSE(samples.empty());
    }

    orxtest::TempDir dir{"wave_play"};
    std::string out;
    CKvPlayerSdk sdk;
};

TEST_F(WavePlay, ASynchronousCallPlaysTheExactSamplesOnce)
{
    struct Form {
        const char *args;
        char silence;
    } forms[] = {
        {"-r 8000 -c 1 -b 16 -e signed", 0},
        {"-r 22050 -c 2 -b 8 -e unsigned", '\x80'},
        // sox writes the extensible form for more than 16 bits.
        {"-r 48000 -c 2 -b 24 -e signed", 0},
    };
    int n = 0;
    for (const Form &f : forms) {
        SCOPED_TRACE(f.args);
        std::string samples;
        MakeTone("tone" + std::to_string(n++) + ".wav", f.args, 0.15, samples);
        ::unlink(out.c_str());
        ASSERT_TRUE(sdk.PlayWaveFile((dir / "tone" + std::to_string(n - 1) + ".wav").c_str(), false, false));
        // The device is closed when the call returns: everything written is in the file.
        const std::string played = ReadFile(out);
        ASSERT_GE(played.size(), samples.size());
        EXPECT_TRUE(played.compare(0, samples.size(), samples) == 0);
        // Only the silence that fills the last block follows (a block is 20 ms).
        EXPECT_LT(played.size() - samples.size(), samples.size() / 7);
        EXPECT_EQ(played.find_first_not_of(f.silence, samples.size()), std::string::npos);
    }
}

TEST_F(WavePlay, OddChunksBeforeTheDataAreSkippedAndTheDataIsCutToWholeFrames)
{
    // A LIST chunk of odd length (with its pad byte), then 5 bytes of 16-bit stereo: one frame.
    Fmt fmt;
    fmt.channels = 2;
    const std::string file = Riff(Chunk("fmt ", fmt.Body()) + Chunk("LIST", "abc") + Chunk("data", "\x01\x02\x03\x04\x05"));
    WriteFile(dir / "odd.wav", file);
    ASSERT_TRUE(sdk.PlayWaveFile((dir / "odd.wav").c_str(), false, false));
    const std::string played = ReadFile(out);
    ASSERT_GE(played.size(), 4u);
    EXPECT_EQ(played.substr(0, 4), "\x01\x02\x03\x04");
    EXPECT_EQ(played.find_first_not_of('\0', 4), std::string::npos);
}

TEST_F(WavePlay, ALoopRepeatsTheSamplesUntilTheNextCallStopsIt)
{
    std::string samples;
    MakeTone("loop.wav", "-r 16000 -c 1 -b 16 -e signed", 0.05, samples);
    // Looping never blocks, with or without the async flag.
    ASSERT_TRUE(sdk.PlayWaveFile((dir / "loop.wav").c_str(), false, true));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (FileSize(out) < static_cast<long>(samples.size() * 3) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(sdk.PlayWaveFile(nullptr, false, false)); // stops, and the device is closed
    const std::string played = ReadFile(out);
    ASSERT_GE(played.size(), samples.size() * 3);
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], samples[i % samples.size()]) << "at byte " << i;
    // Nothing plays any more.
    EXPECT_EQ(FileSize(out), static_cast<long>(played.size()));
}

TEST_F(WavePlay, ANewCallStopsTheSoundThatPlays)
{
    std::string loopSamples, shortSamples;
    MakeTone("loop.wav", "-r 8000 -c 1 -b 16 -e signed", 0.05, loopSamples);
    MakeTone("short.wav", "-r 8000 -c 1 -b 16 -e signed", 0.05, shortSamples);
    for (size_t i = 0; i < loopSamples.size(); ++i)
        loopSamples[i] = static_cast<char>(loopSamples[i] | 1); // no sample of it is silence
    WriteFile(dir / "loop.raw", loopSamples);
    ASSERT_EQ(0, orxtest::RunCommand("sox -q -t raw -r 8000 -c 1 -b 16 -e signed '" + dir / "loop.raw" + "' '" +
                                     dir / "loop.wav" + "'"));
    ASSERT_TRUE(sdk.PlayWaveFile((dir / "loop.wav").c_str(), true, true));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (FileSize(out) < static_cast<long>(loopSamples.size()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop is stopped before the new sound opens the device (the file starts again): had it
    // gone on, its samples would follow the new sound's.
    ASSERT_TRUE(sdk.PlayWaveFile((dir / "short.wav").c_str(), false, false));
    const std::string played = ReadFile(out);
    ASSERT_GE(played.size(), shortSamples.size());
    EXPECT_TRUE(played.compare(0, shortSamples.size(), shortSamples) == 0);
    EXPECT_EQ(played.find_first_not_of('\0', shortSamples.size()), std::string::npos);
}

TEST_F(WavePlay, BrokenAndLyingFilesAreRefusedBeforeAnyDeviceOpens)
{
    const std::string pcm(64, '\x11');
    const std::string good = Riff(Chunk("fmt ", Fmt().Body()) + Chunk("data", pcm));
    Fmt floatTag, noChannels, nineChannels, twelveBits, lowRate, badAlign, badRate;
    floatTag.tag = 3;
    noChannels.channels = 0;
    nineChannels.channels = 9;
    twelveBits.bits = 12;
    lowRate.rate = 999;
    badAlign.alignDelta = 2;
    badRate.rateDelta = 1;
    std::string extensible = Fmt().Body();
    extensible.replace(0, 2, Le16(0xFFFE));
    extensible += Le16(22) + Le16(16) + Le32(4) + std::string(16, '\x07'); // a sub-format that is not PCM
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "hello, this is not a sound at all"},
        {"head only", good.substr(0, 11)},
        {"cut in the format", good.substr(0, 30)},
        {"cut in the data", good.substr(0, good.size() - 10)},
        {"RIFF size past the end", Riff(Chunk("fmt ", Fmt().Body()) + Chunk("data", pcm), 4000)},
        {"RIFF size too small for WAVE", Riff("", 2)},
        {"data size past the RIFF", Riff(Chunk("fmt ", Fmt().Body()) + Chunk("data", pcm, 0x7FFFFFF0))},
        {"huge format size", Riff(Chunk("fmt ", Fmt().Body(), 0xFFFFFFFF) + Chunk("data", pcm))},
        {"short format", Riff(Chunk("fmt ", Fmt().Body().substr(0, 12)) + Chunk("data", pcm))},
        {"two formats", Riff(Chunk("fmt ", Fmt().Body()) + Chunk("fmt ", Fmt().Body()) + Chunk("data", pcm))},
        {"float", Riff(Chunk("fmt ", floatTag.Body()) + Chunk("data", pcm))},
        {"extensible not PCM", Riff(Chunk("fmt ", extensible) + Chunk("data", pcm))},
        {"no channels", Riff(Chunk("fmt ", noChannels.Body()) + Chunk("data", pcm))},
        {"nine channels", Riff(Chunk("fmt ", nineChannels.Body()) + Chunk("data", pcm))},
        {"12 bits", Riff(Chunk("fmt ", twelveBits.Body()) + Chunk("data", pcm))},
        {"999 Hz", Riff(Chunk("fmt ", lowRate.Body()) + Chunk("data", pcm))},
        {"lying block alignment", Riff(Chunk("fmt ", badAlign.Body()) + Chunk("data", pcm))},
        {"lying byte rate", Riff(Chunk("fmt ", badRate.Body()) + Chunk("data", pcm))},
        {"data before the format", Riff(Chunk("data", pcm) + Chunk("fmt ", Fmt().Body()))},
        {"no data", Riff(Chunk("fmt ", Fmt().Body()) + Chunk("LIST", "abcd"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "bad.wav", c.bytes);
        for (bool async : {false, true})
            EXPECT_FALSE(sdk.PlayWaveFile((dir / "bad.wav").c_str(), async, false));
    }
    EXPECT_FALSE(sdk.PlayWaveFile((dir / "missing.wav").c_str(), false, false));
    EXPECT_FALSE(sdk.PlayWaveFile(dir.Path().c_str(), false, false)); // a folder
    EXPECT_FALSE(sdk.PlayWaveFile("/dev/zero", true, false));        // not a regular file
    EXPECT_EQ(FileSize(out), -1) << "a device was opened";
    // The same file whole plays.
    WriteFile(dir / "good.wav", good);
    EXPECT_TRUE(sdk.PlayWaveFile((dir / "good.wav").c_str(), false, false));
    EXPECT_EQ(ReadFile(out).substr(0, pcm.size()), pcm);
}

} // namespace
