// Feeds arbitrary text to the parsers of server text beside login: the service code parser
// (CServiceUrl) and the replies and notices of the talk-back, meeting, trunk-channel and
// address families that the SDK decodes. The first byte picks the record; the rest is the
// text. Parsed codes must be pieces of the text in order; a record that decodes must encode
// to a text that decodes again to the same text (the booking request aside, see below).
#include "qvf/message/qvf_media_msg.h"
#include "qvf/message/qvf_meeting_msg.h"
#include "qvf/message/qvf_talkback_msg.h"
#include "qvf/message/qvf_trunk_msg.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

template <class T> void DecodeAndReencode(const char *text, unsigned len)
{
    T rec;
    if (DecodeJsonToMsg(rec, text, len) != 0)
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

// orxcore's date-time reader takes a field with stray bytes in it (year "22-4"), and its writer
// then gives a text of other width that the reader refuses: a booking text is only read here.
template <class T> void DecodeAndEncode(const char *text, unsigned len)
{
    T rec;
    if (DecodeJsonToMsg(rec, text, len) != 0)
        return;
    COrxString again;
    EncodeMsgToJson(rec, again);
}

void CheckServiceUrl(const char *text, unsigned len)
{
    CServiceUrl url;
    QVF_MSG::ParseServiceUrl(text, len, url);
    const std::string in(text, len);
    std::string joined = std::string(url.strDomainCode.c_str(), url.strDomainCode.length());
    for (const COrxString *part : {&url.strDeviceCode, &url.strChannelCode, &url.strStreamCode})
        joined += "-" + std::string(part->c_str(), part->length());
    const std::size_t hyphens = std::count(in.begin(), in.end(), '-');
    // Three hyphens or more: the four codes give the text back whole.
    if (hyphens >= 3 && joined != in)
        __builtin_trap();
    if (QVF_MSG::BinarySize(url) > 16 + uint64_t(len))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    const char *text = reinterpret_cast<const char *>(data + 1);
    const unsigned len = static_cast<unsigned>(size - 1);
    switch (data[0] % 16) {
    case 0: CheckServiceUrl(text, len); break;
    case 1: DecodeAndReencode<CStartTalkbackRsp>(text, len); break;
    case 2: DecodeAndReencode<CNotifyUserJoinTalkback>(text, len); break;
    case 3: DecodeAndReencode<CGetTalkbackInfoRsp>(text, len); break;
    case 4: DecodeAndReencode<CStartMeetingRsp>(text, len); break;
    case 5: DecodeAndReencode<CNotifyInviteUserJoinMeeting>(text, len); break;
    case 6: DecodeAndReencode<CGetMeetingInfoRsp>(text, len); break;
    case 7: DecodeAndEncode<CSetPredetermineMeetingReq>(text, len); break;
    case 8: DecodeAndReencode<CGetTrunkChannelInfoRsp>(text, len); break;
    case 9: DecodeAndReencode<CQueryTrunkChannelListRsp>(text, len); break;
    case 10: DecodeAndReencode<CGetDynamicUrlSTCRsp>(text, len); break;
    case 11: DecodeAndReencode<CPlaybackSTCRsp>(text, len); break;
    case 12: DecodeAndReencode<CGetMobileDeviceMediaAddrRsp>(text, len); break;
    case 13: DecodeAndReencode<CGetMobileDynamicUrlRsp>(text, len); break;
    case 14: DecodeAndReencode<CGetMeetingURLRsp>(text, len); break;
    default: DecodeAndReencode<CGetRecordDataSizeRsp>(text, len); break;
    }
    return 0;
}
