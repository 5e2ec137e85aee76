/*
 * Runs the RTC service as one reactor task: local start, stop and control requests arrive as
 * messages, are turned into signalling to the server over one TCP link, and the server's answers
 * go back to each stream's owner. A start request records the stream and opens the link; once
 * connected, every stream in the table gets its init request, and the init response opens the
 * media connection and sets the stream running. Encoded frames then pass through a packetizer,
 * which calls back with RTP packets for the audio or video connection. Streams, packetizers and
 * key frame ticks share m_streamLock, the TCP handler pointer is swapped under m_sendLock, and
 * both tables hold references. Failures lead to ResetConnection, which closes everything and
 * leaves the next attempt to OnIdle.
 */
#include "qvf/plugin/rtcsvc/rtcsvc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <new>
#include <vector>

#include "orx/codec/orx_codec/orx_list.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_mask.h"
#include "orx/orx_thread_task.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/rtcsvc/rtc_connection.h"
#include "qvf/plugin/rtcsvc/rtc_signalling.h"
#include "qvf/plugin/rtcsvc/rtc_tcp_handler.h"
#include "qvf/plugin/rtcsvc/rtc_udp_handler.h"
#include "qvf/rtc_common/encoded_frame.h"
#include "splicer/qvf_queue.h"

using PROT_COMM::COrxIpAddr;

namespace {

const uint32_t kCtrlSendError = 45912;  // ours: a send failure, reset on the reactor thread
// Session value sent when a stop concerns all streams instead of one.
const uint32_t kAllStreams = QVF_RTC_NO_SESSION;

// An empty address or port 0 means the slot has not been filled in, which is how IsNatReady tells
// that a public address is still awaited.
bool Valid(const COrxIpAddr &addr) { return addr.GetAddr().length() != 0 && addr.GetPort() != 0; }

// For logs: 1 is the one type shown as TCP, and every other value, 0 included, prints as KCP.
const char *TsName(uint32_t type) { return type == 1 ? "TCP" : "KCP"; }

uint32_t NowTick() { return TuGetTickCount(); }

// A tick kept as "when", where 0 means "never": a tick that happens to be 0 is kept as 1.
uint32_t Stamp(uint32_t tick) { return tick ? tick : 1; }

} // namespace

// ---------------------------------------------------------------- life

CRtcsvc::CRtcsvc() : m_pConnector(new CRtcSocketAsyncConnector(this)) {}

// Takes the connector out of the reactor's table first and lets go of it last.
CRtcsvc::~CRtcsvc()
{
    if (!m_pConnector)
        return;
    // Out of the reactor's table before it goes: the reactor's own teardown runs after this and
    // would otherwise reach the freed connector.
    if (m_pConnector->GetSlotIndex() >= 0)
        UnRegistHandler(m_pConnector, ORX_ALL_EVENTS_MASK);
    m_pConnector->ReleaseServiceHandler();
}

// Registration is not done under the global lock: starting the task logs, and the log's lazy
// creation takes that lock. The dispatcher refuses a second (15286, 1) under its own lock
// before starting anything, so a caller that loses the race frees its object and takes the
// winner's.
CRtcsvc *CRtcsvc::GetInstance()
{
    CDispatcherCenter *dispatcher = CDispatcherCenter::LazyInstance();
    if (!dispatcher)
        return nullptr;
    // The usual path: the task already exists and is returned without creating anything.
    IOrxTask *task = dispatcher->GetOrxTask(RTCSVC_TASK_TYPE, RTCSVC_TASK_ID);
    if (task)
        return static_cast<CRtcsvc *>(task);
    CRtcsvc *made = new CRtcsvc;
    if (dispatcher->RegistOrxTask(made, RTCSVC_TASK_TYPE, RTCSVC_TASK_ID, true) == 0)
        return made;
    delete made;
    // Registration was refused, normally because another caller got in first, so the lookup is
    // repeated. If it still finds nothing, the error is logged and the caller gets null.
    task = dispatcher->GetOrxTask(RTCSVC_TASK_TYPE, RTCSVC_TASK_ID);
    if (!task)
        ORX_LOG_ERROR("RegistOrxTask for CRtcsvc failed");
    return static_cast<CRtcsvc *>(task);
}

int CRtcsvc::OnInit()
{
    if (COrxReactorThreadTask::OnInit() != 0)
        return -1;
    ORX_LOG_INFO("[%p] CRtcsvc OnInit Type[%d] ID[%d]", static_cast<void *>(this), GetTaskType(), GetTaskID());
    return 0;
}

// The order matters: CloseConnection comes first because it tells the server over the link that is
// still up and marks the streams in the table idle. Then the tables give up their references, and
// the base class winds down the reactor last.
int CRtcsvc::OnExit()
{
    ORX_LOG_INFO("[%p] CRtcsvc OnExit", static_cast<void *>(this));
    CloseConnection(true);
    ReleaseAllStreams();
    ReleaseAllPacketizers();
    return COrxReactorThreadTask::OnExit();
}

// ---------------------------------------------------------------- plain operations

void CRtcsvc::SetCaptureActived(bool active, int kind)
{
    if (kind != 1 && kind != 2)
        return;
    // Kind 1 uses mask 1 and kind 2 uses mask 2, so both captures share one atomic word. The
    // atomic or/and changes one bit without losing a simultaneous change to the other.
    int32_t bit = 1 << (kind - 1);
    if (active)
        m_nCaptureActive.fetch_or(bit);
    else
        m_nCaptureActive.fetch_and(~bit);
}

bool CRtcsvc::IsCaptureActived(int kind) const
{
    if (kind != 1 && kind != 2)
        return false;
    return (m_nCaptureActive.load() & (1 << (kind - 1))) != 0;
}

void CRtcsvc::SetWaitKeyFrame(bool wait, int key)
{
    // Keys past the range are ignored, while a negative key is accepted and means all keys at
    // once.
    if (key >= RTC_WAIT_KEYS)
        return;
    // Key 3 gives mask 8; key -1 gives a mask with the lowest RTC_WAIT_KEYS bits all set. A set
    // bit makes OnEncodedFrame hold back that channel's video until a key frame comes.
    int32_t bits = key < 0 ? (1 << RTC_WAIT_KEYS) - 1 : 1 << key;
    if (wait)
        m_nWaitKeyFrame.fetch_or(bits);
    else
        m_nWaitKeyFrame.fetch_and(~bits);
}

bool CRtcsvc::IsWaitKeyFrame(int key) const
{
    if (key < 0 || key >= RTC_WAIT_KEYS)
        return false;
    return (m_nWaitKeyFrame.load() & (1 << key)) != 0;
}

// Writes the same table RequestKeyFrameIfDue reads, so recording a tick here also suppresses
// further requests for that key during the following 1000 ms.
void CRtcsvc::SetLastSyncIFrameTick(int64_t ms, int key)
{
    CSpinLockGuard guard(m_streamLock);
    m_keyFrameTicks[static_cast<uint32_t>(key)] = ms;
}

int64_t CRtcsvc::GetLastSyncIFrameTick(int key)
{
    CSpinLockGuard guard(m_streamLock);
    auto it = m_keyFrameTicks.find(static_cast<uint32_t>(key));
    // A key with no recorded tick yields 0, and looking it up does not create an entry.
    return it == m_keyFrameTicks.end() ? 0 : it->second;
}

// Returns -1 for an unknown session. FindStream hands over a reference, so the state is copied out
// before that reference is released.
int32_t CRtcsvc::GetStreamState(int32_t session)
{
    CRtcStream *stream = FindStream(session);
    if (!stream)
        return -1;
    int32_t state = stream->m_nState.load();
    stream->Release();
    return state;
}

size_t CRtcsvc::GetStreamCount()
{
    CSpinLockGuard guard(m_streamLock);
    return m_streams.size();
}

// ---------------------------------------------------------------- streams

CRtcStream *CRtcsvc::FindStream(int32_t session)
{
    CSpinLockGuard guard(m_streamLock);
    auto it = m_streams.find(session);
    if (it == m_streams.end())
        return nullptr;
    // The reference is taken while the lock is still held; otherwise a stop could drop the table's
    // reference between the lookup and the Retain. The caller must call Release on the result.
    it->second->Retain();
    return it->second;
}

CRtcStream *CRtcsvc::FindStreamBySsrc(uint32_t ssrc)
{
    CSpinLockGuard guard(m_streamLock);
    return RtcFindStreamBySsrc(m_streams, ssrc);
}

void CRtcsvc::ReleaseAllStreams()
{
    std::map<int32_t, CRtcStream *> streams;
    {
        CSpinLockGuard guard(m_streamLock);
        // The table is emptied by a swap under the lock and the references are dropped after it,
        // so no stream is destroyed while the spin lock is held.
        streams.swap(m_streams);
    }
    for (auto &entry : streams)
        entry.second->Release();
}

void CRtcsvc::AddPacketizer(uint32_t key, const CQvfStartStreamReq &req)
{
    CSpinLockGuard guard(m_streamLock);
    // A packetizer already there is kept. A repeated start request for the same capture therefore
    // does not change the video type, audio type or encryption chosen the first time.
    if (m_packers.count(key))
        return;
    uint32_t videoType = req.m_rtcStreamParams.m_nVideoType;
    uint32_t audioType = req.m_rtcStreamParams.m_nAudioType;
    CRtpPacketizer *packer;
    try {
        packer = req.m_nEncrypt ? new CCMPacketizer(key, videoType, audioType)
                                : new CRtpPacketizer(key, videoType, audioType);
    } catch (const std::bad_alloc &) {
        // Without memory the key simply stays out of the table; FindPacketizer then returns null
        // and frames of that channel are dropped.
        return;
    }
    m_packers[key] = packer;
}

CRtpPacketizer *CRtcsvc::FindPacketizer(uint32_t key)
{
    CSpinLockGuard guard(m_streamLock);
    auto it = m_packers.find(key);
    if (it == m_packers.end())
        return nullptr;
    // Retained under the lock for the same reason as in FindStream; the caller releases it after
    // packing.
    it->second->Retain();
    return it->second;
}

void CRtcsvc::ReleaseAllPacketizers()
{
    std::map<uint32_t, CRtpPacketizer *> packers;
    {
        CSpinLockGuard guard(m_streamLock);
        // Same pattern as for the streams: swap under the lock, release outside it.
        packers.swap(m_packers);
    }
    for (auto &entry : packers)
        entry.second->Release();
}

void CRtcsvc::SetRtcState(int32_t state)
{
    // The exchange returns the previous value in the same atomic step, so a change is logged once
    // and setting the same state again logs nothing.
    int32_t old = m_nRtcState.exchange(state);
    if (old != state)
        ORX_LOG_INFO("[%p] ClientId[%d], Change rtc state from <%d> to <%d>", static_cast<void *>(this), m_nClientId,
                     old, state);
}

// Without NAT traversal there is nothing to wait for. With it, both sockets must exist and both
// must have learned their public address, since the init request reports an audio and a video
// port.
bool CRtcsvc::IsNatReady()
{
    if (!m_bNatEnabled)
        return true;
    return m_pAudioSocket && m_pVideoSocket && Valid(m_pAudioSocket->Slot(CRtcUdpHandler::SLOT_PUBLIC)) &&
           Valid(m_pVideoSocket->Slot(CRtcUdpHandler::SLOT_PUBLIC));
}

// With a stream, starts that one; with null, tries every stream in the table, as OnConnected does
// after a new link comes up.
bool CRtcsvc::StartStream(CRtcStream *stream)
{
    if (stream)
        return StartOneStream(stream);
    // The streams are copied out with a reference each, because starting one sends signalling and
    // may open the media connection, which must not happen under the spin lock.
    std::vector<CRtcStream *> all;
    {
        CSpinLockGuard guard(m_streamLock);
        for (auto &entry : m_streams) {
            entry.second->Retain();
            all.push_back(entry.second);
        }
    }
    bool ok = true;
    for (CRtcStream *s : all) {
        // After the first failure the remaining streams are not started, but the loop goes on so
        // that each reference is still released.
        if (ok && !StartOneStream(s))
            ok = false;
        s->Release();
    }
    return ok;
}

// Sends the init request for one stream, or parks the stream until its public address is known.
// True means sent, already sent, or waiting; false means the media connection could not be opened
// or a send failed.
bool CRtcsvc::StartOneStream(CRtcStream *stream)
{
    if (m_nRtcState.load() == RTC_STATE_CLOSED)
        OpenRtcConnection(nullptr);
    if (!IsNatReady()) {
        // OpenRtcConnection was tried just above, so a state that is still closed means it did not
        // open and there is nothing to wait for.
        if (m_nRtcState.load() == RTC_STATE_CLOSED) {
            ORX_LOG_ERROR("Request punch failed!");
            return false;
        }
        SetRtcState(RTC_STATE_PUNCHING);
        // Returning true here does not mean a request went out: the stream waits in this state and
        // has to be started again once both public addresses are in.
        stream->SetState(RTC_STREAM_WAIT_NAT);
        return true;
    }
    // States are compared by order: from RTC_STREAM_INIT_SENT on the request is already out. This
    // lets StartStream(nullptr) run over the whole table without sending a second init for streams
    // that are under way.
    if (stream->m_nState.load() >= RTC_STREAM_INIT_SENT)
        return true;
    CRtcStreamInitReq &init = stream->m_initReq;
    if (IsUdpMode() && m_pAudioSocket && m_pVideoSocket) {
        // The server has to be told an address it can reach: the public one behind NAT, the local
        // one otherwise. Outside UDP mode these three fields are left as they are.
        int slot = m_bNatEnabled ? CRtcUdpHandler::SLOT_PUBLIC : CRtcUdpHandler::SLOT_LOCAL;
        init.m_strSelfIP = m_pAudioSocket->Slot(slot).GetAddr();
        init.m_nSelfAudioPort = m_pAudioSocket->Slot(slot).GetPort();
        init.m_nSelfVideoPort = m_pVideoSocket->Slot(slot).GetPort();
    }
    if (stream->IsCapture()) {
        // For a capture stream the URL field carries options instead of an address. A stream with
        // flag bit 0 set that is also the focused session sends "dualstream=1;focused=1;"; with
        // neither, the string is empty.
        std::string url;
        if (stream->m_nStreamFlags & 1)
            url += "dualstream=1;";
        if (m_nFocusedSession == stream->SessionId())
            url += "focused=1;";
        init.m_strUrl = url.c_str();
    } else {
        uint32_t w = 0, l = 0;
        // The level is passed on just while m_nTranscodingProbing is 1, and as -1 otherwise. If
        // parameters result, they travel in the source width and height fields of the request.
        if (TranscodingParams(stream, m_nTranscodingProbing == 1 ? m_nTranscodingLevel : -1, w, l)) {
            init.m_rtcStreamParams.m_nSrcWidth = w;
            init.m_rtcStreamParams.m_nSrcHeight = l;
        }
        if (stream->m_nStreamFlags & 1)
            init.m_rtcStreamParams.m_nVideoType = 4096;
    }
    // The service's current type replaces the one stored from the start request, because all
    // streams share one connection and the server may have switched its type through ChangeTsType.
    init.m_nTsType = m_nTsType;
    if (!SendSignalling(init)) {
        ORX_LOG_ERROR("[%p] ClientId[%u], SessionId[%d], SendInitStreamReq failed, ResetConnection",
                      static_cast<void *>(this), m_nClientId, stream->SessionId());
        return false;
    }
    uint32_t mode = stream->m_nAvMode.load();
    ORX_LOG_INFO("AVMode[%d], SendInitStreamReq success", mode);
    // Bit 0 and bit 1 of the mode are sent as the two parameters. Mode 3 has both set and needs no
    // message; mode 2, for example, sends 0 and 1.
    if (mode != 3) {
        ORX_LOG_INFO("[%p] ClientId[%u], SessionId[%d], Mode<%d>", static_cast<void *>(this), m_nClientId,
                     stream->SessionId(), mode);
        if (!SendStreamCtrl(init.m_nSessionId, QVF_RTC_CTRL_AV_WANTED, mode & 1, (mode >> 1) & 1)) {
            ORX_LOG_ERROR("[%p] ClientId[%u], SessionId[%d], ResetConnection", static_cast<void *>(this), m_nClientId,
                          stream->SessionId());
            return false;
        }
    }
    // Set once all sends have succeeded. After a failure the stream keeps its earlier state, so a
    // later start sends the init request again.
    stream->SetState(RTC_STREAM_INIT_SENT);
    return true;
}

// Marks one stream, or with null all of them, idle, and optionally tells the server. The streams
// stay in the table, which is what allows a reconnect to start them again; OnStopStreamReq does
// the removal.
void CRtcsvc::StopStream(CRtcStream *stream, bool notify)
{
    if (stream) {
        stream->SetState(RTC_STREAM_IDLE);
    } else {
        CSpinLockGuard guard(m_streamLock);
        for (auto &entry : m_streams)
            entry.second->SetState(RTC_STREAM_IDLE);
    }
    // The message is sent after the lock scope above has ended. One stream is reported by its
    // session, a stop of all by kAllStreams with its own control id.
    if (notify)
        SendStreamCtrl(stream ? stream->m_initReq.m_nSessionId : kAllStreams,
                       stream ? QVF_RTC_CTRL_STREAM_STOPPED : QVF_RTC_CTRL_ALL_STOPPED, 0, 0);
}

// ---------------------------------------------------------------- local messages

int CRtcsvc::OnOrxServiceMessage(COrxMsg *msg)
{
    int type = msg->GetMsgType();
    // A query carries a list in its local pointer, which is filled with the three request types
    // handled below; no request is processed. A query without a list falls through to the switch.
    if (type == ORX_MSG_TYPE_QUERY && msg->GetLocalPtr()) {
        auto *list = static_cast<ORX_CODEC::COrxList<int> *>(msg->GetLocalPtr());
        list->push_back(CQvfStartStreamReq::kMsgType);
        list->push_back(CQvfStopStreamReq::kMsgType);
        list->push_back(CQvfStreamCtrlReq::kMsgType);
        return 0;
    }
    const COrxMsgAddr &src = msg->GetSrcMsgAddr();
    switch (type) {
    case CQvfStartStreamReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CQvfStartStreamReq>(
            msg, [&](CQvfStartStreamReq &req) { return OnStartStreamReq(req, src); });
    case CQvfStopStreamReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CQvfStopStreamReq>(
            msg, [&](CQvfStopStreamReq &req) { return OnStopStreamReq(req, src); });
    case CQvfStreamCtrlReq::kMsgType:
        return QVF_MSG::DecodeOrxMsgAndCall<CQvfStreamCtrlReq>(
            msg, [&](CQvfStreamCtrlReq &req) { return OnStreamCtrlReq(req, src); });
    default:
        QVF_MSG::LogUnknownOrxMsg(msg);
        return 0;
    }
}

// Sends a typed message to the address stored for a stream, logs the outcome under the given name
// and returns the send result, 0 for success.
template <class T> int CRtcsvc::SendToOwner(const T &msg, const COrxMsgAddr &owner, const char *name)
{
    int rc = SendTypedMsg(this, msg, owner);
    if (rc == 0)
        ORX_LOG_INFO("send %s success", name);
    else
        ORX_LOG_ERROR("send %s failed", name);
    return rc;
}

int CRtcsvc::OnStartStreamReq(const CQvfStartStreamReq &req, const COrxMsgAddr &src)
{
    // A repeated request for a known session reuses its stream and refreshes the settings below,
    // so it works both as a start and as an update.
    CRtcStream *stream = FindStream(req.m_nSessionId);
    if (!stream) {
        try {
            stream = new CRtcStream;
        } catch (const std::bad_alloc &) {
            stream = nullptr;
        }
        if (!stream) {
            ORX_LOG_ERROR("[%p] ClientId[%u], SessionId[%d], recv CQvfStartStreamReq, Allocate stream failed",
                          static_cast<void *>(this), m_nClientId, req.m_nSessionId);
            // The requester learns at once that nothing will come.
            CQvfStartStreamRsp rsp;
            rsp.m_strUUID = req.m_strUUID;
            rsp.m_nSessionId = static_cast<uint32_t>(req.m_nSessionId);
            rsp.m_strResultDescribe = "allocate stream failed";
            rsp.m_nResultCode = -1;
            SendToOwner(rsp, src, "CQvfStartStreamRsp");
            return 0;
        }
        stream->m_initReq.m_nSessionId = static_cast<uint32_t>(req.m_nSessionId);
        stream->Retain();  // the table's reference
        // Two references exist now: the one from creation, dropped at the end of this method, and
        // the table's. The guard lasts to the end of this block, so the rest of the method runs
        // without the lock.
        CSpinLockGuard guard(m_streamLock);
        m_streams[req.m_nSessionId] = stream;
    }
    ORX_LOG_INFO("[%p] ClientId[%u], SessionId[%d], recv CQvfStartStreamReq, StreamState<%d>, RtcState<%d>, "
                 "Server<%s:%d>, TsType<%s:%d>",
                 static_cast<void *>(this), m_nClientId, req.m_nSessionId, stream->m_nState.load(),
                 m_nRtcState.load(), req.m_strServerIP.c_str(), req.m_nServerPort, TsName(req.m_nTsType),
                 req.m_nTsType);
    // Taken over on each request, so responses and notifications go to whoever asked last.
    stream->m_owner = src;
    stream->SetQueues(static_cast<CQvfQueue *>(req.m_pAudioQueue.m_ptr), static_cast<CQvfQueue *>(req.m_pVideoQueue.m_ptr));
    stream->m_nAvMode.store(req.m_nAvMode);
    stream->m_nStreamFlags = req.m_nStreamFlags;
    CRtcStreamInitReq &init = stream->m_initReq;
    init.m_strServerIP = req.m_strServerIP;
    init.m_strUUID = req.m_strUUID;
    init.m_nTsType = req.m_nTsType;
    init.m_rtcStreamParams = req.m_rtcStreamParams;
    if (stream->IsCapture()) {
        // Capture sessions are negative and map to channel keys in groups of three. Session -1
        // gives s = 1 with key 0 for the main stream and key 2 for the sub stream; session -2
        // gives keys 3 and 5. OnEncodedFrame and OnInitRsp rely on the same mapping.
        uint32_t s = static_cast<uint32_t>(-req.m_nSessionId);
        AddQosRecord(static_cast<int>(s));
        AddPacketizer(3 * s - 3, req);
        // Flag bit 0 asks for a second packetizer for the sub stream, and bit 1 marks this session
        // as the focused one.
        if (req.m_nStreamFlags & 1)
            AddPacketizer(3 * s - 1, req);
        if (req.m_nStreamFlags & 2)
            m_nFocusedSession = req.m_nSessionId;
        if (req.m_nEncrypt) {
            init.m_rtcStreamParams.m_nVideoType = 18;
            ORX_LOG_INFO("Capture m_rtcStreamParams.m_nVideoType is ST_H264_ENCRYPTED");
        }
    } else {
        init.m_strUrl = req.m_strUrl;
        if (req.m_strSubUrl.length() != 0)
            init.m_strSubUrl = req.m_strSubUrl;
        else
            init.m_strSubUrl.Reset();
        if (req.m_nTranscodingLParam != 0) {
            stream->m_transcoding.m_strUUID = m_strClientUUID.c_str();
            stream->m_transcoding.m_nSessionId = init.m_nSessionId;
            stream->m_transcoding.m_strUrl = req.m_strUrl;
            stream->m_transcoding.m_nMsgId = 0;
            stream->m_transcoding.m_wParam = req.m_nTranscodingWParam;
            stream->m_transcoding.m_lParam = req.m_nTranscodingLParam;
            stream->m_bTranscodingSet = true;
        } else {
            stream->m_transcoding.m_wParam = 0;
            stream->m_transcoding.m_lParam = 0;
            stream->m_bTranscodingSet = false;
        }
    }
    uint32_t tsType = req.m_nTsType;
    // Traversal needs one of the types 0, 2 or 4 and a complete NAT server address; a missing port
    // or IP turns it off.
    bool nat = (tsType == 0 || tsType == 2 || tsType == 4) && req.m_nNatServerPort != 0 &&
               req.m_strNatServerIP.length() != 0;
    if (nat)
        ORX_LOG_INFO("NAT Traversal is enabled, NAT Server<%s:%d>", req.m_strNatServerIP.c_str(), req.m_nNatServerPort);
    else
        ORX_LOG_INFO("NAT Traversal is disabled");
    // Once the server has switched the type, a request naming another type does not undo it: the
    // type and NAT setting in force are kept. This lasts until the last stream stops.
    if (m_bTsTypeChanged && m_nTsType != tsType) {
        tsType = m_nTsType;
        nat = m_bNatEnabled;
    }
    // All streams share one link, so a difference in client UUID, NAT setting, NAT server, server
    // address or type means the link has to be rebuilt for all of them. An empty client UUID, as
    // before the first request, does not count as a difference by itself.
    bool changed = (!m_strClientUUID.empty() && m_strClientUUID != req.m_strUUID.c_str()) || nat != m_bNatEnabled ||
                   !(m_natServer.GetAddr() == req.m_strNatServerIP) || m_natServer.GetPort() != req.m_nNatServerPort ||
                   m_strServerIP != req.m_strServerIP.c_str() || m_nServerPort != req.m_nServerPort ||
                   m_nTsType != tsType;
    if (changed) {
        m_strClientUUID = req.m_strUUID.c_str();
        m_bNatEnabled = nat;
        m_natServer = COrxIpAddr(req.m_strNatServerIP, static_cast<uint16_t>(req.m_nNatServerPort));
        m_strServerIP = req.m_strServerIP.c_str();
        m_nServerPort = static_cast<uint16_t>(req.m_nServerPort);
        m_nTsType = tsType;
        // Closing also sets every stream idle, so that OnConnected can send a fresh init request
        // for each of them over the new link.
        CloseConnection(false);
    } else if (m_pTcpHandler && !CRtcTcpHandler::IsSocketValid(m_pTcpHandler->get_handle())) {
        CloseConnection(false);
    }
    if (m_nServerPort != 0 && !m_strServerIP.empty()) {
        m_pConnector->SetTarget(m_strServerIP.c_str(), m_nServerPort);
        // With the link up, this stream is started at once. Otherwise the connection is opened
        // first and OnConnected starts it, since it is already in the table.
        if (m_pTcpHandler)
            StartStream(stream);
        else
            OpenConnection();
    }
    stream->Release();
    return 0;
}

int CRtcsvc::OnStopStreamReq(const CQvfStopStreamReq &req, const COrxMsgAddr &)
{
    CRtcStream *stream = FindStream(req.m_nSessionId);
    if (!stream) {
        ORX_LOG_INFO("recv CQvfStopStreamReq, Can't find stream");
        return 0;
    }
    ORX_LOG_INFO("recv CQvfStopStreamReq, StreamState<%d>, RtcState<%d>", stream->m_nState.load(), m_nRtcState.load());
    // The server is told before the stream leaves the table, and while the link is certain not to
    // have been closed by the cleanup below.
    StopStream(stream, true);
    bool empty;
    {
        CSpinLockGuard guard(m_streamLock);
        auto it = m_streams.find(req.m_nSessionId);
        // The entry is erased if it still is the stream found above. The reference from FindStream
        // keeps the stream alive after the table's one is released.
        if (it != m_streams.end() && it->second == stream) {
            m_streams.erase(it);
            stream->Release();  // the table's reference
        }
        empty = m_streams.empty();
    }
    stream->Release();
    // With the last stream gone the link has no use, and a type imposed by the server is
    // forgotten, so the next start request may choose its own. This runs outside the lock because
    // CloseConnection takes m_streamLock itself.
    if (empty) {
        CloseConnection(true);
        m_bTsTypeChanged = false;
        ORX_LOG_INFO("[%p] ClientId[%u], ChangedTsType[%d]", static_cast<void *>(this), m_nClientId, 0);
    }
    return 0;
}

// Applies a local control request to the stream's stored settings where needed and forwards it to
// the server. Ids not listed here are dropped without an answer.
int CRtcsvc::OnStreamCtrlReq(const CQvfStreamCtrlReq &req, const COrxMsgAddr &)
{
    CRtcStream *stream = FindStream(req.m_nSessionId);
    if (!stream) {
        ORX_LOG_INFO("recv CQvfStreamCtrlReq<%d-%d-%d>, Can't find stream", req.m_nSessionId, req.m_nCtrlId,
                     req.m_wParam);
        return 0;
    }
    uint32_t w = static_cast<uint32_t>(req.m_wParam);
    uint32_t l = static_cast<uint32_t>(req.m_lParam);
    bool send = true;
    switch (req.m_nCtrlId) {
    case QVF_RTC_CTRL_KEY_FRAME:
        break;
    case QVF_RTC_CTRL_FLAGS:
        // Both flags arrive packed in the first parameter and leave as two: 2 becomes 0 and 1, and
        // 3 becomes 1 and 1. The second value must be taken before the first is overwritten.
        l = (w >> 1) & 1;
        w = w & 1;
        break;
    case QVF_RTC_CTRL_AV_WANTED:
        // Kept in the stream as bit 0 and bit 1, so StartOneStream can repeat the choice after a
        // reconnect. Any nonzero parameter counts as set.
        stream->m_nAvMode.store((w != 0 ? 1u : 0u) + (l != 0 ? 2u : 0u));
        break;
    case QVF_RTC_CTRL_TRANSCODING:
        stream->m_transcoding.m_wParam = w;
        stream->m_transcoding.m_lParam = l;
        stream->m_bTranscodingSet = true;
        break;
    default:
        send = false;
        break;
    }
    // Without a link nothing is sent, but what was stored above remains.
    if (send && m_pTcpHandler)
        SendStreamCtrl(static_cast<uint32_t>(req.m_nSessionId), static_cast<uint32_t>(req.m_nCtrlId), w, l);
    stream->Release();
    return 0;
}

// ---------------------------------------------------------------- signalling link

template <class T> bool CRtcsvc::SendSignalling(const T &msg)
{
    // Encodes the message and writes it to the TCP handler. False means that encoding failed, that
    // there is no open link, or that the send failed; just the last of these triggers a reset.
    std::vector<uint8_t> frame;
    if (!RtcEncodeSignalling(msg, frame))
        return false;
    int rc;
    {
        // Guards the pointer against being swapped out by CloseConnection or OnConnected during
        // the send, and lets one frame go out at a time. Encoding is done before, to keep the
        // locked part short.
        std::lock_guard<std::mutex> guard(m_sendLock);
        if (!m_pTcpHandler || m_pTcpHandler->get_handle() < 0)
            return false;
        rc = m_pTcpHandler->SendHandlerMessage(frame.data(), static_cast<uint32_t>(frame.size()));
    }
    if (rc < 0) {
        // Reported outside the send lock; the reset runs later on the reactor thread.
        OnSendError(m_pTcpHandler);
        return false;
    }
    return true;
}

// Builds a control request under the current client UUID and passes on the result of
// SendSignalling.
bool CRtcsvc::SendStreamCtrl(uint32_t session, uint32_t ctrlId, uint32_t wParam, uint32_t lParam)
{
    CRtcStreamCtrlReq req;
    req.m_strUUID = m_strClientUUID.c_str();
    req.m_nSessionId = session;
    req.m_nCtrlId = ctrlId;
    req.m_wParam = wParam;
    req.m_lParam = lParam;
    return SendSignalling(req);
}

bool CRtcsvc::OpenConnection()
{
    // An earlier attempt still holds its socket. It is taken out of the reactor's table and
    // closed, so that two attempts never share the one connector.
    if (m_pConnector->HasSocket()) {
        ORX_LOG_ERROR("[%p] ClientId[%u],Connector is not released", static_cast<void *>(this), m_nClientId);
        UnRegistHandler(m_pConnector, ORX_ALL_EVENTS_MASK);
        m_pConnector->CloseSocket();
    } else {
        ORX_LOG_INFO("[%p] ClientId[%u],try Connect Server", static_cast<void *>(this), m_nClientId);
    }
    int rc = m_pConnector->ConnectTarget();
    // Result 0 means the connect finished at once, so the connected path runs directly and no
    // event or timer is needed.
    if (rc == 0) {
        OnConnected();
        return true;
    }
    CRtcTimerHandler &timer = m_pConnector->GetTimer();
    // Result 1 means the connect is in progress: the reactor reports its end, and the timer covers
    // the case that no answer comes. Arming it just when it is not running avoids setting it
    // twice.
    if (rc == 1 && RegistHandler(m_pConnector, ORX_CONNECT_MASK) == 0) {
        if (timer.IsInValidTimerHandler())
            SetTimer(&timer, RTC_CONNECT_TIMEOUT_TICKS, true);
        return true;
    }
    m_pConnector->CloseSocket();
    // The timer is set after an immediate failure too. No event will follow, so its expiry is what
    // brings ResetConnection and with it the next attempt.
    if (timer.IsInValidTimerHandler())
        SetTimer(&timer, RTC_CONNECT_TIMEOUT_TICKS, true);
    ORX_LOG_ERROR("[%p] Failed to register handler when connecting to %s:%d.", static_cast<void *>(this),
                  m_pConnector->GetTarget().GetAddr().c_str(), m_pConnector->GetTarget().GetPort());
    return false;
}

// Moves the connected socket from the connector to a new TCP handler, resets the link's clocks and
// starts all streams.
int CRtcsvc::OnConnected()
{
    ORX_LOG_INFO("[%p] ClientId[%u],OnConnected", static_cast<void *>(this), m_nClientId);
    // The connector leaves the reactor's table before it gives up its socket, as the same
    // descriptor is registered again below for the TCP handler. The timer goes too, or its expiry
    // would reset a working link.
    UnRegistHandler(m_pConnector, ORX_ALL_EVENTS_MASK);
    if (m_pConnector->GetTimer().IsValidTimerHandler())
        CancelTimer(&m_pConnector->GetTimer());
    // The socket now belongs to this method and then to the handler made from it. A negative value
    // means the connector had none left, and nothing more is done.
    int socket = m_pConnector->TakeSocket();
    if (socket < 0)
        return 0;
    if (!m_pTcpHandler || m_pTcpHandler->get_handle() != socket) {
        if (m_pTcpHandler) {
            // Released under the send lock, so no other thread is in the middle of a send on the
            // old handler.
            std::lock_guard<std::mutex> guard(m_sendLock);
            m_pTcpHandler->ReleaseServiceHandler();
            m_pTcpHandler = nullptr;
        }
        CRtcTcpHandler *handler = new CRtcTcpHandler(this, socket);
        {
            std::lock_guard<std::mutex> guard(m_sendLock);
            m_pTcpHandler = handler;
        }
        // Registered for reading after the pointer is published, because OnReadError ignores a
        // handler that is not the current one.
        RegistHandler(handler, ORX_READ_MASK);
    }
    m_nLastConnect = Stamp(NowTick());
    // Zero switches off the silence check in OnIdle until a first receive is recorded. The next
    // line ends the failure period that ResetConnection measures.
    m_nLastReceive.store(0);
    m_nFirstFailedReset = 0;
    sockaddr_in local{};
    socklen_t len = sizeof(local);
    char text[INET_ADDRSTRLEN] = "";
    if (::getsockname(socket, reinterpret_cast<sockaddr *>(&local), &len) == 0)
        ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text));
    // A different local address means the media sockets were set up for another network path, so
    // they are closed and StartStream opens new ones. An empty stored address means there is
    // nothing to compare with.
    if (!m_strLocalAddr.empty() && m_strLocalAddr != text)
        CloseRtcConnection();
    m_strLocalAddr = text;
    // The address is stored by now and the handler is in place, both of which the init requests
    // sent from here depend on.
    StartStream(nullptr);
    return 0;
}

int CRtcsvc::OnConnectFailed()
{
    ORX_LOG_ERROR("ConnectFailed, ResetConnection");
    ResetConnection();
    return 0;
}

// Expiry of the connect timer is treated like a refused connect: the attempt is closed and another
// one scheduled.
int CRtcsvc::OnTimer(CRtcTimerHandler *)
{
    ORX_LOG_ERROR("ConnectionTimeout, ResetConnection");
    ResetConnection();
    return 0;
}

void CRtcsvc::OnReadError(CServiceHandler *handler)
{
    // An error from a handler that has since been replaced must not tear down the new link.
    if (!handler || handler != m_pTcpHandler)
        return;
    ORX_LOG_ERROR("ReadError, ResetConnection");
    ResetConnection();
}

void CRtcsvc::OnSendError(CServiceHandler *handler)
{
    // Handles the same case as in OnReadError, before anything is posted; OnCtrlMsg compares the
    // pointer again, since the link may change while the message is queued.
    if (!handler || handler != m_pTcpHandler)
        return;
    // Never reset under a lock or in the middle of a send: the reactor thread does it next.
    CAsyncCtrlMsg msg(kCtrlSendError, handler);
    PostOrxMessage(&msg, true);
}

int CRtcsvc::RegisterEvents(CServiceHandler *handler, unsigned long mask) { return RegistHandler(handler, mask); }

int CRtcsvc::UnregisterEvents(CServiceHandler *handler, unsigned long mask)
{
    return UnRegistHandler(handler, mask);
}

// Closes the link and schedules a new attempt, while measuring how long resets have gone on
// without a successful connect. After RTCSVC_DISCONNECT_MS it reports a disconnect instead of
// trying again.
void CRtcsvc::ResetConnection()
{
    uint32_t now = NowTick();
    if (m_nFirstFailedReset == 0) {
        // The first failure starts the period. Later ones leave the start alone, so it spans all
        // attempts until OnConnected clears it.
        m_nFirstFailedReset = Stamp(now);
    } else if (TuTickElapsed(now, m_nFirstFailedReset) >= RTCSVC_DISCONNECT_MS) {
        CDisconnectReq req;
        COrxMsgAddr byType(0, 0, 0, 0);
        SendTypedMsg(this, req, byType);
        ORX_LOG_ERROR("[%p] send CDisconnectReq", static_cast<void *>(this));
        // Clearing the start lets a later failure begin a new period. The early return leaves the
        // link as it is and schedules no attempt.
        m_nFirstFailedReset = 0;
        return;
    }
    CloseConnection(false);
    // The next attempt comes no sooner than 500 ms from now, however old the last one is.
    m_nLastConnect = Stamp(now);
    // Only a mark: OnIdle makes the attempt when the delay has passed.
    m_nReconnect.store(1);
}

// Takes down the media connection, the streams' states, the TCP link and any pending connect. It
// can be called when some or all of these are already gone, as each is checked first.
void CRtcsvc::CloseConnection(bool notify)
{
    ORX_LOG_INFO("Close Connection");
    // The stop message needs the link, so it goes before anything is closed. If it fails, the
    // posted send error is ignored later, because the handler it names is no longer the current
    // one.
    if (notify && m_pTcpHandler)
        SendStreamCtrl(0, QVF_RTC_CTRL_ALL_STOPPED, 0, 0);
    CloseRtcConnection();
    StopStream(nullptr, false);
    if (m_pTcpHandler) {
        CRtcTcpHandler *handler;
        {
            // The pointer is cleared under the send lock, so a sender on another thread either
            // finishes first or finds no handler. The release itself then needs no lock.
            std::lock_guard<std::mutex> guard(m_sendLock);
            handler = m_pTcpHandler;
            m_pTcpHandler = nullptr;
        }
        handler->ReleaseServiceHandler();
        ORX_LOG_INFO("[%p] ClientId[%u], CloseTcpHandler", static_cast<void *>(this), m_nClientId);
    }
    // A connector whose connect failed has lost its socket but may still be in the table.
    if (m_pConnector->GetSlotIndex() >= 0)
        UnRegistHandler(m_pConnector, ORX_ALL_EVENTS_MASK);
    if (m_pConnector->HasSocket()) {
        m_pConnector->CloseSocket();
        ORX_LOG_INFO("[%p] ClientId[%u], CloseConnector", static_cast<void *>(this), m_nClientId);
    }
    m_nTranscodingInterval = RTCSVC_TRANSCODING_MS;
    // Both values belong to the old link: a leftover receive tick would make OnIdle see silence,
    // and a leftover address would be compared on the next connect.
    m_nLastReceive.store(0);
    m_strLocalAddr.clear();
    // A timer left running would reset the next connection attempt too early.
    if (m_pConnector->GetTimer().IsValidTimerHandler())
        CancelTimer(&m_pConnector->GetTimer());
    ORX_LOG_INFO("Close Connection End");
}

// Switches the whole service to another transport type on the server's order. The link is closed
// first, so all streams are idle and get a new init request with the new type after reconnecting.
void CRtcsvc::ChangeTsType(uint32_t type)
{
    CloseConnection(false);
    {
        CSpinLockGuard guard(m_streamLock);
        for (auto &entry : m_streams)
            entry.second->m_initReq.m_nTsType = type;
    }
    m_nTsType = type;
    // NAT traversal is worked out again, since it applies in UDP mode alone and needs the server
    // address from the last start request.
    m_bNatEnabled = IsUdpMode() && Valid(m_natServer);
    m_bTsTypeChanged = true;
    OpenConnection();
    // The connection has just been opened, so a reconnect scheduled earlier is cancelled;
    // otherwise OnIdle would break off this attempt and start another.
    m_nReconnect.store(0);
}

// Does the timed work of the reactor thread: NAT and ping ticks, the check for a silent link, and
// the delayed reconnect.
void CRtcsvc::OnIdle()
{
    uint32_t now = NowTick();
    int32_t state = m_nRtcState.load();
    if (state >= RTC_STATE_INITED && state <= RTC_STATE_ACKED) {
        // Once acknowledged, the slower ping interval is enough; in the earlier states the NAT
        // tick interval applies. A last tick of 0 means none yet, so the first one goes out at
        // once.
        uint32_t gap = state == RTC_STATE_ACKED ? RTCSVC_PING_MS : RTCSVC_NAT_TICK_MS;
        if (m_nLastNatTick == 0 || TuTickElapsed(now, m_nLastNatTick) >= gap) {
            m_nLastNatTick = Stamp(now);
            NatTick(state);
        }
    }
    uint32_t last = m_nLastReceive.load();
    // The difference is signed because a receive may be stamped after now was read; it is then
    // negative and not taken for a long silence. Nothing is done when a reconnect is already
    // scheduled.
    if (last != 0 && TuTickDiff(now, last) > static_cast<int32_t>(RTCSVC_SILENCE_MS) && m_nReconnect.load() == 0) {
        ORX_LOG_ERROR("[%p] ClientId[%u], Connection is broken, try reset!!!", static_cast<void *>(this), m_nClientId);
        ResetConnection();
    }
    // Measured from the last reset, so attempts are spaced apart. The mark is cleared before
    // opening, which leaves a failure of this attempt free to set it again.
    if (m_nReconnect.load() != 0 && TuTickElapsed(now, m_nLastConnect) > RTCSVC_RECONNECT_MS) {
        m_nLastConnect = Stamp(now);
        m_nReconnect.store(0);
        OpenConnection();
    }
}

// ---------------------------------------------------------------- server messages

void CRtcsvc::OnKvpMessage(uint32_t type, const uint8_t *body, uint32_t len, int)
{
    if (type != RTC_FRAME_SIGNALLING) {
        ORX_LOG_ERROR("cann't process, may be message type error, message type:%d", type);
        return;
    }
    // The frame holds a carrier with the message type and the encoded body, so decoding takes two
    // steps: first the carrier, then the message its type names. A message that fails either step
    // is dropped.
    CKvCommonMsg carrier;
    if (!RtcDecodeCarrier(body, len, carrier))
        return;
    auto failed = [&](const char *name) {
        ORX_LOG_ERROR("json to orx decode error, hid:%d, message type:%d %s", 0, carrier.m_nMsgType, name);
    };
    switch (carrier.m_nMsgType) {
    case CRtcStreamInitRsp::kMsgType: {
        CRtcStreamInitRsp m;
        if (!RtcDecodeSignalling(carrier, m))
            return failed("CRtcStreamInitRsp::MSG_ID");
        return OnInitRsp(m);
    }
    case CRtcStreamCtrlReq::kMsgType: {
        CRtcStreamCtrlReq m;
        if (!RtcDecodeSignalling(carrier, m))
            return failed("CRtcStreamCtrlReq::MSG_ID");
        return OnServerCtrlReq(m);
    }
    case CRtcStreamCtrlRsp::kMsgType: {
        CRtcStreamCtrlRsp m;
        if (!RtcDecodeSignalling(carrier, m))
            return failed("CRtcStreamCtrlRsp::MSG_ID");
        return OnServerCtrlRsp(m);
    }
    case CRtcStreamNotify::kMsgType: {
        CRtcStreamNotify m;
        if (!RtcDecodeSignalling(carrier, m))
            return failed("CRtcStreamNotify::MSG_ID");
        return OnServerNotify(m);
    }
    case CRtcTranscodingCtrlRsp::kMsgType: {
        CRtcTranscodingCtrlRsp m;
        if (!RtcDecodeSignalling(carrier, m))
            return failed("CRtcTranscodingCtrlRsp::MSG_ID");
        return OnTranscodingRsp(m);
    }
    default:
        ORX_LOG_ERROR("cann't process, may be message type error, message type:%d", carrier.m_nMsgType);
        return;
    }
}

// Completes a start: opens the media connection with the server's answer, hands out the SSRCs,
// sets the stream running and tells the owner.
void CRtcsvc::OnInitRsp(const CRtcStreamInitRsp &rsp)
{
    ORX_LOG_INFO("recv CRtcStreamInitRsp, SessionId[%u], AudioPort[%u], VideoPort[%u], result:%d", rsp.m_nSessionId,
                 rsp.m_nAudioPort, rsp.m_nVideoPort, rsp.m_nResultCode);
    CRtcStream *stream = FindStream(static_cast<int32_t>(rsp.m_nSessionId));
    if (!stream) {
        ORX_LOG_ERROR("recv CRtcStreamInitRsp, Can't find stream");
        return;
    }
    // An error result skips the next block and is passed to the owner with the server's code and
    // description.
    CQvfStartStreamRsp out;
    out.m_strResultDescribe = rsp.m_strResultDescribe;
    out.m_nResultCode = rsp.m_nResultCode;
    out.m_nAudioParam = rsp.m_nAudioParam;
    out.m_nSessionId = rsp.m_nSessionId;
    if (rsp.m_nResultCode == 0) {
        bool opened = OpenRtcConnection(&rsp);
        out.m_strUUID = m_strClientUUID.c_str();
        out.m_nSessionId = rsp.m_nSessionId;
        if (!opened)
            out.m_strResultDescribe = "open rtc failed";
        // The owner gets the outcome of the local open as well, so success from the server turns
        // into -1 if the media connection did not open.
        out.m_nResultCode = opened ? 0 : -1;
        if (stream->IsCapture()) {
            m_nClientId = rsp.m_nVideoParam;
            // The same mapping as in OnStartStreamReq: session -2 gives s = 2, so the main
            // packetizer has key 3 and the sub one key 5. The main SSRC comes in m_nSSRC and the
            // sub one in m_nAudioParam.
            uint32_t s = static_cast<uint32_t>(-stream->SessionId());
            CSpinLockGuard guard(m_streamLock);
            auto main = m_packers.find(3 * s - 3);
            if (main != m_packers.end())
                main->second->SetSSRC(rsp.m_nSSRC);
            auto sub = m_packers.find(3 * s - 1);
            if ((stream->m_nStreamFlags & 1) && sub != m_packers.end())
                sub->second->SetSSRC(rsp.m_nAudioParam);
        } else {
            // A stream that is not a capture has no packetizer, so it keeps the SSRC itself, along
            // with the parameters the owner is told.
            stream->m_nSSRC.store(rsp.m_nSSRC);
            out.m_rtcStreamParams = rsp.m_rtcStreamParams;
        }
        // A response is expected in this one state. For a stream stopped or already running in the
        // meantime, it is logged and the owner gets no message.
        if (stream->m_nState.load() != RTC_STREAM_INIT_SENT) {
            ORX_LOG_ERROR("[%p] ClientId[%u], SessionId[%d], Invalid Stream State<%d>", static_cast<void *>(this),
                          m_nClientId, stream->SessionId(), stream->m_nState.load());
            stream->Release();
            return;
        }
        stream->SetState(RTC_STREAM_RUNNING);
    }
    SendToOwner(out, stream->m_owner, "CQvfStartStreamRsp");
    stream->Release();
}

void CRtcsvc::OnServerCtrlReq(const CRtcStreamCtrlReq &req)
{
    ORX_LOG_INFO("recv CRtcStreamCtrlReq<%d-%d-%d>", req.m_nSessionId, req.m_nCtrlId, req.m_wParam);
    CRtcStream *stream = FindStream(static_cast<int32_t>(req.m_nSessionId));
    if (!stream) {
        ORX_LOG_ERROR("recv CRtcStreamCtrlReq, Can't find stream");
        return;
    }
    CQvfStreamCtrlReq out;
    out.m_strUUID = req.m_strUUID;
    out.m_nSessionId = static_cast<int32_t>(req.m_nSessionId);
    out.m_nCtrlId = static_cast<int32_t>(req.m_nCtrlId);
    out.m_wParam = static_cast<int32_t>(req.m_wParam);
    out.m_lParam = static_cast<int32_t>(req.m_lParam);
    if (req.m_nCtrlId == QVF_RTC_CTRL_KEY_FRAME) {
        // The server names the stream by SSRC; the capture chain knows main (0) and sub (2).
        out.m_wParam = 0;
        // The guard ends with this block, before the message is sent.
        CSpinLockGuard guard(m_streamLock);
        for (auto &entry : m_packers)
            if (entry.second->GetSSRC() == req.m_wParam) {
                // Key 3 gives 0 for the main stream and key 5 gives 2 for the sub stream. If no
                // packetizer has this SSRC, the 0 set above stays and the main stream is asked.
                out.m_wParam = static_cast<int32_t>(entry.first % 3);
                break;
            }
    }
    SendToOwner(out, stream->m_owner, "CQvfStreamCtrlReq");
    stream->Release();
}

// Passes the server's result for a control request on to the stream's owner unchanged.
void CRtcsvc::OnServerCtrlRsp(const CRtcStreamCtrlRsp &rsp)
{
    ORX_LOG_INFO("recv CRtcStreamCtrlRsp<%d>, result:<%d>(%s)", rsp.m_nCtrlId, rsp.m_nResultCode,
                 rsp.m_strResultDescribe.c_str());
    CRtcStream *stream = FindStream(static_cast<int32_t>(rsp.m_nSessionId));
    if (!stream) {
        ORX_LOG_ERROR("recv CRtcStreamCtrlRsp, Can't find stream");
        return;
    }
    CQvfStreamCtrlRsp out;
    out.m_nResultCode = rsp.m_nResultCode;
    out.m_strResultDescribe = rsp.m_strResultDescribe;
    out.m_strUUID = rsp.m_strUUID;
    out.m_nSessionId = rsp.m_nSessionId;
    out.m_nCtrlId = rsp.m_nCtrlId;
    out.m_wParam = rsp.m_wParam;
    out.m_lParam = rsp.m_lParam;
    SendToOwner(out, stream->m_owner, "CQvfStreamCtrlRsp");
    stream->Release();
}

void CRtcsvc::OnServerNotify(const CRtcStreamNotify &notify)
{
    ORX_LOG_INFO("recv CRtcStreamNotify<%d>, wparam:%d, lparam:%d", notify.m_nMsgId, notify.m_wParam, notify.m_lParam);
    // Message id 2 changes the transport type given in the first parameter. It concerns the whole
    // service, so it is handled before any stream is looked up; other ids go to the stream's
    // owner.
    if (notify.m_nMsgId == 2) {
        ChangeTsType(notify.m_wParam);
        return;
    }
    CRtcStream *stream = FindStream(static_cast<int32_t>(notify.m_nSessionId));
    if (!stream) {
        ORX_LOG_ERROR("recv CRtcStreamNotify, Can't find stream");
        return;
    }
    CQvfStreamNotify out;
    out.m_strUUID = notify.m_strUUID;
    out.m_nSessionId = notify.m_nSessionId;
    out.m_nMsgId = notify.m_nMsgId;
    out.m_wParam = notify.m_wParam;
    out.m_lParam = notify.m_lParam;
    SendToOwner(out, stream->m_owner, "CQvfStreamNotify");
    stream->Release();
}

void CRtcsvc::OnTranscodingRsp(const CRtcTranscodingCtrlRsp &rsp)
{
    ORX_LOG_INFO("recv CRtcTranscodingCtrlRsp, result:<%d>(%s), url:\n%s", rsp.m_nResultCode,
                 rsp.m_strResultDescribe.c_str(), LogMaskedUrl(rsp.m_strUrl).c_str());
    // On an error the stream stays in its waiting state and no start follows.
    if (rsp.m_nResultCode != 0)
        return;
    CRtcStream *stream = FindStream(static_cast<int32_t>(rsp.m_nSessionId));
    if (!stream) {
        ORX_LOG_ERROR("recv CRtcTranscodingCtrlRsp, Can't find stream");
        return;
    }
    // Accepted just while the stream waits for it, so a late answer cannot restart a stream that
    // was stopped or has moved on.
    if (stream->m_nState.load() == RTC_STREAM_WAIT_TRANSCODING) {
        stream->SetState(RTC_STREAM_TRANSCODED);
        // The transcoded URL must be in place before StartStream, which sends the init request
        // from these fields.
        stream->m_initReq.m_strUrl = rsp.m_strUrl;
        StartStream(stream);
    } else {
        ORX_LOG_ERROR("Invalid Stream State<%d>", stream->m_nState.load());
    }
    stream->Release();
}

// ---------------------------------------------------------------- control messages

int CRtcsvc::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    switch (msg->GetMsgType()) {
    case RTCSVC_CTRL_VIDEO_FRAME:
    case RTCSVC_CTRL_AUDIO_FRAME:
        OnEncodedFrame(msg);
        return 0;
    case RTCSVC_CTRL_NAT_MESSAGE: {
        // The message carries ownership of the object, so it is deleted here after use; deleting
        // null does nothing.
        auto *nat = static_cast<NatMessage *>(msg->GetData());
        if (nat)
            OnNatMessage(*nat);
        delete nat;
        return 0;
    }
    case RTCSVC_CTRL_VIDEO_SEND: {
        auto *buffer = static_cast<uint8_t *>(msg->GetData());
        // SendControl takes over the buffer when it returns true. Without a video connection, or
        // when it refuses, the reference is released here.
        if (buffer && !(m_pVideoConn && m_pVideoConn->SendControl(buffer)))
            RtcReleaseBuffer(buffer);
        return 0;
    }
    case RTCSVC_CTRL_CONN_ERROR:
        ORX_LOG_ERROR("rtc connection error");
        return 0;
    case kCtrlSendError:
        // The pointer is compared and not followed, since the handler may be gone by now. Of
        // several errors queued for one handler, the first resets the link and the rest no longer
        // match.
        if (msg->GetData() == m_pTcpHandler && m_pTcpHandler) {
            ORX_LOG_ERROR("SendError, ResetConnection");
            ResetConnection();
        }
        return 0;
    // There is nothing to do: Process posts this just to wake the reactor thread.
    case RTCSVC_CTRL_WAKE_UP:
        return 0;
    case RTCSVC_CTRL_TRANSCODING_TICK:
        OnTranscodingTick(msg->GetData() != nullptr);
        return 0;
    case RTCSVC_CTRL_KEY_FRAME:
        // The channel key travels in the pointer value itself, so null is the valid key 0.
        OnKeyFrameRequest(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(msg->GetData())));
        return 0;
    default:
        return COrxReactorThreadTask::OnCtrlMsg(msg);
    }
}

// Sends one encoded frame if its capture is active, its stream is running and a packetizer exists;
// otherwise the frame is dropped. Either way the reference that came with the message is released
// at the end.
void CRtcsvc::OnEncodedFrame(CAsyncCtrlMsg *msg)
{
    auto *frame = static_cast<CEncodedFrame *>(msg->GetData());
    if (!frame)
        return;
    uint32_t key = frame->m_nChannelKey;
    // Key 5 gives kind 2 and, below, session -2; keys 0 to 2 give kind 1 and session -1.
    int kind = static_cast<int>(key / 3 + 1);
    bool sent = false;
    if (key < RTC_WAIT_KEYS && IsCaptureActived(kind) && frame->m_pData) {
        CRtcStream *stream = FindStream(-static_cast<int32_t>(key / 3) - 1);
        // FindPacketizer is called for a running stream alone, and the reference it returns must
        // be released on each path below.
        CRtpPacketizer *packer = stream && stream->m_nState.load() == RTC_STREAM_RUNNING ? FindPacketizer(key) : nullptr;
        // Types 1 and 2 count as key frames, while type 0 is audio and is exempt from the key
        // frame wait.
        bool keyFrame = frame->m_nFrameType == 1 || frame->m_nFrameType == 2;
        if (packer && frame->m_nFrameType != 0 && IsWaitKeyFrame(static_cast<int>(key))) {
            // Nothing of a video stream goes out before its next key frame.
            if (keyFrame) {
                SetWaitKeyFrame(false, static_cast<int>(key));
            } else {
                packer->Release();
                packer = nullptr;
            }
        }
        // QoS counts the main video stream alone: the remainder is 2 for a sub stream, and audio
        // has type 0.
        if (packer && frame->m_nFrameType != 0 && key % 3 == 0) {
            CSpinLockGuard guard(m_qosLock);
            auto it = m_qos.find(kind);
            if (it != m_qos.end()) {
                it->second->AddEncoded(static_cast<int>(frame->m_nLength));
                const RtcQosEntry *latest = it->second->Latest();
                // The encoder weight is written when it differs from the latest record, with 0
                // assumed when there is none yet.
                if (frame->m_nWeight != (latest ? latest->v[RTC_QOS_WEIGHT] : 0))
                    it->second->SetEncoderWeight(frame->m_nWeight);
            }
        }
        if (packer) {
            const uint8_t *payload = frame->Payload();
            // The frame goes along as the callback's user data; OnRtpCallback reads the channel
            // key, capture time and encryption flag from it.
            if (frame->m_nFrameType == 0)
                packer->PackAudioFrame(payload, frame->m_nLength, frame->m_nTimeStamp, true, this, frame,
                                       frame->m_nAudioExt);
            else
                packer->PackVideoFrame(payload, frame->m_nLength, frame->m_nTimeStamp, keyFrame, this, frame);
            packer->Release();
            sent = true;
        }
        if (stream)
            stream->Release();
    }
    if (!sent)
        tbaisc_printf(TBASIC_TRACE_LEVEL, "%s  0 end %d", msg->GetMsgType() == RTCSVC_CTRL_VIDEO_FRAME ? "video" : "audio",
                      static_cast<int>(key));
    RcRelease(frame);
}

// Wraps one RTP packet from a packetizer in a media buffer with its record and hands it to the
// connection that carries its kind.
void CRtcsvc::OnRtpCallback(const uint8_t *packet, uint32_t length, uint16_t seq, uint32_t timestamp, uint32_t flags,
                            void *frameData)
{
    auto *frame = static_cast<CEncodedFrame *>(frameData);
    bool video = (flags & RTP_FLAG_VIDEO) != 0;
    // Audio has its own connection in UDP mode; otherwise it shares the video connection. If there
    // is none, the packet is dropped.
    CRtcConnection *conn = video ? m_pVideoConn : (IsUdpMode() ? m_pAudioConn : m_pVideoConn);
    if (!conn)
        return;
    // Packets of an encrypted frame are marked so that they are not dropped on the way out.
    if (frame && frame->m_nEncrypted)
        flags |= RTP_FLAG_NOT_DROPPABLE;
    uint8_t *buffer = RtcNewMediaBuffer(video ? RTC_PKT_VIDEO : RTC_PKT_AUDIO, packet, length,
                                        frame ? frame->m_nChannelKey : 0, flags);
    if (!buffer)
        return;
    RtcMediaRecord *record = RtcRecordOf<RtcMediaRecord>(buffer);
    record->seq = seq;
    record->sendCount = 0;
    record->rtpTs = timestamp;
    record->captureMs = frame ? frame->m_nCaptureMs : 0;
    record->service = static_cast<IRtcKeyFrameRequester *>(this);
    record->dataOffset = 0;
    conn->SendMedia(buffer);  // keeps its own reference when it sends
    RtcReleaseBuffer(buffer);
}

// Lets through at most one request per channel key in 1000 ms. If the last was at 5000, a call at
// 6000 is dropped and one at 6001 goes out.
void CRtcsvc::RequestKeyFrameIfDue(uint32_t channelKey)
{
    int64_t now = static_cast<int64_t>(TuGetTickCount());
    {
        CSpinLockGuard guard(m_streamLock);
        auto it = m_keyFrameTicks.find(channelKey);
        if (it != m_keyFrameTicks.end() && now - it->second <= 1000)
            return;
        // The check and the new tick are made under one lock, so two threads asking at the same
        // time cannot both pass.
        m_keyFrameTicks[channelKey] = now;
    }
    tbaisc_printf(TBASIC_TRACE_LEVEL, "RequestKeyFrame<%u>", channelKey);
    ORX_LOG_INFO("RequestKeyFrame<%u>", channelKey);
    // Posted instead of handled here, so the owner is messaged from the reactor thread whichever
    // thread noticed the need.
    CAsyncCtrlMsg msg(RTCSVC_CTRL_KEY_FRAME, reinterpret_cast<void *>(static_cast<uintptr_t>(channelKey)));
    PostOrxMessage(&msg, true);
}

void CRtcsvc::OnKeyFrameRequest(uint32_t key)
{
    // Keys out of range find no stream. Key 5 leads to session -2, and the owner is asked with
    // parameter 2, the sub stream.
    CRtcStream *stream = key < RTC_WAIT_KEYS ? FindStream(-static_cast<int32_t>(key / 3) - 1) : nullptr;
    if (stream) {
        CQvfStreamCtrlReq req;
        req.m_strUUID = QVF_RTC_UNKNOWN_UUID;
        req.m_nSessionId = 0;
        req.m_nCtrlId = QVF_RTC_CTRL_KEY_FRAME;
        req.m_wParam = static_cast<int32_t>(key % 3);
        req.m_lParam = 0;
        SendToOwner(req, stream->m_owner, "CQvfStreamCtrlReq");
        stream->Release();
    }
    SetWaitKeyFrame(false, static_cast<int>(key));
}

// ---------------------------------------------------------------- module process thread

uint32_t CRtcsvc::GetVideoPasses() const { return m_pVideoConn ? m_pVideoConn->GetPasses() : 0; }

void CRtcsvc::WakeVideo()
{
    if (m_pVideoConn)
        m_pVideoConn->WakeUp();
}

int64_t CRtcsvc::TimeUntilNextProcess() { return RTCSVC_PROCESS_MS; }

// Runs on the module process thread every RTCSVC_PROCESS_MS: updates the statistics and, while a
// media connection is being set up or active, wakes the reactor thread. The connection work is
// left to that thread, which owns the state involved.
void CRtcsvc::Process()
{
    ProcessStatistics();
    int32_t state = m_nRtcState.load();
    if (state >= RTC_STATE_INITED && state <= RTC_STATE_ACTIVE) {
        CAsyncCtrlMsg msg(RTCSVC_CTRL_WAKE_UP);
        PostOrxMessage(&msg, true);
    }
}
