#include "platform/event/orx_event.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <new>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

struct OrxEventObject {
    int fd;
    bool manual;
    // Set after every write to fd, cleared by a reset before it reads: a reset that finds it
    // clear has nothing to read (a set whose write is still under way counts as coming after
    // the reset, so the event is then left signalled).
    std::atomic<bool> written;
    // Watched by edge: written is the state (see OrxWatchEventByEdge).
    bool edge;
};

namespace {

// Takes the signal of an auto-reset event. False when another waiter got it first.
bool Consume(ORX_EVENT event)
{
    uint64_t value = 0;
    for (;;) {
        ssize_t n = ::read(event->fd, &value, sizeof value);
        if (n == static_cast<ssize_t>(sizeof value))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

int64_t NowMs()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Milliseconds left of a wait that began at start; -1 stays unlimited.
int Remaining(int timeout_ms, int64_t start)
{
    if (timeout_ms < 0)
        return -1;
    int64_t left = timeout_ms - (NowMs() - start);
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

ORX_EVENT OrxCreateEvent(bool manual_reset, bool initially_signalled)
{
    int fd = ::eventfd(initially_signalled ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        return nullptr;
    OrxEventObject *event = new (std::nothrow) OrxEventObject;
    if (!event) {
        ::close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    event->fd = fd;
    event->manual = manual_reset;
    event->written.store(initially_signalled, std::memory_order_relaxed);
    event->edge = false;
    return event;
}

int OrxCloseEvent(ORX_EVENT event)
{
    if (!event)
        return 0;
    int rc = ::close(event->fd);
    delete event;
    return rc == 0 ? 0 : -1;
}

int OrxSetEvent(ORX_EVENT event)
{
    if (!event) {
        errno = EINVAL;
        return -1;
    }
    if (event->edge && event->written.exchange(true, std::memory_order_seq_cst))
        return 0;  // signalled already: its watcher was woken by the write that made it so
    const uint64_t one = 1;
    for (;;) {
        ssize_t n = ::write(event->fd, &one, sizeof one);
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN: the counter is at its ceiling, which still reads as signalled.
        if (n == static_cast<ssize_t>(sizeof one) || (n < 0 && errno == EAGAIN)) {
            // (An edge-watched event set its state before the write: storing it again here
            // could undo a reset made by the woken watcher meanwhile.)
            if (!event->edge)
                event->written.store(true, std::memory_order_seq_cst);
            return 0;
        }
        return -1;
    }
}

int OrxResetEvent(ORX_EVENT event)
{
    if (!event) {
        errno = EINVAL;
        return -1;
    }
    // Most resets find nothing set (a reactor resets after every socket event): no read then.
    if (!event->written.exchange(false, std::memory_order_seq_cst) || event->edge)
        return 0;
    uint64_t value = 0;
    for (;;) {
        ssize_t n = ::read(event->fd, &value, sizeof value);
        if (n == static_cast<ssize_t>(sizeof value) || (n < 0 && errno == EAGAIN))
            return 0;
        if (n < 0 && errno == EINTR)
            continue;
        return -1;
    }
}

int OrxEventFd(ORX_EVENT event)
{
    return event ? event->fd : -1;
}

int OrxWatchEventByEdge(ORX_EVENT event)
{
    if (!event || !event->manual) {
        errno = EINVAL;
        return -1;
    }
    event->edge = true;
    return 0;
}

bool OrxIsEventSignalled(ORX_EVENT event)
{
    return event && event->edge && event->written.load(std::memory_order_seq_cst);
}

bool OrxIsManualResetEvent(ORX_EVENT event)
{
    return event && event->manual;
}

int OrxWaitForEvent(ORX_EVENT event, int timeout_ms)
{
    int rc = OrxWaitForEvents(&event, 1, timeout_ms);
    return rc >= 0 ? 0 : rc;
}

int OrxWaitForEvents(const ORX_EVENT *events, unsigned count, int timeout_ms)
{
    if (!events || count == 0 || count > ORX_MAX_WAIT_EVENTS) {
        errno = EINVAL;
        return ORX_WAIT_FAILED;
    }
    pollfd fds[ORX_MAX_WAIT_EVENTS];
    for (unsigned i = 0; i < count; ++i) {
        if (!events[i]) {
            errno = EINVAL;
            return ORX_WAIT_FAILED;
        }
        fds[i].fd = events[i]->fd;
        fds[i].events = POLLIN;
        fds[i].revents = 0;
    }
    const int64_t start = NowMs();
    for (;;) {
        int n = ::poll(fds, count, Remaining(timeout_ms, start));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ORX_WAIT_FAILED;
        }
        if (n == 0)
            return ORX_WAIT_TIMEOUT;
        for (unsigned i = 0; i < count; ++i) {
            if (fds[i].revents & (POLLERR | POLLNVAL)) {
                errno = EBADF;
                return ORX_WAIT_FAILED;
            }
            if (!(fds[i].revents & POLLIN))
                continue;
            if (events[i]->edge) {
                if (events[i]->written.load(std::memory_order_seq_cst))
                    return static_cast<int>(i);
                Consume(events[i]);  // a wake-up left from before a reset
                if (events[i]->written.load(std::memory_order_seq_cst))
                    return static_cast<int>(i);
                continue;
            }
            if (events[i]->manual || Consume(events[i]))
                return static_cast<int>(i);
        }
        // Every auto-reset event that looked signalled went to another waiter.
        if (timeout_ms >= 0 && Remaining(timeout_ms, start) == 0)
            return ORX_WAIT_TIMEOUT;
    }
}
