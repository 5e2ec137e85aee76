// The user operations (kick-out, friends, the IP camera in use) and the trunk-channel
// operations. Each builds one request from its arguments and the logged-in user and hands it
// to the gateway under the caller's number. Speaking in a channel takes three steps: the speak
// right (here), the capture once it is granted (the reply's handling), then the speech request
// (the pending send) under the same number.
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include "orx/log/orx_log.h"
#include "orx/log/orx_log_mask.h"
#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_media_msg.h"
#include "qvf/message/qvf_trunk_msg.h"
#include "qvf/message/qvf_user_msg.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk_internal.h"
#include "qvf/sdk/kvplayer_sdk/sdk_request.h"

#include <cstring>

// Sends one kick-out request that names both sides: the logged-in user who asks and the login to
// be removed. The return value is that of SendServerRequest, so it tells about handing the request
// over, not about the other login being gone.
int CKvPlayerSdk::KickoutUser(int seqNo, const char *kickUserTokenId, const char *kickReason)
{
    // Null arguments become empty texts before anything else touches them: std::strlen in the log
    // line must not get a null pointer, and the request fields below are assigned from the same
    // two pointers.
    kickUserTokenId = kickUserTokenId ? kickUserTokenId : "";
    kickReason = kickReason ? kickReason : "";
    // The other login's token is a secret of its own: the line shows only whether one was given.
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "KickoutUser:seqno:%d,kickusertokenid:%s,kickreason:%s", seqNo,
            LogMaskedSecret(kickUserTokenId), QVF_MSG::RedactJsonText(kickReason, std::strlen(kickReason)).c_str());
    // All the requester's fields come from this one copy. Calling GetUserBaseInfo once per field
    // could mix two users if the login changed in between.
    const CUserBaseInfo user = GetUserBaseInfo();
    CKickoutUserReq req;
    // The ID field carries the user's token ID; SetUserFriend fills its strUserID from the same
    // member.
    req.strUserID = user.m_strUserTokenID.c_str();
    req.strUserName = user.m_strUserName.c_str();
    req.strMacAddr = user.m_strMacAddr.c_str();
    req.nDevType = user.m_nDevType;
    req.strKickUserTokenID = kickUserTokenId;
    req.strKickReason = kickReason;
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

// The whole list goes out in one request, in the caller's order and with duplicates kept. An empty
// list is still sent, as a request without users.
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
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::SetUserUseIPC(int seqNo, const char *serviceAddress, int isUse)
{
    CServiceUrl url;
    // A null address is parsed as a text of length 0, which keeps std::strlen away from the null
    // pointer. The request then names the camera by the four codes held in url, not by the address
    // text.
    QVF_MSG::ParseServiceUrl(serviceAddress ? serviceAddress : "",
                             serviceAddress ? static_cast<unsigned>(std::strlen(serviceAddress)) : 0u, url);
    CSetUserUseIPCReq req;
    req.strUserTokenID = GetUserBaseInfo().m_strUserTokenID.c_str();
    req.strDomainCode = url.strDomainCode;
    req.strDeviceCode = url.strDeviceCode;
    req.strChannelCode = url.strChannelCode;
    req.strStreamCode = url.strStreamCode;
    req.nIsUse = isUse;
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::GetIPCInfo(char *) { return 0; }

namespace {

// A request about one channel: logs the member, fills the user and the channel, sends.
template <class T>
int SendTrunkChannelRequest(CKvPlayerSdk &sdk, const char *name, int seqNo, const CTrunkChannelBaseInfo &base, T &req)
{
    // Callers set the fields special to their request before they come here; this helper writes
    // only the four common ones, so it must not replace req as a whole. T can be any request type
    // that has these four members.
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s:%s-%d", name, base.m_strDomainCode.c_str(), base.m_nTrunkChannelID);
    const CUserBaseInfo user = sdk.GetUserBaseInfo();
    req.strUserDomainCode = user.m_strUserDomainCode.c_str();
    req.strUserTokenID = user.m_strUserTokenID.c_str();
    req.strTrunkChannelDomainCode = base.m_strDomainCode.c_str();
    // The cast wraps negative numbers instead of refusing them: an ID of -1 would go out as
    // 4294967295. The log line above prints the signed value.
    req.nTrunkChannelID = static_cast<uint32_t>(base.m_nTrunkChannelID);
    return kvsdk::SendServerRequest(sdk, seqNo, req);
}

} // namespace

int CKvPlayerSdk::DelTrunkChannel(int seqNo, const CTrunkChannelBaseInfo &base)
{
    // No field is set here because the request's type alone tells the server what to do; the user
    // and the channel are filled in by SendTrunkChannelRequest. GetTrunkChannelInfo and
    // LeaveTrunkChannel work the same way.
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
    // Set before the helper runs, since the helper also sends. The value is not checked against a
    // range here.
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
    // The number is passed on as given and not reduced to 0 or 1, so an enable of 2 reaches the
    // request as 2.
    req.nEnable = static_cast<uint32_t>(enable);
    return SendTrunkChannelRequest(*this, "CKvPlayerSdk::ObserverTrunkChannel", seqNo, base, req);
}

int CKvPlayerSdk::KickoutTrunkChannel(int seqNo, const CTrunkChannelBaseInfo &base,
                                      std::list<CTrunkChannelUserBaseInfo> users)
{
    CKickoutTrunkChannelReq req;
    // UserRefs builds the same references, but it is defined further down and cannot be called
    // from here without moving it up. An empty list leaves the request with a channel and no
    // users.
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
    // An invitation carries more per user than a kick-out: besides domain and ID also the name,
    // the priority and the enforce value. The last one has no counterpart in AddTrunkChannelUser,
    // which does not send it.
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

namespace {

// Fills only the requester, for requests that name no channel or that need a log line or steps of
// their own. Unlike SendTrunkChannelRequest it neither logs nor sends, so each caller does both.
template <class T>
void FillRequester(T &req, const CUserBaseInfo &user)
{
    req.strUserDomainCode = user.m_strUserDomainCode.c_str();
    req.strUserTokenID = user.m_strUserTokenID.c_str();
}

std::vector<CTrunkChannelUserRef> UserRefs(const std::list<CTrunkChannelUserBaseInfo> &users)
{
    std::vector<CTrunkChannelUserRef> out;
    for (const CTrunkChannelUserBaseInfo &u : users) {
        CTrunkChannelUserRef ref;
        ref.strTcUserDomainCode = u.m_strDomainCode.c_str();
        ref.strTcUserID = u.m_strUserID.c_str();
        out.push_back(ref);
    }
    return out;
}

} // namespace

int CKvPlayerSdk::AddTrunkChannelUser(int seqNo, const CTrunkChannelUserInfo &user)
{
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s:%s-%s", "CKvPlayerSdk::AddTrunkChannelUser",
            user.m_strUserName.c_str(), user.m_strUserID.c_str());
    CAddTrunkChannelUserReq req;
    FillRequester(req, GetUserBaseInfo());
    req.strTcUserDomainCode = user.m_strDomainCode.c_str();
    req.strTcUserID = user.m_strUserID.c_str();
    req.strTcUserName = user.m_strUserName.c_str();
    // The priority is always written here; -1 has no special meaning as it has in
    // ModifyTrunkChannelUser and would go out as 4294967295.
    req.nPriority = static_cast<uint32_t>(user.m_nPriority);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::ModifyTrunkChannelUser(int seqNo, const CTrunkChannelUserInfo &user)
{
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s:%s-%s", "CKvPlayerSdk::ModifyTrunkChannelUser",
            user.m_strUserName.c_str(), user.m_strUserID.c_str());
    CModifyTrunkChannelUserReq req;
    FillRequester(req, GetUserBaseInfo());
    req.strTcUserDomainCode = user.m_strDomainCode.c_str();
    req.strTcUserID = user.m_strUserID.c_str();
    // An empty name means "leave it alone": the field is then not assigned at all. With an empty
    // name and a priority of 3, only nPriority is set as a change. It follows that a name cannot
    // be blanked through this call.
    if (!user.m_strUserName.empty())
        req.strTcUserName = COrxString(user.m_strUserName.c_str());
    // Only -1 stands for "unchanged". A priority of 0 is a real value and is sent.
    if (user.m_nPriority != -1)
        req.nPriority = static_cast<uint32_t>(user.m_nPriority);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::DelTrunkChannelUser(int seqNo, std::list<CTrunkChannelUserBaseInfo> users)
{
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s", "CKvPlayerSdk::DelTrunkChannelUser");
    CDeleteTrunkChannelUserReq req;
    FillRequester(req, GetUserBaseInfo());
    req.lstTrunkChannelUser = UserRefs(users);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::CreateTrunkChannel(int seqNo, const CTrunkChannelInfo &channel, std::list<CTrunkChannelUserInfo> users)
{
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s:%s-%s", "CKvPlayerSdk::CreateTrunkChannel",
            channel.m_strDomainCode.c_str(), channel.m_strTrunkChannelName.c_str());
    // This method only logs, supplies the logged-in user and sends; the fields are filled by
    // MakeCreateTrunkChannelReq, so a new channel or member field has to be added there.
    // QueryTrunkChannelList is divided in the same way.
    return kvsdk::SendServerRequest(*this, seqNo,
                                    QVF_MSG::MakeCreateTrunkChannelReq(channel, users, kvsdk::Requester(GetUserBaseInfo())));
}

int CKvPlayerSdk::ModifyTrunkChannel(int seqNo, const CTrunkChannelInfo &channel)
{
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s:%s-%d", "CKvPlayerSdk::ModifyTrunkChannel",
            channel.m_strDomainCode.c_str(), channel.m_nTrunkChannelID);
    CModifyTrunkChannelReq req;
    FillRequester(req, GetUserBaseInfo());
    req.strTrunkChannelDomainCode = channel.m_strDomainCode.c_str();
    req.nTrunkChannelID = static_cast<uint32_t>(channel.m_nTrunkChannelID);
    // Domain and ID above pick the channel and are always set, while the timeout and the name are
    // changes and are optional. A timeout of -1 or an empty name leaves its field unassigned; a
    // timeout of 0 is sent.
    if (channel.m_nSpeakTimeout != -1)
        req.nSpeakTimeout = static_cast<uint32_t>(channel.m_nSpeakTimeout);
    if (!channel.m_strTrunkChannelName.empty())
        req.strTrunkChannelName = COrxString(channel.m_strTrunkChannelName.c_str());
    return kvsdk::SendServerRequest(*this, seqNo, req);
}

int CKvPlayerSdk::QueryTrunkChannelList(int seqNo, const CQueryTrunkChannelInfo &query)
{
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s:%s", "CKvPlayerSdk::QueryTrunkChannelList",
            query.m_strDomainCode.c_str());
    return kvsdk::SendServerRequest(*this, seqNo,
                                    QVF_MSG::MakeQueryTrunkChannelListReq(query, kvsdk::Requester(GetUserBaseInfo())));
}

// A return of 0 means only that the request for the speak right was handed over; whether the right
// is granted comes later with the reply. capParams is taken by value, so writing the number into
// it does not change the caller's copy.
int CKvPlayerSdk::StartTrunkChannelSpeak(int seqNo, const CStartTrunkChannelSpeakInfo &info, CCapParameters capParams)
{
    const char *name = "CKvPlayerSdk::StartTrunkChannelSpeak";
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s:%s-%d", name, info.m_strDomainCode.c_str(), info.m_nTrunkChannelID);
    // The second argument is a bit mask indexed by operation type, hence the shift; here it holds
    // the single bit of trunk speaking.
    ClaimCapture(name, 1u << SDK_OPERATION_TRUNK_SPEAK);
    // The capture started once the right is granted answers under this number.
    capParams.m_nSeqNo = seqNo;
    // Both records are stored before the request is sent. Replies are handled on the task's
    // thread, so a grant may arrive before SendServerRequest returns, and it must then find the
    // capture parameters and channel of this call, not those of an earlier one.
    StorePendingTrunkSpeakCapture(capParams);
    StorePendingTrunkSpeak(info);
    CGetSpeakRightReq req;
    FillRequester(req, GetUserBaseInfo());
    req.strTrunkChannelDomainCode = info.m_strDomainCode.c_str();
    req.nTrunkChannelID = static_cast<uint32_t>(info.m_nTrunkChannelID);
    // A failed send is reported twice, by an error reply under the caller's number and by the -1,
    // where the other requests here just return the result of the send.
    if (kvsdk::SendServerRequest(*this, seqNo, req) != 0) {
        ORX_LOG_ERROR("Send NetWork Msg error.");
        // Nothing was taken over yet: the holder of the capture keeps it.
        SendErrorReply(seqNo, SDK_OPERATION_TRUNK_SPEAK, kvsdk::kCodeModuleCommunicate, "moudle communicate Fail.");
        return -1;
    }
    // Reached only after a successful send, so a failed start leaves the current operation type as
    // it was.
    m_eOperationType.store(SDK_OPERATION_TRUNK_SPEAK);
    return 0;
}

int CKvPlayerSdk::StopTrunkChannelSpeak(int seqNo, const CTrunkChannelBaseInfo &base)
{
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%s:%s-%d", "CKvPlayerSdk::StopTrunkChannelSpeak",
            base.m_strDomainCode.c_str(), base.m_nTrunkChannelID);
    // The local side is wound down first and does not depend on the server: the capture is
    // released and the media address cleared even if the request below cannot be sent. A failure
    // returned from here therefore does not undo these two steps.
    ReleaseCaptureOf(SDK_OPERATION_TRUNK_SPEAK, SDK_OPERATION_TRUNK_SPEAK);
    ClearServerMediaAddr();
    CStopTrunkChannelSpeakReq req;
    FillRequester(req, GetUserBaseInfo());
    req.strTrunkChannelDomainCode = base.m_strDomainCode.c_str();
    req.nTrunkChannelID = static_cast<uint32_t>(base.m_nTrunkChannelID);
    return kvsdk::SendServerRequest(*this, seqNo, req);
}
