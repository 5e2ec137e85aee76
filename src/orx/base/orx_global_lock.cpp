#include "orx/base/orx_global_lock.h"

#include <ace/Thread_Mutex.h>

namespace {

ACE_Thread_Mutex &GlobalMutex()
{
    // Made on first use and never destroyed: threads may still create singletons while
    // the process runs its static destructors.
    static ACE_Thread_Mutex *mutex = new ACE_Thread_Mutex;
    return *mutex;
}

} // namespace

void Lock()
{
    GlobalMutex().acquire();
}

void UnLock()
{
    GlobalMutex().release();
}
