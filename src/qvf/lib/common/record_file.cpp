/*
 * Reads record segments and finishes those whose recording was cut short. Repair walks the records
 * to find where the whole ones end, takes the second index from the side file or rebuilds it from
 * the packets' time stamps, then writes the table behind the records and fills in the last two
 * header words. Those two words decide everything: both 0 means unfinished, for the repair and for
 * ReadRecordSegment alike. The two CPublicFunction entry points apply this to the segments of a
 * recording, counting up until a path cannot be found or opened.
 */
#include "qvf/lib/common/record_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/public_function.h"

namespace {

// Built byte by byte, so that neither the host's byte order nor the alignment of p matters: 82 12
// 00 00 (hex) gives 0x1282 = 4738.
uint32_t LittleEndian32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLittleEndian32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Asks the descriptor, so the stream's read position stays where it is.
bool FileSize(FILE *file, uint64_t &size)
{
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || st.st_size < 0)
        return false;
    size = uint64_t(st.st_size);
    return true;
}

bool ReadAt(FILE *file, uint64_t offset, void *out, size_t bytes)
{
    // A short read counts as failure, so out may be partly filled when this returns false.
    return fseeko(file, off_t(offset), SEEK_SET) == 0 && fread(out, 1, bytes, file) == bytes;
}

bool WriteAt(FILE *file, uint64_t offset, const void *data, size_t bytes)
{
    return fseeko(file, off_t(offset), SEEK_SET) == 0 && fwrite(data, 1, bytes, file) == bytes;
}

// unique_ptr does not call its deleter for null, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};
typedef std::unique_ptr<FILE, FileCloser> FilePtr;

// The end of the whole records of an unfinished segment (a torn last record is left out),
// and, when wanted, the pairs that the writer's rule gives for them.
bool WalkRecords(FILE *file, uint64_t size, const RecordFileHeader &header,
                 std::vector<RecordIndexEntry> *pairs, uint32_t &end)
{
    // The caller must have checked that size is at least the header size; otherwise limit - offset
    // below would wrap.
    uint64_t offset = RECORD_HEADER_BYTES;
    // Index positions are 32-bit words, so records beyond that range could not be pointed at.
    const uint64_t limit = size > UINT32_MAX ? UINT32_MAX : size;
    std::vector<uint8_t> chunk(size_t(limit - offset < uint64_t(RECORD_CHUNK_BYTES) ? limit - offset : uint64_t(RECORD_CHUNK_BYTES)));
    bool first = true;
    uint32_t lastPoint = 0;
    while (offset < limit) {
        size_t want = size_t(limit - offset < chunk.size() ? limit - offset : chunk.size());
        if (!ReadAt(file, offset, chunk.data(), want))
            return false;
        size_t pos = 0;
        RecordView record;
        while (true) {
            // The record's start, kept because NextRecord moves pos past it and the index needs
            // the start.
            size_t at = pos;
            if (!NextRecord(chunk.data(), want, pos, record))
                break;
            uint32_t ms;
            if (pairs && RecordMediaTimeMs(record, header, ms)) {
                // The first stamp only sets the base; the caller has already put in the pair for
                // second 0.
                if (first) {
                    first = false;
                    lastPoint = ms;
                } else if (int64_t(ms) - int64_t(lastPoint) >= 1000 &&
                           pairs->size() < RECORD_MAX_INDEX_ENTRIES) {
                    pairs->push_back({uint32_t(pairs->size()), uint32_t(offset + at)});
                    // Moves by exactly one second rather than to ms, so that lateness does not add
                    // up: from a base of 5000, a record at 6300 makes a pair and sets 6000, and
                    // one at 7100 makes the next. After a gap, each following record adds one pair
                    // until the base has caught up. The signed 64-bit difference above keeps a
                    // stamp that goes backwards from making a pair.
                    lastPoint += 1000;
                }
            }
        }
        if (pos == 0)
            break;  // a torn record (or one no chunk can hold): the records end here
        // Advances only past whole records, so one cut by the end of the chunk is read again from
        // its start at the head of the next chunk.
        offset += pos;
    }
    end = uint32_t(offset);
    return true;
}

// The pairs of the ".index" file that still point at whole records, in order.
bool ReadIndexFile(const std::string &path, uint32_t end, std::vector<RecordIndexEntry> &pairs)
{
    FilePtr file(fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    uint8_t pair[RECORD_INDEX_ENTRY_BYTES];
    uint32_t last = 0;
    while (pairs.size() < RECORD_MAX_INDEX_ENTRIES &&
           fread(pair, 1, sizeof pair, file.get()) == sizeof pair) {
        // Only the position is used; the stored second is ignored and the pairs are numbered anew,
        // since dropped ones would leave holes.
        uint32_t position = LittleEndian32(pair + 4);
        // Positions must rise strictly and lie before the end of the records; pairs that break
        // this are skipped, not taken as the end of the list.
        if (position < RECORD_HEADER_BYTES || position >= end || position <= last)
            continue;
        // The index must begin at the first record: if the first usable position is 900, the
        // result starts with (0, 48), (1, 900).
        if (pairs.empty() && position != RECORD_HEADER_BYTES)
            pairs.push_back({0, RECORD_HEADER_BYTES});
        pairs.push_back({uint32_t(pairs.size()), position});
        last = position;
    }
    return !pairs.empty();
}

// 0 when the segment is finished (or already was), -1 when it cannot be.
int FixSegment(const std::string &path)
{
    FilePtr file(fopen(path.c_str(), "r+b"));
    uint64_t size = 0;
    uint8_t head[RECORD_HEADER_BYTES];
    if (!file || !FileSize(file.get(), size) || size < RECORD_HEADER_BYTES ||
        !ReadAt(file.get(), 0, head, sizeof head)) {
        ORX_LOG_ERROR("Record file %s cannot be repaired: no header", path.c_str());
        return -1;
    }
    RecordFileHeader header;
    DecodeRecordFileHeader(head, header);
    // Already finished: the file is left untouched, so running the repair twice does no harm.
    if (header.secondCount != 0 || header.indexOffset != 0)
        return 0;

    const std::string indexPath = path + ".index";
    uint32_t end = 0;
    // The first pass only finds end, which ReadIndexFile needs to judge positions; a second pass
    // collects pairs only if the side file gave none.
    if (!WalkRecords(file.get(), size, header, nullptr, end))
        return -1;
    std::vector<RecordIndexEntry> pairs;
    bool fromIndexFile = ReadIndexFile(indexPath, end, pairs);
    if (!fromIndexFile) {
        pairs.assign(1, RecordIndexEntry{0, RECORD_HEADER_BYTES});
        if (!WalkRecords(file.get(), size, header, &pairs, end))
            return -1;
    }
    // Taken before the closing pair is added, so the table holds count + 1 pairs. With count 3 and
    // end 5000, four pairs fill bytes 5000 to 5031, and ReadRecordSegment finds 32 / 8 = 4
    // entries, more than 3 as it requires.
    const uint32_t count = uint32_t(pairs.size());
    pairs.push_back({count, end});

    std::vector<uint8_t> table(pairs.size() * RECORD_INDEX_ENTRY_BYTES);
    for (size_t i = 0; i < pairs.size(); ++i) {
        PutLittleEndian32(&table[i * 8], pairs[i].second);
        PutLittleEndian32(&table[i * 8 + 4], pairs[i].position);
    }
    uint8_t words[8];
    PutLittleEndian32(words, count);
    PutLittleEndian32(words + 4, end);
    // The table first and the header words last: a repair cut short stays unfinished.
    fflush(file.get());
    // Cutting the torn tail matters because readers work out the number of pairs from the file
    // size; bytes left behind the table would count as pairs. The flush between the two writes
    // hands the table over before the header words.
    if (ftruncate(fileno(file.get()), off_t(end)) != 0 ||
        !WriteAt(file.get(), end, table.data(), table.size()) || fflush(file.get()) != 0 ||
        !WriteAt(file.get(), RECORD_CODEC_BYTES, words, sizeof words) || fflush(file.get()) != 0) {
        ORX_LOG_ERROR("Record file %s cannot be repaired: write failed", path.c_str());
        return -1;
    }
    file.reset();
    // Reached only after a successful write, so a failed repair can still use the side file next
    // time.
    unlink(indexPath.c_str());
    ORX_LOG_INFO("Record file %s repaired: %u seconds, records end at %u (index %s)", path.c_str(),
                 count, end, fromIndexFile ? "kept" : "rebuilt");
    return 0;
}

} // namespace

std::string RecordSegmentPath(const std::string &firstPath, uint32_t n)
{
    return n == 0 ? firstPath : firstPath + std::to_string(n);
}

void DecodeRecordFileHeader(const uint8_t *bytes, RecordFileHeader &header)
{
    // The order is the file's word order, twelve words filling the 48 header bytes; moving an
    // entry changes the format.
    uint32_t *fields[] = {&header.frameRate,     &header.width,      &header.height,
                          &header.bitRate,       &header.videoType,  &header.videoClockRate,
                          &header.audioType,     &header.bitsPerSample, &header.channels,
                          &header.sampleRate,    &header.secondCount, &header.indexOffset};
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i)
        *fields[i] = LittleEndian32(bytes + 4 * i);
}

RecordSegmentState ReadRecordSegment(FILE *file, RecordSegmentInfo &info)
{
    info.index.clear();
    uint8_t head[RECORD_HEADER_BYTES];
    if (!file || !FileSize(file, info.fileSize) || info.fileSize < RECORD_HEADER_BYTES ||
        !ReadAt(file, 0, head, sizeof head))
        return RECORD_SEGMENT_BROKEN;
    DecodeRecordFileHeader(head, info.header);
    const RecordFileHeader &h = info.header;
    if (h.secondCount == 0 && h.indexOffset == 0)
        return RECORD_SEGMENT_UNFINISHED;
    // Checked before the subtraction below, which would wrap for an offset past the end of the
    // file.
    if (h.indexOffset < RECORD_HEADER_BYTES || h.indexOffset > info.fileSize)
        return RECORD_SEGMENT_BROKEN;
    const uint64_t entries = (info.fileSize - h.indexOffset) / RECORD_INDEX_ENTRY_BYTES;
    // The cap limits the allocation that follows. secondCount must be below entries because the
    // closing pair comes on top, which also means the table is never empty here.
    if (entries > RECORD_MAX_INDEX_ENTRIES || h.secondCount >= entries)
        return RECORD_SEGMENT_BROKEN;
    std::vector<uint8_t> table(size_t(entries) * RECORD_INDEX_ENTRY_BYTES);
    if (!ReadAt(file, h.indexOffset, table.data(), table.size()))
        return RECORD_SEGMENT_BROKEN;
    std::vector<RecordIndexEntry> pairs(static_cast<size_t>(entries));
    for (size_t i = 0; i < pairs.size(); ++i) {
        pairs[i].second = LittleEndian32(&table[i * 8]);
        pairs[i].position = LittleEndian32(&table[i * 8 + 4]);
        if (pairs[i].position < RECORD_HEADER_BYTES || pairs[i].position > h.indexOffset)
            return RECORD_SEGMENT_BROKEN;
    }
    // Handed over only when every position has passed, so a broken segment leaves the index empty.
    info.index.swap(pairs);
    return RECORD_SEGMENT_OK;
}

bool NextRecord(const uint8_t *data, size_t size, size_t &pos, RecordView &view)
{
    if (pos > size || size - pos < RECORD_HEAD_BYTES)
        return false;
    uint32_t length = LittleEndian32(data + pos + 4);
    // Subtracts instead of adding to pos, so a huge length cannot overflow: with size 100 and pos
    // 80, 20 bytes remain and the payload may be at most 12.
    if (length > size - pos - RECORD_HEAD_BYTES)
        return false;
    view.kind = LittleEndian32(data + pos);
    view.length = length;
    view.payload = data + pos + RECORD_HEAD_BYTES;
    pos += RECORD_HEAD_BYTES + size_t(length);
    return true;
}

bool RecordMediaTimeMs(const RecordView &record, const RecordFileHeader &header, uint32_t &ms)
{
    if (record.length < 8)
        return false;
    const uint8_t *p = record.payload + 4;
    // The RTP stamp is in network byte order, unlike the file's own words.
    uint32_t ts = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    uint32_t rate = record.kind == RECORD_KIND_VIDEO ? header.videoClockRate : header.sampleRate;
    if (rate == 0)
        rate = record.kind == RECORD_KIND_VIDEO ? RECORD_DEFAULT_VIDEO_CLOCK : RECORD_DEFAULT_AUDIO_RATE;
    // The writer divides by rate / 1000; below 1000 Hz that would be 0, so count whole ticks.
    uint32_t perMs = rate / 1000 ? rate / 1000 : 1;
    // A 90000 Hz clock gives 90 ticks per millisecond, so stamp 180000 is 2000 ms; at 16000 Hz the
    // divisor is 16.
    ms = ts / perMs;
    return true;
}

int CPublicFunction::FixRecordFile(const char *path)
{
    if (!path || !*path)
        return -1;
    int result = 0;
    for (uint32_t n = 0;; ++n) {
        std::string segment = RecordSegmentPath(path, n);
        if (access(segment.c_str(), F_OK) != 0)
            break;
        // One failed segment makes the result -1 but does not stop the repair of those after it.
        if (FixSegment(segment) != 0)
            result = -1;
    }
    return result;
}

int CPublicFunction::GetRecordFileDuration(const char *path)
{
    if (!path || !*path)
        return 0;
    uint64_t seconds = 0;
    for (uint32_t n = 0;; ++n) {
        FilePtr file(fopen(RecordSegmentPath(path, n).c_str(), "rb"));
        if (!file)
            break;
        RecordSegmentInfo info;
        // Unfinished and broken segments add nothing, yet the count goes on to the next one.
        if (ReadRecordSegment(file.get(), info) == RECORD_SEGMENT_OK)
            seconds += info.header.secondCount;
    }
    // Summed in 64 bits and capped, as the total may exceed what an int can hold.
    return seconds > INT32_MAX ? INT32_MAX : int(seconds);
}
