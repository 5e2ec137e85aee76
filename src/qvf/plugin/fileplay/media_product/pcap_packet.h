// What the capture reader reads of a libpcap file: the global and record headers in the
// file's own byte order, an Ethernet II frame down to its TCP or UDP payload, and the RTSP
// interleaved frames ("$", channel, 16-bit length, data) that TCP segments carry, however
// the segments cut them.
//
// Every length comes from the file and is checked against what was captured before use:
// the IPv4 header length, the TCP data offset and the UDP length must lie within the frame.
// The assembler never writes past its 2048-byte frame buffer; a longer frame is skipped with
// one line. Plain objects without locks, used on the reader's thread.
#ifndef QVF_PLUGIN_FILEPLAY_MEDIA_PRODUCT_PCAP_PACKET_H_
#define QVF_PLUGIN_FILEPLAY_MEDIA_PRODUCT_PCAP_PACKET_H_

#include <cstdint>
#include <functional>

#include "qvf/plugin/fileplay/fileplay_export.h"

enum {
    PCAP_GLOBAL_HEADER_BYTES = 24,
    PCAP_RECORD_HEADER_BYTES = 16,
    PCAP_LINKTYPE_ETHERNET = 1,
    PCAP_ETHERNET_HEADER_BYTES = 14,
    PCAP_ETHERTYPE_IPV4 = 0x0800,
    PCAP_ETHERTYPE_IPV6 = 0x86DD,
    PCAP_IP_PROTO_TCP = 6,
    PCAP_IP_PROTO_UDP = 17,
    PCAP_INTERLEAVE_FRAME_BYTES = 2048
};

// The global header: false for a magic number that is neither byte order of 0xA1B2C3D4.
struct FILEPLAY_API PcapFileHeader {
    bool bigEndian = false;  // the file's words are big-endian
    uint32_t linkType = 0;
};
FILEPLAY_API bool ReadPcapFileHeader(const uint8_t *bytes, PcapFileHeader &header);

// The captured length of a 16-byte record header, in the file's byte order.
FILEPLAY_API uint32_t PcapCapturedLength(const uint8_t *recordHeader, const PcapFileHeader &header);

enum PcapPacketKind {
    PCAP_PACKET_OTHER = 0,  // not IPv4, or IPv4 that is neither TCP nor UDP
    PCAP_PACKET_IPV6,
    PCAP_PACKET_TCP,
    PCAP_PACKET_UDP,
    PCAP_PACKET_BAD         // a header that runs past the captured bytes
};

// One frame's transport payload (valid while the frame's bytes are).
struct FILEPLAY_API PcapPacketView {
    uint16_t etherType = 0;
    uint32_t srcIp = 0;
    uint32_t dstIp = 0;
    uint16_t srcPort = 0;
    uint16_t dstPort = 0;
    const uint8_t *payload = nullptr;
    uint32_t payloadLength = 0;
};
FILEPLAY_API PcapPacketKind ParseEthernetPacket(const uint8_t *frame, uint32_t captured, PcapPacketView &view);

// Rebuilds interleaved frames from the TCP payloads of one direction of one connection.
class FILEPLAY_API CInterleaveAssembler {
public:
    // channel, frame bytes (valid during the call), length
    typedef std::function<void(uint8_t, const uint8_t *, uint32_t)> FrameSink;

    explicit CInterleaveAssembler(FrameSink sink) : m_sink(std::move(sink)) {}

    // Takes the next TCP payload of the direction. Data that does not start a frame where one
    // is due is dropped to the end of the payload.
    void Feed(const uint8_t *data, uint32_t length);
    // Frames skipped for being longer than the frame buffer.
    uint32_t SkippedFrames() const { return m_nSkipped; }

private:
    void StartFrame(const uint8_t *header);
    void CompleteFrame();

    FrameSink m_sink;
    uint32_t m_nMissing = 0;      // bytes of the current frame still to come
    uint32_t m_nFilled = 0;       // bytes of it in m_frame
    uint8_t m_nChannel = 0;
    bool m_bDiscard = false;      // the current frame is too long and is being skipped
    uint8_t m_header[4] = {};     // a header cut by the segment's end
    uint32_t m_nHeaderKept = 0;   // 0 when none is kept
    uint32_t m_nSkipped = 0;
    uint8_t m_frame[PCAP_INTERLEAVE_FRAME_BYTES];
};

#endif // QVF_PLUGIN_FILEPLAY_MEDIA_PRODUCT_PCAP_PACKET_H_
