// H.264 packets to Annex B frames.
#include "splicer/h264splice.h"

#include <ace/OS_Memory.h>

#include <cstring>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/frame_kind.h"

namespace {

// Largest payload copied from one packet.
const uint32_t kMaxPayloadBytes = 1048576;
const unsigned char kStartCode[4] = {0, 0, 0, 1};

// Folds the five-bit unit type so that later switches need few cases: 1 to 6 and 10 to 23 all
// become H264_CLASS_SLICE, the rest pass unchanged. For example 0x65 has type 5 and becomes 1,
// 0x67 stays 7, and 0x7C stays 28, a fragment.
uint32_t ClassifyNal(unsigned char first)
{
    const uint32_t type = first & 0x1F;
    if (type == 0 || type == H264_CLASS_SPS || type == H264_CLASS_PPS || type == H264_CLASS_AUD ||
        type >= 24)
        return type;
    return H264_CLASS_SLICE;
}

// True when the first Exp-Golomb value of the bytes is 0: their first bit is 1, or they hold
// no set bit at all (no bytes included).
bool FirstUeIsZero(const unsigned char *bytes, uint32_t length)
{
    // Exp-Golomb writes 0 as the single bit 1, so 0x88 gives true, while 0x40 (bits 010, the value
    // 1) gives false. In a slice this first value is the number of its first macroblock, and 0
    // there means the slice opens a picture.
    if (length == 0 || (bytes[0] & 0x80))
        return true;
    for (uint32_t i = 0; i < length; ++i) {
        if (bytes[i])
            return false;
    }
    return true;
}

// Calls visit(unit, size) for each unit of a STAP-A payload (indicator byte first): a 16-bit
// big-endian size, then that many bytes; stops where a size field or a unit would pass the end.
template <class Visit>
void ForEachAggregatedUnit(const unsigned char *data, uint32_t length, Visit visit)
{
    // The length test comes first because length - 2 is unsigned and would wrap for shorter input.
    // With length 8 and a first size of 3, the unit covers bytes 3 to 5 and pos moves to 6, where
    // the last possible size field lies.
    for (uint32_t pos = 1; length >= 2 && pos <= length - 2;) {
        const uint32_t size = (uint32_t(data[pos]) << 8) | data[pos + 1];
        // The loop condition keeps pos + 2 within length, so this subtraction cannot wrap.
        if (size > length - pos - 2)
            break;
        visit(data + pos + 2, size);
        pos += 2 + size;
    }
}

} // namespace

// The starting value is never compared, because IsSeqGap reports no gap until a first frame has
// been delivered.
CRtp2H264Splice::CRtp2H264Splice() : m_nLastSeq(0xFFFF) {}

// Checks the header, extension and padding lengths, then gives info its own heap copy of the
// payload. Every failure returns -1 before info is written, so a rejected packet leaves nothing to
// free.
int CRtp2H264Splice::ParseRtpPacket(COriRtpInfo &info, const unsigned char *packet,
                                    uint32_t length)
{
    const scRtp *rtp = reinterpret_cast<const scRtp *>(packet);
    // The extension length lies past the fixed header: read it only when it is there.
    if ((rtp->m_nFlags & 0x10) && length < kRtpExtensionHeaderLength) {
        ORX_LOG_INFO("Rtp PacketLength Error,rtp head len: %d,rtp pack Length: %d",
                     int(kRtpExtensionHeaderLength), int(length));
        return -1;
    }
    const uint32_t headLen = static_cast<uint32_t>(GetScrtpLength(rtp));
    if (length < headLen) {
        ORX_LOG_INFO("Rtp PacketLength Error,rtp head len: %d,rtp pack Length: %d", int(headLen),
                     int(length));
        return -1;
    }
    uint32_t valid = length;
    // With the RTP padding bit set, the last byte counts the padding, itself included: a 1000-byte
    // packet ending in 4 keeps 996 bytes. A count larger than the packet gives 0 instead of
    // wrapping, and the next test then rejects it.
    if (rtp->m_nFlags & 0x20) {
        const uint32_t padding = packet[length - 1];
        valid = padding <= valid ? valid - padding : 0;
        if (valid < headLen) {
            ORX_LOG_INFO("Rtp PacketLength Error,valid pack len: %d,rtp head len: %d", int(valid),
                         int(headLen));
            return -1;
        }
    }
    // A packet without payload has no unit header to classify.
    if (valid == headLen) {
        ORX_LOG_INFO("Rtp PacketLength Error,valid pack len: %d,rtp head len: %d", int(valid),
                     int(headLen));
        return -1;
    }
    const uint32_t payloadLen = valid - headLen;
    if (payloadLen > kMaxPayloadBytes) {
        ORX_LOG_INFO("alloc size:%d too big", int(payloadLen));
        return -1;
    }
    unsigned char *copy = static_cast<unsigned char *>(ACE_OS::malloc(payloadLen));
    if (!copy) {
        ORX_LOG_ERROR("Splice Malloc Buff Fail!");
        return -1;
    }
    std::memcpy(copy, packet + headLen, payloadLen);
    info.m_pData = copy;
    info.m_nLen = payloadLen;
    // The copy holds at least one byte here, since a packet without payload was turned away above.
    info.m_nType = ClassifyNal(copy[0]);
    info.m_bMarker = (rtp->m_nMarkPt & 0x80) ? 1 : 0;
    return 0;
}

// Adds the picture and fragment marks that depend on the unit class, then leaves storing to the
// base class. Aggregates take their own path because their payload has to be rebuilt first. Units
// other than fragments keep the m_bStart and m_bEnd they arrived with.
int CRtp2H264Splice::InsertVideoRtp2List(uint32_t timestamp, uint16_t seq, COriRtpInfo &info)
{
    const unsigned char *data = info.m_pData;
    const uint32_t len = info.m_nLen;
    switch (info.m_nType) {
    case H264_CLASS_SLICE:
        // The slice header begins after the one-byte unit header; a unit of only that byte passes
        // length 0, so nothing past its end is read.
        info.m_bPictureStart = FirstUeIsZero(data + 1, len > 1 ? len - 1 : 0);
        break;
    case H264_CLASS_SPS:
        info.m_bPictureStart = 1;
        break;
    case H264_CLASS_STAP_A:
        return InsertAggregate(timestamp, seq, info);
    case H264_CLASS_FU_A: {
        const unsigned char fuHeader = len >= 2 ? data[1] : 0;
        // A fragment has two leading bytes, the indicator and the fragment header, before the
        // unit's data.
        info.m_bPictureStart = FirstUeIsZero(data + 2, len > 2 ? len - 2 : 0);
        // The top bit marks the first fragment and the next one the last, so 0x85 starts a unit of
        // type 5 and 0x45 ends it.
        info.m_bStart = (fuHeader & 0x80) ? 1 : 0;
        info.m_bEnd = (fuHeader & 0x40) ? 1 : 0;
        break;
    }
    default:
        info.m_bPictureStart = 0;
        break;
    }
    return CSplice::InsertVideoRtp2List(timestamp, seq, info);
}

// Walks the aggregate twice, first to size the joined buffer and then to fill it. Both walks must
// leave out the same units, or the copy would not match the allocation. The original payload is
// freed on every path, so the caller's info holds no aggregate afterwards.
int CRtp2H264Splice::InsertAggregate(uint32_t timestamp, uint16_t seq, COriRtpInfo &info)
{
    const unsigned char *data = info.m_pData;
    const uint32_t len = info.m_nLen;
    // Access unit delimiters inside the aggregate are left out, as single delimiter packets are.
    size_t joined = 0;
    uint32_t kept = 0;
    bool sps = false, pps = false;
    ForEachAggregatedUnit(data, len, [&](const unsigned char *unit, uint32_t size) {
        const uint32_t type = size ? (unit[0] & 0x1F) : 0;
        if (type == H264_CLASS_AUD)
            return;
        // Start codes go only between units; the one before the first is left to SpliceFrame.
        // Units of 10, 4 and 200 bytes need 10 + 8 + 204 = 222.
        joined += (kept++ ? sizeof kStartCode : 0) + size;
        sps = sps || type == H264_CLASS_SPS;
        pps = pps || type == H264_CLASS_PPS;
    });
    // Asking for at least one byte keeps a null result meaning failure, even when no unit was
    // kept.
    unsigned char *buffer = static_cast<unsigned char *>(ACE_OS::malloc(joined ? joined : 1));
    if (!buffer) {
        ORX_LOG_ERROR("Splice Malloc Buff Fail!");
        FreePayload(info);
        return 0;
    }
    size_t out = 0;
    bool first = true;
    ForEachAggregatedUnit(data, len, [&](const unsigned char *unit, uint32_t size) {
        if (size && (unit[0] & 0x1F) == H264_CLASS_AUD)
            return;
        if (!first) {
            std::memcpy(buffer + out, kStartCode, sizeof kStartCode);
            out += sizeof kStartCode;
        }
        std::memcpy(buffer + out, unit, size);
        out += size;
        first = false;
    });
    // The joined packet gets one class for all its units: a sequence parameter set outranks a
    // picture parameter set, and both outrank slices.
    COriRtpInfo rebuilt;
    rebuilt.m_pData = buffer;
    rebuilt.m_nLen = static_cast<uint32_t>(out);
    // An aggregate of nothing but delimiters adds nothing, like a delimiter packet.
    rebuilt.m_nType = sps ? H264_CLASS_SPS
                      : pps ? H264_CLASS_PPS
                      : kept ? H264_CLASS_SLICE
                             : H264_CLASS_AUD;
    rebuilt.m_bMarker = 1;
    const int result = CSplice::InsertVideoRtp2List(timestamp, seq, rebuilt);
    // The rebuilt packet has its own buffer, so the original payload can go whatever the insertion
    // returned.
    FreePayload(info);
    return result;
}

// A fragment that starts a unit writes a four-byte start code, one rebuilt header byte and its
// length less two, which is below its length plus four. The other packets write at most their
// length plus a start code, so the sum taken here covers every case.
unsigned char *CRtp2H264Splice::AllocFrameBuffer(uint32_t timestamp, const CSpliceFrameInfo &frame)
{
    unsigned char *buffer = nullptr;
    if (!frame.m_mapPacket.empty()) {
        // Sized from the packets themselves so that no count can fall short of what is written.
        uint64_t bytes = 0;
        for (const auto &packet : frame.m_mapPacket)
            bytes += packet.second.m_nLen + (packet.second.m_bStart ? sizeof kStartCode : 0);
        // Rounds up to a multiple of 32: 3004 becomes 3008, and 3008 stays as it is.
        bytes = (bytes + 31) / 32 * 32;
        const uint64_t total = uint64_t(m_nMediaHead) + 32 + bytes;
        if (total <= 0xFFFFFFFFu)
            buffer = static_cast<unsigned char *>(ACE_OS::malloc(static_cast<size_t>(total)));
    }
    if (!buffer) {
        ORX_LOG_ERROR("fail to splice rtp to buff as malloc error. TimeStamp: %u", timestamp);
        ClearFrameInfo(timestamp);
    }
    return buffer;
}

// The frame must hold at least one packet, which AllocFrameBuffer has already ensured for the
// callers. The cast makes the number wrap as RTP does: after 65535 the expected value is 0, where
// plain int arithmetic would give 65536 and report a false gap.
bool CRtp2H264Splice::IsSeqGap(const CSpliceFrameInfo &frame) const
{
    return !m_bFirstFrame &&
           static_cast<uint16_t>(m_nLastSeq + 1) != frame.m_mapPacket.begin()->first;
}

// The handler must not be null, which callers test first. The drop flag is set before the
// callback, so the handler knows of the loss when the frame after it arrives. The frame must still
// be stored, as its last packet supplies m_nLastSeq.
void CRtp2H264Splice::DeliverFrame(uint32_t timestamp, CSpliceFrameInfo &frame,
                                   unsigned char *buffer, uint32_t length, uint32_t kind,
                                   bool gap)
{
    if (gap)
        m_pFrameHandler->SetDropFlag(true);
    m_bFirstFrame = false;
    m_nLastSeq = frame.m_mapPacket.rbegin()->first;
    m_pFrameHandler->OnFrameCallback(timestamp, buffer, length, kind);
}

// Joins the stored packets in map order behind m_nMediaHead reserved bytes. The length given to
// the handler counts only the bytes after that reserve, while the pointer is the start of the
// whole block.
int CRtp2H264Splice::SpliceFrame(uint32_t timestamp, CSpliceFrameInfo &frame)
{
    unsigned char *buffer = AllocFrameBuffer(timestamp, frame);
    if (!buffer)
        return -1;
    unsigned char *out = buffer + m_nMediaHead;
    uint32_t written = 0;
    for (const auto &entry : frame.m_mapPacket) {
        const COriRtpInfo &packet = entry.second;
        if (packet.m_nType == H264_CLASS_AUD)
            continue;
        // Later fragments of a unit have m_bStart clear and continue it without a start code; type
        // 0 gets none either.
        if (packet.m_bStart && packet.m_nType != 0) {
            std::memcpy(out + written, kStartCode, sizeof kStartCode);
            written += sizeof kStartCode;
        }
        if (packet.m_nType == H264_CLASS_FU_A) {
            // Rebuilds the unit header that fragmentation split up: the top three bits come from
            // the indicator and the type from the fragment header. Bytes 0x7C 0x85 give 0x60 |
            // 0x05 = 0x65, an IDR slice.
            if (packet.m_bStart && packet.m_nLen >= 2)
                out[written++] = (packet.m_pData[0] & 0xE0) | (packet.m_pData[1] & 0x1F);
            if (packet.m_nLen > 2) {
                std::memcpy(out + written, packet.m_pData + 2, packet.m_nLen - 2);
                written += packet.m_nLen - 2;
            }
        } else {
            std::memcpy(out + written, packet.m_pData, packet.m_nLen);
            written += packet.m_nLen;
        }
    }

    if (!m_pFrameHandler) {
        ACE_OS::free(buffer);
    } else {
        // The kind is read from the joined bytes before the hand-over, since the buffer belongs to
        // the handler afterwards.
        const uint32_t kind = framekind::H264FrameKind(out, written);
        const bool gap = IsSeqGap(frame);
        if (gap) {
            ORX_LOG_ERROR("seq not continuous, last:%d, new:%d, TimeStamp:%u", int(m_nLastSeq),
                          int(frame.m_mapPacket.begin()->first), timestamp);
            PrintFrameList();
        }
        DeliverFrame(timestamp, frame, buffer, written, kind, gap);
    }
    // Comes last because the gap test, the log and DeliverFrame all still read the frame's
    // packets.
    ClearFrameInfo(timestamp);
    return 0;
}
