// NackModule: the missing-packet list of one received RTP stream. Every packet taken is passed
// to OnPacket; numbers skipped by a newer packet are listed and asked for (NackSender) once the
// newest packet has passed them and 10 ms have gone by, then again each round-trip time from
// Process, at most 10 times. Key-frame starts and packets restored by other means are kept for
// 10000 numbers: the list drops what lies before a key frame rather than exceed 1000 entries,
// and when that is not enough it is cleared and a key frame requested (KeyFrameRequestSender).
//
// Order: the lists keep numbers oldest first across 65535 -> 0 (rtp_seq.h). They are keyed by
// the number extended against the newest one, so they stay ordered whatever a sender jumps.
//
// Threads: OnPacket, ClearBefore, ClearAll and SetRtt may come from different threads and hold
// the mutex; Process holds it only while it collects a batch. The senders are called after the
// mutex is released, so a sender may call back into the module. TimeUntilNextProcess and
// Process run on the process thread (platform/procthread). The clock and both senders must
// outlive the module.
#ifndef QVF_RTC_COMMON_NACK_MODULE_H_
#define QVF_RTC_COMMON_NACK_MODULE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/procthread/procthread.h"
#include "qvf/rtc_common/histogram.h"
#include "qvf/rtc_common/rtc_clock.h"
#include "qvf/rtc_common/rtp_seq.h"

class NackSender {
public:
    virtual ~NackSender() {}
    virtual void SendNack(uint32_t streamId, const std::vector<uint16_t> &seqs) = 0;
};

class KeyFrameRequestSender {
public:
    virtual ~KeyFrameRequestSender() {}
    virtual void RequestKeyFrame(uint32_t streamId) = 0;
};

class NackModule : public Module {
public:
    enum {
        MAX_NACK_PACKETS = 1000,
        MAX_PACKET_AGE = 10000,
        MAX_NACK_RETRIES = 10,
        PROCESS_INTERVAL_MS = 20,
        DEFAULT_RTT_MS = 100,
        SEND_NACK_DELAY_MS = 10,
    };

    NackModule(uint32_t streamId, RtcClock *clock, NackSender *nackSender, KeyFrameRequestSender *keyFrameSender);

    // Returns how many NACKs were sent for a late packet, else 0.
    int OnPacket(uint16_t seq, bool isKeyFrame, bool isRestored);
    void ClearBefore(uint16_t seq);
    void ClearAll();
    void SetRtt(int64_t rttMs);
    // Traces a jump in the numbers the caller passes; returns 0.
    int TraceGap(uint16_t seq);

    int64_t TimeUntilNextProcess() override;
    void Process() override;

    size_t NackListSize() const;

private:
    struct NackInfo {
        uint16_t seq;
        uint16_t sendAtSeq;
        int64_t createdMs;
        int64_t sentMs;  // -1: never
        int retries;
    };
    enum BatchMode { BY_SEQ_ONLY, BY_TIME_ONLY };
    using NackList = std::map<int64_t, NackInfo>;

    int64_t Extend(uint16_t seq) const { return m_nNewestExt + RtpSeqDelta(seq, m_nNewestSeq); }
    // AddMissing returns true when the list overflowed and a key frame is wanted.
    bool AddMissing(uint16_t start, uint16_t end, int64_t now);
    bool DropUntilKeyFrame();
    // Erases list entries and keeps the count of numbers never asked for.
    void EraseRange(NackList::iterator first, NackList::iterator last);
    // The listed numbers older than ext leave the list (none: no search).
    void EraseListedBefore(int64_t ext);
    std::vector<uint16_t> CollectBatch(BatchMode mode, int64_t now);
    size_t WaitPackets(float probability) const;

    const uint32_t m_nStreamId;
    RtcClock *const m_pClock;
    NackSender *const m_pNackSender;
    KeyFrameRequestSender *const m_pKeyFrameSender;

    // Below: guarded by m_lock.
    mutable std::mutex m_lock;
    NackList m_nackList;
    // Numbers listed but never asked for, and a time before which none of them is due (their
    // earliest creation plus the send delay, or earlier): packets in order that can ask for
    // nothing skip the clock or the walk.
    size_t m_nUnsent = 0;
    int64_t m_nFirstDueMs = std::numeric_limits<int64_t>::max();
    std::set<int64_t> m_keyFrames;
    std::set<int64_t> m_restored;
    Histogram m_reordering;
    bool m_bInitialized = false;
    int64_t m_nRttMs = DEFAULT_RTT_MS;
    uint16_t m_nNewestSeq = 0;
    int64_t m_nNewestExt = 0;  // m_nNewestSeq extended

    // Process thread only (read by TimeUntilNextProcess).
    std::atomic<int64_t> m_nNextProcessMs{-1};
    // TraceGap's last number; a trace aid, no lock.
    std::atomic<uint16_t> m_nLastTracedSeq{0};
};

#endif
