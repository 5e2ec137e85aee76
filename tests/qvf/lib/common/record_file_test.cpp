// The record file layout of the common library: the checks that every segment passes before
// it is read, FixRecordFile on sets that a killed recorder leaves (with and without the
// ".index" file, cut mid-record), and GetRecordFileDuration.
#include "qvf/lib/common/record_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qvf/lib/common/public_function.h"
#include "support/orx_test_media.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_record.h"

namespace {

// Low byte first whatever the host's order: 90000 (0x15F90) becomes 90 5F 01 00.
void Put32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char(v >> (8 * i));
}

// A segment: header words, records of the given payload sizes, then the pairs.
std::string Segment(uint32_t count, uint32_t indexOffset, const std::vector<uint32_t> &payloads,
                    const std::vector<std::pair<uint32_t, uint32_t>> &pairs)
{
    std::string s;
    // Twelve words of four bytes make the 48-byte header, so the first record starts at 48. The
    // last two words are 0 in an unfinished segment.
    for (uint32_t w : {25u, 0u, 0u, 0u, 1u, 90000u, 2u, 16u, 1u, 8000u, count, indexOffset})
        Put32(s, w);
    for (uint32_t n : payloads) {
        // Each record has 8 bytes of kind and length before its payload, so 20 payload bytes take
        // 28.
        Put32(s, RECORD_KIND_VIDEO);
        Put32(s, n);
        s += std::string(n, '\x80');
    }
    // A count of n needs n + 1 pairs: count 1 goes with {0, 48} and {1, 114}, the last position
    // being the end of the records.
    for (const auto &p : pairs) {
        Put32(s, p.first);
        Put32(s, p.second);
    }
    return s;
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    // A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

RecordSegmentState Check(const std::string &path, RecordSegmentInfo &info)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    RecordSegmentState state = ReadRecordSegment(f, info);
    std::fclose(f);
    return state;
}

TEST(RecordFileTest, SegmentWordsAreCheckedAgainstTheFileSize)
{
    orxtest::TempDir dir("recordfile");
    // The broken cases, apart from the short one, each change one value of the finished segment.
    // Its records end at 114 and its two pairs make the file 130 bytes long, so an offset of 9000
    // lies past the end, 40 and 8 fall inside the 48-byte header, and 115 is one past the records.
    struct Case {
        const char *name;
        std::string bytes;
        RecordSegmentState state;
    };
    // Records of 20 and 30 bytes end at 48 + 28 + 38 = 114.
    const Case cases[] = {
        {"finished", Segment(1, 114, {20, 30}, {{0, 48}, {1, 114}}), RECORD_SEGMENT_OK},
        {"unfinished", Segment(0, 0, {20, 30}, {}), RECORD_SEGMENT_UNFINISHED},
        {"shorter than a header", std::string(47, '\0'), RECORD_SEGMENT_BROKEN},
        {"index offset inside the header", Segment(1, 40, {20, 30}, {{0, 48}, {1, 114}}), RECORD_SEGMENT_BROKEN},
        {"index offset past the end", Segment(1, 9000, {20, 30}, {{0, 48}, {1, 114}}), RECORD_SEGMENT_BROKEN},
        {"count without its pairs", Segment(2, 114, {20, 30}, {{0, 48}, {1, 114}}), RECORD_SEGMENT_BROKEN},
        {"position past the records", Segment(1, 114, {20, 30}, {{0, 48}, {1, 115}}), RECORD_SEGMENT_BROKEN},
        {"position inside the header", Segment(1, 114, {20, 30}, {{0, 8}, {1, 114}}), RECORD_SEGMENT_BROKEN},
    };
    for (const Case &c : cases) {
        std::string path = dir / "seg";
        WriteFile(path, c.bytes);
        // A fresh info for each case, so no index is left over from the finished one.
        RecordSegmentInfo info;
        EXPECT_EQ(Check(path, info), c.state) << c.name;
        if (c.state == RECORD_SEGMENT_OK) {
            ASSERT_EQ(info.index.size(), 2u);
            EXPECT_EQ(info.index[1].position, 114u);
            EXPECT_EQ(info.header.videoClockRate, 90000u);
        }
    }
}

TEST(RecordFileTest, RecordWalkTakesOnlyWholeRecords)
{
    // Without the header the walk starts at 0, and the two whole records take 12 and 10 bytes.
    std::string bytes = Segment(0, 0, {4, 2}, {}).substr(RECORD_HEADER_BYTES);
    // The length is given because the literal holds zero bytes, at which a plain C string would
    // end.
    bytes += std::string("\x82\x12\0\0\x10\0\0\0abc", 11);  // a record of 16 bytes cut after 3
    size_t pos = 0;
    RecordView view;
    ASSERT_TRUE(NextRecord(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), pos, view));
    EXPECT_EQ(view.length, 4u);
    ASSERT_TRUE(NextRecord(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), pos, view));
    EXPECT_EQ(view.length, 2u);
    EXPECT_FALSE(NextRecord(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), pos, view));
    // The failed call leaves pos at 12 + 10 = 22, the start of the cut record, which is where the
    // whole records end.
    EXPECT_EQ(pos, 22u);
}

// A killed recorder's set is repaired into exactly what the recorder's Close would have
// written: with the ".index" file, without it (pairs rebuilt), and with a torn last record.
TEST(RecordFileTest, FixRecordFileFinishesAKilledRecordingAsCloseWould)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"index kept", {"--unfinished"}},
        {"index lost", {"--unfinished", "--no-index"}},
        {"index kept, torn record", {"--unfinished", "--tear", "300"}},
        {"index lost, torn record", {"--unfinished", "--no-index", "--tear", "5"}},
    };
    for (const Case &c : cases) {
        orxtest::TempDir dir("recordfix");
        std::vector<std::string> args = c.args;
        // The twin is a finished set of the same recording, and it serves as the expected bytes.
        args.insert(args.end(), {"--segments", "3", "--twin", dir / "done"});
        orxtest::CaughtRecordSet caught;
        if (!orxtest::CatchRecordSet(dir / "rec", args, 9, caught))
            GTEST_SKIP() << "ffmpeg or the record writer cannot run here (bash scripts/deps.sh)";
        ASSERT_EQ(access((dir / "rec2").c_str(), F_OK), 0) << c.name << ": three segments expected";
        // Asked about done2, the function counts from that last segment on, so the difference is
        // the seconds of the first two segments, the only finished ones before the fix.
        EXPECT_EQ(CPublicFunction::GetRecordFileDuration((dir / "rec").c_str()),
                  CPublicFunction::GetRecordFileDuration((dir / "done").c_str()) -
                      CPublicFunction::GetRecordFileDuration((dir / "done2").c_str()))
            << c.name << ": the unfinished segment counts no seconds";

        EXPECT_EQ(CPublicFunction::FixRecordFile((dir / "rec").c_str()), 0) << c.name;
        // The first segment has no number in its name.
        for (const char *n : {"", "1", "2"}) {
            EXPECT_EQ(orxtest::ReadFileBytes(dir / ("rec" + std::string(n))),
                      orxtest::ReadFileBytes(dir / ("done" + std::string(n))))
                << c.name << ", segment '" << n << "'";
        }
        EXPECT_NE(access((dir / "rec2.index").c_str(), F_OK), 0) << c.name;
        EXPECT_EQ(CPublicFunction::GetRecordFileDuration((dir / "rec").c_str()),
                  CPublicFunction::GetRecordFileDuration((dir / "done").c_str()));
        // Two sets that both read as 0 seconds would pass the comparison above; this rules that
        // out.
        EXPECT_GE(CPublicFunction::GetRecordFileDuration((dir / "rec").c_str()), 8) << c.name;
        // A finished set is left alone.
        EXPECT_EQ(CPublicFunction::FixRecordFile((dir / "rec").c_str()), 0) << c.name;
        EXPECT_EQ(orxtest::ReadFileBytes(dir / "rec2"), orxtest::ReadFileBytes(dir / "done2")) << c.name;
    }
}

TEST(RecordFileTest, FixRecordFileRefusesWhatItCannotFinish)
{
    orxtest::TempDir dir("recordfix");
    // A missing file counts as nothing to fix and gives 0, while one too short for the 48-byte
    // header gives -1 and keeps its 20 bytes.
    EXPECT_EQ(CPublicFunction::FixRecordFile((dir / "missing").c_str()), 0);
    WriteFile(dir / "short", std::string(20, '\0'));
    EXPECT_EQ(CPublicFunction::FixRecordFile((dir / "short").c_str()), -1);
    EXPECT_EQ(orxtest::ReadFileBytes(dir / "short").size(), 20u);
    EXPECT_EQ(CPublicFunction::GetRecordFileDuration((dir / "missing").c_str()), 0);

    // Nothing but a header: one second of nothing, as Close writes for an empty recording.
    WriteFile(dir / "empty", Segment(0, 0, {}, {}));
    EXPECT_EQ(CPublicFunction::FixRecordFile((dir / "empty").c_str()), 0);
    RecordSegmentInfo info;
    EXPECT_EQ(Check(dir / "empty", info), RECORD_SEGMENT_OK);
    // The count goes from 0 to 1 although there are no records, and the index starts at 48, right
    // behind the header.
    EXPECT_EQ(info.header.secondCount, 1u);
    EXPECT_EQ(info.header.indexOffset, 48u);
}

} // namespace
