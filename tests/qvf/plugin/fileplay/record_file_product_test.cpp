// The record file reader: a three-segment set that the record writer fixture makes from
// ffmpeg's RTP (H.264 + PCMA) plays through with its index continuing across segments and
// seeks to exact seconds; sets a killed recorder leaves play after FixRecordFile; and
// hand-built segments show the audio header rule, the re-basing of audio onto the video
// clock, a broken segment and a header of video type 0.
#include "qvf/plugin/fileplay/media_product/local_record_file_product.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qvf/lib/common/public_function.h"
#include "qvf/lib/common/record_file.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_fileplay.h"
#include "support/qvf_test_record.h"

using fileplaytest::CCollector;
using fileplaytest::CountItems;
using fileplaytest::ReadToEnd;

namespace {

const uint32_t kVideoHead = 40;
const uint32_t kAudioHead = 96;
const int kSeconds = 9;
// 25 pictures a second for 9 seconds give 225; the tests expect this exact count, so the rate must
// match what the fixture records.
const size_t kPictures = kSeconds * 25;

// Least significant byte first: 90000 becomes 90 5F 01 00 in hex. Record heads, segment headers
// and index pairs are all written through this.
void Put32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char(v >> (8 * i));
}

// Builds the 12 fixed header bytes, with sequence number and time stamp most significant byte
// first, unlike Put32. The caller sets the flag bits in first and the marker in the top bit of pt;
// any CSRCs or extension that first announces must lead rest.
std::string Rtp(uint8_t first, uint8_t pt, uint16_t seq, uint32_t ts, const std::string &rest)
{
    std::string p;
    p += char(first);
    p += char(pt);
    p += char(seq >> 8);
    p += char(seq);
    for (int s = 24; s >= 0; s -= 8)
        p += char(ts >> s);
    p += std::string("\x11\x22\x33\x44", 4);
    return p + rest;
}

// One finished segment of the given records (kind, packet), with one index pair at 48.
std::string Segment(uint32_t videoType, const std::vector<std::pair<uint32_t, std::string>> &records)
{
    // The records are joined first because the header's last word needs their total length.
    std::string body;
    for (const auto &r : records) {
        Put32(body, r.first);
        Put32(body, uint32_t(r.second.size()));
        body += r.second;
    }
    std::string s;
    // Where the records end and the index begins. A single packet of 100 bytes takes 108 with its
    // two leading words, so end is 48 + 108 = 156. The header below is twelve words, 48 bytes, and
    // RECORD_HEADER_BYTES must agree with that.
    const uint32_t end = RECORD_HEADER_BYTES + uint32_t(body.size());
    for (uint32_t w : {25u, 0u, 0u, 0u, videoType, 90000u, 2u, 16u, 1u, 8000u, 1u, end})
        Put32(s, w);
    s += body;
    // Two pairs of second and position: second 0 at the first record, and a closing pair for
    // second 1 at the end of the records.
    for (uint32_t w : {0u, 48u, 1u, end})
        Put32(s, w);
    return s;
}

// Picture n (1-based) as single NAL unit packets: parameter sets and an IDR slice for the
// first, a P slice for the others.
std::vector<std::pair<uint32_t, std::string>> Picture(uint16_t &seq, uint32_t n)
{
    // seq is advanced in the caller's variable, so numbering runs on over pictures and over
    // segments built one after another. Stamps step by 3000, so picture 3 has 9000.
    std::vector<std::pair<uint32_t, std::string>> out;
    const uint32_t ts = 3000 * n;
    if (n == 1) {
        // The parameter sets go out with plain payload type 96. The slice has 0xE0, which is 96
        // with the marker bit, and so closes the picture; all three share one stamp.
        out.push_back({RECORD_KIND_VIDEO, Rtp(0x80, 96, seq++, ts, std::string("\x67\x42\xC0\x1E\xDA\x02\x80", 7))});
        out.push_back({RECORD_KIND_VIDEO, Rtp(0x80, 96, seq++, ts, std::string("\x68\xCE\x3C\x80", 4))});
        out.push_back({RECORD_KIND_VIDEO, Rtp(0x80, 0xE0, seq++, ts, "\x65\x88" + std::string(50, '\x05'))});
    } else {
        // The filler byte is the picture's number, so the contents of the pictures differ.
        out.push_back({RECORD_KIND_VIDEO, Rtp(0x80, 0xE0, seq++, ts, "\x41\x9A" + std::string(20, char(n)))});
    }
    return out;
}

// A failed ASSERT leaves only this function, not the calling test, which then goes on without the
// file.
void WriteFile(const std::string &path, const std::string &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// One segment of video type 0 holding pictures 1 to 3.
void WriteThreePictures(const std::string &path)
{
    // Three packets for the first picture and one for each of the others: sequence numbers 1 to 5.
    uint16_t seq = 1;
    std::vector<std::pair<uint32_t, std::string>> records;
    for (uint32_t n = 1; n <= 3; ++n)
        for (auto &r : Picture(seq, n))
            records.push_back(r);
    WriteFile(path, Segment(0, records));
}

// Hands the path and both head rooms to the base. The tests look at info, the segment count and
// the duration straight after construction, with no Open call of their own.
struct Player : fileplaytest::CCollectedReader<CRecordFileProduct> {
    explicit Player(const std::string &path) : CCollectedReader(path, kVideoHead, kAudioHead) {}
};

// A three-segment set at dir/rec, caught from ffmpeg's RTP.
bool CatchSet(const orxtest::TempDir &dir, const std::vector<std::string> &args, orxtest::CaughtRecordSet &caught)
{
    // The caller's options follow the segment count, so a case adds to the common set rather than
    // replacing it.
    std::vector<std::string> all = {"--segments", "3"};
    all.insert(all.end(), args.begin(), args.end());
    return orxtest::CatchRecordSet(dir / "rec", all, kSeconds, caught);
}

class RecordSetTest : public ::testing::Test {
protected:
    // Returns false instead of skipping, because GTEST_SKIP leaves only the function it stands in;
    // the test body has to do it.
    bool Catch(const std::vector<std::string> &args) { return CatchSet(m_dir, args, m_caught); }
    orxtest::TempDir m_dir{"recordset"};
    orxtest::CaughtRecordSet m_caught;
};

TEST_F(RecordSetTest, ThreeSegmentsPlayThroughWithTheIndexRunningOn)
{
    if (!Catch({}))
        GTEST_SKIP() << "ffmpeg or the record writer cannot run here (bash scripts/deps.sh)";
    Player p(m_dir / "rec");
    ASSERT_EQ(p.product.GetSegmentCount(), 3u);
    EXPECT_EQ(p.info.m_nVideoType, 1u);
    EXPECT_EQ(p.info.m_nAudioType, 2u);
    EXPECT_EQ(p.info.m_nVideoClockRate, 90000u);
    EXPECT_EQ(p.info.m_nAudioSampleRate, 8000u);
    EXPECT_EQ(p.info.m_nChannels, 1u);
    EXPECT_EQ(p.info.m_dFrameRate, 25.0);

    // Keys: entry n of a segment is (second counts of the segments before it) + n. A key
    // already present keeps its first entry: entry 0 of a later segment shares its key with
    // the closing pair of the segment before, which ends there.
    uint32_t base = 0;
    // Reads the segments again without the player and builds the expected keys from their own
    // indexes, for comparison with the one the player has merged.
    for (uint32_t s = 0; s < 3; ++s) {
        FILE *f = std::fopen(RecordSegmentPath(m_dir / "rec", s).c_str(), "rb");
        RecordSegmentInfo seg;
        ASSERT_EQ(ReadRecordSegment(f, seg), RECORD_SEGMENT_OK);
        std::fclose(f);
        for (const RecordIndexEntry &e : seg.index) {
            // If the first segment counts 3 seconds, entry 2 of the second segment is found under
            // key 5, while its entry 0 falls on key 3, which the first segment's closing pair
            // already holds.
            auto it = p.product.GetTimeIndex().find(base + e.second);
            ASSERT_NE(it, p.product.GetTimeIndex().end()) << "segment " << s << " entry " << e.second;
            // Entry 0 is checked for the first segment alone, as no earlier segment can have taken
            // its key.
            if (e.second > 0 || s == 0) {
                EXPECT_EQ(it->second.segment, s);
                EXPECT_EQ(it->second.position, e.position);
            }
        }
        // After the last segment, base is the length of the whole set, which both duration
        // functions must return.
        base += seg.header.secondCount;
    }
    EXPECT_EQ(p.product.GetDuration(), base);
    EXPECT_EQ(uint32_t(CPublicFunction::GetRecordFileDuration((m_dir / "rec").c_str())), base);
    // One second of slack: a 9-second recording may count as 8.
    EXPECT_GE(base, uint32_t(kSeconds - 1));

    ReadToEnd(p.product);
    EXPECT_EQ(CountItems(p.sink, true), kPictures);
    EXPECT_EQ(CountItems(p.sink, false), size_t(m_caught.audioPackets));
    EXPECT_EQ(p.product.Read(), 0);
    // PCMA is one byte per sample, so 9 seconds at 8000 must come to exactly 72000 bytes. A header
    // left on would add at least 12 for each packet, and a lost or repeated packet would show as
    // well.
    size_t samples = 0;
    for (const fileplaytest::Item &item : p.sink.items) {
        if (item.type != 0)
            EXPECT_EQ(item.payload.compare(0, 4, std::string("\0\0\0\1", 4)), 0);
        else
            samples += item.payload.size();
    }
    EXPECT_EQ(samples, size_t(8000 * kSeconds)) << "every PCMA byte once, without RTP headers";
}

TEST_F(RecordSetTest, SeekLandsOnExactSecondsAndAMissingSecondKeepsThePosition)
{
    if (!Catch({}))
        GTEST_SKIP() << "ffmpeg or the record writer cannot run here (bash scripts/deps.sh)";
    Player p(m_dir / "rec");
    const CRecordFileProduct::TimeIndex &index = p.product.GetTimeIndex();
    ASSERT_GT(index.size(), 4u);
    for (const auto &entry : index) {
        // Goes through all keys in turn. Segment and offset must match the index exactly, not just
        // come close.
        p.product.Seek(entry.first);
        EXPECT_EQ(p.product.GetCurrentSegment(), entry.second.segment) << entry.first;
        EXPECT_EQ(p.product.GetReadOffset(), entry.second.position) << entry.first;
    }
    // Into the second segment, then play from there to the end.
    uint32_t key = 0;
    // Zero can mean "not found yet" because second 0 lies in the first segment. The first match in
    // the loop is kept.
    for (const auto &entry : index)
        if (entry.second.segment == 1 && key == 0)
            key = entry.first;
    ASSERT_GT(key, 0u);
    p.product.Seek(key + 1000);  // no such second
    // The loop above ended on the last index entry, in the third segment, and the failed seek has
    // left the reader there.
    EXPECT_EQ(p.product.GetCurrentSegment(), 2u);
    p.product.Seek(key);
    // Remembered so that the second failed seek can be shown to keep the offset as well as the
    // segment.
    const uint32_t offset = p.product.GetReadOffset();
    p.product.Seek(key + 1000);
    EXPECT_EQ(p.product.GetCurrentSegment(), 1u);
    EXPECT_EQ(p.product.GetReadOffset(), offset);
    ReadToEnd(p.product);
    EXPECT_GT(CountItems(p.sink, true), 0u);
    // The pictures of the first segment were jumped over, so fewer than 225 may arrive.
    EXPECT_LT(CountItems(p.sink, true), kPictures);
}

TEST(RecordKilledSetTest, KilledRecordingsPlayAfterTheRepair)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"cut mid-record, index beside it", {"--unfinished", "--tear", "200"}},
        {"cut mid-record, no index", {"--unfinished", "--tear", "200", "--no-index"}},
    };
    for (const Case &c : cases) {
        // A new directory for each case, so that no segment or index of the previous one is found
        // beside the new set.
        orxtest::TempDir dir("recordkilled");
        orxtest::CaughtRecordSet caught;
        if (!CatchSet(dir, c.args, caught))
            GTEST_SKIP() << "ffmpeg or the record writer cannot run here (bash scripts/deps.sh)";
        // The body calls no repair itself; the counts below hold only if the set has been made
        // playable by the time it is read.
        Player p(dir / "rec");
        ASSERT_EQ(p.product.GetSegmentCount(), 3u) << c.name;
        EXPECT_EQ(p.product.GetDuration(),
                  uint32_t(CPublicFunction::GetRecordFileDuration((dir / "rec").c_str())))
            << c.name;
        EXPECT_GE(p.product.GetDuration(), uint32_t(kSeconds - 1)) << c.name;
        ReadToEnd(p.product);
        // The torn tail must cost no picture: the count is the same 225 as for a set that was
        // finished properly.
        EXPECT_EQ(CountItems(p.sink, true), kPictures) << c.name;
        EXPECT_EQ(CountItems(p.sink, false), size_t(caught.audioPackets)) << c.name;
    }
}

TEST(RecordFileProductTest, AudioLosesItsWholeRtpHeader)
{
    orxtest::TempDir dir("recordaudio");
    struct Case {
        const char *name;
        std::string packet;
        size_t payload;  // bytes handed over; 0: skipped
    };
    // 160 bytes of PCMA are 20 ms at 8000 samples a second. The byte differs from those used for
    // extension and CSRCs, so leftovers of either would show in the comparison.
    const std::string data(160, '\xD5');
    // The payload starts at 12 when plain, at 12 + 4 + 8 = 24 behind a two-word extension, and at
    // 12 + 8 = 20 behind two CSRCs. The fourth packet announces 256 words, 1024 bytes, but ends at
    // 16. The fifth has 3 bytes where a header needs 12.
    const Case cases[] = {
        {"plain", Rtp(0x80, 8, 1, 160, data), 160},
        {"extension of 2 words", Rtp(0x90, 8, 2, 320, std::string("\xBE\xDE\x00\x02", 4) + std::string(8, 'x') + data), 160},
        {"two CSRCs", Rtp(0x82, 8, 3, 480, std::string(8, 'c') + data), 160},
        {"extension past the end", Rtp(0x90, 8, 4, 640, std::string("\xBE\xDE\x01\x00", 4)), 0},
        {"shorter than a header", std::string("\x80\x08\x00", 3), 0},
    };
    for (const Case &c : cases) {
        // The same file is overwritten for each case; the player of the round before is gone by
        // then.
        WriteFile(dir / "rec", Segment(1, {{RECORD_KIND_AUDIO, c.packet}}));
        Player p(dir / "rec");
        ReadToEnd(p.product);
        ASSERT_EQ(p.sink.items.size(), c.payload ? 1u : 0u) << c.name;
        if (!c.payload)
            continue;
        const fileplaytest::Item &item = p.sink.items[0];
        EXPECT_EQ(item.type, 0u);
        EXPECT_EQ(item.payload, data) << c.name;
        // Rebuilds the low 16 bits of the stamp from the packet, enough as the largest is 640; 320
        // is 0x01 and 0x40. The masks undo the sign of char. With no video in the segment, the
        // stamp must come out as it went in.
        EXPECT_EQ(item.ts, uint32_t(c.packet[7] & 0xFF) | uint32_t(c.packet[6] & 0xFF) << 8) << c.name;
    }
}

TEST(RecordFileProductTest, AudioAfterVideoTakesTheLatestVideoKeyTime)
{
    // Nothing is opened: AdjustTimestamp is called directly, and the product carries its state
    // from step to step, so the order of the table matters.
    CRecordFileProduct product("unused");
    struct Step {
        bool video;
        uint32_t in;
        uint32_t out;
    };
    // The first audio stamp, 77, is pinned to 1040. After that the distance from 77 counts: 97
    // gives 1040 + 20 = 1060, and 117 gives 1040 + 40 = 1080.
    const Step steps[] = {
        {true, 1000, 1000}, {true, 1040, 1040},   // video first: kept
        {false, 77, 1040},                        // first audio: the latest video time
        {false, 97, 1060},                        // then its own steps
        {true, 1080, 1080},                       // video keeps its times
        {false, 117, 1080},
    };
    for (const Step &s : steps) {
        uint32_t t = s.in;
        product.AdjustTimestamp(s.video, t);
        EXPECT_EQ(t, s.out) << (s.video ? "video " : "audio ") << s.in;
    }
}

TEST(RecordFileProductTest, BrokenSegmentIsLoggedAndPlayGoesOn)
{
    orxtest::TempDir dir("recordbroken");
    // One counter serves all three segments: numbers 1 to 3, then 4, then 5. Losing the middle
    // segment therefore leaves a gap in the sequence too, and picture 3 must still come through.
    uint16_t seq = 1;
    std::vector<std::pair<uint32_t, std::string>> first = Picture(seq, 1), second = Picture(seq, 2),
                                                  third = Picture(seq, 3);
    WriteFile(dir / "rec", Segment(1, first));
    // The two index pairs take the last 16 bytes. Cutting 12 leaves header and record whole, but
    // not even one complete pair.
    std::string broken = Segment(1, second);
    broken.resize(broken.size() - 12);  // the index offset now lies past the end
    WriteFile(dir / "rec1", broken);
    WriteFile(dir / "rec2", Segment(1, third));

    orxtest::LogCapture log;
    Player p(dir / "rec");
    EXPECT_EQ(p.product.GetSegmentCount(), 3u);
    EXPECT_EQ(p.product.GetDuration(), 2u) << "the broken segment counts no seconds";
    // The first segment gives keys 0 and 1. With nothing counted for the broken one, the third
    // starts at 1, and its closing pair lands on 2.
    ASSERT_EQ(p.product.GetTimeIndex().count(2), 1u);
    EXPECT_EQ(p.product.GetTimeIndex().at(2).segment, 2u) << "the third segment's keys follow the first's";
    ReadToEnd(p.product);
    EXPECT_NE(log.Lines().find("File is broken."), std::string::npos) << log.Lines();
    ASSERT_EQ(CountItems(p.sink, true), 2u) << "pictures 1 and 3, the last one by the flush at the end";
    // Picture n has the stamp 3000 times n, so 3000 and 9000 show that picture 2 is the one
    // missing.
    EXPECT_EQ(p.sink.items[0].ts, 3000u);
    EXPECT_EQ(p.sink.items[1].ts, 9000u);
}

TEST(RecordFileProductTest, VideoTypeZeroStillGetsAnH264Splice)
{
    orxtest::TempDir dir("recordtype0");
    WriteThreePictures(dir / "rec");
    Player p(dir / "rec");
    // The reader reports the header's 0 unchanged, although it puts the pictures together as
    // H.264.
    EXPECT_EQ(p.info.m_nVideoType, 0u);
    EXPECT_EQ(p.info.m_nVideoClockRate, 90000u);
    ReadToEnd(p.product);
    ASSERT_EQ(CountItems(p.sink, true), 3u);
    EXPECT_EQ(p.sink.items[0].type, 2u) << "the key frame led by its parameter sets";
    // The first payload must open with a start code and then 0x67, the parameter set that was sent
    // ahead of the slice.
    EXPECT_EQ(p.sink.items[0].payload.compare(0, 5, std::string("\0\0\0\1\x67", 5)), 0);
}

// The service picks this reader for a name that is neither ".mp4" nor ".pcap", tells the
// decoders video type 1 for a header of type 0, and plays the recording to its end.
TEST(RecordFilePlayTest, ServicePlaysATypeZeroRecordingAsH264)
{
    orxtest::TempDir dir("recordplay");
    WriteThreePictures(dir / "rec.dat");
    fileplaytest::FileplayChain chain;
    ASSERT_EQ(0, chain.Start(dir / "rec.dat"));
    EXPECT_NE(dynamic_cast<CRecordFileProduct *>(chain.svc->GetProduct()), nullptr);
    auto vinit = chain.TakeInit(chain.vdec);
    ASSERT_EQ(1u, vinit.size());
    EXPECT_EQ(1, vinit[0].m_nVideoType);
    EXPECT_EQ(90000, vinit[0].m_nVideoSampleRate);
    chain.AnswerAll();
    size_t pictures = 0;
    // Runs until the manager receives the stop answer; 2000 ticks bound a play that never ends.
    // Pictures are taken after the tick and before the next check, so those of the last tick count
    // too.
    for (int i = 0; i < 2000 && chain.manager.Take<CStopPlayRsp>().empty(); ++i) {
        chain.Tick();
        pictures += chain.TakeVideo().size();
    }
    EXPECT_EQ(pictures, 3u);
}

TEST(RecordFileProductTest, NoSegmentMeansNoPlay)
{
    orxtest::TempDir dir("recordnone");
    orxtest::LogCapture log;
    Player p(dir / "absent");
    EXPECT_EQ(p.product.Read(), 0);
    EXPECT_EQ(p.product.GetDuration(), 0u);
    EXPECT_NE(log.Lines().find("Open File Error."), std::string::npos);
    // Seek, Close and a further Read must all be harmless on a reader that never had a segment
    // open.
    p.product.Seek(3);
    p.product.Close();
    EXPECT_EQ(p.product.Read(), 0);
}

} // namespace
