// Event objects and socket event selection in the shape of Winsock 2, built on the eventfd
// events of orx_event.h, one lasting epoll set per waiting thread and an edge-triggered epoll
// per socket selected for writing or connecting.
//
// An event object is a manual-reset ORX_EVENT: WSASetEvent signals it, WSAResetEvent
// clears it. WSAEventSelect ties a socket's network events to an event object; the events are
// found and recorded while a thread waits on the object in WaitForMultipleObjectsEx, which
// signals the object; WSAEnumNetworkEvents hands the recorded events out and resets the object.
//
// Recording follows Winsock:
//  - FD_READ and FD_ACCEPT are recorded while data or a connection waits (a handler that reads
//    only part of the data is told again, as after recv on Windows);
//  - FD_WRITE is recorded once when the socket is writable at selection time and again only
//    after the socket ran out of send room (a send would block) and room came back;
//  - FD_CONNECT is recorded once, when a pending connect completes or fails;
//  - FD_CLOSE is recorded once, when the peer closes or the connection breaks.
// Error codes in WSANETWORKEVENTS are errno values.
//
// The socket side of an event object belongs to the thread that waits on it; WSASetEvent and
// WSAResetEvent may be called from any thread. A selection made on another thread takes effect
// when the waiting thread next looks (after its current wait ends).
#ifndef PLATFORM_WSA_EVENT_WSA_EVENT_H_
#define PLATFORM_WSA_EVENT_WSA_EVENT_H_

#include "platform/event/orx_event.h"

struct orx_wsa_event;
typedef orx_wsa_event *WSAEVENT;

#define WSA_INVALID_EVENT (static_cast<WSAEVENT>(nullptr))

#ifndef FD_READ
#define FD_READ_BIT 0
#define FD_WRITE_BIT 1
#define FD_OOB_BIT 2
#define FD_ACCEPT_BIT 3
#define FD_CONNECT_BIT 4
#define FD_CLOSE_BIT 5
#define FD_MAX_EVENTS 10
#define FD_READ (1 << FD_READ_BIT)
#define FD_WRITE (1 << FD_WRITE_BIT)
#define FD_OOB (1 << FD_OOB_BIT)
#define FD_ACCEPT (1 << FD_ACCEPT_BIT)
#define FD_CONNECT (1 << FD_CONNECT_BIT)
#define FD_CLOSE (1 << FD_CLOSE_BIT)
#endif

#ifndef WAIT_OBJECT_0
#define WAIT_OBJECT_0 0UL
#define WAIT_TIMEOUT 258UL
#define WAIT_FAILED 0xFFFFFFFFUL
#define INFINITE 0xFFFFFFFFUL
#endif
// The most objects one wait covers on Windows (ACE defines MAXIMUM_WAIT_OBJECTS as 0 off
// Windows). This layer waits with epoll, which has no such limit: a wait takes any count up to
// WSA_WAIT_EVENTS_LIMIT, so a reactor is not shut by a few dozen idle sockets.
#define WSA_MAXIMUM_WAIT_EVENTS 64
#define WSA_WAIT_EVENTS_LIMIT (1UL << 20)

#ifndef SOCKET_ERROR
#define SOCKET_ERROR (-1)
#endif

struct WSANETWORKEVENTS {
    long lNetworkEvents;
    int iErrorCode[FD_MAX_EVENTS];
};
typedef WSANETWORKEVENTS *LPWSANETWORKEVENTS;

// A new, not signalled event object; WSA_INVALID_EVENT (errno set) when none can be made.
WSAEVENT WSACreateEvent();
// Closes the object and drops the socket selections tied to it. false for a null object.
bool WSACloseEvent(WSAEVENT hEvent);
bool WSASetEvent(WSAEVENT hEvent);
// The manual-reset event object under hEvent (for queues that signal it); null for null.
ORX_EVENT WSAGetEventObject(WSAEVENT hEvent);
bool WSAResetEvent(WSAEVENT hEvent);

// Ties socket s to hEvent for the given FD_* events (0 drops the tie) and makes the socket
// non-blocking. A socket is tied to at most one event object; selecting it again moves it.
// 0, or SOCKET_ERROR with errno set.
int WSAEventSelect(int s, WSAEVENT hEvent, long lNetworkEvents);

// Hands out and clears the events recorded for s; resets hEvent when it is not null.
// 0, or SOCKET_ERROR with errno set (EINVAL when s is not selected on hEvent).
int WSAEnumNetworkEvents(int s, WSAEVENT hEvent, LPWSANETWORKEVENTS lpNetworkEvents);

// Waits until one of nCount objects (1 to WSA_WAIT_EVENTS_LIMIT) is signalled and returns WAIT_OBJECT_0 plus the
// lowest index signalled, WAIT_TIMEOUT after dwMilliseconds (INFINITE waits without limit), or
// WAIT_FAILED with errno set. Waiting for all objects is not offered (WAIT_FAILED, EINVAL);
// bAlertable has no effect. Interrupted waits are resumed.
unsigned long WaitForMultipleObjectsEx(unsigned long nCount, const WSAEVENT *lpHandles, bool bWaitAll,
                                       unsigned long dwMilliseconds, bool bAlertable);

inline bool SetEvent(WSAEVENT hEvent) { return WSASetEvent(hEvent); }
inline bool ResetEvent(WSAEVENT hEvent) { return WSAResetEvent(hEvent); }

// The last socket error: errno.
int WSAGetLastError();

#endif
