#include "platform/wsa_event/wsa_event.h"

#include <algorithm>
#include <atomic>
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
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// How waits find events: every thread that waits keeps one epoll set for as long as it lives.
// An object's eventfd and its sockets enter the set of the thread that waits on it at its
// first wait and stay there; selection changes made on that thread edit the set in place.
// Entries carry a key from a table of live entries rather than a pointer, so an entry that
// outlives its selection (a socket closed while a copy of it lives on in another process)
// is recognised and the set is built afresh instead of a freed selection being touched.

namespace {

struct SockSel;

enum TagKind : uint8_t { TAG_EVENT, TAG_READ, TAG_WRITE };

// Stands for poll's POLLNVAL (epoll never reports a closed descriptor; its bit is free).
const uint32_t EVENT_FD_CLOSED = 0x20;

// What one entry of a wait set stands for.
struct Tag {
    TagKind kind = TAG_EVENT;
    orx_wsa_event *ev = nullptr;
    SockSel *sel = nullptr;
    uint64_t key = 0;
};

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
    bool eof = false;           // the peer closed or the connection broke: no more read watching
    bool closeReported = false;
    bool connectReported = false;
    // Readiness left out of the set while a told read waits to be handed out and the object
    // was reset by hand (otherwise the level-triggered entry would wake every wait).
    bool readHeld = false;
    uint32_t regEvents = 0;     // what the socket is in the owner's set for; 0: not in it
    bool wepInSet = false;
    Tag readTag;
    Tag writeTag;
};

} // namespace

struct orx_wsa_event {
    ORX_EVENT ev = nullptr;  // manual reset
    std::vector<SockSel *> socks;
    // Network events were recorded and neither handed out nor reset: the object is signalled.
    std::atomic<bool> recorded{false};
    uint64_t setId = 0;      // the wait set holding the object's descriptors; 0: none
    bool dirty = false;      // a selection changed off the waiting thread: sync at the next wait
    uint64_t waitSeq = 0;    // the wait that last named the object, and at which index
    unsigned long waitIndex = 0;
    // A wait set made with the object on a thread that had none yet, for the thread that first
    // waits on it (a task's thread is started after its first object is made): the set's
    // descriptor is then opened by the making call, as the object's own are.
    int spareSet = -1;
    Tag evTag;
};

namespace {

// Live entry keys: index in the low half, a generation in the high half. Never destroyed
// (waiting threads may outlive static destruction).
class TagTable {
public:
    uint64_t Add(Tag *tag)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        uint32_t idx;
        if (!m_free.empty()) {
            idx = m_free.back();
            m_free.pop_back();
        } else {
            if (m_next >= CHUNK * CHUNKS)
                return 0;
            idx = m_next++;
        }
        Entry *chunk = m_chunks[idx / CHUNK].load(std::memory_order_relaxed);
        if (!chunk) {
            chunk = new (std::nothrow) Entry[CHUNK];
            if (!chunk) {
                m_free.push_back(idx);
                return 0;
            }
            m_chunks[idx / CHUNK].store(chunk, std::memory_order_release);
        }
        Entry &e = chunk[idx % CHUNK];
        e.gen = e.gen + 1 == 0 ? 1 : e.gen + 1;
        e.tag = tag;
        const uint64_t key = static_cast<uint64_t>(e.gen) << 32 | idx;
        e.key.store(key, std::memory_order_release);
        tag->key = key;
        return key;
    }

    void Remove(Tag *tag)
    {
        if (!tag->key)
            return;
        std::lock_guard<std::mutex> g(m_mutex);
        const uint32_t idx = static_cast<uint32_t>(tag->key);
        Entry &e = m_chunks[idx / CHUNK].load(std::memory_order_relaxed)[idx % CHUNK];
        if (e.key.load(std::memory_order_relaxed) == tag->key) {
            e.key.store(0, std::memory_order_release);
            e.tag = nullptr;
            m_free.push_back(idx);
        }
        tag->key = 0;
    }

    Tag *Find(uint64_t key) const
    {
        const uint32_t idx = static_cast<uint32_t>(key);
        if (idx >= CHUNK * CHUNKS)
            return nullptr;
        Entry *chunk = m_chunks[idx / CHUNK].load(std::memory_order_acquire);
        if (!chunk)
            return nullptr;
        const Entry &e = chunk[idx % CHUNK];
        return e.key.load(std::memory_order_acquire) == key ? e.tag : nullptr;
    }

private:
    enum : uint32_t { CHUNK = 1024, CHUNKS = 4096 };
    struct Entry {
        std::atomic<uint64_t> key{0};
        uint32_t gen = 0;
        Tag *tag = nullptr;
    };
    std::mutex m_mutex;
    std::vector<uint32_t> m_free;
    uint32_t m_next = 0;
    std::atomic<Entry *> m_chunks[CHUNKS] = {};
};

TagTable &Tags()
{
    static TagTable *t = new TagTable;
    return *t;
}

std::atomic<uint64_t> g_nextSetId{1};

// The calling thread's wait set.
struct WaitSet {
    int fd = -1;
    uint64_t id = 0;
    uint64_t seq = 0;
    ~WaitSet()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool Ensure(const WSAEVENT *handles = nullptr, unsigned long count = 0)
    {
        if (fd >= 0)
            return true;
        for (unsigned long i = 0; i < count && fd < 0; ++i) {
            if (handles[i]->spareSet >= 0) {
                fd = handles[i]->spareSet;
                handles[i]->spareSet = -1;
            }
        }
        if (fd < 0)
            fd = ::epoll_create1(EPOLL_CLOEXEC);
        if (fd < 0)
            return false;
        id = g_nextSetId.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    // Drops every entry at once; the objects join the new set at their next wait.
    void Rebuild()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        Ensure();
    }
};

thread_local WaitSet t_set;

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

// The calling thread's set when the object is in it; -1 otherwise (another thread's set is
// never edited from here: its descriptor may already be closed and its number reused).
int OwnSetFd(const orx_wsa_event *ev)
{
    return ev->setId != 0 && ev->setId == t_set.id ? t_set.fd : -1;
}

bool Ctl(int epfd, int op, int fd, uint32_t events, uint64_t key)
{
    epoll_event e{};
    e.events = events;
    e.data.u64 = key;
    if (::epoll_ctl(epfd, op, fd, &e) == 0)
        return true;
    if (op == EPOLL_CTL_ADD && errno == EEXIST)
        return ::epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &e) == 0;
    if (op == EPOLL_CTL_MOD && errno == ENOENT)
        return ::epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &e) == 0;
    return op == EPOLL_CTL_DEL;  // already gone with its socket
}

void Record(SockSel *s, int bit, int err)
{
    s->pending |= 1L << bit;
    s->errors[bit] = err;
    s->owner->recorded.store(true, std::memory_order_release);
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
        ::close(s->wepfd);  // which also takes it out of the wait set
        s->wepfd = -1;
    }
    s->wepInSet = false;
}

// Arms the write/connect edge watch; the kernel reports a socket that is writable now at once,
// which gives the single FD_WRITE that follows every selection.
int ArmWriteWatch(SockSel *s)
{
    if (s->wepfd < 0) {
        s->wepfd = ::epoll_create1(EPOLL_CLOEXEC);
        if (s->wepfd < 0)
            return -1;
        s->wepInSet = false;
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

// What to watch on the socket itself; 0 when it stays out of the set (its hang-up was
// already told and would otherwise wake every wait).
uint32_t ReadEvents(const SockSel *s)
{
    if (s->eof || s->fd < 0)
        return 0;
    if ((s->mask & FD_CONNECT) && !s->connectReported)
        return 0;  // a socket before or during connect reports hang-up; the edge watch tells
    if (!(s->mask & (FD_READ | FD_ACCEPT | FD_CLOSE)))
        return 0;
    uint32_t events = 0;
    if ((s->mask & (FD_READ | FD_ACCEPT)) && !s->readHeld)
        events |= EPOLLIN;
    if (s->stream && !(s->mask & FD_ACCEPT))
        events |= EPOLLRDHUP;
    return events;
}

void HarvestRead(SockSel *s, uint32_t revents);

// Brings the socket's entries in the set in line with its selection.
void SyncSock(SockSel *s, int epfd)
{
    const uint32_t want = ReadEvents(s);
    if (want != s->regEvents) {
        bool ok;
        if (want == 0)
            ok = Ctl(epfd, EPOLL_CTL_DEL, s->fd, 0, 0);
        else
            ok = Ctl(epfd, s->regEvents ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, s->fd, want, s->readTag.key);
        if (ok) {
            s->regEvents = want;
        } else if (errno == EBADF) {
            s->regEvents = 0;
            HarvestRead(s, EVENT_FD_CLOSED);  // closed while selected: told as a close, as poll would
        }
    }
    if (s->wepfd >= 0 && !s->wepInSet)
        s->wepInSet = Ctl(epfd, EPOLL_CTL_ADD, s->wepfd, EPOLLIN, s->writeTag.key);
}

// Takes the object out of the set of the calling thread (its entries there are stale).
void Unsync(orx_wsa_event *ev, int epfd)
{
    Ctl(epfd, EPOLL_CTL_DEL, OrxEventFd(ev->ev), 0, 0);
    for (SockSel *s : ev->socks) {
        Ctl(epfd, EPOLL_CTL_DEL, s->fd, 0, 0);
        if (s->wepfd >= 0)
            Ctl(epfd, EPOLL_CTL_DEL, s->wepfd, 0, 0);
    }
    if (ev->setId == t_set.id) {
        ev->setId = 0;
        for (SockSel *s : ev->socks) {
            s->regEvents = 0;
            s->wepInSet = false;
        }
    }
}

// Puts the object into the calling thread's set, or brings its entries up to date.
bool Sync(orx_wsa_event *ev, WaitSet &set)
{
    if (ev->setId != set.id) {
        for (SockSel *s : ev->socks) {
            s->regEvents = 0;
            s->wepInSet = false;
        }
        if (!Ctl(set.fd, EPOLL_CTL_ADD, OrxEventFd(ev->ev), EPOLLIN | EPOLLET, ev->evTag.key))
            return false;
        ev->setId = set.id;
    }
    ev->dirty = false;
    for (SockSel *s : ev->socks)
        SyncSock(s, set.fd);
    return true;
}

// After a selection changed: edits the set now on the waiting thread, else at its next wait.
void Resync(SockSel *s)
{
    const int epfd = OwnSetFd(s->owner);
    if (epfd >= 0)
        SyncSock(s, epfd);
    else
        s->owner->dirty = true;
}

void DropSel(SockSel *s)
{
    const int epfd = OwnSetFd(s->owner);
    if (epfd >= 0 && s->regEvents)
        Ctl(epfd, EPOLL_CTL_DEL, s->fd, 0, 0);
    StopWriteWatch(s);
    Tags().Remove(&s->readTag);
    Tags().Remove(&s->writeTag);
    auto &v = s->owner->socks;
    v.erase(std::remove(v.begin(), v.end(), s), v.end());
    delete s;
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

void HarvestRead(SockSel *s, uint32_t revents)
{
    if (revents & EVENT_FD_CLOSED) {
        s->eof = true;
        if ((s->mask & FD_CLOSE) && !s->closeReported) {
            s->closeReported = true;
            Record(s, FD_CLOSE_BIT, EBADF);
        }
        return;
    }
    if (s->mask & FD_ACCEPT) {
        if (revents & EPOLLIN)
            Record(s, FD_ACCEPT_BIT, 0);
        if (revents & EPOLLERR)
            (void)SocketError(s->fd);
        return;
    }
    if (!s->stream) {
        if (revents & EPOLLERR)
            (void)SocketError(s->fd);  // a datagram error clears; the next recv tells it
        if ((revents & EPOLLIN) && (s->mask & FD_READ))
            Record(s, FD_READ_BIT, 0);
        return;
    }
    if (!(revents & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))) {
        // Readable without a hang-up: data waits (a stream reads as readable at its end only
        // together with EPOLLRDHUP).
        if ((revents & EPOLLIN) && (s->mask & FD_READ))
            Record(s, FD_READ_BIT, 0);
        return;
    }
    // The end: data sent before it is still offered with the close.
    int avail = 0;
    if (::ioctl(s->fd, FIONREAD, &avail) != 0)
        avail = 0;
    if (avail > 0 && (s->mask & FD_READ))
        Record(s, FD_READ_BIT, 0);
    s->eof = true;
    if ((s->mask & FD_CLOSE) && !s->closeReported) {
        s->closeReported = true;
        int e = 0;
        if (revents & EPOLLERR) {
            e = SocketError(s->fd);
            if (e == 0)
                e = ECONNRESET;
        }
        Record(s, FD_CLOSE_BIT, e);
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
    // Its state lives in memory; the descriptor only wakes the wait set (no read per reset).
    OrxWatchEventByEdge(event);
    auto *ev = new (std::nothrow) orx_wsa_event;
    if (!ev) {
        OrxCloseEvent(event);
        errno = ENOMEM;
        return WSA_INVALID_EVENT;
    }
    ev->ev = event;
    if (t_set.fd < 0)
        ev->spareSet = ::epoll_create1(EPOLL_CLOEXEC);  // failing that, the waiter makes one
    ev->evTag.kind = TAG_EVENT;
    ev->evTag.ev = ev;
    if (!Tags().Add(&ev->evTag)) {
        if (ev->spareSet >= 0)
            ::close(ev->spareSet);
        OrxCloseEvent(event);
        delete ev;
        errno = ENOMEM;
        return WSA_INVALID_EVENT;
    }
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
    Tags().Remove(&hEvent->evTag);
    if (hEvent->spareSet >= 0)
        ::close(hEvent->spareSet);
    OrxCloseEvent(hEvent->ev);  // its descriptor leaves every set as it closes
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
    hEvent->recorded.store(false, std::memory_order_release);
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
    if (fl < 0 || ((fl & O_NONBLOCK) == 0 && ::fcntl(s, F_SETFL, fl | O_NONBLOCK) != 0))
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
        sel->readTag.kind = TAG_READ;
        sel->writeTag.kind = TAG_WRITE;
        sel->readTag.ev = sel->writeTag.ev = hEvent;
        sel->readTag.sel = sel->writeTag.sel = sel;
        if (!Tags().Add(&sel->readTag) || !Tags().Add(&sel->writeTag)) {
            Tags().Remove(&sel->readTag);
            delete sel;
            errno = ENOMEM;
            return SOCKET_ERROR;
        }
        fresh = true;
    }
    sel->mask = lNetworkEvents;
    sel->pending &= lNetworkEvents;
    if (WantsWriteWatch(sel)) {
        if (ArmWriteWatch(sel) != 0) {
            int e = errno;
            if (fresh) {
                StopWriteWatch(sel);
                Tags().Remove(&sel->readTag);
                Tags().Remove(&sel->writeTag);
                delete sel;
            } else {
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
    Resync(sel);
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
    if (sel->readHeld) {
        sel->readHeld = false;
        Resync(sel);
    }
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
    WaitSet &set = t_set;
    if (!set.Ensure(lpHandles, nCount))
        return WAIT_FAILED;
    const uint64_t seq = ++set.seq;
    for (unsigned long i = nCount; i-- > 0;) {  // the lowest index of a repeated object counts
        orx_wsa_event *ev = lpHandles[i];
        ev->waitSeq = seq;
        ev->waitIndex = i;
        if (ev->spareSet >= 0) {  // its waiter has a set: the spare is not needed
            ::close(ev->spareSet);
            ev->spareSet = -1;
        }
    }
    using Clock = std::chrono::steady_clock;
    const bool forever = dwMilliseconds == INFINITE;
    const Clock::time_point deadline = forever ? Clock::time_point() : Clock::now() + std::chrono::milliseconds(dwMilliseconds);

    enum { BATCH = 256 };
    epoll_event ready[BATCH];
    for (;;) {
        unsigned long best = nCount;  // the lowest index found signalled
        for (unsigned long i = 0; i < nCount; ++i) {
            orx_wsa_event *ev = lpHandles[i];
            if ((ev->setId != set.id || ev->dirty) && !Sync(ev, set))
                return WAIT_FAILED;
            for (SockSel *s : ev->socks) {
                if (s->eof)
                    OfferLeftover(s);
            }
            if (best == nCount && (ev->recorded.load(std::memory_order_acquire) || OrxIsEventSignalled(ev->ev)))
                best = i;
        }
        if (best == 0)
            return WAIT_OBJECT_0;  // nothing can come before it
        int timeout;
        if (best < nCount) {
            timeout = 0;  // still looked at, so a lower index that is also signalled wins
        } else if (forever) {
            timeout = -1;
        } else {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            timeout = left > 0 ? static_cast<int>(std::min<long long>(left, 0x7fffffff)) : 0;
        }
        int n = ::epoll_wait(set.fd, ready, BATCH, timeout);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return WAIT_FAILED;
        }
        bool stale = false;
        for (int k = 0; k < n; ++k) {
            Tag *t = Tags().Find(ready[k].data.u64);
            if (!t) {
                stale = true;  // an entry outlived its selection; it cannot be named to remove
                continue;
            }
            orx_wsa_event *ev = t->ev;
            if (ev->waitSeq != seq || ev->setId != set.id) {
                Unsync(ev, set.fd);  // not waited on now: level-triggered entries must not spin
                continue;
            }
            if (t->kind == TAG_READ) {
                SockSel *s = t->sel;
                if ((s->pending & (FD_READ | FD_ACCEPT)) && !ev->recorded.load(std::memory_order_acquire)) {
                    s->readHeld = true;  // told, then reset by hand: quiet until handed out
                    SyncSock(s, set.fd);
                    continue;
                }
                HarvestRead(s, ready[k].events);
                if (s->eof)
                    SyncSock(s, set.fd);
            } else if (t->kind == TAG_WRITE) {
                SockSel *s = t->sel;
                const bool wasConnected = s->connectReported;
                HarvestWrite(s);
                if (!WantsWriteWatch(s))
                    StopWriteWatch(s);
                if (s->connectReported != wasConnected || s->eof)
                    SyncSock(s, set.fd);
            }
            if (ev->recorded.load(std::memory_order_acquire) || OrxIsEventSignalled(ev->ev))
                best = std::min(best, ev->waitIndex);
        }
        if (stale)
            set.Rebuild();
        if (best < nCount)
            return WAIT_OBJECT_0 + best;
        if (!forever && Clock::now() >= deadline)
            return WAIT_TIMEOUT;
    }
}

int WSAGetLastError() { return errno; }
