/*
 * Estimates bottleneck bandwidth and round-trip time from packet sends and acknowledgements and
 * steers a BBR state machine with them. OnPacketSent snapshots the running sent and delivered byte
 * counters into a record per sequence number. OnFeedback closes those records, derives rate
 * samples from the counter differences, updates the two estimates, then moves the state and
 * reports to the observer. Sends must be reported before the feedback that acknowledges them,
 * since an entry without an open record is skipped. Records closed during a feedback stay in the
 * map until its end, because pointers to them are still in use.
 */
#include "qvf/plugin/streampub/bbr_estimator.h"

#include <algorithm>
#include <ctime>
#include <limits>

namespace {

// One gain per phase of a PROBE_BW cycle, stepped through in order: the 1.1 phase pushes extra
// data into the path and the 0.9 phase right after lets the resulting queue empty.
const float kCycleGains[8] = {1.1f, 0.9f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
// About 1 / 2.885, the reciprocal of HIGH_GAIN, so draining undoes the queue at the pace startup
// built it.
const float kDrainGain = 0.3466f;
const int64_t kMinRttFloorMs = 20;

// Saturates instead of truncating: 5,000,000,000 becomes 4,294,967,295, where a plain cast would
// wrap to 705,032,704.
uint32_t ClampRate(uint64_t v)
{
    return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(v);
}

}  // namespace

constexpr float BbrBandWidthEstimator::HIGH_GAIN;

// Neither pointer is owned or checked for null, so both objects must outlive the estimator. The
// time seed varies the opening probe phase between runs; SetRandomState makes it repeatable.
BbrBandWidthEstimator::BbrBandWidthEstimator(BitrateObserver *observer, const SystemClock *clock)
    : m_pObserver(observer), m_pClock(clock), m_nRandom(static_cast<uint64_t>(time(nullptr)))
{
}

BbrBandWidthEstimator::~BbrBandWidthEstimator() {}

// Keeps the maximum of roughly the last 10 trips in three samples, with best >= second >= third in
// value and each no older than the one before. The runners-up are there so that an expiring best
// has a recent successor. Example: best 1000 at trip 10, then 800 at trip 13 becomes second and
// third; a 700 at trip 20 expires the 1000 and 800 takes over.
void BbrBandWidthEstimator::MaxBwFilter::Update(uint64_t v, uint32_t t)
{
    if (best.value == 0 || v >= best.value || t - third.trip >= 10) {
        best = second = third = BwSample{v, t};
        return;
    }
    if (v >= second.value)
        second = third = BwSample{v, t};
    else if (v >= third.value)
        third = BwSample{v, t};

    if (t - best.trip >= 10) {
        best = second;
        second = third;
        third = BwSample{v, t};
        // The promoted sample may itself be 10 trips old, so shift once more; third already holds
        // the new sample.
        if (t - best.trip >= 10) {
            best = second;
            second = BwSample{v, t};
        }
        return;
    }
    // Equal values mean second is still just a copy of best. Replacing it after more than 2 trips,
    // and third after more than 5, spreads the three samples over the window so they don't all
    // expire together.
    if (second.value == best.value && t - second.trip > 2) {
        second = third = BwSample{v, t};
        return;
    }
    if (third.value == second.value && t - third.trip > 5)
        third = BwSample{v, t};
}

uint32_t BbrBandWidthEstimator::NextProbeIndex(uint64_t &x)
{
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    const uint32_t u = static_cast<uint32_t>(x) * 1332534557u;
    // Scales the 32-bit value to 0..6 without a modulo: u = 0x80000000 gives 3. Index 1 is then
    // mapped to 7, so every phase but the 0.9 one can come up. A state of zero stays zero and
    // yields phase 0.
    uint32_t index = static_cast<uint32_t>((static_cast<uint64_t>(u) * 7) >> 32);
    if (index == 1)
        index = 7;
    return index;
}

uint64_t BbrBandWidthEstimator::Bdp() const
{
    // Bits per second times milliseconds, over 8000, gives bytes: 1,000,000 bit/s at 50 ms is 6250
    // bytes.
    return m_maxBw.best.value * static_cast<uint64_t>(m_nMinRtt) / 8000;
}

uint64_t BbrBandWidthEstimator::BdpFloor() const
{
    if (!m_bMinRttValid)
        return MIN_WINDOW;
    return std::max<uint64_t>(Bdp(), MIN_WINDOW);
}

uint64_t BbrBandWidthEstimator::GetCongestionWindow() const
{
    const uint64_t fallback = static_cast<uint64_t>(MIN_WINDOW * m_fWindowGain);
    if (!m_bMinRttValid)
        return fallback;
    const uint64_t bdp = Bdp();
    uint64_t window = bdp == 0 ? fallback : static_cast<uint64_t>(bdp * m_fWindowGain);
    // The gain can be below 1: in PROBE_RTT the fallback would be about 3900 bytes, which this
    // lifts back to 6000.
    return std::max<uint64_t>(window, MIN_WINDOW);
}

void BbrBandWidthEstimator::OnPacketSent(uint16_t seq, int64_t sendMs, uint32_t size, bool appLimited,
                                         bool retransmission)
{
    auto it = m_records.find(seq);
    // A resend updates the existing record, so one acknowledgement settles all its sends. If the
    // record is already gone, the resend gets a new one that is still marked retransmitted and
    // stays out of the rate and round-trip samples.
    if (retransmission && it != m_records.end()) {
        SendRecord &r = it->second;
        ++r.sendCount;
        r.retransmitted = 1;
        r.appLimited = appLimited;
        r.sendMs = sendMs;
        r.lastAckAtSend = m_nLastAckMs;
        // Taken before this packet's size is added below, so the difference at acknowledgement
        // time includes the packet itself.
        r.sentAtSend = m_nBytesSent;
        r.deliveredAtSend = m_nBytesDelivered;
    } else {
        SendRecord r;
        r.appLimited = appLimited;
        r.retransmitted = retransmission;
        r.seq = seq;
        r.sendMs = sendMs;
        r.lastAckAtSend = m_nLastAckMs;
        r.size = size;
        r.sentAtSend = m_nBytesSent;
        r.deliveredAtSend = m_nBytesDelivered;
        m_records[seq] = r;
    }
    m_nLastSentMs = sendMs;
    m_nLastSentSeq = seq;
    m_nBytesSent += size;
    m_nBytesInFlight += size;

    // The probe interval is bounded by first sends only (a resend's acknowledgement may answer
    // its first send).
    if (m_fPacingGain > 1.0f && !retransmission) {
        // The middle of the packet in the sent-byte count. Measuring middle to middle counts half
        // of each end packet: two 1000-byte packets have middles 500 and 1500, so 1000 bytes lie
        // between their sends.
        const uint32_t mid = m_nBytesSent - size / 2;
        if (!m_probe.active) {
            m_probe.active = true;
            m_probe.firstSendMs = sendMs;
            m_probe.firstSent = mid;
            m_probe.firstSeq = seq;
        }
        m_probe.lastSendMs = sendMs;
        m_probe.lastSent = mid;
        m_probe.lastSeq = seq;
    }
}

// Closes a record, whether acknowledged or lost; the observer's OnBytesAcked is called in both
// cases. Every send of the packet was added to the flight, hence size times sendCount, and the
// subtraction stops at zero rather than wrapping. State 4 keeps a duplicate entry from counting
// twice, and the erase is only queued because callers are iterating over or pointing into
// m_records.
void BbrBandWidthEstimator::LeaveFlight(SendRecord &r)
{
    const uint64_t amount = static_cast<uint64_t>(r.size) * r.sendCount;
    m_nBytesInFlight = amount >= m_nBytesInFlight ? 0 : m_nBytesInFlight - static_cast<uint32_t>(amount);
    m_pObserver->OnBytesAcked(ClampRate(amount));
    r.state = 4;
    m_erase.push_back(r.seq);
}

void BbrBandWidthEstimator::LoseBefore(uint16_t seq)
{
    // Only a sequence number ahead of the last acknowledged one shows a gap: a resent packet
    // acknowledged behind it would otherwise count the whole flight after it as lost.
    const uint16_t span = static_cast<uint16_t>(seq - m_nLastAckedSeq);
    // The 16-bit difference handles wrap-around: from 65534 to 2 the span is 4, so 65535, 0 and 1
    // are candidates. A span of 0 or 1 leaves no gap, and 0x8000 or more means seq lies behind.
    if (span <= 1 || span >= 0x8000)
        return;
    // Looks up each missing number when the gap is no larger than the map; otherwise scanning the
    // map is cheaper. Both ways close the lost packets in sequence order.
    if (static_cast<size_t>(span - 1) <= m_records.size()) {
        for (uint16_t s = static_cast<uint16_t>(m_nLastAckedSeq + 1); s != seq; ++s) {
            auto it = m_records.find(s);
            if (it != m_records.end() && it->second.state == 3)
                LeaveFlight(it->second);
        }
        return;
    }
    // A long gap: walk the records in sequence order from just after the last acknowledged one.
    std::vector<uint16_t> lost;
    for (auto &kv : m_records) {
        const uint16_t d = static_cast<uint16_t>(kv.first - m_nLastAckedSeq);
        if (d >= 1 && d < span && kv.second.state == 3)
            lost.push_back(kv.first);
    }
    // The map orders keys numerically, which puts 0 before 65535 after a wrap; sorting by distance
    // from the last acknowledged number restores send order.
    std::sort(lost.begin(), lost.end(), [this](uint16_t a, uint16_t b) {
        return static_cast<uint16_t>(a - m_nLastAckedSeq) < static_cast<uint16_t>(b - m_nLastAckedSeq);
    });
    for (uint16_t s : lost)
        LeaveFlight(m_records[s]);
}

// Takes the lower of send rate and delivery rate, so neither a burst of sends nor bunched
// acknowledgements inflates the estimate. 10,000 bytes sent over 40 ms is 2,000,000 bit/s;
// delivered over 50 ms it is 1,600,000, and that is the sample.
void BbrBandWidthEstimator::TakeSample(const SendRecord &r, const PacketFeedback &entry)
{
    // A resent packet's acknowledgement may answer its first send (a resend after a time-out
    // that was only a queue): its times then span far less than the data did (Karn's rule).
    if (r.retransmitted)
        return;
    uint64_t sample = 0;
    bool have = false;
    const int64_t sendSpan = r.lastSentAtAck - r.sendMs;
    if (sendSpan > 0) {
        // Subtracting in 32 bits keeps the byte count right when the running counters wrap.
        sample = static_cast<uint64_t>(static_cast<uint32_t>(r.sentAtAck - r.sentAtSend)) * 8000 /
                 static_cast<uint64_t>(sendSpan);
        have = true;
    }
    // Without an ack interval there is no delivery rate: the send rate alone only echoes the
    // pacing gain, and taking it lets the estimate grow by that gain on every trip.
    const int64_t ackSpan = (r.ackMs - r.lastAckAtSend) + (entry.m_nArrivalMs - entry.m_nFeedbackMs);
    if (ackSpan <= 0)
        return;
    const uint64_t ackRate = static_cast<uint64_t>(static_cast<uint32_t>(r.deliveredAtAck - r.deliveredAtSend)) *
                             8000 / static_cast<uint64_t>(ackSpan);
    sample = have ? std::min(sample, ackRate) : ackRate;
    // An application-limited sample may understate the path, so it counts only when it raises the
    // maximum.
    if (sample > m_maxBw.best.value || !r.appLimited)
        m_maxBw.Update(sample, static_cast<uint32_t>(m_nTripCount));
}

// Rates the whole stretch of packets sent at a gain above 1, between the middles of its first and
// last packet. If both ends were acknowledged at the same time, as with a single packet, the span
// is zero and no sample is taken. The interval is used up either way, and the next suitable send
// opens a new one.
void BbrBandWidthEstimator::TakeIntervalSample()
{
    uint64_t sample = 0;
    bool have = false;
    const int64_t sendSpan = m_probe.lastSendMs - m_probe.firstSendMs;
    if (sendSpan > 0) {
        sample = static_cast<uint64_t>(static_cast<uint32_t>(m_probe.lastSent - m_probe.firstSent)) * 8000 /
                 static_cast<uint64_t>(sendSpan);
        have = true;
    }
    const int64_t ackSpan = m_probe.lastAckMs - m_probe.firstAckMs;
    if (ackSpan > 0) {
        const uint64_t ackRate =
            static_cast<uint64_t>(static_cast<uint32_t>(m_probe.lastDelivered - m_probe.firstDelivered)) * 8000 /
            static_cast<uint64_t>(ackSpan);
        sample = have ? std::min(sample, ackRate) : ackRate;
        m_maxBw.Update(sample, static_cast<uint32_t>(m_nTripCount));
    }
    m_probe.ready = false;
    m_probe.active = false;
}

void BbrBandWidthEstimator::UpdateMinRtt(int64_t candidate)
{
    candidate = std::max(candidate, kMinRttFloorMs);
    // While pacing above the estimate, a longer round trip may just be the queue the probe itself
    // builds, so it is kept out of the history.
    if (m_fPacingGain > 1.0f && m_bMinRttValid && candidate > m_nMinRtt)
        return;
    int64_t sum = 0;
    for (int64_t s : m_rttSamples)
        sum += s;
    // A mean of 2.3 times the minimum over 25 samples means the path has changed: with a minimum
    // of 20 ms, a sum of 1150 ms. The minimum then restarts from the current candidate, which is
    // the only way it can rise.
    if (m_rttSamples.size() >= RTT_SAMPLES && m_bMinRttValid &&
        static_cast<double>(sum) >= 2.3 * RTT_SAMPLES * static_cast<double>(m_nMinRtt)) {
        m_rttSamples.clear();
        m_nMinRtt = candidate;
    }
    if (!m_bMinRttValid || candidate < m_nMinRtt) {
        m_nMinRtt = candidate;
        m_bMinRttValid = true;
    }
    m_rttSamples.push_back(candidate);
    if (m_rttSamples.size() > RTT_SAMPLES)
        m_rttSamples.erase(m_rttSamples.begin());
}

void BbrBandWidthEstimator::EnterProbeBw(int64_t now)
{
    m_nState = PROBE_BW;
    m_fWindowGain = 2.0f;
    m_nCycleIndex = NextProbeIndex(m_nRandom);
    m_fPacingGain = kCycleGains[m_nCycleIndex];
    m_nCycleStart = now;
}

void BbrBandWidthEstimator::UpdateProbeBwCycle(int64_t now)
{
    // A phase normally lasts just over one minimum round trip. The 1.1 phase also has to get the
    // flight up to about 1.15 times the bandwidth-delay product, or the probe would show nothing;
    // the 0.9 phase may end early once the flight has shrunk to the product.
    bool end = m_bMinRttValid && now - m_nCycleStart > m_nMinRtt;
    if (m_fPacingGain > 1.0f) {
        const uint64_t bdp = m_bMinRttValid ? Bdp() : 0;
        const uint64_t need = bdp == 0 ? 6900 : std::max<uint64_t>(static_cast<uint64_t>(bdp * 1.15), MIN_WINDOW);
        end = end && m_nBytesInFlight >= need;
    } else if (m_fPacingGain < 1.0f) {
        end = end || m_nBytesInFlight <= BdpFloor();
    }
    if (!end)
        return;
    m_nCycleIndex = (m_nCycleIndex + 1) % 8;
    m_fPacingGain = kCycleGains[m_nCycleIndex];
    m_nCycleStart = now;
}

// Runs in two steps: wait for the flight to fall to the limit, then hold for 200 ms and at least
// one more trip, so that round trips are measured over the emptied path.
void BbrBandWidthEstimator::UpdateProbeRtt(int64_t now)
{
    if (!m_bRttProbeDone) {
        const uint64_t limit =
            m_bMinRttValid ? std::max<uint64_t>(static_cast<uint64_t>(Bdp() * 0.65f), MIN_WINDOW) : 3899;
        if (m_nBytesInFlight <= limit) {
            m_bRttProbeDone = 1;
            m_nRttProbeDoneMs = now;
            m_nRttProbeDoneTrip = m_nTripCount;
        }
    }
    if (m_bRttProbeDone && now - m_nRttProbeDoneMs >= 200 && m_nTripCount >= m_nRttProbeDoneTrip + 1)
        EnterProbeBw(now);
}

void BbrBandWidthEstimator::OnFeedback(const std::vector<PacketFeedback> &entries, int64_t receiptOffsetMs)
{
    const int64_t now = m_pClock->TimeInMilliseconds();
    if (m_nFirstFeedbackMs == 0)
        m_nFirstFeedbackMs = now;
    const int64_t ackMs = now + receiptOffsetMs;
    // Set even when no entry matches a record; packets sent from now on use it as the start of
    // their acknowledgement interval.
    m_nLastAckMs = ackMs;

    // Acknowledgements and losses.
    std::vector<std::pair<SendRecord *, const PacketFeedback *>> acked;
    bool appLimited = false;
    for (const PacketFeedback &e : entries) {
        auto it = m_records.find(e.m_nSeq);
        if (it == m_records.end() || it->second.state != 3)
            continue;
        SendRecord &r = it->second;
        if (r.appLimited)
            appLimited = true;
        m_nBytesDelivered += r.size;
        r.sentAtAck = m_nBytesSent;
        r.lastSentAtAck = m_nLastSentMs;
        r.deliveredAtAck = m_nBytesDelivered;
        r.ackMs = ackMs;
        if (m_probe.active && r.retransmitted && (r.seq == m_probe.firstSeq || r.seq == m_probe.lastSeq)) {
            // An end of the interval was resent: its acknowledgement times nothing; start over.
            m_probe.active = false;
            m_probe.ready = false;
        }
        if (m_probe.active && r.seq == m_probe.firstSeq) {
            m_probe.firstAckMs = ackMs;
            m_probe.firstDelivered = m_nBytesDelivered - r.size / 2;
        }
        if (m_probe.active && r.seq == m_probe.lastSeq) {
            m_probe.lastAckMs = ackMs;
            m_probe.lastDelivered = m_nBytesDelivered - r.size / 2;
            m_probe.ready = true;
        }
        LeaveFlight(r);
        // Must run before m_nLastAckedSeq moves on, since the gap is measured from the old value.
        LoseBefore(r.seq);
        m_nLastAckedSeq = r.seq;
        // The trip comparison below is plain, not modular, so the end has to be reset when the
        // sequence numbers start again at 0.
        if (r.seq == 0)
            m_nTripEndSeq = 0;
        acked.emplace_back(&r, &e);
    }

    // Trips.
    bool tripStarted = false;
    // A trip ends when a packet sent after its start is acknowledged: if 40 was the last number
    // sent when it began, the first acknowledgement above 40 starts the next.
    if (!acked.empty() && m_nTripEndSeq < m_nLastAckedSeq) {
        ++m_nTripCount;
        tripStarted = true;
        m_nTripEndSeq = m_nLastSentSeq;
    }

    // Round-trip probing once the minimum is stale.
    if (m_bMinRttValid && m_rttSamples.size() >= RTT_SAMPLES && m_nState != PROBE_RTT) {
        int64_t sum = 0;
        for (int64_t s : m_rttSamples)
            sum += s;
        if (static_cast<double>(sum) >= 2.3 * RTT_SAMPLES * static_cast<double>(m_nMinRtt)) {
            m_nState = PROBE_RTT;
            // Dropping the gain to 1 here also lets UpdateMinRtt, later in this same call, accept
            // a longer round trip and replace the stale minimum.
            m_fPacingGain = 1.0f;
            m_fWindowGain = 0.65f;
            m_bRttProbeDone = 0;
        }
    }

    // Samples.
    for (auto &a : acked)
        TakeSample(*a.first, *a.second);
    if (m_probe.ready)
        TakeIntervalSample();
    // Round trips only from packets sent once: a resent one's acknowledgement may answer its
    // first send, and the round trip from the resend would be too short.
    int64_t candidate = std::numeric_limits<int64_t>::max();
    for (auto &a : acked) {
        if (!a.first->retransmitted)
            candidate = std::min(candidate, a.first->ackMs - a.first->sendMs);
    }
    if (candidate != std::numeric_limits<int64_t>::max())
        UpdateMinRtt(candidate);

    // Full bandwidth: three trips without 25 % growth.
    if (tripStarted && !m_bFullBw && !appLimited) {
        const uint64_t bw = m_maxBw.best.value;
        // With 1,000,000 bit/s recorded, a trip at 1,200,000 counts as no growth because 1,250,000
        // is needed. Feedback containing application-limited packets is not judged, as a flat rate
        // then says nothing about the path. The flag is never cleared, so STARTUP is left for
        // good.
        if (static_cast<double>(bw) >= 1.25 * static_cast<double>(m_maxBw.lastGrowthBw)) {
            m_maxBw.lastGrowthBw = bw;
            m_maxBw.tripsWithoutGrowth = 0;
        } else if (++m_maxBw.tripsWithoutGrowth >= 3) {
            m_bFullBw = 1;
        }
    }

    switch (m_nState) {
    case STARTUP:
        if (m_bFullBw) {
            m_nState = DRAIN;
            m_fPacingGain = kDrainGain;
            m_fWindowGain = HIGH_GAIN;
        }
        break;
    case DRAIN:
        if (m_nBytesInFlight <= BdpFloor())
            EnterProbeBw(now);
        break;
    case PROBE_BW:
        UpdateProbeBwCycle(now);
        break;
    case PROBE_RTT:
        UpdateProbeRtt(now);
        break;
    case HIGH_DELAY:
        if (tripStarted && m_bFullBw && !m_tripRtt.empty()) {
            // Still holds an earlier trip's round trips, because those of this feedback are added
            // only further down; moving that loop up would judge the new trip by its first few
            // packets. Leaving at 1.5 times the minimum and entering at 3 keeps the state from
            // flapping: at 20 ms, out at 30 and in at 60.
            const TripRtt &t = m_tripRtt.front();
            const double floor = static_cast<double>(std::max(m_nMinRtt, kMinRttFloorMs));
            if (t.count > 0 && static_cast<double>(t.sum) / static_cast<double>(t.count) <= 1.5 * floor)
                EnterProbeBw(now);
        }
        break;
    default:
        break;
    }

    // High delay: the last trip's mean round trip reached three times the minimum.
    if (m_nState != HIGH_DELAY && tripStarted && m_bFullBw && m_bMinRttValid && !m_tripRtt.empty()) {
        const TripRtt &t = m_tripRtt.front();
        const double floor = static_cast<double>(std::max(m_nMinRtt, kMinRttFloorMs));
        if (t.count > 0 && static_cast<double>(t.sum) / static_cast<double>(t.count) >= 3.0 * floor) {
            m_nState = HIGH_DELAY;
            m_fPacingGain = 0.5f;
            m_fWindowGain = 1.5f;
        }
    }

    // This trip's round trips.
    for (auto &a : acked) {
        if (a.first->retransmitted)
            continue;
        const int64_t rtt = a.first->ackMs - a.first->sendMs;
        if (m_tripRtt.empty() || m_tripRtt.front().trip != m_nTripCount) {
            m_tripRtt.assign(1, TripRtt{rtt, 1, m_nTripCount});
        } else {
            m_tripRtt.front().sum += rtt;
            ++m_tripRtt.front().count;
        }
    }

    // Rates for the pacer.
    m_nPacingRate = static_cast<uint64_t>(static_cast<double>(m_maxBw.best.value) * m_fPacingGain);
    if (m_nPacingRate == 0)
        m_nPacingRate = 100;
    const uint64_t window = GetCongestionWindow();
    uint64_t target = m_nPacingRate;
    if (m_nState == PROBE_RTT)
        target = static_cast<uint64_t>(static_cast<double>(m_nPacingRate) * 0.1);
    // Stops asking for new data once the flight fills 69 % of the window, e.g. 13,800 of 20,000
    // bytes. The pacing rate is reported unchanged, so only the target falls to zero.
    if (0.69 * static_cast<double>(window) <= static_cast<double>(m_nBytesInFlight))
        target = 0;
    const int64_t minRtt = GetMinRtt();
    // Too few samples exist in the first 200 ms after the first feedback, so fixed start rates are
    // reported instead of the estimate.
    if (now - m_nFirstFeedbackMs < START_PERIOD_MS)
        m_pObserver->OnNetworkChanged(START_RATE_BPS, START_RATE_BPS, false, minRtt, window);
    else
        m_pObserver->OnNetworkChanged(ClampRate(target), ClampRate(m_nPacingRate), m_nState == PROBE_RTT, minRtt,
                                      window);

    // Safe only now that the pointers in acked are no longer used.
    for (uint16_t s : m_erase)
        m_records.erase(s);
    m_erase.clear();
}
