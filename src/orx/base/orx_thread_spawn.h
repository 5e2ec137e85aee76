// Starting the platform's own threads: task threads and the timer driver's.
#ifndef ORX_BASE_ORX_THREAD_SPAWN_H_
#define ORX_BASE_ORX_THREAD_SPAWN_H_

#include "orx/base/orx_export.h"

#include <cstddef>

// Runs fn(arg) on a new detached thread with the given stack size (0: the system's default).
// 0, or an error number.
ORX_API int OrxSpawnDetachedThread(void *(*fn)(void *), void *arg, size_t stackSize);

#endif
