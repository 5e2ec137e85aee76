/*
 * Builds server request records from the host's parameter classes and the identity of the sending
 * user, without sending or storing anything. Each builder starts from a default-constructed
 * record, takes the sender's domain code and token from SRequester, and fills the rest from the
 * host's object. Two helpers carry the exceptions to plain copying: SetIfNotEmpty leaves an
 * optional key untouched for an empty text, and OrDefault replaces a negative number by the
 * request's own default. The functions share no state, so they can be called in any order.
 */
#include "qvf/message/qvf_sdk_fill.h"

namespace {

// Passes the length along with the bytes, so the text is not measured by its terminator.
COrxString Str(const std::string &s) { return COrxString(s.data(), static_cast<unsigned>(s.size())); }

// An empty value leaves key as it was: it neither sets an empty text nor clears one set earlier.
void SetIfNotEmpty(COrxOptional<COrxString> &key, const std::string &value)
{
    if (!value.empty())
        key = Str(value);
}

// Only a negative number falls back; 0 counts as given. With a fallback of 60, -1 gives 60, 0
// stays 0 and 30 stays 30.
uint32_t OrDefault(int value, uint32_t fallback)
{
    // The sign has to be tested before the cast, since no uint32_t is below zero.
    return value < 0 ? fallback : static_cast<uint32_t>(value);
}

} // namespace

namespace QVF_MSG {

CStartTalkbackReq MakeStartTalkbackReq(const CTalkParams &params, const SRequester &from)
{
    CStartTalkbackReq req;
    req.strTalkbackDomainCode = from.strDomainCode;
    req.strFromUserDomainCode = from.strDomainCode;
    req.strFromUserTokenID = from.strTokenID;
    req.strFromUserName = from.strUserName;
    req.strTalkbackName = Str(params.m_strTalkbackName);
    req.strTalkbackDesc = Str(params.m_strTalkbackDesc);
    req.strTrunkPara = Str(params.m_strTrunkPara);
    req.nTalkbackMode = static_cast<uint32_t>(params.m_nTalkbackMode);
    req.nRecord = static_cast<uint32_t>(params.m_nRecord);
    req.nInviteStyle = static_cast<uint32_t>(params.m_nInviteStyle);
    // Users are added in list order, with duplicates and empty texts kept; an empty list adds no
    // entry.
    for (const CToUserInfo &u : params.m_lstToUser) {
        CToUserRef ref;
        ref.strToUserDomainCode = Str(u.m_strDomainCode);
        ref.strToUserID = Str(u.m_strUserID);
        ref.strToUserName = Str(u.m_strUserName);
        req.listToUser.push_back(ref);
    }
    req.nVoiceIntercom = static_cast<uint32_t>(params.m_nVoiceIntercom);
    req.nNoneDevice = static_cast<uint32_t>(params.m_nNoneDevice);
    return req;
}

// Unlike a talk-back, a meeting takes its domain from info, so it can differ from the sender's
// domain. m_nNeedCapture is not copied into the request.
CStartMeetingReq MakeStartMeetingReq(const CMeetingInfo &info, const SRequester &from)
{
    CStartMeetingReq req;
    req.strInitiaterUserDomainCode = from.strDomainCode;
    req.strInitiaterUserTokenID = from.strTokenID;
    req.strInitiaterUserName = from.strUserName;
    req.strMeetingDomainCode = Str(info.m_strMeetingDomainCode);
    req.strMeetingName = Str(info.m_strMeetingName);
    req.strMeetingDesc = Str(info.m_strMeetingDesc);
    req.strTrunkPara = Str(info.m_strTrunkPara);
    req.strMainUserDomainCode = Str(info.m_strMainUserDomainCode);
    req.strMainUserID = Str(info.m_strMainUserID);
    req.nMeetingMode = static_cast<uint32_t>(info.m_nMeetingMode);
    req.nRecord = static_cast<uint32_t>(info.m_nRecord);
    req.nInviteStyle = static_cast<uint32_t>(info.m_nInviteStyle);
    for (const CMeetingUserInfo &u : info.m_lstMeetingUserInfo) {
        CMeetingUserRef ref;
        ref.strUserDomainCode = Str(u.m_strDomainCode);
        ref.strUserID = Str(u.m_strUserID);
        ref.strUserName = Str(u.m_strUserName);
        ref.nDevType = static_cast<uint32_t>(u.m_nDevType);
        req.lstMeetingUserInfo.push_back(ref);
    }
    req.nVoiceIntercom = static_cast<uint32_t>(info.m_nVoiceIntercom);
    req.nForceInvite = static_cast<uint32_t>(info.m_nForceInvite);
    req.nEncrypt = static_cast<uint32_t>(info.m_nEncrypt);
    req.nSynthesise = static_cast<uint32_t>(info.m_nSynthesise);
    return req;
}

// The joining user is always the requester; info only names the meeting, the inviting user and the
// choices made. m_nNeedCapture is not copied into the request.
CJoinMeetingReq MakeJoinMeetingReq(const CJoinMeetingInfo &info, const SRequester &from)
{
    CJoinMeetingReq req;
    req.nIsAgree = static_cast<uint32_t>(info.m_nIsAgree);
    req.strUserDomainCode = from.strDomainCode;
    req.strUserTokenID = from.strTokenID;
    req.strUserName = from.strUserName;
    req.strMeetingDomainCode = Str(info.m_strMeetingDomainCode);
    req.nMeetingID = static_cast<uint32_t>(info.m_nMeetingID);
    req.nPicMode = static_cast<uint32_t>(info.m_nPicMode);
    // The two texts are tested separately, so one can be set without the other.
    SetIfNotEmpty(req.strInviteUserDomainCode, info.m_strInviteUserDomainCode);
    SetIfNotEmpty(req.strInviteUserTokenID, info.m_strInviteUserTokenID);
    return req;
}

// The channel id in info and the user name in from are not copied; the members come from users
// alone.
CCreateTrunkChannelReq MakeCreateTrunkChannelReq(const CTrunkChannelInfo &info,
                                                 const std::list<CTrunkChannelUserInfo> &users,
                                                 const SRequester &from)
{
    CCreateTrunkChannelReq req;
    req.strUserDomainCode = from.strDomainCode;
    req.strUserTokenID = from.strTokenID;
    req.strTrunkChannelDomainCode = Str(info.m_strDomainCode);
    req.strTrunkChannelName = Str(info.m_strTrunkChannelName);
    // An untouched CTrunkChannelInfo holds -1 in these three numbers and so yields 1, 0 and 60. A
    // caller who sets the time-out to 0 sends 0, not 60.
    req.nTrunkChannelType = OrDefault(info.m_nTrunkChannelType, CCreateTrunkChannelReq::kDefaultType);
    req.nRecordStatus = OrDefault(info.m_nRecordStatus, CCreateTrunkChannelReq::kDefaultRecordStatus);
    req.nSpeakTimeout = OrDefault(info.m_nSpeakTimeout, CCreateTrunkChannelReq::kDefaultSpeakTimeout);
    for (const CTrunkChannelUserInfo &u : users) {
        CTrunkChannelMember m;
        m.strTcUserDomainCode = Str(u.m_strDomainCode);
        m.strTcUserID = Str(u.m_strUserID);
        m.strTcUserName = Str(u.m_strUserName);
        m.nPriority = static_cast<uint32_t>(u.m_nPriority);
        m.nEnforce = static_cast<uint32_t>(u.m_nEnforce);
        req.lstTrunkChannelUser.push_back(m);
    }
    return req;
}

CQueryTrunkChannelListReq MakeQueryTrunkChannelListReq(const CQueryTrunkChannelInfo &filter,
                                                       const SRequester &from)
{
    CQueryTrunkChannelListReq req;
    // Assigned even when empty, unlike the five texts below that go through SetIfNotEmpty.
    req.strTrunkChannelDomainCode = Str(filter.m_strDomainCode);
    req.strUserDomainCode = from.strDomainCode;
    req.strUserTokenID = from.strTokenID;
    SetIfNotEmpty(req.strTrunkChannelKey, filter.m_strKey);
    SetIfNotEmpty(req.strTcUserDomainCode, filter.m_strTcUserDomainCode);
    SetIfNotEmpty(req.strTcUserID, filter.m_strTcUserID);
    SetIfNotEmpty(req.strBeginCreateTime, filter.m_strBeginCreateTime);
    SetIfNotEmpty(req.strEndCreateTime, filter.m_strEndCreateTime);
    // The test is for exactly -1, and there is no fallback value: leaving the key unset is what
    // makes the search cover all types. Type 0 is a real filter and is written.
    if (filter.m_nTrunkChannelType != -1)
        req.nTrunkChannelType = static_cast<uint32_t>(filter.m_nTrunkChannelType);
    // An untouched filter gives page 1, size 99999 and order 0.
    req.nPage = static_cast<uint32_t>(filter.m_nPage);
    req.nSize = static_cast<uint32_t>(filter.m_nSize);
    req.nReverse = static_cast<uint32_t>(filter.m_nReverse);
    return req;
}

} // namespace QVF_MSG
