// The meeting operations and the meeting keep-alive. Each member builds one request from its
// arguments and the logged-in user and hands it to the gateway under the caller's number.
// Starting and agreeing to join take the capture over (operation types 3 and 4); a join that
// starts the meeting capture sends its request once the chain runs.
//
// The meeting the user holds is the one joined, or the one the start reply names (noted by the
// reply's handling); the keep-alive names it and nothing else, so that a "meeting gone" answer
// never reaches the host for a meeting it is not in.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include "orx/log/orx_log.h"
#include "orx/log/orx_log_mask.h"
#include "qvf/message/qvf_meeting_msg.h"
#include "qvf/sdk/kvplayer_sdk/sdk_request.h"

#include <cstdio>

namespace {

// Called before the request is built and sent, so the log names the meeting even when the send
// then fails.
void LogMeeting(const char *name, const CMeetingBaseInfo &meeting)
{
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s,MeetingDomain:%s,ID:%d", name, meeting.m_strDomainCode.c_str(),
            meeting.m_nID);
}

// The requesting user's domain and token, and the meeting: the keys most requests share.
template <class T>
void FillHeld(T &req, const CUserBaseInfo &user, const CMeetingBaseInfo &meeting)
{
    // T must have these four fields under exactly these names. Requests that call the meeting's
    // domain strDomainCode cannot use this helper and fill their keys by hand.
    req.strUserDomainCode = user.m_strUserDomainCode.c_str();
    req.strUserTokenID = user.m_strUserTokenID.c_str();
    req.strMeetingDomainCode = meeting.m_strDomainCode.c_str();
    // The conversion wraps modulo 2^32: an ID of -1 would go out as 4294967295.
    req.nMeetingID = static_cast<uint32_t>(meeting.m_nID);
}

// A request that names only the meeting and the user.
template <class T>
int SendHeld(CKvPlayerSdk &sdk, const char *name, int seqNo, const CMeetingBaseInfo &meeting)
{
    LogMeeting(name, meeting);
    T req;
    // T's other fields stay as its constructor leaves them, so this helper suits only requests
    // where that is wanted.
    FillHeld(req, sdk.GetUserBaseInfo(), meeting);
    return kvsdk::SendServerRequest(sdk, seqNo, req);
}

// "year-month-day hour:minute:second"; what the text does not give stays 0.
ORX_CODEC::COrxDateTime ParseStartTime(const char *text)
{
    ORX_CODEC::COrxDateTime t;
    // Each field is zeroed first, so the record has a defined value whatever the parse finds.
    t.m_year = 0;
    t.m_month = t.m_day = t.m_hour = t.m_minute = t.m_second = 0;
    // The locals match the sscanf lengths exactly: %hd writes a short and %hhd a signed char. They
    // start at 0 because sscanf leaves the variables it does not reach untouched.
    short year = 0;
    signed char month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Reading stops at the first mismatch and the count of matches is not used. Text that ends
    // after the minute leaves the second at 0; text with slashes instead of dashes gives only the
    // year; empty text gives all zeros.
    std::sscanf(text, "%hd-%hhd-%hhd %hhd:%hhd:%hhd", &year, &month, &day, &hour, &minute, &second);
    t.m_year = year;
    t.m_month = static_cast<uint8_t>(month);
    t.m_day = static_cast<uint8_t>(day);
    t.m_hour = static_cast<uint8_t>(hour);
    t.m_minute = static_cast<uint8_t>(minute);
    t.m_second = static_cast<uint8_t>(second);
    return t;
}

} // namespace

int CKvPlayerSdk::StartMeeting(int seqNo, const CMeetingInfo &info)
{
    const char *name = "CKvPlayerSdk::StartMeeting";
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s:%s-%s", name, info.m_strMeetingDomainCode.c_str(),
            info.m_strMeetingName.c_str());
    // The mask has one bit per operation type. Type 3 gives 1 << 3 = 8, so a start passes only its
    // own bit.
    ClaimCapture(name, 1u << SDK_OPERATION_START_MEETING);
    // Stored before the send step, because ProcessSendServiceMsg is given only the number and not
    // the meeting's details.
    StorePendingMeeting(info);
    // Held once the start reply names it.
    NoteJoinedMeeting(std::string(), -1);
    // Set after the held meeting has been reset to -1. SendMeetingKeepAlive stays silent at that
    // ID, so once the type says "start" it does not name a meeting held earlier.
    m_eOperationType.store(SDK_OPERATION_START_MEETING);
    return ProcessSendServiceMsg(seqNo);
}

int CKvPlayerSdk::JoinMeeting(int seqNo, const CJoinMeetingInfo &join)
{
    const char *name = "CKvPlayerSdk::JoinMeeting";
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s:%s-%d", name, join.m_strMeetingDomainCode.c_str(), join.m_nMeetingID);
    // Both meeting types are in the mask here: 8 | 16 = 24 for types 3 and 4.
    ClaimCapture(name, (1u << SDK_OPERATION_START_MEETING) | (1u << SDK_OPERATION_JOIN_MEETING));
    // A refusal only sends the answer. It stores no pending join, notes no held meeting and does
    // not go through TakeCaptureFor, so no keep-alive starts because of it.
    if (join.m_nIsAgree == 0) {
        CJoinMeetingInfo declined = join;
        declined.m_nIsAgree = 0;
        return kvsdk::SendServerRequest(*this, seqNo,
                                        QVF_MSG::MakeJoinMeetingReq(declined, kvsdk::Requester(GetUserBaseInfo())));
    }
    // Kept for later because TakeCaptureFor is not given the join itself, only the number, the
    // type, the capture parameters and the capture flag.
    StorePendingJoinMeeting(join);
    // Unlike a start, a join knows its meeting's domain and ID beforehand, so the keep-alive can
    // name it without waiting for a reply to supply them.
    NoteJoinedMeeting(join.m_strMeetingDomainCode, join.m_nMeetingID);
    CCapParameters capture;
    {
        // The parameters are copied under the lock, and the inner scope ends the lock before
        // TakeCaptureFor is called. std::mutex is not recursive, so keeping it held would deadlock
        // with any callee that locks m_mutex on this thread.
        std::lock_guard<std::mutex> g(m_mutex);
        capture = m_meetingCapParams;
    }
    return TakeCaptureFor(seqNo, SDK_OPERATION_JOIN_MEETING, capture, join.m_nNeedCapture);
}

int CKvPlayerSdk::InviteUserMeeting(int seqNo, const CMeetingBaseInfo &meeting, std::list<CMeetingUserInfo> users)
{
    LogMeeting("CKvPlayerSdk::InviteUserMeeting", meeting);
    // One local copy serves both FillHeld and the user name below, so the domain, token and name
    // in the request come from the same login.
    const CUserBaseInfo user = GetUserBaseInfo();
    CInviteUserMeetingReq req;
    FillHeld(req, user, meeting);
    req.strUserName = user.m_strUserName.c_str();
    // The users keep the caller's order, and duplicates are not removed. An empty list still sends
    // the request, with no one in it.
    for (const CMeetingUserInfo &u : users) {
        CMeetingUserRef ref;
        ref.strUserDomainCode = u.m_strDomainCode.c_str();
        ref.strUserID = u.m_strUserID.c_str();
        ref.strUserName = u.m_strUserName.c_str();
        ref.nDevType = static_cast<uint32_t>(u.m_nDevType);
        req.lstMeetingUserInfo.push_back(ref);
    }
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::KickMeetingUser(int seqNo, const CMeetingBaseInfo &meeting, const CSimpleUserInfo &user)
{
    LogMeeting("CKvPlayerSdk::KickMeetingUser", meeting);
    CKickMeetingUserReq req;
    FillHeld(req, GetUserBaseInfo(), meeting);
    // The user to remove is named by domain and user ID, while FillHeld identifies the requester
    // by domain and token.
    req.strKickUserDomainCode = user.m_strDomainCode.c_str();
    req.strKickUserID = user.m_strUserID.c_str();
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::QuitMeeting(int seqNo, const CMeetingBaseInfo &meeting)
{
    // The operation type is logged before ReleaseCaptureOf is called, so the line shows the type
    // in force when the user quit.
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s,MeetingDomain:%s,ID:%d,Type:%d", "CKvPlayerSdk::QuitMeeting",
            meeting.m_strDomainCode.c_str(), meeting.m_nID, m_eOperationType.load());
    // The local side is taken down before the request goes out: the capture is released, the media
    // address cleared and the held meeting reset to -1. The keep-alive therefore stops naming the
    // meeting without waiting for the gateway, and a failed send does not bring the state back.
    ReleaseCaptureOf(SDK_OPERATION_START_MEETING, SDK_OPERATION_JOIN_MEETING);
    ClearServerMediaAddr();
    NoteJoinedMeeting(std::string(), -1);
    CQuitMeetingReq req;
    // The request takes its meeting from the argument and not from the held one, which has just
    // been reset.
    FillHeld(req, GetUserBaseInfo(), meeting);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::StopMeeting(int seqNo, const CMeetingBaseInfo &meeting)
{
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s,MeetingDomain:%s,ID:%d,Type:%d", "CKvPlayerSdk::StopMeeting",
            meeting.m_strDomainCode.c_str(), meeting.m_nID, m_eOperationType.load());
    // The same local teardown as in QuitMeeting and in the same order; only the request type
    // differs. Keep the two in step when the state of a held meeting grows.
    ReleaseCaptureOf(SDK_OPERATION_START_MEETING, SDK_OPERATION_JOIN_MEETING);
    ClearServerMediaAddr();
    NoteJoinedMeeting(std::string(), -1);
    CStopMeetingReq req;
    FillHeld(req, GetUserBaseInfo(), meeting);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::ZoomMeetingPic(int seqNo, const CMeetingBaseInfo &meeting, const char *url, int x, int y)
{
    LogMeeting("CKvPlayerSdk::ZoomMeetingPic", meeting);
    CMeetingPicZoomReq req;
    FillHeld(req, GetUserBaseInfo(), meeting);
    // TextArg adapts the raw pointer for the request's string field, as it does for the other text
    // arguments of the meeting calls.
    req.strMeetingUrl = kvsdk::TextArg(url);
    // The coordinates are passed on unscaled and unchecked; a negative one wraps, so -1 becomes
    // 4294967295.
    req.nXpoint = static_cast<uint32_t>(x);
    req.nYpoint = static_cast<uint32_t>(y);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::SwapMeetingPic(int seqNo, const CMeetingBaseInfo &meeting, const char *url, int startX, int startY,
                                 int endX, int endY)
{
    LogMeeting("CKvPlayerSdk::SwapMeetingPic", meeting);
    CMeetingPicSwapReq req;
    FillHeld(req, GetUserBaseInfo(), meeting);
    req.strMeetingUrl = kvsdk::TextArg(url);
    // The two points are sent as a start and an end, in the caller's order.
    req.nStartXpoint = static_cast<uint32_t>(startX);
    req.nStartYpoint = static_cast<uint32_t>(startY);
    req.nEndXpoint = static_cast<uint32_t>(endX);
    req.nEndYpoint = static_cast<uint32_t>(endY);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::MeetingPushOne(int seqNo, const CMeetingBaseInfo &meeting, const char *url, int x, int y)
{
    LogMeeting("CKvPlayerSdk::MeetingPushOne", meeting);
    // Carries the same keys as ZoomMeetingPic, so the request's type alone tells the gateway which
    // action is meant.
    CMeetingPushOneReq req;
    FillHeld(req, GetUserBaseInfo(), meeting);
    req.strMeetingUrl = kvsdk::TextArg(url);
    req.nXpoint = static_cast<uint32_t>(x);
    req.nYpoint = static_cast<uint32_t>(y);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::SetMeetingSpeak(int seqNo, const CMeetingBaseInfo &meeting, int forAll,
                                  std::list<CUserSpeaker> speakers)
{
    LogMeeting("CKvPlayerSdk::SetMeetingSpeak", meeting);
    CMeetingSpeakSetReq req;
    FillHeld(req, GetUserBaseInfo(), meeting);
    // Each entry has its own speak flag, so one request can allow some users and silence others.
    // An empty list leaves only the setting for all.
    for (const CUserSpeaker &s : speakers) {
        CSpeakerRef ref;
        ref.strUserDomainCode = s.m_strDomainCode.c_str();
        ref.strUserID = s.m_strUserID.c_str();
        ref.nSetSpeak = static_cast<uint32_t>(s.m_nSetSpeak);
        req.listUser.push_back(ref);
    }
    // This field is signed, unlike the flag of each user, so a negative forAll arrives as the same
    // negative number.
    req.nSetSpeakForAll = static_cast<int32_t>(forAll);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::GetMeetingInfo(int seqNo, const CMeetingBaseInfo &meeting, int listMode)
{
    LogMeeting("CKvPlayerSdk::GetMeetingInfo", meeting);
    CGetMeetingInfoReq req;
    // The meeting's domain is called strDomainCode in this request, and no user keys are set, so
    // FillHeld does not fit. DelMeetingInfo builds its keys the same way.
    req.strDomainCode = meeting.m_strDomainCode.c_str();
    req.nMeetingID = static_cast<uint32_t>(meeting.m_nID);
    req.nListMode = static_cast<uint32_t>(listMode);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::DelMeetingInfo(int seqNo, const CMeetingBaseInfo &meeting)
{
    LogMeeting("CKvPlayerSdk::DelMeetingInfo", meeting);
    CDelMeetingInfoReq req;
    req.strDomainCode = meeting.m_strDomainCode.c_str();
    req.nMeetingID = static_cast<uint32_t>(meeting.m_nID);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::ObserverMeetingState(int seqNo, const CMeetingBaseInfo &meeting, int enable)
{
    LogMeeting("CKvPlayerSdk::ObserverMeetingState", meeting);
    // The domain and token are both read from this one copy, so they belong to the same login.
    const CUserBaseInfo user = GetUserBaseInfo();
    CMeetingStateObserverReq req;
    req.strUserTokenID = user.m_strUserTokenID.c_str();
    req.strUserDomainCode = user.m_strUserDomainCode.c_str();
    // Here strDomainCode is the meeting's domain and strUserDomainCode the user's; swapping them
    // would still compile.
    req.strDomainCode = meeting.m_strDomainCode.c_str();
    req.nMeetingID = static_cast<uint32_t>(meeting.m_nID);
    req.nEnable = static_cast<uint32_t>(enable);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::SetPredetermineMeeting(int seqNo, const CMeetingInfo &info, int meetingId, const char *startTime,
                                         int duration, int startNow)
{
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s,MeetingDomain:%s,ID:%d", "CKvPlayerSdk::SetPredetermineMeeting",
            info.m_strMeetingDomainCode.c_str(), meetingId);
    // The keys up to the invited users are those of a start.
    const CStartMeetingReq plan = QVF_MSG::MakeStartMeetingReq(info, kvsdk::Requester(GetUserBaseInfo()));
    // A key added to MakeStartMeetingReq does not reach this request by itself: it needs its own
    // copy line here.
    CSetPredetermineMeetingReq req;
    req.strInitiaterUserDomainCode = plan.strInitiaterUserDomainCode;
    req.strInitiaterUserTokenID = plan.strInitiaterUserTokenID;
    req.strInitiaterUserName = plan.strInitiaterUserName;
    req.strMeetingDomainCode = plan.strMeetingDomainCode;
    req.strMeetingName = plan.strMeetingName;
    req.strMeetingDesc = plan.strMeetingDesc;
    req.strTrunkPara = plan.strTrunkPara;
    req.strMainUserDomainCode = plan.strMainUserDomainCode;
    req.strMainUserID = plan.strMainUserID;
    req.nMeetingMode = plan.nMeetingMode;
    req.nRecord = plan.nRecord;
    req.nInviteStyle = plan.nInviteStyle;
    req.lstMeetingUserInfo = plan.lstMeetingUserInfo;
    // From here on the values come straight from info and the arguments, not from the plan.
    req.nVoiceIntercom = static_cast<uint32_t>(info.m_nVoiceIntercom);
    // The start time is not checked here: text that cannot be read gives a record of zeros and the
    // request is still sent.
    req.dtMeetingStartTime = ParseStartTime(kvsdk::TextArg(startTime));
    // Only a positive ID is written. With 0 or -1 the field keeps the value it was constructed
    // with, so -1 does not go out as 4294967295.
    if (meetingId > 0)
        req.nMeetingID = static_cast<uint32_t>(meetingId);
    req.nMeetingDuration = static_cast<uint32_t>(duration);
    req.nForceInvite = static_cast<uint32_t>(info.m_nForceInvite);
    // Sent beside the start time and independent of it: neither value changes the other here.
    req.nStartImmediately = static_cast<uint32_t>(startNow);
    req.nSynthesise = static_cast<uint32_t>(info.m_nSynthesise);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::SwapMeetingUser(int seqNo, const CMeetingBaseInfo &meeting, const CSimpleUserInfo &userA,
                                  const CSimpleUserInfo &userB)
{
    LogMeeting("CKvPlayerSdk::SwapMeetingUser", meeting);
    CMeetingUserSwapReq req;
    FillHeld(req, GetUserBaseInfo(), meeting);
    // A and B follow the argument order. Both are named by domain and user ID, not by token.
    req.strUserADomainCode = userA.m_strDomainCode.c_str();
    req.strUserAID = userA.m_strUserID.c_str();
    req.strUserBDomainCode = userB.m_strDomainCode.c_str();
    req.strUserBID = userB.m_strUserID.c_str();
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::UserRaiseInMeeting(int seqNo, const CMeetingBaseInfo &meeting)
{
    // The request has no values of its own to fill, so SendHeld does all the work: it logs, adds
    // the user and meeting keys, and returns the result of the send.
    return SendHeld<CMeetingUserRaiseReq>(*this, "CKvPlayerSdk::UserRaiseInMeeting", seqNo, meeting);
}

int CKvPlayerSdk::GetMeetingLayoutInfo(int seqNo, const CMeetingBaseInfo &meeting)
{
    return SendHeld<CGetMeetingLayoutInfoReq>(*this, "CKvPlayerSdk::GetMeetingLayoutInfo", seqNo, meeting);
}

int CKvPlayerSdk::BeginMeetingRecord(int seqNo, const CMeetingBaseInfo &meeting)
{
    // This overload leaves the record type and the fixed users as the request constructs them; the
    // one below sets them.
    return SendHeld<CBeginMeetingRecordReq>(*this, "CKvPlayerSdk::BeginMeetingRecord", seqNo, meeting);
}

int CKvPlayerSdk::BeginMeetingRecord(int seqNo, const CMeetingBaseInfo &meeting, std::list<CMeetingRecFixUser> users,
                                     int recordType)
{
    LogMeeting("CKvPlayerSdk::BeginMeetingRecord", meeting);
    CBeginMeetingRecordReq req;
    FillHeld(req, GetUserBaseInfo(), meeting);
    req.nMeetingType = static_cast<uint32_t>(recordType);
    // An empty list skips the assignment, so lstMeetingFixUser stays exactly as constructed and
    // the request then differs from the short overload's only in nMeetingType.
    if (!users.empty()) {
        // The entries are gathered in a vector first because the field is assigned as a whole, not
        // appended to.
        std::vector<CMeetingFixUserRef> fixed;
        for (const CMeetingRecFixUser &u : users) {
            CMeetingFixUserRef ref;
            ref.strUserDomainCode = u.m_strDomainCode.c_str();
            ref.strUserID = u.m_strUserID.c_str();
            ref.strReName = u.m_strReName.c_str();
            // The sequence is the caller's number, not the position in the list, so the list may
            // come in any order.
            ref.nSequence = static_cast<uint32_t>(u.m_nSequence);
            fixed.push_back(ref);
        }
        req.lstMeetingFixUser = fixed;
    }
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::EndMeetingRecord(int seqNo, const CMeetingBaseInfo &meeting, int recordId)
{
    LogMeeting("CKvPlayerSdk::EndMeetingRecord", meeting);
    CStopMeetingRecordReq req;
    FillHeld(req, GetUserBaseInfo(), meeting);
    // The recording is named by its own ID in addition to the meeting, so the caller has to keep
    // the ID of the recording it wants to end.
    req.nMeetingRecordID = static_cast<uint32_t>(recordId);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::MeetingChangeLayoutType(int seqNo, const CMeetingBaseInfo &meeting)
{
    return SendHeld<CMeetingChangeLayoutTypeReq>(*this, "CKvPlayerSdk::MeetingChangeLayoutType", seqNo, meeting);
}

int CKvPlayerSdk::CancelInviteUserMeetingReq(int seqNo, const CMeetingBaseInfo &meeting, std::list<CSimpleUserInfo> users)
{
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s,CancelInviteUserMeetingReq:%s,ID:%d",
            "CKvPlayerSdk::CancelInviteUserMeetingReq", meeting.m_strDomainCode.c_str(), meeting.m_nID);
    CCancelInviteUserMeetingReq req;
    FillHeld(req, GetUserBaseInfo(), meeting);
    // Only the domain and user ID are needed to withdraw an invitation, so the entries are shorter
    // than those of InviteUserMeeting, which also carry the name and device type.
    for (const CSimpleUserInfo &u : users) {
        CSimpleUserRef ref;
        ref.strUserDomainCode = u.m_strDomainCode.c_str();
        ref.strUserID = u.m_strUserID.c_str();
        req.lstMeetingUserInfo.push_back(ref);
    }
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::SetMeetingKeynoteSpeaker(int seqNo, const char *speakerDomainCode, const char *speakerTokenId,
                                           const CMeetingBaseInfo &meeting)
{
    // The token goes into the log through LogMaskedSecret, while the request below carries it in
    // full. Keep the mask in any new log line that shows a token.
    ORX_LOG_INFO("SetMeetingKeynoteSpeaker, UserDomainCode:%s, UserTokenID:%s", kvsdk::TextArg(speakerDomainCode),
                 LogMaskedSecret(speakerTokenId));
    CSetMeetingKeynoteSpeakerReq req;
    // FillHeld writes the token of the user who asks; the speaker's token and domain go into
    // separate fields, so the two may be different users.
    FillHeld(req, GetUserBaseInfo(), meeting);
    req.strKeynoteSpeakerTokenID = kvsdk::TextArg(speakerTokenId);
    req.strKeynoteSpeakerDomainCode = kvsdk::TextArg(speakerDomainCode);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::SetMeetingShareScreen(int seqNo, const char *sharerDomainCode, const char *sharerTokenId,
                                        const CMeetingBaseInfo &meeting, int mainStreamNum)
{
    ORX_LOG_INFO("SetMeetingShareScreen, UserDomainCode:%s, UserTokenID:%s", kvsdk::TextArg(sharerDomainCode),
                 LogMaskedSecret(sharerTokenId));
    CSetMeetingDesktopSharerReq req;
    FillHeld(req, GetUserBaseInfo(), meeting);
    req.strDesktopSharerTokenID = kvsdk::TextArg(sharerTokenId);
    req.strDesktopSharerDomainCode = kvsdk::TextArg(sharerDomainCode);
    // The stream number goes out as given and is not checked against the sharer.
    req.nDesktopSharerMainStreamNum = static_cast<uint32_t>(mainStreamNum);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::NotifyTurnOnOffCamera(int seqNo, const CMeetingBaseInfo &meeting, const char *destDomainCode,
                                        const char *destTokenId, bool on)
{
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s:status %d", "CKvPlayerSdk::NotifyTurnOnOffCamera", on ? 1 : 0);
    CTurnOnOffCameraReq req;
    FillHeld(req, GetUserBaseInfo(), meeting);
    // The bool is turned into 1 or 0, the same value that the log line shows.
    req.nCameraAuth = on ? 1 : 0;
    req.strDestUserTokenID = kvsdk::TextArg(destTokenId);
    req.strDestUserDomainCode = kvsdk::TextArg(destDomainCode);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::GetMeetingDesktopShareAuth(int seqNo, const char *sharerDomainCode, const char *sharerTokenId,
                                             const CMeetingBaseInfo &meeting)
{
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s:token %s", "CKvPlayerSdk::GetMeetingDesktopShareAuth",
            LogMaskedSecret(sharerTokenId));
    // Uses the same sharer keys as SetMeetingShareScreen but has no stream number.
    CGetMeetingDesktopShareAuthReq req;
    FillHeld(req, GetUserBaseInfo(), meeting);
    req.strDesktopSharerTokenID = kvsdk::TextArg(sharerTokenId);
    req.strDesktopSharerDomainCode = kvsdk::TextArg(sharerDomainCode);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::LockMeeting(int seqNo, const CMeetingBaseInfo &meeting, int lock)
{
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s:lock %d", "CKvPlayerSdk::LockMeeting", lock);
    CLockMeetingReq req;
    FillHeld(req, GetUserBaseInfo(), meeting);
    // The caller's number is passed on whole; it is not reduced to 0 or 1 as the camera switch is.
    req.nLock = static_cast<uint32_t>(lock);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

void CKvPlayerSdk::SendMeetingKeepAlive()
{
    // Read once into a local, so both comparisons see the same type even if another thread changes
    // it in between.
    const int op = m_eOperationType.load();
    if (op != SDK_OPERATION_START_MEETING && op != SDK_OPERATION_JOIN_MEETING)
        return;
    CMeetingKeepAliveReq req;
    {
        // The held meeting and the user's keys are read under one lock, so the domain and ID
        // cannot come from two different meetings as long as writers hold m_mutex too.
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_nJoinedMeetingId == -1)
            return; // a start whose reply has not named its meeting yet
        // Records which meeting this keep-alive names, apart from the held one, which a quit or a
        // new join can change before the answer arrives. Both parts are copied together with those
        // put into the request.
        m_strKeepAliveMeetingDomain = m_strJoinedMeetingDomain;
        m_nKeepAliveMeetingId = m_nJoinedMeetingId;
        req.strMeetingDomainCode = m_strJoinedMeetingDomain.c_str();
        req.nMeetingID = static_cast<uint32_t>(m_nJoinedMeetingId);
        req.strUserTokenID = m_userInfo.m_strUserTokenID.c_str();
        req.strUserDomainCode = m_userInfo.m_strUserDomainCode.c_str();
    }
    // Sent after the lock is released, so a slow send does not hold up other users of m_mutex. No
    // caller supplied a number, so a fresh one is taken. The result is dropped: a failed send is
    // not repeated here.
    kvsdk::SendServerRequest(*this, GetSeqNo(), req);
}
