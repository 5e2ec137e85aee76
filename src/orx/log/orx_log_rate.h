// A rate limit for log lines that outside peers can cause (one per accepted connection, say):
// at most one line per interval and peer; the lines held back meanwhile are counted, and the
// next line let through for that peer says how many. Any thread may use one limiter.
//
// The peer of a line is the remote address of the socket whose events the calling thread is
// handling (COrxLogPeerScope, set by the reactor around each dispatch); lines written outside
// such a dispatch (timers, other threads) count as one unknown peer. A limiter follows a few
// peers by name; past them, the peers that spoke within the interval share one more stream,
// so however many addresses a flood comes from, a call site writes a bounded number of lines.
#ifndef ORX_LOG_ORX_LOG_RATE_H_
#define ORX_LOG_ORX_LOG_RATE_H_

#include <chrono>
#include <cstdint>
#include <mutex>

#include "orx/base/orx_export.h"

// Milliseconds of the monotonic clock, for Admit.
inline int64_t OrxLogNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The peer of the socket the calling thread is handling now (an IPv4 address, or a digest of
// an IPv6 one); 0 when the thread handles no socket or its peer cannot be read. Read once per
// scope.
ORX_API uint32_t OrxLogCurrentPeer();

// Names the socket whose events the calling thread handles until the scope ends (-1: none).
// Scopes nest; the inner one wins until it ends.
class ORX_API COrxLogPeerScope {
public:
    explicit COrxLogPeerScope(int socket);
    ~COrxLogPeerScope();
    COrxLogPeerScope(const COrxLogPeerScope &) = delete;
    COrxLogPeerScope &operator=(const COrxLogPeerScope &) = delete;

private:
    int m_nSavedSocket;
    uint32_t m_nSavedPeer;
    bool m_bSavedRead;
};

class COrxLogRateLimit {
public:
    enum { NAMED_PEERS = 8 };

    explicit COrxLogRateLimit(int64_t intervalMs = 1000) : m_nIntervalMs(intervalMs) {}

    // True when a line may be written at nowMs (a monotonic clock); suppressed is then the
    // number of lines held back since the last one written. False counts this line as held
    // back. One stream: every caller counts as the same peer.
    bool Admit(int64_t nowMs, uint64_t &suppressed) { return Admit(nowMs, 0, suppressed); }

    // The same, per peer (0: unknown).
    bool Admit(int64_t nowMs, uint32_t peer, uint64_t &suppressed)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        CStream *s = Find(nowMs, peer);
        if (s->any && nowMs - s->lastMs < m_nIntervalMs) {
            ++s->suppressed;
            return false;
        }
        s->any = true;
        s->lastMs = nowMs;
        suppressed = s->suppressed;
        s->suppressed = 0;
        return true;
    }

private:
    struct CStream {
        uint32_t peer = 0;
        bool used = false;
        bool any = false;
        int64_t lastMs = 0;
        uint64_t suppressed = 0;
    };

    // The peer's stream; a named one whose peer has been quiet for an interval is given to a
    // new peer (its held-back count goes to the shared stream, so none is lost).
    CStream *Find(int64_t nowMs, uint32_t peer)
    {
        CStream *unused = nullptr, *quiet = nullptr;
        for (CStream &s : m_named) {
            if (s.used && s.peer == peer)
                return &s;
            if (!s.used) {
                if (!unused)
                    unused = &s;
            } else if (nowMs - s.lastMs >= m_nIntervalMs && (!quiet || s.lastMs < quiet->lastMs)) {
                quiet = &s;
            }
        }
        CStream *take = unused ? unused : quiet;
        if (!take)
            return &m_shared;
        m_shared.suppressed += take->suppressed;
        *take = CStream();
        take->used = true;
        take->peer = peer;
        return take;
    }

    std::mutex m_mutex;
    const int64_t m_nIntervalMs;
    CStream m_named[NAMED_PEERS];
    CStream m_shared;
};

// A log line that an outside peer can cause again and again: each call site lets one line a
// second through per peer and adds how many were held back since that peer's last one.
// GRADE is one of ORX_LOG_ERROR, _WARNING, _INFO, _FINE.
#define ORX_LOG_PEER(GRADE, fmt, ...)                                                                               \
    do {                                                                                                            \
        static COrxLogRateLimit orxPeerLineLimit_;                                                                  \
        uint64_t orxPeerLinesHeld_ = 0;                                                                             \
        if (orxPeerLineLimit_.Admit(OrxLogNowMs(), OrxLogCurrentPeer(), orxPeerLinesHeld_))                         \
            GRADE(fmt " (%llu such lines held back)", ##__VA_ARGS__, static_cast<unsigned long long>(orxPeerLinesHeld_)); \
    } while (0)

#endif
