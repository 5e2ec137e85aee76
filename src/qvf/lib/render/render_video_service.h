// CRenderVideoService: the video renderer of a play chain, at (15268, chain id). Decoded
// pictures (CDecodedVideoFrameMsg, one reference each; JPEG pictures, type 12, are decoded with
// FFmpeg's mjpeg first) wait in a short queue and are drawn at their tick with a drawer made
// from the draw allocators: renderParam names the allocator id, the other id (0 <-> 1) is tried
// when that one gives no drawer for the window.
//
// Timing: a picture is due at the tick the audio reference gives it (the chain's
// CSharedTimingInfo: reference tick + picture due tick - the due tick of the audio playing at
// the reference; both due ticks on the source's schedule, so the picture follows the audio as
// the player really plays it) while that reference is fresh (its tick, which may lie ahead
// by the player's queue, no more than 500 ms past), else at its own tick (m_nPts); the first
// picture after the media initialisation, a new position, a stream stop or background play is
// drawn as soon as it comes and stays until the next is due. Media time
// (on the video clock that CInitMediaReq announced, 90 kHz by default) counts only for the
// play-time notices. Due pictures that a later due picture overtakes are dropped; early ones
// wait. Pause holds the
// picture and the clock: on resume every waiting picture moves by the paused time.
//
// Controls: snapshot (the picture shown, to a JPEG file), stretch, brightness (an offset on the
// Y plane of a copy), pause, background play (no drawing while on), preview windows (a second
// drawer), the playback stop answer (what waits is played out, then 45016 with time -1).
// Notices to the manager: 45459 at the first picture, every second 45016 (video time in
// seconds from the first picture) and 45003 with the video and cache fields. The counters
// (pictures received, drawn, dropped; the longest gap between two pictures put into the window)
// go to the log every 5 s and at the end.
//
// Exposures: the server fills a part of the window that another window uncovers with its
// background; the picture shown is drawn again then, paused or at the end as well.
//
// Threads: everything on the service's thread (messages and OnIdle, which, once the batch of
// messages taken is through, draws and then sleeps until the next picture is due or a message
// comes), but the exposure flag, which the window layer's exposure thread sets before it wakes
// the service.
#ifndef QVF_LIB_RENDER_RENDER_VIDEO_SERVICE_H_
#define QVF_LIB_RENDER_RENDER_VIDEO_SERVICE_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>

#include "orx/msg/orx_msg.h"
#include "qvf/lib/common/service_base.h"
#include "qvf/lib/render/render_export.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/plugin_api/draw_interface.h"

class CSharedTimingInfo;
struct AVCodecContext;

typedef std::map<int32_t, IDrawAllocator *> CRenderDrawAllocatorMap;

class IDrawStatusCallback {
public:
    virtual ~IDrawStatusCallback() {}
    virtual void OnWindowSizeChanged(unsigned width, unsigned height) = 0;
};

class QVF_RENDER_API CRenderVideoService : public CServiceBase, public IDrawStatusCallback {
public:
    enum {
        RENDER_VIDEO_TASK_TYPE = 15268,
        // Pictures come at most 300 ms before they are due (the decoder's lead) plus the audio
        // reference's shift; past that a queued picture is only memory (1.4 MB at 720p).
        MAX_QUEUED_PICTURES = 24,
        REFERENCE_FRESH_MS = 500,
        NOTICE_INTERVAL_MS = 1000,
        COUNTS_INTERVAL_MS = 5000,
        MAX_JPEG_SIDE = 8192,
        PLAYBACK_END_TIME = -1
    };

    explicit CRenderVideoService(const CRenderDrawAllocatorMap &drawers);
    ~CRenderVideoService() override;

    // Written by the chain before registration.
    int m_nRenderParam = 0;
    void SetVideoDecoderAddr(const COrxMsgAddr &a) { m_addrVideoDecoder = a; }
    void SetAudioRenderAddr(const COrxMsgAddr &a) { m_addrAudioRender = a; }
    void SetRequesterAddr(const COrxMsgAddr &a) { m_addrRequester = a; }
    void SetManagerAddr(const COrxMsgAddr &a) { m_addrManager = a; }
    void SetTimingInfo(CSharedTimingInfo *timing);

    int OnInit() override;
    int OnExit() override;
    int OnOrxServiceMessage(COrxMsg *msg) override;
    void OnIdle() override;
    void OnWindowSizeChanged(unsigned width, unsigned height) override;

    // The drawing step at now (OnIdle's; tests call it on the service's thread).
    void Step(uint32_t now);
    // Milliseconds from now to the step's next work (a due picture, a notice); OnIdle sleeps
    // that long unless a message comes. A picture timed by a fresh audio reference is due at
    // the reference of now (a later one moves it by the audio clock's drift only); without one
    // it is due at its own tick, and a reference that comes meanwhile wakes the thread (the
    // timing's resume listener) instead of the thread looking for one.
    uint32_t NextStepIn(uint32_t now) const;

    // Observers (service thread).
    size_t GetQueueLength() const { return m_queue.size(); }
    uint64_t GetDrawnCount() const { return m_nDrawn; }
    uint64_t GetDroppedCount() const { return m_nDropped; }
    // Pictures that came decoded (or were decoded here from JPEG) and could be queued.
    uint64_t GetReceivedCount() const { return m_nReceived; }
    // The longest time between two pictures put into the window while drawing ran on.
    uint32_t GetLongestGapMs() const { return m_nLongestGapMs; }
    bool IsPaused() const { return m_bPaused; }
    IDraw *GetDrawer() const { return m_pDrawer; }
    int32_t GetBrightness() const { return m_nBrightness; }
    // Any thread: the time stamp of the picture in the window and a draw sequence number, odd
    // while a picture is being drawn (equal even numbers around a read of the window: nothing
    // was drawn meanwhile, the window shows that picture).
    uint64_t GetShownSequence() const { return m_nShownSeq.load(); }
    uint64_t GetShownTimeStamp() const { return m_nShownTimeStamp.load(); }

    using COrxMqThreadTask::SendOrxMessage;

protected:
    void FreeLeftBlock(const COrxMsgBlock &block) override;

private:
    IDraw *MakeDrawer(OrxHwnd window);
    void FreeDrawer(IDraw *&drawer);
    // The window's drawer freed and, with make, made again for m_hWnd; the window's exposures
    // are watched while it has one.
    void ReplaceDrawer(bool make);
    void OnInitMedia(const CInitMediaReq &req, const COrxMsgAddr &from);
    void OnPicture(CVideoFrame *frame);
    CYUVFrame *DecodeJpeg(CVideoFrame *jpeg);
    uint32_t DueTick(const CVideoFrame &f, uint32_t now) const;
    // Media time of a picture on the stream's video clock (the decoders do not carry the rate).
    uint32_t MediaMs(const CMediaFrame &f) const;
    void Draw(CYUVFrame *frame, uint32_t now);
    // A break in the window's pictures that is no gap of the stream (drawing stopped, pause, seek).
    void BreakPresentRun() { m_bPresentRun = false; }
    void ClearQueue();
    void SendNotices(uint32_t now);
    // A log line of the counters ("OnExit" at the end, "Counts" every COUNTS_INTERVAL_MS): the
    // longest gap is the whole play's at the end, the interval's otherwise.
    void LogCounts(const char *when, uint32_t longestGapMs);
    void SnapShot(const CSnapShotReq &req);
    void Pause(bool pause, uint32_t now);
    template <class T>
    int SendRecord(const T &rec, const COrxMsgAddr &dest);

    const CRenderDrawAllocatorMap m_allocators;
    COrxMsgAddr m_addrVideoDecoder;
    COrxMsgAddr m_addrAudioRender;
    COrxMsgAddr m_addrRequester;
    COrxMsgAddr m_addrManager;
    CSharedTimingInfo *m_pTiming = nullptr;

    int32_t m_nSessionID = 0;
    uint32_t m_nVideoClock = 90000;  // from CInitMediaReq
    OrxHwnd m_hWnd = 0;
    IDraw *m_pDrawer = nullptr;
    OrxHwnd m_hWatched = 0;               // the window whose exposures are watched
    std::atomic<bool> m_bExposed{false};  // set on the exposure thread: uncovered since
    IDraw *m_pPreviewDrawer = nullptr;
    int32_t m_nStretchType = DRAW_STRETCH_KEEP_ASPECT;
    int32_t m_nBrightness = 0;
    bool m_bBGPlay = false;
    bool m_bPaused = false;
    uint32_t m_nPauseTick = 0;
    uint32_t m_nPauseShift = 0;  // ms the waiting pictures were held
    bool m_bStopPending = false;

    std::deque<CYUVFrame *> m_queue;  // one reference each, in arrival order
    CYUVFrame *m_pShown = nullptr;    // the picture on screen (one reference)
    AVCodecContext *m_pJpeg = nullptr;

    std::atomic<uint64_t> m_nShownSeq{0};
    std::atomic<uint64_t> m_nShownTimeStamp{0};
    uint64_t m_nDrawn = 0;
    uint64_t m_nDropped = 0;
    uint64_t m_nReceived = 0;
    bool m_bPresentRun = false;  // a picture went into the window and drawing has run on since
    uint32_t m_nLastPresentTick = 0;
    uint32_t m_nLongestGapMs = 0;
    uint32_t m_nIntervalGapMs = 0;
    uint32_t m_nLastCountsTick = 0;
    bool m_bPrerolled = false;
    bool m_bShowFirstNow = false;  // the next picture is drawn on arrival (a start, a new position)
    bool m_bHaveFirstMs = false;
    uint32_t m_nFirstMs = 0;
    uint32_t m_nLastMs = 0;
    uint32_t m_nLastNoticeTick = 0;
    uint32_t m_nFramesSinceNotice = 0;
    CGetMediaInfoRsp m_mediaInfo;  // the video side, as the decoder reported it
};

#endif  // QVF_LIB_RENDER_RENDER_VIDEO_SERVICE_H_
