// RTP packets per second through CSplice::Recive over an in-memory 1080p H.264 capture (in
// sending order, and with 1 % of neighbouring packets swapped), beside FFmpeg's RTP demuxer
// reading the same packets replayed on 127.0.0.1 (ffmpeg -i x.sdp -c copy, its stream piped
// out packet by packet). The FFmpeg figure is per replay: the time until ffmpeg has written
// the stream, less the time a plain UDP socket takes to receive the same replay; both replays
// go out in the same bursts.
//
// The capture is made at start-up: ffmpeg encodes two seconds of 1080p test picture and
// GStreamer's rtph264pay packetises it. Needs ffmpeg and gst-launch-1.0.
#include <benchmark/benchmark.h>

#include <ace/OS_Memory.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "splicer/splice.h"

namespace {

typedef std::vector<unsigned char> Bytes;
typedef std::chrono::steady_clock Clock;

struct Capture {
    std::string dir;
    std::vector<Bytes> packets;
};

// Packets of a file where each is led by its 16-bit big-endian length.
std::vector<Bytes> ReadFramedPackets(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Bytes> packets;
    for (size_t pos = 0; pos + 2 <= all.size();) {
        const size_t len = (size_t(all[pos]) << 8) | all[pos + 1];
        if (pos + 2 + len > all.size())
            break;
        packets.emplace_back(all.begin() + pos + 2, all.begin() + pos + 2 + len);
        pos += 2 + len;
    }
    return packets;
}

const Capture &TheCapture()
{
    static const Capture capture = [] {
        Capture c;
        std::string pattern = (std::filesystem::temp_directory_path() / "splicebenchXXXXXX").string();
        c.dir = ::mkdtemp(pattern.data()) ? pattern : "/tmp";
        const std::string ts = c.dir + "/clip.ts", rtp = c.dir + "/clip.rtp";
        const std::string make =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 "
            "-frames:v 50 -c:v libx264 -preset ultrafast -b:v 8M -bf 0 -g 25 -pix_fmt yuv420p "
            "-f mpegts '" + ts + "' && gst-launch-1.0 -q filesrc location='" + ts +
            "' ! tsdemux ! h264parse ! rtph264pay mtu=1400 ! rtpstreampay ! filesink location='" +
            rtp + "'";
        if (std::system(make.c_str()) == 0)
            c.packets = ReadFramedPackets(rtp);
        return c;
    }();
    return capture;
}

// At swapsPerThousand of every thousand places (fixed seed) a packet swaps with the next.
std::vector<const Bytes *> Order(const std::vector<Bytes> &packets, int swapsPerThousand)
{
    std::vector<const Bytes *> order;
    for (const Bytes &p : packets)
        order.push_back(&p);
    uint32_t rng = 12345;
    for (size_t i = 0; i + 1 < order.size(); ++i) {
        rng = rng * 1103515245u + 12345u;
        if ((rng >> 16) % 1000 < uint32_t(swapsPerThousand)) {
            std::swap(order[i], order[i + 1]);
            ++i;
        }
    }
    return order;
}

class FreeingHandler : public IFrameHandler {
public:
    int OnFrameCallback(uint32_t, unsigned char *data, uint32_t length, uint32_t) override
    {
        bytes += length;
        ACE_OS::free(data);
        return 0;
    }
    uint64_t bytes = 0;
};

void BM_SpliceRecive(benchmark::State &state)
{
    const Capture &capture = TheCapture();
    if (capture.packets.empty()) {
        state.SkipWithError("no capture (ffmpeg or gst-launch-1.0 missing)");
        return;
    }
    const std::vector<const Bytes *> order = Order(capture.packets, int(state.range(0)));
    FreeingHandler handler;
    for (auto _ : state) {
        CSplice *splice = CSpliceFactory::CreateSplice(1);
        splice->SetFrameHandler(&handler);
        splice->SetMediaHead(40);
        for (const Bytes *p : order)
            splice->Recive(p->data(), uint32_t(p->size()));
        splice->Flush();
        CSpliceFactory::ReleaseSplice(splice);
    }
    benchmark::DoNotOptimize(handler.bytes);
    state.SetItemsProcessed(state.iterations() * int64_t(order.size()));
    state.counters["packets"] = double(order.size());
}

int UdpSocket(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) {
        ::close(fd);
        return -1;
    }
    const int size = 8 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return fd;
}

uint16_t BoundPort(int fd)
{
    sockaddr_in at{};
    socklen_t len = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&at), &len);
    return ntohs(at.sin_port);
}

// Sends the packets to 127.0.0.1:port in bursts of 32, as a network card would hand them on.
void Replay(const std::vector<Bytes> &packets, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    for (size_t i = 0; i < packets.size(); ++i) {
        ::sendto(fd, packets[i].data(), packets[i].size(), 0, reinterpret_cast<sockaddr *>(&to),
                 sizeof to);
        if (i % 32 == 31)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ::close(fd);
}

double PlainUdpSeconds(const std::vector<Bytes> &packets)
{
    const int fd = UdpSocket(0);
    const uint16_t port = BoundPort(fd);
    timeval wait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const Clock::time_point start = Clock::now();
    std::thread receiver([fd, &packets] {
        unsigned char buf[65536];
        for (size_t got = 0; got < packets.size(); ++got) {
            if (::recv(fd, buf, sizeof buf, 0) < 0)
                break;
        }
    });
    Replay(packets, port);
    receiver.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    return seconds;
}

// True once something listens on the UDP port (ffmpeg has opened its input).
bool PortBound(uint16_t port)
{
    char needle[16];
    std::snprintf(needle, sizeof needle, ":%04X ", port);
    std::ifstream table("/proc/net/udp");
    for (std::string line; std::getline(table, line);) {
        if (line.find(needle) != std::string::npos && line.find(needle) < 30)
            return true;
    }
    return false;
}

// ffmpeg reading the SDP of a replay on port, its stream copied to a pipe packet by packet.
struct FFmpegRun {
    pid_t pid = -1;
    int out = -1;
};

FFmpegRun StartFFmpeg(const Capture &capture, uint16_t port)
{
    const std::string sdp = capture.dir + "/replay.sdp";
    std::ofstream(sdp) << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=bench\r\nc=IN IP4 127.0.0.1\r\n"
                          "t=0 0\r\nm=video " << port << " RTP/AVP 96\r\n"
                          "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n";
    int fds[2];
    FFmpegRun run;
    if (::pipe(fds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char *argv[] = {"ffmpeg", "-nostdin", "-loglevel", "quiet", "-probesize", "32",
                          "-analyzeduration", "0", "-protocol_whitelist", "file,udp,rtp", "-i",
                          sdp.c_str(), "-c", "copy", "-flush_packets", "1", "-f", "h264",
                          "pipe:1", nullptr};
    if (posix_spawnp(&run.pid, "ffmpeg", &actions, nullptr, const_cast<char **>(argv), environ) != 0)
        run.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    run.out = fds[0];
    for (int i = 0; i < 2000 && !PortBound(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return run;
}

void StopFFmpeg(FFmpegRun &run)
{
    if (run.pid > 0) {
        ::kill(run.pid, SIGKILL);
        ::waitpid(run.pid, nullptr, 0);
    }
    if (run.out >= 0)
        ::close(run.out);
}

uint16_t FreePortPair()
{
    for (int tries = 0; tries < 50; ++tries) {
        const int probe = UdpSocket(0);
        const uint16_t p = BoundPort(probe) & ~1;
        ::close(probe);
        const int a = UdpSocket(p), b = UdpSocket(uint16_t(p + 1));
        if (a >= 0)
            ::close(a);
        if (b >= 0)
            ::close(b);
        if (a >= 0 && b >= 0)
            return p;
    }
    return 0;
}

// Seconds from the first packet sent until ffmpeg wrote its last byte for the replay. Its
// parser keeps the last frame until the input ends, which over UDP is a 10-second silence:
// the run is over once ffmpeg has been quiet for a second after the replay.
double FFmpegSeconds(const Capture &capture)
{
    const uint16_t port = FreePortPair();
    FFmpegRun run = StartFFmpeg(capture, port);
    std::atomic<int64_t> lastByte{0}; // steady-clock ticks
    std::thread reader([&run, &lastByte] {
        char buf[65536];
        while (::read(run.out, buf, sizeof buf) > 0)
            lastByte = Clock::now().time_since_epoch().count();
    });
    const Clock::time_point start = Clock::now();
    lastByte = start.time_since_epoch().count();
    Replay(capture.packets, port);
    auto last = [&lastByte] { return Clock::time_point(Clock::duration(lastByte.load())); };
    while (Clock::now() - last() < std::chrono::seconds(1))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    StopFFmpeg(run);
    reader.join();
    return std::chrono::duration<double>(last() - start).count();
}

void BM_FFmpegRtpDemuxLessPlainUdp(benchmark::State &state)
{
    const Capture &capture = TheCapture();
    if (capture.packets.empty()) {
        state.SkipWithError("no capture (ffmpeg or gst-launch-1.0 missing)");
        return;
    }
    double udpTotal = 0, ffmpegTotal = 0;
    for (auto _ : state) {
        const double udp = PlainUdpSeconds(capture.packets);
        const double ffmpeg = FFmpegSeconds(capture);
        udpTotal += udp;
        ffmpegTotal += ffmpeg;
        state.SetIterationTime(ffmpeg > udp ? ffmpeg - udp : 1e-9);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(capture.packets.size()));
    state.counters["plain_udp_ms"] = udpTotal * 1000 / double(state.iterations());
    state.counters["ffmpeg_ms"] = ffmpegTotal * 1000 / double(state.iterations());
}

BENCHMARK(BM_SpliceRecive)->Arg(0)->ArgName("swaps_per_1000")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpliceRecive)->Arg(10)->ArgName("swaps_per_1000")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FFmpegRtpDemuxLessPlainUdp)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
