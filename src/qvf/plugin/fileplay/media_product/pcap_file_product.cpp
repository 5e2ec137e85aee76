/*
 * Replays the video of an RTSP session recorded in a packet capture. Open checks the file header,
 * scans the first records for the media description and creates a splice for the video format
 * found there. Read goes on from the file position the scan reached, parses each record and sends
 * RTP to the splice, through a per-direction assembler for TCP or directly for UDP. Finished
 * frames come back through OnFrameCallback and move on to HandOver. When the records run out, End
 * flushes the splice before Close releases it.
 */
#include "qvf/plugin/fileplay/media_product/pcap_file_product.h"

#include <ace/OS_Memory.h>

#include <cstring>
#include <new>
#include <string>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/tbasic.h"
#include "splicer/rtp_header.h"

namespace {

const int kConsoleLevel = 48;

// The RTSP methods that may start a TCP payload, in the order they are tried; the last is an
// answer.
const char *const kMethods[] = {"OPTION", "DESCRIBE", "SETUP", "PLAY", "TEARDOWN", "SET_PARAMETER",
                                "RTSP/1.0"};
// These are indices into kMethods and have to change with its order.
const int kMethodDescribe = 1;
const int kMethodPlay = 3;
const int kMethodAnswer = 6;

// Returns the index of the first entry that begins the payload, or -1. Only the prefix is
// compared, so "OPTION" also matches an OPTIONS request.
int FindMethod(const uint8_t *payload, uint32_t length)
{
    for (int i = 0; i < int(sizeof kMethods / sizeof kMethods[0]); ++i) {
        size_t n = strlen(kMethods[i]);
        if (length >= n && memcmp(payload, kMethods[i], n) == 0)
            return i;
    }
    return -1;
}

} // namespace

CPcapFileProduct::CPcapFileProduct(const COrxString &fileName) : IProduct(fileName) {}

CPcapFileProduct::~CPcapFileProduct()
{
    Close();
}

void CPcapFileProduct::Open(CProductMediaInfo &info)
{
    m_pFile = fopen(m_strFileName.c_str(), "rb");
    if (m_pFile) {
        uint8_t head[PCAP_GLOBAL_HEADER_BYTES];
        if (fread(head, 1, sizeof head, m_pFile) != sizeof head || !ReadPcapFileHeader(head, m_header)) {
            ORX_LOG_ERROR("Error File.");
            return;
        }
        if (m_header.linkType != PCAP_LINKTYPE_ETHERNET) {
            ORX_LOG_ERROR("Capture %s has link type %u, not Ethernet: refused", m_strFileName.c_str(),
                          m_header.linkType);
            return;
        }
        Scan(info);
    }
    // Has to follow the scan, because the format comes from the DESCRIBE answer.
    m_pSplice = CSpliceFactory::CreateSplice(m_video.m_nFomart);
    if (m_pSplice) {
        m_pSplice->SetFrameHandler(this);
        m_pSplice->SetPlayPriority(0);
        m_pSplice->SetMaxSpliceCacheCount(2);
        m_pSplice->SetMediaHead(m_nVideoHeadRoom);
    }
}

// Pairs answers with requests by their order alone: last holds the previous method seen, so an
// answer after DESCRIBE carries the description and one after PLAY ends the scan. Records without
// a method leave last unchanged but still count toward SCAN_RECORDS. What is consumed here is not
// replayed, as the file is not rewound.
void CPcapFileProduct::Scan(CProductMediaInfo &info)
{
    std::vector<uint8_t> scan(SCAN_BUFFER_BYTES);
    int last = -1;
    for (int i = 0; i < SCAN_RECORDS; ++i) {
        uint32_t captured;
        if (!NextRecordHeader(captured))
            return;
        // The length comes from the file, so it is checked before the read fills the buffer. The
        // body is still skipped, or the next header would be read from the middle of this record.
        if (captured > SCAN_BUFFER_BYTES) {
            ORX_LOG_WARNING("Capture record of %u bytes is longer than %d: skipped", captured,
                            int(SCAN_BUFFER_BYTES));
            if (!SkipBytes(captured))
                return;
            continue;
        }
        if (fread(scan.data(), 1, captured, m_pFile) != captured)
            return;
        PcapPacketView packet;
        if (ParseEthernetPacket(scan.data(), captured, packet) != PCAP_PACKET_TCP)
            continue;
        int method = FindMethod(packet.payload, packet.payloadLength);
        if (method < 0)
            continue;
        if (method == kMethodAnswer) {
            if (last == kMethodPlay)
                return;
            if (last == kMethodDescribe)
                TakeDescription(packet.payload, packet.payloadLength, info);
        }
        last = method;
    }
}

// Splits the whole answer at CRLF, RTSP header lines included, and lets GetMediaInfo fill m_audio
// and m_video from the lines. The splice and the UDP filter later depend on m_video, while info is
// the caller's copy.
void CPcapFileProduct::TakeDescription(const uint8_t *payload, uint32_t length, CProductMediaInfo &info)
{
    OrxInfoList lines;
    const char *text = reinterpret_cast<const char *>(payload);
    uint32_t start = 0;
    while (start < length && lines.size() < MEDIAUTIL_MAX_SDP_LINES) {
        uint32_t end = start;
        while (end + 1 < length && !(text[end] == '\r' && text[end + 1] == '\n'))
            ++end;
        // No CRLF is left, so the last line runs to the end of the payload. The 8 bytes
        // "a=1\r\nb=2" give bytes 0 to 2 and then bytes 5 to 7.
        if (end + 1 >= length)
            end = length;
        lines.push_back(COrxString(text + start, end - start));
        start = end + 2;
    }
    CMediaDataInfo data;
    GetMediaInfo(data, m_audio, m_video, lines);
    info.m_nVideoType = m_video.m_nFomart;
    info.m_nVideoClockRate = m_video.m_nClockRate;
    info.m_dFrameRate = double(m_video.m_nFrameRate);
    info.m_nAudioType = m_audio.m_nFomart;
    info.m_nAudioSampleRate = m_audio.m_nSampleRate;
    info.m_nChannels = m_audio.m_nChannels;
}

bool CPcapFileProduct::NextRecordHeader(uint32_t &captured)
{
    uint8_t head[PCAP_RECORD_HEADER_BYTES];
    if (!m_pFile || fread(head, 1, sizeof head, m_pFile) != sizeof head)
        return false;
    captured = PcapCapturedLength(head, m_header);
    return true;
}

bool CPcapFileProduct::SkipBytes(uint32_t bytes)
{
    // Seeking past the end of a regular file succeeds, so a record cut off there is noticed by the
    // next header read.
    return fseeko(m_pFile, off_t(bytes), SEEK_CUR) == 0;
}

int CPcapFileProduct::Read()
{
    if (!m_pFile) {
        ORX_LOG_ERROR("File Handle is invalid.FileName:%s", m_strFileName.c_str());
        tbaisc_printf(kConsoleLevel, "File Handle is invalid.FileName:%s", m_strFileName.c_str());
        // Open can create a splice even when the file did not open, so there may still be
        // something to release.
        Close();
        return 0;
    }
    if (!m_packet) {
        m_packet.reset(new (std::nothrow) uint8_t[PACKET_BUFFER_BYTES]);
        if (!m_packet) {
            End();
            return 0;
        }
    }
    for (int i = 0; i < RECORDS_PER_READ; ++i) {
        uint32_t captured;
        if (!NextRecordHeader(captured)) {
            End();
            return 0;
        }
        // Checked before fread, which would otherwise write past m_packet.
        if (captured > PACKET_BUFFER_BYTES) {
            ORX_LOG_WARNING("Capture record of %u bytes is longer than %d: skipped", captured,
                            int(PACKET_BUFFER_BYTES));
            if (!SkipBytes(captured)) {
                End();
                return 0;
            }
            continue;
        }
        if (fread(m_packet.get(), 1, captured, m_pFile) != captured) {
            End();
            return 0;
        }
        PcapPacketView packet;
        switch (ParseEthernetPacket(m_packet.get(), captured, packet)) {
        case PCAP_PACKET_TCP:
            HandleTcp(packet);
            break;
        case PCAP_PACKET_UDP:
            HandleUdp(packet);
            break;
        case PCAP_PACKET_OTHER:
            if (packet.etherType != PCAP_ETHERTYPE_IPV4)
                ORX_LOG_FINE("Capture frame of EtherType 0x%04x skipped", unsigned(packet.etherType));
            break;
        // IPv6 and malformed frames end here without a log line.
        default:
            break;
        }
    }
    // Records of any kind count toward the batch, so a call can return 1 without having produced a
    // frame.
    return 1;
}

void CPcapFileProduct::HandleTcp(const PcapPacketView &packet)
{
    tbaisc_printf(kConsoleLevel, "------SIZE:%d", int(packet.payloadLength));
    if (packet.payloadLength == 0 || packet.payloadLength > MAX_TCP_PAYLOAD)
        return;
    // The key has a direction: swapping source and destination gives another flow with its own
    // assembler.
    Flow flow(packet.srcIp, packet.srcPort, packet.dstIp, packet.dstPort);
    auto it = m_flows.find(flow);
    if (it == m_flows.end()) {
        // Only new directions are refused at the limit; known ones go on. The flag keeps the
        // warning to one line.
        if (m_flows.size() >= MAX_FLOWS) {
            if (!m_bFlowsFull)
                ORX_LOG_WARNING("Capture holds more than %d TCP directions: later ones skipped",
                                int(MAX_FLOWS));
            m_bFlowsFull = true;
            return;
        }
        // The sink keeps this, which is sound because the assemblers live in m_flows and die with
        // the object. Only interleaved channel 0 reaches the splice; frames of other channels are
        // assembled and then dropped.
        auto sink = [this](uint8_t channel, const uint8_t *frame, uint32_t length) {
            if (channel == 0)
                ToSplice(frame, length);
        };
        it = m_flows.emplace(flow, std::unique_ptr<CInterleaveAssembler>(new CInterleaveAssembler(sink))).first;
    }
    it->second->Feed(packet.payload, packet.payloadLength);
}

void CPcapFileProduct::HandleUdp(const PcapPacketView &packet)
{
    RtpHeaderView rtp;
    // An RTP header takes at least 12 bytes, so a datagram needs more than that to carry media.
    // Ports are not compared; the payload type from the description is what picks out the video.
    if (packet.payloadLength <= 12 || !ReadRtpHeader(packet.payload, packet.payloadLength, rtp) ||
        rtp.payloadType != m_video.m_nPayload)
        return;
    ToSplice(packet.payload, packet.payloadLength);
}

void CPcapFileProduct::ToSplice(const uint8_t *rtp, uint32_t length)
{
    if (!m_pSplice)
        return;
    RtpHeaderView view;
    // The header is parsed for the console trace only; the packet goes to the splice even if this
    // fails.
    if (ReadRtpHeader(rtp, length, view))
        tbaisc_printf(kConsoleLevel, "------------TS:%d,%d", int(view.timestamp), int(view.sequence));
    m_pSplice->Recive(rtp, length);
}

void CPcapFileProduct::End()
{
    // A normal end and a read failure both arrive here and are logged alike.
    ORX_LOG_ERROR("File read over or error Found.FileName:%s", m_strFileName.c_str());
    tbaisc_printf(kConsoleLevel, "File read over or error Found.FileName:%s", m_strFileName.c_str());
    if (m_pSplice)
        m_pSplice->Flush();  // the last frames play
    Close();
}

void CPcapFileProduct::Close()
{
    if (m_pSplice) {
        m_pSplice->ClearSpliceBuff();
        CSpliceFactory::ReleaseSplice(m_pSplice);
    }
    if (m_pFile) {
        fclose(m_pFile);
        m_pFile = nullptr;
    }
    m_packet.reset();
    // Partly assembled interleaved frames are dropped with their assemblers.
    m_flows.clear();
}

// Passes ownership of data to HandOver, which puts it in an item or frees it, so it must not be
// used after the call. For any kind but audio it has to come from the C heap, to match
// ReleaseMediaBuffer.
int CPcapFileProduct::OnFrameCallback(uint32_t timestamp, unsigned char *data, uint32_t length,
                                      uint32_t kind)
{
    HandOver(kind, timestamp, reinterpret_cast<char *>(data), length);
    return 0;
}

IProduct *QvfMakePcapFileProduct(const COrxString &fileName)
{
    // Null when the object cannot be allocated; otherwise the caller owns it.
    return new (std::nothrow) CPcapFileProduct(fileName);
}
