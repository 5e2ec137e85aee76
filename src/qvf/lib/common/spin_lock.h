// CSpinLock: a 32-bit busy-wait lock word (0 free, 1 held); not re-entrant, for sections of a few
// instructions. CSpinLockGuard holds it for its lifetime.
#ifndef QVF_LIB_COMMON_SPIN_LOCK_H_
#define QVF_LIB_COMMON_SPIN_LOCK_H_

#include <sched.h>

#include <atomic>
#include <cstdint>

class CSpinLock {
public:
    CSpinLock() : m_nWord(0) {}
    CSpinLock(const CSpinLock &) = delete;
    CSpinLock &operator=(const CSpinLock &) = delete;

    void Lock()
    {
        for (unsigned spins = 0;; ++spins) {
            if (m_nWord.load(std::memory_order_relaxed) == 0 && m_nWord.exchange(1, std::memory_order_acquire) == 0)
                return;
            if (spins >= 64)
                sched_yield();  // a holder that was preempted gets the CPU back
        }
    }
    bool TryLock() { return m_nWord.exchange(1, std::memory_order_acquire) == 0; }
    void Unlock() { m_nWord.store(0, std::memory_order_release); }

private:
    std::atomic<uint32_t> m_nWord;
};

class CSpinLockGuard {
public:
    explicit CSpinLockGuard(CSpinLock &lock) : m_lock(lock) { m_lock.Lock(); }
    ~CSpinLockGuard() { m_lock.Unlock(); }
    CSpinLockGuard(const CSpinLockGuard &) = delete;
    CSpinLockGuard &operator=(const CSpinLockGuard &) = delete;

private:
    CSpinLock &m_lock;
};

#endif
