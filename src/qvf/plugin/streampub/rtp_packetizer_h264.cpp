/*
 * Turns encoded frames into RTP packets. PackVideo and PackAudio pass the sink as callback to the
 * frame methods; PackVideoFrame cuts the frame at its start codes and PackNalUnit sends each unit
 * whole or in fragments. The base class writes the header into the room PacketSpace returns, the
 * payload is copied behind it, and Emit delivers the packet, so Header must come before Emit for
 * the same packet.
 */
#include "qvf/plugin/streampub/rtp_packetizer_h264.h"

#include <cstring>

namespace {

// Start code at p with left bytes from p: its length, or 0. The four-byte form first.
size_t StartCode(const uint8_t *p, size_t left)
{
    // Without this form, 00 00 00 01 would match one byte later and its first zero would be packed
    // as the end of the previous unit.
    if (left >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1)
        return 4;
    if (left >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1)
        return 3;
    return 0;
}

} // namespace

CRtpPacketizerH264::CRtpPacketizerH264() : CRtpPacketizer(0, 1, 2)
{
    SetSSRC(0);
}

uint8_t *CRtpPacketizerH264::PacketSpace(size_t length)
{
    if (m_pSink)
        if (uint8_t *p = m_pSink->PacketSpace(length))
            return p;
    return CRtpPacketizer::PacketSpace(length);
}

void CRtpPacketizerH264::PackVideo(const uint8_t *data, size_t size, uint32_t timestamp, bool key, void *frame)
{
    PackVideoFrame(data, size, timestamp, key, m_pSink, frame);
}

void CRtpPacketizerH264::PackAudio(const uint8_t *data, size_t size, uint32_t timestamp, void *frame)
{
    PackAudioFrame(data, size, timestamp, true, m_pSink, frame, 0);
}

void CRtpPacketizerH264::PackVideoFrame(const uint8_t *data, size_t size, uint32_t timestamp, bool key,
                                        IRtpPackerCallback *callback, void *frame)
{
    if (!data || size == 0)
        return;
    // Leading bytes up to the first start code are dropped; in the last four bytes only a
    // three-byte code is looked for.
    size_t pos = 0;
    bool found = false;
    while (!found && size - pos > 4) {
        const size_t code = StartCode(data + pos, size - pos);
        found = code != 0;
        pos += found ? code : 1;
    }
    if (!found && size - pos >= 3 && data[pos] == 0 && data[pos + 1] == 0 && data[pos + 2] == 1)
        pos += 3;
    // Each unit ends at the next start code; the frame's last four bytes are not searched.
    while (pos < size) {
        const size_t left = size - pos;
        size_t end = left, code = 0;
        // For 67 AA 00 00 01 68 BB CC DD the code is found at i = 2: end is 2 and code 3, so 67 AA
        // is packed and pos moves on by 5. The last four bytes then form the final unit.
        for (size_t i = 0; i + 4 < left; ++i) {
            code = StartCode(data + pos + i, left - i);
            if (code) {
                end = i;
                break;
            }
        }
        // Two adjacent start codes give an empty unit, which is skipped; pos still advances by the
        // code's length, so the loop ends.
        if (end > 0)
            PackNalUnit(data + pos, end, timestamp, key, callback, frame, true);
        pos += end + code;
    }
}

void CRtpPacketizerH264::PackNalUnit(const uint8_t *data, size_t size, uint32_t timestamp, bool key,
                                     IRtpPackerCallback *callback, void *frame, bool)
{
    if (!data || size == 0)
        return;
    // key describes the frame, not the unit, so parameter sets packed with a key frame carry the
    // flag too.
    const uint32_t flags = RTP_FLAG_VIDEO | (key ? RTP_FLAG_KEY : 0);
    if (size < WHOLE_NAL_LIMIT) {
        if (uint8_t *p = Header(RTP_HEADER_BYTES + size, true, m_nVideoPayload, m_nVideoSeq, timestamp, false))
            std::memcpy(p + RTP_HEADER_BYTES, data, size);
        Emit(RTP_HEADER_BYTES + size, m_nVideoSeq, timestamp, flags | RTP_FLAG_NAL_FIRST | RTP_FLAG_NAL_LAST,
             callback, frame);
        return;
    }
    if (IsHevc()) {
        static const uint8_t kHevcHead[2] = {0x62, 0x01};
        // The unit's two-byte header is left out of the payload; its type travels separately, for
        // example 0x26 gives (0x26 >> 1) & 0x3F = 19.
        PackFragments(kHevcHead, sizeof kHevcHead, static_cast<uint8_t>((data[0] >> 1) & 0x3F), HEVC_FU_PAYLOAD,
                      data + 2, size - 2, timestamp, flags, callback, frame, true);
        return;
    }
    // The indicator keeps the top three bits of the NAL header and takes FU-A type 28: 0x65 gives
    // 0x7C, with unit type 5 passed on. A 3000-byte unit leaves 2999 bytes, sent as 1386, 1386 and
    // 227.
    const uint8_t indicator = static_cast<uint8_t>((data[0] & 0xE0) | 28);
    PackFragments(&indicator, 1, static_cast<uint8_t>(data[0] & 0x1F), FU_A_PAYLOAD, data + 1, size - 1, timestamp,
                  flags, callback, frame, true);
}

void CRtpPacketizerH264::PackAudioFrame(const uint8_t *data, size_t size, uint32_t timestamp, bool key,
                                        IRtpPackerCallback *callback, void *frame, uint32_t)
{
    uint8_t *p = Header(RTP_HEADER_BYTES + size, true, m_nAudioPayload, m_nAudioSeq, timestamp, false);
    // An empty audio frame skips the copy but still goes out as a packet with only its header.
    if (p && size)
        std::memcpy(p + RTP_HEADER_BYTES, data, size);
    Emit(RTP_HEADER_BYTES + size, m_nAudioSeq, timestamp,
         RTP_FLAG_AUDIO | RTP_FLAG_NAL_FIRST | RTP_FLAG_NAL_LAST | (key ? RTP_FLAG_KEY : 0), callback, frame);
}
