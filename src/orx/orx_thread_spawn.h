// Starting the platform's own threads: task threads and the timer driver's.
#ifndef ORX_THREAD_SPAWN_H
#define ORX_THREAD_SPAWN_H

#include <cstddef>

// Runs fn(arg) on a new detached thread with the given stack size (0: the system's default).
// 0, or an error number.
int OrxSpawnDetachedThread(void *(*fn)(void *), void *arg, size_t stackSize);

#endif
