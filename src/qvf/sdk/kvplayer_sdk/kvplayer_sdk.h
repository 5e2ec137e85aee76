// CKvPlayerSdk: the player SDK facade. instance() is the process's one object: its first call
// boots the node 1831/1 inside the host process (play_app_manager.h), registers the SDK task
// (15257, 1) and makes the system helpers and the user-data store. Here: the callback entry
// that every message bound for the host passes (OnMsgCallBack), the host callback, sequence
// numbers, the carrier sends to the server gateway, login and logout, the logged-in user, the
// play sessions (play_sessions.cpp) with their properties, capture control, the crypto module and
// its encryption sessions (sdk_crypto.cpp), the replies acted on before the host sees them
// (sdk_callback.cpp), the server operations of users and trunk channels (sdk_user_ops.cpp),
// talk-backs with the capture hand-over they share with meetings and the trunk speech
// (sdk_talkback_ops.cpp) and meetings with their keep-alive (sdk_meeting_ops.cpp), the GPS
// report, the host's log lines and the user data.
//
// Objects made with the public constructor (tests, tools) send through the sender they are
// given and have no helpers or store until AttachHelpers.
//
// Sending: every message is built with the sender's address as source and handed to its
// SendOrxMessage; a refused message is freed here. Without a sender nothing is sent.
//
// Threads: OnMsgCallBack runs on the SDK task's thread; everything else on host threads. The
// callback pair and the user are guarded by m_mutex; the play sessions, their queued properties
// and the encryption sessions by the play-session lock (taken before m_mutex, never after).
// The host callback is called with neither held. Sequence numbers, session ids, the global
// audio state and the operation type are atomics.
#ifndef QVF_SDK_KVPLAYER_SDK_KVPLAYER_SDK_H_
#define QVF_SDK_KVPLAYER_SDK_KVPLAYER_SDK_H_

#include "qvf/message/qvf_sdk_params.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk_export.h"
#include "qvf/sdk/kvplayer_sdk/sdk_sender.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The host's callback: message type, sequence number, a copy of the JSON text (valid during
// the call) and the user pointer given with it.
typedef void (*PFN_KVSDK_MSG_CALLBACK)(long msgType, long seqNo, char *json, void *user);

// The logged-in user, completed from the login reply (54003).
struct CUserBaseInfo {
    std::string m_strUserID;
    std::string m_strUserName;
    std::string m_strUserDomainCode;
    std::string m_strUserDomainName;
    std::string m_strUserTokenID;
    std::string m_strMacAddr; // 12 upper-case hex digits, or ""
    int m_nDevType = 0;
};

// Which operation holds the capture.
enum SDK_OPERATION_TYPE {
    SDK_OPERATION_NONE = 0,
    SDK_OPERATION_START_TALKBACK = 1,
    SDK_OPERATION_JOIN_TALKBACK = 2,
    SDK_OPERATION_START_MEETING = 3,
    SDK_OPERATION_JOIN_MEETING = 4,
    SDK_OPERATION_TRUNK_SPEAK = 5,
};

// The capture source of a default preset (1 the screen, any other the camera) and its quality
// level (0 the best to 3).
typedef int CaptureSourceType;
typedef int CAPTURE_LEVEL;

// The host's log types (0 interface, 1 run, any other statistics) and levels (0 fine, 1 info,
// 2 warning, any other error).
typedef int LOG_TYPE;
typedef int LOG_LEVEL;

// The media server of a mobile terminal the next mobile-terminal play names ("mobileDeviceInfo").
struct CGetMediaAddrInfo {
    std::string m_strDomainCode;
    int m_nID = 0;
    int m_nType = 0;
};

// What InitCm opens the crypto module with; device type 1 is the network crypto device, whose
// account is the crypto user id.
struct CInitCmInfo {
    int m_nDevType = 2;
    std::string m_strAccount;
    std::string m_strPassword;
    std::string m_strDevPath;
    int m_nDevFd = 0;
    int m_nOption = 0;
    std::string m_strKdcServerIp;
    int m_nKdcServerPort = 9001;
    std::string m_strDcmServerIp;
    int m_nDcmServerPort = 0;
};

// The direction of EncryptDecryptData/File: 2 decrypts, any other value encrypts.
typedef int SDKCMD_ENCRYPT_TYPE;

// The crypto module's instant-message conversions take these; the SDK reads nothing of them.
struct CCmConvertIMEncryptInfo {};
struct CCmIMEncryptInfo {};
struct CCmLocalIMEncryptInfo {};

class CTTask;
class CSysCaller;
class CSdkDbOperator;

class KVP_SDK_API CKvPlayerSdk {
public:
    explicit CKvPlayerSdk(IKvSdkSender *sender = nullptr);
    // Resets, then stops the SDK task (nothing reaches this object afterwards).
    virtual ~CKvPlayerSdk();
    CKvPlayerSdk(const CKvPlayerSdk &) = delete;
    CKvPlayerSdk &operator=(const CKvPlayerSdk &) = delete;

    // The process's SDK, booting its node on the first call (under the play-session lock), which
    // waits for the node at most the boot bound; the same object afterwards. Null while the node
    // is not up (a later call, which does not wait, finds a node that came up late), and for
    // good when the node's boot failed or the task could not be registered.
    static CKvPlayerSdk *instance();
    // The process-wide lock of the play sessions, also held while instance() constructs.
    static std::recursive_mutex &PlaySessionLock();
    // Kept for the host; the node's work root does not come from it.
    static void SetWorkPath(const char *path);
    static std::string GetWorkPath();

    // The system helpers (the audio outputs of property 11 come from them) and the user-data
    // store; either may be null.
    void AttachHelpers(std::unique_ptr<CSysCaller> sysCaller, std::unique_ptr<CSdkDbOperator> store);
    CTTask *GetTask() const { return m_pTask; }
    CSysCaller *GetSysCaller() const { return m_pSysCaller.get(); }

    // 1, 2, 3, ...; after the largest int it starts again at 1. Any thread, never twice.
    int GetSeqNo();

    // Stops every play session and every capture; no operation holds the capture afterwards.
    void Reset();
    // Stops a play session (-1: every one): 0 stopped, 1 not found or the stop could not be sent
    // (the session stays so that a later stop can try again).
    int StopPlayBySessionID(int session);
    int StopAllPlay() { return StopPlayBySessionID(-1); }

    // Play sessions. Ids: 1, 2, ...; after the largest int it starts again at 1.
    int GetPlaySession();
    // Accepts a new session (its id from GetPlaySession) and takes its first step: the start
    // request to the play-chain manager, a URL request to the server (modes 0, 2, 6, 8, 9), the
    // media-address request of a mobile terminal (TS type 2 or 3) or the encryption call id of
    // encrypted media ("qznsec=" in the URL). False when the session was not accepted or its
    // first step failed (the session is gone then). The session's end reaches the callback as
    // 45011 with its code (EQvfPlayEnd): 0 a stop, or a download that reached its end; -1 a
    // failure (a full disk under a download among them); QVF_PLAY_END_UNFINISHED (1) a download
    // that stopped before its end (stopped, reset, or its connection dropped).
    bool StartPlayMedia(const CPlayParams *params);
    // While 0 every new session starts without audio; setting it mutes (0) or unmutes every
    // session.
    void SetGlobalAudioStat(int state);
    int GetGlobalAudioStat() const { return m_nGlobalAudioStat.load(); }
    // The media services' debug switches for one known session.
    bool SetPlayDebugFlag(int session, int flag1, int flag2, int flag3);
    // Requests to a known session's chain: false for an unknown session or a request that
    // was not handed over. -1 asks every session for its media information.
    bool SnapShot(int session, const char *path);
    bool GetMediaInfo(int session);
    bool SetVideoRotate(int session);
    void SetServerMediaAddr(const CGetMediaAddrInfo &addr);
    // A copy of a session's parameters: false when the session is not in the table.
    bool GetPlaySessionParams(int session, CPlayParams &params) const;
    std::vector<int> GetPlaySessionIds() const;

    // Crypto module (task (15289, 1)): 0 when the request left, -1 otherwise.
    int InitCm(const CInitCmInfo &info);
    int UninitCm();
    // The encryption call id for a request sequence number (45441, answered by the gateway).
    int GetEncryptCallID(int seqNo, int alloc, const char *peer);
    int ChangeCmPasswd(const char *oldPassword, const char *newPassword);
    int CmResetPasswd();
    int UpdateCmExpiredSecretKey();
    int CmSelfDestruct();
    int QueryCmBindUser();
    // Refused (-1, nothing sent) until the device is bound to the logged-in user; the result
    // comes back as 45456.
    int EncryptDecryptData(int id, SDKCMD_ENCRYPT_TYPE type, const char *text);
    int EncryptDecryptFile(int id, SDKCMD_ENCRYPT_TYPE type, const char *src, const char *dest);
    int CmRemoteDestruct(unsigned int, const char *) { return 0; }
    // The instant-message conversions are the module's own: the SDK answers 0 and sends nothing.
    int ConvertEncryptData(const CCmConvertIMEncryptInfo &, const char *) { return 0; }
    int ConvertEncryptFile(const CCmConvertIMEncryptInfo &, const char *, const char *) { return 0; }
    int EncryptDecryptData(const CCmIMEncryptInfo &, const char *) { return 0; }
    int EncryptDecryptFile(const CCmIMEncryptInfo &, const char *, const char *) { return 0; }
    int LocalEncryptDecryptData(const CCmLocalIMEncryptInfo &, const char *) { return 0; }
    int LocalEncryptDecryptFile(const CCmLocalIMEncryptInfo &, const char *, const char *) { return 0; }
    bool IsCmReady() const { return m_bCmReady.load(); }
    // The encryption sessions: call ids, and whether one has started.
    std::vector<int> GetEncryptCallIds() const;
    bool IsEncryptSessionStarted(int callId) const;

    // Capture: chains 1 and 2 are the tasks (15258, 1) and (15258, 2). A start copies the
    // parameters (under the play-session lock) and makes the chain, or restarts a running one
    // with 45012: 0, or -1 when neither happened (an encrypted start is not possible yet).
    int StartCapture(const CCapParameters &params);
    int StartCaptureIFDispatch(const CCapParameters &params, int dispatch);
    // -1 stops both chains; a chain that does not run counts as stopped.
    bool StopCapture(int captureId);
    bool IsCaptureStarted(int captureId) const;
    int GetCapturePublish() const;
    bool IsCaptureVideoStarted() const;
    int GetCurrentCaptureMediaFlag() const { return m_nCaptureMediaFlag.load(); }
    // The preview windows kept for a chain that did not run yet.
    std::list<intptr_t> GetPendingCapturePreviews(int captureId) const;

    // Run-time changes, each a message to the chain (or to chain 1 for the microphone, the
    // publish address and face detection): true or 0 when handed on.
    bool ChangeCapturePara(int width, int height, int frameRate, int bitRate, int captureId);
    bool ChangeCameraDeviceID(int cameraId, int captureId);
    bool SwitchMicID(int micId);
    bool SetCapPublishAddr(const char *addr, int port, const char *natAddr, int natPort);
    bool CaptureSnapShot(const char *path, int captureId);
    bool ResetCaptureOsd(const char *osd, int captureId);
    bool SetCapturePreviewObject(void *window, int captureId);
    bool SetScreenCaptureFilterWins(const std::vector<unsigned int> &windows, int captureId);
    int EnableCaptureFaceDectect(int enable, int unused, const char *text1, const char *text2);
    int GetFRBlackList(int sessionId, const char *groupCode, const char *path);
    int StartCapturingRecord(const std::string &fileName, int captureId);
    int StopCapturingRecord(int captureId);
    // The OSD filter text for an OSD template (the template itself without the system helpers).
    std::string GetOsdString(const std::string &osd);

    SDK_OPERATION_TYPE GetCurrentServiceType() const { return static_cast<SDK_OPERATION_TYPE>(m_eOperationType.load()); }
    void SetCurrentServiceType(SDK_OPERATION_TYPE type) { m_eOperationType.store(type); }

    // The parameters of the capture being started or running.
    CCapParameters GetCurrentCaptureParams() const;
    void SetCurrentCaptureParams(const CCapParameters &params);
    // The capture the next talk-back and the next meeting join start with; both answer 0.
    int SetTalkBackCapturePara(const CCapParameters &params);
    int SetMeetingCapturePara(const CCapParameters &params);
    // A copy of the preset for the source and quality; a level outside 0..3 gives the nearest
    // preset of that source.
    CCapParameters GetDefaultCaptureParams(CaptureSourceType type, CAPTURE_LEVEL level) const;

    // A run-time property of capture captureId, handed to the running chain: true when it took
    // it. Property 1 is also stored as QVF_ENABLE_QOS; 4 and 5 switch audio and video in the
    // media flag word; 15 for a chain that does not run is kept (value 1) or dropped.
    virtual bool SetCaptureProperty(int property, int value, intptr_t parameter, int captureId);
    // The keep-alive of the meeting this SDK holds (the one it joined, or the one its start
    // reply named), under the next sequence number; sent by the SDK task every 5 s while the
    // operation type is 3 or 4. Nothing goes before a meeting is held.
    virtual void SendMeetingKeepAlive();

    // The task that sends for the SDK (not owned); set before any send.
    void SetSender(IKvSdkSender *sender) { m_pSender = sender; }

    // Replaces the host callback and its user pointer.
    void SetCBFunc(PFN_KVSDK_MSG_CALLBACK callback, void *user);
    // The host's last call before it ends: stops the platform node the SDK booted (its tasks
    // and its log end in order), waiting at most waitMs. 0 when it stopped, -1 otherwise;
    // nothing of the SDK may be used afterwards.
    int StopNode(int waitMs);

    // Every message bound for the host: the replies the SDK acts on are decoded and acted on
    // first (a failed decode skips the action only), then the host gets the text, except the
    // crypto module's answers 45433 and 45442.
    virtual void OnMsgCallBack(long msgType, long seqNo, const char *json);

    // The JSON text in a carrier to the gateway: 0 when handed on (or without a sender), -1
    // otherwise. A login (54001) first sends the gateway the server to connect to.
    long SendNetworkMessage(long msgType, long seqNo, const char *json);
    // The same with the no-reply flag; no login step.
    long SendNetworkMessageWithNoReply(long msgType, long seqNo, const char *json);

    // Login (54001, after a Reset) with this machine's MAC address and logout (54005, then a
    // Reset): 0 when the request left, -1 when it did not.
    int Regist(int seqNo, const char *userId, const char *userName, const char *serverIp, int serverPort,
               int devType, int priority);
    int UnRegist(int seqNo);
    // One text to several users (54519): 0 or -1.
    long SendDataToMutilUser(long seqNo, const char *text, long important, std::list<CSimpleUserInfo> users);

    // The user operations, each one request under the caller's sequence number: another
    // login forced off (54017), the user's friends (54027) and the IP camera the user uses
    // (54031, the service code split at '-'). 0 when the request was handed over, -1 when not.
    int KickoutUser(int seqNo, const char *kickUserTokenId, const char *kickReason);
    int SetUserFriend(int seqNo, std::list<CSimpleUserInfo> friends);
    int SetUserUseIPC(int seqNo, const char *serviceAddress, int isUse);
    // Nothing to fetch: 0, the buffer untouched.
    int GetIPCInfo(char *buffer);

    // Trunk-channel requests about one channel, each with the user's domain and token, under the
    // caller's sequence number: 0 when handed over, -1 when not.
    int DelTrunkChannel(int seqNo, const CTrunkChannelBaseInfo &base);
    int GetTrunkChannelInfo(int seqNo, const CTrunkChannelBaseInfo &base);
    int JoinTrunkChannel(int seqNo, const CTrunkChannelBaseInfo &base, int priority);
    int LeaveTrunkChannel(int seqNo, const CTrunkChannelBaseInfo &base);
    int ControlTrunkChannelRecord(int seqNo, const CTrunkChannelBaseInfo &base, int recordStatus);
    int ObserverTrunkChannel(int seqNo, const CTrunkChannelBaseInfo &base, int enable);
    int KickoutTrunkChannel(int seqNo, const CTrunkChannelBaseInfo &base, std::list<CTrunkChannelUserBaseInfo> users);
    int InviteUserTrunkChannel(int seqNo, const CTrunkChannelBaseInfo &base, std::list<CTrunkChannelUserInfo> users);

    // The channel directory and the channel search: the same, with the user's domain and token.
    int AddTrunkChannelUser(int seqNo, const CTrunkChannelUserInfo &user);
    // The name and the priority go only when given (not empty, not -1).
    int ModifyTrunkChannelUser(int seqNo, const CTrunkChannelUserInfo &user);
    int DelTrunkChannelUser(int seqNo, std::list<CTrunkChannelUserBaseInfo> users);
    // The channel id of channel is not sent (the server gives it).
    int CreateTrunkChannel(int seqNo, const CTrunkChannelInfo &channel, std::list<CTrunkChannelUserInfo> users);
    // The speak time-out and the name go only when given; type and record status never.
    int ModifyTrunkChannel(int seqNo, const CTrunkChannelInfo &channel);
    int QueryTrunkChannelList(int seqNo, const CQueryTrunkChannelInfo &query);
    // Speaking in a channel: asks for the speak right (55441), keeping info and the capture it
    // starts once the right is granted; operation type 5 from then on. -1 and an error reply
    // (55447) when the request could not be handed over.
    int StartTrunkChannelSpeak(int seqNo, const CStartTrunkChannelSpeakInfo &info, CCapParameters capParams);
    // Ends the speech: the capture is released only when the speech holds it.
    int StopTrunkChannelSpeak(int seqNo, const CTrunkChannelBaseInfo &base);

    // Talk-backs, each one request under the caller's number (0 handed over, -1 not).
    // StartTalking and an agreeing JudgeJoinTalking take the capture over (talk-back capture
    // parameters) when their capture switch asks for it; their request then goes out once the
    // chain runs. A declined join (isAgree 0) is answered at once and leaves the capture alone.
    int StartTalking(int seqNo, CTalkParams params);
    int JudgeJoinTalking(int seqNo, const CJoinTalkBackInfo &info, int isAgree, int voiceIntercom);
    // Releases the capture when a talk-back holds it, then leaves.
    int QuitTalking(int seqNo, const CTalkBackInfo &info);
    int InviteUserTalkBack(int seqNo, const CTalkBackInfo &info, std::list<CToUserInfo> users);
    int KickTalkbackUser(int seqNo, const CTalkBackInfo &info, const char *kickUserDomainCode, const char *kickUserId);
    // These three name only the talk-back (no user keys).
    int GetTalkbackInfo(int seqNo, const CTalkBackInfo &info);
    int DelTalkbackInfo(int seqNo, const CTalkBackInfo &info);
    int GetTalkBackRecord(int seqNo, const CTalkBackInfo &info);
    int SetTalkBackListen(int seqNo, const CTalkBackInfo &info, int enable);
    int SetTalkBackSpeak(int seqNo, const CTalkBackInfo &info, std::list<CUserSpeaker> speakers);
    // Only logged: nothing is sent; 0.
    int SetTalkBackSpeakPTT(int seqNo, const CTalkBackInfo &info, int value);

    // Meetings, each one request under the caller's number (0 handed over, -1 not).
    // StartMeeting sends at once and takes the capture over (operation type 3) without starting
    // one; an agreeing JoinMeeting takes it over (type 4) and, when its capture flag asks,
    // starts the meeting capture first and sends once the chain runs. A declined join is
    // answered at once and leaves the capture alone.
    int StartMeeting(int seqNo, const CMeetingInfo &info);
    int JoinMeeting(int seqNo, const CJoinMeetingInfo &join);
    int InviteUserMeeting(int seqNo, const CMeetingBaseInfo &meeting, std::list<CMeetingUserInfo> users);
    int KickMeetingUser(int seqNo, const CMeetingBaseInfo &meeting, const CSimpleUserInfo &user);
    // Leaving and ending release the capture when a meeting holds it; no keep-alive follows.
    int QuitMeeting(int seqNo, const CMeetingBaseInfo &meeting);
    int StopMeeting(int seqNo, const CMeetingBaseInfo &meeting);
    int ZoomMeetingPic(int seqNo, const CMeetingBaseInfo &meeting, const char *url, int x, int y);
    int SwapMeetingPic(int seqNo, const CMeetingBaseInfo &meeting, const char *url, int startX, int startY, int endX,
                       int endY);
    int MeetingPushOne(int seqNo, const CMeetingBaseInfo &meeting, const char *url, int x, int y);
    int SetMeetingSpeak(int seqNo, const CMeetingBaseInfo &meeting, int forAll, std::list<CUserSpeaker> speakers);
    // These two name only the meeting (no user keys).
    int GetMeetingInfo(int seqNo, const CMeetingBaseInfo &meeting, int listMode);
    int DelMeetingInfo(int seqNo, const CMeetingBaseInfo &meeting);
    int ObserverMeetingState(int seqNo, const CMeetingBaseInfo &meeting, int enable);
    // Books a meeting: startTime "year-month-day hour:minute:second", parts it does not give
    // are 0; meeting id only when above 0.
    int SetPredetermineMeeting(int seqNo, const CMeetingInfo &info, int meetingId, const char *startTime, int duration,
                               int startNow);
    int SwapMeetingUser(int seqNo, const CMeetingBaseInfo &meeting, const CSimpleUserInfo &userA,
                        const CSimpleUserInfo &userB);
    int UserRaiseInMeeting(int seqNo, const CMeetingBaseInfo &meeting);
    int GetMeetingLayoutInfo(int seqNo, const CMeetingBaseInfo &meeting);
    // Without a list neither the record type nor the fixed users go; with one the record type
    // goes and the users only when there are some.
    int BeginMeetingRecord(int seqNo, const CMeetingBaseInfo &meeting);
    int BeginMeetingRecord(int seqNo, const CMeetingBaseInfo &meeting, std::list<CMeetingRecFixUser> users,
                           int recordType);
    int EndMeetingRecord(int seqNo, const CMeetingBaseInfo &meeting, int recordId);
    int MeetingChangeLayoutType(int seqNo, const CMeetingBaseInfo &meeting);
    int CancelInviteUserMeetingReq(int seqNo, const CMeetingBaseInfo &meeting, std::list<CSimpleUserInfo> users);
    int SetMeetingKeynoteSpeaker(int seqNo, const char *speakerDomainCode, const char *speakerTokenId,
                                 const CMeetingBaseInfo &meeting);
    int SetMeetingShareScreen(int seqNo, const char *sharerDomainCode, const char *sharerTokenId,
                              const CMeetingBaseInfo &meeting, int mainStreamNum);
    int NotifyTurnOnOffCamera(int seqNo, const CMeetingBaseInfo &meeting, const char *destDomainCode,
                              const char *destTokenId, bool on);
    int GetMeetingDesktopShareAuth(int seqNo, const char *sharerDomainCode, const char *sharerTokenId,
                                   const CMeetingBaseInfo &meeting);
    int LockMeeting(int seqNo, const CMeetingBaseInfo &meeting, int lock);

    // One line of the host in the node's logs, at most 1023 characters; the host puts its own
    // source position into the text (the line names the file "host", line 0).
    void QvfLog(LOG_TYPE type, LOG_LEVEL level, const char *format, ...) __attribute__((format(printf, 4, 5)));

    // The host's records in the user-data store: -1 or "" without a store.
    long AddUserData(const char *userKey, const char *data, const char *value);
    long SetUserData(const char *userKey, const char *data, const char *value);
    std::string GetUserData(const char *userKey);
    std::string GetUserValue(const char *userKey);
    long ModifyUserData(long id, const char *data, const char *value);
    long DelUserDataByUserkey(const char *userKey);
    long DelUserData(long id);
    // Stored as the node's QVF_WEBRTC_SAMPLERATE; nothing without a store.
    void SetAudioProcessSamplerate(int rate);

    // A consistent copy of the logged-in user.
    CUserBaseInfo GetUserBaseInfo() const;
    void SetUserBaseInfo(const CUserBaseInfo &info);

    // SetPlayProperty(property, session, value, parameter): the play-chain request of the
    // property for the session (queued until the session's chain has started), or for every
    // session when session is -1 (0 then). 0 when sent or queued; -1 for an unknown session or
    // property (nothing sent) or a refused request.
    int SetPlayProperty(int property, int session, int value, intptr_t parameter);
    // A session entered as started (tools, tests) or dropped from the table without a stop,
    // and the audio output devices (by entry number) that property 11 names.
    void AddPlaySession(int session);
    void RemovePlaySession(int session);
    void SetAudioOutputDevices(const std::vector<std::string> &devices);

    // The position report to the gateway (54262) with the user's token: 0 or -1.
    int ReportGps(const CGpsInfo &gps);

    // The capture chain's notice (45397: 1, the pointer, 0), sent in the name of the chain's task
    // to whichever task took the type; nothing when the chain has no task.
    void SendCaptureNotify(void *pointer, int chainId);

    // Records and the multi-record playback (sdk_records.cpp). The data sizes of records (4632
    // under the caller's number; the send's result is dropped, the reply 4633 reaches the
    // callback) and a meeting's record list (422: the send's result). Record files repaired and
    // measured (seconds) by the common library. The multi-record playback is the SDK task's:
    // without the task the start answers -1 and the others 0.
    void GetRecordInfo(int seqNo, std::list<CRecordInfo> records);
    int GetMeetingRecord(int seqNo, const CMeetingBaseInfo &meeting);
    int FixRecordFile(const char *path);
    unsigned int GetRecordFileDuration(const char *path);
    int StartMultiPlayback(std::list<CPlayBackPara> items);
    int SetMultiPlaybackTime(int seconds);
    int PauseMultiPlayback(int pause);
    int SetMultiPlaybackMute(int mute);
    int SetMultiPlaybackSpeed(int speed);
    int StopMultiPlayback();
    // 16-bit PCM from one rate and channel count to another (sdk_local_media.cpp): -1 for
    // counts, rates or lengths of 0 or below and for more than 64 KiB in; otherwise *out is a
    // malloc'd buffer (the caller frees it) of at least outBytes + 256 bytes, zero behind the
    // converted samples, and outBytes = samples x outRate / inRate x frame bytes. Each call
    // converts its block alone, the filter's rest drained into it: blocks converted one by one
    // carry the same sound as the whole.
    enum { kMaxResampleInBytes = 65536 };
    int ResampleAudio(int inChannels, int inRate, char *in, int inBytes, int outChannels, int outRate, char **out,
                      int &outBytes);
    // The LAN broadcast services (client 15280/1, server 15279/1): true when the request was
    // handed over. The answers (45376, 45381, 45374) come back through the callback.
    bool StartSearchLanCaptureDevice();
    bool StopSearchLanCaptureDevice();
    bool RegistUIToBroadcastServer();
    bool SetMyCaptureName(const char *name, const char *info);
    // first: the local addresses, second: the broadcast addresses; port 0 keeps the port.
    bool SetBroadcastIP(const std::vector<std::string> &first, const std::vector<std::string> &second, int port);
    bool SendCommonUDPMsg(const char *address, unsigned int type, unsigned int seqNo, const char *content);
    // Plays a PCM wave file on the default sound device (sdk_wave.cpp), one sound at a time: a
    // call stops the sound that plays; a null path only stops it (true). False when the file
    // cannot be read, is no PCM wave file or no device takes it. Without async the call returns
    // when the sound ended or was stopped; a loop plays until the next call and never blocks.
    bool PlayWaveFile(const char *path, bool async, bool loop);
    // The camera and microphone lists of the system helpers as JSON text ("" without them).
    std::string GetCameraList();
    std::string GetMicList();
    // The system helpers (empty answers without them). Window handles are X window ids.
    std::string GetAudioDeviceList();
    bool GetMac(char *mac);
    int GetMicVolume(int nID);
    bool SetMicVolume(int nID, int volume);
    std::string EnumTopWindows(bool snapshot);
    std::string SnapshotWindow(intptr_t window, int index, const char *folder);
    void CopyWndImage(intptr_t source, intptr_t target);
    void ActiveWindowShow(intptr_t window);
    void DisableWindowsAero(bool disable);
    static const char *GetNoPathFileName(const char *path, unsigned length);

protected:
    // The operation that holds the capture sends its server request when the chain runs (0 when
    // sent or nothing pending; -1, an error reply to the host and no operation when not sent).
    int ProcessSendServiceMsg(int seqNo);
    // The operation's error reply to the host, then the capture stopped when the operation
    // asked for it (never for a started meeting).
    void ProcessServiceErrorRsp(int seqNo, int opType, int resultCode, const char *text);
    // What the pending requests are built from, stored by the operations that take the capture.
    void StorePendingTalk(const CTalkParams &params);
    void StorePendingJoinTalk(const CJoinTalkBackInfo &info, int voiceIntercom);
    void StorePendingMeeting(const CMeetingInfo &info);
    void StorePendingJoinMeeting(const CJoinMeetingInfo &info);
    void StorePendingTrunkSpeak(const CStartTrunkChannelSpeakInfo &info);
    // The capture a trunk-channel speech starts once the speak right is granted.
    void StorePendingTrunkSpeakCapture(const CCapParameters &params);
    // The meeting this SDK holds (joined, or named by its start reply; id -1: none) and the one
    // its last keep-alive named: a keep-alive failure reaches the host only while they are the
    // same meeting.
    void NoteJoinedMeeting(const std::string &domainCode, int meetingId);
    void NoteKeepAliveMeeting(const std::string &domainCode, int meetingId);

    // Where the next GetSeqNo counts on from (tests of the wrap).
    void SeedSeqNo(int32_t last) { m_nSeqNo.store(last); }
    void SeedPlaySessionID(int32_t last) { m_nPlaySessionID.store(last); }

private:
    // A reply for the host, delivered once no lock is held.
    struct SHostMsg;
    long SendCarrier(long msgType, long seqNo, const char *json, bool notify);
    void OnLoginReply(const char *json);
    void OnInvitation(long msgType, const char *json);
    void OnCmCtrlReply(const char *json, std::vector<SHostMsg> &out);

    // Play-session steps; the play-session lock is taken inside, never while sending a server
    // request, and the host callback is called without it (made-up replies go to out).
    bool StartPlay(CPlayParams params, std::vector<SHostMsg> &out);
    bool StartPlayUrl(const CPlayParams &params);
    void RemoveSessionLocked(int session);
    bool WriteBackSession(const CPlayParams &params);
    // The callback rows that act on a reply; each answers whether the reply reaches the host.
    bool OnUrlReply(long msgType, long seqNo, const char *json, std::vector<SHostMsg> &out);
    bool OnMediaAddrReply(long seqNo, const char *json, std::vector<SHostMsg> &out);
    void OnStartPlayReply(const char *json);
    void OnStopPlayReply(const char *json);
    bool OnCaptureStarted(const char *json);
    bool OnCmInitReply(const char *json);
    void OnCallIdReply(long seqNo, const char *json, std::vector<SHostMsg> &out);
    void OnStartSessionReply(long seqNo, const char *json, std::vector<SHostMsg> &out);
    void OnOperationReply(long msgType, const char *json);
    bool OnKeepAliveReply(const char *json);
    bool OnSpeakRightReply(long seqNo, const char *json);
    void Deliver(const std::vector<SHostMsg> &out);
    // One message for the host, made here (OnMsgCallBack's usual case).
    void DeliverOne(long msgType, long seqNo, const char *json);
    enum { kStackTextSize = 1024 };
    int SendCmCtrl(int ctrlId);
    int BindCmUser();
    int UnbindCmUser();
    void DelEncryptSession(int callId, bool capture, int session);
    void MadeUpCmInit(int code, const char *text, std::vector<SHostMsg> &out);

    // Taking the capture over for an operation: with no chain running nothing holds it; a holder
    // outside allowedMask (bit n: operation type n) is logged under name and taken over.
    void ClaimCapture(const char *name, unsigned allowedMask);
    // The capture for op's pending request under seqNo (the chain's reply brings seqNo back):
    // a capture that does not publish is stopped, then params start with dispatch 1 (0, op
    // holds it; -1 and op's error reply when it did not start). Without needCapture op holds
    // the capture at once and its request goes now.
    int TakeCaptureFor(int seqNo, SDK_OPERATION_TYPE op, CCapParameters params, int needCapture);
    // Leaving releases the capture only when ownOp1 or ownOp2 holds it.
    void ReleaseCaptureOf(int ownOp1, int ownOp2);
    void ClearServerMediaAddr();
    // The error reply of opType (1 to 5) to the host; answers whether that operation's stored
    // information asked for the capture.
    int SendErrorReply(int seqNo, int opType, int resultCode, const char *text);

    // The SDK on a node that is up; null otherwise (settled false: the node is still booting).
    static CKvPlayerSdk *Create(bool &settled);
    // The capture steps: ask for the media address or start; build the start and make or
    // switch the chain (1 when done); stop one chain (true when stopped or not running).
    int StartCaptureIfGetAddr();
    int InnerStartCapture();
    bool InnerStopCapture(int captureId);
    template <class T>
    bool SendToChain(const T &rec, int captureId);

    // Fills the eight default presets (camera levels 0..3, then screen levels 0..3).
    void InitParams();

    IKvSdkSender *m_pSender;
    // The booted SDK's own task (its thread deletes it after the exit) and the sender over it.
    CTTask *m_pTask = nullptr;
    std::unique_ptr<IKvSdkSender> m_pTaskSender;
    std::unique_ptr<CSysCaller> m_pSysCaller;
    std::unique_ptr<CSdkDbOperator> m_pSdkDbOperator;

    std::atomic<int32_t> m_nSeqNo{0};
    std::atomic<int> m_eOperationType{SDK_OPERATION_NONE};

    mutable std::mutex m_mutex;
    PFN_KVSDK_MSG_CALLBACK m_pfnCallback; // guarded by m_mutex
    void *m_pCallbackUser;                // guarded by m_mutex
    CUserBaseInfo m_userInfo;             // guarded by m_mutex
    std::vector<std::string> m_lstAudioDevices; // guarded by m_mutex
    CCapParameters m_CurCapParams;              // guarded by m_mutex
    CCapParameters m_defaultCapParams[8];       // written by the constructor only
    std::map<int, std::list<intptr_t>> m_mapPendingCapturePreviews; // guarded by m_mutex
    std::atomic<int> m_nCaptureMediaFlag{3};    // bit 0 audio, bit 1 video
    std::atomic<bool> m_bCaptureUsed{false};
    // The stored information of the pending operations; guarded by m_mutex.
    CTalkParams m_talkParams;
    CJoinTalkBackInfo m_joinTalkInfo;
    int m_nJoinVoiceIntercom = 0;
    CMeetingInfo m_meetingInfo;
    CJoinMeetingInfo m_joinMeetingInfo;
    CStartTrunkChannelSpeakInfo m_trunkSpeakInfo;
    CCapParameters m_trunkCapParams;
    CCapParameters m_talkCapParams;
    CCapParameters m_meetingCapParams;
    std::string m_strJoinedMeetingDomain;
    int m_nJoinedMeetingId = -1;
    std::string m_strKeepAliveMeetingDomain;
    int m_nKeepAliveMeetingId = -2;

    // Play sessions, their queued properties and the encryption sessions: guarded by the
    // play-session lock.
    struct SPendingProperty {
        int type, value;
        intptr_t extra;
    };
    struct SEncryptSession {
        bool started = false;
        bool capture = false;
        std::list<int> sessions;
    };
    std::map<int, CPlayParams> m_mapPlaySessions;
    std::map<int, std::list<SPendingProperty>> m_mapPendingPlayProperties;
    std::map<int, SEncryptSession> m_mapEncryptSessions;
    CGetMediaAddrInfo m_ServerMediaAddr;
    bool m_bServerMediaAddrSet = false;
    std::atomic<int32_t> m_nPlaySessionID{0};
    std::atomic<int> m_nGlobalAudioStat{1};
    // The crypto module; texts guarded by m_mutex.
    std::atomic<int> m_nCmDevType{2};
    std::string m_strCmUserId;
    std::string m_strKdcServerIp;
    int m_nKdcServerPort = 9001;
    std::atomic<bool> m_bCmReady{false};
};

#endif // QVF_SDK_KVPLAYER_SDK_KVPLAYER_SDK_H_
