/*
 * Decodes the byte layouts of a libpcap capture and rebuilds RTSP interleaved frames from TCP
 * payloads. The free functions keep no state: one finds the file's byte order, one applies it to a
 * record header, and ParseEthernetPacket narrows a frame to its payload without copying.
 * CInterleaveAssembler keeps its place between calls, so Feed needs the payloads of a direction in
 * stream order.
 */
#include "qvf/plugin/fileplay/media_product/pcap_packet.h"

#include <algorithm>
#include <cstring>

#include "orx/log/orx_log.h"

namespace {

const uint32_t kPcapMagic = 0xA1B2C3D4;
const uint32_t kPcapMagicSwapped = 0xD4C3B2A1;
const uint32_t kIpv4MinHeader = 20;
const uint32_t kTcpMinHeader = 20;
const uint32_t kUdpHeader = 8;

// Builds the word byte by byte, so the host's byte order and the pointer's alignment do not
// matter.
uint32_t Word(const uint8_t *p, bool bigEndian)
{
    if (bigEndian)
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

uint16_t BigEndian16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

} // namespace

bool ReadPcapFileHeader(const uint8_t *bytes, PcapFileHeader &header)
{
    // Read as little-endian, a little-endian file gives 0xA1B2C3D4 and a big-endian one
    // 0xD4C3B2A1; that settles the order for the words that follow.
    uint32_t magic = Word(bytes, false);
    if (magic != kPcapMagic && magic != kPcapMagicSwapped)
        return false;
    header.bigEndian = magic == kPcapMagicSwapped;
    header.linkType = Word(bytes + 20, header.bigEndian);
    return true;
}

uint32_t PcapCapturedLength(const uint8_t *recordHeader, const PcapFileHeader &header)
{
    // The captured length follows two 4-byte time stamp fields.
    return Word(recordHeader + 8, header.bigEndian);
}

PcapPacketKind ParseEthernetPacket(const uint8_t *frame, uint32_t captured, PcapPacketView &view)
{
    if (captured < PCAP_ETHERNET_HEADER_BYTES)
        return PCAP_PACKET_BAD;
    view.etherType = BigEndian16(frame + 12);
    if (view.etherType == PCAP_ETHERTYPE_IPV6)
        return PCAP_PACKET_IPV6;
    if (view.etherType != PCAP_ETHERTYPE_IPV4)
        return PCAP_PACKET_OTHER;
    const uint8_t *ip = frame + PCAP_ETHERNET_HEADER_BYTES;
    uint32_t left = captured - PCAP_ETHERNET_HEADER_BYTES;
    if (left < kIpv4MinHeader || (ip[0] >> 4) != 4)
        return PCAP_PACKET_BAD;
    // The low nibble counts 4-byte words: 0x45 gives 20 bytes.
    uint32_t ipHeader = 4u * (ip[0] & 0x0F);
    // The datagram's own length ends it where the frame carries padding.
    uint32_t total = BigEndian16(ip + 2);
    if (ipHeader < kIpv4MinHeader || ipHeader > left || total < ipHeader)
        return PCAP_PACKET_BAD;
    // A 60-byte frame leaves 46 bytes after Ethernet; with a total of 40 and a 20-byte IP header,
    // 20 bytes go to TCP and the 6 bytes of padding are not taken for payload.
    left = std::min(left, total) - ipHeader;
    view.srcIp = Word(ip + 12, true);
    view.dstIp = Word(ip + 16, true);
    const uint8_t *l4 = ip + ipHeader;
    if (ip[9] == PCAP_IP_PROTO_TCP) {
        if (left < kTcpMinHeader)
            return PCAP_PACKET_BAD;
        // The high nibble counts 4-byte words: 0x80 gives 32 bytes, options included.
        uint32_t tcpHeader = 4u * (l4[12] >> 4);
        if (tcpHeader < kTcpMinHeader || tcpHeader > left)
            return PCAP_PACKET_BAD;
        view.srcPort = BigEndian16(l4);
        view.dstPort = BigEndian16(l4 + 2);
        view.payload = l4 + tcpHeader;
        view.payloadLength = left - tcpHeader;
        return PCAP_PACKET_TCP;
    }
    if (ip[9] == PCAP_IP_PROTO_UDP) {
        if (left < kUdpHeader)
            return PCAP_PACKET_BAD;
        uint32_t udpLength = BigEndian16(l4 + 4);
        // The UDP length includes its own 8-byte header; a smaller value would make the
        // subtraction below wrap.
        if (udpLength < kUdpHeader || udpLength > left)
            return PCAP_PACKET_BAD;
        view.srcPort = BigEndian16(l4);
        view.dstPort = BigEndian16(l4 + 2);
        view.payload = l4 + kUdpHeader;
        view.payloadLength = udpLength - kUdpHeader;
        return PCAP_PACKET_UDP;
    }
    return PCAP_PACKET_OTHER;
}

void CInterleaveAssembler::Feed(const uint8_t *data, uint32_t length)
{
    while (length > 0) {
        // Frame data comes first, since a '$' inside it must not be taken for a new header.
        if (m_nMissing > 0) {
            uint32_t take = std::min(length, m_nMissing);
            if (!m_bDiscard) {
                memcpy(m_frame + m_nFilled, data, take);
                m_nFilled += take;
            }
            data += take;
            length -= take;
            m_nMissing -= take;
            // Runs for a discarded frame too, which clears m_bDiscard.
            if (m_nMissing == 0)
                CompleteFrame();
            continue;
        }
        if (m_nHeaderKept > 0) {
            // A header cut by the last segment goes on here, whatever its bytes are.
            uint32_t take = std::min(length, 4 - m_nHeaderKept);
            memcpy(m_header + m_nHeaderKept, data, take);
            m_nHeaderKept += take;
            data += take;
            length -= take;
            if (m_nHeaderKept == 4) {
                m_nHeaderKept = 0;
                StartFrame(m_header);
            }
            continue;
        }
        if (data[0] != '$')
            return;
        if (length < 4) {
            // Between 1 and 3 bytes are kept, and the next call completes the header.
            memcpy(m_header, data, length);
            m_nHeaderKept = length;
            return;
        }
        StartFrame(data);
        data += 4;
        length -= 4;
    }
}

void CInterleaveAssembler::StartFrame(const uint8_t *header)
{
    m_nChannel = header[1];
    // Header bytes 24 01 05 A0 mean channel 1 with 1440 bytes to come.
    m_nMissing = BigEndian16(header + 2);
    m_nFilled = 0;
    // The limit is the size of m_frame, which keeps the copy in Feed within it. A frame of 2048
    // bytes fits; one of 2049 is counted and its bytes are consumed without copying.
    m_bDiscard = m_nMissing > PCAP_INTERLEAVE_FRAME_BYTES;
    if (m_bDiscard) {
        ++m_nSkipped;
        ORX_LOG_WARNING("Interleaved frame of %u bytes on channel %u is longer than %d: skipped",
                        m_nMissing, unsigned(m_nChannel), int(PCAP_INTERLEAVE_FRAME_BYTES));
    }
    // Feed completes a frame only after taking data bytes, so an empty one is closed here, without
    // a call to the sink.
    if (m_nMissing == 0)
        CompleteFrame();
}

void CInterleaveAssembler::CompleteFrame()
{
    if (!m_bDiscard && m_nFilled > 0 && m_sink)
        m_sink(m_nChannel, m_frame, m_nFilled);
    m_bDiscard = false;
    m_nFilled = 0;
}
