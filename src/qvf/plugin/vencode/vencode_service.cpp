/*
 * Turns captured or pre-encoded pictures into encoded frames and posts them to subscriber tasks,
 * after a round trip to an encryption task when a session is set. A settings request builds the
 * encoder; pictures then arrive as control messages, are checked, thinned, scaled and encoded, and
 * the encoder's output comes back through a callback that applies a byte budget and writes the
 * frame header. Encoded blocks come from one pool: when it is empty a single picture is parked,
 * and a block's release posts a message that resumes it. The encoder is rebuilt just before a
 * picture is encoded if the picture size or size divisor changed or output has stalled. Frames and
 * blocks are reference counted, and each step gives back the reference it was handed.
 */
#include "qvf/plugin/vencode/vencode_service.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/public_function.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin_api/encoded_frame_crypto.h"
#include "qvf/plugin/vencode/video_encoder/ffmpeg_encoder.h"
#include "qvf/plugin/vencode/video_encoder/passthrough_encoder.h"
#include "qvf/plugin/vencode/yuv_scale.h"
#include "qvf/rtc_common/encoded_frame.h"

namespace {

// The header occupies the very start of a block, so the block pointer and the header pointer are
// the same address.
CEncodedFrame *HeadOf(void *block) { return static_cast<CEncodedFrame *>(block); }

// Stored ticks use 0 for "has not happened yet". Setting bit 0 keeps a real tick from being 0, at
// the cost of being up to 1 ms ahead: 4000 becomes 4001.
uint32_t TickWithBit0() { return tbasic_get_tick_count() | 1u; }

void ReleaseFrame(CYUVFrame *frame)
{
    if (frame)
        frame->Release();
}

// A pool block may be freed on a subscriber's thread while its service is being destroyed: the
// pool's callback reaches the service only through this table, under its lock, which the
// service's destructor takes to leave it. The table lives as long as the process.
class CPoolWakeups : public CMemoryMgrCallback {
public:
    static CPoolWakeups &Instance()
    {
        static CPoolWakeups *table = new CPoolWakeups;
        return *table;
    }
    void Add(CMemoryMgr *pool, CMemoryMgrCallback *service)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_services[pool] = service;
    }
    void Remove(CMemoryMgr *pool)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_services.erase(pool);
    }
    void OnBufferReleased(CMemoryMgr *pool) override
    {
        // The lock is held during the service's callback, so Remove waits for a running callback
        // to end and later ones find no entry. The callback must therefore not call Add or Remove:
        // the mutex is not recursive.
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_services.find(pool);
        if (it != m_services.end())
            it->second->OnBufferReleased(pool);
    }

private:
    std::mutex m_lock;
    std::unordered_map<CMemoryMgr *, CMemoryMgrCallback *> m_services;  // guarded by m_lock
};

}  // namespace

CVideoEncService::CVideoEncService()
{
    m_addrCrypto.SetTaskType(CRYPTO_TASK_TYPE);
    m_addrCrypto.SetTaskID(CRYPTO_TASK_ID);
    // This one pool is handed to each encoder that InitMedia builds, so blocks still held by
    // subscribers stay valid across an encoder rebuild.
    m_pPool = new CMemoryMgr(POOL_BUFFERS);
    CPoolWakeups::Instance().Add(m_pPool, this);
    m_pPool->SetBufferReleaseCallback(&CPoolWakeups::Instance());
}

CVideoEncService::~CVideoEncService()
{
    // Services that never ran OnExit leave the table here; blocks still out keep the pool alive.
    CPoolWakeups::Instance().Remove(m_pPool);
    // After OnExit the encoder and the parked frame are already null, and both steps do nothing.
    Release();
    ReleaseFrame(m_pParkedFrame);
    m_pParkedFrame = nullptr;
    m_pPool->SetBufferReleaseCallback(nullptr);
    m_pPool->Release();
}

int CVideoEncService::OnInit()
{
    if (COrxMqThreadTask::OnInit() != 0) {
        ORX_LOG_ERROR("VideoEnc service init failed!");
        return -1;
    }
    m_nCaptureDebugFlags = tbasic_get_system_property(PROP_CAPTURE_DEBUG);
    m_addrCrypto = COrxMsgAddr();
    m_addrCrypto.SetTaskType(CRYPTO_TASK_TYPE);
    m_addrCrypto.SetTaskID(CRYPTO_TASK_ID);
    ORX_LOG_INFO("%p CVideoEncService init succeed. Type[%d] ID[%d], m_nCaptureDebugFlag %d",
                 static_cast<void *>(this), GetTaskType(), GetTaskID(), m_nCaptureDebugFlags);
    return 0;
}

int CVideoEncService::OnExit()
{
    ORX_LOG_INFO("%p CVideoEncService Exit", static_cast<void *>(this));
    // Before any destructor runs: releases on other threads stop reaching this object here.
    CPoolWakeups::Instance().Remove(m_pPool);
    // The encoder is torn down while m_pPool still exists; the pool reference itself is given up
    // only in the destructor.
    Release();
    ReleaseFrame(m_pParkedFrame);
    m_pParkedFrame = nullptr;
    {
        std::lock_guard<std::mutex> g(m_subscriberLock);
        m_subscribers.clear();
    }
    COrxMqThreadTask::OnExit();
    return 0;
}

// The list holds plain pointers and takes no reference, so a subscriber must stay alive until
// OnExit empties the list. A task added twice gets each block twice.
void CVideoEncService::AddSubscriber(IOrxTask *task)
{
    ORX_LOG_INFO("[%d:%d]capture video encode sevice receive subscibe info", GetTaskType(), GetTaskID());
    std::lock_guard<std::mutex> g(m_subscriberLock);
    m_subscribers.push_back(task);
}

// Answers and notices go to the chain task that has the same task ID as this service.
COrxMsgAddr CVideoEncService::ChainAddr() const
{
    COrxMsgAddr addr;
    addr.SetTaskType(CHAIN_TASK_TYPE);
    addr.SetTaskID(GetTaskID());
    return addr;
}

// Each task ID gets a range of three numbers, with task IDs counted from 1: stream 2 of task 3
// becomes 2 + 3 * 2 = 8.
uint32_t CVideoEncService::StreamNumber() const
{
    return static_cast<uint32_t>(m_nStreamId + 3 * (GetTaskID() - 1));
}

// ---------------------------------------------------------------- encoder life

int CVideoEncService::InitMedia()
{
    int result = 0;
    // Pre-encoded pictures (the packet-file source) are posted as they are.
    if (tbasic_get_system_property(PROP_PASS_THROUGH) != 0)
        m_pEncoder = new (std::nothrow) CPassThroughEncoder();
    else
        m_pEncoder = new (std::nothrow) CFFMpegEncoder();
    if (!m_pEncoder) {
        ORX_LOG_ERROR("Orx malloc Video Encode Base fail.");
        result = -1;
    }
    if (m_pEncoder) {
        m_pEncoder->SetMemoryMgr(m_pPool);
        m_pEncoder->SetHandler(this);
        // The divisor is applied here and nowhere else; m_nTargetWidth and m_nTargetHeight stay
        // undivided. A 1280x720 target with divisor 2 is encoded at 640x360. The divisor must not
        // be 0, which the CQosStreamAdapt handler ensures.
        m_params.nWidth = static_cast<int32_t>(m_nTargetWidth / m_nSizeRatio);
        m_params.nHeight = static_cast<int32_t>(m_nTargetHeight / m_nSizeRatio);
        m_params.bUseHardware = m_bUseHardware ? 1 : 0;
        m_params.bUseCBR = m_bUseCBR ? 1 : 0;
        m_params.nFirstWord = m_nFirstWord;
        m_params.nStreamId = m_nStreamId;
        tbaisc_printf(TBASIC_TRACE_LEVEL, "[%d:%d]InitVideoEnc:BitRate:%d,W:%d,H:%d,RawPicType:%d,useHW:%d,useCBR:%d",
                      GetTaskType(), GetTaskID(), m_params.nBitRate, m_params.nWidth, m_params.nHeight,
                      m_params.nRawPicType, m_params.bUseHardware, m_params.bUseCBR);
        ORX_LOG_INFO("[%d:%d]InitVideoEnc:BitRate:%d,W:%d,H:%d,RawPicType:%d,useHW:%d,useCBR:%d", GetTaskType(),
                     GetTaskID(), m_params.nBitRate, m_params.nWidth, m_params.nHeight, m_params.nRawPicType,
                     m_params.bUseHardware, m_params.bUseCBR);
        // A failed encoder is deleted at once, so m_pEncoder is either null or an encoder whose
        // Init succeeded; the request handlers test only for null.
        if (m_pEncoder->Init(&m_params) != 0) {
            delete m_pEncoder;
            m_pEncoder = nullptr;
            ORX_LOG_ERROR("[%d:%d]Init video Encoder Fail.", GetTaskType(), GetTaskID());
            tbaisc_printf(TBASIC_TRACE_LEVEL, "[%d:%d]InitVideoEnc fail.", GetTaskType(), GetTaskID());
            result = -1;
        }
    }
    m_nStatBytes = m_nStatFrames = 0;
    m_nStatStart = tbasic_get_tick_count();
    m_nWindowStart = m_nWindowBytes = m_nWindowFrames = 0;
    // Zero ticks keep EncodeFrame from judging a new encoder silent, or its first input late, by
    // the times of the previous one. m_nLastSyncTick is left alone, so the spacing of key frame
    // requests carries over a rebuild.
    m_nLastInputTick = m_nLastOutputTick = m_nLastKeyTick = 0;
    m_bInitialised = true;
    // Only a failure is answered from here; on success this method sends nothing itself.
    if (result != 0)
        OnVideoEncMsgCB(0, -1, m_params.nRawPicType);
    return result;
}

// May be called repeatedly: without an encoder it only clears the flag. The parked frame is not
// touched, so callers that are shutting down release it separately.
void CVideoEncService::Release()
{
    if (m_pEncoder) {
        m_pEncoder->Uninit();
        delete m_pEncoder;
        m_pEncoder = nullptr;
    }
    m_bInitialised = false;
}

// Returns true when the encoder has to be rebuilt, after storing the new settings. Otherwise it
// answers the request itself and leaves the stored settings alone. Bit rate and frame rate are
// compared with m_params, which CQosStreamAdapt also changes: if 30 fps was adapted to 15, asking
// for 30 again counts as a change.
bool CVideoEncService::CheckResetEncoder(CSetMediaCodecInfoReq &req)
{
    CCaptureLayer &l = req.m_stLayer;
    // The size is compared with the one last asked for, not with the target that the pictures'
    // shape made of it: the same settings again keep the encoder.
    if (l.m_nBitRate == m_params.nBitRate && l.m_nFrameRate == m_params.nFrameRate &&
        l.m_nHeight == m_nSettingsHeight && l.m_nWidth == m_nSettingsWidth && l.m_nGopNum == m_params.nGopSize &&
        l.m_nLayerParam5 == m_params.nVideoCodec) {
        l.m_nLayerParam9 = m_params.nRawPicType;
        ORX_LOG_INFO("Current Encoder Adjust this MediaInfo,do not need reset encoder.");
        OnVideoEncMsgCB(0, 0, m_params.nRawPicType);
        return false;
    }
    m_params.nClockRate = l.m_nClockRate;
    m_params.nBitRate = l.m_nBitRate;
    m_params.nFrameRate = l.m_nFrameRate;
    m_nSettingsWidth = l.m_nWidth;
    m_nSettingsHeight = l.m_nHeight;
    // A negative size becomes 0, and a target with a 0 side makes AutoResolution take the
    // picture's own size.
    m_nTargetHeight = static_cast<uint32_t>(std::max(l.m_nHeight, 0));
    m_nTargetWidth = static_cast<uint32_t>(std::max(l.m_nWidth, 0));
    m_params.nGopSize = l.m_nGopNum;
    m_params.nRawPicType = l.m_nLayerParam9;
    m_params.nVideoCodec = l.m_nLayerParam5;
    // FillHead later writes a header at the start of each block, so the encoder is told how many
    // bytes to leave there.
    m_params.nHeaderReserve = ENCODED_FRAME_RESERVE;
    return true;
}

int CVideoEncService::OnOrxService(CSetMediaCodecInfoReq &req, const COrxMsgAddr &)
{
    const CCaptureLayer &l = req.m_stLayer;
    ORX_LOG_INFO("[%d:%d]Receive CSetMediaCodecInfoReq.H:%d,W:%d, bitrate %d, fps %d, gopsize %d, streamId %d",
                 GetTaskType(), GetTaskID(), l.m_nHeight, l.m_nWidth, l.m_nBitRate, l.m_nFrameRate, l.m_nGopNum,
                 l.m_nLayerParam11);
    tbaisc_printf(TBASIC_TRACE_LEVEL,
                  "[%d:%d]Receive CSetMediaCodecInfoReq.H:%d,W:%d, bitrate %d, fps %d, gopsize %d, stream type %d",
                  GetTaskType(), GetTaskID(), l.m_nHeight, l.m_nWidth, l.m_nBitRate, l.m_nFrameRate, l.m_nGopNum,
                  l.m_nLayerParam11);
    const bool changed = CheckResetEncoder(req);
    // Encryption and stream id are not compared, but a kept encoder still uses the new ones:
    // a chain that turns encryption on must not go on publishing plain frames.
    m_nEncryptSession = req.m_nEncryptSessionID;
    // Must be set before InitMedia, which copies it into the encoder's parameters. StreamNumber
    // and TakesPreEncoded read the member directly, so they follow a new id even when the encoder
    // is kept.
    m_nStreamId = l.m_nLayerParam11;
    if (!changed && m_bInitialised)
        return 0;
    m_limiter.Init(req.m_stSettings.m_nFrameRate, l.m_nFrameRate);
    Release();
    m_bUseHardware = true;
    // With the last reset size at 0x0 the first picture counts as a size change. EncodeFrame then
    // rebuilds the encoder for that picture's real shape and type, which the settings alone do not
    // give.
    m_nLastResetWidth = m_nLastResetHeight = 0;
    m_nSizeRatio = 1;
    m_bPendingReset = false;
    m_bKeyFramesOnly = false;
    m_bUseCBR = l.m_nLayerParam12 == 0;
    m_nFirstWord = req.m_stSettings.m_nVideoParam0;
    m_nLastSyncTick = 0;
    m_bKeySinceSync = false;
    return InitMedia();
}

// A nonzero flag is only logged; flag 0 also sends the answer to the chain.
int CVideoEncService::OnVideoEncMsgCB(int flag, int result, int pictureType)
{
    ORX_LOG_INFO("[%d:%d]EncodePropertyCB,nCode:%d,nPictureType:%d", GetTaskType(), GetTaskID(), result,
                 pictureType);
    tbaisc_printf(TBASIC_TRACE_LEVEL, "[%d:%d]EncodePropertyCB,nCode:%d,nPictureType:%d", GetTaskType(), GetTaskID(),
                  result, pictureType);
    if (flag != 0)
        return 0;
    SendCodecInfoRsp(result, pictureType);
    return 0;
}

void CVideoEncService::SendCodecInfoRsp(int result, int pictureType)
{
    CSetMediaCodecInfoRsp rsp;
    if (result == 0) {
        rsp.m_nResultCode = 0;
        rsp.m_strResultDsc = "Init Media Success.";
        rsp.m_nPicType = static_cast<uint32_t>(pictureType);
        // The type reported with a success replaces the requested one, so later answers for
        // unchanged settings repeat it.
        m_params.nRawPicType = pictureType;
    } else {
        rsp.m_nResultCode = -1;
        rsp.m_strResultDsc = "Init Media Fail.";
        rsp.m_nPicType = PIC_NV12;
        // Forgetting the last reset size makes the next picture attempt a rebuild, so one failure
        // does not stop encoding for good.
        m_nLastResetWidth = m_nLastResetHeight = 0;
    }
    rsp.m_nHardwareEncoder = (m_bUseHardware || (m_pEncoder && m_pEncoder->IsHardwareEncoder())) ? 1 : 0;
    rsp.m_bHardwareOpenFailed = m_pEncoder && m_pEncoder->IsHardwareOpenFailed();
    if (SendTypedMsg(this, rsp, ChainAddr()) == 0)
        ORX_LOG_INFO("encoder video send media codec info rsp success");
    else
        ORX_LOG_ERROR("encoder video send media codec info rsp error");
}

// ---------------------------------------------------------------- requests

int CVideoEncService::OnOrxServiceMessage(COrxMsg *msg)
{
    if (!msg)
        return 0;
    // The message is decoded into the listed type it matches and passed to the OnOrxService
    // overload for that type. A new request needs both an entry in this list and an overload.
    return QVF_MSG::ServeOrxMsg<CSetMediaCodecInfoReq, CQosStreamAdapt, CQvfSetSynPoint, CSnapShotReq,
                                CCmMsgEncryptRsp>(msg,
                                                  [&](auto &rec) { return OnOrxService(rec, msg->GetSrcMsgAddr()); });
}

int CVideoEncService::OnOrxService(CQosStreamAdapt &req, const COrxMsgAddr &)
{
    ORX_LOG_INFO("[%d:%d][QosLog]QosNotify Receive QosStreamAdapt,Fps:%u,BitRate:%u,gopnum:%d", GetTaskType(),
                 GetTaskID(), req.m_nFrameRate, req.m_nBitRate, req.m_nGopNum);
    tbaisc_printf(TBASIC_TRACE_LEVEL, "[%d:%d][QosLog]QosNotify Receive QosStreamAdapt,Fps:%u,BitRate:%u,gopnum:%d",
                  GetTaskType(), GetTaskID(), req.m_nFrameRate, req.m_nBitRate, req.m_nGopNum);
    // A recording keeps the rate and size of its settings whatever the network does.
    if (GetTaskType() == TASK_TYPE_RECORD)
        return 0;
    const int32_t fps = static_cast<int32_t>(req.m_nFrameRate);
    // Done before the encoder test, so the limiter follows the new rate even without an encoder.
    // Its counters restart, which means the next picture it sees is kept.
    m_limiter.SetOutputFps(fps);
    if (!m_pEncoder) {
        tbaisc_printf(TBASIC_TRACE_LEVEL, "Video Encoder not initialized!!!");
        return 0;
    }
    m_params.nBitRate = static_cast<int32_t>(req.m_nBitRate);
    // A rate of 0 would give the encoder a time base of 1/0: it keeps its rate.
    if (fps > 0)
        m_params.nFrameRate = fps;
    m_bKeyFramesOnly = req.m_nLowBandwidth != 0;
    // A divisor of 0 would divide the size by zero: taken as full size.
    const uint32_t ratio = req.m_nMode == 0 ? 1 : req.m_nMode;
    // With the same divisor the running encoder can be adjusted in place. A new divisor changes
    // the encoded size and needs a rebuild, which waits for the next picture because ResetForFrame
    // takes size and type from it.
    if (ratio == m_nSizeRatio) {
        m_pEncoder->ResetCodecInfo(m_params.nBitRate, m_params.nFrameRate, static_cast<int32_t>(req.m_nGopNum));
    } else {
        m_nSizeRatio = ratio;
        m_bPendingReset = true;
    }
    return 0;
}

int CVideoEncService::OnOrxService(CQvfSetSynPoint &, const COrxMsgAddr &)
{
    ORX_LOG_INFO("[%d:%d]Receive SynchronizationPoint req.", GetTaskType(), GetTaskID());
    tbaisc_printf(TBASIC_TRACE_LEVEL, "[%d:%d]SynchronizationPoint", GetTaskType(), GetTaskID());
    if (!m_pEncoder) {
        ORX_LOG_ERROR("m_pVideoEncBase is null, syn i frame failed");
        tbaisc_printf(TBASIC_TRACE_LEVEL, "m_pVideoEncBase is null, syn i frame failed");
        return 0;
    }
    const uint32_t now = TickWithBit0();
    // A key frame has come out since the last request, so that request is spent and a new one is
    // passed on at once. Otherwise the earlier one may still be pending: a repeat within
    // SYNC_MIN_GAP_MS is ignored, since the key frame on its way serves both. A last tick of 0
    // means none was asked for yet.
    if (m_bKeySinceSync) {
        m_bKeySinceSync = false;
        m_pEncoder->SynchronizeIFrame();
        m_nLastSyncTick = now;
        ORX_LOG_INFO("[%d:%d]Receive SynchronizationPoint req. sync i frame now", GetTaskType(), GetTaskID());
        tbaisc_printf(TBASIC_TRACE_LEVEL, "[%d:%d]SynchronizationPoint, sync i frame now", GetTaskType(), GetTaskID());
    } else if (TuTickDiff(now, m_nLastSyncTick) >= SYNC_MIN_GAP_MS || m_nLastSyncTick == 0) {
        const int interval = static_cast<int>(now - m_nLastSyncTick);
        m_pEncoder->SynchronizeIFrame();
        ORX_LOG_INFO("[%d:%d]Receive SynchronizationPoint req. sync i frame now, last sync interval %d",
                     GetTaskType(), GetTaskID(), interval);
        tbaisc_printf(TBASIC_TRACE_LEVEL, "[%d:%d]SynchronizationPoint, sync i frame now, last sync interval %d",
                      GetTaskType(), GetTaskID(), interval);
        m_nLastSyncTick = now;
    }
    return 0;
}

int CVideoEncService::OnOrxService(CSnapShotReq &req, const COrxMsgAddr &)
{
    ORX_LOG_INFO("Receive SnapShotReq :%s", req.m_strFileName.c_str());
    // Only the name is queued. OnFrame saves one picture per queued name, so several requests are
    // served by successive captured pictures, and the result is posted then.
    m_snapshots.push_back(req.m_strFileName);
    return 0;
}

// The queue must not be empty. The caller keeps its reference to the frame.
void CVideoEncService::TakeSnapshot(CYUVFrame *frame)
{
    const COrxString path = m_snapshots.front();
    m_snapshots.pop_front();
    const bool saved = CPublicFunction::SaveYUVFrame2JPG(frame, static_cast<int>(frame->m_nWidth),
                                                         static_cast<int>(frame->m_nHeight), path.c_str());
    // Read once, so the pointer that is tested is the one that is used. Without a manager the
    // picture is still saved but nobody is told.
    IOrxTask *manager = m_pChainMgr.load();
    if (!manager)
        return;
    auto *rec = new (std::nothrow) CSnapShotRsp();
    if (!rec)
        return;
    rec->m_nResultCode = saved ? 0 : -1;
    rec->m_strResultDsc = saved ? "SnapShot Success" : "SnapShot Fail";
    rec->m_strFileName = path;
    CAsyncCtrlMsg msg(MSG_SNAPSHOT_RESULT, rec);
    // A successful post hands the record over to the receiver; only after a failed one is it still
    // ours to delete.
    if (manager->PostOrxMessage(&msg, true) != 0)
        delete rec;
}

// ---------------------------------------------------------------- frames

int CVideoEncService::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    if (!msg)
        return COrxMqThreadTask::OnCtrlMsg(msg);
    switch (msg->GetMsgType()) {
    case MSG_FRAME:
        // The message carries one reference to the frame, and OnFrame takes it over: it releases
        // the frame, parks it or passes it to EncodeFrame.
        OnFrame(static_cast<CYUVFrame *>(msg->GetData()));
        return 0;
    case MSG_BUFFER_RELEASED:
        OnParkedFrame();
        return 0;
    default:
        return COrxMqThreadTask::OnCtrlMsg(msg);
    }
}

bool CVideoEncService::TakesPreEncoded(int32_t streamId) const
{
    // The recorded file has one stream: it goes out as the main published stream, whose number
    // the RTC service routes by, and into the recording.
    return streamId == m_nStreamId || (GetTaskType() == TASK_TYPE_PUBLISH && m_nStreamId == MAIN_STREAM_ID &&
                                       streamId == RECORDED_FILE_STREAM_ID);
}

void CVideoEncService::OnFrame(CYUVFrame *frame)
{
    if (!frame)
        return;
    const bool preEncoded = frame->m_bFromFile;
    if (m_bDeactivated.load() || (preEncoded && !TakesPreEncoded(frame->m_nAux1))) {
        frame->Release();
        return;
    }
    // Taken ahead of the pool and rate checks, so a picture that is then dropped can still serve a
    // snapshot. Pre-encoded pictures hold no raw pixels to save, so the request waits for a
    // captured one.
    if (!m_snapshots.empty() && !preEncoded)
        TakeSnapshot(frame);
    // A pre-encoded picture still parked is about to be discarded, which leaves a gap in its
    // stream. Pictures that depend on the lost one cannot be decoded, so output is withheld until
    // a key frame. A set m_bAux3 on the new picture has the same effect.
    if (preEncoded && (m_pParkedFrame || frame->m_bAux3)) {
        m_bForceKeyFrame = true;
        m_bWaitKeyFrame = true;
        tbaisc_printf(TBASIC_TRACE_LEVEL, "wait key frame, m_pLastFrame %p, m_bEncodeStreamWaitKeyFrame %d",
                      static_cast<void *>(m_pParkedFrame), frame->m_bAux3 ? 1 : 0);
        ORX_LOG_INFO("wait key frame, m_pLastFrame %p, m_bEncodeStreamWaitKeyFrame %d",
                     static_cast<void *>(m_pParkedFrame), frame->m_bAux3 ? 1 : 0);
    }
    // At most one picture waits, and it is the newest: an older one is given up so that delay does
    // not build up.
    ReleaseFrame(m_pParkedFrame);
    m_pParkedFrame = nullptr;
    if (m_pPool->GetFreeBuffers() == 0) {
        tbaisc_printf(TBASIC_TRACE_LEVEL, "encoder call back no free buffer");
        ORX_LOG_INFO("encoder call back no free buffer");
        // The limiter has not seen this picture; if it is resumed, it is encoded without being
        // counted.
        m_pParkedFrame = frame;
    } else if (!preEncoded && m_limiter.IsDropFrame(static_cast<int32_t>(frame->m_ullTimeStamp))) {
        frame->Release();
    } else {
        EncodeFrame(frame);
    }
    // Encoding may have used the last block. The flag is recomputed so that OnBufferReleased knows
    // whether a release is worth a message.
    m_bNoFreeBuffer.store(m_pPool->GetFreeBuffers() == 0);
}

void CVideoEncService::OnParkedFrame()
{
    // The pointer is cleared first because EncodeFrame consumes the reference. It may be null
    // here: a newer picture can replace and encode the parked one before this message is handled.
    CYUVFrame *frame = m_pParkedFrame;
    m_pParkedFrame = nullptr;
    if (frame)
        EncodeFrame(frame);
    m_bNoFreeBuffer.store(m_pPool->GetFreeBuffers() == 0);
}

void CVideoEncService::OnBufferReleased(CMemoryMgr *)
{
    // This runs on whichever thread freed the block, so it touches no picture or encoder and only
    // posts a message to the service's own queue. The flag spares a message per release while the
    // pool has room.
    if (!m_bNoFreeBuffer.load())
        return;
    CAsyncCtrlMsg msg(MSG_BUFFER_RELEASED, nullptr);
    PostOrxMessage(&msg, false);
}

bool CVideoEncService::ResetForFrame(CYUVFrame *frame)
{
    const uint32_t delayBase = m_nLastOutputTick;
    AutoResolution(static_cast<int>(frame->m_nWidth), static_cast<int>(frame->m_nHeight), frame->m_nKeepSize);
    m_params.nRawPicType = frame->m_nType;
    // InitMedia replaces this size with the target divided by m_nSizeRatio, and that divided size
    // is what EncodeFrame then scales to.
    m_params.nWidth = static_cast<int32_t>(m_nTargetWidth);
    m_params.nHeight = static_cast<int32_t>(m_nTargetHeight);
    Release();
    const int delay = static_cast<int>(tbasic_get_tick_count() - delayBase);
    if (InitMedia() != 0) {
        ORX_LOG_ERROR("Reset Encoder Fail when FirstFrame.Width:%d,Heght:%d,outputDelay:%d", m_params.nWidth,
                      m_params.nHeight, delay);
        tbaisc_printf(TBASIC_TRACE_LEVEL, "Reset Encoder Fail when FirstFrame.Width:%d,Heght:%d,outputDelay:%d",
                      m_params.nWidth, m_params.nHeight, delay);
        return false;
    }
    ORX_LOG_INFO("Reset Encoder Success, Size:%d*%d, output delay:%d, sizeRatio:%d", frame->m_nWidth,
                 frame->m_nHeight, delay, m_nSizeRatio);
    tbaisc_printf(TBASIC_TRACE_LEVEL, "Reset Encoder Success, Size:%d*%d, output delay:%d, sizeRatio:%d",
                  frame->m_nWidth, frame->m_nHeight, delay, m_nSizeRatio);
    // The picture's own size is stored, not the encoded one, since EncodeFrame compares it with
    // the next picture. It and the pending flag are updated only on success, so a failed rebuild
    // is tried again.
    m_nLastResetWidth = frame->m_nWidth;
    m_nLastResetHeight = frame->m_nHeight;
    m_bPendingReset = false;
    return true;
}

// Consumes the caller's reference to the frame on each path, including failed resets.
void CVideoEncService::EncodeFrame(CYUVFrame *frame)
{
    const uint32_t now = tbasic_get_tick_count();
    const bool sizeChanged = frame->m_nWidth != m_nLastResetWidth || frame->m_nHeight != m_nLastResetHeight;
    // Ticks kept with bit 0 set may lie 1 ms ahead of now: compared as signed distances.
    const bool silent = m_nLastOutputTick != 0 && TuTickDiff(now, m_nLastOutputTick) > RESET_AFTER_SILENCE_MS;
    if ((sizeChanged || silent || m_bPendingReset) && !ResetForFrame(frame)) {
        frame->Release();
        return;
    }
    CYUVFrame *scaled = ScaleYUV(frame, m_params.nWidth, m_params.nHeight);
    // Read before the release below, after which the frame may be gone.
    const uint32_t stamp = static_cast<uint32_t>(frame->m_ullTimeStamp);
    frame->Release();
    if (!m_pEncoder) {
        ReleaseFrame(scaled);
        return;
    }
    if (!scaled)
        return;
    // Read again so that time spent on a rebuild and on scaling is included in the logged delay.
    const uint32_t tick = tbasic_get_tick_count();
    if (m_nLastInputTick != 0 && TuTickDiff(tick, m_nLastInputTick) > LATE_INPUT_MS) {
        tbaisc_printf(TBASIC_TRACE_LEVEL, "input yuv video enc delay:%u, late: %u, tick %u", tick - m_nLastInputTick,
                      tick - stamp, tick);
        ORX_LOG_WARNING("input yuv video enc delay:%u, late: %u, tick %u", tick - m_nLastInputTick, tick - stamp,
                        tick);
    }
    m_nLastInputTick = tick | 1u;
    // The request goes in before Encode so it can apply to this picture. The flag is cleared
    // before Encode as well, because output handled during that call may set it again. Recording
    // the tick keeps a CQvfSetSynPoint close behind from asking for a second key frame.
    if (m_bForceKeyFrame) {
        m_bKeySinceSync = false;
        m_pEncoder->SynchronizeIFrame();
        m_bForceKeyFrame = false;
        m_nLastSyncTick = tick | 1u;
    }
    m_pEncoder->Encode(scaled);
    scaled->Release();
}

CYUVFrame *CVideoEncService::ScaleYUV(CYUVFrame *frame, int width, int height)
{
    // A pre-encoded picture cannot be scaled. It is returned with an extra reference, so the
    // caller releases the result in the same way as a scaled copy.
    if (frame && frame->m_bFromFile) {
        frame->Retain();
        return frame;
    }
    return ScaleYUVFrame(frame, width, height);
}

void CVideoEncService::AutoResolution(int srcWidth, int srcHeight, int keep)
{
    tbaisc_printf(TBASIC_TRACE_LEVEL,
                  "[%d:%d]Before AutoResolution:This:%p,EN_VIDEO_CAPTURE_SIZE_CHANGED_MSG,SrcW:%d,SrcH:%d,DstW:%d,"
                  "DstH:%d,RATIO:%d",
                  GetTaskType(), GetTaskID(), static_cast<void *>(this), srcWidth, srcHeight, m_nTargetWidth,
                  m_nTargetHeight, m_nSizeRatio);
    const uint32_t sw = static_cast<uint32_t>(std::max(srcWidth, 0));
    const uint32_t sh = static_cast<uint32_t>(std::max(srcHeight, 0));
    // Only the longer side of the target counts, so a 1280x720 target also fits a portrait
    // picture. Without a target, or with keep set, the picture's own size is used.
    if (keep == 0 && m_nTargetWidth != 0 && m_nTargetHeight != 0) {
        const uint32_t l = std::max(m_nTargetWidth, m_nTargetHeight);
        const uint32_t longSide = std::max(sw, sh), shortSide = std::min(sw, sh);
        // A picture is not enlarged: if its longer side already fits, it keeps its size.
        if (l >= longSide) {
            m_nTargetWidth = sw;
            m_nTargetHeight = sh;
        } else {
            // The short side follows the picture's shape and is rounded down to a multiple of 16.
            // For 1366x768 and a longer side of 1280, 768 * 1280 / 1366 = 719, which becomes 704,
            // so the target is 1280x704. The product is 64-bit so that large sizes cannot overflow
            // it.
            const uint32_t scaled = static_cast<uint32_t>(uint64_t(shortSide) * l / longSide) & ~15u;
            m_nTargetWidth = sw >= sh ? l : scaled;
            m_nTargetHeight = sw >= sh ? scaled : l;
        }
        tbaisc_printf(TBASIC_TRACE_LEVEL,
                      "After AutoResolution:This:%p,EN_VIDEO_CAPTURE_SIZE_CHANGED_MSG,SrcW:%d,SrcH:%d,DstW:%d,DstH:%d,"
                      "VideoCodec:%d,SizeRatio:%d",
                      static_cast<void *>(this), longSide, shortSide, m_nTargetWidth, m_nTargetHeight,
                      m_params.nVideoCodec, m_nSizeRatio);
    } else {
        m_nTargetWidth = sw;
        m_nTargetHeight = sh;
    }
    // The chain is told the target before division by m_nSizeRatio, on every call, even if the
    // size stayed the same.
    CVideoEncodeSizeNotify notify;
    notify.m_nWidth = m_nTargetWidth;
    notify.m_nHeight = m_nTargetHeight;
    SendTypedMsg(this, notify, ChainAddr());
}

// ---------------------------------------------------------------- output

void CVideoEncService::UpdateBitrate(unsigned length, bool key)
{
    const uint32_t now = tbasic_get_tick_count();
    m_nWindowBytes += length;
    ++m_nWindowFrames;
    m_nLastOutputTick = now | 1u;
    if (key) {
        m_nLastKeyTick = now | 1u;
        m_bKeySinceSync = true;
    }
    // The window restarts after a second or at a key frame. The frame that restarts it was added
    // just above and is wiped too, so a large key frame does not use up the budget of the frames
    // after it.
    if (now - m_nWindowStart >= 1000 || key) {
        m_nWindowBytes = 0;
        m_nWindowFrames = 0;
        m_nWindowStart = now;
    }
}

bool CVideoEncService::IsFrameAcceptable(bool key)
{
    if (m_bKeyFramesOnly)
        return key;
    // The rate is in bits per second, so this allows about two seconds' worth of bytes plus 3000.
    // At 1000000 it gives 253000 bytes, where one second at that rate is 125000.
    const uint32_t budget = static_cast<uint32_t>(m_params.nBitRate) * 8u / 32u + 3000u;
    if (key || m_nWindowBytes < budget || m_params.nFrameRate <= 5) {
        // While a key frame is awaited, others are withheld even within budget, since they build
        // on a frame that was not sent.
        if (!m_bWaitKeyFrame)
            return true;
        if (!key)
            return false;
        m_bWaitKeyFrame = false;
        return true;
    }
    if (tbasic_get_system_property(PROP_IGNORE_BUDGET) != 0)
        return true;
    // A key frame went out less than a second ago; asking for another so soon would add still more
    // bytes, so the excess is let through.
    if (TuTickDiff(tbasic_get_tick_count(), m_nLastKeyTick) < 1000)
        return true;
    // Withholding this frame breaks the prediction chain. Later ones are therefore held back until
    // a key frame, which EncodeFrame requests with the next picture.
    m_bForceKeyFrame = true;
    m_bWaitKeyFrame = true;
    return false;
}

void CVideoEncService::ResetBitrateStat()
{
    m_nWindowBytes = m_nWindowFrames = m_nWindowStart = 0;
    m_nLastOutputTick = m_nLastKeyTick = 0;
}

void CVideoEncService::LogStatistics(unsigned length, unsigned timeStampMs)
{
    const uint32_t now = tbasic_get_tick_count();
    m_nStatBytes += length;
    ++m_nStatFrames;
    const uint32_t elapsed = now - m_nStatStart;
    if (elapsed <= STATS_PERIOD_MS - 1)
        return;
    // Despite the label this is in kilobytes per second, as is the target printed as the bit rate
    // over 8000: 1280000 bytes in 10000 ms give 125.00, and a rate of 1000000 prints 125.
    const double kbps = m_nStatBytes * 1000.0 / (elapsed * 1024.0);
    const double fps = m_nStatFrames * 1000.0 / elapsed;
    tbaisc_printf(TBASIC_TRACE_LEVEL, "[%d:%d]avgBitrate:%.2f, Dest:%d, Fps:%.2f, Dest:%d, Late:%d", GetTaskType(),
                  GetTaskID(), kbps, m_params.nBitRate / 8000, fps, m_params.nFrameRate,
                  static_cast<int>(now - timeStampMs));
    ORX_LOG_INFO("[%d:%d]avgBitrate:%.2f, Dest:%d, Fps:%.2f, Dest:%d, Late:%d", GetTaskType(), GetTaskID(), kbps,
                 m_params.nBitRate / 8000, fps, m_params.nFrameRate, static_cast<int>(now - timeStampMs));
    m_nStatBytes = m_nStatFrames = 0;
    m_nStatStart = now;
}

void CVideoEncService::FillHead(char *block, unsigned length, unsigned timeStampMs, bool key)
{
    CEncodedFrame *head = HeadOf(block);
    // Fields not set below go out as zero.
    std::memset(head, 0, sizeof *head);
    head->m_nTimeStamp = EncodedFrameTimeStamp(timeStampMs, static_cast<uint32_t>(m_params.nClockRate));
    head->m_nLength = length;
    head->m_nOffset = ENCODED_FRAME_HEADROOM;
    head->m_nEncrypted = 0;
    // Points into the same block, so it is valid only while the block is held.
    head->m_pData = reinterpret_cast<uint8_t *>(block) + sizeof(CEncodedFrame);
    head->m_nFrameType = key ? FRAME_TYPE_I : FRAME_TYPE_P;
    // The time of this call, not derived from timeStampMs; that one goes into m_nTimeStamp.
    head->m_nCaptureMs = tbasic_get_system_time_millis();
    head->m_nChannelKey = StreamNumber();
    head->m_nWeight = m_params.nBitRate;
}

int CVideoEncService::OnVideoEncDataCB(char *block, unsigned length, unsigned timeStampMs, bool key)
{
    if (!block || m_bDeactivated.load())
        return 0;
    // Runs before the budget test, which reads the window it updates, so withheld frames are
    // counted as well. LogStatistics comes after the test and counts only frames that go on.
    UpdateBitrate(length, key);
    if (!IsFrameAcceptable(key))
        return 0;
    LogStatistics(length, timeStampMs);
    // The dump, the encryption request and the subscribers all read this header, so it has to be
    // filled before any of them.
    FillHead(block, length, timeStampMs, key);
    if (m_nCaptureDebugFlags & DEBUG_DUMP_ENCODED)
        SaveEncodedFrame(HeadOf(block));
    // With a session nothing is posted from here: the CCmMsgEncryptRsp handler posts the encrypted
    // copy and gives back the reference taken for the request.
    if (m_nEncryptSession != 0) {
        RcRetain(block);  // travels with the request
        SendEncryptReq(block);
        return 0;
    }
    PostToSubscribers(block);
    return 0;
}

void CVideoEncService::SaveEncodedFrame(const CEncodedFrame *frame)
{
    char name[64];
    std::snprintf(name, sizeof name, "@%p_encoded.h264ex", static_cast<const void *>(this));
    FILE *f = std::fopen(name, "ab+");
    if (!f)
        return;
    // Each record is five 32-bit words in host byte order followed by the payload, so a 1000-byte
    // frame adds 1020 bytes. The file is opened for appending and closed for each frame.
    const uint32_t words[5] = {tbasic_get_tick_count(), frame->m_nTimeStamp, 0, frame->m_nFrameType,
                               frame->m_nLength};
    std::fwrite(words, sizeof words, 1, f);
    std::fwrite(frame->Payload(), 1, frame->m_nLength, f);
    std::fclose(f);
}

void CVideoEncService::SendEncryptReq(char *block)
{
    QvfSendEncryptReq(this, block, QVF_CRYPTO_MEDIA_VIDEO, m_nEncryptSession, m_addrCrypto);
}

void CVideoEncService::PostToSubscribers(void *block)
{
    std::lock_guard<std::mutex> g(m_subscriberLock);
    for (IOrxTask *task : m_subscribers) {
        // Each subscriber gets its own reference, taken before the post because the receiver may
        // release the block before the post returns. If the post fails it is given back here, and
        // the remaining subscribers are still served.
        RcRetain(block);
        CAsyncCtrlMsg msg(MSG_ENCODED_VIDEO, block);
        if (!task || task->PostOrxMessage(&msg, true) != 0) {
            RcRelease(block);
            ORX_LOG_ERROR("post video encode data to publish failed");
        }
    }
}

int CVideoEncService::OnOrxService(CCmMsgEncryptRsp &rsp, const COrxMsgAddr &from)
{
    void *encrypted = nullptr;
    void *plain = QvfTakeEncryptAnswer(rsp, from, m_addrCrypto, &encrypted);
    if (!plain)
        return -1;
    // Without an encrypted copy the frame is dropped; the plain block is not posted in its place.
    if (encrypted) {
        CEncodedFrame *head = HeadOf(encrypted);
        head->m_nChannelKey = StreamNumber();
        head->m_nWeight = m_params.nBitRate;
        // Held subscribers' copies count against the pool like the encoder's own blocks.
        m_pPool->Link(encrypted);
        // The service may have been deactivated while the request was under way. Both blocks are
        // still released.
        if (!m_bDeactivated.load())
            PostToSubscribers(encrypted);
        RcRelease(encrypted);
    }
    RcRelease(plain);
    return 0;
}

void CVideoEncService::FreeLeftBlock(const COrxMsgBlock &block)
{
    // What is still queued at exit is given back as its handler would have.
    if (block.GetBlockType() == EN_ASYNC_CTRL_MSG_BLOCK && block.GetMsgType() == MSG_FRAME) {
        ReleaseFrame(static_cast<CYUVFrame *>(block.GetData()));
        return;
    }
    // An unhandled encryption answer still carries references to the plain and the encrypted
    // block, which would otherwise keep them from returning to the pool. The pointers are checked
    // first, as either may not refer to a block.
    if (block.GetBlockType() == EN_ORX_MSG_BLOCK && block.GetOrxMsg() &&
        block.GetOrxMsg()->GetMsgType() == CCmMsgEncryptRsp::kMsgType) {
        CCmMsgEncryptRsp rsp;
        if (QVF_MSG::DecodeOrxMsgBody(block.GetOrxMsg(), rsp) == 0) {
            if (RcIsBlock(rsp.m_pData.m_ptr))
                RcRelease(rsp.m_pData.m_ptr);
            if (RcIsBlock(rsp.m_pUserData.m_ptr))
                RcRelease(rsp.m_pUserData.m_ptr);
        }
    }
    COrxMqThreadTask::FreeLeftBlock(block);
}
