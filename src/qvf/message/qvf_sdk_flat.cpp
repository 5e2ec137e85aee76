/*
 * Turns the plain C structures of the flat export layer into the SDK's C++ parameter classes, and
 * the capture parameters back again. Most conversions assign slot by slot to a default-constructed
 * object: texts pass through Text, which accepts null, and user arrays pass through ToList with
 * the matching element conversion. The capture record instead goes through ForEachCapWord, a
 * single visitor that fixes the word order for both directions, while FromWord and ToWord handle
 * the difference between int fields and window values. Nothing is kept between calls, and the
 * results hold their own copies of the texts.
 */
#include "qvf/message/qvf_sdk_flat.h"

#include <cstdint>
#include <initializer_list>

namespace {

// A std::string must not be built from a null pointer, so null is turned into the empty text here.
// The bytes are copied up to the terminator, which lets the host free its text after the
// conversion.
std::string Text(const char *p) { return p ? std::string(p) : std::string(); }

// Fills count fields from consecutive words; the fields are ints laid out one after another.
void Copy(const int *words, std::initializer_list<int *> fields)
{
    // The list's length alone decides how many words are read, so words must hold at least that
    // many. The order of the list is the mapping: the first field gets words[0].
    for (int *f : fields)
        *f = *words++;
}

} // namespace

namespace QVF_MSG {

CSimpleUserInfo ToSimpleUserInfo(const SSimpleUserInfo &in)
{
    CSimpleUserInfo out;
    out.m_strDomainCode = Text(in.pszDomainCode);
    out.m_strUserID = Text(in.pszUserID);
    return out;
}

// Reads the same flat form as ToSimpleUserInfo; only the resulting class differs.
CTrunkChannelUserBaseInfo ToTrunkChannelUserBaseInfo(const SSimpleUserInfo &in)
{
    CTrunkChannelUserBaseInfo out;
    out.m_strDomainCode = Text(in.pszDomainCode);
    out.m_strUserID = Text(in.pszUserID);
    return out;
}

CMeetingBaseInfo ToMeetingBaseInfo(const SMeetingBaseInfo &in)
{
    CMeetingBaseInfo out;
    out.m_strDomainCode = Text(in.pszDomainCode);
    out.m_nID = in.nID;
    return out;
}

CTalkBackInfo ToTalkBackInfo(const SMeetingBaseInfo &in)
{
    CTalkBackInfo out;
    out.m_strDomainCode = Text(in.pszDomainCode);
    out.m_nID = in.nID;
    return out;
}

CRecordInfo ToRecordInfo(const SMeetingBaseInfo &in)
{
    CRecordInfo out;
    out.m_strDomainCode = Text(in.pszDomainCode);
    out.m_nRecordID = in.nID;
    return out;
}

// The slot always replaces the class default of -1, so a zeroed flat structure gives channel 0,
// not "no channel".
CTrunkChannelBaseInfo ToTrunkChannelBaseInfo(const SMeetingBaseInfo &in)
{
    CTrunkChannelBaseInfo out;
    out.m_strDomainCode = Text(in.pszDomainCode);
    out.m_nTrunkChannelID = in.nID;
    return out;
}

CJoinTalkBackInfo ToJoinTalkBackInfo(const SJoinTalkBackInfo &in)
{
    CJoinTalkBackInfo out;
    out.m_strDomainCode = Text(in.pszDomainCode);
    out.m_nTalkbackID = in.nID;
    out.m_nNeedCapture = in.nNeedCapture;
    return out;
}

// Shares its flat form with ToJoinTalkBackInfo, but here nID is a trunk channel's id. The capture
// flag replaces the default of 1, so a zeroed slot turns it off.
CStartTrunkChannelSpeakInfo ToStartTrunkChannelSpeakInfo(const SJoinTalkBackInfo &in)
{
    CStartTrunkChannelSpeakInfo out;
    out.m_strDomainCode = Text(in.pszDomainCode);
    out.m_nTrunkChannelID = in.nID;
    out.m_nNeedCapture = in.nNeedCapture;
    return out;
}

// Takes one element and returns one object, the shape ToList needs; ToTalkParams passes it as the
// converter.
CToUserInfo ToToUserInfo(const SToUserInfo &in)
{
    CToUserInfo out;
    out.m_strDomainCode = Text(in.pszDomainCode);
    out.m_strUserID = Text(in.pszUserID);
    out.m_strUserName = Text(in.pszUserName);
    return out;
}

CUserSpeaker ToUserSpeaker(const SUserSpeaker &in)
{
    CUserSpeaker out;
    out.m_strDomainCode = Text(in.pszDomainCode);
    out.m_strUserID = Text(in.pszUserID);
    out.m_nSetSpeak = in.nSetSpeak;
    return out;
}

// The converter ToMeetingInfo hands to ToList. nDevType replaces the class default of 1, even when
// it is 0.
CMeetingUserInfo ToMeetingUserInfo(const SMeetingUserInfo &in)
{
    CMeetingUserInfo out;
    out.m_strDomainCode = Text(in.pszDomainCode);
    out.m_strUserID = Text(in.pszUserID);
    out.m_strUserName = Text(in.pszUserName);
    out.m_nDevType = in.nDevType;
    return out;
}

CTrunkChannelUserInfo ToTrunkChannelUserInfo(const STrunkChannelUserInfo &in)
{
    CTrunkChannelUserInfo out;
    out.m_strDomainCode = Text(in.pszDomainCode);
    out.m_strUserID = Text(in.pszUserID);
    out.m_strUserName = Text(in.pszUserName);
    out.m_nPriority = in.nPriority;
    out.m_nEnforce = in.nEnforce;
    return out;
}

// The three last numbers are copied as they are, so the host must write -1 itself for "not given".
// With nSpeakTimeout at -1 MakeCreateTrunkChannelReq sends 60; a zeroed slot sends 0.
CTrunkChannelInfo ToTrunkChannelInfo(const STrunkChannelInfo &in)
{
    CTrunkChannelInfo out;
    out.m_strDomainCode = Text(in.pszDomainCode);
    out.m_nTrunkChannelID = in.nTrunkChannelID;
    out.m_strTrunkChannelName = Text(in.pszTrunkChannelName);
    out.m_nTrunkChannelType = in.nTrunkChannelType;
    out.m_nRecordStatus = in.nRecordStatus;
    out.m_nSpeakTimeout = in.nSpeakTimeout;
    return out;
}

// A null text slot becomes an empty text, which MakeQueryTrunkChannelListReq leaves out for all
// but the domain in slot 0. Page and size replace the defaults of 1 and 99999, so a zeroed
// structure asks for page 0 with size 0.
CQueryTrunkChannelInfo ToQueryTrunkChannelInfo(const SQueryTrunkChannelInfo &in)
{
    CQueryTrunkChannelInfo out;
    out.m_strDomainCode = Text(in.pszText[0]);
    out.m_strKey = Text(in.pszText[1]);
    out.m_strTcUserDomainCode = Text(in.pszText[2]);
    out.m_strTcUserID = Text(in.pszText[3]);
    out.m_strBeginCreateTime = Text(in.pszText[4]);
    out.m_strEndCreateTime = Text(in.pszText[5]);
    out.m_nTrunkChannelType = in.nTrunkChannelType;
    out.m_nPage = in.nPage;
    out.m_nSize = in.nSize;
    out.m_nReverse = in.nReverse;
    return out;
}

// Null texts for the inviting user arrive as empty ones, which MakeJoinMeetingReq then leaves out
// of the request.
CJoinMeetingInfo ToJoinMeetingInfo(const SJoinMeetingInfo &in)
{
    CJoinMeetingInfo out;
    out.m_strMeetingDomainCode = Text(in.pszMeetingDomainCode);
    out.m_nMeetingID = in.nMeetingID;
    out.m_strInviteUserDomainCode = Text(in.pszInviteUserDomainCode);
    out.m_strInviteUserTokenID = Text(in.pszInviteUserTokenID);
    out.m_nIsAgree = in.nIsAgree;
    out.m_nPicMode = in.nPicMode;
    out.m_nNeedCapture = in.nNeedCapture;
    return out;
}

// users and count are the only source of the user list; in.nUnread is ignored. A null users
// pointer is accepted whatever the count, but otherwise the array must hold count elements.
CTalkParams ToTalkParams(const STalkParams &in, const SToUserInfo *users, int count)
{
    CTalkParams out;
    out.m_strDomainCode = Text(in.pszText[0]);
    out.m_strTalkbackName = Text(in.pszText[1]);
    out.m_strTalkbackDesc = Text(in.pszText[2]);
    out.m_strTrunkPara = Text(in.pszText[3]);
    out.m_nTalkbackMode = in.nTalkbackMode;
    out.m_nRecord = in.nRecord;
    out.m_nInviteStyle = in.nInviteStyle;
    out.m_lstToUser = ToList<CToUserInfo>(users, count, ToToUserInfo);
    out.m_nNoneDevice = in.nNoneDevice;
    out.m_nVoiceIntercom = in.nVoiceIntercom;
    out.m_nNeedCapture = in.nNeedCapture;
    return out;
}

CMeetingInfo ToMeetingInfo(const SMeetingInfo &in, const SMeetingUserInfo *users, int count)
{
    CMeetingInfo out;
    out.m_strMeetingDomainCode = Text(in.pszText[0]);
    out.m_strMeetingName = Text(in.pszText[1]);
    out.m_strMeetingDesc = Text(in.pszText[2]);
    out.m_strTrunkPara = Text(in.pszText[3]);
    out.m_strMainUserDomainCode = Text(in.pszText[4]);
    out.m_strMainUserID = Text(in.pszText[5]);
    // The fields are named one by one, so the mapping follows this list and not the layout of
    // CMeetingInfo: nValue[3] is force invite and nValue[5] need capture. The eight entries match
    // the size of nValue; a ninth would read past its end.
    Copy(in.nValue, {&out.m_nMeetingMode, &out.m_nRecord, &out.m_nInviteStyle, &out.m_nForceInvite,
                     &out.m_nVoiceIntercom, &out.m_nNeedCapture, &out.m_nEncrypt, &out.m_nSynthesise});
    out.m_lstMeetingUserInfo = ToList<CMeetingUserInfo>(users, count, ToMeetingUserInfo);
    return out;
}

// Fields without a slot keep their defaults: the second URL with its sequence number, the pending
// reply count, the audio output device, both option pointers and the started mark.
CPlayParams ToPlayParams(const SPlayParams &in)
{
    CPlayParams out;
    out.m_nSessionID = in.nSessionID;
    out.m_nPlayMode = in.nPlayMode;
    out.m_nTSType = in.nTSType;
    out.m_strUrl = Text(in.pszUrl);
    out.m_strOptionText = Text(in.pszOptionText);
    out.m_hWnd = in.hWnd;
    out.m_bEnableVideo = in.bEnableVideo;
    out.m_bEnableAudio = in.bEnableAudio;
    out.m_nRecordID = in.nRecordID;
    out.m_nStartTime = in.nStartTime;
    out.m_nEndTime = in.nEndTime;
    // A whole number cannot express a speed such as 0.5: 2 gives 2.0, and 0 gives 0.0 rather than
    // the default of 1.0.
    out.m_fScale = static_cast<float>(in.nScale);
    out.m_strDownloadName = Text(in.pszDownloadName);
    out.m_strServerIp = Text(in.pszServerIp);
    out.m_nServerPort = in.nServerPort;
    out.m_nStreamFlags = in.nStreamFlags;
    out.m_nOption1 = in.nOption1;
    // Only the low byte counts, so 0x100 gives false and 0x101 gives true. A plain test against 0
    // would read both as true.
    out.m_bOption = (in.bOption & 0xFF) != 0;
    out.m_nOption2 = in.nOption2;
    out.m_strPassServerIp = Text(in.pszPassServerIp);
    out.m_nPassServerPort = in.nPassServerPort;
    out.m_nTranscodingParam1 = in.nTranscodingParam1;
    out.m_nTranscodingParam2 = in.nTranscodingParam2;
    out.m_nUrlSeqNo = in.nUrlSeqNo;
    out.m_strDomainCode = Text(in.pszDomainCode);
    out.m_strUserTokenID = Text(in.pszUserTokenID);
    out.m_nMeetingID = in.nMeetingID;
    out.m_nStreamKind = in.nStreamKind;
    out.m_nEncryptCallID = in.nEncryptCallID;
    out.m_nBoxblur = in.nBoxblur;
    out.m_nRtcMix = in.nRtcMix;
    return out;
}

// The flat form puts the texts last, while the class has two of them after the first three
// numbers, so each slot is assigned by name. The audio output device and the started mark have no
// slot and keep their defaults.
CPlayBackPara ToPlayBackPara(const SPlayBackPara &in)
{
    CPlayBackPara out;
    out.m_nSessionID = in.nSessionID;
    out.m_nPlayMode = in.nPlayMode;
    out.m_nTSType = in.nTSType;
    out.m_hWnd = in.hWnd;
    out.m_bEnableVideo = in.bEnableVideo;
    out.m_bEnableAudio = in.bEnableAudio;
    out.m_nRecordID = in.nRecordID;
    out.m_nTimelineOffset = in.nTimelineOffset;
    out.m_nStartTime = in.nStartTime;
    out.m_nEndTime = in.nEndTime;
    out.m_fScale = static_cast<float>(in.nScale);
    out.m_nStreamFlags = in.nStreamFlags;
    out.m_nOption1 = in.nOption1;
    out.m_nRecordDuration = in.nRecordDuration;
    out.m_nUrlSeqNo = in.nUrlSeqNo;
    out.m_strUrl = Text(in.pszUrl);
    out.m_strOptionText = Text(in.pszOptionText);
    out.m_strDomainCode = Text(in.pszDomainCode);
    return out;
}

namespace {

// Visits the fields of CCapParameters that the 47 words carry, in word order: an int field for
// a whole number, an intptr_t field for a window value (words 40 to 42). C is the record,
// const or not.
template <class C, class F> void ForEachCapWord(C &c, F &&f)
{
    // With auto & the settings are const exactly when the record is, which lets one visitor serve
    // both reading and writing.
    auto &s = c.m_settings;
    // Words 0 to 19; width is word 5 and the audio codec word 10. The window list, the extra
    // values and the texts of the settings are not visited.
    for (auto *v : {&s.m_nCameraIndex, &s.m_nMicIndex, &s.m_nFrameRate, &s.m_nValue4, &s.m_nValue5, &s.m_nWidth,
                    &s.m_nHeight, &s.m_nPictureFormat, &s.m_nValue9, &s.m_nValue10, &s.m_nAudioCodec,
                    &s.m_nBitsPerSample, &s.m_nChannels, &s.m_nSampleRate, &s.m_nAudioBitRate, &s.m_nAudioValue,
                    &s.m_nAec, &s.m_nAgc, &s.m_nNs, &s.m_nAudioSwitch4})
        f(*v);
    // Ten words for each layer, the published one first: its height is word 23, the recorded
    // layer's height word 33. Swapping the two pointers would swap the layers for the host.
    for (auto *l : {&c.m_publishLayer, &c.m_recordLayer})
        for (auto *v : {&l->m_nBitRate, &l->m_nFrameRate, &l->m_nWidth, &l->m_nHeight, &l->m_nValue5,
                        &l->m_nVideoCodec, &l->m_nEncoderSetting1, &l->m_nEncoderSetting2, &l->m_nPreset,
                        &l->m_nKeyFrameInterval})
            f(*v);
    // These fields are intptr_t, and a braced list under auto needs one pointer type, so they
    // cannot join the int fields of the next loop.
    for (auto *v : {&c.m_nValue1, &c.m_nValue2, &c.m_nValue3})
        f(*v);
    // Words 43 to 46 end the visit. A field added anywhere shifts the words after it and needs a
    // larger nWord.
    for (auto *v : {&c.m_nCaptureType, &c.m_nCaptureMedia, &c.m_nSeqNo, &c.m_nDispatch})
        f(*v);
}

// A window word is an unsigned 32-bit handle: it widens without a sign.
void FromWord(int word, int &field) { field = word; }
// On a 64-bit build the word -2147483648 becomes 2147483648; widening it directly would give a
// negative handle.
void FromWord(int word, intptr_t &field) { field = static_cast<intptr_t>(static_cast<uint32_t>(word)); }

// A pointer-wide value that does not fit a word (a real pointer) goes out as 0, never cut.
int ToWord(int field) { return field; }
// The overload is picked by the field's type. A value of 2147483648 goes out as the word
// -2147483648, which FromWord turns back into 2147483648, while 4294967296 and any negative value
// go out as 0.
int ToWord(intptr_t field)
{
    return field >= 0 && static_cast<uintmax_t>(field) <= UINT32_MAX ? static_cast<int>(static_cast<uint32_t>(field))
                                                                       : 0;
}

} // namespace

// Fields the visitor does not reach keep their class defaults, such as capture id 1 and empty
// server hosts.
CCapParameters ToCapParameters(const SCapParameters &in)
{
    CCapParameters out;
    int i = 0;
    // The index advances once per visited field, so word and field stay paired only while the
    // visitor makes 47 calls.
    ForEachCapWord(out, [&](auto &field) { FromWord(in.nWord[i++], field); });
    return out;
}

// The inverse of ToCapParameters for the visited fields, except window values that do not fit a
// word. Everything else in the record, such as the encryption block, is dropped.
SCapParameters FromCapParameters(const CCapParameters &in)
{
    SCapParameters out{};
    int i = 0;
    ForEachCapWord(in, [&](const auto &field) { out.nWord[i++] = ToWord(field); });
    return out;
}

} // namespace QVF_MSG
