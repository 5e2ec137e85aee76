// The user operations (kick-out, friends, the IP camera in use) and the trunk-channel requests
// about one channel. Each builds one request from
// its arguments and the logged-in user and hands it to the gateway under the caller's number.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include "orx/log/orx_log.h"
#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_media_msg.h"
#include "qvf/message/qvf_trunk_msg.h"
#include "qvf/message/qvf_user_msg.h"

#include <cstring>

namespace {

// The request as JSON through SendNetworkMessage: 0 when handed over, -1 otherwise.
template <class T>
int SendUserRequest(CKvPlayerSdk &sdk, int seqNo, const T &req)
{
    COrxString json;
    if (EncodeMsgToJson(req, json) != 0)
        json = "";
    return sdk.SendNetworkMessage(T::kMsgType, seqNo, json.c_str()) == 0 ? 0 : -1;
}

} // namespace

int CKvPlayerSdk::KickoutUser(int seqNo, const char *kickUserTokenId, const char *kickReason)
{
    kickUserTokenId = kickUserTokenId ? kickUserTokenId : "";
    kickReason = kickReason ? kickReason : "";
    // The other login's token is a secret of its own: the line shows only whether one was given.
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "KickoutUser:seqno:%d,kickusertokenid:%s,kickreason:%s", seqNo,
            *kickUserTokenId ? "***" : "", QVF_MSG::RedactJsonText(kickReason, std::strlen(kickReason)).c_str());
    const CUserBaseInfo user = GetUserBaseInfo();
    CKickoutUserReq req;
    req.strUserID = user.m_strUserTokenID.c_str();
    req.strUserName = user.m_strUserName.c_str();
    req.strMacAddr = user.m_strMacAddr.c_str();
    req.nDevType = user.m_nDevType;
    req.strKickUserTokenID = kickUserTokenId;
    req.strKickReason = kickReason;
    return SendUserRequest(*this, seqNo, req);
}

int CKvPlayerSdk::SetUserFriend(int seqNo, std::list<CSimpleUserInfo> friends)
{
    const CUserBaseInfo user = GetUserBaseInfo();
    CSetUserFriendReq req;
    req.strUserTokenID = user.m_strUserTokenID.c_str();
    req.strUserDomainCode = user.m_strUserDomainCode.c_str();
    req.strUserID = user.m_strUserTokenID.c_str();
    for (const CSimpleUserInfo &f : friends) {
        CSimpleUserRef ref;
        ref.strUserDomainCode = f.m_strDomainCode.c_str();
        ref.strUserID = f.m_strUserID.c_str();
        req.listUser.push_back(ref);
    }
    return SendUserRequest(*this, seqNo, req);
}

int CKvPlayerSdk::SetUserUseIPC(int seqNo, const char *serviceAddress, int isUse)
{
    CServiceUrl url;
    QVF_MSG::ParseServiceUrl(serviceAddress ? serviceAddress : "",
                             serviceAddress ? static_cast<unsigned>(std::strlen(serviceAddress)) : 0u, url);
    CSetUserUseIPCReq req;
    req.strUserTokenID = GetUserBaseInfo().m_strUserTokenID.c_str();
    req.strDomainCode = url.strDomainCode;
    req.strDeviceCode = url.strDeviceCode;
    req.strChannelCode = url.strChannelCode;
    req.strStreamCode = url.strStreamCode;
    req.nIsUse = isUse;
    return SendUserRequest(*this, seqNo, req);
}

int CKvPlayerSdk::GetIPCInfo(char *) { return 0; }

namespace {

// A request about one channel: logs the member, fills the user and the channel, sends.
template <class T>
int SendTrunkChannelRequest(CKvPlayerSdk &sdk, const char *name, int seqNo, const CTrunkChannelBaseInfo &base, T &req)
{
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s:%s-%d", name, base.m_strDomainCode.c_str(), base.m_nTrunkChannelID);
    const CUserBaseInfo user = sdk.GetUserBaseInfo();
    req.strUserDomainCode = user.m_strUserDomainCode.c_str();
    req.strUserTokenID = user.m_strUserTokenID.c_str();
    req.strTrunkChannelDomainCode = base.m_strDomainCode.c_str();
    req.nTrunkChannelID = static_cast<uint32_t>(base.m_nTrunkChannelID);
    return SendUserRequest(sdk, seqNo, req);
}

} // namespace

int CKvPlayerSdk::DelTrunkChannel(int seqNo, const CTrunkChannelBaseInfo &base)
{
    CDeleteTrunkChannelReq req;
    return SendTrunkChannelRequest(*this, "CKvPlayerSdk::DelTrunkChannel", seqNo, base, req);
}

int CKvPlayerSdk::GetTrunkChannelInfo(int seqNo, const CTrunkChannelBaseInfo &base)
{
    CGetTrunkChannelInfoReq req;
    return SendTrunkChannelRequest(*this, "CKvPlayerSdk::GetTrunkChannelInfo", seqNo, base, req);
}

int CKvPlayerSdk::JoinTrunkChannel(int seqNo, const CTrunkChannelBaseInfo &base, int priority)
{
    CJoinTrunkChannelReq req;
    req.nPriority = static_cast<uint32_t>(priority);
    return SendTrunkChannelRequest(*this, "CKvPlayerSdk::JoinTrunkChannel", seqNo, base, req);
}

int CKvPlayerSdk::LeaveTrunkChannel(int seqNo, const CTrunkChannelBaseInfo &base)
{
    CLeaveTrunkChannelReq req;
    return SendTrunkChannelRequest(*this, "CKvPlayerSdk::LeaveTrunkChannel", seqNo, base, req);
}

int CKvPlayerSdk::ControlTrunkChannelRecord(int seqNo, const CTrunkChannelBaseInfo &base, int recordStatus)
{
    CTrunkChannelRecordControlReq req;
    req.nRecordStatus = static_cast<uint32_t>(recordStatus);
    return SendTrunkChannelRequest(*this, "CKvPlayerSdk::ControlTrunkChannelRecord", seqNo, base, req);
}

int CKvPlayerSdk::ObserverTrunkChannel(int seqNo, const CTrunkChannelBaseInfo &base, int enable)
{
    CObserverTrunkChannelReq req;
    req.nEnable = static_cast<uint32_t>(enable);
    return SendTrunkChannelRequest(*this, "CKvPlayerSdk::ObserverTrunkChannel", seqNo, base, req);
}

int CKvPlayerSdk::KickoutTrunkChannel(int seqNo, const CTrunkChannelBaseInfo &base,
                                      std::list<CTrunkChannelUserBaseInfo> users)
{
    CKickoutTrunkChannelReq req;
    for (const CTrunkChannelUserBaseInfo &u : users) {
        CTrunkChannelUserRef ref;
        ref.strTcUserDomainCode = u.m_strDomainCode.c_str();
        ref.strTcUserID = u.m_strUserID.c_str();
        req.lstTrunkChannelUser.push_back(ref);
    }
    return SendTrunkChannelRequest(*this, "CKvPlayerSdk::KickoutTrunkChannel", seqNo, base, req);
}

int CKvPlayerSdk::InviteUserTrunkChannel(int seqNo, const CTrunkChannelBaseInfo &base,
                                         std::list<CTrunkChannelUserInfo> users)
{
    CInviteUserTrunkChannelReq req;
    for (const CTrunkChannelUserInfo &u : users) {
        CTrunkChannelMember m;
        m.strTcUserDomainCode = u.m_strDomainCode.c_str();
        m.strTcUserID = u.m_strUserID.c_str();
        m.strTcUserName = u.m_strUserName.c_str();
        m.nPriority = static_cast<uint32_t>(u.m_nPriority);
        m.nEnforce = static_cast<uint32_t>(u.m_nEnforce);
        req.lstTrunkChannelUser.push_back(m);
    }
    return SendTrunkChannelRequest(*this, "CKvPlayerSdk::InviteUserTrunkChannel", seqNo, base, req);
}

int CKvPlayerSdk::AddTrunkChannelUser(int, const CTrunkChannelUserInfo &) { return -1; }
int CKvPlayerSdk::ModifyTrunkChannelUser(int, const CTrunkChannelUserInfo &) { return -1; }
int CKvPlayerSdk::DelTrunkChannelUser(int, std::list<CTrunkChannelUserBaseInfo>) { return -1; }
int CKvPlayerSdk::CreateTrunkChannel(int, const CTrunkChannelInfo &, std::list<CTrunkChannelUserInfo>) { return -1; }
int CKvPlayerSdk::ModifyTrunkChannel(int, const CTrunkChannelInfo &) { return -1; }
int CKvPlayerSdk::QueryTrunkChannelList(int, const CQueryTrunkChannelInfo &) { return -1; }
int CKvPlayerSdk::StartTrunkChannelSpeak(int, const CStartTrunkChannelSpeakInfo &, CCapParameters) { return -1; }
int CKvPlayerSdk::StopTrunkChannelSpeak(int, const CTrunkChannelBaseInfo &) { return -1; }
