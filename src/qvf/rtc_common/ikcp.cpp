/*
 * Runs an ARQ link over datagrams: messages are cut into numbered segments, which are resent until
 * acknowledged or dropped as stale, and sorted again at the receiver. ikcp_send and ikcp_send_ref
 * fill snd_queue, ikcp_flush moves segments to snd_buf as the window allows and writes them out,
 * and ikcp_input removes the acknowledged ones. Arriving data is sorted in rcv_buf and passes to
 * rcv_queue, where ikcp_recv reads it. The clock is the value last given to ikcp_update, which
 * must run once before ikcp_flush does anything. Nothing here locks, and the hooks are shared by
 * the whole process.
 */
#include "qvf/rtc_common/ikcp.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A block has to be freed by the counterpart of whatever allocated it, so the hooks must be set
// before the first control block is created and not be changed while blocks are alive.
IKCPHOOKS g_hooks = {nullptr, nullptr, nullptr, nullptr};

// Signed distance that survives wrap-around: Diff(2, 0xffffffff) is 3, so 2 counts as later. It
// holds while the two values are less than 2^31 apart, and sequence numbers and times must be
// compared through it.
inline int32_t Diff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }
inline uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }
inline uint32_t Max(uint32_t a, uint32_t b) { return a > b ? a : b; }
inline uint32_t Bound(uint32_t lo, uint32_t v, uint32_t hi) { return Min(Max(lo, v), hi); }

// ---- memory

void *Alloc(size_t size, void *userBuf)
{
    if (g_hooks.allocate)
        return g_hooks.allocate(size, userBuf);
    return std::malloc(size);
}

void Free(void *mem, void *userBuf)
{
    if (g_hooks.deallocate) {
        g_hooks.deallocate(mem, userBuf);
        return;
    }
    std::free(mem);
}

// ---- lists

inline void ListInit(IKCPNODE *head) { head->prev = head->next = head; }
inline bool ListEmpty(const IKCPNODE *head) { return head->next == head; }
// Clears the links of the removed node, so a loop that may remove the current node has to read its
// next pointer first.
inline void ListDel(IKCPNODE *n)
{
    n->next->prev = n->prev;
    n->prev->next = n->next;
    n->next = n->prev = nullptr;
}
// Inserts n after pos.
inline void ListAddAfter(IKCPNODE *n, IKCPNODE *pos)
{
    n->prev = pos;
    n->next = pos->next;
    pos->next->prev = n;
    pos->next = n;
}
inline void ListAddTail(IKCPNODE *n, IKCPNODE *head) { ListAddAfter(n, head->prev); }
// The cast is valid only while node is the first member of IKCPSEG.
inline IKCPSEG *Seg(IKCPNODE *n) { return reinterpret_cast<IKCPSEG *>(n); }

// ---- little-endian header fields

inline char *Enc8(char *p, uint8_t v)
{
    *p = static_cast<char>(v);
    return p + 1;
}
inline char *Enc16(char *p, uint16_t v)
{
    p[0] = static_cast<char>(v & 0xff);
    p[1] = static_cast<char>(v >> 8);
    return p + 2;
}
inline char *Enc32(char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return p + 4;
}
inline const char *Dec8(const char *p, uint8_t *v)
{
    *v = static_cast<uint8_t>(*p);
    return p + 1;
}
inline const char *Dec16(const char *p, uint16_t *v)
{
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
    *v = static_cast<uint16_t>(u[0] | (u[1] << 8));
    return p + 2;
}
inline const char *Dec32(const char *p, uint32_t *v)
{
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
    *v = static_cast<uint32_t>(u[0]) | (static_cast<uint32_t>(u[1]) << 8) |
         (static_cast<uint32_t>(u[2]) << 16) | (static_cast<uint32_t>(u[3]) << 24);
    return p + 4;
}

// Writes the 28-byte header in the order ikcp_input reads it; both must change together. cmd and
// frg are cut to 8 bits and wnd to 16, while the payload is appended by the caller.
char *EncodeSeg(char *p, const IKCPSEG *seg)
{
    p = Enc32(p, seg->conv);
    p = Enc8(p, static_cast<uint8_t>(seg->cmd));
    p = Enc8(p, static_cast<uint8_t>(seg->frg));
    p = Enc16(p, static_cast<uint16_t>(seg->wnd));
    p = Enc32(p, seg->ts);
    p = Enc32(p, seg->sn);
    p = Enc32(p, seg->una);
    p = Enc32(p, seg->len);
    p = Enc32(p, seg->sender_una);
    return p;
}

// ---- segments

IKCPSEG *NewSeg(int size)
{
    // Header and payload share one allocation, so a single Free releases both. Only the header is
    // zeroed; the caller fills the payload and sets len.
    IKCPSEG *seg = static_cast<IKCPSEG *>(Alloc(sizeof(IKCPSEG) + static_cast<size_t>(size), nullptr));
    if (!seg)
        return nullptr;
    std::memset(seg, 0, sizeof(IKCPSEG));
    seg->data = reinterpret_cast<char *>(seg + 1);
    return seg;
}

// user_buf is null for segments from NewSeg, matching the null given at allocation. For segments
// from ikcp_send_ref it hands the deallocate hook the same pointer that the allocate hook
// received.
void DeleteSeg(IKCPSEG *seg) { Free(seg, seg->user_buf); }

void Log(ikcpcb *kcp, int mask, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void Log(ikcpcb *kcp, int mask, const char *fmt, ...)
{
    if (!(kcp->logmask & mask) || !kcp->writelog)
        return;
    // Longer messages are cut to fit, as vsnprintf never writes past the size it is given.
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    kcp->writelog(text, kcp, kcp->user);
}

int Output(ikcpcb *kcp, const char *data, int size, int xmit)
{
    // An empty buffer is not an error: ikcp_flush may call this before anything has been encoded.
    // xmit is -1 when the flush is forced by an acknowledgement or probe header.
    if (size == 0 || !kcp->output)
        return 0;
    int r = kcp->output(data, size, kcp, xmit, kcp->user);
    Log(kcp, IKCP_LOG_OUTPUT, "[RO]%s %ld bytes", r != 0 ? "*" : "", static_cast<long>(size));
    return r;
}

void ReportBacklog(ikcpcb *kcp)
{
    // State 1 means the unsent and unacknowledged segments together are below the mark, 0 that
    // they have reached it. The monitor hears only changes; the initial -1 makes the first call
    // report in either case.
    int32_t state = (kcp->nsnd_buf + kcp->nsnd_que < IKCP_BACKLOG_MARK) ? 1 : 0;
    if (state == kcp->backlog_state)
        return;
    kcp->backlog_state = state;
    if (kcp->monitor)
        kcp->monitor(state, kcp->user);
}

// Takes seg out of the send buffer and frees it, telling the hooks.
void DropSent(ikcpcb *kcp, IKCPSEG *seg, bool acked)
{
    // The segment is unlinked and counted out before the callbacks run, and freed after them
    // because seg->len is still needed. Callers must refresh snd_una with ShrinkBuf afterwards.
    ListDel(&seg->node);
    kcp->nsnd_buf--;
    ReportBacklog(kcp);
    if (acked && kcp->acked)
        kcp->acked(static_cast<int>(seg->len), kcp->user);
    DeleteSeg(seg);
}

void UpdateAck(ikcpcb *kcp, int32_t rtt)
{
    // The echoed timestamp is the peer's to choose: a sample past the largest RTO means nothing
    // and would overflow the averages.
    if (rtt > IKCP_RTO_MAX)
        rtt = IKCP_RTO_MAX;
    // Zero stands for no estimate yet, so the first sample is taken whole with half of it as the
    // deviation. The later clamp to 1 keeps a running average from falling back to this case.
    if (kcp->rx_srtt == 0) {
        kcp->rx_srtt = rtt;
        kcp->rx_rttval = rtt / 2;
    } else {
        int32_t delta = rtt - kcp->rx_srtt;
        if (delta < 0)
            delta = -delta;
        // With srtt 100, rttval 50 and a sample of 180, delta is 80, rttval becomes 230 / 4 = 57
        // and srtt 880 / 8 = 110.
        kcp->rx_rttval = (3 * kcp->rx_rttval + delta) / 4;
        kcp->rx_srtt = (7 * kcp->rx_srtt + rtt) / 8;
        if (kcp->rx_srtt < 1)
            kcp->rx_srtt = 1;
    }
    // Continuing that example, 4 * 57 = 228 exceeds an interval of 100, so the timeout is 110 +
    // 228 = 338 before the bounds apply. The interval is the least margin because resends only
    // happen on a flush.
    int32_t rto = kcp->rx_srtt + static_cast<int32_t>(Max(kcp->interval, 4u * static_cast<uint32_t>(kcp->rx_rttval)));
    kcp->rx_rto = static_cast<int32_t>(Bound(static_cast<uint32_t>(kcp->rx_minrto), static_cast<uint32_t>(rto), IKCP_RTO_MAX));
}

// Sets snd_una to the oldest segment still in flight, or to snd_nxt when none is. It relies on
// snd_buf being in sequence order and must follow every removal, since the send window and
// sender_una are taken from it.
void ShrinkBuf(ikcpcb *kcp)
{
    if (!ListEmpty(&kcp->snd_buf))
        kcp->snd_una = Seg(kcp->snd_buf.next)->sn;
    else
        kcp->snd_una = kcp->snd_nxt;
}

void ParseAck(ikcpcb *kcp, uint32_t sn)
{
    // Ignores numbers outside snd_una to snd_nxt - 1: they were already removed or never sent.
    if (Diff(sn, kcp->snd_una) < 0 || Diff(sn, kcp->snd_nxt) >= 0)
        return;
    for (IKCPNODE *p = kcp->snd_buf.next, *next; p != &kcp->snd_buf; p = next) {
        IKCPSEG *seg = Seg(p);
        next = p->next;
        if (sn == seg->sn) {
            DropSent(kcp, seg, true);
            break;
        }
        // The list is sorted, so passing sn means that it was acknowledged before.
        if (Diff(sn, seg->sn) < 0)
            break;
    }
}

// una is the next number the peer expects, so everything before it has arrived: una 5 removes 3
// and 4 and stops at 5.
void ParseUna(ikcpcb *kcp, uint32_t una)
{
    for (IKCPNODE *p = kcp->snd_buf.next, *next; p != &kcp->snd_buf; p = next) {
        IKCPSEG *seg = Seg(p);
        next = p->next;
        if (Diff(una, seg->sn) > 0)
            DropSent(kcp, seg, true);
        else
            break;
    }
}

// Counts, for each older segment, how often a later one was acknowledged ahead of it. With 2, 4
// and 6 in flight and 5 acknowledged, 2 and 4 gain one and 6 is untouched. ikcp_flush resends
// early once the count reaches fastresend.
void ParseFastack(ikcpcb *kcp, uint32_t sn)
{
    if (Diff(sn, kcp->snd_una) < 0 || Diff(sn, kcp->snd_nxt) >= 0)
        return;
    for (IKCPNODE *p = kcp->snd_buf.next; p != &kcp->snd_buf; p = p->next) {
        IKCPSEG *seg = Seg(p);
        if (Diff(sn, seg->sn) < 0)
            break;
        if (sn != seg->sn)
            seg->fastack++;
    }
}

// False when the list cannot grow (the acknowledgement is then lost and the peer resends).
bool AckPush(ikcpcb *kcp, uint32_t sn, uint32_t ts)
{
    uint32_t newsize = kcp->ackcount + 1;
    if (newsize > kcp->ackblock) {
        // Capacity is a power of two from 8 up, counted in entries of three words: the ninth entry
        // grows the list to 16. The old list is freed only after the copy, so a failed allocation
        // leaves it intact.
        uint32_t newblock = 8;
        while (newblock < newsize)
            newblock <<= 1;
        uint32_t *acklist = static_cast<uint32_t *>(Alloc(newblock * sizeof(uint32_t) * 3, nullptr));
        if (!acklist)
            return false;
        if (kcp->acklist) {
            std::memcpy(acklist, kcp->acklist, kcp->ackcount * sizeof(uint32_t) * 3);
            Free(kcp->acklist, nullptr);
        }
        kcp->acklist = acklist;
        kcp->ackblock = newblock;
    }
    uint32_t *ptr = &kcp->acklist[kcp->ackcount * 3];
    ptr[0] = sn;
    ptr[1] = ts;
    // The third word is the arrival time; ikcp_flush sends back only sn and ts.
    ptr[2] = kcp->current;
    kcp->ackcount++;
    return true;
}

// Moves deliverable segments from the receive buffer to the receive queue.
void MoveToQueue(ikcpcb *kcp)
{
    while (!ListEmpty(&kcp->rcv_buf)) {
        IKCPSEG *seg = Seg(kcp->rcv_buf.next);
        // Stops at the first gap or at a full queue. With rcv_nxt 10 and 10, 11, 13 buffered, 10
        // and 11 move and 13 waits for 12. Segments held back by a full queue move when ikcp_recv
        // makes room.
        if (seg->sn == kcp->rcv_nxt && kcp->nrcv_que < kcp->rcv_wnd) {
            kcp->rcv_nxt++;
        } else if (Diff(seg->sn, kcp->rcv_nxt) >= 0) {
            break;
        }
        // else: left behind by a jump, delivered without touching rcv_nxt
        ListDel(&seg->node);
        kcp->nrcv_buf--;
        ListAddTail(&seg->node, &kcp->rcv_queue);
        kcp->nrcv_que++;
    }
}

// Takes ownership of newseg: it is either linked into rcv_buf or freed, so the caller must not
// touch it afterwards.
void ParseData(ikcpcb *kcp, IKCPSEG *newseg)
{
    uint32_t sn = newseg->sn;
    if (Diff(sn, kcp->rcv_nxt + kcp->rcv_wnd) >= 0 || Diff(sn, kcp->rcv_nxt) < 0) {
        DeleteSeg(newseg);
        return;
    }
    // Searches from the tail because arrivals in order belong there. With 5, 7, 9 buffered, sn 8
    // passes 9 and stops at 7, after which it is inserted. On an empty list, p is the head itself.
    IKCPNODE *p = kcp->rcv_buf.prev;
    bool repeat = false;
    for (; p != &kcp->rcv_buf; p = p->prev) {
        IKCPSEG *seg = Seg(p);
        if (seg->sn == sn) {
            repeat = true;
            break;
        }
        if (Diff(sn, seg->sn) > 0)
            break;
    }
    if (repeat) {
        DeleteSeg(newseg);
    } else {
        ListAddAfter(&newseg->node, p);
        kcp->nrcv_buf++;
    }
    MoveToQueue(kcp);
}

// The room advertised to the peer counts only segments waiting in rcv_queue, not those still in
// rcv_buf.
int WndUnused(const ikcpcb *kcp)
{
    return kcp->nrcv_que < kcp->rcv_wnd ? static_cast<int>(kcp->rcv_wnd - kcp->nrcv_que) : 0;
}

void FreeList(IKCPNODE *head)
{
    while (!ListEmpty(head)) {
        IKCPSEG *seg = Seg(head->next);
        ListDel(&seg->node);
        DeleteSeg(seg);
    }
}

} // namespace

void ikcp_set_process_hooks(const IKCPHOOKS *hooks)
{
    // The table is copied, so the caller's struct need not outlive the call; null restores malloc
    // and free and removes the packet hooks.
    if (hooks)
        g_hooks = *hooks;
    else
        g_hooks = IKCPHOOKS{nullptr, nullptr, nullptr, nullptr};
}

const IKCPHOOKS *ikcp_process_hooks() { return &g_hooks; }

ikcpcb *ikcp_create(uint32_t conv, void *user)
{
    ikcpcb *kcp = static_cast<ikcpcb *>(Alloc(sizeof(ikcpcb), nullptr));
    if (!kcp)
        return nullptr;
    std::memset(kcp, 0, sizeof(*kcp));
    kcp->conv = conv;
    kcp->user = user;
    kcp->mtu = IKCP_MTU_DEF;
    kcp->mss = kcp->mtu - IKCP_OVERHEAD;
    // ikcp_flush builds each datagram here and sends it before the next header or segment would
    // pass the mtu.
    kcp->buffer = static_cast<char *>(Alloc((kcp->mtu + IKCP_OVERHEAD) * 3, nullptr));
    if (!kcp->buffer) {
        Free(kcp, nullptr);
        return nullptr;
    }
    kcp->ssthresh = IKCP_THRESH_INIT;
    kcp->rx_rto = IKCP_RTO_DEF;
    kcp->rx_minrto = IKCP_RTO_MIN;
    kcp->snd_wnd = IKCP_WND_SND;
    kcp->rcv_wnd = IKCP_WND_RCV;
    kcp->rmt_wnd = IKCP_WND_RCV;
    kcp->interval = IKCP_INTERVAL;
    kcp->ts_flush = IKCP_INTERVAL;
    kcp->dead_link = IKCP_DEADLINK;
    // The first packet given to ikcp_send_ref must pass the packet_key hook, if one is set.
    kcp->wait_key = 1;
    kcp->backlog_state = -1;
    kcp->fastlimit = IKCP_FASTACK_LIMIT;
    ListInit(&kcp->snd_queue);
    ListInit(&kcp->rcv_queue);
    ListInit(&kcp->snd_buf);
    ListInit(&kcp->rcv_buf);
    return kcp;
}

// Accepts null. Segments still queued are freed without the acked callback, but each still goes
// through the deallocate hook with its user_buf.
void ikcp_release(ikcpcb *kcp)
{
    if (!kcp)
        return;
    FreeList(&kcp->snd_buf);
    FreeList(&kcp->rcv_buf);
    FreeList(&kcp->snd_queue);
    FreeList(&kcp->rcv_queue);
    if (kcp->buffer)
        Free(kcp->buffer, nullptr);
    if (kcp->acklist)
        Free(kcp->acklist, nullptr);
    Free(kcp, nullptr);
}

void ikcp_setoutput(ikcpcb *kcp, ikcp_output_fn output) { kcp->output = output; }

int ikcp_peeksize(const ikcpcb *kcp)
{
    if (ListEmpty(&kcp->rcv_queue))
        return -1;
    const IKCPSEG *seg = reinterpret_cast<const IKCPSEG *>(kcp->rcv_queue.next);
    if (seg->frg == 0)
        return static_cast<int>(seg->len);
    // frg counts down to 0, so the first segment of a message tells how many follow. With frg 2 at
    // the head, three segments must be queued before the size is known.
    if (kcp->nrcv_que < seg->frg + 1)
        return -1;
    long length = 0;
    for (const IKCPNODE *p = kcp->rcv_queue.next; p != &kcp->rcv_queue; p = p->next) {
        const IKCPSEG *s = reinterpret_cast<const IKCPSEG *>(p);
        length += s->len;
        if (s->frg == 0)
            break;
    }
    return static_cast<int>(length);
}

int ikcp_recv(ikcpcb *kcp, char *buffer, int len)
{
    // A negative len asks for a peek with -len bytes of room: the message is copied but stays
    // queued. Errors are -1 for an empty queue, -2 for an incomplete message and -3 for too little
    // room.
    bool peek = len < 0;
    if (ListEmpty(&kcp->rcv_queue))
        return -1;
    if (len < 0)
        len = -len;
    int peeksize = ikcp_peeksize(kcp);
    if (peeksize < 0)
        return -2;
    if (peeksize > len)
        return -3;
    // Noted before segments are removed, because a full queue was advertised as window 0. Once
    // there is room again, the next flush tells the peer without waiting for its probe.
    bool recover = kcp->nrcv_que >= kcp->rcv_wnd;

    len = 0;
    for (IKCPNODE *p = kcp->rcv_queue.next, *next; p != &kcp->rcv_queue; p = next) {
        IKCPSEG *seg = Seg(p);
        // Read before the segment is freed below.
        next = p->next;
        if (buffer) {
            std::memcpy(buffer, seg->data, seg->len);
            buffer += seg->len;
        }
        len += static_cast<int>(seg->len);
        uint32_t fragment = seg->frg;
        Log(kcp, IKCP_LOG_RECV, "recv sn=%lu", static_cast<unsigned long>(seg->sn));
        if (!peek) {
            ListDel(&seg->node);
            DeleteSeg(seg);
            kcp->nrcv_que--;
        }
        if (fragment == 0)
            break;
    }
    MoveToQueue(kcp);
    if (kcp->nrcv_que < kcp->rcv_wnd && recover)
        kcp->probe |= IKCP_ASK_TELL;
    return len;
}

int ikcp_send(ikcpcb *kcp, const char *buffer, int len)
{
    if (len < 0)
        return -1;
    if (kcp->stream != 0 && !ListEmpty(&kcp->snd_queue)) {
        IKCPSEG *old = Seg(kcp->snd_queue.prev);
        // In stream mode new bytes first top up the last unsent segment. A by-reference segment is
        // left out, since its data lies in the caller's buffer and has no room to grow.
        if (!old->by_ref && old->len < kcp->mss) {
            int capacity = static_cast<int>(kcp->mss - old->len);
            int extend = len < capacity ? len : capacity;
            IKCPSEG *seg = NewSeg(static_cast<int>(old->len) + extend);
            if (!seg)
                return -2;
            // The replacement goes in after the old segment, which is removed below, so the order
            // is kept and nsnd_que does not change.
            ListAddTail(&seg->node, &kcp->snd_queue);
            std::memcpy(seg->data, old->data, old->len);
            if (buffer) {
                std::memcpy(seg->data + old->len, buffer, static_cast<size_t>(extend));
                buffer += extend;
            }
            seg->len = old->len + static_cast<uint32_t>(extend);
            seg->frg = 0;
            seg->created = kcp->current;
            len -= extend;
            ListDel(&old->node);
            DeleteSeg(old);
            if (len == 0)
                return 0;
        }
    }
    // With mss 1000, 2500 bytes need (2500 + 999) / 1000 = 3 segments. A len of 0 still gives one,
    // empty segment.
    int count = len <= static_cast<int>(kcp->mss) ? 1 : static_cast<int>((len + kcp->mss - 1) / kcp->mss);
    // The limit is this side's own receive window, not the one the peer advertised.
    if (count > IKCP_MAX_FRAGMENTS || static_cast<uint32_t>(count) >= kcp->rcv_wnd)
        return -2;
    for (int i = 0; i < count; ++i) {
        int size = len > static_cast<int>(kcp->mss) ? static_cast<int>(kcp->mss) : len;
        IKCPSEG *seg = NewSeg(size);
        if (!seg)
            return -2;
        if (buffer && size > 0)
            std::memcpy(seg->data, buffer, static_cast<size_t>(size));
        seg->len = static_cast<uint32_t>(size);
        // Three fragments are numbered 2, 1, 0, so the receiver sees the end of the message at 0.
        // Stream mode keeps no message borders and sets 0 throughout.
        seg->frg = kcp->stream == 0 ? static_cast<uint32_t>(count - i - 1) : 0;
        seg->created = kcp->current;
        ListAddTail(&seg->node, &kcp->snd_queue);
        kcp->nsnd_que++;
        if (buffer)
            buffer += size;
        len -= size;
    }
    ReportBacklog(kcp);
    return 0;
}

int ikcp_send_ref(ikcpcb *kcp, const char *data, int len, void *user_buf)
{
    // There is no fragmentation here: one call makes one segment, which has to fit the mss.
    if (len <= 0 || static_cast<uint32_t>(len) > kcp->mss)
        return -2;
    // After the start, or after a stale segment was dropped, packets are turned away until the
    // packet_key hook accepts one. A packet turned away also returns 0, so success does not prove
    // that it was queued.
    if (kcp->wait_key) {
        if (g_hooks.packet_key && !g_hooks.packet_key(0, user_buf))
            return 0;
        kcp->wait_key = 0;
    }
    IKCPSEG *seg = static_cast<IKCPSEG *>(Alloc(sizeof(IKCPSEG), user_buf));
    if (!seg)
        return -2;
    std::memset(seg, 0, sizeof(IKCPSEG));
    seg->user_buf = user_buf;
    seg->by_ref = 1;
    // The payload is not copied, so data must stay valid until the deallocate hook runs for this
    // segment.
    seg->data = const_cast<char *>(data);
    seg->len = static_cast<uint32_t>(len);
    seg->created = kcp->current;
    ListAddTail(&seg->node, &kcp->snd_queue);
    kcp->nsnd_que++;
    ReportBacklog(kcp);
    return 0;
}

int ikcp_input(ikcpcb *kcp, const char *data, long size)
{
    uint32_t prev_una = kcp->snd_una;
    uint32_t maxack = 0;
    bool flag = false;

    Log(kcp, IKCP_LOG_INPUT, "[RI] %d bytes", static_cast<int>(size));
    if (!data || size < static_cast<long>(IKCP_OVERHEAD))
        return -1;

    // One datagram may carry several segments. A failure on a later one returns at once, but the
    // effects of the earlier ones stay.
    while (size >= static_cast<long>(IKCP_OVERHEAD)) {
        uint32_t conv, ts, sn, una, len, sender_una;
        uint16_t wnd;
        uint8_t cmd, frg;
        data = Dec32(data, &conv);
        if (conv != kcp->conv)
            return -1;
        data = Dec8(data, &cmd);
        data = Dec8(data, &frg);
        data = Dec16(data, &wnd);
        data = Dec32(data, &ts);
        data = Dec32(data, &sn);
        data = Dec32(data, &una);
        data = Dec32(data, &len);
        data = Dec32(data, &sender_una);
        size -= IKCP_OVERHEAD;
        // Checked before len is used to copy or to advance, so a length beyond the datagram never
        // reaches memcpy.
        if (static_cast<unsigned long>(size) < len)
            return -2;
        if (cmd != IKCP_CMD_PUSH && cmd != IKCP_CMD_ACK && cmd != IKCP_CMD_WASK && cmd != IKCP_CMD_WINS)
            return -3;

        // Every command carries the peer's window and una, so both are applied whatever the type;
        // this is why IKCP_CMD_WINS needs no further work below.
        kcp->rmt_wnd = wnd;
        ParseUna(kcp, una);
        ShrinkBuf(kcp);

        if (cmd == IKCP_CMD_ACK) {
            // The peer echoes the ts that the segment was sent with, so the difference is the
            // round trip. A ts ahead of the local clock gives no sample.
            if (Diff(kcp->current, ts) >= 0)
                UpdateAck(kcp, Diff(kcp->current, ts));
            ParseAck(kcp, sn);
            ShrinkBuf(kcp);
            // Only the highest number acknowledged in this datagram is kept, so ParseFastack runs
            // once and adds at most one to each segment per call.
            if (!flag) {
                flag = true;
                maxack = sn;
            } else if (Diff(sn, maxack) > 0) {
                maxack = sn;
            }
            Log(kcp, IKCP_LOG_IN_ACK, "input ack: sn=%lu rtt=%ld rto=%ld", static_cast<unsigned long>(sn),
                static_cast<long>(Diff(kcp->current, ts)), static_cast<long>(kcp->rx_rto));
        } else if (cmd == IKCP_CMD_PUSH) {
            Log(kcp, IKCP_LOG_IN_DATA, "input psh: sn=%lu ts=%lu", static_cast<unsigned long>(sn),
                static_cast<unsigned long>(ts));
            // The sender's oldest outstanding number is past what is expected here, so it has
            // given up the ones between and they will not come. Jumping over them lets the
            // segments behind the gap be delivered.
            if (Diff(sender_una, kcp->rcv_nxt) > 0) {
                kcp->rcv_nxt = sender_una;
                MoveToQueue(kcp);
            }
            // Segments below rcv_nxt are acknowledged again, though not stored, because the
            // earlier acknowledgement may have been lost. Those beyond the window get none, so the
            // peer keeps resending them.
            if (Diff(sn, kcp->rcv_nxt + kcp->rcv_wnd) < 0) {
                AckPush(kcp, sn, ts);
                if (Diff(sn, kcp->rcv_nxt) >= 0) {
                    IKCPSEG *seg = NewSeg(static_cast<int>(len));
                    if (seg) {
                        seg->conv = conv;
                        seg->cmd = cmd;
                        seg->frg = frg;
                        seg->wnd = wnd;
                        seg->ts = ts;
                        seg->sn = sn;
                        seg->una = una;
                        seg->len = len;
                        seg->sender_una = sender_una;
                        if (len > 0)
                            std::memcpy(seg->data, data, len);
                        ParseData(kcp, seg);
                    }
                    // Out of memory: the segment is lost here and comes again.
                }
            }
        } else if (cmd == IKCP_CMD_WASK) {
            kcp->probe |= IKCP_ASK_TELL;
            Log(kcp, IKCP_LOG_IN_PROBE, "input probe");
        } else {
            Log(kcp, IKCP_LOG_IN_WINS, "input wins: %lu", static_cast<unsigned long>(wnd));
        }
        data += len;
        size -= static_cast<long>(len);
    }

    if (flag)
        ParseFastack(kcp, maxack);

    // The window grows at most one segment per call, and only if snd_una moved forward.
    if (Diff(kcp->snd_una, prev_una) > 0 && kcp->cwnd < kcp->rmt_wnd) {
        uint32_t mss = kcp->mss;
        // Below ssthresh this is slow start; above it incr, a byte count, must gather a whole mss
        // before cwnd rises.
        if (kcp->cwnd < kcp->ssthresh) {
            kcp->cwnd++;
            kcp->incr += mss;
        } else {
            if (kcp->incr < mss)
                kcp->incr = mss;
            // With mss 1000, cwnd 4 and incr 4000, this adds 250 + 62 for 4312, still short of the
            // 5000 that raises cwnd to 5.
            kcp->incr += (mss * mss) / kcp->incr + (mss / 16);
            if ((kcp->cwnd + 1) * mss <= kcp->incr)
                kcp->cwnd++;
        }
        if (kcp->cwnd > kcp->rmt_wnd) {
            kcp->cwnd = kcp->rmt_wnd;
            kcp->incr = kcp->rmt_wnd * mss;
        }
    }
    return 0;
}

void ikcp_flush(ikcpcb *kcp)
{
    uint32_t current = kcp->current;
    char *buffer = kcp->buffer;
    char *ptr = buffer;
    // Until ikcp_update has run there is no valid clock for timestamps and resend times.
    if (kcp->updated == 0)
        return;

    IKCPSEG seg;
    // One header serves all acknowledgements and probes of this flush; only cmd, sn and ts change
    // between them.
    std::memset(&seg, 0, sizeof(seg));
    seg.conv = kcp->conv;
    seg.cmd = IKCP_CMD_ACK;
    seg.wnd = static_cast<uint32_t>(WndUnused(kcp));
    seg.una = kcp->rcv_nxt;
    seg.sender_una = kcp->snd_una;

    // acknowledgements
    for (uint32_t i = 0; i < kcp->ackcount; ++i) {
        if (ptr - buffer + IKCP_OVERHEAD > static_cast<long>(kcp->mtu)) {
            Output(kcp, buffer, static_cast<int>(ptr - buffer), -1);
            ptr = buffer;
        }
        seg.sn = kcp->acklist[i * 3];
        seg.ts = kcp->acklist[i * 3 + 1];
        ptr = EncodeSeg(ptr, &seg);
    }
    // The list is emptied whether or not the output succeeded; a lost acknowledgement is made up
    // when the peer resends.
    kcp->ackcount = 0;

    // window probing
    if (kcp->rmt_wnd == 0) {
        // A peer with a zero window gets no new data, and its later window update may be lost, so
        // it is asked at growing intervals. The first pass only starts the timer; each probe after
        // that lengthens the wait by half up to the limit.
        if (kcp->probe_wait == 0) {
            kcp->probe_wait = IKCP_PROBE_INIT;
            kcp->ts_probe = current + kcp->probe_wait;
        } else if (Diff(current, kcp->ts_probe) >= 0) {
            if (kcp->probe_wait < IKCP_PROBE_INIT)
                kcp->probe_wait = IKCP_PROBE_INIT;
            kcp->probe_wait += kcp->probe_wait / 2;
            if (kcp->probe_wait > IKCP_PROBE_LIMIT)
                kcp->probe_wait = IKCP_PROBE_LIMIT;
            kcp->ts_probe = current + kcp->probe_wait;
            kcp->probe |= IKCP_ASK_SEND;
        }
    } else {
        kcp->ts_probe = 0;
        kcp->probe_wait = 0;
    }
    // Probe headers carry the sn/ts of the last acknowledgement written (0 if none).
    if (kcp->probe & IKCP_ASK_SEND) {
        seg.cmd = IKCP_CMD_WASK;
        if (ptr - buffer + IKCP_OVERHEAD > static_cast<long>(kcp->mtu)) {
            Output(kcp, buffer, static_cast<int>(ptr - buffer), -1);
            ptr = buffer;
        }
        ptr = EncodeSeg(ptr, &seg);
    }
    if (kcp->probe & IKCP_ASK_TELL) {
        seg.cmd = IKCP_CMD_WINS;
        if (ptr - buffer + IKCP_OVERHEAD > static_cast<long>(kcp->mtu)) {
            Output(kcp, buffer, static_cast<int>(ptr - buffer), -1);
            ptr = buffer;
        }
        ptr = EncodeSeg(ptr, &seg);
    }
    kcp->probe = 0;

    // effective window
    uint32_t cwnd = Min(kcp->snd_wnd, kcp->rmt_wnd);
    // With nocwnd set, congestion control is ignored and only the two window sizes limit sending.
    if (kcp->nocwnd == 0)
        cwnd = Min(kcp->cwnd, cwnd);

    // send queue -> send buffer
    while (Diff(kcp->snd_nxt, kcp->snd_una + cwnd) < 0 && !ListEmpty(&kcp->snd_queue)) {
        // With snd_una 10 and a window of 4, numbers 10 to 13 may be in flight. Numbers are given
        // here and not in ikcp_send, so snd_buf stays sorted by sn.
        IKCPSEG *newseg = Seg(kcp->snd_queue.next);
        ListDel(&newseg->node);
        ListAddTail(&newseg->node, &kcp->snd_buf);
        kcp->nsnd_que--;
        kcp->nsnd_buf++;
        newseg->conv = kcp->conv;
        newseg->cmd = IKCP_CMD_PUSH;
        newseg->wnd = seg.wnd;
        newseg->ts = current;
        newseg->sn = kcp->snd_nxt++;
        newseg->una = kcp->rcv_nxt;
        newseg->resendts = current;
        newseg->rto = static_cast<uint32_t>(kcp->rx_rto);
        newseg->fastack = 0;
        newseg->xmit = 0;
        newseg->sender_una = kcp->snd_una;
        ReportBacklog(kcp);
    }

    // With fastresend off the threshold is the largest uint32_t, which the skip count does not
    // reach in practice.
    uint32_t resent = kcp->fastresend > 0 ? static_cast<uint32_t>(kcp->fastresend) : 0xffffffffu;
    // Without nodelay the first timeout gets an eighth more: an rx_rto of 200 gives 200 + 25.
    uint32_t rtomin = kcp->nodelay == 0 ? static_cast<uint32_t>(kcp->rx_rto >> 3) : 0;
    bool lost = false;
    bool change = false;
    int lastXmit = 0;

    for (IKCPNODE *p = kcp->snd_buf.next, *next; p != &kcp->snd_buf; p = next) {
        IKCPSEG *segment = Seg(p);
        next = p->next;
        bool needsend = false;
        if (segment->xmit == 0) {
            needsend = true;
            segment->xmit++;
            segment->rto = static_cast<uint32_t>(kcp->rx_rto);
            segment->resendts = current + segment->rto + rtomin;
        } else if (Diff(current, segment->resendts) >= 0) {
            needsend = true;
            segment->xmit++;
            kcp->xmit++;
            // The wait grows by addition, not doubling. With rx_rto steady at 200 it runs 200,
            // 400, 600, or 200, 300, 400 with nodelay.
            if (kcp->nodelay == 0)
                segment->rto += static_cast<uint32_t>(kcp->rx_rto);
            else
                segment->rto += static_cast<uint32_t>(kcp->rx_rto) / 2;
            segment->resendts = current + segment->rto;
            lost = true;
        } else if (segment->fastack >= resent) {
            // fastlimit caps early resends by the segment's total sends; beyond it only the
            // timeout applies. Zero or less removes the cap.
            if (static_cast<int>(segment->xmit) <= kcp->fastlimit || kcp->fastlimit <= 0) {
                needsend = true;
                segment->xmit++;
                segment->fastack = 0;
                segment->resendts = current + segment->rto;
                change = true;
            }
        }
        lastXmit = static_cast<int>(segment->xmit);
        if (!needsend)
            continue;

        // Staleness is tested only when a segment is due to be sent, first sends included. The
        // hook decides first, then max_age counted from when the segment was queued.
        bool stale = g_hooks.packet_later && g_hooks.packet_later(segment, segment->user_buf);
        if (!stale && kcp->max_age != 0 && Diff(current, segment->created + kcp->max_age) > 0)
            stale = true;
        if (stale) {
            DropSent(kcp, segment, false);
            // Moving snd_una past a dropped segment at the head raises the sender_una of later
            // headers, which lets the receiver skip the gap.
            ShrinkBuf(kcp);
            kcp->wait_key = 1;
            continue;
        }

        // Refreshed on each send, so the echoed ts measures this transmission and una and wnd are
        // current.
        segment->ts = current;
        segment->wnd = seg.wnd;
        segment->una = kcp->rcv_nxt;
        segment->sender_una = kcp->snd_una;
        long need = IKCP_OVERHEAD + static_cast<long>(segment->len);
        // A segment that no longer fits pushes out what is gathered so far; small ones share a
        // datagram with each other and with the acknowledgements.
        if (ptr - buffer + need > static_cast<long>(kcp->mtu)) {
            int r = Output(kcp, buffer, static_cast<int>(ptr - buffer), static_cast<int>(segment->xmit));
            ptr = buffer;
            if (r < 0) {
                if (kcp->monitor)
                    kcp->monitor(-1, kcp->user);
                // ptr is already back at the start, so the final output below is skipped as well.
                break;
            }
        }
        ptr = EncodeSeg(ptr, segment);
        if (segment->len > 0) {
            std::memcpy(ptr, segment->data, segment->len);
            ptr += segment->len;
        }
        // Only marks the link as dead; sending goes on, and acting on state is left to the caller.
        if (segment->xmit >= kcp->dead_link)
            kcp->state = -1;
    }

    if (ptr > buffer) {
        int r = Output(kcp, buffer, static_cast<int>(ptr - buffer), lastXmit);
        if (r < 0 && kcp->monitor)
            kcp->monitor(-1, kcp->user);
    }

    // An early resend halves ssthresh from the segments in flight: 20 in flight give 10, subject
    // to the minimum, and cwnd becomes 10 plus the fastresend count.
    if (change) {
        uint32_t inflight = kcp->snd_nxt - kcp->snd_una;
        kcp->ssthresh = Max(inflight / 2, IKCP_THRESH_MIN);
        kcp->cwnd = kcp->ssthresh + resent;
        kcp->incr = kcp->cwnd * kcp->mss;
    }
    // Comes after the fast-resend case so that a timeout in the same flush overrides it and
    // restarts from one segment.
    if (lost) {
        kcp->ssthresh = Max(cwnd / 2, IKCP_THRESH_MIN);
        kcp->cwnd = 1;
        kcp->incr = kcp->mss;
    }
    // A new control block has cwnd 0, so with congestion control on its first flush moves no data;
    // this opens the window for the next one.
    if (kcp->cwnd < 1) {
        kcp->cwnd = 1;
        kcp->incr = kcp->mss;
    }
}

void ikcp_update(ikcpcb *kcp, uint32_t current)
{
    kcp->current = current;
    if (kcp->updated == 0) {
        kcp->updated = 1;
        kcp->ts_flush = kcp->current;
    }
    int32_t slap = Diff(kcp->current, kcp->ts_flush);
    // A clock 10 seconds or more off the schedule is taken as a jump, and the schedule restarts
    // from now.
    if (slap >= 10000 || slap < -10000) {
        kcp->ts_flush = kcp->current;
        slap = 0;
    }
    if (slap < 0)
        return;
    kcp->ts_flush += kcp->interval;
    // With interval 20 and a flush due at 100, a call at 105 sets 120. A call at 150 sets 170
    // instead, so missed flushes are not made up in a burst.
    if (Diff(kcp->current, kcp->ts_flush) >= 0)
        kcp->ts_flush = kcp->current + kcp->interval;
    ikcp_flush(kcp);
}

// Tells when ikcp_update is next worth calling, without changing any state. At 1000, with a flush
// due at 1015 and a resend at 1008, it returns 1008; the wait is never longer than interval.
uint32_t ikcp_check(const ikcpcb *kcp, uint32_t current)
{
    if (kcp->updated == 0)
        return current;
    uint32_t ts_flush = kcp->ts_flush;
    if (Diff(current, ts_flush) >= 10000 || Diff(current, ts_flush) < -10000)
        ts_flush = current;
    if (Diff(current, ts_flush) >= 0)
        return current;
    int32_t tm_flush = Diff(ts_flush, current);
    int32_t tm_packet = 0x7fffffff;
    for (const IKCPNODE *p = kcp->snd_buf.next; p != &kcp->snd_buf; p = p->next) {
        const IKCPSEG *seg = reinterpret_cast<const IKCPSEG *>(p);
        int32_t diff = Diff(seg->resendts, current);
        if (diff <= 0)
            return current;
        if (diff < tm_packet)
            tm_packet = diff;
    }
    uint32_t minimal = static_cast<uint32_t>(tm_packet < tm_flush ? tm_packet : tm_flush);
    if (minimal >= kcp->interval)
        minimal = kcp->interval;
    return current + minimal;
}

int ikcp_setmtu(ikcpcb *kcp, int mtu)
{
    if (mtu < 50 || mtu < static_cast<int>(IKCP_OVERHEAD))
        return -1;
    // The new buffer is obtained before anything changes, so on failure the old mtu and buffer
    // remain in use.
    char *buffer = static_cast<char *>(Alloc(static_cast<size_t>(mtu + IKCP_OVERHEAD) * 3, nullptr));
    if (!buffer)
        return -2;
    kcp->mtu = static_cast<uint32_t>(mtu);
    kcp->mss = kcp->mtu - IKCP_OVERHEAD;
    Free(kcp->buffer, nullptr);
    kcp->buffer = buffer;
    return 0;
}

int ikcp_wndsize(ikcpcb *kcp, int sndwnd, int rcvwnd)
{
    if (kcp) {
        if (sndwnd > 0)
            kcp->snd_wnd = static_cast<uint32_t>(sndwnd);
        // Zero or negative sizes leave a window as it is, and a receive window below IKCP_WND_RCV
        // is raised to it.
        if (rcvwnd > 0)
            kcp->rcv_wnd = Max(static_cast<uint32_t>(rcvwnd), IKCP_WND_RCV);
    }
    return 0;
}

int ikcp_waitsnd(const ikcpcb *kcp) { return static_cast<int>(kcp->nsnd_buf + kcp->nsnd_que); }

int ikcp_nodelay(ikcpcb *kcp, int nodelay, int interval, int resend, int nc)
{
    // A negative argument keeps the current setting. nodelay also lowers the timeout floor and, in
    // ikcp_flush, slows the growth of resend waits; an interval of 5 becomes 10.
    if (nodelay >= 0) {
        kcp->nodelay = static_cast<uint32_t>(nodelay);
        kcp->rx_minrto = nodelay ? IKCP_RTO_NDL : IKCP_RTO_MIN;
    }
    if (interval >= 0)
        kcp->interval = Bound(10, static_cast<uint32_t>(interval), 5000);
    if (resend >= 0)
        kcp->fastresend = resend;
    if (nc >= 0)
        kcp->nocwnd = nc;
    return 0;
}

// Reads the first four bytes without a length check, so the caller must make sure they exist. It
// lets a datagram be matched to its control block before ikcp_input is called.
uint32_t ikcp_getconv(const void *datagram)
{
    uint32_t conv;
    Dec32(static_cast<const char *>(datagram), &conv);
    return conv;
}
