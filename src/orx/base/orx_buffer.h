// A view of bytes owned by someone else: not NUL-terminated, valid only as long
// as its owner keeps them.
#ifndef ORX_BASE_ORX_BUFFER_H_
#define ORX_BASE_ORX_BUFFER_H_

#include "orx/base/orx_export.h"

#include <cstdint>

namespace ORX {

struct ORX_API COrxBuffer {
    const char *m_pBuf = nullptr;
    uint32_t m_nLen = 0;

    COrxBuffer() = default;
    COrxBuffer(const char *buf, uint32_t len) : m_pBuf(buf), m_nLen(len) {}
};

} // namespace ORX

#endif
