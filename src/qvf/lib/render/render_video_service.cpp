/*
 * Shows a stream's decoded pictures in a window, each at the time it is due. Messages queue
 * pictures and change settings; OnIdle then runs Step, which draws the newest due picture, and
 * sleeps for as long as NextStepIn allows. Due times follow the audio reference of the shared
 * timing object while it is fresh, otherwise the picture's own tick plus the time spent paused.
 * Every picture in m_queue and the one in m_pShown hold one reference, released when the picture
 * leaves. The exposure callback only sets m_bExposed and wakes the thread, so drawing stays in
 * Step.
 */
#include "qvf/lib/render/render_video_service.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "orx/log/orx_log.h"
#include "platform/window/orx_window.h"
#include "qvf/lib/common/public_function.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/stream_clock.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_msg_build.h"

namespace {


// OnPicture casts a frame to CYUVFrame only for these types, and then still asks PlanesFit before
// queueing it.
bool IsPlanarPicture(const CVideoFrame &f)
{
    return f.m_nType == PIC_I420 || f.m_nType == PIC_YUV420P_ALT || f.m_nType == PIC_NV12 || f.m_nType == PIC_NV21;
}

// A new I420 picture block of width x height (one reference), or null.
CYUVFrame *NewPicture(uint32_t width, uint32_t height)
{
    // Luma plus two quarter-size chroma planes: 1920 x 1080 takes 3110400 bytes. Both sides must
    // be even for the chroma to fit, which DecodeJpeg sees to. The frame object and its pixels
    // share this one block.
    const size_t bytes = static_cast<size_t>(width) * height * 3 / 2;
    void *block = RcAllocWithContext(nullptr, FrameHeadroom<CYUVFrame>() + bytes);
    if (!block)
        return nullptr;
    CYUVFrame *pic = ConstructFrameInBlock<CYUVFrame>(block);
    pic->m_pData = static_cast<uint8_t *>(block) + FrameHeadroom<CYUVFrame>();
    pic->m_nDataLen = static_cast<uint32_t>(bytes);
    pic->m_nWidth = width;
    pic->m_nHeight = height;
    pic->m_nStride = width;
    pic->m_nType = PIC_I420;
    return pic;
}

}  // namespace

CRenderVideoService::CRenderVideoService(const CRenderDrawAllocatorMap &drawers) : m_allocators(drawers)
{
    m_mediaInfo.m_strVideoType = "";
}

// Repeats the cleanup of OnExit for a service that never got there; after OnExit the pointers are
// null and the queue is empty, so nothing is released twice. Clearing the timing object takes off
// the listener, which captures this, and gives back the reference.
CRenderVideoService::~CRenderVideoService()
{
    ClearQueue();
    if (m_pShown)
        m_pShown->Release();
    ReplaceDrawer(false);
    FreeDrawer(m_pPreviewDrawer);
    if (m_pJpeg)
        avcodec_free_context(&m_pJpeg);
    SetTimingInfo(nullptr);
}

// The new object is retained before the old one is released, so that setting the same object again
// cannot free it in between. The old object's listener goes before the release because it captures
// this.
void CRenderVideoService::SetTimingInfo(CSharedTimingInfo *timing)
{
    if (timing)
        timing->Retain();
    if (m_pTiming) {
        m_pTiming->SetResumeListener(nullptr, 0);
        m_pTiming->Release();
    }
    m_pTiming = timing;
    // Audio that starts (or comes back) after a stale reference may move the pictures waiting.
    if (m_pTiming)
        m_pTiming->SetResumeListener([this] { WakeIdle(); }, REFERENCE_FRESH_MS);
}

template <class T>
int CRenderVideoService::SendRecord(const T &rec, const COrxMsgAddr &dest)
{
    return SendTypedMsg(this, rec, dest);
}

int CRenderVideoService::OnInit()
{
    if (CServiceBase::OnInit() != 0)
        return -1;
    // Both intervals start here, so the first notice and the first counts line come one full
    // interval after the start.
    m_nLastNoticeTick = TuGetTickCount();
    m_nLastCountsTick = m_nLastNoticeTick;
    ORX_LOG_INFO("[%p] CRenderVideoService OnInit Type[%d] ID[%d] renderParam[%d]", static_cast<void *>(this),
                 GetTaskType(), GetTaskID(), m_nRenderParam);
    return 0;
}

// The counts are logged before the queue is emptied. Only the resume listener is taken off the
// timing object; the reference to it stays until the destructor or the next SetTimingInfo.
int CRenderVideoService::OnExit()
{
    LogCounts("OnExit", m_nLongestGapMs);
    ClearQueue();
    if (m_pShown) {
        m_pShown->Release();
        m_pShown = nullptr;
    }
    ReplaceDrawer(false);
    FreeDrawer(m_pPreviewDrawer);
    if (m_pTiming)
        m_pTiming->SetResumeListener(nullptr, 0);
    return CServiceBase::OnExit();
}

// A picture message that was never handled still carries a frame reference as a bare pointer in
// its body. It has to be decoded and released here, or the picture would leak, before the base
// class deals with the block itself.
void CRenderVideoService::FreeLeftBlock(const COrxMsgBlock &block)
{
    if (block.GetBlockType() == EN_ORX_MSG_BLOCK && block.GetOrxMsg() &&
        block.GetOrxMsg()->GetMsgType() == CDecodedVideoFrameMsg::kMsgType) {
        CDecodedVideoFrameMsg m;
        if (QVF_MSG::DecodeOrxMsgBody(block.GetOrxMsg(), m) == 0 && m.m_pFrame.m_ptr)
            static_cast<CMediaFrame *>(m.m_pFrame.m_ptr)->Release();
    }
    CServiceBase::FreeLeftBlock(block);
}

// ---------------------------------------------------------------- drawers

IDraw *CRenderVideoService::MakeDrawer(OrxHwnd window)
{
    if (!window)
        return nullptr;
    const int32_t first = m_nRenderParam;
    // The configured drawer is tried first, then one fallback: parameter 0 tries 0 and then 1,
    // parameter 2 tries 2 and then 0. An id without an allocator, or whose drawer fails to
    // initialise, is passed over; null comes back when neither works.
    const int32_t ids[] = {first, first == 0 ? 1 : 0};
    for (int32_t id : ids) {
        auto it = m_allocators.find(id);
        if (it == m_allocators.end() || !it->second)
            continue;
        IDraw *drawer = it->second->CreateDrawer();
        if (!drawer)
            continue;
        if (drawer->Init(window)) {
            drawer->SetStretchType(m_nStretchType);
            ORX_LOG_INFO("[%p] SessionID[%d] drawer %d on window 0x%lx", static_cast<void *>(this), m_nSessionID, id,
                         static_cast<unsigned long>(window));
            return drawer;
        }
        ORX_LOG_ERROR("[%p] SessionID[%d] drawer %d Init failed on window 0x%lx", static_cast<void *>(this),
                      m_nSessionID, id, static_cast<unsigned long>(window));
        delete drawer;
    }
    return nullptr;
}

// Takes the pointer by reference and nulls it, so a second call for the same member does nothing.
void CRenderVideoService::FreeDrawer(IDraw *&drawer)
{
    if (!drawer)
        return;
    drawer->Clear();
    drawer->UnInit();
    delete drawer;
    drawer = nullptr;
}

// The old window's watch ends and its flag is cleared before the drawer is freed, so that an
// exposure of the old window does not trigger a redraw on the new one. With make false it only
// tears down, as for background play and the exit.
void CRenderVideoService::ReplaceDrawer(bool make)
{
    if (m_hWatched) {
        orxwin::UnwatchExposures(m_hWatched);
        m_hWatched = 0;
    }
    m_bExposed.store(false);
    FreeDrawer(m_pDrawer);
    if (!make)
        return;
    m_pDrawer = MakeDrawer(m_hWnd);
    // The server fills what another window uncovers with the background: the picture shown is
    // put there again, also while paused or at the end, when no new one comes.
    if (m_pDrawer && orxwin::WatchExposures(m_hWnd, [this] {
            m_bExposed.store(true);
            WakeIdle();
        }))
        m_hWatched = m_hWnd;
}

void CRenderVideoService::OnWindowSizeChanged(unsigned width, unsigned height)
{
    ORX_LOG_INFO("[%p] SessionID[%d] window size %ux%u", static_cast<void *>(this), m_nSessionID, width, height);
}

// ---------------------------------------------------------------- messages

int CRenderVideoService::OnOrxServiceMessage(COrxMsg *msg)
{
    if (!msg || msg->GetMsgType() == ORX_MSG_TYPE_QUERY)
        return 0;
    const COrxMsgAddr from = msg->GetSrcMsgAddr();
    const uint32_t now = TuGetTickCount();
    switch (msg->GetMsgType()) {
    case CInitMediaReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CInitMediaReq>(msg, [&](CInitMediaReq &r) {
            OnInitMedia(r, from);
            return 0;
        });
    case CDecodedVideoFrameMsg::kMsgType: {
        CDecodedVideoFrameMsg m;
        if (QVF_MSG::DecodeOrxMsgBodyLogged(msg, m) != 0)
            return -1;
        // The message's frame reference passes to OnPicture, which either queues the picture or
        // releases it.
        OnPicture(static_cast<CVideoFrame *>(m.m_pFrame.m_ptr));
        return 0;
    }
    case CSnapShotReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CSnapShotReq>(msg, [&](CSnapShotReq &r) {
            SnapShot(r);
            return 0;
        });
    case CSetStretchTypeReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CSetStretchTypeReq>(msg, [&](CSetStretchTypeReq &r) {
            // Kept as well as applied, because MakeDrawer gives it to every drawer made later.
            m_nStretchType = r.m_nStretchType;
            if (m_pDrawer)
                m_pDrawer->SetStretchType(r.m_nStretchType);
            if (m_pPreviewDrawer)
                m_pPreviewDrawer->SetStretchType(r.m_nStretchType);
            return 0;
        });
    case CSetBrightnessReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CSetBrightnessReq>(msg, [&](CSetBrightnessReq &r) {
            // Takes effect from the next picture drawn; the one on the window is left as it is.
            m_nBrightness = std::min(255, std::max(-255, r.m_nBrightness));
            return 0;
        });
    case CPauseReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CPauseReq>(msg, [&](CPauseReq &r) {
            Pause(r.m_nPause != 0, now);
            return 0;
        });
    case CEnableBGPlayReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CEnableBGPlayReq>(msg, [&](CEnableBGPlayReq &r) {
            ORX_LOG_INFO("[%p] SessionID[%d] background play %d window %p", static_cast<void *>(this), m_nSessionID,
                         r.m_bEnableBGPlay ? 1 : 0, r.m_hWnd.m_ptr);
            m_bBGPlay = r.m_bEnableBGPlay;
            BreakPresentRun();
            // A window is taken over only when background play ends, and a null handle keeps the
            // one known before.
            if (!m_bBGPlay && r.m_hWnd.m_ptr)
                m_hWnd = reinterpret_cast<OrxHwnd>(r.m_hWnd.m_ptr);
            ReplaceDrawer(!m_bBGPlay);
            // The new drawer has shown nothing yet, so the next picture is drawn without waiting
            // for its due time.
            if (!m_bBGPlay)
                m_bShowFirstNow = true;
            return 0;
        });
    case CAddPlayPreviewReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CAddPlayPreviewReq>(msg, [&](CAddPlayPreviewReq &r) {
            // The earlier preview goes in either case, so a parameter of 0 simply ends it.
            FreeDrawer(m_pPreviewDrawer);
            if (r.m_nParam != 0)
                m_pPreviewDrawer = MakeDrawer(reinterpret_cast<OrxHwnd>(r.m_hWnd.m_ptr));
            return 0;
        });
    case CStopPlayRsp::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CStopPlayRsp>(msg, [&](CStopPlayRsp &) {
            // The playback's end: what waits is played out first.
            m_bStopPending = true;
            return 0;
        });
    case CSetPlayTimeReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CSetPlayTimeReq>(msg, [&](CSetPlayTimeReq &) {
            ClearQueue();
            // The new position's pictures are stamped on the source's new anchor: an earlier
            // pause's shift would hold each of them that much late, past the queue's room.
            m_nPauseShift = 0;
            // During a pause the count starts again at the new position: paused at 1000, moved at
            // 5000 and resumed at 7000 gives a shift of 2000, not 6000.
            if (m_bPaused)
                m_nPauseTick = TuGetTickCount();
            m_bShowFirstNow = true;
            m_bStopPending = false;
            BreakPresentRun();
            return 0;
        });
    case CGetMediaInfoRsp::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CGetMediaInfoRsp>(msg, [&](CGetMediaInfoRsp &r) {
            m_mediaInfo.m_nVideoWidth = r.m_nVideoWidth;
            m_mediaInfo.m_nVideoHeight = r.m_nVideoHeight;
            m_mediaInfo.m_strVideoType = r.m_strVideoType;
            // A rate of 0 keeps the one known before; while none is known at all, SendNotices
            // measures it.
            if (r.m_nFrameRate)
                m_mediaInfo.m_nFrameRate = r.m_nFrameRate;
            return 0;
        });
    case CStreamStatNotify::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CStreamStatNotify>(msg, [&](CStreamStatNotify &r) {
            if (r.m_nVideoStat == 0) {
                ClearQueue();
                m_bShowFirstNow = true;
            }
            return 0;
        });
    case CResetStreamReq::kMsgType:
        return 0;
    default:
        QVF_MSG::LogUnknownOrxMsg(msg);
        return 0;
    }
}

// With a clock of 90000 a stamp of 180000 is 2000 ms. m_nVideoClock is replaced only by values
// above 0, which keeps the division valid. The 32-bit result wraps after some 49 days, so callers
// compare by signed difference.
uint32_t CRenderVideoService::MediaMs(const CMediaFrame &f) const
{
    return static_cast<uint32_t>(f.m_ullTimeStamp * 1000 / m_nVideoClock);
}

void CRenderVideoService::OnInitMedia(const CInitMediaReq &req, const COrxMsgAddr &from)
{
    m_nSessionID = req.m_nServiceSessionID;
    if (req.m_nVideoSampleRate > 0)
        m_nVideoClock = static_cast<uint32_t>(req.m_nVideoSampleRate);
    m_hWnd = reinterpret_cast<OrxHwnd>(req.m_hWnd.m_ptr);
    if (req.m_nFrameRate > 0)
        m_mediaInfo.m_nFrameRate = static_cast<uint32_t>(req.m_nFrameRate);
    // No drawer is made during background play; the window stored above is then used when that
    // play ends.
    ReplaceDrawer(req.m_nVideoEnable && !m_bBGPlay);
    m_bShowFirstNow = true;
    CInitMediaRsp rsp;
    rsp.m_nServiceSessionID = req.m_nServiceSessionID;
    rsp.m_nMediaSessionID = req.m_nMediaSessionID;
    rsp.m_nResult = 0;
    if (SendRecord(rsp, from) != 0)
        ORX_LOG_ERROR("[%p] SessionID[%d] send CInitMediaRsp failed", static_cast<void *>(this), m_nSessionID);
}

// Takes over one reference to the frame. A JPEG is replaced by a newly decoded picture and
// released, a planar picture that fits its block is queued as it is, and others are logged and
// released.
void CRenderVideoService::OnPicture(CVideoFrame *frame)
{
    if (!frame)
        return;
    CYUVFrame *picture = nullptr;
    if (frame->m_nType == PIC_JPEG) {
        picture = DecodeJpeg(frame);
        frame->Release();
    } else if (IsPlanarPicture(*frame) && static_cast<CYUVFrame *>(frame)->PlanesFit()) {
        picture = static_cast<CYUVFrame *>(frame);
    } else {
        ORX_LOG_ERROR("[%p] SessionID[%d] picture type %d %ux%u (%u bytes) not drawn", static_cast<void *>(this),
                      m_nSessionID, frame->m_nType, frame->m_nWidth, frame->m_nHeight, frame->m_nDataLen);
        frame->Release();
    }
    if (!picture)
        return;
    // When the queue is full the oldest picture makes room, so the newest is kept. This also
    // bounds the queue during a pause, when Step takes nothing from it.
    if (m_queue.size() >= MAX_QUEUED_PICTURES) {
        m_queue.front()->Release();
        m_queue.pop_front();
        ++m_nDropped;
    }
    ++m_nReceived;
    m_queue.push_back(picture);
}

// Returns a new picture with one reference, or null on failure; the JPEG frame stays the caller's
// to release. The decoder is opened at the first JPEG and kept for the following ones.
CYUVFrame *CRenderVideoService::DecodeJpeg(CVideoFrame *jpeg)
{
    if (!jpeg->m_pData || jpeg->m_nDataLen == 0)
        return nullptr;
    if (!m_pJpeg) {
        const AVCodec *codec = avcodec_find_decoder_by_name("mjpeg");
        m_pJpeg = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!m_pJpeg || avcodec_open2(m_pJpeg, codec, nullptr) < 0) {
            ORX_LOG_ERROR("[%p] mjpeg decoder cannot be opened", static_cast<void *>(this));
            if (m_pJpeg)
                avcodec_free_context(&m_pJpeg);
            return nullptr;
        }
    }
    AVPacket *pkt = av_packet_alloc();
    AVFrame *decoded = av_frame_alloc();
    CYUVFrame *out = nullptr;
    // The data is copied because av_new_packet adds the zeroed padding that FFmpeg decoders may
    // read past the end of the input.
    if (pkt && decoded && av_new_packet(pkt, static_cast<int>(jpeg->m_nDataLen)) == 0) {
        std::memcpy(pkt->data, jpeg->m_pData, jpeg->m_nDataLen);
        // Sides of at least 2 keep the rounding below from giving 0, and the upper limit bounds
        // the size of the new block.
        if (avcodec_send_packet(m_pJpeg, pkt) == 0 && avcodec_receive_frame(m_pJpeg, decoded) == 0 &&
            decoded->width > 1 && decoded->height > 1 && decoded->width <= MAX_JPEG_SIDE &&
            decoded->height <= MAX_JPEG_SIDE) {
            // I420 chroma has half of each side, so odd sizes are scaled down to even ones: 641 x
            // 481 becomes 640 x 480.
            const uint32_t w = static_cast<uint32_t>(decoded->width) & ~1u;
            const uint32_t h = static_cast<uint32_t>(decoded->height) & ~1u;
            SwsContext *sws = sws_getContext(decoded->width, decoded->height,
                                             static_cast<AVPixelFormat>(decoded->format), static_cast<int>(w),
                                             static_cast<int>(h), AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                                             nullptr);
            out = sws ? NewPicture(w, h) : nullptr;
            if (out) {
                // The second plane starts after the luma and the third a quarter of the luma
                // later: for 640 x 480 at 307200 and 384000.
                uint8_t *planes[3] = {out->m_pData, out->m_pData + w * h, out->m_pData + w * h * 5 / 4};
                int strides[3] = {static_cast<int>(w), static_cast<int>(w / 2), static_cast<int>(w / 2)};
                sws_scale(sws, decoded->data, decoded->linesize, 0, decoded->height, planes, strides);
                out->m_ullTimeStamp = jpeg->m_ullTimeStamp;
                out->m_nPts = jpeg->m_nPts;
                out->m_nClockRate = jpeg->m_nClockRate;
                out->m_nFrameType = FRAME_TYPE_I;
            }
            sws_freeContext(sws);
        } else {
            ORX_LOG_ERROR("[%p] SessionID[%d] JPEG picture of %u bytes not decoded", static_cast<void *>(this),
                          m_nSessionID, jpeg->m_nDataLen);
        }
    }
    av_frame_free(&decoded);
    av_packet_free(&pkt);
    return out;
}

// ---------------------------------------------------------------- drawing

uint32_t CRenderVideoService::DueTick(const CVideoFrame &f, uint32_t now) const
{
    // With sound of pts 5000 referenced to tick 90000, a picture of pts 5040 is due at 90040.
    // Without a fresh reference the pts itself is read as a tick, so it must lie on the
    // TuGetTickCount clock; after pauses of 300 ms in all, the same picture is then due at 5340.
    uint32_t refPts = 0, refTick = 0;
    // The reference tick may lie ahead (the sound still in the player's queue).
    if (m_pTiming && m_pTiming->GetAudioReference(refPts, refTick) &&
        TuTickDiff(now, refTick) <= static_cast<int32_t>(REFERENCE_FRESH_MS))
        return refTick + static_cast<uint32_t>(TuTickDiff(f.m_nPts, refPts));
    return f.m_nPts + m_nPauseShift;
}

void CRenderVideoService::Step(uint32_t now)
{
    // Comes before the pause check, so that an uncovered window is repaired while paused too. The
    // exchange clears the flag before drawing, so an exposure during the draw leads to another
    // redraw.
    if (m_bExposed.exchange(false) && m_pShown && m_pDrawer && !m_bBGPlay)
        m_pDrawer->DoDraw(m_pShown);
    if (!m_bPaused) {
        CYUVFrame *due = nullptr;
        // The first picture of a start or a new position is shown as soon as it came; it
        // stays until the schedule reaches the next.
        if (m_bShowFirstNow && !m_queue.empty()) {
            due = m_queue.front();
            m_queue.pop_front();
            m_bShowFirstNow = false;
        }
        // Takes out all pictures that are due and keeps only the last. With pictures due at 100,
        // 140 and 180 and now at 185, the first two are released and counted as dropped, and the
        // third is drawn.
        while (!m_queue.empty() && TuTickDiff(now, DueTick(*m_queue.front(), now)) >= 0) {
            if (due) {
                due->Release();  // overtaken by a later due picture
                ++m_nDropped;
            }
            due = m_queue.front();
            m_queue.pop_front();
        }
        if (due)
            Draw(due, now);
        // The end is reported only once the last waiting picture has been taken, and once, as the
        // flag is cleared first. PLAYBACK_END_TIME is a marker in the play time field, not a
        // position.
        if (m_queue.empty() && m_bStopPending) {
            m_bStopPending = false;
            CNotifyPlayTimeMsg end;
            end.m_nServiceSessionID = m_nSessionID;
            end.m_nPlayTime = static_cast<uint32_t>(PLAYBACK_END_TIME);
            end.m_bVideoTime = true;
            SendRecord(end, m_addrManager);
        }
    }
    if (TuTickElapsed(now, m_nLastNoticeTick) >= static_cast<uint32_t>(NOTICE_INTERVAL_MS))
        SendNotices(now);
    if (TuTickElapsed(now, m_nLastCountsTick) >= static_cast<uint32_t>(COUNTS_INTERVAL_MS)) {
        m_nLastCountsTick = now;
        LogCounts("Counts", m_nIntervalGapMs);
        // This gap starts afresh with each counts line, while m_nLongestGapMs runs on and is
        // logged at the exit.
        m_nIntervalGapMs = 0;
    }
}

void CRenderVideoService::LogCounts(const char *when, uint32_t longestGapMs)
{
    ORX_LOG_INFO("[%p] CRenderVideoService %s SessionID[%d] drawn %" PRIu64 " dropped %" PRIu64 " received %" PRIu64
                 " longest gap %u ms",
                 static_cast<void *>(this), when, m_nSessionID, m_nDrawn, m_nDropped, m_nReceived, longestGapMs);
}

void CRenderVideoService::OnIdle()
{
    // The pictures of the batch of messages being taken go into the queue before anything is
    // drawn: drawing between them drew each late picture in turn instead of the newest due one,
    // and while drawing ran behind (a busy X server) the pictures waiting as messages had no
    // bound, hundreds a tile.
    if (QueueBatchLeft() > 0) {
        WaitAfterIdle(0);
        return;
    }
    Step(TuGetTickCount());
    // The tick is read again because drawing takes time: with the earlier one the thread would
    // sleep past the next picture's due time by that much.
    WaitAfterIdle(NextStepIn(TuGetTickCount()));
}

// Gives the milliseconds until the nearest piece of work: the next notice, the next counts line
// and, unless paused, the front picture. A new deadline in Step needs its term here too, or it is
// met only when something else wakes the thread.
uint32_t CRenderVideoService::NextStepIn(uint32_t now) const
{
    const auto left = [now](uint32_t interval, uint32_t since) {
        // Goes negative when the interval has already passed; the return statement turns that into
        // 0, meaning at once.
        return static_cast<int32_t>(interval) - static_cast<int32_t>(TuTickElapsed(now, since));
    };
    int32_t until = std::min(left(NOTICE_INTERVAL_MS, m_nLastNoticeTick), left(COUNTS_INTERVAL_MS, m_nLastCountsTick));
    if (!m_bPaused) {
        if (m_bShowFirstNow && !m_queue.empty())
            until = 0;
        else if (!m_queue.empty())
            until = std::min(until, TuTickDiff(DueTick(*m_queue.front(), now), now));
        // Without a fresh audio reference a picture is due at its own tick; one that comes
        // meanwhile wakes the thread through the timing's resume listener.
        uint32_t refPts = 0, refTick = 0;
        const bool awaitingReference = m_pTiming && !m_queue.empty() &&
                                       !(m_pTiming->GetAudioReference(refPts, refTick) &&
                                         TuTickDiff(now, refTick) <= static_cast<int32_t>(REFERENCE_FRESH_MS));
        if (m_bStopPending && !awaitingReference)
            until = 0;
    }
    return until > 0 ? static_cast<uint32_t>(until) : 0;
}

// Takes over the caller's reference, which ends up in m_pShown. In background play nothing reaches
// a window, but the picture is still counted, timed and kept, so play time and snapshots go on
// working.
void CRenderVideoService::Draw(CYUVFrame *frame, uint32_t now)
{
    if (m_nBrightness != 0) {
        // The change is made on a copy because the frame is reference counted and others may hold
        // it. Only luma is touched and it is held within 0 to 255: 240 raised by 30 gives 255. If
        // no copy can be had, the picture is drawn unchanged.
        if (CYUVFrame *copy = CopyFrameToNewBlock(*frame)) {
            const size_t luma = static_cast<size_t>(copy->m_nWidth) * copy->m_nHeight;
            for (size_t i = 0; i < luma; ++i)
                copy->m_pData[i] = static_cast<uint8_t>(std::min(255, std::max(0, copy->m_pData[i] + m_nBrightness)));
            frame->Release();
            frame = copy;
        }
    }
    if (!m_bBGPlay) {
        // Odd while the window changes; the time stamp is the picture's once it is even again.
        m_nShownSeq.fetch_add(1);
        if (m_pDrawer)
            m_pDrawer->DoDraw(frame);
        if (m_pPreviewDrawer)
            m_pPreviewDrawer->DoDraw(frame);
        m_nShownTimeStamp.store(frame->m_ullTimeStamp);
        m_nShownSeq.fetch_add(1);
        if (m_pDrawer) {
            // The gap is measured only within a run of presented pictures; the first of a run has
            // no earlier one to be measured against.
            if (m_bPresentRun) {
                const uint32_t gap = TuTickElapsed(now, m_nLastPresentTick);
                m_nLongestGapMs = std::max(m_nLongestGapMs, gap);
                m_nIntervalGapMs = std::max(m_nIntervalGapMs, gap);
            }
            m_bPresentRun = true;
            m_nLastPresentTick = now;
        }
    }
    ++m_nDrawn;
    ++m_nFramesSinceNotice;
    const uint32_t ms = MediaMs(*frame);
    // A media time before the first (the stream's stamps began again, as after a seek) begins
    // the count again: the difference would wrap to some 49 days.
    if (!m_bHaveFirstMs || static_cast<int32_t>(ms - m_nFirstMs) < 0) {
        m_bHaveFirstMs = true;
        m_nFirstMs = ms;
    }
    m_nLastMs = ms;
    // The earlier picture is let go only after the new one has been drawn. The new one stays
    // referenced for exposure redraws, snapshots and the size in the notices.
    if (m_pShown)
        m_pShown->Release();
    m_pShown = frame;
    // Tells the manager that the first picture has been drawn. Neither a new position nor another
    // CInitMediaReq clears the flag, so they do not repeat the message.
    if (!m_bPrerolled) {
        m_bPrerolled = true;
        ORX_LOG_INFO("[%p] SessionID[%d] first picture drawn", static_cast<void *>(this), m_nSessionID);
        CStreamVideoPrerolled pre;
        pre.m_nServiceSessionID = m_nSessionID;
        pre.m_nVideo = 1;
        SendRecord(pre, m_addrManager);
    }
}

void CRenderVideoService::SendNotices(uint32_t now)
{
    const uint32_t elapsed = TuTickElapsed(now, m_nLastNoticeTick);
    m_nLastNoticeTick = now;
    // During a pause the play time is held back, but the media information below still goes out.
    if (m_bHaveFirstMs && !m_bPaused) {
        CNotifyPlayTimeMsg time;
        time.m_nServiceSessionID = m_nSessionID;
        // Whole seconds since the first picture, rounded down: from 400 ms to 5300 ms gives 4.
        time.m_nPlayTime = (m_nLastMs - m_nFirstMs) / 1000;
        time.m_bVideoTime = true;
        SendRecord(time, m_addrManager);
    }
    // A copy is filled in, so that the measured values below do not replace what the stream
    // announced. Once a picture has been shown, its real size takes the place of the announced
    // one.
    CGetMediaInfoRsp info = m_mediaInfo;
    info.m_nServiceSessionID = m_nSessionID;
    if (m_pShown) {
        info.m_nVideoWidth = static_cast<int32_t>(m_pShown->m_nWidth);
        info.m_nVideoHeight = static_cast<int32_t>(m_pShown->m_nHeight);
    }
    // Used only while no rate was announced: 27 pictures drawn in 1080 ms give 25.
    if (!info.m_nFrameRate && elapsed)
        info.m_nFrameRate = m_nFramesSinceNotice * 1000 / elapsed;
    // The cache is how far ahead the last waiting picture is due, not the number of pictures; it
    // is reported as 0 when the queue is empty or that picture is overdue.
    int32_t cache = 0;
    if (!m_queue.empty())
        cache = TuTickDiff(DueTick(*m_queue.back(), now), now);
    info.m_nVideoRealCacheTime = std::max(cache, 0);
    info.m_nCacheTime = static_cast<uint32_t>(info.m_nVideoRealCacheTime);
    m_nFramesSinceNotice = 0;
    SendRecord(info, m_addrManager);
}

// Pictures released here do not count as dropped, since they were discarded on purpose rather than
// overtaken.
void CRenderVideoService::ClearQueue()
{
    for (CYUVFrame *f : m_queue)
        f->Release();
    m_queue.clear();
}

// A repeated request is ignored, because a second pause would move m_nPauseTick and lose the time
// already waited. Paused at 10000 and resumed at 13000, the shift grows by 3000, so without an
// audio reference a picture stamped 10040 is due at 13040.
void CRenderVideoService::Pause(bool pause, uint32_t now)
{
    if (pause == m_bPaused)
        return;
    m_bPaused = pause;
    BreakPresentRun();
    if (pause)
        m_nPauseTick = now;
    else
        m_nPauseShift += TuTickElapsed(now, m_nPauseTick);
}

// Saves the picture last drawn, with its brightness change, so it works during a pause and in
// background play as well. The outcome is only logged; no reply is sent.
void CRenderVideoService::SnapShot(const CSnapShotReq &req)
{
    if (!m_pShown || req.m_strFileName.empty()) {
        ORX_LOG_ERROR("[%p] SessionID[%d] SnapShot: no picture shown yet", static_cast<void *>(this), m_nSessionID);
        return;
    }
    const bool ok = CPublicFunction::SaveYUVFrame2JPG(m_pShown, static_cast<int>(m_pShown->m_nWidth),
                                                      static_cast<int>(m_pShown->m_nHeight),
                                                      req.m_strFileName.c_str());
    ORX_LOG_INFO("[%p] SessionID[%d] SnapShot %ux%u %s", static_cast<void *>(this), m_nSessionID,
                 m_pShown->m_nWidth, m_pShown->m_nHeight, ok ? "saved" : "failed");
}
