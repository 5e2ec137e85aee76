// OnMsgCallBack: every message bound for the host passes here on the SDK task's thread. The
// replies that continue an SDK operation are acted on first (URL replies start plays, start and
// stop replies keep the session table, the capture's start reply releases a pending request,
// crypto replies drive the binding and the encryption sessions, failed start and join replies
// stop the capture); some are kept from the host or replaced by a reply made up here.
//
// The host gets its messages only after every lock taken here is released, in the order they
// were made (a made-up reply before the reply it stands beside).
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include "orx/log/orx_log.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_media_msg.h"
#include "qvf/message/qvf_meeting_msg.h"
#include "qvf/message/qvf_sdk_decode.h"
#include "qvf/message/qvf_talkback_msg.h"
#include "qvf/message/qvf_trunk_msg.h"
#include "qvf/message/qvf_user_msg.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk_internal.h"

#include <cstring>

namespace {

const int kKeepAliveMeetingGone1 = 1720310003;
const int kKeepAliveMeetingGone2 = 1720410017;

bool IsActedOn(long type)
{
    switch (type) {
    case 384: case 419: case 585: case 4715: case 45005: case 45011: case 45013: case 45427: case 45429:
    case 45431: case 45433: case 45442: case 54003: case 54303: case 54305: case 54309: case 54403:
    case 54405: case 54409: case 54419: case 55270: case 55443: case 55447:
        return true;
    default:
        return false;
    }
}

// A start that a reply continued and that failed without a word to the host (its request did
// not reach the chain or the crypto module): the session is gone, and the host, which waits for
// a start reply, gets a made-up one.
template <class HostMsg>
void ReportUnstarted(bool started, std::size_t made, int session, long seqNo, std::vector<HostMsg> &out)
{
    if (started || out.size() != made)
        return;
    out.push_back({CStartPlayRsp::kMsgType, seqNo,
                   kvsdk::MadeUpStartPlayRsp(session, kvsdk::kCodeModuleCommunicate, "moudle communicate Fail.")});
}

template <class T>
bool ResultOf(const char *json, int &code)
{
    T rsp;
    if (DecodeJsonToMsg(rsp, COrxString(json)) != 0)
        return false;
    code = rsp.nResultCode;
    return true;
}

} // namespace

void CKvPlayerSdk::OnMsgCallBack(long msgType, long seqNo, const char *json)
{
    if (!json)
        json = "";
    if (IsActedOn(msgType) && msgType != CMeetingKeepAliveRsp::kMsgType)
        ORX_LOG_INFO("on msg callback: msgtype:%d, seqno:%d, len:%u, msg:%s", static_cast<int>(msgType),
                     static_cast<int>(seqNo), static_cast<unsigned>(std::strlen(json)), kvsdk::SafeLogText(json).c_str());
    std::vector<SHostMsg> out;
    bool passOn = QVF_MSG::ReachesHost(static_cast<int>(msgType));
    switch (msgType) {
    case CGetDynamicUrlSTCRsp::kMsgType:
    case CPlaybackSTCRsp::kMsgType:
    case CGetMobileDynamicUrlRsp::kMsgType:
    case CGetMeetingURLRsp::kMsgType:
        passOn = OnUrlReply(msgType, seqNo, json, out);
        break;
    case CGetMobileDeviceMediaAddrRsp::kMsgType:
        passOn = OnMediaAddrReply(seqNo, json, out);
        break;
    case CStartPlayRsp::kMsgType:
        OnStartPlayReply(json);
        break;
    case CStopPlayRsp::kMsgType:
        OnStopPlayReply(json);
        break;
    case CStartAVCaptureRsp::kMsgType:
        passOn = OnCaptureStarted(json);
        break;
    case CCmMsgInitRsp::kMsgType:
        passOn = OnCmInitReply(json);
        break;
    case CCmMsgExitRsp::kMsgType:
        m_bCmReady.store(false);
        break;
    case CCmMsgCtrlRsp::kMsgType:
        OnCmCtrlReply(json, out);
        break;
    case CCmMsgStartSessionRsp::kMsgType:
        OnStartSessionReply(seqNo, json, out);
        passOn = false;
        break;
    case CCmGetCallIdRsp::kMsgType:
        OnCallIdReply(seqNo, json, out);
        passOn = false;
        break;
    case CUserRegisterRsp::kMsgType:
        OnLoginReply(json);
        break;
    case CStartTalkbackRsp::kMsgType:
    case CJoinTalkbackRsp::kMsgType:
    case CStartMeetingRsp::kMsgType:
    case CJoinMeetingRsp::kMsgType:
    case CStartTrunkChannelSpeakRsp::kMsgType:
        OnOperationReply(msgType, json);
        break;
    case CNotifyUserJoinTalkback::kMsgType:
    case CNotifyInviteUserJoinMeeting::kMsgType:
        OnInvitation(msgType, json);
        break;
    case CMeetingKeepAliveRsp::kMsgType:
        passOn = OnKeepAliveReply(json);
        break;
    case CGetSpeakRightRsp::kMsgType:
        passOn = OnSpeakRightReply(seqNo, json);
        break;
    default:
        break;
    }
    if (passOn && out.empty()) {
        DeliverOne(msgType, seqNo, json); // the common case: no list, no second copy
        return;
    }
    if (passOn)
        out.push_back({msgType, seqNo, json});
    Deliver(out);
}

void CKvPlayerSdk::DeliverOne(long msgType, long seqNo, const char *json)
{
    PFN_KVSDK_MSG_CALLBACK callback;
    void *user;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        callback = m_pfnCallback;
        user = m_pCallbackUser;
    }
    if (!callback)
        return;
    // The host gets a text of its own; a short one lives on this stack, so the host may also
    // call back into the SDK from the callback.
    const std::size_t len = std::strlen(json);
    char small[kStackTextSize];
    if (len < sizeof small) {
        std::memcpy(small, json, len + 1);
        callback(msgType, seqNo, small, user);
        return;
    }
    std::string copy(json, len);
    callback(msgType, seqNo, &copy[0], user);
}

// The server's URL for a session that waited for it; a failed reply ends the session with a
// made-up start reply. Replies that match no waiting session go to the host.
bool CKvPlayerSdk::OnUrlReply(long msgType, long seqNo, const char *json, std::vector<SHostMsg> &out)
{
    const int seq = static_cast<int>(seqNo);
    int code = 0;
    COrxString describe;
    CPlayParams copy;
    bool start = true;
    if (msgType == CGetMobileDynamicUrlRsp::kMsgType)
        ORX_LOG_INFO("%s:%s,Tick:%u", "kvplayer_sdk", "CKvPlayerSdk::OnMsgCallBack", TuGetTickCount());
    {
        std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
        // The first waiting session whose request carried this number.
        auto find = [this, seq](int mode, bool sub) {
            for (auto it = m_mapPlaySessions.begin(); it != m_mapPlaySessions.end(); ++it) {
                const CPlayParams &p = it->second;
                if (mode == 0) {
                    if (p.m_nPendingUrlReplies > 0 && (p.m_nUrlSeqNo == seq || (sub && p.m_nSubUrlSeqNo == seq)))
                        return it;
                } else if ((p.m_nPlayMode == mode || (mode == 2 && p.m_nPlayMode == 6)) && p.m_nUrlSeqNo == seq) {
                    return it;
                }
            }
            return m_mapPlaySessions.end();
        };
        if (msgType == CGetDynamicUrlSTCRsp::kMsgType) {
            CGetDynamicUrlSTCRsp rsp;
            if (DecodeJsonToMsg(rsp, COrxString(json)) != 0)
                return true;
            auto it = find(0, true);
            if (it == m_mapPlaySessions.end())
                return true;
            CPlayParams &p = it->second;
            if (p.m_nUrlSeqNo == seq) {
                code = rsp.nResultCode;
                describe = rsp.strResultDescribe;
                if (code == 0) {
                    p.m_strUrl = rsp.strDynamicUrl.c_str();
                    p.m_nPlayMode = 1;
                }
            } else {
                if (rsp.nResultCode == 0) {
                    p.m_strSubUrl = rsp.strDynamicUrl.c_str();
                    p.m_nPlayMode = 1;
                } else {
                    p.m_strSubUrl.clear();
                    ORX_LOG_ERROR("Get CGetDynamic SubUrl Fail,Session:%d", p.m_nSessionID);
                }
                p.m_nSubUrlSeqNo = 0;
            }
            if (code == 0) {
                start = --p.m_nPendingUrlReplies <= 0;
                copy = p;
            } else {
                copy = p;
            }
        } else if (msgType == CPlaybackSTCRsp::kMsgType) {
            CPlaybackSTCRsp rsp;
            if (DecodeJsonToMsg(rsp, COrxString(json)) != 0)
                return true;
            auto it = find(2, false);
            if (it == m_mapPlaySessions.end())
                return true;
            code = rsp.nResultCode;
            describe = rsp.strResultDescribe;
            copy = it->second;
            copy.m_strUrl = rsp.playbackUrlInfo.strPlaybackUrl.c_str();
            copy.m_nPlayMode = copy.m_nPlayMode == 6 ? 7 : 3;
        } else if (msgType == CGetMobileDynamicUrlRsp::kMsgType) {
            CGetMobileDynamicUrlRsp rsp;
            if (DecodeJsonToMsg(rsp, COrxString(json)) != 0)
                return true;
            auto it = find(8, false);
            if (it == m_mapPlaySessions.end())
                return true;
            code = rsp.nResultCode;
            describe = rsp.strResultDescribe;
            copy = it->second;
            if (copy.m_nStreamKind == 1) {
                if (rsp.subDynamicUrl.IsPresent())
                    copy.m_strUrl = rsp.subDynamicUrl.Get().c_str();
                else
                    ORX_LOG_ERROR("realplay by userid,subDynamicUrl is null.");
            } else if (copy.m_nStreamKind == 2) {
                if (rsp.desktopDynamicUrl.IsPresent())
                    copy.m_strUrl = rsp.desktopDynamicUrl.Get().c_str();
                else
                    ORX_LOG_ERROR("realplay by userid,desktopDynamicUrl is null.");
            } else {
                copy.m_strUrl = rsp.dynamicUrl.c_str();
                if (rsp.subDynamicUrl.IsPresent())
                    copy.m_strSubUrl = rsp.subDynamicUrl.Get().c_str();
            }
            copy.m_nPlayMode = 1;
        } else {
            CGetMeetingURLRsp rsp;
            if (DecodeJsonToMsg(rsp, COrxString(json)) != 0)
                return true;
            auto it = find(9, false);
            if (it == m_mapPlaySessions.end())
                return true;
            code = rsp.nResultCode;
            describe = rsp.strResultDescribe;
            copy = it->second;
            copy.m_strUrl = (copy.m_nStreamKind == 0 ? rsp.strMeetingHdUrl : rsp.strMeetingSdUrl).c_str();
            copy.m_nPlayMode = 1;
        }
        if (code != 0)
            RemoveSessionLocked(copy.m_nSessionID);
    }
    if (code != 0) {
        out.push_back({CStartPlayRsp::kMsgType, seqNo,
                       kvsdk::MadeUpStartPlayRsp(copy.m_nSessionID, kvsdk::kCodeUrlReply, describe.c_str())});
        return false;
    }
    if (start) {
        const std::size_t made = out.size();
        ReportUnstarted(StartPlay(copy, out), made, copy.m_nSessionID, seqNo, out);
    }
    return false;
}

// The media address of the own capture (its request's sequence number) or of a mobile-terminal
// session (its id).
bool CKvPlayerSdk::OnMediaAddrReply(long seqNo, const char *json, std::vector<SHostMsg> &out)
{
    CGetMobileDeviceMediaAddrRsp rsp;
    if (DecodeJsonToMsg(rsp, COrxString(json)) != 0)
        return true;
    const int seq = static_cast<int>(seqNo);
    const CCapParameters cap = GetCurrentCaptureParams();
    if (seq == cap.m_nSeqNo) {
        if (rsp.nResultCode == 0) {
            std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
            {
                std::lock_guard<std::mutex> g(m_mutex);
                m_CurCapParams.m_strServerHost = rsp.strIP.c_str();
                m_CurCapParams.m_nServerPort = rsp.nPort;
                m_CurCapParams.m_strPassServerHost = rsp.strPassServerIP.c_str();
                m_CurCapParams.m_nPassServerPort = rsp.nPassServerPort;
            }
            InnerStartCapture();
            return true;
        }
        const int op = m_eOperationType.load();
        if (op != SDK_OPERATION_NONE) {
            ProcessServiceErrorRsp(seq, op, kvsdk::kCodeMediaAddr, "get capture stream push addr fail.");
        } else {
            CStartAVCaptureRsp made;
            made.m_nResultCode = kvsdk::kCodeMediaAddr;
            made.m_strResultDsc = "get capture stream push addr fail.";
            made.m_nSeqNo = seq;
            made.m_nNeedDispatch = cap.m_nDispatch;
            made.m_nMediaFlag = 0;
            made.m_nCaptureScmID = cap.m_nCaptureID;
            COrxString text;
            EncodeMsgToJson(made, text);
            out.push_back({CStartAVCaptureRsp::kMsgType, seqNo, std::string(text.c_str(), text.length())});
        }
        return false;
    }
    CPlayParams copy;
    {
        std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
        // Only a mobile terminal asked with its id.
        auto it = m_mapPlaySessions.find(seq);
        if (it == m_mapPlaySessions.end() || (it->second.m_nTSType != 2 && it->second.m_nTSType != 3))
            return true;
        if (rsp.nResultCode != 0) {
            RemoveSessionLocked(seq);
            out.push_back({CStartPlayRsp::kMsgType, seqNo,
                           kvsdk::MadeUpStartPlayRsp(seq, kvsdk::kCodeMediaAddr, rsp.strResultDescribe.c_str())});
            return true;
        }
        CPlayParams &p = it->second;
        if (p.m_nPlayMode != 5) // a LAN peer keeps its own address
            p.m_strServerIp = rsp.strIP.c_str();
        p.m_nServerPort = rsp.nPort;
        p.m_strPassServerIp = rsp.strPassServerIP.c_str();
        p.m_nPassServerPort = rsp.nPassServerPort;
        copy = p;
    }
    const std::size_t made = out.size();
    ReportUnstarted(StartPlay(copy, out), made, copy.m_nSessionID, seqNo, out);
    return true;
}

// The chain's answer to a start: success marks the session started and sends the properties
// set meanwhile, in order; a failure ends the session and drops them.
void CKvPlayerSdk::OnStartPlayReply(const char *json)
{
    std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
    if (m_mapPlaySessions.empty())
        return; // no session to find: the text need not be read
    CStartPlayRsp rsp;
    if (DecodeJsonToMsg(rsp, COrxString(json)) != 0)
        return;
    const int id = rsp.m_nServiceSessionID;
    auto it = m_mapPlaySessions.find(id);
    if (it == m_mapPlaySessions.end())
        return;
    if (rsp.m_nCode != 0) {
        const int callId = it->second.m_nEncryptCallID;
        RemoveSessionLocked(id);
        DelEncryptSession(callId, false, id);
        return;
    }
    it->second.m_nStarted = 1;
    std::list<SPendingProperty> queued;
    auto q = m_mapPendingPlayProperties.find(id);
    if (q != m_mapPendingPlayProperties.end()) {
        queued.swap(q->second);
        m_mapPendingPlayProperties.erase(q);
    }
    for (const SPendingProperty &p : queued)
        SetPlayProperty(p.type, id, p.value, p.extra);
}

void CKvPlayerSdk::OnStopPlayReply(const char *json)
{
    std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
    if (m_mapPlaySessions.empty())
        return;
    CStopPlayRsp rsp;
    if (DecodeJsonToMsg(rsp, COrxString(json)) != 0)
        return;
    const int id = rsp.m_nServiceSessionID;
    auto it = m_mapPlaySessions.find(id);
    if (it == m_mapPlaySessions.end())
        return;
    const int callId = it->second.m_nEncryptCallID;
    RemoveSessionLocked(id);
    DelEncryptSession(callId, false, id);
}

// The capture chain started (or failed to): the previews queued for it follow a success; a
// capture started for a pending operation releases that operation's request.
bool CKvPlayerSdk::OnCaptureStarted(const char *json)
{
    CStartAVCaptureRsp rsp;
    if (DecodeJsonToMsg(rsp, COrxString(json)) != 0)
        return true;
    const int chain = rsp.m_nCaptureScmID;
    std::list<intptr_t> previews;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        auto it = m_mapPendingCapturePreviews.find(chain);
        if (it != m_mapPendingCapturePreviews.end()) {
            previews.swap(it->second);
            m_mapPendingCapturePreviews.erase(it);
        }
    }
    if (rsp.m_nResultCode == 0) {
        for (intptr_t window : previews)
            SetCaptureProperty(15, 1, window, chain);
    }
    if (rsp.m_nNeedDispatch == 1) {
        if (rsp.m_nResultCode == 1)
            return true;
        if (rsp.m_nResultCode != 0)
            ProcessServiceErrorRsp(rsp.m_nSeqNo, m_eOperationType.load(), kvsdk::kCodeCaptureStart, "start capture fail");
        else
            ProcessSendServiceMsg(rsp.m_nSeqNo);
        return false;
    }
    ORX_LOG_INFO("Normal capture,return result.");
    if (rsp.m_nResultCode < 0)
        InnerStopCapture(chain);
    return true;
}

// A failed start or join of the operation that holds the capture frees the capture.
void CKvPlayerSdk::OnOperationReply(long msgType, const char *json)
{
    int code = 0;
    int op = SDK_OPERATION_NONE;
    bool decoded = false;
    switch (msgType) {
    case CStartTalkbackRsp::kMsgType:
        decoded = ResultOf<CStartTalkbackRsp>(json, code);
        op = SDK_OPERATION_START_TALKBACK;
        break;
    case CJoinTalkbackRsp::kMsgType:
        decoded = ResultOf<CJoinTalkbackRsp>(json, code);
        op = SDK_OPERATION_JOIN_TALKBACK;
        break;
    case CStartMeetingRsp::kMsgType: {
        CStartMeetingRsp rsp;
        decoded = DecodeJsonToMsg(rsp, COrxString(json)) == 0;
        code = rsp.nResultCode;
        op = SDK_OPERATION_START_MEETING;
        // The started meeting is the one the keep-alive names from now on.
        if (decoded && code == 0 && m_eOperationType.load() == op)
            NoteJoinedMeeting(rsp.strMeetingDomainCode.c_str(), static_cast<int>(rsp.nMeetingID));
        break;
    }
    case CJoinMeetingRsp::kMsgType:
        decoded = ResultOf<CJoinMeetingRsp>(json, code);
        op = SDK_OPERATION_JOIN_MEETING;
        break;
    default:
        decoded = ResultOf<CStartTrunkChannelSpeakRsp>(json, code);
        op = SDK_OPERATION_TRUNK_SPEAK;
        break;
    }
    if (!decoded || code == 0 || m_eOperationType.load() != op)
        return;
    StopCapture(-1);
    m_eOperationType.store(SDK_OPERATION_NONE);
}

bool CKvPlayerSdk::OnKeepAliveReply(const char *json)
{
    CMeetingKeepAliveRsp rsp;
    if (DecodeJsonToMsg(rsp, COrxString(json)) != 0)
        return true;
    if (rsp.nResultCode != kKeepAliveMeetingGone1 && rsp.nResultCode != kKeepAliveMeetingGone2)
        return false;
    std::lock_guard<std::mutex> g(m_mutex);
    return m_strJoinedMeetingDomain == m_strKeepAliveMeetingDomain && m_nJoinedMeetingId == m_nKeepAliveMeetingId;
}

// The speak right of a trunk channel: the capture starts (the speech request follows its start
// reply), or without capture the speech request goes now.
bool CKvPlayerSdk::OnSpeakRightReply(long seqNo, const char *json)
{
    const int seq = static_cast<int>(seqNo);
    const int op = m_eOperationType.load();
    CGetSpeakRightRsp rsp;
    if (DecodeJsonToMsg(rsp, COrxString(json)) != 0) {
        ProcessServiceErrorRsp(seq, op, kvsdk::kCodeJsonConvert, "json convert fail.");
        ORX_LOG_ERROR("json to CGetSpeakRightRsp failed");
        m_eOperationType.store(SDK_OPERATION_NONE);
        return true;
    }
    if (rsp.nResultCode != 0) {
        ProcessServiceErrorRsp(seq, op, rsp.nResultCode, rsp.strResultDescribe.c_str());
        m_eOperationType.store(SDK_OPERATION_NONE);
        return false;
    }
    int needCapture;
    CCapParameters params;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        needCapture = m_trunkSpeakInfo.m_nNeedCapture;
        params = m_trunkCapParams;
    }
    if (!needCapture) {
        ProcessSendServiceMsg(seq);
        return false;
    }
    if (GetCapturePublish() == 0) {
        StopCapture(-1);
        m_eOperationType.store(SDK_OPERATION_NONE);
    }
    const int rc = StartCaptureIFDispatch(params, 1);
    m_eOperationType.store(rc == -1 ? SDK_OPERATION_NONE : SDK_OPERATION_TRUNK_SPEAK);
    return true;
}

void CKvPlayerSdk::StorePendingTrunkSpeakCapture(const CCapParameters &params)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_trunkCapParams = params;
}

void CKvPlayerSdk::NoteJoinedMeeting(const std::string &domainCode, int meetingId)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_strJoinedMeetingDomain = domainCode;
    m_nJoinedMeetingId = meetingId;
}

void CKvPlayerSdk::NoteKeepAliveMeeting(const std::string &domainCode, int meetingId)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_strKeepAliveMeetingDomain = domainCode;
    m_nKeepAliveMeetingId = meetingId;
}
