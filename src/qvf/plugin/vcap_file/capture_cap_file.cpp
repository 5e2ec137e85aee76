/*
 * Two threads meet at one growing list of frames: the reader appends items as they are parsed, and
 * the capture thread copies the item at a wrapping index into a new block for the callback.
 * Playback can begin while the file is still being read, so an empty list just means a round
 * without a frame. Starting and stopping touch only the capture thread; the reader runs once and
 * its items stay until destruction.
 */
#include "qvf/plugin/vcap_file/capture_cap_file.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "orx/base/orx_node_state.h"
#include "orx/log/orx_log.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/plugin/vcap_file/capture_file_config.h"

CCaptureCapFile::CCaptureCapFile() {}

CCaptureCapFile::~CCaptureCapFile()
{
    // Deliveries end first, then the reader is joined, and only then are the items freed, since
    // both threads use the list.
    StopCapture();
    if (m_readerThread.joinable()) {
        {
            // Set under the reader's lock so that the wake-up cannot fall between its test of the
            // flag and its sleep.
            std::lock_guard<std::mutex> g(m_readerLock);
            m_bReaderStop = true;
        }
        m_readerWake.notify_all();
        m_readerThread.join();
        m_bReaderStop = false;
    }
    // The items and their buffers were handed over by the reader: they go with the source.
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    for (CMediaItem *item : m_items)
        ReleaseMediaItem(item);
    m_items.clear();
}

int CCaptureCapFile::ReadConfig()
{
    const std::string ini = COrxNodeState::WorkRoot() + "/lib/capture_file.ini";
    FILE *f = std::fopen(ini.c_str(), "rb");
    if (!f) {
        ORX_LOG_ERROR("config file %s not exist", ini.c_str());
        return -1;
    }
    QVF_CAPFILE::SCaptureFileConfig config;
    std::string error;
    const int rc = QVF_CAPFILE::ReadCaptureFileConfig(f, config, error);
    std::fclose(f);
    if (rc != 0) {
        ORX_LOG_ERROR("config file %s refused: %s", ini.c_str(), error.c_str());
        return -1;
    }
    // m_param already holds the caller's size, and the file replaces only the sides it names: a
    // 640x480 request with just Width=1280 becomes 1280x480.
    if (config.width > 0)
        m_param.m_nWidth = config.width;
    if (config.height > 0)
        m_param.m_nHeight = config.height;
    m_strConfiguredPath = config.path;
    if (m_strConfiguredPath.empty()) {
        ORX_LOG_ERROR("config file %s not exist filepath flag FilePath=", ini.c_str());
        return -1;
    }
    // Opened only to prove that the file can be read; the reader thread is given the path, not
    // this handle.
    FILE *capture = std::fopen(m_strConfiguredPath.c_str(), "rb");
    if (!capture) {
        ORX_LOG_ERROR("capture file %s not exist", m_strConfiguredPath.c_str());
        return -1;
    }
    std::fclose(capture);
    return 0;
}

int CCaptureCapFile::SetCaptureParameters(SVideoCaptureParameter &param)
{
    m_param = param;
    if (ReadConfig() != 0)
        return -1;
    param.m_nWidth = m_param.m_nWidth;
    param.m_nHeight = m_param.m_nHeight;
    {
        // Copied only after the configuration was accepted, and under the lock a delivery holds,
        // so no frame mixes the width of one call with the height of another.
        std::lock_guard<std::mutex> g(m_stateLock);
        m_nFrameWidth = m_param.m_nWidth;
        m_nFrameHeight = m_param.m_nHeight;
        m_nFrameType = m_param.m_nCaptureType;
    }
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    if (!m_bReaderStarted) {
        m_strCurrentPath = m_strConfiguredPath;
        m_bReaderStarted = true;
        m_readerThread = std::thread(&CCaptureCapFile::ReadFileThread, this);
    }
    return 0;
}

void CCaptureCapFile::ReadFileThread()
{
    std::string path;
    {
        std::lock_guard<std::recursive_mutex> g(m_listLock);
        path = m_strCurrentPath;
    }
    std::unique_ptr<IProduct> product(QvfMakePcapFileProduct(COrxString(path.c_str())));
    if (product) {
        // No DESCRIBE answer in the file leaves the video code 0: the H.264 splicer.
        CProductMediaInfo info{};
        product->SetCallback(this);
        product->SetHeadRoom(VIDEO_HEAD_ROOM, AUDIO_HEAD_ROOM);
        product->Open(info);
        while (product->Read() != 0) {
            // The wait paces the reading and ends early when the destructor sets the stop flag.
            std::unique_lock<std::mutex> lk(m_readerLock);
            if (m_readerWake.wait_for(lk, std::chrono::milliseconds(READ_PAUSE_MS), [this] { return m_bReaderStop; }))
                break;
        }
        product->Close();
    }
    // Set on every way out, also without a product or after an early stop: it tells that the
    // thread is finished, not that the whole file was read.
    m_bReaderDone.store(true);
}

void CCaptureCapFile::AddMapMediaItem(CMediaItem *item)
{
    if (!item || item->m_nType == MEDIA_ITEM_AUDIO) {
        ORX_LOG_ERROR("Item null or is audio frame!");
        ReleaseMediaItem(item);
        return;
    }
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    m_items.push_back(item);
}

size_t CCaptureCapFile::GetItemCount()
{
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    return m_items.size();
}

unsigned CCaptureCapFile::GetNextIndex()
{
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    // Equals the item count right after the last frame was delivered; the wrap to 0 comes with the
    // next delivery.
    return m_nNextIndex;
}

std::string CCaptureCapFile::GetCurrentPath()
{
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    return m_strCurrentPath;
}

bool CCaptureCapFile::OnDeliveringThread() const
{
    // Atomic because it is read without the state lock, which the delivering thread already holds.
    // The empty id stored between deliveries matches no running thread.
    return m_deliveringThread.load() == std::this_thread::get_id();
}

void CCaptureCapFile::SetDataCallback(ICaptureVideoDataCallback *callback)
{
    if (OnDeliveringThread()) {
        // The delivery holds the state lock: waiting for it here would wait for ourselves.
        ORX_LOG_ERROR("capture file: SetDataCallback from the data callback refused");
        return;
    }
    std::lock_guard<std::mutex> g(m_stateLock);
    m_pCallback = callback;
}

int CCaptureCapFile::StartCapture(void *, int, void *)
{
    ORX_LOG_INFO("Capture file start.");
    std::unique_lock<std::mutex> lk(m_stateLock);
    if (m_bRunning)
        return 0;
    if (m_captureThread.joinable()) {
        // A thread that ended on its own is joined before the next one starts.
        std::thread old = std::move(m_captureThread);
        // Unlocked for the join because the old thread may still need this lock to leave its loop.
        // Another start can get in meanwhile, so m_bRunning is tested again.
        lk.unlock();
        old.join();
        lk.lock();
        if (m_bRunning)
            return 0;
    }
    m_bRunning = true;
    m_captureThread = std::thread(&CCaptureCapFile::CaptureThread, this);
    return 0;
}

int CCaptureCapFile::StopCapture()
{
    ORX_LOG_INFO("Capture file stopped.");
    if (OnDeliveringThread()) {
        ORX_LOG_ERROR("capture file: StopCapture from the data callback refused");
        return -1;
    }
    std::thread thread;
    {
        std::lock_guard<std::mutex> g(m_stateLock);
        m_bRunning = false;
        // Moved out under the lock and joined outside it, as the capture thread needs the lock to
        // see the flag. A second stop finds nothing to join and returns 0.
        thread = std::move(m_captureThread);
    }
    m_wake.notify_all();
    if (thread.joinable())
        thread.join();
    return 0;
}

void CCaptureCapFile::CaptureThread()
{
    for (;;) {
        int wait = FRAME_INTERVAL_MS;
        {
            std::lock_guard<std::mutex> g(m_stateLock);
            if (!m_bRunning)
                break;
            if (m_pCallback) {
                m_deliveringThread.store(std::this_thread::get_id());
                wait = DeliverNextFrame();
                m_deliveringThread.store(std::thread::id());
            }
            if (!m_bRunning)
                break;
        }
        if (m_waitHook) {
            m_waitHook(wait);
        } else {
            std::unique_lock<std::mutex> lk(m_stateLock);
            // The state lock is free during this wait, which lets the setters in. The predicate is
            // tested before sleeping, so a stop just before it is not missed. The wait follows the
            // delivery: a callback of 5 ms makes the frames about 45 ms apart.
            m_wake.wait_for(lk, std::chrono::milliseconds(wait), [this] { return !m_bRunning; });
        }
        tbaisc_printf(TBASIC_TRACE_LEVEL, "wait time %d", wait);
    }
}

int CCaptureCapFile::DeliverNextFrame()
{
    // Held through the callback, so the reader cannot append meanwhile; being recursive, it still
    // lets the callback ask for the item count or index.
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    if (m_items.empty()) {
        ORX_LOG_ERROR("no media item get from cap file");
        return FRAME_INTERVAL_MS;
    }
    if (m_nNextIndex >= m_items.size())
        m_nNextIndex = 0;
    const CMediaItem *item = m_items[m_nNextIndex];
    const size_t size = static_cast<size_t>(item->m_nLength) + sizeof(CYUVFrame) + 31;
    // Loaded once, so a concurrent SetMemoryMgr cannot change the pointer between the test and the
    // use.
    CMemoryMgr *pool = m_pMemoryMgr.load();
    // The pool refuses alignment 0: its smallest is 16.
    void *block = pool ? pool->Allocate(size, 16) : RcAllocWithContext(nullptr, size);
    if (!block) {
        ORX_LOG_WARNING("capture alloc buffer is null");
        return FRAME_INTERVAL_MS;
    }
    const uintptr_t behind = reinterpret_cast<uintptr_t>(block) + sizeof(CYUVFrame);
    // Rounds up to a multiple of 32, for which the size has 31 spare bytes: an address of 1000
    // becomes 1024.
    auto *data = reinterpret_cast<uint8_t *>((behind + 31) & ~uintptr_t(31));
    // The reader was told to leave VIDEO_HEAD_ROOM bytes before the payload, so the copy starts
    // behind them; both places must use the same value.
    std::memcpy(data, item->m_pData + VIDEO_HEAD_ROOM, item->m_nLength);
    CYUVFrame *frame = ConstructFrameInBlock<CYUVFrame>(block);
    frame->m_pData = data;
    frame->m_nDataLen = item->m_nLength;
    frame->m_ullTimeStamp = TuGetTickCount();
    frame->m_nStride = static_cast<uint32_t>(m_nFrameWidth);
    frame->m_nWidth = static_cast<uint32_t>(m_nFrameWidth);
    frame->m_nHeight = static_cast<uint32_t>(m_nFrameHeight);
    frame->m_nType = m_nFrameType;
    frame->m_bFromFile = true;
    m_pCallback->VideoDataCallback(frame);
    frame->Release();
    // Reached only after a delivery, so a frame whose block could not be allocated is tried again
    // in the next round.
    ++m_nNextIndex;
    return FRAME_INTERVAL_MS;
}
