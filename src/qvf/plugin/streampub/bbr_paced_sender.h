// BbrPacedSender: releases queued video packets one at a time at the pacing rate, under a
// congestion window of outstanding (sent, not yet acknowledged) bytes. A packet that does not fit
// the window still goes once 200 ms have passed since the last send. Retransmissions go before
// the first entry captured later (or at the same time with a later sequence number); one already
// queued is not queued twice. The interval to the next send is rounded to whole milliseconds and
// the rounding error is carried over; it runs from when the last send was due, so a send a few
// milliseconds late (a busy machine) is made up. Only a queue that ran dry marks the packets
// sent next as application-limited (until an acknowledgement); a full window does not.
//
// A module of the publisher's process thread: every call comes from that thread; no lock.
#ifndef QVF_PLUGIN_STREAMPUB_BBR_PACED_SENDER_H_
#define QVF_PLUGIN_STREAMPUB_BBR_PACED_SENDER_H_

#include <cstdint>
#include <list>
#include <unordered_set>

#include "platform/procthread/procthread.h"
#include "qvf/plugin/streampub/bbr_feedback.h"
#include "qvf/plugin/streampub/streampub_export.h"

struct PacedPacketInfo {
    int probe_cluster_id = -1;
    int probe_cluster_min_probes = -1;
    int probe_cluster_min_bytes = -1;
};

// What the pacer sends through.
class PacketSender {
public:
    enum { SENT = 0, STOP = 2, UNKNOWN = 3 };
    virtual ~PacketSender() {}
    virtual int TimeToSendPacket(uint32_t ssrc, uint16_t seq, int64_t captureMs, bool appLimited, bool retransmission,
                                 const PacedPacketInfo &info) = 0;
    virtual size_t TimeToSendPadding(size_t bytes, const PacedPacketInfo &info) = 0;
};

class QVF_STREAMPUB_API BbrPacedSender : public Module {
public:
    enum { START_RATE_BPS = 100000, START_WINDOW = 10000, WINDOW_ESCAPE_MS = 200, MAX_CATCH_UP_MS = 10 };

    struct Entry {
        uint32_t priority;
        uint32_t ssrc;
        uint16_t seq;
        int64_t captureMs;
        int64_t enqueueMs;
        uint32_t size;
        bool retransmission;
    };

    BbrPacedSender(const SystemClock *clock, PacketSender *sender);

    int64_t TimeUntilNextProcess() override;
    void Process() override;

    virtual void SetPacingRates(uint32_t pacingRateBps, uint32_t congestionWindow);
    virtual void OnBytesAcked(uint32_t bytes);
    virtual void InsertPacket(uint32_t priority, uint32_t ssrc, uint16_t seq, int64_t captureMs, uint32_t size,
                              bool retransmission);
    // Takes the entries of these sequence numbers out of the queue (their packets left the
    // sender's cache: acknowledged, too old or replaced); the number taken out.
    size_t RemovePackets(const std::unordered_set<uint16_t> &seqs);

    // State, for the publisher's statistics and tests.
    bool IsAppLimited() const { return m_bAppLimited; }
    uint32_t GetOutstandingBytes() const { return m_nOutstanding; }
    int64_t GetNextInterval() const { return m_nInterval; }
    const std::list<Entry> &GetQueue() const { return m_queue; }

private:
    void NothingToSend(bool queueEmpty);

    const SystemClock *m_pClock;
    PacketSender *m_pSender;
    bool m_bAppLimited = false;
    bool m_bOnSchedule = false;  // the last send kept to the pacing schedule (no pause since)
    uint32_t m_nPacingRate = START_RATE_BPS;
    int64_t m_nLastSendMs;
    int64_t m_nScheduleMs;  // when the last send was due: the next interval runs from here
    int64_t m_nInterval = 1;
    float m_fRoundingError = 0;
    std::list<Entry> m_queue;
    uint32_t m_nWindow = START_WINDOW;
    uint32_t m_nOutstanding = 0;
};

#endif
