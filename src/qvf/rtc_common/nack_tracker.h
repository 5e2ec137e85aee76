// NackTracker: the receiver's audio loss tracker. Fed with every audio packet a stream takes
// and the consumer's position (the last sequence number the jitter buffer took), it keeps the
// missing sequence numbers with their expected RTP timestamps and the time left until they
// would be played, and lists those worth asking for again: more than the reorder margin (2)
// behind the newest packet and more than 20 ms before their playout. Numbers more than 51
// behind the newest are forgotten; a packet further ahead than that starts the tracker over
// from itself. Sequence numbers compare with 16-bit wrap.
//
// Threads: one tracker is used by one thread (the one receiving audio).
#ifndef QVF_RTC_COMMON_NACK_TRACKER_H_
#define QVF_RTC_COMMON_NACK_TRACKER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class NackTracker {
public:
    enum { REORDER_MARGIN = 2, HISTORY_LIMIT = 50, PLAYOUT_STEP_MS = 10, MIN_TIME_LEFT_MS = 20 };

    // One packet (sequence number, RTP timestamp) and the consumer's position (negative when
    // unknown); returns the numbers to ask for now, in map order.
    std::vector<uint16_t> OnPacket(uint16_t seq, uint32_t timestamp, int32_t played);

    size_t MissingCount() const { return m_missing.size(); }
    uint32_t GetTimestampStep() const { return m_nStep; }

private:
    struct Missing {
        uint32_t expected;
        int64_t msLeft;
        bool ready;
    };

    static bool IsNewer(uint16_t a, uint16_t b) { return a != b && static_cast<uint16_t>(a - b) < 0x8000; }
    void Insert(uint16_t seq, uint32_t timestamp);
    void UpdatePlayout(uint16_t played);
    int64_t MsUntil(uint32_t expected) const;

    bool m_bEmpty = true;
    uint16_t m_nNewest = 0;
    uint32_t m_nNewestTs = 0;
    bool m_bPlayedKnown = false;
    uint16_t m_nPlayed = 0;
    uint32_t m_nPlayedTs = 0;
    uint32_t m_nSamplesPerMs = 16;
    uint32_t m_nStep = 960;
    std::map<uint16_t, Missing> m_missing;
};

#endif
