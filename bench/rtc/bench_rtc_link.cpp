// The reliable-UDP layer against TCP on one lossy link: 1000-byte messages at 200 per second
// over the loopback of a private network namespace with netem (10 % loss, 10 ms each way, so
// 20 ms RTT). Reports p50/p99 one-way latency (ms) and goodput (bytes/s) per transport.
// Needs CAP_NET_ADMIN: run as root (the namespace is made once, at start).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qvf/rtc_common/ikcp.h"

namespace {

// 600 messages 5 ms apart make 3 s of sending; the receive loops below allow 30 s, which leaves
// time for retransmissions to drain.
const int kMessages = 600;
const int kSize = 1000;
const int kGapUs = 5000;  // 200 messages per second

// Sender and receiver share this process and its steady clock, so a time stamped into a message
// can be subtracted on arrival without syncing clocks.
int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Set once by main before any benchmark runs; while false both benchmarks skip, so figures from a
// plain loopback are not reported as lossy ones.
bool g_netOk = false;

// Sorts lat in place, so its arrival order is gone afterwards. With 600 samples p50 is entry 300
// and p99 entry 594; with none no counter is set.
void Report(benchmark::State &state, std::vector<double> &lat, int64_t bytes, int64_t us)
{
    if (lat.empty())
        return;
    std::sort(lat.begin(), lat.end());
    state.counters["p50_ms"] = lat[lat.size() / 2];
    state.counters["p99_ms"] = lat[std::min(lat.size() - 1, lat.size() * 99 / 100)];
    state.counters["goodput_Bps"] = us > 0 ? static_cast<double>(bytes) * 1e6 / static_cast<double>(us) : 0;
    state.counters["delivered"] = static_cast<double>(lat.size());
}

// Binds to port 0, so the kernel picks a free port, and getsockname writes it back into addr for
// the caller to use as the other end's peer.
int UdpSocket(sockaddr_in &addr)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    addr = sockaddr_in{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    return fd;
}

struct UdpEnd {
    int fd;
    sockaddr_in peer;
};

// ikcp calls this for every datagram it wants sent, with the UdpEnd given to ikcp_create as user.
// The result of sendto is ignored because a datagram dropped here is resent like one lost on the
// link.
int Out(const char *buf, int len, ikcpcb *, int, void *user)
{
    UdpEnd *e = static_cast<UdpEnd *>(user);
    ::sendto(e->fd, buf, static_cast<size_t>(len), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&e->peer), sizeof(e->peer));
    return 0;
}

void BM_Ikcp(benchmark::State &state)
{
    if (!g_netOk) {
        state.SkipWithError("no network namespace with the netem qdisc (needs root and sch_netem)");
        return;
    }
    for (auto _ : state) {
        sockaddr_in aa, ba;
        UdpEnd a{UdpSocket(aa), {}}, b{UdpSocket(ba), {}};
        a.peer = ba;
        b.peer = aa;
        // Both ends need the same conversation number, here 1, or ikcp_input refuses the other's
        // segments. They keep pointers to a and b, which must outlive them.
        ikcpcb *ka = ikcp_create(1, &a);
        ikcpcb *kb = ikcp_create(1, &b);
        for (ikcpcb *k : {ka, kb}) {
            k->output = Out;
            // No-delay mode, a 20 ms flush interval, fast resend after two skipping acks, and the
            // congestion window switched off.
            ikcp_nodelay(k, 1, 20, 2, 1);
        }
        std::vector<char> msg(kSize), buf(65536);
        std::vector<double> lat;
        int64_t start = NowUs(), nextSend = start, bytes = 0;
        int sent = 0;
        while (static_cast<int>(lat.size()) < kMessages && NowUs() - start < 30000000) {
            int64_t now = NowUs();
            // nextSend moves by the fixed gap, not from now, so a late turn is caught up: at 12 ms
            // with 5 ms due, this turn sends one message and the next sends the one due at 10 ms.
            if (sent < kMessages && now >= nextSend) {
                std::memcpy(msg.data(), &now, sizeof(now));
                ikcp_send(ka, msg.data(), kSize);
                ++sent;
                nextSend += kGapUs;
            }
            uint32_t ms = static_cast<uint32_t>(now / 1000);
            ikcp_update(ka, ms);
            ikcp_update(kb, ms);
            // Waits at most 1 ms, so the loop does not spin yet still meets the 5 ms send schedule
            // and ikcp's timers.
            pollfd p[2] = {{a.fd, POLLIN, 0}, {b.fd, POLLIN, 0}};
            ::poll(p, 2, 1);
            ssize_t n;
            // Only acknowledgements come back to this end, but without them ka's send window would
            // fill and it would resend without need.
            while ((n = ::recv(a.fd, buf.data(), buf.size(), MSG_DONTWAIT)) > 0)
                ikcp_input(ka, buf.data(), n);
            while ((n = ::recv(b.fd, buf.data(), buf.size(), MSG_DONTWAIT)) > 0)
                ikcp_input(kb, buf.data(), n);
            int got;
            // Messages come out whole and in order, so one held up behind a lost segment has that
            // wait in its latency, just as with TCP.
            while ((got = ikcp_recv(kb, buf.data(), static_cast<int>(buf.size()))) > 0) {
                int64_t t;
                std::memcpy(&t, buf.data(), sizeof(t));
                lat.push_back(static_cast<double>(NowUs() - t) / 1000.0);
                bytes += got;
            }
        }
        Report(state, lat, bytes, NowUs() - start);
        ikcp_release(ka);
        ikcp_release(kb);
        ::close(a.fd);
        ::close(b.fd);
    }
}

void BM_Tcp(benchmark::State &state)
{
    if (!g_netOk) {
        state.SkipWithError("no network namespace with the netem qdisc (needs root and sch_netem)");
        return;
    }
    for (auto _ : state) {
        int ls = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(ls, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        ::getsockname(ls, reinterpret_cast<sockaddr *>(&addr), &len);
        ::listen(ls, 1);
        // One thread can connect before it accepts, because the kernel completes the handshake
        // against the listen backlog.
        int c = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(c, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
        int s = ::accept(ls, nullptr, nullptr);
        // Without TCP_NODELAY a 1000-byte message could wait for the acknowledgement of earlier
        // data.
        int on = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        std::vector<char> msg(kSize), buf(65536), pending;
        std::vector<double> lat;
        int64_t start = NowUs(), nextSend = start, bytes = 0;
        int sent = 0;
        while (static_cast<int>(lat.size()) < kMessages && NowUs() - start < 30000000) {
            int64_t now = NowUs();
            if (sent < kMessages && now >= nextSend) {
                std::memcpy(msg.data(), &now, sizeof(now));
                ::send(c, msg.data(), kSize, MSG_NOSIGNAL);
                ++sent;
                nextSend += kGapUs;
            }
            pollfd p{s, POLLIN, 0};
            ::poll(&p, 1, 1);
            ssize_t n;
            while ((n = ::recv(s, buf.data(), buf.size(), MSG_DONTWAIT)) > 0)
                pending.insert(pending.end(), buf.data(), buf.data() + n);
            size_t pos = 0;
            // TCP keeps no message borders, so the stream is cut every kSize bytes: 2500 pending
            // bytes give two messages, and 500 stay for the next turn.
            while (pending.size() - pos >= static_cast<size_t>(kSize)) {
                int64_t t;
                std::memcpy(&t, pending.data() + pos, sizeof(t));
                lat.push_back(static_cast<double>(NowUs() - t) / 1000.0);
                bytes += kSize;
                pos += kSize;
            }
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(pos));
        }
        Report(state, lat, bytes, NowUs() - start);
        ::close(c);
        ::close(s);
        ::close(ls);
    }
}

// One iteration is a whole run, and Report overwrites its counters on each call. Real time is used
// because the thread mostly sleeps in poll.
BENCHMARK(BM_Ikcp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tcp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The namespace must exist before any socket is made, and the shell inherits it. If unshare
    // fails, && stops the tc command from adding loss to the host's own loopback.
    g_netOk = ::unshare(CLONE_NEWNET) == 0 &&
              std::system("ip link set lo up && tc qdisc add dev lo root netem delay 10ms loss 10%") == 0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
