// Test doubles around the video decode service: a scripted decoder and its allocator, a
// service driven on the test's own thread (no task thread: the test calls the handlers, runs
// what the decoder callback posted with Drain, and sees every pause the service asks for), and
// the fake chain tasks that receive what the service sends.
#ifndef TESTS_SUPPORT_QVF_TEST_VDECODE_H_
#define TESTS_SUPPORT_QVF_TEST_VDECODE_H_

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "orx/dispatcher/dispatcher_center.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/message/qvf_rtc_msg.h"
#include "qvf/plugin/vdecode/vdecode_service.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_chain.h"

namespace vdectest {

// What the scripted decoders of one allocator did and are to do.
struct DecoderScript {
    // Behaviour.
    bool initResult = true;
    bool decodeResult = true;
    bool needRefeed = false;
    bool emitPicture = true;     // Decode calls back with one 16 x 16 I420 picture
    uint64_t emitTimeStamp = 0;  // the time stamp the picture carries (the service restores it)
    // Record.
    std::vector<std::string> calls;  // "SetSessionID", ..., "Init", "Decode", "UnInit", "delete"
    std::vector<uint32_t> decodedPts;
    int32_t codecId = -1;
    int32_t initParam1 = 0, initParam2 = 0;
    bool option = false, flag = false, unitAligned = false;
    int32_t headroom = 0;
    // Contexts handed to Init: codec id and width seen while they were valid.
    std::vector<std::pair<int, int>> contexts;
    int live = 0;  // decoders not yet deleted
    int made = 0;  // decoders made so far
};

class CScriptedDecoder : public IVdecode {
public:
    explicit CScriptedDecoder(DecoderScript *s) : m_s(s)
    {
        ++m_s->live;
        ++m_s->made;
    }
    ~CScriptedDecoder() override
    {
        m_s->calls.push_back("delete");
        FreeContext();
        --m_s->live;
    }
    bool Init(int32_t codecId, AVCodecContext *context, int32_t p1, int32_t p2, void *) override
    {
        m_s->calls.push_back("Init");
        m_s->codecId = codecId;
        m_s->initParam1 = p1;
        m_s->initParam2 = p2;
        m_ctx = context;
        if (context)
            m_s->contexts.emplace_back(context->codec_id, context->width);
        return m_s->initResult;
    }
    void UnInit() override
    {
        m_s->calls.push_back("UnInit");
        FreeContext();
    }
    bool Decode(const uint8_t *, uint32_t, uint64_t, uint32_t pts, int32_t frameType) override
    {
        m_s->calls.push_back("Decode");
        m_s->decodedPts.push_back(pts);
        if (m_s->emitPicture && m_s->decodeResult && m_cb)
            m_cb(MakePicture(pts, frameType, m_s->emitTimeStamp), m_user);
        return m_s->decodeResult;
    }
    void Stop() override {}
    void ResetBuffer() override { m_s->calls.push_back("ResetBuffer"); }
    void SetWindow(void *) override { m_s->calls.push_back("SetWindow"); }
    void SetDecodedCallback(VdecodeCallback cb, void *user) override
    {
        m_s->calls.push_back("SetDecodedCallback");
        m_cb = cb;
        m_user = user;
    }
    void SetFrameHeadroom(int32_t bytes) override
    {
        m_s->calls.push_back("SetFrameHeadroom");
        m_s->headroom = bytes;
    }
    bool NeedRefeed() override { return m_s->needRefeed; }
    void SetSessionID(int32_t) override { m_s->calls.push_back("SetSessionID"); }
    void SetOption(bool v) override
    {
        m_s->calls.push_back("SetOption");
        m_s->option = v;
    }
    void SetFlag(bool v) override
    {
        m_s->calls.push_back("SetFlag");
        m_s->flag = v;
    }
    void SetUnitAligned(bool v) override
    {
        m_s->calls.push_back("SetUnitAligned");
        m_s->unitAligned = v;
    }

    // A 16 x 16 I420 picture built as the decoders build theirs.
    static CYUVFrame *MakePicture(uint32_t pts, int32_t frameType, uint64_t ts, uint32_t w = 16, uint32_t h = 16)
    {
        uint32_t size = w * h * 3 / 2;
        void *block = RcAlignedAllocWithContext(nullptr, CVdecodeService::kFrameHeadroom + size, 32);
        CYUVFrame *f = ConstructFrameInBlock<CYUVFrame>(block);
        f->m_pData = static_cast<uint8_t *>(block) + CVdecodeService::kFrameHeadroom;
        f->m_nDataLen = size;
        f->m_nWidth = f->m_nStride = w;
        f->m_nHeight = h;
        f->m_nType = PIC_I420;
        f->m_nFrameType = frameType;
        f->m_nPts = pts;
        f->m_ullTimeStamp = ts;
        return f;
    }

private:
    void FreeContext()
    {
        if (m_ctx)
            avcodec_free_context(&m_ctx);
    }

    DecoderScript *m_s;
    AVCodecContext *m_ctx = nullptr;
    VdecodeCallback m_cb = nullptr;
    void *m_user = nullptr;
};

class CScriptedAllocator : public IVdecodeAllocator {
public:
    explicit CScriptedAllocator(DecoderScript *s) : m_s(s) {}
    IVdecode *NewDecoder() override { return refuse ? nullptr : new CScriptedDecoder(m_s); }
    bool refuse = false;

private:
    DecoderScript *m_s;
};

// The service without a thread: the test is its thread.
class CDrivenVdecode : public CVdecodeService {
public:
    using CVdecodeService::CVdecodeService;
    std::vector<unsigned> sleeps;
    void SleepMs(unsigned ms) override { sleeps.push_back(ms); }
    // Handles what was posted to the service (the decoders' frames); the number handled.
    int Drain()
    {
        int n = 0;
        COrxMsgBlock block;
        while (TakeLeftBlock(block)) {
            ProcessMessage(block);
            ++n;
        }
        return n;
    }
    // Delivers a message as the platform does: the handler's result, then the message is freed.
    int Deliver(COrxMsg *msg)
    {
        int rc = OnOrxServiceMessage(msg);
        ORX::FreeOrxMsg(msg);
        return rc;
    }
};

// A message carrying rec from (srcType, srcId) to the service at (15266, chain).
template <class T>
COrxMsg *RecordMsg(const T &rec, short srcType, short srcId, short chain)
{
    COrxMsgAddr dest;
    dest.SetTaskType(QVF_VDECODE_TASK_TYPE);
    dest.SetTaskID(chain);
    COrxMsg *msg = QVF_MSG::NewRecordMsg(QVF_MSG::BinarySize(rec), T::kMsgType, srcType, srcId, dest);
    QVF_MSG::EncodeBinary(rec, msg->GetMessageBodyPtr());
    return msg;
}

// A raw frame buffer (head and payload bytes 0, 1, 2, ...): malloc'd, or an Rc block.
inline void *RawFrame(int32_t type, uint32_t pts, uint64_t ts, uint32_t size = 100, bool rc = false)
{
    void *buf = rc ? RcAllocWithContext(nullptr, sizeof(CRawVideoFrameHead) + size)
                   : ACE_OS::malloc(sizeof(CRawVideoFrameHead) + size);
    CRawVideoFrameHead *head = new (buf) CRawVideoFrameHead();
    head->nSize = size;
    head->nFrameType = static_cast<uint32_t>(type);
    head->ullTimeStamp = ts;
    head->nPts = pts;
    head->nReleaseKind = rc ? CRawVideoFrameHead::RELEASE_RC : CRawVideoFrameHead::RELEASE_FREE;
    uint8_t *p = CRawVideoFrameHead::Payload(buf);
    for (uint32_t i = 0; i < size; ++i)
        p[i] = static_cast<uint8_t>(i);
    return buf;
}

using qvftest::CChainPeer;

// A chain around one driven service: renderers, requester, source, the manager (15264, 1) and
// the RTC service (15286, 1), a manual clock at a tick far from 0, and an allocator of
// scripted decoders under id 0 (or a real one given) and optionally id 1 (or a real vendor allocator there).
class VdecodeChain {
public:
    explicit VdecodeChain(short chain, bool withVendor = false, IVdecodeAllocator *vendorAllocator = nullptr,
                          IVdecodeAllocator *ffmpegAllocator = nullptr)
        : chainId(chain), videoRender(QVF_VIDEO_RENDER_TASK_TYPE, chain), audioRender(QVF_AUDIO_RENDER_TASK_TYPE, chain),
          requester(15210, chain), source(15274, chain), manager(QVF_PLAY_SERVICE_MANAGER_TYPE, 1),
          rtc(QVF_RTC_SERVICE_TASK_TYPE, 1), clock(0), ffAlloc(&ff), vendorAlloc(&vendor)
    {
        orx_test::TestNode();
        clock.SetTickMs(5000000);
        previousClock = TuSetClockSource(&clock);
        CVdecodeAllocatorMap map;
        map[0] = ffmpegAllocator ? ffmpegAllocator : &ffAlloc;
        if (withVendor)
            map[1] = vendorAllocator ? vendorAllocator : &vendorAlloc;
        svc = new CDrivenVdecode(map);
        svc->SetTaskType(QVF_VDECODE_TASK_TYPE);
        svc->SetTaskID(chain);
        svc->SetVideoRenderAddr(videoRender.Addr());
        svc->SetAudioRenderAddr(audioRender.Addr());
        svc->SetRequesterAddr(requester.Addr());
        svc->SetManagerAddr(manager.Addr());
    }
    ~VdecodeChain()
    {
        svc->OnExit();
        svc->Drain();
        delete svc;
        TuSetClockSource(previousClock);
    }

    uint32_t Now() const { return TuGetTickCount(); }
    template <class T>
    int Send(const T &rec)
    {
        return svc->Deliver(RecordMsg(rec, sourceType, chainId, chainId));
    }
    int Init(int videoType, int flags = 0, void *codecContext = nullptr)
    {
        CInitMediaReq req;
        req.m_nServiceSessionID = 700 + chainId;
        req.m_nMediaSessionID = 9;
        req.m_nVideoType = videoType;
        req.m_nFlags = flags;
        req.m_pCodecContext.m_ptr = codecContext;
        return Send(req);
    }
    void Frame(int32_t type, uint32_t pts, uint64_t ts, uint32_t size = 100, bool rc = false)
    {
        CRawVideoFrameMsg msg;
        msg.m_nServiceSessionID = 700 + chainId;
        msg.m_pFrame.m_ptr = RawFrame(type, pts, ts, size, rc);
        Send(msg);
    }

    short chainId;
    short sourceType = 15274;  // the task type messages come from: the RTSP source's
    CChainPeer videoRender, audioRender, requester, source, manager, rtc;
    CManualClockSource clock;
    ITuClockSource *previousClock = nullptr;
    DecoderScript ff, vendor;
    CScriptedAllocator ffAlloc, vendorAlloc;
    CDrivenVdecode *svc = nullptr;
};

}  // namespace vdectest

#endif  // TESTS_SUPPORT_QVF_TEST_VDECODE_H_
