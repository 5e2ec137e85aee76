// The kind of one H.264 or HEVC access unit in Annex B form (each unit led by 00 00 01 or
// 00 00 00 01), read from all the units before its first slice: encoders and cameras lead key
// frames with SEI units, delimiters and parameter sets in any order (x264 writes SEI, SPS, PPS,
// IDR), so the first unit alone does not tell. The splicers, the transport-stream path and the
// pass-through encoder hand this kind on; whoever waits for a key frame takes 1 and 2.
//
//   FRAME_KIND_PARAMETER_SETS (2): a sequence parameter set (HEVC: a video parameter set) comes
//       before the first slice;
//   FRAME_KIND_INTRA (1): else the first slice is an I or SI slice (an IDR picture's always is;
//       HEVC: an IRAP picture, unit types 16 to 23);
//   FRAME_KIND_OTHER (3): anything else, also whatever is too short or malformed to tell.
//
// Outside input: no byte outside [data, data + length) is read, and at most 60 bytes of a slice
// header. No allocation, no logging; any thread.
#ifndef QVF_LIB_COMMON_FRAME_KIND_H_
#define QVF_LIB_COMMON_FRAME_KIND_H_

#include <cstddef>
#include <cstdint>

#include "qvf/lib/common/common_export.h"

namespace framekind {

enum : uint32_t { FRAME_KIND_INTRA = 1, FRAME_KIND_PARAMETER_SETS = 2, FRAME_KIND_OTHER = 3 };

QVF_COMMON_API uint32_t H264FrameKind(const uint8_t *data, size_t length);
QVF_COMMON_API uint32_t HevcFrameKind(const uint8_t *data, size_t length);

// Whether the kind is one a decoder can start from.
inline bool IsKeyKind(uint32_t kind) { return kind == FRAME_KIND_INTRA || kind == FRAME_KIND_PARAMETER_SETS; }

}  // namespace framekind

#endif  // QVF_LIB_COMMON_FRAME_KIND_H_
