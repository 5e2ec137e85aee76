/*
 * Runs play sessions: a manager task keeps a table from session id to CPlayServiceChain and turns
 * incoming messages into work on the chain they name. A start request builds a chain and is sent
 * to its source, either at once or after the gateway has answered with a URL. Controls then go out
 * to the chain's addresses, and notices come back through the manager to the requester, whose
 * address lives in the chain. The audio mixer is shared by the sessions and holds a pointer into a
 * chain's audio renderer, so a session's mixer source must go before its chain does.
 */
#include "qvf/plugin/playchain/playchain.h"

#include <cstring>
#include <new>
#include <set>
#include <string>

#include "orx/configure/orx_configure.h"
#include "orx/db/db_datetime.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_mask.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_gateway_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/message/qvf_rtc_msg.h"
#include "qvf/message/qvf_sdk_params.h"

// ---------------------------------------------------------------- factory and life

COrxService *CPlaychainFactory::CreateOrxService()
{
    CPlaychain *service = new (std::nothrow) CPlaychain;
    if (!service)
        return nullptr;
    service->SetTaskType(CPlaychain::PLAYCHAIN_TASK_TYPE);
    service->SetTaskID(static_cast<short>(++m_nCounter));
    return service;
}

CPlaychain::CPlaychain()
{
    // DEFAULT_SAMPLE_RATE steps in when the configured rate is zero or negative. AddMixerSource
    // reads the setting again, so a changed value counts for the next mixed session.
    int rate = m_nWebrtcSampleRate;
    if (COrxConfigure *conf = COrxConfigure::LazyInstance())
        conf->GetOrxProfileInt("QVF_WEBRTC_SAMPLERATE", rate);
    m_nWebrtcSampleRate = rate > 0 ? rate : CRtcAudioMixer::DEFAULT_SAMPLE_RATE;
}

CPlaychain::~CPlaychain()
{
    // A slot index of 0 or more means the timer is still scheduled. It is cancelled before the
    // delete so that no freed handler is left scheduled.
    if (m_pCheckStreamTimer) {
        if (m_pCheckStreamTimer->GetSlotIndex() >= 0)
            CancelTimer(m_pCheckStreamTimer);
        delete m_pCheckStreamTimer;
        m_pCheckStreamTimer = nullptr;
    }
    // The chains were released by OnExit; what is left here is only forgotten.
    m_mapSession.clear();
    m_mapDecoderAllocator.clear();
    m_mapDrawAllocator.clear();
    m_mapSoundAllocator.clear();
}

int CPlaychain::OnInit()
{
    if (COrxService::OnInit() != 0) {
        ORX_LOG_ERROR("Realplaychain  init failed!");
        return -1;
    }
    ORX_LOG_FINE("Realplaychain init succeed.");
    int delay = CRtcAudioMixer::DEFAULT_ECHO_DELAY_MS;
    if (COrxConfigure *conf = COrxConfigure::LazyInstance())
        conf->GetOrxProfileInt("AECM_DELAY", delay);
    m_rtcAudioMixer.SetEchoDelay(delay);
    return 0;
}

int CPlaychain::OnExit()
{
    // ReleaseSession erases the entry it is given, so taking begin() again ends with an empty
    // table. The requesters get no CStopPlayRsp here, unlike in a stop of all sessions.
    while (!m_mapSession.empty())
        ReleaseSession(m_mapSession.begin());
    COrxService::OnExit();
    return 0;
}

// The mixer source goes first, because its data provider is the chain's audio renderer; then the
// services exit and the chain is freed. An entry with a null chain is just erased. The returned
// iterator is the next entry; the one passed in is dead.
CPlaychain::CSessionMap::iterator CPlaychain::ReleaseSession(CSessionMap::iterator it)
{
    const int32_t sessionId = it->first;
    m_rtcAudioMixer.RemoveSessionSource(sessionId);
    if (CPlayServiceChain *chain = it->second) {
        chain->ReleaseAllService();
        delete chain;
    }
    return m_mapSession.erase(it);
}

int CPlaychain::CCheckStreamTimerHandler::OnTimeOut()
{
    // This call may retire the very handler it runs in. CheckStreamStall then parks the object in
    // m_pStaleTimer, so it still exists when control returns here.
    m_pOwner->CheckStreamStall();
    return 0;
}

// ---------------------------------------------------------------- allocators

int CPlaychain::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    tbaisc_printf(TRACE_LEVEL, "Chain:OnCtrlMsg\n");
    const uint32_t code = msg->GetMsgType();
    // The cast is made before the message type is known, so rec may be read in the three register
    // cases alone. A registration without data changes nothing and still returns 0.
    auto *rec = static_cast<const CAllocatorRegistration *>(msg->GetData());
    switch (code) {
    case EN_REGISTER_DECODER_ALLOCATOR:
        tbaisc_printf(TRACE_LEVEL, "Chain:OnCtrlMsg, EN_REGISTER_DECODER_ALLOCATOR\n");
        if (rec)
            m_mapDecoderAllocator[rec->nAllocatorId] = static_cast<IVdecodeAllocator *>(rec->pAllocator);
        break;
    case EN_REGISTER_DRAW_ALLOCATOR:
        tbaisc_printf(TRACE_LEVEL, "Chain:OnCtrlMsg, EN_REGISTER_DRAW_ALLOCATOR\n");
        if (rec)
            m_mapDrawAllocator[rec->nAllocatorId] = static_cast<IDrawAllocator *>(rec->pAllocator);
        break;
    case EN_REGISTER_SOUND_ALLOCATOR:
        tbaisc_printf(TRACE_LEVEL, "Chain:OnCtrlMsg, EN_REGISTER_SOUND_ALLOCATOR\n");
        if (rec)
            m_mapSoundAllocator[rec->nAllocatorId] = static_cast<IAudioRenderAllocator *>(rec->pAllocator);
        break;
    default:
        return COrxService::OnCtrlMsg(msg);
    }
    tbaisc_printf(TRACE_LEVEL, "Chain:OnCtrlMsg End\n");
    return 0;
}

// ---------------------------------------------------------------- message table

int CPlaychain::OnOrxServiceMessage(COrxMsg *msg)
{
    if (!msg)
        return 0;
    if (msg->GetMsgType() != ORX_MSG_TYPE_QUERY)
        msg->GetDesMsgAddr().SetTaskID(GetTaskID());
    const COrxMsg &message = *msg;
    // ServeOrxMsg matches the message against this type list, and the lambda picks the OnPlayMsg
    // overload for the record. A new message needs both an entry here and an overload. Handlers
    // get the record by non-const reference, and several change it in place before sending it on.
    return QVF_MSG::ServeOrxMsg<CStopPlayReq, CStartPlayRsp, CStopPlayRsp, CGetMediaInfoRsp, CGetMediaInfoReq,
                                CSetPlayTimeReq, CGetPlayTimeReq, CSetPlaybackSpeedReq, QVF_GW::CPlaybackSTCRsp,
                                CNotifyPlayTimeMsg, CAudioCtrlReq, CSnapShotReq, CSetStretchTypeReq,
                                CSetBrightnessReq, CPauseReq, CStartPlayReq, QVF_GW::CGetDynamicUrlSTCRsp, CEnableBGPlayReq,
                                CPlayBackRange, CSetVideoRotateReq, CDownloadSizeNotify, CStreamStatNotify,
                                CGetDrawAllocatorReq, CSetPlayBoxblurReq, CSetTranscodingCtrlParamReq,
                                CStreamVideoPrerolled, CSetAudioOutputDeviceReq, CAddPlayPreviewReq,
                                CPlayVadActivityNotify, CStreamInfoNotify>(
        msg, [&](auto &rec) { return OnPlayMsg(rec, message); });
}

// ---------------------------------------------------------------- error answers

void CPlaychain::ErrRet(int32_t sessionId, int32_t code, const char *text)
{
    // Needs the session's entry as it stands: an unknown id is answered by message type, a known
    // one through the requester stored in its chain. Callers therefore use it before they delete
    // the chain.
    auto it = m_mapSession.find(sessionId);
    if (it == m_mapSession.end()) {
        SendStartPlayRsp(sessionId, code, text, nullptr);
        return;
    }
    if (!it->second) {
        // An entry without a chain has nobody to answer.
        ORX_LOG_ERROR("ErrRet SessionID[%d] error[%d] %s", sessionId, code, text ? text : "");
        tbaisc_printf(TRACE_LEVEL, "ErrRet SessionID[%d] error[%d] %s\n", sessionId, code, text ? text : "");
        return;
    }
    const COrxMsgAddr requester = it->second->GetRequesterAddr();
    SendStartPlayRsp(sessionId, code, text, &requester);
}

void CPlaychain::ErrRet(int32_t sessionId, const COrxMsgAddr &addr, int32_t code, const char *text)
{
    // For answers whose address is already at hand. With a duplicate session id the other overload
    // would answer the requester of the session already running instead of the new sender.
    SendStartPlayRsp(sessionId, code, text, &addr);
}

void CPlaychain::SendStartPlayRsp(int32_t sessionId, int32_t code, const char *text, const COrxMsgAddr *dest)
{
    const char *shown = text ? text : "";
    ORX_LOG_ERROR("ErrRet SessionID[%d] error[%d] %s", sessionId, code, shown);
    tbaisc_printf(TRACE_LEVEL, "ErrRet SessionID[%d] error[%d] %s\n", sessionId, code, shown);
    CStartPlayRsp rsp;
    rsp.m_nServiceSessionID = sessionId;
    rsp.m_nCode = code;
    rsp.m_strResult = shown;
    rsp.m_nEncrypt = 0;
    int rc;
    if (dest) {
        rc = SendTypedMsg(this, rsp, *dest);
        if (rc != 0)
            ORX_LOG_WARNING("%p send orx message failed, task type:%d, task id:%d, msg type:%d", this,
                            dest->GetTaskType(), dest->GetTaskID(), CStartPlayRsp::kMsgType);
    } else {
        // The all-zero address goes by message type, to a task bound to 45005 other than this one.
        COrxMsg *msg = BuildOrxMsg(this, rsp, COrxMsgAddr(0, 0, 0, 0));
        // A message that couldn't be delivered is still ours and is freed below; one that couldn't
        // be built gives -1 with nothing to free.
        rc = msg ? CDispatcherCenter::LazyInstance()->SendOrxMessageByMsgTypeExcept(msg, this, true) : -1;
        if (rc != 0 && msg) {
            ORX_LOG_WARNING("%p send orx message failed, task type:0, task id:0, msg type:%d", this,
                            CStartPlayRsp::kMsgType);
            ORX::FreeOrxMsg(msg);
        }
    }
    if (rc != 0)
        ORX_LOG_INFO("Send CStartPlayRsp failed");
}

// ---------------------------------------------------------------- session start

namespace {

// Indexed by m_nPlayType from 0 to 9 and kept in step with kProductOfPlayType: type 4 is
// LOCAL_FILE_PLAY and maps to 1, PRODUCT_FILE; type 7 is RTSPFETCH_URL and maps to 3,
// PRODUCT_RTSP_DOWNLOAD. A new play type has to go into both tables and into the range check of
// the start request.
const char *const kPlayTypeNames[] = {
    "RTSP_REALPLAY_SERVICEURL", "RTSP_REALPLAY_URL", "RTSP_PLAYBACK_SERVICEURL", "RTSP_PLAYBACK_URL",
    "LOCAL_FILE_PLAY",          "LAN_REALPLAY_UDP_STRREAM", "RTSPFETCH_SERVICEURL", "RTSPFETCH_URL",
    "RTC_STREAM",               "P2P_STREAM",
};
const int kProductOfPlayType[] = {0, 0, 0, 0, 1, 2, 3, 3, 4, 5};

// A task on this node (the default address carries this node's type and id).
COrxMsgAddr LocalAddr(short taskType, short taskId)
{
    const COrxMsgAddr self;
    return COrxMsgAddr(self.GetNodeType(), self.GetNodeID(), taskType, taskId);
}

bool IsPlaybackKind(int playType) { return playType == 2 || playType == 3 || playType == 4; }

bool IsDownloadKind(int playType) { return playType == 6 || playType == 7; }

}  // namespace

// Tries at most 65535 ids, which covers the range from 1 to 65535 once, and gives -1 when all are
// in use. The counter goes on from the last id handed out: after 65535 it wraps to 1, and with 1
// and 2 still in use the result is 3. Two chains with one id would share their task addresses.
int CPlaychain::NextChainID()
{
    std::set<int> used;
    for (const auto &entry : m_mapSession)
        if (entry.second)
            used.insert(entry.second->GetChainID());
    for (int tries = 0; tries < 65535; ++tries) {
        if (++m_nChainIDCounter > 65535)
            m_nChainIDCounter = 1;
        if (!used.count(static_cast<int>(m_nChainIDCounter)))
            return static_cast<int>(m_nChainIDCounter);
    }
    return -1;
}

// Once built, the chain belongs to this method until it is entered in m_mapSession, so the
// failures in between answer the sender directly and delete it. Success sends the requester
// nothing here: the source's CStartPlayRsp arrives later and is passed on by its own handler.
int CPlaychain::OnPlayMsg(CStartPlayReq &req, const COrxMsg &msg)
{
    const COrxMsgAddr sender = msg.GetSrcMsgAddr();
    const COrxString url = LogMaskedUrl(req.m_strUrl);
    const uint32_t tick = TuGetTickCount();
    const int32_t sessionId = req.m_nServiceSessionID;
    const uint32_t decryptId = static_cast<uint32_t>(req.m_nDecryptSessionID);
    if (req.m_nPlayType < 0 || req.m_nPlayType >= 10) {
        ORX_LOG_INFO("Tick[%u] StartPlayReq [%s] SessionID[%d] DecryptSessionID[%u] recordID[%d] Audio[%d] Video[%d] "
                     "ip[%s] \nurl[%s]",
                     tick, "NotValid", sessionId, decryptId, req.m_nRecordID, req.m_nAudioEnable, req.m_nVideoEnable,
                     req.m_strServerIP.c_str(), url.c_str());
        ErrRet(sessionId, sender, 7, "PlayType not valid, should >= 0 and <= 8");
        return -1;
    }
    const int playType = req.m_nPlayType;
    ORX_LOG_INFO("Tick[%u] StartPlayReq [%s] SessionID[%d] TsType[%d] DecryptSessionID[%u] recordID[%d] Audio[%d] "
                 "Video[%d] ip[%s] boxblur:[%d] \nurl[%s]",
                 tick, kPlayTypeNames[playType], sessionId, req.m_nTsType, decryptId, req.m_nRecordID,
                 req.m_nAudioEnable, req.m_nVideoEnable, req.m_strServerIP.c_str(), req.m_nBoxblur, url.c_str());
    tbaisc_printf(TRACE_LEVEL,
                  "Tick[%u] StartPlayReq [%s] SessionID[%d] TsType[%d] DecryptSessionID[%u] recordID[%d] Audio[%d] "
                  "Video[%d] ip[%s] boxblur:[%d] \nurl[%s]\n",
                  tick, kPlayTypeNames[playType], sessionId, req.m_nTsType, decryptId, req.m_nRecordID,
                  req.m_nAudioEnable, req.m_nVideoEnable, req.m_strServerIP.c_str(), req.m_nBoxblur, url.c_str());
    if (m_mapSession.count(sessionId)) {
        ErrRet(sessionId, sender, 3, "session has existed");
        return -1;
    }
    if (IsPlaybackKind(playType))
        req.m_bRtcAudioMix = false;
    const uintptr_t window = reinterpret_cast<uintptr_t>(req.m_hWnd.m_ptr);
    // Without a window the session isn't refused; it starts with video switched off, and the
    // stored request carries that too.
    if (req.m_nVideoEnable && window == 0) {
        ORX_LOG_ERROR("player window is not set, will disable video");
        tbaisc_printf(TRACE_LEVEL, "player window is not set, will disable video\n");
        req.m_nVideoEnable = 0;
    }
    const int chainId = NextChainID();
    CPlayServiceChain *chain = chainId > 0 ? new (std::nothrow) CPlayServiceChain(chainId) : nullptr;
    if (!chain) {
        ErrRet(sessionId, sender, 1, "new service chain failed");
        return -1;
    }
    ORX_LOG_INFO("new CPlayServiceChain[%p] ChainID[%d] for SessionID[%d]", static_cast<void *>(chain), chainId,
                 sessionId);
    chain->SetRequesterAddr(sender);
    const int productType = kProductOfPlayType[playType];
    // A non-zero result may leave services registered; deleting the chain exits them through its
    // destructor.
    if (chain->CreateServiceChain(productType, m_mapDecoderAllocator, m_mapDrawAllocator, m_mapSoundAllocator,
                                  req.m_nProductType) != 0) {
        ErrRet(sessionId, sender, 1, "create service chain failed");
        delete chain;
        return -1;
    }
    // Folds 2 into 0 and 3 into 1 and leaves other values alone. The source is sent the copy in
    // m_startReq, so corrections to req have to be made before that copy is taken.
    if (req.m_nTsType == 2)
        req.m_nTsType = 0;
    else if (req.m_nTsType == 3)
        req.m_nTsType = 1;
    chain->m_startReq = req;

    if (productType == CPlayServiceChain::PRODUCT_LAN_UDP) {
        if (req.m_strServerIP.length() == 0) {
            ErrRet(sessionId, sender, 5, "ServerIP must not be empty");
            delete chain;
            return -1;
        }
        // Every LAN chain addresses the same task, the one with id 1, so the request has to say
        // which chain it is for and which task asked. This path returns before the mixer step.
        CPlayLanUDPStreamReq lan;
        lan.m_nServiceSessionID = sessionId;
        lan.SetWindow(window);
        lan.m_nChainID = chainId;
        lan.m_nRequesterTaskType = sender.GetTaskType();
        lan.m_nRequesterTaskID = sender.GetTaskID();
        lan.m_nAecm = req.m_bOption3 ? 1 : 0;
        lan.m_strServerIP = req.m_strServerIP;
        lan.m_strUrl = req.m_strUrl;
        lan.m_nDecryptSessionID = req.m_nDecryptSessionID;
        SendTypedMsg(this, lan, chain->m_addrSource);
        m_mapSession[sessionId] = chain;
        return 0;
    }

    // Types 0, 2 and 6 hold a service URL and go to the gateway first. Its answer,
    // CGetDynamicUrlSTCRsp or CPlaybackSTCRsp, puts the stream's URL into m_startReq and sends
    // that to the source. Types 1, 3, 4, 7, 8 and 9 go to the source at once.
    const bool viaGateway = playType == 0 || playType == 2 || playType == 6;
    if (viaGateway) {
        if (SendTypedMsg(this, chain->m_startReq, LocalAddr(15275, 1)) != 0) {
            ErrRet(sessionId, sender, 4, "send CRtspDescribeReq to qvf gateway failed");
            delete chain;
            return -1;
        }
    } else if (SendTypedMsg(this, chain->m_startReq, chain->m_addrSource) != 0) {
        ErrRet(sessionId, sender, 4, "send CRtspDescribeReq to StreamProductService failed");
        delete chain;
        return -1;
    }
    // Entered after the send succeeded. The answer can't overtake this line, as the manager
    // handles its messages on this same thread.
    m_mapSession[sessionId] = chain;
    if (req.m_bRtcAudioMix)
        AddMixerSource(sessionId, chain, req);
    return 0;
}

void CPlaychain::AddMixerSource(int32_t sessionId, CPlayServiceChain *chain, const CStartPlayReq &req)
{
    int rate = m_nWebrtcSampleRate;
    if (COrxConfigure *conf = COrxConfigure::LazyInstance())
        conf->GetOrxProfileInt("QVF_WEBRTC_SAMPLERATE", rate);
    m_nWebrtcSampleRate = rate > 0 ? rate : CRtcAudioMixer::DEFAULT_SAMPLE_RATE;
    CRtcAudioSrc *source = new (std::nothrow) CRtcAudioSrc(sessionId, m_nWebrtcSampleRate);
    if (!source)
        return;
    // This pointer leads into the chain; ReleaseSession and DestroyOnUrlAnswer drop the source
    // before the chain goes.
    source->SetDataProvider(chain->m_pAudioRenderCallback);
    // A session started without audio is added all the same, but muted, so that a later
    // CAudioCtrlReq can switch its sound on.
    source->SetMuted(req.m_nAudioEnable == 0);
    if (!m_rtcAudioMixer.AddSource(source))
        return;
    m_rtcAudioMixer.StartOutput(m_mapSoundAllocator, req.m_strAudioOutputDevice);
}

int CPlaychain::OnPlayMsg(CStartPlayRsp &rsp, const COrxMsg &msg)
{
    (void)msg;
    ORX_LOG_INFO("Tick[%u] CStartPlayRsp, SessionID[%u] ResultCode[%d]", TuGetTickCount(),
                 static_cast<uint32_t>(rsp.m_nServiceSessionID), rsp.m_nCode);
    auto it = m_mapSession.find(rsp.m_nServiceSessionID);
    if (it == m_mapSession.end() || !it->second)
        return 0;
    CPlayServiceChain *chain = it->second;
    // State 1 marks a started play. A CStopPlayRsp that finds 0 instead is taken as a failed
    // start.
    chain->m_nPlayState = 1;
    // A local file starts the timer too, but without a session of type 2 or 3 CheckStreamStall
    // retires it at its next run.
    if (IsPlaybackKind(chain->m_startReq.m_nPlayType))
        StartStallCheck();
    SendTypedMsg(this, rsp, chain->GetRequesterAddr());
    return 0;
}

void CPlaychain::StartStallCheck()
{
    // One timer serves all sessions. It is created on first use, scheduled again if it has lost
    // its slot, and otherwise just has its interval set anew.
    if (!m_pCheckStreamTimer) {
        m_pCheckStreamTimer = new (std::nothrow) CCheckStreamTimerHandler(this);
        if (!m_pCheckStreamTimer)
            return;
        SetTimer(m_pCheckStreamTimer, 1, true);
    } else if (m_pCheckStreamTimer->GetSlotIndex() < 0) {
        SetTimer(m_pCheckStreamTimer, 1, true);
    } else {
        ResetTimerInterval(m_pCheckStreamTimer, 1);
    }
}

// ---------------------------------------------------------------- session stop

void CPlaychain::AnswerStop(int32_t sessionId, CPlayServiceChain *chain)
{
    // Must run before the chain is released, as the play type and the requester address are read
    // from it.
    CStopPlayRsp rsp;
    rsp.m_nServiceSessionID = sessionId;
    rsp.m_nBxnSessionID = -1;
    rsp.m_nCode = QVF_PLAY_END_DONE;
    rsp.m_strResult = "stop succeed, play destroyed";
    // A download still in the table has not reached its end (its own end answer removes it).
    if (IsDownloadKind(chain->m_startReq.m_nPlayType)) {
        rsp.m_nCode = QVF_PLAY_END_UNFINISHED;
        rsp.m_strResult = "download stopped before its end";
    }
    if (SendTypedMsg(this, rsp, chain->GetRequesterAddr()) != 0)
        ORX_LOG_ERROR("Send CStopPlayRsp failed SessionID[%d]", sessionId);
    // A LAN chain has no source of its own for ReleaseAllService to exit; the task at 15281 is
    // sent the stop answer as well.
    if (chain->m_startReq.m_nPlayType == 5)
        SendTypedMsg(this, rsp, LocalAddr(15281, 1));
}

int CPlaychain::OnPlayMsg(CStopPlayReq &req, const COrxMsg &msg)
{
    const int32_t sessionId = req.m_nServiceSessionID;
    ORX_LOG_INFO("Tick[%u] Receive CStopPlayReq SessionID[%d]", TuGetTickCount(), sessionId);
    // Session id -1 stops everything. The requesters are answered in a first pass and the chains
    // released in a second, because ReleaseSession erases from the map being walked.
    if (sessionId == -1) {
        for (auto &entry : m_mapSession) {
            if (entry.second)
                AnswerStop(entry.first, entry.second);
        }
        while (!m_mapSession.empty())
            ReleaseSession(m_mapSession.begin());
        return 0;
    }
    auto it = m_mapSession.find(sessionId);
    if (it == m_mapSession.end()) {
        ORX_LOG_ERROR("CStopPlayReq can't find SessionID[%d]", sessionId);
        CStopPlayRsp rsp;
        rsp.m_nServiceSessionID = sessionId;
        rsp.m_nBxnSessionID = -1;
        rsp.m_nCode = -1;
        rsp.m_strResult = "stop failed, can't find session id";
        SendTypedMsg(this, rsp, msg.GetSrcMsgAddr());
        return 0;
    }
    if (!it->second)
        return 0;
    AnswerStop(sessionId, it->second);
    ReleaseSession(it);
    return 0;
}

int CPlaychain::OnPlayMsg(CStopPlayRsp &rsp, const COrxMsg &msg)
{
    (void)msg;
    const int32_t sessionId = rsp.m_nServiceSessionID;
    auto it = m_mapSession.find(sessionId);
    if (it == m_mapSession.end()) {
        ORX_LOG_ERROR("Tick[%u] Receive CStopPlayRsp, can't find SessionID[%d]", TuGetTickCount(), sessionId);
        return 0;
    }
    ORX_LOG_INFO("Tick[%u] Receive CStopPlayRsp, SessionID[%d]", TuGetTickCount(), sessionId);
    CPlayServiceChain *chain = it->second;
    if (!chain)
        return 0;
    // The stream ended before the play was marked as started, so the requester is told of a failed
    // start: ErrRet sends a CStartPlayRsp with code 5, not a stop answer.
    if (chain->m_nPlayState == 0) {
        ErrRet(sessionId, chain->GetRequesterAddr(), 5, "play failed, may be rtsp error");
        ReleaseSession(it);
        return 0;
    }
    // For playback the source's end is passed to the video renderer. If that send works, the
    // session stays in the table and the requester is told nothing from here; if it fails, the
    // session is released at once.
    if (IsPlaybackKind(chain->m_startReq.m_nPlayType)) {
        if (SendTypedMsg(this, rsp, chain->m_addrVideoRender) == 0)
            return 0;
        ReleaseSession(it);
        return 0;
    }
    // A download's own end keeps its code and words (finished, stopped short, a full disk).
    if (!IsDownloadKind(chain->m_startReq.m_nPlayType) || rsp.m_strResult.empty())
        rsp.m_strResult = "stop succeed, play destroyed";
    if (SendTypedMsg(this, rsp, chain->GetRequesterAddr()) != 0)
        ORX_LOG_ERROR("Send CStopPlayRsp failed SessionID[%d]", sessionId);
    ReleaseSession(it);
    return 0;
}

// ---------------------------------------------------------------- control and notice routing

CPlayServiceChain *CPlaychain::FindChain(int32_t sessionId)
{
    // Null stands for two cases, an unknown id and an entry without a chain, and the callers treat
    // them alike. The pointer is good until the session is released.
    auto it = m_mapSession.find(sessionId);
    return it == m_mapSession.end() ? nullptr : it->second;
}

// The handlers below use code 1 for a seek, 2 for speed and 3 for pause. The message goes to the
// source alone, and 0 means the send worked.
int CPlaychain::SendPlayControl(CPlayServiceChain *chain, int32_t sessionId, uint32_t code, int32_t value)
{
    CChainPlayControlReq ctrl;
    ctrl.m_nServiceSessionID = static_cast<uint32_t>(sessionId);
    ctrl.m_nCtrlType = code;
    ctrl.m_nCtrlValue = value;
    return SendTypedMsg(this, ctrl, chain->m_addrSource);
}

int CPlaychain::OnPlayMsg(CSetPlayTimeReq &req, const COrxMsg &)
{
    ORX_LOG_INFO("Tick[%u] CSetPlayTimeReq, Session:[%d],Time:%d", TuGetTickCount(), req.m_nServiceSessionID,
                 static_cast<int>(req.m_nPlayTime));
    CPlayServiceChain *chain = FindChain(req.m_nServiceSessionID);
    if (!chain)
        return 0;
    if (SendPlayControl(chain, req.m_nServiceSessionID, 1, static_cast<int32_t>(req.m_nPlayTime)) != 0) {
        ORX_LOG_ERROR("Send Settime req fail,SessionID[%d]", req.m_nServiceSessionID);
        return -1;
    }
    // The bookkeeping changes after the send to the source worked, so a failed one leaves the old
    // position intact. Both positions restart at 0, the rebase flags make the next count of each
    // medium stand for the seek point, and clearing m_bEndTold lets times through again after the
    // end was told. A seek out of pause also counts as playing.
    chain->m_nPlayState = 1;
    chain->m_nResumeTick = TuGetTickCount();
    chain->m_nAudioPos = chain->m_nVideoPos = 0;
    chain->m_bSeeked = true;
    chain->m_bEndTold = false;
    chain->m_nSeekPoint = req.m_nPlayTime;
    chain->m_bVideoRebase = chain->m_bAudioRebase = true;
    chain->m_nCurPlayTime = req.m_nPlayTime;
    return 0;
}

int CPlaychain::OnPlayMsg(CSetPlaybackSpeedReq &req, const COrxMsg &)
{
    CPlayServiceChain *chain = FindChain(req.m_nServiceSessionID);
    if (!chain)
        return 0;
    // The SDK sends whole speeds; a fraction is cut toward zero.
    if (SendPlayControl(chain, req.m_nServiceSessionID, 2, static_cast<int32_t>(req.m_fSpeed)) != 0) {
        ORX_LOG_ERROR("Send Settime req fail,SessionID[%d]", req.m_nServiceSessionID);
        return -1;
    }
    return 0;
}

int CPlaychain::OnPlayMsg(CPauseReq &req, const COrxMsg &)
{
    ORX_LOG_INFO("Tick[%u] Set PlayBack PauseStat,Session:[%d],stat:%d", TuGetTickCount(), req.m_nServiceSessionID,
                 req.m_nPause);
    CPlayServiceChain *chain = FindChain(req.m_nServiceSessionID);
    if (!chain)
        return 0;
    // The source comes first: if it can't be told, no other stage is paused and the state stays as
    // it was.
    if (SendPlayControl(chain, req.m_nServiceSessionID, 3, req.m_nPause) != 0) {
        ORX_LOG_ERROR("Send CPlayControlReq pause failed, SessionID[%d]", req.m_nServiceSessionID);
        return -1;
    }
    SendTypedMsg(this, req, chain->m_addrVideoDecoder);
    SendTypedMsg(this, req, chain->m_addrVideoRender);
    SendTypedMsg(this, req, chain->m_addrAudioRender);
    // State 2 keeps CheckStreamStall from counting a paused session as silent.
    if (req.m_nPause) {
        chain->m_nPlayState = 2;
    } else {
        chain->m_nPlayState = 1;
        chain->m_nResumeTick = TuGetTickCount();
    }
    return 0;
}

int CPlaychain::OnPlayMsg(CAudioCtrlReq &req, const COrxMsg &)
{
    CPlayServiceChain *chain = FindChain(req.m_nServiceSessionID);
    if (!chain) {
        ORX_LOG_ERROR("CAudioCtrlReq Cannot Find SessionID[%d]", req.m_nServiceSessionID);
        return 0;
    }
    // Both sound paths are told, the chain's own renderer and the mixer. For the mixer, type 2 is
    // mute, where any non-zero value mutes, and type 1 is volume; other types reach the renderer
    // alone.
    SendTypedMsg(this, req, chain->m_addrAudioRender);
    if (req.m_nCtrlType == 2)
        m_rtcAudioMixer.SetSourceMute(req.m_nServiceSessionID, req.m_nValue != 0);
    else if (req.m_nCtrlType == 1)
        m_rtcAudioMixer.SetSourceVolume(req.m_nServiceSessionID, req.m_nValue);
    return 0;
}

int CPlaychain::OnPlayMsg(CSnapShotReq &req, const COrxMsg &)
{
    tbaisc_printf(TRACE_LEVEL,
                  "SnapShot:  OnOrxService(CSnapShotReq& rReq, const COrxMsg::COrxMsgAddr& rSrcAddr)\n");
    CPlayServiceChain *chain = FindChain(req.m_nServiceSessionID);
    if (!chain)
        return 0;
    if (SendTypedMsg(this, req, chain->m_addrVideoRender) != 0) {
        ORX_LOG_ERROR("Send SnapShot req fail,SessionID[%d]", req.m_nServiceSessionID);
        return -1;
    }
    return 0;
}

int CPlaychain::OnPlayMsg(CSetStretchTypeReq &req, const COrxMsg &)
{
    ORX_LOG_INFO("Tick[%u] Set Stretch Type Req,Session:[%d],type:%d", TuGetTickCount(), req.m_nServiceSessionID,
                 req.m_nStretchType);
    tbaisc_printf(TRACE_LEVEL, "Set Stretch Type Req,Session:[%d],type:%d\n", req.m_nServiceSessionID,
                  req.m_nStretchType);
    CPlayServiceChain *chain = FindChain(req.m_nServiceSessionID);
    if (!chain) {
        ORX_LOG_ERROR("CSetStretchTypeReq Cannot Find SessionID[%d]", req.m_nServiceSessionID);
        return 0;
    }
    SendTypedMsg(this, req, chain->m_addrVideoRender);
    return 0;
}

int CPlaychain::OnPlayMsg(CSetBrightnessReq &req, const COrxMsg &)
{
    CPlayServiceChain *chain = FindChain(req.m_nServiceSessionID);
    if (!chain) {
        ORX_LOG_ERROR("CSetBrightnessReq Cannot Find SessionID[%d]", req.m_nServiceSessionID);
        return 0;
    }
    SendTypedMsg(this, req, chain->m_addrVideoRender);
    return 0;
}

// Rotation goes to the video decoder, as box blur does, while stretch and brightness go to the
// video renderer.
int CPlaychain::OnPlayMsg(CSetVideoRotateReq &req, const COrxMsg &)
{
    ORX_LOG_INFO("CSetVideoRotateReq SessionID[%d]", req.m_nServiceSessionID);
    CPlayServiceChain *chain = FindChain(req.m_nServiceSessionID);
    if (!chain)
        return 0;
    if (SendTypedMsg(this, req, chain->m_addrVideoDecoder) != 0) {
        ORX_LOG_ERROR("send CSetVideoRotateReq failed. SessionID[%d]", req.m_nServiceSessionID);
        return -1;
    }
    return 0;
}

int CPlaychain::OnPlayMsg(CSetPlayBoxblurReq &req, const COrxMsg &)
{
    ORX_LOG_INFO("Tick[%u] SetPlayBoxblur, Session:[%d],boxblur:%d", TuGetTickCount(), req.m_nServiceSessionID,
                 req.m_nBoxblur);
    CPlayServiceChain *chain = FindChain(req.m_nServiceSessionID);
    if (!chain)
        return 0;
    if (SendTypedMsg(this, req, chain->m_addrVideoDecoder) != 0) {
        ORX_LOG_ERROR("Send PlayBoxblur req fail,SessionID[%d]", req.m_nServiceSessionID);
        return -1;
    }
    return 0;
}

int CPlaychain::OnPlayMsg(CAddPlayPreviewReq &req, const COrxMsg &)
{
    CPlayServiceChain *chain = FindChain(req.m_nServiceSessionID);
    if (!chain) {
        ORX_LOG_ERROR("CAddPlayPreviewReq Cannot Find SessionID[%d]", req.m_nServiceSessionID);
        return 0;
    }
    SendTypedMsg(this, req, chain->m_addrSource);
    SendTypedMsg(this, req, chain->m_addrVideoRender);
    SendTypedMsg(this, req, chain->m_addrVideoDecoder);
    return 0;
}

int CPlaychain::OnPlayMsg(CSetAudioOutputDeviceReq &req, const COrxMsg &)
{
    // An unknown session isn't an error here, because the mixer's output is shared by the sessions
    // and still has to switch. If the renderer of a known session can't be told, the mixer keeps
    // its old device.
    if (CPlayServiceChain *chain = FindChain(req.m_nServiceSessionID)) {
        if (SendTypedMsg(this, req, chain->m_addrAudioRender) != 0) {
            ORX_LOG_ERROR("Send SetAudioOutputDevice Req req fail,SessionID[%d]", req.m_nServiceSessionID);
            return -1;
        }
    }
    m_rtcAudioMixer.SetOutputDevice(req.m_strDeviceUuid);
    return 0;
}

int CPlaychain::OnPlayMsg(CEnableBGPlayReq &req, const COrxMsg &)
{
    ORX_LOG_INFO("Tick[%u] Receive CEnableBGPlayReq SessionID[%d] m_bEnableBGPlay[%d] window[%p]", TuGetTickCount(),
                 req.m_nServiceSessionID, req.m_bEnableBGPlay ? 1 : 0, req.m_hWnd.m_ptr);
    tbaisc_printf(TRACE_LEVEL, "Tick[%u] Receive CEnableBGPlayReq SessionID[%d] m_bEnableBGPlay[%d] window[%p]\n",
                  TuGetTickCount(), req.m_nServiceSessionID, req.m_bEnableBGPlay ? 1 : 0, req.m_hWnd.m_ptr);
    auto it = m_mapSession.find(req.m_nServiceSessionID);
    if (it == m_mapSession.end()) {
        ORX_LOG_ERROR("CEnableBGPlayReq Cannot Find SessionID[%d]", req.m_nServiceSessionID);
        return 0;
    }
    CPlayServiceChain *chain = it->second;
    if (!chain)
        return 0;
    chain->m_nBGPlayValue = req.m_nChainParam;
    // The source is told in any case; the renderer and the decoder hear of it when m_bWindowOption
    // is set.
    SendTypedMsg(this, req, chain->m_addrSource);
    if (req.m_bWindowOption) {
        SendTypedMsg(this, req, chain->m_addrVideoRender);
        SendTypedMsg(this, req, chain->m_addrVideoDecoder);
    }
    return 0;
}

int CPlaychain::OnPlayMsg(CSetTranscodingCtrlParamReq &req, const COrxMsg &)
{
    ORX_LOG_INFO("Tick[%u] SetTranscodingCtrlParam, Session:[%d], wparam:%d, lparam:%d", TuGetTickCount(),
                 req.m_nServiceSessionID, req.m_wParam, req.m_lParam);
    CPlayServiceChain *chain = FindChain(req.m_nServiceSessionID);
    if (!chain)
        return 0;
    CQvfStreamCtrlReq ctrl;
    ctrl.m_strUUID = "UNKNOWN-UUID";
    ctrl.m_nSessionId = req.m_nServiceSessionID;
    ctrl.m_nCtrlId = 11;
    ctrl.m_wParam = req.m_wParam;
    ctrl.m_lParam = req.m_lParam;
    if (SendTypedMsg(this, ctrl, chain->m_addrSource) != 0) {
        ORX_LOG_ERROR("Send CQvfStreamCtrlReq fail,SessionID[%d]", req.m_nServiceSessionID);
        return -1;
    }
    return 0;
}

int CPlaychain::OnPlayMsg(CDownloadSizeNotify &rec, const COrxMsg &)
{
    // Like the notices that follow, this goes to the stored requester. A notice that arrives after
    // the session was released finds no chain and is dropped without an error.
    if (CPlayServiceChain *chain = FindChain(rec.m_nSessionID))
        SendTypedMsg(this, rec, chain->GetRequesterAddr());
    return 0;
}

int CPlaychain::OnPlayMsg(CStreamStatNotify &rec, const COrxMsg &)
{
    ORX_LOG_INFO("Stream Stat Notify,Session:%d,Audio:%d,Video:%d", rec.m_nSessionID,
                 static_cast<int>(rec.m_nAudioStat), static_cast<int>(rec.m_nVideoStat));
    if (CPlayServiceChain *chain = FindChain(rec.m_nSessionID))
        SendTypedMsg(this, rec, chain->GetRequesterAddr());
    return 0;
}

int CPlaychain::OnPlayMsg(CStreamVideoPrerolled &rec, const COrxMsg &)
{
    ORX_LOG_INFO("CStreamVideoPrerolled,Session:%d,Video:%d", rec.m_nServiceSessionID, rec.m_nVideo);
    if (CPlayServiceChain *chain = FindChain(rec.m_nServiceSessionID))
        SendTypedMsg(this, rec, chain->GetRequesterAddr());
    return 0;
}

int CPlaychain::OnPlayMsg(CStreamInfoNotify &rec, const COrxMsg &)
{
    ORX_LOG_INFO("Stream info Notify,Session:%d,width:%d,height:%d", rec.m_nServiceSessionID, rec.m_nWidth,
                 rec.m_nHeight);
    if (CPlayServiceChain *chain = FindChain(rec.m_nServiceSessionID))
        SendTypedMsg(this, rec, chain->GetRequesterAddr());
    return 0;
}

int CPlaychain::OnPlayMsg(CPlayVadActivityNotify &rec, const COrxMsg &)
{
    if (CPlayServiceChain *chain = FindChain(rec.m_nServiceSessionID)) {
        CAudioVadActivityNotify out;
        out.m_nSessionId = rec.m_nServiceSessionID;
        out.m_nVadActivity = rec.m_nVadActivity;
        SendTypedMsg(this, out, chain->GetRequesterAddr());
    }
    return 0;
}

int CPlaychain::OnPlayMsg(CGetPlayTimeReq &req, const COrxMsg &msg)
{
    if (CPlayServiceChain *chain = FindChain(req.m_nServiceSessionID)) {
        CGetPlayTimeRsp rsp;
        rsp.m_nServiceSessionID = req.m_nServiceSessionID;
        // This position includes the begin offset from m_startReq, while the running times sent to
        // the requester in CNotifyPlayTimeMsg are counted from that offset. The answer goes to
        // whoever asked.
        rsp.m_nPlayTime = static_cast<int32_t>(chain->m_nCurPlayTime);
        SendTypedMsg(this, rsp, msg.GetSrcMsgAddr());
    }
    return 0;
}

int CPlaychain::OnPlayMsg(CGetDrawAllocatorReq &, const COrxMsg &msg)
{
    CGetDrawAllocatorRsp rsp;
    for (const auto &entry : m_mapDrawAllocator) {
        rsp.m_vecAllocatorId.push_back(entry.first);
        CQvfLocalPtr ptr;
        ptr.m_ptr = entry.second;
        rsp.m_vecAllocator.push_back(ptr);
    }
    SendTypedMsg(this, rsp, msg.GetSrcMsgAddr());
    return 0;
}

int CPlaychain::OnPlayMsg(CGetMediaInfoRsp &rsp, const COrxMsg &msg)
{
    CPlayServiceChain *chain = FindChain(rsp.m_nServiceSessionID);
    if (!chain)
        return 0;
    // Audio and video facts come in separate reports. A report from task type 15268 keeps its own
    // video fields and gets the audio ones from the stored record; for other senders it is the
    // reverse. With 1920x1080 stored, a report from another task keeps that size and brings its
    // own audio type. The name stored refers to m_mediaInfo itself, so it has to be read before
    // the assignment at the end.
    const CGetMediaInfoRsp &stored = chain->m_mediaInfo;
    if (msg.GetSrcMsgAddr().GetTaskType() == 15268) {
        rsp.m_strAudioType = stored.m_strAudioType;
        rsp.m_nChannels = stored.m_nChannels;
        rsp.m_nAudioRealCacheTime = stored.m_nAudioRealCacheTime;
        rsp.m_nCacheTime = stored.m_nCacheTime;
    } else {
        rsp.m_nVideoWidth = stored.m_nVideoWidth;
        rsp.m_nVideoHeight = stored.m_nVideoHeight;
        rsp.m_strVideoType = stored.m_strVideoType;
        rsp.m_nFrameRate = stored.m_nFrameRate;
    }
    rsp.m_strStreamTip = chain->m_startReq.m_strParam2;
    chain->m_mediaInfo = rsp;
    return 0;
}

int CPlaychain::OnPlayMsg(CGetMediaInfoReq &req, const COrxMsg &)
{
    if (CPlayServiceChain *chain = FindChain(req.m_nServiceSessionID))
        SendTypedMsg(this, chain->m_mediaInfo, chain->GetRequesterAddr());
    return 0;
}

int CPlaychain::OnPlayMsg(CNotifyPlayTimeMsg &rec, const COrxMsg &)
{
    CPlayServiceChain *chain = FindChain(rec.m_nServiceSessionID);
    if (!chain)
        return 0;
    // 0xFFFFFFFF marks the end of the play, not a time, and is replaced by the range end. A range
    // end of 0 means none is known, and the mark is dropped. The record is flagged as video time
    // when the session has no audio.
    if (rec.m_nPlayTime == 0xFFFFFFFFu) {
        if (chain->m_nRangeEnd == 0) {
            ORX_LOG_ERROR("SessionID[%d] m_nRangeEnd[%d] <= 0, when receive play time -1", rec.m_nServiceSessionID,
                          chain->m_nRangeEnd);
            return 0;
        }
        rec.m_nPlayTime = static_cast<uint32_t>(chain->m_nRangeEnd);
        rec.m_bVideoTime = chain->m_startReq.m_nAudioEnable == 0;
        chain->m_nCurPlayTime = rec.m_nPlayTime;
        chain->m_bEndTold = true;
        SendTypedMsg(this, rec, chain->GetRequesterAddr());
        return 0;
    }
    // Noted even when the end has been told, so that CheckStreamStall still sees the renderers
    // reporting.
    chain->m_bTimeUpdated = true;
    if (chain->m_bEndTold)
        return 0;
    // Without a seek the position is the begin offset plus the count: begin 100 and count 7 give
    // 107, and the requester is told 7.
    const uint32_t begin = static_cast<uint32_t>(chain->m_startReq.m_nOption1);
    uint32_t position = begin + rec.m_nPlayTime;
    if (chain->m_bSeeked) {
        // Each medium has its own count and so its own base. With begin 100 and a seek to 300, a
        // first video count of 12 becomes the base and gives position 300; count 15 then gives
        // 303.
        bool &rebase = rec.m_bVideoTime ? chain->m_bVideoRebase : chain->m_bAudioRebase;
        uint32_t &atSeek = rec.m_bVideoTime ? chain->m_nVideoCountAtSeek : chain->m_nAudioCountAtSeek;
        if (rebase) {
            atSeek = rec.m_nPlayTime;
            rebase = false;
        }
        // A count that went back (a stream restarted with new time stamps) starts there again.
        if (rec.m_nPlayTime < atSeek)
            atSeek = rec.m_nPlayTime;
        // The count is never below atSeek here, so the subtraction can't wrap: if the count falls
        // from 15 to 2, the base becomes 2 and the position is 300 again. With begin 100, position
        // 303 is told as 203, and a position before begin is told as 0.
        position = chain->m_nSeekPoint + (rec.m_nPlayTime - atSeek);
        // The requester is told the time from where the play began, as before the seek.
        rec.m_nPlayTime = position > begin ? position - begin : 0;
    }
    // Audio sets the time while the video is less than 2 ahead of it. With audio at 50 and video
    // at 51, audio reports are sent on and video ones held back; video at 53 takes over, as 53 is
    // above 52. Without sound m_nAudioPos stays 0, so video reports pass as soon as their position
    // is above 2.
    bool forward;
    if (rec.m_bVideoTime) {
        chain->m_nVideoTimeExtra = rec.m_nExtra2;
        chain->m_nVideoPos = position;
        forward = chain->m_nVideoPos > chain->m_nAudioPos + 2;
    } else {
        chain->m_nAudioTimeExtra = rec.m_nExtra2;
        chain->m_nResumeTick = TuGetTickCount();
        chain->m_nAudioPos = position;
        forward = chain->m_nVideoPos < chain->m_nAudioPos + 2;
    }
    if (forward) {
        chain->m_nCurPlayTime = position;
        SendTypedMsg(this, rec, chain->GetRequesterAddr());
    }
    return 0;
}

int CPlaychain::OnPlayMsg(CPlayBackRange &rec, const COrxMsg &)
{
    ORX_LOG_INFO("Get Media During ,strat:%d-end:%d", static_cast<int>(rec.m_nStartTime),
                 static_cast<int>(rec.m_nEndTime));
    const int32_t sessionId = rec.m_nServiceSessionID;
    auto it = m_mapSession.find(sessionId);
    if (it == m_mapSession.end()) {
        ORX_LOG_ERROR("SessionID[%d] CPlayBackRange, can't find session id", sessionId);
        return -1;
    }
    CPlayServiceChain *chain = it->second;
    if (!chain) {
        m_rtcAudioMixer.RemoveSessionSource(sessionId);
        ORX_LOG_ERROR("SessionID[%d] CPlayBackRange, service chain is null, play destroyed", sessionId);
        m_mapSession.erase(it);
        return -1;
    }
    if (!IsPlaybackKind(chain->m_startReq.m_nPlayType))
        return 0;
    chain->m_nRangeStart = static_cast<int>(rec.m_nStartTime);
    chain->m_nRangeEnd = static_cast<int>(rec.m_nEndTime);
    // The gateway's segments win over the range the source reported: with segments 0 to 600 and
    // 900 to 1500 the end is 1500. The play time handler later tells this value as the end.
    if (!chain->m_lstSegments.empty())
        chain->m_nRangeEnd = static_cast<int>(chain->m_lstSegments.back().second);
    CPlayBackRange out;
    out.m_nServiceSessionID = sessionId;
    out.m_nStartTime = static_cast<uint32_t>(chain->m_startReq.m_nOption1);
    out.m_nEndTime = static_cast<uint32_t>(chain->m_nRangeEnd);
    if (SendTypedMsg(this, out, chain->GetRequesterAddr()) != 0)
        ORX_LOG_ERROR("Send PlayBackRange Fail.SessionID[%d]", sessionId);
    return 0;
}

// ---------------------------------------------------------------- URL answers of the gateway

int CPlaychain::DestroyOnUrlAnswer(CSessionMap::iterator it, int32_t code, const char *text)
{
    // ErrRet looks the requester up through the table, so it has to come before the delete and the
    // erase. With a null chain ErrRet just logs and the delete does nothing. The iterator is dead
    // afterwards, and the -1 is there for the caller to return.
    const int32_t sessionId = it->first;
    m_rtcAudioMixer.RemoveSessionSource(sessionId);
    ErrRet(sessionId, code, text);
    delete it->second;  // its destructor releases the services
    m_mapSession.erase(it);
    return -1;
}

int CPlaychain::OnPlayMsg(QVF_GW::CGetDynamicUrlSTCRsp &rsp, const COrxMsg &)
{
    ORX_LOG_INFO("Tick[%u] Get Dynamic Url Rsp, SessionID[%u], StrUrl[%s].", TuGetTickCount(),
                 static_cast<uint32_t>(rsp.nSession), LogMaskedUrl(rsp.strDynamicUrl).c_str());
    auto it = m_mapSession.find(rsp.nSession);
    if (it == m_mapSession.end()) {
        ErrRet(rsp.nSession, 2, "CGetDynamicUrlSTCRsp, can't find session id");
        return -1;
    }
    if (rsp.nResultCode != 0)
        return DestroyOnUrlAnswer(it, 6, "CGetDynamicUrlSTCRsp return failure, play destroyed");
    CPlayServiceChain *chain = it->second;
    if (!chain)
        return 0;
    // The answer's URL replaces the one in the stored request, which then goes to the source just
    // as a direct URL does at the start.
    chain->m_startReq.m_strUrl = rsp.strDynamicUrl;
    if (SendTypedMsg(this, chain->m_startReq, chain->m_addrSource) != 0)
        return DestroyOnUrlAnswer(
            it, 4, "CGetDynamicUrlSTCRsp, send StartPlayReq to StreamProductService failed, play destroyed");
    return 0;
}

int CPlaychain::OnPlayMsg(QVF_GW::CPlaybackSTCRsp &rsp, const COrxMsg &)
{
    const QVF_GW::CPlaybackUrlInfo &info = rsp.playbackUrlInfo;
    ORX_LOG_INFO("Tick[%u] Get playback Url ITO Rsp, SessionID[%u], RecordId[%d], StrUrl[%s].", TuGetTickCount(),
                 static_cast<uint32_t>(rsp.nSession), info.nRecordID, LogMaskedUrl(info.strPlaybackUrl).c_str());
    auto it = m_mapSession.find(rsp.nSession);
    if (it == m_mapSession.end()) {
        ErrRet(rsp.nSession, 2, "CPlaybackSTCRsp can't find session id");
        return -1;
    }
    if (rsp.nResultCode != 0)
        return DestroyOnUrlAnswer(it, 5, "CPlaybackSTCRsp return failure, play destroyed");
    CPlayServiceChain *chain = it->second;
    if (!chain) {
        m_rtcAudioMixer.RemoveSessionSource(rsp.nSession);
        // With a null chain ErrRet just logs. The erase must follow it, or the id would count as
        // unknown and an answer would go out by message type.
        ErrRet(rsp.nSession, 7, "CPlaybackSTCRsp, service chain is null, play destroyed");
        m_mapSession.erase(it);
        return -1;
    }
    chain->m_startReq.m_strUrl = info.strPlaybackUrl;
    const auto &spans = info.playbackTimeInfo.items;
    if (!spans.empty()) {
        // Times become offsets from the first span's start. Spans 08:00 to 08:10 and 08:15 to
        // 08:30 give the pairs zero and ten minutes, then fifteen and thirty minutes. The spans
        // must come in time order: a start before the base would wrap when cast to uint32_t, and
        // the last pair is taken as the end of the range.
        CDBDateTime base;
        base.FlushDateTime(spans.front().strStartTime.c_str(), static_cast<int>(spans.front().strStartTime.length()));
        for (const QVF_GW::CTimeDuration &span : spans) {
            CDBDateTime start, end;
            start.FlushDateTime(span.strStartTime.c_str(), static_cast<int>(span.strStartTime.length()));
            end.FlushDateTime(span.strEndTime.c_str(), static_cast<int>(span.strEndTime.length()));
            chain->m_lstSegments.emplace_back(static_cast<uint32_t>(start - base), static_cast<uint32_t>(end - base));
        }
    }
    // The requester has the gateway's answer before the source is started, so a failed send to the
    // source reaches it as a separate CStartPlayRsp with code 4.
    SendTypedMsg(this, rsp, chain->GetRequesterAddr());
    if (SendTypedMsg(this, chain->m_startReq, chain->m_addrSource) != 0)
        return DestroyOnUrlAnswer(
            it, 4, "CPlaybackSTCRsp, send StartPlayReq to StreamProductService failed, play destroyed");
    return 0;
}

// ---------------------------------------------------------------- stall check

void CPlaychain::CheckStreamStall()
{
    // Each run also checks whether the timer is still needed: one session of type 2 or 3 keeps it
    // alive.
    bool anyPlayback = false;
    for (auto &entry : m_mapSession) {
        CPlayServiceChain *chain = entry.second;
        if (!chain || (chain->m_startReq.m_nPlayType != 2 && chain->m_startReq.m_nPlayType != 3))
            continue;
        anyPlayback = true;
        // Counts silent runs in a row. A time report since the last run, or a state other than 1,
        // sets the count to 0, so the third silent run after that reaches 3. Starting from -5 it
        // takes eight.
        if (chain->m_nPlayState == 1 && !chain->m_bTimeUpdated) {
            ++chain->m_nStallCount;
        } else {
            chain->m_nStallCount = 0;
            chain->m_bTimeUpdated = false;
        }
        if (chain->m_nStallCount < 3)
            continue;
        const uint32_t now = chain->m_nCurPlayTime;
        // Looks for the first segment that starts at or after the position. At 600, with segments
        // 0 to 600 and 900 to 1500, the first is passed over because it starts earlier; the second
        // starts at 900, so the count goes back to -5. If that segment starts exactly at the
        // position, the count is left as it is.
        for (const auto &segment : chain->m_lstSegments) {
            if (segment.second >= now && segment.first >= now) {
                // A gap in the recording: the position waits for the next segment.
                if (segment.first != now) {
                    chain->m_nStallCount = -5;
                    chain->m_bTimeUpdated = false;
                }
                break;
            }
        }
    }
    // The timer is cancelled before the handler is parked. The reset also frees a handler parked
    // by an earlier run, and nulling m_pCheckStreamTimer makes StartStallCheck build a new one for
    // the next playback.
    if (!anyPlayback && m_pCheckStreamTimer) {
        if (m_pCheckStreamTimer->GetSlotIndex() >= 0)
            CancelTimer(m_pCheckStreamTimer);
        // Deleted later: this runs inside the handler's own expiry.
        m_pStaleTimer.reset(m_pCheckStreamTimer);
        m_pCheckStreamTimer = nullptr;
    }
}
