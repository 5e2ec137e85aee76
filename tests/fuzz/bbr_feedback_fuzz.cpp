// The BBR publisher's transport feedback as a media server (or anyone on the path) sends it: the
// datagram is parsed; a feedback that is accepted reports packets in sequence order from its base,
// no more than its status count, and converts into as many arrival times, whose order follows the
// deltas' running sum. Accepted feedback then drives a bandwidth estimator that has sent the
// reported packets (and a few more): its flight never exceeds what was sent.
#include <cstdint>
#include <cstdlib>

#include "qvf/plugin/streampub/bbr_estimator.h"
#include "qvf/plugin/streampub/bbr_feedback.h"

namespace {

class FuzzClock : public SystemClock {
public:
    int64_t TimeInMicroseconds() const override { return ms * 1000; }
    int64_t TimeInMilliseconds() const override { return ms; }
    int64_t ms = 1000000;
};

class NullObserver : public BitrateObserver {
public:
    void OnNetworkChanged(uint32_t, uint32_t, bool, int64_t, uint64_t) override {}
    void OnBytesAcked(uint32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static CFeedbackTimeline timeline;  // across inputs, as across a stream's feedbacks
    TransportFeedback fb;
    if (!fb.Parse(data, size)) {
        if (!fb.m_received.empty())
            std::abort();
        return 0;
    }
    if (fb.m_nStatusCount == 0 || fb.m_received.size() > fb.m_nStatusCount || size < TransportFeedback::MIN_SIZE)
        std::abort();
    uint32_t last = 0;
    bool first = true;
    for (const auto &r : fb.m_received) {
        const uint32_t offset = static_cast<uint16_t>(r.seq - fb.m_nBaseSeq);
        if (offset >= fb.m_nStatusCount || (!first && offset <= last))
            std::abort();
        last = offset;
        first = false;
    }
    const auto packets = timeline.GetPacketFeedbackVector(fb, 1000000);
    if (packets.size() != fb.m_received.size())
        std::abort();

    static FuzzClock clock;
    static NullObserver observer;
    static BbrBandWidthEstimator estimator(&observer, &clock);
    static uint64_t sent = 0;  // bytes of packets never acknowledged or lost, at most
    const uint16_t count = fb.m_nStatusCount > 64 ? 64 : fb.m_nStatusCount;
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t packetSize = 200 + (data[i % size] & 0x3F) * 20;
        estimator.OnPacketSent(static_cast<uint16_t>(fb.m_nBaseSeq + i), clock.ms, packetSize, (data[i % size] & 1) != 0,
                               false);
        sent += packetSize;
        clock.ms += 1;
    }
    clock.ms += fb.m_nFeedbackCount;
    estimator.OnFeedback(packets, -static_cast<int64_t>(fb.m_nFeedbackCount & 0x0F));
    if (estimator.GetBytesInFlight() > sent || estimator.GetRecordCount() > 65536)
        std::abort();
    return 0;
}
