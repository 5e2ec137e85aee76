/*
 * Turns chain messages into calls on a CAudioPlayout and reports play time, media info and voice
 * activity to the render manager. Both services pass their messages to HandleAudioMsg and keep the
 * session in a CAudioRenderState. CRenderAudioService sends its notices from a timer;
 * CRtcAudioService sends them from its idle step and sets up its jitter buffer in OnInit, so it
 * can be pulled before any message arrives. Frames and packets travel as raw pointers with a
 * reference, which the handler passes on or releases.
 */
#include "qvf/lib/render/render_audio_service.h"

#include "orx/configure/orx_configure.h"
#include "orx/log/orx_log.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_msg_build.h"

namespace {

const char *AudioTypeText(int32_t type)
{
    switch (type) {
    case 1:
        return "AAC";
    case 2:
        return "G711A";
    case 3:
        return "G711U";
    case 12:
        return "OPUS";
    default:
        return "";
    }
}

COrxMsgAddr ManagerAddr()
{
    // Node type and ID come from a default-built address; only the task part is set here.
    const COrxMsgAddr self;
    return COrxMsgAddr(self.GetNodeType(), self.GetNodeID(), RENDER_MANAGER_TASK_TYPE, 1);
}

int ConfiguredRate()
{
    // 16000 stands when there is no configuration object, and also replaces a configured value of
    // zero or less.
    int rate = 16000;
    if (COrxConfigure *conf = COrxConfigure::LazyInstance())
        conf->GetOrxProfileInt("QVF_WEBRTC_SAMPLERATE", rate);
    return rate > 0 ? rate : 16000;
}

// The handlers both audio renderers share; svc sends, st keeps the session.
template <class Svc>
int HandleAudioMsg(Svc *svc, CAudioRenderState &st, COrxMsg *msg)
{
    // The result is -1 only when a message body does not decode. A reply that cannot be sent is
    // logged and still gives 0.
    CAudioPlayout &out = st.Playout();
    const COrxMsgAddr from = msg->GetSrcMsgAddr();
    switch (msg->GetMsgType()) {
    case CInitMediaReq::kMsgType: {
        CInitMediaReq req;
        if (QVF_MSG::DecodeOrxMsgBodyLogged(msg, req) != 0)
            return -1;
        st.m_nSessionID = req.m_nServiceSessionID;
        st.m_nAudioType = req.m_nAudioType;
        // Kept for the raw packet case below, where the jitter buffer may be made long after this
        // request.
        st.m_nAudioPayloadType = req.m_nAudioPayloadType;
        // The play's PCM callback and its user, as every source passes them.
        out.SetPcmCallback(reinterpret_cast<PfnCapturePcmCallback>(req.m_pPass1.m_ptr), req.m_pPass2.m_ptr);
        // A play started with its audio off is muted, as the mixer mutes such a meeting source:
        // its player runs on, so switching the sound on (the mute control) is heard at once.
        // Only the first initialisation: a restarted stream keeps what the controls set since.
        if (!st.m_bInitialised) {
            st.m_bInitialised = true;
            if (req.m_nAudioEnable == 0)
                out.SetMute(true);
        }
        ORX_LOG_INFO("[%p] SessionID[%d] audio render InitMedia AudioType[%d] rate[%d] mix[%d]",
                     static_cast<void *>(svc), req.m_nServiceSessionID, req.m_nAudioType, req.m_nAudioSampleRate,
                     req.m_bRtcAudioMix ? 1 : 0);
        CInitMediaRsp rsp;
        rsp.m_nServiceSessionID = req.m_nServiceSessionID;
        rsp.m_nMediaSessionID = req.m_nMediaSessionID;
        rsp.m_nResult = 0;
        if (st.m_bNetEq) {
            // Set before EnableNetEq, so a buffer made there opens a player only if no mixer
            // pulls. If the buffer exists already, this call itself opens or closes the player at
            // the known rate.
            out.SetOwnPlayer(!req.m_bRtcAudioMix);
            CRenderNetEq *neteq = out.EnableNetEq(st.m_nNetEqRate);
            // Only an Opus number is passed on: 97 replaces the default, while 0 or PT_PCMA leaves
            // the buffer's setting alone.
            if (req.m_nAudioPayloadType > 0 && req.m_nAudioPayloadType != CRenderNetEq::PT_PCMA)
                neteq->SetOpusPayloadType(req.m_nAudioPayloadType);
            // Cast to the interface before it becomes a void pointer, since the receiver can only
            // cast back to the type that was stored. The playout still owns the object, so the
            // pointer must not be used after this service is gone.
            rsp.m_pReserved.m_ptr = static_cast<INetEqInterface *>(neteq);
        }
        if (SendTypedMsg(svc, rsp, from) != 0)
            ORX_LOG_ERROR("[%p] SessionID[%d] send CInitMediaRsp failed", static_cast<void *>(svc), st.m_nSessionID);
        return 0;
    }
    case CDecodedAudioFrameMsg::kMsgType: {
        CDecodedAudioFrameMsg m;
        if (QVF_MSG::DecodeOrxMsgBodyLogged(msg, m) != 0)
            return -1;
        // The message's reference goes to PushFrame, which also releases frames it refuses, so
        // nothing is released here.
        out.PushFrame(static_cast<CAudioFrame *>(m.m_pFrame.m_ptr));
        return 0;
    }
    case CRawRtpAudioDataMsg::kMsgType: {
        CRawRtpAudioDataMsg m;
        if (QVF_MSG::DecodeOrxMsgBodyLogged(msg, m) != 0)
            return -1;
        auto *packet = static_cast<const uint8_t *>(m.m_pPacket.m_ptr);
        if (!packet)
            return 0;
        CRenderNetEq *neteq = out.GetNetEq();
        // CRtcAudioService has its buffer since OnInit, so this branch serves the plain renderer.
        // From then on that session plays from the jitter buffer and no longer from decoded
        // frames.
        if (!neteq) {
            // A stream's first packet makes the jitter buffer: it decodes the Opus payload type
            // the stream announced (a LAN device's 97), not only the default.
            neteq = out.EnableNetEq(st.m_nNetEqRate);
            if (st.m_nAudioPayloadType > 0 && st.m_nAudioPayloadType != CRenderNetEq::PT_PCMA)
                neteq->SetOpusPayloadType(st.m_nAudioPayloadType);
        }
        neteq->InsertRtp(packet, m.m_nLength);
        // The packet came with one reference in the message, and it ends here once InsertRtp has
        // returned. FreeRiders does the same for messages that were never handled.
        RcRelease(m.m_pPacket.m_ptr);
        return 0;
    }
    case CResetStreamReq::kMsgType: {
        CResetStreamReq req;
        if (QVF_MSG::DecodeOrxMsgBodyLogged(msg, req) != 0)
            return -1;
        ORX_LOG_INFO("SessionID[%d] audio render ResetStream cache %u new %u", st.m_nSessionID, req.m_nCacheTime,
                     req.m_nNewCacheTime);
        // Without a jitter buffer there is no cache time to change, and the request is only
        // logged.
        if (CRenderNetEq *neteq = out.GetNetEq())
            neteq->SetCacheTime(req.m_nNewCacheTime);
        return 0;
    }
    case CAudioCtrlReq::kMsgType: {
        CAudioCtrlReq req;
        if (QVF_MSG::DecodeOrxMsgBodyLogged(msg, req) != 0)
            return -1;
        // Type 1 is the volume, clamped by SetVolume; type 2 is the mute, where a value other than
        // 0 mutes. Other types are logged and do not count as an error.
        if (req.m_nCtrlType == 1)
            out.SetVolume(req.m_nValue);
        else if (req.m_nCtrlType == 2)
            out.SetMute(req.m_nValue != 0);
        else
            ORX_LOG_INFO("SessionID[%d] audio control %d value %d not handled", st.m_nSessionID, req.m_nCtrlType,
                         req.m_nValue);
        return 0;
    }
    case CSetAudioOutputDeviceReq::kMsgType: {
        CSetAudioOutputDeviceReq req;
        if (QVF_MSG::DecodeOrxMsgBodyLogged(msg, req) != 0)
            return -1;
        out.SetOutputDevice(req.m_strDeviceUuid);
        return 0;
    }
    case CPauseReq::kMsgType: {
        CPauseReq req;
        if (QVF_MSG::DecodeOrxMsgBodyLogged(msg, req) != 0)
            return -1;
        out.SetPause(req.m_nPause != 0);
        return 0;
    }
    case CSetPlayTimeReq::kMsgType: {
        CSetPlayTimeReq req;
        if (QVF_MSG::DecodeOrxMsgBodyLogged(msg, req) != 0)
            return -1;
        // Audio from before the seek would otherwise still play ahead of the new position. Volume,
        // mute and pause stay as they are.
        out.Clear();
        return 0;
    }
    default:
        QVF_MSG::LogUnknownOrxMsg(msg);
        return 0;
    }
}

// Play time goes out only once decoded frames were played, media info every time. The played times
// are not counted for jitter buffer output, so CRtcAudioService sends media info alone.
template <class Svc>
void SendNotices(Svc *svc, CAudioRenderState &st)
{
    CNotifyPlayTimeMsg time;
    if (st.BuildPlayTime(time))
        SendTypedMsg(svc, time, st.m_addrManager);
    CGetMediaInfoRsp info;
    st.BuildMediaInfo(info);
    SendTypedMsg(svc, info, st.m_addrManager);
}

// Frames and packets riding in messages that were never handled.
void FreeRiders(COrxMsg *msg)
{
    // The message body holds plain pointers, so freeing the message alone would leave their
    // references open. The quiet decoder is used, and a body that does not decode is left alone.
    if (!msg)
        return;
    if (msg->GetMsgType() == CDecodedAudioFrameMsg::kMsgType) {
        CDecodedAudioFrameMsg m;
        if (QVF_MSG::DecodeOrxMsgBody(msg, m) == 0 && m.m_pFrame.m_ptr)
            static_cast<CMediaFrame *>(m.m_pFrame.m_ptr)->Release();
    } else if (msg->GetMsgType() == CRawRtpAudioDataMsg::kMsgType) {
        CRawRtpAudioDataMsg m;
        if (QVF_MSG::DecodeOrxMsgBody(msg, m) == 0 && m.m_pPacket.m_ptr)
            RcRelease(m.m_pPacket.m_ptr);
    }
}

}  // namespace

// ---------------------------------------------------------------- state

CAudioRenderState::CAudioRenderState(const CRenderSoundAllocatorMap &players)
    : m_addrManager(ManagerAddr()), m_nNetEqRate(ConfiguredRate()), m_playout(players)
{
}

bool CAudioRenderState::BuildPlayTime(CNotifyPlayTimeMsg &out)
{
    uint32_t first = 0, last = 0;
    // Before the first audio was handed out there is no start to count from, so out stays unfilled
    // and the caller sends nothing.
    if (!m_playout.GetPlayedMediaMs(first, last))
        return false;
    out.m_nServiceSessionID = m_nSessionID;
    // Whole seconds, rounded down: first 5000 and last 12999 give 7. The unsigned difference stays
    // right when the 32-bit media time wraps between the two.
    out.m_nPlayTime = (last - first) / 1000;
    out.m_bVideoTime = false;
    return true;
}

void CAudioRenderState::BuildMediaInfo(CGetMediaInfoRsp &out)
{
    out.m_nServiceSessionID = m_nSessionID;
    out.m_strAudioType = AudioTypeText(m_nAudioType);
    out.m_nASample = static_cast<uint32_t>(m_playout.GetSampleRate());
    out.m_nChannels = static_cast<uint32_t>(m_playout.GetChannels());
    // Read once, so both cache fields agree when there is no jitter buffer.
    const uint32_t buffered = m_playout.GetBufferedMs();
    out.m_nAudioRealCacheTime = static_cast<int32_t>(buffered);
    CRenderNetEq *neteq = m_playout.GetNetEq();
    // With a jitter buffer this is the delay it aims for, while the real cache time above is what
    // it holds now. Without one both are the buffered time.
    out.m_nCacheTime = neteq ? neteq->GetTargetDelayMs() : buffered;
}

// ---------------------------------------------------------------- CRenderAudioService

CRenderAudioService::CRenderAudioService(const CRenderSoundAllocatorMap &players)
    : m_state(players), m_timer(this)
{
}

// Covers a service destroyed without OnExit; after OnExit the second Close does nothing.
CRenderAudioService::~CRenderAudioService() { m_state.Playout().Close(); }

int CRenderAudioService::OnInit()
{
    if (COrxService::OnInit() != 0)
        return -1;
    // A timer that cannot be set does not fail the start: audio plays, but no notices are sent.
    // The flag tells OnExit whether there is one to cancel.
    m_bTimerSet = SetTimer(&m_timer, 1, true) == 0;
    ORX_LOG_INFO("[%p] CRenderAudioService OnInit Type[%d] ID[%d]", static_cast<void *>(this), GetTaskType(),
                 GetTaskID());
    return 0;
}

int CRenderAudioService::OnExit()
{
    ORX_LOG_INFO("[%p] CRenderAudioService OnExit SessionID[%d]", static_cast<void *>(this), m_state.m_nSessionID);
    // Cancelled before the playout closes, and only if it was set and still has a slot.
    if (m_bTimerSet && m_timer.GetSlotIndex() >= 0)
        CancelTimer(&m_timer);
    m_bTimerSet = false;
    m_state.Playout().Close();
    return COrxService::OnExit();
}

int CRenderAudioService::OnOrxServiceMessage(COrxMsg *msg)
{
    // The type query gets nothing: the renderer is reached by its address only.
    if (!msg || msg->GetMsgType() == ORX_MSG_TYPE_QUERY)
        return 0;
    return HandleAudioMsg(this, m_state, msg);
}

int32_t CRenderAudioService::onAudioDataRequest(uint8_t *buffer, uint32_t length, uint32_t flags)
{
    // A player the playout opened calls the playout directly; this entry is for a puller that
    // holds the service as its callback.
    return m_state.Playout().onAudioDataRequest(buffer, length, flags);
}

void CRenderAudioService::OnNoticeTimer() { SendNotices(this, m_state); }

// ---------------------------------------------------------------- CRtcAudioService

CRtcAudioService::CRtcAudioService(const CRenderSoundAllocatorMap &players) : m_state(players)
{
    // Makes CInitMediaReq set up the jitter buffer and return it in the reply.
    m_state.m_bNetEq = true;
}

CRtcAudioService::~CRtcAudioService()
{
    // The listener captures this service and runs on the pulling thread. Removing it takes the
    // playout's mutex, so a call in progress ends first and none can reach WakeIdle on a service
    // being destroyed.
    m_state.Playout().SetVadListener(nullptr);
    m_state.Playout().Close();
}

int CRtcAudioService::OnInit()
{
    if (CServiceBase::OnInit() != 0)
        return -1;
    // Made here, so the mixer may pull before the source's CInitMediaReq.
    m_state.Playout().SetOwnPlayer(false);
    m_state.Playout().EnableNetEq(m_state.m_nNetEqRate);
    m_state.Playout().EnableVad();
    // A change of voice activity wakes the idle step that sends it; nothing polls for it.
    m_state.Playout().SetVadListener([this] { WakeIdle(); });
    // The interval starts now, so the first notices follow after a full one.
    m_nLastNoticeTick = TuGetTickCount();
    ORX_LOG_INFO("[%p] CRtcAudioService OnInit Type[%d] ID[%d]", static_cast<void *>(this), GetTaskType(),
                 GetTaskID());
    return 0;
}

int CRtcAudioService::OnExit()
{
    ORX_LOG_INFO("[%p] CRtcAudioService OnExit SessionID[%d]", static_cast<void *>(this), m_state.m_nSessionID);
    // Removed before the base class shuts down, so a late pull cannot wake an idle step that is
    // ending.
    m_state.Playout().SetVadListener(nullptr);
    m_state.Playout().Close();
    return CServiceBase::OnExit();
}

int CRtcAudioService::OnOrxServiceMessage(COrxMsg *msg)
{
    if (!msg || msg->GetMsgType() == ORX_MSG_TYPE_QUERY)
        return 0;
    return HandleAudioMsg(this, m_state, msg);
}

void CRtcAudioService::PollVad()
{
    // Only the present state is compared. If it went from 1 to 0 and back to 1 between two idle
    // steps, nothing is sent.
    const int vad = m_state.Playout().GetVadActivity();
    if (vad == m_nSentVad)
        return;
    CPlayVadActivityNotify n;
    n.m_nServiceSessionID = m_state.m_nSessionID;
    n.m_nVadActivity = vad;
    if (SendTypedMsg(this, n, m_state.m_addrManager) != 0) {
        ORX_LOG_ERROR("SessionID[%d] send CPlayVadActivityNotify failed", m_state.m_nSessionID);
        return;
    }
    // Stored only after a successful send, so a failed one is tried again at the next idle step.
    m_nSentVad = vad;
}

void CRtcAudioService::OnIdle()
{
    // Done at every wake, ahead of the interval test, so a voice change does not wait for the next
    // notices.
    PollVad();
    const uint32_t now = TuGetTickCount();
    const uint32_t since = TuTickElapsed(now, m_nLastNoticeTick);
    if (since < RENDER_NOTICE_INTERVAL_MS) {
        // Only the rest of the interval is waited for, so wakes caused by voice changes do not
        // push the notices back.
        WaitAfterIdle(RENDER_NOTICE_INTERVAL_MS - since);
        return;
    }
    // Counted from now and not from when the notices were due, so a late step is not followed by a
    // burst to catch up.
    m_nLastNoticeTick = now;
    SendNotices(this, m_state);
    WaitAfterIdle(RENDER_NOTICE_INTERVAL_MS);
}

int32_t CRtcAudioService::onAudioDataRequest(uint8_t *buffer, uint32_t length, uint32_t flags)
{
    return m_state.Playout().onAudioDataRequest(buffer, length, flags);
}

void CRtcAudioService::FreeLeftBlock(const COrxMsgBlock &block)
{
    // The riders are released first, since FreeRiders reads the message that the base class then
    // frees. Blocks of other types go straight to the base class.
    if (block.GetBlockType() == EN_ORX_MSG_BLOCK)
        FreeRiders(block.GetOrxMsg());
    CServiceBase::FreeLeftBlock(block);
}
