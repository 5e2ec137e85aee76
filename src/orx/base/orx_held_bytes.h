// COrxHeldBytes: bytes that one server holds for request bodies across all its connections,
// against a limit its owner sets (the node setting ORX_MAX_HELD_BODY_BYTES, see
// orx/protocol/orx_peer_limits.h). Any thread; lock-free.
#ifndef ORX_BASE_ORX_HELD_BYTES_H_
#define ORX_BASE_ORX_HELD_BYTES_H_

#include <atomic>
#include <cstdint>

class COrxHeldBytes {
public:
    explicit COrxHeldBytes(uint64_t limit = 64ull * 1024 * 1024) : m_nLimit(limit) {}

    void SetLimit(uint64_t limit) { m_nLimit.store(limit, std::memory_order_relaxed); }
    uint64_t GetLimit() const { return m_nLimit.load(std::memory_order_relaxed); }
    // Counts n more bytes; false (nothing counted) when they would pass the limit.
    bool Take(uint64_t n)
    {
        const uint64_t limit = GetLimit();
        uint64_t held = m_nHeld.load(std::memory_order_relaxed);
        do {
            if (n > limit || held > limit - n)
                return false;
        } while (!m_nHeld.compare_exchange_weak(held, held + n, std::memory_order_relaxed));
        return true;
    }
    void Give(uint64_t n) { m_nHeld.fetch_sub(n, std::memory_order_relaxed); }
    uint64_t Held() const { return m_nHeld.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> m_nLimit;
    std::atomic<uint64_t> m_nHeld{0};
};

#endif
