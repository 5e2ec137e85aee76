// Packets a second of one recording (five seconds of 1920x1080 H.264 at 25 frames a second with
// AAC, made by ffmpeg at start-up):
//  - BM_InterleavedDemux: the recording's RTP packets (recorded once from the server below)
//    handed as '$' frames to the RTSP source's connection handler, into the demuxer and the
//    H.264 splicer, every frame and access unit taken by a sink that frees it;
//  - BM_FfmpegRtspNull: `ffmpeg -rtsp_transport tcp -i rtsp://... -c copy -f null -` of the same
//    recording from a GStreamer RTSP server (started outside the timing), counted with the same
//    packet total. The server sends at the recording's pace, so this side is bounded by real
//    time; the counter cpu_s gives the CPU seconds ffmpeg spent.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ace/OS_NS_stdlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/mediautil/media_codes.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/lib/mediademux/media_source_demux.h"
#include "qvf/plugin/media_source/rtspsrc/rtsp_tcp_source_handler.h"
#include "qvf/rtsp_session/rtsp_session_parse.h"
#include "support/orx_test_media.h"

namespace {

const char *kRecording = "/tmp/bench_rtspsrc_1080p.mp4";

// The static runs ffmpeg once per process and remembers failure as well as success, so both
// benchmarks can call this freely. The recording has no B-frames and a key frame at least every 25
// frames, one second.
bool MakeRecording()
{
    static const bool made = [] {
        const std::string cmd = std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi ") +
                                "-i sine=f=440:r=48000 -t 5 -c:v libx264 -preset veryfast -bf 0 -g 25 " +
                                "-pix_fmt yuv420p -c:a aac -b:a 64k " + kRecording;
        return std::system(cmd.c_str()) == 0;
    }();
    return made;
}

// The two halves go around the recording's path. pay0 becomes stream=0 (video) and pay1 stream=1
// (audio), the names the SETUP requests use, and payload types 96 and 97 must match the media info
// in BM_InterleavedDemux.
const char kLaunchHead[] = "( filesrc location=";
const char kLaunchTail[] = " ! qtdemux name=d d.video_0 ! queue ! h264parse ! rtph264pay name=pay0 pt=96 "
                           "d.audio_0 ! queue ! aacparse ! rtpmp4gpay name=pay1 pt=97 )";

std::string Launch() { return std::string(kLaunchHead) + kRecording + kLaunchTail; }

// Reads until the buffer holds one whole answer; false on a closed or silent connection.
bool ReadAnswer(int fd, std::string &buf, std::string &answer)
{
    for (;;) {
        const size_t head = buf.find("\r\n\r\n");
        // A leading '$' marks an interleaved frame, where a blank line would only be payload
        // bytes, so it is not parsed as an answer.
        if (head != std::string::npos && buf[0] != '$') {
            size_t body = 0;
            const size_t cl = buf.find("Content-Length:");
            // A Content-Length found beyond the blank line belongs to the body and is not used;
            // without the header the body counts as empty. The 15 skips the header's name and
            // colon.
            if (cl != std::string::npos && cl < head)
                body = std::strtoul(buf.c_str() + cl + 15, nullptr, 10);
            if (buf.size() >= head + 4 + body) {
                answer = buf.substr(0, head + 4 + body);
                // Only the answer is removed: with the blank line at 120 and a body of 400 that is
                // 524 bytes. Whatever follows, such as the first RTP frames after PLAY, stays in
                // buf for the caller.
                buf.erase(0, head + 4 + body);
                return true;
            }
        }
        char chunk[65536];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buf.append(chunk, static_cast<size_t>(n));
    }
}

// The recording's RTP packets with their channel (0 video, 2 audio) in the order a GStreamer
// RTSP server sends them over the RTSP connection (recorded once, over TCP: nothing is lost).
const std::vector<std::pair<uint8_t, std::string>> &Packets()
{
    // The first call plays the whole recording at the server's pace, so the benchmarks make it
    // before their timed loops. A failed connection or handshake leaves the list empty, and they
    // skip on that.
    static const std::vector<std::pair<uint8_t, std::string>> packets = [] {
        std::vector<std::pair<uint8_t, std::string>> out;
        orxtest::GstRtspTestServer server(Launch());
        if (server.Port() == 0)
            return out;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Five seconds without data make recv fail, which ends both ReadAnswer and the frame loop
        // below, so a silent server cannot hang the benchmark.
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(server.Port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(fd);
            return out;
        }
        const std::string url = server.Url();
        std::string buf, answer, session;
        // Sends one request and waits for its answer before the next. Each call overwrites answer,
        // so the session must be read before asking again.
        auto ask = [&](const std::string &req) {
            return ::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size()) &&
                   ReadAnswer(fd, buf, answer);
        };
        // Each stream gets a pair of channels, the even one for RTP and the odd one for RTCP: 0-1
        // for video here, 2-3 for audio below.
        bool ok = ask("DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n") &&
                  ask("SETUP " + url + "/stream=0 RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP/TCP;unicast;"
                      "interleaved=0-1\r\n\r\n");
        if (ok) {
            session = orxtest::HeaderValue(answer, "Session");
            // The header may carry parameters after the id, so "abc;timeout=60" becomes "abc";
            // without a semicolon the whole value is kept.
            session = session.substr(0, session.find(';'));
            // The second SETUP names the first one's session, so that a single PLAY starts both
            // streams.
            ok = ask("SETUP " + url + "/stream=1 RTSP/1.0\r\nCSeq: 3\r\nSession: " + session +
                     "\r\nTransport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n\r\n") &&
                 ask("PLAY " + url + " RTSP/1.0\r\nCSeq: 4\r\nSession: " + session + "\r\nRange: npt=0-\r\n\r\n");
        }
        // '$' frames until the server's BYE or silence.
        for (bool bye = false; ok && !bye;) {
            while (buf.size() >= 4 && buf[0] == '$') {
                // A frame is '$', the channel, a big-endian 16-bit length and the payload: length
                // bytes 0x05 0x78 mean 1400. An incomplete frame stays in buf until more is
                // received.
                const size_t n = static_cast<unsigned char>(buf[2]) << 8 | static_cast<unsigned char>(buf[3]);
                if (buf.size() < 4 + n)
                    break;
                const auto channel = static_cast<uint8_t>(buf[1]);
                // RTP is recorded, while RTCP is only searched for a BYE. Once set, bye stays set,
                // and the loop still takes the whole frames already buffered behind it.
                if (channel == 0 || channel == 2)
                    out.emplace_back(channel, buf.substr(4, n));
                else
                    bye = bye || rtspsession::RtcpHasBye(reinterpret_cast<const unsigned char *>(buf.data()) + 4,
                                                       static_cast<uint32_t>(n));
                buf.erase(0, 4 + n);
            }
            if (bye || (!buf.empty() && buf[0] != '$')) {
                if (!buf.empty() && buf[0] != '$')
                    ReadAnswer(fd, buf, answer);  // a request of the server's own
                continue;
            }
            char chunk[65536];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            buf.append(chunk, static_cast<size_t>(n));
        }
        ::close(fd);
        return out;
    }();
    return packets;
}

// Receives what the demuxer produces, counts it and gives the memory back. The release call has to
// match how each buffer was allocated: audio goes through RcRelease, video through ACE_OS::free,
// and swapping them would corrupt the heap.
class Sink : public IRtspsrcService {
public:
    uint32_t GetPlayType() override { return 1; }
    int ReGetStream() override { return 0; }
    int SendResetStreamReq(CResetStreamReq &) override { return 0; }
    int SendGetMediaInfoRsp(CGetMediaInfoRsp &) override { return 0; }
    void ProcessEncryptedData(char *, uint32_t, uint32_t) override {}
    void SendAudioData(char *buffer, uint32_t, uint64_t, uint32_t, int, int) override
    {
        ++audio;
        RcRelease(buffer);
    }
    void SendVideoData(uint64_t, char *buffer, uint32_t, uint32_t, uint32_t, int) override
    {
        ++video;
        ACE_OS::free(buffer);
    }
    // Released but not counted, so the "aus" counter covers only what arrives through
    // SendAudioData.
    void SendRtpAudioData(char *packet, uint32_t, int) override { RcRelease(packet); }
    void MediaSourceErrorProc(uint32_t, bool, int) override {}
    // Totals over all iterations; kAvgIterations turns them into figures per pass when they are
    // reported.
    uint64_t video = 0, audio = 0;
};

void BM_InterleavedDemux(benchmark::State &state)
{
    if (!MakeRecording() || Packets().empty()) {
        state.SkipWithError("ffmpeg cannot make or send the recording");
        return;
    }
    // Filled in by hand because no SDP is read on this path. The payload types are those of the
    // launch line, and in the fmtp 13 size bits and 3 index bits make a 16-bit header per access
    // unit.
    CVideoMediaInfo video;
    video.m_nPayload = 96;
    video.m_nFomart = VIDEO_TYPE_H264;
    video.m_nClockRate = 90000;
    CAudioMediaInfo audio;
    audio.m_nPayload = 97;
    audio.m_nFomart = AUDIO_TYPE_AAC;
    audio.m_nSampleRate = 48000;
    audio.m_strFmtp = "streamtype=5;profile-level-id=1;mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3";
    Sink sink;
    uint64_t packets = 0;
    for (auto _ : state) {
        // A new demuxer and handler for each pass, so no sequence or partial-frame state carries
        // over when the same packets are fed again.
        CMediaSourceDemuxer demux;
        demux.SetService(&sink);
        demux.SetMediaInfo(video, audio);
        demux.Init();
        // There is no socket behind this handler; the packets go straight into ProcessRtp.
        auto *handler = new CRtspTcpSourceHanler(nullptr, ACE_INVALID_HANDLE);
        handler->SetMediaSource(&demux);
        // The cast loses nothing, since each size came from a 16-bit frame length.
        for (const auto &p : Packets())
            handler->ProcessRtp(p.first, p.second.data(), static_cast<uint16_t>(p.second.size()));
        packets += Packets().size();
        // The demuxer is local to this iteration, so the handler's pointer to it is cleared before
        // either is released.
        handler->SetMediaSource(nullptr);
        handler->ReleaseServiceHandler();
        demux.Release();
    }
    state.counters["packets_per_s"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
    state.counters["frames"] = benchmark::Counter(static_cast<double>(sink.video), benchmark::Counter::kAvgIterations);
    state.counters["aus"] = benchmark::Counter(static_cast<double>(sink.audio), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_InterleavedDemux)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// RUSAGE_CHILDREN covers only children that have ended and been waited for, so a command's CPU
// shows up once it has finished. User and system time are added: 2 s and 500000 us give 2.5.
double ChildCpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_FfmpegRtspNull(benchmark::State &state)
{
    // Packets() is needed here too, for the packet total, and calling it now keeps the recording
    // session out of the timed loop.
    if (!MakeRecording() || Packets().empty()) {
        state.SkipWithError("ffmpeg cannot make or send the recording");
        return;
    }
    const std::string launch = Launch();
    uint64_t packets = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        orxtest::GstRtspTestServer server(launch);
        if (server.Port() == 0) {
            state.SkipWithError("the GStreamer RTSP server cannot start");
            return;
        }
        state.ResumeTiming();
        // Both readings are taken while the server object is still alive, so the difference is
        // meant to hold the command's CPU alone.
        const double cpu0 = ChildCpuSeconds();
        // With stream copy into the null muxer nothing is decoded. The timeout ends a stuck ffmpeg
        // after 60 s, and the failure then skips the benchmark.
        const int rc = orxtest::RunCommand("timeout 60 ffmpeg -v error -rtsp_transport tcp -i " + server.Url() +
                                           " -c copy -f null -");
        cpu += ChildCpuSeconds() - cpu0;
        if (rc != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        packets += Packets().size();
    }
    state.counters["packets_per_s"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
    state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}
// The server paces the stream, so one iteration already takes about the recording's five seconds
// and more would mostly add waiting.
BENCHMARK(BM_FfmpegRtspNull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

// Either benchmark can be run alone through a filter, as each makes the recording and the packet
// list if they do not exist yet.
BENCHMARK_MAIN();
