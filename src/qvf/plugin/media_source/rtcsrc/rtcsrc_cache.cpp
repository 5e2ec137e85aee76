/*
 * Turns one jitter estimate into a play cache with integer arithmetic and keeps no state, so the
 * caller must remember the announced value and pass it back in.
 */
#include "qvf/plugin/media_source/rtcsrc/rtcsrc_cache.h"

#include <algorithm>
#include <cstdlib>

RtcsrcCacheChoice RtcsrcChoosePlayCache(int estimate, const RtcsrcCacheInputs &in)
{
    int init = in.initCache;
    int cache;
    if (!in.netEq) {
        cache = estimate / 10 * 10;
        if (cache < init)
            cache = init;
        if (cache < 200)
            cache = 200;
        if (cache > in.maxCache)
            cache = in.maxCache;
        return {cache, std::abs(cache - in.lastResetCache) >= 50};
    }
    if (in.lastPeriodKbits < 1200)
        cache = estimate * 8 / 10;
    else
        cache = estimate + static_cast<int>(std::min<uint32_t>((in.lastPeriodKbits - 1200) / 20, 200));
    if (cache <= init)
        return {init, false};
    int limit = in.tsMaxCache - 200;
    if (limit <= init)
        limit = init;
    // The integer division rounds down to a step of 50 ms: 437 becomes 400.
    cache = cache / 50 * 50;
    if (cache > limit)
        cache = limit;
    return {cache, std::abs(cache - in.lastResetCache) >= 50 && std::abs(cache - in.clockCache) >= 50};
}
