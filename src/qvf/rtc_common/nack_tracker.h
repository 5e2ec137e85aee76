// NackTracker: the receiver's audio loss list. Fed with every audio packet taken (OnReceived:
// sequence number, RTP timestamp) and the consumer's position (OnDecoded), it keeps the numbers
// still missing with their estimated RTP timestamps and the time left until they would be
// played, and lists (MissingList) those more than the threshold behind the newest packet whose
// time to play exceeds the round-trip time. At most the list limit (1 to 500) of numbers behind
// the newest are kept. Times to play are signed: an estimate behind the playout point is never
// listed. Sequence numbers compare with 16-bit wrap (rtp_seq.h); a gap costs at most the list
// limit of entries, however far a sender jumps.
//
// OnPacket is the RTC service's use: threshold 2, a window of the 51 numbers behind the newest,
// the consumer's position as a sequence number (negative when unknown) and a 20 ms margin. A
// packet further ahead than the window starts the tracker over from itself.
//
// Threads: no lock; one tracker is used by one thread (the one receiving audio).
#ifndef QVF_RTC_COMMON_NACK_TRACKER_H_
#define QVF_RTC_COMMON_NACK_TRACKER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "qvf/rtc_common/rtp_seq.h"

class NackTracker {
public:
    enum { REORDER_MARGIN = 2, HISTORY_LIMIT = 50, PLAYOUT_STEP_MS = 10, MIN_TIME_LEFT_MS = 20, MAX_LIST_LIMIT = 500 };
    static const uint32_t UNKNOWN_TIMESTAMP = 0xFFFFFFFFu;

    // The RTC service's tracker (see OnPacket).
    NackTracker();
    explicit NackTracker(int32_t threshold);

    // hz of at least 1000 (a rate below 1 kHz is refused: times are in ms).
    void SetSampleRate(int hz);
    void OnReceived(uint16_t seq, uint32_t timestamp);
    // timestamp UNKNOWN_TIMESTAMP: estimated from the last packet received.
    void OnDecoded(uint16_t seq, uint32_t timestamp);
    std::vector<uint16_t> MissingList(int64_t rttMs) const;
    // 1 to MAX_LIST_LIMIT; other values are refused.
    void SetListLimit(int n);
    // Back to the start; keeps the threshold and the list limit.
    void Restart();

    // One packet (sequence number, RTP timestamp) and the consumer's position (negative when
    // unknown); returns the numbers to ask for now, oldest first.
    std::vector<uint16_t> OnPacket(uint16_t seq, uint32_t timestamp, int32_t played);

    size_t MissingCount() const { return m_list.size(); }
    uint32_t GetTimestampStep() const { return static_cast<uint32_t>(m_nSamplesPerPacket); }
    int ListLimit() const { return m_nListLimit; }

private:
    struct Element {
        int64_t timeToPlayMs;
        uint32_t estimatedTs;
        bool missing;
    };
    typedef std::map<uint16_t, Element, RtpSeqOlderFirst> List;

    int64_t PlayDelay(uint32_t timestamp) const;
    uint32_t EstimateTimestamp(uint16_t seq) const;
    // Erases every element at or before seq; the list is ordered, so they lead it.
    void EraseUpTo(uint16_t seq);
    void TrimList() { EraseUpTo(static_cast<uint16_t>(m_nLastRecvSeq - m_nListLimit - 1)); }

    int32_t m_nThreshold;
    int m_nListLimit = MAX_LIST_LIMIT;
    uint16_t m_nLastRecvSeq = 0;
    uint32_t m_nLastRecvTs = 0;
    bool m_bAnyReceived = false;
    uint16_t m_nLastDecSeq = 0;
    uint32_t m_nLastDecTs = 0;
    bool m_bAnyDecoded = false;
    int32_t m_nSampleRateKhz = 16;
    int32_t m_nSamplesPerPacket = 16 * 60;
    List m_list;
};

#endif
