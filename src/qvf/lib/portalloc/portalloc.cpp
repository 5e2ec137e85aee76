/*
 * Finds free UDP port pairs by trying to bind them. Instance makes the one manager on first use,
 * and AllocUdp turns the address text into a socket address, then walks the range from m_nNext
 * until BindUdp succeeds for both ports of a pair. The range and the walk position are shared by
 * all callers and change only under m_mutex.
 */
#include "qvf/lib/portalloc/portalloc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "orx/base/orx_global_lock.h"
#include "orx/log/orx_log.h"

namespace {

std::atomic<CPortManager *> g_portManager{nullptr};

struct LocalAddress {
    sockaddr_storage storage;
    socklen_t length;
    int family;
};

bool ReadAddress(const COrxString &ip, LocalAddress &out)
{
    // Zeroed so that the fields not set below, the port among them, start at 0.
    std::memset(&out, 0, sizeof out);
    sockaddr_in *v4 = reinterpret_cast<sockaddr_in *>(&out.storage);
    sockaddr_in6 *v6 = reinterpret_cast<sockaddr_in6 *>(&out.storage);
    if (inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        out.length = sizeof *v4;
    } else if (inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        out.length = sizeof *v6;
    } else {
        return false;
    }
    out.family = out.storage.ss_family;
    return true;
}

// A datagram socket bound to the address and port; -1 when the port is taken.
int BindUdp(LocalAddress addr, unsigned short port)
{
    if (addr.family == AF_INET)
        reinterpret_cast<sockaddr_in *>(&addr.storage)->sin_port = htons(port);
    else
        reinterpret_cast<sockaddr_in6 *>(&addr.storage)->sin6_port = htons(port);
    int fd = ::socket(addr.family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Any failure counts as a taken port, also an address this host does not have, and sends
    // AllocUdp on to the next pair.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr.storage), addr.length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

CPortManager::CPortManager() : m_nFirst(kFirstPort), m_nLast(kLastPort), m_nNext(kFirstPort) {}

CPortManager *CPortManager::Instance()
{
    // The acquire load pairs with the release store below: a thread that sees the pointer also
    // sees the finished object.
    CPortManager *p = g_portManager.load(std::memory_order_acquire);
    if (p)
        return p;
    Lock();
    // Looked up again, because another thread may have made the object while this one waited for
    // the lock.
    p = g_portManager.load(std::memory_order_relaxed);
    if (!p) {
        p = new CPortManager();
        g_portManager.store(p, std::memory_order_release);
    }
    UnLock();
    return p;
}

void CPortManager::SetPortRange(unsigned short first, unsigned short last)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Both ends are cut to even numbers: 30001 to 30101 becomes 30000 to 30100.
    m_nFirst = static_cast<unsigned short>(first & ~1u);
    m_nLast = last < m_nFirst ? m_nFirst : static_cast<unsigned short>(last & ~1u);
    if (m_nLast == 65534)
        m_nLast = 65532; // the RTCP port must exist
    m_nNext = m_nFirst;
}

int CPortManager::AllocUdp(ACE_HANDLE &rtpSocket, unsigned short &rtpPort, ACE_HANDLE &rtcpSocket,
                           unsigned short &rtcpPort, const COrxString &localIp, bool)
{
    rtpSocket = ACE_INVALID_HANDLE;
    rtcpSocket = ACE_INVALID_HANDLE;
    LocalAddress addr;
    if (!ReadAddress(localIp, addr)) {
        ORX_LOG_ERROR("AllocUdp: local address is not numeric");
        return -1;
    }
    std::lock_guard<std::mutex> g(m_mutex);
    // Bounds the walk to one try per pair; the default range has (59998 - 20000) / 2 + 1 = 20000.
    const unsigned pairs = (m_nLast - m_nFirst) / 2u + 1u;
    for (unsigned tried = 0; tried < pairs; ++tried) {
        unsigned short port = m_nNext;
        // Moves on before the bind, so success and failure both advance the walk and a port just
        // released is not the next one handed out. After 59998 it wraps to 20000.
        m_nNext = port >= m_nLast ? m_nFirst : static_cast<unsigned short>(port + 2);
        int rtp = BindUdp(addr, port);
        if (rtp < 0)
            continue;
        int rtcp = BindUdp(addr, static_cast<unsigned short>(port + 1));
        // A pair counts only as a whole, so the RTP socket is closed again to free its port.
        if (rtcp < 0) {
            ::close(rtp);
            continue;
        }
        rtpSocket = rtp;
        rtcpSocket = rtcp;
        rtpPort = port;
        rtcpPort = static_cast<unsigned short>(port + 1);
        return 0;
    }
    ORX_LOG_ERROR("AllocUdp: no free port pair in %u-%u on %s", m_nFirst, m_nLast + 1u,
                  localIp.c_str());
    return -1;
}
