// The numbers of the messages the client reads and sends, each named once: the SDK's own
// (recording services, plays, captures, the connection), the server's that the SDK carries
// (login, users, talk-back, meetings, user messages), and the court page's envelope requests.
// A message that is both an answer and a notice keeps one name. Answers carry the caller's
// sequence number; notices and play messages do not (see the dispatch centre).
#ifndef JURISLINE_MODEL_SDK_KVSDKMESSAGES_H_
#define JURISLINE_MODEL_SDK_KVSDKMESSAGES_H_

// SDK messages: the nMsgType of KVDispatchCenter::receiveDatagram and of SendNetworkMessage.
namespace KVSdkMsg {

// ---- recordings and plays ----
constexpr int kRecordingNotify = 395;
constexpr int kRecordInfoAnswer = 419;
constexpr int kRecordListAnswer = 423;
constexpr int kRecordSizeAnswer = 4634;
constexpr int kMediaInfoAnswer = 45003;
constexpr int kPlayStartAnswer = 45005;
constexpr int kPlayStopAnswer = 45011;
constexpr int kCaptureStartAnswer = 45013;
constexpr int kPlayTime = 45016;
constexpr int kPlayTotalTime = 45017;
constexpr int kConnectStatus = 45035;
constexpr int kDownloadBytes = 45052;
constexpr int kVoiceActivity = 45070;
constexpr int kStreamState = 45400;
constexpr int kCaptureQualityNotify = 45401;
constexpr int kCmInitAnswer = 45427;
constexpr int kCmUnInitAnswer = 45429;

// ---- login and users ----
constexpr int kRegisterAnswer = 54003;
constexpr int kLogoutAnswer = 54007;
constexpr int kServerLogout = 54021;
constexpr int kUserStatusNotify = 54035;

// ---- talk-back ----
constexpr int kTalkBackStartAnswer = 54303;
constexpr int kTalkBackInviteNotify = 54305;
constexpr int kTalkBackJoinAnswer = 54309;
constexpr int kTalkBackPeerAnswer = 54311;
constexpr int kTalkBackQuitAnswer = 54319;
constexpr int kTalkBackStatusNotify = 54321;
constexpr int kTalkBackDetailsAnswer = 54331;
constexpr int kTalkBackKickNotify = 54337;
constexpr int kTalkBackKickAnswer = 54341;
constexpr int kTalkBackObserverAnswer = 54345;
constexpr int kTalkBackSpeakSetAnswer = 54351;
constexpr int kTalkBackSpeakSetNotify = 54353;

// ---- meetings ----
constexpr int kMeetingStartAnswer = 54403;
constexpr int kMeetingInviteNotify = 54405;
constexpr int kMeetingJoinAnswer = 54409;
constexpr int kInviteReplyNotify = 54411;
constexpr int kMeetingInviteAnswer = 54415;
constexpr int kLiveUrlRequest = 54417;
constexpr int kLiveUrlAnswer = 54419;
constexpr int kKickoutAnswer = 54423;
constexpr int kKickoutNotify = 54425;
constexpr int kMeetingQuitAnswer = 54429;
constexpr int kMeetingStopAnswer = 54433;
constexpr int kMeetingStatusNotify = 54447;
constexpr int kMeetingInfoAnswer = 54455;
constexpr int kMeetingDelAnswer = 54459;
constexpr int kMuteSetAnswer = 54471;
constexpr int kInviteReceipt = 54483;
constexpr int kReservedMeetingAnswer = 54487;
constexpr int kRaiseHandAnswer = 54495;
constexpr int kHandRaiseNotify = 54497;
constexpr int kBeginRecordAnswer = 55214;
constexpr int kCancelInviteAnswer = 55230;
constexpr int kInviteCancelNotify = 55232;
constexpr int kSpeakerSetAnswer = 55236;
constexpr int kMicroUpdate = 55238;
constexpr int kMicroUpdateAnswer = 55240;
constexpr int kCameraOrderNotify = 55250;
constexpr int kShareAuthAnswer = 55254;
constexpr int kKeepAliveAnswer = 55270;
constexpr int kMeetingMsgNotify = 55272;
constexpr int kCustomMeetingInfo = 55274;
// The recording state: the server's notice, and with result code 0 an answer.
constexpr int kRecordStateNotify = 55709;
constexpr int kEndRecordAnswer = 55713;

// ---- user messages (54504 is also the receipt the client sends for a 54501) ----
constexpr int kMsgToUser = 54501;
constexpr int kMsgToUserAnswer = 54504;
constexpr int kStoredMsgs = 54515;
constexpr int kStoredMsgsReceipt = 54517;
constexpr int kMsgToUsers = 54519;
constexpr int kMsgToUsersAnswer = 54521;

// ---- devices ----
constexpr int kAlarmNotify = 54909;

} // namespace KVSdkMsg

// The court page's requests: the "req" of the envelopes the page and the client exchange
// (KVWebEnvelope). From the page unless marked "to the page".
namespace KVPageMsg {

constexpr int kNetTest = 100001;
constexpr int kNetTestResult = 100002;  // to the page
constexpr int kRegisterResult = 100003; // to the page
constexpr int kClientUpdate = 100004;
constexpr int kWindowSize = 100100;
constexpr int kEnterMeeting = 100101; // to the page
constexpr int kMeetingWindowInfo = 100102;
constexpr int kOpenUrl = 100103;
constexpr int kLogin = 100200;
constexpr int kServiceUsers = 100201; // to the page
constexpr int kUserRoles = 100202;
constexpr int kUserLogout = 100203;
constexpr int kKickedOut = 100204; // to the page
constexpr int kStartMeeting = 100300;
constexpr int kMeetingState = 100301; // to the page
constexpr int kRecordStatus = 100302; // to the page
constexpr int kQuitMeeting = 100303;
constexpr int kJoinMeeting = 100305;
constexpr int kStartPermission = 100306; // to the page
constexpr int kStartPermissionAnswer = 100307;
constexpr int kSpeechTranscript = 100400; // to the page
constexpr int kSpeechBroadcast = 100401;
constexpr int kMediaPlay = 100402;
constexpr int kMediaPlayState = 100403; // to the page
constexpr int kWebLog = 100600;
constexpr int kAck = 100601; // both ways
constexpr int kMessageBox = 100602;
// The recording family, kRecordPlay to kNewWatchPlay.
constexpr int kRecordPlay = 100700;
constexpr int kWatchPlay = 100701;
constexpr int kOpenRecordWindow = 100702;
constexpr int kRecordDownload = 100703;
constexpr int kNewWatchPlay = 100704;
constexpr int kDeviceListRequest = 100801; // to the page
constexpr int kDeviceList = 100802;

} // namespace KVPageMsg

#endif // JURISLINE_MODEL_SDK_KVSDKMESSAGES_H_
