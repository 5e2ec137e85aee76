// A media server and NAT server double on 127.0.0.1 for the RTC service tests, built from the
// RTC link's own pieces: a TCP listener speaking the signalling frames, an audio UDP port, a
// video UDP port behind a reliable-UDP instance, and a NAT-server UDP port that answers each
// request with the requesting socket's own address as its public address.
//
// One thread of its own serves every socket; the test thread reads what it saw and asks it to
// send under one mutex. Every wait is bounded by the caller.
#ifndef TESTS_SUPPORT_FAKE_MEDIA_SERVER_H_
#define TESTS_SUPPORT_FAKE_MEDIA_SERVER_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_rtc_msg.h"
#include "qvf/plugin/rtcsvc/rtc_classes.h"
#include "qvf/plugin/rtcsvc/rtc_nat.h"
#include "qvf/plugin/rtcsvc/rtc_signalling.h"
#include "qvf/rtc_common/ikcp.h"
#include "support/orx_test_loopback.h"

namespace rtc_test {

// A UDP socket on 127.0.0.1 with a port of the system's choice.
inline int UdpSocket(uint16_t &port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return -1;
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

inline sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// An RTC packet: header and body.
inline std::vector<uint8_t> Packet(uint32_t type, const std::vector<uint8_t> &body)
{
    std::vector<uint8_t> p(RTC_PACKET_HEADER);
    RtcPut32(p.data(), static_cast<uint32_t>(RTC_PACKET_HEADER + body.size()));
    RtcPut32(p.data() + 4, type);
    p.insert(p.end(), body.begin(), body.end());
    return p;
}

// A minimal RTP packet of the given SSRC and sequence number with a payload of n bytes.
inline std::vector<uint8_t> Rtp(uint32_t ssrc, uint16_t seq, size_t n = 20)
{
    std::vector<uint8_t> r(12 + n, 0x5a);
    r[0] = 0x80;
    r[1] = 96;
    r[2] = static_cast<uint8_t>(seq >> 8);
    r[3] = static_cast<uint8_t>(seq);
    RtcPut32(&r[4], 1000u * seq);
    RtcPut32(&r[8], ssrc);
    return r;
}

// The integer member of a flat JSON text (0 when absent).
inline long long JsonInt(const std::string &json, const char *name)
{
    std::string key = std::string("\"") + name + "\":";
    size_t pos = json.find(key);
    return pos == std::string::npos ? 0 : std::atoll(json.c_str() + pos + key.size());
}

struct Signal {
    int type;
    std::string json;
};

class CFakeMediaServer {
public:
    std::atomic<bool> answerNat{true};
    std::atomic<bool> answerNatVideo{true};
    std::atomic<bool> answerProbes{true};
    std::atomic<bool> answerPings{true};
    std::atomic<bool> silent{false};  // reads and drops every datagram, sends none
    // Non-zero: every video packet the client publishes goes straight back to it through the
    // reliable layer under this SSRC (a subscriber's stream), and is not kept.
    std::atomic<uint32_t> relayVideoSsrc{0};
    // The reliable layer answers where the client's video datagrams came from (a relay in front
    // of this server) instead of the client's own video port.
    std::atomic<bool> replyToSender{false};
    std::atomic<int> natRequests{0};
    std::atomic<int> probes[2]{{0}, {0}};
    std::atomic<int> pings[2]{{0}, {0}};
    std::atomic<int> accepted{0};
    std::atomic<int> closed{0};
    uint32_t conv = 0x2468;

    CFakeMediaServer()
    {
        m_audio = UdpSocket(m_nAudioPort);
        m_video = UdpSocket(m_nVideoPort);
        m_nat = UdpSocket(m_nNatPort);
        m_thread = std::thread([this] { Run(); });
    }
    ~CFakeMediaServer()
    {
        m_bStop = true;
        m_thread.join();
        for (int fd : {m_audio, m_video, m_nat, m_conn})
            if (fd >= 0)
                ::close(fd);
        if (m_pKcp)
            ikcp_release(m_pKcp);
    }

    // Counts everything that may draw an answer.
    int Activity() const
    {
        return natRequests.load() + probes[0].load() + probes[1].load() + pings[0].load() + pings[1].load() +
               accepted.load() + m_nSignals.load();
    }

    uint16_t TcpPort() const { return m_listener.Port(); }
    uint16_t AudioPort() const { return m_nAudioPort; }
    uint16_t VideoPort() const { return m_nVideoPort; }
    uint16_t NatPort() const { return m_nNatPort; }
    // The ports the client's sockets sent their NAT requests from: audio, video.
    uint16_t ClientPort(int channel)
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_clientPorts[channel];
    }

    // The port of the i-th client socket that asked the NAT server since the last connect (0: none).
    uint16_t NatAskedPort(size_t i)
    {
        std::lock_guard<std::mutex> g(m_lock);
        return i < m_natPorts.size() ? m_natPorts[i] : 0;
    }

    // RTP packets the client published: 0 audio, 1 video.
    std::vector<std::vector<uint8_t>> Media(int channel)
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_media[channel];
    }

    // NACK requests the client sent on audio, and one to send it.
    std::vector<std::vector<uint16_t>> Nacks()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_nacks;
    }
    void SendNack(const std::vector<uint16_t> &seqs)
    {
        RtcNackRequest req;
        req.uuid = "srv";
        req.session = 0;
        req.seqs = seqs;
        std::vector<uint8_t> p = Packet(RTC_PKT_NACK, RtcEncodeNackBody(req));
        std::lock_guard<std::mutex> g(m_lock);
        sockaddr_in to = Loopback(m_clientPorts[0]);
        ::sendto(m_audio, p.data(), p.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }

    std::vector<Signal> Signals()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_signals;
    }
    int CountSignals(int type)
    {
        int n = 0;
        for (const Signal &s : Signals())
            n += s.type == type ? 1 : 0;
        return n;
    }

    // Sends one signalling message on the current connection.
    template <class T> bool Send(const T &msg)
    {
        std::vector<uint8_t> frame;
        if (!RtcEncodeSignalling(msg, frame))
            return false;
        std::lock_guard<std::mutex> g(m_lock);
        return m_conn >= 0 && orx_test::WriteAll(m_conn, std::string(frame.begin(), frame.end()));
    }

    // Answers the init request of a session: the ports of this server, the conversation and the SSRC.
    // videoPort: the video port to give instead of this server's (a relay in front of it).
    bool AnswerInit(uint32_t session, uint32_t ssrc, int result = 0, uint16_t videoPort = 0)
    {
        CRtcStreamInitRsp rsp;
        rsp.m_nResultCode = result;
        rsp.m_strResultDescribe = result == 0 ? "ok" : "refused";
        rsp.m_strUUID = "srv-uuid";
        rsp.m_nSessionId = session;
        rsp.m_strServerIP = "127.0.0.1";
        rsp.m_nAudioPort = m_nAudioPort;
        rsp.m_nVideoPort = videoPort ? videoPort : m_nVideoPort;
        rsp.m_nVideoParam = conv;
        rsp.m_nSSRC = ssrc;
        return Send(rsp);
    }

    // Media to the client: audio straight on UDP, video through the reliable layer.
    void SendAudio(const std::vector<uint8_t> &rtp, int fromFd = -1)
    {
        std::vector<uint8_t> p = Packet(RTC_PKT_AUDIO, rtp);
        std::lock_guard<std::mutex> g(m_lock);
        sockaddr_in to = Loopback(m_clientPorts[0]);
        ::sendto(fromFd >= 0 ? fromFd : m_audio, p.data(), p.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    // Any RTC packet to the client's audio socket from this server's audio port.
    void SendAudioPacket(uint32_t type, const std::vector<uint8_t> &body)
    {
        std::vector<uint8_t> p = Packet(type, body);
        std::lock_guard<std::mutex> g(m_lock);
        sockaddr_in to = Loopback(m_clientPorts[0]);
        ::sendto(m_audio, p.data(), p.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    void SendVideo(const std::vector<uint8_t> &rtp)
    {
        std::vector<uint8_t> p = Packet(RTC_PKT_VIDEO, rtp);
        std::lock_guard<std::mutex> g(m_lock);
        if (m_pKcp)
            ikcp_send(m_pKcp, reinterpret_cast<const char *>(p.data()), static_cast<int>(p.size()));
    }
    // A datagram to a client socket (0 audio, 1 video) from any socket.
    void SendRaw(int channel, const std::vector<uint8_t> &bytes, int fromFd)
    {
        uint16_t port = ClientPort(channel);
        sockaddr_in to = Loopback(port);
        ::sendto(fromFd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }

    // Drops the current signalling connection from this side.
    void DropConnection()
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_conn >= 0) {
            ::close(m_conn);
            m_conn = -1;
        }
    }
    bool Connected()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_conn >= 0;
    }

private:
    static int64_t NowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    static int KcpOut(const char *buf, int len, IKCPCB *, int, void *user)
    {
        auto *self = static_cast<CFakeMediaServer *>(user);
        sockaddr_in to = self->replyToSender && self->m_videoFrom.sin_port ? self->m_videoFrom
                                                                            : Loopback(self->m_clientPorts[1]);
        ::sendto(self->m_video, buf, static_cast<size_t>(len), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        return 0;
    }

    void Run()
    {
        std::vector<uint8_t> buf(1 << 16);
        while (!m_bStop) {
            pollfd p[5] = {{m_listener.Fd(), POLLIN, 0}, {m_audio, POLLIN, 0}, {m_video, POLLIN, 0}, {m_nat, POLLIN, 0},
                           {-1, POLLIN, 0}};
            {
                std::lock_guard<std::mutex> g(m_lock);
                p[4].fd = m_conn;
            }
            ::poll(p, 5, 2);
            std::lock_guard<std::mutex> g(m_lock);
            // The old link first: a client that reconnects closed it before connecting again.
            if (p[4].fd >= 0 && p[4].fd == m_conn && (p[4].revents & (POLLIN | POLLHUP | POLLERR)))
                ReadSignalling();
            if (p[0].revents & POLLIN) {
                int fd = ::accept(m_listener.Fd(), nullptr, nullptr);
                if (fd >= 0) {
                    while (m_conn >= 0 && ReadSignalling()) {
                    }
                    if (m_conn >= 0)
                        ::close(m_conn);
                    m_conn = fd;
                    m_in.clear();
                    m_bNewConn = true;
                    m_natPorts.clear();
                    ++accepted;
                }
            }
            ReadUdp(m_nat, buf, -1);
            ReadUdp(m_audio, buf, 0);
            ReadUdp(m_video, buf, 1);
            if (m_pKcp && !silent) {
                ikcp_update(m_pKcp, static_cast<uint32_t>(NowMs()));
                int n;
                while ((n = ikcp_recv(m_pKcp, reinterpret_cast<char *>(buf.data()), static_cast<int>(buf.size()))) > 0)
                    OnPacket(1, buf.data(), static_cast<uint32_t>(n), nullptr);
            }
        }
    }

    // Reads what is there: true when bytes came (more may follow), false at EOF or none yet.
    bool ReadSignalling()
    {
        char chunk[4096];
        ssize_t n = ::recv(m_conn, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0) {
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                ::close(m_conn);
                m_conn = -1;
                ++closed;
            }
            return false;
        }
        m_in.insert(m_in.end(), chunk, chunk + n);
        while (m_in.size() >= RTC_PACKET_HEADER) {
            uint32_t len = RtcGet32(m_in.data());
            if (len < RTC_PACKET_HEADER || m_in.size() < len)
                break;
            CKvCommonMsg carrier;
            if (RtcGet32(m_in.data() + 4) == RTC_FRAME_SIGNALLING &&
                RtcDecodeCarrier(m_in.data() + RTC_PACKET_HEADER, len - RTC_PACKET_HEADER, carrier)) {
                m_signals.push_back({carrier.m_nMsgType, carrier.m_strBody.c_str()});
                ++m_nSignals;
                if (carrier.m_nMsgType == CRtcStreamInitReq::kMsgType) {
                    std::string json = carrier.m_strBody.c_str();
                    m_clientPorts[0] = static_cast<uint16_t>(JsonInt(json, "m_nSelfAudioPort"));
                    m_clientPorts[1] = static_cast<uint16_t>(JsonInt(json, "m_nSelfVideoPort"));
                    // A new link means new client sockets and a new reliable-UDP instance there.
                    if (m_bNewConn) {
                        if (m_pKcp)
                            ikcp_release(m_pKcp);
                        m_pKcp = ikcp_create(conv, this);
                        m_pKcp->output = KcpOut;
                        ikcp_nodelay(m_pKcp, 1, 10, 2, 1);
                        m_bNewConn = false;
                    }
                }
            }
            m_in.erase(m_in.begin(), m_in.begin() + len);
        }
        return true;
    }

    void ReadUdp(int fd, std::vector<uint8_t> &buf, int channel)
    {
        for (;;) {
            sockaddr_in from{};
            socklen_t flen = sizeof from;
            ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &flen);
            if (n <= 0)
                return;
            if (silent)
                continue;
            if (channel == 1 && m_pKcp) {
                m_videoFrom = from;
                ikcp_input(m_pKcp, reinterpret_cast<const char *>(buf.data()), n);
                continue;
            }
            OnPacket(channel, buf.data(), static_cast<uint32_t>(n), &from);
        }
    }

    void Reply(int channel, uint32_t type, const RtcNatBody &body, const sockaddr_in *to)
    {
        std::vector<uint8_t> p = Packet(type, RtcEncodeNatBody(type, body));
        if (channel == 1) {
            ikcp_send(m_pKcp, reinterpret_cast<const char *>(p.data()), static_cast<int>(p.size()));
            return;
        }
        int fd = channel == 0 ? m_audio : m_nat;
        ::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<const sockaddr *>(to), sizeof *to);
    }

    // channel -1: the NAT port; 0 audio; 1 video (out of the reliable layer, no source).
    void OnPacket(int channel, const uint8_t *data, uint32_t n, const sockaddr_in *from)
    {
        uint32_t len = RtcCheckPacket(data, n);
        if (len == 0)
            return;
        uint32_t type = RtcGet32(data + 4);
        RtcNatBody body;
        if (RtcIsNatType(type) || type == RTC_PKT_PING || type == RTC_PKT_PONG)
            if (!RtcDecodeNatBody(type, data + RTC_PACKET_HEADER, len - RTC_PACKET_HEADER, body))
                return;
        if (channel < 0 && type == RTC_PKT_NAT_REQ) {
            ++natRequests;
            // The audio socket asks first: the second socket to ask is the video one.
            uint16_t port = ntohs(from->sin_port);
            if (std::find(m_natPorts.begin(), m_natPorts.end(), port) == m_natPorts.end())
                m_natPorts.push_back(port);
            if (!answerNat || (port != m_natPorts.front() && !answerNatVideo))
                return;
            RtcNatBody answer = body;
            answer.publicIp = "127.0.0.1";
            answer.publicPort = port;
            Reply(-1, RTC_PKT_NAT_RSP, answer, from);
            return;
        }
        if (channel < 0)
            return;
        if (type == RTC_PKT_NACK) {
            RtcNackRequest nack;
            if (RtcDecodeNackBody(data + RTC_PACKET_HEADER, len - RTC_PACKET_HEADER, nack))
                m_nacks.push_back(nack.seqs);
            return;
        }
        if (type == RTC_PKT_VIDEO || type == RTC_PKT_AUDIO) {
            const uint32_t relay = relayVideoSsrc.load();
            if (type == RTC_PKT_VIDEO && relay != 0 && m_pKcp && len >= RTC_PACKET_HEADER + 12) {
                std::vector<uint8_t> p(data, data + len);
                RtcPut32(&p[RTC_PACKET_HEADER + 8], relay);
                ikcp_send(m_pKcp, reinterpret_cast<const char *>(p.data()), static_cast<int>(p.size()));
                ikcp_flush(m_pKcp);
                return;
            }
            m_media[channel].emplace_back(data + RTC_PACKET_HEADER, data + len);
            return;
        }
        if (type == RTC_PKT_NAT_PROBE) {
            ++probes[channel];
            if (!answerProbes)
                return;
            RtcNatBody answer;
            answer.ip = "127.0.0.1";
            answer.port = channel == 0 ? m_nAudioPort : m_nVideoPort;
            answer.value = body.value;
            answer.tick = body.tick;
            Reply(channel, RTC_PKT_NAT_PROBE_RSP, answer, from);
        } else if (type == RTC_PKT_PING) {
            ++pings[channel];
            if (!answerPings)
                return;
            RtcNatBody pong;
            pong.value = body.value;
            pong.tick = body.tick;
            Reply(channel, RTC_PKT_PONG, pong, from);
        }
    }

    orx_test::CLoopbackListener m_listener;
    int m_audio = -1, m_video = -1, m_nat = -1, m_conn = -1;
    sockaddr_in m_videoFrom{};  // server thread only
    uint16_t m_nAudioPort = 0, m_nVideoPort = 0, m_nNatPort = 0;
    uint16_t m_clientPorts[2] = {0, 0};
    std::mutex m_lock;
    std::vector<uint8_t> m_in;
    std::vector<Signal> m_signals;
    std::vector<uint16_t> m_natPorts;
    std::vector<std::vector<uint8_t>> m_media[2];
    std::vector<std::vector<uint16_t>> m_nacks;
    std::atomic<int> m_nSignals{0};
    bool m_bNewConn = false;
    IKCPCB *m_pKcp = nullptr;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

} // namespace rtc_test

#endif
