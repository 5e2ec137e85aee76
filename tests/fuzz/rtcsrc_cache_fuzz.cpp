// The RTC source's play cache as a sender and the network drive it: the first 5 bytes are the
// configuration (NetEq path or not, the configured cache and maximum, set on the stream clock
// as the source sets them); then every 12 bytes are one whole frame (RTP time stamp, arrival
// step, size) through the frame delay meter and the jitter estimator, or by flag bits a round
// trip, a period's bit rate or a cache change of the clock. After each frame the estimate goes
// through the play cache choice as the source sends video: the cache stays inside what the
// clock and the configuration allow, and is announced exactly when it moved by 50 ms.
#include <cstdint>
#include <cstdlib>

#include "qvf/lib/common/stream_clock.h"
#include "qvf/plugin/media_source/rtcsrc/jitter_estimator.h"
#include "qvf/plugin/media_source/rtcsrc/rtcsrc_cache.h"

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

int Get16s(const uint8_t *p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] << 8 | p[1])); }

int Distance(int a, int b) { return a > b ? a - b : b - a; }

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    // Configuration: cache from -32768 to 32767 ms, the maximum up to four times that range.
    const bool netEq = data[0] & 1;
    const int tsCache = Get16s(data + 1);
    const int tsMaxCache = Get16s(data + 3) * 4;
    CRtcStreamClock streamClock;
    streamClock.SetCacheTime(tsCache, tsMaxCache);

    HandClock clock;
    VCMJitterEstimator estimator(&clock);
    FrameDelayMeter meter;
    uint32_t kbits = 0;
    int lastReset = 0;
    for (size_t at = 5; at + 12 <= size; at += 12) {
        const uint8_t *p = data + at;
        const uint32_t ts = Get32(p);
        const uint32_t step = Get32(p + 4) & 0xFFFF;
        const uint32_t value = Get32(p + 8);
        clock.ms += step;
        switch (p[4] >> 6) {
        case 3:
            estimator.AddRttSample(static_cast<int64_t>(value & 0xFFFFF));
            continue;
        case 2:
            kbits = value;  // what a period's received bytes make, wraps included
            continue;
        case 1:
            streamClock.AdjustCacheTime(static_cast<int>(value) >> 12);
            continue;
        default:
            break;
        }
        int64_t delay = 0;
        if (meter.ComputeDelay(ts, clock.ms, delay))
            estimator.AddFrameSample(delay, value & 0xFFFFFF);
        const int estimate = estimator.EstimateMs(0.0);

        RtcsrcCacheInputs in;
        in.netEq = netEq;
        in.initCache = streamClock.GetInitCacheTime();
        in.maxCache = streamClock.GetMaxCacheTime();
        in.clockCache = streamClock.GetCacheTime();
        in.tsMaxCache = tsMaxCache;
        in.lastPeriodKbits = kbits;
        in.lastResetCache = lastReset;
        const RtcsrcCacheChoice choice = RtcsrcChoosePlayCache(estimate, in);
        if (!netEq) {
            Check(choice.cache <= in.maxCache);
            Check(choice.cache >= (in.maxCache < 200 ? in.maxCache : 200));
            Check(choice.announce == (Distance(choice.cache, lastReset) >= 50));
        } else {
            const int limit = tsMaxCache - 200 > in.initCache ? tsMaxCache - 200 : in.initCache;
            // Above the initial cache it goes in steps of 50, so it may fall to the step below.
            Check(choice.cache >= in.initCache / 50 * 50 && choice.cache <= limit);
            Check(!choice.announce ||
                  (Distance(choice.cache, lastReset) >= 50 && Distance(choice.cache, in.clockCache) >= 50));
        }
        Check(choice.cache >= 0);
        if (choice.announce)
            lastReset = choice.cache;
    }
    return 0;
}
