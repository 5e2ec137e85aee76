// CCaptureCapFile: a video source that stands in for a camera by replaying a packet capture of
// the camera's RTSP session. The first successful SetCaptureParameters starts a reader thread
// that reads the file named by "FilePath=" of lib/capture_file.ini (under the work root) once,
// through the packet capture reader of the file play service, and keeps every video frame it
// yields. While started and while a data callback is set, the capture thread delivers one kept
// frame every 40 ms, in file order, starting again after the last one; each is a CYUVFrame with
// the pre-encoded flag (the frame data is the splicer's access unit, start codes included),
// stamped with the tick of its delivery and sized by the ini's width and height. Later calls of
// SetCaptureParameters only reread the ini: the frames of the first file go on playing.
//
// Threads: the owner's thread calls the ICaptureVideo operations; the reader thread fills the
// item list; the capture thread delivers. Lock order: the state lock (callback, running), then
// the list lock (items, next index). A delivery runs with the state lock held, so once
// SetDataCallback(null) returns no frame reaches the old callback. The callback must not call
// StopCapture or SetDataCallback: such calls from the delivering thread are refused with a line.
//
// Ownership: the kept items and their buffers are the source's until it is destroyed; each
// delivered frame is a block of the memory manager (else a plain Rc block) whose reference the
// source drops after the callback.
#ifndef QVF_PLUGIN_VCAP_FILE_CAPTURE_CAP_FILE_H_
#define QVF_PLUGIN_VCAP_FILE_CAPTURE_CAP_FILE_H_

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qvf/plugin_api/capture_video_interface.h"
#include "qvf/plugin_api/media_product_interface.h"

#define QVF_VCAP_FILE_API __attribute__((visibility("default")))

class QVF_VCAP_FILE_API CCaptureCapFile : public ICaptureVideo, public IProductCallback {
public:
    enum { FRAME_INTERVAL_MS = 40, READ_PAUSE_MS = 20, VIDEO_HEAD_ROOM = 40, AUDIO_HEAD_ROOM = 56 };

    CCaptureCapFile();
    ~CCaptureCapFile() override;
    CCaptureCapFile(const CCaptureCapFile &) = delete;
    CCaptureCapFile &operator=(const CCaptureCapFile &) = delete;

    int Init() override { return 0; }
    int SetCaptureParameters(SVideoCaptureParameter &param) override;
    int StartCapture(void *window, int type, void *notifyWnd) override;
    int StopCapture() override;
    void SetDeactive() override {}
    void SetDataCallback(ICaptureVideoDataCallback *callback) override;
    void UnInit() override { StopCapture(); }
    void SetMemoryMgr(CMemoryMgr *pool) override { m_pMemoryMgr.store(pool); }

    // Reader thread: takes the item.
    void AddMapMediaItem(CMediaItem *item) override;

    // For tests: the wait between deliveries (milliseconds) goes to hook instead of a timed
    // wait; set before StartCapture. Whether the reader thread has finished, and the list.
    void SetWaitHook(std::function<void(int)> hook) { m_waitHook = std::move(hook); }
    bool IsReaderDone() const { return m_bReaderDone.load(); }
    size_t GetItemCount();
    unsigned GetNextIndex();
    std::string GetCurrentPath();

private:
    int ReadConfig();
    void ReadFileThread();
    void CaptureThread();
    // One delivery, with the state lock held; the wait in milliseconds.
    int DeliverNextFrame();
    bool OnDeliveringThread() const;

    // Guarded by m_stateLock.
    std::mutex m_stateLock;
    std::condition_variable m_wake;  // stops the capture thread's wait
    ICaptureVideoDataCallback *m_pCallback = nullptr;
    bool m_bRunning = false;
    std::thread m_captureThread;
    int32_t m_nFrameWidth = 0;  // what the delivered frames carry
    int32_t m_nFrameHeight = 0;
    int32_t m_nFrameType = 0;

    std::atomic<CMemoryMgr *> m_pMemoryMgr{nullptr};
    std::atomic<std::thread::id> m_deliveringThread{std::thread::id()};
    std::function<void(int)> m_waitHook;

    // The owner's thread (the delivery reads its copy above).
    SVideoCaptureParameter m_param;
    std::string m_strConfiguredPath;

    // Guarded by m_listLock.
    std::recursive_mutex m_listLock;
    std::vector<CMediaItem *> m_items;
    unsigned m_nNextIndex = 0;
    std::string m_strCurrentPath;
    bool m_bReaderStarted = false;

    std::thread m_readerThread;
    std::mutex m_readerLock;
    std::condition_variable m_readerWake;
    bool m_bReaderStop = false;  // guarded by m_readerLock
    std::atomic<bool> m_bReaderDone{false};
};

#endif  // QVF_PLUGIN_VCAP_FILE_CAPTURE_CAP_FILE_H_
