// Interleaved RTP packets per second: the same recorded stream (RTP packets of L16 audio in
// `$` frames) read over loopback TCP by our client handler and by FFmpeg's RTSP demuxer
// (ffmpeg -rtsp_transport tcp -f null), side by side in one run. Items per second are
// packets; FFmpeg's figure includes its start-up and the RTSP exchange.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "orx/protocol/rtsp/orx_rtsp_handler.h"
#include "orx/protocol/rtsp/orx_rtsp_service.h"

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

void BM_OrxRtspHandler(benchmark::State &state)
{
    COrxClientRtspService service;  // no container: the handler is driven here
    for (auto _ : state) {
        uint16_t port = 0;
        int lfd = Listen(port);
        std::thread server([&] {
            int c = ::accept(lfd, nullptr, nullptr);
            SendAll(c, Recorded());
            ::close(c);
        });
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        auto *h = new CCountingHandler(&service, fd);
        while (h->packets < kPackets) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1)
                break;
            h->handle_input();
        }
        if (h->packets != kPackets)
            state.SkipWithError("packets lost");
        h->ReleaseServiceHandler();  // closes the socket
        server.join();
        ::close(lfd);
    }
    state.SetItemsProcessed(state.iterations() * kPackets);
}
BENCHMARK(BM_OrxRtspHandler)->Unit(benchmark::kMillisecond)->UseRealTime();

// A scripted RTSP server for FFmpeg: answers the exchange, then writes the recorded frames.
void ServeFfmpeg(int lfd, uint16_t port)
{
    int c = ::accept(lfd, nullptr, nullptr);
    if (c < 0)
        return;
    const std::string sdp = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=bench\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                            "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 L16/8000/1\r\na=control:track0\r\n";
    std::string in;
    char buf[4096];
    for (;;) {
        size_t end;
        while ((end = in.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) {
                ::close(c);
                return;
            }
            in.append(buf, static_cast<size_t>(n));
        }
        std::string req = in.substr(0, end + 4);
        in.erase(0, end + 4);
        size_t cs = req.find("CSeq:");
        std::string cseq = cs == std::string::npos ? "0" : req.substr(cs + 5, req.find("\r\n", cs) - cs - 5);
        std::string rsp = "RTSP/1.0 200 OK\r\nCSeq:" + cseq + "\r\n";
        if (req.compare(0, 8, "DESCRIBE") == 0) {
            rsp += "Content-Base: rtsp://127.0.0.1:" + std::to_string(port) + "/x/\r\nContent-Type: application/sdp\r\n"
                   "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
        } else if (req.compare(0, 5, "SETUP") == 0) {
            rsp += "Session: 12345678\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n";
        } else if (req.compare(0, 4, "PLAY") == 0) {
            rsp += "Session: 12345678\r\n\r\n";
            SendAll(c, rsp);
            SendAll(c, Recorded());
            ::shutdown(c, SHUT_WR);
            while (::recv(c, buf, sizeof buf, 0) > 0) {
            }
            ::close(c);
            return;
        } else {
            rsp += "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n";
        }
        SendAll(c, rsp);
    }
}

void BM_FfmpegRtspDemuxer(benchmark::State &state)
{
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
        state.SkipWithError("ffmpeg not installed");
        return;
    }
    for (auto _ : state) {
        uint16_t port = 0;
        int lfd = Listen(port);
        std::thread server(ServeFfmpeg, lfd, port);
        const std::string cmd = "ffmpeg -v error -nostdin -rtsp_transport tcp -i rtsp://127.0.0.1:" +
                                std::to_string(port) + "/x -map 0:a -c copy -f null - 2>/dev/null";
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("ffmpeg failed");
        server.join();
        ::close(lfd);
    }
    state.SetItemsProcessed(state.iterations() * kPackets);
}
BENCHMARK(BM_FfmpegRtspDemuxer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
