// COrxConnectionRoster: the accepted connections of each listener (found by the socket's
// local port) that have not yet delivered their first head or shake-hand. A listener holds at
// most COrxPeerLimits::MaxPendingConnections() of them: admitting one more shuts the oldest
// down (shutdown(2) on its socket, so its own reactor sees the close and releases it on its
// own thread). Idle and slow sockets thus cannot lock a listener out, and what they hold is
// bounded.
//
// Each admitted connection gets a ticket; Passed (head or shake-hand done) and Leave (the
// socket is about to be closed or handed on) take it off. The owner calls one of them before
// it closes the socket, so the roster never shuts a socket number that was reused.
//
// Threads: any; one mutex guards all rosters.
#ifndef ORX_PROTOCOL_ORX_CONNECTION_ROSTER_H_
#define ORX_PROTOCOL_ORX_CONNECTION_ROSTER_H_

#include <cstddef>
#include <cstdint>

#include "orx/base/orx_export.h"

class ORX_API COrxConnectionRoster {
public:
    // Enters the socket; shuts down the oldest pending one of the same listener when full.
    // The ticket (never 0), or 0 when the socket's port cannot be read (not entered).
    static uint64_t Admit(int socket);
    // The connection left the pending state or closes: off the roster. 0 is ignored.
    static void Leave(uint64_t ticket);
    static void Passed(uint64_t ticket) { Leave(ticket); }
    // Pending connections of the listener on that local port.
    static size_t PendingOn(uint16_t port);
    // Connections shut down because their listener was full, since the process started.
    static uint64_t Evicted();
};

#endif
