/*
 * Grabs the screen or one window on a thread of its own, turns each BGRA picture into I420 or NV12
 * and hands it to the data callback. CaptureThread paces the rounds, and CaptureOneFrame takes the
 * picture of each: the copy way fills m_argb and passes it to DeliverFrame, while the magnifier
 * gives its picture to OnMagImage, which ends in DeliverFrame too. SetCaptureParameters belongs
 * before StartCapture, since the magnifier is given its region once, when the thread starts.
 * m_lock guards what the thread shares with its callers.
 */
#include "qvf/plugin/vcap_screen/capture_desktop_windows.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <chrono>
#include <cstdio>
#include <new>
#include <string>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/plugin/vcap_screen/mag_capture.h"

namespace {

const char kDumpFolder[] = "capture_images";
// The dump flags are bits of one property value: 17 (0x11) turns on both dumps, while 2 creates
// the folder and dumps nothing.
enum { DUMP_PICTURE = 0x1, DUMP_YUV = 0x10, PROPERTY_DUMP_FLAGS = 130 };

// Saves BGRA rows as a PNG file through FFmpeg's encoder; false on any failure.
bool SavePng(const std::string &path, const uint8_t *argb, int32_t width, int32_t height)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec)
        return false;
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    bool saved = false;
    if (ctx && frame && packet) {
        ctx->width = width;
        ctx->height = height;
        ctx->pix_fmt = AV_PIX_FMT_RGB24;
        ctx->time_base = AVRational{1, 10};
        frame->format = AV_PIX_FMT_RGB24;
        frame->width = width;
        frame->height = height;
        // The buffer is laid out from the format and sizes set above, so these must come first.
        // Its rows may be longer than width * 3, hence the use of linesize below.
        if (avcodec_open2(ctx, codec, nullptr) == 0 && av_frame_get_buffer(frame, 0) == 0) {
            // libyuv's RAW is R, G, B in memory: FFmpeg's RGB24.
            libyuv::ARGBToRAW(argb, width * 4, frame->data[0], frame->linesize[0], width, height);
            if (avcodec_send_frame(ctx, frame) == 0 && avcodec_receive_packet(ctx, packet) == 0) {
                if (FILE *f = std::fopen(path.c_str(), "wb")) {
                    saved = std::fwrite(packet->data, 1, packet->size, f) == static_cast<size_t>(packet->size);
                    // fclose writes out what is still buffered and can fail too, so its result
                    // counts. It stands first in the condition so that the file is closed even
                    // after a short write.
                    saved = std::fclose(f) == 0 && saved;
                }
            }
        }
    }
    // Reached on every path after the allocations; the three free functions accept a pointer that
    // is still null.
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return saved;
}

}  // namespace

CCaptureDesktopWindows::CCaptureDesktopWindows()
{
    m_nDumpFlags = tbasic_get_system_property(PROPERTY_DUMP_FLAGS);
    if (m_nDumpFlags != 0)
        mkdir(kDumpFolder, 0755);  // an existing folder is fine
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // Every system this runs on composes its screen as the magnifier expects; the kernel's
    // version is logged for the record.
    utsname name;
    // A release such as "6.8.0-45-generic" gives 6 and 8; with only one number read, minor stays
    // 0.
    int major = 0, minor = 0;
    if (uname(&name) == 0 && std::sscanf(name.release, "%d.%d", &major, &minor) >= 1)
        ORX_LOG_INFO("MajorVersion:%d,MinorVersion:%d", major, minor);
    m_bIsWin8OrHigher = true;
    std::string adapter;
    m_bHasNvenda = ScapFindNvidiaAdapter(&adapter);
    if (m_bHasNvenda)
        ORX_LOG_INFO("Find NVIDIA Gpu :%s", adapter.c_str());
    ORX_LOG_INFO("m_bIsWin8OrHigher: %d, m_bHasNvenda: %d", m_bIsWin8OrHigher.load() ? 1 : 0, m_bHasNvenda ? 1 : 0);
}

// The thread has to end first, because it uses the magnifier and the chroma buffer released after
// it.
CCaptureDesktopWindows::~CCaptureDesktopWindows()
{
    StopCapture();
    m_pMagCapture.reset();
    if (m_pUVBuffer)
        RcRelease(m_pUVBuffer);
}

// Opens the screen on first use and keeps it. A failed open leaves m_pScreen null, so the next
// call tries again.
std::shared_ptr<IScapScreen> CCaptureDesktopWindows::Screen()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_pScreen)
        m_pScreen = ScapOpenScreen();
    return m_pScreen;
}

// Measures the target, fits the region into it and writes the values really used back into param.
// The target and region fields change only after the measuring has succeeded, so a call that
// returns -1 leaves the earlier settings in place.
int CCaptureDesktopWindows::SetCaptureParameters(SVideoCaptureParameter &param)
{
    std::shared_ptr<IScapScreen> screen = Screen();
    int32_t targetWidth = 0, targetHeight = 0;
    OrxRect rect;
    const bool desktop = param.m_hCaptureWnd == 0;
    if (!screen) {
        ORX_LOG_ERROR("no screen to capture (no display)");
        return -1;
    }
    if (!desktop) {
        if (!screen->GetWindowRect(param.m_hCaptureWnd, &rect)) {
            ORX_LOG_ERROR("hwnd:0x%lx has no window rectangle", static_cast<unsigned long>(param.m_hCaptureWnd));
            return -1;
        }
        targetWidth = rect.right - rect.left;
        targetHeight = rect.bottom - rect.top;
    } else if (!screen->GetScreenSize(&targetWidth, &targetHeight)) {
        ORX_LOG_ERROR("the screen size cannot be read");
        return -1;
    }
    m_bDesktopCapture = desktop;
    m_hTargetWnd = desktop ? 0 : param.m_hCaptureWnd;
    ORX_LOG_INFO("hwnd:0x%lx,nW:%d,nH:%d", static_cast<unsigned long>(m_hTargetWnd.load()), targetWidth, targetHeight);

    param.m_nFrameRate = vcapscreen::ClampFrameRate(param.m_nFrameRate);
    // A negative width or height becomes a huge unsigned number here, fails the fit and so selects
    // the whole target, as a zero size does.
    vcapscreen::SRegion region{param.m_nLeft, param.m_nTop, static_cast<uint32_t>(param.m_nWidth),
                               static_cast<uint32_t>(param.m_nHeight)};
    if (!vcapscreen::FitRegion(static_cast<uint32_t>(targetWidth), static_cast<uint32_t>(targetHeight), &region))
        ORX_LOG_INFO("Invalid pos,X:%d,Y:%d,Reset to 0-0", static_cast<int>(param.m_nLeft), static_cast<int>(param.m_nTop));
    // Aligned after the fit, so the region can only shrink from a fitting size of 16 or more:
    // 1920x1080 becomes 1920x1056.
    region.width = vcapscreen::AlignRegionSize(region.width);
    region.height = vcapscreen::AlignRegionSize(region.height);
    param.m_nLeft = region.x;
    param.m_nTop = region.y;
    param.m_nWidth = static_cast<int32_t>(region.width);
    param.m_nHeight = static_cast<int32_t>(region.height);
    m_nFrameRate = param.m_nFrameRate;

    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_rcCapture = OrxRect{static_cast<int32_t>(region.x), static_cast<int32_t>(region.y),
                          static_cast<int32_t>(region.x + region.width), static_cast<int32_t>(region.y + region.height)};
    ReplaceFilterWins(param.m_listFilterWins, "MagCapture Filter:%d.");
    return 0;
}

void CCaptureDesktopWindows::SetFilterWins(const ORX_CODEC::COrxList<unsigned int> &wins)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    ReplaceFilterWins(wins, "Set MagCapture Filter:%d.");
}

void CCaptureDesktopWindows::ReplaceFilterWins(const ORX_CODEC::COrxList<unsigned int> &wins, const char *line)
{
    // The magnifier holds a bare pointer into this vector, and refilling may move its storage.
    // Refill and hand-over must therefore happen under one hold of m_lock, which CaptureOneFrame
    // also holds while the magnifier reads the list.
    m_filterWins.clear();
    for (unsigned int win : wins) {
        m_filterWins.push_back(win);
        ORX_LOG_INFO(line, static_cast<int>(win));
    }
    // Taken at once also by a running magnifier, so it never keeps the list just replaced.
    if (m_pMagCapture)
        m_pMagCapture->SetFilterWins(m_filterWins.data(), static_cast<int32_t>(m_filterWins.size()));
}

// Delivery runs with m_lock held, so a call from another thread waits for a delivery under way,
// and the old callback is not called after this returns. With null the loop keeps its pace but
// grabs nothing.
void CCaptureDesktopWindows::SetDataCallback(ICaptureVideoDataCallback *callback)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_pDataCallback = callback;
}

int CCaptureDesktopWindows::StartCapture(void *, int type, void *)
{
    if (type != PIC_I420 && type != PIC_NV12) {
        ORX_LOG_ERROR("picture type %d is not captured (I420 9 or NV12 4)", type);
        return -1;
    }
    // Clearing the flag makes IsNeedMagCapture false and so sends the screen the copy way. Nothing
    // sets it again, so later runs of this object stay on that way.
    if (m_bIsWin8OrHigher && IsNvenc() && m_bHasNvenda) {
        m_bIsWin8OrHigher = false;
        ORX_LOG_INFO("Need to change m_bIsWin8OrHigher: %d", 0);
    }
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_nVideoType = type;
    if (m_bRunning)
        return 0;  // the new type applies from the next frame
    if (m_thread.joinable())
        m_thread.join();
    // The new thread first waits for m_lock in Screen(), so it sees the state set here. If it
    // cannot be created, the flag must go back to false, or the next StartCapture would return 0
    // without a thread.
    m_bRunning = true;
    try {
        m_thread = std::thread(&CCaptureDesktopWindows::CaptureThread, this);
    } catch (const std::system_error &e) {
        m_bRunning = false;
        ORX_LOG_ERROR("capture thread cannot start: %s", e.what());
        return -1;
    }
    return 0;
}

// Also called by UnInit and the destructor, so it must work on a source that was never started:
// there is then no thread to join, and only the exclusion list is cleared.
int CCaptureDesktopWindows::StopCapture()
{
    ORX_LOG_INFO("Screen Capture stopped.");
    if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) {
        ORX_LOG_ERROR("StopCapture on the capture thread (from the data callback) is refused");
        return -1;
    }
    {
        // Held only for the flag: the thread needs m_lock to leave its wait, so joining with the
        // lock held would never finish.
        std::lock_guard<std::recursive_mutex> g(m_lock);
        m_bRunning = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // Only now: the ended thread's magnifier kept the list until here.
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_filterWins.clear();
    if (m_pMagCapture)
        m_pMagCapture->SetFilterWins(nullptr, 0);
    return 0;
}

void CCaptureDesktopWindows::SetUpMagCapture()
{
    ORX_LOG_INFO("Need MagCapture.");
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_pMagCapture)
        m_pMagCapture.reset(new (std::nothrow) CMagCapture(m_pScreen));
    if (!m_pMagCapture)
        return;  // the screen is then simply not grabbed
    m_pMagCapture->Uninit();
    // Has to come before Init, which passes the stored callback and context on to the new
    // magnifier.
    m_pMagCapture->SetImageCallback(&CCaptureDesktopWindows::OnMagImage, this);
    const int rc = m_pMagCapture->Init(m_rcCapture.left, m_rcCapture.top, m_rcCapture.right - m_rcCapture.left,
                                       m_rcCapture.bottom - m_rcCapture.top, m_filterWins.data(),
                                       static_cast<int32_t>(m_filterWins.size()));
    ORX_LOG_INFO("MagCapture %p init, filter count %d, result %d, rect (%d,%d,%d,%d)",
                 static_cast<void *>(m_pMagCapture.get()), static_cast<int>(m_filterWins.size()), rc,
                 m_rcCapture.left, m_rcCapture.top, m_rcCapture.right, m_rcCapture.bottom);
}

void CCaptureDesktopWindows::CaptureThread()
{
    // Opened before the loop because CaptureOneFrame uses m_pScreen directly and skips the round
    // when it is null.
    Screen();
    m_pacer.Start(TuGetMonotonicMicros());
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        ORX_LOG_INFO("capture screen start tick %u, capture video size rect (%d,%d,%d,%d)", m_pacer.StartTick(),
                     m_rcCapture.left, m_rcCapture.top, m_rcCapture.right, m_rcCapture.bottom);
    }
    ORX_LOG_INFO("Check Flag, bDesktopCapture:%d,IsNeedMagCapture:%d", m_bDesktopCapture.load() ? 1 : 0,
                 IsNeedMagCapture() ? 1 : 0);
    if (m_bDesktopCapture && IsNeedMagCapture())
        SetUpMagCapture();

    std::unique_lock<std::recursive_mutex> lock(m_lock);
    while (m_bRunning) {
        if (m_pacer.BeginRound(TuGetMonotonicMicros()))
            ORX_LOG_INFO("capture screen start tick reset %u", m_pacer.StartTick());
        if (m_pDataCallback)
            CaptureOneFrame();
        if (!m_bRunning)
            break;
        // At 30 a second, frame 1 is due 33333 us after the start and frame 3 at 100000, so
        // rounding does not add up. If the first round ends at 40000 the wait is 0; if it ends at
        // 70000, more than one interval late, the next round starts a new run.
        const int64_t wait = m_pacer.EndRoundAtRate(TuGetMonotonicMicros(), m_nFrameRate);
        // The wait releases m_lock, which lets the setters and StopCapture in. That works only
        // because the lock is held exactly once here; a second hold of the recursive mutex would
        // keep them out.
        m_wake.wait_for(lock, std::chrono::microseconds(wait), [this] { return !m_bRunning; });
    }
    lock.unlock();

    m_pacer.Reset();
    lock.lock();
    if (m_pMagCapture)
        m_pMagCapture->Uninit();
}

void CCaptureDesktopWindows::CaptureOneFrame()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_pScreen)
        return;
    const bool desktop = m_bDesktopCapture;
    const OrxHwnd target = m_hTargetWnd;
    int32_t width = m_rcCapture.right - m_rcCapture.left, height = m_rcCapture.bottom - m_rcCapture.top;
    OrxRect rect;
    // When the window cannot be measured, the size kept in m_rcCapture from before is used.
    if (!desktop && m_pScreen->GetWindowRect(target, &rect)) {
        width = rect.right - rect.left;
        height = rect.bottom - rect.top;
    } else if (desktop) {
        m_pScreen->GetScreenSize(&width, &height);
    }
    m_rcCapture = OrxRect{0, 0, width, height};
    // A 1366x768 screen gives a 1376x768 picture, with the screen copied in from column 10.
    const int32_t paddedWidth = vcapscreen::PadUp16(width), paddedHeight = vcapscreen::PadUp16(height);
    if (!desktop && m_pScreen->IsIconic(target))
        return;
    // The magnifier's picture is delivered through OnMagImage while CaptureFrame runs, so there is
    // nothing left to deliver here.
    if (desktop && IsNeedMagCapture()) {
        if (m_pMagCapture && !m_pMagCapture->CaptureFrame())
            ORX_LOG_ERROR("Mag CaptureFrame error.");
        return;
    }
    if (width <= 0 || height <= 0) {
        ORX_LOG_ERROR("image lock failed");
        return;
    }
    // The padding stays black: the buffer is cleared whenever its geometry changes.
    if (paddedWidth != m_nArgbWidth || paddedHeight != m_nArgbHeight || desktop == m_bArgbWindow) {
        // The last test above is true when the source changed between window and screen. The
        // padding then moves to the other sides, so old pixels must go even if the size is the
        // same.
        m_argb.assign(static_cast<size_t>(paddedWidth) * paddedHeight * 4, 0);
        m_nArgbWidth = paddedWidth;
        m_nArgbHeight = paddedHeight;
        m_bArgbWindow = !desktop;
    }
    ScapCanvas canvas{m_argb.data(), paddedWidth, paddedHeight, paddedWidth * 4};
    // A window lands at the top-left corner, the screen at the bottom-right one.
    const bool grabbed = desktop ? m_pScreen->CopyScreen(canvas, paddedWidth - width, paddedHeight - height)
                                 : m_pScreen->CopyWindow(target, canvas);
    if (grabbed && (m_nDumpFlags & DUMP_PICTURE))
        DumpPicture(m_argb.data(), paddedWidth, paddedHeight);
    if (!grabbed) {
        ORX_LOG_ERROR("image lock failed");
        return;
    }
    DeliverFrame(m_argb.data(), paddedWidth, paddedHeight, !desktop, true);
}

bool CCaptureDesktopWindows::OnMagImage(void *context, const uint8_t *pixels, int32_t width, int32_t height)
{
    CCaptureDesktopWindows *source = static_cast<CCaptureDesktopWindows *>(context);
    if (!source)
        return false;
    std::lock_guard<std::recursive_mutex> g(source->m_lock);
    source->DeliverFrame(pixels, width, height, false, false);
    return true;
}

void CCaptureDesktopWindows::DeliverFrame(const uint8_t *argb, int32_t width, int32_t height, bool keepSize,
                                          bool copyWay)
{
    // Alignment 1 means rows without gaps, as ConvertArgbPicture writes them. Both formats take
    // width * height * 3 / 2 bytes: 2245632 for 1376x1088.
    const int size = av_image_get_buffer_size(m_nVideoType == PIC_I420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12,
                                              width, height, 1);
    if (size <= 0)
        return;
    const size_t pictureSize = static_cast<size_t>(size);
    const size_t blockSize = pictureSize + sizeof(CYUVFrame) + 31;
    // Read once, so that a SetMemoryMgr on another thread cannot change the pool between the test
    // and the use.
    CMemoryMgr *pool = m_pMemoryMgr.load();
    // The pool refuses alignment 0; the picture is aligned by hand below anyway.
    void *block = pool ? pool->Allocate(blockSize, 16) : RcAllocWithContext(nullptr, blockSize);
    if (!block) {
        if (copyWay)
            ORX_LOG_ERROR("RcAlloc failed");
        return;
    }
    const uintptr_t end = reinterpret_cast<uintptr_t>(block) + sizeof(CYUVFrame);
    // Rounds up to a multiple of 32: an end at 0x1008 puts the picture at 0x1020. At most 31 bytes
    // are skipped, which is what blockSize adds.
    uint8_t *picture = reinterpret_cast<uint8_t *>((end + 31) & ~uintptr_t(31));
    ConvertArgbPicture(argb, width, height, picture);
    if (copyWay && (m_nDumpFlags & DUMP_YUV))
        DumpYuv(picture, pictureSize, width, height);
    CYUVFrame *frame = ConstructFrameInBlock<CYUVFrame>(block);
    frame->m_pData = picture;
    frame->m_nDataLen = static_cast<uint32_t>(pictureSize);
    frame->m_nType = m_nVideoType;
    frame->m_nWidth = static_cast<uint32_t>(width);
    frame->m_nHeight = static_cast<uint32_t>(height);
    frame->m_ullTimeStamp = TuGetTickCount();
    frame->m_nKeepSize = keepSize ? 1 : 0;
    if (m_pDataCallback)
        m_pDataCallback->VideoDataCallback(frame);
    frame->Release();
}

void CCaptureDesktopWindows::ConvertArgbPicture(const uint8_t *argb, int32_t width, int32_t height, uint8_t *picture)
{
    const size_t area = static_cast<size_t>(width) * height;
    if (m_nVideoType == PIC_I420) {
        // U starts after the luma and V a quarter of the area later: for 1376x1088 at 1497088 and
        // 1871360.
        libyuv::ARGBToI420(argb, width * 4, picture, width, picture + area, width / 2, picture + area * 5 / 4, width / 2,
                           width, height);
        return;
    }
    if (m_nVideoType != PIC_NV12)
        return;
    // Room for both quarter-size chroma planes. The buffer is kept between frames and replaced
    // only when a larger picture needs more.
    const size_t need = area / 2;
    if (!m_pUVBuffer || m_nUVBufferSize < need) {
        if (m_pUVBuffer)
            RcRelease(m_pUVBuffer);
        m_pUVBuffer = RcAllocWithContext(nullptr, need);
        m_nUVBufferSize = m_pUVBuffer ? need : 0;
        if (!m_pUVBuffer)
            return;
    }
    uint8_t *u = static_cast<uint8_t *>(m_pUVBuffer);
    uint8_t *v = u + area / 4;
    // Luma goes straight into the picture; the chroma is first split into the scratch planes, then
    // interleaved as U, V pairs behind the luma.
    libyuv::ARGBToI420(argb, width * 4, picture, width, u, width / 2, v, width / 2, width, height);
    libyuv::MergeUVPlane(u, width / 2, v, width / 2, picture + area, width, width / 2, height / 2);
}

void CCaptureDesktopWindows::DumpPicture(const uint8_t *argb, int32_t width, int32_t height)
{
    char name[260];
    // The frame index goes back to 0 with each new run, so the tick helps to keep the names apart.
    std::snprintf(name, sizeof(name), "%s/%04u(%dx%d)_tick%u.png", kDumpFolder, m_pacer.FrameIndex(), width, height,
                  TuGetTickCount());
    SavePng(name, argb, width, height);  // a failed save is ignored
}

void CCaptureDesktopWindows::DumpYuv(const uint8_t *picture, size_t size, int32_t width, int32_t height)
{
    char name[260];
    // The name holds only the size, so frames of one size are appended to one file, one after
    // another without headers.
    std::snprintf(name, sizeof(name), "%s/capture(%dx%d).yuv", kDumpFolder, width, height);
    if (FILE *f = std::fopen(name, "ab+")) {
        std::fwrite(picture, 1, size, f);
        std::fclose(f);
    }
}
