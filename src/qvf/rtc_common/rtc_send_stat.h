// What a sending RTC service measures and what the media server reports back.
//
// CRtcSendStat: the QoS record of one capture session. Output, acknowledgement and backlog
// counters are fed under the owner's lock; encoded bytes, frames and the encoder weight are
// atomic because the reactor thread feeds them while the process thread exchanges them with 0.
// Every 2 seconds Compute turns the counters into a QoS entry.
//
// CRtcStatHistory: the last 10 stream-statistics reports (packet 55076) of the server, read
// for the remote loss level and for the differences a QoS notice carries. Not locked itself:
// the owner guards it with the same lock as the QoS records.
//
// Time is whatever ms the caller passes (the common layer's tick); 0 means "never".
#ifndef QVF_RTC_COMMON_RTC_SEND_STAT_H_
#define QVF_RTC_COMMON_RTC_SEND_STAT_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

enum { RTC_QOS_ENTRIES = 10, RTC_STAT_REPORTS = 10, RTC_QOS_NOTICE_WORDS = 14 };

// A QoS entry: rates in bits per second, shares in 1/256.
enum RtcQosField {
    RTC_QOS_SEND_RATE = 0,
    RTC_QOS_RETRANS_BYTES = 1,
    RTC_QOS_PACKETS = 2,
    RTC_QOS_RETRANS_PACKETS = 3,
    RTC_QOS_ENCODED_RATE = 4,
    RTC_QOS_ACKED_RATE = 5,
    RTC_QOS_FRAME_RATE = 6,
    RTC_QOS_IDLE = 7,
    RTC_QOS_WEIGHT = 8,
    RTC_QOS_FIELDS = 9,
};

struct RtcQosEntry {
    int32_t v[RTC_QOS_FIELDS] = {0};
};

class CRtcSendStat {
public:
    // One output call of the video connection (count -1: acknowledgement-only output).
    void OnOutput(int len, int xmit);
    void OnAcked(int len);
    // A successful TCP send of len bytes that took ms.
    void OnTcpSend(int len, int ms);
    // Backlog low (fewer than 8 segments waiting) or not.
    void OnBacklog(bool low, int64_t now);
    void AddEncoded(int bytes);
    void SetEncoderWeight(int32_t weight) { m_nEncoderWeight.store(weight); }
    int32_t GetEncoderWeight() const { return m_nEncoderWeight.load(); }

    // Writes a new entry when more than 2000 ms passed since the last computation; the first
    // call only stamps the time. True when an entry was written.
    bool Compute(int64_t now);
    // The latest entry, or null before the first.
    const RtcQosEntry *Latest() const { return m_nLatest < 0 ? nullptr : &m_entries[m_nLatest]; }
    int32_t EntryCount() const { return m_nCount; }
    float GetShare() const { return m_fShare; }

    // Gives every record its share of the encoder weights of their latest entries and scales
    // the rates and packet count of those entries by it (unscaled when the weights sum to 0).
    static void DivideShares(const std::vector<CRtcSendStat *> &records);

private:
    int32_t m_nBytesSent = 0;
    int32_t m_nBytesRetrans = 0;
    int32_t m_nPacketsSent = 0;
    int32_t m_nPacketsRetrans = 0;
    int32_t m_nBytesAcked = 0;
    int32_t m_nTcpSendMs = 0;
    std::atomic<int32_t> m_nEncodedBytes{0};
    std::atomic<int32_t> m_nEncodedFrames{0};
    uint8_t m_nBacklogLow = 1;
    int64_t m_nLastBacklogChange = 0;
    int32_t m_nIdleMs = 0;
    int64_t m_nLastCompute = 0;
    RtcQosEntry m_entries[RTC_QOS_ENTRIES];
    int32_t m_nLatest = -1;
    int32_t m_nCount = 0;
    float m_fShare = 1.0f;
    std::atomic<int32_t> m_nEncoderWeight{0};
};

// The stream-statistics report of packet 55076 as read from its body.
struct CRtcStreamStat {
    std::string uuid;
    uint32_t session = 0;
    int32_t upR = 0, dnI = 0, dnO = 0, dnD = 0, dnRe = 0;
    int32_t number = 0;
    int32_t time = 0;  // the server's clock, ms
};

// Body of 55076 (after the 8-byte header): UUID (32-bit count and bytes), session id, upR, dnI,
// dnO, dnD, dnRe, report number, report time; big-endian 32-bit each. False, and nothing to
// keep, when the body is shorter than its fields or the UUID is longer than its cap.
bool RtcDecodeStreamStat(const uint8_t *body, uint32_t len, CRtcStreamStat &stat);

// Body of the stream-control packets 55066 and 55067: UUID, session, control id, wParam, lParam.
struct RtcStreamCtrlBody {
    std::string uuid;
    uint32_t session = 0, ctrlId = 0, wParam = 0, lParam = 0;
};
bool RtcDecodeStreamCtrlBody(const uint8_t *body, uint32_t len, RtcStreamCtrlBody &ctrl);

class CRtcStatHistory {
public:
    struct Report {
        int32_t number = 0, time = 0, upR = 0, dnI = 0, dnO = 0, dnD = 0, dnRe = 0;
        int64_t tick = 0;  // when it arrived
    };

    void Push(const CRtcStreamStat &stat, int64_t tick);
    // 5 when a report of the last 5000 ms has dnRe of 5 or more, else how many of them have 4 or
    // more.
    int RemoteLossLevel(int64_t now) const;
    // Entries 8 to 13 of a QoS notice: the latest report against the one before it, with upR's
    // difference scaled by share. Zeros before the third report and when both are 5000 ms old.
    void Differences(int64_t now, float share, uint32_t out[6]) const;
    int32_t Count() const { return m_nCount; }
    const Report *Latest() const { return m_nLatest < 0 ? nullptr : &m_reports[m_nLatest]; }

private:
    Report m_reports[RTC_STAT_REPORTS];
    int32_t m_nLatest = -1;
    int32_t m_nCount = 0;
};

#endif
