// The protocol layer's socket address: IPv4 address text and port.
#ifndef ORX_PROTOCOL_ORX_IP_ADDR_H_
#define ORX_PROTOCOL_ORX_IP_ADDR_H_

#include "orx/base/orx_export.h"

#include <cstdint>
#include <cstring>

#include "orx/base/orx_string.h"

namespace PROT_COMM {

class ORX_API COrxIpAddr {
public:
    COrxIpAddr() : m_nPort(0) {}
    COrxIpAddr(const char *addr, uint16_t port) : m_strAddr(addr), m_nPort(port) {}
    COrxIpAddr(const COrxString &addr, uint16_t port) : m_strAddr(addr), m_nPort(port) {}
    COrxIpAddr(const COrxIpAddr &other) = default;
    COrxIpAddr &operator=(const COrxIpAddr &other) = default;

    const COrxString &GetAddr() const { return m_strAddr; }
    uint16_t GetPort() const { return m_nPort; }
    void SetAddr(const char *addr) { m_strAddr = addr; }
    void SetPort(uint16_t port) { m_nPort = port; }

    // Equal when the ports and the texts (same length, same bytes) are equal.
    bool operator==(const COrxIpAddr &other) const
    {
        return m_nPort == other.m_nPort && m_strAddr.length() == other.m_strAddr.length() &&
               std::memcmp(m_strAddr.c_str(), other.m_strAddr.c_str(), m_strAddr.length()) == 0;
    }
    bool operator!=(const COrxIpAddr &other) const { return !(*this == other); }
    // Ordered by port, then by text.
    bool operator<(const COrxIpAddr &other) const
    {
        if (m_nPort != other.m_nPort)
            return m_nPort < other.m_nPort;
        return m_strAddr < other.m_strAddr;
    }

    // Hash of the text with the port's decimal digits appended; defined with the common
    // functions (orx_comm_func).
    unsigned int hash() const;

    COrxString m_strAddr;
    uint16_t m_nPort;
};

} // namespace PROT_COMM

#endif
