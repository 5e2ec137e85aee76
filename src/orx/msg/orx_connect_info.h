// The record of one long connection between two nodes, carried by the connect (17) and
// disconnect (18) notices. Each receiving task gets its own heap copy (ORX::OrxClone) and
// frees it with ORX::OrxFreeMsg.
#ifndef ORX_MSG_ORX_CONNECT_INFO_H_
#define ORX_MSG_ORX_CONNECT_INFO_H_

#include "orx/base/orx_export.h"

#include <cstdint>

#include "orx/base/orx_string.h"

class ORX_API COrxConnectInfo {
public:
    COrxConnectInfo()
        : m_nLocalPort(0), m_nLocalNodeType(0), m_nLocalNodeID(0),
          m_nRemotePort(0), m_nRemoteNodeType(0), m_nRemoteNodeID(0)
    {
    }
    COrxConnectInfo(const COrxConnectInfo &other) = default;
    COrxConnectInfo &operator=(const COrxConnectInfo &other) = default;
    ~COrxConnectInfo() = default;

    COrxString m_strLocalAddr;
    uint16_t m_nLocalPort;
    int16_t m_nLocalNodeType;
    int16_t m_nLocalNodeID;
    COrxString m_strRemoteAddr;
    uint16_t m_nRemotePort;
    int16_t m_nRemoteNodeType;
    int16_t m_nRemoteNodeID;
};

namespace ORX {

// A heap copy made by the copy constructor; null when no memory can be had (or for null).
ORX_API COrxConnectInfo *OrxClone(const COrxConnectInfo *info);
// Destroys and frees a copy made by OrxClone and nulls the pointer; null is allowed.
ORX_API void OrxFreeMsg(COrxConnectInfo *&info);

} // namespace ORX

#endif
