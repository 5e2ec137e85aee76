// CRtpFileWriter: the record files of one recording (layout in qvf/lib/common/record_file.h):
// the codec record, the RTP packets as (kind, length, packet) records, and one index pair per
// second of media time, kept in a ".index" file beside the segment until the segment is
// finished and then appended to it. A segment is cut at a video packet once it holds the
// segment size and a second has passed since its last index point; and at any packet before
// its 32-bit offsets or its index would overflow. For a path ending in ".mp4" each segment is
// written as P.kvtmp, P.kvtmp1, ... and, when finished, converted to P, P_part1.mp4, ... and
// deleted; a segment that cannot be converted keeps its ".kvtmp". Any other path keeps its
// record files P, P1, P2, ...
//
// A write that fails (a full disk) makes Write return false; the writer then converts and
// deletes nothing, so the record file stays for the file repair.
//
// Used by the recorder's thread only.
#ifndef QVF_PLUGIN_AVRECORD_RTP_FILE_WRITER_H_
#define QVF_PLUGIN_AVRECORD_RTP_FILE_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "qvf/plugin/avrecord/mp4_muxer.h"
#include "qvf/plugin/avrecord/record_writer.h"

class QVF_AVRECORD_API CRtpFileWriter : public IWriter {
public:
    enum : uint32_t { DEFAULT_SEGMENT_SIZE = 10485760, MAX_RECORD = RECORD_MAX_PACKET };
    static const uint64_t kOffsetLimit = (1ull << 32) - (1ull << 16);  // cut before the 32-bit offsets wrap

    // The segment size in bytes (0: LOCAL_RECORD_SEGMENT_SIZE in MiB from the node profile when
    // above 0, else 10 MiB).
    explicit CRtpFileWriter(uint32_t segmentSize = 0);
    ~CRtpFileWriter() override;
    CRtpFileWriter(const CRtpFileWriter &) = delete;
    CRtpFileWriter &operator=(const CRtpFileWriter &) = delete;

    int Init(const CRecordCodec &codec, const std::string &path) override;
    bool Write(const uint8_t *data, uint32_t length, uint32_t packetType) override;
    void Close() override;

    uint32_t GetSegmentSize() const { return m_nSegmentSize; }
    uint32_t GetSegmentNumber() const { return m_nSegment; }
    const std::string &GetCurrentPath() const { return m_strDataPath; }
    bool HasFailed() const { return m_bFailed; }

    // The profile's segment size (bytes).
    static uint32_t ConfiguredSegmentSize();

private:
    bool OpenSegment(const std::string &dataPath, const std::string &indexPath);
    void WriteHeader();
    bool Put(FILE *file, const void *data, size_t length);
    bool PutPair(uint32_t second, uint32_t offset);
    void Flush();
    void FinishSegment();

    FILE *m_pData = nullptr;
    FILE *m_pIndex = nullptr;
    bool m_bFirst = true;
    uint32_t m_nLastPointMs = 0;
    uint32_t m_nCount = 0;
    uint64_t m_nOffset = 0;
    std::string m_strBaseIndex, m_strBaseData, m_strIndexPath, m_strDataPath;
    uint32_t m_nSegment = 1;
    CRecordCodec m_codec;
    uint32_t m_nSegmentSize;
    bool m_bConvert = false;
    bool m_bFailed = false;
};

#endif
