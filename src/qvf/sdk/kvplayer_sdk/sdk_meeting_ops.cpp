// The meeting operations.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

int CKvPlayerSdk::StartMeeting(int, const CMeetingInfo &) { return -1; }
int CKvPlayerSdk::JoinMeeting(int, const CJoinMeetingInfo &) { return -1; }
int CKvPlayerSdk::InviteUserMeeting(int, const CMeetingBaseInfo &, std::list<CMeetingUserInfo>) { return -1; }
int CKvPlayerSdk::KickMeetingUser(int, const CMeetingBaseInfo &, const CSimpleUserInfo &) { return -1; }
int CKvPlayerSdk::QuitMeeting(int, const CMeetingBaseInfo &) { return -1; }
int CKvPlayerSdk::StopMeeting(int, const CMeetingBaseInfo &) { return -1; }
int CKvPlayerSdk::ZoomMeetingPic(int, const CMeetingBaseInfo &, const char *, int, int) { return -1; }
int CKvPlayerSdk::SwapMeetingPic(int, const CMeetingBaseInfo &, const char *, int, int, int, int) { return -1; }
int CKvPlayerSdk::MeetingPushOne(int, const CMeetingBaseInfo &, const char *, int, int) { return -1; }
int CKvPlayerSdk::SetMeetingSpeak(int, const CMeetingBaseInfo &, int, std::list<CUserSpeaker>) { return -1; }
int CKvPlayerSdk::GetMeetingInfo(int, const CMeetingBaseInfo &, int) { return -1; }
int CKvPlayerSdk::DelMeetingInfo(int, const CMeetingBaseInfo &) { return -1; }
int CKvPlayerSdk::ObserverMeetingState(int, const CMeetingBaseInfo &, int) { return -1; }
int CKvPlayerSdk::SetPredetermineMeeting(int, const CMeetingInfo &, int, const char *, int, int) { return -1; }
int CKvPlayerSdk::SwapMeetingUser(int, const CMeetingBaseInfo &, const CSimpleUserInfo &, const CSimpleUserInfo &) { return -1; }
int CKvPlayerSdk::UserRaiseInMeeting(int, const CMeetingBaseInfo &) { return -1; }
int CKvPlayerSdk::GetMeetingLayoutInfo(int, const CMeetingBaseInfo &) { return -1; }
int CKvPlayerSdk::BeginMeetingRecord(int, const CMeetingBaseInfo &) { return -1; }
int CKvPlayerSdk::BeginMeetingRecord(int, const CMeetingBaseInfo &, std::list<CMeetingRecFixUser>, int) { return -1; }
int CKvPlayerSdk::EndMeetingRecord(int, const CMeetingBaseInfo &, int) { return -1; }
int CKvPlayerSdk::MeetingChangeLayoutType(int, const CMeetingBaseInfo &) { return -1; }
int CKvPlayerSdk::CancelInviteUserMeetingReq(int, const CMeetingBaseInfo &, std::list<CSimpleUserInfo>) { return -1; }
int CKvPlayerSdk::SetMeetingKeynoteSpeaker(int, const char *, const char *, const CMeetingBaseInfo &) { return -1; }
int CKvPlayerSdk::SetMeetingShareScreen(int, const char *, const char *, const CMeetingBaseInfo &, int) { return -1; }
int CKvPlayerSdk::NotifyTurnOnOffCamera(int, const CMeetingBaseInfo &, const char *, const char *, bool) { return -1; }
int CKvPlayerSdk::GetMeetingDesktopShareAuth(int, const char *, const char *, const CMeetingBaseInfo &) { return -1; }
int CKvPlayerSdk::LockMeeting(int, const CMeetingBaseInfo &, int) { return -1; }
