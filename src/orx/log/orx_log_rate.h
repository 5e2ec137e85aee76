// A rate limit for log lines that outside peers can cause (one per accepted connection, say):
// at most one line per interval; the lines held back meanwhile are counted, and the next line
// let through says how many. Any thread may use one limiter.
#ifndef ORX_LOG_ORX_LOG_RATE_H_
#define ORX_LOG_ORX_LOG_RATE_H_

#include <chrono>
#include <cstdint>
#include <mutex>

// Milliseconds of the monotonic clock, for Admit.
inline int64_t OrxLogNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class COrxLogRateLimit {
public:
    explicit COrxLogRateLimit(int64_t intervalMs = 1000) : m_nIntervalMs(intervalMs) {}

    // True when a line may be written at nowMs (a monotonic clock); suppressed is then the
    // number of lines held back since the last one written. False counts this line as held
    // back.
    bool Admit(int64_t nowMs, uint64_t &suppressed)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_bAny && nowMs - m_nLastMs < m_nIntervalMs) {
            ++m_nSuppressed;
            return false;
        }
        m_bAny = true;
        m_nLastMs = nowMs;
        suppressed = m_nSuppressed;
        m_nSuppressed = 0;
        return true;
    }

private:
    std::mutex m_mutex;
    const int64_t m_nIntervalMs;
    int64_t m_nLastMs = 0;
    uint64_t m_nSuppressed = 0;
    bool m_bAny = false;
};

// A log line that an outside peer can cause again and again: each call site lets one line a
// second through (whatever peer or connection causes it) and adds how many were held back
// since the last one. GRADE is one of ORX_LOG_ERROR, _WARNING, _INFO, _FINE.
#define ORX_LOG_PEER(GRADE, fmt, ...)                                                                               \
    do {                                                                                                            \
        static COrxLogRateLimit orxPeerLineLimit_;                                                                  \
        uint64_t orxPeerLinesHeld_ = 0;                                                                             \
        if (orxPeerLineLimit_.Admit(OrxLogNowMs(), orxPeerLinesHeld_))                                              \
            GRADE(fmt " (%llu such lines held back)", ##__VA_ARGS__, static_cast<unsigned long long>(orxPeerLinesHeld_)); \
    } while (0)

#endif
