// Kernel thread ids: the same number ps, /proc and gdb show for a thread.
#ifndef PLATFORM_THREAD_ORX_THREAD_ID_H_
#define PLATFORM_THREAD_ORX_THREAD_ID_H_

// The calling thread's kernel id (gettid); never 0, so 0 can mean "no thread yet".
unsigned long OrxGetCurrentThreadId();

#endif
