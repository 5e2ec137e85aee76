// The MP4 reader on files that ffmpeg makes in the test: continuation parts up to the first
// gap, decode order and time stamps on the reader's clocks against ffprobe, what the media
// information says per codec, seeking across parts, a packet larger than the staging buffer,
// and a file that cannot be opened.
#include "qvf/plugin/fileplay/media_product/local_mp4_product.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qvf/lib/common/public_function.h"
#include "qvf/plugin/fileplay/media_product/product_factory.h"
#include "support/orx_test_media.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_fileplay.h"

using namespace fileplaytest;

namespace {

// The fixture gives these same two values to the reader and to the collector, so a change here
// keeps both sides in step.
const uint32_t kVideoHeadRoom = 40;
const uint32_t kAudioHeadRoom = 64;

// H.264 with B-frames 160x120 at 25 fps, AAC 44.1 kHz mono with a tone, and a subtitle track.
bool MakeClip(const std::string &path, double seconds, int tone, const std::string &video = "-c:v libx264 -bf 2 -g 25")
{
    // The doubled backslashes leave \n for the shell's printf, which turns it into line ends. The
    // path goes to the shell without quotes, so it must hold no spaces.
    const std::string srt = path + ".srt";
    if (orxtest::RunCommand("printf '1\\n00:00:00,000 --> 00:00:00,500\\nhi\\n' > " + srt) != 0)
        return false;
    std::ostringstream cmd;
    // The maps fix the stream order: 0 video, 1 sound, 2 subtitles. The duration stands after the
    // inputs and so limits the output; the picture and tone sources would otherwise never end.
    cmd << "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=frequency=" << tone
        << ":sample_rate=44100 -i " << srt << " -t " << seconds << " -map 0 -map 1 -map 2 " << video
        << " -pix_fmt yuv420p -c:a aac -c:s mov_text " << path;
    return orxtest::RunCommand(cmd.str()) == 0;
}

// What ffprobe says of the video and audio packets of a file, on the reader's clocks.
struct Expected {
    uint32_t type;  // 0 audio, 1 key video, 3 other video
    // One second is 90000 here for video, but the sample rate (44100, say) for audio, so stamps of
    // the two kinds cannot be compared directly.
    uint32_t ts;
    uint32_t size;
};

// Splits one compact line such as "packet|stream_index=0|size=812" at the bars. The leading
// section name has no equals sign and is dropped, and a repeated key keeps its last value.
std::map<std::string, std::string> Fields(const std::string &line)
{
    std::map<std::string, std::string> out;
    std::istringstream in(line);
    std::string kv;
    while (std::getline(in, kv, '|')) {
        size_t eq = kv.find('=');
        if (eq != std::string::npos)
            out[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    return out;
}

// Runs ffprobe twice: first for the kind and time base of the streams, then for the packets in
// file order. The times are converted after all packets are in, because the shift they share
// depends on the first packet of both streams.
std::vector<Expected> Probe(const std::string &path, uint32_t audioRate)
{
    std::map<int, std::string> kind;
    std::map<int, AVRational> base;
    std::istringstream streams(orxtest::ShellOutput("ffprobe -v error -show_entries stream=index,codec_type,time_base -of compact " + path));
    std::string line;
    while (std::getline(streams, line)) {
        auto f = Fields(line);
        if (f.count("index") == 0)
            continue;
        int index = std::stoi(f["index"]);
        kind[index] = f["codec_type"];
        // A time base that cannot be parsed stays at 1/1, which also keeps the denominator from
        // being zero.
        int num = 1, den = 1;
        std::sscanf(f["time_base"].c_str(), "%d/%d", &num, &den);
        base[index] = AVRational{num, den};
    }
    struct Raw {
        int index;
        int64_t t;
        uint32_t size;
        bool key;
    };
    std::vector<Raw> raws;
    // Start of each stream in microseconds, a unit both streams can be compared in whatever their
    // time bases.
    std::map<int, int64_t> firstUs;
    std::istringstream packets(
        orxtest::ShellOutput("ffprobe -v error -show_entries packet=stream_index,pts,dts,size,flags -of compact " + path));
    while (std::getline(packets, line)) {
        auto f = Fields(line);
        if (f.count("stream_index") == 0)
            continue;
        int index = std::stoi(f["stream_index"]);
        // Subtitle packets leave here, before they can enter the list or influence the common
        // start time.
        if (kind[index] != "video" && kind[index] != "audio")
            continue;
        const bool video = kind[index] == "video";
        // With B-frames the presentation times of video jump back and forth in file order, while
        // decode times rise; so video is expected by dts and audio by pts.
        int64_t t = std::stoll(video ? f["dts"] : f["pts"]);
        // Set by the first packet of a stream and then left alone. It uses dts for audio too,
        // although audio stamps come from pts.
        if (!firstUs.count(index))
            firstUs[index] = av_rescale_q(std::stoll(f["dts"]), base[index], AVRational{1, AV_TIME_BASE});
        raws.push_back(Raw{index, t, static_cast<uint32_t>(std::stoul(f["size"])), f["flags"][0] == 'K'});
    }
    // Starting from 0 means that only a negative start shifts anything; a file that starts later
    // than 0 keeps its times.
    int64_t first = 0;
    for (auto &kv : firstUs)
        first = std::min(first, kv.second);
    std::vector<Expected> out;
    for (const Raw &r : raws) {
        const bool video = kind[r.index] == "video";
        const AVRational clock{1, video ? 90000 : static_cast<int>(audioRate)};
        // A first video dts of -80000 microseconds would add 7200 ticks to video and 3528 to audio
        // at 44100. The time and the shift are rounded separately, and the tests compare ticks
        // exactly, so folding them into one conversion could move a stamp by one.
        int64_t ts = av_rescale_q(r.t, base[r.index], clock) + av_rescale_q(-first, AVRational{1, AV_TIME_BASE}, clock);
        out.push_back(Expected{video ? (r.key ? 1u : 3u) : 0u, static_cast<uint32_t>(ts), r.size});
    }
    return out;
}

// The product needs 64 bits: in 32 it would wrap after about 47 seconds of video. The division
// drops the fraction of a millisecond.
uint32_t Ms(const Expected &e, uint32_t audioRate)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(e.ts) * 1000 / (e.type ? 90000 : audioRate));
}

// Reads everything; the number of Read calls that answered 1.
int ReadAll(CMp4Product &reader, int cap = 100000)
{
    // The cap ends the loop for a reader that never answers 0, so that such a reader fails its
    // test instead of hanging it. The call that ends the reading is not counted.
    int ones = 0;
    while (cap-- > 0 && reader.Read() == 1)
        ++ones;
    return ones;
}

class Mp4Reader : public ::testing::Test {
protected:
    // Callback and head room are set before Open. Nothing is asserted here, because the test with
    // unreadable files comes through this helper too and judges the reader by what it reports
    // afterwards.
    std::unique_ptr<CMp4Product> Open(const std::string &path, CProductMediaInfo &info)
    {
        std::unique_ptr<CMp4Product> reader(new CMp4Product(COrxString(path.c_str())));
        reader->SetCallback(&collector);
        reader->SetHeadRoom(kVideoHeadRoom, kAudioHeadRoom);
        reader->Open(info);
        return reader;
    }

    orxtest::TempDir dir{"mp4reader"};
    // A fixture member outlives the readers, which are locals of the test bodies, so the pointer
    // given to SetCallback stays valid for as long as they exist.
    CCollector collector{kVideoHeadRoom, kAudioHeadRoom};
};

} // namespace

TEST_F(Mp4Reader, ContinuationPartsPlayAsOneStreamInDecodeOrderUpToTheFirstGap)
{
    ASSERT_TRUE(MakeClip(dir / "rec.mp4", 2.0, 440));
    ASSERT_TRUE(MakeClip(dir / "rec_part1.mp4", 1.0, 880));
    ASSERT_TRUE(MakeClip(dir / "rec_part3.mp4", 1.0, 660));  // after the gap: never played
    CProductMediaInfo info;
    auto reader = Open(dir / "rec.mp4", info);
    EXPECT_EQ(2u, reader->GetSegmentCount());
    EXPECT_EQ(1u, info.m_nVideoType);
    EXPECT_EQ(90000u, info.m_nVideoClockRate);
    EXPECT_EQ(1u, info.m_nAudioType);
    EXPECT_EQ(44100u, info.m_nAudioSampleRate);
    EXPECT_EQ(1u, info.m_nChannels);
    EXPECT_DOUBLE_EQ(25.0, info.m_dFrameRate);
    const int64_t d0 = CPublicFunction::GetMp4Duration((dir / "rec.mp4").c_str());
    const int64_t d1 = CPublicFunction::GetMp4Duration((dir / "rec_part1.mp4").c_str());
    // The milliseconds are added before the division, so fractions of both parts count: 1600 and
    // 1600 give 3 seconds, where dividing first would give 2.
    EXPECT_EQ(static_cast<uint32_t>((d0 + d1) / 1000), reader->GetDuration());
    ASSERT_NE(nullptr, reader->GetCodecContext());

    ReadAll(*reader);
    EXPECT_EQ(0, reader->Read());  // the end stays the end

    std::vector<Expected> want = Probe(dir / "rec.mp4", 44100);
    // Index of the first item that belongs to the second part; the last check needs it.
    const size_t first = want.size();
    const uint32_t offsetMs = Ms(want.back(), 44100);  // the last packet time of part 0
    for (Expected e : Probe(dir / "rec_part1.mp4", 44100)) {
        // The offset passes through whole milliseconds and back to each clock: 1950 ms moves a
        // video stamp by 175500 and an audio stamp by 85995. A direct conversion between ticks
        // could differ slightly and break the exact comparison below.
        e.ts += static_cast<uint32_t>(static_cast<uint64_t>(offsetMs) * (e.type ? 90000 : 44100) / 1000);
        want.push_back(e);
    }
    // This must stop the test on a mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(want.size(), collector.items.size());  // no subtitle packet among them
    uint32_t lastVideoTs = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(want[i].type, collector.items[i].type);
        EXPECT_EQ(want[i].ts, collector.items[i].ts);
        EXPECT_EQ(want[i].size, collector.items[i].payload.size());
        if (collector.items[i].type != 0) {
            // Zero stands for "no video stamp yet", so the check begins once a video stamp other
            // than 0 has been seen.
            if (lastVideoTs != 0) {
                EXPECT_GT(collector.items[i].ts, lastVideoTs);  // decode order: rising
            }
            lastVideoTs = collector.items[i].ts;
        }
    }
    // The second part starts where the first ended.
    EXPECT_NEAR(static_cast<double>(d0), collector.items[first].ts * 1000.0 / (collector.items[first].type ? 90000 : 44100),
                150.0);
}

TEST_F(Mp4Reader, MediaInformationFollowsTheCodecs)
{
    ASSERT_TRUE(MakeClip(dir / "hevc.mp4", 0.5, 440, "-c:v libx265 -x265-params log-level=error"));
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=22050 -ac 2 -t 0.5 -c:a aac " +
                                     (dir / "SOUND.MP4")));
    // The sound-only file has its extension in capitals, so the same table also shows that the
    // kind is found regardless of case. Without video, the type, the clock and the codec context
    // are all expected to be absent.
    struct Case {
        const char *file;
        uint32_t videoType, clock, audioRate, channels;
        bool context;
    } cases[] = {
        {"hevc.mp4", 10, 90000, 44100, 1, true},
        {"SOUND.MP4", 0, 0, 22050, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(PRODUCT_MP4, GetProductKind(COrxString(c.file)));
        // The collector is shared by both rounds; items left from the first file would spoil the
        // count for the second.
        collector.items.clear();
        CProductMediaInfo info;
        auto reader = Open(dir / c.file, info);
        EXPECT_EQ(c.videoType, info.m_nVideoType);
        EXPECT_EQ(c.clock, info.m_nVideoClockRate);
        EXPECT_EQ(1u, info.m_nAudioType);
        EXPECT_EQ(c.audioRate, info.m_nAudioSampleRate);
        EXPECT_EQ(c.channels, info.m_nChannels);
        EXPECT_EQ(c.context, reader->GetCodecContext() != nullptr);
        ReadAll(*reader);
        std::vector<Expected> want = Probe(dir / c.file, c.audioRate);
        ASSERT_EQ(want.size(), collector.items.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(want[i].type, collector.items[i].type) << i;
            EXPECT_EQ(want[i].ts, collector.items[i].ts) << i;
        }
    }
}

TEST_F(Mp4Reader, SeekingIntoTheSecondPartReopensItWithTheFirstPartsDuration)
{
    ASSERT_TRUE(MakeClip(dir / "rec.mp4", 2.0, 440));
    ASSERT_TRUE(MakeClip(dir / "rec_part1.mp4", 2.0, 880));
    CProductMediaInfo info;
    auto reader = Open(dir / "rec.mp4", info);
    // In milliseconds, whereas GetDuration and Seek work in whole seconds.
    const uint32_t d0 = static_cast<uint32_t>(CPublicFunction::GetMp4Duration((dir / "rec.mp4").c_str()));
    ASSERT_EQ(4u, reader->GetDuration());
    reader->Read();
    ASSERT_FALSE(collector.items.empty());
    // Below 90000 is within the first second for video, or about 2.04 seconds for audio.
    EXPECT_LT(collector.items[0].ts, 90000u);

    // At or beyond the total: nothing changes.
    collector.items.clear();
    reader->Seek(4);
    reader->Read();
    EXPECT_EQ(0u, reader->GetCurrentSegment());
    ASSERT_FALSE(collector.items.empty());
    EXPECT_LT(collector.items[0].ts, 90000u * 1);

    // Three seconds: one second into the second part.
    collector.items.clear();
    // The clips have a key frame at least every 25 pictures, one second at 25 fps, so a target on
    // a whole second can be met within the 150 ms allowed below.
    reader->Seek(3);
    EXPECT_EQ(1u, reader->GetCurrentSegment());
    EXPECT_EQ(d0, reader->GetSegmentOffsetMs());
    reader->Read();
    reader->Read();
    ASSERT_FALSE(collector.items.empty());
    for (const Item &it : collector.items) {
        const double ms = it.ts * 1000.0 / (it.type ? 90000 : 44100);
        // Stamps count from the start of the whole recording: with a first part of 2020 ms, items
        // near 3020 ms are expected, not near 1000.
        EXPECT_NEAR(d0 + 1000.0, ms, 150.0);
    }
    // And back into the first.
    collector.items.clear();
    reader->Seek(1);
    // Going back must also take the first part's duration out of the offset, or the stamps below
    // would lie about two seconds too late.
    EXPECT_EQ(0u, reader->GetCurrentSegment());
    EXPECT_EQ(0u, reader->GetSegmentOffsetMs());
    reader->Read();
    ASSERT_FALSE(collector.items.empty());
    EXPECT_NEAR(1000.0, collector.items[0].ts * 1000.0 / (collector.items[0].type ? 90000 : 44100), 150.0);
}

TEST_F(Mp4Reader, APacketLargerThanTheStagingBufferArrivesWhole)
{
    // PNG pictures of noise: several MiB in one packet.
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i \"nullsrc=s=2560x1440,geq=random(1)*255:random(2)*255:random(3)*255\" "
                                     "-frames:v 2 -pix_fmt rgb24 -c:v png " +
                                     (dir / "big.mp4")));
    // The file has no sound, so the audio rate of 1 is never used.
    std::vector<Expected> want = Probe(dir / "big.mp4", 1);
    ASSERT_EQ(2u, want.size());
    // Guards the test itself: a packet that fitted the staging buffer would prove nothing. Noise
    // compresses badly, and a picture is 11059200 bytes before PNG.
    ASSERT_GT(want[0].size, static_cast<uint32_t>(CMp4Demuxer::STAGING_BYTES));
    CProductMediaInfo info;
    auto reader = Open(dir / "big.mp4", info);
    ReadAll(*reader);
    ASSERT_EQ(2u, collector.items.size());
    EXPECT_EQ(want[0].size, collector.items[0].payload.size());
    EXPECT_EQ(want[1].size, collector.items[1].payload.size());
    // The bytes are the file's: PNG's signature starts the packet.
    EXPECT_EQ(std::string("\x89PNG", 4), collector.items[0].payload.substr(0, 4));
}

TEST_F(Mp4Reader, AFileThatCannotBeOpenedReadsAsTheEnd)
{
    ASSERT_EQ(0, orxtest::RunCommand("printf 'not a movie' > " + (dir / "broken.mp4")));
    // One file exists but holds no movie; the other was never made. Both must look the same from
    // outside.
    for (const std::string name : {"broken.mp4", "missing.mp4"}) {
        CProductMediaInfo info;
        auto reader = Open(dir / name, info);
        EXPECT_EQ(0u, info.m_nVideoType);
        EXPECT_EQ(0u, info.m_nAudioSampleRate);
        EXPECT_EQ(0u, reader->GetDuration());
        EXPECT_EQ(nullptr, reader->GetCodecContext());
        EXPECT_EQ(0, reader->Read());
        // Seeking with nothing open must neither fail nor make the next read deliver anything.
        reader->Seek(0);
        EXPECT_EQ(0, reader->Read());
        EXPECT_TRUE(collector.items.empty());
    }
}
