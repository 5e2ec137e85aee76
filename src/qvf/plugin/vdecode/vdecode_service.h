// CVdecodeService: the video decoder of one play chain, task (15266, chain id).
//
// The chain's source initialises it with CInitMediaReq and sends one CRawVideoFrameMsg per
// compressed frame. Frames wait in the raw frame queue until their presentation tick is near
// (the first key frame after a start or a reset waits for nothing);
// the idle step feeds them, one per call, to the decoder that the video type picks from the
// allocator map; pictures come back through g_DecodedCallback, which only posts them to this
// task, and go on to the video renderer (15268, chain id). Decoded audio goes to the audio
// renderer, stream information to the play-chain manager.
//
// Between steps the thread sleeps until the front frame is near or a message comes; it never
// wakes only to look. No step decodes while pictures the decoder posted still wait in the
// service's queue, so decoded pictures never pile up there.
//
// Threads: everything but g_DecodedCallback runs on the service's own thread; the four
// addresses are written by the play-chain manager before it registers the task.
//
// Ownership: the service owns every queued raw frame buffer (given back by its release kind),
// the decoder, and the codec parameters of a local file's codec context: the context handed
// over in CInitMediaReq is read and freed at once, and every decoder made later gets a fresh
// context built from those parameters, so a reset never hands over a freed context.
//
// Time: ticks are the common library's (TuGetTickCount), compared by unsigned difference.
#ifndef QVF_PLUGIN_VDECODE_VDECODE_SERVICE_H_
#define QVF_PLUGIN_VDECODE_VDECODE_SERVICE_H_

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "qvf/lib/common/service_base.h"
#include "qvf/lib/mediautil/media_codes.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/plugin/vdecode/vdecode_export.h"
#include "qvf/plugin_api/vdecode_interface.h"

struct AVCodecParameters;
struct SwsContext;
class CFFmpegDrawText;

enum {
    QVF_VDECODE_TASK_TYPE = 15266,
    QVF_ADECODE_TASK_TYPE = 15267,
    QVF_VIDEO_RENDER_TASK_TYPE = 15268,
    QVF_AUDIO_RENDER_TASK_TYPE = 15269,
    QVF_PLAY_SERVICE_MANAGER_TYPE = 15264,
    QVF_RTC_SERVICE_TASK_TYPE = 15286,
    QVF_RTC_SOURCE_TASK_TYPE = 15287
};

// Control codes that g_DecodedCallback posts, one frame reference each.
enum { SYN_AUDIO_MSG_ID = 1111, SYN_VIDEO_MSG_ID = 1112, SYN_INFO_MSG_ID = 1113 };

// Debug bits (system property 132).
enum {
    VDEC_DEBUG_RAW_LOG = 0x01,
    VDEC_DEBUG_DECODE_LOG = 0x02,
    VDEC_DEBUG_RAW_DUMP = 0x08,
    VDEC_DEBUG_YUV_DUMP = 0x10,
    VDEC_DEBUG_RESET_LOG = 0x40
};

// The decoders' callback; user is the service.
QVF_VDECODE_API void g_DecodedCallback(CMediaFrame *frame, void *user);

class QVF_VDECODE_API CVdecodeService : public CServiceBase {
public:
    // Limits of the queue and the decode step.
    enum : uint32_t {
        // Above this an arriving P frame and the rest of its group are dropped, and an arriving
        // key frame replaces the queued frames.
        P_FRAME_DROP_BYTES = 2097152,
        STALL_MAP_ENTRIES = 20,
        STALL_AGE_MS = 2000,
        MAX_MAP_ENTRIES = 50,
        // Pictures a decoder may hold back to reorder them (H.264's largest picture buffer).
        REORDER_DEPTH = 16,
        DECODE_AHEAD_MS = 300,
        LATE_SKIP_MS = 1000,
        MAX_REFEEDS = 100,
        REFEED_PAUSE_MS = 5,
        MAX_IDLE_WAIT_MS = 1000,
        FALLBACK_FRAME_MS = 40,
        DEFAULT_CACHE_TIME_MS = 1500,
        DEFAULT_FORCE_PLAY_DELAY_MS = 1000
    };
    // Default hard cap on undecoded bytes (QVF_VDECODE_MAX_UNDECODED_BYTES overrides it).
    static constexpr uint64_t kDefaultUndecodedCap = 64ull << 20;
    // Room in front of each picture for its frame object.
    static constexpr int32_t kFrameHeadroom = static_cast<int32_t>(FrameHeadroom<CYUVFrame>());

    explicit CVdecodeService(const CVdecodeAllocatorMap &allocators);
    ~CVdecodeService() override;

    // Written by the play-chain manager before registration.
    void SetVideoRenderAddr(const COrxMsgAddr &a) { m_addrVideoRender = a; }
    void SetAudioRenderAddr(const COrxMsgAddr &a) { m_addrAudioRender = a; }
    void SetRequesterAddr(const COrxMsgAddr &a) { m_addrRequester = a; }
    void SetManagerAddr(const COrxMsgAddr &a) { m_addrManager = a; }

    int OnOrxServiceMessage(COrxMsg *msg) override;
    int OnInit() override;
    int OnExit() override;
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;
    void OnIdle() override;

    // The decode step: at most one frame.
    void OnTimer();
    // Milliseconds until the decode step has work (0: at once), as the idle step waits.
    uint32_t NextStepIn(uint32_t now) const;
    // Gives back every queued buffer; the time map stays.
    void ClearCache();
    void ResetDecoder();
    void SyncIFrame();

    // A picture of width x height (nearest-neighbour), held once by the caller, or null; the
    // same picture with one more reference when it already has that size.
    CYUVFrame *ScaleYUV(CYUVFrame *picture, uint32_t width, uint32_t height);

    // Settings (also read from configuration in OnInit).
    void SetForcePlay(bool on, uint32_t delayMs)
    {
        m_bForcePlay = on;
        m_nForcePlayDelay = delayMs;
    }
    void SetUndecodedCap(uint64_t bytes) { m_nUndecodedCap = bytes; }

    // State, for the chain's diagnostics and tests (service thread only).
    IVdecode *GetDecoder() const { return m_pDecoder; }
    size_t GetQueueLength() const { return m_queue.size(); }
    uint64_t GetUndecodedBytes() const { return m_nUndecodedBytes; }
    size_t GetTimeMapLength() const { return m_timeMap.size(); }
    int GetRotation() const { return m_nRotation; }
    bool IsWaitingKeyFrame() const { return m_bWaitKeyFrame; }
    bool IsDroppingToKeyFrame() const { return m_bDropToKeyFrame; }
    bool IsPaused() const { return m_bPaused; }
    uint32_t GetCacheTime() const { return m_nCacheTime; }
    // Frames fed to the decoder, and those accounted for: a picture matched to its entry or
    // an entry given up. A picture without an entry counts in neither.
    uint32_t GetFramesFed() const { return m_nFramesFed; }
    uint32_t GetFramesDone() const { return m_nFramesDone; }
    // Pictures the decoder posted that wait in this service's queue (any thread).
    int32_t GetQueuedPictures() const { return m_nQueuedPictures.load(std::memory_order_relaxed); }
    void CountPictureQueued(int32_t change) { m_nQueuedPictures.fetch_add(change, std::memory_order_relaxed); }
    const CInitMediaReq &GetMediaReq() const { return m_mediaReq; }
    const StVideoDecodeRow &GetMediaType() const { return *m_pMediaType; }
    // The pts of queued frame i (front first).
    uint32_t GetQueuedPts(size_t i) const { return CRawVideoFrameHead::Of(m_queue[i])->nPts; }
    uint64_t GetQueuedTimeStamp(size_t i) const { return CRawVideoFrameHead::Of(m_queue[i])->ullTimeStamp; }

protected:
    // The thread's pause: waits ms or until a message arrives. Tests replace it.
    virtual void SleepMs(unsigned ms);
    void FreeLeftBlock(const COrxMsgBlock &block) override;

private:
    struct TimeEntry {
        uint32_t nPts;
        uint64_t ullTimeStamp;
    };

    // Messages.
    int OnInitMediaReq(const CInitMediaReq &req, const COrxMsgAddr &from);
    void OnRawVideoFrame(void *buffer);
    void OnGetMediaInfoRsp(CGetMediaInfoRsp &rsp);
    void OnSetPlayTimeReq(const CSetPlayTimeReq &req);
    void OnEnableBGPlayReq(const CEnableBGPlayReq &req);
    void OnAddPlayPreviewReq(const CAddPlayPreviewReq &req);
    void OnResetStreamReq(const CResetStreamReq &req);
    void OnPauseReq(const CPauseReq &req);
    void OnStreamStatNotify(const CStreamStatNotify &note);

    // Decoder.
    IVdecode *CreateDecoder();
    void ReleaseDecoder();
    void TakeCodecContext(void *context);
    void FreeCodecParameters();

    // Decoded frames.
    void OnDecodedAudio(CVideoFrame *frame);
    void OnDecodedVideo(CYUVFrame *frame);
    void OnStreamInfo(CVideoFrame *frame);
    void LookUpTimeStamp(CYUVFrame *frame);
    CYUVFrame *Rotate(CYUVFrame *frame);
    CYUVFrame *Blur(CYUVFrame *frame);
    void FreeTransforms();
    void SetMediaInfo(uint32_t width, uint32_t height);
    int SendDecodedVideoFrame(CYUVFrame *frame);
    void NotifyStreamStatus();
    bool IsWindowMode() const { return (m_mediaReq.m_nFlags & 0x11) == 0x11; }

    // Queue.
    void DropFront();
    void EnforceUndecodedCap();
    void SpaceForcePlay(uint32_t now);
    void ReorderPts(uint32_t now);
    void LogRawFrame(const CRawVideoFrameHead &head, uint32_t now);
    void DumpRawFrame(const CRawVideoFrameHead &head, const uint8_t *payload, uint32_t now);
    void DumpPicture(CYUVFrame *frame);

    template <class T> int SendRecord(const T &rec, const COrxMsgAddr &dest);

    COrxMsgAddr m_addrVideoRender;
    COrxMsgAddr m_addrAudioRender;
    COrxMsgAddr m_addrRequester;
    COrxMsgAddr m_addrManager;
    CVdecodeAllocatorMap m_allocators;
    uint32_t m_nDebugFlags = 0;
    IVdecode *m_pDecoder = nullptr;
    int32_t m_nSessionID = 0;
    bool m_bWaitKeyFrame = true;
    bool m_bDropToKeyFrame = false;  // a P frame was dropped on arrival: its group goes, up to a key frame
    bool m_bBGPlay = false;
    CInitMediaReq m_mediaReq;
    // The stream comes from the RTC source, whose splicer hands on whole units only.
    bool m_bUnitAligned = false;
    const StVideoDecodeRow *m_pMediaType = &kVideoDecodeDefault;
    uint32_t m_nOutWidth = 0;
    uint32_t m_nOutHeight = 0;
    bool m_bFirstRawFrame = true;
    bool m_bStreamStatReported = false;
    bool m_bPaused = false;

    // Queue and pacing.
    std::deque<void *> m_queue;
    std::deque<TimeEntry> m_timeMap;
    uint32_t m_nHighestPtsSent = 0;
    CSetPlayTimeReq m_pendingPlayTime;
    bool m_bPlayTimePending = false;    // a new play position waits for its first key picture
    uint32_t m_nPauseTick = 0;
    uint32_t m_nCacheTime = DEFAULT_CACHE_TIME_MS;
    uint32_t m_nFramesFed = 0;
    uint32_t m_nFramesDone = 0;
    int64_t m_nLastBacklog = 0;
    uint32_t m_nLastPts = 0;
    uint32_t m_nLastRawLogTick = 0;
    uint32_t m_nLastSendLogTick = 0;
    uint32_t m_nForcePlayDelay = DEFAULT_FORCE_PLAY_DELAY_MS;
    uint32_t m_nLastSpacingBase = 0;
    double m_fLastSpacingStep = 0;
    bool m_bForcePlay = false;
    uint32_t m_nMaxDecodeTime = 0;
    uint32_t m_nTotalDecodeTime = 0;
    double m_fSpeed = 1.0;
    uint32_t m_nRefeedCount = 0;
    uint64_t m_nUndecodedBytes = 0;
    std::atomic<int32_t> m_nQueuedPictures{0};
    uint64_t m_nUndecodedCap = kDefaultUndecodedCap;
    int m_nRotation = 0;

    CFFmpegDrawText *m_pBlur = nullptr;  // the privacy blur's filter graph, made when first needed
    // ScaleYUV's scaler, kept while source and target stay the same.
    SwsContext *m_pScale = nullptr;
    int m_nScaleKey[5] = {0, 0, 0, 0, 0};  // source width, height, format; target width, height

    AVCodecParameters *m_pCodecParams = nullptr;  // of the last local file's codec context
    FILE *m_pRawDump = nullptr;
};

#endif  // QVF_PLUGIN_VDECODE_VDECODE_SERVICE_H_
