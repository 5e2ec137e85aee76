// CMp4Product: the reader of MP4 recordings and their continuation files (rec.mp4,
// rec_part1.mp4, rec_part2.mp4, ... up to the first one missing), played as one stream whose
// time stamps run on across the parts: each part's packets carry the last packet time of the
// part before as an offset. Read hands over up to two items (video decode order, audio).
// Open reads every part's duration; Seek reopens the part that holds the position.
#ifndef QVF_PLUGIN_FILEPLAY_MEDIA_PRODUCT_LOCAL_MP4_PRODUCT_H_
#define QVF_PLUGIN_FILEPLAY_MEDIA_PRODUCT_LOCAL_MP4_PRODUCT_H_

#include <cstdint>
#include <vector>

#include "qvf/plugin/fileplay/media_product/media_product.h"
#include "qvf/plugin/fileplay/media_product/mp4_demuxer/mp4_demuxer.h"

class FILEPLAY_API CMp4Product : public IProduct {
public:
    explicit CMp4Product(const COrxString &fileName);
    ~CMp4Product() override;

    void Open(CProductMediaInfo &info) override;
    int Read() override;
    void Seek(uint32_t seconds) override;
    void Close() override;
    uint32_t GetDuration() override { return m_nTotalDuration; }
    AVCodecContext *GetCodecContext() override;

    size_t GetSegmentCount() const { return m_segments.size(); }
    uint32_t GetCurrentSegment() const { return m_nCurrentSegment; }
    uint32_t GetSegmentOffsetMs() const { return m_nSegmentOffsetMs; }

private:
    enum { ITEMS_PER_READ = 2 };
    // Closes the current part and opens segment index.
    void OpenSegment(uint32_t index);
    // Media-clock ticks of ms at rate, in 64 bits.
    static uint64_t TicksOf(uint32_t ms, uint32_t rate) { return static_cast<uint64_t>(ms) * rate / 1000; }
    void HandOver(const CMp4Packet &packet);

    struct CSegment {
        COrxString strFileName;
        uint32_t nDurationMs;
    };

    CMp4Demuxer m_demuxer;
    uint32_t m_nLastPacketMs = 0;
    uint32_t m_nSegmentOffsetMs = 0;
    CProductMediaInfo m_mediaInfo;
    uint32_t m_nTotalDuration = 0;
    uint32_t m_nCurrentSegment = 0;
    std::vector<CSegment> m_segments;
};

#endif
