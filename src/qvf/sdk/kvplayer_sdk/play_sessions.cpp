// The play sessions of the facade: the session table, each mode's first step, the start request
// to the play-chain manager, stop, the queued properties and the small per-session requests.
//
// Locking: the session table, the queued properties and the encryption sessions are guarded by
// the play-session lock. A session's sequence numbers are written into the table before its
// request leaves, so a reply that overtakes the sender still finds them. The host callback is
// never called with that lock held: made-up replies are collected and delivered afterwards.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include "orx/log/orx_log.h"
#include "orx/log/orx_log_mask.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_media_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/message/qvf_sdk_requests.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk_internal.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace kvsdk {

// Masks in two passes: the JSON masking runs first and its result goes through LogMaskedUrl, so a
// plain URL and a JSON text can both be passed in without the caller telling them apart. A null
// text is logged as an empty one, since strlen below must not see null.
COrxString SafeLogText(const char *text)
{
    if (!text)
        text = "";
    // A JSON text's secret members and addresses are masked by the catalogue's masking; a text
    // that is no JSON (a play URL) keeps what that leaves and has its addresses masked here.
    const COrxString json = QVF_MSG::RedactJsonText(text, static_cast<unsigned>(std::strlen(text)));
    return LogMaskedUrl(json);
}

// Builds the reply as a CStartPlayRsp and encodes it like any other message, so the host can parse
// a made-up reply the same way as a real one. The session id inside is what ties it to the play; a
// null text becomes an empty result string.
std::string MadeUpStartPlayRsp(int session, int code, const char *text)
{
    CStartPlayRsp rsp;
    rsp.m_nServiceSessionID = session;
    rsp.m_nCode = code;
    rsp.m_strResult = text ? text : "";
    rsp.m_nEncrypt = 0;
    COrxString json;
    EncodeMsgToJson(rsp, json);
    return std::string(json.c_str(), json.length());
}

} // namespace kvsdk

namespace {

const char kStartPlay[] = "CKvPlayerSdk::StartPlay";

// Terminal types 2 and 3 need a media address from the network first; StartPlayMedia sends that
// request for them instead of calling StartPlay.
bool IsMobileTerminal(int tsType) { return tsType == 2 || tsType == 3; }

} // namespace

// Hands out ids from 1 upwards without a lock. Nothing is entered in the table here; that happens
// in StartPlayMedia.
int CKvPlayerSdk::GetPlaySession()
{
    int32_t cur = m_nPlaySessionID.load(std::memory_order_relaxed);
    int32_t next;
    do {
        // The addition is done unsigned because signed overflow is undefined. After 2147483647 the
        // sum turns negative as an int32_t, so the test below restarts the count at 1; 0 and
        // negative ids are never handed out, which keeps -1 free to mean all sessions.
        next = static_cast<int32_t>(static_cast<uint32_t>(cur) + 1u);
        if (next < 1)
            next = 1;
    } while (!m_nPlaySessionID.compare_exchange_weak(cur, next, std::memory_order_relaxed));
    ORX_LOG_INFO("%p, GetPlaySession %d", static_cast<void *>(this), next);
    return next;
}

// Calls the host once per message, in the order they were collected. The callback and its user
// pointer are read together under m_mutex, which is released before the first call, so a host that
// calls back into the SDK from its callback does not meet a held lock. Without a callback the
// messages are dropped.
void CKvPlayerSdk::Deliver(const std::vector<SHostMsg> &out)
{
    if (out.empty())
        return;
    PFN_KVSDK_MSG_CALLBACK callback;
    void *user;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        callback = m_pfnCallback;
        user = m_pCallbackUser;
    }
    if (!callback)
        return;
    for (const SHostMsg &m : out) {
        // The callback gets a writable buffer of its own that lives only until it returns; a host
        // that wants to keep the text must copy it.
        std::string copy(m.json);
        callback(m.type, m.seq, &copy[0], user);
    }
}

// Takes the lock itself; as the mutex is recursive, a caller that already holds it may call this
// too. Queued properties go with the entry, so a later session with the same id does not inherit
// them. An unknown id is no error.
void CKvPlayerSdk::RemoveSessionLocked(int session)
{
    std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
    m_mapPlaySessions.erase(session);
    m_mapPendingPlayProperties.erase(session);
}

// The table's entry takes the new parameters but keeps what the chain's answer set; a session
// that is gone stays gone.
bool CKvPlayerSdk::WriteBackSession(const CPlayParams &params)
{
    std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
    auto it = m_mapPlaySessions.find(params.m_nSessionID);
    if (it == m_mapPlaySessions.end())
        return false;
    // The caller's copy was taken earlier and may still hold 0 although the table already has the
    // chain's answer. Copying that 0 over it would make SetPlayProperty go on queuing instead of
    // sending.
    const int started = it->second.m_nStarted;
    it->second = params;
    it->second.m_nStarted = started;
    return true;
}

// Gives out a copy, so the caller can work on it after the lock is released; changes reach the
// table only through WriteBackSession. When the session is unknown, params is left untouched.
bool CKvPlayerSdk::GetPlaySessionParams(int session, CPlayParams &params) const
{
    std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
    auto it = m_mapPlaySessions.find(session);
    if (it == m_mapPlaySessions.end())
        return false;
    params = it->second;
    return true;
}

// A snapshot: sessions may come or go once the lock is released, so callers that walk the list
// must cope with an id that no longer exists.
std::vector<int> CKvPlayerSdk::GetPlaySessionIds() const
{
    std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
    std::vector<int> ids;
    for (const auto &s : m_mapPlaySessions)
        ids.push_back(s.first);
    return ids;
}

// Enters a session as already started, without sending anything, so SetPlayProperty sends its
// properties at once instead of queuing them. An id already in the table keeps its other fields.
void CKvPlayerSdk::AddPlaySession(int session)
{
    std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
    CPlayParams &p = m_mapPlaySessions[session];
    p.m_nSessionID = session;
    p.m_nStarted = 1;
}

void CKvPlayerSdk::RemovePlaySession(int session) { RemoveSessionLocked(session); }

// The address is only stored here; StartPlayMedia copies it into the requests it makes afterwards,
// so requests already sent are not affected.
void CKvPlayerSdk::SetServerMediaAddr(const CGetMediaAddrInfo &addr)
{
    std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
    m_ServerMediaAddr = addr;
    m_bServerMediaAddrSet = true;
}

// Registers the session, then takes one of two ways: mobile terminals ask for a media address and
// wait for the reply, all others go straight to StartPlay. True means the first step was sent, not
// that the play runs; the outcome comes later as a message.
bool CKvPlayerSdk::StartPlayMedia(const CPlayParams *params)
{
    if (!params) {
        ORX_LOG_ERROR("Invalid pParam.");
        return false;
    }
    if (params->m_nSessionID < 0) {
        ORX_LOG_ERROR("Invalid Session.");
        return false;
    }
    const int id = params->m_nSessionID;
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "StartPlayMedia, session:%d, mode:%d, ts type:%d, url:%s", id,
            params->m_nPlayMode, params->m_nTSType, kvsdk::SafeLogText(params->m_strUrl.c_str()).c_str());
    CGetMobileDeviceMediaAddrReq req;
    {
        std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
        // The check and the insertion share one lock scope, so two calls with the same id cannot
        // both pass. An id is refused as long as its entry exists, started or not.
        if (m_mapPlaySessions.count(id)) {
            ORX_LOG_ERROR("Session has exists.");
            return false;
        }
        CPlayParams &entry = m_mapPlaySessions[id];
        entry = *params;
        // Whatever the caller passed in, a new session counts as not started, so properties set
        // from now on are queued.
        entry.m_nStarted = 0;
        if (m_bServerMediaAddrSet) {
            CMobileDeviceInfo info;
            info.m_nType = m_ServerMediaAddr.m_nType;
            info.m_nID = m_ServerMediaAddr.m_nID;
            info.m_strDomainCode = m_ServerMediaAddr.m_strDomainCode.c_str();
            req.mobileDeviceInfo = info;
        }
    }
    if (IsMobileTerminal(params->m_nTSType)) {
        // The reply (585) finds the session by its id in the sequence number.
        const CUserBaseInfo me = GetUserBaseInfo();
        req.strUserTokenID = me.m_strUserTokenID.c_str();
        req.strUserName = me.m_strUserName.c_str();
        COrxString json;
        if (EncodeMsgToJson(req, json) != 0 || SendNetworkMessage(CGetMobileDeviceMediaAddrReq::kMsgType, id, json.c_str()) != 0) {
            ORX_LOG_ERROR("SendMsgError:GetMobileDeviceMediaAddrReq");
            // Nothing will answer: the id is free again.
            RemoveSessionLocked(id);
            return false;
        }
        return true;
    }
    // Works on a fresh copy from the table, because the lock was released in between and another
    // thread may have stopped the session; in that case nothing is sent.
    CPlayParams stored;
    if (!GetPlaySessionParams(id, stored))
        return false;
    std::vector<SHostMsg> out;
    const bool ok = StartPlay(stored, out);
    // Delivered even when StartPlay failed, since a refused encrypted play both returns false and
    // leaves a reply for the host.
    Deliver(out);
    return ok;
}

// Modes 0, 2, 6, 8 and 9 must first ask the network for a URL; in the others the URL is at hand
// and is played directly, or after a call id has been fetched if it carries a secret. The
// parameters come by value because sequence numbers are filled in before they are written back.
// Replies for the host are put in out for the caller to deliver, and a failed step removes the
// session.
bool CKvPlayerSdk::StartPlay(CPlayParams params, std::vector<SHostMsg> &out)
{
    const int id = params.m_nSessionID;
    const CUserBaseInfo me = GetUserBaseInfo();
    const COrxString ownToken(me.m_strUserTokenID.c_str());
    const int mode = params.m_nPlayMode;
    if (mode == 0 || mode == 2 || mode == 6 || mode == 8 || mode == 9) {
        COrxString json, subJson;
        int type = 0;
        params.m_nUrlSeqNo = GetSeqNo();
        int rc = -1;
        if (mode == 8) {
            ORX_LOG_INFO("%s,domain:%s", kStartPlay, params.m_strDomainCode.c_str());
            CGetMobileDynamicUrlReq r;
            r.domainCode = params.m_strDomainCode.c_str();
            // Two different tokens: this one comes from the play parameters, the one below belongs
            // to the logged-in user.
            r.strUserTokenID = params.m_strUserTokenID.c_str();
            r.tokenID = ownToken;
            type = r.kMsgType;
            rc = EncodeMsgToJson(r, json);
        } else if (mode == 9) {
            ORX_LOG_INFO("%s,meetingid:%d", kStartPlay, params.m_nMeetingID);
            CGetMeetingURLReq r;
            r.strMeetingDomainCode = params.m_strDomainCode.c_str();
            r.strUserTokenID = ownToken;
            r.nMeetingID = static_cast<uint32_t>(params.m_nMeetingID);
            type = r.kMsgType;
            rc = EncodeMsgToJson(r, json);
        } else if (mode == 0) {
            ORX_LOG_INFO("%s,serviceUrl:%s", kStartPlay, kvsdk::SafeLogText(params.m_strUrl.c_str()).c_str());
            CGetDynamicUrlCTSReq r;
            QVF_MSG::ParseServiceUrl(params.m_strUrl.c_str(), static_cast<unsigned>(params.m_strUrl.size()), r.serviceUrl);
            r.tokenID = ownToken;
            type = r.kMsgType;
            rc = EncodeMsgToJson(r, json);
            // The second request asks for the sub stream: the same service without its stream.
            r.serviceUrl.strStreamCode = "";
            if (rc == 0)
                rc = EncodeMsgToJson(r, subJson);
            params.m_nSubUrlSeqNo = GetSeqNo();
            // One reply each for the main and the sub URL. The count has to be in the table before
            // either request leaves, otherwise a quick reply would count down from a wrong value.
            params.m_nPendingUrlReplies = 2;
        } else {
            ORX_LOG_INFO("%s,serviceUrl:%s,recordid:%d", kStartPlay, params.m_strDomainCode.c_str(), params.m_nRecordID);
            CPlaybackCTSReq r;
            const std::string code = params.m_strDomainCode + "-";
            QVF_MSG::ParseServiceUrl(code.c_str(), static_cast<unsigned>(code.size()), r.serviceUrl);
            r.unRecordId = static_cast<uint32_t>(params.m_nRecordID);
            r.strUserTokenID = ownToken;
            type = r.kMsgType;
            rc = EncodeMsgToJson(r, json);
        }
        // Into the table first: the reply may overtake the rest of this function.
        if (rc != 0 || !WriteBackSession(params) || SendNetworkMessage(type, params.m_nUrlSeqNo, json.c_str()) != 0) {
            // The condition runs left to right: nothing is written back if encoding failed, and
            // nothing is sent if the session was stopped meanwhile. In each case the id becomes
            // free again.
            RemoveSessionLocked(id);
            return false;
        }
        if (mode == 8)
            ORX_LOG_INFO("%s:%s,Tick:%u", kStartPlay, "kvplayer_sdk", TuGetTickCount());
        if (mode == 0 && SendNetworkMessage(type, params.m_nSubUrlSeqNo, subJson.c_str()) != 0) {
            // No sub URL will come; the play starts on the main URL alone.
            CPlayParams now;
            bool start = false;
            {
                std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
                auto it = m_mapPlaySessions.find(id);
                if (it != m_mapPlaySessions.end()) {
                    it->second.m_nSubUrlSeqNo = 0;
                    // Takes away the reply that will not come. If the main reply is still due, the
                    // count goes from 2 to 1 and the start is left to that reply; if it has
                    // already been counted, the count goes from 1 to 0 and the play must be
                    // started here, or nobody would start it.
                    start = --it->second.m_nPendingUrlReplies == 0;
                    // Copied from the table rather than from params, because the main reply may
                    // have changed the entry since it was written back. The copy also lets
                    // StartPlay run after the lock is released.
                    now = it->second;
                }
            }
            if (start)
                return StartPlay(now, out);
        }
        return true;
    }

    // Direct modes: the URL is known.
    const std::string &url = params.m_strUrl;
    const std::size_t mark = url.find("qznsec=");
    // The marker is 7 characters long and the secret is everything behind it to the end of the
    // URL: "x;qznsec=abc" gives "abc". A URL without the marker, or with nothing behind it, is
    // played as unencrypted.
    const std::string secret = mark == std::string::npos ? std::string() : url.substr(mark + 7);
    if (secret.empty()) {
        if (WriteBackSession(params) && StartPlayUrl(params))
            return true;
        RemoveSessionLocked(id);
        return false;
    }
    if (!m_bCmReady.load()) {
        out.push_back({CStartPlayRsp::kMsgType, params.m_nUrlSeqNo,
                       kvsdk::MadeUpStartPlayRsp(id, kvsdk::kCodeNoRightEncrypted, "No right playing encrypted media.")});
        RemoveSessionLocked(id);
        return false;
    }
    // The call-id reply finds the session by this number; every session gets its own.
    params.m_nUrlSeqNo = GetSeqNo();
    const bool recording = mode == 3 || mode == 7;
    // Appended only now, after the secret was cut out; done earlier, the user id would have become
    // part of the secret. The write-back below puts the longer URL into the table.
    if (recording)
        params.m_strUrl += ";userid=" + me.m_strUserID;
    // The play is not started here: the session waits in the table until the call-id reply
    // arrives. The second argument is 1 for the recording modes 3 and 7, otherwise 0.
    if (!WriteBackSession(params) || GetEncryptCallID(params.m_nUrlSeqNo, recording ? 1 : 0, secret.c_str()) != 0) {
        RemoveSessionLocked(id);
        return false;
    }
    return true;
}

// Sends the start request to the play-chain manager and leaves the table alone; when it fails,
// StartPlay removes the session. The device list is copied under m_mutex so that the lock is not
// held while sending.
bool CKvPlayerSdk::StartPlayUrl(const CPlayParams &params)
{
    std::vector<std::string> devices;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        devices = m_lstAudioDevices;
    }
    // The audio flag is true when the global audio state is 0, the same sense in which
    // SetGlobalAudioStat passes 1 to running sessions.
    const CStartPlayReq req = QVF_MSG::MakeStartPlayReq(params, params.m_strUrl, GetUserBaseInfo().m_strUserTokenID,
                                                        m_nGlobalAudioStat.load() == 0, devices);
    if (!m_pSender || SendLocalRequest(m_pSender, req) != 0) {
        ORX_LOG_ERROR("%p, SessionID[%d] Send CStartPlayReq to QVF_PLAY_SERVICE_MANAGER_TYPE failed",
                      static_cast<void *>(this), params.m_nSessionID);
        return false;
    }
    return true;
}

// Session -1 stops every session and returns 0 even if some requests could not be sent; a single
// id returns 1 when it is unknown or its request fails. An entry is erased only after its stop
// request was sent, so a session that could not be stopped stays in the table and can be stopped
// again.
int CKvPlayerSdk::StopPlayBySessionID(int session)
{
    std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
    auto stop = [this](int id) {
        CStopPlayReq r;
        r.m_nServiceSessionID = id;
        r.m_nBxnSessionID = -1;
        return m_pSender && SendLocalRequest(m_pSender, r) == 0;
    };
    if (session == -1) {
        for (auto it = m_mapPlaySessions.begin(); it != m_mapPlaySessions.end();) {
            const int id = it->first;
            ORX_LOG_INFO("%p, StopPlayBySessionID SessionID[%d]", static_cast<void *>(this), id);
            if (stop(id)) {
                // Read before the erase, which destroys the entry that holds it.
                const int callId = it->second.m_nEncryptCallID;
                it = m_mapPlaySessions.erase(it);
                DelEncryptSession(callId, false, id);
            } else {
                ORX_LOG_ERROR("%p, StopPlayBySessionID SessionID[%d] send CStopPlayReq failed", static_cast<void *>(this), -1);
                ++it;
            }
        }
        m_mapPendingPlayProperties.clear();
        return 0;
    }
    auto it = m_mapPlaySessions.find(session);
    if (it == m_mapPlaySessions.end()) {
        ORX_LOG_ERROR("%p, StopPlayBySessionID SessionID[%d] failed, not found", static_cast<void *>(this), session);
        return 1;
    }
    m_mapPendingPlayProperties.erase(session);
    ORX_LOG_INFO("%p, StopPlayBySessionID SessionID[%d]", static_cast<void *>(this), session);
    if (!stop(session)) {
        ORX_LOG_ERROR("%p, StopPlayBySessionID SessionID[%d] send CStopPlayReq failed", static_cast<void *>(this), session);
        return 1;
    }
    const int callId = it->second.m_nEncryptCallID;
    m_mapPlaySessions.erase(it);
    DelEncryptSession(callId, false, session);
    return 0;
}

// Session -1 applies the property to each session in turn and returns 0 whatever the single
// results are. For one session, 0 means sent or queued and -1 means an unknown property, an
// unknown session or a failed send.
int CKvPlayerSdk::SetPlayProperty(int property, int session, int value, intptr_t parameter)
{
    ORX_LOG_INFO("Set Property:%d Value:%d Param:%d Paramex:%d", property, session, value, static_cast<int>(parameter));
    if (QVF_MSG::PlayPropertyMsgType(property) == 0) {
        ORX_LOG_ERROR("Unkown Property type:%d", property);
        return -1;
    }
    if (session == -1) {
        for (int id : GetPlaySessionIds())
            SetPlayProperty(property, id, value, parameter);
        return 0;
    }
    // The list is copied before the play-session lock is taken, so this function never holds both
    // locks at once.
    std::vector<std::string> devices;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        devices = m_lstAudioDevices;
    }
    std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
    auto it = m_mapPlaySessions.find(session);
    if (it == m_mapPlaySessions.end())
        return -1;
    if (!it->second.m_nStarted) {
        // The chain does not run yet: the start reply replays these in order.
        m_mapPendingPlayProperties[session].push_back({property, value, parameter});
        return 0;
    }
    return m_pSender && SendPlayProperty(m_pSender, property, session, value, parameter, devices) == 0 ? 0 : -1;
}

// The state is stored before the sessions are told, so a start request built from here on already
// carries it. State 0 is passed on as property value 1, any other state as 0; sessions not yet
// started get it queued.
void CKvPlayerSdk::SetGlobalAudioStat(int state)
{
    m_nGlobalAudioStat.store(state);
    SetPlayProperty(3, -1, state == 0 ? 1 : 0, 0);
}

// The properties are set by number for the whole process, not per session; 129 holds the session
// they are meant for. The first flag goes into both 131 and 134.
bool CKvPlayerSdk::SetPlayDebugFlag(int session, int flag1, int flag2, int flag3)
{
    std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
    if (!m_mapPlaySessions.count(session))
        return false;
    tbasic_set_system_property(129, session);
    tbasic_set_system_property(131, flag1);
    tbasic_set_system_property(132, flag2);
    tbasic_set_system_property(133, flag3);
    tbasic_set_system_property(134, flag1);
    return true;
}

// True means only that the request was sent. An unknown session is refused before any folder is
// created.
bool CKvPlayerSdk::SnapShot(int session, const char *path)
{
    const std::string file = path ? path : "";
    ORX_LOG_INFO("%p, SnapShort %d, %s", static_cast<void *>(this), session, file.c_str());
    std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
    if (!m_mapPlaySessions.count(session))
        return false;
    // Everything before the last separator is the folder: "/tmp/x/a.jpg" gives "/tmp/x". A bare
    // file name has none, and "/a.jpg" cuts at 0, so neither creates anything.
    std::size_t cut = file.rfind('\\');
    if (cut == std::string::npos)
        cut = file.rfind('/');
    if (cut != std::string::npos && cut > 0) {
        std::error_code ec;
        // The error code keeps this from throwing; its value is not looked at, so the request is
        // sent even if the folder could not be made.
        std::filesystem::create_directories(file.substr(0, cut), ec);
    }
    CSnapShotReq r;
    r.m_nServiceSessionID = session;
    r.m_strFileName = file.c_str();
    return m_pSender && SendLocalRequest(m_pSender, r, 0) == 0;
}

// Session -1 asks for each session and returns true even if there are none or a request fails; a
// single id reports whether its own request was sent.
bool CKvPlayerSdk::GetMediaInfo(int session)
{
    if (session == -1) {
        for (int id : GetPlaySessionIds())
            GetMediaInfo(id);
        return true;
    }
    std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
    if (!m_mapPlaySessions.count(session))
        return false;
    CGetMediaInfoReq r;
    r.m_nServiceSessionID = session;
    return m_pSender && SendLocalRequest(m_pSender, r) == 0;
}

// Unlike GetMediaInfo, this has no branch for -1, which is looked up like any other id. The
// request carries just the session, no angle.
bool CKvPlayerSdk::SetVideoRotate(int session)
{
    std::lock_guard<std::recursive_mutex> lock(PlaySessionLock());
    if (!m_mapPlaySessions.count(session))
        return false;
    CSetVideoRotateReq r;
    r.m_nServiceSessionID = session;
    return m_pSender && SendLocalRequest(m_pSender, r) == 0;
}
