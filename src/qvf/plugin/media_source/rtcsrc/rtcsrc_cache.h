// The play cache of the RTC source's video: from the jitter estimate (ms), how far behind its
// receipt a frame plays, and whether the new value is announced to the audio renderer
// (CResetStreamReq). Frames path (no NetEq): the estimate in steps of 10 ms, at least the
// clock's initial cache and 200, at most the clock's maximum; announced when it moved 50 ms
// from the last announced value. NetEq path: 0.8 x the estimate, or at 1200 kbit/s and more the
// estimate plus 1 ms per 20 kbit/s above that (200 at most); the clock's initial cache when
// that is not above it, else in steps of 50 ms up to the configured maximum less 200; announced
// when 50 ms away from both the last announced value and the clock's cache in force.
#ifndef QVF_PLUGIN_MEDIA_SOURCE_RTCSRC_RTCSRC_CACHE_H_
#define QVF_PLUGIN_MEDIA_SOURCE_RTCSRC_RTCSRC_CACHE_H_

#include <cstdint>

#include "qvf/plugin/media_source/rtcsrc/rtcsrc_export.h"

// What the choice reads: the clock's figures, the configuration and the last period's rate.
struct RtcsrcCacheInputs {
    bool netEq = false;
    int initCache = 0;          // the clock's initial cache
    int maxCache = 0;           // the clock's maximum (frames path)
    int clockCache = 0;         // the clock's cache in force (NetEq path)
    int tsMaxCache = 0;         // the configured maximum cache (NetEq path)
    uint32_t lastPeriodKbits = 0;
    int lastResetCache = 0;     // the value last announced
};

struct RtcsrcCacheChoice {
    int cache;
    bool announce;
};

RTCSRC_API RtcsrcCacheChoice RtcsrcChoosePlayCache(int estimate, const RtcsrcCacheInputs &in);

#endif  // QVF_PLUGIN_MEDIA_SOURCE_RTCSRC_RTCSRC_CACHE_H_
