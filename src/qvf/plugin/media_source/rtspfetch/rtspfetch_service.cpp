#include "qvf/plugin/media_source/rtspfetch/rtspfetch_service.h"

#include <ace/Codecs.h>
#include <ace/OS_NS_stdlib.h>
#include <sys/socket.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "orx/codec/orx_codec/orx_list.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/orx_thread_task.h"
#include "qvf/lib/common/public_function.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/rtspcred/rtspcred.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/message/qvf_crypto_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/message/qvf_sdk_params.h"
#include "qvf/plugin/media_source/rtspfetch/media_muxer.h"
#include "qvf/plugin/media_source/rtspfetch/rtsp_tcp_download_handler.h"
#include "qvf/plugin/media_source/rtspfetch/rtsp_tcp_media_download.h"
#include "qvf/rtsp_session/rtsp_session_parse.h"

namespace {

bool Contains(const COrxString &text, const char *word) { return std::strstr(text.c_str(), word) != nullptr; }

} // namespace

// ---------------------------------------------------------------- records

int CRtspfetchSession::OnTimeOut()
{
    return rtspsession::CRtspClientFlow<CRtspfetchService>::StartGuardOut(m_pService, m_nSessionId, m_nHandleId);
}

int CRtspCalStream::OnTimeOut() { return m_pService ? m_pService->OnTimeOut(this) : 0; }

// ---------------------------------------------------------------- service life

CRtspfetchService::CRtspfetchService()
    : m_nHandleCounter(0), m_nKeepaliveInterval(DEFAULT_KEEPALIVE), m_pMedia(nullptr)
{
    m_audioInfo.m_nChannels = 1;
}

CRtspfetchService::~CRtspfetchService()
{
    for (auto &kv : m_sessions)
        delete kv.second;
    delete m_pMedia;
    m_spsPps.Free();
}

int CRtspfetchService::OnInit()
{
    if (COrxClientRtspService::OnInit() != 0)
        return -1;
    m_calStream.m_pService = this;
    SetTimer(&m_calStream, 1, true);
    return 0;
}

int CRtspfetchService::OnExit()
{
    // Credentials go first: the TEARDOWNs of the exit carry none.
    m_auths.Clear();
    m_keepalives.CloseAll(*this);
    Flow::StopAll(*this, m_notifyAddr);
    Flow::EndTimerAndSets(*this, m_calStream);
    Flow::ReleaseMedia(m_pMedia);
    return COrxClientRtspService::OnExit();
}

// ---------------------------------------------------------------- intake

int CRtspfetchService::OnOrxServiceMessage(COrxMsg *msg)
{
    if (!msg)
        return 0;
    const COrxMsgAddr source = msg->GetSrcMsgAddr();
    return QVF_MSG::ServeOrxMsg<CStartPlayReq, CStopPlayReq, CFetchPlayControlReq, CCmMsgDecryptRsp>(
        msg, [&](auto &rec) { return OnOrxService(rec, source); });
}

template <class T>
bool CRtspfetchService::SendToChain(const T &rec, const COrxMsgAddr &dest)
{
    return SendLogged(rec, dest);
}

void CRtspfetchService::SendStopPlayRsp(uint32_t sessionId, int32_t code, const char *text)
{
    CStopPlayRsp rsp = Flow::StopPlayRsp(sessionId, code);
    rsp.m_nBxnSessionID = static_cast<int32_t>(sessionId);
    rsp.m_strResult = text;
    SendToChain(rsp, m_notifyAddr);
}

// ---------------------------------------------------------------- requests

CRtspfetchSession *CRtspfetchService::Session(uint32_t handle) { return Flow::Find(m_sessions, handle); }

const CRtspfetchSession *CRtspfetchService::FindSession(uint32_t handle) const { return Flow::Find(m_sessions, handle); }

const CFetchKeepalive *CRtspfetchService::FindKeepalive(uint32_t connId) const { return m_keepalives.Find(connId); }

uint32_t CRtspfetchService::HandleOfSessionId(uint32_t sessionId) const
{
    for (auto it = m_sessions.rbegin(); it != m_sessions.rend(); ++it)
        if (it->second->m_nSessionId == sessionId)
            return it->first;
    return m_nHandleCounter;
}

// ---------------------------------------------------------------- start

int CRtspfetchService::OnOrxService(CStartPlayReq &req, const COrxMsgAddr &source)
{
    return Flow::Start(*this, req, source, m_nHandleCounter, START_GUARD_TICKS, &CRtspfetchSession::m_nHandleId,
                       &CRtspfetchSession::m_nSessionId, &CRtspfetchSession::m_strPlayUrl,
                       [this](uint32_t sessionId) { SendStopPlayRsp(sessionId, QVF_PLAY_END_FAILED, "start failed"); });
}

int CRtspfetchService::OnRtspOptionRsp(CRtspOptionsRsp &, CRtspReq *req, uint32_t connId)
{
    return Flow::SendDescribe(*this, req, connId, [](CRtspDescribeReq &) {});
}

// ---------------------------------------------------------------- DESCRIBE

int CRtspfetchService::OnRtspDescbRsp(CRtspDescribeRsp &rsp, CRtspReq *req, const OrxInfoList &lines)
{
    if (!Session(req->m_nHandleId)) {
        ORX_LOG_WARNING("[%p] SessionID[%d] OnRtspDescbRsp no rtsp source reqSessionID[%d]", this,
                        m_startReq.m_nServiceSessionID, req->m_nHandleId);
        return -1;
    }
    ORX_LOG_INFO("[%p] orxinfo for SessionID[%d]", this, m_startReq.m_nServiceSessionID);
    for (const COrxString &line : lines)
        ORX_LOG_INFO("%s", rtspsession::PeerText(line).c_str());
    // Each download reads its own description: no track of an earlier one stays behind.
    m_dataInfo = CMediaDataInfo();
    m_videoInfo = CVideoMediaInfo();
    m_audioInfo = CAudioMediaInfo();
    GetMediaInfo(m_dataInfo, m_audioInfo, m_videoInfo, lines);
    GetSpsPps(m_videoInfo.m_strFmtp, m_spsPps);
    rtspsession::ApplyDescribeAudio(m_videoInfo.m_nFomart, m_audioInfo);
    rtspsession::JoinContentBase(rsp, m_audioInfo, m_videoInfo);
    if (m_videoInfo.m_strControl.empty() && m_audioInfo.m_strControl.empty()) {
        ORX_LOG_ERROR("[%p] SessionID[%d] Error TrackID.", this, m_startReq.m_nServiceSessionID);
        return -1;
    }
    PlayMedia(req->m_nHandleId);
    return 0;
}

bool CRtspfetchService::GetSpsPps(const COrxString &fmtp, CSpsPpsInfo &info)
{
    return Flow::ReadParamSets(*this, fmtp, info, false, true, false);
}

// ---------------------------------------------------------------- SETUP and PLAY

int CRtspfetchService::PlayMedia(uint32_t handle)
{
    CRtspfetchSession *record = Session(handle);
    if (!record) {
        ORX_LOG_WARNING("[%p] SessionID[%d] PlayMedia no rtsp source reqSessionID[%d]", this,
                        m_startReq.m_nServiceSessionID, handle);
        return -1;
    }
    record->m_strVideoUrl = m_videoInfo.m_strControl;
    record->m_strAudioUrl = m_audioInfo.m_strControl;
    const bool video = !record->m_strVideoUrl.empty();
    CRtspReq *req = NewReq("SETUP", video ? record->m_strVideoUrl : record->m_strAudioUrl, handle,
                           record->m_nConnectionId, m_notifyAddr);
    if (!req)
        return -1;
    req->m_nTrackType = video ? CRtspReq::TRACK_VIDEO : CRtspReq::TRACK_AUDIO;
    CRtspSetupReq typed;
    GetAuthorization(typed.m_Authorization, handle, req->m_strMethod);
    COrxRtspHandler *base = GetRtspTcpHandler(record->m_nConnectionId);
    if (!base) {
        ReleaseHttpReq(req);
        ORX_LOG_ERROR("[%p] SessionID[%d] HandleID[%d] GetRtspTcpHandler return %p", this,
                      m_startReq.m_nServiceSessionID, handle, static_cast<void *>(base));
        return -1;
    }
    auto *handler = dynamic_cast<CRtspTcpDownloadHanler *>(base);
    if (handler) {
        if (!m_pMedia)
            m_pMedia = new (std::nothrow) CRtspTcpMediaDownload(this, handler);
        else
            m_pMedia->SetHandler(handler);
    }
    if (!handler || !m_pMedia) {
        ORX_LOG_ERROR("[%p] SessionID[%d] handler or tcpSource is null, hid:%d", this,
                      m_startReq.m_nServiceSessionID, record->m_nConnectionId);
        ReleaseHttpReq(req);
        return -1;
    }
    handler->SetMediaSink(m_pMedia);
    Flow::SetInterleaved(typed, *handler, *m_pMedia, video);
    m_pMedia->SetMediaInfo(m_videoInfo, m_audioInfo);
    m_pMedia->SetDownloadPath(m_startReq.m_strParam3.c_str());
    m_pMedia->SetFileSettings(m_nSegmentSize, m_freeSpace);
    m_pMedia->m_nSessionId = record->m_nSessionId;
    if (m_startReq.m_nDecryptSessionID != 0)
        m_pMedia->m_nCryptoSession = static_cast<uint32_t>(m_startReq.m_nDecryptSessionID);
    return Flow::InitAndSendSetup(*this, m_pMedia, *record, &CRtspfetchSession::m_pMedia, typed, req);
}

int CRtspfetchService::OnRtspRsp(CRtspSetupRsp &rsp, ORX_CODEC::COrxBlob &, CClientHttpReq &base, uint32_t connId)
{
    auto *req = dynamic_cast<CRtspReq *>(&base);
    if (!req)
        return -1;
    ORX_LOG_INFO("[%p] SessionID[%d] recv CRtspSetupRsp, hid:%d", this, m_startReq.m_nServiceSessionID, connId);
    m_keepalives.Arm(*this, rsp.m_Session.m_value, connId, m_nKeepaliveInterval);
    rsp.m_nTrackType = req->m_nTrackType;
    if (OnRtspSetupRsp(rsp, req) != 0) {
        ORX_LOG_ERROR("[%p] SessionID[%d] on setup rsp failed, bxn sid:%d, gzr hid:%d", this,
                      m_startReq.m_nServiceSessionID, req->m_nHandleId, connId);
        TeardownDisconnect(req->m_nHandleId);
    }
    return 0;
}

int CRtspfetchService::OnRtspSetupRsp(CRtspSetupRsp &rsp, CRtspReq *req)
{
    CRtspfetchSession *record = Session(req->m_nHandleId);
    if (!record) {
        ORX_LOG_WARNING("[%p] SessionID[%d] OnRtspSetupRsp no rtsp source reqSessionID[%d]", this,
                        m_startReq.m_nServiceSessionID, req->m_nHandleId);
        return -1;
    }
    record->m_strRtspSession = rsp.m_Session.Get();
    const COrxString &transport = rsp.m_Transport.Get();
    const uint32_t ssrc = rtspsession::TransportSsrc(transport.c_str());
    auto *handler = dynamic_cast<CRtspTcpDownloadHanler *>(GetRtspTcpHandler(record->m_nConnectionId));
    if (!handler || !record->m_pMedia) {
        ORX_LOG_ERROR("[%p] SessionID[%d] handler is null, handle id:%d", this, m_startReq.m_nServiceSessionID,
                      req->m_nHandleId);
        return -1;
    }
    CRtspTcpMediaDownload *media = record->m_pMedia;
    const bool video = req->m_nTrackType == CRtspReq::TRACK_VIDEO;
    if (video)
        media->m_nVideoSsrc = ssrc;
    else
        media->m_nAudioSsrc = ssrc;
    uint8_t rtp = 0, rtcp = 0;
    if (rtspsession::TransportChannels(transport.c_str(), rtp, rtcp)) {
        if (video) {
            media->m_nVideoRtcpChannel = rtcp;
            handler->m_nVideoRtpChannel = rtp;
            handler->m_nVideoRtcpChannel = rtcp;
        } else {
            media->m_nAudioRtcpChannel = rtcp;
            handler->m_nAudioRtpChannel = rtp;
            handler->m_nAudioRtcpChannel = rtcp;
        }
    }
    if (record->m_strAudioUrl.empty() || !video)
        return SendPlay(*record, req);
    return SendAudioSetup(*record, req);
}

int CRtspfetchService::SendPlay(CRtspfetchSession &record, CRtspReq *req)
{
    CRtspReq *play = NewReq("PLAY", record.m_strPlayUrl, req->m_nHandleId, record.m_nConnectionId, req->m_replyAddr);
    if (!play)
        return -1;
    CRtspPlayReq typed;
    char text[64];
    std::snprintf(text, sizeof text, "npt=%u-%u", static_cast<uint32_t>(m_startReq.m_nOption1),
                  static_cast<uint32_t>(m_startReq.m_nOption2));
    typed.m_Range.Set(text);
    COrxString scale;
    scale = static_cast<double>(m_startReq.m_fSpeed);
    typed.m_Scale.Set(scale);
    GetAuthorization(typed.m_Authorization, req->m_nHandleId, play->m_strMethod);
    typed.m_Session.Set(record.m_strRtspSession);
    return SendRtspRequest(typed, play, record.m_nConnectionId);
}

int CRtspfetchService::SendAudioSetup(CRtspfetchSession &record, CRtspReq *req)
{
    CRtspReq *setup =
        NewReq("SETUP", record.m_strAudioUrl, req->m_nHandleId, record.m_nConnectionId, req->m_replyAddr);
    if (!setup)
        return -1;
    setup->m_nTrackType = CRtspReq::TRACK_AUDIO;
    CRtspSetupReq typed;
    GetAuthorization(typed.m_Authorization, req->m_nHandleId, setup->m_strMethod);
    auto *handler = dynamic_cast<CRtspTcpDownloadHanler *>(GetRtspTcpHandler(record.m_nConnectionId));
    if (!handler || !record.m_pMedia) {
        ORX_LOG_ERROR("[%p] SessionID[%d] handler or source is null", this, m_startReq.m_nServiceSessionID);
        ReleaseHttpReq(setup);
        return -1;
    }
    typed.m_Transport.Set("RTP/AVP/TCP;unicast;interleaved=2-3");
    record.m_pMedia->m_nAudioRtcpChannel = 3;
    handler->m_nAudioRtpChannel = 2;
    handler->m_nAudioRtcpChannel = 3;
    typed.m_Session.Set(record.m_strRtspSession);
    return SendRtspRequest(typed, setup, record.m_nConnectionId);
}

int CRtspfetchService::OnRtspRsp(CRtspPlayRsp &rsp, ORX_CODEC::COrxBlob &, CClientHttpReq &base, uint32_t connId)
{
    auto *req = dynamic_cast<CRtspReq *>(&base);
    if (!req)
        return -1;
    ORX_LOG_INFO("[%p] SessionID[%d] recv CRtspPlayRsp, hid:%d", this, m_startReq.m_nServiceSessionID, connId);
    CRtspfetchSession *record = Session(req->m_nHandleId);
    if (!record) {
        ORX_LOG_WARNING("[%p] SessionID[%d] OnRtspPlayRsp no rtsp source reqSessionID[%d]", this,
                        m_startReq.m_nServiceSessionID, req->m_nHandleId);
        return 0;
    }
    m_keepalives.Activate(connId, rsp.m_Session.Get());
    if (req->m_nCtrlType != 0) {
        CPlayControlRsp answer;
        answer.m_nServiceSessionID = static_cast<int32_t>(record->m_nSessionId);
        SendToChain(answer, req->m_replyAddr);
        return 0;
    }
    if (record->IsValidTimerHandler())
        CancelTimer(record);
    if (record->m_pMedia && !record->m_pMedia->m_bReportsOn) {
        record->m_pMedia->m_bReportsOn = 1;
        SetTimer(record->m_pMedia, CRtspTcpMediaDownload::REPORT_TICKS, true);
    }
    record->m_bStarted = rsp.m_nStatusCode == 200;
    OnRtspPlayRsp(rsp, *record);
    return 0;
}

void CRtspfetchService::OnRtspPlayRsp(CRtspPlayRsp &rsp, const CRtspfetchSession &record)
{
    CStartPlayRsp answer;
    answer.m_nServiceSessionID = static_cast<int32_t>(record.m_nSessionId);
    answer.m_nCode = rsp.m_nStatusCode == 200 ? 0 : -1;
    answer.m_nEncrypt = m_startReq.m_nDecryptSessionID != 0 ? 1 : 0;
    answer.m_strResult = rsp.m_strReason;
    SendToChain(answer, m_notifyAddr);
}

// ---------------------------------------------------------------- timers

int CRtspfetchService::OnTimeOut(CRtspCalStream *)
{
    if (!m_pMedia)
        return 0;
    CDownloadSizeNotify notice;
    notice.m_nSessionID = m_startReq.m_nServiceSessionID;
    notice.m_receivedByte = m_pMedia->TakeReceivedBytes();
    SendToChain(notice, m_notifyAddr);
    return 0;
}

// Credentials are kept per download; the time-out log names the download.
int CRtspfetchService::OnTimeOut(CFetchKeepalive *record) { return Flow::KeepaliveTick(*this, record, record->m_nHandleId); }

int CRtspfetchService::SendKeepAliveReq(CRtspKeepaliveReq &typed, CRtspReq *req, uint32_t connId)
{
    return Flow::SendKeepAlive(*this, typed, req, connId);
}

int CRtspfetchService::OnTimeOut(CRtspfetchSession *record) { return record->OnTimeOut(); }

// ---------------------------------------------------------------- connections

COrxClientRtspHandler *CRtspfetchService::AllocClientRtspHandler(COrxClientRtspService &, ACE_HANDLE socket)
{
    auto *handler = new (std::nothrow) CRtspTcpDownloadHanler(this, socket);
    if (handler && socket != ACE_INVALID_HANDLE) {
        int size = RECV_BUFFER_BYTES;
        ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);  // a refusal is harmless
    }
    return handler;
}

void CRtspfetchService::OnConnectFailed(CConnector *connector)
{
    if (const uint32_t handle = ConnectFailedKey(connector, true))
        MediaSourceErrorProc(handle, false);
    COrxClientRtspService::OnConnectFailed(connector);
}

void CRtspfetchService::ReleaseHandler(COrxRtspHandler *base)
{
    auto *handler = LiveHandler<CRtspTcpDownloadHanler>(base);
    if (!handler)
        return;
    const uint32_t connId = handler->GetSessionID();
    if (m_pMedia && m_pMedia->GetHandler() == handler)
        m_pMedia->ClearHandler();
    m_keepalives.Close(*this, connId);
    handler->SetMediaSink(nullptr);
    auto *req = dynamic_cast<CRtspReq *>(handler->GetHttpReq());
    if (!handler->GetHttpReq()) {
        ORX_LOG_WARNING("[%p] SessionID[%d] tcp rtsp service error, hid:%d", this, m_startReq.m_nServiceSessionID,
                        connId);
    } else if (req && req->m_nHandleId != 0) {
        ORX_LOG_ERROR("[%p] SessionID[%d] tcp rtsp service error, bxn id:%d", this, m_startReq.m_nServiceSessionID,
                      req->m_nHandleId);
        MediaSourceErrorProc(req->m_nHandleId, false);
    }
    COrxClientRtspService::ReleaseHandler(base);
}

void CRtspfetchService::OnStreamEnded(uint32_t connId)
{
    for (auto &kv : m_sessions)
        if (kv.second->m_nConnectionId == connId)
            kv.second->m_bStreamEnded = true;
}

void CRtspfetchService::OnMuxerResult(const CMuxerRecord &record, int32_t code, const char *text)
{
    if (code != 0) {
        // The writer stopped for good: the download ends with the writer's code and text. Not
        // here, inside the writer's own call, but from the service's queue.
        const uint32_t handle = HandleOfSessionId(static_cast<uint32_t>(record.m_nSessionId));
        CRtspfetchSession *download = Session(handle);
        if (!download || download->m_nSessionId != static_cast<uint32_t>(record.m_nSessionId) ||
            download->m_nEndCode != 0)
            return;
        download->m_nEndCode = code;
        download->m_strEndText = text ? text : "";
        ORX_LOG_ERROR("[%p] SessionID[%d] the download's file writer stopped: %s", this, record.m_nSessionId,
                      download->m_strEndText.c_str());
        CAsyncCtrlMsg end(WRITER_STOPPED_CTRL, reinterpret_cast<void *>(static_cast<uintptr_t>(handle)));
        if (PostOrxMessage(&end, true) != 0)
            ORX_LOG_ERROR("[%p] SessionID[%d] the end of the download was not queued", this, record.m_nSessionId);
        return;
    }
    const std::string &name = record.m_strFileName;
    COrxMsg *msg = QVF_MSG::NewRecordMsg(12 + name.size(), CFetchFileNotify::kMsgType, GetTaskType(), GetTaskID(),
                                         m_notifyAddr);
    if (!msg)
        return;
    auto *b = reinterpret_cast<unsigned char *>(msg->GetMessageBodyPtr());
    const uint32_t words[] = {static_cast<uint32_t>(record.m_nSessionId), record.m_nDuration,
                              static_cast<uint32_t>(name.size())};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k)
            b[i * 4 + k] = static_cast<unsigned char>(words[i] >> (24 - 8 * k));
    std::memcpy(b + 12, name.data(), name.size());
    if (SendOrxMessage(msg, true) != 0) {
        ORX_LOG_WARNING("%p send orx message failed, task type:%d, task id:%d, msg type:%d", this,
                        m_notifyAddr.GetTaskType(), m_notifyAddr.GetTaskID(), CFetchFileNotify::kMsgType);
        ORX::FreeOrxMsg(msg);
    }
}

// ---------------------------------------------------------------- ends of a download

int CRtspfetchService::OnOrxService(CStopPlayReq &req, const COrxMsgAddr &source)
{
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "[%p] SessionID[%d] recv CStopPlayReq", this,
            m_startReq.m_nServiceSessionID);
    StopPlay(HandleOfSessionId(static_cast<uint32_t>(req.m_nServiceSessionID)), source);
    return 0;
}

int CRtspfetchService::StopPlay(uint32_t handle, COrxMsgAddr reply)
{
    CRtspfetchSession *record = Session(handle);
    if (!record) {
        ORX_LOG_WARNING("[%p] SessionID[%d] StopPlay no rtsp source, handle:%d", this, m_startReq.m_nServiceSessionID,
                        handle);
        SendStopPlayRsp(static_cast<uint32_t>(m_startReq.m_nServiceSessionID), QVF_PLAY_END_FAILED,
                        "no such download");
        return 0;
    }
    const uint32_t connId = record->m_nConnectionId;
    Flow::SendTeardown(*this, record->m_strPlayUrl, handle, connId, reply, record->m_strRtspSession, true, false);
    Disconnect(connId);
    DelRtspsrcSession(handle);
    return 0;
}

int CRtspfetchService::TeardownDisconnect(uint32_t handle)
{
    ORX_LOG_INFO("[%p] SessionID[%d] TeardownDisconnect", this, m_startReq.m_nServiceSessionID);
    CRtspfetchSession *record = Session(handle);
    if (!record) {
        ORX_LOG_WARNING("[%p] SessionID[%d] TeardownDisconnect, req SessionID[%d]", this,
                        m_startReq.m_nServiceSessionID, handle);
        return -1;
    }
    const uint32_t connId = record->m_nConnectionId;
    CClientHttpReq *current = connId ? GetClientHttpReq(connId) : nullptr;
    if (!current)
        return -1;
    Flow::SendTeardown(*this, current->m_strUrl, handle, connId, COrxMsgAddr(0, 0, 0, 0), record->m_strRtspSession,
                       true, false);
    Disconnect(connId);
    DelRtspsrcSession(handle);
    return 0;
}

void CRtspfetchService::DelRtspsrcSession(uint32_t handle)
{
    COrxRtspHandler *base = nullptr;
    auto missing = [&] {
        ORX_LOG_WARNING("[%p] SessionID[%d] DelRtspsrcSession no rtsp source, handle:%d", this,
                        m_startReq.m_nServiceSessionID, handle);
    };
    auto media = [this](const CRtspfetchSession &) { return static_cast<void *>(m_pMedia); };
    CRtspfetchSession *record = Flow::BeginDelete(*this, handle, &CRtspfetchSession::m_nSessionId, missing, media, base);
    if (!record)
        return;
    if (auto *handler = dynamic_cast<CRtspTcpDownloadHanler *>(base))
        handler->SetMediaSink(nullptr);
    const uint32_t sessionId = record->m_nSessionId;
    // Done only when the server ended the stream; one that never started failed; a writer's
    // failure speaks for itself.
    int32_t code = QVF_PLAY_END_FAILED;
    std::string text = "download did not start";
    if (record->m_bStreamEnded) {
        code = QVF_PLAY_END_DONE;
        text = "download finished";
    } else if (record->m_bStarted) {
        code = QVF_PLAY_END_UNFINISHED;
        text = "download stopped before its end";
    }
    if (record->m_nEndCode != 0) {
        code = record->m_nEndCode;
        text = record->m_strEndText;
    }
    delete record;
    m_sessions.erase(handle);
    if (m_pMedia)
        m_pMedia->Release();
    SendStopPlayRsp(sessionId, code, text.c_str());
}

int CRtspfetchService::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    if (!msg || msg->GetMsgType() != WRITER_STOPPED_CTRL)
        return COrxClientRtspService::OnCtrlMsg(msg);
    const uint32_t handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(msg->GetData()));
    if (Session(handle))
        StopPlay(handle, m_notifyAddr);
    return 0;
}

void CRtspfetchService::MediaSourceErrorProc(uint32_t handle, bool stop)
{
    (void)stop;
    ORX_LOG_INFO("[%p] SessionID[%d] MediaSourceErrorProc,MediaSessionID:%d", this, m_startReq.m_nServiceSessionID,
                 handle);
    if (m_sessions.count(handle))
        DelRtspsrcSession(handle);
    else
        ORX_LOG_WARNING("[%p] SessionID[%d] no rtsp tcp source session, bxn id:%d", this,
                        m_startReq.m_nServiceSessionID, handle);
}

int CRtspfetchService::ReGetStream()
{
    StopPlay(m_nHandleCounter, m_notifyAddr);
    CStartPlayReq again = m_startReq;
    OnOrxService(again, m_notifyAddr);
    return 0;
}

// ---------------------------------------------------------------- play control

int CRtspfetchService::OnOrxService(CFetchPlayControlReq &req, const COrxMsgAddr &source)
{
    ORX_LOG_INFO("[%p] SessionID[%d] PlayControl type:%u, value:%d", this, req.m_nServiceSessionID, req.m_nCtrlType,
                 req.m_nCtrlValue);
    const uint32_t handle = HandleOfSessionId(req.m_nServiceSessionID);
    CRtspfetchSession *record = Session(handle);
    bool pause = false;
    int result = 0;
    CRtspReq *rtsp = Flow::NewControlReq(*this, req, record, handle, &CRtspfetchSession::m_strPlayUrl, source,
                                         req.m_nServiceSessionID, pause, result);
    if (!rtsp)
        return result;
    char text[48];
    if (pause) {
        CRtspPauseReq typed;
        GetAuthorization(typed.m_Authorization, handle, rtsp->m_strMethod);
        typed.m_Session.Set(record->m_strRtspSession);
        return SendRtspRequest(typed, rtsp, record->m_nConnectionId);
    }
    CRtspPlayReq typed;
    GetAuthorization(typed.m_Authorization, handle, rtsp->m_strMethod);
    typed.m_Session.Set(record->m_strRtspSession);
    if (req.m_nCtrlType == 1) {
        typed.m_Range.Set(rtspsession::SeekRange(req.m_nCtrlValue, 0).c_str());
    } else if (req.m_nCtrlType == 2) {
        std::snprintf(text, sizeof text, "%d", req.m_nCtrlValue);
        typed.m_Scale.Set(text);
    }
    return SendRtspRequest(typed, rtsp, record->m_nConnectionId);
}

int CRtspfetchService::OnOrxService(CCmMsgDecryptRsp &rsp, const COrxMsgAddr &)
{
    CMediaMuxer *muxer = m_pMedia ? m_pMedia->GetMuxer() : nullptr;
    auto *data = static_cast<unsigned char *>(rsp.m_pData.m_ptr);
    auto *owner = static_cast<unsigned char *>(rsp.m_pUserData.m_ptr);
    if (rsp.m_nDataKind == QVF_CRYPTO_DATA_VIDEO) {
        // The owner is the frame sent for decryption: kind at 8, time stamp at 16 of its head.
        if (owner) {
            uint32_t kind = 0, timestamp = 0;
            std::memcpy(&kind, owner + 8, 4);
            std::memcpy(&timestamp, owner + 16, 4);
            if (data && muxer) {
                const uint32_t head = CRtspTcpMediaDownload::CRYPTO_HEAD;
                if (kind == 0) {
                    muxer->WriteAudio(data + head, rsp.m_nDataLen, timestamp);
                    RcRelease(data);
                } else {
                    muxer->WriteVideo(timestamp, data + head, rsp.m_nDataLen, kind, true, data);
                }
                data = nullptr;
            }
            ACE_OS::free(owner);
        }
        if (data)
            RcRelease(data);  // no writer takes it
        return 0;
    }
    if (rsp.m_nDataKind == QVF_CRYPTO_DATA_AUDIO) {
        // The owner is the audio block sent for decryption, its time stamp at 24.
        if (data && muxer && owner) {
            uint32_t timestamp = 0;
            std::memcpy(&timestamp, owner + 24, 4);
            muxer->WriteAudio(data, rsp.m_nDataLen, timestamp);
        }
        if (data)
            RcRelease(data);
        if (owner)
            RcRelease(owner);
    }
    return 0;
}

// ---------------------------------------------------------------- frame operations

void CRtspfetchService::SendVideoData(uint64_t timestamp, char *buffer, uint32_t length, uint32_t frameType,
                                      uint32_t value)
{
    if (!buffer)
        return;
    if (m_videoInfo.m_nFomart == VIDEO_TYPE_ASTAR_JPEG) {
        // The picture goes straight to the renderer as a JPEG frame built in front of it.
        CVideoFrame *frame = ConstructFrameInBlock<CVideoFrame>(buffer);
        frame->m_pData = reinterpret_cast<uint8_t *>(buffer) + sizeof(CVideoFrame);
        frame->m_nDataLen = length;
        frame->m_ullTimeStamp = timestamp;
        frame->m_nWidth = 1280;
        frame->m_nStride = 1280;
        frame->m_nHeight = 720;
        frame->m_nType = PIC_JPEG;
        frame->m_nFrameType = static_cast<int32_t>(frameType);
        CDecodedVideoFrameMsg msg;
        msg.m_pFrame.m_ptr = frame;
        msg.m_nServiceSessionID = m_startReq.m_nServiceSessionID;
        if (!SendToChain(msg, m_rendererAddr)) {
            ORX_LOG_ERROR("[%p] SessionID[%d] Send JPEG Cache to Render Error!", this, m_startReq.m_nServiceSessionID);
            frame->Release();
        }
        return;
    }
    const bool fast = std::fabs(m_startReq.m_fSpeed - 8.0f) <= 0.001f && m_videoInfo.m_nFomart != VIDEO_TYPE_PS;
    if (frameType != 1 && frameType != 2 && fast) {
        ACE_OS::free(buffer);  // at speed 8 only key frames are decoded
        return;
    }
    // The raw frame record: length, 0, frame type, 0, time stamp (64 bits), 0, value, 0.
    unsigned char *rec = reinterpret_cast<unsigned char *>(buffer);
    std::memset(rec, 0, RAW_VIDEO_HEAD);
    std::memcpy(rec, &length, 4);
    std::memcpy(rec + 8, &frameType, 4);
    std::memcpy(rec + 16, &timestamp, 8);
    std::memcpy(rec + 28, &value, 4);
    COrxMsg *msg = QVF_MSG::NewRecordMsg(16, RAW_VIDEO_MSG, GetTaskType(), GetTaskID(), m_videoAddr);
    if (msg) {
        auto *b = reinterpret_cast<unsigned char *>(msg->GetMessageBodyPtr());
        std::memset(b, 0, 16);
        const uint32_t session = static_cast<uint32_t>(m_startReq.m_nServiceSessionID);
        for (int k = 0; k < 4; ++k)
            b[k] = static_cast<unsigned char>(session >> (24 - 8 * k));
        std::memcpy(b + 4, &buffer, sizeof buffer);
        if (SendOrxMessage(msg, true) == 0)
            return;
        ORX::FreeOrxMsg(msg);
    }
    ORX_LOG_ERROR("[%p] SessionID[%d] Send CRawVideoFrameMsg to Decoder Error!", this, m_startReq.m_nServiceSessionID);
    ACE_OS::free(buffer);
}

void CRtspfetchService::SendAudioData(char *buffer, uint32_t length, uint64_t timestamp, uint32_t value,
                                      int32_t value2)
{
    if (!buffer)
        return;
    CAudioFrame *frame = ConstructFrameInBlock<CAudioFrame>(buffer);
    frame->m_pData = reinterpret_cast<uint8_t *>(buffer) + sizeof(CAudioFrame);
    frame->m_nDataLen = length;
    frame->m_ullTimeStamp = timestamp;
    frame->m_nPts = value;
    frame->m_nClockRate = m_audioInfo.m_nSampleRate;
    frame->m_nChannels = static_cast<int32_t>(m_audioInfo.m_nChannels);
    frame->m_nFormat = static_cast<int32_t>(m_audioInfo.m_nFomart);
    frame->m_nBitsPerSample = 16;
    frame->m_nExtension = value2;
    CRawAudioFrameMsg msg;
    msg.m_nServiceSessionID = m_startReq.m_nServiceSessionID;
    msg.m_pFrame.m_ptr = frame;
    if (!SendToChain(msg, m_audioAddr)) {
        ORX_LOG_INFO("[%p] SessionID[%d] Send AudioFrameCache to Render Error!", this, m_startReq.m_nServiceSessionID);
        frame->Release();
    }
}

int CRtspfetchService::SendResetStreamReq(CResetStreamReq &req) { return SendToBoth(req, m_videoAddr, m_audioAddr); }

int CRtspfetchService::SendGetMediaInfoRsp(CGetMediaInfoRsp &rsp) { return SendToBoth(rsp, m_videoAddr, m_audioAddr); }

// ---------------------------------------------------------------- credentials

int CRtspfetchService::AuthProc(CRtspDescribeRsp &rsp, uint32_t handle, CRtspReq *req)
{
    if (!rsp.m_WWWAuthenticate.IsSet())
        return 1;
    const COrxString &challenge = rsp.m_WWWAuthenticate.m_value;
    // A DESCRIBE that carried credentials and is challenged again had them refused, unless the
    // server only found its nonce stale: asking again would loop until the start guard.
    std::string lower = challenge.c_str();
    for (char &ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (std::strstr(req->GetKeyValue().c_str(), "Authorization:") && lower.find("stale=true") == std::string::npos) {
        ORX_LOG_ERROR("[%p] SessionID[%d] credentials refused, bxn id:%d", this, m_startReq.m_nServiceSessionID, handle);
        return -1;
    }
    return Flow::AnswerChallenge(*this, rsp, handle, req, Contains(challenge, "Digest"), Contains(challenge, "Basic"),
                                 req->m_nConnectionId, [](CRtspDescribeReq &) {});
}

int CRtspfetchService::GetAuthorization(CRtspTextSlot &slot, uint32_t key, const COrxString &method)
{
    m_auths.Fill(slot, key, method);
    return 0;
}

void CRtspfetchService::DelAuthorization(uint32_t handle) { m_auths.Forget(handle); }
