// UDP port pairs for RTP over UDP: AllocUdp binds two datagram sockets on one local address,
// RTP on an even port and RTCP on the port after it, walking a port range round-robin and
// skipping ports that are taken. The caller owns both sockets and closes them.
//
// CPortManager is one object per process, made on first use under the platform's global
// lock; AllocUdp may be called from any thread.
#ifndef QVF_LIB_PORTALLOC_PORTALLOC_H_
#define QVF_LIB_PORTALLOC_PORTALLOC_H_

#include <ace/config-lite.h>

#include <mutex>

#include "orx/base/orx_string.h"

class CPortManager {
public:
    // The first and last RTP port of the default range.
    static const unsigned short kFirstPort = 20000;
    static const unsigned short kLastPort = 59998;

    static CPortManager *Instance();

    // 0 with both sockets bound on localIp (numeric IPv4 or IPv6 text), RTP first. The flag is
    // accepted for the callers' sake and changes nothing. -1, both handles invalid, when the
    // address is not numeric or no pair of the range is free.
    int AllocUdp(ACE_HANDLE &rtpSocket, unsigned short &rtpPort, ACE_HANDLE &rtcpSocket,
                 unsigned short &rtcpPort, const COrxString &localIp, bool flag);

    // Narrows the range (even first port, last >= first); the walk restarts at first.
    void SetPortRange(unsigned short first, unsigned short last);

private:
    CPortManager();
    CPortManager(const CPortManager &) = delete;
    CPortManager &operator=(const CPortManager &) = delete;

    std::mutex m_mutex;
    unsigned short m_nFirst; // guarded by m_mutex
    unsigned short m_nLast;  // guarded by m_mutex
    unsigned short m_nNext;  // guarded by m_mutex
};

#endif // QVF_LIB_PORTALLOC_PORTALLOC_H_
