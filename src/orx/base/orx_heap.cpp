/*
 * Counts releases in lock-free atomics; the noting path trims only past a count and a time gap,
 * while OrxHeapTrimNoted ignores both and needs just one noted release.
 */
#include "orx/base/orx_heap.h"

#include <malloc.h>

#include <atomic>
#include <chrono>

namespace {

// Releases that make a trim worth its walk over the arenas.
const int64_t kReleasesPerTrim = 64;
const int64_t kMinTrimGapMs = 1000;

std::atomic<int64_t> g_noted{0};
std::atomic<int64_t> g_lastTrimMs{0};
std::atomic<uint64_t> g_trims{0};

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Trim()
{
    // Cleared before the trim, so a release noted while malloc_trim runs counts towards the next
    // one.
    g_noted.store(0, std::memory_order_relaxed);
    g_lastTrimMs.store(NowMs(), std::memory_order_relaxed);
    ::malloc_trim(0);
    g_trims.fetch_add(1, std::memory_order_relaxed);
    return true;
}

} // namespace

void OrxHeapNoteRelease()
{
    // fetch_add returns the old count, so the 64th release goes on; when the gap refuses it, the
    // count stays and the next one tries.
    if (g_noted.fetch_add(1, std::memory_order_relaxed) + 1 < kReleasesPerTrim)
        return;
    int64_t last = g_lastTrimMs.load(std::memory_order_relaxed);
    const int64_t now = NowMs();
    // One thread wins the second; the others go on.
    if (now - last < kMinTrimGapMs || !g_lastTrimMs.compare_exchange_strong(last, now))
        return;
    Trim();
}

bool OrxHeapTrimNoted()
{
    if (g_noted.load(std::memory_order_relaxed) == 0)
        return false;
    return Trim();
}

uint64_t OrxHeapTrimCount() { return g_trims.load(std::memory_order_relaxed); }
