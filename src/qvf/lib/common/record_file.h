// The local recorder's record file: what the recorder writes, the file play reader reads and
// CPublicFunction::FixRecordFile repairs. One rule for the layout, its checks and the walk
// over its records, so that the three agree.
//
// Layout (every number a 32-bit little-endian word):
//   0   the codec record: frame rate, width, height, bit rate, video type, video clock rate,
//       audio type, bits per sample, channels, audio sample rate
//   40  second count (index entries before the closing one); 0 while recording
//   44  index offset = end of the records; 0 while recording
//   48  records up to the index offset: kind (4738 video, else audio), length, one RTP packet
//   index offset .. end: (second, record offset) pairs; the last is (count, end of records)
// A recording is cut into segments: the path itself, then the path with 1, 2, ... appended.
// While recording, the pairs go to the path + ".index" instead.
//
// Plain functions of their arguments; any thread. Nothing here trusts a word of the file:
// offsets, counts and lengths are checked against the file's size and against caps.
#ifndef QVF_LIB_COMMON_RECORD_FILE_H_
#define QVF_LIB_COMMON_RECORD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "qvf/lib/common/common_export.h"

enum {
    RECORD_CODEC_BYTES = 40,
    RECORD_HEADER_BYTES = 48,
    RECORD_HEAD_BYTES = 8,          // kind and length in front of each packet
    RECORD_INDEX_ENTRY_BYTES = 8,
    RECORD_KIND_VIDEO = 4738,
    RECORD_KIND_AUDIO = 4739,
    RECORD_CHUNK_BYTES = 1 << 20,   // the reader's read size; a longer record never plays
    RECORD_MAX_INDEX_ENTRIES = 1 << 20,  // about 12 days of seconds in one segment
    RECORD_DEFAULT_VIDEO_CLOCK = 90000,  // the writer's rates for a 0 in the codec record
    RECORD_DEFAULT_AUDIO_RATE = 16000
};

struct RecordFileHeader {
    uint32_t frameRate = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitRate = 0;
    uint32_t videoType = 0;
    uint32_t videoClockRate = 0;
    uint32_t audioType = 0;
    uint32_t bitsPerSample = 0;
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t secondCount = 0;
    uint32_t indexOffset = 0;
};

struct RecordIndexEntry {
    uint32_t second = 0;
    uint32_t position = 0;
};

enum RecordSegmentState {
    RECORD_SEGMENT_OK = 0,
    RECORD_SEGMENT_UNFINISHED = 1,  // words 40 and 44 still 0 (FixRecordFile finishes it)
    RECORD_SEGMENT_BROKEN = 2       // shorter than a header, or a word that the size belies
};

// One segment as read and checked.
struct RecordSegmentInfo {
    RecordFileHeader header;
    uint64_t fileSize = 0;
    std::vector<RecordIndexEntry> index;  // every pair, the closing one included
};

// The path of segment n: the first path itself for 0, else the first path + n in decimal.
QVF_COMMON_API std::string RecordSegmentPath(const std::string &firstPath, uint32_t n);

// Reads the 48 header bytes.
QVF_COMMON_API void DecodeRecordFileHeader(const uint8_t *bytes, RecordFileHeader &header);

// Reads and checks one open segment: OK when the index offset lies in [48, size], the
// index holds more than the second count of pairs (and at most the cap), and every position
// lies in [48, index offset]. The header is filled whenever 48 bytes could be read; the
// index only for OK.
QVF_COMMON_API RecordSegmentState ReadRecordSegment(FILE *file, RecordSegmentInfo &info);

// One record in a buffer.
struct RecordView {
    uint32_t kind = 0;
    const uint8_t *payload = nullptr;
    uint32_t length = 0;
};

// The record at data + pos when its head and whole payload lie within size: true with view
// filled and pos moved past it; false, both untouched, when it is cut off.
QVF_COMMON_API bool NextRecord(const uint8_t *data, size_t size, size_t &pos, RecordView &view);

// The writer's media time of a record in milliseconds: the RTP time stamp (payload bytes
// 4-7) over (rate / 1000), with the video clock for video and the audio rate otherwise, and
// the writer's defaults for a rate of 0. False for a payload without a time stamp.
QVF_COMMON_API bool RecordMediaTimeMs(const RecordView &record, const RecordFileHeader &header,
                                      uint32_t &ms);

#endif // QVF_LIB_COMMON_RECORD_FILE_H_
