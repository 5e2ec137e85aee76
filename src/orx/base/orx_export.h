// The export face of orxcore: ORX_API marks what plug-ins, the SDK and the other
// deliverables call; everything else of the library stays internal to it.
#ifndef ORX_BASE_ORX_EXPORT_H_
#define ORX_BASE_ORX_EXPORT_H_

#define ORX_API __attribute__((visibility("default")))

#endif // ORX_BASE_ORX_EXPORT_H_
