// CPlaychain: the play-chain manager service (task type 15264, id 1), hosted in the node's
// message-queue service container. Every play session of the node is opened, steered and
// closed through it; it keeps one CPlayServiceChain per session, the allocator maps that the
// decoder, drawer and sound plug-ins register, and the meeting audio mixer.
//
// Intake: OnOrxServiceMessage answers the type query with the 30 types of kPlaychainMsgTypes
// in that order and decodes every other message of those types into its record (the
// catalogue's one intake: decode errors and unknown types get the shared warnings), then hands
// the record to its handler: session start and stop, control requests routed to the services
// of the session's chain, notices passed to the session's requester, and the stall check of
// playbacks (a 1-tick repeating timer while any playback or file session has started).
//
// Allocators: synchronous control messages 45258..45260 carry a CAllocatorRegistration read
// during the call; a second registration of an id replaces the first. The maps hold borrowed
// pointers: the plug-ins keep their allocators for the life of the process.
//
// Stop answers: a stopped session is answered with 0; a download stopped before its end with
// QVF_PLAY_END_UNFINISHED. A download's own end answer (its service's CStopPlayRsp: its code and
// words) is passed on to the requester and ends its chain.
//
// Error answers: ErrRet sends a CStartPlayRsp. For a session in the table it goes to the
// chain's requester; for a session not in the table it goes by message type to a task bound to
// 45005 other than this manager (the manager binds 45005 itself, and plain type routing would
// hand it back here every other time); for an entry without a chain nothing is sent.
//
// Threads: everything runs on the container's thread, one handler at a time; only the mixer
// is also used by its player's thread (it guards itself).
#ifndef QVF_PLUGIN_PLAYCHAIN_PLAYCHAIN_H_
#define QVF_PLUGIN_PLAYCHAIN_PLAYCHAIN_H_

#include <cstdint>
#include <map>
#include <memory>

#include "orx/msg/orx_msg.h"
#include "orx/service/orx_service.h"
#include "orx/service/orx_timer.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_gateway_msg.h"
#include "qvf/plugin_api/draw_interface.h"
#include "qvf/plugin/playchain/play_service_chain.h"
#include "qvf/plugin/playchain/rtc_mix_audio.h"
#include "qvf/plugin_api/vdecode_interface.h"

typedef std::map<int32_t, IDrawAllocator *> CDrawAllocatorMap;

// The manager's message types, in the order of its table.
inline constexpr int kPlaychainMsgTypes[] = {
    45010, 45005, 45011, 45003, 45002, 45022, 45024, 45018, 4320,  45016,
    45419, 45020, 45278, 45280, 45008, 45004, 4242,  45350, 45017, 45395,
    45052, 45400, 45405, 45067, 45068, 45459, 45462, 45460, 45072, 45464,
};

class CPlaychain : public COrxService {
public:
    enum { PLAYCHAIN_TASK_TYPE = 15264, TRACE_LEVEL = 48 };

    CPlaychain();
    ~CPlaychain() override;
    CPlaychain(const CPlaychain &) = delete;
    CPlaychain &operator=(const CPlaychain &) = delete;

    int OnInit() override;
    int OnExit() override;
    int OnOrxServiceMessage(COrxMsg *msg) override;
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;

    // The error answer of a start that failed: to the session's requester, or to addr.
    void ErrRet(int32_t sessionId, int32_t code, const char *text);
    void ErrRet(int32_t sessionId, const COrxMsgAddr &addr, int32_t code, const char *text);

    // The maps every chain gets when it is built (read on the manager's thread).
    const CVdecodeAllocatorMap &GetDecoderAllocators() const { return m_mapDecoderAllocator; }
    const CDrawAllocatorMap &GetDrawAllocators() const { return m_mapDrawAllocator; }
    const CSoundAllocatorMap &GetSoundAllocators() const { return m_mapSoundAllocator; }
    int GetWebrtcSampleRate() const { return m_nWebrtcSampleRate; }
    CRtcAudioMixer &GetRtcAudioMixer() { return m_rtcAudioMixer; }

    // The typed send (SendTypedMsg) reaches the container through this.
    using COrxService::SendOrxMessage;

protected:
    typedef std::map<int32_t, CPlayServiceChain *> CSessionMap;

    // Mixer source out, services released, chain deleted, entry erased; the next entry.
    CSessionMap::iterator ReleaseSession(CSessionMap::iterator it);

    // One expiry of the stall check (the timer handler calls it).
    void CheckStreamStall();
    bool HasStallTimer() const { return m_pCheckStreamTimer != nullptr; }

    CSessionMap m_mapSession;
    uint32_t m_nChainIDCounter = 0;

private:
    class CCheckStreamTimerHandler : public COrxServiceTimerHandler {
    public:
        explicit CCheckStreamTimerHandler(CPlaychain *owner) : m_pOwner(owner) {}
        int OnTimeOut() override;

    private:
        CPlaychain *m_pOwner;
    };

    // One handler per type of the table.
    int OnPlayMsg(CStartPlayReq &req, const COrxMsg &msg);
    int OnPlayMsg(CStartPlayRsp &rsp, const COrxMsg &msg);
    int OnPlayMsg(CStopPlayReq &req, const COrxMsg &msg);
    int OnPlayMsg(CStopPlayRsp &rsp, const COrxMsg &msg);
    int OnPlayMsg(CSetPlayTimeReq &req, const COrxMsg &msg);
    int OnPlayMsg(CSetPlaybackSpeedReq &req, const COrxMsg &msg);
    int OnPlayMsg(CPauseReq &req, const COrxMsg &msg);
    int OnPlayMsg(CAudioCtrlReq &req, const COrxMsg &msg);
    int OnPlayMsg(CSnapShotReq &req, const COrxMsg &msg);
    int OnPlayMsg(CSetStretchTypeReq &req, const COrxMsg &msg);
    int OnPlayMsg(CSetBrightnessReq &req, const COrxMsg &msg);
    int OnPlayMsg(CSetVideoRotateReq &req, const COrxMsg &msg);
    int OnPlayMsg(CSetPlayBoxblurReq &req, const COrxMsg &msg);
    int OnPlayMsg(CAddPlayPreviewReq &req, const COrxMsg &msg);
    int OnPlayMsg(CSetAudioOutputDeviceReq &req, const COrxMsg &msg);
    int OnPlayMsg(CEnableBGPlayReq &req, const COrxMsg &msg);
    int OnPlayMsg(CSetTranscodingCtrlParamReq &req, const COrxMsg &msg);
    int OnPlayMsg(CDownloadSizeNotify &rec, const COrxMsg &msg);
    int OnPlayMsg(CStreamStatNotify &rec, const COrxMsg &msg);
    int OnPlayMsg(CStreamVideoPrerolled &rec, const COrxMsg &msg);
    int OnPlayMsg(CStreamInfoNotify &rec, const COrxMsg &msg);
    int OnPlayMsg(CPlayVadActivityNotify &rec, const COrxMsg &msg);
    int OnPlayMsg(CGetPlayTimeReq &req, const COrxMsg &msg);
    int OnPlayMsg(CGetDrawAllocatorReq &req, const COrxMsg &msg);
    int OnPlayMsg(CGetMediaInfoRsp &rsp, const COrxMsg &msg);
    int OnPlayMsg(CGetMediaInfoReq &req, const COrxMsg &msg);
    int OnPlayMsg(CNotifyPlayTimeMsg &rec, const COrxMsg &msg);
    int OnPlayMsg(CPlayBackRange &rec, const COrxMsg &msg);
    int OnPlayMsg(QVF_GW::CGetDynamicUrlSTCRsp &rsp, const COrxMsg &msg);
    int OnPlayMsg(QVF_GW::CPlaybackSTCRsp &rsp, const COrxMsg &msg);
    // A failed URL answer: mixer source out, error answer, chain deleted, entry erased.
    int DestroyOnUrlAnswer(CSessionMap::iterator it, int32_t code, const char *text);
    CPlayServiceChain *FindChain(int32_t sessionId);
    // A play control (code, value) to the chain's source.
    int SendPlayControl(CPlayServiceChain *chain, int32_t sessionId, uint32_t code, int32_t value);
    // The stop answer to the chain's requester, and to the LAN source for a LAN play.
    void AnswerStop(int32_t sessionId, CPlayServiceChain *chain);

    // The next chain id, 1..65535, skipping ids whose chain still exists.
    int NextChainID();
    void AddMixerSource(int32_t sessionId, CPlayServiceChain *chain, const CStartPlayReq &req);
    void StartStallCheck();
    void SendStartPlayRsp(int32_t sessionId, int32_t code, const char *text, const COrxMsgAddr *dest);

    CVdecodeAllocatorMap m_mapDecoderAllocator;
    CDrawAllocatorMap m_mapDrawAllocator;
    CSoundAllocatorMap m_mapSoundAllocator;
    CCheckStreamTimerHandler *m_pCheckStreamTimer = nullptr;
    // A handler that cancelled itself during its expiry; freed at the next cancel or with us.
    std::unique_ptr<CCheckStreamTimerHandler> m_pStaleTimer;
    CRtcAudioMixer m_rtcAudioMixer;
    int m_nWebrtcSampleRate = CRtcAudioMixer::DEFAULT_SAMPLE_RATE;
};

// Makes the manager services: (15264, 1), then (15264, 2), ...
class CPlaychainFactory : public IOrxServiceFactory {
public:
    COrxService *CreateOrxService() override;

private:
    uint32_t m_nCounter = 0;
};

#endif  // QVF_PLUGIN_PLAYCHAIN_PLAYCHAIN_H_
