// The process clock behind log time stamps, log rotation and the tasks' cached time.
// Tests install a clock of their own so that time-driven behaviour needs no waiting.
#ifndef ORX_BASE_ORX_CLOCK_H_
#define ORX_BASE_ORX_CLOCK_H_

#include "orx/base/orx_export.h"

#include <cstdint>

typedef int64_t (*OrxClockFn)();

// Seconds since 1970-01-01 00:00:00 UTC from the installed clock (the system's by default).
ORX_API int64_t OrxNow();

// Installs fn (null restores the system clock); returns the clock it replaces.
ORX_API OrxClockFn OrxSetClock(OrxClockFn fn);

#endif
