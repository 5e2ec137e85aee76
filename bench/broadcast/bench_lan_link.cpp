// The LAN media link in real time: a publishing-side and a viewing-side CUDPSourceHandler joined
// by an in-process relay on loopback that delays each datagram (one way) and loses a share of
// them with a seeded generator. The publisher sends a 1080p-sized H.264 stream (25 frames a
// second, a key frame of five times the size every second) at 4 or 8 Mbit/s, cut into RTP-sized
// packets of 960 bytes as the packetizer cuts them, for 4 seconds of real time; the viewer end
// puts the frames together again.
//
// Side by side: the segment size the link uses (MTU 1480: full datagrams of 1480 bytes, which
// 1500-byte Ethernet fragments) against 1472 (none fragmented); and the peer BM_GstRtx, the same
// packets from an appsrc through GStreamer's RTP retransmission (rtpbin in AVPF with rtprtxsend,
// rtpjitterbuffer of 300 ms with rtprtxreceive) into an appsink, RTP and RTCP through relays of
// the same loss and delay. Counters: goodput (bytes delivered over the stream's 4 s), per-frame
// latency p50/p99 (send to last packet, one clock), frames intact, CPU ms per Mbit delivered,
// datagrams and datagrams that would be fragmented. A run waits at most 6 s for missing frames.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#ifdef LAN_LINK_GST_PEER
#include <gio/gio.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#endif

#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/broadcast/udp_source_handler.h"
#include "qvf/rtc_common/ikcp.h"

namespace {

// The first 20 bytes of these 960 hold the frame tag that the receiving side reads, so a value
// below 20 would leave no room for it.
const int kPacket = 960;
const int kSeconds = 4;
const int kFps = 25;

// The steady clock does not jump when the system time is set, so a stamp taken at send time can be
// subtracted from one taken at arrival in the same process.
int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// RUSAGE_SELF sums user and system time over the threads of the process, so the figure includes
// the relay's own work and, for the GStreamer peer, its streaming threads.
int64_t CpuUs()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000LL + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

// Binds to port 0 so that the kernel picks a free port, then reads the choice back through
// getsockname into port. The socket is non-blocking because Relay::Read drains it until recvfrom
// has nothing left. The caller gets the descriptor and must see that it is closed.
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
    // Delay is turned into microseconds to match NowUs, so 20 ms becomes 20000. Loss is per mille,
    // so 50 means 5 percent, drawn separately for each direction's datagrams.
    Relay(uint16_t viewerPort, int delayMs, int lossPermille)
        : m_viewer(Loopback(viewerPort)), m_nDelayUs(delayMs * 1000LL), m_nLoss(lossPermille)
    {
        m_fd[0] = Bound(m_nFront);
        m_fd[1] = Bound(m_nBack);
    }
    ~Relay()
    {
        ::close(m_fd[0]);
        ::close(m_fd[1]);
    }
    uint16_t Front() const { return m_nFront; }
    uint16_t Back() const { return m_nBack; }
    int Fd(int k) const { return m_fd[k]; }
    // Drains socket k, where 0 faces the publisher and 1 the viewer, and queues what survives the
    // loss draw. Nothing is sent here; Flush does that once the delay has passed. The caller's now
    // is the arrival time for the whole batch.
    void Read(int k, int64_t now)
    {
        char buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n;
        while ((n = ::recvfrom(m_fd[k], buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len)) > 0) {
            if (k == 0) {
                // The publisher's address is learned from its own datagrams, which gives Flush a
                // destination for the viewer's replies.
                m_publisher = from;
                ++datagrams;
                // 1472 is the 1500-byte Ethernet payload less 20 bytes of IPv4 header and 8 of
                // UDP. The count is taken before the loss draw, so dropped datagrams are included,
                // and only for the publisher's direction.
                if (n > 1472)
                    ++fragmented;
            }
            // A linear congruential step that relies on unsigned wrap-around; the upper bits are
            // used for the draw. From the seed 1215 the first state is 741238668, which shifted by
            // 16 gives 11310 and modulo 1000 gives 310, so at a loss of 50 the first datagram is
            // kept. Both directions draw from this one sequence, so the order of arrivals decides
            // which datagram meets which draw.
            m_nSeed = m_nSeed * 1103515245u + 12345u;
            if (static_cast<int>((m_nSeed >> 16) % 1000) < m_nLoss)
                continue;
            // The delay is the same for each datagram and now does not run backwards, so the queue
            // stays sorted by due time and Flush need look only at its front.
            m_queue[k].push_back({now + m_nDelayUs, std::string(buf, static_cast<size_t>(n))});
        }
    }
    // Sends on what is due in both directions. It has no timer of its own, so the calling loop
    // must come back often; a late call adds directly to the simulated delay.
    void Flush(int64_t now)
    {
        for (int k = 0; k < 2; ++k) {
            // Queue k leaves through the other socket: the publisher's data goes out of the back
            // socket and the viewer's replies out of the front one. The publisher's connected
            // socket accepts datagrams from the front address alone, so this pairing matters.
            const sockaddr_in &to = k == 0 ? m_viewer : m_publisher;
            while (!m_queue[k].empty() && m_queue[k].front().due <= now) {
                const std::string &b = m_queue[k].front().bytes;
                ::sendto(m_fd[1 - k], b.data(), b.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
                // The reference b points into the front element, so the pop has to come after the
                // send.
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
    uint16_t m_nFront = 0, m_nBack = 0;
    sockaddr_in m_viewer, m_publisher{};
    int64_t m_nDelayUs;
    int m_nLoss;
    // A fixed seed gives each new Relay the same sequence of draws, so runs differ in loss only as
    // far as the order and number of datagrams differ.
    uint32_t m_nSeed = 1215;
    std::deque<Held> m_queue[2];
};

// The viewer end: packets of frame f carry (f, index, count, send time) in front of the bytes.
class Collector : public IUDPSourceLinkSink {
public:
    int OnUDPMediaMsg(uint32_t, const uint8_t *body, uint32_t length, uintptr_t) override
    {
        // A shorter body cannot hold the tag of three 4-byte fields and one 8-byte time.
        if (length < 20)
            return 0;
        uint32_t f, index, count;
        int64_t sent;
        std::memcpy(&f, body, 4);
        std::memcpy(&index, body + 4, 4);
        std::memcpy(&count, body + 8, 4);
        std::memcpy(&sent, body + 12, 8);
        bytes += length;
        // Packets are counted per frame in any order, and the frame is complete when the count
        // reaches the total carried in the tag. The index takes no part, so this relies on the
        // link delivering each packet once. The packets of a frame share one send time, so the
        // stamp of whichever comes last gives the frame's latency.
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

// Lets unique_ptr end a handler through ReleaseServiceHandler instead of delete.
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
        // The sinks are declared before the handlers that hold pointers to them, so on leaving the
        // iteration the handlers are released first.
        Collector viewSink, pubSink;
        uint16_t viewPort = 0;
        std::unique_ptr<CUDPSourceHandler, Release> viewer(
            CUDPSourceHandler::Create(&viewSink, Bound(viewPort), 1, 0, CUDPSourceHandler::VIEW_VIDEO_BUFFER));
        viewer->SetServer(true);
        Relay relay(viewPort, delay, loss);
        // Connecting to the relay's front fixes the publisher's peer, so it sends there and
        // receives only what comes from that address.
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in front = Loopback(relay.Front());
        ::connect(fd, reinterpret_cast<sockaddr *>(&front), sizeof front);
        std::unique_ptr<CUDPSourceHandler, Release> pub(
            CUDPSourceHandler::Create(&pubSink, fd, 1, 0, CUDPSourceHandler::SEND_BUFFER));
        // Both ends are set before the first Send, so the whole run uses one segment size.
        ikcp_setmtu(viewer->GetKcp(), mtu);
        ikcp_setmtu(pub->GetKcp(), mtu);

        // Frame sizes: a second of 25 frames holds one key frame of five shares, 24 of one.
        const int64_t perSecond = mbit * 1000000LL / 8;
        // At 4 Mbit/s a second is 500000 bytes, and a share is 500000 / 29 = 17241 bytes; the key
        // frame gets 86205.
        const int delta = static_cast<int>(perSecond / (24 + 5));
        const int totalFrames = kSeconds * kFps;
        // Both clocks start after the sockets and handlers exist, so building them is not
        // measured.
        const int64_t start = NowUs(), cpu0 = CpuUs();
        int64_t nextPoll = start;
        int sent = 0;
        std::vector<uint8_t> msg(CUDPSourceHandler::HEADER_BYTES + kPacket);
        while (true) {
            const int64_t now = NowUs();
            // The due time is computed from start and not from the previous frame, so a late pass
            // does not shift the rest of the stream: frame 25 is due at 1000000 us whatever
            // happened before. One frame goes out per pass, and overdue ones follow on the next
            // passes.
            if (sent < totalFrames && now >= start + sent * 1000000LL / kFps) {
                const int size = sent % kFps == 0 ? delta * 5 : delta;
                // Rounds up to whole packets, all sent at full size: 17241 bytes become 18 packets
                // and 86205 become 90. The bytes sent are therefore slightly above the nominal
                // rate.
                const uint32_t count = static_cast<uint32_t>((size + kPacket - 1) / kPacket);
                for (uint32_t i = 0; i < count; ++i) {
                    const uint32_t f = static_cast<uint32_t>(sent);
                    // The tag starts right behind the link header, and Collector reads the same
                    // fields at body offsets 0, 4, 8 and 12, so both layouts must change together.
                    // Plain memcpy in host byte order is enough because both ends are one process.
                    std::memcpy(&msg[8], &f, 4);
                    std::memcpy(&msg[12], &i, 4);
                    std::memcpy(&msg[16], &count, 4);
                    // The stamp is the time the frame was begun, not the time of this packet, so
                    // latency includes the time spent handing over the earlier packets.
                    std::memcpy(&msg[20], &now, 8);
                    CUDPSourceHandler::WriteHeader(msg.data(), static_cast<uint32_t>(msg.size()),
                                                   CUDPSourceHandler::MSG_VIDEO_RTP);
                    pub->Send(msg.data(), static_cast<uint32_t>(msg.size()));
                }
                ++sent;
            }
            if (now >= nextPoll) {
                pub->Poll();
                viewer->Poll();
                // Advancing by a fixed 20 ms, not from now, keeps the average rate; after a delay
                // the missed polls are made up one per pass.
                nextPoll += 20000;
            }
            relay.Flush(now);
            pollfd fds[4] = {{pub->get_handle(), POLLIN, 0}, {viewer->get_handle(), POLLIN, 0},
                             {relay.Fd(0), POLLIN, 0}, {relay.Fd(1), POLLIN, 0}};
            // The 1 ms timeout brings the loop back to Flush, Poll and the frame schedule even
            // when no datagram arrives.
            if (::poll(fds, 4, 1) > 0) {
                // Input is read until the handler returns a negative value, so one wake-up empties
                // the socket instead of costing one pass per datagram.
                if (fds[0].revents)
                    while (pub->handle_input() > -1) {
                    }
                if (fds[1].revents)
                    while (viewer->handle_input() > -1) {
                    }
                // The time is taken afresh because poll may have waited since now was read; the
                // old value would shorten the simulated delay.
                if (fds[2].revents)
                    relay.Read(0, NowUs());
                if (fds[3].revents)
                    relay.Read(1, NowUs());
            }
            // Ends as soon as all 100 frames are whole, otherwise 10 s after the start: 4 s of
            // stream plus the 6 s of waiting.
            if ((sent == totalFrames && viewSink.frames == totalFrames) || now - start > (kSeconds + 6) * 1000000LL)
                break;
        }
        const double cpuMs = static_cast<double>(CpuUs() - cpu0) / 1000.0;
        std::vector<double> &lat = viewSink.latencyMs;
        std::sort(lat.begin(), lat.end());
        // Percentiles cover completed frames only, so they must be read together with intact. With
        // all 100 frames the p99 index is 100 * 99 / 100 = 99, which is the slowest frame.
        state.counters["p50_ms"] = lat.empty() ? 0 : lat[lat.size() / 2];
        state.counters["p99_ms"] = lat.empty() ? 0 : lat[std::min(lat.size() - 1, lat.size() * 99 / 100)];
        state.counters["intact"] = viewSink.frames;
        state.counters["of_frames"] = totalFrames;
        // The divisor is the stream's 4 s and not the run's length, so bytes that arrive late
        // still count in full.
        state.counters["goodput_Mbps"] = static_cast<double>(viewSink.bytes) * 8 / (kSeconds * 1e6);
        const double mbits = static_cast<double>(viewSink.bytes) * 8 / 1e6;
        state.counters["cpu_ms_per_Mbit"] = mbits > 0 ? cpuMs / mbits : 0;
        state.counters["datagrams"] = static_cast<double>(relay.datagrams);
        state.counters["fragmented"] = static_cast<double>(relay.fragmented);
    }
}

#ifdef LAN_LINK_GST_PEER
// The peer: GStreamer's retransmission over the same relay. The publisher's rtpbin (AVPF, an
// rtprtxsend aux sender keeping a second of packets) sends the same RTP packets from an appsrc;
// the viewer's rtpbin (rtpjitterbuffer with retransmission, an rtprtxreceive aux receiver)
// hands them to an appsink. RTP goes through one relay, RTCP (reports and NACKs) both ways
// through a second one with the same loss and delay.
const unsigned kJitterMs = 300;

// The bin takes ownership of the new element, so the returned pointer is borrowed and lives as
// long as the bin. It is null when the factory is not available.
GstElement *Make(const char *factory, GstElement *bin)
{
    GstElement *e = gst_element_factory_make(factory, nullptr);
    if (e)
        gst_bin_add(GST_BIN(bin), e);
    return e;
}

// One element in a bin whose pads are named for the session, as rtpbin asks of aux elements.
GstElement *AuxBin(const char *factory, guint session, const char *map)
{
    GstElement *bin = gst_bin_new(nullptr);
    GstElement *rtx = Make(factory, bin);
    GstStructure *pt = gst_structure_new_from_string(map);
    g_object_set(rtx, "payload-type-map", pt, nullptr);
    // The property setter keeps its own copy of the structure, so this one is freed here.
    gst_structure_free(pt);
    // These properties exist on the sender alone. Zero lifts the limit on the number of packets,
    // leaving the 1000 ms as the bound on the history.
    if (g_str_equal(factory, "rtprtxsend"))
        g_object_set(rtx, "max-size-packets", 0u, "max-size-time", 1000u, nullptr);
    for (const char *dir : {"src", "sink"}) {
        GstPad *pad = gst_element_get_static_pad(rtx, dir);
        gchar *name = g_strdup_printf("%s_%u", dir, session);
        // The ghost pad exposes the inner pad under the session's name, for example src_0 and
        // sink_0 for session 0. The bin takes the ghost pad, while the reference to the inner pad
        // is dropped below.
        gst_element_add_pad(bin, gst_ghost_pad_new(name, pad));
        g_free(name);
        gst_object_unref(pad);
    }
    return bin;
}

GstElement *AuxSender(GstElement *, guint session, gpointer)
{
    return AuxBin("rtprtxsend", session, "application/x-rtp-pt-map, 96=(uint)97");
}

GstElement *AuxReceiver(GstElement *, guint session, gpointer)
{
    return AuxBin("rtprtxreceive", session, "application/x-rtp-pt-map, 96=(uint)97");
}

// Returns a new reference; callers drop it after setting it on an element, and PtMap passes it on
// to rtpbin as its return value.
GstCaps *RtpCaps()
{
    return gst_caps_from_string("application/x-rtp, media=video, clock-rate=90000, encoding-name=H264, payload=96");
}

// Tells rtpbin what a payload type means. Type 97 is the retransmission stream, and apt=96 ties it
// to the original one; it matches the map given to the aux elements.
GstCaps *PtMap(GstElement *, guint, guint pt, gpointer)
{
    if (pt == 96)
        return RtpCaps();
    if (pt == 97)
        return gst_caps_from_string("application/x-rtp, media=video, clock-rate=90000, encoding-name=RTX, "
                                    "payload=97, apt=96");
    return nullptr;
}

// The appsink's side of the viewer: the same frame accounting as the link's collector.
struct GstCollector {
    std::mutex mutex;
    std::map<uint32_t, uint32_t> got;
    std::vector<double> latencyMs;
    int64_t bytes = 0;
    // Atomic so that the sending loop can test for completion without the lock while OnSample
    // updates it on a streaming thread.
    std::atomic<int> frames{0};
};

// Runs on a GStreamer streaming thread for each packet that leaves the jitter buffer, finds the
// tag behind the RTP header and counts it under the mutex.
GstFlowReturn OnSample(GstAppSink *sink, gpointer user)
{
    auto *c = static_cast<GstCollector *>(user);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    GstMapInfo map;
    GstBuffer *buf = gst_sample_get_buffer(sample);
    if (buf && gst_buffer_map(buf, &map, GST_MAP_READ)) {
        // The fixed RTP header is 12 bytes, and the low four bits of its first byte give the
        // number of 4-byte CSRC entries. A first byte of 0x80 gives 12.
        size_t head = 12 + 4 * (map.size > 0 ? (map.data[0] & 0x0F) : 0);
        // With the extension bit set, a 4-byte extension header follows whose last two bytes count
        // 32-bit words. A first byte of 0x90 and a length of 1 give 12 + 4 + 4 = 20. The size test
        // comes first so that the length bytes are inside the buffer.
        if (map.size > head + 4 && (map.data[0] & 0x10))
            head += 4 + 4 * ((map.data[head + 2] << 8) | map.data[head + 3]);
        if (map.size >= head + 20) {
            const uint8_t *body = map.data + head;
            uint32_t f, index, count;
            int64_t sent;
            std::memcpy(&f, body, 4);
            std::memcpy(&index, body + 4, 4);
            std::memcpy(&count, body + 8, 4);
            std::memcpy(&sent, body + 12, 8);
            std::lock_guard<std::mutex> g(c->mutex);
            c->bytes += static_cast<int64_t>(map.size - head);
            if (++c->got[f] == count) {
                c->latencyMs.push_back(static_cast<double>(NowUs() - sent) / 1000.0);
                ++c->frames;
            }
        }
        gst_buffer_unmap(buf, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// rtpbin creates its receiving source pad only when the stream arrives, so the appsink is linked
// from this signal and not while the pipeline is built. Once the sink is linked, further pads are
// left alone.
void OnPad(GstElement *, GstPad *pad, gpointer sink)
{
    gchar *name = gst_pad_get_name(pad);
    if (g_str_has_prefix(name, "recv_rtp_src_")) {
        GstPad *in = gst_element_get_static_pad(static_cast<GstElement *>(sink), "sink");
        if (!gst_pad_is_linked(in))
            gst_pad_link(pad, in);
        gst_object_unref(in);
    }
    g_free(name);
}

GSocket *SocketOf(int fd)
{
    return g_socket_new_from_fd(fd, nullptr);
}

// args: Mbit/s, loss per mille, one-way delay ms.
void BM_GstRtx(benchmark::State &state)
{
    const int mbit = static_cast<int>(state.range(0));
    const int loss = static_cast<int>(state.range(1));
    const int delay = static_cast<int>(state.range(2));
    for (auto _ : state) {
        GstCollector sinkData;
        uint16_t rtpPort = 0, rtcpPort = 0, sendRtcpPort = 0;
        const int rtpFd = Bound(rtpPort), rtcpFd = Bound(rtcpPort), sendRtcpFd = Bound(sendRtcpPort);
        Relay rtp(rtpPort, delay, loss), rtcp(rtcpPort, delay, loss);
        GSocket *rtpSock = SocketOf(rtpFd), *rtcpSock = SocketOf(rtcpFd), *sendRtcpSock = SocketOf(sendRtcpFd);

        GstElement *pipe = gst_pipeline_new(nullptr);
        // Publisher.
        GstElement *src = Make("appsrc", pipe), *txBin = Make("rtpbin", pipe), *txRtp = Make("udpsink", pipe),
                   *txRtcp = Make("udpsink", pipe), *txRtcpIn = Make("udpsrc", pipe);
        // The AVPF profile allows feedback ahead of the regular RTCP interval, which timely
        // retransmission requests depend on.
        gst_util_set_object_arg(G_OBJECT(txBin), "rtp-profile", "avpf");
        // Connected before the pads are linked, because rtpbin asks for the aux element when the
        // session's RTP pad is requested.
        g_signal_connect(txBin, "request-aux-sender", G_CALLBACK(AuxSender), nullptr);
        GstCaps *caps = RtpCaps();
        g_object_set(src, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, nullptr);
        gst_caps_unref(caps);
        // With sync off packets leave as they come, and with async off the sink does not hold back
        // the change to PLAYING while it waits for a first buffer.
        g_object_set(txRtp, "host", "127.0.0.1", "port", static_cast<int>(rtp.Front()), "sync", FALSE, "async", FALSE,
                     nullptr);
        // The publisher's RTCP sink and source share one socket, so replies return to the address
        // that the relay learned from the outgoing reports. Neither element may close it, hence
        // close-socket is off.
        g_object_set(txRtcp, "socket", sendRtcpSock, "close-socket", FALSE, "host", "127.0.0.1", "port",
                     static_cast<int>(rtcp.Front()), "sync", FALSE, "async", FALSE, nullptr);
        caps = gst_caps_from_string("application/x-rtcp");
        g_object_set(txRtcpIn, "socket", sendRtcpSock, "close-socket", FALSE, "caps", caps, nullptr);
        gst_caps_unref(caps);
        // The order matters: requesting send_rtp_sink_0 is what makes send_rtp_src_0 appear. The
        // result is carried on into the viewer's links and tested once.
        bool linked = gst_element_link_pads(src, "src", txBin, "send_rtp_sink_0") &&
                      gst_element_link_pads(txBin, "send_rtp_src_0", txRtp, "sink") &&
                      gst_element_link_pads(txBin, "send_rtcp_src_0", txRtcp, "sink") &&
                      gst_element_link_pads(txRtcpIn, "src", txBin, "recv_rtcp_sink_0");
        // Viewer.
        GstElement *rxRtp = Make("udpsrc", pipe), *rxRtcp = Make("udpsrc", pipe), *rxBin = Make("rtpbin", pipe),
                   *rxRtcpOut = Make("udpsink", pipe), *sink = Make("appsink", pipe);
        gst_util_set_object_arg(G_OBJECT(rxBin), "rtp-profile", "avpf");
        // do-retransmission makes the jitter buffer ask for missing packets, and the latency is
        // the time it has to get them back before it gives them up.
        g_object_set(rxBin, "latency", kJitterMs, "do-retransmission", TRUE, nullptr);
        g_signal_connect(rxBin, "request-aux-receiver", G_CALLBACK(AuxReceiver), nullptr);
        g_signal_connect(rxBin, "request-pt-map", G_CALLBACK(PtMap), nullptr);
        g_signal_connect(rxBin, "pad-added", G_CALLBACK(OnPad), sink);
        caps = RtpCaps();
        g_object_set(rxRtp, "socket", rtpSock, "close-socket", FALSE, "caps", caps, nullptr);
        gst_caps_unref(caps);
        caps = gst_caps_from_string("application/x-rtcp");
        g_object_set(rxRtcp, "socket", rtcpSock, "close-socket", FALSE, "caps", caps, nullptr);
        gst_caps_unref(caps);
        // The viewer's reports and NACKs enter the relay at its back socket, which forwards them
        // to the publisher.
        g_object_set(rxRtcpOut, "socket", rtcpSock, "close-socket", FALSE, "host", "127.0.0.1", "port",
                     static_cast<int>(rtcp.Back()), "sync", FALSE, "async", FALSE, nullptr);
        g_object_set(sink, "sync", FALSE, nullptr);
        GstAppSinkCallbacks cb{};
        cb.new_sample = OnSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, &sinkData, nullptr);
        linked = linked && gst_element_link_pads(rxRtp, "src", rxBin, "recv_rtp_sink_0") &&
                 gst_element_link_pads(rxRtcp, "src", rxBin, "recv_rtcp_sink_0") &&
                 gst_element_link_pads(rxBin, "send_rtcp_src_0", rxRtcpOut, "sink");
        if (!linked || gst_element_set_state(pipe, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            state.SkipWithError("the GStreamer pipeline could not be built");
            gst_element_set_state(pipe, GST_STATE_NULL);
            gst_object_unref(pipe);
            break;
        }

        const int64_t perSecond = mbit * 1000000LL / 8;
        const int delta = static_cast<int>(perSecond / (24 + 5));
        const int totalFrames = kSeconds * kFps;
        const int64_t start = NowUs(), cpu0 = CpuUs();
        int sent = 0;
        // At 8 Mbit/s a run sends 4176 packets, so the 16-bit number does not wrap.
        uint16_t seq = 0;
        std::vector<uint8_t> pkt(12 + kPacket);
        while (true) {
            const int64_t now = NowUs();
            if (sent < totalFrames && now >= start + sent * 1000000LL / kFps) {
                const int size = sent % kFps == 0 ? delta * 5 : delta;
                const uint32_t count = static_cast<uint32_t>((size + kPacket - 1) / kPacket);
                // 3600 ticks are one frame time at the 90000 Hz clock: 90000 / 25.
                const uint32_t ts = static_cast<uint32_t>(sent) * 3600u;
                for (uint32_t i = 0; i < count; ++i) {
                    const uint32_t f = static_cast<uint32_t>(sent);
                    pkt[0] = 0x80;
                    // The top bit is the RTP marker, set on the frame's last packet: 96 becomes
                    // 0xE0 there.
                    pkt[1] = static_cast<uint8_t>(96 | (i + 1 == count ? 0x80 : 0));
                    pkt[2] = static_cast<uint8_t>(seq >> 8);
                    pkt[3] = static_cast<uint8_t>(seq);
                    ++seq;
                    // Timestamp and SSRC are written most significant byte first, as RTP requires.
                    for (int k = 0; k < 4; ++k) {
                        pkt[4 + k] = static_cast<uint8_t>(ts >> (24 - 8 * k));
                        pkt[8 + k] = static_cast<uint8_t>(0x1A2B3C4Du >> (24 - 8 * k));
                    }
                    std::memcpy(&pkt[12], &f, 4);
                    std::memcpy(&pkt[16], &i, 4);
                    std::memcpy(&pkt[20], &count, 4);
                    std::memcpy(&pkt[24], &now, 8);
                    // The bytes are copied into a new buffer, so pkt can be reused at once; the
                    // push takes ownership of that buffer.
                    gst_app_src_push_buffer(GST_APP_SRC(src), gst_buffer_new_memdup(pkt.data(), pkt.size()));
                }
                ++sent;
            }
            rtp.Flush(now);
            rtcp.Flush(now);
            // Only the relays are polled here, since GStreamer's elements serve their own sockets
            // on their own threads. Entries 0 and 1 are the RTP relay and 2 and 3 the RTCP one,
            // which the loop below relies on.
            pollfd fds[4] = {{rtp.Fd(0), POLLIN, 0}, {rtp.Fd(1), POLLIN, 0}, {rtcp.Fd(0), POLLIN, 0},
                             {rtcp.Fd(1), POLLIN, 0}};
            if (::poll(fds, 4, 1) > 0) {
                for (int k = 0; k < 2; ++k) {
                    if (fds[k].revents)
                        rtp.Read(k, NowUs());
                    if (fds[2 + k].revents)
                        rtcp.Read(k, NowUs());
                }
            }
            if ((sent == totalFrames && sinkData.frames == totalFrames) || now - start > (kSeconds + 6) * 1000000LL)
                break;
        }
        const double cpuMs = static_cast<double>(CpuUs() - cpu0) / 1000.0;
        // Going to NULL stops the streaming threads, so OnSample no longer runs when the results
        // are read. The CPU time is taken before this, so teardown is not charged to the peer.
        gst_element_set_state(pipe, GST_STATE_NULL);
        gst_object_unref(pipe);
        for (GSocket *s : {rtpSock, rtcpSock, sendRtcpSock})
            g_object_unref(s);
        for (int fd : {rtpFd, rtcpFd, sendRtcpFd})
            ::close(fd);
        std::lock_guard<std::mutex> g(sinkData.mutex);
        std::vector<double> &lat = sinkData.latencyMs;
        std::sort(lat.begin(), lat.end());
        state.counters["p50_ms"] = lat.empty() ? 0 : lat[lat.size() / 2];
        state.counters["p99_ms"] = lat.empty() ? 0 : lat[std::min(lat.size() - 1, lat.size() * 99 / 100)];
        state.counters["intact"] = sinkData.frames.load();
        state.counters["of_frames"] = totalFrames;
        // Counts what follows the RTP header, tag included. A complete run at 4 Mbit/s delivers
        // 2088 packets of 960 bytes, which gives about 4.01.
        state.counters["goodput_Mbps"] = static_cast<double>(sinkData.bytes) * 8 / (kSeconds * 1e6);
        const double mbits = static_cast<double>(sinkData.bytes) * 8 / 1e6;
        state.counters["cpu_ms_per_Mbit"] = mbits > 0 ? cpuMs / mbits : 0;
        // Covers the RTP relay with its retransmissions; the RTCP datagrams of the second relay
        // are not included.
        state.counters["datagrams"] = static_cast<double>(rtp.datagrams);
        state.counters["fragmented"] = static_cast<double>(rtp.fragmented);
    }
}
#endif

// Registers 24 combinations, in the order in which BM_LanLink reads its ranges. At up to about 10
// s each, the full set takes at most around four minutes.
void Args(benchmark::internal::Benchmark *b)
{
    for (int mtu : {1480, 1472})
        for (int mbit : {4, 8})
            for (int loss : {0, 10, 50})
                for (int delay : {5, 20})
                    b->Args({mbit, loss, delay, mtu});
}

// One iteration already spans the whole stream, so it is not repeated. Real time is reported
// because the loop spends much of its time waiting in poll.
BENCHMARK(BM_LanLink)->Apply(Args)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef LAN_LINK_GST_PEER
// The same values and order as the first three of Args, so the rows can be set beside those of the
// link.
void GstArgs(benchmark::internal::Benchmark *b)
{
    for (int mbit : {4, 8})
        for (int loss : {0, 10, 50})
            for (int delay : {5, 20})
                b->Args({mbit, loss, delay});
}

BENCHMARK(BM_GstRtx)->Apply(GstArgs)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

int main(int argc, char **argv)
{
#ifdef LAN_LINK_GST_PEER
    // Called before any benchmark builds elements, and without the command line, so the arguments
    // reach the benchmark library untouched.
    gst_init(nullptr, nullptr);
#endif
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows; anything left over ends the program with status 1
    // before a run starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
