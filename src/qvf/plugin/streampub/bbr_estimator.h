// BbrBandWidthEstimator: how fast the BBR publisher may send. BBR congestion control (startup,
// drain, bandwidth probing, round-trip probing) over a windowed maximum of delivery-rate samples
// and a windowed minimum of round-trip times, plus a high-delay state entered when a trip's mean
// round trip reaches three times the minimum. Told of every packet sent and of every transport
// feedback; after each feedback it tells its observer the target rate, the pacing rate and the
// congestion window.
//
// Every call comes from the publisher's process thread: no lock.
#ifndef QVF_PLUGIN_STREAMPUB_BBR_ESTIMATOR_H_
#define QVF_PLUGIN_STREAMPUB_BBR_ESTIMATOR_H_

#include <cstdint>
#include <map>
#include <vector>

#include "qvf/plugin/streampub/bbr_feedback.h"
#include "qvf/plugin/streampub/streampub_export.h"

class BitrateObserver {
public:
    virtual ~BitrateObserver() {}
    virtual void OnNetworkChanged(uint32_t targetBps, uint32_t pacingBps, bool probingRtt, int64_t minRttMs,
                                  uint64_t congestionWindow) = 0;
    virtual void OnBytesAcked(uint32_t bytes) = 0;
};

class QVF_STREAMPUB_API BbrBandWidthEstimator {
public:
    enum State : int32_t { STARTUP = 0, DRAIN = 1, PROBE_BW = 2, PROBE_RTT = 3, HIGH_DELAY = 4 };
    enum : uint32_t { MIN_WINDOW = 6000, START_RATE_BPS = 300000, START_PERIOD_MS = 200, RTT_SAMPLES = 25 };
    static constexpr float HIGH_GAIN = 2.885f;

    BbrBandWidthEstimator(BitrateObserver *observer, const SystemClock *clock);
    virtual ~BbrBandWidthEstimator();

    void OnPacketSent(uint16_t seq, int64_t sendMs, uint32_t size, bool appLimited, bool retransmission);
    void OnFeedback(const std::vector<PacketFeedback> &entries, int64_t receiptOffsetMs);

    // The xorshift step and the phase choice that opens bandwidth probing (never the 0.9 phase).
    static uint32_t NextProbeIndex(uint64_t &randomState);

    // State, for the publisher's statistics and tests.
    int32_t GetState() const { return m_nState; }
    float GetPacingGain() const { return m_fPacingGain; }
    float GetWindowGain() const { return m_fWindowGain; }
    uint64_t GetBandwidth() const { return m_maxBw.best.value; }
    bool HasMinRtt() const { return m_bMinRttValid; }
    int64_t GetMinRtt() const { return m_bMinRttValid ? m_nMinRtt : 0; }
    uint32_t GetBytesInFlight() const { return m_nBytesInFlight; }
    uint64_t GetTripCount() const { return m_nTripCount; }
    bool IsFullBandwidthReached() const { return m_bFullBw != 0; }
    uint64_t GetPacingRate() const { return m_nPacingRate; }
    uint64_t GetCongestionWindow() const;
    size_t GetRecordCount() const { return m_records.size(); }
    void SetRandomState(uint64_t x) { m_nRandom = x; }

private:
    struct SendRecord {
        uint8_t appLimited = 0;
        uint8_t retransmitted = 0;
        uint16_t sendCount = 1;
        uint16_t state = 3;
        uint16_t seq = 0;
        int64_t lastSentAtAck = 0;
        int64_t sendMs = 0;
        int64_t ackMs = 0;
        int64_t lastAckAtSend = 0;
        uint32_t size = 0;
        uint32_t sentAtAck = 0;
        uint32_t sentAtSend = 0;
        uint32_t deliveredAtAck = 0;
        uint32_t deliveredAtSend = 0;
    };
    struct BwSample {
        uint64_t value = 0;
        uint32_t trip = 0;
    };
    struct MaxBwFilter {
        BwSample best, second, third;
        uint64_t lastGrowthBw = 0;
        uint64_t tripsWithoutGrowth = 0;
        void Update(uint64_t v, uint32_t t);
    };
    struct TripRtt {
        int64_t sum = 0;
        int64_t count = 0;
        uint64_t trip = 0;
    };

    void LeaveFlight(SendRecord &record);
    void LoseBefore(uint16_t seq);
    void TakeSample(const SendRecord &record, const PacketFeedback &entry);
    void TakeIntervalSample();
    void UpdateMinRtt(int64_t candidate);
    void EnterProbeBw(int64_t now);
    void UpdateProbeBwCycle(int64_t now);
    void UpdateProbeRtt(int64_t now);
    // The bandwidth-delay product as used by "at most the product" rules.
    uint64_t BdpFloor() const;
    uint64_t Bdp() const;

    BitrateObserver *m_pObserver;
    const SystemClock *m_pClock;
    int32_t m_nState = STARTUP;
    uint64_t m_nRandom;
    MaxBwFilter m_maxBw;
    bool m_bMinRttValid = false;
    int64_t m_nMinRtt = 0;
    std::vector<int64_t> m_rttSamples;
    uint32_t m_nBytesInFlight = 0;
    uint64_t m_nTripCount = 0;
    uint64_t m_nTripEndSeq = 0;
    float m_fPacingGain = HIGH_GAIN;
    float m_fWindowGain = HIGH_GAIN;
    uint8_t m_bFullBw = 0;
    uint32_t m_nBytesSent = 0;
    uint32_t m_nBytesDelivered = 0;
    int64_t m_nCycleStart = 0;
    uint64_t m_nCycleIndex = 0;
    uint8_t m_bRttProbeDone = 0;
    int64_t m_nRttProbeDoneMs = 0;
    uint64_t m_nRttProbeDoneTrip = 0;
    uint16_t m_nLastSentSeq = 0;
    uint16_t m_nLastAckedSeq = 0;
    int64_t m_nLastSentMs = 0;
    int64_t m_nLastAckMs = 0;
    int64_t m_nFirstFeedbackMs = 0;
    uint64_t m_nPacingRate = 0;

    struct ProbeInterval {
        bool active = false;
        int64_t firstSendMs = 0, lastSendMs = 0;
        uint32_t firstSent = 0, lastSent = 0;
        uint16_t firstSeq = 0, lastSeq = 0;
        int64_t firstAckMs = 0, lastAckMs = 0;
        uint32_t firstDelivered = 0, lastDelivered = 0;
        bool ready = false;
    } m_probe;

    std::map<uint16_t, SendRecord> m_records;
    std::vector<TripRtt> m_tripRtt;  // at most one entry
    std::vector<uint16_t> m_erase;
};

#endif
