// The audio loss tracker fed what a sender chooses: every 8 bytes are one packet (sequence
// number, RTP time stamp) and the consumer's position (the top bit of its field: unknown).
// The tracker keeps at most its window of missing numbers and asks only for those; run with a
// short time limit per input, as one hostile packet must not cost more than a few steady ones.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qvf/rtc_common/nack_tracker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    NackTracker tracker;
    for (size_t at = 0; at + 8 <= size; at += 8) {
        const uint8_t *p = data + at;
        const uint16_t seq = static_cast<uint16_t>(p[0] << 8 | p[1]);
        const uint32_t ts = static_cast<uint32_t>(p[2]) << 24 | static_cast<uint32_t>(p[3]) << 16 |
                            static_cast<uint32_t>(p[4]) << 8 | p[5];
        const int32_t played = (p[6] & 0x80) ? -1 : static_cast<int32_t>(static_cast<uint16_t>(p[6] << 8 | p[7]) & 0x7FFF);
        const std::vector<uint16_t> ask = tracker.OnPacket(seq, ts, played);
        if (tracker.MissingCount() > NackTracker::HISTORY_LIMIT + 1 || ask.size() > tracker.MissingCount())
            std::abort();
        for (uint16_t n : ask)
            if (n == seq)
                std::abort();  // the packet just taken is never asked for
    }
    return 0;
}
