// Lock contracts the compiler checks: clang's thread-safety attributes behind short macros
// (no-ops on other compilers), and COrxRWLock, a read-write lock that carries them. A field
// marked GUARDED_BY(lock) may be touched only with lock held; a function marked
// REQUIRES(lock) / REQUIRES_SHARED(lock) expects its caller to hold it for writing / reading.
// The clang build with -Wthread-safety (scripts/test.sh with ORX_THREAD_SAFETY=1) checks them.
#ifndef ORX_BASE_ORX_THREAD_ANNOTATIONS_H_
#define ORX_BASE_ORX_THREAD_ANNOTATIONS_H_

#include <pthread.h>

#include "orx/base/orx_export.h"

#if defined(__clang__)
#define ORX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ORX_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) ORX_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY ORX_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) ORX_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) ORX_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) ORX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) ORX_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) ORX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) ORX_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) ORX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) ORX_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define EXCLUDES(...) ORX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) ORX_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS ORX_THREAD_ANNOTATION(no_thread_safety_analysis)

// A read-write lock built for many readers on many threads: each thread reads through its
// own slot (a read-write lock on its own cache line), so readers on different threads never
// write a shared line; a writer takes every slot in order and so excludes every reader.
// Readers may nest on one thread, as with a plain read-write lock; a writer must not also
// read. The dispatcher's lock is one: every send reads it.
class CAPABILITY("mutex") ORX_API COrxRWLock {
public:
    // Few enough that a writer holding every slot stays well inside what the thread sanitizer
    // tracks as held at once (64 locks).
    enum { SLOTS = 32 };

    COrxRWLock();
    ~COrxRWLock();
    COrxRWLock(const COrxRWLock &) = delete;
    COrxRWLock &operator=(const COrxRWLock &) = delete;

    void ReadLock() ACQUIRE_SHARED();
    void WriteLock() ACQUIRE();
    void ReadUnlock() RELEASE_SHARED();
    void WriteUnlock() RELEASE();

private:
    struct alignas(64) Slot {
        pthread_rwlock_t m_lock;
    };
    Slot m_slots[SLOTS];
};

// Holds the lock for reading while it lives.
class SCOPED_CAPABILITY COrxReadGuard {
public:
    explicit COrxReadGuard(COrxRWLock &lock) ACQUIRE_SHARED(lock) : m_lock(lock) { m_lock.ReadLock(); }
    ~COrxReadGuard() RELEASE() { m_lock.ReadUnlock(); }
    COrxReadGuard(const COrxReadGuard &) = delete;
    COrxReadGuard &operator=(const COrxReadGuard &) = delete;

private:
    COrxRWLock &m_lock;
};

// Holds the lock for writing while it lives.
class SCOPED_CAPABILITY COrxWriteGuard {
public:
    explicit COrxWriteGuard(COrxRWLock &lock) ACQUIRE(lock) : m_lock(lock) { m_lock.WriteLock(); }
    ~COrxWriteGuard() RELEASE() { m_lock.WriteUnlock(); }
    COrxWriteGuard(const COrxWriteGuard &) = delete;
    COrxWriteGuard &operator=(const COrxWriteGuard &) = delete;

private:
    COrxRWLock &m_lock;
};

#endif // ORX_BASE_ORX_THREAD_ANNOTATIONS_H_
