// The RTC source service driven on the test's thread against fake chain members, play-chain
// manager, RTC service and crypto module: the start sequence and its audio-path choice, the
// video path (key-frame wait, play cache announcements), the audio path (NetEq inserts, AAC
// access units, frames), the drop switch and the decryption round trip. RTP packets are made
// here and pushed into the service's own queues; the drain is called by hand.
#include "qvf/plugin/media_source/rtcsrc/rtcsrc_service.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/media_source/rtcsrc/rtcsrc_rtp.h"
#include "splicer/qvf_queue.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_crypto.h"
#include "support/qvf_test_vdecode.h"

using vdectest::CChainPeer;
using vdectest::RecordMsg;
using Bytes = std::vector<uint8_t>;

namespace {

class RecordingNetEq : public INetEqInterface {
public:
    struct Insert {
        RtcsrcNetEqHeader header;
        bool nullPayload;
        Bytes payload;
    };
    int InsertPacket(const RtcsrcNetEqHeader &h, const uint8_t *payload, size_t length) override
    {
        inserts.push_back({h, payload == nullptr, payload ? Bytes(payload, payload + length) : Bytes()});
        last = h.sequenceNumber;
        return 0;
    }
    uint16_t GetLastSequenceNumber() override { return last; }
    std::vector<Insert> inserts;
    uint16_t last = 0;
};

class CDrivenRtcsrc : public CRtcsrcService {
public:
    std::map<std::string, int> config;
    std::vector<int> estimates;  // scripted jitter estimates, one per frame (empty: the real one)
    size_t nextEstimate = 0;

    // Posts and wakes of the service's own queue so far.
    uint64_t Posts() const { return QueuePostCount(); }
    int Deliver(COrxMsg *msg)
    {
        int rc = OnOrxServiceMessage(msg);
        ORX::FreeOrxMsg(msg);
        return rc;
    }

protected:
    int ReadConfigInt(const char *key, int &value) override
    {
        auto it = config.find(key);
        if (it == config.end())
            return -1;
        value = it->second;
        return 0;
    }
    int JitterEstimateMs(uint32_t ts, uint32_t length) override
    {
        if (estimates.empty())
            return CRtcsrcService::JitterEstimateMs(ts, length);
        return estimates[std::min(nextEstimate++, estimates.size() - 1)];
    }
};

Bytes Rtp(uint8_t pt, uint16_t seq, uint32_t ts, bool marker, const Bytes &payload)
{
    Bytes p = {0x80, static_cast<uint8_t>(pt | (marker ? 0x80 : 0)), static_cast<uint8_t>(seq >> 8),
               static_cast<uint8_t>(seq), static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16),
               static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts), 0x11, 0x22, 0x33, 0x44};
    p.reserve(p.size() + payload.size());
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// H.264 single-NAL packets: an IDR I slice, or a P slice.
const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x33, 0xFF, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80,
                    0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0};
const Bytes kP = {0x41, 0x9B, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

class RtcsrcChain {
public:
    explicit RtcsrcChain(short chain)
        : chainId(chain), vdec(15266, chain), adec(15267, chain), vrender(15268, chain), arender(15269, chain),
          requester(15210, chain), manager(15264, 1), rtc(15286, 1), crypto(15289, 1), clock(0)
    {
        orx_test::TestNode();
        clock.SetTickMs(7000000);
        previousClock = TuSetClockSource(&clock);
        svc = new CDrivenRtcsrc();
        svc->SetTaskType(QVF_RTCSRC_TASK_TYPE);
        svc->SetTaskID(chain);
        svc->m_addrVideoDecoder = vdec.Addr();
        svc->m_addrAudioDecoder = adec.Addr();
        svc->m_addrVideoRender = vrender.Addr();
        svc->m_addrAudioRender = arender.Addr();
        svc->m_addrRequester = requester.Addr();
        svc->m_addrChainManager = manager.Addr();
    }
    ~RtcsrcChain()
    {
        svc->OnExit();
        delete svc;
        ReleaseFrames();
        TuSetClockSource(previousClock);
    }
    void Init() { ASSERT_EQ(0, svc->OnInit()); }

    int Session() const { return 500 + chainId; }
    template <class T>
    int Send(const T &rec, const CChainPeer &from)
    {
        COrxMsgAddr a = from.Addr();
        return svc->Deliver(RecordMsg(rec, a.GetTaskType(), a.GetTaskID(), chainId));
    }
    void StartPlay(int crypto = 0, const char *url = "rtc://u:secret@10.0.0.1/room")
    {
        CStartPlayReq req;
        req.m_nServiceSessionID = Session();
        req.m_nPlayType = 8;
        req.m_strUrl = url;
        req.m_nTsType = 1;
        req.m_nAudioEnable = 1;
        req.m_nVideoEnable = 1;
        req.m_nDecryptSessionID = crypto;
        ASSERT_EQ(0, Send(req, manager));
    }
    int StreamRsp(uint32_t audioType, uint32_t audioRate, uint32_t videoType = 1, int result = 0, uint32_t aacParam = 0)
    {
        CQvfStartStreamRsp rsp;
        rsp.m_nSessionId = static_cast<uint32_t>(Session());
        rsp.m_nResultCode = result;
        rsp.m_nAudioParam = aacParam;
        rsp.m_rtcStreamParams.m_nAudioType = audioType;
        rsp.m_rtcStreamParams.m_nAudioSample = audioRate;
        rsp.m_rtcStreamParams.m_nAudioPayload = 111;
        rsp.m_rtcStreamParams.m_nVideoType = videoType;
        return Send(rsp, rtc);
    }
    void InitRsp(CChainPeer &from, int result = 0, void *netEq = nullptr)
    {
        CInitMediaRsp rsp;
        rsp.m_nServiceSessionID = Session();
        rsp.m_nResult = result;
        rsp.m_pReserved.m_ptr = netEq;
        Send(rsp, from);
    }
    // Start-play through all four answers, the audio renderer handing over netEq.
    void Started(uint32_t audioType, uint32_t audioRate, void *netEq = nullptr, int crypto = 0, uint32_t videoType = 1,
                 uint32_t aacParam = 0)
    {
        Init();
        StartPlay(crypto);
        ASSERT_EQ(0, StreamRsp(audioType, audioRate, videoType, 0, aacParam));
        for (CChainPeer *p : {&vdec, &vrender, &adec})
            InitRsp(*p);
        InitRsp(arender, 0, netEq);
        ASSERT_EQ(1u, manager.Take<CStartPlayRsp>().size());
        rtc.Clear();
        vdec.Clear();
    }
    void Push(CQvfQueue *queue, uint32_t kind, const Bytes &rtp, uint32_t rtt = 20)
    {
        uint32_t size = 8 + static_cast<uint32_t>(rtp.size());
        auto *block = static_cast<uint8_t *>(RcAllocWithContext(nullptr, 64 + size));
        ASSERT_NE(nullptr, block);
        RtcsrcQueueRecord rec{block + 64, size, kind, Session(), rtt, TuGetTickCount()};
        std::memcpy(block, &rec, sizeof rec);
        uint8_t *pkt = block + 64;
        for (int i = 0; i < 4; ++i) {
            pkt[i] = static_cast<uint8_t>(size >> (24 - 8 * i));
            pkt[4 + i] = static_cast<uint8_t>(kind >> (24 - 8 * i));
        }
        std::memcpy(pkt + 8, rtp.data(), rtp.size());
        ASSERT_TRUE(queue->TryEnqueue(block));
    }
    void Video(uint16_t seq, uint32_t ts, const Bytes &nal) { Push(svc->GetVideoQueue(), 4738, Rtp(96, seq, ts, true, nal)); }
    void Audio(uint16_t seq, uint32_t ts, const Bytes &payload, uint8_t pt = 111)
    {
        Push(svc->GetAudioQueue(), 4739, Rtp(pt, seq, ts, false, payload));
    }
    // The video frames that reached the decoder, their buffers given back.
    std::vector<CRawVideoFrameHead> VideoFrames(std::vector<Bytes> *payloads = nullptr)
    {
        std::vector<CRawVideoFrameHead> out;
        for (auto &m : vdec.Take<CRawVideoFrameMsg>()) {
            auto *head = CRawVideoFrameHead::Of(m.m_pFrame.m_ptr);
            out.push_back(*head);
            if (payloads) {
                uint8_t *p = CRawVideoFrameHead::Payload(m.m_pFrame.m_ptr);
                payloads->emplace_back(p, p + head->nSize);
            }
            ReleaseRawVideoFrame(m.m_pFrame.m_ptr);
        }
        return out;
    }
    // The audio frames that reached the decoder (payload bytes and time stamps), released.
    std::vector<std::pair<Bytes, uint64_t>> AudioFrames()
    {
        std::vector<std::pair<Bytes, uint64_t>> out;
        for (auto &m : adec.Take<CRawAudioFrameMsg>()) {
            auto *f = static_cast<CAudioFrame *>(m.m_pFrame.m_ptr);
            out.emplace_back(Bytes(f->m_pData, f->m_pData + f->m_nDataLen), f->m_ullTimeStamp);
            f->Release();
        }
        return out;
    }
    void ReleaseFrames()
    {
        VideoFrames();
        AudioFrames();
    }

    short chainId;
    CChainPeer vdec, adec, vrender, arender, requester, manager, rtc, crypto;
    CManualClockSource clock;
    ITuClockSource *previousClock = nullptr;
    CDrivenRtcsrc *svc = nullptr;
};

}  // namespace

TEST(RtcsrcHelpers, AudioPathMediaHeadAndMobileModeTables)
{
    struct Audio {
        uint32_t type, rate;
        bool netEq;
        int payload;
    } audio[] = {
        {1, 16000, false, 111}, {2, 8000, true, 8},    {2, 16000, false, 8},   {3, 8000, true, 0},
        {12, 16000, true, 111}, {12, 48000, true, 111}, {12, 8000, false, 111}, {5, 8000, false, 111},
    };
    for (const Audio &a : audio) {
        RtcsrcAudioChoice c = RtcsrcChooseAudioPath(a.type, a.rate, 111);
        EXPECT_EQ(a.netEq, c.netEq) << a.type << "/" << a.rate;
        EXPECT_EQ(a.payload, c.payloadType) << a.type << "/" << a.rate;
    }
    EXPECT_EQ(88u, RtcsrcMediaHead(6));
    for (uint32_t t : {1u, 2u, 5u, 18u})
        EXPECT_EQ(40u, RtcsrcMediaHead(t));
    EXPECT_TRUE(RtcsrcIsMobileUrl("rtc://h/x?GzrType=2337&a=1"));
    EXPECT_FALSE(RtcsrcIsMobileUrl("rtc://h/x?GzrType=5"));
    EXPECT_TRUE(RtcsrcIsMobileUrl("rtc://h/x"));
}

TEST(RtcsrcHelpers, AacAccessUnitsAreCountedPerRfc3640AndBoundedByThePayload)
{
    // SizeLength 13, IndexLength 3, IndexDeltaLength 3: 16 bits per AU header.
    auto packet = [](std::vector<uint16_t> sizes, uint16_t bitsOverride = 0) {
        Bytes p;
        uint16_t bits = bitsOverride ? bitsOverride : static_cast<uint16_t>(16 * sizes.size());
        p.push_back(static_cast<uint8_t>(bits >> 8));
        p.push_back(static_cast<uint8_t>(bits));
        for (uint16_t s : sizes) {
            uint16_t h = static_cast<uint16_t>(s << 3);
            p.push_back(static_cast<uint8_t>(h >> 8));
            p.push_back(static_cast<uint8_t>(h));
        }
        for (size_t i = 0; i < sizes.size(); ++i)
            p.insert(p.end(), sizes[i], static_cast<uint8_t>(0x10 + i));
        return p;
    };
    std::vector<RtcsrcAuSpan> aus;
    Bytes one = packet({7});
    ASSERT_EQ(RTCSRC_AU_OK, RtcsrcSplitAacAus(one.data(), one.size(), 13, 3, 3, aus));
    ASSERT_EQ(1u, aus.size());
    EXPECT_EQ(4u, aus[0].offset);
    EXPECT_EQ(7u, aus[0].size);
    // Six AUs (96 bits, a 14-byte section): all six, back to back.
    Bytes six = packet({3, 4, 5, 6, 7, 8});
    ASSERT_EQ(RTCSRC_AU_OK, RtcsrcSplitAacAus(six.data(), six.size(), 13, 3, 3, aus));
    ASSERT_EQ(6u, aus.size());
    EXPECT_EQ(14u, aus[0].offset);
    EXPECT_EQ(14u + 3 + 4 + 5 + 6 + 7, aus[5].offset);
    // A forged section length longer than the packet, and fewer bits than one header.
    Bytes forged = packet({7}, 0xFFF0);
    EXPECT_EQ(RTCSRC_AU_SECTION_TOO_LONG, RtcsrcSplitAacAus(forged.data(), forged.size(), 13, 3, 3, aus));
    Bytes thin = packet({7}, 8);
    EXPECT_EQ(RTCSRC_AU_NO_HEADERS, RtcsrcSplitAacAus(thin.data(), thin.size(), 13, 3, 3, aus));
    // An AU larger than what is left is not handed on.
    Bytes cut = packet({7});
    cut.resize(cut.size() - 1);
    ASSERT_EQ(RTCSRC_AU_OK, RtcsrcSplitAacAus(cut.data(), cut.size(), 13, 3, 3, aus));
    EXPECT_TRUE(aus.empty());
    // RTP header with the extension bit and one word: 20 bytes.
    Bytes ext = Rtp(97, 1, 2, false, {0xBE, 0xDE, 0x00, 0x01, 1, 2, 3, 4, 9});
    ext[0] |= 0x10;
    RtcsrcRtpInfo info;
    ASSERT_TRUE(RtcsrcReadRtp(ext.data(), ext.size(), info));
    EXPECT_EQ(20u, info.headerLength);
    ext.resize(18);
    EXPECT_FALSE(RtcsrcReadRtp(ext.data(), ext.size(), info));
}

TEST(RtcsrcService, StartAsksForTheStreamThenInitialisesTheChainAndAnswersOnce)
{
    RtcsrcChain ch(1);
    ch.Init();
    orxtest::LogCapture log;
    COrxLogGate *gate = OrxLogGateGet();
    int grade = gate ? gate->GetGrade(ORX_LOG_RUN) : 0;
    if (gate)
        gate->SetGrade(ORX_LOG_RUN, LOG_GRADE_INFO);
    ch.StartPlay();
    if (gate)
        gate->SetGrade(ORX_LOG_RUN, grade);
    // The start line names the stream without its credentials.
    EXPECT_NE(std::string::npos, log.Lines().find("Recv CStartPlayReq"));
    EXPECT_EQ(std::string::npos, log.Lines().find("secret"));
    auto reqs = ch.rtc.Take<CQvfStartStreamReq>();
    ASSERT_EQ(1u, reqs.size());
    EXPECT_EQ(ch.Session(), reqs[0].m_nSessionId);
    EXPECT_EQ(ch.svc->GetAudioQueue(), reqs[0].m_pAudioQueue.m_ptr);
    EXPECT_EQ(ch.svc->GetVideoQueue(), reqs[0].m_pVideoQueue.m_ptr);
    EXPECT_EQ(1000, reqs[0].m_rtcStreamParams.m_nVideoMaxDelay);
    EXPECT_EQ(3u, reqs[0].m_nAvMode);
    EXPECT_EQ(1u, reqs[0].m_nTsType);
    EXPECT_TRUE(ch.manager.Take<CStartPlayRsp>().empty());

    ASSERT_EQ(0, ch.StreamRsp(12, 0));
    EXPECT_TRUE(ch.svc->IsNetEq());  // Opus, rate 0 -> 16000
    for (CChainPeer *p : {&ch.vdec, &ch.vrender, &ch.adec, &ch.arender}) {
        auto init = p->Take<CInitMediaReq>();
        ASSERT_EQ(1u, init.size());
        EXPECT_EQ(16000, init[0].m_nAudioSampleRate);
        EXPECT_EQ(90000, init[0].m_nVideoSampleRate);
        EXPECT_EQ(ch.Session(), init[0].m_nServiceSessionID);
    }
    ch.InitRsp(ch.vdec);
    ch.InitRsp(ch.vrender, -1);  // a failed answer still counts
    ch.InitRsp(ch.adec);
    EXPECT_TRUE(ch.manager.Take<CStartPlayRsp>().empty());
    ch.InitRsp(ch.arender);
    auto rsp = ch.manager.Take<CStartPlayRsp>();
    ASSERT_EQ(1u, rsp.size());
    EXPECT_EQ(0, rsp[0].m_nCode);
    EXPECT_EQ("all module return response", std::string(rsp[0].m_strResult.c_str()));
    ch.InitRsp(ch.arender);  // a fifth changes nothing
    EXPECT_TRUE(ch.manager.Take<CStartPlayRsp>().empty());

    // The same service starts again with the same queues.
    ch.StartPlay();
    reqs = ch.rtc.Take<CQvfStartStreamReq>();
    ASSERT_EQ(1u, reqs.size());
    EXPECT_EQ(ch.svc->GetAudioQueue(), reqs[0].m_pAudioQueue.m_ptr);
}

TEST(RtcsrcService, AudioPathFollowsTheAnswersCodecAndRate)
{
    struct Case {
        uint32_t type, rate;
        bool netEq;
        int payload;
    } cases[] = {{1, 44100, false, 111}, {2, 8000, true, 8}, {2, 16000, false, 8}, {2, 0, true, 8},
                 {12, 48000, true, 111}, {12, 8000, false, 111}};
    short chain = 10;
    for (const Case &c : cases) {
        RtcsrcChain ch(chain++);
        ch.Init();
        ch.StartPlay();
        ASSERT_EQ(0, ch.StreamRsp(c.type, c.rate));
        EXPECT_EQ(c.netEq, ch.svc->IsNetEq()) << c.type << "/" << c.rate;
        auto init = ch.adec.Take<CInitMediaReq>();
        ASSERT_EQ(1u, init.size());
        EXPECT_EQ(c.payload, init[0].m_nAudioPayloadType);
    }
}

TEST(RtcsrcService, FailedStreamStartAnswersTheChainOnceWithMinusOne)
{
    {
        RtcsrcChain ch(20);
        ch.Init();
        ch.StartPlay();
        EXPECT_EQ(-1, ch.StreamRsp(12, 16000, 1, 5));
        auto rsp = ch.manager.Take<CStartPlayRsp>();
        ASSERT_EQ(1u, rsp.size());
        EXPECT_EQ(-1, rsp[0].m_nCode);
        EXPECT_TRUE(ch.vdec.Take<CInitMediaReq>().empty());
    }
    {
        // A second failed answer owes nothing more.
        RtcsrcChain ch(21);
        ch.Init();
        ch.StartPlay();
        EXPECT_EQ(-1, ch.StreamRsp(12, 16000, 1, 5));
        EXPECT_EQ(-1, ch.StreamRsp(12, 16000, 1, 5));
        EXPECT_EQ(1u, ch.manager.Take<CStartPlayRsp>().size());
    }
}

TEST(RtcsrcService, VideoWaitsForAKeyFrameAskingAtMostOnceASecond)
{
    RtcsrcChain ch(30);
    ch.Started(12, 16000);
    CQvfStreamNotify notify;  // video comes back: the state goes out when the key frame arrives
    notify.m_nSessionId = static_cast<uint32_t>(ch.Session());
    notify.m_nMsgId = 1;
    notify.m_wParam = 1;
    notify.m_lParam = 1;
    ch.Send(notify, ch.rtc);
    auto stat = ch.vdec.Take<CStreamStatNotify>();
    ASSERT_EQ(1u, stat.size());
    EXPECT_EQ(0u, stat[0].m_nVideoStat);

    uint32_t ts = 90000;
    for (uint16_t seq = 1; seq <= 3; ++seq, ts += 3000) {
        ch.Video(seq, ts, kP);
        ch.svc->DrainOnce();
        ch.clock.AdvanceMs(33);
    }
    auto ctrl = ch.rtc.Take<CQvfStreamCtrlReq>();
    ASSERT_EQ(1u, ctrl.size());
    EXPECT_EQ(1, ctrl[0].m_nCtrlId);
    EXPECT_TRUE(ch.VideoFrames().empty());
    ch.clock.AdvanceMs(1000);
    ch.Video(4, ts, kP);
    ts += 3000;
    ch.svc->DrainOnce();
    EXPECT_EQ(1u, ch.rtc.Take<CQvfStreamCtrlReq>().size());

    ch.Video(5, ts, kIdr);
    ch.Video(6, ts + 3000, kP);
    ch.svc->DrainOnce();
    std::vector<Bytes> payloads;
    auto frames = ch.VideoFrames(&payloads);
    ASSERT_EQ(2u, frames.size());
    EXPECT_EQ(1u, frames[0].nFrameType);
    EXPECT_EQ(3u, frames[1].nFrameType);
    EXPECT_EQ(ts, frames[0].ullTimeStamp);
    EXPECT_EQ(uint32_t(CRawVideoFrameHead::RELEASE_FREE), frames[0].nReleaseKind);
    EXPECT_EQ(kIdr.size() + 4, frames[0].nSize);
    EXPECT_TRUE(ch.rtc.Take<CQvfStreamCtrlReq>().empty());
    stat = ch.vdec.Take<CStreamStatNotify>();
    ASSERT_EQ(1u, stat.size());
    EXPECT_EQ(1u, stat[0].m_nVideoStat);
    EXPECT_FALSE(ch.svc->IsWaitingKeyFrame());
}

TEST(RtcsrcService, PlayCacheIsAnnouncedOnChangesOfFiftyMilliseconds)
{
    struct Step {
        int estimate;
        uint32_t kbits;
        int offset;
        int announced;  // -1 none
    };
    struct Case {
        const char *name;
        uint32_t audioType, rate;
        std::vector<Step> steps;
    } cases[] = {
        {"frames: 37 -> 200 announced, 240 kept, 380 announced, 420 kept, 430 announced",
         1,
         44100,
         {{37, 0, 200, 200}, {240, 0, 240, -1}, {380, 0, 380, 380}, {420, 0, 420, -1}, {430, 0, 430, 430}}},
        {"NetEq: 100 at 1500 kbit stays at 200, at 5200 kbit 300 is announced",
         12,
         16000,
         {{100, 1500, 200, -1}, {100, 5200, 300, 300}}},
    };
    short chain = 40;
    for (const Case &c : cases) {
        RtcsrcChain ch(chain++);
        ch.Started(c.audioType, c.rate);
        ch.svc->estimates.clear();
        uint16_t seq = 1;
        uint32_t ts = 177000;
        bool first = true;
        for (const Step &s : c.steps) {
            ch.svc->estimates = {s.estimate};
            ch.svc->nextEstimate = 0;
            ch.svc->SetLastPeriodKbits(s.kbits);
            ts += 3000;
            ch.clock.AdvanceMs(33);
            ch.Video(seq++, ts, first ? kIdr : kP);
            first = false;
            ch.svc->DrainOnce();
            ASSERT_EQ(1u, ch.VideoFrames().size()) << c.name;
            EXPECT_EQ(s.offset, ch.svc->GetCacheOffset()) << c.name << " " << s.estimate;
            auto resets = ch.arender.Take<CResetStreamReq>();
            if (s.announced < 0) {
                EXPECT_TRUE(resets.empty()) << c.name << " " << s.estimate;
            } else {
                ASSERT_EQ(1u, resets.size()) << c.name << " " << s.estimate;
                EXPECT_EQ(uint32_t(s.announced), resets[0].m_nCacheTime);
                EXPECT_EQ(ts, resets[0].m_nRefTimeStamp);
            }
        }
    }
}

TEST(RtcsrcService, NetEqTakesEveryAudioPacketAndItsSequenceGoesBackToTheQueue)
{
    RtcsrcChain ch(50);
    RecordingNetEq neteq;
    ch.Started(12, 48000, &neteq);
    ch.Audio(100, 960, {1, 2, 3});
    ch.Audio(101, 1920, {});
    ch.svc->DrainOnce();
    ASSERT_EQ(2u, neteq.inserts.size());
    EXPECT_EQ(100, neteq.inserts[0].header.sequenceNumber);
    EXPECT_EQ(960u, neteq.inserts[0].header.timestamp);
    EXPECT_EQ(111, neteq.inserts[0].header.payloadType);
    EXPECT_EQ(12u, neteq.inserts[0].header.headerLength);
    EXPECT_EQ((Bytes{1, 2, 3}), neteq.inserts[0].payload);
    EXPECT_TRUE(neteq.inserts[1].nullPayload);
    EXPECT_EQ(101, ch.svc->GetAudioQueue()->GetValue());
    EXPECT_TRUE(ch.AudioFrames().empty());
}

TEST(RtcsrcService, FramePathSendsOneAudioFramePerAccessUnit)
{
    struct Case {
        const char *name;
        uint32_t type;
        uint32_t aacParam;  // SizeLength, IndexLength, IndexDeltaLength in the low bytes
        Bytes payload;
        std::vector<Bytes> frames;
    } cases[] = {
        {"G.711 at 16 kHz: the payload", 2, 0, {9, 8, 7}, {{9, 8, 7}}},
        {"AAC without widths: behind a 4-byte section", 1, 0, {0, 16, 0, 0, 5, 6}, {{5, 6}}},
        {"AAC, two AUs", 1, (13 << 16) | (3 << 8) | 3, {0, 32, 0, 16, 0, 8, 1, 2, 3}, {{1, 2}, {3}}},
        {"AAC, forged section length: dropped", 1, (13 << 16) | (3 << 8) | 3, {0xFF, 0xF0, 0, 16, 1, 2}, {}},
    };
    short chain = 60;
    for (const Case &c : cases) {
        RtcsrcChain ch(chain++);
        ch.Started(c.type, 16000, nullptr, 0, 1, c.aacParam);
        ASSERT_FALSE(ch.svc->IsNetEq()) << c.name;
        ch.Audio(7, 3200, c.payload);
        ch.svc->DrainOnce();
        auto frames = ch.AudioFrames();
        ASSERT_EQ(c.frames.size(), frames.size()) << c.name;
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(c.frames[i], frames[i].first) << c.name;
            EXPECT_EQ(3200u, frames[i].second) << c.name;
        }
    }
}

TEST(RtcsrcService, DropSwitchEmptiesBothQueuesUntouched)
{
    RtcsrcChain ch(70);
    ch.svc->config["QVF_SOURCE_DROP_STREAM_FLAG"] = 1;
    ch.Started(2, 16000);
    ch.Video(1, 90000, kIdr);
    ch.Audio(1, 160, {1, 2});
    ch.svc->DrainOnce();
    void *element = nullptr;
    EXPECT_FALSE(ch.svc->GetVideoQueue()->TryDequeue(element));
    EXPECT_FALSE(ch.svc->GetAudioQueue()->TryDequeue(element));
    EXPECT_TRUE(ch.VideoFrames().empty());
    EXPECT_TRUE(ch.AudioFrames().empty());
}

// The idle step sleeps until the next media report rather than polling every 10 ms: each push
// into either queue wakes the service's thread, and the step it wakes passes the packet on. A
// queue the RTC service still holds after the source went calls into nothing (the address
// sanitizer sees it).
TEST(RtcsrcService, APushWakesTheIdleStepWhichOtherwiseSleepsUntilTheNextReport)
{
    CQvfQueue *kept = nullptr;
    {
        RtcsrcChain ch(72);
        ch.Started(2, 16000);
        ch.svc->OnIdle();  // the first report goes out now
        EXPECT_EQ(1000u, ch.svc->GetWaitAfterIdle());
        ch.clock.AdvanceMs(400);
        ch.svc->OnIdle();
        EXPECT_EQ(600u, ch.svc->GetWaitAfterIdle());
        const uint64_t posts = ch.svc->Posts();
        ch.Video(1, 90000, kIdr);
        EXPECT_EQ(posts + 1, ch.svc->Posts());
        ch.Audio(1, 160, {1, 2});
        EXPECT_EQ(posts + 2, ch.svc->Posts());
        ch.svc->OnIdle();
        EXPECT_EQ(1u, ch.VideoFrames().size());
        kept = ch.svc->GetVideoQueue();
        kept->Retain();
    }
    auto *block = static_cast<uint8_t *>(RcAllocWithContext(nullptr, 64));
    ASSERT_NE(nullptr, block);
    EXPECT_TRUE(kept->TryEnqueue(block));
    kept->Release();  // the element left goes with it
}

namespace {

// The crypto module's part: answers every request with the data copied behind the head room
// (identity decryption), the user data returned.
void AnswerDecrypts(RtcsrcChain &ch, const std::vector<CCmMsgDecryptReq> &reqs)
{
    for (auto &req : reqs)
        ch.Send(qvftest::IdentityCryptoAnswer<CCmMsgDecryptRsp>(req), ch.crypto);
}

}  // namespace

TEST(RtcsrcService, EncryptedVideoAndAudioMakeTheRoundTripThroughTheCryptoModule)
{
    RtcsrcChain ch(80);
    ch.Started(1, 16000, nullptr, 77, 18, (13 << 16) | (3 << 8) | 3);
    const Bytes unit = {0xE5, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
                        0xF0, 0x01, 0x02, 0x03, 0x04};  // opaque; the top bit marks a key frame
    ch.Video(1, 90000, unit);
    ch.Audio(9, 1600, {0, 16, 0, 16, 4, 5});
    ch.svc->DrainOnce();
    auto reqs = ch.crypto.Take<CCmMsgDecryptReq>();
    ASSERT_EQ(2u, reqs.size());
    EXPECT_EQ(0u, reqs[0].m_nDataKind);
    EXPECT_EQ(12u, reqs[0].m_nHeadRoom);  // also without NetEq: the header is restored
    EXPECT_EQ(6u, reqs[0].m_nDataLen);
    EXPECT_EQ(77u, reqs[0].m_nCryptoSessionID);
    EXPECT_EQ(5u, reqs[1].m_nDataKind);
    EXPECT_EQ(40u, reqs[1].m_nHeadRoom);
    EXPECT_EQ(unit.size() - 1, reqs[1].m_nDataLen);  // the splicer keeps the unit behind its first byte
    EXPECT_EQ(static_cast<uint8_t *>(reqs[1].m_pUserData.m_ptr) + 40, reqs[1].m_pData.m_ptr);
    // On the wire: the crypto module's one request layout.
    for (const CCmMsgDecryptReq &r : reqs) {
        std::string body(QVF_MSG::BinarySize(r), '\0');
        QVF_MSG::EncodeBinary(r, &body[0]);
        EXPECT_EQ(qvftest::CryptoReqImage(r.m_nDataKind, r.m_pData.m_ptr, r.m_nDataLen, 77, r.m_pUserData.m_ptr,
                                          r.m_nHeadRoom, r.m_pfnRelease.m_ptr),
                  body);
    }
    AnswerDecrypts(ch, reqs);
    std::vector<Bytes> payloads;
    auto frames = ch.VideoFrames(&payloads);
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(uint32_t(CRawVideoFrameHead::RELEASE_RC), frames[0].nReleaseKind);
    EXPECT_EQ(90000u, frames[0].ullTimeStamp);
    EXPECT_EQ(1u, frames[0].nFrameType);
    ASSERT_EQ(1u, payloads.size());
    EXPECT_EQ(Bytes(unit.begin() + 1, unit.end()), payloads[0]);
    auto audio = ch.AudioFrames();
    ASSERT_EQ(1u, audio.size());
    EXPECT_EQ((Bytes{4, 5}), audio[0].first);
    EXPECT_EQ(1600u, audio[0].second);
}

TEST(RtcsrcService, StopAnswersTheChainAndTheServerEndsTheStream)
{
    RtcsrcChain ch(90);
    ch.Started(12, 16000);
    CStopPlayReq stop;
    stop.m_nServiceSessionID = ch.Session();
    ch.Send(stop, ch.manager);
    auto rsp = ch.manager.Take<CStopPlayRsp>();
    ASSERT_EQ(1u, rsp.size());
    EXPECT_EQ(-1, rsp[0].m_nBxnSessionID);
    CQvfStreamNotify gone;
    gone.m_nSessionId = static_cast<uint32_t>(ch.Session());
    gone.m_nMsgId = 0;
    ch.Send(gone, ch.rtc);
    EXPECT_EQ(1u, ch.manager.Take<CStopPlayRsp>().size());
}

namespace {

std::vector<Bytes> ReadFramed(const std::string &path)
{
    std::string all = orxtest::ReadFileBytes(path);
    std::vector<Bytes> packets;
    for (size_t pos = 0; pos + 2 <= all.size();) {
        size_t len = (size_t(uint8_t(all[pos])) << 8) | uint8_t(all[pos + 1]);
        if (pos + 2 + len > all.size())
            break;
        packets.emplace_back(all.begin() + pos + 2, all.begin() + pos + 2 + len);
        pos += 2 + len;
    }
    return packets;
}

// A python3 recorder of the RTP datagrams sent to its loopback port.
struct Recorder {
    explicit Recorder(const std::string &file) : path(file)
    {
        std::string script = std::string(ORX_TEST_SPLICER_DIR) + "/rtp_udp_recorder.py";
        pipe = ::popen(("python3 '" + script + "' '" + path + "'").c_str(), "r");
        char line[64] = {0};
        if (pipe && std::fgets(line, sizeof line, pipe))
            port = std::atoi(line);
    }
    std::vector<Bytes> Finish()
    {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd, "END", 3, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        ::close(fd);
        ::pclose(pipe);
        pipe = nullptr;
        return ReadFramed(path);
    }
    ~Recorder()
    {
        if (pipe)
            Finish();
    }
    std::string path;
    FILE *pipe = nullptr;
    int port = 0;
};

}  // namespace

TEST(RtcsrcService, RtpMadeByFfmpegReachesTheDecodersAndTheJitterBuffer)
{
    if (!orxtest::HaveProgram("ffmpeg") || !orxtest::HaveProgram("python3"))
        GTEST_SKIP() << "ffmpeg or python3 missing";
    struct Case {
        const char *name;
        const char *audioArgs;
        uint32_t audioType, rate;
        bool netEq;
    } cases[] = {
        {"H.264 with Opus", "-c:a libopus -ar 48000 -ac 1", 12, 48000, true},
        {"H.264 with AAC as mpeg4-generic", "-c:a aac -ar 16000 -ac 1", 1, 16000, false},
        {"H.264 with PCMA", "-c:a pcm_alaw -ar 8000 -ac 1", 2, 8000, true},
    };
    orxtest::TempDir dir;
    short chain = 100;
    for (const Case &c : cases) {
        Recorder video(dir.Path() + "/v" + std::to_string(chain)), audio(dir.Path() + "/a" + std::to_string(chain));
        ASSERT_GT(video.port, 0);
        ASSERT_GT(audio.port, 0);
        std::string cmd = "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi "
                          "-i sine=frequency=440:sample_rate=48000:duration=1 -map 0:v -c:v libx264 -bf 0 -g 25 "
                          "-pix_fmt yuv420p -pkt_size 1200 -f rtp 'rtp://127.0.0.1:" +
                          std::to_string(video.port) + "?rtcpport=" + std::to_string(video.port) + "' -map 1:a " +
                          c.audioArgs + " -f rtp 'rtp://127.0.0.1:" + std::to_string(audio.port) +
                          "?rtcpport=" + std::to_string(audio.port) + "' > '" + dir.Path() + "/sdp' 2>&1";
        ASSERT_EQ(0, std::system(cmd.c_str())) << c.name;
        std::vector<Bytes> vpackets = video.Finish(), apackets = audio.Finish();
        ASSERT_FALSE(vpackets.empty()) << c.name;
        ASSERT_FALSE(apackets.empty()) << c.name;

        RtcsrcChain ch(chain++);
        RecordingNetEq neteq;
        ch.Started(c.audioType, c.rate, &neteq, 0, 1, (13 << 16) | (3 << 8) | 3);
        EXPECT_EQ(c.netEq, ch.svc->IsNetEq()) << c.name;
        for (const Bytes &p : vpackets) {
            ch.Push(ch.svc->GetVideoQueue(), 4738, p);
            ch.clock.AdvanceMs(2);
            ch.svc->DrainOnce();
        }
        for (const Bytes &p : apackets)
            ch.Push(ch.svc->GetAudioQueue(), 4739, p);
        ch.svc->DrainOnce();

        auto frames = ch.VideoFrames();
        EXPECT_GE(frames.size(), 24u) << c.name;
        ASSERT_FALSE(frames.empty()) << c.name;
        EXPECT_EQ(2u, frames[0].nFrameType) << c.name;  // led by the parameter sets
        EXPECT_TRUE(ch.rtc.Take<CQvfStreamCtrlReq>().empty()) << c.name;
        auto aframes = ch.AudioFrames();
        if (c.netEq) {
            EXPECT_EQ(apackets.size(), neteq.inserts.size()) << c.name;
            EXPECT_TRUE(aframes.empty()) << c.name;
        } else {
            EXPECT_TRUE(neteq.inserts.empty()) << c.name;
            EXPECT_GE(aframes.size(), apackets.size()) << c.name;  // one frame per AU
            for (auto &f : aframes)
                EXPECT_FALSE(f.first.empty()) << c.name;
        }
    }
}
