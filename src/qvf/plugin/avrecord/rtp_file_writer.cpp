/*
 * Records one recording's packets into numbered segment files and turns finished segments into MP4
 * when the path asks for it. Init opens the first segment and writes its header; Write appends
 * packets, adds index pairs and moves on to a new segment; Close completes the last one. The open
 * files, the byte offset and the index count are members shared by these steps, so a successful
 * OpenSegment must be followed by WriteHeader before packets go in. Write errors gather in
 * m_bFailed, which stays set until the next Init has opened its files.
 */
#include "qvf/plugin/avrecord/rtp_file_writer.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "orx/configure/orx_configure.h"
#include "orx/log/orx_log.h"
#include "qvf/lib/common/record_file.h"
#include "qvf/plugin/avrecord/mp4_muxer.h"

namespace {

const char kTmpExt[] = ".kvtmp";
const size_t kTmpExtLen = sizeof kTmpExt - 1;

// Stores the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void PutLe32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

bool EndsWithMp4(const std::string &path)
{
    // A bare ".mp4" has four characters and is refused: at least one character must stand before
    // the extension.
    if (path.size() < 5)
        return false;
    std::string tail = path.substr(path.size() - 4);
    // The cast to unsigned char matters: tolower is undefined for negative char values, which
    // bytes above 127 can be.
    for (char &c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".mp4";
}

} // namespace

uint32_t CRtpFileWriter::ConfiguredSegmentSize()
{
    int mib = 0;
    if (COrxConfigure *conf = COrxConfigure::LazyInstance())
        conf->GetOrxProfileInt("LOCAL_RECORD_SEGMENT_SIZE", mib);
    // Above 0 a size in MiB; a size that would let a segment pass its 32-bit offsets is capped.
    if (mib <= 0)
        return DEFAULT_SEGMENT_SIZE;
    // 4094 still shifts to 4292870144, below kOffsetLimit, while 4096 shifted by 20 would wrap to
    // 0 in 32 bits.
    if (mib >= 4095)
        return static_cast<uint32_t>(kOffsetLimit);
    return static_cast<uint32_t>(mib) << 20;
}

CRtpFileWriter::CRtpFileWriter(uint32_t segmentSize)
    : m_nSegmentSize(segmentSize ? segmentSize : ConfiguredSegmentSize())
{
}

CRtpFileWriter::~CRtpFileWriter() { Close(); }

bool CRtpFileWriter::Put(FILE *file, const void *data, size_t length)
{
    // A zero length succeeds without a call to fwrite; a short write counts as a failure.
    if (!file || (length && std::fwrite(data, 1, length, file) != length)) {
        if (!m_bFailed)
            ORX_LOG_ERROR("record file write failed: %s", m_strDataPath.c_str());
        m_bFailed = true;
        return false;
    }
    return true;
}

bool CRtpFileWriter::PutPair(uint32_t second, uint32_t offset)
{
    uint8_t pair[RECORD_INDEX_ENTRY_BYTES];
    PutLe32(pair, second);
    PutLe32(pair + 4, offset);
    return Put(m_pIndex, pair, sizeof pair);
}

void CRtpFileWriter::Flush()
{
    if ((m_pData && std::fflush(m_pData) != 0) || (m_pIndex && std::fflush(m_pIndex) != 0)) {
        if (!m_bFailed)
            ORX_LOG_ERROR("record file flush failed: %s", m_strDataPath.c_str());
        m_bFailed = true;
    }
}

// The members change only when both files are open, so after a failure the caller's current
// segment is still in place and can go on.
bool CRtpFileWriter::OpenSegment(const std::string &dataPath, const std::string &indexPath)
{
    FILE *data = std::fopen(dataPath.c_str(), "wb");
    FILE *index = data ? std::fopen(indexPath.c_str(), "wb") : nullptr;
    if (!data || !index) {
        if (data)
            std::fclose(data);
        return false;
    }
    m_pData = data;
    m_pIndex = index;
    m_strDataPath = dataPath;
    m_strIndexPath = indexPath;
    return true;
}

void CRtpFileWriter::WriteHeader()
{
    // The zeroed bytes behind the codec record are placeholders that FinishSegment overwrites with
    // the index count and offset.
    uint8_t head[RECORD_HEADER_BYTES] = {0};
    m_codec.Encode(head);
    Put(m_pData, head, sizeof head);
    m_nOffset = RECORD_HEADER_BYTES;
    // Second 0 points at the first record, right behind the header; this pair is why m_nCount
    // starts at 1.
    PutPair(0, RECORD_HEADER_BYTES);
    Flush();
    m_nCount = 1;
    m_bFirst = true;
    m_nLastPointMs = 0;
}

int CRtpFileWriter::Init(const CRecordCodec &codec, const std::string &path)
{
    // An earlier recording is finished first, while m_bConvert and the paths still belong to it.
    Close();
    m_bConvert = EndsWithMp4(path);
    const std::string data = m_bConvert ? path + kTmpExt : path;
    if (!OpenSegment(data, data + ".index"))
        return -1;
    // Later segments derive their names from these two, since OpenSegment replaces the current
    // paths.
    m_strBaseData = m_strDataPath;
    m_strBaseIndex = m_strIndexPath;
    m_nSegment = 1;
    m_bFailed = false;
    m_codec = codec;
    WriteHeader();
    return m_bFailed ? -1 : 0;
}

bool CRtpFileWriter::Write(const uint8_t *data, uint32_t length, uint32_t packetType)
{
    if (!m_pData || m_bFailed)
        return false;
    if (!data || length > MAX_RECORD)
        return true;  // nothing a publisher makes; not recorded
    RecordFileHeader header;
    header.videoClockRate = m_codec.m_nVideoClockRate;
    header.sampleRate = m_codec.m_nSampleRate;
    RecordView view;
    view.kind = packetType;
    view.payload = data;
    view.length = length;
    uint32_t ms = m_nLastPointMs;
    const bool timed = RecordMediaTimeMs(view, header, ms);
    const bool video = packetType == RECORD_KIND_VIDEO;
    // With the last point at 4000 ms, a video packet at 4990 ms stays in the old segment and one
    // at 5000 ms may open the next. m_bFirst keeps a segment without records from being cut.
    const bool due = m_nOffset >= m_nSegmentSize && video && !m_bFirst && timed && ms >= m_nLastPointMs + 1000;
    // Two free entries are needed: this record may add one pair and FinishSegment adds the closing
    // one. The offset sum is 64-bit, so it does not wrap before the comparison.
    const bool full = m_nOffset + RECORD_HEAD_BYTES + length > kOffsetLimit ||
                      m_nCount + 2 > static_cast<uint32_t>(RECORD_MAX_INDEX_ENTRIES);
    if (due || full) {
        const std::string number = std::to_string(m_nSegment);
        const std::string indexBase = m_strBaseIndex.substr(0, m_strBaseIndex.find(".index"));
        FILE *oldData = m_pData, *oldIndex = m_pIndex;
        const std::string oldDataPath = m_strDataPath, oldIndexPath = m_strIndexPath;
        // The new files are opened before the old segment is finished, so that a failure leaves
        // the old one open for writing.
        if (OpenSegment(m_strBaseData + number, indexBase + number + ".index")) {
            FILE *newData = m_pData, *newIndex = m_pIndex;
            const std::string newDataPath = m_strDataPath, newIndexPath = m_strIndexPath;
            // FinishSegment works on the members, so the old files and paths are put back for it
            // and the new ones follow afterwards.
            m_pData = oldData;
            m_pIndex = oldIndex;
            m_strDataPath = oldDataPath;
            m_strIndexPath = oldIndexPath;
            FinishSegment();
            ++m_nSegment;
            m_pData = newData;
            m_pIndex = newIndex;
            m_strDataPath = newDataPath;
            m_strIndexPath = newIndexPath;
            WriteHeader();
        } else {
            ORX_LOG_WARNING("next record segment of %s cannot be made, writing on", m_strBaseData.c_str());
        }
    }
    uint8_t head[RECORD_HEAD_BYTES];
    PutLe32(head, packetType);
    PutLe32(head + 4, length);
    Put(m_pData, head, sizeof head);
    Put(m_pData, data, length);
    // The first record sets the segment's time base; its index pair was already written by
    // WriteHeader.
    if (m_bFirst) {
        m_bFirst = false;
        m_nLastPointMs = ms;
    } else if (timed && ms >= m_nLastPointMs + 1000) {
        // At most one pair is added per record, and the point moves by exactly 1000 ms to keep the
        // grid. With the last point at 0, a packet at 2500 ms adds pair 1 and the next timed one
        // at 2510 ms adds pair 2.
        PutPair(m_nCount, static_cast<uint32_t>(m_nOffset));
        Flush();
        ++m_nCount;
        m_nLastPointMs += 1000;
    }
    // Advanced after the index pair, which therefore holds the start of this record's head.
    m_nOffset += RECORD_HEAD_BYTES + length;
    return !m_bFailed;
}

void CRtpFileWriter::Close()
{
    if (m_pData)
        FinishSegment();
}

void CRtpFileWriter::FinishSegment()
{
    // The closing pair marks the end of the records, one entry beyond the m_nCount counted ones.
    PutPair(m_nCount, static_cast<uint32_t>(m_nOffset));
    Flush();
    std::fclose(m_pIndex);
    m_pIndex = nullptr;
    // The index table goes behind the records, its size and place into the header.
    // It holds count + 1 pairs; no more is read, whatever the file has become.
    bool appended = false;
    if (FILE *index = std::fopen(m_strIndexPath.c_str(), "rb")) {
        std::vector<uint8_t> table((static_cast<size_t>(m_nCount) + 1) * RECORD_INDEX_ENTRY_BYTES);
        const size_t n = std::fread(table.data(), 1, table.size(), index);
        std::fclose(index);
        appended = n == table.size() && Put(m_pData, table.data(), table.size());
    }
    uint8_t words[8];
    PutLe32(words, m_nCount);
    PutLe32(words + 4, static_cast<uint32_t>(m_nOffset));
    if (std::fseek(m_pData, RECORD_CODEC_BYTES, SEEK_SET) != 0)
        m_bFailed = true;
    Put(m_pData, words, sizeof words);
    // fclose writes out what is still buffered, so a full disk may show only here; the deletions
    // below have to wait for its result.
    if (std::fclose(m_pData) != 0)
        m_bFailed = true;
    m_pData = nullptr;
    if (appended && !m_bFailed)
        std::remove(m_strIndexPath.c_str());
    if (m_bConvert && !m_bFailed) {
        const std::string mp4 = Mp4NameOfSegment(m_strDataPath);
        if (!mp4.empty() && ConvertRecordFile(m_strDataPath, mp4))
            std::remove(m_strDataPath.c_str());
        else
            ORX_LOG_ERROR("record segment %s not converted, kept", m_strDataPath.c_str());
    }
    // m_bFailed and the paths are left as they are, so HasFailed and GetCurrentPath still describe
    // the last segment after Close.
    m_bFirst = true;
    m_nLastPointMs = 0;
    m_nCount = 0;
    m_nOffset = 0;
}
