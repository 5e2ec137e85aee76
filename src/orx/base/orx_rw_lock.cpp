#include "orx/base/orx_thread_annotations.h"

#include <atomic>

namespace {

// Threads take slots in the order they first read, so up to SLOTS threads read without
// sharing a slot; later ones share, which costs contention on a line but never exclusion.
// The thread's slot plus one; 0 until it first reads. Constant-initialized, so reading it
// needs no per-call initialization check. Initial-exec: orxcore is loaded with the program,
// so the slot is read at a fixed offset from the thread pointer, not through __tls_get_addr.
__attribute__((tls_model("initial-exec"))) thread_local unsigned t_slotPlusOne = 0;
std::atomic<unsigned> g_nextSlot(0);

unsigned ReaderSlot()
{
    unsigned s = t_slotPlusOne;
    if (s == 0) {
        s = g_nextSlot.fetch_add(1, std::memory_order_relaxed) % COrxRWLock::SLOTS + 1;
        t_slotPlusOne = s;
    }
    return s - 1;
}

} // namespace

COrxRWLock::COrxRWLock()
{
    // The default kind lets a reader in while a writer waits, so a thread may nest reads.
    for (Slot &s : m_slots)
        pthread_rwlock_init(&s.m_lock, nullptr);
}

COrxRWLock::~COrxRWLock()
{
    for (Slot &s : m_slots)
        pthread_rwlock_destroy(&s.m_lock);
}

void COrxRWLock::ReadLock() NO_THREAD_SAFETY_ANALYSIS { pthread_rwlock_rdlock(&m_slots[ReaderSlot()].m_lock); }

void COrxRWLock::ReadUnlock() NO_THREAD_SAFETY_ANALYSIS { pthread_rwlock_unlock(&m_slots[ReaderSlot()].m_lock); }

void COrxRWLock::WriteLock() NO_THREAD_SAFETY_ANALYSIS
{
    for (Slot &s : m_slots)
        pthread_rwlock_wrlock(&s.m_lock);
}

void COrxRWLock::WriteUnlock() NO_THREAD_SAFETY_ANALYSIS
{
    for (int i = SLOTS - 1; i >= 0; --i)
        pthread_rwlock_unlock(&m_slots[i].m_lock);
}
