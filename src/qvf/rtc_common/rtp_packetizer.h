// RTP packetizers of the publishing side, one per channel key.
//
// CRtpPacketizer packs H.264 (FU-A, RFC 6184) and HEVC (FU, RFC 7798) video from Annex-B
// frames, and audio with a one-word header extension (profile 0xFFEE) carrying the frame's
// extension value. CCMPacketizer packs the encrypted H.264-like stream of the crypto module,
// keeping every byte of the frame (a one-packet unit starts with 0x81/0x01, fragments carry
// the indicator 0x9C/0x1C); its HEVC units are packed as CRtpPacketizer packs them.
//
// Packets are built in the packetizer's own scratch buffer (or where a subclass's PacketSpace
// puts them) and handed to the callback, which must copy what it keeps before returning. Video and audio sequence numbers count separately
// from 0 and wrap at 65536.
//
// Threads: one packetizer is used by one thread at a time (the service's stream lock).
#ifndef QVF_RTC_COMMON_RTP_PACKETIZER_H_
#define QVF_RTC_COMMON_RTP_PACKETIZER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qvf/lib/common/rc_alloc.h"

// Flags passed with each packet.
constexpr uint32_t RTP_FLAG_NAL_FIRST = 0x0001;
constexpr uint32_t RTP_FLAG_NAL_LAST = 0x0002;
constexpr uint32_t RTP_FLAG_AUDIO = 0x0100;
constexpr uint32_t RTP_FLAG_VIDEO = 0x0200;
constexpr uint32_t RTP_FLAG_KEY = 0x1000;
constexpr uint32_t RTP_FLAG_NOT_DROPPABLE = 0x2000;

enum {
    RTP_HEADER_BYTES = 12,
    RTP_MAX_PACKET = 960,          // a whole unit below this goes out in one packet
    RTP_FU_PAYLOAD = 946,          // H.264 / CM fragment payload
    RTP_HEVC_FU_PAYLOAD = 957,     // HEVC fragment payload
    RTP_AUDIO_EXT_PROFILE = 0xFFEE,
};

class IRtpPackerCallback {
public:
    virtual ~IRtpPackerCallback() {}
    // One packet (RTP header included); valid during the call only.
    virtual void OnRtpCallback(const uint8_t *packet, uint32_t length, uint16_t seq, uint32_t timestamp,
                               uint32_t flags, void *frame) = 0;
};

class CRtpPacketizer : public RcObject {
public:
    // videoType 10 is HEVC; audioType gives the audio payload type (97 for 1 and 12, 8 for 2,
    // 0 for 3, else 12).
    CRtpPacketizer(uint32_t channelKey, uint32_t videoType, uint32_t audioType);

    void SetSSRC(uint32_t ssrc) { m_nSSRC = ssrc; }
    uint32_t GetSSRC() const { return m_nSSRC; }
    uint32_t GetChannelKey() const { return m_nChannelKey; }
    bool IsHevc() const { return m_nCodec == 1; }
    uint16_t GetVideoSeq() const { return m_nVideoSeq; }
    uint16_t GetAudioSeq() const { return m_nAudioSeq; }
    void SetVideoSeq(uint16_t seq) { m_nVideoSeq = seq; }
    void SetAudioSeq(uint16_t seq) { m_nAudioSeq = seq; }

    // Splits an Annex-B frame at its start codes and packs each unit (bytes before the first
    // start code are skipped).
    virtual void PackVideoFrame(const uint8_t *data, size_t size, uint32_t timestamp, bool key,
                                IRtpPackerCallback *callback, void *frame);
    virtual void PackAudioFrame(const uint8_t *data, size_t size, uint32_t timestamp, bool key,
                                IRtpPackerCallback *callback, void *frame, uint32_t extension);
    virtual void PackNalUnit(const uint8_t *data, size_t size, uint32_t timestamp, bool key,
                             IRtpPackerCallback *callback, void *frame, bool last);

protected:
    ~CRtpPacketizer() override {}

    // Where the next packet of length bytes is built: the scratch, grown as needed. A subclass
    // may build straight into its own buffer; null loses the packet (its number is still used).
    virtual uint8_t *PacketSpace(size_t length);
    // Takes the space of the next packet and writes its 12-byte header there; null without one.
    uint8_t *Header(size_t length, bool marker, uint8_t payloadType, uint16_t seq, uint32_t timestamp,
                    bool extension);
    void Emit(size_t length, uint16_t &seq, uint32_t timestamp, uint32_t flags, IRtpPackerCallback *callback,
              void *frame);
    void PackHevcNal(const uint8_t *data, size_t size, uint32_t timestamp, bool key, IRtpPackerCallback *callback,
                     void *frame, bool last);
    // The fragmentation units of one NAL unit whose own header is already off the payload: each
    // packet holds the fixed head bytes, the FU header (fuType with the start and end bits) and
    // at most maxChunk payload bytes.
    void PackFragments(const uint8_t *head, size_t headLen, uint8_t fuType, size_t maxChunk, const uint8_t *payload,
                       size_t left, uint32_t timestamp, uint32_t flags, IRtpPackerCallback *callback, void *frame,
                       bool last);

    uint32_t m_nCodec;
    uint32_t m_nSSRC = 0xdeadbeef;
    uint8_t m_nVideoPayload = 96;
    uint32_t m_nChannelKey;
    uint16_t m_nVideoSeq = 0;
    uint8_t m_nAudioPayload;
    uint16_t m_nAudioSeq = 0;
    std::vector<uint8_t> m_scratch;
    uint8_t *m_pPacket = nullptr;  // the packet being built
};

class CCMPacketizer : public CRtpPacketizer {
public:
    CCMPacketizer(uint32_t channelKey, uint32_t videoType, uint32_t audioType)
        : CRtpPacketizer(channelKey, videoType, audioType) {}

    // The whole frame as one unit.
    void PackVideoFrame(const uint8_t *data, size_t size, uint32_t timestamp, bool key, IRtpPackerCallback *callback,
                        void *frame) override;
    // No header extension.
    void PackAudioFrame(const uint8_t *data, size_t size, uint32_t timestamp, bool key, IRtpPackerCallback *callback,
                        void *frame, uint32_t extension) override;
    void PackNalUnit(const uint8_t *data, size_t size, uint32_t timestamp, bool key, IRtpPackerCallback *callback,
                     void *frame, bool last) override;

protected:
    ~CCMPacketizer() override {}
};

#endif
