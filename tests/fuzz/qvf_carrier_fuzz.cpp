// Feeds arbitrary bytes as the body of a carrier message (type 35) and its carried text to the
// server JSON records, as the SDK task does with what the gateway brings. A record that
// decodes must encode to text that decodes again to the same text; the log text of the
// carrier must stay within its cap.
#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_user_msg.h"

#include <cstdint>
#include <cstring>

namespace {

template <class T> void DecodeAndReencode(const COrxString &text)
{
    T rec;
    if (DecodeJsonToMsg(rec, text) != 0)
        return;
    COrxString again;
    EncodeMsgToJson(rec, again);
    T back;
    if (DecodeJsonToMsg(back, again) != 0)
        __builtin_trap();
    COrxString third;
    EncodeMsgToJson(back, third);
    if (!(third == again))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CKvCommonMsg msg;
    if (QVF_MSG::DecodeBinary(msg, data, static_cast<uint32_t>(size)) != 0)
        return 0;
    if (QVF_MSG::BinarySize(msg) > size)
        __builtin_trap();
    COrxString line = QVF_MSG::CommonMsgLogText(msg);
    if (line.length() > QVF_MSG::kLogTextCap + 80)
        __builtin_trap();
    DecodeAndReencode<CUserRegisterRsp>(msg.m_strBody);
    DecodeAndReencode<CUserRegisterReq>(msg.m_strBody);
    DecodeAndReencode<CSetUserFriendReq>(msg.m_strBody);
    DecodeAndReencode<CSendMsgToMultiUserReq>(msg.m_strBody);
    DecodeAndReencode<CKickoutUserRsp>(msg.m_strBody);
    return 0;
}
