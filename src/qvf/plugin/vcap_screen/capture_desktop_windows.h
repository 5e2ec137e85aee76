// The screen source of the video capture service: grabs the whole screen or one window through
// the screen layer (platform/screencap) at the asked rate (at most 30 times a second) on a
// schedule from the start of the run, converts each picture from BGRA rows to I420 or NV12 with
// libyuv and hands it, as a CYUVFrame in one block (the frame object, then the picture at the
// next 32-byte boundary), to the data callback.
//
// Two ways: the copy way (a window from its own content, padded at the right and bottom; the
// screen, padded at the left and top) and the magnifier way (CMagCapture: the screen region with
// the exclusion list's windows left out, sizes trimmed to multiples of 16). The screen takes the
// magnifier way unless the hardware-encoder rule turns it to the copy way at start (an NVIDIA
// adapter and SetNvenc(true)); windows always take the copy way.
//
// Threads: the service's threads call the operations; one capture thread per running source runs
// the loop, the grabbing, the conversion and the data callback with m_lock held (recursive: the
// loop, the frame and the magnifier's image callback each take it). StopCapture joins that thread
// and is refused on it (from the data callback it would wait for itself).
#ifndef QVF_PLUGIN_VCAP_SCREEN_CAPTURE_DESKTOP_WINDOWS_H_
#define QVF_PLUGIN_VCAP_SCREEN_CAPTURE_DESKTOP_WINDOWS_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/screencap/screencap.h"
#include "qvf/plugin/vcap_screen/capture_rules.h"
#include "qvf/plugin_api/capture_video_interface.h"

class CMagCapture;

class CCaptureDesktopWindows : public ICaptureVideo {
public:
    CCaptureDesktopWindows();
    ~CCaptureDesktopWindows() override;
    CCaptureDesktopWindows(const CCaptureDesktopWindows &) = delete;
    CCaptureDesktopWindows &operator=(const CCaptureDesktopWindows &) = delete;

    int Init() override { return 0; }
    // -1 when the target cannot be measured (a bad window id, no screen).
    int SetCaptureParameters(SVideoCaptureParameter &param) override;
    // -1 for picture types other than I420 (9) and NV12 (4), and when no thread can be started.
    int StartCapture(void *window, int type, void *notifyWnd) override;
    int StopCapture() override;
    void SetDeactive() override {}
    void SetDataCallback(ICaptureVideoDataCallback *callback) override;
    void UnInit() override { StopCapture(); }
    void SetMemoryMgr(CMemoryMgr *pool) override { m_pMemoryMgr.store(pool); }
    void SetFilterWins(const ORX_CODEC::COrxList<unsigned int> &wins) override;
    void SetNvenc(bool nvenc) override { m_bNvenc.store(nvenc); }
    bool IsNvenc() override { return m_bNvenc.load(); }

private:
    void CaptureThread();
    void SetUpMagCapture();
    // One round's picture; m_lock held.
    void CaptureOneFrame();
    bool IsNeedMagCapture() const { return m_bIsWin8OrHigher.load(); }
    // Converts and delivers one BGRA picture (rows width * 4 bytes apart); m_lock held.
    void DeliverFrame(const uint8_t *argb, int32_t width, int32_t height, bool keepSize, bool copyWay);
    void ConvertArgbPicture(const uint8_t *argb, int32_t width, int32_t height, uint8_t *picture);
    // Replaces the exclusion list and hands it to the magnifier; m_lock held.
    void ReplaceFilterWins(const ORX_CODEC::COrxList<unsigned int> &wins, const char *line);
    void DumpPicture(const uint8_t *argb, int32_t width, int32_t height);
    void DumpYuv(const uint8_t *picture, size_t size, int32_t width, int32_t height);
    static bool OnMagImage(void *context, const uint8_t *pixels, int32_t width, int32_t height);
    std::shared_ptr<IScapScreen> Screen();

    // Guarded by m_lock.
    std::recursive_mutex m_lock;
    std::condition_variable_any m_wake;  // ends the capture thread's wait at stop
    ICaptureVideoDataCallback *m_pDataCallback = nullptr;
    int m_nVideoType = 0;
    bool m_bRunning = false;
    OrxRect m_rcCapture;
    std::vector<OrxHwnd> m_filterWins;  // the exclusion list
    std::shared_ptr<IScapScreen> m_pScreen;

    // Set by the service's threads, read by the capture thread without the lock.
    std::atomic<CMemoryMgr *> m_pMemoryMgr{nullptr};
    std::atomic<bool> m_bIsWin8OrHigher{false};
    std::atomic<bool> m_bNvenc{false};
    std::atomic<uint32_t> m_nFrameRate{vcapscreen::kDefaultFrameRate};  // frames a second, clamped
    std::atomic<bool> m_bDesktopCapture{true};
    std::atomic<OrxHwnd> m_hTargetWnd{0};  // 0: the screen

    bool m_bHasNvenda = false;
    int m_nDumpFlags = 0;

    // The capture thread's own.
    std::thread m_thread;
    vcapscreen::CCapturePacer m_pacer;
    std::unique_ptr<CMagCapture> m_pMagCapture;
    std::vector<uint8_t> m_argb;  // the copy way's picture
    int32_t m_nArgbWidth = 0;
    int32_t m_nArgbHeight = 0;
    bool m_bArgbWindow = false;
    void *m_pUVBuffer = nullptr;  // NV12 chroma scratch, an Rc block
    size_t m_nUVBufferSize = 0;
};

#endif  // QVF_PLUGIN_VCAP_SCREEN_CAPTURE_DESKTOP_WINDOWS_H_
