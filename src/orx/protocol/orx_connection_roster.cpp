/*
 * Keeps, for each local port, a list of pending sockets in order of arrival and shuts down the
 * oldest when a new one would exceed the limit. Admit appends an entry and returns its ticket;
 * Leave uses the ticket to unlink that entry. Both indexes change together under one mutex, which
 * also covers the shutdown call, so an owner that leaves before closing cannot free the socket
 * number during an eviction.
 */
#include "orx/protocol/orx_connection_roster.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <list>
#include <mutex>
#include <unordered_map>

#include "orx/log/orx_log.h"
#include "orx/log/orx_log_rate.h"
#include "orx/protocol/orx_peer_limits.h"

namespace {

struct CEntry {
    uint64_t ticket;
    int socket;
    uint16_t port;
};

// Oldest first per port; tickets find their entries.
struct CRosters {
    std::mutex mutex;
    std::unordered_map<uint16_t, std::list<CEntry>> byPort;
    // List iterators stay valid while other entries come and go, so Leave can erase from the
    // middle without a search.
    std::unordered_map<uint64_t, std::list<CEntry>::iterator> byTicket;
    uint64_t nextTicket = 0;
    uint64_t evicted = 0;
};

// Never destroyed: reactor threads may still leave while statics are torn down.
CRosters &Rosters()
{
    static CRosters *r = new CRosters;
    return *r;
}

int LocalPort(int socket)
{
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(socket, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return -1;
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in *>(&a)->sin_port);
    if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6 *>(&a)->sin6_port);
    return -1;
}

COrxLogRateLimit g_evictLines;

} // namespace

uint64_t COrxConnectionRoster::Admit(int socket)
{
    const int port = LocalPort(socket);
    if (port < 0)
        return 0;
    // Read before the lock, so a first read of the parameter table does not hold up other roster
    // calls.
    const size_t cap = COrxPeerLimits::MaxPendingConnections();
    CRosters &r = Rosters();
    uint64_t evictedNow = 0;
    uint64_t ticket;
    {
        std::lock_guard<std::mutex> g(r.mutex);
        std::list<CEntry> &list = r.byPort[static_cast<uint16_t>(port)];
        // A limit lowered at run time can evict several: with 4 pending and a limit of 2, three go
        // and the new one makes 2.
        while (list.size() >= cap && !list.empty()) {
            CEntry &oldest = list.front();
            // The owner still holds the socket open (it leaves the roster before closing).
            ::shutdown(oldest.socket, SHUT_RDWR);
            r.byTicket.erase(oldest.ticket);
            list.pop_front();
            ++r.evicted;
            ++evictedNow;
        }
        ticket = ++r.nextTicket;
        list.push_back(CEntry{ticket, socket, static_cast<uint16_t>(port)});
        r.byTicket[ticket] = std::prev(list.end());
    }
    uint64_t suppressed = 0;
    if (evictedNow && g_evictLines.Admit(OrxLogNowMs(), suppressed))
        ORX_LOG_WARNING("port %d is full of connections without a head; the oldest was closed (%llu more since the "
                        "last such line).",
                        port, static_cast<unsigned long long>(suppressed));
    return ticket;
}

void COrxConnectionRoster::Leave(uint64_t ticket)
{
    if (!ticket)
        return;
    CRosters &r = Rosters();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.byTicket.find(ticket);
    // An evicted connection's ticket is already gone, so its owner's later Leave does nothing.
    if (it == r.byTicket.end())
        return;
    // The list entry goes first because its iterator is read from the ticket's record.
    r.byPort[it->second->port].erase(it->second);
    r.byTicket.erase(it);
}

size_t COrxConnectionRoster::PendingOn(uint16_t port)
{
    CRosters &r = Rosters();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.byPort.find(port);
    return it == r.byPort.end() ? 0 : it->second.size();
}

uint64_t COrxConnectionRoster::Evicted()
{
    CRosters &r = Rosters();
    std::lock_guard<std::mutex> g(r.mutex);
    return r.evicted;
}
