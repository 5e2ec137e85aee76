/*
 * Serves one play chain's audio as a message-driven task. OnOrxServiceMessage unpacks each message
 * and calls the OnOrxService overload for its type. The init request chooses the decoder and sets
 * the session state that later handlers read; the raw frame handler then decodes, wraps the PCM in
 * a new frame and passes it to SendDecodedAudioFrame. The init request has to come first, because
 * without a decoder or a PCM type a frame is released and refused. The playback speed decides
 * whether frames are decoded at all.
 */
#include "qvf/plugin/adecode/adecode_service.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstring>
#include <new>

#include "orx/codec/orx_codec/orx_list.h"
#include "orx/log/orx_log.h"
#include "qvf/lib/avcommon/ffmpeg_mgr.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/adecode/aac_decoder.h"
#include "qvf/plugin/adecode/g711_decoder.h"
#include "qvf/lib/opus/opus_decoder.h"

namespace {

// The answer to ORX_MSG_TYPE_QUERY. It must list the same types as the switch in
// OnOrxServiceMessage, so a new message has to be added in both places.
const int kHandledTypes[] = {
    CInitMediaReq::kMsgType,   CRawAudioFrameMsg::kMsgType, CSetPlaybackSpeedReq::kMsgType,
    CSetPlayTimeReq::kMsgType, CGetMediaInfoRsp::kMsgType,  CResetStreamReq::kMsgType,
};

const int kDebugSessionProperty = 129;
const int kDecoderDebugProperty = 132;
const double kNormalSpeedLimit = 1.001;
const uint32_t kFrameLogIntervalMs = 5000;
const uint32_t kLateFrameMs = 200;
const uint32_t kLateLogIntervalMs = 300;
const uint32_t kPcmRound = 64;
const char kDumpFolder[] = "audio";

// The tick is later than the other (unsigned difference).
inline bool TickAfter(uint32_t tick, uint32_t other) { return TuTickDiff(tick, other) > 0; }

// Amounts to speed > 1.001, which leaves room for rounding: 0.5 and 1.0 are played, 2.0 is fast.
inline bool IsFastPlay(double speed) { return speed - 1.0 > kNormalSpeedLimit - 1.0; }

}  // namespace

CAdecodeService::CAdecodeService() {}

CAdecodeService::~CAdecodeService()
{
    // OnExit deleted the decoder of a service that ran; one that never ran deletes it here.
    DeleteDecoder();
    EnableAudioDump(false);
}

int CAdecodeService::OnInit()
{
    if (COrxMqThreadTask::OnInit() != 0) {
        ORX_LOG_ERROR("[%p] CDecoderService OnInit failed, Type[%d] ID[%d]", static_cast<void *>(this), GetTaskType(),
                      GetTaskID());
        return -1;
    }
    ORX_LOG_FINE("[%p] CDecoderService OnInit succeed, Type[%d] ID[%d]", static_cast<void *>(this), GetTaskType(),
                 GetTaskID());
    return 0;
}

int CAdecodeService::OnExit()
{
    ORX_LOG_INFO("[%p], CAdecodeService::OnExit, Type[%d] ID[%d] SessionID[%d] Tick[%u]", static_cast<void *>(this),
                 GetTaskType(), GetTaskID(), m_nSessionID, TuGetTickCount());
    // Both calls leave a null pointer behind, so their repetition in the destructor does nothing.
    DeleteDecoder();
    EnableAudioDump(false);
    return COrxMqThreadTask::OnExit();
}

void CAdecodeService::FreeLeftBlock(const COrxMsgBlock &block)
{
    // A frame still queued is released as its handler would have.
    if (block.GetBlockType() == EN_ORX_MSG_BLOCK && block.GetOrxMsg() &&
        block.GetOrxMsg()->GetMsgType() == CRawAudioFrameMsg::kMsgType) {
        // The message holds its frame as a bare pointer, so the reference has to be taken out and
        // released before the block goes to the base class.
        CRawAudioFrameMsg raw;
        if (QVF_MSG::DecodeOrxMsgBody(block.GetOrxMsg(), raw) == 0 && raw.m_pFrame.m_ptr)
            static_cast<CAudioFrame *>(raw.m_pFrame.m_ptr)->Release();
    }
    COrxMqThreadTask::FreeLeftBlock(block);
}

// ---------------------------------------------------------------- messages

int CAdecodeService::OnOrxServiceMessage(COrxMsg *msg)
{
    if (!msg)
        return 0;
    // One generic lambda serves every case: the record type that was decoded selects the
    // OnOrxService overload.
    auto handle = [&](auto &rec) { return OnOrxService(rec, msg->GetSrcMsgAddr()); };
    switch (msg->GetMsgType()) {
    case ORX_MSG_TYPE_QUERY:
        // The asker supplies the list through the message's local pointer; without one the query
        // is passed over.
        if (auto *list = static_cast<ORX_CODEC::COrxList<int> *>(msg->GetLocalPtr()))
            for (int t : kHandledTypes)
                list->push_back(t);
        return 0;
    case CInitMediaReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CInitMediaReq>(msg, handle);
    case CRawAudioFrameMsg::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CRawAudioFrameMsg>(msg, handle);
    case CSetPlaybackSpeedReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CSetPlaybackSpeedReq>(msg, handle);
    case CSetPlayTimeReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CSetPlayTimeReq>(msg, handle);
    case CGetMediaInfoRsp::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CGetMediaInfoRsp>(msg, handle);
    case CResetStreamReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CResetStreamReq>(msg, handle);
    default:
        QVF_MSG::LogUnknownOrxMsg(msg);
        return 0;
    }
}

// Stores the session's parameters, replaces the decoder and answers the sender. The answer carries
// result 0 also when no decoder was created, as is normal for PCM.
int CAdecodeService::OnOrxService(CInitMediaReq &req, const COrxMsgAddr &from)
{
    ORX_LOG_INFO("[%p] CAdecodeService CInitDecoderReq SessionID[%d] AudioType[%d] AudioSampleRate[%d] channel[%d]",
                 static_cast<void *>(this), req.m_nServiceSessionID, req.m_nAudioType, req.m_nAudioSampleRate,
                 req.m_nChannels);
    m_addrReply = from;
    // A codec context rides along for the video decoder only; one sent here is ours to free.
    if (req.m_pCodecContext.m_ptr) {
        auto *context = static_cast<AVCodecContext *>(req.m_pCodecContext.m_ptr);
        // The close call gets a local pointer, so the request's own copy is cleared by hand to
        // keep the freed context from being used through it.
        CFFmpegMgr::instance()->AvCodecClose(&context);
        req.m_pCodecContext.m_ptr = nullptr;
    }
    m_nAudioType = req.m_nAudioType;
    // The row follows the request's own type, also when the video type forces PCM below.
    m_mediaTypeInfo = GetMediaTypeInfo(m_nAudioType, MEDIA_TYPE_AUDIO);
    m_nSampleRate = req.m_nAudioSampleRate;
    m_nChannels = req.m_nChannels;
    m_nSessionID = req.m_nServiceSessionID;
    m_bLatmConfigPresent = req.m_bLatmInBand;

    const int32_t debugSession = tbasic_get_system_property(kDebugSessionProperty);
    // A negative session property selects every session; a value of 7 gives the flags to session 7
    // only, and any other session runs with none.
    m_nDebugFlags = (debugSession < 0 || debugSession == m_nSessionID)
                        ? static_cast<uint32_t>(tbasic_get_system_property(kDecoderDebugProperty))
                        : 0;
    // Must follow the assignments above, since session id, sample rate and channel count go into
    // the file name.
    if (m_nDebugFlags & ADEC_DEBUG_PCM_DUMP)
        EnableAudioDump(true);

    // For this video type the decoder is neither created nor replaced; only the stored parameters
    // change.
    if (req.m_nVideoType != VIDEO_TYPE_ASTAR_JPEG) {
        // Vendor streams and SVAC carry their audio as PCM.
        const bool pcmVideo = req.m_nVideoType == VIDEO_TYPE_HIK_PRIVATE ||
                              req.m_nVideoType == VIDEO_TYPE_ASTAR_PRIVATE || req.m_nVideoType == VIDEO_TYPE_SVAC;
        // With the type forced to PCM, CreateDecoder returns nullptr and the frames pass through
        // undecoded.
        m_nAudioType = pcmVideo ? static_cast<int32_t>(AUDIO_TYPE_PCM) : req.m_nAudioType;
        DeleteDecoder();
        m_pDecoder = CreateDecoder(m_nAudioType);
        if (!m_pDecoder && m_nAudioType != AUDIO_TYPE_PCM)
            ORX_LOG_INFO("init audio type is %d, don't create decoder", m_nAudioType);
        // A channel count of -1 opens the decoder as mono, while m_nChannels keeps the -1 until
        // the first decoded frame supplies the real count.
        if (m_pDecoder) {
            // A decoder that fails here fails every frame in Decode.
            m_pDecoder->Init(m_nAudioType, m_mediaTypeInfo.codecId, req.m_nAudioSampleRate,
                             req.m_nChannels == -1 ? 1 : req.m_nChannels, (m_nDebugFlags & ADEC_DEBUG_PCM_DUMP) != 0);
        }
    }

    CInitMediaRsp rsp;
    rsp.m_nServiceSessionID = m_nSessionID;
    rsp.m_nMediaSessionID = req.m_nMediaSessionID;
    rsp.m_nResult = 0;
    rsp.m_nReserved = 0;
    if (SendTypedMsg(this, rsp, m_addrReply) != 0)
        ORX_LOG_ERROR("[%p] Send CInitDecoderRsp to ts failed, SessionID[%d]", static_cast<void *>(this),
                      m_nSessionID);
    return 0;
}

// Limits logging to one line per 5000 ms, or one per 300 ms while frames run more than 200 ms
// behind their m_nPts; the raw log bit lets every frame through. With the last line at tick 10000,
// a punctual frame is logged from 15001 on, but one with m_nPts 10100 already at 10301.
bool CAdecodeService::LogCondition(const CAudioFrame &frame, uint32_t now) const
{
    if (m_nDebugFlags & ADEC_DEBUG_RAW_LOG)
        return true;
    if (TickAfter(now, m_nLastFrameLogTick + kFrameLogIntervalMs))
        return true;
    return TickAfter(now, frame.m_nPts + kLateFrameMs) && TickAfter(now, m_nLastFrameLogTick + kLateLogIntervalMs);
}

// Uses up the reference that came with the message: each return after the null check has either
// released the frame or sent it on. The result is 0 even when the final send fails, because
// SendDecodedAudioFrame has then logged the failure and released the frame.
int CAdecodeService::OnOrxService(CRawAudioFrameMsg &msg, const COrxMsgAddr &)
{
    auto *frame = static_cast<CAudioFrame *>(msg.m_pFrame.m_ptr);
    if (!frame) {
        ORX_LOG_ERROR("[%p] SessionID[%d] CRawAudioFrameMsg without a frame", static_cast<void *>(this), m_nSessionID);
        return -1;
    }
    const uint32_t now = TuGetTickCount();
    if (LogCondition(*frame, now)) {
        ORX_LOG_INFO("[%p] DS CRawAudioFrameMsg: SessionID[%d] TimeStamp[%llu] size[%u] Format[%d] Channels[%d] "
                     "Bits[%d] CurrentTick[%u]",
                     static_cast<void *>(this), m_nSessionID, static_cast<unsigned long long>(frame->m_ullTimeStamp),
                     frame->m_nDataLen, frame->m_nFormat, frame->m_nChannels, frame->m_nBitsPerSample, now);
        m_nLastFrameLogTick = now;
    }
    // Tested before any decoding, so dropped audio costs no decoder time; the arrival has still
    // been logged above.
    if (IsFastPlay(m_fSpeed)) {
        frame->Release();
        return 0;
    }
    // A G.711 law change re-initialises the decoder.
    if (frame->m_nFormat != m_nAudioType &&
        (frame->m_nFormat == AUDIO_TYPE_G711A || frame->m_nFormat == AUDIO_TYPE_G711U)) {
        // Storing the new law makes this a single step: later frames of the same law no longer
        // differ from m_nAudioType. The sample rate is still the one from the init request, while
        // the channel count comes from the frame.
        m_nAudioType = frame->m_nFormat;
        m_mediaTypeInfo = GetMediaTypeInfo(m_nAudioType, MEDIA_TYPE_AUDIO);
        if (m_pDecoder)
            m_pDecoder->Init(m_nAudioType, m_mediaTypeInfo.codecId, m_nSampleRate, frame->m_nChannels,
                             (m_nDebugFlags & ADEC_DEBUG_LAW_DUMP) != 0);
    }

    // Without a decoder, a PCM frame goes on as it is, together with its reference.
    CAudioFrame *pcmFrame = frame;
    if (m_pDecoder) {
        int offset = 0;
        if (m_nAudioType == AUDIO_TYPE_AAC_LATM) {
            if (m_bLatmConfigPresent) {
                frame->Release();
                ORX_LOG_ERROR("[%p] SessionID[%d] AAC-LATM: cpresent = 1,wo do not supported yet.",
                              static_cast<void *>(this), m_nSessionID);
                return -1;
            }
            offset = GetLatmDataOffset(frame->m_pData, frame->m_nDataLen);
        }
        // Leaves at least one byte for the decoder and keeps the subtraction below from wrapping.
        // Four bytes of 0xFF, for example, give offset 5 and are refused here, as is a null
        // payload.
        if (!frame->m_pData || frame->m_nDataLen <= static_cast<uint32_t>(offset)) {
            ORX_LOG_ERROR("[%p] SessionID[%d] pAudioFrame->m_pFrame is NULL or framesize %d < offset %d.",
                          static_cast<void *>(this), m_nSessionID, static_cast<int>(frame->m_nDataLen), offset);
            frame->Release();
            return -1;
        }
        unsigned char *pcm = nullptr;
        int pcmLength = 0;
        CAudioFrame *decoded = nullptr;
        // The order matters. Decode writes the real channel count into the source frame, and
        // MallocAudioFrameforPCM copies it from there. As the new frame is allocated last, a
        // failure leaves only the source frame and the PCM buffer to give back.
        if (!m_pDecoder->Decode(frame->m_pData + offset, frame->m_nDataLen - static_cast<uint32_t>(offset), &pcm,
                                &pcmLength, &frame->m_nChannels) ||
            pcmLength <= 0 ||
            MallocAudioFrameforPCM(frame, pcm, static_cast<uint32_t>(pcmLength), decoded) != 0) {
            frame->Release();
            m_pDecoder->FreeBuffer(pcm);
            ORX_LOG_ERROR("[%p] SessionID[%d] Decode audio type %d to PCM failed", static_cast<void *>(this),
                          m_nSessionID, m_nAudioType);
            return -1;
        }
        // Kept for the media information answer, which reports the channels of the latest decoded
        // frame.
        m_nChannels = frame->m_nChannels;
        // MallocAudioFrameforPCM does not copy m_nPts, so it is taken over here, before the source
        // frame is released.
        decoded->m_nPts = frame->m_nPts;
        frame->Release();
        // The buffer must go back through the decoder that allocated it; the AAC one, for
        // instance, uses FFmpeg's allocator.
        m_pDecoder->FreeBuffer(pcm);
        pcmFrame = decoded;
    } else if (m_nAudioType != AUDIO_TYPE_PCM) {
        frame->Release();
        ORX_LOG_ERROR("[%p] SessionID[%d] audio type %d Decoder is null.", static_cast<void *>(this), m_nSessionID,
                      m_nAudioType);
        return -1;
    }

    // The flag is tested along with the file, because a later init request can clear the bit while
    // the file stays open. Passed-through PCM is written as well.
    if ((m_nDebugFlags & ADEC_DEBUG_PCM_DUMP) && m_pDump && pcmFrame->m_pData)
        std::fwrite(pcmFrame->m_pData, 1, pcmFrame->m_nDataLen, m_pDump);
    // The frame must not be touched after this call, which gives its reference away or releases
    // it.
    SendDecodedAudioFrame(pcmFrame);
    return 0;
}

int CAdecodeService::OnOrxService(CSetPlaybackSpeedReq &req, const COrxMsgAddr &)
{
    ORX_LOG_INFO("CSetPlaybackSpeedReq SessionID[%d] speed %.1f", req.m_nServiceSessionID,
                 static_cast<double>(req.m_fSpeed));
    // Takes effect with the next raw frame; the decoder itself is not told.
    m_fSpeed = req.m_fSpeed;
    return 0;
}

int CAdecodeService::OnOrxService(CSetPlayTimeReq &req, const COrxMsgAddr &)
{
    SendTypedMsg(this, req, m_addrRender);
    return 0;
}

int CAdecodeService::OnOrxService(CGetMediaInfoRsp &rsp, const COrxMsgAddr &)
{
    // The name belongs to the type the init request asked for, also where the video type turned
    // the decoding to PCM.
    rsp.m_strAudioType = m_mediaTypeInfo.name;
    rsp.m_nChannels = static_cast<uint32_t>(m_nChannels);
    SendTypedMsg(this, rsp, m_addrManager);
    return 0;
}

int CAdecodeService::OnOrxService(CResetStreamReq &req, const COrxMsgAddr &)
{
    // In fast play the raw frame handler sends the renderer nothing, so the reset is not passed on
    // either.
    if (m_fSpeed < kNormalSpeedLimit)
        SendTypedMsg(this, req, m_addrRender);
    return 0;
}

// ---------------------------------------------------------------- frames

int CAdecodeService::SendDecodedAudioFrame(CAudioFrame *frame)
{
    if (!frame)
        return -1;
    if (m_nDebugFlags & ADEC_DEBUG_DECODED_LOG)
        ORX_LOG_INFO("[%p] SendDecodedAudioFrame: SessionID[%d] Timestamp[%llu] size[%u] Tick[%u]",
                     static_cast<void *>(this), m_nSessionID, static_cast<unsigned long long>(frame->m_ullTimeStamp),
                     frame->m_nDataLen, TuGetTickCount());
    CDecodedAudioFrameMsg msg;
    msg.m_pFrame.m_ptr = frame;
    msg.m_nServiceSessionID = m_nSessionID;
    if (SendTypedMsg(this, msg, m_addrRender) == 0)
        return 0;  // the renderer holds the reference now
    ORX_LOG_ERROR("SendDecodedAudioFrame to render failed,session id:%d", m_nSessionID);
    frame->Release();
    return -1;
}

// Builds a frame whose object and samples share one allocated block, with the object at the head
// and the PCM behind it. The samples are copied, so the decoder's buffer can be freed afterwards.
// On failure out is null and the source keeps its reference.
int CAdecodeService::MallocAudioFrameforPCM(CAudioFrame *source, const uint8_t *pcm, uint32_t length,
                                            CAudioFrame *&out)
{
    out = nullptr;
    if (!source || !pcm)
        return -1;
    const size_t head = FrameHeadroom<CAudioFrame>();
    // Rounds up to a multiple of 64: 100 bytes take (100 + 63) / 64 * 64 = 128, while 128 stay
    // 128. m_nDataLen still holds the exact length.
    const size_t rounded = (static_cast<size_t>(length) + kPcmRound - 1) / kPcmRound * kPcmRound;
    void *block = RcAllocWithContext(nullptr, head + rounded);
    if (!block)
        return -1;
    uint8_t *data = static_cast<uint8_t *>(block) + head;
    std::memcpy(data, pcm, length);
    CAudioFrame *frame = ConstructFrameInBlock<CAudioFrame>(block);
    frame->m_nDataLen = length;
    frame->m_pData = data;
    frame->m_ullTimeStamp = source->m_ullTimeStamp;
    frame->m_nExtension = source->m_nExtension;
    frame->m_nBitsPerSample = source->m_nBitsPerSample;
    frame->m_nChannels = source->m_nChannels;
    frame->m_nClockRate = source->m_nClockRate;
    out = frame;
    return 0;
}

int CAdecodeService::GetLatmDataOffset(const uint8_t *payload, uint32_t length)
{
    // The bytes FF FF 10 give a run of 2 and so offset 3, the first byte after the prefix. The
    // result can lie beyond the payload, and a null payload gives 1, so the caller has to compare
    // it with the length.
    uint32_t run = 0;
    while (payload && run < length && payload[run] == 0xFF)
        ++run;
    return static_cast<int>(run + 1);
}

StMediaTypeInfo CAdecodeService::GetMediaTypeInfo(int32_t code, EMediaType kind) { return MediaTypeInfoOf(code, kind); }

// ---------------------------------------------------------------- decoder and dump

IAdecode *CAdecodeService::CreateDecoder(int32_t type)
{
    // Returns a decoder that still needs Init. A nullptr means a type without a decoder, such as
    // PCM, or lack of memory; the caller goes by the audio type to tell whether frames can pass.
    switch (type) {
    case AUDIO_TYPE_AAC:
    case AUDIO_TYPE_AAC_LATM:
    case AUDIO_TYPE_AAC_TS:
        // One class serves all three AAC types, since the raw frame handler has already skipped
        // the LATM length prefix.
        return new (std::nothrow) CAACDecoder();
    case AUDIO_TYPE_G711A:
    case AUDIO_TYPE_G711U:
        return new (std::nothrow) CG711Decoder();
    case AUDIO_TYPE_OPUS:
        return new (std::nothrow) COpusDecoder();
    default:
        return nullptr;
    }
}

void CAdecodeService::DeleteDecoder()
{
    delete m_pDecoder;
    // Cleared so that the raw frame handler sees there is no decoder and a second call deletes
    // nothing.
    m_pDecoder = nullptr;
}

void CAdecodeService::EnableAudioDump(bool on)
{
    if (!on) {
        if (m_pDump)
            std::fclose(m_pDump);
        m_pDump = nullptr;
        return;
    }
    // A repeated init request goes on writing to the open file, whose name keeps the earlier
    // session's values.
    if (m_pDump)
        return;
    ::mkdir(kDumpFolder, 0755);
    char name[160];
    // The samples are written without a header, so rate and channel count are kept in the name:
    // session 7 at 8000 Hz mono ends in _8000_1.pcm. The object's address separates services that
    // share a session id.
    std::snprintf(name, sizeof name, "%s/decoded_%d_0x%" PRIXPTR "_%d_%d.pcm", kDumpFolder, m_nSessionID,
                  reinterpret_cast<uintptr_t>(this), m_nSampleRate, m_nChannels);
    // When the file cannot be opened m_pDump stays null, and the raw frame handler then skips the
    // dump.
    m_pDump = std::fopen(name, "wb");
}
