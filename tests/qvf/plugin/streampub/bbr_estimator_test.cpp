// The BBR bandwidth estimator on a hand-driven clock: a simulated link where every trip sends a
// burst of packets and acknowledges each one a round trip later. Start-up rates, the window
// without a round-trip minimum, losses between acknowledgements, the end of start-up, the
// high-delay state, the first probing phase and the target rate's stop at 69 % of the window.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <set>
#include <vector>

#include "qvf/plugin/streampub/bbr_estimator.h"

namespace {

class ManualTime : public SystemClock {
public:
    int64_t TimeInMicroseconds() const override { return ms * 1000; }
    int64_t TimeInMilliseconds() const override { return ms; }
    int64_t ms = 1000000;
};

struct Report {
    uint32_t target, pacing;
    bool probingRtt;
    int64_t minRtt;
    uint64_t window;
};

class Observer : public BitrateObserver {
public:
    void OnNetworkChanged(uint32_t target, uint32_t pacing, bool probingRtt, int64_t minRtt, uint64_t window) override
    {
        reports.push_back({target, pacing, probingRtt, minRtt, window});
    }
    void OnBytesAcked(uint32_t bytes) override { acked.push_back(bytes); }
    std::vector<Report> reports;
    std::vector<uint32_t> acked;
};

// One estimator on a simulated link. A trip sends `count` packets `gapMs` apart, then each is
// acknowledged alone, `rttMs` after its send.
struct Link {
    ManualTime clock;
    Observer observer;
    BbrBandWidthEstimator est{&observer, &clock};
    uint16_t seq = 1;

    void Send(uint32_t size, bool retransmission = false, uint16_t at = 0)
    {
        est.OnPacketSent(retransmission ? at : seq++, clock.ms, size, false, retransmission);
    }
    void Ack(uint16_t s)
    {
        PacketFeedback f;
        f.m_nSeq = s;
        f.m_nArrivalMs = clock.ms;
        f.m_nFeedbackMs = clock.ms;
        est.OnFeedback({f}, 0);
    }
    void Trip(uint32_t size, int64_t rttMs, int count = 10, int64_t gapMs = 2)
    {
        const int64_t start = clock.ms;
        const uint16_t first = seq;
        for (int i = 0; i < count; ++i) {
            clock.ms = start + i * gapMs;
            Send(size);
        }
        for (int i = 0; i < count; ++i) {
            clock.ms = start + i * gapMs + rttMs;
            Ack(static_cast<uint16_t>(first + i));
        }
    }
};

TEST(BbrBandWidthEstimator, StartRatesForTwoHundredMillisecondsAndTheWindowWithoutAMinimum)
{
    Link link;
    EXPECT_EQ(link.est.GetState(), BbrBandWidthEstimator::STARTUP);
    EXPECT_FLOAT_EQ(link.est.GetPacingGain(), 2.885f);
    // Feedback for nothing ever sent: no round trip is known.
    const int64_t steps[] = {0, 100, 199, 200, 250};
    const int64_t start = link.clock.ms;
    for (int64_t at : steps) {
        link.clock.ms = start + at;
        link.Ack(500);
        const Report &r = link.observer.reports.back();
        SCOPED_TRACE(at);
        EXPECT_EQ(r.window, 17310u);
        EXPECT_EQ(r.minRtt, 0);
        EXPECT_FALSE(r.probingRtt);
        if (at < 200) {
            EXPECT_EQ(r.target, 300000u);
            EXPECT_EQ(r.pacing, 300000u);
        } else {
            // No bandwidth yet: the smallest pacing rate.
            EXPECT_EQ(r.pacing, 100u);
            EXPECT_EQ(r.target, 100u);
        }
    }
}

TEST(BbrBandWidthEstimator, TargetStopsAtSixtyNinePercentOfTheWindow)
{
    struct Case {
        uint32_t inFlight;
        uint32_t target;
    } cases[] = {{11943, 100}, {11944, 0}, {17310, 0}};
    for (const Case &c : cases) {
        Link link;
        link.Ack(500);
        link.clock.ms += 300;
        link.Send(c.inFlight);
        link.Ack(501);
        SCOPED_TRACE(c.inFlight);
        EXPECT_EQ(link.observer.reports.back().window, 17310u);
        EXPECT_EQ(link.observer.reports.back().target, c.target);
        EXPECT_EQ(link.est.GetBytesInFlight(), c.inFlight);
    }
}

TEST(BbrBandWidthEstimator, GapsLeaveFlightAsLostAndAResentPacketBehindLosesNothingElse)
{
    Link link;
    for (int i = 0; i < 8; ++i)
        link.Send(1000 + i);  // seq 1..8, sizes 1000..1007
    link.clock.ms += 40;
    link.Ack(1);
    link.Ack(4);  // 2 and 3 lost
    EXPECT_EQ(link.observer.acked, (std::vector<uint32_t>{1000, 1003, 1001, 1002}));
    EXPECT_EQ(link.est.GetBytesInFlight(), 1004u + 1005 + 1006 + 1007);
    EXPECT_EQ(link.est.GetRecordCount(), 4u);

    // A late acknowledgement of a lost packet is ignored.
    link.Ack(2);
    EXPECT_EQ(link.observer.acked.size(), 4u);

    // 3 is resent and acknowledged after 4: nothing sent after 4 counts as lost.
    link.Send(1002, true, 3);
    link.Ack(3);
    EXPECT_EQ(link.observer.acked.back(), 1002u);
    EXPECT_EQ(link.observer.acked.size(), 5u);
    EXPECT_EQ(link.est.GetBytesInFlight(), 1004u + 1005 + 1006 + 1007);

    // A resent packet still in flight leaves it counted once per send.
    link.Send(1005, true, 6);
    link.Ack(6);
    EXPECT_EQ(link.observer.acked, (std::vector<uint32_t>{1000, 1003, 1001, 1002, 1002, 2u * 1005, 1004}));
    EXPECT_EQ(link.est.GetBytesInFlight(), 1006u + 1007);
}

TEST(BbrBandWidthEstimator, StartupEndsAfterThreeTripsWithoutAQuarterOfGrowth)
{
    struct Case {
        const char *name;
        std::vector<double> sizes;  // packet size per trip, hence every rate; the last repeats
        int endTrip;                // 0: start-up goes on through eight trips
    } cases[] = {
        {"constant", {1000}, 5},
        {"24 % more on trip 3", {1000, 1000, 1240}, 5},
        {"25 % more on trip 3", {1000, 1000, 1250}, 7},
        {"25 % more every trip", {1000, 1250, 1563, 1954, 2442, 3053, 3816, 4770}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Link link;
        int endTrip = 0;
        for (int trip = 1; trip <= 8 && endTrip == 0; ++trip) {
            const double size = c.sizes[std::min<size_t>(trip - 1, c.sizes.size() - 1)];
            link.Trip(static_cast<uint32_t>(size), 50);
            if (link.est.IsFullBandwidthReached()) {
                endTrip = trip;
            } else {
                EXPECT_EQ(link.est.GetState(), BbrBandWidthEstimator::STARTUP);
            }
        }
        // The detector runs on a trip's first acknowledgement, over the trips before it.
        EXPECT_EQ(endTrip, c.endTrip);
        if (c.endTrip != 0) {
            EXPECT_NE(link.est.GetState(), BbrBandWidthEstimator::STARTUP);
        }
    }
}

TEST(BbrBandWidthEstimator, DrainEndsInProbingOnceTheFlightFitsTheProduct)
{
    Link link;
    for (int trip = 1; trip <= 4; ++trip)
        link.Trip(1000, 50);
    // The first acknowledgement of trip 5 ends start-up with more than the product in flight.
    const uint16_t first = link.seq;
    for (int i = 0; i < 40; ++i) {
        link.clock.ms += 1;
        link.Send(1000);
    }
    link.clock.ms += 50;
    link.Ack(first);
    EXPECT_EQ(link.est.GetState(), BbrBandWidthEstimator::DRAIN);
    EXPECT_NEAR(link.est.GetPacingGain(), 0.3466f, 1e-6);
    EXPECT_FLOAT_EQ(link.est.GetWindowGain(), 2.885f);
    const uint64_t product = link.est.GetBandwidth() * 50 / 8000;
    ASSERT_GT(link.est.GetBytesInFlight(), product);
    ASSERT_GT(product, 6000u);
    int drainAcks = 0;
    for (uint16_t s = static_cast<uint16_t>(first + 1); link.est.GetState() == BbrBandWidthEstimator::DRAIN; ++s) {
        ASSERT_GT(link.est.GetBytesInFlight(), link.est.GetBandwidth() * 50 / 8000);
        link.Ack(s);
        ++drainAcks;
    }
    EXPECT_GT(drainAcks, 1);
    EXPECT_LE(link.est.GetBytesInFlight(), link.est.GetBandwidth() * 50 / 8000);
    EXPECT_EQ(link.est.GetState(), BbrBandWidthEstimator::PROBE_BW);
    EXPECT_FLOAT_EQ(link.est.GetWindowGain(), 2.0f);
}

// Start-up ended, drained and probing at a 50 ms minimum; a trip at `rtt` then one at 50 ms.
TEST(BbrBandWidthEstimator, HighDelayEnteredAtThreeTimesAndLeftAtOneAndAHalfTimesTheMinimum)
{
    struct Case {
        int64_t highRtt;
        bool enters;
        int64_t backRtt;
        bool leaves;
    } cases[] = {{149, false, 50, false}, {150, true, 76, false}, {150, true, 75, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.highRtt * 1000 + c.backRtt);
        Link link;
        link.est.SetRandomState(12345);
        for (int trip = 0; trip < 6; ++trip)
            link.Trip(1000, 50);
        ASSERT_EQ(link.est.GetState(), BbrBandWidthEstimator::PROBE_BW);
        ASSERT_EQ(link.est.GetMinRtt(), 50);

        link.Trip(1000, c.highRtt);
        link.Trip(1000, c.backRtt);  // its first acknowledgement closes the slow trip
        EXPECT_EQ(link.est.GetState() == BbrBandWidthEstimator::HIGH_DELAY, c.enters);
        if (c.enters) {
            EXPECT_FLOAT_EQ(link.est.GetPacingGain(), 0.5f);
        }
        link.Trip(1000, 50);  // closes the trip at backRtt
        const int32_t expected = c.enters && !c.leaves ? BbrBandWidthEstimator::HIGH_DELAY : BbrBandWidthEstimator::PROBE_BW;
        EXPECT_EQ(link.est.GetState(), expected);
        EXPECT_FLOAT_EQ(link.est.GetWindowGain(), expected == BbrBandWidthEstimator::HIGH_DELAY ? 1.5f : 2.0f);
        EXPECT_EQ(link.est.GetMinRtt(), 50);
    }
}

TEST(BbrBandWidthEstimator, StaleMinimumProbesTheRoundTripThenReturnsToProbing)
{
    Link link;
    link.est.SetRandomState(7);
    for (int trip = 0; trip < 6; ++trip)
        link.Trip(1000, 50);
    ASSERT_EQ(link.est.GetState(), BbrBandWidthEstimator::PROBE_BW);
    // The path's delay grows to 2.4 times the minimum and stays there.
    int trips = 0;
    while (link.est.GetState() != BbrBandWidthEstimator::PROBE_RTT && trips < 20) {
        link.Trip(1000, 120);
        ++trips;
    }
    ASSERT_EQ(link.est.GetState(), BbrBandWidthEstimator::PROBE_RTT);
    EXPECT_FLOAT_EQ(link.est.GetPacingGain(), 1.0f);
    EXPECT_FLOAT_EQ(link.est.GetWindowGain(), 0.65f);
    const Report &r = link.observer.reports.back();
    EXPECT_TRUE(r.probingRtt);
    EXPECT_EQ(r.target, r.pacing / 10);
    // The minimum starts over from the new delay.
    EXPECT_EQ(link.est.GetMinRtt(), 120);
    // Back to probing 200 ms and one trip after the flight drained.
    link.Trip(1000, 120);
    link.Trip(1000, 120);
    EXPECT_EQ(link.est.GetState(), BbrBandWidthEstimator::PROBE_BW);
    EXPECT_FALSE(link.observer.reports.back().probingRtt);
}

// A packet resent because its time-out passed while it only waited in a queue: the
// acknowledgement that follows answers its first send. Taken from the resend, its round trip
// (2 ms) would become the minimum (20 ms at the floor) and the steady 50 ms trips after it would
// look 2.5 times too slow: round-trip probing, a tenth of the rate, again and again. A resend
// gives no round trip and no rate sample (Karn's rule); it still leaves flight.
TEST(BbrBandWidthEstimator, AResentPacketGivesNoRoundTripAndNoRateSample)
{
    for (bool acknowledgedAlone : {true, false}) {
        SCOPED_TRACE(acknowledgedAlone);
        Link link;
        link.est.SetRandomState(12345);
        for (int trip = 0; trip < 6; ++trip)
            link.Trip(1000, 50);
        ASSERT_EQ(link.est.GetState(), BbrBandWidthEstimator::PROBE_BW);
        ASSERT_EQ(link.est.GetMinRtt(), 50);
        const uint64_t bandwidth = link.est.GetBandwidth();

        // Ten packets 2 ms apart; the first is resent 48 ms after its send, just before the
        // acknowledgement of its first send comes in.
        const int64_t start = link.clock.ms;
        const uint16_t first = link.seq;
        for (int i = 0; i < 10; ++i) {
            link.clock.ms = start + 2 * i;
            link.Send(1000);
        }
        link.clock.ms = start + 48;
        link.Send(1000, true, first);
        link.clock.ms = start + 50;
        if (acknowledgedAlone) {
            link.Ack(first);
        } else {
            // With the next two in one feedback, 6 ms after the resend.
            link.clock.ms = start + 54;
            std::vector<PacketFeedback> batch;
            for (int i = 0; i < 3; ++i) {
                PacketFeedback f;
                f.m_nSeq = static_cast<uint16_t>(first + i);
                f.m_nArrivalMs = f.m_nFeedbackMs = link.clock.ms;
                batch.push_back(f);
            }
            link.est.OnFeedback(batch, 0);
        }
        EXPECT_EQ(link.est.GetMinRtt(), 50);
        EXPECT_EQ(link.observer.acked.back(), acknowledgedAlone ? 2000u : 1000u);
        for (int i = acknowledgedAlone ? 1 : 3; i < 10; ++i) {
            link.clock.ms = start + 2 * i + 50;
            link.Ack(static_cast<uint16_t>(first + i));
        }
        EXPECT_EQ(link.est.GetBytesInFlight(), 0u);
        EXPECT_LE(link.est.GetBandwidth(), bandwidth * 5 / 4);

        // Steady 50 ms trips go on probing the bandwidth.
        for (int trip = 0; trip < 6; ++trip) {
            link.Trip(1000, 50);
            EXPECT_NE(link.est.GetState(), BbrBandWidthEstimator::PROBE_RTT);
        }
        EXPECT_EQ(link.est.GetMinRtt(), 50);
        EXPECT_FALSE(link.observer.reports.back().probingRtt);
    }
}

// In start-up every first send extends the probe interval. Ten packets leave at once and the
// last is resent a millisecond later; its first send is acknowledged a millisecond after the
// other nine. Timed from the resend, the interval would claim 9 KB in 1 ms (72 Mbit/s); the
// resend bounds no interval, and the estimate stays near what the acknowledgements show.
TEST(BbrBandWidthEstimator, AResendBoundsNoProbeInterval)
{
    Link link;
    link.Send(1000);
    link.clock.ms += 50;
    link.Ack(1);
    link.clock.ms += 10;
    const uint16_t first = link.seq;
    for (int i = 0; i < 10; ++i)
        link.Send(1000);
    link.clock.ms += 1;
    link.Send(1000, true, static_cast<uint16_t>(first + 9));
    link.clock.ms += 49;
    std::vector<PacketFeedback> nine;
    for (int i = 0; i < 9; ++i) {
        PacketFeedback f;
        f.m_nSeq = static_cast<uint16_t>(first + i);
        f.m_nArrivalMs = f.m_nFeedbackMs = link.clock.ms;
        nine.push_back(f);
    }
    link.est.OnFeedback(nine, 0);
    link.clock.ms += 1;
    link.Ack(static_cast<uint16_t>(first + 9));
    EXPECT_EQ(link.est.GetState(), BbrBandWidthEstimator::STARTUP);
    EXPECT_GT(link.est.GetBandwidth(), 0u);
    EXPECT_LT(link.est.GetBandwidth(), 2000000u);
    EXPECT_EQ(link.est.GetBytesInFlight(), 0u);
}

TEST(BbrBandWidthEstimator, FirstProbingPhaseIsNeverTheSlowOne)
{
    std::set<uint32_t> seen;
    uint64_t x = 1;
    for (int i = 0; i < 20000; ++i) {
        const uint32_t index = BbrBandWidthEstimator::NextProbeIndex(x);
        ASSERT_LT(index, 8u);
        ASSERT_NE(index, 1u);
        seen.insert(index);
    }
    EXPECT_EQ(seen, (std::set<uint32_t>{0, 2, 3, 4, 5, 6, 7}));

    // Through the estimator: drain ends in probing with gain 1.1 or 1, never 0.9.
    const uint64_t seeds[] = {1, 2, 3, 1765800000, 0xFFFFFFFFFFFFull};
    for (uint64_t seed : seeds) {
        Link link;
        link.est.SetRandomState(seed);
        for (int trip = 0; trip < 6 && link.est.GetState() != BbrBandWidthEstimator::PROBE_BW; ++trip)
            link.Trip(1000, 50);
        ASSERT_EQ(link.est.GetState(), BbrBandWidthEstimator::PROBE_BW);
        EXPECT_GE(link.est.GetPacingGain(), 1.0f) << seed;
        EXPECT_FLOAT_EQ(link.est.GetWindowGain(), 2.0f);
    }
}

}  // namespace

// A sender bursting at 8 Mbit/s into a 1 Mbit/s path: whatever the receiver's feedback time says
// and however the acknowledgements are batched, the estimate never runs above the path, and it
// stays near the delivered rate wherever some ack interval is above 0. A send rate taken alone
// (no ack interval above 0) would grow the estimate by the pacing gain.
TEST(BbrBandWidthEstimator, EstimateFollowsTheDeliveredRateNotTheSendRate)
{
    struct Case {
        const char *name;
        int64_t feedbackAfterArrivalMs;  // the receiver's feedback time minus the arrival time
        bool oneFeedbackPerTrip;
        bool measurable;  // some ack interval above 0 exists
    };
    const Case cases[] = {
        {"each acknowledged at once", 0, false, true},
        {"feedback time far after the arrivals", 400, false, true},
        {"feedback time before the arrivals", -30, false, true},
        {"a trip in one feedback", 0, true, true},
        {"a trip in one feedback, feedback time far after", 400, true, false},
    };
    const uint64_t pathBps = 1000000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Link link;
        const int64_t oneWayMs = 25;
        const int64_t perPacketMs = 8;  // 1000 bytes at 1 Mbit/s
        uint64_t highest = 0;
        for (int trip = 0; trip < 40; ++trip) {
            const int64_t start = link.clock.ms;
            const uint16_t first = link.seq;
            for (int i = 0; i < 10; ++i) {
                link.clock.ms = start + i;
                link.Send(1000);
            }
            std::vector<PacketFeedback> batch;
            for (int i = 0; i < 10; ++i) {
                const int64_t arrival = start + oneWayMs + (i + 1) * perPacketMs;
                PacketFeedback f;
                f.m_nSeq = static_cast<uint16_t>(first + i);
                f.m_nArrivalMs = arrival;
                f.m_nFeedbackMs = arrival + c.feedbackAfterArrivalMs;
                batch.push_back(f);
                if (!c.oneFeedbackPerTrip) {
                    link.clock.ms = arrival + oneWayMs;
                    link.est.OnFeedback(batch, 0);
                    batch.clear();
                    highest = std::max(highest, link.est.GetBandwidth());
                }
            }
            if (c.oneFeedbackPerTrip) {
                link.clock.ms = start + oneWayMs + 10 * perPacketMs + oneWayMs;
                link.est.OnFeedback(batch, 0);
                highest = std::max(highest, link.est.GetBandwidth());
            }
        }
        EXPECT_LE(highest, pathBps * 3 / 2);
        EXPECT_LE(link.est.GetBandwidth(), pathBps * 3 / 2);
        if (c.measurable) {
            EXPECT_GE(link.est.GetBandwidth(), pathBps / 2);
        }
    }
}
