// Kernel thread ids: the same number ps, /proc and gdb show for a thread.
#ifndef ORX_THREAD_ID_H
#define ORX_THREAD_ID_H

// The calling thread's kernel id (gettid); never 0, so 0 can mean "no thread yet".
unsigned long OrxGetCurrentThreadId();

#endif
