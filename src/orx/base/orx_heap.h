// Giving freed memory back to the system after a burst. glibc keeps what a burst of
// connections freed in its arenas (a thread's arena is trimmed only from its top), so a node
// that served a flood would keep the flood's resident size for good. Code that frees objects
// in bulk notes each release; once enough have been noted, and at most once a second, the
// heap's free pages go back (malloc_trim). OrxHeapTrimNoted gives back what is left noted
// (the monitor's check calls it), so the last releases of a burst are not kept either.
//
// Threads: any.
#ifndef ORX_BASE_ORX_HEAP_H_
#define ORX_BASE_ORX_HEAP_H_

#include <cstdint>

#include "orx/base/orx_export.h"

// One object of a burst was freed: may give the heap back at once (on this thread).
ORX_API void OrxHeapNoteRelease();
// Gives the heap back if any release was noted since the last time. True when it trimmed.
ORX_API bool OrxHeapTrimNoted();
// Trims done since the process started (for tests and status).
ORX_API uint64_t OrxHeapTrimCount();

#endif
