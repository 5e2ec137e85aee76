// The publisher's media-server link against a python3 media server on loopback
// (tests/support/media_server_peer.py): stream initialisation (plain and extended), the
// media-state announcement, sync points forwarded as 4765, stream-init answers as 45346,
// heartbeats dropped, frames cut across and within reads, bad lengths that reset the link, the
// stop notice at exit, connect retries every 5 ticks and the 30-minute give-up, flag 0x80.
// And the TCP publisher: caching while down with the 1500 ms age rule, the reconnection trim to
// the newest key frame, the drop policy table (Opus at 48 kHz, AAC at 16 kHz), the 33-byte QoS
// report every 3 ticks, the zero-speed reset and the idle link's speed.
// Ticks come from the manual timer driver and the wall clock is a manual clock source.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <dirent.h>
#include <poll.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_capture_msg.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/plugin/streampub/bbr_publisher.h"
#include "qvf/rtc_common/encoded_frame.h"
#include "qvf/plugin/streampub/publisher_link.h"
#include "qvf/plugin/streampub/tcp_publisher.h"
#include "qvf/plugin/streampub/udp_publisher.h"
#include "qvf/rtc_common/ikcp.h"
#include "support/orx_test_child.h"
#include "support/orx_test_netns.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_chain.h"
#include "support/qvf_test_publisher_peer.h"

namespace {

const short kPubId = 61;
const short kProbeType = 15990;

// The publisher as the test drives it: closures run on its thread, resets are counted, the
// frame being packed is set by hand, and its end is seen.
template <class Base>
class CTestPub : public Base {
public:
    explicit CTestPub(std::atomic<bool> *gone = nullptr) : m_pGone(gone) {}
    ~CTestPub() override
    {
        if (m_pGone)
            m_pGone->store(true);
    }
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        if (orx_test::RunClosure(msg))
            return 0;
        return Base::OnCtrlMsg(msg);
    }
    bool ResetConnection() override
    {
        ++resets;
        return Base::ResetConnection();
    }
    void SetFrame(bool video, bool key, uint32_t ts, int64_t captureMs)
    {
        this->m_bFrameVideo = video;
        this->m_bFrameKey = key;
        this->m_nFrameTimeStamp = ts;
        this->m_nFrameCaptureMs = captureMs;
    }
    void SetClockRates(uint32_t video, uint32_t audio)
    {
        this->m_nVideoClockRate = video;
        this->m_nAudioClockRate = audio;
    }
    using CPublisher::DropCachedPackets;
    std::vector<uint16_t> CachedSeqs() const
    {
        std::vector<uint16_t> out;
        for (const CRtpPkt *p = this->GetCacheOldest(); p; p = p->m_pNewer)
            out.push_back(p->m_nSeq);
        return out;
    }
    std::atomic<int> resets{0};

private:
    std::atomic<bool> *m_pGone;
};
using CTestPublisher = CTestPub<CTCPPublisher>;
using CTestUdpPublisher = CTestPub<CUDPPublisher>;

// An RTP packet of H.264: a whole NAL of the given type, or an FU-A fragment of it.
enum Frag { WHOLE, FIRST, MIDDLE };
std::vector<uint8_t> Rtp(uint16_t seq, uint8_t nal, Frag frag = WHOLE, size_t payload = 40)
{
    std::vector<uint8_t> p(12 + payload, 0x55);
    p[0] = 0x80;
    p[1] = 96;
    p[2] = static_cast<uint8_t>(seq >> 8);
    p[3] = static_cast<uint8_t>(seq);
    if (frag == WHOLE) {
        p[12] = static_cast<uint8_t>(0x60 | nal);
    } else {
        p[12] = 0x7C;  // FU-A
        p[13] = static_cast<uint8_t>((frag == FIRST ? 0x80 : 0x00) | nal);
    }
    return p;
}

CSetMediaCodecInfoReq CodecInfo(uint32_t captureType, const std::string &ip, int port)
{
    CSetMediaCodecInfoReq req;
    req.m_nCaptureType = captureType;
    req.m_strServerIP = ip.c_str();
    req.m_nServerPort = port;
    req.m_strUUID = "sess-42";
    req.m_stLayer.m_nFrameRate = 25;
    req.m_stLayer.m_nWidth = 1280;
    req.m_stLayer.m_nHeight = 720;
    req.m_stLayer.m_nBitRate = 2000000;
    req.m_stLayer.m_nLayerParam5 = 1;
    req.m_stLayer.m_nClockRate = 90000;
    req.m_stSettings.m_nAudioCodec = 12;
    req.m_stSettings.m_nAudioParam1 = 16;
    req.m_stSettings.m_nAudioParam2 = 1;
    req.m_stSettings.m_nSampleRate = 48000;
    return req;
}

using qvftest::Body;
using qvftest::Hex;

std::string FrameBytes(uint32_t type, const std::string &body)
{
    std::string out(8, '\0');
    const uint32_t len = htonl(static_cast<uint32_t>(body.size() + 8)), t = htonl(type);
    std::memcpy(&out[0], &len, 4);
    std::memcpy(&out[4], &t, 4);
    return out + body;
}

// A port on 127.0.0.1 where nothing listens.
uint16_t ClosedPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

struct Received {
    int type;
    std::string body;
};

// The media server, the publisher task and a probe that takes what the publisher sends by type.
class PublisherLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        orx_test::TestNode();
        orx_test::ManualDriver();
        m_pOldClock = TuSetClockSource(&clock);
        hooks.types = {CQvfSetSynPoint::kMsgType, CAVPublisherStreamInitRsp::kMsgType, CDisconnectReq::kMsgType,
                       CPublisherQosNotify::kMsgType};
        hooks.onMsg = [this](COrxMsg *msg) {
            std::lock_guard<std::mutex> g(lock);
            received.push_back({msg->GetMsgType(), std::string(msg->GetMessageBodyPtr(), msg->GetBodyLen())});
            return 0;
        };
        probe = new orx_test::CProbeReactorTask(&hooks);
        ASSERT_EQ(CDispatcherCenter::LazyInstance()->RegistOrxTask(probe, kProbeType, 1, true), 0);
    }
    void TearDown() override
    {
        StopPublisher();
        orx_test::EndTask(probe, hooks);
        TuSetClockSource(m_pOldClock);
    }

    void StartServer()
    {
        ASSERT_TRUE(media.Start(ORX_TEST_SUPPORT_DIR));
        server = media.process.get();
        port = media.port;
    }
    // One command to the server, done when it answers.
    void Control(const std::string &command) { ASSERT_TRUE(media.Control(command)); }
    // The server's next line that starts with prefix (lines passed over are kept).
    std::string Expect(const std::string &prefix, int ms = 10000)
    {
        std::string line;
        while (server->ReadLine(line, ms)) {
            seen.push_back(line);
            if (line.compare(0, prefix.size(), prefix) == 0)
                return line;
        }
        ADD_FAILURE() << "no line " << prefix;
        return std::string();
    }
    // True when no line with prefix comes within ms.
    bool Quiet(const std::string &prefix, int ms)
    {
        std::string line;
        while (server->ReadLine(line, ms)) {
            seen.push_back(line);
            if (line.compare(0, prefix.size(), prefix) == 0)
                return false;
        }
        return true;
    }

    void StartPublisher(uint32_t publishFlags)
    {
        gone = false;
        pub = new CTestPublisher(&gone);
        task = pub;
        pub->SetPublishFlags(publishFlags);
        ASSERT_EQ(CDispatcherCenter::LazyInstance()->RegistOrxTask(pub, CPublisher::TASK_TYPE, kPubId, true), 0);
    }
    // The UDP publisher, its millisecond ticks given by hand.
    void StartUdpPublisher(uint32_t publishFlags)
    {
        gone = false;
        udp = new CTestUdpPublisher(&gone);
        task = udp;
        udp->SetPublishFlags(publishFlags);
        udp->EnableMsecTickThread(false);
        ASSERT_EQ(CDispatcherCenter::LazyInstance()->RegistOrxTask(udp, CPublisher::TASK_TYPE, kPubId, true), 0);
    }
    void StopPublisher()
    {
        if (!task)
            return;
        CDispatcherCenter::LazyInstance()->UnRegistOrxTask(CPublisher::TASK_TYPE, kPubId, false);
        task->SyncExit();
        ASSERT_TRUE(orx_test::WaitFor([&] { return gone.load(); }));
        task = nullptr;
        pub = nullptr;
        udp = nullptr;
    }
    void OnPub(std::function<void()> fn) { ASSERT_EQ(orx_test::RunOn(task, std::move(fn)), 0); }
    template <class T>
    void ToPub(const T &rec)
    {
        COrxMsg *msg = qvftest::ChainRecordMsg(rec, 15258, kPubId, CPublisher::TASK_TYPE, kPubId);
        OnPub([&] { task->OnOrxServiceMessage(msg); });
        ORX::FreeOrxMsg(msg);
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            orx_test::ManualDriver()->Tick();
            OnPub([] {});
        }
    }
    std::vector<Received> Take(int type)
    {
        std::lock_guard<std::mutex> g(lock);
        std::vector<Received> out;
        for (auto it = received.begin(); it != received.end();) {
            if (it->type == type) {
                out.push_back(*it);
                it = received.erase(it);
            } else {
                ++it;
            }
        }
        return out;
    }
    // Waits until count messages of type have come (they are taken).
    std::vector<Received> WaitTake(int type, size_t count)
    {
        std::vector<Received> out;
        orx_test::WaitFor([&] {
            for (auto &r : Take(type))
                out.push_back(r);
            return out.size() >= count;
        });
        return out;
    }
    void SendRtp(uint32_t kind, const std::vector<uint8_t> &rtp)
    {
        const uint16_t seq = static_cast<uint16_t>(rtp[2] << 8 | rtp[3]);
        OnPub([&] { task->SendRtpPacket(rtp.data(), static_cast<uint32_t>(rtp.size()), seq, kind); });
    }

    CManualClockSource clock{0, 1700000000000000LL};
    ITuClockSource *m_pOldClock = nullptr;
    orx_test::ProbeHooks hooks;
    orx_test::CProbeReactorTask *probe = nullptr;
    std::mutex lock;
    std::vector<Received> received;
    qvftest::MediaServerPeer media;
    orxtest::ChildProcess *server = nullptr;
    std::vector<std::string> seen;
    int port = 0;
    CPublisher *task = nullptr;
    CTestPublisher *pub = nullptr;
    CTestUdpPublisher *udp = nullptr;
    std::atomic<bool> gone{false};
};

TEST_F(PublisherLink, StreamInitAnnouncementSyncPointsAnswersAndStop)
{
    StartServer();
    StartPublisher(0);
    ToPub(CodecInfo(CPublisher::CAPTURE_OPEN_LINK, "127.0.0.1", port));
    EXPECT_EQ(Expect("conn "), "conn 1");
    const std::string init = Expect("frame 1 ");
    EXPECT_NE(init.find("frame 1 4744 "), std::string::npos) << init;
    EXPECT_NE(init.find("sid=sess-42 values=25,1280,720,2000000,1,90000,12,16,1,48000"), std::string::npos) << init;

    CMediaStateNotify state;
    state.m_nState = 2;  // video on, audio off
    ToPub(state);
    EXPECT_NE(Expect("frame 1 ").find("54609 ") , std::string::npos);
    EXPECT_NE(seen.back().find("video=1 audio=0"), std::string::npos) << seen.back();

    // A sync point, a heartbeat that goes nowhere, an answer; then two frames in one write and
    // one frame over two writes.
    CQvfSetSynPoint sync;
    sync.m_strSessionID = "s1";
    Control("send 4765 " + Hex(Body(sync)));
    Control("send 21 0000");
    CQvfStreamInitRsp answer;
    answer.m_strText = "ok";
    Control("send 4745 " + Hex(Body(answer)));
    sync.m_strSessionID = "s2";
    std::string two = FrameBytes(4765, Body(sync));
    sync.m_strSessionID = "s3";
    two += FrameBytes(4765, Body(sync));
    Control("raw " + Hex(two));
    sync.m_strSessionID = "s4-over-two-reads";
    Control("split " + Hex(FrameBytes(4765, Body(sync))) + " 11");
    const auto syncs = WaitTake(CQvfSetSynPoint::kMsgType, 4);
    ASSERT_EQ(syncs.size(), 4u);
    const char *texts[] = {"s1", "s2", "s3", "s4-over-two-reads"};
    for (size_t i = 0; i < 4; ++i) {
        CQvfSetSynPoint got;
        ASSERT_EQ(QVF_MSG::DecodeBinary(got, syncs[i].body.data(), static_cast<uint32_t>(syncs[i].body.size())), 0);
        EXPECT_EQ(std::string(got.m_strSessionID.c_str()), texts[i]);
    }
    const auto answers = WaitTake(CAVPublisherStreamInitRsp::kMsgType, 1);
    ASSERT_EQ(answers.size(), 1u);
    CAVPublisherStreamInitRsp rsp;
    ASSERT_EQ(QVF_MSG::DecodeBinary(rsp, answers[0].body.data(), static_cast<uint32_t>(answers[0].body.size())), 0);
    EXPECT_EQ(rsp.m_nResult, 0);
    // The other answers and an unknown type: each answered once, the link stays.
    Control("send 4887 " + Hex(Body(CQvfStreamInitExRsp())));
    Control("send 54607 " + Hex(Body(CQvfDualStreamInitRsp())));
    Control("send 54879 " + Hex(Body(CBBRStreamInitRsp())));
    Control("send 9999 00");
    Control("send 4745 00");  // does not decode
    EXPECT_EQ(WaitTake(CAVPublisherStreamInitRsp::kMsgType, 3).size(), 3u);

    StopPublisher();
    const std::string stop = Expect("frame 1 ");
    EXPECT_NE(stop.find("4746 "), std::string::npos) << stop;
    EXPECT_NE(stop.find("sid=sess-42"), std::string::npos) << stop;
    EXPECT_EQ(Expect("eof "), "eof 1");
    for (const std::string &l : seen)
        EXPECT_EQ(l.find("conn 2"), std::string::npos);
}

TEST_F(PublisherLink, ExtendedStreamInitCarriesTheKindOfTheHighestFlag)
{
    StartServer();
    const struct {
        uint32_t flags;
        const char *kind;
    } cases[] = {{0x1000, "kind=0"}, {0x2000, "kind=3"}, {0x4000, "kind=4"}, {0x3000, "kind=3"}, {0x5000, "kind=4"}};
    int conn = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        StartPublisher(c.flags);
        ToPub(CodecInfo(CPublisher::CAPTURE_OPEN_LINK, "127.0.0.1", port));
        EXPECT_EQ(Expect("conn "), "conn " + std::to_string(++conn));
        const std::string init = Expect("frame ");
        EXPECT_NE(init.find(" 4886 "), std::string::npos) << init;
        EXPECT_NE(init.find(std::string(c.kind) + " addr=127.0.0.1"), std::string::npos) << init;
        StopPublisher();
        Expect("eof ");
    }
}

TEST_F(PublisherLink, LengthsOutsideTheFrameBoundsResetTheLink)
{
    StartServer();
    StartPublisher(0);
    ToPub(CodecInfo(CPublisher::CAPTURE_OPEN_LINK, "127.0.0.1", port));
    Expect("conn 1");
    const char *heads[] = {"0000000700001234", "00a0000100001234"};  // 7; 10 MiB + 1
    int conn = 1;
    for (const char *head : heads) {
        SCOPED_TRACE(head);
        Control(std::string("raw ") + head);
        EXPECT_EQ(Expect("eof "), "eof " + std::to_string(conn));
        // The reset reconnects at once and initialises the stream again.
        EXPECT_EQ(Expect("conn "), "conn " + std::to_string(++conn));
        EXPECT_NE(Expect("frame ").find(" 4744 "), std::string::npos);
    }
    EXPECT_EQ(pub->resets.load(), 2);
}

TEST_F(PublisherLink, NoReconnectFlagLeavesABrokenLinkClosed)
{
    StartServer();
    StartPublisher(0);
    ToPub(CodecInfo(CPublisher::CAPTURE_OPEN_LINK | CPublisher::CAPTURE_NO_RECONNECT, "127.0.0.1", port));
    Expect("conn 1");
    Control("close");
    ASSERT_TRUE(orx_test::WaitFor([&] { return pub->resets.load() >= 1; }));
    Ticks(12);
    EXPECT_TRUE(Quiet("conn ", 300));
    CPublisherHandler *handler = reinterpret_cast<CPublisherHandler *>(1);
    OnPub([&] { handler = pub->GetLinkHandler(); });
    EXPECT_EQ(handler, nullptr);
}

TEST_F(PublisherLink, RetriesEveryFiveTicksAndGivesUpAfterThirtyMinutes)
{
    StartServer();
    StartPublisher(0);
    ToPub(CodecInfo(CPublisher::CAPTURE_OPEN_LINK, "127.0.0.1", ClosedPort()));
    Ticks(4);
    EXPECT_EQ(pub->resets.load(), 0);
    Ticks(1);
    EXPECT_EQ(pub->resets.load(), 1);
    Ticks(5);
    EXPECT_EQ(pub->resets.load(), 2);
    clock.AdvanceMs(29 * 60 * 1000);
    Ticks(5);
    EXPECT_EQ(pub->resets.load(), 3);
    EXPECT_TRUE(Take(CDisconnectReq::kMsgType).empty());
    clock.AdvanceMs(60 * 1000 + 1);  // the first failure was stored with its low bit set
    Ticks(5);
    EXPECT_EQ(pub->resets.load(), 4);
    EXPECT_EQ(WaitTake(CDisconnectReq::kMsgType, 1).size(), 1u);
    // The timer keeps running: a new cycle of attempts, and with the server's address it connects.
    Ticks(5);
    EXPECT_EQ(pub->resets.load(), 5);
    EXPECT_TRUE(Take(CDisconnectReq::kMsgType).empty());
    CSetCapPublishAddrReq addr;
    addr.m_strIP = "127.0.0.1";
    addr.m_nPort = port;
    ToPub(addr);
    EXPECT_EQ(Expect("conn "), "conn 1");
    EXPECT_NE(Expect("frame 1 ").find(" 4744 "), std::string::npos);
    // Connected: the connect timer is off.
    const int before = pub->resets.load();
    Ticks(10);
    EXPECT_EQ(pub->resets.load(), before);
}

// ---------------------------------------------------------------- TCP publisher

TEST_F(PublisherLink, TcpCachesWhileDownAndReconnectionSendsFromTheNewestKeyFrame)
{
    StartServer();
    StartPublisher(CPublisher::PUBLISH_TO_SERVER);
    ToPub(CodecInfo(0, "", 0));
    const int64_t t0 = tbasic_get_system_time_millis();
    // Not connected: everything is cached; a packet older than 1500 ms goes, one per new packet.
    struct P {
        bool video, key;
        uint32_t ts;
        uint16_t seq;
        uint8_t nal;
        Frag frag;
    };
    const P packets[] = {
        {true, true, 1000, 1, 5, WHOLE},   {false, false, 100, 2, 0, WHOLE}, {true, false, 4600, 3, 1, WHOLE},
        {true, true, 8200, 4, 5, FIRST},   {true, true, 8200, 5, 5, MIDDLE}, {false, false, 200, 6, 0, WHOLE},
        {true, false, 11800, 7, 1, WHOLE},
    };
    for (const P &p : packets) {
        OnPub([&] { pub->SetFrame(p.video, p.key, p.ts, t0); });
        SendRtp(p.video ? CQvfRtpPacket::VIDEO : CQvfRtpPacket::AUDIO, Rtp(p.seq, p.nal, p.frag));
    }
    std::vector<uint16_t> seqs;
    OnPub([&] { seqs = pub->CachedSeqs(); });
    EXPECT_EQ(seqs, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7}));
    clock.AdvanceMs(1600);
    OnPub([&] { pub->SetFrame(false, false, 300, t0 + 1600); });
    SendRtp(CQvfRtpPacket::AUDIO, Rtp(8, 0));
    OnPub([&] { seqs = pub->CachedSeqs(); });
    EXPECT_EQ(seqs, (std::vector<uint16_t>{2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(pub->GetQosStatItemValue(1), 8 + 52);

    // Connecting trims to the newest key unit's first packet (seq 4) and sends from there.
    CSetCapPublishAddrReq addr;
    addr.m_strIP = "127.0.0.1";
    addr.m_nPort = port;
    ToPub(addr);
    Expect("conn 1");
    EXPECT_NE(Expect("frame 1 ").find(" 4744 "), std::string::npos);
    std::vector<std::string> frames;
    for (int i = 0; i < 5; ++i)
        frames.push_back(Expect("frame 1 "));
    const char *expect[] = {" 4738 80600004", " 4738 80600005", " 4739 80600006", " 4738 80600007", " 4739 80600008"};
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(frames[i].find(expect[i]), std::string::npos) << frames[i];
    OnPub([&] { seqs = pub->CachedSeqs(); });
    EXPECT_TRUE(seqs.empty());
    EXPECT_EQ(pub->GetQosStatItemValue(3), 0);
    // Connected with an empty cache: written at once.
    SendRtp(CQvfRtpPacket::VIDEO, Rtp(9, 1));
    EXPECT_NE(Expect("frame 1 ").find(" 4738 80600009"), std::string::npos);
}

TEST(TcpPublisherDrop, PolicyKeepsTheFreshKeyFrameAndAudioAfterItByEachClock)
{
    orx_test::TestNode();
    CManualClockSource clock{0, 1700000000000000LL};
    ITuClockSource *old = TuSetClockSource(&clock);
    const int64_t now = tbasic_get_system_time_millis();
    struct Pkt {
        bool video;
        uint32_t ts;
        int64_t ageMs;
        uint8_t nal;
        Frag frag;
    };
    struct Case {
        const char *name;
        uint32_t audioRate;
        std::vector<Pkt> cache;
        std::vector<uint16_t> kept;  // seqs are 1-based positions
        bool waitKey;
        uint32_t firstSent = 0;      // bytes of the oldest packet already written
    };
    // Video at 90 kHz; key frame K1 at 1.000 s (old), P at 1.040 s, key K2 at 2.000 s (fresh).
    const Case cases[] = {
        {"Opus 48 kHz: audio after the discarded key frame stays, before it goes",
         48000,
         {{true, 90000, 1900, 5, WHOLE},
          {false, 47000, 1900, 0, WHOLE},   // 0.979 s: before K1's 1.000 s
          {false, 49000, 1900, 0, WHOLE},   // 1.021 s: after
          {true, 93600, 1800, 1, WHOLE},
          {true, 180000, 100, 5, FIRST},
          {true, 180000, 100, 5, MIDDLE},
          {false, 96500, 50, 0, WHOLE}},
         {3, 5, 6, 7},
         false},
        {"AAC 16 kHz: the same times in its own clock",
         16000,
         {{true, 90000, 1900, 5, WHOLE},
          {false, 15700, 1900, 0, WHOLE},   // 0.981 s
          {false, 16400, 1900, 0, WHOLE},   // 1.025 s
          {true, 93600, 1800, 1, WHOLE},
          {true, 180000, 100, 5, FIRST},
          {false, 32200, 50, 0, WHOLE}},
         {3, 5, 6},
         false},
        {"no fresh key frame: video emptied and the next key frame awaited",
         48000,
         {{false, 40000, 1900, 0, WHOLE},   // old audio before any key frame goes
          {true, 90000, 1900, 5, WHOLE},
          {true, 93600, 1800, 1, WHOLE},
          {true, 97200, 1700, 5, WHOLE},    // key type but too old: dropped as its own frame
          {false, 52000, 1700, 0, WHOLE}},  // 1.083 s, after the last current frame
         {5},
         true},
        {"a partly sent oldest packet and young audio stay until the key frame",
         48000,
         {{true, 86400, 1900, 1, WHOLE},
          {false, 47000, 100, 0, WHOLE},
          {true, 90000, 1900, 5, WHOLE},
          {true, 180000, 100, 5, WHOLE}},
         {1, 2, 4},
         false,
         10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *pub = new CTestPublisher;
        pub->SetClockRates(90000, c.audioRate);
        uint16_t seq = 0;
        for (const Pkt &p : c.cache) {
            pub->SetFrame(p.video, false, p.ts, now - p.ageMs);
            std::vector<uint8_t> framed(8, 0);
            const auto rtp = Rtp(++seq, p.nal, p.frag);
            framed.insert(framed.end(), rtp.begin(), rtp.end());
            const uint32_t sent = seq == 1 ? c.firstSent : 0;
            ASSERT_TRUE(pub->CacheData(framed.data(), sent, static_cast<uint32_t>(framed.size()), seq));
        }
        const int64_t pendingBefore = pub->GetQosStatItemValue(3);
        pub->DropCachedPackets();
        EXPECT_EQ(pub->CachedSeqs(), c.kept);
        EXPECT_EQ(pub->IsWaitingForKeyFrame(), c.waitKey);
        EXPECT_EQ(pub->GetQosStatItemValue(1), pendingBefore - pub->GetQosStatItemValue(3));
        delete pub;
    }
    TuSetClockSource(old);
}

TEST_F(PublisherLink, QosReportEveryThreeTicksWithTheIdleSpeedAndZeroSpeedResets)
{
    StartServer();
    StartPublisher(CPublisher::PUBLISH_TO_SERVER);
    ToPub(CodecInfo(CPublisher::CAPTURE_OPEN_LINK, "127.0.0.1", port));
    Expect("conn 1");
    Expect("frame 1 ");
    clock.AdvanceMs(3000);
    Ticks(2);
    EXPECT_TRUE(Take(CPublisherQosNotify::kMsgType).empty());
    Ticks(1);
    auto reports = WaitTake(CPublisherQosNotify::kMsgType, 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].body.size(), 33u);
    CPublisherQosNotify qos;
    ASSERT_EQ(QVF_MSG::DecodeBinary(qos, reports[0].body.data(), 33), 0);
    EXPECT_EQ(qos.m_nConnSpeed, 104857600);
    EXPECT_FALSE(qos.m_bImmediate);

    // Sent packets count in the receive speed; a link that keeps nothing waiting reports the
    // idle speed.
    OnPub([&] { pub->SetFrame(true, true, 9000, tbasic_get_system_time_millis()); });
    for (uint16_t s = 1; s <= 10; ++s)
        SendRtp(CQvfRtpPacket::VIDEO, Rtp(s, 5, WHOLE, 988));  // 1008 framed bytes each
    for (int i = 0; i < 10; ++i)
        Expect("frame 1 ");
    clock.AdvanceMs(2000);
    Ticks(3);
    reports = WaitTake(CPublisherQosNotify::kMsgType, 1);
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(QVF_MSG::DecodeBinary(qos, reports[0].body.data(), 33), 0);
    EXPECT_EQ(qos.m_nRecvSpeed, 10080 * 1000 / 2000);
    EXPECT_EQ(qos.m_nConnSpeed, 104857600);
    EXPECT_EQ(qos.m_nPending, 0);
    EXPECT_EQ(pub->resets.load(), 0);

    // Down, with packets cached and none leaving: two slow reports in a row reset the link.
    Control("close");
    Expect("eof 1");
    EXPECT_EQ(Expect("conn "), "conn 2");
    Control("close");
    Expect("eof 2");
    Expect("conn 3");
    const int resetsBefore = pub->resets.load();
    OnPub([&] {
        pub->CloseConnection(false);
        pub->SetFrame(true, false, 9100, tbasic_get_system_time_millis());
    });
    for (uint16_t s = 20; s < 25; ++s)
        SendRtp(CQvfRtpPacket::VIDEO, Rtp(s, 1));
    clock.AdvanceMs(3000);
    Ticks(3);
    EXPECT_EQ(pub->resets.load(), resetsBefore);
    clock.AdvanceMs(3000);
    Ticks(3);
    EXPECT_EQ(pub->resets.load(), resetsBefore + 1);
    reports = WaitTake(CPublisherQosNotify::kMsgType, 2);
    ASSERT_GE(reports.size(), 2u);
    ASSERT_EQ(QVF_MSG::DecodeBinary(qos, reports.back().body.data(), 33), 0);
    EXPECT_LT(qos.m_nConnSpeed, 1024);
    EXPECT_GT(qos.m_nPending, 0);
}

} // namespace

// ---------------------------------------------------------------- UDP publisher

namespace {

using qvftest::KcpPeer;

} // namespace

class UdpPublisherTest : public PublisherLink {
protected:
    // 20 ms of the publisher's life: the clock moves and five millisecond ticks run.
    void Step(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            clock.AdvanceMs(20);
            OnPub([&] {
                for (int t = 0; t < 5; ++t)
                    udp->MsecTimeOut();
            });
        }
    }
    int Pending()
    {
        int n = -1;
        OnPub([&] { n = udp->GetVideoContext() ? ikcp_waitsnd(udp->GetVideoContext()->m_pKcp) : -1; });
        return n;
    }
    uint32_t Cached()
    {
        uint32_t n = 0;
        OnPub([&] { n = udp->GetCacheCount(); });
        return n;
    }
    // Steps and answers until the peer holds count messages (bounded).
    bool Deliver(KcpPeer &peer, size_t count)
    {
        for (int i = 0; i < 500 && peer.messages.size() < count; ++i) {
            Step();
            orx_test::WaitFor([&] { return peer.Pump(true) > 0; }, 20);
        }
        return peer.messages.size() >= count;
    }
};

TEST_F(UdpPublisherTest, DualAnswerWithoutAudioPortCarriesBothMediaInTheVideoConversation)
{
    StartServer();
    StartUdpPublisher(CPublisher::PUBLISH_TO_SERVER);
    ToPub(CodecInfo(CPublisher::CAPTURE_OPEN_LINK, "127.0.0.1", port));
    Expect("conn 1");
    Expect("frame 1 ");
    KcpPeer peer(77);
    CQvfDualStreamInitRsp dual;
    dual.m_strMediaAddr = "127.0.0.1";
    dual.m_nAudioPort = 0;
    dual.m_nVideoPort = peer.port;
    dual.m_nAudioStreamID = 5;
    dual.m_nVideoStreamID = 77;
    Control("send 54607 " + Hex(Body(dual)));
    ASSERT_EQ(WaitTake(CAVPublisherStreamInitRsp::kMsgType, 1).size(), 1u);
    bool video = false, audio = true;
    OnPub([&] {
        video = udp->GetVideoContext() != nullptr;
        audio = udp->GetAudioContext() != nullptr;
    });
    EXPECT_TRUE(video);
    EXPECT_FALSE(audio);

    OnPub([&] { udp->SetFrame(true, true, 9000, tbasic_get_system_time_millis()); });
    SendRtp(CQvfRtpPacket::VIDEO, Rtp(1, 5));
    OnPub([&] { udp->SetFrame(false, false, 480, tbasic_get_system_time_millis()); });
    SendRtp(CQvfRtpPacket::AUDIO, Rtp(2, 0));
    ASSERT_TRUE(Deliver(peer, 2));
    EXPECT_EQ(peer.At(0), std::make_pair(4738u, uint16_t{1}));
    EXPECT_EQ(peer.At(1), std::make_pair(4739u, uint16_t{2}));
    EXPECT_EQ(peer.messages[0].size(), 8u + 52u);
    ASSERT_TRUE(orx_test::WaitFor([&] { return Pending() == 0; }));

    // A peer that does not acknowledge: 15 segments wait, the rest goes to the cache and moves
    // into the conversation as the peer catches up.
    OnPub([&] { udp->SetFrame(true, false, 12600, tbasic_get_system_time_millis()); });
    for (uint16_t s = 10; s < 30; ++s)
        SendRtp(CQvfRtpPacket::VIDEO, Rtp(s, 1));
    EXPECT_EQ(Pending(), 15);
    EXPECT_EQ(Cached(), 5u);
    ASSERT_TRUE(Deliver(peer, 22));
    EXPECT_EQ(Cached(), 0u);
    for (size_t i = 2; i < 22; ++i)
        EXPECT_EQ(peer.At(i).second, static_cast<uint16_t>(8 + i));
    EXPECT_EQ(udp->resets.load(), 0);
}

TEST_F(UdpPublisherTest, ThreeSecondsWithoutAnAnswerResetTheLink)
{
    StartServer();
    StartUdpPublisher(CPublisher::PUBLISH_TO_SERVER);
    ToPub(CodecInfo(CPublisher::CAPTURE_OPEN_LINK, "127.0.0.1", port));
    Expect("conn 1");
    Expect("frame 1 ");
    KcpPeer peer(9);
    CQvfStreamInitExRsp ex;
    ex.m_strMediaAddr = "127.0.0.1";
    ex.m_nPort = peer.port;
    ex.m_nStreamID = 9;
    Control("send 4887 " + Hex(Body(ex)));
    ASSERT_EQ(WaitTake(CAVPublisherStreamInitRsp::kMsgType, 1).size(), 1u);
    OnPub([&] { udp->SetFrame(true, true, 9000, tbasic_get_system_time_millis()); });
    SendRtp(CQvfRtpPacket::VIDEO, Rtp(1, 5));
    ASSERT_TRUE(Deliver(peer, 1));
    ASSERT_TRUE(orx_test::WaitFor([&] { return Pending() == 0; }));
    // The peer falls silent; new video keeps going out every 100 ms.
    int resetAtMs = -1;
    for (int ms = 20; ms <= 3400 && resetAtMs < 0; ms += 20) {
        if (ms % 100 == 0) {
            OnPub([&] { udp->SetFrame(true, false, 9000 + ms * 90, tbasic_get_system_time_millis()); });
            SendRtp(CQvfRtpPacket::VIDEO, Rtp(static_cast<uint16_t>(1 + ms / 100), 1));
        }
        Step();
        peer.Pump(false);
        if (udp->resets.load() > 0)
            resetAtMs = ms;
    }
    EXPECT_GE(resetAtMs, 2980);
    EXPECT_LE(resetAtMs, 3200);
    bool closed = false;
    OnPub([&] { closed = udp->GetVideoContext() == nullptr; });
    EXPECT_TRUE(closed);
    // The reset reopened the link and initialised the stream again.
    EXPECT_EQ(Expect("conn "), "conn 2");
}

TEST_F(UdpPublisherTest, LanModeOpensNoLinkAndCountsTheStreamAsInitialised)
{
    StartServer();
    StartUdpPublisher(CPublisher::PUBLISH_TO_SERVER);
    ToPub(CodecInfo(CPublisher::CAPTURE_OPEN_LINK | CUDPPublisher::CAPTURE_LAN_MODE, "127.0.0.1", port));
    EXPECT_EQ(WaitTake(CAVPublisherStreamInitRsp::kMsgType, 1).size(), 1u);
    EXPECT_TRUE(Quiet("conn ", 300));
    CPublisherHandler *link = reinterpret_cast<CPublisherHandler *>(1);
    OnPub([&] { link = udp->GetLinkHandler(); });
    EXPECT_EQ(link, nullptr);
}

TEST_F(UdpPublisherTest, TcpModeSendsTheMediaOverTheLink)
{
    StartServer();
    StartUdpPublisher(CPublisher::PUBLISH_TO_SERVER | CUDPPublisher::PUBLISH_VIA_TCP);
    ToPub(CodecInfo(CPublisher::CAPTURE_OPEN_LINK, "127.0.0.1", port));
    Expect("conn 1");
    EXPECT_NE(Expect("frame 1 ").find(" 4886 "), std::string::npos);  // 0x2000 is also stream kind 3
    KcpPeer peer(3);
    CQvfStreamInitExRsp ex;
    ex.m_strMediaAddr = "127.0.0.1";
    ex.m_nPort = peer.port;
    ex.m_nStreamID = 3;
    Control("send 4887 " + Hex(Body(ex)));
    ASSERT_EQ(WaitTake(CAVPublisherStreamInitRsp::kMsgType, 1).size(), 1u);
    OnPub([&] { udp->SetFrame(true, true, 9000, tbasic_get_system_time_millis()); });
    SendRtp(CQvfRtpPacket::VIDEO, Rtp(1, 5));
    OnPub([&] { udp->SetFrame(false, false, 480, tbasic_get_system_time_millis()); });
    SendRtp(CQvfRtpPacket::AUDIO, Rtp(2, 0));
    EXPECT_NE(Expect("frame 1 ").find(" 4738 80600001"), std::string::npos);
    EXPECT_NE(Expect("frame 1 ").find(" 4739 80600002"), std::string::npos);
    Step(3);
    EXPECT_EQ(peer.Pump(false), 0);  // nothing through the conversation
}

// ---------------------------------------------------------------- BBR publisher

namespace {

using CTestBbrPublisher = CTestPub<CBBRPublisher>;

using qvftest::BbrReceiver;

// Threads of this process named like the publisher's process thread.
size_t ThreadCount()
{
    size_t n = 0;
    DIR *d = ::opendir("/proc/self/task");
    while (dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        FILE *f = std::fopen((std::string("/proc/self/task/") + e->d_name + "/comm").c_str(), "r");
        if (!f)
            continue;
        char name[32] = {};
        if (std::fgets(name, sizeof name, f) && std::string(name) == "bbr_publisher\n")
            ++n;
        std::fclose(f);
    }
    ::closedir(d);
    return n;
}

}  // namespace

class BbrPublisherTest : public PublisherLink {
protected:
    void StartBbrPublisher(uint32_t publishFlags)
    {
        gone = false;
        bbr = new CTestBbrPublisher(&gone);
        task = bbr;
        bbr->SetPublishFlags(publishFlags);
        ASSERT_EQ(CDispatcherCenter::LazyInstance()->RegistOrxTask(bbr, CPublisher::TASK_TYPE, kPubId, true), 0);
    }
    void Answer(const BbrReceiver &rx)
    {
        CBBRStreamInitRsp rsp;
        rsp.m_strMediaAddr = "127.0.0.1";
        rsp.m_nAudioPort = rx.audioPort;
        rsp.m_nVideoPort = rx.videoPort;
        Control("send 54879 " + Hex(Body(rsp)));
        ASSERT_EQ(WaitTake(CAVPublisherStreamInitRsp::kMsgType, 1).size(), 1u);
    }
    // Video packets of one frame, through the publisher's thread.
    void Video(uint16_t first, uint16_t count, bool key)
    {
        OnPub([&] { bbr->SetFrame(true, key, 9000, tbasic_get_system_time_millis()); });
        for (uint16_t s = first; s < first + count; ++s)
            SendRtp(CQvfRtpPacket::VIDEO, Rtp(s, key ? 5 : 1));
    }
    // 300 video packets of 600 bytes in frames of 10, every 80 ms (0.6 Mbit/s, well below a
    // 4 Mbit/s path), on the real clock, sent to videoPort (audio straight to a receiver of its
    // own) and acknowledged by rx as they come: the sequence numbers that arrived within 20 s.
    std::set<uint16_t> SendPacedFrames(BbrReceiver &rx, int videoPort)
    {
        BbrReceiver direct;  // audio only
        CBBRStreamInitRsp rsp;
        rsp.m_strMediaAddr = "127.0.0.1";
        rsp.m_nAudioPort = direct.audioPort;
        rsp.m_nVideoPort = videoPort;
        Control("send 54879 " + Hex(Body(rsp)));
        std::set<uint16_t> got;
        if (WaitTake(CAVPublisherStreamInitRsp::kMsgType, 1).size() != 1u) {
            ADD_FAILURE() << "no stream-init answer";
            return got;
        }
        const uint16_t total = 300;
        uint16_t next = 1;
        const int64_t deadline = tbasic_get_system_time_millis() + 20000;
        int64_t nextFrame = 0;
        while (got.size() < total && tbasic_get_system_time_millis() < deadline) {
            const int64_t now = tbasic_get_system_time_millis();
            if (next <= total && now >= nextFrame) {
                OnPub([&] { bbr->SetFrame(true, next == 1, next * 90, now); });
                for (int i = 0; i < 10 && next <= total; ++i, ++next)
                    SendRtp(CQvfRtpPacket::VIDEO, Rtp(next, next == 1 ? 5 : 1, WHOLE, 600));
                nextFrame = now + 80;
            }
            std::set<uint16_t> fresh;
            for (auto &p : rx.Take(rx.video, 20)) {
                got.insert(p.second);
                fresh.insert(p.second);
            }
            if (!fresh.empty()) {
                const uint16_t base = *fresh.begin();
                rx.Ack(base, static_cast<uint16_t>(*fresh.rbegin() - base + 1), fresh);
            }
        }
        return got;
    }
    // Sequence numbers of video packets that arrive until `want` of them came (bounded).
    std::vector<uint16_t> Arrivals(BbrReceiver &rx, size_t want)
    {
        std::vector<uint16_t> out;
        for (int i = 0; i < 200 && out.size() < want; ++i) {
            clock.AdvanceMs(2);
            for (auto &p : rx.Take(rx.video, 10)) {
                EXPECT_EQ(p.first, 4738u);
                out.push_back(p.second);
            }
        }
        return out;
    }
    CTestBbrPublisher *bbr = nullptr;
};

TEST_F(BbrPublisherTest, PacedVideoIsAcknowledgedResentAfterThreeLaterAcksAndAudioIsNeverCached)
{
    StartServer();
    StartBbrPublisher(CPublisher::PUBLISH_TO_SERVER);
    ToPub(CodecInfo(CPublisher::CAPTURE_OPEN_LINK, "127.0.0.1", port));
    Expect("conn 1");
    Expect("frame 1 ");
    BbrReceiver rx;
    EXPECT_EQ(ThreadCount(), 0u);
    Answer(rx);
    EXPECT_TRUE(orx_test::WaitFor([&] { return bbr->IsSending(); }));
    EXPECT_TRUE(orx_test::WaitFor([&] { return ThreadCount() == 1; }));

    Video(1, 10, true);
    std::vector<uint16_t> got = Arrivals(rx, 10);
    ASSERT_EQ(got, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(bbr->GetBbrCacheCount(), 10u);

    // All but 4 acknowledged: only 4 stays.
    rx.Ack(1, 10, {1, 2, 3, 5, 6, 7, 8, 9, 10});
    ASSERT_TRUE(orx_test::WaitFor([&] { return bbr->GetBbrCacheCount() == 1; }));
    EXPECT_TRUE(bbr->GetResent().empty());

    // Three feedbacks with later packets (that one and two more) bring 4 back before its
    // time-out.
    const int64_t sentAt = tbasic_get_system_time_millis();
    for (uint16_t s = 11; s < 13; ++s) {
        EXPECT_TRUE(bbr->GetResent().empty());
        Video(s, 1, false);
        ASSERT_EQ(Arrivals(rx, 1), (std::vector<uint16_t>{s}));
        rx.Ack(s, 1, {s});
        ASSERT_TRUE(orx_test::WaitFor([&] { return bbr->GetBbrCacheCount() == 1; }));
    }
    ASSERT_TRUE(orx_test::WaitFor([&] { return !bbr->GetResent().empty(); }));
    EXPECT_EQ(bbr->GetResent(), (std::vector<uint16_t>{4}));
    EXPECT_EQ(Arrivals(rx, 1), (std::vector<uint16_t>{4}));
    EXPECT_LT(tbasic_get_system_time_millis() - sentAt, 160);
    rx.Ack(4, 1, {4});
    ASSERT_TRUE(orx_test::WaitFor([&] { return bbr->GetBbrCacheCount() == 0; }));

    // A packet never acknowledged comes back after the time-out: 160 ms at this short round trip.
    EXPECT_EQ(bbr->GetRoundTripMs(), 20u);
    Video(30, 1, false);
    ASSERT_EQ(Arrivals(rx, 1), (std::vector<uint16_t>{30}));
    clock.AdvanceMs(150);
    EXPECT_TRUE(rx.Take(rx.video, 100).empty());
    clock.AdvanceMs(15);
    EXPECT_EQ(Arrivals(rx, 1), (std::vector<uint16_t>{30}));
    EXPECT_EQ(bbr->GetResent(), (std::vector<uint16_t>{4, 30}));
    rx.Ack(30, 1, {30});
    ASSERT_TRUE(orx_test::WaitFor([&] { return bbr->GetBbrCacheCount() == 0; }));

    // Audio goes straight to its port and is never cached; datagrams on it are ignored.
    OnPub([&] { bbr->SetFrame(false, false, 480, tbasic_get_system_time_millis()); });
    SendRtp(CQvfRtpPacket::AUDIO, Rtp(500, 0));
    const auto audio = rx.Take(rx.audio, 2000);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0], std::make_pair(4739u, uint16_t{500}));
    EXPECT_EQ(bbr->GetBbrCacheCount(), 0u);

    // Not a feedback on the video port: dropped with a trace, nothing else changes.
    rx.Raw(rx.video, rx.peer, std::string(30, 'x'));
    OnPub([] {});

    // A repeated answer replaces the set-up: still one process thread, and sending goes on.
    Answer(rx);
    EXPECT_TRUE(orx_test::WaitFor([&] { return bbr->IsSending(); }));
    EXPECT_TRUE(orx_test::WaitFor([&] { return ThreadCount() == 1; }));
    Video(20, 2, true);
    EXPECT_EQ(Arrivals(rx, 2), (std::vector<uint16_t>{20, 21}));
    StopPublisher();
    // A joined thread can stay listed a moment: the kernel wakes the joiner before it drops
    // the thread's entry.
    EXPECT_TRUE(orx_test::WaitFor([&] { return ThreadCount() == 0; }));
}

// A resent packet comes back again only for acknowledgements of what was sent after its resend:
// the acknowledgements of packets sent before it arrive a round trip earlier than the resend's
// own could. And packets that leave the cache while still queued in the pacer (too old here)
// leave the pacer's queue too: it never asks for a packet that is gone.
TEST_F(BbrPublisherTest, ResendsCountOnlyLaterSendsAndPacketsLeavingTheCacheLeaveThePacer)
{
    StartServer();
    StartBbrPublisher(CPublisher::PUBLISH_TO_SERVER);
    ToPub(CodecInfo(CPublisher::CAPTURE_OPEN_LINK, "127.0.0.1", port));
    Expect("conn 1");
    Expect("frame 1 ");
    BbrReceiver rx;
    Answer(rx);
    ASSERT_TRUE(orx_test::WaitFor([&] { return bbr->IsSending(); }));

    Video(1, 16, true);
    ASSERT_EQ(Arrivals(rx, 16).size(), 16u);
    std::set<uint16_t> all;
    for (uint16_t s = 1; s <= 10; ++s)
        if (s != 4)
            all.insert(s);
    rx.Ack(1, 10, all);
    // 11 and 12 make three feedbacks with later packets: 4 is resent.
    for (uint16_t s = 11; s <= 12; ++s) {
        rx.Ack(s, 1, {s});
        ASSERT_TRUE(orx_test::WaitFor([&] { return bbr->GetBbrCacheCount() == static_cast<size_t>(17 - s); }));
    }
    ASSERT_EQ(Arrivals(rx, 1), (std::vector<uint16_t>{4}));
    // 13, 14 and 15 went before the resend: no second one.
    for (uint16_t s = 13; s <= 15; ++s) {
        rx.Ack(s, 1, {s});
        ASSERT_TRUE(orx_test::WaitFor([&] { return bbr->GetBbrCacheCount() == static_cast<size_t>(17 - s); }));
    }
    EXPECT_TRUE(rx.Take(rx.video, 150).empty());
    EXPECT_EQ(bbr->GetResent(), (std::vector<uint16_t>{4}));
    rx.Ack(16, 1, {16});
    ASSERT_TRUE(orx_test::WaitFor([&] { return bbr->GetBbrCacheCount() == 1; }));
    // Three sent after it: resent again.
    Video(17, 3, false);
    ASSERT_EQ(Arrivals(rx, 3).size(), 3u);
    for (uint16_t s = 17; s <= 19; ++s)
        rx.Ack(s, 1, {s});
    ASSERT_EQ(Arrivals(rx, 1), (std::vector<uint16_t>{4}));
    EXPECT_EQ(bbr->GetResent(), (std::vector<uint16_t>{4, 4}));
    rx.Ack(4, 1, {4});
    ASSERT_TRUE(orx_test::WaitFor([&] { return bbr->GetBbrCacheCount() == 0; }));

    // A frame the pacer holds back (the clock stands still) ages past 1500 ms at once.
    Video(30, 60, true);
    const size_t sent = rx.Take(rx.video, 200).size();
    ASSERT_LT(sent, 50u);
    ASSERT_EQ(bbr->GetBbrCacheCount(), 60u);
    clock.AdvanceMs(1600);
    ASSERT_TRUE(orx_test::WaitFor([&] { return bbr->GetBbrCacheCount() == 0; }));
    rx.Take(rx.video, 100);
    // Long past any pacing interval and the 200 ms escape from a full window: nothing is left
    // to send, and nothing is asked for.
    clock.AdvanceMs(100000);
    EXPECT_TRUE(rx.Take(rx.video, 200).empty());
    EXPECT_EQ(bbr->GetUnknownRequests(), 0u);
    StopPublisher();
}

// Round trips that swing between 20 and 145 ms (a queue that fills and drains): the minimum is
// 20 ms, so twice it (160 ms at the floor) would resend packets that are only waiting in the
// queue. The time-out keeps above the round trips seen (smoothed plus four deviations, as TCP).
TEST_F(BbrPublisherTest, ResendTimeOutStaysAboveTheRoundTripsThePathShows)
{
    StartServer();
    StartBbrPublisher(CPublisher::PUBLISH_TO_SERVER);
    ToPub(CodecInfo(CPublisher::CAPTURE_OPEN_LINK, "127.0.0.1", port));
    Expect("conn 1");
    Expect("frame 1 ");
    BbrReceiver rx;
    Answer(rx);
    ASSERT_TRUE(orx_test::WaitFor([&] { return bbr->IsSending(); }));
    for (uint16_t s = 1; s <= 10; ++s) {
        Video(s, 1, s == 1);
        ASSERT_EQ(Arrivals(rx, 1), (std::vector<uint16_t>{s}));
        clock.AdvanceMs(s % 2 ? 18 : 140);
        rx.Ack(s, 1, {s});
        ASSERT_TRUE(orx_test::WaitFor([&] { return bbr->GetBbrCacheCount() == 0; }));
    }
    EXPECT_EQ(bbr->GetRoundTripMs(), 20u);
    EXPECT_TRUE(bbr->GetResent().empty());
    // Never acknowledged: not back at 200 ms, back by 600 ms.
    Video(20, 1, false);
    ASSERT_EQ(Arrivals(rx, 1), (std::vector<uint16_t>{20}));
    for (int i = 0; i < 20; ++i) {
        clock.AdvanceMs(10);
        ASSERT_TRUE(rx.Take(rx.video, 25).empty()) << "resent after " << (i + 1) * 10 << " ms";
    }
    for (int i = 0; i < 40 && bbr->GetResent().empty(); ++i) {
        clock.AdvanceMs(10);
        rx.Take(rx.video, 25);
    }
    EXPECT_EQ(bbr->GetResent(), (std::vector<uint16_t>{20}));
    StopPublisher();
}

TEST_F(BbrPublisherTest, VideoFramesWaitWhileTheCacheSpansMoreThan599Milliseconds)
{
    StartServer();
    StartBbrPublisher(CPublisher::PUBLISH_TO_SERVER);
    ToPub(CodecInfo(CPublisher::CAPTURE_OPEN_LINK, "127.0.0.1", port));
    Expect("conn 1");
    Expect("frame 1 ");
    BbrReceiver rx;
    Answer(rx);
    ASSERT_TRUE(orx_test::WaitFor([&] { return bbr->IsSending(); }));

    // Four one-packet frames captured 0, 300, 600 and 700 ms from now; nobody acknowledges.
    const int64_t now = tbasic_get_system_time_millis();
    const int64_t offsets[] = {0, 300, 600, 700};
    for (int i = 0; i < 4; ++i) {
        const uint8_t nal[] = {0, 0, 0, 1, static_cast<uint8_t>(i == 0 ? 0x65 : 0x41), 0x88, 0x84, 0x21, 0xA0};
        void *block = RcAllocWithContext(nullptr, ENCODED_FRAME_RESERVE + sizeof nal);
        auto *head = static_cast<CEncodedFrame *>(block);
        std::memset(head, 0, sizeof *head);
        head->m_nTimeStamp = static_cast<uint32_t>(offsets[i] * 90);
        head->m_nLength = sizeof nal;
        head->m_nOffset = ENCODED_FRAME_HEADROOM;
        head->m_pData = static_cast<uint8_t *>(block) + sizeof(CEncodedFrame);
        head->m_nFrameType = i == 0 ? 1 : 3;
        head->m_nCaptureMs = now + offsets[i];
        std::memcpy(head->m_pData + ENCODED_FRAME_HEADROOM, nal, sizeof nal);
        OnPub([&] {
            CAsyncCtrlMsg msg(CPublisher::MSG_ENCODED_VIDEO, block);
            bbr->OnCtrlMsg(&msg);
        });
    }
    const std::vector<uint16_t> first = Arrivals(rx, 3);
    ASSERT_EQ(first.size(), 3u);
    // The cache now spans 600 ms: the fourth frame waits.
    EXPECT_TRUE(rx.Take(rx.video, 200).empty());
    EXPECT_EQ(bbr->GetBbrCacheCount(), 3u);
    rx.Ack(first[0], 3, {first[0], static_cast<uint16_t>(first[0] + 1), static_cast<uint16_t>(first[0] + 2)});
    const std::vector<uint16_t> last = Arrivals(rx, 1);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0], static_cast<uint16_t>(first[0] + 3));
}

// Through a relay that shapes the path to 4 Mbit/s, 50 ms and 1 % seeded loss, on the real clock:
// every packet arrives, the lost ones by resends.
TEST_F(BbrPublisherTest, ThroughAShapedLossyPathEveryPacketArrives)
{
    TuSetClockSource(m_pOldClock);  // the relay's delays are real
    StartServer();
    StartBbrPublisher(CPublisher::PUBLISH_TO_SERVER);
    ToPub(CodecInfo(CPublisher::CAPTURE_OPEN_LINK, "127.0.0.1", port));
    Expect("conn 1");
    Expect("frame 1 ");
    BbrReceiver rx;
    orxtest::ChildProcess relay({"python3", std::string(ORX_TEST_SUPPORT_DIR) + "/udp_shaping_relay.py", std::to_string(rx.videoPort),
                                 "4000000", "50", "0.01", "7"});
    std::string line;
    ASSERT_TRUE(relay.WaitLine("port ", line, 30000));
    EXPECT_EQ(SendPacedFrames(rx, std::atoi(line.c_str() + 5)).size(), 300u);
    size_t drops = 0;
    while (relay.ReadLine(line, 300))
        if (line.compare(0, 5, "drop ") == 0)
            ++drops;
    EXPECT_GE(drops, 3u) << "the seed loses datagrams 106, 130 and 256";
    const auto resent = bbr->GetResent();
    EXPECT_GE(resent.size(), drops);
}

// The same path made by the kernel: netem on the loopback of a network namespace of its own
// (4 Mbit/s, 50 ms each way, 1 % loss on every datagram, acknowledgements too). The test runs
// itself again inside `unshare -rn` with ORX_BBR_NETEM_CHILD set; skipped, with the reason,
// where the namespace or the netem qdisc cannot be had.
TEST_F(BbrPublisherTest, ThroughANetemPathEveryPacketArrives)
{
    const std::string qdisc = "netem rate 4mbit delay 50ms loss 1%";
    if (!orxtest::InShapedNamespace("ORX_BBR_NETEM_CHILD")) {
        const std::string why = orxtest::ShapedNamespaceUnavailable(qdisc);
        if (!why.empty())
            GTEST_SKIP() << why;
        EXPECT_EQ(0, orxtest::RunThisTestInShapedNamespace(qdisc, "ORX_BBR_NETEM_CHILD", 100));
        return;
    }
    TuSetClockSource(m_pOldClock);  // netem's delays are real
    StartServer();
    StartBbrPublisher(CPublisher::PUBLISH_TO_SERVER);
    ToPub(CodecInfo(CPublisher::CAPTURE_OPEN_LINK, "127.0.0.1", port));
    Expect("conn 1");
    Expect("frame 1 ");
    BbrReceiver rx;
    EXPECT_EQ(SendPacedFrames(rx, rx.videoPort).size(), 300u);
}
