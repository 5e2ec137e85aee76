// The RTC source's video playout estimate fed what a sender and the network choose: every 12
// bytes are one whole frame (RTP time stamp, arrival step in ms, size) or, by a flag bit, a
// round-trip sample. The frame delay meter, the Kalman filter, the round-trip filter and the
// frame-rate window run as the source runs them; the estimate stays a finite, bounded number.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "qvf/plugin/media_source/rtcsrc/jitter_estimator.h"

namespace {

class HandClock : public Clock {
public:
    int64_t NowMicros() override { return ms * 1000; }
    int64_t NowMillis() override { return ms; }
    int64_t ms = 1;
};

uint32_t Get32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    HandClock clock;
    VCMJitterEstimator estimator(&clock);
    FrameDelayMeter meter;
    for (size_t at = 0; at + 12 <= size; at += 12) {
        const uint8_t *p = data + at;
        const uint32_t ts = Get32(p);
        const uint32_t step = Get32(p + 4) & 0xFFFF;  // ms since the last record
        const uint32_t value = Get32(p + 8);
        clock.ms += step;
        if (p[4] & 0x80) {
            estimator.AddRttSample(static_cast<int64_t>(value & 0xFFFFF));
        } else if (p[4] & 0x40) {
            meter.ResetDelay(clock.ms);
            estimator.ResetEstimate();
        } else {
            int64_t delay = 0;
            if (meter.ComputeDelay(ts, clock.ms, delay))
                estimator.AddFrameSample(delay, value & 0xFFFFFF);
        }
        const int ms = estimator.EstimateMs(1.0);
        const double unscaled = estimator.UnscaledMs();
        if (ms < 0 || !std::isfinite(unscaled) || !std::isfinite(estimator.FrameRate()) ||
            estimator.FrameRate() > 200.0)
            std::abort();
    }
    return 0;
}
