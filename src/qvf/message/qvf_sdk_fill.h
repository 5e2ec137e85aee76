// Server requests filled from the SDK's public classes: the rules by which a field goes to a
// key, is left out, or stands in for "not given". The facade adds the sequence number and
// sends the record; these functions only build it.
#ifndef QVF_MESSAGE_QVF_SDK_FILL_H_
#define QVF_MESSAGE_QVF_SDK_FILL_H_

#include "qvf/message/qvf_meeting_msg.h"
#include "qvf/message/qvf_msg_export.h"
#include "qvf/message/qvf_sdk_params.h"
#include "qvf/message/qvf_talkback_msg.h"
#include "qvf/message/qvf_trunk_msg.h"

#include <list>

namespace QVF_MSG {

// The user who sends: the login reply's domain code and token, and the user's name.
struct SRequester {
    COrxString strDomainCode;
    COrxString strTokenID;
    COrxString strUserName;
};

// The talk-back is held in the caller's own domain; m_strDomainCode and the capture flag are
// not sent.
QVF_MSG_API CStartTalkbackReq MakeStartTalkbackReq(const CTalkParams &params, const SRequester &from);

// Force invite, voice intercom, encrypt and synthesise are always written; the meeting id,
// fixed layout and stream types never.
QVF_MSG_API CStartMeetingReq MakeStartMeetingReq(const CMeetingInfo &info, const SRequester &from);

// The inviting user's domain code and token are written only when not empty.
QVF_MSG_API CJoinMeetingReq MakeJoinMeetingReq(const CJoinMeetingInfo &info, const SRequester &from);

// A negative channel type, record status or speak time-out ("not given", -1 by default) takes
// the request's own default (1, 0, 60) instead of going out as 4294967295.
QVF_MSG_API CCreateTrunkChannelReq MakeCreateTrunkChannelReq(const CTrunkChannelInfo &info,
                                                             const std::list<CTrunkChannelUserInfo> &users,
                                                             const SRequester &from);

// Empty texts and a channel type of -1 are left out; page, size and order always go.
QVF_MSG_API CQueryTrunkChannelListReq MakeQueryTrunkChannelListReq(const CQueryTrunkChannelInfo &filter,
                                                                   const SRequester &from);

} // namespace QVF_MSG

#endif // QVF_MESSAGE_QVF_SDK_FILL_H_
