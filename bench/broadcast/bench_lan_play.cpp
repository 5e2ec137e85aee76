// The viewing side's media path per frame beside the RTSP source's, same work in one process:
// the 1080p H.264 clip (five seconds, 25 frames a second, a key frame a second) packed into RTP
// once, then in alternating warmed rounds
//  - ours: the datagrams a publisher's video conversation sent for the clip (recorded once over
//    loopback) read by a viewing-side CUDPSourceHandler (reliable-layer input, 20 ms polls on a
//    clock moved by hand, acknowledgements sent), each message through the UDP source's
//    OnUDPMediaMsg into its play session's demultiplexer and on to the video decoder task;
//  - peer: the same RTP packets as plain datagrams read by the RTSP source's CRtpMediaHandler
//    into a demultiplexer of the same settings and through the RTSP source service's
//    SendVideoData to the video decoder task.
// The decoder task frees what reaches it. Counter cpu_ns_per_frame (this thread's CPU time,
// median round) for both sides and their ratio; link_only_ns_per_frame_ours: the conversation
// alone (datagrams in, messages out to a counter); frames: frames each side delivered per round.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ace/OS_NS_stdlib.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "bench_node.h"
#include "bench_pair.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/lib/mediademux/media_source_demux.h"
#include "qvf/lib/mediautil/media_codes.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/broadcast/udp_source_handler.h"
#include "qvf/plugin/broadcast/udp_source_service.h"
#include "qvf/plugin/media_source/rtspsrc/rtp_media_handler.h"
#include "qvf/plugin/media_source/rtspsrc/rtspsrc_service.h"
#include "qvf/rtc_common/rtp_packetizer.h"
#include "support/orx_test_tasks.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_clip.h"

namespace {

const short kDecoderType = 15266;
const short kChain = 7;
const int32_t kSession = 11;
const int kFps = 25;

// The video decoder task: frees every frame record at once.
class CDrainTask : public orx_test::CFakeTask {
public:
    int PostOrxMessage(COrxMsg *msg, bool) override
    {
        CRawVideoFrameMsg rec;
        if (QVF_MSG::DecodeOrxMsgBody(msg, rec) == 0 && rec.m_pFrame.m_ptr) {
            ACE_OS::free(rec.m_pFrame.m_ptr);
            ++frames;
        }
        ORX::FreeOrxMsg(msg);
        return 0;
    }
    using orx_test::CFakeTask::PostOrxMessage;
    std::atomic<uint64_t> frames{0};
};

// What a container does with a service's message: the dispatcher routes it to its task.
class CBenchContainer : public IServiceContainer {
public:
    int RegistOrxService(IOrxServiceFactory *) override { return -1; }
    int ForwardServiceOrxMessage(COrxService *, CSynchCtrlMsg *, bool) override { return -1; }
    int ForwardServiceOrxMessage(COrxService *, CAsyncCtrlMsg *, bool) override { return -1; }
    int ForwardServiceOrxMessage(COrxService *, COrxMsg *, bool) override { return -1; }
    int OrxServiceRegistHandler(CServiceHandler *, unsigned long) override { return 0; }
    int OrxServiceUnRegistHandler(CServiceHandler *, unsigned long) override { return 0; }
    void OnServiceExit(COrxService *) override {}
    short GetServiceContainerID() override { return 1; }
    COrxService *GetOrxService(short) override { return nullptr; }
    int OrxServiceSetTimer(COrxServiceTimerHandler *, unsigned int, bool) override { return 0; }
    int OrxServiceCancelTimer(COrxServiceTimerHandler *) override { return 0; }
    void OrxServiceResetTimerInterval(COrxServiceTimerHandler *, unsigned int) override {}
    int OrxServiceSendOrxMsg(CAsyncCtrlMsg *, short, int16_t &, bool) override { return -1; }
    int OrxServiceSendOrxMsg(CAsyncCtrlMsg *, const COrxTypeIDPair &, bool) override { return -1; }
    int OrxServiceSendOrxMsg(COrxMsg *msg, bool append) override
    {
        int16_t index = 0;
        return CDispatcherCenter::LazyInstance()->RouteOrxMessage(msg, index, append);
    }
    int OrxServiceGetItemsInMQ() const override { return 0; }
};

CBenchContainer &Container()
{
    static CBenchContainer container;
    return container;
}

int Bound(uint16_t &port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    int size = 8 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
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

void SendTo(int fd, const std::string &bytes, uint16_t port)
{
    const sockaddr_in to = Loopback(port);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

// The clip's RTP packets, frame by frame, as the publishing side's packetizer cuts them.
class CPackets : public IRtpPackerCallback {
public:
    void OnRtpCallback(const uint8_t *packet, uint32_t length, uint16_t, uint32_t, uint32_t, void *) override
    {
        frames.back().emplace_back(reinterpret_cast<const char *>(packet), length);
    }
    std::vector<std::vector<std::string>> frames;
};

// The sink of the recording's viewer: counts the messages.
class CCountSink : public IUDPSourceLinkSink {
public:
    int OnUDPMediaMsg(uint32_t, const uint8_t *, uint32_t, uintptr_t) override { return ++messages, 0; }
    int OnUDPReportMsg(uint32_t, const uint8_t *, uint32_t, uintptr_t) override { return 0; }
    void OnLinkOutput(CUDPSourceHandler *, int, int) override {}
    void OnLinkAcked(CUDPSourceHandler *, int) override {}
    void OnLinkBlocked(CUDPSourceHandler *, int) override {}
    uint64_t messages = 0;
};

struct Release {
    void operator()(CUDPSourceHandler *h) const { h->ReleaseServiceHandler(); }
};

// Drains from: each datagram goes to keep (when given) and on to port, sent from out.
void Forward(int from, int out, uint16_t port, std::vector<std::string> *keep)
{
    char buf[2048];
    ssize_t n;
    while ((n = ::recv(from, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
        std::string d(buf, static_cast<size_t>(n));
        SendTo(out, d, port);
        if (keep)
            keep->push_back(std::move(d));
    }
}

struct Input {
    std::vector<std::vector<std::string>> rtp;    // per frame: RTP packets
    std::vector<std::vector<std::string>> kcp;    // per frame: the publisher's datagrams
    size_t frames = 0;
    std::string error;
};

CManualClockSource &Clock()
{
    static CManualClockSource clock(1000000);
    return clock;
}

// Packs the clip once and records the publisher's datagrams: publisher -> recorder -> viewer,
// acknowledgements back the same way, 20 ms polls on the hand-moved clock.
const Input &TheInput()
{
    static const Input input = [] {
        Input in;
        orxtest::TempDir dir("bench_lan_play");
        qvftest::ClipSpec spec;
        spec.width = 1920;
        spec.height = 1080;
        spec.videoBitRate = "4M";
        spec.seconds = 5;
        // Moving noise keeps the encoder near its 4 Mbit/s (the bare pattern needs a fifth of it).
        spec.videoExtra = "-preset veryfast -vf noise=alls=12:allf=t";
        const std::vector<qvftest::ClipFrame> clip = qvftest::MakeClip(dir.Path(), spec);
        CRtpPacketizer *packer = new CRtpPacketizer(1, 0, 1);
        CPackets packets;
        for (const qvftest::ClipFrame &f : clip) {
            if (!f.video)
                continue;
            packets.frames.emplace_back();
            packer->PackVideoFrame(f.data.data(), f.data.size(), f.timestamp, f.key, &packets, nullptr);
        }
        packer->Release();
        if (packets.frames.empty()) {
            in.error = "ffmpeg cannot make the clip";
            return in;
        }
        in.rtp = packets.frames;
        in.frames = in.rtp.size();

        uint16_t recPort = 0, viewPort = 0, pubPort = 0;
        const int rec = Bound(recPort);
        CCountSink viewSink, pubSink;
        std::unique_ptr<CUDPSourceHandler, Release> viewer(
            CUDPSourceHandler::Create(&viewSink, Bound(viewPort), 2, 0, CUDPSourceHandler::VIEW_VIDEO_BUFFER));
        viewer->SetServer(true);
        const int pubFd = Bound(pubPort);
        const sockaddr_in toRec = Loopback(recPort);
        ::connect(pubFd, reinterpret_cast<const sockaddr *>(&toRec), sizeof toRec);
        std::unique_ptr<CUDPSourceHandler, Release> pub(
            CUDPSourceHandler::Create(&pubSink, pubFd, 2, 0, CUDPSourceHandler::SEND_BUFFER));
        // The recorder hears the publisher on one socket and the viewer on another.
        uint16_t backPort = 0;
        const int back = Bound(backPort);
        ITuClockSource *was = TuSetClockSource(&Clock());
        std::vector<uint8_t> msg;
        uint64_t messages = 0;
        for (const auto &frame : in.rtp) {
            in.kcp.emplace_back();
            for (const std::string &p : frame) {
                msg.resize(CUDPSourceHandler::HEADER_BYTES + p.size());
                std::memcpy(&msg[CUDPSourceHandler::HEADER_BYTES], p.data(), p.size());
                CUDPSourceHandler::WriteHeader(msg.data(), static_cast<uint32_t>(msg.size()),
                                               CUDPSourceHandler::MSG_VIDEO_RTP);
                pub->Send(msg.data(), static_cast<uint32_t>(msg.size()));
            }
            messages += frame.size();
            for (int step = 0; step < 2000 && viewSink.messages < messages; ++step) {
                Clock().AdvanceMs(10);
                pub->Poll();
                // Publisher -> recorder (kept) -> viewer, from the back socket; the
                // acknowledgements come back to the back socket and go on from the recorder's,
                // the only address the publisher's connected socket takes.
                Forward(rec, back, viewPort, &in.kcp.back());
                while (viewer->handle_input() > -1) {
                }
                viewer->Poll();
                Forward(back, rec, pubPort, nullptr);
                while (pub->handle_input() > -1) {
                }
            }
        }
        TuSetClockSource(was);
        ::close(rec);
        ::close(back);
        if (viewSink.messages != messages)
            in.error = "the recording's viewer did not get every packet";
        return in;
    }();
    return input;
}

// Our viewing side: a play session whose demultiplexer is set up as the announcement sets it.
class CViewingSide : public CUDPSourceService {
public:
    CViewingSide()
    {
        EnableMsecTickThread(false);
        SetServiceContainer(&Container());
        LocalPlaySource &s = m_mapPlaySource[kSession];
        s.m_videoDecoderAddr = COrxMsgAddr(1831, 1, kDecoderType, kChain);
        s.m_pDemuxer = new CMediaSourceDemuxer;
        Setup(*s.m_pDemuxer, this);
        s.m_pDemuxer->SetSessionId(kSession);
    }
    ~CViewingSide() override
    {
        for (auto &e : m_mapPlaySource)
            e.second.m_pDemuxer->Release();
        m_mapPlaySource.clear();
    }
    static void Setup(CMediaSourceDemuxer &demux, IRtspsrcService *service)
    {
        demux.SetService(service);
        demux.SetMobileStream(false);
        demux.SetUseNetEq(true);
        CVideoMediaInfo video;
        video.m_nFomart = VIDEO_TYPE_H264;
        video.m_nClockRate = 90000;
        video.m_nPayload = 96;
        CAudioMediaInfo audio;
        audio.m_nFomart = AUDIO_TYPE_OPUS;
        audio.m_nSampleRate = 48000;
        audio.m_nPayload = 97;
        demux.SetMediaInfo(video, audio);
        demux.Init();
        demux.SetPlaying(true);
    }
};

// One round of ours: a fresh viewing conversation reads the recording frame by frame; with
// linkOnly its messages go to a counter in place of the UDP source (the conversation's share).
double OursRound(const Input &in, bool linkOnly = false)
{
    CViewingSide service;
    CCountSink counter;
    IUDPSourceLinkSink *sink = linkOnly ? static_cast<IUDPSourceLinkSink *>(&counter) : &service;
    uint16_t viewPort = 0, srcPort = 0;
    const int src = Bound(srcPort);
    std::unique_ptr<CUDPSourceHandler, Release> viewer(CUDPSourceHandler::Create(
        sink, Bound(viewPort), 2, static_cast<uintptr_t>(kSession), CUDPSourceHandler::VIEW_VIDEO_BUFFER));
    viewer->SetServer(true);
    ITuClockSource *was = TuSetClockSource(&Clock());
    const double cpu0 = orxbench::ThreadCpu();
    for (const auto &frame : in.kcp) {
        size_t k = 0;
        for (const std::string &d : frame) {
            SendTo(src, d, viewPort);
            viewer->handle_input();
            if (++k % 16 == 0)
                viewer->Poll();
        }
        // The two 20 ms polls of a frame time.
        Clock().AdvanceMs(20);
        viewer->Poll();
        Clock().AdvanceMs(20);
        viewer->Poll();
    }
    const double cpu = orxbench::ThreadCpu() - cpu0;
    TuSetClockSource(was);
    ::close(src);
    return cpu;
}

// One round of the peer: the RTSP source's handler reads the same packets as plain datagrams.
double PeerRound(const Input &in)
{
    CRtspsrcService service;
    service.SetServiceContainer(&Container());
    service.m_videoDecoderAddr = COrxMsgAddr(1831, 1, kDecoderType, kChain);
    service.VideoInfo().m_nFomart = VIDEO_TYPE_H264;
    service.StartReq().m_nServiceSessionID = kSession;
    service.StartReq().m_fSpeed = 1;
    CMediaSourceDemuxer demux;
    CViewingSide::Setup(demux, &service);
    uint16_t rtpPort = 0, srcPort = 0;
    const int src = Bound(srcPort);
    auto *handler = new CRtpMediaHandler(&service, Bound(rtpPort));
    handler->SetMediaSource(&demux);
    const double cpu0 = orxbench::ThreadCpu();
    for (const auto &frame : in.rtp)
        for (const std::string &p : frame) {
            SendTo(src, p, rtpPort);
            handler->handle_input();
        }
    const double cpu = orxbench::ThreadCpu() - cpu0;
    handler->SetMediaSource(nullptr);
    handler->ReleaseServiceHandler();
    demux.Release();
    ::close(src);
    return cpu;
}

void BM_ViewingSideBesideRtspSource(benchmark::State &state)
{
    const Input &in = TheInput();
    if (!in.error.empty()) {
        state.SkipWithError(in.error.c_str());
        return;
    }
    orxbench::Node();
    CDrainTask decoder;
    if (CDispatcherCenter::LazyInstance()->RegistOrxTask(&decoder, kDecoderType, kChain, false) != 0) {
        state.SkipWithError("the decoder task cannot be registered");
        return;
    }
    OursRound(in);  // warm both
    PeerRound(in);
    orxbench::CPair pair, link;
    double frames = 0;
    uint64_t ours = 0, peer = 0;
    for (auto _ : state) {
        uint64_t before = decoder.frames;
        const double o = OursRound(in);
        ours = decoder.frames - before;
        before = decoder.frames;
        const double p = PeerRound(in);
        peer = decoder.frames - before;
        pair.Add(o, p);
        link.Add(OursRound(in, true), p);
        frames += static_cast<double>(in.frames);
    }
    CDispatcherCenter::LazyInstance()->UnRegistOrxTask(kDecoderType, kChain, false);
    pair.Report(state, "cpu_ns_per_frame", frames, 1e9);
    link.Report(state, "link_only_ns_per_frame", frames, 1e9);
    state.counters["frames_ours"] = static_cast<double>(ours);
    state.counters["frames_peer"] = static_cast<double>(peer);
    state.counters["of_frames"] = static_cast<double>(in.frames);
    size_t datagrams = 0, packets = 0, bytes = 0;
    for (size_t f = 0; f < in.frames; ++f) {
        datagrams += in.kcp[f].size();
        packets += in.rtp[f].size();
        for (const std::string &p : in.rtp[f])
            bytes += p.size();
    }
    state.counters["clip_Mbps"] = static_cast<double>(bytes) * 8 * kFps / static_cast<double>(in.frames) / 1e6;
    state.counters["datagrams_ours"] = static_cast<double>(datagrams);
    state.counters["datagrams_peer"] = static_cast<double>(packets);
}
BENCHMARK(BM_ViewingSideBesideRtspSource)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
