/*
 * Supplies the library's time, a table of integer properties and a log outlet, with all shared
 * state in file-level atomics instead of locks. The time functions go through the current clock
 * source, so replacing it shifts them together; the coarse tick bypasses it only while the system
 * clock is in force.
 */
#include "qvf/lib/common/tbasic.h"

#include <time.h>

#include <cstdarg>
#include <cstdio>

namespace {

class CSystemClockSource : public ITuClockSource {
public:
    int64_t MonotonicMicros() override { return Read(CLOCK_MONOTONIC); }
    int64_t WallMicros() override { return Read(CLOCK_REALTIME); }

private:
    static int64_t Read(clockid_t id)
    {
        timespec ts;
        clock_gettime(id, &ts);
        // Seconds are widened before the multiplication and the rest is cut, not rounded: 2 s and
        // 5000999 ns give 2005000.
        return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    }
};

// Never destroyed: a service thread still ending while the process exits reads the clock after
// the static objects are gone.
union SystemClockHolder {
    // Being constexpr, it lets the holder be set up before any dynamic initialization, so static
    // constructors elsewhere can already read the clock.
    constexpr SystemClockHolder() : clock() {}
    ~SystemClockHolder() {}
    CSystemClockSource clock;
};
SystemClockHolder s_systemClockHolder;
constexpr CSystemClockSource *s_systemClock = &s_systemClockHolder.clock;
std::atomic<ITuClockSource *> s_clock{s_systemClock};
std::atomic<bool> s_initialized{false};

std::atomic<int32_t> s_properties[TBASIC_PROPERTY_COUNT];

std::atomic<TBasicLogCallback> s_logCallback{nullptr};

ITuClockSource *Clock() { return s_clock.load(std::memory_order_acquire); }

bool ValidId(int id) { return id >= 0 && id < TBASIC_PROPERTY_COUNT; }

}  // namespace

// Returns null when the system clock was in force, so the result can be passed back to restore the
// earlier state. The source is not owned, and another thread may still be inside the old one when
// this returns, so its owner must keep it alive.
ITuClockSource *TuSetClockSource(ITuClockSource *source)
{
    ITuClockSource *old = s_clock.exchange(source ? source : s_systemClock, std::memory_order_acq_rel);
    return old == s_systemClock ? nullptr : old;
}

void TuInitialize()
{
    // The system clocks need no start; the flag only makes repeated calls harmless.
    s_initialized.store(true, std::memory_order_release);
}

// Wraps after about 49.7 days, so compare such ticks by difference.
uint32_t TuGetTickCount() { return static_cast<uint32_t>(Clock()->MonotonicMicros() / 1000); }

int64_t TuGetTickCount64() { return Clock()->MonotonicMicros() / 1000; }

int64_t TuGetMonotonicMicros() { return Clock()->MonotonicMicros(); }

uint32_t TuGetCoarseTickCount()
{
    ITuClockSource *clock = Clock();
    // A replaced source answers here too, so coarse and normal ticks stay on one time line.
    if (clock != s_systemClock)
        return static_cast<uint32_t>(clock->MonotonicMicros() / 1000);
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<uint32_t>(static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

uint32_t tbasic_get_tick_count() { return TuGetTickCount(); }

uint32_t TuGetAbsTickCount() { return static_cast<uint32_t>(Clock()->WallMicros() / 1000); }

int64_t tbasic_get_system_time_millis() { return Clock()->WallMicros() / 1000; }

int64_t tbasic_get_system_time_micros() { return Clock()->WallMicros(); }

uint32_t tbasic_get_system_time_secs() { return static_cast<uint32_t>(Clock()->WallMicros() / 1000000); }

int32_t tbasic_get_system_property(int id)
{
    // An invalid id reads as 0, just like a property that was never set.
    return ValidId(id) ? s_properties[id].load(std::memory_order_acquire) : 0;
}

void tbasic_set_system_property(int id, int32_t value)
{
    if (ValidId(id))
        s_properties[id].store(value, std::memory_order_release);
}

int32_t tbasic_inc_system_property(int id, int32_t delta)
{
    if (!ValidId(id))
        return 0;
    // fetch_add yields the old value; adding delta gives this call's own result even when threads
    // count at once.
    return s_properties[id].fetch_add(delta, std::memory_order_acq_rel) + delta;
}

TBasicLogCallback tbasic_set_log_callback(TBasicLogCallback callback)
{
    return s_logCallback.exchange(callback, std::memory_order_acq_rel);
}

void tbaisc_printf(int level, const char *format, ...)
{
    char line[2048];
    va_list args;
    va_start(args, format);
    // Returns the length the full text needs: 3000 for this buffer means the line is cut to 2047
    // characters.
    int n = vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (n < 0)
        return;
    // One line per call: a trailing newline of the caller's format is dropped.
    size_t len = static_cast<size_t>(n) < sizeof(line) ? static_cast<size_t>(n) : sizeof(line) - 1;
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r'))
        line[--len] = '\0';
    // Loaded once, so the pointer tested is the one called. The line lives on this stack, so a
    // sink that keeps it must copy it.
    if (TBasicLogCallback sink = s_logCallback.load(std::memory_order_acquire))
        sink(level, line);
    else
        fprintf(stderr, "[%d] %s\n", level, line);
}
