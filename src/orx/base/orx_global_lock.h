// The process's singleton mutex: held only around the lazy creation of the process-wide
// singletons (log daemon, dispatcher, configuration, synchronous-message registry) and
// around other deliverables' own dispatcher lookups.
#ifndef ORX_BASE_ORX_GLOBAL_LOCK_H_
#define ORX_BASE_ORX_GLOBAL_LOCK_H_

#include "orx/base/orx_export.h"

ORX_API void Lock();
ORX_API void UnLock();

#endif
