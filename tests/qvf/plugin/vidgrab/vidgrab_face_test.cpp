// The face path of the video capture service: the box drawing as one table over pixel types and
// edges, and 45059 switching face processing with no detector (the default) and with a detector
// of the test's own, whose boxed frames reach a face task of the test's as 45407.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_capture_msg.h"
#include "support/orx_test_logcapture.h"
#include "support/qvf_test_chain.h"
#include "vidgrab_test_util.h"

using vgtest::CaptureRig;

namespace {

// Pure green (0, 255, 0) in limited-range BT.601 YUV, the colour the boxes of the table ask for:
// luma is 16 + 0.504 * 255, about 144.6, so 145.
const uint8_t kY = 145, kU = 54, kV = 34;

int CountOf(const std::string &text, const std::string &what)
{
    int n = 0;
    // The search resumes one character after the last hit, not after its end, so overlapping hits
    // would each count.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A zeroed picture of the type in a plain Rc block (count 1, the caller's).
CYUVFrame *Blank(int32_t type, uint32_t w, uint32_t h)
{
    return vgtest::MakePicture(nullptr, type, w, h, [](uint8_t *p, size_t n) { std::memset(p, 0, n); });
}

TEST(VideoCaptureFaces, DrawSingleBoxAsOneTable)
{
    struct Probe {
        int plane;
        uint32_t x, y;  // in the plane's own samples and lines
        uint8_t value;
    };
    struct Case {
        const char *name;
        int32_t type;
        tagDrawBoxInfo box;
        std::vector<Probe> probes;
        size_t painted;  // bytes that differ from 0 afterwards
    };
    const tagDrawBoxInfo green{4, 2, 10, 6, 1, 0, 255, 0};
    // In the interleaved types x counts bytes, so chroma pair 2 is bytes 4 and 5, with U first in
    // NV12 and V first in NV21. The cut cases also show that no edge moves to the border: a box
    // from 28 to 37 in a 32 wide picture paints its top line up to column 31, leaves column 31
    // empty further down and does not wrap to column 0.
    const Case cases[] = {
        {"I420 outline: columns 4 and 13 inside, whole first and last line", PIC_I420, green,
         {{0, 4, 2, kY}, {0, 13, 2, kY}, {0, 8, 2, kY}, {0, 4, 4, kY}, {0, 13, 4, kY}, {0, 5, 4, 0}, {0, 12, 4, 0},
          {0, 14, 4, 0}, {0, 3, 4, 0}, {0, 8, 7, kY}, {0, 8, 8, 0}, {1, 2, 1, kU}, {2, 6, 1, kV}, {1, 4, 2, 0}},
         0},
        {"type 3 is drawn as type 9", PIC_YUV420P_ALT, green, {{0, 4, 4, kY}, {1, 2, 1, kU}, {2, 6, 1, kV}}, 0},
        {"NV12 pairs", PIC_NV12, green,
         {{0, 13, 5, kY}, {1, 4, 1, kU}, {1, 5, 1, kV}, {1, 13, 1, kV}, {1, 14, 1, kU}, {1, 12, 2, 0}}, 0},
        {"NV21 pairs", PIC_NV21, green, {{1, 4, 1, kV}, {1, 5, 1, kU}, {1, 13, 1, kU}, {1, 14, 1, kV}}, 0},
        {"cut at the right edge", PIC_I420, {28, 2, 10, 6, 1, 0, 255, 0},
         {{0, 28, 2, kY}, {0, 31, 2, kY}, {0, 0, 3, 0}, {0, 28, 4, kY}, {0, 31, 4, 0}}, 0},
        {"cut at the lower edge", PIC_I420, {4, 12, 10, 10, 1, 0, 255, 0},
         {{0, 8, 12, kY}, {0, 4, 15, kY}, {0, 13, 15, kY}, {0, 8, 15, 0}}, 0},
        {"negative X draws nothing", PIC_I420, {-2, 2, 10, 6, 1, 0, 255, 0}, {}, 0},
        {"negative Y draws nothing", PIC_NV12, {4, -1, 10, 6, 1, 0, 255, 0}, {}, 0},
        {"width 2 line", PIC_I420, {4, 2, 10, 6, 2, 0, 255, 0}, {{0, 5, 4, kY}, {0, 12, 4, kY}, {0, 6, 4, 0}, {0, 8, 3, kY}}, 0},
    };
    const uint32_t w = 32, h = 16;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CYUVFrame *f = Blank(c.type, w, h);
        ASSERT_NE(f, nullptr);
        CDrawBoxList boxes{c.box};
        CCaptureVideo::DrawBox(f, boxes);
        for (const Probe &p : c.probes) {
            const uint8_t *plane = f->GetPlane(p.plane);
            // The plane's own line size is the step between lines, since I420 chroma lines are
            // half as long as luma lines while NV12 and NV21 chroma lines are as long.
            EXPECT_EQ(plane[p.y * static_cast<uint32_t>(f->GetLineSize(p.plane)) + p.x], p.value)
                << "plane " << p.plane << " at " << p.x << "," << p.y;
        }
        // The case name selects this check: a name with "nothing" in it has its whole picture
        // scanned for zeros. Those cases have no probes, so renaming them would leave them testing
        // nothing.
        if (std::strstr(c.name, "nothing")) {
            for (uint32_t i = 0; i < f->m_nDataLen; ++i)
                ASSERT_EQ(f->m_pData[i], 0) << "byte " << i;
        }
        f->Release();
    }
    // Odd sizes: every write stays inside the picture (the address sanitizer watches the block).
    CYUVFrame *odd = vgtest::MakePicture(nullptr, PIC_I420, 5, 5);
    // The box covers the whole 5 x 5 picture, so its right and lower edges lie on the last column
    // and line, where halving an odd size for chroma matters most.
    CCaptureVideo::DrawSingleBox(odd, {0, 0, 5, 5, 1, 0, 255, 0});
    EXPECT_EQ(odd->m_pData[0], kY);
    odd->Release();
}

// A detector of the test's: answers every frame at once with one face.
struct DetectorLog {
    // Atomic, so that the test can read the counters while another thread calls the detector. The
    // plain fields below have to be set before a detector is made.
    std::atomic<int> made{0}, inits{0}, uninits{0}, deleted{0}, detects{0};
    bool initResult = true;
    int pixelType = PIC_NV21;
    SFaceInfo face{4, 2, 14, 8, 0};
};
// The maker takes no arguments, so detectors reach the log through this pointer. It has to be set
// before the first one is made and stay valid until the last is deleted, because the destructor
// counts too.
DetectorLog *g_log = nullptr;

class CTestDetector : public IFaceInfoDetector {
public:
    CTestDetector() { ++g_log->made; }
    ~CTestDetector() override { ++g_log->deleted; }
    bool Init() override
    {
        ++g_log->inits;
        return g_log->initResult;
    }
    void UnInit() override { ++g_log->uninits; }
    int GetPixelType() override { return g_log->pixelType; }
    void Detect(CFaceFrame *frame) override
    {
        ++g_log->detects;
        std::vector<SFaceInfo> faces{g_log->face};
        // The answer is given inside Detect, so the face vector lives only as long as this call.
        // The callback is used unchecked, which means SetCallback must have come before the first
        // frame.
        m_callback->OnFaceInfoDetected(frame, faces);
    }
    void SetCallback(IFaceInfoDataCallback *cb) override { m_callback = cb; }

private:
    IFaceInfoDataCallback *m_callback = nullptr;
};
IFaceInfoDetector *MakeTestDetector() { return new CTestDetector; }

// The face task: notes what each 45407 frame shows and releases it (the copy pool has two).
struct FaceSeen {
    bool external;
    int32_t type;
    size_t faces;
    int32_t right;
    uint8_t lumaCorner, lumaRight, lumaInside, chroma;
};
class CFaceTask : public orx_test::CFakeTask {
public:
    int PostOrxMessage(CAsyncCtrlMsg *msg, bool append) override
    {
        // A refused message is left untouched: its frame is not released here. Only an accepted
        // one gives up the frame reference it carries.
        if (!append || msg->GetMsgType() != CCaptureVideo::MSG_FACE_FRAME)
            return -1;
        auto *f = static_cast<CYUVFrame *>(msg->GetData());
        FaceSeen seen{f->IsExternal(), f->m_nType, 0, 0, 0, 0, 0, 0};
        // Only a frame that says it is external is cast to CFaceFrame; for a plain CYUVFrame the
        // face list would not exist.
        if (seen.external) {
            const auto &faces = static_cast<CFaceFrame *>(f)->m_vecFaces;
            seen.faces = faces.size();
            seen.right = faces.empty() ? 0 : faces[0].nRight;
        }
        const uint32_t w = f->m_nWidth;
        seen.lumaCorner = f->GetPlane(0)[2 * w + 4];
        seen.lumaRight = f->GetPlane(0)[2 * w + 13];
        seen.lumaInside = f->GetPlane(0)[4 * w + 8];
        seen.chroma = f->GetPlane(1)[1 * static_cast<uint32_t>(f->GetLineSize(1)) + 4];
        // All pixels are read before this, as the picture may be reused once the reference is
        // gone.
        f->Release();
        std::lock_guard<std::mutex> g(mutex);
        frames.push_back(seen);
        return 0;
    }
    using orx_test::CFakeTask::PostOrxMessage;
    size_t Count()
    {
        std::lock_guard<std::mutex> g(mutex);
        return frames.size();
    }
    std::mutex mutex;
    std::vector<FaceSeen> frames;
};

void EnableFaces(CaptureRig &rig, bool on, short taskType, short taskId)
{
    CEnableFaceProcessReq req;
    req.m_bEnable = on;
    req.m_nPeerTask = CEnableFaceProcessReq::PackTask(static_cast<uint16_t>(taskType), static_cast<uint16_t>(taskId));
    req.m_nAlarmReceiver = CEnableFaceProcessReq::PackTask(15258, 9);
    COrxMsg *msg = qvftest::ChainRecordMsg(req, 15258, rig.chainId, CCaptureVideo::TASK_TYPE, rig.chainId);
    // Starts as a failure, so a handler that never ran is noticed. The lambda writes rc by
    // reference and the message is freed right after, so OnService must not return before the
    // lambda has finished.
    int rc = -1;
    rig.OnService([&] { rc = rig.svc->OnOrxServiceMessage(msg); });
    ORX::FreeOrxMsg(msg);
    EXPECT_EQ(rc, 0);
}

// The ASSERTs leave only this helper, not the calling test, which would carry on with a service
// that has not started.
void Start(CaptureRig &rig)
{
    CCaptureParameters params;
    params.m_nWidth = 64;
    params.m_nHeight = 32;
    ASSERT_EQ(0, rig.svc->SetCaptureParameters(params));
    ASSERT_EQ(0, rig.svc->StartVideoCapture(nullptr, PIC_I420, nullptr));
}

TEST(VideoCaptureFaces, WithoutADetectorFaceProcessingStaysOnAndFramesAreReleased)
{
    orxtest::LogCapture log(LOG_GRADE_INFO);
    CaptureRig rig;
    Start(rig);
    EnableFaces(rig, true, 15270, 1);
    EXPECT_EQ(CountOf(log.Lines(), "failed to create face detect plugin!!!"), 1);
    EXPECT_TRUE(rig.svc->IsFaceProcess());
    EXPECT_EQ(rig.svc->GetFaceDetector(), nullptr);
    EXPECT_EQ(rig.svc->GetFaceTaskAddr().GetTaskType(), 15270);
    CMemoryMgr *pool = rig.allocator.probe.pool;
    // Taken after face processing is on and before any frame, so a single reference kept by the
    // service would make the later count smaller.
    const int freeBefore = pool->GetFreeBuffers();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(rig.Deliver(PIC_I420, 64, 32));
    rig.Drain();
    // The service's thread had each frame as an extra reference and gave it back.
    EXPECT_EQ(pool->GetFreeBuffers(), freeBefore);
    // Still one line after three frames: the failed creation is not tried again for each frame.
    EXPECT_EQ(CountOf(log.Lines(), "failed to create face detect plugin!!!"), 1);
    EnableFaces(rig, false, 15270, 1);
    EXPECT_FALSE(rig.svc->IsFaceProcess());
}

TEST(VideoCaptureFaces, ADetectorsFacesAreBoxedAndSentToTheFaceTask)
{
    // Declared outside the block below, so it outlives the rig and every detector that counts into
    // it.
    DetectorLog dlog;
    g_log = &dlog;
    CCaptureVideo::SetFaceDetectorMaker(&MakeTestDetector);
    {
        CFaceTask faceTask;
        ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(&faceTask, 15270, 3, false));
        CaptureRig rig;
        Start(rig);
        EnableFaces(rig, true, 15270, 3);
        ASSERT_NE(rig.svc->GetFaceDetector(), nullptr);
        EXPECT_EQ(dlog.inits.load(), 1);

        // The first frame of a size only sets the size; the next ones are analysed.
        for (int i = 0; i < 3; ++i) {
            // A zeroed picture, so any non-zero byte the face task reads was painted by the box.
            ASSERT_TRUE(rig.Deliver(PIC_I420, 64, 32, [](uint8_t *p, size_t n) { std::memset(p, 0, n); }));
            rig.Drain();
        }
        EXPECT_EQ(dlog.detects.load(), 2);
        ASSERT_EQ(faceTask.Count(), 2u);
        const FaceSeen got = faceTask.frames[0];
        ASSERT_TRUE(got.external);
        EXPECT_EQ(got.type, PIC_NV21);  // the detector's type, converted
        EXPECT_EQ(got.faces, 1u);
        EXPECT_EQ(got.right, 14);
        EXPECT_EQ(got.lumaCorner, kY);
        EXPECT_EQ(got.lumaRight, kY);
        EXPECT_EQ(got.lumaInside, 0);
        EXPECT_EQ(got.chroma, kV);  // NV21: V first

        // Property 65: still analysed and boxed, nothing sent.
        tbasic_set_system_property(CCaptureVideo::PROP_NO_FACE_FRAMES, 1);
        ASSERT_TRUE(rig.Deliver(PIC_I420, 64, 32));
        rig.Drain();
        // Put back only after Drain; sooner, the queued frame could be handled with the property
        // at 0 and be sent after all.
        tbasic_set_system_property(CCaptureVideo::PROP_NO_FACE_FRAMES, 0);
        EXPECT_EQ(dlog.detects.load(), 3);
        EXPECT_EQ(faceTask.Count(), 2u);

        // A new size: a new detector, and that frame is not analysed.
        ASSERT_TRUE(rig.Deliver(PIC_I420, 32, 16));
        rig.Drain();
        // The 64 x 32 detector is shut down and deleted when the 32 x 16 frame arrives, so two
        // were made and one is gone.
        EXPECT_EQ(dlog.made.load(), 2);
        EXPECT_EQ(dlog.deleted.load(), 1);
        EXPECT_EQ(dlog.uninits.load(), 1);
        EXPECT_EQ(dlog.detects.load(), 3);
        ASSERT_TRUE(rig.Deliver(PIC_I420, 32, 16));
        rig.Drain();
        EXPECT_EQ(dlog.detects.load(), 4);
        EXPECT_EQ(faceTask.Count(), 3u);

        // Off: the detector goes.
        EnableFaces(rig, false, 15270, 3);
        EXPECT_EQ(rig.svc->GetFaceDetector(), nullptr);
        EXPECT_EQ(dlog.deleted.load(), 2);
        // The dispatcher was given the address of a local object, so the task is taken out before
        // the block ends.
        CDispatcherCenter::LazyInstance()->UnRegistOrxTask(15270, 3, false);
    }
    // The rig is gone by now, so no detector is left that could still count through g_log.
    // Resetting the maker keeps it from reaching later tests.
    CCaptureVideo::SetFaceDetectorMaker(nullptr);
    g_log = nullptr;
}

}  // namespace
