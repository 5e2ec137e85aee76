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
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_build.h"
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

protected:
    int CreateSocket() override
    {
        return sockets++ == failSocketAt ? -1 : CUDPSourceService::CreateSocket();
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

} // namespace
