// CRtspClientFlow: the steps both RTSP clients (the play chain's source and the download
// service) take alike, from the start's OPTIONS to the TEARDOWN. A client befriends
// CRtspClientFlow<itself> and keeps its own names for what differs; the steps reach these of
// its members: m_startReq, m_sessions (key -> record), m_keepalives, m_auths, m_spsPps,
// m_videoInfo, NewReq, Session, PushCSeq, GetAuthorization, DelAuthorization, AuthProc,
// OnRtspOptionRsp, OnRtspDescbRsp, StopPlay, TeardownDisconnect and DEFAULT_RTSP_PORT. Where the
// two differ (keep or replace a connection's keep-alive, a log's arguments or log type), the
// caller says so. Log texts are the clients' own: both logged them alike.
//
// Threads: the client's reactor thread, as the client itself.
#ifndef QVF_RTSP_SESSION_RTSP_CLIENT_FLOW_H_
#define QVF_RTSP_SESSION_RTSP_CLIENT_FLOW_H_

#include <ace/OS_NS_stdlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "orx/log/orx_log.h"
#include "orx/protocol/rtsp/orx_rtsp_msg.h"
#include "orx/protocol/rtsp/orx_rtsp_service.h"
#include "qvf/lib/common/public_function.h"
#include "qvf/lib/mediautil/mediautil.h"
#include "qvf/lib/rtspcred/rtspcred.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/rtsp_session/rtsp_session.h"
#include "qvf/rtsp_session/rtsp_session_parse.h"

namespace rtspsession {

template <class Service>
struct CRtspClientFlow {
    // The record of key in a client's table, or null.
    template <class Map>
    static typename Map::mapped_type Find(const Map &sessions, uint32_t key)
    {
        auto it = sessions.find(key);
        return it == sessions.end() ? nullptr : it->second;
    }

    // The chain's stop answer for a play session (no bxn session).
    static CStopPlayRsp StopPlayRsp(uint32_t sessionId, int32_t code)
    {
        CStopPlayRsp rsp;
        rsp.m_nServiceSessionID = static_cast<int32_t>(sessionId);
        rsp.m_nBxnSessionID = -1;
        rsp.m_nCode = code;
        return rsp;
    }

    // ------------------------------------------------------------ start

    // The start request kept, its OPTIONS sent to the host of its URL (credentials out of the
    // URL and onto the request in flight), and the new record: its key (from counter), play
    // session and URL go into the members named; ticks: its start guard. 0, or -1 after
    // fail(session id) when nothing could go.
    template <class Record, class Fail>
    static int Start(Service &svc, CStartPlayReq &req, const COrxMsgAddr &source, uint32_t &counter, unsigned ticks,
                     uint32_t Record::*keyField, uint32_t Record::*sessionField, COrxString Record::*urlField,
                     Fail fail)
    {
        svc.m_startReq = req;
        const uint32_t sessionId = static_cast<uint32_t>(req.m_nServiceSessionID);
        COrxString user, password;
        if (!ParseUserAndPasswdByUrl(req.m_strUrl, user, password))
            ORX_LOG_INFO("[%p] SessionID[%d] Parse Url For UserName And Passwd Fail.", &svc, sessionId);
        // Credentials travel in Authorization only: request lines, the Digest uri and logs get
        // the URL without them.
        COrxString url(StripUrlCredentials(req.m_strUrl.c_str()).c_str());
        COrxString ip;
        unsigned short port = Service::DEFAULT_RTSP_PORT;
        if (GetIpAddr(ip, port, url) != 0) {
            ORX_LOG_ERROR("[%p] SessionID[%d] get ip adddr, port from url failed, url:%s", &svc, sessionId,
                          PeerText(url).c_str());
            fail(sessionId);
            return -1;
        }
        const uint32_t key = ++counter;
        CRtspReq *options = svc.NewReq("OPTIONS", url, key, 0, source);
        if (!options) {
            fail(sessionId);
            return -1;
        }
        options->m_strServerAddr = ip;
        options->m_strUserName = user;
        options->m_strPassword = password;
        CRtspOptionsReq typed;
        if (svc.SendRtspRequest(typed, options, PROT_COMM::COrxIpAddr(ip, port)) != 0) {
            ORX_LOG_ERROR("[%p] SessionID[%d] send option to device failed", &svc, sessionId);
            fail(sessionId);
            return -1;
        }
        auto *record = new Record;
        record->*keyField = key;
        record->*sessionField = sessionId;
        record->m_pService = &svc;
        record->*urlField = url;
        svc.SetTimer(record, ticks, false);
        svc.m_sessions[key] = record;
        return 0;
    }

    // A record's start guard ran out: the session is torn down.
    static int StartGuardOut(Service *svc, uint32_t loggedSession, uint32_t key)
    {
        ORX_LOG_ERROR("[%p] rtsp source bxn id %d time out", svc, loggedSession);
        if (svc)
            svc->TeardownDisconnect(key);
        return 0;
    }

    // A track over the RTSP connection: video on channels 0-1, audio on 2-3, in the SETUP's
    // Transport, the connection's handler and the media object's RTCP channel.
    template <class Handler, class Media>
    static void SetInterleaved(CRtspSetupReq &typed, Handler &handler, Media &media, bool video)
    {
        if (video) {
            typed.m_Transport.Set("RTP/AVP/TCP;unicast;interleaved=0-1");
            handler.m_nVideoRtpChannel = 0;
            handler.m_nVideoRtcpChannel = 1;
            media.m_nVideoRtcpChannel = 1;
        } else {
            typed.m_Transport.Set("RTP/AVP/TCP;unicast;interleaved=2-3");
            handler.m_nAudioRtpChannel = 2;
            handler.m_nAudioRtcpChannel = 3;
            media.m_nAudioRtcpChannel = 3;
        }
    }

    // The media object made ready for a SETUP and kept in the record's slot, then the SETUP sent
    // on the record's connection (with its RTSP session once known); -1 (request released) when
    // the media object does not start.
    template <class Record, class Media>
    static int InitAndSendSetup(Service &svc, Media *media, Record &record, Media *Record::*slot, CRtspSetupReq &typed,
                                CRtspReq *req)
    {
        if (media->Init() != 0) {
            ORX_LOG_ERROR("[%p] SessionID[%d] Source Init Fail.", &svc, svc.m_startReq.m_nServiceSessionID);
            COrxClientRtspService::ReleaseHttpReq(req);
            return -1;
        }
        record.*slot = media;
        if (!record.m_strRtspSession.empty())
            typed.m_Session.Set(record.m_strRtspSession);
        return svc.SendRtspRequest(typed, req, record.m_nConnectionId);
    }

    // The PAUSE or PLAY of a play control (types 1 to 3; 3 with a value pauses) for the record
    // of key, on its URL member, carrying the control. Null when there is nothing to send, with
    // result: 0 (no record, or a wrong type, logged with loggedSession), -1 (out of memory).
    template <class Record>
    static CRtspReq *NewControlReq(Service &svc, const CFetchPlayControlReq &ctrl, Record *record, uint32_t key,
                                   COrxString Record::*url, const COrxMsgAddr &source, int32_t loggedSession,
                                   bool &pause, int &result)
    {
        result = 0;
        if (!record)
            return nullptr;
        if (ctrl.m_nCtrlType < 1 || ctrl.m_nCtrlType > 3) {
            ORX_LOG_ERROR("[%p] SessionID[%d] Error PlayCtrl type:%u", &svc, loggedSession, ctrl.m_nCtrlType);
            return nullptr;
        }
        pause = ctrl.m_nCtrlType == 3 && ctrl.m_nCtrlValue != 0;
        CRtspReq *rtsp = svc.NewReq(pause ? "PAUSE" : "PLAY", record->*url, key, record->m_nConnectionId, source);
        if (!rtsp) {
            result = -1;
            return nullptr;
        }
        rtsp->m_nCtrlType = ctrl.m_nCtrlType;
        rtsp->m_nCtrlValue = ctrl.m_nCtrlValue;
        return rtsp;
    }

    // The OPTIONS answer: the connection's keep-alive record (replace: a newer one replaces
    // the connection's), then the DESCRIBE; a failure tears the session down.
    static void OnOptions(Service &svc, CRtspOptionsRsp &rsp, CRtspReq *req, uint32_t connId, bool replace)
    {
        svc.m_keepalives.Open(svc, rsp.m_Public.Get(), *req, connId, replace);
        const uint32_t key = req->m_nHandleId;
        if (svc.OnRtspOptionRsp(rsp, req, connId) != 0) {
            ORX_LOG_ERROR("[%p] SessionID[%d] on option rsp failed, mediaSession:%d", &svc,
                          svc.m_startReq.m_nServiceSessionID, key);
            svc.TeardownDisconnect(key);
        }
    }

    // The DESCRIBE after the OPTIONS answer, on its connection (more adds the client's headers).
    template <class More>
    static int SendDescribe(Service &svc, CRtspReq *req, uint32_t connId, More more)
    {
        auto *record = svc.Session(req->m_nHandleId);
        if (!record) {
            ORX_LOG_WARNING("[%p] SessionID[%d] OnRtspOptionRsp no rtsp source reqSessionID[%d]", &svc,
                            svc.m_startReq.m_nServiceSessionID, req->m_nHandleId);
            return -1;
        }
        record->m_nConnectionId = connId;
        CRtspReq *describe = svc.NewReq("DESCRIBE", req->m_strUrl, req->m_nHandleId, connId, req->m_replyAddr);
        if (!describe)
            return -1;
        describe->m_strServerAddr = req->m_strServerAddr;
        describe->m_strUserName = req->m_strUserName;
        describe->m_strPassword = req->m_strPassword;
        CRtspDescribeReq typed;
        typed.m_Accept.Set("application/sdp");
        more(typed);
        return svc.SendRtspRequest(typed, describe, connId);
    }

    // The DESCRIBE answer after its log line: a challenge is answered (AuthProc: 0 sent again,
    // -1 refused, the start guard ends the attempt), else the description is read (keepLines:
    // its lines stay on the answer too); a failure tears the session down.
    static int OnDescribe(Service &svc, CRtspDescribeRsp &rsp, ORX_CODEC::COrxBlob &body, CRtspReq *req,
                          uint32_t connId, bool keepLines)
    {
        const uint32_t key = req->m_nHandleId;
        const int auth = svc.AuthProc(rsp, key, req);
        if (auth <= 0)
            return auth;
        OrxInfoList lines;
        if (GetOrxInfoList(lines, body) != 0) {
            ORX_LOG_ERROR("[%p] SessionID[%d] GetOrxInfoList failed, bxn id:%d, hid:%d", &svc,
                          svc.m_startReq.m_nServiceSessionID, key, connId);
            svc.TeardownDisconnect(key);
            return 0;
        }
        if (keepLines)
            rsp.m_lines.assign(lines.begin(), lines.end());
        TrimContentBase(rsp);
        if (svc.OnRtspDescbRsp(rsp, req, lines) != 0) {
            ORX_LOG_ERROR("[%p] SessionID[%d] on describersp to bxn failed, bxn id:%d, hid:%d", &svc,
                          svc.m_startReq.m_nServiceSessionID, key, connId);
            svc.TeardownDisconnect(key);
        }
        return 0;
    }

    // The DESCRIBE again with the answer to a challenge (digest, basic: what it offers), the
    // credentials riding on the request in flight so that a further challenge is answered too.
    // 0 sent, -1 not (loggedLast: the last number of the failure's log line).
    template <class More>
    static int AnswerChallenge(Service &svc, CRtspDescribeRsp &rsp, uint32_t key, CRtspReq *req, bool digest,
                               bool basic, uint32_t loggedLast, More more)
    {
        CRtspAuthorizeSession &entry = svc.m_auths.Take(key, *req);
        COrxString value;
        if (CRtspCredentials::Answer(entry, rsp.m_WWWAuthenticate.m_value, req->m_strUrl, digest, basic, value) != 0)
            return -1;
        CRtspReq *describe = svc.NewReq("DESCRIBE", req->m_strUrl, key, req->m_nConnectionId, req->m_replyAddr);
        if (!describe)
            return -1;
        describe->m_strUserName = entry.m_strUserName;
        describe->m_strPassword = entry.m_strPassword;
        CRtspDescribeReq typed;
        typed.m_Accept.Set("application/sdp");
        typed.m_Authorization.Set(value);
        more(typed);
        if (svc.SendRtspRequest(typed, describe, req->m_nConnectionId) != 0) {
            ORX_LOG_ERROR("[%p] SessionID[%d] nBxnSessionID[%d] send describereq to device failed, bxn id:%d", &svc,
                          svc.m_startReq.m_nServiceSessionID, key, loggedLast);
            return -1;
        }
        return 0;
    }

    // The parameter sets of an fmtp text's "sprop-parameter-sets=" into info (the SPS also
    // gives the frame rate and, but for the private and JPEG types, the picture size). Without
    // the key: missingAnswer. refuseEmptyPps: a "," with nothing after it is no PPS;
    // sizeAtOnce: the size goes into info as soon as the SPS is read, else with the sets only.
    static bool ReadParamSets(Service &svc, const COrxString &fmtp, CSpsPpsInfo &info, bool missingAnswer,
                              bool refuseEmptyPps, bool sizeAtOnce)
    {
        static const char kKey[] = "sprop-parameter-sets=";
        const int play = svc.m_startReq.m_nServiceSessionID;
        const char *text = fmtp.c_str();
        const char *value = std::strstr(text, kKey);
        if (!value)
            return missingAnswer;
        value += sizeof kKey - 1;
        if (*value == '\0') {
            ORX_LOG_WARNING("[%p] SessionID[%d] Describe rsp information format error,string is %s", &svc, play, PeerText(text).c_str());
            return false;
        }
        std::vector<uint8_t> sps;
        if (!DecodeParamSet(value, sps)) {
            ORX_LOG_WARNING("[%p] SessionID[%d] Describe rsp information Base64Decode sps fail,string is %s", &svc,
                            play, PeerText(text).c_str());
            return false;
        }
        uint32_t width = info.m_nWidth, height = info.m_nHeight;
        const uint32_t code = svc.m_videoInfo.m_nFomart;
        if (code != VIDEO_TYPE_HIK_PRIVATE && code != VIDEO_TYPE_ASTAR_PRIVATE && code != VIDEO_TYPE_ASTAR_JPEG) {
            int w = 0, h = 0, fps = 0;
            if (CPublicFunction::H264DecodeSeqParameterSet(sps.data(), static_cast<int>(sps.size()), w, h, fps)) {
                width = static_cast<uint32_t>(w);
                height = static_cast<uint32_t>(h);
                if (sizeAtOnce) {
                    info.m_nWidth = width;
                    info.m_nHeight = height;
                }
                if (fps > 0)
                    svc.m_videoInfo.m_nFrameRate = static_cast<uint32_t>(fps);
            }
        }
        // The first "," of the value ends the SPS (the Base64 stops there).
        const char *comma = std::strchr(value, ',');
        if (!comma || (refuseEmptyPps && comma[1] == '\0')) {
            ORX_LOG_WARNING("[%p] SessionID[%d] Cannot Find PPSinfo in Describe rsp information ,string is %s", &svc,
                            play, PeerText(text).c_str());
            return false;
        }
        std::vector<uint8_t> pps;
        if (!DecodeParamSet(comma + 1, pps)) {
            ORX_LOG_WARNING("[%p] SessionID[%d] Describe rsp information Base64Decode pps fail,string is %s", &svc,
                            play, PeerText(text).c_str());
            return false;
        }
        unsigned char *spsBuf = NewParamSet(sps.data(), static_cast<uint32_t>(sps.size()));
        unsigned char *ppsBuf = NewParamSet(pps.data(), static_cast<uint32_t>(pps.size()));
        if (!spsBuf || !ppsBuf) {
            ACE_OS::free(spsBuf);
            ACE_OS::free(ppsBuf);
            return false;
        }
        info.Free();
        info.m_pSps = spsBuf;
        info.m_pPps = ppsBuf;
        info.m_nSpsLen = static_cast<uint32_t>(sps.size()) + 4;
        info.m_nPpsLen = static_cast<uint32_t>(pps.size()) + 4;
        info.m_nWidth = width;
        info.m_nHeight = height;
        return true;
    }

    // ------------------------------------------------------------ answers that only log

    static void LogPause(Service &svc, int logType, uint32_t connId)
    {
        ORX_LOG(logType, LOG_GRADE_INFO, "[%p] SessionID[%d] recv CRtspPauseRsp, hid:%d", &svc,
                svc.m_startReq.m_nServiceSessionID, connId);
    }

    // A TEARDOWN answered: its request no longer names a session.
    static void OnTeardown(Service &svc, int logType, CClientHttpReq &base, uint32_t connId)
    {
        ORX_LOG(logType, LOG_GRADE_INFO, "[%p] SessionID[%d] recv CRtspTeardownRsp, hid:%d", &svc,
                svc.m_startReq.m_nServiceSessionID, connId);
        if (auto *req = dynamic_cast<CRtspReq *>(&base))
            req->m_nHandleId = 0;
    }

    static void LogSynchronizationPoint(Service &svc, int logType, uint32_t connId)
    {
        ORX_LOG(logType, LOG_GRADE_INFO, "[%p] SessionID[%d] recv CRtspSynchronizationPointRsp hid:%d", &svc,
                svc.m_startReq.m_nServiceSessionID, connId);
    }

    // ------------------------------------------------------------ keep-alive

    // A keep-alive record's tick: an inactive one drops its connection (the handler's release
    // frees the record), an active one sends its request (loggedId: the time-out log's number).
    template <class Record>
    static int KeepaliveTick(Service &svc, Record *record, uint32_t loggedId)
    {
        if (!record->m_bActive) {
            ORX_LOG_ERROR("[%p]  handle %d keep alive time out", &svc, loggedId);
            svc.Disconnect(record->m_nConnectionId);
            return 0;
        }
        CRtspReq *req = svc.NewReq(record->m_strMethod.c_str(), record->m_strUrl, record->m_nHandleId,
                                   record->m_nConnectionId, record->m_replyAddr);
        if (!req)
            return 0;
        CRtspKeepaliveReq typed;
        typed.m_strMethod = record->m_strMethod;
        typed.m_Session.Set(record->m_strSession);
        svc.GetAuthorization(typed.m_Authorization, record->m_nHandleId, req->m_strMethod);
        svc.SendRtspRequest(typed, req, record->m_nConnectionId);
        return 0;
    }

    static int SendKeepAlive(Service &svc, CRtspKeepaliveReq &typed, CRtspReq *req, uint32_t connId)
    {
        if (!req)
            return -1;
        svc.PushCSeq(req);
        svc.GetAuthorization(typed.m_Authorization, req->m_nHandleId, req->m_strMethod);
        return svc.SendRtspRequest(typed, req, connId);
    }

    // ------------------------------------------------------------ ends

    // A TEARDOWN for the session key on its connection; once sent, the release of the connection
    // is no failure of the session. forget: the credentials go with the request's filling;
    // noConnection: without a connection the request is released unsent.
    static void SendTeardown(Service &svc, const COrxString &url, uint32_t key, uint32_t connId,
                             const COrxMsgAddr &reply, const COrxString &session, bool forget, bool noConnection)
    {
        CRtspReq *teardown = svc.NewReq("TEARDOWN", url, key, connId, reply);
        if (!teardown)
            return;
        CRtspTeardownReq typed;
        svc.GetAuthorization(typed.m_Authorization, key, teardown->m_strMethod);
        if (forget)
            svc.DelAuthorization(key);
        typed.m_Session.Set(session);
        if (noConnection && connId == 0)
            COrxClientRtspService::ReleaseHttpReq(teardown);
        else if (svc.SendRtspRequest(typed, teardown, connId) == 0)
            teardown->m_nHandleId = 0;
    }

    // The start of a record's deletion: its start guard ended and its connection's handler
    // (base) found and logged with the record's session number and the media object media()
    // names. Null after missing() when the key has no record; the record stays in the table.
    template <class Record, class Missing, class Media>
    static Record *BeginDelete(Service &svc, uint32_t key, uint32_t Record::*session, Missing missing, Media media,
                               COrxRtspHandler *&base)
    {
        auto it = svc.m_sessions.find(key);
        if (it == svc.m_sessions.end()) {
            missing();
            return nullptr;
        }
        Record *record = it->second;
        if (record->IsValidTimerHandler())
            svc.CancelTimer(record);
        base = record->m_nConnectionId ? svc.GetRtspTcpHandler(record->m_nConnectionId) : nullptr;
        ORX_LOG_INFO("[%p] SessionID[%d] DelRtspsrcSession RtspHandler[%p] SessionID[%d] m_pMediaSource[%p]", &svc,
                     svc.m_startReq.m_nServiceSessionID, static_cast<void *>(base), record->*session,
                     media(*record));
        return record;
    }

    // Every session stopped (answers to reply) and forgotten.
    static void StopAll(Service &svc, const COrxMsgAddr &reply)
    {
        std::vector<uint32_t> keys;
        for (auto &kv : svc.m_sessions)
            keys.push_back(kv.first);
        for (uint32_t key : keys)
            svc.StopPlay(key, reply);
        svc.m_sessions.clear();
    }

    // The end of the service's timer and of the parameter sets it kept.
    static void EndTimerAndSets(Service &svc, COrxServiceTimerHandler &timer)
    {
        if (timer.IsValidTimerHandler())
            svc.CancelTimer(&timer);
        svc.m_spsPps.Free();
    }

    // A media object released and deleted.
    template <class Media>
    static void ReleaseMedia(Media *&media)
    {
        if (!media)
            return;
        media->Release();
        delete media;
        media = nullptr;
    }
};

// The base of both clients: the RTSP answers they take alike, bound by AddPlayUrlProcs (the
// client brings them in with `using`), the request making and the numbers they share. Derived befriends it and gives
// kAnswerLogType (the log type of its answer lines), kReplaceKeepalive (a newer OPTIONS answer
// replaces the connection's keep-alive record), kKeepDescribeLines (the description's lines stay
// on the answer) and kTeardownAnswer (what a TEARDOWN answer returns).
template <class Derived>
class CRtspClientService : public COrxClientRtspService {
public:
    enum {
        DEFAULT_KEEPALIVE = 55,
        RECV_BUFFER_BYTES = 1048576,
        DEFAULT_RTSP_PORT = 554,
    };

    // The response procedures of a playing client, bound to the client's OnRtspRsp overloads.
    int OnBindRtspProc(bool bind) override
    {
        if (!bind)
            return 0;
        AddPlayUrlProcs(&Self());
        return 0;
    }

    int OnRtspRsp(CRtspOptionsRsp &rsp, ORX_CODEC::COrxBlob &, CClientHttpReq &base, uint32_t connId)
    {
        auto *req = dynamic_cast<CRtspReq *>(&base);
        if (!req)
            return -1;
        Derived &svc = Self();
        ORX_LOG(Derived::kAnswerLogType, LOG_GRADE_INFO, "[%p] SessionID[%d] recv CRtspOptionsRsp, bxn id:%d, hid:%d",
                &svc, svc.m_startReq.m_nServiceSessionID, req->m_nHandleId, connId);
        CRtspClientFlow<Derived>::OnOptions(svc, rsp, req, connId, Derived::kReplaceKeepalive);
        return 0;
    }
    int OnRtspRsp(CRtspDescribeRsp &rsp, ORX_CODEC::COrxBlob &body, CClientHttpReq &base, uint32_t connId)
    {
        auto *req = dynamic_cast<CRtspReq *>(&base);
        if (!req)
            return -1;
        Derived &svc = Self();
        ORX_LOG(Derived::kAnswerLogType, LOG_GRADE_INFO, "[%p] SessionID[%d] recv CRtspDescribeRsp, hid:%d", &svc,
                svc.m_startReq.m_nServiceSessionID, connId);
        return CRtspClientFlow<Derived>::OnDescribe(svc, rsp, body, req, connId, Derived::kKeepDescribeLines);
    }
    int OnRtspRsp(CRtspPauseRsp &, ORX_CODEC::COrxBlob &, CClientHttpReq &, uint32_t connId)
    {
        CRtspClientFlow<Derived>::LogPause(Self(), Derived::kAnswerLogType, connId);
        return 0;
    }
    int OnRtspRsp(CRtspTeardownRsp &, ORX_CODEC::COrxBlob &, CClientHttpReq &base, uint32_t connId)
    {
        CRtspClientFlow<Derived>::OnTeardown(Self(), Derived::kAnswerLogType, base, connId);
        return Derived::kTeardownAnswer;
    }
    int OnRtspRsp(CRtspSynchronizationPointRsp &, ORX_CODEC::COrxBlob &, CClientHttpReq &, uint32_t connId)
    {
        CRtspClientFlow<Derived>::LogSynchronizationPoint(Self(), Derived::kAnswerLogType, connId);
        return 0;
    }
    int OnRtspRsp(CRtspKeepaliveRsp &, ORX_CODEC::COrxBlob &, CClientHttpReq &, uint32_t) { return 0; }

    using COrxService::SendOrxMessage;

protected:
    // The steps shared with the other client.
    using Flow = CRtspClientFlow<Derived>;

    // Writes "CSeq: n" with the next number as the request's first header line.
    void PushCSeq(CRtspReq *req) { rtspsession::PushCSeq(*req, m_nSeq); }
    // A request of the session key on a connection, answers to reply; null when out of memory.
    CRtspReq *NewReq(const char *method, const COrxString &url, uint32_t key, uint32_t connId,
                     const COrxMsgAddr &reply)
    {
        CRtspReq *req = NewHttpReq<CRtspReq>();
        if (!req)
            return nullptr;
        FillReq(*req, method, url, key, connId, reply, m_nSeq);
        return req;
    }

    uint32_t m_nSeq = 0;

    // The session key a failed connect's request names (logged with the start's play session,
    // else with the key), 0 when none.
    uint32_t ConnectFailedKey(CConnector *connector, bool logStartSession)
    {
        auto *req = dynamic_cast<CRtspReq *>(connector->GetReq());
        if (!req || req->m_nHandleId == 0)
            return 0;
        Derived &svc = Self();
        ORX_LOG_ERROR("[%p] SessionID[%d] connect error, bxn id:%d", &svc,
                      logStartSession ? svc.m_startReq.m_nServiceSessionID : static_cast<int32_t>(req->m_nHandleId),
                      req->m_nHandleId);
        return req->m_nHandleId;
    }

    // One record to two consumers.
    template <class T>
    int SendToBoth(const T &rec, const COrxMsgAddr &first, const COrxMsgAddr &second)
    {
        SendLogged(rec, first);
        SendLogged(rec, second);
        return 0;
    }

    // The client's handler of a connection being released, or null after the release when it is
    // another kind or already out of the table (released once before).
    template <class Handler>
    Handler *LiveHandler(COrxRtspHandler *base)
    {
        auto *handler = dynamic_cast<Handler *>(base);
        if (!handler || GetRtspTcpHandler(handler->GetSessionID()) != handler) {
            COrxClientRtspService::ReleaseHandler(base);
            return nullptr;
        }
        return handler;
    }

    // A record to dest; false (logged) when the platform refused it.
    template <class T>
    bool SendLogged(const T &rec, const COrxMsgAddr &dest)
    {
        if (SendTypedMsg(&Self(), rec, dest) == 0)
            return true;
        ORX_LOG_WARNING("%p send orx message failed, task type:%d, task id:%d, msg type:%d", &Self(), dest.GetTaskType(),
                        dest.GetTaskID(), T::kMsgType);
        return false;
    }

private:
    Derived &Self() { return static_cast<Derived &>(*this); }
};

} // namespace rtspsession

#endif
