// The flat C face: each export converts its flat arguments with the catalogue's conversions
// (qvf_sdk_flat.h) and forwards to the singleton. It keeps only the host's callback.
//
// Threads: exports run on the host's threads; the adapter runs on the SDK task's thread. The
// host callback is swapped atomically, so a _SetCBFunc that runs while the SDK calls back
// gives that reply to the old callback or the new one, never to a torn pointer.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk_flat.h"

#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <atomic>
#include <cstring>
#include <string>

using namespace QVF_MSG;

namespace {

// One slot for the whole process, null until _SetCBFunc stores a function. Only the function is
// kept here: the user pointer is handed to the SDK and comes back as the last argument of
// FlatAdapter.
std::atomic<PFN_KVSDK_FLAT_CALLBACK> g_hostCallback{nullptr};

// Can give null, so each caller tests the pointer before using it, either by hand or through
// KVP_FLAT_FORWARD.
CKvPlayerSdk *Sdk() { return CKvPlayerSdk::instance(); }

// A bool word: its low byte counts.
bool LowByte(int word) { return (word & 0xFF) != 0; }

// Gives a pointer into path itself, with no copy, so it lives as long as its argument; path must
// not be null. "a/b/c.cpp" gives "c.cpp", and a path without a slash comes back whole. The log
// lines pass it __FILE__, which is a literal and stays valid.
const char *BaseName(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The SDK's callback: one run-log line (never the JSON text: it may carry a user's token),
// then the host's function when there is one.
void FlatAdapter(long msgType, long seqNo, char *json, void *user)
{
    // The SDK is needed only for logging, so a null one skips the line but not the host's call
    // below. A null json is logged with length 0, because strlen must not see a null pointer.
    if (CKvPlayerSdk *sdk = Sdk())
        sdk->QvfLog(1, 1, "%s,%d: CALLBACK:msgtype=%ld, nseqno=%ld, length=%zu, puser=%p", BaseName(__FILE__), __LINE__,
                    msgType, seqNo, json ? std::strlen(json) : 0, user);
    // The pointer is loaded once into a local, so the null test and the call use the same value; a
    // second load could meet a null stored in between by _SetCBFunc. Type and sequence number are
    // narrowed from long (64 bits on x86-64 Linux) to int, so only values within 32 bits arrive
    // intact. The host is handed a text even when json is null.
    if (PFN_KVSDK_FLAT_CALLBACK host = g_hostCallback.load())
        host(static_cast<int>(msgType), static_cast<int>(seqNo), json ? json : "", user);
}

// The braces build a temporary flat identity, domain code first and id second, and the catalogue's
// conversion turns it into the SDK's class. The result is a temporary of the calling expression,
// so it lives until the forwarded operation has returned.
CTrunkChannelBaseInfo Channel(const char *domain, int id) { return ToTrunkChannelBaseInfo({domain, id}); }
CTalkBackInfo TalkBack(const char *domain, int id) { return ToTalkBackInfo({domain, id}); }
CMeetingBaseInfo Meeting(const char *domain, int id) { return ToMeetingBaseInfo({domain, id}); }
// Unlike the three helpers above, the id here is a text. Both parameters therefore have the same
// type, and swapping them would still compile: the domain code goes first.
CSimpleUserInfo User(const char *domain, const char *id) { return ToSimpleUserInfo({domain, id}); }

// The capture the operations without a capture id address.
const int kCapture = 1;

} // namespace

// ---------------------------------------------------------------- session, callback and play

KVP_FLAT_API void _Reset(void)
{
    // With a null SDK nothing happens, and the void result gives the host no sign of it.
    if (CKvPlayerSdk *sdk = Sdk())
        sdk->Reset();
}

KVP_FLAT_API void _SetCBFunc(PFN_KVSDK_FLAT_CALLBACK callback, void *user)
{
    // The host's function is stored before the adapter is registered, so a callback that comes as
    // soon as SetCBFunc takes effect already finds it. In the other order such a callback could
    // reach the previous function, or none, with the new user pointer.
    g_hostCallback.store(callback);
    // FlatAdapter is registered even when callback is null; that keeps the log line of each reply
    // while the host hears nothing. The host's function never goes to the SDK directly, since its
    // parameters are int where the SDK's callback has long.
    if (CKvPlayerSdk *sdk = Sdk())
        sdk->SetCBFunc(&FlatAdapter, user);
}

// A null SDK (its node did not boot) answers as a refused operation: -1, false or nothing.
#define KVP_FLAT_FORWARD(fail, call)                                                                                   \
    do {                                                                                                               \
        CKvPlayerSdk *sdk = Sdk();                                                                                     \
        return sdk ? (call) : (fail);                                                                                  \
    } while (0)

// In this and the following bodies, sdk is the local variable that the macro declares. The call
// argument is evaluated only when that pointer is not null, so the argument conversions written
// inside it are skipped too. The macro does the returning, and both of its values must fit one
// result type.
KVP_FLAT_API int _GetSeqNo(void) { KVP_FLAT_FORWARD(-1, sdk->GetSeqNo()); }
// A null SDK gives 0 here, not -1. The cast makes both branches of the macro's conditional an int.
KVP_FLAT_API int _GetCurrentServiceType(void) { KVP_FLAT_FORWARD(0, static_cast<int>(sdk->GetCurrentServiceType())); }
KVP_FLAT_API int _GetPlaySession(void) { KVP_FLAT_FORWARD(-1, sdk->GetPlaySession()); }

// Written out instead of using the macro, because a log line and a named converted object are
// needed between the null test and the call.
KVP_FLAT_API bool _StartPlayMedia(SPlayParams params)
{
    CKvPlayerSdk *sdk = Sdk();
    if (!sdk)
        return false;
    sdk->QvfLog(1, 1, ", %s,%d: StartPlayMedia!!!!!!!!!!!!!!!!!!!", BaseName(__FILE__), __LINE__);
    // The SDK takes the parameters by pointer, so the converted object needs a name and a lifetime
    // that covers the call. It ends when this function returns.
    const CPlayParams play = ToPlayParams(params);
    return sdk->StartPlayMedia(&play);
}

// The answer for a null SDK is 1 here and in _StopAllPlay, unlike the -1 or 0 of the neighbouring
// int exports.
KVP_FLAT_API int _StopPlayBySessionID(int session) { KVP_FLAT_FORWARD(1, sdk->StopPlayBySessionID(session)); }
// Session -1 addresses all plays, so this is the same request as _StopPlayBySessionID(-1). A host
// that passes on a -1 it got from _GetPlaySession therefore stops everything.
KVP_FLAT_API int _StopAllPlay(void) { KVP_FLAT_FORWARD(1, sdk->StopPlayBySessionID(-1)); }
KVP_FLAT_API bool _SetPlayDebugFlag(int session, int flag1, int flag2, int flag3)
{
    KVP_FLAT_FORWARD(false, sdk->SetPlayDebugFlag(session, flag1, flag2, flag3));
}
KVP_FLAT_API bool _SnapShot(int session, const char *path) { KVP_FLAT_FORWARD(false, sdk->SnapShot(session, path)); }
KVP_FLAT_API bool _GetMediaInfo(int session) { KVP_FLAT_FORWARD(false, sdk->GetMediaInfo(session)); }
KVP_FLAT_API bool _SetVideoRotate(int session) { KVP_FLAT_FORWARD(false, sdk->SetVideoRotate(session)); }
// The SDK answers 0 when the property was sent or queued.
KVP_FLAT_API bool _SetPlayProperty(int property, int session, int value, int parameter)
{
    // The comparison turns the SDK's status around: 0 becomes true, and another value, such as -1,
    // becomes false. The status itself does not reach the host.
    KVP_FLAT_FORWARD(false, sdk->SetPlayProperty(property, session, value, parameter) == 0);
}

KVP_FLAT_API void _SetGlobalAudioStat(int state)
{
    if (CKvPlayerSdk *sdk = Sdk())
        sdk->SetGlobalAudioStat(state);
}

// Nothing is returned, so the host cannot tell from this call whether the request was taken.
KVP_FLAT_API void _GetRecordInfo(int seqNo, const SRecordInfo *records, int count)
{
    // SRecordInfo is only another name for SMeetingBaseInfo, so the flat type does not say which
    // class is wanted. The converter named in ToList and the class in its angle brackets make that
    // choice and must agree.
    if (CKvPlayerSdk *sdk = Sdk())
        sdk->GetRecordInfo(seqNo, ToList<CRecordInfo>(records, count, ToRecordInfo));
}

KVP_FLAT_API int _StartMultiPlayback(const SPlayBackPara *items, int count)
{
    // The array is converted into a list before the operation runs, one CPlayBackPara for each of
    // the count elements, in a temporary that lasts until the call returns.
    KVP_FLAT_FORWARD(-1, sdk->StartMultiPlayback(ToList<CPlayBackPara>(items, count, ToPlayBackPara)));
}
// This and the next four exports take no session or item: they address the multi-playback as a
// whole. A null SDK answers 0 in them, while _StartMultiPlayback answers -1.
KVP_FLAT_API int _SetMultiPlaybackTime(int seconds) { KVP_FLAT_FORWARD(0, sdk->SetMultiPlaybackTime(seconds)); }
KVP_FLAT_API int _PauseMultiPlayback(int pause) { KVP_FLAT_FORWARD(0, sdk->PauseMultiPlayback(pause)); }
KVP_FLAT_API int _SetMultiPlaybackMute(int mute) { KVP_FLAT_FORWARD(0, sdk->SetMultiPlaybackMute(mute)); }
KVP_FLAT_API int _SetMultiPlaybackSpeed(int speed) { KVP_FLAT_FORWARD(0, sdk->SetMultiPlaybackSpeed(speed)); }
KVP_FLAT_API int _StopMultiPlayback(void) { KVP_FLAT_FORWARD(0, sdk->StopMultiPlayback()); }
KVP_FLAT_API int _GetRecordFileDuration(const char *path)
{
    // The cast brings the SDK's result to the int of the flat face. A null SDK gives 0, the same
    // value as a duration of zero.
    KVP_FLAT_FORWARD(0, static_cast<int>(sdk->GetRecordFileDuration(path)));
}
KVP_FLAT_API bool _PlayWaveFile(const char *path, int async, int loop)
{
    // Only the low byte of each word is read, so 1 and 257 (0x101) both mean true, while 256
    // (0x100) means false. A host that fills just one byte of the argument is thus read correctly
    // whatever the upper bytes hold.
    KVP_FLAT_FORWARD(false, sdk->PlayWaveFile(path, LowByte(async), LowByte(loop)));
}
KVP_FLAT_API int _FixRecordFile(const char *path) { KVP_FLAT_FORWARD(-1, sdk->FixRecordFile(path)); }

// ---------------------------------------------------------------- capture and devices

KVP_FLAT_API bool _IsCaptureStarted(void) { KVP_FLAT_FORWARD(false, sdk->IsCaptureStarted(-1)); }

// The parameter structure comes by value, so a host must declare it with exactly the layout and
// size of the C header. Its two texts are separate arguments and are put into the converted object
// here.
KVP_FLAT_API int _StartCapture(SCapParameters params, const char *osd, const char *text)
{
    CKvPlayerSdk *sdk = Sdk();
    if (!sdk)
        return -1;
    // The conversion comes first because it produces the whole object; the two texts are then set
    // over what it gave. The object is not const for that reason.
    CCapParameters cap = ToCapParameters(params);
    // Both texts may be null in this export and then count as empty. They go to different levels:
    // the OSD text into the nested settings, the other into the parameters themselves.
    cap.m_settings.m_strOsdText = osd ? osd : "";
    cap.m_strText = text ? text : "";
    // The second argument is fixed at 0, and the flat signature gives the host no way to choose
    // another.
    return sdk->StartCaptureIFDispatch(cap, 0);
}

KVP_FLAT_API bool _StopCapture(void) { KVP_FLAT_FORWARD(false, sdk->StopCapture(-1)); }
// The capture id is the last argument of the SDK's operation, after the host's own values. Both
// are ints here, so swapping them would compile and address the wrong capture.
KVP_FLAT_API bool _ChangeCameraDeviceID(int cameraId) { KVP_FLAT_FORWARD(false, sdk->ChangeCameraDeviceID(cameraId, kCapture)); }
KVP_FLAT_API bool _SwitchMicID(int micId) { KVP_FLAT_FORWARD(false, sdk->SwitchMicID(micId)); }
KVP_FLAT_API bool _ChangeCapturePara(int width, int height, int frameRate, int bitRate)
{
    KVP_FLAT_FORWARD(false, sdk->ChangeCapturePara(width, height, frameRate, bitRate, kCapture));
}
KVP_FLAT_API bool _SetCaptureProperty(int property, int value, int parameter)
{
    KVP_FLAT_FORWARD(false, sdk->SetCaptureProperty(property, value, parameter, kCapture));
}
KVP_FLAT_API bool _IsCaptureVideoStarted(void) { KVP_FLAT_FORWARD(false, sdk->IsCaptureVideoStarted()); }
KVP_FLAT_API bool _SetCapPublishAddr(const char *addr, int port, const char *natAddr, int natPort)
{
    KVP_FLAT_FORWARD(false, sdk->SetCapPublishAddr(addr, port, natAddr, natPort));
}
KVP_FLAT_API bool _CaptureSnapShot(const char *path) { KVP_FLAT_FORWARD(false, sdk->CaptureSnapShot(path, kCapture)); }
KVP_FLAT_API bool _SetMyCaptureName(const char *name, const char *info)
{
    KVP_FLAT_FORWARD(false, sdk->SetMyCaptureName(name, info));
}
KVP_FLAT_API bool _ResetCaptureOsd(const char *osd) { KVP_FLAT_FORWARD(false, sdk->ResetCaptureOsd(osd, kCapture)); }
KVP_FLAT_API bool _SetCapturePreviewObject(intptr_t window)
{
    // The integer is only reinterpreted as a pointer; nothing here looks at the window. The
    // parameter is intptr_t because an int would drop the upper 32 bits of a 64-bit handle.
    KVP_FLAT_FORWARD(false, sdk->SetCapturePreviewObject(reinterpret_cast<void *>(window), kCapture));
}
KVP_FLAT_API bool _StartSearchLanCaptureDevice(void) { KVP_FLAT_FORWARD(false, sdk->StartSearchLanCaptureDevice()); }
KVP_FLAT_API bool _StopSearchLanCaptureDevice(void) { KVP_FLAT_FORWARD(false, sdk->StopSearchLanCaptureDevice()); }
KVP_FLAT_API bool _RegistUIToBroadcastServer(void) { KVP_FLAT_FORWARD(false, sdk->RegistUIToBroadcastServer()); }

// The list texts are the calling thread's, kept until its next call of the same export.
KVP_FLAT_API int _GetCameraList(const char **list)
{
    // The string must outlive the call, since the host gets a pointer into it. Being per thread,
    // it cannot be overwritten by another thread asking for the list at the same time; it is
    // destroyed when its thread ends, so a host that keeps the text longer must copy it.
    thread_local std::string text;
    CKvPlayerSdk *sdk = Sdk();
    // The text is replaced on each call, even when list is null, so a pointer from the thread's
    // earlier call must not be used after this one.
    text = sdk ? sdk->GetCameraList() : std::string();
    if (list)
        *list = text.c_str();
    // The result is 0 even with a null SDK, in which case the text is empty. A host has to look at
    // the text, not at the result, to know whether it got a list.
    return 0;
}

KVP_FLAT_API int _GetMicList(const char **list)
{
    // A separate string from the one in _GetCameraList, so a host can hold the camera text and the
    // microphone text of one thread together.
    thread_local std::string text;
    CKvPlayerSdk *sdk = Sdk();
    text = sdk ? sdk->GetMicList() : std::string();
    if (list)
        *list = text.c_str();
    return 0;
}

KVP_FLAT_API int _GetDefaultCaptureParams(int sourceType, int level, SCapParameters *params)
{
    CKvPlayerSdk *sdk = Sdk();
    // A null SDK and a null params give the same -1, and in both cases nothing is written, so the
    // host's structure keeps its former content.
    if (!sdk || !params)
        return -1;
    *params = FromCapParameters(sdk->GetDefaultCaptureParams(sourceType, level));
    return 0;
}

KVP_FLAT_API int _GetCurrentCaptureMediaFlag(void) { KVP_FLAT_FORWARD(0, sdk->GetCurrentCaptureMediaFlag()); }
KVP_FLAT_API int _GetCapturePublish(void) { KVP_FLAT_FORWARD(0, sdk->GetCapturePublish()); }
KVP_FLAT_API int _GetFRBlackList(int sessionId, const char *groupCode, const char *path)
{
    KVP_FLAT_FORWARD(-1, sdk->GetFRBlackList(sessionId, groupCode, path));
}
KVP_FLAT_API int _EnableCaptureFaceDectect(int enable, int unused, const char *text1, const char *text2)
{
    // The word named unused is still forwarded in its place.
    KVP_FLAT_FORWARD(-1, sdk->EnableCaptureFaceDectect(enable, unused, text1, text2));
}
KVP_FLAT_API int _SetTalkBackCapturePara(SCapParameters params)
{
    // Unlike _StartCapture, no separate texts are set: the SDK gets exactly what ToCapParameters
    // makes of the structure. The same holds for _SetMeetingCapturePara.
    KVP_FLAT_FORWARD(-1, sdk->SetTalkBackCapturePara(ToCapParameters(params)));
}
KVP_FLAT_API int _SetMeetingCapturePara(SCapParameters params)
{
    KVP_FLAT_FORWARD(-1, sdk->SetMeetingCapturePara(ToCapParameters(params)));
}

// ---------------------------------------------------------------- server messaging, login, users

KVP_FLAT_API bool _SendCommonUDPMsg(const char *address, unsigned int type, unsigned int seqNo, const char *content)
{
    KVP_FLAT_FORWARD(false, sdk->SendCommonUDPMsg(address, type, seqNo, content));
}
KVP_FLAT_API int _SendNetworkMessage(int msgType, int seqNo, const char *json)
{
    // The cast narrows the SDK's result to the flat int and gives it the same type as the -1 for a
    // null SDK.
    KVP_FLAT_FORWARD(-1, static_cast<int>(sdk->SendNetworkMessage(msgType, seqNo, json)));
}
KVP_FLAT_API int _SendNetworkMessageWithNoReply(int msgType, int seqNo, const char *json)
{
    KVP_FLAT_FORWARD(-1, static_cast<int>(sdk->SendNetworkMessageWithNoReply(msgType, seqNo, json)));
}
KVP_FLAT_API int _SendDataToMutilUser(int seqNo, const char *text, int important, const SSimpleUserInfo *users, int count)
{
    // A single request carries the whole list of receivers; the flat array is turned into it
    // before the call, in the array's order.
    KVP_FLAT_FORWARD(-1, static_cast<int>(sdk->SendDataToMutilUser(
                             seqNo, text, important, ToList<CSimpleUserInfo>(users, count, ToSimpleUserInfo))));
}
KVP_FLAT_API int _Regist(int seqNo, const char *userId, const char *userName, const char *serverIp, int serverPort,
                         int devType, int priority)
{
    KVP_FLAT_FORWARD(-1, sdk->Regist(seqNo, userId, userName, serverIp, serverPort, devType, priority));
}
KVP_FLAT_API int _UnRegist(int seqNo) { KVP_FLAT_FORWARD(-1, sdk->UnRegist(seqNo)); }
KVP_FLAT_API int _KickoutUser(int seqNo, const char *kickUserTokenId, const char *kickReason)
{
    KVP_FLAT_FORWARD(-1, sdk->KickoutUser(seqNo, kickUserTokenId, kickReason));
}
KVP_FLAT_API int _SetUserFriend(int seqNo, const SSimpleUserInfo *friends, int count)
{
    KVP_FLAT_FORWARD(-1, sdk->SetUserFriend(seqNo, ToList<CSimpleUserInfo>(friends, count, ToSimpleUserInfo)));
}
KVP_FLAT_API int _SetUserUseIPC(int seqNo, const char *serviceAddress, int isUse)
{
    KVP_FLAT_FORWARD(-1, sdk->SetUserUseIPC(seqNo, serviceAddress, isUse));
}
KVP_FLAT_API int _GetIPCInfo(char *buffer) { KVP_FLAT_FORWARD(0, sdk->GetIPCInfo(buffer)); }

// ---------------------------------------------------------------- trunk channels

KVP_FLAT_API int _DelTrunkChannel(int seqNo, const char *domainCode, int channelId)
{
    KVP_FLAT_FORWARD(-1, sdk->DelTrunkChannel(seqNo, Channel(domainCode, channelId)));
}
KVP_FLAT_API int _GetTrunkChannelInfo(int seqNo, const char *domainCode, int channelId)
{
    KVP_FLAT_FORWARD(-1, sdk->GetTrunkChannelInfo(seqNo, Channel(domainCode, channelId)));
}
KVP_FLAT_API int _LeaveTrunkChannel(int seqNo, const char *domainCode, int channelId)
{
    KVP_FLAT_FORWARD(-1, sdk->LeaveTrunkChannel(seqNo, Channel(domainCode, channelId)));
}
KVP_FLAT_API int _JoinTrunkChannel(int seqNo, const char *domainCode, int channelId, int priority)
{
    KVP_FLAT_FORWARD(-1, sdk->JoinTrunkChannel(seqNo, Channel(domainCode, channelId), priority));
}
KVP_FLAT_API int _ControlTrunkChannelRecord(int seqNo, const char *domainCode, int channelId, int recordStatus)
{
    KVP_FLAT_FORWARD(-1, sdk->ControlTrunkChannelRecord(seqNo, Channel(domainCode, channelId), recordStatus));
}
KVP_FLAT_API int _ObserverTrunkChannel(int seqNo, const char *domainCode, int channelId, int enable)
{
    KVP_FLAT_FORWARD(-1, sdk->ObserverTrunkChannel(seqNo, Channel(domainCode, channelId), enable));
}
KVP_FLAT_API int _KickoutTrunkChannel(int seqNo, const char *domainCode, int channelId, const SSimpleUserInfo *users,
                                      int count)
{
    // The array holds the plain user identity (SSimpleUserInfo), but the operation wants the trunk
    // channel's own user class, so the converter differs from the ToSimpleUserInfo that other
    // exports use on the same flat type.
    KVP_FLAT_FORWARD(-1, sdk->KickoutTrunkChannel(seqNo, Channel(domainCode, channelId),
                                                  ToList<CTrunkChannelUserBaseInfo>(users, count,
                                                                                    ToTrunkChannelUserBaseInfo)));
}
KVP_FLAT_API int _InviteUserTrunkChannel(int seqNo, const char *domainCode, int channelId,
                                         const STrunkChannelUserInfo *users, int count)
{
    // Inviting takes the fuller STrunkChannelUserInfo for each user, while _KickoutTrunkChannel
    // needs only identities. The two arrays have different element types, so a host cannot pass
    // one for the other.
    KVP_FLAT_FORWARD(-1, sdk->InviteUserTrunkChannel(seqNo, Channel(domainCode, channelId),
                                                     ToList<CTrunkChannelUserInfo>(users, count, ToTrunkChannelUserInfo)));
}

KVP_FLAT_API int _AddTrunkChannelUser(int seqNo, STrunkChannelUserInfo user)
{
    KVP_FLAT_FORWARD(-1, sdk->AddTrunkChannelUser(seqNo, ToTrunkChannelUserInfo(user)));
}
KVP_FLAT_API int _ModifyTrunkChannelUser(int seqNo, STrunkChannelUserInfo user)
{
    KVP_FLAT_FORWARD(-1, sdk->ModifyTrunkChannelUser(seqNo, ToTrunkChannelUserInfo(user)));
}
KVP_FLAT_API int _DelTrunkChannelUser(int seqNo, const SSimpleUserInfo *users, int count)
{
    // The same conversion as in _KickoutTrunkChannel, but this operation gets no separate channel
    // argument.
    KVP_FLAT_FORWARD(-1, sdk->DelTrunkChannelUser(seqNo, ToList<CTrunkChannelUserBaseInfo>(
                                                             users, count, ToTrunkChannelUserBaseInfo)));
}
KVP_FLAT_API int _CreateTrunkChannel(int seqNo, STrunkChannelInfo channel, const STrunkChannelUserInfo *users, int count)
{
    // The members stay a separate argument of the SDK's operation, unlike _StartMeeting, where the
    // conversion folds the users into the meeting's information.
    KVP_FLAT_FORWARD(-1, sdk->CreateTrunkChannel(seqNo, ToTrunkChannelInfo(channel),
                                                 ToList<CTrunkChannelUserInfo>(users, count, ToTrunkChannelUserInfo)));
}
KVP_FLAT_API int _ModifyTrunkChannel(int seqNo, STrunkChannelInfo channel)
{
    KVP_FLAT_FORWARD(-1, sdk->ModifyTrunkChannel(seqNo, ToTrunkChannelInfo(channel)));
}
KVP_FLAT_API int _QueryTrunkChannelList(int seqNo, SQueryTrunkChannelInfo query)
{
    KVP_FLAT_FORWARD(-1, sdk->QueryTrunkChannelList(seqNo, ToQueryTrunkChannelInfo(query)));
}
KVP_FLAT_API int _StartTrunkChannelSpeak(int seqNo, SStartTrunkChannelSpeakInfo info, SCapParameters params)
{
    // SStartTrunkChannelSpeakInfo is another name for SJoinTalkBackInfo, so the compiler would
    // also accept that flat structure here; the converter's name decides which class comes out.
    KVP_FLAT_FORWARD(-1, sdk->StartTrunkChannelSpeak(seqNo, ToStartTrunkChannelSpeakInfo(info), ToCapParameters(params)));
}
KVP_FLAT_API int _StopTrunkChannelSpeak(int seqNo, const char *domainCode, int channelId)
{
    KVP_FLAT_FORWARD(-1, sdk->StopTrunkChannelSpeak(seqNo, Channel(domainCode, channelId)));
}

// ---------------------------------------------------------------- talk-backs

KVP_FLAT_API int _StartTalking(int seqNo, STalkParams params, const SToUserInfo *users, int count)
{
    // The users travel inside the converted parameters: ToTalkParams takes the array and its count
    // along with the structure, so the SDK gets a single object.
    KVP_FLAT_FORWARD(-1, sdk->StartTalking(seqNo, ToTalkParams(params, users, count)));
}
KVP_FLAT_API int _QuitTalking(int seqNo, const char *domainCode, int talkbackId)
{
    KVP_FLAT_FORWARD(-1, sdk->QuitTalking(seqNo, TalkBack(domainCode, talkbackId)));
}
KVP_FLAT_API int _GetTalkbackInfo(int seqNo, const char *domainCode, int talkbackId)
{
    KVP_FLAT_FORWARD(-1, sdk->GetTalkbackInfo(seqNo, TalkBack(domainCode, talkbackId)));
}
KVP_FLAT_API int _DelTalkbackInfo(int seqNo, const char *domainCode, int talkbackId)
{
    KVP_FLAT_FORWARD(-1, sdk->DelTalkbackInfo(seqNo, TalkBack(domainCode, talkbackId)));
}
KVP_FLAT_API int _GetTalkBackRecord(int seqNo, const char *domainCode, int talkbackId)
{
    KVP_FLAT_FORWARD(-1, sdk->GetTalkBackRecord(seqNo, TalkBack(domainCode, talkbackId)));
}
KVP_FLAT_API int _JudgeJoinTalking(int seqNo, SJoinTalkBackInfo info, int isAgree, int voiceIntercom)
{
    // isAgree and voiceIntercom are forwarded as whole words, without the LowByte step that
    // _PlayWaveFile applies.
    KVP_FLAT_FORWARD(-1, sdk->JudgeJoinTalking(seqNo, ToJoinTalkBackInfo(info), isAgree, voiceIntercom));
}
KVP_FLAT_API int _InviteUserTalkBack(int seqNo, const char *domainCode, int talkbackId, const SToUserInfo *users, int count)
{
    KVP_FLAT_FORWARD(-1, sdk->InviteUserTalkBack(seqNo, TalkBack(domainCode, talkbackId),
                                                 ToList<CToUserInfo>(users, count, ToToUserInfo)));
}
KVP_FLAT_API int _KickTalkbackUser(int seqNo, const char *domainCode, int talkbackId, const char *userDomainCode,
                                   const char *userId)
{
    // The user to remove goes on as two plain texts, while _KickMeetingUser first joins the same
    // pair into a CSimpleUserInfo.
    KVP_FLAT_FORWARD(-1, sdk->KickTalkbackUser(seqNo, TalkBack(domainCode, talkbackId), userDomainCode, userId));
}
KVP_FLAT_API int _SetTalkBackListen(int seqNo, const char *domainCode, int talkbackId, int enable)
{
    KVP_FLAT_FORWARD(-1, sdk->SetTalkBackListen(seqNo, TalkBack(domainCode, talkbackId), enable));
}
KVP_FLAT_API int _SetTalkBackSpeakPTT(int seqNo, const char *domainCode, int talkbackId, int value)
{
    KVP_FLAT_FORWARD(-1, sdk->SetTalkBackSpeakPTT(seqNo, TalkBack(domainCode, talkbackId), value));
}
KVP_FLAT_API int _SetTalkBackSpeak(int seqNo, const char *domainCode, int talkbackId, const SUserSpeaker *speakers,
                                   int count)
{
    KVP_FLAT_FORWARD(-1, sdk->SetTalkBackSpeak(seqNo, TalkBack(domainCode, talkbackId),
                                               ToList<CUserSpeaker>(speakers, count, ToUserSpeaker)));
}

// ---------------------------------------------------------------- meetings

KVP_FLAT_API int _StartMeeting(int seqNo, SMeetingInfo info, const SMeetingUserInfo *users, int count)
{
    // As in _StartTalking, the user array is folded into the converted information and is not a
    // separate argument of the SDK's call.
    KVP_FLAT_FORWARD(-1, sdk->StartMeeting(seqNo, ToMeetingInfo(info, users, count)));
}
KVP_FLAT_API int _JoinMeeting(int seqNo, SJoinMeetingInfo join)
{
    KVP_FLAT_FORWARD(-1, sdk->JoinMeeting(seqNo, ToJoinMeetingInfo(join)));
}
KVP_FLAT_API int _InviteUserMeeting(int seqNo, const char *domainCode, int meetingId, const SMeetingUserInfo *users,
                                    int count)
{
    // The meeting is named only by its identity here, so the invited users go beside it as a list
    // of their own, not inside a CMeetingInfo.
    KVP_FLAT_FORWARD(-1, sdk->InviteUserMeeting(seqNo, Meeting(domainCode, meetingId),
                                                ToList<CMeetingUserInfo>(users, count, ToMeetingUserInfo)));
}
KVP_FLAT_API int _KickMeetingUser(int seqNo, const char *domainCode, int meetingId, const char *userDomainCode,
                                  const char *userId)
{
    KVP_FLAT_FORWARD(-1, sdk->KickMeetingUser(seqNo, Meeting(domainCode, meetingId), User(userDomainCode, userId)));
}
KVP_FLAT_API int _QuitMeeting(int seqNo, const char *domainCode, int meetingId)
{
    KVP_FLAT_FORWARD(-1, sdk->QuitMeeting(seqNo, Meeting(domainCode, meetingId)));
}
KVP_FLAT_API int _StopMeeting(int seqNo, const char *domainCode, int meetingId)
{
    KVP_FLAT_FORWARD(-1, sdk->StopMeeting(seqNo, Meeting(domainCode, meetingId)));
}
KVP_FLAT_API int _DelMeetingInfo(int seqNo, const char *domainCode, int meetingId)
{
    KVP_FLAT_FORWARD(-1, sdk->DelMeetingInfo(seqNo, Meeting(domainCode, meetingId)));
}
KVP_FLAT_API int _UserRaiseInMeeting(int seqNo, const char *domainCode, int meetingId)
{
    KVP_FLAT_FORWARD(-1, sdk->UserRaiseInMeeting(seqNo, Meeting(domainCode, meetingId)));
}
KVP_FLAT_API int _GetMeetingLayoutInfo(int seqNo, const char *domainCode, int meetingId)
{
    KVP_FLAT_FORWARD(-1, sdk->GetMeetingLayoutInfo(seqNo, Meeting(domainCode, meetingId)));
}
KVP_FLAT_API int _MeetingChangeLayoutType(int seqNo, const char *domainCode, int meetingId)
{
    KVP_FLAT_FORWARD(-1, sdk->MeetingChangeLayoutType(seqNo, Meeting(domainCode, meetingId)));
}
KVP_FLAT_API int _BeginMeetingRecord(int seqNo, const char *domainCode, int meetingId)
{
    KVP_FLAT_FORWARD(-1, sdk->BeginMeetingRecord(seqNo, Meeting(domainCode, meetingId)));
}
KVP_FLAT_API int _ZoomMeetingPic(int seqNo, const char *domainCode, int meetingId, const char *url, int x, int y)
{
    KVP_FLAT_FORWARD(-1, sdk->ZoomMeetingPic(seqNo, Meeting(domainCode, meetingId), url, x, y));
}
KVP_FLAT_API int _MeetingPushOne(int seqNo, const char *domainCode, int meetingId, const char *url, int x, int y)
{
    KVP_FLAT_FORWARD(-1, sdk->MeetingPushOne(seqNo, Meeting(domainCode, meetingId), url, x, y));
}
KVP_FLAT_API int _SwapMeetingPic(int seqNo, const char *domainCode, int meetingId, const char *url, int startX, int startY,
                                 int endX, int endY)
{
    // The two points go start first, then end, each as x and y. Four neighbouring ints give the
    // compiler no way to notice a changed order.
    KVP_FLAT_FORWARD(-1, sdk->SwapMeetingPic(seqNo, Meeting(domainCode, meetingId), url, startX, startY, endX, endY));
}
KVP_FLAT_API int _SetMeetingSpeak(int seqNo, const char *domainCode, int meetingId, int forAll,
                                  const SUserSpeaker *speakers, int count)
{
    // forAll and the speaker list are both forwarded whatever their values; how they combine is
    // not decided here.
    KVP_FLAT_FORWARD(-1, sdk->SetMeetingSpeak(seqNo, Meeting(domainCode, meetingId), forAll,
                                              ToList<CUserSpeaker>(speakers, count, ToUserSpeaker)));
}
KVP_FLAT_API int _GetMeetingInfo(int seqNo, const char *domainCode, int meetingId, int listMode)
{
    KVP_FLAT_FORWARD(-1, sdk->GetMeetingInfo(seqNo, Meeting(domainCode, meetingId), listMode));
}
KVP_FLAT_API int _ObserverMeetingState(int seqNo, const char *domainCode, int meetingId, int enable)
{
    KVP_FLAT_FORWARD(-1, sdk->ObserverMeetingState(seqNo, Meeting(domainCode, meetingId), enable));
}
KVP_FLAT_API int _SetPredetermineMeeting(int seqNo, SMeetingInfo info, int meetingId, const char *startTime,
                                         int duration, const SMeetingUserInfo *users, int count, int startNow)
{
    // The argument order changes on the way: users and count stand after duration in the flat
    // signature, but are folded into the first converted object, so startNow follows duration
    // directly in the SDK's call.
    KVP_FLAT_FORWARD(-1, sdk->SetPredetermineMeeting(seqNo, ToMeetingInfo(info, users, count), meetingId, startTime,
                                                     duration, startNow));
}
KVP_FLAT_API int _SwapMeetingUser(int seqNo, const char *domainCode, int meetingId, const char *userADomainCode,
                                  const char *userAId, const char *userBDomainCode, const char *userBId)
{
    // Four neighbouring texts of the same type name the two users, each as domain code and then
    // id. A mix-up would compile, so the pairs are joined right here, user A first.
    KVP_FLAT_FORWARD(-1, sdk->SwapMeetingUser(seqNo, Meeting(domainCode, meetingId), User(userADomainCode, userAId),
                                              User(userBDomainCode, userBId)));
}
KVP_FLAT_API int _CancelInviteUserMeetingReq(int seqNo, const char *domainCode, int meetingId,
                                             const SSimpleUserInfo *users, int count)
{
    KVP_FLAT_FORWARD(-1, sdk->CancelInviteUserMeetingReq(seqNo, Meeting(domainCode, meetingId),
                                                         ToList<CSimpleUserInfo>(users, count, ToSimpleUserInfo)));
}
KVP_FLAT_API int _SetMeetingKeynoteSpeaker(int seqNo, const char *speakerDomainCode, const char *speakerTokenId,
                                           const char *domainCode, int meetingId)
{
    // The speaker stands before the meeting, both here and in the SDK's operation, whereas the
    // exports above that take a domain code and meeting id put the meeting right after seqNo. The
    // speaker goes on as two texts, not as a CSimpleUserInfo.
    KVP_FLAT_FORWARD(-1, sdk->SetMeetingKeynoteSpeaker(seqNo, speakerDomainCode, speakerTokenId,
                                                       Meeting(domainCode, meetingId)));
}
