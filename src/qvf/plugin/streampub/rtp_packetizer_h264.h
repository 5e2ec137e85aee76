// CRtpPacketizerH264: the publisher's RTP packing of encoded frames. Video frames (H.264 or
// HEVC Annex B) are split at their start codes; a NAL unit below 1400 bytes goes whole, a
// longer one in FU-A fragments of 1386 bytes (H.264, RFC 6184) or FU fragments of 1397 bytes
// behind the fixed payload header 0x62 0x01 (HEVC, RFC 7798). The last packet of every NAL unit
// carries the marker. An audio frame is one packet. SSRC 0, no header extension; video and
// audio count their sequence numbers apart from 0.
//
// Each packet is built where the sink's PacketSpace says (the message that will carry it, so a
// packet costs one copy) and handed to the sink's OnRtpCallback before the next one is built.
// The frame itself is only read.
//
// Threads: one packetizer is used by one thread (the publisher's).
#ifndef QVF_PLUGIN_STREAMPUB_RTP_PACKETIZER_H264_H_
#define QVF_PLUGIN_STREAMPUB_RTP_PACKETIZER_H264_H_

#include <cstddef>
#include <cstdint>

#include "qvf/plugin/streampub/streampub_export.h"
#include "qvf/rtc_common/rtp_packetizer.h"

// Receives the packets; PacketSpace gives the room for the next one (null: the packetizer's
// own scratch).
class QVF_STREAMPUB_API IRtpPacketSink : public IRtpPackerCallback {
public:
    virtual uint8_t *PacketSpace(size_t length) = 0;
};

class QVF_STREAMPUB_API CRtpPacketizerH264 : public CRtpPacketizer {
public:
    enum {
        WHOLE_NAL_LIMIT = 1400,  // a NAL unit below this goes in one packet
        FU_A_PAYLOAD = 1386,
        HEVC_FU_PAYLOAD = 1397,
    };

    CRtpPacketizerH264();

    void SetHevc(bool hevc) { m_nCodec = hevc ? 1 : 0; }
    void SetAudioPayloadType(uint8_t type) { m_nAudioPayload = type; }
    uint8_t GetAudioPayloadType() const { return m_nAudioPayload; }
    void SetSink(IRtpPacketSink *sink) { m_pSink = sink; }

    // The video and audio paths: every packet goes to the sink.
    void PackVideo(const uint8_t *data, size_t size, uint32_t timestamp, bool key, void *frame = nullptr);
    void PackAudio(const uint8_t *data, size_t size, uint32_t timestamp, void *frame = nullptr);

    void PackVideoFrame(const uint8_t *data, size_t size, uint32_t timestamp, bool key,
                        IRtpPackerCallback *callback, void *frame) override;
    void PackAudioFrame(const uint8_t *data, size_t size, uint32_t timestamp, bool key,
                        IRtpPackerCallback *callback, void *frame, uint32_t extension) override;
    void PackNalUnit(const uint8_t *data, size_t size, uint32_t timestamp, bool key,
                     IRtpPackerCallback *callback, void *frame, bool last) override;

protected:
    ~CRtpPacketizerH264() override {}
    uint8_t *PacketSpace(size_t length) override;

private:
    IRtpPacketSink *m_pSink = nullptr;
};

#endif
