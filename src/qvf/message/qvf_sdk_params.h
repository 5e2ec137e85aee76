// The SDK's public parameter and information classes: what the host passes to CKvPlayerSdk
// to play, capture, talk, meet, use trunk channels and size recordings. Plain values: no base
// class, nothing virtual; copies copy every field in order and lists element by element, so
// a copy never shares a list with its source. The facade copies their fields into the server
// request records (qvf_sdk_fill.h) and the local messages.
//
// Window handles and option pointers are pointer-sized (intptr_t): nothing is truncated.
#ifndef QVF_MESSAGE_QVF_SDK_PARAMS_H_
#define QVF_MESSAGE_QVF_SDK_PARAMS_H_

#include <cstdint>
#include <list>
#include <string>

// A user: domain code and account id. CTrunkChannelUserBaseInfo names a trunk-channel user.
struct CSimpleUserInfo {
    std::string m_strDomainCode;
    std::string m_strUserID;
};
struct CTrunkChannelUserBaseInfo {
    std::string m_strDomainCode;
    std::string m_strUserID;
};

// A meeting or a talk-back: its domain and its id there (the host sets the id).
struct CMeetingBaseInfo {
    std::string m_strDomainCode;
    int m_nID = 0;
};
struct CTalkBackInfo {
    std::string m_strDomainCode;
    int m_nID = 0;
};

struct CRecordInfo {
    std::string m_strDomainCode;
    int m_nRecordID = 0;
};

struct CTrunkChannelBaseInfo {
    std::string m_strDomainCode;
    int m_nTrunkChannelID = -1;
};

struct CStartTrunkChannelSpeakInfo {
    std::string m_strDomainCode;
    int m_nTrunkChannelID = -1;
    int m_nNeedCapture = 1;
};

struct CJoinTalkBackInfo {
    std::string m_strDomainCode;
    int m_nTalkbackID = 0;
    int m_nNeedCapture = 1;
};

// A user to call into a talk-back.
struct CToUserInfo {
    std::string m_strDomainCode;
    std::string m_strUserID;
    std::string m_strUserName;
};

// A user and whether that user may speak.
struct CUserSpeaker {
    std::string m_strDomainCode;
    std::string m_strUserID;
    int m_nSetSpeak = 0;
};

// A user to invite into a meeting, with the user's terminal kind.
struct CMeetingUserInfo {
    std::string m_strDomainCode;
    std::string m_strUserID;
    std::string m_strUserName;
    int m_nDevType = 1;
};

// A user at a fixed position of a meeting recording; the id comes before the domain code.
struct CMeetingRecFixUser {
    std::string m_strUserID;
    std::string m_strDomainCode;
    std::string m_strReName;
    int m_nSequence = 0;
};

struct CTrunkChannelUserInfo {
    std::string m_strDomainCode;
    std::string m_strUserID;
    std::string m_strUserName;
    int m_nPriority = -1;
    int m_nEnforce = 1;
};

// -1 in a number: not given (the create request then uses its own default).
struct CTrunkChannelInfo {
    std::string m_strDomainCode;
    int m_nTrunkChannelID = -1;
    std::string m_strTrunkChannelName;
    int m_nTrunkChannelType = -1;
    int m_nRecordStatus = -1;
    int m_nSpeakTimeout = -1;
};

// The filter of a channel search; empty texts and a type of -1 filter nothing.
struct CQueryTrunkChannelInfo {
    std::string m_strDomainCode;
    std::string m_strKey;
    std::string m_strTcUserDomainCode;
    std::string m_strTcUserID;
    std::string m_strBeginCreateTime;
    std::string m_strEndCreateTime;
    int m_nTrunkChannelType = -1;
    int m_nPage = 1;
    int m_nSize = 99999;
    int m_nReverse = 0;
};

// A talk-back to start. The start request takes the caller's own domain, not m_strDomainCode.
struct CTalkParams {
    std::string m_strDomainCode;
    std::string m_strTalkbackName;
    std::string m_strTalkbackDesc;
    std::string m_strTrunkPara;
    int m_nTalkbackMode = 0;
    int m_nRecord = 0;
    int m_nInviteStyle = 1;
    std::list<CToUserInfo> m_lstToUser;
    int m_nNoneDevice = 0;
    int m_nVoiceIntercom = 0;
    int m_nNeedCapture = 1;
};

// A meeting to start or book.
struct CMeetingInfo {
    std::string m_strMeetingDomainCode;
    std::string m_strMeetingName;
    std::string m_strMeetingDesc;
    std::string m_strTrunkPara;
    std::string m_strMainUserDomainCode;
    std::string m_strMainUserID;
    int m_nMeetingMode = 1;
    int m_nRecord = 0;
    int m_nInviteStyle = 1;
    int m_nForceInvite = 1;
    int m_nVoiceIntercom = 0;
    int m_nNeedCapture = 1;
    int m_nEncrypt = 0;
    int m_nSynthesise = 1;
    std::list<CMeetingUserInfo> m_lstMeetingUserInfo;
};

// A meeting to join; the inviting user's texts are sent only when not empty.
struct CJoinMeetingInfo {
    std::string m_strMeetingDomainCode;
    int m_nMeetingID = 0;
    std::string m_strInviteUserDomainCode;
    std::string m_strInviteUserTokenID;
    int m_nIsAgree = 1;
    int m_nPicMode = 0;
    int m_nNeedCapture = 1;
};

// How a play session ended: the code ("m_nCode") of the stop answer 45011 that ends it. A
// download (modes 6 and 7) answers QVF_PLAY_END_DONE only when it reached its end (the server
// ended the stream), QVF_PLAY_END_UNFINISHED when it stopped before that (the host's stop, a
// reset, a connection dropped or closed by the server), and QVF_PLAY_END_FAILED when its start
// or its file writer failed ("m_strResult" says why: "No enough space." for a full disk). Every
// other play answers its stop with QVF_PLAY_END_DONE and a failure with QVF_PLAY_END_FAILED.
enum EQvfPlayEnd { QVF_PLAY_END_DONE = 0, QVF_PLAY_END_FAILED = -1, QVF_PLAY_END_UNFINISHED = 1 };

// The parameters of one play session.
struct CPlayParams {
    int m_nSessionID = -1;
    int m_nPlayMode = 1;
    int m_nTSType = 1;
    std::string m_strUrl; // for a live camera play: the service code text until the URL comes
    std::string m_strOptionText;
    intptr_t m_hWnd = 0;
    int m_bEnableVideo = 1;
    int m_bEnableAudio = 1;
    int m_nRecordID = 0;
    int m_nStartTime = 0;
    int m_nEndTime = 0;
    float m_fScale = 1.0f;
    std::string m_strDownloadName;
    std::string m_strServerIp;
    int m_nServerPort = 0;
    int m_nStreamFlags = 0;
    int m_nOption1 = 0;
    bool m_bOption = false;
    int m_nOption2 = 0;
    std::string m_strPassServerIp;
    int m_nPassServerPort = 0;
    int m_nTranscodingParam1 = 0;
    int m_nTranscodingParam2 = 0;
    int m_nUrlSeqNo = 0;
    int m_nSubUrlSeqNo = 0;
    int m_nPendingUrlReplies = 0;
    std::string m_strSubUrl;
    std::string m_strDomainCode;   // of the meeting or user; for a recording its code text
    std::string m_strUserTokenID;  // of the user whose streams are played
    int m_nMeetingID = 0;
    int m_nStreamKind = 0;
    int m_nEncryptCallID = 0;
    int m_nBoxblur = 0;
    int m_nRtcMix = 0;
    int m_nAudioOutputDevice = 0;
    intptr_t m_pOption1 = 0;
    intptr_t m_pOption2 = 0;
    int m_nStarted = 0;
};

// One part of a synchronised multi-record playback.
struct CPlayBackPara {
    int m_nSessionID = -1;
    int m_nPlayMode = 3;
    int m_nTSType = 1;
    std::string m_strUrl;
    std::string m_strOptionText;
    intptr_t m_hWnd = 0;
    int m_bEnableVideo = 1;
    int m_bEnableAudio = 1;
    int m_nRecordID = 0;
    int m_nTimelineOffset = 0;
    int m_nStartTime = 0;
    int m_nEndTime = 0;
    float m_fScale = 1.0f;
    int m_nStreamFlags = 0;
    int m_nOption1 = 0;
    int m_nRecordDuration = -1;
    int m_nAudioOutputDevice = 0;
    int m_nUrlSeqNo = 0;
    std::string m_strDomainCode;
    int m_nStarted = 0;
};

// The capture-settings record of CCapParameters.
struct CCapSettings {
    int m_nCameraIndex = 0;
    int m_nMicIndex = 0;
    int m_nFrameRate = 25;
    int m_nValue4 = 0;
    int m_nValue5 = 0;
    int m_nWidth = 640;
    int m_nHeight = 480;
    int m_nPictureFormat = 9;
    int m_nValue9 = 1;
    int m_nValue10 = 0;
    std::list<unsigned int> m_lstWnd; // windows left out of a screen capture
    int m_nExtra[5] = {0, 0, 0, 0, 0};
    std::string m_strText;
    int m_nAudioCodec = 2;
    int m_nBitsPerSample = 16;
    int m_nChannels = 1;
    int m_nSampleRate = 16000;
    int m_nAudioBitRate = 32000;
    int m_nAudioValue = 8;
    int m_nAec = 0;
    int m_nAgc = 0;
    int m_nNs = 0;
    int m_nAudioSwitch4 = 0;
    std::string m_strOsdText;
};

// A video layer of CCapParameters: the published stream or the recorded one.
struct CCapLayer {
    int m_nBitRate = 1024; // kbit/s
    int m_nFrameRate = 25;
    int m_nWidth = 640;
    int m_nHeight = 480;
    int m_nValue5 = 0;
    int m_nVideoCodec = 0;
    int m_nEncoderSetting1 = 1;
    int m_nEncoderSetting2 = 0;
    int m_nPreset = 1;
    int m_nKeyFrameInterval = 1; // seconds
};

// The encryption block of CCapParameters.
struct CCapEncryptInfo {
    int m_nAllocCallID = 1;
    int m_nEncryptCallID = -1;
    int m_nSessionValue1 = 0;
    int m_nSessionValue2 = 0;
    int m_nNetworkMode = 1;
    int m_nCallType = 1;
    std::string m_strPeerID;
    std::string m_strPeerAddr;
};

// The parameters of one capture.
struct CCapParameters {
    int m_nCaptureID = 1;
    CCapSettings m_settings;
    CCapLayer m_publishLayer;
    CCapLayer m_recordLayer;
    // Pointer-wide: the first window, the level callback and its user value (the third is also
    // the preview window when there is no callback).
    intptr_t m_nValue1 = 0;
    intptr_t m_nValue2 = 0;
    intptr_t m_nValue3 = 0;
    int m_nCaptureType = 0;  // bit 0 publish, bit 1 record, bit 2 screen source
    int m_nCaptureMedia = 0; // bit 0 audio, bit 1 video
    std::string m_strText;
    std::string m_strServerHost;
    int m_nServerPort = 0;
    std::string m_strPassServerHost;
    int m_nPassServerPort = 0;
    int m_nSeqNo = 0;
    int m_nAskAddr = 1;
    int m_nDispatch = 0;
    int m_nEncrypt = 0;
    CCapEncryptInfo m_encrypt;
    // Pointer-wide: the capture settings' last two handles (the microphone's PCM callback and
    // its user value).
    intptr_t m_nTrailing1 = 0;
    intptr_t m_nTrailing2 = 0;
};

// The host's position report. A negative number or an empty text means "not known".
struct CGpsInfo {
    double m_dLongitude = -1.0;
    double m_dLatitude = -1.0;
    std::string m_strCollectTime;
    double m_dAltitude = -1.0;
    double m_dSpeed = -1.0;
    int m_nSignalGrades = -1;
    int m_nDataSourceType = -1;
};

#endif // QVF_MESSAGE_QVF_SDK_PARAMS_H_
