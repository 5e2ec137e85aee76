// The encoded-frame block that encoders post to their subscribers (control messages 45325
// video, 45326 audio): a reference-counted block of the common library whose head holds the
// frame's fields in host order, the encoder's layout with its data pointer widened to 8 bytes
// (every field after it moves by 4). The receiver releases the block (RcRelease).
#ifndef QVF_RTC_COMMON_ENCODED_FRAME_H_
#define QVF_RTC_COMMON_ENCODED_FRAME_H_

#include <cstddef>
#include <cstdint>

struct CEncodedFrame {
    uint32_t m_nTimeStamp;     // RTP clock units
    uint32_t m_nLength;        // payload bytes
    uint32_t m_nOffset;        // payload offset in the data area
    uint32_t m_nEncrypted;     // 1: back from the crypto module (never dropped as stale)
    uint8_t *m_pData;          // data area
    uint8_t m_nFrameType;      // 0 audio, 1 and 2 key frames, others non-key video
    uint8_t m_reserved[7];
    int64_t m_nCaptureMs;      // wall clock
    uint32_t m_nChannelKey;    // stream number: 0..5
    int32_t m_nWeight;         // encoder bit rate (video)
    uint32_t m_nAudioExt;      // energy (audio)
    uint32_t m_pad;

    const uint8_t *Payload() const { return m_pData + m_nOffset; }
};

static_assert(offsetof(CEncodedFrame, m_pData) == 16, "pointer slot after the four words");
static_assert(offsetof(CEncodedFrame, m_nCaptureMs) == 32, "capture time 8-aligned");
static_assert(sizeof(CEncodedFrame) == 56, "head of the widened block");

// Encoders write the payload this far into their block: the head, then 32 bytes of headroom
// (the payload offset inside the data area).
enum { ENCODED_FRAME_HEADROOM = 32, ENCODED_FRAME_RESERVE = sizeof(CEncodedFrame) + ENCODED_FRAME_HEADROOM };

// A millisecond time stamp in a clock of clockRate Hz, wrapping at 2^32 as RTP does. Computed
// whole, so rates that 1000 does not divide (11025, 44100) do not run slow.
inline uint32_t EncodedFrameTimeStamp(uint32_t ms, uint32_t clockRate)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(ms) * clockRate / 1000);
}

#endif
