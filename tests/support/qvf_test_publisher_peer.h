// The far end of a publisher on loopback, shared by the publisher tests and the publisher
// benchmark: the python3 media server (tests/support/media_server_peer.py) that the link
// connects to, with its control port, and the media server's UDP side of the BBR publisher
// (video and audio ports; video acknowledged through transport feedback datagrams), and the media
// server's end of a reliable-UDP conversation of the UDP publisher.
#ifndef TESTS_SUPPORT_QVF_TEST_PUBLISHER_PEER_H_
#define TESTS_SUPPORT_QVF_TEST_PUBLISHER_PEER_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_capture_msg.h"
#include "qvf/rtc_common/ikcp.h"
#include "support/orx_test_child.h"

namespace qvftest {

inline std::string Hex(const std::string &bytes)
{
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A record's binary body.
template <class T>
std::string Body(const T &rec)
{
    std::string body(static_cast<size_t>(QVF_MSG::BinarySize(rec)), '\0');
    QVF_MSG::EncodeBinary(rec, &body[0]);
    return body;
}

// media_server_peer.py started on 127.0.0.1 (`dir` holds it): the publisher's link connects to
// `port`; commands go to the control port, one line each, done when the server answers.
class MediaServerPeer {
public:
    ~MediaServerPeer()
    {
        if (control >= 0)
            ::close(control);
    }
    bool Start(const std::string &dir)
    {
        process.reset(new orxtest::ChildProcess({"python3", dir + "/media_server_peer.py"}));
        if (!process->Started())
            return false;
        std::string line;
        if (!process->WaitLine("port ", line, 30000))
            return false;
        int controlPort = 0;
        if (std::sscanf(line.c_str(), "port %d control %d", &port, &controlPort) != 2)
            return false;
        control = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(controlPort));
        return ::connect(control, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    bool Control(const std::string &command)
    {
        const std::string line = command + "\n";
        if (::send(control, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            return false;
        char ok[3] = {};
        size_t got = 0;
        while (got < 3) {
            const ssize_t n = ::recv(control, ok + got, 3 - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<size_t>(n);
        }
        return true;
    }
    // The BBR stream-init answer that sends the publisher's media to these ports.
    bool AnswerBbr(const std::string &mediaAddr, int videoPort, int audioPort)
    {
        CBBRStreamInitRsp rsp;
        rsp.m_strMediaAddr = mediaAddr.c_str();
        rsp.m_nAudioPort = audioPort;
        rsp.m_nVideoPort = videoPort;
        return Control("send 54879 " + Hex(Body(rsp)));
    }

    std::unique_ptr<orxtest::ChildProcess> process;
    int port = 0;
    int control = -1;
};

// The media server's UDP side: takes the framed packets on the video and audio ports and
// acknowledges video through transport feedback datagrams.
class BbrReceiver {
public:
    BbrReceiver()
    {
        video = Bind(videoPort);
        audio = Bind(audioPort);
    }
    ~BbrReceiver()
    {
        ::close(video);
        ::close(audio);
    }
    BbrReceiver(const BbrReceiver &) = delete;
    BbrReceiver &operator=(const BbrReceiver &) = delete;
    // Datagrams waiting on a socket: (packet type, sequence number) each; bytes, when given,
    // counts their lengths.
    std::vector<std::pair<uint32_t, uint16_t>> Take(int fd, int waitMs, size_t *bytes = nullptr)
    {
        std::vector<std::pair<uint32_t, uint16_t>> out;
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, out.empty() ? waitMs : 0) > 0) {
            uint8_t buf[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n < 12)
                continue;
            if (fd == video)
                peer = from;
            if (bytes)
                *bytes += static_cast<size_t>(n);
            out.emplace_back(static_cast<uint32_t>(buf[4] << 24 | buf[5] << 16 | buf[6] << 8 | buf[7]),
                             static_cast<uint16_t>(buf[10] << 8 | buf[11]));
        }
        return out;
    }
    // One feedback from base over count packets: the received ones by the set, each 1 ms apart;
    // or, with arrivalUs (a steady clock in microseconds), all arrived then.
    void Ack(uint16_t base, uint16_t count, const std::set<uint16_t> &received, int64_t arrivalUs = -1)
    {
        std::vector<uint8_t> v(4, 0);
        auto put16 = [&](uint16_t x) {
            v.push_back(static_cast<uint8_t>(x >> 8));
            v.push_back(static_cast<uint8_t>(x));
        };
        put16(0);
        put16(0xB15B);
        // Feedback time (250 us units from the reference time): with real arrivals the feedback
        // leaves when they arrived, so arrival and feedback time agree.
        const uint32_t feedbackTime = arrivalUs >= 0 ? static_cast<uint32_t>(arrivalUs % 64000 / 250)
                                                     : static_cast<uint32_t>(feedbackCount * 4);
        put16(static_cast<uint16_t>(feedbackTime >> 16));
        put16(static_cast<uint16_t>(feedbackTime));
        put16(base);
        put16(count);
        const uint32_t ref = arrivalUs >= 0 ? static_cast<uint32_t>(arrivalUs / 64000) & 0xFFFFFF : reference++ & 0xFF;
        v.push_back(static_cast<uint8_t>(ref >> 16));
        v.push_back(static_cast<uint8_t>(ref >> 8));
        v.push_back(static_cast<uint8_t>(ref));
        v.push_back(static_cast<uint8_t>(feedbackCount++));
        // Deltas of 250 us: the first from the reference time.
        uint8_t firstDelta = arrivalUs >= 0 ? static_cast<uint8_t>(arrivalUs % 64000 / 250) : 4;
        const uint8_t nextDelta = arrivalUs >= 0 ? 0 : 4;
        // Run-length chunks of equal statuses.
        std::vector<uint8_t> deltas;
        for (uint16_t i = 0; i < count;) {
            const bool got = received.count(static_cast<uint16_t>(base + i)) != 0;
            uint16_t run = 0;
            while (i + run < count && (received.count(static_cast<uint16_t>(base + i + run)) != 0) == got)
                ++run;
            put16(static_cast<uint16_t>((got ? 0x2000 : 0) | run));
            for (uint16_t k = 0; got && k < run; ++k) {
                deltas.push_back(firstDelta);
                firstDelta = nextDelta;
            }
            i = static_cast<uint16_t>(i + run);
        }
        v.insert(v.end(), deltas.begin(), deltas.end());
        const uint32_t len = static_cast<uint32_t>(v.size());
        v[0] = static_cast<uint8_t>(len >> 24);
        v[1] = static_cast<uint8_t>(len >> 16);
        v[2] = static_cast<uint8_t>(len >> 8);
        v[3] = static_cast<uint8_t>(len);
        ::sendto(video, v.data(), v.size(), 0, reinterpret_cast<const sockaddr *>(&peer), sizeof peer);
    }
    // Acknowledges a batch of arrivals as a receiver that reports each packet once: the new ones
    // in one feedback from the first not yet reported (packets missing in between are lost),
    // late ones (resends) each on their own.
    void AckArrivals(const std::set<uint16_t> &fresh, int64_t arrivalUs)
    {
        std::set<uint16_t> ahead;
        for (uint16_t s : fresh) {
            if (static_cast<int16_t>(s - nextToReport) >= 0 || !reporting)
                ahead.insert(s);
            else
                Ack(s, 1, {s}, arrivalUs);
        }
        if (ahead.empty())
            return;
        const uint16_t last = *ahead.rbegin();
        const uint16_t base = reporting ? nextToReport : *ahead.begin();
        Ack(base, static_cast<uint16_t>(last - base + 1), ahead, arrivalUs);
        nextToReport = static_cast<uint16_t>(last + 1);
        reporting = true;
    }
    void Raw(int fd, const sockaddr_in &to, const std::string &bytes)
    {
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }

    int video = -1, audio = -1;
    int videoPort = 0, audioPort = 0;
    sockaddr_in peer{};
    uint32_t reference = 100;
    uint32_t feedbackCount = 1;
    uint16_t nextToReport = 0;
    bool reporting = false;

private:
    static int Bind(int &port)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        port = ntohs(addr.sin_port);
        return fd;
    }
};

// The media server's end of one reliable-UDP conversation: a UDP socket on 127.0.0.1 and a
// control block of the same layer, driven by its user (ticks from the clock source: TuGetTickCount).
class KcpPeer {
public:
    explicit KcpPeer(uint32_t conv)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        port = ntohs(addr.sin_port);
        kcp = ikcp_create(conv, this);
        ikcp_setoutput(kcp, &KcpPeer::Output);
        ikcp_nodelay(kcp, 1, 20, 2, 1);
        ikcp_update(kcp, TuGetTickCount());
    }
    ~KcpPeer()
    {
        ikcp_release(kcp);
        ::close(fd);
    }
    static int Output(const char *buf, int len, IKCPCB *, int, void *user)
    {
        auto *self = static_cast<KcpPeer *>(user);
        return static_cast<int>(::sendto(self->fd, buf, static_cast<size_t>(len), 0,
                                         reinterpret_cast<sockaddr *>(&self->publisher), sizeof self->publisher));
    }
    // Reads what came; with answer, takes it in and acknowledges at once (else drops it).
    int Pump(bool answer)
    {
        char buf[4096];
        int n = 0;
        socklen_t len = sizeof publisher;
        ssize_t got;
        while ((got = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&publisher), &len)) > 0) {
            ++n;
            if (answer)
                ikcp_input(kcp, buf, got);
        }
        if (answer) {
            ikcp_update(kcp, TuGetTickCount());
            ikcp_flush(kcp);
            int size;
            while ((size = ikcp_recv(kcp, buf, sizeof buf)) > 0)
                messages.emplace_back(buf, static_cast<size_t>(size));
        }
        return n;
    }
    // Frame type and RTP sequence number of message i.
    std::pair<uint32_t, uint16_t> At(size_t i) const
    {
        const auto *p = reinterpret_cast<const uint8_t *>(messages[i].data());
        return {static_cast<uint32_t>(p[4]) << 24 | p[5] << 16 | p[6] << 8 | p[7],
                static_cast<uint16_t>(p[8 + 2] << 8 | p[8 + 3])};
    }

    int fd = -1;
    uint16_t port = 0;
    IKCPCB *kcp = nullptr;
    sockaddr_in publisher{};
    std::vector<std::string> messages;
};

}  // namespace qvftest

#endif  // TESTS_SUPPORT_QVF_TEST_PUBLISHER_PEER_H_
