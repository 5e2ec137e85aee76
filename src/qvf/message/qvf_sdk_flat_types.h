// The flat forms of the SDK's public classes as plain C structures: one declaration for the C++
// conversions (qvf/message/qvf_sdk_flat.h) and for a C host of the flat export layer
// (qvf/sdk/kvplayer_sdk/kvplayer_sdk_flat.h). Valid C and C++.
//
// A flat form is a structure of slots in the class's order: a text is a const char * (a null
// pointer reads as the empty text), a number an int, a window handle a pointer-sized integer;
// lists come separately as a pointer to flat elements and a count. On x86-64 the text and
// handle slots are 8 bytes: real pointers, never truncated.
#ifndef QVF_MESSAGE_QVF_SDK_FLAT_TYPES_H_
#define QVF_MESSAGE_QVF_SDK_FLAT_TYPES_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SSimpleUserInfo {
    const char *pszDomainCode;
    const char *pszUserID;
} SSimpleUserInfo;

// Also the flat form of CTalkBackInfo, CRecordInfo and CTrunkChannelBaseInfo.
typedef struct SMeetingBaseInfo {
    const char *pszDomainCode;
    int nID;
} SMeetingBaseInfo;

// Also the flat form of CStartTrunkChannelSpeakInfo.
typedef struct SJoinTalkBackInfo {
    const char *pszDomainCode;
    int nID;
    int nNeedCapture;
} SJoinTalkBackInfo;

typedef struct SToUserInfo {
    const char *pszDomainCode;
    const char *pszUserID;
    const char *pszUserName;
} SToUserInfo;

typedef struct SUserSpeaker {
    const char *pszDomainCode;
    const char *pszUserID;
    int nSetSpeak;
} SUserSpeaker;

typedef struct SMeetingUserInfo {
    const char *pszDomainCode;
    const char *pszUserID;
    const char *pszUserName;
    int nDevType;
} SMeetingUserInfo;

typedef struct STrunkChannelUserInfo {
    const char *pszDomainCode;
    const char *pszUserID;
    const char *pszUserName;
    int nPriority;
    int nEnforce;
} STrunkChannelUserInfo;

typedef struct STrunkChannelInfo {
    const char *pszDomainCode;
    int nTrunkChannelID;
    const char *pszTrunkChannelName;
    int nTrunkChannelType;
    int nRecordStatus;
    int nSpeakTimeout;
} STrunkChannelInfo;

typedef struct SQueryTrunkChannelInfo {
    const char *pszText[6]; // domain, key, member domain, member id, created from, created until
    int nTrunkChannelType;
    int nPage;
    int nSize;
    int nReverse;
} SQueryTrunkChannelInfo;

typedef struct SJoinMeetingInfo {
    const char *pszMeetingDomainCode;
    int nMeetingID;
    const char *pszInviteUserDomainCode;
    const char *pszInviteUserTokenID;
    int nIsAgree;
    int nPicMode;
    int nNeedCapture;
} SJoinMeetingInfo;

// Words 7 and 8 are not read: the users to call come as a separate array.
typedef struct STalkParams {
    const char *pszText[4]; // domain, name, description, trunk parameter
    int nTalkbackMode;
    int nRecord;
    int nInviteStyle;
    intptr_t nUnread[2];
    int nNoneDevice;
    int nVoiceIntercom;
    int nNeedCapture;
} STalkParams;

// Words 14 and 15 are not read: the users to invite come as a separate array.
typedef struct SMeetingInfo {
    const char *pszText[6]; // domain, name, description, trunk parameter, main user domain, id
    int nValue[8];          // mode, record, invite style, force invite, voice intercom,
                            // need capture, encrypt, synthesise
    intptr_t nUnread[2];
} SMeetingInfo;

// Slot 11 is the play speed as a whole number; slot 17's low byte is a bool.
typedef struct SPlayParams {
    int nSessionID;
    int nPlayMode;
    int nTSType;
    const char *pszUrl;
    const char *pszOptionText;
    intptr_t hWnd;
    int bEnableVideo;
    int bEnableAudio;
    int nRecordID;
    int nStartTime;
    int nEndTime;
    int nScale;
    const char *pszDownloadName;
    const char *pszServerIp;
    int nServerPort;
    int nStreamFlags;
    int nOption1;
    int bOption;
    int nOption2;
    const char *pszPassServerIp;
    int nPassServerPort;
    int nTranscodingParam1;
    int nTranscodingParam2;
    int nUrlSeqNo;
    const char *pszDomainCode;
    const char *pszUserTokenID;
    int nMeetingID;
    int nStreamKind;
    int nEncryptCallID;
    int nBoxblur;
    int nRtcMix;
} SPlayParams;

// Slot 10 is the play speed as a whole number.
typedef struct SPlayBackPara {
    int nSessionID;
    int nPlayMode;
    int nTSType;
    intptr_t hWnd;
    int bEnableVideo;
    int bEnableAudio;
    int nRecordID;
    int nTimelineOffset;
    int nStartTime;
    int nEndTime;
    int nScale;
    int nStreamFlags;
    int nOption1;
    int nRecordDuration;
    int nUrlSeqNo;
    const char *pszUrl;
    const char *pszOptionText;
    const char *pszDomainCode;
} SPlayBackPara;

// 47 words: capture settings (0-9), audio settings (10-19), publish layer (20-29), record
// layer (30-39), three values, capture type and media (40-44), sequence number and dispatch
// flag (45, 46). Words 40 to 42 are 32-bit window handles here (a flat host passes no
// callbacks): they widen without a sign, and a value of the class that does not fit a word
// goes out as 0.
typedef struct SCapParameters {
    int nWord[47];
} SCapParameters;

#ifdef __cplusplus
} // extern "C"
#endif

#endif // QVF_MESSAGE_QVF_SDK_FLAT_TYPES_H_
