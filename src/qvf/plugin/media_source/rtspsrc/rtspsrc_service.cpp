/*
 * Drives one RTSP stream for a chain of decoder and renderer tasks: it asks the server for the
 * media and passes received frames on as messages. Each server answer triggers the next request:
 * OPTIONS, DESCRIBE, SETUP for video, SETUP for audio, PLAY. Between DESCRIBE and the first SETUP
 * the four chain tasks must confirm their init message. m_startReq and the media info read from
 * DESCRIBE carry the state between these callbacks. m_bStartAnswerPending decides whether the
 * chain hears of a start or an end. A media buffer belongs to its receiver once sent; when sending
 * fails it is released here.
 */
#include "qvf/plugin/media_source/rtspsrc/rtspsrc_service.h"

#include <ace/OS_NS_stdlib.h>
#include <errno.h>
#include <sys/socket.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "orx/codec/orx_codec/orx_list.h"
#include "orx/configure/orx_configure.h"
#include "orx/orx_thread_task.h"
#include "qvf/lib/common/public_function.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/portalloc/portalloc.h"
#include "qvf/lib/rtspcred/rtspcred.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/media_source/rtspsrc/rtsp_tcp_source_handler.h"
#include "qvf/plugin/media_source/rtspsrc/rtsp_tcp_media_source.h"
#include "qvf/plugin/media_source/rtspsrc/rtsp_udp_media_source.h"
#include "qvf/plugin/media_source/rtspsrc/rtspsrc_parse.h"
#include "qvf/rtsp_session/rtp_info.h"
#include "qvf/rtsp_session/rtsp_session_parse.h"

namespace {

// Reads a big-endian 32-bit number, so the bytes 00 00 03 E8 give 1000. The bytes are widened to
// uint32_t before the shift: as plain int, a first byte of 0x80 or more shifted by 24 would run
// into the sign bit.
uint32_t GetU32(const unsigned char *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
// Release function for the video buffers of a decrypt request, which come from the malloc family.
// It must not be swapped with RcReleaseBlock, which serves the audio blocks.
void FreeBlock(void *p) { ACE_OS::free(p); }

// A JPEG picture's block is the splicer's ACE_OS::malloc block, not an Rc block: the frame
// gives it back that way when its last holder lets it go.
int32_t FreeJpegBlock(void *p)
{
    ACE_OS::free(p);
    return 0;
}
// Gives RcRelease the void(void *) shape that a decrypt request's release pointer needs; used for
// the packet copies made in ProcessEncryptedData.
void RcReleaseBlock(void *p) { RcRelease(p); }

// The catalogue's decrypt request: the buffer holding the data is the user pointer, the room
// the decoder wants in front of the output is the head room.
CCmMsgDecryptReq SourceDecryptReq(uint32_t kind, void *buffer, void (*release)(void *), uint32_t headRoom, void *data,
                                  uint32_t length, uint32_t decryptSessionId)
{
    CCmMsgDecryptReq req;
    req.m_nDataKind = kind;
    req.m_pData.m_ptr = data;
    req.m_nDataLen = length;
    req.m_nCryptoSessionID = decryptSessionId;
    // Comes back in CCmMsgDecryptRsp as m_pUserData. The handler there reads the frame head or the
    // RTP header from this buffer and then frees it, so the buffer has to stay whole until the
    // answer arrives.
    req.m_pUserData.m_ptr = buffer;
    req.m_nHeadRoom = headRoom;
    // The message holds the function as a plain pointer, which has a meaning only for a receiver
    // in the same process.
    req.m_pfnRelease.m_ptr = reinterpret_cast<void *>(release);
    return req;
}

// A 1 MiB receive buffer: forced where the process may, else what Linux grants, logged.
void SetRecvBuffer(ACE_HANDLE socket, int bytes)
{
    if (socket == ACE_INVALID_HANDLE)
        return;
    // SO_RCVBUFFORCE may go beyond the system limit but needs the network admin capability.
    // Without it the call fails and SO_RCVBUF below asks again, this time capped by
    // net.core.rmem_max.
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0)
        return;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    // Linux reports twice the size it was given, to cover its own bookkeeping: a fully granted
    // request for 1048576 is logged as 2097152. A lower figure means the system limit cut it.
    int granted = 0;
    socklen_t len = sizeof granted;
    ::getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &granted, &len);
    ORX_LOG_INFO("receive buffer of socket %d: asked %d, granted %d", static_cast<int>(socket), bytes, granted);
}

} // namespace

// ---------------------------------------------------------------- records

int CRtspsrcSession::OnTimeOut()
{
    // Guards a start that hangs. A 2xx answer to the first PLAY cancels this timer, so it fires
    // for a session that has not come that far.
    return rtspsession::CRtspClientFlow<CRtspsrcService>::StartGuardOut(m_pService, m_nPlaySessionId,
                                                                         m_nMediaSessionId);
}

// The null test covers a record whose back pointer OnInit has not set yet.
int CRtspCheckStream::OnTimeOut() { return m_pService ? m_pService->OnTimeOut(this) : 0; }

// ---------------------------------------------------------------- life

CRtspsrcService::CRtspsrcService()
    : m_audioDecoderAddr(0, 0, 0, 0), m_videoDecoderAddr(0, 0, 0, 0), m_videoRenderAddr(0, 0, 0, 0),
      m_audioRenderAddr(0, 0, 0, 0), m_requesterAddr(0, 0, 0, 0), m_chainAddr(0, 0, 0, 0)
{
    // The zeros of the initialiser list are replaced at once: until SetChainAddresses runs, the
    // six addresses hold a default-constructed COrxMsgAddr, the same value whose node type and
    // node id SetChainAddresses builds on.
    const COrxMsgAddr self;
    for (COrxMsgAddr *a : {&m_audioDecoderAddr, &m_videoDecoderAddr, &m_videoRenderAddr, &m_audioRenderAddr,
                           &m_requesterAddr, &m_chainAddr})
        *a = self;
}

CRtspsrcService::~CRtspsrcService()
{
    // OnExit releases everything in the normal course; this only catches a service never run.
    for (auto &kv : m_sessions)
        delete kv.second;
    // The service owns the media source and the sessions merely point to it, which is why it is
    // deleted once here and not along with the session records.
    delete m_pMediaSource;
    m_spsPps.Free();
}

// Builds the chain's addresses on this node. The two decoders and two renderers differ in task
// type and share chainId as task id, while the chain task itself has the fixed id 1.
void CRtspsrcService::SetChainAddresses(uint16_t chainId)
{
    const COrxMsgAddr self;
    auto at = [&](short type, short id) { return COrxMsgAddr(self.GetNodeType(), self.GetNodeID(), type, id); };
    // Task ids are short, so a chainId above 32767 wraps to a negative id: 40000 becomes -25536.
    // The tasks being addressed must have been numbered with the same conversion.
    const short chain = static_cast<short>(chainId);
    m_videoDecoderAddr = at(RTSPSRC_VDECODE_TASK_TYPE, chain);
    m_audioDecoderAddr = at(RTSPSRC_ADECODE_TASK_TYPE, chain);
    m_videoRenderAddr = at(RTSPSRC_VRENDER_TASK_TYPE, chain);
    m_audioRenderAddr = at(RTSPSRC_ARENDER_TASK_TYPE, chain);
    m_chainAddr = at(RTSPSRC_CHAIN_TASK_TYPE, 1);
}

void CRtspsrcService::AdoptMediaSource(CMediaSourceDemuxer *source)
{
    // Takes ownership of the new source. The comparison keeps a second call with the same pointer
    // from deleting the object that is about to be kept; a null source simply drops the old one.
    if (m_pMediaSource && m_pMediaSource != source)
        delete m_pMediaSource;
    m_pMediaSource = source;
}

int CRtspsrcService::OnInit()
{
    // The base class comes first; if it fails, neither the announce handler nor the check timer is
    // set up.
    if (COrxClientRtspService::OnInit() != 0)
        return -1;
    const COrxMsgAddr self;
    m_cryptoAddr = COrxMsgAddr(self.GetNodeType(), self.GetNodeID(), RTSPSRC_CRYPTO_TASK_TYPE, 1);
    // An ANNOUNCE carries a session description just as a DESCRIBE answer does, hence the
    // CRtspDescribeRsp type. The proc object is created here and handed over together with the
    // function that releases it.
    SetAnnounceProc(new CRtspAnnnouceProc<CRtspDescribeRsp, CRtspsrcService>(this),
                    &CRtspAnnnouceProc<CRtspDescribeRsp, CRtspsrcService>::Release);
    m_bStreamInitialised = false;
    // Has to be set before the timer starts, since CRtspCheckStream::OnTimeOut does nothing
    // without its service pointer.
    m_checkStream.m_pService = this;
    SetTimer(&m_checkStream, 1, true);
    return 0;
}

int CRtspsrcService::OnExit()
{
    ORX_LOG_INFO("[%p] SessionID[%d] CRtspsrcService::OnExit", this, m_startReq.m_nServiceSessionID);
    m_auths.Clear();
    m_owedInit.clear();
    m_keepalives.CloseAll(*this);
    // Set before StopAll, so that a session ended through DelRtspsrcSession is reported to the
    // chain with a CStopPlayRsp even if it was a live stream whose flag the PLAY answer had
    // cleared.
    m_bStartAnswerPending = true;
    Flow::StopAll(*this, m_chainAddr);
    Flow::EndTimerAndSets(*this, m_checkStream);
    m_startReq.m_hWnd.m_ptr = nullptr;
    // Comes after the sessions are gone, because DelRtspsrcSession still calls ResetResource and
    // Release on the media source.
    Flow::ReleaseMedia(m_pMediaSource);
    return COrxClientRtspService::OnExit();
}

// ---------------------------------------------------------------- intake

int CRtspsrcService::OnOrxServiceMessage(COrxMsg *msg)
{
    if (!msg)
        return 0;
    // A query is answered in place: the asking side passes its list through the local pointer and
    // the type numbers are appended to it, so no reply message is sent.
    if (msg->GetMsgType() == ORX_MSG_TYPE_QUERY && msg->GetLocalPtr()) {
        auto *list = static_cast<ORX_CODEC::COrxList<int> *>(msg->GetLocalPtr());
        for (int t : {45004, 45010, 45264, 45367, 45350, 45460, 45347, 45440})
            list->push_back(t);
        return 0;
    }
    msg->GetDesMsgAddr().SetTaskID(GetTaskID());
    // Copied out of the message, so the reply address handed to the handlers does not depend on
    // how long the message lives.
    const COrxMsgAddr source = msg->GetSrcMsgAddr();
    // The record type decoded in each case picks the OnOrxService overload. A new message
    // therefore needs a case in the switch and an overload for its record.
    auto handle = [&](auto &rec) { return OnOrxService(rec, source); };
    switch (msg->GetMsgType()) {
    case CStartPlayReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CStartPlayReq>(msg, handle);
    case CStopPlayReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CStopPlayReq>(msg, handle);
    case CInitMediaRsp::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CInitMediaRsp>(msg, handle);
    case CRtspsrcPlayControlReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CRtspsrcPlayControlReq>(msg, handle);
    case CEnableBGPlayReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CEnableBGPlayReq>(msg, handle);
    case CAddPlayPreviewReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CAddPlayPreviewReq>(msg, handle);
    case CResetStreamReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CResetStreamReq>(msg, handle);
    case CCmMsgDecryptRsp::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CCmMsgDecryptRsp>(msg, handle);
    default:
        QVF_MSG::LogUnknownOrxMsg(msg);
        return 0;
    }
}

// Turns the yes or no of SendLogged into 0 or -1. On a result other than 0, a frame or packet
// whose pointer is in the record still belongs to the sender, which must release it.
template <class T>
int CRtspsrcService::SendTo(const T &rec, const COrxMsgAddr &dest)
{
    return SendLogged(rec, dest) ? 0 : -1;
}

void CRtspsrcService::SendStopPlayRsp(uint32_t playSessionId)
{
    // The flag is cleared by the PLAY answer of a live stream. From then on a lost connection ends
    // the session without a word to the chain, and a restart can follow unnoticed; a stop request
    // or an exit sets the flag again.
    if (!m_bStartAnswerPending)
        return;
    SendTo(Flow::StopPlayRsp(playSessionId, 0), m_chainAddr);
}

// ---------------------------------------------------------------- requests

CRtspsrcSession *CRtspsrcService::Session(uint32_t id) { return Flow::Find(m_sessions, id); }

const CRtspsrcSession *CRtspsrcService::FindSession(uint32_t id) const { return Flow::Find(m_sessions, id); }

const CRtspsrcKeepalive *CRtspsrcService::FindKeepalive(uint32_t connId) const { return m_keepalives.Find(connId); }

// Fills the Range and Scale of a DESCRIBE or of the first PLAY from the start request. With
// m_nOption1 = 30, m_nOption2 = 0 and a described end of 120 the range is "npt=30-120"; if the
// described end is 0 as well, it is the open "npt=30-".
void CRtspsrcService::SetRangeAndScale(CRtspTextSlot &range, CRtspTextSlot &scale, bool fixedScale)
{
    const uint32_t start = static_cast<uint32_t>(m_startReq.m_nOption1);
    uint32_t end = static_cast<uint32_t>(m_startReq.m_nOption2);
    if (end == 0)
        end = m_dataInfo.m_nRangeEnd;
    // Large enough for two 10-digit numbers: "npt=4294967295-4294967295" takes 25 characters and
    // the terminating zero.
    char text[48];
    if (end != 0)
        std::snprintf(text, sizeof text, "npt=%u-%u", start, end);
    else
        std::snprintf(text, sizeof text, "npt=%u-", start);
    range.Set(text);
    // The PLAY uses the fixed form, in which a speed of 1 becomes "1.00000000". The DESCRIBE
    // leaves the formatting to COrxString's own conversion from double.
    if (fixedScale) {
        std::snprintf(text, sizeof text, "%.8lf", static_cast<double>(m_startReq.m_fSpeed));
        scale.Set(text);
    } else {
        COrxString value;
        value = static_cast<double>(m_startReq.m_fSpeed);
        scale.Set(value);
    }
}

// ---------------------------------------------------------------- start

int CRtspsrcService::OnOrxService(CStartPlayReq &req, const COrxMsgAddr &source)
{
    ORX_LOG_INFO("[%p] SessionID[%d] CRtspsrcService CStartPlayReq", this, req.m_nServiceSessionID);
    // The flow is shared code, so the member pointers tell it where this service's session record
    // keeps its ids and its URL. The callback lets it report a stop through SendStopPlayRsp, which
    // still obeys the pending flag.
    return Flow::Start(*this, req, source, m_nLastMediaSession, START_TIMEOUT_TICKS, &CRtspsrcSession::m_nMediaSessionId,
                       &CRtspsrcSession::m_nPlaySessionId, &CRtspsrcSession::m_strStreamUrl,
                       [this](uint32_t playSession) { SendStopPlayRsp(playSession); });
}

// Collects the answers to the init messages of SendInitMedia. The last one owed starts the SETUP;
// a refusal, or an answer meant for another play, stops the session.
int CRtspsrcService::OnOrxService(CInitMediaRsp &rsp, const COrxMsgAddr &source)
{
    ORX_LOG_INFO("[%p] SessionID[%d] Init Decoder Rsp, Code[%d]", this, rsp.m_nServiceSessionID, rsp.m_nResult);
    const uint32_t id = static_cast<uint32_t>(rsp.m_nMediaSessionID);
    if (!Session(id)) {
        ORX_LOG_WARNING("[%p] SessionID[%d] InitMediaRsp no rtsp source reqSessionID[%d]", this,
                        m_startReq.m_nServiceSessionID, id);
        return -1;
    }
    if (rsp.m_nServiceSessionID != m_startReq.m_nServiceSessionID || rsp.m_nResult != 0) {
        StopPlay(id, m_chainAddr);
        return 0;
    }
    // Answers are ticked off by sender address and not counted, so a task that answers twice
    // cannot stand in for one that has not answered. If the video decoder answers twice, three
    // entries stay owed after both.
    for (auto it = m_owedInit.begin(); it != m_owedInit.end(); ++it) {
        if (*it == source) {
            m_owedInit.erase(it);
            // Tested only right after a removal: a late answer that meets an empty list removes
            // nothing and so cannot send a second SETUP.
            if (m_owedInit.empty())
                PlayMedia(id);
            break;
        }
    }
    return 0;
}

int CRtspsrcService::OnOrxService(CStopPlayReq &req, const COrxMsgAddr &source)
{
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "[%p] SessionID[%d] recv CStopPlayReq", this, req.m_nServiceSessionID);
    // Forgets the outstanding init answers, so that one still on its way finds no entry to remove
    // and cannot lead to PlayMedia.
    m_owedInit.clear();
    // Must be set before StopPlay: it makes DelRtspsrcSession release the media source and send
    // the CStopPlayRsp, also for a live stream whose flag was cleared when it began to play.
    m_bStartAnswerPending = true;
    StopPlay(m_nLastMediaSession, source);
    return 0;
}

// ---------------------------------------------------------------- OPTIONS and DESCRIBE

int CRtspsrcService::OnRtspOptionRsp(CRtspOptionsRsp &, CRtspReq *req, uint32_t connId)
{
    // The callback adds this play's range and speed to the DESCRIBE that the shared flow builds.
    return Flow::SendDescribe(*this, req, connId, [this](CRtspDescribeReq &typed) {
        SetRangeAndScale(typed.m_Range, typed.m_Scale, false);
    });
}

// Returns 1 when the answer holds no WWW-Authenticate and there is nothing to answer; otherwise
// the result is that of AnswerChallenge.
int CRtspsrcService::AuthProc(CRtspDescribeRsp &rsp, uint32_t id, CRtspReq *req)
{
    if (!rsp.m_WWWAuthenticate.IsSet())
        return 1;
    const char *challenge = rsp.m_WWWAuthenticate.m_value.c_str();
    // The two schemes are tested on their own because one header can offer both: for the value
    // Digest realm="a", Basic realm="b" both calls return true, and the shared flow has the
    // choice.
    return Flow::AnswerChallenge(*this, rsp, id, req, rtspsrc::ChallengeOffers(challenge, "Digest"),
                                 rtspsrc::ChallengeOffers(challenge, "Basic"), id, [this](CRtspDescribeReq &typed) {
                                     // The DESCRIBE sent again with credentials needs the same
                                     // Range and Scale as the one that was refused.
                                     SetRangeAndScale(typed.m_Range, typed.m_Scale, false);
                                 });
}

int CRtspsrcService::GetAuthorization(CRtspTextSlot &slot, uint32_t id, const COrxString &method)
{
    // Credentials are kept under the media session id. The method goes along because a Digest
    // response is a hash over it, so a value made for SETUP would not be valid for PLAY.
    m_auths.Fill(slot, id, method);
    return 0;
}

void CRtspsrcService::DelAuthorization(uint32_t id) { m_auths.Forget(id); }

bool CRtspsrcService::GetSpsPps(const COrxString &fmtp)
{
    return Flow::ReadParamSets(*this, fmtp, m_spsPps, true, false, true);
}

int CRtspsrcService::OnRtspDescbRsp(CRtspDescribeRsp &rsp, CRtspReq *req, const OrxInfoList &lines)
{
    const int play = m_startReq.m_nServiceSessionID;
    const uint32_t id = req->m_nHandleId;
    if (!Session(id)) {
        ORX_LOG_WARNING("[%p] SessionID[%d] OnRtspDescbRsp no rtsp source reqSessionID[%d]", this, play, id);
        return -1;
    }
    for (const COrxString &line : lines)
        ORX_LOG_INFO("[%p] SessionID[%d] %s", this, play, rtspsession::PeerText(line).c_str());
    // Starts from empty records, so that values of an earlier DESCRIBE, such as an audio track the
    // stream no longer has, do not survive a restart.
    m_dataInfo = CMediaDataInfo();
    m_videoInfo = CVideoMediaInfo();
    m_audioInfo = CAudioMediaInfo();
    GetMediaInfo(m_dataInfo, m_audioInfo, m_videoInfo, lines);
    // Reads the fmtp text that GetMediaInfo has just stored, and the parameter sets must be there
    // before SendInitMedia copies them; hence this order.
    GetSpsPps(m_videoInfo.m_strFmtp);
    rtspsession::ApplyDescribeAudio(m_videoInfo.m_nFomart, m_audioInfo);
    rtspsession::JoinContentBase(rsp, m_audioInfo, m_videoInfo);
    // One control URL is enough, so a stream with audio alone goes on. With neither there would be
    // nothing to send a SETUP for.
    if (m_videoInfo.m_strControl.empty() && m_audioInfo.m_strControl.empty()) {
        ORX_LOG_ERROR("[%p] SessionID[%d] Error TrackID.", this, play);
        return -1;
    }
    // After a restart the chain is still set up from the first time, so the round of init messages
    // is skipped and the SETUP goes out at once.
    if (m_bStreamInitialised) {
        ORX_LOG_INFO("[%p] SessionID[%d] Stream already initialized, play media immediately!!!", this, play);
        PlayMedia(id);
        return 0;
    }
    return SendInitMedia(id);
}

// Tells the four chain tasks what stream to expect and records whose answers are owed. The SETUP
// is not sent from here but by the last CInitMediaRsp.
int CRtspsrcService::SendInitMedia(uint32_t id)
{
    const int play = m_startReq.m_nServiceSessionID;
    // For a live play the configuration can add NETEQ_FLAG but does not take it away: a flag
    // already in the request stays when the setting is 0 or no configuration exists. Playback, in
    // the other branch, has the flag removed whatever the request says.
    if (m_startReq.m_nPlayType == QVF_PLAY_RTSP_REALPLAY_SERVICEURL || m_startReq.m_nPlayType == QVF_PLAY_RTSP_REALPLAY_URL) {
        int neteq = 0;
        if (COrxConfigure *conf = COrxConfigure::LazyInstance())
            conf->GetOrxProfileInt("QVF_ENABLE_NETEQ", neteq);
        if (neteq != 0)
            m_startReq.m_nFlags |= NETEQ_FLAG;
    } else {
        m_startReq.m_nFlags &= ~NETEQ_FLAG;
    }
    CInitMediaReq init;
    init.m_nServiceSessionID = play;
    init.m_nMediaSessionID = static_cast<int32_t>(id);
    // From here on the format is plain H.264, which is what the decoder will get after decryption.
    // Whether frames take the way through decryption is decided later by m_nDecryptSessionID, not
    // by the format.
    if (m_videoInfo.m_nFomart == VIDEO_TYPE_H264_ENCRYPTED) {
        m_videoInfo.m_nFomart = VIDEO_TYPE_H264;
        if (m_startReq.m_nDecryptSessionID != 0)
            ORX_LOG_INFO("SessionID[%d] is ST_H264_ENCRYPTED, DecryptSessionId is %u", play,
                         static_cast<uint32_t>(m_startReq.m_nDecryptSessionID));
        else
            ORX_LOG_ERROR("SessionID[%d] is ST_H264_ENCRYPTED, but DecryptSessionId is 0", play);
    } else if (m_startReq.m_nDecryptSessionID != 0) {
        ORX_LOG_ERROR("SessionID[%d] DecryptSessionId is %u, but is not ST_H264_ENCRYPTED", play,
                      static_cast<uint32_t>(m_startReq.m_nDecryptSessionID));
    }
    // For these two formats both sample rates are set to 1000, and the rates from the session
    // description are not used.
    const bool vendor = m_videoInfo.m_nFomart == VIDEO_TYPE_HIK_PRIVATE || m_videoInfo.m_nFomart == VIDEO_TYPE_ASTAR_PRIVATE;
    init.m_nVideoType = static_cast<int32_t>(m_videoInfo.m_nFomart);
    init.m_nAudioType = static_cast<int32_t>(m_audioInfo.m_nFomart);
    init.m_nVideoSampleRate = vendor ? 1000 : static_cast<int32_t>(m_videoInfo.m_nClockRate);
    init.m_nAudioSampleRate = vendor ? 1000 : static_cast<int32_t>(m_audioInfo.m_nSampleRate);
    init.m_nVideoEnable = m_startReq.m_nVideoEnable;
    init.m_nAudioEnable = m_startReq.m_nAudioEnable;
    init.m_bOption3 = m_startReq.m_bOption3;
    init.m_bRtcAudioMix = m_startReq.m_bRtcAudioMix;
    init.m_nFlags = m_startReq.m_nFlags;
    init.m_nChannels = static_cast<int32_t>(m_audioInfo.m_nChannels);
    init.m_nBufferSize = INIT_BUFFER_SIZE;
    init.m_nFrameRate = static_cast<int32_t>(m_videoInfo.m_nFrameRate);
    init.m_hWnd = m_startReq.m_hWnd;
    // Assigned with an explicit length because a parameter set is binary and may contain zero
    // bytes, at which a C string would end.
    if (m_spsPps.m_pSps)
        init.m_strSps.assign(reinterpret_cast<const char *>(m_spsPps.m_pSps), m_spsPps.m_nSpsLen);
    if (m_spsPps.m_pPps)
        init.m_strPps.assign(reinterpret_cast<const char *>(m_spsPps.m_pPps), m_spsPps.m_nPpsLen);
    if (!m_videoInfo.m_strStreamParam.empty()) {
        long a = 0, b = 0, c = 0;
        // One number is enough, and missing ones count as 0: "5 7" gives m_nParam1 = 5, m_nParam2
        // = 7 and m_bParam3 = false. Text that does not begin with a number leaves the record's
        // own defaults.
        if (std::sscanf(m_videoInfo.m_strStreamParam.c_str(), "%ld %ld %ld", &a, &b, &c) >= 1) {
            init.m_nParam1 = static_cast<int32_t>(a);
            init.m_nParam2 = static_cast<int32_t>(b);
            init.m_bParam3 = c != 0;
        }
    }
    init.m_nVideoPayloadType = static_cast<int32_t>(m_videoInfo.m_nPayload);
    init.m_nAudioPayloadType = static_cast<int32_t>(m_audioInfo.m_nPayload);
    init.m_bHasAudio = !m_audioInfo.m_strControl.empty();
    // Remembered beyond this message: PlayMedia passes it to the media source, and SendVideoData
    // uses it to decide whether frames must wait for a key frame. A restart that skips this method
    // keeps the value.
    m_bMobile = m_dataInfo.m_strTag == COrxString("MOBILE");
    init.m_bMobileStream = m_bMobile;
    init.m_nBoxblur = m_startReq.m_nBoxblur;
    init.m_strPassText = m_startReq.m_strUUID;
    init.m_pPass1 = m_startReq.m_pUserData1;
    init.m_pPass2 = m_startReq.m_pUserData2;
    // The list is complete before the first message leaves. If it grew along with the sending, an
    // early answer could empty it and start the SETUP while other tasks were still without their
    // init message.
    m_owedInit.clear();
    const COrxMsgAddr order[] = {m_videoDecoderAddr, m_videoRenderAddr, m_audioDecoderAddr, m_audioRenderAddr};
    for (const COrxMsgAddr &a : order)
        m_owedInit.push_back(a);
    // At the head of each service's queue: a play starting among others' pictures does not
    // wait for them before its SETUP.
    for (const COrxMsgAddr &a : order) {
        if (SendTypedMsg(this, init, a, false) != 0) {
            ORX_LOG_ERROR("[%p] SessionID[%d] send init req to initmodle failed, bxn id:%d,serviceType:%d", this, play,
                          id, a.GetTaskType());
            return -1;
        }
    }
    // The chain learns the playable range from the session description and not from the start
    // request, so the figures are what the server stated.
    CPlayBackRange range;
    range.m_nServiceSessionID = play;
    range.m_nStartTime = m_dataInfo.m_nRangeStart;
    range.m_nEndTime = m_dataInfo.m_nRangeEnd;
    if (SendTo(range, m_chainAddr) != 0) {
        ORX_LOG_ERROR("[%p] SessionID[%d] send CPlayBackRange failed, bxn id:%d", this, play, id);
        return -1;
    }
    // Set last, so that a message that could not be sent leaves it false and the next DESCRIBE
    // goes through the init again. It says that the messages are out, not that they have been
    // answered.
    m_bStreamInitialised = true;
    return 0;
}

// ---------------------------------------------------------------- SETUP and PLAY

int CRtspsrcService::PrepareTrack(CRtspsrcSession &record, bool video, CRtspSetupReq &typed)
{
    const int play = m_startReq.m_nServiceSessionID;
    // Type 1 carries the media inside the RTSP connection; other values use a pair of UDP sockets
    // per track.
    if (m_startReq.m_nTsType == 1) {
        COrxRtspHandler *base = GetRtspTcpHandler(record.m_nConnectionId);
        if (!base) {
            ORX_LOG_ERROR("[%p] SessionID[%d] HandleID[%d] GetRtspTcpHandler return %p", this, play,
                          record.m_nMediaSessionId, static_cast<void *>(base));
            return -1;
        }
        auto *handler = dynamic_cast<CRtspTcpSourceHanler *>(base);
        auto *source = dynamic_cast<CRtspTcpMediaSource *>(m_pMediaSource);
        if (handler) {
            // The cast yields null both when there is no source yet and when the present one is a
            // UDP source. Deleting is right in both cases, since delete does nothing on null.
            if (!source) {
                delete m_pMediaSource;
                m_pMediaSource = source = new (std::nothrow) CRtspTcpMediaSource(this, handler);
            } else {
                // A source that exists already, for the second track or after a reconnect, is kept
                // and merely pointed at the connection now in use.
                source->SetHandler(handler);
            }
        }
        // Also catches a failed nothrow allocation above, which leaves m_pMediaSource null.
        if (!handler || !source) {
            ORX_LOG_ERROR("[%p] SessionID[%d] handler or tcpSource is null, hid:%d", this, play, record.m_nConnectionId);
            return -1;
        }
        // Joined before the SETUP is sent, so that media arriving on the connection right after
        // the answer already find their source.
        handler->SetMediaSource(source);
        handler->SetErrorSink(this, record.m_nMediaSessionId);
        Flow::SetInterleaved(typed, *handler, *source, video);
        return 0;
    }
    // The local address of the RTSP connection is handed to the port allocation, so that on a host
    // with several interfaces the media ports belong to the address the server already talks to.
    COrxString local;
    if (GetSessionLocalIpAddr(local, record.m_nConnectionId) != 0) {
        ORX_LOG_ERROR("[%p] SessionID[%d] no local address, hid:%d", this, play, record.m_nConnectionId);
        return -1;
    }
    ACE_HANDLE rtp = ACE_INVALID_HANDLE, rtcp = ACE_INVALID_HANDLE;
    unsigned short rtpPort = 0, rtcpPort = 0;
    if (CPortManager::Instance()->AllocUdp(rtp, rtpPort, rtcp, rtcpPort, local, false) != 0) {
        ORX_LOG_ERROR("[%p] SessionID[%d] AllocUdp failed", this, play);
        return -1;
    }
    // The RTP socket alone gets the large buffer: it takes the bursts of a key frame, while RTCP
    // packets are few and small.
    SetRecvBuffer(rtp, RECV_BUFFER_BYTES);
    char text[64];
    // Ports 40000 and 40001 give "RTP/AVP;unicast;client_port=40000-40001", 39 characters and so
    // well within the 64 bytes.
    std::snprintf(text, sizeof text, "RTP/AVP;unicast;client_port=%u-%u", rtpPort, rtcpPort);
    typed.m_Transport.Set(text);
    auto *rtpHandler = new (std::nothrow) CRtpMediaHandler(this, rtp);
    auto *rtcpHandler = new (std::nothrow) CSourceRtcpMediaHandler(this, record.m_nMediaSessionId, rtcp);
    // A handler that was created has taken over its socket and is released with it; where creation
    // failed, the bare socket is closed here. Doing both for one track would close the same
    // descriptor twice.
    if (!rtpHandler || !rtcpHandler) {
        if (rtpHandler)
            rtpHandler->ReleaseServiceHandler();
        else
            ACE_OS::close(rtp);
        if (rtcpHandler)
            rtcpHandler->ReleaseServiceHandler();
        else
            ACE_OS::close(rtcp);
        return -1;
    }
    // The second track joins the source that the first one made. Another kind of source, or none,
    // gives null here and is replaced below.
    auto *source = dynamic_cast<CRtspUdpMediaSource *>(m_pMediaSource);
    if (source) {
        source->AddTrack(rtpHandler, rtcpHandler, video);
        return 0;
    }
    delete m_pMediaSource;
    m_pMediaSource = new (std::nothrow) CRtspUdpMediaSource(rtpHandler, rtcpHandler, video);
    if (!m_pMediaSource) {
        // No source took the two handlers over, so they are released here together with their
        // sockets.
        rtpHandler->ReleaseServiceHandler();
        rtcpHandler->ReleaseServiceHandler();
        return -1;
    }
    return 0;
}

int CRtspsrcService::PlayMedia(uint32_t id)
{
    const int play = m_startReq.m_nServiceSessionID;
    CRtspsrcSession *record = Session(id);
    if (!record) {
        ORX_LOG_WARNING("[%p] SessionID[%d] PlayMedia no rtsp source reqSessionID[%d]", this, play, id);
        return -1;
    }
    // Copied into the session record because the SETUP answer decides from it whether an audio
    // track is still to come.
    record->m_strVideoUrl = m_videoInfo.m_strControl;
    record->m_strAudioUrl = m_audioInfo.m_strControl;
    // Video goes first if the stream has it, and the answer to its SETUP then sends the one for
    // audio. A stream without video begins with audio and goes straight on to PLAY.
    const bool video = !record->m_strVideoUrl.empty();
    CRtspReq *req = NewReq("SETUP", video ? record->m_strVideoUrl : record->m_strAudioUrl, id, record->m_nConnectionId,
                           m_chainAddr);
    if (!req)
        return -1;
    req->m_nTrackType = video ? CRtspReq::TRACK_VIDEO : CRtspReq::TRACK_AUDIO;
    CRtspSetupReq typed;
    GetAuthorization(typed.m_Authorization, id, req->m_strMethod);
    // PrepareTrack writes the Transport into the request and makes or reuses the media source, so
    // the settings below have to wait until it has succeeded.
    if (PrepareTrack(*record, video, typed) != 0 || !m_pMediaSource) {
        if (!m_pMediaSource)
            ORX_LOG_ERROR("[%p] SessionID[%d] Media Source is NULL", this, play);
        // The request has not been sent yet, so nobody else will give it back.
        ReleaseHttpReq(req);
        return -1;
    }
    if (m_startReq.m_nDecryptSessionID != 0)
        m_pMediaSource->SetDecryptSessionId(static_cast<uint32_t>(m_startReq.m_nDecryptSessionID));
    // The source is configured anew for each start, also when it was kept across a restart,
    // because the description read from the server may have changed since.
    m_pMediaSource->SetService(this);
    m_pMediaSource->SetReconnectSeconds(m_nReconnectSeconds);
    m_pMediaSource->SetMobileStream(m_bMobile);
    m_pMediaSource->SetMediaInfo(m_videoInfo, m_audioInfo);
    m_pMediaSource->SetSessionId(static_cast<uint32_t>(play));
    // Uses the flag as SendInitMedia left it, so that source and chain agree on whether audio
    // travels as RTP packets or as frames.
    m_pMediaSource->SetUseNetEq((m_startReq.m_nFlags & NETEQ_FLAG) != 0);
    // Passes the address of the record's source member: the later handlers reach the media source
    // through the session record.
    return Flow::InitAndSendSetup(*this, m_pMediaSource, *record, &CRtspsrcSession::m_pMediaSource, typed, req);
}

int CRtspsrcService::OnRtspRsp(CRtspSetupRsp &rsp, ORX_CODEC::COrxBlob &, CClientHttpReq &base, uint32_t connId)
{
    auto *req = dynamic_cast<CRtspReq *>(&base);
    if (!req)
        return -1;
    const int play = m_startReq.m_nServiceSessionID;
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "[%p] SessionID[%d] recv CRtspSetupRsp, hid:%d", this, play, connId);
    // Statuses from 200 to 299 count as accepted, so a 461 for an unsupported transport ends the
    // session here.
    if (rsp.m_nStatusCode < 200 || rsp.m_nStatusCode > 299) {
        // A refused track: the chain would wait for media that never come.
        ORX_LOG_ERROR("[%p] SessionID[%d] setup refused, status:%d, reason:%s, bxn id:%d", this, play,
                      rsp.m_nStatusCode, rtspsession::PeerText(rsp.m_strReason).c_str(), req->m_nHandleId);
        TeardownDisconnect(req->m_nHandleId);
        return 0;
    }
    // Comes before the next request goes out, while the connection and the server's Session value
    // are at hand. The record becomes active only with the PLAY answer.
    m_keepalives.Arm(*this, rsp.m_Session.m_value, connId, m_nKeepaliveInterval);
    if (OnRtspSetupRsp(rsp, req) != 0) {
        ORX_LOG_ERROR("[%p] SessionID[%d] on setup rsp failed, bxn sid:%d, gzr hid:%d", this, play, req->m_nHandleId,
                      connId);
        // Returns 0 afterwards all the same, since the failure has been dealt with by ending the
        // session.
        TeardownDisconnect(req->m_nHandleId);
    }
    return 0;
}

// Takes over what the server chose for the track and sends the next request: the SETUP for audio
// after a video answer if the stream has audio, otherwise the PLAY.
int CRtspsrcService::OnRtspSetupRsp(CRtspSetupRsp &rsp, CRtspReq *req)
{
    const int play = m_startReq.m_nServiceSessionID;
    const uint32_t id = req->m_nHandleId;
    CRtspsrcSession *record = Session(id);
    if (!record) {
        ORX_LOG_WARNING("[%p] SessionID[%d] OnRtspSetupRsp no rtsp source reqSessionID[%d]", this, play, id);
        return -1;
    }
    // The server's session id has to be repeated in later requests; the audio SETUP, PLAY, PAUSE
    // and TEARDOWN read it from the record.
    record->m_strRtspSession = rsp.m_Session.Get();
    const char *transport = rsp.m_Transport.Get().c_str();
    const uint32_t ssrc = rtspsession::TransportSsrc(transport);
    const bool video = req->m_nTrackType == CRtspReq::TRACK_VIDEO;
    if (m_startReq.m_nTsType == 1) {
        auto *handler = dynamic_cast<CRtspTcpSourceHanler *>(GetRtspTcpHandler(record->m_nConnectionId));
        auto *source = dynamic_cast<CRtspTcpMediaSource *>(record->m_pMediaSource);
        if (!handler || !source) {
            ORX_LOG_ERROR("[%p] SessionID[%d] handler is null, handle id:%d", this, play, id);
            return -1;
        }
        (video ? source->m_nVideoSsrc : source->m_nAudioSsrc) = ssrc;
        uint8_t rtp = 0, rtcp = 0;
        // The server may choose other channels than those asked for, and its choice wins:
        // "interleaved=2-3" sets RTP to 2 and RTCP to 3. If the answer names none, the numbers
        // stay as they are.
        if (rtspsession::TransportChannels(transport, rtp, rtcp)) {
            (video ? source->m_nVideoRtcpChannel : source->m_nAudioRtcpChannel) = rtcp;
            (video ? handler->m_nVideoRtpChannel : handler->m_nAudioRtpChannel) = rtp;
            (video ? handler->m_nVideoRtcpChannel : handler->m_nAudioRtcpChannel) = rtcp;
        }
    } else {
        auto *source = dynamic_cast<CRtspUdpMediaSource *>(record->m_pMediaSource);
        uint16_t rtpPort = 0, rtcpPort = 0;
        // Both ports are required: "server_port=6970-6971" passes, "server_port=6970" fails for
        // want of the "-". The null tests come first so that a handler missing for this track ends
        // here and is not dereferenced below.
        if (!source || !source->RtpHandler(video) || !source->RtcpHandler(video) ||
            !rtspsrc::TransportServerPorts(transport, rtpPort, rtcpPort)) {
            ORX_LOG_ERROR("[%p] SessionID[%d] setup rsp carries no server ports, bxn id:%d", this, play, id);
            return -1;
        }
        COrxString remote;
        // The media are expected from the host at the other end of the RTSP connection; an address
        // named in the Transport value is not looked at.
        if (GetRemotIpAddr(remote, record->m_nConnectionId) != 0)
            return -1;
        source->RtpHandler(video)->m_strServerIp = remote;
        source->RtpHandler(video)->m_nServerPort = rtpPort;
        source->RtcpHandler(video)->m_strServerIp = remote;
        source->RtcpHandler(video)->m_nServerPort = rtcpPort;
        source->RtcpHandler(video)->m_nSsrc = ssrc;
    }
    // True for the answer to the video SETUP alone. The audio answer falls through to the PLAY,
    // which keeps the sequence from sending a second audio SETUP.
    if (!record->m_strAudioUrl.empty() && video) {
        CRtspReq *setup = NewReq("SETUP", record->m_strAudioUrl, id, record->m_nConnectionId, req->m_replyAddr);
        if (!setup)
            return -1;
        setup->m_nTrackType = CRtspReq::TRACK_AUDIO;
        CRtspSetupReq typed;
        GetAuthorization(typed.m_Authorization, id, setup->m_strMethod);
        // With the Session value the server adds the track to the session it already has; without
        // it, it would open a second one that the PLAY below does not reach.
        typed.m_Session.Set(record->m_strRtspSession);
        if (PrepareTrack(*record, false, typed) != 0) {
            ORX_LOG_ERROR("[%p] SessionID[%d] handler or source is null", this, play);
            ReleaseHttpReq(setup);
            return -1;
        }
        return SendRtspRequest(typed, setup, record->m_nConnectionId);
    }
    // Goes to the URL of the whole stream and not to a track's control URL, so that one PLAY
    // starts video and audio together.
    CRtspReq *playReq = NewReq("PLAY", record->m_strStreamUrl, id, record->m_nConnectionId, req->m_replyAddr);
    if (!playReq)
        return -1;
    CRtspPlayReq typed;
    SetRangeAndScale(typed.m_Range, typed.m_Scale, true);
    typed.m_Session.Set(record->m_strRtspSession);
    GetAuthorization(typed.m_Authorization, id, playReq->m_strMethod);
    return SendRtspRequest(typed, playReq, record->m_nConnectionId);
}

int CRtspsrcService::OnRtspRsp(CRtspPlayRsp &rsp, ORX_CODEC::COrxBlob &, CClientHttpReq &base, uint32_t connId)
{
    auto *req = dynamic_cast<CRtspReq *>(&base);
    if (!req)
        return -1;
    const int play = m_startReq.m_nServiceSessionID;
    const uint32_t id = req->m_nHandleId;
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "[%p] SessionID[%d] recv CRtspPlayRsp, hid:%d", this, play, connId);
    CRtspsrcSession *record = Session(id);
    if (!record) {
        ORX_LOG_WARNING("[%p] SessionID[%d] OnRtspPlayRsp no rtsp source reqSessionID[%d]", this, play, id);
        return -1;
    }
    // A control type other than 0 marks a PLAY sent for a seek or a speed change in a running
    // stream. It goes its own way because a refusal there must not tear the stream down.
    if (req->m_nCtrlType != 0)
        return OnPlayControlRsp(rsp, *req);
    if (rsp.m_nStatusCode < 200 || rsp.m_nStatusCode > 299) {
        ORX_LOG_ERROR("[%p] SessionID[%d] play refused, status:%d, reason:%s, bxn id:%d", this, play, rsp.m_nStatusCode,
                      rtspsession::PeerText(rsp.m_strReason).c_str(), id);
        TeardownDisconnect(id);
        return -1;
    }
    m_keepalives.Activate(connId, rsp.m_Session.Get());
    // The start has succeeded, so the guard timer must not end the session any more.
    if (record->IsValidTimerHandler())
        CancelTimer(record);
    if (record->m_pMediaSource) {
        // Done before Start, so that the source knows the RTP time at which the range begins
        // before it works on the first packets.
        ApplyRtpInfo(record->m_pMediaSource, rsp);
        record->m_pMediaSource->Start();
        record->m_pMediaSource->SetPlaying(true);
    }
    if (OnRtspPlayRsp(rsp, req->m_replyAddr) != 0) {
        ORX_LOG_ERROR("[%p] SessionID[%d] on playrsp failed, bxn id:%d, hid:%d", this, play, id, connId);
        TeardownDisconnect(id);
        return -1;
    }
    // A playback tells the renderers where it begins, in the same unit as the PLAY range, and the
    // decoders how fast it runs. Failures are logged and the play goes on, since the stream itself
    // is already running.
    if (m_startReq.m_nPlayType != QVF_PLAY_RTSP_REALPLAY_SERVICEURL && m_startReq.m_nPlayType != QVF_PLAY_RTSP_REALPLAY_URL) {
        CSetPlayTimeReq time;
        time.m_nServiceSessionID = play;
        time.m_nPlayTime = static_cast<uint32_t>(m_startReq.m_nOption1);
        if (SendTo(time, m_videoRenderAddr) != 0)
            ORX_LOG_ERROR("[%p] SessionID[%d] ts send CSetPlayTimeReq to video render failed, PlayTime[%u]", this, play,
                          time.m_nPlayTime);
        if (SendTo(time, m_audioRenderAddr) != 0)
            ORX_LOG_ERROR("[%p] SessionID[%d] ts send CSetPlayTimeReq to audio render failed, PlayTime[%u]", this, play,
                          time.m_nPlayTime);
        if (m_pMediaSource)
            m_pMediaSource->SetScale(m_startReq.m_fSpeed);
        CSetPlaybackSpeedReq speed;
        speed.m_nServiceSessionID = play;
        speed.m_fSpeed = m_startReq.m_fSpeed;
        if (SendTo(speed, m_audioDecoderAddr) != 0)
            ORX_LOG_ERROR("[%p] SessionID[%d] send CSetPlaybackSpeedReq to audio decoder failed", this, play);
        if (SendTo(speed, m_videoDecoderAddr) != 0)
            ORX_LOG_ERROR("[%p] SessionID[%d] send CSetPlaybackSpeedReq to video decoder failed", this, play);
    } else {
        // A live stream counts as started from here: a later loss is not reported and can be made
        // good by a restart. A playback keeps the flag, so that its end reaches the chain as a
        // CStopPlayRsp.
        m_bStartAnswerPending = false;
    }
    return 0;
}

int CRtspsrcService::OnRtspPlayRsp(CRtspPlayRsp &rsp, const COrxMsgAddr &)
{
    // After the restart of a live stream the flag is already false, which keeps the chain from
    // getting a second CStartPlayRsp.
    if (m_bStartAnswerPending) {
        CStartPlayRsp answer;
        answer.m_nServiceSessionID = m_startReq.m_nServiceSessionID;
        answer.m_nCode = rsp.m_nStatusCode == 200 ? 0 : -1;
        answer.m_nEncrypt = m_startReq.m_nDecryptSessionID != 0 ? 1 : 0;
        answer.m_strResult = rsp.m_strReason;
        SendTo(answer, m_chainAddr);
    }
    // The play was asked for without video, or restarted while in the background. The server can
    // be told only now, because SetBGPlay needs a keepalive record that the PLAY answer has made
    // active.
    if (m_startReq.m_nVideoEnable == 0)
        SetBGPlay(static_cast<uint32_t>(m_startReq.m_nServiceSessionID), true);
    return 0;
}

void CRtspsrcService::ApplyRtpInfo(CMediaSourceDemuxer *source, const CRtspPlayRsp &rsp)
{
    if (!source)
        return;
    // Range starts of an earlier PLAY say nothing of this one's time stamps.
    source->Lineup().ClearRangeStarts();
    // Without RTP-Info the cleared range starts stay empty, which is better than lining tracks up
    // by times from before a seek.
    if (!rsp.m_RtpInfo.IsSet())
        return;
    const int play = m_startReq.m_nServiceSessionID;
    std::vector<rtspsession::RtpInfoEntry> entries;
    if (!rtspsession::ReadRtpInfo(rsp.m_RtpInfo.Get().c_str(), entries)) {
        ORX_LOG_WARNING("[%p] SessionID[%d] RTP-Info not read (%u bytes)", this, play,
                        static_cast<unsigned>(rsp.m_RtpInfo.Get().length()));
        return;
    }
    for (const bool video : {true, false}) {
        const COrxString &control = video ? m_videoInfo.m_strControl : m_audioInfo.m_strControl;
        if (control.empty())
            continue;
        // Entries are matched to a track by its control URL and not by their order, since the
        // server may list audio first or leave a track out. The result may be null, hence the test
        // below.
        const rtspsession::RtpInfoEntry *e = rtspsession::RtpInfoForTrack(entries, control.c_str());
        if (e && e->hasRtpTime)
            source->SetRangeStart(video, e->rtpTime);
        else
            ORX_LOG_WARNING("[%p] SessionID[%d] RTP-Info names no RTP time of the %s track", this, play,
                            video ? "video" : "audio");
    }
}

// Carries a change that the server has accepted into the chain. Control type 1 is a new position,
// type 2 a new speed; the value sent with the request is still in req.
int CRtspsrcService::OnPlayControlRsp(CRtspPlayRsp &rsp, CRtspReq &req)
{
    const int play = m_startReq.m_nServiceSessionID;
    CRtspsrcSession *record = Session(req.m_nHandleId);
    const bool playback =
        m_startReq.m_nPlayType != QVF_PLAY_RTSP_REALPLAY_SERVICEURL && m_startReq.m_nPlayType != QVF_PLAY_RTSP_REALPLAY_URL;
    CPlayControlRsp answer;
    answer.m_nServiceSessionID = play;
    if (rsp.m_nStatusCode < 200 || rsp.m_nStatusCode > 299) {
        // A refused change changes nothing: the chain plays on as it did.
        ORX_LOG_ERROR("[%p] SessionID[%d] play control refused, type:%u, value:%d, status:%d", this, play,
                      req.m_nCtrlType, req.m_nCtrlValue, rsp.m_nStatusCode);
        SendTo(answer, req.m_replyAddr);
        return 0;
    }
    if (playback)
        SendTo(answer, req.m_replyAddr);
    CMediaSourceDemuxer *source = record ? record->m_pMediaSource : nullptr;
    // Comes before the resets below, so that the media source begins again with the time stamps of
    // the new range.
    ApplyRtpInfo(source, rsp);
    switch (req.m_nCtrlType) {
    // After a seek both decoders get the new position, and the source is then reset to drop what
    // it still holds of the old one.
    case 1: {
        CSetPlayTimeReq time;
        time.m_nServiceSessionID = play;
        time.m_nPlayTime = static_cast<uint32_t>(req.m_nCtrlValue);
        if (SendTo(time, m_videoDecoderAddr) != 0)
            ORX_LOG_ERROR("[%p] SessionID[%d] ts send CSetPlayTimeReq to video decoder failed, PlayTime[%u]", this, play,
                          time.m_nPlayTime);
        if (SendTo(time, m_audioDecoderAddr) != 0)
            ORX_LOG_ERROR("[%p] SessionID[%d] ts send CSetPlayTimeReq to audio decoder failed, PlayTime[%u]", this, play,
                          time.m_nPlayTime);
        if (source)
            source->ResetResource(true);
        return 0;
    }
    case 2: {
        if (req.m_nCtrlValue < 0) {
            // The server was asked for it; the chain keeps its speed.
            ORX_LOG_WARNING("[%p] SessionID[%d] negative speed %d kept at the server only", this, play,
                            req.m_nCtrlValue);
            return 0;
        }
        // Kept in the start request, so that a restart asks the server for the same speed and
        // SendVideoData applies its rule for speed 8 to the current value.
        m_startReq.m_fSpeed = static_cast<float>(req.m_nCtrlValue);
        if (source)
            source->SetScale(static_cast<double>(req.m_nCtrlValue));
        CSetPlaybackSpeedReq speed;
        speed.m_nServiceSessionID = play;
        speed.m_fSpeed = m_startReq.m_fSpeed;
        if (SendTo(speed, m_audioDecoderAddr) != 0) {
            ORX_LOG_ERROR("[%p] SessionID[%d] ts set scale req to ds audio failed", this, play);
            return -1;
        }
        if (SendTo(speed, m_videoDecoderAddr) != 0) {
            ORX_LOG_ERROR("[%p] SessionID[%d] ts set scale req to ds video failed", this, play);
            return -1;
        }
        if (source)
            source->ResetResource(false);
        return 0;
    }
    case 3:
        if (source)
            source->ResetResource(false);
        return 0;
    default:
        if (source)
            source->ResetResource(true);
        ORX_LOG_WARNING("[%p] SessionID[%d] Unknow ctrlplay or extra playrsp type:%u", this, play, req.m_nCtrlType);
        return 0;
    }
}

// Switches the server's video sending off or on by repeating the keepalive request with one more
// header, so the stream needs no new SETUP. The first argument is not used.
void CRtspsrcService::SetBGPlay(uint32_t, bool on)
{
    const int play = m_startReq.m_nServiceSessionID;
    ORX_LOG_INFO("[%p] SessionID[%d] Enable BG play, bEnable:%d", this, play, on ? 1 : 0);
    for (auto &kv : m_keepalives) {
        CRtspsrcKeepalive *record = kv.second;
        // The PLAY has not been answered on this connection. The wish is still recorded after the
        // loop, and the PLAY answer sends it when m_nVideoEnable is 0.
        if (!record->m_bActive) {
            ORX_LOG_ERROR("[%p] SessionID[%d] Stream is not already when control play", this, play);
            break;
        }
        // Resets the source before the request goes out, as its partly built pictures lose their
        // continuation when the video stops and are stale when it comes back.
        if (CRtspsrcSession *session = Session(record->m_nHandleId))
            if (session->m_pMediaSource)
                session->m_pMediaSource->ResetResource(true);
        if (record->m_strSession.empty()) {
            ORX_LOG_ERROR("[%p] SessionID[%d] no rtsp session enable background play!!!", this, play);
            break;
        }
        CRtspReq *req = NewReq(record->m_strMethod.c_str(), record->m_strUrl, record->m_nHandleId,
                               record->m_nConnectionId, record->m_replyAddr);
        if (!req)
            break;
        CRtspKeepaliveReq typed;
        typed.m_strMethod = record->m_strMethod;
        typed.m_Session.Set(record->m_strSession);
        // The header says whether video is wanted, so it is the reverse of the switch: background
        // on sends 0, background off sends 1.
        typed.m_EnableVideo.Set(on ? 0u : 1u);
        GetAuthorization(typed.m_Authorization, record->m_nHandleId, req->m_strMethod);
        SendRtspRequest(typed, req, record->m_nConnectionId);
    }
    // Both members are set even if the loop stopped early. They must change together, as the
    // handler of CEnableBGPlayReq compares both to see whether there is anything to do.
    m_startReq.m_nVideoEnable = on ? 0 : 1;
    m_bBGPlay = on;
}

// Handles a description that the server sends of its own accord during a play, and tells the video
// decoder which tracks are there now.
int CRtspsrcService::OnRtspReq(CRtspDescribeRsp &, ORX_CODEC::COrxBlob &body, uint32_t connId)
{
    const int play = m_startReq.m_nServiceSessionID;
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "recv announce, hid:%d", connId);
    OrxInfoList lines;
    if (GetOrxInfoList(lines, body) != 0) {
        ORX_LOG_ERROR("GetOrxInfoList failed, hid:%d", connId);
        return 0;
    }
    // Local records on purpose: the running play goes on using m_videoInfo and m_audioInfo from
    // its DESCRIBE.
    CMediaDataInfo data;
    CAudioMediaInfo audio;
    CVideoMediaInfo video;
    GetMediaInfo(data, audio, video, lines);
    // No control URL for video means that the video has stopped, so the sources on this connection
    // drop what they have gathered. Sessions on other connections are left alone.
    if (video.m_strControl.empty()) {
        for (auto &kv : m_sessions)
            if (kv.second->m_nConnectionId == connId && kv.second->m_pMediaSource)
                kv.second->m_pMediaSource->ResetResource(true);
    }
    CStreamStatNotify stat;
    stat.m_nSessionID = play;
    stat.m_nAudioStat = audio.m_strControl.empty() ? 0 : 1;
    stat.m_nVideoStat = video.m_strControl.empty() ? 0 : 1;
    SendTo(stat, m_videoDecoderAddr);
    return 0;
}

// ---------------------------------------------------------------- timers

// The time-out log names the connection.
int CRtspsrcService::OnTimeOut(CRtspsrcKeepalive *record)
{
    return Flow::KeepaliveTick(*this, record, record->m_nConnectionId);
}

int CRtspsrcService::SendKeepAliveReq(CRtspKeepaliveReq &typed, CRtspReq *req, uint32_t connId)
{
    return Flow::SendKeepAlive(*this, typed, req, connId);
}

int CRtspsrcService::OnTimeOut(CRtspCheckStream *)
{
    // The timer runs from OnInit on, thus also before the first SETUP has made a source.
    if (m_pMediaSource)
        m_pMediaSource->CheckStream();
    return 0;
}

// Ends the current session and starts the same play again. For a live stream in play the pending
// flag is false, so the chain notices neither the stop nor the new start.
int CRtspsrcService::ReGetStream()
{
    const COrxMsgAddr chain = m_chainAddr;
    StopPlay(m_nLastMediaSession, chain);
    // A copy, so that the request passed to the start and the member m_startReq are not the same
    // object. It holds the current speed and video switch, which is how both outlast a restart.
    CStartPlayReq again = m_startReq;
    OnOrxService(again, chain);
    return 0;
}

// ---------------------------------------------------------------- ends of a session

int CRtspsrcService::StopPlay(uint32_t id, COrxMsgAddr reply)
{
    CRtspsrcSession *record = Session(id);
    if (!record) {
        ORX_LOG_WARNING("[%p] SessionID[%d] StopPlay no rtsp source, bxn id:%d", this, m_startReq.m_nServiceSessionID,
                        id);
        // A stop for a session that is already gone is still answered if an answer is owed, so the
        // chain does not wait for one in vain.
        SendStopPlayRsp(static_cast<uint32_t>(m_startReq.m_nServiceSessionID));
        return -1;
    }
    // Read out now, because the record is deleted before the method ends.
    const uint32_t connId = record->m_nConnectionId;
    // The TEARDOWN goes first: it needs the credentials, the RTSP session id and the connection,
    // which the next steps take away in turn.
    Flow::SendTeardown(*this, record->m_strStreamUrl, id, connId, reply, record->m_strRtspSession, false, true);
    DelAuthorization(id);
    if (connId != 0)
        Disconnect(connId);
    DelRtspsrcSession(id);
    return 0;
}

int CRtspsrcService::TeardownDisconnect(uint32_t id)
{
    const int play = m_startReq.m_nServiceSessionID;
    ORX_LOG_INFO("[%p] SessionID[%d] TeardownDisconnect MediaSession:%d", this, play, id);
    CRtspsrcSession *record = Session(id);
    if (!record) {
        ORX_LOG_WARNING("[%p] SessionID[%d] TeardownDisconnect, req SessionID[%d]", this, play, id);
        return -1;
    }
    const uint32_t connId = record->m_nConnectionId;
    // Without a connection (OPTIONS never answered, or the connection is gone) the session
    // only ends here; with one but nothing pending (waiting for the chain's init answers) the
    // TEARDOWN goes to the stream URL. Either way the start is answered.
    if (connId == 0 || !GetRtspTcpHandler(connId)) {
        DelAuthorization(id);
        DelRtspsrcSession(id);
        return 0;
    }
    // The URL of the last request on the connection is preferred, so a session that fails during
    // SETUP is torn down under the URL the server saw last.
    CClientHttpReq *last = GetClientHttpReq(connId);
    const COrxString url = last ? last->m_strUrl : record->m_strStreamUrl;
    // The reply address is all zeros, as this end was not asked for by another task; StopPlay
    // passes on the address of whoever asked.
    Flow::SendTeardown(*this, url, id, connId, COrxMsgAddr(0, 0, 0, 0), record->m_strRtspSession, false, false);
    DelAuthorization(id);
    Disconnect(connId);
    DelRtspsrcSession(id);
    return 0;
}

void CRtspsrcService::DelRtspsrcSession(uint32_t id)
{
    // Filled in by BeginDelete with the connection's handler. It may stay null, and the cast below
    // then gives null as well.
    COrxRtspHandler *base = nullptr;
    CRtspsrcSession *record = Flow::BeginDelete(
        *this, id, &CRtspsrcSession::m_nPlaySessionId,
        [&] {
            ORX_LOG_WARNING("[%p] SessionID[%d] DelRtspsrcSession no rtsp source, bxn id:%d", this,
                            m_startReq.m_nServiceSessionID, id);
        },
        [](const CRtspsrcSession &r) { return static_cast<void *>(r.m_pMediaSource); }, base);
    if (!record)
        return;
    // Cuts the way from the connection to the source, so that packets read after this point are
    // not delivered into a session that is gone.
    if (auto *handler = dynamic_cast<CRtspTcpSourceHanler *>(base))
        handler->SetMediaSource(nullptr);
    if (record->m_pMediaSource)
        record->m_pMediaSource->ResetResource(true);
    // Needed for the stop answer, after the record has been deleted.
    const uint32_t playSession = record->m_nPlaySessionId;
    delete record;
    m_sessions.erase(id);
    // Only a play that ends for good releases the source. When a live stream is to be restarted it
    // stays as it is, and PrepareTrack finds it again and connects it to the new handler.
    if (m_bStartAnswerPending) {
        if (m_pMediaSource)
            m_pMediaSource->Release();
        SendStopPlayRsp(playSession);
    }
}

// ---------------------------------------------------------------- connections

COrxClientRtspHandler *CRtspsrcService::AllocClientRtspHandler(COrxClientRtspService &service, ACE_HANDLE socket)
{
    // With interleaved transport the media arrive on the RTSP socket itself, which is why it gets
    // the same large receive buffer as a UDP media socket. A failed allocation is passed on as
    // null.
    auto *handler = new (std::nothrow) CRtspTcpSourceHanler(&service, socket);
    if (handler)
        SetRecvBuffer(socket, RECV_BUFFER_BYTES);
    return handler;
}

void CRtspsrcService::OnConnectFailed(CConnector *connector)
{
    // An id of 0 stands for no session, in which case the base class alone deals with the failed
    // connection.
    if (const uint32_t id = ConnectFailedKey(connector, false))
        MediaSourceErrorProc(id, false, 0);
    COrxClientRtspService::OnConnectFailed(connector);
}

void CRtspsrcService::ReleaseHandler(COrxRtspHandler *base)
{
    // If this gives null the method returns at once, without the base class call at the end.
    auto *handler = LiveHandler<CRtspTcpSourceHanler>(base);
    if (!handler)
        return;
    const uint32_t connId = handler->GetSessionID();
    const int play = m_startReq.m_nServiceSessionID;
    ORX_LOG_INFO("[%p] SessionID[%d] CRtspsrcService ReleaseHandler[%p] RtspHandlerSessionID[%d] socket[%d]", this, play,
                 static_cast<void *>(handler), connId, static_cast<int>(handler->get_handle()));
    // The source is detached only if it still uses this handler: after a restart it may already be
    // working with a newer connection, which the end of the old one must not disturb.
    if (auto *source = dynamic_cast<CRtspTcpMediaSource *>(m_pMediaSource))
        if (source->GetHandler() == handler)
            source->DetachHandler();
    m_keepalives.Close(*this, connId);
    handler->SetMediaSource(nullptr);
    // A request still in progress names its session, which is ended first. It is then no longer in
    // m_sessions and does not turn up in the loop below.
    auto *req = dynamic_cast<CRtspReq *>(handler->GetHttpReq());
    if (req && req->m_nHandleId != 0) {
        ORX_LOG_ERROR("[%p] SessionID[%d] tcp rtsp service error, bxn id:%d", this, play, req->m_nHandleId);
        MediaSourceErrorProc(req->m_nHandleId, false, 0);
    } else if (!handler->GetHttpReq()) {
        ORX_LOG_WARNING("[%p] SessionID[%d] tcp rtsp service error, hid:%d", this, play, connId);
    }
    // Every session still on the connection lost it: a stream torn down on request is gone
    // already, so what is left would otherwise stall for ever.
    std::vector<uint32_t> lost;
    // The ids are gathered first, because MediaSourceErrorProc erases from m_sessions and would
    // invalidate the iterator of a loop running over it.
    for (auto &kv : m_sessions)
        if (kv.second->m_nConnectionId == connId)
            lost.push_back(kv.first);
    for (uint32_t id : lost)
        MediaSourceErrorProc(id, false, 0);
    // Comes last, as the handler is used up to here.
    COrxClientRtspService::ReleaseHandler(base);
}

// ---------------------------------------------------------------- delivery

void CRtspsrcService::MediaSourceErrorProc(uint32_t id, bool stop, int)
{
    ORX_LOG_INFO("[%p] SessionID[%d] MediaSourceErrorProc,MediaSessionID:%d", this, m_startReq.m_nServiceSessionID, id);
    // A caller that wants the play ended and not restarted passes stop, which makes the deletion
    // below send the CStopPlayRsp.
    if (stop)
        m_bStartAnswerPending = true;
    if (m_sessions.count(id)) {
        // A playback stream ends here; a live one is restarted by the stream check.
        if (m_startReq.m_nPlayType != QVF_PLAY_RTSP_REALPLAY_SERVICEURL &&
            m_startReq.m_nPlayType != QVF_PLAY_RTSP_REALPLAY_URL)
            m_bStartAnswerPending = true;
        DelRtspsrcSession(id);
    } else {
        ORX_LOG_WARNING("[%p] SessionID[%d] no rtsp tcp source session, bxn id:%d", this, m_startReq.m_nServiceSessionID,
                        id);
    }
}

void CRtspsrcService::OnAudioTypeNotify(int audioType, int) { UpdateAudioType(audioType); }

// Hands a buffer over for decryption. Once the message is sent the buffer is out of this method's
// hands and returns as m_pUserData of the answer; if sending fails it is freed here, so the caller
// must not touch it after the call in either case.
void CRtspsrcService::SendDecryptReq(uint32_t kind, void *buffer, void (*release)(void *), uint32_t headRoom,
                                     void *data, uint32_t length, uint32_t decryptSessionId)
{
    const CCmMsgDecryptReq req = SourceDecryptReq(kind, buffer, release, headRoom, data, length, decryptSessionId);
    COrxMsg *msg = QVF_MSG::NewRecordMsg(QVF_MSG::BinarySize(req), CCmMsgDecryptReq::kMsgType, GetTaskType(),
                                         GetTaskID(), m_cryptoAddr);
    bool sent = false;
    if (msg) {
        QVF_MSG::EncodeBinary(req, reinterpret_cast<char *>(msg->GetMessageBodyPtr()));
        sent = SendOrxMessage(msg, true) == 0;
        // A message that was not accepted still belongs to the sender.
        if (!sent)
            ORX::FreeOrxMsg(msg);
    }
    // Covers both a message that could not be allocated and one that could not be sent. The kind
    // of data tells how the buffer was made: video comes from malloc, audio is an Rc block.
    if (!sent) {
        if (kind == QVF_CRYPTO_DATA_VIDEO)
            ACE_OS::free(buffer);
        else
            RcRelease(buffer);
    }
}

// Takes over the buffer, whose front has room reserved for a head with the picture data behind it.
// Each way out either passes it on or frees it, including the frames that are dropped on purpose.
void CRtspsrcService::SendVideoData(uint64_t timeStamp, char *buffer, uint32_t length, uint32_t frameType,
                                    uint32_t pts, int)
{
    if (!buffer)
        return;
    const int play = m_startReq.m_nServiceSessionID;
    // JPEG pictures (the vendor's and RTP JPEG) go to the renderer, which decodes them.
    if (m_videoInfo.m_nFomart == VIDEO_TYPE_ASTAR_JPEG || m_videoInfo.m_nFomart == VIDEO_TYPE_MJPEG) {
        // The frame object is built in the reserved room at the front of the block, so frame and
        // picture are one allocation and nothing is copied.
        CVideoFrame *frame = ConstructFrameInBlock<CVideoFrame>(buffer);
        frame->SetDealloctor(FreeJpegBlock);
        frame->m_pData = reinterpret_cast<uint8_t *>(buffer) + FrameHeadroom<CVideoFrame>();
        frame->m_nPts = pts;
        frame->m_nDataLen = length;
        frame->m_ullTimeStamp = timeStamp;
        frame->m_nStride = 1280;
        frame->m_nWidth = 1280;
        frame->m_nHeight = 720;
        frame->m_nType = 12;
        CDecodedVideoFrameMsg msg;
        msg.m_pFrame.m_ptr = frame;
        msg.m_nServiceSessionID = play;
        if (SendTo(msg, m_videoRenderAddr) != 0) {
            ORX_LOG_ERROR("[%p] SessionID[%d] Send JPEG Cache to Render Error!", this, play);
            // Drops the last hold on the frame, which gives the block back through FreeJpegBlock.
            frame->Release();
        }
        return;
    }
    const bool key = frameType == FRAME_TYPE_I || frameType == FRAME_TYPE_IDR;
    // A key frame can be decoded without earlier frames, so it ends the wait and is itself passed
    // on.
    if (key)
        m_bWaitKeyFrame = false;
    // For a mobile stream, frames that build on a lost one are dropped until the next key frame,
    // as they would show a damaged picture.
    if (m_bMobile && m_bWaitKeyFrame) {
        ORX_LOG_INFO("[%p] SessionID[%u] TSVideo Drop Video Frame because some P frames before me are not complete, "
                     "TimeStamp[%llu]",
                     this, static_cast<uint32_t>(play), static_cast<unsigned long long>(timeStamp));
        ACE_OS::free(buffer);
        return;
    }
    // At speed 8 only key frames go on to the decoder, which cannot keep up with the rest; at
    // speed 4 the difference is 4.0 and frames pass. The tolerance allows for float rounding, and
    // PS streams are exempt.
    if (std::fabs(static_cast<double>(m_startReq.m_fSpeed) - 8.0) <= 0.001 && !key &&
        m_videoInfo.m_nFomart != VIDEO_TYPE_PS) {
        ACE_OS::free(buffer);
        return;
    }
    // The head is written into the room in front of the payload, so the decoder gets both through
    // one pointer.
    CRawVideoFrameHead *head = CRawVideoFrameHead::Of(buffer);
    head->nSize = length;
    head->nReserved4 = 0;
    head->nReserved24 = 0;
    head->nFrameType = frameType;
    head->ullTimeStamp = timeStamp;
    head->nPts = pts;
    // Tells the receiver how to give the buffer back. This one comes from malloc; a decrypted
    // frame is an Rc block and says RELEASE_RC.
    head->nReleaseKind = CRawVideoFrameHead::RELEASE_FREE;
    if (m_startReq.m_nDecryptSessionID != 0) {
        // Asks for as much room before the output as the head needs, so the answer's handler can
        // put a new head there without moving the data. Time stamp, type and pts written above are
        // read back from this buffer then.
        SendDecryptReq(QVF_CRYPTO_DATA_VIDEO, buffer, &FreeBlock, sizeof(CRawVideoFrameHead),
                       CRawVideoFrameHead::Payload(buffer), length,
                       static_cast<uint32_t>(m_startReq.m_nDecryptSessionID));
        return;
    }
    CRawVideoFrameMsg msg;
    msg.m_nServiceSessionID = play;
    msg.m_pFrame.m_ptr = buffer;
    if (SendTo(msg, m_videoDecoderAddr) != 0) {
        ORX_LOG_ERROR("[%p] SessionID[%d] Send CRawVideoFrameMsg to video Decoder failed", this, play);
        ACE_OS::free(buffer);
    }
}

void CRtspsrcService::SendAudioData(char *buffer, uint32_t length, uint64_t timeStamp, uint32_t pts, int, int extension)
{
    if (!buffer)
        return;
    // Builds the frame inside the given block, as for JPEG, but sets no deallocator of its own:
    // the block goes back in the frame's default way.
    CAudioFrame *frame = ConstructFrameInBlock<CAudioFrame>(buffer);
    frame->m_pData = reinterpret_cast<uint8_t *>(buffer) + FrameHeadroom<CAudioFrame>();
    frame->m_nDataLen = length;
    frame->m_ullTimeStamp = timeStamp;
    frame->m_nPts = pts;
    frame->m_nClockRate = m_audioInfo.m_nSampleRate;
    frame->m_nChannels = static_cast<int32_t>(m_audioInfo.m_nChannels);
    frame->m_nBitsPerSample = 16;
    frame->m_nFormat = static_cast<int32_t>(m_audioInfo.m_nFomart);
    frame->m_nExtension = extension;
    CRawAudioFrameMsg msg;
    msg.m_nServiceSessionID = m_startReq.m_nServiceSessionID;
    msg.m_pFrame.m_ptr = frame;
    if (SendTo(msg, m_audioDecoderAddr) != 0) {
        ORX_LOG_ERROR("[%p] SessionID[%d] Send AudioFrameCache to audio decoder failed", this,
                      m_startReq.m_nServiceSessionID);
        // The message did not take the frame, so the hold on it is given up here and the block
        // goes with it.
        frame->Release();
    }
}

// Sends a whole RTP packet to the audio renderer, past the audio decoder. The packet is an Rc
// block and belongs to this method until it is sent.
void CRtspsrcService::SendRtpAudioData(char *packet, uint32_t length, int)
{
    if (!packet)
        return;
    CRawRtpAudioDataMsg msg;
    msg.m_nServiceSessionID = m_startReq.m_nServiceSessionID;
    msg.m_pPacket.m_ptr = packet;
    msg.m_nLength = length;
    if (SendTo(msg, m_audioRenderAddr) != 0) {
        ORX_LOG_ERROR("[%p] SessionID[%d] Send CRawRtpAudioDataMsg to audio Render failed", this,
                      m_startReq.m_nServiceSessionID);
        RcRelease(packet);
    }
}

void CRtspsrcService::ProcessEncryptedData(char *packet, uint32_t length, uint32_t decryptSessionId)
{
    // 12 bytes are the fixed RTP header, which is not encrypted. A packet of 172 bytes has 160 to
    // decrypt; one of exactly 12 passes with a length of 0.
    if (!packet || length < 12)
        return;
    // Copied because the answer comes later, when the caller's packet may have been reused. The
    // packet stays the caller's, unlike the buffers of the Send methods.
    void *block = RcAllocWithContext(nullptr, length);
    if (!block)
        return;
    std::memcpy(block, packet, length);
    // In NetEq mode the output needs 12 free bytes in front, where the answer's handler puts the
    // RTP header back. Otherwise the bare payload is delivered and no room is asked for.
    SendDecryptReq(QVF_CRYPTO_DATA_AUDIO, block, &RcReleaseBlock, m_pMediaSource && m_pMediaSource->UsesNetEq() ? 12 : 0,
                   static_cast<char *>(block) + 12, length - 12, decryptSessionId);
}

// Takes back both buffers of a decryption: the output is passed on or released, and the encrypted
// input is freed. A null output means there is nothing to pass on.
int CRtspsrcService::OnOrxService(CCmMsgDecryptRsp &rsp, const COrxMsgAddr &)
{
    auto *output = static_cast<char *>(rsp.m_pData.m_ptr);
    auto *encrypted = static_cast<char *>(rsp.m_pUserData.m_ptr);
    const int play = m_startReq.m_nServiceSessionID;
    if (rsp.m_nDataKind == QVF_CRYPTO_DATA_VIDEO) {
        if (output) {
            CRawVideoFrameHead *head = CRawVideoFrameHead::Of(output);
            // Holds default values in case the input does not come back, so the new head is well
            // defined even then.
            CRawVideoFrameHead old;
            if (encrypted)
                old = *CRawVideoFrameHead::Of(encrypted);
            *head = CRawVideoFrameHead();
            // The size is that of the decrypted data, which may differ from the input; time stamp,
            // type and pts are taken over from the old head.
            head->nSize = rsp.m_nDataLen;
            head->ullTimeStamp = old.ullTimeStamp;
            head->nFrameType = old.nFrameType;
            head->nPts = old.nPts;
            head->nReleaseKind = CRawVideoFrameHead::RELEASE_RC;
            CRawVideoFrameMsg msg;
            msg.m_nServiceSessionID = play;
            msg.m_pFrame.m_ptr = output;
            if (SendTo(msg, m_videoDecoderAddr) != 0) {
                ORX_LOG_ERROR("[%p] SessionID[%d] Send CRawVideoFrameMsg to video Decoder failed", this, play);
                RcRelease(output);
            }
        }
        // Freed whether or not there was an output, and with free, since SendVideoData got it from
        // malloc.
        if (encrypted)
            ACE_OS::free(encrypted);
        return 0;
    }
    if (rsp.m_nDataKind == QVF_CRYPTO_DATA_AUDIO) {
        if (output) {
            // The source may be gone by the time the answer arrives, and without the input there
            // is no RTP header to read.
            if (!m_pMediaSource || !encrypted) {
                RcRelease(output);
            } else {
                // Bytes 4 to 7 of the RTP header are the time stamp, read from the encrypted
                // packet because its header was left in clear.
                const uint32_t ts = GetU32(reinterpret_cast<const unsigned char *>(encrypted) + 4);
                if (m_pMediaSource->UsesNetEq()) {
                    // Writes the original header into the room kept free in front of the payload:
                    // 160 decrypted bytes become a packet of 172. This relies on the source being
                    // in the same mode as when ProcessEncryptedData asked for that room.
                    std::memcpy(output, encrypted, 12);
                    m_pMediaSource->DeliverRtpAudio(output, rsp.m_nDataLen + 12, false);
                } else {
                    m_pMediaSource->DeliverAudio(output, rsp.m_nDataLen, ts, -1);
                    // DeliverAudio leaves the block with this method, so it is released here;
                    // DeliverRtpAudio in the other branch takes it over.
                    RcRelease(output);
                }
            }
        }
        if (encrypted)
            RcRelease(encrypted);
    }
    return 0;
}

int CRtspsrcService::SendResetStreamReq(CResetStreamReq &req)
{
    return SendToBoth(req, m_videoDecoderAddr, m_audioRenderAddr);
}

int CRtspsrcService::SendGetMediaInfoRsp(CGetMediaInfoRsp &rsp)
{
    return SendToBoth(rsp, m_videoDecoderAddr, m_audioDecoderAddr);
}

int CRtspsrcService::OnOrxService(CResetStreamReq &req, const COrxMsgAddr &)
{
    // Sets the source's clock to the given reference, a pair of time stamp and pts. The decoder
    // hears of it only if the request's flag asks for that.
    if (m_pMediaSource)
        m_pMediaSource->ResetStreamClock(static_cast<int>(req.m_nCacheTime), req.m_nRefTimeStamp, req.m_nRefPts);
    if (req.m_bFlag1)
        SendTo(req, m_videoDecoderAddr);
    return 0;
}

// ---------------------------------------------------------------- play control and background play

int CRtspsrcService::OnOrxService(CRtspsrcPlayControlReq &req, const COrxMsgAddr &source)
{
    const int play = m_startReq.m_nServiceSessionID;
    ORX_LOG_INFO("[%p] SessionID[%d] PlayControl type:%u, value:%d", this, play, req.m_nCtrlType, req.m_nCtrlValue);
    // A control request names no media session, so it applies to the one started last.
    const uint32_t id = m_nLastMediaSession;
    CRtspsrcSession *record = Session(id);
    bool pause = false;
    int result = 0;
    CRtspReq *rtsp = Flow::NewControlReq(*this, req, record, id, &CRtspsrcSession::m_strStreamUrl, source, play, pause,
                                         result);
    // A null request means that nothing is to be sent, and result already holds what to return.
    // Past this point record is used without a test, so NewControlReq must not return a request
    // when record is null.
    if (!rtsp)
        return result;
    if (pause) {
        CRtspPauseReq typed;
        typed.m_Session.Set(record->m_strRtspSession);
        GetAuthorization(typed.m_Authorization, id, rtsp->m_strMethod);
        return SendRtspRequest(typed, rtsp, record->m_nConnectionId);
    }
    CRtspPlayReq typed;
    typed.m_Session.Set(record->m_strRtspSession);
    GetAuthorization(typed.m_Authorization, id, rtsp->m_strMethod);
    if (req.m_nCtrlType == 1) {
        // The same choice of end as in SetRangeAndScale: the requested one, else the one from the
        // session description, so a seek does not widen a range that was limited at the start.
        uint32_t end = static_cast<uint32_t>(m_startReq.m_nOption2);
        if (end == 0)
            end = m_dataInfo.m_nRangeEnd;
        typed.m_Range.Set(rtspsession::SeekRange(req.m_nCtrlValue, end).c_str());
    } else if (req.m_nCtrlType == 2) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", req.m_nCtrlValue);
        typed.m_Scale.Set(text);
    }
    return SendRtspRequest(typed, rtsp, record->m_nConnectionId);
}

int CRtspsrcService::OnOrxService(CEnableBGPlayReq &req, const COrxMsgAddr &)
{
    // Taken over even if the request changes nothing else, as the window may be a new one while
    // the mode stays the same.
    m_startReq.m_hWnd = req.m_hWnd;
    // A request for the state the stream is in changes nothing: resetting the media source
    // would throw away the key frame it may just have received and wait for the next one.
    if (req.m_bEnableBGPlay == m_bBGPlay && m_startReq.m_nVideoEnable == (req.m_bEnableBGPlay ? 0 : 1)) {
        ORX_LOG_INFO("[%p] SessionID[%d] background play %d already", this, m_startReq.m_nServiceSessionID,
                     req.m_bEnableBGPlay ? 1 : 0);
        return 0;
    }
    SetBGPlay(static_cast<uint32_t>(req.m_nServiceSessionID), req.m_bEnableBGPlay);
    return 0;
}

int CRtspsrcService::OnOrxService(CAddPlayPreviewReq &req, const COrxMsgAddr &)
{
    // A further preview needs pictures, so it ends the background mode, but only when video is in
    // fact off: a needless SetBGPlay would reset the media source and make it wait for a key
    // frame.
    if (req.m_nParam != 0 && m_startReq.m_nVideoEnable == 0)
        SetBGPlay(static_cast<uint32_t>(req.m_nServiceSessionID), false);
    return 0;
}
