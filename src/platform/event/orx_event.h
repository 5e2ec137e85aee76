// Event objects on eventfd. A manual-reset event stays signalled until it is reset and
// wakes every waiter; an auto-reset event wakes one waiter and resets itself. Every event
// has a file descriptor that polls readable while it is signalled, so a reactor can wait
// on events and sockets in one poll().
#ifndef PLATFORM_EVENT_ORX_EVENT_H_
#define PLATFORM_EVENT_ORX_EVENT_H_

struct OrxEventObject;
typedef OrxEventObject *ORX_EVENT;

// Results of the waits besides the index of a signalled event.
enum { ORX_WAIT_FAILED = -1, ORX_WAIT_TIMEOUT = -2 };

// Makes an event; null (errno set) when no descriptor can be had.
ORX_EVENT OrxCreateEvent(bool manual_reset, bool initially_signalled);
// Closes the event; null is allowed. No thread may wait on it any more.
int OrxCloseEvent(ORX_EVENT event);

// 0 on success, -1 with errno set.
int OrxSetEvent(ORX_EVENT event);
int OrxResetEvent(ORX_EVENT event);

// The descriptor to poll for POLLIN; -1 for null. Reading it is the event's business.
int OrxEventFd(ORX_EVENT event);

// For a manual-reset event whose descriptor is watched edge-triggered (an epoll set with
// EPOLLET): from now on the event's state is kept in memory, a set writes the descriptor only
// when the event was not signalled (to wake the watcher) and a reset does not read it. Its
// descriptor may then poll readable while the event is reset: ask OrxIsEventSignalled.
// Call before the event is shared. 0, or -1 (EINVAL) for null or an auto-reset event.
int OrxWatchEventByEdge(ORX_EVENT event);
// Whether the event is signalled, for an event watched by edge (false for others and null).
bool OrxIsEventSignalled(ORX_EVENT event);
bool OrxIsManualResetEvent(ORX_EVENT event);

// Waits until the event is signalled (an auto-reset event is reset by the wait) or
// timeout_ms passes (-1: no limit). 0 when signalled, ORX_WAIT_TIMEOUT, or ORX_WAIT_FAILED.
int OrxWaitForEvent(ORX_EVENT event, int timeout_ms);

// Waits for any of count events (at most 64). Returns the lowest index that is signalled
// (resetting it when it is auto-reset), ORX_WAIT_TIMEOUT, or ORX_WAIT_FAILED (errno set).
int OrxWaitForEvents(const ORX_EVENT *events, unsigned count, int timeout_ms);

// The most events one wait covers.
enum { ORX_MAX_WAIT_EVENTS = 64 };

#endif
