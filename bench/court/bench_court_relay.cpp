// The court stand-in's media relay carrying 16 streams of 720p25 to one client, over loopback
// sockets as its program uses them: each stream's RTP comes in on UDP source ports (as the
// virtual participants' ffmpeg feeds send it), the client's link is a TCP socket in TCP mode
// (media on the link, 8-byte frame header before each packet).
//  - BM_RelayCpu: CPU of the thread that receives and forwards, per second of content, beside a
//    plain forwarder that receives the same datagrams and writes the same framed bytes to the
//    same kind of socket (bench_pair.h rounds; goal: ratio at most 1.5).
//  - BM_JoinToSixteenth: the client asks for all 16 streams at once while the streams run in
//    real time (key frame every 25 frames, each stream at its own phase, as looped clips are);
//    the time until the sixteenth session has the first packet of a key frame, the first
//    picture it can decode (goal: at most 2 s; decoding and painting are not in this figure).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_pair.h"
#include "qvf/plugin/rtcsvc/rtc_classes.h"
#include "qvf/plugin/rtcsvc/rtc_signalling.h"
#include "tests/support/court/relay/court_relay.h"

namespace {

const int kStreams = 16;
const int kFps = 25;
const int kPayload = 1100;       // RTP payload bytes per video packet
const int kKeyFrame = 40000;     // bytes of a key frame
const int kFrame = 9000;         // bytes of another frame (about 2 Mbit/s with the key frames)
const int kAudioPerFrame = 2;    // 20 ms Opus packets per 40 ms frame
const int kAudioBytes = 80;
const std::string kToken(32, 'a');
const uint32_t kTcpMode = 1;

int UdpSocket(uint16_t &port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    const int buf = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof(buf));
    return fd;
}

// A connected loopback TCP pair: [0] the relay's end, [1] the client's.
void TcpPair(int fds[2])
{
    const int ls = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(ls, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(ls, reinterpret_cast<sockaddr *>(&a), &len);
    ::listen(ls, 1);
    fds[1] = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(fds[1], reinterpret_cast<sockaddr *>(&a), sizeof(a));
    fds[0] = ::accept(ls, nullptr, nullptr);
    ::close(ls);
    const int buf = 16 << 20, on = 1;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &buf, sizeof(buf));
    ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &buf, sizeof(buf));
    ::setsockopt(fds[0], IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

void SendAll(int fd, const uint8_t *data, size_t len)
{
    while (len > 0) {
        const ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        data += n;
        len -= static_cast<size_t>(n);
    }
}

// One stream's datagrams for one frame: video packets (the last with the marker bit), H.264
// FU-A fragments whose first names an IDR slice on a key frame, then the frame's audio.
struct FrameDatagrams {
    std::vector<std::vector<uint8_t>> video, audio;
};

FrameDatagrams MakeFrame(uint16_t &seq, uint32_t frame, bool key)
{
    FrameDatagrams f;
    int left = key ? kKeyFrame : kFrame;
    bool first = true;
    while (left > 0) {
        const int n = left < kPayload ? left : kPayload;
        left -= n;
        std::vector<uint8_t> p(12 + static_cast<size_t>(n), 0x5a);
        p[0] = 0x80;
        p[1] = static_cast<uint8_t>(96 | (left == 0 ? 0x80 : 0));
        p[2] = static_cast<uint8_t>(seq >> 8);
        p[3] = static_cast<uint8_t>(seq++);
        RtcPut32(&p[4], frame * (90000 / kFps));
        RtcPut32(&p[8], 0x1000);
        p[12] = 0x7c;  // FU-A
        p[13] = static_cast<uint8_t>((first ? 0x80 : 0) | (left == 0 ? 0x40 : 0) | (key ? 5 : 1));
        first = false;
        f.video.push_back(std::move(p));
    }
    for (int i = 0; i < kAudioPerFrame; ++i) {
        std::vector<uint8_t> p(12 + kAudioBytes, 0x33);
        p[0] = 0x80;
        p[1] = 111;
        RtcPut32(&p[4], (frame * kAudioPerFrame + static_cast<uint32_t>(i)) * 960);
        RtcPut32(&p[8], 0x2000);
        f.audio.push_back(std::move(p));
    }
    return f;
}

bool IsKeyStart(const uint8_t *rtp, size_t len) { return len >= 14 && rtp[12] == 0x7c && rtp[13] == 0x85; }

// The relay's output: the client's link is a real socket, the sources are the bench's sockets.
struct SocketOutput : court::IRelayOutput {
    int linkFd = -1;
    std::vector<uint16_t> videoPorts, audioPorts;
    void SendUdp(court::Channel, const court::Addr &, const uint8_t *, size_t) override {}
    bool SendLink(int, const uint8_t *data, size_t len) override
    {
        SendAll(linkFd, data, len);
        return true;
    }
    void CloseLink(int) override {}
    bool OpenSource(int source, uint16_t &videoPort, uint16_t &audioPort) override
    {
        const size_t i = static_cast<size_t>(source - 1);
        if (i >= videoPorts.size())
            return false;
        videoPort = videoPorts[i];
        audioPort = audioPorts[i];
        return true;
    }
    void CloseSource(int) override {}
    void SendTap(const court::Addr &, const uint8_t *, size_t) override {}
    void Event(const std::string &) override {}
};

// The relay, its sockets and a client link holding a play session of each of the 16 streams.
struct Rig {
    SocketOutput out;
    std::unique_ptr<court::CCourtRelay> relay;
    int video[kStreams], audio[kStreams];
    int link[2];
    int feeder;
    sockaddr_in videoAddr[kStreams], audioAddr[kStreams];

    Rig()
    {
        uint16_t port = 0;
        feeder = UdpSocket(port);
        const int sndbuf = 4 << 20;
        ::setsockopt(feeder, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf));
        for (int i = 0; i < kStreams; ++i) {
            uint16_t v = 0, a = 0;
            video[i] = UdpSocket(v);
            audio[i] = UdpSocket(a);
            out.videoPorts.push_back(v);
            out.audioPorts.push_back(a);
            for (auto *addr : {&videoAddr[i], &audioAddr[i]}) {
                *addr = sockaddr_in{};
                addr->sin_family = AF_INET;
                addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            }
            videoAddr[i].sin_port = htons(v);
            audioAddr[i].sin_port = htons(a);
        }
        TcpPair(link);
        out.linkFd = link[0];
        relay.reset(new court::CCourtRelay(&out, court::Addr{0x7f000001, 0}, 1, 2));
        relay->OnControl("allow " + kToken + " u1");
        for (int i = 0; i < kStreams; ++i)
            relay->OnControl("source v" + std::to_string(i + 1) + " camera 1280 720 25 48000 1");
        relay->OnLinkOpen(1, court::Addr{0x7f000001, 40000});
    }
    ~Rig()
    {
        stopClient = true;
        if (clientThread.joinable())
            clientThread.join();
        relay.reset();
        for (int i = 0; i < kStreams; ++i) {
            ::close(video[i]);
            ::close(audio[i]);
        }
        ::close(link[0]);
        ::close(link[1]);
        ::close(feeder);
    }

    // The client asks for every stream: one init request per play session, in one write.
    void Join()
    {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < kStreams; ++i) {
            char key[33];
            std::snprintf(key, sizeof(key), "%032x", i + 1);
            relay->OnControl("grant " + std::string(key) + " " + kToken + " v" + std::to_string(i + 1) + " camera");
            CRtcStreamInitReq req;
            req.m_strUUID = kToken.c_str();
            req.m_nSessionId = static_cast<uint32_t>(i + 1);
            req.m_nTsType = kTcpMode;
            req.m_strUrl = ("rtc://127.0.0.1:1/court/" + std::string(key)).c_str();
            std::vector<uint8_t> frame;
            RtcEncodeSignalling(req, frame);
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        relay->OnLinkBytes(1, bytes.data(), bytes.size());
    }

    void Feed(const FrameDatagrams &f, int stream)
    {
        for (const auto &p : f.video)
            ::sendto(feeder, p.data(), p.size(), 0, reinterpret_cast<const sockaddr *>(&videoAddr[stream]),
                     sizeof(sockaddr_in));
        for (const auto &p : f.audio)
            ::sendto(feeder, p.data(), p.size(), 0, reinterpret_cast<const sockaddr *>(&audioAddr[stream]),
                     sizeof(sockaddr_in));
    }

    // What the relay's program does with the datagrams waiting on the source ports.
    void RelayWaiting(uint8_t *buf, size_t cap)
    {
        for (int i = 0; i < kStreams; ++i) {
            ssize_t n;
            while ((n = ::recv(video[i], buf, cap, MSG_DONTWAIT)) > 0)
                relay->OnSourceRtp(i + 1, court::VIDEO, buf, static_cast<size_t>(n));
            while ((n = ::recv(audio[i], buf, cap, MSG_DONTWAIT)) > 0)
                relay->OnSourceRtp(i + 1, court::AUDIO, buf, static_cast<size_t>(n));
        }
    }

    // A plain forwarder moving the same datagrams to the same link, framed the same way.
    void ForwardWaiting(uint8_t *buf, size_t cap)
    {
        for (int i = 0; i < kStreams; ++i) {
            for (int fd : {video[i], audio[i]}) {
                ssize_t n;
                while ((n = ::recv(fd, buf + RTC_PACKET_HEADER, cap - RTC_PACKET_HEADER, MSG_DONTWAIT)) > 0) {
                    RtcPut32(buf, static_cast<uint32_t>(n) + RTC_PACKET_HEADER);
                    RtcPut32(buf + 4, fd == video[i] ? RTC_PKT_VIDEO : RTC_PKT_AUDIO);
                    RtcPut32(buf + RTC_PACKET_HEADER + 8, static_cast<uint32_t>(0x100 + i));
                    SendAll(link[0], buf, static_cast<size_t>(n) + RTC_PACKET_HEADER);
                    ++peerForwarded;
                }
            }
        }
    }

    // The client's end, read by a thread of its own (so the relay never waits on a full
    // socket and the client's work stays out of the measured thread): init answers give each
    // session's SSRC; the first packet of a key frame per stream is timed.
    void StartClient()
    {
        clientThread = std::thread([this] {
            std::vector<uint8_t> pending;
            uint8_t buf[65536];
            while (!stopClient.load()) {
                pollfd p{link[1], POLLIN, 0};
                if (::poll(&p, 1, 10) <= 0)
                    continue;
                const ssize_t n = ::recv(link[1], buf, sizeof(buf), MSG_DONTWAIT);
                if (n <= 0)
                    continue;
                pending.insert(pending.end(), buf, buf + n);
                size_t pos = 0;
                while (pending.size() - pos >= RTC_PACKET_HEADER) {
                    const uint32_t len = RtcGet32(&pending[pos]);
                    if (len < RTC_PACKET_HEADER || pending.size() - pos < len)
                        break;
                    OnClientFrame(RtcGet32(&pending[pos + 4]), &pending[pos + RTC_PACKET_HEADER], len - RTC_PACKET_HEADER);
                    pos += len;
                }
                pending.erase(pending.begin(), pending.begin() + static_cast<long>(pos));
            }
        });
    }
    void OnClientFrame(uint32_t type, const uint8_t *body, uint32_t len)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (type == RTC_FRAME_SIGNALLING) {
            CKvCommonMsg carrier;
            CRtcStreamInitRsp rsp;
            if (RtcDecodeCarrier(body, len, carrier) && RtcDecodeSignalling(carrier, rsp) && rsp.m_nResultCode == 0)
                streamOfSsrc[rsp.m_nSSRC] = static_cast<int>(rsp.m_nSessionId) - 1;
            return;
        }
        if (len < 12)
            return;
        auto it = streamOfSsrc.find(RtcGet32(body + 8));
        if (it == streamOfSsrc.end())
            return;
        if (firstKey[it->second] == 0 && IsKeyStart(body, len)) {
            firstKey[it->second] = orxbench::Now();
            ++keyed;
        }
    }
    size_t Answered()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return streamOfSsrc.size();
    }
    int Keyed()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return keyed;
    }
    double LastKey()
    {
        std::lock_guard<std::mutex> lock(mutex);
        double last = 0;
        for (double t : firstKey)
            last = t > last ? t : last;
        return last;
    }

    std::thread clientThread;
    std::atomic<bool> stopClient{false};
    std::mutex mutex;
    std::map<uint32_t, int> streamOfSsrc;
    double firstKey[kStreams] = {};
    int keyed = 0;
    uint64_t peerForwarded = 0;
};

// One second of content of every stream, frame by frame, with the key frames at each stream's
// own phase.
std::vector<std::vector<FrameDatagrams>> MakeSecond()
{
    std::vector<std::vector<FrameDatagrams>> frames(kFps);
    for (int s = 0; s < kStreams; ++s) {
        uint16_t seq = 0;
        for (int f = 0; f < kFps; ++f)
            frames[static_cast<size_t>(f)].push_back(MakeFrame(seq, static_cast<uint32_t>(f), (f + s * 3) % kFps == 0));
    }
    return frames;
}

// Waits up to 2 s for the client's thread to see what it waits for.
template <class F> bool WaitFor(F done)
{
    for (int i = 0; i < 200 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

void BM_RelayCpu(benchmark::State &state)
{
    const std::vector<std::vector<FrameDatagrams>> second = MakeSecond();
    Rig rig;
    rig.StartClient();
    rig.Join();
    if (!WaitFor([&] { return rig.Answered() == kStreams; })) {
        state.SkipWithError("the relay did not answer every play session");
        return;
    }
    std::vector<uint8_t> buf(65536);
    orxbench::CPair cpu;
    auto round = [&](bool ours) {
        double spent = 0;
        for (const auto &frame : second) {
            for (int s = 0; s < kStreams; ++s)
                rig.Feed(frame[static_cast<size_t>(s)], s);
            const double t0 = orxbench::ThreadCpu();
            if (ours)
                rig.RelayWaiting(buf.data(), buf.size());
            else
                rig.ForwardWaiting(buf.data(), buf.size());
            spent += orxbench::ThreadCpu() - t0;
        }
        return spent;
    };
    int rounds = 0;
    for (auto _ : state) {
        const double ours = round(true);
        const double peer = round(false);
        cpu.Add(ours, peer);
        ++rounds;
    }
    // CPU ms per second of 16 streams; the ratio is the relay over the plain forwarder.
    cpu.Report(state, "cpu_ms_per_s", rounds, 1e3);
    // Both sides moved every datagram (the relay counts what it passed on).
    state.counters["packets_per_s_ours"] = static_cast<double>(rig.relay->Forwarded()) / rounds;
    state.counters["packets_per_s_peer"] = static_cast<double>(rig.peerForwarded) / rounds;
}

void BM_JoinToSixteenth(benchmark::State &state)
{
    const std::vector<std::vector<FrameDatagrams>> second = MakeSecond();
    std::vector<uint8_t> buf(65536);
    std::vector<double> joins;
    for (auto _ : state) {
        Rig rig;
        rig.StartClient();
        // The streams have been running for a while; the join lands at some frame of them.
        const size_t phase = joins.size() * 7 % kFps;
        const double start = orxbench::Now();
        rig.Join();
        for (size_t tick = 0; tick < 3 * kFps && rig.Keyed() < kStreams; ++tick) {
            const auto &frame = second[(phase + tick) % kFps];
            for (int s = 0; s < kStreams; ++s)
                rig.Feed(frame[static_cast<size_t>(s)], s);
            rig.RelayWaiting(buf.data(), buf.size());
            // Real time: the next frame 40 ms after this one began.
            const double wait = start + static_cast<double>(tick + 1) / kFps - orxbench::Now();
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        }
        if (!WaitFor([&] { return rig.Keyed() == kStreams; })) {
            state.SkipWithError("a stream's key frame never reached the client");
            return;
        }
        joins.push_back(rig.LastKey() - start);
    }
    double worst = 0, sum = 0;
    for (double j : joins) {
        worst = j > worst ? j : worst;
        sum += j;
    }
    state.counters["join_to_16th_ms_mean"] = sum / static_cast<double>(joins.size()) * 1e3;
    state.counters["join_to_16th_ms_worst"] = worst * 1e3;
}

BENCHMARK(BM_RelayCpu)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinToSixteenth)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
