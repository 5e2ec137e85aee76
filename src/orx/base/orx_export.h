// The export face of orxcore: ORX_API marks what plug-ins, the SDK and the other
// deliverables call; everything else of the library stays internal to it (orxcore builds
// with -fvisibility=hidden).
//
// orx/base/ holds what every other part of orxcore stands on: strings, buffers, the clock,
// the global lock, pooled memory, charsets, thread spawn, sockets, the node state and this face.
#ifndef ORX_BASE_ORX_EXPORT_H_
#define ORX_BASE_ORX_EXPORT_H_

#define ORX_API __attribute__((visibility("default")))

#endif // ORX_BASE_ORX_EXPORT_H_
