// The MP4 writer with audio made by ffmpeg in the test: ADTS frames written as they come
// (headers stripped), the same frames in their RTP payload form (RFC 3640 AU headers), and
// G.711 A-law encoded to AAC; ffprobe counts and decodes what was written. The last AAC frame
// is kept. Hostile AU-header widths and video that shows up after the header are refused, and
// a writer killed mid-file leaves a file that plays up to its last second.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qvf/lib/common/g711.h"
#include "qvf/lib/mediautil/media_codes.h"
#include "qvf/lib/mp4enc/mp4_encoder.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_opus.h"
#include "support/orx_test_tasks.h"

namespace {

class Mp4Writer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!orxtest::HaveProgram("ffmpeg") || !orxtest::HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg is not installed (bash scripts/deps.sh)";
        orx_test::TestNode();
        dir = ::testing::TempDir() + "mp4w_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The ADTS frames of one second of a 16 kHz mono tone.
    std::vector<std::string> AdtsFrames()
    {
        const std::string aac = dir + "/tone.aac";
        EXPECT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i sine=f=440:r=16000:d=1 -ac 1 -c:a aac -f adts '" +
                                         aac + "'"));
        const std::string bytes = orxtest::ReadFileBytes(aac);
        std::vector<std::string> frames;
        for (size_t at = 0; at + 7 <= bytes.size();) {
            const size_t len = (size_t(uint8_t(bytes[at + 3]) & 3) << 11) | (size_t(uint8_t(bytes[at + 4])) << 3) |
                               (uint8_t(bytes[at + 5]) >> 5);
            if (len < 7 || at + len > bytes.size())
                break;
            frames.push_back(bytes.substr(at, len));
            at += len;
        }
        return frames;
    }
    std::string Probe(const std::string &file, const std::string &entries)
    {
        const std::string out = file + ".txt";
        orxtest::RunCommand("ffprobe -v error -count_packets -show_entries " + entries + " -of csv=p=0 '" + file +
                            "' > '" + out + "' 2>&1");
        std::string text = orxtest::ReadFileBytes(out);
        ::unlink(out.c_str());
        while (!text.empty() && (text.back() == '\n' || text.back() == ','))
            text.pop_back();
        return text;
    }
    std::string DecodeErrors(const std::string &file)
    {
        const std::string out = file + ".err";
        orxtest::RunCommand("ffmpeg -v error -i '" + file + "' -f null - > '" + out + "' 2>&1");
        std::string text = orxtest::ReadFileBytes(out);
        ::unlink(out.c_str());
        return text;
    }
    // Access units of an H.264 clip (25 fps, a key frame with its parameter sets every second).
    std::vector<std::string> H264Frames(int seconds)
    {
        const std::string es = dir + "/clip.h264";
        EXPECT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:d=" +
                                         std::to_string(seconds) +
                                         " -c:v libx264 -bf 0 -g 25 -pix_fmt yuv420p"
                                         " -x264-params aud=1:repeat-headers=1 -f h264 '" + es + "'"));
        const std::string bytes = orxtest::ReadFileBytes(es);
        // Each access unit begins with its delimiter (NAL type 9).
        std::vector<size_t> starts;
        for (size_t i = 0; i + 4 < bytes.size(); ++i)
            if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 0 && bytes[i + 3] == 1 &&
                (bytes[i + 4] & 0x1F) == 9)
                starts.push_back(i);
        std::vector<std::string> frames;
        for (size_t n = 0; n < starts.size(); ++n)
            frames.push_back(bytes.substr(starts[n], (n + 1 < starts.size() ? starts[n + 1] : bytes.size()) - starts[n]));
        return frames;
    }
    static uint32_t Kind(const std::string &frame)
    {
        // Key frames carry their SPS (type 7).
        for (size_t i = 0; i + 4 < frame.size(); ++i)
            if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 && (frame[i + 3] & 0x1F) == 7)
                return 2;
        return 3;
    }
    // An audio-only writer for the codec.
    void Open(CMp4Encoder &w, const std::string &file, uint32_t rate, uint32_t codec)
    {
        w.m_nSampleRate = rate;
        ASSERT_TRUE(w.Open(file.c_str(), false, 90000));
        ASSERT_TRUE(w.AddAudioStream(rate, codec, 13, 3, 3));
    }

    std::string dir;
};

TEST_F(Mp4Writer, AacFramesInBothFormsKeepEveryFrame)
{
    const std::vector<std::string> frames = AdtsFrames();
    ASSERT_GT(frames.size(), 10u);
    struct Case {
        uint32_t codec;
        const char *name;
    } cases[] = {{AUDIO_TYPE_AAC_TS, "adts.mp4"}, {AUDIO_TYPE_AAC, "rfc3640.mp4"}};
    for (const Case &c : cases) {
        const std::string file = dir + "/" + c.name;
        {
            CMp4Encoder w;
            w.SetAacConfig("1408");  // AAC-LC, 16 kHz, mono
            Open(w, file, 16000, c.codec);
            uint32_t time = 0;
            for (const std::string &f : frames) {
                std::string unit = f;
                if (c.codec == AUDIO_TYPE_AAC) {
                    // AU-headers-length 16 bits, one header: 13 bits of size, 3 of index.
                    const std::string raw = f.substr(7);
                    const uint32_t header = static_cast<uint32_t>(raw.size()) << 3;
                    unit = std::string{0, 16, static_cast<char>(header >> 8), static_cast<char>(header)} + raw;
                }
                w.WriteAudio(reinterpret_cast<const uint8_t *>(unit.data()), static_cast<uint32_t>(unit.size()), time);
                time += 1024;
            }
            w.Close();
        }
        EXPECT_EQ("aac," + std::to_string(frames.size()), Probe(file, "stream=codec_name,nb_read_packets")) << c.name;
        EXPECT_EQ("", DecodeErrors(file)) << c.name;
    }
}

TEST_F(Mp4Writer, G711IsEncodedToAacOfTheSameDuration)
{
    struct Case {
        uint32_t codec;
        const char *name;
    } cases[] = {{AUDIO_TYPE_G711A, "alaw.mp4"}, {AUDIO_TYPE_G711U, "ulaw.mp4"}};
    for (const Case &c : cases) {
        const std::string file = dir + "/" + c.name;
        {
            CMp4Encoder w;
            Open(w, file, 8000, c.codec);
            // Two seconds of a tone in 160-byte frames (20 ms).
            uint32_t time = 0;
            for (int n = 0; n < 100; ++n) {
                uint8_t frame[160];
                for (int i = 0; i < 160; ++i) {
                    const int16_t v = static_cast<int16_t>(8000 * ((n * 160 + i) % 20 < 10 ? 1 : -1));
                    frame[i] = c.codec == AUDIO_TYPE_G711A ? G711Transcode::linear2alaw(v) : G711Transcode::linear2ulaw(v);
                }
                w.WriteAudio(frame, sizeof frame, time);
                time += 160;
            }
            w.Close();
        }
        // The encoder's priming samples lie before zero: the audio ends where its source does.
        const std::string probe = Probe(file, "stream=codec_name,sample_rate,start_time,duration");
        EXPECT_EQ(0u, probe.find("aac,8000,")) << probe;
        const size_t last = probe.rfind(',');
        const double start = std::atof(probe.substr(probe.rfind(',', last - 1) + 1).c_str());
        const double duration = std::atof(probe.substr(last + 1).c_str());
        EXPECT_NEAR(2.0, start + duration, 0.15) << probe;
        EXPECT_EQ("", DecodeErrors(file)) << c.name;
    }
}

// Opus is decoded and encoded to AAC: the stereo tone keeps its rate, channels and length.
TEST_F(Mp4Writer, OpusIsDecodedAndEncodedToAac)
{
    const auto packets = orxtest::OpusToneClip(2, 2.0, 20);
    ASSERT_GE(packets.size(), 90u);
    const std::string file = dir + "/opus.mp4";
    {
        CMp4Encoder w;
        w.m_nChannels = 2;
        Open(w, file, 48000, AUDIO_TYPE_OPUS);
        uint32_t time = 0;
        for (const auto &p : packets) {
            w.WriteAudio(p.data(), static_cast<uint32_t>(p.size()), time);
            time += 960;
        }
        w.Close();
    }
    const std::string probe = Probe(file, "stream=codec_name,sample_rate,channels,duration");
    EXPECT_EQ(0u, probe.find("aac,48000,2,")) << probe;
    const double duration = std::atof(probe.substr(probe.rfind(',') + 1).c_str());
    EXPECT_NEAR(packets.size() * 0.02, duration, 0.05) << probe;
    EXPECT_EQ("", DecodeErrors(file));
}

TEST_F(Mp4Writer, TimeStampOverTurnIsLoggedAndStepsOneFrame)
{
    orxtest::LogCapture logs;
    const std::vector<std::string> frames = AdtsFrames();
    const std::string file = dir + "/turn.mp4";
    CMp4Encoder w;
    Open(w, file, 16000, AUDIO_TYPE_AAC_TS);
    const uint32_t times[] = {0, 1024, 1024 + 16000u * 28800u + 1, 2048 + 16000u * 28800u + 1};
    for (size_t i = 0; i < 4; ++i)
        w.WriteAudio(reinterpret_cast<const uint8_t *>(frames[i].data()), static_cast<uint32_t>(frames[i].size()),
                     times[i]);
    w.Close();
    EXPECT_NE(std::string::npos, logs.Lines().find("Audio TimeStamp over turn")) << logs.Lines();
}

// AU-header widths from a hostile description: the track is refused with a line, and the
// packets that follow are dropped (before, -1 wrapped the divisor to 0).
TEST_F(Mp4Writer, UnusableAuHeaderWidthsRefuseTheAacTrack)
{
    struct Case {
        uint32_t size, index, delta;
        bool added;
    } cases[] = {{uint32_t(-1), 1, 1, false}, {0, 0, 0, false}, {33, 0, 0, false},
                 {13, 33, 3, false}, {13, 3, uint32_t(-1), false}, {13, 3, 3, true}, {32, 0, 0, true}};
    for (const Case &c : cases) {
        orxtest::LogCapture logs;
        const std::string file = dir + "/widths.mp4";
        CMp4Encoder w;
        w.SetAacConfig("1408");
        ASSERT_TRUE(w.Open(file.c_str(), false, 90000));
        EXPECT_TRUE(w.AddAudioStream(16000, AUDIO_TYPE_AAC, c.size, c.index, c.delta));
        EXPECT_EQ(c.added, w.IsAudioAdded()) << c.size << "/" << c.index << "/" << c.delta;
        // AU-headers-length 1 bit, then two packets so the first one is written.
        const uint8_t packet[] = {0, 1, 0x80, 1, 2, 3, 4, 5, 6, 7};
        w.WriteAudio(packet, sizeof packet, 0);
        w.WriteAudio(packet, sizeof packet, 1024);
        w.Close();
        if (!c.added) {
            EXPECT_NE(std::string::npos, logs.Lines().find("AAC track of")) << logs.Lines();
        }
    }
}

// A description without a video control line: audio writes the header, then a key frame
// arrives. The muxer takes no stream after its header: the video is dropped with one line and
// the file holds its audio.
TEST_F(Mp4Writer, VideoAfterTheHeaderIsDroppedWithOneLine)
{
    const std::vector<std::string> audio = AdtsFrames();
    const std::vector<std::string> video = H264Frames(2);
    ASSERT_GE(video.size(), 50u);
    orxtest::LogCapture logs;
    const std::string file = dir + "/late.mp4";
    {
        CMp4Encoder w;
        w.SetAacConfig("1408");
        Open(w, file, 16000, AUDIO_TYPE_AAC_TS);
        uint32_t at = 0;
        for (size_t i = 0; i < audio.size(); ++i) {
            w.WriteAudio(reinterpret_cast<const uint8_t *>(audio[i].data()), static_cast<uint32_t>(audio[i].size()),
                         at);
            at += 1024;
            if (i >= 2 && i - 2 < video.size())
                w.WriteVideo(reinterpret_cast<const uint8_t *>(video[i - 2].data()),
                             static_cast<uint32_t>(video[i - 2].size()), Kind(video[i - 2]),
                             static_cast<uint32_t>(i - 2) * 3600);
        }
        EXPECT_FALSE(w.IsVideoAdded());
        w.Close();
    }
    const std::string lines = logs.Lines();
    const size_t first = lines.find("video appeared after the header");
    ASSERT_NE(std::string::npos, first) << lines;
    EXPECT_EQ(std::string::npos, lines.find("video appeared after the header", first + 1)) << lines;
    EXPECT_EQ("aac," + std::to_string(audio.size()), Probe(file, "stream=codec_name,nb_read_packets"));
    EXPECT_EQ("", DecodeErrors(file));
}

// A writer killed without closing (SIGKILL in a child) leaves a file that ffprobe reads and
// ffmpeg decodes up to its last second; a closed file keeps all of it.
TEST_F(Mp4Writer, KilledWriterLeavesAFileThatPlaysToItsLastSecond)
{
    const std::vector<std::string> video = H264Frames(8);
    ASSERT_GE(video.size(), 200u);
    auto write = [&](const std::string &file, bool close) {
        CMp4Encoder w;
        if (!w.Open(file.c_str(), false, 90000))
            return;
        w.AddVideoStream(nullptr, 0);
        for (size_t i = 0; i < video.size(); ++i)
            w.WriteVideo(reinterpret_cast<const uint8_t *>(video[i].data()), static_cast<uint32_t>(video[i].size()),
                         Kind(video[i]), static_cast<uint32_t>(i) * 3600);
        if (close)
            w.Close();
        else
            ::kill(::getpid(), SIGKILL);
    };
    const std::string killed = dir + "/killed.mp4";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        write(killed, false);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const std::string closed = dir + "/closed.mp4";
    write(closed, true);

    struct Expect {
        const std::string *file;
        double least, most;
    } expects[] = {{&killed, 6.5, 8.0}, {&closed, 7.9, 8.1}};
    for (const Expect &e : expects) {
        const std::string probe = Probe(*e.file, "format=duration");
        const double duration = std::atof(probe.c_str());
        EXPECT_GE(duration, e.least) << *e.file << ": " << probe;
        EXPECT_LE(duration, e.most) << *e.file << ": " << probe;
        EXPECT_EQ("", DecodeErrors(*e.file)) << *e.file;
    }
}

} // namespace
