// Interleaved RTP packets: the same recorded stream (RTP packets of L16 audio in `$` frames)
// read over loopback TCP by our client handler and by a plain reader that does the same work
// (poll, recv into a 512 KiB buffer as ours does, cut the `$` frames by their length, hand each
// to a counting callback), in alternating rounds of one run. No library peer does only this:
// FFmpeg's RTSP demuxer also depacketises, stamps and muxes. Counters: ns per packet of each
// side and the ratio (ours / plain reader).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "orx/protocol/rtsp/orx_rtsp_handler.h"
#include "orx/protocol/rtsp/orx_rtsp_service.h"

#include "bench_pair.h"

namespace {

const int kPackets = 20000;
const int kPayload = 1200;

// The recorded stream: kPackets RTP packets (PT 97, L16 mono 8 kHz) on channel 0.
const std::string &Recorded()
{
    static const std::string stream = [] {
        std::string s;
        s.reserve(static_cast<size_t>(kPackets) * (16 + kPayload));
        for (int i = 0; i < kPackets; ++i) {
            const uint16_t len = 12 + kPayload;
            s += '$';
            s += '\0';
            s += static_cast<char>(len >> 8);
            s += static_cast<char>(len & 0xFF);
            const uint16_t seq = static_cast<uint16_t>(i);
            const uint32_t ts = static_cast<uint32_t>(i) * (kPayload / 2);
            const unsigned char hdr[12] = {0x80, 97, static_cast<unsigned char>(seq >> 8), static_cast<unsigned char>(seq),
                                           static_cast<unsigned char>(ts >> 24), static_cast<unsigned char>(ts >> 16),
                                           static_cast<unsigned char>(ts >> 8), static_cast<unsigned char>(ts),
                                           0x12, 0x34, 0x56, 0x78};
            s.append(reinterpret_cast<const char *>(hdr), sizeof hdr);
            s.append(kPayload, static_cast<char>(i & 0x7F));
        }
        return s;
    }();
    return stream;
}

int Listen(uint16_t &port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(fd, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

void SendAll(int fd, const std::string &s)
{
    size_t off = 0;
    while (off < s.size()) {
        ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        off += static_cast<size_t>(n);
    }
}

class CCountingHandler : public COrxClientRtspHandler {
public:
    using COrxClientRtspHandler::COrxClientRtspHandler;
    int packets = 0;

protected:
    int ProcessRtp(uint8_t, const char *, uint16_t) override
    {
        ++packets;
        return 0;
    }
};

// A connected socket whose peer thread sends the recording and closes.
struct CFeed {
    int lfd = -1, fd = -1;
    std::thread server;
    CFeed()
    {
        uint16_t port = 0;
        lfd = Listen(port);
        server = std::thread([this] {
            int c = ::accept(lfd, nullptr, nullptr);
            SendAll(c, Recorded());
            ::close(c);
        });
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    ~CFeed()
    {
        server.join();
        ::close(lfd);
    }
};

// Packets our handler counted.
int OursRound(COrxClientRtspService &service)
{
    CFeed feed;
    auto *h = new CCountingHandler(&service, feed.fd);
    while (h->packets < kPackets) {
        pollfd p{feed.fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1)
            break;
        h->handle_input();
    }
    const int n = h->packets;
    h->ReleaseServiceHandler();  // closes the socket
    return n;
}

// Packets the plain reader cut.
int PlainRound()
{
    CFeed feed;
    static char buf[524288];  // as large as our cutter's buffer
    size_t have = 0;
    int packets = 0;
    auto onRtp = [&packets](uint8_t, const char *, uint16_t) { ++packets; };
    for (;;) {
        pollfd p{feed.fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1)
            break;
        ssize_t n = ::recv(feed.fd, buf + have, sizeof buf - have, 0);
        if (n <= 0)
            break;
        have += static_cast<size_t>(n);
        size_t off = 0;
        while (have - off >= 4 && buf[off] == '$') {
            const uint16_t len = static_cast<uint16_t>((static_cast<uint8_t>(buf[off + 2]) << 8) |
                                                       static_cast<uint8_t>(buf[off + 3]));
            if (have - off < 4u + len)
                break;
            onRtp(static_cast<uint8_t>(buf[off + 1]), buf + off + 4, len);
            off += 4u + len;
        }
        std::memmove(buf, buf + off, have - off);
        have -= off;
    }
    ::close(feed.fd);
    return packets;
}

void BM_RtspInterleaved_VsPlainReader(benchmark::State &state)
{
    COrxClientRtspService service;  // no container: the handler is driven here
    if (OursRound(service) != kPackets || PlainRound() != kPackets) {  // warm
        state.SkipWithError("packets lost");
        return;
    }
    orxbench::CPair time;
    for (auto _ : state) {
        double t0 = orxbench::Now();
        const int ours = OursRound(service);
        double t1 = orxbench::Now();
        const int plain = PlainRound();
        double t2 = orxbench::Now();
        if (ours != kPackets || plain != kPackets) {
            state.SkipWithError("packets lost");
            return;
        }
        time.Add(t1 - t0, t2 - t1);
    }
    const double n = static_cast<double>(state.iterations()) * kPackets;
    state.SetItemsProcessed(static_cast<int64_t>(n) * 2);
    time.Report(state, "packet_ns", n, 1e9);
}
BENCHMARK(BM_RtspInterleaved_VsPlainReader)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
