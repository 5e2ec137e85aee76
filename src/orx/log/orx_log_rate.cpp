#include "orx/log/orx_log_rate.h"

#include <netinet/in.h>
#include <sys/socket.h>


namespace {

// The socket the thread handles now, and its peer once read.
thread_local int t_nSocket = -1;
thread_local uint32_t t_nPeer = 0;
thread_local bool t_bPeerRead = false;

uint32_t PeerOf(int socket)
{
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (socket < 0 || ::getpeername(socket, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return 0;
    if (a.ss_family == AF_INET)
        return ntohl(reinterpret_cast<const sockaddr_in *>(&a)->sin_addr.s_addr);
    if (a.ss_family == AF_INET6) {
        // FNV-1a of the address: a name for the limiter, not an address to show.
        const uint8_t *b = reinterpret_cast<const sockaddr_in6 *>(&a)->sin6_addr.s6_addr;
        uint32_t h = 2166136261u;
        for (int i = 0; i < 16; ++i)
            h = (h ^ b[i]) * 16777619u;
        return h ? h : 1;
    }
    return 0;
}

} // namespace

uint32_t OrxLogCurrentPeer()
{
    if (!t_bPeerRead) {
        t_nPeer = PeerOf(t_nSocket);
        t_bPeerRead = true;
    }
    return t_nPeer;
}

COrxLogPeerScope::COrxLogPeerScope(int socket)
    : m_nSavedSocket(t_nSocket), m_nSavedPeer(t_nPeer), m_bSavedRead(t_bPeerRead)
{
    t_nSocket = socket;
    t_nPeer = 0;
    t_bPeerRead = socket < 0;
}

COrxLogPeerScope::~COrxLogPeerScope()
{
    t_nSocket = m_nSavedSocket;
    t_nPeer = m_nSavedPeer;
    t_bPeerRead = m_bSavedRead;
}
