/*
 * Takes the RTP packets of a meeting stream from two queues, gives them play times and passes them
 * down the play chain. A start request leads to a stream request, its answer to the init requests,
 * and the last init answer to the start answer. The idle step drains the queues: audio goes to
 * NetEq or out as frames, video through the splicer and back by OnFrameCallback, both with a
 * detour through the crypto service when there is a crypto session. Each video frame updates the
 * jitter cache, which also delays audio frames outside NetEq.
 */
#include "qvf/plugin/media_source/rtcsrc/rtcsrc_service.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orx/codec/orx_codec/orx_list.h"
#include "orx/configure/orx_configure.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_mask.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/media_source/rtcsrc/rtcsrc_cache.h"
#include "qvf/plugin/media_source/rtcsrc/rtcsrc_rtp.h"
#include "splicer/qvf_queue.h"

namespace {

// A query message is answered with this list, so it must hold the same types as the switch in
// OnOrxServiceMessage; a new case there needs its number here.
const int kHandledTypes[] = {45004, 45010, 45412, 45264, 45418, 45367, 45350, 45460, 45347, 45440, 45416};
const int kPlayControlType = 45367;
const uint32_t kRtcPacketHeader = 8;
const uint32_t kRtpHeader = 12;
const uint32_t kElementHeadroom = 64;
// Both the offset of the encrypted bytes in a spliced buffer and the room asked for in front of
// the decrypted ones. SendVideoFrame writes the frame head into it, hence the size check below.
const uint32_t kVideoDecryptHeadroom = 40;
// Equal to kRtpHeader, so that the 12 header bytes can go in front of the decrypted payload and
// the result reads as a packet again.
const uint32_t kAudioDecryptHeadroom = 12;
const int kCtrlKeyFrame = 1;
const int kCtrlVideoSwitch = 8;
const int kCtrlTranscoding = 11;
const int kFlagNetEq = 0x2000;
const int kFlagDualStream = 0x10000;
const uint32_t kLogPeriodMs = 5000;

static_assert(sizeof(RtcsrcQueueRecord) <= kElementHeadroom, "the queue record fits the element's head");
static_assert(sizeof(CRawVideoFrameHead) <= kVideoDecryptHeadroom, "the frame head fits the decrypt head room");
static_assert(FrameHeadroom<CAudioFrame>() >= sizeof(CAudioFrame), "the audio frame fits its head");

// The signed difference makes a since that lies ahead of now count as not late. OnIdle relies on
// this when a push wakes it before its due tick.
bool Late(uint32_t now, uint32_t since, uint32_t ms) { return TuTickDiff(now, since) > static_cast<int32_t>(ms); }

// The longest the idle step sleeps with nothing to do: a push or a message ends it sooner.
const uint32_t kMaxIdleWaitMs = 1000;

// A queue's push wakes the service's thread (the producer's thread calls it).
void WakeService(void *service) { static_cast<CServiceBase *>(service)->WakeIdle(); }

}  // namespace

// ---------------------------------------------------------------- helpers

RtcsrcAudioChoice RtcsrcChooseAudioPath(uint32_t audioType, uint32_t sampleRate, int payloadType)
{
    // G.711 gets its static RTP payload numbers, 8 for A-law and 0 for mu-law, whatever the stream
    // said; AAC and Opus keep the given one. A rate that fails the test selects the frames path,
    // for example Opus at 24000.
    switch (audioType) {
    case QVF_RTC_AUDIO_AAC:
        return {false, payloadType, ".aac"};
    case QVF_RTC_AUDIO_G711A:
        return {sampleRate == 8000, 8, ".g711a"};
    case QVF_RTC_AUDIO_G711U:
        return {sampleRate == 8000, 0, ".g711u"};
    case QVF_RTC_AUDIO_OPUS:
        return {sampleRate == 16000 || sampleRate == 48000, payloadType, ".opus"};
    default:
        return {false, payloadType, ""};
    }
}

// Room the splicer is told to leave in front of each frame. Neither value is below
// kVideoDecryptHeadroom, so the frame head and the notes for decryption fit without touching frame
// data.
uint32_t RtcsrcMediaHead(uint32_t videoType) { return videoType == 6 ? 88 : 40; }

bool RtcsrcIsMobileUrl(const char *url)
{
    // No URL or no key counts as mobile, a key with another number does not. Reading stops at the
    // first character that is not a digit, so further URL parameters do not matter; an empty value
    // reads as 0 and gives false.
    const char *key = url ? std::strstr(url, "GzrType=") : nullptr;
    if (!key)
        return true;
    return std::strtol(key + std::strlen("GzrType="), nullptr, 10) == 2337;
}

// ---------------------------------------------------------------- life

CRtcsrcService::CRtcsrcService()
    : m_bWaitInitRsp(false), m_bNetEq(true), m_pNetEq(nullptr), m_pTimingInfo(nullptr), m_pSplice(nullptr),
      m_bWaitKeyFrame(true), m_nLastIFrameReqTick(0), m_nTsCache(200), m_nTsMaxCache(1000), m_nDebugFlags(0),
      m_nStatSeconds(1), m_bVideoSent(false), m_nLastVideoRecvTick(0), m_nLastVideoTs(0), m_nMaxAudioLate(0),
      m_nMaxVideoLate(0), m_nAudioRecvLogTick(0), m_nVideoRecvLogTick(0), m_nAudioSendLogTick(0),
      m_nVideoSendLogTick(0), m_nCacheOffset(0), m_nLastResetCache(0), m_nLastStatTick(0), m_nRecvBytes(0),
      m_nTotalKBytes(0), m_clock(0), m_fpAudioDump(nullptr), m_fpVideoDump(nullptr), m_nSizeLength(0),
      m_nIndexLength(0), m_nIndexDeltaLength(0), m_nLastIdleTick(0), m_nLastResetLogTick(0), m_nLastPeriodKbits(0),
      m_bStatPending(false), m_nDropStream(0)
{
    // The clock comes first because the estimator is built on its address; for the same reason the
    // estimator is deleted before the clock.
    m_pClock = new SystemClock();
    m_pJitterEstimator = new VCMJitterEstimator(m_pClock);
    m_pFrameDelay = new FrameDelayMeter();
    m_pAudioQueue = new CQvfQueue();
    m_pAudioQueue->Init(RcRelease);
    m_pVideoQueue = new CQvfQueue();
    m_pVideoQueue->Init(RcRelease);
    // The cast to the base must happen before the pointer becomes void, since WakeService casts it
    // back to CServiceBase; the addresses of an object and its base may differ.
    for (CQvfQueue *queue : {m_pAudioQueue, m_pVideoQueue})
        queue->SetWake(&WakeService, static_cast<CServiceBase *>(this));
    m_streamStat.m_nSessionID = -1;
    m_streamStat.m_nAudioStat = 1;
    m_streamStat.m_nVideoStat = 1;
}

CRtcsrcService::~CRtcsrcService()
{
    // Wakes end first: the RTC service was given these queues, and a push would otherwise call
    // into a service that is being torn down.
    StopQueueWakes();
    ClearQueue();
    m_pAudioQueue->Release();
    m_pVideoQueue->Release();
    m_startPlayReq.m_hWnd.m_ptr = nullptr;
    if (m_pTimingInfo)
        m_pTimingInfo->Release();
    CSpliceFactory::ReleaseSplice(m_pSplice);
    for (FILE *fp : {m_fpAudioDump, m_fpVideoDump})
        if (fp)
            std::fclose(fp);
    delete m_pJitterEstimator;
    delete m_pFrameDelay;
    delete m_pClock;
}

int CRtcsrcService::OnInit()
{
    int rc = CServiceBase::OnInit();
    if (rc != 0)
        return rc;
    m_addrCrypto.SetTaskType(QVF_RTCSRC_CRYPTO_TASK_TYPE);
    m_addrCrypto.SetTaskID(1);
    ORX_LOG_INFO("[%p] CRtcsrcService::OnInit, Type[%d] ID[%d]", static_cast<void *>(this), GetTaskType(),
                 GetTaskID());
    ReadConfigInt("QVF_SOURCE_DROP_STREAM_FLAG", m_nDropStream);
    return 0;
}

int CRtcsrcService::OnExit()
{
    ORX_LOG_INFO("[%p] SessionID[%d] CRtcsrcService::OnExit", static_cast<void *>(this), SessionId());
    StopQueueWakes();
    ClearQueue();
    CQvfStopStreamReq stop;
    stop.m_strUUID = QVF_RTC_UNKNOWN_UUID;
    stop.m_nSessionId = SessionId();
    SendRecord(stop, COrxMsgAddr(0, 0, 0, 0));
    CSpliceFactory::ReleaseSplice(m_pSplice);
    for (FILE **fp : {&m_fpAudioDump, &m_fpVideoDump})
        if (*fp) {
            std::fclose(*fp);
            *fp = nullptr;
        }
    // The audio renderer owns the object, so the pointer is only dropped.
    m_pNetEq = nullptr;
    // Each pointer is set to null after its delete because the destructor deletes it again, and
    // because the video code tests these pointers before use.
    delete m_pJitterEstimator;
    m_pJitterEstimator = nullptr;
    delete m_pFrameDelay;
    m_pFrameDelay = nullptr;
    delete m_pClock;
    m_pClock = nullptr;
    m_startPlayReq.m_hWnd.m_ptr = nullptr;
    return CServiceBase::OnExit();
}

// Without a configuration object value stays as it was, so callers put the default in it first, as
// PrepareSplice does with ignoreDupTs.
int CRtcsrcService::ReadConfigInt(const char *key, int &value)
{
    COrxConfigure *conf = COrxConfigure::LazyInstance();
    return conf ? conf->GetOrxProfileInt(key, value) : -1;
}

template <class T>
int CRtcsrcService::SendRecord(const T &rec, const COrxMsgAddr &dest)
{
    return SendTypedMsg(this, rec, dest);
}

COrxMsgAddr CRtcsrcService::RtcServiceAddr() const
{
    COrxMsgAddr addr;
    addr.SetTaskType(QVF_RTCSRC_RTC_TASK_TYPE);
    addr.SetTaskID(1);
    return addr;
}

// ---------------------------------------------------------------- dispatch

int CRtcsrcService::OnOrxServiceMessage(COrxMsg *msg)
{
    if (!msg)
        return 0;
    if (msg->GetMsgType() == ORX_MSG_TYPE_QUERY) {
        // The query brings a list to fill in, not a record to decode, so it is dealt with before
        // the switch.
        if (auto *list = static_cast<ORX_CODEC::COrxList<int> *>(msg->GetLocalPtr()))
            for (int t : kHandledTypes)
                list->push_back(t);
        return 0;
    }
    const COrxMsgAddr src = msg->GetSrcMsgAddr();
    // The generic lambda picks the OnOrxService overload by the type of the decoded record, so a
    // new message needs an overload as well as a case.
    auto handle = [&](auto &rec) { return OnOrxService(rec, src); };
    switch (msg->GetMsgType()) {
    case CStartPlayReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CStartPlayReq>(msg, handle);
    case CStopPlayReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CStopPlayReq>(msg, handle);
    case CQvfStartStreamRsp::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CQvfStartStreamRsp>(msg, handle);
    case CInitMediaRsp::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CInitMediaRsp>(msg, handle);
    case CQvfStreamNotify::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CQvfStreamNotify>(msg, handle);
    case CEnableBGPlayReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CEnableBGPlayReq>(msg, handle);
    case CAddPlayPreviewReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CAddPlayPreviewReq>(msg, handle);
    case CCmMsgDecryptRsp::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CCmMsgDecryptRsp>(msg, handle);
    case CQvfStreamCtrlReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CQvfStreamCtrlReq>(msg, handle);
    case CResetStreamReq::kMsgType:
        // Accepted without effect: this service is itself a sender of CResetStreamReq, in
        // SendResetStream.
        return QVF_MSG::DecodeOrxMsgAndCall<CResetStreamReq>(msg, [](CResetStreamReq &) { return 0; });
    case kPlayControlType:
        return 0;
    default:
        QVF_MSG::LogUnknownOrxMsg(msg);
        return 0;
    }
}

// ---------------------------------------------------------------- start and stop

int CRtcsrcService::OnOrxService(const CStartPlayReq &req, const COrxMsgAddr &)
{
    // The URL and the UUID go to the log in masked form; any change of the format has to keep
    // that.
    const COrxString url = LogMaskedUrl(req.m_strUrl);
    ORX_LOG_INFO("[%p] SessionID[%d] Decrypt[%d] Recv CStartPlayReq, Server<%s:%d> UUID:%s, NetEq: %d, Nat<%s:%d>, "
                 "Transcoding(%d, %d), Enable(A %d, V %d), dualStream(%d), Url:\n%s",
                 static_cast<void *>(this), req.m_nServiceSessionID, req.m_nDecryptSessionID,
                 req.m_strServerIP.c_str(), req.m_nServerPort, LogMaskedSecret(req.m_strUUID.c_str()),
                 (req.m_nFlags & kFlagNetEq) ? 1 : 0, req.m_strNatIP.c_str(), req.m_nNatPort,
                 req.m_nTranscodingParam1, req.m_nTranscodingParam2, req.m_nAudioEnable, req.m_nVideoEnable,
                 (req.m_nFlags & kFlagDualStream) ? 1 : 0, url.c_str());
    m_startPlayReq = req;
    // NetEq is assumed until the start answer brings codec and rate; RtcsrcChooseAudioPath then
    // confirms or clears it.
    m_bNetEq = true;
    m_bStatPending = false;
    m_streamStat.m_nVideoStat = 0;
    // A start-play answer is owed from here on, so that a failed stream start can give it.
    m_bWaitInitRsp = true;

    CQvfStartStreamReq s;
    s.m_strUUID = req.m_strUUID;
    s.m_nSessionId = req.m_nServiceSessionID;
    s.m_strUrl = req.m_strUrl;
    s.m_strServerIP = req.m_strServerIP;
    s.m_nServerPort = static_cast<uint32_t>(req.m_nServerPort);
    s.m_strNatServerIP = req.m_strNatIP;
    s.m_nNatServerPort = static_cast<uint32_t>(req.m_nNatPort);
    // The RTC service gets the queues by address and pushes packets from its side, while
    // DrainRtpQueue takes them out on this one.
    s.m_pAudioQueue.m_ptr = m_pAudioQueue;
    s.m_pVideoQueue.m_ptr = m_pVideoQueue;
    s.m_nTranscodingWParam = static_cast<uint32_t>(req.m_nTranscodingParam1);
    s.m_nTranscodingLParam = static_cast<uint32_t>(req.m_nTranscodingParam2);
    s.m_nTsType = req.m_nTsType == 1 ? 1 : 0;
    s.m_rtcStreamParams.m_nVideoMaxDelay = 1000;
    // Bit 0 is audio and bit 1 video: both enabled gives 3, video alone 2.
    s.m_nAvMode = (req.m_nAudioEnable ? 1u : 0u) | (req.m_nVideoEnable ? 2u : 0u);
    s.m_nStreamFlags = (req.m_nFlags & kFlagDualStream) ? 1u : 0u;
    s.m_strSubUrl = req.m_strParam1;
    if (SendRecord(s, RtcServiceAddr()) != 0) {
        ORX_LOG_ERROR("[%p] SessionID[%d] Send CQvfStartStreamReq failed", static_cast<void *>(this), SessionId());
        SendStartPlayRsp(-1, "Send CQvfStartStreamReq failed");
    }
    return 0;
}

int CRtcsrcService::OnOrxService(const CStopPlayReq &req, const COrxMsgAddr &)
{
    ORX_LOG_INFO("[%p] SessionID[%d] Recv CStopPlayReq", static_cast<void *>(this), req.m_nServiceSessionID);
    m_lstPendingInit.clear();
    CQvfStopStreamReq stop;
    stop.m_strUUID = QVF_RTC_UNKNOWN_UUID;
    stop.m_nSessionId = req.m_nServiceSessionID;
    SendRecord(stop, COrxMsgAddr(0, 0, 0, 0));
    // The manager gets its answer at once, without waiting for a reply to the stop sent above.
    CStopPlayRsp rsp;
    rsp.m_nServiceSessionID = req.m_nServiceSessionID;
    rsp.m_nBxnSessionID = -1;
    rsp.m_nCode = 0;
    SendRecord(rsp, m_addrChainManager);
    return 0;
}

void CRtcsrcService::OpenDumps()
{
    // Debug dumps only: names carry the session and this object, never the stream URL.
    if ((m_nDebugFlags & RTCSRC_DEBUG_AUDIO_DUMP) && !m_fpAudioDump) {
        const CRtcStreamParams &p = m_startStreamRsp.m_rtcStreamParams;
        char name[256];
        std::snprintf(name, sizeof name, "audio/neteq_undecoded_%d_0x%p_%d_%d%s", SessionId(),
                      static_cast<void *>(this), static_cast<int>(p.m_nAudioSample), static_cast<int>(p.m_nChannel),
                      RtcsrcChooseAudioPath(p.m_nAudioType, p.m_nAudioSample, 0).extension);
        ::mkdir("audio", 0755);
        ORX_LOG_INFO("try open %s", name);
        // A failed open leaves the pointer null; the code that writes tests for that and skips the
        // dump.
        m_fpAudioDump = std::fopen(name, "wb");
    }
    if ((m_nDebugFlags & RTCSRC_DEBUG_VIDEO_DUMP) && !m_fpVideoDump) {
        char name[256];
        std::snprintf(name, sizeof name, "video/rtc_video_%d_0x%p.rtp", SessionId(), static_cast<void *>(this));
        ::mkdir("video", 0755);
        ORX_LOG_INFO("try open %s", name);
        m_fpVideoDump = std::fopen(name, "wb");
    }
}

bool CRtcsrcService::PrepareSplice()
{
    if (m_pSplice)
        return true;
    uint32_t videoType = m_startStreamRsp.m_rtcStreamParams.m_nVideoType;
    m_pSplice = CSpliceFactory::CreateSplice(videoType);
    if (!m_pSplice) {
        ORX_LOG_ERROR("Create video splice failed!!!");
        return false;
    }
    int ignoreDupTs = 1;
    ReadConfigInt("QVF_IGNORE_DUP_TS", ignoreDupTs);
    // Finished frames come back through OnFrameCallback, so handler and media head must be set
    // before the first packet goes in.
    m_pSplice->SetFrameHandler(this);
    m_pSplice->SetPlayPriority(1);
    m_pSplice->SetMaxSpliceCacheCount(2);
    m_pSplice->SetIsMobile(RtcsrcIsMobileUrl(m_startPlayReq.m_strUrl.c_str()));
    m_pSplice->SetIgnoreDupTs(ignoreDupTs != 0);
    m_pSplice->SetMediaHead(RtcsrcMediaHead(videoType));
    return true;
}

int CRtcsrcService::OnOrxService(const CQvfStartStreamRsp &rsp, const COrxMsgAddr &)
{
    const CRtcStreamParams &in = rsp.m_rtcStreamParams;
    ORX_LOG_INFO("[%p] tick %u SessionID[%d] Recv CQvfStartStreamRsp SessionID[%d], ResultCode<%d>, desc %s, "
                 "AudioType<%u>, AudioSample<%u>, Channel<%u> VideoType %u VideoSample %u",
                 static_cast<void *>(this), TuGetTickCount(), SessionId(), static_cast<int>(rsp.m_nSessionId),
                 rsp.m_nResultCode, rsp.m_strResultDescribe.c_str(), in.m_nAudioType, in.m_nAudioSample,
                 in.m_nChannel, in.m_nVideoType, in.m_nVideoSample);
    if (rsp.m_nResultCode != 0) {
        SendStartPlayRsp(-1, "start stream failed");
        return -1;
    }
    m_startStreamRsp = rsp;
    CRtcStreamParams &p = m_startStreamRsp.m_rtcStreamParams;
    // A missing rate is filled in before the path is chosen, because the choice tests it: Opus
    // becomes 16000 and G.711 8000, and both then qualify for NetEq.
    if (p.m_nAudioSample == 0)
        p.m_nAudioSample = p.m_nAudioType == QVF_RTC_AUDIO_OPUS ? 16000 : 8000;
    if (p.m_nVideoSample == 0)
        p.m_nVideoSample = 90000;
    int audioPayload = static_cast<int>(p.m_nAudioPayload);
    if (m_bNetEq) {
        RtcsrcAudioChoice choice = RtcsrcChooseAudioPath(p.m_nAudioType, p.m_nAudioSample, audioPayload);
        if (p.m_nAudioType == QVF_RTC_AUDIO_AAC) {
            // The AU header widths are packed one byte each, with size highest and index delta
            // lowest: 0x0D0303 gives 13, 3 and 3 bits.
            m_nIndexDeltaLength = rsp.m_nAudioParam & 0xFF;
            m_nIndexLength = (rsp.m_nAudioParam >> 8) & 0xFF;
            m_nSizeLength = (rsp.m_nAudioParam >> 16) & 0xFF;
            ORX_LOG_INFO("SessionID[%u] AAC para:%d, SizeLength %u, IndexLength %u, IndexDeltaLength %u",
                         static_cast<unsigned>(SessionId()), static_cast<int>(rsp.m_nAudioParam), m_nSizeLength,
                         m_nIndexLength, m_nIndexDeltaLength);
        }
        // From here on the flag decides whether ProcessAudioPacket inserts packets into NetEq or
        // sends frames, and which rule RtcsrcChoosePlayCache applies.
        m_bNetEq = choice.netEq;
        audioPayload = choice.payloadType;
    }
    ReadConfigInt("QVF_TS_CACHE", m_nTsCache);
    ReadConfigInt("QVF_TS_MAX_CACHE", m_nTsMaxCache);
    ReadConfigInt("QVF_STATISTICS_MEDIAINFO_TIME", m_nStatSeconds);
    int debugSession = tbasic_get_system_property(129);
    // The flags count when the session property is negative, which selects every session, or equal
    // to this session's ID; otherwise they are 0.
    m_nDebugFlags = (debugSession < 0 || debugSession == SessionId())
                        ? static_cast<uint32_t>(tbasic_get_system_property(131))
                        : 0;
    OpenDumps();

    // Set up before PrepareSplice: once there is a splicer, frames can come back, and
    // SendVideoFrame asks this clock for their play ticks.
    m_clock.SetSessionID(SessionId());
    m_clock.SetSample(static_cast<int>(p.m_nAudioSample), static_cast<int>(p.m_nVideoSample));
    m_clock.SetCacheTime(m_nTsCache, m_nTsMaxCache);
    // A repeated start answer gets a fresh object, so the reference to the old one has to be given
    // up first.
    if (m_pTimingInfo)
        m_pTimingInfo->Release();
    m_pTimingInfo = new CSharedTimingInfo(SessionId());

    if (!PrepareSplice()) {
        SendStartPlayRsp(-1, "Create video splice failed");
        return -1;
    }

    uint32_t videoType = p.m_nVideoType;
    // A mismatch of stream type and crypto session is logged and the start goes on. The data paths
    // look at CryptoSession() alone: when it is not 0, they send to the crypto service whatever
    // the type says.
    if (videoType == QVF_RTC_VIDEO_H264_ENCRYPTED && CryptoSession() == 0)
        ORX_LOG_ERROR("SessionID[%d] is ST_H264_ENCRYPTED, but DecryptSessionId is 0", SessionId());
    else if (videoType == QVF_RTC_VIDEO_H264_ENCRYPTED)
        ORX_LOG_INFO("SessionID[%d] is ST_H264_ENCRYPTED, DecryptSessionId is %u", SessionId(), CryptoSession());
    else if (CryptoSession() != 0)
        ORX_LOG_ERROR("SessionID[%d] DecryptSessionId is %u, but is not ST_H264_ENCRYPTED", SessionId(),
                      CryptoSession());

    CInitMediaReq init;
    init.m_nServiceSessionID = SessionId();
    // Frames are decrypted by way of this service before they reach the decoder, so the encrypted
    // type is announced as 1 and not by its own number.
    init.m_nVideoType = videoType == QVF_RTC_VIDEO_H264_ENCRYPTED ? 1 : static_cast<int32_t>(videoType);
    init.m_nAudioType = static_cast<int32_t>(p.m_nAudioType);
    init.m_nVideoSampleRate = static_cast<int32_t>(p.m_nVideoSample);
    init.m_nAudioSampleRate = static_cast<int32_t>(p.m_nAudioSample);
    init.m_nVideoEnable = m_startPlayReq.m_nVideoEnable;
    init.m_nAudioEnable = m_startPlayReq.m_nAudioEnable;
    init.m_bOption3 = m_startPlayReq.m_bOption3;
    init.m_bRtcAudioMix = m_startPlayReq.m_bRtcAudioMix;
    init.m_nFlags = m_startPlayReq.m_nFlags;
    init.m_nChannels = static_cast<int32_t>(p.m_nChannel);
    init.m_nBufferSize = static_cast<int32_t>(p.m_nBitRate);
    init.m_nFrameRate = static_cast<int32_t>(p.m_nFps);
    init.m_hWnd = m_startPlayReq.m_hWnd;
    init.m_nVideoPayloadType = static_cast<int32_t>(p.m_nVideoPayload);
    // The number RtcsrcChooseAudioPath settled on, which for G.711 may differ from the one in the
    // stream parameters.
    init.m_nAudioPayloadType = audioPayload;
    init.m_bParam3 = true;
    init.m_bHasAudio = true;
    init.m_nPassInt = m_startPlayReq.m_nBoxblur;
    init.m_strPassText = m_startPlayReq.m_strAudioOutputDevice;
    // The play's PCM callback first, its user second, as every source passes them.
    init.m_pPass1 = m_startPlayReq.m_pUserData1;
    init.m_pPass2 = m_startPlayReq.m_pUserData2;

    // The list is complete before the first request goes out. Each answer removes its sender, and
    // the start is answered when nothing is left, so every module listed here has to reply.
    m_lstPendingInit.clear();
    m_lstPendingInit.push_back(m_addrVideoDecoder);
    m_lstPendingInit.push_back(m_addrVideoRender);
    m_lstPendingInit.push_back(m_addrAudioDecoder);
    m_lstPendingInit.push_back(m_addrAudioRender);
    bool failed = false;
    for (const COrxMsgAddr &to : m_lstPendingInit) {
        if (SendRecord(init, to) != 0) {
            ORX_LOG_ERROR("[%p] SessionID[%d] Send CInitMediaReq to ServiceType:%d failed", static_cast<void *>(this),
                          SessionId(), to.GetTaskType());
            failed = true;
            break;
        }
    }
    // Armed again because an earlier answer may have used up the flag; without it the failure
    // below would not be sent.
    m_bWaitInitRsp = true;
    if (failed)
        SendStartPlayRsp(-1, "Send CInitMediaReq failed");
    return 0;
}

int CRtcsrcService::OnOrxService(const CInitMediaRsp &rsp, const COrxMsgAddr &src)
{
    if (rsp.m_nServiceSessionID != SessionId())
        return 0;
    if (rsp.m_nResult != 0) {
        switch (src.GetTaskType()) {
        case QVF_RTCSRC_VDECODE_TYPE:
            ORX_LOG_ERROR("SessionID[%d] QVF_VDECODE_SERVICE_TYPE init failed", SessionId());
            break;
        case QVF_RTCSRC_ARENDER_TYPE:
            ORX_LOG_ERROR("SessionID[%d] QVF_RENDER_AUDIO_SERVICE_TYPE init failed", SessionId());
            break;
        case QVF_RTCSRC_VRENDER_TYPE:
            ORX_LOG_ERROR("SessionID[%d] QVF_RENDER_VIDEO_SERVICE_TYPE init failed", SessionId());
            break;
        default:
            break;
        }
    }
    for (auto it = m_lstPendingInit.begin(); it != m_lstPendingInit.end(); ++it) {
        // Matched by the full source address, so a second answer from the same module finds
        // nothing to remove.
        if (*it == src) {
            m_lstPendingInit.erase(it);
            break;
        }
    }
    // The slot is read from the audio renderer's answer alone. Until it has arrived,
    // ProcessAudioPacket updates the lateness figures of a NetEq session and drops the packet.
    if (src.GetTaskType() == QVF_RTCSRC_ARENDER_TYPE)
        m_pNetEq = static_cast<INetEqInterface *>(rsp.m_pReserved.m_ptr);
    if (m_lstPendingInit.empty())
        SendStartPlayRsp(0, "all module return response");
    return 0;
}

void CRtcsrcService::SendStartPlayRsp(int result, const char *description)
{
    // A start can end in several places, by a failure or by the last init answer. The first one
    // clears the flag, so later ones send nothing until it is armed again.
    if (!m_bWaitInitRsp)
        return;
    CStartPlayRsp rsp;
    rsp.m_nServiceSessionID = SessionId();
    rsp.m_nCode = result;
    rsp.m_nEncrypt = CryptoSession() != 0 ? 1 : 0;
    rsp.m_strResult = description;
    SendRecord(rsp, m_addrChainManager);
    m_bWaitInitRsp = false;
}

// ---------------------------------------------------------------- chain and server events

int CRtcsrcService::OnOrxService(const CQvfStreamNotify &notify, const COrxMsgAddr &)
{
    ORX_LOG_INFO("SessionID[%d] recv CQvfStreamNotify, msgid %u", SessionId(), notify.m_nMsgId);
    if (static_cast<int>(notify.m_nSessionId) != SessionId())
        return 0;
    // To the chain manager message 0 looks like the end of play: it gets the same kind of record
    // as after a CStopPlayReq.
    if (notify.m_nMsgId == 0) {
        CStopPlayRsp rsp;
        rsp.m_nServiceSessionID = SessionId();
        rsp.m_nBxnSessionID = -1;
        SendRecord(rsp, m_addrChainManager);
    } else if (notify.m_nMsgId == 1) {
        m_clock.Reset();
        // With video off, a frame begun in the splicer may never be completed, and later frames
        // may refer to pictures that did not come. The buffer is therefore emptied and a key frame
        // is needed to go on.
        if (notify.m_wParam == 0 && m_pSplice) {
            m_pSplice->ClearSpliceBuff();
            m_pSplice->SetPlayPriority(1);
            m_bWaitKeyFrame = true;
        }
        m_streamStat.m_nSessionID = static_cast<int32_t>(notify.m_nSessionId);
        m_streamStat.m_nAudioStat = notify.m_lParam;
        // The decoder hears that video is on only once a key frame is there. A change to 1 goes
        // out as 0 with m_bStatPending set, and OnFrameCallback sends the 1 later. If the key
        // frame came first, the state is already 1 and goes out as it is.
        if (m_streamStat.m_nVideoStat != notify.m_wParam) {
            m_streamStat.m_nVideoStat = 0;
            if (notify.m_wParam == 1)
                m_bStatPending = true;
        }
        SendRecord(m_streamStat, m_addrVideoDecoder);
    }
    return 0;
}

int CRtcsrcService::OnOrxService(const CQvfStreamCtrlReq &req, const COrxMsgAddr &)
{
    if (req.m_nCtrlId != kCtrlTranscoding)
        return 0;
    ORX_LOG_INFO("[%p] SessionID[%d] Recv CSetTranscodingCtrlParam, wparam:%d, lparam:%d", static_cast<void *>(this),
                 SessionId(), req.m_wParam, req.m_lParam);
    SendRecord(req, RtcServiceAddr());
    m_startPlayReq.m_nTranscodingParam1 = req.m_wParam;
    m_startPlayReq.m_nTranscodingParam2 = req.m_lParam;
    return 0;
}

int CRtcsrcService::OnOrxService(const CEnableBGPlayReq &req, const COrxMsgAddr &)
{
    CQvfStreamCtrlReq ctrl;
    ctrl.m_strUUID = QVF_RTC_UNKNOWN_UUID;
    ctrl.m_nSessionId = req.m_nServiceSessionID;
    ctrl.m_nCtrlId = kCtrlVideoSwitch;
    ctrl.m_wParam = 1;
    // The switch follows the window handle: 1 when the request brings one, 0 when it does not.
    ctrl.m_lParam = req.m_hWnd.m_ptr ? 1 : 0;
    SendRecord(ctrl, RtcServiceAddr());
    // While this is 0, TakeVideoElement drops each video packet before the splicer sees it.
    m_startPlayReq.m_nVideoEnable = req.m_bEnableBGPlay ? 0 : 1;
    m_startPlayReq.m_hWnd = req.m_hWnd;
    return 0;
}

int CRtcsrcService::OnOrxService(const CAddPlayPreviewReq &req, const COrxMsgAddr &)
{
    // Acts only while video is off, so a preview added to a running picture sends nothing. Setting
    // m_nVideoEnable also lets TakeVideoElement pass packets again.
    if (req.m_nParam != 0 && m_startPlayReq.m_nVideoEnable == 0) {
        CQvfStreamCtrlReq ctrl;
        ctrl.m_strUUID = QVF_RTC_UNKNOWN_UUID;
        ctrl.m_nSessionId = SessionId();
        ctrl.m_nCtrlId = kCtrlVideoSwitch;
        ctrl.m_wParam = 1;
        ctrl.m_lParam = req.m_nParam;
        SendRecord(ctrl, RtcServiceAddr());
        m_startPlayReq.m_nVideoEnable = req.m_nParam;
    }
    return 0;
}

// ---------------------------------------------------------------- the idle step

// The queues wake the thread on every push, so the step sleeps until a push, a message or the
// next media-information report, never polling the queues.
void CRtcsrcService::OnIdle()
{
    if (IsStopping())
        return;
    uint32_t now = TuGetTickCount();
    // m_nLastIdleTick holds the tick at which this step was due, not that of its last run. 0 means
    // it has not run yet; an early wake gives a negative difference and no warning.
    if (m_nLastIdleTick != 0 && Late(now, m_nLastIdleTick, 100))
        ORX_LOG_WARNING("SessionID[%d] OnIdle came %u ms after it was due", SessionId(), now - m_nLastIdleTick);
    DrainOnce();
    now = TuGetTickCount();
    uint32_t wait = GetWaitAfterIdle();
    if (m_nStatSeconds > 0) {
        // The sleep ends at the next report at the latest. With a period of 1 s and 300 ms gone it
        // is 700 ms; with 5 s the remaining 4700 are cut to 1000. An overdue report gives 0.
        int64_t untilStat = int64_t{m_nStatSeconds} * 1000 - (now - m_nLastStatTick);
        wait = static_cast<uint32_t>(std::max<int64_t>(0, std::min<int64_t>(untilStat, kMaxIdleWaitMs)));
        WaitAfterIdle(wait);
    }
    // Due again by then; a wake that comes later than that by 100 ms is worth a warning.
    m_nLastIdleTick = now + wait;
}

void CRtcsrcService::StopQueueWakes()
{
    for (CQvfQueue *queue : {m_pAudioQueue, m_pVideoQueue})
        queue->SetWake(nullptr, nullptr);
}

void CRtcsrcService::DrainOnce()
{
    uint32_t now = TuGetTickCount();
    DrainRtpQueue(m_pAudioQueue, now);
    DrainRtpQueue(m_pVideoQueue, now);
    // Unsigned subtraction keeps the elapsed time right when the tick wraps. The report comes
    // after the drain, so it includes the bytes just taken.
    if (now - m_nLastStatTick >= static_cast<uint32_t>(m_nStatSeconds) * 1000u) {
        QueryMediaInfo();
        m_nLastStatTick = now;
    }
}

void CRtcsrcService::ClearQueue()
{
    void *element = nullptr;
    // Each element left behind still holds the reference that a drain would have released.
    for (CQvfQueue *queue : {m_pAudioQueue, m_pVideoQueue})
        while (queue && queue->TryDequeue(element))
            RcRelease(element);
}

void CRtcsrcService::DrainRtpQueue(CQvfQueue *queue, uint32_t now)
{
    void *element = nullptr;
    while (queue->TryDequeue(element)) {
        uint8_t *block = static_cast<uint8_t *>(element);
        // The queue is emptied in drop mode too, or its blocks would pile up; their bytes are not
        // counted.
        if (m_nDropStream == 1) {
            RcRelease(block);
            continue;
        }
        RtcsrcQueueRecord rec;
        // The copy stays readable after the block is released, but rec.packet may be used only
        // while the block is held.
        std::memcpy(&rec, block, sizeof rec);
        m_nRecvBytes += rec.size;
        // The RTC service checked the packet; a record too short for an RTP header is dropped.
        if (!rec.packet || rec.size < kRtcPacketHeader + kRtpHeader) {
            RcRelease(block);
            continue;
        }
        if (rec.type == QVF_RTCSRC_PKT_AUDIO) {
            // Audio takes the block over, since a decrypt request needs it beyond this call. Video
            // is done with it on return, so its release stays here.
            TakeAudioElement(block, rec);
        } else if (rec.type == QVF_RTCSRC_PKT_VIDEO) {
            TakeVideoElement(rec, now);
            RcRelease(block);
        } else {
            RcRelease(block);
        }
    }
    // Set after the inserts, so that the queue carries the newest sequence number NetEq took.
    if (queue == m_pAudioQueue && m_pNetEq)
        queue->SetValue(m_pNetEq->GetLastSequenceNumber());
}

void CRtcsrcService::TakeAudioElement(uint8_t *element, const RtcsrcQueueRecord &rec)
{
    const uint8_t *rtp = rec.packet + kRtcPacketHeader;
    uint32_t rtpLen = rec.size - kRtcPacketHeader;
    RtcsrcRtpInfo info;
    RtcsrcReadRtp(rtp, rtpLen, info);  // fixed fields only; the length is checked where used
    if (CryptoSession() == 0) {
        ProcessAudioPacket(rtp, rtpLen, rec.tick, info.timestamp, info.seq);
        RcRelease(element);
        return;
    }
    // Head room for the RTP header in both audio paths: the frame path reads a header too.
    CCmMsgDecryptReq req;
    req.m_nDataKind = QVF_CRYPTO_DATA_AUDIO;
    // The element travels with the request because the answer needs its record and RTP header
    // again. A request that was sent hands it over; after a failed send it is released here.
    req.m_pUserData.m_ptr = element;
    req.m_pfnRelease.m_ptr = reinterpret_cast<void *>(&RcRelease);
    req.m_nHeadRoom = kAudioDecryptHeadroom;
    // Decryption starts behind the fixed 12-byte header. DrainRtpQueue passes on no record below 8
    // + 12 bytes, so the length is at least 0 and cannot wrap.
    req.m_pData.m_ptr = const_cast<uint8_t *>(rtp + kRtpHeader);
    req.m_nDataLen = rtpLen - kRtpHeader;
    req.m_nCryptoSessionID = CryptoSession();
    if (SendRecord(req, m_addrCrypto) != 0)
        RcRelease(element);
}

void CRtcsrcService::TakeVideoElement(const RtcsrcQueueRecord &rec, uint32_t now)
{
    if (m_startPlayReq.m_nVideoEnable == 0)
        return;
    const uint8_t *rtp = rec.packet + kRtcPacketHeader;
    uint32_t rtpLen = rec.size - kRtcPacketHeader;
    RtcsrcRtpInfo info;
    RtcsrcReadRtp(rtp, rtpLen, info);
    if ((m_nDebugFlags & RTCSRC_DEBUG_RECV_LOG) || Late(now, m_nVideoRecvLogTick, kLogPeriodMs)) {
        ORX_LOG_INFO("NowTick[%u] SessionID[%d] Receive video Packet, RecvTick[%u] delay[%d], TimeStamp[%u] SeqNo[%u] "
                     "Mark[%d] Len[%u]",
                     now, SessionId(), rec.tick, TuTickDiff(now, rec.tick), info.timestamp, info.seq,
                     info.marker ? 1 : 0, rtpLen);
        m_nVideoRecvLogTick = now;
    }
    if (m_fpVideoDump) {
        // Written byte by byte, lowest first, so the dump does not depend on the machine's byte
        // order: 300 becomes 2C 01 00 00.
        uint8_t len[4] = {static_cast<uint8_t>(rtpLen), static_cast<uint8_t>(rtpLen >> 8),
                          static_cast<uint8_t>(rtpLen >> 16), static_cast<uint8_t>(rtpLen >> 24)};
        std::fwrite(len, 1, 4, m_fpVideoDump);
        std::fwrite(rtp, 1, rtpLen, m_fpVideoDump);
    }
    // The delay meter starts at the first video packet, so the time spent waiting for the stream
    // does not count as delay of its first frame.
    if (m_nLastVideoRecvTick == 0 && m_pFrameDelay && m_pClock)
        m_pFrameDelay->ResetDelay(m_pClock->NowMillis());
    if (m_pSplice)
        m_pSplice->Recive(rtp, rtpLen);
    // A sample is taken at a packet with a new time stamp, or when a frame has gone out since the
    // flag was last cleared. Packets in the middle of a large frame add none, so its size does not
    // give it more weight in the round-trip filter.
    if ((info.timestamp != m_nLastVideoTs || m_bVideoSent) && m_pJitterEstimator)
        m_pJitterEstimator->AddRttSample(rec.rttMs);
    m_bVideoSent = false;
    // 0 means no video yet, so a real tick of 0 is stored as 1; otherwise the delay meter would be
    // reset a second time.
    m_nLastVideoRecvTick = now ? now : 1;
    m_nLastVideoTs = info.timestamp;
}

void CRtcsrcService::QueryMediaInfo()
{
    // Whole kilobytes, the rest is dropped: 153600 bytes give 150 and thus 1200 kbit. With the
    // default period of 1 s that is the rate at which RtcsrcChoosePlayCache stops scaling the
    // estimate down.
    uint32_t kbytes = static_cast<uint32_t>(m_nRecvBytes * (1.0f / 1024.0f));
    m_nTotalKBytes += kbytes;
    m_nLastPeriodKbits = kbytes * 8;
    m_nRecvBytes = 0;
    const CRtcStreamParams &p = m_startStreamRsp.m_rtcStreamParams;
    CGetMediaInfoRsp info;
    info.m_nServiceSessionID = SessionId();
    info.m_nBitRate = kbytes * 8;
    if (m_pSplice) {
        info.m_nLostPacketNum = m_pSplice->GetLostPacketNum();
        info.m_fLostPacketRate = m_pSplice->CalculateLost();
    }
    if (p.m_nAudioType == QVF_RTC_AUDIO_OPUS)
        info.m_strAudioType = "OPUS";
    else if (p.m_nAudioType == QVF_RTC_AUDIO_G711A)
        info.m_strAudioType = "G711A";
    info.m_nVSample = p.m_nVideoSample;
    info.m_nASample = p.m_nAudioSample;
    info.m_nChannels = p.m_nChannel;
    info.m_fTotalFlow = static_cast<float>(m_nTotalKBytes) / 1024.0f;
    info.m_nCacheTime = static_cast<uint32_t>(m_nLastResetCache);
    info.m_nAudioLateTime = m_nMaxAudioLate;
    info.m_nVideoLateTime = m_nMaxVideoLate;
    // Cleared with each report, so the next one shows the worst lateness of its own period.
    m_nMaxAudioLate = 0;
    m_nMaxVideoLate = 0;
    SendRecord(info, m_addrVideoDecoder);
    SendRecord(info, m_addrAudioRender);
}

// ---------------------------------------------------------------- video

void CRtcsrcService::RequestKeyFrame(uint32_t now)
{
    CQvfStreamCtrlReq ctrl;
    ctrl.m_strUUID = QVF_RTC_UNKNOWN_UUID;
    ctrl.m_nSessionId = SessionId();
    ctrl.m_nCtrlId = kCtrlKeyFrame;
    ctrl.m_wParam = static_cast<int32_t>(now);
    ctrl.m_lParam = 0;
    SendRecord(ctrl, RtcServiceAddr());
    // 0 is the mark for no request outstanding; the low bit is set so that a stored tick can never
    // look like it.
    m_nLastIFrameReqTick = now | 1;
    ORX_LOG_WARNING("SessionID[%d] Request for I Frame, @tick[%u]", SessionId(), now);
}

// The buffer belongs to this method from the call on. It is freed when the frame is dropped,
// handed on by SendVideoFrame, or kept alive as the user pointer of a decrypt request.
int CRtcsrcService::OnFrameCallback(uint32_t timestamp, unsigned char *data, uint32_t length, uint32_t kind)
{
    uint32_t now = TuGetTickCount();
    bool key = kind == 1 || kind == 2;
    // Other frames depend on pictures the decoder does not have, so they are dropped until a key
    // frame (kind 1 or 2) arrives.
    if (m_bWaitKeyFrame) {
        if (!key) {
            // A tick of 0 means that nothing was requested in this wait, so the first dropped
            // frame asks at once.
            if (m_nLastIFrameReqTick == 0 || now - m_nLastIFrameReqTick >= 1000)
                RequestKeyFrame(now);
            ORX_LOG_WARNING("SessionID[%d] waiting for key frame, drop TimeStamp[%u], @tick[%u]", SessionId(),
                            timestamp, now);
            ACE_OS::free(data);
            return 0;
        }
        m_bWaitKeyFrame = false;
        // Back to 0, so that the next wait for a key frame asks again without delay.
        m_nLastIFrameReqTick = 0;
        m_streamStat.m_nVideoStat = 1;
        if (m_bStatPending) {
            m_bStatPending = false;
            SendRecord(m_streamStat, m_addrVideoDecoder);
        }
    }
    if (tbasic_get_system_property(134) > 0)
        tbaisc_printf(TBASIC_TRACE_LEVEL, "Video FrameTs<%d>, Delay:%d @ %d", static_cast<int>(timestamp / 90),
                      static_cast<int>(now - timestamp / 90), static_cast<int>(now));
    if (CryptoSession() == 0) {
        SendVideoFrame(data, static_cast<int>(length), timestamp, kind, false);
        return 0;
    }
    if (length < 18) {
        ORX_LOG_ERROR("SessionID[%d] OnFrameCallback size %u, TimeStamp %u", SessionId(), length, timestamp);
        tbaisc_printf(TBASIC_TRACE_LEVEL, "SessionID[%d] OnFrameCallback size %u, TimeStamp %u", SessionId(), length,
                      timestamp);
    }
    // The answer is matched to its frame through the user pointer, so time stamp, kind and send
    // tick are kept in the head room, where 12 of the 40 bytes are enough. The tick serves the
    // warning about slow decryption.
    uint32_t words[3] = {timestamp, kind, now};
    std::memcpy(data, words, sizeof words);
    CCmMsgDecryptReq req;
    req.m_nDataKind = QVF_CRYPTO_DATA_VIDEO;
    req.m_pUserData.m_ptr = data;
    // The release function has to match the buffer: spliced frames are freed with ACE_OS::free,
    // queue elements with RcRelease.
    req.m_pfnRelease.m_ptr = reinterpret_cast<void *>(&ACE_OS::free);
    req.m_nHeadRoom = kVideoDecryptHeadroom;
    req.m_pData.m_ptr = data + kVideoDecryptHeadroom;
    req.m_nDataLen = length;
    req.m_nCryptoSessionID = CryptoSession();
    if (SendRecord(req, m_addrCrypto) != 0)
        ACE_OS::free(data);
    return 0;
}

int CRtcsrcService::OnOrxService(const CCmMsgDecryptRsp &rsp, const COrxMsgAddr &)
{
    uint32_t now = TuGetTickCount();
    if (rsp.m_nDataKind == QVF_CRYPTO_DATA_VIDEO) {
        auto *frame = static_cast<unsigned char *>(rsp.m_pUserData.m_ptr);
        // Without the user pointer time stamp and kind are unknown, so a decrypted block cannot be
        // played and is released.
        if (!frame) {
            if (rsp.m_pData.m_ptr)
                RcRelease(rsp.m_pData.m_ptr);
            return 0;
        }
        uint32_t words[3];
        std::memcpy(words, frame, sizeof words);
        if (now - words[2] > 200)
            ORX_LOG_WARNING("SessionID[%d] TimeStamp %u decrypt cost too much time %u ms", SessionId(), words[0],
                            now - words[2]);
        // The decrypted bytes come in a block of their own, which SendVideoFrame takes over. The
        // spliced frame was needed for its notes only and is freed with or without a result.
        if (rsp.m_pData.m_ptr)
            SendVideoFrame(static_cast<unsigned char *>(rsp.m_pData.m_ptr), static_cast<int>(rsp.m_nDataLen),
                           words[0], words[1], true);
        ACE_OS::free(frame);
    } else if (rsp.m_nDataKind == QVF_CRYPTO_DATA_AUDIO) {
        auto *element = static_cast<uint8_t *>(rsp.m_pUserData.m_ptr);
        if (!element) {
            if (rsp.m_pData.m_ptr)
                RcRelease(rsp.m_pData.m_ptr);
            return 0;
        }
        RtcsrcQueueRecord rec;
        std::memcpy(&rec, element, sizeof rec);
        const uint8_t *rtp = rec.packet + kRtcPacketHeader;
        RtcsrcRtpInfo info;
        RtcsrcReadRtp(rtp, rec.size - kRtcPacketHeader, info);
        if (auto *block = static_cast<uint8_t *>(rsp.m_pData.m_ptr)) {
            // The decrypted payload lies behind the head room; the RTP header goes back in front.
            std::memcpy(block, rtp, kRtpHeader);
            // m_nDataLen counts the decrypted payload alone: 160 bytes make a packet of 172. Tick,
            // time stamp and sequence number come from the element, which is therefore released
            // last.
            ProcessAudioPacket(block, rsp.m_nDataLen + kRtpHeader, rec.tick, info.timestamp, info.seq);
            RcRelease(block);
        }
        RcRelease(element);
    } else if (rsp.m_pData.m_ptr) {
        RcRelease(rsp.m_pData.m_ptr);
    }
    return 0;
}

int CRtcsrcService::JitterEstimateMs(uint32_t timestamp, uint32_t length)
{
    if (!m_pFrameDelay || !m_pJitterEstimator || !m_pClock)
        return 0;
    int64_t delay = 0;
    // A reordered frame has no usable delay and adds no sample; the estimate then rests on the
    // earlier ones.
    if (m_pFrameDelay->ComputeDelay(timestamp, m_pClock->NowMillis(), delay))
        m_pJitterEstimator->AddFrameSample(delay, length);
    else
        tbaisc_printf(TBASIC_TRACE_LEVEL, "reordered");
    return m_pJitterEstimator->EstimateMs(0.0);
}

void CRtcsrcService::SendResetStream(int cache, uint32_t timestamp, uint32_t now)
{
    CResetStreamReq reset;
    reset.m_nServiceSessionID = SessionId();
    reset.m_nCacheTime = static_cast<uint32_t>(cache);
    reset.m_nNewCacheTime = 0;
    reset.m_nCacheStartPts = 0;
    reset.m_nRefTimeStamp = timestamp;
    // Together with the time stamp this says when the frame plays: at tick 50000 with a cache of
    // 300 it is 50300.
    reset.m_nRefPts = now + static_cast<uint32_t>(cache);
    reset.m_bFlag1 = true;
    reset.m_bFlag2 = m_bNetEq;
    SendRecord(reset, m_addrAudioRender);
    // Kept as the base for the next choice, which announces only a move of 50 ms or more, and for
    // the cache time in the media report.
    m_nLastResetCache = cache;
}

int CRtcsrcService::PlayCache(int estimate, uint32_t timestamp, uint32_t now)
{
    RtcsrcCacheInputs in;
    in.netEq = m_bNetEq;
    in.initCache = m_clock.GetInitCacheTime();
    in.maxCache = m_clock.GetMaxCacheTime();
    in.clockCache = m_clock.GetCacheTime();
    in.tsMaxCache = m_nTsMaxCache;
    in.lastPeriodKbits = m_nLastPeriodKbits;
    in.lastResetCache = m_nLastResetCache;
    RtcsrcCacheChoice choice = RtcsrcChoosePlayCache(estimate, in);
    // The caller uses the value for its frame either way; only a large enough move is told to the
    // audio renderer.
    if (!choice.announce)
        return choice.cache;
    SendResetStream(choice.cache, timestamp, now);
    if (!m_bNetEq) {
        if (m_nDebugFlags & RTCSRC_DEBUG_CACHE_LOG)
            ORX_LOG_INFO("SessionID[%d] ts send CResetStreamReq cache %d", SessionId(), choice.cache);
    } else if ((m_nDebugFlags & RTCSRC_DEBUG_CACHE_LOG) || Late(now, m_nLastResetLogTick, 2000)) {
        ORX_LOG_INFO("SessionID[%d] ts send CResetStreamReq cache %d", SessionId(), choice.cache);
        m_nLastResetLogTick = now;
    }
    return choice.cache;
}

void CRtcsrcService::SendVideoFrame(unsigned char *buffer, int length, uint32_t timestamp, uint32_t kind,
                                    bool fromCrypto)
{
    uint32_t now = TuGetTickCount();
    uint64_t ts64 = timestamp;
    // Called even when the audio reference replaces pts below, because GetVideoPlayTick works from
    // the 64-bit time stamp this call is given to fill in, and the lateness is read right after
    // it.
    uint32_t pts = m_clock.GetVideoPTS(timestamp, now, &ts64);
    m_nMaxVideoLate = std::max(m_nMaxVideoLate, m_clock.GetVideoTimeInfo().nAbsoluteLate);
    bool useJitter = true;
    uint32_t refValue = 0, refTick = 0;
    // In a NetEq session the picture follows the audio reference. It has to be set and less than
    // 2000 ms away from now; with a missing or stale one the clock's tick plus the jitter cache is
    // used.
    if (m_bNetEq && m_pTimingInfo && m_clock.IsRtcStream() && m_pTimingInfo->GetAudioReference(refValue, refTick) &&
        refTick != 0 && std::abs(TuTickDiff(now, refTick)) < 2000) {
        useJitter = false;
        pts = m_clock.GetVideoPlayTick(ts64, refValue, refTick, now);
    }
    int cache = 0;
    int estimate = 0;
    if (m_pFrameDelay && m_pJitterEstimator) {
        // Also done when the audio reference gives the play tick, so the filter sees each frame
        // and the audio renderer still hears of cache changes.
        estimate = JitterEstimateMs(timestamp, static_cast<uint32_t>(length));
        cache = PlayCache(estimate, timestamp, now);
        m_nCacheOffset = cache;
    }
    // A tick from the audio reference is already a play time; the cache on top would put the
    // picture behind the sound.
    if (useJitter)
        pts += static_cast<uint32_t>(m_nCacheOffset);
    // The cap keeps an odd time stamp from holding a picture back for long: with now 50000 and a
    // maximum of 1000, a pts of 51300 becomes 51000.
    if (TuTickDiff(pts, now + static_cast<uint32_t>(m_nTsMaxCache)) > 0) {
        tbaisc_printf(TBASIC_TRACE_LEVEL, "SessionID[%u] video cache > max, maybe error, TimeStamp[%u] tick[%u], pts[%u]",
                      static_cast<unsigned>(SessionId()), timestamp, now, pts);
        pts = now + static_cast<uint32_t>(m_nTsMaxCache);
    }
    StreamTimeInfo vinfo = m_clock.GetVideoTimeInfo();
    if ((m_nDebugFlags & RTCSRC_DEBUG_SEND_LOG) || Late(now, m_nVideoSendLogTick, kLogPeriodMs) ||
        (vinfo.nLate > 200 && Late(now, m_nVideoSendLogTick, 300))) {
        ORX_LOG_INFO("[%p] SessionID[%d], TSVideo==>SendVideoData NowTick[%u] nVideoPts[%u] cache[%d] FrameType[%u] "
                     "TimeStamp[%u] V AbsoluteLate[%d] TimeStamp64[%" PRIu64 "] Size[%u] Estimate[%d] UseJitter[%d]",
                     static_cast<void *>(this), SessionId(), now, pts, TuTickDiff(pts, now), kind, timestamp,
                     vinfo.nAbsoluteLate, ts64, static_cast<unsigned>(length), cache, useJitter ? 1 : 0);
        m_nVideoSendLogTick = now;
    }
    CRawVideoFrameHead *head = CRawVideoFrameHead::Of(buffer);
    head->nSize = static_cast<uint32_t>(length);
    head->nReserved4 = 0;
    head->nFrameType = kind;
    head->ullTimeStamp = timestamp;
    head->nReserved24 = 0;
    head->nPts = pts;
    // Records where the buffer came from, as decrypted blocks are reference-counted and spliced
    // ones are freed. It must be written before the send, because both the receiver and the
    // release below have only the buffer to go by.
    head->nReleaseKind = fromCrypto ? CRawVideoFrameHead::RELEASE_RC : CRawVideoFrameHead::RELEASE_FREE;
    CRawVideoFrameMsg msg;
    msg.m_nServiceSessionID = SessionId();
    msg.m_pFrame.m_ptr = buffer;
    // A sent frame belongs to the receiver, so buffer must not be touched after this; a failed
    // send leaves the release here.
    if (SendRecord(msg, m_addrVideoDecoder) != 0) {
        ORX_LOG_ERROR("[%p] SessionID[%d] Send CRawVideoFrameMsg to video Decoder failed", static_cast<void *>(this),
                      SessionId());
        ReleaseRawVideoFrame(buffer);
    }
    m_bVideoSent = true;
    // A stream not marked as RTC that is more than 2000 ms off in either direction starts its
    // clock anew. This follows the send, so the current frame keeps the times worked out above.
    if (!m_clock.IsRtcStream() && std::abs(m_clock.GetVideoTimeInfo().nAbsoluteLate) > 2000) {
        ORX_LOG_INFO("call reset, IsRtcStream false");
        m_clock.Reset();
    }
}

// ---------------------------------------------------------------- audio

void CRtcsrcService::ProcessAudioPacket(const uint8_t *packet, uint32_t length, uint32_t recvTick, uint32_t timestamp,
                                        uint16_t seq)
{
    uint32_t now = TuGetTickCount();
    RtcsrcRtpInfo info;
    // Success also means that the header fits the packet, so the payload length below cannot wrap.
    if (!RtcsrcReadRtp(packet, length, info))
        return;
    uint32_t payloadLen = length - info.headerLength;
    const uint8_t *payload = packet + info.headerLength;
    if (m_fpAudioDump) {
        uint32_t words[2] = {info.headerLength, payloadLen};  // little-endian on every target
        std::fwrite(words, 1, sizeof words, m_fpAudioDump);
        std::fwrite(packet, 1, length, m_fpAudioDump);
    }
    if (m_bNetEq) {
        uint64_t ts64 = timestamp;
        // The returned play tick is not used, as the packet goes to NetEq without one; the call is
        // made for the lateness read next.
        m_clock.GetAudioPTS(timestamp, now, &ts64);
        int absLate = m_clock.GetAudioTimeInfo().nAbsoluteLate;
        if ((m_nDebugFlags & RTCSRC_DEBUG_RECV_LOG) || Late(now, m_nAudioRecvLogTick, kLogPeriodMs)) {
            ORX_LOG_INFO("NowTick[%u] SessionID[%d] Receive audio Packet, RecvTick[%u] delay[%d] TimeStamp[%u] "
                         "SeqNo[%u] Len[%u] Late[%d]",
                         now, SessionId(), recvTick, TuTickDiff(now, recvTick), timestamp, seq, payloadLen, absLate);
            m_nAudioRecvLogTick = now;
        }
        m_nMaxAudioLate = std::max(m_nMaxAudioLate, absLate);
        if (m_pNetEq) {
            RtcsrcNetEqHeader header;
            header.marker = info.marker;
            header.payloadType = info.payloadType;
            header.sequenceNumber = info.seq;
            header.timestamp = info.timestamp;
            header.paddingLength = info.padding ? 1 : 0;
            header.headerLength = info.headerLength;
            // A packet without payload is inserted too, with null as the interface asks, so NetEq
            // still gets its sequence number and time stamp.
            int rc = m_pNetEq->InsertPacket(header, payloadLen ? payload : nullptr, payloadLen);
            if (rc != 0)
                ORX_LOG_INFO("NetEq InsertPacket Failed, result<%d>, TimeStamp[%u], CurrentTick[%u]", rc, timestamp,
                             now);
        }
        return;
    }
    if (m_startStreamRsp.m_rtcStreamParams.m_nAudioType != QVF_RTC_AUDIO_AAC) {
        // Without AU headers to take off, the whole payload is one frame.
        SendAudioFrame(payload, static_cast<int>(payloadLen), timestamp);
        return;
    }
    // With a width missing the AU headers cannot be read, and the splitter needs non-zero widths
    // for its division. The 4 bytes left out are what the 2-byte section length and a single
    // 16-bit AU header take, so the rest goes out as one AU.
    if (m_nSizeLength == 0 || m_nIndexLength == 0 || m_nIndexDeltaLength == 0) {
        if (payloadLen >= 4)
            SendAudioFrame(payload + 4, static_cast<int>(payloadLen - 4), timestamp);
        return;
    }
    std::vector<RtcsrcAuSpan> aus;
    switch (RtcsrcSplitAacAus(payload, payloadLen, m_nSizeLength, m_nIndexLength, m_nIndexDeltaLength, aus)) {
    case RTCSRC_AU_SECTION_TOO_LONG:
        ORX_LOG_ERROR("[%p] SessionID[%d] AU-header section longer than the payload %u, m_nSizeLength %u, "
                      "m_nIndexLength %u, Error",
                      static_cast<void *>(this), static_cast<int>(m_startStreamRsp.m_nSessionId), payloadLen,
                      m_nSizeLength, m_nIndexLength);
        return;
    case RTCSRC_AU_NO_HEADERS:
        ORX_LOG_ERROR("[%p] SessionID[%d] fNumAUHeaders <= 0, m_nSizeLength %u, m_nIndexLength %u, "
                      "m_nIndexDeltaLength %u, Error",
                      static_cast<void *>(this), static_cast<int>(m_startStreamRsp.m_nSessionId), m_nSizeLength,
                      m_nIndexLength, m_nIndexDeltaLength);
        return;
    case RTCSRC_AU_OK:
        break;
    }
    // The splitter left out AUs that do not fit, so each span lies inside the payload; an empty
    // list sends nothing.
    for (const RtcsrcAuSpan &au : aus)
        SendAudioFrame(payload + au.offset, static_cast<int>(au.size), timestamp);
}

void CRtcsrcService::SendAudioFrame(const uint8_t *data, int length, uint32_t timestamp)
{
    if (length < 0)
        return;
    uint32_t now = TuGetTickCount();
    uint64_t ts64 = timestamp;
    uint32_t pts = m_clock.GetAudioPTS(timestamp, now, &ts64);
    StreamTimeInfo ainfo = m_clock.GetAudioTimeInfo();
    if ((m_nDebugFlags & RTCSRC_DEBUG_SEND_LOG) || Late(now, m_nAudioSendLogTick, kLogPeriodMs) ||
        (ainfo.nLate > 200 && Late(now, m_nAudioSendLogTick, 300))) {
        ORX_LOG_INFO("[%p] SessionID[%d], TSAudio==>SendAudioData NowTick[%u] m_nAudioPts[%u+%d] TimeStamp[%u] A "
                     "AbsoluteLate[%d] TimeStamp64[%" PRIu64 "]",
                     static_cast<void *>(this), SessionId(), now, pts, m_nCacheOffset, timestamp, ainfo.nAbsoluteLate,
                     ts64);
        m_nAudioSendLogTick = now;
    }
    size_t head = FrameHeadroom<CAudioFrame>();
    // Rounded up to a multiple of 64: 100 bytes take 128, 128 stay as they are and 0 takes none.
    size_t rounded = (static_cast<size_t>(length) + 63) / 64 * 64;
    void *block = RcAllocWithContext(nullptr, head + rounded);
    if (!block)
        return;
    // Frame object and payload share one block, the object in front and the data behind the head,
    // so m_pData is valid only as long as the frame is.
    CAudioFrame *frame = ConstructFrameInBlock<CAudioFrame>(block);
    frame->m_pData = static_cast<uint8_t *>(block) + head;
    frame->m_nDataLen = static_cast<uint32_t>(length);
    if (length)
        std::memcpy(frame->m_pData, data, static_cast<size_t>(length));
    frame->m_ullTimeStamp = timestamp;
    // The cache of the latest video frame is added, so sound sent as frames waits as long as the
    // picture does. It is 0 until a video frame has set it.
    frame->m_nPts = static_cast<uint32_t>(m_nCacheOffset) + pts;
    const CRtcStreamParams &p = m_startStreamRsp.m_rtcStreamParams;
    frame->m_nClockRate = p.m_nAudioSample;
    frame->m_nChannels = static_cast<int32_t>(p.m_nChannel);
    frame->m_nBitsPerSample = static_cast<int32_t>(p.m_nBitsPerSample);
    CRawAudioFrameMsg msg;
    msg.m_nServiceSessionID = SessionId();
    msg.m_pFrame.m_ptr = frame;
    // A sent frame belongs to the receiver; after a failed send the reference is given up here,
    // and the block with it.
    if (SendRecord(msg, m_addrAudioDecoder) != 0) {
        frame->Release();
        ORX_LOG_INFO("[%p] SessionID[%d] Send CRawAudioFrameMsg to Render Error!", static_cast<void *>(this),
                     SessionId());
    }
}
