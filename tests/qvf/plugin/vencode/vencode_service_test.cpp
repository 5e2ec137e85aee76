// CVideoEncService at (15262, chain) driven on the test's thread with a fake chain manager at
// (15258, chain), a fake crypto module at (15289, 1), subscribers that keep the blocks posted to
// them and the common library's clock moved by hand: the codec settings as one table, pictures
// resized to the target with the size told to the chain, QoS changes, the byte budget, sync
// points, parking while the pool is held, the reset of a silent encoder, the posted frames read
// by ffprobe, snapshots, and the round trip through the crypto module.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/vencode/vencode_service.h"
#include "qvf/plugin/vencode/vencode_test_util.h"
#include "qvf/plugin/vencode/video_encoder/ffmpeg_encoder.h"
#include "qvf/rtc_common/encoded_frame.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_tasks.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_chain.h"
#include "orx/dispatcher/dispatcher_center.h"

using qvftest::CChainPeer;
using venctest::MakeFrame;

namespace {

const short kChainType = 15258;

// A task that keeps the control messages of one type posted to it (their data is the test's).
class CKeeper : public IOrxTask {
public:
    explicit CKeeper(uint32_t type) : m_type(type) {}
    int PostOrxMessage(CAsyncCtrlMsg *msg, bool append) override
    {
        if (refuse || msg->GetMsgType() != m_type || !append)
            return -1;
        std::lock_guard<std::mutex> g(mutex);
        data.push_back(msg->GetData());
        return 0;
    }
    int SetTimer(COrxServiceTimerHandler *, unsigned int, bool) override { return 0; }
    int CancelTimer(COrxServiceTimerHandler *) override { return 0; }
    void ResetTimerInterval(COrxServiceTimerHandler *, unsigned int) override {}

    std::mutex mutex;
    std::vector<void *> data;
    bool refuse = false;

private:
    uint32_t m_type;
};

// A subscriber of 45325. By default it copies each frame (head, headroom and payload) and
// releases the block at once, as a publisher that keeps up; with copy off it keeps the blocks.
class CSubscriber : public IOrxTask {
public:
    ~CSubscriber() override { ReleaseAll(); }
    int PostOrxMessage(CAsyncCtrlMsg *msg, bool append) override
    {
        if (refuse || msg->GetMsgType() != CVideoEncService::MSG_ENCODED_VIDEO || !append)
            return -1;
        std::lock_guard<std::mutex> g(mutex);
        void *block = msg->GetData();
        if (!copy) {
            data.push_back(block);
            return 0;
        }
        const auto *h = static_cast<const CEncodedFrame *>(block);
        copies.push_back({block, std::string(static_cast<const char *>(block), ENCODED_FRAME_RESERVE + h->m_nLength)});
        RcRelease(block);
        return 0;
    }
    int SetTimer(COrxServiceTimerHandler *, unsigned int, bool) override { return 0; }
    int CancelTimer(COrxServiceTimerHandler *) override { return 0; }
    void ResetTimerInterval(COrxServiceTimerHandler *, unsigned int) override {}

    void ReleaseAll()
    {
        for (void *b : data)
            RcRelease(b);
        data.clear();
    }
    size_t Count() const { return copy ? copies.size() : data.size(); }
    const CEncodedFrame &Head(size_t i) const
    {
        return *reinterpret_cast<const CEncodedFrame *>(copy ? copies[i].bytes.data() : data[i]);
    }
    std::string Payload(size_t i) const
    {
        const char *base = copy ? copies[i].bytes.data() : static_cast<const char *>(data[i]);
        return std::string(base + ENCODED_FRAME_RESERVE, Head(i).m_nLength);
    }
    std::string AnnexB() const
    {
        std::string all;
        for (size_t i = 0; i < Count(); ++i)
            all += Payload(i);
        return all;
    }

    struct Copy {
        void *block;
        std::string bytes;
    };
    std::mutex mutex;
    bool copy = true;
    bool refuse = false;
    std::vector<void *> data;
    std::vector<Copy> copies;
};

// The service with its posts to itself kept for the test to deliver.
class CTestEncService : public CVideoEncService {
public:
    int PostOrxMessage(CAsyncCtrlMsg *msg, bool append) override
    {
        if (msg->GetMsgType() != MSG_BUFFER_RELEASED || append)
            return -1;
        ++bufferReleasedPosts;
        return 0;
    }
    std::atomic<int> bufferReleasedPosts{0};
};

// One capture chain around a service without a thread: the test is its thread.
class EncodeChain {
public:
    explicit EncodeChain(short type = CVideoEncService::TASK_TYPE_PUBLISH, short chain = 2)
        : chainId(chain), manager(kChainType, chain), crypto(15289, 1), snapshots(CVideoEncService::MSG_SNAPSHOT_RESULT)
    {
        m_prevClock = TuSetClockSource(&clock);
        clock.SetTickMs(500000);
        orx_test::TestNode();
        svc = new CTestEncService;
        svc->SetTaskType(type);
        svc->SetTaskID(chain);
        for (CSubscriber &s : subs)
            svc->AddSubscriber(&s);
        svc->SetCaptureServiceChainMgr(&snapshots);
    }
    ~EncodeChain()
    {
        svc->OnExit();
        delete svc;
        for (void *rec : snapshots.data)
            delete static_cast<CSnapShotRsp *>(rec);
        TuSetClockSource(m_prevClock);
    }

    template <class T>
    int Send(const T &rec, short srcType = kChainType, short srcId = 0)
    {
        COrxMsg *msg = qvftest::ChainRecordMsg(rec, srcType, srcId ? srcId : chainId, svc->GetTaskType(), chainId);
        const int rc = svc->OnOrxServiceMessage(msg);
        ORX::FreeOrxMsg(msg);
        return rc;
    }
    static CSetMediaCodecInfoReq Req(int w, int h, int codec = 1, int bitRate = 512000, int fps = 25)
    {
        CSetMediaCodecInfoReq req;
        req.m_stSettings.m_nFrameRate = 25;
        req.m_stLayer.m_nBitRate = bitRate;
        req.m_stLayer.m_nWidth = w;
        req.m_stLayer.m_nHeight = h;
        req.m_stLayer.m_nFrameRate = fps;
        req.m_stLayer.m_nLayerParam5 = codec;
        req.m_stLayer.m_nGopNum = 25;
        req.m_stLayer.m_nLayerParam9 = PIC_NV12;
        return req;
    }
    // Codec settings; returns the answers the manager got.
    std::vector<CSetMediaCodecInfoRsp> Settings(const CSetMediaCodecInfoReq &req)
    {
        lastResult = Send(req);
        return manager.Take<CSetMediaCodecInfoRsp>();
    }
    // A captured picture posted as the capture service does; the test keeps a reference when
    // keep is set.
    CYUVFrame *Frame(int w, int h, int type = PIC_NV12, bool keep = false, int keepSize = 0)
    {
        CYUVFrame *f = MakeFrame(w, h, type, captureMs, frameNo++);
        f->m_nKeepSize = keepSize;
        if (keep)
            f->Retain();
        Deliver(f);
        return keep ? f : nullptr;
    }
    void Deliver(CYUVFrame *f)
    {
        CAsyncCtrlMsg msg(CVideoEncService::MSG_FRAME, f);
        EXPECT_EQ(svc->OnCtrlMsg(&msg), 0);
    }
    // n pictures at 25 fps on both clocks.
    void Frames(int n, int w, int h, int type = PIC_NV12)
    {
        for (int i = 0; i < n; ++i) {
            Frame(w, h, type);
            Advance(40);
        }
    }
    void Advance(int ms)
    {
        clock.AdvanceMs(ms);
        captureMs += static_cast<uint64_t>(ms);
    }
    CFFMpegEncoder *Encoder() const { return dynamic_cast<CFFMpegEncoder *>(svc->GetEncoder()); }

    CManualClockSource clock;
    short chainId;
    CChainPeer manager, crypto;
    CSubscriber subs[2];
    CKeeper snapshots;
    CTestEncService *svc = nullptr;
    int lastResult = 0;
    uint64_t captureMs = 1000;
    int frameNo = 0;

private:
    ITuClockSource *m_prevClock;
};

std::string Text(const COrxString &s) { return std::string(s.c_str()); }

TEST(VideoEncService, CodecSettingsAsOneTable)
{
    orxtest::LogCapture log(LOG_GRADE_INFO);
    EncodeChain ch;
    struct Step {
        const char *name;
        CSetMediaCodecInfoReq req;
        bool newEncoder;
        int result;
        const char *encoder;
        const char *logLine;
    };
    CSetMediaCodecInfoReq h264 = EncodeChain::Req(640, 360);
    CSetMediaCodecInfoReq sameButSession = h264;
    sameButSession.m_nEncryptSessionID = 9;
    sameButSession.m_stLayer.m_nLayerParam11 = 1;
    CSetMediaCodecInfoReq hevc = EncodeChain::Req(640, 360, 10);
    CSetMediaCodecInfoReq noSize = EncodeChain::Req(0, 0);
    const Step steps[] = {
        {"H.264 with hardware allowed", h264, true, 0, "libx264", "Open encoder libx264 success"},
        {"the same block", h264, false, 0, "libx264", "do not need reset encoder"},
        {"only session and stream id differ", sameButSession, false, 0, "libx264", "do not need reset encoder"},
        {"HEVC", hevc, true, 0, "libx265", "Open encoder libx265 success"},
        {"no size", noSize, true, -1, nullptr, "[15262:2]Init video Encoder Fail."},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        log.Take();
        const auto answers = ch.Settings(s.req);
        ASSERT_EQ(answers.size(), 1u);
        const CSetMediaCodecInfoRsp &rsp = answers[0];
        EXPECT_EQ(rsp.m_nResultCode, s.result);
        EXPECT_EQ(Text(rsp.m_strResultDsc), s.result == 0 ? "Init Media Success." : "Init Media Fail.");
        EXPECT_EQ(rsp.m_nPicType, 4u);
        EXPECT_EQ(rsp.m_nHardwareEncoder, 1u);  // hardware is allowed after every reset
        // NVENC failed to open on the way to the software encoder.
        EXPECT_EQ(rsp.m_bHardwareOpenFailed, s.result == 0);
        EXPECT_EQ(ch.lastResult, s.result);
        EXPECT_TRUE(ch.svc->IsInitialised());
        if (s.encoder) {
            ASSERT_NE(ch.Encoder(), nullptr);
            EXPECT_EQ(ch.Encoder()->GetEncoderName(), s.encoder);
        } else {
            EXPECT_EQ(ch.svc->GetEncoder(), nullptr);
        }
        const std::string lines = log.Lines();
        EXPECT_EQ(lines.find("InitVideoEnc:") != std::string::npos, s.newEncoder);
        EXPECT_NE(lines.find(s.logLine), std::string::npos);
        EXPECT_EQ(ch.svc->GetParams().nHeaderReserve, static_cast<int>(ENCODED_FRAME_RESERVE));
    }
    // The kept encoder took the new session and stream id.
    EXPECT_EQ(ch.svc->GetEncryptSession(), 0u);
    EXPECT_EQ(ch.svc->GetStreamId(), 0);
    ch.Settings(h264);
    ch.Settings(sameButSession);
    EXPECT_EQ(ch.svc->GetEncryptSession(), 9u);
    EXPECT_EQ(ch.svc->GetStreamId(), 1);
}

TEST(VideoEncService, PicturesAreResizedToTheTargetAndTheSizeIsTold)
{
    struct Case {
        const char *name;
        int targetW, targetH, srcW, srcH, type, keep;
        uint32_t encW, encH;
    };
    const Case cases[] = {
        {"landscape down to the long side", 640, 480, 1280, 720, PIC_NV12, 0, 640, 352},
        {"portrait within the long side", 1280, 720, 720, 1280, PIC_I420, 0, 720, 1280},
        {"portrait down", 640, 360, 720, 1280, PIC_NV21, 0, 352, 640},
        {"keep flag", 640, 480, 1280, 720, PIC_NV12, 1, 1280, 720},
    };
    orxtest::TempDir dir("vencsvc");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EncodeChain ch;
        ASSERT_EQ(ch.Settings(EncodeChain::Req(c.targetW, c.targetH)).size(), 1u);
        for (int i = 0; i < 3; ++i) {
            ch.Frame(c.srcW, c.srcH, c.type, false, c.keep);
            ch.Advance(40);
        }
        const auto sizes = ch.manager.Take<CVideoEncodeSizeNotify>();
        ASSERT_EQ(sizes.size(), 1u);  // the size changed once
        EXPECT_EQ(sizes[0].m_nWidth, c.encW);
        EXPECT_EQ(sizes[0].m_nHeight, c.encH);
        EXPECT_EQ(ch.svc->GetParams().nWidth, static_cast<int>(c.encW));
        EXPECT_EQ(ch.svc->GetParams().nRawPicType, c.type);
        const auto answers = ch.manager.Take<CSetMediaCodecInfoRsp>();
        ASSERT_EQ(answers.size(), 1u);  // the reset's open
        EXPECT_EQ(answers[0].m_nPicType, static_cast<uint32_t>(c.type));
        ASSERT_EQ(ch.subs[0].Count(), 3u);
        const std::string path = dir / "out.h264";
        venctest::WriteFile(path, ch.subs[0].AnnexB());
        const venctest::Probe probe = venctest::ProbeStream(path, "h264");
        EXPECT_EQ(probe.width, static_cast<int>(c.encW));
        EXPECT_EQ(probe.height, static_cast<int>(c.encH));
        EXPECT_EQ(probe.frames.size(), 3u);
        // The same settings again keep the encoder at the size the pictures gave it.
        CVideoEncBase *encoder = ch.svc->GetEncoder();
        const auto again = ch.Settings(EncodeChain::Req(c.targetW, c.targetH));
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].m_nPicType, static_cast<uint32_t>(c.type));
        EXPECT_EQ(ch.svc->GetEncoder(), encoder);
        EXPECT_EQ(ch.svc->GetParams().nWidth, static_cast<int>(c.encW));
        ch.Frames(1, c.srcW, c.srcH, c.type);
        EXPECT_EQ(ch.svc->GetEncoder(), encoder);
        EXPECT_EQ(ch.Encoder()->GetFrameCounter(), 4);  // the same encoder went on
        EXPECT_EQ(ch.subs[0].Count(), 4u);
        EXPECT_TRUE(ch.manager.Take<CVideoEncodeSizeNotify>().empty());
    }
}

TEST(VideoEncService, QosChangesRateNowAndSizeAtTheNextPicture)
{
    orxtest::LogCapture log(LOG_GRADE_INFO);
    EncodeChain ch;
    ch.Settings(EncodeChain::Req(1280, 720));
    ch.Frames(2, 1280, 720);
    ch.manager.Clear();
    CVideoEncBase *before = ch.svc->GetEncoder();

    CQosStreamAdapt qos;
    qos.m_nFrameRate = 15;
    qos.m_nBitRate = 300000;
    qos.m_nGopNum = 30;
    qos.m_nMode = 1;
    EXPECT_EQ(ch.Send(qos), 0);
    // Same ratio: the encoder re-opens at once with the new rate and GOP.
    EXPECT_EQ(ch.svc->GetEncoder(), before);
    EXPECT_EQ(ch.Encoder()->GetParams().nBitRate, 300000);
    EXPECT_EQ(ch.Encoder()->GetContext()->gop_size, 31);
    EXPECT_EQ(ch.svc->GetParams().nFrameRate, 15);
    EXPECT_EQ(ch.svc->GetLimiter().GetOutputFps(), 15);
    EXPECT_EQ(ch.manager.Take<CSetMediaCodecInfoRsp>().size(), 1u);

    // Ratio 2: nothing changes until the next picture, which resets at half size.
    qos.m_nMode = 2;
    EXPECT_EQ(ch.Send(qos), 0);
    EXPECT_EQ(ch.svc->GetParams().nWidth, 1280);
    ch.Frames(1, 1280, 720);
    EXPECT_EQ(ch.svc->GetParams().nWidth, 640);
    EXPECT_EQ(ch.svc->GetParams().nHeight, 360);
    EXPECT_EQ(ch.svc->GetSizeRatio(), 2u);
    EXPECT_NE(log.Lines().find("Reset Encoder Success, Size:1280*720"), std::string::npos);

    // A rate of 0 stops the limiter and leaves the encoder's rate; the low-bandwidth flag keeps
    // only key frames.
    qos.m_nFrameRate = 0;
    qos.m_nLowBandwidth = 1;
    EXPECT_EQ(ch.Send(qos), 0);
    EXPECT_EQ(ch.svc->GetParams().nFrameRate, 15);
    EXPECT_FALSE(ch.svc->GetLimiter().IsActive());
    EXPECT_TRUE(ch.svc->IsKeyFramesOnly());
    EXPECT_TRUE(ch.svc->IsFrameAcceptable(true));
    EXPECT_FALSE(ch.svc->IsFrameAcceptable(false));

    // The recording encoder takes no QoS change.
    EncodeChain rec(CVideoEncService::TASK_TYPE_RECORD, 3);
    rec.Settings(EncodeChain::Req(640, 360));
    qos.m_nFrameRate = 5;
    EXPECT_EQ(rec.Send(qos), 0);
    EXPECT_EQ(rec.svc->GetParams().nFrameRate, 25);
    EXPECT_FALSE(rec.svc->IsKeyFramesOnly());
    EXPECT_EQ(rec.manager.Take<CSetMediaCodecInfoRsp>().size(), 0u);
}

TEST(VideoEncService, CaptureRateIsThinnedToTheEncodeRate)
{
    EncodeChain ch;
    CSetMediaCodecInfoReq req = EncodeChain::Req(320, 180, 1, 512000, 15);
    ch.Settings(req);
    ch.Frames(25, 320, 180);  // one second at 25: output + 1 pass
    EXPECT_EQ(ch.subs[0].Count(), 16u);
}

// The output gate on its own: a second's budget of bit rate / 4 + 3000 bytes, drops until the
// forced key frame, and the two ways around it.
TEST(VideoEncService, ByteBudgetDropsUntilTheForcedKeyFrame)
{
    struct Case {
        const char *name;
        int fps;
        int property7;
        bool drops;
    };
    const Case cases[] = {
        {"over budget", 25, 0, true},
        {"property 7", 25, 1, false},
        {"5 fps", 5, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EncodeChain ch;
        ch.Settings(EncodeChain::Req(320, 180, 1, 512000, c.fps));
        tbasic_set_system_property(CVideoEncService::PROP_IGNORE_BUDGET, c.property7);
        auto frame = [&](unsigned bytes, bool key) {
            ch.svc->UpdateBitrate(bytes, key);
            return ch.svc->IsFrameAcceptable(key);
        };
        EXPECT_TRUE(frame(30000, true));
        // Within a second of the key frame nothing is dropped, whatever the bytes.
        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE(frame(30000, false));
        ch.Advance(1100);
        // A new window: 131000 bytes pass, the frame past them is the first over budget.
        std::vector<bool> posted;
        for (int i = 0; i < 8; ++i)
            posted.push_back(frame(20000, false));
        EXPECT_EQ(posted, (std::vector<bool>{true, true, true, true, true, true, true, !c.drops}));
        EXPECT_EQ(ch.svc->IsWaitingForKeyFrame(), c.drops);
        ch.Advance(1000);
        EXPECT_EQ(frame(100, false), !c.drops);  // a new window, still waiting
        EXPECT_TRUE(frame(40000, true));
        EXPECT_FALSE(ch.svc->IsWaitingForKeyFrame());
        EXPECT_TRUE(frame(100, false));
        tbasic_set_system_property(CVideoEncService::PROP_IGNORE_BUDGET, 0);
    }
}

TEST(VideoEncService, OverrunAsksTheEncoderForAKeyFrameWithTheNextPicture)
{
    EncodeChain ch;
    CSetMediaCodecInfoReq req = EncodeChain::Req(320, 180);
    req.m_stLayer.m_nGopNum = 250;
    ch.Settings(req);
    ch.Frames(1, 320, 180);
    ASSERT_EQ(ch.subs[0].Count(), 1u);
    ch.Advance(1100);
    // A window overran more than a second after the key frame: dropped, key frame asked for.
    ch.svc->UpdateBitrate(100, false);  // opens the window
    EXPECT_TRUE(ch.svc->IsFrameAcceptable(false));
    ch.svc->UpdateBitrate(200000, false);
    EXPECT_FALSE(ch.svc->IsFrameAcceptable(false));
    // The rest of the window is dropped, every overrunning frame asking again for the key frame
    // (which postpones it); then the output waits for it. It comes 100 ms after the last
    // request, from an encoder re-opened because the first request is over a second old.
    ch.manager.Clear();
    ch.Frames(30, 320, 180);
    ASSERT_GE(ch.subs[0].Count(), 2u);
    EXPECT_EQ(ch.subs[0].Head(1).m_nFrameType, 1);
    EXPECT_EQ(ch.subs[0].Head(1).m_nTimeStamp, (2140u + 1120u) * 90u);
    EXPECT_EQ(ch.manager.Take<CSetMediaCodecInfoRsp>().size(), 1u);  // the re-open's answer
    EXPECT_FALSE(ch.svc->IsWaitingForKeyFrame());
    EXPECT_EQ(ch.subs[0].Count(), 3u);  // and the picture after it
}

TEST(VideoEncService, SyncPointsAreHonouredOncePerKeyFrameOrSecond)
{
    orxtest::LogCapture log(LOG_GRADE_INFO);
    EncodeChain ch;
    CQvfSetSynPoint sync;
    EXPECT_EQ(ch.Send(sync), 0);
    EXPECT_NE(log.Take().find("m_pVideoEncBase is null, syn i frame failed"), std::string::npos);

    CSetMediaCodecInfoReq req = EncodeChain::Req(320, 180);
    req.m_stLayer.m_nGopNum = 250;
    ch.Settings(req);
    ch.Frames(1, 320, 180);  // the reset's encoder; its first frame is a key frame
    log.Take();
    EXPECT_EQ(ch.Send(sync), 0);  // a key frame came out since: at once
    EXPECT_NE(log.Take().find("sync i frame now"), std::string::npos);
    EXPECT_TRUE(ch.Encoder()->IsKeyFramePending());
    ch.Advance(300);
    EXPECT_EQ(ch.Send(sync), 0);  // 300 ms later, no key frame between: ignored
    EXPECT_EQ(log.Take().find("sync i frame now"), std::string::npos);
    ch.Frames(1, 320, 180);  // forced: 300 ms after the request
    ASSERT_EQ(ch.subs[0].Count(), 2u);
    EXPECT_EQ(ch.subs[0].Head(1).m_nFrameType, 1);
    EXPECT_EQ(ch.Send(sync), 0);  // after that key frame: at once again
    EXPECT_NE(log.Take().find("sync i frame now"), std::string::npos);
    ch.Frames(4, 320, 180);
    ASSERT_EQ(ch.subs[0].Count(), 6u);
    EXPECT_EQ(ch.subs[0].Head(4).m_nFrameType, 3);  // 80 ms after the request: not yet
    EXPECT_EQ(ch.subs[0].Head(5).m_nFrameType, 1);
    EXPECT_EQ(ch.Send(sync), 0);  // the key frame came out: at once
    EXPECT_NE(log.Take().find("sync i frame now"), std::string::npos);
    ch.Advance(300);
    EXPECT_EQ(ch.Send(sync), 0);
    EXPECT_EQ(log.Take().find("sync i frame now"), std::string::npos);
    // A second after the last honoured one, with no key frame between: honoured.
    ch.Advance(800);
    EXPECT_EQ(ch.Send(sync), 0);
    EXPECT_NE(log.Take().find("sync i frame now, last sync interval 1100"), std::string::npos);
}

TEST(VideoEncService, NewestPictureWaitsWhileThePoolIsHeld)
{
    EncodeChain ch;
    ch.Settings(EncodeChain::Req(320, 180));
    ch.Frames(1, 320, 180);
    ASSERT_EQ(ch.subs[0].Count(), 1u);
    std::vector<void *> held;
    while (void *b = ch.svc->GetPool()->Allocate(64))
        held.push_back(b);
    ASSERT_EQ(held.size(), 5u);
    CYUVFrame *frames[3];
    for (CYUVFrame *&f : frames) {
        f = ch.Frame(320, 180, PIC_NV12, true);
        ch.Advance(40);
    }
    EXPECT_EQ(frames[0]->GetRetainCount(), 1);  // released unencoded
    EXPECT_EQ(frames[1]->GetRetainCount(), 1);
    EXPECT_EQ(frames[2]->GetRetainCount(), 2);  // parked
    EXPECT_TRUE(ch.svc->HasParkedFrame());
    EXPECT_EQ(ch.subs[0].Count(), 1u);

    RcRelease(held.back());
    held.pop_back();
    EXPECT_EQ(ch.svc->bufferReleasedPosts.load(), 1);
    CAsyncCtrlMsg released(CVideoEncService::MSG_BUFFER_RELEASED, nullptr);
    EXPECT_EQ(ch.svc->OnCtrlMsg(&released), 0);
    EXPECT_FALSE(ch.svc->HasParkedFrame());
    EXPECT_EQ(frames[2]->GetRetainCount(), 1);
    ASSERT_EQ(ch.subs[0].Count(), 2u);
    EXPECT_EQ(ch.subs[0].Head(1).m_nTimeStamp, EncodedFrameTimeStamp(1000 + 40 * 3, 90000));
    for (CYUVFrame *f : frames)
        f->Release();
    for (void *b : held)
        RcRelease(b);
}

TEST(VideoEncService, SilentEncoderIsResetWithTheNextPicture)
{
    orxtest::LogCapture log(LOG_GRADE_INFO);
    EncodeChain ch;
    ch.Settings(EncodeChain::Req(320, 180));
    ch.Frames(2, 320, 180);
    log.Take();
    ch.Advance(3200);
    ch.Frames(1, 320, 180);
    EXPECT_NE(log.Take().find("Reset Encoder Success, Size:320*180, output delay:32"), std::string::npos);
    ch.Advance(2000);
    ch.Frames(1, 320, 180);
    EXPECT_EQ(log.Take().find("Reset Encoder Success"), std::string::npos);
}

// Two seconds through the whole path: every block's head, the stream read by ffprobe.
TEST(VideoEncService, PostedFramesCarryTheirHeadAndReadBack)
{
    struct Case {
        int codec;
        const char *format;
        int streamId;
        short chain;
    };
    orxtest::TempDir dir("vencsvc");
    for (const Case &c : {Case{1, "h264", 0, 2}, Case{10, "hevc", 2, 3}}) {
        SCOPED_TRACE(c.format);
        EncodeChain ch(CVideoEncService::TASK_TYPE_PUBLISH, c.chain);
        CSetMediaCodecInfoReq req = EncodeChain::Req(640, 360, c.codec);
        req.m_stLayer.m_nLayerParam11 = c.streamId;
        ch.Settings(req);
        ch.subs[1].refuse = true;
        const int64_t before = tbasic_get_system_time_millis();
        ch.Frames(50, 640, 360);
        CSubscriber &s = ch.subs[0];
        ASSERT_EQ(s.Count(), 50u);
        EXPECT_EQ(ch.subs[1].Count(), 0u);
        for (size_t i = 0; i < s.Count(); ++i) {
            const CEncodedFrame &h = s.Head(i);
            EXPECT_EQ(h.m_nTimeStamp, (1000u + 40u * i) * 90u);
            EXPECT_EQ(h.m_nOffset, 32u);
            EXPECT_EQ(h.m_nEncrypted, 0u);
            EXPECT_EQ(h.m_pData, static_cast<uint8_t *>(s.copies[i].block) + sizeof(CEncodedFrame));
            EXPECT_EQ(h.m_nFrameType, i % 26 == 0 ? 1 : 3) << i;
            EXPECT_EQ(h.m_nChannelKey, static_cast<uint32_t>(c.streamId + 3 * (c.chain - 1)));
            EXPECT_EQ(h.m_nWeight, 512000);
            EXPECT_GE(h.m_nCaptureMs, before);
        }
        EXPECT_EQ(ch.svc->GetPool()->GetFreeBuffers(), 5);
        const std::string path = dir / (std::string("posted.") + c.format);
        venctest::WriteFile(path, s.AnnexB());
        const venctest::Probe probe = venctest::ProbeStream(path, c.format);
        EXPECT_EQ(probe.width, 640);
        ASSERT_EQ(probe.frames.size(), 50u);
        for (size_t i = 0; i < 50; ++i)
            EXPECT_EQ(probe.frames[i].key, i % 26 == 0) << i;
    }
}

TEST(VideoEncService, SnapshotsAreTakenFromTheNextPicturesOldestFirst)
{
    orxtest::TempDir dir("vencsnap");
    EncodeChain ch;
    ch.Settings(EncodeChain::Req(320, 180));
    CSnapShotReq req;
    req.m_strFileName = (dir / "a.jpg").c_str();
    ch.Send(req);
    req.m_strFileName = (dir / "b.jpg").c_str();
    ch.Send(req);
    req.m_strFileName = (dir / "missing/c.jpg").c_str();
    ch.Send(req);
    EXPECT_EQ(ch.svc->PendingSnapshots(), 3u);
    ch.Frame(640, 360);
    ch.Frame(320, 180, PIC_I420);
    EXPECT_EQ(ch.svc->PendingSnapshots(), 1u);
    ch.Frame(320, 180);
    EXPECT_EQ(ch.svc->PendingSnapshots(), 0u);
    ASSERT_EQ(ch.snapshots.data.size(), 3u);
    const auto *a = static_cast<CSnapShotRsp *>(ch.snapshots.data[0]);
    const auto *b = static_cast<CSnapShotRsp *>(ch.snapshots.data[1]);
    const auto *c = static_cast<CSnapShotRsp *>(ch.snapshots.data[2]);
    EXPECT_EQ(a->m_nResultCode, 0);
    EXPECT_EQ(Text(a->m_strResultDsc), "SnapShot Success");
    EXPECT_EQ(Text(a->m_strFileName), dir / "a.jpg");
    EXPECT_EQ(Text(b->m_strFileName), dir / "b.jpg");
    EXPECT_EQ(c->m_nResultCode, -1);
    EXPECT_EQ(Text(c->m_strResultDsc), "SnapShot Fail");
    const std::string size = orxtest::ShellOutput("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " +
                                                  (dir / "a.jpg"));
    EXPECT_EQ(size.substr(0, 7), "640,360");
    EXPECT_EQ(orxtest::ShellOutput("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " +
                                   (dir / "b.jpg"))
                  .substr(0, 7),
              "320,180");
}

// A pre-encoded picture goes on at the encoder of its stream, and the recorded file's (stream 1,
// the record encoder's) also at the main publish stream, which RTC and the LAN publish; elsewhere
// it is released unencoded. After deactivation nothing goes on.
TEST(VideoEncService, PreEncodedPicturesGoOnAtTheirStreamsOnlyAndNothingAfterDeactivation)
{
    const short publish = CVideoEncService::TASK_TYPE_PUBLISH, record = CVideoEncService::TASK_TYPE_RECORD,
                sub = CVideoEncService::TASK_TYPE_SUBSTREAM;
    const struct {
        short type;
        int32_t encoderStream, frameStream;
        bool passed;
    } rows[] = {{publish, 0, 1, true}, {publish, 0, 0, true},  {publish, 2, 1, false},
                {record, 1, 1, true},  {record, 0, 1, false},  {sub, 2, 1, false}};
    const uint8_t idr[] = {0, 0, 0, 1, 0x65, 0x88, 0x84};
    tbasic_set_system_property(CVideoEncService::PROP_PASS_THROUGH, 1);
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.type) + " at stream " + std::to_string(row.encoderStream) + ", frame of " +
                     std::to_string(row.frameStream));
        EncodeChain ch(row.type);
        CSetMediaCodecInfoReq req = EncodeChain::Req(320, 180);
        req.m_stLayer.m_nLayerParam11 = row.encoderStream;
        ch.Settings(req);
        CYUVFrame *f = MakeFrame(320, 180, PIC_NV12, 1000);
        f->m_bFromFile = true;
        f->m_nAux1 = row.frameStream;
        std::memcpy(f->m_pData, idr, sizeof idr);
        f->m_nDataLen = sizeof idr;
        f->Retain();
        ch.Deliver(f);
        EXPECT_EQ(f->GetRetainCount(), 1);
        f->Release();
        EXPECT_EQ(ch.subs[0].Count(), row.passed ? 1u : 0u);
    }
    tbasic_set_system_property(CVideoEncService::PROP_PASS_THROUGH, 0);

    EncodeChain ch;
    ch.Settings(EncodeChain::Req(320, 180));
    ch.svc->ServiceDeactive();
    CYUVFrame *f = ch.Frame(320, 180, PIC_NV12, true);
    EXPECT_EQ(f->GetRetainCount(), 1);
    f->Release();
    EXPECT_EQ(ch.subs[0].Count(), 0u);
    CAsyncCtrlMsg empty(CVideoEncService::MSG_FRAME, nullptr);
    EXPECT_EQ(ch.svc->OnCtrlMsg(&empty), 0);
}

TEST(VideoEncService, EncryptedSessionsPostWhatTheCryptoModuleAnswers)
{
    orxtest::LogCapture log;
    EncodeChain ch;
    CSetMediaCodecInfoReq req = EncodeChain::Req(320, 180);
    req.m_nEncryptSessionID = 7;
    ch.subs[0].copy = ch.subs[1].copy = false;
    ch.Settings(req);
    ch.Frames(1, 320, 180);
    EXPECT_EQ(ch.subs[0].Count(), 0u);
    auto reqs = ch.crypto.Take<CCmMsgEncryptReq>();
    ASSERT_EQ(reqs.size(), 1u);
    const CCmMsgEncryptReq &r = reqs[0];
    char *plain = static_cast<char *>(r.m_pUserData.m_ptr);
    ASSERT_TRUE(RcIsBlock(plain));
    EXPECT_EQ(r.m_nDataKind, 2u);
    EXPECT_EQ(r.m_pData.m_ptr, plain + ENCODED_FRAME_RESERVE);
    EXPECT_EQ(r.m_nDataLen, reinterpret_cast<CEncodedFrame *>(plain)->m_nLength);
    EXPECT_EQ(r.m_nCryptoSessionID, 7u);
    EXPECT_EQ(r.m_nHeadRoom, static_cast<uint32_t>(ENCODED_FRAME_RESERVE));
    EXPECT_EQ(RcGetRetainCount(plain), 1);  // the request's reference only

    // The answer: a block of the crypto module's own, counted into the pool while it lives.
    const int freeBefore = ch.svc->GetPool()->GetFreeBuffers();
    char *enc = static_cast<char *>(RcAllocWithContext(nullptr, r.m_nHeadRoom + r.m_nDataLen + 16));
    std::memcpy(enc + r.m_nHeadRoom, r.m_pData.m_ptr, r.m_nDataLen);
    CCmMsgEncryptRsp rsp;
    rsp.m_nDataKind = 2;
    rsp.m_pData.m_ptr = enc;
    rsp.m_nDataLen = r.m_nDataLen + 16;
    rsp.m_nSessionID = 7;
    rsp.m_pUserData = r.m_pUserData;
    EXPECT_EQ(ch.Send(rsp, 15289, 1), 0);
    EXPECT_FALSE(RcIsBlock(plain));
    ASSERT_EQ(ch.subs[0].data.size(), 1u);
    ASSERT_EQ(ch.subs[1].data.size(), 1u);
    EXPECT_EQ(ch.subs[0].data[0], enc);
    const CEncodedFrame &h = ch.subs[0].Head(0);
    EXPECT_EQ(h.m_nEncrypted, 1u);
    EXPECT_EQ(h.m_nLength, r.m_nDataLen + 16);
    EXPECT_EQ(h.m_nFrameType, 1);
    EXPECT_EQ(h.m_nChannelKey, 3u);
    EXPECT_EQ(h.m_nWeight, 512000);
    EXPECT_EQ(h.m_nTimeStamp, 1000u * 90u);
    EXPECT_EQ(ch.svc->GetPool()->GetFreeBuffers(), freeBefore);  // the plain block went, the new one counts
    ch.subs[0].ReleaseAll();
    ch.subs[1].ReleaseAll();
    EXPECT_EQ(ch.svc->GetPool()->GetFreeBuffers(), freeBefore + 1);

    // Answers from elsewhere, or about no live frame, are dropped untouched.
    ch.Frames(1, 320, 180);
    reqs = ch.crypto.Take<CCmMsgEncryptReq>();
    ASSERT_EQ(reqs.size(), 1u);
    rsp.m_pUserData = reqs[0].m_pUserData;
    rsp.m_pData.m_ptr = nullptr;
    EXPECT_EQ(ch.Send(rsp, 15262, 2), -1);
    EXPECT_TRUE(RcIsBlock(reqs[0].m_pUserData.m_ptr));
    EXPECT_EQ(ch.Send(rsp, 15289, 1), 0);
    EXPECT_FALSE(RcIsBlock(reqs[0].m_pUserData.m_ptr));
    EXPECT_NE(log.Lines().find("CCmMsgEncryptRsp from [15262:2] with no live frame"), std::string::npos);
}

TEST(VideoEncService, UndecodableAndUnknownMessagesAreLogged)
{
    orxtest::LogCapture log;
    EncodeChain ch;
    COrxMsgAddr dest;
    dest.SetTaskType(CVideoEncService::TASK_TYPE_PUBLISH);
    dest.SetTaskID(ch.chainId);
    COrxMsg *shortBody = QVF_MSG::NewRecordMsg(6, CQosStreamAdapt::kMsgType, kChainType, ch.chainId, dest);
    std::memset(shortBody->GetMessageBodyPtr(), 0, 6);
    EXPECT_EQ(ch.svc->OnOrxServiceMessage(shortBody), -1);
    ORX::FreeOrxMsg(shortBody);
    EXPECT_NE(log.Lines().find("decode msg error,  msg type:45343"), std::string::npos);
    COrxMsg *other = QVF_MSG::NewRecordMsg(0, 45999, kChainType, ch.chainId, dest);
    EXPECT_EQ(ch.svc->OnOrxServiceMessage(other), 0);
    ORX::FreeOrxMsg(other);
    EXPECT_NE(log.Lines().find("unknow msg type:45999"), std::string::npos);
}

// The service on its own thread, with the closures of the test support.
class CThreadedEncService : public CVideoEncService {
public:
    explicit CThreadedEncService(std::atomic<bool> *destroyed) : m_pDestroyed(destroyed) {}
    ~CThreadedEncService() override { m_pDestroyed->store(true); }
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override { return orx_test::RunClosure(msg) ? 0 : CVideoEncService::OnCtrlMsg(msg); }

private:
    std::atomic<bool> *m_pDestroyed;
};

// A subscriber whose blocks another thread gives back, so that the pool's callback runs there;
// the last few are kept until the service is gone.
class CSlowSubscriber : public IOrxTask {
public:
    int PostOrxMessage(CAsyncCtrlMsg *msg, bool) override
    {
        std::lock_guard<std::mutex> g(mutex);
        queue.push_back(msg->GetData());
        ++received;
        return 0;
    }
    int SetTimer(COrxServiceTimerHandler *, unsigned int, bool) override { return 0; }
    int CancelTimer(COrxServiceTimerHandler *) override { return 0; }
    void ResetTimerInterval(COrxServiceTimerHandler *, unsigned int) override {}
    // Releases all but keep of the queued blocks; returns how many it released.
    size_t Drain(size_t keep)
    {
        std::vector<void *> out;
        {
            std::lock_guard<std::mutex> g(mutex);
            while (queue.size() > keep) {
                out.push_back(queue.front());
                queue.pop_front();
            }
        }
        for (void *b : out)
            RcRelease(b);
        return out.size();
    }

    std::mutex mutex;
    std::deque<void *> queue;
    std::atomic<int> received{0};
};

TEST(VideoEncService, FramesFlowOnItsThreadWhileBlocksComeBackOnAnother)
{
    orx_test::ManualDriver();
    orx_test::TestNode();
    const short chainId = 22;
    CChainPeer manager(kChainType, chainId);
    CSlowSubscriber sub;
    std::atomic<bool> destroyed(false);
    auto *svc = new CThreadedEncService(&destroyed);
    svc->AddSubscriber(&sub);
    ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(svc, CVideoEncService::TASK_TYPE_PUBLISH, chainId,
                                                                  true));
    EXPECT_EQ((std::vector<int>{45303, 45343, 4765, 45020, 45438}), orx_test::QueryServiceTypes(svc, svc));
    COrxMsg *msg = qvftest::ChainRecordMsg(EncodeChain::Req(320, 180), kChainType, chainId,
                                           CVideoEncService::TASK_TYPE_PUBLISH, chainId);
    EXPECT_EQ(0, orx_test::DeliverOn(svc, svc, msg));
    ORX::FreeOrxMsg(msg);
    ASSERT_EQ(manager.Take<CSetMediaCodecInfoRsp>().size(), 1u);

    std::atomic<bool> stop(false);
    std::thread releaser([&] {
        while (!stop.load())
            if (sub.Drain(2) == 0)
                std::this_thread::yield();
    });
    std::vector<CYUVFrame *> frames;
    for (int i = 0; i < 150; ++i) {
        CYUVFrame *f = MakeFrame(320, 180, PIC_NV12, 1000 + 40 * static_cast<uint64_t>(i), i);
        f->Retain();
        frames.push_back(f);
        CAsyncCtrlMsg post(CVideoEncService::MSG_FRAME, f);
        if (svc->PostOrxMessage(&post, true) != 0)
            f->Release();
        if (i == 60)
            ASSERT_TRUE(orx_test::WaitFor([&] { return sub.received.load() > 5; }));
        if (i == 120)
            svc->ServiceDeactive();
    }
    EXPECT_EQ(0, svc->SyncExit());
    ASSERT_TRUE(orx_test::WaitFor([&] { return destroyed.load(); }));
    stop.store(true);
    releaser.join();
    // Every picture came back, queued ones too; blocks outlive the service safely.
    for (CYUVFrame *f : frames) {
        EXPECT_EQ(f->GetRetainCount(), 1);
        f->Release();
    }
    EXPECT_GT(sub.received.load(), 5);
    EXPECT_LE(sub.received.load(), 121);
    sub.Drain(0);
}

}  // namespace
