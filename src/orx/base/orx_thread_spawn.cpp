/*
 * Starts a detached thread through pthread attributes; the first step that fails skips those after
 * it and supplies the returned error number.
 */
#include "orx/base/orx_thread_spawn.h"

#include <pthread.h>

int OrxSpawnDetachedThread(void *(*fn)(void *), void *arg, size_t stackSize)
{
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0)
        return rc;
    rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (rc == 0 && stackSize != 0)
        rc = pthread_attr_setstacksize(&attr, stackSize);
    pthread_t thread;
    if (rc == 0)
        rc = pthread_create(&thread, &attr, fn, arg);
    // Reached on failure too, once the attributes were initialized.
    pthread_attr_destroy(&attr);
    return rc;
}
