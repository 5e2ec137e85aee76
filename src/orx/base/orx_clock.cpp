/*
 * Keeps the clock function in one atomic pointer that is never null, so OrxNow calls it without a
 * lock or check.
 */
#include "orx/base/orx_clock.h"

#include <atomic>
#include <ctime>

namespace {
int64_t SystemClock() { return static_cast<int64_t>(::time(nullptr)); }
std::atomic<OrxClockFn> g_clock{&SystemClock};
} // namespace

int64_t OrxNow() { return g_clock.load(std::memory_order_acquire)(); }

OrxClockFn OrxSetClock(OrxClockFn fn)
{
    OrxClockFn prev = g_clock.exchange(fn ? fn : &SystemClock, std::memory_order_acq_rel);
    return prev == &SystemClock ? nullptr : prev;
}
