// Conversions of the SDK's flat forms (qvf/message/qvf_sdk_flat_types.h), for the flat C export
// layer, into its public classes. A conversion starts from the class defaults and copies the
// slots it maps; every other field keeps its default. A count of 0 or less, or a null array,
// gives an empty list; elements are appended in array order. Texts are copied; the flat form
// stays the caller's.
#ifndef QVF_MESSAGE_QVF_SDK_FLAT_H_
#define QVF_MESSAGE_QVF_SDK_FLAT_H_

#include "qvf/message/qvf_msg_export.h"
#include "qvf/message/qvf_sdk_flat_types.h"
#include "qvf/message/qvf_sdk_params.h"

#include <cstdint>
#include <list>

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
