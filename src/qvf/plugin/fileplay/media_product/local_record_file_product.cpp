/*
 * Reads a recording split over several segment files as one stream. Open opens and checks the
 * segments, joins their second indexes and prepares the splice; Read then takes one chunk at a
 * time from the current segment. Video records go into the splice and come back as frames through
 * OnFrameCallback, while audio is unpacked directly, and both end in HandOver. The current segment
 * and read offset are shared by Read and Seek, and MakeCurrent changes them together with the file
 * handle and the end of the records.
 */
#include "qvf/plugin/fileplay/media_product/local_record_file_product.h"

#include <ace/OS_Memory.h>

#include <cstring>
#include <new>
#include <string>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/public_function.h"
#include "qvf/lib/common/record_file.h"
#include "qvf/lib/common/tbasic.h"
#include "splicer/rtp_header.h"

namespace {

const int kConsoleLevel = 48;
// Far beyond any recording; keeps a folder of look-alike names from taking every handle.
const uint32_t kMaxSegments = 4096;

} // namespace

CRecordFileProduct::CRecordFileProduct(const COrxString &fileName) : IProduct(fileName) {}

CRecordFileProduct::~CRecordFileProduct()
{
    Close();
}

void CRecordFileProduct::Open(CProductMediaInfo &info)
{
    const char *name = m_strFileName.c_str();
    // Runs before any segment is opened, so the handles and checks below see the files as this
    // call leaves them.
    CPublicFunction::FixRecordFile(name);
    for (uint32_t n = 0; n < kMaxSegments; ++n) {
        std::string path = RecordSegmentPath(name, n);
        FILE *file = fopen(path.c_str(), "rb");
        if (!file)
            break;
        ORX_LOG_INFO("Open Local record File :%s", path.c_str());
        Segment segment;
        segment.file = file;
        m_vecSegments.push_back(segment);
    }
    if (m_vecSegments.empty()) {
        ORX_LOG_ERROR("Open File Error.%s", name);
        return;
    }

    m_mapTimeIndex.clear();
    m_nKeyBase = 0;
    RecordFileHeader first;
    uint32_t chunkBytes = 0;  // no more than the largest record area needs
    for (uint32_t n = 0; n < m_vecSegments.size(); ++n) {
        Segment &segment = m_vecSegments[n];
        RecordSegmentInfo read;
        segment.sound = ReadRecordSegment(segment.file, read) == RECORD_SEGMENT_OK;
        if (n == 0)
            first = read.header;
        if (!segment.sound) {
            ORX_LOG_ERROR("Record segment %u of %s fails its checks: it will end at once", n, name);
            // The segment keeps its place in the vector, so segment numbers in the index stay
            // right, but it adds no keys and no seconds.
            continue;
        }
        segment.indexOffset = read.header.indexOffset;
        if (segment.indexOffset > chunkBytes)
            chunkBytes = segment.indexOffset;
        // If segment 0 spans 600 seconds, second 5 of segment 1 gets key 605. A key already
        // present keeps its first position.
        for (const RecordIndexEntry &entry : read.index)
            m_mapTimeIndex.emplace(m_nKeyBase + entry.second, IndexPosition{n, entry.position});
        m_nKeyBase += read.header.secondCount;
    }
    // A header with all these fields zero leaves the caller's info untouched. Later segments are
    // not consulted for the media description.
    if (first.frameRate || first.videoType || first.videoClockRate || first.audioType ||
        first.sampleRate || first.channels) {
        info.m_nVideoType = first.videoType;
        info.m_nAudioType = first.audioType;
        info.m_nVideoClockRate = first.videoClockRate;
        info.m_nAudioSampleRate = first.sampleRate;
        info.m_nChannels = first.channels;
        info.m_dFrameRate = double(first.frameRate);
    }
    MakeCurrent(0, RECORD_HEADER_BYTES);
    m_chunk.resize(chunkBytes < uint32_t(RECORD_CHUNK_BYTES) ? chunkBytes : uint32_t(RECORD_CHUNK_BYTES));
    m_bAtEnd = false;

    m_pSplice = CSpliceFactory::CreateSplice(first.videoType);
    if (m_pSplice) {
        m_pSplice->SetFrameHandler(this);
        m_pSplice->SetPlayPriority(0);
        m_pSplice->SetMaxSpliceCacheCount(2);
        // The head room is read here, so the owner must have set it before Open for frames to
        // carry it.
        m_pSplice->SetMediaHead(m_nVideoHeadRoom);
    }
}

// The segment's index offset serves as the file size, so reading stops before the index.
void CRecordFileProduct::MakeCurrent(uint32_t segment, uint32_t offset)
{
    m_nCurSegment = segment;
    m_pFile = m_vecSegments[segment].file;
    m_nFileSize = m_vecSegments[segment].indexOffset;
    m_nReadOffset = offset;
}

int CRecordFileProduct::Read()
{
    if (m_vecSegments.empty() || m_bAtEnd)
        return 0;
    if (!m_pFile) {
        ORX_LOG_ERROR("File Handle is invalid.FileName:%s", m_strFileName.c_str());
        tbaisc_printf(kConsoleLevel, "File Handle is invalid.FileName:%s", m_strFileName.c_str());
        return 0;
    }
    // A finished or broken segment is skipped within the same call, so one call may pass several
    // of them before a chunk is read.
    while (!ReadChunk()) {
        if (m_nCurSegment + 1 >= m_vecSegments.size()) {
            // Stops later calls from flushing the splice again; a Seek that finds its key clears
            // it.
            m_bAtEnd = true;
            if (m_pSplice)
                m_pSplice->Flush();
            return 0;
        }
        MakeCurrent(m_nCurSegment + 1, RECORD_HEADER_BYTES);
    }
    return 1;
}

bool CRecordFileProduct::ReadChunk()
{
    const Segment &segment = m_vecSegments[m_nCurSegment];
    if (!segment.sound) {
        ORX_LOG_ERROR("File is broken.");
        tbaisc_printf(kConsoleLevel, "File is broken.");
        return false;
    }
    uint32_t available = m_nFileSize > m_nReadOffset ? m_nFileSize - m_nReadOffset : 0;
    // What is left can't hold a record head plus any payload, so the segment counts as finished.
    if (available <= RECORD_HEAD_BYTES) {
        ORX_LOG_WARNING("Segment File Read over,Go on Next.");
        tbaisc_printf(kConsoleLevel, "Segment File Read over,Go on Next");
        return false;
    }
    size_t want = available < m_chunk.size() ? available : m_chunk.size();
    if (fseeko(m_pFile, off_t(m_nReadOffset), SEEK_SET) != 0 ||
        fread(m_chunk.data(), 1, want, m_pFile) != want) {
        ORX_LOG_ERROR("File is broken.");
        tbaisc_printf(kConsoleLevel, "File is broken.");
        return false;
    }
    size_t pos = 0;
    RecordView record;
    while (NextRecord(m_chunk.data(), want, pos, record)) {
        if (record.kind == RECORD_KIND_VIDEO) {
            // Without a splice for the video type, video records are passed over and audio still
            // plays.
            if (m_pSplice)
                m_pSplice->Recive(record.payload, record.length);
        } else {
            HandleAudio(record.payload, record.length);
        }
    }
    if (pos == 0) {
        // Not one whole record: it runs past the index offset or is longer than any chunk.
        ORX_LOG_ERROR("File is broken.");
        tbaisc_printf(kConsoleLevel, "File is broken.");
        return false;
    }
    // Advances only past whole records. If a 1000-byte chunk holds records of 400 bytes each, pos
    // ends at 800 and the cut third record is read again from its start next time.
    m_nReadOffset += uint32_t(pos);
    return true;
}

void CRecordFileProduct::HandleAudio(const uint8_t *packet, uint32_t length)
{
    RtpHeaderView rtp;
    if (!ReadRtpHeader(packet, length, rtp)) {
        ORX_LOG_WARNING("Record audio packet of %u bytes is not RTP: skipped", length);
        return;
    }
    char *data = NewAudioBuffer(rtp.payloadLength);
    if (!data)
        return;
    // The RTP header is left out; the payload starts after the head room, which the owner can
    // fill.
    memcpy(data + m_nAudioHeadRoom, packet + rtp.headerLength, rtp.payloadLength);
    HandOver(MEDIA_ITEM_AUDIO, rtp.timestamp, data, rtp.payloadLength);
}

void CRecordFileProduct::Seek(uint32_t seconds)
{
    // Partly built frames from the old position must not mix with packets from the new one. This
    // happens even when the key is missing and the position stays.
    if (m_pSplice)
        m_pSplice->ClearSpliceBuff();
    TimeIndex::const_iterator it = m_mapTimeIndex.find(seconds);
    if (it == m_mapTimeIndex.end())
        return;
    MakeCurrent(it->second.segment, it->second.position);
    m_bAtEnd = false;
}

void CRecordFileProduct::Close()
{
    if (m_pSplice) {
        m_pSplice->ClearSpliceBuff();
        CSpliceFactory::ReleaseSplice(m_pSplice);
    }
    for (Segment &segment : m_vecSegments)
        fclose(segment.file);
    m_vecSegments.clear();
    m_mapTimeIndex.clear();
    m_pFile = nullptr;
    m_nReadOffset = 0;
    m_nKeyBase = 0;
    // clear keeps the capacity; shrink_to_fit asks for the chunk's memory back.
    m_chunk.clear();
    m_chunk.shrink_to_fit();
}

// Keys of the kind seen first pass unchanged. The other kind starts at the last key seen before it
// appeared and then advances by its own differences: after video at 1000 and 1040, audio at 500000
// and 500020 becomes 1040 and 1060.
void CRecordFileProduct::AdjustTimestamp(bool video, uint32_t &keyTimeMs)
{
    const int32_t kind = video ? 1 : 0;
    if (m_nFirstKind != -1 && kind != m_nFirstKind)
        m_bBothKinds = true;
    if (!m_bBothKinds) {
        m_nFirstKind = kind;
        m_nRunningTime = keyTimeMs;
        return;
    }
    if (kind == m_nFirstKind)
        return;
    // UINT32_MAX means the second kind has no earlier key, so its first item takes the running
    // time as it is. The unsigned difference stays right when the raw key wraps.
    if (m_nLastRawTime != UINT32_MAX)
        m_nRunningTime += keyTimeMs - m_nLastRawTime;
    m_nLastRawTime = keyTimeMs;
    keyTimeMs = m_nRunningTime;
}

int CRecordFileProduct::OnFrameCallback(uint32_t timestamp, unsigned char *data, uint32_t length,
                                        uint32_t kind)
{
    // The splice's buffer is passed on without a copy, with the head room requested in Open.
    HandOver(kind, timestamp, reinterpret_cast<char *>(data), length);
    return 0;
}
