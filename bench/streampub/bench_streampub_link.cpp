// The BBR publisher on a slow lossy path beside iperf3's TCP on the same path without loss, in one
// run, each warmed before its measured transfer (no process is started inside the measurement):
//   BM_Iperf3TcpThroughShapedPath: iperf3's client (libiperf, in this process) to `iperf3 -s`
//     (started once) through the shaping relay's TCP mode: 4 Mbit/s, 50 ms each way, a bottleneck
//     queue of one path product (50000 bytes). A user-space TCP relay cannot lose segments: no loss.
//   BM_BbrPublisherThroughShapedPath: the BBR publisher's video through the shaping relay's UDP
//     mode: 4 Mbit/s, 50 ms each way, 1 % seeded loss; a loopback receiver acknowledges what
//     arrives through feedback datagrams. The encoder follows the publisher's target: every 20 ms
//     a frame of the target's bytes in packets of 1000 bytes (at most 15, i.e. 6 Mbit/s).
//   BM_TcpPublisherThroughShapedPath / BM_UdpPublisherThroughShapedPath: the TCP publisher's link
//     through the relay's TCP mode, and the UDP publisher's reliable-UDP conversation through its
//     UDP mode (1 % seeded loss), both offered the same fixed 3.2 Mbit/s of video; the UDP case
//     reports its ratios to the TCP publisher.
// Counters: goodput_Mbps (TCP: what the server received; BBR: distinct packets that arrived, RTP
// bytes), queue_ms / queue_max_ms (added queueing delay: the time each segment or datagram waited
// at the relay's bottleneck before its turn, averaged per second by the relay), load1, and on the
// BBR case the median time from hand-over to arrival (the publisher's own queue included), its
// target at the end, and its ratios to the TCP case (goal: goodput >= 0.8x at queueing delay <= 0.5x).
// Both transfers last 10 s; the first 2 s (start-up) are left out of every figure.
#include <benchmark/benchmark.h>

#include <iperf_api.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <poll.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_capture_msg.h"
#include "qvf/plugin/streampub/bbr_publisher.h"
#include "qvf/plugin/streampub/tcp_publisher.h"
#include "qvf/plugin/streampub/udp_publisher.h"
#include "support/orx_test_child.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_chain.h"
#include "support/qvf_test_publisher_peer.h"

namespace {

const int kSeconds = 10;
const int kOmitSeconds = 2;
const double kRate = 4000000;
const char *const kDelayMs = "50";
const char *const kBufferBytes = "50000";

struct PathResult {
    double goodputMbps = 0;
    double queueMs = 0;
    double queueMaxMs = 0;
    double lagMs = 0;  // BBR: median hand-over to arrival
};
PathResult g_tcp;

double Load1()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

void Drain(orxtest::ChildProcess &relay)
{
    std::string line;
    while (relay.ReadLine(line, 5)) {
    }
}

// The relay's "queue N AVG MAX" lines of one transfer of `seconds`, the first `omit` left out
// (a backlog still draining after the transfer is not counted).
void ReadQueue(orxtest::ChildProcess &relay, int seconds, int omit, PathResult &r)
{
    std::string line;
    double total = 0, most = 0;
    long count = 0;
    int second = 0;
    while (second < seconds && relay.ReadLine(line, 1500)) {
        long n = 0;
        double avg = 0, mx = 0;
        if (std::sscanf(line.c_str(), "queue %ld %lf %lf", &n, &avg, &mx) != 3)
            continue;
        if (second++ < omit)
            continue;
        total += avg * n;
        count += n;
        most = std::max(most, mx);
    }
    r.queueMs = count ? total / count : 0;
    r.queueMaxMs = most;
}

uint16_t FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

int RelayPort(orxtest::ChildProcess &relay)
{
    std::string line;
    return relay.WaitLine("port ", line, 30000) ? std::atoi(line.c_str() + 5) : 0;
}

// One iperf3 TCP transfer to port: the server's received rate in Mbit/s, or -1. Tried again
// while the server is still closing the test before (the relay delays its end too).
double Iperf3Once(int port, int seconds, int omit);
double Iperf3(int port, int seconds, int omit)
{
    double mbps = -1;
    for (int i = 0; i < 20 && mbps < 0; ++i) {
        if (i)
            ::usleep(250000);
        mbps = Iperf3Once(port, seconds, omit);
    }
    return mbps;
}
double Iperf3Once(int port, int seconds, int omit)
{
    iperf_test *test = iperf_new_test();
    if (!test)
        return -1;
    iperf_defaults(test);
    iperf_set_test_role(test, 'c');
    iperf_set_test_server_hostname(test, const_cast<char *>("127.0.0.1"));
    iperf_set_test_server_port(test, port);
    iperf_set_test_duration(test, seconds);
    iperf_set_test_omit(test, omit);
    iperf_set_test_json_output(test, 1);
    double mbps = -1;
    // The client prints its JSON report on stdout: kept out of the benchmark's table.
    std::fflush(stdout);
    const int out = ::dup(1), null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);
    const int rc = iperf_run_client(test);
    std::fflush(stdout);
    ::dup2(out, 1);
    ::close(out);
    ::close(null);
    if (rc == 0) {
        const char *json = iperf_get_test_json_output_string(test);
        // "sum_received": {... "bits_per_second": X ...}
        const char *at = json ? std::strstr(json, "\"sum_received\"") : nullptr;
        at = at ? std::strstr(at, "\"bits_per_second\":") : nullptr;
        if (at)
            mbps = std::atof(at + 18) / 1e6;
    }
    iperf_free_test(test);
    return mbps;
}

void BM_Iperf3TcpThroughShapedPath(benchmark::State &state)
{
    const int serverPort = FreePort();
    orxtest::ChildProcess server({"iperf3", "-s", "-B", "127.0.0.1", "-p", std::to_string(serverPort)});
    orxtest::ChildProcess relay({"python3", std::string(ORX_TEST_SUPPORT_DIR) + "/udp_shaping_relay.py", "tcp",
                                 std::to_string(serverPort), "4000000", kDelayMs, kBufferBytes});
    const int port = RelayPort(relay);
    if (!server.Started() || port == 0) {
        state.SkipWithError("no iperf3 server or relay");
        return;
    }
    // Warm: the server answers, the relay's path is set up once.
    Iperf3(port, 2, 0);
    for (auto _ : state) {
        Drain(relay);
        g_tcp.goodputMbps = Iperf3(port, kSeconds, kOmitSeconds);
        ReadQueue(relay, kSeconds, kOmitSeconds, g_tcp);
    }
    state.counters["goodput_Mbps"] = g_tcp.goodputMbps;
    state.counters["queue_ms"] = g_tcp.queueMs;
    state.counters["queue_max_ms"] = g_tcp.queueMaxMs;
    state.counters["load1"] = Load1();
}

template <class Base>
class BenchPublisher : public Base {
public:
    explicit BenchPublisher(std::atomic<bool> *gone) : m_pGone(gone) {}
    ~BenchPublisher() override { m_pGone->store(true); }
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        if (orx_test::RunClosure(msg))
            return 0;
        return Base::OnCtrlMsg(msg);
    }
    void SetFrame(bool key, uint32_t ts, int64_t captureMs)
    {
        this->m_bFrameVideo = true;
        this->m_bFrameKey = key;
        this->m_nFrameTimeStamp = ts;
        this->m_nFrameCaptureMs = captureMs;
    }

private:
    std::atomic<bool> *m_pGone;
};
using BenchBbrPublisher = BenchPublisher<CBBRPublisher>;

std::vector<uint8_t> Rtp(uint16_t seq, bool key)
{
    std::vector<uint8_t> p(12 + 1000, 0x55);
    p[0] = 0x80;
    p[1] = 96;
    p[2] = static_cast<uint8_t>(seq >> 8);
    p[3] = static_cast<uint8_t>(seq);
    p[12] = static_cast<uint8_t>(0x60 | (key ? 5 : 1));
    return p;
}

// Offers frames for `seconds` on the real clock and acknowledges what arrives; the RTP bytes of
// distinct packets that arrived after `omit` seconds, per second, in Mbit/s.
// lagMs, when given, is the median time from hand-over to arrival of those packets.
double BbrTransfer(BenchBbrPublisher *bbr, qvftest::BbrReceiver &rx, uint16_t &next, int seconds, int omit,
                   double *lagMs = nullptr)
{
    std::set<uint16_t> got;
    std::vector<int64_t> handed(65536, 0);
    std::vector<int64_t> lags;
    const int64_t start = tbasic_get_system_time_millis();
    const int64_t from = start + omit * 1000, end = start + seconds * 1000;
    int64_t nextFrame = start;
    size_t counted = 0;
    bool first = next == 1;
    for (int64_t now = start; now < end; now = tbasic_get_system_time_millis()) {
        if (now >= nextFrame) {
            const uint32_t frameBytes = bbr->GetBandwidthEstimate() / 50;  // 20 ms of the target
            const int packets = std::min<int>(15, std::max<int>(1, static_cast<int>((frameBytes + 1011) / 1012)));
            orx_test::RunOn(bbr, [&] {
                bbr->SetFrame(first, next * 90u, now);
                for (int i = 0; i < packets; ++i, ++next) {
                    handed[next] = now;
                    const std::vector<uint8_t> p = Rtp(next, first);
                    bbr->SendRtpPacket(p.data(), static_cast<uint32_t>(p.size()), next, CQvfRtpPacket::VIDEO);
                }
            });
            first = false;
            nextFrame += 20;
        }
        std::set<uint16_t> fresh;
        for (auto &p : rx.Take(rx.video, 2)) {
            if (got.insert(p.second).second && now >= from) {
                ++counted;
                if (handed[p.second])
                    lags.push_back(now - handed[p.second]);
            }
            fresh.insert(p.second);
        }
        rx.AckArrivals(fresh, std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch()).count());
    }
    if (lagMs && !lags.empty()) {
        std::nth_element(lags.begin(), lags.begin() + lags.size() / 2, lags.end());
        *lagMs = static_cast<double>(lags[lags.size() / 2]);
    }
    return counted * 1012.0 * 8 / (seconds - omit) / 1e6;
}

void BM_BbrPublisherThroughShapedPath(benchmark::State &state)
{
    const short kPubId = 62;
    orx_test::TestNode();
    orx_test::ManualDriver();
    qvftest::MediaServerPeer media;
    qvftest::BbrReceiver rx, audio;
    orxtest::ChildProcess relay({"python3", std::string(ORX_TEST_SUPPORT_DIR) + "/udp_shaping_relay.py", std::to_string(rx.videoPort),
                                 "4000000", kDelayMs, "0.01", "7"});
    const int relayPort = RelayPort(relay);
    if (!media.Start(ORX_TEST_SUPPORT_DIR) || relayPort == 0) {
        state.SkipWithError("no media server or relay");
        return;
    }
    std::atomic<bool> gone{false};
    auto *bbr = new BenchBbrPublisher(&gone);
    bbr->SetPublishFlags(CPublisher::PUBLISH_TO_SERVER);
    if (CDispatcherCenter::LazyInstance()->RegistOrxTask(bbr, CPublisher::TASK_TYPE, kPubId, true) != 0) {
        state.SkipWithError("publisher not registered");
        return;
    }
    CSetMediaCodecInfoReq req;
    req.m_nCaptureType = CPublisher::CAPTURE_OPEN_LINK;
    req.m_strServerIP = "127.0.0.1";
    req.m_nServerPort = media.port;
    req.m_strUUID = "bench";
    req.m_stLayer.m_nFrameRate = 50;
    req.m_stLayer.m_nWidth = 1280;
    req.m_stLayer.m_nHeight = 720;
    req.m_stLayer.m_nBitRate = 6000000;
    req.m_stLayer.m_nLayerParam5 = 1;
    req.m_stLayer.m_nClockRate = 90000;
    COrxMsg *msg = qvftest::ChainRecordMsg(req, 15258, kPubId, CPublisher::TASK_TYPE, kPubId);
    orx_test::RunOn(bbr, [&] { bbr->OnOrxServiceMessage(msg); });
    ORX::FreeOrxMsg(msg);
    std::string line;
    const bool linked = media.process->WaitLine("conn 1", line, 10000) &&
                        media.AnswerBbr("127.0.0.1", relayPort, audio.audioPort) &&
                        orx_test::WaitFor([&] { return bbr->IsSending(); });
    uint16_t next = 1;
    PathResult r;
    if (!linked) {
        state.SkipWithError("the publisher did not start sending");
    } else {
        BbrTransfer(bbr, rx, next, 3, 3);  // warm: the path's product is learnt
        for (auto _ : state) {
            Drain(relay);
            r.goodputMbps = BbrTransfer(bbr, rx, next, kSeconds, kOmitSeconds, &r.lagMs);
            ReadQueue(relay, kSeconds, kOmitSeconds, r);
        }
        state.counters["goodput_Mbps"] = r.goodputMbps;
        state.counters["queue_ms"] = r.queueMs;
        state.counters["queue_max_ms"] = r.queueMaxMs;
        state.counters["handover_to_arrival_ms"] = r.lagMs;
        state.counters["target_Mbps"] = bbr->GetBandwidthEstimate() * 8 / 1e6;
        state.counters["resent"] = static_cast<double>(bbr->GetResent().size());
        state.counters["load1"] = Load1();
        if (g_tcp.goodputMbps > 0) {
            state.counters["goodput_vs_tcp"] = r.goodputMbps / g_tcp.goodputMbps;
            state.counters["queue_vs_tcp"] = g_tcp.queueMs > 0 ? r.queueMs / g_tcp.queueMs : 0;
        }
    }
    CDispatcherCenter::LazyInstance()->UnRegistOrxTask(CPublisher::TASK_TYPE, kPubId, false);
    bbr->SyncExit();
    orx_test::WaitFor([&] { return gone.load(); });
}

// ---------------------------------------------------------------- TCP and UDP publishers

// Both carry the same offered video: every 20 ms a frame of 8 RTP packets of 1012 bytes
// (3.2 Mbit/s, 80 % of the path), a key frame every second. Goodput: distinct video packets that
// reached the media server. (The UDP publisher keeps at most 15 segments unacknowledged in its
// conversation: about 1.2 Mbit/s at this round trip; the rest waits in its cache, whose drop
// policy then waits for the next key frame.)
const int kPacketsPerFrame = 8;

CSetMediaCodecInfoReq BenchCodecInfo(int serverPort)
{
    CSetMediaCodecInfoReq req;
    req.m_nCaptureType = CPublisher::CAPTURE_OPEN_LINK;
    req.m_strServerIP = "127.0.0.1";
    req.m_nServerPort = serverPort;
    req.m_strUUID = "bench";
    req.m_stLayer.m_nFrameRate = 50;
    req.m_stLayer.m_nWidth = 1280;
    req.m_stLayer.m_nHeight = 720;
    req.m_stLayer.m_nBitRate = 3200000;
    req.m_stLayer.m_nLayerParam5 = 1;
    req.m_stLayer.m_nClockRate = 90000;
    req.m_stSettings.m_nAudioCodec = 12;  // Opus: the stream initialisation names both media
    req.m_stSettings.m_nAudioParam1 = 16;
    req.m_stSettings.m_nAudioParam2 = 1;
    req.m_stSettings.m_nSampleRate = 48000;
    return req;
}

template <class P>
void OpenLink(P *pub, short id, int serverPort)
{
    COrxMsg *msg = qvftest::ChainRecordMsg(BenchCodecInfo(serverPort), 15258, id, CPublisher::TASK_TYPE, id);
    orx_test::RunOn(pub, [&] { pub->OnOrxServiceMessage(msg); });
    ORX::FreeOrxMsg(msg);
}

// Offers the fixed frames for `seconds`; count() says how many distinct video packets arrived so
// far. Mbit/s of those that arrived after `omit` seconds.
template <class P, class Count>
double FixedTransfer(P *pub, uint16_t &next, int seconds, int omit, Count count)
{
    const int64_t start = tbasic_get_system_time_millis();
    const int64_t from = start + omit * 1000, end = start + seconds * 1000;
    int64_t nextFrame = start;
    size_t atFrom = 0;
    bool counting = false;
    int frame = 0;
    for (int64_t now = start; now < end; now = tbasic_get_system_time_millis()) {
        if (now >= nextFrame) {
            const bool first = frame++ % 50 == 0;  // a key frame every second
            orx_test::RunOn(pub, [&] {
                pub->SetFrame(first, next * 90u, now);
                for (int i = 0; i < kPacketsPerFrame; ++i, ++next) {
                    const std::vector<uint8_t> p = Rtp(next, first);
                    pub->SendRtpPacket(p.data(), static_cast<uint32_t>(p.size()), next, CQvfRtpPacket::VIDEO);
                }
            });
            nextFrame += 20;
        }
        const size_t got = count(2);
        if (!counting && now >= from) {
            atFrom = got;
            counting = true;
        }
    }
    return (count(0) - atFrom) * 1012.0 * 8 / (seconds - omit) / 1e6;
}

void Report(benchmark::State &state, const PathResult &r)
{
    state.counters["goodput_Mbps"] = r.goodputMbps;
    state.counters["queue_ms"] = r.queueMs;
    state.counters["queue_max_ms"] = r.queueMaxMs;
    state.counters["load1"] = Load1();
}

PathResult g_tcpPublisher;

// The TCP publisher's link through the relay's TCP mode (4 Mbit/s, 50 ms, one path product of
// buffer) to the media server, which names every frame it reads.
void BM_TcpPublisherThroughShapedPath(benchmark::State &state)
{
    const short kPubId = 63;
    orx_test::TestNode();
    orx_test::ManualDriver();
    qvftest::MediaServerPeer media;
    if (!media.Start(ORX_TEST_SUPPORT_DIR)) {
        state.SkipWithError("no media server");
        return;
    }
    orxtest::ChildProcess relay({"python3", std::string(ORX_TEST_SUPPORT_DIR) + "/udp_shaping_relay.py", "tcp",
                                 std::to_string(media.port), "4000000", kDelayMs, kBufferBytes});
    const int relayPort = RelayPort(relay);
    std::atomic<bool> gone{false};
    auto *pub = new BenchPublisher<CTCPPublisher>(&gone);
    pub->SetPublishFlags(CPublisher::PUBLISH_TO_SERVER);
    if (relayPort == 0 || CDispatcherCenter::LazyInstance()->RegistOrxTask(pub, CPublisher::TASK_TYPE, kPubId, true) != 0) {
        state.SkipWithError("no relay or publisher not registered");
        return;
    }
    OpenLink(pub, kPubId, relayPort);
    std::string line;
    size_t arrived = 0;
    auto count = [&](int waitMs) {
        while (media.process->ReadLine(line, waitMs)) {
            if (line.find(" 4738 ") != std::string::npos)
                ++arrived;
            waitMs = 0;
        }
        return arrived;
    };
    PathResult r;
    if (!media.process->WaitLine("conn 1", line, 10000)) {
        state.SkipWithError("the publisher did not connect");
    } else {
        uint16_t next = 1;
        FixedTransfer(pub, next, 2, 2, count);  // warm
        for (auto _ : state) {
            Drain(relay);
            r.goodputMbps = FixedTransfer(pub, next, kSeconds, kOmitSeconds, count);
            ReadQueue(relay, kSeconds, kOmitSeconds, r);
        }
        g_tcpPublisher = r;
        Report(state, r);
    }
    CDispatcherCenter::LazyInstance()->UnRegistOrxTask(CPublisher::TASK_TYPE, kPubId, false);
    pub->SyncExit();
    orx_test::WaitFor([&] { return gone.load(); });
}

// The UDP publisher's reliable-UDP conversation through the relay's UDP mode (4 Mbit/s, 50 ms,
// 1 % seeded loss) to the media server's conversation end; its link goes straight to the server.
void BM_UdpPublisherThroughShapedPath(benchmark::State &state)
{
    const short kPubId = 64;
    orx_test::TestNode();
    orx_test::ManualDriver();
    qvftest::MediaServerPeer media;
    qvftest::KcpPeer peer(77);
    orxtest::ChildProcess relay({"python3", std::string(ORX_TEST_SUPPORT_DIR) + "/udp_shaping_relay.py", std::to_string(peer.port),
                                 "4000000", kDelayMs, "0.01", "7"});
    const int relayPort = RelayPort(relay);
    if (!media.Start(ORX_TEST_SUPPORT_DIR) || relayPort == 0) {
        state.SkipWithError("no media server or relay");
        return;
    }
    std::atomic<bool> gone{false};
    auto *pub = new BenchPublisher<CUDPPublisher>(&gone);
    pub->SetPublishFlags(CPublisher::PUBLISH_TO_SERVER);
    if (CDispatcherCenter::LazyInstance()->RegistOrxTask(pub, CPublisher::TASK_TYPE, kPubId, true) != 0) {
        state.SkipWithError("publisher not registered");
        return;
    }
    OpenLink(pub, kPubId, media.port);
    std::string line;
    CQvfDualStreamInitRsp dual;
    dual.m_strMediaAddr = "127.0.0.1";
    dual.m_nAudioPort = 0;
    dual.m_nVideoPort = relayPort;
    dual.m_nAudioStreamID = 5;
    dual.m_nVideoStreamID = 77;
    bool linked = media.process->WaitLine("conn 1", line, 10000) && media.process->WaitLine("frame 1 ", line, 10000) &&
                  media.Control("send 54607 " + qvftest::Hex(qvftest::Body(dual)));
    linked = linked && orx_test::WaitFor([&] {
                 bool open = false;
                 orx_test::RunOn(pub, [&] { open = pub->GetVideoContext() != nullptr; });
                 return open;
             });
    std::set<uint16_t> got;
    size_t seen = 0;
    auto count = [&](int waitMs) {
        pollfd p{peer.fd, POLLIN, 0};
        ::poll(&p, 1, waitMs);
        peer.Pump(true);
        for (; seen < peer.messages.size(); ++seen) {
            const auto m = peer.At(seen);
            if (m.first == CQvfRtpPacket::VIDEO)
                got.insert(m.second);
        }
        peer.messages.clear();
        seen = 0;
        return got.size();
    };
    PathResult r;
    if (!linked) {
        state.SkipWithError("the publisher did not link");
    } else {
        uint16_t next = 1;
        FixedTransfer(pub, next, 2, 2, count);  // warm
        for (auto _ : state) {
            Drain(relay);
            r.goodputMbps = FixedTransfer(pub, next, kSeconds, kOmitSeconds, count);
            ReadQueue(relay, kSeconds, kOmitSeconds, r);
        }
        Report(state, r);
        if (g_tcpPublisher.goodputMbps > 0) {
            state.counters["goodput_vs_tcp_publisher"] = r.goodputMbps / g_tcpPublisher.goodputMbps;
            state.counters["queue_vs_tcp_publisher"] = g_tcpPublisher.queueMs > 0 ? r.queueMs / g_tcpPublisher.queueMs : 0;
        }
    }
    CDispatcherCenter::LazyInstance()->UnRegistOrxTask(CPublisher::TASK_TYPE, kPubId, false);
    pub->SyncExit();
    orx_test::WaitFor([&] { return gone.load(); });
}

}  // namespace

BENCHMARK(BM_Iperf3TcpThroughShapedPath)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_BbrPublisherThroughShapedPath)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_TcpPublisherThroughShapedPath)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_UdpPublisherThroughShapedPath)->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
