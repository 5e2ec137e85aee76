// The UDP source's publishing side in a test node: recording tasks stand in for the capture
// chain, the broadcast server and client; viewer ends are viewing-side handlers on loopback
// addresses driven by the test thread. The clock is moved by hand and the 20 ms timer is run by
// hand on the service's thread. Covers the stream parameters, viewers (announcement, key-frame
// request, replacement, a socket that cannot be made), frames (released once, packed into RTP
// that the viewer end rebuilds), QoS records and the capture's stop.
#include "qvf/plugin/broadcast/udp_source_service.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "orx/boot_test_util.h"
#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/lib/mediademux/media_source_demux.h"
#include "qvf/rtc_common/encoded_frame.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_clip.h"
#include "support/qvf_test_lossy_relay.h"

namespace {

const short kSourceType = 15281;

// The source with closures run on its thread, no tick thread, sockets that can be made to fail
// and every packet it hands on recorded.
class CTestSource : public CUDPSourceService {
public:
    CTestSource() { EnableMsecTickThread(false); }
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        return orx_test::RunClosure(msg) ? 0 : CUDPSourceService::OnCtrlMsg(msg);
    }
    void OnRtpCallback(const uint8_t *packet, uint32_t length, uint16_t seq, uint32_t ts, uint32_t flags,
                       void *frame) override
    {
        packets.emplace_back(reinterpret_cast<const char *>(packet), length);
        CUDPSourceService::OnRtpCallback(packet, length, seq, ts, flags, frame);
    }
    void AddPlaySource(int32_t id) { m_mapPlaySource[id]; }

    int failSocketAt = -1;  // the n-th socket (0-based) cannot be made
    int sockets = 0;
    std::vector<std::string> packets;
    // Ports of the cursor a receiving conversation cannot have; the others bind a free loopback
    // port, so the cursor's numbers never meet another program's sockets.
    std::function<bool(int32_t)> portTaken;
    int recvSocketTries = 0;

protected:
    int CreateSocket() override
    {
        return sockets++ == failSocketAt ? -1 : CUDPSourceService::CreateSocket();
    }
    int OpenRecvSocket(const COrxString &, int32_t port) override
    {
        ++recvSocketTries;
        if (portTaken && portTaken(port))
            return -1;
        return CUDPSourceService::OpenRecvSocket("127.0.0.1", 0);
    }
};

class CTestFactory : public IOrxServiceFactory {
public:
    COrxService *CreateOrxService() override
    {
        source = new CTestSource;
        source->SetTaskType(kSourceType);
        source->SetTaskID(1);
        return source;
    }
    CTestSource *source = nullptr;
};

// The capture-chain manager: keeps the QoS records' words and frees them as the real one does.
class CCaptureTask : public orx_test::CFakeTask {
public:
    int PostOrxMessage(COrxMsg *msg, bool append) override { return CFakeTask::PostOrxMessage(msg, append); }
    int PostOrxMessage(CAsyncCtrlMsg *msg, bool append) override
    {
        if (msg->GetMsgType() == CUDPSourceService::CTRL_QOS_NOTICE && msg->GetData()) {
            auto *words = static_cast<uint32_t *>(msg->GetData());
            std::lock_guard<std::mutex> g(mutex);
            qos.emplace_back(words, words + RTC_QOS_NOTICE_WORDS);
            ACE_OS::free(words);
            return 0;
        }
        return CFakeTask::PostOrxMessage(msg, append);
    }
    std::vector<std::vector<uint32_t>> Qos()
    {
        std::lock_guard<std::mutex> g(mutex);
        return qos;
    }
    std::vector<std::vector<uint32_t>> qos;
};

struct Received {
    uint32_t type;
    std::string body;
};

class CViewSink : public IUDPSourceLinkSink {
public:
    int OnUDPMediaMsg(uint32_t type, const uint8_t *body, uint32_t length, uintptr_t) override
    {
        got.push_back({type, std::string(reinterpret_cast<const char *>(body), length)});
        return 0;
    }
    int OnUDPReportMsg(uint32_t, const uint8_t *, uint32_t, uintptr_t) override { return 0; }
    void OnLinkOutput(CUDPSourceHandler *, int, int) override {}
    void OnLinkAcked(CUDPSourceHandler *, int) override {}
    void OnLinkBlocked(CUDPSourceHandler *, int) override {}
    std::vector<Received> got;
};

struct HandlerDeleter {
    void operator()(CUDPSourceHandler *h) const
    {
        if (h)
            h->ReleaseServiceHandler();
    }
};

// One viewer's end: two viewing-side handlers bound on ip.
struct ViewerEnd {
    ViewerEnd(const char *ip, uint32_t audioConv, uint32_t videoConv) : ip(ip)
    {
        audio.reset(Bind(ip, audioConv, CUDPSourceHandler::SEND_BUFFER, audioPort));
        video.reset(Bind(ip, videoConv, CUDPSourceHandler::VIEW_VIDEO_BUFFER, videoPort));
        this->audioConv = audioConv;
        this->videoConv = videoConv;
    }
    CUDPSourceHandler *Bind(const char *at, uint32_t conv, uint32_t size, int32_t &port)
    {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, at, &a.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        CUDPSourceHandler *h = CUDPSourceHandler::Create(&sink, fd, conv, 0, size);
        h->SetServer(true);
        return h;
    }
    // From here on the source reaches both ports through lossy relays.
    void Lossy()
    {
        relays.emplace_back(new qvftest::LossyRelay(static_cast<uint16_t>(audioPort)));
        relays.emplace_back(new qvftest::LossyRelay(static_cast<uint16_t>(videoPort)));
    }
    CPublishToLanViewerReq Request() const
    {
        CPublishToLanViewerReq req;
        req.m_strViewerIP = ip.c_str();
        req.m_nAudioPort = relays.empty() ? audioPort : relays[0]->FrontPort();
        req.m_nAudioConv = static_cast<int32_t>(audioConv);
        req.m_nVideoPort = relays.empty() ? videoPort : relays[1]->FrontPort();
        req.m_nVideoConv = static_cast<int32_t>(videoConv);
        return req;
    }
    // Reads what arrived (and moves what waits in the relays) and runs both poll steps.
    void Pump()
    {
        std::vector<pollfd> fds = {{audio->get_handle(), POLLIN, 0}, {video->get_handle(), POLLIN, 0}};
        for (const auto &r : relays)
            for (int fd : r->Fds())
                fds.push_back({fd, POLLIN, 0});
        while (::poll(fds.data(), fds.size(), 0) > 0) {
            if (fds[0].revents & (POLLIN | POLLERR))
                audio->handle_input();
            if (fds[1].revents & (POLLIN | POLLERR))
                video->handle_input();
            for (size_t k = 2; k < fds.size(); ++k)
                if (fds[k].revents & (POLLIN | POLLERR))
                    relays[(k - 2) / 2]->Forward(static_cast<int>((k - 2) % 2));
        }
        audio->Poll();
        video->Poll();
    }
    std::vector<std::string> Bodies(uint32_t type) const
    {
        std::vector<std::string> out;
        for (const Received &r : sink.got)
            if (r.type == type)
                out.push_back(r.body);
        return out;
    }

    std::string ip;
    CViewSink sink;
    std::unique_ptr<CUDPSourceHandler, HandlerDeleter> audio, video;
    int32_t audioPort = 0, videoPort = 0;
    uint32_t audioConv = 0, videoConv = 0;
    std::vector<std::unique_ptr<qvftest::LossyRelay>> relays;
};

void PutBe32(std::string &s, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        s += static_cast<char>((v >> shift) & 0xFF);
}

// A receiver report (55076) as the viewer sends it, header included.
std::string Report(int32_t number, int32_t time, int32_t upR, int32_t dnI, int32_t dnO, int32_t dnD, int32_t dnRe)
{
    std::string body;
    PutBe32(body, 4);
    body += "uuid";
    for (int32_t v : {int32_t(7), upR, dnI, dnO, dnD, dnRe, number, time})
        PutBe32(body, static_cast<uint32_t>(v));
    std::string m(8, '\0');
    CUDPSourceHandler::WriteHeader(reinterpret_cast<uint8_t *>(&m[0]), static_cast<uint32_t>(body.size() + 8),
                                   CUDPSourceHandler::MSG_RECEIVER_REPORT);
    return m + body;
}

// An encoded-frame block as the encoders make it.
void *MakeFrame(const std::string &payload, uint8_t frameType, uint32_t ts, uint32_t audioExt = 0)
{
    void *block = RcAllocWithContext(nullptr, ENCODED_FRAME_RESERVE + payload.size());
    auto *f = static_cast<CEncodedFrame *>(block);
    std::memset(f, 0, sizeof *f);
    f->m_pData = static_cast<uint8_t *>(block) + sizeof(CEncodedFrame);
    f->m_nOffset = ENCODED_FRAME_HEADROOM;
    f->m_nLength = static_cast<uint32_t>(payload.size());
    f->m_nTimeStamp = ts;
    f->m_nFrameType = frameType;
    f->m_nAudioExt = audioExt;
    std::memcpy(f->m_pData + f->m_nOffset, payload.data(), payload.size());
    return block;
}

std::string Pattern(size_t n, int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(((i * 13 + static_cast<size_t>(seed)) % 251) + 1);  // no zero: no start codes
    return s;
}

class UdpSourceService : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_clock.SetTickMs(100000);
        m_pPrevClock = TuSetClockSource(&m_clock);
        ASSERT_TRUE(boot_test::MakeConfigDb(
            m_root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('QVF_BROADCAST_LISTEN_PORT', '5123', 0, 0);\n"));
        orx_test::ManualDriver();
        {
            orxtest::LogCapture log;
            m_node.reset(new orxtest::NodeRunner({"-t", "1831", "-n", "1", "-h", m_root.Path()}));
            ASSERT_EQ(0, m_node->InitResult()) << log.Lines();
        }
        CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
        ASSERT_EQ(0, d->RegistOrxTask(&m_client, CUDPSourceService::CLIENT_TASK_TYPE, 1, false));
        ASSERT_EQ(0, d->RegistOrxTask(&m_server, CUDPSourceService::SERVER_TASK_TYPE, 1, false));
        SetCapture(true);
        ASSERT_EQ(0, RegistOrxReactorServiceContainer(nullptr, 2, 1));
        ASSERT_EQ(0, RegistOneReactorOrxService(&m_factory, 2));
        ASSERT_NE(nullptr, m_factory.source);
    }
    void TearDown() override
    {
        CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
        SetCapture(false);
        d->UnRegistOrxTask(CUDPSourceService::CLIENT_TASK_TYPE, 1, false);
        d->UnRegistOrxTask(CUDPSourceService::SERVER_TASK_TYPE, 1, false);
        m_node.reset();
        TuSetClockSource(m_pPrevClock);
    }

    CTestSource *Source() { return m_factory.source; }
    void OnSource(std::function<void()> fn) { ASSERT_EQ(0, orx_test::RunOn(Source(), std::move(fn))); }

    void SetCapture(bool present)
    {
        CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
        if (present && !m_bCapture) {
            ASSERT_EQ(0, d->RegistOrxTask(&m_capture, CUDPSourceService::CAPTURE_TASK_TYPE, 1, false));
        }
        if (!present && m_bCapture)
            d->UnRegistOrxTask(CUDPSourceService::CAPTURE_TASK_TYPE, 1, false);
        m_bCapture = present;
    }

    template <class R> int Deliver(const R &rec, short fromType = CUDPSourceService::CAPTURE_TASK_TYPE)
    {
        COrxMsg *msg =
            QVF_MSG::NewRecordMsg(QVF_MSG::BinarySize(rec), R::kMsgType, fromType, 1, COrxMsgAddr(0, 0, kSourceType, 1));
        QVF_MSG::EncodeBinary(rec, msg->GetMessageBodyPtr());
        int rc = orx_test::DeliverOn(Source(), Source(), msg);
        ORX::FreeOrxMsg(msg);
        return rc;
    }

    void StartStream(uint32_t audioType = 12, uint32_t encrypt = 0)
    {
        CQvfStartStreamReq req;
        req.m_rtcStreamParams.m_nFps = 30;
        req.m_rtcStreamParams.m_nSrcWidth = 640;
        req.m_rtcStreamParams.m_nSrcHeight = 360;
        req.m_rtcStreamParams.m_nAudioType = audioType;
        req.m_nEncrypt = encrypt;
        ASSERT_EQ(0, Deliver(req));
    }

    // A frame handed to the source as the encoders post it; true when the source released it.
    bool PostFrame(const std::string &payload, uint8_t frameType, uint32_t ts, uint32_t audioExt = 0)
    {
        void *block = MakeFrame(payload, frameType, ts, audioExt);
        RcRetain(block);
        const uint32_t code = frameType ? CUDPSourceService::CTRL_VIDEO_FRAME : CUDPSourceService::CTRL_AUDIO_FRAME;
        OnSource([&] {
            CAsyncCtrlMsg msg(code, block);
            Source()->OnCtrlMsg(&msg);
        });
        const bool released = RcGetRetainCount(block) == 1;
        RcRelease(block);
        return released;
    }

    // steps of the 20 ms timer, each after the viewer ends read and polled.
    void Run(int steps, const std::vector<ViewerEnd *> &ends)
    {
        for (int i = 0; i < steps; ++i) {
            for (ViewerEnd *e : ends)
                e->Pump();
            m_clock.AdvanceMs(20);
            OnSource([&] { Source()->OnTimeOut(); });
            // The reactor reads the source's sockets on its own thread: let it catch up.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }

    template <class R> std::vector<R> Got(orx_test::CFakeTask &task)
    {
        std::vector<R> out;
        std::lock_guard<std::mutex> g(task.mutex);
        for (COrxMsg *m : task.msgs) {
            R rec;
            if (m->GetMsgType() == R::kMsgType && QVF_MSG::DecodeOrxMsgBody(m, rec) == 0)
                out.push_back(rec);
        }
        return out;
    }

    void ExpectClipIntact(bool lossy);

    CManualClockSource m_clock;
    ITuClockSource *m_pPrevClock = nullptr;
    boot_test::CTempWorkRoot m_root;
    std::unique_ptr<orxtest::NodeRunner> m_node;
    CTestFactory m_factory;
    orx_test::CFakeTask m_client, m_server;
    CCaptureTask m_capture;
    bool m_bCapture = false;
};

TEST_F(UdpSourceService, StreamParametersAreAnsweredAndSetTheAudioPayloadType)
{
    EXPECT_EQ(5123, Source()->GetPort());
    ViewerEnd end("127.0.0.1", 11, 12);
    const struct {
        uint32_t audioType;
        int payload;
    } cases[] = {{1, 97}, {12, 97}, {2, 8}, {3, 0}};
    for (const auto &c : cases) {
        StartStream(c.audioType);
        if (Source()->Senders().empty()) {
            ASSERT_EQ(0, Deliver(end.Request(), CUDPSourceService::SERVER_TASK_TYPE));
        }
        Source()->packets.clear();
        EXPECT_TRUE(PostFrame("opus", 0, 160));
        ASSERT_EQ(1u, Source()->packets.size()) << c.audioType;
        EXPECT_EQ(c.payload, Source()->packets[0][1] & 0x7F) << c.audioType;
    }
    const auto rsps = Got<CQvfStartStreamRsp>(m_capture);
    ASSERT_EQ(4u, rsps.size());
    EXPECT_STREQ(QVF_RTC_UNKNOWN_UUID, rsps[0].m_strUUID.c_str());
    EXPECT_EQ(0, rsps[0].m_nResultCode);
    EXPECT_EQ(25u, rsps[0].m_rtcStreamParams.m_nFps);
    EXPECT_EQ(30u, Source()->StreamParams().m_nFps);
}

// A viewer is announced to the client with the stream (type 18 when encrypted) and makes the
// capture chain cut a key frame; a second request of the same address replaces the pair; a
// video socket that cannot be made leaves no viewer; frames without viewers are released unpacked.
TEST_F(UdpSourceService, ViewersAreAnnouncedReplacedAndNotHalfMade)
{
    EXPECT_TRUE(PostFrame(Pattern(100, 1), 1, 0)) << "before any stream parameters";
    StartStream(12, 0);
    EXPECT_TRUE(PostFrame(std::string("\0\0\0\1", 4) + Pattern(100, 1), 1, 0));
    EXPECT_TRUE(Source()->packets.empty());

    ViewerEnd end("127.0.0.1", 21, 22);
    ASSERT_EQ(0, Deliver(end.Request(), CUDPSourceService::SERVER_TASK_TYPE));
    ASSERT_EQ(1u, Source()->Senders().size());
    EXPECT_TRUE(Source()->IsTimerRunning());
    auto notes = Got<CQvfPublishInitNotify>(m_client);
    ASSERT_EQ(1u, notes.size());
    EXPECT_EQ(1u, notes[0].m_nVideoType);
    EXPECT_EQ(640u, notes[0].m_nSrcWidth);
    EXPECT_STREQ("127.0.0.1", notes[0].m_strIP.c_str());
    EXPECT_EQ(end.audioPort, notes[0].m_nAudioPort);
    EXPECT_EQ(end.videoPort, notes[0].m_nVideoPort);
    EXPECT_EQ(0u, notes[0].m_nEncryptSessionID);
    EXPECT_EQ(1u, Got<CQvfSetSynPoint>(m_capture).size());
    EXPECT_FALSE(Source()->IsPacketizerEncrypted());

    StartStream(12, 0x5151);
    EXPECT_TRUE(Source()->IsPacketizerEncrypted());
    const CUDPSourceHandler *firstVideo = Source()->Senders().begin()->second.m_pVideoHandler;
    ASSERT_EQ(0, Deliver(end.Request(), CUDPSourceService::SERVER_TASK_TYPE));
    ASSERT_EQ(1u, Source()->Senders().size());
    EXPECT_NE(firstVideo, Source()->Senders().begin()->second.m_pVideoHandler);
    notes = Got<CQvfPublishInitNotify>(m_client);
    ASSERT_EQ(2u, notes.size());
    EXPECT_EQ(18u, notes[1].m_nVideoType);
    EXPECT_EQ(0x5151u, notes[1].m_nEncryptSessionID);

    // The next viewer's video socket fails: its audio handler goes again. Neither does a video
    // port or an address that is none.
    ViewerEnd other("127.0.0.2", 31, 32);
    const int before = Source()->sockets;
    Source()->failSocketAt = before + 1;
    ASSERT_EQ(0, Deliver(other.Request(), CUDPSourceService::SERVER_TASK_TYPE));
    EXPECT_EQ(before + 2, Source()->sockets);
    CPublishToLanViewerReq badPort = other.Request(), badIp = other.Request();
    badPort.m_nVideoPort = 70000;
    badIp.m_strViewerIP = "127.0.0.2; rm -rf /";
    ASSERT_EQ(0, Deliver(badPort, CUDPSourceService::SERVER_TASK_TYPE));
    ASSERT_EQ(0, Deliver(badIp, CUDPSourceService::SERVER_TASK_TYPE));
    EXPECT_EQ(1u, Source()->Senders().size());
    EXPECT_EQ(0u, Source()->Senders().count("127.0.0.2"));
    EXPECT_EQ(2u, Got<CQvfPublishInitNotify>(m_client).size());
}

// Video frames are cut into RTP packets that the viewer end gets whole and in order (the NAL
// units rebuilt from single packets and FU-A fragments); audio carries its extension value.
TEST_F(UdpSourceService, FramesReachTheViewerAsRtp)
{
    StartStream(12, 0);
    ViewerEnd end("127.0.0.1", 41, 42);
    ASSERT_EQ(0, Deliver(end.Request(), CUDPSourceService::SERVER_TASK_TYPE));
    std::vector<std::string> nals;
    for (int i = 0; i < 10; ++i) {
        const std::string sps = std::string("\x67", 1) + Pattern(20, i);
        const std::string pic = std::string(i == 0 ? "\x65" : "\x41", 1) + Pattern(i == 0 ? 6000 : 800 + 100 * i, i);
        nals.push_back(sps);
        nals.push_back(pic);
        const std::string sc("\0\0\0\1", 4);
        EXPECT_TRUE(PostFrame(sc + sps + sc + pic, i == 0 ? 1 : 3, 3000u * static_cast<uint32_t>(i)));
        EXPECT_TRUE(PostFrame(Pattern(60, i), 0, 320u * static_cast<uint32_t>(i), 0xA0 + i));
    }
    Run(100, {&end});
    const std::vector<std::string> video = end.Bodies(4738), audio = end.Bodies(4739);
    ASSERT_EQ(10u, audio.size());
    for (int i = 0; i < 10; ++i) {
        const std::string &p = audio[static_cast<size_t>(i)];
        ASSERT_GE(p.size(), 16u + 60u);
        EXPECT_EQ(0x10, p[0] & 0x10) << "extension bit";
        EXPECT_EQ(0xA0u + static_cast<uint32_t>(i), static_cast<uint8_t>(p[19]) | (static_cast<uint8_t>(p[18]) << 8));
        EXPECT_EQ(Pattern(60, i), p.substr(p.size() - 60));
    }
    // Rebuild the NAL units.
    std::vector<std::string> rebuilt;
    std::string partial;
    for (const std::string &p : video) {
        ASSERT_GT(p.size(), 13u);
        const std::string payload = p.substr(12);
        const uint8_t type = payload[0] & 0x1F;
        if (type == 28) {
            const uint8_t fu = static_cast<uint8_t>(payload[1]);
            if (fu & 0x80)
                partial = std::string(1, static_cast<char>((payload[0] & 0xE0) | (fu & 0x1F)));
            partial += payload.substr(2);
            if (fu & 0x40)
                rebuilt.push_back(partial);
        } else {
            rebuilt.push_back(payload);
        }
    }
    ASSERT_EQ(nals.size(), rebuilt.size());
    for (size_t i = 0; i < nals.size(); ++i)
        EXPECT_TRUE(nals[i] == rebuilt[i]) << "NAL " << i;
}

// A clip that ffmpeg made (H.264 Annex B and Opus) goes through the source and a viewer end,
// directly or through relays that lose 5 % and reorder: every access unit rebuilt from the RTP
// packets decodes to the source's frames (framemd5), and every Opus packet arrives with its
// header extension.
void UdpSourceService::ExpectClipIntact(bool lossy)
{
    if (!orxtest::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    qvftest::ClipSpec clip;
    clip.audioType = 12;
    clip.sampleRate = 48000;
    clip.seconds = 2;
    const std::vector<qvftest::ClipFrame> frames = qvftest::MakeClip(m_root.Path(), clip);
    ASSERT_FALSE(frames.empty());
    // The encoder's first Opus packet starts before zero (pre-skip): it leads the audio at 0 ms
    // rather than wrapping to a time hours past the clip's end.
    const auto firstAudio = std::find_if(frames.begin(), frames.end(), [](const qvftest::ClipFrame &f) { return !f.video; });
    ASSERT_NE(frames.end(), firstAudio);
    EXPECT_EQ(0u, firstAudio->timestamp);
    EXPECT_LE(frames.back().ms, 2100u);
    StartStream(12, 0);
    ViewerEnd end("127.0.0.1", 71, 72);
    if (lossy)
        end.Lossy();
    ASSERT_EQ(0, Deliver(end.Request(), CUDPSourceService::SERVER_TASK_TYPE));
    size_t videoFrames = 0, n = 0;
    std::vector<std::string> opus;
    for (const qvftest::ClipFrame &f : frames) {
        void *block = qvftest::EncodedBlock(f);
        const uint32_t code = f.video ? CUDPSourceService::CTRL_VIDEO_FRAME : CUDPSourceService::CTRL_AUDIO_FRAME;
        OnSource([&] {
            CAsyncCtrlMsg msg(code, block);
            Source()->OnCtrlMsg(&msg);
        });
        if (f.video)
            ++videoFrames;
        else
            opus.emplace_back(f.data.begin(), f.data.end());
        if (++n % 4 == 0)
            Run(1, {&end});
    }
    Run(lossy ? 400 : 150, {&end});
    if (lossy) {
        EXPECT_GE(end.relays[1]->dropped, 5);
        EXPECT_GE(end.relays[1]->reordered, 5);
    }

    // Access units again: the NAL units of one time stamp, each behind a start code.
    std::string annexB, nal;
    for (const std::string &p : end.Bodies(4738)) {
        ASSERT_GT(p.size(), 13u);
        const std::string payload = p.substr(12);
        if ((payload[0] & 0x1F) == 28) {
            const uint8_t fu = static_cast<uint8_t>(payload[1]);
            if (fu & 0x80)
                nal = std::string(1, static_cast<char>((payload[0] & 0xE0) | (fu & 0x1F)));
            nal += payload.substr(2);
            if (fu & 0x40)
                annexB += std::string("\0\0\0\1", 4) + nal;
        } else {
            annexB += std::string("\0\0\0\1", 4) + payload;
        }
    }
    const std::string rebuilt = m_root.Path() + "/rebuilt.h264";
    std::ofstream(rebuilt, std::ios::binary) << annexB;
    const auto want = orxtest::FfmpegFrameMd5s(m_root.Path() + "/clip.h264", m_root.Path() + "/want.md5");
    const auto got = orxtest::FfmpegFrameMd5s(rebuilt, m_root.Path() + "/got.md5");
    ASSERT_EQ(videoFrames, want.size());
    EXPECT_EQ(want, got);

    const std::vector<std::string> audio = end.Bodies(4739);
    ASSERT_EQ(opus.size(), audio.size());
    for (size_t i = 0; i < audio.size(); ++i) {
        ASSERT_GE(audio[i].size(), 20u);
        EXPECT_EQ(0x10, audio[i][0] & 0x10) << "header extension";
        EXPECT_TRUE(audio[i].substr(20) == opus[i]) << "Opus packet " << i;
    }
}

TEST_F(UdpSourceService, AClipArrivesIntactAtTheViewerEnd) { ExpectClipIntact(false); }

TEST_F(UdpSourceService, AClipArrivesIntactThroughLossAndReordering) { ExpectClipIntact(true); }

// The QoS record goes to the capture chain every 2 s: zeros for the report differences until the
// third report, then the differences of the viewer's last two; with a second viewer that
// acknowledges nothing, that viewer's values (the slowest link) though it sorts first; the
// record is freed when the capture chain is absent.
TEST_F(UdpSourceService, QosRecordsFollowTheReportsAndTheSlowestViewer)
{
    StartStream(12, 0);
    ViewerEnd good("127.0.0.2", 51, 52);
    ASSERT_EQ(0, Deliver(good.Request(), CUDPSourceService::SERVER_TASK_TYPE));
    auto feed = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            if (i % 2 == 0) {
                PostFrame(std::string("\0\0\0\1\x41", 5) + Pattern(1000, i), 3, 3000u * static_cast<uint32_t>(i));
                PostFrame(Pattern(40, i), 0, 320u * static_cast<uint32_t>(i));
            }
            Run(1, {&good});
        }
    };
    feed(110);
    ASSERT_EQ(1u, m_capture.Qos().size());
    for (int n = 1; n <= 3; ++n) {
        const std::string r = Report(n, 1000 * n, 5000 * n, 100 * n, 3 * n, 2 * n, n);
        ASSERT_EQ(0, good.audio->Send(reinterpret_cast<const uint8_t *>(r.data()), static_cast<uint32_t>(r.size())));
        if (n == 2) {
            feed(5);
            const auto q = m_capture.Qos();
            EXPECT_EQ(0u, q.back()[8]) << "differences before the third report";
        }
    }
    feed(210);
    auto q = m_capture.Qos();
    ASSERT_GE(q.size(), 3u);
    const std::vector<uint32_t> &last = q.back();
    EXPECT_GT(last[0], 0u) << "encoder rate";
    EXPECT_GT(last[1], 0u) << "acknowledged rate";
    EXPECT_GT(last[4], 0u) << "frame rate";
    EXPECT_EQ(1000u, last[8]);
    EXPECT_EQ(5000u, last[9]);
    EXPECT_EQ(100u, last[10]);
    EXPECT_EQ(3u, last[11]);
    EXPECT_EQ(2u, last[12]);
    EXPECT_EQ(1u, last[13]);

    // A deaf viewer (nobody behind its ports) sorts before the good one.
    CPublishToLanViewerReq deaf = good.Request();
    deaf.m_strViewerIP = "127.0.0.1";
    deaf.m_nAudioPort = deaf.m_nVideoPort = 9;
    ASSERT_EQ(0, Deliver(deaf, CUDPSourceService::SERVER_TASK_TYPE));
    const size_t before = m_capture.Qos().size();
    feed(250);
    q = m_capture.Qos();
    ASSERT_GE(q.size(), before + 2);
    EXPECT_EQ(0u, q.back()[1]) << "the slowest viewer's acknowledged rate";
    EXPECT_EQ(0u, q.back()[9]) << "the slowest viewer has no reports";

    SetCapture(false);
    feed(110);  // records freed here (leak sanitizer)
}

// The capture's stop goes to the server once and to the client once per viewer with the
// viewer's address; all conversations close. Stopping the last viewer keeps the timer while a
// play session exists.
TEST_F(UdpSourceService, CaptureStopAndViewerStop)
{
    StartStream(12, 0);
    ViewerEnd a("127.0.0.1", 61, 62), b("127.0.0.2", 63, 64);
    ASSERT_EQ(0, Deliver(b.Request(), CUDPSourceService::SERVER_TASK_TYPE));
    ASSERT_EQ(0, Deliver(a.Request(), CUDPSourceService::SERVER_TASK_TYPE));
    CQvfLanUDPPublishStopped stop;
    stop.m_strSessionID = "capture";
    stop.m_bActive = false;
    ASSERT_EQ(0, Deliver(stop));
    const auto toServer = Got<CQvfLanUDPPublishStopped>(m_server);
    ASSERT_EQ(1u, toServer.size());
    EXPECT_STREQ("capture", toServer[0].m_strSessionID.c_str());
    const auto toClient = Got<CQvfLanUDPPublishStopped>(m_client);
    ASSERT_EQ(2u, toClient.size());
    EXPECT_STREQ("127.0.0.1", toClient[0].m_strSessionID.c_str());
    EXPECT_STREQ("127.0.0.2", toClient[1].m_strSessionID.c_str());
    EXPECT_FALSE(toClient[1].m_bActive);
    EXPECT_TRUE(Source()->Senders().empty());

    ASSERT_EQ(0, Deliver(a.Request(), CUDPSourceService::SERVER_TASK_TYPE));
    OnSource([&] { Source()->AddPlaySource(3); });
    CStopPublishToLanViewerReq last;
    last.m_strViewerIP = "127.0.0.1";
    ASSERT_EQ(0, Deliver(last, CUDPSourceService::SERVER_TASK_TYPE));
    EXPECT_TRUE(Source()->Senders().empty());
    EXPECT_TRUE(Source()->IsTimerRunning());
}

TEST_F(UdpSourceService, TenTypesAreDeclaredAndOthersRefused)
{
    const std::vector<int> types = orx_test::QueryServiceTypes(Source(), Source());
    EXPECT_EQ((std::vector<int>{45440, 45264, 45347, 45011, 45389, 45393, 45391, 45411, 45388, 45387}), types);
    COrxMsg *msg = orx_test::MakeMsg(45999, COrxMsgAddr(0, 0, kSourceType, 1));
    EXPECT_EQ(-1, orx_test::DeliverOn(Source(), Source(), msg));
    ORX::FreeOrxMsg(msg);
    COrxMsg *bad = orx_test::MakeMsg(45387, COrxMsgAddr(0, 0, kSourceType, 1));
    EXPECT_EQ(-1, orx_test::DeliverOn(Source(), Source(), bad));
    ORX::FreeOrxMsg(bad);
}

// ---------------------------------------------------------------- viewing side

const short kUiTaskType = 15990;
const short kChainId = 77;

// The chain's tasks, the play-chain manager, the UI and the crypto-module service as recorders.
// Blocks that messages carry to them are given back as their owners would.
struct ChainTasks {
    ChainTasks()
    {
        CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
        EXPECT_EQ(0, d->RegistOrxTask(&manager, CUDPSourceService::PLAY_CHAIN_MANAGER_TYPE, 1, false));
        EXPECT_EQ(0, d->RegistOrxTask(&videoDecoder, CUDPSourceService::VIDEO_DECODER_TYPE, kChainId, false));
        EXPECT_EQ(0, d->RegistOrxTask(&audioDecoder, CUDPSourceService::AUDIO_DECODER_TYPE, kChainId, false));
        EXPECT_EQ(0, d->RegistOrxTask(&videoRender, CUDPSourceService::VIDEO_RENDER_TYPE, kChainId, false));
        EXPECT_EQ(0, d->RegistOrxTask(&audioRender, CUDPSourceService::AUDIO_RENDER_TYPE, kChainId, false));
        EXPECT_EQ(0, d->RegistOrxTask(&crypto, CUDPSourceService::CRYPTO_TASK_TYPE, 1, false));
        EXPECT_EQ(0, d->RegistOrxTask(&ui, kUiTaskType, 1, false));
    }
    ~ChainTasks()
    {
        CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
        d->UnRegistOrxTask(CUDPSourceService::PLAY_CHAIN_MANAGER_TYPE, 1, false);
        for (short t : {CUDPSourceService::VIDEO_DECODER_TYPE, CUDPSourceService::AUDIO_DECODER_TYPE,
                        CUDPSourceService::VIDEO_RENDER_TYPE, CUDPSourceService::AUDIO_RENDER_TYPE})
            d->UnRegistOrxTask(t, kChainId, false);
        d->UnRegistOrxTask(CUDPSourceService::CRYPTO_TASK_TYPE, 1, false);
        d->UnRegistOrxTask(kUiTaskType, 1, false);
        GiveBack();
    }
    void GiveBack()
    {
        for (COrxMsg *m : Take(videoDecoder, CRawVideoFrameMsg::kMsgType)) {
            CRawVideoFrameMsg r;
            if (QVF_MSG::DecodeOrxMsgBody(m, r) == 0)
                ReleaseRawVideoFrame(r.m_pFrame.m_ptr);
            ORX::FreeOrxMsg(m);
        }
        for (COrxMsg *m : Take(audioDecoder, CRawAudioFrameMsg::kMsgType)) {
            CRawAudioFrameMsg r;
            if (QVF_MSG::DecodeOrxMsgBody(m, r) == 0 && r.m_pFrame.m_ptr)
                static_cast<CAudioFrame *>(r.m_pFrame.m_ptr)->Release();
            ORX::FreeOrxMsg(m);
        }
        for (COrxMsg *m : Take(audioRender, CRawRtpAudioDataMsg::kMsgType)) {
            CRawRtpAudioDataMsg r;
            if (QVF_MSG::DecodeOrxMsgBody(m, r) == 0 && r.m_pPacket.m_ptr)
                RcRelease(r.m_pPacket.m_ptr);
            ORX::FreeOrxMsg(m);
        }
        for (COrxMsg *m : Take(crypto, CCmMsgDecryptReq::kMsgType)) {
            CCmMsgDecryptReq r;
            if (QVF_MSG::DecodeOrxMsgBody(m, r) == 0 && r.m_pfnRelease.m_ptr)
                reinterpret_cast<void (*)(void *)>(r.m_pfnRelease.m_ptr)(r.m_pUserData.m_ptr);
            ORX::FreeOrxMsg(m);
        }
    }
    // Takes the messages of type out of the task's record.
    static std::vector<COrxMsg *> Take(orx_test::CFakeTask &task, int type)
    {
        std::vector<COrxMsg *> out;
        std::lock_guard<std::mutex> g(task.mutex);
        for (auto it = task.msgs.begin(); it != task.msgs.end();) {
            if ((*it)->GetMsgType() == type) {
                out.push_back(*it);
                it = task.msgs.erase(it);
            } else {
                ++it;
            }
        }
        return out;
    }
    // The crypto module's answers to what it got: identity decryption into a new Rc block with
    // the head room asked for; the request's raw body for the golden-byte checks.
    std::vector<CCmMsgDecryptRsp> Decrypt(std::vector<std::string> *bodies = nullptr)
    {
        std::vector<CCmMsgDecryptRsp> out;
        for (COrxMsg *m : Take(crypto, CCmMsgDecryptReq::kMsgType)) {
            CCmMsgDecryptReq r;
            EXPECT_EQ(0, QVF_MSG::DecodeOrxMsgBody(m, r));
            if (bodies)
                bodies->emplace_back(reinterpret_cast<const char *>(m->GetMessageBodyPtr()), m->GetBodyLen());
            ORX::FreeOrxMsg(m);
            CCmMsgDecryptRsp rsp;
            rsp.m_nDataKind = r.m_nDataKind;
            rsp.m_nSessionID = r.m_nCryptoSessionID;
            rsp.m_pUserData = r.m_pUserData;
            rsp.m_nDataLen = r.m_nDataLen;
            void *block = RcAllocWithContext(nullptr, r.m_nHeadRoom + r.m_nDataLen);
            std::memset(block, 0xEE, r.m_nHeadRoom);
            std::memcpy(static_cast<char *>(block) + r.m_nHeadRoom, r.m_pData.m_ptr, r.m_nDataLen);
            rsp.m_pData.m_ptr = block;
            out.push_back(rsp);
        }
        return out;
    }

    orx_test::CFakeTask manager, videoDecoder, audioDecoder, videoRender, audioRender, crypto, ui;
};

CPlayLanUDPStreamReq PlayReq(int32_t session, const char *device, int32_t decrypt = 0)
{
    CPlayLanUDPStreamReq req;
    req.m_nServiceSessionID = session;
    req.SetWindow(0x1234);
    req.m_nChainID = kChainId;
    req.m_nRequesterTaskType = kUiTaskType;
    req.m_nRequesterTaskID = 1;
    req.m_nAecm = 1;
    req.m_strServerIP = device;
    req.m_strUrl = "lan://court";
    req.m_nDecryptSessionID = decrypt;
    return req;
}

CQvfPublishInitNotify Announcement(int32_t audioPort, uint32_t videoType, uint32_t audioType, uint32_t encrypt)
{
    CQvfPublishInitNotify n;
    n.m_nFps = 25;
    n.m_nSrcWidth = 1280;
    n.m_nSrcHeight = 720;
    n.m_nBitRate = 2000;
    n.m_nVideoType = videoType;
    n.m_nVideoSample = 90000;
    n.m_nAudioType = audioType;
    n.m_nChannel = 1;
    n.m_nAudioSample = 48000;
    n.m_nAudioPort = audioPort;
    n.m_nEncryptSessionID = encrypt;
    n.m_nReserved = 6;
    return n;
}

// An RTP packet: version 2, payload type, sequence, timestamp, then the payload.
std::string Rtp(uint8_t pt, uint16_t seq, uint32_t ts, const std::string &payload)
{
    std::string p;
    p += static_cast<char>(0x80);
    p += static_cast<char>(pt);
    p += static_cast<char>(seq >> 8);
    p += static_cast<char>(seq & 0xFF);
    PutBe32(p, ts);
    PutBe32(p, 0x11223344);
    return p + payload;
}

// A frame block as the demultiplexer hands it on: 40 bytes of head room, then the payload.
char *VideoBlock(const std::string &payload)
{
    auto *b = static_cast<char *>(ACE_OS::malloc(40 + payload.size()));
    std::memset(b, 0x5A, 40);
    std::memcpy(b + 40, payload.data(), payload.size());
    return b;
}

// A play opens two conversations from the cursor (conversation ids from 1), asks the device
// through the client and answers the UI; a second play of the same device stops the first
// session's chain (no stop-view: the device keeps publishing to this node) before opening.
TEST_F(UdpSourceService, APlayOpensTwoConversationsAndAsksTheDevice)
{
    ChainTasks tasks;
    ASSERT_EQ(0, Deliver(PlayReq(7, "10.0.0.9"), CUDPSourceService::PLAY_CHAIN_MANAGER_TYPE));
    auto views = Got<CQvfViewCaptureDeviceReq>(m_client);
    ASSERT_EQ(1u, views.size());
    EXPECT_STREQ("10.0.0.9", views[0].m_strIP.c_str());
    EXPECT_STREQ("lan://court", views[0].m_strUrl.c_str());
    EXPECT_EQ(5124, views[0].m_nAudioPort);
    EXPECT_EQ(1, views[0].m_nAudioConv);
    EXPECT_EQ(5125, views[0].m_nVideoPort);
    EXPECT_EQ(2, views[0].m_nVideoConv);
    auto rsps = Got<CStartPlayRsp>(tasks.ui);
    ASSERT_EQ(1u, rsps.size());
    EXPECT_EQ(7, rsps[0].m_nServiceSessionID);
    EXPECT_EQ(0, rsps[0].m_nCode);
    EXPECT_EQ(0, rsps[0].m_nEncrypt);
    ASSERT_EQ(1u, Source()->PlaySources().count(7));
    const auto &s = Source()->PlaySources().at(7);
    EXPECT_EQ(CUDPSourceHandler::SEND_BUFFER, s.m_pAudioHandler->GetBufferSize());
    EXPECT_EQ(CUDPSourceHandler::VIEW_VIDEO_BUFFER, s.m_pVideoHandler->GetBufferSize());
    EXPECT_TRUE(s.m_pAudioHandler->IsServer());
    EXPECT_EQ(7u, s.m_pVideoHandler->GetContext());
    EXPECT_FALSE(Source()->IsTimerRunning()) << "the timer waits for the announcement";

    ASSERT_EQ(0, Deliver(PlayReq(8, "10.0.0.9"), CUDPSourceService::PLAY_CHAIN_MANAGER_TYPE));
    const auto stops = Got<CStopPlayReq>(tasks.manager);
    ASSERT_EQ(1u, stops.size());
    EXPECT_EQ(7, stops[0].m_nServiceSessionID);
    EXPECT_EQ(-1, stops[0].m_nBxnSessionID);
    EXPECT_TRUE(Got<CQvfStopViewCaptureDeviceReq>(m_client).empty());
    views = Got<CQvfViewCaptureDeviceReq>(m_client);
    ASSERT_EQ(2u, views.size());
    EXPECT_EQ(5126, views[1].m_nAudioPort);
    EXPECT_EQ(3, views[1].m_nAudioConv);
    EXPECT_EQ(1u, Source()->PlaySources().size());
    EXPECT_EQ(1u, Source()->PlaySources().count(8));
}

// The cursor passes 40000 and goes on at 5000; with every port taken the play is answered -1
// after one turn of the range and nothing stays open.
TEST_F(UdpSourceService, ThePortCursorWrapsAndAFullRangeFailsThePlay)
{
    ChainTasks tasks;
    Source()->portTaken = [](int32_t port) { return port != 40000 && port != 5000; };
    ASSERT_EQ(0, Deliver(PlayReq(3, "10.0.0.5"), CUDPSourceService::PLAY_CHAIN_MANAGER_TYPE));
    auto views = Got<CQvfViewCaptureDeviceReq>(m_client);
    ASSERT_EQ(1u, views.size());
    EXPECT_EQ(40000, views[0].m_nAudioPort);
    EXPECT_EQ(5000, views[0].m_nVideoPort);

    Source()->portTaken = [](int32_t) { return true; };
    Source()->recvSocketTries = 0;
    orxtest::LogCapture log;
    EXPECT_EQ(-1, Deliver(PlayReq(4, "10.0.0.6"), CUDPSourceService::PLAY_CHAIN_MANAGER_TYPE));
    EXPECT_EQ(35001, Source()->recvSocketTries);
    const auto rsps = Got<CStartPlayRsp>(tasks.ui);
    ASSERT_EQ(2u, rsps.size());
    EXPECT_EQ(4, rsps[1].m_nServiceSessionID);
    EXPECT_EQ(-1, rsps[1].m_nCode);
    EXPECT_NE(std::string::npos, log.Lines().find("send CStartPlayRsp failed to ui, SessionID[4]"));
    EXPECT_EQ(0u, Source()->PlaySources().count(4));
    EXPECT_EQ(1u, Got<CQvfViewCaptureDeviceReq>(m_client).size());
}

// The announcement initialises the chain for the session of its audio port (a stranger's port
// is logged and changes nothing); media before it is counted and dropped.
TEST_F(UdpSourceService, TheAnnouncementInitialisesTheChainOfItsSession)
{
    ChainTasks tasks;
    ASSERT_EQ(0, Deliver(PlayReq(7, "10.0.0.9"), CUDPSourceService::PLAY_CHAIN_MANAGER_TYPE));
    {
        orxtest::LogCapture log;
        ASSERT_EQ(0, Deliver(Announcement(9999, 1, 12, 0), CUDPSourceService::SERVER_TASK_TYPE));
        EXPECT_NE(std::string::npos, log.Lines().find("CQvfPublishInitNotify can not find play SessionID for port 9999"));
    }
    EXPECT_TRUE(Got<CInitMediaReq>(tasks.videoDecoder).empty());
    EXPECT_EQ(nullptr, Source()->PlaySources().at(7).m_pDemuxer);

    const struct {
        uint32_t videoType, audioType, encrypt;
        int32_t wantVideo, wantAudioPt;
    } cases[] = {{1, 12, 0, 1, 97}, {18, 2, 0x77, 1, 8}, {18, 3, 0, 18, 0}};
    size_t n = 0;
    const CMediaSourceDemuxer *demuxer = nullptr;
    for (const auto &c : cases) {
        ASSERT_EQ(0, Deliver(Announcement(5124, c.videoType, c.audioType, c.encrypt),
                             CUDPSourceService::SERVER_TASK_TYPE));
        ++n;
        for (orx_test::CFakeTask *t : {&tasks.videoDecoder, &tasks.audioDecoder, &tasks.videoRender, &tasks.audioRender}) {
            const auto inits = Got<CInitMediaReq>(*t);
            ASSERT_EQ(n, inits.size());
            const CInitMediaReq &i = inits.back();
            EXPECT_EQ(7, i.m_nServiceSessionID);
            EXPECT_EQ(c.wantVideo, i.m_nVideoType) << c.videoType << " " << c.encrypt;
            EXPECT_EQ(static_cast<int32_t>(c.audioType), i.m_nAudioType);
            EXPECT_EQ(c.wantAudioPt, i.m_nAudioPayloadType);
            EXPECT_EQ(96, i.m_nVideoPayloadType);
            EXPECT_EQ(0x200E, i.m_nFlags);
            EXPECT_EQ(90000, i.m_nVideoSampleRate);
            EXPECT_EQ(48000, i.m_nAudioSampleRate);
            EXPECT_EQ(1280, i.m_nParam1);
            EXPECT_EQ(720, i.m_nParam2);
            EXPECT_EQ(25, i.m_nFrameRate);
            EXPECT_TRUE(i.m_bOption3);
            EXPECT_EQ(reinterpret_cast<void *>(uintptr_t(0x1234)), i.m_hWnd.m_ptr);
            EXPECT_EQ(6, i.m_nPassInt);
        }
        EXPECT_EQ(c.encrypt, Source()->PlaySources().at(7).m_nDecryptSessionID);
        // One demultiplexer per session, whatever the later announcements say.
        if (!demuxer)
            demuxer = Source()->PlaySources().at(7).m_pDemuxer;
        ASSERT_NE(nullptr, demuxer);
        EXPECT_EQ(demuxer, Source()->PlaySources().at(7).m_pDemuxer);
    }
    EXPECT_TRUE(Source()->IsTimerRunning());
    // Made by the first announcement: its stream's values.
    EXPECT_TRUE(demuxer->IsInitialised());
    EXPECT_EQ(1u, demuxer->GetVideoInfo().m_nFomart);
    EXPECT_EQ(96u, demuxer->GetVideoInfo().m_nPayload);
    EXPECT_EQ(12u, demuxer->GetAudioInfo().m_nFomart);
    EXPECT_EQ(97u, demuxer->GetAudioInfo().m_nPayload);
    EXPECT_EQ(7u, demuxer->GetSessionId());
}

// Video before the first key frame is freed with one line each; the key frame and what follows
// reach the video decoder with the 40-byte record; audio frames reach the audio decoder and raw
// RTP the audio renderer; nothing is kept for a session that is gone.
TEST_F(UdpSourceService, FramesGoToTheChainOnceAKeyFrameCame)
{
    ChainTasks tasks;
    ASSERT_EQ(0, Deliver(PlayReq(7, "10.0.0.9"), CUDPSourceService::PLAY_CHAIN_MANAGER_TYPE));
    {
        orxtest::LogCapture log(LOG_GRADE_INFO);
        OnSource([&] {
            Source()->SendVideoData(900, VideoBlock("p0"), 2, 3, 10, 7);
            Source()->SendVideoData(1800, VideoBlock("p1"), 2, 3, 11, 7);
            Source()->SendVideoData(2700, VideoBlock("key"), 3, 1, 12, 7);
            Source()->SendVideoData(3600, VideoBlock("p2"), 2, 3, 13, 7);
            Source()->SendVideoData(3600, VideoBlock("none"), 4, 1, 13, 99);  // no session
        });
        const std::string lines = log.Lines();
        size_t waits = 0;
        for (size_t at = lines.find("waiting for I frame"); at != std::string::npos;
             at = lines.find("waiting for I frame", at + 1))
            ++waits;
        EXPECT_EQ(2u, waits) << lines;
    }
    auto frames = ChainTasks::Take(tasks.videoDecoder, CRawVideoFrameMsg::kMsgType);
    ASSERT_EQ(2u, frames.size());
    const struct {
        const char *payload;
        uint32_t type;
        uint64_t ts;
        uint32_t pts;
    } want[] = {{"key", 1, 2700, 12}, {"p2", 3, 3600, 13}};
    for (size_t i = 0; i < frames.size(); ++i) {
        CRawVideoFrameMsg r;
        ASSERT_EQ(0, QVF_MSG::DecodeOrxMsgBody(frames[i], r));
        ORX::FreeOrxMsg(frames[i]);
        EXPECT_EQ(7, r.m_nServiceSessionID);
        auto *head = CRawVideoFrameHead::Of(r.m_pFrame.m_ptr);
        EXPECT_EQ(std::strlen(want[i].payload), head->nSize);
        EXPECT_EQ(want[i].type, head->nFrameType);
        EXPECT_EQ(want[i].ts, head->ullTimeStamp);
        EXPECT_EQ(want[i].pts, head->nPts);
        EXPECT_EQ(0u, head->nReleaseKind);
        EXPECT_EQ(0u, head->nReserved4);
        EXPECT_EQ(0u, head->nReserved24);
        EXPECT_EQ(want[i].payload, std::string(reinterpret_cast<char *>(CRawVideoFrameHead::Payload(head)), head->nSize));
        ReleaseRawVideoFrame(head);
    }

    // Audio: a block with room for the frame object in front, as the demultiplexer makes it.
    const size_t room = FrameHeadroom<CAudioFrame>();
    auto *audio = static_cast<char *>(RcAllocWithContext(nullptr, room + 4));
    std::memcpy(audio + room, "opus", 4);
    auto *orphan = static_cast<char *>(RcAllocWithContext(nullptr, room + 4));
    auto *rtp = static_cast<char *>(RcAllocWithContext(nullptr, 16));
    RcRetain(orphan);
    OnSource([&] {
        Source()->SendAudioData(audio, 4, 4800, 33, 7, -1);
        Source()->SendAudioData(orphan, 4, 4800, 33, 99, -1);
        Source()->SendRtpAudioData(rtp, 16, 7);
    });
    EXPECT_EQ(1, RcGetRetainCount(orphan)) << "released for a session that does not exist";
    RcRelease(orphan);
    const auto audios = Got<CRawAudioFrameMsg>(tasks.audioDecoder);
    ASSERT_EQ(1u, audios.size());
    const auto *frame = static_cast<const CAudioFrame *>(audios[0].m_pFrame.m_ptr);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(audio) + room, frame->m_pData);
    EXPECT_EQ(4u, frame->m_nDataLen);
    EXPECT_EQ(4800u, frame->m_ullTimeStamp);
    EXPECT_EQ(33u, frame->m_nPts);
    EXPECT_EQ(16, frame->m_nBitsPerSample);
    const auto rtps = Got<CRawRtpAudioDataMsg>(tasks.audioRender);
    ASSERT_EQ(1u, rtps.size());
    EXPECT_EQ(rtp, rtps[0].m_pPacket.m_ptr);
    EXPECT_EQ(16u, rtps[0].m_nLength);

    // A decoder that refuses: the frame is freed here.
    tasks.videoDecoder.refuse = true;
    OnSource([&] { Source()->SendVideoData(4500, VideoBlock("p3"), 2, 3, 14, 7); });
    tasks.videoDecoder.refuse = false;
}

// With an encryption session audio RTP goes to the crypto module (header room 12, kind 0) and
// comes back to the demultiplexer with its header; video frames go there after reassembly
// (kind 5, room 40) and come back flagged as reference-counted. Answers for an unknown session,
// or of an unknown kind, give back what they carry.
TEST_F(UdpSourceService, EncryptedMediaMakesTheRoundTripThroughTheCryptoModule)
{
    ChainTasks tasks;
    ASSERT_EQ(0, Deliver(PlayReq(7, "10.0.0.9"), CUDPSourceService::PLAY_CHAIN_MANAGER_TYPE));
    // Audio type 3 (G.711 mu-law, 8 kHz): the demultiplexer's audio frames go to the decoder.
    CQvfPublishInitNotify n = Announcement(5124, 18, 3, 0x66);
    n.m_nAudioSample = 8000;
    ASSERT_EQ(0, Deliver(n, CUDPSourceService::SERVER_TASK_TYPE));
    const std::string payload(160, '\x55');
    const std::string packet = Rtp(0, 1, 160, payload);
    OnSource([&] {
        Source()->OnUDPMediaMsg(CUDPSourceHandler::MSG_AUDIO_RTP, reinterpret_cast<const uint8_t *>(packet.data()),
                                static_cast<uint32_t>(packet.size()), 7);
        Source()->SendVideoData(900, VideoBlock("keyframe"), 8, 1, 10, 7);
    });
    std::vector<std::string> bodies;
    auto answers = tasks.Decrypt(&bodies);
    ASSERT_EQ(2u, answers.size());
    // Golden bytes of the catalogue's layout: kind, data, length, session, user, room, release.
    ASSERT_EQ(40u, bodies[0].size());
    const auto word = [](const std::string &b, size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24 |
               static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 8 | static_cast<uint8_t>(b[at + 3]);
    };
    const auto ptr = [](const std::string &b, size_t at) {
        void *p;
        std::memcpy(&p, b.data() + at, sizeof p);
        return p;
    };
    EXPECT_EQ(0u, word(bodies[0], 0));
    EXPECT_EQ(static_cast<char *>(ptr(bodies[0], 20)) + 12, ptr(bodies[0], 4));
    EXPECT_EQ(payload.size(), word(bodies[0], 12));
    EXPECT_EQ(0x66u, word(bodies[0], 16));
    EXPECT_EQ(12u, word(bodies[0], 28));
    EXPECT_NE(nullptr, ptr(bodies[0], 32));
    EXPECT_EQ(packet, std::string(static_cast<char *>(ptr(bodies[0], 20)), packet.size()));
    EXPECT_EQ(5u, word(bodies[1], 0));
    EXPECT_EQ(static_cast<char *>(ptr(bodies[1], 20)) + 40, ptr(bodies[1], 4));
    EXPECT_EQ(8u, word(bodies[1], 12));
    EXPECT_EQ(0x66u, word(bodies[1], 16));
    EXPECT_EQ(40u, word(bodies[1], 28));
    EXPECT_NE(ptr(bodies[0], 32), ptr(bodies[1], 32)) << "Rc release for audio, free for video";

    for (const CCmMsgDecryptRsp &rsp : answers)
        ASSERT_EQ(0, Deliver(rsp, CUDPSourceService::CRYPTO_TASK_TYPE));
    auto frames = ChainTasks::Take(tasks.videoDecoder, CRawVideoFrameMsg::kMsgType);
    ASSERT_EQ(1u, frames.size());
    CRawVideoFrameMsg v;
    ASSERT_EQ(0, QVF_MSG::DecodeOrxMsgBody(frames[0], v));
    ORX::FreeOrxMsg(frames[0]);
    auto *head = CRawVideoFrameHead::Of(v.m_pFrame.m_ptr);
    EXPECT_EQ(1u, head->nReleaseKind);
    EXPECT_EQ(8u, head->nSize);
    EXPECT_EQ(1u, head->nFrameType);
    EXPECT_EQ(900u, head->ullTimeStamp);
    EXPECT_EQ(10u, head->nPts);
    EXPECT_EQ("keyframe", std::string(reinterpret_cast<char *>(CRawVideoFrameHead::Payload(head)), 8));
    ReleaseRawVideoFrame(head);
    // The decrypted audio reached the chain (as a frame or as RTP with its header back).
    const auto audioFrames = Got<CRawAudioFrameMsg>(tasks.audioDecoder);
    const auto rtps = Got<CRawRtpAudioDataMsg>(tasks.audioRender);
    ASSERT_EQ(1u, audioFrames.size() + rtps.size());
    if (!rtps.empty()) {
        const auto *b = static_cast<const char *>(rtps[0].m_pPacket.m_ptr);
        EXPECT_EQ(packet.substr(0, 12), std::string(b, 12));
        EXPECT_EQ(payload, std::string(b + 12, rtps[0].m_nLength - 12));
    } else {
        const auto *f = static_cast<const CAudioFrame *>(audioFrames[0].m_pFrame.m_ptr);
        EXPECT_EQ(payload, std::string(reinterpret_cast<const char *>(f->m_pData), f->m_nDataLen));
    }
    EXPECT_TRUE(ChainTasks::Take(tasks.crypto, CCmMsgDecryptReq::kMsgType).empty()) << "decrypted once";

    // Answers nobody asked for: each block given back once.
    const struct {
        uint32_t kind, session;
    } strays[] = {{0, 0x99}, {5, 0x99}, {3, 0x66}};
    for (const auto &c : strays) {
        CCmMsgDecryptRsp rsp;
        rsp.m_nDataKind = c.kind;
        rsp.m_nSessionID = c.session;
        void *out = RcAllocWithContext(nullptr, 64);
        RcRetain(out);
        void *in = c.kind == 5 ? ACE_OS::malloc(64) : RcAllocWithContext(nullptr, 64);
        if (c.kind != 5)
            RcRetain(in);
        rsp.m_pData.m_ptr = out;
        rsp.m_pUserData.m_ptr = in;
        rsp.m_nDataLen = 10;
        ASSERT_EQ(0, Deliver(rsp, CUDPSourceService::CRYPTO_TASK_TYPE));
        EXPECT_EQ(1, RcGetRetainCount(out)) << c.kind;
        RcRelease(out);
        if (c.kind != 5) {
            EXPECT_EQ(1, RcGetRetainCount(in)) << c.kind;
            RcRelease(in);
        }
    }
}

// The first media message only starts the report clock; the first report goes with the first
// message at least 1000 ms later, on the audio conversation. Unknown sessions and types are
// refused.
TEST_F(UdpSourceService, TheReceiverReportFollowsASecondAfterTheFirstMedia)
{
    ChainTasks tasks;
    ASSERT_EQ(0, Deliver(PlayReq(7, "10.0.0.9"), CUDPSourceService::PLAY_CHAIN_MANAGER_TYPE));
    const std::string packet = Rtp(96, 1, 0, "abcd");
    const auto media = [&](uint32_t type, uintptr_t session) {
        int rc = 0;
        OnSource([&] {
            rc = Source()->OnUDPMediaMsg(type, reinterpret_cast<const uint8_t *>(packet.data()),
                                         static_cast<uint32_t>(packet.size()), session);
        });
        return rc;
    };
    const auto pending = [&] { return Source()->PlaySources().at(7).m_pAudioHandler->PendingSegments(); };
    EXPECT_EQ(-1, media(CUDPSourceHandler::MSG_VIDEO_RTP, 99));
    EXPECT_EQ(-1, media(4740, 7));
    EXPECT_EQ(0, media(CUDPSourceHandler::MSG_VIDEO_RTP, 7));
    EXPECT_EQ(0, pending());
    m_clock.AdvanceMs(999);
    EXPECT_EQ(0, media(CUDPSourceHandler::MSG_AUDIO_RTP, 7));
    EXPECT_EQ(0, pending());
    m_clock.AdvanceMs(1);
    EXPECT_EQ(0, media(CUDPSourceHandler::MSG_VIDEO_RTP, 7));
    EXPECT_EQ(1, pending());
    EXPECT_EQ(1u, Source()->PlaySources().at(7).m_nReportSeq);
    EXPECT_EQ(3 * packet.size(), Source()->PlaySources().at(7).m_nRecvBytes);
}

// One service publishing to its own viewing side over loopback: the announced session polls its
// conversations on the timer, the demultiplexer rebuilds the frames and the key frame and all
// after it reach the video decoder whole; the receiver reports reach the publisher.
TEST_F(UdpSourceService, AStreamFromAPublisherReachesTheChainsDecoders)
{
    ChainTasks tasks;
    StartStream(12, 0);
    ASSERT_EQ(0, Deliver(PlayReq(7, "127.0.0.1"), CUDPSourceService::PLAY_CHAIN_MANAGER_TYPE));
    const auto bound = [](const CUDPSourceHandler *h) {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ::getsockname(h->get_handle(), reinterpret_cast<sockaddr *>(&a), &len);
        return static_cast<int32_t>(ntohs(a.sin_port));
    };
    const auto &session = Source()->PlaySources().at(7);
    CPublishToLanViewerReq viewer;
    viewer.m_strViewerIP = "127.0.0.1";
    viewer.m_nAudioPort = bound(session.m_pAudioHandler);
    viewer.m_nAudioConv = static_cast<int32_t>(session.m_nAudioConv);
    viewer.m_nVideoPort = bound(session.m_pVideoHandler);
    viewer.m_nVideoConv = static_cast<int32_t>(session.m_nVideoConv);
    ASSERT_EQ(0, Deliver(viewer, CUDPSourceService::SERVER_TASK_TYPE));
    ASSERT_EQ(0, Deliver(Announcement(session.m_nAudioPort, 1, 12, 0), CUDPSourceService::SERVER_TASK_TYPE));

    const std::string sc("\0\0\0\1", 4);
    std::vector<std::string> pictures;
    for (int i = 0; i < 12; ++i) {
        // A P frame first: dropped before the key frame.
        const bool key = i == 1;
        const std::string pic = std::string(key ? "\x65" : "\x41", 1) + Pattern(key ? 5000 : 700 + 50 * i, i);
        const std::string frame = key ? sc + std::string("\x67", 1) + Pattern(16, 9) + sc + pic : sc + pic;
        if (i >= 1)
            pictures.push_back(pic);
        EXPECT_TRUE(PostFrame(frame, key ? 1 : 3, 3600u * static_cast<uint32_t>(i)));
        // Audio too: the receiver reports answer on the audio conversation.
        EXPECT_TRUE(PostFrame(Pattern(60, i), 0, 1920u * static_cast<uint32_t>(i)));
        Run(6, {});
    }
    Run(60, {});
    auto frames = ChainTasks::Take(tasks.videoDecoder, CRawVideoFrameMsg::kMsgType);
    // The splicer holds the newest frames until later time stamps push them out.
    ASSERT_GE(frames.size(), pictures.size() - 2);
    for (size_t i = 0; i < frames.size(); ++i) {
        CRawVideoFrameMsg r;
        ASSERT_EQ(0, QVF_MSG::DecodeOrxMsgBody(frames[i], r));
        ORX::FreeOrxMsg(frames[i]);
        auto *head = CRawVideoFrameHead::Of(r.m_pFrame.m_ptr);
        const std::string payload(reinterpret_cast<char *>(CRawVideoFrameHead::Payload(head)), head->nSize);
        int found = -1;
        for (size_t k = 0; k < pictures.size(); ++k)
            if (payload.find(pictures[k]) != std::string::npos)
                found = static_cast<int>(k);
        EXPECT_EQ(static_cast<int>(i), found) << "frames whole and in order";
        EXPECT_EQ(3600u * (i + 1), head->ullTimeStamp);
        if (i == 0) {
            EXPECT_EQ(2u, head->nFrameType) << "the key frame first";
        }
        ReleaseRawVideoFrame(head);
    }
    EXPECT_GT(Source()->PlaySources().at(7).m_nRecvBytes, 5000u);
    EXPECT_GE(Source()->PlaySources().at(7).m_nReportSeq, 1u);
    EXPECT_GE(Source()->Senders().at("127.0.0.1").m_remoteStat.Count(), 1);
}

// Endings: the chain's stop answer ends the session with a stop-view (the timer stops with the
// last one); the device's stop ends every session of that device and reaches the UI; the node's
// stop ends what is left, each with its stop-view.
TEST_F(UdpSourceService, SessionsEndOnTheChainsStopTheDevicesStopAndTheNodesStop)
{
    ChainTasks tasks;
    for (int32_t id : {7, 8, 9})
        ASSERT_EQ(0, Deliver(PlayReq(id, id == 9 ? "10.0.0.2" : id == 8 ? "10.0.0.1" : "10.0.0.3"),
                             CUDPSourceService::PLAY_CHAIN_MANAGER_TYPE));
    ASSERT_EQ(0, Deliver(Announcement(5124, 1, 12, 0), CUDPSourceService::SERVER_TASK_TYPE));
    ASSERT_TRUE(Source()->IsTimerRunning());

    CStopPlayRsp done;
    done.m_nServiceSessionID = 7;
    ASSERT_EQ(0, Deliver(done, CUDPSourceService::PLAY_CHAIN_MANAGER_TYPE));
    auto stopViews = Got<CQvfStopViewCaptureDeviceReq>(m_client);
    ASSERT_EQ(1u, stopViews.size());
    EXPECT_STREQ("10.0.0.3", stopViews[0].m_strIP.c_str());
    EXPECT_EQ(5124, stopViews[0].m_nAudioPort);
    EXPECT_EQ(0u, Source()->PlaySources().count(7));
    EXPECT_TRUE(Source()->IsTimerRunning()) << "sessions remain";

    CQvfLanUDPPublishStopped gone;
    gone.m_strSessionID = "10.0.0.1";
    gone.m_bActive = true;
    ASSERT_EQ(0, Deliver(gone, CUDPSourceService::SERVER_TASK_TYPE));
    const auto stops = Got<CStopPlayReq>(tasks.manager);
    ASSERT_EQ(1u, stops.size());
    EXPECT_EQ(8, stops[0].m_nServiceSessionID);
    stopViews = Got<CQvfStopViewCaptureDeviceReq>(m_client);
    ASSERT_EQ(2u, stopViews.size());
    EXPECT_STREQ("10.0.0.1", stopViews[1].m_strIP.c_str());
    const auto notices = Got<CQvfLanUDPPublishStopped>(tasks.ui);
    ASSERT_EQ(1u, notices.size());
    EXPECT_STREQ("10.0.0.1", notices[0].m_strSessionID.c_str());
    EXPECT_TRUE(Got<CQvfLanUDPPublishStopped>(m_server).empty());
    EXPECT_EQ(1u, Source()->PlaySources().size());

    m_node.reset();
    stopViews = Got<CQvfStopViewCaptureDeviceReq>(m_client);
    ASSERT_EQ(3u, stopViews.size());
    EXPECT_STREQ("10.0.0.2", stopViews[2].m_strIP.c_str());
}

// The last session's stop cancels the timer when no viewer is left.
TEST_F(UdpSourceService, TheLastSessionsStopCancelsTheTimer)
{
    ChainTasks tasks;
    ASSERT_EQ(0, Deliver(PlayReq(7, "10.0.0.9"), CUDPSourceService::PLAY_CHAIN_MANAGER_TYPE));
    ASSERT_EQ(0, Deliver(Announcement(5124, 1, 12, 0), CUDPSourceService::SERVER_TASK_TYPE));
    // The timer's viewing share polls the session and runs the stream check once a second.
    m_clock.AdvanceMs(1000);
    OnSource([&] { Source()->OnTimeOut(); });
    CStopPlayRsp done;
    done.m_nServiceSessionID = 7;
    ASSERT_EQ(0, Deliver(done, CUDPSourceService::PLAY_CHAIN_MANAGER_TYPE));
    EXPECT_FALSE(Source()->IsTimerRunning());
}

} // namespace
