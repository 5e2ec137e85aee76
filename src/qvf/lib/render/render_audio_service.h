// The audio renderers of a play chain, at (15269, chain id): CRenderAudioService, a service of
// the message-queue container, for the stream kinds with decoded audio (RTSP, files, LAN);
// CRtcAudioService, a task of its own, for the meeting kinds, whose RTP audio the RTC source
// puts straight into the jitter buffer handed over in the CInitMediaRsp. Both play through a
// CAudioPlayout (player from the sound allocators, or the mixer pulling IAudioRenderCallback).
//
// Messages: CInitMediaReq (answered with CInitMediaRsp; the jitter buffer's INetEqInterface in
// its pointer slot when one is in use; the first one mutes a play whose audio flag is 0),
// CDecodedAudioFrameMsg (frame reference taken over),
// CRawRtpAudioDataMsg (RTSP audio for the jitter buffer; the packet block released here),
// CResetStreamReq (the announced cache), CAudioCtrlReq (1 volume, 2 mute; 3 logged only),
// CSetAudioOutputDeviceReq, CPauseReq, CSetPlayTimeReq (drops what waits). Every second the
// renderer sends the manager CNotifyPlayTimeMsg (45016, audio time in seconds from the first
// sample) and CGetMediaInfoRsp (45003) with its audio and cache fields. The meeting renderer
// also sends CPlayVadActivityNotify (45072) when the played stream's voice activity changes.
//
// Threads: messages on the service's thread; the player's thread only pulls (CAudioPlayout).
#ifndef QVF_LIB_RENDER_RENDER_AUDIO_SERVICE_H_
#define QVF_LIB_RENDER_RENDER_AUDIO_SERVICE_H_

#include <cstdint>

#include "orx/msg/orx_msg.h"
#include "orx/service/orx_service.h"
#include "orx/service/orx_timer.h"
#include "qvf/lib/common/service_base.h"
#include "qvf/lib/render/audio_playout.h"
#include "qvf/lib/render/render_export.h"
#include "qvf/message/qvf_local_msg.h"

class CSharedTimingInfo;

enum { RENDER_AUDIO_TASK_TYPE = 15269, RENDER_MANAGER_TASK_TYPE = 15264, RENDER_NOTICE_INTERVAL_MS = 1000 };

// What both audio renderers keep of their session and do with its messages.
class QVF_RENDER_API CAudioRenderState {
public:
    explicit CAudioRenderState(const CRenderSoundAllocatorMap &players);
    CAudioPlayout &Playout() { return m_playout; }
    int32_t SessionID() const { return m_nSessionID; }
    COrxMsgAddr m_addrManager;
    int32_t m_nSessionID = 0;
    int32_t m_nAudioType = 0;
    int m_nNetEqRate = 16000;
    bool m_bNetEq = false;  // jitter buffer from the start (meeting streams)
    int32_t m_nAudioPayloadType = 0;  // the stream's, from its InitMedia (0: none given)
    bool m_bInitialised = false;      // a CInitMediaReq came (its audio flag was applied)

    // The notices of one second, built for the manager.
    bool BuildPlayTime(CNotifyPlayTimeMsg &out);
    void BuildMediaInfo(CGetMediaInfoRsp &out);

private:
    CAudioPlayout m_playout;
};

class QVF_RENDER_API CRenderAudioService : public COrxService, public IAudioRenderCallback {
public:
    explicit CRenderAudioService(const CRenderSoundAllocatorMap &players);
    ~CRenderAudioService() override;

    void SetTimingInfo(CSharedTimingInfo *timing) { m_state.Playout().SetTimingInfo(timing); }
    void SetManagerAddr(const COrxMsgAddr &addr) { m_state.m_addrManager = addr; }

    int OnInit() override;
    int OnExit() override;
    int OnOrxServiceMessage(COrxMsg *msg) override;
    int32_t onAudioDataRequest(uint8_t *buffer, uint32_t length, uint32_t flags) override;

    // The one-second step (the timer's; tests call it by hand).
    void OnNoticeTimer();
    CAudioPlayout &GetPlayout() { return m_state.Playout(); }

    using COrxService::SendOrxMessage;

private:
    class CNoticeTimer : public COrxServiceTimerHandler {
    public:
        explicit CNoticeTimer(CRenderAudioService *owner) : m_pOwner(owner) {}
        int OnTimeOut() override
        {
            m_pOwner->OnNoticeTimer();
            return 0;
        }

    private:
        CRenderAudioService *m_pOwner;
    };

    CAudioRenderState m_state;
    CNoticeTimer m_timer;
    bool m_bTimerSet = false;
};

class QVF_RENDER_API CRtcAudioService : public CServiceBase, public IAudioRenderCallback {
public:
    explicit CRtcAudioService(const CRenderSoundAllocatorMap &players);
    ~CRtcAudioService() override;

    void SetTimingInfo(CSharedTimingInfo *timing) { m_state.Playout().SetTimingInfo(timing); }
    void SetManagerAddr(const COrxMsgAddr &addr) { m_state.m_addrManager = addr; }

    int OnInit() override;
    int OnExit() override;
    int OnOrxServiceMessage(COrxMsg *msg) override;
    void OnIdle() override;
    int32_t onAudioDataRequest(uint8_t *buffer, uint32_t length, uint32_t flags) override;

    CAudioPlayout &GetPlayout() { return m_state.Playout(); }
    INetEqInterface *GetNetEq() { return m_state.Playout().GetNetEq(); }
    // Sends CPlayVadActivityNotify (45072) to the manager when the played stream's voice
    // activity changed since the last one (OnIdle calls it, woken by the playout at each change
    // and otherwise asleep until the next one-second notice; tests by hand).
    void PollVad();

    using COrxMqThreadTask::SendOrxMessage;

protected:
    void FreeLeftBlock(const COrxMsgBlock &block) override;

private:
    CAudioRenderState m_state;
    uint32_t m_nLastNoticeTick = 0;
    int m_nSentVad = 0;
};

#endif  // QVF_LIB_RENDER_RENDER_AUDIO_SERVICE_H_
