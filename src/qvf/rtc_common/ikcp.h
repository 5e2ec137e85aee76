// The reliable-UDP layer: an ARQ engine in the KCP family, changed for live media.
//
// One control block serves one conversation. It has no socket and no clock: the owner feeds
// received datagrams (ikcp_input) and the time in ms (ikcp_update), and takes outgoing
// datagrams through the output hook. Changes from the published protocol:
//  - 28-byte segment header with the sender's lowest unacknowledged send number after the
//    length; the receiver jumps rcv_nxt forward to it, so it skips what the sender gave up;
//  - packets queued by reference (ikcp_send_ref): the segment keeps a retained user buffer;
//    while "wait key" is set such packets are refused until the packet-key hook accepts one;
//  - segments the packet-later hook (or max age) calls stale are dropped, not resent, and
//    "wait key" is set again;
//  - the output hook gets the transmission count; acked and queue-monitor hooks.
// The segment header is little-endian on the wire whatever the host. Sequence numbers and
// times are u32 compared by signed difference.
//
// Threads: an instance is not thread-safe; its owner serialises every call. The process-wide
// hooks (ikcp_set_process_hooks) are installed once before the first instance is made.
#ifndef QVF_RTC_COMMON_IKCP_H_
#define QVF_RTC_COMMON_IKCP_H_

#include <cstddef>
#include <cstdint>

enum {
    IKCP_MTU_DEF = 1024,
    IKCP_OVERHEAD = 28,
    IKCP_CMD_PUSH = 81,
    IKCP_CMD_ACK = 82,
    IKCP_CMD_WASK = 83,
    IKCP_CMD_WINS = 84,
    IKCP_ASK_SEND = 1,
    IKCP_ASK_TELL = 2,
    IKCP_WND_SND = 1024,
    IKCP_WND_RCV = 1024,
    IKCP_RTO_NDL = 30,
    IKCP_RTO_MIN = 100,
    IKCP_RTO_DEF = 200,
    IKCP_RTO_MAX = 60000,
    IKCP_INTERVAL = 100,
    IKCP_DEADLINK = 20,
    IKCP_THRESH_INIT = 2,
    IKCP_THRESH_MIN = 2,
    IKCP_PROBE_INIT = 7000,
    IKCP_PROBE_LIMIT = 120000,
    IKCP_FASTACK_LIMIT = 5,
    // The fragment count travels in one byte: a message of more fragments is refused.
    IKCP_MAX_FRAGMENTS = 255,
    // Backlog at or above which the queue monitor hears 0.
    IKCP_BACKLOG_MARK = 8,
};

enum {
    IKCP_LOG_OUTPUT = 1,
    IKCP_LOG_INPUT = 2,
    IKCP_LOG_SEND = 4,
    IKCP_LOG_RECV = 8,
    IKCP_LOG_IN_DATA = 16,
    IKCP_LOG_IN_ACK = 32,
    IKCP_LOG_IN_PROBE = 64,
    IKCP_LOG_IN_WINS = 128,
};

struct IKCPCB;

struct IKCPNODE {
    IKCPNODE *prev;
    IKCPNODE *next;
};

struct IKCPSEG {
    IKCPNODE node;
    void *user_buf;  // reference-counted buffer holding the data, or null
    uint32_t conv, cmd, frg, wnd, ts, sn, una, len;
    uint32_t resendts, rto, fastack, xmit;
    uint32_t by_ref;      // 1: data lies in user_buf; 0: it follows the segment
    uint32_t created;     // control block's current time when queued
    uint32_t sender_una;
    char *data;
};

typedef int (*ikcp_output_fn)(const char *buf, int len, IKCPCB *kcp, int xmit, void *user);
typedef void (*ikcp_writelog_fn)(const char *text, IKCPCB *kcp, void *user);
typedef void (*ikcp_acked_fn)(int len, void *user);
typedef void (*ikcp_monitor_fn)(int value, void *user);

// Process-wide hooks. allocate/deallocate get the user buffer of a by-reference segment (and
// retain/release it), else null; with null they must act as plain memory.
struct IKCPHOOKS {
    void *(*allocate)(size_t size, void *user_buf);
    void (*deallocate)(void *mem, void *user_buf);
    bool (*packet_later)(const IKCPSEG *seg, void *user_buf);  // true: drop (too old)
    bool (*packet_key)(int unused, void *user_buf);             // true: starts a key frame
};

struct IKCPCB {
    uint32_t conv, mtu, mss;
    int32_t state;
    uint32_t snd_una, snd_nxt, rcv_nxt;
    uint32_t ts_recent, ts_lastack, ssthresh;
    int32_t rx_rttval, rx_srtt, rx_rto, rx_minrto;
    uint32_t snd_wnd, rcv_wnd, rmt_wnd, cwnd, probe;
    uint32_t current, interval, ts_flush, xmit;
    uint32_t nrcv_buf, nsnd_buf, nrcv_que, nsnd_que;
    uint32_t nodelay, updated;
    uint32_t ts_probe, probe_wait;
    uint32_t dead_link, incr;
    uint32_t max_age;  // ms after which a queued segment is dropped when due; 0 = no limit
    uint32_t reserved;
    uint32_t wait_key;
    int32_t backlog_state;
    IKCPNODE snd_queue, rcv_queue, snd_buf, rcv_buf;
    uint32_t *acklist;  // triples: sn, ts, receive time
    uint32_t ackcount, ackblock;
    void *user;
    char *buffer;
    int fastresend, fastlimit;
    int nocwnd, stream;
    int logmask;
    ikcp_output_fn output;
    ikcp_writelog_fn writelog;
    ikcp_acked_fn acked;
    ikcp_monitor_fn monitor;
};

typedef IKCPCB ikcpcb;

void ikcp_set_process_hooks(const IKCPHOOKS *hooks);
const IKCPHOOKS *ikcp_process_hooks();

ikcpcb *ikcp_create(uint32_t conv, void *user);
void ikcp_release(ikcpcb *kcp);

// 0; -1 negative length; -2 out of memory or more than IKCP_MAX_FRAGMENTS fragments.
int ikcp_send(ikcpcb *kcp, const char *buffer, int len);
// 0 (also when refused while waiting for a key packet) or -2 (bad length, out of memory).
int ikcp_send_ref(ikcpcb *kcp, const char *data, int len, void *user_buf);
// Size; -1 nothing waiting; -2 first message incomplete; -3 too small. len < 0 peeks.
int ikcp_recv(ikcpcb *kcp, char *buffer, int len);
int ikcp_peeksize(const ikcpcb *kcp);
// 0; -1 short/foreign conversation; -2 a length beyond the datagram; -3 unknown command.
int ikcp_input(ikcpcb *kcp, const char *data, long size);
void ikcp_update(ikcpcb *kcp, uint32_t current);
uint32_t ikcp_check(const ikcpcb *kcp, uint32_t current);
void ikcp_flush(ikcpcb *kcp);

// -1 below 50 bytes (or out of memory); MSS = MTU - 28.
int ikcp_setmtu(ikcpcb *kcp, int mtu);
int ikcp_wndsize(ikcpcb *kcp, int sndwnd, int rcvwnd);
int ikcp_waitsnd(const ikcpcb *kcp);
// Values below 0 leave a setting unchanged; the interval is clamped to 10..5000.
int ikcp_nodelay(ikcpcb *kcp, int nodelay, int interval, int resend, int nc);
void ikcp_setoutput(ikcpcb *kcp, ikcp_output_fn output);
uint32_t ikcp_getconv(const void *datagram);

#endif
