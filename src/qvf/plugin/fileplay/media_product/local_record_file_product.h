// CRecordFileProduct: the file play reader of the local recorder's record files (layout in
// qvf/lib/common/record_file.h). Segments name, name1, name2, ... are opened together; their
// per-second indexes form one time index whose keys run on across segments. Video RTP goes
// through a splice, which hands whole frames back through OnFrameCallback; audio RTP is
// unpacked here into Rc blocks with the owner's head room. Both reach the owner's callback
// as CMediaItem records, which the owner then owns.
//
// Every word of a segment is checked against its size when it is opened (ReadRecordSegment):
// a segment that fails, or whose records run past its index offset, ends with "File is
// broken." and play goes on with the next one. At the end of the last segment the splice is
// flushed once, so the last frames play.
//
// Threads: the owner's task thread only (Open, Read, Seek, Close); the splice calls back on
// it during Read.
#ifndef QVF_PLUGIN_FILEPLAY_MEDIA_PRODUCT_LOCAL_RECORD_FILE_PRODUCT_H_
#define QVF_PLUGIN_FILEPLAY_MEDIA_PRODUCT_LOCAL_RECORD_FILE_PRODUCT_H_

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "qvf/plugin/fileplay/media_product/media_product.h"
#include "splicer/splice.h"

class FILEPLAY_API CRecordFileProduct : public IProduct, public IFrameHandler {
public:
    // Where play can start for one key of the time index.
    struct IndexPosition {
        uint32_t segment = 0;
        uint32_t position = 0;
    };
    typedef std::map<uint32_t, IndexPosition> TimeIndex;

    explicit CRecordFileProduct(const COrxString &fileName);
    ~CRecordFileProduct() override;

    void Open(CProductMediaInfo &info) override;
    // Reads one chunk (one more where a segment ends): 1 while the set goes on, 0 at its end.
    int Read() override;
    // Jumps to the index key equal to seconds; without one the position stays.
    void Seek(uint32_t seconds) override;
    void Close() override;
    uint32_t GetDuration() override { return m_nKeyBase; }
    void AdjustTimestamp(bool video, uint32_t &keyTimeMs) override;

    int OnFrameCallback(uint32_t timestamp, unsigned char *data, uint32_t length,
                        uint32_t kind) override;
    void SetDropFlag(bool) override {}

    // For tests and diagnostics.
    const TimeIndex &GetTimeIndex() const { return m_mapTimeIndex; }
    size_t GetSegmentCount() const { return m_vecSegments.size(); }
    uint32_t GetCurrentSegment() const { return m_nCurSegment; }
    uint32_t GetReadOffset() const { return m_nReadOffset; }

private:
    struct Segment {
        FILE *file = nullptr;
        bool sound = false;        // passed the checks of ReadRecordSegment
        uint32_t indexOffset = 0;  // end of its records
    };

    // Reads and hands on one chunk of the current segment; false when the segment is over.
    bool ReadChunk();
    void HandleAudio(const uint8_t *packet, uint32_t length);
    void MakeCurrent(uint32_t segment, uint32_t offset);

    TimeIndex m_mapTimeIndex;
    uint32_t m_nKeyBase = 0;
    std::vector<Segment> m_vecSegments;
    uint32_t m_nCurSegment = 0;
    CSplice *m_pSplice = nullptr;

    // Re-basing of the stream that starts second onto the clock of the one that starts first.
    int32_t m_nFirstKind = -1;
    bool m_bBothKinds = false;
    uint32_t m_nRunningTime = 0;
    uint32_t m_nLastRawTime = UINT32_MAX;

    std::vector<uint8_t> m_chunk;
    bool m_bAtEnd = false;  // the last segment is over; Read answers 0 without reading
};

#endif // QVF_PLUGIN_FILEPLAY_MEDIA_PRODUCT_LOCAL_RECORD_FILE_PRODUCT_H_
