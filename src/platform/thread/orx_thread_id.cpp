#include "platform/thread/orx_thread_id.h"

#include <sys/syscall.h>
#include <unistd.h>

unsigned long OrxGetCurrentThreadId()
{
    // Not cached: a child made by fork keeps the parent's thread-locals but not its ids.
    return static_cast<unsigned long>(::syscall(SYS_gettid));
}
