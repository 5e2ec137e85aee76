/*
 * Turns video and audio frames into RTP packets, handing each to a callback as soon as it is
 * built. Video goes from PackVideoFrame to PackNalUnit, which sends a short unit whole and passes
 * a long one to PackFragments. For each packet, Header takes the space and writes the RTP header,
 * the caller fills in the payload, and Emit delivers it and advances the sequence number. The two
 * must stay paired in that order, since they share m_pPacket and the sequence counter.
 */
#include "qvf/rtc_common/rtp_packetizer.h"

#include <algorithm>
#include <cstring>

namespace {

void Put16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void Put32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint8_t AudioPayloadType(uint32_t audioType)
{
    switch (audioType) {
    case 1:
    case 12:
        return 97;
    case 2:
        return 8;
    case 3:
        return 0;
    default:
        return 12;
    }
}

// Start code at p (3 or 4 bytes): its length, or 0.
size_t StartCodeAt(const uint8_t *p, size_t left)
{
    if (left >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1)
        return 3;
    if (left >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1)
        return 4;
    return 0;
}

// The next start code at or after pos: its position (size when none) and its length.
size_t FindStartCode(const uint8_t *data, size_t size, size_t pos, size_t &len)
{
    // Scanning from the left meets a four-byte code at its first zero, before the three-byte code
    // inside it, so that zero does not end up in the preceding unit.
    for (; pos < size; ++pos) {
        len = StartCodeAt(data + pos, size - pos);
        if (len)
            return pos;
    }
    len = 0;
    return size;
}

uint32_t KeyFlag(bool key) { return key ? RTP_FLAG_KEY : 0; }

} // namespace

// The scratch starts at 1024 bytes. The largest video packet is 972 bytes, so only audio can make
// PacketSpace grow it.
CRtpPacketizer::CRtpPacketizer(uint32_t channelKey, uint32_t videoType, uint32_t audioType)
    : m_nCodec(videoType == 10 ? 1 : 0), m_nChannelKey(channelKey), m_nAudioPayload(AudioPayloadType(audioType)),
      m_scratch(RTP_MAX_PACKET + 64)
{
}

uint8_t *CRtpPacketizer::PacketSpace(size_t length)
{
    if (m_scratch.size() < length)
        m_scratch.resize(length);
    return m_scratch.data();
}

uint8_t *CRtpPacketizer::Header(size_t length, bool marker, uint8_t payloadType, uint16_t seq, uint32_t timestamp,
                                bool extension)
{
    // m_pPacket is set even when null, which tells Emit there is nothing to hand over. Growing the
    // scratch may move it, so the space is asked for again for each packet.
    uint8_t *p = m_pPacket = PacketSpace(length);
    if (!p)
        return nullptr;
    p[0] = extension ? 0x90 : 0x80;
    p[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | (payloadType & 0x7f));
    Put16(p + 2, seq);
    Put32(p + 4, timestamp);
    Put32(p + 8, m_nSSRC);
    return p;
}

void CRtpPacketizer::Emit(size_t length, uint16_t &seq, uint32_t timestamp, uint32_t flags,
                          IRtpPackerCallback *callback, void *frame)
{
    // The callback gets the number already written in the header. The counter advances even
    // without a packet, so the receiver sees a gap as for a lost one.
    if (callback && m_pPacket)
        callback->OnRtpCallback(m_pPacket, static_cast<uint32_t>(length), seq, timestamp, flags, frame);
    ++seq;
}

void CRtpPacketizer::PackVideoFrame(const uint8_t *data, size_t size, uint32_t timestamp, bool key,
                                    IRtpPackerCallback *callback, void *frame)
{
    if (!data || size == 0)
        return;
    size_t len = 0;
    size_t start = FindStartCode(data, size, 0, len);
    while (start < size) {
        size_t unit = start + len;
        size_t nextLen = 0;
        // In 00 00 00 01 67 AA 00 00 01 65 BB the first unit is 67 AA, ended by the code at offset
        // 6. The second, 65 BB, runs to the frame's end, which makes it last and gives it the
        // marker. Two codes in a row leave an empty unit, which is skipped.
        size_t next = FindStartCode(data, size, unit, nextLen);
        if (next > unit)
            PackNalUnit(data + unit, next - unit, timestamp, key, callback, frame, next >= size);
        start = next;
        len = nextLen;
    }
}

void CRtpPacketizer::PackAudioFrame(const uint8_t *data, size_t size, uint32_t timestamp, bool key,
                                    IRtpPackerCallback *callback, void *frame, uint32_t extension)
{
    const size_t head = RTP_HEADER_BYTES + 8;
    if (uint8_t *p = Header(head + size, true, m_nAudioPayload, m_nAudioSeq, timestamp, true)) {
        Put16(p + 12, RTP_AUDIO_EXT_PROFILE);
        // The extension length counts 32-bit words after its own four bytes, so one value word is
        // 1; head is 12 + 4 + 4.
        Put16(p + 14, 1);
        Put32(p + 16, extension);
        if (size)
            std::memcpy(p + head, data, size);
    }
    Emit(head + size, m_nAudioSeq, timestamp, RTP_FLAG_AUDIO | RTP_FLAG_NAL_FIRST | RTP_FLAG_NAL_LAST | KeyFlag(key),
         callback, frame);
}

void CRtpPacketizer::PackNalUnit(const uint8_t *data, size_t size, uint32_t timestamp, bool key,
                                 IRtpPackerCallback *callback, void *frame, bool last)
{
    if (!data || size == 0)
        return;
    uint32_t base = RTP_FLAG_VIDEO | KeyFlag(key);
    if (size < RTP_MAX_PACKET) {
        if (uint8_t *p = Header(RTP_HEADER_BYTES + size, last, m_nVideoPayload, m_nVideoSeq, timestamp, false))
            std::memcpy(p + RTP_HEADER_BYTES, data, size);
        Emit(RTP_HEADER_BYTES + size, m_nVideoSeq, timestamp, base | RTP_FLAG_NAL_FIRST | RTP_FLAG_NAL_LAST,
             callback, frame);
        return;
    }
    if (IsHevc()) {
        PackHevcNal(data, size, timestamp, key, callback, frame, last);
        return;
    }
    // FU-A: the NAL header becomes the indicator and the type in the FU header.
    const uint8_t indicator = static_cast<uint8_t>((data[0] & 0xE0) | 28);
    // Header 0x65 gives indicator 0x7C and type 5, from which the receiver rebuilds it, so the
    // payload starts one byte in. A 960-byte unit leaves 959 bytes, sent as 946 and 13.
    PackFragments(&indicator, 1, static_cast<uint8_t>(data[0] & 0x1F), RTP_FU_PAYLOAD, data + 1, size - 1, timestamp,
                  base, callback, frame, last);
}

void CRtpPacketizer::PackHevcNal(const uint8_t *data, size_t size, uint32_t timestamp, bool key,
                                 IRtpPackerCallback *callback, void *frame, bool last)
{
    // Type 49 with layer 0 and TID 1; the unit's type goes into the FU header.
    static const uint8_t kHevcHead[2] = {0x62, 0x01};
    // The type sits in bits 1 to 6 of the first byte: 0x26 gives 19. Callers pass at least
    // RTP_MAX_PACKET bytes, so size - 2 cannot wrap.
    PackFragments(kHevcHead, sizeof kHevcHead, static_cast<uint8_t>((data[0] >> 1) & 0x3F), RTP_HEVC_FU_PAYLOAD,
                  data + 2, size - 2, timestamp, RTP_FLAG_VIDEO | KeyFlag(key), callback, frame, last);
}

void CRtpPacketizer::PackFragments(const uint8_t *head, size_t headLen, uint8_t fuType, size_t maxChunk,
                                   const uint8_t *payload, size_t left, uint32_t timestamp, uint32_t flags,
                                   IRtpPackerCallback *callback, void *frame, bool last)
{
    const size_t fuHeader = RTP_HEADER_BYTES + headLen;
    bool first = true;
    while (left > 0) {
        size_t chunk = std::min<size_t>(left, maxChunk);
        // The marker goes only on the last fragment of the last unit. The shortest HEVC payload
        // here, 958 bytes, still makes two fragments (957 and 1), so the start and end bits do not
        // meet in one FU header.
        bool end = chunk == left;
        if (uint8_t *p = Header(fuHeader + 1 + chunk, end && last, m_nVideoPayload, m_nVideoSeq, timestamp, false)) {
            std::memcpy(p + RTP_HEADER_BYTES, head, headLen);
            p[fuHeader] = static_cast<uint8_t>(fuType | (first ? 0x80 : 0) | (end ? 0x40 : 0));
            std::memcpy(p + fuHeader + 1, payload, chunk);
        }
        uint32_t packetFlags = flags | (first ? RTP_FLAG_NAL_FIRST : 0) | (end ? RTP_FLAG_NAL_LAST : 0);
        Emit(fuHeader + 1 + chunk, m_nVideoSeq, timestamp, packetFlags, callback, frame);
        payload += chunk;
        left -= chunk;
        first = false;
    }
}

void CCMPacketizer::PackVideoFrame(const uint8_t *data, size_t size, uint32_t timestamp, bool key,
                                   IRtpPackerCallback *callback, void *frame)
{
    // Encrypted bytes may look like a start code by chance, so the frame is not searched for them.
    PackNalUnit(data, size, timestamp, key, callback, frame, true);
}

void CCMPacketizer::PackAudioFrame(const uint8_t *data, size_t size, uint32_t timestamp, bool key,
                                   IRtpPackerCallback *callback, void *frame, uint32_t)
{
    uint8_t *p = Header(RTP_HEADER_BYTES + size, true, m_nAudioPayload, m_nAudioSeq, timestamp, false);
    if (p && size)
        std::memcpy(p + RTP_HEADER_BYTES, data, size);
    Emit(RTP_HEADER_BYTES + size, m_nAudioSeq, timestamp,
         RTP_FLAG_AUDIO | RTP_FLAG_NAL_FIRST | RTP_FLAG_NAL_LAST | KeyFlag(key), callback, frame);
}

void CCMPacketizer::PackNalUnit(const uint8_t *data, size_t size, uint32_t timestamp, bool key,
                                IRtpPackerCallback *callback, void *frame, bool last)
{
    if (!data || size == 0)
        return;
    // Only HEVC units too long for one packet go this way; shorter ones take the form with a
    // leading byte below.
    if (IsHevc() && size >= RTP_MAX_PACKET) {
        PackHevcNal(data, size, timestamp, key, callback, frame, last);
        return;
    }
    uint32_t base = RTP_FLAG_VIDEO | KeyFlag(key);
    if (size < RTP_MAX_PACKET) {
        if (uint8_t *p = Header(13 + size, last, m_nVideoPayload, m_nVideoSeq, timestamp, false)) {
            p[12] = key ? 0x81 : 0x01;
            std::memcpy(p + 13, data, size);
        }
        Emit(13 + size, m_nVideoSeq, timestamp, base | RTP_FLAG_NAL_FIRST | RTP_FLAG_NAL_LAST, callback, frame);
        return;
    }
    // Every byte of the encrypted unit travels: no byte is taken as a NAL header. The unit is
    // longer than one fragment, so no fragment is both first and last.
    const uint8_t indicator = key ? 0x9C : 0x1C;
    // With type 0 the FU header carries only the start and end bits. 2000 bytes travel as 946, 946
    // and 108, with FU headers 0x80, 0x00 and 0x40.
    PackFragments(&indicator, 1, 0, RTP_FU_PAYLOAD, data, size, timestamp, base, callback, frame, last);
}
