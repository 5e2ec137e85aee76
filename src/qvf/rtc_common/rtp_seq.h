// RTP sequence numbers: 16-bit serial numbers compared with wrap-around.
//
// a is newer than b when the forward distance from b to a is below half the range, or exactly
// half the range and a > b as plain numbers (so the relation is decided for every pair).
// Containers ordered by RtpSeqOlderFirst keep their keys oldest first across 65535 -> 0; that
// order holds only while the keys span less than half the range, which each user keeps.
// RtpSeqUnwrapper extends numbers to int64 against a moving anchor where a container must stay
// ordered whatever a sender does.
#ifndef QVF_RTC_COMMON_RTP_SEQ_H_
#define QVF_RTC_COMMON_RTP_SEQ_H_

#include <cstdint>

inline bool RtpSeqIsNewer(uint16_t a, uint16_t b)
{
    const uint16_t d = static_cast<uint16_t>(a - b);
    return d == 0x8000 ? a > b : (d != 0 && d < 0x8000);
}

inline bool RtpSeqAtOrAhead(uint16_t a, uint16_t b) { return a == b || RtpSeqIsNewer(a, b); }

struct RtpSeqOlderFirst {
    bool operator()(uint16_t x, uint16_t y) const { return RtpSeqIsNewer(y, x); }
};

// Signed distance from anchor to seq under the newer-than rule: in [-32768, 32768].
inline int32_t RtpSeqDelta(uint16_t seq, uint16_t anchor)
{
    const uint16_t d = static_cast<uint16_t>(seq - anchor);
    if (d == 0x8000)
        return seq > anchor ? 0x8000 : -0x8000;
    return d < 0x8000 ? d : static_cast<int32_t>(d) - 0x10000;
}

#endif
