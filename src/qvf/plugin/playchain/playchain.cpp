#include "qvf/plugin/playchain/playchain.h"

#include <new>

#include "orx/configure/orx_configure.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_gateway_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_build.h"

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
    int rate = m_nWebrtcSampleRate;
    if (COrxConfigure *conf = COrxConfigure::LazyInstance())
        conf->GetOrxProfileInt("QVF_WEBRTC_SAMPLERATE", rate);
    m_nWebrtcSampleRate = rate > 0 ? rate : CRtcAudioMixer::DEFAULT_SAMPLE_RATE;
}

CPlaychain::~CPlaychain()
{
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
    while (!m_mapSession.empty())
        ReleaseSession(m_mapSession.begin());
    COrxService::OnExit();
    return 0;
}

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
    m_pOwner->CheckStreamStall();
    return 0;
}

// ---------------------------------------------------------------- allocators

int CPlaychain::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    tbaisc_printf(TRACE_LEVEL, "Chain:OnCtrlMsg\n");
    const uint32_t code = msg->GetMsgType();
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
