// The BBR publisher's transport feedback as a media server (or anyone on the path) sends it: the
// datagram is parsed; a feedback that is accepted reports packets in sequence order from its base,
// no more than its status count, and converts into as many arrival times, whose order follows the
// deltas' running sum.
#include <cstdint>
#include <cstdlib>

#include "qvf/plugin/streampub/bbr_feedback.h"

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
    return 0;
}
