// CRtcPacketHistory: the last 100 media packets a connection sent, kept for NACK requests.
//
// Each entry holds one reference to a sent media buffer (kind 257, its record starting with
// the packet's RTP sequence number), the time of its last send and whether it was resent. A
// lookup returns a stored packet unless it was resent less than the asked minimum ago; it is
// then marked resent and stamped. Times are ticks of the common clock.
//
// Threads: stores come from the sending thread, lookups from the thread that got the NACK;
// one mutex guards the ring.
#ifndef QVF_PLUGIN_RTCSVC_RTC_HISTORY_H_
#define QVF_PLUGIN_RTCSVC_RTC_HISTORY_H_

#include <cstdint>
#include <mutex>
#include <vector>

#include "qvf/plugin/rtcsvc/rtc_nat.h"

class CRtcPacketHistory {
public:
    enum { SIZE = 100 };

    CRtcPacketHistory();
    ~CRtcPacketHistory();
    CRtcPacketHistory(const CRtcPacketHistory &) = delete;
    CRtcPacketHistory &operator=(const CRtcPacketHistory &) = delete;

    // Takes one reference of the buffer.
    void Store(uint8_t *buffer);
    // The buffer of the sequence number, still held by the history; null when it is not
    // there or was resent less than minElapsedMs ago.
    uint8_t *Get(uint16_t seq, int32_t minElapsedMs);

private:
    struct Entry {
        uint32_t sentTick = 0;
        bool stored = false;
        bool resent = false;
        uint8_t *buffer = nullptr;
    };
    bool Holds(const Entry &e, uint16_t seq) const;

    std::mutex m_lock;
    std::vector<Entry> m_ring;  // guarded by m_lock
    size_t m_nPos = 0;          // guarded by m_lock
};

#endif
