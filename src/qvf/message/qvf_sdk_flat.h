// Flat forms of the SDK's public classes, for the flat C export layer, and their conversions.
//
// A flat form is a C structure of slots in the class's order: a text is a const char * (a null
// pointer reads as the empty text), a number an int, a window handle a pointer-sized integer;
// lists come separately as a pointer to flat elements and a count. On x86-64 the text and
// handle slots are 8 bytes: real pointers, never truncated. A conversion starts from the
// class defaults and copies the slots it maps; every other field keeps its default. A count
// of 0 or less, or a null array, gives an empty list; elements are appended in array order.
// Texts are copied; the flat form stays the caller's.
#ifndef QVF_MESSAGE_QVF_SDK_FLAT_H_
#define QVF_MESSAGE_QVF_SDK_FLAT_H_

#include "qvf/message/qvf_msg_export.h"
#include "qvf/message/qvf_sdk_params.h"

#include <cstdint>
#include <list>

extern "C" {

struct SSimpleUserInfo {
    const char *pszDomainCode;
    const char *pszUserID;
};

// Also the flat form of CTalkBackInfo, CRecordInfo and CTrunkChannelBaseInfo.
struct SMeetingBaseInfo {
    const char *pszDomainCode;
    int nID;
};

// Also the flat form of CStartTrunkChannelSpeakInfo.
struct SJoinTalkBackInfo {
    const char *pszDomainCode;
    int nID;
    int nNeedCapture;
};

struct SToUserInfo {
    const char *pszDomainCode;
    const char *pszUserID;
    const char *pszUserName;
};

struct SUserSpeaker {
    const char *pszDomainCode;
    const char *pszUserID;
    int nSetSpeak;
};

struct SMeetingUserInfo {
    const char *pszDomainCode;
    const char *pszUserID;
    const char *pszUserName;
    int nDevType;
};

struct STrunkChannelUserInfo {
    const char *pszDomainCode;
    const char *pszUserID;
    const char *pszUserName;
    int nPriority;
    int nEnforce;
};

struct STrunkChannelInfo {
    const char *pszDomainCode;
    int nTrunkChannelID;
    const char *pszTrunkChannelName;
    int nTrunkChannelType;
    int nRecordStatus;
    int nSpeakTimeout;
};

struct SQueryTrunkChannelInfo {
    const char *pszText[6]; // domain, key, member domain, member id, created from, created until
    int nTrunkChannelType;
    int nPage;
    int nSize;
    int nReverse;
};

struct SJoinMeetingInfo {
    const char *pszMeetingDomainCode;
    int nMeetingID;
    const char *pszInviteUserDomainCode;
    const char *pszInviteUserTokenID;
    int nIsAgree;
    int nPicMode;
    int nNeedCapture;
};

// Words 7 and 8 are not read: the users to call come as a separate array.
struct STalkParams {
    const char *pszText[4]; // domain, name, description, trunk parameter
    int nTalkbackMode;
    int nRecord;
    int nInviteStyle;
    intptr_t nUnread[2];
    int nNoneDevice;
    int nVoiceIntercom;
    int nNeedCapture;
};

// Words 14 and 15 are not read: the users to invite come as a separate array.
struct SMeetingInfo {
    const char *pszText[6]; // domain, name, description, trunk parameter, main user domain, id
    int nValue[8];          // mode, record, invite style, force invite, voice intercom,
                            // need capture, encrypt, synthesise
    intptr_t nUnread[2];
};

// Slot 11 is the play speed as a whole number; slot 17's low byte is a bool.
struct SPlayParams {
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
};

// Slot 10 is the play speed as a whole number.
struct SPlayBackPara {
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
};

// 47 words: capture settings (0-9), audio settings (10-19), publish layer (20-29), record
// layer (30-39), three values, capture type and media (40-44), sequence number and dispatch
// flag (45, 46). Words 40 to 42 are 32-bit window handles here (a flat host passes no
// callbacks): they widen without a sign, and a value of the class that does not fit a word
// goes out as 0.
struct SCapParameters {
    int nWord[47];
};

} // extern "C"

namespace QVF_MSG {

// The elements of a flat array converted one by one, in array order.
template <class C, class S, class Convert>
std::list<C> ToList(const S *items, int count, Convert convert)
{
    std::list<C> out;
    if (!items)
        return out;
    for (int i = 0; i < count; ++i)
        out.push_back(convert(items[i]));
    return out;
}

QVF_MSG_API CSimpleUserInfo ToSimpleUserInfo(const SSimpleUserInfo &in);
QVF_MSG_API CTrunkChannelUserBaseInfo ToTrunkChannelUserBaseInfo(const SSimpleUserInfo &in);
QVF_MSG_API CMeetingBaseInfo ToMeetingBaseInfo(const SMeetingBaseInfo &in);
QVF_MSG_API CTalkBackInfo ToTalkBackInfo(const SMeetingBaseInfo &in);
QVF_MSG_API CRecordInfo ToRecordInfo(const SMeetingBaseInfo &in);
QVF_MSG_API CTrunkChannelBaseInfo ToTrunkChannelBaseInfo(const SMeetingBaseInfo &in);
QVF_MSG_API CJoinTalkBackInfo ToJoinTalkBackInfo(const SJoinTalkBackInfo &in);
QVF_MSG_API CStartTrunkChannelSpeakInfo ToStartTrunkChannelSpeakInfo(const SJoinTalkBackInfo &in);
QVF_MSG_API CToUserInfo ToToUserInfo(const SToUserInfo &in);
QVF_MSG_API CUserSpeaker ToUserSpeaker(const SUserSpeaker &in);
QVF_MSG_API CMeetingUserInfo ToMeetingUserInfo(const SMeetingUserInfo &in);
QVF_MSG_API CTrunkChannelUserInfo ToTrunkChannelUserInfo(const STrunkChannelUserInfo &in);
QVF_MSG_API CTrunkChannelInfo ToTrunkChannelInfo(const STrunkChannelInfo &in);
QVF_MSG_API CQueryTrunkChannelInfo ToQueryTrunkChannelInfo(const SQueryTrunkChannelInfo &in);
QVF_MSG_API CJoinMeetingInfo ToJoinMeetingInfo(const SJoinMeetingInfo &in);
QVF_MSG_API CTalkParams ToTalkParams(const STalkParams &in, const SToUserInfo *users, int count);
QVF_MSG_API CMeetingInfo ToMeetingInfo(const SMeetingInfo &in, const SMeetingUserInfo *users, int count);
QVF_MSG_API CPlayParams ToPlayParams(const SPlayParams &in);
QVF_MSG_API CPlayBackPara ToPlayBackPara(const SPlayBackPara &in);
QVF_MSG_API CCapParameters ToCapParameters(const SCapParameters &in);
// The same 47 words back, for the default-capture query.
QVF_MSG_API SCapParameters FromCapParameters(const CCapParameters &in);

} // namespace QVF_MSG

#endif // QVF_MESSAGE_QVF_SDK_FLAT_H_
