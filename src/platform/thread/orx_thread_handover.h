// An object handed from one thread to another through a queue the thread sanitizer cannot see
// into (Qt's event queue orders its two sides with its own futex-based mutex, and Debian's Qt is
// not instrumented): the sender marks the object handed over, the first reader on the receiving
// thread marks it taken. Nothing at all outside thread-sanitizer builds. Header only.
#ifndef PLATFORM_THREAD_ORX_THREAD_HANDOVER_H_
#define PLATFORM_THREAD_ORX_THREAD_HANDOVER_H_

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
inline void OrxHandedOver(const void *object) { __tsan_release(const_cast<void *>(object)); }
inline void OrxTakenOver(const void *object) { __tsan_acquire(const_cast<void *>(object)); }
#else
inline void OrxHandedOver(const void *) {}
inline void OrxTakenOver(const void *) {}
#endif

#endif  // PLATFORM_THREAD_ORX_THREAD_HANDOVER_H_
