// CPcapFileProduct: replays the video of an RTSP session from a libpcap capture. Open scans
// the first 19 records for the DESCRIBE answer (the media information) and stops after the
// PLAY answer; Read then hands the video RTP it finds, interleaved in the RTSP connection or
// in UDP datagrams of the video payload type, to a splice, whose whole frames reach the
// owner's callback as CMediaItem records. Audio is not replayed. The file capture source
// uses the same reader with its own callback.
//
// Bounds: a record longer than the 1514-byte scan buffer (during the scan) or than the
// 2,000,000-byte packet buffer, and an interleaved frame longer than 2048 bytes, are skipped
// with one line. Interleaved frames are rebuilt per direction of each TCP connection (up to
// 16), so the client's reports never cut into a server frame. Link types other than Ethernet
// are refused.
//
// Threads: the owner's task thread only.
#ifndef QVF_PLUGIN_FILEPLAY_MEDIA_PRODUCT_PCAP_FILE_PRODUCT_H_
#define QVF_PLUGIN_FILEPLAY_MEDIA_PRODUCT_PCAP_FILE_PRODUCT_H_

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "qvf/lib/mediautil/mediautil.h"
#include "qvf/plugin/fileplay/media_product/pcap_packet.h"
#include "qvf/plugin/fileplay/media_product/media_product.h"
#include "splicer/splice.h"

class FILEPLAY_API CPcapFileProduct : public IProduct, public IFrameHandler {
public:
    enum {
        SCAN_RECORDS = 19,
        SCAN_BUFFER_BYTES = 1514,
        RECORDS_PER_READ = 199,
        PACKET_BUFFER_BYTES = 2000000,
        MAX_TCP_PAYLOAD = 2000,
        MAX_FLOWS = 16,
        DURATION_SECONDS = 86400
    };

    explicit CPcapFileProduct(const COrxString &fileName);
    ~CPcapFileProduct() override;

    void Open(CProductMediaInfo &info) override;
    // Handles up to 199 records: 1 while the file goes on; 0 at its end, closed.
    int Read() override;
    void Seek(uint32_t) override {}
    void Close() override;
    uint32_t GetDuration() override { return DURATION_SECONDS; }

    int OnFrameCallback(uint32_t timestamp, unsigned char *data, uint32_t length,
                        uint32_t kind) override;
    void SetDropFlag(bool) override {}

    const CVideoMediaInfo &GetVideoMediaInfo() const { return m_video; }

private:
    typedef std::tuple<uint32_t, uint16_t, uint32_t, uint16_t> Flow;

    void Scan(CProductMediaInfo &info);
    void TakeDescription(const uint8_t *payload, uint32_t length, CProductMediaInfo &info);
    void HandleTcp(const PcapPacketView &packet);
    void HandleUdp(const PcapPacketView &packet);
    void ToSplice(const uint8_t *rtp, uint32_t length);
    // Reads one record header: false at the end of the file.
    bool NextRecordHeader(uint32_t &captured);
    bool SkipBytes(uint32_t bytes);
    // The end of the file: logs, flushes the splice (the last frames play) and closes.
    void End();

    CSplice *m_pSplice = nullptr;
    CVideoMediaInfo m_video;
    CAudioMediaInfo m_audio;
    PcapFileHeader m_header;
    std::map<Flow, std::unique_ptr<CInterleaveAssembler>> m_flows;
    bool m_bFlowsFull = false;
    std::unique_ptr<uint8_t[]> m_packet;  // taken at the first Read
};

#endif // QVF_PLUGIN_FILEPLAY_MEDIA_PRODUCT_PCAP_FILE_PRODUCT_H_
