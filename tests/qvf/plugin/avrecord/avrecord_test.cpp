// The record path of a capture chain: a publisher and its recorder fed with the frames of
// ffmpeg-made clips. MP4 sets (P, P_part1.mp4, ...) checked with ffprobe and read as one file by
// the file play's MP4 reader; record files compared byte for byte with the model writer
// (tests/support/record_file_writer.py) fed the same packets; a set left by a killed recorder
// finished by FixRecordFile; the MP4 writer's own rules (SPS size, late audio, time stamps
// that go back); the recorder's answers, a write that fails, and the publisher's addressing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <ace/OS_NS_stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "qvf/lib/common/public_function.h"
#include "qvf/lib/common/record_file.h"
#include "qvf/plugin/avrecord/mp4_muxer.h"
#include "qvf/plugin/avrecord/record_chain.h"
#include "qvf/plugin/avrecord/rtp_file_writer.h"
#include "qvf/plugin/fileplay/media_product/local_mp4_product.h"
#include "support/orx_test_media.h"
#include "support/orx_test_paths.h"

namespace fs = std::filesystem;
using avrtest::RecordChain;
using qvftest::ClipFrame;
using qvftest::ClipSpec;

namespace {

// Gives each test a scratch directory of its own. When ffmpeg or ffprobe is missing, SetUp skips
// the test before dir is set; TearDown still runs then, and removing an empty path removes
// nothing.
class RecordPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!orxtest::HaveProgram("ffmpeg") || !orxtest::HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg is not installed (bash scripts/deps.sh)";
        // The process id and the test name keep parallel runs apart. The directory is still
        // cleared first, because a reused process id could bring back old files, and several tests
        // count files or expect one to be absent.
        dir = ::testing::TempDir() + "avrec_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string dir;
};

// The defaults show what ffprobe did not report. audioStart begins at -1 because 0 is a real start
// time, so a file without audio cannot pass for one whose audio starts at once.
struct Probe {
    std::string video, audio;
    int width = 0, height = 0;
    double audioStart = -1;
    double videoDuration = 0, audioDuration = 0;
};

Probe ProbeFile(const std::string &file)
{
    Probe p;
    std::istringstream in(orxtest::ShellOutput(
        "ffprobe -v error -show_entries stream=codec_name,codec_type,width,height,start_time,duration "
        "-of default=nw=1 '" + file + "' 2>/dev/null"));
    std::string line, type, name;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        // ffprobe prints codec_name ahead of codec_type within a stream, so the name waits here
        // until the type says whether it is video or audio. The later start_time and duration
        // lines are sorted by that same remembered type.
        if (k == "codec_name")
            name = v;
        else if (k == "codec_type")
            type = v, (type == "video" ? p.video : p.audio) = name;
        else if (k == "width" && v != "N/A")
            p.width = std::atoi(v.c_str());
        else if (k == "height" && v != "N/A")
            p.height = std::atoi(v.c_str());
        else if (k == "start_time" && type == "audio" && v != "N/A")
            p.audioStart = std::atof(v.c_str());
        else if (k == "duration" && v != "N/A")
            (type == "video" ? p.videoDuration : p.audioDuration) = std::atof(v.c_str());
    }
    return p;
}

// A segment size that cuts the clip into parts of about a second.
uint32_t QuarterOf(const std::vector<ClipFrame> &frames)
{
    // Each frame counts 40 bytes on top of its data as an allowance for packet overhead. For
    // example, 100 frames holding 500,000 bytes count as 504,000, and the fifth returned is
    // 100,800.
    size_t bytes = 0;
    for (const ClipFrame &f : frames)
        bytes += f.data.size() + 40;
    return static_cast<uint32_t>(bytes / 5);
}

// Lists the recorder's working files: segments still under a .kvtmp name and .index files. An
// empty result after a stop means that each segment was converted and its working files were
// removed. Subdirectories are not searched.
std::vector<std::string> Leftovers(const std::string &dir)
{
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.find(".kvtmp") != std::string::npos || n.find(".index") != std::string::npos)
            out.push_back(n);
    }
    return out;
}

TEST_F(RecordPath, ClipsBecomeMp4SetsThatPlayAsTheirSource)
{
    struct Case {
        const char *name;
        ClipSpec spec;
        const char *file;
        const char *video;
    };
    const double seconds = 4;
    // All four cases expect AAC in the MP4, whatever the source audio is. The second one has an
    // upper-case extension: the first file keeps the name REC.MP4, while the later parts are
    // looked up as REC_part1.mp4 and so on, in lower case.
    const Case cases[] = {
        {"H.264 + AAC", {false, 320, 240, "1M", 1, 16000, seconds}, "rec.mp4", "h264"},
        {"H.264 + PCMA", {false, 320, 240, "1M", 2, 8000, seconds}, "REC.MP4", "h264"},
        {"H.264 + Opus", {false, 320, 240, "1M", 12, 48000, seconds}, "rec.mp4", "h264"},
        {"HEVC + AAC", {true, 320, 240, "1M", 1, 16000, seconds}, "rec.mp4", "hevc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string caseDir = dir + "/" + std::to_string(&c - cases);
        fs::create_directories(caseDir);
        const auto frames = qvftest::MakeClip(caseDir, c.spec);
        ASSERT_FALSE(frames.empty());
        const std::string path = caseDir + "/" + c.file;
        {
            // The segment size has to be set before Configure, because the path sent there already
            // starts the recording. The block ends the chain before the files are examined, so
            // nothing is still open when ffprobe reads them.
            RecordChain chain;
            chain.rec->SetSegmentSize(QuarterOf(frames));
            chain.Configure(c.spec, path);
            ASSERT_TRUE(chain.rec->IsRecording());
            chain.Feed(frames);
            chain.Stop();
            EXPECT_FALSE(chain.rec->IsRecording());
        }
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(Leftovers(caseDir).empty()) << Leftovers(caseDir).front();
        const std::string stem = path.substr(0, path.size() - 4);
        std::vector<std::string> parts = {path};
        // The scan stops at the first missing number. A gap in the numbering would hide the parts
        // after it, but the summed duration checked below would then fall short.
        for (int n = 1; fs::exists(stem + "_part" + std::to_string(n) + ".mp4"); ++n)
            parts.push_back(stem + "_part" + std::to_string(n) + ".mp4");
        EXPECT_GE(parts.size(), 3u);
        double total = 0;
        for (const std::string &part : parts) {
            const Probe p = ProbeFile(part);
            EXPECT_EQ(p.video, c.video) << part;
            EXPECT_EQ(p.audio, "aac") << part;
            EXPECT_EQ(p.width, 320) << part;
            // The audio tolerance below is one video frame of 0.04 s plus one AAC frame of 1024
            // samples: 0.104 s at 16000 Hz and 0.168 s at 8000 Hz.
            total += p.videoDuration;
            // The audio ends on a whole AAC frame.
            EXPECT_NEAR(p.audioDuration, p.videoDuration, 0.04 + 1024.0 / c.spec.sampleRate) << part;
        }
        EXPECT_NEAR(total, seconds, 0.04);
        // The file play reads the set as one file.
        CMp4Product reader(COrxString(path.c_str()));
        CProductMediaInfo info;
        reader.Open(info);
        // Only the first name was given to the reader, so it has to find the other parts itself.
        // If it stopped at the first part, the duration would be about a second, outside the 4
        // plus or minus 1 allowed below.
        EXPECT_EQ(reader.GetSegmentCount(), parts.size());
        EXPECT_NEAR(reader.GetDuration(), seconds, 1);
    }
}

// An existing file is overwritten. A failed ASSERT_TRUE returns from this helper only, so the
// calling test carries on without the file.
void WriteBytes(const std::string &path, const std::string &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The chain keeps a copy of each packet on its way to the recorder. The Python model writer then
// gets those packets with the same segment size and codec values, so the two sets must agree in
// content and in where they are cut.
TEST_F(RecordPath, RecordFilesMatchTheModelWriterAndCutAtVideo)
{
    const ClipSpec spec{false, 320, 240, "1M", 2, 8000, 4};
    const auto frames = qvftest::MakeClip(dir, spec);
    ASSERT_FALSE(frames.empty());
    const std::string path = dir + "/ours.rec", model = dir + "/model.rec";
    const uint32_t segment = QuarterOf(frames);
    std::string codec;
    {
        RecordChain chain;
        // This must be set before Feed, since Pump copies packets only while it delivers them.
        // Each entry is the kind and the length as two 32-bit values, followed by the packet
        // bytes.
        chain.keepRecords = true;
        chain.rec->SetSegmentSize(segment);
        chain.Configure(spec, path);
        chain.Feed(frames);
        chain.Stop();
        WriteBytes(dir + "/packets", chain.records);
        // The codec values are read inside this block because the chain's destructor deletes the
        // recorder. Their order is part of the call to the model writer, which receives them as a
        // bare comma-separated list.
        const CRecordCodec &r = chain.rec->GetCodec();
        for (uint32_t v : {r.m_nFrameRate, r.m_nWidth, r.m_nHeight, r.m_nBitRate, r.m_nVideoType, r.m_nVideoClockRate,
                           r.m_nAudioType, r.m_nBitsPerSample, r.m_nChannels, r.m_nSampleRate})
            codec += (codec.empty() ? "" : ",") + std::to_string(v);
    }
    ASSERT_EQ(0, orxtest::RunCommand("python3 " + std::string(ORX_TEST_SUPPORT_DIR) + "/record_file_writer.py " +
                                     model + " --packets " + dir + "/packets --segment-size " +
                                     std::to_string(segment) + " --codec " + codec + " >/dev/null"));
    int segments = 0;
    uint32_t seconds = 0;
    for (uint32_t n = 0;; ++n) {
        const std::string ours = RecordSegmentPath(path, n);
        if (!fs::exists(ours))
            break;
        ++segments;
        const std::string bytes = orxtest::ReadFileBytes(ours);
        // The comparison is wrapped in EXPECT_TRUE so that a mismatch prints the file's path and
        // not two whole binary files.
        EXPECT_TRUE(bytes == orxtest::ReadFileBytes(RecordSegmentPath(model, n))) << ours;
        EXPECT_FALSE(fs::exists(ours + ".index"));
        // Every segment after the first starts with a video packet.
        ASSERT_GT(bytes.size(), 56u);
        uint32_t kind = 0;
        std::memcpy(&kind, bytes.data() + 48, 4);
        if (n > 0)
            EXPECT_EQ(kind, uint32_t(RECORD_KIND_VIDEO)) << ours;
        // The 32-bit value at offset 40 is the segment's length in seconds. The sum over the set
        // must equal what GetRecordFileDuration reports for the first path alone. The size check
        // above keeps this read inside the buffer.
        uint32_t count = 0;
        std::memcpy(&count, bytes.data() + 40, 4);
        seconds += count;
    }
    EXPECT_GE(segments, 3);
    // The loop follows only the recorder's own files, so a longer model set would go unnoticed
    // there. With segments 0 to 3 written, for example, the model must have no segment 4.
    EXPECT_FALSE(fs::exists(RecordSegmentPath(model, segments)));
    EXPECT_EQ(CPublicFunction::GetRecordFileDuration(path.c_str()), static_cast<int>(seconds));
    EXPECT_NEAR(seconds, 4, 1);
}

TEST_F(RecordPath, ASetLeftByAKilledRecorderIsFinishedByFixRecordFile)
{
    const ClipSpec spec{false, 320, 240, "1M", 2, 8000, 4};
    const auto frames = qvftest::MakeClip(dir, spec);
    ASSERT_FALSE(frames.empty());
    const std::string path = dir + "/live.rec", killed = dir + "/killed.rec";
    {
        RecordChain chain;
        chain.rec->SetSegmentSize(QuarterOf(frames));
        chain.Configure(spec, path);
        // Three quarters of a four-second clip is about three seconds, which is the duration
        // expected after the repair. No Stop follows: the copies must be taken while the last
        // segment is still open, before the chain's destructor finishes the live set.
        chain.Feed(std::vector<ClipFrame>(frames.begin(), frames.begin() + frames.size() * 3 / 4));
        // What is on disk now is what a recorder killed now leaves.
        for (uint32_t n = 0; fs::exists(RecordSegmentPath(path, n)); ++n) {
            fs::copy_file(RecordSegmentPath(path, n), RecordSegmentPath(killed, n));
            if (fs::exists(RecordSegmentPath(path, n) + ".index"))
                fs::copy_file(RecordSegmentPath(path, n) + ".index", RecordSegmentPath(killed, n) + ".index");
        }
    }
    uint32_t last = 0;
    while (fs::exists(RecordSegmentPath(killed, last + 1)))
        ++last;
    ASSERT_GE(last, 1u);
    // This makes sure the copy really is unfinished. If the last segment had no index file,
    // FixRecordFile would have nothing to finish and the checks below would prove little.
    ASSERT_TRUE(fs::exists(RecordSegmentPath(killed, last) + ".index"));
    EXPECT_EQ(CPublicFunction::FixRecordFile(killed.c_str()), 0);
    for (uint32_t n = 0; n <= last; ++n) {
        FILE *f = std::fopen(RecordSegmentPath(killed, n).c_str(), "rb");
        ASSERT_TRUE(f);
        RecordSegmentInfo info;
        EXPECT_EQ(ReadRecordSegment(f, info), RECORD_SEGMENT_OK) << n;
        std::fclose(f);
        EXPECT_FALSE(fs::exists(RecordSegmentPath(killed, n) + ".index"));
    }
    EXPECT_NEAR(CPublicFunction::GetRecordFileDuration(killed.c_str()), 3, 1);
}

// ---------------------------------------------------------------- the MP4 writer's rules

// The clip's packets as the recorder gets them, with the frames changed by edit first.
std::string ConvertFrames(const std::string &dir, const ClipSpec &spec, std::vector<ClipFrame> frames,
                          int recordWidth, int recordHeight)
{
    // Every call writes the same conv.mp4, so the result has to be probed before the next call.
    // The record size changes only the codec settings; the frames keep the size they were encoded
    // with.
    const std::string path = dir + "/conv.mp4";
    ClipSpec record = spec;
    record.width = recordWidth;
    record.height = recordHeight;
    RecordChain chain;
    chain.Configure(record, path);
    chain.Feed(frames);
    chain.Stop();
    return path;
}

std::vector<long> VideoPts(const std::string &file)
{
    std::vector<long> pts;
    std::istringstream in(orxtest::ShellOutput("ffprobe -v error -select_streams v -show_entries packet=pts "
                                               "-of csv=p=0 '" + file + "' 2>/dev/null"));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            pts.push_back(std::atol(line.c_str()));
    return pts;
}

TEST_F(RecordPath, Mp4WriterFollowsTheSpsLateAudioAndBackwardTimeStamps)
{
    const ClipSpec spec{false, 320, 240, "400k", 1, 16000, 3};
    const auto frames = qvftest::MakeClip(dir, spec);
    ASSERT_FALSE(frames.empty());

    // The SPS says 320x240, the codec record 640x480: the file is made again before any frame.
    const Probe resized = ProbeFile(ConvertFrames(dir, spec, frames, 640, 480));
    EXPECT_EQ(resized.width, 320);
    EXPECT_EQ(resized.height, 240);

    // Audio that comes two seconds after the video starts two seconds into the file.
    std::vector<ClipFrame> late;
    for (const ClipFrame &f : frames)
        if (f.video || f.ms >= 2000)
            late.push_back(f);
    const Probe lateAudio = ProbeFile(ConvertFrames(dir, spec, late, 320, 240));
    EXPECT_EQ(lateAudio.audio, "aac");
    EXPECT_NEAR(lateAudio.audioStart, 2.0, 0.1);

    // A time stamp that goes back advances the video by one 3600-tick step.
    const std::string file = dir + "/back.mp4";
    {
        Mp4Muxer muxer;
        CRecordCodec codec;
        codec.m_nWidth = 320;
        codec.m_nHeight = 240;
        codec.m_nVideoType = 1;
        codec.m_nVideoClockRate = 90000;
        ASSERT_EQ(muxer.Init(codec, file), 0);
        // The fourth stamp goes back from 7200 to 5000, so that frame is expected at 7200 + 3600 =
        // 10800. The fifth is 3600 after the fourth and lands at 14400, which leaves all the steps
        // equal.
        const uint32_t stamps[] = {0, 3600, 7200, 5000, 8600};
        size_t n = 0;
        for (const ClipFrame &f : frames) {
            if (!f.video || n == 5)
                continue;
            auto *block = static_cast<unsigned char *>(ACE_OS::malloc(f.data.size()));
            std::memcpy(block, f.data.data(), f.data.size());
            // The last argument is 2 for a key frame and 3 for any other frame. The data goes in a
            // block from ACE_OS::malloc, made anew for each frame and not freed by this loop after
            // the call.
            muxer.OnFrameCallback(stamps[n++], block, static_cast<uint32_t>(f.data.size()), f.key ? 2 : 3);
        }
        muxer.Close();
    }
    const std::vector<long> pts = VideoPts(file);
    ASSERT_EQ(pts.size(), 5u);
    // The steps are compared with the first step and not with 3600, because ffprobe reports ticks
    // in the file's own time base.
    for (size_t i = 1; i < pts.size(); ++i)
        EXPECT_EQ(pts[i] - pts[i - 1], pts[1] - pts[0]) << i;
}

TEST(Mp4Muxer, RefusesForeignPacketsAndNamesItsParts)
{
    orx_test::TestNode();
    const std::string file = ::testing::TempDir() + "mux_refuse_" + std::to_string(::getpid()) + ".mp4";
    Mp4Muxer muxer;
    CRecordCodec codec;
    codec.m_nVideoType = 1;
    codec.m_nAudioType = 2;
    codec.m_nSampleRate = 8000;
    codec.m_nChannels = 1;
    ASSERT_EQ(muxer.Init(codec, file), 0);
    // 0x80 is RTP version 2 with no padding, extension or extra sources, and 8 is the payload type
    // for PCMA. The same bytes are refused with 4740 and accepted with 4739, so that argument
    // alone decides.
    uint8_t packet[40] = {0x80, 8};
    EXPECT_FALSE(muxer.Write(packet, sizeof packet, 4740));
    packet[0] = 0x40;  // RTP version 1
    EXPECT_FALSE(muxer.Write(packet, sizeof packet, 4739));
    packet[0] = 0x80;
    EXPECT_TRUE(muxer.Write(packet, sizeof packet, 4739));
    muxer.Close();
    std::remove(file.c_str());

    struct Name {
        const char *record, *mp4;
    };
    // A bare .kvtmp gives the recording's own name with its case kept. A number after it gives
    // _partN with a lower-case extension. A name without .kvtmp, or with something other than a
    // number after it, gives an empty string.
    for (const Name &n : {Name{"/r/a.mp4.kvtmp", "/r/a.mp4"}, Name{"/r/a.MP4.kvtmp", "/r/a.MP4"},
                          Name{"/r/a.MP4.kvtmp2", "/r/a_part2.mp4"}, Name{"/r/a.mp4.kvtmp12", "/r/a_part12.mp4"},
                          Name{"/r/a.mp4", ""}, Name{"/r/a.mp4.kvtmpx", ""}})
        EXPECT_EQ(Mp4NameOfSegment(n.record), n.mp4) << n.record;

    // Codec records beyond any real stream (they come from a file) are refused.
    codec.m_nChannels = 1000;
    EXPECT_NE(muxer.Init(codec, file), 0);
}

// ---------------------------------------------------------------- the recorder's answers

TEST_F(RecordPath, RecorderAnswersStartsStopsAndAFailedWrite)
{
    RecordChain chain;
    const ClipSpec spec{false, 320, 240, "1M", 2, 8000, 3};

    // Codec settings without a path: answered, nothing made.
    chain.ToRecorder(RecordChain::Settings(spec, ""));
    auto codecRsp = chain.manager.Take<CSetMediaCodecInfoRsp>();
    ASSERT_EQ(codecRsp.size(), 1u);
    EXPECT_EQ(codecRsp[0].m_nResultCode, 0);
    EXPECT_STREQ(codecRsp[0].m_strResultDsc.c_str(), "File path is null. ");
    EXPECT_FALSE(chain.rec->IsRecording());

    // Packets without a writer and a stop without one change nothing.
    const auto frames = qvftest::MakeClip(dir, spec);
    ASSERT_FALSE(frames.empty());
    chain.Feed(frames.front());
    chain.Stop();

    // A start whose file cannot be made.
    WriteBytes(dir + "/plainfile", "x");
    CLocalRecordControlReq start;
    start.m_nType = 1;
    // The parent of this path is a regular file, so creating the recording fails even for root,
    // which permission bits would not stop.
    start.m_strFileName = (dir + "/plainfile/rec.mp4").c_str();
    EXPECT_EQ(chain.ToRecorder(start), -1);
    auto rsp = chain.manager.Take<CLocalRecordControlRsp>();
    // Exactly one answer also shows that the earlier stop, sent while nothing was recording, was
    // not answered.
    ASSERT_EQ(rsp.size(), 1u);
    EXPECT_EQ(rsp[0].m_nResultCode, -1);
    EXPECT_STREQ(rsp[0].m_strResultDsc.c_str(), "Create file or init fail.");
    EXPECT_TRUE(chain.encoder.Take<CQvfSetSynPoint>().empty());

    // A start that works asks the record encoder for a key frame and is not answered. The
    // second segment's index is a full disk.
    CSetMediaCodecInfoReq settings = RecordChain::Settings(spec, "");
    // The first settings carried no encoder address. They are sent again with one so that the key
    // frame request can arrive, and still without a path, so the start request below is what opens
    // the recording.
    settings.m_addrMsg = chain.encoder.Addr();
    chain.ToRecorder(settings);
    chain.manager.Take<CSetMediaCodecInfoRsp>();
    chain.rec->SetSegmentSize(64 * 1024);
    const std::string path = dir + "/full.mp4";
    // Opening /dev/full works but writing to it fails with a full-disk error, so the failure comes
    // in mid-recording and not at the start. The link has to carry the exact index name of the
    // second segment.
    fs::create_symlink("/dev/full", path + ".kvtmp1.index");
    start.m_strFileName = path.c_str();
    EXPECT_EQ(chain.ToRecorder(start), 0);
    const auto sync = chain.encoder.Take<CQvfSetSynPoint>();
    ASSERT_EQ(sync.size(), 1u);
    EXPECT_TRUE(sync[0].m_strSessionID.empty());
    EXPECT_TRUE(chain.manager.Take<CLocalRecordControlRsp>().empty());
    chain.Feed(frames);
    EXPECT_FALSE(chain.rec->IsRecording()) << "the recording ends at the failed write";
    rsp = chain.manager.Take<CLocalRecordControlRsp>();
    // Packets keep arriving after the failed write, yet the failure is reported once only.
    ASSERT_EQ(rsp.size(), 1u);
    EXPECT_EQ(rsp[0].m_nResultCode, -1);
    EXPECT_TRUE(fs::exists(path)) << "the first segment was converted";
    EXPECT_TRUE(fs::exists(path + ".kvtmp1")) << "the failed segment is kept";
}

// ---------------------------------------------------------------- the publisher

TEST_F(RecordPath, PublishersSendToTheirOwnChainsRecorderOnlyWhenAsked)
{
    const ClipSpec spec{false, 160, 120, "200k", 2, 8000, 1};
    const auto frames = qvftest::MakeClip(dir, spec);
    ASSERT_FALSE(frames.empty());
    RecordChain seven(7), eight(8);
    CSetMediaCodecInfoReq settings = RecordChain::Settings(spec, "");
    settings.m_stSettings.m_nAudioCodec = 5;  // unknown: the audio payload type stays 8
    seven.ToPublisher(settings);
    EXPECT_EQ(seven.manager.Take<CSetMediaCodecInfoRsp>().size(), 1u) << "answered to its sender";
    EXPECT_EQ(seven.pub->GetPacketizer()->GetAudioPayloadType(), 8);

    eight.pub->SetPublishFlags(0);
    for (const ClipFrame &f : frames) {
        // The frames go straight to OnCtrlMsg because Feed would also empty the inbox into the
        // recorder, and the packets are examined there. Each publisher gets an encoded block of
        // its own.
        CAsyncCtrlMsg a(f.video ? 45325 : 45326, qvftest::EncodedBlock(f));
        seven.pub->OnCtrlMsg(&a);
        CAsyncCtrlMsg b(f.video ? 45325 : 45326, qvftest::EncodedBlock(f));
        eight.pub->OnCtrlMsg(&b);
    }
    std::vector<COrxMsg *> got;
    {
        // Only the pointers are copied, under the inbox's lock. The messages stay in the inbox, so
        // the loop below must not free them.
        std::lock_guard<std::mutex> g(seven.inbox.task.mutex);
        got = seven.inbox.task.msgs;
    }
    EXPECT_GT(got.size(), frames.size());
    EXPECT_EQ(eight.inbox.Count(), 0u) << "publish flags 0 forward nothing";
    size_t audio = 0;
    for (COrxMsg *m : got) {
        EXPECT_EQ(m->GetSrcMsgAddr().GetTaskType(), CPublisher::TASK_TYPE);
        EXPECT_EQ(m->GetSrcMsgAddr().GetTaskID(), 7);
        CQvfRtpPacket p;
        ASSERT_EQ(QVF_MSG::DecodeOrxMsgBody(m, p), 0);
        if (p.m_nPacketType == CQvfRtpPacket::AUDIO) {
            ++audio;
            // The second RTP byte holds the marker bit and the payload type: 0x80 | 8 is 0x88. The
            // unknown codec 5 sent earlier must not have changed the 8.
            EXPECT_EQ(p.m_pData[1], 0x80 | 8);
        }
    }
    EXPECT_GT(audio, 0u);

    // NAL tests on an FU-A IDR start and middle fragment, with and without a framing header.
    const uint8_t start[] = {0x80, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x7C, 0x85, 1, 2};
    // After the 12-byte RTP header, the low five bits of 0x7C are 28, an FU-A fragment. In the
    // next byte, 0x85 is the start bit with NAL type 5, and 0x05 is type 5 with neither the start
    // nor the end bit.
    const uint8_t middle[] = {0x80, 96, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x7C, 0x05, 1, 2};
    uint8_t frag = 0, first = 0;
    EXPECT_EQ(seven.pub->GetNalType(start, sizeof start, frag, first), 5);
    EXPECT_EQ(frag + first, 2);
    EXPECT_EQ(seven.pub->GetNalType(middle, sizeof middle, frag, first), 5);
    EXPECT_EQ(first, 0);
    // Eight zero bytes stand in front of the RTP packet, and m_nLength counts them too: 8 + 16 =
    // 24. The overload that takes a CRtpPkt has to look past them to find type 5.
    uint8_t framed[8 + sizeof start] = {};
    std::memcpy(framed + 8, start, sizeof start);
    CRtpPkt pkt;
    pkt.m_pData = framed;
    pkt.m_nLength = sizeof framed;
    EXPECT_EQ(seven.pub->GetNalType(pkt, frag, first), 5);
    for (uint8_t t : {5, 6, 7, 8, 23})
        EXPECT_TRUE(seven.pub->isIFrame(t)) << int(t);
    EXPECT_FALSE(seven.pub->isIFrame(1));
    // A value set for item 9 is not kept: reading it back gives 0, not 5.
    seven.pub->SetQosStatItemValue(9, 5);
    EXPECT_EQ(seven.pub->GetQosStatItemValue(9), 0);
}

} // namespace
