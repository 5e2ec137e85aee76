// The talk-back operations.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

int CKvPlayerSdk::StartTalking(int, CTalkParams) { return -1; }
int CKvPlayerSdk::JudgeJoinTalking(int, const CJoinTalkBackInfo &, int, int) { return -1; }
int CKvPlayerSdk::QuitTalking(int, const CTalkBackInfo &) { return -1; }
int CKvPlayerSdk::InviteUserTalkBack(int, const CTalkBackInfo &, std::list<CToUserInfo>) { return -1; }
int CKvPlayerSdk::KickTalkbackUser(int, const CTalkBackInfo &, const char *, const char *) { return -1; }
int CKvPlayerSdk::GetTalkbackInfo(int, const CTalkBackInfo &) { return -1; }
int CKvPlayerSdk::DelTalkbackInfo(int, const CTalkBackInfo &) { return -1; }
int CKvPlayerSdk::GetTalkBackRecord(int, const CTalkBackInfo &) { return -1; }
int CKvPlayerSdk::SetTalkBackListen(int, const CTalkBackInfo &, int) { return -1; }
int CKvPlayerSdk::SetTalkBackSpeak(int, const CTalkBackInfo &, std::list<CUserSpeaker>) { return -1; }
int CKvPlayerSdk::SetTalkBackSpeakPTT(int, const CTalkBackInfo &, int) { return -1; }
