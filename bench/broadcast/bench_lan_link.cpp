// The LAN media link in real time: a publishing-side and a viewing-side CUDPSourceHandler joined
// by an in-process relay on loopback that delays each datagram (one way) and loses a share of
// them with a seeded generator. The publisher sends a 1080p-sized H.264 stream (25 frames a
// second, a key frame of five times the size every second) at 4 or 8 Mbit/s, cut into RTP-sized
// packets of 960 bytes as the packetizer cuts them, for 4 seconds of real time; the viewer end
// puts the frames together again.
//
// Side by side: the segment size the link uses (MTU 1480: full datagrams of 1480 bytes, which
// 1500-byte Ethernet fragments) against 1472 (none fragmented). Counters: goodput, per-frame
// latency p50/p99 (send to last packet, one clock), frames intact, CPU ms per Mbit delivered,
// datagrams and datagrams that would be fragmented.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/broadcast/udp_source_handler.h"
#include "qvf/rtc_common/ikcp.h"

namespace {

const int kPacket = 960;
const int kSeconds = 4;
const int kFps = 25;

int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t CpuUs()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000LL + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

int Bound(uint16_t &port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// The path: front socket (the publisher's peer), back socket (towards the viewer).
class Relay {
public:
    Relay(uint16_t viewerPort, int delayMs, int lossPermille)
        : m_viewer(Loopback(viewerPort)), m_nDelayUs(delayMs * 1000LL), m_nLoss(lossPermille)
    {
        m_fd[0] = Bound(m_nFront);
        uint16_t unused;
        m_fd[1] = Bound(unused);
    }
    ~Relay()
    {
        ::close(m_fd[0]);
        ::close(m_fd[1]);
    }
    uint16_t Front() const { return m_nFront; }
    int Fd(int k) const { return m_fd[k]; }
    void Read(int k, int64_t now)
    {
        char buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n;
        while ((n = ::recvfrom(m_fd[k], buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len)) > 0) {
            if (k == 0) {
                m_publisher = from;
                ++datagrams;
                if (n > 1472)
                    ++fragmented;
            }
            m_nSeed = m_nSeed * 1103515245u + 12345u;
            if (static_cast<int>((m_nSeed >> 16) % 1000) < m_nLoss)
                continue;
            m_queue[k].push_back({now + m_nDelayUs, std::string(buf, static_cast<size_t>(n))});
        }
    }
    void Flush(int64_t now)
    {
        for (int k = 0; k < 2; ++k) {
            const sockaddr_in &to = k == 0 ? m_viewer : m_publisher;
            while (!m_queue[k].empty() && m_queue[k].front().due <= now) {
                const std::string &b = m_queue[k].front().bytes;
                ::sendto(m_fd[1 - k], b.data(), b.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
                m_queue[k].pop_front();
            }
        }
    }
    int64_t datagrams = 0, fragmented = 0;

private:
    struct Held {
        int64_t due;
        std::string bytes;
    };
    int m_fd[2];
    uint16_t m_nFront = 0;
    sockaddr_in m_viewer, m_publisher{};
    int64_t m_nDelayUs;
    int m_nLoss;
    uint32_t m_nSeed = 1215;
    std::deque<Held> m_queue[2];
};

// The viewer end: packets of frame f carry (f, index, count, send time) in front of the bytes.
class Collector : public IUDPSourceLinkSink {
public:
    int OnUDPMediaMsg(uint32_t, const uint8_t *body, uint32_t length, uintptr_t) override
    {
        if (length < 20)
            return 0;
        uint32_t f, index, count;
        int64_t sent;
        std::memcpy(&f, body, 4);
        std::memcpy(&index, body + 4, 4);
        std::memcpy(&count, body + 8, 4);
        std::memcpy(&sent, body + 12, 8);
        bytes += length;
        if (++m_got[f] == count) {
            latencyMs.push_back(static_cast<double>(NowUs() - sent) / 1000.0);
            ++frames;
        }
        return 0;
    }
    int OnUDPReportMsg(uint32_t, const uint8_t *, uint32_t, uintptr_t) override { return 0; }
    void OnLinkOutput(CUDPSourceHandler *, int, int) override {}
    void OnLinkAcked(CUDPSourceHandler *, int) override {}
    void OnLinkBlocked(CUDPSourceHandler *, int) override {}
    std::vector<double> latencyMs;
    int64_t bytes = 0;
    int frames = 0;

private:
    std::map<uint32_t, uint32_t> m_got;
};

struct Release {
    void operator()(CUDPSourceHandler *h) const { h->ReleaseServiceHandler(); }
};

// args: Mbit/s, loss per mille, one-way delay ms, MTU.
void BM_LanLink(benchmark::State &state)
{
    const int mbit = static_cast<int>(state.range(0));
    const int loss = static_cast<int>(state.range(1));
    const int delay = static_cast<int>(state.range(2));
    const int mtu = static_cast<int>(state.range(3));
    for (auto _ : state) {
        Collector viewSink, pubSink;
        uint16_t viewPort = 0;
        std::unique_ptr<CUDPSourceHandler, Release> viewer(
            CUDPSourceHandler::Create(&viewSink, Bound(viewPort), 1, 0, CUDPSourceHandler::VIEW_VIDEO_BUFFER));
        viewer->SetServer(true);
        Relay relay(viewPort, delay, loss);
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in front = Loopback(relay.Front());
        ::connect(fd, reinterpret_cast<sockaddr *>(&front), sizeof front);
        std::unique_ptr<CUDPSourceHandler, Release> pub(
            CUDPSourceHandler::Create(&pubSink, fd, 1, 0, CUDPSourceHandler::SEND_BUFFER));
        ikcp_setmtu(viewer->GetKcp(), mtu);
        ikcp_setmtu(pub->GetKcp(), mtu);

        // Frame sizes: a second of 25 frames holds one key frame of five shares, 24 of one.
        const int64_t perSecond = mbit * 1000000LL / 8;
        const int delta = static_cast<int>(perSecond / (24 + 5));
        const int totalFrames = kSeconds * kFps;
        const int64_t start = NowUs(), cpu0 = CpuUs();
        int64_t nextPoll = start, sentBytes = 0;
        int sent = 0;
        std::vector<uint8_t> msg(CUDPSourceHandler::HEADER_BYTES + kPacket);
        while (true) {
            const int64_t now = NowUs();
            if (sent < totalFrames && now >= start + sent * 1000000LL / kFps) {
                const int size = sent % kFps == 0 ? delta * 5 : delta;
                const uint32_t count = static_cast<uint32_t>((size + kPacket - 1) / kPacket);
                for (uint32_t i = 0; i < count; ++i) {
                    const uint32_t f = static_cast<uint32_t>(sent);
                    std::memcpy(&msg[8], &f, 4);
                    std::memcpy(&msg[12], &i, 4);
                    std::memcpy(&msg[16], &count, 4);
                    std::memcpy(&msg[20], &now, 8);
                    CUDPSourceHandler::WriteHeader(msg.data(), static_cast<uint32_t>(msg.size()),
                                                   CUDPSourceHandler::MSG_VIDEO_RTP);
                    pub->Send(msg.data(), static_cast<uint32_t>(msg.size()));
                }
                sentBytes += size;
                ++sent;
            }
            if (now >= nextPoll) {
                pub->Poll();
                viewer->Poll();
                nextPoll += 20000;
            }
            relay.Flush(now);
            pollfd fds[4] = {{pub->get_handle(), POLLIN, 0}, {viewer->get_handle(), POLLIN, 0},
                             {relay.Fd(0), POLLIN, 0}, {relay.Fd(1), POLLIN, 0}};
            if (::poll(fds, 4, 1) > 0) {
                if (fds[0].revents)
                    while (pub->handle_input() > -1) {
                    }
                if (fds[1].revents)
                    while (viewer->handle_input() > -1) {
                    }
                if (fds[2].revents)
                    relay.Read(0, NowUs());
                if (fds[3].revents)
                    relay.Read(1, NowUs());
            }
            if ((sent == totalFrames && viewSink.frames == totalFrames) || now - start > (kSeconds + 6) * 1000000LL)
                break;
        }
        const int64_t us = NowUs() - start;
        const double cpuMs = static_cast<double>(CpuUs() - cpu0) / 1000.0;
        std::vector<double> &lat = viewSink.latencyMs;
        std::sort(lat.begin(), lat.end());
        state.counters["p50_ms"] = lat.empty() ? 0 : lat[lat.size() / 2];
        state.counters["p99_ms"] = lat.empty() ? 0 : lat[std::min(lat.size() - 1, lat.size() * 99 / 100)];
        state.counters["intact"] = viewSink.frames;
        state.counters["of_frames"] = totalFrames;
        state.counters["goodput_Mbps"] = static_cast<double>(sentBytes) * 8 / static_cast<double>(us);
        const double mbits = static_cast<double>(viewSink.bytes) * 8 / 1e6;
        state.counters["cpu_ms_per_Mbit"] = mbits > 0 ? cpuMs / mbits : 0;
        state.counters["datagrams"] = static_cast<double>(relay.datagrams);
        state.counters["fragmented"] = static_cast<double>(relay.fragmented);
    }
}

void Args(benchmark::internal::Benchmark *b)
{
    for (int mtu : {1480, 1472})
        for (int mbit : {4, 8})
            for (int loss : {0, 10, 50})
                for (int delay : {5, 20})
                    b->Args({mbit, loss, delay, mtu});
}

BENCHMARK(BM_LanLink)->Apply(Args)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
