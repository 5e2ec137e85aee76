// Doubles and a rig of the video capture service tests: a video source of the test's own behind
// ICaptureVideo (it records every call and delivers the pictures the test hands it, on the
// test's thread, from the service's pool like a real source), its allocator, subscribers that
// keep the frames posted to them, and a rig around one CCaptureVideo running on its own thread
// with the timer ticks driven by hand.
#ifndef TESTS_QVF_PLUGIN_VIDGRAB_VIDGRAB_TEST_UTIL_H_
#define TESTS_QVF_PLUGIN_VIDGRAB_VIDGRAB_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/service/task_timer_driver.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/plugin/vidgrab/vidgrab.h"
#include "support/orx_test_tasks.h"

namespace vgtest {

// What every test source of one allocator did, kept past the source's deletion.
struct SourceProbe {
    std::mutex mutex;
    std::vector<std::string> calls;  // "Init", "Start w t n", "Stop", "Callback 1|0", ...
    std::vector<SVideoCaptureParameter> params;
    int initResult = 0;
    int paramResult = 0;
    int startResult = 0;
    int stopResult = 0;
    int negotiatedWidth = 0;  // non-zero: written back by SetCaptureParameters
    CMemoryMgr *pool = nullptr;
    int made = 0;
    int deleted = 0;

    void Call(const std::string &c)
    {
        std::lock_guard<std::mutex> g(mutex);
        calls.push_back(c);
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> g(mutex);
        return calls;
    }
    int CountOf(const std::string &prefix)
    {
        std::lock_guard<std::mutex> g(mutex);
        int n = 0;
        for (const std::string &c : calls)
            n += c.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return n;
    }
};

class CTestSource : public ICaptureVideo {
public:
    explicit CTestSource(SourceProbe *probe) : m_probe(probe) { ++probe->made; }
    ~CTestSource() override { ++m_probe->deleted; }

    int Init() override
    {
        m_probe->Call("Init");
        return m_probe->initResult;
    }
    int SetCaptureParameters(SVideoCaptureParameter &p) override
    {
        m_probe->Call("Params");
        {
            std::lock_guard<std::mutex> g(m_probe->mutex);
            m_probe->params.push_back(p);
        }
        if (m_probe->paramResult != 0)
            return -1;
        if (m_probe->negotiatedWidth) {
            p.m_nWidth = m_probe->negotiatedWidth;
            p.m_nHeight = m_probe->negotiatedWidth * 9 / 16;
            p.m_nFrameRate = 15;
        }
        return 0;
    }
    int StartCapture(void *window, int type, void *notify) override
    {
        m_probe->Call("Start " + std::to_string(reinterpret_cast<uintptr_t>(window)) + " " + std::to_string(type) +
                      " " + std::to_string(reinterpret_cast<uintptr_t>(notify)));
        std::lock_guard<std::mutex> g(m_deliver);
        m_running = m_probe->startResult == 0;
        return m_probe->startResult;
    }
    int StopCapture() override
    {
        m_probe->Call("Stop");
        std::lock_guard<std::mutex> g(m_deliver);
        m_running = false;
        return m_probe->stopResult;
    }
    void SetDeactive() override { m_probe->Call("Deactive"); }
    void SetDataCallback(ICaptureVideoDataCallback *cb) override
    {
        m_probe->Call(cb ? "Callback 1" : "Callback 0");
        std::lock_guard<std::mutex> g(m_deliver);  // never while a picture is being delivered
        m_callback = cb;
    }
    void UnInit() override { m_probe->Call("UnInit"); }
    void SetMemoryMgr(CMemoryMgr *pool) override { m_probe->pool = pool; }
    void SetCaptureProperty3(int v) override { m_probe->Call("P3 " + std::to_string(v)); }
    void SetCaptureProperty6(int v) override { m_probe->Call("P6 " + std::to_string(v)); }
    void SetCaptureProperty9(int v) override { m_probe->Call("P9 " + std::to_string(v)); }
    void SetCaptureOrientation(int v) override { m_probe->Call("P7 " + std::to_string(v)); }
    int SetCaptureProperty16(int v) override
    {
        m_probe->Call("P16 " + std::to_string(v));
        return 0;
    }
    int GetCaptureProperty2() override { return 22; }
    void SetPreviewObject(void *o) override { m_probe->Call("Object " + std::to_string(reinterpret_cast<uintptr_t>(o))); }
    void OnCaptureNotify(int k, int a, int b) override
    {
        m_probe->Call("Notify " + std::to_string(k) + " " + std::to_string(a) + " " + std::to_string(b));
    }
    void SetNvenc(bool on) override { m_probe->Call(on ? "Nvenc 1" : "Nvenc 0"); }

    // Hands the picture to the receiver as a running source does; false when none took it.
    bool Deliver(CYUVFrame *frame)
    {
        std::lock_guard<std::mutex> g(m_deliver);
        if (!m_running || !m_callback)
            return false;
        m_callback->VideoDataCallback(frame);
        return true;
    }

private:
    SourceProbe *m_probe;
    std::mutex m_deliver;
    ICaptureVideoDataCallback *m_callback = nullptr;
    bool m_running = false;
};

class CTestAllocator : public ICaptureVideoAllocator {
public:
    ICaptureVideo *CreateCapture() override
    {
        last = new CTestSource(&probe);
        return last;
    }
    SourceProbe probe;
    CTestSource *last = nullptr;
};

// A picture from the pool (a plain Rc block without one), filled by fill(plane bytes).
inline CYUVFrame *MakePicture(CMemoryMgr *pool, int32_t type, uint32_t w, uint32_t h,
                              const std::function<void(uint8_t *, size_t)> &fill = nullptr)
{
    const size_t bytes = static_cast<size_t>(w) * h * 3 / 2;
    const size_t size = FrameHeadroom<CYUVFrame>() + bytes;
    void *block = pool ? pool->Allocate(size, 16) : RcAlignedAllocWithContext(nullptr, size, 32);
    if (!block)
        return nullptr;
    CYUVFrame *f = ConstructFrameInBlock<CYUVFrame>(block);
    f->m_pData = static_cast<uint8_t *>(block) + FrameHeadroom<CYUVFrame>();
    f->m_nDataLen = static_cast<uint32_t>(bytes);
    f->m_nWidth = w;
    f->m_nHeight = h;
    f->m_nType = type;
    if (fill)
        fill(f->m_pData, bytes);
    else
        std::memset(f->m_pData, 0x50, bytes);
    return f;
}

// As MakePicture, but waits (at most 20 s) for the pool to give a block back: an encoder that
// falls behind on a loaded machine holds the pool's blocks for a while.
inline CYUVFrame *MakePictureWhenFree(CMemoryMgr *pool, int32_t type, uint32_t w, uint32_t h,
                                      const std::function<void(uint8_t *, size_t)> &fill = nullptr)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        if (CYUVFrame *f = MakePicture(pool, type, w, h, fill))
            return f;
        if (std::chrono::steady_clock::now() >= end)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Takes the 45307 frames and keeps them (their references are the test's) unless it refuses.
class CFrameSubscriber : public orx_test::CFakeTask {
public:
    ~CFrameSubscriber() override { ReleaseAll(); }
    int PostOrxMessage(CAsyncCtrlMsg *msg, bool append) override
    {
        if (refuse || !append || msg->GetMsgType() != CAPTURED_VIDEO_FRAME_MSG)
            return -1;
        std::lock_guard<std::mutex> g(mutex);
        frames.push_back(static_cast<CYUVFrame *>(msg->GetData()));
        return 0;
    }
    using orx_test::CFakeTask::PostOrxMessage;
    size_t Count()
    {
        std::lock_guard<std::mutex> g(mutex);
        return frames.size();
    }
    CYUVFrame *At(size_t i)
    {
        std::lock_guard<std::mutex> g(mutex);
        return frames.at(i);
    }
    void ReleaseAll()
    {
        std::lock_guard<std::mutex> g(mutex);
        for (CYUVFrame *f : frames)
            f->Release();
        frames.clear();
    }
    std::vector<CYUVFrame *> frames;
};

// The service tests run the real task thread; their ticks come from the manual driver.
class CThreadedCapture : public CCaptureVideo {
public:
    explicit CThreadedCapture(std::atomic<bool> *destroyed) : m_pDestroyed(destroyed) {}
    ~CThreadedCapture() override { m_pDestroyed->store(true); }
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        if (orx_test::RunClosure(msg))
            return 0;
        return CCaptureVideo::OnCtrlMsg(msg);
    }

private:
    std::atomic<bool> *m_pDestroyed;
};

// One capture service (15260, chain) on its own thread, with the test source for every kind.
class CaptureRig {
public:
    // testNode false: a node booted by the test is running already.
    explicit CaptureRig(short chain = 7, unsigned flags = 0, bool testNode = true) : chainId(chain)
    {
        orx_test::ManualDriver();
        if (testNode)
            orx_test::TestNode();
        for (int k = 0; k < CCaptureVideo::SOURCE_KINDS; ++k)
            CCaptureVideo::SetSourceAllocator(static_cast<CCaptureVideo::ESourceKind>(k), &allocator);
        svc = new CThreadedCapture(&destroyed);
        EXPECT_EQ(0, svc->InitVideoCapture(flags));
        EXPECT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(svc, CCaptureVideo::TASK_TYPE, chain, true));
    }
    ~CaptureRig()
    {
        svc->ServiceDeactive();
        svc->UnInitVideoCapture();
        svc->SyncExit();
        EXPECT_TRUE(orx_test::WaitFor([&] { return destroyed.load(); }));
        for (int k = 0; k < CCaptureVideo::SOURCE_KINDS; ++k)
            CCaptureVideo::SetSourceAllocator(static_cast<CCaptureVideo::ESourceKind>(k), nullptr);
    }
    CTestSource *Source() { return allocator.last; }
    // Runs fn on the service's thread and waits for it.
    void OnService(std::function<void()> fn) { ASSERT_EQ(0, orx_test::RunOn(svc, std::move(fn))); }
    // Waits until everything queued to the service so far has been handled.
    void Drain()
    {
        OnService([] {});
    }
    // One timer tick, handled before it returns.
    void Tick()
    {
        orx_test::ManualDriver()->Tick();
        Drain();
    }
    // A picture of the source's pool delivered to the service; the source's reference is let go.
    bool Deliver(int32_t type, uint32_t w, uint32_t h, const std::function<void(uint8_t *, size_t)> &fill = nullptr,
                 bool fromFile = false)
    {
        CYUVFrame *f = MakePicture(allocator.probe.pool, type, w, h, fill);
        if (!f)
            return false;
        f->m_bFromFile = fromFile;
        const bool taken = Source()->Deliver(f);
        f->Release();
        return taken;
    }

    short chainId;
    CTestAllocator allocator;
    std::atomic<bool> destroyed{false};
    CThreadedCapture *svc = nullptr;
};

}  // namespace vgtest

#endif  // TESTS_QVF_PLUGIN_VIDGRAB_VIDGRAB_TEST_UTIL_H_
