// Ticks, system time, process-wide integer properties and the trace line of the common library.
//
// Clock source: every tick and every system time below reads one clock source, the system's
// (CLOCK_MONOTONIC for ticks, CLOCK_REALTIME for system time) unless a test installs its own
// with TuSetClockSource. CManualClockSource is that in-memory source: time moves only when the
// test advances it.
//
// Ticks are u32 milliseconds that wrap after about 49.7 days: compare two ticks only by their
// unsigned difference (TuTickDiff / TuTickElapsed), never with < or >.
//
// System properties: ids 0..TBASIC_PROPERTY_COUNT-1, each an atomic int32 that reads 0 until
// set; other ids read 0 and ignore writes. Ids in use: 4, 65, 129 (debug session id, -1 none),
// 130..134, 136.
//
// Trace: tbaisc_printf (the name callers use) formats one line and hands it to the sink
// installed with tbasic_set_log_callback (stderr when none). Any thread.
#ifndef QVF_LIB_COMMON_TBASIC_H_
#define QVF_LIB_COMMON_TBASIC_H_

#include <atomic>
#include <cstdint>

#include "qvf/lib/common/common_export.h"

// ---------------------------------------------------------------- clock source

class QVF_COMMON_API ITuClockSource {
public:
    virtual ~ITuClockSource() {}
    // Monotonic microseconds from an arbitrary origin.
    virtual int64_t MonotonicMicros() = 0;
    // Microseconds since 1970-01-01 00:00:00 UTC.
    virtual int64_t WallMicros() = 0;
};

// Installs source (null restores the system's); returns the one it replaces. The caller keeps
// ownership and must keep the source alive while installed.
QVF_COMMON_API ITuClockSource *TuSetClockSource(ITuClockSource *source);

// A clock that moves only by Advance/Set; for tests.
class QVF_COMMON_API CManualClockSource : public ITuClockSource {
public:
    explicit CManualClockSource(int64_t monoMicros = 0, int64_t wallMicros = 1700000000000000LL)
        : m_nMono(monoMicros), m_nWall(wallMicros) {}
    int64_t MonotonicMicros() override { return m_nMono.load(); }
    int64_t WallMicros() override { return m_nWall.load(); }
    void AdvanceMs(int64_t ms) { AdvanceMicros(ms * 1000); }
    void AdvanceMicros(int64_t us)
    {
        m_nMono += us;
        m_nWall += us;
    }
    // Sets the tick (TuGetTickCount) to exactly tick ms.
    void SetTickMs(uint32_t tick) { m_nMono = static_cast<int64_t>(tick) * 1000; }

private:
    std::atomic<int64_t> m_nMono;
    std::atomic<int64_t> m_nWall;
};

// ---------------------------------------------------------------- ticks and time

// Starts the tick services; idempotent, once per process at node start.
QVF_COMMON_API void TuInitialize();
// Milliseconds of the monotonic clock, truncated to 32 bits.
QVF_COMMON_API uint32_t TuGetTickCount();
// Milliseconds of the monotonic clock, whole (never wraps).
QVF_COMMON_API int64_t TuGetTickCount64();
// Microseconds of the monotonic clock (the installed source's).
QVF_COMMON_API int64_t TuGetMonotonicMicros();
// TuGetTickCount at the kernel's tick resolution (a few ms behind at most) for a tenth of its
// cost: for periods of tens of milliseconds and more, read once per message. An installed
// source is read as by TuGetTickCount.
QVF_COMMON_API uint32_t TuGetCoarseTickCount();
QVF_COMMON_API uint32_t tbasic_get_tick_count();
// Wall-clock milliseconds truncated to 32 bits: differs between runs, seeds request ids.
QVF_COMMON_API uint32_t TuGetAbsTickCount();

// later - earlier as a signed distance (wrap-safe while the ticks are within 24 days).
inline int32_t TuTickDiff(uint32_t later, uint32_t earlier) { return static_cast<int32_t>(later - earlier); }
// Milliseconds from since to now (wrap-safe).
inline uint32_t TuTickElapsed(uint32_t now, uint32_t since) { return now - since; }

QVF_COMMON_API int64_t tbasic_get_system_time_millis();
QVF_COMMON_API int64_t tbasic_get_system_time_micros();
QVF_COMMON_API uint32_t tbasic_get_system_time_secs();

// ---------------------------------------------------------------- system properties

enum { TBASIC_PROPERTY_COUNT = 256 };

QVF_COMMON_API int32_t tbasic_get_system_property(int id);
QVF_COMMON_API void tbasic_set_system_property(int id, int32_t value);
// Adds delta atomically; returns the new value (0 for an unknown id).
QVF_COMMON_API int32_t tbasic_inc_system_property(int id, int32_t delta);
// A hosted node's debug switches at its start: property 129 (the debug session) -1, 130..133
// the node profile's QVF_CAPTURE_DEBUG_FLAG, QVF_TS_DEBUG_FLAG, QVF_DS_DEBUG_FLAG and
// QVF_RS_DEBUG_FLAG (0 when unset or without a profile).
QVF_COMMON_API void tbasic_apply_node_debug_flags();

// ---------------------------------------------------------------- trace

enum { TBASIC_TRACE_LEVEL = 48 };  // the level the callers pass

// Receives one formatted line (no trailing newline); called on the tracing thread.
typedef void (*TBasicLogCallback)(int level, const char *line);

// Installs the sink (null restores stderr); returns the previous one.
QVF_COMMON_API TBasicLogCallback tbasic_set_log_callback(TBasicLogCallback callback);
QVF_COMMON_API void tbaisc_printf(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

#endif
