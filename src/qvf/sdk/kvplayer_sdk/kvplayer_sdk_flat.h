/* The SDK's flat C face, for a host that can call only plain exported functions (a managed
 * host, a C program). Each function gets the SDK with CKvPlayerSdk::instance() (the first call
 * boots the node), converts its flat arguments into the SDK's classes and calls the operation
 * of the same name, returning its result unchanged.
 *
 * Names: the operation's name with a leading underscore, as the Windows build exported them
 * (_QuitMeeting there was _QuitMeeting@12: the "@N" of the standard-call decoration is not a
 * part of an ELF name, so it is dropped). x86-64 Linux has one calling convention; C linkage
 * and the platform's convention are used. _ZoomMeetingPic keeps its name although demanglers
 * read the "_Z" as the start of a C++ name (c++filt shows an operator): hosts bind it by name.
 *
 * Words: int is a 32-bit int; a text is a NUL-terminated UTF-8 text (inside a structure a null
 * pointer reads as an empty text; as a plain argument it must not be null); a window handle is
 * pointer-wide. A bool argument is an int whose low byte counts; a bool result is one byte.
 * A list is a pointer to its first element and a count; a count of 0 or less is an empty list.
 *
 * The callback: message type, sequence number, the JSON text (valid during the call) and the
 * user pointer given with it; called on the SDK task's thread. _SetCBFunc replaces it (a null
 * callback: replies are only logged).
 *
 * The structures are those of qvf/message/qvf_sdk_flat_types.h, for C and C++ alike. */
#ifndef QVF_SDK_KVPLAYER_SDK_KVPLAYER_SDK_FLAT_H_
#define QVF_SDK_KVPLAYER_SDK_KVPLAYER_SDK_FLAT_H_

#ifdef __cplusplus
#include "qvf/message/qvf_sdk_flat.h"
#define KVP_FLAT_API extern "C" __attribute__((visibility("default")))
#else
#include <stdbool.h>
#include <stdint.h>
#define KVP_FLAT_API __attribute__((visibility("default")))
#include "qvf/message/qvf_sdk_flat_types.h"
#endif

/* The record identity (domain code, record id) and the trunk speech's (domain code, channel
 * id, flag) have the forms of their siblings. */
typedef struct SMeetingBaseInfo SRecordInfo;
typedef struct SJoinTalkBackInfo SStartTrunkChannelSpeakInfo;

typedef void (*PFN_KVSDK_FLAT_CALLBACK)(int msgType, int seqNo, const char *json, void *user);

/* Session, callback and play. */
KVP_FLAT_API void _Reset(void);
KVP_FLAT_API void _SetCBFunc(PFN_KVSDK_FLAT_CALLBACK callback, void *user);
KVP_FLAT_API int _GetSeqNo(void);
KVP_FLAT_API int _GetCurrentServiceType(void);
KVP_FLAT_API int _GetPlaySession(void);
KVP_FLAT_API bool _StartPlayMedia(SPlayParams params);
KVP_FLAT_API int _StopPlayBySessionID(int session);
KVP_FLAT_API int _StopAllPlay(void);
KVP_FLAT_API bool _SetPlayDebugFlag(int session, int flag1, int flag2, int flag3);
KVP_FLAT_API bool _SnapShot(int session, const char *path);
KVP_FLAT_API bool _GetMediaInfo(int session);
KVP_FLAT_API bool _SetVideoRotate(int session);
/* True when the property was sent or queued. */
KVP_FLAT_API bool _SetPlayProperty(int property, int session, int value, int parameter);
KVP_FLAT_API void _SetGlobalAudioStat(int state);
KVP_FLAT_API void _GetRecordInfo(int seqNo, const SRecordInfo *records, int count);
KVP_FLAT_API int _StartMultiPlayback(const SPlayBackPara *items, int count);
KVP_FLAT_API int _SetMultiPlaybackTime(int seconds);
KVP_FLAT_API int _PauseMultiPlayback(int pause);
KVP_FLAT_API int _SetMultiPlaybackMute(int mute);
KVP_FLAT_API int _SetMultiPlaybackSpeed(int speed);
KVP_FLAT_API int _StopMultiPlayback(void);
KVP_FLAT_API int _GetRecordFileDuration(const char *path);
KVP_FLAT_API bool _PlayWaveFile(const char *path, int async, int loop);
KVP_FLAT_API int _FixRecordFile(const char *path);

/* Capture and devices; the capture operations that take a capture id address capture 1. */
KVP_FLAT_API bool _IsCaptureStarted(void);
/* The 47 words, the OSD text template and the first text of the server group. */
KVP_FLAT_API int _StartCapture(SCapParameters params, const char *osd, const char *text);
KVP_FLAT_API bool _StopCapture(void);
KVP_FLAT_API bool _ChangeCameraDeviceID(int cameraId);
KVP_FLAT_API bool _SwitchMicID(int micId);
KVP_FLAT_API bool _ChangeCapturePara(int width, int height, int frameRate, int bitRate);
KVP_FLAT_API bool _SetCaptureProperty(int property, int value, int parameter);
KVP_FLAT_API bool _IsCaptureVideoStarted(void);
KVP_FLAT_API bool _SetCapPublishAddr(const char *addr, int port, const char *natAddr, int natPort);
KVP_FLAT_API bool _CaptureSnapShot(const char *path);
KVP_FLAT_API bool _SetMyCaptureName(const char *name, const char *info);
KVP_FLAT_API bool _ResetCaptureOsd(const char *osd);
KVP_FLAT_API bool _SetCapturePreviewObject(intptr_t window);
KVP_FLAT_API bool _StartSearchLanCaptureDevice(void);
KVP_FLAT_API bool _StopSearchLanCaptureDevice(void);
KVP_FLAT_API bool _RegistUIToBroadcastServer(void);
/* The device list as JSON text through *list (when list is not null); the text stays valid
 * until the same thread calls the same function again. 0. */
KVP_FLAT_API int _GetCameraList(const char **list);
KVP_FLAT_API int _GetMicList(const char **list);
/* Fills *params with the preset of the source type and quality level: 0, or -1 for a null
 * pointer. */
KVP_FLAT_API int _GetDefaultCaptureParams(int sourceType, int level, SCapParameters *params);
KVP_FLAT_API int _GetCurrentCaptureMediaFlag(void);
KVP_FLAT_API int _GetCapturePublish(void);
KVP_FLAT_API int _GetFRBlackList(int sessionId, const char *groupCode, const char *path);
KVP_FLAT_API int _EnableCaptureFaceDectect(int enable, int unused, const char *text1, const char *text2);
KVP_FLAT_API int _SetTalkBackCapturePara(SCapParameters params);
KVP_FLAT_API int _SetMeetingCapturePara(SCapParameters params);

/* Server messaging, login and users. */
KVP_FLAT_API bool _SendCommonUDPMsg(const char *address, unsigned int type, unsigned int seqNo, const char *content);
KVP_FLAT_API int _SendNetworkMessage(int msgType, int seqNo, const char *json);
KVP_FLAT_API int _SendNetworkMessageWithNoReply(int msgType, int seqNo, const char *json);
KVP_FLAT_API int _SendDataToMutilUser(int seqNo, const char *text, int important, const SSimpleUserInfo *users,
                                      int count);
KVP_FLAT_API int _Regist(int seqNo, const char *userId, const char *userName, const char *serverIp, int serverPort,
                         int devType, int priority);
KVP_FLAT_API int _UnRegist(int seqNo);
KVP_FLAT_API int _KickoutUser(int seqNo, const char *kickUserTokenId, const char *kickReason);
KVP_FLAT_API int _SetUserFriend(int seqNo, const SSimpleUserInfo *friends, int count);
KVP_FLAT_API int _SetUserUseIPC(int seqNo, const char *serviceAddress, int isUse);
KVP_FLAT_API int _GetIPCInfo(char *buffer);

/* Trunk channels: a channel is named by its domain code and id. */
KVP_FLAT_API int _DelTrunkChannel(int seqNo, const char *domainCode, int channelId);
KVP_FLAT_API int _GetTrunkChannelInfo(int seqNo, const char *domainCode, int channelId);
KVP_FLAT_API int _LeaveTrunkChannel(int seqNo, const char *domainCode, int channelId);
KVP_FLAT_API int _JoinTrunkChannel(int seqNo, const char *domainCode, int channelId, int priority);
KVP_FLAT_API int _ControlTrunkChannelRecord(int seqNo, const char *domainCode, int channelId, int recordStatus);
KVP_FLAT_API int _ObserverTrunkChannel(int seqNo, const char *domainCode, int channelId, int enable);
KVP_FLAT_API int _KickoutTrunkChannel(int seqNo, const char *domainCode, int channelId, const SSimpleUserInfo *users,
                                      int count);
KVP_FLAT_API int _InviteUserTrunkChannel(int seqNo, const char *domainCode, int channelId,
                                         const STrunkChannelUserInfo *users, int count);

/* The channel directory, channel making and speaking. The members of a new channel come as an
 * array like every other list (the Windows build took the SDK's own list object here, which a
 * flat host cannot make). */
KVP_FLAT_API int _AddTrunkChannelUser(int seqNo, STrunkChannelUserInfo user);
KVP_FLAT_API int _ModifyTrunkChannelUser(int seqNo, STrunkChannelUserInfo user);
KVP_FLAT_API int _DelTrunkChannelUser(int seqNo, const SSimpleUserInfo *users, int count);
KVP_FLAT_API int _CreateTrunkChannel(int seqNo, STrunkChannelInfo channel, const STrunkChannelUserInfo *users,
                                     int count);
KVP_FLAT_API int _ModifyTrunkChannel(int seqNo, STrunkChannelInfo channel);
KVP_FLAT_API int _QueryTrunkChannelList(int seqNo, SQueryTrunkChannelInfo query);
KVP_FLAT_API int _StartTrunkChannelSpeak(int seqNo, SStartTrunkChannelSpeakInfo info, SCapParameters params);
KVP_FLAT_API int _StopTrunkChannelSpeak(int seqNo, const char *domainCode, int channelId);

/* Talk-backs: a talk-back is named by its domain code and id. */
KVP_FLAT_API int _StartTalking(int seqNo, STalkParams params, const SToUserInfo *users, int count);
KVP_FLAT_API int _QuitTalking(int seqNo, const char *domainCode, int talkbackId);
KVP_FLAT_API int _GetTalkbackInfo(int seqNo, const char *domainCode, int talkbackId);
KVP_FLAT_API int _DelTalkbackInfo(int seqNo, const char *domainCode, int talkbackId);
KVP_FLAT_API int _GetTalkBackRecord(int seqNo, const char *domainCode, int talkbackId);
KVP_FLAT_API int _JudgeJoinTalking(int seqNo, SJoinTalkBackInfo info, int isAgree, int voiceIntercom);
KVP_FLAT_API int _InviteUserTalkBack(int seqNo, const char *domainCode, int talkbackId, const SToUserInfo *users,
                                     int count);
KVP_FLAT_API int _KickTalkbackUser(int seqNo, const char *domainCode, int talkbackId, const char *userDomainCode,
                                   const char *userId);
KVP_FLAT_API int _SetTalkBackListen(int seqNo, const char *domainCode, int talkbackId, int enable);
KVP_FLAT_API int _SetTalkBackSpeakPTT(int seqNo, const char *domainCode, int talkbackId, int value);
KVP_FLAT_API int _SetTalkBackSpeak(int seqNo, const char *domainCode, int talkbackId, const SUserSpeaker *speakers,
                                   int count);

/* Meetings: a meeting is named by its domain code and id; the users of a meeting to start or
 * book come as an array. */
KVP_FLAT_API int _StartMeeting(int seqNo, SMeetingInfo info, const SMeetingUserInfo *users, int count);
KVP_FLAT_API int _JoinMeeting(int seqNo, SJoinMeetingInfo join);
KVP_FLAT_API int _InviteUserMeeting(int seqNo, const char *domainCode, int meetingId, const SMeetingUserInfo *users,
                                    int count);
KVP_FLAT_API int _KickMeetingUser(int seqNo, const char *domainCode, int meetingId, const char *userDomainCode,
                                  const char *userId);
KVP_FLAT_API int _QuitMeeting(int seqNo, const char *domainCode, int meetingId);
KVP_FLAT_API int _StopMeeting(int seqNo, const char *domainCode, int meetingId);
KVP_FLAT_API int _DelMeetingInfo(int seqNo, const char *domainCode, int meetingId);
KVP_FLAT_API int _UserRaiseInMeeting(int seqNo, const char *domainCode, int meetingId);
KVP_FLAT_API int _GetMeetingLayoutInfo(int seqNo, const char *domainCode, int meetingId);
KVP_FLAT_API int _MeetingChangeLayoutType(int seqNo, const char *domainCode, int meetingId);
/* The form without a list of fixed users. */
KVP_FLAT_API int _BeginMeetingRecord(int seqNo, const char *domainCode, int meetingId);
KVP_FLAT_API int _ZoomMeetingPic(int seqNo, const char *domainCode, int meetingId, const char *url, int x, int y);
KVP_FLAT_API int _MeetingPushOne(int seqNo, const char *domainCode, int meetingId, const char *url, int x, int y);
KVP_FLAT_API int _SwapMeetingPic(int seqNo, const char *domainCode, int meetingId, const char *url, int startX,
                                 int startY, int endX, int endY);
KVP_FLAT_API int _SetMeetingSpeak(int seqNo, const char *domainCode, int meetingId, int forAll,
                                  const SUserSpeaker *speakers, int count);
KVP_FLAT_API int _GetMeetingInfo(int seqNo, const char *domainCode, int meetingId, int listMode);
KVP_FLAT_API int _ObserverMeetingState(int seqNo, const char *domainCode, int meetingId, int enable);
KVP_FLAT_API int _SetPredetermineMeeting(int seqNo, SMeetingInfo info, int meetingId, const char *startTime,
                                         int duration, const SMeetingUserInfo *users, int count, int startNow);
KVP_FLAT_API int _SwapMeetingUser(int seqNo, const char *domainCode, int meetingId, const char *userADomainCode,
                                  const char *userAId, const char *userBDomainCode, const char *userBId);
KVP_FLAT_API int _CancelInviteUserMeetingReq(int seqNo, const char *domainCode, int meetingId,
                                             const SSimpleUserInfo *users, int count);
KVP_FLAT_API int _SetMeetingKeynoteSpeaker(int seqNo, const char *speakerDomainCode, const char *speakerTokenId,
                                           const char *domainCode, int meetingId);

#endif /* QVF_SDK_KVPLAYER_SDK_KVPLAYER_SDK_FLAT_H_ */
