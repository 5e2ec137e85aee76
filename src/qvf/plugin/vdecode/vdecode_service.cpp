/*
 * Turns compressed media frames that arrive as messages into decoded pictures, audio and stream
 * information for the render and manager tasks. OnOrxServiceMessage queues raw frames by play
 * tick, OnIdle lets OnTimer feed the front one when it is due, and g_DecodedCallback posts results
 * back as messages that OnCtrlMsg finishes. m_queue owns the raw buffers, m_nUndecodedBytes
 * follows their sizes, and m_timeMap pairs the pts of each fed frame with its time stamp until its
 * picture returns. An init request has to create a decoder first; without one OnTimer discards the
 * frames that fall due. After a lost reference m_bDropToKeyFrame and m_bWaitKeyFrame hold P frames
 * back until decoding can start afresh.
 */
#include "qvf/plugin/vdecode/vdecode_service.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "orx/codec/orx_codec/orx_list.h"
#include "orx/configure/orx_configure.h"
#include "orx/log/orx_log.h"
#include "orx/orx_thread_task.h"
#include "qvf/lib/avcommon/ffmpeg_mgr.h"
#include "qvf/lib/common/public_function.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/message/qvf_rtc_msg.h"

namespace {

// Message types this service handles.
const int kHandledTypes[] = {
    CInitMediaReq::kMsgType,       CRawVideoFrameMsg::kMsgType,  CGetMediaInfoRsp::kMsgType,
    CSetPlaybackSpeedReq::kMsgType, CSetPlayTimeReq::kMsgType,   CEnableBGPlayReq::kMsgType,
    CAddPlayPreviewReq::kMsgType,  CResetStreamReq::kMsgType,    CSetVideoRotateReq::kMsgType,
    CPauseReq::kMsgType,           CStreamStatNotify::kMsgType,  CReconnectServerRsp::kMsgType,
    CSetPlayBoxblurReq::kMsgType,
};

const int kDebugSessionProperty = 129;
const int kDecoderDebugProperty = 132;
// Slightly above 1 so that normal speed stored as a float still counts as normal. Above it
// OnRawVideoFrame does not reorder ticks and OnResetStreamReq does nothing.
const double kNormalSpeedLimit = 1.001;
// Longest gap between two routine log lines, for raw frames as well as for decoded pictures.
const uint32_t kRawLogIntervalMs = 5000;
// A frame further than this behind its pts counts as late and may be logged at the shorter
// interval below.
const uint32_t kLateLogMs = 200;
const uint32_t kLateLogIntervalMs = 300;
// A backlog of 3 frames is the first one LookUpTimeStamp reports.
const int64_t kBacklogLogAbove = 2;

// The tick is after (later than) the other.
inline bool TickAfter(uint32_t tick, uint32_t other) { return TuTickDiff(tick, other) > 0; }

// Clock units to milliseconds in 64 bits; rate in Hz (callers skip a rate of 0).
inline uint64_t UnitsToMs(uint64_t units, uint32_t rateHz)
{
    // Whole seconds and the remainder are converted apart, so a large time stamp is not multiplied
    // by 1000 before the division and cannot wrap. At 90000 Hz, 135000 units give 1 * 1000 + 45000
    // * 1000 / 90000 = 1500 ms.
    return units / rateHz * 1000 + (units % rateHz) * 1000 / rateHz;
}

// The head lies inside the buffer: writing nPts through it re-stamps the queued frame, and the
// reference ends when the buffer is released.
CRawVideoFrameHead &Head(void *buffer) { return *CRawVideoFrameHead::Of(buffer); }

}  // namespace

// ---------------------------------------------------------------- callback

void g_DecodedCallback(CMediaFrame *frame, void *user)
{
    // The frame belongs to this function on entry; each path below either passes it on in a
    // message or releases it.
    if (!frame) {
        ORX_LOG_ERROR("g_DecodedCallback returns because pBuf or pFrameInfo is NULL");
        return;
    }
    // Without a service there is no queue to post to, so the frame ends here.
    if (!user) {
        frame->Release();
        ORX_LOG_ERROR("userdata is null in docoder callback");
        return;
    }
    auto *service = static_cast<CVdecodeService *>(user);
    // Decoders hand out pictures as CYUVFrames and audio and information as CVideoFrames.
    int32_t type = static_cast<CVideoFrame *>(frame)->m_nFrameType;
    // The frame type alone picks the message: NONE means audio, INFO stream information, and
    // whatever is left is a picture.
    uint32_t code = type == FRAME_TYPE_NONE ? SYN_AUDIO_MSG_ID : type == FRAME_TYPE_INFO ? SYN_INFO_MSG_ID
                                                                                       : SYN_VIDEO_MSG_ID;
    CAsyncCtrlMsg msg(code, frame);
    // Counted before the post: the service could take the message out and count it down before an
    // increment made afterwards.
    if (code == SYN_VIDEO_MSG_ID)
        service->CountPictureQueued(1);
    // After a failed post no handler will see the frame, so both the count and the reference are
    // given back here.
    if (service->PostOrxMessage(&msg, true) == -1) {
        if (code == SYN_VIDEO_MSG_ID)
            service->CountPictureQueued(-1);
        frame->Release();
        const char *name = code == SYN_AUDIO_MSG_ID ? "SYN_AUDIO_MSG_ID"
                           : code == SYN_INFO_MSG_ID ? "SYN_INFO_MSG_ID"
                                                     : "SYN_VIDEO_MSG_ID";
        ORX_LOG_ERROR("%p PostOrxMessage failed in decoder call back %s", user, name);
    }
}

// ---------------------------------------------------------------- life

CVdecodeService::CVdecodeService(const CVdecodeAllocatorMap &allocators) : m_allocators(allocators) {}

CVdecodeService::~CVdecodeService()
{
    // OnExit released the decoder of a service that ran; one that never ran releases it here.
    ReleaseDecoder();
    ClearCache();
    // The parameters outlive any one decoder, because ResetDecoder builds a new context from them.
    // OnExit leaves them alone, so they are freed here.
    FreeCodecParameters();
    FreeTransforms();
    if (m_pRawDump)
        std::fclose(m_pRawDump);
}

int CVdecodeService::OnInit()
{
    if (CServiceBase::OnInit() != 0) {
        ORX_LOG_ERROR("[%p] CDecoderService OnInit failed, Type[%d] ID[%d]", static_cast<void *>(this), GetTaskType(),
                      GetTaskID());
        return -1;
    }
    // The first P frames of a stream joined midway have no reference, so OnTimer drops them until
    // another frame type comes.
    m_bWaitKeyFrame = true;
    m_bBGPlay = false;
    int forcePlay = 0;
    int delay = DEFAULT_FORCE_PLAY_DELAY_MS;
    int cap = 0;
    if (COrxConfigure *conf = COrxConfigure::LazyInstance()) {
        conf->GetOrxProfileInt("QVF_FORCE_PLAY_NOT_USE_TIMESTAMP", forcePlay);
        conf->GetOrxProfileInt("QVF_NOT_USE_TIMESTAMP_CACHE", delay);
        // The cap changes only when the value was read and is positive; otherwise the member keeps
        // the value it had.
        if (conf->GetOrxProfileInt("QVF_VDECODE_MAX_UNDECODED_BYTES", cap) == 0 && cap > 0)
            m_nUndecodedCap = static_cast<uint64_t>(cap);
    }
    m_bForcePlay = forcePlay != 0;
    // A negative setting becomes 0. Cast directly, -1 would turn into a delay of 4294967295 ms.
    m_nForcePlayDelay = delay > 0 ? static_cast<uint32_t>(delay) : 0;
    ORX_LOG_FINE("[%p] CDecoderService OnInit succeed, Type[%d] ID[%d] m_bForcePlayNotUseTimeStamp[%d]",
                 static_cast<void *>(this), GetTaskType(), GetTaskID(), m_bForcePlay ? 1 : 0);
    return 0;
}

int CVdecodeService::OnExit()
{
    ORX_LOG_INFO("[%p], CVdecodeService::OnExit, Type[%d] ID[%d] SessionID[%d] Tick[%u]", static_cast<void *>(this),
                 GetTaskType(), GetTaskID(), m_nSessionID, TuGetTickCount());
    // The decoder goes before anything else, since it holds the callback into this service and the
    // window handle cleared below.
    ReleaseDecoder();
    FreeTransforms();
    m_mediaReq.m_hWnd.m_ptr = nullptr;
    ClearCache();
    return CServiceBase::OnExit();
}

void CVdecodeService::SleepMs(unsigned ms) { IdleWait(ms); }

void CVdecodeService::FreeLeftBlock(const COrxMsgBlock &block)
{
    // What the handlers would have taken over: decoded frames and raw frame buffers.
    if (block.GetBlockType() == EN_ASYNC_CTRL_MSG_BLOCK) {
        // The type decides what the data pointer is, so other control messages go to the base
        // class untouched.
        int code = block.GetMsgType();
        if ((code == SYN_AUDIO_MSG_ID || code == SYN_VIDEO_MSG_ID || code == SYN_INFO_MSG_ID) && block.GetData()) {
            // g_DecodedCallback counted this picture when it posted it, and OnCtrlMsg will not run
            // for it.
            if (code == SYN_VIDEO_MSG_ID)
                CountPictureQueued(-1);
            static_cast<CMediaFrame *>(block.GetData())->Release();
            return;
        }
    } else if (block.GetBlockType() == EN_ORX_MSG_BLOCK && block.GetOrxMsg() &&
               block.GetOrxMsg()->GetMsgType() == CRawVideoFrameMsg::kMsgType) {
        CRawVideoFrameMsg raw;
        // The buffer travels as a pointer within the message body, so the body has to be decoded
        // to reach it. The block itself still goes to the base class afterwards.
        if (QVF_MSG::DecodeOrxMsgBody(block.GetOrxMsg(), raw) == 0)
            ReleaseRawVideoFrame(raw.m_pFrame.m_ptr);
    }
    CServiceBase::FreeLeftBlock(block);
}

// Callers read 0 as sent. After any other result a frame named in the record still belongs to the
// caller, which releases it.
template <class T>
int CVdecodeService::SendRecord(const T &rec, const COrxMsgAddr &dest)
{
    return SendTypedMsg(this, rec, dest);
}

// ---------------------------------------------------------------- messages

int CVdecodeService::OnOrxServiceMessage(COrxMsg *msg)
{
    if (!msg)
        return 0;
    // A query is answered by filling the asker's list with the handled types. A case added to the
    // switch below needs its type in kHandledTypes too, or it is not reported here.
    if (msg->GetMsgType() == ORX_MSG_TYPE_QUERY) {
        if (auto *list = static_cast<ORX_CODEC::COrxList<int> *>(msg->GetLocalPtr()))
            for (int t : kHandledTypes)
                list->push_back(t);
        return 0;
    }
    switch (msg->GetMsgType()) {
    case CInitMediaReq::kMsgType: {
        CInitMediaReq req;
        if (QVF_MSG::DecodeOrxMsgBodyLogged(msg, req) != 0)
            return -1;
        // The answer goes to whoever sent the request, and the task type of that address also
        // decides how the decoder looks for frame ends.
        return OnInitMediaReq(req, msg->GetSrcMsgAddr());
    }
    case CRawVideoFrameMsg::kMsgType: {
        CRawVideoFrameMsg raw;
        if (QVF_MSG::DecodeOrxMsgBodyLogged(msg, raw) != 0)
            return -1;
        // From here OnRawVideoFrame owns the buffer; a message without one is ignored.
        if (raw.m_pFrame.m_ptr)
            OnRawVideoFrame(raw.m_pFrame.m_ptr);
        return 0;
    }
    case CGetMediaInfoRsp::kMsgType: {
        CGetMediaInfoRsp rsp;
        if (QVF_MSG::DecodeOrxMsgBodyLogged(msg, rsp) != 0)
            return -1;
        OnGetMediaInfoRsp(rsp);
        return 0;
    }
    case CSetPlaybackSpeedReq::kMsgType: {
        CSetPlaybackSpeedReq req;
        if (QVF_MSG::DecodeOrxMsgBodyLogged(msg, req) != 0)
            return -1;
        ORX_LOG_INFO("CSetPlaybackSpeedReq SessionID[%d] speed %.1f", req.m_nServiceSessionID, req.m_fSpeed);
        // Nothing is re-stamped now; the speed is read later, when frames arrive or the stream is
        // reset.
        m_fSpeed = req.m_fSpeed;
        return 0;
    }
    case CSetPlayTimeReq::kMsgType: {
        CSetPlayTimeReq req;
        if (QVF_MSG::DecodeOrxMsgBodyLogged(msg, req) != 0)
            return -1;
        OnSetPlayTimeReq(req);
        return 0;
    }
    case CEnableBGPlayReq::kMsgType: {
        CEnableBGPlayReq req;
        if (QVF_MSG::DecodeOrxMsgBodyLogged(msg, req) != 0)
            return -1;
        OnEnableBGPlayReq(req);
        return 0;
    }
    case CAddPlayPreviewReq::kMsgType: {
        CAddPlayPreviewReq req;
        if (QVF_MSG::DecodeOrxMsgBodyLogged(msg, req) != 0)
            return -1;
        OnAddPlayPreviewReq(req);
        return 0;
    }
    case CResetStreamReq::kMsgType: {
        CResetStreamReq req;
        if (QVF_MSG::DecodeOrxMsgBodyLogged(msg, req) != 0)
            return -1;
        OnResetStreamReq(req);
        return 0;
    }
    case CSetVideoRotateReq::kMsgType: {
        CSetVideoRotateReq req;
        if (QVF_MSG::DecodeOrxMsgBodyLogged(msg, req) != 0)
            return -1;
        ORX_LOG_INFO("Set VideoRotate Req,Session:%d", req.m_nServiceSessionID);
        // The request is only a trigger for one more step: the value runs 0, 1, 2, 3 and then
        // returns to 0.
        m_nRotation = (m_nRotation + 1) % 4;
        return 0;
    }
    case CPauseReq::kMsgType: {
        CPauseReq req;
        if (QVF_MSG::DecodeOrxMsgBodyLogged(msg, req) != 0)
            return -1;
        OnPauseReq(req);
        return 0;
    }
    case CStreamStatNotify::kMsgType: {
        CStreamStatNotify note;
        if (QVF_MSG::DecodeOrxMsgBodyLogged(msg, note) != 0)
            return -1;
        OnStreamStatNotify(note);
        return 0;
    }
    case CReconnectServerRsp::kMsgType: {
        CReconnectServerRsp rsp;
        if (QVF_MSG::DecodeOrxMsgBodyLogged(msg, rsp) != 0)
            return -1;
        ORX_LOG_INFO("SessionID[%d] recv CReconnectServerRsp, call ResetDecoder", rsp.m_nServiceSessionID);
        // Frames queued before the reconnect are thrown away along with the old decoder, and
        // decoding waits for a fresh start frame.
        ResetDecoder();
        return 0;
    }
    case CSetPlayBoxblurReq::kMsgType: {
        CSetPlayBoxblurReq req;
        if (QVF_MSG::DecodeOrxMsgBodyLogged(msg, req) != 0)
            return -1;
        ORX_LOG_INFO("Set PlayBoxblur Req,Session:%d,boxblur:%d", req.m_nServiceSessionID, req.m_nBoxblur);
        // Takes effect with the next picture that OnDecodedVideo handles; 0 switches the blur off.
        m_mediaReq.m_nBoxblur = req.m_nBoxblur;
        return 0;
    }
    default:
        QVF_MSG::LogUnknownOrxMsg(msg);
        return 0;
    }
}

// The steps up to CreateDecoder have to run first, because it reads the stored request, the codec
// parameters, the media type row and the session id from members.
int CVdecodeService::OnInitMediaReq(const CInitMediaReq &req, const COrxMsgAddr &from)
{
    ORX_LOG_INFO("[%p] CVdecodeService CInitDecoderReq SessionID[%d] VideoType[%d] VideoSampleRate[%d]",
                 static_cast<void *>(this), req.m_nServiceSessionID, req.m_nVideoType, req.m_nVideoSampleRate);
    tbaisc_printf(TBASIC_TRACE_LEVEL, "[%p] CVdecodeService CInitDecoderReq SessionID[%d] VideoType[%d]",
                  static_cast<void *>(this), req.m_nServiceSessionID, req.m_nVideoType);
    m_mediaReq = req;
    // TakeCodecContext closes the context of the request, so the stored copy must not keep a
    // pointer to it.
    m_mediaReq.m_pCodecContext.m_ptr = nullptr;
    m_bUnitAligned = from.GetTaskType() == QVF_RTC_SOURCE_TASK_TYPE;
    TakeCodecContext(req.m_pCodecContext.m_ptr);
    // The address of the row is kept, and later resets and media info answers read it again.
    m_pMediaType = &VideoDecodeRowOf(req.m_nVideoType);
    m_nSessionID = req.m_nServiceSessionID;

    int32_t debugSession = tbasic_get_system_property(kDebugSessionProperty);
    // A negative property selects all sessions and any other value just the session with that id.
    // With the property at 7, session 7 gets the debug flags and session 8 gets 0.
    m_nDebugFlags = (debugSession < 0 || debugSession == m_nSessionID)
                        ? static_cast<uint32_t>(tbasic_get_system_property(kDecoderDebugProperty))
                        : 0;
    // The result is not checked: the directory may exist already, and DumpRawFrame gives up by
    // itself when its file cannot be opened.
    if (m_nDebugFlags & VDEC_DEBUG_RAW_DUMP)
        ::mkdir("video", 0755);

    CInitMediaRsp rsp;
    rsp.m_nServiceSessionID = m_nSessionID;
    rsp.m_nMediaSessionID = req.m_nMediaSessionID;
    int result = 0;
    // JPEG pictures go from the source to the renderer; nothing to decode here.
    if (req.m_nVideoType != VIDEO_TYPE_UNKNOWN && req.m_nVideoType != VIDEO_TYPE_ASTAR_JPEG &&
        req.m_nVideoType != VIDEO_TYPE_MJPEG) {
        IVdecode *decoder = CreateDecoder();
        ORX_LOG_INFO("[%p] SessionID[%d] CreateDecoder[%p] MediaType[%s] VideoType[%d] Flag[0x%x]",
                     static_cast<void *>(this), m_nSessionID, static_cast<void *>(decoder), m_pMediaType->name,
                     req.m_nVideoType, static_cast<unsigned>(req.m_nFlags));
        tbaisc_printf(TBASIC_TRACE_LEVEL, "[%p] SessionID[%d] CreateDecoder[%p] MediaType[%s] VideoType[%d]",
                      static_cast<void *>(this), m_nSessionID, static_cast<void *>(decoder), m_pMediaType->name,
                      req.m_nVideoType);
        if (!decoder) {
            ORX_LOG_ERROR("[%p] SessionID[%d] CreatDecoder failed", static_cast<void *>(this), m_nSessionID);
            result = -1;
        } else {
            // The former decoder is let go only now that its successor has initialised, so a
            // failed request leaves it running.
            ReleaseDecoder();
            m_pDecoder = decoder;
        }
    }
    // Types that need no decoder also report 0, so success here does not mean that m_pDecoder is
    // set.
    rsp.m_nResult = result;
    if (SendRecord(rsp, from) != 0)
        ORX_LOG_ERROR("[%p] Send CInitDecoderRsp to ts failed, SessionID[%d]", static_cast<void *>(this),
                      m_nSessionID);
    return result;
}

// Completes an answer on its way through with the size of the pictures last put out, after
// rotation, and the type name. The manager gets it when the renderer cannot be reached.
void CVdecodeService::OnGetMediaInfoRsp(CGetMediaInfoRsp &rsp)
{
    rsp.m_nVideoWidth = static_cast<int32_t>(m_nOutWidth);
    rsp.m_nVideoHeight = static_cast<int32_t>(m_nOutHeight);
    rsp.m_strVideoType = m_pMediaType->name;
    if (SendRecord(rsp, m_addrVideoRender) != 0)
        SendRecord(rsp, m_addrManager);
}

// Raw frames still queued go at once, while the request itself is held back until OnDecodedVideo
// meets a key picture. A second request before that replaces the first.
void CVdecodeService::OnSetPlayTimeReq(const CSetPlayTimeReq &req)
{
    ClearCache();
    m_pendingPlayTime = req;
    m_bPlayTimePending = true;
}

void CVdecodeService::OnEnableBGPlayReq(const CEnableBGPlayReq &req)
{
    ORX_LOG_INFO("[%p] SessionID[%d] CEnableBGPlayReq play:%d, window:%p", static_cast<void *>(this), m_nSessionID,
                 req.m_bEnableBGPlay ? 1 : 0, req.m_hWnd.m_ptr);
    tbaisc_printf(TBASIC_TRACE_LEVEL, "[%p] SessionID[%d] CEnableBGPlayReq play:%d", static_cast<void *>(this),
                  m_nSessionID, req.m_bEnableBGPlay ? 1 : 0);
    // The state the play is in already: only the window may be new. Starting again would drop
    // the key frame just queued and wait a whole group of pictures for the next.
    const bool changed = m_bBGPlay != req.m_bEnableBGPlay;
    // While this is set OnTimer throws queued frames away undecoded.
    m_bBGPlay = req.m_bEnableBGPlay;
    if (m_pDecoder) {
        if (changed) {
            // The frames dropped in the meantime never reached the decoder, so a P frame would
            // refer to pictures it does not have.
            m_bWaitKeyFrame = true;
            // A frame the decoder still holds from before would come out with the next key
            // frame and show a stale picture first.
            m_pDecoder->ResetBuffer();
        }
        // The handle is stored in the request as well, so that a decoder made later by
        // ResetDecoder draws into the new window too.
        if (IsWindowMode()) {
            m_mediaReq.m_hWnd = req.m_hWnd;
            m_pDecoder->SetWindow(req.m_hWnd.m_ptr);
        }
    }
    if (changed)
        ClearCache();
}

void CVdecodeService::OnAddPlayPreviewReq(const CAddPlayPreviewReq &req)
{
    // Matters only while frames are being discarded for background play; in any other state the
    // request changes nothing.
    if (!m_bBGPlay || req.m_nParam == 0)
        return;
    m_bBGPlay = false;
    // As in OnEnableBGPlayReq, the decoder missed the discarded frames and needs a new starting
    // point.
    if (m_pDecoder)
        m_bWaitKeyFrame = true;
    ClearCache();
}

void CVdecodeService::OnStreamStatNotify(const CStreamStatNotify &note)
{
    ORX_LOG_INFO("Stream Stat Notify,Session:%d,Audio:%u,Video:%u", note.m_nSessionID, note.m_nAudioStat,
                 note.m_nVideoStat);
    // A video state of 0 makes the waiting frames pointless. The renderer is told in either case.
    if (note.m_nVideoStat == 0)
        ClearCache();
    SendRecord(note, m_addrVideoRender);
}

// ---------------------------------------------------------------- decoder

void CVdecodeService::TakeCodecContext(void *context)
{
    // Parameters of an earlier request go first, so a request without a context leaves none behind
    // from the previous stream.
    FreeCodecParameters();
    auto *ctx = static_cast<AVCodecContext *>(context);
    if (!ctx)
        return;
    m_pCodecParams = avcodec_parameters_alloc();
    // A partly filled copy is thrown away: m_pCodecParams is either complete or null, and
    // CreateDecoder relies on that.
    if (m_pCodecParams && avcodec_parameters_from_context(m_pCodecParams, ctx) < 0)
        FreeCodecParameters();
    if (!m_pCodecParams)
        ORX_LOG_ERROR("[%p] SessionID[%d] cannot keep the codec parameters of the file", static_cast<void *>(this),
                      m_nSessionID);
    // The context is closed whether or not the copy worked, since the service took it over with
    // the request.
    CFFmpegMgr::instance()->AvCodecClose(&ctx);
}

void CVdecodeService::FreeCodecParameters()
{
    if (m_pCodecParams)
        avcodec_parameters_free(&m_pCodecParams);
}

// Returns a decoder that has passed Init, or null. It does not touch m_pDecoder, so the caller
// decides when the former one goes.
IVdecode *CVdecodeService::CreateDecoder()
{
    // The media type names an allocator. A type marked as having none, an id missing from the map
    // and an empty map entry all end without a decoder.
    auto it = m_allocators.find(m_pMediaType->allocatorId);
    if (m_pMediaType->allocatorId == VIDEO_DECODER_NONE || it == m_allocators.end() || !it->second)
        return nullptr;
    IVdecode *decoder = it->second->NewDecoder();
    if (!decoder)
        return nullptr;
    // Session, headroom, callback and options are all set before Init, so that no picture can come
    // out under half-made settings.
    decoder->SetSessionID(m_nSessionID);
    decoder->SetFrameHeadroom(kFrameHeadroom);
    decoder->SetDecodedCallback(g_DecodedCallback, this);
    decoder->SetOption(m_mediaReq.m_bParam3);
    decoder->SetFlag((m_mediaReq.m_nFlags & 0x1) != 0);
    // The sources send a frame in several messages (parameter sets, slices and fragments
    // apart), so the decoder's parser finds where each frame ends. The RTC source's messages
    // end where units end: its decoder need not wait for the next frame to see that one ended.
    decoder->SetUnitAligned(m_bUnitAligned);

    // A fresh context for every decoder: the decoder takes it over.
    AVCodecContext *context = nullptr;
    if (m_pCodecParams) {
        // Allocated without a codec, as the parameters copied in below describe the stream.
        context = avcodec_alloc_context3(nullptr);
        if (context && avcodec_parameters_to_context(context, m_pCodecParams) < 0)
            CFFmpegMgr::instance()->AvCodecClose(&context);
    }
    // Without kept parameters the context is null and the codec id from the type row is what
    // describes the stream.
    if (!decoder->Init(m_pMediaType->codecId, context, m_mediaReq.m_nParam1, m_mediaReq.m_nParam2,
                       m_mediaReq.m_hWnd.m_ptr)) {
        ORX_LOG_ERROR("[%p] Decoder init failed, MediaType[%s], SessionID[%d]", static_cast<void *>(this),
                      m_pMediaType->name, m_nSessionID);
        delete decoder;
        return nullptr;
    }
    return decoder;
}

// Does nothing when there is no decoder, and clears the pointer afterwards, so exit, destructor
// and reset can call it in any order.
void CVdecodeService::ReleaseDecoder()
{
    if (!m_pDecoder)
        return;
    // UnInit has to run while the object still exists, so it comes before the delete.
    m_pDecoder->UnInit();
    delete m_pDecoder;
    m_pDecoder = nullptr;
}

// Starts over with a decoder built from the stored request. Unlike OnInitMediaReq it releases the
// old one first, so after a failure m_pDecoder stays null and OnTimer discards what falls due.
void CVdecodeService::ResetDecoder()
{
    ReleaseDecoder();
    m_pDecoder = CreateDecoder();
    if (m_pDecoder) {
        ORX_LOG_INFO("[%p] SessionID[%d] ResetDecoder and CreateDecoder[%p] VideoType[%d] Flag[0x%x]",
                     static_cast<void *>(this), m_nSessionID, static_cast<void *>(m_pDecoder), m_mediaReq.m_nVideoType,
                     static_cast<unsigned>(m_mediaReq.m_nFlags));
        tbaisc_printf(TBASIC_TRACE_LEVEL, "[%p] SessionID[%d] ResetDecoder and CreateDecoder[%p]",
                      static_cast<void *>(this), m_nSessionID, static_cast<void *>(m_pDecoder));
    } else {
        ORX_LOG_ERROR("[%p] SessionID[%d] ResetDecoder, but CreateDecoder failed VideoType[%d] Flag[0x%x]",
                      static_cast<void *>(this), m_nSessionID, m_mediaReq.m_nVideoType,
                      static_cast<unsigned>(m_mediaReq.m_nFlags));
        tbaisc_printf(TBASIC_TRACE_LEVEL, "[%p] SessionID[%d] ResetDecoder, but CreateDecoder failed",
                      static_cast<void *>(this), m_nSessionID);
    }
    ClearCache();
    // These entries belong to frames given to the old decoder; the new one will return no pictures
    // for them.
    m_timeMap.clear();
    m_bWaitKeyFrame = true;
    // Both counters restart together, because LookUpTimeStamp reads their difference as the
    // backlog.
    m_nFramesFed = m_nFramesDone = 0;
    m_nLastBacklog = 0;
    m_nLastPts = 0;
    // 0 stands for no picture sent yet, both in SendDecodedVideoFrame and in SpaceForcePlay.
    m_nHighestPtsSent = 0;
    m_nMaxDecodeTime = m_nTotalDecodeTime = 0;
    m_nRefeedCount = 0;
}

// Asks the RTC service task for a new starting frame. OnTimer calls it after a reset caused by
// repeated refeeds, when the queue is empty and P frames alone cannot restart decoding.
void CVdecodeService::SyncIFrame()
{
    ORX_LOG_INFO("SessionID[%d] Need SyncIFrame", m_nSessionID);
    tbaisc_printf(TBASIC_TRACE_LEVEL, "SessionID[%d] Need SyncIFrame", m_nSessionID);
    CQvfStreamCtrlReq req;
    req.m_strUUID = "UNKNOWN-UUID";
    req.m_nSessionId = m_nSessionID;
    req.m_nCtrlId = 1;
    req.m_wParam = static_cast<int32_t>(TuGetTickCount());
    req.m_lParam = 0;
    COrxMsgAddr rtc;  // this node
    rtc.SetTaskType(QVF_RTC_SERVICE_TASK_TYPE);
    rtc.SetTaskID(1);
    if (SendRecord(req, rtc) != 0)
        ORX_LOG_ERROR("SessionID[%d] send CQvfStreamCtrlReq failed", m_nSessionID);
}

// ---------------------------------------------------------------- decoded frames

int CVdecodeService::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    switch (msg->GetMsgType()) {
    case SYN_AUDIO_MSG_ID:
        if (msg->GetData())
            OnDecodedAudio(static_cast<CVideoFrame *>(msg->GetData()));
        return 0;
    case SYN_VIDEO_MSG_ID:
        // Undoes the count made in g_DecodedCallback, once for each picture message. OnIdle feeds
        // no further frame until the count is back at 0.
        CountPictureQueued(-1);
        if (msg->GetData())
            OnDecodedVideo(static_cast<CYUVFrame *>(msg->GetData()));
        return 0;
    case SYN_INFO_MSG_ID:
        if (msg->GetData())
            OnStreamInfo(static_cast<CVideoFrame *>(msg->GetData()));
        return 0;
    default:
        return CServiceBase::OnCtrlMsg(msg);
    }
}

void CVdecodeService::OnDecodedAudio(CVideoFrame *in)
{
    // Head and samples share one block, so the samples live exactly as long as the frame and need
    // no release of their own.
    void *block = RcAllocWithContext(nullptr, sizeof(CAudioFrame) + in->m_nDataLen);
    if (!block) {
        ORX_LOG_ERROR("SessionID[%d] no memory for a decoded audio frame of %u bytes, dropped", m_nSessionID,
                      in->m_nDataLen);
        in->Release();
        return;
    }
    CAudioFrame *audio = ConstructFrameInBlock<CAudioFrame>(block);
    audio->m_pData = static_cast<uint8_t *>(block) + sizeof(CAudioFrame);
    if (in->m_nDataLen && in->m_pData)
        std::memcpy(audio->m_pData, in->m_pData, in->m_nDataLen);
    audio->m_nDataLen = in->m_nDataLen;
    audio->m_ullTimeStamp = in->m_ullTimeStamp;
    audio->m_nPts = in->m_nPts;
    audio->m_nClockRate = in->m_nClockRate;
    // Decoded audio arrives in a video frame structure whose width holds the number of channels
    // and whose height holds the bits per sample.
    audio->m_nChannels = static_cast<int32_t>(in->m_nWidth);
    audio->m_nBitsPerSample = static_cast<int32_t>(in->m_nHeight);
    audio->m_nFormat = 0;
    audio->m_nExtension = -1;

    CDecodedAudioFrameMsg out;
    out.m_pFrame.m_ptr = audio;
    out.m_nServiceSessionID = m_nSessionID;
    if (SendRecord(out, m_addrAudioRender) != 0) {
        ORX_LOG_ERROR("SessionID[%d] Tick[%u] SendDecodedAudioFrame to render failed, TimeStamp[%" PRIu64 "] pts[%u]",
                      m_nSessionID, TuGetTickCount(), audio->m_ullTimeStamp, audio->m_nPts);
        // The renderer did not take the new frame, so its reference ends here.
        audio->Release();
    }
    // The samples were copied, so the decoder's frame can go whether or not the send worked.
    in->Release();
}

void CVdecodeService::OnStreamInfo(CVideoFrame *frame)
{
    CStreamInfoNotify note;
    note.m_nServiceSessionID = m_nSessionID;
    note.m_nWidth = static_cast<int32_t>(frame->m_nWidth);
    note.m_nHeight = static_cast<int32_t>(frame->m_nHeight);
    SendRecord(note, m_addrManager);
    // Only the two size values were needed, and they are in the note by now.
    frame->Release();
}

// Entries fed long before the picture's gave no picture: they are given up. A picture
// without an entry (one the decoder made before a reset, or a pts the decoder changed) keeps
// its own time stamp and leaves the map alone: giving up the newer entries would make every
// later picture miss too.
void CVdecodeService::LookUpTimeStamp(CYUVFrame *frame)
{
    // A decoder that draws into its window keeps no time map (OnTimer does not fill it): its
    // pictures carry their own stamps.
    if (IsWindowMode()) {
        // No entry to match, but the picture still counts as done.
        ++m_nFramesDone;
        return;
    }
    const uint32_t now = TuGetTickCount();
    const uint32_t pts = frame->m_nPts;
    // A decoder that reorders (B frames) gives pictures back in another order than it was fed,
    // and a source may stamp frames in either order: a picture takes its own entry wherever it
    // stands, and only entries fed more than a decoder's reordering depth before it are given
    // up as undecoded.
    auto found = std::find_if(m_timeMap.begin(), m_timeMap.end(), [&](const TimeEntry &e) { return e.nPts == pts; });
    if (found == m_timeMap.end()) {
        ORX_LOG_ERROR("this[%p] SessionID[%d] Tick[%u] can't find timestamp[%" PRIu64 "] for pts[%u] listTime.size[%u]",
                      static_cast<void *>(this), m_nSessionID, now, frame->m_ullTimeStamp, pts,
                      static_cast<unsigned>(m_timeMap.size()));
        // The done count stays as it is, because no fed frame could be tied to this picture.
        return;
    }
    ++m_nFramesDone;
    // The stamp recorded when the frame was fed replaces whatever the decoder put on the picture.
    frame->m_ullTimeStamp = found->ullTimeStamp;
    found = m_timeMap.erase(found);
    // Two neighbouring entries with one time stamp stand for one picture, so the second is taken
    // out and counted as well. Left in, it would get no picture of its own and the backlog would
    // grow.
    if (found != m_timeMap.end() && found->ullTimeStamp == frame->m_ullTimeStamp) {
        found = m_timeMap.erase(found);
        ++m_nFramesDone;
    }
    // Number of entries still standing before the matched one. Were REORDER_DEPTH 16, a match at
    // position 20 would give up the 4 oldest entries and keep 16; a match at position 10 would
    // give up none.
    const size_t before = static_cast<size_t>(found - m_timeMap.begin());
    for (size_t i = REORDER_DEPTH; i < before; ++i) {
        const TimeEntry &e = m_timeMap.front();
        ORX_LOG_INFO("SessionID[%d] Tick[%u] listtime erase undecoded TimeStamp[%" PRIu64 "] pts[%u] "
                     "listtime.size[%u]",
                     m_nSessionID, now, e.ullTimeStamp, e.nPts, static_cast<unsigned>(m_timeMap.size()));
        m_timeMap.pop_front();
        // An entry given up counts as done, or its frame would stay in the backlog for good.
        ++m_nFramesDone;
    }
    // Signed and 64 bits wide, so that a done count above the fed count gives a small negative
    // number and not a huge positive one.
    int64_t backlog = static_cast<int64_t>(m_nFramesFed) - static_cast<int64_t>(m_nFramesDone);
    // m_nLastBacklog holds the last value logged, so a backlog that stays at 3 is reported once
    // and not with each picture.
    if (backlog != m_nLastBacklog && backlog > kBacklogLogAbove) {
        ORX_LOG_ERROR("SessionID[%d] Tick[%u] Error!!!, this may cause video late, Input %u, decoded %u, undecoded "
                      "%" PRId64 ", listsize %u, TimeStamp[%" PRIu64 "] pts[%u]",
                      m_nSessionID, now, m_nFramesFed, m_nFramesDone, backlog, static_cast<unsigned>(m_queue.size()),
                      frame->m_ullTimeStamp, frame->m_nPts);
        m_nLastBacklog = backlog;
    }
}

void CVdecodeService::OnDecodedVideo(CYUVFrame *frame)
{
    // Comes before the drop below, so that the entries of dropped pictures leave the time map too.
    LookUpTimeStamp(frame);
    if (m_bPlayTimePending) {
        if (IsKeyFrameType(frame->m_nFrameType)) {
            // The renderer hears of the new play time only once a key picture is out, and pictures
            // from before it never reach the renderer.
            if (SendRecord(m_pendingPlayTime, m_addrVideoRender) != 0)
                ORX_LOG_ERROR("ds send CSetPlayTimeReq to video render failed,SessionID[%d] PlayTime[%u]",
                              m_nSessionID, m_pendingPlayTime.m_nPlayTime);
            m_bPlayTimePending = false;
        }
        ORX_LOG_INFO("Drop cache video frame after CSetPlayTimeReq, SessionID[%d], TimeStamp[%" PRIu64 "] FrameType[%d]",
                     m_nSessionID, frame->m_ullTimeStamp, frame->m_nFrameType);
        tbaisc_printf(TBASIC_TRACE_LEVEL, "Drop cache video frame after CSetPlayTimeReq, SessionID[%d]", m_nSessionID);
        // Pictures decoded while the request was pending end here, including the key picture that
        // closes the wait.
        frame->Release();
        return;
    }
    // Rotation comes first, because the size reported next has to be the one the renderer will
    // get; a quarter turn swaps width and height.
    frame = Rotate(frame);
    SetMediaInfo(frame->m_nWidth, frame->m_nHeight);
    if (m_mediaReq.m_nBoxblur != 0) {
        frame = Blur(frame);
        // With no blurred picture there is nothing to send.
        if (!frame)
            return;
    }
    SendDecodedVideoFrame(frame);
}

// Tells the requester when the output size differs from the last one seen, so a constant size
// costs no message.
void CVdecodeService::SetMediaInfo(uint32_t width, uint32_t height)
{
    if (width != m_nOutWidth || height != m_nOutHeight) {
        ORX_LOG_INFO("VideoSizeChaneged:src:%u-%u,dst:%u-%u", m_nOutWidth, m_nOutHeight, width, height);
        tbaisc_printf(TBASIC_TRACE_LEVEL, "VideoSizeChaneged:src:%u-%u,dst:%u-%u", m_nOutWidth, m_nOutHeight, width,
                      height);
        CPlayVideoSizeChange change;
        change.m_nServiceSessionID = m_nSessionID;
        change.m_nWidth = static_cast<int32_t>(width);
        change.m_nHeight = static_cast<int32_t>(height);
        if (SendRecord(change, m_addrRequester) != 0)
            ORX_LOG_ERROR("send CPlayVideoSizeChange failed");
    }
    // Stored even when the message could not be sent, so a failed notice is not repeated with each
    // picture.
    m_nOutWidth = width;
    m_nOutHeight = height;
}

// Takes over the frame: it goes to the renderer, or is released here when the send fails.
int CVdecodeService::SendDecodedVideoFrame(CYUVFrame *frame)
{
    uint32_t now = TuGetTickCount();
    // Positive when the picture is past its tick, negative when it is early.
    int32_t late = TuTickDiff(now, frame->m_nPts);
    uint32_t sinceLog = TuTickElapsed(now, m_nLastSendLogTick);
    // Logs with the debug flag set, after 5000 ms of silence, or for a late picture after 300 ms.
    // A picture 250 ms late is logged 320 ms after the last line but not 200 ms after it.
    if ((m_nDebugFlags & VDEC_DEBUG_DECODE_LOG) || sinceLog >= kRawLogIntervalMs ||
        (late > static_cast<int32_t>(kLateLogMs) && sinceLog >= kLateLogIntervalMs)) {
        m_nLastSendLogTick = now;
        ORX_LOG_INFO("[%p] SessionID[%d] SendDecodedVideoFrame Timestamp[%" PRIu64 "] pts[%u] Tick[%u] cache[%d]",
                     static_cast<void *>(this), m_nSessionID, frame->m_ullTimeStamp, frame->m_nPts, now, late);
    }
    // Dumped before the send, after which the frame belongs to the renderer.
    if (m_nDebugFlags & VDEC_DEBUG_YUV_DUMP)
        DumpPicture(frame);
    // TickAfter compares across the wrap of the 32-bit tick, and pictures that come out of order
    // do not move the mark back. OnRawVideoFrame, SpaceForcePlay and OnResetStreamReq use it to
    // tell how far the output has got.
    if (m_nHighestPtsSent == 0 || TickAfter(frame->m_nPts, m_nHighestPtsSent))
        m_nHighestPtsSent = frame->m_nPts;

    CDecodedVideoFrameMsg out;
    out.m_pFrame.m_ptr = frame;
    out.m_nServiceSessionID = m_nSessionID;
    if (SendRecord(out, m_addrVideoRender) != 0) {
        ORX_LOG_ERROR("[%p] SendDecodedVideoFrame to render failed, SessionID[%d]", static_cast<void *>(this),
                      m_nSessionID);
        frame->Release();
        return -1;
    }
    NotifyStreamStatus();
    return 0;
}

void CVdecodeService::NotifyStreamStatus()
{
    // The manager hears of a running stream once, from the first picture sent or, for a decoder
    // that draws into its window, from the first frame it accepts.
    if (m_bStreamStatReported)
        return;
    // Set before the send, so a failed notice is not tried again.
    m_bStreamStatReported = true;
    CStreamStatNotify note;
    note.m_nSessionID = m_nSessionID;
    note.m_nAudioStat = static_cast<uint32_t>(m_mediaReq.m_nAudioEnable);
    note.m_nVideoStat = 1;
    SendRecord(note, m_addrManager);
}

// ---------------------------------------------------------------- dumps

void CVdecodeService::DumpRawFrame(const CRawVideoFrameHead &head, const uint8_t *payload, uint32_t now)
{
    // Opened with the first frame and kept open until the destructor. If opening fails, this frame
    // is skipped and the next one tries again.
    if (!m_pRawDump) {
        char name[128];
        std::snprintf(name, sizeof name, "video/@%p_%d.h264ex", static_cast<void *>(this), m_nSessionID);
        m_pRawDump = std::fopen(name, "ab+");
        if (!m_pRawDump)
            return;
    }
    uint32_t type = head.nFrameType;
    uint32_t size = head.nSize;
    // One record is 4 bytes of tick, 8 of time stamp, 4 of type and 4 of size in the byte order of
    // the machine, followed by the payload. A frame of 1000 bytes adds 1020 to the file.
    std::fwrite(&now, 4, 1, m_pRawDump);
    std::fwrite(&head.ullTimeStamp, 8, 1, m_pRawDump);
    std::fwrite(&type, 4, 1, m_pRawDump);
    std::fwrite(&size, 4, 1, m_pRawDump);
    std::fwrite(payload, 1, size, m_pRawDump);
}

void CVdecodeService::DumpPicture(CYUVFrame *frame)
{
    char name[160];
    // The size is part of the name because raw YUV carries no header: pictures of a new size go to
    // another file.
    std::snprintf(name, sizeof name, "@%p_%d_(%ux%u).yuv", static_cast<void *>(this), m_nSessionID, frame->m_nWidth,
                  frame->m_nHeight);
    // The rows without their padding, as a raw YUV file is read.
    std::vector<uint8_t> packed(frame->PackedSize());
    // A picture that cannot be packed is written as it lies in memory.
    if (packed.empty() || !frame->PackTo(packed.data()))
        packed.assign(frame->m_pData, frame->m_pData + frame->m_nDataLen);
    if (FILE *f = std::fopen(name, "ab+")) {
        std::fwrite(packed.data(), 1, packed.size(), f);
        std::fclose(f);
    }
    std::snprintf(name, sizeof name, "@%p_%d_(%ux%u).txt", static_cast<void *>(this), m_nSessionID, frame->m_nWidth,
                  frame->m_nHeight);
    // The text file gets one line for each picture, in the same order as the pictures in the raw
    // file.
    if (FILE *f = std::fopen(name, "at+")) {
        std::fprintf(f, "FrameType: %s, TimeStamp: %" PRIu64 "\n", FrameTypeText(frame->m_nFrameType),
                     frame->m_ullTimeStamp);
        std::fclose(f);
    }
}

// ---------------------------------------------------------------- queue

void CVdecodeService::DropFront()
{
    // Callers make sure the queue is not empty.
    void *buffer = m_queue.front();
    m_queue.pop_front();
    // Read before the release, which ends the buffer. Any reference a caller took from the front
    // head is dead once this returns.
    uint64_t size = Head(buffer).nSize;
    // Stops at 0: an unsigned count that wrapped would look like a full queue and make
    // OnRawVideoFrame drop P frames.
    m_nUndecodedBytes = m_nUndecodedBytes >= size ? m_nUndecodedBytes - size : 0;
    ReleaseRawVideoFrame(buffer);
}

// Empties the raw queue only. The time map and m_bWaitKeyFrame stay as they are, so callers that
// need a new starting frame set the flag themselves.
void CVdecodeService::ClearCache()
{
    for (void *buffer : m_queue)
        ReleaseRawVideoFrame(buffer);
    m_queue.clear();
    m_nUndecodedBytes = 0;
}

void CVdecodeService::LogRawFrame(const CRawVideoFrameHead &head, uint32_t now)
{
    if (m_bFirstRawFrame) {
        m_bFirstRawFrame = false;
        ORX_LOG_INFO("[%p] SessionID[%d] first frame DS CRawVideoFrameMsg TimeStamp[%" PRIu64 "] PTS[%u] FrameType[%u] "
                     "Size[%u] CurrentTick[%u] ListSize[%d]",
                     static_cast<void *>(this), m_nSessionID, head.ullTimeStamp, head.nPts, head.nFrameType, head.nSize,
                     now, static_cast<int>(m_queue.size()));
        return;
    }
    // The same rhythm as in SendDecodedVideoFrame: a long interval for routine lines and a short
    // one for frames more than kLateLogMs past their pts.
    uint32_t sinceLog = TuTickElapsed(now, m_nLastRawLogTick);
    if ((m_nDebugFlags & VDEC_DEBUG_RAW_LOG) || sinceLog > kRawLogIntervalMs ||
        (TickAfter(now, head.nPts + kLateLogMs) && sinceLog > kLateLogIntervalMs)) {
        m_nLastRawLogTick = now;
        // The average divides by 1 while no frame has been fed yet, which avoids a division by
        // zero.
        ORX_LOG_INFO("[%p] SessionID[%d] DS CRawVideoFrameMsg, TimeStamp[%" PRIu64 "] PTS[%u] FrameType[%u] Size[%u] "
                     "CurrentTick[%u] ListSize[%d] MaxDecodeTime[%u] AvgDecodeTime[%u]",
                     static_cast<void *>(this), m_nSessionID, head.ullTimeStamp, head.nPts, head.nFrameType, head.nSize,
                     now, static_cast<int>(m_queue.size()), m_nMaxDecodeTime,
                     m_nTotalDecodeTime / (m_nFramesFed ? m_nFramesFed : 1));
    }
}

// Owns the buffer from here on: it ends up in the queue or is released. The order is stall check,
// drop rules, queueing, cap and then tick correction, which needs the new frame at the back of the
// queue.
void CVdecodeService::OnRawVideoFrame(void *buffer)
{
    uint32_t now = TuGetTickCount();
    CRawVideoFrameHead &head = Head(buffer);
    LogRawFrame(head, now);
    if (m_nDebugFlags & VDEC_DEBUG_RAW_DUMP)
        DumpRawFrame(head, CRawVideoFrameHead::Payload(buffer), now);

    // A decoder that stopped returning pictures. Pictures it gave that still wait in this
    // service's queue (a burst) show a working decoder that is behind, not a stopped one.
    if (m_timeMap.size() > STALL_MAP_ENTRIES && GetQueuedPictures() == 0 &&
        TickAfter(now, m_timeMap.front().nPts + STALL_AGE_MS) && TickAfter(now, m_nHighestPtsSent + STALL_AGE_MS)) {
        ORX_LOG_INFO("SessionID[%d] tick[%u] call ResetDecoder, %u Frames %u ms data undecoded", m_nSessionID, now,
                     static_cast<unsigned>(m_timeMap.size()), now - m_timeMap.front().nPts);
        tbaisc_printf(TBASIC_TRACE_LEVEL, "SessionID[%d] tick[%u] call ResetDecoder, %u Frames undecoded",
                      m_nSessionID, now, static_cast<unsigned>(m_timeMap.size()));
        // The reset empties the queue, but the frame in hand is not in it yet and so becomes the
        // first one for the new decoder.
        ResetDecoder();
    }

    if (IsKeyFrameType(static_cast<int32_t>(head.nFrameType))) {
        // A key frame ends a dropped group, and behind a full queue it replaces the stale frames:
        // a decoder slower than real time picks up again from here instead of falling further back.
        m_bDropToKeyFrame = false;
        // Below the limit a key frame simply lines up behind the others. Above it, the older
        // frames go before this one is pushed, so the new key frame is kept.
        if (m_nUndecodedBytes > P_FRAME_DROP_BYTES && !m_queue.empty()) {
            size_t stale = m_queue.size();
            while (!m_queue.empty())
                DropFront();
            ORX_LOG_WARNING("[%p] SessionID[%d] undecoded bytes above %d, a key frame replaces %u stale frames, "
                            "TimeStamp[%" PRIu64 "]",
                            static_cast<void *>(this), m_nSessionID, static_cast<int>(P_FRAME_DROP_BYTES),
                            static_cast<unsigned>(stale), head.ullTimeStamp);
        }
    } else if (head.nFrameType == FRAME_TYPE_P && m_bDropToKeyFrame) {
        // The group lost a reference: nothing of it decodes cleanly until the next key frame.
        ReleaseRawVideoFrame(buffer);
        return;
    } else if (m_nUndecodedBytes > P_FRAME_DROP_BYTES && head.nFrameType == FRAME_TYPE_P) {
        // Size alone costs only P frames their place here; other types are queued and left to
        // EnforceUndecodedCap.
        ORX_LOG_WARNING("[%p] SessionID[%d] UncodecCacheSize > %d Bytes drop P_FRAME TimeStmap[%" PRIu64 "] listsize[%u]",
                        static_cast<void *>(this), m_nSessionID, static_cast<int>(P_FRAME_DROP_BYTES),
                        head.ullTimeStamp, static_cast<unsigned>(m_queue.size()));
        tbaisc_printf(TBASIC_TRACE_LEVEL, "UncodecCacheSize is bigger than :%d Byte and it is P_FRAME,drop it.",
                      static_cast<int>(P_FRAME_DROP_BYTES));
        ReleaseRawVideoFrame(buffer);
        // Later P frames build on the one just dropped, so they are refused too, even if the queue
        // drains in the meantime.
        m_bDropToKeyFrame = true;
        return;
    }
    m_queue.push_back(buffer);
    m_nUndecodedBytes += head.nSize;
    EnforceUndecodedCap();
    // If the cap released this buffer, head points into freed memory, so nothing below may run.
    if (m_queue.empty() || m_queue.back() != buffer)
        return;  // the cap took the frame itself

    // Forced play sets its own ticks and does not look at those of the source.
    if (m_bForcePlay) {
        SpaceForcePlay(now);
        return;
    }
    // A tick earlier than that of the frame before means the source moved its schedule, so the
    // frames already queued are fitted to the new one. After 5000, a pts of 4800 gives -200 and
    // reorders. An m_nLastPts of 0 means there is nothing to compare with.
    if (m_nLastPts != 0 && TuTickDiff(head.nPts, m_nLastPts) < 0 && m_fSpeed < kNormalSpeedLimit)
        ReorderPts(now);
    m_nLastPts = head.nPts;
}

void CVdecodeService::EnforceUndecodedCap()
{
    // Key frames queue whatever their size, and frames queue while paused: past the cap the
    // oldest group of pictures goes, up to the next key frame.
    while (m_nUndecodedBytes > m_nUndecodedCap && !m_queue.empty()) {
        // Kept to log how many frames this round removes.
        size_t before = m_queue.size();
        // The front goes unconditionally. It is often a key frame itself, and the inner loop would
        // stop at it without removing anything, so the outer loop would never end. From K P P K P
        // the first three go, and the rest only if the bytes still exceed the cap.
        DropFront();
        while (!m_queue.empty() && !IsKeyFrameType(static_cast<int32_t>(Head(m_queue.front()).nFrameType)))
            DropFront();
        if (m_queue.empty())
            m_bDropToKeyFrame = true;  // the newest group went too: its next P frames have no reference
        ORX_LOG_WARNING("[%p] SessionID[%d] undecoded bytes above %" PRIu64 ", dropped %u frames up to the next key "
                        "frame, listsize[%u]",
                        static_cast<void *>(this), m_nSessionID, m_nUndecodedCap,
                        static_cast<unsigned>(before - m_queue.size()), static_cast<unsigned>(m_queue.size()));
    }
}

void CVdecodeService::SpaceForcePlay(uint32_t now)
{
    CRawVideoFrameHead &newest = Head(m_queue.back());
    // The newest frame is due a fixed delay after its arrival; the rest of the queue is spread
    // between the last picture sent and this tick.
    newest.nPts = now + m_nForcePlayDelay;
    uint32_t base = m_nHighestPtsSent ? m_nHighestPtsSent : now + FALLBACK_FRAME_MS;
    // When output has fallen behind, spacing starts from the present, so that no frame gets a tick
    // already past.
    if (TuTickDiff(base, now) < 0)
        base = now;
    // A single frame keeps the plain delay.
    if (m_queue.size() < 2)
        return;
    int32_t ahead = TuTickDiff(newest.nPts, base);
    // Limited to between 0 and the delay, since a base beyond the newest tick would otherwise give
    // a negative distance.
    uint32_t span = ahead < 0 ? 0 : std::min(static_cast<uint32_t>(ahead), m_nForcePlayDelay);
    double step = static_cast<double>(span) / static_cast<double>(m_queue.size());
    // The cast drops the fraction, so the test below treats a step that moved by less than 2 ms as
    // unchanged.
    long change = static_cast<long>(step - m_fLastSpacingStep);  // truncated toward zero
    // With the same base and nearly the same step the ticks would hardly move, so the loop over
    // the queue is saved.
    if (base == m_nLastSpacingBase && change >= -1 && change <= 1)
        return;
    // With now at 10000, a delay of 200, a last sent pts of 10040 and 4 frames, the span is 160
    // and the step 40: the ticks become 10080, 10120, 10160 and 10200.
    for (size_t i = 0; i < m_queue.size(); ++i)
        Head(m_queue[i]).nPts = base + static_cast<uint32_t>(static_cast<double>(i + 1) * step);
    m_nLastSpacingBase = base;
    m_fLastSpacingStep = step;
}

// The newest frame keeps its pts and the older ones are stamped backwards from it, by their time
// stamp distance where that can be trusted to make sense and by a fixed frame length otherwise.
void CVdecodeService::ReorderPts(uint32_t now)
{
    if (m_queue.size() < 2)
        return;
    uint32_t rate = static_cast<uint32_t>(m_mediaReq.m_nVideoSampleRate);
    if (m_mediaReq.m_nVideoSampleRate <= 0)
        return;  // no clock to convert by: the ticks stay as they came
    const CRawVideoFrameHead &n = Head(m_queue.back());
    const CRawVideoFrameHead &o = Head(m_queue.front());
    // A newest frame with an older time stamp than the front gives 0, which rules out the time
    // stamp method below.
    uint32_t total = n.ullTimeStamp >= o.ullTimeStamp
                         ? static_cast<uint32_t>(UnitsToMs(n.ullTimeStamp - o.ullTimeStamp, rate))
                         : 0;
    // A queue that claims to last longer than the cache time plus 2 seconds has a jump in its time
    // stamps, so they are not used.
    bool ordered = total > 0 && total <= m_nCacheTime + 2000;
    tbaisc_printf(TBASIC_TRACE_LEVEL,
                  "SessionID[%d] reorder pts total %u, tileleft %d, lastpts %u, order %d, listsize %u, @tick %u",
                  m_nSessionID, total, TuTickDiff(n.nPts, now), n.nPts, ordered ? 1 : 0,
                  static_cast<unsigned>(m_queue.size()), now);
    uint32_t k = 1;
    // The test looks at i before lowering it, so for 4 frames the body sees 2, 1 and 0 while k
    // runs 1, 2 and 3; the newest at 3 is not touched.
    for (size_t i = m_queue.size() - 1; i-- > 0; ++k) {
        CRawVideoFrameHead &f = Head(m_queue[i]);
        if (ordered && f.ullTimeStamp <= n.ullTimeStamp) {
            uint32_t units = static_cast<uint32_t>(n.ullTimeStamp) - static_cast<uint32_t>(f.ullTimeStamp);
            // At 90000 Hz a frame 3000 units older lies 33 ms back, so a newest pts of 5000 gives
            // it 4967.
            f.nPts = n.nPts - static_cast<uint32_t>(UnitsToMs(units, rate));
        } else {
            // One frame that does not fit switches the method for all the older ones too, so that
            // k keeps matching their distance from the newest.
            ordered = false;
            uint32_t pts = n.nPts - FALLBACK_FRAME_MS * k;
            // The subtraction is unsigned: a result larger than the starting tick has wrapped
            // below zero and becomes 0.
            f.nPts = pts > n.nPts ? 0 : pts;
        }
    }
}

// One decode step. It feeds at most one frame and returns early when nothing is due; OnIdle calls
// it again and again on the service thread.
void CVdecodeService::OnTimer()
{
    uint32_t start = TuGetTickCount();
    if (m_queue.empty())
        return;
    if (m_bBGPlay) {
        // Background play uses the frames up without decoding, one in each step, so the queue does
        // not grow.
        DropFront();
        return;
    }
    CRawVideoFrameHead *f = &Head(m_queue.front());
    // The first picture after a start or a reset is decoded on arrival, whatever its tick:
    // the renderer shows it at once and holds it until the schedule reaches the next.
    const bool first = m_bWaitKeyFrame;
    if (m_bWaitKeyFrame) {
        // Only P frames are refused here; any other type ends the wait.
        if (f->nFrameType == FRAME_TYPE_P) {
            ORX_LOG_INFO("SessionID[%d] drop video frame TimeStamp[%" PRIu64 "], waiting for I frame, ListSize[%u]",
                         m_nSessionID, f->ullTimeStamp, static_cast<unsigned>(m_queue.size()));
            DropFront();
            return;
        }
        m_bWaitKeyFrame = false;
    }
    if (f->nFrameType == FRAME_TYPE_P && TickAfter(start, f->nPts + LATE_SKIP_MS)) {
        auto key = std::find_if(m_queue.begin(), m_queue.end(), [](void *b) {
            return IsKeyFrameType(static_cast<int32_t>(Head(b).nFrameType));
        });
        // Skipping is worthwhile only when the key frame's own tick has passed too. If it is still
        // ahead, the late P frames are decoded so that the picture keeps moving.
        if (key != m_queue.end() && TickAfter(start, Head(*key).nPts)) {
            ORX_LOG_INFO("SessionID[%d] decoder video drop p frame until next I Frame TimeStamp[%" PRIu64 "] pts[%u]",
                         m_nSessionID, Head(*key).ullTimeStamp, Head(*key).nPts);
            tbaisc_printf(TBASIC_TRACE_LEVEL, "SessionID[%d] decoder video drop p frame until next I Frame",
                          m_nSessionID);
            // The end point is remembered as a buffer pointer, which can be compared with the
            // front while the queue shrinks.
            void *target = *key;
            while (m_queue.front() != target) {
                const CRawVideoFrameHead &d = Head(m_queue.front());
                ORX_LOG_INFO("SessionID[%d] decoder video drop p frame because decoding cost too much time or "
                             "late[%d], ListSize[%u] TimeStamp[%" PRIu64 "] pts[%u] Tick[%u]",
                             m_nSessionID, TuTickDiff(start, d.nPts), static_cast<unsigned>(m_queue.size()),
                             d.ullTimeStamp, d.nPts, start);
                DropFront();
            }
            // The frame f pointed to was released in the loop, so f has to be taken again.
            f = &Head(m_queue.front());
        }
    }
    // A frame may be decoded up to DECODE_AHEAD_MS before its tick. NextStepIn has to use the same
    // limit, or the idle wait would end too early or too late.
    if (!first && TuTickDiff(f->nPts, start) > static_cast<int32_t>(DECODE_AHEAD_MS))
        return;
    // Frames are still taken out when due, so the queue does not fill up while there is no
    // decoder.
    if (!m_pDecoder) {
        DropFront();
        return;
    }
    if (m_nDebugFlags & VDEC_DEBUG_DECODE_LOG)
        ORX_LOG_INFO("SessionID[%d] decode TimeStamp[%" PRIu64 "] Pts[%u] Tick[%u] cost[%u]", m_nSessionID,
                     f->ullTimeStamp, f->nPts, start, TuGetTickCount() - start);

    uint32_t pts = f->nPts;
    uint64_t ts = f->ullTimeStamp;
    bool ok = m_pDecoder->Decode(CRawVideoFrameHead::Payload(m_queue.front()), f->nSize, ts, pts,
                                 static_cast<int32_t>(f->nFrameType));
    // Measured from the start of this step, so time spent dropping late frames counts as well.
    uint32_t cost = TuGetTickCount() - start;
    m_nMaxDecodeTime = std::max(m_nMaxDecodeTime, cost);
    if (ok) {
        m_nRefeedCount = 0;
        ++m_nFramesFed;
        // The average covers accepted frames only, while the maximum above includes failed
        // attempts.
        m_nTotalDecodeTime += cost;
        // The entry may follow the Decode call, because a picture delivered during it is only
        // posted as a message. LookUpTimeStamp runs when that message is handled, and by then the
        // entry is there.
        if (IsWindowMode())
            NotifyStreamStatus();
        else
            m_timeMap.push_back({pts, ts});
        // Bounds the map for a decoder that takes frames but returns few pictures; one entry is
        // added in a step, so removing one is enough.
        if (m_timeMap.size() > MAX_MAP_ENTRIES) {
            ORX_LOG_INFO("SessionID[%d] Tick[%u] listTime.size %u is bigger than %d.so erase Timestamp:%" PRIu64
                         ", pts:%u",
                         m_nSessionID, start, static_cast<unsigned>(m_timeMap.size()), static_cast<int>(MAX_MAP_ENTRIES),
                         m_timeMap.front().ullTimeStamp, m_timeMap.front().nPts);
            m_timeMap.pop_front();
        }
        // The buffer must stay in place until Decode has returned, as the payload was passed by
        // pointer.
        DropFront();
        return;
    }
    // The decoder could not take the frame for now. It stays at the front and the next step offers
    // it again.
    if (m_pDecoder->NeedRefeed()) {
        if (!m_timeMap.empty())
            m_timeMap.pop_back();
        SleepMs(REFEED_PAUSE_MS);
        ++m_nRefeedCount;
        // Kept for the log lines, since ResetDecoder deletes this object and replaces m_pDecoder.
        // The pointer is only printed afterwards.
        IVdecode *decoder = m_pDecoder;
        // The count restarts with each accepted frame, so only refusals in a row lead to a reset.
        if (m_nRefeedCount > MAX_REFEEDS) {
            ORX_LOG_INFO("SessionID[%d] decoder[%p] refeed decoder too much times, reset decoder and sync i frame",
                         m_nSessionID, static_cast<void *>(decoder));
            tbaisc_printf(TBASIC_TRACE_LEVEL, "SessionID[%d] refeed decoder too much times, reset decoder",
                          m_nSessionID);
            ResetDecoder();
            // Has to follow the reset, which emptied the queue: nothing in hand can start the new
            // decoder.
            SyncIFrame();
        }
        ORX_LOG_INFO("SessionID[%d] decoder[%p] Feed Decoder Fail.", m_nSessionID, static_cast<void *>(decoder));
        return;
    }
    ORX_LOG_INFO("SessionID[%d] decode failed, will waiting for key frame", m_nSessionID);
    // The refused frame is dropped, so the P frames that build on it are skipped as well.
    m_bWaitKeyFrame = true;
    DropFront();
}

void CVdecodeService::OnIdle()
{
    if (GetServiceFlags() != 0)
        return;
    // The thread takes one message per idle step: while pictures it decoded still wait in its
    // queue, decoding on would outrun them when decoding is slower than the stream, and every
    // picture decoded meanwhile would stay resident behind the late frames.
    if (!m_bPaused && GetQueuedPictures() == 0)
        OnTimer();
    // Also runs when the step was skipped. The wait is bounded, and a decoded picture that arrives
    // as a message ends it early.
    WaitAfterIdle(NextStepIn(TuGetTickCount()));
}

// Until the decode step next has work: a message (a frame, a resume) ends the wait sooner.
uint32_t CVdecodeService::NextStepIn(uint32_t now) const
{
    // While paused or empty nothing falls due by itself, so the longest wait is used.
    if (m_bPaused || m_queue.empty())
        return MAX_IDLE_WAIT_MS;
    const CRawVideoFrameHead &front = Head(m_queue.front());
    // Frames that go undecoded go at once, and the first key frame is decoded at once.
    if (m_bBGPlay || m_bWaitKeyFrame)
        return 0;
    // Were DECODE_AHEAD_MS 100, a frame due in 130 ms would give a wait of 30 ms, and one due in
    // 80 ms would give 0.
    int32_t until = TuTickDiff(front.nPts, now) - static_cast<int32_t>(DECODE_AHEAD_MS);
    return until <= 0 ? 0 : std::min<uint32_t>(static_cast<uint32_t>(until), MAX_IDLE_WAIT_MS);
}

void CVdecodeService::OnPauseReq(const CPauseReq &req)
{
    uint32_t now = TuGetTickCount();
    ORX_LOG_INFO("[%p] receive CPauseReq, SessionID[%d] Pause[%d] ClearCache[%d] Tick[%u] ListSize[%u]",
                 static_cast<void *>(this), req.m_nServiceSessionID, req.m_nPause, req.m_nClearCache, now,
                 static_cast<unsigned>(m_queue.size()));
    if (req.m_nPause != 0) {
        m_nPauseTick = now;
        if (req.m_nClearCache != 0)
            ClearCache();
    } else if (req.m_nClearCache != 0) {
        ClearCache();
    } else {
        // The unsigned difference stays right when the tick counter wraps during the pause.
        uint32_t paused = now - m_nPauseTick;
        // The whole queue moves by the length of the pause, which keeps the distances between
        // frames. Paused at 1000 and resumed at 4000, a frame due at 1200 is now due at 4200.
        for (void *b : m_queue)
            Head(b).nPts += paused;
    }
    m_bPaused = req.m_nPause != 0;
}

void CVdecodeService::OnResetStreamReq(const CResetStreamReq &req)
{
    // Forced play makes its own ticks, and fast playback does not follow the cache schedule, so
    // both ignore the request.
    if (m_bForcePlay || m_fSpeed > kNormalSpeedLimit)
        return;
    m_nCacheTime = req.m_nNewCacheTime;
    uint32_t now = TuGetTickCount();
    uint32_t latest = now + m_nCacheTime;
    // No frame is scheduled further ahead than the cache time; a later tick is pulled back to that
    // limit.
    auto cap = [&](uint32_t pts) { return TickAfter(pts, latest) ? latest : pts; };
    int32_t vRateHz = m_mediaReq.m_nVideoSampleRate;

    if (req.m_bFlag1 && req.m_bFlag2) {
        // Re-basing on the audio reference.
        int32_t aRateHz = m_mediaReq.m_nAudioSampleRate;
        if (aRateHz <= 0 || vRateHz <= 0)
            return;  // no clock to convert by
        uint32_t ref = static_cast<uint32_t>(UnitsToMs(req.m_nRefTimeStamp, static_cast<uint32_t>(aRateHz)));
        for (void *b : m_queue) {
            CRawVideoFrameHead &f = Head(b);
            uint32_t ms = static_cast<uint32_t>(UnitsToMs(f.ullTimeStamp, static_cast<uint32_t>(vRateHz)));
            // Each frame is placed by its distance from the audio reference. With the reference at
            // 2000 ms and pts 5000, a video frame at 2100 ms gets 5100. Unsigned arithmetic also
            // handles frames before the reference.
            f.nPts = cap(req.m_nRefPts + ms - ref);
        }
        return;
    }

    // Playing the queue out by the cache start pts.
    uint32_t ahead = TickAfter(m_nHighestPtsSent, now) ? std::min<uint32_t>(m_nHighestPtsSent - now, 300) : 0;
    // Time the queue has to fill, from the end of what the renderer already holds up to the start
    // of the new cache. With a start pts of 10800, now at 10000 and 200 ms held, 600 ms are left.
    int32_t left = static_cast<int32_t>(req.m_nCacheStartPts - now - ahead);
    bool logIt = (m_nDebugFlags & VDEC_DEBUG_RESET_LOG) != 0;
    const char *fmt = "%sVideo CResetStreamReq SessionID[%d] CacheTime[%d] CacheStartPts[%u] Render BufferTime[%u] "
                      "TimeLeft[%d] ListSize[%d] Tick[%u]";
    // No time to fill, no frames or no clock to convert by: the ticks stay as they are.
    if (left <= 0 || m_queue.empty() || vRateHz <= 0) {
        if (logIt)
            ORX_LOG_INFO(fmt, left <= 0 ? "" : "< ", m_nSessionID, static_cast<int>(req.m_nCacheTime),
                         req.m_nCacheStartPts, ahead, left, static_cast<int>(m_queue.size()), now);
        return;
    }
    uint32_t rate = static_cast<uint32_t>(vRateHz);
    uint64_t newest = Head(m_queue.back()).ullTimeStamp;
    uint64_t oldest = Head(m_queue.front()).ullTimeStamp;
    // The distance between the first and last time stamps leaves out how long the last frame
    // itself is shown, so one frame length is added.
    uint32_t span = static_cast<uint32_t>(UnitsToMs(newest - oldest, rate)) + FALLBACK_FRAME_MS;
    // Time stamps that jump can leave a span that is zero or negative when read as signed. The
    // number of frames then gives an estimate.
    if (static_cast<int32_t>(span) <= 0)
        span = static_cast<uint32_t>(m_queue.size()) * FALLBACK_FRAME_MS;
    if (logIt)
        ORX_LOG_INFO(fmt, "> ", m_nSessionID, static_cast<int>(req.m_nCacheTime), req.m_nCacheStartPts, ahead, left,
                     static_cast<int>(m_queue.size()), now);
    // Aims to have the queue end just where the new cache starts. With a start pts of 10800 and a
    // span of 500 the first frame gets 10300.
    uint32_t first = req.m_nCacheStartPts - span;
    // A start before the end of the renderer's buffer or beyond the cache limit is replaced by the
    // end of that buffer. With a span of 900 the result 9900 lies before 10200, so 10200 is used.
    if (TuTickDiff(first, now + ahead) < 0 || TickAfter(first, latest))
        first = now + ahead;

    uint32_t prevPts = 0;
    uint32_t given = first;
    uint64_t prevTs = 0;
    for (void *b : m_queue) {
        CRawVideoFrameHead &f = Head(b);
        uint32_t pts;
        // A previous pts of 0 marks the first frame, which takes the start tick as it is.
        if (prevPts == 0) {
            pts = given;
        } else {
            // Distance to the frame before in milliseconds; a time stamp that runs backwards
            // counts as one fallback frame.
            uint64_t step = f.ullTimeStamp >= prevTs
                                ? UnitsToMs(static_cast<uint32_t>(f.ullTimeStamp) - static_cast<uint32_t>(prevTs), rate)
                                : uint64_t{FALLBACK_FRAME_MS};
            // The distance is scaled by left / span so that the queue fits the time to fill. With
            // 600 ms left and a span of 900, frames 33 ms apart move to 22 ms; with a span of 500
            // they stretch to 39 ms.
            pts = static_cast<uint32_t>(step * static_cast<uint32_t>(left) / span) + prevPts;
        }
        pts = cap(pts);
        if (logIt)
            ORX_LOG_INFO("SessionID[%u] CResetStreamReq rsvideo reset video frame pts %u to %u, timestamp[%" PRIu64 "]",
                         static_cast<unsigned>(m_nSessionID), f.nPts, pts, f.ullTimeStamp);
        f.nPts = pts;
        // The next distance is measured from this frame's own time stamp but added to its capped
        // tick.
        prevTs = f.ullTimeStamp;
        prevPts = pts;
        given = pts;
    }
}
