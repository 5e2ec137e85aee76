#pragma once
// An object handed from one thread to another through Qt's event queue. Qt orders the two sides
// with its own futex-based mutex, which the thread sanitizer cannot see (Debian's Qt is not
// instrumented): the sender marks the object handed over, the first reader on the receiving
// thread marks it taken. Nothing at all outside thread-sanitizer builds.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
inline void kvHandedOver(const void *object) { __tsan_release(const_cast<void *>(object)); }
inline void kvTakenOver(const void *object) { __tsan_acquire(const_cast<void *>(object)); }
#else
inline void kvHandedOver(const void *) {}
inline void kvTakenOver(const void *) {}
#endif
