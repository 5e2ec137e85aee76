/*
 * Runs one capture source and fans its pictures out. The source calls VideoDataCallback, which
 * draws the OSD text, stamps the picture, posts it to the subscribers and queues one more to this
 * service for faces and preview. OnCtrlMsg takes those messages on the service's thread, and
 * preview changes reach it the same way through PostPreviewRequest. m_sourceLock guards the source
 * and its start state, m_stateLock the parameters, subscribers and tip; where both are held,
 * m_sourceLock is taken first. InitVideoCapture has to come before SetCaptureParameters and
 * StartVideoCapture, which fail without a source.
 */
#include "qvf/plugin/vidgrab/vidgrab.h"

#include <libyuv/convert.h>
#include <libyuv/convert_from.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "orx/base/orx_node_state.h"
#include "orx/configure/orx_configure.h"
#include "orx/log/orx_log.h"
#include "qvf/lib/avcommon/ffmpeg_mgr.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/lib/overlay/ffmpeg_draw_text.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/vidgrab/osd_text.h"
#include "qvf/plugin_api/chain_service_makers.h"
#include "qvf/plugin_api/draw_interface.h"

namespace {

// An entry that is null, as all are at the start, makes CreateSource fall back to the linked
// library; storing null again restores that.
std::atomic<ICaptureVideoAllocator *> g_sourceAllocators[CCaptureVideo::SOURCE_KINDS];
std::atomic<FaceInfoDetectorMaker> g_faceDetectorMaker{nullptr};

// The linked source libraries' allocators; a library not linked into this build makes none.
ICaptureVideo *CreateLinkedSource(CCaptureVideo::ESourceKind kind)
{
    switch (kind) {
    case CCaptureVideo::SOURCE_SCREEN: {
#ifdef VIDGRAB_HAVE_SCREEN_SOURCE
        CCaptureDesktopWindowsAllocator allocator;
        return allocator.CreateCapture();
#else
        return nullptr;
#endif
    }
    case CCaptureVideo::SOURCE_FILE: {
#ifdef VIDGRAB_HAVE_FILE_SOURCE
        CCaptureCapFileAllocator allocator;
        return allocator.CreateCapture();
#else
        return nullptr;
#endif
    }
    default: {
#ifdef VIDGRAB_HAVE_CAMERA_SOURCE
        CCaptureVideoDsAllocator allocator;
        return allocator.CreateCapture();
#else
        return nullptr;
#endif
    }
    }
}

// Size of a tightly packed 4:2:0 picture: 1280x720 gives 921600 * 3 / 2 = 1382400 bytes.
uint32_t PictureBytes(uint32_t w, uint32_t h) { return w * h * 3 / 2; }

// Limited-range BT.601 in integer steps, clamped to a byte.
uint8_t ClampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// A picture of the given geometry in a fresh Rc block (count 1), planes right behind the object.
template <class Frame = CYUVFrame>
Frame *NewPictureInBlock(void *block, const CYUVFrame &like, int32_t type)
{
    // The block must hold FrameHeadroom of the same Frame type plus PictureBytes; a smaller
    // headroom would let the planes run past its end.
    Frame *copy = ConstructFrameInBlock<Frame>(block);
    copy->m_pData = static_cast<uint8_t *>(block) + FrameHeadroom<Frame>();
    copy->m_nDataLen = PictureBytes(like.m_nWidth, like.m_nHeight);
    copy->m_nType = type;
    copy->m_nWidth = like.m_nWidth;
    copy->m_nHeight = like.m_nHeight;
    copy->m_ullTimeStamp = like.m_ullTimeStamp;
    return copy;
}

// To be asked before the planes are read or written: it turns away pictures without data, with a
// zero side, or with fewer bytes than their size needs.
bool PictureFits(CYUVFrame *frame)
{
    return frame->m_pData && frame->m_nWidth > 0 && frame->m_nHeight > 0 &&
           frame->m_nDataLen >= PictureBytes(frame->m_nWidth, frame->m_nHeight);
}

}  // namespace

// ---------------------------------------------------------------- set-up

CCaptureVideo::CCaptureVideo()
    : m_pCheckStreamTimer(new CCheckStreamTimerHandler(this)),
      m_pCopyMemoryMgr(new CMemoryMgr(COPY_POOL_BUFFERS)),
      m_pCaptureMemoryMgr(new CMemoryMgr(CAPTURE_POOL_BUFFERS))
{
    // The tip is read once per service; SetVadActivity only switches this stored text on and off.
    COrxConfigure::LazyInstance()->GetOrxProfileString("QVF_CAPTURE_VAD_TIP", m_strVadTipConfig);
}

CCaptureVideo::~CCaptureVideo()
{
    ReleaseDrawers();
    // The source allocates from m_pCaptureMemoryMgr, so it is stopped and deleted before the pools
    // are released below.
    UnInitVideoCapture();
    DropFaceDetector();
    m_pCopyMemoryMgr->Release();
    m_pCaptureMemoryMgr->Release();
    if (m_pClock)
        m_pClock->Release();
    // The timer refers to the handler object, so it is cancelled before the handler is deleted.
    GetTimerManager().CancelTimer(m_pCheckStreamTimer);
    delete m_pCheckStreamTimer;
}

// The screen flag wins when both flags are set, and no flag means the camera.
CCaptureVideo::ESourceKind CCaptureVideo::SourceKindOf(unsigned flags)
{
    if (flags & FLAG_SCREEN)
        return SOURCE_SCREEN;
    if (flags & FLAG_FILE)
        return SOURCE_FILE;
    return SOURCE_CAMERA;
}

void CCaptureVideo::SetSourceAllocator(ESourceKind kind, ICaptureVideoAllocator *allocator)
{
    if (kind >= 0 && kind < SOURCE_KINDS)
        g_sourceAllocators[kind].store(allocator);
}

void CCaptureVideo::SetFaceDetectorMaker(FaceInfoDetectorMaker maker) { g_faceDetectorMaker.store(maker); }

ICaptureVideo *CCaptureVideo::CreateSource(ESourceKind kind)
{
    if (ICaptureVideoAllocator *allocator = g_sourceAllocators[kind].load())
        return allocator->CreateCapture();
    return CreateLinkedSource(kind);
}

// The new clock is retained before the old one is released, so setting the same clock again cannot
// drop its last reference in between.
void CCaptureVideo::SetClock(CMediaClock *clock)
{
    if (clock)
        clock->Retain();
    if (m_pClock)
        m_pClock->Release();
    m_pClock = clock;
}

int CCaptureVideo::InitVideoCapture(unsigned flags)
{
    ORX_LOG_INFO("CCaptureVideo::%s", "CCaptureVideo::InitVideoCapture");
    std::lock_guard<std::mutex> source(m_sourceLock);
    // A second call keeps the existing source and reports success; its flags are ignored.
    if (m_pCapture)
        return 0;
    const ESourceKind kind = SourceKindOf(flags);
    // With the local preview off, StartLocked gives the window to the source itself instead of
    // making drawers here.
    if (kind == SOURCE_FILE) {
        m_bEnableLocalPreview = false;
        m_pCaptureMemoryMgr->SetMaxBufferCount(FILE_POOL_BUFFERS);
    }
    m_pCapture = CreateSource(kind);
    // A source that fails to initialise is deleted at once, so a non-null m_pCapture stands for an
    // initialised source everywhere else.
    if (!m_pCapture || m_pCapture->Init() != 0) {
        delete m_pCapture;
        m_pCapture = nullptr;
        ORX_LOG_ERROR("video capture init failed");
        tbaisc_printf(TBASIC_TRACE_LEVEL, "video capture init failed");
        return -1;
    }
    m_pCapture->SetMemoryMgr(m_pCaptureMemoryMgr);
    m_nCaptureFlags = flags;
    return 0;
}

int CCaptureVideo::UnInitVideoCapture()
{
    ORX_LOG_INFO("CCaptureVideo::%s-%d", "CCaptureVideo::UnInitVideoCapture", m_nCallbackCount.load());
    // Waits in 10 ms steps without a time limit until no VideoDataCallback is running. It must not
    // be called from inside that callback, whose own count would keep it waiting.
    while (m_nCallbackCount.load() != 0) {
        ORX_LOG_ERROR("UnInitVideoCapture WaitWorkFinish!!! tick[%u]", TuGetTickCount());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> source(m_sourceLock);
    m_bSourceStarted = false;
    if (m_pCapture) {
        // The source loses its callback first, then stops, then is uninitialised and deleted.
        m_pCapture->SetDataCallback(nullptr);
        tbaisc_printf(TBASIC_TRACE_LEVEL, "UnInitVideoCapture call StopCapture!!! tick[%u]", TuGetTickCount());
        m_pCapture->StopCapture();
        tbaisc_printf(TBASIC_TRACE_LEVEL, "UnInitVideoCapture after call StopCapture!!! tick[%u]", TuGetTickCount());
        m_pCapture->UnInit();
        tbaisc_printf(TBASIC_TRACE_LEVEL, "UnInitVideoCapture after Exit!!! tick[%u]", TuGetTickCount());
        delete m_pCapture;
        m_pCapture = nullptr;
    }
    // No callback is running and none will: the frame path's drawer can go.
    m_pOsdDrawer.reset();
    return 0;
}

void CCaptureVideo::ServiceDeactive()
{
    // The flag is set before the lock is waited for, so VideoDataCallback, PostToSubscribers and
    // OnFrame see it at once even while another call holds the source.
    m_bDeactive.store(true);
    std::lock_guard<std::mutex> source(m_sourceLock);
    if (m_pCapture)
        m_pCapture->SetDeactive();
}

// ---------------------------------------------------------------- capture control

int CCaptureVideo::SetCaptureParameters(CCaptureParameters &params)
{
    ORX_LOG_INFO("[%p]CCaptureVideo::SetCaptureParameters camera id %d", static_cast<void *>(this), params.m_nCameraId);
    std::lock_guard<std::mutex> source(m_sourceLock);
    if (!m_pCapture) {
        ORX_LOG_ERROR("capture video set param m_pCapture is null");
        return -1;
    }
    // The source gets its own record, and size and frame rate are read back from it at the end, so
    // the caller sees any values the source changed there.
    SVideoCaptureParameter rec;
    rec.m_nCameraId = static_cast<uint32_t>(params.m_nCameraId);
    rec.m_nLeft = static_cast<uint32_t>(params.m_nX);
    rec.m_nTop = static_cast<uint32_t>(params.m_nY);
    rec.m_nWidth = params.m_nWidth;
    rec.m_nHeight = params.m_nHeight;
    rec.m_nFrameRate = static_cast<uint32_t>(params.m_nFrameRate);
    rec.m_nCaptureType = params.m_nCaptureType;
    rec.m_nOrientation = static_cast<uint32_t>(params.m_nOrientation);
    rec.m_nExtra1 = static_cast<uint32_t>(params.m_nParam1);
    rec.m_nExtra2 = static_cast<uint32_t>(params.m_nParam2);
    rec.m_nExtra3 = static_cast<uint32_t>(params.m_nParam3);
    rec.m_strDevice = params.m_strDevice;
    rec.m_hCaptureWnd = params.m_hWnd;
    rec.m_listFilterWins = params.m_listFilterWins;
    if (m_pCapture->SetCaptureParameters(rec) != 0) {
        ORX_LOG_ERROR("capture video set param failed");
        return -1;
    }
    // Added only after the source has accepted the record: the source never gets the text, and a
    // failed call leaves the stored parameters as they were.
    rec.m_strOsd = params.m_strOsd;
    {
        std::lock_guard<std::mutex> g(m_stateLock);
        // The generation moves only when the text differs. DrawOsd compares it on the frame path
        // and drops its drawer there, so the drawer is never touched from this thread.
        if (std::strcmp(rec.m_strOsd.c_str(), m_stCaptureParameter.m_strOsd.c_str()) != 0)
            ++m_nOsdGeneration;
        m_stCaptureParameter = rec;
    }
    params.m_nWidth = rec.m_nWidth;
    params.m_nHeight = rec.m_nHeight;
    params.m_nFrameRate = static_cast<int32_t>(rec.m_nFrameRate);
    return 0;
}

// Leaves the generation alone: DrawOsd notices the new text by comparing it with the one its graph
// was built for, and rebuilds the graph in the same drawer.
void CCaptureVideo::SetCaptureOsd(const COrxString &osd)
{
    std::lock_guard<std::mutex> g(m_stateLock);
    m_stCaptureParameter.m_strOsd = osd;
}

SVideoCaptureParameter CCaptureVideo::GetCaptureParameter()
{
    std::lock_guard<std::mutex> g(m_stateLock);
    return m_stCaptureParameter;
}

int CCaptureVideo::StartVideoCapture(void *pWnd, unsigned captureVideoType, void *pNotifyWnd)
{
    std::lock_guard<std::mutex> source(m_sourceLock);
    const int rc = StartLocked(pWnd, captureVideoType, pNotifyWnd);
    // Tells OnTimeOut whether a restart is allowed; a failed start leaves it false.
    m_bSourceStarted = rc == 0;
    return rc;
}

// The caller holds m_sourceLock, which is not recursive. That is why the watchdog's restart calls
// this method and StopLocked rather than the public pair.
int CCaptureVideo::StartLocked(void *pWnd, unsigned captureVideoType, void *pNotifyWnd)
{
    if (!m_pCapture) {
        ORX_LOG_ERROR("capture video start capture m_pCapture is null");
        return -1;
    }
    // Zero makes VideoDataCallback treat the next picture as the first of a new measuring window.
    m_dwFpsStartTick = 0;
    m_nFpsFrameCount = 0;
    {
        std::lock_guard<std::mutex> g(m_stateLock);
        m_stCaptureParameter.m_nCaptureType = static_cast<int32_t>(captureVideoType);
    }
    // Both windows are kept so that OnTimeOut can restart with the same arguments.
    m_pNotifyWnd = pNotifyWnd;
    m_pPreviewWnd = pWnd;
    m_pCapture->SetNvenc(m_bNvenc.load());
    // Set before StartCapture so that the first picture already finds its receiver.
    m_pCapture->SetDataCallback(this);
    ORX_LOG_INFO("[%p]CaptureVideoType:%u m_bEnableLocalPreview %d pWnd %p pNotifyWnd %p", static_cast<void *>(this),
                 captureVideoType, m_bEnableLocalPreview ? 1 : 0, pWnd, pNotifyWnd);
    if (m_pCapture->StartCapture(m_bEnableLocalPreview ? nullptr : pWnd, static_cast<int>(captureVideoType),
                                 pNotifyWnd) != 0) {
        ORX_LOG_ERROR("capture video start capture failed");
        return -1;
    }
    // Drawers belong to the service's thread, so they are only requested here. A start without a
    // window asks for the windows remembered at the last stop.
    if (m_bEnableLocalPreview) {
        if (pWnd)
            PostPreviewRequest(PREVIEW_RECREATE, 0, true, pWnd);
        else
            PostPreviewRequest(PREVIEW_RESTORE, 0, true, nullptr);
    }
    // Reached only after a successful start; a failed one returns above without arming.
    ArmWatchdog(true);
    tbaisc_printf(TBASIC_TRACE_LEVEL, "start capture end");
    return 0;
}

int CCaptureVideo::StopVideoCapture()
{
    std::lock_guard<std::mutex> source(m_sourceLock);
    m_bSourceStarted = false;
    return StopLocked();
}

// Like StartLocked, this needs m_sourceLock held. The watchdog goes off first so that the silence
// of a stopped source is not counted as missing pictures.
int CCaptureVideo::StopLocked()
{
    ORX_LOG_INFO("[%p]CCaptureVideo::StopVideoCapture", static_cast<void *>(this));
    if (!m_pCapture) {
        ORX_LOG_ERROR("capture video stop capture m_pCapture is null");
        return -1;
    }
    ArmWatchdog(false);
    m_pCapture->SetDataCallback(nullptr);
    if (m_pCapture->StopCapture() != 0) {
        ORX_LOG_ERROR("capture video stop capture failed");
        return -1;
    }
    // The service's thread remembers the preview windows, then removes their drawers.
    if (m_bEnableLocalPreview)
        PostPreviewRequest(PREVIEW_RECREATE, 0, false, nullptr);
    ORX_LOG_INFO("[%p]CCaptureVideo::StopVideoCapture end", static_cast<void *>(this));
    return 0;
}

// Adding a task twice leaves one entry, so it gets each picture once; the return value is the same
// in both cases.
int CCaptureVideo::AddSubscriber(IOrxTask *task)
{
    ORX_LOG_INFO("capture video sevice receive subscibe info");
    std::lock_guard<std::mutex> g(m_stateLock);
    if (std::find(m_vecSubscribers.begin(), m_vecSubscribers.end(), task) == m_vecSubscribers.end())
        m_vecSubscribers.push_back(task);
    return 0;
}

// The last entry fills the gap, so order is not kept: removing A from A, B, C leaves C, B. A task
// that is not in the list gives -1.
int CCaptureVideo::RemoveSubsciber(IOrxTask *task)
{
    ORX_LOG_INFO("capture video sevice receive CUnSubsciberStreamReq");
    std::lock_guard<std::mutex> g(m_stateLock);
    auto it = std::find(m_vecSubscribers.begin(), m_vecSubscribers.end(), task);
    if (it == m_vecSubscribers.end())
        return -1;
    *it = m_vecSubscribers.back();
    m_vecSubscribers.pop_back();
    return 0;
}

std::vector<IOrxTask *> CCaptureVideo::GetSubscribers()
{
    std::lock_guard<std::mutex> g(m_stateLock);
    return m_vecSubscribers;
}

int CCaptureVideo::SetProperty(unsigned id, unsigned value, unsigned)
{
    const int v = static_cast<int>(value);
    std::lock_guard<std::mutex> source(m_sourceLock);
    switch (id) {
    case 3:
    case 6:
    case 7:
    case 9:
        // These four ids fail without a source, while 16 and 17 are skipped with success and
        // unknown ids are accepted without effect.
        if (!m_pCapture)
            return -1;
        if (id == 3)
            m_pCapture->SetCaptureProperty3(v);
        else if (id == 6)
            m_pCapture->SetCaptureProperty6(v);
        else if (id == 9)
            m_pCapture->SetCaptureProperty9(v);
        else {
            m_pCapture->SetCaptureOrientation(v);
            // The orientation is stored as well because DrawPreview takes its mirror bits from the
            // stored parameters, not from the source.
            std::lock_guard<std::mutex> g(m_stateLock);
            m_stCaptureParameter.m_nOrientation = value;
        }
        return 0;
    case PROP_RENDER_MODE:
        PostPreviewRequest(PREVIEW_MODE, v, false, nullptr);
        return 0;
    case 16:
        if (m_pCapture)
            m_pCapture->SetCaptureProperty16(v);
        return 0;
    case 17:
        if (m_pCapture)
            m_pCapture->SetCaptureProperty17(v);
        return 0;
    default:
        return 0;
    }
}

int CCaptureVideo::GetProperty(unsigned id, unsigned &value, unsigned)
{
    // Other ids report success and leave value as the caller set it.
    if (id != 2 && id != 3)
        return 0;
    std::lock_guard<std::mutex> source(m_sourceLock);
    if (!m_pCapture)
        return -1;
    value = static_cast<unsigned>(id == 2 ? m_pCapture->GetCaptureProperty2() : m_pCapture->GetCaptureProperty3());
    return 0;
}

void CCaptureVideo::SetFilterWins(const ORX_CODEC::COrxList<unsigned> &wins)
{
    std::lock_guard<std::mutex> source(m_sourceLock);
    if (m_pCapture)
        m_pCapture->SetFilterWins(wins);
}

void CCaptureVideo::ResizeCaptureWindow(void *wnd)
{
    std::lock_guard<std::mutex> source(m_sourceLock);
    if (m_pCapture)
        m_pCapture->ResizeCaptureWindow(wnd);
}

void CCaptureVideo::OnCaptureNotify(int kind, int value1, int value2)
{
    std::lock_guard<std::mutex> source(m_sourceLock);
    if (m_pCapture)
        m_pCapture->OnCaptureNotify(kind, value1, value2);
}

// ---------------------------------------------------------------- watchdog

void CCaptureVideo::ArmWatchdog(bool arm)
{
    // The timer manager is the service thread's; from another thread the change is queued.
    if (IsOwnThread()) {
        // Cancelling first makes a repeated call start over with a single timer and a fresh count.
        GetTimerManager().CancelTimer(m_pCheckStreamTimer);
        m_nNoFrameCount = 0;
        if (arm)
            GetTimerManager().SetTimer(m_pCheckStreamTimer, 1, true);
        return;
    }
    // The data pointer serves only as a yes or no: OnCtrlMsg compares it with null and never
    // follows it, and FreeLeftBlock has nothing to free.
    CAsyncCtrlMsg msg(MSG_WATCHDOG, arm ? this : nullptr);
    if (PostOrxMessage(&msg, true) != 0)
        ORX_LOG_ERROR("[%p]capture video: watchdog request not queued", static_cast<void *>(this));
}

int CCaptureVideo::OnTimeOut(CCheckStreamTimerHandler *)
{
    // Reads and clears the mark in one step, so a picture that arrives at the same moment counts
    // for this tick or the next but is not lost.
    if (m_bFrameArrived.exchange(0) == 0)
        ++m_nNoFrameCount;
    else
        m_nNoFrameCount = 0;
    // The comparison is strict: if the limit were 3, the fourth empty tick in a row would restart
    // the source.
    if (m_nNoFrameCount > NO_FRAME_TICKS) {
        ORX_LOG_ERROR("[%p]no capture frames callback over 10s.", static_cast<void *>(this));
        tbaisc_printf(TBASIC_TRACE_LEVEL, "[%p]no capture frames callback over 10s.", static_cast<void *>(this));
        m_nNoFrameCount = 0;
        // The chain may have stopped the source since this tick was due: a restart then would
        // undo its stop.
        std::lock_guard<std::mutex> source(m_sourceLock);
        if (!m_bSourceStarted)
            return 0;
        const unsigned type = static_cast<unsigned>(GetCaptureParameter().m_nCaptureType);
        // The stop queues a request that remembers the preview windows and removes their drawers;
        // the start then queues the one that makes drawers again. Their order in the queue is what
        // brings the preview back.
        StopLocked();
        m_bSourceStarted = StartLocked(m_pPreviewWnd, type, m_pNotifyWnd) == 0;
    }
    return 0;
}

// ---------------------------------------------------------------- frames

void CCaptureVideo::SetVadActivity(int state)
{
    std::lock_guard<std::mutex> g(m_stateLock);
    m_nVadActivity = state;
    // Only state 1 shows the tip. The changed text makes DrawOsd rebuild its graph on the next
    // picture, without a new generation.
    m_strVadTip = state == 1 ? m_strVadTipConfig : COrxString();
}

void CCaptureVideo::AddVadActivityOsd(COrxString &text)
{
    std::string tip;
    {
        std::lock_guard<std::mutex> g(m_stateLock);
        // Copied under the lock and escaped after it, so the lock is held only for the copy.
        tip = m_strVadTip.c_str();
    }
    if (tip.empty())
        return;
    text = QVF_OSD::InsertTip(text.c_str(), QVF_OSD::EscapeTip(tip)).c_str();
}

// Keeps one graph for as long as size, pixel type and text stay the same. The usual picture only
// passes through Apply; any change frees the graph and builds another in the same drawer, while a
// new generation starts with a new drawer.
void CCaptureVideo::DrawOsd(CYUVFrame *frame, const std::string &osd, uint32_t frameRate, uint32_t generation)
{
    if (m_pOsdDrawer && generation != m_nDrawerGeneration)
        m_pOsdDrawer.reset();  // the chain brought another text
    const int32_t type = frame->m_nType;
    const auto w = static_cast<int32_t>(frame->m_nWidth);
    const auto h = static_cast<int32_t>(frame->m_nHeight);
    if (!m_pOsdDrawer) {
        // With no text and no drawer there is nothing to build or to free, so plain pictures leave
        // here.
        if (osd.empty())
            return;
        m_pOsdDrawer.reset(new (std::nothrow) CFFmpegDrawText());
        if (!m_pOsdDrawer)
            return;
        // The frame rate is fixed together with the generation; graphs rebuilt for another size or
        // text within it use the same rate.
        m_nDrawerGeneration = generation;
        // A text given before any frame rate still gets a valid time base.
        m_nOsdFps = frameRate > 0 ? static_cast<int32_t>(frameRate) : OSD_DEFAULT_FPS;
    } else if (m_nOsdWidth == w && m_nOsdHeight == h && m_nOsdType == type && m_strOsdBuilt == osd) {
        m_pOsdDrawer->Apply(frame);
        return;
    } else {
        m_pOsdDrawer->FreeGraph();
    }
    // What the graph is built for, also when it is not built: the same frames and text are not
    // tried again.
    m_nOsdWidth = w;
    m_nOsdHeight = h;
    m_nOsdType = type;
    m_strOsdBuilt = osd;
    if (!QVF_OSD::IsAcceptedDescription(osd)) {
        // An empty text also lands here, as the normal way to end the drawing, so it is not
        // logged. A refused text is logged once, even if the picture size changes and it is
        // checked again.
        if (!osd.empty() && m_strRefusedOsd != osd) {
            ORX_LOG_ERROR("[%p]OSD text refused: only one drawtext filter without textfile is drawn",
                          static_cast<void *>(this));
            m_strRefusedOsd = osd;
        }
        return;
    }
    FilterSettings settings;
    settings.nWidth = w;
    settings.nHeight = h;
    settings.nFps = m_nOsdFps;
    settings.nPixelType = type;
    settings.nAspectX = 1;
    settings.nAspectY = 1;
    settings.strDescription = osd;
    // The band never reaches below the picture.
    const int32_t property = tbasic_get_system_property(OSD_BAND_PROPERTY);
    // Zero or a negative property selects the default band.
    const int band = property > 0 ? property : OSD_DEFAULT_BAND;
    m_pOsdDrawer->SetBandHeight(std::min(band, static_cast<int>(h)));
    ++m_nOsdBuilds;
    if (m_pOsdDrawer->Build(settings) == 0)
        m_pOsdDrawer->Apply(frame);
}

std::string CCaptureVideo::GetOsdSourceArgs() const
{
    return m_pOsdDrawer ? m_pOsdDrawer->GetSourceArgs() : std::string();
}

void CCaptureVideo::PostToSubscribers(CYUVFrame *frame, const std::vector<IOrxTask *> &subscribers)
{
    for (IOrxTask *task : subscribers) {
        // Every queued message owns one reference, which passes to the receiver. It is taken
        // before posting because the receiver may release the picture before PostOrxMessage
        // returns; when posting fails it is given back below.
        frame->Retain();
        CAsyncCtrlMsg msg(MSG_FRAME, frame);
        // Read anew for each task, so a shutdown in the middle of the list stops the remaining
        // posts.
        const bool deactive = m_bDeactive.load();
        if (deactive || !task || task->PostOrxMessage(&msg, true) != 0) {
            tbaisc_printf(TBASIC_TRACE_LEVEL, "VCapture is Deactived:%d or PostOrxMessage failed", deactive ? 1 : 0);
            frame->Release();
        }
    }
}

// Works on the source's picture in place and keeps no reference for itself after returning. The
// result is 0 in every case, so the source learns nothing of pictures that could not be posted.
int CCaptureVideo::VideoDataCallback(CYUVFrame *frame)
{
    if (m_bDeactive.load() || !frame)
        return 0;
    // This tick becomes the time stamp, and DrawPreview measures lateness with the same function;
    // the other tick serves only the rate log.
    const uint32_t tick = TuGetTickCount();
    const uint32_t now = tbasic_get_tick_count();
    if (m_dwFpsStartTick == 0) {
        m_dwFpsStartTick = now;
        m_nFpsFrameCount = 0;
        ORX_LOG_INFO("Capture Fps: capture first frame tick %u", tick);
    } else if (TuTickElapsed(now, m_dwFpsStartTick) < FPS_WINDOW_MS) {
        ++m_nFpsFrameCount;
    } else {
        // Pictures counted in the window, scaled to a second: 250 in 10000 ms give 25.00.
        const double rate = m_nFpsFrameCount * 1000.0 / TuTickElapsed(now, m_dwFpsStartTick);
        uint32_t dest;
        {
            std::lock_guard<std::mutex> g(m_stateLock);
            dest = m_stCaptureParameter.m_nFrameRate;
        }
        tbaisc_printf(TBASIC_TRACE_LEVEL, "[%p]Capture Fps:%.2f, Dest:%u", static_cast<void *>(this), rate, dest);
        ORX_LOG_INFO("[%p]Capture Fps:%.2f, Dest:%u", static_cast<void *>(this), rate, dest);
        m_dwFpsStartTick = now;
        m_nFpsFrameCount = 0;
    }
    m_bFrameArrived.exchange(1);
    // UnInitVideoCapture waits for this count to return to zero, so a return added between here
    // and the decrement at the end would leave it waiting forever.
    ++m_nCallbackCount;

    // One snapshot of what the chain's thread may change meanwhile.
    COrxString osd;
    uint32_t frameRate, generation;
    std::vector<IOrxTask *> subscribers;
    {
        std::lock_guard<std::mutex> g(m_stateLock);
        osd = m_stCaptureParameter.m_strOsd;
        frameRate = m_stCaptureParameter.m_nFrameRate;
        generation = m_nOsdGeneration;
        subscribers = m_vecSubscribers;
    }
    // Changes only the snapshot; the stored text stays without the tip.
    AddVadActivityOsd(osd);
    // Pictures from a file, or too short for their size, are not drawn on, but a new generation
    // still drops the old drawer.
    if (!frame->m_bFromFile && PictureFits(frame))
        DrawOsd(frame, osd.c_str(), frameRate, generation);
    else if (m_pOsdDrawer && generation != m_nDrawerGeneration)
        m_pOsdDrawer.reset();

    // Drawing and stamping come before the posts, since subscribers share this very picture and
    // may read it on their own threads as soon as it is queued.
    frame->m_ullTimeStamp = tick;
    PostToSubscribers(frame, subscribers);

    if ((m_nPreviewCount.load() > 0 || m_bFaceProcess.load()) && !frame->m_bFromFile) {
        // The detector gets its own copy in its type; the preview alone shares the picture.
        const bool detector = m_bHasFaceDetector.load();
        CYUVFrame *copy =
            detector ? AllocateInputFrame(frame, static_cast<unsigned>(m_nFacePixelType.load()), true)
                     : AllocateInputFrame(frame, static_cast<unsigned>(frame->m_nType), false);
        if (copy) {
            CAsyncCtrlMsg msg(MSG_FRAME, copy);
            // The queue takes over the reference from AllocateInputFrame; if it refuses the
            // message, the reference is dropped here.
            if (PostOrxMessage(&msg, true) != 0)
                copy->Release();
        }
    }
    --m_nCallbackCount;
    return 0;
}

// Gives the caller one reference to release, either to the same picture or to a new one, or null
// when the picture is too short, the pool has no block or the conversion is not supported.
CYUVFrame *CCaptureVideo::AllocateInputFrame(CYUVFrame *frame, unsigned picType, bool copy)
{
    const auto type = static_cast<int32_t>(picType);
    if (frame->m_nType == type && !copy) {
        frame->Retain();
        return frame;
    }
    if (!PictureFits(frame))
        return nullptr;
    const uint32_t w = frame->m_nWidth, h = frame->m_nHeight;
    // Sized and built as a CFaceFrame for every type, because FaceStep and OnFaceInfoDetected cast
    // such pictures to it.
    void *block = m_pCopyMemoryMgr->Allocate(FrameHeadroom<CFaceFrame>() + PictureBytes(w, h), 32);
    if (!block)
        return nullptr;
    CYUVFrame *out = NewPictureInBlock<CFaceFrame>(block, *frame, type);
    const int src = frame->m_nType;
    const int iw = static_cast<int>(w), ih = static_cast<int>(h);
    bool done = true;
    // The type is either kept or turned into NV21; any other pair, such as I420 to NV12, ends in
    // the error branch.
    if (src == type && (src == PIC_I420 || src == PIC_YUV420P_ALT)) {
        libyuv::I420Copy(frame->GetPlane(0), frame->GetLineSize(0), frame->GetPlane(1), frame->GetLineSize(1),
                         frame->GetPlane(2), frame->GetLineSize(2), out->GetPlane(0), out->GetLineSize(0),
                         out->GetPlane(1), out->GetLineSize(1), out->GetPlane(2), out->GetLineSize(2), iw, ih);
    } else if (src == type && (src == PIC_NV12 || src == PIC_NV21)) {
        libyuv::CopyPlane(frame->GetPlane(0), frame->GetLineSize(0), out->GetPlane(0), out->GetLineSize(0), iw, ih);
        // The interleaved chroma plane is as wide in bytes as the luma and half as high: 1280 by
        // 360 for a 1280x720 picture.
        libyuv::CopyPlane(frame->GetPlane(1), frame->GetLineSize(1), out->GetPlane(1), out->GetLineSize(1), iw, ih / 2);
    } else if (type == PIC_NV21 && (src == PIC_I420 || src == PIC_YUV420P_ALT)) {
        libyuv::I420ToNV21(frame->GetPlane(0), frame->GetLineSize(0), frame->GetPlane(1), frame->GetLineSize(1),
                           frame->GetPlane(2), frame->GetLineSize(2), out->GetPlane(0), out->GetLineSize(0),
                           out->GetPlane(1), out->GetLineSize(1), iw, ih);
    } else if (type == PIC_NV21 && src == PIC_NV12) {
        libyuv::CopyPlane(frame->GetPlane(0), frame->GetLineSize(0), out->GetPlane(0), out->GetLineSize(0), iw, ih);
        // Swapping the interleaved pair is what splitting and merging them the other way round does.
        libyuv::SwapUVPlane(frame->GetPlane(1), frame->GetLineSize(1), out->GetPlane(1), out->GetLineSize(1), iw / 2,
                            ih / 2);
    } else {
        ORX_LOG_ERROR("unsupported color format");
        done = false;
    }
    if (!done) {
        // A picture that could not be filled is never handed on.
        out->Release();
        return nullptr;
    }
    return out;
}

// ---------------------------------------------------------------- service thread

int CCaptureVideo::OnInit()
{
    if (COrxMqThreadTask::OnInit() != 0) {
        ORX_LOG_ERROR("CCaptureVideo service init failed!");
        return -1;
    }
    CFFmpegMgr::instance()->AvRegisterAll();
    // Any task of the play-chain manager's type on this node answers.
    COrxMsgAddr manager;
    manager.SetTaskType(CHAIN_MANAGER_TASK_TYPE);
    // A missing manager is only a warning, since capture and subscribers need no drawers. The
    // answer comes later as CGetDrawAllocatorRsp; until then MakeDrawer finds no allocator.
    if (SendTypedMsg(this, CGetDrawAllocatorReq(), manager) != 0)
        ORX_LOG_WARNING("[%p]capture video: no play-chain manager for the draw allocators", static_cast<void *>(this));
    return 0;
}

int CCaptureVideo::OnExit()
{
    ReleaseDrawers();
    DropFaceDetector();
    GetTimerManager().CancelTimer(m_pCheckStreamTimer);
    return COrxMqThreadTask::OnExit();
}

// Empties the map under the lock that the drawing loops hold, so no drawer is deleted while it
// draws. The count of 0 tells the capture side to stop queueing pictures for the preview.
void CCaptureVideo::ReleaseDrawers()
{
    std::lock_guard<std::mutex> g(m_previewLock);
    for (auto &entry : m_mapPreviewRender) {
        entry.second->Clear();
        entry.second->UnInit();
        delete entry.second;
    }
    m_mapPreviewRender.clear();
    m_nPreviewCount.store(0);
}

int CCaptureVideo::OnOrxServiceMessage(COrxMsg *msg)
{
    if (!msg)
        return 0;
    // Picks the OnOrxService overload by the message's type; each new request type has to be added
    // to this list.
    return QVF_MSG::ServeOrxMsg<CGetDrawAllocatorRsp, CEnableFaceProcessReq>(
        msg, [&](auto &rec) { return OnOrxService(rec, msg->GetSrcMsgAddr()); });
}

int CCaptureVideo::OnOrxService(CGetDrawAllocatorRsp &rsp, const COrxMsgAddr &)
{
    // Ids and allocators arrive as two parallel lists, and the shorter one decides: three ids with
    // two allocators register two.
    const size_t n = std::min(rsp.m_vecAllocatorId.size(), rsp.m_vecAllocator.size());
    for (size_t i = 0; i < n; ++i)
        m_mapDrawAllocator[rsp.m_vecAllocatorId[i]] = static_cast<IDrawAllocator *>(rsp.m_vecAllocator[i].m_ptr);
    return 0;
}

// Ownership of the data ends here: OnFrame releases the picture, and the unique_ptr deletes the
// preview request after it was carried out.
int CCaptureVideo::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    if (!msg)
        return COrxMqThreadTask::OnCtrlMsg(msg);
    switch (msg->GetMsgType()) {
    case MSG_FRAME:
        OnFrame(static_cast<CYUVFrame *>(msg->GetData()));
        return 0;
    case MSG_PREVIEW: {
        std::unique_ptr<SPreviewRequest> req(static_cast<SPreviewRequest *>(msg->GetData()));
        if (req)
            OnPreviewRequest(*req);
        return 0;
    }
    case MSG_WATCHDOG:
        ArmWatchdog(msg->GetData() != nullptr);
        return 0;
    default:
        return COrxMqThreadTask::OnCtrlMsg(msg);
    }
}

// Frees what is left in blocks that never reached OnCtrlMsg. A new message type that owns data
// needs a case in both methods, or its data leaks when the queue is dropped.
void CCaptureVideo::FreeLeftBlock(const COrxMsgBlock &block)
{
    // Message numbers have their meaning only within this block type, so blocks of other types go
    // straight to the base class.
    if (block.GetBlockType() == EN_ASYNC_CTRL_MSG_BLOCK) {
        if (block.GetMsgType() == MSG_FRAME) {
            if (auto *frame = static_cast<CYUVFrame *>(block.GetData()))
                frame->Release();
            return;
        }
        if (block.GetMsgType() == MSG_PREVIEW) {
            delete static_cast<SPreviewRequest *>(block.GetData());
            return;
        }
        if (block.GetMsgType() == MSG_WATCHDOG)
            return;
    }
    COrxMqThreadTask::FreeLeftBlock(block);
}

void CCaptureVideo::OnFrame(CYUVFrame *frame)
{
    if (!frame)
        return;
    // Pictures queued before the shutdown are still released, only no longer processed.
    if (m_bDeactive.load()) {
        frame->Release();
        return;
    }
    if (m_bFaceProcess.load())
        FaceStep(frame);
    if (!m_mapPreviewRender.empty())
        DrawPreview(frame);
    frame->Release();
}

// ---------------------------------------------------------------- faces

COrxMsgAddr CCaptureVideo::GetFaceTaskAddr() const
{
    // Type and id travel packed in one word, so a single load cannot mix the halves of two
    // requests.
    const uint32_t task = m_nFaceTask.load();
    COrxMsgAddr addr;
    addr.SetNodeType(COrxNodeState::NodeType());
    addr.SetNodeID(COrxNodeState::NodeID());
    addr.SetTaskType(static_cast<short>(CEnableFaceProcessReq::TaskTypeOf(task)));
    addr.SetTaskID(static_cast<short>(CEnableFaceProcessReq::TaskIdOf(task)));
    return addr;
}

int CCaptureVideo::OnOrxService(CEnableFaceProcessReq &req, const COrxMsgAddr &)
{
    m_nFaceTask.store(req.m_nPeerTask);
    // The switch stays on even when no detector can be made: pictures keep coming, and FaceStep
    // tries again when their size changes.
    m_bFaceProcess.store(req.m_bEnable);
    if (!req.m_bEnable) {
        DropFaceDetector();
        return 0;
    }
    if (!m_pFaceDetector && !CreateFaceInfoDetector()) {
        ORX_LOG_ERROR("failed to create face detect plugin!!!");
        return 0;
    }
    if (m_pFaceDetector)
        m_nFacePixelType.store(m_pFaceDetector->GetPixelType());
    return 0;
}

bool CCaptureVideo::CreateFaceInfoDetector()
{
    const FaceInfoDetectorMaker maker = g_faceDetectorMaker.load();
    m_pFaceDetector = maker ? maker() : nullptr;
    if (m_pFaceDetector) {
        if (m_pFaceDetector->Init()) {
            m_pFaceDetector->SetCallback(this);
        } else {
            // UnInit is called also after a failed Init, before the object is deleted.
            m_pFaceDetector->UnInit();
            delete m_pFaceDetector;
            m_pFaceDetector = nullptr;
        }
    }
    // Published last, because VideoDataCallback reads it on the capture side to decide between a
    // copy in the detector's type and the shared picture.
    m_bHasFaceDetector.store(m_pFaceDetector != nullptr);
    return m_pFaceDetector != nullptr;
}

void CCaptureVideo::DropFaceDetector()
{
    // Cleared before the detector goes, so that new pictures are no longer converted for it.
    m_bHasFaceDetector.store(false);
    if (!m_pFaceDetector)
        return;
    m_pFaceDetector->UnInit();
    delete m_pFaceDetector;
    m_pFaceDetector = nullptr;
}

void CCaptureVideo::FaceStep(CYUVFrame *frame)
{
    // Sizes start unset, so the first picture only records its size and detection begins with the
    // second one.
    if (frame->m_nWidth == m_nFaceFrameWidth && frame->m_nHeight == m_nFaceFrameHeight) {
        // The check guards the cast: a picture queued without a copy is the source's own object
        // and need not be a CFaceFrame.
        if (m_pFaceDetector && frame->IsExternal())
            m_pFaceDetector->Detect(static_cast<CFaceFrame *>(frame));
        return;
    }
    // A new picture size: a detector of its own, from the next frame on.
    if (m_nFaceFrameWidth > 0) {
        DropFaceDetector();
        if (CreateFaceInfoDetector())
            m_nFacePixelType.store(m_pFaceDetector->GetPixelType());
    }
    m_nFaceFrameWidth = frame->m_nWidth;
    m_nFaceFrameHeight = frame->m_nHeight;
}

int CCaptureVideo::OnFaceInfoDetected(CYUVFrame *frame, std::vector<SFaceInfo> &faces)
{
    CDrawBoxList boxes;
    // Edges become sizes: left 100 and right 180 give a width of 80, so columns 100 to 179 are
    // covered.
    for (const SFaceInfo &face : faces)
        boxes.push_back({face.nLeft, face.nTop, face.nRight - face.nLeft, face.nBottom - face.nTop, 1, 0, 255, 0});
    if (!frame)
        return 0;
    if (frame->IsExternal())
        static_cast<CFaceFrame *>(frame)->m_vecFaces = faces;
    DrawBox(frame, boxes);
    const COrxMsgAddr to = GetFaceTaskAddr();
    // A zero task type means that no receiver was named. The faces and boxes have already been put
    // on the picture by then.
    if (to.GetTaskType() == 0 || tbasic_get_system_property(PROP_NO_FACE_FRAMES) != 0)
        return 0;
    // The message owns this reference; it is taken back only when sending fails.
    frame->Retain();
    CAsyncCtrlMsg msg(MSG_FACE_FRAME, frame);
    if (SendOrxMessage(&msg, COrxTypeIDPair(to.GetTaskType(), to.GetTaskID()), true) != 0)
        frame->Release();
    return 0;
}

void CCaptureVideo::DrawBox(CYUVFrame *frame, CDrawBoxList &boxes)
{
    for (const tagDrawBoxInfo &box : boxes)
        DrawSingleBox(frame, box);
}

void CCaptureVideo::DrawSingleBox(CYUVFrame *frame, const tagDrawBoxInfo &box)
{
    if (!frame || !frame->m_pData || box.nLineWidth < 1)
        return;
    const int r = box.nRed, g = box.nGreen, b = box.nBlue;
    // Factors are scaled by 32768, and the constants hold the offsets 16 and 128 plus a half for
    // rounding. Pure green (0, 255, 0) gives Y (16519 * 255 + 540672) >> 15 = 145, U 54 and V 34.
    const uint8_t Y = ClampByte((8414 * r + 16519 * g + 3208 * b + 540672) >> 15);
    const uint8_t U = ClampByte((-4865 * r - 9528 * g + 14392 * b + 4210688) >> 15);
    const uint8_t V = ClampByte((14392 * r - 12061 * g - 2332 * b + 4210688) >> 15);
    // Type 3 is read as Y, U, V like type 9 everywhere else: drawn the same way.
    const int type = frame->m_nType == PIC_YUV420P_ALT ? PIC_I420 : frame->m_nType;
    const int planes = frame->GetPlaneCount();
    // Unsigned, as the picture size: a negative X or Y lies beyond every picture.
    const uint64_t x0 = static_cast<uint32_t>(box.nX), y0 = static_cast<uint32_t>(box.nY);
    const int64_t bw = box.nWidth, bh = box.nHeight, lw = box.nLineWidth;
    const uint64_t w = frame->m_nWidth, h = frame->m_nHeight;
    if (frame->m_nDataLen < PictureBytes(frame->m_nWidth, frame->m_nHeight))
        return;
    // Odd sizes put the last chroma sample of a line past its plane: every write stays in the data.
    uint8_t *const begin = frame->m_pData, *const end = frame->m_pData + frame->m_nDataLen;
    auto put = [begin, end](uint8_t *p, uint8_t v) {
        if (p >= begin && p < end)
            *p = v;
    };
    for (uint64_t y = y0; y < h && static_cast<int64_t>(y) < static_cast<int64_t>(y0) + bh; ++y) {
        uint8_t *luma = frame->GetPlane(0) + y * static_cast<uint64_t>(frame->GetLineSize(0));
        uint8_t *c1 = planes > 1 ? frame->GetPlane(1) + (y >> 1) * static_cast<uint64_t>(frame->GetLineSize(1)) : nullptr;
        uint8_t *c2 = planes > 2 ? frame->GetPlane(2) + (y >> 1) * static_cast<uint64_t>(frame->GetLineSize(2)) : nullptr;
        const uint64_t chromaLine = planes > 1 ? static_cast<uint64_t>(frame->GetLineSize(1)) : 0;
        const int64_t dy = static_cast<int64_t>(y - y0);
        // The first and last nLineWidth lines are painted over their full width; the lines between
        // them only at both ends.
        const bool edgeLine = dy < lw || bh - 1 - dy < lw;
        for (uint64_t x = x0; x < w && static_cast<int64_t>(x) < static_cast<int64_t>(x0) + bw;) {
            const int64_t dx = static_cast<int64_t>(x - x0);
            // For a width of 10 and a line width of 2, columns 0 and 1 are painted, column 2 jumps
            // ahead by 10 - 4 = 6, and columns 8 and 9 are painted.
            if (!edgeLine && dx >= lw && bw - 1 - dx >= lw) {
                // Inside the outline: on to the right-hand edge.
                x += static_cast<uint64_t>(std::max<int64_t>(1, bw - 2 * lw));
                continue;
            }
            put(luma + x, Y);
            if (type == PIC_I420 && c1 && c2) {
                put(c1 + (x >> 1), U);
                put(c2 + (x >> 1), V);
            } else if ((type == PIC_NV12 || type == PIC_NV21) && c1 && chromaLine > 1) {
                const uint64_t x2 = x + 1 >= chromaLine ? x - 1 : x + 1;
                const uint8_t first = type == PIC_NV12 ? U : V, second = type == PIC_NV12 ? V : U;
                put(c1 + x, (x & 1) == 0 ? first : second);
                put(c1 + x2, (x & 1) == 0 ? second : first);
            }
            ++x;
        }
    }
}

// ---------------------------------------------------------------- preview

int CCaptureVideo::PostPreviewRequest(int op, int value, bool add, void *window)
{
    // The request belongs to the queue once it is posted, and OnCtrlMsg or FreeLeftBlock deletes
    // it; on failure it is deleted here.
    auto *req = new (std::nothrow) SPreviewRequest{op, value, add, window};
    if (!req)
        return -1;
    CAsyncCtrlMsg msg(MSG_PREVIEW, req);
    if (PostOrxMessage(&msg, true) != 0) {
        delete req;
        return -1;
    }
    return 0;
}

int CCaptureVideo::AddPreviewRender(void *wnd) { return PostPreviewRequest(PREVIEW_ONE, 0, true, wnd); }

int CCaptureVideo::DelPreviewRender(void *wnd) { return PostPreviewRequest(PREVIEW_ONE, 0, false, wnd); }

int CCaptureVideo::ChangePreviewObject(void *object)
{
    ORX_LOG_INFO("[%p]Change capture preview to object:%p", static_cast<void *>(this), object);
    // Replaces all present preview windows by this one, because the request goes through
    // CreatePreviewRender.
    if (m_bEnableLocalPreview)
        PostPreviewRequest(PREVIEW_RECREATE, 0, true, object);
    std::lock_guard<std::mutex> source(m_sourceLock);
    if ((m_nCaptureFlags & FLAG_PREVIEW_OBJECT) && m_pCapture)
        m_pCapture->SetPreviewObject(object);
    return 0;
}

void CCaptureVideo::OnPreviewRequest(const SPreviewRequest &req)
{
    switch (req.nOp) {
    case PREVIEW_RECREATE:
        if (!req.bAdd) {
            // A stop: remember the windows for the next start without one.
            m_lstRenderWindows.clear();
            for (const auto &entry : m_mapPreviewRender)
                m_lstRenderWindows.push_back(entry.first);
            // A null window only releases the drawers; it runs after the list above is filled,
            // since it empties the map the list is taken from.
            CreatePreviewRender(nullptr);
        } else {
            CreatePreviewRender(req.pWindow);
        }
        break;
    case PREVIEW_MODE: {
        // Kept for drawers made later, to which MakeDrawer applies it; the loop below covers those
        // that exist.
        m_nRenderMode = req.nValue;
        std::lock_guard<std::mutex> g(m_previewLock);
        for (auto &entry : m_mapPreviewRender)
            entry.second->SetStretchType(m_nRenderMode);
        break;
    }
    case PREVIEW_ONE:
        if (req.bAdd)
            AddPreview(req.pWindow);
        else
            DelPreview(req.pWindow);
        break;
    case PREVIEW_RESTORE: {
        const std::list<void *> windows = m_lstRenderWindows;
        bool first = true;
        for (void *wnd : windows) {
            // CreatePreviewRender clears the old drawers, so only the first window may use it. For
            // windows A and B it makes A, and AddPreview then puts B beside it.
            if (first)
                CreatePreviewRender(wnd);
            else
                AddPreview(wnd);
            first = false;
        }
        break;
    }
    default:
        break;
    }
}

std::vector<void *> CCaptureVideo::GetPreviewWindows() const
{
    std::vector<void *> out;
    for (const auto &entry : m_mapPreviewRender)
        out.push_back(entry.first);
    return out;
}

IDraw *CCaptureVideo::GetPreviewDrawer(void *wnd) const
{
    auto it = m_mapPreviewRender.find(wnd);
    return it == m_mapPreviewRender.end() ? nullptr : it->second;
}

bool CCaptureVideo::MakeDrawer(void *wnd)
{
    // Ids are tried in rising order, and the first allocator whose drawer also accepts the window
    // wins; a failed drawer just moves on to the next id.
    for (int id = 0; id < DRAW_ALLOCATOR_IDS; ++id) {
        auto it = m_mapDrawAllocator.find(id);
        if (it == m_mapDrawAllocator.end() || !it->second)
            continue;
        IDraw *draw = it->second->CreateDrawer();
        if (!draw) {
            ORX_LOG_INFO("[%p] CreateDrawer failed, Type[%d].", static_cast<void *>(this), id);
            continue;
        }
        if (!draw->Init(reinterpret_cast<OrxHwnd>(wnd))) {
            delete draw;
            continue;
        }
        draw->SetStretchType(m_nRenderMode);
        ORX_LOG_INFO("[%p] Init Draw succeed, Type[%d] pDraw[%p]", static_cast<void *>(this), id,
                     static_cast<void *>(draw));
        std::lock_guard<std::mutex> g(m_previewLock);
        // The window must not have a drawer yet, as the old pointer would be overwritten without
        // being deleted. AddPreview checks for that and CreatePreviewRender empties the map first.
        m_mapPreviewRender[wnd] = draw;
        m_nPreviewCount.store(static_cast<int>(m_mapPreviewRender.size()));
        return true;
    }
    return false;
}

int CCaptureVideo::AddPreview(void *wnd)
{
    // A null window or one that is already shown counts as success.
    if (!wnd || m_mapPreviewRender.count(wnd))
        return 0;
    return MakeDrawer(wnd) ? 0 : -1;
}

int CCaptureVideo::DelPreview(void *wnd)
{
    std::lock_guard<std::mutex> g(m_previewLock);
    auto it = m_mapPreviewRender.find(wnd);
    // Removing a window that has no drawer changes nothing and still returns 0.
    if (it != m_mapPreviewRender.end()) {
        it->second->Clear();
        it->second->UnInit();
        delete it->second;
        m_mapPreviewRender.erase(it);
        m_nPreviewCount.store(static_cast<int>(m_mapPreviewRender.size()));
    }
    return 0;
}

bool CCaptureVideo::CreatePreviewRender(void *wnd)
{
    ReleaseDrawers();
    if (!wnd)
        return true;
    MakeDrawer(wnd);
    return !m_mapPreviewRender.empty();
}

void CCaptureVideo::DrawPreview(CYUVFrame *frame)
{
    const uint32_t now = TuGetTickCount();
    const int64_t late = static_cast<int64_t>(now) - static_cast<int64_t>(frame->m_ullTimeStamp);
    // The first late picture is logged at once, later ones only after the interval has passed.
    // Lateness is merely reported; the picture is drawn all the same.
    if ((late > LATE_MS || late < INT32_MIN) &&
        (!m_bLateLogged || TuTickElapsed(now, m_dwLastLateLogTick) > LATE_LOG_INTERVAL_MS)) {
        ORX_LOG_ERROR("capture video draw frame capture tick %u, draw tick %u, late %d !!!!",
                      static_cast<uint32_t>(frame->m_ullTimeStamp), now, static_cast<int>(late));
        m_dwLastLateLogTick = now;
        m_bLateLogged = true;
    }
    const SVideoCaptureParameter param = GetCaptureParameter();
    // A picture with OSD text is not mirrored, since the text already in it would read backwards;
    // nor is a screen. The two types are those DrawMirrored can read.
    const bool mirror = !(m_nCaptureFlags & FLAG_SCREEN) && param.m_strOsd.length() == 0 &&
                        (param.m_nOrientation & MIRROR_BITS) != 0 &&
                        (frame->m_nType == PIC_I420 || frame->m_nType == PIC_NV12) && PictureFits(frame);
    if (mirror) {
        DrawMirrored(frame);
        return;
    }
    frame->SetMarked(param.m_nCameraId != 0);
    std::lock_guard<std::mutex> g(m_previewLock);
    for (auto &entry : m_mapPreviewRender)
        entry.second->DoDraw(frame);
}

void CCaptureVideo::DrawMirrored(CYUVFrame *frame)
{
    const uint32_t w = frame->m_nWidth, h = frame->m_nHeight;
    const size_t bytes = PictureBytes(w, h);
    void *block = RcAlignedAllocWithContext(nullptr, FrameHeadroom<CYUVFrame>() + bytes, 32);
    if (!block)
        return;
    // The copy is I420 for both source types, because NV12 is converted to planar before it is
    // mirrored.
    CYUVFrame *copy = NewPictureInBlock(block, *frame, PIC_I420);
    const int iw = static_cast<int>(w), ih = static_cast<int>(h);
    // Plane addresses follow from the size alone, with rows taken as packed: at 640x480 U starts
    // at 307200 and V at 384000.
    const uint8_t *y = frame->m_pData, *u = y + w * h, *v = u + w * h / 4;
    std::unique_ptr<uint8_t[]> planar;
    if (frame->m_nType == PIC_NV12) {
        planar.reset(new (std::nothrow) uint8_t[bytes]);
        if (!planar) {
            // The mirrored block has been allocated by now, so it has to be released on this way
            // out.
            copy->Release();
            return;
        }
        libyuv::NV12ToI420(frame->m_pData, iw, frame->m_pData + w * h, iw, planar.get(), iw, planar.get() + w * h,
                           iw / 2, planar.get() + w * h * 5 / 4, iw / 2, iw, ih);
        // From here on both source types are read through the same three pointers; planar must
        // stay alive until I420Mirror has run.
        y = planar.get();
        u = y + w * h;
        v = u + w * h / 4;
    }
    uint8_t *dst = copy->m_pData;
    libyuv::I420Mirror(y, iw, u, iw / 2, v, iw / 2, dst, iw, dst + w * h, iw / 2, dst + w * h * 5 / 4, iw / 2, iw, ih);
    {
        std::lock_guard<std::mutex> g(m_previewLock);
        for (auto &entry : m_mapPreviewRender)
            entry.second->DoDraw(copy);
    }
    copy->Release();
}
