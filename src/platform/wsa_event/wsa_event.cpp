#include "platform/wsa_event/wsa_event.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One socket's selection: what it asked for, what has been recorded and what has been seen.
struct SockSel {
    int fd = -1;
    orx_wsa_event *owner = nullptr;
    long mask = 0;
    long pending = 0;
    int errors[FD_MAX_EVENTS] = {};
    // Edge-triggered EPOLLOUT watch: write and connect are told once per edge, like Winsock.
    int wepfd = -1;
    bool stream = true;
    bool eof = false;           // the peer closed or the connection broke: no more read polling
    bool closeReported = false;
    bool connectReported = false;
};

} // namespace

struct orx_wsa_event {
    ORX_EVENT ev = nullptr;  // manual reset
    std::vector<SockSel *> socks;
};

namespace {

// Which event object a socket is tied to; selection moves a socket between objects. Lookups
// take it shared, so reactors on different threads do not wait for one another; selection and
// close take it exclusively. Never destroyed: waiting threads (the timer driver's among them)
// may outlive static destruction.
std::shared_mutex &SelMutex()
{
    static std::shared_mutex *m = new std::shared_mutex;
    return *m;
}

std::unordered_map<int, SockSel *> &SelByFd()
{
    static auto *map = new std::unordered_map<int, SockSel *>;
    return *map;
}

void DropSel(SockSel *s)
{
    if (s->wepfd >= 0)
        ::close(s->wepfd);
    auto &v = s->owner->socks;
    v.erase(std::remove(v.begin(), v.end(), s), v.end());
    delete s;
}

void Signal(orx_wsa_event *ev) { OrxSetEvent(ev->ev); }

void Record(SockSel *s, int bit, int err)
{
    s->pending |= 1L << bit;
    s->errors[bit] = err;
    Signal(s->owner);
}

int SocketError(int fd)
{
    int e = 0;
    socklen_t len = sizeof e;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0)
        return errno;
    return e;
}

void StopWriteWatch(SockSel *s)
{
    if (s->wepfd >= 0) {
        ::close(s->wepfd);
        s->wepfd = -1;
    }
}

// Arms the write/connect edge watch; the kernel reports a socket that is writable now at once,
// which gives the single FD_WRITE that follows every selection.
int ArmWriteWatch(SockSel *s)
{
    if (s->wepfd < 0) {
        s->wepfd = ::epoll_create1(EPOLL_CLOEXEC);
        if (s->wepfd < 0)
            return -1;
    }
    epoll_event ev{};
    ev.events = EPOLLOUT | EPOLLET;
    ev.data.fd = s->fd;
    if (::epoll_ctl(s->wepfd, EPOLL_CTL_ADD, s->fd, &ev) != 0) {
        if (errno != EEXIST || ::epoll_ctl(s->wepfd, EPOLL_CTL_MOD, s->fd, &ev) != 0)
            return -1;
    }
    return 0;
}

bool WantsWriteWatch(const SockSel *s)
{
    if (s->eof && s->closeReported && s->connectReported)
        return false;
    return (s->mask & FD_WRITE) || ((s->mask & FD_CONNECT) && !s->connectReported);
}

// Events to ask poll for on the socket itself; -1 when it must stay out of the poll set
// (its hang-up was already told and would otherwise wake every wait).
int ReadPollEvents(const SockSel *s)
{
    if (s->eof || s->fd < 0)
        return -1;
    if ((s->mask & FD_CONNECT) && !s->connectReported)
        return -1;  // a socket before or during connect reports hang-up; the edge watch tells
    if (!(s->mask & (FD_READ | FD_ACCEPT | FD_CLOSE)))
        return -1;
    int events = 0;
    if ((s->mask & (FD_READ | FD_ACCEPT)) && !(s->pending & (FD_READ | FD_ACCEPT)))
        events |= POLLIN;
    if (s->mask & FD_CLOSE)
        events |= POLLRDHUP;
    return events;
}

void HarvestWrite(SockSel *s)
{
    epoll_event ev{};
    int n = ::epoll_wait(s->wepfd, &ev, 1, 0);
    if (n != 1)
        return;
    uint32_t w = ev.events;
    if ((s->mask & FD_CONNECT) && !s->connectReported) {
        int e = SocketError(s->fd);
        if (e == 0) {
            sockaddr_storage peer;
            socklen_t len = sizeof peer;
            if (::getpeername(s->fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0)
                return;  // no connect under way yet, or still under way
        }
        s->connectReported = true;
        Record(s, FD_CONNECT_BIT, e);
        if (e != 0) {
            s->eof = true;
            s->closeReported = true;
            StopWriteWatch(s);
            return;
        }
    }
    if ((w & EPOLLOUT) && (s->mask & FD_WRITE))
        Record(s, FD_WRITE_BIT, 0);
}

void HarvestRead(SockSel *s, short revents)
{
    if (revents & POLLNVAL) {
        s->eof = true;
        if ((s->mask & FD_CLOSE) && !s->closeReported) {
            s->closeReported = true;
            Record(s, FD_CLOSE_BIT, EBADF);
        }
        return;
    }
    if (s->mask & FD_ACCEPT) {
        if (revents & POLLIN)
            Record(s, FD_ACCEPT_BIT, 0);
        if (revents & POLLERR)
            (void)SocketError(s->fd);
        return;
    }
    if (!s->stream) {
        if (revents & POLLERR)
            (void)SocketError(s->fd);  // a datagram error clears; the next recv tells it
        if ((revents & POLLIN) && (s->mask & FD_READ))
            Record(s, FD_READ_BIT, 0);
        return;
    }
    int avail = 0;
    if (::ioctl(s->fd, FIONREAD, &avail) != 0)
        avail = 0;
    if ((revents & POLLIN) && avail > 0 && (s->mask & FD_READ))
        Record(s, FD_READ_BIT, 0);
    bool hup = (revents & (POLLRDHUP | POLLHUP | POLLERR)) || ((revents & POLLIN) && avail == 0);
    if (hup) {
        s->eof = true;
        if ((s->mask & FD_CLOSE) && !s->closeReported) {
            s->closeReported = true;
            int e = 0;
            if (revents & POLLERR) {
                e = SocketError(s->fd);
                if (e == 0)
                    e = ECONNRESET;
            }
            Record(s, FD_CLOSE_BIT, e);
        }
    }
}

// Data left behind a closed peer is still offered, as recv on Windows would re-post it.
bool OfferLeftover(SockSel *s)
{
    if (!s->eof || !s->stream || !(s->mask & FD_READ) || (s->pending & FD_READ) || s->fd < 0)
        return false;
    int avail = 0;
    if (::ioctl(s->fd, FIONREAD, &avail) != 0 || avail <= 0)
        return false;
    Record(s, FD_READ_BIT, 0);
    return true;
}

} // namespace

WSAEVENT WSACreateEvent()
{
    ORX_EVENT event = OrxCreateEvent(true, false);
    if (!event)
        return WSA_INVALID_EVENT;
    auto *ev = new (std::nothrow) orx_wsa_event;
    if (!ev) {
        OrxCloseEvent(event);
        errno = ENOMEM;
        return WSA_INVALID_EVENT;
    }
    ev->ev = event;
    return ev;
}

ORX_EVENT WSAGetEventObject(WSAEVENT hEvent) { return hEvent ? hEvent->ev : nullptr; }

bool WSACloseEvent(WSAEVENT hEvent)
{
    if (!hEvent) {
        errno = EINVAL;
        return false;
    }
    {
        std::lock_guard<std::shared_mutex> g(SelMutex());
        while (!hEvent->socks.empty()) {
            SockSel *s = hEvent->socks.back();
            auto it = SelByFd().find(s->fd);
            if (it != SelByFd().end() && it->second == s)
                SelByFd().erase(it);
            DropSel(s);
        }
    }
    OrxCloseEvent(hEvent->ev);
    delete hEvent;
    return true;
}

bool WSASetEvent(WSAEVENT hEvent)
{
    if (!hEvent) {
        errno = EINVAL;
        return false;
    }
    return OrxSetEvent(hEvent->ev) == 0;
}

bool WSAResetEvent(WSAEVENT hEvent)
{
    if (!hEvent) {
        errno = EINVAL;
        return false;
    }
    return OrxResetEvent(hEvent->ev) == 0;
}

int WSAEventSelect(int s, WSAEVENT hEvent, long lNetworkEvents)
{
    if (s < 0 || !hEvent) {
        errno = s < 0 ? EBADF : EINVAL;
        return SOCKET_ERROR;
    }
    int type = 0;
    socklen_t len = sizeof type;
    if (::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &len) != 0)
        return SOCKET_ERROR;
    int fl = ::fcntl(s, F_GETFL);
    if (fl < 0 || ::fcntl(s, F_SETFL, fl | O_NONBLOCK) != 0)
        return SOCKET_ERROR;

    std::lock_guard<std::shared_mutex> g(SelMutex());
    SockSel *sel = nullptr;
    auto it = SelByFd().find(s);
    if (it != SelByFd().end()) {
        sel = it->second;
        if (sel->owner != hEvent || lNetworkEvents == 0) {
            SelByFd().erase(it);
            DropSel(sel);
            sel = nullptr;
        }
    }
    if (lNetworkEvents == 0)
        return 0;
    bool fresh = false;
    if (!sel) {
        sel = new (std::nothrow) SockSel;
        if (!sel) {
            errno = ENOMEM;
            return SOCKET_ERROR;
        }
        sel->fd = s;
        sel->owner = hEvent;
        sel->stream = type == SOCK_STREAM || type == SOCK_SEQPACKET;
        fresh = true;
    }
    sel->mask = lNetworkEvents;
    sel->pending &= lNetworkEvents;
    if (WantsWriteWatch(sel)) {
        if (ArmWriteWatch(sel) != 0) {
            int e = errno;
            if (fresh)
                delete sel;
            else {
                SelByFd().erase(s);
                DropSel(sel);
            }
            errno = e;
            return SOCKET_ERROR;
        }
    } else {
        StopWriteWatch(sel);
    }
    if (fresh) {
        hEvent->socks.push_back(sel);
        SelByFd()[s] = sel;
    }
    return 0;
}

int WSAEnumNetworkEvents(int s, WSAEVENT hEvent, LPWSANETWORKEVENTS lpNetworkEvents)
{
    if (!lpNetworkEvents) {
        errno = EFAULT;
        return SOCKET_ERROR;
    }
    SockSel *sel = nullptr;
    {
        std::shared_lock<std::shared_mutex> g(SelMutex());
        auto it = SelByFd().find(s);
        if (it != SelByFd().end())
            sel = it->second;
    }
    if (!sel || (hEvent && sel->owner != hEvent)) {
        errno = EINVAL;
        return SOCKET_ERROR;
    }
    if (hEvent)
        WSAResetEvent(hEvent);
    lpNetworkEvents->lNetworkEvents = sel->pending;
    std::memcpy(lpNetworkEvents->iErrorCode, sel->errors, sizeof sel->errors);
    sel->pending = 0;
    std::memset(sel->errors, 0, sizeof sel->errors);
    return 0;
}

unsigned long WaitForMultipleObjectsEx(unsigned long nCount, const WSAEVENT *lpHandles, bool bWaitAll,
                                       unsigned long dwMilliseconds, bool /*bAlertable*/)
{
    if (nCount == 0 || nCount > WSA_WAIT_EVENTS_LIMIT || !lpHandles || bWaitAll) {
        errno = EINVAL;
        return WAIT_FAILED;
    }
    for (unsigned long i = 0; i < nCount; ++i) {
        if (!lpHandles[i]) {
            errno = EINVAL;
            return WAIT_FAILED;
        }
    }
    using Clock = std::chrono::steady_clock;
    const bool forever = dwMilliseconds == INFINITE;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : dwMilliseconds);

    // What each poll slot stands for: the object's own eventfd, a socket, or its write watch.
    enum Kind { EVENT, READ, WRITE };
    struct Slot {
        unsigned long index;
        Kind kind;
        SockSel *sel;
    };
    std::vector<pollfd> fds;
    std::vector<Slot> slots;
    std::vector<char> told(nCount);

    for (;;) {
        fds.clear();
        slots.clear();
        std::fill(told.begin(), told.end(), 0);
        bool early = false;
        for (unsigned long i = 0; i < nCount; ++i) {
            orx_wsa_event *ev = lpHandles[i];
            fds.push_back(pollfd{OrxEventFd(ev->ev), POLLIN, 0});
            slots.push_back(Slot{i, EVENT, nullptr});
            for (SockSel *s : ev->socks) {
                if (OfferLeftover(s)) {
                    told[i] = 1;
                    early = true;
                }
                int re = ReadPollEvents(s);
                if (re >= 0) {
                    fds.push_back(pollfd{s->fd, static_cast<short>(re), 0});
                    slots.push_back(Slot{i, READ, s});
                }
                if (s->wepfd >= 0) {
                    fds.push_back(pollfd{s->wepfd, POLLIN, 0});
                    slots.push_back(Slot{i, WRITE, s});
                }
            }
        }
        int timeout;
        if (early) {
            timeout = 0;
        } else if (forever) {
            timeout = -1;
        } else {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            timeout = left > 0 ? static_cast<int>(std::min<long long>(left, 0x7fffffff)) : 0;
        }
        int n = ::poll(fds.data(), fds.size(), timeout);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return WAIT_FAILED;
        }
        for (size_t k = 0; n > 0 && k < fds.size(); ++k) {
            short re = fds[k].revents;
            if (!re)
                continue;
            const Slot &sl = slots[k];
            if (sl.kind == EVENT) {
                told[sl.index] = 1;
            } else if (sl.kind == READ) {
                long before = sl.sel->pending;
                HarvestRead(sl.sel, re);
                if (sl.sel->pending != before)
                    told[sl.index] = 1;
            } else {
                long before = sl.sel->pending;
                HarvestWrite(sl.sel);
                if (sl.sel->pending != before)
                    told[sl.index] = 1;
                if (!WantsWriteWatch(sl.sel))
                    StopWriteWatch(sl.sel);
            }
        }
        for (unsigned long i = 0; i < nCount; ++i) {
            if (told[i])
                return WAIT_OBJECT_0 + i;
        }
        if (!forever && Clock::now() >= deadline)
            return WAIT_TIMEOUT;
    }
}

int WSAGetLastError() { return errno; }
